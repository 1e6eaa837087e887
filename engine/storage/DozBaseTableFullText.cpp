// DozBaseTable: the table's full-text indexes — making, filling and searching them, and feeding
// record writes into them. The index files are listed with the table's index names under their
// file extension, so that the table finds them again when it opens.
#include <memory>

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/foundation/dwUtils.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozFTDictionary.h"
#include "engine/storage/DozFullText.h"

namespace doz {

namespace {

// Words the scan holds before a refresh writes them into the index.
constexpr int32_t kFullTextRefreshStep = 10000;

// Used both to build an index's file name and to recognize full-text entries in the table's name
// list, so the two agree for a given level.
String FullTextExtension(int16_t Level) { return Level >= 6 ? u".tdbf" : u".ift"; }

}  // namespace

// Numbers start at 1. Null comes back for a number out of range and also for an emptied slot, so a
// loop up to the index count still has to test each result.
TDozFulltextIndex* TDozBaseTable::GetFullTextIndex(int16_t IndexNo) {
  if (IndexNo < 1 || IndexNo > GetFullTextIndexCount()) return nullptr;
  return FFullTextIndexes[static_cast<size_t>(IndexNo - 1)].get();
}

String TDozBaseTable::GetFullTextFieldNames(int16_t IndexNo) {
  TDozFulltextIndex* index = GetFullTextIndex(IndexNo);
  String names;
  if (!index) return names;
  for (int16_t column : index->Columns()) {
    if (column < 1 || column > GetColumnCount()) continue;
    if (!names.empty()) names += u",";
    names += GetFieldName(column);
  }
  return names;
}

// The name is built from the table's current name: for a table Orders with index Text at level 6
// it ends in Orders!Text.tdbf. Renaming the table therefore calls for a new file name for each
// index.
String TDozBaseTable::GetFullTextIndexFileName(const String& IndexName) {
  return GetIndexDirectory(tikUser) + GetName() + u"!" + IndexName + FullTextExtension(FLevel);
}

// Takes the first empty slot, so indexes already present keep their numbers: with 1 and 3 in use
// and 2 empty, the new one becomes 2. It neither opens a file nor looks for a duplicate name;
// callers check that beforehand.
int16_t TDozBaseTable::AddFullTextIndexObject(const String& Name) {
  size_t entry = 0;
  while (entry < FFullTextIndexes.size() && FFullTextIndexes[entry]) ++entry;
  if (entry == FFullTextIndexes.size()) FFullTextIndexes.emplace_back();
  TdwFileSystem* fs = GetIndexFileSystem(tikUser);
  auto storage = std::make_unique<TDozClientStorage>(
      GetPageManager(), FLevel >= 6 ? &FCryptor : nullptr, FServices.SessionHdl(),
      fs ? fs : FFileSystem);
  auto index = std::make_unique<TDozFulltextIndex>(Name, std::move(storage), FLevel);
  index->SetFileName(GetFullTextIndexFileName(Name));
  FFullTextIndexes[entry] = std::move(index);
  return static_cast<int16_t>(entry + 1);
}

// The index gets its columns only after every name was found, so an unknown field leaves its
// column list as it was. IndexNo must belong to an existing index, as the pointer is used
// untested.
int16_t TDozBaseTable::SetFullTextColumns(int16_t IndexNo, const String& Fields) {
  TDozFulltextIndex* index = GetFullTextIndex(IndexNo);
  std::vector<int16_t> columns;
  String token;
  int32_t pos = 0;
  while (ExtractQuotedToken(Fields, u',', u'"', token, pos)) {
    const int16_t column = FindColumn(token, FServices.CaseSensitive());
    if (column <= 0) return Fail(14, {token});
    columns.push_back(column);
  }
  index->SetColumns(columns);
  return 0;
}

// Finds the dictionary table through the session's catalog and hands the index an accessor to it.
// A missing catalog, table or accessor gives the same error 88 with the dictionary's name. The
// slot must be filled, as in SetFullTextColumns.
int16_t TDozBaseTable::OpenDictionaryAccessor(int16_t IndexNo) {
  TDozFulltextIndex* index = GetFullTextIndex(IndexNo);
  IDozCatalog* catalog = SessionCatalog(FServices);
  if (!catalog) return Fail(88, {index->DictionaryName()});
  const TDozRltnIdx found = catalog->TryOpenTable(index->DictionaryName(), u"", 15, true, true);
  TDozRelation* dictionary = found > 0 ? catalog->GetRelation(found) : nullptr;
  if (!dictionary) return Fail(88, {index->DictionaryName()});
  auto accessor = catalog->CreateAccessor(*dictionary, u"Dictionary_Accessor");
  if (!accessor) return Fail(88, {index->DictionaryName()});
  index->SetDictionaryAccessor(
      std::make_unique<TDozFtRelationDictionary>(*dictionary, std::move(accessor)));
  return 0;
}

// Opens an index on first use. It counts as open only together with its dictionary and with
// columns the table really has; if either fails, it is closed again and the result is false.
bool TDozBaseTable::CheckFullTextIndexOpen(int16_t IndexNo) {
  TDozFulltextIndex* index = GetFullTextIndex(IndexNo);
  if (!index) return false;
  if (index->IsOpen()) return true;
  try {
    index->Open();
    // The column numbers belong to the index and may not fit this table. The exception is caught
    // just below, which closes the index.
    for (int16_t column : index->Columns())
      if (column > GetColumnCount()) throw CreateError(28, {index->Name()});
    if (OpenDictionaryAccessor(IndexNo) < 0) index->Close();
  } catch (const EDozEngine& E) {
    Caught(E);
    if (index->IsOpen()) index->Close();
  }
  return index->IsOpen();
}

// List gets one entry per indexed column, in the index's own column order. Inserting and removing
// a record both use this form, so the words taken out correspond to those put in.
void TDozBaseTable::GetFullTextStrings(TDozFulltextIndex& Index, const uint8_t* RecBuffer,
                                       TDozBlobDataList& List) {
  // The memo and blob values of the index's columns, then the other columns as text.
  TDozBlobDataList listed(Index.Columns().size());
  for (size_t k = 0; k < listed.size(); ++k) listed[k].FieldNo = Index.Columns()[k];
  TDozBlobDataList chains;
  GetBlobDataList(RecBuffer, chains, &listed);
  List.clear();
  for (int16_t column : Index.Columns()) {
    // The fetched values are addressed by column number less one, so column 3 is looked up at
    // position 2. A matching FieldNo shows that a memo or blob value was delivered there;
    // otherwise the column is read as text.
    TDozBlobData& chain = chains[static_cast<size_t>(column - 1)];
    if (chain.FieldNo == column) {
      List.push_back(std::move(chain));
      continue;
    }
    TDozBlobData entry;
    entry.FieldNo = column;
    GetAsStringW(RecBuffer, column, entry.WideData);
    List.push_back(std::move(entry));
  }
}

// Rebuilds the index from nothing: it is cleared, then every record is scanned and the collected
// words are written in batches to limit memory use. The index must be open before the write lock
// is taken, and each exit after that point has to release the lock.
int16_t TDozBaseTable::RefreshFullTextIndex(int16_t IndexNo, const TDozProgressFunc2& ProgFun,
                                            void* ProgressParam) {
  if (!CheckFullTextIndexOpen(IndexNo)) return static_cast<int16_t>(-FServices.LastErrorCode());
  TDozFulltextIndex& index = *GetFullTextIndex(IndexNo);
  if (BeginWrite(true) < 0) return static_cast<int16_t>(-FServices.LastErrorCode());
  try {
    index.ClearDictionary();
    index.Clear();
    index.StartScan();
    const int32_t count = GetRecordCount();
    if (ProgFun) ProgFun(0, count, ProgressParam);
    std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
    TDozBlobDataList texts;
    // Frequent words are weeded out once: at the first batch, judged by the records read so far,
    // or after the loop if the table was too small to fill a batch.
    bool eliminated = false;
    int32_t applied = 0;
    for (int32_t r = 1; r <= count; ++r) {
      if (ReadRecord(r, record.data()) < 0) throw CreateRecordedError();
      GetFullTextStrings(index, record.data(), texts);
      index.InsertStrings(texts, r);
      // Tested after a whole record, so a batch can exceed the step by the words of its last
      // record; exactly 10000 words do not yet trigger it.
      if (index.GetCurrentWordCount() > kFullTextRefreshStep) {
        if (!eliminated) index.EliminateFrequentWords(r);
        eliminated = true;
        // Each batch covers the records after the last applied one. With batches ending at records
        // 400 and 900 of 1000, the ranges are 1 to 400, 401 to 900 and, after the loop, 901 to
        // 1000.
        index.ApplyScan(ProgFun, ProgressParam, applied + 1, r, count);
        applied = r;
        index.Flush();
      }
    }
    if (!eliminated) index.EliminateFrequentWords(count);
    index.ApplyScan(ProgFun, ProgressParam, applied + 1, count, count);
    index.Flush();
  } catch (const EDozEngine& E) {
    EndWrite();
    return Caught(E);
  }
  EndWrite();
  return 0;
}

// Returns the new index's number, or a negative code after undoing everything: the slot is freed
// and a file made here is deleted. The steps run from cheap to costly, so a wrong field or missing
// dictionary fails before a file exists.
int16_t TDozBaseTable::NewFullTextIndex(const String& Name, const String& Fields,
                                        const String& Dictionary, const String& Separators,
                                        const TDozProgressFunc2& ProgFun, void* ProgressParam) {
  const String fileName = GetFullTextIndexFileName(Name);
  if (FFileSystem && FFileSystem->FileExists(fileName)) return Fail(22, {fileName});
  // The two lookups report a miss differently: GetIndexNo with a negative number, as 0 is a valid
  // index there, and GetFullTextIndexNo with 0.
  if (GetIndexNo(Name) >= 0 || GetFullTextIndexNo(Name) > 0) return Fail(23, {Name});
  if (BeginWrite(true) < 0) return static_cast<int16_t>(-FServices.LastErrorCode());
  const int16_t no = AddFullTextIndexObject(Name);
  int16_t result = no;
  bool madeFile = false;
  try {
    TDozFulltextIndex& index = *GetFullTextIndex(no);
    index.SetDictionaryName(Dictionary);
    if (!Separators.empty()) index.SetSeparators(Separators);
    result = SetFullTextColumns(no, Fields);
    if (result >= 0) result = OpenDictionaryAccessor(no);
    if (result >= 0) {
      index.NewFile();
      // Set only once the file has been made, so that the cleanup does not delete a file this call
      // did not create.
      madeFile = true;
      result = RefreshFullTextIndex(no, ProgFun, ProgressParam);
    }
  } catch (const EDozEngine& E) {
    result = Caught(E);
  }
  if (result < 0) {
    TDozFulltextIndex* index = GetFullTextIndex(no);
    // Copied because the reset below destroys the index object, while the file is deleted after
    // that.
    const String made = index->FileName();
    if (index->IsOpen()) index->Close();
    // The slot is emptied, not erased, so that other indexes keep their numbers; only empty slots
    // at the end are dropped.
    FFullTextIndexes[static_cast<size_t>(no - 1)].reset();
    while (!FFullTextIndexes.empty() && !FFullTextIndexes.back()) FFullTextIndexes.pop_back();
    if (madeFile && FFileSystem) FFileSystem->DeleteFile(made);
    EndWrite();
    return result;
  }
  IndexAdded();
  // The new file and the name list that names it reach the disk together; a failure is
  // reported by the next write lock.
  SyncFilesAndDirectory();
  EndWrite();
  return no;
}

// A failing index does not keep the others from being refreshed. The first error is returned:
// results of 0, -28 and -88 give -28.
int16_t TDozBaseTable::RefreshAllFulltextIndexes() {
  // Each refresh takes a write lock of its own; holding one here keeps others out in between.
  if (BeginWrite(true) < 0) return static_cast<int16_t>(-FServices.LastErrorCode());
  int16_t result = 0;
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no) {
    if (!GetFullTextIndex(no)) continue;
    const int16_t refreshed = RefreshFullTextIndex(no, nullptr, nullptr);
    if (result >= 0 && refreshed < 0) result = refreshed;
  }
  EndWrite();
  return result;
}

