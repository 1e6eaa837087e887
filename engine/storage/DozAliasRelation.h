// DozAliasRelation: the alias relation — an open relation made available a second time under
// another name within a session (SQL table references, cursor links to a table already open). It
// has its own name, relation number and handle, its own copy of the column definitions and its
// own client listeners, and forwards everything that concerns records, indexes, storage and
// locks to the base relation, which must stay open and alive as long as the alias exists. It
// listens to the base relation for its whole life and passes what it hears on to its own
// listeners; it never opens or closes the base relation.
#pragma once
#include "engine/storage/DozRelation.h"

namespace doz {

class TDozVirtualRelation : public TDozRelation {
 public:
  // Registers with BaseRelation's client listeners.
  TDozVirtualRelation(TDozServices& Services, const String& Name, TDozRelation& BaseRelation);
  // Deregisters from the base relation.
  ~TDozVirtualRelation() override;

  TDozRelation& BaseRelation() const { return *FBaseRelation; }
  TDozRelation& GetBaseRelation() const { return *FBaseRelation; }
  // The listener through which the base relation tells this alias ("VirtualRelation_" + its
  // standard name).
  IRelationListener& Listener() { return FListener; }

  // ---- own behaviour ----
  bool GetActive() override { return FIsOpen; }
  String GetFullName() override { return FName; }
  String GetName() override { return FName; }
  // Clones the base relation's columns, copies its rights, record-id column and system index
  // numbers, recomputes the column flags, allocates the record buffer; 0.
  int16_t InternalOpen(bool Force) override;
  // -82, not recorded: indexes are made on the base relation.
  int16_t InitIndex(const String& IndexName, const TDozSortDef& IndexDef) override;
  // 0: the base relation has prepared its constraints.
  int16_t Setup(bool Force) override;
  // The relation's Close; when it succeeds the alias is no longer active.
  int16_t Close() override;
  // Str cleared, then the base relation's answer.
  int16_t DoGetLinkString(int32_t RecordId, String& Str) override;

  // ---- forwarded unchanged to the base relation ----
  bool GetReadOnly() override;
  bool GetExclusive() override;
  int16_t GetLevel() override;
  int32_t GetRecordSize() override;
  int32_t GetRecordCount() override;
  int32_t GetConstraintCount() override;
  TDozCheckDef* GetConstraint(int32_t Index) override;
  int32_t GetIntegrityRuleCount() override;
  TDozForeignKeyDef* GetIntegrityRule(int32_t Index) override;
  int16_t GetFirstIndexNo() override;
  int16_t GetLastIndexNo() override;
  int16_t GetIndexCount() override;
  TDozIndexFile* GetIndexFile(TDozIndexNo Index) override;
  int16_t BeginRead(bool Wait) override;
  int16_t BeginUpgrade(bool Wait) override;
  int16_t BeginWrite(bool Wait) override;
  int16_t BeginExclusive() override;
  int16_t NewIndex(const String& IndexName, const TDozSortDef& IndexDef, int32_t Capacity,
                   const TDozProgressFunc& ProgFun) override;
  void RemoveInd(TDozIndexNo IndexNo) override;
  String CalcIndexFileName(const String& IndexName) override;
  void IndexAdded() override;
  TdwFileSystem* GetIndexFileSystem(TDozIndexKind Kind) override;
  int32_t GetBlobLength(int16_t FieldNo, int32_t BlockIdx) override;
  int32_t GetMemoLength(int16_t FieldNo, int32_t BlockIdx) override;
  int16_t ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                         AnsiString& MemoStr) override;
  int16_t GetBlobType(int16_t FieldNo, int32_t BlockIdx) override;
  int16_t ReadBlobData(int16_t FieldNo, int32_t BlockIdx, AnsiString& BlobData) override;
  int16_t ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, String& BlobData) override;
  TDozSortDef* GetNativeSortDef() override;
  int16_t Check(TDozRelation* ReportRelation, const TDozProgressFunc& ProgFun) override;
  bool CanRealDelete() override;
  int32_t ClearDat() override;
  int16_t Flush(bool NewFileSize) override;
  void Undo() override;
  String GetBlobBaseDir(int16_t FieldNo) override;
  int16_t GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) override;
  int32_t GetCapacity() override;
  void MoveIndex(TDozIndexNo IndexNoFrom, TDozIndexNo IndexNoTo) override;
  int16_t FindFirstIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  int16_t FindNextIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  int16_t FindLastIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  int16_t FindPrevIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override;
  int16_t StepIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value, bool Forward,
                        uint8_t* RecBuffer, bool& RecordRead) override;
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  int16_t SetAutoNum(uint8_t* RecBuffer) override;
  int16_t AdjustRecordId(const uint8_t* RecBuffer) override;
  void CancelAutoNum(int32_t RecordId) override;
  int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override;
  int16_t ReadRecordLocked(int32_t RecNo, uint8_t* RecBuffer) override;
  bool RecordWindowLocked(int32_t RecNo, TDozRecordWindow& Window) override;
  int16_t InitRecord(uint8_t* RecBuffer, bool Preset) override;
  int32_t AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) override;
  int16_t ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                        const TDozBlobDataList& Blobs, int32_t RecNo) override;
  int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) override;
  int16_t BerechneFormeln(uint8_t* ARecordPtr, TDozCalculationPurposes Purposes) override;
  int32_t ReadNextRecordId() override;
  int16_t WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo, const AnsiString& MemoStr) override;
  int16_t WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo, const AnsiString& BlobData) override;
  int16_t WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo, const String& BlobData) override;
  TDozSortNo FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                       bool& Reverse) override;
  int16_t FindFtIndexNo(const TDozColumnNoList& ColumnNos) override;
  String GetRealIndexName(const String& IndexName) override;
  int16_t GetFullTextIndexNo(const String& IndexName) override;
  int16_t SearchFullText(const TDozColumnArray& Columns, const String& SearchExpression,
                         TDozFulltextResult& FulltextResult, int16_t Mode,
                         const TDozProgressFunc& ProgressFun) override;
  int16_t NetUsers() override;
  int16_t CountReadLocks() override;
  int16_t CountWriteLocks() override;
  int16_t CheckUpdate() override;
  int16_t EndRead() override;
  int16_t EndUpgrade() override;
  int16_t EndWrite() override;
  int16_t EndExclusive() override;
  int16_t CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) override;
  int16_t SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) override;
  int16_t EndEdit(int32_t RecordNo) override;
  void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) override;

 private:
  // The alias's face towards its base relation; kept apart from the relation's own virtual
  // IndexRemoved, which has another meaning.
  class TAliasListener : public IRelationListener {
   public:
    explicit TAliasListener(TDozVirtualRelation& Owner) : FOwner(Owner) {}
    String GetListenerTag() override;
    void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) override;
    void RecordChanged(int32_t RecordNo) override;
    void RelationChanged() override;
    void RelationEmptied() override;
    void CanRemoveIndex(TDozIndexNo IndexNo, bool& CanRemove) override;
    void IndexRemoved(TDozIndexNo IndexNo) override;
    bool IsEditingRecord(int32_t RecordNo) override;

   private:
    TDozVirtualRelation& FOwner;
  };

  // Calls Tell on each own client listener in list order; the alias's own notification
  // suppression does not hold these back.
  template <class F>
  void TellClients(F Tell);

  bool FIsOpen = false;
  String FName;
  TDozRelation* FBaseRelation;  // not owned
  TAliasListener FListener{*this};
};

}  // namespace doz
