// dwCompoundFileIntf: path resolution and the name operations of the compound store, export,
// and the store as a TdwFileSystem (handles, last error, search, compacting).
#include "engine/foundation/dwCompoundFileIntf.h"

#include <algorithm>

#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Format.h"

namespace doz {
namespace {

// Size of a tile in bytes. It is also the length of the copy buffer in ExportFile and the smallest
// buffer GetPageData hands out.
constexpr int32_t T = kCompoundTileSize;
// FindFirstFile cuts a longer pattern to this length without reporting an error.
constexpr int32_t kMaxPatternLength = 259;

// Result codes of the name operations (negated Windows error numbers; part of the interface).
constexpr int32_t kCfDifferentDirs = -1;
// Covers more than a missing name: RemoveDir also returns it for the root, for a file and for a
// directory that is not empty, and RenameFile for an empty path.
constexpr int32_t kCfNotFound = -2;
// A directory on the way to the name is missing. Only the creating operations tell this apart;
// DeleteFile, RemoveDir and RenameFile look up through FindFile and report kCfNotFound instead.
constexpr int32_t kCfNoDirectory = -3;
constexpr int32_t kCfIsDirectory = -5;
// Stands both for a store lock that was refused and for a file that still has open handles.
constexpr int32_t kCfBusy = -32;
constexpr int32_t kCfBadName = -123;
constexpr int32_t kCfExists = -183;

// The stored form of a name: at most 79 characters, every one held by code page 1250, and none
// of the wildcard characters. A longer name would be stored cut and never found again.
bool ToStoredName(const String& Name, AnsiString& Stored) {
  if (Name.empty() || Name.size() > static_cast<size_t>(kCfMaxNameLength)) return false;
  if (Name.find_first_of(u"*?") != String::npos) return false;
  Stored = UnicodeToAnsi(Name);
  // A character outside the code page does not survive the way there and back, so the texts
  // differ. Stored has been overwritten by then, so callers may use it only when the result is
  // true.
  return AnsiToUnicode(Stored) == Name;
}

// The stored form for a look-up; false when no stored name can match.
bool ToLookupName(const String& Name, AnsiString& Stored) {
  // Refusing wildcards here keeps a path part such as "a*" from matching the first entry that
  // fits. Searches that want wildcards pass their pattern to FindEntry directly.
  return ToStoredName(Name, Stored);
}

// A local date and time packed as DOS date (high 16 bits) and time; 0 before 1980.
uint32_t ToDosDateTime(TDateTime Value) {
  uint16_t year, month, day, hour, minute, second, ms;
  // Written as a negated comparison so that NaN is turned away too, before the value reaches
  // DecodeDate.
  if (!(Value > 0) || Value > 2958465.0) return 0;
  DecodeDate(Value, year, month, day);
  DecodeTime(Value, hour, minute, second, ms);
  // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one that fits.
  if (year < 1980 || year > 2107) return 0;
  // For 15 March 2024, 14:30:10 the date is 44 << 9 | 3 << 5 | 15 = 0x586F and the time 14 << 11 |
  // 30 << 5 | 5 = 0x73C5, giving 0x586F73C5. Seconds are kept in steps of two, so 14:30:11 packs
  // to the same value.
  const uint32_t date = ((year - 1980u) << 9) | (uint32_t{month} << 5) | day;
  const uint32_t time = (uint32_t{hour} << 11) | (uint32_t{minute} << 5) | (second / 2u);
  return (date << 16) | time;
}

// Holds a client's read or write lock of the store for a scope.
class TStoreLock {
 public:
  // A refused lock raises nothing, so each user has to test Granted() before touching the store.
  // Impl must outlive the guard, because the destructor calls back into it.
  TStoreLock(TdwCompoundFileImpl& Impl, int32_t Client, bool Write)
      : FImpl(Impl), FClient(Client), FWrite(Write) {
    FGranted = Write ? Impl.BeginWrite(Client) : Impl.BeginRead(Client);
  }
  ~TStoreLock() {
    // Ending a lock that was never granted would upset the pairing of Begin and End calls for this
    // client.
    if (!FGranted) return;
    if (FWrite)
      FImpl.EndWrite(FClient);
    else
      FImpl.EndRead(FClient);
  }
  // A copy would end the same lock a second time.
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;
  bool Granted() const { return FGranted; }

