// DozCondition: condition trees — the OR chain `TDozSearchCondition`, the AND chain
// `TDozBooleanTerm` and the comparison `TDozBooleanFactor` over the expressions of DozExpression
// — with the 17 comparison operators, three-valued evaluation that also reports the relations
// whose current records decided the outcome, preparation (operand typing, literals converted
// against the other operand, the joker rewrite), the normalisation Optimize applies once after
// parsing, and the SQL and filter-syntax texts.
//
// Trees own their nodes; Evaluate creates none (operand values live in the comparison's value
// fields and the IN elements' ResultValue). An AND chain stops at the first false, an OR chain
// at the first true, an IN list at the first match, and BETWEEN calculates its lower bound only
// when the upper one held.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/expression/DozExpression.h"
#include "engine/expression/DozNumericForm.h"

namespace doz {

// Part of the interface (one byte; bit 7 is ignored by the tables below).
enum TDozComparisonOperator : uint8_t {
  tcoNone,
  tcoIsNull,
  tcoIsNotNull,
  tcoEqual,
  tcoEqualNull,  // equal, or both null
  tcoUnequal,
  tcoLess,
  tcoLessOrEqual,
  tcoGreater,
  tcoGreaterOrEqual,
  tcoIn,
  tcoBetween,
  tcoLike,
  tcoHas,
  tcoContains,
  tcoFullTextRank,
  tcoExists
};

// Part of the interface (one byte).
enum TDozTruthValue : uint8_t { tvTrue = 0, tvFalse = 1, tvUnknown = 2 };

// The operator's SQL and filter-syntax texts ("<unknown op>" where it has none).
String GetComparisonOperatorSqlText(TDozComparisonOperator Op);
String GetComparisonOperatorEasyText(TDozComparisonOperator Op);
// NOT (a op b) as (a op' b), and (b op a) as (a op' b); tcoNone where there is none.
TDozComparisonOperator NegateComparisonOperator(TDozComparisonOperator Op);
TDozComparisonOperator SwapComparisonOperator(TDozComparisonOperator Op);

class TDozSearchCondition;

// One comparison, or a parenthesised sub-condition with an optional NOT. Forms: Left op Right
// (= .. >=, LIKE, HAS); BETWEEN (Left, RightEx lower bound, Right upper bound); IN (Left,
// ValueSet); IS [NOT] NULL (Left only); the wrapper (SearchCondition).
class TDozBooleanFactor : public TDozSyntaxNode {
 public:
  TDozBooleanFactor();
  ~TDozBooleanFactor() override;
  TDozBooleanFactor(const TDozBooleanFactor&) = delete;
  TDozBooleanFactor& operator=(const TDozBooleanFactor&) = delete;

  // ---- construction
  // The wrapper form.
  static std::unique_ptr<TDozBooleanFactor> CreateSearchCondition(
      std::unique_ptr<TDozSearchCondition> SearchCondition, bool IsNot);
  // Left op Right (Right may be null for IS [NOT] NULL).
  static std::unique_ptr<TDozBooleanFactor> CreateComparison(
      std::unique_ptr<TDozExpression> Left, TDozComparisonOperator Op,
      std::unique_ptr<TDozExpression> Right);
  static std::unique_ptr<TDozBooleanFactor> CreateBetween(std::unique_ptr<TDozExpression> Left,
                                                          std::unique_ptr<TDozExpression> Lower,
                                                          std::unique_ptr<TDozExpression> Upper);
  static std::unique_ptr<TDozBooleanFactor> CreateIn(std::unique_ptr<TDozExpression> Left,
                                                     std::unique_ptr<TDozSqlValueSet> ValueSet);
  // Deep copy: operands, value set and sub-condition, operator, NOT, escape and last values; the
  // options are not copied (a copy is prepared again before use).
  virtual std::unique_ptr<TDozBooleanFactor> CreateCopy() const;
  std::unique_ptr<TDozBooleanFactor> Clone() const { return CreateCopy(); }

