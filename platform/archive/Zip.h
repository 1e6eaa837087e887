// Zip: zip archives of the backup — write one with Deflate members stored under their bare
// names, test one, list and extract its members. Our own small writer and reader of the
// standard format on zlib's raw Deflate; no ZIP64, no encryption, no archives spanning disks
// (an archive using them is reported as unsupported, never misread).
//
// Reading trusts nothing of the file: every length and offset is checked against the bytes
// held, a member's expanded size is bounded by what Deflate can reach from its compressed
// size, and its CRC-32 is checked, so a damaged archive gives EArchiveError, never a read past
// the buffer or an unbounded allocation. Extraction refuses a member whose name would lead
// out of the target directory ("../x", "/etc/x", "a/../../x") before anything is written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace archive {

// Any failure of writing, reading, testing or extracting an archive; the text says what.
class EArchiveError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Compression methods of the format (stored values).
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;

// One member as the central directory lists it.
struct TZipEntry {
  std::string Name;  // as stored: bytes, "/" separated
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t Size = 0;
  uint32_t LocalHeaderOffset = 0;
  bool IsDirectory() const { return !Name.empty() && Name.back() == '/'; }
};

// Writes a new archive member by member; nothing of it is valid until Close succeeds.
class TZipWriter {
 public:
  // Creates (or truncates) the archive file. Raises EArchiveError when it cannot.
  explicit TZipWriter(const std::string& path);
  // Writes into `memory` instead of a file (tests and fuzzing).
  explicit TZipWriter(std::vector<uint8_t>* memory);
  ~TZipWriter();  // closes the file without finishing the archive when Close was not called
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Adds `data` under `memberName`, compressed with Deflate. REQUIRES: not closed.
  void AddBytes(const std::string& memberName, const std::vector<uint8_t>& data);
  // Adds the file `sourcePath` under `memberName`. Raises EArchiveError when it cannot be read.
  void AddFile(const std::string& sourcePath, const std::string& memberName);
  // Writes the central directory and closes the file, flushed to the disk.
  void Close();

  const std::vector<TZipEntry>& Entries() const { return FEntries; }

 private:
  void Write(const uint8_t* bytes, size_t size);
  int FFile = -1;
  std::vector<uint8_t>* FMemory = nullptr;
  uint64_t FOffset = 0;
  std::vector<TZipEntry> FEntries;
  bool FClosed = false;
};

// Reads an archive held in memory.
class TZipReader {
 public:
  // Reads the end record and the central directory. Raises EArchiveError when the bytes are
  // no zip archive this reader can read.
  explicit TZipReader(std::vector<uint8_t> bytes);
  static TZipReader FromFile(const std::string& path);

  const std::vector<TZipEntry>& Entries() const { return FEntries; }
  // The member's expanded bytes, its sizes and CRC checked.
  std::vector<uint8_t> Extract(const TZipEntry& entry) const;

 private:
  std::vector<uint8_t> FBytes;
  std::vector<TZipEntry> FEntries;
};

// True when the file is a readable archive whose every member expands with the right CRC.
bool TestArchive(const std::string& path);

// The path below the target directory a member name leads to ("a/./b" gives "a/b"); empty when
// the name is empty, absolute, carries a drive letter or climbs out of the directory.
std::string SafeMemberPath(std::string_view name);

// Extracts every member of the archive into `directory` (which must exist), each under its
// stored name, replacing files of the same name. Every member is checked and expanded before the
// first file is written; a name leading out of the directory raises EArchiveError and writes
// nothing. Answers the number of files written.
int ExtractAll(const TZipReader& reader, const std::string& directory);

// CRC-32 of the format (zlib's).
uint32_t Crc32(const uint8_t* bytes, size_t size);

}  // namespace archive