 private:
  TdwCompoundFileImpl& FImpl;
  int32_t FClient;
  bool FWrite;
  bool FGranted;
};

// Builds a path from the first Count names, which must not exceed the size of the list. {"a", "b"}
// gives "\a" for Count 1 and "\" for Count 0.
String JoinNames(const std::vector<String>& Names, size_t Count) {
  String path;
  for (size_t i = 0; i < Count; ++i) path += u"\\" + Names[i];
  return path.empty() ? String(u"\\") : path;
}

}  // namespace

// ---- paths ----

std::vector<String> TdwCompoundFileImpl::SplitPath(const String& Path) {
  // Empty parts are dropped, so "\a\\b\" and "a\b" both give {"a", "b"}. An empty path or a lone
  // delimiter gives an empty list, which the callers take as the root. "." and ".." get no special
  // treatment.
  std::vector<String> names;
  String current;
  for (char16_t c : Path) {
    if (IsPathDelimiter(c)) {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last name has no delimiter after it when the path does not end in one.
  if (!current.empty()) names.push_back(current);
  return names;
}

// Walks down from the root through the first Count names and creates objects for directories that
// have none yet. Count 0 gives the root; a missing name, or a file where a directory is needed,
// gives nullptr. The result belongs to the registry, so callers must not delete it.
TdwVirtualDirectory* TdwCompoundFileImpl::FindDirectory(const std::vector<String>& Names,
                                                        size_t Count) {
  TdwVirtualDirectory* directory = FRootDir;
  for (size_t i = 0; i < Count && i < Names.size(); ++i) {
    AnsiString name;
    if (!ToLookupName(Names[i], name)) return nullptr;
    const int32_t index = directory->FindEntry(name, 0);
    if (index < 0) return nullptr;
    // An object that already exists for the entry has to be reused. A second one would carry its
    // own start tile and size, and a change made through one would not show in the other.
    TdwVirtualFile* known = FindRegistered(directory, index);
    if (known != nullptr) {
      if (!known->IsDirectory()) return nullptr;
      directory = static_cast<TdwVirtualDirectory*>(known);
      continue;
    }
    const TdwVirtualDirectory::TEntry entry = directory->ReadEntry(index);
    // Bit 0 of Kind marks a directory: CreateDir stores 1 and CreateFile stores 0.
    if (!(entry.Kind & 1)) return nullptr;
    // Any negative start tile becomes -1, the value CreateFile also gives a file without tiles,
    // and a negative size becomes 0.
    auto sub = std::make_unique<TdwVirtualDirectory>(*this, directory, index,
                                                     entry.StartTile < 0 ? -1 : entry.StartTile,
                                                     std::max<int64_t>(entry.Size, 0));
    // The plain pointer is taken first because sub is empty once it has been moved into the
    // registry.
    TdwVirtualDirectory* created = sub.get();
    Register(std::move(sub));
    directory = created;
  }
  return directory;
}

// Resolves the parent with FindDirectory and then the last name, which may be a file or a
// directory. An empty list gives the root, so callers that need a plain file must check
// IsDirectory().
TdwVirtualFile* TdwCompoundFileImpl::FindFile(const std::vector<String>& Names) {
  if (Names.empty()) return FRootDir;
  TdwVirtualDirectory* directory = FindDirectory(Names, Names.size() - 1);
  if (directory == nullptr) return nullptr;
  AnsiString name;
  if (!ToLookupName(Names.back(), name)) return nullptr;
  const int32_t index = directory->FindEntry(name, 0);
  if (index < 0) return nullptr;
  if (TdwVirtualFile* known = FindRegistered(directory, index)) return known;
  const TdwVirtualDirectory::TEntry entry = directory->ReadEntry(index);
  const int32_t start = entry.StartTile < 0 ? -1 : entry.StartTile;
  const int64_t size = std::max<int64_t>(entry.Size, 0);
  std::unique_ptr<TdwVirtualFile> file;
  // The class must agree with the Kind bit, because callers cast to TdwVirtualDirectory on the
  // strength of IsDirectory().
  if (entry.Kind & 1)
    file = std::make_unique<TdwVirtualDirectory>(*this, directory, index, start, size);
  else
    file = std::make_unique<TdwVirtualFile>(*this, directory, index, start, size);
  TdwVirtualFile* result = file.get();
  Register(std::move(file));
  return result;
}

// ---- name operations ----

int32_t TdwCompoundFileImpl::CreateFile(int32_t Client, const String& FilePath) {
  // Creates an empty file or empties an existing one, but opens no handle;
  // TdwCompoundFileIntf::CreateFile does that as a second step.
  CheckOpen(true);
  const std::vector<String> names = SplitPath(FilePath);
  if (names.empty()) return kCfIsDirectory;  // the root
  TStoreLock lock(*this, Client, true);
  if (!lock.Granted()) return kCfBusy;
  AnsiString stored;
  // The name is tested before the look-up because FindFile also returns nullptr for a name that
  // cannot be stored, and the code below would then add an entry for it.
  if (!ToStoredName(names.back(), stored)) return kCfBadName;
  if (TdwVirtualFile* file = FindFile(names)) {
    // Emptying a directory would drop the chains of everything in it.
    if (file->IsDirectory()) return kCfIsDirectory;
    // The contents must not vanish under a handle that is still open.
    if (file->RefCount() > 0) return kCfBusy;
    SetSize(*file, 0);
    return 0;
  }
  TdwVirtualDirectory* directory = FindDirectory(names, names.size() - 1);
  if (directory == nullptr) return kCfNoDirectory;
  // The new entry owns no tiles. The object registered next says the same with start -1 and size
  // 0, so the following FindFile finds it without reading the entry back.
  const int32_t index = directory->AddEntry(stored, 0, kCfEndOfChain);
  Register(std::make_unique<TdwVirtualFile>(*this, directory, index, -1, 0));
  return 0;
}

// Adds only the entry. The directory object is made by FindDirectory or FindFile when the
// directory is first used.
int32_t TdwCompoundFileImpl::CreateDir(int32_t Client, const String& DirPath) {
  CheckOpen(true);
  const std::vector<String> names = SplitPath(DirPath);
  if (names.empty()) return kCfExists;  // the root
  TStoreLock lock(*this, Client, true);
  if (!lock.Granted()) return kCfBusy;
  AnsiString stored;
  if (!ToStoredName(names.back(), stored)) return kCfBadName;
  TdwVirtualDirectory* parent = FindDirectory(names, names.size() - 1);
  if (parent == nullptr) return kCfNoDirectory;
  // The look-up ignores Kind, so a file of that name blocks the directory as well.
  if (parent->FindEntry(stored, 0) >= 0) return kCfExists;
  parent->AddEntry(stored, 1, kCfEndOfChain);
  return 0;
}

int32_t TdwCompoundFileImpl::RemoveDir(int32_t Client, const String& DirPath) {
  CheckOpen(true);
  const std::vector<String> names = SplitPath(DirPath);
  if (names.empty()) return kCfNotFound;  // the root stays
  TStoreLock lock(*this, Client, true);
  if (!lock.Granted()) return kCfBusy;
  TdwVirtualFile* file = FindFile(names);
  if (file == nullptr || !file->IsDirectory()) return kCfNotFound;
  auto* directory = static_cast<TdwVirtualDirectory*>(file);
  if (!directory->IsEmpty()) return kCfNotFound;
  // The order matters: the contents are released while object and entry still exist, parent and
  // index are read from the object, and only then is it unregistered. After Unregister the pointer
  // must not be used, and the entry is freed last.
  SetSize(*directory, 0);
  TdwVirtualDirectory* parent = directory->Directory();
  const int32_t index = directory->DirIndex();
  Unregister(directory);
  parent->FreeEntry(index);
  return 0;
}

int32_t TdwCompoundFileImpl::DeleteFile(int32_t Client, const String& FileName) {
  CheckOpen(true);
  const std::vector<String> names = SplitPath(FileName);
  if (names.empty()) return kCfIsDirectory;
  TStoreLock lock(*this, Client, true);
  if (!lock.Granted()) return kCfBusy;
  TdwVirtualFile* file = FindFile(names);
  if (file == nullptr) return kCfNotFound;
  if (file->IsDirectory()) return kCfIsDirectory;
  // Each open handle holds one reference, so a file can be deleted only after its last handle is
  // closed.
  if (file->RefCount() > 0) return kCfBusy;
  // Same order as in RemoveDir: release the tiles, remember parent and index, drop the object,
  // then free the entry.
  SetSize(*file, 0);
  TdwVirtualDirectory* parent = file->Directory();
  const int32_t index = file->DirIndex();
  Unregister(file);
  parent->FreeEntry(index);
  return 0;
}

// Changes only the last name of a path; it cannot move an entry. "a\x" to "a\y" is accepted, while
// "a\x" to "b\x" returns kCfDifferentDirs.
int32_t TdwCompoundFileImpl::RenameFile(int32_t Client, const String& OldName,
                                        const String& NewName) {
  CheckOpen(true);
  const std::vector<String> oldNames = SplitPath(OldName);
  const std::vector<String> newNames = SplitPath(NewName);
  if (oldNames.empty() || newNames.empty()) return kCfNotFound;
  bool sameDirectory = oldNames.size() == newNames.size();
  // The bound i + 1 leaves out the last name, the one that is allowed to differ.
  for (size_t i = 0; sameDirectory && i + 1 < oldNames.size(); ++i)
    sameDirectory = SameText(oldNames[i], newNames[i]);
  if (!sameDirectory) return kCfDifferentDirs;
  AnsiString stored;
  if (!ToStoredName(newNames.back(), stored)) return kCfBadName;
  TStoreLock lock(*this, Client, true);
  if (!lock.Granted()) return kCfBusy;
  TdwVirtualFile* file = FindFile(oldNames);
  if (file == nullptr || file == FRootDir) return kCfNotFound;
  if (file->RefCount() > 0) return kCfBusy;
  // A directory is busy while a file below it is open. Looking at registered objects is enough,
  // since the reference count lives in the object and a file without one has no handle.
  if (file->IsDirectory())
    for (TdwVirtualFile* below : RegisteredBelow(static_cast<TdwVirtualDirectory*>(file)))
      if (below->RefCount() > 0) return kCfBusy;
  TdwVirtualDirectory* parent = file->Directory();
  const int32_t index = file->DirIndex();
  // Two entries of one name would leave the second unreachable.
  const int32_t existing = parent->FindEntry(stored, 0);
  // A hit on the entry itself is allowed, so a file can take a new name that the look-up already
  // matches to its present one.
  if (existing >= 0 && existing != index) return kCfExists;
  // The objects go (they are made again on next use): their changes are written first.
  FlushAll();
  parent->RenameEntry(index, stored);
  Unregister(file);
  return 0;
}

// ---- export ----

void TdwCompoundFileImpl::ExportFile(int32_t Client, const String& FilePath, const String& Target) {
  CheckOpen(false);
  TStoreLock lock(*this, Client, false);
  if (!lock.Granted()) throw EInOutError(String(u"Sharing violation in export"));
  TdwVirtualFile* file = FindFile(FilePath);
  if (file == nullptr || file->IsDirectory())
    throw EInOutError(Format(u"File %s not found.", {FilePath}));
  // The target is created only after the source has been found, so a wrong FilePath leaves an
  // existing target alone. From here on CreateAlways replaces it, and share mode 0 keeps others
  // out during the copy.
  os::ScopedFile out(os::CreateFile(Target, os::kAccessRead | os::kAccessWrite, 0,
                                    os::CreateDisposition::CreateAlways));
  if (!out.Valid()) throw EInOutError(Format(u"Cannot create file %s.", {Target}));
  // Through the cache, so that changes not yet written back are exported too.
  std::vector<uint8_t> buffer(T);
  const int64_t size = file->Size();
  for (int64_t pos = 0; pos < size;) {
    // Copies one tile at a time: a file of T + 10 bytes takes two rounds, the second returning 10.
    const int32_t n = file->ReadData(buffer.data(), T, pos);
    // Without this exit the loop would never end, because pos would stop advancing.
    if (n <= 0) break;
    if (os::WriteAt(out.Get(), pos, buffer.data(), n) != n)
      throw EInOutError(Format(u"Cannot write file %s.", {Target}));
    pos += n;
  }
}

// The last part of Mask is the pattern and the rest names the directory: "\docs\*.txt" searches
// "docs" for "*.txt". An empty Mask takes every file of the root.
void TdwCompoundFileImpl::ExportFiles(int32_t Client, const String& Mask, const String& DirName,
                                      bool /*Recurse: subdirectories are not descended into*/) {
  CheckOpen(false);
  TStoreLock lock(*this, Client, false);
  if (!lock.Granted()) throw EInOutError(String(u"Sharing violation in export"));
  std::vector<String> names = SplitPath(Mask);
  const String pattern = names.empty() ? String(u"*") : names.back();
  const size_t dirCount = names.empty() ? 0 : names.size() - 1;
  TdwVirtualDirectory* directory = FindDirectory(names, dirCount);
  if (directory == nullptr)
    throw EInOutError(Format(u"Directory \"%s\" not found.", {JoinNames(names, dirCount)}));
  // Converted directly, because ToLookupName would refuse the wildcards.
  const AnsiString storedPattern = UnicodeToAnsi(pattern);
  // Each search resumes one past the last hit; a negative index means no further match.
  for (int32_t index = directory->FindEntry(storedPattern, 0); index >= 0;
       index = directory->FindEntry(storedPattern, index + 1)) {
    const TdwVirtualDirectory::TEntry entry = directory->ReadEntry(index);
    if (entry.Kind & 1) continue;
    const String name = AnsiToUnicode(entry.Name);
    std::vector<String> path(names.begin(), names.begin() + dirCount);
    path.push_back(name);
    // DirName is put in front of the name as it is, so it has to end with a delimiter. ExportFile
    // takes its own read lock for the same client inside the one held here. An exception ends the
    // run and leaves the files exported so far in place.
    ExportFile(Client, JoinNames(path, path.size()), DirName + name);
  }
}

// ---- TdwCompoundFileIntf: the store as a whole ----

TdwCompoundFileIntf::~TdwCompoundFileIntf() {
  // If Close throws, unwinding has already released its guard on the list mutex, so the handler
  // can take the same mutex without blocking itself.
  try {
    Close();
  } catch (...) {
    // A destructor cannot report: the client leaves without writing back (a fatal write error
    // or a lock still held), so that no thread, handle or object outlives it.
    std::lock_guard<std::mutex> lock(OpenCompoundFilesMutex());
    if (FCompoundFileImpl != nullptr && FCompoundFileImpl->AbandonClient(FClientHdl))
      delete FCompoundFileImpl;
    FCompoundFileImpl = nullptr;
  }
}

// Must be set before Open, which uses the flag to decide whether to join a store that is already
// open and whether to list its own.
void TdwCompoundFileIntf::SetSharedAccess(bool Value) {
  if (IsOpen()) throw EInOutError(String(u"Compound file is already open."));
  FSharedAccess = Value;
}

void TdwCompoundFileIntf::CheckOpen(bool ForWrite) const {
  if (FCompoundFileImpl == nullptr)
    throw EInOutError(Format(u"Compound file \"%s\" not open.", {FFileName}));
  FCompoundFileImpl->CheckOpen(ForWrite);
}

bool TdwCompoundFileIntf::IsCompoundFile(const String& FileName) {
  // Sharing both read and write lets the test succeed on a store that another user has open under
  // compatible sharing.
  os::ScopedFile file(os::CreateFile(FileName, os::kAccessRead, os::kShareRead | os::kShareWrite,
                                     os::CreateDisposition::OpenExisting));
  // A file that cannot be opened is taken for a store in use by someone else.
  if (!file.Valid()) return true;
  uint8_t magic[4] = {};
  // A file shorter than four bytes cannot hold the magic number and is no store.
  if (os::ReadAt(file.Get(), 0, magic, 4) != 4) return false;
  return TdwMemory::ReadInt32(magic, 0) == kCompoundMagic;
}

// Works through a temporary implementation, so this object stays closed and Open has to follow.
void TdwCompoundFileIntf::NewFile() {
  TdwCompoundFileImpl impl(FFileName);
  impl.NewFile();
}

void TdwCompoundFileIntf::Open() {
  if (IsOpen()) return;
  // Held from the look-up to the listing. Otherwise two threads could both find nothing and each
  // open its own implementation of the same file.
  std::lock_guard<std::mutex> lock(OpenCompoundFilesMutex());
  if (FSharedAccess) {
    // A client that joins takes the store as it is: its own read-only and exclusive settings are
    // not applied, since the first opener's are already in force.
    if (TdwCompoundFileImpl* shared = FindOpenCompoundFile(FFileName)) {
      FClientHdl = shared->AddClient();
      FCompoundFileImpl = shared;
      FPageSize = shared->PageSize();
      return;
    }
  }
  auto impl = std::make_unique<TdwCompoundFileImpl>(FFileName);
  impl->SetReadOnly(FReadOnly);
  impl->SetExclusive(FExclusive || FPhysicallyExclusive);
  const int32_t client = impl->AddClient();
  impl->Open(client);  // a failure frees the implementation
  // Listed only after Open has succeeded, so no other client can find a store that failed to open.
  if (FSharedAccess) AddOpenCompoundFile(impl.get());
  FClientHdl = client;
  // The members are set last; after a failure this object still counts as closed.
  FCompoundFileImpl = impl.release();
  FPageSize = FCompoundFileImpl->PageSize();
}

void TdwCompoundFileIntf::Close() {
  if (FCompoundFileImpl == nullptr) return;
  // Slots are emptied but not removed, so a handle from before Close stays invalid after a new
  // Open, and later handles get higher numbers.
  for (size_t k = FFileHandles.size(); k-- > 0;) {
    TdwVirtualFile* file = FFileHandles[k];
    if (file == nullptr) continue;
    // Cleared before the release, so that a second Close after an exception does not release the
    // same file twice.
    FFileHandles[k] = nullptr;
    FCompoundFileImpl->ReleaseFile(file);
  }
  std::lock_guard<std::mutex> lock(OpenCompoundFilesMutex());
  // The implementation is deleted only when RemoveClient says so; other clients may still be using
  // it. If it throws, the pointer stays set and the destructor can fall back on AbandonClient.
  if (FCompoundFileImpl->RemoveClient(FClientHdl)) delete FCompoundFileImpl;
  FCompoundFileImpl = nullptr;
  FClientHdl = 0;
}

bool TdwCompoundFileIntf::HasOpenFiles() {
  CheckOpen(false);
  // Other clients may be opening or closing files of the same implementation, hence the critical
  // section.
  TdwCriticalSectionGuard guard(FCompoundFileImpl->CriticalSection());
  return FCompoundFileImpl->HasOpenFiles();
}

bool TdwCompoundFileIntf::BeginRead() {
  CheckOpen(false);
  return FCompoundFileImpl->BeginRead(FClientHdl);
}

bool TdwCompoundFileIntf::BeginWrite() {
  CheckOpen(true);
  return FCompoundFileImpl->BeginWrite(FClientHdl);
}

void TdwCompoundFileIntf::EndRead() {
  CheckOpen(false);
  FCompoundFileImpl->EndRead(FClientHdl);
}

void TdwCompoundFileIntf::EndWrite() {
  // Asks only for an open store, not for write access, so that ending a lock has no stricter
  // condition than it needs.
  CheckOpen(false);
  FCompoundFileImpl->EndWrite(FClientHdl);
}

// Copies the contents into a new store beside the old one and then swaps the two by renaming. All
// handles must be closed first, as the store is closed and reopened on the way. After success the
// old store remains as the backup.
void TdwCompoundFileIntf::Compress() {
  CheckOpen(false);
  if (HasOpenFiles()) throw EdwCompoundFileError(String(u"Cannot compress with open files."));
  String dir, base, ext;
  SplitFileName(FFileName, dir, base, ext);
  // The tag goes between base name and extension, and both names keep the directory, so the moves
  // below are renames within one directory.
  const String tempName = dir + base + u".tmp" + ext;
  const String backupName = dir + base + u".bak" + ext;
  {
    // The inner scope ends the target object before its file is renamed.
    TdwCompoundFileIntf target;
    target.SetPhysicallyExclusive(true);
    target.SetFileName(tempName);
    target.NewFile();
    try {
      target.Open();
      target.CopyFrom(*this, GetBaseDirectory(), target.GetBaseDirectory());
      target.Close();
    } catch (...) {
      // An error from this Close is swallowed so that the first one reaches the caller. The target
      // is closed before the delete because an open file may not be deletable.
      try {
        target.Close();
      } catch (...) {
      }
      os::DeleteFile(tempName);
      throw;
    }
  }
  // Tells the handler whether the original already bears the backup name and has to be moved back.
  bool movedAway = false;
  try {
    // Clears the backup of an earlier run so that its name is free for the move.
    os::DeleteFile(backupName);
    Close();
    if (!os::MoveFile(FFileName, backupName))
      throw EdwCompoundFileError(Format(u"Cannot rename compound file \"%s\".", {backupName}));
    movedAway = true;
    if (!os::MoveFile(tempName, FFileName))
      throw EdwCompoundFileError(Format(u"Cannot rename compound file \"%s\".", {FFileName}));
  } catch (...) {
    os::DeleteFile(tempName);
    // The database goes back under its own name rather than staying under the backup name.
    if (movedAway) os::MoveFile(backupName, FFileName);
    // The store is opened again on failure too, so the caller gets the exception with a usable
    // object. If this Open throws, its exception replaces the first.
    Open();
    throw;
  }
  Open();
}

int32_t TdwCompoundFileIntf::PerformCheck(const TdwCompoundFileDefectEvent& OnCompoundFileDefect) {
  if (IsOpen())
    throw EInOutError(
        Format(u"Compound file %s must not be open in order to perform check.", {FFileName}));
  // The check runs on an implementation of its own, which is why this object must not hold the
  // store open.
  TdwCompoundFileImpl impl(FFileName);
  return impl.PerformCheck(OnCompoundFileDefect);
}

void TdwCompoundFileIntf::ExportFile(const String& FilePath, const String& Target) {
  CheckOpen(false);
  FCompoundFileImpl->ExportFile(FClientHdl, FilePath, Target);
}

void TdwCompoundFileIntf::ExportFiles(const String& Mask, const String& DirName, bool Recurse) {
  CheckOpen(false);
  FCompoundFileImpl->ExportFiles(FClientHdl, Mask, DirName, Recurse);
}

// ---- diagnostics ----

void TdwCompoundFileIntf::GetPageData(int32_t PageNo, std::vector<uint8_t>& Data) {
  CheckOpen(false);
  // Sized and zeroed before the lock, so a refused lock or a page number out of range yields zeros
  // rather than old contents.
  Data.assign(std::max(FPageSize, T), 0);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return;
  }
  if (PageNo >= 0 && PageNo < FCompoundFileImpl->TileCount())
    FCompoundFileImpl->ReadTile(PageNo, Data.data());
}

int32_t TdwCompoundFileIntf::GetFirstPageNo(const String& FilePath) {
  CheckOpen(false);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) return -1;
  TdwVirtualFile* file = FCompoundFileImpl->FindFile(FilePath);
  if (file == nullptr) return -1;
  // The result -1 can mean a refused lock, an unknown path or a file that has no tiles yet.
  return file->StartPageNo() < 0 ? -1 : file->StartPageNo();
}

int32_t TdwCompoundFileIntf::GetFreeListPage() {
  CheckOpen(false);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  // This and the page queries below return -1 for a refused lock and leave FLastError unchanged.
  return lock.Granted() ? FCompoundFileImpl->GetFreeListHead() : -1;
}

int32_t TdwCompoundFileIntf::GetSuccessorPage(int32_t PageNo) {
  CheckOpen(false);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  return lock.Granted() ? FCompoundFileImpl->GetSuccessor(PageNo) : -1;
}

int32_t TdwCompoundFileIntf::PageCount() {
  CheckOpen(false);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  return lock.Granted() ? FCompoundFileImpl->TileCount() : -1;
}

int32_t TdwCompoundFileIntf::FreePagesCount() {
  CheckOpen(false);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  return lock.Granted() ? FCompoundFileImpl->FreePagesCount() : -1;
}

// ---- the file system ----

uint32_t TdwCompoundFileIntf::GetLastError() {
  // Reading the error clears it, so a second call returns 0 until another operation sets it.
  const uint32_t error = FLastError;
  FLastError = 0;
  return error;
}

TdwVirtualFile* TdwCompoundFileIntf::FileOf(int32_t Handle) {
  // Handle kCompoundFirstHandle + 2 is slot 2. The subtraction is done in 64 bits so that no
  // handle value can overflow it.
  const int64_t slot = int64_t{Handle} - kCompoundFirstHandle;
  if (slot < 0 || slot >= static_cast<int64_t>(FFileHandles.size()) ||
      FFileHandles[slot] == nullptr) {
    FLastError = os::kErrorInvalidHandle;
    return nullptr;
  }
  return FFileHandles[slot];
}

bool TdwCompoundFileIntf::NameResult(int32_t Code) {
  // Turns a name result into the error number: -183 becomes 183 and 0 means success. A change to
  // the kCf codes therefore changes what GetLastError reports.
  FLastError = static_cast<uint32_t>(Code < 0 ? -Code : Code);
  return Code == 0;
}

int32_t TdwCompoundFileIntf::CreateFile(const String& FilePath) {
  CheckOpen(true);
  // Held across creating and opening, so that no other client can delete or open the file in
  // between. The calls inside take their own locks for the same client.
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, true);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return -1;
  }
  if (!NameResult(FCompoundFileImpl->CreateFile(FClientHdl, FilePath))) return -1;
  return OpenFile(FilePath, fmOpenReadWrite);
}