  TDozExpression* ExpressionLeft() const { return FExpressionLeft.get(); }
  void SetExpressionLeft(std::unique_ptr<TDozExpression> Value);
  TDozExpression* ExpressionRight() const { return FExpressionRight.get(); }
  void SetExpressionRight(std::unique_ptr<TDozExpression> Value);
  TDozExpression* ExpressionRightEx() const { return FExpressionRightEx.get(); }
  void SetExpressionRightEx(std::unique_ptr<TDozExpression> Value);
  TDozSqlValueSet* ValueSet() const { return FValueSet.get(); }
  void SetValueSet(std::unique_ptr<TDozSqlValueSet> Value);
  TDozSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value);
  // Hands the sub-condition over to the caller (the wrapper is then empty).
  std::unique_ptr<TDozSearchCondition> ExtractSearchCondition();
  TDozComparisonOperator ComparisonOperator() const { return FComparisonOperator; }
  void SetComparisonOperator(TDozComparisonOperator Value) { FComparisonOperator = Value; }
  bool IsNot() const { return FIsNot; }
  void SetIsNot(bool Value) { FIsNot = Value; }
  char16_t LikeEscapeChar() const { return FLikeEscapeChar; }
  void SetLikeEscapeChar(char16_t Value) { FLikeEscapeChar = Value; }
  bool IsWrapper() const { return FSearchCondition != nullptr; }
  bool IsFullText() const {
    return FComparisonOperator == tcoContains || FComparisonOperator == tcoFullTextRank;
  }

  // ---- use
  // Errors 144 (an operand without type), 44 (types that cannot be compared; a non-string
  // operand of LIKE, HAS or CONTAINS) and those of the operands.
  virtual void Prepare(TTplContext& Context, TDozPrepareOptions Options,
                       const TDozOuterReferenceCallback& OuterReferenceCallback = {});
  // The three-valued result; RltnIdxs receives the relations read (cleared first). Result keeps
  // what the caller passed for an operator this node does not evaluate.
  virtual void DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result);
  // True when the result is tvTrue.
  bool Evaluate();
  // Optimises the sub-condition.
  virtual void Normalize();
  virtual void ReplaceAlias(const String& Alias, const String& InternalName);
  // The Index-th (1-based) full-text factor of a walk in which CurrentIndex counts them.
  TDozBooleanFactor* GetFullTextSearchCondition(int32_t Index, int32_t& CurrentIndex);
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);

  // ---- texts
  virtual String GetSqlText() const;
  // Error 44 for a comparison other than = and <> against an operand without filter text.
  virtual String GetEasyText() const;
  String SqlText() const { return GetSqlText(); }
  String EasyText() const { return GetEasyText(); }

  // Scratch: the operands' last values (BETWEEN's lower bound apart from its upper one, since
  // the two may be of types that keep their values differently, a NULL literal's included).
  TDozDataValue FLeftValue;
  TDozDataValue FRightValue;
  TDozDataValue FLowerValue;

 protected:
  // The comparison of FLeftValue and RightValue for Op (= .. >=, tcoEqualNull); error 9999 for
  // types that cannot compare.
  TDozTruthValue Compare(const TDozDataValue& RightValue, const TDozDataType& RightType,
                         TDozComparisonOperator Op) const;
  // Copies this node's state into Copy (for the copies of subclasses).
  void CopyTo(TDozBooleanFactor& Copy) const;

  std::unique_ptr<TDozExpression> FExpressionLeft;
  std::unique_ptr<TDozExpression> FExpressionRight;
  std::unique_ptr<TDozExpression> FExpressionRightEx;
  std::unique_ptr<TDozSqlValueSet> FValueSet;
  std::unique_ptr<TDozSearchCondition> FSearchCondition;
  TDozComparisonOperator FComparisonOperator = tcoEqual;
  bool FIsNot = false;
  char16_t FLikeEscapeChar = 0;
  TDozPrepareOptions FOptions;

 private:
  // The left operand compared: FLeftValue, or while a stored column is compared in place, a
  // reference into its record (never written through).
  const TDozDataValue* FLeft = &FLeftValue;
  TDozDataValue FLeftInPlace;
  // The right operand is a literal (set by Prepare), and FRightValue holds its value: a literal
  // calculates alike for every row, so it is calculated once per preparation.
  bool FRightIsLiteral = false;
  bool FRightHeld = false;
  // Refers FLeftInPlace to the left operand's field when the operand is a column stored in the
  // record whose value keeps the column's type (as computing it would copy it unchanged).
  bool ReferLeftInPlace(TDozRltnIdxSet& RltnIdxs);
  TDozTruthValue EvaluateIn(TDozRltnIdxSet& RltnIdxs);
  TDozTruthValue EvaluateWithRight(TDozRltnIdxSet& RltnIdxs, TDozTruthValue Result);
  void RewriteJoker();
  // A comparison (= .. >=, tcoEqualNull) or IN of operands that all have a numeric form is
  // decided on the numbers: false when a form declines (the tree then decides).
  void CompileNumeric();
  void DropNumeric();
  bool EvaluateNumeric(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result);
  std::unique_ptr<TDozNumericForm> FNumericLeft;
  std::unique_ptr<TDozNumericForm> FNumericRight;
  std::vector<std::unique_ptr<TDozNumericForm>> FNumericSet;  // the IN list's, in its order
};

