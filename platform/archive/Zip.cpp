// Zip: the archive writer, reader, test and extraction on libzip.
#include "platform/archive/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/os/OsFiles.h"

namespace archive {
namespace {

// Pieces in which member bytes are read from a file or an archive and written out.
constexpr size_t kPieceSize = 64 * 1024;

[[noreturn]] void Fail(const std::string& what) {
  throw EArchiveError(rtl::FromUtf8(what));
}

std::string ZipErrorText(zip_error_t* error) {
  return zip_error_strerror(error);
}
std::string ZipErrorText(zip_t* zip) {
  return zip_error_strerror(zip_get_error(zip));
}

std::string OsErrorText() {
  return rtl::ToUtf8(os::SystemErrorMessage(os::GetLastError()));
}

}  // namespace

// Reports a member's start, every kProgressStep bytes within it, and its end. Outside the
// anonymous namespace: TMemberFile, which the writer's header names, holds one.
class TProgressReporter {
 public:
  TProgressReporter(const TProgressEvent& event, size_t member, size_t members,
                    std::string_view name, uint64_t size)
      : FEvent(event) {
    FStep.Member = member;
    FStep.Members = members;
    FStep.Name = name;
    FStep.Size = size;
  }
  void Start() { Report(); }
  void Advance(uint64_t done) {
    FStep.Done = done;
    if (done - FReported >= kProgressStep && done < FStep.Size) Report();
  }
  void Finish() {
    FStep.Done = FStep.Size;
    FStep.Finished = true;
    Report();
  }

 private:
  void Report() {
    FReported = FStep.Done;
    if (FEvent) FEvent(FStep);
  }
  const TProgressEvent& FEvent;
  TZipProgress FStep;
  uint64_t FReported = 0;
};

// ---- writer ----

// The libzip source of one member: its file, read through the system's file layer piece by
// piece while the archive is written.
struct TMemberFile {
  TZipWriter* Writer;
  std::string Path;
  std::string Name;
  size_t Index;
  os::FileHandle File = os::kInvalidHandle;
  int64_t Size = -1;  // known from the first look at the file on
  int64_t Done = 0;
  std::unique_ptr<TProgressReporter> Progress;
  zip_error_t Error;

  TMemberFile(TZipWriter* writer, std::string path, std::string name, size_t index)
      : Writer(writer), Path(std::move(path)), Name(std::move(name)), Index(index) {
    zip_error_init(&Error);
  }
  ~TMemberFile() {
    CloseFile();
    zip_error_fini(&Error);
  }

