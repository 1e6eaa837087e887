// OsFiles: POSIX files with Windows semantics (see the header for the design).
#include "platform/os/OsFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace os {
namespace {

thread_local uint32_t tLastError = 0;

// Sharing marks: one byte each, held as shared OFD locks by every open handle of a file.
// Part of the interface between processes: never move them.
constexpr int64_t kMarkBase = INT64_MAX - 64;
constexpr int64_t kMarkReadAccess = kMarkBase + 0;   // held by handles with read access
constexpr int64_t kMarkWriteAccess = kMarkBase + 1;  // held by handles with write access
constexpr int64_t kMarkDenyRead = kMarkBase + 2;     // held by handles that do not share reading
constexpr int64_t kMarkDenyWrite = kMarkBase + 3;    // held by handles that do not share writing

template <class T>
T Fail(uint32_t code, T result) {
  tLastError = code;
  return result;
}

using NodeKey = std::pair<dev_t, ino_t>;

struct HandleEntry {
  int Fd = -1;
  int LockFd = -1;  // where its locks and marks live: the companion, else Fd
  NodeKey Node{};
  uint32_t Access = 0;
  uint32_t Share = 0;
  bool LockReadable = true;  // LockFd can take shared locks (the marks)
  bool LockWritable = true;  // LockFd can take exclusive locks (the ranges)
  std::string Path;  // resolved UTF-8 path, for fault matching
};

struct OpenRef {
  FileHandle Handle;
  uint32_t Access;
  uint32_t Share;
};

struct HeldRange {
  FileHandle Handle;
  int64_t Start;
  int64_t End;  // exclusive
};

struct NodeEntry {
  std::vector<OpenRef> Opens;
  std::vector<HeldRange> Ranges;
};

struct SearchState {
  std::vector<FindData> Entries;
  size_t Next = 0;
};

struct FaultArm {
  std::u16string FoldedName;
  bool WholePath;
  FileOperation Op;
  int32_t Countdown;
  FaultKind Kind;
  bool Sticky;
};

// The process-wide tables. Never destroyed: handles may still be closed from destructors that
// run at process exit.
struct Tables {
  std::mutex Mutex;
  std::unordered_map<FileHandle, HandleEntry> Handles;
  std::map<NodeKey, NodeEntry> Nodes;
  std::unordered_map<FindHandle, SearchState> Searches;
  FindHandle NextSearch = 1;
  std::mutex FaultMutex;
  std::vector<FaultArm> Faults;
};

Tables& TheTables() {
  static Tables* tables = new Tables;
  return *tables;
}

std::atomic<bool> gFaultsArmed{false};

// ---- text ----

std::u16string Fold(std::u16string_view s) {
  if (s.empty()) return {};
  std::u16string out(s.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), s.data(),
                            static_cast<int32_t>(s.size()), U_FOLD_CASE_DEFAULT, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n), u'\0');
    status = U_ZERO_ERROR;
    n = u_strFoldCase(out.data(), n, s.data(), static_cast<int32_t>(s.size()), U_FOLD_CASE_DEFAULT,
                      &status);
  }
  if (U_FAILURE(status)) return std::u16string(s);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Fold of a directory entry's name into Out (its buffer reused from entry to entry): a name of
// ASCII bytes only is lowered byte by byte, which is what full case folding gives ASCII; any
// other goes through the UTF-16 conversion and the full folding.
void FoldEntryName(std::string_view Utf8, std::u16string& Out) {
  Out.resize(Utf8.size());
  for (size_t i = 0; i < Utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(Utf8[i]);
    if (c >= 0x80) {
      Out = Fold(rtl::FromUtf8(Utf8));
      return;
    }
    Out[i] = static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
}

std::string Path8(std::u16string_view path) {
  return rtl::ToUtf8(NativePath(path));
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string ParentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 2 when the directory of a missing entry exists, else 3 (the Windows distinction).
uint32_t MissingError(const std::string& path) {
  return IsDirectory(ParentOf(path)) ? kErrorFileNotFound : kErrorPathNotFound;
}

// The one entry of `dir` whose name equals `name` without regard to case; false when there is
// none or more than one.
bool FindCaseMatch(const std::string& dir, const std::string& name, std::string& match) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  const std::u16string key = Fold(rtl::FromUtf8(name));
  std::u16string folded;
  int found = 0;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    // A missing temporary file is looked for in a temporary directory of some hundred entries.
    FoldEntryName(entry, folded);
    if (folded == key) {
      ++found;
      match.assign(entry);
    }
  }
  closedir(d);
  return found == 1;
}

// The prefixes registered by AddPrivateNamePrefix (UTF-8, '/' separators), and their number for
// a check without the mutex. Never destroyed, like the tables.
struct PrivatePrefixes {
  std::mutex Mutex;
  std::vector<std::string> List;
  std::atomic<size_t> Count{0};
};

PrivatePrefixes& ThePrivatePrefixes() {
  static PrivatePrefixes* prefixes = new PrivatePrefixes;
  return *prefixes;
}

