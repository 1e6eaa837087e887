// Tests of the record accessor's paths, ranges, filtered navigation, counting, sequence numbers,
// position saving and its reactions to deletes.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/tests/AccessTestSupport.h"

namespace doz {
namespace {

using namespace accesstest;

// Gives each test a table, an index on Name and an accessor. Record R of a table of Count records
// carries the name number Count - R, so with 1000 records record 1 is Name00999 and record 1000 is
// Name00000. The index order is therefore the record order turned round, and many expected numbers
// below depend on that.
class AccessorFixture : public ::testing::Test {
 protected:
  void Make(int32_t Count) {
    // The accessor refers to the old table, so it has to go before that table is replaced when a
    // test calls Make again.
    A.reset();
    Table = MakeFixtureTable(Services, Count);
    ByName = Table->AddIndex(u"ByName", u"Name");
    A = std::make_unique<TDozAccessor>(*Table, u"Test");
  }
  // The key of the ByName index for a name, with an open (0) or highest record reference.
  std::vector<uint8_t> NameKey(const String& Name, bool Upper) {
    // The key is computed from a record in which only the name is filled in. The reference 1 or
    // kMaxRecordNo then places the key before or after the entries that share this name, so a
    // range bound includes them.
    std::vector<uint8_t> Record(static_cast<size_t>(Table->RecordSize()));
    Table->SetWideString(Record.data(), kName, Name, false);
    auto Key = std::make_unique<TDozLongIndexInfo>();
    Table->CalcIndexInfo(Record.data(), *Table->IndexSlotDef(ByName), Upper ? kMaxRecordNo : 1,
                         *Key);
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Key.get());
    // Only as many bytes as the index definition asks for are copied. AsInfo merely points into
    // such a vector, so the vector has to outlive the use of that pointer.
    return std::vector<uint8_t>(Bytes, Bytes + Table->IndexSlotDef(ByName)->Size());
  }
  static const TDozLongIndexInfo* AsInfo(const std::vector<uint8_t>& B) {
    return reinterpret_cast<const TDozLongIndexInfo*>(B.data());
  }
  // The failing Next that ends the loop keeps the position, so the accessor is left on the last
  // record of the walk.
  int32_t Walk() {
    int32_t N = 0;
    for (int16_t R = A->First(); R == 0; R = A->Next()) ++N;
    return N;
  }

