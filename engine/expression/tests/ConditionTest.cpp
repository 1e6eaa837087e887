// Conditions without tables: the operator tables, three-valued comparisons, IN lists with nulls,
// BETWEEN, LIKE, HAS, the joker rewrite, Optimize and the two texts.
#include <gtest/gtest.h>

#include <optional>

#include "engine/expression/tests/ExpressionTestSupport.h"

namespace doz {
namespace {

using namespace expressiontest;

// Builds small condition trees from literals, parameters and columns, prepares them on a context
// without library or accessor set, and compares the truth value, the structure or the text with a
// fixed expectation. Eval is the usual path: it prepares the tree and then reads its three-valued
// result. Tests of text and of Optimize work on unprepared trees, and column operands occur just
// there, since this context has no accessors to read a column through. The context is a fixture
// member and so outlives the trees a test makes locally.
class Condition : public ::testing::Test {
 protected:
  // Preparing may change the tree itself (see the joker test), so operator and text are read after
  // this call where that matters. C stays prepared, and a test may evaluate it again directly.
  TDozTruthValue Eval(TDozSearchCondition& C, TDozPrepareOptions Options = {}) {
    C.Prepare(Context, Options);
    return Truth(C);
  }
  // x IN (elements) for an integer x (null for a null x).
  std::unique_ptr<TDozSearchCondition> In(std::optional<int64_t> X,
                                          std::vector<std::optional<int64_t>> Elements,
                                          bool Not) {
    auto Set = std::make_unique<TDozSqlValueSet>();
    // An empty optional becomes a NULL literal inside the list, not a missing element; an empty
    // vector leaves the set without elements.
    for (auto& E : Elements) Set->AddExpression(E ? Int(*E) : Null());
    auto F = TDozBooleanFactor::CreateIn(X ? Int(*X) : Null(), std::move(Set));
    // The negation is a flag on the factor holding the IN, so it works on the three-valued result:
    // true and false change places, unknown stays unknown.
    F->SetIsNot(Not);
    return Cond(std::move(F));
  }

