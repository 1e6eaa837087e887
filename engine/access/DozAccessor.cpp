// DozAccessor: construction, access paths, ranges, filtered navigation, counting, bookmarks and
// the reactions to the relation's notifications. Record buffers, fields, editing and long values
// are in DozAccessorRecords.cpp.
#include "engine/access/DozAccessor.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/access/DozIndexSlots.h"
#include "engine/storage/DozTreeBase.h"

namespace doz {

// ======== construction and state ========

TDozAccessor::TDozAccessor(TDozRelation& Relation, const String& Tag)
    : FRelation(Relation), FTag(Tag), FBookmarks(std::make_unique<TDozBookmarkList>(1000)) {
  // When IndexSlotsOf finds no slots for the relation, the accessor makes and owns a set itself.
  // This stands before MakeKeyBuffers, whose size calculation may ask for an index definition.
  if (IndexSlotsOf(FRelation) == nullptr) FIndexFileSlots = std::make_unique<TDozIndexFileSlots>(FRelation);
  // A negative record size is taken as 0. Cast to size_t unclamped, it would ask for an enormous
  // buffer.
  const size_t Size = static_cast<size_t>(std::max<int32_t>(FRelation.RecordSize(), 0));
  FCurrentRecBufStore.assign(Size, 0);
  FWorkRecBufStore.assign(Size, 0);
  FCurrentRecBuf = FCurrentRecBufStore.data();
  FWorkRecBuf = FWorkRecBufStore.data();
  BindFields();
  MakeKeyBuffers();
  // Registering comes last because the relation's notifications, such as RelationChanged, work on
  // the record and key buffers made above.
  FRelation.AddAccessor(this);
}

// The clone shares the relation and the tag and takes over the unidirectional flag. Position,
// path, range, filter and bookmarks start as the constructor leaves them; TakeOver is the method
// that carries a position, path, range and bookmarks across.
std::unique_ptr<TDozAccessor> TDozAccessor::CreateClone(TDozAccessor& Accessor) {
  auto Clone = std::make_unique<TDozAccessor>(Accessor.FRelation, Accessor.FTag);
  Clone->FIsUnidirectional = Accessor.FIsUnidirectional;
  return Clone;
}

TDozAccessor::~TDozAccessor() {
  // An edit gives its record lock back, an append its reserved record id.
  Cancel();
  FRelation.RemoveAccessor(this);
  for (TDozDataValue& Field : FFields) {
    if (!TDozDataType::IsReference(Field)) continue;
    Field = TDozDataValue{};
  }
}

// ToBoT has to follow SetAccess: the change to the record number path sets the sequence number
// from the record number, and ToBoT then puts both to -1. The edit state and the work record are
// not touched here.
void TDozAccessor::Reset() {
  SetAccess(kAccessRecordNo, false);
  ToBoT();
  FFilter.reset();
  FBookmarks->Clear();
  FFullTextResult.reset();
}

// The order is the exact reverse of the one in Pop. The three key blocks go in first and so come
// out last, when Pop already knows the path and with it their size. Filter, bookmarks and the
// reverse flag are not saved.
void TDozAccessor::Push() {
  TDozStack& Stack = Services().Stack();
  Stack.Push(FRangeUpperBound.data(), FIndexInfoSize);
  Stack.Push(FRangeLowerBound.data(), FIndexInfoSize);
  Stack.Push(FCurrentIndexInfo.data(), FIndexInfoSize);
  const uint8_t IndexNo = static_cast<uint8_t>(FCurrentIndexNo);
  const uint8_t Type = FCurrentAccessType;
  const uint8_t Updated = FCurrentRecBufUpdated ? 1 : 0;
  Stack.Push(&IndexNo, 1);
  Stack.Push(&Type, 1);
  Stack.Push(&Updated, 1);
  Stack.Push(&FCurrentSequenceNo, 4);
  Stack.Push(&FCurrentRecordNo, 4);
}

void TDozAccessor::Pop() {
  TDozStack& Stack = Services().Stack();
  uint8_t IndexNo = 0, Type = 0, Updated = 0;
  Stack.Pop(&FCurrentRecordNo, 4);
  Stack.Pop(&FCurrentSequenceNo, 4);
  Stack.Pop(&Updated, 1);
  Stack.Pop(&Type, 1);
  Stack.Pop(&IndexNo, 1);
  const bool PathChanged =
      Type != FCurrentAccessType || static_cast<TDozIndexNo>(IndexNo) != FCurrentIndexNo;
  FCurrentAccessType = static_cast<TDozAccessType>(Type);
  FCurrentIndexNo = static_cast<TDozIndexNo>(IndexNo);
  // The popped key blocks have the size that belonged to the pushed path, so a different path
  // needs its buffers sized before they are read back. Popping into buffers of another size would
  // overrun them or put the stack out of step.
  if (PathChanged) MakeKeyBuffers();
  Stack.Pop(FCurrentIndexInfo.data(), FIndexInfoSize);
  Stack.Pop(FRangeLowerBound.data(), FIndexInfoSize);
  Stack.Pop(FRangeUpperBound.data(), FIndexInfoSize);
  // The updated byte is popped only to keep the stack in step. The record's bytes were never
  // pushed, so whatever the buffer holds now cannot count as the restored record.
  FCurrentRecBufUpdated = false;
}

// Reading the source's record first makes sure that its buffer holds the bytes copied below. With
// tomIgnore only the position, the record and the pending blobs are taken; tomCopy also copies
// path, range, edit state and bookmarks; the remaining mode moves the bookmark list and leaves the
// source a new empty one.
void TDozAccessor::TakeOver(TDozAccessor& Accessor, TDozTakeOverMode Mode) {
  Accessor.GetRecordPtr();
  FCurrentRecordNo = Accessor.FCurrentRecordNo;
  FCurrentSequenceNo = Accessor.FCurrentSequenceNo;
  FCurrentRecBufUpdated = Accessor.FCurrentRecBufUpdated;
  const size_t Size = std::min(FCurrentRecBufStore.size(), Accessor.FCurrentRecBufStore.size());
  std::memcpy(FCurrentRecBuf, Accessor.FCurrentRecBuf, Size);
  FPendingBlobs = Accessor.FPendingBlobs;
  if (Mode == tomIgnore) return;
  FWorkRecordNo = Accessor.FWorkRecordNo;
  std::memcpy(FWorkRecBuf, Accessor.FWorkRecBuf, Size);
  FCurrentEditState = Accessor.FCurrentEditState;
  FIsUnidirectional = Accessor.FIsUnidirectional;
  FCurrentAccessType = Accessor.FCurrentAccessType;
  FCurrentIndexNo = Accessor.FCurrentIndexNo;
  // Assigning the vectors below would bring their lengths along, but FIndexInfoSize and the work
  // buffers are only set right for the new path here.
  MakeKeyBuffers();
  FCurrentIndexInfo = Accessor.FCurrentIndexInfo;
  FRangeLowerBound = Accessor.FRangeLowerBound;
  FRangeUpperBound = Accessor.FRangeUpperBound;
  if (Mode == tomCopy) {
    FBookmarks->CopyFrom(*Accessor.FBookmarks);
  } else {
    FBookmarks = std::move(Accessor.FBookmarks);
    Accessor.FBookmarks = std::make_unique<TDozBookmarkList>(1000);
  }
}

// Puts the caller's buffer in place of the one that serves the current record, and returns the
// replaced pointer, which the caller hands to UnswitchRecBuffer later. The new buffer counts as up
// to date, so its bytes stand for the record; the flag and record number from before are kept for
// the way back.
uint8_t* TDozAccessor::SwitchRecBuffer(uint8_t* RecBuffer) {
  uint8_t* Replaced;
  if (FCurrentRecordNo > 0 && FCurrentRecordNo == FWorkRecordNo) {
    Replaced = FWorkRecBuf;
    FWorkRecBuf = RecBuffer;
  } else {
    Replaced = FCurrentRecBuf;
    FCurrentRecBuf = RecBuffer;
    FSwitchedRecBufUpdated = FCurrentRecBufUpdated;
    FSwitchedRecordNo = FCurrentRecordNo;
    FCurrentRecBufUpdated = true;
  }
  BindFields();
  return Replaced;
}

// Which of the two buffers is put back is decided again from the record numbers. Between switch
// and unswitch the current record must therefore not become, or cease to be, the work record, or
// the pointer would go back to the wrong place.
void TDozAccessor::UnswitchRecBuffer(uint8_t* RecBuffer) {
  if (FCurrentRecordNo > 0 && FCurrentRecordNo == FWorkRecordNo) {
    FWorkRecBuf = RecBuffer;
  } else {
    // The buffer put back is up to date only if it was before the switch, still is for the
    // same record, and the caller's bytes are the ones it holds.
    const bool Changed = std::memcmp(FCurrentRecBuf, RecBuffer, FCurrentRecBufStore.size()) != 0;
    if (Changed) std::memcpy(RecBuffer, FCurrentRecBuf, FCurrentRecBufStore.size());
    FCurrentRecBufUpdated = FCurrentRecBufUpdated && FSwitchedRecBufUpdated && !Changed &&
                            FSwitchedRecordNo == FCurrentRecordNo;
    FCurrentRecBuf = RecBuffer;
  }
  BindFields();
}

// ======== keys and paths ========

TDozSortDef* TDozAccessor::IndexDef(TDozIndexNo IndexNo) {
  return IndexSlots().IndexSlotDef(IndexNo);
}

// Null is a normal answer: the bookmark path has no sort definition, and a relation may have no
// native one. CalcCurrentKey then keeps just the record number.
TDozSortDef* TDozAccessor::CurrentSortDef() {
  if (FCurrentAccessType == tatRecordNo) return FRelation.NativeSortDef();
  if (FCurrentAccessType == tatIndex) return IndexDef(FCurrentIndexNo);
  return nullptr;
}

// At least 4 bytes are needed even without a definition, because the record number and bookmark
// paths keep their record number in DateiVerweis. No definition gives 4, a definition of 2 bytes
// also gives 4, and one of 40 bytes gives 40.
int32_t TDozAccessor::CalcIndexInfoSize(TDozAccessType AccessType, TDozIndexNo IndexNo) {
  const TDozSortDef* Def = nullptr;
  if (AccessType == tatRecordNo) Def = FRelation.NativeSortDef();
  if (AccessType == tatIndex) Def = IndexDef(IndexNo);
  return Def != nullptr ? std::max<int32_t>(Def->Size(), 4) : 4;
}

// Besides sizing the buffers this wipes both bounds and the current key, so a caller that stays on
// a record has to calculate or copy its key afterwards. Pointers handed out earlier by GetRange or
// GetIndexWorkInfo must not be used after it.
void TDozAccessor::MakeKeyBuffers() {
  FIndexInfoSize = CalcIndexInfoSize(FCurrentAccessType, FCurrentIndexNo);
  const size_t Size = static_cast<size_t>(FIndexInfoSize);
  FRangeLowerBound.assign(Size, 0);
  FRangeUpperBound.assign(Size, 0);
  FCurrentIndexInfo.assign(Size, 0);
  FSortInfoWorkBuffers.clear();
}

// Callers choose a slot by number and must not share one while both are in use: IndexStep keeps
// its saved key in 0 while StepFromVanishedEntry works in 1. Growing the outer vector moves the
// inner ones without moving their bytes, so a reference to slot 0 survives the making of slot 1.
TDozLongIndexInfo* TDozAccessor::GetIndexWorkInfo(int32_t Index) {
  if (Index < 0) return nullptr;
  if (static_cast<size_t>(Index) >= FSortInfoWorkBuffers.size())
    FSortInfoWorkBuffers.resize(static_cast<size_t>(Index) + 1);
  std::vector<uint8_t>& Buffer = FSortInfoWorkBuffers[static_cast<size_t>(Index)];
  if (Buffer.size() != static_cast<size_t>(FIndexInfoSize))
    Buffer.assign(static_cast<size_t>(FIndexInfoSize), 0);
  return Info(Buffer);
}

// The bound itself belongs to the range, since a key counts as beyond it only when the bound is
// less than the key. With no upper bound set, or no definition to compare by, nothing is beyond.
bool TDozAccessor::KeyAfterUpper(const TDozLongIndexInfo& Key) {
  if (!BoundSet(FRangeUpperBound)) return false;
  TDozSortDef* Def = IndexDef(FCurrentIndexNo);
  bool Unique = true;
  return Def != nullptr && FRelation.IndexLess(*Info(FRangeUpperBound), Key, 0, Unique, *Def);
}

// The same test as KeyAfterUpper with the arguments the other way round: the key must be less than
// the bound to fall out.
bool TDozAccessor::KeyBeforeLower(const TDozLongIndexInfo& Key) {
  if (!BoundSet(FRangeLowerBound)) return false;
  TDozSortDef* Def = IndexDef(FCurrentIndexNo);
  bool Unique = true;
  return Def != nullptr && FRelation.IndexLess(Key, *Info(FRangeLowerBound), 0, Unique, *Def);
}

bool TDozAccessor::KeyInRange(const TDozLongIndexInfo& Key) {
  return !KeyBeforeLower(Key) && !KeyAfterUpper(Key);
}

// Without a definition, without levels, or before the first record, the key is just the record
// number, with -1 stored as 0. Otherwise it is calculated from the record's bytes, so the current
// record number must be set before the call. Negative results are passed on and the others become
// 0.
int16_t TDozAccessor::CalcCurrentKey() {
  TDozSortDef* Def = CurrentSortDef();
  if (Def == nullptr || Def->LevelCount == 0 || FCurrentRecordNo < 0) {
    Info(FCurrentIndexInfo)->DateiVerweis = std::max(FCurrentRecordNo, 0);
    return 0;
  }
  uint8_t* Record = GetRecordPtr();
  if (Record == nullptr) return -19;
  const int16_t R = FRelation.CalcIndexInfo(Record, *Def, FCurrentRecordNo, *Info(FCurrentIndexInfo));
  return R < 0 ? R : 0;
}

// Places the accessor on a record but leaves the key and the sequence number as they are; each
// caller brings those up to date itself. The walk state is reset as well, which is why
// RecordNoStep sets the record number directly instead of calling this.
void TDozAccessor::SetCurrent(int32_t RecordNo) {
  FCurrentRecordNo = RecordNo;
  FCurrentRecBufUpdated = false;
  // A walk by record number starts wherever the accessor is placed.
  FWalkPos = RecordNo;
  FWalkFrontier = RecordNo;
  FWalkOwed.clear();
}

// The remembered slot spares a search at each step, but it is used only while the list still holds
// the current record there. After a sort, a deletion or an exchange of the list the check fails
// and the record is looked up; a negative answer means it is not in the list.
int32_t TDozAccessor::CurrentBookmarkSlot() const {
  if (FBookmarkSlot >= 0 && FBookmarkSlot < FBookmarks->Size() &&
      FBookmarks->GetItem(FBookmarkSlot) == FCurrentRecordNo)
    return FBookmarkSlot;
  return FBookmarks->Find(FCurrentRecordNo);
}

void TDozAccessor::SetCurrentSlot(int32_t Slot) {
  SetCurrent(FBookmarks->GetItem(Slot));
  FBookmarkSlot = Slot;
}

// The key buffer is borrowed from the accessor, so repeated saving need not allocate. A second
// position saved while the first still lives finds the spare empty and allocates its own. Without
// WithKey the buffer may still hold old bytes, which KeySaved keeps from being restored.
TDozAccessor::TPosition::TPosition(TDozAccessor& AOwner, int32_t ARecordNo, int32_t ASequenceNo,
                                   bool WithKey)
    : Owner(AOwner),
      RecordNo(ARecordNo),
      SequenceNo(ASequenceNo),
      KeySaved(WithKey),
      Key(std::move(AOwner.FSpareKey)) {
  if (WithKey) Key.assign(Owner.FCurrentIndexInfo.begin(), Owner.FCurrentIndexInfo.end());
}

TDozAccessor::TPosition::~TPosition() {
  Owner.FSpareKey = std::move(Key);
}

TDozAccessor::TPosition TDozAccessor::SavePosition(bool WithKey) {
  return TPosition(*this, FCurrentRecordNo, FCurrentSequenceNo, WithKey);
}

// The record buffer stays valid only when the accessor is still on the saved record. A saved key
// whose size no longer fits is left out, since the path has changed meanwhile. The walk state is
// not restored: RecordNoStep notices that its position differs and begins a new walk.
void TDozAccessor::RestorePosition(const TPosition& Position) {
  if (Position.RecordNo != FCurrentRecordNo) FCurrentRecBufUpdated = false;
  FCurrentRecordNo = Position.RecordNo;
  FCurrentSequenceNo = Position.SequenceNo;
  if (Position.KeySaved && Position.Key.size() == FCurrentIndexInfo.size())
    FCurrentIndexInfo = Position.Key;
}

// Changes the path while keeping the current record where it can, so the key is calculated anew
// for that record. Any range is dropped first, which means that a range must be set after the path
// and not before it.
void TDozAccessor::SetAccess(TDozSortNo AccessId, bool Reverse) {
  ClearRange();
  if (AccessId == kAccessRecordNo) {
    FCurrentAccessType = tatRecordNo;
    FCurrentIndexNo = kNoIndex;
    MakeKeyBuffers();
    FCurrentSequenceNo = FCurrentRecordNo;
    if (FCurrentRecordNo > 0 && FRelation.NativeSortDef() != nullptr) CalcCurrentKey();
  } else if (AccessId == kAccessBookmarks) {
    FCurrentAccessType = tatBookmarks;
    FCurrentIndexNo = kNoIndex;
    MakeKeyBuffers();
    // First reads FReverse, so the direction has to be set before the call below. That is also why
    // this branch returns by itself instead of running to the common assignment at the end.
    FReverse = Reverse;
    const int32_t Slot = FBookmarks->Find(FCurrentRecordNo);
    // A current record that is in the list stays current, with its place counted from 1. Any other
    // record gives way to the first bookmark, and if there is none that passes, the accessor
    // stands before the first record.
    if (Slot >= 0) {
      FCurrentSequenceNo = FBookmarks->FindSequence(FCurrentRecordNo) + 1;
      Info(FCurrentIndexInfo)->DateiVerweis = FCurrentRecordNo;
    } else if (First() < 0) {
      ToBoT();
    }
    return;
  } else {
    const TDozIndexNo IndexNo = static_cast<TDozIndexNo>(AccessId);
    IDozIndexSlots* Slots = &IndexSlots();
    // The index is opened before the path fields change, so the exception leaves the accessor on
    // its former path, though without its range.
    if (!Slots->OpenIndexSlot(IndexNo) || IndexDef(IndexNo) == nullptr)
      throw EDozEngine(95, Slots->IndexSlotName(IndexNo));
    FCurrentAccessType = tatIndex;
    FCurrentIndexNo = IndexNo;
    MakeKeyBuffers();
    // The value -1 means not yet known. Finding the position in the index is left to
    // GetSequenceNo, when somebody asks for it.
    FCurrentSequenceNo = -1;
    if (FCurrentRecordNo > 0) CalcCurrentKey();
  }
  FReverse = Reverse;
}

void TDozAccessor::SetAccess(TDozAccessType AccessType, TDozIndexNo IndexNo, bool Reverse) {
  if (AccessType == tatRecordNo || IndexNo == kNoIndex)
    SetAccess(kAccessRecordNo, Reverse);
  else if (AccessType == tatBookmarks || IndexNo == kBookmarkIndexNo)
    SetAccess(kAccessBookmarks, Reverse);
  else
    SetAccess(static_cast<TDozSortNo>(static_cast<uint8_t>(IndexNo)), Reverse);
}

// Copies FIndexInfoSize bytes per bound, so the path must be set already and each bound must hold
// at least that many. A null bound leaves its side open. Pointers obtained from GetRange must not
// be passed in, because ClearRange zeroes those buffers before the copying.
void TDozAccessor::SetRange(TDozIndexNo, const TDozLongIndexInfo* LowerBound,
                            const TDozLongIndexInfo* UpperBound) {
  ClearRange();
  if (LowerBound != nullptr)
    std::memcpy(FRangeLowerBound.data(), LowerBound, static_cast<size_t>(FIndexInfoSize));
  if (UpperBound != nullptr)
    std::memcpy(FRangeUpperBound.data(), UpperBound, static_cast<size_t>(FIndexInfoSize));
}

// An empty string leaves its bound as it stands, whereas the overload above clears both first. The
// bounds are calculated for the current access type into buffers sized by SetAccess, so the path
// has to be chosen before.
int16_t TDozAccessor::SetRange(TDozIndexNo IndexNo, const String& LowerBound,
                               const String& UpperBound, char16_t Separator) {
  if (!LowerBound.empty())
    FRelation.CalcRangeInfo(FCurrentAccessType, IndexNo, LowerBound, *Info(FRangeLowerBound),
                            Separator, true);
  if (!UpperBound.empty())
    FRelation.CalcRangeInfo(FCurrentAccessType, IndexNo, UpperBound, *Info(FRangeUpperBound),
                            Separator, false);
  return 0;
}

// The pointers lead into the accessor's own buffers. They are good until the next change of path
// or key size.
void TDozAccessor::GetRange(TDozLongIndexInfo*& LowerBound, TDozLongIndexInfo*& UpperBound) {
  LowerBound = Info(FRangeLowerBound);
  UpperBound = Info(FRangeUpperBound);
}

bool TDozAccessor::HasRange() const { return BoundSet(FRangeLowerBound) || BoundSet(FRangeUpperBound); }

void TDozAccessor::ClearRange() {
  std::fill(FRangeLowerBound.begin(), FRangeLowerBound.end(), 0);
  std::fill(FRangeUpperBound.begin(), FRangeUpperBound.end(), 0);
}

void TDozAccessor::SetFilter(std::unique_ptr<TDozCondition> Filter) { FFilter = std::move(Filter); }

std::unique_ptr<TDozCondition> TDozAccessor::ExchangeFilter(std::unique_ptr<TDozCondition> Filter) {
  std::swap(FFilter, Filter);
  return Filter;
}

// SetAccess must come first, since it sizes the key buffers and clears the range. When the
// condition suits no index, the present path stays. The range merely narrows the walk: callers
// still evaluate the condition on each record.
void TDozAccessor::SetBestAccess(TDozCondition& Condition) {
  TDozLongIndexInfo Lower, Upper;
  const TDozIndexNo IndexNo = Condition.FindBestIndexAndBounds(RltnIdx(), Lower, Upper);
  if (IndexNo < 0) return;
  SetAccess(IndexNo, false);
  SetRange(IndexNo, &Lower, &Upper);
}

void TDozAccessor::AddFullTextResult(std::unique_ptr<TDozFulltextResult> FullTextResult) {
  FFullTextResult = std::move(FullTextResult);
}

void TDozAccessor::ClearFullTextResults() { FFullTextResult.reset(); }

// ======== physical steps ========

int16_t TDozAccessor::PhysFirst() {
  // The answer -19 means that there is no record to go to, here and in the other steps. The
  // physical steps know the path and the range, but neither the filter nor the sequence number;
  // those are added by FilteredEnd and FilteredStep.
  if (FRelation.RecordCount() <= 0) return -19;
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      // On this path a bound is simply a record number. With bounds 5 and 9 the walk starts at 5;
      // with a lower bound of 12 and 10 records there is nothing, so the answer is -19.
      const int32_t RecNo = BoundSet(FRangeLowerBound) ? Info(FRangeLowerBound)->DateiVerweis
                                                       : FRelation.GetFirstRecordNo();
      if (RecNo <= 0 || RecNo > FRelation.RecordCount()) return -19;
      if (BoundSet(FRangeUpperBound) && RecNo > Info(FRangeUpperBound)->DateiVerweis) return -19;
      SetCurrent(RecNo);
      if (FRelation.NativeSortDef() != nullptr && FRelation.NativeSortDef()->LevelCount > 0)
        CalcCurrentKey();
      return 0;
    }
    case tatBookmarks: {
      const int32_t Slot = FBookmarks->FindFirst();
      if (Slot < 0) return -19;
      SetCurrentSlot(Slot);
      Info(FCurrentIndexInfo)->DateiVerweis = FCurrentRecordNo;
      return 0;
    }
    case tatIndex: {
      // The search works on a copy, so a failure leaves the current key untouched. The copy has
      // the size of the bounds, which lets the assignment below refill it in place while K goes on
      // referring to its bytes.
      std::vector<uint8_t> Key(FCurrentIndexInfo.size());
      TDozLongIndexInfo& K = *Info(Key);
      if (BoundSet(FRangeLowerBound)) {
        Key = FRangeLowerBound;
        if (FRelation.FindSortInfo(static_cast<uint8_t>(FCurrentIndexNo), *Info(FRangeLowerBound),
                                   K) <= 0)
          return -19;
        // The search yields the first entry not before the lower bound, which may already lie
        // beyond the upper one. Then the range is empty.
        if (!KeyInRange(K)) return -19;
      } else if (FRelation.FindFirstIndexInfo(FCurrentIndexNo, K) != 0) {
        return -19;
      }
      FCurrentIndexInfo = Key;
      SetCurrent(K.DateiVerweis);
      return 0;
    }
    case tatNone:
      break;
  }
  return -19;
}

