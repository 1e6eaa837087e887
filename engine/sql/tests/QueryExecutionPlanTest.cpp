// Execution plans over real tables: joins of every kind with and without index links, the
// two phases of right and full outer joins, fixed records, index ranges and the cut position.
#include <gtest/gtest.h>

#include <map>

#include "engine/access/DozCatalog.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozQueryExecutionPlan.h"
#include "engine/sql/DozResultSet.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

// Creates two small tables on disk, has a query execution plan walk them and compares the
// delivered rows with hand-worked lists; a second fixture puts a result set on top of the same
// plan and checks its reading, sorting, column lookup and key search. Plan, conditions and the
// rows added by the tests all go through the catalog's one accessor set. A test first configures
// the plan (a build or InitFromRelation, then conditions, fixed records or ranges), then walks it
// with Rows() or moves it into the result set, which is read after Recalc. The two constants are
// the numbers the catalog gives the tables in their order of opening, which SetUp asserts.
constexpr TDozRltnIdx kFilms = 1, kKinds = 2;

// Films (Title, KindNo): (A, 1), (B, 2), (C, 3). Kinds (KId, KName): (1, Drama), (2, Krimi),
// (4, Western).
class QueryPlan : public ::testing::Test {
 protected:
  // The catalog comes before the environment, context and plan, which are all built on it. An
  // ASSERT inside MakeTable or Put leaves only that helper, so SetUp itself continues after a
  // failure there.
  void SetUp() override {
    RegisterDataFuncs();
    CreateRelationList();
    MakeTable(u"Films", u"Title", u"KindNo");
    MakeTable(u"Kinds", u"KName", u"KId");
    Catalog = std::make_unique<TDozCatalog>(FSession.Services);
    Catalog->Open();
    ASSERT_EQ(Catalog->TryOpenTable(Path(u"Films"), String(), 15, true, false), kFilms);
    ASSERT_EQ(Catalog->TryOpenTable(Path(u"Kinds"), String(), 15, true, false), kKinds);
    // KindNo 3 has no kind and KId 4 has no film, which gives each side of the join exactly one
    // unmatched row.
    Put(kFilms, u"A", 1);
    Put(kFilms, u"B", 2);
    Put(kFilms, u"C", 3);
    Put(kKinds, u"Drama", 1);
    Put(kKinds, u"Krimi", 2);
    Put(kKinds, u"Western", 4);
    Environment = std::make_unique<TTplDbEnvironment>(nullptr, Catalog.get());
    Context = std::make_unique<TTplContext>(nullptr, &Catalog->AccessorSet());
    Plan = std::make_unique<TDozQueryExecutionPlan>(*Catalog);
  }
  // The conditions hold pointers to the environment and context and must go before both; the
  // catalog goes after everything built on it, and the global registrations go last.
  void TearDown() override {
    Plan.reset();
    Conditions.clear();
    Context.reset();
    Environment.reset();
    Catalog.reset();
    FreeRelationList();
    FreeDataFuncs();
  }