// Needs exclusive access because the slot is erased and later indexes move down: after deleting 2
// of 3, the former 3 is 2. Numbers and pointers obtained earlier must not be used afterwards.
int16_t TDozBaseTable::DeleteFulltextIndex(int16_t IndexNo) {
  TDozFulltextIndex* index = GetFullTextIndex(IndexNo);
  if (!index) return Fail(6, {Format(u"%d", {static_cast<int32_t>(IndexNo)})});
  const int16_t exclusive = BeginExclusive();
  if (exclusive < 0) return exclusive;
  try {
    if (index->IsOpen()) index->Close();
  } catch (const EDozEngine& E) {
    // A failed close is recorded but does not stop the deletion, since the file is to go anyway.
    Caught(E);
  }
  TdwFileSystem* fs = GetIndexFileSystem(tikUser);
  if (fs && fs->FileExists(index->FileName())) fs->DeleteFile(index->FileName());
  FFullTextIndexes.erase(FFullTextIndexes.begin() + (IndexNo - 1));
  // The name list is written after the erase, so the next open no longer finds the deleted index.
  WriteIndNames();
  EndExclusive();
  return 0;
}

// Unlike NewFullTextIndex it does not return the index number: 0 means success, -18 that making
// the index failed and -32 that it could not be opened.
int16_t TDozBaseTable::CreateFullTextIndex(const String& Name, const String& Fields,
                                           const String& Dictionary, const String& Separators,
                                           const TDozProgressFunc2& ProgFun,
                                           void* ProgressParam) {
  const int16_t no = NewFullTextIndex(Name, Fields, Dictionary, Separators, ProgFun,
                                      ProgressParam);
  if (no < 1) return -18;
  if (!CheckFullTextIndexOpen(no)) return -32;
  return 0;
}

