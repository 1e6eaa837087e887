/*
 * Reads and writes dBase files record by record. The field list, built by CopyDozStructure or read
 * from the header by Open, gives each field its place in the single record buffer FRecord. Writing
 * goes Open, then Append, SetFieldString and Post for each record; posted records gather in memory
 * and reach the disk in blocks, the last one in Close. Reading goes Open, First, then Next until
 * FEof, with GetFieldString decoding the current record. Writing must be set before Open, which
 * either creates the file or parses an existing one. Memo texts lie in a second file, and the
 * record holds their block number.
 */
#include "components/external/DBaseTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/storage/DozRelation.h"
#include "platform/os/OsFiles.h"

namespace components::external {

using doz::TdwMemory;

namespace {
// Offsets of the ".dbf" header and of a field descriptor (stored format).
constexpr int kHeaderBytes = 32;
constexpr int kOfsVersion = 0;
constexpr int kOfsRecordCount = 4;
constexpr int kOfsHeaderSize = 8;
constexpr int kOfsRecSize = 10;
constexpr int kDescriptorBytes = 32;
constexpr int kOfsType = 11;
constexpr int kOfsRecOfs = 12;
constexpr int kOfsLen = 16;
constexpr int kOfsDezimal = 17;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr int32_t kDbtBlockSize = 512;
constexpr int32_t kMemoBlockHeader = 8;
constexpr size_t kMemoChunk = 65536;
constexpr size_t kRecordChunk = 65536;  // bytes of records written or read at once

// Exchanges a three-letter extension and keeps the dot: "orders.dbf" with "dbt" becomes
// "orders.dbt". SetTableName sees to it that the name has an extension.
String Replace3(const String& name, const char16_t* ext) {
  return name.size() >= 3 ? name.substr(0, name.size() - 3) + ext : name + ext;
}

// A sign may come first, but at least one digit must follow: "+12" and "-7" pass, "-" and "1.5" do
// not. An empty text ends at the size test.
bool IsNumberInteger(const std::string& s) {
  size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
}  // namespace

// ======== the files ========

// A file of the OS file system, read and written at positions; closed with the object.
class TDBaseTable::TFile {
 public:
  // nullptr when it cannot be opened (the OS error is os::GetLastError()).
  static std::unique_ptr<TFile> Open(const String& path, bool create) {
    const os::FileHandle handle =
        os::CreateFile(os::ResolveName(path), create ? os::kAccessRead | os::kAccessWrite : os::kAccessRead, 0,
                       create ? os::CreateDisposition::CreateAlways : os::CreateDisposition::OpenExisting);
    if (handle == os::kInvalidHandle) return nullptr;
    return std::unique_ptr<TFile>(new TFile(handle));
  }
  ~TFile() { os::CloseFile(FHandle); }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  int32_t ReadAt(int64_t pos, void* data, int32_t count) { return os::ReadAt(FHandle, pos, data, count); }
  bool WriteAt(int64_t pos, const void* data, int32_t count) {
    return os::WriteAt(FHandle, pos, data, count) == count;
  }
  int64_t Size() { return std::max<int64_t>(os::GetFileSize(FHandle), 0); }

