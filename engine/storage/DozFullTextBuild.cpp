// DozFullText: the build of the table-based full text — scanning the main table's records into
// the word tree, writing the relation entries, and rewriting the keyword table with its indexes
// loaded in bulk.
#include <algorithm>
#include <cstring>

#include "engine/foundation/DozSorter.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozFullText.h"

namespace doz {

namespace {

// Releases the build's locks in reverse order of taking, whatever happens.
class TBuildLocks {
 public:
  // Running in the destructor covers a return after a lock that failed as well as an exception
  // during the build. The tables must outlive this object, which keeps just pointers to them.
  ~TBuildLocks() {
    for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it)
      it->second ? it->first->EndWrite() : it->first->EndRead();
  }
  bool Write(TDozBaseTable& Table) { return Take(Table, true); }
  bool Read(TDozBaseTable& Table) { return Take(Table, false); }

 private:
  bool Take(TDozBaseTable& Table, bool Write) {
    // A negative result means the lock was not taken. It is then not recorded, so the destructor
    // ends exactly the locks that were obtained.
    if ((Write ? Table.WaitWrite() : Table.WaitRead()) < 0) return false;
    FHeld.emplace_back(&Table, Write);
    return true;
  }
  std::vector<std::pair<TDozBaseTable*, bool>> FHeld;
};

// The entry of a record for an index of Table: IndSize bytes.
std::vector<uint8_t> IndexEntry(TDozBaseTable& Table, TDozIndexNo IndexNo, const uint8_t* Record,
                                int32_t RecNo) {
  // The index must exist and be open, since its definition is used unchecked; GenIndexIdEntries
  // opens both indexes before it gets here.
  const TDozSortDef& def = *Table.GetIndexFile(IndexNo)->IndexDef();
  std::vector<uint8_t> entry(static_cast<size_t>(def.Size()));
  const int16_t length =
      Table.CalcIndexInfo(Record, def, RecNo, *reinterpret_cast<TDozLongIndexInfo*>(entry.data()));
  // kNonCriticalError carries no detail of its own: BuildRelationFullTextIndex answers it with the
  // error code last recorded in the session.
  if (length < 0) throw EDozEngine(kNonCriticalError, {});
  // The buffer was made for the largest entry; cutting it to the computed length plus four leaves
  // the size that is handed to the sorter and the index.
  entry.resize(static_cast<size_t>(length) + 4);
  return entry;
}

// The relation table's column that links the main record (the other links the word): the one
// bound to the main table, else the first.
int16_t MainLinkColumn(TDozBaseTable& Rel, TDozBaseTable& Main) {
  // WriteRelEntries and Build both take the remaining column, 1 or 2, as the word's column, so
  // they must both ask here to agree on the fast index.
  if (Rel.GetColumnCount() >= 2)
    if (auto* adl = dynamic_cast<TDozAdlColumnDef*>(Rel.GetColumnDef(2)))
      if (adl->LinkedRltnIdx == Main.RltnIdx() && Main.RltnIdx() > 0) return 2;
  return 1;
}

void OpenIndexOrRaise(TDozBaseTable& Table, TDozIndexNo IndexNo) {
  // The tests depend on their order: a negative number is ruled out before the index file is
  // fetched, and a missing file before it is opened.
  if (IndexNo < 0 || !Table.GetIndexFile(IndexNo) || !Table.CheckIndexOpen(IndexNo, true))
    throw EDozEngine(1, {Table.StdName()});
}

}  // namespace

// ---- bulk loading ----

TIndexBulkLoader::TIndexBulkLoader(TDozIndexFile& Index, TDozStack& Stack)
    : FIndex(Index), FStack(Stack), FBottom(Stack.GetStackPosition()) {
  // A B-tree gives its own order. For another tree, or an order below 1, half the entries that fit
  // a page are taken: a page of 4096 bytes with entries of 32 gives 4096 / 32 / 2 = 64. The result
  // is at least 1, so that the runs in DoAddIndex have a length.
  int32_t order = 0;
  if (auto* tree = dynamic_cast<TDozBTree*>(Index.BTree.get())) order = tree->Order();
  if (order < 1 && Index.IndSize() > 0 && Index.BTree)
    order = Index.BTree->PageSize() / Index.IndSize() / 2;
  gOrdnung = std::max(order, 1);
  gLast = gOrdnung;
}