  // Fails the member: the reason goes to the writer (the first one wins), libzip gets `code`.
  zip_int64_t Failed(int code, const std::string& reason) {
    if (Writer->FFailure.empty()) Writer->FFailure = reason;
    zip_error_set(&Error, code, 0);
    return -1;
  }
  bool OpenFile() {
    if (File != os::kInvalidHandle) return true;
    File = os::CreateFile(rtl::FromUtf8(Path), os::kAccessRead, os::kShareRead | os::kShareWrite,
                          os::CreateDisposition::OpenExisting);
    if (File == os::kInvalidHandle) return false;
    if (Size < 0) Size = os::GetFileSize(File);
    return Size >= 0;
  }
  void CloseFile() {
    if (File != os::kInvalidHandle) os::CloseFile(File);
    File = os::kInvalidHandle;
  }
  // Runs the writer's progress event; an exception stops the run and is raised again by Close.
  bool Report(const std::function<void()>& step) {
    try {
      step();
      return true;
    } catch (...) {
      Writer->FRaised = std::current_exception();
      zip_error_set(&Error, ZIP_ER_CANCELLED, 0);
      return false;
    }
  }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    TMemberFile& m = *static_cast<TMemberFile*>(state);
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      case ZIP_SOURCE_STAT: {
        if (m.Size < 0 && !m.OpenFile())
          return m.Failed(ZIP_ER_OPEN,
                          "The file \"" + m.Path + "\" cannot be opened: " + OsErrorText());
        zip_stat_t* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = static_cast<zip_uint64_t>(m.Size);
        stat->valid |= ZIP_STAT_SIZE;
        return 0;
      }
      case ZIP_SOURCE_OPEN:
        if (!m.OpenFile())
          return m.Failed(ZIP_ER_OPEN,
                          "The file \"" + m.Path + "\" cannot be opened: " + OsErrorText());
        m.Done = 0;
        m.Progress =
            std::make_unique<TProgressReporter>(m.Writer->FProgress, m.Index, m.Writer->FMembers,
                                                m.Name, static_cast<uint64_t>(m.Size));
        return m.Report([&] { m.Progress->Start(); }) ? 0 : -1;
      case ZIP_SOURCE_READ: {
        if (m.Done >= m.Size) {
          if (m.Progress && !m.Report([&] { m.Progress->Finish(); })) return -1;
          m.Progress.reset();  // reported once
          return 0;
        }
        const int32_t want = static_cast<int32_t>(
            std::min<uint64_t>({length, static_cast<uint64_t>(m.Size - m.Done), INT32_MAX}));
        const int32_t got = os::ReadAt(m.File, m.Done, data, want);
        if (got < 0)
          return m.Failed(ZIP_ER_READ,
                          "The file \"" + m.Path + "\" cannot be read: " + OsErrorText());
        if (got == 0)
          return m.Failed(ZIP_ER_READ,
                          "The file \"" + m.Path + "\" became shorter while it was read");
        m.Done += got;
        if (m.Progress && !m.Report([&] { m.Progress->Advance(static_cast<uint64_t>(m.Done)); }))
          return -1;
        return got;
      }
      case ZIP_SOURCE_CLOSE:
        m.CloseFile();
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m.Error, data, length);
      case ZIP_SOURCE_FREE:
        delete &m;
        return 0;
      default:
        zip_error_set(&m.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

TZipWriter::TZipWriter(const std::string& path) : FPath(path) {
  // libzip touches the disk only when it closes; whether the archive can be made is known now.
  struct stat before;
  const bool existed = ::stat(path.c_str(), &before) == 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail("The archive \"" + path + "\" cannot be created: " + std::strerror(errno));
  ::close(fd);
  FCreatedFile = !existed;
  int code = 0;
  FZip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!FZip) {
    Discard();
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = ZipErrorText(&error);
    zip_error_fini(&error);
    Fail("The archive \"" + path + "\" cannot be created: " + text);
  }
}

TZipWriter::~TZipWriter() {
  Discard();
}

void TZipWriter::Discard() {
  if (FZip) zip_discard(FZip);
  FZip = nullptr;
  if (FCreatedFile) ::unlink(FPath.c_str());
  FCreatedFile = false;
}

void TZipWriter::AddFile(const std::string& sourcePath, const std::string& memberName) {
  if (!FZip) Fail("The archive is closed");
  if (memberName.empty()) Fail("A member needs a name");
  auto* member = new TMemberFile(this, sourcePath, memberName, FMembers);
  zip_source_t* source = zip_source_function(FZip, &TMemberFile::Callback, member);
  if (!source) {
    delete member;
    Fail("The member \"" + memberName + "\" cannot be added: " + ZipErrorText(FZip));
  }
  const zip_int64_t index = zip_file_add(FZip, memberName.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);  // frees the member too
    Fail("The member \"" + memberName + "\" cannot be added: " + ZipErrorText(FZip));
  }
  if (zip_set_file_compression(FZip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
    Fail("The member \"" + memberName + "\" cannot be deflated: " + ZipErrorText(FZip));
  ++FMembers;
}

void TZipWriter::Close(const TProgressEvent& progress) {
  if (!FZip) Fail("The archive is closed");
  FProgress = progress;
  FFailure.clear();
  FRaised = nullptr;
  if (zip_close(FZip) != 0) {
    const std::string text = FFailure.empty() ? ZipErrorText(FZip) : FFailure;
    Discard();
    if (FRaised) std::rethrow_exception(FRaised);
    Fail("The archive \"" + FPath + "\" cannot be written: " + text);
  }
  FZip = nullptr;
  FCreatedFile = false;
  // libzip renamed its scratch file into place; the archive's bytes go to the disk now.
  const int fd = ::open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) Fail("The archive \"" + FPath + "\" cannot be flushed: " + std::strerror(errno));
}

// ---- reader ----

TZipReader::TZipReader(const std::string& path) {
  int code = 0;
  FZip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!FZip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = ZipErrorText(&error);
    zip_error_fini(&error);
    Fail("\"" + path + "\" is no readable zip archive: " + text);
  }
  const zip_int64_t count = zip_get_num_entries(FZip, 0);
  try {
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      if (zip_stat_index(FZip, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
        Fail("Damaged archive: " + ZipErrorText(FZip));
      constexpr zip_uint64_t kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                                       ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                                       ZIP_STAT_ENCRYPTION_METHOD;
      if ((stat.valid & kNeeded) != kNeeded)
        Fail("Damaged archive: a member's entry is incomplete");
      TZipEntry e;
      e.Name = stat.name;
      e.Method = stat.comp_method;
      e.Crc32 = stat.crc;
      e.CompressedSize = stat.comp_size;
      e.Size = stat.size;
      e.Encrypted = stat.encryption_method != ZIP_EM_NONE;
      const bool slash = !e.Name.empty() && e.Name.back() == '/';
      e.Kind = slash ? TMemberKind::Directory : TMemberKind::File;
      zip_uint8_t system = 0;
      zip_uint32_t attributes = 0;
      if (zip_file_get_external_attributes(FZip, static_cast<zip_uint64_t>(i), 0, &system,
                                           &attributes) != 0)
        Fail("Damaged archive: " + ZipErrorText(FZip));
      if (system == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFLNK)
          e.Kind = TMemberKind::Link;
        else if (type != 0 && type != (slash ? S_IFDIR : S_IFREG))
          e.Kind = TMemberKind::Special;
      }
      FEntries.push_back(std::move(e));
    }
  } catch (...) {
    zip_discard(FZip);
    throw;
  }
}

