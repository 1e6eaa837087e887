// MemoryRelation: a concrete relation for the tests of the relation layer. Records live in memory
// (a heap: a delete moves the last record into the gap), locks are nesting counters that a test
// can make fail, record ids come from a counter; no lock file, memo or blob files. Also a listener
// that records what it is told. Test-only and header-only.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/DozDataString.h"
#include "engine/storage/DozRelation.h"

namespace doz::relationtest {

// Remembers every notification as a short text ("Changed", "Deleted(3,10)", ...).
class TRecordingListener : public IRelationListener {
 public:
  explicit TRecordingListener(String Tag = u"Recorder") : FTag(std::move(Tag)) {}
  String GetListenerTag() override { return FTag; }
  void RecordDeleted(int32_t D, int32_t M) override {
    Events.push_back("Deleted(" + std::to_string(D) + "," + std::to_string(M) + ")");
  }
  void RecordChanged(int32_t R) override { Events.push_back("Changed(" + std::to_string(R) + ")"); }
  void RelationChanged() override { Events.push_back("RelationChanged"); }
  void RelationEmptied() override { Events.push_back("Emptied"); }
  // The answer is only ever lowered to false, so a refusal by a listener asked earlier survives
  // this call. With the default UsesIndex of -1, no slot number from 0 up matches and the listener
  // refuses nothing.
  void CanRemoveIndex(TDozIndexNo IndexNo, bool& CanRemove) override {
    if (IndexNo == UsesIndex) CanRemove = false;
  }
  void IndexRemoved(TDozIndexNo I) override {
    Events.push_back("IndexRemoved(" + std::to_string(I) + ")");
  }
  // Record numbers start at 1, so the default EditingRecord of 0 means that no record is being
  // edited.
  bool IsEditingRecord(int32_t RecordNo) override { return RecordNo == EditingRecord; }

  // Entries stand in the order of the calls and are not cleared here; a test that wants only later
  // events has to empty the list itself.
  std::vector<std::string> Events;
  TDozIndexNo UsesIndex = -1;  // the index it reads through
  int32_t EditingRecord = 0;   // the record it has in edit state

 private:
  String FTag;
};

// Record number N is stored in Records[N - 1], and -19 is the answer when a navigation method
// finds no record. Columns have to be added before opening, and UseIndexFiles has to be called
// before an index is created.
class TMemoryRelation : public TDozRelation {
 public:
  TMemoryRelation(TDozServices& Services, const String& FileName, int16_t Level)
      : TDozRelation(Services), FFileName(FileName), FLevel(Level) {}

  // Columns given before Open; Open copies them into the relation.
  void AddColumn(std::unique_ptr<TDozColumnDef> Def) { FPendingColumns.push_back(std::move(Def)); }
  // Options is cut to its low 16 bits on the way to CreateColumnDef, so a flag above 0xFFFF would
  // be lost.
  void AddColumn(const String& Name, const TDozDataType* Type, uint32_t Options = 0) {
    AddColumn(TDozColumnDef::CreateColumnDef(Name, Type, static_cast<uint16_t>(Options)));
  }
  // Only stores the three numbers; it neither creates the indexes nor checks that these slots are
  // filled.
  void SetSystemIndexes(TDozIndexNo Inr, TDozIndexNo Id, TDozIndexNo Prim) {
    FInrIndexNo = Inr;
    FIdIndexNo = Id;
    FPrimIndexNo = Prim;
  }

  int16_t FailOpenWith = 0;   // InternalOpen answers this when nonzero
  int16_t FailCloseWith = 0;  // InternalClose answers this when nonzero
  int16_t FailLocksWith = 0;  // every Begin... answers this when nonzero
  std::vector<std::vector<uint8_t>> Records;
  std::vector<std::unique_ptr<TDozCheckDef>> Checks;  // check constraints