// The result has one entry per slot, with index number no at position no - 1, as
// FeedFullTextIndexes expects. An index that cannot be opened leaves its entry empty.
std::vector<TDozBlobDataList> TDozBaseTable::FullTextTexts(const uint8_t* RecBuffer) {
  std::vector<TDozBlobDataList> texts(FFullTextIndexes.size());
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no)
    if (CheckFullTextIndexOpen(no))
      GetFullTextStrings(*GetFullTextIndex(no), RecBuffer, texts[static_cast<size_t>(no - 1)]);
  return texts;
}

// Puts all changes into one scan per index and applies them together. Indexes that are not open
// are passed over without an attempt to open them; FullTextTexts does the opening.
void TDozBaseTable::FeedFullTextIndexes(const std::vector<TDozFullTextChange>& Changes) {
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no) {
    TDozFulltextIndex* index = GetFullTextIndex(no);
    if (!index || !index->IsOpen()) continue;
    const size_t k = static_cast<size_t>(no - 1);
    index->StartScan();
    for (const TDozFullTextChange& change : Changes) {
      if (change.Texts->size() <= k) continue;
      if (change.Insert)
        index->InsertStrings((*change.Texts)[k], change.RecNo);
      else
        index->RemoveStrings((*change.Texts)[k], change.RecNo);
    }
    index->ApplyScan(nullptr, nullptr, 0, 0, 0);
  }
}

