// Tests of a cursor's filters, marks by condition, locate and master/detail links through the flat
// interface, on a database of 1,000 orders (Price = i mod 97, CustId = i mod 5) and 3 customers.
#include <gtest/gtest.h>

#include <set>

#include "engine/session/DozCursor.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/storage/DozLocks.h"

namespace doz {
namespace {

using namespace interfacetest;

// Sets a filter, mark, locate condition or link on one cursor and checks the outcome by several
// routes: the rows a walk returns, the row count, the mark count and the filter kind reported by
// the cursor object. The first fixture opens an empty order table and its tests append as many
// rows as they need; the derived fixture adds a master table and seven orders of its own. Rows go
// into an empty table in sequence, so order i becomes record i + 1, and the expected record
// numbers rest on that.
constexpr int32_t kOrders = 1000;

// Tests act through the handle FTbl and look inside through C, which is looked up from that same
// handle, so both show one cursor's state. Column values are set through C between the append or
// edit call and its confirm call on FTbl.
class CursorFilter : public InterfaceFixture {
 protected:
  // The order matters: the base class provides the session, the relation handle is needed to
  // create the table cursor, and the cursor object is looked up from that cursor's handle. A
  // failed ASSERT in here keeps googletest from running the test body.
  void SetUp() override {
    InterfaceFixture::SetUp();
    // The file must be in the database folder before the open call below, which names the table
    // without a path.
    ASSERT_EQ(CreateTable(FDir.Path("db/Orders.tdbt"),
                          {{u"Id", kColumnTypeRecordId, 1},
                           {u"Name", kColumnTypeWideString, 40},
                           {u"Price", kColumnTypeInteger, 0},
                           {u"CustId", kColumnTypeInteger, 0}},
                          {{u"ByName", u"Name"}, {u"ByCust", u"CustId"}}),
              0);
    FOrdersRltn = DozSessOpenTable(FSess, u"Orders", u"", 15, true, false);
    ASSERT_GT(FOrdersRltn, 0) << LastError();
    FTbl = DozTableCreate(FOrdersRltn, u"Orders");
    ASSERT_GT(FTbl, 0);
    C = GetCursor(FTbl);
  }
  // Orders N0000.. with Price i mod 97 and CustId i mod 5 (or the prices and customers given).
  void AppendOrders(int32_t Count) {
    // The counts expected in the tests come from this pattern. 1,000 = 10 * 97 + 30, so prices 0
    // to 29 occur 11 times and 30 to 96 occur 10 times. 200 = 2 * 97 + 6, so prices 0 to 5 occur
    // three times and the others twice.
    for (int32_t I = 0; I < Count; ++I) AppendOrder(I, I % 97, I % 5);
  }
  // Returns void because the ASSERT macros leave a function with a plain return. A failure ends
  // this call only; the calling test is marked failed but runs on.
  void AppendOrder(int32_t No, int32_t Price, int32_t CustId) {
    ASSERT_EQ(DozTableAppend(FTbl), 0);
    // The padding to four digits makes text order equal to number order, which the check under
    // ByName relies on: N0002 sorts before N0010, while N2 would sort after N10.
    ASSERT_EQ(C->SetFieldAsStringW(nullptr, u"Name", Format(u"N%.4d", {No})), 0);
    ASSERT_EQ(C->SetFieldAsStringW(nullptr, u"Price", IntToStr(Price)), 0);
    ASSERT_EQ(C->SetFieldAsStringW(nullptr, u"CustId", IntToStr(CustId)), 0);
    ASSERT_EQ(DozTableAppendConfirm(FTbl), 0) << LastError();
  }
  // Reads the cursor's current record as text and converts it, so -1 means the text was no
  // integer. It also works on a record being appended and not yet confirmed, as the detail append
  // test uses it.
  int32_t Field(int16_t Tbl, const char16_t* Column) {
    TDozCursor* Cur = GetCursor(Tbl);
    String Text;
    Cur->Accessor().GetAsString(Cur->Relation().FindColumn(Column, false), Text);
    return StrToIntDef(Text, -1);
  }
  // The records the cursor walks from First, as (record number, value of Column).
  std::vector<std::pair<int32_t, int32_t>> Walk(int16_t Tbl, const char16_t* Column = u"Price") {
    // Goes on while the move returns 0 or 1; any other result ends the walk. On an empty set the
    // first call already gives a negative code such as -11, and the result is an empty vector. The
    // walk moves the cursor, so a test that needs a position sets it afterwards.
    std::vector<std::pair<int32_t, int32_t>> Rows;
    for (int32_t R = DozTableFirst(Tbl); R == 1 || R == 0; R = DozTableMoveBy(Tbl, 1))
      Rows.emplace_back(DozTableGetRecNo(Tbl), Field(Tbl, Column));
    return Rows;
  }
  // The interface calls return a general code such as -44 or -50, and the specific cause is read
  // here from the session. Tests clear the last error first where an older code could be taken for
  // the new one.
  int16_t LastErrorCode() {
    int16_t Code = 0;
    char16_t Msg[256];
    DozSessGetLastError(FSess, Code, Msg, 255);
    return Code;
  }

