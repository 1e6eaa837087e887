// The numeric form of expressions and comparisons gives what the tree gives: every case runs on
// every record of table T once through the prepared tree (its numeric form) and once through an
// unprepared copy of it (the tree's own nodes), and the values, nulls, errors and relation sets
// must agree.
#include <gtest/gtest.h>

#include <functional>

#include "engine/expression/DozNumericForm.h"
#include "engine/expression/tests/ExpressionTableSupport.h"
#include "engine/expression/tests/ExpressionTestSupport.h"

namespace doz {
namespace {

using namespace expressiontest;

std::unique_ptr<TDozExpression> Float(const String& Text) { return Lit(Text, kColumnTypeFloat); }
// The sign goes on the single factor that Term()->Factor() reaches, not on a whole sum, so a sum
// has to be wrapped in Paren first. With N = 3, -(N - 1) is -2, whereas a sign on N alone would
// give -3 - 1 = -4.
std::unique_ptr<TDozExpression> Negated(std::unique_ptr<TDozExpression> E) {
  E->Term()->Factor()->SetSign(sfsMinus);
  return E;
}

// What a calculation gave: its error, or its value's code word, nullness and number.
struct TOutcome {
  int Error = 0;
  uint16_t Code = 0;
  bool Null = false;
  // Integers are widened to double and a text is represented by its length, so one field serves
  // every result type.
  double Number = 0;
  // The relations read during the calculation. They take part in the comparison, so a form that
  // gives the right number but fails to report a read is caught.
  TDozRltnIdxSet Read;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Calculate(TDozExpression& E) {
  TOutcome Out;
  TResult R;
  try {
    E.Calculate(R.V, Out.Read);
  } catch (const EDozEngine& Error) {
    // A fresh outcome instead of Out, whose Read may already hold relations collected before the
    // error. Two failed runs thus compare by error code alone, however far each one got.
    TOutcome Failed;
    Failed.Error = Error.Code();
    return Failed;
  }
  Out.Code = R.V.ColumnType;
  Out.Null = E.DataType()->IsNull(R.V);
  // Number stays 0 for a null, so two nulls compare equal and no getter is called on a null value.
  if (Out.Null) return Out;
  if (E.DataType()->IsFloatType())
    Out.Number = E.DataType()->GetDouble(R.V);
  else if (E.DataType()->IsIntegerType())
    Out.Number = static_cast<double>(E.DataType()->GetInteger(R.V));
  else
    Out.Number = static_cast<double>(E.DataType()->GetWideString(R.V).size());
  return Out;
}

class NumericForm : public TableFixture {};

TEST_F(NumericForm, ArithmeticAgreesWithTheTree) {
  struct TCase {
    // More than a label: the check after the record loop searches it for "(error" or "out of
    // range" to decide whether the case has to raise, so rewording it can change the test.
    const char* What;
    std::function<std::unique_ptr<TDozExpression>()> Make;
    // Whether a numeric form must exist. Where it is false, Compile has to give null, and the
    // prepared expression must still agree with its copy.
    bool Compiles;
  };
  // The large constants make the order of calculation visible. For N = 3, N - 1E300 + 1E300 as
  // written is 0, because 3 is lost beside 1E300, while the held shape N - (1E300 - 1E300) would
  // give 3. The range cases depend on the record: 9223372036854775807 times 1 still fits 64 signed
  // bits, times 2 it does not.
  const TCase Cases[] = {
      {"Price * 2 + 1", [] { return Additive(Multiplicative(Args(Col(u"Price"), Int(2)), {dboMultiply}), dboPlus, Int(1)); }, true},
      {"N * N - 3", [] { return Additive(Multiplicative(Args(Col(u"N"), Col(u"N")), {dboMultiply}), dboMinus, Int(3)); }, true},
      {"-Price + N", [] { return Additive(Negated(Col(u"Price")), dboPlus, Col(u"N")); }, true},
      {"(Price - N) * -2", [] { return Multiplicative(Args(Paren(Additive(Col(u"Price"), dboMinus, Col(u"N"))), Negated(Int(2))), {dboMultiply}); }, true},
      {"Price / N", [] { return Multiplicative(Args(Col(u"Price"), Col(u"N")), {dboDivide}); }, true},
      {"Price / 0 (error 178)", [] { return Multiplicative(Args(Col(u"Price"), Int(0)), {dboDivide}); }, true},
      {"Price * 1E308 * 10 (error 43)", [] { return Multiplicative(Args(Col(u"Price"), Float(u"1E308"), Int(10)), {dboMultiply, dboMultiply}); }, true},
      {"N * 9223372036854775807 (out of range)", [] { return Multiplicative(Args(Col(u"N"), Lit(u"9223372036854775807", kColumnTypeBigInt)), {dboMultiply}); }, true},
      {"-(N - 1) - N", [] { return Additive(Negated(Paren(Additive(Col(u"N"), dboMinus, Int(1)))), dboMinus, Col(u"N")); }, true},
      // Held as N - (1E300 - 1E300) and as Price + (1E300 - (N - 1E300)), calculated as written.
      {"N - 1E300 + 1E300", [] { return Additive(Col(u"N"), dboMinus, Additive(Float(u"1E300"), dboMinus, Float(u"1E300"))); }, true},
      {"Price + 1E300 - N + 1E300", [] { return Additive(Col(u"Price"), dboPlus, Additive(Float(u"1E300"), dboMinus, Additive(Col(u"N"), dboMinus, Float(u"1E300")))); }, true},
      {"N DIV 2 (not numeric arithmetic here)", [] { return Multiplicative(Args(Col(u"N"), Int(2)), {dboDiv}); }, false},
      {"Name + Name (text)", [] { return Additive(Col(u"Name"), dboPlus, Col(u"Name")); }, false},
      {"Year(D) + 1 (function)", [] { return Additive(Call(u"Year", Args(Col(u"D"))), dboPlus, Int(1)); }, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    auto E = Case.Make();
    E->Prepare(*Context, {});
    EXPECT_EQ(TDozNumericForm::Compile(*E, false) != nullptr, Case.Compiles);
    // Copied after Prepare, so that the copy has what Prepare settled in the nodes, but not
    // prepared itself, so that it calculates through them.
    auto Tree = E->CreateCopy();
    bool Raised = false;
    for (int32_t Row = 1; Row <= 4; ++Row) {
      Goto(Row);
      // Both run on the record that Goto has just set; moving between the two calls would compare
      // different records.
      const TOutcome Fast = Calculate(*E), Slow = Calculate(*Tree);
      EXPECT_EQ(Fast, Slow) << "record " << Row << ": error " << Fast.Error << " / " << Slow.Error
                            << ", value " << Fast.Number << " / " << Slow.Number;
      // One raising record out of four is enough, since a null or a small column value may pass on
      // the others. A case not labelled as an error must raise on none of them.
      Raised |= Slow.Error != 0;
    }
    // The error cases do raise on some record (the form declined and the tree reported it).
    EXPECT_EQ(Raised, std::string(Case.What).find("(error") != std::string::npos ||
                          std::string(Case.What).find("out of range") != std::string::npos);
  }
}

TEST_F(NumericForm, ComparisonsAgreeWithTheTree) {
  // Builds the IN factor. The elements are moved into the set one by one, as it takes over their
  // ownership.
  const auto In = [](std::unique_ptr<TDozExpression> Left, std::vector<std::unique_ptr<TDozExpression>> Elements) {
    auto Set = std::make_unique<TDozSqlValueSet>();
    for (auto& E : Elements) Set->AddExpression(std::move(E));
    return TDozBooleanFactor::CreateIn(std::move(Left), std::move(Set));
  };
  struct TCase {
    const char* What;
    std::function<std::unique_ptr<TDozBooleanFactor>()> Make;
  };
  const TCase Cases[] = {
      {"Price > 5", [] { return Cmp(Col(u"Price"), tcoGreater, Int(5)); }},
      {"Price = 10.5", [] { return Cmp(Col(u"Price"), tcoEqual, Float(u"10.5")); }},
      {"Price = 10.50000000000001 (equal within the precision)", [] { return Cmp(Col(u"Price"), tcoEqual, Float(u"10.50000000000001")); }},
      {"N <> 2", [] { return Cmp(Col(u"N"), tcoUnequal, Int(2)); }},
      {"N >= Price", [] { return Cmp(Col(u"N"), tcoGreaterOrEqual, Col(u"Price")); }},
      {"Price <= N * 10", [] { return Cmp(Col(u"Price"), tcoLessOrEqual, Multiplicative(Args(Col(u"N"), Int(10)), {dboMultiply})); }},
      {"Price equal-null N", [] { return Cmp(Col(u"Price"), tcoEqualNull, Col(u"N")); }},
      {"N IN (1, 3)", [&] { return In(Col(u"N"), Args(Int(1), Int(3))); }},
      {"N IN (5, Price - 8.5)", [&] { return In(Col(u"N"), Args(Int(5), Additive(Col(u"Price"), dboMinus, Float(u"8.5")))); }},
      {"Price < U.X + 1", [] { return Cmp(Col(u"Price"), tcoLess, Additive(Col(u"U.X"), dboPlus, Int(1))); }},
  };
  for (const TCase& Case : Cases) {
    // Each comparison also runs negated: in SQL an ordinary comparison with a null is neither true
    // nor false, and negation must not turn it into true.
    for (const bool Not : {false, true}) {
      SCOPED_TRACE(std::string(Case.What) + (Not ? " negated" : ""));
      // Built anew for both passes, because Cond takes the factor over and leaves this pointer
      // empty.
      auto Factor = Case.Make();
      Factor->SetIsNot(Not);
      // Taken before the factor moves into the condition. The move hands over ownership but not
      // the object's place, so the reference stays valid as long as C lives.
      const TDozExpression& Left = *Factor->ExpressionLeft();
      auto C = Cond(std::move(Factor));
      C->Prepare(*Context, {});
      // Checked after Prepare and on the left operand alone; that the whole comparison is right is
      // left to the record loop.
      EXPECT_NE(TDozNumericForm::Compile(Left, true), nullptr);
      auto Tree = C->CreateCopy();
      for (int32_t Row = 1; Row <= 4; ++Row) {
        Goto(Row);
        // New sets for every record, so a relation read on an earlier record cannot hide a read
        // missing on this one.
        TDozRltnIdxSet FastSet, SlowSet;
        const TDozTruthValue Fast = Truth(*C, &FastSet), Slow = Truth(*Tree, &SlowSet);
        EXPECT_EQ(Fast, Slow) << "record " << Row;
        // Price < U.X + 1 matters most here, as it reads a second table.
        EXPECT_EQ(FastSet, SlowSet) << "record " << Row;
      }
    }
  }
}

}  // namespace
}  // namespace doz
