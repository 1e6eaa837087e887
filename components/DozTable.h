// DozTable: TDozTable, the dataset of one stored table of the engine. On top of the dataset
// core it opens the table's relation and a cursor on it, chooses the cursor's order by index
// name or field list, searches by key on the current index and limits the cursor to key ranges,
// reads the table's definitions back (indexes, full-text indexes, foreign keys, checks), and
// offers the maintenance of the table as a whole: emptying, repair, indexes, renaming, deleting,
// locks, and creating or restructuring it from the component's definitions.
//
// Key values go to one of three key buffers (lookup, range start, range end), record buffers of
// the dataset's layout allocated while the table is open; in the key-editing state the fields
// read and write the chosen one.
#pragma once
#include <memory>

#include "components/DozBatchMove.h"
#include "components/DozDataSet.h"
#include "components/DozDatabase.h"
#include "engine/session/DozInterface.h"
#include "platform/data/DataSource.h"

namespace components {

enum TDozTableOpenMode { tomDefault, tomForce };
enum TDozLockType { tltWriteLock, tltTotalLock };

// Framework error texts of the table component (part of the interface).
inline constexpr char16_t SDozNoTableName[] = u"No table name defined for \"%s\".";
inline constexpr char16_t SDozIndexMissing[] = u"The index %s does not exist";
inline constexpr char16_t SDozGotoKeyNeedsIndex[] = u"GotoKey needs an active index";
inline constexpr char16_t SDozNoActiveIndex[] = u"This operation requires an active index.";
inline constexpr char16_t SDozIndexFieldCount[] = u"Active index has only %d fields";
inline constexpr char16_t SDozTablesIncompatible[] = u"Source and destination tables are incompatible";
inline constexpr char16_t SDozTableLevelRange[] = u"Table level %d is not one of 1 to 6";
inline constexpr char16_t SDozNoMasterFields[] = u"You need to define a value for MasterFields";
inline constexpr char16_t SDozMasterDetailFieldType[] = u"Cannot use this field type for master-detail relationship";
inline constexpr char16_t SDozKeywordTableInactive[] = u"Keyword table must be defined and active for keyword filtering";
inline constexpr char16_t SDozKeywordTableNotLinked[] =
    u"The full text table is not linked via a relation field or its first column is not alphanumeric";

// The link of a detail table to its master's data source. FIsAdlLink: the detail follows the
// database's link model (link and relation columns between the two tables) instead of
// MasterFields.
class TDozMasterDataLink : public data::TMasterDataLink {
 public:
  using data::TMasterDataLink::TMasterDataLink;
  bool FIsAdlLink = false;
};

// The engine's static link text "$Dt[$d1,$d2]=$Mt[$m1]" of a detail table Dt and a master table
// Mt; the lists are ";"-separated field names, each trimmed.
String BuildStaticLinkText(const String& detailTable, const String& detailFields, const String& masterTable,
                           const String& masterFields);
// A table's file name without directory and without a ".dat" extension.
String LinkTableName(const String& tableName);

class TDozTable : public TDozDataSet {
 public:
  // Exclusive and ReadOnly false, TableLevel 6, Capacity 10000000, FlushMode tfmDefault.
  explicit TDozTable(rtl::TComponent* owner = nullptr);
  ~TDozTable() override;

  // ---- identity and open options ----
  const String& TableName() const { return FTableName; }
  // Refused on an open table; a change tells the data links.
  void SetTableName(const String& value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);  // refused on an open table
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);  // refused on an open table
  // The level read at the last open (6 before any), or the level assigned since.
  void SetTableLevel(int32_t value);  // 1..6
  String Password;
  String Collation;
  int32_t Capacity = 10000000;
  TDozEncryptionMethod EncryptionMethod = temDefault;
  TDozFlushMode FlushMode = tfmDefault;
  TDozTableOpenMode OpenMode = tomDefault;
  bool StoreDefs = false;
  int16_t RelationHandle() const { return FRltnHdl; }