  int16_t FOrdersRltn = 0;
  int16_t FTbl = 0;
  TDozCursor* C = nullptr;
};

// The same condition must give the same rows in mode 1, which yields a static filter, and in mode
// 15, which yields an incremental one.
TEST_F(CursorFilter, PriceAbove50LeavesTheSameRowsStaticIncrementalAndAfterAnIndexChange) {
  AppendOrders(kOrders);
  for (int16_t Mode : {1, 15}) {
    SCOPED_TRACE(Mode);
    // The first pass leaves ByName set, so the second pass has to go back to no index to start
    // from the same state.
    ASSERT_EQ(DozTableSetIndex(FTbl, u"", false), 0);
    ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price > 50", Mode, false), 0) << LastError();
    EXPECT_EQ(C->ActiveFilterKind(), Mode == 1 ? tfkStatic : tfkIncremental);
    auto Rows = Walk(FTbl);
    // Prices 51 to 96 are 46 values with 10 records each, which makes 460.
    EXPECT_EQ(Rows.size(), 460u);
    EXPECT_EQ(DozTableGetRowCount(FTbl), 460);
    for (const auto& [RecNo, Price] : Rows) EXPECT_GT(Price, 50) << RecNo;
    // A new sort order rebuilds the cursor; the filter stays in force.
    ASSERT_EQ(DozTableSetIndex(FTbl, u"ByName", false), 0) << LastError();
    Rows = Walk(FTbl);
    ASSERT_EQ(Rows.size(), 460u);
    EXPECT_EQ(DozTableGetRowCount(FTbl), 460);
    for (size_t I = 1; I < Rows.size(); ++I) {
      EXPECT_GT(Rows[I].second, 50);
      EXPECT_LT(Rows[I - 1].first, Rows[I].first);  // names follow the record numbers
    }
    // Switching the filter off must bring back all 1,000 rows, and it also gives the next mode an
    // unfiltered start.
    ASSERT_EQ(DozTableActivateFilter(FTbl, false), 0);
    EXPECT_EQ(Walk(FTbl).size(), static_cast<size_t>(kOrders));
  }
}

// Rows is taken before any edit and serves as the reference for both halves. Removing its entry 10
// leaves the last two entries valid, so they can still be used for the case at the end of the
// list.
TEST_F(CursorFilter, ListedRecordThatNoLongerMatchesLeavesWithTheCursorOnTheNextOne) {
  AppendOrders(kOrders);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price > 50", 1, false), 0) << LastError();
  EXPECT_EQ(C->Accessor().AccessType(), tatBookmarks);  // the list is the path at once
  const auto Rows = Walk(FTbl);
  ASSERT_EQ(Rows.size(), 460u);
  // The list starts at record 52 (price 51), so entry 10 is record 62 with price 61. Once its
  // price is 0 it drops out, and the cursor has to stand on record 63.
  ASSERT_EQ(DozTableSetRecNo(FTbl, static_cast<uint32_t>(Rows[10].first)), Rows[10].first);
  ASSERT_EQ(DozTableEdit(FTbl), 0);
  ASSERT_EQ(C->SetFieldAsStringW(nullptr, u"Price", u"0"), 0);
  ASSERT_EQ(DozTableEditConfirm(FTbl), 0) << LastError();
  EXPECT_EQ(DozTableGetRecNo(FTbl), Rows[11].first);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 459);
  EXPECT_EQ(Walk(FTbl).size(), 459u);
  // The last listed record has no next one: the cursor goes to the one before.
  ASSERT_EQ(DozTableSetRecNo(FTbl, static_cast<uint32_t>(Rows.back().first)), Rows.back().first);
  ASSERT_EQ(DozTableEdit(FTbl), 0);
  ASSERT_EQ(C->SetFieldAsStringW(nullptr, u"Price", u"1"), 0);
  ASSERT_EQ(DozTableEditConfirm(FTbl), 0);
  EXPECT_EQ(DozTableGetRecNo(FTbl), Rows[Rows.size() - 2].first);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 458);
}

