// DozRelation: the relation's machinery shared by every relation (listeners, columns, the
// open/close skeleton, error helpers), the relation registry and full-text results. Index
// naming and lifecycle live in DozRelationIndexes.cpp, keys in DozRelationKeys.cpp, field access
// in DozRelationFields.cpp.
#include "engine/storage/DozRelation.h"

#include <algorithm>
#include <array>

#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozSessionList.h"

namespace doz {

// ---- the link-entry view ----

int32_t LinkInfoAdlRecNo(const TDozLongIndexInfo& Info) {
  return TdwMemory::ReadInt32(&Info, kLinkInfoAdlRecNoOffset);
}
int32_t LinkInfoAdlNr(const TDozLongIndexInfo& Info) {
  return TdwMemory::ReadInt32(&Info, kLinkInfoAdlNrOffset);
}
int32_t LinkInfoRecNr(const TDozLongIndexInfo& Info) {
  return TdwMemory::ReadInt32(&Info, kLinkInfoRecNrOffset);
}
int16_t LinkInfoMask(const TDozLongIndexInfo& Info) {
  return TdwMemory::ReadInt16(&Info, kLinkInfoMaskOffset);
}
// Writes bytes 0 to 13 of the entry, three 4-byte numbers and the 2-byte mask at offset 12. Bytes
// after that keep their old content, so a caller that needs them defined has to set them itself.
void SetLinkInfo(TDozLongIndexInfo& Info, int32_t AdlRecNo, int32_t AdlNr, int32_t RecNr,
                 int16_t Mask) {
  TdwMemory::WriteInt32(&Info, kLinkInfoAdlRecNoOffset, AdlRecNo);
  TdwMemory::WriteInt32(&Info, kLinkInfoAdlNrOffset, AdlNr);
  TdwMemory::WriteInt32(&Info, kLinkInfoRecNrOffset, RecNr);
  TdwMemory::WriteInt16(&Info, kLinkInfoMaskOffset, Mask);
}

// The session is looked up by its handle on every call and nothing is cached. Null comes back both
// when the handle has no session and when the session has no catalog, so callers have to test the
// answer.
IDozCatalog* SessionCatalog(const TDozServices& Services) {
  TDozSession* Session = GetSessionByHdl(Services.SessionHdl());
  return Session != nullptr ? Session->GetCatalog() : nullptr;
}

// ---- construction ----

TDozRelation::TDozRelation(TDozServices& Services) : FServices(Services) {}

// Does not call Close. By the time this destructor runs the subclass part is gone, and
// InternalClose would resolve to the body here that does nothing, so a relation has to be closed
// before it is destroyed.
TDozRelation::~TDozRelation() = default;

// ---- virtual operations with a body ----

void TDozRelation::ClearColumns() {
  FColumnDefs.Clear();
  FHasMemo = false;
  FHasBlob = false;
  FRecordIdFieldNo = 0;
}

String TDozRelation::GetIndexDirectory(TDozIndexKind) {
  return String();
}

TDozEncryption* TDozRelation::GetEncryption() {
  return nullptr;
}

void TDozRelation::IndexRemoved(TDozIndexNo) {}

int16_t TDozRelation::InitIndex(const String& IndexName, const TDozSortDef* IndexDef) {
  // Dereferencing selects the overload that takes a reference, which is pure virtual here, so the
  // call lands in the subclass and does not come back to this body.
  if (IndexDef != nullptr) return InitIndex(IndexName, *IndexDef);
  return FServices.SetLastError(28, {IndexName});
}

void TDozRelation::UpdateColumnFlags() {
  FCalculationPurposes.reset();
  FRecordIdFieldNo = 0;
  FHasMemo = false;
  FHasBlob = false;
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const TDozColumnDef* Def = GetColumnDef(No);
    // The union over the columns lets HasCalculationPurpose answer from one field without walking
    // the columns. It is only as current as the last run of this method.
    FCalculationPurposes |= Def->CalculationPurposes();
    switch (Def->ColumnType()) {
      case kColumnTypeRecordId:
        FRecordIdFieldNo = No;
        break;
      case kColumnTypeMemo:
        FHasMemo = true;
        break;
      case kColumnTypeBlob:
      // A wide memo counts as a blob: a relation whose long texts are all wide reports HasBlob
      // true and HasMemo false.
      case kColumnTypeWideMemo:
        FHasBlob = true;
        break;
      default:
        break;
    }
  }
}

