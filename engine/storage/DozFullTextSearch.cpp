// DozFullText: the table access of the table-based full-text search — the words of the keyword
// table that match a pattern, read through its id index, and the main records each word's
// entries in the relation tables' fast indexes point to.
#include <algorithm>

#include "engine/foundation/dwLocale.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozFullText.h"

namespace doz {

namespace {

// A table and its fast index, checked before the search starts.
struct TRelationSlot {
  TDozBaseTable* Table = nullptr;
  TDozIndexNo FastIndex = -1;
};

// The fast index of a relation table that links words of Keywords: the link index of the word's
// column (system index 1 when the first column links to the keyword table, else 2). -1 when its
// second level is not the related record's number.
TDozIndexNo FastIndexOf(TDozBaseTable& Rel, TDozBaseTable& Keywords) {
  bool wordFirst = false;
  if (Rel.GetColumnCount() >= 1)
    if (auto* adl = dynamic_cast<TDozAdlColumnDef*>(Rel.GetColumnDef(1)))
      wordFirst = adl->LinkedRltnIdx == Keywords.RltnIdx() && Keywords.RltnIdx() > 0;
  const TDozIndexNo no = Rel.GetSysIndexNo(wordFirst ? 1 : 2);
  if (no < 0 || !Rel.GetIndexFile(no) || !Rel.CheckIndexOpen(no, true)) return -1;
  const TDozSortDef* def = Rel.GetIndexFile(no)->IndexDef();
  if (!def || def->LevelCount < 2 || def->Items[1].Kind != kSortKindRelatedRecNo) return -1;
  return no;
}

// Holds read access on the tables of a search until it ends.
class TReadLocks {
 public:
  ~TReadLocks() {
    for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it) (*it)->EndRead();
  }
  bool Take(TDozBaseTable& Table) {
    if (Table.WaitRead() < 0) return false;
    FHeld.push_back(&Table);
    return true;
  }

 private:
  std::vector<TDozBaseTable*> FHeld;
};

}  // namespace

int32_t SearchRelationFullText(TDozServices& Services, TDozRltnIdx MainTable,
                               TDozRltnIdx KeywordTable, const String& Expression,
                               TDozBitArray& Hits, int16_t MaskFilter,
                               const TDozRelationHandles& RelationTables, const String& Operators,
                               const String& ExtendedChars) {
  (void)MainTable;  // the hits are record numbers of the main table; the bits bound them
  TRelationList* list = RelationList();
  TDozBaseTable* keywords =
      list && KeywordTable > 0 && list->IsValidRelation(Services.SessionHdl(), KeywordTable)
          ? dynamic_cast<TDozBaseTable*>(
                list->GetSessionRelation(Services.SessionHdl(), KeywordTable))
          : nullptr;
  if (!keywords || !keywords->HasRecordId()) return kFtNoRecordIdColumn;

  TFullTextScanner scanner;
  scanner.SetOperators(Operators);
  scanner.FExtendedChars = ExtendedChars;
  std::vector<TRelationSlot> slots;
  for (const int16_t handle : RelationTables) {
    if (handle == 0) continue;
    auto* rel = list->IsValidRltnHdl(handle)
                    ? dynamic_cast<TDozBaseTable*>(list->GetRelation(handle))
                    : nullptr;
    const TDozIndexNo fast = rel && rel->IsRelFile ? FastIndexOf(*rel, *keywords) : -1;
    if (fast < 0) return Services.SetLastError(190, {});
    slots.push_back({rel, fast});
  }

  TReadLocks locks;
  if (!locks.Take(*keywords)) return -Services.LastErrorCode();
  for (const TRelationSlot& slot : slots)
    if (!locks.Take(*slot.Table)) return -Services.LastErrorCode();

  // The words are found through the id index when it starts with the word; from each entry the
  // word and its id are read from the entry itself, or else from the record it refers to.
  const TDozIndexNo idIndex = keywords->IdIndexNo();
  const bool usable = idIndex >= 0 && keywords->GetIndexFile(idIndex) &&
                      keywords->CheckIndexOpen(idIndex, true) &&
                      !keywords->GetIndexFile(idIndex)->IndexDef()->IsCalculated &&
                      keywords->GetIndexFile(idIndex)->IndexDef()->Items[0].FieldNo == 1;
  const bool fromIndex = TFullTextScanner::HasWordIdIndex(*keywords);
  const bool wide = keywords->GetDataType(1) == kColumnTypeWideString;
  std::vector<uint8_t> record(static_cast<size_t>(keywords->GetRecordSize()));

  const auto readWord = [&](const TDozLongIndexInfo& Info, String& Word, int32_t& Id) -> bool {
    if (fromIndex) {
      TFullTextScanner::ReadWordIdEntry(*keywords, Info, Word, Id);
      return true;
    }
    if (keywords->ReadRecord(Info.DateiVerweis, record.data()) < 0) {
      return false;
    }
    keywords->GetAsStringW(record.data(), 1, Word);
    keywords->GetRecordId(record.data(), Id);
    return true;
  };

  const auto selectRecords = [&](int32_t WordId, TDozBitArray& Out) {
    for (const TRelationSlot& slot : slots) {
      TDozIndexFile& index = *slot.Table->GetIndexFile(slot.FastIndex);
      // Room for the whole link view; an index without a mask level leaves the mask 0.
      std::vector<uint8_t> buffer(
          static_cast<size_t>(std::max(index.IndSize(), kLinkInfoMaskOffset + 2)));
      auto& info = *reinterpret_cast<TDozLongIndexInfo*>(buffer.data());
      SetLinkInfo(info, 0, WordId, 0, 0);
      for (int16_t found = index.Suche_Index(&info); found == 0 && LinkInfoAdlNr(info) == WordId;
           found = index.Naechster_Index(&info)) {
        if (MaskFilter != 0 && (LinkInfoMask(info) & MaskFilter) == 0) continue;
        const int32_t recNo = LinkInfoRecNr(info);
        if (recNo >= 1 && recNo <= Out.Length()) Out.SetBit(recNo - 1);
      }
    }
  };

  const TFullTextScanner::TSelectWord selectWord = [&](const String& Prefix, const String& Pattern,
                                                       TDozBitArray& Out) {
    if (!usable) return;
    TDozIndexFile& index = *keywords->GetIndexFile(idIndex);
    std::unique_ptr<uint8_t[]> buffer = index.CreateLongIndexInfo();
    auto& info = *reinterpret_cast<TDozLongIndexInfo*>(buffer.get());
    keywords->InitRecord(record.data(), false);
    if (wide)
      keywords->SetWideString(record.data(), 1, Prefix, false);
    else
      keywords->SetAnsiString(record.data(), 1, UnicodeToAnsi(Prefix), false);
    if (keywords->CalcIndexInfo(record.data(), *index.IndexDef(), 0, info) < 0) return;
    info.DateiVerweis = 0;
    const String upper = Prefix + String(Expression.size(), u'\x7F');
    const bool restEmpty = Pattern.size() == Prefix.size();
    String word;
    int32_t id = 0;
    for (int16_t found = index.Suche_Index(&info); found == 0;
         found = index.Naechster_Index(&info)) {
      if (!readWord(info, word, id)) break;
      if (restEmpty && CompareTextFolded(word, Prefix) > 0) break;
      if (CompareTextFolded(word, upper) > 0) break;
      if (MatchesWildcard(word, Pattern)) selectRecords(id, Out);
    }
  };
  return scanner.EvaluateSearch(Expression, Hits, selectWord);
}

}  // namespace doz