TIndexBulkLoader::~TIndexBulkLoader() {
  // Entries still held back are dropped, not inserted, so a load that succeeds must end with
  // ExitIndex. After an exception this returns the shared stack to where the loader found it.
  FStack.UnwindStack(FBottom);
}

void TIndexBulkLoader::Insert(const void* Entry, int32_t Size) {
  // A negative result is the engine's error code with its sign turned; it is raised together with
  // the index file's name.
  const int16_t result = FIndex.Add_Index(Entry, Size);
  if (result < 0) throw EDozEngine(static_cast<int16_t>(-result), {FIndex.Name()});
}

void TIndexBulkLoader::InsertHeldBack() {
  std::vector<uint8_t> entry;
  for (; gImPuffer > 0; --gImPuffer) {
    // Entries may differ in size, so the size of the top one is asked before it is popped.
    // gImPuffer counts this loader's own entries, which keeps the loop from reaching older
    // contents of the stack.
    entry.resize(static_cast<size_t>(FStack.StackGetTopSize()));
    FStack.Pop(entry.data(), static_cast<int32_t>(entry.size()));
    Insert(entry.data(), static_cast<int32_t>(entry.size()));
  }
}

void TIndexBulkLoader::DoAddIndex(const void* Entry, int32_t Size) {
  // With gOrdnung 2, entries 1 and 2 are inserted and 3 and 4 held back; 5, 6 and 7 are inserted,
  // then 4 and 3 from the stack; 8 and 9 are held back next. The index thus receives 1 2 5 6 7 4
  // 3.
  if (gIndexState == Schreiben) {
    Insert(Entry, Size);
    if (++gJ >= gLast) {
      InsertHeldBack();
      gIndexState = Speichern;
      gJ = 0;
    }
    return;
  }
  FStack.Push(Entry, Size);
  ++gImPuffer;
  if (++gJ >= gOrdnung) {
    gIndexState = Schreiben;
    // After the first run, writing runs are one entry longer than the runs held back.
    gLast = gOrdnung + 1;
    gJ = 0;
  }
}

void TIndexBulkLoader::ExitIndex() {
  // Needed after the last entry whichever state the loader is in: a writing run that ended early
  // has not yet fetched the entries held back before it.
  InsertHeldBack();
}

// ---- scanning records ----

TFullTextScanner::TFullTextScanner(TDozBaseTable& MainTable, TDozBaseTable& RelTable,
                                   TDozBaseTable& IndexTable)
    : FMainTable(&MainTable), FRelTable(&RelTable), FIndexTable(&IndexTable) {}

bool TFullTextScanner::HasWordIdIndex(TDozBaseTable& IndexTable) {
  const TDozIndexNo no = IndexTable.IdIndexNo();
  if (no < 0 || !IndexTable.GetIndexFile(no) || !IndexTable.CheckIndexOpen(no, true)) return false;
  const TDozSortDef* def = IndexTable.GetIndexFile(no)->IndexDef();
  // The first level must hold the word column in full, because a shortened level would give back
  // cut words. The record id must follow directly, as ReadWordIdEntry reads it right behind the
  // word.
  return def && !def->IsCalculated && def->LevelCount >= 2 && def->Items[0].FieldNo == 1 &&
         def->Items[0].Size == IndexTable.GetFieldSize(1) &&
         def->Items[1].Kind == kColumnTypeRecordId;
}

void TFullTextScanner::ReadWordIdEntry(TDozBaseTable& IndexTable, const TDozLongIndexInfo& Entry,
                                       String& Word, int32_t& WordId) {
  const TDozIndexNo no = IndexTable.IdIndexNo();
  const TDozSortDef& def = *IndexTable.GetIndexFile(no)->IndexDef();
  std::vector<uint8_t> record(static_cast<size_t>(IndexTable.GetRecordSize()));
  // The word takes a detour through a blank record so that GetAsStringW can convert it by the
  // column's type. If the index gives no value, the field stays as InitRecord left it. The caller
  // must have checked the index with HasWordIdIndex.
  IndexTable.InitRecord(record.data(), false);
  const TDozDataType& type = *IndexTable.GetColumnDef(1)->DataType;
  TDozDataValue value;
  if (IndexTable.GetValueFromIndex(no, Entry, 1, value)) {
    IndexTable.SetValue(record.data(), 1, value, type);
    type.DoneValue(value);
  }
  IndexTable.GetAsStringW(record.data(), 1, Word);
  // The id follows the word's level, whose stored size a variable-size key gives itself.
  const TDozColumnDef& column = *IndexTable.GetColumnDef(1);
  const int32_t offset =
      CalcKeyLevelSize(Entry.Key, def, 1, column.HasNullByte(), IndexTable.GetLevel(), column.Size);
  WordId = TdwMemory::ReadInt32(Entry.Key, offset);
}

