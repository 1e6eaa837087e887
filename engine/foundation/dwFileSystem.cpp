// dwFileSystem: the file-system interface, the OS file system, the file-system stream, copies,
// the OS handle wrappers and the in-memory directory object.
#include "engine/foundation/dwFileSystem.h"

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <vector>

#include "engine/foundation/dwPaths.h"
#include "platform/runtime/Format.h"

namespace doz {
namespace {

// Also the step of the read position: CopyFile takes any read shorter than this as the end of the
// file.
constexpr int32_t kCopyFileChunk = 4096;   // chunk of CopyFile
constexpr int32_t kCopyTreeChunk = 32768;  // buffer of CopyFrom

// An empty directory name stands for the base directory and stays empty.
String WithTrailingDelimiter(const String& dir) {
  // The result can be put straight before a name: "a" gives "a/", "a/" stays as it is, and an
  // empty name gives no "/", which would turn a relative path into one from the root.
  if (dir.empty() || IsPathDelimiter(dir.back())) return dir;
  return dir + u"/";
}

String JoinName(const String& dir, const String& name) {
  return WithTrailingDelimiter(dir) + name;
}

String WithoutTrailingDelimiter(const String& dir) {
  // At least one character is left, so the root "/" survives while "a//" becomes "a".
  String result = dir;
  while (result.size() > 1 && IsPathDelimiter(result.back())) result.pop_back();
  return result;
}

// The file name of a path without its directory.
String FileNameOf(const String& path) {
  String dir, base, ext;
  SplitFileName(path, dir, base, ext);
  return base + ext;
}

// Closes a handle of a file system at the end of a scope, keeping the last error of the work
// done before (so that the caller sees why the work failed, not how the close went).
class ScopedFsHandle {
 public:
  ScopedFsHandle(TdwFileSystem& fs, int32_t handle) : FFs(fs), FHandle(handle) {}
  ~ScopedFsHandle() {
    // The result of a failed open or create may be wrapped directly and tested afterwards; there
    // is then nothing to close.
    if (!TdwFileSystem::IsValidHandle(FHandle)) return;
    const uint32_t saved = FFs.GetLastError();
    FFs.CloseFile(FHandle);
    FFs.SetLastError(saved);
  }
  // A copy would close the same handle a second time.
  ScopedFsHandle(const ScopedFsHandle&) = delete;
  ScopedFsHandle& operator=(const ScopedFsHandle&) = delete;
  int32_t Get() const { return FHandle; }

 private:
  TdwFileSystem& FFs;
  int32_t FHandle;
};

// Closes a search of a file system at the end of a scope.
class ScopedSearch {
 public:
  explicit ScopedSearch(TdwFileSystem& fs) : FFs(fs) {}
  // Runs after a failed or never matched search too, so FindFileClose has to accept a record
  // without an open search.
  ~ScopedSearch() { FFs.FindFileClose(Rec); }
  ScopedSearch(const ScopedSearch&) = delete;
  ScopedSearch& operator=(const ScopedSearch&) = delete;
  TdwFindFileRec Rec;

