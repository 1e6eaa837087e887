// DozRelation: the index lifecycle over the index files of the slots — lazy opening with
// automatic rebuilds, builds in sorted batches, walks, removal — and the operations that look
// into an index object (names, kinds, definitions of a slot).
#include "engine/storage/DozRelation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/DozSorter.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "engine/storage/DozPageMan.h"

namespace doz {
namespace {

// The parameter of a build's bulk insert.
struct TBulkInsertInfo {
  explicit TBulkInsertInfo(const TCompareFunction& Less) : Runs(Less) {}
  // Holds the sorted entries of the current batch. Feed in ErzeugeIndexFile fills it when it is
  // empty and then hands out one entry per call.
  TDozIndexEntryRuns Runs;
  TDozIndexNo IndexNo = -1;
  int32_t RecNo = 0;      // entries delivered so far
  int32_t LastRecNo = 0;  // the last record a batch read
  bool AtEnd = false;     // no record is left to read
};

// The sort keys of a build's entries, their levels kept by the entries' key bytes: entries
// with the same key bytes (a column's values often repeat) differ in their sort keys only by
// the record number at the end, so the levels are made once for them. Only keys with a text
// level are kept (the bytes of numbers are made quicker than looked up), and a build whose key
// bytes seldom come again gives the keeping up after its first lookups.
class TSortKeyLevels {
 public:
  // Calculated definitions and those without a text level start with FOn false, so Make sends them
  // straight to CalcIndexSortKey and the map stays empty.
  TSortKeyLevels(TDozRelation& Relation, const TDozSortDef& Def)
      : FRelation(Relation), FDef(Def), FOn(!Def.IsCalculated && HasTextLevel(Def)) {}

  // The sort key of entry X, whose key has KeyLength bytes, as CalcIndexSortKey makes it: the
  // answer followed by the entry's record number (TDozRelation::SortKeyRecordNo) when RecordNo
  // is set. The answer lies in Key or among the levels kept, until the next call.
  std::string_view Make(const uint8_t* X, int32_t KeyLength, std::string& Key, bool& RecordNo) {
    RecordNo = false;
    if (!FOn) {
      FRelation.CalcIndexSortKey(X, FDef, 0, Key);
      return Key;
    }
    // The lookup covers the key bytes alone, not the record number, so entries of different
    // records with equal values meet in the same map element.
    const std::string_view Bytes(reinterpret_cast<const char*>(X + kIndexInfoKeyOffset),
                                 static_cast<size_t>(KeyLength));
    std::string_view Levels;
    if (const auto Found = FLevels.find(Bytes); Found != FLevels.end()) {
      Levels = Found->second.first;
      RecordNo = Found->second.second;
      ++FFound;
    } else {
      RecordNo = FRelation.CalcIndexSortKeyLevels(X, FDef, 0, Key);
      Levels = Key;
      // Once kMostKept different keys are held, nothing is evicted: later new keys are made in Key
      // each time, while the kept ones go on being found.
      if (FLevels.size() < kMostKept) FLevels.emplace(std::string(Bytes), std::make_pair(Key, RecordNo));
    }
    // The counter only grows, so the test for equality holds at one call: the 4096th lookup. With
    // fewer than 512 hits by then the map is dropped and FOn stays false for the rest of the
    // build; with 512 or more it is kept to the end.
    if (++FLookups == kTrialLookups && FFound < kTrialLookups / 8) {
      // The levels kept go: the answer moves to Key first.
      if (Levels.data() != Key.data()) Key.assign(Levels);
      Levels = Key;
      FOn = false;
      FLevels = {};
    }
    return Levels;
  }

 private:
  static bool HasTextLevel(const TDozSortDef& Def) {
    for (int32_t I = 0; I < Def.LevelCount; ++I) {
      const int8_t Kind = Def.Items[static_cast<size_t>(I)].Kind;
      if (Kind == kColumnTypeString || Kind == kColumnTypeWideString) return true;
    }
    return false;
  }

