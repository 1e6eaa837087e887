// SaneTestSupport: SANE's "test" backend enabled by a configuration directory of the test:
// SANE_CONFIG_DIR names a directory whose dll.conf lists only "test" and whose test.conf sets
// the test device. SANE reads the variable once per process and test.conf at every start, so
// each test writes test.conf and then starts the device manager. The including test target
// defines DOZ_SANE_BACKEND_DIR and links libdl. Test-only, header-only.
#pragma once
#include <dlfcn.h>
#include <sane/sane.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scanner/Scanner.h"

namespace scanner::testing {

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

inline const TSaneConfigDir& Config() {
  static TSaneConfigDir dir;
  return dir;
}

// The picture size the test device reports, asked from SANE directly. The frame is read to its
// end and its reader thread has ended before the cancel: the test backend cancels a reader
// still at work asynchronously, and one stopped inside the allocator keeps its lock for ever
// (the next allocation of that size then never returns).
inline std::pair<int, int> ReportedSize() {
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

}  // namespace scanner::testing
