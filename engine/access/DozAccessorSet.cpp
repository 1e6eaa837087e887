// DozAccessorSet: contents, lookup and the saved position state of an accessor set.
#include "engine/access/DozAccessorSet.h"

#include "engine/access/DozCatalog.h"

namespace doz {

// Keeps record accessors in slots numbered by relation index, beside an order vector, a count and
// a primary index. The slots own the accessors, while the order decides the sequence in which
// relations are searched. AddAccessor and DeleteAccessor change slot, order and count together.
// Populate and Initialize draw on the catalog's default set, and PushEasyState and PopEasyState
// must be used as a matched pair on one stack.
TDozAccessorSet::TDozAccessorSet(TDozCatalog& Catalog, bool IsDefault)
    : FCatalog(Catalog), FDefault(IsDefault) {
  FRltnIdxVector.fill(0);
}

TDozAccessorSet::TDozAccessorSet(TDozCatalog& Catalog, std::unique_ptr<TDozAccessor> Accessor)
    : TDozAccessorSet(Catalog, false) {
  AddAccessor(std::move(Accessor));
}

TDozAccessorSet::~TDozAccessorSet() { Clear(); }

int16_t TDozAccessorSet::PrimaryRltnHdl() const { return FCatalog.CalcRltnHdl(FPrimaryRltnIdx); }

TDozRltnIdxSet TDozAccessorSet::RltnIdxSet() const {
  TDozRltnIdxSet Set;
  for (int32_t I = 0; I < FAccessorCount; ++I) IncludeRltnIdx(Set, FRltnIdxVector[static_cast<size_t>(I)]);
  return Set;
}

void TDozAccessorSet::Clear() {
  for (auto& Accessor : FAccessors) Accessor.reset();
  FRltnIdxVector.fill(0);
  FAccessorCount = 0;
  FPrimaryRltnIdx = 0;
}

void TDozAccessorSet::ForgetAll() {
  for (auto& Accessor : FAccessors) (void)Accessor.release();
  FAccessorCount = 0;
}

void TDozAccessorSet::AddAccessor(std::unique_ptr<TDozAccessor> Accessor) {
  const TDozRltnIdx RltnIdx = Accessor->RltnIdx();
  // Returning here frees the accessor, because the parameter owns it. The pointer must not be
  // null, since its relation index has just been read.
  if (RltnIdx < 1 || RltnIdx > kMaxRltnIdx) return;
  // An accessor already stored under the index is freed: the set is its only owner.
  FAccessors[static_cast<size_t>(RltnIdx)] = std::move(Accessor);
  int Count = FAccessorCount;
  AddRltnIdxToVector(FRltnIdxVector, Count, RltnIdx);
  FAccessorCount = Count;
  // A primary chosen earlier, or kept by ForgetAll, is not replaced.
  if (FAccessorCount == 1 && FPrimaryRltnIdx == 0) FPrimaryRltnIdx = RltnIdx;
}

void TDozAccessorSet::DeleteAccessor(TDozRltnIdx RltnIdx) {
  if (RltnIdx < 1 || RltnIdx > kMaxRltnIdx) return;
  for (int32_t I = 0; I < FAccessorCount; ++I) {
    if (FRltnIdxVector[static_cast<size_t>(I)] != RltnIdx) continue;
    // Closes the gap so that the counted entries stay packed: deleting 7 from 3, 7, 9 gives 3, 9,
    // 9, then the last one is zeroed and the count drops to 2.
    for (int32_t J = I; J + 1 < FAccessorCount; ++J)
      FRltnIdxVector[static_cast<size_t>(J)] = FRltnIdxVector[static_cast<size_t>(J + 1)];
    FRltnIdxVector[static_cast<size_t>(FAccessorCount - 1)] = 0;
    --FAccessorCount;
    break;
  }
  FAccessors[static_cast<size_t>(RltnIdx)].reset();
}

void TDozAccessorSet::Populate(TDozRltnIdx PrimaryRltnIdx, const String& AccessorTag) {
  // Must not run on the default set itself, because this would empty the source before the loop
  // reads it.
  Clear();
  TDozAccessorSet& Default = FCatalog.AccessorSet();
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    TDozAccessor* Source = Default.GetAccessor(I);
    if (Source == nullptr) continue;
    auto Accessor = std::make_unique<TDozAccessor>(Source->Relation(), AccessorTag);
    Accessor->First();
    AddAccessor(std::move(Accessor));
  }
  // Set last because the first AddAccessor has made its own relation primary: with sources 2 and 5
  // and 5 asked for, it is 2 until here.
  FPrimaryRltnIdx = PrimaryRltnIdx;
}

