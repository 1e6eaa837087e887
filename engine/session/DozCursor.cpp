// DozCursor: the table cursor and the cursor table (see the header).
#include "engine/session/DozCursor.h"

#include <array>
#include <cstring>

#include "engine/access/DozIndexSlots.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwUtils.h"
#include "engine/session/DozLocalSession.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Slot n holds the cursor of table handle n; slot 0 is never used.
std::array<std::unique_ptr<TDozCursor>, kCursorSlots + 1> GCursors;
// Exists only from InitCursorHandleLock to FreeCursorHandles; CursorHandleLock dereferences it
// without a check, so it must not be called outside that span.
std::unique_ptr<TdwCriticalSection> GCursorHandleLock;

// Both range buffers get this size in the constructor and keep it, which lets AsInfo view them as
// a whole key and SetUserRangeKeys copy a complete structure into them.
constexpr int32_t kFullKeySize = static_cast<int32_t>(sizeof(TDozLongIndexInfo));

// Views a byte buffer as a key without copying. The buffer must hold at least kFullKeySize bytes,
// and the reference is lost if the vector is ever resized.
TDozLongIndexInfo& AsInfo(std::vector<uint8_t>& Bytes) {
  return *reinterpret_cast<TDozLongIndexInfo*>(Bytes.data());
}

}  // namespace

// The definition of an open index of a relation, opening it when needed; null when it cannot
// be opened.
TDozSortDef* OpenIndexDef(TDozRelation& Relation, TDozIndexNo IndexNo) {
  IDozIndexSlots* Slots = IndexSlotsOf(Relation);
  TDozIndexFileSlots FileSlots(Relation);
  // A relation that offers no index slots of its own is served by the adapter over its index
  // files, which lives only for this call.
  if (Slots == nullptr) Slots = &FileSlots;
  if (!Slots->OpenIndexSlot(IndexNo)) return nullptr;
  return Slots->IndexSlotDef(IndexNo);
}

// ======== lifecycle ========

TDozCursor::TDozCursor(int16_t ATableHdl, TDozLocalSession& Session, TDozRltnIdx RltnIdx,
                       const String& Name)
    : FSession(Session),
      FRltnIdx(RltnIdx),
      FDFNo(Session.Catalog().CalcRltnHdl(RltnIdx)),
      FTableHdl(ATableHdl),
      FUserBookmarks(std::make_unique<TDozBookmarkList>(kMarksCapacity)),
      FUserRangeLower(kFullKeySize, 0),
      FUserRangeUpper(kFullKeySize, 0) {
  // Checked before the accessor is made: a cursor that was constructed has a relation and an
  // accessor, and Relation() relies on that without testing.
  TDozRelation* Rel = Session.Catalog().GetRelation(RltnIdx);
  if (Rel == nullptr) throw EDozEngine(17, {});
  FAccessor = std::make_unique<TDozAccessor>(*Rel, Name);
  // The handlers capture this. That holds because the cursor owns the accessor and can be neither
  // copied nor moved; registering it moves only the pointer to it.
  FAccessor->OnRecordDeleted = [this](TDozAccessor&, int32_t Deleted, int32_t Moved) {
    RecordDeleted(Deleted, Moved);
  };
  FAccessor->OnRelationChanged = [this] { RelationChanged(); };
  FAccessor->OnRelationEmptied = [this] { RelationEmptied(); };
}

TDozCursor::~TDozCursor() = default;

TDozCatalog& TDozCursor::Catalog() const { return FSession.Catalog(); }

void TDozCursor::Open() {
  // The two sets differ: the browse set holds just the cursor's own relation, the base set also
  // the relations it links to directly. CheckModifications looks at both.
  TableBrowseFiles.reset();
  TableBrowseFiles.set(static_cast<size_t>(FRltnIdx));
  FBaseFiles = Relation().DirectLinkSet;
  FBaseFiles.set(static_cast<size_t>(FRltnIdx));
  FActiveFilterKind = tfkNone;
  Rebuild();
}

void TDozCursor::Close() {
  if (FAccessor->EditState() != esBrowse) FAccessor->Cancel();
  // The incremental condition serves as the accessor's filter, so it is taken off there before
  // FActiveCondition is released; the other order would leave the accessor with a freed condition.
  DropIncrementalFilter();
  FActiveCondition.reset();
  FActiveWordFilter.clear();
  FActiveWordFilterColumns.clear();
  FActiveFilterKind = tfkNone;
  ClearUserFilter();
}

// ======== handles ========

int16_t FirstFreeCursorSlot() {
  // The search starts at 1, so a freed handle is used again as soon as it is the lowest: with 1, 2
  // and 4 taken, the next cursor gets 3.
  for (int16_t Hdl = 1; Hdl <= kCursorSlots; ++Hdl)
    if (GCursors[static_cast<size_t>(Hdl)] == nullptr) return Hdl;
  return 0;
}