void TFullTextScanner::ScanFields(int32_t RecNo, const uint8_t* Record,
                                  const std::vector<int16_t>& Fields, TWordTree& Tree) {
  TDozBaseTable& main = *FMainTable;
  int32_t autoNo = 0;
  main.GetRecordId(Record, autoNo);
  int16_t mask = 0;
  if (gMaskNr > 0) main.GetInt16(Record, gMaskNr, mask);
  // AddKey stamps this mask into the keys, so it has to be set before the first field is scanned;
  // without a mask column it is 0.
  gMaskField = mask;
  String text;
  for (const int16_t field : Fields) {
    // An empty memo or blob is not read at all, so the text of the previous field must be removed
    // here or it would be scanned again.
    text.clear();
    switch (main.GetDataType(field)) {
      case kColumnTypeMemo: {
        AnsiString memo;
        // The qualified calls run TDozRelation's own version even where the table's class
        // overrides it.
        if (main.TDozRelation::GetMemoLength(Record, field) > 0)
          main.TDozRelation::ReadMemoString(Record, field, memo, 2147483647, false);
        text = AnsiToUnicode(memo);
        break;
      }
      case kColumnTypeWideMemo:
        if (main.TDozRelation::GetBlobLength(Record, field) > 0)
          main.TDozRelation::ReadBlobDataWide(Record, field, text);
        break;
      default:
        main.GetAsStringW(Record, field, text);
        break;
    }
    ScanField(text, RecNo, autoNo, Tree);
  }
}

void TFullTextScanner::ReadExistingIndex(TWordTree& Tree) {
  TDozBaseTable& keywords = *FIndexTable;
  struct TLoaded {
    String Word;
    int32_t Id;
    int32_t Count;
  };
  std::vector<TLoaded> loaded;
  std::vector<uint8_t> record(static_cast<size_t>(keywords.GetRecordSize()));
  // The index entries carry no reference count, so it is fetched from the keyword record. It is 0
  // when counts are not kept, the entry names no record or the record cannot be read.
  const auto countOf = [&](int32_t RecNo) -> int32_t {
    int16_t count = 0;
    if (gDoCount && RecNo > 0 && keywords.ReadRecord(RecNo, record.data()) >= 0)
      keywords.GetInt16(record.data(), 2, count);
    return count;
  };
  // A build that left out the keyword records keeps words and ids in this index alone, so the
  // index is preferred and the records are read just when it does not qualify.
  if (HasWordIdIndex(keywords)) {
    const TDozIndexNo no = keywords.IdIndexNo();
    TDozIndexFile& index = *keywords.GetIndexFile(no);
    std::unique_ptr<uint8_t[]> buffer = index.CreateLongIndexInfo();
    auto& info = *reinterpret_cast<TDozLongIndexInfo*>(buffer.get());
    for (int16_t found = index.Erster_Index(&info); found == 0;
         found = index.Naechster_Index(&info)) {
      TLoaded item;
      ReadWordIdEntry(keywords, info, item.Word, item.Id);
      item.Count = countOf(info.DateiVerweis);
      loaded.push_back(std::move(item));
    }
  } else {
    for (int32_t r = 1; r <= keywords.GetRecordCount(); ++r) {
      if (keywords.ReadRecord(r, record.data()) < 0) throw EDozEngine(kNonCriticalError, {});
      TLoaded item;
      keywords.GetAsStringW(record.data(), 1, item.Word);
      keywords.GetRecordId(record.data(), item.Id);
      int16_t count = 0;
      if (gDoCount) keywords.GetInt16(record.data(), 2, count);
      item.Count = count;
      loaded.push_back(std::move(item));
    }
    // The records come in table order, but inserting the middle first yields a shallow tree only
    // from sorted words.
    std::stable_sort(loaded.begin(), loaded.end(), [](const TLoaded& a, const TLoaded& b) {
      return CompareTextFolded(a.Word, b.Word) < 0;
    });
  }
  // The middle first, then each half: the tree is built shallow from the start.
  const std::function<void(size_t, size_t)> insert = [&](size_t from, size_t to) {
    if (from >= to) return;
    // With seven words the order of insertion is 3, 1, 0, 2, 5, 4, 6 (counted from 0), which needs
    // no rotation when the words are sorted for the tree.
    const size_t middle = from + (to - from) / 2;
    bool added = false;
    TWordEntry& entry = Tree.Insert(loaded[middle].Word, added);
    // Words that are equal under the tree's folding share an entry, and the one inserted first
    // keeps its id and count.
    if (added) {
      entry.A02 = loaded[middle].Id;
      entry.Anzahl = loaded[middle].Count;
    }
    insert(from, middle);
    insert(middle + 1, to);
  };
  insert(0, loaded.size());
  // New words continue with the table's next id, so they do not take an id of a loaded word.
  // GenIndexIdEntries stores the advanced number again.
  gIndexAutoNum = std::max(keywords.ReadNextRecordId(), 1);
}

