// TempDirectory: a fresh directory below the system's temporary path for one test, removed with
// everything in it when the object goes, together with any file faults the test armed.
// Test-only.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace doz::testdir {

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = rtl::ToUtf8(os::GetTempPath()) + "doztestXXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) FPath = pattern;
    EXPECT_FALSE(FPath.empty()) << "no temporary directory";
  }
  ~TempDirectory() {
    os::DisarmFileFaults();
    if (!FPath.empty()) std::filesystem::remove_all(FPath);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path8() const { return FPath; }
  // A name inside the directory.
  std::string Path8(const std::string& name) const { return FPath + "/" + name; }
  rtl::String Path() const { return rtl::FromUtf8(FPath); }
  // The bytes of a file inside the directory (empty when there is none).
  std::string ReadBytes(const std::string& name) const {
    std::ifstream in(Path8(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string FPath;
};

}  // namespace doz::testdir
