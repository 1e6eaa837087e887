// The SQL calculation and condition adapters over a real level-6 table: evaluation, syntax
// errors, the rating walk, the index choice with its bar and temporary indexes, and the range
// keys that restrict a scan.
#include <gtest/gtest.h>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozSqlAdapters.h"
#include "engine/sql/tests/SqlTestSupport.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

// Builds a real table file once per test, fills it through the catalog's accessor, and checks how
// SQL text becomes a prepared condition or calculation that reads the current record. The index
// tests follow one path: a condition's terms are rated per column, the ratings choose an index,
// and the chosen index gets a lower and an upper key. Walking that key range and evaluating the
// condition on its records then shows whether the range holds what it should. The condition and
// calculation objects share the fixture's environment and context, which point into the catalog,
// so the catalog has to outlive them.
constexpr int16_t kA = 1, kB = 2, kC = 3;
constexpr TDozRltnIdx kR = 1;

// R (A integer, B integer, C wide text 10): row i (0-based) holds A = i mod 100, B = i and
// C = "n" + i; with indexes IA on A and IB on B unless a test drops them.
class SqlAdapters : public ::testing::Test {
 protected:
  // A multiple of 100, so that each value of A from 0 to 99 stands in exactly 100 rows, while B is
  // unique. The counts expected below rest on this.
  static constexpr int32_t kRows = 10000;