int16_t TDozCursor::RegisterHandle(std::unique_ptr<TDozCursor>& Cursor) {
  const int16_t Hdl = FirstFreeCursorSlot();
  // Nothing has been taken yet at this point; the slot counts as used only once a cursor is stored
  // in it, so an early return leaves both the table and the caller's pointer as they were.
  if (Hdl == 0 || Cursor == nullptr) return 0;
  // The handle is set before the move, because Cursor is null afterwards.
  Cursor->FTableHdl = Hdl;
  GCursors[static_cast<size_t>(Hdl)] = std::move(Cursor);
  return Hdl;
}

std::unique_ptr<TDozCursor> TDozCursor::UnregisterHandle() {
  // The constructor accepts any handle, so the number alone does not prove that the cursor is
  // registered. Without the comparison with this, an unregistered cursor could pull another one
  // out of its slot.
  if (FTableHdl < 1 || FTableHdl > kCursorSlots ||
      GCursors[static_cast<size_t>(FTableHdl)].get() != this)
    return nullptr;
  return std::move(GCursors[static_cast<size_t>(FTableHdl)]);
}

void InitCursorHandleLock() { GCursorHandleLock = std::make_unique<TdwCriticalSection>(); }

void FreeCursorHandles() {
  for (auto& Slot : GCursors) {
    if (Slot == nullptr) continue;
    // Moved out first, so the slot is already empty while Close runs and GetCursor no longer finds
    // this cursor. It is freed at the end of each turn.
    std::unique_ptr<TDozCursor> Cursor = std::move(Slot);
    Cursor->Close();
  }
  // Released last, after every cursor has been closed and freed.
  GCursorHandleLock.reset();
}

TdwCriticalSection& CursorHandleLock() { return *GCursorHandleLock; }

void ClearCursorHandles() {
  // The slots forget their cursors without freeing them: after a restart they belong to nobody.
  for (auto& Slot : GCursors) (void)Slot.release();
}

TDozCursor* GetCursor(int16_t Hdl) {
  if (Hdl < 1 || Hdl > kCursorSlots) return nullptr;
  return GCursors[static_cast<size_t>(Hdl)].get();
}

void FreeCursorSlot(int16_t Hdl) {
  if (Hdl < 1 || Hdl > kCursorSlots) return;
  // The move empties the slot before the destructor runs at the end of the function. Close is not
  // called here, unlike in FreeCursorHandles.
  std::unique_ptr<TDozCursor> Cursor = std::move(GCursors[static_cast<size_t>(Hdl)]);
}

bool IsValidTableHdl(int16_t Hdl) { return GetCursor(Hdl) != nullptr; }

int16_t CursorSessionHdl(int16_t Hdl) {
  // A handle above 255 carries its session in the high byte: 513 gives 513 / 256 = 2. Handles from
  // 1 to 255 go through the cursor table, and zero or negative ones find no cursor and give 0.
  if (Hdl > kCursorSlots) return static_cast<int16_t>(Hdl / 256);
  TDozCursor* Cursor = GetCursor(Hdl);
  return Cursor == nullptr ? 0 : TRelationList::GetSessionHandle(Cursor->DFNo());
}

TDozLocalSession* CursorLocalSession(int16_t Hdl) {
  // The cast gives null for a session that is not a local one, so callers must test the result.
  return dynamic_cast<TDozLocalSession*>(GetSessionByHdl(CursorSessionHdl(Hdl)));
}

// ======== navigation ========

int32_t TDozCursor::NavigationResult(int16_t AccessorResult) const {
  // Zero and positive accessor results both count as success. Of the failures only -19, no record
  // there, keeps a code of its own (-11); the others become -201.
  if (AccessorResult >= 0) return 1;
  return AccessorResult == -19 ? -11 : -201;
}

int32_t TDozCursor::First() {
  Refresh(true);
  return NavigationResult(FAccessor->First());
}

int32_t TDozCursor::Last() {
  Refresh(true);
  const int16_t R = FAccessor->Last();
  // An empty path counts as a failure here too: R = -19 records error 19, and the answer is -11.
  if (R < 0) FSession.Services().SetLastError(static_cast<int16_t>(-R), {});
  return NavigationResult(R);
}

int32_t TDozCursor::MoveBy(int32_t Delta) {
  const int16_t R = FAccessor->MoveBy(Delta);
  // Success is 0 here, not the 1 of NavigationResult, so the two mappings cannot be merged without
  // changing what callers see.
  if (R >= 0) return 0;
  return R == -19 ? -11 : -201;
}

int32_t TDozCursor::SetRecordNo(int32_t ARecordNo) {
  if (ARecordNo < -1) return -11;
  if (ARecordNo == -1) {
    FAccessor->ToBoT();
    return 0;
  }
  // Remembered because GotoRecord can already have moved the accessor when IsValidRecord rejects
  // the record, for instance one outside the range or filter.
  const int32_t Old = FAccessor->RecordNo();
  if (FAccessor->GotoRecord(ARecordNo) >= 0 && FAccessor->IsValidRecord()) return ARecordNo;
  // An old number of 0 or less means the cursor stood on no record, so it goes back before the
  // first one instead of to a record.
  if (Old > 0)
    FAccessor->GotoRecord(Old);
  else
    FAccessor->ToBoT();
  return -11;
}

