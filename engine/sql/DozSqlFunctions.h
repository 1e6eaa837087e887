// DozSqlFunctions: the SQL function nodes of the expression tree (every standard function call,
// CAST, CURRENTRECORDID and PICK), the CASE factor, the LIKE bounds the index code uses, and the
// visitors and outer-reference record that sub-queries need.
//
// A function node types its result at Prepare, calculates scalar functions through the bodies
// of DataFuncs, and keeps the running state of the aggregates (MAX, MIN, AVG, SUM, COUNT) for
// grouped queries: ResetAggregations before a group, CalcAggregations once per row, Calculate
// for the group's value. Copies start without running values. Errors: EDozEngine 44 (SUM over a
// non-numeric argument), ESqlCommand 44 (CAST without a conversion, CASE branches without a
// common type), EDozEngine 88 (CURRENTRECORDID of a table that is not open).
#pragma once
#include <memory>

#include "engine/expression/DozCondition.h"
#include "engine/expression/DozExpression.h"
#include "engine/sql/DozSqlTokens.h"

namespace doz {

class TDozSqlColumnDefinition;
class TDozSqlQuery;

// ---- standard functions ----

class TSqlStdFunction : public TDozFunction {
 public:
  explicit TSqlStdFunction(TFunctionId Id);
  ~TSqlStdFunction() override;

  TFunctionId SqlFunction() const { return FSqlFunction; }

  // MAX .. SUM, COUNT and PICK.
  bool GetIsAggregation() const override;
  // The column type an untyped parameter argument takes; -99 for none.
  int16_t GetParameterColumnType(int32_t ParamIndex) const override;
  void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) override;
  String GetEasyText() const override;
  String GetSqlText() const override;
  std::unique_ptr<TDozFunction> CreateCopy() const override;
  bool IsSyntacticallyEqual(const TDozFunction& Other) const override;
  // The arguments, then the result type by id (appending the default arguments of SUBSTRING,
  // TRIM and STR).
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;
  void ResetAggregations() override;
  void CalcAggregations() override;

  // ---- running values kept outside the tree
  // Whether the running value is a whole number that SetRunningValue can give: COUNT of one
  // argument, SUM, MIN and MAX of one integer argument (SUM as the 64-bit sum it adds).
  bool HasWholeNumberTally() const;
  // Sets the running value as if the rows had been added one by one: Count rows with a value
  // (a null argument skips its row), Value the sum, minimum or maximum of their arguments. A
  // Count of 0 leaves the value as ResetAggregations leaves it.
  // REQUIRES: HasWholeNumberTally(); ResetAggregations called since the last group.
  void SetRunningValue(int64_t Count, int64_t Value);
  // Whether the running value is a float that SetRunningFloat can give: SUM, AVG, MIN and MAX
  // of one float argument into a float running value (SUM and AVG add as AddToSum adds floats).
  bool HasFloatTally() const;
  // As SetRunningValue for a float tally: Count rows with a value, Value the sum, least or
  // greatest of their arguments in the order the rows came (AVG also takes Count).
  // REQUIRES: HasFloatTally(); ResetAggregations called since the last group.
  void SetRunningFloat(int64_t Count, double Value);
  // The value MAX, MIN, SUM or COUNT calculates now, held in its result type, to be read in
  // place instead of copied out; null for another function, and before the running value was
  // first set or reset (calculating then resets it).
  const TDozDataValue* HeldAggregateValue() const;
  // For a float tally of MIN or MAX: whether Value replaces the running least or greatest
  // Running as CalcAggregations replaces it (values equal within the type's precision keep the
  // first). REQUIRES: HasFloatTally().
  bool ReplacesRunningFloat(double Running, double Value) const;

  // The column of a record that the one argument reads as it is stored: a column without sign
  // whose value keeps the column's own type (no conversion on the way), not a long column.
  struct TStoredArgument {
    TDozAccessor* Accessor = nullptr;
    const TDozDataType* Type = nullptr;  // the column's type, which is also the argument's
    int32_t Position = 0;                // of the field in the accessor's record
  };
  // Whether the argument is such a column (Stored then names it); false for a computed one.
  bool StoredArgument(TStoredArgument& Stored) const;

