// AccessTestSupport: test doubles of the access-layer tests. An in-memory relation with index
// slots kept as sorted entry lists (built from the records on demand), record-id bookkeeping a
// test can read, and a filter condition driven by a function. Test-only and header-only.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozIndexSlots.h"
#include "engine/storage/tests/MemoryRelation.h"

namespace doz::accesstest {

// Column numbers of the fixture table.
constexpr int16_t kId = 1, kName = 2, kValue = 3, kNotes = 4, kPicture = 5;

// Gives accessor tests a table with working index walks and no files. Writes go to the memory
// relation and raise a version number; the next index call sees that a slot was built for an older
// version and rebuilds its sorted list from the records. Every search then runs on that list
// through one binary search, using the comparison it was sorted with. The record-id methods share
// one counter and log what the accessor gives back or adjusts. A filter double and a builder for
// the fixture table complete the set.
class TIndexedRelation : public relationtest::TMemoryRelation, public IDozIndexSlots {
 public:
  TIndexedRelation(TDozServices& Services, const String& FileName)
      : TMemoryRelation(Services, FileName, 6) {}

  // Adds an index slot over a column list; the relation must be open.
  TDozIndexNo AddIndex(const String& Name, const String& Specification) {
    std::unique_ptr<TDozSortDef> Def;
    EXPECT_GE(CalcIndexDefinition(Specification, false, Def), 0);
    Def->SetName(Name);
    // Version -1 never equals FVersion, which starts at 0 and only grows, so the first use of the
    // slot builds its list. Slots are never removed, so the returned position stays valid as the
    // index number.
    FSlots.push_back(TSlot{Name, std::move(Def), {}, -1});
    return static_cast<TDozIndexNo>(FSlots.size() - 1);
  }

  // Set by a test to choose the answer of CanRealDelete.
  bool RealDelete = true;
  // Logs each id passed to CancelAutoNum, including those that do not move the counter back.
  std::vector<int32_t> CancelledIds;
  std::vector<int32_t> AdjustedIds;

  // ---- writes bump the version the index lists are built for ----
  int32_t AppendRecord(uint8_t* RecBuffer, const TDozBlobDataList& Blobs) override {
    ++FVersion;
    if (HasRecordId()) {
      int32_t Id = 0;
      GetRecordId(RecBuffer, Id);
      // Keeps the counter above ids written by hand: after records with ids 1 to 10 the next
      // automatic id is 11.
      if (Id >= FNextId) FNextId = Id + 1;
    }
    return TMemoryRelation::AppendRecord(RecBuffer, Blobs);
  }
  int16_t ReplaceRecord(uint8_t* RecBuffer, const uint8_t* Orig, const TDozBlobDataList& Blobs,
                        int32_t RecNo) override {
    ++FVersion;
    return TMemoryRelation::ReplaceRecord(RecBuffer, Orig, Blobs, RecNo);
  }
  int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) override {
    ++FVersion;
    return TMemoryRelation::DeleteRecord(RecBuffer, RecNo);
  }
  bool CanRealDelete() override { return RealDelete; }
  int16_t SetAutoNum(uint8_t* RecBuffer) override { return SetRecordId(RecBuffer, FNextId++); }
  // Logs the id and lifts the counter past it: id 50 with the counter at 12 makes 51 the next one,
  // while a lower id leaves the counter alone.
  int16_t AdjustRecordId(const uint8_t* RecBuffer) override {
    int32_t Id = 0;
    GetRecordId(RecBuffer, Id);
    AdjustedIds.push_back(Id);
    if (Id >= FNextId) FNextId = Id + 1;
    return 0;
  }
  void CancelAutoNum(int32_t RecordId) override {
    CancelledIds.push_back(RecordId);
    // Only the id handed out last can be taken back. With the counter at 12, cancelling 11 makes
    // 11 free again; cancelling 5 changes nothing, since later ids are already out.
    if (RecordId == FNextId - 1) --FNextId;
  }
  int32_t ReadNextRecordId() override { return FNextId; }
  int16_t InitRecord(uint8_t* RecBuffer, bool Preset) override {
    std::memset(RecBuffer, 0, static_cast<size_t>(RecordSize()));
    // A preset record draws an id from the counter at once, so dropping the record needs
    // CancelAutoNum to avoid a gap.
    if (Preset && HasRecordId()) SetAutoNum(RecBuffer);
    return 0;
  }