int32_t TDozCursor::SetSequenceNo(int32_t SequenceNo) {
  if (FAccessor->GotoSequenceNo(SequenceNo) <= 0) return -11;
  // A number beyond the path ends on its last record: answer the position reached, not the
  // one asked for.
  const int32_t Reached = FAccessor->GetSequenceNo();
  // When the accessor reports no position after a successful move, the number asked for is the
  // best answer left.
  return Reached > 0 ? Reached : SequenceNo;
}

int32_t TDozCursor::GotoMark(int32_t Delta, bool Restart) {
  if (FUserBookmarks->Count() == 0) return -11;
  TDozRelation& Rel = Relation();
  // Taken before the first step, so a failed lock leaves the position untouched. No return lies
  // between here and EndRead, which keeps the lock balanced.
  if (Rel.WaitRead() != 0) return -31;
  // Only the sign of Delta counts: 0 and 5 both move to the next mark, -5 to the prior one.
  const bool Forward = Delta >= 0;
  int16_t R = Restart ? (Forward ? FAccessor->First() : FAccessor->Last())
                      : (Forward ? FAccessor->Next() : FAccessor->Prior());
  // The walk follows the current access path and tests each record against the marks. Marked
  // records outside the path are therefore not reached, and the order is that of the path, not of
  // the list. When none is found, the cursor stays where the last step left it.
  while (R >= 0 && !IsMarked(FAccessor->RecordNo()))
    R = Forward ? FAccessor->Next() : FAccessor->Prior();
  Rel.EndRead();
  return R >= 0 ? 1 : -11;
}

// ======== records and fields ========

bool TDozCursor::IsLongColumnType(int16_t ColumnType) {
  return ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeBlob ||
         ColumnType == kColumnTypeWideMemo;
}

int16_t TDozCursor::GetRecord(uint8_t* ARecordPtr) {
  FAccessor->GetRecord(ARecordPtr);
  // A browsed record (every step of a walk) is read as stored.
  if (FAccessor->EditState() == esBrowse) return 0;
  // Changes only the caller's copy; the accessor's own record keeps its block numbers.
  MarkPendingBlobs(ARecordPtr);
  return 0;
}

void TDozCursor::MarkPendingBlobs(uint8_t* ARecordPtr) {
  TDozRelation& Rel = Relation();
  // A relation without a memo or blob column has no block numbers to mark (every post of a
  // fill passes here).
  if (!Rel.HasMemo() && !Rel.HasBlob()) return;
  for (int16_t F = 1; F <= Rel.ColumnCount(); ++F) {
    if (!IsLongColumnType(Rel.GetDataType(F))) continue;
    int32_t Block = 0;
    Rel.GetBlockIdx(ARecordPtr, F, Block);
    // Tells a column whose new data has no block yet (-1) from one that is simply empty, which
    // keeps its value. SetRecord turns the -1 back into 0 when the caller returns the record.
    if (Block < 1 && FAccessor->HasPendingBlob(F)) Rel.SetBlockIdx(ARecordPtr, F, -1);
  }
}

int16_t TDozCursor::SetRecord(const uint8_t* ARecordPtr) {
  FAccessor->SetRecord(ARecordPtr);
  TDozRelation& Rel = Relation();
  // The correction below is made in the accessor's copy, since the caller's record is const.
  uint8_t* Own = FAccessor->GetRecordPtr();
  if (Own == nullptr || (!Rel.HasMemo() && !Rel.HasBlob())) return 0;
  for (int16_t F = 1; F <= Rel.ColumnCount(); ++F) {
    if (!IsLongColumnType(Rel.GetDataType(F))) continue;
    int32_t Block = 0;
    Rel.GetBlockIdx(Own, F, Block);
    // Undoes the -1 that MarkPendingBlobs shows: a record read while editing and set again must
    // not carry it as a block number.
    if (Block < 0) Rel.SetBlockIdx(Own, F, 0);
  }
  return 0;
}

int16_t TDozCursor::GetRecordField(const uint8_t* ARecordPtr, int16_t AFieldNo, int16_t ADataType,
                                   void* Buffer, int32_t BufferLength, int32_t& Indicator) {
  const uint8_t* Rec = ARecordPtr != nullptr ? ARecordPtr : FAccessor->GetRecordPtr();
  return Relation().GetRecordField(Rec, AFieldNo, ADataType, Buffer, BufferLength, Indicator);
}

int16_t TDozCursor::SetFieldAsString(uint8_t* ARecordPtr, const String& AFieldName,
                                     const AnsiString& AString) {
  TDozRelation& Rel = Relation();
  const int16_t F = Rel.FindColumn(AFieldName, false);
  if (F <= 0) return -10;
  uint8_t* Rec = ARecordPtr != nullptr ? ARecordPtr : FAccessor->GetRecordPtr();
  Rel.SetAsStringA(Rec, F, AString, false);
  // Computed after the new text is in the record, because a calculated column may depend on it. It
  // works on the same buffer as the write, be it the caller's or the cursor's.
  Rel.BerechneFormeln(Rec, TDozCalculationPurposes().set(clpUpdating));
  return 0;
}