// The mode is ignored: whether writing is allowed is decided by CheckOpen(true) in each writing
// method, not by the handle.
int32_t TdwCompoundFileIntf::OpenFile(const String& FilePath, int32_t /*Mode*/) {
  CheckOpen(false);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return -1;
  }
  TdwVirtualFile* file = FCompoundFileImpl->FindFile(FilePath);
  if (file == nullptr || file->IsDirectory()) {
    FLastError = os::kErrorFileNotFound;
    return -1;
  }
  // This reference is what makes CreateFile, DeleteFile and RenameFile report the file as busy.
  // CloseFile or Close gives it back through ReleaseFile.
  file->AddRef();
  FFileHandles.push_back(file);
  FLastError = 0;
  // The handle is the first number plus the new slot: with two slots already present, the third
  // gets kCompoundFirstHandle + 2.
  return kCompoundFirstHandle + static_cast<int32_t>(FFileHandles.size()) - 1;
}

int32_t TdwCompoundFileIntf::FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) {
  CheckOpen(false);
  TdwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return -1;
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return -1;
  }
  FLastError = 0;
  return file->ReadData(Data, Count, Pos);
}

int32_t TdwCompoundFileIntf::FileWrite(int32_t Handle, int64_t Pos, const void* Data,
                                       int32_t Count) {
  CheckOpen(true);
  TdwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return -1;
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, true);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return -1;
  }
  FLastError = 0;
  return file->WriteData(Data, Count, Pos);
}

