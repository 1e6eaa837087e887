// DozResultSet: the relation a query hands back without copying data. Each row is a tuple of
// record numbers, one per relation of the query's execution plan (0: no record, the row reads
// nulls there); each column is either a column of one of those relations (qckData) or computed
// by a calculation over them (qckCalculated). Reading a row positions the base accessors on the
// row's records and assembles a record in the result's own layout; writing a row (a result over
// one relation) writes through to that relation. Cursors and the flat interface use it like any
// table: name, columns, record count, one native order (index number 100), locks, long data.
//
// Rows are filled by Recalc, through the plan, sorted by the native order when one is set and
// cut at the top count. A walk that ends on an accessor error is reported by Recalc, never
// delivered as a short result. Operations a result cannot do raise or answer error 187.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "engine/access/DozAccessorSet.h"
#include "engine/expression/DozSqlVariables.h"
#include "engine/sql/DozQueryExecutionPlan.h"
#include "engine/storage/DozRelation.h"

namespace doz {

class TDozCatalog;

// Where a result column's value comes from.
struct TDozColumnOrigin {
  TCursorColumnKind Kind = qckData;
  std::unique_ptr<TDozCalculation> Calculation;  // for qckCalculated
};
using TDozColumnOrigins = std::vector<std::unique_ptr<TDozColumnOrigin>>;

// The rights a new SELECT result starts with; a fill adds kFilledRight.
constexpr uint16_t kNewResultRights = 271;
constexpr uint16_t kFilledRight = 8;
// The number of a result set's one index, its native order.
constexpr TDozSortNo kResultNativeIndexNo = 100;

class TDozResultSet : public TDozRelation {
 public:
  TDozResultSet(TDozCatalog& Catalog, const String& Name);
  ~TDozResultSet() override;

  // ---- set-up by the SELECT command
  // Takes both lists (parallel). Error 117 for a long column computed by a calculation.
  void SetSchema(std::vector<std::unique_ptr<TDozColumnDef>> ColumnDefs,
                 TDozColumnOrigins ColumnOrigins);
  void SetAccessors(std::unique_ptr<TDozAccessorSet> AccessorSet);
  // Hands the accessor set back (the result then has none).
  std::unique_ptr<TDozAccessorSet> DetachAccessors();
  void SetVariables(std::unique_ptr<TDozSqlVariableList> Variables);
  void SetTopCount(int32_t Value) { FTopCount = Value; }
  // Takes the plan; the read-lock relations become the accessor set's relations.
  void SetQueryExecutionPlan(std::unique_ptr<TDozQueryExecutionPlan> Plan);
  // Comma list of columns ("-" descending, "$" and braces dropped; a name, a base column's name,
  // table.column of a base column, or a column number). 0, or -50 for an item naming no column
  // (the order then stays as it was).
  int16_t SetSortOrder(const String& SortOrder);
  // For each given variable of a name this result holds: its type when this one has none, then
  // its value.
  void UpdateVariableValues(const TDozSqlVariableList& Variables);

  // ---- filling
  // Fills the rows through the plan. 0, or a negative code recorded as the last error (an
  // accessor error that ended the walk included).
  int16_t Recalc();

  // ---- walking the plan without keeping rows (grouping reads them as they come)
  using TRow = std::vector<int32_t>;  // record numbers in the order of the plan's relations
  // Walks the plan under read access of the base relations; OnRow sees the plan's accessors on
  // each row and answers whether to go on. 0, or the negated code of the error then recorded (an
  // accessor error that ended the walk, or an engine error raised by OnRow). The accessors are in
  // record-number order afterwards.
  int16_t WalkRows(const std::function<bool()>& OnRow);
  // The record numbers of the plan's current row.
  TRow CurrentRow() const;
  void CurrentRow(TRow& Row) const;
  // Positions every plan accessor on the row's records; one without a record in the row holds
  // an empty record.
  void PositionRow(const TRow& Row);
  // The record of the current accessor positions in the result's layout; 0 or the negated code
  // of a failed calculation (its column then null).
  int16_t AssembleRecord(uint8_t* RecBuffer);
  // Whether KeyBytesAsStored can stand for the key of KeyDef: every key level is a column read
  // from a base table, and assembling a row computes nothing that could fail.
  bool KeyReadAsStored(const TDozSortDef& KeyDef) const;
  // The stored bytes the current row's key of KeyDef is made from: per level a mark whether the
  // row has a record there and that record's field as stored. Equal bytes give equal keys (the
  // key is computed from them alone); different bytes may still give equal keys.
  void KeyBytesAsStored(const TDozSortDef& KeyDef, std::string& Bytes);
  // Where the field of a one-level key of KeyDef lies in its base record: a row with a record
  // there (Accessor->RecordNo() > 0) holds its stored bytes at Accessor->GetRecordPtr() +
  // Position, Size bytes, the same during a walk. False (Accessor null) for a key of more levels.
  // REQUIRES: KeyReadAsStored(KeyDef).
  struct TStoredKeyField {
    TDozAccessor* Accessor = nullptr;
    int32_t Position = 0;
    int32_t Size = 0;
  };
  bool StoredKeyField(const TDozSortDef& KeyDef, TStoredKeyField& Field) const;

