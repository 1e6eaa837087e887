// CutShortFileSystem: the operating system's file system under a process that is killed in the
// middle of its writes. Once armed with a number of bytes, writes reach the files until that
// many bytes have (the write that spends the rest reaches them in part); from then on nothing
// written or cut reaches a file, though every call reports success, as the process would not
// live to see otherwise. Test-only.
#pragma once
#include <algorithm>
#include <cstdint>

#include "engine/foundation/dwFileSystem.h"

namespace doz::storagetest {

class CutShortFileSystem : public TdwOSFileSystem {
 public:
  // Lets Bytes more bytes reach the files; a negative number lets every write through.
  void Arm(int64_t Bytes) {
    FLeft = Bytes;
    FCut = false;
  }
  // Whether a write did not reach its file whole since Arm.
  bool Cut() const { return FCut; }

  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    if (FLeft < 0) return TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
    const auto reach = static_cast<int32_t>(std::min<int64_t>(Count, FLeft));
    if (reach < Count) FCut = true;
    FLeft -= reach;
    if (reach > 0 && TdwOSFileSystem::FileWrite(Handle, Pos, Data, reach) != reach) return -1;
    return Count;
  }
  void SetFileSize(int32_t Handle, int64_t Size) override {
    if (!FCut) TdwOSFileSystem::SetFileSize(Handle, Size);
  }

 private:
  int64_t FLeft = -1;
  bool FCut = false;
};

}  // namespace doz::storagetest
