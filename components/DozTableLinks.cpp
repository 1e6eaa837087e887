// The two features of TDozTable that bind it to something outside its own records: the
// master/detail link (the engine's link between two engine tables, or an SQL condition on the
// master's field values for any other master) and the word filter (a full-text search that
// restricts the records).
#include <algorithm>
#include <memory>

#include "components/DozHelpers.h"
#include "components/DozTable.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "platform/data/DatabaseError.h"
#include "platform/runtime/StringList.h"

namespace components {
using namespace data;

namespace {
constexpr int16_t kColumnTypeAutoInc = 9;
constexpr int16_t kLinkDescMaxLen = 511;
constexpr int16_t kIndexDescMaxLen = 1023;

std::vector<String> FieldList(const String& text) {
  rtl::TStringList list;
  doz::SplitQuotedString(text, u';', u'"', list);
  std::vector<String> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

// "$a,$b" from "a; b".
String DollarList(const String& fields) {
  String text;
  rtl::TStringList items;
  doz::SplitQuotedString(fields, u';', u'\0', items);
  for (int i = 0; i < items.Count(); ++i) {
    if (i > 0) text += u',';
    text += u"$" + rtl::Trim(items[i]);
  }
  return text;
}

bool IsLinkOrRelation(TDozFieldDef* def) {
  return def != nullptr && (def->DataTypeDoz() == dtLink || def->DataTypeDoz() == dtRelation);
}
}  // namespace

// Builds the engine's text for a link between two tables, detail side first. Detail "Orders" with
// "CustNo;Region" and master "Customers" with "Id;Area" give
// "$Orders[$CustNo,$Region]=$Customers[$Id,$Area]".
String BuildStaticLinkText(const String& detailTable, const String& detailFields, const String& masterTable,
                           const String& masterFields) {
  return rtl::Format(u"$%s[%s]=$%s[%s]",
                     {detailTable, DollarList(detailFields), masterTable, DollarList(masterFields)});
}

// Link texts name a table without its directory, and without the extension when that is ".dat" in
// upper or lower case: "orders.DAT" becomes "orders", while "orders.tmp" stays whole.
String LinkTableName(const String& tableName) {
  String dir, base, ext;
  doz::SplitFileName(tableName, dir, base, ext);
  return rtl::SameText(ext, u".dat") ? base : base + ext;
}

// ======== properties ========

void TDozTable::SetMasterSource(TDataSource* value) {
  if (value != nullptr && (value->IsLinkedTo(this) || IsLinkedTo(value)))
    DatabaseError(SCircularDataLink, this);
  if (FMasterSource != nullptr) FMasterSource->RemoveFreeNotification(this);
  FMasterSource = value;
  if (value != nullptr) value->FreeNotification(this);
  // Clearing the source takes effect at once. A new source is set up here only if this table's
  // relation is open, because SetupMasterLink asks the engine about the link by FRltnHdl.
  if (value == nullptr || FRltnHdl > 0) SetupMasterLink();
  if (value != nullptr && Active() && FTableHdl > 0) MasterChanged();
}

// While the table is closed this is the property as set. While it is open an engine link answers
// an empty text, because its names are the master's whole field list, put there by
// SetupMasterLink.
String TDozTable::MasterFields() const {
  if (!Active()) return FMasterFields;
  return FMasterLink.FIsAdlLink ? String() : FMasterLink.FieldNames();
}

void TDozTable::SetMasterFields(const String& value) {
  FMasterFields = value;
  FMasterLink.SetFieldNames(value);
}

void TDozTable::SetDetailFields(const String& value) {
  if (value == FDetailFields) return;
  FDetailFields = value;
  if (FTableHdl > 0) {
    SetupMasterLink();
    if (Active()) MasterChanged();
  }
}

void TDozTable::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  TDozDataSet::Notification(component, operation);
  if (operation != rtl::TOperation::opRemove || component == nullptr) return;
  if (component == FullTextTable) FullTextTable = nullptr;
  if (component == FMasterSource) {
    FMasterSource = nullptr;
    SetupMasterLink();
  }
}

// ======== setting the link up and applying it ========

void TDozTable::SetupMasterLink() {
  if (FMasterSource == nullptr) {
    FMasterLink.SetDataSource(nullptr);
    return;
  }
  auto* master = dynamic_cast<TDozTable*>(FMasterSource->DataSet());
  // With another TDozTable as master and no master fields named, the engine is asked for a link
  // between the two relations. That takes both handles, so the master's relation is opened if
  // necessary.
  if (master != nullptr && FMasterFields.empty()) {
    master->ConnectDatabase();
    if (master->FRltnHdl <= 0) master->OpenRelation();
    std::vector<char16_t> parent(kLinkDescMaxLen + 1, 0), child(kLinkDescMaxLen + 1, 0);
    if (doz::DozRltnGetMasterLink(FRltnHdl, master->FRltnHdl, parent.data(), child.data(), kLinkDescMaxLen,
                                  kLinkDescMaxLen) > 0) {
      String names;
      for (int i = 0; i < master->FieldCount(); ++i)
        names += (i > 0 ? u";" : u"") + master->Fields(i)->DisplayName();
      FMasterLink.SetDataSource(FMasterSource);
      FMasterLink.SetFieldNames(names);
    }
    FMasterLink.FIsAdlLink = true;
    return;
  }
  FMasterLink.SetDataSource(FMasterSource);
  FMasterLink.SetFieldNames(FMasterFields);
  FMasterLink.FIsAdlLink = false;
}

// Looks through the table's columns, numbered from 1, on a temporary cursor and returns the name
// of the first auto-increment one. The result is empty when the relation, the cursor or such a
// column cannot be had.
String TDozTable::AutoIncColumnOf(const String& tableName) {
  const int16_t relation = doz::DozSessFindRltnHdl(SessionHandle(), tableName.c_str());
  if (relation <= 0) return String();
  const int16_t cursor = doz::DozTableCreate(relation, u"FindAutoInc_Temp");
  if (cursor <= 0) return String();
  String name;
  const int16_t count = doz::DozTableGetNumFields(cursor);
  for (int16_t i = 1; i <= count && name.empty(); ++i) {
    if (doz::DozTableGetDataType(cursor, i) != kColumnTypeAutoInc) continue;
    auto spec = std::make_unique<doz::TDozFieldSpec>();
    doz::DozTableGetFieldSpec(cursor, i, *spec);
    name = String(spec->Name);
  }
  doz::DozTableDelete(cursor);
  return name;
}

// Fills in whichever side of the link was not named and returns the engine's link text. An empty
// text means that nothing usable was named: neither side, or a detail field that is no link or
// relation column to the master's table.
String TDozTable::MasterLinkText(TDozTable& master) {
  const String mt = LinkTableName(master.FTableName), dt = LinkTableName(FTableName);
  if (FMasterFields.empty()) {
    if (FDetailFields.empty()) return String();
    TDozFieldDef* def = FieldDefsDoz().Find(FDetailFields);
    if (!IsLinkOrRelation(def) || !rtl::SameText(def->Specification, mt)) return String();
    // A link column points at the master's auto-increment column, so that column stands on the
    // master side; for a relation column the list stays empty. With "Cust" in "Orders" linking to
    // "Customers" and its auto-increment column "Id", the text is
    // "$Orders[$Cust]=$Customers[$Id]".
    const String masterList = def->DataTypeDoz() == dtLink ? AutoIncColumnOf(mt) : String();
    return BuildStaticLinkText(dt, FDetailFields, mt, masterList);
  }
  String detailList = FDetailFields;
  if (detailList.empty()) {
    // The same names are assumed on both sides, unless the master field is itself a link or
    // relation column to the detail table; then the detail side is found as above, with the roles
    // exchanged.
    detailList = FMasterFields;
    TDozFieldDef* def = master.FieldDefsDoz().Find(FMasterFields);
    if (IsLinkOrRelation(def) && rtl::SameText(def->Specification, dt))
      detailList = def->DataTypeDoz() == dtLink ? AutoIncColumnOf(dt) : String();
  }
  return BuildStaticLinkText(dt, detailList, mt, FMasterFields);
}

String TDozTable::CurrentIndexDescription() {
  if (FIndexName.empty()) return String();
  std::vector<char16_t> desc(kIndexDescMaxLen + 1, 0);
  doz::DozRltnGetIndexDesc(FRltnHdl, FIndexName.c_str(), desc.data(), kIndexDescMaxLen, false, false);
  return String(desc.data());
}

void TDozTable::ApplyMasterLink() {
  TDataSet* masterSet = FMasterSource != nullptr ? FMasterSource->DataSet() : nullptr;
  if (masterSet == nullptr || !masterSet->Active()) return;
  if (FTableHdl < 1) DatabaseErrorFmt(u"Opening RuzozAZ detail table %s", {FTableName}, this);
  if (auto* master = dynamic_cast<TDozTable*>(masterSet)) {
    const String linkText = MasterLinkText(*master);
    master->BeginStoredProcedure();
    const String sortBy = CurrentIndexDescription();
    // The link is made for one master record, given by its number, so MasterChanged has to apply
    // it anew.
    const int16_t result = doz::DozTableLink(FTableHdl, master->FTableHdl, doz::DozTableGetRecNo(master->FTableHdl),
                                             linkText.c_str(), sortBy.c_str());
    if (result < 0) RaiseDozError(SessionHandle(), u"Linking to master table:" + linkText, result);
    return;
  }
  // From here on the master is no TDozTable. Only field values can be compared, and for those the
  // names are required.
  if (FMasterFields.empty()) DatabaseError(SDozNoMasterFields, this);
  const std::vector<String> masters = FieldList(FMasterFields);
  const std::vector<String> details = FieldList(FDetailFields.empty() ? FMasterFields : FDetailFields);
  String condition;
  // Fields pair by position up to the end of the shorter list: "A;B;C" with "X;Y" gives A with X
  // and B with Y.
  for (size_t i = 0; i < masters.size() && i < details.size(); ++i) {
    TField* masterField = masterSet->FieldByName(masters[i]);
    String part;
    // In SQL a comparison with NULL by "=" is never true, so an empty master field needs its own
    // form.
    if (masterField->IsNull()) {
      part = rtl::Format(u"%s IS NULL", {details[i]});
    } else {
      String literal;
      // The literal is written in the type of the detail field, since that is the column the
      // engine compares; the master's type may differ.
      TDozFieldDef* def = FieldDefsDoz().Find(details[i]);
      if (def == nullptr) DatabaseErrorFmt(SFieldNotFound, {details[i]}, this);
      try {
        literal = FormatConditionValue(masterField->Value(), def->DataTypeDoz(), def->Precision());
      } catch (const rtl::Exception&) {
        DatabaseError(SDozMasterDetailFieldType, this);
      }
      part = rtl::Format(u"%s = %s", {details[i], literal});
    }
    condition += (condition.empty() ? u"" : u" and ") + part;
  }
  int16_t result = doz::DozTableSetSQLFilter(FTableHdl, condition.c_str(), 1, true);
  // The filter is switched on only if the engine accepted the condition; a failure of either step
  // ends in the same error.
  if (result >= 0) result = doz::DozTableActivateFilter(FTableHdl, true);
  if (result < 0) RaiseDozErrorFmt(SessionHandle(), u"Opening RuzozAZ detail table %s", {FTableName}, result);
  const String order = CurrentIndexDescription();
  doz::DozTableSetSortOrder(FTableHdl, order.c_str());
}

void TDozTable::MasterChanged() {
  if (!Active() || FTableHdl <= 0) return;
  CheckBrowseMode();
  // The record number is kept across the new link. If that record can still be reached the cursor
  // stays on it, otherwise it goes to the first one. A negative number is raised to 0, because the
  // cast would turn it into a huge one.
  const int32_t recNo = doz::DozTableGetRecNo(FTableHdl);
  ApplyMasterLink();
  if (doz::DozTableSetRecNo(FTableHdl, static_cast<uint32_t>(std::max<int32_t>(recNo, 0))) >= 1) {
    FOutOfTableState = ootNone;
    Resync({});
  } else {
    First();
  }
}

void TDozTable::MasterDisabled() {
  if (!Active() || FTableHdl <= 0) return;
  // The link is removed by giving up the cursor that carries it. Change callback, filter and order
  // belonged to that cursor and are set again on the new one; FFilterUpdated is cleared to have
  // the filter applied afresh.
  doz::DozTableDelete(FTableHdl);
  FTableHdl = 0;
  OpenCursorHandle();
  doz::DozTableSetOnChange(FTableHdl, &TDozDatabase::TableChangeCallback);
  FFilterUpdated = false;
  OpenFilter();
  ApplyOrder();
  First();
}

// ======== inserting into a detail ========

void TDozTable::InternalInsert() {
  TDataSet* masterSet = FMasterSource != nullptr ? FMasterSource->DataSet() : nullptr;
  if (auto* master = dynamic_cast<TDozDataSet*>(masterSet); master != nullptr && master->Active())
    master->BeginStoredProcedure();  // the engine takes the link values from the master's record
  TDozDataSet::InternalInsert();
}

void TDozTable::DoOnNewRecord() {
  TDataSet* masterSet = FMasterSource != nullptr ? FMasterSource->DataSet() : nullptr;
  // Only masters from outside the engine are handled here; for a TDozDataSet master the engine
  // takes the link values itself.
  if (masterSet != nullptr && masterSet->Active() && dynamic_cast<TDozDataSet*>(masterSet) == nullptr) {
    const std::vector<String> masters = FieldList(FMasterFields);
    const std::vector<String> details = FieldList(FDetailFields.empty() ? FMasterFields : FDetailFields);
    for (size_t i = 0; i < masters.size() && i < details.size(); ++i) {
      try {
        FieldByName(details[i])->AssignValue(masterSet->FieldByName(masters[i])->Value());
      } catch (const rtl::Exception&) {
        // a pair that does not fit is left out; the next pair is tried
      }
    }
  }
  TDozDataSet::DoOnNewRecord();
}

// ======== word filter ========

void TDozTable::ApplyFilter(const String& text, const String& wordFilter, TFilterOptions options) {
  TDozDataSet::ApplyFilter(text, wordFilter, options);
  if (wordFilter.empty()) return;
  FFilterUpdated = false;  // until the word filter is in place too
  TProgressScope progress(this);
  // Tables below level 4 search through a separate keyword table, the others through a named
  // full-text index. Either way the call is told whether a filter text was given too.
  if (FTableLevel < 4) {
    ApplyKeywordFilter(wordFilter, !text.empty());
  } else {
    const int16_t result = doz::DozTableSetWordFilter(FTableHdl, FulltextIndexName.c_str(), wordFilter.c_str(),
                                                      static_cast<int16_t>(text.empty() ? 1 : 6));
    CheckResult(result, u"Setting word filter");
  }
  FFilterUpdated = true;
}

// Finds the keyword table, then the column that relates it to this table, and has the engine mark
// the records found for the words. andMarks is true when a filter text was applied before.
void TDozTable::ApplyKeywordFilter(const String& wordFilter, bool andMarks) {
  if (FullTextTable != nullptr && !FullTextTable->Active()) DatabaseError(SDozKeywordTableInactive, this);
  String keywordName;
  int16_t keywordRelation = 0;
  if (FullTextTable != nullptr) {
    FullTextTable->FreeNotification(this);
    keywordName = FullTextTable->TableName();
    keywordRelation = FullTextTable->FRltnHdl;
  } else {
    if (FulltextIndexDefs().Count() == 0) DatabaseError(SDozKeywordTableInactive, this);
    keywordName = FulltextIndexDefs().Items(0)->Name();
    keywordRelation = std::max<int16_t>(doz::DozSessFindRltnHdl(SessionHandle(), keywordName.c_str()), 0);
  }
  // The engine gives the relation columns zero-separated and answers 0 also when there is none.
  std::vector<char16_t> names(kIndexDescMaxLen + 1, 0);
  if (doz::DozRltnFullTextIndexGetRelationNames(FRltnHdl, keywordRelation, names.data(), kIndexDescMaxLen) < 0)
    DatabaseError(SDozKeywordTableNotLinked, this);
  // The conversion stops at the first zero and the cut at the first comma, so only the first
  // relation column is used: Words, zero, Tags, zero gives "Words".
  String column(names.data());
  column = column.substr(0, column.find(u','));
  if (column.empty()) DatabaseError(SDozKeywordTableNotLinked, this);
  char16_t relationTable[45] = {};
  doz::DozRltnGetRelationTableName(FRltnHdl, column.c_str(), relationTable, 44);
  auto search = std::make_unique<doz::TDozFullTextSearch>();
  *search = doz::TDozFullTextSearch{};
  doz::StrPLCopyW(search->IndexTable, keywordName, 44);
  doz::StrPLCopyW(search->RelationList, String(relationTable), 255);
  doz::StrPLCopyW(search->Expression, wordFilter, 255);
  // The same characters that UpdateFulltextIndex passes when it builds the index; with different
  // ones, search and index could divide words differently.
  doz::StrPLCopyW(search->ExtendedCharSet, u"_0123456789", 255);
  search->Mask = 0;
  const int32_t result = doz::DozTableMarkFullText(FTableHdl, *search, andMarks, [](int32_t done, int32_t total) {
    return ProgressCallback(done, total);
  });
  CheckResult(result, u"Setting filter");
}

}  // namespace components