  // ---- queries
  TDozAccessorSet* AccessorSet() const { return FAccessors.get(); }
  TDozQueryExecutionPlan* QueryExecutionPlan() const { return FQEP.get(); }
  TDozSqlVariableList* Parameters() const { return FVariables.get(); }
  int32_t TopCount() const { return FTopCount; }
  // Not read-only and over exactly one relation.
  bool IsLive();
  TDozRelation* GetPrimaryBaseRelation() const;
  const TDozColumnOrigin* GetColumnOrigin(int16_t FieldNo) const;
  TDozAccessor* GetAccessor(TDozRltnIdx RltnIdx) const;
  bool RecordFieldsEqualIn(const uint8_t* RecordPtr1, const uint8_t* RecordPtr2);

  // ---- TDozRelation
  bool GetActive() override { return FUsingRowList; }
  bool GetReadOnly() override { return (Rights() & 7) == 0; }
  bool GetExclusive() override { return (Rights() & 256) != 0; }
  String GetFullName() override { return FName; }
  String GetName() override { return FName; }
  int16_t GetLevel() override { return FTableLevel; }
  int32_t GetRecordSize() override { return FColumnDefs.RecordSize(); }
  int32_t GetRecordCount() override { return static_cast<int32_t>(FRows.size()); }
  int32_t GetConstraintCount() override;
  TDozCheckDef* GetConstraint(int32_t Index) override;
  int32_t GetIntegrityRuleCount() override { return 0; }
  TDozForeignKeyDef* GetIntegrityRule(int32_t) override { return nullptr; }
  void ClearColumns() override;
  int16_t InternalOpen(bool Force) override;
  int16_t Close() override;
  int16_t InitIndex(const String& IndexName, const TDozSortDef& IndexDef) override;
  int16_t NewIndex(const String& IndexName, const TDozSortDef& IndexDef, int32_t Capacity,
                   const TDozProgressFunc& ProgFun) override;
  // Raises ERangeError "Index number out of range".
  TDozIndexFile* GetIndexFile(TDozIndexNo Index) override;
  int16_t BeginRead(bool Wait) override;
  int16_t EndRead() override;
  int16_t BeginUpgrade(bool Wait) override;
  int16_t BeginWrite(bool Wait) override;
  int16_t BeginExclusive() override;
  int16_t EndUpgrade() override;
  int16_t EndWrite() override;
  int16_t EndExclusive() override;
  int16_t Flush(bool NewFileSize) override;
  void CancelAutoNum(int32_t RecordId) override;
  int16_t BerechneFormeln(uint8_t* ARecordPtr, TDozCalculationPurposes Purposes) override;
  int16_t CountReadLocks() override;
  int16_t CountWriteLocks() override;
  int16_t CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) override;
  int16_t SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) override;
  int16_t EndEdit(int32_t RecordNo) override;
  int16_t CheckUpdate() override;
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override;
  int16_t InitRecord(uint8_t* RecBuffer, bool Preset) override;
  int32_t AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) override;
  int16_t ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                        const TDozBlobDataList& Blobs, int32_t RecNo) override;
  int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) override;
  int32_t ClearDat() override;
  int32_t GetBlobLength(int16_t FieldNo, int32_t BlockIdx) override;
  int32_t GetMemoLength(int16_t FieldNo, int32_t BlockIdx) override;
  int16_t ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                         AnsiString& MemoStr) override;
  int16_t GetBlobType(int16_t FieldNo, int32_t BlockIdx) override;
  int16_t ReadBlobData(int16_t FieldNo, int32_t BlockIdx, AnsiString& BlobData) override;
  int16_t ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, String& BlobData) override;
  String GetBlobBaseDir(int16_t FieldNo) override;
  int16_t WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo, const AnsiString& MemoStr) override;
  int16_t WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo, const AnsiString& BlobData) override;
  int16_t WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo, const String& BlobData) override;
  TDozSortDef* GetNativeSortDef() override { return &FIndexDef; }
  // The result's one order, kResultNativeIndexNo: a result without an order takes IndexDef and
  // is filled again in it (-1 when that fill fails); an ordered one answers whether its order
  // covers IndexDef.
  TDozSortNo FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                       bool& Reverse) override;
  // The key search in the native order (the result's one index, whatever AccessId names):
  // FindSortInfoBy with the native sort definition.
  int16_t FindSortInfo(TDozSortNo AccessId, const TDozLongIndexInfo& SearchInfo,
                       TDozLongIndexInfo& FoundInfo) override;
  // The first row whose key under KeyDef (the native order or a leading part of it) does not
  // order before SearchInfo, found by halving over the rows; its key, with the row number as
  // record reference, goes to FoundInfo. 2 when that key equals SearchInfo in every level of
  // KeyDef, 1 for another row, 0 without rows; a failed read gives its negative code.
  int16_t FindSortInfoBy(const TDozSortDef& KeyDef, const TDozLongIndexInfo& SearchInfo,
                         TDozLongIndexInfo& FoundInfo);
  // Key work entry WorkInfoIndex (0..4) of the native order, whatever AccessId names; made on
  // first use. Another entry number raises ERangeError.
  TDozLongIndexInfo* GetIndexWorkInfo(TDozSortNo AccessId, int32_t WorkInfoIndex) override;
  int16_t FindFtIndexNo(const TDozColumnNoList&) override { return 0; }
  String GetRealIndexName(const String&) override { return String(); }
  int16_t GetFullTextIndexNo(const String&) override { return 0; }
  // Compares a qualifier with the base relation's standard name.
  int16_t FindColumn(const String& Name, bool CaseSensitive) override;
  int16_t GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) override;
  int16_t Check(TDozRelation*, const TDozProgressFunc&) override { return 0; }
  bool CanRealDelete() override { return true; }
  int32_t GetCapacity() override { return 100000; }
  int32_t ReadNextRecordId() override { return 0; }
  // Not supported (error 187 with the result's standard name).
  void RemoveInd(TDozIndexNo IndexNo) override;
  void MoveIndex(TDozIndexNo IndexNoFrom, TDozIndexNo IndexNoTo) override;
  void Undo() override;
  int16_t SetAutoNum(uint8_t* RecBuffer) override;
  int16_t AdjustRecordId(const uint8_t* RecBuffer) override;
  int16_t DoGetLinkString(int32_t RecordId, String& Str) override;
  int16_t SearchFullText(const TDozColumnArray& Columns, const String& SearchExpression,
                         TDozFulltextResult& FulltextResult, int16_t Mode,
                         const TDozProgressFunc& ProgressFun) override;
  int16_t NetUsers() override;
  void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) override;

 private:
  [[noreturn]] void RaiseNotSupported() const;
  // Makes Order's levels the native order, with its key size for the result's level.
  void TakeOrder(const TDozSortDef& Order);
  // Writes the primary base relation's columns of RecBuffer into the primary accessor's record.
  int16_t WriteBack(const uint8_t* RecBuffer, const TDozBlobDataList& Blobs);
  TDozAccessor* PrimaryAccessor() const;
  TDozAccessor* ColumnAccessor(int16_t FieldNo) const;
  int32_t PlanRelationCount() const;
  bool ValidRow(int32_t RecNo) const {
    return RecNo >= 1 && RecNo <= static_cast<int32_t>(FRows.size());
  }
  // The base relation and base field of a data column; null for others.
  TDozRelation* BaseOf(int16_t FieldNo, int16_t& BaseFieldNo) const;

  TDozCatalog& FCatalog;
  String FName;
  int16_t FTableLevel = 6;
  int32_t FTopCount = kNoTopCount;  // rows kept at most; kNoTopCount: all
  TDozColumnOrigins FColumnOrigins;
  std::array<std::unique_ptr<TDozLongIndexInfo>, 5> FIndexWorkInfos;  // made on first use
  std::unique_ptr<TDozAccessorSet> FAccessors;
  std::unique_ptr<TDozSqlVariableList> FVariables;
  std::unique_ptr<TDozQueryExecutionPlan> FQEP;
  TDozSortDef FIndexDef{String()};
  bool FUsingRowList = false;
  std::vector<TRow> FRows;
  TDozRltnIdxSet FReadLockRelations;
  // While WalkRows walks: the plan's accessors in the order of its relations (null where the
  // plan has none), so that the row of every step is taken without searching the plan.
  std::vector<TDozAccessor*> FWalkAccessors;
};

}  // namespace doz