  TTplContext Context{nullptr, nullptr};
};

TEST(ComparisonOperators, TablesReadModulo128) {
  EXPECT_EQ(GetComparisonOperatorSqlText(tcoIsNotNull), u"IS NOT NULL");
  // Each text table has gaps, and a gap gives this placeholder instead of raising. IS NULL has no
  // operator text here because the factor writes it as IsUndef(...).
  EXPECT_EQ(GetComparisonOperatorEasyText(tcoIsNull), u"<unknown op>");
  EXPECT_EQ(GetComparisonOperatorSqlText(tcoEqualNull), u"<unknown op>");
  // The number is reduced modulo 128 before the lookup, so 128 + tcoLess reads the entry of
  // tcoLess; negation below reduces the same way.
  EXPECT_EQ(GetComparisonOperatorSqlText(static_cast<TDozComparisonOperator>(128 + tcoLess)),
            u"<");
  // Negating answers NOT (a < b), which is a >= b; swapping answers the same comparison with its
  // operands exchanged, b > a.
  EXPECT_EQ(NegateComparisonOperator(tcoLess), tcoGreaterOrEqual);
  EXPECT_EQ(SwapComparisonOperator(tcoLess), tcoGreater);
  EXPECT_EQ(SwapComparisonOperator(tcoEqualNull), tcoEqualNull);
  // LIKE has no opposite operator. A caller has to expect tcoNone and keep the negation elsewhere,
  // such as in the factor's NOT flag.
  EXPECT_EQ(NegateComparisonOperator(tcoLike), tcoNone);
  EXPECT_EQ(NegateComparisonOperator(static_cast<TDozComparisonOperator>(128 + tcoEqual)),
            tcoUnequal);
}

// The rule behind the table: a matching element gives true whatever else is listed; without a
// match a null on either side gives unknown; otherwise the result is false. An empty list is
// therefore false, and its negation true.
TEST_F(Condition, InListsWithNullElements) {
  using O = std::optional<int64_t>;
  struct Case {
    O X;
    std::vector<O> Elements;
    TDozTruthValue Plain, Negated;
  } Cases[] = {
      {2, {1, 2}, tvTrue, tvFalse},
      {3, {1, 2}, tvFalse, tvTrue},
      {2, {1, std::nullopt}, tvUnknown, tvUnknown},
      {2, {std::nullopt, 1}, tvUnknown, tvUnknown},  // a null anywhere leaves the outcome open
      {1, {1, std::nullopt}, tvTrue, tvFalse},
      {1, {std::nullopt, 1}, tvTrue, tvFalse},
      {std::nullopt, {1, 2}, tvUnknown, tvUnknown},
      {2, {}, tvFalse, tvTrue},
  };
  for (auto& C : Cases) {
    // Both trees are built anew for each case, because In moves its operands into the tree it
    // returns.
    auto Plain = In(C.X, C.Elements, false);
    EXPECT_EQ(Eval(*Plain), C.Plain) << Plain->SqlText().size();
    auto Negated = In(C.X, C.Elements, true);
    EXPECT_EQ(Eval(*Negated), C.Negated);
  }
  auto Texts = In(5, {1, 2}, false);
  EXPECT_EQ(Texts->SqlText(), u"5 IN (1, 2)");
  EXPECT_EQ(Texts->EasyText(), u"5 in [1, 2]");
}

TEST_F(Condition, NullEqualsNullIsUnknown) {
  auto C = Cond(Cmp(Null(), tcoEqual, Null()));
  EXPECT_EQ(Eval(*C), tvUnknown);
  // Evaluate reduces three values to two, and unknown counts as false.
  EXPECT_FALSE(C->Evaluate());
  // Still false with NOT, because NOT unknown is unknown. Negating the reduced boolean instead
  // would turn this into true.
  C->BooleanTerm()->BooleanFactor()->SetIsNot(true);
  EXPECT_FALSE(C->Evaluate());
  // The equal-null operator never answers unknown here: two nulls are equal, and a null against 1
  // is plainly false.
  auto E = Cond(Cmp(Null(), tcoEqualNull, Null()));
  EXPECT_EQ(Eval(*E), tvTrue);
  auto E2 = Cond(Cmp(Int(1), tcoEqualNull, Null()));
  EXPECT_EQ(Eval(*E2), tvFalse);
}

TEST_F(Condition, BetweenChecksTheUpperBoundFirst) {
  auto Make = [](std::unique_ptr<TDozExpression> X) {
    return Cond(TDozBooleanFactor::CreateBetween(std::move(X), Int(1), Int(3)));
  };
  // Both bounds belong to the range, so 1 and 3 hold. 4 fails at the upper bound; 0 passes it and
  // fails at the lower one.
  EXPECT_EQ(Eval(*Make(Int(1))), tvTrue);
  EXPECT_EQ(Eval(*Make(Int(3))), tvTrue);
  EXPECT_EQ(Eval(*Make(Int(4))), tvFalse);
  EXPECT_EQ(Eval(*Make(Int(0))), tvFalse);
  EXPECT_EQ(Eval(*Make(Null())), tvUnknown);
  // A null x decides at the upper bound: the lower bound (a parameter without value, which
  // would raise 161) is never calculated.
  TDozSqlVariableList Variables;
  auto Lower = Param(u"Lo", Variables);
  auto Between = Cond(TDozBooleanFactor::CreateBetween(Null(), std::move(Lower), Int(3)));
  Variables.AddVariable(std::make_unique<TDozSqlVariable>(
      u"Lo", TDozDataType::GetDataType(kColumnTypeInteger, true, 6)));
  EXPECT_EQ(Eval(*Between), tvUnknown);
  auto Texts = Make(Int(2));
  EXPECT_EQ(Texts->SqlText(), u"2 BETWEEN 1 AND 3");
  // The easy text has its own keywords for a range, so the two texts of one tree are not
  // interchangeable.
  EXPECT_EQ(Texts->EasyText(), u"2 VON 1 BIS 3");
}

TEST_F(Condition, LikeAndHas) {
  EXPECT_EQ(Eval(*Cond(Cmp(Str(u"Anna"), tcoLike, Str(u"A%")))), tvTrue);
  // A percent sign also matches no characters at all, so A alone fits A%.
  EXPECT_EQ(Eval(*Cond(Cmp(Str(u"A"), tcoLike, Str(u"A%")))), tvTrue);
  EXPECT_EQ(Eval(*Cond(Cmp(Str(u"Bob"), tcoLike, Str(u"A%")))), tvFalse);
  EXPECT_EQ(Eval(*Cond(Cmp(Str(u"Bob"), tcoLike, Str(u"B_b")))), tvTrue);
  // HAS looks for the right operand inside the left one, and the next line shows that case counts
  // for these literals.
  EXPECT_EQ(Eval(*Cond(Cmp(Str(u"String"), tcoHas, Str(u"ring")))), tvTrue);
  EXPECT_EQ(Eval(*Cond(Cmp(Str(u"RING"), tcoHas, Str(u"ring")))), tvFalse);
  // An empty search text is found nowhere, unlike in a usual substring search, where it occurs in
  // any string.
  EXPECT_EQ(Eval(*Cond(Cmp(Str(u"RING"), tcoHas, Str(u"")))), tvFalse);
  auto NotString = Cond(Cmp(Int(1), tcoLike, Str(u"1%")));
  const EDozEngine Error = CatchEngineError([&] { Eval(*NotString); });
  EXPECT_EQ(Error.Code(), 44);
  EXPECT_NE(Error.Message().find(u"-> String"), String::npos);
  // The easy text uses its own wildcards: the percent sign is written as a star and the underscore
  // as a question mark, so a%_b becomes a*?b.
  EXPECT_EQ(Cond(Cmp(Str(u"x"), tcoLike, Str(u"a%_b")))->EasyText(), u"'x' LIKE 'a*?b'");
}

TEST_F(Condition, JokerRewriteOnlyForATrailingStar) {
  TDozPrepareOptions Jokers;
  Jokers.set(tpoUseJokers);
  auto Star = Cond(Cmp(Str(u"Smith"), tcoEqual, Str(u"Sm*")));
  EXPECT_EQ(Eval(*Star, Jokers), tvTrue);
  // Preparation replaces the operator in the tree and turns the star into a percent sign, so the
  // text read afterwards is that of the rewritten condition.
  EXPECT_EQ(Star->BooleanTerm()->BooleanFactor()->ComparisonOperator(), tcoLike);
  EXPECT_EQ(Star->SqlText(), u"'Smith' LIKE 'Sm%'");
  // A star inside the text stays an ordinary character: Sam is compared with the three characters
  // S*m and differs.
  auto Inner = Cond(Cmp(Str(u"Sam"), tcoEqual, Str(u"S*m")));
  EXPECT_EQ(Eval(*Inner, Jokers), tvFalse);
  EXPECT_EQ(Inner->BooleanTerm()->BooleanFactor()->ComparisonOperator(), tcoEqual);
  auto Without = Cond(Cmp(Str(u"Smith"), tcoEqual, Str(u"Sm*")));
  EXPECT_EQ(Eval(*Without), tvFalse);
}

TEST_F(Condition, TypesThatCannotCompareRaise44) {
  // An integer and a date have no common type to compare in.
  auto C = Cond(Cmp(Int(1), tcoEqual, Lit(u"2014-01-01", kColumnTypeDate)));
  EXPECT_EQ(CatchEngineError([&] { Eval(*C); }).Code(), 44);
  TDozSqlVariableList Variables;
  // Neither parameter can lend the other a type, so the error is 144 instead of 44, and its
  // message names the left one.
  auto Untyped = Cond(Cmp(Param(u"A", Variables), tcoEqual, Param(u"B", Variables)));
  const EDozEngine Error = CatchEngineError([&] { Eval(*Untyped); });
  EXPECT_EQ(Error.Code(), 144);
  EXPECT_EQ(Error.Message(), u"Type of column, parameter or variable \":A\" is not known");
}

TEST_F(Condition, ThreeValuedAndOr) {
  // Factories instead of shared factors, because each combination takes ownership of its operands.
  auto T = [] { return Cmp(Int(1), tcoEqual, Int(1)); };
  auto F = [] { return Cmp(Int(1), tcoEqual, Int(2)); };
  auto U = [] { return Cmp(Int(1), tcoEqual, Null()); };
  // An AND is a chain of terms, each holding one factor and the next term; an OR, below, is a
  // chain of search conditions.
  auto And = [](auto A, auto B) {
    return TDozSearchCondition::CreateSimple(std::make_unique<TDozBooleanTerm>(
        std::move(A), TDozBooleanTerm::CreateSimple(std::move(B))));
  };
  auto Or = [](auto A, auto B) {
    auto C = Cond(std::move(A));
    C->SetSearchCondition(Cond(std::move(B)));
    return C;
  };
  // False decides an AND from either side, even against unknown; unknown remains when nothing is
  // false. For OR, true plays that part.
  EXPECT_EQ(Eval(*And(F(), U())), tvFalse);
  EXPECT_EQ(Eval(*And(U(), F())), tvFalse);
  EXPECT_EQ(Eval(*And(T(), U())), tvUnknown);
  EXPECT_EQ(Eval(*And(T(), T())), tvTrue);
  EXPECT_EQ(Eval(*Or(T(), U())), tvTrue);
  EXPECT_EQ(Eval(*Or(U(), T())), tvTrue);
  EXPECT_EQ(Eval(*Or(F(), U())), tvUnknown);
  EXPECT_EQ(Eval(*Or(F(), F())), tvFalse);
  EXPECT_EQ(And(T(), F())->SqlText(), u"1 = 1 AND 1 = 2");
  EXPECT_EQ(Or(T(), F())->EasyText(), u"1 = 1 OR 1 = 2");
}

TEST_F(Condition, OptimizeDissolvesWrappersAndXorsNot) {
  // NOT (NOT (1 = 2)) becomes 1 = 2 without NOT.
  auto Inner = Cmp(Int(1), tcoEqual, Int(2));
  Inner->SetIsNot(true);
  // The wrapper carries the second NOT. Dissolving it combines both flags by exclusive or: true
  // xor true is false, so no NOT is left.
  auto C = Cond(TDozBooleanFactor::CreateSearchCondition(Cond(std::move(Inner)), true));
  C->Optimize();
  TDozBooleanFactor* F = C->BooleanTerm()->BooleanFactor();
  EXPECT_FALSE(F->IsWrapper());
  EXPECT_FALSE(F->IsNot());
  EXPECT_EQ(C->SqlText(), u"1 = 2");
}

TEST_F(Condition, OptimizeRewritesEqualNull) {
  // Builds A = B OR (A IS NULL AND B IS NULL). Swapped reverses the two null tests, and one name
  // is in lower case, so the rewrite must ignore both order and case.
  auto Build = [](bool Swapped) {
    auto Nulls = std::make_unique<TDozBooleanTerm>(
        Cmp(Swapped ? Col(u"B") : Col(u"A"), tcoIsNull, nullptr),
        TDozBooleanTerm::CreateSimple(Cmp(Swapped ? Col(u"a") : Col(u"b"), tcoIsNull, nullptr)));
    auto C = Cond(Cmp(Col(u"A"), tcoEqual, Col(u"B")));
    C->SetSearchCondition(
        Cond(TDozBooleanFactor::CreateSearchCondition(TDozSearchCondition::CreateSimple(
                                                          std::move(Nulls)),
                                                      false)));
    return C;
  };
  for (bool Swapped : {false, true}) {
    auto C = Build(Swapped);
    EXPECT_EQ(C->SqlText(), Swapped ? u"[A] = [B] OR ([B] IS NULL AND [a] IS NULL)"
                                    : u"[A] = [B] OR ([A] IS NULL AND [b] IS NULL)");
    C->Optimize();
    EXPECT_EQ(C->SearchCondition(), nullptr);
    EXPECT_EQ(C->BooleanTerm()->BooleanFactor()->ComparisonOperator(), tcoEqualNull);
  }
  // Operands that differ are not rewritten.
  auto Other = Cond(Cmp(Col(u"A"), tcoEqual, Col(u"C")));
  Other->SetSearchCondition(TDozSearchCondition::CreateSimple(std::make_unique<TDozBooleanTerm>(
      Cmp(Col(u"A"), tcoIsNull, nullptr),
      TDozBooleanTerm::CreateSimple(Cmp(Col(u"B"), tcoIsNull, nullptr)))));
  Other->Optimize();
  EXPECT_NE(Other->SearchCondition(), nullptr);
}

TEST_F(Condition, FilterTextOfAComparisonWithAParameterKeepsTheNegation) {
  TDozSqlVariableList Variables;
  struct Case {
    TDozComparisonOperator Op;
    bool Not;
    const char16_t* Text;
  } Cases[] = {
      {tcoEqual, false, u"NOT ${X}"},
      {tcoEqual, true, u"${X}"},
      {tcoUnequal, false, u"${X}"},
      {tcoUnequal, true, u"NOT ${X}"},
  };
  // The filter text leaves the parameter out: unequal becomes the bare column and equal its
  // negation. The factor's own NOT flips that once more, so a negated equal is the bare column
  // again.
  for (auto& C : Cases) {
    auto F = Cmp(Col(u"X"), C.Op, Param(u"P", Variables));
    F->SetIsNot(C.Not);
    EXPECT_EQ(F->EasyText(), C.Text);
  }
  // An ordering has no such form and raises while the text is written, without any preparation.
  auto Less = Cmp(Col(u"X"), tcoLess, Param(u"P", Variables));
  const EDozEngine Error = CatchEngineError([&] { Less->EasyText(); });
  EXPECT_EQ(Error.Code(), 44);
  EXPECT_EQ(Error.Message(), u"Type mismatch: NULL < ${X}");
  EXPECT_EQ(Cmp(Col(u"X"), tcoIsNull, nullptr)->EasyText(), u"IsUndef(${X})");
  EXPECT_EQ(Cmp(Col(u"X"), tcoIsNotNull, nullptr)->EasyText(), u"NOT IsUndef (${X})");
  EXPECT_EQ(Cmp(Col(u"X"), tcoIsNotNull, nullptr)->SqlText(), u"[X] IS NOT NULL");
}

TEST_F(Condition, DeleteFactorAndAppendFactor) {
  auto First = Cmp(Int(1), tcoEqual, Int(1));
  // Kept to identify the factor later, since First is empty once it has been moved into the term.
  TDozBooleanFactor* FirstPtr = First.get();
  auto C = TDozSearchCondition::CreateSimple(std::make_unique<TDozBooleanTerm>(
      std::move(First), TDozBooleanTerm::CreateSimple(Cmp(Int(2), tcoEqual, Int(2)))));
  // The answer tells whether the condition has become empty: false while 2 = 2 remains, true once
  // that is removed too.
  EXPECT_FALSE(C->DeleteFactor(FirstPtr));
  EXPECT_EQ(C->SqlText(), u"2 = 2");
  EXPECT_TRUE(C->DeleteFactor(C->BooleanTerm()->BooleanFactor()));
  // Takes both conditions over and joins them as parenthesized factors, so an OR inside either one
  // would keep its meaning under the AND.
  auto Both = TDozSearchCondition::AppendFactor(Cond(Cmp(Int(1), tcoEqual, Int(1))),
                                                Cond(Cmp(Int(3), tcoLess, Int(2))));
  EXPECT_EQ(Both->SqlText(), u"(1 = 1) AND (3 < 2)");
  EXPECT_EQ(Eval(*Both), tvFalse);
  auto Copy = Both->Clone();
  EXPECT_EQ(Copy->SqlText(), Both->SqlText());
}

TEST_F(Condition, FullTextFactorsAreCountedInTreeOrder) {
  auto Contains = [](const char16_t* Word) { return Cmp(Str(u"x"), tcoContains, Str(Word)); };
  // (a CONTAINS 'one' AND 1 = 1) OR (NOT (b CONTAINS 'two'))
  auto First = Contains(u"one");
  auto Second = Contains(u"two");
  TDozBooleanFactor* FirstPtr = First.get();
  TDozBooleanFactor* SecondPtr = Second.get();
  auto C = TDozSearchCondition::CreateSimple(std::make_unique<TDozBooleanTerm>(
      std::move(First), TDozBooleanTerm::CreateSimple(Cmp(Int(1), tcoEqual, Int(1)))));
  C->SetSearchCondition(
      Cond(TDozBooleanFactor::CreateSearchCondition(Cond(std::move(Second)), true)));
  // The search counts the full-text factors it passes in Current, so the counter has to start at 0
  // for each search.
  int32_t Current = 0;
  EXPECT_EQ(C->GetFullTextSearchCondition(1, Current), FirstPtr);
  Current = 0;
  // The second factor is found inside a negated wrapper on the OR side: numbering follows the AND
  // chain first and descends into wrappers.
  EXPECT_EQ(C->GetFullTextSearchCondition(2, Current), SecondPtr);
  Current = 0;
  EXPECT_EQ(C->GetFullTextSearchCondition(3, Current), nullptr);
  // After a search beyond the last factor, Current holds the total number of full-text factors.
  EXPECT_EQ(Current, 2);
  EXPECT_EQ(C->SqlText(), u"'x' CONTAINS 'one' AND 1 = 1 OR NOT ('x' CONTAINS 'two')");
}

}  // namespace
}  // namespace doz
