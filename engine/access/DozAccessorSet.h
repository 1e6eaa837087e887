// DozAccessorSet: a set of record accessors, at most one per relation index of a catalog, with
// an order and a primary relation — the record context in which expressions, conditions and
// statements resolve column names and read values. The catalog owns one, its default set, with
// its own accessor of every open relation. The set owns its accessors.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "engine/access/DozAccessor.h"
#include "engine/foundation/DozCommon.h"

namespace doz {

class TDozCatalog;

class TDozAccessorSet {
 public:
  TDozAccessorSet(TDozCatalog& Catalog, bool IsDefault);
  // A set holding Accessor (taken over), not default.
  TDozAccessorSet(TDozCatalog& Catalog, std::unique_ptr<TDozAccessor> Accessor);
  virtual ~TDozAccessorSet();
  TDozAccessorSet(const TDozAccessorSet&) = delete;
  TDozAccessorSet& operator=(const TDozAccessorSet&) = delete;

  TDozCatalog& Catalog() const { return FCatalog; }
  bool IsDefault() const { return FDefault; }
  const TDozRltnIdxVector& RltnIdxVector() const { return FRltnIdxVector; }
  int32_t AccessorCount() const { return FAccessorCount; }
  TDozRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  int16_t PrimaryRltnHdl() const;
  // Null when the primary index is not positive.
  TDozAccessor* PrimaryAccessor() const { return GetAccessor(FPrimaryRltnIdx); }
  // The first AccessorCount entries of the order.
  TDozRltnIdxSet RltnIdxSet() const;

  // ---- contents ----
  // Frees every accessor; count and primary become 0.
  void Clear();
  // Drops every accessor without freeing it (the caller owns them); the primary stays.
  void ForgetAll();
  // Stores the accessor under its relation's index (an accessor already there is released
  // without being freed) and appends the index to the order; the first one makes its relation
  // primary.
  void AddAccessor(std::unique_ptr<TDozAccessor> Accessor);
  // Removes the index from the order and frees its accessor.
  void DeleteAccessor(TDozRltnIdx RltnIdx);
  // A new accessor tagged AccessorTag, on its first record, for every relation of the catalog's
  // default set; then the primary.
  void Populate(TDozRltnIdx PrimaryRltnIdx, const String& AccessorTag);
  // Every accessor takes over the state of the catalog's accessor of the same relation.
  void Initialize();
  void SetOrder(const TDozRltnIdxVector& Vector) { FRltnIdxVector = Vector; }
  void SetPrimaryRltnIdx(TDozRltnIdx RltnIdx) { FPrimaryRltnIdx = RltnIdx; }

  // ---- lookup ----
  // Inline: the language's loops reach their accessors through them at every row.
  TDozAccessor* GetAccessor(TDozRltnIdx RltnIdx) const {
    if (RltnIdx < 1 || RltnIdx > kMaxRltnIdx) return nullptr;
    return FAccessors[static_cast<size_t>(RltnIdx)].get();
  }
  TDozAccessor* GetAccessorAt(int32_t Index) const {
    if (Index < 0 || Index >= kMaxRltnIdx) return nullptr;
    return GetAccessor(FRltnIdxVector[static_cast<size_t>(Index)]);
  }
  // The first position 0..253 of the order holding RltnIdx; the count when none does.
  int32_t RltnPosFromRltnIdx(TDozRltnIdx RltnIdx) const;
  // A column of the set's relations; with DeepSearch also one of any catalog relation that a
  // column of the set's relations comes from.
  bool FindField(const String& FieldName, bool DeepSearch, bool CaseSensitive, TDozRltnIdx& RltnIdx,
                 int16_t& FieldNo);

  // ---- position state ----
  // Pushes the primary, the order, every accessor's position (indexes 1..254) and the count;
  // an index without an accessor pushes nothing. PopEasyState takes them back in reverse.
  void PushEasyState(TDozStack& Stack);
  void PopEasyState(TDozStack& Stack);

 private:
  TDozCatalog& FCatalog;
  bool FDefault;
  std::array<std::unique_ptr<TDozAccessor>, kMaxRltnIdx + 1> FAccessors;  // [0] unused
  TDozRltnIdxVector FRltnIdxVector{};
  int32_t FAccessorCount = 0;
  TDozRltnIdx FPrimaryRltnIdx = 0;
};

}  // namespace doz