  // The core's settings and, from another table component, its table, options, order by name,
  // definitions and master link (not IndexFieldNames).
  void Assign(data::TDataSet& source) override;

  // ---- master/detail ----
  data::TDataSource* MasterSource() const { return FMasterSource; }
  // Refuses a source whose dataset follows this table ("Circular datalinks are not allowed");
  // an open table follows the new master at once.
  void SetMasterSource(data::TDataSource* value);
  // While open, the master link's field names (empty for a link-model link); else as stored.
  String MasterFields() const;
  void SetMasterFields(const String& value);
  const String& DetailFields() const { return FDetailFields; }
  void SetDetailFields(const String& value);
  const TDozMasterDataLink& MasterLink() const { return FMasterLink; }
  data::TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

  // ---- order ----
  const String& IndexName() const { return FIndexName; }
  // The same text does nothing; ".ind"/".tdbi" are dropped; the current record stays current.
  void SetIndexName(const String& value);
  const String& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const String& value);
  void GetIndexNames(rtl::TStringList& list);

  // ---- definitions read from the table ----
  data::TIndexDefs& IndexDefs() { return FIndexDefs; }
  TDozFulltextIndexDefs& FulltextIndexDefs() { return FFulltextIndexDefs; }
  void UpdateIndexDefs() override;
  void ReadForeignKeyDefs(TDozForeignKeyDefs& defs) override;
  bool ReadFulltextIndexDefs(TDozFulltextIndexDefs& defs) override;
  void DefChanged(data::TDefCollection* sender) override;

  // ---- search by key and ranges ----
  void SetKey() { SetKeyBuffer(kiLookup, true); }
  void EditKey() { SetKeyBuffer(kiLookup, false); }
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const data::TConstList& keyValues);
  void FindNearest(const data::TConstList& keyValues);
  void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
  void ApplyRange();
  void SetRange(const data::TConstList& startValues, const data::TConstList& endValues);
  void CancelRange();
  // Puts this table on the record `table` stands on (same database and table).
  void GotoCurrent(TDozTable& table);

  // ---- maintenance ----
  void EmptyTable();
  void DeleteAll();
  // A fill of the empty table by appends (EmptyTable, then Insert and Post row by row): its
  // indexes that admit equal keys are built once by EndAppendFill (or before anything else
  // changes the table or a flush writes it) instead of entry by entry. Nothing may read the
  // table in the order of such an index meanwhile (IndexName empty: record order). A table that
  // holds records fills as ever. While the fill runs without a range, filter or master, a post
  // whose row the engine stores as written (no computed, auto-numbered, blob, link, relation,
  // GUID or ranged column) takes that row as the row it reads back instead of reading it.
  void BeginAppendFill();
  void EndAppendFill();
  void RepairTable() { AlterTable(); }
  void UpdateIndex(const String& name);
  void AddIndex(const String& name, const String& fields, data::TIndexOptions options,
                const String& descFields = String());
  void DeleteIndex(const String& name);
  // Keyword-table full text: the keyword table (FullTextTable, open) gets the words of Fields
  // through the relation field RelationField (made, with a keyword table TableName + "_Keywords",
  // when the table has no such field yet).
  void AddFulltextIndex(const String& fields, const String& relationField, const String& counterIndexFileName,
                        int32_t limit);
  void UpdateFulltextIndex(const String& fields, const String& relationField, const String& counterIndexFileName,
                           int32_t limit);
  TDozTable* FullTextTable = nullptr;  // not owned
  String FulltextIndexName;
  void AddFulltextIndex2(const String& name, const String& fields, const String& dictionary,
                         const String& additionalSeparators);
  void UpdateFulltextIndex(const String& name);
  void DeleteFulltextIndex(const String& fulltextIndexName);
  void RenameTable(const String& newTableName);
  void DeleteTable();
  bool Exists();
  String TableFileName();
  String ShortName() const;
  void LockTable(TDozLockType lockType);
  void UnlockTable(TDozLockType lockType);
  void GetUsage(doz::flat::TDozTableUsage& usage);
  void SetNextAutoIncValue(int16_t fieldNo, int32_t value);

  // ---- moving records ----
  // Imports the records of `source` by `mode` (TDozBatchMove with this table's OnProgress);
  // the number moved.
  int32_t BatchMove(data::TDataSet* source, TDozBatchMode mode);

  // ---- creating and restructuring ----
  // From FieldDefsDoz, IndexDefs, FulltextIndexDefs, Constraints and ForeignKeyDefs; closed.
  void CreateTable();
  // Restructures the open table to the current definitions; the dataset is open again
  // afterwards, also when the engine refuses.
  void AlterTable();

 protected:
  void OpenCursorHandle() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInsert() override;
  void DoOnNewRecord() override;
  // The core's filter, then the word filter: marks of a keyword table below level 4, the
  // full-text index FulltextIndexName from level 4.
  void ApplyFilter(const String& text, const String& wordFilter, data::TFilterOptions options) override;
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  bool PostedRowStaysCurrent() const override;

 private:
  // Opens the relation (open step 2); its handle.
  int16_t OpenRelation();
  void ReadDefinitions();
  void ReadIndexDefs();
  void ReadConstraints();
  void SwitchToIndex(const String& name);
  void ApplyIndexFieldNames(const String& value);
  void ResyncOnActiveRecord();
  // The fields of the current index, by position (valid until the next call).
  const std::vector<String>& IndexFieldNameList();
  // `text` split into field names by ExtractQuotedToken's rules.
  const std::vector<String>& IndexFieldNamesOf(const String& text, char16_t separator,
                                               char16_t quote);
  data::TField* IndexField(const std::vector<String>& names, int position);
  void SetKeyFields(TKeyIndex keyIndex, const data::TConstList& values);
  int32_t LocateKey(int32_t fieldCount, bool exact);
  void AllocateKeyBuffers();
  // Runs `step` with the dataset open, closing it again when it was closed.
  void WithOpenDataSet(const std::function<void()>& step);
  struct TSpecs;
  void BuildSpecifications(TSpecs& specs);
  // ---- master/detail ----
  void SetupMasterLink();
  void ApplyMasterLink();
  void MasterChanged();
  void MasterDisabled();
  String MasterLinkText(TDozTable& master);
  // The first record-id column of the session's open relation `tableName`; empty when none.
  String AutoIncColumnOf(const String& tableName);
  String CurrentIndexDescription();
  void ApplyOrder();
  void ApplyKeywordFilter(const String& wordFilter, bool andMarks);

  TDozMasterDataLink FMasterLink{this};
  data::TDataSource* FMasterSource = nullptr;  // not owned
  String FMasterFields;
  String FDetailFields;

  String FTableName;
  int16_t FRltnHdl = 0;
  bool FAppendFill = false;  // between BeginAppendFill and EndAppendFill
  bool FRangeSet = false;    // a range was set on the cursor and not cancelled since it opened
  bool FReadOnly = false;
  bool FExclusive = false;
  String FIndexName;
  String FIndexFieldNames;
  // The last field list split for a key search and its names: a search splits the list of its
  // index again only when that text differs (another index, its definition read anew).
  String FKeyFieldsText;
  char16_t FKeyFieldsSeparator = 0;
  std::vector<String> FKeyFieldNames;
  // When FKeyFieldNames are the fields of an index definition found by FIndexName: that name
  // and the index definitions' change count then. A search on the same index name with the
  // definitions unchanged (none added, removed, renamed or read anew) takes the list as it is;
  // any other list drops it (kNoKeyFieldsIndex).
  static constexpr uint64_t kNoKeyFieldsIndex = UINT64_MAX;
  String FKeyFieldsIndex;
  uint64_t FKeyFieldsDefsCount = kNoKeyFieldsIndex;
  data::TIndexDefs FIndexDefs{this};
  TDozFulltextIndexDefs FFulltextIndexDefs{this};
};

// An index name without the extension ".ind" or ".tdbi".
String NormalizeIndexName(const String& name);

}  // namespace components