int16_t TDozAccessor::PhysLast() {
  if (FRelation.RecordCount() <= 0) return -19;
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      // An upper bound may lie past the end: with bound 50 and last record 20 the walk starts at
      // 20.
      const int32_t RecNo = BoundSet(FRangeUpperBound)
                                ? std::min(Info(FRangeUpperBound)->DateiVerweis,
                                           FRelation.GetLastRecordNo())
                                : FRelation.GetLastRecordNo();
      if (RecNo <= 0) return -19;
      if (BoundSet(FRangeLowerBound) && RecNo < Info(FRangeLowerBound)->DateiVerweis) return -19;
      SetCurrent(RecNo);
      if (FRelation.NativeSortDef() != nullptr && FRelation.NativeSortDef()->LevelCount > 0)
        CalcCurrentKey();
      return 0;
    }
    case tatBookmarks: {
      const int32_t Slot = FBookmarks->FindLast();
      if (Slot < 0) return -19;
      SetCurrentSlot(Slot);
      Info(FCurrentIndexInfo)->DateiVerweis = FCurrentRecordNo;
      return 0;
    }
    case tatIndex: {
      std::vector<uint8_t> Key(FCurrentIndexInfo.size());
      TDozLongIndexInfo& K = *Info(Key);
      if (BoundSet(FRangeUpperBound)) {
        Key = FRangeUpperBound;
        const int16_t Found =
            FRelation.FindSortInfo(static_cast<uint8_t>(FCurrentIndexNo), *Info(FRangeUpperBound), K);
        // Beyond the last entry: the index's last one; else one back when outside the range.
        if (Found <= 0) {
          if (FRelation.FindLastIndexInfo(FCurrentIndexNo, K) != 0) return -19;
        } else if (!KeyInRange(K) && FRelation.FindPrevIndexInfo(FCurrentIndexNo, K) != 0) {
          return -19;
        }
        // Stepping back may have passed the whole range. With keys 10, 20 and 30 and the range 12
        // to 18, the search for 18 finds 20, the step back gives 10, and 10 is before the lower
        // bound, so the range is empty.
        if (!KeyInRange(K)) return -19;
      } else if (FRelation.FindLastIndexInfo(FCurrentIndexNo, K) != 0) {
        return -19;
      }
      FCurrentIndexInfo = Key;
      SetCurrent(K.DateiVerweis);
      return 0;
    }
    case tatNone:
      break;
  }
  return -19;
}

