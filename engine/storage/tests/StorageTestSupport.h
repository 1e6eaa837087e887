// StorageTestSupport: small helpers the storage tests share — a temporary directory that is
// removed again, whole-file reads and writes for checking stored bytes, and the engine error
// number an action raises.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace doz::storagetest {

using Bytes = std::vector<uint8_t>;

// A fresh directory below the system's temporary path, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string tmpl = rtl::ToUtf8(os::GetTempPath()) + prefix + "XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) FDir = tmpl;
  }
  ~TempDir() {
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Valid() const { return !FDir.empty(); }
  std::string Path8(const std::string& name) const { return FDir + "/" + name; }
  rtl::String Path(const std::string& name) const { return rtl::FromUtf8(Path8(name)); }

 private:
  std::string FDir;
};

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
