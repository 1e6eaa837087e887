// OsFiles: the operating-system file layer. Gives POSIX files the Windows semantics the engine is
// built on: positional reads and writes; byte-range locks that are exclusive, never block, belong
// to a handle and refuse every overlapping request (also through the holder's own handle);
// sharing modes checked between all handles of all processes (error 32); Windows error numbers
// through a per-thread last error; a rename that never replaces an existing file (183); names
// that resolve without regard to case when the exact name does not exist; wildcard searches;
// temporary path, tick count and sleep. Tests can arm faults (an I/O error or a full disk) on the
// Nth read, write, size change, flush or lock of a file.
//
// Cross-process state lives only in open-file-description locks (F_OFD_SETLK), so it dies with
// its process. They are taken on the file's companion: an empty file named after the file's
// device and inode in "/run/lock/doz-locks" (else "doz-locks" in the temporary directory), which
// every handle opens for reading and writing, so locks stay exclusive and sharing visible also
// for files that open only for reading or only for writing; the last user removes it. Without a
// companion (and for the process's private files) the file's own descriptor serves. Each open handle holds shared locks on marker
// bytes just below INT64_MAX that say what it accesses and what it denies to others; an flock()
// on the companion serialises the check-and-mark of opens, deletes and renames. Inside the
// process a table keyed by device and inode holds every open handle and every held range.
// Touches: the file system, the process-wide handle table, the calling thread's last error.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/RtlString.h"

namespace os {

using rtl::String;

// ---- error numbers (the Windows numbering; part of the interface) ----
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorWriteProtect = 19;
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorLockViolation = 33;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorNegativeSeek = 131;
constexpr uint32_t kErrorDirNotEmpty = 145;
constexpr uint32_t kErrorNotLocked = 158;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorFilenameTooLong = 206;
constexpr uint32_t kErrorDirectory = 267;

// The calling thread's last error: every failing operation of this unit sets it; a successful
// one leaves it as it was.
uint32_t GetLastError();
void SetLastError(uint32_t code);
// The Windows error number for an errno value (ENOENT 2, EACCES 5, ENOSPC 112, ...).
uint32_t ErrorFromErrno(int errnoValue);
// The system's message text for an error number ("The system cannot find the file specified.").
String SystemErrorMessage(uint32_t code);

// ---- names ----
// The path with every '\' turned into '/' (the separators this system accepts).
String NativePath(std::u16string_view path);
// The path as it exists on disk: each component that does not exist under its exact spelling is
// replaced by the one entry of its directory whose name matches without regard to case. From the
// first component that matches nothing (or matches several entries) on, the caller's spelling
// stays, so a new file gets the name as the caller wrote it.
String ResolveName(std::u16string_view path);
// Absolute form of a path against the current directory, with "." and ".." folded away.
String GetFullPathName(std::u16string_view path);
// Windows wildcard match without regard to case: '*' any run, '?' one character; a pattern
// ending in ".*" also matches a name without a dot ("*.*" matches every name).
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);

// ---- opening and closing ----
using FileHandle = int32_t;
constexpr FileHandle kInvalidHandle = -1;

// Access bits of an open.
constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
// Sharing bits of an open: what other handles may do while this one is open.
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kShareWrite = 2;

enum class CreateDisposition {
  CreateNew,     // fails with 80 when the file exists
  CreateAlways,  // creates, or empties an existing file
  OpenExisting,  // fails with 2 (or 3 for a missing directory) when the file does not exist
  OpenAlways,    // opens, or creates a missing file
};

// Opens or creates a regular file. Fails (kInvalidHandle, last error set) with 32 when an open
// handle of any process denies the access asked for, or this open denies what one of them holds;
// with 5 for a directory or missing permission; with 87 for an access value of 0 or above 3.
// An existing file is emptied (CreateAlways) only after the sharing check passed.
FileHandle CreateFile(std::u16string_view path, uint32_t access, uint32_t share,
                      CreateDisposition disposition);
// Closes the handle and releases its range locks and sharing marks. False (6) for an unknown
// handle.
bool CloseFile(FileHandle handle);

// ---- reading and writing (no file pointer: every call names its position) ----
// Reads up to `count` bytes at `pos`; answers the number read (fewer at the end of the file),
// or -1 on failure (5 without read access, 131 for a negative position, 30 on an I/O error).
int32_t ReadAt(FileHandle handle, int64_t pos, void* data, int32_t count);
// Writes `count` bytes at `pos`, extending the file; answers `count`, or -1 on failure
// (5 without write access, 112 disk full, 29 on an I/O error).
int32_t WriteAt(FileHandle handle, int64_t pos, const void* data, int32_t count);
// One piece of a gathered write.
struct WritePart {
  const void* Data;
  int32_t Count;
};
// Writes `parts` one after the other from `pos`, as WriteAt writes their bytes joined (one
// write as far as the fault injection counts); answers their byte count, or -1 as WriteAt.
int32_t WriteAtGather(FileHandle handle, int64_t pos, const WritePart* parts, int32_t partCount);
// The size in bytes, or -1 on failure.
int64_t GetFileSize(FileHandle handle);
// Sets the end of the file at `size` (shrinks or grows). False on failure.
bool SetFileSize(FileHandle handle, int64_t size);
// Writes the file's data through to the disk. False on failure.
bool FlushFile(FileHandle handle);
// Starts writing the file's data to the disk without waiting for it, so that a later FlushFile
// waits less. A hint: it promises nothing and reports nothing.
void StartFileWriteBack(FileHandle handle);
// Writes the directory's entries (files created, deleted or renamed in it) through to the disk.
// False on failure.
bool FlushDirectory(std::u16string_view path);