int16_t TDozRelation::InternalClose() {
  return 0;
}

int16_t TDozRelation::GetFirstIndexNo() {
  return 0;
}

int16_t TDozRelation::GetLastIndexNo() {
  return FLastIndexNo;
}

// The last slot number plus one. FLastIndexNo starts at -1, so a relation without indexes answers
// 0; with a last slot of 4 the answer is 5, for slots 0 to 4.
int16_t TDozRelation::GetIndexCount() {
  return static_cast<int16_t>(FLastIndexNo + 1);
}

void TDozRelation::IndexAdded() {}

TdwFileSystem* TDozRelation::GetIndexFileSystem(TDozIndexKind) {
  return FServices.LockFileSystem();
}

// Only the argument is brought to standard form here, because FStdName already got it in Open or
// OpenForTranslate. "Orders.dat" therefore matches a relation whose standard name is "orders".
bool TDozRelation::IsSameTableName(const String& TableName) {
  return CompareTextFolded(CalcStdTableName(TableName), FStdName) == 0;
}

int16_t TDozRelation::OpenForTranslate() {
  FStdName = CalcStdTableName(FullName());
  return 0;
}

// Each condition is prepared against FRltnIdx, so SetRltnIdx has to come before this call.
// Constraints that are null or have no condition are skipped, and only engine errors are
// swallowed; an exception of another type ends the loop and reaches the caller.
int16_t TDozRelation::Setup(bool) {
  for (int32_t I = 0; I < ConstraintCount(); ++I) {
    TDozCheckDef* Constraint = GetConstraint(I);
    if (Constraint == nullptr || Constraint->Condition() == nullptr) continue;
    try {
      // Prepared over the relation alone, as when the table was defined: a check names the
      // table's own columns.
      Constraint->Condition()->Prepare(MakeRltnIdxSet(FRltnIdx), FRltnIdx, TDozPrepareOptions());
    } catch (const EDozEngine&) {
      // A constraint that does not prepare is left unprepared; the others still are.
    }
  }
  return 0;
}

// The subclass closes first, while the columns and the record buffer still exist for it to use. If
// it answers anything but 0, positive values included, both stay in place. Registered listeners
// and the standard name are kept in either case.
int16_t TDozRelation::Close() {
  const int16_t Result = InternalClose();
  if (Result != 0) return Result;
  ClearColumns();
  FreeRecBuffer();
  return 0;
}

int16_t TDozRelation::CloseForTranslate() {
  // Nothing to release: the OpenForTranslate above only sets the standard name and loads neither
  // columns nor a record buffer.
  return 0;
}

int16_t TDozRelation::FindColumn(const String& S, bool CaseSensitive) {
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    const String& ColumnName = GetColumnDef(No)->Name;
    if (CaseSensitive ? ColumnName == S : CompareTextFolded(ColumnName, S) == 0) return No;
  }
  return 0;
}

String TDozRelation::CalcRelTableFileName(const String& RelFieldName) {
  return CalcRelTableFileName(FStdName, RelFieldName, Level());
}

String TDozRelation::GetPhysicalColumnName(int16_t AFieldNo) {
  return GetFieldName(AFieldNo);
}

int16_t TDozRelation::GetNativeSortInfo(int32_t, TDozLongIndexInfo&) {
  return -187;
}

int16_t TDozRelation::ReplaceRecord(uint8_t*, const uint8_t*, const TDozBlobDataList&, int32_t) {
  return 0;
}

// This base version knows no index slots, only the native record order. Without tifoIncludeSpecial
// it therefore finds nothing, and searching real indexes is up to an override.
TDozSortNo TDozRelation::FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                                   bool& Reverse) {
  Reverse = false;
  if (!Options.Contains(tifoIncludeSpecial)) return -1;
  TDozSortDef* Native = NativeSortDef();
  if (Native != nullptr && Native->Covers(IndexDef, !Options.Contains(tifoNoReverse), Reverse))
    return kNativeSortNo;
  // Covers was handed Reverse by reference, so it is cleared again to make sure that a miss never
  // reports a direction.
  Reverse = false;
  return -1;
}

// ---- opening ----

