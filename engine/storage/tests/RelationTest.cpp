// Tests of the relation's shared machinery: handles and the registry, listeners and
// notifications, opening and closing, column lookup, full-text results and the alias relation.
#include <gtest/gtest.h>

#include <limits>

#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/storage/DozAliasRelation.h"
#include "engine/storage/DozSessionList.h"
#include "engine/storage/tests/MemoryRelation.h"

namespace doz {
namespace {

using relationtest::TMemoryRelation;
using relationtest::TRecordingListener;

// Column types are looked up per level, so callers pass the level of the relation the column goes
// into; MakeFilms uses 6 unless told otherwise.
const TDozDataType* IntType(int16_t Level) {
  return TDozDataType::GetDataType(kColumnTypeInteger, true, Level);
}

// Gives each test a fresh process-wide relation list and services for session 2. gtest calls
// TearDown after the test body has ended, so relations that are locals of a test are destroyed
// while the list still exists.
class RelationFixture : public ::testing::Test {
 protected:
  void SetUp() override { CreateRelationList(); }
  void TearDown() override { FreeRelationList(); }

  // An open relation "Films.dat" of three columns.
  std::unique_ptr<TMemoryRelation> MakeFilms(int16_t Level = 6, bool Memo = false) {
    // Column positions count from 1 in the order added: Id is 1, Cím is 2, cim is 3. The two names
    // differ only in case and accent, which the column lookup test depends on.
    auto R = std::make_unique<TMemoryRelation>(FServices, u"/db/Films.dat", Level);
    R->AddColumn(u"Id", IntType(Level));
    R->AddColumn(u"Cím", TDozDataType::GetStringType(kColumnTypeString, true, 30, String(), Level));
    // The memo column goes in before "cim", so with Memo set there are four columns and "cim"
    // moves to position 4.
    if (Memo) R->AddColumn(u"Notes", TDozDataType::GetDataType(kColumnTypeMemo, true, Level));
    R->AddColumn(u"cim", IntType(Level));
    // A gtest ASSERT needs a function returning void, so a failed open is only reported here and
    // the relation is returned all the same.
    EXPECT_EQ(R->Open(false), 0);
    return R;
  }