  // ---- index walks over the sorted lists ----
  int16_t FindFirstIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override {
    const auto& E = Entries(IndexNo);
    if (E.empty()) return 1;
    Copy(E.front(), Value);
    return 0;
  }
  int16_t FindLastIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override {
    const auto& E = Entries(IndexNo);
    if (E.empty()) return 1;
    Copy(E.back(), Value);
    return 0;
  }
  int16_t FindNextIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override {
    const auto& E = Entries(IndexNo);
    size_t At = LowerBound(IndexNo, Value);
    // Steps past the entry only if Value itself is still in the list. If its record was changed or
    // deleted, the lower bound is already the next entry, and a further step would skip it.
    // Returns 1 at the end and leaves Value as it was.
    if (At < E.size() && Same(IndexNo, E[At], Value)) ++At;
    if (At >= E.size()) return 1;
    Copy(E[At], Value);
    return 0;
  }
  int16_t FindPrevIndexInfo(TDozIndexNo IndexNo, TDozLongIndexInfo& Value) override {
    const auto& E = Entries(IndexNo);
    // The entry before the lower bound is the previous one whether or not Value is still in the
    // list, so no comparison is needed here.
    const size_t At = LowerBound(IndexNo, Value);
    if (At == 0) return 1;
    Copy(E[At - 1], Value);
    return 0;
  }
  int16_t FindSortInfo(TDozSortNo AccessId, const TDozLongIndexInfo& SearchInfo,
                       TDozLongIndexInfo& FoundInfo) override {
    const TDozIndexNo IndexNo = static_cast<TDozIndexNo>(AccessId);
    const auto& E = Entries(IndexNo);
    const size_t At = LowerBound(IndexNo, SearchInfo);
    // Returns 0 if every entry sorts before the searched key, and FoundInfo is then untouched.
    // Otherwise FoundInfo gets the first entry not below it, with 3 for an equal key and 1 for a
    // larger one.
    if (At >= E.size()) return 0;
    Copy(E[At], FoundInfo);
    const TDozLongIndexInfo& Found = *reinterpret_cast<const TDozLongIndexInfo*>(E[At].data());
    return IsSameIndexKey(SearchInfo, Found, *FSlots[static_cast<size_t>(IndexNo)].Def) ? 3 : 1;
  }

  // ---- IDozIndexSlots ----
  bool OpenIndexSlot(TDozIndexNo IndexNo) override {
    // The sign is tested before the cast, as a negative number would turn into a huge unsigned
    // one.
    return IndexNo >= 0 && static_cast<size_t>(IndexNo) < FSlots.size();
  }
  TDozSortDef* IndexSlotDef(TDozIndexNo IndexNo) override {
    return OpenIndexSlot(IndexNo) ? FSlots[static_cast<size_t>(IndexNo)].Def.get() : nullptr;
  }
  String IndexSlotName(TDozIndexNo IndexNo) override {
    return OpenIndexSlot(IndexNo) ? FSlots[static_cast<size_t>(IndexNo)].Name : u"Index";
  }
  int32_t IndexSlotEntryCount(TDozIndexNo IndexNo) override {
    return static_cast<int32_t>(Entries(IndexNo).size());
  }
  int32_t IndexSlotKeyPosition(TDozIndexNo IndexNo, const TDozLongIndexInfo& Key) override {
    const auto& E = Entries(IndexNo);
    const size_t At = LowerBound(IndexNo, Key);
    // Positions count from 1, so that 0 can mean the key is not in the list: the first entry gives
    // 1.
    if (At >= E.size() || !Same(IndexNo, E[At], Key)) return 0;
    return static_cast<int32_t>(At + 1);
  }

 private:
  struct TSlot {
    String Name;
    std::unique_ptr<TDozSortDef> Def;
    std::vector<std::vector<uint8_t>> Entries;
    // The FVersion the entries were built for; a different value means they are out of date.
    int64_t Version;
  };

  // Returns the slot's sorted list, rebuilt if a write came since. The reference holds until
  // AddIndex grows FSlots, and its contents until a call after the next write. Callers may fetch
  // it and then call LowerBound, which finds the version unchanged and works on the same list. A
  // bad index number throws from at().
  const std::vector<std::vector<uint8_t>>& Entries(TDozIndexNo IndexNo) {
    TSlot& Slot = FSlots.at(static_cast<size_t>(IndexNo));
    if (Slot.Version == FVersion) return Slot.Entries;
    const size_t Size = static_cast<size_t>(Slot.Def->Size());
    Slot.Entries.clear();
    auto Info = std::make_unique<TDozLongIndexInfo>();
    for (int32_t RecNo = 1; RecNo <= GetRecordCount(); ++RecNo) {
      CalcIndexInfo(Records[static_cast<size_t>(RecNo - 1)].data(), *Slot.Def, RecNo, *Info);
      const auto* Bytes = reinterpret_cast<const uint8_t*>(Info.get());
      // Keeps just the Size bytes the definition asks for, not the whole long structure. Record
      // numbers start at 1, the Records vector at 0.
      Slot.Entries.emplace_back(Bytes, Bytes + Size);
    }
    std::sort(Slot.Entries.begin(), Slot.Entries.end(), [&](const auto& A, const auto& B) {
      return Less(Slot, A.data(), B.data());
    });
    Slot.Version = FVersion;
    return Slot.Entries;
  }
  bool Less(TSlot& Slot, const uint8_t* A, const uint8_t* B) {
    // IndexLess needs a variable for this argument; its value afterwards is not used.
    bool Unique = true;
    return IndexLess(*reinterpret_cast<const TDozLongIndexInfo*>(A),
                     *reinterpret_cast<const TDozLongIndexInfo*>(B), 0, Unique, *Slot.Def);
  }
  size_t LowerBound(TDozIndexNo IndexNo, const TDozLongIndexInfo& Key) {
    const auto& E = Entries(IndexNo);
    TSlot& Slot = FSlots[static_cast<size_t>(IndexNo)];
    // The list must be searched with the same Less that sorted it, or the binary search would land
    // in the wrong place. The result equals the list's size if all entries are below Key.
    const auto It = std::lower_bound(E.begin(), E.end(), Key, [&](const auto& A, const auto& K) {
      return Less(Slot, A.data(), reinterpret_cast<const uint8_t*>(&K));
    });
    return static_cast<size_t>(It - E.begin());
  }
  bool Same(TDozIndexNo IndexNo, const std::vector<uint8_t>& Entry, const TDozLongIndexInfo& Key) {
    // Compares all stored bytes of the entry, not the key order, so it is stricter than
    // IsSameIndexKey in FindSortInfo.
    return std::memcmp(Entry.data(), &Key, Entry.size()) == 0 &&
           FSlots[static_cast<size_t>(IndexNo)].Def != nullptr;
  }
  static void Copy(const std::vector<uint8_t>& Entry, TDozLongIndexInfo& Value) {
    // Writes only the entry's own bytes; the rest of Value keeps its old contents.
    std::memcpy(&Value, Entry.data(), Entry.size());
  }

