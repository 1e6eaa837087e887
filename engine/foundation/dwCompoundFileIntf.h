// dwCompoundFileIntf: the compound single-file store as a file system, so that the page manager
// and every engine file class work on a single-file database exactly as on a directory. Paths
// name stored files from the root ("\" or "/" separate directories; the delimiter alone is the
// root); names compare without regard to the case of ASCII letters and are stored in code page
// 1250, at most 79 characters.
//
// One object is one client of the store (dwCompoundFile). With shared access the clients of a
// process share one implementation object; each operation takes the store's read or write lock
// for the length of the call (LockFile keeps it until UnlockFile). A lock another process holds
// is never an exception: the operation answers its busy result and the last error 32. Handles
// start at 32 and are never reused; GetLastError answers the last error and clears it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/dwCompoundFile.h"
#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The first handle the store hands out (part of the interface).
constexpr int32_t kCompoundFirstHandle = 32;

class TdwCompoundFileIntf : public TdwFileSystem {
 public:
  TdwCompoundFileIntf() = default;
  // Closes the store.
  ~TdwCompoundFileIntf() override;

  // -- settings (before Open) --
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& Value) { FFileName = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool SharedAccess() const { return FSharedAccess; }
  // Raises EInOutError "Compound file is already open." on an open store.
  void SetSharedAccess(bool Value);
  bool IsOpen() const { return FCompoundFileImpl != nullptr; }
  // The implementation object while open (shared with the other clients).
  TdwCompoundFileImpl* Impl() const { return FCompoundFileImpl; }

  // -- the store as a whole --
  // True when the file cannot be opened (taken for a store in use) or starts with the magic.
  static bool IsCompoundFile(const String& FileName);
  // Creates a new, empty store under FileName (replacing a file).
  void NewFile();
  // Opens the store: with shared access it joins this process's open store of that name.
  void Open() override;
  // Closes the stored files still open through this object, then leaves the store.
  void Close() override;
  bool HasOpenFiles();
  bool BeginRead();
  bool BeginWrite();
  void EndRead();
  void EndWrite();
  // Rewrites the store without free tiles (x.tdbd through x.tmp.tdbd; the old file stays as
  // x.bak.tdbd). EdwCompoundFileError "Cannot compress with open files." while files are open.
  void Compress();
  // The consistency check of a store this object does not have open; the number of defects.
  int32_t PerformCheck(const TdwCompoundFileDefectEvent& OnCompoundFileDefect);
  void ExportFile(const String& FilePath, const String& Target);
  void ExportFiles(const String& Mask, const String& DirName, bool Recurse);

  // -- diagnostics --
  // The raw tile (tile 0 without bytes 768..1023); Data receives 8192 bytes.
  void GetPageData(int32_t PageNo, std::vector<uint8_t>& Data);
  // The start tile of a stored file, -1 when there is none or the read lock is busy.
  int32_t GetFirstPageNo(const String& FilePath);
  int32_t GetFreeListPage();
  int32_t GetSuccessorPage(int32_t PageNo);
  int32_t PageCount();
  int32_t FreePagesCount();

  // -- TdwFileSystem --
  int32_t GetPageSize() override { return FPageSize; }
  void SetPageSize(int32_t Value) override { FPageSize = Value; }
  bool SupportsExclusiveFiles() override { return false; }
  void SetLastError(uint32_t Code) override { FLastError = Code; }
  uint32_t GetLastError() override;
  // Refused with 5 for a directory and 123 for a name the store cannot hold.
  int32_t CreateFile(const String& FilePath) override;
  int32_t OpenFile(const String& FilePath, int32_t Mode) override;
  int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override;
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override;
  int64_t GetFileSize(int32_t Handle) override;
  void SetFileSize(int32_t Handle, int64_t Size) override;
  bool EndOfFile(int32_t Handle, int64_t Pos) override;
  void CloseFile(int32_t Handle) override;
  // Writes every change of the store (not only this file's: its entry and the allocation table
  // must reach the disk with it) and the store's file through to the disk.
  bool FlushFileBuffers(int32_t Handle) override;
  // The range is ignored: the store's write or read lock.
  int32_t LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  void UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  bool CreateDir(const String& DirPath) override;
  bool RemoveDir(const String& DirPath) override;
  bool FindFirstFile(const String& Path, uint32_t Attr, TdwFindFileRec& FindFileRec) override;
  bool FindNextFile(TdwFindFileRec& FindFileRec) override;
  void FindFileClose(TdwFindFileRec& FindFileRec) override;
  // Refused with 5 for a directory.
  bool DeleteFile(const String& FileName) override;
  int32_t Clear() override { return 0; }
  // Refused with 1 across directories, 183 onto another entry's name, 123 for a bad name.
  bool RenameFile(const String& OldName, const String& NewName) override;
  String ExpandFileName(const String& FileName) override;

 private:
  TdwVirtualFile* FileOf(int32_t Handle);
  // Stores the absolute value of a name operation's code; true for 0.
  bool NameResult(int32_t Code);
  void CheckOpen(bool ForWrite) const;
  bool FindFrom(TdwFindFileRec& FindFileRec, int32_t From);

  // Shared with the other clients of the store; the last client to leave frees it.
  TdwCompoundFileImpl* FCompoundFileImpl = nullptr;
  int32_t FClientHdl = 0;
  bool FReadOnly = false;
  bool FExclusive = false;
  std::vector<TdwVirtualFile*> FFileHandles;  // slot k: handle 32 + k; null once closed
  uint32_t FLastError = 0;
  int32_t FPageSize = kCompoundTileSize;
  String FFileName;
  bool FSharedAccess = true;
};

}  // namespace doz
