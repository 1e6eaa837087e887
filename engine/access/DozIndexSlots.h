// DozIndexSlots: what the record accessor reads of a relation's index slots beyond the walks
// and searches the relation offers itself — whether a slot's index opens, its definition and
// name, its entry count and the position of an entry in its order. A relation that keeps its
// indexes elsewhere than in index files (a test relation, a result set) answers these by
// implementing the interface; for every other relation TDozIndexFileSlots answers through the
// relation's index files.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/storage/DozRelation.h"

namespace doz {

class IDozIndexSlots {
 public:
  // Opens the index of a slot when needed; true when it is open afterwards.
  virtual bool OpenIndexSlot(TDozIndexNo IndexNo) = 0;
  // The definition of an open index (owned by the relation), or null.
  virtual TDozSortDef* IndexSlotDef(TDozIndexNo IndexNo) = 0;
  // The index's name, for messages.
  virtual String IndexSlotName(TDozIndexNo IndexNo) = 0;
  // Entries in the index.
  virtual int32_t IndexSlotEntryCount(TDozIndexNo IndexNo) = 0;
  // 1-based position of an entry (key and record reference) in the index's order; 0 when it is
  // not there. REQUIRES: the caller holds a read lock.
  virtual int32_t IndexSlotKeyPosition(TDozIndexNo IndexNo, const TDozLongIndexInfo& Key) = 0;

 protected:
  ~IDozIndexSlots() = default;
};

// The answers of a relation through its index files. The position of an entry is found by
// walking the index from its first entry.
class TDozIndexFileSlots final : public IDozIndexSlots {
 public:
  explicit TDozIndexFileSlots(TDozRelation& Relation) : FRelation(Relation) {}
  bool OpenIndexSlot(TDozIndexNo IndexNo) override;
  TDozSortDef* IndexSlotDef(TDozIndexNo IndexNo) override;
  String IndexSlotName(TDozIndexNo IndexNo) override;
  int32_t IndexSlotEntryCount(TDozIndexNo IndexNo) override;
  int32_t IndexSlotKeyPosition(TDozIndexNo IndexNo, const TDozLongIndexInfo& Key) override;

 private:
  TDozRelation& FRelation;
};

// The relation's own answers when it implements IDozIndexSlots, else null.
IDozIndexSlots* IndexSlotsOf(TDozRelation& Relation);

}  // namespace doz