// Moves the current key to its neighbour in the index, and on success takes the record from it. On
// failure the saved key is put back and the record number has not changed, so a step at the end of
// the range leaves the accessor where it was.
bool TDozAccessor::IndexStep(bool Forward) {
  TDozLongIndexInfo& Saved = *GetIndexWorkInfo(0);
  std::memcpy(&Saved, FCurrentIndexInfo.data(), FCurrentIndexInfo.size());
  TDozLongIndexInfo& K = *Info(FCurrentIndexInfo);
  // A caller that read the record it steps from is taken to read the next one too: the relation
  // reads it under the step's read lock instead of a lock of its own later.
  uint8_t* ReadAhead = FCurrentRecBufUpdated && FCurrentRecordNo > 0 ? FCurrentRecBuf : nullptr;
  bool Read = false;
  int16_t Result = FRelation.StepIndexInfo(FCurrentIndexNo, K, Forward, ReadAhead, Read);
  if (Result == kTreeNotInTree) {
    // The failed step may have altered K, and the kept key is what the search for its former place
    // starts from.
    std::memcpy(FCurrentIndexInfo.data(), &Saved, FCurrentIndexInfo.size());
    Result = StepFromVanishedEntry(K, Forward);
    Read = false;
  }
  if (Result == 0 && !(Forward ? KeyAfterUpper(K) : KeyBeforeLower(K))) {
    SetCurrent(K.DateiVerweis);
    // SetCurrent has just cleared the flag, so it can be set only now, and only if the relation
    // really read the new record into the buffer.
    FCurrentRecBufUpdated = Read;
    return true;
  }
  std::memcpy(FCurrentIndexInfo.data(), &Saved, FCurrentIndexInfo.size());
  // The buffer was lent for reading ahead and may hold the neighbour's bytes, although the
  // accessor remains on the old record.
  if (ReadAhead != nullptr) FCurrentRecBufUpdated = false;
  return false;
}