 protected:
  // The text of argument Index in SQL or filter syntax.
  String ArgumentText(int32_t Index, bool Sql) const;
  void AppendPreparedLiteral(std::unique_ptr<TDozExpression> Literal, TTplContext& Context,
                             TDozPrepareOptions Options);

  // Adds the row's value to the running sum of SUM or AVG; integers that cannot overflow are
  // added directly, everything else through the types' own arithmetic.
  void AddToSum(const TDozDataValue& Value, const TDozDataType& ValueType);

  TFunctionId FSqlFunction;
  TDozDataValue FValue1;  // running MAX, MIN, SUM, COUNT, or the sum of AVG
  const TDozDataType* FDataType1 = nullptr;
  TDozDataValue FValue2;  // the row count of AVG
  const TDozDataType* FDataType2 = nullptr;
  // The argument type for which FIntegerSum was decided: whether the sum and its argument are
  // integers the types' own addition accepts, so that the sum may be added as 64-bit integers.
  const TDozDataType* FSumArgType = nullptr;
  bool FIntegerSum = false;
  bool FFloatSum = false;  // the sum and its argument are floats: added as doubles
  // How CalcAggregations reads its argument: a stored column is read in place in the current
  // record, not computed through the tree (decided at the first row after Prepare).
  enum class TArgumentRead : uint8_t { Undecided, Computed, InPlace };
  TArgumentRead FArgumentRead = TArgumentRead::Undecided;
  TStoredArgument FStored;
  // The stored argument's reference into the current record: only its code and address are
  // ever set, so it is made once instead of for every row.
  TDozDataValue FStoredField;
};

// CAST(expression AS type): a failed conversion gives null (or the type's default).
class TSqlCastFunction : public TSqlStdFunction {
 public:
  explicit TSqlCastFunction(std::unique_ptr<TDozSqlColumnDefinition> TargetType);
  ~TSqlCastFunction() override;

  TDozSqlColumnDefinition* TargetType() const { return FTargetType.get(); }

  void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) override;
  String GetEasyText() const override;
  String GetSqlText() const override;
  std::unique_ptr<TDozFunction> CreateCopy() const override;
  // ESqlCommand 44 when neither type converts to the other.
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;

 private:
  std::unique_ptr<TDozSqlColumnDefinition> FTargetType;
  bool FReverseConversion = false;  // the argument's type converts (ConvertTo)
};

// CURRENTRECORDID(table): the record id the table gave out last.
class TSqlCurrentRecordIdFunction : public TSqlStdFunction {
 public:
  TSqlCurrentRecordIdFunction();

  void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) override;
  String GetEasyText() const override;
  String GetSqlText() const override;
  std::unique_ptr<TDozFunction> CreateCopy() const override;
  // EDozEngine 88 when the table is not open; the argument becomes a literal of its name.
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;

 private:
  TDozAccessorSet* FContext = nullptr;  // borrowed
  TDozRltnIdx FRltnIdx = 0;
};

// PICK(expression AT condition): typed and written, never made by the parser.
class TSqlPickFunction : public TSqlStdFunction {
 public:
  explicit TSqlPickFunction(std::unique_ptr<TDozSearchCondition> PickCondition);
  ~TSqlPickFunction() override;

  TDozSearchCondition* PickCondition() const { return FPickCondition.get(); }
  String GetEasyText() const override;
  String GetSqlText() const override;
  std::unique_ptr<TDozFunction> CreateCopy() const override;
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;

 private:
  std::unique_ptr<TDozSearchCondition> FPickCondition;
};

// ---- CASE ----

// CASE WHEN c1 THEN e1 ... [ELSE e] END: one THEN expression per WHEN, and one more for ELSE.
class TDozSqlCaseOperation : public TDozFactor {
 public:
  TDozSqlCaseOperation();
  ~TDozSqlCaseOperation() override;