  static constexpr size_t kMostKept = size_t{1} << 15;
  static constexpr int32_t kTrialLookups = 4096;
  struct TBytesHash {
    using is_transparent = void;
    // A std::string and a string_view with the same bytes hash alike, so together with
    // is_transparent a lookup needs no temporary string.
    size_t operator()(std::string_view Bytes) const { return std::hash<std::string_view>()(Bytes); }
  };
  TDozRelation& FRelation;
  const TDozSortDef& FDef;
  bool FOn;
  int32_t FLookups = 0, FFound = 0;
  std::unordered_map<std::string, std::pair<std::string, bool>, TBytesHash, std::equal_to<>> FLevels;
};

// The view lies in a work buffer owned by the index object, so the next user of the same number N
// overwrites it. Methods that compare two entries here take 0 for the wanted one and 1 for the
// found one.
TDozLongIndexInfo& WorkInfo(TDozIndexFile& Index, int32_t N) {
  // Work entries hold IndSize bytes; only that many are ever touched through the view.
  return *reinterpret_cast<TDozLongIndexInfo*>(Index.GetWorkInfo(N));
}

}  // namespace

// ---- what needs an index object ----

int16_t TDozRelation::CheckIndexRemovable(TDozIndexNo IndexNo) {
  // Answers 0 when the slot may be cleared, which includes an empty slot. -34 stands for an
  // automatic index, or for a missing right on an index that is not temporary; -116 means the
  // listeners' answer was no.
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  if (Index == nullptr) return 0;
  if (Index->IsAutomatic()) return -34;
  if ((FRights & kRightsIndexes) == 0 && Index->Kind() != tikTemporary) return -34;
  if (Active()) {
    bool CanRemove = true;
    // The loop runs over a copy of the list, so a listener that changes FClientAccessors during
    // its call does not disturb the iteration.
    for (IRelationListener* L : std::vector<IRelationListener*>(FClientAccessors))
      L->CanRemoveIndex(IndexNo, CanRemove);
    if (!CanRemove) return -116;
  }
  return 0;
}

TDozLongIndexInfo* TDozRelation::GetIndexWorkInfo(TDozSortNo AccessId, int32_t WorkInfoIndex) {
  // This overload throws when the index cannot be opened, so the slot is known to be filled on the
  // next line. The pointer returned goes into the index's own work buffer and must not outlive the
  // index object.
  CheckIndexOpen(static_cast<TDozIndexNo>(AccessId));
  return &WorkInfo(*GetIndexFile(static_cast<TDozIndexNo>(AccessId)), WorkInfoIndex);
}

// System names are tested before the slots are searched and are answered from the slot numbers the
// relation keeps. Other names are reduced by IndexBareName and compared slot by slot, the lowest
// matching slot winning.
int16_t TDozRelation::GetIndexNo(const String& IndexName) {
  int16_t Result = -1;
  if (Level() >= 4 && CompareTextFolded(IndexName, u"sys_Primary") == 0) {
    Result = FPrimIndexNo;
  } else if (IsSysIndexName(IndexName, -2)) {
    Result = FIdIndexNo;
  } else if (IsSysIndexName(IndexName, -1)) {
    Result = FInrIndexNo;
  } else {
    const String BareName = IndexBareName(IndexName);
    for (int16_t I = FirstIndexNo(); I <= LastIndexNo(); ++I) {
      TDozIndexFile* Index = GetIndexFile(static_cast<TDozIndexNo>(I));
      if (Index != nullptr && Index->IsSameBareName(BareName)) {
        Result = I;
        break;
      }
    }
  }
  // A system name gets here too when its slot number is negative, so a table without that index
  // reports error 36 just as for an unknown name.
  if (Result < 0) return FServices.SetLastError(36, {IndexName});
  return Result;
}

// Must accept the same names as the first three branches of GetIndexNo; it tells only that the
// name is a system one, not that a slot holds such an index.
bool TDozRelation::IsSystemSlotName(const String& IndexName) {
  return (Level() >= 4 && CompareTextFolded(IndexName, u"sys_Primary") == 0) ||
         IsSysIndexName(IndexName, -2) || IsSysIndexName(IndexName, -1);
}

String TDozRelation::IndexBareName(const String& IndexName) {
  String Name = IndexName;
  // Up to level 3 a name without a dot gets the file extension before the view is taken: "orders"
  // becomes "orders.ind", while "orders.ind" stays as it is.
  if (Level() <= 3 && Name.find(u'.') == String::npos) Name += u".ind";
  Name.resize(TDozIndexFile::IndexNameView(Name).size());  // the view is a prefix of Name
  return Name;
}

// Returns the level counted from 1 and sets Pos to the sum of the full sizes of the levels before
// it: with levels of 4 and 10 bytes in front, a field on the third level gives 3 and Pos 14. The
// answer is -1 for a calculated key, a field not in the key, or an index whose definition is not
// loaded, since nothing is opened here.
int16_t TDozRelation::FindIndexField(int16_t FieldNo, TDozIndexNo IndexNo, int32_t& Pos) {
  Pos = -1;
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  const TDozSortDef* Def = Index != nullptr ? Index->IndexDef() : nullptr;
  if (Def == nullptr || Def->IsCalculated) return -1;
  int32_t Offset = 0;
  for (int32_t I = 0; I < Def->LevelCount; ++I) {
    const TDozSortLevel& Item = Def->Items[static_cast<size_t>(I)];
    // The level has to hold the field at its full size; a level made from a part of the column
    // does not count. The range test stands before GetFieldSize so that it is asked only about
    // existing columns.
    if (Item.FieldNo == FieldNo && FieldNo >= 1 && FieldNo <= GetColumnCount() &&
        Item.Size == GetFieldSize(FieldNo)) {
      Pos = Offset;
      return static_cast<int16_t>(I + 1);
    }
    Offset += Item.Size;
  }
  return -1;
}

String TDozRelation::GetIndexSpecification(TDozIndexNo IndexNo, bool Readable, bool FieldNumbers,
                                           int16_t WithSize, bool Reverse) {
  // An index that cannot be opened gives an empty string instead of an exception.
  if (!CheckIndexOpen(IndexNo, true)) return String();
  return CalcIndexSpecification(*GetIndexFile(IndexNo)->IndexDef(), Readable, FieldNumbers,
                                WithSize, Reverse);
}

// ---- creating and building ----

int16_t TDozRelation::CreateIndex(const String& IndexName, const String& Specification, bool Unique,
                                  int32_t Capacity, const TDozProgressFunc& ProgFun) {
  std::unique_ptr<TDozSortDef> Def;
  const int16_t Built = CalcIndexDefinition(Specification, Unique, Def);
  if (Built < 0) return Built;
  Def->SetName(IndexName);
  return CreateIndex(*Def, Capacity, ProgFun);
}

int16_t TDozRelation::CreateIndex(TDozSortDef& IndexDef, int32_t Capacity,
                                  const TDozProgressFunc& ProgFun) {
  // Both limits are checked before NewIndex is called, so a definition that is too deep or too
  // wide ends here with its specification in the error.
  if (IndexDef.LevelCount > GetMaxIndLevelCount())
    return FServices.SetLastError(61, {CalcIndexSpecification(IndexDef, true, false, 0, false)});
  if (IndexDef.Size() > GetMaxIndSize())
    return FServices.SetLastError(11, {CalcIndexSpecification(IndexDef, true, false, 0, false)});
  return NewIndex(IndexDef.Name(), IndexDef, Capacity, ProgFun);
}

int16_t TDozRelation::CreateTempIndex(std::unique_ptr<TDozSortDef> IndexDef) {
  int16_t Result = -22;
  // Tries the temporary names 1 to 99. Only -22 and -23 lead on to the next number; success or a
  // different error ends the loop at once, and if no name works the code of the last attempt is
  // returned.
  for (int16_t N = 1; N <= 99; ++N) {
    Result = NewIndex(GetTempIndexName(N), *IndexDef, GetCapacity(), TDozProgressFunc());
    if (Result != -22 && Result != -23) break;
  }
  return Result;
}

// Binds a calculated definition to this relation. An earlier preparation is undone first, and the
// result type is forced after Prepare, which has to come before it. Definitions that are not
// calculated pass through untouched.
void TDozRelation::PrepareIndexCalculation(TDozSortDef& IndexDef) {
  TDozCalculation* Calc = IndexDef.Calculation();
  if (!IndexDef.IsCalculated || Calc == nullptr) return;
  Calc->Unprepare();
  Calc->Prepare(FRltnIdx, TDozPrepareOptions());
  ForceIndexResultType(*Calc);
}

// Fills the index of a slot from the table's records, or from Entries when given. Without Repair
// it makes new storage and builds under the read lock; with Repair it clears the existing storage
// and refills it under the write lock. Unless InCache applies, the index is closed at the end and
// the caller has to open it again. Failures come back as negative codes, but errors thrown while
// the entries are fed can also pass through.
int16_t TDozRelation::ErzeugeIndexFile(TDozIndexNo IndexNo, int32_t Capacity, bool Repair,
                                       const TDozProgressFunc& ProgFun,
                                       const TDozGetIndexItemFunc* Entries, bool InCache) {
  InCache = InCache && Repair;
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  if (Index == nullptr) return FServices.SetLastError(36, {IntToStr(IndexNo)});
  // An index not opened yet knows its definition only from its file.
  if (Index->IndexDef() == nullptr && !Index->IsOpen) OpenIndex(IndexNo);
  if (Index->IndexDef() == nullptr) return FServices.SetLastError(28, {Index->Name()});
  if (!Repair) {
    // A capacity below 1 means the table's own capacity, from which the page size of the new
    // storage is worked out.
    if (Capacity < 1) Capacity = GetCapacity();
    const int16_t Created = Index->NewStorage(Level(), Index->CalcPageSizeForCapacity(Capacity));
    if (Created < 0) return Created;
    try {
      PrepareIndexCalculation(*Index->IndexDef());
    } catch (const EDozEngine& E) {
      return RecordException(E);
    }
    if (!CheckIndexDefinition(*Index->IndexDef())) return -kNonCriticalError;
  } else {
    if (!CheckIndexOpen(IndexNo, false)) return -kNonCriticalError;
    const int16_t Cleared = Index->Clear_Index();
    if (Cleared < 0) return Cleared;
  }
  // The kind of lock chosen here decides which End call is due: EndWrite after a repair, EndRead
  // otherwise. The paths below must keep to that pairing.
  const int16_t Lock = Repair ? WaitWrite() : WaitRead();
  if (Lock < 0) return Lock;
  int16_t Result = 0;
  {
    const TDozSortDef& Def = *Index->IndexDef();
    // Compares two raw entries through IndexLessAt. It refers to Def, so Info, which keeps a
    // comparison made from it, lives in the same block.
    const TCompareFunction Less = [this, &Def](const void* X, const void* Y, void*,
                                               uint16_t Options, bool& Unique) {
      return IndexLessAt(static_cast<const uint8_t*>(X), static_cast<const uint8_t*>(Y),
                         static_cast<TStrCmpOptions>(Options), Unique, Def);
    };
    TBulkInsertInfo Info(Less);
    Info.IndexNo = IndexNo;
    // Each entry carries its sort key: most pairs then compare as bytes, not through Less.
    std::string SortKey;
    TSortKeyLevels SortKeys(*this, Def);
    // Key bytes a batch sorts before its entries go into the index.
    const int64_t BatchKeyBytes = std::max<int64_t>(IndexBuildSizes.BatchKeyBytes, 1);
    // Records beside the last one read lie in the cache: their keys are made from the bytes in
    // place (a calculated key reads its record through the calculation, so it takes a copy).
    TDozRecordWindow Window;
    const bool InPlace = !Def.IsCalculated;
    // BulkInsert pulls entries from this function, one per call, until it answers false. A call
    // that finds the runs empty first reads and sorts the next batch; the other calls just take
    // the next sorted entry.
    const TDozGetIndexItemFunc Feed = [this, Index, &Def, &SortKey, &SortKeys, &Window, InPlace,
                                       BatchKeyBytes](
                                          void* Param, void* Item, int32_t& ItemSize, bool& Ordered) {
      auto& B = *static_cast<TBulkInsertInfo*>(Param);
      if (B.Runs.Empty()) {
        if (B.AtEnd) return false;
        B.Runs.Clear();
        // The very first batch starts at the first record, each later one behind the last record
        // read: a batch that stopped at record 500 continues with GetNextRecordNo(500).
        int32_t RecNo =
            B.RecNo == 0 && B.LastRecNo == 0 ? GetFirstRecordNo() : GetNextRecordNo(B.LastRecNo);
        int64_t Bytes = 0;
        bool Read = false;
        TDozLongIndexInfo& Entry = WorkInfo(*Index, 0);
        const uint8_t* Ahead = nullptr;  // record RecNo, found in the window by the step to it
        while (RecNo > 0) {
          // The build holds the table's lock throughout.
          const uint8_t* Record = Ahead != nullptr ? Ahead : InPlace ? Window.Record(RecNo) : nullptr;
          if (Record == nullptr) {
            const int16_t R = ReadRecordLocked(RecNo, FRecBuffer.get());
            if (R < 0) throw CreateError(static_cast<int16_t>(-R), {Name()});
            // After a real read the window is set anew around this record. If that fails it is
            // cleared, so that later steps do not take bytes from the old position.
            if (!InPlace || !RecordWindowLocked(RecNo, Window)) Window.Clear();
            Record = FRecBuffer.get();
          }
          const int16_t KeyLength = CalcIndexInfo(Record, Def, RecNo, Entry);
          if (KeyLength < 0) throw CreateRecordedError();
          bool WithRecordNo = false;
          // The key length CalcIndexInfo returned limits the bytes looked up, so the levels are
          // shared among entries whose real key bytes agree.
          const std::string_view Key =
              SortKeys.Make(reinterpret_cast<const uint8_t*>(&Entry), KeyLength, SortKey, WithRecordNo);
          char RecordNo[TDozRelation::kSortKeyRecordNoBytes];
          // Shared levels do not contain the record number, so it is made separately for this
          // entry and passed as the tail of the sort key. Without it entries with equal keys would
          // have equal sort keys.
          if (WithRecordNo) TDozRelation::SortKeyRecordNo(reinterpret_cast<const uint8_t*>(&Entry), RecordNo);
          // The entry is four bytes longer than its key: a key of 12 bytes goes in as 16.
          B.Runs.Add(&Entry, static_cast<uint16_t>(KeyLength + 4), Key,
                     WithRecordNo ? std::string_view(RecordNo, sizeof RecordNo) : std::string_view());
          Bytes += KeyLength;
          B.LastRecNo = RecNo;
          Read = true;
          // Leaving here keeps RecNo above 0, so AtEnd stays false and the next refill goes on
          // from LastRecNo. The limit counts key bytes, not sort keys or whole entries.
          if (Bytes >= BatchKeyBytes) break;  // the next batch starts after RecNo
          // Inside the window the next record is the next number.
          Ahead = RecNo < Window.LastNo ? Window.Record(RecNo + 1) : nullptr;
          RecNo = Ahead != nullptr ? RecNo + 1 : GetNextRecordNo(RecNo);
        }
        if (RecNo <= 0) B.AtEnd = true;
        // Happens with an empty table, or when the previous batch stopped exactly at the last
        // record.
        if (!Read) return false;
        B.Runs.Finish();
        // The first entry of the whole build has nothing before it and counts as ordered. The
        // first entry of a later batch may belong before entries already delivered: one batch can
        // end with "Z" and the next begin with "A". Inside a batch the sort guarantees the order.
        Ordered = B.RecNo == 0;
      } else {
        Ordered = true;
      }
      const int32_t Size = B.Runs.Next(Item);
      if (Size < 0) return false;
      ItemSize = Size;
      // Counting the entries delivered also marks the start of the build: from the second batch on
      // RecNo is above 0, which makes its first entry unordered.
      ++B.RecNo;
      return true;
    };
    // The build's own entries come out of the sort of each batch, in the index's order by
    // construction (the sort keys order as the comparison does where they differ); entries
    // handed in are checked as they come.
    Result = Index->BulkInsert(&Info, RecordCount(), Entries != nullptr ? *Entries : Feed, ProgFun,
                               Entries == nullptr);
    Info.Runs.Clear();
  }
  // Only a repair can get here, as InCache was combined with Repair at the start, so the write
  // lock is the one to release. The index stays open, and neither flush nor sync is done.
  if (InCache) {
    EndWrite();
    return Result;
  }
  Index->Flush();
  // A built index is written outside the table's flushes: it is on the disk before its table
  // names it or relies on it again (a temporary table's is read by nobody after a crash).
  if (Result >= 0 && !Temporary && !TakesIndexSync(IndexNo, !Repair)) {
    // A failed sync is turned into error 3 instead of leaving the method, so the index is still
    // closed and the lock released below.
    try {
      Index->Storage().Sync();
    } catch (const std::exception&) {
      Result = FServices.SetLastError(3, {Index->FileName()});
    }
  }
  Index->Close(true);
  if (Repair)
    EndWrite();
  else
    EndRead();
  return Result;
}

// ---- opening ----

bool TDozRelation::CheckIndexOpen(TDozIndexNo IndexNo, bool) {
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  if (Index == nullptr) return false;
  if (!Index->IsOpen) OpenIndex(IndexNo);
  return Index->IsOpen;
}

// The throwing form, for callers that go on to use the index without a test. It differs from the
// other overload only by its parameter list.
void TDozRelation::CheckIndexOpen(TDozIndexNo IndexNo) {
  if (!CheckIndexOpen(IndexNo, true)) throw CreateRecordedError();
}

// Opens the index of a slot, and rebuilds an automatic one whose file is missing or does not
// match. An index marked IsLost is refused with error 95 without touching its file, so a failed
// open is not repeated at each access.
int16_t TDozRelation::OpenIndex(TDozIndexNo IndexNo) {
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  if (Index == nullptr) return FServices.SetLastError(36, {IntToStr(IndexNo)});
  // Tells whether there is anything left to do: 0 when already open, negative when lost, 1 when
  // the file has still to be opened.
  auto Settled = [&]() -> int16_t {
    if (Index->IsOpen) return 0;
    if (Index->IsLost) return FServices.SetLastError(95, {Index->Name()});
    return 1;
  };
  int16_t Result = Settled();
  if (Result <= 0) return Result;
  const int16_t Lock = WaitRead();
  if (Lock < 0) return Lock;
  // Asked again under the lock, because the state may have changed while this call waited for it.
  Result = Settled();
  if (Result <= 0) {
    EndRead();
    return Result;
  }
  // Whether an error was recorded before this open: a missing automatic index made again below
  // leaves no error of its own behind.
  const bool HadError = FServices.LastErrorCode() != 0;
  try {
    Result = Index->Open();
    // The lock ends before a possible rebuild, because ErzeugeIndexFile takes its own.
    EndRead();
    if (Result >= 0) {
      PrepareIndexCalculation(*Index->IndexDef());
      // A definition that no longer fits the table gives -28. For an automatic index this code
      // leads into the rebuild below; for other indexes the slot stays lost.
      if (!CheckIndexDefinition(*Index->IndexDef())) {
        Index->Close(false);
        Index->IsLost = true;
        Result = FServices.SetLastError(28, {Index->Name()});
      }
    }
    // Only automatic indexes are made again, since their definition can be derived from the name,
    // and only for these four codes. Another failure is returned as it is.
    if (Index->IsAutomatic() && (Result == -28 || Result == -37 || Result == -2 || Result == -1)) {
      // A closed index file no longer holds its definition: a missing file is rebuilt from the
      // system definition of its name, as a mismatched one is.
      if (Result == -28 || Index->IndexDef() == nullptr) {
        if (auto Def = BuildSysIndexDef(SysIndexTypeOfName(Index->Name())))
          Index->SetIndexDefinition(std::move(Def));
      }
      // The build has to write even when the index is read-only, so the flag is taken off for it
      // and put back before the file is opened again.
      const bool ReadOnly = Index->ReadOnly();
      Index->SetReadOnly(false);
      Result = ErzeugeIndexFile(IndexNo, GetCapacity(), false, TDozProgressFunc());
      Index->SetReadOnly(ReadOnly);
      // The build closes what it built; the rebuilt file is opened again, so the caller that
      // asked for an open index gets one.
      if (Result >= 0) {
        Result = Index->Open();
        // The reopened file brings its definition anew, so a calculated key has to be prepared
        // again before the index can be used.
        if (Result >= 0) PrepareIndexCalculation(*Index->IndexDef());
      }
      if (Result < 0) {
        Index->Close(false);
        Index->IsLost = true;
      } else if (!HadError) {
        FServices.ClearLastError();
      }
    }
  } catch (const EDozEngine& E) {
    // After an exception the slot counts as lost, and later opens answer error 95 from Settled.
    Index->Close(false);
    Index->IsOpen = false;
    Index->IsLost = true;
    return RecordException(E);
  }
  return Result;
}

// ---- removing ----

void TDozRelation::DeleteIndexFile(TDozIndexNo IndexNo) {
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  if (Index == nullptr) return;
  // File system and file name are fetched while the slot is still filled, because both come from
  // the index object and RemoveInd clears the slot before the file is deleted.
  TdwFileSystem* FileSystem = GetIndexFileSystem(GetIndexKind(Index->Name()));
  const String FileName = Index->FileName();
  if (Index->IsOpen) {
    // Pending changes are undone and the file closed before it goes.
    Index->Undo();
    Index->Close(false);
  }
  RemoveInd(IndexNo);
  if (FileSystem != nullptr) FileSystem->DeleteFile(FileName);
}

// A temporary index is obsolete as soon as CheckIndexRemovable allows its removal, which may ask
// the listeners. An automatic one is obsolete only when lost; indexes of other kinds are left
// alone.
bool TDozRelation::IsObsoleteIndex(TDozIndexNo IndexNo) {
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  if (Index == nullptr) return false;
  if (Index->Kind() == tikTemporary) return CheckIndexRemovable(IndexNo) == 0;
  return Index->IsAutomatic() && Index->IsLost;
}

bool TDozRelation::DropObsoleteIndexes() {
  bool Any = false;
  // This first pass merely looks for one candidate, so exclusive access is not requested when
  // there is nothing to drop.
  for (int16_t I = FirstIndexNo(); I <= LastIndexNo() && !Any; ++I)
    Any = IsObsoleteIndex(static_cast<TDozIndexNo>(I));
  if (!Any || CheckExclusive() < 0) return false;
  for (int16_t I = kMaxIndexSlots - 1; I >= 0; --I) {
    // Asked once more for each slot, now under exclusive access, because the first pass ran
    // without it and stopped at the first hit.
    if (!IsObsoleteIndex(static_cast<TDozIndexNo>(I))) continue;
    DeleteIndexFile(static_cast<TDozIndexNo>(I));
    IndexRemoved(static_cast<TDozIndexNo>(I));
  }
  EndExclusive();
  return true;
}

// ---- walking ----

int16_t TDozRelation::WalkIndex(TDozIndexNo IndexNo, TDozLongIndexInfo& Value,
                                int16_t (TDozIndexFile::*Step)(void*)) {
  const int16_t Lock = WaitRead();
  if (Lock < 0) return Lock;
  int16_t Result;
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  // Opening may take the read lock a second time through OpenIndex, so the read lock has to allow
  // nesting.
  if (CheckIndexOpen(IndexNo, false))
    Result = (Index->*Step)(&Value);
  else
    Result = FServices.SetLastError(95, {Index != nullptr ? Index->Name() : String()});
  EndRead();
  return Result;
}

int16_t TDozRelation::StepIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value, bool Forward,
                                    uint8_t* /*RecBuffer*/, bool& RecordRead) {
  // This variant reads no record and ignores the buffer, so the caller has to fetch the record
  // itself; StepIndexReading does both.
  RecordRead = false;
  return Forward ? FindNextIndexInfo(IndexNo, Value) : FindPrevIndexInfo(IndexNo, Value);
}