// The current record's entry left the index since the accessor reached it: another accessor or
// session changed the record's key or deleted the record. Stepping from the entry itself would
// end the walk although records remain; the walk goes on from the place where the kept key
// would stand, so that no record after it is left out.
int16_t TDozAccessor::StepFromVanishedEntry(TDozLongIndexInfo& Key, bool Forward) {
  // The lock spans the search and the step back from its result, so the index cannot change
  // between the two.
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  TDozLongIndexInfo& Kept = *GetIndexWorkInfo(1);
  std::memcpy(&Kept, &Key, FCurrentIndexInfo.size());
  // The first entry not before the kept key follows its place; the entry before that one, or
  // the last entry when none follows, precedes it.
  const int16_t Found = FRelation.FindSortInfo(static_cast<uint8_t>(FCurrentIndexNo), Kept, Key);
  if (Found < 0) return Found;
  // Only 0 counts as success in IndexStep, so the 1 ends the walk. With keys 10, 20 and 30 and the
  // entry 20 gone, the search gives 30: a forward step takes it, a backward step goes one further
  // back to 10. With 30 gone nothing is found, and backward gives the last entry, 20.
  if (Forward) return Found > 0 ? 0 : 1;
  return Found > 0 ? FRelation.FindPrevIndexInfo(FCurrentIndexNo, Key)
                   : FRelation.FindLastIndexInfo(FCurrentIndexNo, Key);
}

int16_t TDozAccessor::PhysNext() {
  if (FCurrentRecordNo == 0) return -19;
  int16_t Result = -19;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      Result = RecordNoStep();
      break;
    case tatBookmarks: {
      const int32_t Slot = CurrentBookmarkSlot();
      // From a record that is not in the list, the step goes to the first bookmark.
      const int32_t NextSlot = Slot < 0 ? FBookmarks->FindFirst() : FBookmarks->FindNext(Slot);
      if (NextSlot >= 0) {
        SetCurrentSlot(NextSlot);
        Info(FCurrentIndexInfo)->DateiVerweis = FCurrentRecordNo;
        Result = 0;
      }
      break;
    }
    case tatIndex: {
      // From a record below the range (appended or edited out of it) the step lands on the
      // range's first record, never on another record outside it.
      if (BoundSet(FRangeLowerBound) && KeyBeforeLower(*Info(FCurrentIndexInfo))) {
        Result = PhysFirst();
        break;
      }
      Result = IndexStep(true) ? 0 : -19;
      break;
    }
    case tatNone:
      break;
  }
  // A work record of 0 marks an append in progress. Running past the end then moves the accessor
  // onto the new record 0, yet the answer stays -19; FilteredSearch recognises the 0 and does not
  // go back to its start.
  if (Result == -19 && FWorkRecordNo == 0 && FCurrentRecordNo > 0) SetCurrent(0);
  return Result;
}