// ---- writing ----

void TFullTextScanner::LoadSorted(TDozBaseTable& Table, TDozIndexNo IndexNo,
                                  const std::vector<std::vector<uint8_t>>& Entries, bool Sort) {
  OpenIndexOrRaise(Table, IndexNo);
  TDozIndexFile& index = *Table.GetIndexFile(IndexNo);
  TDozStack& stack = Table.Services().Stack();
  // Declared before the sorter, the loader is destroyed after it, so the stack is unwound once the
  // sorter is gone.
  TIndexBulkLoader loader(index, stack);
  if (!Sort) {
    for (const auto& entry : Entries)
      loader.DoAddIndex(entry.data(), static_cast<int32_t>(entry.size()));
    loader.ExitIndex();
    return;
  }
  const TDozSortDef& def = *index.IndexDef();
  TDozSorter sorter(&stack);
  sorter.InitSort();
  for (const auto& entry : Entries)
    sorter.ToSort(entry.data(), static_cast<uint16_t>(entry.size()));
  // The entries are compared under the index's own definition, because DoAddIndex requires them in
  // index order.
  sorter.SortStart(0, [&](const void* X, const void* Y, void*, uint16_t Options, bool& Unique) {
    return Table.IndexLessAt(static_cast<const uint8_t*>(X), static_cast<const uint8_t*>(Y),
                             static_cast<TStrCmpOptions>(Options), Unique, def);
  });
  std::vector<uint8_t> entry(static_cast<size_t>(def.Size()));
  try {
    // FromSort fills the buffer and returns the entry's size; a negative size marks the end. The
    // buffer has the definition's full size, so it fits the longest entry.
    for (int32_t size = sorter.FromSort(entry.data()); size >= 0;
         size = sorter.FromSort(entry.data()))
      loader.DoAddIndex(entry.data(), size);
    loader.ExitIndex();
  } catch (...) {
    sorter.ExitSort();
    throw;
  }
  sorter.ExitSort();
}