  // ---- properties ----
  bool GetActive() override { return FActive; }
  bool GetReadOnly() override { return (FRights & kRightsAccessMask) == 0; }
  bool GetExclusive() override { return (FRights & kRightsExclusive) != 0; }
  // Cuts after the last separator of either kind, so both "data/cust.dat" and "data\cust.dat" give
  // "cust.dat".
  String GetFullName() override {
    size_t Cut = FFileName.find_last_of(u"/\\");
    return Cut == String::npos ? FFileName : FFileName.substr(Cut + 1);
  }
  // Only the last extension goes: "a.b.dat" gives "a.b", and a name without a dot is returned
  // whole.
  String GetName() override {
    String Full = GetFullName();
    size_t Dot = Full.rfind(u'.');
    return Dot == String::npos ? Full : Full.substr(0, Dot);
  }
  int16_t GetLevel() override { return FLevel; }
  int32_t GetRecordSize() override { return FColumnDefs.RecordSize(); }
  int32_t GetRecordCount() override { return static_cast<int32_t>(Records.size()); }
  int32_t GetConstraintCount() override { return static_cast<int32_t>(Checks.size()); }
  // The relation keeps ownership of the definition. An index out of range, negative ones included,
  // makes at() throw std::out_of_range.
  TDozCheckDef* GetConstraint(int32_t Index) override {
    return Checks.at(static_cast<size_t>(Index)).get();
  }
  int32_t GetIntegrityRuleCount() override { return 0; }
  TDozForeignKeyDef* GetIntegrityRule(int32_t) override { return nullptr; }

  // ---- open and close ----
  int16_t InternalOpen(bool) override {
    // Answered before anything is changed, so a refused open leaves the relation inactive and
    // without added columns.
    if (FailOpenWith != 0) return FailOpenWith;
    // Clones go into the relation because FPendingColumns keeps its own definitions. This comes
    // before the buffer is allocated, since the record size is taken from FColumnDefs.
    for (const auto& Def : FPendingColumns) FColumnDefs.Add(Def->Clone());
    UpdateColumnFlags();
    AllocRecBuffer();
    FActive = true;
    return 0;
  }

  // ---- indexes: real index files through Manager in the directory of Fs ----
  void UseIndexFiles(TDozPageManager& Manager, TdwFileSystem& Fs) {
    // Both pointers are borrowed, so the manager and the file system must live as long as the
    // relation uses its indexes.
    FManager = &Manager;
    FFs = &Fs;
  }
  // Returns the slot number, and NewIndex takes a negative result as failure. The index enters
  // FSlots only after its definition was accepted; on an earlier return the unique pointers
  // destroy it and the slot stays empty.
  int16_t InitIndex(const String& IndexName, const TDozSortDef& IndexDef) override {
    if (FManager == nullptr) return FServices.SetLastError(187, {u"index files"});
    const int16_t Slot = FindFreeIndexNo();
    // 255 is the answer for no free slot and must be caught before it is used as a position in
    // FSlots.
    if (Slot == 255) return FServices.SetLastError(187, {u"more indexes"});
    auto Storage = std::make_unique<TDozClientStorage>(*FManager, nullptr, 1, FFs);
    auto Index = std::make_unique<TDozIndexFile>(FServices, Level(), std::move(Storage));
    Index->SetName(IndexName);
    Index->SetKind(GetIndexKind(IndexName));
    Index->SetFileName(CalcIndexFileName(IndexName));
    Index->SetCompareFunction(IndexCompareFunction());
    Index->SetDirectCompare(IndexCompareDirect());
    // The callback holds a bare pointer to this relation. That works because the relation owns the
    // index: FSlots is destroyed before the base class part that FServices belongs to.
    Index->SetOnError([this](int16_t Code, std::span<const FormatArg> Args) {
      return FServices.SetLastError(Code, Args);
    });
    // A copy is named and handed over, so the caller's definition keeps its own name.
    auto Def = std::make_unique<TDozSortDef>(IndexDef);
    Def->SetName(IndexName);
    const int16_t Taken = Index->SetIndexDefinition(std::move(Def));
    // A failure comes back as the negated error code: -23 here is reported as error 23.
    if (Taken < 0) return FServices.SetLastError(static_cast<int16_t>(-Taken), {});
    FSlots[static_cast<size_t>(Slot)] = std::move(Index);
    // Filling a gap must not lower the mark: with a last index of 4, a new index in slot 1 leaves
    // it at 4.
    FLastIndexNo = std::max<int16_t>(FLastIndexNo, Slot);
    return Slot;
  }
  TdwFileSystem* GetIndexFileSystem(TDozIndexKind) override { return FFs; }
  // A number out of range and an empty slot both give nullptr. The relation still owns the
  // returned index.
  TDozIndexFile* GetIndexFile(TDozIndexNo Index) override {
    return Index >= 0 && Index < kMaxIndexSlots ? FSlots[static_cast<size_t>(Index)].get()
                                                : nullptr;
  }
  // Both name checks run before InitIndex, so a duplicate takes no slot: error 23 stands for a
  // name already held in a slot, error 22 for an index file that already exists.
  int16_t NewIndex(const String& IndexName, const TDozSortDef& IndexDef, int32_t Capacity,
                   const TDozProgressFunc& ProgFun) override {
    for (int16_t I = 0; I <= FLastIndexNo; ++I)
      if (FSlots[static_cast<size_t>(I)] && FSlots[static_cast<size_t>(I)]->IsSameName(IndexName))
        return FServices.SetLastError(23, {IndexName});
    // Without UseIndexFiles there is no file system to ask; the check is skipped and InitIndex
    // then reports error 187.
    if (FFs != nullptr && FFs->FileExists(CalcIndexFileName(IndexName)))
      return FServices.SetLastError(22, {IndexName});
    const int16_t Slot = InitIndex(IndexName, IndexDef);
    if (Slot < 0) return Slot;
    const int16_t Built =
        ErzeugeIndexFile(static_cast<TDozIndexNo>(Slot), Capacity, false, ProgFun);
    // Built is kept across the cleanup, so the caller gets the error of the build and not a result
    // of the deletion.
    if (Built < 0) {
      DeleteIndexFile(static_cast<TDozIndexNo>(Slot));
      return Built;
    }
    return Slot;
  }
  void RemoveInd(TDozIndexNo IndexNo) override {
    // After the slot is emptied, the mark drops past all empty slots at the end: with 0, 1 and 3
    // filled, removing 3 sets it to 1. When nothing is left it stops at -1, which is tested before
    // the array is read.
    FSlots[static_cast<size_t>(IndexNo)].reset();
    while (FLastIndexNo >= 0 && !FSlots[static_cast<size_t>(FLastIndexNo)]) --FLastIndexNo;
  }
  void MoveIndex(TDozIndexNo From, TDozIndexNo To) override {
    // A swap rather than a move, so an index already in To ends up in From instead of being
    // destroyed.
    std::swap(FSlots[static_cast<size_t>(From)], FSlots[static_cast<size_t>(To)]);
    FLastIndexNo = std::max<int16_t>(FLastIndexNo, To);
  }
  int16_t InternalClose() override {
    // Returned before any index is closed, so the relation stays active and can be closed again
    // once the test resets the value.
    if (FailCloseWith != 0) return FailCloseWith;
    // Closed index objects stay in their slots, and the records stay in memory as well.
    for (auto& Slot : FSlots)
      if (Slot && Slot->IsOpen) Slot->Close(true);
    FActive = false;
    return 0;
  }