int16_t TDozRelation::Open(bool Force) {
  // Reset on every open: a mark set before the call is lost.
  IsRelFile = false;
  const int16_t Result = InternalOpen(Force);
  // Only a negative answer is a failure; a positive one goes on and is returned at the end. The
  // result of Close is dropped so that the caller sees why the open failed. Close runs
  // InternalClose on a relation that may be only partly open, and the subclass has to cope with
  // that.
  if (Result < 0) {
    Close();
    return Result;
  }
  FStdName = CalcStdTableName(FullName());
  // Link and relation columns get their target names in the same standard form as FStdName, so the
  // two can be compared directly. This has to wait for InternalOpen, which supplies the columns.
  for (int16_t No = 1; No <= GetColumnCount(); ++No) {
    if (auto* Adl = dynamic_cast<TDozAdlColumnDef*>(GetColumnDef(No)))
      Adl->LinkedTable = CalcStdTableName(Adl->LinkedTable);
  }
  return Result;
}

void TDozRelation::AllocRecBuffer() {
  // At least one byte is allocated, so a relation with record size 0 still has a buffer that is
  // not null, and a negative size cannot turn into a huge unsigned one.
  const int32_t Size = std::max<int32_t>(RecordSize(), 1);
  FRecBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(Size));
}

// ---- column access ----

int16_t TDozRelation::GetDataType(int16_t FieldNo) const {
  return GetColumnDef(FieldNo)->ColumnType();
}

String TDozRelation::GetFieldName(int16_t FieldNo) const {
  return GetColumnDef(FieldNo)->Name;
}

int32_t TDozRelation::GetFieldPos(int16_t FieldNo) const {
  return GetColumnDef(FieldNo)->Position;
}

int32_t TDozRelation::GetFieldSize(int16_t FieldNo) const {
  return GetColumnDef(FieldNo)->Size;
}

bool TDozRelation::GetHasNullByte(int16_t FieldNo) const {
  return (GetColumnDef(FieldNo)->Options & kColumnHasNullByte) != 0;
}

bool TDozRelation::FieldHasNullByte(int16_t FieldNo) const {
  return GetHasNullByte(FieldNo);
}

bool TDozRelation::GetCalculated(int16_t FieldNo) const {
  return (GetColumnDef(FieldNo)->Options & kColumnCalcOnWrite) != 0;
}

// With several bits in Option, one of them being set is enough for true.
bool TDozRelation::IsOptionSet(int16_t FieldNo, uint16_t Option) const {
  return (GetColumnDef(FieldNo)->Options & Option) != 0;
}

String TDozRelation::GetEnumString(int16_t ColumnNo, int32_t Value) const {
  const auto* Type = dynamic_cast<const TDozEnumType*>(GetColumnDef(ColumnNo)->DataType);
  // Values count from 1 and names from 0: with three items, value 1 gives name 0, value 3 gives
  // name 2, and 0 or 4 gives an empty string. GetEnumValue answers 0 for an unknown name, which
  // thus maps to empty here. A column of another type fails the cast and ends here too.
  if (Type == nullptr || Value < 1 || Value > Type->ItemCount()) return String();
  return Type->EnumNames(Value - 1);
}

int16_t TDozRelation::GetEnumValue(int16_t FieldNo, const String& Str) const {
  const auto* Type = dynamic_cast<const TDozEnumType*>(GetColumnDef(FieldNo)->DataType);
  int32_t Value = 0;
  if (Type == nullptr || !Type->TryFindEnumValue(Str, Value)) return 0;
  return static_cast<int16_t>(Value);
}

String TDozRelation::GetLinkedTableName(int16_t ColumnNo) const {
  const TDozColumnDef* Def = GetColumnDef(ColumnNo);
  if (Def->ColumnType() != kColumnTypeLink && Def->ColumnType() != kColumnTypeRelation)
    return String();
  const auto* Adl = dynamic_cast<const TDozAdlColumnDef*>(Def);
  return Adl != nullptr ? Adl->LinkedTable : String();
}

// Passes the change on to the column list alone. The memo, blob, record-id and calculation flags
// are recomputed by UpdateColumnFlags, which is not called here.
void TDozRelation::ColumnDefChanged() {
  FColumnDefs.ColumnDefChanged();
}

bool TDozRelation::HasCalculationPurpose(TDozCalculationPurposes Purposes) const {
  return (Purposes & FCalculationPurposes).any();
}

String TDozRelation::GetIdIndexExpression() const {
  if (FRecordIdFieldNo <= 0) return String();
  const auto* Def = dynamic_cast<const TDozRecordIdColumnDef*>(GetColumnDef(FRecordIdFieldNo));
  return Def != nullptr ? Def->IndexSpec() : String();
}