int16_t TDozRelation::StepIndexReading(TDozIndexNo IndexNo, TDozLongIndexInfo& Value, bool Forward,
                                       uint8_t* RecBuffer, bool& RecordRead) {
  RecordRead = false;
  const int16_t Lock = WaitRead();
  if (Lock < 0) return Lock;
  int16_t Result;
  TDozIndexFile* Index = GetIndexFile(IndexNo);
  if (CheckIndexOpen(IndexNo, false)) {
    Result = Forward ? Index->Naechster_Index(&Value) : Index->Vorheriger_Index(&Value);
    // The record is read under the same lock as the step, so no writer comes between entry and
    // record. A failed read does not change Result: the step still succeeds, and RecordRead false
    // tells the caller to read again.
    if (Result == 0 && RecBuffer != nullptr)
      RecordRead = ReadRecordLocked(Value.DateiVerweis, RecBuffer) >= 0;
  } else {
    Result = FServices.SetLastError(95, {Index != nullptr ? Index->Name() : String()});
  }
  EndRead();
  return Result;
}

int16_t TDozRelation::FindFirstIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return WalkIndex(IndexNo, Value, &TDozIndexFile::Erster_Index);
}

int16_t TDozRelation::FindNextIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return WalkIndex(IndexNo, Value, &TDozIndexFile::Naechster_Index);
}

