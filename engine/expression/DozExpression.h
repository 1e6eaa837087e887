// DozExpression: the scalar expression tree every SQL select element, operand, calculated
// column and index expression is made of. Three levels, as in the grammar: the expression
// (additive operators, right-nested), the term (multiplicative operators, a chain evaluated left
// to right) and the factor (an operand with an optional sign: literal, column, parameter, outer
// reference, parenthesised sub-expression or function call). Also the data-function call node
// and the IN value list.
//
// Ownership: every node owns its child nodes. Data types are shared registry objects and never
// owned; accessors, variables and variable lists are borrowed. Order of use: build, give
// parameter factors their variable list, Prepare once against a context (binds columns to
// accessor and field number, fixes every type, converts literal texts once, creates missing
// parameter variables), then Calculate any number of times. Calculate allocates nothing: every
// intermediate value lives in a value field of a node. The values in those fields are scratch
// space of the last calculation and are released when the node goes.
//
// Errors are EDozEngine: 43 (a floating-point overflow, with the expression's SQL text), 44, 46,
// 50, 137, 140, 158, 161 (no value), 178 (division by zero, from the value types), 9999.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/expression/DozSqlVariables.h"
#include "engine/expression/TplContext.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozServices.h"
#include "engine/language/DataFuncs.h"

namespace doz {

class TDozExpression;
class TDozTerm;
class TDozFactor;
class TDozSimpleFactor;
class TDozFunction;
class TDozNumericForm;

// ---- traversal ----

// Every node of expression and condition trees.
class TDozSyntaxNode {
 public:
  virtual ~TDozSyntaxNode() = default;
};

class TDozSyntaxNodeVisitor {
 public:
  virtual ~TDozSyntaxNodeVisitor() = default;
  // Called for every node, the node first, then its children; the nodes ignore the answer.
  virtual bool PerformOperation(TDozSyntaxNode& Node) = 0;
};

// Asked by Prepare for a column name that the context does not know (a sub-query's reference to
// its enclosing query): true and the variable that will hold the outer column's value.
using TDozOuterReferenceCallback =
    std::function<bool(const String& ColumnName, TDozSqlVariable*& Variable)>;

// Releases what a node's scratch value owns, whatever type wrote it, and empties it.
void ReleaseNodeValue(TDozDataValue& Value);
// Error 161: a node calculated before it was prepared has no value.
[[noreturn]] void RaiseNotPrepared();
// Error 41: a tree prepared with a part missing (an expression without term, a term without
// factor, a factor without its sub-expression or function, a comparison without operands).
[[noreturn]] void RaiseIncomplete();

// ---- literal texts ----

// The level of types made for literal texts that come without one (the newest level).
constexpr int16_t kLiteralTypeLevel = 9999;

// Converts a literal text into Value of column type ColumnType; when DataType is null it is set
// to a new type of that code (not nullable). UseLocalFormats also accepts the locale's float,
// date, time and time-stamp formats. Errors: 44 (Boolean), 46 (number, GUID), 50 (enumeration
// name), 137 (date), 140 (time), 158 (time stamp), and the type's 81 for a value beyond its
// range. Codes 14, 15 and above 22 do nothing.
void StrToColumnValue(const String& Text, int16_t ColumnType, TDozDataValue& Value,
                      bool UseLocalFormats, const TDozDataType*& DataType);
// The value as display text: empty for an empty value, "<null>" for null; dates dd.mm.yyyy,
// times hh:nn:ss.zzz, floats with '.'; empty for types without a text form here.
String ColumnValueToDisplayText(const TDozDataValue& Value, const TDozDataType& DataType);

// ---- the expression: Term FOperator Expression ----

// While one lives on a thread, the SqlText and TplText of every expression written there
// (also inside conditions, functions and sub-expressions) write additive chains as written:
// the text of a tree that is to be parsed or compiled again (a column's formula, a check, a
// result column's calculation), which then gives the same tree and the same order of steps.
class TDozChainsAsWritten {
 public:
  TDozChainsAsWritten();
  ~TDozChainsAsWritten();
  TDozChainsAsWritten(const TDozChainsAsWritten&) = delete;
  TDozChainsAsWritten& operator=(const TDozChainsAsWritten&) = delete;

 private:
  bool FWas;
};

class TDozExpression : public TDozSyntaxNode {
 public:
  TDozExpression();
  ~TDozExpression() override;
  TDozExpression(const TDozExpression&) = delete;
  TDozExpression& operator=(const TDozExpression&) = delete;