  String Path(const String& Name) const { return FDir.Path(rtl::ToUtf8(Name)); }
  // Both tables get the same layout, text in column 1 and number in column 2, whatever the column
  // names. Put and Rows rely on this and address the columns by place.
  void MakeTable(const String& Name, const String& Text, const String& Number) {
    TDozBaseTable Maker(FSession.Services);
    Maker.SetLevel(6);
    // The extension is added only here; SetUp opens the table by the same path without it.
    Maker.SetFileName(Path(Name) + u".tdbt");
    ASSERT_EQ(Maker.AddColumn(Text, kColumnTypeWideString, 10, kColumnNullable, u"", u""), 0);
    ASSERT_EQ(Maker.AddColumn(Number, kColumnTypeInteger, 0, kColumnNullable, u"", u""), 0);
    Maker.OpenForTranslate();
    ASSERT_EQ(Maker.NewFile(FSession.Fs, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Maker.Close(), 0);
  }
  // Appends one record, so record numbers follow the order of the calls: Krimi is record 2 of
  // Kinds.
  void Put(TDozRltnIdx RltnIdx, const String& Text, int64_t Number) {
    TDozAccessor& A = *Catalog->GetAccessor(RltnIdx);
    ASSERT_EQ(A.Append(), 0);
    ASSERT_EQ(A.SetAsStringW(1, Text, false), 0);
    TDozDataValue V;
    A.GetDataType(2)->SetInteger(V, Number);
    ASSERT_EQ(A.SetValue(2, V, *A.GetDataType(2)), 0);
    ASSERT_EQ(A.Post(), 0);
  }
  // A prepared condition over both tables (kept alive by the fixture).
  TDozSearchCondition* Condition(const String& Text) {
    auto C = std::make_unique<TDozSqlCondition>(Text, Environment.get(), Context.get());
    // Both relations are named, so a condition such as KindNo = KId can take one column from each
    // table.
    TDozRltnIdxSet Both = MakeRltnIdxSet(kFilms);
    IncludeRltnIdx(Both, kKinds);
    C->Prepare(Both, kFilms, TDozPrepareOptions());
    // The fixture keeps ownership and the caller gets a plain pointer, valid until TearDown.
    // Growth of the vector moves only the owning pointers, not the conditions.
    Conditions.push_back(std::move(C));
    return Conditions.back()->SearchCondition();
  }
  // Column 1 of both tables per row ("-" for an empty side), in delivery order.
  std::vector<String> Rows() {
    std::vector<String> Result;
    // Starting with a reset makes each call a complete walk, so a test can call Rows twice to
    // compare two walks.
    Plan->Reset();
    while (Plan->FindNext()) {
      String Row;
      for (TDozRltnIdx R : {kFilms, kKinds}) {
        TDozAccessor* A = Plan->GetAccessor(R);
        // A plan over one relation has no accessor for the other, so its rows read "Krimi" and not
        // "-/Krimi".
        if (A == nullptr) continue;
        String S;
        // A missing record, a failed read and an empty text all become "-" and can't be told apart
        // in the result. Film C without a kind gives "C/-".
        if (A->RecordNo() <= 0 || A->GetAsString(1, S) < 0 || S.empty()) S = u"-";
        Row += (Row.empty() ? u"" : u"/") + S;
      }
      Result.push_back(Row);
    }
    return Result;
  }
  // The link columns of a table: its number column.
  std::unique_ptr<TDozSortDef> LinkColumns(TDozRltnIdx RltnIdx, const String& Column) {
    std::unique_ptr<TDozSortDef> Def;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and need a void
    // function.
    EXPECT_EQ(Catalog->GetRelation(RltnIdx)->CalcIndexDefinition(Column, false, Def), 0);
    return Def;
  }
  // Both variants state the same join, KindNo = KId, once through link columns and once as a
  // condition, so the same rows are expected from either.
  void Build(TDozJoinType JoinType, bool Linked) {
    Plan->BeginBuild(&Catalog->AccessorSet());
    Plan->AddRelation(kFilms);
    Plan->AddRelation(kKinds);
    if (Linked) {
      // Given in the reverse operand order: stored swapped.
      auto FilmsKey = LinkColumns(kFilms, u"KindNo"), KindsKey = LinkColumns(kKinds, u"KId");
      // The plan gets plain pointers to keys that are destroyed at the end of this block, before
      // EndBuild and before any walk.
      Plan->AddOperator(JoinType, kKinds, kFilms, KindsKey.get(), FilmsKey.get());
    } else {
      Plan->AddOperator(JoinType, Condition(u"KindNo = KId"));
    }
    Plan->EndBuild();
  }

  // Members are destroyed in reverse order, so the directory, declared first, outlasts the session
  // and catalog that work on its files.
  testdir::TempDirectory FDir{"dozplan"};
  basetabletest::TableSession FSession{4713};
  std::unique_ptr<TDozCatalog> Catalog;
  std::unique_ptr<TTplDbEnvironment> Environment;
  std::unique_ptr<TTplContext> Context;
  std::vector<std::unique_ptr<TDozSqlCondition>> Conditions;
  std::unique_ptr<TDozQueryExecutionPlan> Plan;
};

TEST_F(QueryPlan, JoinKindsDeliverEveryRowOnce) {
  using Rows_t = std::vector<String>;
  // Rows follow the Films order. Kinds without a film come after all of them, from the second
  // phase: the full join gives C/- before -/Western.
  const std::map<TDozJoinType, Rows_t> Expected = {
      {tjtInnerJoin, {u"A/Drama", u"B/Krimi"}},
      {tjtLeftOuterJoin, {u"A/Drama", u"B/Krimi", u"C/-"}},
      {tjtRightOuterJoin, {u"A/Drama", u"B/Krimi", u"-/Western"}},
      {tjtFullOuterJoin, {u"A/Drama", u"B/Krimi", u"C/-", u"-/Western"}},
  };
  for (bool Linked : {false, true}) {
    for (const auto& [JoinType, Want] : Expected) {
      SCOPED_TRACE(testing::Message() << "join " << int(JoinType) << " linked " << Linked);
      // One plan object is rebuilt for all eight combinations, so a build must leave nothing of
      // the previous join behind.
      Build(JoinType, Linked);
      EXPECT_EQ(Rows(), Want);
      EXPECT_EQ(Rows(), Want);  // a second reset gives the same rows
    }
  }
}

TEST_F(QueryPlan, CrossJoinWithConditionUsesTheCutPosition) {
  Plan->BeginBuild(&Catalog->AccessorSet());
  Plan->AddRelation(kFilms);
  Plan->AddRelation(kKinds);
  // Without a condition each film meets each kind, 3 * 3 = 9 rows.
  Plan->AddOperator(tjtCrossJoin, nullptr);
  Plan->EndBuild();
  EXPECT_EQ(Rows().size(), 9u);
  // Fails on Films alone: each failing Films row skips the rest of Kinds.
  Plan->SetSearchCondition(Condition(u"Title = 'B'"));
  EXPECT_EQ(Rows(), (std::vector<String>{u"B/Drama", u"B/Krimi", u"B/Western"}));
  // The nine-row walk above is not included: the count covers the latest walk only.
  EXPECT_EQ(Plan->RowAccessCount(), 5);  // A once, B three times, C once
}

TEST_F(QueryPlan, FixedRecordYieldsItOncePerReset) {
  Plan->InitFromRelation(&Catalog->AccessorSet(), kKinds);
  EXPECT_TRUE(Plan->SetFixedRecord(kKinds, 2));
  EXPECT_EQ(Rows(), std::vector<String>{u"Krimi"});
  EXPECT_EQ(Rows(), std::vector<String>{u"Krimi"});
  // Kinds has three records. Fixing record 9 still returns true, so the return value does not tell
  // whether the record exists; only the empty walk shows it.
  EXPECT_TRUE(Plan->SetFixedRecord(kKinds, 9));
  EXPECT_TRUE(Rows().empty());
}

TEST_F(QueryPlan, IndexRangeFromBoundExpressions) {
  const int16_t Index =
      Catalog->GetRelation(kKinds)->CreateIndex(u"KIdIx", u"KId", false, 0, TDozProgressFunc());
  ASSERT_GE(Index, 0);
  Plan->InitFromRelation(&Catalog->AccessorSet(), kKinds);
  // The lower bound comes first, then the upper. From 2 to 9 leaves out KId 1 and delivers 2 and
  // 4, so the lower bound itself belongs to the range.
  TDozExpressionArray Bounds;
  Bounds.push_back(TDozExpression::CreateLiteral(u"2", kColumnTypeInteger));
  Bounds.push_back(TDozExpression::CreateLiteral(u"9", kColumnTypeInteger));
  // The bounds are prepared before the plan receives them.
  for (auto& B : Bounds) B->Prepare(*Context, TDozPrepareOptions());
  EXPECT_TRUE(Plan->SetIndexRange(kKinds, static_cast<TDozIndexNo>(Index), Bounds));
  EXPECT_EQ(Rows(), (std::vector<String>{u"Krimi", u"Western"}));
}

// The inner side of a join walks its range once per outer row; a range it walked before in the
// same walk comes from the records it gave then, and a new walk sees records added since.
TEST_F(QueryPlan, RepeatedInnerRangesFollowTheTableBetweenWalks) {
  // KindNo now runs 1, 2, 3, 1, 2, 1 over the films, so D, E and F ask for ranges that A and B
  // asked for earlier in the same walk.
  Put(kFilms, u"D", 1);
  Put(kFilms, u"E", 2);
  Put(kFilms, u"F", 1);
  const int16_t Index =
      Catalog->GetRelation(kKinds)->CreateIndex(u"KIdIx", u"KId", false, 0, TDozProgressFunc());
  ASSERT_GE(Index, 0);
  Build(tjtInnerJoin, false);
  TDozSqlCalculation KindNo(u"KindNo", Environment.get(), Context.get());
  KindNo.Prepare(kFilms, TDozPrepareOptions());
  TDozExpressionArray Bounds;
  // Lower and upper bound are the same column, which narrows Kinds to the KId equal to the current
  // film's KindNo. Each slot owns its expression, hence two clones, taken after KindNo was
  // prepared.
  Bounds.push_back(KindNo.Expression()->Clone());
  Bounds.push_back(KindNo.Expression()->Clone());
  ASSERT_TRUE(Plan->SetIndexRange(kKinds, static_cast<TDozIndexNo>(Index), Bounds));
  const std::vector<String> Before = {u"A/Drama", u"B/Krimi", u"D/Drama", u"E/Krimi", u"F/Drama"};
  EXPECT_EQ(Rows(), Before);
  EXPECT_EQ(Rows(), Before);
  // A second kind with KId 1 must reach A, D and F, which raises the rows from five to eight.
  // Ranges remembered from the previous walk would still give only Drama.
  Put(kKinds, u"Komedia", 1);
  EXPECT_EQ(Rows(), (std::vector<String>{u"A/Drama", u"A/Komedia", u"B/Krimi", u"D/Drama",
                                         u"D/Komedia", u"E/Krimi", u"F/Drama", u"F/Komedia"}));
}

TEST_F(QueryPlan, InvalidLinkIsRefused) {
  Plan->BeginBuild(&Catalog->AccessorSet());
  Plan->AddRelation(kFilms);
  Plan->AddRelation(kKinds);
  auto Key = LinkColumns(kFilms, u"KindNo");
  // The key is a valid one for Films; what makes the link invalid is that both operands are the
  // same relation.
  EXPECT_THROW(Plan->AddOperator(tjtInnerJoin, kFilms, kFilms, Key.get(), Key.get()), Exception);
}


// A result set over Films LEFT JOIN Kinds: Title and KName from the tables, KindNo * 10 computed.
class ResultSetOverJoin : public QueryPlan {
 protected:
  // Builds the schema and the plan but leaves the plan in the fixture, so a test can still set a
  // search condition before moving it into the result set. After that move Plan is null, and Build
  // and Rows can't be used.
  void SetUp() override {
    QueryPlan::SetUp();
    Result = std::make_unique<TDozResultSet>(*Catalog, u"SimpleResultSet1");
    std::vector<std::unique_ptr<TDozColumnDef>> Columns;
    TDozColumnOrigins Origins;
    // Adds a column definition and its origin together: the two lists run in parallel, one origin
    // per column. The clone records which relation and field it reads from.
    auto Data = [&](TDozRltnIdx RltnIdx, int16_t FieldNo) {
      std::unique_ptr<TDozColumnDef> C = Catalog->GetRelation(RltnIdx)->GetColumnDef(FieldNo)->Clone();
      C->BaseRltnIdx = RltnIdx;
      C->BaseFieldNo = FieldNo;
      Columns.push_back(std::move(C));
      Origins.push_back(std::make_unique<TDozColumnOrigin>());
    };
    Data(kFilms, 1);
    Data(kKinds, 1);
    auto Calc = std::make_unique<TDozSqlCalculation>(u"KindNo * 10", Environment.get(), Context.get());
    // Preparing comes first because the column definition below takes its type from the
    // calculation's result type.
    Calc->Prepare(kFilms, TDozPrepareOptions());
    Columns.push_back(TDozColumnDef::CreateColumnDef(u"KindNo * 10", Calc->ResultType(), 1 | 32));
    auto Origin = std::make_unique<TDozColumnOrigin>();
    Origin->Kind = qckCalculated;
    // The origin takes over the calculation, so Calc is null from here on.
    Origin->Calculation = std::move(Calc);
    Origins.push_back(std::move(Origin));
    Result->SetSchema(std::move(Columns), std::move(Origins));
    Build(tjtLeftOuterJoin, true);
    ASSERT_EQ(Result->Open(false), 0);
  }
  // The result set goes first: it may own the plan, and its calculated column holds pointers to
  // the environment and context that the base class destroys.
  void TearDown() override {
    Result.reset();
    QueryPlan::TearDown();
  }
  // Column 1 and 3 of every row as text.
  std::vector<String> Read() {
    std::vector<String> Texts;
    std::vector<uint8_t> Buffer(static_cast<size_t>(Result->RecordSize()));
    // Past the last row, or in an empty result, the record number is not positive (-19 when
    // empty), which ends the loop.
    for (int32_t No = Result->GetFirstRecordNo(); No > 0; No = Result->GetNextRecordNo(No)) {
      EXPECT_EQ(Result->ReadRecord(No, Buffer.data()), 0);
      String Title, Kind, Ten;
      Result->GetAsStringW(Buffer.data(), 1, Title);
      Result->GetAsStringW(Buffer.data(), 2, Kind);
      Result->GetAsStringW(Buffer.data(), 3, Ten);
      Texts.push_back(Title + u"/" + (Kind.empty() ? u"-" : Kind) + u"/" + Ten);
    }
    return Texts;
  }
  std::unique_ptr<TDozResultSet> Result;
};

TEST_F(ResultSetOverJoin, RowsReadTheirRecordsAndNullsForTheMissingSide) {
  Result->SetQueryExecutionPlan(std::move(Plan));
  ASSERT_EQ(Result->Recalc(), 0);
  // C has no kind, yet its third column is 30: the calculation reads only Films.
  EXPECT_EQ(Read(), (std::vector<String>{u"A/Drama/10", u"B/Krimi/20", u"C/-/30"}));
  EXPECT_EQ(Result->Rights() & kFilledRight, kFilledRight);
  EXPECT_TRUE(Result->GetReadOnly());  // two relations
}

TEST_F(ResultSetOverJoin, SortOrderAndTopCount) {
  Result->SetQueryExecutionPlan(std::move(Plan));
  ASSERT_EQ(Result->SetSortOrder(u"-Title"), 0);
  // The count applies after sorting: the two rows kept are C and B, not the first two films A and
  // B.
  Result->SetTopCount(2);
  ASSERT_EQ(Result->Recalc(), 0);
  EXPECT_EQ(Read(), (std::vector<String>{u"C/-/30", u"B/Krimi/20"}));
  // A sort column can also be given by its place, here the calculated third column, descending.
  ASSERT_EQ(Result->SetSortOrder(u"-3"), 0);
  EXPECT_EQ(Result->SetSortOrder(u"Nothing"), -50);
}

TEST_F(ResultSetOverJoin, ColumnLookupAndUnsupportedOperations) {
  Result->SetQueryExecutionPlan(std::move(Plan));
  // "$3" finds a column by its place, while the bare numbers below find none.
  EXPECT_EQ(Result->FindColumn(u"$3", false), 3);
  EXPECT_EQ(Result->FindColumn(u"0", false), -10);
  EXPECT_EQ(Result->FindColumn(u"4", false), -10);
  EXPECT_EQ(Result->FindColumn(u"KName", false), 2);
  EXPECT_EQ(Result->FindColumn(u"Kinds.KName", false), 2);
  // A qualified name must match the table the column comes from: KName belongs to Kinds, so
  // Films.KName is not found.
  EXPECT_EQ(Result->FindColumn(u"Films.KName", false), -10);
  EXPECT_THROW(Result->GetIndexFile(0), ERangeError);
  TDozSortDef Def(u"x");
  EXPECT_EQ(Result->NewIndex(u"x", Def, 0, TDozProgressFunc()), -187);
  // The refusal is returned as the negated code and also recorded as the last error.
  EXPECT_EQ(FSession.Services.LastErrorCode(), 187);
}

// The key of a row whose Title is Title, under Def, with record reference RecordNo.
void TitleKey(TDozResultSet& Result, const TDozSortDef& Def, const String& Title, int32_t RecordNo,
              TDozLongIndexInfo& Key) {
  // Only column 1 is filled, which suits a sort definition over Title alone.
  std::vector<uint8_t> Buffer(static_cast<size_t>(Result.RecordSize()));
  ASSERT_GE(Result.SetAsStringW(Buffer.data(), 1, Title, false), 0);
  ASSERT_GE(Result.CalcIndexInfo(Buffer.data(), Def, RecordNo, Key), 0);
}

TEST_F(ResultSetOverJoin, KeySearchFindsTheFirstRowNotBeforeTheKey) {
  // A second film titled B gives two rows with equal titles, so the search has to choose the first
  // of them.
  Put(kFilms, u"B", 4);
  Result->SetQueryExecutionPlan(std::move(Plan));
  // The second level fixes the order of the two B rows: 20 before 40, as rows 2 and 3.
  ASSERT_EQ(Result->SetSortOrder(u"Title,3"), 0);
  ASSERT_EQ(Result->Recalc(), 0);
  ASSERT_EQ(Read(), (std::vector<String>{u"A/Drama/10", u"B/Krimi/20", u"B/Western/40", u"C/-/30"}));
  std::unique_ptr<TDozSortDef> ByTitle;
  // Title alone is the leading part of the native order, so the rows are also in order under this
  // shorter key.
  ASSERT_EQ(Result->CalcIndexDefinition(u"Title", false, ByTitle), 0);
  struct Case {
    const char16_t* Title;
    int32_t RecordNo;  // the search key's record reference: it does not decide
    int16_t Code;      // 2 same key, 1 another
    int32_t Row;       // the row found
  };
  // "0" sorts before A and finds row 1, "Ab" falls between A and B and finds row 2, and "Z",
  // beyond the end, finds the last row, 4. All three give code 1.
  const Case Cases[] = {{u"A", 0, 2, 1}, {u"A", 99, 2, 1}, {u"B", 0, 2, 2}, {u"B", 7, 2, 2},
                        {u"C", 3, 2, 4}, {u"0", 0, 1, 1}, {u"Ab", 0, 1, 2}, {u"Z", 0, 1, 4}};
  auto Search = std::make_unique<TDozLongIndexInfo>();
  auto Found = std::make_unique<TDozLongIndexInfo>();
  for (const Case& C : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(C.Title));
    TitleKey(*Result, *ByTitle, C.Title, C.RecordNo, *Search);
    EXPECT_EQ(Result->FindSortInfoBy(*ByTitle, *Search, *Found), C.Code);
    EXPECT_EQ(Found->DateiVerweis, C.Row);
  }
  // Under the whole native order (the result's one index) a key of both levels is searched.
  std::vector<uint8_t> Row(static_cast<size_t>(Result->RecordSize()));
  // Row 3 is B/Western/40. The key of Title and third column tells it from row 2, where a key of
  // Title alone would stop.
  ASSERT_EQ(Result->ReadRecord(3, Row.data()), 0);
  ASSERT_GE(Result->CalcIndexInfo(Row.data(), *Result->GetNativeSortDef(), 0, *Search), 0);
  EXPECT_EQ(Result->FindSortInfo(kResultNativeIndexNo, *Search, *Found), 2);
  EXPECT_EQ(Found->DateiVerweis, 3);
}

