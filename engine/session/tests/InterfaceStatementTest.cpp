// Tests of the flat interface's statement functions, called as the query component calls them:
// create, set the text, declare parameters, prepare for a kind of result, set the values,
// execute, open the result as a "ResultTable" handle and read it, unprepare and delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceStatement.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/sql/DozStatement.h"

namespace doz {
namespace {

using namespace interfacetest;

constexpr int16_t kTip = 1, kBar = 2, kAr = 3, kErt = 4;

// The films' type statistics as its window runs it (three lines, two blanks after the first
// comma, no ORDER BY).
constexpr const char16_t* kTypeStatistics =
    u"SELECT TIP,  COUNT(TIP) as CTIP, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\n"
    u"FROM Film\r\n"
    u"GROUP BY TIP";

struct FilmRow {
  std::optional<String> Tip;  // nullopt: no type
  int32_t Bar, Ar, Ert;
};

// The names fixture plus a film table (TIP wide string, BAR, AR, ERT whole numbers, all
// nullable) created through the interface and filled through a table handle.
class StatementInterface : public InterfaceFixture {
 protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    TDozFieldSpec Fields[] = {Field(u"TIP", kColumnTypeWideString, 20, 0x20),
                              Field(u"BAR", kColumnTypeInteger, 0, 0x20),
                              Field(u"AR", kColumnTypeInteger, 0, 0x20),
                              Field(u"ERT", kColumnTypeInteger, 0, 0x20)};
    TDozTableInfo Info{};
    Put(Info.FileName, u"Film");
    Info.Level = 6;
    Info.EncryptionMethod = temDefault;
    Info.Capacity = 100;
    ASSERT_EQ(DozSessCreateTable(FSess, Info, u"", 4, Fields, 0, nullptr, 0, nullptr, 0, nullptr), 0)
        << LastError();
    const int16_t Film = DozSessOpenTable(FSess, u"Film", u"", 15, true, false);
    ASSERT_GT(Film, 0) << LastError();
    const int16_t Tbl = DozTableCreate(Film, u"Film");
    ASSERT_GT(Tbl, 0);
    RecordImage Image(Tbl);
    for (const FilmRow& Row : Films()) {
      ASSERT_EQ(DozTableAppend(Tbl), 0);
      ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
      if (Row.Tip) Image.SetWide(kTip, *Row.Tip);
      else WriteNullField(Image.Data(), Image.Spec(kTip).InternalPosition, Image.Spec(kTip).InternalSize,
                          kColumnTypeWideString, true, 6);
      Image.SetInt32(kBar, Row.Bar);
      Image.SetInt32(kAr, Row.Ar);
      Image.SetInt32(kErt, Row.Ert);
      ASSERT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
      ASSERT_EQ(DozTableAppendConfirm(Tbl), 0) << LastError();
    }
    ASSERT_EQ(DozTableDelete(Tbl), 0);
  }

  static std::vector<FilmRow> Films() {
    return {{u"Krimi", 100, 200, 300}, {u"Drama", 10, 20, 30},        {u"Krimi", 1, 2, 3},
            {u"", 5, 5, 5},            {std::nullopt, 7, 7, 7},       {u"Western", 1000, 2000, 3000},
            {u"Drama", 20, 40, 60}};
  }

  // A statement with Text, prepared for CursorType.
  int16_t Prepared(const String& Text, int16_t CursorType) {
    const int16_t Stmt = DozSessCreateStatement(FSess);
    EXPECT_GE(Stmt, 1);
    EXPECT_EQ(DozStmtSetSqlText(Stmt, Text.c_str()), 0) << LastError();
    EXPECT_EQ(DozStmtPrepare(Stmt, CursorType), 0) << LastError();
    return Stmt;
  }

