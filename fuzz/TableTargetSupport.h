// TableTargetSupport: what the targets of table files share — a session's services, the column
// lists of test tables of each level, and records and values made from the input. Header-only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozDataFile.h"
#include "fuzz/TreeTargetSupport.h"

namespace dozfuzz {

// The definition lists a data file fills or writes.
struct TTableDefs {
  doz::TDozTypeDefs Types{true};
  doz::TDozColumnDefs Columns;
  doz::TDozNamedDefs Checks;
  doz::TDozCandidateKeyDefs Keys{true};
  doz::TDozForeignKeyDefs ForeignKeys{true};
  int32_t Capacity = 1000;
  rtl::String Collation;
};

// A record id first (named "_XXX", as B+ tree files want it), then a string, an enumeration, a
// link to the table itself, a float with a value range and an integer; with keys, a check and a
// foreign key from level 4 on. Every level from 2 to 6 can hold these columns.
inline void AddTableColumns(TTableDefs& D, int16_t Level) {
  using namespace doz;
  D.Columns.Add(u"_XXX", TDozDataType::GetDataType(kColumnTypeRecordId, false, Level), 0);
  static_cast<TDozRecordIdColumnDef*>(D.Columns.GetColumnDef(0))->SetIndexSpec(u"_XXX");
  D.Columns.Add(TDozColumnDef::CreateStringColumnDef(
      u"Title", TDozDataType::GetStringType(kColumnTypeString, false, 20, rtl::String(), Level),
      0, rtl::String()));
  D.Columns.Add(u"Kind", TDozDataType::GetEnumType(true, false, u"a,b,c", u',', u'\0', Level),
                kColumnNullable);
  D.Columns.Add(std::make_unique<TDozAdlColumnDef>(
      u"Link", TDozDataType::GetDataType(kColumnTypeLink, true, Level), kColumnNullable, u"@"));
  D.Columns.Add(u"Price", TDozDataType::GetFloatType(kColumnTypeFloat, true, 2, Level),
                kColumnNullable | kColumnValueRange);
  D.Columns.Add(u"Year", TDozDataType::GetDataType(kColumnTypeSmallInt, true, Level),
                kColumnNullable);
  if (Level >= 4) {
    D.Keys.Add(new TDozCandidateKeyDef(u"PK", u"_XXX", true));
    D.ForeignKeys.Add(
        TDozForeignKeyDef::CreateStr(u"F", u"Link", u"P", u"_XXX", traNone, traCascade).release());
  }
}

// A record of Size bytes: the id in its first four bytes, the rest from the input.
inline std::string MakeRecord(TFuzzInput& In, int32_t Size, int32_t Id) {
  std::string record(static_cast<size_t>(Size), '\0');
  const std::string_view bytes = In.Bytes(static_cast<size_t>(Size));
  std::copy(bytes.begin(), bytes.end(), record.begin());
  doz::TdwMemory::WriteInt32(record.data(), 0, Id);
  return record;
}

}  // namespace dozfuzz