// Appending through the filtered cursor itself updates both results without a refresh; the next
// test covers changes made through another cursor.
TEST_F(CursorFilter, NewRecordThatMatchesJoinsTheActiveList) {
  AppendOrders(20);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price > 10", 1, false), 0) << LastError();
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price < 3", 1, true), 0) << LastError();
  // Prices are 0 to 19 here: 11 to 19 give the nine active rows, and 0 to 2 give the three marks
  // of the background filter.
  ASSERT_EQ(DozTableGetRowCount(FTbl), 9);
  ASSERT_EQ(C->CountMarks(), 3);
  AppendOrder(20, 60, 0);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 10);
  EXPECT_EQ(C->CountMarks(), 3);
  AppendOrder(21, 1, 0);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 10);
  EXPECT_EQ(C->CountMarks(), 4);  // the background filter's result follows too
  // Order 21 is the 22nd row appended, hence record 22.
  EXPECT_TRUE(C->IsMarked(22));
}

TEST_F(CursorFilter, RefreshRecomputesStaticFiltersAfterAnotherCursorsChange) {
  AppendOrders(200);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price > 90", 1, false), 0) << LastError();
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price < 2", 1, true), 0) << LastError();
  // Prices 91 to 96 occur twice in 200 rows, which gives 12; prices 0 and 1 occur three times,
  // which gives 6 marks.
  ASSERT_EQ(DozTableGetRowCount(FTbl), 12);
  ASSERT_EQ(C->CountMarks(), 6);
  // A second cursor on the same relation changes the data, so FTbl's static results are out of
  // date until the refresh. The append adds one row above 90 and the delete takes away one row
  // below 2.
  const int16_t Other = DozTableCreate(FOrdersRltn, u"other");
  ASSERT_GT(Other, 0);
  ASSERT_EQ(DozTableAppend(Other), 0);
  ASSERT_EQ(GetCursor(Other)->SetFieldAsStringW(nullptr, u"Price", u"95"), 0);
  ASSERT_EQ(DozTableAppendConfirm(Other), 0);
  ASSERT_EQ(DozTableSetRecNo(Other, 1), 1);
  ASSERT_EQ(DozTableDeleteRecord(Other), 0);  // Price 0: one mark less
  EXPECT_TRUE(C->Dirty());
  EXPECT_EQ(DozTableRefresh(FTbl, true), 1);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 13);
  EXPECT_EQ(C->CountMarks(), 5);
  // The first refresh returned 1 because there was something to recompute; with no change since,
  // the second returns 0.
  EXPECT_EQ(DozTableRefresh(FTbl, true), 0);
}