void TDozBaseTable::LoadFullTextIndexNames() {
  TStringList& names = FDataFile->IndexNames();
  for (int32_t k = 0; k < names.Count(); ++k) {
    String dir, name, ext;
    SplitFileName(names[k], dir, name, ext);
    if (CompareTextFolded(ext, FullTextExtension(FLevel)) != 0) continue;
    if (GetFullTextIndexNo(name) > 0) continue;
    AddFullTextIndexObject(name);
  }
}

// Each index has its own try block, so an error in one does not prevent the others from being
// flushed and closed. Afterwards the list is empty, and LoadFullTextIndexNames can fill it again.
void TDozBaseTable::CloseFullTextIndexes() {
  for (auto& index : FFullTextIndexes)
    if (index && index->IsOpen()) {
      try {
        index->Flush();
        index->Close();
      } catch (const EDozEngine& E) {
        Caught(E);
      }
    }
  FFullTextIndexes.clear();
}

// Returns the first index that covers all the given columns, -1 if there is none, or -9999 as soon
// as one on the way cannot be opened. Opening comes before the question, because an index loaded
// by name gets no columns when its object is made.
int16_t TDozBaseTable::FindFtIndexNo(const TDozColumnNoList& ColumnNos) {
  if (FFullTextIndexes.empty()) return -1;
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no) {
    TDozFulltextIndex* index = GetFullTextIndex(no);
    if (!index) continue;
    if (!CheckFullTextIndexOpen(no)) return -9999;
    bool all = true;
    for (int16_t column : ColumnNos) all = all && index->IncludesColumn(column);
    if (all) return no;
  }
  return -1;
}