 private:
  TdwFileSystem& FFs;
};

// Goes through the unsigned 64-bit type, so the value is reduced modulo 2^32: 0x100000010 gives
// 0x10.
uint32_t Low32(int64_t value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

}  // namespace

// ---- TdwFileSystem ----

String TdwFileSystem::GetBaseDirectory() {
  return u"/";
}
void TdwFileSystem::Open() {}
void TdwFileSystem::Close() {}
// The defaults from here to FlushFileBuffers report success without doing anything; a file system
// with real work to do at these points overrides them.
bool TdwFileSystem::SyncDirectory(const String&) {
  return true;
}

bool TdwFileSystem::ForcePath(const String&) {
  return true;
}

bool TdwFileSystem::FlushFileBuffers(int32_t) {
  return true;
}

int32_t TdwFileSystem::FileWriteGather(int32_t Handle, int64_t Pos, const os::WritePart* Parts,
                                       int32_t PartCount) {
  // A single part goes out without being copied. Several parts are joined first, so that an
  // implementation sees one FileWrite at one position and the result counts bytes over all parts
  // together. A part with a negative count adds nothing.
  if (PartCount == 1) return FileWrite(Handle, Pos, Parts[0].Data, Parts[0].Count);
  std::vector<uint8_t> joined;
  for (int32_t k = 0; k < PartCount; ++k) {
    const auto* bytes = static_cast<const uint8_t*>(Parts[k].Data);
    joined.insert(joined.end(), bytes, bytes + std::max(0, Parts[k].Count));
  }
  return FileWrite(Handle, Pos, joined.data(), static_cast<int32_t>(joined.size()));
}

bool TdwFileSystem::IsFileLinked(int32_t, const String&) {
  return true;
}

// Refuses by default and leaves a reason in the last error, so a caller can tell a missing ability
// from a failed deletion.
bool TdwFileSystem::DeleteOpenFile(int32_t, const String&) {
  SetLastError(os::kErrorNotSupported);
  return false;
}

String TdwFileSystem::GetErrorMessage(uint32_t ErrorCode) {
  // The engine's own code is tested before the system is asked. Codes above it belong to nobody,
  // and only those below it are looked up as operating-system errors.
  if (ErrorCode == kErrorNoLockingSupport) return u"No locking support";
  if (ErrorCode > kErrorNoLockingSupport) return u"Unknown reason";
  return os::SystemErrorMessage(ErrorCode);
}

bool TdwFileSystem::FileExists(const String& FileName) {
  ScopedSearch search(*this);
  // Attribute 0 asks for plain entries only. The second test still rejects a directory if an
  // implementation returns one regardless of the requested attributes.
  return FindFirstFile(FileName, 0, search.Rec) && !(search.Rec.Attr & faDirectory);
}

bool TdwFileSystem::DirectoryExists(const String& DirName) {
  ScopedSearch search(*this);
  // The delimiter is removed because the search matches the last name of the path, and "dir/"
  // would have an empty one. Passing faDirectory admits directories in addition to plain files, it
  // does not select them, so the attribute of the entry found must be tested as well.
  return FindFirstFile(WithoutTrailingDelimiter(DirName), faDirectory, search.Rec) &&
         (search.Rec.Attr & faDirectory);
}

bool TdwFileSystem::CopyFile(const String& Source, const String& Target) {
  // When Target is a directory the file keeps its own name inside it: "x/a.dat" copied to an
  // existing "y" becomes "y/a.dat".
  const String destination =
      DirectoryExists(Target) ? JoinName(Target, FileNameOf(Source)) : Target;
  // The source is opened before the target is created, so a missing or unreadable source leaves an
  // existing target untouched.
  ScopedFsHandle source(*this, OpenFile(Source, fmOpenRead));
  if (!IsValidHandle(source.Get())) return false;
  ScopedFsHandle target(*this, CreateFile(destination));
  if (!IsValidHandle(target.Get())) return false;
  std::vector<uint8_t> buffer(kCopyFileChunk);
  // Ends on the first short read. A file of 8192 bytes takes three reads: 4096, 4096 and 0; the
  // last one writes nothing and reports success. A false result after the target was created
  // leaves the partly written file in place.
  for (int64_t pos = 0;; pos += kCopyFileChunk) {
    const int32_t got = FileRead(source.Get(), pos, buffer.data(), kCopyFileChunk);
    // A failed read is no end of file: the copy is incomplete.
    if (got < 0) return false;
    if (got > 0 && FileWrite(target.Get(), pos, buffer.data(), got) != got) return false;
    if (got < kCopyFileChunk) return true;
  }
}

// Copies the contents of a directory of another file system into this one, depth first. DstDirName
// itself is not created here, only the directories below it. Failures are raised as EInOutError
// and stop the whole copy, leaving what was already copied. When the search finds nothing, the
// method returns without an error.
void TdwFileSystem::CopyFrom(TdwFileSystem& FileSystem, const String& SrcDirName,
                             const String& DstDirName) {
  std::vector<uint8_t> buffer(kCopyTreeChunk);
  ScopedSearch search(FileSystem);
  bool found =
      FileSystem.FindFirstFile(WithTrailingDelimiter(SrcDirName) + u"*.*", faAnyFile, search.Rec);
  for (; found; found = FileSystem.FindNextFile(search.Rec)) {
    // Refers into the search record and changes with the next FindNextFile; the paths below are
    // therefore built before the search moves on.
    const String& name = search.Rec.Name;
    // These two entries stand for the directory itself and its parent; following them would
    // recurse without end.
    if (name == u"." || name == u"..") continue;
    const String srcPath = JoinName(SrcDirName, name);
    const String dstPath = JoinName(DstDirName, name);
    if (search.Rec.Attr & faDirectory) {
      if (!CreateDir(dstPath))
        throw EInOutError(Format(u"Cannot create directory \"%s\".", {dstPath}),
                          static_cast<int>(GetLastError()));
      // Each level has its own search record and buffer, so the recursion does not disturb the
      // search running here.
      CopyFrom(FileSystem, srcPath, dstPath);
      continue;
    }
    ScopedFsHandle source(FileSystem, FileSystem.OpenFile(srcPath, fmOpenRead));
    if (!IsValidHandle(source.Get()))
      throw EInOutError(Format(u"Cannot open source file \"%s\".", {srcPath}),
                        static_cast<int>(FileSystem.GetLastError()));
    ScopedFsHandle target(*this, CreateFile(dstPath));
    if (!IsValidHandle(target.Get()))
      throw EInOutError(Format(u"Cannot create file \"%s\".", {dstPath}),
                        static_cast<int>(GetLastError()));
    // The size is read once, so bytes appended to the source during the copy are not taken. A file
    // of 70000 bytes is copied in chunks of 32768, 32768 and 4464; an empty one is only created.
    const int64_t size = FileSystem.GetFileSize(source.Get());
    for (int64_t pos = 0; pos < size;) {
      const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(kCopyTreeChunk, size - pos));
      // Within the size every read brings the whole chunk; a failed or short one (the source
      // failed or shrank) ends the copy with an error instead of being repeated for ever.
      if (FileSystem.FileRead(source.Get(), pos, buffer.data(), chunk) != chunk)
        throw EInOutError(Format(u"Cannot read source file \"%s\".", {srcPath}),
                          static_cast<int>(FileSystem.GetLastError()));
      if (FileWrite(target.Get(), pos, buffer.data(), chunk) != chunk)
        throw EInOutError(Format(u"Cannot write file \"%s\".", {dstPath}),
                          static_cast<int>(GetLastError()));
      pos += chunk;
    }
  }
}

// ---- TdwOSFileSystem ----

void TdwOSFileSystem::SetLastError(uint32_t Code) {
  os::SetLastError(Code);
}
uint32_t TdwOSFileSystem::GetLastError() {
  return os::GetLastError();
}

// Sharing is 0: while this handle is open, the file is not offered to other openers.
int32_t TdwOSFileSystem::CreateFile(const String& FilePath) {
  return os::CreateFile(ExpandFileName(FilePath), os::kAccessRead | os::kAccessWrite, 0,
                        os::CreateDisposition::CreateAlways);
}

int32_t TdwOSFileSystem::OpenFile(const String& FilePath, int32_t Mode) {
  if (FPhysicallyExclusive) Mode = (Mode & ~fmShareDenyNone) | fmShareExclusive;
  const int32_t access = Mode & kFileAccessMask;
  const int32_t sharing = Mode & kFileShareMask;
  // Must come before the table lookup below, because the access mode is used as its index.
  if (access > fmOpenReadWrite || sharing > fmShareDenyNone) {
    os::SetLastError(os::kErrorInvalidParameter);
    return os::kInvalidHandle;
  }
  static constexpr uint32_t kAccess[] = {os::kAccessRead, os::kAccessWrite,
                                         os::kAccessRead | os::kAccessWrite};
  // The mode says what others are denied, the share flags what they are still allowed: denying
  // writes leaves reading, denying reads leaves writing, denying nothing leaves both.
  uint32_t share = 0;  // compatibility and exclusive: no sharing
  if (sharing == fmShareDenyWrite) share = os::kShareRead;
  if (sharing == fmShareDenyRead) share = os::kShareWrite;
  if (sharing == fmShareDenyNone) share = os::kShareRead | os::kShareWrite;
  return os::CreateFile(ExpandFileName(FilePath), kAccess[access], share,
                        os::CreateDisposition::OpenExisting);
}

int32_t TdwOSFileSystem::FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) {
  // A negative position gives 0 bytes, the same result as at the end of the file; only the last
  // error tells them apart.
  if (Pos < 0) {
    os::SetLastError(os::kErrorNegativeSeek);
    return 0;
  }
  return os::ReadAt(Handle, Pos, Data, Count);
}