int16_t TDozRelation::FindLastIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return WalkIndex(IndexNo, Value, &TDozIndexFile::Letzter_Index);
}

int16_t TDozRelation::FindPrevIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) {
  return WalkIndex(IndexNo, Value, &TDozIndexFile::Vorheriger_Index);
}

// Answers 3 when an entry with the wanted key was found, 1 when the search stopped at another
// entry, 0 when it found none, and a negative code on error. The index is not opened here, so its
// definition must already be loaded.
int16_t TDozRelation::FindSortInfo(TDozSortNo AccessId, const TDozLongIndexInfo& SearchInfo,
                                   TDozLongIndexInfo& FoundInfo) {
  if (AccessId >= kNativeSortNo)
    return FServices.SetLastError(6, {Format(u"Index#%d", {AccessId})});
  TDozIndexFile* Index = GetIndexFile(static_cast<TDozIndexNo>(AccessId));
  const TDozSortDef& Def = *Index->IndexDef();
  // The search overwrites the entry it is given, so it works on a copy and SearchInfo stays as it
  // was.
  CopyIndexInfo(&FoundInfo, &SearchInfo, Def.Size());
  // The search's comparison tells whether the entry found has the key (IsSameIndexKey: the
  // file compares with IndexLessAt over Def), so the key is not compared once more.
  bool SameKey = false;
  const int16_t Found = Index->Suche_Index(&FoundInfo, &SameKey);
  if (Found < 0) return Found;
  if (Found != 0) return 0;
  return SameKey && FoundInfo.DateiVerweis != 0 ? 3 : 1;
}