  TDozServices Services{1};
  std::unique_ptr<TIndexedRelation> Table;
  TDozIndexNo ByName = 0;
  std::unique_ptr<TDozAccessor> A;
};

TEST_F(AccessorFixture, FirstAndLastOnEachPath) {
  Make(1000);
  auto List = std::make_unique<TDozBookmarkList>(10);
  for (int32_t R : {500, 7, 999}) List->Append(R);
  A->SetBookmarks(std::move(List));
  // Each case names a path and the record numbers expected at its two ends. On path 0, the ByName
  // index, record 1000 (Name00000) comes first and record 1 (Name00999) last.
  struct Case {
    TDozSortNo Path;
    int32_t First, Last;
  } Cases[] = {{kAccessRecordNo, 1, 1000}, {kAccessBookmarks, 500, 999}, {0, 1000, 1}};
  for (const Case& C : Cases) {
    A->SetAccess(C.Path, false);
    ASSERT_EQ(A->First(), 0) << C.Path;
    EXPECT_EQ(A->RecordNo(), C.First) << C.Path;
    EXPECT_EQ(A->SequenceNo(), 1);
    ASSERT_EQ(A->Last(), 0);
    EXPECT_EQ(A->RecordNo(), C.Last) << C.Path;
    A->SetAccess(C.Path, true);
    ASSERT_EQ(A->First(), 0);
    EXPECT_EQ(A->RecordNo(), C.Last) << "reverse " << C.Path;
  }
  A->SetAccess(ByName, false);
  A->First();
  EXPECT_EQ(NameOf(*A), u"Name00000");
  EXPECT_EQ(A->Next(), 0);
  EXPECT_EQ(NameOf(*A), u"Name00001");
}

TEST_F(AccessorFixture, EmptyRelationFirstFailsAndKeepsThePosition) {
  Make(0);
  EXPECT_EQ(A->First(), -19);
  EXPECT_EQ(A->RecordNo(), -1);
  EXPECT_EQ(Services.LastErrorCode(), 0);  // -19 is never recorded
  EXPECT_EQ(A->Next(), -19);
}

TEST_F(AccessorFixture, RangeOfExactlyOneHundredRecords) {
  Make(1000);
  // Record numbers 201..300.
  TDozLongIndexInfo* Lower;
  TDozLongIndexInfo* Upper;
  A->SetAccess(kAccessRecordNo, false);
  std::vector<uint8_t> L(4), U(4);
  reinterpret_cast<TDozLongIndexInfo*>(L.data())->DateiVerweis = 201;
  reinterpret_cast<TDozLongIndexInfo*>(U.data())->DateiVerweis = 300;
  A->SetRange(kNoIndex, AsInfo(L), AsInfo(U));
  EXPECT_TRUE(A->HasRange());
  EXPECT_EQ(Walk(), 100);
  A->Last();
  EXPECT_EQ(A->RecordNo(), 300);
  // Names 00100..00199 on the index.
  A->SetAccess(ByName, false);
  // Name00100 is record 900 and Name00199 is record 801, and both ends belong to the range, which
  // gives 199 - 100 + 1 = 100 entries.
  auto KL = NameKey(u"Name00100", false), KU = NameKey(u"Name00199", true);
  A->SetRange(ByName, AsInfo(KL), AsInfo(KU));
  A->GetRange(Lower, Upper);
  EXPECT_GT(Lower->DateiVerweis, 0);
  EXPECT_EQ(Walk(), 100);
  EXPECT_EQ(A->GetRecordCount(), 100);
  EXPECT_EQ(NameOf(*A), u"Name00199");
  // Next past the upper bound fails and stays on the last record inside.
  EXPECT_EQ(A->Next(), -19);
  EXPECT_EQ(NameOf(*A), u"Name00199");
  ASSERT_EQ(A->Last(), 0);
  EXPECT_EQ(NameOf(*A), u"Name00199");
  ASSERT_EQ(A->First(), 0);
  EXPECT_EQ(NameOf(*A), u"Name00100");
  // A lower bound with nothing inside the range at or above it.
  auto EL = NameKey(u"Name5", false), EU = NameKey(u"Name6", true);
  // All names in the table begin with Name0, which sorts below Name5, so the index has no entry
  // between these bounds.
  A->SetRange(ByName, AsInfo(EL), AsInfo(EU));
  EXPECT_EQ(A->First(), -19);
}

TEST_F(AccessorFixture, DeleteReactionsOnEachPath) {
  Make(1000);
  struct Case {
    const char* What;
    TDozSortNo Path;
    bool RealDelete;
    int32_t StandOn;
    String ExpectedName;
  } Cases[] = {
      // Compacting relation: the last record moves into the hole and stays current.
      {"record order, compacting", kAccessRecordNo, true, 10, u"Name00000"},
      // Otherwise the next record.
      {"record order, marking", kAccessRecordNo, false, 10, u"Name00989"},
      // Index: the entry after the deleted key.
      {"index", 0, true, 10, u"Name00991"},
  };
  for (const Case& C : Cases) {
    Make(1000);
    Table->RealDelete = C.RealDelete;
    A->SetAccess(C.Path == 0 ? TDozSortNo(ByName) : C.Path, false);
    // Record 10 is 1000 - 10 = Name00990. Compacting puts record 1000 (Name00000) in its place,
    // marking goes on to record 11 (Name00989), and the index goes on to the next higher name,
    // Name00991.
    ASSERT_EQ(A->GotoRecord(C.StandOn), 0);
    EXPECT_EQ(NameOf(*A), u"Name00990") << C.What;
    std::vector<std::string> Events;
    A->OnRecordDeleted = [&](TDozAccessor&, int32_t D, int32_t M) {
      Events.push_back(std::to_string(D) + "/" + std::to_string(M));
    };
    ASSERT_EQ(A->DeleteRecord(), 0) << C.What;
    EXPECT_EQ(NameOf(*A), C.ExpectedName) << C.What;
    EXPECT_EQ(Events, std::vector<std::string>{"10/1000"}) << C.What;
  }
  // Bookmark path: the entry after the deleted record's entry, else the one before.
  Make(1000);
  auto List = std::make_unique<TDozBookmarkList>(10);
  for (int32_t R : {5, 1000, 7}) List->Append(R);
  A->SetBookmarks(std::move(List));
  A->SetAccess(kAccessBookmarks, false);
  A->First();
  ASSERT_EQ(A->DeleteRecord(), 0);
  // Record 1000 moved into 5's place: the list now reads 5 (the moved one), 7.
  EXPECT_EQ(A->RecordNo(), 5);
  EXPECT_EQ(A->Bookmarks().Count(), 2);
  A->Last();
  ASSERT_EQ(A->DeleteRecord(), 0);
  EXPECT_EQ(A->RecordNo(), 5);
}

TEST_F(AccessorFixture, BookmarkWalkVisitsEverySlotOnceAlsoOverARecordListedTwice) {
  Make(20);
  auto List = std::make_unique<TDozBookmarkList>(10);
  for (int32_t R : {5, 9, 5, 3}) List->Append(R);
  A->SetBookmarks(std::move(List));
  A->SetAccess(kAccessBookmarks, false);
  std::vector<int32_t> Forward, Backward;
  // Record 5 is listed twice, so the accessor has to remember the slot it stands on. Looking the
  // slot up by record number would lead from the second 5 back to 9 and never reach 3. The limit
  // of ten ends such a loop.
  for (int16_t R = A->First(); R == 0 && Forward.size() < 10; R = A->Next()) Forward.push_back(A->RecordNo());
  for (int16_t R = A->Last(); R == 0 && Backward.size() < 10; R = A->Prior()) Backward.push_back(A->RecordNo());
  EXPECT_EQ(Forward, (std::vector<int32_t>{5, 9, 5, 3}));
  EXPECT_EQ(Backward, (std::vector<int32_t>{3, 5, 9, 5}));
}

TEST_F(AccessorFixture, FilterErrorIsSkippedByFirstAndEndsNext) {
  Make(20);
  // Record 1 raises, 2 fails, 3 passes, 4 raises, 5 passes.
  A->SetFilter(std::make_unique<TFilterDouble>(*A, [](TDozAccessor& X) {
    const int32_t R = X.RecordNo();
    if (R == 1 || R == 4) return -81;
    return R == 3 || R == 5 ? 1 : 0;
  }));
  ASSERT_EQ(A->First(), 0);
  EXPECT_EQ(A->RecordNo(), 3);
  // Next stops at record 4 with the filter's error and stays on 3, whereas First went on past the
  // error of record 1.
  EXPECT_EQ(A->Next(), -81);
  EXPECT_EQ(A->RecordNo(), 3);
  A->ToBoT();
  EXPECT_EQ(A->Next(), 0);  // from before the first record: as First
  EXPECT_EQ(A->RecordNo(), 3);
  EXPECT_EQ(A->SequenceNo(), 1);
}

TEST_F(AccessorFixture, FilteredCountIsWalkedBelowTenThousandRecords) {
  // The two counts lie on either side of the limit: 9999 records are walked and give 9999 / 3 =
  // 3333, while 10000 give -1 for unknown.
  for (int32_t Count : {9999, 10000}) {
    Make(Count);
    A->SetFilter(std::make_unique<TFilterDouble>(*A, [](TDozAccessor& X) {
      return X.RecordNo() % 3 == 0 ? 1 : 0;
    }));
    EXPECT_EQ(A->GetRecordCount(), Count < 10000 ? Count / 3 : -1) << Count;
    EXPECT_EQ(A->RecordNo(), -1);
  }
}

TEST_F(AccessorFixture, GotoSequenceNoWalksWhenTheCountIsUnknown) {
  Make(10000);
  // Passing: records whose name number is even.
  A->SetFilter(std::make_unique<TFilterDouble>(*A, [](TDozAccessor& X) {
    return (10000 - X.RecordNo()) % 2 == 0 ? 1 : 0;
  }));
  A->SetAccess(ByName, false);
  ASSERT_EQ(A->GetRecordCount(), -1);
  // The 5000th passing name is number 2 * 4999 = 9998, which is record 10000 - 9998 = 2.
  const int32_t RecNo = A->GotoSequenceNo(5000);
  EXPECT_EQ(NameOf(*A), u"Name09998");  // the 5,000th even number from 0
  EXPECT_EQ(RecNo, 2);
  EXPECT_EQ(A->SequenceNo(), 5000);
  A->GotoSequenceNo(4998);  // from the current record
  EXPECT_EQ(NameOf(*A), u"Name09994");
  A->GotoSequenceNo(1);
  EXPECT_EQ(NameOf(*A), u"Name00000");
}

TEST_F(AccessorFixture, SequenceNumbersOnEachPath) {
  Make(100);
  A->SetAccess(ByName, false);
  A->GotoRecord(100);  // Name00000: first in the index
  EXPECT_EQ(A->SequenceNo(), 1);
  // Position 100 on the index is Name00099, record 1, and position 50 is Name00049, record 100 -
  // 49 = 51.
  EXPECT_EQ(A->GotoSequenceNo(100), 1);
  EXPECT_EQ(A->GotoSequenceNo(50), 51);
  EXPECT_EQ(A->SequenceNo(), 50);
  A->SetAccess(kAccessRecordNo, false);
  EXPECT_EQ(A->SequenceNo(), 51);
  EXPECT_EQ(A->GotoSequenceNo(101), -19);
}

TEST_F(AccessorFixture, SwitchedBufferDoesNotMakeAStaleBufferCurrent) {
  Make(3);
  ASSERT_EQ(A->GotoRecord(1), 0);
  ASSERT_EQ(NameOf(*A), u"Name00002");
  // The caller's buffer holds the bytes of record 1, as the accessor's stale buffer does after
  // it moved on to record 2 without reading.
  std::vector<uint8_t> Caller(static_cast<size_t>(Table->RecordSize()));
  ASSERT_EQ(Table->ReadRecord(1, Caller.data()), 0);
  ASSERT_EQ(A->GotoRecord(2), 0);
  uint8_t* Own = A->SwitchRecBuffer(Caller.data());
  A->UnswitchRecBuffer(Own);
  // Record 2 is Name00001. Name00002 would mean that the switch back made the old bytes of record
  // 1 count as current.
  EXPECT_EQ(NameOf(*A), u"Name00001");
  // Switching while up to date leaves it up to date; the caller's changes are taken over and
  // read again.
  Own = A->SwitchRecBuffer(Caller.data());
  A->UnswitchRecBuffer(Own);
  EXPECT_EQ(NameOf(*A), u"Name00001");
  std::vector<uint8_t> Other(Caller.size());
  ASSERT_EQ(Table->ReadRecord(3, Other.data()), 0);
  Own = A->SwitchRecBuffer(Other.data());
  A->UnswitchRecBuffer(Own);
  EXPECT_EQ(NameOf(*A), u"Name00001");
}

TEST_F(AccessorFixture, StepsAfterAnEditStartWhereTheRecordNowSorts) {
  Make(10);  // by name the records run 10, 9, ..., 1
  A->SetAccess(static_cast<TDozSortNo>(ByName), false);
  ASSERT_EQ(A->GotoRecord(5), 0);
  ASSERT_EQ(A->Edit(), 0);
  ASSERT_EQ(A->SetAsStringW(kName, u"Zed", false), 0);
  ASSERT_EQ(A->Post(), 0);
  // Record 5 was Name00005, and a step from its old place would reach record 4. As Zed it sorts
  // behind Name00009.
  EXPECT_EQ(A->Next(), -19) << "the edited record sorts last now";
  ASSERT_EQ(A->GotoRecord(5), 0);
  ASSERT_EQ(A->Prior(), 0);
  EXPECT_EQ(A->RecordNo(), 1);
}

TEST_F(AccessorFixture, StepsFromARecordOutsideTheRangeLandInsideIt) {
  Make(10);  // by name the records run 10, 9, ..., 1: Name00003 is record 7, Name00006 record 4
  A->SetAccess(static_cast<TDozSortNo>(ByName), false);
  auto KL = NameKey(u"Name00003", false), KU = NameKey(u"Name00006", true);
  A->SetRange(ByName, AsInfo(KL), AsInfo(KU));
  struct Case {
    const char16_t* Name;
    bool Forward;
    int32_t Lands;
  } Cases[] = {{u"Zed", false, 4}, {u"Aaa", true, 7}, {u"Zed", true, -1}, {u"Aaa", false, -1}};
  // The appended records stay in the table, but all of them sort outside the range, so earlier
  // cases do not disturb later ones.
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Name));
    ASSERT_EQ(A->Append(), 0);
    ASSERT_EQ(A->SetAsStringW(kName, C.Name, false), 0);
    ASSERT_EQ(A->Post(), 0);
    // The accessor now stands on a record outside the range. Zed lies above it, so Prior enters at
    // the top on record 4 and Next finds nothing. Aaa lies below it, so Next enters at the bottom
    // on record 7 and Prior finds nothing.
    const int32_t Appended = A->RecordNo();
    const int16_t R = C.Forward ? A->Next() : A->Prior();
    if (C.Lands < 0) {
      EXPECT_EQ(R, -19);
      EXPECT_EQ(A->RecordNo(), Appended);
    } else {
      EXPECT_EQ(R, 0);
      EXPECT_EQ(A->RecordNo(), C.Lands);
    }
  }
}

