// StorageTestSupport: small helpers the storage tests share — the fixture of the page-level
// tests (a page manager over files in a temporary directory), whole-file reads and writes as
// byte vectors for checking stored layouts, and the engine error number an action raises. The
// temporary directory itself is the foundation tests' TempDirectory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozPageMan.h"

namespace doz::storagetest {

using Bytes = std::vector<uint8_t>;

// Page files in a fresh temporary directory: an OS file system rooted there and a page manager
// with client 1 registered for `cacheBytes`. The directory is the first member, so it is removed
// only after everything that had files open in it.
class TempPageFiles : public ::testing::Test {
 protected:
  TempPageFiles(const std::string& prefix, int32_t cacheBytes)
      : FDir(prefix), FCacheBytes(cacheBytes) {}
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    FFs.SetBaseDirectory(FDir.Path());
    FManager.RegisterClient(1, FCacheBytes);
  }

  testdir::TempDirectory FDir;
  int32_t FCacheBytes;
  TdwOSFileSystem FFs;  // declared before the manager: outlives the manager's storages
  TDozPageManager FManager;
};

inline Bytes ReadFileBytes(const std::string& path) {
  const std::string bytes = testdir::ReadWholeFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The number of the engine error the action raises; 0 when it raises none.
inline int16_t EngineErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDozEngine& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace doz::storagetest