// The name must match exactly, including case; 0 means not found.
int16_t TDozBaseTable::GetFullTextIndexNo(const String& IndexName) {
  for (int16_t no = 1; no <= GetFullTextIndexCount(); ++no)
    if (TDozFulltextIndex* index = GetFullTextIndex(no))
      if (index->Name() == IndexName) return no;
  return 0;
}

int32_t TDozBaseTable::InsertDataRecordOnly(const uint8_t* RecBuffer) {
  try {
    const int32_t inserted = FDataFile->InsertRecord(RecBuffer);
    if (inserted < 0) throw CreateRecordedError();
    return inserted;
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
}

// Searches through a relation column instead of an index file. An empty name, an unknown column or
// one of another type ends in error 6.
int16_t TDozBaseTable::SearchFullText3(const String& RelationName, const String& SearchExpression,
                                       TDozFulltextResult& FulltextResult, int16_t Mode) {
  const int16_t column = RelationName.empty() ? 0 : FindColumn(RelationName, true);
  auto* adl = column > 0 && GetDataType(column) == kColumnTypeRelation
                  ? dynamic_cast<TDozAdlColumnDef*>(GetColumnDef(column))
                  : nullptr;
  if (!adl) return Fail(6, {RelationName});
  TDozRelationHandles relations{};
  relations[0] = TRelationList::CalcRltnHdl(FServices.SessionHdl(), adl->LinkedRltnIdx);
  // One bit more than there are records, so that a record number can serve directly as the
  // position: 100 records need bit 100, hence 101 bits.
  TDozBitArray hits(GetRecordCount() + 1, false);
  int32_t found;
  try {
    found = SearchRelationFullText(FServices, FRltnIdx, adl->RelatedRltnIdx, SearchExpression, hits,
                                   0, relations, String(), u"_0123456789");
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
  if (found < 0) return static_cast<int16_t>(found);
  // Mode 6 narrows the caller's result to the hits, mode 1 replaces it; with another mode the
  // result is left as it was.
  if (Mode == 6) FulltextResult.IntersectWithBitArray(hits);
  if (Mode == 1) FulltextResult.CopyFromBitArray(hits);
  return 0;
}

// Below level 4 the search goes through the first relation column. From level 4 on it uses a
// full-text index: the first one if no columns are given, otherwise one that includes all of them.
int16_t TDozBaseTable::SearchFullText(const TDozColumnArray& Columns,
                                      const String& SearchExpression,
                                      TDozFulltextResult& FulltextResult, int16_t Mode,
                                      const TDozProgressFunc&) {
  if (FLevel < 4) {
    String relation;
    for (int16_t no = 1; no <= GetColumnCount() && relation.empty(); ++no)
      if (GetDataType(no) == kColumnTypeRelation) relation = GetFieldName(no);
    return SearchFullText3(relation, SearchExpression, FulltextResult, Mode);
  }
  const int16_t no = Columns.empty() ? 1 : FindFtIndexNo(Columns);
  // Having no index, none that fits and one that could not be opened all end here, with the wanted
  // columns named in the error.
  if (FFullTextIndexes.empty() || no < 0) {
    String names;
    for (int16_t column : Columns) {
      if (!names.empty()) names += u",";
      names += GetFieldName(column);
    }
    return Fail(6, {names});
  }
  // Limiting a search to certain columns needs level 6; levels 4 and 5 accept only a search
  // without a column list.
  if (!Columns.empty() && FLevel < 6)
    return Fail(117, {String(u"full-text search"), String(u"column-sensitivity")});
  if (!CheckFullTextIndexOpen(no)) return -9999;
  try {
    TDozFulltextIndex& index = *GetFullTextIndex(no);
    FulltextResult.SetMaxRecordCount(GetRecordCount());
    index.Search(SearchExpression, index.CalcColumnMask(Columns), FulltextResult);
  } catch (const EDozEngine& E) {
    return Caught(E);
  }
  return 0;
}

}  // namespace doz
