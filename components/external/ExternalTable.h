// ExternalTable: the engine's string-based external table (engine/session/DozExternalTable.h) as
// the components use it — a list of columns (name, engine column-type code, width) and a current
// record whose fields are read and written as text — and TFileTable, the base of the file kinds,
// which keeps the columns and the current record's field strings in memory.
//
// An export opens a table with Writing set and calls Append, SetFieldString for the fields, Post
// (and Flush now and then); an import opens it for reading and walks it with First, Eof,
// GetFieldString and Next, reporting progress from Position and Size. Column and field indexes
// count from 0. Failures raise ETable with a message and a code.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/session/DozExternalTable.h"
#include "platform/runtime/RtlString.h"
#include "platform/runtime/StringList.h"

namespace components::external {

using rtl::String;

// Engine column-type codes the external tables treat (part of the engine's stored format).
enum : int16_t {
  kExtChar = 0,
  kExtString = 1,
  kExtSmallInt = 2,
  kExtFloat = 3,
  kExtByte = 4,
  kExtBoolean = 5,
  kExtDate = 6,
  kExtMemo = 7,
  kExtEnum = 8,
  kExtAutoInc = 9,
  kExtLink = 10,
  kExtBlob = 11,
  kExtRelation = 12,
  kExtTime = 13,
  kExtInteger = 16,
  kExtTimeStamp = 17,
  kExtWideString = 18,
  kExtWideMemo = 19,
  kExtLargeInt = 20,
  kExtGuid = 21,
};

// The interface the engine's import and export use.
using doz::ETable;
using doz::TExternalTable;

// Columns and the current record's field strings kept in memory.
class TFileTable : public TExternalTable {
 public:
  int ColumnCount() const override { return FColumnNames.Count(); }
  String GetColumnName(int index) const override { return FColumnNames[index]; }
  // A column read from a file without types (a text table's) is a string of width 0.
  int16_t GetColumnType(int index) const override;
  int32_t GetColumnWidth(int index) const override;
  void AddColumn(const String& name, int16_t columnType, int32_t width) override;
  // Empty for a field the current record does not have.
  String GetFieldString(int index) override;
  void ReadFieldString(int index, String& text) override;
  // Extends the record with empty strings up to `index`.
  void SetFieldString(int index, const String& text) override;
  // Raises "Must be in writing mode to append" (code 0) unless Writing; empties every column's
  // field string.
  void Append() override;

 protected:
  rtl::TStringList FColumnNames;
  std::vector<int16_t> FColumnTypes;
  std::vector<int32_t> FColumnWidths;
  std::vector<String> FFieldStrings;
};

}  // namespace components::external