int64_t TdwCompoundFileIntf::GetFileSize(int32_t Handle) {
  CheckOpen(false);
  TdwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return -1;
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return -1;
  }
  FLastError = 0;
  return file->Size();
}

void TdwCompoundFileIntf::SetFileSize(int32_t Handle, int64_t Size) {
  CheckOpen(false);
  TdwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return;
  {
    // Setting the present size needs no write access, so it also works on a store opened for
    // reading. The scope ends the read lock before the write lock is requested.
    TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
    if (lock.Granted() && file->Size() == Size) return;
  }
  CheckOpen(true);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, true);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return;
  }
  // Compared again because another client may have changed the size between the two locks.
  if (file->Size() != Size) FCompoundFileImpl->SetSize(*file, Size);
  FLastError = 0;
}

bool TdwCompoundFileIntf::EndOfFile(int32_t Handle, int64_t Pos) {
  CheckOpen(false);
  TdwVirtualFile* file = FileOf(Handle);
  // Errors count as end of file, so a loop that reads until the end stops instead of running on.
  if (file == nullptr) return true;
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return true;
  }
  return Pos >= file->Size();
}

void TdwCompoundFileIntf::CloseFile(int32_t Handle) {
  CheckOpen(false);
  TdwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return;
  // Uses the critical section rather than a store lock, because a lock can be refused and closing
  // must not depend on that.
  TdwCriticalSectionGuard guard(FCompoundFileImpl->CriticalSection());
  FFileHandles[Handle - kCompoundFirstHandle] = nullptr;
  FCompoundFileImpl->ReleaseFile(file);
}