// ---- byte-range locks ----
// Locks bytes [offset, offset + length): granted only when no handle of any process holds an
// overlapping range, the caller's own handle included; never waits. Refused: false with 33.
// A zero length is granted without locking anything. Ranges reaching the sharing marks just
// below INT64_MAX are refused with 87.
bool LockRange(FileHandle handle, int64_t offset, int64_t length);
// Releases a range this handle locked with exactly these arguments; false with 158 otherwise.
bool UnlockRange(FileHandle handle, int64_t offset, int64_t length);

// ---- names in the file system ----
// True when `path`, taken as spelt (no search without regard to case), names an existing entry
// that is no directory. Sets no error.
bool IsFileAsSpelt(std::u16string_view path);
// Registers a path prefix (a directory and the start of a file name) under which files are
// the process's private ones, which the engine names itself where no other process opens them
// (a temporary table's, whose name has a random part): a name there that does not exist as
// spelt is not looked for in another letter case (no listing of its directory), and the
// locks, sharing marks and gate of such a file are taken on the file itself, without a
// companion. Opens, deletes, renames and searches of this unit honour it. Registrations count:
// each Add needs its Remove. A prefix whose directory does not exist as spelt resolves as any
// other name.
void AddPrivateNamePrefix(std::u16string_view prefix);
// Ends one registration of `prefix`; a prefix not registered is ignored.
void RemovePrivateNamePrefix(std::u16string_view prefix);
// Deletes a file; 2/3 when missing, 5 for a directory, 32 while any handle has it open.
bool DeleteFile(std::u16string_view path);
// True when `path` still names the file `handle` has open (same device and inode) and that file
// still has a name; false with 2 otherwise (6 for an unknown handle).
bool IsSameLinkedFile(FileHandle handle, std::u16string_view path);
// Deletes `path`, the file `handle` has open; the handle stays usable until it is closed. Refused
// with 32 while any other handle of any process has the file open, and with 2 when `path` no
// longer names the handle's file, so that no other holder is left with a file no name reaches.
bool DeleteOpenFile(FileHandle handle, std::u16string_view path);
// Renames (moves) a file or directory; never replaces: 183 when the target exists (a change of
// letter case only of the same entry is allowed), 32 while the file is open, 17 across devices.
bool MoveFile(std::u16string_view from, std::u16string_view to);
// Creates one directory (the parent must exist: 3); 183 when the name exists.
bool CreateDirectory(std::u16string_view path);
// Removes an empty directory; 145 when it is not empty.
bool RemoveDirectory(std::u16string_view path);

// File attribute bits (the Windows ones).
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
// The attributes of an existing entry: directory, read-only (no write permission for the owner),
// hidden (a name starting with '.'), archive for every other file. kInvalidFileAttributes and
// 2/3 when it does not exist.
uint32_t GetFileAttributes(std::u16string_view path);

// ---- searching ----
struct FindData {
  String Name;                // without path
  uint32_t Attributes = 0;    // as GetFileAttributes
  int64_t Size = 0;           // bytes; 0 for a directory
  int64_t LastWriteTime = 0;  // seconds since 1970-01-01 UTC
};
using FindHandle = int32_t;
constexpr FindHandle kInvalidFindHandle = -1;

// Starts a search for a name or wildcard pattern in its last component (the directory part is
// resolved without regard to case). Lists "." and ".." like Windows; entries in name order
// without regard to case. No match: kInvalidFindHandle with 2; a missing directory: 3.
FindHandle FindFirstFile(std::u16string_view pattern, FindData& data);
// The next match; false with 18 when none is left.
bool FindNextFile(FindHandle search, FindData& data);
// Ends a search; an invalid handle is ignored.
void FindClose(FindHandle search);
// Packs a time (seconds since 1970 UTC) as a DOS date and time of local time, date in the high
// 16 bits.
uint32_t ToDosDateTime(int64_t unixSeconds);

// ---- temporary path, clock ----
// The directory for temporary files ($TMPDIR or /tmp), with a trailing '/'.
String GetTempPath();
// Milliseconds of a monotonic clock; the 32-bit form wraps like the Windows one.
uint32_t GetTickCount();
uint64_t GetTickCount64();
void Sleep(uint32_t milliseconds);

// ---- fault injection (tests) ----
enum class FileOperation { Read, Write, SetSize, Flush, Lock };
enum class FaultKind {
  IoError,   // 30 for reads, 29 for writes, 31 otherwise
  DiskFull,  // 112
};
// Makes the `nth` (1 = the next) `op` on any handle of the file named `fileName` fail with
// `fault`, touching nothing on disk. A name without '/' matches the file's last component without
// regard to case; one with '/' the whole resolved path. With `sticky`, every later such
// operation fails too. Costs nothing while no fault is armed.
void ArmFileFault(std::u16string_view fileName, FileOperation op, int32_t nth, FaultKind fault,
                  bool sticky = false);
// Removes every armed fault.
void DisarmFileFaults();

// ---- RAII ----
// Owns an open handle and closes it at the end of its scope.
class ScopedFile {
 public:
  explicit ScopedFile(FileHandle handle = kInvalidHandle) : FHandle(handle) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() {
    if (FHandle >= 0) CloseFile(FHandle);
  }
  FileHandle Get() const { return FHandle; }
  bool Valid() const { return FHandle >= 0; }
  FileHandle Release() {
    FileHandle h = FHandle;
    FHandle = kInvalidHandle;
    return h;
  }

 private:
  FileHandle FHandle;
};

}  // namespace os
