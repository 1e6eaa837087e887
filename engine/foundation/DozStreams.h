// DozStreams: the engine's small positional file interface. Every read and write names its
// 64-bit position, failures come back as negative 16-bit codes (never as exceptions), a handle
// closed after an error is reopened by the next call, and whole-file and byte-range locks are
// offered. TdwFileSystemDozStream implements it on a file of a TdwFileSystem. Used by the redo
// log, the record-move file of the lock file and the dBase import and export. Blocks may pass
// through an encryption object (dwEncryption) on their way to and from the file.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/foundation/dwEncryption.h"
#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The rights argument of Rewrite (not used by the file-system stream).
using TDozLowFileRights = uint16_t;

// Error codes of a stream, kept in Error and answered negated (part of the interface).
constexpr int16_t kDozStreamOk = 0;
constexpr int16_t kDozStreamOpenFailed = 1;   // the file cannot be opened
constexpr int16_t kDozStreamShortRead = 2;    // fewer bytes than asked (the handle is closed)
constexpr int16_t kDozStreamWriteFailed = 3;  // create, write, size change or delete failed
constexpr int16_t kDozStreamLockFailed = 6;   // the whole-file lock failed with an error
constexpr int16_t kDozStreamLocked = 9;       // locked by another process

class TDozStream {
 public:
  TDozStream() = default;
  virtual ~TDozStream() = default;
  TDozStream(const TDozStream&) = delete;
  TDozStream& operator=(const TDozStream&) = delete;

  // The code of the last operation, 0 for success.
  int16_t Error() const { return FError; }
  // The encryption object of encrypted reads and writes (borrowed; null for none).
  TDozEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TDozEncryption* Value) { FEncryption = Value; }

  // -- opening and closing (results: 0 or the negated error) --
  // Opens an existing file with an open mode.
  virtual int16_t Reset(const String& Name, uint8_t Access) = 0;
  // Creates (or empties) the file, then opens it with the open mode.
  virtual int16_t Rewrite(const String& Name, uint8_t Access, TDozLowFileRights Rights) = 0;
  virtual int16_t Close() = 0;

  // -- reading and writing (results: 0 or the negated error) --
  // Reads exactly N bytes at Ab into V; with Encrypted and an encryption object, decrypts them.
  virtual int16_t ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) = 0;
  // Writes N bytes of V at Ab; with Encrypted and an encryption object, writes them encrypted
  // (V itself stays as it is).
  virtual int16_t WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) = 0;
  // Writes N bytes at Ab, never encrypted.
  virtual int16_t TestNBytes(int64_t Ab, int32_t N, const void* V) = 0;

  // -- size and existence --
  // The file size, or the negated error.
  virtual int64_t Size() = 0;
  // Shrinks the file to Pos.
  virtual int16_t Cut(int64_t Pos) = 0;
  // Deletes the file by name.
  virtual int16_t Erase() = 0;

  // -- locks --
  // Whole-file lock (nested): answers 1 when held, or the negated error.
  virtual int16_t Lock() = 0;
  virtual void Unlock() = 0;
  // A byte-range lock: true when granted.
  virtual bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite) = 0;
  virtual void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) = 0;
  // True when someone holds (part of) the range.
  virtual bool IsRangeLocked(int64_t StartPos, int64_t Length) = 0;

 protected:
  int16_t FError = 0;
  TDozEncryption* FEncryption = nullptr;  // borrowed
  std::vector<uint8_t> FEncryptBuffer;    // work buffer of encrypted writes
};

// An engine stream over a file of a file system. Closes its file when destroyed.
class TdwFileSystemDozStream : public TDozStream {
 public:
  // No file yet; the file system is borrowed and must outlive the stream.
  explicit TdwFileSystemDozStream(TdwFileSystem& FileSystem) : FFileSystem(&FileSystem) {}
  ~TdwFileSystemDozStream() override;

  int16_t Reset(const String& Name, uint8_t Access) override;
  int16_t Rewrite(const String& Name, uint8_t Access, TDozLowFileRights Rights) override;
  // Closes a valid handle. Answers 0.
  int16_t Close() override;
  bool IsOpen() const { return TdwFileSystem::IsValidHandle(FHandle); }

  // A short read gives 9 when the file system reports a lock violation, else 2 and closes the
  // handle; the next call reopens the file.
  int16_t ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) override;
  // A short write gives 9 for a lock violation, else 3 and closes the handle.
  int16_t WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) override;
  int16_t TestNBytes(int64_t Ab, int32_t N, const void* V) override;
  int64_t Size() override;
  int16_t Cut(int64_t Pos) override;
  // Writes what was written through the handle through to the disk: 0, or -3 when that fails
  // or no handle is open.
  int16_t FlushToDisk();
  // Deletes the file by name (the handle stays open, so an open file is refused: 3).
  int16_t Erase() override;

  // Locks the first byte (retrying a held lock 1000 times, 100 to 199 ms apart: then 9; a file
  // that cannot be opened: 1). A failed Lock is not counted, so it needs no Unlock; an Unlock
  // without a held Lock does nothing. Closing the handle (Close, or a failed read or write)
  // gives the lock up with it.
  int16_t Lock() override;
  void Unlock() override;
  bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite) override;
  void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) override;
  bool IsRangeLocked(int64_t StartPos, int64_t Length) override;

  const String& FileName() const { return FFileName; }
  void SetFileName(const String& Value) { FFileName = Value; }
  int32_t FileMode() const { return FFileMode; }
  int32_t LockCount() const { return FLockCount; }

 private:
  // Closes a valid handle and opens the remembered name with the remembered mode: Error 0, or 1
  // with handle -1.
  void Reopen();
  // Reopens when the handle is not valid. True when it is valid afterwards.
  bool EnsureOpen();
  void CloseHandle();
  // Records how a transfer of N bytes that moved `Done` ended: Ok, Locked when the file system
  // reports a lock violation, else `Failure` after closing the handle. The negated error.
  int16_t FinishTransfer(int32_t Done, int32_t N, int16_t Failure);
  bool LockIsWrite() const { return (FFileMode & kFileAccessMask) != 0; }

  TdwFileSystem* FFileSystem;  // borrowed
  int32_t FHandle = -1;
  String FFileName;
  int32_t FFileMode = 0;
  int32_t FLockCount = 0;
};

}  // namespace doz
