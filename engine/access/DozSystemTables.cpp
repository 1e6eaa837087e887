// DozSystemTables: the registry rows of a managed database and the generated system tables.
#include "engine/access/DozSystemTables.h"

#include <array>
#include <functional>
#include <vector>

#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

namespace {

// RegisterTable, UnregisterTable and RenameRegisteredTable reach the two stored tables by these
// fixed relation numbers, not by name. In a managed catalog the stored tables must therefore sit
// at numbers 1 and 2 before any of the three is called.
constexpr TDozRltnIdx kUserTablesRltnIdx = 1;
constexpr TDozRltnIdx kUserColumnsRltnIdx = 2;

// Closing order of the snapshots (the two stored names last).
constexpr std::array<const char16_t*, 8> kSystemCloseOrder = {
    u"sys_UserIndexColumns",     u"sys_UserIndexes",  u"sys_UserReferentialConstraints",
    u"sys_UserCheckConstraints", u"sys_UserKeyColumns", u"sys_UserTableConstraints",
    u"sys_UserColumns",          u"sys_UserTables"};

// These two names can stand for a stored table or for a generated snapshot. The answer matters
// only together with the management level, which the caller tests first.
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

// The prefix alone decides, in any case: "SYS_Anything" counts even if no such snapshot exists,
// while "sys" is too short. RegisterTable and FillSystemTable both rely on this test, so a user
// table with this prefix is neither registered nor described.
bool IsSystemTableName(const String& TableName) {
  const String Name = ExtractFileBaseName(TableName);
  return Name.size() >= 4 && CompareTextFolded(Name.substr(0, 4), u"sys_") == 0;
}

// Walks the stored table from its first record, so it moves the accessor and leaves it on the
// match. Without an accessor at relation number 1 the answer is false, the same as for an unknown
// name.
bool IsRegisteredTable(TDozCatalog& Catalog, const String& TableName) {
  TDozAccessor* Tables = Catalog.GetAccessor(kUserTablesRltnIdx);
  if (Tables == nullptr) return false;
  for (int16_t R = Tables->First(); R == 0; R = Tables->Next())
    if (CompareTextFolded(ColumnText(*Tables, 1), TableName) == 0) return true;
  return false;
}

// A snapshot shows the tables as they were when it was filled. The register, unregister and rename
// functions therefore call this first, whatever the management level, so that no open snapshot
// outlives the change.
void CloseSystemTables(TDozCatalog& Catalog) {
  const bool Managed = Catalog.DbManagementLevel() == tmlManaged;
  for (const char16_t* Name : kSystemCloseOrder) {
    // In a managed database these two names belong to the stored registry, which has to stay open
    // for the row changes that follow this call.
    if (Managed && IsStoredName(Name)) continue;
    // A snapshot is registered under its name with a random suffix.
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
      TDozRelation* R = Catalog.GetRelation(I);
      if (R == nullptr || !R->Temporary) continue;
      const String Std = R->StdName();
      const String Prefix = String(Name) + u"_";
      // The length must fit exactly: for "sys_UserTables" the prefix has 15 characters, so only
      // names of 23 characters match. The eight suffix characters themselves are not looked at.
      if (Std.size() == Prefix.size() + 8 && CompareTextFolded(Std.substr(0, Prefix.size()), Prefix) == 0)
        Catalog.TryCloseRelation(I, true, true);
    }
  }
}

// Calling this again for a registered table adds no second set of rows, since the name is looked
// up first. The lookup moves the same stored table's cursor, which does no harm because Append
// follows.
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
  // Column numbers start at 1. A column whose row cannot be appended is passed over and the rest
  // are still written.
  for (int16_t No = 1; No <= Table.GetColumnCount(); ++No) {
    if (Columns->Append() < 0) continue;
    Columns->SetAsStringW(1, Table.StdName(), false);
    Columns->SetAsStringW(2, Table.GetColumnDef(No)->Name, false);
    // Field 3 is a small integer, but the value is handed over as decimal text and converted by
    // the accessor.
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
        // One row per table is enough to look for, because RegisterTable refuses a name that is
        // already there.
        break;
      }
  }
  if (TDozAccessor* Columns = Catalog.GetAccessor(kUserColumnsRltnIdx)) {
    // A deletion moves another record into the gap: start again from the first.
    int16_t R = Columns->First();
    // Only a successful deletion restarts the walk. A record that cannot be deleted is stepped
    // over, otherwise the loop would meet it again and again and never end.
    while (R == 0) {
      if (ColumnText(*Columns, 1) == TableName && Columns->DeleteRecord() >= 0)
        R = Columns->First();
      else
        R = Columns->Next();
    }
  }
}