  std::vector<TSlot> FSlots;
  int64_t FVersion = 0;
  int32_t FNextId = 1;
};

// A filter whose answer comes from a function of the filtered accessor's current record: 1
// passes, 0 fails, a negative answer raises that engine error.
class TFilterDouble : public TDozCondition {
 public:
  using TTest = std::function<int(TDozAccessor&)>;
  TFilterDouble(TDozAccessor& Accessor, TTest Test)
      : TDozCondition(u"filter"), FAccessor(Accessor), FTest(std::move(Test)) {}
  TDozExpressionSyntax Syntax() const override { return tesReradUVI; }
  std::unique_ptr<TDozCondition> Clone() const override {
    // The clone gets a copy of the function but asks the same accessor, which must outlive both.
    return std::make_unique<TFilterDouble>(FAccessor, FTest);
  }
  void Prepare(const TDozRltnIdxSet&, TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  using TDozCondition::Evaluate;
  bool Evaluate(TDozRltnIdxSet&) override { return Answer(); }
  bool Evaluate(TDozRltnIdx, const uint8_t*) override { return Answer(); }
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx, TDozLongIndexInfo&,
                                     TDozLongIndexInfo&) override {
    // No index helps this filter, and the bounds stay unset.
    return -1;
  }

 private:
  bool Answer() {
    const int R = FTest(FAccessor);
    // The sign is turned for the exception: an answer of -105 raises error 105.
    if (R < 0) throw EDozEngine(static_cast<int16_t>(-R), String());
    return R == 1;
  }
  TDozAccessor& FAccessor;
  TTest FTest;
};

// The fixture table: record id, wide name, float, wide memo, blob, at level 6. Record n (1-based)
// has the name "Name" + a five-digit number that runs backwards through the records, so that
// the "ByName" order is the reverse of the record order.
inline std::unique_ptr<TIndexedRelation> MakeFixtureTable(TDozServices& Services, int32_t Count,
                                                          const String& FileName = u"/db/Films.tdbt") {
  auto R = std::make_unique<TIndexedRelation>(Services, FileName);
  // The columns must be added in the order of kId to kPicture, which are their numbers.
  R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6));
  R->AddColumn(u"Name", TDozDataType::GetStringType(kColumnTypeWideString, true, 40, String(), 6));
  R->AddColumn(u"Value", TDozDataType::GetDataType(kColumnTypeFloat, true, 6));
  R->AddColumn(u"Notes", TDozDataType::GetDataType(kColumnTypeWideMemo, true, 6));
  R->AddColumn(u"Picture", TDozDataType::GetDataType(kColumnTypeBlob, true, 6));
  EXPECT_EQ(R->Open(false), 0);
  R->SetRights(kRightsAccessMask);
  std::vector<uint8_t> Buffer(static_cast<size_t>(R->RecordSize()));
  for (int32_t I = 1; I <= Count; ++I) {
    // The buffer is reused, so it is cleared to keep nothing of the record before.
    std::fill(Buffer.begin(), Buffer.end(), 0);
    R->SetRecordId(Buffer.data(), I);
    // With Count 10, record 1 becomes Name00009 and record 10 Name00000.
    R->SetWideString(Buffer.data(), kName, Format(u"Name%.5d", {Count - I}), false);
    R->SetDouble(Buffer.data(), kValue, I * 1.5, false);
    // Appends on the relation itself, with ids set by hand; AppendRecord moves the counter, so the
    // next automatic id is Count + 1.
    R->AppendRecord(Buffer.data(), {});
  }
  return R;
}

// The record's name.
inline String NameOf(TDozAccessor& A) {
  String S;
  A.GetAsString(kName, S);
  return S;
}

}  // namespace doz::accesstest