  // ---- locks ----
  int16_t BeginRead(bool) override { return Begin(FReadLocks); }
  // The four counters are independent: no kind of lock requires or blocks another.
  int16_t BeginUpgrade(bool) override { return Begin(FUpgradeLocks); }
  int16_t BeginWrite(bool) override { return Begin(FWriteLocks); }
  int16_t BeginExclusive() override { return Begin(FExclusiveLocks); }
  int16_t EndRead() override { return End(FReadLocks); }
  int16_t EndUpgrade() override { return End(FUpgradeLocks); }
  int16_t EndWrite() override { return End(FWriteLocks); }
  int16_t EndExclusive() override { return End(FExclusiveLocks); }
  int16_t CountReadLocks() override { return static_cast<int16_t>(FReadLocks); }
  int16_t CountWriteLocks() override { return static_cast<int16_t>(FWriteLocks); }
  // Comes back to 0 when every successful Begin has had its End, which lets a test detect a lock
  // left behind.
  int32_t OpenLocks() const { return FReadLocks + FUpgradeLocks + FWriteLocks + FExclusiveLocks; }
  int16_t NetUsers() override { return 0; }
  int16_t CheckUpdate() override { return 0; }
  // Excluded is left out so that a listener's own edit does not block it; another listener editing
  // the same record gives error 105.
  int16_t CheckEdit(int32_t RecordNo, IRelationListener* Excluded) override {
    for (IRelationListener* L : FClientAccessors)
      if (L != Excluded && L->IsEditingRecord(RecordNo)) return FServices.SetLastError(105, {});
    return 0;
  }
  int16_t SwitchEdit(int32_t, int32_t) override { return 0; }
  int16_t EndEdit(int32_t) override { return 0; }
  void UpdateTable(int64_t, int32_t, int16_t) override {}