bool TdwCompoundFileIntf::FlushFileBuffers(int32_t Handle) {
  CheckOpen(true);
  if (FileOf(Handle) == nullptr) return false;
  // The handle is only checked; the flush covers the whole store, changes made through other
  // handles included.
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, true);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return false;
  }
  if (!FCompoundFileImpl->FlushToDisk()) {
    // Fetched at once, before releasing the lock can make system calls that overwrite it.
    FLastError = os::GetLastError();
    return false;
  }
  FLastError = 0;
  return true;
}

// The range is ignored: the lock covers the whole store for this client. Returns 1 if granted, 0
// if refused and -1 for an invalid handle.
int32_t TdwCompoundFileIntf::LockFile(int32_t Handle, int64_t, int64_t, bool WriteLock) {
  CheckOpen(WriteLock);
  if (FileOf(Handle) == nullptr) return -1;
  const bool granted = WriteLock ? FCompoundFileImpl->BeginWrite(FClientHdl)
                                 : FCompoundFileImpl->BeginRead(FClientHdl);
  FLastError = granted ? 0 : os::kErrorSharingViolation;
  return granted ? 1 : 0;
}

// WriteLock must match the LockFile call. Unlock before closing the handle, since an invalid
// handle returns here without ending the lock.
void TdwCompoundFileIntf::UnlockFile(int32_t Handle, int64_t, int64_t, bool WriteLock) {
  CheckOpen(false);
  if (FileOf(Handle) == nullptr) return;
  if (WriteLock)
    FCompoundFileImpl->EndWrite(FClientHdl);
  else
    FCompoundFileImpl->EndRead(FClientHdl);
}