int32_t TdwOSFileSystem::FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) {
  if (Pos < 0) {
    os::SetLastError(os::kErrorNegativeSeek);
    return 0;
  }
  return os::WriteAt(Handle, Pos, Data, Count);
}

int32_t TdwOSFileSystem::FileWriteGather(int32_t Handle, int64_t Pos, const os::WritePart* Parts,
                                         int32_t PartCount) {
  // A derived class may override FileWrite to change or watch the bytes. Writing the parts
  // directly would bypass that override, so only an object of exactly this class takes the direct
  // way; the base version ends in the virtual FileWrite.
  if (typeid(*this) != typeid(TdwOSFileSystem))
    return TdwFileSystem::FileWriteGather(Handle, Pos, Parts, PartCount);
  if (Pos < 0) {
    os::SetLastError(os::kErrorNegativeSeek);
    return 0;
  }
  return os::WriteAtGather(Handle, Pos, Parts, PartCount);
}

int64_t TdwOSFileSystem::GetFileSize(int32_t Handle) {
  return GetFileSize64(Handle);
}

void TdwOSFileSystem::SetFileSize(int32_t Handle, int64_t Size) {
  // Only ever shortens a file; an equal or larger size is ignored without an error.
  // TdwFileSystemStream::SetSize grows a file by writing instead.
  if (GetFileSize64(Handle) <= Size) return;
  if (!SetFileSizeTo(Handle, Size))
    throw EInOutError(String(u"Cannot set end of of file"), static_cast<int>(os::GetLastError()));
}

