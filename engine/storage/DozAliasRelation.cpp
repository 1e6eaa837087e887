// DozAliasRelation: the alias relation's own operations, its listener and the forwarding table.
#include "engine/storage/DozAliasRelation.h"

#include <vector>

namespace doz {

// Puts a second relation, with a name of its own, in front of an existing one. Opening copies the
// base's column definitions, rights and special index numbers, while rows, indexes, locks and
// blobs stay in the base and are reached by passing the call on. Events travel the other way: the
// listener registered here with the base repeats them to the alias's own clients. The base must
// outlive the alias, whose destructor still calls it. Record numbers and index numbers mean the
// same on both sides, as they are passed through without translation.
TDozVirtualRelation::TDozVirtualRelation(TDozServices& Services, const String& Name,
                                         TDozRelation& BaseRelation)
    : TDozRelation(Services), FName(Name), FBaseRelation(&BaseRelation) {
  FBaseRelation->AddAccessor(&FListener);
}

// The listener is a member and dies with the alias, so it has to leave the base's list here.
// Otherwise the base would go on calling a destroyed object.
TDozVirtualRelation::~TDozVirtualRelation() {
  FBaseRelation->RemoveAccessor(&FListener);
}

// Takes a snapshot of the base's structure. The copies are not refreshed by the listener, so they
// show the base as it was at this call. The flag argument is ignored and the result is 0 on each
// path.
int16_t TDozVirtualRelation::InternalOpen(bool) {
  // Emptying the list first keeps a repeated open from appending: with three base columns, a
  // second open without this would leave six.
  ClearColumns();
  // Columns are numbered from 1 up to and including the count, so three columns are fetched as 1,
  // 2 and 3. Cloning gives the alias definitions of its own, and clearing them later leaves the
  // base's untouched.
  for (int16_t No = 1; No <= FBaseRelation->GetColumnCount(); ++No)
    FColumnDefs.Add(FBaseRelation->GetColumnDef(No)->Clone());
  FRights = FBaseRelation->Rights();
  // These numbers can be copied as they stand because the clones keep the base's column order and
  // index calls are forwarded with the same numbers.
  FRecordIdFieldNo = FBaseRelation->RecordIdFieldNo();
  FIdIndexNo = FBaseRelation->IdIndexNo();
  FInrIndexNo = FBaseRelation->InrIndexNo();
  FPrimIndexNo = FBaseRelation->PrimIndexNo();
  // The copied columns decide the memo, blob and calculation flags, as they do for the base.
  UpdateColumnFlags();
  AllocRecBuffer();
  FIsOpen = true;
  return 0;
}

// Refuses with -82 whatever the name or definition. An index is created through NewIndex instead,
// which hands the work to the base.
int16_t TDozVirtualRelation::InitIndex(const String&, const TDozSortDef&) {
  return -82;
}

// There is nothing to prepare here, so this reports success at once; the columns are filled in
// InternalOpen.
int16_t TDozVirtualRelation::Setup(bool) {
  return 0;
}

// Runs the inherited close for the alias alone and does not close the base, which others may still
// be using. The listener also stays registered until the destructor. If the inherited close fails,
// FIsOpen is left as it was and the code goes back to the caller.
int16_t TDozVirtualRelation::Close() {
  const int16_t Result = TDozRelation::Close();
  if (Result == 0) FIsOpen = false;
  return Result;
}

// Str is cleared first so that no text from an earlier call remains if the base returns without
// writing to it.
int16_t TDozVirtualRelation::DoGetLinkString(int32_t RecordId, String& Str) {
  Str.clear();
  return FBaseRelation->DoGetLinkString(RecordId, Str);
}

// ---- the listener ----

template <class F>
void TDozVirtualRelation::TellClients(F Tell) {
  // Walks a copy of the list, because a client may add or remove accessors while it is being told,
  // which would invalidate iterators over the live list. A client removed during the round is
  // still called from the copy, so it must stay alive until the round ends.
  for (IRelationListener* L : std::vector<IRelationListener*>(FClientAccessors)) Tell(*L);
}

// Built from the alias's name, not the base's: a StdName of "orders" gives
// "VirtualRelation_orders". Two aliases of one base can thus be told apart.
String TDozVirtualRelation::TAliasListener::GetListenerTag() {
  return u"VirtualRelation_" + FOwner.StdName();
}

// Both numbers go on unchanged, since clients of the alias count records as the base does: (5, 9)
// from the base arrives as (5, 9).
void TDozVirtualRelation::TAliasListener::RecordDeleted(int32_t DeletedRecordNo,
                                                        int32_t MovedRecordNo) {
  FOwner.TellClients(
      [&](IRelationListener& L) { L.RecordDeleted(DeletedRecordNo, MovedRecordNo); });
}

void TDozVirtualRelation::TAliasListener::RecordChanged(int32_t RecordNo) {
  FOwner.TellClients([&](IRelationListener& L) { L.RecordChanged(RecordNo); });
}

void TDozVirtualRelation::TAliasListener::RelationChanged() {
  FOwner.TellClients([](IRelationListener& L) { L.RelationChanged(); });
}

void TDozVirtualRelation::TAliasListener::RelationEmptied() {
  FOwner.TellClients([](IRelationListener& L) { L.RelationEmptied(); });
}

// All clients share the caller's one flag by reference. The round does not stop at a refusal, so a
// later client sees, and can overwrite, what an earlier one stored.
void TDozVirtualRelation::TAliasListener::CanRemoveIndex(TDozIndexNo IndexNo, bool& CanRemove) {
  FOwner.TellClients([&](IRelationListener& L) { L.CanRemoveIndex(IndexNo, CanRemove); });
}

void TDozVirtualRelation::TAliasListener::IndexRemoved(TDozIndexNo IndexNo) {
  FOwner.TellClients([&](IRelationListener& L) { L.IndexRemoved(IndexNo); });
}

// Stops at the first client that says yes: if the second of three does, the third is not asked.
// With no clients the answer is false. Unlike TellClients this walks the live list, so a client
// must not change the list while answering.
bool TDozVirtualRelation::TAliasListener::IsEditingRecord(int32_t RecordNo) {
  for (IRelationListener* L : FOwner.FClientAccessors)
    if (L->IsEditingRecord(RecordNo)) return true;
  return false;
}

// ---- forwarded operations ----

bool TDozVirtualRelation::GetReadOnly() {
  return FBaseRelation->GetReadOnly();
}

bool TDozVirtualRelation::GetExclusive() {
  return FBaseRelation->GetExclusive();
}

int16_t TDozVirtualRelation::GetLevel() {
  return FBaseRelation->GetLevel();
}

// Record buffers go to the base without conversion, so callers must size them by this value.
int32_t TDozVirtualRelation::GetRecordSize() {
  return FBaseRelation->GetRecordSize();
}

int32_t TDozVirtualRelation::GetRecordCount() {
  return FBaseRelation->GetRecordCount();
}

int32_t TDozVirtualRelation::GetConstraintCount() {
  return FBaseRelation->GetConstraintCount();
}

// Index follows the base's own range, and the pointer is passed on as received; no clone is made
// as there is for columns.
TDozCheckDef* TDozVirtualRelation::GetConstraint(int32_t Index) {
  return FBaseRelation->GetConstraint(Index);
}

int32_t TDozVirtualRelation::GetIntegrityRuleCount() {
  return FBaseRelation->GetIntegrityRuleCount();
}

TDozForeignKeyDef* TDozVirtualRelation::GetIntegrityRule(int32_t Index) {
  return FBaseRelation->GetIntegrityRule(Index);
}

int16_t TDozVirtualRelation::GetFirstIndexNo() {
  return FBaseRelation->GetFirstIndexNo();
}

int16_t TDozVirtualRelation::GetLastIndexNo() {
  return FBaseRelation->GetLastIndexNo();
}

int16_t TDozVirtualRelation::GetIndexCount() {
  return FBaseRelation->GetIndexCount();
}

TDozIndexFile* TDozVirtualRelation::GetIndexFile(TDozIndexNo Index) {
  return FBaseRelation->GetIndexFile(Index);
}

// Locks are taken on the base itself, so work through the alias and work on the base directly meet
// at the same lock. The matching End call is forwarded too.
int16_t TDozVirtualRelation::BeginRead(bool Wait) {
  return FBaseRelation->BeginRead(Wait);
}

int16_t TDozVirtualRelation::BeginUpgrade(bool Wait) {
  return FBaseRelation->BeginUpgrade(Wait);
}

int16_t TDozVirtualRelation::BeginWrite(bool Wait) {
  return FBaseRelation->BeginWrite(Wait);
}

int16_t TDozVirtualRelation::BeginExclusive() {
  return FBaseRelation->BeginExclusive();
}

int16_t TDozVirtualRelation::NewIndex(const String& IndexName, const TDozSortDef& IndexDef,
                                      int32_t Capacity, const TDozProgressFunc& ProgFun) {
  return FBaseRelation->NewIndex(IndexName, IndexDef, Capacity, ProgFun);
}

// The index goes from the base, so it is gone for other aliases of that base as well.
void TDozVirtualRelation::RemoveInd(TDozIndexNo IndexNo) {
  FBaseRelation->RemoveInd(IndexNo);
}

// The file name comes from the base, and the alias's own name plays no part in it.
String TDozVirtualRelation::CalcIndexFileName(const String& IndexName) {
  return FBaseRelation->CalcIndexFileName(IndexName);
}

void TDozVirtualRelation::IndexAdded() {
  FBaseRelation->IndexAdded();
}

TdwFileSystem* TDozVirtualRelation::GetIndexFileSystem(TDozIndexKind Kind) {
  return FBaseRelation->GetIndexFileSystem(Kind);
}

int32_t TDozVirtualRelation::GetBlobLength(int16_t FieldNo, int32_t BlockIdx) {
  return FBaseRelation->GetBlobLength(FieldNo, BlockIdx);
}

int32_t TDozVirtualRelation::GetMemoLength(int16_t FieldNo, int32_t BlockIdx) {
  return FBaseRelation->GetMemoLength(FieldNo, BlockIdx);
}

// BlockIdx points into the base's storage, so a value taken from a record read through the alias
// can be used here directly.
int16_t TDozVirtualRelation::ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen,
                                            bool SupressCrLf, AnsiString& MemoStr) {
  return FBaseRelation->ReadMemoString(FieldNo, BlockIdx, MaxLen, SupressCrLf, MemoStr);
}