// An AND chain: factor AND rest.
class TDozBooleanTerm : public TDozSyntaxNode {
 public:
  TDozBooleanTerm();
  TDozBooleanTerm(std::unique_ptr<TDozBooleanFactor> Factor, std::unique_ptr<TDozBooleanTerm> Term);
  ~TDozBooleanTerm() override;
  static std::unique_ptr<TDozBooleanTerm> CreateSimple(std::unique_ptr<TDozBooleanFactor> Factor);
  virtual std::unique_ptr<TDozBooleanTerm> CreateCopy() const;
  std::unique_ptr<TDozBooleanTerm> Clone() const { return CreateCopy(); }

  TDozBooleanFactor* BooleanFactor() const { return FBooleanFactor.get(); }
  void SetBooleanFactor(std::unique_ptr<TDozBooleanFactor> Value);
  TDozBooleanTerm* BooleanTerm() const { return FBooleanTerm.get(); }
  void SetBooleanTerm(std::unique_ptr<TDozBooleanTerm> Value);

  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback = {});
  void DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result);
  // Removes and frees the factor wherever it is; true when the chain became empty.
  bool DeleteFactor(TDozBooleanFactor* Factor);
  void Normalize();
  void ReplaceAlias(const String& Alias, const String& InternalName);
  TDozBooleanFactor* GetFullTextSearchCondition(int32_t Index, int32_t& CurrentIndex);
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);
  // The factors joined by " AND ".
  String SqlText() const;
  String EasyText() const;

 private:
  friend class TDozSearchCondition;
  std::unique_ptr<TDozBooleanFactor> FBooleanFactor;
  std::unique_ptr<TDozBooleanTerm> FBooleanTerm;
};

// An OR chain: term OR rest.
class TDozSearchCondition : public TDozSyntaxNode {
 public:
  TDozSearchCondition();
  ~TDozSearchCondition() override;
  static std::unique_ptr<TDozSearchCondition> CreateSimple(std::unique_ptr<TDozBooleanTerm> Term);
  // A condition of one term of one factor.
  static std::unique_ptr<TDozSearchCondition> CreateFactor(
      std::unique_ptr<TDozBooleanFactor> Factor);
  std::unique_ptr<TDozSearchCondition> CreateCopy() const;
  std::unique_ptr<TDozSearchCondition> Clone() const { return CreateCopy(); }

  TDozBooleanTerm* BooleanTerm() const { return FBooleanTerm.get(); }
  void SetBooleanTerm(std::unique_ptr<TDozBooleanTerm> Value);
  TDozSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value);

  // (This) AND (Other): one AND term of two wrappers without NOT; both are taken over.
  static std::unique_ptr<TDozSearchCondition> AppendFactor(
      std::unique_ptr<TDozSearchCondition> This, std::unique_ptr<TDozSearchCondition> Other);
  bool DeleteFactor(TDozBooleanFactor* Factor);

  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback = {});
  // True when the condition is tvTrue for the current records; RltnIdxs receives the relations
  // the outcome depends on.
  bool Evaluate(TDozRltnIdxSet& RltnIdxs);
  bool Evaluate();
  void DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result);
  // The normalisation run once after parsing: wrappers of single factors dissolved, and
  // «A = B OR (A IS NULL AND B IS NULL)» made one tcoEqualNull comparison.
  void Optimize();
  void ReplaceAlias(const String& Alias, const String& InternalName);
  TDozBooleanFactor* GetFullTextSearchCondition(int32_t Index, int32_t& CurrentIndex);
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);
  // The terms joined by " OR ".
  String SqlText() const;
  String EasyText() const;

 private:
  void RewriteEqualNull();

  std::unique_ptr<TDozBooleanTerm> FBooleanTerm;
  std::unique_ptr<TDozSearchCondition> FSearchCondition;
};

}  // namespace doz