TEST_F(AccessorFixture, PushAndPopRestoreThePathAndPosition) {
  Make(50);
  A->SetAccess(ByName, false);
  // Position 10 is Name00009, record 41. After Pop a Next on the index must give Name00010, while
  // in record order it would reach record 42, Name00008.
  A->GotoSequenceNo(10);
  const int32_t RecNo = A->RecordNo();
  A->Push();
  A->SetAccess(kAccessRecordNo, false);
  A->Last();
  A->Pop();
  EXPECT_EQ(A->AccessType(), tatIndex);
  EXPECT_EQ(A->RecordNo(), RecNo);
  EXPECT_EQ(A->Next(), 0);
  EXPECT_EQ(NameOf(*A), u"Name00010");
}

TEST_F(AccessorFixture, PathSelectionRules) {
  Make(5);
  // The index number decides over the type asked for: kNoIndex gives record order and
  // kBookmarkIndexNo the bookmarks.
  A->SetAccess(tatBookmarks, kNoIndex, false);
  EXPECT_EQ(A->AccessType(), tatRecordNo);
  A->SetAccess(tatIndex, kBookmarkIndexNo, false);
  EXPECT_EQ(A->AccessType(), tatBookmarks);
  try {
    A->SetAccess(TDozSortNo(7), false);
    FAIL() << "an index that cannot be opened is refused";
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 95);
  }
  EXPECT_EQ(A->AccessType(), tatBookmarks);
}