int16_t TDozVirtualRelation::GetBlobType(int16_t FieldNo, int32_t BlockIdx) {
  return FBaseRelation->GetBlobType(FieldNo, BlockIdx);
}

int16_t TDozVirtualRelation::ReadBlobData(int16_t FieldNo, int32_t BlockIdx, AnsiString& BlobData) {
  return FBaseRelation->ReadBlobData(FieldNo, BlockIdx, BlobData);
}

int16_t TDozVirtualRelation::ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, String& BlobData) {
  return FBaseRelation->ReadBlobDataWide(FieldNo, BlockIdx, BlobData);
}

TDozSortDef* TDozVirtualRelation::GetNativeSortDef() {
  return FBaseRelation->GetNativeSortDef();
}

int16_t TDozVirtualRelation::Check(TDozRelation* ReportRelation, const TDozProgressFunc& ProgFun) {
  return FBaseRelation->Check(ReportRelation, ProgFun);
}

bool TDozVirtualRelation::CanRealDelete() {
  return FBaseRelation->CanRealDelete();
}

int32_t TDozVirtualRelation::ClearDat() {
  return FBaseRelation->ClearDat();
}

int16_t TDozVirtualRelation::Flush(bool NewFileSize) {
  return FBaseRelation->Flush(NewFileSize);
}