// True when `path` starts with a registered private-name prefix.
bool HasPrivatePrefix(const std::string& path) {
  PrivatePrefixes& x = ThePrivatePrefixes();
  if (x.Count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(x.Mutex);
  return std::any_of(x.List.begin(), x.List.end(),
                     [&](const std::string& prefix) { return path.starts_with(prefix); });
}

// True when `path` lies under a registered private-name prefix whose directory exists as
// spelt: then a missing `path` is missing in every letter case.
bool IsSpeltPrivateName(const std::string& path) {
  return HasPrivatePrefix(path) && IsDirectory(ParentOf(path));
}

// The non-empty names between the slashes of `path`.
std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string ResolveUtf8(const std::string& path) {
  if (path.empty() || EntryExists(path) || IsSpeltPrivateName(path)) return path;
  std::string current = path[0] == '/' ? "/" : "";
  bool matching = true;
  for (const std::string& part : PathParts(path)) {
    std::string candidate = JoinPath(current, part);
    if (matching && part != "." && part != ".." && !EntryExists(candidate)) {
      std::string match;
      if (FindCaseMatch(current, part, match)) {
        candidate = JoinPath(current, match);
      } else {
        matching = false;  // from here on the caller's spelling names something new
      }
    }
    current = std::move(candidate);
  }
  if (path.back() == '/' && !current.empty() && current.back() != '/') current += '/';
  return current;
}

// ---- companion lock files ----
// Every cross-process lock of a file (byte ranges, sharing marks, the gate) lives on its
// companion: an empty file named after the file's device and inode in a directory every user
// may write, opened for reading and writing whatever the file itself allows. A descriptor of a
// file that opens only for reading can take shared locks only, and one that opens only for
// writing no shared ones; all handles of all processes meet on the companion instead. When no
// companion can be had, the file's own descriptor serves (as exclusive as its access allows).

std::string CompanionDirectory() {
  // Never destroyed: files still open at process exit close through here during static
  // destruction, after a destroyed string would have gone.
  static const std::string& directory = *new std::string([] {
    std::string base = "/run/lock";
    if (access(base.c_str(), W_OK | X_OK) != 0) {
      base = rtl::ToUtf8(GetTempPath());
      while (base.size() > 1 && base.back() == '/') base.pop_back();
    }
    return base + "/doz-locks";
  }());
  return directory;
}

std::string CompanionPath(const NodeKey& node) {
  return CompanionDirectory() + "/" + std::to_string(node.first) + "-" +
         std::to_string(node.second);
}

// Opens (creating it and its directory when missing) the companion for reading and writing;
// -1 when that is impossible. Never O_CREAT on an existing entry, which protected sticky
// directories refuse for files of other users; never through a symbolic link.
int OpenCompanionFile(const std::string& path) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        fchmod(fd, 0666);  // whatever the umask: every user meets on it
      } else if (errno == ENOENT) {
        const std::string dir = CompanionDirectory();
        if (mkdir(dir.c_str(), 01777) == 0) chmod(dir.c_str(), 01777);
        continue;
      } else if (errno == EEXIST) {
        continue;
      }
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

// The gate (see FileGate) of a file, taken on its companion: answers the companion's
// descriptor with the gate held, or -1 without a companion. A companion that was removed (by
// its last user, ReleaseCompanion) while this one waited is opened again.
int OpenGatedCompanion(const NodeKey& node) {
  const std::string path = CompanionPath(node);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = OpenCompanionFile(path);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd);
        return -1;
      }
    }
    struct stat own, named;
    if (fstat(fd, &own) == 0 && stat(path.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
        own.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  return -1;
}

// ---- sharing ----

bool SharingClashes(uint32_t heldAccess, uint32_t heldShare, uint32_t access, uint32_t share) {
  return ((access & kAccessRead) && !(heldShare & kShareRead)) ||
         ((access & kAccessWrite) && !(heldShare & kShareWrite)) ||
         ((heldAccess & kAccessRead) && !(share & kShareRead)) ||
         ((heldAccess & kAccessWrite) && !(share & kShareWrite));
}

// An OFD lock request of `type` for `length` bytes from `start`.
struct flock RangeRequest(short type, int64_t start, int64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

// True when a handle other than `fd`'s holds a lock on the byte at `offset`.
bool MarkHeldByOther(int fd, int64_t offset) {
  struct flock fl = RangeRequest(F_WRLCK, offset, 1);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;  // no locking support: nothing to see
  return fl.l_type != F_UNLCK;
}

bool MarksClash(int fd, uint32_t access, uint32_t share) {
  return ((access & kAccessRead) && MarkHeldByOther(fd, kMarkDenyRead)) ||
         ((access & kAccessWrite) && MarkHeldByOther(fd, kMarkDenyWrite)) ||
         (!(share & kShareRead) && MarkHeldByOther(fd, kMarkReadAccess)) ||
         (!(share & kShareWrite) && MarkHeldByOther(fd, kMarkWriteAccess));
}

void TakeMark(int fd, int64_t offset) {
  struct flock fl = RangeRequest(F_RDLCK, offset, 1);
  fcntl(fd, F_OFD_SETLK, &fl);  // cannot conflict: only tests take exclusive locks there
}

void TakeMarks(int fd, uint32_t access, uint32_t share) {
  if (access & kAccessRead) TakeMark(fd, kMarkReadAccess);
  if (access & kAccessWrite) TakeMark(fd, kMarkWriteAccess);
  if (!(share & kShareRead)) TakeMark(fd, kMarkDenyRead);
  if (!(share & kShareWrite)) TakeMark(fd, kMarkDenyWrite);
}

// Closes a companion descriptor; the last user of the file (no other open of any process holds
// an access mark on it) removes the companion first, under the gate, so that companions do not
// pile up. An opener that waited for the gate meanwhile sees the name gone and makes a new one.
// REQUIRES: not called under the tables' mutex (the gate may be held by an opener that waits
// for that mutex).
void ReleaseCompanion(int fd, const NodeKey& node) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  const std::string path = CompanionPath(node);
  struct stat own, named;
  if (!MarkHeldByOther(fd, kMarkReadAccess) && !MarkHeldByOther(fd, kMarkWriteAccess) &&
      fstat(fd, &own) == 0 && stat(path.c_str(), &named) == 0 && own.st_dev == named.st_dev &&
      own.st_ino == named.st_ino)
    unlink(path.c_str());
  close(fd);
}

// The flock() that serialises checking and marking a file across processes; released when the
// descriptor closes or Release is called.
class FileGate {
 public:
  explicit FileGate(int fd) : FFd(fd) {
    while (flock(FFd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        FFd = -1;  // no flock support: the in-process table still checks
        break;
      }
    }
  }
  ~FileGate() { Release(); }
  FileGate(const FileGate&) = delete;
  FileGate& operator=(const FileGate&) = delete;
  void Release() {
    if (FFd >= 0) flock(FFd, LOCK_UN);
    FFd = -1;
  }

 private:
  int FFd;
};

// An existing file's open-check for delete and rename: holds the file's gate while the name is
// changed, so that no open slips in between.
class NameChangeGuard {
 public:
  explicit NameChangeGuard(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    FNode = NodeKey(st.st_dev, st.st_ino);
    FFd = HasPrivatePrefix(path) ? -1 : OpenGatedCompanion(FNode);
    FCompanion = FFd >= 0;
    if (!FCompanion) {
      FFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
      if (FFd < 0 || fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) return;
      FNode = NodeKey(st.st_dev, st.st_ino);
      FGate = std::make_unique<FileGate>(FFd);
    }
    Tables& t = TheTables();
    {
      std::lock_guard<std::mutex> lock(t.Mutex);
      auto it = t.Nodes.find(FNode);
      FBusy = it != t.Nodes.end() && !it->second.Opens.empty();
    }
    if (!FBusy)
      FBusy = MarkHeldByOther(FFd, kMarkReadAccess) || MarkHeldByOther(FFd, kMarkWriteAccess);
  }
  ~NameChangeGuard() {
    if (FCompanion) {
      ReleaseCompanion(FFd, FNode);
      return;
    }
    FGate.reset();
    if (FFd >= 0) close(FFd);
  }
  bool Busy() const { return FBusy; }

 private:
  int FFd = -1;
  bool FCompanion = false;
  NodeKey FNode{};
  std::unique_ptr<FileGate> FGate;
  bool FBusy = false;
};

// ---- handle lookup ----

struct IoTarget {
  int Fd;
  uint32_t Access;
  int LockFd;
};

bool LookupIo(FileHandle handle, IoTarget& target) {
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.Mutex);
  auto it = t.Handles.find(handle);
  if (it == t.Handles.end()) return false;
  target = IoTarget{it->second.Fd, it->second.Access, it->second.LockFd};
  return true;
}