bool TdwCompoundFileIntf::CreateDir(const String& DirPath) {
  CheckOpen(true);
  return NameResult(FCompoundFileImpl->CreateDir(FClientHdl, DirPath));
}

bool TdwCompoundFileIntf::RemoveDir(const String& DirPath) {
  CheckOpen(true);
  return NameResult(FCompoundFileImpl->RemoveDir(FClientHdl, DirPath));
}

bool TdwCompoundFileIntf::DeleteFile(const String& FileName) {
  CheckOpen(true);
  return NameResult(FCompoundFileImpl->DeleteFile(FClientHdl, FileName));
}

bool TdwCompoundFileIntf::RenameFile(const String& OldName, const String& NewName) {
  CheckOpen(true);
  return NameResult(FCompoundFileImpl->RenameFile(FClientHdl, OldName, NewName));
}

// Puts a bare name into the root: "a.txt" becomes "\a.txt". A name with any delimiter is returned
// unchanged, so "dir\a.txt" gets no leading one.
String TdwCompoundFileIntf::ExpandFileName(const String& FileName) {
  const bool hasDirectory =
      std::any_of(FileName.begin(), FileName.end(), [](char16_t c) { return IsPathDelimiter(c); });
  return hasDirectory ? FileName : u"\\" + FileName;
}

