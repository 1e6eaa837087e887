// DozIndexSlots: what the record accessor reads of a relation's index slots beyond the relation's
// own operations — the definition behind a slot, its entry count and the position of a key in
// its tree. The relation keeps these inside its index objects; until it offers them as
// operations of its own, a relation that can answer them implements this interface, and the
// accessor asks it through IndexSlotsOf. A relation that does not answers as having no open
// index (the accessor then refuses an index path with error 95).
#pragma once
#include <cstdint>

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
  // 1-based position of an entry (key and record reference) in the index's order; 0 or
  // negative when it is not there.
  virtual int32_t IndexSlotKeyPosition(TDozIndexNo IndexNo, const TDozLongIndexInfo& Key) = 0;

 protected:
  ~IDozIndexSlots() = default;
};

// The relation's slot answers, or null when the relation offers none.
IDozIndexSlots* IndexSlotsOf(TDozRelation& Relation);

}  // namespace doz