  void SetUp() override {
    RegisterDataFuncs();
    CreateRelationList();
    {
      // The maker lives in a block of its own: the file is written and closed, and the object
      // gone, before the catalog opens the same path.
      TDozBaseTable Maker(FSession.Services);
      Maker.SetLevel(6);
      Maker.SetFileName(Path() + u".tdbt");
      ASSERT_EQ(Maker.AddColumn(u"A", kColumnTypeInteger, 0, kColumnNullable, u"", u""), 0);
      ASSERT_EQ(Maker.AddColumn(u"B", kColumnTypeInteger, 0, kColumnNullable, u"", u""), 0);
      ASSERT_EQ(Maker.AddColumn(u"C", kColumnTypeWideString, 10, kColumnNullable, u"", u""), 0);
      Maker.OpenForTranslate();
      ASSERT_EQ(Maker.NewFile(FSession.Fs, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(Maker.Close(), 0);
    }
    Catalog = std::make_unique<TDozCatalog>(FSession.Services);
    Catalog->Open();
    // The first table opened in a fresh catalog must get number kR, because the helpers and tests
    // address the table by that constant.
    ASSERT_EQ(Catalog->TryOpenTable(Path(), String(), 15, true, false), kR)
        << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    TDozAccessor& A = R();
    const TDozDataType& Int = *A.GetDataType(kA);
    for (int32_t i = 0; i < kRows; ++i) {
      ASSERT_EQ(A.Append(), 0);
      TDozDataValue V;
      Int.SetInteger(V, i % 100);
      ASSERT_EQ(A.SetValue(kA, V, Int), 0);
      Int.SetInteger(V, i);
      ASSERT_EQ(A.SetValue(kB, V, Int), 0);
      ASSERT_EQ(A.SetAsStringW(kC, u"n" + IntToStr(i), false), 0);
      ASSERT_EQ(A.Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    }
    // The indexes are made after the rows are posted, and their numbers are kept for comparison
    // with the index a condition chooses.
    IA = Relation().CreateIndex(u"IA", u"A", false, 0, TDozProgressFunc());
    IB = Relation().CreateIndex(u"IB", u"B", false, 0, TDozProgressFunc());
    ASSERT_GE(IA, 0);
    ASSERT_GE(IB, 0);
    // Both objects receive plain pointers into the catalog, so they can be made only once it
    // exists.
    Environment = std::make_unique<TTplDbEnvironment>(nullptr, Catalog.get());
    Context = std::make_unique<TTplContext>(nullptr, &Catalog->AccessorSet());
  }
  // Takes things down in the reverse order of SetUp: the context and environment go before the
  // catalog they point into, and the global lists go last.
  void TearDown() override {
    Context.reset();
    Environment.reset();
    Catalog.reset();
    FreeRelationList();
    FreeDataFuncs();
  }

  String Path() const { return FDir.Path("R"); }
  TDozAccessor& R() { return *Catalog->GetAccessor(kR); }
  TDozRelation& Relation() { return R().Relation(); }

  // Returns a condition already prepared against R. It holds the fixture's environment and context
  // by pointer, so a test keeps it in a local variable that ends before TearDown.
  std::unique_ptr<TDozSqlCondition> Condition(const String& Text) {
    auto C = std::make_unique<TDozSqlCondition>(Text, Environment.get(), Context.get());
    C->Prepare(TDozRltnIdxSet(), kR, TDozPrepareOptions());
    return C;
  }
  // The ratings of R for a condition.
  TDozFieldRatingArray Ratings(const String& Text) {
    // This condition is destroyed on return, yet callers still read the ratings and even calculate
    // bounds from them, so a rating's bounds must not depend on the condition staying alive.
    std::unique_ptr<TDozSqlCondition> C = Condition(Text);
    TDozTableRatingArray Tables(1);
    Tables[0].RltnIdx = kR;
    TDozSqlCondition::CalculateFieldRatings(*C->SearchCondition(), *Context, Tables);
    return std::move(Tables[0].FieldRatings);
  }
  // Records of the range [Lower, Upper] of an index, and those of them the condition accepts.
  void CountRange(TDozIndexNo IndexNo, const TDozLongIndexInfo& Lower,
                  const TDozLongIndexInfo& Upper, TDozCondition& C, int32_t& InRange,
                  int32_t& Accepted) {
    TDozAccessor& A = R();
    A.SetAccess(IndexNo, false);
    // The range limits what First and Next deliver; the condition plays no part in it. That is why
    // the two counts can differ.
    A.SetRange(IndexNo, &Lower, &Upper);
    InRange = Accepted = 0;
    // The walk stops at the first code other than 0, whether that is the end of the range or an
    // error, so a failed read shows up as a count that is too small.
    for (int16_t Code = A.First(); Code == 0; Code = A.Next()) {
      ++InRange;
      if (C.Evaluate()) ++Accepted;
    }
    // Without this the range would still restrict later reads through the same accessor.
    A.ClearRange();
  }
  void DropIndex(TDozIndexNo IndexNo) { Relation().DeleteIndexFile(IndexNo); }

  testdir::TempDirectory FDir{"dozsqladapters"};
  basetabletest::TableSession FSession{4712};
  std::unique_ptr<TDozCatalog> Catalog;
  std::unique_ptr<TTplDbEnvironment> Environment;
  std::unique_ptr<TTplContext> Context;
  int16_t IA = -1, IB = -1;
};

TEST_F(SqlAdapters, ConditionEvaluatesTheCurrentRecord) {
  std::unique_ptr<TDozSqlCondition> C = Condition(u"A = 7 AND C LIKE 'n1%'");
  // Record numbers start at 1, so record r holds i = r - 1. Here A = 107 mod 100 = 7 and C =
  // "n107", and both terms hold.
  ASSERT_EQ(R().GotoRecord(108), 0);  // i = 107
  EXPECT_TRUE(C->Evaluate());
  // A is 7 again, so only the LIKE term can make the result false.
  ASSERT_EQ(R().GotoRecord(8), 0);  // i = 7, "n7"
  EXPECT_FALSE(C->Evaluate());
}

TEST_F(SqlAdapters, EmptySourceHoldsAndUnpreparedSourceRaises7) {
  TDozSqlCondition Empty(String(), Environment.get(), Context.get());
  TDozRltnIdxSet Used;
  // Set beforehand so that the check for an empty set proves Evaluate cleared it, not merely that
  // it added nothing.
  Used.set(kR);
  EXPECT_TRUE(Empty.Evaluate(Used));
  EXPECT_TRUE(Used.none());
  TDozSqlCondition Unprepared(u"A = 1", Environment.get(), Context.get());
  try {
    Unprepared.Evaluate();
    FAIL();
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 7);
  }
}

TEST_F(SqlAdapters, SyntaxErrorsAndTrailingTextGive25) {
  // The second text is a complete condition with a word left over: parsing must reach the end of
  // the text, not just find a valid beginning.
  for (const char16_t* Text : {u"A = = 1", u"A = 1 B", u"A = 1 Xor B = 2"}) {
    TDozSqlCondition C(Text, Environment.get(), Context.get());
    try {
      C.Prepare(TDozRltnIdxSet(), kR, TDozPrepareOptions());
      ADD_FAILURE() << rtl::ToUtf8(Text);
    } catch (const EDozEngine& E) {
      EXPECT_EQ(E.Code(), 25) << rtl::ToUtf8(Text);
      EXPECT_EQ(E.Message().rfind(u"Syntax error in expression \"", 0), 0u);
    }
    // A failed Prepare leaves no half-built tree behind.
    EXPECT_EQ(C.SearchCondition(), nullptr);
  }
}

TEST_F(SqlAdapters, CalculationConvertsToItsTypeAndClonesIndependently) {
  TDozSqlCalculation Calc(u"A * 2 + B", Environment.get(), Context.get());
  Calc.Prepare(kR, TDozPrepareOptions());
  ASSERT_NE(Calc.ResultType(), nullptr);
  // 4 * 2 + 204 = 212, the value expected from the original and from its copy.
  ASSERT_EQ(R().GotoRecord(205), 0);  // i = 204: A = 4
  TDozDataValue V;
  Calc.Calculate(V);
  EXPECT_EQ(Calc.ResultType()->GetInteger(V), 212);
  Calc.ResultType()->DoneValue(V);
  // A copy keeps the prepared tree and type: it calculates without a new prepare, and goes on
  // when the original is unprepared.
  std::unique_ptr<TDozCalculation> Copy = Calc.Clone();
  EXPECT_TRUE(Copy->IsSame(Calc));
  EXPECT_EQ(Copy->ResultType(), Calc.ResultType());
  Calc.Unprepare();
  Copy->Calculate(V);
  EXPECT_EQ(Copy->ResultType()->GetInteger(V), 212);
  Copy->ResultType()->DoneValue(V);
  Copy->Prepare(kR, TDozPrepareOptions());
  Calc.Prepare(kR, TDozPrepareOptions());
  EXPECT_TRUE(Copy->IsSame(Calc));
  TDozSqlCalculation Bad(u"A +", Environment.get(), Context.get());
  EXPECT_THROW(Bad.Prepare(kR, TDozPrepareOptions()), ESqlParser);
  TDozSqlCalculation Trailing(u"A B", Environment.get(), Context.get());
  EXPECT_THROW(Trailing.Prepare(kR, TDozPrepareOptions()), ESqlParser);
}

// The bound flags are compared only when at least one rating is expected; for an empty list they
// have no effect.
struct TRatingCase {
  const char16_t* Text;
  std::vector<std::pair<int16_t, int16_t>> FieldAndRating;  // in walk order
  bool Lower, Upper;  // bounds of the first entry
};

// The cases fix a scale: 4 for equality, 3 for a range closed on both sides (BETWEEN, a LIKE
// prefix, or two comparisons merged), 2 for one inclusive bound and 1 for one strict bound. NOT (A
// < 5) counts as A >= 5 and so rates 2. Terms on the same column merge into one entry, as A = 1
// AND A > 0 gives a single 4. OR, a negated equality and a pattern that starts with % give no
// entry.
TEST_F(SqlAdapters, RatingWalkCases) {
  const TRatingCase Cases[] = {
      {u"A = 1 AND B > 5", {{kA, 4}, {kB, 1}}, true, true},
      {u"A > 1 AND A < 9", {{kA, 3}}, true, true},
      {u"A = 1 AND A > 0", {{kA, 4}}, true, true},
      {u"NOT (A < 5)", {{kA, 2}}, true, false},
      {u"NOT (A = 1)", {}, false, false},
      {u"A = 1 OR B = 2", {}, false, false},
      {u"C LIKE 'n12%'", {{kC, 3}}, true, true},
      {u"C LIKE '%12'", {}, false, false},
      {u"5 >= A", {{kA, 2}}, false, true},
      {u"A BETWEEN 3 AND 7", {{kA, 3}}, true, true},
      {u"A NOT BETWEEN 3 AND 7", {}, false, false},
      {u"A IS NULL", {}, false, false},
      {u"(A = 1 AND B < 3) AND C = 'x'", {{kA, 4}, {kB, 1}, {kC, 4}}, true, true},
  };
  for (const TRatingCase& Case : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Text));
    TDozFieldRatingArray Got = Ratings(Case.Text);
    ASSERT_EQ(Got.size(), Case.FieldAndRating.size());
    for (size_t i = 0; i < Got.size(); ++i) {
      EXPECT_EQ(Got[i].FieldNo, Case.FieldAndRating[i].first);
      EXPECT_EQ(Got[i].Rating, Case.FieldAndRating[i].second);
      // The bounds here are constants, so no entry refers to another relation.
      EXPECT_EQ(Got[i].JoinedRltnIdx, 0);
    }
    if (!Got.empty()) {
      EXPECT_EQ(Got[0].LowerBound != nullptr, Case.Lower);
      EXPECT_EQ(Got[0].UpperBound != nullptr, Case.Upper);
    }
  }
}