void TFullTextScanner::WriteRelEntries(TWordTree& Tree) {
  TDozBaseTable& rel = *FRelTable;
  // The relation table links the main record through one column and the word through the other;
  // the fast index is the link index of the word's column.
  const int16_t mainColumn = MainLinkColumn(rel, *FMainTable);
  const int16_t wordColumn = mainColumn == 1 ? 2 : 1;
  // In minimal mode no relation records are written: the fast index entries alone link words to
  // main records. Otherwise one record is appended per key.
  if (GlobalModus & kFtMinimalMode) {
    const TDozIndexNo fast = rel.GetSysIndexNo(wordColumn);
    OpenIndexOrRaise(rel, fast);
    // Entries end after the 16-bit mask at the latest; an index with smaller entries sets the size
    // itself.
    const int32_t size = std::min(rel.GetIndexFile(fast)->IndSize(), kLinkInfoMaskOffset + 2);
    std::vector<std::vector<uint8_t>> entries;
    // Fast entries of earlier flushes keep their numbers: the count goes on from them.
    int32_t running = rel.GetIndexFile(fast)->ItemCount();
    auto info = std::make_unique<TDozLongIndexInfo>();
    Tree.ForEach([&](TWordEntry& e) {
      // Words that have reached the limit are left out here and by the same test in
      // GenIndexIdEntries.
      if (e.Anzahl >= GlobalCut) return;
      for (const KeyEntry& key : e.Keys) {
        // The fast entry holds the main record's number, whereas the relation record below links
        // by the main record's id; KeyEntry carries both for this reason. The info buffer is
        // reused, so its bytes are copied for the list.
        SetLinkInfo(*info, ++running, e.A02, key.RecNo, key.Mask);
        const auto* bytes = reinterpret_cast<const uint8_t*>(info.get());
        entries.emplace_back(bytes, bytes + size);
      }
    });
    LoadSorted(rel, fast, entries, true);
  } else {
    std::vector<uint8_t> record(static_cast<size_t>(rel.GetRecordSize()));
    Tree.ForEach([&](TWordEntry& e) {
      if (e.Anzahl >= GlobalCut) return;
      // Oldest first, so that the relation records follow the main records' order.
      for (const KeyEntry& key : e.Keys) {
        rel.InitRecord(record.data(), false);
        rel.SetLink(record.data(), mainColumn, key.AutoNo, false);
        rel.SetLink(record.data(), wordColumn, e.A02, false);
        if (rel.AppendRecord(record.data(), TDozBlobDataList()) <= 0)
          throw EDozEngine(kNonCriticalError, {});
      }
    });
  }
  // Written keys must go, or the next flush would write them a second time. The words and their
  // counts stay, so the limit keeps working across flushes.
  FreeKeys(Tree);
}

void TFullTextScanner::GenIndexIdEntries(TWordTree& Tree) {
  TDozBaseTable& keywords = *FIndexTable;
  // The table is emptied before it is refilled, so words it should keep must already be in the
  // tree, which is the task of ReadExistingIndex.
  if (keywords.ClearDat() < 0) throw EDozEngine(kNonCriticalError, {});
  keywords.SetNextRecordId(gIndexAutoNum);
  const int16_t wordType = keywords.GetDataType(1);
  std::vector<uint8_t> record(static_cast<size_t>(keywords.GetRecordSize()));
  std::vector<std::vector<uint8_t>> idEntries, inrEntries;
  const TDozIndexNo idIndex = keywords.IdIndexNo();
  const TDozIndexNo inrIndex = keywords.InrIndexNo();
  // Both indexes are opened before the walk, because IndexEntry needs their definitions for the
  // first word.
  if (idIndex >= 0) OpenIndexOrRaise(keywords, idIndex);
  if (inrIndex >= 0) OpenIndexOrRaise(keywords, inrIndex);
  int32_t recNo = 0;
  Tree.ForEach([&](TWordEntry& e) {
    if (e.Anzahl >= GlobalCut) return;
    keywords.InitRecord(record.data(), false);
    if (wordType == kColumnTypeWideString)
      keywords.SetWideString(record.data(), 1, e.Word, false);
    else
      keywords.SetAnsiString(record.data(), 1, UnicodeToAnsi(e.Word), false);
    // The column holds 16 bits, so the count is capped: 40000 references are stored as 32767
    // instead of turning negative.
    if (gDoCount)
      keywords.SetInt16(record.data(), 2, static_cast<int16_t>(std::min(e.Anzahl, 32767)), false);
    // The id comes from the tree and not from the table, since the relation entries written
    // earlier already refer to it.
    keywords.SetRecordId(record.data(), e.A02);
    // Without keyword records the index entries still need a record number, so the words are
    // simply numbered 1, 2, 3 in tree order.
    if (WriteIndexFile) {
      recNo = keywords.InsertDataRecordOnly(record.data());
      if (recNo <= 0) throw EDozEngine(kNonCriticalError, {});
    } else {
      ++recNo;
    }
    if (idIndex >= 0) idEntries.push_back(IndexEntry(keywords, idIndex, record.data(), recNo));
    if (inrIndex >= 0) inrEntries.push_back(IndexEntry(keywords, inrIndex, record.data(), recNo));
  });
  // The id index orders by word first; the tree's order may differ from the column's collation
  // in letter case or accents, so the entries are sorted under the index's own order.
  if (idIndex >= 0) LoadSorted(keywords, idIndex, idEntries, true);
  // Minimal mode stops after the id index; the record-id index and the others are not filled.
  if (GlobalModus & kFtMinimalMode) return;
  if (inrIndex >= 0) LoadSorted(keywords, inrIndex, inrEntries, true);
  // The remaining indexes are created anew once the records are in place. Unused numbers and the
  // two indexes just loaded are passed over.
  for (int16_t no = 0; no <= keywords.GetLastIndexNo(); ++no) {
    const auto slot = static_cast<TDozIndexNo>(no);
    if (slot == idIndex || slot == inrIndex || !keywords.GetIndexFile(slot)) continue;
    if (keywords.ErzeugeIndexFile(slot, 0, true, nullptr) < 0)
      throw EDozEngine(kNonCriticalError, {});
  }
}