void TDozVirtualRelation::Undo() {
  FBaseRelation->Undo();
}

String TDozVirtualRelation::GetBlobBaseDir(int16_t FieldNo) {
  return FBaseRelation->GetBlobBaseDir(FieldNo);
}

// The names come from the base, so this method does not put the alias's name into TableName.
int16_t TDozVirtualRelation::GetBaseField(int16_t AFieldNo, String& TableName, String& ColumnName) {
  return FBaseRelation->GetBaseField(AFieldNo, TableName, ColumnName);
}

int32_t TDozVirtualRelation::GetCapacity() {
  return FBaseRelation->GetCapacity();
}

void TDozVirtualRelation::MoveIndex(TDozIndexNo IndexNoFrom, TDozIndexNo IndexNoTo) {
  FBaseRelation->MoveIndex(IndexNoFrom, IndexNoTo);
}

// The alias keeps no position of its own. The caller's Value carries it from call to call, so
// separate scans through one alias need separate Values.
int16_t TDozVirtualRelation::FindFirstIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return FBaseRelation->FindFirstIndexInfo(IndexNo, Value);
}

int16_t TDozVirtualRelation::FindNextIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return FBaseRelation->FindNextIndexInfo(IndexNo, Value);
}

int16_t TDozVirtualRelation::FindLastIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return FBaseRelation->FindLastIndexInfo(IndexNo, Value);
}