bool TDozRelation::GetIdUnique() const {
  return FRecordIdFieldNo > 0 && IsOptionSet(FRecordIdFieldNo, kColumnUniqueIdInfo);
}

// ---- listeners ----

void TDozRelation::AddAccessor(IRelationListener* Accessor) {
  // Duplicates are not filtered: a listener added twice is told twice, and RemoveAccessor takes
  // out one entry per call.
  FClientAccessors.push_back(Accessor);
}

void TDozRelation::RemoveAccessor(IRelationListener* Accessor) {
  auto It = std::find(FClientAccessors.begin(), FClientAccessors.end(), Accessor);
  if (It != FClientAccessors.end()) FClientAccessors.erase(It);
}

// Suppression is counted. After two calls with false, the first true lowers the count to 1 and
// stays silent; the second reaches 0 and sends RelationChanged. Events that occur meanwhile are
// not queued, so that single message stands for all of them, even for an emptied relation. A
// surplus true at count 0 does nothing.
void TDozRelation::EnableNotifications(bool Enabled) {
  if (!Enabled) {
    ++FNotificationDisableCount;
  } else if (FNotificationDisableCount > 0) {
    // The count has to drop before the call, because NotifyRelationChanged returns at once while
    // it is above 0.
    if (--FNotificationDisableCount == 0) NotifyRelationChanged();
  }
}

// Listeners may deregister while they are told (an accessor closing on RelationEmptied); each
// notification walks a copy of the list.
namespace {
// Tells every listener of the list as it stands now (one may leave it, or another join it,
// while told); the usual few are copied without an allocation (appends tell them per record).
template <typename TTell>
void TellListeners(const std::vector<IRelationListener*>& Listeners, TTell Tell) {
  // Up to eight listeners are copied to the stack, more to a heap vector. In both cases a listener
  // that leaves during the round is still called if its turn is yet to come, so it must stay alive
  // until the round ends; one that joins is first told next time.
  constexpr size_t kFew = 8;
  if (Listeners.size() > kFew) {
    for (IRelationListener* L : std::vector<IRelationListener*>(Listeners)) Tell(*L);
    return;
  }
  std::array<IRelationListener*, kFew> Copy;
  // Taken before the first call because the list may shrink or grow during the round. Entries of
  // Copy from Count on are uninitialized and must not be read.
  const size_t Count = Listeners.size();
  std::copy(Listeners.begin(), Listeners.end(), Copy.begin());
  for (size_t I = 0; I < Count; ++I) Tell(*Copy[I]);
}
}  // namespace

void TDozRelation::NotifyRelationChanged() {
  if (FNotificationDisableCount > 0) return;
  TellListeners(FClientAccessors, [](IRelationListener& L) { L.RelationChanged(); });
}

void TDozRelation::NotifyRecordAppended() {
  if (FNotificationDisableCount > 0) return;
  TellListeners(FClientAccessors, [](IRelationListener& L) { L.RecordAppended(); });
}

void TDozRelation::NotifyRelationEmptied() {
  if (FNotificationDisableCount > 0) return;
  TellListeners(FClientAccessors, [](IRelationListener& L) { L.RelationEmptied(); });
}

// Reaches listeners as RecordDeleted. With (3, 10), record 3 is gone and the former record 10 is
// now number 3, so a cursor standing on 10 has to follow it to 3.
void TDozRelation::NotifyRecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  if (FNotificationDisableCount > 0) return;
  TellListeners(FClientAccessors,
                [&](IRelationListener& L) { L.RecordDeleted(DeletedRecordNo, MovedRecordNo); });
}

void TDozRelation::NotifyRecordChanged(int32_t RecordNo) {
  if (FNotificationDisableCount > 0) return;
  TellListeners(FClientAccessors, [&](IRelationListener& L) { L.RecordChanged(RecordNo); });
}

// ---- other plain operations ----

int16_t TDozRelation::ActivateEditLocks(bool Value) {
  FUseEditLocks = Value;
  return 0;
}

int16_t TDozRelation::GetRltnHdl() const {
  return TRelationList::CalcRltnHdl(FServices.SessionHdl(), FRltnIdx);
}