 private:
  explicit TFile(os::FileHandle handle) : FHandle(handle) {}
  os::FileHandle FHandle;
};

// ======== structure ========

TDbfField DbfFieldFor(const String& name, int16_t columnType, int32_t maxLength, int32_t precision, int32_t scale) {
  TDbfField field;
  rtl::AnsiString label = rtl::UnicodeToAnsi(name);
  // The order matters: expanding umlauts and dropping hyphens change the length, so the cut to 10
  // characters comes after both. "order-number-ext" becomes "ORDERNUMBE".
  doz::ExpandUmlautsA(label);
  label.erase(std::remove(label.begin(), label.end(), '-'), label.end());
  label = label.substr(0, 10);
  for (size_t i = 0; i < label.size(); ++i) field.Label[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[i])));
  // Clamped because both values are stored in one byte each; a length of 300 becomes 255 instead
  // of wrapping round to 44.
  const auto set = [&](char type, int32_t len, int32_t decimals) {
    field.Type = type;
    field.Len = static_cast<uint8_t>(std::clamp<int32_t>(len, 0, 255));
    field.Dezimal = static_cast<uint8_t>(std::clamp<int32_t>(decimals, 0, 255));
  };
  switch (columnType) {
    case kExtChar: set('C', 1, 0); break;
    case kExtString:
    case kExtWideString: set('C', std::min<int32_t>(maxLength, 255), 0); break;
    // The widths of the signed integer types hold their longest value: "-32768" has 6 characters,
    // "-2147483648" 11 and "-9223372036854775808" 20.
    case kExtSmallInt: set('N', 6, 0); break;
    // Two characters beyond the precision leave room for a sign and a decimal point: precision 8
    // gives a width of 10. The width stops at 15.
    case kExtFloat: set('N', std::min<int32_t>(precision + 2, 15), scale); break;
    case kExtByte: set('N', 3, 0); break;
    case kExtBoolean: set('L', 1, 0); break;
    case kExtDate:
    // Stored as year, month and day in 8 digits, so a time stamp keeps only its date.
    case kExtTimeStamp: set('D', 8, 0); break;
    case kExtMemo:
    case kExtWideMemo: set('M', 10, 0); break;
    case kExtEnum: set('C', 40, 0); break;
    case kExtAutoInc:
    case kExtLink: set('N', 10, 0); break;
    case kExtBlob: set('C', 9, 0); break;
    case kExtRelation: set('C', 255, 0); break;
    case kExtTime: set('C', 5, 0); break;
    case kExtInteger: set('N', 11, 0); break;
    case kExtLargeInt: set('N', 20, 0); break;
    case kExtGuid: set('C', 38, 0); break;
    // A type without counterpart still gives a field, of no width, so field and column positions
    // stay in step.
    default: set('\0', 0, 0); break;
  }
  return field;
}

TDBaseTable::TDBaseTable() = default;
TDBaseTable::~TDBaseTable() = default;

void TDBaseTable::SetTableName(const String& value) {
  String dir, base, ext;
  doz::SplitFileName(value, dir, base, ext);
  FTableName = ext.empty() ? value + u".dbf" : value;
}

void TDBaseTable::AddStructureField(const TDbfField& field) {
  TDbfField added = field;
  // Offsets follow from the order of the calls; one set by the caller is overwritten. After the
  // reset in CopyDozStructure, fields of 10 and 6 characters get offsets 1 and 11, and the record
  // size becomes 17.
  added.Offset = FRecSize;
  FRecSize += added.Len;
  if (added.Type == 'M') FVersion = 0x83;
  FFields.push_back(added);
}

void TDBaseTable::CopyDozStructure(const doz::TDozRelation& relation, int count) {
  FFields.clear();
  // Byte 0 of each record is the deletion mark, so the fields start at 1.
  FRecSize = 1;
  FVersion = 3;
  const int columns = relation.ColumnCount();
  // A count below 1 or above the number of columns means all columns.
  const int n = count >= 1 && count <= columns ? count : columns;
  for (int16_t no = 1; no <= n; ++no) {
    const doz::TDozColumnDef* def = relation.GetColumnDef(no);
    const String name = relation.GetFieldName(no);
    int32_t maxLength = 0, precision = 0, scale = 0;
    if (const auto* text = dynamic_cast<const doz::TDozTextColumnDef*>(def)) maxLength = text->MaxLen();
    if (const auto* number = dynamic_cast<const doz::TDozNumberColumnDef*>(def)) {
      precision = number->Precision();
      scale = number->Scale();
    }
    AddStructureField(DbfFieldFor(name, relation.GetDataType(no), maxLength, precision, scale));
  }
}

int TDBaseTable::ColumnCount() const { return Writing ? 0 : static_cast<int>(FFields.size()); }

String TDBaseTable::GetColumnName(int index) const {
  const TDbfField& field = FFields.at(static_cast<size_t>(index));
  return rtl::AnsiToUnicode(std::string_view(field.Label.data(), field.Label.size()));
}

int16_t TDBaseTable::GetColumnType(int) const {
  throw rtl::Exception(u"TDBaseTable.GetColumnType is not implemented.");
}

int32_t TDBaseTable::GetColumnWidth(int) const {
  throw rtl::Exception(u"TDBaseTable.GetColumnWidth is not implemented.");
}

int64_t TDBaseTable::Size() {
  if (!FFile) return 0;
  // Written: the header, the records and the end mark.
  if (Writing) return FHeaderSize + static_cast<int64_t>(FRecordCount) * FRecSize + 1;
  return FReadSize;
}

// ======== writing ========