  // ---- construction
  // An expression of one term; its type is the term's.
  static std::unique_ptr<TDozExpression> CreateSimple(std::unique_ptr<TDozTerm> Term);
  // expression - term - literal factor.
  static std::unique_ptr<TDozExpression> CreateLiteral(const String& Literal, int16_t ColumnType);
  static std::unique_ptr<TDozExpression> CreateLiteral(const TDozDataValue& Value,
                                                       const TDozDataType& DataType);
  // A literal of the default value of the procedural-language type of ColumnType.
  static std::unique_ptr<TDozExpression> CreateDefaultValue(int16_t ColumnType);
  // Deep copy (types, bindings and variable pointers shared).
  std::unique_ptr<TDozExpression> CreateCopy() const;
  std::unique_ptr<TDozExpression> Clone() const { return CreateCopy(); }

  TDozTerm* Term() const { return FTerm.get(); }
  void SetTerm(std::unique_ptr<TDozTerm> Term);
  TDozExpression* Expression() const { return FExpression.get(); }
  void SetExpression(std::unique_ptr<TDozExpression> Expression);
  TDozDataBinaryOperator BinaryOperator() const { return FOperator; }
  void SetBinaryOperator(TDozDataBinaryOperator Value);
  // Exchanges dboPlus and dboMinus (others unchanged); whoever builds a - b - c as a - (b ... c)
  // inverts the rest's operator, so that the right-nested value is the left-to-right reading.
  void InvertOperation();
  const TDozDataType* DataType() const { return FDataType; }
  TDozCatalog* Catalog() const { return FCatalog; }

  // ---- use
  // Prepares bottom-up; error 44 when no type can do the operation. Arithmetic of numeric
  // columns and literals gets its numeric form (DozNumericForm) here: a tree changed after
  // Prepare is prepared again before it calculates.
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback = {});
  // The value for the current records; RltnIdxs collects the relations read. Error 161 when
  // there is no value, 43 for an overflow to infinity.
  void Calculate(TDozDataValue& CalcResult);
  void Calculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs);
  // Given to a single literal or parameter factor by a comparison before Prepare (the operand's
  // type then follows the other side); nothing for other expressions.
  void SetReferenceExpression(const TDozExpression& Expression);
  // Gives every parameter factor of the tree its variable list.
  void SetVariables(TDozSqlVariableList* Variables);

  // ---- texts
  String SqlText() const;
  // The SQL text with its columns named as the statement wrote them («m.f», not the internal
  // alias a query gave the table): what an error shows the user.
  String WrittenText() const;
  // The filter syntax.
  String TplText() const;
  // For a tree parsed from Written's SourceText, whose columns carry the internal names an
  // alias gave them: each column (or outer reference) named as one of Written's columns takes
  // that column's name as written, so that its errors name it as the statement did.
  void TakeNamesAsWritten(TDozExpression& Written);
  // The SQL text to parse again into this expression: as SqlText, but every additive chain is
  // written as the parser reads it, «a - b + c» instead of «a - (b - (c))», whose parentheses
  // would give another tree (one that a float chain calculates in the tree's order, not in the
  // order written: see InOrderSteps). Prepared or not.
  String SourceText() const;

  // ---- queries
  bool IsAggregated() const;
  bool IsConstant() const;
  // Exactly one term with exactly one factor of that kind.
  bool IsColumnName() const;
  bool IsLiteral() const;
  bool IsParam() const;
  // The single factor, or null when there is more than one.
  TDozFactor* SingleFactor() const;
  // The literal's text when IsLiteral, else empty; the ANSI form in the system code page.
  String LiteralValue() const;
  AnsiString LiteralValueAnsi() const;
  // The comma text of the sorted table names of the column factors, without duplicates.
  String InvolvedTables() const;
  void CollectTables(std::vector<String>& Tables) const;
  bool IsSyntacticallyEqual(const TDozExpression& Other) const;
  void ReplaceAlias(const String& Alias, const String& InternalName);
  void ConvertColumnsToOuterRefs();
  void ResetAggregations();
  void CalcAggregations();
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);

  // Where callers that calculate an expression as an argument or list element keep its value.
  TDozDataValue ResultValue;

  // One step of a chain calculated in the order written: the running value Op the term of
  // Link, giving a value of Type (the expression's own type at the last step).
  struct TInOrderStep {
    TDozExpression* Link;
    TDozDataBinaryOperator Op;
    const TDozDataType* Type;
  };
  // Set by Prepare for a chain of three or more numeric terms whose result is a number: it is
  // calculated from left to right as written, (a - b) + c, since the tree's a - (b - c) rounds
  // in another order (2^53 + 3 - 2^53 gave 3) and leaves an integer's range at other steps
  // (b + -3 - b of the least BIGINT wrapped to -3 where (b + -3) - b fails with 81); empty
  // otherwise (the tree's order then).
  const std::vector<TInOrderStep>& InOrderSteps() const { return FInOrderSteps; }

 private:
  void PlanInOrder();
  void CalculateInOrder(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs);

  std::unique_ptr<TDozTerm> FTerm;
  std::unique_ptr<TDozExpression> FExpression;
  TDozDataBinaryOperator FOperator = dboPlus;
  const TDozDataType* FDataType = nullptr;
  TDozCatalog* FCatalog = nullptr;
  TDozDataValue FIntermediateValue;
  std::vector<TInOrderStep> FInOrderSteps;
  // Made by Prepare where the tree is numeric arithmetic; dropped when the tree changes here.
  std::unique_ptr<TDozNumericForm> FNumericForm;
};