TDozRelation* TDozRelation::SessionRelation(TDozRltnIdx RltnIdx) const {
  TRelationList* List = RelationList();
  // The validity test comes first because GetSessionRelation would also hand out a registered
  // relation that is not active.
  if (List == nullptr || !List->IsValidRelation(FServices.SessionHdl(), RltnIdx)) return nullptr;
  return List->GetSessionRelation(FServices.SessionHdl(), RltnIdx);
}

// ---- error helpers ----

EDozEngine TDozRelation::CreateError(int16_t Code, std::initializer_list<FormatArg> Args) {
  // Builds the exception without raising or recording it; the caller throws it.
  return EDozEngine(Code, Args);
}

EDozEngine TDozRelation::CreateRecordedError() {
  return EDozEngine(kNonCriticalError, {});
}

// The answer is the general -9999 and not the negated Code; the specific number is found in the
// session's last error.
int16_t TDozRelation::RecordError(int16_t Code, std::initializer_list<FormatArg> Args) {
  FServices.SetLastError(Code, Args);
  return -kNonCriticalError;
}

int16_t TDozRelation::RecordException(const EDozEngine& E) {
  // Code 9999 means that the details were recorded before the raise, so recording again would
  // overwrite them. If error 28 was recorded and 9999 then raised, the answer is -28; an exception
  // that carries 28 itself is recorded here and also gives -28.
  if (E.Code() != kNonCriticalError) {
    FServices.SetLastError(E);
    return static_cast<int16_t>(-E.Code());
  }
  const int16_t Recorded = FServices.LastErrorCode();
  return static_cast<int16_t>(Recorded > 0 ? -Recorded : -kNonCriticalError);
}

// ---- the relation registry ----

namespace {
TRelationList* gRelationList = nullptr;  // between CreateRelationList and FreeRelationList
}  // namespace

TRelationList::TRelationList() : FRelations(kRelationListSlots, nullptr) {}

int16_t TRelationList::CalcRltnHdl(int16_t SessHdl, TDozRltnIdx RltnIdx) {
  // Zero and negative values pass unchanged, so an error number held in place of a relation index
  // stays recognizable and finds no slot in GetRelation.
  if (RltnIdx <= 0) return RltnIdx;
  // Session 3 with relation 5 gives (2 << 8) + 5 = 517. GetRltnIdx takes 5 back from the low byte,
  // and GetSessionHandle gets 2 + 1 = 3 from the high one.
  return static_cast<int16_t>(static_cast<uint16_t>(((SessHdl - 1) << 8) + RltnIdx));
}

TDozRelation* TRelationList::GetRelation(int16_t RltnHdl) const {
  if (RltnHdl < 1 || RltnHdl > kRelationListSlots) return nullptr;
  return FRelations[static_cast<size_t>(RltnHdl - 1)];
}

// Overwrites the slot without freeing the relation that was in it, since the registry owns none.
void TRelationList::SetRelation(int16_t RltnHdl, TDozRelation* Relation) {
  if (RltnHdl < 1 || RltnHdl > kRelationListSlots) return;
  FRelations[static_cast<size_t>(RltnHdl - 1)] = Relation;
}

void TRelationList::RemoveRelation(int16_t RltnHdl) {
  SetRelation(RltnHdl, nullptr);
}

TDozRelation* TRelationList::GetSessionRelation(int16_t SessHdl, TDozRltnIdx RltnIdx) const {
  return GetRelation(CalcRltnHdl(SessHdl, RltnIdx));
}

bool TRelationList::IsValidRltnHdl(int16_t RltnHdl) const {
  // This limit is lower than the number of slots. Session 100 with relation 64 gives 25408 and
  // passes, while that session's temporary handle, 99 * 256 + 254 = 25598, has a slot but is not
  // valid here.
  if (RltnHdl < 1 || RltnHdl > kMaxValidRltnHdl) return false;
  TDozRelation* Relation = GetRelation(RltnHdl);
  return Relation != nullptr && Relation->Active();
}

bool TRelationList::IsValidRelation(int16_t SessHdl, TDozRltnIdx RltnIdx) const {
  return IsValidRltnHdl(CalcRltnHdl(SessHdl, RltnIdx));
}

void CreateRelationList() {
  // A repeated call keeps the existing registry and the relations registered in it.
  if (gRelationList == nullptr) gRelationList = new TRelationList();
}

