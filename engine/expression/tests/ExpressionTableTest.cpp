// Expressions and conditions over real tables through the catalog's accessors: column values,
// the relation sets of the three-valued evaluation, literals converted against columns, the
// equal-null rewrite and the adapter bases' buffer switch.
#include <gtest/gtest.h>

#include "engine/expression/DozContextAdapters.h"
#include "engine/expression/tests/ExpressionTableSupport.h"
#include "engine/expression/tests/ExpressionTestSupport.h"
#include "platform/runtime/Format.h"

namespace doz {
namespace {

using namespace expressiontest;

// Runs expression and condition trees against the records of T and U. A tree is normally prepared
// once, Goto moves T, and calculating again then reads the new current record. The later tests
// wrap such trees in small classes over the adapter bases, which point an accessor at a record
// buffer given by the caller, and check that the accessor's own buffer and the primary relation
// come back afterwards, also when an error is raised.
class ExpressionTable : public TableFixture {
 protected:
  void Prepare(TDozExpression& E) { E.Prepare(*Context, {}); }
  void Prepare(TDozSearchCondition& C) { C.Prepare(*Context, {}); }
};

TEST_F(ExpressionTable, PriceTimesTwoPlusOne) {
  auto E = Additive(Multiplicative(Args(Col(u"Price"), Int(2)), {dboMultiply}), dboPlus, Int(1));
  Prepare(*E);
  EXPECT_EQ(E->SqlText(), u"[Price]*2 + (1)");
  // Row 1 gives 10.5 * 2 + 1 = 22 and row 3 gives 3 * 2 + 1 = 7. In rows 2 and 4 the price is
  // null, which passes through both operations.
  const std::optional<double> Expected[] = {22, std::nullopt, 7, std::nullopt};
  for (int32_t Row = 1; Row <= 4; ++Row) {
    Goto(Row);
    TResult R;
    TDozRltnIdxSet Set;
    E->Calculate(R.V, Set);
    // The set names the relations the value depends on. The literals add none, and T is reported
    // even when the result is null.
    EXPECT_EQ(Set, MakeRltnIdxSet(kT));
    if (Expected[Row - 1])
      EXPECT_EQ(E->DataType()->GetDouble(R.V), *Expected[Row - 1]) << Row;
    else
      EXPECT_TRUE(E->DataType()->IsNull(R.V)) << Row;
  }
}

TEST_F(ExpressionTable, NegatedColumnAndDateFunctions) {
  auto Neg = Col(u"Price");
  // The sign belongs to the factor and is not a node of its own; negating a null leaves it null.
  Neg->Term()->Factor()->SetSign(sfsMinus);
  Prepare(*Neg);
  Goto(1);
  EXPECT_EQ(CalcDouble(*Neg), -10.5);
  Goto(2);
  EXPECT_TRUE(CalcIsNull(*Neg));
  EXPECT_EQ(Neg->SqlText(), u"-[Price]");

  auto Week = Call(u"Week", Args(Col(u"D")));
  auto WeekDay = Call(u"WeekDayNo", Args(Col(u"D")));
  Prepare(*Week);
  Prepare(*WeekDay);
  Goto(3);
  // 2016-01-01 is a Friday and falls in the last week of 2015, so the week is 53 and not 1.
  EXPECT_EQ(CalcDouble(*Week), 53);
  Goto(2);
  // 2016-01-04 is a Monday, and weekdays are counted from Monday as 1.
  EXPECT_EQ(CalcDouble(*WeekDay), 1);
  Goto(4);
  EXPECT_TRUE(CalcIsNull(*Week));
  EXPECT_EQ(Week->TplText(), u"Week(${D})");
}

TEST_F(ExpressionTable, DateLiteralComparedWithADateColumn) {
  auto C = Cond(Cmp(Col(u"D"), tcoEqual, Str(u"12.03.2014")));
  Prepare(*C);
  // Row 4 has no date, so its comparison is unknown and not false.
  const TDozTruthValue Expected[] = {tvTrue, tvFalse, tvFalse, tvUnknown};
  for (int32_t Row = 1; Row <= 4; ++Row) {
    Goto(Row);
    TDozRltnIdxSet Set;
    EXPECT_EQ(Truth(*C, &Set), Expected[Row - 1]) << Row;
    EXPECT_EQ(Set, MakeRltnIdxSet(kT)) << Row;
  }
  // The literal took the column's type.
  EXPECT_EQ(C->SqlText(), u"[D] = DATE'12.03.2014'");
  EXPECT_EQ(C->EasyText(), u"${D} = 12.03.2014");
  auto Bad = Cond(Cmp(Col(u"D"), tcoEqual, Str(u"31.02.2014")));
  // The text is converted during preparation, so a date that does not exist is reported before any
  // record is read.
  const EDozEngine Error = CatchEngineError([&] { Prepare(*Bad); });
  EXPECT_EQ(Error.Code(), 137);
}

TEST_F(ExpressionTable, LocalFormatsReadTheLocaleDate) {
  // The format settings are shared by the whole process, so the test keeps a copy and puts it back
  // at the end.
  const TFormatSettings Saved = FormatSettings();
  FormatSettings() = TFormatSettings::Hungarian();
  TDozPrepareOptions Local;
  Local.set(tpoLocalFormats);
  auto C = Cond(Cmp(Col(u"D"), tcoEqual, Str(u"2014.03.12")));
  C->Prepare(*Context, Local);
  Goto(1);
  EXPECT_EQ(Truth(*C), tvTrue);
  // The Hungarian settings are still active here. Without tpoLocalFormats the preparation ignores
  // them and refuses the year-first text.
  auto Invariant = Cond(Cmp(Col(u"D"), tcoEqual, Str(u"2014.03.12")));
  EXPECT_EQ(CatchEngineError([&] { Prepare(*Invariant); }).Code(), 137);
  FormatSettings() = Saved;
}

TEST_F(ExpressionTable, MinusInFrontOfAFunctionCall) {
  auto E = Call(u"Year", Args(Col(u"D")));
  E->Term()->Factor()->SetSign(sfsMinus);
  Prepare(*E);
  Goto(1);
  EXPECT_EQ(CalcDouble(*E), -2014);
  // The SQL text writes the function name in capitals, the other text as it was given; both put
  // the sign in front of the call.
  EXPECT_EQ(E->SqlText(), u"-YEAR([D])");
  EXPECT_EQ(E->TplText(), u"-Year(${D})");
}

TEST_F(ExpressionTable, FalseAndDecidesTheRelationSet) {
  // [U.X] = 5 is false on relation 2; whatever relation 1 says, the set is {2}.
  auto And = [](std::unique_ptr<TDozBooleanFactor> A, std::unique_ptr<TDozBooleanFactor> B) {
    return TDozSearchCondition::CreateSimple(std::make_unique<TDozBooleanTerm>(
        std::move(A), TDozBooleanTerm::CreateSimple(std::move(B))));
  };
  for (int32_t Row = 1; Row <= 4; ++Row) {
    // U.X is 0, so the second factor is false. In row 1 the first is true and in rows 3 and 4
    // unknown, so U settles the result. In row 2 N is 2, the first factor is already false, and T
    // alone settles it.
    auto C = And(Cmp(Col(u"N"), tcoEqual, Int(1)), Cmp(Col(u"U.X"), tcoEqual, Int(5)));
    Prepare(*C);
    Goto(Row);
    TDozRltnIdxSet Set;
    EXPECT_EQ(Truth(*C, &Set), tvFalse);
    // Where N = 1 holds or is unknown, U decides; where it is false, T does.
    EXPECT_EQ(Set, MakeRltnIdxSet(Row == 2 ? kT : kU)) << Row;
  }
  // The false part first: the AND stops there.
  auto First = And(Cmp(Col(u"U.X"), tcoEqual, Int(5)), Cmp(Col(u"N"), tcoEqual, Int(1)));
  Prepare(*First);
  Goto(1);
  TDozRltnIdxSet Set;
  EXPECT_EQ(Truth(*First, &Set), tvFalse);
  EXPECT_EQ(Set, MakeRltnIdxSet(kU));
  // A true AND depends on both.
  auto Both = And(Cmp(Col(u"U.X"), tcoEqual, Int(0)), Cmp(Col(u"N"), tcoEqual, Int(1)));
  Prepare(*Both);
  EXPECT_EQ(Truth(*Both, &Set), tvTrue);
  TDozRltnIdxSet Expected = MakeRltnIdxSet(kT);
  IncludeRltnIdx(Expected, kU);
  EXPECT_EQ(Set, Expected);
}

TEST_F(ExpressionTable, OptimizedEqualNullHoldsForTwoNulls) {
  auto Nulls = TDozSearchCondition::CreateSimple(std::make_unique<TDozBooleanTerm>(
      Cmp(Col(u"Price"), tcoIsNull, nullptr),
      TDozBooleanTerm::CreateSimple(Cmp(Col(u"N"), tcoIsNull, nullptr))));
  auto C = Cond(Cmp(Col(u"Price"), tcoEqual, Col(u"N")));
  C->SetSearchCondition(Cond(TDozBooleanFactor::CreateSearchCondition(std::move(Nulls), false)));
  // Optimize runs before Prepare and merges the comparison and the two null tests into one
  // equal-null factor.
  C->Optimize();
  ASSERT_EQ(C->SearchCondition(), nullptr);
  ASSERT_EQ(C->BooleanTerm()->BooleanTerm(), nullptr);
  EXPECT_EQ(C->BooleanTerm()->BooleanFactor()->ComparisonOperator(), tcoEqualNull);
  Prepare(*C);
  // Row 1 compares 10.5 with 1. Rows 2 and 3 have exactly one null each and give false, where a
  // plain equal would be unknown. Row 4 has two nulls and holds.
  const TDozTruthValue Expected[] = {tvFalse, tvFalse, tvFalse, tvTrue};
  for (int32_t Row = 1; Row <= 4; ++Row) {
    Goto(Row);
    EXPECT_EQ(Truth(*C), Expected[Row - 1]) << Row;
  }
}

TEST_F(ExpressionTable, InListFilterTextAndLike) {
  auto Set = std::make_unique<TDozSqlValueSet>();
  Set->AddExpression(Int(1));
  Set->AddExpression(Int(2));
  auto C = Cond(TDozBooleanFactor::CreateIn(Col(u"N"), std::move(Set)));
  EXPECT_EQ(C->EasyText(), u"${N} in [1, 2]");
  EXPECT_EQ(C->SqlText(), u"[N] IN (1, 2)");
  Prepare(*C);
  // N is null in rows 3 and 4, which leaves membership in the list unknown.
  const TDozTruthValue Expected[] = {tvTrue, tvTrue, tvUnknown, tvUnknown};
  for (int32_t Row = 1; Row <= 4; ++Row) {
    Goto(Row);
    EXPECT_EQ(Truth(*C), Expected[Row - 1]) << Row;
  }
  // LIKE on the column compares with the column's collation; a null name gives false.
  auto Like = Cond(Cmp(Col(u"Name"), tcoLike, Str(u"A%")));
  Prepare(*Like);
  Goto(1);
  EXPECT_EQ(Truth(*Like), tvTrue);
  Goto(3);
  EXPECT_EQ(Truth(*Like), tvFalse);
}

TEST_F(ExpressionTable, UnknownColumnRaises50) {
  auto E = Col(u"Nothing");
  const EDozEngine Error = CatchEngineError([&] { Prepare(*E); });
  EXPECT_EQ(Error.Code(), 50);
  EXPECT_EQ(Error.Message(), u"Unknown identifier \"Nothing\"");
  // A sub-query's outer reference is accepted through the callback.
  TDozSqlVariable Outer(u"Nothing", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  TDozDataValue V;
  Outer.DataType()->SetInteger(V, 41);
  Outer.SetValue(V, *Outer.DataType());
  auto E2 = Additive(Col(u"Nothing"), dboPlus, Int(1));
  // The callback gets a name that no column answers to; it supplies the variable and returns true
  // to accept it. The tree then reads Outer, which has to live as long as the tree is calculated.
  E2->Prepare(*Context, {}, [&](const String& Name, TDozSqlVariable*& Variable) {
    Variable = &Outer;
    return Name == u"Nothing";
  });
  EXPECT_EQ(CalcDouble(*E2), 42);
  // Written without brackets, since the name now stands for a variable and not for a column.
  EXPECT_EQ(E2->SqlText(), u"Nothing + (1)");
}

TEST_F(ExpressionTable, ParameterComparedWithAColumnTakesItsType) {
  TDozSqlVariableList Variables;
  auto C = Cond(Cmp(Col(u"Price"), tcoGreater, Param(u"Limit", Variables)));
  Prepare(*C);
  ASSERT_EQ(Variables.Count(), 1);
  // Preparation gives the parameter the type of the column it is compared with, but no value.
  EXPECT_EQ(Variables.GetVariable(0)->ColumnType(), kColumnTypeFloat);
  Goto(1);
  // Calculating before a value is set raises 161. The tree remains usable: once the value is
  // there, it evaluates without being prepared again.
  EXPECT_EQ(CatchEngineError([&] { Truth(*C); }).Code(), 161);
  TDozDataValue V;
  Variables.GetVariable(0)->DataType()->SetDouble(V, 5);
  Variables.GetVariable(0)->SetValue(V, *Variables.GetVariable(0)->DataType());
  // 10.5 is above 5; the 3.0 of row 3 is not.
  EXPECT_EQ(Truth(*C), tvTrue);
  Goto(3);
  EXPECT_EQ(Truth(*C), tvFalse);
}

TEST_F(ExpressionTable, AssignValueWritesTheColumn) {
  auto E = Col(u"N");
  Prepare(*E);
  // AssignValue is called on the factor itself, so the expression must consist of a single simple
  // factor that names a column.
  auto* Factor = dynamic_cast<TDozSimpleFactor*>(E->SingleFactor());
  ASSERT_NE(Factor, nullptr);
  EXPECT_EQ(Factor->RltnIdx(), kT);
  Goto(3);
  // The record has to be in edit mode before the value is assigned, and Post then writes it.
  ASSERT_EQ(T().Edit(), 0);
  TDozDataValue V;
  Factor->DataType()->SetInteger(V, 9);
  Factor->AssignValue(V, *Factor->DataType());
  ASSERT_EQ(T().Post(), 0);
  // Positions on the record again, so that the check reads the stored record.
  Goto(3);
  EXPECT_EQ(CalcDouble(*E), 9);
}

// ---- the adapter bases ----

// A calculation of an expression tree given to it, prepared on its context.
class TTreeCalculation : public TDozContextCalculation {
 public:
  // Bases are initialized before members, so the text is taken from Tree before it is moved into
  // FTree.
  TTreeCalculation(std::unique_ptr<TDozExpression> Tree, TTplDbEnvironment* Environment,
                   TTplContext* Context)
      : TDozContextCalculation(Tree->SqlText(), Environment, Context), FTree(std::move(Tree)) {}
  TDozExpressionSyntax Kind() const override { return tesReradUVI; }
  // The copy gets its own tree but shares the environment and the context, which therefore have to
  // outlive both.
  std::unique_ptr<TDozCalculation> Clone() const override {
    return std::make_unique<TTreeCalculation>(FTree->Clone(), FEnvironment, FContext);
  }
  using TDozContextCalculation::Prepare;
  void Prepare(TDozPrepareOptions Options, TDozSqlVariableList*) override {
    FTree->Prepare(*FContext, Options);
    // The result type is read after the tree has been prepared and handed to the base, from which
    // the tests get it as ResultType.
    SetPrepared(FTree->DataType(), FEnvironment->AvailableRltnIdxs());
  }
  void Unprepare() override {}
  bool IsSame(const TDozCalculation&) const override { return false; }
  using TDozContextCalculation::Calculate;
  void Calculate(TDozDataValue& CalcResult) override { FTree->Calculate(CalcResult); }

 private:
  std::unique_ptr<TDozExpression> FTree;
};

class TTreeCondition : public TDozContextCondition {
 public:
  TTreeCondition(std::unique_ptr<TDozSearchCondition> Tree, TTplDbEnvironment* Environment,
                 TTplContext* Context, bool FailPrepare = false)
      : TDozContextCondition(Tree->SqlText(), Environment, Context),
        FTree(std::move(Tree)),
        FFailPrepare(FailPrepare) {}
  TDozExpressionSyntax Syntax() const override { return tesReradUVI; }
  std::unique_ptr<TDozCondition> Clone() const override { return nullptr; }
  using TDozContextCondition::Prepare;
  void Prepare(TDozPrepareOptions Options) override {
    // Both values are recorded before the possible throw, so a failing preparation also shows what
    // the base had set up for it.
    SeenPrimary = FContext->AccessorSet()->PrimaryRltnIdx();
    SeenAvailable = FEnvironment->AvailableRltnIdxs();
    if (FFailPrepare) throw EDozEngine(44, {String(u"x->y")});
    FTree->Prepare(*FContext, Options);
  }
  void Prepare(TTplDbEnvironment*, TTplContext*, TDozPrepareOptions) override {}
  void Unprepare() override {}
  using TDozContextCondition::Evaluate;
  bool Evaluate(TDozRltnIdxSet& RltnIdxs) override { return FTree->Evaluate(RltnIdxs); }
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx, TDozLongIndexInfo&,
                                     TDozLongIndexInfo&) override {
    // Reports no index and leaves both bounds untouched.
    return -1;
  }
  TDozRltnIdx SeenPrimary = 0;
  TDozRltnIdxSet SeenAvailable;

 private:
  std::unique_ptr<TDozSearchCondition> FTree;
  bool FFailPrepare;
};

TEST_F(ExpressionTable, CalculationReadsTheGivenBufferAndGivesTheAccessorItsOwnBack) {
  TTplDbEnvironment Environment(nullptr, Catalog.get());
  TTreeCalculation Calc(Multiplicative(Args(Col(u"Price"), Int(2)), {dboMultiply}), &Environment,
                        Context.get());
  Calc.Prepare(kT, TDozPrepareOptions());
  // Preparing a calculation for a relation leaves that relation as the environment's primary; the
  // condition test below shows the opposite for conditions.
  EXPECT_EQ(Environment.PrimaryRltnIdx(), kT);
  ASSERT_NE(Calc.ResultType(), nullptr);
  EXPECT_EQ(Calc.ResultType()->ColumnType(), kColumnTypeFloat);
  Goto(1);
  std::vector<uint8_t> Row1(static_cast<size_t>(Catalog->GetRelation(kT)->RecordSize()));
  // Copies record 1 into a buffer of its own, after which the accessor moves on to record 3.
  T().GetRecord(Row1.data());
  Goto(3);
  uint8_t* Before = T().GetRecordPtr();
  TResult R;
  // Reads the price from the given buffer: 10.5 * 2 = 21. The current record would have given 3 *
  // 2 = 6.
  Calc.Calculate(kT, Row1.data(), R.V);
  EXPECT_EQ(Calc.ResultType()->GetDouble(R.V), 21);
  // The same pointer as before shows that the accessor has its own buffer back.
  EXPECT_EQ(T().GetRecordPtr(), Before);
}

TEST_F(ExpressionTable, RaisingCalculationLeavesTheAccessorsBuffer) {
  TTplDbEnvironment Environment(nullptr, Catalog.get());
  // With N = 1 from the buffer the three numbers form no valid date. That shows when the tree is
  // calculated, so the preparation below succeeds.
  TTreeCalculation Calc(Call(u"MakeDate", Args(Col(u"N"), Int(2), Int(30))), &Environment,
                        Context.get());
  Calc.Prepare(kT, TDozPrepareOptions());
  Goto(1);
  std::vector<uint8_t> Row1(static_cast<size_t>(Catalog->GetRelation(kT)->RecordSize()));
  T().GetRecord(Row1.data());
  Goto(2);
  uint8_t* Before = T().GetRecordPtr();
  TResult R;
  EXPECT_EQ(CatchEngineError([&] { Calc.Calculate(kT, Row1.data(), R.V); }).Code(), 137);
  // The error passes through the buffer switch, and the accessor's buffer must be restored on that
  // path too.
  EXPECT_EQ(T().GetRecordPtr(), Before);
  // No accessor for the relation: error 9999, nothing switched.
  EXPECT_EQ(CatchEngineError([&] { Calc.Calculate(77, Row1.data(), R.V); }).Code(), 9999);
}

TEST_F(ExpressionTable, ConditionPrepareSeesLegalFilesAndRestoresThePrimary) {
  TTplDbEnvironment Environment(nullptr, Catalog.get());
  // Starts with U as primary, so that both the change to T during preparation and the return to U
  // can be seen.
  Catalog->AccessorSet().SetPrimaryRltnIdx(kU);
  TTreeCondition Cond1(Cond(Cmp(Col(u"N"), tcoEqual, Int(2))), &Environment, Context.get());
  // An empty relation set stands for all the catalog's legal files; the failing condition below
  // passes a set of its own, which is taken as it is.
  Cond1.Prepare(TDozRltnIdxSet(), kT, {});
  EXPECT_EQ(Cond1.SeenPrimary, kT);
  EXPECT_EQ(Cond1.SeenAvailable, Catalog->LegalFiles());
  EXPECT_EQ(Catalog->AccessorSet().PrimaryRltnIdx(), kU);
  EXPECT_EQ(Environment.PrimaryRltnIdx(), 0);  // the condition leaves the environment's primary
  Goto(2);
  std::vector<uint8_t> Row2(static_cast<size_t>(Catalog->GetRelation(kT)->RecordSize()));
  T().GetRecord(Row2.data());
  Goto(1);
  // The buffer holds record 2, where N is 2, while the accessor stands on record 1. The call
  // without a buffer therefore reads N = 1 and is false.
  EXPECT_TRUE(Cond1.Evaluate(kT, Row2.data()));
  EXPECT_FALSE(Cond1.Evaluate());

  TTreeCondition Failing(Cond(Cmp(Col(u"N"), tcoEqual, Int(2))), &Environment, Context.get(),
                         true);
  EXPECT_EQ(CatchEngineError([&] { Failing.Prepare(MakeRltnIdxSet(kT), kT, {}); }).Code(), 44);
  EXPECT_EQ(Failing.SeenAvailable, MakeRltnIdxSet(kT));
  // The primary relation is put back although the preparation raised.
  EXPECT_EQ(Catalog->AccessorSet().PrimaryRltnIdx(), kU);
}

}  // namespace
}  // namespace doz