// ---- fault injection ----

bool FaultMatches(const FaultArm& arm, const std::string& path) {
  if (arm.WholePath) return Fold(rtl::FromUtf8(path)) == arm.FoldedName;
  return Fold(rtl::FromUtf8(LastComponent(path))) == arm.FoldedName;
}

uint32_t FaultError(FaultKind kind, FileOperation op) {
  if (kind == FaultKind::DiskFull) return kErrorDiskFull;
  if (op == FileOperation::Read) return kErrorReadFault;
  if (op == FileOperation::Write) return kErrorWriteFault;
  return kErrorGenFailure;
}

// Counts `op` on `handle` against the armed faults; true (with the error) when one fires.
bool TakeFaultSlow(FileHandle handle, FileOperation op, uint32_t& error) {
  Tables& t = TheTables();
  std::string path;
  {
    std::lock_guard<std::mutex> lock(t.Mutex);
    auto it = t.Handles.find(handle);
    if (it == t.Handles.end()) return false;
    path = it->second.Path;
  }
  std::lock_guard<std::mutex> lock(t.FaultMutex);
  bool fired = false;
  for (size_t i = 0; i < t.Faults.size();) {
    FaultArm& arm = t.Faults[i];
    if (arm.Op == op && FaultMatches(arm, path)) {
      if (arm.Countdown > 0) --arm.Countdown;
      if (arm.Countdown == 0 && !fired) {
        fired = true;
        error = FaultError(arm.Kind, op);
        if (!arm.Sticky) {
          t.Faults.erase(t.Faults.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
      }
    }
    ++i;
  }
  if (t.Faults.empty()) gFaultsArmed.store(false, std::memory_order_relaxed);
  return fired;
}

inline bool TakeFault(FileHandle handle, FileOperation op, uint32_t& error) {
  if (!gFaultsArmed.load(std::memory_order_relaxed)) return false;
  return TakeFaultSlow(handle, op, error);
}

// What every transfer checks before it touches the file, in this order: the handle, the
// access it needs (0: none), the position, the count, then an armed fault. The error to
// report, or nothing when the operation may go on.
std::optional<uint32_t> RefuseIo(FileHandle handle, uint32_t access, int64_t pos, int64_t count,
                                 FileOperation op, IoTarget& target) {
  if (!LookupIo(handle, target)) return kErrorInvalidHandle;
  if (access && !(target.Access & access)) return kErrorAccessDenied;
  if (pos < 0) return kErrorNegativeSeek;
  if (count < 0) return kErrorInvalidParameter;
  uint32_t fault;
  if (TakeFault(handle, op, fault)) return fault;
  return std::nullopt;
}

uint32_t IoError(int err, FileOperation op) {
  if (err == EIO) return op == FileOperation::Read ? kErrorReadFault : kErrorWriteFault;
  return ErrorFromErrno(err);
}

FindData MakeFindData(const std::string& dir, const std::string& name) {
  FindData data;
  data.Name = rtl::FromUtf8(name);
  struct stat st;
  std::string full = JoinPath(dir, name);
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return data;
  if (S_ISDIR(st.st_mode)) {
    data.Attributes = kAttrDirectory;
  } else {
    data.Attributes = kAttrArchive;
    data.Size = st.st_size;
  }
  if (!(st.st_mode & S_IWUSR)) data.Attributes |= kAttrReadOnly;
  if (name.size() > 1 && name[0] == '.' && name != "..") data.Attributes |= kAttrHidden;
  data.LastWriteTime = st.st_mtim.tv_sec;
  return data;
}

}  // namespace

// ---- errors ----

uint32_t GetLastError() {
  return tLastError;
}
void SetLastError(uint32_t code) {
  tLastError = code;
}

uint32_t ErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    case EROFS:
      return kErrorWriteProtect;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case EAGAIN:
      return kErrorLockViolation;
    case EEXIST:
      return kErrorAlreadyExists;
    case EINVAL:
    case EFBIG:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    default:
      return kErrorGenFailure;
  }
}

