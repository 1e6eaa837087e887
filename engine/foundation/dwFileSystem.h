// dwFileSystem: the interface through which the engine reaches every file, and its operating-
// system implementation. A file system hands out 32-bit handles (valid when 0 or greater); every
// read and write names its 64-bit byte position, so a handle has no file pointer. Failures come
// back through results and GetLastError (Windows error numbers; 1000 and above the file systems'
// own), never as exceptions, except where an operation says so. Byte-range locks are exclusive,
// never wait, and refuse every overlapping request, also through the same handle.
//
// Also here: the byte stream over one file of a file system, whole-file and tree copies, the
// thin wrappers over operating-system handles, and the process-wide in-memory directory object
// created at engine start-up. Sits on platform/os (OsFiles); used by the page manager, the
// engine streams, the lock file, the redo log and the compound store.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/dwContainers.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"
#include "platform/runtime/Streams.h"

namespace doz {
using namespace rtl;

class TdwVirtualDirectory;  // a directory of the compound store (dwCompoundFile)

// ---- constants of the interface (callers use these numbers; never change them) ----

// Open modes of OpenFile: bits 0-1 the access, bits 4-6 the sharing (the values of
// rtl::fmOpenRead ... rtl::fmShareDenyNone).
constexpr int32_t kFileAccessMask = 0x03;
constexpr int32_t kFileShareMask = 0x70;
// Not an open mode: tells TdwFileSystemStream to create the file.
constexpr int32_t kFileModeCreate = 0xFF00;

// The file systems' own error codes.
constexpr uint32_t kErrorNoLockingSupport = 1000;

// Attribute bits of a search and of a found entry (the operating system's).
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faAnyFile = 0x1FF;  // asks for every kind of entry

// The search record a caller declares and hands to FindFirstFile, FindNextFile and FindFileClose.
// The OS file system uses the fields up to FindData; the compound store uses Time, Size, Attr,
// Name, DirIndex, VirtDir and PathPattern.
struct TdwFindFileRec {
  uint32_t Time = 0;         // last modification, packed DOS date (high 16 bits) and time
  int64_t Size = 0;          // bytes
  uint32_t Attr = 0;         // attribute bits of the entry
  String Name;               // the entry's name without path
  uint32_t ExcludeAttr = 0;  // OS search: the attribute bits that exclude an entry
  os::FindHandle FindHandle = os::kInvalidFindHandle;  // OS search handle
  os::FindData FindData;                               // OS search's raw find data
  int32_t DirIndex = 0;                                // compound store: index of the entry
  TdwVirtualDirectory* VirtDir = nullptr;  // compound store: directory searched (borrowed)
  String PathPattern;                      // compound store: the name pattern (<= 259 chars)
};

// ---- the file-system interface ----

class TdwFileSystem {
 public:
  TdwFileSystem() = default;
  virtual ~TdwFileSystem() = default;
  TdwFileSystem(const TdwFileSystem&) = delete;
  TdwFileSystem& operator=(const TdwFileSystem&) = delete;

  // -- identity and set-up --
  // The directory that names are relative to. Base: "/".
  virtual String GetBaseDirectory();
  // The block size in which the page manager caches this file system's files.
  virtual int32_t GetPageSize() = 0;
  virtual void SetPageSize(int32_t Value) = 0;
  // Makes the file system usable / ends its use. Base: nothing.
  virtual void Open();
  virtual void Close();
  // True when single files can be locked and opened exclusively.
  virtual bool SupportsExclusiveFiles() = 0;

  // -- errors --
  // Sets the value GetLastError answers next.
  virtual void SetLastError(uint32_t Code) = 0;
  // The error code of the last failed operation.
  virtual uint32_t GetLastError() = 0;