int16_t TDozCursor::SetFieldAsStringW(uint8_t* ARecordPtr, const String& AFieldName,
                                      const String& AString) {
  TDozRelation& Rel = Relation();
  const int16_t F = Rel.FindColumn(AFieldName, false);
  if (F <= 0) return -10;
  uint8_t* Rec = ARecordPtr != nullptr ? ARecordPtr : FAccessor->GetRecordPtr();
  Rel.SetAsStringW(Rec, F, AString, false);
  Rel.BerechneFormeln(Rec, TDozCalculationPurposes().set(clpUpdating));
  return 0;
}

int16_t TDozCursor::GetFieldSpec(int16_t AFieldNo, TDozFieldSpec& AFieldSpec) {
  if (AFieldNo < 1 || AFieldNo > GetCountFields()) return -10;
  Relation().GetFieldSpec(AFieldNo, AFieldSpec);
  return 0;
}

int16_t TDozCursor::GetLinkInfo(int16_t FieldNo, int32_t RecordId, String& Str) {
  if (!IsFieldNo(FieldNo)) return -10;
  return Relation().GetLinkInfo(FieldNo, RecordId, Str) < 0 ? -10 : 0;
}

int32_t TDozCursor::FindLinkedRecordId(int16_t FieldNo, const String& IdInfo, int16_t& MatchKind) {
  TDozRelation& Rel = Relation();
  // The range is tested before the column type is asked for; a field number outside it gets -1 and
  // so falls into the same error 49 as a column of the wrong type.
  const int16_t Type = FieldNo >= 1 && FieldNo <= Rel.ColumnCount() ? Rel.GetDataType(FieldNo) : -1;
  if (Type != kColumnTypeLink && Type != kColumnTypeRelation) {
    FSession.Services().SetLastError(49, u"#" + IntToStr(FieldNo));
    return -10;
  }
  const auto* Def = dynamic_cast<const TDozAdlColumnDef*>(Rel.GetColumnDef(FieldNo));
  const TDozRltnIdx Target =
      Def == nullptr ? 0 : (Type == kColumnTypeLink ? Def->LinkedRltnIdx : Def->RelatedRltnIdx);
  // Target is 0 when the column has no definition of the expected kind; that case and a relation
  // the catalog cannot supply both end in error 88.
  TDozRelation* TargetRel = Target > 0 ? Catalog().GetRelation(Target) : nullptr;
  if (TargetRel == nullptr) {
    FSession.Services().SetLastError(88, Rel.GetLinkedTableName(FieldNo));
    return -1;
  }
  const int32_t Found = TargetRel->FindIdInfo(IdInfo, MatchKind);
  return Found < 0 ? -11 : Found;
}

// ======== memo and blob transfer ========

int32_t TDozCursor::InitGetBlob(int16_t FieldNo, int32_t MaxSize, int16_t& BlobType) {
  if (FieldNo < 1 || FieldNo > GetCountFields()) return -10;
  const int32_t R = FAccessor->InitGetBlob(FieldNo, MaxSize, BlobType);
  return R < 0 ? -100 : R;
}

int16_t TDozCursor::GetBlobChunk(int32_t Start, int32_t Size, void* Blob) {
  return FAccessor->GetBlobChunk(Start, Size, Blob) < 0 ? -100 : 0;
}

// The last step of a transfer begun with InitGetBlob: reads from offset 0 in one piece and ends
// the transfer even when the read fails. For reading in parts, GetBlobChunk is repeated and
// DoneGetBlob called once at the end.
int16_t TDozCursor::PerformGetBlob(void* Blob, int32_t Size) {
  const int16_t R = FAccessor->GetBlobChunk(0, Size, Blob);
  FAccessor->DoneGetBlob();
  return R < 0 ? -100 : 0;
}

int16_t TDozCursor::InitSetBlob(int16_t FieldNo, int32_t Size) {
  if (FieldNo < 1 || FieldNo > GetCountFields()) return -10;
  if (FAccessor->EditState() == esBrowse) return -57;
  const int16_t Type = GetDataType(FieldNo);
  if (!IsLongColumnType(Type)) return -10;
  // An odd byte count would cut a wide memo in the middle of a 16-bit character: 7 is refused, 8
  // passes.
  if (Type == kColumnTypeWideMemo && Size % 2 != 0) return -10;
  return FAccessor->InitSetBlob(FieldNo, Size) < 0 ? -100 : 0;
}

int16_t TDozCursor::SetBlobChunk(int32_t Start, int32_t Size, const void* Blob) {
  return FAccessor->SetBlobChunk(Start, Size, Blob) < 0 ? -100 : 0;
}