TZipReader::~TZipReader() {
  zip_discard(FZip);
}

void TZipReader::ReadMember(size_t index,
                            const std::function<void(const uint8_t*, size_t)>& sink) const {
  const TZipEntry& e = FEntries.at(index);
  if (e.Encrypted) Fail("The member \"" + e.Name + "\" is encrypted");
  if (!zip_compression_method_supported(e.Method, 0))
    Fail("The member \"" + e.Name + "\" uses an unsupported compression method");
  zip_file_t* file = zip_fopen_index(FZip, index, 0);
  if (!file) Fail("The member \"" + e.Name + "\" cannot be read: " + ZipErrorText(FZip));
  struct TCloser {
    zip_file_t* File;
    ~TCloser() {
      if (File) zip_fclose(File);
    }
  } closer{file};
  std::vector<uint8_t> piece(kPieceSize);
  uint64_t total = 0;
  for (;;) {
    // One byte more than the member has left shows a member longer than it declares.
    const uint64_t left = e.Size - total;
    const zip_int64_t n = zip_fread(file, piece.data(), std::min<uint64_t>(piece.size(), left + 1));
    if (n < 0)
      Fail("Damaged archive: the member \"" + e.Name +
           "\" does not read: " + zip_file_strerror(file));
    if (n == 0) break;
    if (static_cast<uint64_t>(n) > left)
      Fail("Damaged archive: the member \"" + e.Name + "\" is longer than it declares");
    total += static_cast<uint64_t>(n);
    if (sink) sink(piece.data(), static_cast<size_t>(n));
  }
  if (total != e.Size)
    Fail("Damaged archive: the member \"" + e.Name + "\" is shorter than it declares");
  closer.File = nullptr;
  if (zip_fclose(file) != 0)
    Fail("Damaged archive: the member \"" + e.Name + "\" does not read to its end");
}

