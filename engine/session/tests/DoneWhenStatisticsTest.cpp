// The statistics statements of the film catalogue run through the flat interface as its query
// component runs them: parameters declared from their value's kind and set as texts, results read
// through a "ResultTable" handle. Tables are laid out as the catalogue keeps them (yyyy.mm.dd date
// texts, whole-number money).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/access/DozAccessor.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceStatement.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "platform/os/OsFiles.h"

namespace doz {
namespace {

using namespace interfacetest;

// What the query component declares for a parameter: type 1 with the length of its text for a
// value set as a string, type 16 and size 0 for one set as an integer.
struct TParam {
  // The declared length is not kept here. Prepared takes it from a parallel list of sizes.
  const char16_t* Name;
  int16_t Type;
};

// Tables are filled through the relation's accessor, while statements and their results go through
// the flat interface. The helpers share the session FSess that the base fixture provides.
class StatisticsFixture : public InterfaceFixture {
 protected:
  // Creates and opens a level-6 table of nullable columns and fills it with rows of texts
  // (nullptr: null).
  void MakeTable(const String& Name, std::vector<TDozFieldSpec> Fields,
                 const std::vector<std::vector<const char16_t*>>& Rows) {
    // Fields is taken by value, so the flag can be added to this copy. Without it the null entries
    // in the rows would have no column to go into.
    for (TDozFieldSpec& F : Fields) F.Options |= kColumnNullable;
    TDozTableInfo Info{};
    Put(Info.FileName, Name);
    Info.Level = 6;
    Info.EncryptionMethod = temDefault;
    Info.Capacity = 100;
    ASSERT_EQ(DozSessCreateTable(FSess, Info, u"", static_cast<int16_t>(Fields.size()), Fields.data(), 0, nullptr,
                                 0, nullptr, 0, nullptr),
              0)
        << LastError();
    const int16_t Rltn = DozSessOpenTable(FSess, Name.c_str(), u"", 15, true, false);
    ASSERT_GT(Rltn, 0) << LastError();
    // Rows are written through the accessor that the catalogue holds for this relation, so no
    // table handle is needed. GetRltnIdx turns the public handle into the catalogue's own index.
    TDozAccessor& A = *TDozLocalSession::GetLocalSession(FSess).Catalog().GetAccessor(TDozCatalog::GetRltnIdx(Rltn));
    for (const auto& Row : Rows) {
      ASSERT_EQ(A.Append(), 0);
      // Columns count from 0 in the row and from 1 in the table. A nullptr is stored as null and
      // u"" as an empty text; the grouping tests depend on that difference.
      for (size_t I = 0; I < Row.size(); ++I)
        ASSERT_EQ(A.SetAsStringW(static_cast<int16_t>(I + 1), Row[I] ? Row[I] : u"", Row[I] == nullptr), 0);
      ASSERT_EQ(A.Post(), 0) << LastError();
    }
  }
  // A statement prepared as the component prepares it: text, declarations, result kind.
  int16_t Prepared(const String& Text, std::initializer_list<TParam> Params, std::initializer_list<int32_t> Sizes,
                   int16_t CursorType) {
    // EXPECT is used throughout because gtest's ASSERT macros return without a value and so do not
    // fit a function that returns the handle. A failed step is reported and the next one still
    // runs.
    const int16_t Stmt = DozSessCreateStatement(FSess);
    EXPECT_GE(Stmt, 1);
    EXPECT_EQ(DozStmtSetSqlText(Stmt, Text.c_str()), 0) << LastError();
    auto Size = Sizes.begin();
    // Sizes is read in step with Params, one entry for each parameter, so it must be at least as
    // long. Names without a size would read past its end.
    for (const TParam& P : Params) EXPECT_EQ(DozStmtAddParam(Stmt, P.Name, P.Type, *Size++), 0) << LastError();
    EXPECT_EQ(DozStmtPrepare(Stmt, CursorType), 0) << LastError();
    return Stmt;
  }
  // Passes the values as the component does before every execution, then executes.
  int32_t Execute(int16_t Stmt, std::initializer_list<std::pair<const char16_t*, const char16_t*>> Values) {
    // The old values are dropped before new ones are set, while the statement stays prepared. That
    // lets a test run one statement several times with different bounds.
    EXPECT_EQ(DozStmtClearParams(Stmt), 0);
    for (const auto& [Name, Text] : Values)
      EXPECT_EQ(DozStmtSetParam(Stmt, Name, Text, static_cast<int32_t>(std::char_traits<char16_t>::length(Text))), 0)
          << LastError();
    // The answer is passed on unchecked, since one test expects a failure. A negative value means
    // the execution failed.
    return DozStmtExecute(Stmt);
  }
  // A field of the current record as text, "null" for a null field.
  static String FieldText(const RecordImage& Image, int16_t F) {
    const TDozFieldSpec& S = Image.Spec(F);
    // Data() is not a const member, hence the cast. The bytes are only read here.
    const uint8_t* B = const_cast<RecordImage&>(Image).Data();
    // Null is tested before any value is read, so that a null field gives "null" and an empty text
    // gives "". Without this order the two could not be told apart in a row.
    if (IsFieldNull(B, S.FldType, S.InternalPosition, S.InternalSize, Image.HasNullByte(F), 6)) return u"null";
    // Ansi string fields are decoded here and widened to the String the expectations use. Other
    // types are left to the image's own Text.
    if (S.FldType == kColumnTypeString) {
      AnsiString Text;
      ReadAnsiStringField(B, S.InternalPosition, S.InternalSize, Image.HasNullByte(F), 6, Text);
      return rtl::AnsiToUnicode(Text);
    }
    return Image.Text(F);
  }
  // Every row of the statement's result, in the order of its result table handle.
  std::vector<String> ResultRows(int16_t Stmt) {
    std::vector<String> Rows;
    // A fresh handle is made for this reading and deleted at the end, so that no result table
    // stays open when the test executes the statement again.
    const int16_t Tbl = DozStmtCreateResultTableHdl(Stmt);
    EXPECT_GT(Tbl, 0) << LastError();
    if (Tbl <= 0) return Rows;
    RecordImage Image(Tbl);
    // The walk ends at a negative record number. The limit on the row count stops a cursor that
    // would never reach its end.
    for (int32_t R = DozTableFirst(Tbl); R >= 0 && Rows.size() <= 100; R = DozTableMoveBy(Tbl, 1)) {
      EXPECT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
      String Row;
      // Fields are joined with a bar, so a group Akcio counted three times reads "Akcio|3", and a
      // null sum shows as "null" in its place.
      for (int16_t F = 1; F <= DozTableGetNumFields(Tbl); ++F) Row += (F > 1 ? u"|" : u"") + FieldText(Image, F);
      Rows.push_back(Row);
    }
    EXPECT_EQ(DozTableDelete(Tbl), 0);
    return Rows;
  }
  TDozFieldSpec ResultField(int16_t Stmt, int16_t F) {
    TDozFieldSpec Spec{};
    // Opens its own handle just to read the column's description, so it can be called after
    // ResultRows has deleted its handle.
    const int16_t Tbl = DozStmtCreateResultTableHdl(Stmt);
    EXPECT_EQ(DozTableGetFieldSpec(Tbl, F, Spec), 0);
    DozTableDelete(Tbl);
    return Spec;
  }
};

// Cursor type 0: a static result (RequestLive false); 2: a live one (the component's default).
class StatisticsKinds : public StatisticsFixture, public ::testing::WithParamInterface<int16_t> {};
// Each test written for this class runs twice, once with cursor type 0 and once with 2, and must
// give the same rows both times.
INSTANTIATE_TEST_SUITE_P(CursorTypes, StatisticsKinds, ::testing::Values(int16_t{0}, int16_t{2}));

TEST_P(StatisticsKinds, TypeListCountsEveryTypeInOrderWithEmptyAtOneAndNullAtZero) {
  MakeTable(u"T_torzs", {Field(u"TIP", kColumnTypeString, 20)},
            {{u"Krimi"}, {u"Drama"}, {u"Western"}, {u"Krimi"}, {u"Akcio"}, {u"Drama"}, {u"Krimi"}, {u"Akcio"},
             {u"Akcio"}, {u""}, {nullptr}});
  // The list's own index, as the catalogue keeps it.
  ASSERT_EQ(DozRltnCreateIndex(DozSessFindRltnHdl(FSess, u"T_torzs"), u"TIP", u"TIP", false, 0, nullptr), 0)
      << LastError();
  // The eleven rows fall into six groups: Akcio 3, Drama 2, Krimi 3, Western 1, one empty text and
  // one null. COUNT(TIP) skips nulls, so the null group is listed with 0, while the empty text is
  // a value and counts 1.
  const int16_t Stmt =
      Prepared(u"SELECT TIP,  COUNT(TIP) as CTIP\r\nFROM T_torzs\r\nGROUP BY TIP", {}, {}, GetParam());
  ASSERT_GE(Execute(Stmt, {}), 0) << LastError();
  const std::vector<String> Rows = ResultRows(Stmt);
  ASSERT_EQ(Rows.size(), 6u);
  // Null and empty come before the named types, but their order between themselves is left open.
  // The two rows are sorted before comparing, and "null|0" comes first because n sorts before the
  // bar.
  std::vector<String> Unnamed(Rows.begin(), Rows.begin() + 2);
  std::sort(Unnamed.begin(), Unnamed.end());
  EXPECT_EQ(Unnamed, (std::vector<String>{u"null|0", u"|1"}));
  EXPECT_EQ(std::vector<String>(Rows.begin() + 2, Rows.end()),
            (std::vector<String>{u"Akcio|3", u"Drama|2", u"Krimi|3", u"Western|1"}));
  const TDozFieldSpec CTIP = ResultField(Stmt, 2);
  EXPECT_EQ(String(CTIP.Name), u"CTIP");
  EXPECT_EQ(CTIP.FldType, kColumnTypeInteger);
  // A count has a value even for the null group, so the result column is expected not to be
  // nullable.
  EXPECT_EQ(CTIP.Options & kColumnNullable, 0);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

TEST_P(StatisticsKinds, UngroupedTypeBesideCountGives172NamingIt) {
  MakeTable(u"T_torzs", {Field(u"TIP", kColumnTypeString, 20)}, {{u"Krimi"}});
  const int16_t Stmt = DozSessCreateStatement(FSess);
  // TIP stands beside an aggregate without GROUP BY, so one row could not say which type to show.
  // The refusal is expected already from the prepare, and nothing is executed.
  ASSERT_EQ(DozStmtSetSqlText(Stmt, u"SELECT TIP, COUNT(*) FROM T_torzs"), 0);
  EXPECT_LT(DozStmtPrepare(Stmt, GetParam()), 0);
  int16_t Code = 0;
  char16_t Msg[256] = {};
  // The length passed is one less than the buffer, which leaves room for the closing zero.
  DozSessGetLastError(FSess, Code, Msg, 255);
  EXPECT_EQ(Code, -172);
  EXPECT_NE(String(Msg).find(u"TIP"), String::npos) << rtl::ToUtf8(Msg);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

// Invoices with the columns the date statistics read.
class InvoiceDateStatistics : public StatisticsKinds {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, since MakeTable needs the session it opens.
    StatisticsKinds::SetUp();
    MakeTable(u"Szamla",
              {Field(u"SZLASZ", kColumnTypeString, 20), Field(u"SZLAKELET", kColumnTypeString, 10),
               Field(u"SUMNETT", kColumnTypeInteger), Field(u"SUMAFA", kColumnTypeInteger),
               Field(u"SUMBR", kColumnTypeInteger)},
              {{u"A1", u"2014.01.31", u"100", u"27", u"127"},
               {u"A2", u"2014.02.03", u"1000", u"270", u"1270"},
               {u"A3", u"2014.02.03", u"2000000000", u"540000000", u"254000000"},
               {u"A4", u"2014.02.03", u"2000000000", u"1", u"1"},
               {u"A5", u"2014.02.28", u"5", nullptr, u"6"},
               {u"A6", u"2014.03.01", u"7", u"2", u"9"},
               {u"A7", u"2014.12.31", u"1", u"0", u"1"},
               {u"A8", u"2015.01.01", u"3", u"1", u"4"}});
  }
  // Dates in the form yyyy.mm.dd sort as text in calendar order, so plain comparisons select a
  // period. Both bounds are inclusive.
  static constexpr const char16_t* kForm181 =
      u"SELECT SZLAKELET, COUNT(SZLAKELET) as CSZLAKELET, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, "
      u"SUM(SUMBR) as SBR\r\nFROM Szamla\r\nWHERE (SZLAKELET >= :Kezd) AND (SZLAKELET <= :Zar)\r\n"
      u"GROUP BY SZLAKELET";
};
INSTANTIATE_TEST_SUITE_P(CursorTypes, InvoiceDateStatistics, ::testing::Values(int16_t{0}, int16_t{2}));

TEST_P(InvoiceDateStatistics, FebruaryThenMarchWithoutPrepareThenTheWholeYear) {
  // Declared from February's bounds: string parameters of ten characters.
  const int16_t Stmt = Prepared(kForm181, {{u"Kezd", 1}, {u"Zar", 1}}, {10, 10}, GetParam());
  ASSERT_GE(Execute(Stmt, {{u"Kezd", u"2014.02.01"}, {u"Zar", u"2014.02.28"}}), 0) << LastError();
  // The three invoices of 3 February add up to 1000 + 2000000000 + 2000000000 = 4000001000, more
  // than a 32-bit integer holds. On 28 February the single SUMAFA is null, and a sum over nothing
  // but nulls is null, not 0.
  EXPECT_EQ(ResultRows(Stmt), (std::vector<String>{u"2014.02.03|3|4000001000|540000271|254001271",
                                                   u"2014.02.28|1|5|null|6"}));
  // The summed columns are 32-bit integers, yet their sums are expected as 64-bit columns.
  for (int16_t F = 3; F <= 5; ++F) EXPECT_EQ(ResultField(Stmt, F).FldType, kColumnTypeBigInt) << F;
  // Only the values change here. The statement is not prepared again, and no February row may
  // remain in the result.
  ASSERT_GE(Execute(Stmt, {{u"Kezd", u"2014.03.01"}, {u"Zar", u"2014.03.31"}}), 0) << LastError();
  EXPECT_EQ(ResultRows(Stmt), (std::vector<String>{u"2014.03.01|1|7|2|9"}));
  // The year alone, as the window passes a date whose month and day are left blank.
  ASSERT_GE(Execute(Stmt, {{u"Kezd", u"2014.  ."}, {u"Zar", u"2014.12.31"}}), 0) << LastError();
  const std::vector<String> Year = ResultRows(Stmt);
  ASSERT_EQ(Year.size(), 5u);
  EXPECT_EQ(Year.front(), u"2014.01.31|1|100|27|127");
  EXPECT_EQ(Year.back(), u"2014.12.31|1|1|0|1");
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

// Films with the columns the amount statistics and the lent-film figures read.
class FilmFigures : public StatisticsKinds {
 protected:
  void SetUp() override {
    StatisticsKinds::SetUp();
    // No film is marked 'Y' at the start, as KOLCS is empty or null throughout. Casablanca's null
    // ERT lets the sums show that nulls are left out.
    MakeTable(u"Film",
              {Field(u"CIM", kColumnTypeString, 35), Field(u"BAR", kColumnTypeInteger), Field(u"AR", kColumnTypeInteger),
               Field(u"ERT", kColumnTypeInteger), Field(u"KOLCS", kColumnTypeString, 1)},
              {{u"Alien", u"1000", u"1500", u"900", u""},
               {u"Brazil", u"2500", u"3000", u"2000", nullptr},
               {u"Casablanca", u"1000", u"1200", nullptr, u""},
               {u"Dune", u"4000", u"5000", u"3500", u""}});
  }
};
INSTANTIATE_TEST_SUITE_P(CursorTypes, FilmFigures, ::testing::Values(int16_t{0}, int16_t{2}));

TEST_P(FilmFigures, PurchasePriceRangeWithIntegerBounds) {
  const int16_t Stmt = Prepared(
      u"SELECT BAR, COUNT(BAR) as CBAR, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\nFROM Film\r\n"
      u"WHERE (BAR >= :Kezd) AND (BAR <= :Zar)\r\nGROUP BY BAR",
      {{u"Kezd", kColumnTypeInteger}, {u"Zar", kColumnTypeInteger}}, {0, 0}, GetParam());
  // The bounds are handed over as texts although they were declared as integers. Brazil at 2500
  // sits exactly on the upper bound and is included, while Dune at 4000 is not.
  ASSERT_GE(Execute(Stmt, {{u"Kezd", u"500"}, {u"Zar", u"2500"}}), 0) << LastError();
  // Alien and Casablanca share the price 1000: 1500 + 1200 gives 2700, and SERT is 900 because
  // Casablanca's value is null.
  EXPECT_EQ(ResultRows(Stmt), (std::vector<String>{u"1000|2|2000|2700|900", u"2500|1|2500|3000|2000"}));
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

TEST_P(FilmFigures, LentFilmFiguresGiveOneRowAlsoWhenNoFilmIsLent) {
  const int16_t Lent = Prepared(
      u"SELECT COUNT(KOLCS) as CKOLCS, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\nFROM Film\r\n"
      u"WHERE KOLCS = 'Y'",
      {}, {}, GetParam());
  ASSERT_GE(Execute(Lent, {}), 0) << LastError();
  // Without GROUP BY the aggregates give one row even when no record matches: the count is 0 and
  // the sums are null.
  EXPECT_EQ(ResultRows(Lent), std::vector<String>{u"0|null|null|null"});
  const int16_t All = Prepared(
      u"SELECT COUNT(CIM) as CCIM, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\nFROM Film", {}, {},
      GetParam());
  ASSERT_GE(Execute(All, {}), 0) << LastError();
  // All four films count, and the sum of ERT covers three of them: 900 + 2000 + 3500 = 6400.
  EXPECT_EQ(ResultRows(All), std::vector<String>{u"4|8500|10700|6400"});
  // One film lent: the first statement, executed again, counts it.
  TDozAccessor& A = *TDozLocalSession::GetLocalSession(FSess).Catalog().GetAccessor(
      TDozCatalog::GetRltnIdx(DozSessFindRltnHdl(FSess, u"Film")));
  ASSERT_EQ(A.First(), 0);
  ASSERT_EQ(A.Edit(), 0);
  // Field 5 is KOLCS. The change has to be posted before the statement runs again, and the
  // expected figures are those of Alien, the first record.
  ASSERT_EQ(A.SetAsStringW(5, u"Y", false), 0);
  ASSERT_EQ(A.Post(), 0) << LastError();
  ASSERT_GE(Execute(Lent, {}), 0) << LastError();
  EXPECT_EQ(ResultRows(Lent), std::vector<String>{u"1|1000|1500|900"});
  EXPECT_EQ(DozStmtDelete(Lent), 0);
  EXPECT_EQ(DozStmtDelete(All), 0);
}

TEST_P(StatisticsKinds, ScratchRowsJustAppendedThroughATableHandleAreCounted) {
  MakeTable(u"Stat_tmp", {Field(u"SZOV", kColumnTypeWideString, 30)}, {});
  // This handle stays open while the statement runs, so the rows must be visible to the query
  // without closing the table first.
  const int16_t Tbl = DozTableCreate(DozSessFindRltnHdl(FSess, u"Stat_tmp"), u"tbl_STAT_tmp");
  ASSERT_GT(Tbl, 0);
  RecordImage Image(Tbl);
  for (const char16_t* Value : {u"magyar", u"angol", u"magyar"}) {
    ASSERT_EQ(DozTableAppend(Tbl), 0);
    // The image is reloaded after each append, so a new row starts from its own empty record and
    // not from the previous word.
    ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
    Image.SetWide(1, Value);
    ASSERT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
    ASSERT_EQ(DozTableAppendConfirm(Tbl), 0) << LastError();
  }
  const int16_t Stmt = Prepared(u"SELECT SZOV,  COUNT(SZOV) as CSZOV\r\nFROM Stat_tmp\r\nGROUP BY SZOV", {}, {},
                                GetParam());
  ASSERT_GE(Execute(Stmt, {}), 0) << LastError();
  EXPECT_EQ(ResultRows(Stmt), (std::vector<String>{u"angol|1", u"magyar|2"}));
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
  EXPECT_EQ(DozTableDelete(Tbl), 0);
}

TEST_P(StatisticsKinds, FullJoinGivesEveryMatchedAndUnmatchedRowOnce) {
  MakeTable(u"Films", {Field(u"Title", kColumnTypeWideString, 20), Field(u"KindNo", kColumnTypeInteger)},
            {{u"Alien", u"1"}, {u"Brazil", u"2"}, {u"Casablanca", u"3"}, {u"Dune", u"1"}});
  MakeTable(u"Kinds", {Field(u"KId", kColumnTypeInteger), Field(u"KName", kColumnTypeWideString, 20)},
            {{u"1", u"Drama"}, {u"2", u"Krimi"}, {u"4", u"Western"}, {u"5", u"Akcio"}});
  // Alien and Dune both have kind 1, so Drama appears twice. Casablanca's kind 3 does not exist,
  // and Western and Akcio have no film: three matched rows, one film alone and two kinds alone
  // make six.
  const int16_t Stmt =
      Prepared(u"SELECT Title, KName FROM Films FULL JOIN Kinds ON KindNo = KId", {}, {}, GetParam());
  ASSERT_GE(Execute(Stmt, {}), 0) << LastError();
  std::vector<String> Rows = ResultRows(Stmt);
  // The statement has no ORDER BY, so the rows are sorted before comparing.
  std::sort(Rows.begin(), Rows.end());
  EXPECT_EQ(Rows, (std::vector<String>{u"Alien|Drama", u"Brazil|Krimi", u"Casablanca|null", u"Dune|Drama",
                                       u"null|Akcio", u"null|Western"}));
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

using namespace interfacetest;

TEST_P(StatisticsKinds, FilmFileFailingItsFiftiethReadFailsTheStatement) {
  std::vector<std::vector<const char16_t*>> Rows;
  static const char16_t* const Kinds[] = {u"Krimi", u"Drama", u"Western"};
  std::vector<String> Titles;
  for (int I = 0; I < 3000; ++I) Titles.push_back(Format(u"Film number %.5d with a long title", {I}));
  // Rows holds bare pointers into the strings of Titles. They are taken in a second loop, once
  // Titles has stopped growing, because a reallocation could leave earlier pointers dangling.
  for (int I = 0; I < 3000; ++I) Rows.push_back({Titles[static_cast<size_t>(I)].c_str(), Kinds[I % 3]});
  MakeTable(u"Film", {Field(u"CIM", kColumnTypeWideString, 60), Field(u"TIP", kColumnTypeWideString, 20)}, Rows);
  const int16_t Film = DozSessFindRltnHdl(FSess, u"Film");
  // Closed, so that the statement reads the file afresh.
  ASSERT_EQ(DozRltnClose(Film), 0) << LastError();
  const int16_t Stmt = Prepared(u"SELECT TIP,  COUNT(TIP) as CTIP\r\nFROM Film\r\nGROUP BY TIP", {}, {}, GetParam());
  // The fault is armed after the prepare, so that it strikes during the execution, and it is
  // disarmed before the checks, so that their outcome and the later clean-up do not meet it.
  os::ArmFileFault(u"Film.tdbt", os::FileOperation::Read, 50, os::FaultKind::IoError, true);
  const int32_t Result = Execute(Stmt, {});
  os::DisarmFileFaults();
  // The statement answers with its general failure -60. The cause, with the name of the file, has
  // to be fetched from the session's last error.
  EXPECT_EQ(Result, -60);
  int16_t Code = 0;
  char16_t Msg[256] = {};
  DozSessGetLastError(FSess, Code, Msg, 255);
  // The read error of the film file is what the session recorded, not a short result.
  EXPECT_EQ(Code, -2) << rtl::ToUtf8(Msg);
  EXPECT_NE(String(Msg).find(u"Film.tdbt"), String::npos) << rtl::ToUtf8(Msg);
  EXPECT_EQ(DozStmtDelete(Stmt), 0);
}

}  // namespace
}  // namespace doz