// Shared step of both search methods, which hold the read lock while it runs. From is the first
// entry index to try, and From 0 decides between "not found" and "no more files" when nothing
// matches.
bool TdwCompoundFileIntf::FindFrom(TdwFindFileRec& FindFileRec, int32_t From) {
  TdwVirtualDirectory* directory = FindFileRec.VirtDir;
  const AnsiString pattern = UnicodeToAnsi(FindFileRec.PathPattern);
  const int32_t index =
      AnsiToUnicode(pattern) == FindFileRec.PathPattern ? directory->FindEntry(pattern, From) : -1;
  if (index < 0) {
    FLastError = From == 0 ? os::kErrorFileNotFound : os::kErrorNoMoreFiles;
    return false;
  }
  const TdwVirtualDirectory::TEntry entry = directory->ReadEntry(index);
  FindFileRec.Time = ToDosDateTime(entry.Modified);
  FindFileRec.Size = std::max<int64_t>(entry.Size, 0);
  FindFileRec.Attr = (entry.Kind & 1) ? faDirectory : 0;
  FindFileRec.Name = AnsiToUnicode(entry.Name);
  // FindNextFile resumes at the entry after this one, so the caller must leave DirIndex and
  // VirtDir alone between calls.
  FindFileRec.DirIndex = index;
  FLastError = 0;
  return true;
}