  // Every row of a table handle from the first, its fields joined by "|".
  static std::vector<String> Rows(int16_t Tbl) {
    std::vector<String> Result;
    RecordImage Image(Tbl);
    const int16_t Count = DozTableGetNumFields(Tbl);
    for (int32_t R = DozTableFirst(Tbl); R >= 0; R = DozTableMoveBy(Tbl, 1)) {
      EXPECT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
      String Row;
      for (int16_t F = 1; F <= Count; ++F) Row += (F > 1 ? u"|" : u"") + Image.Text(F);
      Result.push_back(Row);
      if (Result.size() > 100) break;  // a cursor that never ends fails below, not forever
    }
    return Result;
  }
};

// Cursor type 0 is the statistics windows' (the query is not live), 2 a live query's.
class StatementResultKinds : public StatementInterface, public ::testing::WithParamInterface<int16_t> {};

INSTANTIATE_TEST_SUITE_P(CursorTypes, StatementResultKinds, ::testing::Values(int16_t{0}, int16_t{2}));

TEST_P(StatementResultKinds, TypeStatisticsOpenAsResultTableThatOutlivesTheStatement) {
  const int16_t Stmt = Prepared(kTypeStatistics, GetParam());
  ASSERT_EQ(DozStmtClearParams(Stmt), 0);
  ASSERT_GE(DozStmtExecute(Stmt), 0) << LastError();
  const int16_t Result = DozStmtCreateResultTableHdl(Stmt);
  ASSERT_GT(Result, 0) << LastError();
  EXPECT_EQ(GetCursor(Result)->Accessor().Tag(), u"ResultTable");
  EXPECT_EQ(DozTableGetFieldNo(Result, u"CTIP"), 2);
  // The cursor reads the groups by the index the statement chose for them.
  const uint8_t IndexNo = GetSqlStatement(Stmt)->GetResultIndexNo();
  ASSERT_LT(IndexNo, 128);
  char16_t Access[64] = {};
  ASSERT_EQ(DozTableGetAccess(Result, Access, 63), 0);
  EXPECT_EQ(String(Access), GetCursor(Result)->Relation().GetIndexFile(IndexNo)->Name());

  // One row per type: the named types in the order of the result's index, after the empty type
  // (counted) and the missing one (its count 0); each with its films' sums.
  const std::vector<String> Expected{u"Drama|2|30|60|90", u"Krimi|2|101|202|303",
                                     u"Western|1|1000|2000|3000"};
  const auto Check = [&] {
    const std::vector<String> Got = Rows(Result);
    ASSERT_EQ(Got.size(), 5u);
    EXPECT_EQ(std::vector<String>(Got.begin() + 2, Got.end()), Expected);
    std::vector<String> Unnamed(Got.begin(), Got.begin() + 2);
    std::sort(Unnamed.begin(), Unnamed.end());
    EXPECT_EQ(Unnamed, (std::vector<String>{u"|0|7|7|7", u"|1|5|5|5"}));
    EXPECT_EQ(DozTableGetRowCount(Result), 5);
  };
  Check();
  // The component unprepares and deletes a statement it prepared for the open; the cursor stays.
  EXPECT_EQ(DozStmtUnprepare(Stmt), 0);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
  Check();
  EXPECT_EQ(DozTableDelete(Result), 0);
}

TEST_P(StatementResultKinds, ParametersAreDeclaredOnceAndReadAtEveryExecution) {
  const int16_t Stmt = DozSessCreateStatement(FSess);
  ASSERT_EQ(DozStmtSetSqlText(Stmt, u"SELECT TIP, BAR FROM Film WHERE BAR > :Min"), 0);
  ASSERT_EQ(DozStmtAddParam(Stmt, u"Min", kColumnTypeInteger, 0), 0);
  // A second declaration of the name is refused, and the caller hears so.
  EXPECT_EQ(DozStmtAddParam(Stmt, u"min", kColumnTypeString, 10), -71);
  ASSERT_EQ(DozStmtPrepare(Stmt, GetParam()), 0) << LastError();
  EXPECT_EQ(DozStmtSetParam(Stmt, u"Max", u"1", 1), -43);

  const auto BarsAbove = [&](const char16_t* Min, int32_t Size) {
    EXPECT_EQ(DozStmtClearParams(Stmt), 0);
    EXPECT_EQ(DozStmtSetParam(Stmt, u"Min", Min, Size), 0) << LastError();
    EXPECT_GE(DozStmtExecute(Stmt), 0) << LastError();
    const int16_t Result = DozStmtCreateResultTableHdl(Stmt);
    EXPECT_GT(Result, 0) << LastError();
    std::vector<String> Bars;
    for (const String& Row : Rows(Result)) Bars.push_back(Row.substr(Row.find(u'|') + 1));
    std::sort(Bars.begin(), Bars.end());
    EXPECT_EQ(DozTableDelete(Result), 0);
    return Bars;
  };
  EXPECT_EQ(BarsAbove(u"50", 2), (std::vector<String>{u"100", u"1000"}));
  EXPECT_EQ(BarsAbove(u"5", 1), (std::vector<String>{u"10", u"100", u"1000", u"20", u"7"}));
  // Null (length -1, or no value at all) compares as unknown: no row passes.
  EXPECT_TRUE(BarsAbove(u"", -1).empty());
  EXPECT_TRUE(BarsAbove(nullptr, 0).empty());
  // Cleared values stay null until set again.
  EXPECT_EQ(BarsAbove(u"999", 3), (std::vector<String>{u"1000"}));
  EXPECT_EQ(DozStmtClearParams(Stmt), 0);
  EXPECT_GE(DozStmtExecute(Stmt), 0);
  const int16_t Cleared = DozStmtCreateResultTableHdl(Stmt);
  EXPECT_EQ(DozTableGetRowCount(Cleared), 0);
  EXPECT_EQ(DozTableDelete(Cleared), 0);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

TEST_P(StatementResultKinds, FilterOnTheResultTableLeavesTheNonEmptyGroups) {
  const int16_t Stmt = Prepared(kTypeStatistics, GetParam());
  ASSERT_GE(DozStmtExecute(Stmt), 0) << LastError();
  const int16_t Result = DozStmtCreateResultTableHdl(Stmt);
  ASSERT_GT(Result, 0) << LastError();
  ASSERT_EQ(DozTableSetSQLFilter(Result, u"TIP <> '' and CTIP > 0", 1, false), 0) << LastError();
  EXPECT_EQ(Rows(Result), (std::vector<String>{u"Drama|2|30|60|90", u"Krimi|2|101|202|303",
                                               u"Western|1|1000|2000|3000"}));
  ASSERT_EQ(DozTableActivateFilter(Result, false), 0);
  EXPECT_EQ(Rows(Result).size(), 5u);
  EXPECT_EQ(DozTableDelete(Result), 0);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

// The application orders a query's result table by a field list: the rows read in that order
// from the first, and an order naming no field is refused with the order in force kept. (The
// result took the order and the call then raised, leaving the cursor's keys at the size of the
// result's empty order, and the first read wrote past them.)
TEST_P(StatementResultKinds, SortOrderOrdersTheResultTable) {
  const int16_t Stmt = Prepared(u"SELECT TIP, BAR FROM Film WHERE TIP <> ''", GetParam());
  ASSERT_GE(DozStmtExecute(Stmt), 0) << LastError();
  const int16_t Result = DozStmtCreateResultTableHdl(Stmt);
  ASSERT_GT(Result, 0) << LastError();
  const std::vector<String> ByBar{u"Krimi|1", u"Drama|10", u"Drama|20", u"Krimi|100",
                                  u"Western|1000"};
  ASSERT_EQ(DozTableSetSortOrder(Result, u"BAR"), 0) << LastError();
  EXPECT_EQ(Rows(Result), ByBar);
  EXPECT_LT(DozTableSetSortOrder(Result, u"Nothing"), 0);
  EXPECT_LT(DozTableSetSortOrder(Result, u"BAR,Nothing"), 0);
  EXPECT_EQ(Rows(Result), ByBar);
  EXPECT_EQ(DozTableSetSortOrder(Result, u"BAR"), 0) << LastError();
  EXPECT_EQ(Rows(Result), ByBar);
  EXPECT_EQ(DozTableDelete(Result), 0);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

TEST_F(StatementInterface, SyntaxErrorGives59WithItsRowAndColumn) {
  struct Case {
    const char16_t* Text;
    int32_t Row, Col;
  };
  const Case Cases[] = {
      {u"SELECT TIP FROM Film\r\nWHERE TIP IS 5", 2, 14},
      {u"SELECT TIP\r\nFROM Film JOIN Other\r\nGROUP BY TIP", 3, 1},
      {u"SELECT ROUND(BAR) FROM Film", 1, 17},
  };
  char16_t Format59[128];
  ASSERT_EQ(DozGetErrorMsg(-59, Format59, 127), 0);
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    const int16_t Stmt = DozSessCreateStatement(FSess);
    EXPECT_EQ(DozStmtSetSqlText(Stmt, C.Text), -59);
    int32_t Row = -1, Col = -1;
    EXPECT_EQ(DozStmtGetErrorPos(Stmt, Row, Col), 0);
    EXPECT_EQ(Row, C.Row);
    EXPECT_EQ(Col, C.Col);
    int16_t Code = 0;
    char16_t Msg[256] = {};
    EXPECT_EQ(DozSessGetLastError(FSess, Code, Msg, 255), 0);
    EXPECT_LT(Code, 0);
    EXPECT_FALSE(String(Msg).empty());
    // The component's first line names the same place.
    EXPECT_EQ(rtl::ToUtf8(Format(Format59, {Row, Col})),
              "The SQL command has an error at row " + std::to_string(C.Row) + ", column " +
                  std::to_string(C.Col));
    // The statement takes a sound text afterwards.
    EXPECT_EQ(DozStmtSetSqlText(Stmt, kTypeStatistics), 0);
    EXPECT_EQ(DozStmtPrepare(Stmt, 0), 0) << LastError();
    EXPECT_EQ(DozStmtDelete(Stmt), 0);
  }
}

TEST_F(StatementInterface, HandlesAreReusedLowestFirstAcrossSessions) {
  for (int16_t Expected : {1, 2, 3}) EXPECT_EQ(DozSessCreateStatement(FSess), Expected);
  EXPECT_EQ(DozStmtDelete(2), 0);
  EXPECT_EQ(DozStmtSetSqlText(2, kTypeStatistics), -104);
  const int16_t Other = DozSessCreate(u"other");
  ASSERT_GE(Other, 1);
  // A statement works on an open database: a session without one gets none.
  EXPECT_EQ(DozSessCreateStatement(Other), -105);
  ASSERT_EQ(DozSessOpenDb(Other, FDir.Path("db").c_str(), u"", u"", 0, 0), 0);
  EXPECT_EQ(DozSessCreateStatement(Other), 2);
  EXPECT_EQ(GetStmtSessionHdl(2), Other);
  EXPECT_EQ(DozSessCreateStatement(FSess), 4);
  EXPECT_EQ(GetStmtSessionHdl(4), FSess);
  EXPECT_EQ(DozSessCreateStatement(0), -105);
  EXPECT_EQ(DozSessCreateStatement(99), -105);
  // Closing a database deletes its session's statements, and only those.
  EXPECT_EQ(DozSessCloseDb(FSess), 0);
  for (int16_t Gone : {1, 3, 4}) EXPECT_EQ(DozStmtUnprepare(Gone), -104) << Gone;
  EXPECT_EQ(DozStmtUnprepare(2), 0);
  EXPECT_EQ(DozSessCreateStatement(Other), 1);
  // Positions end at 255: a local handle of 256 would be read as a remote session's.
  for (int16_t Expected = 3; Expected <= 255; ++Expected)
    ASSERT_EQ(DozSessCreateStatement(Other), Expected);
  EXPECT_EQ(DozSessCreateStatement(Other), -2);
  EXPECT_EQ(DozStmtDelete(200), 0);
  EXPECT_EQ(DozSessCreateStatement(Other), 200);
}

TEST_F(StatementInterface, EveryFunctionRefusesAnInvalidHandleWith104) {
  ASSERT_EQ(DozSessCreateStatement(FSess), 1);
  // 0 and negative handles, an empty position, one past the list, and remote forms whose session
  // is local or missing.
  for (int16_t Hdl : {0, -1, 2, 255, 256, 300, 2000}) {
    SCOPED_TRACE(Hdl);
    int32_t Row = 0, Col = 0;
    EXPECT_EQ(DozStmtSetSqlText(Hdl, u"SELECT TIP FROM Film"), -104);
    EXPECT_EQ(DozStmtAddParam(Hdl, u"P", 1, 0), -104);
    EXPECT_EQ(DozStmtClearParams(Hdl), -104);
    EXPECT_EQ(DozStmtSetParam(Hdl, u"P", u"x", 1), -104);
    EXPECT_EQ(DozStmtPrepare(Hdl, 0), -104);
    EXPECT_EQ(DozStmtExecute(Hdl), int32_t{-104});
    EXPECT_EQ(DozStmtCreateResultTableHdl(Hdl), -104);
    EXPECT_EQ(DozStmtGetErrorPos(Hdl, Row, Col), -104);
    EXPECT_EQ(DozStmtUnprepare(Hdl), -104);
    EXPECT_EQ(DozStmtDelete(Hdl), -104);
  }
  EXPECT_EQ(ClassifyStmtHdl(1), hcLocal);
}

TEST_F(StatementInterface, PrepareMapsCursorTypesAndKeepsThePreviousForAnUnknownOne) {
  const int16_t Stmt = DozSessCreateStatement(FSess);
  ASSERT_EQ(DozStmtSetSqlText(Stmt, u"SELECT TIP FROM Film"), 0);
  TDozStatement& S = *GetSqlStatement(Stmt);
  EXPECT_EQ(S.RequestedCursorType(), tctUnspecified);
  const std::pair<int16_t, TDozCursorType> Cases[] = {
      {0, tctStatic}, {7, tctStatic}, {1, tctKeySet}, {-1, tctKeySet}, {2, tctLiveResult}, {3, tctLiveResult}};
  for (const auto& [CursorType, Expected] : Cases) {
    SCOPED_TRACE(CursorType);
    EXPECT_EQ(DozStmtPrepare(Stmt, CursorType), 0) << LastError();
    EXPECT_EQ(S.RequestedCursorType(), Expected);
    EXPECT_EQ(DozStmtUnprepare(Stmt), 0);
  }
}

TEST_F(StatementInterface, RunCodesOfUnpreparedFailingAndEmptyStatements) {
  const int16_t Stmt = DozSessCreateStatement(FSess);
  ASSERT_EQ(DozStmtSetSqlText(Stmt, kTypeStatistics), 0);
  EXPECT_EQ(DozStmtExecute(Stmt), -46);
  // Not executed, nothing to read.
  EXPECT_EQ(DozStmtCreateResultTableHdl(Stmt), 0);

  // A table that does not exist fails the preparation; the cause is the session's last error.
  ASSERT_EQ(DozStmtSetSqlText(Stmt, u"SELECT TIP FROM NoSuchTable"), 0);
  EXPECT_EQ(DozStmtPrepare(Stmt, 0), -64);
  int16_t Code = 0;
  char16_t Msg[256] = {};
  DozSessGetLastError(FSess, Code, Msg, 255);
  EXPECT_LT(Code, 0);
  EXPECT_EQ(DozStmtExecute(Stmt), -46);

  EXPECT_EQ(DozStmtDelete(Stmt), 0);

  // No command at all: prepares and executes to 0 and has no result.
  const int16_t Empty = DozSessCreateStatement(FSess);
  EXPECT_EQ(DozStmtPrepare(Empty, 2), 0);
  EXPECT_EQ(DozStmtExecute(Empty), 0);
  EXPECT_EQ(DozStmtCreateResultTableHdl(Empty), 0);
  EXPECT_EQ(DozStmtDelete(Empty), 0);
}

TEST_F(StatementInterface, DataChangeCountsItsRowsAndHasNoResultTable) {
  const int16_t Stmt = DozSessCreateStatement(FSess);
  ASSERT_EQ(DozStmtSetSqlText(Stmt, u"UPDATE Film SET BAR = BAR + 1 WHERE BAR > 50"), 0);
  ASSERT_EQ(DozStmtPrepare(Stmt, 0), 0) << LastError();
  EXPECT_EQ(DozStmtExecute(Stmt), 2) << LastError();
  EXPECT_EQ(DozStmtCreateResultTableHdl(Stmt), 0);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);

  const int16_t Check = Prepared(u"SELECT BAR FROM Film WHERE BAR > 50", 0);
  ASSERT_GE(DozStmtExecute(Check), 0) << LastError();
  const int16_t Result = DozStmtCreateResultTableHdl(Check);
  ASSERT_GT(Result, 0) << LastError();
  std::vector<String> Bars = Rows(Result);
  std::sort(Bars.begin(), Bars.end());
  EXPECT_EQ(Bars, (std::vector<String>{u"1001", u"101"}));
  EXPECT_EQ(DozTableDelete(Result), 0);
  EXPECT_EQ(DozStmtDelete(Check), 0);
}

}  // namespace
}  // namespace doz
