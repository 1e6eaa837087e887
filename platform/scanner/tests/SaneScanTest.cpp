// Scans through SANE's "test" backend, enabled by a configuration directory of this test:
// SANE_CONFIG_DIR names a directory whose dll.conf lists only "test" and whose test.conf sets
// the test device. SANE reads the variable once per process and test.conf at every start, so
// each test writes test.conf and then starts the device manager. Skipped when the backend is
// not installed.
#include <dlfcn.h>
#include <sane/sane.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <gtest/gtest.h>

#include "platform/scanner/Scanner.h"

// SANE's test backend loses its reader's buffer when a read is made to fail. The test keeps
// the backend loaded (SANE unloads it at sane_exit), so the leak report can name it and this
// suppression applies to that module alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace scanner {
namespace {

class TSaneConfigDir {
 public:
  TSaneConfigDir() {
    FBackend = dlopen(DOZ_SANE_BACKEND_DIR "/libsane-test.so.1", RTLD_NOW);
    char name[] = "/tmp/doz-sane-XXXXXX";
    if (mkdtemp(name)) FPath = name;
    std::ofstream(FPath / "dll.conf") << "test\n";
    setenv("SANE_CONFIG_DIR", FPath.c_str(), 1);
  }
  ~TSaneConfigDir() {
    // FBackend stays open until the process ends (after the leak check).
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  // A test.conf of one device drawing the colour pattern (in gray unless the scanner asks for
  // colour), with `extra` lines.
  void WriteTestConf(const std::string& extra) const {
    std::ofstream(FPath / "test.conf") << "number_of_devices 1\nmode Gray\nresolution 50\n"
                                          "test-picture \"Color pattern\"\n"
                                       << extra;
  }

 private:
  std::filesystem::path FPath;
  void* FBackend = nullptr;
};

const TSaneConfigDir& Config() {
  static TSaneConfigDir dir;
  return dir;
}

// The picture size the test device reports, asked from SANE directly. The frame is read to its
// end and its reader thread has ended before the cancel: the test backend cancels a reader
// still at work asynchronously, and one stopped inside the allocator keeps its lock for ever
// (the next allocation of that size then never returns).
std::pair<int, int> ReportedSize() {
  SANE_Int version = 0;
  EXPECT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
  SANE_Handle h = nullptr;
  std::pair<int, int> size{-1, -1};
  if (sane_open("test:0", &h) == SANE_STATUS_GOOD) {
    SANE_Parameters p;
    const int threads = ProcessThreadCount();
    if (sane_start(h) == SANE_STATUS_GOOD && sane_get_parameters(h, &p) == SANE_STATUS_GOOD) {
      size = {p.pixels_per_line, p.lines};
      std::vector<SANE_Byte> chunk(65536);
      SANE_Int got = 0;
      while (sane_read(h, chunk.data(), static_cast<SANE_Int>(chunk.size()), &got) ==
             SANE_STATUS_GOOD) {
      }
      WaitForBackendThreads(threads);
    }
    sane_cancel(h);
    sane_close(h);
  }
  sane_exit();
  return size;
}

bool HasColour(const ui::TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const ui::TColor c = b.Pixel(x, y);
      if (ui::GetRValue(c) != ui::GetGValue(c) || ui::GetGValue(c) != ui::GetBValue(c)) return true;
    }
  return false;
}

class SaneScan : public ::testing::TestWithParam<const char*> {};

TEST_P(SaneScan, DeliversAColourPictureOfTheReportedSize) {
  Config().WriteTestConf(GetParam());
  const std::pair<int, int> reported = ReportedSize();
  TVintaSoftTwain twain(nullptr);
  ASSERT_EQ(twain.StartDevice(), 1);
  if (twain.sourcesCount() == 0) GTEST_SKIP() << "SANE's test backend is not installed";
  EXPECT_EQ(twain.GetSourceProductName(0), u"Noname frontend-tester");
  std::unique_ptr<ui::TBitmap> picture;
  twain.OnPostScan = [&](rtl::TComponent*, int flag) {
    if (flag == 0) picture = twain.GetCurrentImageAsHBitmap();
  };
  twain.sourceIndex = 0;
  ASSERT_TRUE(twain.OpenDataSource());
  twain.disableAfterAcquire = 1;
  EXPECT_TRUE(twain.Acquire()) << rtl::ToUtf8(twain.errorString());
  ASSERT_TRUE(picture);
  ASSERT_GT(reported.first, 0);
  EXPECT_EQ(picture->Width(), reported.first);
  if (reported.second >= 0)
    EXPECT_EQ(picture->Height(), reported.second);
  else  // a hand scanner does not know its length: the lines read until the end
    EXPECT_GT(picture->Height(), 0);
  EXPECT_TRUE(HasColour(*picture)) << "the scan stayed gray";
}

std::string FrameName(const ::testing::TestParamInfo<const char*>& info) {
  static const char* const names[] = {"Rgb8", "ThreePass", "Rgb16", "Rgb1", "HandScanner"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Frames, SaneScan,
                         ::testing::Values("", "three-pass true\n", "depth 16\n", "depth 1\n",
                                           "hand-scanner true\n"),
                         FrameName);

TEST(SaneScanErrors, AFailedReadGivesSanesCodeAndText) {
  Config().WriteTestConf("enable-test-options true\nread-status-code \"SANE_STATUS_JAMMED\"\n");
  TVintaSoftTwain twain(nullptr);
  ASSERT_EQ(twain.StartDevice(), 1);
  if (twain.sourcesCount() == 0) GTEST_SKIP() << "SANE's test backend is not installed";
  std::vector<int> flags;
  twain.OnPostScan = [&](rtl::TComponent*, int flag) { flags.push_back(flag); };
  ASSERT_TRUE(twain.OpenDataSource());
  EXPECT_FALSE(twain.Acquire());
  EXPECT_EQ(flags, std::vector<int>({1}));
  EXPECT_EQ(twain.errorCode(), SANE_STATUS_JAMMED);
  EXPECT_EQ(twain.errorString(), rtl::FromUtf8(sane_strstatus(SANE_STATUS_JAMMED)));
}

}  // namespace
}  // namespace scanner