int16_t TDozAccessor::RecordNoStep() {
  // Under a read lock taken first: its refresh passes on the other sessions' record moves and
  // record count, so the step starts from where the records stand now.
  std::optional<TDozReadLock> Lock;
  // No second lock is taken when the accessor or anyone else on the relation already holds one. A
  // lock taken here lasts until the method returns.
  if (!FReadLockHeld && FRelation.CountReadLocks() == 0) {
    Lock.emplace(FRelation);
    if (Lock->Result() < 0) return Lock->Result();
  }
  if (FCurrentRecordNo <= 0) return -19;
  if (FWalkPos != FCurrentRecordNo) {
    // Placed without SetCurrent (an append, a restored position): a walk begins here.
    FWalkFrontier = FCurrentRecordNo;
    FWalkOwed.clear();
  }
  int32_t RecNo = 0;
  if (FWalkOwed.empty() && FWindow.Record(FWalkFrontier + 1) != nullptr) {
    // Inside the window of records read in place the next number is the next stored record
    // (so below the count): the relation need not be asked.
    RecNo = FWalkFrontier + 1;
    if (BoundSet(FRangeUpperBound) && RecNo > Info(FRangeUpperBound)->DateiVerweis) return -19;
    FWalkFrontier = RecNo;
  } else {
    const int32_t Count = FRelation.RecordCount();
    const int32_t Lower = BoundSet(FRangeLowerBound) ? Info(FRangeLowerBound)->DateiVerweis : 1;
    const int32_t Upper = BoundSet(FRangeUpperBound) ? Info(FRangeUpperBound)->DateiVerweis : Count;
    // Owed numbers come before the frontier goes on, in ascending order. Those that now lie past
    // the count or outside the range are dropped. With the frontier at 8 and 3 owed, this step
    // visits 3 and the next one continues at 9.
    while (RecNo <= 0 && !FWalkOwed.empty()) {
      const int32_t Owed = FWalkOwed.front();
      FWalkOwed.erase(FWalkOwed.begin());
      if (Owed <= Count && Owed >= Lower && Owed <= Upper) RecNo = Owed;
    }
    if (RecNo <= 0) {
      // Numbers past the count hold nothing: a record appended there later is ahead of the walk.
      FWalkFrontier = std::min(FWalkFrontier, std::max(Count, 0));
      RecNo = FRelation.GetNextRecordNo(FWalkFrontier);
      if (RecNo <= 0 || RecNo > Upper) return -19;
      FWalkFrontier = RecNo;
    }
  }
  FCurrentRecordNo = RecNo;  // not SetCurrent: the walk goes on
  FCurrentRecBufUpdated = false;
  FWalkPos = RecNo;
  if (const TDozSortDef* Native = FRelation.NativeSortDef(); Native != nullptr && Native->LevelCount > 0)
    CalcCurrentKey();
  return 0;
}

// Keeps a walk by record number complete when a deletion fills the gap with another record. Each
// number at or below the frontier has been visited, except those in FWalkOwed, which stays sorted.
void TDozAccessor::NoteMoveInWalk(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  const auto Take = [this](int32_t No) {
    const auto It = std::find(FWalkOwed.begin(), FWalkOwed.end(), No);
    if (It == FWalkOwed.end()) return false;
    FWalkOwed.erase(It);
    return true;
  };
  Take(DeletedRecordNo);  // its record is gone
  if (MovedRecordNo <= 0) return;
  // A record the walk has not passed that now stands behind its frontier is still owed.
  const bool NotPassed = Take(MovedRecordNo) || MovedRecordNo > FWalkFrontier;
  // With the frontier at 5, deleting 2 and moving 9 into its place makes 2 owed, since 9 had not
  // been visited. If 7 is deleted instead, the walk meets the moved record at 7 anyway. If 4 moves
  // to 2, it has been visited already, unless 4 was itself owed.
  if (NotPassed && DeletedRecordNo <= FWalkFrontier)
    FWalkOwed.insert(std::lower_bound(FWalkOwed.begin(), FWalkOwed.end(), DeletedRecordNo),
                     DeletedRecordNo);
}

// From the new record 0 the step leads to the end of the path. When nothing precedes, the record
// number and key stay as they were. Unlike a step forward by record number, each step here goes
// through SetCurrent and so begins a new walk.
int16_t TDozAccessor::PhysPrior() {
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      const int32_t RecNo = FCurrentRecordNo == 0 ? FRelation.RecordCount()
                                                  : FRelation.GetPrevRecordNo(FCurrentRecordNo);
      if (RecNo <= 0 || (BoundSet(FRangeLowerBound) && RecNo < Info(FRangeLowerBound)->DateiVerweis))
        return -19;
      SetCurrent(RecNo);
      if (FRelation.NativeSortDef() != nullptr && FRelation.NativeSortDef()->LevelCount > 0)
        CalcCurrentKey();
      return 0;
    }
    case tatBookmarks: {
      const int32_t Slot = CurrentBookmarkSlot();
      const int32_t PrevSlot = Slot < 0 ? FBookmarks->FindLast() : FBookmarks->FindPrev(Slot);
      if (PrevSlot < 0) return -19;
      SetCurrentSlot(PrevSlot);
      Info(FCurrentIndexInfo)->DateiVerweis = FCurrentRecordNo;
      return 0;
    }
    case tatIndex: {
      if (FCurrentRecordNo == 0) return PhysLast();
      // From a record beyond the range the step back lands on the range's last record.
      if (BoundSet(FRangeUpperBound) && KeyAfterUpper(*Info(FCurrentIndexInfo))) return PhysLast();
      return IndexStep(false) ? 0 : -19;
    }
    case tatNone:
      break;
  }
  return -19;
}

// ======== filtered navigation ========

int16_t TDozAccessor::TestFilter() {
  // Answers 1 for a pass, 0 for a failure and the negated code for an engine error. Callers differ
  // on errors: FilteredEnd skips such a record, FilteredSearch stops at it, and the count leaves
  // it out.
  if (FFilter == nullptr) return 1;
  try {
    return FFilter->Evaluate() ? 1 : 0;
  } catch (const EDozEngine& E) {
    return static_cast<int16_t>(-E.Code());
  }
}

void TDozAccessor::ToBoT() {
  FCurrentRecordNo = -1;
  FCurrentSequenceNo = -1;
  FCurrentRecBufUpdated = false;
}

// First (Forward) or Last: a filter error skips the record.
int16_t TDozAccessor::FilteredEnd(bool Forward) {
  const TPosition Start = SavePosition();
  // A reversed path swaps the physical ends: First on it starts with PhysLast and goes on with
  // PhysPrior.
  const bool Physical = Forward != FReverse;
  int32_t Sequence = 1;
  // The count is taken before the accessor moves. It can be -1 for a large filtered or ranged
  // path; the last record's sequence number is then simply unknown.
  if (!Forward) Sequence = FCurrentAccessType == tatBookmarks ? FBookmarks->Count() : GetRecordCount();
  int16_t Result = Physical ? PhysFirst() : PhysLast();
  if (Result < 0) {
    RestorePosition(Start);
    return Result;
  }
  FCurrentSequenceNo = Sequence;
  while (TestFilter() <= 0) {
    // Records that fail are not counted: the first passing record is number 1 (or the count).
    Result = Physical ? PhysNext() : PhysPrior();
    if (Result < 0) {
      RestorePosition(Start);
      return Result;
    }
  }
  return 0;
}

// Next (Forward) or Prior: a filter error ends the walk.
int16_t TDozAccessor::FilteredStep(bool Forward) {
  // From before the first record, Next goes to the first record and Prior to the last.
  if (FCurrentRecordNo == -1) return FilteredEnd(Forward);
  if (FFilter == nullptr && FCurrentAccessType == tatRecordNo) {
    // Every record passes and a failed step by record number leaves the position as it was:
    // no start position to save (a walk's every step comes here).
    const int32_t SequenceNo = FCurrentSequenceNo;
    const int32_t From = FCurrentRecordNo;
    const int16_t Result = Forward != FReverse ? PhysNext() : PhysPrior();
    // A walk that goes back for a record moved behind it no longer counts its position.
    const bool Adjacent = FCurrentRecordNo == From + (Forward != FReverse ? 1 : -1);
    // A known number is counted on only when the step went to the adjoining record: from 5 to 6 it
    // grows by one, while a jump from 8 back to an owed 3 sets it to -1, to be found again on
    // request.
    if (Result == 0 && SequenceNo > 0) FCurrentSequenceNo = Adjacent ? SequenceNo + (Forward ? 1 : -1) : -1;
    return Result;
  }
  return FilteredSearch(Forward);
}

int16_t TDozAccessor::FilteredSearch(bool Forward) {
  // A step by record number or bookmark that fails leaves the key as it was, and without a
  // filter only a failed step goes back: then the key needs no saving.
  const TPosition Start = SavePosition(FFilter != nullptr || FCurrentAccessType == tatIndex);
  const bool Physical = Forward != FReverse;
  // The loop passes over records the filter rejects. If the path ends or the filter raises an
  // error first, the accessor returns to its start, so a failed Next does not leave it on a
  // rejected record.
  for (;;) {
    const int16_t Result = Physical ? PhysNext() : PhysPrior();
    if (Result < 0) {
      // An append in progress moved the accessor onto its new record; that position stands.
      if (FCurrentRecordNo != 0) RestorePosition(Start);
      return Result;
    }
    const int16_t Passed = TestFilter();
    if (Passed < 0) {
      RestorePosition(Start);
      return Passed;
    }
    if (Passed == 1) {
      // Sequence numbers count the records that pass.
      if (Start.SequenceNo > 0) FCurrentSequenceNo = Start.SequenceNo + (Forward ? 1 : -1);
      return 0;
    }
  }
}