String SystemErrorMessage(uint32_t code) {
  switch (code) {
    case kErrorSuccess:
      return u"The operation completed successfully.";
    case kErrorFileNotFound:
      return u"The system cannot find the file specified.";
    case kErrorPathNotFound:
      return u"The system cannot find the path specified.";
    case kErrorTooManyOpenFiles:
      return u"The system cannot open the file.";
    case kErrorAccessDenied:
      return u"Access is denied.";
    case kErrorInvalidHandle:
      return u"The handle is invalid.";
    case kErrorNotEnoughMemory:
      return u"Not enough storage is available to process this command.";
    case kErrorNotSameDevice:
      return u"The system cannot move the file to a different disk drive.";
    case kErrorNoMoreFiles:
      return u"There are no more files.";
    case kErrorWriteProtect:
      return u"The media is write protected.";
    case kErrorWriteFault:
      return u"The system cannot write to the specified device.";
    case kErrorReadFault:
      return u"The system cannot read from the specified device.";
    case kErrorGenFailure:
      return u"A device attached to the system is not functioning.";
    case kErrorSharingViolation:
      return u"The process cannot access the file because it is being used by another process.";
    case kErrorLockViolation:
      return u"The process cannot access the file because another process has locked a portion "
             u"of the file.";
    case kErrorFileExists:
      return u"The file exists.";
    case kErrorInvalidParameter:
      return u"The parameter is incorrect.";
    case kErrorDiskFull:
      return u"There is not enough space on the disk.";
    case kErrorInvalidName:
      return u"The filename, directory name, or volume label syntax is incorrect.";
    case kErrorNegativeSeek:
      return u"An attempt was made to move the file pointer before the beginning of the file.";
    case kErrorDirNotEmpty:
      return u"The directory is not empty.";
    case kErrorNotLocked:
      return u"The segment is already unlocked.";
    case kErrorAlreadyExists:
      return u"Cannot create a file when that file already exists.";
    case kErrorFilenameTooLong:
      return u"The filename or extension is too long.";
    case kErrorDirectory:
      return u"The directory name is invalid.";
    default:
      return rtl::FromUtf8("Unknown error " + std::to_string(code) + ".");
  }
}

// ---- names ----

String NativePath(std::u16string_view path) {
  String result(path);
  std::replace(result.begin(), result.end(), u'\\', u'/');
  return result;
}

String ResolveName(std::u16string_view path) {
  return rtl::FromUtf8(ResolveUtf8(Path8(path)));
}

String GetFullPathName(std::u16string_view path) {
  std::string p = Path8(path);
  if (p.empty() || p[0] != '/') {
    std::string cwd;
    if (char* c = getcwd(nullptr, 0)) {
      cwd = c;
      free(c);
    }
    p = JoinPath(cwd.empty() ? "/" : cwd, p);
  }
  const bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> parts;
  for (std::string& part : PathParts(p)) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      parts.push_back(std::move(part));
    }
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) out = "/";
  if (trailing && out.back() != '/') out += '/';
  return rtl::FromUtf8(out);
}

namespace {

// MatchesWildcard over a name and a pattern both folded already.
bool MatchesFoldedWildcard(std::u16string_view n, std::u16string_view p) {
  if (p.size() >= 2 && p.substr(p.size() - 2) == u".*" &&
      n.find(u'.') == std::u16string_view::npos &&
      MatchesFoldedWildcard(n, p.substr(0, p.size() - 2)))
    return true;
  // Iterative glob with one backtrack point for the last '*'.
  size_t ni = 0, pi = 0, starP = std::u16string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++ni;
      ++pi;
    } else if (pi < p.size() && p[pi] == u'*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::u16string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

}  // namespace

bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern) {
  return MatchesFoldedWildcard(Fold(name), Fold(pattern));
}

// ---- opening and closing ----