bool TdwOSFileSystem::EndOfFile(int32_t Handle, int64_t Pos) {
  return Pos >= GetFileSize(Handle);
}

void TdwOSFileSystem::CloseFile(int32_t Handle) {
  if (IsValidHandle(Handle)) os::CloseFile(Handle);
}

bool TdwOSFileSystem::FlushFileBuffers(int32_t Handle) {
  return os::FlushFile(Handle);
}

void TdwOSFileSystem::StartWriteBack(int32_t Handle) {
  if (IsValidHandle(Handle)) os::StartFileWriteBack(Handle);
}

// Returns 1 when the range was locked, 0 when someone else holds it, and a negative error code for
// any other failure. LockRange and IsRangeLocked of the stream rely on these three cases.
int32_t TdwOSFileSystem::LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool) {
  if (LockFileRange(Handle, StartPos, EndPos)) return 1;
  const uint32_t error = os::GetLastError();
  if (error == os::kErrorLockViolation) return 0;
  // Anything but a refusal (a bad handle, an I/O error) must not look like "held, retry".
  return -static_cast<int32_t>(std::min<uint32_t>(error == 0 ? 1 : error, 0x7FFF));
}

void TdwOSFileSystem::UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool) {
  UnlockFileRange(Handle, StartPos, EndPos);
}

bool TdwOSFileSystem::SyncDirectory(const String& DirPath) {
  return os::FlushDirectory(ExpandFileName(DirPath));
}

bool TdwOSFileSystem::CreateDir(const String& DirPath) {
  return os::CreateDirectory(ExpandFileName(DirPath));
}

bool TdwOSFileSystem::RemoveDir(const String& DirPath) {
  return os::RemoveDirectory(ExpandFileName(DirPath));
}