  // -- files --
  // Creates the file, or empties an existing one, open for reading and writing; -1 on failure.
  virtual int32_t CreateFile(const String& FilePath) = 0;
  // Opens an existing file with an open mode (access and sharing bits); -1 on failure.
  virtual int32_t OpenFile(const String& FilePath, int32_t Mode) = 0;
  // Reads up to Count bytes at Pos; answers the number read (fewer at the end of the file).
  virtual int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) = 0;
  // Writes Count bytes at Pos (beyond the end extends the file); answers the number written.
  virtual int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) = 0;
  // Writes Parts one after the other from Pos, as one FileWrite of their bytes joined; answers
  // the number written. Base: the parts copied together and written with FileWrite.
  virtual int32_t FileWriteGather(int32_t Handle, int64_t Pos, const os::WritePart* Parts,
                                  int32_t PartCount);
  virtual int64_t GetFileSize(int32_t Handle) = 0;
  virtual void SetFileSize(int32_t Handle, int64_t Size) = 0;
  // True when Pos is at or beyond the end of the file.
  virtual bool EndOfFile(int32_t Handle, int64_t Pos) = 0;
  // Closes a valid handle; an invalid one is ignored.
  virtual void CloseFile(int32_t Handle) = 0;
  // Writes what was written through Handle through to the disk, so that it survives a power
  // cut. False on failure (GetLastError tells why). Base: true (nothing kept elsewhere).
  virtual bool FlushFileBuffers(int32_t Handle);
  // Starts writing what was written through Handle to the disk without waiting for it, so that
  // a later FlushFileBuffers waits less. A hint that promises no durability. Base: nothing.
  virtual void StartWriteBack(int32_t) {}
  // Writes the entries of a directory (files created, deleted or renamed in it) through to the
  // disk. False on failure. Base: true (nothing kept elsewhere).
  virtual bool SyncDirectory(const String& DirPath);
  // True when FlushFileBuffers and SyncDirectory may run in several threads at once (several
  // files written through together). Base: false.
  virtual bool SyncsConcurrently() { return false; }

  // -- locks --
  // Asks for a lock on bytes [StartPos, EndPos). Answers 1 when granted, 0 when another holder
  // has (part of) it, any other value is an error (negative).
  virtual int32_t LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) = 0;
  // Releases a lock taken with the same arguments.
  virtual void UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) = 0;

  // -- names and directories --
  // Creates one directory (the parent must exist) / removes an empty one.
  virtual bool CreateDir(const String& DirPath) = 0;
  virtual bool RemoveDir(const String& DirPath) = 0;
  // Starts a search for a name or wildcard pattern; true and the record filled when an entry
  // was found. The record must be closed with FindFileClose whatever the answer.
  virtual bool FindFirstFile(const String& Path, uint32_t Attr, TdwFindFileRec& FindFileRec) = 0;
  // The next matching entry; false when none is left.
  virtual bool FindNextFile(TdwFindFileRec& FindFileRec) = 0;
  virtual void FindFileClose(TdwFindFileRec& FindFileRec) = 0;
  virtual bool DeleteFile(const String& FileName) = 0;
  // Answers 0 and does nothing (both implementations).
  virtual int32_t Clear() = 0;
  // Renames a file; never replaces an existing one.
  virtual bool RenameFile(const String& OldName, const String& NewName) = 0;
  // The full name under which this file system addresses FileName.
  virtual String ExpandFileName(const String& FileName) = 0;
  // Base: answers true and does nothing.
  virtual bool ForcePath(const String& DirPath);
  // True when FileName still names the file Handle has open; false once its name was deleted
  // or given to another file. Base: true.
  virtual bool IsFileLinked(int32_t Handle, const String& FileName);
  // Deletes FileName, which Handle has open; the handle stays usable until it is closed.
  // Refused (32) while any other handle has the file open. Base: false with 50 (not supported).
  virtual bool DeleteOpenFile(int32_t Handle, const String& FileName);

  // -- operations over the interface --
  static bool IsValidHandle(int32_t Handle) { return Handle >= 0; }
  // 1000 "No locking support"; other codes from 1000 on "Unknown reason"; below 1000 the
  // operating system's text.
  String GetErrorMessage(uint32_t ErrorCode);
  // An entry of that name exists and is no directory (as FindFirstFile without attributes finds
  // it). Base: through FindFirstFile.
  virtual bool FileExists(const String& FileName);
  // A directory of that name exists (a trailing delimiter is allowed).
  bool DirectoryExists(const String& DirName);
  // Copies a file within this file system; Target may name a directory. True when the whole
  // file was copied; false when an open, a read or a write failed. GetLastError tells why.
  bool CopyFile(const String& Source, const String& Target);
  // Copies the tree below SrcDirName of FileSystem into DstDirName of this one (which must
  // exist). Raises EInOutError when a directory or file cannot be created, opened, read or
  // written.
  void CopyFrom(TdwFileSystem& FileSystem, const String& SrcDirName, const String& DstDirName);

  bool PhysicallyExclusive() const { return FPhysicallyExclusive; }
  void SetPhysicallyExclusive(bool Value) { FPhysicallyExclusive = Value; }

 protected:
  bool FPhysicallyExclusive = false;  // open without sharing (and, compound, without locks)
};

