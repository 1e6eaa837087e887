// Scans through SANE's "test" backend, enabled by a configuration directory of this test
// (SaneTestSupport.h). Skipped when the backend is not installed.
#include <sane/sane.h>

#include <gtest/gtest.h>

#include "platform/scanner/Scanner.h"
#include "platform/scanner/tests/SaneTestSupport.h"

// SANE's test backend loses its reader's buffer when a read is made to fail. The test keeps
// the backend loaded (SANE unloads it at sane_exit), so the leak report can name it and this
// suppression applies to that module alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace scanner {
namespace {
using testing::Config;
using testing::ReportedSize;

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
