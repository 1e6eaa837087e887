// DBaseTable: TDBaseTable, dBase files as external tables. The export writes dBase III (".dbf",
// with a ".dbt" memo file of 512-byte blocks when a memo column exists) from an engine relation's
// structure; the import reads versions 0x03, 0x83, 0x8B and 0xF5 with their DBT or FoxPro (FPT)
// memo files. Text is stored in the system ANSI code page, or in the OEM table with tcsOem.
//
// Layout of a ".dbf" (little-endian): a 32-byte header (version, date, record count, header
// size, record size), 32-byte field descriptors (name, type letter, offset, length, decimals),
// 0x0D, the records (a deletion byte and the fields), and 0x1A at the end. Every read is bounded
// by the file: a header, descriptor list, record or memo block that the file does not hold
// raises ETable, and the records read before stay read. Both files go through the OS file system
// (case-insensitive names), so the memo file a writer made is found again.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/external/ExternalTable.h"
#include "components/external/TextTable.h"

namespace doz {
class TDozRelation;
}

namespace components::external {

// Codes of ETable for a file that is no dBase file this table reads (part of the interface).
constexpr int16_t kDBaseFormatError = 200;

// One field of a dBase record.
struct TDbfField {
  std::array<char, 11> Label{};  // the name, zero-filled
  char Type = 0;                  // C, N, L, D, M, ...
  uint8_t Len = 0;
  uint8_t Dezimal = 0;
  int32_t Offset = 0;             // in the record, after the deletion byte
};

// The dBase field of an engine column (name, type, length and decimals by column-type code):
// the name in the ANSI code page with umlauts expanded, hyphens dropped, cut to 10 characters,
// upper-cased; string lengths capped at 255.
TDbfField DbfFieldFor(const String& name, int16_t columnType, int32_t maxLength, int32_t precision, int32_t scale);

class TDBaseTable : public TExternalTable {
 public:
  TDBaseTable();
  ~TDBaseTable() override;
  TDozCharSet CharSet = tcsAnsi;

  // A name without extension gets ".dbf".
  void SetTableName(const String& value) override;

  // ---- structure of a file to write ----
  // The first `count` columns of the relation (all when count is not 1..ColumnCount).
  void CopyDozStructure(const doz::TDozRelation& relation, int count);
  // One field more, as CopyDozStructure makes it for an engine column.
  void AddStructureField(const TDbfField& field);
  // Columns come only from the structure or the file.
  void AddColumn(const String&, int16_t, int32_t) override {}

  // ---- columns read from a file ----
  int ColumnCount() const override;
  // The 11 name bytes, zeros included.
  String GetColumnName(int index) const override;
  // Not offered: raise "TDBaseTable.GetColumnType is not implemented." and the width's twin.
  int16_t GetColumnType(int index) const override;
  int32_t GetColumnWidth(int index) const override;

  // ---- records ----
  String GetFieldString(int index) override;
  // Raises EConvertError for a number field whose text is no number or does not fit the field.
  void SetFieldString(int index, const String& text) override;
  void Open() override;
  // Writes the records still in the buffer (raising as Post does when that fails), then closes.
  void Close() override;
  void First() override;
  void Next() override;
  bool Eof() override { return FEof; }
  void Append() override;
  // Records go to the file through a buffer: one write for every 64 KiB of them (with the
  // header's count and the end mark), the rest at Close. Raises "Error while appending to dBase
  // file." when a write fails.
  void Post() override;
  void Flush() override {}
  // Both the size of the ".dbf": measured once when opened for reading; while writing, the
  // size the records posted so far give it.
  int64_t Size() override;
  int64_t Position() override { return Size(); }

 private:
  class TFile;
  void WriteHeader();
  void WritePending();  // the posted records still in FPending go to the file
  void ReadRecord();
  void OpenMemoFile();
  String ReadMemo(const std::string& text);
  std::string WriteMemo(const std::string& text);
  String DecodeText(const std::string& bytes) const;
  std::string EncodeText(const String& text) const;

  std::unique_ptr<TFile> FFile;
  std::unique_ptr<TFile> FMemoFile;
  bool FMemoTried = false;
  bool FIsDBT = true;
  int32_t FMemoBlockSize = 512;
  int32_t FCurrentMemoBlockNo = 1;
  uint8_t FVersion = 3;
  int32_t FRecordCount = 0;   // records written (reading never consults the header's count)
  int32_t FHeaderSize = 0;
  int32_t FRecSize = 1;
  std::vector<TDbfField> FFields;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FPending;  // posted records not yet in the file, the last one last
  int32_t FPendingCount = 0;      // records in FPending
  // Records read ahead: the file's bytes from FAheadAt on.
  std::vector<uint8_t> FAhead;
  int64_t FAheadAt = 0;
  int64_t FReadSize = 0;          // the size of a file being read, measured when opened
  int32_t FRecordNo = 0;
  bool FEof = true;
};

}  // namespace components::external