void TDBaseTable::WriteHeader() {
  uint8_t header[kHeaderBytes] = {};
  header[kOfsVersion] = FVersion;
  header[1] = 90;
  header[2] = 6;
  header[3] = 26;
  TdwMemory::WriteInt32(header, kOfsRecordCount, FRecordCount);
  TdwMemory::WriteUInt16(header, kOfsHeaderSize, static_cast<uint16_t>(FHeaderSize));
  TdwMemory::WriteUInt16(header, kOfsRecSize, static_cast<uint16_t>(FRecSize));
  if (!FFile->WriteAt(0, header, kHeaderBytes)) throw ETable(u"Error while appending to dBase file.", 0);
}

void TDBaseTable::Append() {
  if (!Writing) throw ETable(u"Must be in writing mode to append", 0);
  // Byte 0 becomes blank too, which in dBase means that the record is not deleted.
  std::fill(FRecord.begin(), FRecord.end(), static_cast<uint8_t>(' '));  // a new record starts blank
}

std::string TDBaseTable::WriteMemo(const std::string& text) {
  const int32_t first = FCurrentMemoBlockNo;
  std::string data = text;
  // The filler is 1 to 512 bytes long, so an end mark follows the text even if it fills its last
  // block: 500 bytes take one block, 512 take two.
  data.append(static_cast<size_t>(kDbtBlockSize) - data.size() % kDbtBlockSize, static_cast<char>(kEndOfFile));
  const bool written =
      FMemoFile != nullptr &&
      FMemoFile->WriteAt(static_cast<int64_t>(first) * kDbtBlockSize, data.data(), static_cast<int32_t>(data.size()));
  FCurrentMemoBlockNo += static_cast<int32_t>(data.size() / kDbtBlockSize);
  uint8_t next[4];
  TdwMemory::WriteInt32(next, 0, FCurrentMemoBlockNo);
  // Block 0 starts with the number of the next free block, which is rewritten after each memo.
  // Without a memo file "written" is false, so the pointer is not used here.
  if (!written || !FMemoFile->WriteAt(0, next, 4)) throw ETable(u"Error while appending to dBase file.", 0);
  return std::to_string(first);
}

// Turns the text into the field's fixed-width bytes inside FRecord, which Open must have sized. An
// index outside the fields is ignored.
void TDBaseTable::SetFieldString(int index, const String& text) {
  if (index < 0 || static_cast<size_t>(index) >= FFields.size()) return;
  const TDbfField& field = FFields[static_cast<size_t>(index)];
  const std::string bytes = EncodeExternalText(text, CharSet);
  std::string value;
  switch (field.Type) {
    case 'C': value = bytes; break;
    case 'D':
      if (!bytes.empty()) {
        const auto part = [&](size_t from, size_t count) { return from < bytes.size() ? bytes.substr(from, count) : ""; };
        // "24.12.2023" becomes "20231224". A text that is too short gives empty parts and not an
        // exception.
        value = part(6, 4) + part(3, 2) + part(0, 2);
      }
      break;
    case 'L': value = !bytes.empty() && (std::toupper(bytes[0]) == 'J' || std::toupper(bytes[0]) == 'T') ? "T" : "F"; break;
    case 'M':
      // The memo goes to its own file at once, before the record is posted. An empty text takes no
      // block and leaves the field blank, which ReadMemo reads as empty.
      if (!bytes.empty()) value = RightAligned(WriteMemo(bytes), field.Len);
      break;
    case 'N': {
      if (bytes.empty()) break;
      const std::string number = rtl::Trim(std::string_view(bytes));
      if (field.Dezimal == 0 && !number.empty() && IsNumberInteger(number)) {
        value = number[0] == '+' ? number.substr(1) : number;  // 64-bit values keep every digit
      } else {
        double x = 0;
        if (!doz::TryStrToFloatInvariantA(number, x))
          throw rtl::EConvertError(rtl::Format(u"Invalid double: \"%s\"", {text}));
        // Room for the largest double with 255 decimals.
        char buffer[640];
        const std::to_chars_result written =
            std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, static_cast<int>(field.Dezimal));
        value.assign(buffer, written.ptr);
      }
      // A number too wide is refused because cutting off digits would change its value; text is
      // simply cut further down.
      if (value.size() > field.Len)
        throw rtl::EConvertError(rtl::Format(u"The number %s does not fit the %d characters of dBase field %s",
                                             {text, static_cast<int>(field.Len), GetColumnName(index)}));
      value = RightAligned(value, field.Len);
      break;
    }
    default: break;
  }
  // Pads with blanks or cuts to exactly the field's width, so the copy cannot touch the next
  // field.
  value.resize(field.Len, ' ');
  std::copy(value.begin(), value.end(), FRecord.begin() + field.Offset);
}