// Moves to the next entry without an excluded attribute and fills the record from it. With `first`
// set, FindData already holds an entry from os::FindFirstFile, which is examined before anything
// is fetched; `have` then drops to false, so each later pass fetches a new one. On false the
// result fields keep their earlier values.
bool TdwOSFileSystem::NextVisible(TdwFindFileRec& FindFileRec, bool first) {
  for (bool have = first;; have = false) {
    if (!have && !os::FindNextFile(FindFileRec.FindHandle, FindFileRec.FindData)) return false;
    const os::FindData& data = FindFileRec.FindData;
    if (data.Attributes & FindFileRec.ExcludeAttr) continue;
    FindFileRec.Time = os::ToDosDateTime(data.LastWriteTime);
    FindFileRec.Size = data.Size;
    FindFileRec.Attr = data.Attributes;
    FindFileRec.Name = data.Name;
    return true;
  }
}

bool TdwOSFileSystem::FindFirstFile(const String& Path, uint32_t Attr,
                                    TdwFindFileRec& FindFileRec) {
  // Hidden, system and directory entries are left out unless Attr names them: Attr 0 excludes all
  // three, faDirectory only the first two. Other attributes never exclude an entry.
  FindFileRec.ExcludeAttr = ~Attr & (faHidden | faSysFile | faDirectory);
  FindFileRec.FindHandle = os::FindFirstFile(ExpandFileName(Path), FindFileRec.FindData);
  if (FindFileRec.FindHandle == os::kInvalidFindHandle) return false;
  if (NextVisible(FindFileRec, true)) return true;
  // The search itself matched, but each entry was filtered out; the caller gets the same error as
  // for no match. The search handle is still open here, so FindFileClose is needed after a false
  // result too.
  os::SetLastError(os::kErrorFileNotFound);
  return false;
}

bool TdwOSFileSystem::FileExists(const String& FileName) {
  const String name = FileNameOf(FileName);
  // The direct check is for one exact name. Names with wildcards are patterns and, like empty
  // names and those starting with a dot, go to the search. A negative answer from the direct check
  // decides nothing either; the search has the last word.
  const bool plain = !name.empty() && name[0] != u'.' && name.find_first_of(u"*?") == String::npos;
  if (plain && os::IsFileAsSpelt(ExpandFileName(FileName))) return true;
  return TdwFileSystem::FileExists(FileName);
}

bool TdwOSFileSystem::FindNextFile(TdwFindFileRec& FindFileRec) {
  if (FindFileRec.FindHandle == os::kInvalidFindHandle) {
    os::SetLastError(os::kErrorInvalidHandle);
    return false;
  }
  return NextVisible(FindFileRec, false);
}

void TdwOSFileSystem::FindFileClose(TdwFindFileRec& FindFileRec) {
  if (FindFileRec.FindHandle != os::kInvalidFindHandle) os::FindClose(FindFileRec.FindHandle);
  // Marking the record as closed makes a second call harmless and lets FindNextFile refuse it with
  // an invalid-handle error.
  FindFileRec.FindHandle = os::kInvalidFindHandle;
}

bool TdwOSFileSystem::DeleteFile(const String& FileName) {
  return os::DeleteFile(ExpandFileName(FileName));
}

bool TdwOSFileSystem::RenameFile(const String& OldName, const String& NewName) {
  return os::MoveFile(ExpandFileName(OldName), ExpandFileName(NewName));
}

String TdwOSFileSystem::ExpandFileName(const String& FileName) {
  // Without a base directory, names go to the operating system as given; otherwise they are
  // resolved against the base.
  if (FBaseDirectory.empty()) return FileName;
  return ExpandRelativePath(FBaseDirectory, FileName);
}

bool TdwOSFileSystem::IsFileLinked(int32_t Handle, const String& FileName) {
  return os::IsSameLinkedFile(Handle, ExpandFileName(FileName));
}

bool TdwOSFileSystem::DeleteOpenFile(int32_t Handle, const String& FileName) {
  return os::DeleteOpenFile(Handle, ExpandFileName(FileName));
}