TEST_F(SqlAdapters, AEqualsOneAndBAboveFiveChoosesIAWithItsKeyRange) {
  std::unique_ptr<TDozSqlCondition> C = Condition(u"A = 1 AND B > 5");
  TDozLongIndexInfo Lower, Upper;
  // A = 1 rates 4 and B > 5 rates 1, so IA wins over IB. The B term does not narrow the range; it
  // is left to Evaluate.
  const TDozIndexNo IndexNo = C->FindBestIndexAndBounds(kR, Lower, Upper);
  EXPECT_EQ(IndexNo, IA);
  EXPECT_EQ(Lower.DateiVerweis, kLowerKeyRecNo);
  EXPECT_EQ(Upper.DateiVerweis, kUpperKeyRecNo);
  int32_t InRange = 0, Accepted = 0;
  CountRange(IndexNo, Lower, Upper, *C, InRange, Accepted);
  // The rows are i = 1, 101, ... 9901.
  EXPECT_EQ(InRange, 100);  // every A = 1
  EXPECT_EQ(Accepted, 99);  // all but B = 1
}

TEST_F(SqlAdapters, IndexOnTheSecondBestColumnAloneIsBelowTheBar) {
  DropIndex(IA);
  // Otherwise a temporary index on A could take the place of the dropped one and hide the result
  // under test.
  FSession.Services.SetAutoCreateIndexes(false);
  TDozLongIndexInfo Lower, Upper;
  // A marker value: a call that finds no index must leave the caller's bounds untouched.
  Lower.DateiVerweis = 77;
  EXPECT_EQ(Condition(u"A = 1 AND B > 5")->FindBestIndexAndBounds(kR, Lower, Upper), -1);
  EXPECT_EQ(Lower.DateiVerweis, 77);
}