bool TestArchive(const std::string& path) {
  try {
    const TZipReader reader(path);
    for (size_t i = 0; i < reader.Entries().size(); ++i)
      if (!reader.Entries()[i].IsDirectory()) reader.ReadMember(i, {});
    return true;
  } catch (const EArchiveError&) {
    return false;
  }
}

// ---- extraction ----

std::string SafeMemberPath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return {};
  if (name.size() >= 2 && name[1] == ':') return {};  // a drive letter
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    const std::string_view part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return {};
      parts.pop_back();
      continue;
    }
    if (part.find('\0') != std::string_view::npos) return {};
    parts.emplace_back(part);
  }
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

namespace {

// A name of only "." parts and separators: the target directory itself.
bool NamesTheDirectoryItself(const std::string& name) {
  return name.front() == '.' && name.find_first_not_of("./\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

// Bytes free for an unprivileged writer on the disk of `directory`.
uint64_t FreeSpace(const std::string& directory) {
  struct statvfs info;
  if (::statvfs(directory.c_str(), &info) != 0)
    Fail("The free space of \"" + directory + "\" cannot be read: " + std::strerror(errno));
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace

int ExtractAll(const TZipReader& reader, const std::string& directory,
               const TProgressEvent& progress) {
  const std::vector<TZipEntry>& entries = reader.Entries();
  // Every refusal comes before the first file is written.
  std::vector<std::string> paths(entries.size());
  uint64_t needed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TZipEntry& e = entries[i];
    if (e.Kind == TMemberKind::Link) Fail("The member \"" + e.Name + "\" is a symbolic link");
    if (e.Kind == TMemberKind::Special)
      Fail("The member \"" + e.Name + "\" is no file or directory");
    paths[i] = SafeMemberPath(e.Name);
    if (paths[i].empty() && !(e.IsDirectory() && NamesTheDirectoryItself(e.Name)))
      Fail("The member name \"" + e.Name + "\" leads out of the target directory");
    if (e.IsDirectory()) continue;
    if (e.Encrypted) Fail("The member \"" + e.Name + "\" is encrypted");
    if (!zip_compression_method_supported(e.Method, 0))
      Fail("The member \"" + e.Name + "\" uses an unsupported compression method");
    if (e.Size > UINT64_MAX - needed) Fail("The members' sizes add up beyond any disk");
    needed += e.Size;
  }
  const uint64_t free = FreeSpace(directory);
  if (needed > free)
    Fail("The archive's members need " + std::to_string(needed) + " bytes, the disk has " +
         std::to_string(free) + " free");

  namespace fs = std::filesystem;
  int files = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TZipEntry& e = entries[i];
    if (paths[i].empty()) continue;  // the directory itself
    const fs::path target = fs::path(directory) / paths[i];
    std::error_code ec;
    fs::create_directories(e.IsDirectory() ? target : target.parent_path(), ec);
    if (ec) Fail("The directory for \"" + paths[i] + "\" cannot be made: " + ec.message());
    if (e.IsDirectory()) continue;
    const rtl::String targetName = rtl::FromUtf8(target.string());
    os::ScopedFile file(os::CreateFile(targetName, os::kAccessWrite, os::kShareRead,
                                       os::CreateDisposition::CreateAlways));
    if (!file.Valid()) Fail("The file \"" + paths[i] + "\" cannot be created: " + OsErrorText());
    TProgressReporter report(progress, i, entries.size(), e.Name, e.Size);
    report.Start();
    int64_t at = 0;
    reader.ReadMember(i, [&](const uint8_t* bytes, size_t count) {
      if (os::WriteAt(file.Get(), at, bytes, static_cast<int32_t>(count)) !=
          static_cast<int32_t>(count))
        Fail("The file \"" + paths[i] + "\" cannot be written: " + OsErrorText());
      at += static_cast<int64_t>(count);
      report.Advance(static_cast<uint64_t>(at));
    });
    if (!os::FlushFile(file.Get()))
      Fail("The file \"" + paths[i] + "\" cannot be flushed: " + OsErrorText());
    report.Finish();
    ++files;
  }
  return files;
}

}  // namespace archive