void TDBaseTable::Post() {
  if (!Writing) throw ETable(u"Must be in writing mode to append", 0);
  // The record is only collected here. FRecordCount includes it from now on, and WritePending runs
  // once at least 65536 bytes have gathered.
  FPending.insert(FPending.end(), FRecord.begin(), FRecord.end());
  ++FPendingCount;
  ++FRecordCount;
  if (FPending.size() >= kRecordChunk) WritePending();
}

void TDBaseTable::WritePending() {
  if (FPendingCount == 0) return;
  // Position of the first waiting record, on top of the previous end mark. With a header of 97
  // bytes, records of 17, 5 records in all and 2 waiting it is 97 + 3 * 17 = 148.
  const int64_t at = FHeaderSize + static_cast<int64_t>(FRecordCount - FPendingCount) * FRecSize;
  FPending.push_back(kEndOfFile);
  uint8_t count[4];
  TdwMemory::WriteInt32(count, 0, FRecordCount);
  const bool written = FFile->WriteAt(at, FPending.data(), static_cast<int32_t>(FPending.size())) &&
                       FFile->WriteAt(kOfsRecordCount, count, 4);
  // Emptied before the error is raised; otherwise Close would try the same block again.
  FPending.clear();
  FPendingCount = 0;
  if (!written) throw ETable(u"Error while appending to dBase file.", static_cast<int16_t>(os::GetLastError()));
}

// ======== opening and closing ========

void TDBaseTable::Open() {
  Close();
  FFile = TFile::Open(FTableName, Writing);
  if (!FFile)
    throw ETable::CreateFmt(Writing ? u"Cannot create dBase file \"%s\"." : u"Cannot open dBase file \"%s\".",
                            static_cast<int16_t>(os::GetLastError()), {FTableName});
  FMemoTried = false;
  FMemoFile.reset();
  FRecordNo = 0;
  FEof = true;
  FPending.clear();
  FPendingCount = 0;
  FAhead.clear();
  FAheadAt = 0;
  if (Writing) {
    FRecordCount = 0;
    // 32 bytes for the header, 32 for each field and one for the terminator: two fields give 97.
    FHeaderSize = kHeaderBytes * (static_cast<int32_t>(FFields.size()) + 1) + 1;
    WriteHeader();
    if (FVersion > 128) {
      FMemoFile = TFile::Open(Replace3(FTableName, u"dbt"), true);
      if (!FMemoFile) throw ETable::CreateFmt(u"Cannot create dBase file \"%s\".", 0, {Replace3(FTableName, u"dbt")});
      FMemoBlockSize = kDbtBlockSize;
      FCurrentMemoBlockNo = 1;
      std::vector<uint8_t> block(kDbtBlockSize, 0);
      TdwMemory::WriteInt32(block.data(), 0, 1);
      if (!FMemoFile->WriteAt(0, block.data(), kDbtBlockSize)) throw ETable(u"Error while appending to dBase file.", 0);
    }
    for (size_t i = 0; i < FFields.size(); ++i) {
      const TDbfField& field = FFields[i];
      uint8_t descriptor[kDescriptorBytes] = {};
      std::copy(field.Label.begin(), field.Label.end(), descriptor);
      descriptor[kOfsType] = static_cast<uint8_t>(field.Type);
      TdwMemory::WriteInt32(descriptor, kOfsRecOfs, field.Offset);
      descriptor[kOfsLen] = field.Len;
      descriptor[kOfsDezimal] = field.Dezimal;
      if (!FFile->WriteAt(static_cast<int64_t>(kDescriptorBytes) * static_cast<int64_t>(i + 1), descriptor,
                          kDescriptorBytes))
        throw ETable(u"Error while appending to dBase file.", 0);
    }
    // The terminator takes the last byte of the header; the end mark after it makes an empty table
    // complete and is overwritten by the first record.
    const uint8_t end[2] = {0x0D, kEndOfFile};
    if (!FFile->WriteAt(FHeaderSize - 1, end, 2)) throw ETable(u"Error while appending to dBase file.", 0);
    FRecord.assign(static_cast<size_t>(FRecSize), ' ');
    return;
  }
  const auto formatError = [&](const char16_t* format) {
    FFile.reset();
    return ETable::CreateFmt(format, kDBaseFormatError, {FTableName});
  };
  uint8_t header[12] = {};
  if (FFile->ReadAt(0, header, 12) != 12) throw formatError(u"dBase file \"%s\" ends inside its header.");
  FVersion = header[kOfsVersion];
  if (FVersion != 0x03 && FVersion != 0x83 && FVersion != 0x8B && FVersion != 0xF5)
    throw formatError(u"Cannot open dBase file \"%s\".");
  FHeaderSize = TdwMemory::ReadUInt16(header, kOfsHeaderSize);
  FRecSize = TdwMemory::ReadUInt16(header, kOfsRecSize);
  // With size 0 every record would lie at the same place and reading would not come to an end.
  if (FRecSize < 1) throw formatError(u"dBase file \"%s\" has records of no size.");
  FFields.clear();
  int32_t offset = 1;
  const int count = FHeaderSize > kHeaderBytes ? (FHeaderSize - kHeaderBytes) / kDescriptorBytes : 0;
  for (int i = 1; i <= count; ++i) {
    uint8_t descriptor[kDescriptorBytes] = {};
    if (FFile->ReadAt(static_cast<int64_t>(i) * kDescriptorBytes, descriptor, kDescriptorBytes) != kDescriptorBytes)
      throw formatError(u"dBase file \"%s\" ends inside its header.");
    if (descriptor[0] == 0x0D) break;  // the header's terminator: no more fields
    TDbfField field;
    std::copy(descriptor, descriptor + 11, field.Label.begin());
    field.Type = static_cast<char>(descriptor[kOfsType]);
    field.Len = descriptor[kOfsLen];
    field.Dezimal = descriptor[kOfsDezimal];
    // Computed from the lengths; the offset stored in the descriptor is not used.
    field.Offset = offset;
    offset += field.Len;
    // GetFieldString relies on this check: it copies the field from FRecord without testing the
    // range.
    if (offset > FRecSize) throw formatError(u"The fields of dBase file \"%s\" do not fit its records.");
    FFields.push_back(field);
    if (field.Type == 'M' && !FMemoTried) OpenMemoFile();
  }
  FRecord.assign(static_cast<size_t>(FRecSize), ' ');
  // The size serves only progress: measured once, not for every record.
  FReadSize = FFile->Size();
}