int16_t TDozCursor::SetBlob(int16_t FieldNo, const void* Blob, int32_t Size) {
  const int16_t R = InitSetBlob(FieldNo, Size);
  // With a size of 0 or less the work is done once InitSetBlob has accepted it: no chunk is
  // written and DoneSetBlob is not called.
  if (R != 0 || Size < 1) return R;
  const int16_t Chunk = SetBlobChunk(0, Size, Blob);
  // Called whether or not the chunk was taken; the chunk's result is kept so that a failure still
  // reaches the caller.
  FAccessor->DoneSetBlob();
  return Chunk;
}

// ======== editing ========

int16_t TDozCursor::Append() { return FAccessor->Append() < 0 ? -25 : 0; }

int16_t TDozCursor::AppendWholeRecord() { return FAccessor->AppendWholeRecord() < 0 ? -25 : 0; }

int16_t TDozCursor::AppendDuplicate() { return FAccessor->AppendDuplicate() < 0 ? -25 : 0; }

int16_t TDozCursor::AppendWithIdInfo(const String& IdInfo) {
  if (FAccessor->Append() < 0) return -25;
  TDozRelation& Rel = Relation();
  const TDozIndexNo IdIndex = Rel.IdIndexNo();
  TDozLongIndexInfo* Info = Rel.GetIndexWorkInfo(IdIndex, 0);
  if (Info == nullptr) return -25;
  // The text is first split at its commas into the relation's work key, then WriteIndexInfo
  // spreads that key over the columns of the new record. The calculated columns come last because
  // they may use those columns.
  Rel.StringToIndex(IdIndex, IdInfo, 0, u',', *Info);
  uint8_t* Rec = FAccessor->GetRecordPtr();
  Rel.WriteIndexInfo(IdIndex, *Info, Rec);
  Rel.BerechneFormeln(Rec, TDozCalculationPurposes().set(clpAppending).set(clpUpdating));
  return 0;
}

int16_t TDozCursor::AppendConfirm() {
  if (FAccessor->EditState() != esAppend) return -57;
  if (FAccessor->Post() < 0) return -25;
  // The lists are brought up to date before the reposition, which tests whether the record passes
  // the path; with an old list the record just posted could seem to be outside it.
  UpdateFiltersAfterPost(false);
  RepositionAfterPost();
  return 0;
}

int16_t TDozCursor::AppendCancel() {
  if (FAccessor->EditState() != esAppend) return -57;
  FAccessor->Cancel();
  return 0;
}

int16_t TDozCursor::Edit() { return FAccessor->Edit() < 0 ? -31 : 0; }

int16_t TDozCursor::EditConfirm() {
  // A new record is refused here and must go through AppendConfirm, because the flag given to
  // UpdateFiltersAfterPost tells an edited record from an appended one.
  if (FAccessor->EditState() != esEdit) return -57;
  if (FAccessor->Post() < 0) return -25;
  UpdateFiltersAfterPost(true);
  RepositionAfterPost();
  return 0;
}

int16_t TDozCursor::EditCancel() {
  // Called in any state, where AppendCancel answers -57 outside an append.
  FAccessor->Cancel();
  return 0;
}

// Marks and the dirty flag are not touched here: they follow in RecordDeleted, which the
// constructor attached to the accessor's OnRecordDeleted.
int16_t TDozCursor::DeleteRecord() { return FAccessor->DeleteRecord() < 0 ? -20 : 0; }

void TDozCursor::RepositionAfterPost() {
  // The accessor keeps the key it had before the post; reading the record again gives the key
  // the record has now, from which the steps below start.
  if (const int32_t Posted = FAccessor->RecordNo(); Posted > 0) {
    FAccessor->ToBoT();
    // In record order without a filter every stored record passes: reached, it is valid.
    if (FAccessor->GotoRecord(Posted) == 0 && FAccessor->AccessType() == tatRecordNo &&
        !FAccessor->IsFiltered())
      return;
  }
  if (FAccessor->RecordNo() > 0 && FAccessor->IsValidRecord()) return;
  // Tries forward, then backward, then the first record of the path, and gives up before the
  // first. Only -19, the end of the path, leads on to the next attempt; another failure ends the
  // search as success does.
  if (StepToValidRecord(true) != -19) return;
  if (StepToValidRecord(false) != -19) return;
  if (FAccessor->First() != -19) return;
  FAccessor->ToBoT();
}

int16_t TDozCursor::StepToValidRecord(bool Forward) {
  // From a record outside the range a step can land outside it too: go on until one passes.
  int16_t R = Forward ? FAccessor->Next() : FAccessor->Prior();
  while (R >= 0 && !FAccessor->IsValidRecord()) R = Forward ? FAccessor->Next() : FAccessor->Prior();
  return R;
}