// ---- keys that need an index ----

const TDozDataType* TDozRelation::LevelValueType(const TDozSortDef& Def, int32_t Level) {
  // The parameter Level hides the method of the same name, hence the call through this.
  const int16_t L = this->Level();
  if (!Def.IsCalculated)
    return GetColumnDef(Def.Items[static_cast<size_t>(Level)].FieldNo)->DataType;
  switch (Def.Items[0].Kind) {
    case kColumnTypeString:
      return TDozDataType::GetStringType(kColumnTypeString, true, 255, String(), L);
    case kColumnTypeWideString:
      return TDozDataType::GetStringType(kColumnTypeWideString, true, 255, String(), L);
    case kColumnTypeFloat:
      return TDozDataType::GetDataType(kColumnTypeFloat, true, L);
    case kColumnTypeBigInt:
      return TDozDataType::GetDataType(kColumnTypeBigInt, true, L);
    default:
      // For the remaining kinds the calculation's own result type is preferred; a type made from
      // the kind alone serves when there is none.
      if (Def.Calculation() != nullptr && Def.Calculation()->ResultType() != nullptr)
        return Def.Calculation()->ResultType();
      return TDozDataType::GetDataType(Def.Items[0].Kind, L >= 6, L);
  }
}

// Builds an index entry from text with one token per level. Levels without a token get an extreme
// value, and RecordNo chooses which: 1 makes the entry a lower bound, kMaxRecordNo an upper one.
int16_t TDozRelation::StringToIndex(TDozIndexNo IndexNo, const String& Str, int32_t RecordNo,
                                    char16_t Separator, TDozLongIndexInfo& IndexInfo) {
  if (!CheckIndexOpen(IndexNo, true)) return -28;
  const TDozSortDef& Def = *GetIndexFile(IndexNo)->IndexDef();
  const int16_t L = Level();
  IndexInfo.DateiVerweis = RecordNo;
  ClearIndexInfoKey(&IndexInfo, Def.Size());
  int32_t Offset = 0;
  int32_t Pos = 1;
  bool TokensLeft = true;
  for (int32_t I = 0; I < Def.LevelCount; ++I) {
    const TDozSortLevel& Item = Def.Items[static_cast<size_t>(I)];
    const TDozDataType& Type = *LevelValueType(Def, I);
    // The level is written into a field image of its type, then as many bytes as the level
    // holds go into the key, so a level never writes past its part of the key.
    std::vector<uint8_t> Image(static_cast<size_t>(std::max<int32_t>(Type.DataSize(), Item.Size)));
    TDozDataValue Field, Given;
    Type.SetReference(Field, Image.data());
    String Token;
    // Once the tokens run out the flag stays false: "Smith,Ann" with a comma as separator on a key
    // of three levels fills two from the text and the third with an extreme.
    if (TokensLeft) TokensLeft = ExtractQuotedToken(Str, Separator, u'\0', Token, Pos);
    if (TokensLeft) {
      Type.ConvertFromString(Given, Token);
    } else {
      // The highest value is asked for in two cases: an ascending level of an upper bound, and a
      // descending level of a lower bound, where the highest value sorts first. In the other cases
      // the lowest is taken.
      Type.GetKeyExtreme((!Item.Descending && RecordNo == kMaxRecordNo) ||
                             (Item.Descending && RecordNo == 1),
                         Given);
    }
    Type.Assign(Field, Given, Type);
    Type.DoneValue(Given);
    // The image was made large enough for both sizes, so the copy stays inside it either way.
    const int32_t Bytes = Def.IsCalculated ? Type.DataSize() : Item.Size;
    std::memcpy(IndexInfo.Key + Offset, Image.data(), static_cast<size_t>(Bytes));
    if (Def.IsCalculated) {
      Offset += CalcKeyLevelSize(IndexInfo.Key + Offset, Def, 1, L >= 6, L, Item.Size);
    } else {
      const TDozColumnDef* Column = GetColumnDef(Item.FieldNo);
      // The step forward is measured from the key bytes just written rather than taken from
      // Item.Size, so the next level begins where this one really ends.
      Offset += CalcKeyLevelSize(IndexInfo.Key + Offset, Def, I + 1, Column->HasNullByte(), L,
                                 Column->Size);
    }
  }
  return 0;
}