int16_t TDozVirtualRelation::FindPrevIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return FBaseRelation->FindPrevIndexInfo(IndexNo, Value);
}

// RecordRead is handed on by reference, so the caller gets the base's answer on whether RecBuffer
// was used.
int16_t TDozVirtualRelation::StepIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value,
                                           bool Forward, uint8_t* RecBuffer, bool& RecordRead) {
  return FBaseRelation->StepIndexInfo(IndexNo, Value, Forward, RecBuffer, RecordRead);
}

int32_t TDozVirtualRelation::GetFirstRecordNo() {
  return FBaseRelation->GetFirstRecordNo();
}

int32_t TDozVirtualRelation::GetNextRecordNo(int32_t RecNo) {
  return FBaseRelation->GetNextRecordNo(RecNo);
}

int32_t TDozVirtualRelation::GetPrevRecordNo(int32_t RecNo) {
  return FBaseRelation->GetPrevRecordNo(RecNo);
}

int32_t TDozVirtualRelation::GetLastRecordNo() {
  return FBaseRelation->GetLastRecordNo();
}

// Numbers come from the base, so rows added through the alias and rows added directly draw on one
// sequence.
int16_t TDozVirtualRelation::SetAutoNum(uint8_t* RecBuffer) {
  return FBaseRelation->SetAutoNum(RecBuffer);
}

int16_t TDozVirtualRelation::AdjustRecordId(const uint8_t* RecBuffer) {
  return FBaseRelation->AdjustRecordId(RecBuffer);
}

void TDozVirtualRelation::CancelAutoNum(int32_t RecordId) {
  FBaseRelation->CancelAutoNum(RecordId);
}

int16_t TDozVirtualRelation::ReadRecord(int32_t RecNo, uint8_t* RecBuffer) {
  return FBaseRelation->ReadRecord(RecNo, RecBuffer);
}

int16_t TDozVirtualRelation::ReadRecordLocked(int32_t RecNo, uint8_t* RecBuffer) {
  return FBaseRelation->ReadRecordLocked(RecNo, RecBuffer);
}

bool TDozVirtualRelation::RecordWindowLocked(int32_t RecNo, TDozRecordWindow& Window) {
  return FBaseRelation->RecordWindowLocked(RecNo, Window);
}

int16_t TDozVirtualRelation::InitRecord(uint8_t* RecBuffer, bool Preset) {
  return FBaseRelation->InitRecord(RecBuffer, Preset);
}

// Nothing is announced to the alias's clients here; they hear of a change only when the base calls
// the listener.
int32_t TDozVirtualRelation::AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) {
  return FBaseRelation->AppendRecord(RecBuffer, Blobs);
}

int16_t TDozVirtualRelation::ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                                           const TDozBlobDataList& Blobs, int32_t RecNo) {
  return FBaseRelation->ReplaceRecord(RecBuffer, OrigRecBuffer, Blobs, RecNo);
}

