// Expression trees without tables: arithmetic through the right-nested expression and the
// left-to-right term chain, literals and their texts, parameters, data-function calls and the
// errors a calculation raises.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/expression/tests/ExpressionTestSupport.h"
#include "engine/language/DataFuncs.h"

namespace doz {
namespace {

using namespace expressiontest;

// Builds small expression trees by hand, prepares them against a shared context and checks the
// calculated value, the texts written back or the engine error code. A typical test goes from the
// builder functions through Prepare to Calculate, because an unprepared tree raises error 161
// instead of a value. Texts, table lists, syntactic comparison and traversal are also checked on
// trees that were not prepared. No tree prepared here contains a column, so a context made of two
// null pointers is enough. The fixture registers the data functions before each test and frees
// them afterwards.
class Expression : public ::testing::Test {
 protected:
  // Call looks functions up by name in this registry and fails the test when the name is missing,
  // so registration has to come first.
  void SetUp() override { RegisterDataFuncs(); }
  // Trees are locals of the test body and are destroyed before this runs, so none outlives the
  // functions it was built from.
  void TearDown() override { FreeDataFuncs(); }
  void Prepare(TDozExpression& E, TDozPrepareOptions Options = {}) { E.Prepare(Context, Options); }

  TTplContext Context{nullptr, nullptr};
};

TEST_F(Expression, InvertedMinusChainReadsLeftToRight) {
  // 10 - 3 + 2 as the parser builds it: 10 - (3 ... 2) with the rest's operator inverted.
  auto Rest = Additive(Int(3), dboPlus, TDozExpression::CreateSimple(
                                            TDozTerm::CreateSimple(FactorOf(Int(2)))));
  // The rest becomes 3 - 2 = 1, so 10 - 1 gives 9. Without the inversion the tree would mean 10 -
  // (3 + 2) = 5.
  Rest->InvertOperation();
  auto E = Additive(Int(10), dboMinus, std::move(Rest));
  Prepare(*E);
  EXPECT_EQ(CalcDouble(*E), 9);
  EXPECT_EQ(E->SqlText(), u"10 - (3 - (2))");
  EXPECT_EQ(E->TplText(), u"10 - (3 - (2))");
}

TEST_F(Expression, FloatChainsCalculateInTheOrderWritten) {
  // a + b - c as the parser builds it: a + (b - c); a chain with a float result is calculated
  // (a + b) - c, each step rounded to a double, and its source text is written that way.
  const auto Chain = [](std::unique_ptr<TDozExpression> A, std::unique_ptr<TDozExpression> B,
                        std::unique_ptr<TDozExpression> C) {
    // The tree is nested to the right, so a plain recursive calculation would do B - C first. The
    // float cases below are chosen so that this order gives a different result.
    return Additive(std::move(A), dboPlus, Additive(std::move(B), dboMinus, std::move(C)));
  };
  const auto F = [](const char16_t* Text) { return Lit(Text, kColumnTypeFloat); };
  const auto Big = [](const char16_t* Text) { return Lit(Text, kColumnTypeBigInt); };
  struct TCase {
    // A factory rather than a finished tree, because the trees are move-only and cannot be copied
    // out of the const table's initializer list.
    std::function<std::unique_ptr<TDozExpression>()> Make;
    double Value;
    const char16_t* SourceText;
  };
  // With doubles the order shows. In the first case 2^53 + 3 is a tie that rounds to 2^53 + 4,
  // leaving 4, while the tree's order would give 3. In the second, 7 vanishes in 1E300 and leaves
  // 0, where the tree's order would give 7. In the third, 2^53 + 1 rounds back to 2^53 and leaves
  // 0 instead of 1.
  const TCase Cases[] = {
      {[&] { return Chain(F(u"9007199254740992"), Int(3), Big(u"9007199254740992")); }, 4,
       u"9007199254740992 + 3 - 9007199254740992"},
      {[&] { return Chain(Int(7), F(u"1E300"), F(u"1E300")); }, 0, u"7 + 1E300 - 1E300"},
      // The whole-number step first: 2^53 + 1 is rounded when the float step takes it.
      {[&] { return Chain(Big(u"9007199254740992"), Int(1), F(u"9007199254740992")); }, 0,
       u"9007199254740992 + 1 - 9007199254740992"},
      // Whole numbers keep the tree's order: no rounding to tell them apart. The text is the
      // chain as written all the same, which the parser reads into the same tree.
      {[&] { return Chain(Int(10), Int(3), Int(2)); }, 11, u"10 + 3 - 2"},
  };
  for (const TCase& Case : Cases) {
    auto E = Case.Make();
    SCOPED_TRACE(rtl::ToUtf8(Case.SourceText));
    Prepare(*E);
    EXPECT_EQ(CalcDouble(*E), Case.Value);
    // The copy gets no Prepare of its own, so CreateCopy must carry over the prepared state as
    // well as the nodes.
    EXPECT_EQ(CalcDouble(*E->CreateCopy()), Case.Value);
    EXPECT_EQ(E->SourceText(), Case.SourceText);
  }
}

TEST_F(Expression, ChainsAsWrittenReadAsTheParserBuiltThem) {
  // Prepared or not, a text to parse again writes each term with its sign in the sum (the
  // product of the operators before it), in SQL and in the filter syntax, also inside a
  // parenthesised factor; outside that scope the texts keep the tree's parentheses.
  const auto F = [](const char16_t* Text) { return Lit(Text, kColumnTypeFloat); };
  // Inverts the operator of the node it is given and leaves operators deeper in the chain alone,
  // so nested chains are inverted link by link from the inside out.
  const auto Inverted = [](std::unique_ptr<TDozExpression> Rest) {
    Rest->InvertOperation();
    return Rest;
  };
  struct TCase {
    std::function<std::unique_ptr<TDozExpression>()> Make;
    const char16_t* Source;
    const char16_t* Tpl;
    const char16_t* Sql;
  };
  const TCase Cases[] = {
      // 10 - 3 + 2 as the parser builds it.
      {[&] { return Additive(Int(10), dboMinus, Inverted(Additive(Int(3), dboPlus, Int(2)))); },
       u"10 - 3 + 2", u"10 - 3 + 2", u"10 - (3 - (2))"},
      // 10 - 3 - 2 - 1.
      {[&] {
         // The innermost 2 - 1 turns into 2 + 1, then 3 - (...) turns into 3 + (...), which gives
         // 10 - (3 + (2 + 1)) = 4. Flattened, the signs of 3, 2 and 1 multiply out to minus each
         // time, hence 10 - 3 - 2 - 1.
         return Additive(Int(10), dboMinus,
                         Inverted(Additive(Int(3), dboMinus, Inverted(Additive(Int(2), dboMinus, Int(1))))));
       },
       u"10 - 3 - 2 - 1", u"10 - 3 - 2 - 1", u"10 - (3 + (2 + (1)))"},
      // 1E300 - (7 - 1E300 + 1E300): the parentheses stay, the chain inside is written flat.
      {[&] {
         // The SQL text shows two pairs of parentheses after the first minus: one belongs to the
         // parenthesised factor, the other is written around the rest of any chain.
         return Additive(F(u"1E300"), dboMinus,
                         Paren(Additive(Int(7), dboMinus, Inverted(Additive(F(u"1E300"), dboPlus, F(u"1E300"))))));
       },
       u"1E300 - (7 - 1E300 + 1E300)", u"1E300 - (7 - 1E300 + 1E300)",
       u"1E300 - ((7 - (1E300 - (1E300))))"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Case.Source));
    auto E = Case.Make();
    EXPECT_EQ(E->SourceText(), Case.Source);  // before Prepare
    {
      // Works for as long as the object lives. The block ends its scope before SqlText is read
      // below, which therefore shows the tree's own parentheses again.
      const TDozChainsAsWritten AsWritten;
      EXPECT_EQ(E->TplText(), Case.Tpl);
    }
    EXPECT_EQ(E->SqlText(), Case.Sql);
    Prepare(*E);
    EXPECT_EQ(E->SourceText(), Case.Source);
  }
}

TEST_F(Expression, TermChainsAndPrecedence) {
  struct Case {
    std::vector<int64_t> Factors;
    std::vector<TDozDataBinaryOperator> Ops;
    double Expected;
    const char16_t* Sql;
  } Cases[] = {
      {{12, 3, 2}, {dboDivide, dboMultiply}, 8, u"12/3*2"},
      {{100, 10, 2}, {dboDivide, dboDivide}, 5, u"100/10/2"},
      {{17, 5}, {dboMod}, 2, u"17 MOD 5"},
      {{17, 5}, {dboDiv}, 3, u"17 DIV 5"},
  };
  for (auto& C : Cases) {
    std::vector<std::unique_ptr<TDozExpression>> Factors;
    for (int64_t N : C.Factors) Factors.push_back(Int(N));
    auto E = Multiplicative(std::move(Factors), C.Ops);
    Prepare(*E);
    EXPECT_EQ(CalcDouble(*E), C.Expected) << rtl::ToUtf8(C.Sql);
    EXPECT_EQ(E->SqlText(), C.Sql);
  }
  // 2 * 3 + 4 and 4 + 2 * 3.
  auto A = Additive(Int(0), dboPlus, Int(4));
  // The 0 was only a placeholder term. The product's term is copied because the temporary
  // expression that owns it is gone after this statement.
  A->SetTerm(Multiplicative(Args(Int(2), Int(3)), {dboMultiply})->Term()->CreateCopy());
  Prepare(*A);
  EXPECT_EQ(CalcDouble(*A), 10);
  auto B = Additive(Int(4), dboPlus, Multiplicative(Args(Int(2), Int(3)), {dboMultiply}));
  Prepare(*B);
  EXPECT_EQ(CalcDouble(*B), 10);
  EXPECT_EQ(B->SqlText(), u"4 + (2*3)");
  EXPECT_EQ(B->TplText(), u"4 + (2 * 3)");
}

TEST_F(Expression, LiteralTextsQuoteAndDoubleQuotes) {
  auto S = Str(u"it's");
  EXPECT_EQ(S->SqlText(), u"'it''s'");
  auto D = Lit(u"2014-03-12", kColumnTypeDate);
  EXPECT_EQ(D->SqlText(), u"DATE'2014-03-12'");
  Prepare(*D);
  EXPECT_EQ(D->TplText(), u"12.03.2014");
  auto T = Lit(u"12:30", kColumnTypeTime);
  EXPECT_EQ(T->SqlText(), u"TIME'12:30'");
  // The filter text fills in the seconds and milliseconds the literal left out, while the SQL text
  // keeps the literal as given.
  EXPECT_EQ(T->TplText(), u"12:30:00.000");
  EXPECT_EQ(Null()->SqlText(), u"NULL");
  EXPECT_EQ(Null()->TplText(), u"null");
  EXPECT_EQ(Str(u"a'b")->TplText(), u"\"a'b\"");
  EXPECT_EQ(Int(5)->TplText(), u"5");
}

TEST_F(Expression, SignsNegateThroughTheType) {
  auto F = FactorOf(Lit(u"2.5", kColumnTypeFloat));
  // The sign belongs to the factor, so it is set before the factor is wrapped into an expression.
  F->SetSign(sfsMinus);
  auto E = Single(std::move(F));
  Prepare(*E);
  EXPECT_EQ(CalcDouble(*E), -2.5);
  EXPECT_EQ(E->SqlText(), u"-2.5");
  auto P = FactorOf(Lit(u"2.5", kColumnTypeFloat));
  P->SetSign(sfsPlus);
  auto E2 = Single(std::move(P));
  Prepare(*E2);
  EXPECT_EQ(CalcDouble(*E2), 2.5);
}

TEST_F(Expression, OverflowToInfinityRaises43WithTheText) {
  // 1e308 * 10 exceeds the largest double, about 1.8e308, and becomes infinity although both
  // operands are finite.
  auto E = Multiplicative(Args(Lit(u"1e308", kColumnTypeFloat), Int(10)), {dboMultiply});
  Prepare(*E);
  TResult R;
  const EDozEngine Error = CatchEngineError([&] { E->Calculate(R.V); });
  EXPECT_EQ(Error.Code(), 43);
  EXPECT_EQ(Error.Message(), u"The value is outside the allowed range: \"1e308*10\"");
  // Inside a sum the innermost expression names itself; a term alone names the term.
  auto Sum = Additive(Int(1), dboPlus, Multiplicative(Args(Lit(u"1e308", kColumnTypeFloat),
                                                           Lit(u"1e308", kColumnTypeFloat)),
                                                      {dboMultiply}));
  Prepare(*Sum);
  EXPECT_EQ(CatchEngineError([&] { Sum->Calculate(R.V); }).Message(),
            u"The value is outside the allowed range: \"1e308*1e308\"");
  EXPECT_EQ(CatchEngineError([&] { E->Term()->Calculate(R.V); }).Code(), 43);
  // An infinite operand is no overflow.
  TDozSqlVariableList Variables;
  auto Twice = Multiplicative(Args(Param(u"X", Variables), Int(2)), {dboMultiply});
  // Gives X its float type before Prepare, so the product is prepared with a typed operand.
  Variables.AddVariable(std::make_unique<TDozSqlVariable>(
      u"X", TDozDataType::GetDataType(kColumnTypeFloat, true, 6)));
  Prepare(*Twice);
  TDozDataValue X;
  Variables.GetVariable(0)->DataType()->SetDouble(X, INFINITY);
  Variables.GetVariable(0)->SetValue(X, *Variables.GetVariable(0)->DataType());
  EXPECT_TRUE(std::isinf(CalcDouble(*Twice)));
}

TEST_F(Expression, NullPropagatesThroughArithmeticAndFunctions) {
  auto E = Additive(Null(), dboPlus, Int(1));
  Prepare(*E);
  EXPECT_TRUE(CalcIsNull(*E));
  auto F = Call(u"Year", Args(Lit(u"NULL", kColumnTypeNull)));
  Prepare(*F);
  EXPECT_TRUE(CalcIsNull(*F));
}

TEST_F(Expression, UnsetParameterRaises161) {
  TDozSqlVariableList Variables;
  auto E = Param(u"P", Variables);
  Prepare(*E);
  ASSERT_EQ(Variables.Count(), 1);
  // A parameter nobody declared still gets a variable in the list, marked with a placeholder type
  // until a real one is set.
  EXPECT_EQ(Variables.GetVariable(0)->ColumnType(), kUntypedVariableColumnType);
  Variables.GetVariable(0)->SetDataType(TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  // The type changed after the first Prepare, so the tree is prepared again. The value set further
  // down is picked up by the next calculation without another Prepare.
  Prepare(*E);
  EXPECT_EQ(CatchEngineError([&] { CalcDouble(*E); }).Code(), 161);
  TDozDataValue V;
  TDozDataType::GetDataType(kColumnTypeInteger, true, 6)->SetInteger(V, 7);
  Variables.GetVariable(0)->SetValue(V, *TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  EXPECT_EQ(CalcDouble(*E), 7);
  EXPECT_EQ(E->SqlText(), u":P");
  EXPECT_EQ(E->TplText(), u"");
}

TEST_F(Expression, BooleanLiterals) {
  for (const char16_t* Yes : {u"ja", u"JA", u"True", u"true"}) {
    auto E = Lit(Yes, kColumnTypeBoolean);
    Prepare(*E);
    EXPECT_EQ(CalcDouble(*E), 1) << rtl::ToUtf8(Yes);
  }
  for (const char16_t* No : {u"nein", u"False"}) {
    auto E = Lit(No, kColumnTypeBoolean);
    Prepare(*E);
    EXPECT_EQ(CalcDouble(*E), 0) << rtl::ToUtf8(No);
  }
  auto Maybe = Lit(u"maybe", kColumnTypeBoolean);
  // The text is converted during Prepare, so a bad literal fails there and not at the first
  // calculation.
  const EDozEngine Error = CatchEngineError([&] { Prepare(*Maybe); });
  EXPECT_EQ(Error.Code(), 44);
  EXPECT_NE(Error.Message().find(u"\"maybe\"->"), String::npos) << rtl::ToUtf8(Error.Message());
  // A failed conversion is tried again by the next Prepare.
  EXPECT_EQ(CatchEngineError([&] { Prepare(*Maybe); }).Code(), 44);
}

TEST_F(Expression, DataFunctionCalls) {
  auto MakeDate = Call(u"MakeDate", Args(Int(2014), Int(2), Int(30)));
  Prepare(*MakeDate);
  // Prepare accepts the constant arguments. The date is checked only when the call is calculated,
  // and the message quotes the parts without padding.
  const EDozEngine Bad = CatchEngineError([&] { CalcDouble(*MakeDate); });
  EXPECT_EQ(Bad.Code(), 137);
  EXPECT_EQ(Bad.Message(), u"\"2014-2-30\" is not a valid date");
  EXPECT_EQ(MakeDate->SqlText(), u"MAKEDATE(2014, 2, 30)");
  EXPECT_EQ(MakeDate->TplText(), u"MakeDate(2014, 2, 30)");

  auto MakeTime = Call(u"MakeTime", Args(Int(25), Int(0)));
  Prepare(*MakeTime);
  const EDozEngine BadTime = CatchEngineError([&] { CalcDouble(*MakeTime); });
  EXPECT_EQ(BadTime.Code(), 140);
  // Only hour and minute were passed; the zeros for seconds and milliseconds in the message come
  // from the defaults.
  EXPECT_NE(BadTime.Message().find(u"25:0:0.0"), String::npos);
  // Missing arguments were filled with defaults up to the parameter count.
  auto* Factor = dynamic_cast<TDozSimpleFactor*>(MakeTime->SingleFactor());
  ASSERT_NE(Factor, nullptr);
  EXPECT_EQ(Factor->SqlFunction()->ArgumentCount(), 4);
  EXPECT_EQ(MakeTime->SqlText(), u"MAKETIME(25, 0, 0, 0)");

  auto Hex = Call(u"HexStr", Args(Int(-1)));
  Prepare(*Hex);
  // Sixteen digits: -1 is written as a 64-bit two's complement number.
  EXPECT_EQ(CalcText(*Hex), u"FFFFFFFFFFFFFFFF");
  auto Scan = Call(u"Scan", Args(Str(u"aa"), Str(u"aaaa")));
  Prepare(*Scan);
  // Overlapping matches count: "aa" starts at the first, second and third character of "aaaa".
  // Skipping past each match would give 2.
  EXPECT_EQ(CalcDouble(*Scan), 3);
}

TEST_F(Expression, InvolvedTablesAndSyntacticEquality) {
  auto E = Additive(Col(u"T1.A"), dboPlus,
                    Multiplicative(Args(Col(u"T2.B"), Col(u"T1.C")), {dboMultiply}));
  // T1 occurs twice in the tree but is listed once.
  EXPECT_EQ(E->InvolvedTables(), u"T1,T2");
  auto A = Col(u"a");
  auto AB = Additive(Col(u"a"), dboPlus, Col(u"b"));
  // The first term of AB equals A, so the comparison must also notice that one side has a rest.
  // Both directions are tested because either side may be the shorter one.
  EXPECT_FALSE(A->IsSyntacticallyEqual(*AB));
  EXPECT_FALSE(AB->IsSyntacticallyEqual(*A));
  EXPECT_TRUE(Col(u"A")->IsSyntacticallyEqual(*Col(u"a")));
  auto Copy = AB->Clone();
  EXPECT_TRUE(Copy->IsSyntacticallyEqual(*AB));
  EXPECT_FALSE(Call(u"Year", Args(Col(u"x")))->IsSyntacticallyEqual(*Call(u"Month", Args(Col(u"x")))));
}

TEST_F(Expression, ReplaceAliasAndOuterReferences) {
  auto E = Additive(Col(u"f.Title"), dboPlus, Col(u"Other.X"));
  // The alias matches regardless of case, F against f, and the column of Other keeps its prefix.
  E->ReplaceAlias(u"F", u"_film");
  EXPECT_EQ(E->SqlText(), u"[_film.Title] + ([Other.X])");
  E->ConvertColumnsToOuterRefs();
  // The same columns no longer stand in the way of constancy once they are outer references.
  EXPECT_TRUE(E->IsConstant());
}

TEST_F(Expression, CalculatingBeforePrepareRaises161) {
  TResult R;
  // Even a plain integer literal needs Prepare before it can be calculated.
  for (auto& E : Args(Col(u"X"), Int(1), Call(u"Year", Args(Col(u"D"))),
                      Additive(Int(1), dboPlus, Int(2))))
    EXPECT_EQ(CatchEngineError([&] { E->Calculate(R.V); }).Code(), 161)
        << rtl::ToUtf8(E->SqlText());
  auto C = Cond(Cmp(Col(u"X"), tcoEqual, Int(1)));
  EXPECT_EQ(CatchEngineError([&] { C->Evaluate(); }).Code(), 161);
  TDozSearchCondition Empty;
  EXPECT_EQ(CatchEngineError([&] { Empty.Evaluate(); }).Code(), 161);
}

TEST_F(Expression, PreparingAnIncompleteTreeRaises41) {
  // Incomplete nodes can be built without an error, and Prepare is where the gap is reported. The
  // cases leave out a term, a factor, a sub-expression, a BETWEEN operand and a condition's whole
  // content.
  TDozExpression NoTerm;
  EXPECT_EQ(CatchEngineError([&] { Prepare(NoTerm); }).Code(), 41);
  auto NoFactor = TDozExpression::CreateSimple(std::make_unique<TDozTerm>());
  EXPECT_EQ(CatchEngineError([&] { Prepare(*NoFactor); }).Code(), 41);
  auto NoSub = Single(TDozSimpleFactor::CreateExpression(nullptr));
  EXPECT_EQ(CatchEngineError([&] { Prepare(*NoSub); }).Code(), 41);
  auto Between = Cond(TDozBooleanFactor::CreateBetween(Int(1), nullptr, Int(2)));
  EXPECT_EQ(CatchEngineError([&] { Between->Prepare(Context, {}); }).Code(), 41);
  TDozSearchCondition Empty;
  EXPECT_EQ(CatchEngineError([&] { Empty.Prepare(Context, {}); }).Code(), 41);
}

TEST_F(Expression, TraverseVisitsNodeBeforeChildren) {
  // Returns true at each node, and with that answer the traversal goes on through the whole tree.
  struct Counter : TDozSyntaxNodeVisitor {
    int Count = 0;
    bool PerformOperation(TDozSyntaxNode&) override {
      ++Count;
      return true;
    }
  } Visitor;
  auto E = Additive(Int(1), dboPlus, Call(u"Year", Args(Col(u"D"))));
  E->TraverseDepthFirst(Visitor);
  // expression, term, factor 1; rest expression, term, factor, function, argument expression,
  // term, factor.
  EXPECT_EQ(Visitor.Count, 10);
}

}  // namespace
}  // namespace doz