// Each step works on the marks left by the one before: mode 7 adds the matches, mode 6 keeps only
// marks that also match, and mode 3 removes the matches. The counts therefore run 11, 2, 0, and
// the steps can't be reordered.
TEST_F(CursorFilter, MarkModesAddRemoveAndKeepByCondition) {
  AppendOrders(kOrders);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price = 3", 7, true), 0) << LastError();
  EXPECT_EQ(C->UserFilterKind(), tfkBookmarks);
  ASSERT_EQ(C->CountMarks(), 11);
  for (int32_t I = 0; I < kOrders; ++I)
    EXPECT_EQ(C->IsMarked(I + 1), I % 97 == 3) << I;
  EXPECT_EQ(DozTableSetSQLFilter(FTbl, u"CustId = 0", 6, true), 0);
  EXPECT_EQ(C->CountMarks(), 2);  // 100 and 585 of the eleven
  EXPECT_EQ(DozTableSetSQLFilter(FTbl, u"Price = 3", 3, true), 0);
  EXPECT_EQ(C->CountMarks(), 0);
  // Without the background flag a mark mode changes nothing.
  EXPECT_EQ(DozTableSetSQLFilter(FTbl, u"Price = 3", 7, false), 0);
  EXPECT_EQ(C->CountMarks(), 0);
}

TEST_F(CursorFilter, MarkingAgainListsEveryRecordOnce) {
  AppendOrders(kOrders);
  // Once over marks, once over an incremental background filter that first becomes the matches.
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price = 3", 7, true), 0) << LastError();
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price = 3", 7, true), 0) << LastError();
  EXPECT_EQ(C->CountMarks(), 11);
  // Prices 0 to 9 occur 11 times each, so 110 records meet this condition. The 11 expected below
  // shows that they do not stay behind as marks.
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price < 10", 15, true), 0) << LastError();
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price = 3", 7, true), 0) << LastError();
  EXPECT_EQ(C->CountMarks(), 11);
  ASSERT_EQ(DozTableActivateFilter(FTbl, true), 0);
  // Walking the activated marks checks the list itself and not just its count.
  EXPECT_EQ(Walk(FTbl).size(), 11u);
}

TEST_F(CursorFilter, MarkingARecordTwiceListsItOnce) {
  AppendOrders(20);
  for (int32_t RecNo : {4, 9, 4}) ASSERT_EQ(DozTableAddMark(FTbl, RecNo), 0);
  EXPECT_EQ(C->CountMarks(), 2);
  ASSERT_EQ(DozTableActivateFilter(FTbl, true), 0);
  EXPECT_EQ(Walk(FTbl).size(), 2u);
}

// An activated background filter stops being reported as the user filter, and switching it off
// puts it back there. The second activation shows that its result survived the round trip.
TEST_F(CursorFilter, BackgroundFilterWaitsForActivation) {
  AppendOrders(200);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price < 10", 1, true), 0) << LastError();
  EXPECT_EQ(C->UserFilterKind(), tfkStatic);
  // Prices 0 to 5 occur three times and 6 to 9 twice in 200 rows: 18 + 8 = 26.
  EXPECT_EQ(C->CountMarks(), 26);  // its result is held in the marks
  EXPECT_EQ(Walk(FTbl).size(), 200u);
  ASSERT_EQ(DozTableActivateFilter(FTbl, true), 0);
  EXPECT_EQ(C->UserFilterKind(), tfkNone);
  EXPECT_EQ(Walk(FTbl).size(), 26u);
  ASSERT_EQ(DozTableActivateFilter(FTbl, false), 0);
  EXPECT_EQ(Walk(FTbl).size(), 200u);
  EXPECT_EQ(C->UserFilterKind(), tfkStatic);
  ASSERT_EQ(DozTableActivateFilter(FTbl, true), 0);  // and again
  EXPECT_EQ(Walk(FTbl).size(), 26u);
}

