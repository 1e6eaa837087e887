/*
 * Runs an engine table through the string interface by way of two handles that Open sets and Close
 * drops: FRltnIdx, from which the relation is looked up for column facts, and FAccessor, which
 * carries the record cursor. Column definitions have to be added before Open, because Open hands
 * them to the table creation when Writing is set. While no table is open, the column and field
 * methods answer with empty values, but Append and Post raise ETable with code -1. The end of the
 * data has no flag of its own: it is the accessor's record number falling below 1.
 */
#include "components/external/ExtDozTable.h"

#include "engine/access/DozAccessor.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/DozData.h"

namespace components::external {

namespace {
constexpr int32_t kCapacity = 10000000;
constexpr uint16_t kAllRights = 15;
}  // namespace

TExtDozTable::TExtDozTable(doz::TDozCatalog& catalog) : FCatalog(catalog) {}

TExtDozTable::~TExtDozTable() { Close(); }

void TExtDozTable::AddColumnDef(std::unique_ptr<doz::TDozColumnDef> columnDef) {
  FColumnDefs.Add(std::move(columnDef));
}

doz::TDozRelation* TExtDozTable::Relation() const { return FRltnIdx > 0 ? FCatalog.GetRelation(FRltnIdx) : nullptr; }

int TExtDozTable::ColumnCount() const {
  doz::TDozRelation* relation = Relation();
  return relation != nullptr ? relation->ColumnCount() : 0;
}

String TExtDozTable::GetColumnName(int index) const {
  doz::TDozRelation* relation = Relation();
  return relation != nullptr ? relation->GetFieldName(static_cast<int16_t>(index + 1)) : String();
}

int16_t TExtDozTable::GetColumnType(int index) const {
  doz::TDozRelation* relation = Relation();
  return relation != nullptr ? relation->GetDataType(static_cast<int16_t>(index + 1)) : int16_t{0};
}

int32_t TExtDozTable::GetColumnWidth(int index) const {
  doz::TDozRelation* relation = Relation();
  return relation != nullptr ? relation->GetFieldSize(static_cast<int16_t>(index + 1)) : 0;
}

String TExtDozTable::GetFieldString(int index) {
  String text;
  if (FAccessor != nullptr) FAccessor->GetAsString(static_cast<int16_t>(index + 1), text);
  return text;
}

void TExtDozTable::SetFieldString(int index, const String& text) {
  // GetColumnType counts from 0 and adds the 1 itself, so the index goes in unshifted here, while
  // the accessor call below needs index + 1.
  if (FAccessor == nullptr || GetColumnType(index) == doz::kColumnTypeRecordId) return;
  FAccessor->SetAsStringW(static_cast<int16_t>(index + 1), text, false);
}

void TExtDozTable::Open() {
  if (Writing) {
    doz::TDozTableDefinition definition(FCatalog);
    const int16_t created =
        definition.CreateTable(FTableName, String(), doz::temNone, String(), TableLevel, kCapacity, &FColumnDefs,
                               nullptr, nullptr, nullptr, nullptr, doz::rfmAll, nullptr);
    // A negative result is the failure code and travels on as the code of ETable.
    if (created < 0) throw ETable::CreateFmt(u"Could not create RuzozAZ table \"%s\".", created, {FTableName});
  }
  const doz::TDozRltnIdx opened = FCatalog.OpenTable(FTableName, Key, kAllRights, false, false, false);
  if (opened <= 0)
    throw ETable::CreateFmt(u"Could not open RuzozAZ table \"%s\".", static_cast<int16_t>(opened), {FTableName});
  FRltnIdx = FCatalog.FindRltnIdx(FTableName);
  // The index found under the table name is preferred; the one OpenTable returned serves when the
  // lookup gives none.
  if (FRltnIdx <= 0) FRltnIdx = opened;
  FAccessor = FCatalog.GetAccessor(FRltnIdx);
}

void TExtDozTable::Close() {
  if (Writing && FAccessor != nullptr) {
    // Must come before FRltnIdx is reset, since Relation() finds the relation through it.
    if (doz::TDozRelation* relation = Relation()) relation->Flush(true);
  }
  // The catalog is asked first whether it still knows the index. A second Close, such as the
  // destructor's, finds FRltnIdx at 0 and skips this.
  if (FRltnIdx > 0 && FCatalog.IsValidRltnIdx(FRltnIdx)) FCatalog.TryCloseRelation(FRltnIdx, true, true);
  FRltnIdx = 0;
  FAccessor = nullptr;
  FColumnDefs.Clear();
}

void TExtDozTable::First() {
  if (FAccessor != nullptr) FAccessor->First();
}

void TExtDozTable::Next() {
  // Moving before the first record is what ends a read loop, because Eof tests for a record number
  // below 1.
  if (FAccessor != nullptr && FAccessor->Next() < 0) FAccessor->ToBoT();
}

bool TExtDozTable::Eof() { return FAccessor == nullptr || FAccessor->RecordNo() < 1; }

void TExtDozTable::Append() {
  const int16_t result = FAccessor != nullptr ? FAccessor->Append() : int16_t{-1};
  if (result < 0) throw ETable::CreateFmt(u"Could not append to table \"%s\".", result, {FTableName});
}

void TExtDozTable::Post() {
  const int16_t result = FAccessor != nullptr ? FAccessor->Post() : int16_t{-1};
  if (result < 0) throw ETable::CreateFmt(u"Could not post to table \"%s\".", result, {FTableName});
}

void TExtDozTable::Flush() {
  if (doz::TDozRelation* relation = Relation()) relation->Flush(false);
}

int64_t TExtDozTable::Size() { return FAccessor != nullptr ? FAccessor->RecordCount() : 0; }

// Record numbers count from 1, so record 1 reports position 0 and record 10 reports 9.
int64_t TExtDozTable::Position() { return FAccessor != nullptr ? FAccessor->RecordNo() - 1 : 0; }

}  // namespace components::external