int32_t TFullTextScanner::Build(const std::vector<int16_t>& Fields,
                                const TDozProgressFunc& Progress, int32_t WorkStep) {
  TDozBaseTable& main = *FMainTable;
  TDozBaseTable& rel = *FRelTable;
  TDozBaseTable& keywords = *FIndexTable;
  TBuildLocks locks;
  // The locks come before the first change to a table, so a refused one can return at once, and
  // the destructor ends those already taken.
  if (!locks.Write(keywords) || !locks.Write(rel) || !locks.Read(main)) return kFtTablesLocked;

  if (GlobalCut <= 0) GlobalCut = 2147483647;
  const bool wordIdIndex = HasWordIdIndex(keywords);
  // Keyword records can be left out only if words and ids can be read back from the id index.
  // Modus 4 with such an index writes none; Modus 4 + 16, or an index that does not qualify,
  // writes them.
  WriteIndexFile = !((GlobalModus & kFtMinimalMode) && wordIdIndex && !(GlobalModus & kFtScanRtf));
  // This must be known before ReadExistingIndex runs, which loads the counts only when it is set.
  gDoCount = keywords.GetColumnCount() > 2 && keywords.GetDataType(2) == kColumnTypeSmallInt;
  ScanState = s_skip;
  IndexFileModified = false;
  gMem = 0;
  TWordTree tree;
  if (GlobalModus & kFtUseExistingIndexTable) ReadExistingIndex(tree);
  const int32_t step = WorkStep > 0 ? WorkStep : kFtDefaultWorkStep;
  const int32_t count = main.GetRecordCount();
  const int32_t progressStep = std::max(count / 100, 1);
  // Two extra steps stand for the writing after the scan. With 1000 records the step is 10 and the
  // total 1020: scanning ends at 1000, the relation entries at 1010, the keyword table at 1020.
  const int32_t total = count + 2 * progressStep;
  // With the kFtScanRtf bit the main records are not read and the relation table stays untouched.
  // The keyword table is then rewritten from what ReadExistingIndex put into the tree.
  if (!(GlobalModus & kFtScanRtf)) {
    if (rel.ClearDat() < 0) throw EDozEngine(kNonCriticalError, {});
    const int16_t wordColumn = MainLinkColumn(rel, main) == 1 ? 2 : 1;
    // The fast index is made anew for the word's link column after the table was emptied and
    // before the first flush writes to it; gMaskNr above 0 adds the mask.
    const int16_t fast = rel.CreateFastRelIndex(rel.GetSysIndexNo(wordColumn), gMaskNr);
    if (fast < 0) throw EDozEngine(kNonCriticalError, {});
    if (Progress) Progress(0, total);
    std::vector<uint8_t> record(static_cast<size_t>(main.GetRecordSize()));
    for (int32_t r = 1; r <= count; ++r) {
      if (Progress && r % progressStep == 0) Progress(r, total);
      if (main.ReadRecord(r, record.data()) < 0) throw EDozEngine(kNonCriticalError, {});
      ScanFields(r, record.data(), Fields, tree);
      // The flush falls between two records, since AddKey needs a record's last key in memory to
      // spot a repeated word. At 16 bytes per key the default step of 1000000 is passed with key
      // 62501.
      if (gMem > step) {
        WriteRelEntries(tree);
        gMem = 0;
      }
    }
    if (Progress) Progress(count, total);
    // Writes the keys gathered since the last flush; without it the final records would be missing
    // from the relation table.
    WriteRelEntries(tree);
    if (Progress) Progress(total - progressStep, total);
    // Nothing new to write: the keyword table stays as it is.
    if (!IndexFileModified) {
      rel.Flush(true);
      return rel.GetRecordCount();
    }
  }
  GenIndexIdEntries(tree);
  if (Progress) Progress(total, total);
  keywords.Flush(true);
  if (!(GlobalModus & kFtScanRtf)) rel.Flush(true);
  return rel.GetRecordCount();
}