TEST_F(CursorFilter, ReplacedIncrementalConditionLeavesTheAccessor) {
  AppendOrders(200);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price < 10", 15, false), 0) << LastError();
  // An incremental filter hangs on the accessor as a condition, while a static one leaves the
  // accessor's filter null. That pointer tells whether the old condition is really gone; had it
  // stayed, no row could meet both.
  EXPECT_NE(C->Accessor().Filter(), nullptr);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price > 90", 1, false), 0) << LastError();
  EXPECT_EQ(C->Accessor().Filter(), nullptr);
  EXPECT_EQ(Walk(FTbl).size(), 12u);  // 91..96 twice, none of them below 10
  // An incremental filter in the background, activated, filters record by record again.
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price < 10", 15, true), 0);
  ASSERT_EQ(DozTableActivateFilter(FTbl, true), 0);
  EXPECT_NE(C->Accessor().Filter(), nullptr);
  EXPECT_EQ(Walk(FTbl).size(), 26u);
  // An empty text switches a directly set filter off.
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"", 1, false), 0);
  EXPECT_EQ(C->ActiveFilterKind(), tfkNone);
  EXPECT_EQ(C->Accessor().Filter(), nullptr);
  EXPECT_EQ(Walk(FTbl).size(), 200u);
}

TEST_F(CursorFilter, LocateMovesOnlyWithMode5) {
  AppendOrders(kOrders);
  ASSERT_EQ(DozTableFirst(FTbl), 1);
  const int32_t Start = DozTableGetRecNo(FTbl);
  // In these modes the call still reports the match with 1 but leaves the cursor where it was.
  for (uint16_t Mode : {1, 4, 7, 15}) {
    EXPECT_EQ(DozTableLocateRec3(FTbl, u"Price = 40 AND CustId = 3", Mode), 1) << Mode;
    EXPECT_EQ(DozTableGetRecNo(FTbl), Start) << Mode;
  }
  EXPECT_EQ(DozTableLocateRec3(FTbl, u"Price = 40 AND CustId = 3", 5), 1);
  EXPECT_EQ(Field(FTbl, u"Price"), 40);
  EXPECT_EQ(Field(FTbl, u"CustId"), 3);
  EXPECT_EQ(DozTableGetRecNo(FTbl), 428 + 1);  // the first i with i mod 97 = 40 and i mod 5 = 3
  // A search without a match returns 0 and keeps the position reached by the one before.
  EXPECT_EQ(DozTableLocateRec3(FTbl, u"Price = 200", 5), 0);
  EXPECT_EQ(DozTableGetRecNo(FTbl), 429);
  // Only records the cursor shows are found.
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"CustId <> 3", 1, false), 0);
  EXPECT_EQ(DozTableLocateRec3(FTbl, u"Price = 40 AND CustId = 3", 5), 0);
}

TEST_F(CursorFilter, BadConditionsGiveMinus44WithTheErrorRecorded) {
  AppendOrders(10);
  struct Case {
    const char16_t* Text;
    int16_t Error;
  } Cases[] = {{u"Price >", -25}, {u"Price > 50 Xor Price < 3", -25}, {u"NoColumn = 1", -50}};
  TDozServices& Services = C->Session().Services();
  for (const Case& K : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(K.Text));
    for (int16_t Mode : {1, 7, 15}) {
      Services.ClearLastError();
      // Mode 7 is given the background flag because a mark mode does nothing without it.
      EXPECT_EQ(DozTableSetSQLFilter(FTbl, K.Text, Mode, Mode == 7), -44);
      EXPECT_EQ(LastErrorCode(), K.Error);
    }
    Services.ClearLastError();
    EXPECT_EQ(DozTableLocateRec3(FTbl, K.Text, 5), -44);
    EXPECT_EQ(LastErrorCode(), K.Error);
  }
  EXPECT_EQ(C->ActiveFilterKind(), tfkNone);
  EXPECT_EQ(Walk(FTbl).size(), 10u);
  // Procedural-language conditions filter as the SQL form does; a bad one raises its error.
  C->SetUserSqlFilter(u"Price > 1", tesReradUVI, 1, false);
  const size_t Sql = Walk(FTbl).size();
  // With prices 0 to 9 the condition must drop some rows; otherwise two forms that both filter
  // nothing would pass as equal.
  EXPECT_LT(Sql, 10u);
  C->SetUserSqlFilter(u"Price > 1", tesZuvudOD, 1, false);
  EXPECT_EQ(Walk(FTbl).size(), Sql);
  // Called on the cursor object, a bad condition throws; the interface functions above report it
  // as -44.
  EXPECT_THROW(C->SetUserSqlFilter(u"Price >", tesZuvudOD, 1, false), EDozEngine);
}

