// DozFTDictionary: the full-text dictionary over a relation and a record accessor.
#include "engine/storage/DozFTDictionary.h"

#include <vector>

#include "engine/foundation/DozDataString.h"
#include "engine/storage/DozIndexFile.h"

namespace doz {

namespace {

// Finds and adds the words of a full-text index in an ordinary relation. Lookups go through an
// index on the keyword column: Seek places FInfo in that index, Next moves on from there, and
// Deliver turns the position into an entry by loading the record through the accessor. Next
// therefore needs a Seek before it, and another Seek in between restarts the walk. Without a
// usable index, Seek, Next and BeginWrite return false.
constexpr int16_t kKeywordColumn = 1;

}  // namespace

TDozFtRelationDictionary::TDozFtRelationDictionary(TDozRelation& Dictionary,
                                                   std::unique_ptr<IDozRecordAccessor> Accessor)
    : FDictionary(Dictionary), FAccessor(std::move(Accessor)) {
  // Takes the first open, uncalculated index that has the keyword column ascending at its first
  // level; further levels are allowed. If none fits, FWordIndexNo keeps -1 and HasKeywordIndex
  // reports false.
  for (int16_t i = FDictionary.FirstIndexNo(); i <= FDictionary.LastIndexNo(); ++i) {
    const auto no = static_cast<TDozIndexNo>(i);
    if (!FDictionary.GetIndexFile(no) || !FDictionary.CheckIndexOpen(no, false)) continue;
    const TDozSortDef* def = FDictionary.GetIndexFile(no)->IndexDef();
    if (def && !def->IsCalculated && def->LevelCount >= 1 &&
        def->Items[0].FieldNo == kKeywordColumn && !def->Items[0].Descending) {
      FWordIndexNo = no;
      break;
    }
  }
}

bool TDozFtRelationDictionary::IsWide() {
  return FDictionary.GetColumnDef(kKeywordColumn)->ColumnType() == kColumnTypeWideString;
}

uint32_t TDozFtRelationDictionary::LocaleId() {
  return FDictionary.GetColumnDef(kKeywordColumn)->LocaleId();
}

TStrCmpOptions TDozFtRelationDictionary::CompareOptions() {
  return FDictionary.GetColumnDef(kKeywordColumn)->StrCmpOptions();
}

int32_t TDozFtRelationDictionary::MaxLength() {
  const auto* type =
      dynamic_cast<const TDozStringType*>(FDictionary.GetColumnDef(kKeywordColumn)->DataType);
  return type ? type->MaxLength() : 0;
}

bool TDozFtRelationDictionary::BeginWrite() {
  if (FWordIndexNo < 0 || FDictionary.BeginWrite(true) < 0) return false;
  if (!FDictionary.CheckIndexOpen(FWordIndexNo, true)) {
    // The relation is already held for writing here, so this failure has to release it; a caller
    // that gets false does not call EndWrite.
    FDictionary.EndWrite();
    return false;
  }
  return true;
}

void TDozFtRelationDictionary::EndWrite() { FDictionary.EndWrite(); }

bool TDozFtRelationDictionary::Deliver(int16_t Found, TDozFtDictEntry& Entry) {
  if (Found != 0) return false;
  if (FAccessor->GotoRecord(FInfo.DateiVerweis) < 0) return false;
  Entry.RecordRef = FInfo.DateiVerweis;
  FAccessor->GetAsString(kKeywordColumn, Entry.Word);
  Entry.RecordId = 0;
  FAccessor->GetRecordId(Entry.RecordId);
  return true;
}

bool TDozFtRelationDictionary::Seek(const String& Key, int32_t RecordRef, TDozFtDictEntry& Entry) {
  if (FWordIndexNo < 0 || !FDictionary.CheckIndexOpen(FWordIndexNo, true)) return false;
  TDozIndexFile* index = FDictionary.GetIndexFile(FWordIndexNo);
  // The key is computed from a scratch record holding just the sought word, with RecordRef
  // ordering equal words, so a seek can start behind an entry already seen.
  std::vector<uint8_t> rec(static_cast<size_t>(FDictionary.RecordSize()), 0);
  FDictionary.InitRecord(rec.data(), false);
  FDictionary.SetAsStringW(rec.data(), kKeywordColumn, Key, false);
  FInfo = TDozLongIndexInfo{};
  if (FDictionary.CalcIndexInfo(rec.data(), *index->IndexDef(), RecordRef, FInfo) < 0)
    return false;
  return Deliver(index->Suche_Index(&FInfo), Entry);
}

bool TDozFtRelationDictionary::Next(TDozFtDictEntry& Entry) {
  if (FWordIndexNo < 0) return false;
  return Deliver(FDictionary.GetIndexFile(FWordIndexNo)->Naechster_Index(&FInfo), Entry);
}

int32_t TDozFtRelationDictionary::Append(const String& Word) {
  int16_t r = FAccessor->Append();
  // Each step runs only if the one before succeeded, so r keeps the first failure code for the
  // check below.
  if (r >= 0) r = FAccessor->SetAsStringW(kKeywordColumn, Word, false);
  if (r >= 0) r = FAccessor->Post();
  if (r < 0) throw TDozRelation::CreateRecordedError();
  int32_t id = 0;
  FAccessor->GetRecordId(id);
  return id;
}

void TDozFtRelationDictionary::Clear() {
  if (FDictionary.ClearDat() < 0) throw TDozRelation::CreateRecordedError();
}

}  // namespace doz