  // ---- records ----
  int32_t GetFirstRecordNo() override { return Records.empty() ? -19 : 1; }
  // Passing 0 yields record 1 if there is one. With three records, 2 gives 3 and 3 gives -19.
  int32_t GetNextRecordNo(int32_t RecNo) override {
    return RecNo < GetRecordCount() ? RecNo + 1 : -19;
  }
  int32_t GetPrevRecordNo(int32_t RecNo) override { return RecNo > 1 ? RecNo - 1 : -19; }
  int32_t GetLastRecordNo() override { return Records.empty() ? -19 : GetRecordCount(); }
  int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override {
    // The check comes before the copy, so an invalid number leaves RecBuffer untouched.
    if (RecNo < 1 || RecNo > GetRecordCount()) return FServices.SetLastError(19, {StdName()});
    std::memcpy(RecBuffer, Records[static_cast<size_t>(RecNo - 1)].data(),
                static_cast<size_t>(RecordSize()));
    return 0;
  }
  int16_t InitRecord(uint8_t* RecBuffer, bool) override {
    std::memset(RecBuffer, 0, static_cast<size_t>(RecordSize()));
    return 0;
  }
  int32_t AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList&) override {
    if (HasRecordId()) {
      int32_t Id = 0;
      // A missing id or one below 1 is replaced by the next number, written into the caller's
      // buffer before it is copied, so the caller sees it too. An id of 1 or more is kept, and the
      // counter is not raised for it here; AdjustRecordId does that.
      if (GetRecordId(RecBuffer, Id) < 0 || Id < 1) SetAutoNum(RecBuffer);
    }
    Records.emplace_back(RecBuffer, RecBuffer + RecordSize());
    // The record has to be stored first, because IndexEntries computes the key from Records. Its
    // number is the new count.
    IndexEntries(GetRecordCount(), true);
    NotifyRelationChanged();
    return GetRecordCount();
  }
  int16_t ReplaceRecord(uint8_t* RecBuffer, const uint8_t*, const TDozBlobDataList&,
                        int32_t RecNo) override {
    // The old entry must go while the old bytes are still stored, since its key is computed from
    // them; after the assignment the old key could no longer be found.
    IndexEntries(RecNo, false);
    Records[static_cast<size_t>(RecNo - 1)].assign(RecBuffer, RecBuffer + RecordSize());
    IndexEntries(RecNo, true);
    NotifyRecordChanged(RecNo);
    return 0;
  }
  // With five records, deleting 2 removes the entries of 2 and 5, copies record 5 into place 2,
  // drops the last place, indexes record 2 anew and notifies (2, 5). Deleting 5 itself moves
  // nothing and notifies (5, 0).
  int16_t DeleteRecord(const uint8_t*, int32_t RecNo) override {
    const int32_t Last = GetRecordCount();
    IndexEntries(RecNo, false);
    if (RecNo < Last) {
      // The last record's entries were made with its old number, so they are removed before it
      // takes over RecNo.
      IndexEntries(Last, false);
      Records[static_cast<size_t>(RecNo - 1)] = Records.back();
    }
    Records.pop_back();
    if (RecNo < Last) IndexEntries(RecNo, true);
    NotifyRecordMoved(RecNo, RecNo < Last ? Last : 0);
    return 0;
  }
  int32_t ClearDat() override {
    // Read before clearing, as it is the result. FNextId is left alone, so ids go on counting
    // after the relation was emptied.
    const int32_t Count = GetRecordCount();
    Records.clear();
    NotifyRelationEmptied();
    return Count;
  }
  // The number is used up by the call, whatever SetRecordId answers.
  int16_t SetAutoNum(uint8_t* RecBuffer) override { return SetRecordId(RecBuffer, FNextId++); }
  int16_t AdjustRecordId(const uint8_t* RecBuffer) override {
    int32_t Id = 0;
    // Keeps later automatic ids above one that was given: with FNextId 5, id 9 raises it to 10,
    // while id 3 changes nothing.
    if (GetRecordId(RecBuffer, Id) == 4 && Id >= FNextId) FNextId = Id + 1;
    return 0;
  }
  // A number once drawn is not handed back, so a cancelled record leaves a gap in the ids.
  void CancelAutoNum(int32_t) override {}
  // Shows the next id without using it up.
  int32_t ReadNextRecordId() override { return FNextId; }
  int16_t BerechneFormeln(uint8_t*, TDozCalculationPurposes) override { return 0; }