void TDozAccessorSet::Initialize() {
  TDozAccessorSet& Default = FCatalog.AccessorSet();
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I) {
    TDozAccessor* Own = GetAccessor(I);
    TDozAccessor* Source = Default.GetAccessor(I);
    // Own equals Source when this is the default set, which has nothing to take over from itself.
    if (Own != nullptr && Source != nullptr && Own != Source) Own->TakeOver(*Source, tomCopy);
  }
}

int32_t TDozAccessorSet::RltnPosFromRltnIdx(TDozRltnIdx RltnIdx) const {
  for (int32_t I = 0; I < kMaxRltnIdx; ++I)
    if (FRltnIdxVector[static_cast<size_t>(I)] == RltnIdx) return I;
  return FAccessorCount;
}

bool TDozAccessorSet::FindField(const String& FieldName, bool DeepSearch, bool CaseSensitive,
                                TDozRltnIdx& RltnIdx, int16_t& FieldNo) {
  if (FCatalog.FindField(FieldName, RltnIdxSet(), CaseSensitive, RltnIdx, FieldNo)) return true;
  if (!DeepSearch) return false;
  TDozRltnIdx BaseIdx = 0;
  int16_t BaseField = 0;
  if (!FCatalog.FindField(FieldName, FCatalog.LegalFiles(), CaseSensitive, BaseIdx, BaseField))
    return false;
  TDozRelation* Base = FCatalog.GetRelation(BaseIdx);
  for (int32_t I = 0; I < FAccessorCount; ++I) {
    const TDozRltnIdx Idx = FRltnIdxVector[static_cast<size_t>(I)];
    TDozRelation* R = FCatalog.GetRelation(Idx);
    if (R == nullptr || Base == nullptr) continue;
    // A column of a result or alias relation that comes from the base column.
    for (int16_t No = 1; No <= R->GetColumnCount(); ++No) {
      String Table, Column;
      if (R == Base || R->GetBaseField(No, Table, Column) < 0) continue;
      // The result names the set's own column: if column 2 of alias relation 4 comes from the base
      // column Name, a search for Name gives 4 and 2.
      if (Base->IsSameTableName(Table) && CompareTextFolded(Column, Base->GetFieldName(BaseField)) == 0) {
        RltnIdx = Idx;
        FieldNo = No;
        return true;
      }
    }
  }
  return false;
}

void TDozAccessorSet::PushEasyState(TDozStack& Stack) {
  Stack.Push(&FPrimaryRltnIdx, 2);
  Stack.Push(FRltnIdxVector.data(), static_cast<int32_t>(sizeof(TDozRltnIdx) * kMaxRltnIdx));
  for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
    if (TDozAccessor* A = GetAccessor(I)) A->Push();
  Stack.Push(&FAccessorCount, 4);
}

void TDozAccessorSet::PopEasyState(TDozStack& Stack) {
  Stack.Pop(&FAccessorCount, 4);
  // Reverses the order of the push. The same slots must be filled as at that time, or an accessor
  // would pop without a matching push.
  for (TDozRltnIdx I = kMaxRltnIdx; I >= 1; --I)
    if (TDozAccessor* A = GetAccessor(I)) A->Pop();
  Stack.Pop(FRltnIdxVector.data(), static_cast<int32_t>(sizeof(TDozRltnIdx) * kMaxRltnIdx));
  Stack.Pop(&FPrimaryRltnIdx, 2);
}

}  // namespace doz
