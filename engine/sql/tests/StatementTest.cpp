// Statements over real tables: SELECT with joins, TOP and ORDER BY, grouping as the statistics
// windows run it, the aggregation rule, parameters, and the phases' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/access/DozCatalog.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozResultSet.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlTestSupport.h"
#include "engine/storage/DozAliasRelation.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

struct TColumn {
  const char16_t* Name;
  int16_t Type;
  int32_t Size;
};

class Statement : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataFuncs();
    CreateRelationList();
    Catalog = std::make_unique<TDozCatalog>(FSession.Services);
    Catalog->SetLocation(FDir.Path(""));
    Catalog->Open();
    FSession.Services.SetPrivateDir(FDir.Path(""));
  }
  void TearDown() override {
    Catalog.reset();
    FreeRelationList();
    FreeDataFuncs();
  }
  // A table of nullable columns (level 6 unless given) with rows of texts (nullptr: null).
  void MakeTable(const String& Name, std::initializer_list<TColumn> Columns,
                 std::initializer_list<std::vector<const char16_t*>> Rows, int16_t Level = 6) {
    {
      TDozBaseTable Maker(FSession.Services);
      Maker.SetLevel(Level);
      Maker.SetFileName(FDir.Path(rtl::ToUtf8(Name)) + u".tdbt");
      for (const TColumn& C : Columns)
        ASSERT_EQ(Maker.AddColumn(C.Name, C.Type, C.Size, kColumnNullable, u"", u""), 0);
      Maker.OpenForTranslate();
      ASSERT_EQ(Maker.NewFile(FSession.Fs, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(Maker.Close(), 0);
    }
    const TDozRltnIdx R = Catalog->TryOpenTable(FDir.Path(rtl::ToUtf8(Name)), String(), 15, true, false);
    ASSERT_GT(R, 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    TDozAccessor& A = *Catalog->GetAccessor(R);
    for (const auto& Row : Rows) {
      ASSERT_EQ(A.Append(), 0);
      for (size_t I = 0; I < Row.size(); ++I)
        ASSERT_EQ(A.SetAsStringW(static_cast<int16_t>(I + 1), Row[I] ? Row[I] : u"", Row[I] == nullptr), 0);
      ASSERT_EQ(A.Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    }
  }
  std::vector<String> ResultRows(TDozStatement& S) { return sqltest::ResultRows(*Catalog, S); }
  int32_t Run(TDozStatement& S, const String& Text) {
    EXPECT_EQ(S.SetText(Text), 0);
    const int16_t Prepared = S.Prepare();
    EXPECT_EQ(Prepared, 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    if (Prepared < 0) return Prepared;
    const int32_t Executed = S.Execute();
    EXPECT_GE(Executed, 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    return Executed;
  }
  void FilmsAndKinds() {
    MakeTable(u"Films", {{u"Title", kColumnTypeWideString, 20}, {u"KindNo", kColumnTypeInteger, 0}},
              {{u"Alien", u"1"}, {u"Brazil", u"2"}, {u"Casablanca", u"3"}});
    MakeTable(u"Kinds", {{u"KId", kColumnTypeInteger, 0}, {u"KName", kColumnTypeWideString, 20}},
              {{u"1", u"Drama"}, {u"2", u"Krimi"}});
  }

  testdir::TempDirectory FDir{"dozstatement"};
  basetabletest::TableSession FSession{4714};
  std::unique_ptr<TDozCatalog> Catalog;
};

TEST_F(Statement, JoinsOverFilmsAndKinds) {
  FilmsAndKinds();
  struct Case {
    const char16_t* Text;
    size_t Rows;
  } Cases[] = {
      {u"SELECT Title, KName FROM Films LEFT JOIN Kinds ON KindNo = KId", 3},
      {u"SELECT Title, KName FROM Films INNER JOIN Kinds ON KindNo = KId", 2},
      {u"SELECT Title, KName FROM Films FULL JOIN Kinds ON KindNo = KId", 3},
      {u"SELECT a.Title, b.Title FROM Films a, Films b WHERE a.KindNo = b.KindNo", 3},
      {u"SELECT Title FROM Films WHERE KindNo IN (1, 3)", 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement S(*Catalog);
    Run(S, C.Text);
    EXPECT_EQ(ResultRows(S).size(), C.Rows);
  }
}

TEST_F(Statement, LeftJoinReadsNullForTheMissingKind) {
  FilmsAndKinds();
  TDozStatement S(*Catalog);
  Run(S, u"SELECT Title, KName FROM Films LEFT JOIN Kinds ON KindNo = KId ORDER BY Title");
  EXPECT_EQ(ResultRows(S), (std::vector<String>{u"Alien|Drama", u"Brazil|Krimi", u"Casablanca|"}));
}

TEST_F(Statement, TopWithOrderByGivesTheLastTwo) {
  FilmsAndKinds();
  TDozStatement S(*Catalog);
  Run(S, u"SELECT TOP 2 Title FROM Films ORDER BY Title DESC");
  EXPECT_EQ(ResultRows(S), (std::vector<String>{u"Casablanca", u"Brazil"}));
}

TEST_F(Statement, StatisticsGroupCountsKinds) {
  MakeTable(u"T_torzs", {{u"TIP", kColumnTypeWideString, 20}},
            {{u"Krimi"}, {u"Drama"}, {u"Western"}, {u"Krimi"}, {u"Akcio"}, {u"Drama"},
             {u"Krimi"}, {u"Akcio"}, {u"Akcio"}, {u""}, {nullptr}});
  TDozStatement S(*Catalog);
  Run(S, u"SELECT TIP,  COUNT(TIP) as CTIP FROM T_torzs GROUP BY TIP");
  const std::vector<String> Rows = ResultRows(S);
  ASSERT_EQ(Rows.size(), 6u);
  EXPECT_EQ(std::vector<String>(Rows.begin() + 2, Rows.end()),
            (std::vector<String>{u"Akcio|3", u"Drama|2", u"Krimi|3", u"Western|1"}));
  TDozRelation& Result = *Catalog->GetRelation(S.GetResultRltnIdx());
  const TDozColumnDef& CTIP = *Result.GetColumnDef(2);
  EXPECT_EQ(CTIP.Name, u"CTIP");
  EXPECT_EQ(CTIP.ColumnType(), kColumnTypeInteger);
  // Re-executed without a new Prepare: the same groups, not twice.
  EXPECT_GE(S.Execute(), 0);
  EXPECT_EQ(ResultRows(S).size(), 6u);
}

TEST_F(Statement, AggregatesWithoutGroupGiveOneRowAlsoOverNothing) {
  FilmsAndKinds();
  TDozStatement S(*Catalog);
  Run(S, u"SELECT COUNT(Title) as C, SUM(KindNo) as S FROM Films WHERE KindNo > 100");
  EXPECT_EQ(ResultRows(S), (std::vector<String>{u"0|"}));
  TDozStatement All(*Catalog);
  Run(All, u"SELECT COUNT(*) as C, SUM(KindNo) as S FROM Films");
  EXPECT_EQ(ResultRows(All), (std::vector<String>{u"3|6"}));
}

TEST_F(Statement, UngroupedElementBesideAnAggregateGives172) {
  FilmsAndKinds();
  TDozStatement S(*Catalog);
  ASSERT_EQ(S.SetText(u"SELECT Title, COUNT(*) FROM Films"), 0);
  EXPECT_EQ(S.Prepare(), -172);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 172);
  EXPECT_NE(FSession.Services.LastErrorMsg().find(u"Title"), String::npos);
  EXPECT_FALSE(S.IsPrepared());
}

TEST_F(Statement, DistinctAndParameters) {
  FilmsAndKinds();
  TDozStatement S(*Catalog);
  Run(S, u"SELECT DISTINCT KName FROM Films, Kinds");
  EXPECT_EQ(ResultRows(S).size(), 2u);
  TDozStatement P(*Catalog);
  ASSERT_EQ(P.AddParameter(u"Kezd", kColumnTypeInteger, 0), 0);
  EXPECT_EQ(P.AddParameter(u"KEZD", kColumnTypeInteger, 0), -71);
  ASSERT_EQ(P.SetText(u"SELECT Title FROM Films WHERE KindNo >= :Kezd"), 0);
  ASSERT_EQ(P.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ(P.SetParamValue(u"Kezd", u"2", 2), 0);
  ASSERT_GE(P.Execute(), 0);
  EXPECT_EQ(ResultRows(P).size(), 2u);
  EXPECT_EQ(P.SetParamValue(u"Kezd", u"3", 2), 0);
  ASSERT_GE(P.Execute(), 0);
  EXPECT_EQ(ResultRows(P).size(), 1u);
  TDozDataValue V;
  EXPECT_EQ(P.SetParamValue(u"Nope", V, *TDozDataType::GetDataType(kColumnTypeInteger, true, 6)), -50);
  EXPECT_EQ(P.SetParamValue(u"Nope", u"1", 2), -43);
}

// A condition that an index range of its column holds (AND-ed comparisons of an integer column
// with literals and parameters) answers for every record, null columns, bounds the column
// cannot hold and parameters of each kind included, as a condition the range does not hold:
// the same comparisons with an OR that never holds, which no index range serves.
TEST_F(Statement, ConditionHeldByTheIndexRangeAnswersAsTheGeneralCondition) {
  const char16_t* Tables[] = {u"Nums4", u"Nums6", u"Indexed"};
  MakeTable(Tables[0], {{u"K", kColumnTypeInteger, 0}, {u"V", kColumnTypeInteger, 0}},
            {{nullptr, u"1"}, {u"-2147483647", u"2"}, {u"-5", u"3"}, {u"0", u"4"}, {u"0", u"5"},
             {u"3", u"6"}, {u"5", u"7"}, {u"5", u"8"}, {u"7", u"9"}, {u"2147483647", u"10"},
             {nullptr, u"11"}},
            4);
  MakeTable(Tables[1], {{u"K", kColumnTypeInteger, 0}, {u"V", kColumnTypeInteger, 0}},
            {{nullptr, u"1"}, {u"-2147483647", u"2"}, {u"-5", u"3"}, {u"0", u"4"}, {u"0", u"5"},
             {u"3", u"6"}, {u"5", u"7"}, {u"5", u"8"}, {u"7", u"9"}, {u"2147483647", u"10"},
             {nullptr, u"11"}});
  MakeTable(Tables[2], {{u"K", kColumnTypeSmallInt, 0}, {u"V", kColumnTypeInteger, 0}},
            {{nullptr, u"1"}, {u"-32767", u"2"}, {u"-5", u"3"}, {u"0", u"4"}, {u"0", u"5"},
             {u"3", u"6"}, {u"5", u"7"}, {u"5", u"8"}, {u"7", u"9"}, {u"32767", u"10"}});
  {
    TDozStatement Index(*Catalog);
    Run(Index, u"CREATE INDEX IndexedK ON Indexed (K)");
  }
  const char16_t* Conditions[] = {
      u"(K >= :Lo) AND (K <= :Hi)", u"K BETWEEN :Lo AND :Hi", u"K = :Lo", u":Lo <= K",
      u"K <= :Hi", u"(K >= :Lo) AND (K <= 5)", u"(K >= 0) AND (:Hi >= K)"};
  struct TBound {
    int8_t Type;
    const char16_t* Text;  // nullptr: null
  };
  struct TCase {
    TBound Lo, Hi;
  } Cases[] = {
      {{kColumnTypeInteger, u"0"}, {kColumnTypeInteger, u"5"}},
      {{kColumnTypeInteger, u"-5"}, {kColumnTypeInteger, u"-5"}},
      {{kColumnTypeInteger, u"7"}, {kColumnTypeInteger, u"3"}},
      {{kColumnTypeInteger, u"-2147483647"}, {kColumnTypeInteger, u"2147483647"}},
      {{kColumnTypeInteger, nullptr}, {kColumnTypeInteger, u"5"}},
      {{kColumnTypeInteger, u"0"}, {kColumnTypeInteger, nullptr}},
      {{kColumnTypeFloat, u"2.5"}, {kColumnTypeFloat, u"5.5"}},
      {{kColumnTypeFloat, u"-0.5"}, {kColumnTypeFloat, u"5"}},
      {{kColumnTypeFloat, u"-1E300"}, {kColumnTypeFloat, u"1E300"}},
      {{kColumnTypeFloat, u"1E300"}, {kColumnTypeFloat, u"1E300"}},
      {{kColumnTypeBigInt, u"-9007199254740993"}, {kColumnTypeBigInt, u"9007199254740993"}},
      {{kColumnTypeBigInt, u"4294967296"}, {kColumnTypeBigInt, u"4294967301"}},
      {{kColumnTypeBigInt, u"3"}, {kColumnTypeBigInt, u"5"}},
      {{kColumnTypeSmallInt, u"-5"}, {kColumnTypeSmallInt, u"0"}},
  };
  auto Bind = [&](TDozStatement& S, const char16_t* Name, const TBound& B) {
    const int32_t Size =
        B.Text == nullptr ? -1 : static_cast<int32_t>(2 * (std::char_traits<char16_t>::length(B.Text) + 1));
    ASSERT_EQ(S.SetParamValue(Name, B.Text != nullptr ? B.Text : u"", Size), 0)
        << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  };
  // The rows of each case in turn, from one statement prepared once (the parameters change
  // between its walks), or its error.
  auto Answers = [&](const String& Text, int8_t LoType, int8_t HiType) {
    std::vector<std::vector<String>> All;
    TDozStatement S(*Catalog);
    EXPECT_EQ(S.AddParameter(u"Lo", LoType, 0), 0);
    EXPECT_EQ(S.AddParameter(u"Hi", HiType, 0), 0);
    EXPECT_EQ(S.SetText(Text), 0);
    if (const int16_t Prepared = S.Prepare(); Prepared < 0) return All;
    for (const TCase& C : Cases) {
      if (C.Lo.Type != LoType || C.Hi.Type != HiType) continue;
      Bind(S, u"Lo", C.Lo);
      Bind(S, u"Hi", C.Hi);
      const int32_t Executed = S.Execute();
      std::vector<String> Rows = Executed < 0 ? std::vector<String>{u"error " + rtl::IntToStr(Executed)}
                                               : ResultRows(S);
      std::sort(Rows.begin(), Rows.end());
      All.push_back(Rows);
    }
    return All;
  };
  size_t Answered = 0;
  for (const char16_t* Table : Tables)
    for (const char16_t* Condition : Conditions)
      for (const int8_t LoType : {kColumnTypeInteger, kColumnTypeFloat, kColumnTypeBigInt, kColumnTypeSmallInt}) {
        const int8_t HiType = LoType;
        const String Select = String(u"SELECT V FROM ") + Table + u" WHERE ";
        SCOPED_TRACE(rtl::ToUtf8(Select + Condition) + " type " + std::to_string(LoType));
        const auto Held = Answers(Select + Condition, LoType, HiType);
        const auto General = Answers(Select + u"(" + Condition + u") OR (K <> K)", LoType, HiType);
        EXPECT_EQ(Held, General);
        for (const auto& Rows : Held) Answered += Rows.size();
      }
  // The cases are no empty comparison: most of them find rows.
  EXPECT_GT(Answered, 300u);
  // Group rows write the key column from its stored bytes, at each table level, as computed
  // values give it.
  for (const char16_t* Table : Tables) {
    SCOPED_TRACE(rtl::ToUtf8(Table));
    TDozStatement InPlace(*Catalog), Computed(*Catalog);
    Run(InPlace, String(u"SELECT K, COUNT(K), SUM(V), MIN(V) FROM ") + Table + u" GROUP BY K");
    Run(Computed, String(u"SELECT K + 0, COUNT(K + 0), SUM(V + 0), MIN(V + 0) FROM ") + Table +
                      u" GROUP BY K + 0");
    std::vector<String> Rows = ResultRows(InPlace), Expected = ResultRows(Computed);
    std::sort(Rows.begin(), Rows.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Rows, Expected);
    EXPECT_GE(Rows.size(), 8u);
  }
}

TEST_F(Statement, PhaseErrors) {
  TDozStatement S(*Catalog);
  EXPECT_EQ(S.Execute(), -46);
  EXPECT_EQ(S.SetText(u"SELECT 1 FROM X; SELECT FROM"), -59);
  EXPECT_EQ(S.Commands().CommandCount(), 1);
  EXPECT_GT(S.LastErrorCol(), 0);
  TDozStatement Empty(*Catalog);
  EXPECT_EQ(Empty.Prepare(), 0);
  EXPECT_EQ(Empty.Execute(), 0);
}

TEST_F(Statement, InAndCorrelatedNotExistsReadTheirSubQueries) {
  FilmsAndKinds();
  TDozStatement S(*Catalog);
  Run(S, u"SELECT Title FROM Films WHERE NOT EXISTS (SELECT * FROM Kinds WHERE KId = KindNo)");
  EXPECT_EQ(ResultRows(S).size(), 1u);
  TDozStatement In(*Catalog);
  Run(In, u"SELECT Title FROM Films WHERE KindNo IN (SELECT KId FROM Kinds)");
  EXPECT_EQ(ResultRows(In).size(), 2u);
}
}  // namespace
}  // namespace doz
namespace doz {
namespace {

// Invoices as the statistics windows read them: yyyy.mm.dd texts and integer money.
class InvoiceStatistics : public Statement {
 protected:
  void SetUp() override {
    Statement::SetUp();
    MakeTable(u"Szamla",
              {{u"SZLAKELET", kColumnTypeString, 10}, {u"SUMNETT", kColumnTypeInteger, 0},
               {u"SUMBR", kColumnTypeInteger, 0}},
              {{u"2014.01.31", u"100", u"127"},
               {u"2014.02.03", u"1000", u"1270"},
               {u"2014.02.03", u"2000000000", u"254000000"},
               {u"2014.02.03", u"2000000000", u"1"},
               {u"2014.02.28", u"5", u"6"},
               {u"2014.03.01", u"7", u"9"},
               {u"2014.12.31", u"1", u"1"},
               {u"2015.01.01", u"3", u"4"}});
  }
  static constexpr const char16_t* kText =
      u"SELECT SZLAKELET, COUNT(SZLAKELET) as CSZLAKELET, SUM(SUMNETT) as SNETT, SUM(SUMBR) as "
      u"SBR\r\nFROM Szamla\r\nWHERE (SZLAKELET >= :Kezd) AND (SZLAKELET <= :Zar)\r\nGROUP BY "
      u"SZLAKELET";
  void Bounds(TDozStatement& S, const char16_t* From, const char16_t* To) {
    ASSERT_EQ(S.SetParamValue(u"Kezd", From, static_cast<int32_t>(2 * (std::char_traits<char16_t>::length(From) + 1))), 0);
    ASSERT_EQ(S.SetParamValue(u"Zar", To, static_cast<int32_t>(2 * (std::char_traits<char16_t>::length(To) + 1))), 0);
  }
};

TEST_F(InvoiceStatistics, MonthGroupsWithExactSumsAndReExecution) {
  TDozStatement S(*Catalog);
  ASSERT_EQ(S.AddParameter(u"Kezd", kColumnTypeString, 0), 0);
  ASSERT_EQ(S.AddParameter(u"Zar", kColumnTypeString, 0), 0);
  ASSERT_EQ(S.SetText(kText), 0);
  ASSERT_EQ(S.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  Bounds(S, u"2014.02.01", u"2014.02.28");
  ASSERT_GE(S.Execute(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ(ResultRows(S), (std::vector<String>{u"2014.02.03|3|4000001000|254001271",
                                                u"2014.02.28|1|5|6"}));
  TDozRelation& Result = *Catalog->GetRelation(S.GetResultRltnIdx());
  EXPECT_EQ(Result.GetColumnDef(3)->ColumnType(), kColumnTypeBigInt);
  Bounds(S, u"2014.03.01", u"2014.03.31");
  ASSERT_GE(S.Execute(), 0);
  EXPECT_EQ(ResultRows(S), (std::vector<String>{u"2014.03.01|1|7|9"}));
  Bounds(S, u"2014.  .", u"2014.12.31");  // the year alone, as the window passes it
  ASSERT_GE(S.Execute(), 0);
  EXPECT_EQ(ResultRows(S).size(), 5u);
}

TEST_F(InvoiceStatistics, GroupTableLivesWhilePrepared) {
  TDozStatement S(*Catalog);
  Run(S, u"SELECT SZLAKELET, COUNT(*) FROM Szamla GROUP BY SZLAKELET");
  auto GroupFiles = [&] {
    int Count = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(rtl::ToUtf8(FDir.Path(""))))
      if (Entry.path().filename().string().rfind("GroupResultSet_", 0) == 0) ++Count;
    return Count;
  };
  EXPECT_GT(GroupFiles(), 0);
  const TDozRltnIdx Group = S.GetResultRltnIdx();
  S.Unprepare();
  EXPECT_EQ(Catalog->GetRelation(Group), nullptr);
  EXPECT_EQ(GroupFiles(), 0);
}

TEST_F(InvoiceStatistics, RowsAppendedByAnotherAccessorAreCounted) {
  const TDozRltnIdx R = Catalog->FindRltnIdx(u"Szamla");
  ASSERT_GT(R, 0);
  TDozAccessor Other(*Catalog->GetRelation(R), u"other");
  ASSERT_EQ(Other.Append(), 0);
  ASSERT_EQ(Other.SetAsStringW(1, u"2016.01.01", false), 0);
  ASSERT_EQ(Other.Post(), 0);
  TDozStatement S(*Catalog);
  Run(S, u"SELECT COUNT(SZLAKELET) as C FROM Szamla");
  EXPECT_EQ(ResultRows(S), std::vector<String>{u"9"});
}

}  // namespace
}  // namespace doz
namespace doz {
namespace {

TEST_F(Statement, BareTableNameOpensTheTableOfTheDatabase) {
  FilmsAndKinds();
  ASSERT_EQ(Catalog->CloseRelation(Catalog->FindRltnIdx(u"Films"), false, true), 0);
  TDozStatement S(*Catalog);
  Run(S, u"SELECT Title FROM Films");
  EXPECT_EQ(ResultRows(S).size(), 3u);
}

}  // namespace
}  // namespace doz
namespace doz {
namespace {

TEST_F(Statement, HavingKeepsTheGroupsItHoldsFor) {
  MakeTable(u"T_torzs", {{u"TIP", kColumnTypeWideString, 20}},
            {{u"Krimi"}, {u"Drama"}, {u"Krimi"}, {u"Akcio"}, {u"Akcio"}, {u"Krimi"}, {u"Akcio"}});
  TDozStatement S(*Catalog);
  Run(S, u"SELECT TIP, COUNT(TIP) as C FROM T_torzs GROUP BY TIP HAVING COUNT(TIP) > 2");
  EXPECT_EQ(ResultRows(S), (std::vector<String>{u"Akcio|3", u"Krimi|3"}));
}

// A function of an aggregate takes the aggregate's value of the group (as SQLite answers), with
// and without GROUP BY; a group whose values are all null gives null.
TEST_F(Statement, AFunctionOfAnAggregateReadsTheGroupsValue) {
  MakeTable(u"T_torzs", {{u"TIP", kColumnTypeWideString, 20}, {u"N", kColumnTypeInteger, 0}},
            {{u"Krimi ", u"-7"}, {u" Akcio", u"2"}, {u"Drama", u"-3"}, {u"Krimi ", u"4"},
             {u" Akcio", nullptr}, {nullptr, nullptr}});
  const struct {
    const char16_t* Text;
    std::vector<String> Rows;
  } Cases[] = {
      {u"SELECT TRIM(MAX(TIP)) as M, UPPER(MIN(TIP)) as U, ABS(SUM(N)) as A FROM T_torzs",
       {u"Krimi| AKCIO|4"}},
      {u"SELECT TIP, TRIM(MAX(TIP)) as M, ABS(SUM(N)) as A, ABS(MIN(N)) + 1 as B FROM T_torzs GROUP BY TIP",
       {u"|||", u" Akcio|Akcio|2|3", u"Drama|Drama|3|4", u"Krimi |Krimi|3|8"}},
      {u"SELECT TIP FROM T_torzs GROUP BY TIP HAVING ABS(SUM(N)) = 3", {u"Drama", u"Krimi "}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement S(*Catalog);
    Run(S, C.Text);
    EXPECT_EQ(ResultRows(S), C.Rows);
  }
}

}  // namespace
}  // namespace doz
namespace doz {
namespace {

// A table whose record reads fail from the given one on, as a disk that stops answering.
class TFailingReadsTable : public TDozBaseTable {
 public:
  TFailingReadsTable(TDozServices& Services, int32_t FailingRead)
      : TDozBaseTable(Services), FFailingRead(FailingRead) {}
  int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override {
    if (++Reads >= FFailingRead) return Services().SetLastError(kReadError, {u"Films"});
    return TDozBaseTable::ReadRecord(RecNo, RecBuffer);
  }
  // An index build reads under the lock it holds; its reads count and fail alike.
  int16_t ReadRecordLocked(int32_t RecNo, uint8_t* RecBuffer) override {
    if (++Reads >= FFailingRead) return Services().SetLastError(kReadError, {u"Films"});
    return TDozBaseTable::ReadRecordLocked(RecNo, RecBuffer);
  }
  // Every read comes through the count: none is read in place from the cache.
  bool RecordWindowLocked(int32_t, TDozRecordWindow&) override { return false; }
  static constexpr int16_t kReadError = 161;
  int32_t Reads = 0;

 private:
  int32_t FFailingRead;
};

TEST_F(Statement, ARelationFailingItsFiftiethReadFailsTheStatement) {
  static const char16_t* const Kinds[] = {u"1", u"2", u"3"};
  static const char16_t* const Titles[] = {u"Alien", u"Brazil", u"Casablanca", u"Dune"};
  struct Case {
    const char16_t* Text;
  } Cases[] = {
      {u"SELECT KindNo, COUNT(KindNo) as C FROM Films GROUP BY KindNo"},
      {u"SELECT Title FROM Films WHERE KindNo = 2"},
      {u"SELECT COUNT(Title) as C FROM Films"},
  };
  MakeTable(u"Films", {{u"Title", kColumnTypeWideString, 20}, {u"KindNo", kColumnTypeInteger, 0}}, {});
  {
    TDozAccessor A(*Catalog->GetRelation(Catalog->FindRltnIdx(u"Films")), u"test");
    for (int I = 0; I < 120; ++I) {
      ASSERT_EQ(A.Append(), 0);
      ASSERT_EQ(A.SetAsStringW(1, Titles[I % 4], false), 0);
      ASSERT_EQ(A.SetAsStringW(2, Kinds[I % 3], false), 0);
      ASSERT_EQ(A.Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    }
  }
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    const TDozRltnIdx Open = Catalog->FindRltnIdx(u"Films");
    if (Open != 0) {
      ASSERT_EQ(Catalog->CloseRelation(Open, false, true), 0);
    }
    auto Table = std::make_unique<TFailingReadsTable>(FSession.Services, 50);
    TFailingReadsTable& T = *Table;
    T.SetRights(15);
    T.SetFileName(FDir.Path("Films") + u".tdbt");
    ASSERT_EQ(T.Open(false), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    ASSERT_GT(Catalog->AddRelation(std::move(Table)), 0);
    TDozStatement S(*Catalog);
    ASSERT_EQ(S.SetText(C.Text), 0);
    ASSERT_EQ(S.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    EXPECT_EQ(S.Execute(), -60);
    EXPECT_GE(T.Reads, 50);
    EXPECT_EQ(FSession.Services.LastErrorCode(), TFailingReadsTable::kReadError);
  }
}

// ---- join order and index ranges ----

class JoinPlans : public Statement {
 protected:
  // Big: K = 0..9999. Small: Id = 0, 500, 1000, ... (20 records) with the index IId.
  void BigAndSmall() {
    MakeTable(u"Big", {{u"K", kColumnTypeInteger, 0}}, {});
    MakeTable(u"Small", {{u"Id", kColumnTypeInteger, 0}, {u"Name", kColumnTypeWideString, 10}},
              {});
    TDozAccessor& B = *Catalog->GetAccessor(Catalog->FindRltnIdx(u"Big"));
    for (int32_t I = 0; I < 10000; ++I) {
      ASSERT_EQ(B.Append(), 0);
      ASSERT_EQ(B.SetAsStringW(1, IntToStr(I), false), 0);
      ASSERT_EQ(B.Post(), 0);
    }
    const TDozRltnIdx S = Catalog->FindRltnIdx(u"Small");
    TDozAccessor& A = *Catalog->GetAccessor(S);
    for (int32_t I = 0; I < 20; ++I) {
      ASSERT_EQ(A.Append(), 0);
      ASSERT_EQ(A.SetAsStringW(1, IntToStr(I * 500), false), 0);
      ASSERT_EQ(A.SetAsStringW(2, u"N" + IntToStr(I), false), 0);
      ASSERT_EQ(A.Post(), 0);
    }
    ASSERT_GE(Catalog->GetRelation(S)->CreateIndex(u"IId", u"Id", false, 0, TDozProgressFunc()), 0);
  }
  TDozQueryExecutionPlan& PlanOf(TDozStatement& S) {
    auto* Rows = dynamic_cast<TDozResultSet*>(Catalog->GetRelation(S.GetResultRltnIdx()));
    EXPECT_NE(Rows, nullptr);
    return *Rows->QueryExecutionPlan();
  }
  // The plan's relations in nesting order, by the names of the tables they alias.
  std::vector<String> PlanTables(TDozQueryExecutionPlan& Plan) {
    std::vector<String> Names;
    for (TDozRltnIdx R : Plan.RltnIdxVector())
      if (R > 0) Names.push_back(BaseName(Plan, R));
    return Names;
  }
  String BaseName(TDozQueryExecutionPlan& Plan, TDozRltnIdx R) {
    auto* Alias = dynamic_cast<TDozVirtualRelation*>(&Plan.GetAccessor(R)->Relation());
    return Alias != nullptr ? Alias->BaseRelation().Name() : String();
  }
  // Records the plan's relation of that table walked in the last fill.
  int32_t ReadsOf(TDozQueryExecutionPlan& Plan, const String& Table) {
    for (TDozRltnIdx R : Plan.RltnIdxVector())
      if (R > 0 && CompareText(BaseName(Plan, R), Table) == 0)
        return Plan.RelationTree()->FindRelation(R)->ReadCount();
    ADD_FAILURE() << "no relation of " << rtl::ToUtf8(Table);
    return -1;
  }
  std::vector<String> SortedRows(TDozStatement& S) {
    std::vector<String> Rows = ResultRows(S);
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
};

TEST_F(JoinPlans, JoinOverAnIndexedColumnReadsOnlyTheMatchingInnerRecords) {
  BigAndSmall();
  // The same join in a form no index can serve walks every pair.
  TDozStatement Scan(*Catalog);
  Run(Scan, u"SELECT K, Name FROM Big INNER JOIN Small ON Id = K + 0");
  const std::vector<String> Expected = SortedRows(Scan);
  ASSERT_EQ(Expected.size(), 20u);
  EXPECT_EQ(ReadsOf(PlanOf(Scan), u"Small"), 200000);
  struct Case {
    const char16_t* Text;
    const char16_t* Inner;
    int32_t InnerReads;
  } Cases[] = {
      {u"SELECT K, Name FROM Big INNER JOIN Small ON K = Id", u"Small", 20},
      {u"SELECT K, Name FROM Big, Small WHERE Small.Id = Big.K", u"Small", 20},
      // Small is no longer the more restricted side: Big's temporary index on K serves.
      {u"SELECT K, Name FROM Small INNER JOIN Big ON K = Id", u"Big", 20},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement S(*Catalog);
    Run(S, C.Text);
    EXPECT_EQ(SortedRows(S), Expected);
    TDozQueryExecutionPlan& Plan = PlanOf(S);
    EXPECT_EQ(PlanTables(Plan).back(), C.Inner);
    EXPECT_EQ(ReadsOf(Plan, C.Inner), C.InnerReads);
  }
}

// The inner side of an indexed join delivers a range walked before from the records it gave
// then; the rows must be those of a join no index serves, for every join kind, across
// re-executions and after the inner table changed between them.
TEST_F(JoinPlans, RepeatedInnerRangesGiveTheRowsOfAnUnindexedJoin) {
  MakeTable(u"Many", {{u"K", kColumnTypeInteger, 0}}, {});
  MakeTable(u"Few", {{u"Id", kColumnTypeInteger, 0}, {u"Name", kColumnTypeWideString, 10}}, {});
  TDozAccessor& M = *Catalog->GetAccessor(Catalog->FindRltnIdx(u"Many"));
  uint32_t seed = 7;
  for (int32_t I = 0; I < 400; ++I) {
    seed = seed * 1103515245u + 12345u;
    const int32_t K = static_cast<int32_t>((seed >> 16) % 14);  // 13: a null
    ASSERT_EQ(M.Append(), 0);
    ASSERT_EQ(M.SetAsStringW(1, K == 13 ? String() : IntToStr(K), K == 13), 0);
    ASSERT_EQ(M.Post(), 0);
  }
  const TDozRltnIdx FewIdx = Catalog->FindRltnIdx(u"Few");
  TDozAccessor& F = *Catalog->GetAccessor(FewIdx);
  auto AddFew = [&](const String& Id, const String& Name) {
    ASSERT_EQ(F.Append(), 0);
    ASSERT_EQ(F.SetAsStringW(1, Id, Id.empty()), 0);
    ASSERT_EQ(F.SetAsStringW(2, Name, false), 0);
    ASSERT_EQ(F.Post(), 0);
  };
  // Ids 0..9, some two or three times; 10..12 missing; one null Id.
  for (int32_t I = 0; I < 10; ++I)
    for (int32_t Copy = 0; Copy <= I % 3; ++Copy) AddFew(IntToStr(I), u"N" + IntToStr(I * 10 + Copy));
  AddFew(String(), u"NoId");
  ASSERT_GE(Catalog->GetRelation(FewIdx)->CreateIndex(u"IFId", u"Id", false, 0, TDozProgressFunc()),
            0);
  const char16_t* const Forms[] = {
      u"SELECT K, Name FROM Many INNER JOIN Few ON %s",
      u"SELECT K, Name FROM Many LEFT JOIN Few ON %s",
      u"SELECT K, Name FROM Few RIGHT JOIN Many ON %s",
      u"SELECT K, Name FROM Many FULL JOIN Few ON %s",
      u"SELECT Name, COUNT(K), SUM(K) FROM Many INNER JOIN Few ON %s GROUP BY Name",
      u"SELECT K, COUNT(Name) FROM Many LEFT JOIN Few ON %s GROUP BY K",
  };
  auto WithCondition = [](const String& Form, const String& Condition) {
    String Text = Form;
    Text.replace(Text.find(u"%s"), 2, Condition);
    return Text;
  };
  for (int Round = 0; Round < 2; ++Round) {
    // The second round runs after the inner table gained a record of a key walked before.
    if (Round == 1) AddFew(u"4", u"Late");
    for (const char16_t* Form : Forms) {
      SCOPED_TRACE(rtl::ToUtf8(Form));
      TDozStatement Scan(*Catalog);
      Run(Scan, WithCondition(Form, u"Id = K + 0"));
      const std::vector<String> Expected = SortedRows(Scan);
      ASSERT_FALSE(Expected.empty());
      TDozStatement Indexed(*Catalog);
      const String Text = WithCondition(Form, u"K = Id");
      Run(Indexed, Text);
      EXPECT_EQ(SortedRows(Indexed), Expected);
      // (A grouping statement's plan belongs to its intermediate rows.)
      if (Text.find(u"GROUP BY") == String::npos) {
        EXPECT_EQ(PlanTables(PlanOf(Indexed)).back(), u"Few");
      }
      // Executing the prepared statement again walks the ranges afresh.
      EXPECT_GE(Indexed.Execute(), 0);
      EXPECT_EQ(SortedRows(Indexed), Expected);
    }
  }
}

TEST_F(JoinPlans, OuterJoinsThroughAnIndexKeepEveryOuterRow) {
  BigAndSmall();
  struct Case {
    const char16_t* Text;
    size_t Rows;
    int32_t SmallReads;
  } Cases[] = {
      {u"SELECT K, Name FROM Big LEFT JOIN Small ON K = Id WHERE K < 1200", 1200, 3},
      // Small is the more restricted side, but a left join keeps its left side first.
      {u"SELECT K, Name FROM Big LEFT JOIN Small ON K = Id AND Name = 'N3'", 10000, 20},
      // Equal weights turn a right join round into a left one.
      {u"SELECT K, Name FROM Small RIGHT JOIN Big ON K = Id", 10000, 20},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement S(*Catalog);
    Run(S, C.Text);
    EXPECT_EQ(ResultRows(S).size(), C.Rows);
    TDozQueryExecutionPlan& Plan = PlanOf(S);
    EXPECT_EQ(PlanTables(Plan), (std::vector<String>{u"Big", u"Small"}));
    EXPECT_EQ(ReadsOf(Plan, u"Small"), C.SmallReads);
  }
  TDozStatement Unmatched(*Catalog);
  Run(Unmatched, u"SELECT K FROM Big LEFT JOIN Small ON K = Id WHERE Name IS NULL AND K < 1001");
  EXPECT_EQ(ResultRows(Unmatched).size(), 998u);
}

TEST_F(JoinPlans, MoreRestrictedTableComesFirst) {
  BigAndSmall();
  TDozStatement S(*Catalog);
  Run(S, u"SELECT K, Name FROM Big, Small WHERE K = Id AND Name = 'N3'");
  EXPECT_EQ(ResultRows(S), (std::vector<String>{u"1500|N3"}));
  TDozQueryExecutionPlan& Plan = PlanOf(S);
  EXPECT_EQ(PlanTables(Plan), (std::vector<String>{u"Small", u"Big"}));
  EXPECT_EQ(ReadsOf(Plan, u"Small"), 1);
  EXPECT_EQ(ReadsOf(Plan, u"Big"), 1);
}

TEST_F(JoinPlans, BoundThatTheInnerColumnCannotHoldWalksTheWholeIndex) {
  BigAndSmall();
  MakeTable(u"Huge", {{u"F", kColumnTypeBigInt, 0}}, {{u"4294967796"}, {u"500"}});
  TDozStatement S(*Catalog);
  Run(S, u"SELECT K FROM Huge INNER JOIN Big ON K < F WHERE F >= 500");
  EXPECT_EQ(ResultRows(S).size(), 10500u);
  // Big's key cannot hold 4294967796: that row walks every record of Big; the row of 500 walks
  // the range up to 500 (the key range takes its end, the condition refuses it).
  TDozQueryExecutionPlan& Plan = PlanOf(S);
  EXPECT_EQ(PlanTables(Plan), (std::vector<String>{u"Huge", u"Big"}));
  EXPECT_EQ(ReadsOf(Plan, u"Big"), 10000 + 501);
  TDozStatement Constant(*Catalog);
  Run(Constant, u"SELECT COUNT(*) as C FROM Big WHERE K < 4294967796 AND K > -4294967296");
  EXPECT_EQ(ResultRows(Constant), (std::vector<String>{u"10000"}));
}

TEST_F(JoinPlans, OuterJoinsGiveEveryRowOnceWithEmptySidesAsNulls) {
  MakeTable(u"Films", {{u"Title", kColumnTypeWideString, 20}, {u"KindNo", kColumnTypeInteger, 0}},
            {{u"Alien", u"1"}, {u"Brazil", u"2"}, {u"Casablanca", u"3"}, {u"Dune", u"1"}});
  MakeTable(u"Kinds", {{u"KId", kColumnTypeInteger, 0}, {u"KName", kColumnTypeWideString, 20}},
            {{u"1", u"Drama"}, {u"2", u"Krimi"}, {u"4", u"Western"}});
  ASSERT_GE(Catalog->GetRelation(Catalog->FindRltnIdx(u"Kinds"))
                ->CreateIndex(u"IKId", u"KId", false, 0, TDozProgressFunc()),
            0);
  struct Case {
    const char16_t* Text;
    std::vector<String> Rows;
  } Cases[] = {
      {u"SELECT Title, KName FROM Films FULL JOIN Kinds ON KindNo = KId",
       {u"Alien|Drama", u"Brazil|Krimi", u"Casablanca|", u"Dune|Drama", u"|Western"}},
      {u"SELECT Title, KName FROM Kinds FULL JOIN Films ON KindNo = KId",
       {u"Alien|Drama", u"Brazil|Krimi", u"Casablanca|", u"Dune|Drama", u"|Western"}},
      {u"SELECT Title, KName FROM Films RIGHT JOIN Kinds ON KindNo = KId",
       {u"Alien|Drama", u"Brazil|Krimi", u"Dune|Drama", u"|Western"}},
      {u"SELECT Title, KName FROM Films LEFT JOIN Kinds ON KindNo = KId WHERE KName IS NULL",
       {u"Casablanca|"}},
      {u"SELECT Title, KName FROM Films FULL JOIN Kinds ON KindNo = KId WHERE Title IS NULL",
       {u"|Western"}},
      // A term of the ON condition on the kept side narrows nothing: every film stays.
      {u"SELECT Title, KName FROM Films LEFT JOIN Kinds ON KindNo = KId AND KindNo = 2",
       {u"Alien|", u"Brazil|Krimi", u"Casablanca|", u"Dune|"}},
      {u"SELECT Title, KName FROM Films LEFT JOIN Kinds ON KindNo = KId WHERE KName = 'Drama'",
       {u"Alien|Drama", u"Dune|Drama"}},
      {u"SELECT Title, KName FROM Films RIGHT JOIN Kinds ON KindNo = KId WHERE Title = 'Alien'",
       {u"Alien|Drama"}},
      // The kept side read through a range: its unmatched rows still come, once.
      {u"SELECT Title, KName FROM Films RIGHT JOIN Kinds ON KindNo = KId WHERE KName = 'Western'",
       {u"|Western"}},
      {u"SELECT Title, KName FROM Films FULL JOIN Kinds ON KindNo = KId WHERE KId > 1",
       {u"Brazil|Krimi", u"|Western"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement S(*Catalog);
    Run(S, C.Text);
    EXPECT_EQ(SortedRows(S), C.Rows);
  }
}

TEST_F(Statement, GroupsComeInKeyOrderWithTheirAggregates) {
  MakeTable(u"G", {{u"TIP", kColumnTypeWideString, 20}, {u"N", kColumnTypeInteger, 0}},
            {{u"Krimi", u"1"}, {u"Drama", u"2"}, {u"Western", u"3"}, {u"Krimi", u"4"},
             {u"Akcio", u"5"}, {u"Drama", u"6"}, {u"Krimi", u"7"}, {u"Akcio", u"8"},
             {u"Akcio", u"9"}});
  struct Case {
    const char16_t* Text;
    std::vector<String> Rows;
  } Cases[] = {
      {u"SELECT TIP, COUNT(TIP) as C, SUM(N) as S FROM G GROUP BY TIP",
       {u"Akcio|3|22", u"Drama|2|8", u"Krimi|3|12", u"Western|1|3"}},
      {u"SELECT TOP 2 TIP, COUNT(TIP) as C FROM G GROUP BY TIP", {u"Akcio|3", u"Drama|2"}},
      {u"SELECT TIP, MIN(N) as A, MAX(N) as B FROM G WHERE N > 2 GROUP BY TIP HAVING MAX(N) > 6",
       {u"Akcio|5|9", u"Krimi|4|7"}},
      {u"SELECT COUNT(*) as C, MIN(TIP) as A, MAX(TIP) as B FROM G", {u"9|Akcio|Western"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement S(*Catalog);
    Run(S, C.Text);
    EXPECT_EQ(ResultRows(S), C.Rows);
    // Re-executed: the same groups.
    ASSERT_GE(S.Execute(), 0);
    EXPECT_EQ(ResultRows(S), C.Rows);
  }
}

TEST_F(Statement, GroupingOverManyGroupsGivesEveryGroupOnce) {
  MakeTable(u"N", {{u"K", kColumnTypeInteger, 0}}, {});
  TDozAccessor& A = *Catalog->GetAccessor(Catalog->FindRltnIdx(u"N"));
  const int32_t Keys = 5000;  // more groups than grouping holds while the rows come
  for (int32_t I = 0; I < 2 * Keys; ++I) {
    ASSERT_EQ(A.Append(), 0);
    ASSERT_EQ(A.SetAsStringW(1, IntToStr((I * 7) % Keys), false), 0);
    ASSERT_EQ(A.Post(), 0);
  }
  TDozStatement S(*Catalog);
  Run(S, u"SELECT K, COUNT(K) as C FROM N GROUP BY K");
  const std::vector<String> Rows = ResultRows(S);
  ASSERT_EQ(Rows.size(), static_cast<size_t>(Keys));
  for (int32_t K = 0; K < Keys; K += 997) EXPECT_EQ(Rows[static_cast<size_t>(K)], IntToStr(K) + u"|2");
}

}  // namespace
}  // namespace doz
namespace doz {
namespace {

// Texts that the column's collation (case-insensitive, accent- and ligature-sensitive) holds
// equal form one group, and texts it tells apart only by an accent form groups in its order:
// the groups held while the rows come are the groups of the sorted rows. Longer texts that
// agree in their first eight or sixteen bytes and differ after them (or in their length only)
// are groups of their own; in other cases they are one group.
TEST_F(Statement, GroupsHeldWhileRowsComeAreTheGroupsOfTheSortedRows) {
  const std::vector<const char16_t*> Texts = {
      u"Krimi",      u"Akció",       u"KRIMI",       u"Akcio",       u"akció",
      u"Straße",     u"Strasse",     u"",            nullptr,        u"Öt",
      u"Ot",         u"ot",          u"krimi",       u"AKCIO",       u"Őt",
      u"Krimidrama", u"KRIMIDRAMA",  u"Krimidramak", u"Krimidram",   u"Krimidráma",
      u"Bunugyi vigjatek", u"BUNUGYI VIGJATEK", u"Bunugyi vigjateka", u"Bunugyi vigjatel"};
  MakeTable(u"Few", {{u"T", kColumnTypeString, 20}}, {});
  MakeTable(u"Many", {{u"T", kColumnTypeString, 20}}, {});
  auto Append = [&](const char16_t* Table, const char16_t* Text) {
    TDozAccessor& A = *Catalog->GetAccessor(Catalog->FindRltnIdx(Table));
    ASSERT_EQ(A.Append(), 0);
    ASSERT_EQ(A.SetAsStringW(1, Text ? Text : u"", Text == nullptr), 0);
    ASSERT_EQ(A.Post(), 0);
  };
  for (int32_t Round = 0; Round < 3; ++Round)
    for (const char16_t* Text : Texts) {
      Append(u"Few", Text);
      Append(u"Many", Text);
    }
  // More groups than grouping holds while the rows come: the rows of Many are sorted first.
  for (int32_t I = 0; I < 5000; ++I) Append(u"Many", (u"zz" + IntToStr(10000 + I)).c_str());
  TDozStatement Held(*Catalog), Sorted(*Catalog);
  Run(Held, u"SELECT T, COUNT(T) as C FROM Few GROUP BY T");
  Run(Sorted, u"SELECT T, COUNT(T) as C FROM Many GROUP BY T");
  const std::vector<String> HeldRows = ResultRows(Held);
  std::vector<String> SortedRows = ResultRows(Sorted);
  ASSERT_EQ(SortedRows.size(), HeldRows.size() + 5000);
  SortedRows.resize(HeldRows.size());
  EXPECT_EQ(HeldRows, SortedRows);
  // Krimi in four spellings is one group; Akció and Akcio are two, each in two spellings;
  // Krimidrama and Bunugyi vigjatek in two spellings are one group each, beside five others.
  EXPECT_EQ(HeldRows.size(), 16u);
}

// A parameter in the WHERE condition of a data-change statement takes the value set before each
// execution (an UPDATE's also without a declaration).
TEST_F(Statement, ParameterInTheConditionOfAnUpdateOrDelete) {
  FilmsAndKinds();
  TDozStatement Update(*Catalog);
  ASSERT_EQ(Update.SetText(u"UPDATE Films SET Title='Y' WHERE KindNo=:K"), 0);
  ASSERT_EQ(Update.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  ASSERT_EQ(Update.SetParamValue(u"K", u"2", 4), 0);
  EXPECT_EQ(Update.Execute(), 1) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  ASSERT_EQ(Update.SetParamValue(u"K", u"7", 4), 0);
  EXPECT_EQ(Update.Execute(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  TDozStatement Declared(*Catalog);
  ASSERT_EQ(Declared.AddParameter(u"T", kColumnTypeWideString, 0), 0);
  ASSERT_EQ(Declared.SetText(u"UPDATE Films SET KindNo=5 WHERE Title=:T"), 0);
  ASSERT_EQ(Declared.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  ASSERT_EQ(Declared.SetParamValue(u"T", u"Y", 4), 0);
  EXPECT_EQ(Declared.Execute(), 1) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  TDozStatement Delete(*Catalog);
  ASSERT_EQ(Delete.AddParameter(u"K", kColumnTypeInteger, 0), 0);
  ASSERT_EQ(Delete.SetText(u"DELETE FROM Films WHERE KindNo=:K"), 0);
  ASSERT_EQ(Delete.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  ASSERT_EQ(Delete.SetParamValue(u"K", u"5", 4), 0);
  EXPECT_EQ(Delete.Execute(), 1) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  TDozStatement Rest(*Catalog);
  Run(Rest, u"SELECT Title, KindNo FROM Films ORDER BY Title");
  EXPECT_EQ(ResultRows(Rest), (std::vector<String>{u"Alien|1", u"Casablanca|3"}));
}

}  // namespace
}  // namespace doz
namespace doz {
namespace {

// A grouping whose groups do not depend on the order of its rows reads an index range in file
// order; it gives what the same grouping over the whole table gives, as do groupings whose text
// keys take the values of their last rows (these keep the index order).
TEST_F(Statement, GroupingOverAnIndexRangeGivesTheGroupsOfTheWholeWalk) {
  MakeTable(u"G", {{u"N", kColumnTypeInteger, 0}, {u"K", kColumnTypeSmallInt, 0}, {u"T", kColumnTypeWideString, 10}},
            {{u"5", u"1", u"e"}, {u"2", u"2", u"b"}, {u"9", u"1", u"i"}, {u"3", u"1", u"c"},
             {u"2", u"1", u"a"}, {u"4", nullptr, u"d"}, {nullptr, u"2", u"n"}, {u"3", u"2", u"f"},
             {u"7", u"1", u"g"}, {u"5", u"2", u"h"}});
  const TDozRltnIdx G = Catalog->TryOpenTable(FDir.Path("G"), String(), 15, true, false);
  ASSERT_GT(G, 0);
  ASSERT_GE(Catalog->GetRelation(G)->CreateIndex(u"IN", u"N", false, 0, TDozProgressFunc()), 0);
  auto Rows = [&](const char16_t* Text) {
    TDozStatement S(*Catalog);
    Run(S, Text);
    return ResultRows(S);
  };
  const struct {
    const char16_t* Ranged;
    const char16_t* Whole;
  } Cases[] = {
      {u"SELECT N, COUNT(N), SUM(K), MIN(K), MAX(N) FROM G WHERE (N >= 3) AND (N <= 7) GROUP BY N",
       u"SELECT N, COUNT(N), SUM(K), MIN(K), MAX(N) FROM G WHERE (N + 0 >= 3) AND (N + 0 <= 7) GROUP BY N"},
      {u"SELECT K, COUNT(*), SUM(N) FROM G WHERE N >= 2 GROUP BY K",
       u"SELECT K, COUNT(*), SUM(N) FROM G WHERE N + 0 >= 2 GROUP BY K"},
      {u"SELECT COUNT(N), SUM(N) FROM G WHERE N <= 5", u"SELECT COUNT(N), SUM(N) FROM G WHERE N + 0 <= 5"},
      {u"SELECT T, COUNT(T), SUM(N) FROM G WHERE N BETWEEN 3 AND 5 GROUP BY T",
       u"SELECT T, COUNT(T), SUM(N) FROM G WHERE N + 0 BETWEEN 3 AND 5 GROUP BY T"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Ranged));
    const std::vector<String> Got = Rows(C.Ranged);
    EXPECT_FALSE(Got.empty());
    EXPECT_EQ(Got, Rows(C.Whole));
  }
}

// Float aggregates keep running values outside the trees (read in place, or computed): each
// statement gives what its twin gives, whose HAVING has a text aggregate, which keeps no such
// value, so that every aggregate of the twin adds through the trees — over nulls, a negative
// zero, a sum beyond the largest float and sums whose rounding depends on the order of rows.
TEST_F(Statement, FloatTalliesGiveWhatTheTreesGive) {
  MakeTable(u"H", {{u"TIP", kColumnTypeWideString, 20}, {u"F", kColumnTypeFloat, 0}},
            {{u"Krimi", u"0.1"}, {u"Drama", u"0.2"}, {nullptr, nullptr}, {u"Krimi", u"1E308"},
             {u"Akcio", u"-2.5"}, {u"Drama", u"0.3"}, {nullptr, u"-0"}, {u"Krimi", u"1E308"},
             {u"Akcio", nullptr}, {u"Drama", u"1E-17"}, {u"Krimi", u"0.7"}});
  const String Tree = u" HAVING MIN(TIP) = MIN(TIP) OR COUNT(*) >= 0";
  for (const String Text :
       {u"SELECT TIP, COUNT(F), SUM(F), AVG(F), MIN(F), MAX(F) FROM H GROUP BY TIP",
        u"SELECT TIP, SUM(F / 3), AVG(F - 1), MIN(-F), MAX(F / 7) FROM H GROUP BY TIP",
        u"SELECT SUM(F), AVG(F), MIN(F), MAX(F), COUNT(*) FROM H WHERE TIP <> 'Krimi'",
        u"SELECT SUM(F), MAX(F) FROM H"}) {
    SCOPED_TRACE(rtl::ToUtf8(Text));
    TDozStatement Tallied(*Catalog), Trees(*Catalog);
    ASSERT_GE(Run(Tallied, Text), 0);
    ASSERT_GE(Run(Trees, Text + Tree), 0);
    const std::vector<String> Rows = ResultRows(Tallied);
    EXPECT_FALSE(Rows.empty());
    EXPECT_EQ(Rows, ResultRows(Trees));
  }
}

// A grouping without GROUP BY gives one row: unless ORDER BY or TOP ask for an order, its result
// table gets no index (no index file), and it reads in record order.
TEST_F(Statement, OneRowAggregateResultHasNoIndex) {
  MakeTable(u"G", {{u"N", kColumnTypeInteger, 0}}, {{u"4"}, {u"1"}, {nullptr}, {u"7"}});
  struct Case {
    const char16_t* Text;
    bool Indexed;
    std::vector<String> Rows;
  } Cases[] = {
      {u"SELECT SUM(N), MIN(N) FROM G", false, {u"12|1"}},
      {u"SELECT COUNT(*) FROM G WHERE N > 100", false, {u"0"}},
      {u"SELECT SUM(N) FROM G HAVING SUM(N) > 100", false, {}},
      {u"SELECT SUM(N) AS S FROM G ORDER BY S", true, {u"12"}},
      {u"SELECT TOP 1 SUM(N) FROM G", true, {u"12"}},
      {u"SELECT N, COUNT(*) FROM G WHERE N > 1 GROUP BY N", true, {u"4|1", u"7|1"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Text));
    TDozStatement S(*Catalog);
    ASSERT_GE(Run(S, C.Text), 0);
    EXPECT_EQ(S.GetResultIndexNo() != kNoLiveResultIndex, C.Indexed);
    TStringList Files;
    dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(S.GetResultRltnIdx()))->GetFileNames(Files);
    EXPECT_EQ(Files.Count() > 1, C.Indexed);
    EXPECT_EQ(ResultRows(S), C.Rows);
    // Executed again, it gives the same.
    ASSERT_GE(S.Execute(), 0);
    EXPECT_EQ(ResultRows(S), C.Rows);
  }
}

// Grouping reads the aggregates' column arguments and the key columns in place, and a parameter
// is converted once per value: each statement gives what its twin gives, whose arguments and
// keys are computed (TRIM, + 0) and so take the general way — over nulls, a left join's missing
// side, negative and 64-bit values and a sum beyond 64 bits.
TEST_F(Statement, ValuesReadInPlaceGiveWhatComputedValuesGive) {
  MakeTable(u"G",
            {{u"TIP", kColumnTypeWideString, 20}, {u"N", kColumnTypeInteger, 0},
             {u"B", kColumnTypeBigInt, 0}, {u"KNo", kColumnTypeSmallInt, 0}},
            {{u"Krimi", u"1", u"9000000000000000000", u"1"},
             {u"Drama", nullptr, u"-5", u"2"},
             {nullptr, u"-3", u"7", nullptr},
             {u"Krimi", u"-2147483648", u"9000000000000000000", u"3"},
             {u"Akcio", u"2147483647", nullptr, u"3"},
             {u"Drama", u"6", u"-9000000000000000000", u"2"},
             {nullptr, nullptr, u"1", u"9"},
             {u"Akcio", u"8", u"2", u"3"},
             {u"Krimi", u"0", u"0", u"0"}});
  MakeTable(u"K", {{u"KId", kColumnTypeSmallInt, 0}, {u"KName", kColumnTypeWideString, 20}},
            {{u"1", u"Egy"}, {u"2", u"Ketto"}, {u"3", nullptr}});
  struct Case {
    const char16_t* InPlace;
    const char16_t* Computed;
    bool Fails = false;
  } Cases[] = {
      {u"SELECT TIP, COUNT(TIP), COUNT(N), SUM(N), MIN(N), MAX(N), COUNT(*) FROM G GROUP BY TIP",
       u"SELECT TRIM(TIP) AS TIP, COUNT(TRIM(TIP)), COUNT(N + 0), SUM(N + 0), MIN(N + 0), "
       u"MAX(N + 0), COUNT(*) FROM G GROUP BY TRIM(TIP)"},
      {u"SELECT KNo, SUM(B), MIN(B), MAX(B) FROM G GROUP BY KNo",
       u"SELECT KNo + 0 AS KNo, SUM(B + 0), MIN(B + 0), MAX(B + 0) FROM G GROUP BY KNo + 0"},
      // Two 9e18 in one group: the sum leaves 64 bits.
      {u"SELECT TIP, SUM(B) FROM G GROUP BY TIP", u"SELECT TIP, SUM(B + 0) FROM G GROUP BY TIP", true},
      {u"SELECT KName, KNo, COUNT(KName), SUM(N) FROM G LEFT JOIN K ON KNo = KId GROUP BY KName, KNo",
       u"SELECT TRIM(KName) AS KName, KNo + 0 AS KNo, COUNT(TRIM(KName)), SUM(N + 0) FROM G LEFT "
       u"JOIN K ON KNo = KId GROUP BY TRIM(KName), KNo + 0"},
      {u"SELECT COUNT(N), SUM(N), MIN(TIP) FROM G WHERE N >= -3",
       u"SELECT COUNT(N + 0), SUM(N + 0), MIN(TRIM(TIP)) FROM G WHERE N + 0 >= -3"},
      // Sorted rows read their text columns from the stored images.
      {u"SELECT TIP, KName, N FROM G LEFT JOIN K ON KNo = KId ORDER BY TIP, KName, N",
       u"SELECT TRIM(TIP) AS TIP, TRIM(KName) AS KName, N + 0 AS N FROM G LEFT JOIN K ON KNo = KId "
       u"ORDER BY 1, 2, 3"},
      // Conditions compare a stored column where it lies.
      {u"SELECT TIP, N FROM G WHERE TIP > 'Drama' OR TIP IS NULL",
       u"SELECT TIP, N FROM G WHERE TRIM(TIP) > 'Drama' OR TRIM(TIP) IS NULL"},
      {u"SELECT TIP, N, B FROM G WHERE N BETWEEN -3 AND 8 AND TIP LIKE 'K%' OR B < 0",
       u"SELECT TIP, N, B FROM G WHERE N + 0 BETWEEN -3 AND 8 AND TRIM(TIP) LIKE 'K%' OR B + 0 < 0"},
      {u"SELECT TIP, KNo FROM G WHERE KNo IN (1, 3) OR N IS NOT NULL AND KNo <> 2",
       u"SELECT TIP, KNo FROM G WHERE KNo + 0 IN (1, 3) OR N + 0 IS NOT NULL AND KNo + 0 <> 2"},
      // A join condition of stored columns and literals answers once per column values; one
      // that calls a function is computed for every pair.
      {u"SELECT KName, COUNT(N), SUM(N) FROM G INNER JOIN K ON KNo = KId GROUP BY KName",
       u"SELECT KName, COUNT(N), SUM(N) FROM G INNER JOIN K ON KNo = KId AND TRIM('a') = 'a' "
       u"GROUP BY KName"},
      {u"SELECT TIP, N, KName FROM G LEFT JOIN K ON KNo = KId AND KName <> 'Egy'",
       u"SELECT TIP, N, KName FROM G LEFT JOIN K ON KNo = KId AND KName <> 'Egy' AND "
       u"TRIM('a') = 'a'"},
      {u"SELECT TIP, KName FROM G INNER JOIN K ON KNo < KId", u"SELECT TIP, KName FROM G INNER "
       u"JOIN K ON KNo < KId AND TRIM('a') = 'a'"},
      // So does a search condition (a null column and a zero are not the same bytes); one that
      // calls a function is computed for every row.
      {u"SELECT TIP, N, KNo FROM G WHERE N IS NULL OR KNo = 0",
       u"SELECT TIP, N, KNo FROM G WHERE (N IS NULL OR KNo = 0) AND TRIM('a') = 'a'"},
      {u"SELECT TIP, KName FROM G INNER JOIN K ON KNo = KId WHERE N > 0 OR KName IS NULL",
       u"SELECT TIP, KName FROM G INNER JOIN K ON KNo = KId WHERE (N > 0 OR KName IS NULL) AND "
       u"TRIM('a') = 'a'"},
      // A group row's key column is written from the key bytes its rows were grouped by, and a
      // count of it tested once for each bytes: null keys and the extremes included.
      {u"SELECT N, COUNT(N), SUM(KNo), COUNT(*) FROM G GROUP BY N",
       u"SELECT N + 0 AS N, COUNT(N + 0), SUM(KNo + 0), COUNT(*) FROM G GROUP BY N + 0"},
      {u"SELECT B, COUNT(B), MAX(N) FROM G GROUP BY B",
       u"SELECT B + 0 AS B, COUNT(B + 0), MAX(N + 0) FROM G GROUP BY B + 0"},
      {u"SELECT TIP, COUNT(TIP), COUNT(KNo) FROM G WHERE KNo >= 1 AND KNo <= 3 GROUP BY TIP",
       u"SELECT TRIM(TIP) AS TIP, COUNT(TRIM(TIP)), COUNT(KNo + 0) FROM G WHERE KNo + 0 >= 1 AND "
       u"KNo + 0 <= 3 GROUP BY TRIM(TIP)"},
      // An element that is an aggregate alone writes the aggregate's running value as it
      // stands; one that calculates with it computes it: groups of null sums and counts of 0.
      {u"SELECT TIP, COUNT(N), SUM(N), MIN(N), MAX(B) FROM G GROUP BY TIP",
       u"SELECT TIP, COUNT(N) + 0, SUM(N) + 0, MIN(N) + 0, MAX(B) + 0 FROM G GROUP BY TIP"},
      {u"SELECT KNo, SUM(N), MIN(N), COUNT(N), MAX(KNo) FROM G GROUP BY KNo",
       u"SELECT KNo, SUM(N) + 0, MIN(N) + 0, COUNT(N) + 0, MAX(KNo) + 0 FROM G GROUP BY KNo"},
      // A literal compared is calculated once; the column still row by row.
      {u"SELECT TIP, N FROM G WHERE TIP <> '' AND TIP <> 'Krimi' AND N > 0",
       u"SELECT TIP, N FROM G WHERE TRIM(TIP) <> TRIM('') AND TRIM(TIP) <> TRIM('Krimi') AND N + 0 > 0"},
  };
  auto Outcome = [&](const char16_t* Text) {
    TDozStatement S(*Catalog);
    EXPECT_EQ(S.SetText(Text), 0);
    EXPECT_EQ(S.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    std::vector<String> Rows{IntToStr(S.Execute() < 0 ? -1 : 0)};
    if (Rows[0] == u"0")
      for (const String& Row : ResultRows(S)) Rows.push_back(Row);
    // Twins may read their tables in another order.
    std::sort(Rows.begin() + 1, Rows.end());
    return Rows;
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.InPlace));
    const std::vector<String> Rows = Outcome(C.InPlace);
    EXPECT_EQ(Rows[0], C.Fails ? u"-1" : u"0");
    if (!C.Fails) {
      EXPECT_GT(Rows.size(), 1u);
    }
    EXPECT_EQ(Rows, Outcome(C.Computed));
  }
  // A parameter's converted value follows every new value, as the literal does.
  TDozStatement S(*Catalog);
  ASSERT_EQ(S.AddParameter(u"Low", kColumnTypeString, 0), 0);
  ASSERT_EQ(S.SetText(u"SELECT TIP, COUNT(N) FROM G WHERE N >= :Low GROUP BY TIP"), 0);
  ASSERT_EQ(S.Prepare(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  for (const char16_t* Low : {u"6", u"-3", u"8", u"6"}) {
    SCOPED_TRACE(rtl::ToUtf8(Low));
    ASSERT_EQ(S.SetParamValue(u"Low", Low, static_cast<int32_t>(2 * (std::char_traits<char16_t>::length(Low) + 1))), 0);
    ASSERT_GE(S.Execute(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    std::vector<String> Rows = ResultRows(S);
    EXPECT_FALSE(Rows.empty());
    std::sort(Rows.begin(), Rows.end());
    const std::vector<String> Literal =
        Outcome((u"SELECT TIP, COUNT(N) FROM G WHERE N >= " + String(Low) + u" GROUP BY TIP").c_str());
    EXPECT_EQ(std::vector<String>(Literal.begin() + 1, Literal.end()), Rows);
  }
}

}  // namespace
}  // namespace doz