int16_t TDozVirtualRelation::DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) {
  return FBaseRelation->DeleteRecord(RecBuffer, RecNo);
}

// The base calculates with its own column definitions; the clones made at opening are not
// consulted.
int16_t TDozVirtualRelation::BerechneFormeln(uint8_t* ARecordPtr,
                                             TDozCalculationPurposes Purposes) {
  return FBaseRelation->BerechneFormeln(ARecordPtr, Purposes);
}

int32_t TDozVirtualRelation::ReadNextRecordId() {
  return FBaseRelation->ReadNextRecordId();
}

int16_t TDozVirtualRelation::WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo,
                                             const AnsiString& MemoStr) {
  return FBaseRelation->WriteMemoString(ARecordPtr, FieldNo, MemoStr);
}

int16_t TDozVirtualRelation::WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo,
                                           const AnsiString& BlobData) {
  return FBaseRelation->WriteBlobData(ARecordPtr, FieldNo, BlobData);
}

int16_t TDozVirtualRelation::WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo,
                                               const String& BlobData) {
  return FBaseRelation->WriteBlobDataWide(ARecordPtr, FieldNo, BlobData);
}

// Reverse is set by the base, and the number returned can be passed straight to the alias's other
// index methods.
TDozSortNo TDozVirtualRelation::FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                                          bool& Reverse) {
  return FBaseRelation->FindIndex(IndexDef, Options, Reverse);
}

int16_t TDozVirtualRelation::FindFtIndexNo(const TDozColumnNoList& ColumnNos) {
  return FBaseRelation->FindFtIndexNo(ColumnNos);
}

String TDozVirtualRelation::GetRealIndexName(const String& IndexName) {
  return FBaseRelation->GetRealIndexName(IndexName);
}

int16_t TDozVirtualRelation::GetFullTextIndexNo(const String& IndexName) {
  return FBaseRelation->GetFullTextIndexNo(IndexName);
}

int16_t TDozVirtualRelation::SearchFullText(const TDozColumnArray& Columns,
                                            const String& SearchExpression,
                                            TDozFulltextResult& FulltextResult, int16_t Mode,
                                            const TDozProgressFunc& ProgressFun) {
  return FBaseRelation->SearchFullText(Columns, SearchExpression, FulltextResult, Mode,
                                       ProgressFun);
}

int16_t TDozVirtualRelation::NetUsers() {
  return FBaseRelation->NetUsers();
}

// Counts the base's locks, which can include ones not taken through this alias.
int16_t TDozVirtualRelation::CountReadLocks() {
  return FBaseRelation->CountReadLocks();
}

int16_t TDozVirtualRelation::CountWriteLocks() {
  return FBaseRelation->CountWriteLocks();
}

int16_t TDozVirtualRelation::CheckUpdate() {
  return FBaseRelation->CheckUpdate();
}

int16_t TDozVirtualRelation::EndRead() {
  return FBaseRelation->EndRead();
}

int16_t TDozVirtualRelation::EndUpgrade() {
  return FBaseRelation->EndUpgrade();
}

int16_t TDozVirtualRelation::EndWrite() {
  return FBaseRelation->EndWrite();
}

int16_t TDozVirtualRelation::EndExclusive() {
  return FBaseRelation->EndExclusive();
}

int16_t TDozVirtualRelation::CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) {
  return FBaseRelation->CheckEdit(RecordNo, ExcludedAccessor);
}

int16_t TDozVirtualRelation::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
  return FBaseRelation->SwitchEdit(RecNoFrom, RecNoTo);
}

int16_t TDozVirtualRelation::EndEdit(int32_t RecordNo) {
  return FBaseRelation->EndEdit(RecordNo);
}

// The counts are stored by the base alone, and GetRecordCount and GetIndexCount here read them
// back from it.
void TDozVirtualRelation::UpdateTable(int64_t TableChangeCount, int32_t RecordCount,
                                      int16_t IndexCount) {
  FBaseRelation->UpdateTable(TableChangeCount, RecordCount, IndexCount);
}

}  // namespace doz