int16_t TDozAccessor::First() { return FilteredEnd(true); }
int16_t TDozAccessor::Last() { return FilteredEnd(false); }
int16_t TDozAccessor::Next() { return FilteredStep(true); }
int16_t TDozAccessor::Prior() { return FilteredStep(false); }

// Goes step by step through Next and Prior, so filter, range and direction are respected. A walk
// that ends early keeps the last record reached: from 18 of 20, MoveBy(5) stops on 20 and answers
// -19.
int16_t TDozAccessor::MoveBy(int32_t Delta) {
  if (Delta > 0) {
    for (int32_t I = 0; I < Delta; ++I)
      if (int16_t R = Next(); R < 0) return R;
    return 0;
  }
  if (Delta < 0) {
    for (int32_t I = 0; I > Delta; --I)
      if (int16_t R = Prior(); R < 0) return R;
    return 0;
  }
  // A delta of 0 checks the present position. A number past the count is given up for the place
  // before the first record; a record that no longer belongs to the path or fails the filter is
  // left for the next one, or for the last if none follows.
  if (FCurrentRecordNo > FRelation.RecordCount()) {
    ToBoT();
    return -19;
  }
  if (FCurrentRecordNo == -1) return -19;
  if (IsValidRecord()) return 0;
  const int16_t R = MoveBy(1);
  return R == -19 ? Last() : R;
}

// Goes to the record whether or not it belongs to the range, the bookmarks or the filter; callers
// that care ask IsValidRecord afterwards. For the record it already stands on, it returns without
// renewing the key.
int16_t TDozAccessor::GotoRecord(int32_t RecordNo) {
  if (RecordNo < -1 || RecordNo > FRelation.RecordCount()) return -19;
  if (RecordNo == -1) {
    ToBoT();
    return 0;
  }
  if (RecordNo == FCurrentRecordNo) return 0;
  // Record 0 exists only while an append is in progress, when the work record is 0 too. It has no
  // place on the path, which the sequence number -2 expresses.
  if (RecordNo == 0) {
    if (FWorkRecordNo != 0) return -19;
    FCurrentRecordNo = 0;
    FCurrentSequenceNo = -2;
    return 0;
  }
  SetCurrent(RecordNo);
  FCurrentSequenceNo = -1;
  // The key is read from the current record, so SetCurrent has to come before this.
  if (FCurrentAccessType == tatIndex) CalcCurrentKey();
  if (FCurrentAccessType == tatBookmarks) Info(FCurrentIndexInfo)->DateiVerweis = RecordNo;
  return 0;
}

// Answers a stored number at once and works it out only when it is -1. The answer -2 means that
// the record has no place on the path.
int32_t TDozAccessor::GetSequenceNo() {
  if (FCurrentSequenceNo != -1) return FCurrentSequenceNo;
  if (FCurrentRecordNo < 0) return FCurrentSequenceNo;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      FCurrentSequenceNo = FCurrentRecordNo;
      break;
    case tatBookmarks: {
      // FindSequence counts from 0, hence the 1 added below: 2 becomes place 3. For a record not
      // in the list, -3 becomes -2, the usual sign for no place.
      const int32_t Position = FBookmarks->Find(FCurrentRecordNo) < 0
                                   ? -3
                                   : FBookmarks->FindSequence(FCurrentRecordNo);
      FCurrentSequenceNo = Position + 1;
      break;
    }
    case tatIndex: {
      // Set in advance, so that each early exit below leaves -2 behind. The search is then not
      // repeated until something sets the number back to -1.
      FCurrentSequenceNo = -2;
      IDozIndexSlots* Slots = &IndexSlots();
      if (Info(FCurrentIndexInfo)->DateiVerweis <= 0) break;
      TDozReadLock Lock(FRelation);
      if (Lock.Result() < 0) break;
      const int32_t Position = Slots->IndexSlotKeyPosition(FCurrentIndexNo, *Info(FCurrentIndexInfo));
      if (Position > 0) FCurrentSequenceNo = Position;
      break;
    }
    case tatNone:
      FCurrentSequenceNo = -2;
      break;
  }
  return FCurrentSequenceNo;
}

int32_t TDozAccessor::GotoSequenceNo(int32_t SequenceNo) {
  switch (FCurrentAccessType) {
    case tatRecordNo:
      if (GotoRecord(SequenceNo) < 0) return -19;
      FCurrentSequenceNo = SequenceNo;
      return SequenceNo;
    case tatBookmarks: {
      int32_t Slot = FBookmarks->FindFirst();
      // Bookmarks are counted off from the first. Numbers below 1 act as 1, and a number past the
      // end gives -19 without moving the accessor.
      for (int32_t I = 1; I < SequenceNo && Slot >= 0; ++I) Slot = FBookmarks->FindNext(Slot);
      if (Slot < 0) return -19;
      const int32_t RecNo = FBookmarks->GetItem(Slot);
      GotoRecord(RecNo);
      FCurrentSequenceNo = std::max(SequenceNo, 1);
      return RecNo;
    }
    case tatIndex:
      break;
    case tatNone:
      return -19;
  }
  if (SequenceNo <= 1) {
    const int16_t R = First();
    return R < 0 ? R : FCurrentRecordNo;
  }
  const int32_t Count = GetRecordCount();
  if (Count >= 0 && SequenceNo >= Count) {
    const int16_t R = Last();
    return R < 0 ? R : FCurrentRecordNo;
  }
  // Count -1 (a large filtered or ranged path): the distance is walked from the start or from
  // the current record; sending every number to the last record would answer wrongly.
  enum { FromFirst, FromLast, FromHere } Start = FromFirst;
  // The shortest of three walks is chosen. For place 15 of 20 with the accessor on 12, it is 14
  // steps from the first record, 5 back from the last and 3 from here, so the walk goes 3 forward.
  int32_t Distance = SequenceNo - 1;
  if (Count >= 0 && Count - SequenceNo < Distance) {
    Start = FromLast;
    Distance = SequenceNo - Count;
  }
  const int32_t Current = FCurrentRecordNo > 0 ? GetSequenceNo() : -1;
  if (Current > 0 && std::abs(SequenceNo - Current) < std::abs(Distance)) {
    Start = FromHere;
    Distance = SequenceNo - Current;
  }
  // One lock covers the jump to the end and the steps after it, so that other sessions cannot
  // shift the places while they are counted.
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  if (Start != FromHere) {
    const int16_t R = Start == FromFirst ? First() : Last();
    if (R < 0) return R;
  }
  MoveBy(Distance);
  return FCurrentRecordNo;
}

bool TDozAccessor::IsValidRecord() {
  if (FCurrentRecordNo < 0) return false;
  return IsValidRecord(FCurrentRecordNo, nullptr, Info(FCurrentIndexInfo));
}

// Judges a record by the present path first and by the filter second. Without RecBuffer the filter
// looks at the accessor's own record, so RecordNo must then be the current one. A filter error
// counts as not passing.
bool TDozAccessor::IsValidRecord(int32_t RecordNo, const uint8_t* RecBuffer,
                                 const TDozLongIndexInfo* IndexBuffer) {
  if (RecordNo < 0 || RecordNo > FRelation.RecordCount()) return false;
  bool Passes = false;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      Passes = true;
      break;
    case tatBookmarks:
      Passes = RecordNo == 0 || FBookmarks->Find(RecordNo) >= 0;
      break;
    case tatIndex:
      Passes = IndexBuffer != nullptr && KeyInRange(*IndexBuffer);
      break;
    case tatNone:
      break;
  }
  if (!Passes || FFilter == nullptr) return Passes;
  try {
    if (RecBuffer != nullptr) return FFilter->Evaluate(RltnIdx(), RecBuffer);
    return FFilter->Evaluate();
  } catch (const EDozEngine&) {
    return false;
  }
}

// Answers 1 when found, 0 when not and -95 when the index cannot be opened. The accessor moves
// only on a match. The key buffers are sized by the index searched, which need not be the one of
// the current path.
int16_t TDozAccessor::LocateRecord(TDozIndexNo IndexNo, const String& IndexString,
                                   char16_t Separator) {
  IDozIndexSlots* Slots = &IndexSlots();
  TDozSortDef* Def = IndexDef(IndexNo);
  if (!Slots->OpenIndexSlot(IndexNo) || Def == nullptr) return -95;
  std::vector<uint8_t> Search(static_cast<size_t>(std::max<int32_t>(Def->Size(), 4)));
  if (FRelation.StringToIndex(IndexNo, IndexString, 0, Separator, *Info(Search)) < 0) return 0;
  std::vector<uint8_t> Found = Search;
  if (FRelation.FindSortInfo(static_cast<uint8_t>(IndexNo), *Info(Search), *Info(Found)) <= 0)
    return 0;
  // The search also succeeds with the next higher entry: with A and C in the index, looking for B
  // finds C. The comparison turns that away.
  if (!FRelation.IsSameIndexKey(*Info(Search), *Info(Found), *Def)) return 0;
  GotoRecord(Info(Found)->DateiVerweis);
  return 1;
}

