// Constant SQL expressions parsed, prepared without tables and calculated: arithmetic, CAST,
// CASE, the scalar functions, and the aggregates fed row by row through a typed parameter.
#include <gtest/gtest.h>

#include <optional>

#include "engine/sql/tests/SqlTestSupport.h"

namespace doz {
namespace {

using namespace sqltest;

// Fixture shared by the tests below. GoogleTest builds a new one for each test, so parameters put
// into Variables by one test are not seen by the next, though they do pile up within a test.
class SqlFunctions : public ::testing::Test {
 protected:
  void SetUp() override { RegisterDataFuncs(); }

  // The prepared expression of a text.
  std::unique_ptr<TDozExpression> Prepared(const String& Text) {
    // The variable list is attached before Prepare, so parameters named in the text meet the
    // fixture's list: after UPPER(:s) is prepared, s can be found there with a type. The
    // expression keeps working with that list afterwards, so it must not outlive the fixture.
    std::unique_ptr<TDozExpression> expression = ParseExpressionText(Text);
    expression->SetVariables(&Variables);
    expression->Prepare(Context, {});
    return expression;
  }
  // The value of a constant expression as text ("<null>" for null).
  String Value(const String& Text) {
    std::unique_ptr<TDozExpression> expression = Prepared(Text);
    // The result lands in the expression's own ResultValue and can only be read through its
    // DataType. Null is tested before the conversion to text, so a null result shows up as
    // "<null>" and cannot be confused with an empty string.
    expression->Calculate(expression->ResultValue);
    const TDozDataType& type = *expression->DataType();
    if (type.IsNull(expression->ResultValue)) return u"<null>";
    String text;
    type.ConvertToString(expression->ResultValue, text);
    return text;
  }

