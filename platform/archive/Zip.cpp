// Zip: the archive writer, reader, test and extraction.
#include "platform/archive/Zip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace archive {
namespace {

// ---- stored layout (part of the file format) ----
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kLocalHeaderSize = 30;    // fixed part of a local file header
constexpr size_t kCentralHeaderSize = 46;  // fixed part of a central directory header
constexpr size_t kEndRecordSize = 22;      // end of central directory record without comment
constexpr size_t kMaxCommentSize = 0xFFFF;
// Offsets inside the local header.
constexpr size_t kLocNameLength = 26, kLocExtraLength = 28;
// Offsets inside the central header.
constexpr size_t kCenFlags = 8, kCenMethod = 10, kCenCrc = 16, kCenCompressed = 20, kCenSize = 24,
                 kCenNameLength = 28, kCenExtraLength = 30, kCenCommentLength = 32, kCenLocalOffset = 42;
// Offsets inside the end record.
constexpr size_t kEndDisk = 4, kEndCentralDisk = 6, kEndEntriesOnDisk = 8, kEndEntries = 10, kEndCentralSize = 12,
                 kEndCentralOffset = 16, kEndCommentLength = 20;
constexpr uint16_t kVersionNeeded = 20;                 // 2.0: Deflate
constexpr uint16_t kVersionMadeBy = (3 << 8) | 20;      // Unix, 2.0
constexpr uint32_t kRegularFileAttributes = 0100644u << 16;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01: members carry no time
// Deflate expands at most about 1032:1; a claimed size beyond that is a damaged header.
constexpr uint64_t kMaxDeflateRatio = 1032;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint16_t Get16(const std::vector<uint8_t>& in, size_t at) {
  return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}
uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
  return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
         static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

[[noreturn]] void Fail(const std::string& what) { throw EArchiveError(rtl::FromUtf8(what)); }

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Fail("The compressor could not be started");
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("Compressing failed");
  return out;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("The file \"" + path + "\" cannot be opened");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail("The file \"" + path + "\" cannot be read");
  return bytes;
}

}  // namespace

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, bytes, chunk);
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// ---- writer ----

TZipWriter::TZipWriter(const std::string& path) {
  FFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (FFile < 0) Fail("The archive \"" + path + "\" cannot be created: " + std::strerror(errno));
}

TZipWriter::TZipWriter(std::vector<uint8_t>* memory) : FMemory(memory) { FMemory->clear(); }

TZipWriter::~TZipWriter() {
  if (FFile >= 0) ::close(FFile);
}