// ---- the term: a chain f1 op1 f2 op2 f3, computed ((f1 op1 f2) op2 f3) ----

class TDozTerm : public TDozSyntaxNode {
 public:
  TDozTerm();
  ~TDozTerm() override;
  TDozTerm(const TDozTerm&) = delete;
  TDozTerm& operator=(const TDozTerm&) = delete;

  static std::unique_ptr<TDozTerm> CreateSimple(std::unique_ptr<TDozFactor> Factor);
  std::unique_ptr<TDozTerm> CreateCopy() const;
  std::unique_ptr<TDozTerm> Clone() const { return CreateCopy(); }

  TDozFactor* Factor() const { return FFactor.get(); }
  void SetFactor(std::unique_ptr<TDozFactor> Factor);
  TDozTerm* Term() const { return FTerm.get(); }
  void SetTerm(std::unique_ptr<TDozTerm> Term);
  // The operator between this link's factor and the first factor of the rest.
  TDozDataBinaryOperator Op() const { return FOperator; }
  void SetOp(TDozDataBinaryOperator Value) { FOperator = Value; }
  // On the head link the type of the whole chain.
  const TDozDataType* DataType() const { return FDataType; }

  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback = {});
  // The chain's value; error 43 with the term's SQL text for an overflow to infinity (inside an
  // expression the expression's text is given instead).
  void Calculate(TDozDataValue& CalcResult);
  void Calculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs);

  String SqlText() const;
  // As TDozExpression::WrittenText.
  String WrittenText() const;
  String EasyText() const;

  bool IsAggregated() const;
  bool IsConstant() const;
  void CollectTables(std::vector<String>& Tables) const;
  bool IsSyntacticallyEqual(const TDozTerm& Other) const;
  void ReplaceAlias(const String& Alias, const String& InternalName);
  void ConvertColumnsToOuterRefs();
  void ResetAggregations();
  void CalcAggregations();
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);

  // Scratch: the running value of the chain.
  TDozDataValue FValue;

 private:
  friend class TDozExpression;
  // Calculate without turning an overflow into error 43.
  void CalculateChain(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs);

  std::unique_ptr<TDozFactor> FFactor;
  std::unique_ptr<TDozTerm> FTerm;
  TDozDataBinaryOperator FOperator = dboMultiply;
  // Head link: the chain's type. Rest links: the type of the chain up to their factor.
  const TDozDataType* FDataType = nullptr;
};

// ---- factors ----

enum TSqlFactorSign : uint8_t { sfsNone, sfsMinus, sfsPlus };

class TDozFactor : public TDozSyntaxNode {
 public:
  TDozFactor() = default;
  ~TDozFactor() override;
  TDozFactor(const TDozFactor&) = delete;
  TDozFactor& operator=(const TDozFactor&) = delete;

  TSqlFactorSign Sign() const { return FSign; }
  void SetSign(TSqlFactorSign Value) { FSign = Value; }
  const TDozDataType* DataType() const { return FDataType; }