// ---- TdwFileSystemStream ----

TdwFileSystemStream::TdwFileSystemStream(const String& FileName, int32_t Mode,
                                         TdwFileSystem& FileSystem)
    : FFileName(FileName), FFileSystem(&FileSystem) {
  if (Mode == kFileModeCreate) {
    FHandle = FileSystem.CreateFile(FileName);
    if (FHandle < 0) {
      // Read at once, because building the message calls the operating system again and could
      // replace the code.
      const uint32_t error = FileSystem.GetLastError();
      const String message = Format(u"Cannot create file \"%s\". %s",
                                    {os::GetFullPathName(FileName), os::SystemErrorMessage(error)});
      // This cause, like the missing file below, has its own exception class, so callers can react
      // to it without reading the message.
      if (error == os::kErrorAlreadyExists) throw EdwFileAlreadyExistsError(message);
      throw EFCreateError(message);
    }
  } else {
    FHandle = FileSystem.OpenFile(FileName, Mode);
    if (!TdwFileSystem::IsValidHandle(FHandle)) {
      const uint32_t error = FileSystem.GetLastError();
      const String message = Format(u"Cannot open file \"%s\". %s",
                                    {os::GetFullPathName(FileName), os::SystemErrorMessage(error)});
      if (error == os::kErrorFileNotFound) throw EdwFileNotFoundError(message);
      throw EFOpenError(message);
    }
  }
}

// The stream takes the handle over and its destructor closes it. FFileName stays empty, so a lock
// error from such a stream shows no name. The file system is only pointed to and must outlive the
// stream.
TdwFileSystemStream::TdwFileSystemStream(int32_t Handle, TdwFileSystem& FileSystem)
    : FHandle(Handle), FFileSystem(&FileSystem) {}

std::unique_ptr<TdwFileSystemStream> TdwFileSystemStream::CreateFromHandle(
    int32_t Handle, TdwFileSystem& FileSystem) {
  return std::unique_ptr<TdwFileSystemStream>(new TdwFileSystemStream(Handle, FileSystem));
}

TdwFileSystemStream::~TdwFileSystemStream() {
  if (TdwFileSystem::IsValidHandle(FHandle)) FFileSystem->CloseFile(FHandle);
}

int64_t TdwFileSystemStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* bytes = static_cast<uint8_t*>(Buffer);
  // FileRead counts in 32 bits, so larger requests are split: 3000000000 bytes become 2147483647
  // and 852516353. The position advances only by what was really read. A short result means end of
  // file or failure; the return value does not say which.
  while (done < Count) {
    const int32_t chunk =
        static_cast<int32_t>(std::min<int64_t>(Count - done, std::numeric_limits<int32_t>::max()));
    const int32_t got = FFileSystem->FileRead(FHandle, FPosition, bytes + done, chunk);
    if (got <= 0) break;  // a failure must not move the position backwards
    FPosition += got;
    done += got;
    if (got < chunk) break;
  }
  return done;
}

int64_t TdwFileSystemStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    const int32_t chunk =
        static_cast<int32_t>(std::min<int64_t>(Count - done, std::numeric_limits<int32_t>::max()));
    const int32_t put = FFileSystem->FileWrite(FHandle, FPosition, bytes + done, chunk);
    if (put <= 0) break;
    FPosition += put;
    done += put;
    // A short write is not retried; the caller has to compare the result with Count.
    if (put < chunk) break;
  }
  return done;
}

// The new position is not checked. It may lie past the end or be negative; with the OS file
// system, a Read or Write at a negative position then transfers 0 bytes.
int64_t TdwFileSystemStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = Offset;
      break;
    case soCurrent:
      FPosition += Offset;
      break;
    case soEnd:
      FPosition = FFileSystem->GetFileSize(FHandle) + Offset;
      break;
  }
  return FPosition;
}

int64_t TdwFileSystemStream::Size() {
  return FFileSystem->GetFileSize(FHandle);
}