void FreeRelationList() {
  TRelationList* List = gRelationList;
  // The global is cleared before the delete, so RelationList never returns a pointer to a
  // destroyed registry. Relations still registered are not freed.
  gRelationList = nullptr;
  delete List;
}

TRelationList* RelationList() {
  return gRelationList;
}

// ---- full-text results ----

TDozFulltextResult::TDozFulltextResult(int32_t MaxRecordCount)
    : FHitList(std::make_unique<TDozBitArray>(MaxRecordCount, false)) {}

TDozFulltextResult::TDozFulltextResult(const TDozColumnArray& Columns,
                                       const String& SearchExpression, int32_t MaxRecordCount)
    : FColumns(Columns),
      FSearchText(SearchExpression),
      FHitList(std::make_unique<TDozBitArray>(MaxRecordCount, false)) {}

// The hit list is cloned, not shared, so later changes to one result leave the other as it was.
TDozFulltextResult::TDozFulltextResult(const TDozFulltextResult& Source)
    : FColumns(Source.FColumns),
      FSearchText(Source.FSearchText),
      FHitList(Source.FHitList->Clone()) {}

std::unique_ptr<TDozFulltextResult> TDozFulltextResult::Clone() const {
  return std::make_unique<TDozFulltextResult>(*this);
}

int32_t TDozFulltextResult::AppendReference(int32_t RecordNo, int8_t) {
  // Record numbers start at 1 and bits at 0: with a length of 100, record 1 sets bit 0, record 100
  // sets bit 99, and record 101 is ignored without an error. SetMaxRecordCount changes the limit.
  if (RecordNo >= 1 && RecordNo <= FHitList->Length()) FHitList->SetBit(RecordNo - 1);
  return 0;
}

void TDozFulltextResult::RemoveReference(int32_t RecordNo) {
  if (RecordNo >= 1 && RecordNo <= FHitList->Length()) FHitList->ResetBit(RecordNo - 1);
}

bool TDozFulltextResult::IsIncluded(int32_t RecordNo) const {
  return RecordNo >= 1 && FHitList->TestBit(RecordNo - 1);
}

void TDozFulltextResult::AndFTResult(const TDozFulltextResult& Other) {
  // The first operand receives the result, so this object's hits change and Other stays as it is.
  // The columns and search text of this result are not touched.
  TDozBitArray::AndBitArray(*FHitList, *Other.FHitList);
}

void TDozFulltextResult::OrFTResult(const TDozFulltextResult& Other) {
  TDozBitArray::OrBitArray(*FHitList, *Other.FHitList);
}

void TDozFulltextResult::OrNotFTResult(const TDozFulltextResult& Other) {
  TDozBitArray::OrNotBitArray(*FHitList, *Other.FHitList);
}

void TDozFulltextResult::IntersectWithBitArray(const TDozBitArray& BitArray) {
  TDozBitArray::AndBitArray(*FHitList, BitArray);
}

void TDozFulltextResult::CopyFromBitArray(const TDozBitArray& BitArray) {
  // Replaces the whole bit array, so MaxRecordCount becomes the length of the source, and a
  // reference obtained earlier from HitList is no longer valid.
  FHitList = BitArray.Clone();
}

void TDozFulltextResult::ApplyToBookmarks(TDozBookmarkList& Bookmarks, int16_t Mode) const {
  // Unknown modes leave before the list is touched. With hits 2 and 5 out of 6 records and
  // bookmarks 2 and 3, mode 1 gives 2, 5; mode 3 leaves 3; mode 6 leaves 2.
  if (Mode != 1 && Mode != 2 && Mode != 3 && Mode != 6) return;
  // Mode 1 starts from an empty list and appends as the loop climbs, so the bookmarks end up in
  // ascending record order whatever order they had before.
  if (Mode == 1) Bookmarks.Clear();
  for (int32_t Bit = 0; Bit < FHitList->Length(); ++Bit) {
    const int32_t RecNo = Bit + 1;
    if (FHitList->TestBit(Bit)) {
      if (Mode == 1)
        Bookmarks.Append(RecNo);
      else if (Mode == 2)
        Bookmarks.Flip(RecNo);
      else if (Mode == 3)
        Bookmarks.Delete(RecNo);
    } else if (Mode == 6) {
      // The loop ends with the hit list, so mode 6 removes non-hits up to MaxRecordCount and does
      // not visit bookmarks with higher numbers.
      Bookmarks.Delete(RecNo);
    }
  }
}

}  // namespace doz