int16_t TDozCursor::DeleteMarkedRecords(const TDozCursorProgressFunc& ProgressFunc, bool) {
  TDozRelation& Rel = Relation();
  if (Rel.RecordCount() < 0) return -19;
  if (Rel.WaitWrite() != 0) return -31;
  const int32_t Count = FUserBookmarks->Count();
  const int32_t Step = ProgressStep(Count);
  if (ProgressFunc) ProgressFunc(0, Count);
  // One buffer of record size serves all turns: the relation's DeleteRecord wants the stored
  // contents as well as the number, so each record is read before it is deleted.
  std::vector<uint8_t> Buffer(static_cast<size_t>(Rel.RecordSize()));
  int16_t Result = 0;
  int32_t Counter = 0;
  // Deleting a mark leaves a hole in its slot and a moved record's mark is rewritten in place,
  // so the walk by slot stays valid while the deletes change the list.
  for (int32_t I = FUserBookmarks->FindFirst(); I >= 0; I = FUserBookmarks->FindNext(I)) {
    ++Counter;
    // The report comes before the mark is handled: with a step of 10 it is made at marks 10, 20
    // and 30, and a stop at 20 leaves that record undeleted. A stop is no failure, so the result
    // stays 0 and the deletes already made remain.
    if (ProgressFunc && Counter % Step == 0 && ProgressFunc(Counter, Count) == 1) break;
    // Read afresh from the slot each time, because an earlier delete may have renumbered the mark.
    // With 5 and 100 marked, deleting 5 can move record 100 into its place; the second slot then
    // says 5, which is the right record to delete next.
    const int32_t RecNo = FUserBookmarks->GetItem(I);
    int16_t R = Rel.ReadRecord(RecNo, Buffer.data());
    if (R >= 0) R = Rel.DeleteRecord(Buffer.data(), RecNo);
    if (R < 0) {
      Result = R;
      break;
    }
  }
  // Both breaks above lead here, so the write lock is released after a stop or a failure as well.
  Rel.EndWrite();
  return Result;
}

// One of the three lowest bits is enough: rights of 6 allow changes, rights of 8 do not.
bool TDozCursor::CanModify() const { return (Relation().Rights() & (1 | 2 | 4)) != 0; }

bool TDozCursor::IsEditingRecord(TDozRltnIdx ARltnIdx, int32_t ARecordNo) const {
  // A pending append does not count, only the state esEdit.
  return ARltnIdx == FRltnIdx && FAccessor->EditState() == esEdit &&
         FAccessor->RecordNo() == ARecordNo;
}

// ======== access path and sort order ========

int16_t TDozCursor::SetAccess(const String& Name, bool SwitchMarks) {
  TDozRelation& Rel = Relation();
  // A relation without a count is put on its id index whatever name was asked for, and the answer
  // is still 0.
  if (Rel.RecordCount() < 0) {
    FAccessor->SetAccess(tatIndex, Rel.IdIndexNo(), false);
    return 0;
  }
  TDozSortNo AccessId = -1;
  if (Name.empty() || CompareTextFolded(Name, u"Nummer") == 0) {
    AccessId = kAccessRecordNo;
  } else if (CompareTextFolded(Name, u"Markierung") == 0) {
    AccessId = kAccessBookmarks;
  } else {
    for (int16_t I = Rel.FirstIndexNo(); I <= Rel.LastIndexNo() && AccessId < 0; ++I) {
      TDozIndexFile* Index = Rel.GetIndexFile(static_cast<TDozIndexNo>(I));
      if (Index != nullptr && CompareTextFolded(Index->Name(), Name) == 0) AccessId = I;
    }
    if (AccessId < 0) return -15;
  }
  if (AccessId == kAccessBookmarks) {
    if (!SwitchMarks) return -15;
    // The exchange hands the marks to the accessor, which walks them as its path, and brings back
    // the accessor's former list; that one is emptied to serve as the new, blank set of marks.
    FUserBookmarks = FAccessor->ExchangeBookmarks(std::move(FUserBookmarks));
    FUserBookmarks->Clear();
  } else if (SwitchMarks && FAccessor->AccessType() == tatBookmarks) {
    // The way back from the marks path: with 4 and 9 marked, the accessor's list holding them
    // becomes the user's marks again, and the list it gets in return is emptied. Must happen
    // before SetAccess changes the access type tested here.
    FUserBookmarks = FAccessor->ExchangeBookmarks(std::move(FUserBookmarks));
    FAccessor->Bookmarks().Clear();
  }
  FAccessor->SetAccess(AccessId, false);
  return 0;
}

