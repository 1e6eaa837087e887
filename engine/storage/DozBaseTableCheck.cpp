// DozBaseTableCheck: the check report of a base table — memo and blob block files, every index —
// appended row by row to a report relation the caller gives. A check changes nothing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozIndexFile.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Report columns (part of the interface).
constexpr int16_t kReportTable = 1;
constexpr int16_t kReportKind = 2;
constexpr int16_t kReportObject = 3;
constexpr int16_t kReportSeverity = 4;
constexpr int16_t kReportMessage = 5;
// Memo and Blob rows share kind 4 and are told apart by the object column; index rows carry kind 3
// with the index's name there.
constexpr uint8_t kKindIndex = 3;
constexpr uint8_t kKindBlockFile = 4;

// Ends the check when the progress function asks for it.
struct TCheckStopped {};

}  // namespace

// The state of one run: where rows go and how far it got.
struct TDozBaseTable::TCheckRun {
  // May be null: AddCheckReport then writes nothing, while the checks and the progress calls run
  // as usual.
  TDozRelation* Report;
  const TDozProgressFunc& ProgFun;
  // One record of the report relation, allocated once in Check and reused for each row. It stays
  // empty without a report, which is why AddCheckReport has to test Report before touching it.
  std::vector<uint8_t> Buffer;
  int32_t Count = 0;
  int32_t Total = 0;
};

void TDozBaseTable::AddCheckReport(TCheckRun& Run, uint8_t Kind, const String& Object,
                                   uint8_t Severity, const String& Message) {
  TDozRelation* report = Run.Report;
  if (!report) return;
  // Zeroing the shared buffer first keeps values of the previous row out of this one.
  std::fill(Run.Buffer.begin(), Run.Buffer.end(), 0);
  uint8_t* rec = Run.Buffer.data();
  report->SetAsStringW(rec, kReportTable, FStdName, false);
  report->SetUInt8(rec, kReportKind, Kind, false);
  report->SetAsStringW(rec, kReportObject, Object, false);
  report->SetUInt8(rec, kReportSeverity, Severity, false);
  report->SetAsStringW(rec, kReportMessage, Message, false);
  report->AppendRecord(rec, TDozBlobDataList{});
}

// Called after a part has been checked, so Count is the number of finished parts. A return value
// of 1 from the progress function adds a last row and throws; Check catches that, so the remaining
// parts are skipped and the rows already written stay.
void TDozBaseTable::CheckProgress(TCheckRun& Run, uint8_t Kind, const String& Object) {
  ++Run.Count;
  if (Run.ProgFun && Run.ProgFun(Run.Count, Run.Total) == 1) {
    AddCheckReport(Run, Kind, Object, 0, u"user terminated table analysis");
    throw TCheckStopped{};
  }
}