void TDBaseTable::OpenMemoFile() {
  // Set before the attempt, so a missing memo file is not searched for again at the next memo
  // field.
  FMemoTried = true;
  FMemoFile = TFile::Open(Replace3(FTableName, u"DBT"), false);
  if (FMemoFile) {
    FIsDBT = true;
    FMemoBlockSize = kDbtBlockSize;
    return;
  }
  FMemoFile = TFile::Open(Replace3(FTableName, u"FPT"), false);
  if (!FMemoFile) return;  // memo fields read as empty
  FIsDBT = false;
  uint8_t header[8] = {};
  // Stored high byte first: 2 and 0 mean 512. A block size of 0 would place every memo at the
  // start of the file, so the file is then dropped and memos read as empty.
  FMemoBlockSize = FMemoFile->ReadAt(0, header, 8) == 8 ? (header[6] << 8) | header[7] : 0;
  if (FMemoBlockSize < 1) FMemoFile.reset();
}

void TDBaseTable::Close() {
  // The files close also when the last write fails; the failure is then raised.
  struct TCloseAtEnd {
    TDBaseTable& Table;
    ~TCloseAtEnd() {
      Table.FPending.clear();
      Table.FPendingCount = 0;
      Table.FAhead.clear();
      Table.FFile.reset();
      Table.FMemoFile.reset();
      Table.FRecord.clear();
      Table.FEof = true;
      // Fields that were read come back with the next Open; a structure prepared for writing is
      // kept, because Open does not build it.
      if (!Table.Writing) Table.FFields.clear();
    }
  } closeAtEnd{*this};
  if (FFile && Writing) WritePending();
}

// ======== reading ========