// ---- the operating system's file system ----

// Files of a directory of the operating system. Names resolve against the base directory, and
// without regard to case when the exact name does not exist. Handles are OsFiles handles; the
// last error is the calling thread's OS last error. No lock of its own: callable from any thread.
class TdwOSFileSystem : public TdwFileSystem {
 public:
  TdwOSFileSystem() = default;
  // Stores the directory unchanged (with or without a trailing delimiter).
  void SetBaseDirectory(const String& Value) { FBaseDirectory = Value; }

  String GetBaseDirectory() override { return FBaseDirectory; }
  int32_t GetPageSize() override { return 8192; }
  void SetPageSize(int32_t) override {}
  void SetLastError(uint32_t Code) override;
  bool SupportsExclusiveFiles() override { return true; }
  uint32_t GetLastError() override;
  // Created read-write, not shared, replacing an existing file (refused with 32 while another
  // handle has it open).
  int32_t CreateFile(const String& FilePath) override;
  // With PhysicallyExclusive, "others may read and write" becomes "exclusive". An access above
  // 2 or a sharing above 0x40 fails with 87. Compatibility sharing is no sharing.
  int32_t OpenFile(const String& FilePath, int32_t Mode) override;
  // 0 for a negative position, -1 when the read fails.
  int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override;
  // 0 for a negative position, -1 when the write fails.
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override;
  // One write of the system from the parts in place. A file system made from this one takes
  // the base's way, so that a FileWrite of its own sees every write.
  int32_t FileWriteGather(int32_t Handle, int64_t Pos, const os::WritePart* Parts,
                          int32_t PartCount) override;
  // Raises Exception "Windows cannot determine file size (%d)." on failure.
  int64_t GetFileSize(int32_t Handle) override;
  // Only shrinks; a Size at or above the current size changes nothing. Failure raises
  // EInOutError "Cannot set end of of file".
  void SetFileSize(int32_t Handle, int64_t Size) override;
  bool EndOfFile(int32_t Handle, int64_t Pos) override;
  void CloseFile(int32_t Handle) override;
  bool FlushFileBuffers(int32_t Handle) override;
  void StartWriteBack(int32_t Handle) override;
  bool SyncDirectory(const String& DirPath) override;
  bool SyncsConcurrently() override { return true; }
  // Exclusive whatever WriteLock says; offsets are taken below 4 GiB (their low 32 bits).
  // 1 granted, 0 refused (33), the negated error number on any other failure.
  int32_t LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  void UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  bool CreateDir(const String& DirPath) override;
  bool RemoveDir(const String& DirPath) override;
  // An entry with the hidden, system or directory bit is listed only when Attr has that bit.
  bool FindFirstFile(const String& Path, uint32_t Attr, TdwFindFileRec& FindFileRec) override;
  // A file under the name as spelt takes one look-up; only another name (another letter case, a
  // pattern, a hidden name, none) is searched for in a listing of its directory.
  bool FileExists(const String& FileName) override;
  bool FindNextFile(TdwFindFileRec& FindFileRec) override;
  void FindFileClose(TdwFindFileRec& FindFileRec) override;
  // Refused with 32 while any handle has the file open.
  bool DeleteFile(const String& FileName) override;
  int32_t Clear() override { return 0; }
  // Refused with 183 when NewName exists, 32 while the file is open.
  bool RenameFile(const String& OldName, const String& NewName) override;
  // With an empty base the name unchanged; else the name resolved against the base directory
  // (an empty name gives the base with a trailing '/', an absolute one stays, "./" and "../"
  // fold into the base).
  String ExpandFileName(const String& FileName) override;
  bool IsFileLinked(int32_t Handle, const String& FileName) override;
  bool DeleteOpenFile(int32_t Handle, const String& FileName) override;

 private:
  bool NextVisible(TdwFindFileRec& FindFileRec, bool first);

  String FBaseDirectory;
};

// ---- the byte stream over a file of a file system ----

// A file of a file system could not be opened because it does not exist.
class EdwFileNotFoundError : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};
// A file could not be created because it exists.
class EdwFileAlreadyExistsError : public EFCreateError {
 public:
  using EFCreateError::EFCreateError;
};