// Makes a readable text of the record's key. The text stays empty when the index cannot be opened,
// the key cannot be calculated or its value is null, and also for calculated kinds other than text
// and float.
void TDozRelation::IndString(const uint8_t* RecBuffer, TDozIndexNo IndexNo, String& Str) {
  Str.clear();
  if (!CheckIndexOpen(IndexNo, true)) return;
  TDozIndexFile& Index = *GetIndexFile(IndexNo);
  const TDozSortDef& Def = *Index.IndexDef();
  if (Def.IsCalculated) {
    TDozLongIndexInfo& Entry = WorkInfo(Index, 0);
    if (CalcIndexInfo(RecBuffer, Def, 0, Entry) < 0) return;
    const TDozDataType* Type = Def.Calculation()->ResultType();
    if (Type == nullptr) return;
    TDozDataValue Value;
    // The value refers directly to the key bytes in work entry 0, so it has to be converted before
    // that entry is used for something else.
    Type->SetReference(Value, Entry.Key);
    if (Type->IsNull(Value)) return;
    switch (Def.Items[0].Kind) {
      case kColumnTypeString:
      case kColumnTypeWideString:
        Type->ConvertToString(Value, Str);
        break;
      case kColumnTypeFloat:
        Str = FloatToStrInvariant(Type->GetDouble(Value));
        break;
      default:
        break;
    }
    return;
  }
  for (int32_t I = 0; I < Def.LevelCount; ++I) {
    const TDozSortLevel& Item = Def.Items[static_cast<size_t>(I)];
    String Part;
    GetAsStringW(RecBuffer, Item.FieldNo, Part);
    Part = TrimLeft(Part);
    if (Item.Kind == kColumnTypeString) {
      // The level's size includes one extra byte, and another one if the column has a null byte:
      // 20 bytes leave at most 18 characters then, otherwise 19. A level too small for this gives
      // a negative Max, which is cut off at 0.
      const int32_t Max = Item.Size - (GetHasNullByte(Item.FieldNo) ? 2 : 1);
      if (static_cast<int32_t>(Part.size()) > Max)
        Part.resize(static_cast<size_t>(std::max(Max, 0)));
    }
    if (I > 0) Str += u", ";
    Str += Part;
  }
}

// Keeps the first LevelCount levels and sets the rest to their extremes, so the entry bounds all
// keys with that beginning. The way leads through a record: the key is written into FRecBuffer,
// the remaining columns are set there and the key is calculated anew, so the old contents of
// FRecBuffer are lost.
void TDozRelation::CompleteIndexInfo(TDozLongIndexInfo& IndexInfo, TDozIndexNo IndexNo,
                                     int32_t LevelCount, bool Upper) {
  if (!CheckIndexOpen(IndexNo, true)) return;
  const TDozSortDef& Def = *GetIndexFile(IndexNo)->IndexDef();
  // A calculated key has its one level only: it stays as it is.
  if (Def.IsCalculated) return;
  WriteIndexInfo(IndexNo, IndexInfo, FRecBuffer.get());
  for (int32_t I = LevelCount; I < Def.LevelCount; ++I) {
    const TDozSortLevel& Item = Def.Items[static_cast<size_t>(I)];
    const TDozDataType& Type = *GetColumnDef(Item.FieldNo)->DataType;
    TDozDataValue Extreme;
    // An upper bound takes the highest value on an ascending level and the lowest on a descending
    // one, where it sorts last; a lower bound does the reverse.
    Type.GetKeyExtreme(Upper != Item.Descending, Extreme);
    PutValue(FRecBuffer.get(), Item.FieldNo, Extreme, Type);
    Type.DoneValue(Extreme);
  }
  // The record number of the entry is passed on unchanged, so only the key part is made anew.
  CalcIndexInfo(FRecBuffer.get(), Def, IndexInfo.DateiVerweis, IndexInfo);
}

int16_t TDozRelation::CalcRangeInfo(TDozAccessType AccessType, TDozIndexNo IndexNo,
                                    const String& IndStr, TDozLongIndexInfo& IndexInfo,
                                    char16_t Separator, bool First) {
  if (AccessType == tatIndex) {
    // The record number doubles as the choice of bound: 1 fills missing levels for the beginning
    // of the range, kMaxRecordNo for its end.
    StringToIndex(IndexNo, IndStr, First ? 1 : kMaxRecordNo, Separator, IndexInfo);
    return 0;
  }
  int32_t RecordNo = 0;
  // Without an index the text is a record number; text that is no number gives 46, a positive
  // code.
  if (!TryStrToInt(IndStr, RecordNo)) return 46;
  IndexInfo.DateiVerweis = RecordNo;
  return 0;
}