  virtual bool GetIsAggregated() const = 0;
  virtual bool GetIsColumnName() const = 0;
  virtual bool GetIsConstant() const = 0;
  virtual bool GetIsFunction() const = 0;
  virtual bool GetIsParam() const = 0;
  virtual bool GetIsCaseOperation() const = 0;
  virtual bool GetIsLiteral() const = 0;
  virtual bool GetIsOuterReference() const { return false; }
  virtual String GetLiteralValue() const = 0;
  virtual AnsiString GetLiteralValueAnsi() const = 0;
  virtual void CollectTables(std::vector<String>& Tables) const = 0;
  // The value, with the sign applied; RltnIdxs collects the relations read.
  virtual void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) = 0;
  virtual String GetEasyText() const = 0;
  virtual String GetSqlText() const = 0;
  virtual std::unique_ptr<TDozFactor> CreateCopy() const = 0;
  std::unique_ptr<TDozFactor> Clone() const { return CreateCopy(); }
  virtual void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) = 0;
  virtual bool IsSyntacticallyEqual(const TDozFactor& Other) const = 0;
  virtual void ReplaceAlias(const String& Alias, const String& InternalName) = 0;
  virtual void SetReferenceExpression(const TDozExpression&) {}
  virtual void ConvertColumnsToOuterRefs() {}
  virtual void Prepare(TTplContext& Context, TDozPrepareOptions Options,
                       const TDozOuterReferenceCallback& OuterReferenceCallback) = 0;
  virtual void ResetAggregations() {}
  virtual void CalcAggregations() {}
  // Gives parameter factors their variable list (descending into sub-trees).
  virtual void SetVariables(TDozSqlVariableList*) {}

  bool IsAggregated() const { return GetIsAggregated(); }
  bool IsColumnName() const { return GetIsColumnName(); }
  bool IsConstant() const { return GetIsConstant(); }
  bool IsFunction() const { return GetIsFunction(); }
  bool IsParam() const { return GetIsParam(); }
  bool IsLiteral() const { return GetIsLiteral(); }
  bool IsOuterReference() const { return GetIsOuterReference(); }
  String SqlText() const { return GetSqlText(); }
  String EasyText() const { return GetEasyText(); }
  void Calculate(TDozDataValue& CalcResult);

  // Scratch: the factor's value when it is not the first of a term chain.
  TDozDataValue FValue;

 protected:
  // The sign's text ("-", "+" or nothing).
  String SignText() const;
  // Applies the sign to a calculated value.
  void ApplySign(TDozDataValue& CalcResult) const;
  // Error 44 when the factor's sign is a minus its prepared type cannot apply (a string), so
  // the fault shows when the tree is prepared, not while it calculates.
  void CheckSign() const;
  // The sign, type and scratch-free state of a copy.
  void CopyFactorTo(TDozFactor& Copy) const;

  TSqlFactorSign FSign = sfsNone;
  const TDozDataType* FDataType = nullptr;
};

enum TDozSimpleFactorType : uint8_t {
  sftUnknown,
  sftFunction,
  sftExpression,
  sftLiteral,
  sftColumn,
  sftParameter,
  sftOuterReference
};

class TDozSimpleFactor : public TDozFactor {
 public:
  TDozSimpleFactor();
  ~TDozSimpleFactor() override;

  // ---- construction
  static std::unique_ptr<TDozSimpleFactor> CreateColumnReference(const String& ColumnName);
  static std::unique_ptr<TDozSimpleFactor> CreateExpression(
      std::unique_ptr<TDozExpression> Expression);
  // The text is kept; the type is the approximate string type (codes 1 and 18) or the type of
  // the code (not nullable, level 6); the value is converted by Prepare.
  static std::unique_ptr<TDozSimpleFactor> CreateLiteral(const String& Literal,
                                                         int16_t ColumnType);
  // The value is copied; the text is "NULL" for null, else the type's text of the value.
  static std::unique_ptr<TDozSimpleFactor> CreateLiteral(const TDozDataValue& Value,
                                                         const TDozDataType& DataType);

  // ---- switching the kind
  void SetColumnName(const String& ColumnName);
  void SetExpression(std::unique_ptr<TDozExpression> Expression);
  void SetSqlFunction(std::unique_ptr<TDozFunction> Function);
  void SetParameterName(const String& Name);
  void SetLiteralValue(const TDozDataValue& Value, const TDozDataType& DataType);
  // The value stays empty until Prepare converts the text.
  void SetLiteralValue(const String& Text, const TDozDataType& DataType);
  void SetVariables(TDozSqlVariableList* Variables) override;