bool TdwCompoundFileIntf::FindFirstFile(const String& Path, uint32_t Attr,
                                        TdwFindFileRec& FindFileRec) {
  CheckOpen(false);
  // Cleared first, so that FindNextFile reports no more files after a failed search or one that
  // returned the root.
  FindFileRec.VirtDir = nullptr;
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return false;
  }
  const std::vector<String> names = TdwCompoundFileImpl::SplitPath(Path);
  if (names.empty()) {
    // The root itself, when directories are asked for.
    if (!(Attr & faDirectory)) {
      FLastError = os::kErrorFileNotFound;
      return false;
    }
    FindFileRec.Time = 0;
    FindFileRec.Size = FCompoundFileImpl->RootDir()->Size();
    FindFileRec.Attr = faDirectory;
    FindFileRec.Name = u"\\";
    FLastError = 0;
    return true;
  }
  TdwVirtualDirectory* directory = FCompoundFileImpl->FindDirectory(names, names.size() - 1);
  if (directory == nullptr) {
    FLastError = os::kErrorPathNotFound;
    return false;
  }
  // The search takes no reference on the directory, so it does not keep it from being removed.
  // FindNextFile checks for that.
  FindFileRec.VirtDir = directory;
  FindFileRec.PathPattern = names.back().substr(0, kMaxPatternLength);
  return FindFrom(FindFileRec, 0);
}

bool TdwCompoundFileIntf::FindNextFile(TdwFindFileRec& FindFileRec) {
  CheckOpen(false);
  TStoreLock lock(*FCompoundFileImpl, FClientHdl, false);
  if (!lock.Granted()) {
    FLastError = os::kErrorSharingViolation;
    return false;
  }
  // The directory object may have been dropped since the last call, for example by RemoveDir. The
  // pointer is therefore looked up in the registry before it is followed.
  if (FindFileRec.VirtDir == nullptr || !FCompoundFileImpl->IsRegistered(FindFileRec.VirtDir)) {
    FLastError = os::kErrorNoMoreFiles;
    return false;
  }
  return FindFrom(FindFileRec, FindFileRec.DirIndex + 1);
}

void TdwCompoundFileIntf::FindFileClose(TdwFindFileRec& FindFileRec) {
  // Nothing to free; never raises (it runs from clean-up code).
  FindFileRec.VirtDir = nullptr;
}

}  // namespace doz