// Every block must have exactly one owner. RecordNo in the block list keeps the tally: the free
// list marks its blocks -1, each value's chain marks its blocks with the record number, and a
// block still at 0 at the end belongs to nobody. The free list has to go first, or a chain running
// into free blocks could not be told from a good one.
void TDozBaseTable::CheckBlockedBinaryFile(TCheckRun& Run, bool IsMemo) {
  TDozBlockedBinaryFile* file = IsMemo ? static_cast<TDozBlockedBinaryFile*>(FMemo.get())
                                       : static_cast<TDozBlockedBinaryFile*>(FBlob.get());
  const String object = IsMemo ? u"Memo" : u"Blob";
  auto report = [&](uint8_t Severity, const String& Message) {
    AddCheckReport(Run, kKindBlockFile, object, Severity, Message);
  };
  if (!file) return;
  if (file->Damaged()) {
    report(2, u"Storage file is corrupt");
    return;
  }
  TBlobBlockList blocks;
  int32_t countBlocks = 0, firstFree = 0;
  const int16_t listed = file->CreateBlockList(blocks, countBlocks, firstFree);
  if (listed < 0) {
    report(2, u"Read error");
    return;
  }
  if (listed == 1) report(1, u"Wrong block count");
  // Item n stands for block n (item 0 for the header).
  auto block = [&](int32_t n) -> TBlobBlockListItem& { return blocks[static_cast<size_t>(n)]; };

  // A block met a second time already holds -1, which ends a circle such as 3, 5, 3 at the second
  // visit to 3. A link of 0 or one past the last block ends the list normally.
  for (int32_t n = firstFree; n >= 1 && n <= countBlocks; n = block(n).NextBlockNo) {
    if (block(n).RecordNo != 0) {
      report(1, u"Freelist contains cycles");
      break;
    }
    block(n).RecordNo = -1;
  }

  // A blob's first block holds its size before the data; later blocks only their link.
  const int32_t firstCapacity = file->BlockSize() - 8;
  // With a block size of 512 the first block takes 504 bytes and each later one 508, so a value of
  // 1000 bytes needs two blocks: 1000 - 504 = 496, and 496 - 508 is below zero.
  const int32_t nextCapacity = file->BlockSize() - 4;
  std::vector<uint8_t> rec(static_cast<size_t>(GetRecordSize()), 0);
  // Record numbers of a B+ tree data file are record ids: they go past the record count.
  for (int32_t r = GetFirstRecordNo(); r > 0; r = GetNextRecordNo(r)) {
    // Blocks of a record that cannot be read are not claimed here, so they can turn up below as
    // unused blocks.
    if (ReadRecord(r, rec.data()) < 0) continue;
    for (int16_t f = 1; f <= GetColumnCount(); ++f) {
      const int8_t type = GetColumnDef(f)->ColumnType();
      const bool examined = IsMemo ? type == kColumnTypeMemo
                                   : (type == kColumnTypeBlob || type == kColumnTypeWideMemo);
      if (!examined) continue;
      int32_t b = 0;
      GetBlockIdx(rec.data(), f, b);
      if (b == 0) continue;
      const String field = GetColumnDef(f)->Name;
      auto fieldReport = [&](const char16_t* What) {
        report(2, Format(u"Record %d, field %s - %s", {r, field, String(What)}));
      };
      if (b < 0 || b > countBlocks) {
        fieldReport(u"Points to non-existing block.");
        break;
      }
      // Two ways to find a chain's end: a memo column's chain stops at the block flagged IsLast,
      // the other types stop when the size stored in the first block is used up.
      const bool byLength = type != kColumnTypeMemo;
      int32_t remaining = block(b).BlobSize;
      bool first = true;
      for (int32_t n = b; n != 0 && n != countBlocks + 1;) {
        if (n < 0 || n > countBlocks + 1) {
          fieldReport(u"Invalid block in chain.");
          break;
        }
        TBlobBlockListItem& item = block(n);
        // The free mark is tested before the general test for an owner, since -1 is also not 0 and
        // would otherwise be reported as a block used twice.
        if (item.RecordNo == -1) {
          fieldReport(u"Chain contains unused block.");
          break;
        }
        if (item.RecordNo != 0) {
          fieldReport(u"Block is used twice.");
          break;
        }
        // Claiming the block also guarantees that the walk ends: a chain that turns back on itself
        // meets its own record number and is reported as using a block twice.
        item.RecordNo = r;
        item.FieldNo = f;
        if (byLength) {
          remaining -= first ? firstCapacity : nextCapacity;
          if (remaining <= 0) break;
        } else if (item.IsLast) {
          break;
        }
        first = false;
        n = item.NextBlockNo;
      }
    }
  }
  for (int32_t n = 1; n <= countBlocks; ++n)
    if (block(n).RecordNo == 0) report(1, u"Unused block not in freelist");
}