void TZipWriter::Write(const uint8_t* bytes, size_t size) {
  FOffset += size;
  if (FMemory) {
    FMemory->insert(FMemory->end(), bytes, bytes + size);
  } else {
    while (size > 0) {
      const ssize_t n = ::write(FFile, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail(std::string("Writing the archive failed: ") + std::strerror(errno));
      bytes += n;
      size -= static_cast<size_t>(n);
    }
  }
}

void TZipWriter::AddBytes(const std::string& memberName, const std::vector<uint8_t>& data) {
  if (FClosed) Fail("The archive is closed");
  if (memberName.empty() || memberName.size() > 0xFFFF) Fail("Bad member name");
  const std::vector<uint8_t> packed = Deflate(data);
  if (data.size() > 0xFFFFFFFEu || packed.size() > 0xFFFFFFFEu || FOffset > 0xFFFFFFFEu)
    Fail("The member \"" + memberName + "\" is too large for an archive without ZIP64");
  TZipEntry entry;
  entry.Name = memberName;
  entry.Method = kMethodDeflate;
  entry.Flags = IsAscii(memberName) ? 0 : kFlagUtf8;
  entry.Crc32 = Crc32(data.data(), data.size());
  entry.CompressedSize = static_cast<uint32_t>(packed.size());
  entry.Size = static_cast<uint32_t>(data.size());
  entry.LocalHeaderOffset = static_cast<uint32_t>(FOffset);
  std::vector<uint8_t> header;
  Put32(header, kLocalSignature);
  Put16(header, kVersionNeeded);
  Put16(header, entry.Flags);
  Put16(header, entry.Method);
  Put16(header, 0);  // time
  Put16(header, kDosDate1980);
  Put32(header, entry.Crc32);
  Put32(header, entry.CompressedSize);
  Put32(header, entry.Size);
  Put16(header, static_cast<uint16_t>(memberName.size()));
  Put16(header, 0);  // extra field length
  header.insert(header.end(), memberName.begin(), memberName.end());
  Write(header.data(), header.size());
  Write(packed.data(), packed.size());
  FEntries.push_back(std::move(entry));
}

void TZipWriter::AddFile(const std::string& sourcePath, const std::string& memberName) {
  AddBytes(memberName, ReadWholeFile(sourcePath));
}

void TZipWriter::Close() {
  if (FClosed) Fail("The archive is closed");
  if (FEntries.size() > 0xFFFF) Fail("Too many members for an archive without ZIP64");
  const uint64_t centralOffset = FOffset;
  std::vector<uint8_t> central;
  for (const TZipEntry& e : FEntries) {
    Put32(central, kCentralSignature);
    Put16(central, kVersionMadeBy);
    Put16(central, kVersionNeeded);
    Put16(central, e.Flags);
    Put16(central, e.Method);
    Put16(central, 0);
    Put16(central, kDosDate1980);
    Put32(central, e.Crc32);
    Put32(central, e.CompressedSize);
    Put32(central, e.Size);
    Put16(central, static_cast<uint16_t>(e.Name.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, kRegularFileAttributes);
    Put32(central, e.LocalHeaderOffset);
    central.insert(central.end(), e.Name.begin(), e.Name.end());
  }
  if (centralOffset + central.size() > 0xFFFFFFFEu) Fail("The archive is too large without ZIP64");
  const uint32_t centralSize = static_cast<uint32_t>(central.size());
  Put32(central, kEndSignature);
  Put16(central, 0);
  Put16(central, 0);
  Put16(central, static_cast<uint16_t>(FEntries.size()));
  Put16(central, static_cast<uint16_t>(FEntries.size()));
  Put32(central, centralSize);
  Put32(central, static_cast<uint32_t>(centralOffset));
  Put16(central, 0);  // comment length
  Write(central.data(), central.size());
  FClosed = true;
  if (FFile >= 0) {
    const int fd = FFile;
    FFile = -1;
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) Fail(std::string("Closing the archive failed: ") + std::strerror(errno));
  }
}

// ---- reader ----

TZipReader::TZipReader(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {
  const size_t size = FBytes.size();
  if (size < kEndRecordSize) Fail("Not a zip archive: too short");
  // The end record is the last one whose comment reaches exactly to the end of the file.
  size_t end = SIZE_MAX;
  const size_t lowest = size - kEndRecordSize > kMaxCommentSize ? size - kEndRecordSize - kMaxCommentSize : 0;
  for (size_t at = size - kEndRecordSize + 1; at-- > lowest;) {
    if (Get32(FBytes, at) == kEndSignature && at + kEndRecordSize + Get16(FBytes, at + kEndCommentLength) == size) {
      end = at;
      break;
    }
  }
  if (end == SIZE_MAX) Fail("Not a zip archive: no end record");
  if (Get16(FBytes, end + kEndDisk) != 0 || Get16(FBytes, end + kEndCentralDisk) != 0 ||
      Get16(FBytes, end + kEndEntriesOnDisk) != Get16(FBytes, end + kEndEntries))
    Fail("Archives spanning several disks are not supported");
  const size_t count = Get16(FBytes, end + kEndEntries);
  const uint32_t centralSize = Get32(FBytes, end + kEndCentralSize);
  const uint32_t centralOffset = Get32(FBytes, end + kEndCentralOffset);
  if (centralOffset == 0xFFFFFFFFu || centralSize == 0xFFFFFFFFu || count == 0xFFFF)
    Fail("ZIP64 archives are not supported");
  if (static_cast<uint64_t>(centralOffset) + centralSize > end) Fail("Damaged archive: central directory out of place");
  size_t at = centralOffset;
  const size_t centralEnd = static_cast<size_t>(centralOffset) + centralSize;
  FEntries.reserve(std::min<size_t>(count, centralSize / kCentralHeaderSize + 1));
  for (size_t i = 0; i < count; ++i) {
    if (at + kCentralHeaderSize > centralEnd || Get32(FBytes, at) != kCentralSignature)
      Fail("Damaged archive: bad central directory entry");
    TZipEntry e;
    e.Flags = Get16(FBytes, at + kCenFlags);
    e.Method = Get16(FBytes, at + kCenMethod);
    e.Crc32 = Get32(FBytes, at + kCenCrc);
    e.CompressedSize = Get32(FBytes, at + kCenCompressed);
    e.Size = Get32(FBytes, at + kCenSize);
    e.LocalHeaderOffset = Get32(FBytes, at + kCenLocalOffset);
    const size_t nameLength = Get16(FBytes, at + kCenNameLength);
    const size_t total = kCentralHeaderSize + nameLength + Get16(FBytes, at + kCenExtraLength) +
                         Get16(FBytes, at + kCenCommentLength);
    if (at + total > centralEnd) Fail("Damaged archive: central directory entry too long");
    e.Name.assign(reinterpret_cast<const char*>(FBytes.data() + at + kCentralHeaderSize), nameLength);
    if (e.CompressedSize == 0xFFFFFFFFu || e.Size == 0xFFFFFFFFu || e.LocalHeaderOffset == 0xFFFFFFFFu)
      Fail("ZIP64 members are not supported");
    FEntries.push_back(std::move(e));
    at += total;
  }
}

TZipReader TZipReader::FromFile(const std::string& path) { return TZipReader(ReadWholeFile(path)); }

std::vector<uint8_t> TZipReader::Extract(const TZipEntry& e) const {
  if (e.Flags & kFlagEncrypted) Fail("Encrypted member \"" + e.Name + "\" is not supported");
  if (e.Method != kMethodStored && e.Method != kMethodDeflate)
    Fail("Member \"" + e.Name + "\" uses an unsupported compression method");
  const size_t at = e.LocalHeaderOffset;
  if (static_cast<uint64_t>(at) + kLocalHeaderSize > FBytes.size() || Get32(FBytes, at) != kLocalSignature)
    Fail("Damaged archive: bad local header of \"" + e.Name + "\"");
  const uint64_t dataStart =
      static_cast<uint64_t>(at) + kLocalHeaderSize + Get16(FBytes, at + kLocNameLength) + Get16(FBytes, at + kLocExtraLength);
  if (dataStart + e.CompressedSize > FBytes.size()) Fail("Damaged archive: member \"" + e.Name + "\" is cut short");
  const uint8_t* packed = FBytes.data() + dataStart;
  std::vector<uint8_t> out;
  if (e.Method == kMethodStored) {
    if (e.CompressedSize != e.Size) Fail("Damaged archive: sizes of \"" + e.Name + "\" differ");
    out.assign(packed, packed + e.Size);
  } else {
    if (e.Size > static_cast<uint64_t>(e.CompressedSize) * kMaxDeflateRatio + 1024)
      Fail("Damaged archive: size of \"" + e.Name + "\" out of reach");
    out.resize(e.Size);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail("The expander could not be started");
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = e.CompressedSize;
    uint8_t spare = 0;  // a byte beyond the claimed size shows a longer member
    z.next_out = out.empty() ? &spare : out.data();
    z.avail_out = out.empty() ? 1 : static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    if (rc == Z_BUF_ERROR && z.avail_out == 0 && !out.empty()) {
      z.next_out = &spare;
      z.avail_out = 1;
      rc = inflate(&z, Z_FINISH);
    }
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != e.Size) Fail("Damaged archive: member \"" + e.Name + "\" does not expand");
  }
  if (Crc32(out.data(), out.size()) != e.Crc32) Fail("Damaged archive: CRC of \"" + e.Name + "\" is wrong");
  return out;
}

bool TestArchive(const std::string& path) {
  try {
    TZipReader reader = TZipReader::FromFile(path);
    for (const TZipEntry& e : reader.Entries())
      if (!e.IsDirectory()) reader.Extract(e);
    return true;
  } catch (const EArchiveError&) {
    return false;
  }
}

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

int ExtractAll(const TZipReader& reader, const std::string& directory) {
  struct TPlanned {
    std::string Path;
    std::vector<uint8_t> Bytes;
    bool Directory;
  };
  std::vector<TPlanned> planned;
  for (const TZipEntry& e : reader.Entries()) {
    std::string path = SafeMemberPath(e.Name);
    if (path.empty()) {
      if (e.IsDirectory() && e.Name.find_first_not_of("./") == std::string::npos && e.Name.front() == '.' &&
          e.Name.find("..") == std::string::npos)
        continue;  // "./": the directory itself
      Fail("The member name \"" + e.Name + "\" leads out of the target directory");
    }
    if (e.IsDirectory())
      planned.push_back({std::move(path), {}, true});
    else
      planned.push_back({std::move(path), reader.Extract(e), false});
  }
  namespace fs = std::filesystem;
  int files = 0;
  for (const TPlanned& p : planned) {
    const fs::path target = fs::path(directory) / p.Path;
    std::error_code ec;
    fs::create_directories(p.Directory ? target : target.parent_path(), ec);
    if (ec) Fail("The directory for \"" + p.Path + "\" cannot be made: " + ec.message());
    if (p.Directory) continue;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(p.Bytes.data()), static_cast<std::streamsize>(p.Bytes.size()));
    out.close();
    if (!out) Fail("The file \"" + p.Path + "\" cannot be written");
    ++files;
  }
  return files;
}

}  // namespace archive