// ---- the entry point ----

int32_t BuildRelationFullTextIndex(TDozServices& Services, TDozRltnIdx Table,
                                   const String& RelationColumnName, int32_t& RecordsRead,
                                   int32_t& SizeOfIndexTable, int32_t& SizeOfRelTable,
                                   const TDozProgressFunc& Progress, int32_t WorkStep,
                                   int32_t Modus, int32_t MaxReference,
                                   const std::vector<String>& ContraIndex,
                                   const String& ExtendedCharSet, const String& FieldList,
                                   int16_t MaskFieldNo) {
  // Cleared first, so the early returns below report zero counts.
  RecordsRead = SizeOfIndexTable = SizeOfRelTable = 0;
  TRelationList* list = RelationList();
  // Yields null for a number that is not valid in this session and also for a relation that is not
  // a TDozBaseTable, so callers need one test.
  const auto tableAt = [&](TDozRltnIdx Idx) -> TDozBaseTable* {
    if (!list || Idx <= 0 || !list->IsValidRelation(Services.SessionHdl(), Idx)) return nullptr;
    return dynamic_cast<TDozBaseTable*>(list->GetSessionRelation(Services.SessionHdl(), Idx));
  };
  TDozBaseTable* main = tableAt(Table);
  if (!main) return Services.SetLastError(88, {IntToStr(Table)});
  const int16_t column = main->FindColumn(RelationColumnName, Services.CaseSensitive());
  auto* adl = column > 0 && main->GetDataType(column) == kColumnTypeRelation
                  ? dynamic_cast<TDozAdlColumnDef*>(main->GetColumnDef(column))
                  : nullptr;
  if (!adl) return Services.SetLastError(50, {RelationColumnName});
  std::vector<int16_t> fields;
  String token;
  int32_t pos = 0;
  // The list is split at commas outside double quotes, so a quoted column name may contain one.
  // The first unknown name ends the call before a table is touched.
  while (ExtractQuotedToken(FieldList, u',', u'"', token, pos)) {
    const int16_t field = main->FindColumn(token, Services.CaseSensitive());
    if (field <= 0) return Services.SetLastError(50, {token});
    fields.push_back(field);
  }
  // The relation column names both partners: its linked relation is the relation table, its
  // related one the keyword table.
  TDozBaseTable* rel = tableAt(adl->LinkedRltnIdx);
  TDozBaseTable* keywords = tableAt(adl->RelatedRltnIdx);
  if (!rel) return Services.SetLastError(88, {main->CalcRelTableFileName(RelationColumnName)});
  if (!keywords) return Services.SetLastError(88, {adl->LinkedTable});
  if (MaskFieldNo < 0 || MaskFieldNo > main->GetColumnCount())
    return Services.SetLastError(50, {IntToStr(MaskFieldNo)});

  TFullTextScanner scanner(*main, *rel, *keywords);
  scanner.GlobalCut = MaxReference > 0 ? MaxReference : 2147483647;
  scanner.GlobalModus = Modus;
  // The list is taken over as given, so the caller must supply it sorted by upper-case form for
  // IsStopWord.
  scanner.ContraIndex = ContraIndex;
  scanner.FExtendedChars = ExtendedCharSet;
  scanner.gMaskNr = MaskFieldNo;
  int32_t result;
  try {
    result = scanner.Build(fields, Progress, WorkStep);
  } catch (const EDozEngine& E) {
    // A kNonCriticalError stands for a failure the session has already recorded, so its code is
    // returned negated. Other errors are recorded here first.
    result = E.Code() == kNonCriticalError ? -Services.LastErrorCode() : Services.SetLastError(E);
    // A result of 0 would read as a successful build with an empty relation table, so a failure
    // without a code gets a negative one.
    if (result == 0) result = -kNonCriticalError;
  }
  // The counts are read after a failure too, and then show what the tables hold at that point.
  RecordsRead = main->GetRecordCount();
  SizeOfIndexTable = keywords->GetRecordCount();
  SizeOfRelTable = rel->GetRecordCount();
  return result;
}

}  // namespace doz
