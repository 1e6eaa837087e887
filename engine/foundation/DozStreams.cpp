// DozStreams: the engine stream over a file of a file system.
#include "engine/foundation/DozStreams.h"

#include <cstring>

#include "engine/foundation/dwContainers.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {
namespace {

constexpr int32_t kLockAttempts = 1000;  // tries of a whole-file lock held by another
constexpr uint32_t kLockPauseMs = 100;   // plus Random(100) between two tries

}  // namespace

TdwFileSystemDozStream::~TdwFileSystemDozStream() {
  // Owners close first; closing here as well keeps a forgotten handle from holding the file
  // (and its sharing and locks) until the process ends.
  CloseHandle();
}

void TdwFileSystemDozStream::CloseHandle() {
  if (TdwFileSystem::IsValidHandle(FHandle)) FFileSystem->CloseFile(FHandle);
  FHandle = -1;
  // The whole-file lock went with the handle: a later Lock must take it again rather than
  // answer "held" for a lock that no longer exists.
  FLockCount = 0;
}

void TdwFileSystemDozStream::Reopen() {
  CloseHandle();
  FHandle = FFileSystem->OpenFile(FFileName, FFileMode);
  if (TdwFileSystem::IsValidHandle(FHandle)) {
    FError = kDozStreamOk;
  } else {
    FError = kDozStreamOpenFailed;
    FHandle = -1;
  }
}

bool TdwFileSystemDozStream::EnsureOpen() {
  if (!TdwFileSystem::IsValidHandle(FHandle)) Reopen();
  return TdwFileSystem::IsValidHandle(FHandle);
}

int16_t TdwFileSystemDozStream::Reset(const String& Name, uint8_t Access) {
  FFileName = Name;
  FFileMode = Access;
  Reopen();
  return static_cast<int16_t>(-FError);
}

int16_t TdwFileSystemDozStream::Rewrite(const String& Name, uint8_t Access, TDozLowFileRights) {
  FFileName = Name;
  FFileMode = Access;
  CloseHandle();
  const int32_t created = FFileSystem->CreateFile(Name);
  if (!TdwFileSystem::IsValidHandle(created)) {
    FError = kDozStreamWriteFailed;
    return static_cast<int16_t>(-FError);
  }
  FFileSystem->CloseFile(created);
  Reopen();
  return static_cast<int16_t>(-FError);
}

int16_t TdwFileSystemDozStream::Close() {
  if (TdwFileSystem::IsValidHandle(FHandle)) {
    CloseHandle();
    FError = kDozStreamOk;
  }
  return 0;
}

int16_t TdwFileSystemDozStream::ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) {
  if (!EnsureOpen()) return static_cast<int16_t>(-FError);
  // A stale lock violation of an earlier call must not make the end of the file look locked.
  FFileSystem->SetLastError(0);
  const int32_t got = FFileSystem->FileRead(FHandle, Ab, V, N);
  if (got == N && Encrypted && FEncryption != nullptr) FEncryption->DecryptBlock(V, N);
  return FinishTransfer(got, N, kDozStreamShortRead);
}

int16_t TdwFileSystemDozStream::WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) {
  if (!EnsureOpen()) return static_cast<int16_t>(-FError);
  const void* source = V;
  if (Encrypted && FEncryption != nullptr && N > 0) {
    if (FEncryptBuffer.size() < static_cast<size_t>(N)) FEncryptBuffer.resize(N);
    std::memcpy(FEncryptBuffer.data(), V, static_cast<size_t>(N));
    FEncryption->EncryptBlock(FEncryptBuffer.data(), N);
    source = FEncryptBuffer.data();
  }
  FFileSystem->SetLastError(0);
  const int32_t put = FFileSystem->FileWrite(FHandle, Ab, source, N);
  return FinishTransfer(put, N, kDozStreamWriteFailed);
}

int16_t TdwFileSystemDozStream::FinishTransfer(int32_t Done, int32_t N, int16_t Failure) {
  if (Done == N) {
    FError = kDozStreamOk;
  } else if (FFileSystem->GetLastError() == os::kErrorLockViolation) {
    FError = kDozStreamLocked;
  } else {
    CloseHandle();
    FError = Failure;
  }
  return static_cast<int16_t>(-FError);
}

int16_t TdwFileSystemDozStream::TestNBytes(int64_t Ab, int32_t N, const void* V) {
  return WriteNBytes(Ab, N, V, false);
}

int64_t TdwFileSystemDozStream::Size() {
  if (!EnsureOpen()) return -FError;
  try {
    return FFileSystem->GetFileSize(FHandle);
  } catch (const std::exception&) {
    FError = kDozStreamWriteFailed;
    return -FError;
  }
}

int16_t TdwFileSystemDozStream::Cut(int64_t Pos) {
  if (!EnsureOpen()) return static_cast<int16_t>(-FError);
  try {
    FFileSystem->SetFileSize(FHandle, Pos);
    FError = kDozStreamOk;
  } catch (const std::exception&) {
    FError = kDozStreamWriteFailed;
  }
  return static_cast<int16_t>(-FError);
}

int16_t TdwFileSystemDozStream::FlushToDisk() {
  FError = IsOpen() && FFileSystem->FlushFileBuffers(FHandle) ? kDozStreamOk
                                                               : kDozStreamWriteFailed;
  return static_cast<int16_t>(-FError);
}

int16_t TdwFileSystemDozStream::Erase() {
  FError = FFileSystem->DeleteFile(FFileName) ? kDozStreamOk : kDozStreamWriteFailed;
  return static_cast<int16_t>(-FError);
}

int16_t TdwFileSystemDozStream::Lock() {
  FError = kDozStreamOk;
  if (!EnsureOpen()) return static_cast<int16_t>(-FError);
  if (FLockCount > 0) {
    ++FLockCount;
    return 1;
  }
  for (int32_t attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int32_t result = FFileSystem->LockFile(FHandle, 0, 1, LockIsWrite());
    if (result > 0) {
      ++FLockCount;
      return static_cast<int16_t>(result);
    }
    if (result < 0) {
      // Not counted: a failed lock holds nothing that an Unlock would have to give back.
      FError = kDozStreamLockFailed;
      return static_cast<int16_t>(-FError);
    }
    SleepMs(kLockPauseMs + Random(100));
  }
  FError = kDozStreamLocked;
  return static_cast<int16_t>(-FError);
}

void TdwFileSystemDozStream::Unlock() {
  if (FLockCount <= 0) return;
  if (--FLockCount == 0) FFileSystem->UnlockFile(FHandle, 0, 1, LockIsWrite());
}

bool TdwFileSystemDozStream::LockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  return FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, ForWrite) == 1;
}

void TdwFileSystemDozStream::UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, ForWrite);
}

bool TdwFileSystemDozStream::IsRangeLocked(int64_t StartPos, int64_t Length) {
  if (FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, true) <= 0) return true;
  FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, true);
  return false;
}

}  // namespace doz