  void AddWhenCondition(std::unique_ptr<TDozSearchCondition> Condition);
  void AddThenExpression(std::unique_ptr<TDozExpression> Expression);
  TDozSearchCondition* GetWhenCondition(int32_t Index) const { return FWhenConditions[Index]; }
  TDozExpression* GetThenExpression(int32_t Index) const { return FThenExpressions[Index]; }
  int32_t WhenCount() const { return FWhenConditions.Count(); }
  bool HasElse() const { return FThenExpressions.Count() > FWhenConditions.Count(); }

  // Whether a WHEN condition or a result holds an aggregate: the CASE then reads its group's
  // values, as a function of an aggregate does.
  bool GetIsAggregated() const override;
  bool GetIsColumnName() const override { return false; }
  bool GetIsConstant() const override { return false; }
  bool GetIsFunction() const override { return false; }
  bool GetIsParam() const override { return false; }
  bool GetIsCaseOperation() const override { return true; }
  bool GetIsLiteral() const override { return false; }
  String GetLiteralValue() const override { return String(); }
  AnsiString GetLiteralValueAnsi() const override { return AnsiString(); }
  void CollectTables(std::vector<String>& Tables) const override;
  // The first WHEN that holds gives its THEN value, converted into the CASE type; else the ELSE
  // value, else null. The factor's sign is applied.
  void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) override;
  String GetEasyText() const override;
  String GetSqlText() const override;
  std::unique_ptr<TDozFactor> CreateCopy() const override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  bool IsSyntacticallyEqual(const TDozFactor&) const override { return false; }
  void ReplaceAlias(const String& Alias, const String& InternalName) override;
  // The WHEN conditions, then the results; their types joined by super type (ESqlCommand 44).
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;
  void SetVariables(TDozSqlVariableList* Variables) override;
  void ConvertColumnsToOuterRefs() override;
  // The aggregates of the WHEN conditions and the results, each once.
  void ResetAggregations() override;
  void CalcAggregations() override;

 private:
  TdwObjectList<TDozSearchCondition> FWhenConditions{true};
  TdwObjectList<TDozExpression> FThenExpressions{true};
};

// ---- LIKE bounds ----

// The literal prefix of a LIKE pattern: escaped characters (the escape character doubled
// included) are literal, and the first unescaped "%" or "_" ends it. Escape 0: none.
String LikePatternPrefix(const String& Pattern, char16_t Escape);
// The lower bound of the texts that match: the prefix. The escape is the first character of the
// second argument.
void DataFuncLikeLower(TDozDataValue& Result, const TDozDataType& ResultType,
                       const TDozDataValue& Pattern, const TDozDataType& PatternType,
                       const TDozDataValue& Escape, const TDozDataType& EscapeType);
// The upper bound: the prefix filled up with the result type's highest character.
void DataFuncLikeUpper(TDozDataValue& Result, const TDozDataType& ResultType,
                       const TDozDataValue& Pattern, const TDozDataType& PatternType,
                       const TDozDataValue& Escape, const TDozDataType& EscapeType);

// ---- aggregates in trees ----

// Resets every aggregate function of a tree, or gives each the current row, once each (a
// function of an aggregate is passed over: the walk reaches the aggregate itself). A
// sub-query comparison's query is not walked: its aggregates are its own.
class TDozAggregationsVisitor : public TDozSyntaxNodeVisitor {
 public:
  explicit TDozAggregationsVisitor(bool Reset) : FReset(Reset) {}
  bool PerformOperation(TDozSyntaxNode& Node) override;

 private:
  bool FReset;
};

// Whether a condition holds an aggregate function of its own query.
bool HoldsAggregate(const TDozSearchCondition& Condition);

// ---- sub-query support ----

// A column of an outer query that a correlated sub-query reads through a variable.
struct TSqlOuterReference {
  TDozSqlQuery* SubQuery = nullptr;  // the query that reads the column
  int16_t FieldNo = 0;
  TDozRltnIdx RltnIdx = 0;
  TDozSqlVariable* Variable = nullptr;
  void UpdateValueIfNeeded() {}
};

// Finds whether a tree refers to an outer query (it does not look into sub-query comparisons).
class TDozCheckCorrelatedVisitor : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override;
  bool IsCorrelated() const { return FIsCorrelated; }

 private:
  bool FIsCorrelated = false;
};

}  // namespace doz