void TdwFileSystemStream::SetSize(int64_t NewSize) {
  const int64_t current = FFileSystem->GetFileSize(FHandle);
  if (NewSize < current) {
    FFileSystem->SetFileSize(FHandle, NewSize);
  } else if (NewSize > current) {
    const uint8_t zero = 0;
    // Writing the last byte extends the file: going from 100 to 200 bytes writes a single zero at
    // position 199.
    if (FFileSystem->FileWrite(FHandle, NewSize - 1, &zero, 1) != 1)
      throw EWriteError(String(u"Stream write error"));
  }
  // After shrinking, the position may not stay behind the new end; growing leaves it where it was.
  if (FPosition > NewSize) FPosition = NewSize;
}

bool TdwFileSystemStream::LockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  // The file system takes an end position that is not part of the range: start 100 and length 10
  // give 100 and 110.
  const int32_t result = FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, ForWrite);
  if (result == 1) return true;
  if (result == 0) return false;
  throw EStreamError(Format(u"Cannot lock storage \"%s\"; error code = %d", {FFileName, result}));
}

void TdwFileSystemStream::UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, ForWrite);
}

bool TdwFileSystemStream::IsRangeLocked(int64_t StartPos, int64_t Length) {
  // Tests by taking the lock and giving it back at once. A failure other than a refusal also
  // counts as locked, whereas LockRange raises an exception for it.
  if (FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, true) <= 0) return true;
  FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, true);
  return false;
}

// ---- wrappers over operating-system handles ----

int64_t GetFileSize64(os::FileHandle Handle) {
  const int64_t size = os::GetFileSize(Handle);
  if (size < 0 && os::GetLastError() != 0)
    throw Exception(Format(u"Windows cannot determine file size (%d).", {os::GetLastError()}));
  return size;
}

bool SetFileSizeTo(os::FileHandle Handle, int64_t Size) {
  return os::SetFileSize(Handle, Size);
}

bool LockFileRange(os::FileHandle Handle, int64_t From, int64_t To) {
  // Start and length are passed as 32-bit values. The subtraction wraps modulo 2^32, so the length
  // stays right across the 4 GiB boundary: From 0xFFFFFFF0 and To 0x100000010 give 0x10 -
  // 0xFFFFFFF0 = 0x20. UnlockFileRange must reduce them in the same way to name the same range.
  return os::LockRange(Handle, Low32(From), Low32(To) - Low32(From));
}

bool UnlockFileRange(os::FileHandle Handle, int64_t From, int64_t To) {
  return os::UnlockRange(Handle, Low32(From), Low32(To) - Low32(From));
}

uint32_t GetLastOSError() {
  return os::GetLastError();
}
void SetLastOSError(uint32_t Code) {
  os::SetLastError(Code);
}

// ---- the in-memory directory object ----

int32_t TdwMemoryDirectory::IndexOf(const String& Name) const {
  // A linear search that ignores case; the first match wins, and -1 means no entry.
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (AnsiSameText(FEntries[i].Name, Name)) return static_cast<int32_t>(i);
  return -1;
}

int32_t TdwMemoryDirectory::Add(const String& Name, std::unique_ptr<TdwMemoryObject> Object) {
  // The directory takes ownership of the object. Names are not compared here, so a caller that
  // wants them unique asks IndexOf first.
  FEntries.push_back(Entry{Name, std::move(Object)});
  return static_cast<int32_t>(FEntries.size()) - 1;
}

namespace {
std::unique_ptr<TdwMemoryFileImpl> gMemoryFileSystem;
}  // namespace

void CreateMemoryFileSystem() {
  // A repeated call keeps the existing file system and its contents.
  if (!gMemoryFileSystem) gMemoryFileSystem = std::make_unique<TdwMemoryFileImpl>();
}

void FreeMemoryFileSystem() {
  gMemoryFileSystem.reset();
}

TdwMemoryFileImpl* MemoryFileSystem() {
  // Null before CreateMemoryFileSystem and after FreeMemoryFileSystem. The pointer is only lent,
  // and freeing the file system ends its validity.
  return gMemoryFileSystem.get();
}

}  // namespace doz
