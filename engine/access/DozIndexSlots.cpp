// DozIndexSlots: the index-file answers of a relation's index slots.
#include "engine/access/DozIndexSlots.h"

#include <vector>

#include "engine/storage/DozIndexFile.h"

namespace doz {

IDozIndexSlots* IndexSlotsOf(TDozRelation& Relation) {
  return dynamic_cast<IDozIndexSlots*>(&Relation);
}

bool TDozIndexFileSlots::OpenIndexSlot(TDozIndexNo IndexNo) {
  return IndexNo >= 0 && FRelation.GetIndexFile(IndexNo) != nullptr &&
         FRelation.CheckIndexOpen(IndexNo, true);
}

TDozSortDef* TDozIndexFileSlots::IndexSlotDef(TDozIndexNo IndexNo) {
  TDozIndexFile* Index = IndexNo >= 0 ? FRelation.GetIndexFile(IndexNo) : nullptr;
  return Index != nullptr ? Index->IndexDef() : nullptr;
}

String TDozIndexFileSlots::IndexSlotName(TDozIndexNo IndexNo) {
  TDozIndexFile* Index = IndexNo >= 0 ? FRelation.GetIndexFile(IndexNo) : nullptr;
  return Index != nullptr ? Index->Name() : Format(u"Index#%d", {int32_t(IndexNo)});
}

int32_t TDozIndexFileSlots::IndexSlotEntryCount(TDozIndexNo IndexNo) {
  TDozIndexFile* Index = IndexNo >= 0 ? FRelation.GetIndexFile(IndexNo) : nullptr;
  return Index != nullptr ? Index->ItemCount() : 0;
}

int32_t TDozIndexFileSlots::IndexSlotKeyPosition(TDozIndexNo IndexNo,
                                                 const TDozLongIndexInfo& Key) {
  TDozSortDef* Def = IndexSlotDef(IndexNo);
  if (Def == nullptr) return 0;
  std::vector<uint8_t> Entry(sizeof(TDozLongIndexInfo));
  auto* Walk = reinterpret_cast<TDozLongIndexInfo*>(Entry.data());
  int32_t Position = 1;
  // The entry is the one of the same record with an equal key, compared level by level: the
  // bytes after a string's end are no part of the key and differ between a stored entry and a
  // key made again from the record.
  for (int16_t R = FRelation.FindFirstIndexInfo(IndexNo, *Walk); R == 0;
       R = FRelation.FindNextIndexInfo(IndexNo, *Walk), ++Position)
    if (Walk->DateiVerweis == Key.DateiVerweis && FRelation.IsSameIndexKey(*Walk, Key, *Def))
      return Position;
  return 0;
}

}  // namespace doz