  // Session 2 puts this fixture's relation handles in the block that starts at 256, so relation
  // number 3 becomes handle 259.
  TDozServices FServices{2};
};

// A handle packs session and relation number as (session - 1) * 256 + number: session 3 with
// number 254 gives 2 * 256 + 254 = 766. A number of zero or below is passed through without the
// session, so an error code such as -17 survives the conversion.
TEST(RelationHandles, ArithmeticTable) {
  struct Case {
    int16_t Sess, Idx, Hdl;
  } Cases[] = {{1, 1, 1}, {2, 1, 257}, {3, 254, 766}, {5, 0, 0}, {5, -17, -17}};
  for (const Case& C : Cases)
    EXPECT_EQ(TRelationList::CalcRltnHdl(C.Sess, C.Idx), C.Hdl) << C.Sess << "," << C.Idx;
  // The way back: 766 mod 256 is 254, and 766 / 256 + 1 is session 3. The temporary handle of a
  // session is the one with number 254.
  EXPECT_EQ(TRelationList::GetRltnIdx(766), 254);
  EXPECT_EQ(TRelationList::GetSessionHandle(766), 3);
  EXPECT_EQ(TRelationList::GetTemporaryHandle(3), 766);
}

// The upper limit is session 100 with number 64: 99 * 256 + 64 = 25408. Validity needs both a
// handle within that limit and an active relation behind it.
TEST_F(RelationFixture, ValidHandlesEndAt25408AndNeedAnActiveRelation) {
  auto Films = MakeFilms();
  TRelationList& List = *RelationList();
  List.SetRelation(25408, Films.get());
  // Storing and fetching do not apply the limit: 25409 is kept and GetRelation returns it, yet the
  // validity check refuses it.
  List.SetRelation(25409, Films.get());
  EXPECT_TRUE(List.IsValidRltnHdl(25408));
  EXPECT_FALSE(List.IsValidRltnHdl(25409));
  EXPECT_EQ(List.GetRelation(25409), Films.get());
  EXPECT_TRUE(List.IsValidRelation(100, 64));
  EXPECT_FALSE(List.IsValidRelation(100, 65));
  // Closing alone makes the handle invalid although the list still holds the relation;
  // RemoveRelation is what empties the entry.
  Films->Close();
  EXPECT_FALSE(List.IsValidRltnHdl(25408));
  List.RemoveRelation(25408);
  EXPECT_EQ(List.GetRelation(25408), nullptr);
  EXPECT_FALSE(List.IsValidRltnHdl(0));
}

// Suppression is a counter, so two calls with false need two with true before listeners hear
// anything. What was held back is not replayed one by one: a record change and a relation change
// come out as a single RelationChanged.
TEST_F(RelationFixture, NotificationsOffTwiceOnTwiceGiveOneRelationChanged) {
  auto Films = MakeFilms();
  TRecordingListener L;
  Films->AddAccessor(&L);
  Films->EnableNotifications(false);
  Films->EnableNotifications(false);
  Films->NotifyRecordChanged(3);
  Films->NotifyRelationChanged();
  Films->EnableNotifications(true);
  // The counter is at 1 here, so nothing may have been delivered yet.
  EXPECT_TRUE(L.Events.empty());
  Films->EnableNotifications(true);
  Films->EnableNotifications(true);  // at count 0: nothing
  EXPECT_EQ(L.Events, std::vector<std::string>{"RelationChanged"});
  Films->RemoveAccessor(&L);
  // After removal the listener gets nothing more, so its event count stays at 1.
  Films->NotifyRelationChanged();
  EXPECT_EQ(L.Events.size(), 1u);
}

// Both listeners write their name to one shared vector, which makes the order of the calls
// visible. A moved record reaches listeners as RecordDeleted, hence the override of that method.
TEST_F(RelationFixture, ListenersAreToldInRegistrationOrder) {
  auto Films = MakeFilms();
  std::vector<std::string> Order;
  struct TOrdered : TRecordingListener {
    TOrdered(std::vector<std::string>& O, const char* N) : Out(O), Name(N) {}
    void RecordDeleted(int32_t, int32_t) override { Out.push_back(Name); }
    std::vector<std::string>& Out;
    std::string Name;
  } A(Order, "a"), B(Order, "b");
  Films->AddAccessor(&A);
  Films->AddAccessor(&B);
  Films->NotifyRecordMoved(2, 9);
  EXPECT_EQ(Order, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Films->GetCountAccessors(), 2);
  // Listener positions count from 0, so B, registered second, is at 1.
  EXPECT_EQ(Films->GetClientAccessor(1), &B);
}

// With first 0 and last -1, a loop from the first to the last index number runs zero times on a
// relation without indexes.
TEST_F(RelationFixture, FreshRelationHasNoIndexes) {
  auto Films = MakeFilms();
  EXPECT_EQ(Films->IndexCount(), 0);
  EXPECT_EQ(Films->FirstIndexNo(), 0);
  EXPECT_EQ(Films->LastIndexNo(), -1);
}

TEST_F(RelationFixture, OpenSetsStandardNameAndFailedOpenClosesAgain) {
  auto Films = MakeFilms();
  EXPECT_EQ(Films->StdName(), u"Films");
  // The comparison ignores directory, extension and case, so a path in another style with another
  // extension still names the same table.
  EXPECT_TRUE(Films->IsSameTableName(u"C:\\x\\FILMS.TDBT"));
  TMemoryRelation Broken(FServices, u"Other.dat", 6);
  Broken.AddColumn(u"A", IntType(6));
  // The double makes its open step fail with this code. Open must return the code unchanged and
  // leave the relation inactive, with the standard name cleared again.
  Broken.FailOpenWith = -37;
  EXPECT_EQ(Broken.Open(false), -37);
  EXPECT_FALSE(Broken.Active());
  EXPECT_TRUE(Broken.StdName().empty());
}

// One constraint that cannot be prepared must neither fail Setup nor keep later ones from being
// prepared. The failing check is put first so that stopping early would show.
TEST_F(RelationFixture, SetupPreparesEveryConstraintItCan) {
  auto Films = MakeFilms();
  // The number must be set before Setup, because it is handed to each constraint's Prepare; that
  // is where "Prepare(7)" comes from.
  Films->SetRltnIdx(7);
  const TDozColumnDef* Id = Films->GetColumnDef(1);
  const doubles::TColumnAt At{Id->Position, Id->DataType};
  auto Failing = std::make_unique<doubles::TColumnGreaterCondition>(u"Id > 1", At, 1);
  Failing->FailPrepareWith(44);
  // The call log and the raw pointer below are taken before the conditions are moved into the
  // checks. Moving a unique_ptr leaves the object where it is, so both stay usable while Films
  // owns the conditions.
  const doubles::TExpressionCalls& FailingCalls = Failing->Calls();
  auto Good = std::make_unique<doubles::TColumnGreaterCondition>(u"Id > 2", At, 2);
  doubles::TColumnGreaterCondition* GoodPtr = Good.get();
  Films->Checks.push_back(std::make_unique<TDozCheckDef>(u"c1", std::move(Failing)));
  Films->Checks.push_back(std::make_unique<TDozCheckDef>(u"c2", std::move(Good)));
  EXPECT_EQ(Films->Setup(false), 0);
  EXPECT_EQ(FailingCalls.Calls, std::vector<std::string>{"Prepare(7)"});
  EXPECT_TRUE(GoodPtr->IsPrepared());
  EXPECT_EQ(GoodPtr->PreparedRltnIdx(), 7);
}

// A failed close must leave the relation usable enough to close again: columns and record buffer
// go only once the close step succeeds, as the second call shows.
TEST_F(RelationFixture, CloseThatFailsKeepsColumnsAndBuffer) {
  auto Films = MakeFilms();
  Films->FailCloseWith = -10;
  EXPECT_EQ(Films->Close(), -10);
  EXPECT_EQ(Films->ColumnCount(), 3);
  EXPECT_NE(Films->RecBuffer(), nullptr);
  Films->FailCloseWith = 0;
  EXPECT_EQ(Films->Close(), 0);
  EXPECT_EQ(Films->ColumnCount(), 0);
  EXPECT_EQ(Films->RecBuffer(), nullptr);
}

// Without the exact flag the search folds í to i and ignores case, so "CIM" matches column 2
// before column 3 is reached. With the flag only the identical spelling counts. Positions start at
// 1, so 0 can mean not found.
TEST_F(RelationFixture, FindColumnFoldsCaseAndAccentsFirstMatchWins) {
  auto Films = MakeFilms();
  EXPECT_EQ(Films->FindColumn(u"CIM", false), 2);  // "Cím" before "cim"
  EXPECT_EQ(Films->FindColumn(u"cim", true), 3);
  EXPECT_EQ(Films->FindColumn(u"CIM", true), 0);
  EXPECT_EQ(Films->FindColumn(u"nope", false), 0);
}

// The handle is 0 until a relation number is set; then session 2 and number 3 give 256 + 3 = 259.
TEST_F(RelationFixture, HandleFollowsSessionAndNumber) {
  auto Films = MakeFilms();
  EXPECT_EQ(Films->GetRltnHdl(), 0);
  Films->SetRltnIdx(3);
  EXPECT_EQ(Films->GetRltnHdl(), 259);
}

// The failure is returned as a negative code but recorded in the services as the positive one, -6
// against 6, with the requested index number in the message.
TEST_F(RelationFixture, KeySearchOutsideTheIndexesRecordsIndexNumber) {
  auto Films = MakeFilms();
  auto Search = std::make_unique<TDozLongIndexInfo>();
  auto Found = std::make_unique<TDozLongIndexInfo>();
  EXPECT_EQ(Films->FindSortInfo(100, *Search, *Found), -6);
  EXPECT_EQ(FServices.LastErrorCode(), 6);
  EXPECT_EQ(FServices.LastErrorMsg(), u"No suitable index found for \"Index#100\"");
  EXPECT_EQ(Films->GetNativeSortInfo(1, *Found), -187);
}

// A session whose catalog is a double: storage reaches it through the session list.
class TCatalogSession : public TDozSession {
 public:
  bool GetIsOpen() override { return true; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}
  IDozCatalog* GetCatalog() override { return Catalog; }
  // Not owned: the test keeps the catalog alive for as long as the session can hand it out.
  IDozCatalog* Catalog = nullptr;
};

// The seam test only compares the address of this catalog, so the methods return fixed values:
// null where an object is asked for, -37 for opens and 0 for the file locks.
class TCatalogDouble : public IDozCatalog {
 public:
  TDozRelation* GetRelation(TDozRltnIdx) override { return nullptr; }
  TDozRltnIdx OpenTable(const String&, const String&, uint16_t, bool, bool, bool) override {
    return -37;
  }
  TDozRltnIdx TryOpenTable(const String&, const String&, uint16_t, bool, bool) override {
    return -37;
  }
  int16_t WaitReadFiles(const TDozRltnIdxSet&) override { return 0; }
  int16_t EndReadFiles(const TDozRltnIdxSet&) override { return 0; }
  std::unique_ptr<IDozRecordAccessor> CreateAccessor(TDozRelation&, const String&) override {
    return nullptr;
  }
};

TEST(RelationSeams, CatalogIsReachedThroughTheSession) {
  CreateSessionList();
  TCatalogDouble Catalog;
  auto Session = std::make_unique<TCatalogSession>();
  Session->Catalog = &Catalog;
  // AddSession takes its unique_ptr by reference and needs the base type, so ownership moves into
  // a TDozSession pointer first. Catalog has to be set before this, while the derived type is
  // still at hand.
  std::unique_ptr<TDozSession> Owned(std::move(Session));
  const int16_t Hdl = SessionList()->AddSession(Owned);
  ASSERT_GT(Hdl, 0);
  // Hdl + 1 is a handle that no session was given, so the lookup through it must end in null and
  // not in a neighbour's catalog.
  TDozServices Services(Hdl), Other(static_cast<int16_t>(Hdl + 1));
  EXPECT_EQ(SessionCatalog(Services), &Catalog);
  EXPECT_EQ(SessionCatalog(Other), nullptr);
  FreeSessionList();
  // With the list gone the lookup gives null again, although Services still carries the old
  // handle.
  EXPECT_EQ(SessionCatalog(Services), nullptr);
}

TEST(RelationEntries, LinkEntryView) {
  auto Info = std::make_unique<TDozLongIndexInfo>();
  // The values are chosen to show layout mistakes: -2 must keep its sign, 300000 does not fit in
  // 16 bits, and 0x0102 has two different bytes, of which the low one, 0x02, lies at Key[8].
  SetLinkInfo(*Info, 7, -2, 300000, 0x0102);
  EXPECT_EQ(Info->DateiVerweis, 7);  // the same bytes as the record reference
  EXPECT_EQ(LinkInfoAdlRecNo(*Info), 7);
  EXPECT_EQ(LinkInfoAdlNr(*Info), -2);
  EXPECT_EQ(LinkInfoRecNr(*Info), 300000);
  EXPECT_EQ(LinkInfoMask(*Info), 0x0102);
  EXPECT_EQ(Info->Key[8], 0x02);
}

// Record numbers start at 1 and end at the size given, so 10 is the last one accepted here. Adding
// 11 still returns 0; only IsIncluded shows that it was dropped.
TEST(FulltextResult, ReferencesOutsideTheBitsAreIgnored) {
  TDozFulltextResult R(10);
  EXPECT_EQ(R.AppendReference(11, 0), 0);
  EXPECT_FALSE(R.IsIncluded(11));
  EXPECT_EQ(R.AppendReference(10, 5), 0);
  EXPECT_TRUE(R.IsIncluded(10));
  // The 5 passed with record 10 does not turn up here; the relevance read back is 0.
  EXPECT_EQ(R.GetRelevance(0), 0);
  R.RemoveReference(10);
  EXPECT_FALSE(R.IsIncluded(10));
}

TEST(FulltextResult, ApplyToBookmarksByMode) {
  TDozFulltextResult Hits(5);
  Hits.AppendReference(2, 0);
  Hits.AppendReference(4, 0);
  // Every case changes its list, so each starts from a new one holding 1, 2 and 3.
  auto Fresh = [] {
    TDozBookmarkList B(8);
    for (int32_t N : {1, 2, 3}) B.Append(N);
    return B;
  };
  auto Items = [](TDozBookmarkList& B) {
    // Compress comes before reading, so that Count and the positions describe the compacted list.
    B.Compress();
    std::vector<int32_t> V;
    for (int32_t I = 0; I < B.Count(); ++I) V.push_back(B[I]);
    return V;
  };
  struct Case {
    int16_t Mode;
    std::vector<int32_t> Expected;
  } Cases[] = {{1, {2, 4}}, {2, {1, 3, 4}}, {3, {1, 3}}, {6, {2}}, {4, {1, 2, 3}}};
  for (const Case& C : Cases) {
    TDozBookmarkList B = Fresh();
    Hits.ApplyToBookmarks(B, C.Mode);
    EXPECT_EQ(Items(B), C.Expected) << "mode " << C.Mode;
  }
  // Intersecting with a result without hits must empty the list, also when the result has fewer
  // bits (3) than the list has room for (8).
  TDozFulltextResult Empty(3);
  TDozBookmarkList B = Fresh();
  Empty.ApplyToBookmarks(B, 6);
  EXPECT_EQ(B.Count(), 0);
}

TEST(FulltextResult, CombinesAndCopies) {
  TDozFulltextResult A({1, 2}, u"film", 8), B(8);
  A.AppendReference(1, 0);
  A.AppendReference(2, 0);
  B.AppendReference(2, 0);
  B.AppendReference(3, 0);
  // The clone carries the search text and columns along, and combining changes only its bits: {1,
  // 2} and {2, 3} leave {2}. A itself is untouched and is used again below.
  auto C = A.Clone();
  C->AndFTResult(B);
  EXPECT_TRUE(C->IsIncluded(2));
  EXPECT_FALSE(C->IsIncluded(1));
  EXPECT_EQ(C->SearchExpression(), u"film");
  EXPECT_EQ(C->Columns(), (TDozColumnArray{1, 2}));
  A.OrFTResult(B);
  EXPECT_TRUE(A.IsIncluded(3));
  TDozFulltextResult D(8);
  // D starts empty, so it ends up with just the records that B lacks: 1 is in, 2 is out.
  D.OrNotFTResult(B);
  EXPECT_TRUE(D.IsIncluded(1));
  EXPECT_FALSE(D.IsIncluded(2));
}

// ---- the alias relation ----

TEST_F(RelationFixture, AliasPassesBaseNotificationsOnWithTheSameNumbers) {
  auto Films = MakeFilms();
  TDozVirtualRelation Alias(FServices, u"F2", *Films);
  ASSERT_EQ(Alias.Open(false), 0);
  TRecordingListener Cursor;
  Alias.AddAccessor(&Cursor);
  std::vector<uint8_t> Rec(static_cast<size_t>(Films->RecordSize()));
  // The three appends account for the three RelationChanged events.
  for (int I = 0; I < 3; ++I) Films->AppendRecord(Rec.data(), {});
  // Three records exist at this point, which gives Deleted(1,3). Two remain afterwards, so
  // replacing record 2 is still valid.
  Films->DeleteRecord(Rec.data(), 1);
  Films->ReplaceRecord(Rec.data(), Rec.data(), {}, 2);
  Films->ClearDat();
  EXPECT_EQ(Cursor.Events,
            (std::vector<std::string>{"RelationChanged", "RelationChanged", "RelationChanged",
                                      "Deleted(1,3)", "Changed(2)", "Emptied"}));
  // The alias's own suppression does not hold forwarded calls back.
  Alias.EnableNotifications(false);
  // The last event before this was "Emptied", so finding RelationChanged at the end proves that
  // the call came through.
  Films->NotifyRelationChanged();
  EXPECT_EQ(Cursor.Events.back(), "RelationChanged");
  // Cursor is declared after Alias and is destroyed first, so it is taken off the alias while both
  // still exist.
  Alias.RemoveAccessor(&Cursor);
}

TEST_F(RelationFixture, AliasVetoesAndEditingComeFromItsCursors) {
  auto Films = MakeFilms();
  TDozVirtualRelation Alias(FServices, u"F2", *Films);
  ASSERT_EQ(Alias.Open(false), 0);
  TRecordingListener Cursor;
  Cursor.UsesIndex = 2;
  Cursor.EditingRecord = 7;
  Alias.AddAccessor(&Cursor);
  // The flag starts as true and a listener can only object: index 1 leaves it alone, index 2,
  // which the cursor uses, turns it to false.
  bool CanRemove = true;
  Alias.Listener().CanRemoveIndex(1, CanRemove);
  EXPECT_TRUE(CanRemove);
  Alias.Listener().CanRemoveIndex(2, CanRemove);
  EXPECT_FALSE(CanRemove);
  EXPECT_TRUE(Alias.Listener().IsEditingRecord(7));
  EXPECT_FALSE(Alias.Listener().IsEditingRecord(8));
  EXPECT_EQ(Films->CheckEdit(7, nullptr), -105);  // asked through the alias
  // The second argument names the listener that is not to be asked. With the alias itself left
  // out, nobody else is editing record 7 and the check passes.
  EXPECT_EQ(Films->CheckEdit(7, &Alias.Listener()), 0);
  Alias.RemoveAccessor(&Cursor);
}

TEST_F(RelationFixture, AliasInitIndexIsRefusedAndCloseLeavesBaseOpen) {
  auto Films = MakeFilms();
  TDozVirtualRelation Alias(FServices, u"F2", *Films);
  ASSERT_EQ(Alias.Open(false), 0);
  // Cleared first, so that the 0 expected below proves that the refusal itself recorded nothing.
  FServices.ClearLastError();
  EXPECT_EQ(Alias.InitIndex(u"ix", TDozSortDef(u"ix")), -82);
  EXPECT_EQ(FServices.LastErrorCode(), 0);  // not recorded
  EXPECT_EQ(Films->IndexCount(), 0);
  EXPECT_EQ(Alias.ColumnCount(), 3);
  EXPECT_EQ(Alias.RecordSize(), Films->RecordSize());
  // Closing the alias drops its own column list and active state only; the base stays open for its
  // other users.
  EXPECT_EQ(Alias.Close(), 0);
  EXPECT_FALSE(Alias.Active());
  EXPECT_TRUE(Films->Active());
  EXPECT_EQ(Alias.ColumnCount(), 0);
}

TEST_F(RelationFixture, TwoAliasesHaveTheirOwnHandlesTagsAndBuffers) {
  auto Films = MakeFilms();
  // One name has an extension and the other has none, to show that the listener tag uses the name
  // without it.
  TDozVirtualRelation A(FServices, u"A1", *Films), B(FServices, u"B1.dat", *Films);
  ASSERT_EQ(A.Open(false), 0);
  ASSERT_EQ(B.Open(false), 0);
  A.SetRltnIdx(4);
  B.SetRltnIdx(5);
  // Both aliases share the base but get handles of their own, 256 + 4 = 260 and 256 + 5 = 261.
  // Each also needs its own record buffer, or reading through one would overwrite the record held
  // by the other.
  EXPECT_NE(A.GetRltnHdl(), B.GetRltnHdl());
  EXPECT_EQ(A.Listener().GetListenerTag(), u"VirtualRelation_A1");
  EXPECT_EQ(B.Listener().GetListenerTag(), u"VirtualRelation_B1");
  EXPECT_NE(A.RecBuffer(), B.RecBuffer());
  EXPECT_NE(A.RecBuffer(), Films->RecBuffer());
  // Each alias registers once as a listener of the base.
  EXPECT_EQ(Films->GetCountAccessors(), 2);
  String Link;
  EXPECT_EQ(A.DoGetLinkString(1, Link), 0);
  EXPECT_EQ(Link, u"link");
}

// The alias must report the memo of its base, yet not claim a blob as well.
TEST_F(RelationFixture, AliasOfMemoTableHasMemo) {
  auto Films = MakeFilms(6, true);
  ASSERT_TRUE(Films->HasMemo());
  TDozVirtualRelation Alias(FServices, u"F2", *Films);
  ASSERT_EQ(Alias.Open(false), 0);
  EXPECT_TRUE(Alias.HasMemo());
  EXPECT_FALSE(Alias.HasBlob());
}

TEST_F(RelationFixture, AliasDeregistersWhenDestroyed) {
  auto Films = MakeFilms();
  {
    TDozVirtualRelation Alias(FServices, u"F2", *Films);
    // The count is already 1 without Open, so an alias registers when it is constructed and not
    // when it is opened.
    EXPECT_EQ(Films->GetCountAccessors(), 1);
  }
  EXPECT_EQ(Films->GetCountAccessors(), 0);
  Films->NotifyRelationChanged();  // nobody dangling is told
}

TEST_F(RelationFixture, AliasForwardsRecordsAndLocks) {
  auto Films = MakeFilms();
  TDozVirtualRelation Alias(FServices, u"F2", *Films);
  ASSERT_EQ(Alias.Open(false), 0);
  std::vector<uint8_t> Rec(static_cast<size_t>(Films->RecordSize()));
  // The return value is the new record's number, and the record lands in the base: both relations
  // then count 1.
  EXPECT_EQ(Alias.AppendRecord(Rec.data(), {}), 1);
  EXPECT_EQ(Films->RecordCount(), 1);
  EXPECT_EQ(Alias.RecordCount(), 1);
  EXPECT_EQ(Alias.WaitRead(), 0);
  // The read lock is taken on the base, so each WaitRead through the alias needs its EndRead to
  // bring the base's count back to 0.
  EXPECT_EQ(Films->CountReadLocks(), 1);
  EXPECT_EQ(Alias.EndRead(), 0);
  EXPECT_EQ(Films->CountReadLocks(), 0);
  EXPECT_EQ(Alias.Level(), 6);
  EXPECT_EQ(Alias.Name(), u"F2");
}

}  // namespace
}  // namespace doz