FileHandle CreateFile(std::u16string_view path, uint32_t access, uint32_t share,
                      CreateDisposition disposition) {
  if (access == 0 || access > (kAccessRead | kAccessWrite) || share > (kShareRead | kShareWrite))
    return Fail(kErrorInvalidParameter, kInvalidHandle);
  const std::string p = ResolveUtf8(Path8(path));
  if (p.empty()) return Fail(kErrorPathNotFound, kInvalidHandle);
  int createFlags = 0;
  switch (disposition) {
    case CreateDisposition::CreateNew:
      createFlags = O_CREAT | O_EXCL;
      break;
    case CreateDisposition::CreateAlways:
    case CreateDisposition::OpenAlways:
      createFlags = O_CREAT;
      break;
    case CreateDisposition::OpenExisting:
      break;
  }
  // A deleted or renamed name between open() and the gate sends us round again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Opened for reading and writing whenever allowed, so that exclusive byte-range locks are
    // possible on every handle; the handle's own access is enforced here.
    bool readable = true, writable = true;
    int fd = open(p.c_str(), O_RDWR | O_CLOEXEC | createFlags, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
      if (access == kAccessRead) {
        fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | createFlags, 0666);
        writable = false;
      } else if (access == kAccessWrite) {
        fd = open(p.c_str(), O_WRONLY | O_CLOEXEC | createFlags, 0666);
        readable = false;
      }
    }
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT)
        return Fail(createFlags ? kErrorPathNotFound : MissingError(p), kInvalidHandle);
      if (err == EEXIST) return Fail(kErrorFileExists, kInvalidHandle);
      return Fail(ErrorFromErrno(err), kInvalidHandle);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      close(fd);
      return Fail(kErrorAccessDenied, kInvalidHandle);
    }
    const NodeKey key(st.st_dev, st.st_ino);
    // A private file meets no other process: its own descriptor holds its locks and marks.
    const int companion = HasPrivatePrefix(p) ? -1 : OpenGatedCompanion(key);
    const int lockFd = companion >= 0 ? companion : fd;
    FileGate gate(lockFd);  // on the companion it is held already; taking it again is harmless
    // Gives up this attempt: the gate, the companion (removed when no one else uses it) and the
    // file's descriptor. Never under the tables' mutex.
    auto giveUp = [&] {
      gate.Release();
      if (companion >= 0) ReleaseCompanion(companion, key);
      close(fd);
    };
    struct stat named;
    if (stat(p.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
      giveUp();
      continue;
    }
    Tables& t = TheTables();
    uint32_t error = kErrorSuccess;
    {
      std::lock_guard<std::mutex> lock(t.Mutex);
      bool clash = false;
      auto node = t.Nodes.find(key);
      if (node != t.Nodes.end())
        for (const OpenRef& held : node->second.Opens)
          clash = clash || SharingClashes(held.Access, held.Share, access, share);
      if (!clash) clash = MarksClash(lockFd, access, share);
      if (clash) {
        error = kErrorSharingViolation;
      } else if (disposition == CreateDisposition::CreateAlways && st.st_size > 0 &&
                 ftruncate(fd, 0) != 0) {
        error = ErrorFromErrno(errno);
      } else {
        HandleEntry entry;
        entry.Fd = fd;
        entry.LockFd = lockFd;
        entry.Node = key;
        entry.Access = access;
        entry.Share = share;
        entry.LockReadable = companion >= 0 || readable;
        entry.LockWritable = companion >= 0 || writable;
        entry.Path = p;
        if (entry.LockReadable) TakeMarks(lockFd, access, share);
        t.Handles[fd] = std::move(entry);
        t.Nodes[key].Opens.push_back(OpenRef{fd, access, share});
      }
    }
    if (error != kErrorSuccess) {
      giveUp();
      return Fail(error, kInvalidHandle);
    }
    return fd;
  }
  return Fail(kErrorSharingViolation, kInvalidHandle);
}

bool CloseFile(FileHandle handle) {
  Tables& t = TheTables();
  int fd, lockFd;
  NodeKey key;
  {
    std::lock_guard<std::mutex> lock(t.Mutex);
    auto it = t.Handles.find(handle);
    if (it == t.Handles.end()) return Fail(kErrorInvalidHandle, false);
    fd = it->second.Fd;
    lockFd = it->second.LockFd;
    key = it->second.Node;
    auto node = t.Nodes.find(it->second.Node);
    if (node != t.Nodes.end()) {
      auto& opens = node->second.Opens;
      std::erase_if(opens, [&](const OpenRef& o) { return o.Handle == handle; });
      std::erase_if(node->second.Ranges, [&](const HeldRange& r) { return r.Handle == handle; });
      if (opens.empty()) t.Nodes.erase(node);
    }
    t.Handles.erase(it);
  }
  // The companion's locks and marks go first, outside the mutex (its gate may be waited for),
  // and the file's descriptor after them: while it is open the file's node cannot be freed and
  // given to a new file, which would meet these marks on the same companion. The descriptor
  // number stays taken until then, so the tables forgot it before it can be handed out again.
  if (lockFd != fd) ReleaseCompanion(lockFd, key);
  close(fd);
  return true;
}

// ---- reading and writing ----

int32_t ReadAt(FileHandle handle, int64_t pos, void* data, int32_t count) {
  IoTarget target;
  if (auto error = RefuseIo(handle, kAccessRead, pos, count, FileOperation::Read, target))
    return Fail(*error, -1);
  // A regular file reads short only at its end (or where one call's transfer limit cuts it), so
  // a short read ends the loop without asking once more only to be told 0: a caller that reads
  // a small file whole into a larger buffer pays one call.
  constexpr size_t kLargestTransfer = 0x7FFFF000;  // what Linux moves in one call at most
  int32_t done = 0;
  auto* bytes = static_cast<char*>(data);
  while (done < count) {
    const size_t want = static_cast<size_t>(count - done);
    ssize_t n = pread(target.Fd, bytes + done, want, pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(IoError(errno, FileOperation::Read), -1);
    }
    done += static_cast<int32_t>(n);
    if (static_cast<size_t>(n) < std::min(want, kLargestTransfer)) break;
  }
  return done;
}