int16_t TDozCursor::IndexNoOfName(const char16_t* IndexName) {
  TDozRelation& Rel = Relation();
  const std::u16string_view Name = IndexName != nullptr ? IndexName : u"";
  if (FNamedIndexNo >= 0 && Name == FNamedIndex) {
    TDozIndexFile* Index = Rel.GetIndexFile(static_cast<TDozIndexNo>(FNamedIndexNo));
    // The slot may have been emptied or filled with another index since, so the kept number counts
    // only while the index there still bears the name.
    if (Index != nullptr && Index->IsSameBareName(FNamedIndexBare)) return FNamedIndexNo;
  }
  // Forgotten before the new lookup, so that a name not found, or a system name, leaves no number
  // behind that belongs to the previous name.
  FNamedIndexNo = -1;
  FNamedIndex.assign(Name);
  const int16_t IndexNo = Rel.GetIndexNo(FNamedIndex);
  if (IndexNo >= 0 && !Rel.IsSystemSlotName(FNamedIndex)) {
    FNamedIndexBare = Rel.IndexBareName(FNamedIndex);
    TDozIndexFile* Index = Rel.GetIndexFile(static_cast<TDozIndexNo>(IndexNo));
    if (Index != nullptr && Index->IsSameBareName(FNamedIndexBare)) FNamedIndexNo = IndexNo;
  }
  return IndexNo;
}

int16_t TDozCursor::SetIndex(const String& IndexName, bool Reverse) {
  String NewSorting;
  if (!IndexName.empty()) {
    TDozRelation& Rel = Relation();
    const int16_t IndexNo = Rel.GetIndexNo(IndexName);
    if (IndexNo < 0 || OpenIndexDef(Rel, static_cast<TDozIndexNo>(IndexNo)) == nullptr) return -16;
    // Only the definition text is kept, not the index number. SortIndex later looks for an index
    // that fits this text, so a different index with an equal definition may serve.
    NewSorting = Rel.GetIndexSpecification(static_cast<TDozIndexNo>(IndexNo), true, false, 0, Reverse);
  }
  return SetSorting(NewSorting);
}

int16_t TDozCursor::SetSorting(const String& Sorting) {
  if (Sorting == FSorting) return 0;
  // Stored before the call because Rebuild works from FSorting, not from a parameter.
  FSorting = Sorting;
  try {
    Rebuild();
  } catch (const EDozEngine& E) {
    return FSession.Services().SetLastError(E);
  }
  return 0;
}

int16_t TDozCursor::SetSortOrder(const String& SortOrder) {
  if (SortOrder.empty()) return SetIndex(String(), false);
  TDozRelation& Rel = Relation();
  bool Reverse = false;
  // Reverse comes back set when the index found serves the order only if walked backwards;
  // SetIndex puts that into the definition text.
  const TDozSortNo IndexNo = Rel.FindIndex(SortOrder, {tifoCreate}, Reverse);
  if (IndexNo < 0) return -18;
  // A query's result orders its rows itself, in its one order that has no index file: the
  // cursor walks them in it (asking for the file raised, after the result had taken the order).
  if (IndexNo == kNativeSortNo) {
    const int16_t R = SetSorting(SortOrder);
    return R < 0 ? R : 0;
  }
  TDozIndexFile* Index = Rel.GetIndexFile(static_cast<TDozIndexNo>(IndexNo));
  if (Index == nullptr) return -18;
  // A failure of SetIndex is passed on (dropping it would report a sort order that is not
  // in force).
  const int16_t R = SetIndex(Index->Name(), Reverse);
  return R < 0 ? R : 0;
}

TDozSortNo TDozCursor::SortIndex(TDozIndexFindOptions Options, bool& Reverse) {
  TDozRelation& Rel = Relation();
  // The caller's options are tried first and an index is created only when they yield none.
  // Reverse belongs to whichever lookup ran last.
  TDozSortNo IndexNo = Rel.FindIndex(FSorting, Options, Reverse);
  if (IndexNo < 0) IndexNo = Rel.FindIndex(FSorting, {tifoCreate}, Reverse);
  if (IndexNo < 0) throw EDozEngine(6, FSorting);
  return IndexNo;
}

// ======== user range ========

int16_t TDozCursor::SetUserRange(const uint8_t* RangeLower, const uint8_t* RangeUpper,
                                 int16_t FieldCountStart, int16_t FieldCountEnd) {
  if (FAccessor->AccessType() != tatIndex) return -15;
  TDozSortDef* Def = FAccessor->CurrentSortDef();
  if (Def == nullptr) return -15;
  TDozRelation& Rel = Relation();
  const TDozIndexNo IndexNo = FAccessor->CurrentIndexNo();
  const int32_t Levels = Def->LevelCount;
  // Zeroed first, so nothing of an earlier, longer key is left behind the new one.
  std::fill(FUserRangeLower.begin(), FUserRangeLower.end(), 0);
  std::fill(FUserRangeUpper.begin(), FUserRangeUpper.end(), 0);
  // The record reference decides between equal keys. With 1 below and 0x7FFFFFFF above, a range
  // from one key to the same key takes in all its records, say 3 and 812. A positive lower
  // reference also marks the range as set for ApplyUserRange.
  Rel.CalcIndexInfo(RangeLower, *Def, 1, AsInfo(FUserRangeLower));
  // On a three-level index a count of 1 is passed on as 1, a count of 0 as 3. The last argument
  // tells the lower bound (false) from the upper one (true).
  Rel.CompleteIndexInfo(AsInfo(FUserRangeLower), IndexNo,
                        FieldCountStart <= 0 ? Levels : FieldCountStart, false);
  Rel.CalcIndexInfo(RangeUpper, *Def, 0x7FFFFFFF, AsInfo(FUserRangeUpper));
  Rel.CompleteIndexInfo(AsInfo(FUserRangeUpper), IndexNo,
                        FieldCountEnd <= 0 ? Levels : FieldCountEnd, true);
  ApplyUserRange();
  return 0;
}