// Exact works both ways. Given as true, it admits only entries that agree in at least
// IndexItemCount levels; given as false, the nearest valid entry is taken and Exact tells whether
// it agreed. The answer is the record number, 0 when nothing fits, or a negative lock result.
int32_t TDozAccessor::LocateRecord2(TDozIndexNo IndexNo, const TDozLongIndexInfo& IndexInfo,
                                    int32_t IndexItemCount, bool& Exact) {
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  TDozSortDef* Def = IndexDef(IndexNo);
  if (Def == nullptr) return 0;
  const TPosition Start = SavePosition();
  // The entry buffer is the accessor's, lent for the search so that it allocates nothing.
  std::vector<uint8_t> Found = std::move(FFoundKey);
  // Hands the buffer back on every way out, exceptions included.
  const struct TGiveBack {
    std::vector<uint8_t>& Buffer;
    std::vector<uint8_t>& Owner;
    ~TGiveBack() { Owner = std::move(Buffer); }
  } GiveBack{Found, FFoundKey};
  Found.resize(static_cast<size_t>(std::max<int32_t>(Def->Size(), 4)));
  std::memcpy(Found.data(), &IndexInfo, Found.size());
  const int16_t Searched =
      FRelation.FindSortInfo(static_cast<uint8_t>(IndexNo), IndexInfo, *Info(Found));
  if (Searched > 0) {
    const bool WantExact = Exact;
    // The search compared the first entry it found with the key already: 3 when every level
    // agrees (by the index file's definition, which is Def unless the slots hold another).
    TDozIndexFile* Index = FRelation.GetIndexFile(IndexNo);
    bool Known = Searched == 3 && IndexItemCount <= Def->LevelCount && Index != nullptr &&
                 Index->IndexDef() == Def;
    for (;;) {
      const bool Agree =
          Known || FRelation.FindSortKeyDiff(IndexInfo, *Info(Found), *Def) >= IndexItemCount;
      // The search result speaks for the first entry only; the ones after it have to be compared.
      Known = false;
      if (WantExact && !Agree) break;
      // The candidate has to be made current before it can be tested against the path and the
      // filter. One that fails them is passed over for the next index entry, and if none is left
      // the saved position is restored below.
      GotoRecord(Info(Found)->DateiVerweis);
      if (IsValidRecord()) {
        if (!WantExact) Exact = Agree;
        return FCurrentRecordNo;
      }
      if (FRelation.FindNextIndexInfo(IndexNo, *Info(Found)) != 0) break;
    }
  }
  RestorePosition(Start);
  return 0;
}

// Walks the other accessor from its first record until one of its records is also valid here. The
// other accessor stays where the search ended, whatever Move says; Move decides only whether this
// one stays on the record found.
bool TDozAccessor::FindFirstCommonRecord(TDozAccessor& Accessor, bool Move) {
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) throw EDozEngine(9999, String());
  const TPosition Start = SavePosition();
  int16_t R = Accessor.First();
  while (R == 0) {
    GotoRecord(Accessor.FCurrentRecordNo);
    // GotoRecord returns early when the record is already current, so the key is calculated here
    // in any case before the range test.
    if (FCurrentAccessType == tatIndex) CalcCurrentKey();
    if (IsValidRecord()) {
      if (!Move) RestorePosition(Start);
      return true;
    }
    R = Accessor.Next();
  }
  RestorePosition(Start);
  // Reaching the end gives -19 and means that there is no common record. Any other result is a
  // failure and must not pass for that answer.
  if (R != -19) throw EDozEngine(9999, String());
  return false;
}

// Without a filter or an index range the count is at hand. Otherwise the path is walked and each
// record tested, unless the relation is so large that -1, for unknown, is answered instead;
// callers must allow for it.
int32_t TDozAccessor::GetRecordCount() {
  const bool Ranged = FCurrentAccessType == tatIndex && HasRange();
  if (FFilter == nullptr && !Ranged) {
    switch (FCurrentAccessType) {
      case tatRecordNo:
        return FRelation.RecordCount();
      case tatBookmarks:
        return FBookmarks->Count();
      case tatIndex: {
        IDozIndexSlots* Slots = &IndexSlots();
        if (!Slots->OpenIndexSlot(FCurrentIndexNo)) return 0;
        return Slots->IndexSlotEntryCount(FCurrentIndexNo);
      }
      case tatNone:
        return 0;
    }
  }
  if (FRelation.RecordCount() >= kMaxWalkedRecordCount) return -1;
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return Lock.Result();
  const TPosition Start = SavePosition();
  const bool Updated = FCurrentRecBufUpdated;
  // Walking from the start needs no count: a walk on a "last" path would ask for it again.
  const bool Reverse = FReverse;
  FReverse = false;
  int32_t Count = 0;
  // The physical steps are used so that rejected records pass by one at a time and no sequence
  // numbers are calculated.
  for (int16_t R = PhysFirst(); R == 0; R = PhysNext())
    if (TestFilter() == 1) ++Count;
  FReverse = Reverse;
  RestorePosition(Start);
  FCurrentRecBufUpdated = Updated && FCurrentRecordNo == Start.RecordNo;
  return Count;
}

// ======== bookmarks ========

void TDozAccessor::SetBookmarks(std::unique_ptr<TDozBookmarkList> Bookmarks) {
  FBookmarks = std::move(Bookmarks);
  if (FBookmarks == nullptr) FBookmarks = std::make_unique<TDozBookmarkList>(1000);
}

// A null argument is replaced by an empty list, because the navigation uses FBookmarks without
// checking it. The caller gets the former list and can put it back later, as IntersectBookmarks
// does.
std::unique_ptr<TDozBookmarkList> TDozAccessor::ExchangeBookmarks(
    std::unique_ptr<TDozBookmarkList> Bookmarks) {
  std::swap(FBookmarks, Bookmarks);
  if (FBookmarks == nullptr) FBookmarks = std::make_unique<TDozBookmarkList>(1000);
  return Bookmarks;
}

void TDozAccessor::SortBookmarks(const String& SortOrder) {
  if (SortOrder.empty())
    FBookmarks->Sort();
  else
    FRelation.SortBookmarks(SortOrder, *FBookmarks);
  BookmarksChanged();
}

// A changed order moves the places, though not the current record. The number is found again when
// GetSequenceNo is next called.
void TDozAccessor::BookmarksChanged() {
  if (FCurrentAccessType == tatBookmarks) FCurrentSequenceNo = -1;
}

// Adds the passing records to the given list; a condition that raises an engine error counts as
// not passing. The accessor's former path is not restored: it ends up on the path by record
// number. If the lock fails, nothing changes.
void TDozAccessor::AppendBookmarks(TDozCondition& Condition, TDozAccessor* ReferenceAccessor,
                                   TDozBookmarkList& Bookmarks) {
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return;
  SetBestAccess(Condition);
  for (int16_t R = First(); R == 0; R = Next()) {
    bool Passes = false;
    try {
      Passes = Condition.Evaluate();
    } catch (const EDozEngine&) {
      Passes = false;
    }
    // The candidate record is tested on the reference's path, wherever the reference stands.
    if (Passes && ReferenceAccessor != nullptr)
      Passes = ReferenceAccessor->IsValidRecord(FCurrentRecordNo, GetRecordPtr(),
                                                ReferenceAccessor->CurrentIndexInfoPtr());
    if (Passes) Bookmarks.Append(FCurrentRecordNo);
  }
  SetAccess(kAccessRecordNo, false);
}

// Here an engine error in the condition keeps the bookmark, since only records that pass are
// removed. In IntersectBookmarks the same error removes it.
void TDozAccessor::RemoveBookmarks(TDozCondition& Condition, TDozBookmarkList& Bookmarks) {
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return;
  SetBestAccess(Condition);
  for (int16_t R = First(); R == 0; R = Next()) {
    bool Passes = false;
    try {
      Passes = Condition.Evaluate();
    } catch (const EDozEngine&) {
      Passes = false;
    }
    if (Passes) Bookmarks.Delete(FCurrentRecordNo);
  }
  SetAccess(kAccessRecordNo, false);
}