int32_t WriteAt(FileHandle handle, int64_t pos, const void* data, int32_t count) {
  IoTarget target;
  if (auto error = RefuseIo(handle, kAccessWrite, pos, count, FileOperation::Write, target))
    return Fail(*error, -1);
  int32_t done = 0;
  const auto* bytes = static_cast<const char*>(data);
  while (done < count) {
    ssize_t n = pwrite(target.Fd, bytes + done, static_cast<size_t>(count - done), pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(IoError(errno, FileOperation::Write), -1);
    }
    if (n == 0) return Fail(kErrorDiskFull, -1);
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t WriteAtGather(FileHandle handle, int64_t pos, const WritePart* parts, int32_t partCount) {
  int64_t total = 0;
  for (int32_t k = 0; k < partCount; ++k) {
    if (parts[k].Count < 0) return Fail(kErrorInvalidParameter, -1);
    total += parts[k].Count;
  }
  if (total > INT32_MAX) return Fail(kErrorInvalidParameter, -1);
  IoTarget target;
  if (auto error = RefuseIo(handle, kAccessWrite, pos, total, FileOperation::Write, target))
    return Fail(*error, -1);
  // A few pieces (the usual run of units) need no allocation.
  iovec few[16];
  std::vector<iovec> many;
  iovec* pieces = few;
  if (partCount > 16) {
    many.resize(static_cast<size_t>(partCount));
    pieces = many.data();
  }
  size_t pieceCount = 0;
  for (int32_t k = 0; k < partCount; ++k)
    if (parts[k].Count > 0)
      pieces[pieceCount++] = {const_cast<void*>(parts[k].Data),
                              static_cast<size_t>(parts[k].Count)};
  size_t first = 0;  // the piece written next (its front cut by what a short write wrote)
  int64_t done = 0;
  while (done < total) {
    const int count = static_cast<int>(std::min<size_t>(pieceCount - first, IOV_MAX));
    ssize_t n = pwritev(target.Fd, pieces + first, count, pos + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(IoError(errno, FileOperation::Write), -1);
    }
    if (n == 0) return Fail(kErrorDiskFull, -1);
    done += n;
    while (n > 0 && first < pieceCount) {
      const size_t taken = std::min(static_cast<size_t>(n), pieces[first].iov_len);
      pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + taken;
      pieces[first].iov_len -= taken;
      n -= static_cast<ssize_t>(taken);
      if (pieces[first].iov_len == 0) ++first;
    }
  }
  return static_cast<int32_t>(done);
}

int64_t GetFileSize(FileHandle handle) {
  IoTarget target;
  if (!LookupIo(handle, target)) return Fail(kErrorInvalidHandle, int64_t{-1});
  struct stat st;
  if (fstat(target.Fd, &st) != 0) return Fail(ErrorFromErrno(errno), int64_t{-1});
  return st.st_size;
}

bool SetFileSize(FileHandle handle, int64_t size) {
  IoTarget target;
  if (auto error = RefuseIo(handle, kAccessWrite, size, 0, FileOperation::SetSize, target))
    return Fail(*error, false);
  while (ftruncate(target.Fd, size) != 0) {
    if (errno != EINTR) return Fail(IoError(errno, FileOperation::SetSize), false);
  }
  return true;
}

bool FlushFile(FileHandle handle) {
  IoTarget target;
  if (auto error = RefuseIo(handle, 0, 0, 0, FileOperation::Flush, target))
    return Fail(*error, false);
  // The data and what reading it back needs (the length, the blocks); times are left to the
  // system, which spares the file system a journal commit for an overwrite in place.
  if (fdatasync(target.Fd) != 0 && errno != EINVAL)
    return Fail(IoError(errno, FileOperation::Flush), false);
  return true;
}

void StartFileWriteBack(FileHandle handle) {
  IoTarget target;
  if (!LookupIo(handle, target)) return;
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(target.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// ---- byte-range locks ----

bool LockRange(FileHandle handle, int64_t offset, int64_t length) {
  if (offset < 0 || length < 0) return Fail(kErrorInvalidParameter, false);
  if (length == 0) return true;
  if (offset > kMarkBase - length) return Fail(kErrorInvalidParameter, false);
  uint32_t fault;
  if (TakeFault(handle, FileOperation::Lock, fault)) return Fail(fault, false);
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.Mutex);
  auto it = t.Handles.find(handle);
  if (it == t.Handles.end()) return Fail(kErrorInvalidHandle, false);
  const HandleEntry& entry = it->second;
  NodeEntry& node = t.Nodes[entry.Node];
  const int64_t end = offset + length;
  for (const HeldRange& held : node.Ranges)
    if (held.Start < end && offset < held.End) return Fail(kErrorLockViolation, false);
  // On the companion every range is exclusive. Without one, a descriptor without write
  // permission can only take shared locks; this process's table still keeps those exclusive
  // among its own handles.
  struct flock fl = RangeRequest(entry.LockWritable ? F_WRLCK : F_RDLCK, offset, length);
  if (fcntl(entry.LockFd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    if (err == EAGAIN || err == EACCES) return Fail(kErrorLockViolation, false);
    return Fail(ErrorFromErrno(err), false);
  }
  node.Ranges.push_back(HeldRange{handle, offset, end});
  return true;
}

bool UnlockRange(FileHandle handle, int64_t offset, int64_t length) {
  if (length == 0 && offset >= 0) return true;
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.Mutex);
  auto it = t.Handles.find(handle);
  if (it == t.Handles.end()) return Fail(kErrorInvalidHandle, false);
  auto node = t.Nodes.find(it->second.Node);
  if (node == t.Nodes.end()) return Fail(kErrorNotLocked, false);
  auto& ranges = node->second.Ranges;
  auto held = std::find_if(ranges.begin(), ranges.end(), [&](const HeldRange& r) {
    return r.Handle == handle && r.Start == offset && r.End == offset + length;
  });
  if (held == ranges.end()) return Fail(kErrorNotLocked, false);
  struct flock fl = RangeRequest(F_UNLCK, offset, length);
  if (fcntl(it->second.LockFd, F_OFD_SETLK, &fl) != 0) return Fail(ErrorFromErrno(errno), false);
  ranges.erase(held);
  return true;
}

// ---- names in the file system ----

bool IsFileAsSpelt(std::u16string_view path) {
  const std::string p = Path8(path);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void AddPrivateNamePrefix(std::u16string_view prefix) {
  PrivatePrefixes& x = ThePrivatePrefixes();
  std::lock_guard<std::mutex> lock(x.Mutex);
  x.List.push_back(Path8(prefix));
  x.Count.store(x.List.size(), std::memory_order_release);
}

void RemovePrivateNamePrefix(std::u16string_view prefix) {
  PrivatePrefixes& x = ThePrivatePrefixes();
  if (x.Count.load(std::memory_order_acquire) == 0) return;
  const std::string p = Path8(prefix);
  std::lock_guard<std::mutex> lock(x.Mutex);
  const auto it = std::find(x.List.begin(), x.List.end(), p);
  if (it == x.List.end()) return;
  x.List.erase(it);
  x.Count.store(x.List.size(), std::memory_order_release);
}

bool DeleteFile(std::u16string_view path) {
  const std::string p = ResolveUtf8(Path8(path));
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return Fail(MissingError(p), false);
  if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied, false);
  NameChangeGuard guard(p);
  if (guard.Busy()) return Fail(kErrorSharingViolation, false);
  if (unlink(p.c_str()) != 0) {
    const int err = errno;
    return Fail(err == ENOENT ? MissingError(p) : ErrorFromErrno(err), false);
  }
  return true;
}

bool IsSameLinkedFile(FileHandle handle, std::u16string_view path) {
  IoTarget target;
  if (!LookupIo(handle, target)) return Fail(kErrorInvalidHandle, false);
  struct stat own, named;
  if (fstat(target.Fd, &own) != 0) return Fail(ErrorFromErrno(errno), false);
  const std::string p = ResolveUtf8(Path8(path));
  if (own.st_nlink == 0 || p.empty() || stat(p.c_str(), &named) != 0 ||
      named.st_dev != own.st_dev || named.st_ino != own.st_ino)
    return Fail(kErrorFileNotFound, false);
  return true;
}

bool DeleteOpenFile(FileHandle handle, std::u16string_view path) {
  IoTarget target;
  if (!LookupIo(handle, target)) return Fail(kErrorInvalidHandle, false);
  const std::string p = ResolveUtf8(Path8(path));
  // The handle's own gate: opens, deletes and renames of every other handle wait for it, so no
  // open can slip in between the check below and the unlink.
  FileGate gate(target.LockFd);
  struct stat own, named;
  if (fstat(target.Fd, &own) != 0) return Fail(ErrorFromErrno(errno), false);
  if (p.empty() || stat(p.c_str(), &named) != 0 || named.st_dev != own.st_dev ||
      named.st_ino != own.st_ino)
    return Fail(kErrorFileNotFound, false);
  bool busy = false;
  {
    Tables& t = TheTables();
    std::lock_guard<std::mutex> lock(t.Mutex);
    auto node = t.Nodes.find(NodeKey(own.st_dev, own.st_ino));
    if (node != t.Nodes.end())
      for (const OpenRef& o : node->second.Opens) busy = busy || o.Handle != handle;
  }
  // Marks of this handle's own description never conflict with it: only others' are seen.
  if (!busy)
    busy = MarkHeldByOther(target.LockFd, kMarkReadAccess) ||
           MarkHeldByOther(target.LockFd, kMarkWriteAccess);
  if (busy) return Fail(kErrorSharingViolation, false);
  if (unlink(p.c_str()) != 0) return Fail(ErrorFromErrno(errno), false);
  return true;
}

bool MoveFile(std::u16string_view from, std::u16string_view to) {
  const std::string src = ResolveUtf8(Path8(from));
  struct stat srcStat;
  if (src.empty() || lstat(src.c_str(), &srcStat) != 0) return Fail(MissingError(src), false);
  const std::string callerDst = Path8(to);
  if (callerDst.empty()) return Fail(kErrorPathNotFound, false);
  std::string dst = ResolveUtf8(callerDst);
  struct stat dstStat;
  if (lstat(dst.c_str(), &dstStat) == 0) {
    if (dstStat.st_dev != srcStat.st_dev || dstStat.st_ino != srcStat.st_ino)
      return Fail(kErrorAlreadyExists, false);
    // The same entry under another letter case: only its spelling changes.
    std::string respelled = JoinPath(ParentOf(dst), LastComponent(callerDst));
    if (respelled == src) return true;
    if (rename(src.c_str(), respelled.c_str()) != 0) return Fail(ErrorFromErrno(errno), false);
    return true;
  }
  const bool isFile = S_ISREG(srcStat.st_mode);
  std::unique_ptr<NameChangeGuard> guard;
  if (isFile) {
    guard = std::make_unique<NameChangeGuard>(src);
    if (guard->Busy()) return Fail(kErrorSharingViolation, false);
  }
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if ((err == EINVAL || err == ENOSYS) && isFile) {
    // A file system without RENAME_NOREPLACE: link() refuses an existing target just as well.
    if (link(src.c_str(), dst.c_str()) == 0) {
      unlink(src.c_str());
      return true;
    }
    err = errno;
  }
  if (err == EEXIST || err == ENOTEMPTY) return Fail(kErrorAlreadyExists, false);
  if (err == ENOENT) return Fail(kErrorPathNotFound, false);
  return Fail(ErrorFromErrno(err), false);
}

bool FlushDirectory(std::u16string_view path) {
  const std::string p = ResolveUtf8(Path8(path));
  if (p.empty()) return Fail(kErrorPathNotFound, false);
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrorFromErrno(errno), false);
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  close(fd);
  return synced ? true : Fail(ErrorFromErrno(err), false);
}

bool CreateDirectory(std::u16string_view path) {
  const std::string p = ResolveUtf8(Path8(path));
  if (p.empty()) return Fail(kErrorPathNotFound, false);
  if (EntryExists(p)) return Fail(kErrorAlreadyExists, false);
  if (mkdir(p.c_str(), 0777) != 0) {
    const int err = errno;
    if (err == EEXIST) return Fail(kErrorAlreadyExists, false);
    if (err == ENOENT || err == ENOTDIR) return Fail(kErrorPathNotFound, false);
    return Fail(ErrorFromErrno(err), false);
  }
  return true;
}

bool RemoveDirectory(std::u16string_view path) {
  const std::string p = ResolveUtf8(Path8(path));
  if (rmdir(p.c_str()) != 0) {
    const int err = errno;
    if (err == ENOENT) return Fail(MissingError(p), false);
    if (err == ENOTEMPTY || err == EEXIST) return Fail(kErrorDirNotEmpty, false);
    if (err == ENOTDIR) return Fail(kErrorDirectory, false);
    return Fail(ErrorFromErrno(err), false);
  }
  return true;
}

uint32_t GetFileAttributes(std::u16string_view path) {
  const std::string p = ResolveUtf8(Path8(path));
  if (p.empty() || !EntryExists(p)) return Fail(MissingError(p), kInvalidFileAttributes);
  std::string trimmed = p;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return MakeFindData(ParentOf(trimmed), LastComponent(trimmed)).Attributes;
}

// ---- searching ----

namespace {

// Registers a search of at least one entry and answers its handle, `data` its first entry.
FindHandle StartSearch(SearchState&& search, FindData& data) {
  data = search.Entries[0];
  search.Next = 1;
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.Mutex);
  FindHandle handle = t.NextSearch++;
  if (t.NextSearch < 1) t.NextSearch = 1;
  t.Searches[handle] = std::move(search);
  return handle;
}

}  // namespace

FindHandle FindFirstFile(std::u16string_view pattern, FindData& data) {
  const std::string p = Path8(pattern);
  const size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : p.substr(0, slash == 0 ? 1 : slash);
  const std::string namePattern = slash == std::string::npos ? p : p.substr(slash + 1);
  if (dir != ".") dir = ResolveUtf8(dir);
  SearchState search;
  if (!namePattern.empty() && namePattern.find_first_of("*?") == std::string::npos &&
      IsSpeltPrivateName(p)) {
    // A private name (its directory exists): the entry as spelt, or none, without a listing.
    if (!EntryExists(p)) return Fail(kErrorFileNotFound, kInvalidFindHandle);
    search.Entries.push_back(MakeFindData(dir, namePattern));
    return StartSearch(std::move(search), data);
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    const int err = errno;
    return Fail(err == ENOENT || err == ENOTDIR ? kErrorPathNotFound : ErrorFromErrno(err),
                kInvalidFindHandle);
  }
  if (!namePattern.empty()) {
    // The pattern is folded once; each entry's name by FoldEntryName, cheaply for ASCII names
    // (a file-exists check lists the whole directory).
    const std::u16string wild = Fold(rtl::FromUtf8(namePattern));
    std::u16string name;
    while (dirent* e = readdir(d)) {
      FoldEntryName(e->d_name, name);
      if (MatchesFoldedWildcard(name, wild)) search.Entries.push_back(MakeFindData(dir, e->d_name));
    }
  }
  closedir(d);
  if (search.Entries.empty()) return Fail(kErrorFileNotFound, kInvalidFindHandle);
  std::sort(search.Entries.begin(), search.Entries.end(), [](const FindData& a, const FindData& b) {
    const std::u16string fa = Fold(a.Name), fb = Fold(b.Name);
    return fa != fb ? fa < fb : a.Name < b.Name;
  });
  return StartSearch(std::move(search), data);
}

bool FindNextFile(FindHandle search, FindData& data) {
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.Mutex);
  auto it = t.Searches.find(search);
  if (it == t.Searches.end()) return Fail(kErrorInvalidHandle, false);
  if (it->second.Next >= it->second.Entries.size()) return Fail(kErrorNoMoreFiles, false);
  data = it->second.Entries[it->second.Next++];
  return true;
}