// Answers 1 for an entry outside the range and 0 for one inside. Both bounds belong to the range,
// since only a strict comparison excludes, and a null bound leaves that side open. An index that
// cannot be opened excludes nothing.
int16_t TDozRelation::TestFilterRange(TDozIndexNo IndexNo,
                                      const TDozLongIndexInfo* RangeLowerIndexInfo,
                                      const TDozLongIndexInfo* RangeUpperIndexInfo,
                                      const TDozLongIndexInfo& TestIndexInfo,
                                      TStrCmpOptions Options) {
  if (!CheckIndexOpen(IndexNo, true)) return 0;
  const TDozSortDef& Def = *GetIndexFile(IndexNo)->IndexDef();
  bool Unique = true;
  if (RangeUpperIndexInfo != nullptr &&
      IndexLess(*RangeUpperIndexInfo, TestIndexInfo, Options, Unique, Def))
    return 1;
  if (RangeLowerIndexInfo != nullptr &&
      IndexLess(TestIndexInfo, *RangeLowerIndexInfo, Options, Unique, Def))
    return 1;
  return 0;
}

// The reverse of CalcIndexInfo for column levels: it copies the key's levels back to their columns
// in Buffer. Columns outside the key keep what they held.
void TDozRelation::WriteIndexInfo(TDozIndexNo IndexNo, const TDozLongIndexInfo& IndexInfo,
                                  uint8_t* Buffer) {
  if (!CheckIndexOpen(IndexNo, true)) return;
  const TDozSortDef& Def = *GetIndexFile(IndexNo)->IndexDef();
  // A calculated key names no column: nothing goes back into the record.
  if (Def.IsCalculated) return;
  const int16_t L = Level();
  int32_t Offset = 0;
  for (int32_t I = 0; I < Def.LevelCount; ++I) {
    const TDozSortLevel& Item = Def.Items[static_cast<size_t>(I)];
    const TDozColumnDef* Column = GetColumnDef(Item.FieldNo);
    // The real size of the level is taken from the key bytes, because the next level begins right
    // behind it.
    const int32_t Bytes = CalcKeyLevelSize(IndexInfo.Key + Offset, Def, I + 1,
                                           Column->HasNullByte(), L, Column->Size);
    // Such a level is not copied into a column, but its bytes still count for the offset of the
    // next one.
    if (Item.Kind != kSortKindRelatedRecNo) {
      // The smaller of both sizes is copied, so a level cannot run over the end of its column.
      std::memcpy(Buffer + Column->Position, IndexInfo.Key + Offset,
                  static_cast<size_t>(std::min<int32_t>(Bytes, Column->Size)));
      // The key may have supplied fewer bytes than the column holds. Reading the text back and
      // writing it through the field routine puts it into the form of a full column, and null
      // stays null.
      if (Item.Kind == kColumnTypeString) {
        AnsiString S;
        const bool Has = ReadAnsiStringField(Buffer, Column->Position, Column->Size,
                                             Column->HasNullByte(), L, S);
        WriteAnsiStringField(Buffer, Column->Position, Column->Size, Column->HasNullByte(), L, S,
                             !Has);
      } else if (Item.Kind == kColumnTypeWideString) {
        String S;
        const bool Has = ReadWideStringField(Buffer, Column->Position, Column->Size,
                                             Column->HasNullByte(), L, S);
        WriteWideStringField(Buffer, Column->Position, Column->Size, Column->HasNullByte(), L, S,
                             !Has);
      }
    }
    Offset += Bytes;
  }
}

// Takes a field's value straight from an index entry, without reading the record. False means the
// index cannot supply it: the field is not a whole level of the key, the key is calculated, or the
// column has a null byte at level 3 or below.
bool TDozRelation::GetValueFromIndex(TDozIndexNo IndexNo, const TDozLongIndexInfo& IndexInfo,
                                     int16_t FieldNo, TDozDataValue& Value) {
  if (!CheckIndexOpen(IndexNo, true)) return false;
  const int16_t L = Level();
  if (L <= 3 && GetHasNullByte(FieldNo)) return false;
  int32_t Pos = 0;
  // Pos is not used further, because it adds up full level sizes. The loop below measures each
  // preceding level in the key itself to find where the field starts.
  const int16_t LevelNo = FindIndexField(FieldNo, IndexNo, Pos);
  if (LevelNo < 1) return false;
  const TDozSortDef& Def = *GetIndexFile(IndexNo)->IndexDef();
  int32_t Offset = 0;
  for (int32_t I = 0; I + 1 < LevelNo; ++I) {
    const TDozColumnDef* Column = GetColumnDef(Def.Items[static_cast<size_t>(I)].FieldNo);
    Offset += CalcKeyLevelSize(IndexInfo.Key + Offset, Def, I + 1, Column->HasNullByte(), L,
                               Column->Size);
  }
  const TDozDataType& Type = *GetColumnDef(FieldNo)->DataType;
  TDozDataValue Field;
  // The reference needs a writable pointer, but Field serves only as the source of the assignment.
  Type.SetReference(Field, const_cast<uint8_t*>(IndexInfo.Key) + Offset);
  Type.Assign(Value, Field, Type);
  return true;
}

// ---- searching ----

int32_t TDozRelation::LocateRecord(const uint8_t* RecBuffer, TDozIndexNo IndexNo) {
  TDozIndexFile& Index = *GetIndexFile(IndexNo);
  const TDozSortDef& Def = *Index.IndexDef();
  TDozLongIndexInfo& Wanted = WorkInfo(Index, 0);
  TDozLongIndexInfo& Found = WorkInfo(Index, 1);
  if (CalcIndexInfo(RecBuffer, Def, 0, Wanted) < 0) return -kNonCriticalError;
  CopyIndexInfo(&Found, &Wanted, Def.Size());
  const int16_t Result = Index.Suche_Index(&Found);
  if (Result < 0) return Result;
  if (Result != 0) return 0;
  // The search may stop at an entry with another key, so the entry found is compared with the
  // wanted one before its number is used.
  return IsSameIndexInfo(Wanted, Found, Def) ? Found.DateiVerweis : 0;
}

// Answers 0 for an id below 1, a relation without this index, a failed open or search, and an id
// that is not there; callers cannot tell these cases apart.
int32_t TDozRelation::FindRecordId(int32_t RecordId) {
  if (RecordId < 1 || FInrIndexNo < 0 || !CheckIndexOpen(FInrIndexNo, true)) return 0;
  TDozIndexFile& Index = *GetIndexFile(FInrIndexNo);
  TDozLongIndexInfo& Entry = WorkInfo(Index, 0);
  ClearIndexInfoKey(&Entry, Index.IndSize());
  CalcRecordIdIndexInfo(RecordId, 0, Entry);
  if (Index.Suche_Index(&Entry) != 0) return 0;
  // The search can succeed on a different entry, so the id at the start of the key is checked
  // before its record number is returned.
  return TdwMemory::ReadInt32(Entry.Key, 0) == RecordId ? Entry.DateiVerweis : 0;
}