TEST_F(SqlAdapters, OrAndUnratedConditionsGiveNoIndex) {
  TDozLongIndexInfo Lower, Upper;
  EXPECT_EQ(Condition(u"A = 1 OR B = 2")->FindBestIndexAndBounds(kR, Lower, Upper), -1);
  EXPECT_EQ(Condition(u"C LIKE '%x'")->FindBestIndexAndBounds(kR, Lower, Upper), -1);
}

TEST_F(SqlAdapters, NotLessRatesTwoAndRangesFromFive) {
  std::unique_ptr<TDozSqlCondition> C = Condition(u"NOT (A < 5)");
  TDozLongIndexInfo Lower, Upper;
  const TDozIndexNo IndexNo = C->FindBestIndexAndBounds(kR, Lower, Upper);
  ASSERT_EQ(IndexNo, IA);
  int32_t InRange = 0, Accepted = 0;
  CountRange(IndexNo, Lower, Upper, *C, InRange, Accepted);
  // A runs from 5 to 99, which is 95 values of 100 rows each. The bound is inclusive, so the range
  // and the condition agree.
  EXPECT_EQ(InRange, 9500);
  EXPECT_EQ(Accepted, 9500);
}

TEST_F(SqlAdapters, MissingIndexIsCreatedOnlyWithAutoCreation) {
  DropIndex(IB);
  // Prepared once and asked twice, so the setting must take effect at the call that looks for an
  // index, not at Prepare.
  std::unique_ptr<TDozSqlCondition> C = Condition(u"B = 77");
  TDozLongIndexInfo Lower, Upper;
  Lower.DateiVerweis = 5;
  Upper.DateiVerweis = 6;
  FSession.Services.SetAutoCreateIndexes(false);
  EXPECT_EQ(C->FindBestIndexAndBounds(kR, Lower, Upper), -1);
  EXPECT_EQ(Lower.DateiVerweis, 5);
  EXPECT_EQ(Upper.DateiVerweis, 6);
  FSession.Services.SetAutoCreateIndexes(true);
  const TDozIndexNo Temp = C->FindBestIndexAndBounds(kR, Lower, Upper);
  ASSERT_GE(Temp, 0);
  EXPECT_NE(Temp, IA);
  EXPECT_EQ(Relation().GetIndexKind(Relation().GetIndexFile(Temp)->Name()), tikTemporary);
  int32_t InRange = 0, Accepted = 0;
  CountRange(Temp, Lower, Upper, *C, InRange, Accepted);
  // B is unique, so the temporary index's range for 77 holds one record.
  EXPECT_EQ(InRange, 1);
  EXPECT_EQ(Accepted, 1);
}