// Customers 1..3 (record ids 1..3) and seven orders: customer 2 has prices 30, 10 and 20.
class CursorLink : public CursorFilter {
 protected:
  // The base SetUp has to run first, as it opens the session and the order cursor that AppendOrder
  // writes to.
  void SetUp() override {
    CursorFilter::SetUp();
    ASSERT_EQ(CreateTable(FDir.Path("db/Customers.tdbt"),
                          {{u"Id", kColumnTypeRecordId, 1}, {u"Name", kColumnTypeWideString, 40}},
                          {}),
              0);
    FCustomersRltn = DozSessOpenTable(FSess, u"Customers", u"", 15, true, false);
    ASSERT_GT(FCustomersRltn, 0) << LastError();
    FMaster = DozTableCreate(FCustomersRltn, u"Customers");
    ASSERT_GT(FMaster, 0);
    TDozCursor* M = GetCursor(FMaster);
    for (const char16_t* Name : {u"Anna", u"Bela", u"Cecil"}) {
      ASSERT_EQ(DozTableAppend(FMaster), 0);
      ASSERT_EQ(M->SetFieldAsStringW(nullptr, u"Name", Name), 0);
      ASSERT_EQ(DozTableAppendConfirm(FMaster), 0) << LastError();
    }
    // Pairs of price and customer, stored as records 1 to 7. Customer 2 owns records 2, 4 and 6,
    // so sorting by price gives 4, 6, 2, which differs from record order. The last order has
    // customer 0, which no master record matches.
    const int32_t Orders[][2] = {{5, 1}, {30, 2}, {7, 3}, {10, 2}, {8, 3}, {20, 2}, {9, 0}};
    int32_t No = 0;
    for (const auto& O : Orders) AppendOrder(No++, O[0], O[1]);
  }
  int16_t FCustomersRltn = 0;
  int16_t FMaster = 0;
};

TEST_F(CursorLink, DetailShowsTheCustomersOrdersSortedByPrice) {
  ASSERT_EQ(DozTableSetRecNo(FMaster, 2), 2);
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 2, u"Orders[CustId]=Customers[Id]", u"Price"), 0)
      << LastError();
  using Rows = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Walk(FTbl), (Rows{{4, 10}, {6, 20}, {2, 30}}));
  EXPECT_EQ(DozTableGetRowCount(FTbl), 3);
  EXPECT_EQ(C->PrimHdl(), FMaster);
  // Without a sort order in the order the plan found them.
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 2, u"Orders[CustId]=Customers[Id]", u""), 0);
  EXPECT_EQ(Walk(FTbl).size(), 3u);
  // The record number passed selects the customer: FMaster was set to record 2 above, and this
  // call asks for 3.
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 3, u"Orders[CustId]=Customers[Id]", u"Price"), 0);
  EXPECT_EQ(Walk(FTbl), (Rows{{3, 7}, {5, 8}}));
  // Master record 0 shows none.
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 0, u"Orders[CustId]=Customers[Id]", u"Price"), 0);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 0);
  EXPECT_EQ(DozTableFirst(FTbl), -11);
  // Unlinked, the cursor shows every order again.
  ASSERT_EQ(DozTableLink(FTbl, 0, 0, u"", u""), 0);
  EXPECT_EQ(Walk(FTbl).size(), 7u);
}