void TDBaseTable::ReadRecord() {
  const int64_t at = FHeaderSize + static_cast<int64_t>(FRecordNo - 1) * FRecSize;
  // Only a whole record counts: one that the block's end cuts in two becomes the start of the next
  // block.
  const auto inAhead = [&] { return at >= FAheadAt && at + FRecSize <= FAheadAt + static_cast<int64_t>(FAhead.size()); };
  if (FFile && !inAhead()) {
    // The records are read ahead a chunk at a time, not with a read for each one.
    FAhead.resize(std::max(kRecordChunk, static_cast<size_t>(FRecSize)));
    const int32_t got = FFile->ReadAt(at, FAhead.data(), static_cast<int32_t>(FAhead.size()));
    FAhead.resize(got > 0 ? static_cast<size_t>(got) : 0);
    FAheadAt = at;
  }
  // A short read (the end of the file, its end mark, a record cut short) ends the records; the
  // header's record count is not consulted.
  if (!FFile || !inAhead()) {
    FEof = true;
    return;
  }
  const auto from = FAhead.begin() + (at - FAheadAt);
  std::copy(from, from + FRecSize, FRecord.begin());
}

void TDBaseTable::First() {
  FRecordNo = 1;
  FEof = false;
  ReadRecord();
}

void TDBaseTable::Next() {
  if (FEof) return;
  ++FRecordNo;
  ReadRecord();
}

String TDBaseTable::ReadMemo(const std::string& text) {
  int64_t block = 0;
  // Leading blanks are skipped and the number ends at the first other character that is no digit:
  // "   123" gives 123. The limit keeps a long row of digits from overflowing.
  for (char c : text) {
    if (c == ' ' && block == 0) continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    block = std::min<int64_t>(block * 10 + (c - '0'), INT32_MAX);
  }
  // Block 0 is the memo file's header, so 0 means that there is no memo.
  if (block == 0 || !FMemoFile) return String();
  const int64_t fileSize = FMemoFile->Size();
  int64_t at = block * FMemoBlockSize;
  // A memo that cannot be read gives an empty or shortened text.
  if (at >= fileSize) return String();
  int64_t limit = fileSize - at;
  if (FVersion == 0x8B || !FIsDBT) {
    uint8_t header[kMemoBlockHeader] = {};
    if (FMemoFile->ReadAt(at, header, kMemoBlockHeader) != kMemoBlockHeader) return String();
    // The length sits in the last four bytes of the memo's header. In an ".fpt" file the high byte
    // comes first, so 0, 0, 1, 44 mean 300.
    const uint32_t length = FIsDBT ? static_cast<uint32_t>(TdwMemory::ReadInt32(header, 4))
                                   : (static_cast<uint32_t>(header[4]) << 24) | (header[5] << 16) | (header[6] << 8) | header[7];
    at += kMemoBlockHeader;
    limit = std::min<int64_t>(length, fileSize - at);
  }
  std::string bytes;
  std::vector<char> chunk(kMemoChunk);
  while (limit > 0) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(limit, static_cast<int64_t>(kMemoChunk)));
    const int32_t got = FMemoFile->ReadAt(at, chunk.data(), want);
    if (got <= 0) break;
    // The first zero or end mark ends the text, even within the stored length, so the filler
    // written by WriteMemo stays out.
    const auto end = std::find_if(chunk.begin(), chunk.begin() + got, [](char c) { return c == 0 || c == kEndOfFile; });
    bytes.append(chunk.begin(), end);
    if (end != chunk.begin() + got) break;
    at += got;
    limit -= got;
  }
  return DecodeExternalText(bytes, CharSet);
}

// Reverses SetFieldString for the current record. The result is empty for an index outside the
// fields and for a closed table, whose FRecord has been cleared.
String TDBaseTable::GetFieldString(int index) {
  if (index < 0 || static_cast<size_t>(index) >= FFields.size() || FRecord.empty()) return String();
  const TDbfField& field = FFields[static_cast<size_t>(index)];
  std::string bytes(FRecord.begin() + field.Offset, FRecord.begin() + field.Offset + field.Len);
  switch (field.Type) {
    case 'C':
    case 'F':
    case 'N': doz::TrimInPlaceA(bytes); break;
    case 'D':
      if (bytes.size() != 8 || bytes == "        ") return String();
      // "20231224" becomes "24.12.2023", the form that SetFieldString takes apart.
      bytes = bytes.substr(6, 2) + "." + bytes.substr(4, 2) + "." + bytes.substr(0, 4);
      break;
    case 'L':
      return !bytes.empty() && (std::toupper(static_cast<unsigned char>(bytes[0])) == 'T' ||
                                std::toupper(static_cast<unsigned char>(bytes[0])) == 'J')
                 ? u"True"
                 : u"False";
    case 'M': return ReadMemo(bytes);
    default: return String();
  }
  return DecodeExternalText(bytes, CharSet);
}

}  // namespace components::external