TEST_F(SqlAdapters, LikePrefixRangeCoversExactlyTheMatches) {
  const int16_t IC = Relation().CreateIndex(u"IC", u"C", false, 0, TDozProgressFunc());
  ASSERT_GE(IC, 0);
  std::unique_ptr<TDozSqlCondition> C = Condition(u"C LIKE 'n99%'");
  TDozLongIndexInfo Lower, Upper;
  ASSERT_EQ(C->FindBestIndexAndBounds(kR, Lower, Upper), IC);
  int32_t InRange = 0, Accepted = 0;
  CountRange(static_cast<TDozIndexNo>(IC), Lower, Upper, *C, InRange, Accepted);
  EXPECT_EQ(Accepted, 111);  // n99, n990 .. n999, n9900 .. n9999
  // Equal counts mean the prefix range takes in no neighbour such as "n98" or "n9899"; 1 + 10 +
  // 100 = 111.
  EXPECT_EQ(InRange, Accepted);
}

TEST_F(SqlAdapters, DescendingLevelSwapsTheBoundPair) {
  const int16_t Desc = Relation().CreateIndex(u"IAdesc", u"-A", false, 0, TDozProgressFunc());
  ASSERT_GE(Desc, 0);
  // The index is opened before its definition is read in the next step.
  Relation().CheckIndexOpen(static_cast<TDozIndexNo>(Desc));
  ASSERT_TRUE(Relation().GetIndexFile(static_cast<TDozIndexNo>(Desc))->IndexDef()->Items[0].Descending);
  TDozFieldRatingArray FieldRatings = Ratings(u"A >= 5");
  TDozExpressionArray Bounds;
  TDozSqlCondition::CalculateIndexBounds(
      Relation(), *Relation().GetIndexFile(static_cast<TDozIndexNo>(Desc))->IndexDef(),
      FieldRatings, Bounds);
  ASSERT_EQ(Bounds.size(), 2u);
  TDozDataValue Start, End;
  Bounds[0]->Calculate(Start);
  Bounds[1]->Calculate(End);
  TDozDataValue Max;
  const TDozDataType& Int = *R().GetDataType(kA);
  Int.GetMaximum(Max);
  // A descending level meets large values first, so the range for A >= 5 starts at the open upper
  // side, filled with the type's maximum, and ends at 5.
  EXPECT_EQ(Bounds[0]->DataType()->GetInteger(Start), Int.GetInteger(Max));
  EXPECT_EQ(Bounds[1]->DataType()->GetInteger(End), 5);
}

TEST_F(SqlAdapters, AscendingThenDescendingIndexScoresNothingForItsSecondColumn) {
  DropIndex(IA);
  DropIndex(IB);
  FSession.Services.SetAutoCreateIndexes(false);
  ASSERT_GE(Relation().CreateIndex(u"IAB", u"A, -B", false, 0, TDozProgressFunc()), 0);
  TDozLongIndexInfo Lower, Upper;
  // Both terms are equalities, yet B stands in the index in the opposite direction to A and adds
  // nothing, and A alone does not carry this two-column index over the bar.
  EXPECT_EQ(Condition(u"A = 1 AND B = 5")->FindBestIndexAndBounds(kR, Lower, Upper), -1);
}

TEST_F(SqlAdapters, MergingKeepsTheBestRatingOfAColumnAndSortsStably) {
  // Column A appears twice, rated 1 and 3, the better entry being joined to relation 2; B is rated
  // 4.
  TDozFieldRatingArray F(3);
  F[0].FieldNo = kA;
  F[0].Rating = 1;
  F[1].FieldNo = kB;
  F[1].Rating = 4;
  F[2].FieldNo = kA;
  F[2].JoinedRltnIdx = 2;
  F[2].Rating = 3;
  FSession.Services.SetAutoCreateIndexes(false);
  // Starts as true so that the later check proves the call wrote it.
  bool Reverse = true;
  EXPECT_EQ(TDozSqlCondition::FindBestIndex(Relation(), F, Reverse), IB);
  EXPECT_FALSE(Reverse);
  // The array is changed in place and keeps its length: B with 4 comes first, A follows with its
  // better 3, and the entry merged away ends up last with field number 0.
  ASSERT_EQ(F.size(), 3u);
  EXPECT_EQ(F[0].FieldNo, kB);
  EXPECT_EQ(F[1].FieldNo, kA);
  EXPECT_EQ(F[1].Rating, 3);
  EXPECT_EQ(F[2].FieldNo, 0);
}

}  // namespace
}  // namespace doz
