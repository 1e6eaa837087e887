// The table component's operations on the stored table as a whole: emptying, repair, indexes and
// full-text indexes, renaming, deleting, existence, file names, locks, usage, auto-increment.
#include <algorithm>

#include "components/DozTable.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "platform/data/DatabaseError.h"

namespace components {
using namespace data;

namespace {
// The progress function of long engine calls: reports to the thread's progress dataset.
const doz::TDozProgressFunc kProgress = [](int32_t done, int32_t total) -> int16_t {
  return ProgressCallback(done, total);
};
}  // namespace

void TDozTable::EmptyTable() {
  const bool wasActive = Active();
  if (!wasActive) Open();
  CheckBrowseMode();
  CheckResult(doz::DozTableEmpty(FTableHdl), rtl::Format(u"Emptying table %s", {FTableName}));
  // The cached count, the buffers and the position all belong to records that are gone, so each is
  // reset before the controls are told.
  FFilteredRecordCount = -1;
  ClearBuffers();
  First();
  DataEvent(deDataSetChange);
  if (!wasActive) Close();
}

// Starts a bulk append that must be ended by EndAppendFill, where the engine brings the indexes up
// to date.
void TDozTable::BeginAppendFill() {
  CheckActive();
  doz::DozTableBeginAppendFill(FTableHdl);
  FAppendFill = true;
}

void TDozTable::EndAppendFill() {
  CheckActive();
  // Cleared before the engine call, so the flag is off even if updating the indexes raises an
  // error.
  FAppendFill = false;
  CheckResult(doz::DozTableEndAppendFill(FTableHdl), rtl::Format(u"Updating index %s", {FTableName}));
}

void TDozTable::DeleteAll() {
  CheckBrowseMode();
  // The deletion below goes by the filter's marks, so they must be current first.
  UpdateFilter();
  int16_t result;
  // The filter text decides, not Filtered(): with a text set, only the marked records are deleted
  // even while filtering is switched off. Without a text the whole table is emptied.
  if (!Filter().empty()) {
    if (Filtered()) doz::DozTableActivateFilter(FTableHdl, false);
    result = doz::DozTableDeleteMarkedRecs(FTableHdl, {}, false);
    // Switched back on before the result is checked, so a failed deletion does not leave the
    // filter off.
    if (Filtered()) doz::DozTableActivateFilter(FTableHdl, true);
  } else {
    result = doz::DozTableEmpty(FTableHdl);
  }
  CheckResult(result, rtl::Format(u"Emptying table %s", {FTableName}));
  FFilteredRecordCount = -1;
  ClearBuffers();
  First();
  DataEvent(deDataSetChange);
}

void TDozTable::UpdateIndex(const String& name) {
  CheckActive();
  // For the length of the call the scope makes this dataset the one that kProgress reports to.
  TProgressScope progress(this);
  CheckResult(doz::DozRltnRefreshIndex(FRltnHdl, name.c_str(), kProgress), rtl::Format(u"Updating index %s", {name}));
}

void TDozTable::AddIndex(const String& name, const String& fields, TIndexOptions options, const String& descFields) {
  FieldDefs().Update();
  WithOpenDataSet([&] {
    TProgressScope progress(this);
    const String index = NormalizeIndexName(name);
    const String spec = BuildIndexSpec(fields, options, descFields);
    CheckResult(doz::DozRltnCreateIndex(FRltnHdl, index.c_str(), spec.c_str(), options.Contains(ixUnique), Capacity,
                                        kProgress),
                rtl::Format(u"Creating index \"%s\"", {name}));
  });
  // Marks the list of definitions as outdated, so that it is read again with the new index. Not
  // reached on failure.
  FIndexDefs.SetUpdated(false);
}

void TDozTable::DeleteIndex(const String& name) {
  // Deleting an index works on the relation, so no cursor is opened; a missing relation handle is
  // obtained first.
  if (FRltnHdl <= 0 || FDatabase == nullptr) {
    ConnectDatabase();
    OpenRelation();
  }
  const String index = NormalizeIndexName(name);
  CheckResult(doz::DozRltnDeleteIndex(FRltnHdl, index.c_str()), rtl::Format(u"Deleting index \"%s\"", {name}));
  FIndexDefs.SetUpdated(false);
}

void TDozTable::AddFulltextIndex2(const String& name, const String& fields, const String& dictionary,
                                  const String& additionalSeparators) {
  WithOpenDataSet([&] {
    TProgressScope progress(this);
    String list = fields;
    // The engine gets commas here: "Title;Author" becomes "Title,Author".
    std::replace(list.begin(), list.end(), u';', u',');
    // This function gets the dataset as a parameter, through the last argument of the engine call,
    // and passes it on explicitly.
    const doz::TDozProgressFunc2 report = [](int32_t done, int32_t total, void* param) {
      ProgressCallback(done, total, static_cast<TDozDataSet*>(param));
    };
    CheckResult(doz::DozRltnCreateFullTextIndex2(FRltnHdl, name.c_str(), list.c_str(), dictionary.c_str(),
                                                 additionalSeparators.c_str(), report, this),
                rtl::Format(u"Creating full-text index %s", {name}));
  });
  FFulltextIndexDefs.SetUpdated(false);
}

void TDozTable::AddFulltextIndex(const String& fields, const String& relationField,
                                 const String& counterIndexFileName, int32_t limit) {
  WithOpenDataSet([&] {
    const int16_t fieldNo = doz::DozTableGetFieldNo(FTableHdl, relationField.c_str());
    // A negative number is an error, 0 means that the column does not exist yet, and a positive
    // one that it does. Only for 0 are the keyword table and the column created.
    CheckResult(fieldNo, u"Adding full-text index");
    if (fieldNo == 0) {
      TDozTable keywords;
      keywords.SetDatabaseName(DatabaseName());
      keywords.SetTableName(FTableName + u"_Keywords");
      keywords.FieldDefsDoz().Add(u"Keyword", dtString, 40, true);
      keywords.FieldDefsDoz().Add(u"Frequency", dtSmallInt);
      keywords.FieldDefsDoz().Add(u"RecordId", dtAutoInc, 0, true);
      keywords.CreateTable();
      TDozFieldDef* relation = FieldDefsDoz().Add(relationField, dtRelation);
      // The specification of a relation column names the table it points to; DeleteFulltextIndex
      // finds the keyword table through it.
      relation->Specification = keywords.TableName();
      AlterTable();
    }
  });
  // Builds the index itself, and needs both this table and FullTextTable open.
  UpdateFulltextIndex(fields, relationField, counterIndexFileName, limit);
}

void TDozTable::UpdateFulltextIndex(const String& fields, const String& relationField,
                                    const String& counterIndexFileName, int32_t limit) {
  CheckActive();
  if (FullTextTable == nullptr || !FullTextTable->Active())
    DatabaseError(u"FullTextTable must be assigned and open to create full-text index", this);
  auto definition = std::make_unique<doz::TDozFullTextDefinition>();
  *definition = doz::TDozFullTextDefinition{};
  doz::StrPLCopyW(definition->IndexTable, FullTextTable->ShortName(), 44);
  doz::StrPLCopyW(definition->Relation, relationField, 40);
  // The column names one after the other, each ended by a zero, the list by one more.
  String list;
  String normalized = fields;
  std::replace(normalized.begin(), normalized.end(), u',', u';');
  rtl::TStringList items;
  doz::SplitQuotedString(normalized, u';', u'\0', items);
  for (int i = 0; i < items.Count(); ++i) {
    // Plain column names: the engine's full-text build reads no "$" column marks.
    list += items[i];
    list += u'\0';
  }
  // The additional zero ends the list: "Title,Author" becomes Title, zero, Author, zero, zero, 14
  // characters in all.
  list += u'\0';
  std::copy_n(list.begin(), std::min<size_t>(list.size(), 255), definition->FieldList);
  doz::StrPLCopyW(definition->ExtendedCharSet, u"_0123456789", 255);
  doz::StrPLCopyW(definition->ContraIndex, counterIndexFileName, 255);
  definition->ContraIndexIsAnsi = true;
  definition->MaxReference = limit;
  definition->WorkStep = 1000;
  definition->IncludeNewWords = true;
  {
    TProgressScope progress(this);
    CheckResult(doz::DozRltnCreateFullTextIndex(FRltnHdl, *definition, kProgress),
                rtl::Format(u"Creating full text index %s", {FullTextTable->TableName()}));
  }
  // The engine worked past the components' buffers, so both tables are read again.
  Refresh();
  FullTextTable->Refresh();
}

void TDozTable::UpdateFulltextIndex(const String& name) {
  TProgressScope progress(this);
  const doz::TDozProgressFunc2 report = [](int32_t done, int32_t total, void* param) {
    ProgressCallback(done, total, static_cast<TDozDataSet*>(param));
  };
  CheckResult(doz::DozRltnRefreshFullTextIndex(FRltnHdl, name.c_str(), report, this),
              rtl::Format(u"Updating full text index %s", {name}));
  if (Active()) Refresh();
}

void TDozTable::DeleteFulltextIndex(const String& fulltextIndexName) {
  CheckActive();
  // Below level 4 the index is a keyword table plus a relation column, and the name given is that
  // of the column. Its existence and type are checked before anything is deleted.
  if (FTableLevel < 4) {
    TField* field = FindField(fulltextIndexName);
    if (field == nullptr) DatabaseErrorFmt(SFieldNotFound, {fulltextIndexName}, this);
    TDozFieldDef* def = FieldDefsDoz().Find(fulltextIndexName);
    if (def == nullptr || def->DataTypeDoz() != dtRelation)
      DatabaseErrorFmt(u"Field %s is not a relation field", {fulltextIndexName}, this);
    TDozTable keywords;
    keywords.SetDatabaseName(DatabaseName());
    keywords.SetTableName(def->Specification);
    keywords.DeleteTable();
    // FieldDefs() holds the twin of this definition; removing it and altering the table takes the
    // column out of the stored table.
    FieldDefs().Delete(def->Twin()->Index());
    AlterTable();
    return;
  }
  // The engine's refusal is reported (deleting it silently would leave the index in place).
  CheckResult(doz::DozRltnDeleteFulltextIndex(FRltnHdl, fulltextIndexName.c_str()),
              rtl::Format(u"Deleting full-text index %s", {fulltextIndexName}));
  FFulltextIndexDefs.SetUpdated(false);
}

void TDozTable::RenameTable(const String& newTableName) {
  CheckInactive();
  ConnectDatabase();
  String directory, base, ext;
  doz::SplitFileName(newTableName, directory, base, ext);
  if (!directory.empty()) DatabaseError(u"Renaming a table cannot move it. Omit directory", this);
  CheckResult(doz::DozSessRenameTable(SessionHandle(), FTableName.c_str(), newTableName.c_str(), Password.c_str()),
              rtl::Format(u"Renaming table %s", {FTableName}));
  // The handle belongs to the relation under its old name. It and the component's name change only
  // after the engine has succeeded.
  FRltnHdl = 0;
  SetTableName(newTableName);
}

void TDozTable::DeleteTable() {
  CheckInactive();
  ConnectDatabase();
  FDatabase->CloseCachedTables();
  CheckResult(doz::DozSessDeleteTable(SessionHandle(), FTableName.c_str(), Password.c_str()),
              rtl::Format(u"Deleting table \"%s\"", {FTableName}));
  FRltnHdl = 0;
}

bool TDozTable::Exists() {
  if (Active()) return true;
  if (FTableName.empty()) return false;
  ConnectDatabase();
  // Only the answer 1 counts as existing, so an error code reads as false.
  return doz::DozSessExistsTable(SessionHandle(), FTableName.c_str()) == 1;
}

// An open table asks the engine for its file. For a closed one the name is worked out from the
// database directory, without a check that the file is there.
String TDozTable::TableFileName() {
  if (Active()) {
    doz::TDozTableInfo info{};
    CheckResult(doz::DozRltnGetTableInfo(FRltnHdl, info), u"Retrieving table info");
    return String(info.FileName);
  }
  const String directory = GetDatabaseDirectory();
  String name = doz::IsAbsoluteFileName(FTableName) || directory.empty()
                    ? FTableName
                    : doz::ExpandRelativePath(directory, FTableName);
  String dir, base, ext;
  doz::SplitFileName(name, dir, base, ext);
  // Only a name without extension gets one, by the level: "Orders" becomes "Orders.tdbt" above
  // level 5 and "Orders.dat" up to 5.
  if (ext.empty()) name += FTableLevel > 5 ? u".tdbt" : u".dat";
  return name;
}

// The name in upper case without its directory. The two table extensions are dropped, others stay:
// "Orders.dat" gives "ORDERS", "Orders.bak" gives "ORDERS.BAK".
String TDozTable::ShortName() const {
  String dir, base, ext;
  doz::SplitFileName(FTableName, dir, base, ext);
  String name = base + ext;
  if (rtl::SameText(ext, u".dat") || rtl::SameText(ext, u".tdbt")) name = base;
  return rtl::AnsiUpperCase(name);
}

void TDozTable::LockTable(TDozLockType lockType) {
  CheckActive();
  // 1 stands for the write lock and 2 for any other type; UnlockTable must pass the same number to
  // release what was locked here.
  CheckResult(doz::DozTableLock(FTableHdl, lockType == tltWriteLock ? 1 : 2, 100),
              rtl::Format(u"Locking table %s", {FTableName}));
}

void TDozTable::UnlockTable(TDozLockType lockType) {
  CheckActive();
  CheckResult(doz::DozTableUnlock(FTableHdl, lockType == tltWriteLock ? 1 : 2),
              rtl::Format(u"Unlocking table %s", {FTableName}));
}

void TDozTable::GetUsage(doz::flat::TDozTableUsage& usage) {
  CheckActive();
  CheckResult(doz::DozTableGetUsage(FTableHdl, usage), u"Retrieving table usage");
}

void TDozTable::SetNextAutoIncValue(int16_t fieldNo, int32_t value) {
  CheckActive();
  CheckResult(doz::DozTableSetNextRecordId(FTableHdl, fieldNo, value), u"Setting AutoInc value");
}

}  // namespace components