  TDozSimpleFactorType Kind() const { return FType; }
  const String& ColumnNameOrLiteral() const { return FColumnNameOrLiteral; }
  const String& ParameterName() const { return FParameterName; }
  TDozExpression* Expression() const { return FExpression.get(); }
  TDozFunction* SqlFunction() const { return FSqlFunction.get(); }
  TDozSqlVariable* Variable() const { return FVariable; }
  TDozAccessor* Accessor() const { return FAccessor; }
  int16_t FieldNo() const { return FFieldNo; }
  TDozRltnIdx RltnIdx() const;
  const TDozDataValue& LiteralValueData() const { return FLiteralValue; }

  // On a copy made for the text of an error only: a column or outer reference becomes its name
  // as the statement wrote it, written plainly (the copy no longer calculates).
  void ShowNameAsWritten();
  // The column's name as the statement wrote it where an alias gave it an internal one, else
  // empty (an outer reference: its name as written, or the name it was prepared by).
  const String& NameAsWritten() const { return FNameAsWritten; }
  void SetNameAsWritten(const String& Name) { FNameAsWritten = Name; }
  // Writes Value into the column the factor refers to; error 9999 when the write fails.
  void AssignValue(const TDozDataValue& Value, const TDozDataType& DataType);
  // A parameter takes the procedural-language type of the column type; a literal of another
  // code is converted (explicitly) into that type.
  void ChangeType(int16_t ColumnType, TDozPrepareOptions Options);

  // ---- TDozFactor
  bool GetIsAggregated() const override;
  // A negated column is a value computed from the column, no column name.
  bool GetIsColumnName() const override { return FType == sftColumn && Sign() != sfsMinus; }
  bool GetIsConstant() const override;
  bool GetIsFunction() const override { return FType == sftFunction; }
  bool GetIsParam() const override { return FType == sftParameter; }
  bool GetIsCaseOperation() const override { return false; }
  bool GetIsLiteral() const override { return FType == sftLiteral; }
  bool GetIsOuterReference() const override { return FType == sftOuterReference; }
  String GetLiteralValue() const override;
  AnsiString GetLiteralValueAnsi() const override;
  void CollectTables(std::vector<String>& Tables) const override;
  void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) override;
  String GetEasyText() const override;
  String GetSqlText() const override;
  std::unique_ptr<TDozFactor> CreateCopy() const override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  bool IsSyntacticallyEqual(const TDozFactor& Other) const override;
  void ReplaceAlias(const String& Alias, const String& InternalName) override;
  void SetReferenceExpression(const TDozExpression& Expression) override;
  void ConvertColumnsToOuterRefs() override;
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;
  void ResetAggregations() override;
  void CalcAggregations() override;

 private:
  void ClearContent();
  void PrepareLiteral(TDozPrepareOptions Options);
  void PrepareOuterReference(const TDozOuterReferenceCallback& OuterReferenceCallback);
  // Becomes an outer reference when the callback answers the name; false (unchanged) else.
  bool TryOuterReference(const TDozOuterReferenceCallback& OuterReferenceCallback);
  // Error 174 when the unqualified column name, found in relation Found, also names a column of
  // another table or alias of Relations (two tables of a join, or one table joined with itself).
  void CheckUnambiguous(TDozAccessorSet& Set, const TDozRltnIdxSet& Relations,
                        TDozRltnIdx Found) const;

  TDozSimpleFactorType FType = sftUnknown;
  String FColumnNameOrLiteral;
  // A column's name as the text wrote it, kept when an alias gives it an internal name, so
  // that errors name the column as the user knows it.
  String FNameAsWritten;
  TDozDataValue FLiteralValue;
  String FParameterName;
  std::unique_ptr<TDozExpression> FExpression;
  std::unique_ptr<TDozFunction> FSqlFunction;
  TDozSqlVariableList* FVariables = nullptr;  // borrowed
  TDozSqlVariable* FVariable = nullptr;       // borrowed
  TDozAccessor* FAccessor = nullptr;          // borrowed
  int16_t FFieldNo = 0;
  // A parameter's value converted to the factor's type, kept while the variable (by its stamp)
  // and the type stay as they were: rows read one after another compare with it unconverted.
  TDozDataValue FParameterValue;
  const TDozSqlVariable* FParameterVariable = nullptr;
  const TDozDataType* FParameterType = nullptr;
  uint64_t FParameterStamp = 0;
};

// ---- function calls ----

