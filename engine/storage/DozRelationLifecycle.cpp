// DozRelation: the index lifecycle over the index files of the slots — lazy opening with
// automatic rebuilds, builds in sorted batches, walks, removal — and the operations that look
// into an index object (names, kinds, definitions of a slot).
#include "engine/storage/DozRelation.h"

#if __has_include("engine/storage/DozIndexFile.h")
#error "index files have landed: replace the interim bodies below"
#else
// Until the index files land, a relation has no index object to work on: every slot answers
// as an index that cannot be opened.
namespace doz {

TDozLongIndexInfo* TDozRelation::GetIndexWorkInfo(TDozSortNo, int32_t) {
  throw CreateRecordedError();
}
int16_t TDozRelation::FindFirstIndexInfo(TDozIndexNo, TDozLongIndexInfo&) {
  return -95;
}
int16_t TDozRelation::FindNextIndexInfo(TDozIndexNo, TDozLongIndexInfo&) {
  return -95;
}
int16_t TDozRelation::FindLastIndexInfo(TDozIndexNo, TDozLongIndexInfo&) {
  return -95;
}
int16_t TDozRelation::FindPrevIndexInfo(TDozIndexNo, TDozLongIndexInfo&) {
  return -95;
}
int16_t TDozRelation::FindSortInfo(TDozSortNo AccessId, const TDozLongIndexInfo&,
                                   TDozLongIndexInfo&) {
  FServices.SetLastError(6, {Format(u"Index#%d", {AccessId})});
  return -6;
}

bool TDozRelation::CheckIndexOpen(TDozIndexNo, bool) {
  return false;
}
void TDozRelation::CheckIndexOpen(TDozIndexNo) {
  throw CreateRecordedError();
}
int16_t TDozRelation::StringToIndex(TDozIndexNo, const String&, int32_t, char16_t,
                                    TDozLongIndexInfo&) {
  return -28;
}
void TDozRelation::WriteIndexInfo(TDozIndexNo, const TDozLongIndexInfo&, uint8_t*) {}
int32_t TDozRelation::LocateRecord(const uint8_t*, TDozIndexNo) {
  return 0;
}
int32_t TDozRelation::FindRecordId(int32_t) {
  return 0;
}
int32_t TDozRelation::FindIdInfo(const String&, int16_t& MatchKind) {
  MatchKind = 0;
  return FServices.SetLastError(64, {FStdName});
}

}  // namespace doz
#endif