// Three looks at one index: the tree's own check, a walk in key order comparing neighbours, and a
// comparison of each entry with the key computed afresh from its record. Problems become rows, not
// return values, so the caller goes on to the next index either way.
void TDozBaseTable::CheckIndex(TCheckRun& Run, TDozIndexNo IndexNo) {
  TDozIndexFile* index = GetIndexFile(IndexNo);
  const String name = index->Name();
  auto report = [&](uint8_t Severity, const String& Message) {
    AddCheckReport(Run, kKindIndex, name, Severity, Message);
  };
  if (!CheckIndexOpen(IndexNo, false)) {
    report(1, u"Index cannot be found");
    return;
  }
  const int32_t records = GetRecordCount();
  try {
    int32_t items = 0, wrong = 0;
    index->BTree->Check(items, wrong);
    if (items != records) report(2, u"Index has wrong number of items");
    if (wrong > 0) report(2, u"Index has unordered sequence");
    const int32_t size = index->IndSize();
    TDozLongIndexInfo previous{}, current{}, expected{};
    std::vector<uint8_t> rec(static_cast<size_t>(GetRecordSize()), 0);
    int32_t walked = 0;
    int32_t matched = 0;
    bool unique = false;
    for (int16_t found = index->Erster_Index(&current); found == 0;
         found = index->Naechster_Index(&current)) {
      // A walk longer than the tree's entries (and the records) goes round in a circle.
      if (++walked > std::max(items, records)) {
        report(2, u"Index contains loop");
        break;
      }
      // The first entry has no predecessor, and previous is still blank then, so comparing starts
      // with the second.
      if (walked > 1 && IndexLess(current, previous, {}, unique, *index->IndexDef()))
        report(2, u"Index is not correctly sorted");
      // Copied before the record tests, because these can skip to the next entry; the order check
      // must still compare direct neighbours.
      std::memcpy(&previous, &current, static_cast<size_t>(size));
      // Every entry is the key its record gives now.
      const int32_t recNo = current.DateiVerweis;
      if (!RecordExists(recNo) || FDataFile->ReadRecord(recNo, rec.data()) < 0) {
        report(2, Format(u"Index entry points to missing record %d", {recNo}));
        continue;
      }
      if (CalcIndexInfo(rec.data(), *index->IndexDef(), recNo, expected) < 0 ||
          !IsSameIndexInfo(current, expected, *index->IndexDef())) {
        report(2, Format(u"Index entry does not match record %d", {recNo}));
        continue;
      }
      // Counts just the entries whose record exists and whose key agrees. With 10 records and 9
      // such entries, the warning after the loop is written even if the tree holds 10 items.
      ++matched;
    }
    if (matched < records) report(1, u"Index does not include all table records");
  } catch (const std::exception&) {
    // An exception costs only the rest of this index. A stop asked for by the user cannot end up
    // here: it is thrown by CheckProgress, outside this block, and is no std::exception.
    report(2, u"Index ist corrupt");
  }
}

// The return value tells only whether the check could start: negative if the read lock was
// refused, otherwise 0, even when errors were found or the user stopped it. The findings are in
// the report rows.
int16_t TDozBaseTable::Check(TDozRelation* ReportRelation, const TDozProgressFunc& ProgFun) {
  Flush(false);
  const int16_t locked = BeginRead(true);
  if (locked < 0) return locked;
  struct TReadLock {
    TDozBaseTable* Table;
    // Releases the read lock on every way out, exceptions included. The guard is made after the
    // lock is known to be held, so a refused lock is not released.
    ~TReadLock() { Table->EndRead(); }
  } lock{this};
  TCheckRun run{ReportRelation, ProgFun, {}, 0, 0};
  if (ReportRelation) run.Buffer.assign(static_cast<size_t>(ReportRelation->RecordSize()), 0);
  // The total must count the same parts as the calls below. A table with a memo file and two
  // indexes gives 3, and the progress function sees 1 of 3 up to 3 of 3.
  run.Total = (FHasMemo ? 1 : 0) + (FHasBlob ? 1 : 0);
  for (int16_t i = GetFirstIndexNo(); i <= FLastIndexNo; ++i)
    if (GetIndexFile(static_cast<TDozIndexNo>(i))) ++run.Total;
  try {
    if (FHasMemo) {
      CheckBlockedBinaryFile(run, true);
      CheckProgress(run, kKindBlockFile, u"Memo");
    }
    if (FHasBlob) {
      CheckBlockedBinaryFile(run, false);
      CheckProgress(run, kKindBlockFile, u"Blob");
    }
    for (int16_t i = GetFirstIndexNo(); i <= FLastIndexNo; ++i) {
      const auto no = static_cast<TDozIndexNo>(i);
      if (!GetIndexFile(no)) continue;
      CheckIndex(run, no);
      CheckProgress(run, kKindIndex, GetIndexFile(no)->Name());
    }
  } catch (const TCheckStopped&) {
  }
  return 0;
}

}  // namespace doz