class TDozFunction : public TDozSyntaxNode {
 public:
  TDozFunction() = default;
  ~TDozFunction() override;
  TDozFunction(const TDozFunction&) = delete;
  TDozFunction& operator=(const TDozFunction&) = delete;

  // Appends and takes ownership.
  void AddArgument(std::unique_ptr<TDozExpression> Argument);
  // 0-based (EListError outside).
  TDozExpression* GetArgument(int32_t Index) const { return FArgumentList[Index]; }
  int32_t ArgumentCount() const { return FArgumentList.Count(); }
  const TDozDataType* DataType() const { return FResultType; }

  virtual bool GetCanBeConstant() const { return true; }
  // All arguments constant (a call without arguments counts as constant).
  virtual bool GetIsConstant() const;
  virtual bool GetIsAggregation() const { return false; }
  // The column type of a 0-based parameter; negative when unknown.
  virtual int16_t GetParameterColumnType(int32_t ParamIndex) const = 0;
  virtual void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) = 0;
  virtual String GetEasyText() const = 0;
  virtual String GetSqlText() const = 0;
  virtual std::unique_ptr<TDozFunction> CreateCopy() const = 0;
  std::unique_ptr<TDozFunction> Clone() const { return CreateCopy(); }
  virtual bool IsSyntacticallyEqual(const TDozFunction& Other) const;
  // Prepares every argument; an argument still without type is a parameter, which takes the
  // parameter column type (error 44 "Unknown parameter type" when negative).
  virtual void Prepare(TTplContext& Context, TDozPrepareOptions Options,
                       const TDozOuterReferenceCallback& OuterReferenceCallback);
  virtual void ResetAggregations();
  virtual void CalcAggregations();
  virtual void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);

  bool IsConstant() const { return GetIsConstant(); }
  bool IsAggregation() const { return GetIsAggregation(); }
  bool IsAggregated() const;
  String SqlText() const { return GetSqlText(); }
  String EasyText() const { return GetEasyText(); }
  void CollectTables(std::vector<String>& Tables) const;
  void Calculate(TDozDataValue& CalcResult);
  void ReplaceAlias(const String& Alias, const String& InternalName);
  void ConvertColumnsToOuterRefs();
  void SetVariables(TDozSqlVariableList* Variables);

 protected:
  // Each argument into its ResultValue, in order; false at the first null one (the later ones
  // are not calculated).
  bool CalculateArguments(TDozRltnIdxSet& RltnIdxs);
  // Deep copies of the arguments into Copy, and the result type.
  void CopyArgumentsTo(TDozFunction& Copy) const;
  // The arguments' texts joined by ", " in parentheses; nothing without arguments.
  String ArgumentsText(bool Sql) const;

  TdwObjectList<TDozExpression> FArgumentList{true};
  const TDozDataType* FResultType = nullptr;
};

// A call of a data function of the registry.
class TZuvudOdFunction : public TDozFunction {
 public:
  explicit TZuvudOdFunction(const TDozDataFunc& DataFunc);
  const TDozDataFunc& DataFunc() const { return FDataFunc; }

  int16_t GetParameterColumnType(int32_t ParamIndex) const override;
  void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) override;
  String GetEasyText() const override;
  String GetSqlText() const override;
  std::unique_ptr<TDozFunction> CreateCopy() const override;
  bool IsSyntacticallyEqual(const TDozFunction& Other) const override;
  // Then fills missing arguments with default values up to MaxParams and takes the result type.
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;

 private:
  const TDozDataFunc& FDataFunc;  // registry entry, not owned
  // The argument values and types handed to the body, filled by Prepare.
  std::vector<const TDozDataValue*> FArgumentValues;
  std::vector<const TDozDataType*> FArgumentTypes;
};

// ---- the IN value list ----

class TDozSqlValueSet : public TDozSyntaxNode {
 public:
  TDozSqlValueSet() = default;
  std::unique_ptr<TDozSqlValueSet> CreateCopy() const;
  std::unique_ptr<TDozSqlValueSet> Clone() const { return CreateCopy(); }

  void AddExpression(std::unique_ptr<TDozExpression> Expression);
  TDozExpression* GetExpressions(int32_t Index) const { return FExpressions[Index]; }
  int32_t ExpressionCount() const { return FExpressions.Count(); }

  // "(", the elements' SQL texts joined by ", ", ")".
  String SqlText() const;
  // The elements' filter texts joined by ", ".
  String EasyText() const;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);

 private:
  TdwObjectList<TDozExpression> FExpressions{true};
};

}  // namespace doz