// A positioned byte stream over one file of a file system, with byte-range locks. Owns its
// handle (closed by the destructor); borrows the file system, which must outlive it.
class TdwFileSystemStream : public TStream {
 public:
  // Mode kFileModeCreate (0xFF00) creates the file, any other value opens it with that open
  // mode. Raises EdwFileAlreadyExistsError (error 183) or EFCreateError "Cannot create file
  // \"%s\". %s", EdwFileNotFoundError (error 2) or EFOpenError "Cannot open file \"%s\". %s",
  // with the absolute file name and the system's text for the error.
  TdwFileSystemStream(const String& FileName, int32_t Mode, TdwFileSystem& FileSystem);
  // A stream over a handle that is already open (taken over); no name.
  static std::unique_ptr<TdwFileSystemStream> CreateFromHandle(int32_t Handle,
                                                               TdwFileSystem& FileSystem);
  ~TdwFileSystemStream() override;

  // -- TStream --
  // At the position; the position advances by the count answered (a failed call answers 0).
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // From the beginning, the position or the end; no bound is checked.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // Shrinks through the file system or grows by writing the last byte; raises EWriteError when
  // growing fails.
  void SetSize(int64_t NewSize) override;

  // -- locks --
  // True when granted, false when another holder has the range; any other answer of the file
  // system raises EStreamError "Cannot lock storage \"%s\"; error code = %d".
  bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite);
  void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite);
  // A trial lock for writing: true when someone holds (part of) the range; a granted trial lock
  // is released at once.
  bool IsRangeLocked(int64_t StartPos, int64_t Length);

  const String& FileName() const { return FFileName; }
  int32_t Handle() const { return FHandle; }

 private:
  TdwFileSystemStream(int32_t Handle, TdwFileSystem& FileSystem);

  String FFileName;
  int32_t FHandle = -1;
  int64_t FPosition = 0;
  TdwFileSystem* FFileSystem;  // borrowed
};

// ---- wrappers over operating-system handles ----

// The size; raises Exception "Windows cannot determine file size (%d)." on failure.
int64_t GetFileSize64(os::FileHandle Handle);
// Sets the end of the file at Size; true on success.
bool SetFileSizeTo(os::FileHandle Handle, int64_t Size);
// Locks / unlocks bytes [From, To) with the system's non-blocking exclusive lock; offsets are
// taken below 4 GiB (their low 32 bits). True on success; a range held elsewhere fails at once.
bool LockFileRange(os::FileHandle Handle, int64_t From, int64_t To);
bool UnlockFileRange(os::FileHandle Handle, int64_t From, int64_t To);
// The calling thread's last system error.
uint32_t GetLastOSError();
void SetLastOSError(uint32_t Code);

// ---- the in-memory directory object ----

// An object held by name in an in-memory directory.
class TdwMemoryObject {
 public:
  virtual ~TdwMemoryObject() = default;
};

// Names compared without regard to case, each carrying an owned object.
class TdwMemoryDirectory : public TdwMemoryObject {
 public:
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  // The index of Name, or -1.
  int32_t IndexOf(const String& Name) const;
  // Adds Name with its object; answers the new index.
  int32_t Add(const String& Name, std::unique_ptr<TdwMemoryObject> Object);

 private:
  struct Entry {
    String Name;
    std::unique_ptr<TdwMemoryObject> Object;
  };
  std::vector<Entry> FEntries;
};

// The process-wide in-memory directory: created at engine start-up, freed at shutdown; the
// engine keeps it empty.
class TdwMemoryFileImpl {
 public:
  TdwMemoryFileImpl() = default;
  TdwMemoryDirectory& RootDirectory() { return FRootDirectory; }
  TdwCriticalSection& CriticalSection() { return FCriticalSection; }
  const String& Slash() const { return FSlash; }

 private:
  String FSlash = u"/";
  TdwCriticalSection FCriticalSection;
  TdwMemoryDirectory FRootDirectory;
};

// Start-up and shutdown steps of the in-memory file system; each runs once (again only after
// the other ran).
void CreateMemoryFileSystem();
void FreeMemoryFileSystem();
// The instance between the two; null otherwise.
TdwMemoryFileImpl* MemoryFileSystem();

}  // namespace doz