TEST_F(AccessorFixture, GotoRecordZeroOnlyWhileAppending) {
  Make(5);
  EXPECT_EQ(A->GotoRecord(0), -19);
  EXPECT_EQ(A->GotoRecord(6), -19);
  EXPECT_EQ(A->GotoRecord(-2), -19);
  A->GotoRecord(3);
  // While a record is being appended it is reachable as record 0, even after moving to another
  // record, and its sequence number is -2.
  ASSERT_EQ(A->Append(), 0);
  A->GotoRecord(2);
  EXPECT_EQ(A->GotoRecord(0), 0);
  EXPECT_EQ(A->SequenceNo(), -2);
}

TEST_F(AccessorFixture, ListenerAnswers) {
  Make(5);
  A->SetAccess(ByName, false);
  bool CanRemove = true;
  // The accessor is using this index as its path and therefore clears the flag it is passed.
  A->CanRemoveIndex(ByName, CanRemove);
  EXPECT_FALSE(CanRemove);
  A->IndexRemoved(ByName);
  EXPECT_EQ(A->AccessType(), tatRecordNo);
  int Emptied = 0;
  A->OnRelationEmptied = [&] { ++Emptied; };
  A->First();
  Table->ClearDat();
  EXPECT_EQ(Emptied, 1);
  EXPECT_EQ(A->RecordNo(), -1);
}

}  // namespace
}  // namespace doz