  TDozSqlVariableList Variables;
  TTplContext Context{nullptr, nullptr};
};

TEST_F(SqlFunctions, ConstantsCalculate) {
  struct TCase {
    String Text, Value;
  };
  // The arithmetic rows pin down grouping: 8 / 4 / 2 is (8 / 4) / 2 = 1, where grouping from the
  // right would give 4, and 10 - 4 + 3 is 9, not 3. A failed CAST gives null when the target may
  // be null and 0 when it is NOT NULL. A CASE with no matching branch and no ELSE gives null.
  const TCase cases[] = {
      {u"8 / 4 / 2", u"1"},
      {u"10 - 4 + 3", u"9"},
      {u"2 * 3 + 4", u"10"},
      {u"CAST('abc' AS INTEGER)", u"<null>"},
      {u"CAST('42' AS INTEGER)", u"42"},
      {u"CAST('abc' AS INTEGER NOT NULL)", u"0"},
      {u"-CASE WHEN 1 = 1 THEN 5 END", u"-5"},
      {u"CASE WHEN 1 = 2 THEN 5 END", u"<null>"},
      {u"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", u"b"},
      {u"CASE 7 WHEN 1 THEN 'a' ELSE 'c' END", u"c"},
      {u"UPPER('abc')", u"ABC"},
      {u"CHAR_LENGTH('abcd')", u"4"},
      {u"SUBSTRING('abcdef' FROM 2 FOR 3)", u"bcd"},
      {u"SUBSTRING('abcdef' FROM 3)", u"cdef"},
      {u"TRIM('  ab  ')", u"ab"},
      {u"TRIM(LEADING '0' FROM '0012')", u"12"},
      {u"ABS(-2)", u"2"},
      {u"EXTRACT(YEAR FROM DATE '01.08.2014')", u"2014"},
      {u"EXTRACT(MONTH FROM DATE '01.08.2014')", u"8"},
      {u"UPPER(NULL)", u"<null>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    EXPECT_EQ(rtl::ToUtf8(Value(c.Text)), rtl::ToUtf8(c.Value));
  }
}

TEST_F(SqlFunctions, LocalFormatsReadTheDecimalComma) {
  // The separator is a global setting, so it is changed only for the parsing and put back before
  // Prepare and Calculate. The result must therefore come out as 1.5 * 2 = 3.0 with the original
  // separator in force again.
  const char16_t saved = FormatSettings().DecimalSeparator;
  FormatSettings().DecimalSeparator = u',';
  TSqlParser parser;
  parser.SetAllowLocalFormats(true);
  parser.SetStatementText(u"1,5 * 2");
  parser.InitParsing(nullptr);
  std::unique_ptr<TDozExpression> expression = parser.ParseExpression();
  parser.ParseEnd();
  FormatSettings().DecimalSeparator = saved;
  expression->Prepare(Context, {});
  expression->Calculate(expression->ResultValue);
  EXPECT_EQ(expression->DataType()->ColumnType(), 3);
  EXPECT_DOUBLE_EQ(expression->DataType()->GetDouble(expression->ResultValue), 3.0);
  // A shorter value list is no parse error (the statement refuses it before preparing).
  EXPECT_EQ(ParseError(u"INSERT INTO t (a, b) VALUES (1)").Code, 0);
}

TEST_F(SqlFunctions, ParenthesisedComparisonHolds) {
  // An opening parenthesis may start either a nested condition or a value. Here the doubled pair
  // encloses the value 1 + 1, so the parser has to go on to the comparison 2 > 1; in the second
  // text the pairs enclose the whole comparison under NOT.
  std::unique_ptr<TDozSearchCondition> condition = ParseConditionText(u"((1 + 1)) > 1");
  // Optimize comes before Prepare, so the truth value checked is that of the optimized condition.
  condition->Optimize();
  condition->Prepare(Context, {});
  EXPECT_TRUE(condition->Evaluate());
  std::unique_ptr<TDozSearchCondition> notHeld = ParseConditionText(u"NOT ((2 > 1))");
  notHeld->Optimize();
  notHeld->Prepare(Context, {});
  EXPECT_FALSE(notHeld->Evaluate());
}

TEST_F(SqlFunctions, ResultTypes) {
  struct TCase {
    String Text;
    int16_t ColumnType;
    bool Nullable;
  };
  // Expected type and nullability after preparing alone; nothing is calculated. SUM takes its type
  // from its argument: 20 for the integer 1, but 3 for 1.5. COUNT is not nullable because it gives
  // 0 over no rows, while SUM, AVG and MAX have no value to give there.
  const TCase cases[] = {
      {u"SUM(1)", 20, true},          {u"SUM(1.5)", 3, true},
      {u"COUNT(*)", 16, false},       {u"AVG(1)", 3, true},
      {u"MAX('a')", 1, true},         {u"CURRENT_DATE", 6, false},
      {u"EXTRACT(DAY FROM DATE '01.08.2014')", 16, true},
      {u"CAST('1' AS SMALLINT NOT NULL)", 2, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    std::unique_ptr<TDozExpression> expression = Prepared(c.Text);
    // An assertion, because the lines after it dereference the type.
    ASSERT_NE(expression->DataType(), nullptr);
    EXPECT_EQ(expression->DataType()->ColumnType(), c.ColumnType);
    EXPECT_EQ(expression->DataType()->Nullable(), c.Nullable);
  }
  // ADD_FAILURE is reached only if preparing succeeds. An exception of another type escapes the
  // catch and fails the test as well.
  try {
    Prepared(u"SUM('a')");
    ADD_FAILURE();
  } catch (const EDozEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
  try {
    // The branches, an integer and a date, have no common type. The error has the same code 44 as
    // above but is caught as ESqlCommand.
    Prepared(u"CASE WHEN 1 = 1 THEN 1 ELSE DATE '01.01.2014' END");
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

TEST_F(SqlFunctions, AggregatesOverRowsOfATypedParameter) {
  // The parameter needs its type before the aggregates are prepared: SUM over an untyped one is
  // refused with code 44, as ParameterColumnTypes shows.
  TDozSqlVariable& x = Variables.AddVariable(
      std::make_unique<TDozSqlVariable>(u"x", TDozDataType::GetDataType(16, true, 6)));
  std::unique_ptr<TDozExpression> countX = Prepared(u"COUNT(:x)");
  std::unique_ptr<TDozExpression> countAll = Prepared(u"COUNT(*)");
  std::unique_ptr<TDozExpression> maxX = Prepared(u"MAX(:x)");
  std::unique_ptr<TDozExpression> minX = Prepared(u"MIN(:x)");
  std::unique_ptr<TDozExpression> sumX = Prepared(u"SUM(:x)");
  std::unique_ptr<TDozExpression> avgX = Prepared(u"AVG(:x)");
  TDozExpression* all[] = {countX.get(), countAll.get(), maxX.get(), minX.get(), sumX.get(),
                           avgX.get()};
  for (TDozExpression* e : all) e->ResetAggregations();
  // Over no rows: counts 0, the others null.
  avgX->Calculate(avgX->ResultValue);
  EXPECT_TRUE(avgX->DataType()->IsNull(avgX->ResultValue));
  const TDozDataType& intType = *TDozDataType::GetDataType(16, true, 6);
  // The rows are 3, null, 7, 7. The null is skipped by everything except COUNT(*), and the
  // repeated 7 counts twice: COUNT(:x) is 3, COUNT(*) is 4, the sum is 17 and the average 17 / 3.
  for (std::optional<int> row : {std::optional<int>(3), std::optional<int>(), std::optional<int>(7),
                                 std::optional<int>(7)}) {
    if (row) {
      TDozDataValue value;
      intType.SetInteger(value, *row);
      x.SetValue(value, intType);
      intType.DoneValue(value);
    } else {
      x.SetNull();
    }
    // All six expressions read the same parameter, so each must be fed once per row, before x
    // takes its next value.
    for (TDozExpression* e : all) e->CalcAggregations();
  }
  // Calculate turns the state gathered so far into ResultValue, so it has to run again after
  // further rows or a reset; otherwise the previous result would be read.
  auto integer = [](TDozExpression& E) {
    E.Calculate(E.ResultValue);
    return E.DataType()->GetInteger(E.ResultValue);
  };
  EXPECT_EQ(integer(*countX), 3);
  EXPECT_EQ(integer(*countAll), 4);
  EXPECT_EQ(integer(*maxX), 7);
  EXPECT_EQ(integer(*minX), 3);
  EXPECT_EQ(integer(*sumX), 17);
  EXPECT_EQ(sumX->DataType()->ColumnType(), 20);
  // Calculated anew because ResultValue still holds the null from before the first row.
  avgX->Calculate(avgX->ResultValue);
  EXPECT_NEAR(avgX->DataType()->GetDouble(avgX->ResultValue), 17.0 / 3, 1e-9);
  // A new group starts again.
  for (TDozExpression* e : all) e->ResetAggregations();
  EXPECT_EQ(integer(*countAll), 0);
}

// SUM and AVG add integers directly; they must agree with the types' own addition row by row,
// including its report of an overflowing sum.
TEST_F(SqlFunctions, IntegerSumsAgreeWithTheTypesArithmetic) {
  struct Case {
    int16_t ColumnType;
    int64_t Low, High;
  };
  // The ranges make the sum outgrow the column's own type: 200 bytes can reach 51000. The first
  // four cases stay far below the 64-bit limit, at most 200 * 2^40. In the last one any two values
  // already exceed INT64_MAX, so the second row overflows.
  const Case cases[] = {{kColumnTypeByte, 0, 255},
                        {kColumnTypeSmallInt, -32768, 32767},
                        {kColumnTypeInteger, -2147483647, 2147483647},
                        {kColumnTypeBigInt, -(int64_t{1} << 40), int64_t{1} << 40},
                        {kColumnTypeBigInt, INT64_MAX - 1000, INT64_MAX}};
  // A fixed seed gives the same values on every run, so a reported row number can be reproduced.
  // The sequence runs on from case to case; reordering the cases changes their values.
  uint64_t seed = 12345;
  auto random = [&seed](int64_t Low, int64_t High) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The + 1 makes High itself reachable: 0 to 255 gives a span of 256 and remainders 0 to 255.
    // High - Low is still computed in signed 64 bits, so a new case must not have bounds further
    // apart than INT64_MAX.
    const auto span = static_cast<unsigned __int128>(High - Low) + 1;
    // The lowest bits of such a generator repeat after short periods, so they are shifted out
    // before the remainder is taken.
    return Low + static_cast<int64_t>((seed >> 11) % span);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ColumnType);
    const TDozDataType& type = *TDozDataType::GetDataType(c.ColumnType, true, 6);
    // Each case has its own parameter.
    const String name = u"x" + IntToStr(static_cast<int32_t>(&c - cases));
    TDozSqlVariable& x = Variables.AddVariable(std::make_unique<TDozSqlVariable>(name, &type));
    std::unique_ptr<TDozExpression> sumX = Prepared(u"SUM(:" + name + u")");
    std::unique_ptr<TDozExpression> avgX = Prepared(u"AVG(:" + name + u")");
    sumX->ResetAggregations();
    avgX->ResetAggregations();
    const TDozDataType& sumType = *sumX->DataType();
    TDozDataValue expected;
    bool started = false, overflowed = false;
    int64_t rows = 0;
    for (int row = 0; row < 200 && !overflowed; ++row) {
      TDozDataValue value;
      type.SetInteger(value, random(c.Low, c.High));
      x.SetValue(value, type);
      // The reference: the running sum through the general arithmetic of the types.
      bool referenceThrew = false;
      try {
        // The first value is only converted to the sum's type, as there is nothing to add it to.
        // From then on expected is both the left operand and the target.
        if (!started)
          sumType.Assign(expected, value, type);
        else
          TDozDataType::Calculate(dboPlus, expected, value, expected, sumType, type, sumType);
      } catch (const Exception&) {
        referenceThrew = true;
      }
      type.DoneValue(value);
      started = true;
      bool sumThrew = false;
      // Caught separately from the reference, so that both outcomes for the same row can be
      // compared: the two must fail on the same row or not at all.
      try {
        sumX->CalcAggregations();
      } catch (const Exception&) {
        sumThrew = true;
      }
      ASSERT_EQ(sumThrew, referenceThrew) << "row " << row;
      overflowed = sumThrew;
      // After an overflow neither running sum is read again, and the average check below is
      // skipped too.
      if (overflowed) break;
      avgX->CalcAggregations();
      ++rows;
      // Calculating after every row also checks that reading an intermediate sum does not disturb
      // the rows still to come.
      sumX->Calculate(sumX->ResultValue);
      ASSERT_EQ(sumType.GetInteger(sumX->ResultValue), sumType.GetInteger(expected)) << "row " << row;
    }
    if (!overflowed) {
      avgX->Calculate(avgX->ResultValue);
      // The tolerance grows with the size of the sum, as doubles lose absolute precision for large
      // values: a sum of 25500 allows 0.0255, and it never falls below 1e-6.
      EXPECT_NEAR(avgX->DataType()->GetDouble(avgX->ResultValue),
                  static_cast<double>(sumType.GetInteger(expected)) / static_cast<double>(rows),
                  1e-6 * std::max(1.0, std::abs(static_cast<double>(sumType.GetInteger(expected)))));
    }
    // Only the range near the largest BigInt must overflow within its rows.
    EXPECT_EQ(overflowed, c.Low == INT64_MAX - 1000);
    sumType.DoneValue(expected);
  }
}

TEST_F(SqlFunctions, FirstAndLastGiveNoValue) {
  // Prepared outside the try block: FIRST must parse and prepare, and only calculating it raises
  // the error.
  std::unique_ptr<TDozExpression> first = Prepared(u"FIRST(1)");
  try {
    first->Calculate(first->ResultValue);
    ADD_FAILURE();
  } catch (const EDozEngine& e) {
    EXPECT_EQ(e.Code(), 161);
  }
}

TEST_F(SqlFunctions, CopiesKeepTheirNodesAndTexts) {
  // Nothing is prepared, so the columns a, b and c need no table. The expected text also shows the
  // normal form: names in brackets, and TRIM(c) written out with BOTH and the blank it removes.
  std::unique_ptr<TDozExpression> original =
      ParseExpressionText(u"CASE WHEN a = 1 THEN CAST(b AS VARCHAR(5)) ELSE TRIM(c) END");
  std::unique_ptr<TDozExpression> copy = original->Clone();
  EXPECT_EQ(copy->SqlText(), original->SqlText());
  EXPECT_EQ(copy->SqlText(),
            u"CASE WHEN [a] = 1 THEN CAST([b] AS VARCHAR(5)) ELSE TRIM(BOTH ' ' FROM [c]) END");
}

TEST_F(SqlFunctions, ParameterColumnTypes) {
  struct TCase {
    // Indexed by parameter position. All seven positions are asked for, including those beyond
    // what the function takes; -99 means that the function prescribes no type there.
    TFunctionId Id;
    int16_t Types[7];
  };
  const TCase cases[] = {
      {sftUpper, {18, -99, -99, -99, -99, -99, -99}},
      {sftSubString, {18, 20, 20, -99, -99, -99, -99}},
      {sftExtractWeek, {17, -99, -99, -99, -99, -99, -99}},
      {sftExchange, {18, 18, -99, -99, -99, -99, -99}},
      {sftFillStr, {18, 20, -99, -99, -99, -99, -99}},
      {sftRandom, {20, -99, -99, -99, -99, -99, -99}},
      {sftStr, {3, 20, 20, 18, 18, 18, -99}},
      {sftRound, {3, -99, -99, -99, -99, -99, -99}},
      {sftSum, {-99, -99, -99, -99, -99, -99, -99}},
      {sftCurrent_Date, {-99, -99, -99, -99, -99, -99, -99}},
  };
  for (const TCase& c : cases) {
    TSqlStdFunction function(c.Id);
    for (int32_t i = 0; i < 7; ++i)
      EXPECT_EQ(function.GetParameterColumnType(i), c.Types[i]) << int(c.Id) << " " << i;
  }
  // An untyped parameter where the function knows a type takes it; elsewhere it is an error.
  std::unique_ptr<TDozExpression> upper = Prepared(u"UPPER(:s)");
  EXPECT_EQ(Variables.FindVariable(u"s")->ColumnType(), 18);
  try {
    Prepared(u"SUM(:n)");
    ADD_FAILURE();
  } catch (const EDozEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

TEST_F(SqlFunctions, FilterTexts) {
  // Each further WHEN becomes a Choice nested in the last argument of the one before, and the
  // missing ELSE ends the chain as NULL.
  EXPECT_EQ(ParseExpressionText(u"CASE WHEN a = 1 THEN 'x' WHEN a = 2 THEN 'y' END")->TplText(),
            u"Choice(Sel(${a} = 1), 'x', Choice(Sel(${a} = 2), 'y', NULL))");
  EXPECT_EQ(ParseExpressionText(u"CURRENT_TIMESTAMP")->TplText(), u"CombineDateTime(Today, Now)");
  EXPECT_EQ(ParseExpressionText(u"TRIM(BOTH 'x' FROM s)")->TplText(),
            u"LTrim(RTrim(${s}, 'x'), 'x')");
  EXPECT_EQ(ParseExpressionText(u"CURRENTRECORDID(Films)")->TplText(), u"CurrentRecordId(Films)");
  EXPECT_EQ(ParseExpressionText(u"STR(x, 10, 2)")->TplText(), u"Str(${x}, 10, 2)");
  EXPECT_EQ(TSqlParser::FindComparisonString(tcoIsNotNull), u"IS NOT NULL");
  EXPECT_EQ(TSqlParser::FindComparisonString(tcoUnequal), u"!=");
  EXPECT_EQ(TSqlParser::FindComparisonString(tcoFullTextRank), u"FULL");
  // An operator with no text of its own gives an empty string, not an error.
  EXPECT_EQ(TSqlParser::FindComparisonString(tcoIn), u"");
}

TEST_F(SqlFunctions, ParameterFactorsAndOdbcMarks) {
  TSqlParser parser;
  parser.SetStatementText(u"-:Kezd");
  // The sign belongs to the parameter factor: ParseParameter is called at the minus and must keep
  // it in the text.
  std::unique_ptr<TDozFactor> factor = parser.ParseParameter();
  EXPECT_EQ(factor->SqlText(), u"-:Kezd");
  TSqlParser odbc;
  // Set before parsing, since the question marks are replaced as the statement is read. They are
  // numbered from left to right, starting at 1.
  odbc.SetIsOdbcCompatible(true);
  odbc.SetStatementText(u"SELECT * FROM t WHERE a = ? AND b = ?");
  auto command = odbc.ParseFirstStatement(nullptr);
  EXPECT_EQ(command->SqlText(), u"SELECT * FROM t WHERE [a] = :Param1 AND [b] = :Param2");
}

}  // namespace
}  // namespace doz
