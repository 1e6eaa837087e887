// The procedural-syntax calculation and condition adapters beside the SQL ones: the same
// arithmetic text gives the same value in both syntaxes, and a check that the SQL layer turns
// into the procedural syntax (for tables of levels 1 to 4) calculates as the SQL text does.
#include <gtest/gtest.h>

#include "engine/procedural/TplAdapters.h"
#include "engine/procedural/TplInterpreter.h"
#include "engine/procedural/tests/TplCompilerTestSupport.h"
#include "engine/sql/DozSqlAdapters.h"
#include "engine/sql/DozSqlChanges.h"
#include "engine/sql/DozSqlParser.h"

namespace doz {
namespace {

using compilertest::CompilerFixture;

class TplAdapters : public CompilerFixture {
 protected:
  // The float value of Calculation on T's current record.
  static double ValueOf(TDozContextCalculation& Calculation) {
    Calculation.Prepare(expressiontest::kT, TDozPrepareOptions());
    TDozDataValue Value;
    Calculation.Calculate(Value);
    const double Result = Calculation.ResultType()->GetDouble(Value);
    Calculation.ResultType()->DoneValue(Value);
    return Result;
  }

  TTplInterpreter Interpreter;
};

// A chain of sums is calculated from left to right as written, each step rounded to a double,
// in the procedural syntax as in SQL: N + 0.2 - 0.3 + Price is ((1 + 0.2) - 0.3) + 10.5, not
// the right-nested tree's 1 + (0.2 - (0.3 - 10.5)), which rounds otherwise.
TEST_F(TplAdapters, FloatChainsCalculateAsInSql) {
  Goto(1);  // Price 10.5, N 1
  const double Price = 10.5;
  const double N = 1;
  const std::pair<const char16_t*, double> Cases[] = {
      {u"N + 0.2 - 0.3 + Price", N + 0.2 - 0.3 + Price},
      {u"0.1 + 0.2 - 0.3", 0.1 + 0.2 - 0.3},
      {u"(0.1 + 0.2 - 0.3) * 4 + Price", (0.1 + 0.2 - 0.3) * 4 + Price},
      {u"Price * 0.1 - 0.3 + 0.2 - N", Price * 0.1 - 0.3 + 0.2 - N},
      {u"N - 0.1 - 0.2 + Price - 0.3", N - 0.1 - 0.2 + Price - 0.3},
  };
  for (const auto& [Text, Value] : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Text));
    TDozTplCalculation Tpl(Text, Environment.get(), Context.get(), Compiler.get(), &Interpreter);
    TDozSqlCalculation Sql(Text, Environment.get(), Context.get());
    EXPECT_EQ(ValueOf(Tpl), Value);
    EXPECT_EQ(ValueOf(Sql), Value);
  }
}

// A check of an old table is kept in the procedural syntax: its chains are written as the
// statement wrote them, so the check holds where the SQL condition holds.
TEST_F(TplAdapters, ChecksOfOldTablesCalculateAsTheirSqlText) {
  FSession.Services.SetOnCreateCondition([this](TDozExpressionSyntax Syntax, const String& Source) {
    return Syntax == tesZuvudOD
               ? std::make_unique<TDozTplCondition>(Source, Environment.get(), Context.get(),
                                                    Compiler.get(), &Interpreter)
               : std::unique_ptr<TDozCondition>();
  });
  Goto(1);  // Price 10.5, N 1
  // The products lift the rounding of each order far above the comparison's precision.
  const std::pair<const char16_t*, bool> Cases[] = {
      {u"(0.1 + 0.2 - 0.3) * 100000000000000000 > 4", true},
      {u"(N + 0.2 - 0.3 + Price - 11.4) * 100000000000000000 = 0", true},
      {u"(N + 0.2 - 0.3 + Price - 11.4) * 100000000000000000 < -1", false},
      {u"Price - 1 + 2 = 11.5", true},
  };
  for (const auto& [Text, Holds] : Cases) {
    SCOPED_TRACE(rtl::ToUtf8(Text));
    TSqlParser Parser;
    Parser.SetStatementText(Text);
    TDozSqlCheckConstraint Constraint(Catalog.get(), u"c");
    Constraint.SetSearchCondition(Parser.ParseCondition(Catalog.get()));
    std::unique_ptr<TDozCheckDef> Check = CheckConstraintToCheckDef(Constraint, 4, FSession.Services);
    ASSERT_NE(Check->Condition(), nullptr);
    TDozRltnIdxSet Available;
    Available.set(expressiontest::kT);
    Check->Condition()->Prepare(Available, expressiontest::kT, TDozPrepareOptions());
    EXPECT_EQ(Check->Condition()->Evaluate(), Holds) << rtl::ToUtf8(Check->Condition()->Source());
  }
}

}  // namespace
}  // namespace doz
