// TempDirectory: a fresh directory below the system's temporary path for one test, removed with
// everything in it when the object goes, together with any file faults the test armed.
// Test-only; the tests of every engine layer share it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace doz::testdir {

// The bytes of a file (empty when there is none).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

class TempDirectory {
 public:
  // `prefix` starts the directory's name, so that a directory left by a killed run says whose it
  // is.
  explicit TempDirectory(const std::string& prefix = "doztest") {
    std::string pattern = rtl::ToUtf8(os::GetTempPath()) + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) FPath = pattern;
    EXPECT_FALSE(FPath.empty()) << "no temporary directory";
  }
  ~TempDirectory() {
    os::DisarmFileFaults();
    if (!FPath.empty()) std::filesystem::remove_all(FPath);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // False when the directory could not be made; a fixture asserts it in SetUp.
  bool Valid() const { return !FPath.empty(); }
  const std::string& Path8() const { return FPath; }
  // A name inside the directory.
  std::string Path8(const std::string& name) const { return FPath + "/" + name; }
  rtl::String Path() const { return rtl::FromUtf8(FPath); }
  rtl::String Path(const std::string& name) const { return rtl::FromUtf8(Path8(name)); }
  // The bytes of a file inside the directory (empty when there is none).
  std::string ReadBytes(const std::string& name) const { return ReadWholeFile(Path8(name)); }

 private:
  std::string FPath;
};

}  // namespace doz::testdir
