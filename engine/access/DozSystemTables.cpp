// DozSystemTables: the registry rows of a managed database and the generated system tables.
#include "engine/access/DozSystemTables.h"

#include <array>

#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"

namespace doz {

namespace {

constexpr TDozRltnIdx kUserTablesRltnIdx = 1;
constexpr TDozRltnIdx kUserColumnsRltnIdx = 2;

// Closing order of the snapshots (the two stored names last).
constexpr std::array<const char16_t*, 8> kSystemCloseOrder = {
    u"sys_UserIndexColumns",     u"sys_UserIndexes",  u"sys_UserReferentialConstraints",
    u"sys_UserCheckConstraints", u"sys_UserKeyColumns", u"sys_UserTableConstraints",
    u"sys_UserColumns",          u"sys_UserTables"};

bool IsStoredName(const String& Name) {
  return CompareTextFolded(Name, u"sys_UserTables") == 0 ||
         CompareTextFolded(Name, u"sys_UserColumns") == 0;
}

String ColumnText(TDozAccessor& Accessor, int16_t FieldNo) {
  String Text;
  Accessor.GetAsString(FieldNo, Text);
  return Text;
}

}  // namespace

bool IsSystemTableName(const String& TableName) {
  const String Name = ExtractFileBaseName(TableName);
  return Name.size() >= 4 && CompareTextFolded(Name.substr(0, 4), u"sys_") == 0;
}

bool IsRegisteredTable(TDozCatalog& Catalog, const String& TableName) {
  TDozAccessor* Tables = Catalog.GetAccessor(kUserTablesRltnIdx);
  if (Tables == nullptr) return false;
  for (int16_t R = Tables->First(); R == 0; R = Tables->Next())
    if (CompareTextFolded(ColumnText(*Tables, 1), TableName) == 0) return true;
  return false;
}

void CloseSystemTables(TDozCatalog& Catalog) {
  const bool Managed = Catalog.DbManagementLevel() == tmlManaged;
  for (const char16_t* Name : kSystemCloseOrder) {
    if (Managed && IsStoredName(Name)) continue;
    // A snapshot is registered under its name with a random suffix.
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
      TDozRelation* R = Catalog.GetRelation(I);
      if (R == nullptr || !R->Temporary) continue;
      const String Std = R->StdName();
      const String Prefix = String(Name) + u"_";
      if (Std.size() == Prefix.size() + 8 && CompareTextFolded(Std.substr(0, Prefix.size()), Prefix) == 0)
        Catalog.TryCloseRelation(I, true, true);
    }
  }
}

void RegisterTable(TDozCatalog& Catalog, TDozBaseTable& Table) {
  CloseSystemTables(Catalog);
  if (Catalog.DbManagementLevel() != tmlManaged || IsSystemTableName(Table.StdName()) ||
      IsRegisteredTable(Catalog, Table.StdName()))
    return;
  TDozAccessor* Tables = Catalog.GetAccessor(kUserTablesRltnIdx);
  TDozAccessor* Columns = Catalog.GetAccessor(kUserColumnsRltnIdx);
  if (Tables == nullptr || Columns == nullptr) return;
  if (Tables->Append() >= 0) {
    Tables->SetAsStringW(1, Table.StdName(), false);
    Tables->SetAsStringW(2, Table.FileName(), false);
    Tables->SetAsStringW(3, Table.Key(), false);
    Tables->Post();
  }
  for (int16_t No = 1; No <= Table.GetColumnCount(); ++No) {
    if (Columns->Append() < 0) continue;
    Columns->SetAsStringW(1, Table.StdName(), false);
    Columns->SetAsStringW(2, Table.GetColumnDef(No)->Name, false);
    Columns->SetAsStringW(3, Format(u"%d", {int32_t(Table.GetColumnDef(No)->ColumnType())}), false);
    Columns->Post();
  }
}

void UnregisterTable(TDozCatalog& Catalog, const String& TableName) {
  CloseSystemTables(Catalog);
  if (Catalog.DbManagementLevel() != tmlManaged) return;
  if (TDozAccessor* Tables = Catalog.GetAccessor(kUserTablesRltnIdx)) {
    for (int16_t R = Tables->First(); R == 0; R = Tables->Next())
      if (ColumnText(*Tables, 1) == TableName) {
        Tables->DeleteRecord();
        break;
      }
  }
  if (TDozAccessor* Columns = Catalog.GetAccessor(kUserColumnsRltnIdx)) {
    // A deletion moves another record into the gap: start again from the first.
    int16_t R = Columns->First();
    while (R == 0) {
      if (ColumnText(*Columns, 1) == TableName && Columns->DeleteRecord() >= 0)
        R = Columns->First();
      else
        R = Columns->Next();
    }
  }
}

void RenameRegisteredTable(TDozCatalog& Catalog, const String& OldName, const String& NewName) {
  CloseSystemTables(Catalog);
  if (Catalog.DbManagementLevel() != tmlManaged) return;
  const auto Rename = [&](TDozAccessor* Accessor, bool FirstOnly) {
    if (Accessor == nullptr) return;
    int16_t R = Accessor->First();
    while (R == 0) {
      if (CompareTextFolded(ColumnText(*Accessor, 1), OldName) == 0 && Accessor->Edit() >= 0) {
        Accessor->SetAsStringW(1, NewName, false);
        if (Accessor->Post() >= 0 && FirstOnly) return;
      }
      R = Accessor->Next();
    }
  };
  Rename(Catalog.GetAccessor(kUserTablesRltnIdx), true);
  Rename(Catalog.GetAccessor(kUserColumnsRltnIdx), false);
}

int16_t CreateSystemTables(TDozCatalog& Catalog, const String& Key, TDozEncryptionMethod Method) {
  const auto Wide = [](const String& Name, int32_t Length, uint32_t Options) {
    return TDozColumnDef::CreateStringColumnDef(
        Name, TDozDataType::GetStringType(kColumnTypeWideString, false, Length, String(), 6),
        static_cast<uint16_t>(Options), String());
  };
  const auto Number = [](const String& Name, int16_t Type) {
    return TDozColumnDef::CreateColumnDef(Name, TDozDataType::GetDataType(Type, false, 6), 0);
  };
  TDozTableDefinition Definition(Catalog);
  TDozColumnDefs Tables;
  Tables.Add(Wide(u"Name", 44, 0));
  Tables.Add(Wide(u"FileName", 255, 0));
  Tables.Add(Wide(u"Key", 40, 16));
  int16_t Result = Definition.CreateTable(u"sys_UserTables", String(), Method, Key, 6,
                                          kUserTablesCapacity, &Tables, nullptr, nullptr, nullptr,
                                          nullptr, rfmNone, nullptr);
  if (Result < 0) return Result;
  TDozColumnDefs Columns;
  Columns.Add(Wide(u"Table", 44, 0));
  Columns.Add(Wide(u"Name", 40, 0));
  Columns.Add(Number(u"DataType", kColumnTypeSmallInt));
  Columns.Add(Number(u"Param", kColumnTypeInteger));
  Columns.Add(Wide(u"SelectOfLink", 128, 0));
  Columns.Add(Wide(u"RangeOrFormula", 128, 0));
  Columns.Add(Wide(u"Default", 128, 0));
  return Definition.CreateTable(u"sys_UserColumns", String(), Method, Key, 6,
                                kUserColumnsCapacity, &Columns, nullptr, nullptr, nullptr, nullptr,
                                rfmNone, nullptr);
}

}  // namespace doz