  // ---- memo and blob: none ----
  int32_t GetBlobLength(int16_t, int32_t) override { return 0; }
  int32_t GetMemoLength(int16_t, int32_t) override { return 0; }
  int16_t ReadMemoString(int16_t, int32_t, int32_t, bool, AnsiString& S) override {
    S.clear();
    return 0;
  }
  int16_t GetBlobType(int16_t, int32_t) override { return 0; }
  int16_t ReadBlobData(int16_t, int32_t, AnsiString& S) override {
    S.clear();
    return 0;
  }
  int16_t ReadBlobDataWide(int16_t, int32_t, String& S) override {
    S.clear();
    return 0;
  }
  int16_t WriteMemoString(uint8_t*, int32_t, const AnsiString&) override { return 0; }
  int16_t WriteBlobData(uint8_t*, int32_t, const AnsiString&) override { return 0; }
  int16_t WriteBlobDataWide(uint8_t*, int32_t, const String&) override { return 0; }
  String GetBlobBaseDir(int16_t) override { return String(); }

  // ---- the rest ----
  TDozSortDef* GetNativeSortDef() override { return nullptr; }
  int16_t Check(TDozRelation*, const TDozProgressFunc&) override { return 0; }
  bool CanRealDelete() override { return false; }
  int16_t Flush(bool) override { return 0; }
  void Undo() override {}
  int16_t GetBaseField(int16_t No, String& Table, String& Column) override {
    Table = StdName();
    Column = GetFieldName(No);
    return 0;
  }
  int32_t GetCapacity() override { return 1000; }
  int16_t DoGetLinkString(int32_t, String& Str) override {
    Str = u"link";
    return 0;
  }
  int16_t FindFtIndexNo(const TDozColumnNoList&) override { return -1; }
  String GetRealIndexName(const String& IndexName) override { return IndexName; }
  int16_t GetFullTextIndexNo(const String&) override { return 0; }
  int16_t SearchFullText(const TDozColumnArray&, const String&, TDozFulltextResult&, int16_t,
                         const TDozProgressFunc&) override {
    return 0;
  }

 private:
  // Adds or removes the entries of stored record RecNo in the open index files (indexes that are
  // closed are brought up to date by a rebuild; the tests build them after writing).
  void IndexEntries(int32_t RecNo, bool Add) {
    // One buffer serves all indexes in turn; each pass fills it again through CalcIndexInfo.
    auto Entry = std::make_unique<TDozLongIndexInfo>();
    for (auto& Index : FSlots) {
      if (!Index || !Index->IsOpen) continue;
      const int16_t Length = CalcIndexInfo(Records[static_cast<size_t>(RecNo - 1)].data(),
                                           *Index->IndexDef(), RecNo, *Entry);
      // A negative length means there is no key to enter or remove; only this index is skipped and
      // the others still get their turn.
      if (Length < 0) continue;
      if (Add)
        Index->Add_Index(Entry.get(), Length + 4);
      else
        Index->Loesche_Index(Entry.get());
    }
  }
  int16_t Begin(int32_t& Counter) {
    // A refused lock is not counted, so it needs no matching End.
    if (FailLocksWith != 0) return FailLocksWith;
    ++Counter;
    return 0;
  }
  static int16_t End(int32_t& Counter) {
    // The counter stops at 0, so a surplus End cannot cancel out a later Begin. FailLocksWith is
    // not consulted, so locks already held can still be released.
    if (Counter > 0) --Counter;
    return 0;
  }

  String FFileName;
  int16_t FLevel;
  bool FActive = false;
  std::vector<std::unique_ptr<TDozColumnDef>> FPendingColumns;
  int32_t FReadLocks = 0, FUpgradeLocks = 0, FWriteLocks = 0, FExclusiveLocks = 0;
  // Starts at 1 because AppendRecord treats ids below 1 as not set.
  int32_t FNextId = 1;
  TDozPageManager* FManager = nullptr;
  TdwFileSystem* FFs = nullptr;
  // The position is the index number, and a null pointer marks a free slot.
  std::array<std::unique_ptr<TDozIndexFile>, kMaxIndexSlots> FSlots;
};

}  // namespace doz::relationtest