TEST_F(CursorLink, FilterOnALinkedCursorNarrowsTheDetail) {
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 2, u"Orders[CustId]=Customers[Id]", u"Price"), 0);
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price > 15", 1, false), 0) << LastError();
  using Rows = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Walk(FTbl), (Rows{{6, 20}, {2, 30}}));
  // This condition replaces the one before but not the link: the row with price 10 comes back,
  // while prices 5, 7, 8 and 9 of other customers stay out.
  ASSERT_EQ(DozTableSetSQLFilter(FTbl, u"Price < 25", 15, false), 0) << LastError();
  EXPECT_EQ(Walk(FTbl), (Rows{{4, 10}, {6, 20}}));
  // A new master record keeps the incremental condition over the new detail list.
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 3, u"Orders[CustId]=Customers[Id]", u"Price"), 0);
  EXPECT_EQ(C->ActiveFilterKind(), tfkIncremental);
  EXPECT_EQ(Walk(FTbl), (Rows{{3, 7}, {5, 8}}));
}

TEST_F(CursorLink, AppendThroughADetailTakesTheMastersKey) {
  ASSERT_EQ(DozTableSetRecNo(FMaster, 2), 2);
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 2, u"Orders[CustId]=Customers[Id]", u"Price"), 0);
  ASSERT_EQ(DozTableAppend(FTbl), 0);
  ASSERT_EQ(C->SetFieldAsStringW(nullptr, u"Price", u"15"), 0);
  // The key is already in the new record before the confirm, though the test sets only the price.
  EXPECT_EQ(Field(FTbl, u"CustId"), 2);
  ASSERT_EQ(DozTableAppendConfirm(FTbl), 0) << LastError();
  EXPECT_EQ(DozTableGetRowCount(FTbl), 4);
  EXPECT_EQ(Field(FTbl, u"Price"), 15);
}

TEST_F(CursorLink, SelfLinkLeavesNoAliasBehind) {
  // Goes through every relation index of the catalog and counts names that begin with "Alias",
  // ignoring case. Empty slots give null and are skipped.
  const auto Aliases = [&] {
    int Count = 0;
    TDozCatalog& Cat = C->Catalog();
    for (TDozRltnIdx I = 1; I <= kMaxRltnIdx; ++I)
      if (TDozRelation* R = Cat.GetRelation(I); R != nullptr && CompareTextFolded(R->StdName().substr(0, 5), u"Alias") == 0)
        ++Count;
    return Count;
  };
  const int16_t Master = DozTableCreate(FOrdersRltn, u"Parents");
  ASSERT_GT(Master, 0);
  ASSERT_EQ(DozTableSetRecNo(Master, 2), 2);
  // Master and detail are the same table, so one relation plays both parts in the join; the check
  // after the walk makes sure no extra name for it stays in the catalog.
  ASSERT_EQ(DozTableLink(FTbl, Master, 2, u"Orders[CustId]=Orders[Id]", u"Price"), 0) << LastError();
  // The orders whose CustId is the master order's record id 2.
  using Rows = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Walk(FTbl), (Rows{{4, 10}, {6, 20}, {2, 30}}));
  EXPECT_EQ(Aliases(), 0);
}

TEST_F(CursorLink, LockedDetailTableFailsTheLinkWithTheLockError) {
  const int16_t Other = DozSessCreate(FDir.Path("db").c_str());
  ASSERT_GE(Other, 1);
  ASSERT_EQ(DozSessOpenDb(Other, FDir.Path("db").c_str(), u"", u"", 0, 0), 0);
  const int16_t OtherRltn = DozSessOpenTable(Other, u"Orders", u"", 15, true, false);
  ASSERT_GT(OtherRltn, 0);
  const int16_t OtherTbl = DozTableCreate(OtherRltn, u"Orders");
  ASSERT_GT(OtherTbl, 0);
  // The lock is taken in a second session, so the link in the first one has to wait for it.
  ASSERT_EQ(DozTableLock(OtherTbl, 2, 1), 0);
  SetLockPollCount(10);  // the wait gives up soon
  C->Session().Services().ClearLastError();
  EXPECT_EQ(DozTableLink(FTbl, FMaster, 2, u"Orders[CustId]=Customers[Id]", u"Price"), -50);
  EXPECT_NE(LastErrorCode(), 0);
  // A failed link shows no rows at all rather than every order.
  EXPECT_EQ(DozTableGetRowCount(FTbl), 0);
  ASSERT_EQ(DozTableUnlock(OtherTbl, 2), 0);
  // The same call works once the lock is gone, so the failure leaves the cursor usable.
  EXPECT_EQ(DozTableLink(FTbl, FMaster, 2, u"Orders[CustId]=Customers[Id]", u"Price"), 0);
  EXPECT_EQ(DozTableGetRowCount(FTbl), 3);
  // The poll count is set without naming a session, so the short wait is reset here for the tests
  // that follow.
  InitLockSettings();
}

