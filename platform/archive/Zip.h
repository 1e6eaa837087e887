// Zip: zip archives of the backup, on libzip — write one whose members are deflated as streams
// straight from their files (ZIP64 where a member or the archive passes 4 GiB), test one, list
// its members and extract them one by one as streams. Member names are stored as given: bare
// names or "/"-separated paths, UTF-8.
//
// Memory stays at a few hundred KiB whatever the sizes: no member is ever held whole, neither
// when written nor when read. Reading trusts nothing of the file: libzip checks the central
// directory against the local headers on opening, every member is read with its CRC checked,
// and a member that yields more or fewer bytes than it declares is refused at the first byte too
// many. Extraction refuses, before it writes anything, member names leading out of the target
// directory ("../x", "/etc/x", "a/../../x"), symbolic links and other special members, encrypted
// members, unknown compression methods, and archives whose declared sizes do not fit the free
// space of the target's disk.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Exceptions.h"

typedef struct zip zip_t;

namespace archive {

// Any failure of writing, reading, testing or extracting an archive; the text says what.
class EArchiveError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Compression methods of the format (stored values).
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

// What a member stands for, by its name and the Unix file type its attributes carry.
enum class TMemberKind {
  File,       // a regular file (also when its attributes name no type)
  Directory,  // a name ending in "/"
  Link,       // a symbolic link
  Special,    // a device, pipe or socket, or a type that contradicts the name
};

// One member as the central directory lists it.
struct TZipEntry {
  std::string Name;  // as stored: UTF-8, "/" separated
  uint16_t Method = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t Size = 0;  // as declared; reading holds the member to it
  bool Encrypted = false;
  TMemberKind Kind = TMemberKind::File;
  bool IsDirectory() const { return Kind == TMemberKind::Directory; }
};

// Where a run that writes or extracts members is. Reported when a member starts (Done 0,
// Finished false), after every further kProgressStep bytes of it, and when it is complete
// (Finished true, Done == Size).
struct TZipProgress {
  size_t Member = 0;   // index of the member in the run, from 0
  size_t Members = 0;  // members of the run
  std::string_view Name;
  uint64_t Done = 0;  // the member's bytes read so far
  uint64_t Size = 0;  // the member's size
  bool Finished = false;
};
using TProgressEvent = std::function<void(const TZipProgress&)>;
inline constexpr uint64_t kProgressStep = 1 << 20;

// Writes a new archive. Members are only named by AddFile; Close reads and deflates them one
// after the other into a scratch file beside the archive and puts it in the archive's place, so
// an older file of that name stays as it was until a Close succeeds.
class TZipWriter {
 public:
  // Makes sure the archive file can be created (creating it empty when there is none). Raises
  // EArchiveError when it cannot.
  explicit TZipWriter(const std::string& path);
  // Without a successful Close, leaves an older archive as it was and removes an empty one this
  // writer created.
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Names the file `sourcePath` (read through the system's file layer when Close runs) as the
  // member `memberName`, to be deflated. Raises EArchiveError for an empty or repeated name.
  // REQUIRES: not closed.
  void AddFile(const std::string& sourcePath, const std::string& memberName);
  // Writes every member, the central directory, and puts the archive in place, flushed to the
  // disk. A member file that is missing, unreadable or shorter than it was when the run reached
  // it raises EArchiveError (and an exception of `progress` passes through); the archive's target
  // is then left as it was. REQUIRES: not closed.
  void Close(const TProgressEvent& progress = {});

  size_t MemberCount() const { return FMembers; }

 private:
  friend struct TMemberFile;
  void Discard();
  std::string FPath;
  zip_t* FZip = nullptr;
  bool FCreatedFile = false;  // the target did not exist: an unfinished run removes it
  size_t FMembers = 0;
  TProgressEvent FProgress;
  std::string FFailure;        // what went wrong inside a member's reading
  std::exception_ptr FRaised;  // an exception of the progress event, raised again by Close
};

// Reads an archive file; only the central directory is held in memory.
class TZipReader {
 public:
  // Opens the archive and reads its central directory, checked against the local headers.
  // Raises EArchiveError when the file is missing or no zip archive that reads consistently.
  explicit TZipReader(const std::string& path);
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  const std::vector<TZipEntry>& Entries() const { return FEntries; }
  // Expands the member `index` of Entries() and hands its bytes to `sink` in pieces of at most
  // 64 KiB. Raises EArchiveError for an encrypted member, an unsupported method, damaged data, a
  // wrong CRC, or more or fewer bytes than the member declares (before the first byte too many
  // reaches the sink).
  void ReadMember(size_t index, const std::function<void(const uint8_t*, size_t)>& sink) const;

 private:
  zip_t* FZip = nullptr;
  std::vector<TZipEntry> FEntries;
};

// True when the file is a readable archive whose every member reads through with its CRC.
bool TestArchive(const std::string& path);

// The path below the target directory a member name leads to ("a/./b" gives "a/b"); empty when
// the name is empty, absolute, carries a drive letter or climbs out of the directory.
std::string SafeMemberPath(std::string_view name);

// Extracts every member into `directory`, each under its stored name, replacing files of the
// same name; answers the number of files written. Before anything is written, every member is
// checked (name, kind, method, encryption) and the declared sizes together against the free
// space of the directory's disk; any refusal raises EArchiveError with nothing written. A failure
// while writing raises EArchiveError and leaves the files written so far.
// REQUIRES: `directory` exists and holds no symbolic links (a fresh directory of the caller's).
int ExtractAll(const TZipReader& reader, const std::string& directory,
               const TProgressEvent& progress = {});

}  // namespace archive