void TDozCursor::SetUserRangeKeys(const TDozLongIndexInfo& Lower, const TDozLongIndexInfo& Upper) {
  // The keys are copied, so the caller's need not outlive the call. A lower key with a reference
  // of 0 or less switches the range off in ApplyUserRange.
  std::memcpy(FUserRangeLower.data(), &Lower, FUserRangeLower.size());
  std::memcpy(FUserRangeUpper.data(), &Upper, FUserRangeUpper.size());
  ApplyUserRange();
}

void TDozCursor::ClearUserRange() {
  // Clearing the accessor alone would not last: the next ApplyUserRange would set the range again
  // from these keys. Unlike there, the position is not changed here.
  AsInfo(FUserRangeLower).DateiVerweis = 0;
  AsInfo(FUserRangeUpper).DateiVerweis = 0;
  FAccessor->ClearRange();
}

void TDozCursor::ApplyUserRange() {
  // Off an index path only the accessor's range is cleared; the stored keys stay as they are.
  if (AsInfo(FUserRangeLower).DateiVerweis <= 0 || FAccessor->AccessType() != tatIndex)
    FAccessor->ClearRange();
  else
    FAccessor->SetRange(FAccessor->CurrentIndexNo(), &AsInfo(FUserRangeLower),
                        &AsInfo(FUserRangeUpper));
  // The old position may lie outside the new range, so the walk starts again at its first record.
  FAccessor->First();
}

// ======== marks ========

void TDozCursor::AddMark(int32_t RecNo) {
  // For a relation without a count (negative) this refuses every number.
  if (RecNo < 1 || RecNo > Relation().RecordCount()) throw EDozEngine(19, {});
  // A record listed twice would show twice in a walk of the marks.
  if (FUserBookmarks->Find(RecNo) < 0) FUserBookmarks->Append(RecNo);
  FUserFilterKind = tfkBookmarks;
}

void TDozCursor::RemoveMark(int32_t RecNo) {
  FUserBookmarks->Delete(RecNo);
  FUserFilterKind = tfkBookmarks;
}

int16_t TDozCursor::ToggleMark(int32_t RecNo) {
  FUserBookmarks->Flip(RecNo);
  return 0;
}

int16_t TDozCursor::Unmark() {
  FUserBookmarks->Clear();
  return 0;
}

int32_t TDozCursor::GetMarks(int32_t* Buffer) const {
  // No buffer size is passed: the caller must provide four bytes for each of the CountMarks()
  // entries, so 250 marks need 1,000 bytes.
  FUserBookmarks->WriteTo(Buffer);
  return FUserBookmarks->Count();
}

int16_t TDozCursor::SortMarks(const String& SortOrder) {
  return Relation().SortBookmarks(SortOrder, *FUserBookmarks) < 0 ? -100 : 0;
}

void TDozCursor::ExchangeMarks(TDozAccessor& Accessor) {
  FUserBookmarks = Accessor.ExchangeBookmarks(std::move(FUserBookmarks));
}

// ======== refresh ========

int16_t TDozCursor::CheckModifications() {
  // A relation in both sets, such as the cursor's own, is checked once; the union lets changes in
  // directly linked relations be noticed too.
  const TDozRltnIdxSet Files = TableBrowseFiles | FBaseFiles;
  for (TDozRltnIdx I = 1; I <= 254; ++I) {
    if (!Files.test(static_cast<size_t>(I)) || !Catalog().IsActiveRltnIdx(I)) continue;
    if (TDozRelation* Rel = Catalog().GetRelation(I)) Rel->CheckUpdate();
  }
  return 0;
}

// ======== notifications ========

void TDozCursor::RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  // Must come before the renumbering. With 5 and 100 marked and record 100 moved into place 5, the
  // mark 5 goes first and 100 then becomes 5; the other way round there would be two marks 5, and
  // the delete could hit the wrong one.
  FUserBookmarks->Delete(DeletedRecordNo);
  if (MovedRecordNo > 0) {
    const int32_t At = FUserBookmarks->Find(MovedRecordNo);
    // Rewritten in its own slot and not appended anew, because DeleteMarkedRecords is walking the
    // slots while this runs.
    if (At >= 0) FUserBookmarks->SetItem(At, DeletedRecordNo);
  }
  // The path may still refer to the old record numbers, so the next Refresh has to bring the
  // cursor up to date.
  FDirtyFlag = true;
  // Called last, so a callback that asks this cursor for its marks sees the new numbers.
  if (FOnChangeProc) FOnChangeProc(Catalog().Handle(), FTableHdl, DeletedRecordNo, MovedRecordNo);
}

}  // namespace doz