TEST_F(ResultSetOverJoin, KeySearchInAnEmptyResultFindsNothing) {
  // No film has this title, so the result stays empty. The condition is set while the fixture
  // still owns the plan.
  Plan->SetSearchCondition(Condition(u"Title = 'Z'"));
  Result->SetQueryExecutionPlan(std::move(Plan));
  ASSERT_EQ(Result->SetSortOrder(u"Title"), 0);
  ASSERT_EQ(Result->Recalc(), 0);
  // The result's own work entries hold the keys, as for a lookup through its one index.
  TDozLongIndexInfo* Search = Result->GetIndexWorkInfo(kResultNativeIndexNo, 0);
  TDozLongIndexInfo* Found = Result->GetIndexWorkInfo(kResultNativeIndexNo, 1);
  // The two entries must be different objects, or writing the found key would overwrite the key
  // searched for.
  ASSERT_NE(Search, Found);
  EXPECT_EQ(Result->GetIndexWorkInfo(kResultNativeIndexNo, 0), Search);
  EXPECT_THROW(Result->GetIndexWorkInfo(kResultNativeIndexNo, 5), ERangeError);
  TitleKey(*Result, *Result->GetNativeSortDef(), u"Z", 0, *Search);
  // Code 0 means no row at all, unlike 1, which still names a row with another key.
  EXPECT_EQ(Result->FindSortInfo(kResultNativeIndexNo, *Search, *Found), 0);
}

TEST_F(ResultSetOverJoin, EmptyResultHasNoFirstOrLastRow) {
  Plan->SetSearchCondition(Condition(u"Title = 'Z'"));
  Result->SetQueryExecutionPlan(std::move(Plan));
  ASSERT_EQ(Result->Recalc(), 0);
  EXPECT_EQ(Result->GetRecordCount(), 0);
  EXPECT_EQ(Result->GetFirstRecordNo(), -19);
  EXPECT_EQ(Result->GetLastRecordNo(), -19);
}

}  // namespace
}  // namespace doz