// Rewrites only field 1, the table name, in both stored tables; the file name, key and column
// details of the rows stay as they are.
void RenameRegisteredTable(TDozCatalog& Catalog, const String& OldName, const String& NewName) {
  CloseSystemTables(Catalog);
  if (Catalog.DbManagementLevel() != tmlManaged) return;
  // FirstOnly ends the walk after the first row that was posted, which suits the table list with
  // its single row per table. The column list has one row per column and must be walked to its
  // end.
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

// The order of the Add calls fixes the field numbers that the registry functions use: name, file
// name and key are fields 1 to 3 of the first table, and table name, column name and type are
// fields 1 to 3 of the second. Moving a column here means changing those functions too. A negative
// result from the first table ends the work before the second is tried.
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

// ======== generated system tables ========

namespace {

// One column of a snapshot: wide strings of Length characters, or a number, Boolean or
// enumeration; nullable ones get the option value 40 (null byte and nullable).
struct TSnapshotColumn {
  const char16_t* Name;
  int16_t Type;
  // Used for wide strings only; the list gives 0 for the other types.
  int32_t Length;
  bool Nullable;
  // Takes effect only when Nullable is false, because SnapshotColumn puts kNullableOptions in its
  // place.
  uint16_t Options;
  // Names separated by commas, for enumeration columns; null for the rest. The fillers store the
  // position in this list, counted from 1.
  const char16_t* EnumNames;
};

constexpr uint16_t kNullableOptions = 40;

// The option value is settled before the type is looked at, so it applies to strings, enumerations
// and numbers alike. For example, the Key column keeps its own 16, while the nullable Precision
// column gets 40.
std::unique_ptr<TDozColumnDef> SnapshotColumn(const TSnapshotColumn& C) {
  const uint16_t Options = C.Nullable ? kNullableOptions : C.Options;
  if (C.Type == kColumnTypeWideString)
    return TDozColumnDef::CreateStringColumnDef(
        C.Name, TDozDataType::GetStringType(C.Type, C.Nullable, C.Length, String(), 6), Options, String());
  if (C.Type == kColumnTypeEnum) return std::make_unique<TDozEnumColumnDef>(C.Name, C.EnumNames, Options, 6);
  return TDozColumnDef::CreateColumnDef(C.Name, TDozDataType::GetDataType(C.Type, C.Nullable, 6), Options);
}

// Writing a snapshot row through its accessor.
class TSnapshotRow {
 public:
  // Keeps a reference only, so the accessor must outlive the row. One object serves all rows of a
  // snapshot: each row is a Begin, then the field calls, then a Post.
  explicit TSnapshotRow(TDozAccessor& Accessor) : FAccessor(Accessor) {}
  // False means no record was started; the fillers must not set fields or post after that.
  bool Begin() { return FAccessor.Append() >= 0; }
  void Text(int16_t FieldNo, const String& Value, bool Null = false) {
    FAccessor.SetAsStringW(FieldNo, Value, Null);
  }
  // Takes the data type from the column itself, so the same call serves bytes, small integers,
  // Booleans and enumerations. The value goes straight into the accessor's record buffer, and
  // DoneValue may run only after SetValue has used it. Pass Null only for columns declared
  // nullable.
  void Number(int16_t FieldNo, int64_t Value, bool Null = false) {
    TDozRelation& R = FAccessor.Relation();
    const TDozDataType& Type = *R.GetColumnDef(FieldNo)->DataType;
    TDozDataValue V;
    if (Null)
      Type.SetNull(V);
    else
      Type.SetInteger(V, Value);
    R.SetValue(FAccessor.GetRecordPtr(), FieldNo, V, Type);
    Type.DoneValue(V);
  }
  bool Post() { return FAccessor.Post() >= 0; }

 private:
  TDozAccessor& FAccessor;
};

using TFiller = std::function<void(TDozRelation& Table, TSnapshotRow& Row)>;

// A field number outside 1 to the column count gives an empty name instead of an access to a
// column that does not exist.
String ColumnNameOf(TDozRelation& Table, int16_t FieldNo) {
  return FieldNo >= 1 && FieldNo <= Table.GetColumnCount() ? Table.GetColumnDef(FieldNo)->Name : String();
}

// Index numbers of the table's indexes, with their files.
std::vector<std::pair<TDozIndexNo, TDozIndexFile*>> IndexesOf(TDozRelation& Table) {
  std::vector<std::pair<TDozIndexNo, TDozIndexFile*>> Indexes;
  // The last number is included, and numbers without an index file are left out, so the numbers in
  // the result can have gaps.
  for (TDozIndexNo No = 0; No <= Table.GetLastIndexNo(); ++No)
    if (TDozIndexFile* Index = Table.GetIndexFile(No)) Indexes.emplace_back(No, Index);
  return Indexes;
}

void FillUserTables(TDozRelation& Table, TSnapshotRow& Row) {
  // Only a base table has a file name and a key to show; any other relation gets empty texts in
  // both columns, which are not nullable.
  auto* Base = dynamic_cast<TDozBaseTable*>(&Table);
  if (!Row.Begin()) return;
  Row.Text(1, Table.StdName());
  Row.Text(2, Base != nullptr ? Base->FileName() : String());
  Row.Text(3, Base != nullptr ? Base->Key() : String());
  Row.Post();
}

void FillUserColumns(TDozRelation& Table, TSnapshotRow& Row) {
  for (int16_t No = 1; No <= Table.GetColumnCount(); ++No) {
    const TDozColumnDef& Column = *Table.GetColumnDef(No);
    const int8_t Type = Column.ColumnType();
    if (!Row.Begin()) return;
    Row.Text(1, Table.StdName());
    Row.Text(2, Column.Name);
    Row.Number(3, No);
    Row.Number(4, Type);
    Row.Number(5, Column.Nullable() ? 1 : 0);
    // The meaning of Precision depends on the column: the length of a string, the scale of a
    // number, the precision of a time, and null for the others. The added type test keeps text
    // columns of other types from showing a length.
    if (auto* Text = dynamic_cast<const TDozTextColumnDef*>(&Column);
        Text != nullptr && (Type == kColumnTypeString || Type == kColumnTypeWideString))
      Row.Number(6, Text->MaxLen());
    else if (auto* Number = dynamic_cast<const TDozNumberColumnDef*>(&Column))
      Row.Number(6, Number->Scale());
    else if (auto* Time = dynamic_cast<const TDozTimeColumnDef*>(&Column))
      Row.Number(6, Time->Precision());
    else
      Row.Number(6, 0, true);
    if (Column.Calculation() != nullptr) {
      const TDozCalculationPurposes Purposes = Column.CalculationPurposes();
      // The set of purposes is stored as a bit pattern: with bits 0 and 2 set, the field holds 5.
      Row.Number(7, static_cast<int64_t>(Purposes.to_ulong()));
      Row.Text(8, Column.CalculationSource());
    } else {
      // The column is not nullable: no calculation shows as no purposes.
      Row.Number(7, 0);
      Row.Text(8, String(), true);
    }
    // Specification also changes with the type: the collation of a text, the value list of an
    // enumeration or the linked table. A record id column gets an empty text, which is distinct
    // from the null of the types that have nothing to specify.
    if (Type == kColumnTypeString || Type == kColumnTypeMemo || Type == kColumnTypeWideString ||
        Type == kColumnTypeWideMemo)
      Row.Text(9, Column.Collation());
    else if (auto* Enum = dynamic_cast<const TDozEnumColumnDef*>(&Column))
      Row.Text(9, Enum->CalcEnumValueList(u','));
    else if (auto* Adl = dynamic_cast<const TDozAdlColumnDef*>(&Column))
      Row.Text(9, Adl->LinkedTable);
    else if (Type == kColumnTypeRecordId)
      Row.Text(9, String());
    else
      Row.Text(9, String(), true);
    if (!Row.Post()) return;
  }
}

void FillUserIndexes(TDozRelation& Table, TSnapshotRow& Row) {
  for (const auto& [No, Index] : IndexesOf(Table)) {
    const TDozSortDef* Def = Index->IndexDef();
    if (!Row.Begin()) return;
    Row.Text(1, Table.StdName());
    Row.Text(2, Index->Name());
    // Positions in the list "Hierarchical,Calculated". An index without a definition is still
    // listed, as hierarchical and not unique.
    Row.Number(3, Def != nullptr && Def->IsCalculated ? 2 : 1);
    Row.Number(4, Def != nullptr && Def->IsUnique ? 1 : 0);
    Row.Post();
  }
}

void FillUserIndexColumns(TDozRelation& Table, TSnapshotRow& Row) {
  for (const auto& [No, Index] : IndexesOf(Table)) {
    const TDozSortDef* Def = Index->IndexDef();
    // A calculated index has no column levels to list, and a closed one is passed over, so an
    // index can appear in sys_UserIndexes and have no rows here.
    if (!Index->IsOpen || Def == nullptr || Def->IsCalculated) continue;
    for (int32_t I = 0; I < Def->LevelCount; ++I) {
      if (!Row.Begin()) return;
      Row.Text(1, Table.StdName());
      Row.Text(2, Index->Name());
      Row.Text(3, ColumnNameOf(Table, Def->Items[static_cast<size_t>(I)].FieldNo));
      // Levels are counted from 0 in the definition and from 1 in the snapshot.
      Row.Number(4, I + 1);
      Row.Number(5, Def->Items[static_cast<size_t>(I)].Descending ? 2 : 1);
      Row.Post();
    }
  }
}

void FillUserKeyColumns(TDozRelation& Table, TSnapshotRow& Row) {
  // The record id column is shown as a key of its own under the name sys_Inr. Its test comes
  // before Begin so that a table without such a column does not start an empty record.
  if (Table.RecordIdFieldNo() > 0 && Row.Begin()) {
    Row.Text(1, Table.StdName());
    Row.Text(2, u"sys_Inr");
    Row.Text(3, ColumnNameOf(Table, Table.RecordIdFieldNo()));
    Row.Number(4, Table.RecordIdFieldNo());
    Row.Post();
  }
  for (const auto& [No, Index] : IndexesOf(Table)) {
    const TDozSortDef* Def = Index->IndexDef();
    if (Def == nullptr || !Def->IsUnique || Def->IsCalculated) continue;
    for (int32_t I = 0; I < Def->LevelCount; ++I) {
      const int16_t FieldNo = Def->Items[static_cast<size_t>(I)].FieldNo;
      if (!Row.Begin()) return;
      Row.Text(1, Table.StdName());
      Row.Text(2, Index->Name());
      Row.Text(3, ColumnNameOf(Table, FieldNo));
      // This is the column's number in the table, not its place in the key. A unique index on
      // fields 3 and 1 gives 3 and 1 here, while FillUserIndexColumns numbers the same levels 1
      // and 2.
      Row.Number(4, FieldNo);
      Row.Post();
    }
  }
}

void FillUserTableConstraints(TDozRelation& Table, TSnapshotRow& Row) {
  // Kind is a position in "PrimaryKey,Unique,ForeignKey,Check", so that list and the numbers
  // passed below must stay in step.
  const auto Add = [&](const String& Name, int32_t Kind) {
    if (!Row.Begin()) return;
    Row.Text(1, Name);
    Row.Text(2, Table.StdName());
    Row.Number(3, Kind);
    Row.Post();
  };
  for (const auto& [No, Index] : IndexesOf(Table)) {
    const TDozSortDef* Def = Index->IndexDef();
    if (Def == nullptr || !Def->IsUnique || Def->IsCalculated) continue;
    // Only the name sets the primary key apart from other unique indexes: sys_Primary in any case
    // gives 1, every other name 2.
    Add(Index->Name(), CompareTextFolded(Index->Name(), u"sys_Primary") == 0 ? 1 : 2);
  }
  for (int32_t I = 0; I < Table.GetConstraintCount(); ++I) Add(Table.GetConstraint(I)->Name(), 4);
  for (int32_t I = 0; I < Table.IntegrityRuleCount(); ++I) Add(Table.GetIntegrityRule(I)->Name(), 3);
}

// Positions in "NoAction,Cascade": 1 for no action and 2 for cascade. Any other action gives 0,
// which is neither of the two names.
int32_t RuleValue(TDozReferentialAction Action) {
  return Action == traNone ? 1 : (Action == traCascade ? 2 : 0);
}

void FillUserReferentialConstraints(TDozRelation& Table, TSnapshotRow& Row) {
  for (int32_t I = 0; I < Table.IntegrityRuleCount(); ++I) {
    const TDozForeignKeyDef& Rule = *Table.GetIntegrityRule(I);
    if (!Row.Begin()) return;
    Row.Text(1, Table.StdName());
    Row.Text(2, Rule.Name());
    Row.Text(3, Rule.ParentTableName());
    // A fixed text, not read from the rule or the parent, so the parent table need not be open to
    // describe the key.
    Row.Text(4, u"sys_Primary");
    Row.Number(5, RuleValue(Rule.UpdateAction()));
    Row.Number(6, RuleValue(Rule.DeleteAction()));
    Row.Post();
  }
}

void FillUserCheckConstraints(TDozRelation& Table, TSnapshotRow& Row) {
  for (int32_t I = 0; I < Table.GetConstraintCount(); ++I) {
    const TDozCheckDef& Check = *Table.GetConstraint(I);
    if (!Row.Begin()) return;
    Row.Text(1, Table.StdName());
    Row.Text(2, Check.Name());
    // The column is not nullable, so a check without a condition object shows an empty text.
    Row.Text(3, Check.Condition() != nullptr ? Check.Condition()->Source() : String());
    Row.Post();
  }
}

struct TSnapshot {
  const char16_t* Name;
  // Field 1 is the first entry. The filler addresses fields by these positions, so columns and
  // filler have to be changed together.
  std::vector<TSnapshotColumn> Columns;
  // Called once for each table described; it appends as many rows as that table needs, or none.
  TFiller Filler;
};

// The list is built at the first call and lives until the program ends, so the reference stays
// valid. The columns marked nullable are just those for which FillUserColumns can pass a null:
// Precision, Expression and Specification.
const std::vector<TSnapshot>& Snapshots() {
  constexpr int16_t W = kColumnTypeWideString, I16 = kColumnTypeSmallInt, B = kColumnTypeByte,
                    Bool = kColumnTypeBoolean, E = kColumnTypeEnum;
  static const std::vector<TSnapshot> List = {
      {u"sys_UserTables",
       {{u"TableName", W, 40, false, 0, nullptr}, {u"FileName", W, 255, false, 0, nullptr},
        {u"Key", W, 40, false, 16, nullptr}},
       FillUserTables},
      {u"sys_UserColumns",
       {{u"TableName", W, 40, false, 0, nullptr}, {u"ColumnName", W, 40, false, 0, nullptr},
        {u"Ordinal", I16, 0, false, 0, nullptr}, {u"DataType", B, 0, false, 0, nullptr},
        {u"Nullable", Bool, 0, false, 0, nullptr}, {u"Precision", I16, 0, true, 0, nullptr},
        {u"ExpressionType", B, 0, false, 0, nullptr}, {u"Expression", W, 255, true, 0, nullptr},
        {u"Specification", W, 255, true, 0, nullptr}},
       FillUserColumns},
      {u"sys_UserTableConstraints",
       {{u"ConstraintName", W, 40, false, 0, nullptr}, {u"TableName", W, 40, false, 0, nullptr},
        {u"ConstraintType", E, 0, false, 0, u"PrimaryKey,Unique,ForeignKey,Check"}},
       FillUserTableConstraints},
      {u"sys_UserKeyColumns",
       {{u"TableName", W, 40, false, 0, nullptr}, {u"IndexName", W, 40, false, 0, nullptr},
        {u"ColumnName", W, 40, false, 0, nullptr}, {u"Ordinal", I16, 0, false, 0, nullptr}},
       FillUserKeyColumns},
      {u"sys_UserCheckConstraints",
       {{u"TableName", W, 40, false, 0, nullptr}, {u"ConstraintName", W, 40, false, 0, nullptr},
        {u"CheckClause", W, 1000, false, 0, nullptr}},
       FillUserCheckConstraints},
      {u"sys_UserReferentialConstraints",
       {{u"TableName", W, 40, false, 0, nullptr}, {u"ConstraintName", W, 40, false, 0, nullptr},
        {u"ReferencedTableName", W, 40, false, 0, nullptr},
        {u"UniqueConstraintName", W, 40, false, 0, nullptr},
        {u"UpdateRule", E, 0, false, 0, u"NoAction,Cascade"},
        {u"DeleteRule", E, 0, false, 0, u"NoAction,Cascade"}},
       FillUserReferentialConstraints},
      {u"sys_UserIndexes",
       {{u"TableName", W, 40, false, 0, nullptr}, {u"IndexName", W, 40, false, 0, nullptr},
        {u"IndexKind", E, 0, false, 0, u"Hierarchical,Calculated"},
        {u"IsUnique", Bool, 0, false, 0, nullptr}},
       FillUserIndexes},
      {u"sys_UserIndexColumns",
       {{u"TableName", W, 40, false, 0, nullptr}, {u"IndexName", W, 40, false, 0, nullptr},
        {u"ColumnName", W, 40, false, 0, nullptr}, {u"Ordinal", I16, 0, false, 0, nullptr},
        {u"SortDirection", E, 0, false, 0, u"Ascending,Descending"}},
       FillUserIndexColumns},
  };
  return List;
}

// Gathers the names from the catalog, makes sure each table is open, and lets the filler append
// its rows through one shared accessor. A table that adds no rows does not stop the walk.
void FillSystemTable(TDozCatalog& Catalog, TDozRelation& Snapshot, const TFiller& Filler) {
  Snapshot.ClearDat();
  TDozAccessor Accessor(Snapshot, Snapshot.StdName() + u"_Temp");
  TSnapshotRow Row(Accessor);
  rtl::TStringList Names;
  Catalog.GetTableNames(Names);
  for (int32_t I = 0; I < Names.Count(); ++I) {
    // Keeps the stored registry and any other sys_ table out of the description, so the snapshots
    // list user tables only.
    if (IsSystemTableName(Names[I])) continue;
    TDozRltnIdx RltnIdx = Catalog.FindRltnIdx(Names[I]);
    // Remembered so that only tables opened for this visit are closed afterwards; a table that was
    // already open stays open for its users.
    const bool OpenedHere = RltnIdx <= 0;
    if (OpenedHere) RltnIdx = Catalog.TryOpenTable(Names[I], String(), 0, false, false);
    // Tables that cannot be opened are left out.
    if (RltnIdx <= 0) continue;
    if (TDozRelation* Table = Catalog.GetRelation(RltnIdx)) Filler(*Table, Row);
    if (OpenedHere) Catalog.TryCloseRelation(RltnIdx, false, true);
  }
}

}  // namespace

// Returns the relation number of a new temporary table, or a result of 0 or less when it could not
// be created. Each call builds and fills a fresh snapshot, even if an earlier one is still open.
// Later changes to the tables do not reach it; the caller has to open it again to see them.
TDozRltnIdx OpenSystemTable(TDozCatalog& Catalog, const String& TableName) {
  const String Name = ExtractFileBaseName(TableName);
  for (const TSnapshot& Snapshot : Snapshots()) {
    if (CompareTextFolded(Name, Snapshot.Name) != 0) continue;
    TDozColumnDefs Columns;
    for (const TSnapshotColumn& Column : Snapshot.Columns) Columns.Add(SnapshotColumn(Column));
    const TDozRltnIdx RltnIdx = TDozTableDefinition(Catalog).CreateAndOpenTempTable(Snapshot.Name, Columns);
    // Must come before the fill, which dereferences the relation found under this number.
    if (RltnIdx <= 0) return RltnIdx;
    FillSystemTable(Catalog, *Catalog.GetRelation(RltnIdx), Snapshot.Filler);
    return RltnIdx;
  }
  // Reached when the name matches no entry of the list, including unknown names with the sys_
  // prefix. The error carries the name as the caller gave it, not the shortened one used for the
  // comparison.
  return Catalog.Services().SetLastError(37, {TableName});
}

}  // namespace doz