void TDozAccessor::IntersectBookmarks(TDozCondition& Condition, TDozBookmarkList& Bookmarks) {
  TDozReadLock Lock(FRelation);
  if (Lock.Result() < 0) return;
  // The caller's list is walked in place, then handed back.
  std::unique_ptr<TDozBookmarkList> Walked = std::make_unique<TDozBookmarkList>(0);
  // The walk runs over a copy, so deleting from the caller's list does not disturb the stepping.
  Walked->CopyFrom(Bookmarks);
  std::unique_ptr<TDozBookmarkList> Old = ExchangeBookmarks(std::move(Walked));
  // The copy must be installed before this call, which looks for the current record in the
  // accessor's own list.
  SetAccess(kAccessBookmarks, false);
  for (int16_t R = Last(); R == 0; R = Prior()) {
    bool Passes = false;
    try {
      Passes = Condition.Evaluate();
    } catch (const EDozEngine&) {
      Passes = false;
    }
    if (!Passes) Bookmarks.Delete(FCurrentRecordNo);
  }
  ExchangeBookmarks(std::move(Old));
  SetAccess(kAccessRecordNo, false);
}

// ======== the relation's notifications ========

void TDozAccessor::RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  // A walk by record number goes on over the move: the record that moved from ahead of it to
  // behind it is visited yet, and the walk stays live where the accessor follows its record.
  const bool Walking = FCurrentAccessType == tatRecordNo && FWalkPos > 0 && FWalkPos == FCurrentRecordNo;
  // Has to run before RecordDeletedAt, which may call SetCurrent and so reset the frontier and the
  // owed numbers. Both are set aside for that reason and put back afterwards.
  if (Walking) NoteMoveInWalk(DeletedRecordNo, MovedRecordNo);
  const int32_t Frontier = FWalkFrontier;
  std::vector<int32_t> Owed = Walking ? std::move(FWalkOwed) : std::vector<int32_t>();
  RecordDeletedAt(DeletedRecordNo, MovedRecordNo);
  if (Walking) {
    // The accessor went on to the following record, or with its own: the walk goes on there.
    FWalkPos = FCurrentRecordNo;
    FWalkFrontier = Frontier;
    FWalkOwed = std::move(Owed);
  }
  // The list is changed only now because RecordDeletedAt still needs the deleted record's slot to
  // find its neighbour. When 3 is deleted and 10 moves into its place, bookmark 3 goes and
  // bookmark 10 becomes 3.
  FBookmarks->Delete(DeletedRecordNo);
  if (MovedRecordNo > 0) {
    const int32_t Slot = FBookmarks->Find(MovedRecordNo);
    if (Slot >= 0) FBookmarks->SetItem(Slot, DeletedRecordNo);
  }
  if (OnRecordDeleted) OnRecordDeleted(*this, DeletedRecordNo, MovedRecordNo);
}

void TDozAccessor::RecordDeletedAt(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  if (FCurrentRecordNo == DeletedRecordNo && DeletedRecordNo > 0) {
    switch (FCurrentAccessType) {
      case tatRecordNo:
        if (FRelation.RecordCount() <= 0) {
          ToBoT();
        } else {
          int32_t RecNo = FCurrentRecordNo;
          // When deletion is real, the same number is kept, limited by the count. Otherwise the
          // step goes on to the following number: after deleting 4, the accessor stands on 5.
          if (!FRelation.CanRealDelete()) ++RecNo;
          SetCurrent(std::min(RecNo, FRelation.RecordCount()));
        }
        break;
      case tatBookmarks: {
        const int32_t Slot = FBookmarks->Find(DeletedRecordNo);
        // The next bookmark takes over, or the previous one when the deleted record was the last
        // in the list.
        int32_t Other = Slot < 0 ? -1 : FBookmarks->FindNext(Slot);
        if (Other < 0 && Slot >= 0) Other = FBookmarks->FindPrev(Slot);
        if (Other < 0)
          ToBoT();
        else
          SetCurrent(FBookmarks->GetItem(Other));
        break;
      }
      case tatIndex: {
        TDozLongIndexInfo& Key = *Info(FCurrentIndexInfo);
        // With the record reference cleared, the search goes by the key's value and not for the
        // deleted record's own entry. It finds the entry that now stands at or after that place;
        // if it is beyond the range, Last takes over.
        Key.DateiVerweis = 0;
        TDozLongIndexInfo& Copy = *GetIndexWorkInfo(0);
        std::memcpy(&Copy, &Key, FCurrentIndexInfo.size());
        const int16_t Found =
            FRelation.FindSortInfo(static_cast<uint8_t>(FCurrentIndexNo), Copy, Key);
        if (Found > 0 && !KeyAfterUpper(Key)) {
          SetCurrent(Key.DateiVerweis);
          FCurrentSequenceNo = -1;
        } else if (Last() < 0) {
          ToBoT();
        }
        break;
      }
      case tatNone:
        ToBoT();
        break;
    }
  }
  if (MovedRecordNo > 0) {
    // It is the same record under a new number, so the number is changed directly: SetCurrent
    // would needlessly discard the buffer. The key's record reference has to follow, or the next
    // index step would look for an entry that no longer exists.
    if (FCurrentRecordNo == MovedRecordNo) {
      FCurrentRecordNo = DeletedRecordNo;
      if (FCurrentAccessType == tatIndex || FCurrentAccessType == tatBookmarks)
        Info(FCurrentIndexInfo)->DateiVerweis = DeletedRecordNo;
    }
    if (FWorkRecordNo == MovedRecordNo) FWorkRecordNo = DeletedRecordNo;
  }
}

// The stored key is not renewed here. If the change removed its entry from the index, the next
// IndexStep goes on from the old place through StepFromVanishedEntry.
void TDozAccessor::RecordChanged(int32_t RecordNo) {
  if (RecordNo == FCurrentRecordNo) FCurrentRecBufUpdated = false;
  if (OnRelationChanged) OnRelationChanged();
}

void TDozAccessor::RelationChanged() {
  FCurrentRecBufUpdated = false;
  // A restructured table keeps its relation object but may have a record of another size: the
  // buffers follow it (the record is read again anyway).
  const size_t Size = static_cast<size_t>(std::max<int32_t>(FRelation.RecordSize(), 0));
  if (Size != FCurrentRecBufStore.size()) {
    FCurrentRecBufStore.assign(Size, 0);
    FWorkRecBufStore.assign(Size, 0);
    FCurrentRecBuf = FCurrentRecBufStore.data();
    FWorkRecBuf = FWorkRecBufStore.data();
    BindFields();
  }
  // Done only when the size differs, because MakeKeyBuffers also wipes the range and the current
  // key.
  if (CalcIndexInfoSize(FCurrentAccessType, FCurrentIndexNo) != FIndexInfoSize) MakeKeyBuffers();
  if (OnRelationChanged) OnRelationChanged();
}

void TDozAccessor::RecordAppended() {
  // RelationChanged without its look at the record and key sizes, which an append keeps.
  FCurrentRecBufUpdated = false;
  if (OnRelationChanged) OnRelationChanged();
}

void TDozAccessor::RelationEmptied() {
  // The callback runs first and still sees the old position and bookmarks.
  if (OnRelationEmptied) OnRelationEmptied();
  ToBoT();
  FBookmarks->Clear();
  FFullTextResult.reset();
}

// Can only withdraw the permission, so one flag can be passed from accessor to accessor without a
// later one undoing an earlier refusal.
void TDozAccessor::CanRemoveIndex(TDozIndexNo IndexNo, bool& CanRemove) {
  if (FCurrentAccessType == tatIndex && FCurrentIndexNo == IndexNo) CanRemove = false;
}

// An accessor on the removed index keeps its record but falls back to the path by record number,
// without a range. Indexes behind the removed one move up a place: after index 2 is removed, an
// accessor on index 5 goes on with 4, its key and range unchanged.
void TDozAccessor::IndexRemoved(TDozIndexNo IndexNo) {
  if (FCurrentAccessType == tatIndex && FCurrentIndexNo == IndexNo) {
    FCurrentAccessType = tatRecordNo;
    FCurrentIndexNo = kNoIndex;
    MakeKeyBuffers();
    FCurrentSequenceNo = -1;
  } else if (FCurrentAccessType == tatIndex && IndexNo < FCurrentIndexNo) {
    --FCurrentIndexNo;
  }
}

bool TDozAccessor::IsEditingRecord(int32_t RecordNo) {
  return FCurrentEditState == esEdit && RecordNo == FCurrentRecordNo;
}

}  // namespace doz
