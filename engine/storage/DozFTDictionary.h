// DozFTDictionary: the dictionary of a full-text index as an ordinary table of the database —
// a relation whose first column holds the words and has an index, read and extended through a
// record accessor of the session layer (the catalog seam of DozRelation). The full-text index
// sees it as IDozFtDictionary.
#pragma once
#include <memory>

#include "engine/storage/DozFTIndex.h"
#include "engine/storage/DozRelation.h"

namespace doz {

class TDozFtRelationDictionary : public IDozFtDictionary {
 public:
  // Dictionary is borrowed and must stay open while this object lives; Accessor is owned.
  TDozFtRelationDictionary(TDozRelation& Dictionary, std::unique_ptr<IDozRecordAccessor> Accessor);

  bool HasKeywordIndex() override { return FWordIndexNo >= 0; }
  bool IsWide() override;
  uint32_t LocaleId() override;
  TStrCmpOptions CompareOptions() override;
  int32_t MaxLength() override;
  bool BeginWrite() override;
  void EndWrite() override;
  bool Seek(const String& Key, int32_t RecordRef, TDozFtDictEntry& Entry) override;
  bool Next(TDozFtDictEntry& Entry) override;
  int32_t Append(const String& Word) override;
  void Clear() override;

 private:
  // The entry in FInfo as a dictionary entry, read through the accessor.
  bool Deliver(int16_t Found, TDozFtDictEntry& Entry);

  TDozRelation& FDictionary;
  std::unique_ptr<IDozRecordAccessor> FAccessor;
  TDozIndexNo FWordIndexNo = -1;  // the index whose first level is the keyword column
  TDozLongIndexInfo FInfo{};
};

}  // namespace doz