TEST_F(CursorLink, LinkAcrossSessionsAndBadRelationColumnsAreRecorded) {
  const int16_t Other = DozSessCreate(FDir.Path("db").c_str());
  ASSERT_EQ(DozSessOpenDb(Other, FDir.Path("db").c_str(), u"", u"", 0, 0), 0);
  const int16_t OtherRltn = DozSessOpenTable(Other, u"Customers", u"", 15, true, false);
  const int16_t OtherTbl = DozTableCreate(OtherRltn, u"Customers");
  ASSERT_GT(OtherTbl, 0);
  EXPECT_EQ(DozTableLink(FTbl, OtherTbl, 1, u"", u""), -50);
  // Both failing links return -50, and only the recorded code tells them apart: -16 for a master
  // from another session, -154 for the bad relation columns.
  EXPECT_EQ(LastErrorCode(), -16);
  EXPECT_EQ(DozTableLink(FTbl, FMaster, 1, u"Orders[Price]=Customers[]", u""), -50);
  EXPECT_EQ(LastErrorCode(), -154);
}

TEST_F(CursorLink, WordFilterOnALinkedCursorKeepsToTheDetail) {
  // The dictionary table has to exist before the full-text index is created, since the index
  // refers to it by name.
  ASSERT_EQ(CreateTable(FDir.Path("db/dict.tdbt"),
                        {{u"Word", kColumnTypeWideString, 40}, {u"Id", kColumnTypeRecordId, 1}},
                        {{u"Word", u"Word"}}),
            0);
  // The cursor hands out its relation under a more general type, while the full-text index is
  // created through the base table type.
  auto* Orders = dynamic_cast<TDozBaseTable*>(&C->Relation());
  ASSERT_NE(Orders, nullptr);
  ASSERT_GT(Orders->NewFullTextIndex(u"ft", u"Name", u"dict", u"", nullptr, nullptr), 0)
      << LastError();
  // Unlinked, a word filter set while no filter is active waits in the background.
  ASSERT_EQ(DozTableSetWordFilter(FTbl, u"ft", u"N0002", 0), 0) << LastError();
  EXPECT_EQ(C->UserFilterKind(), tfkStatic);
  EXPECT_EQ(C->CountMarks(), 1);
  ASSERT_EQ(DozTableLink(FTbl, FMaster, 2, u"Orders[CustId]=Customers[Id]", u"Price"), 0);
  EXPECT_EQ(C->CountMarks(), 0);  // record 3 is no order of customer 2
  // On the linked cursor (its detail list active) the word filter is set active and stays
  // within the customer's orders.
  ASSERT_EQ(DozTableSetWordFilter(FTbl, u"ft", u"N0002", 0), 0) << LastError();
  EXPECT_EQ(DozTableGetRowCount(FTbl), 0);
  // N0003 is record 4, an order of customer 2, so it is the one row left. N0002 above is record 3
  // and belongs to customer 3, which is why that filter came out empty.
  ASSERT_EQ(DozTableSetWordFilter(FTbl, u"ft", u"N0003", 0), 0) << LastError();
  using Rows = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Walk(FTbl), (Rows{{4, 10}}));
  // The component's full-text marking goes the same way.
  TDozFullTextSearch Search{};
  // Six characters are copied: the five of the word and the terminating zero.
  std::char_traits<char16_t>::copy(Search.Expression, u"N0005", 6);
  ASSERT_EQ(DozTableMarkFullText(FTbl, Search, false, nullptr), 0) << LastError();
  EXPECT_EQ(Walk(FTbl), (Rows{{6, 20}}));
}

}  // namespace
}  // namespace doz