void FindClose(FindHandle search) {
  if (search == kInvalidFindHandle) return;
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.Mutex);
  t.Searches.erase(search);
}

uint32_t ToDosDateTime(int64_t unixSeconds) {
  time_t when = static_cast<time_t>(unixSeconds);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return (1u << 5 | 1u) << 16;
  const uint32_t date =
      static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t time =
      static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

// ---- temporary path, clock ----

String GetTempPath() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return rtl::FromUtf8(dir);
}

uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount() {
  return static_cast<uint32_t>(GetTickCount64());
}

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- fault injection ----

void ArmFileFault(std::u16string_view fileName, FileOperation op, int32_t nth, FaultKind fault,
                  bool sticky) {
  const String name = NativePath(fileName);
  FaultArm arm{Fold(name), name.find(u'/') != String::npos, op, std::max<int32_t>(nth, 1), fault,
               sticky};
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.FaultMutex);
  t.Faults.push_back(std::move(arm));
  gFaultsArmed.store(true, std::memory_order_relaxed);
}

void DisarmFileFaults() {
  Tables& t = TheTables();
  std::lock_guard<std::mutex> lock(t.FaultMutex);
  t.Faults.clear();
  gFaultsArmed.store(false, std::memory_order_relaxed);
}

}  // namespace os