// Returns the id of the record found for a text with comma-separated key values, 0 when the search
// finds nothing, or a negative code. MatchKind becomes 2 for an equal key and 1 for another entry
// the search stopped at.
int32_t TDozRelation::FindIdInfo(const String& IdInfo, int16_t& MatchKind) {
  MatchKind = 0;
  if (FIdIndexNo < 0) return FServices.SetLastError(64, {FStdName});
  const int16_t Lock = WaitRead();
  if (Lock < 0) return Lock;
  int32_t Result = 0;
  try {
    CheckIndexOpen(FIdIndexNo);
    TDozIndexFile& Index = *GetIndexFile(FIdIndexNo);
    const TDozSortDef& Def = *Index.IndexDef();
    TDozLongIndexInfo& Wanted = WorkInfo(Index, 0);
    TDozLongIndexInfo& Found = WorkInfo(Index, 1);
    bool Converted = false;
    // Conversion errors of the wider Exception type are caught here and reported as error 19, so
    // bad input does not leave the method with the lock held.
    try {
      // Record number 1 makes the entry a lower bound, so values left out at the end of the text
      // lead to the first entry with the given beginning.
      Converted = StringToIndex(FIdIndexNo, IdInfo, 1, u',', Wanted) >= 0;
    } catch (const Exception&) {
      Converted = false;
    }
    if (!Converted) {
      Result = FServices.SetLastError(19, {FStdName});
    } else {
      CopyIndexInfo(&Found, &Wanted, Def.Size());
      const int16_t Searched = Index.Suche_Index(&Found);
      if (Searched < 0) {
        Result = Searched;
      } else if (Searched == 0) {
        MatchKind = IsSameIndexKey(Wanted, Found, Def) ? 2 : 1;
        Result = ReadRecord(Found.DateiVerweis, FRecBuffer.get());
        // GetRecordId replaces the read's code in Result with the record's id; a failed read
        // leaves its negative code there.
        if (Result >= 0) GetRecordId(FRecBuffer.get(), Result);
      }
    }
  } catch (const EDozEngine& E) {
    Result = RecordException(E);
  }
  EndRead();
  return Result;
}

// Puts a record into a bookmark list at its place in the index's order. The list must already be
// sorted by this index, because the place is found by halving.
void TDozRelation::InsertRecordIntoBookmarks(int32_t RecNo, TDozBookmarkList& Bookmarks,
                                             TDozIndexNo IndexNo) {
  Bookmarks.Compress();
  if (WaitRead() < 0) return;
  try {
    CheckIndexOpen(IndexNo);
    TDozIndexFile& Index = *GetIndexFile(IndexNo);
    const TDozSortDef& Def = *Index.IndexDef();
    TDozLongIndexInfo& New = WorkInfo(Index, 0);
    TDozLongIndexInfo& Other = WorkInfo(Index, 1);
    // Each comparison reads a record and calculates its key, and FRecBuffer is overwritten every
    // time. The new record's key is therefore kept in work entry 0 while the others pass through
    // entry 1.
    auto KeyOf = [&](int32_t Number, TDozLongIndexInfo& Entry) {
      if (ReadRecord(Number, FRecBuffer.get()) < 0) throw CreateRecordedError();
      CalcIndexInfo(FRecBuffer.get(), Def, Number, Entry);
    };
    KeyOf(RecNo, New);
    int32_t Low = 0, High = Bookmarks.Count();
    bool Unique = true;
    // Halves until Low and High are neighbours. With four bookmarks and a new record before the
    // first, High goes from 4 to 2 to 1 and Low stays 0 without having been compared, which the
    // step after the loop makes up for.
    while (Low + 1 < High) {
      const int32_t Middle = (Low + High) / 2;
      KeyOf(Bookmarks[Middle], Other);
      if (IndexLess(New, Other, 0, Unique, Def))
        High = Middle;
      else
        Low = Middle;
    }
    if (Low < Bookmarks.Count()) {
      KeyOf(Bookmarks[Low], Other);
      // A record that does not sort before its neighbour goes behind it. With an empty list this
      // part is skipped and the record is inserted at 0.
      if (!IndexLess(New, Other, 0, Unique, Def)) ++Low;
    }
    Bookmarks.InsertAt(Low, RecNo);
  } catch (const EDozEngine&) {
    // The record stays out of the list; the reason is the recorded error.
  }
  EndRead();
}

// Sorts the bookmarks by an expression without making an index: the definition lives only for this
// call. FRecBuffer is overwritten on the way.
int16_t TDozRelation::SortBookmarks(const String& IndexExpression, TDozBookmarkList& Bookmarks) {
  std::unique_ptr<TDozSortDef> Def;
  const int16_t Built = CalcIndexDefinition(IndexExpression, false, Def);
  if (Built < 0) return Built;
  int16_t Result = WaitRead();
  if (Result < 0) return Result;
  try {
    PrepareIndexCalculation(*Def);
    TDozSorter Sorter(nullptr);
    Sorter.InitSort();
    auto Entry = std::make_unique<TDozLongIndexInfo>();
    Bookmarks.Compress();
    for (int32_t I = 0; I < Bookmarks.Count(); ++I) {
      // The sort holds the table's lock throughout, as a build does.
      Result = ReadRecordLocked(Bookmarks[I], FRecBuffer.get());
      // A bookmark whose record cannot be read is not handed to the sorter, so it is missing from
      // the sorted list.
      if (Result < 0) continue;
      CalcIndexInfo(FRecBuffer.get(), *Def, Bookmarks[I], *Entry);
      Sorter.ToSort(Entry.get(), static_cast<uint16_t>(Def->Size()));
    }
    // The list can be emptied only now: the loop above read the record numbers from it, and from
    // here on they are held in the sorter's entries.
    Bookmarks.Clear();
    const TDozSortDef& Order = *Def;
    Sorter.SortStart(
        0, [this, &Order](const void* X, const void* Y, void*, uint16_t Options, bool& Unique) {
          return IndexLessAt(static_cast<const uint8_t*>(X), static_cast<const uint8_t*>(Y),
                             static_cast<TStrCmpOptions>(Options), Unique, Order);
        });
    while (!Sorter.SortEmpty()) {
      // The entry used for filling is reused to take the sorted entries back; only its record
      // number is needed for the list.
      Sorter.FromSort(Entry.get());
      Bookmarks.Append(Entry->DateiVerweis);
    }
    Sorter.ClearSort();
    if (Def->Calculation() != nullptr) Def->Calculation()->Unprepare();
  } catch (const EDozEngine& E) {
    Result = RecordException(E);
  }
  EndRead();
  return Result;
}

}  // namespace doz
