// DozCondition: comparisons, AND and OR chains.
#include "engine/expression/DozCondition.h"

#include "engine/access/DozAccessor.h"

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozDataString.h"

namespace doz {

namespace {

// Stands in for operators that have no spelling, so the two text functions can build a String from
// a table entry without testing for null.
constexpr const char16_t* kUnknownOp = u"<unknown op>";

// One row of the operator table. Negated is the operator that holds when this one does not,
// Swapped the one that gives the same result with the operands exchanged: for "<" these are ">="
// and ">". tcoNone in either place says that no such operator exists.
struct TOperatorInfo {
  const char16_t* SqlText;
  const char16_t* EasyText;
  TDozComparisonOperator Negated;
  TDozComparisonOperator Swapped;
};

// Indexed by the operator modulo 128.
constexpr TOperatorInfo kOperators[17] = {
    {kUnknownOp, kUnknownOp, tcoNone, tcoNone},                              // tcoNone
    {u"IS NULL", kUnknownOp, tcoIsNotNull, tcoNone},                         // tcoIsNull
    {u"IS NOT NULL", kUnknownOp, tcoIsNull, tcoNone},                        // tcoIsNotNull
    {u"=", u"=", tcoUnequal, tcoEqual},                                      // tcoEqual
    {kUnknownOp, kUnknownOp, tcoNone, tcoEqualNull},                         // tcoEqualNull
    {u"<>", u"<>", tcoEqual, tcoUnequal},                                    // tcoUnequal
    {u"<", u"<", tcoGreaterOrEqual, tcoGreater},                             // tcoLess
    {u"<=", u"<=", tcoGreater, tcoGreaterOrEqual},                           // tcoLessOrEqual
    {u">", u">", tcoLessOrEqual, tcoLess},                                   // tcoGreater
    {u">=", u">=", tcoLess, tcoLessOrEqual},                                 // tcoGreaterOrEqual
    {u"IN", u"IN", tcoNone, tcoNone},                                        // tcoIn
    {u"BETWEEN", u"BETWEEN", tcoNone, tcoNone},                              // tcoBetween
    {u"LIKE", u"LIKE", tcoNone, tcoNone},                                    // tcoLike
    {u"HAS", u"HAS", tcoNone, tcoNone},                                      // tcoHas
    {u"CONTAINS", u"CONTAINS", tcoNone, tcoNone},                            // tcoContains
    {u"FULLTEXTRANK", u"FULLTEXTRANK", tcoNone, tcoNone},                    // tcoFullTextRank
    {kUnknownOp, kUnknownOp, tcoNone, tcoNone},                              // tcoExists
};

// Reduces the operator modulo 128 before the lookup, so the values 3 and 131 both give the row of
// "=". An index from 17 to 127 gets kOutside, which is static so that the returned reference stays
// valid after the call.
const TOperatorInfo& InfoOf(TDozComparisonOperator Op) {
  const uint8_t Index = static_cast<uint8_t>(Op) % 128;
  static constexpr TOperatorInfo kOutside = {kUnknownOp, kUnknownOp, tcoNone, tcoNone};
  return Index < 17 ? kOperators[Index] : kOutside;
}

// A literal or parameter standing alone.
bool IsSimpleOperand(const TDozExpression* Expression) {
  return Expression != nullptr && (Expression->IsLiteral() || Expression->IsParam());
}

// First pass of TDozBooleanFactor::Prepare: operands that are more than a lone literal or
// parameter. They go first because ReferTo then hands them to the simple operands as a reference.
// A null operand is skipped.
void PrepareIfNotSimple(TDozExpression* Expression, TTplContext& Context,
                        TDozPrepareOptions Options, const TDozOuterReferenceCallback& Callback) {
  if (Expression != nullptr && !IsSimpleOperand(Expression))
    Expression->Prepare(Context, Options, Callback);
}

// Last pass of TDozBooleanFactor::Prepare, for the literals and parameters that the first pass
// left out. It has to follow the ReferTo calls, or the operand would be prepared without its
// reference.
void PrepareIfSimple(TDozExpression* Expression, TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) {
  if (IsSimpleOperand(Expression)) Expression->Prepare(Context, Options, Callback);
}

// Does nothing for a null operand or for one that is not simple, so callers may pass any operand
// without looking at it first.
void ReferTo(TDozExpression* Expression, const TDozExpression& Reference) {
  if (IsSimpleOperand(Expression)) Expression->SetReferenceExpression(Reference);
}

// Raises error 144 with the operand's SQL text when preparing left it without a type. A missing
// operand passes, since some operators have no right side. The type checks that follow dereference
// DataType() and rely on this call.
void CheckTyped(const TDozExpression* Expression) {
  if (Expression != nullptr && Expression->DataType() == nullptr)
    throw EDozEngine(144, {Expression->SqlText()});
}

// The NULL literal's type compares with every type (always to unknown); the value types do not
// know that.
bool CanCompareOperands(const TDozDataType& Left, const TDozDataType& Right) {
  return Left.IsNullType() || Right.IsNullType() || TDozDataType::CanCompare(Left, Right);
}

// Compare of two operand values, kCompareNull when either side is of the null type.
int CompareOperands(const TDozDataValue& Left, const TDozDataValue& Right,
                    const TDozDataType& LeftType, const TDozDataType& RightType) {
  if (LeftType.IsNullType() || RightType.IsNullType()) return kCompareNull;
  // Usable results of the comparison are not negative; a negative one is no order at all and
  // becomes an exception instead of reaching TruthOfOrder.
  const int R = TDozDataType::Compare(Left, Right, LeftType, RightType, 0);
  if (R < 0) throw EDozEngine(9999, String());
  return R;
}

// Dereferences both data types, so CheckTyped must have passed for both operands. The NULL
// literal's type is accepted beside any other type.
void CheckComparable(const TDozExpression& Left, const TDozExpression& Other) {
  if (!CanCompareOperands(*Left.DataType(), *Other.DataType()))
    RaiseTypeMismatch(Other.DataType()->SqlName(), Left.DataType()->SqlName());
}

// Three-valued NOT: unknown stays unknown. If Price is null, Price = 3 is unknown and so is NOT
// Price = 3, and neither of them selects the record.
TDozTruthValue Negated(TDozTruthValue Value) {
  return Value == tvTrue ? tvFalse : Value == tvFalse ? tvTrue : tvUnknown;
}

// Tells GetEasyText that an empty operand text belongs to a string operand and is a real text, not
// a sign that the operand has no filter text.
bool IsAnsiString(const TDozExpression* Expression) {
  return Expression != nullptr && Expression->DataType() != nullptr &&
         Expression->DataType()->ColumnType() == kColumnTypeString;
}

}  // namespace

String GetComparisonOperatorSqlText(TDozComparisonOperator Op) {
  return InfoOf(Op).SqlText;
}

String GetComparisonOperatorEasyText(TDozComparisonOperator Op) {
  return InfoOf(Op).EasyText;
}

// Gives tcoNone for operators without an opposite in the table, among them IN, BETWEEN, LIKE and
// tcoEqualNull. A caller has to test for that and express the negation in another way, such as the
// factor's IsNot flag.
TDozComparisonOperator NegateComparisonOperator(TDozComparisonOperator Op) {
  return InfoOf(Op).Negated;
}

// Needed when the operands change sides: 5 < Price is the same as Price > 5. The symmetric
// operators =, <> and tcoEqualNull give themselves; IS NULL, IN, LIKE and the others without a
// mirror image give tcoNone.
TDozComparisonOperator SwapComparisonOperator(TDozComparisonOperator Op) {
  return InfoOf(Op).Swapped;
}

// ---- TDozBooleanFactor ----

TDozBooleanFactor::TDozBooleanFactor() = default;

// Releases the values this factor calculated itself. FLeftInPlace is not among them: it only
// refers to bytes in an accessor's record buffer, set by ReferLeftInPlace.
TDozBooleanFactor::~TDozBooleanFactor() {
  ReleaseNodeValue(FLeftValue);
  ReleaseNodeValue(FRightValue);
  ReleaseNodeValue(FLowerValue);
}

// Makes a factor that wraps a bracketed sub-condition. Its own operands stay empty, and preparing,
// evaluating and the texts pass on to the sub-condition, with IsNot applied on top.
std::unique_ptr<TDozBooleanFactor> TDozBooleanFactor::CreateSearchCondition(
    std::unique_ptr<TDozSearchCondition> SearchCondition, bool IsNot) {
  auto Factor = std::make_unique<TDozBooleanFactor>();
  Factor->FSearchCondition = std::move(SearchCondition);
  Factor->FIsNot = IsNot;
  return Factor;
}

std::unique_ptr<TDozBooleanFactor> TDozBooleanFactor::CreateComparison(
    std::unique_ptr<TDozExpression> Left, TDozComparisonOperator Op,
    std::unique_ptr<TDozExpression> Right) {
  auto Factor = std::make_unique<TDozBooleanFactor>();
  Factor->FExpressionLeft = std::move(Left);
  Factor->FComparisonOperator = Op;
  Factor->FExpressionRight = std::move(Right);
  return Factor;
}

// The upper bound goes into the ordinary right operand and the lower one into FExpressionRightEx.
// For x BETWEEN 1 AND 5 the right operand is 5 and RightEx is 1, so code that walks the operands
// meets the bounds in reverse order.
std::unique_ptr<TDozBooleanFactor> TDozBooleanFactor::CreateBetween(
    std::unique_ptr<TDozExpression> Left, std::unique_ptr<TDozExpression> Lower,
    std::unique_ptr<TDozExpression> Upper) {
  auto Factor = CreateComparison(std::move(Left), tcoBetween, std::move(Upper));
  Factor->FExpressionRightEx = std::move(Lower);
  return Factor;
}

// The right operand must stay null: DoEvaluate looks at it before the value set, and the list
// would not be reached otherwise.
std::unique_ptr<TDozBooleanFactor> TDozBooleanFactor::CreateIn(
    std::unique_ptr<TDozExpression> Left, std::unique_ptr<TDozSqlValueSet> ValueSet) {
  auto Factor = CreateComparison(std::move(Left), tcoIn, nullptr);
  Factor->FValueSet = std::move(ValueSet);
  return Factor;
}

// Copies expressions deeply, so the two factors share no nodes. The compiled numeric forms and the
// marks for a held literal are not copied; the copy gets its own when it is prepared.
void TDozBooleanFactor::CopyTo(TDozBooleanFactor& Copy) const {
  if (FExpressionLeft) Copy.FExpressionLeft = FExpressionLeft->CreateCopy();
  if (FExpressionRight) Copy.FExpressionRight = FExpressionRight->CreateCopy();
  if (FExpressionRightEx) Copy.FExpressionRightEx = FExpressionRightEx->CreateCopy();
  if (FValueSet) Copy.FValueSet = FValueSet->CreateCopy();
  if (FSearchCondition) Copy.FSearchCondition = FSearchCondition->CreateCopy();
  Copy.FComparisonOperator = FComparisonOperator;
  Copy.FIsNot = FIsNot;
  Copy.FLikeEscapeChar = FLikeEscapeChar;
  // Only a data type knows how to copy a value, so the calculated values are carried over just for
  // operands that have one. The lower bound's value is left out, as it is calculated anew when it
  // is needed.
  if (FExpressionLeft && FExpressionLeft->DataType() != nullptr)
    FExpressionLeft->DataType()->CopyTo(FLeftValue, Copy.FLeftValue);
  const TDozExpression* Right = FExpressionRight ? FExpressionRight.get() : nullptr;
  if (Right != nullptr && Right->DataType() != nullptr)
    Right->DataType()->CopyTo(FRightValue, Copy.FRightValue);
}

std::unique_ptr<TDozBooleanFactor> TDozBooleanFactor::CreateCopy() const {
  auto Copy = std::make_unique<TDozBooleanFactor>();
  CopyTo(*Copy);
  return Copy;
}

// The numeric forms were compiled from the old operand, so they are dropped with it. Until the
// next Prepare the factor evaluates through the expression tree.
void TDozBooleanFactor::SetExpressionLeft(std::unique_ptr<TDozExpression> Value) {
  DropNumeric();
  FExpressionLeft = std::move(Value);
}
void TDozBooleanFactor::SetExpressionRight(std::unique_ptr<TDozExpression> Value) {
  DropNumeric();
  // Forgets the value held for a literal right operand. Without this EvaluateWithRight would go on
  // comparing with the old literal's value after the expression was replaced.
  FRightIsLiteral = false;
  FRightHeld = false;
  FExpressionRight = std::move(Value);
}
void TDozBooleanFactor::SetExpressionRightEx(std::unique_ptr<TDozExpression> Value) {
  DropNumeric();
  FExpressionRightEx = std::move(Value);
}
void TDozBooleanFactor::SetValueSet(std::unique_ptr<TDozSqlValueSet> Value) {
  DropNumeric();
  FValueSet = std::move(Value);
}
void TDozBooleanFactor::SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value) {
  FSearchCondition = std::move(Value);
}
// Hands the sub-condition to the caller and leaves this factor without one. Optimize uses it to
// keep the inner condition alive while the wrapper around it is freed.
std::unique_ptr<TDozSearchCondition> TDozBooleanFactor::ExtractSearchCondition() {
  return std::move(FSearchCondition);
}

// ---- preparing ----

void TDozBooleanFactor::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                                const TDozOuterReferenceCallback& Callback) {
  // A wrapper has no operands of its own to check, so the whole work is left to the sub-condition
  // and the steps below are skipped.
  if (FSearchCondition) {
    FSearchCondition->Prepare(Context, Options, Callback);
    return;
  }
  // Kept because RewriteJoker needs tpoLocalFormats when it converts the changed literal.
  FOptions = Options;
  if (!FExpressionLeft && FComparisonOperator != tcoExists) RaiseIncomplete();
  if (FComparisonOperator == tcoBetween && (!FExpressionRight || !FExpressionRightEx))
    RaiseIncomplete();
  TDozExpression* Left = FExpressionLeft.get();
  TDozExpression* Right = FExpressionRight.get();
  TDozExpression* RightEx = FExpressionRightEx.get();
  // Operands are prepared in two rounds. In Price > :P the column Price comes first, then :P gets
  // Price as its reference, and only then is :P prepared. Preparing strictly from left to right
  // would fail to supply that reference in :P < Price.
  PrepareIfNotSimple(Left, Context, Options, Callback);
  PrepareIfNotSimple(Right, Context, Options, Callback);
  PrepareIfNotSimple(RightEx, Context, Options, Callback);
  if (Left != nullptr && !IsSimpleOperand(Left)) {
    ReferTo(Right, *Left);
    ReferTo(RightEx, *Left);
    if (FValueSet) {
      for (int32_t I = 0; I < FValueSet->ExpressionCount(); ++I)
        ReferTo(FValueSet->GetExpressions(I), *Left);
      for (int32_t I = 0; I < FValueSet->ExpressionCount(); ++I)
        FValueSet->GetExpressions(I)->Prepare(Context, Options, Callback);
    }
  }
  // The right side can also be the reference, as in 5 < Price. In 3 BETWEEN 1 AND Price both the 3
  // and the lower bound 1 are referred to Price.
  if (Right != nullptr && !IsSimpleOperand(Right)) {
    ReferTo(Left, *Right);
    ReferTo(RightEx, *Right);
  }
  PrepareIfSimple(Left, Context, Options, Callback);
  PrepareIfSimple(Right, Context, Options, Callback);
  PrepareIfSimple(RightEx, Context, Options, Callback);
  if (FValueSet)
    for (int32_t I = 0; I < FValueSet->ExpressionCount(); ++I)
      FValueSet->GetExpressions(I)->Prepare(Context, Options, Callback);
  // Must come after both rounds of preparing and before the checks below, which dereference the
  // operands' types.
  CheckTyped(Left);
  CheckTyped(Right);
  CheckTyped(RightEx);
  // These operators work on text, so both operands must be of a string type; the test for
  // comparable types is not made for them.
  if (FComparisonOperator == tcoLike || FComparisonOperator == tcoHas ||
      FComparisonOperator == tcoContains) {
    for (const TDozExpression* Operand : {Left, Right})
      if (Operand != nullptr && !Operand->DataType()->IsStringType())
        RaiseTypeMismatch(Operand->DataType()->SqlName(), u" String");
  } else if (Left != nullptr) {
    if (Right != nullptr) CheckComparable(*Left, *Right);
    if (RightEx != nullptr) CheckComparable(*Left, *RightEx);
  }
  // Has to wait until the types are known, since it looks at them, and has to come before
  // CompileNumeric, so that the forms are built from the final operands.
  if (Options.test(tpoUseJokers)) RewriteJoker();
  CompileNumeric();
  // Lets EvaluateWithRight calculate a literal only once. The held mark is cleared because the
  // literal may have been prepared or rewritten differently since the last evaluation.
  FRightIsLiteral = Right != nullptr && Right->IsLiteral();
  FRightHeld = false;
}

void TDozBooleanFactor::DropNumeric() {
  FNumericLeft.reset();
  FNumericRight.reset();
  FNumericSet.clear();
}

// Compiles both sides into numeric forms, which EvaluateNumeric can compare without walking the
// expression tree. It is all or nothing: FNumericLeft is set last, and DoEvaluate tests only that
// one, so a side that cannot be compiled leaves the factor on the tree path.
void TDozBooleanFactor::CompileNumeric() {
  DropNumeric();
  // BETWEEN drops out through its lower bound, and IS NULL and IS NOT NULL because they have
  // neither a right operand nor a list.
  if (!FExpressionLeft || FExpressionRightEx || (!FExpressionRight && !FValueSet)) return;
  auto Left = TDozNumericForm::Compile(*FExpressionLeft, true);
  if (!Left) return;
  if (FExpressionRight) {
    FNumericRight = TDozNumericForm::Compile(*FExpressionRight, true);
    if (!FNumericRight) return;
  } else {
    for (int32_t I = 0; I < FValueSet->ExpressionCount(); ++I) {
      auto Element = TDozNumericForm::Compile(*FValueSet->GetExpressions(I), true);
      if (!Element) {
        // One element without a numeric form rules out the whole list. The elements compiled so
        // far are dropped, as a partial list would miss matches.
        FNumericSet.clear();
        return;
      }
      FNumericSet.push_back(std::move(Element));
    }
  }
  FNumericLeft = std::move(Left);
}

// Turns an equality with a literal ending in "*" into LIKE: Name = 'Mei*' becomes Name LIKE
// 'Mei%', and '*' alone becomes '%'. Only the last character counts, so 'M*r' stays an equality.
// IsNot is not touched, so a negated equality becomes a negated LIKE.
void TDozBooleanFactor::RewriteJoker() {
  TDozExpression* Left = FExpressionLeft.get();
  TDozExpression* Right = FExpressionRight.get();
  if (FComparisonOperator != tcoEqual || Left == nullptr || Right == nullptr ||
      !Left->DataType()->IsStringType() || !Right->IsLiteral())
    return;
  auto* Literal = dynamic_cast<TDozSimpleFactor*>(Right->SingleFactor());
  const String& Text = Literal != nullptr ? Literal->ColumnNameOrLiteral() : String();
  // Also covers a right operand that is no simple factor: Text is empty then, so Literal is not
  // null from here on.
  if (Text.empty() || Text.back() != u'*') return;
  const String Pattern = Text.substr(0, Text.size() - 1) + u"%";
  const TDozDataType* Converted = Literal->DataType();
  TDozDataValue Value;
  try {
    StrToColumnValue(Pattern, Converted->ColumnType(), Value, FOptions.test(tpoLocalFormats),
                     Converted);
    Literal->SetLiteralValue(Value, *Converted);  // the text becomes the pattern too
  } catch (...) {
    // Value may already own memory when the conversion or the literal throws, so it is released on
    // this path as well. The operator is changed only after success and is still "=" here.
    ReleaseNodeValue(Value);
    throw;
  }
  ReleaseNodeValue(Value);
  FComparisonOperator = tcoLike;
}

// ---- evaluating ----

namespace {

// The outcome of Op (= .. >=, tcoEqualNull) for two operands in the order R; BothNull matters
// only to tcoEqualNull when R is kCompareNull.
TDozTruthValue TruthOfOrder(int R, TDozComparisonOperator Op, bool BothNull) {
  // A null makes an ordinary comparison unknown, so NULL <= 5 is neither true nor false.
  // tcoEqualNull does decide: two nulls are equal, a null and a value are not.
  if (R == kCompareNull) {
    if (Op != tcoEqualNull) return tvUnknown;
    return BothNull ? tvTrue : tvFalse;
  }
  bool Holds = false;
  switch (Op) {
    case tcoEqual:
    case tcoEqualNull:
      Holds = R == kCompareEqual;
      break;
    case tcoUnequal:
      Holds = R != kCompareEqual;
      break;
    case tcoLess:
      Holds = R == kCompareLess;
      break;
    case tcoLessOrEqual:
      // "Not greater" can stand for "less or equal" only because nulls were dealt with above;
      // otherwise a null would count as a match here. The same holds for <> and >=.
      Holds = R != kCompareGreater;
      break;
    case tcoGreater:
      Holds = R == kCompareGreater;
      break;
    case tcoGreaterOrEqual:
      Holds = R != kCompareLess;
      break;
    default:
      break;
  }
  return Holds ? tvTrue : tvFalse;
}

// Must name the same operators as the switch in TruthOfOrder. An operator such as LIKE let through
// here would end in that switch's default branch and be false for any operands.
bool IsOrderComparison(TDozComparisonOperator Op) {
  return Op == tcoEqual || Op == tcoEqualNull || Op == tcoUnequal || Op == tcoLess ||
         Op == tcoLessOrEqual || Op == tcoGreater || Op == tcoGreaterOrEqual;
}

}  // namespace

// Compares the left value of the running evaluation with RightValue. DoEvaluate must have set
// FLeft before. The two null tests are made only for tcoEqualNull, the one operator that needs to
// know whether both sides are null.
TDozTruthValue TDozBooleanFactor::Compare(const TDozDataValue& RightValue,
                                          const TDozDataType& RightType,
                                          TDozComparisonOperator Op) const {
  const TDozDataType& LeftType = *FExpressionLeft->DataType();
  const int R = CompareOperands(*FLeft, RightValue, LeftType, RightType);
  return TruthOfOrder(R, Op,
                      R == kCompareNull && Op == tcoEqualNull && LeftType.IsNull(*FLeft) &&
                          RightType.IsNull(RightValue));
}

// Evaluates the factor with the compiled forms. False means that the forms declined: Result is
// untouched then and the caller must evaluate through the tree. RltnIdxs may already hold entries
// in that case, so the caller has to clear it.
bool TDozBooleanFactor::EvaluateNumeric(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) {
  const bool WithRight = FExpressionRight && FNumericRight && IsOrderComparison(FComparisonOperator);
  // The list of forms is used only if it has one form for each element of the value set; with a
  // different count it could not stand for the list.
  const bool WithSet = !FExpressionRight && FValueSet &&
                       static_cast<int32_t>(FNumericSet.size()) == FValueSet->ExpressionCount();
  if (!WithRight && !WithSet) return false;
  TDozNumber Left, Right;
  if (!FNumericLeft->Calculate(Left, RltnIdxs)) return false;
  if (WithRight) {
    // A constant form has its number ready, so a literal costs no calculation per record.
    if (const TDozNumber* Constant = FNumericRight->Constant())
      Right = *Constant;
    else if (!FNumericRight->Calculate(Right, RltnIdxs))
      return false;
    const int R = TDozNumericForm::Compare(Left, *FNumericLeft, Right, *FNumericRight);
    Result = TruthOfOrder(R, FComparisonOperator, Left.Null && Right.Null);
    return true;
  }
  // As EvaluateIn: true on a match, else unknown when a comparison met a null, else false.
  TDozTruthValue Outcome = tvFalse;
  for (const auto& Element : FNumericSet) {
    const TDozNumber* Value = Element->Constant();
    if (Value == nullptr) {
      if (!Element->Calculate(Right, RltnIdxs)) return false;
      Value = &Right;
    }
    const int R = TDozNumericForm::Compare(Left, *FNumericLeft, *Value, *Element);
    if (R == kCompareEqual) {
      Outcome = tvTrue;
      break;
    }
    // The loop goes on after a null, because a later element may still match: 5 IN (NULL, 5) ends
    // true, 5 IN (NULL, 6) ends unknown.
    if (R == kCompareNull) Outcome = tvUnknown;
  }
  Result = Outcome;
  return true;
}

// Stops at the first match, so later elements are not calculated. For 3 IN (1, NULL) the 1 leaves
// the result false and the null makes it unknown; NOT keeps it unknown, so neither IN nor NOT IN
// selects the record.
TDozTruthValue TDozBooleanFactor::EvaluateIn(TDozRltnIdxSet& RltnIdxs) {
  // True on a match; else unknown when any comparison met a null; else false (the result does
  // not depend on where in the list a null stands).
  TDozTruthValue Result = tvFalse;
  for (int32_t I = 0; I < FValueSet->ExpressionCount(); ++I) {
    TDozExpression& Element = *FValueSet->GetExpressions(I);
    Element.Calculate(Element.ResultValue, RltnIdxs);
    if (Element.DataType() == nullptr) RaiseNotPrepared();
    const TDozDataType& LeftType = *FExpressionLeft->DataType();
    const int R = CompareOperands(*FLeft, Element.ResultValue, LeftType, *Element.DataType());
    if (R == kCompareEqual) return tvTrue;
    if (R == kCompareNull) Result = tvUnknown;
  }
  return Result;
}

// Handles factors with a right operand, after DoEvaluate has set FLeft. Result is the caller's
// value and comes back unchanged for an operator that has no case here.
TDozTruthValue TDozBooleanFactor::EvaluateWithRight(TDozRltnIdxSet& RltnIdxs,
                                                    TDozTruthValue Result) {
  // A literal is calculated at the first evaluation and then held in FRightValue until Prepare or
  // SetExpressionRight clears the mark. Columns, parameters and longer expressions are calculated
  // each time, since their values may change.
  if (!FRightHeld) {
    FExpressionRight->Calculate(FRightValue, RltnIdxs);
    FRightHeld = FRightIsLiteral;
  }
  const TDozDataType& RightType = *FExpressionRight->DataType();
  switch (FComparisonOperator) {
    case tcoEqual:
    case tcoEqualNull:
    case tcoUnequal:
    case tcoLess:
    case tcoLessOrEqual:
    case tcoGreater:
    case tcoGreaterOrEqual:
      return Compare(FRightValue, RightType, FComparisonOperator);
    case tcoBetween: {
      // x >= lower AND x <= upper, three-valued: a known bound that x misses makes it false
      // whatever the other bound is; a null x leaves the lower bound uncalculated.
      const TDozTruthValue Upper = Compare(FRightValue, RightType, tcoLessOrEqual);
      // For 7 BETWEEN 1 AND 5 the upper bound already settles the result, and the lower bound is
      // not calculated.
      if (Upper == tvFalse) return tvFalse;
      if (Upper == tvUnknown && FExpressionLeft->DataType()->IsNull(*FLeft)) return tvUnknown;
      FExpressionRightEx->Calculate(FLowerValue, RltnIdxs);
      const TDozTruthValue Lower =
          Compare(FLowerValue, *FExpressionRightEx->DataType(), tcoGreaterOrEqual);
      // Here Upper is true or unknown. For 3 BETWEEN NULL AND 5 the upper test is true, so the
      // unknown lower test is the result. For 9 BETWEEN 10 AND NULL the upper test is unknown, but
      // 9 >= 10 fails and the result is false.
      return Lower == tvFalse ? tvFalse : Upper == tvTrue ? Lower : tvUnknown;
    }
    case tcoLike: {
      const auto* LeftType = dynamic_cast<const TDozStringType*>(FExpressionLeft->DataType());
      return LeftType != nullptr && LeftType->Matches(*FLeft, FRightValue, RightType, u'_',
                                                      u'%', FLikeEscapeChar)
                 ? tvTrue
                 : tvFalse;
    }
    // A plain substring search, exact in upper and lower case: 'Hamburg' HAS 'burg' is true. A
    // null on either side or an empty part gives false, not unknown, so NOT HAS is true for them.
    case tcoHas: {
      const TDozDataType& LeftType = *FExpressionLeft->DataType();
      if (LeftType.IsNull(*FLeft) || RightType.IsNull(FRightValue)) return tvFalse;
      const String Text = LeftType.GetWideString(*FLeft);
      const String Part = RightType.GetWideString(FRightValue);
      return !Part.empty() && Text.find(Part) != String::npos ? tvTrue : tvFalse;
    }
    default:
      return Result;
  }
}

// Lets FLeftInPlace refer to the column's bytes in the current record, which saves copying the
// value for each record. Returns false, with RltnIdxs unchanged, when the left side is anything
// but a bare column without a sign; the caller then calculates it in the usual way.
bool TDozBooleanFactor::ReferLeftInPlace(TDozRltnIdxSet& RltnIdxs) {
  if (!FExpressionLeft->IsColumnName()) return false;
  auto* Factor = dynamic_cast<TDozSimpleFactor*>(FExpressionLeft->SingleFactor());
  if (Factor == nullptr || Factor->Kind() != sftColumn || Factor->Sign() != sfsNone ||
      Factor->Accessor() == nullptr)
    return false;
  TDozAccessor& Accessor = *Factor->Accessor();
  const TDozColumnDef* Column = Accessor.Relation().GetColumnDef(Factor->FieldNo());
  if (Column == nullptr || Column->DataType == nullptr) return false;
  const int16_t Kind = Column->ColumnType();
  if (Kind == kColumnTypeMemo || Kind == kColumnTypeBlob || Kind == kColumnTypeWideMemo ||
      Kind == kColumnTypeRelation)
    return false;
  // The bytes in the record have the layout of the column's own type. If the factor or the
  // expression has another type, reading them in place would misinterpret them.
  if (Factor->DataType() != Column->DataType || FExpressionLeft->DataType() != Column->DataType)
    return false;
  // The reference is good only while the record buffer keeps its content, so it is renewed at each
  // evaluation and not used beyond it.
  Column->DataType->SetReference(FLeftInPlace, Accessor.GetRecordPtr() + Column->Position);
  if (Accessor.RltnIdx() >= 0 && Accessor.RltnIdx() <= 255)
    RltnIdxs.set(static_cast<size_t>(Accessor.RltnIdx()));
  return true;
}

// Tries the cheapest way first: the numeric forms, then the left value in place, then a calculated
// left value. RltnIdxs is meant to name the relations the result rests on; a full-text factor
// leaves both arguments as they came.
void TDozBooleanFactor::DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) {
  if (FSearchCondition) {
    FSearchCondition->DoEvaluate(RltnIdxs, Result);
  } else {
    // The caller's Result stays as it is, and IsNot is not applied. The AND and OR chains pass
    // their result so far into the rest, so a full-text factor there does not change the outcome.
    if (IsFullText()) return;
    if (!FExpressionLeft || FExpressionLeft->DataType() == nullptr) RaiseNotPrepared();
    RltnIdxs.reset();
    if (FNumericLeft && EvaluateNumeric(RltnIdxs, Result)) {
      // This path returns early and so has to apply NOT itself.
      if (FIsNot) Result = Negated(Result);
      return;
    }
    // A form that declined may have noted relations already: the tree notes its own.
    RltnIdxs.reset();
    // Sets FLeft back to the factor's own value on leaving the block, also when a calculation
    // throws. Otherwise FLeft could keep pointing at a reference into a record that has since
    // changed.
    struct TLeftScope {
      const TDozDataValue*& Left;
      TDozDataValue& Own;
      ~TLeftScope() { Left = &Own; }
    } LeftScope{FLeft, FLeftValue};
    if (ReferLeftInPlace(RltnIdxs))
      FLeft = &FLeftInPlace;
    else
      FExpressionLeft->Calculate(FLeftValue, RltnIdxs);
    if (FExpressionRight) {
      Result = EvaluateWithRight(RltnIdxs, Result);
    } else if (FValueSet) {
      Result = EvaluateIn(RltnIdxs);
    } else {
      // With neither a right operand nor a list only the two null tests have a meaning; they give
      // true or false, never unknown. Any other operator gives false here.
      const bool IsNull = FExpressionLeft->DataType()->IsNull(*FLeft);
      Result = FComparisonOperator == tcoIsNull      ? (IsNull ? tvTrue : tvFalse)
               : FComparisonOperator == tcoIsNotNull ? (IsNull ? tvFalse : tvTrue)
                                                     : tvFalse;
    }
  }
  if (FIsNot) Result = Negated(Result);
}

// An unknown result counts as not fulfilled, like false. Result starts as false because a
// full-text factor does not set it.
bool TDozBooleanFactor::Evaluate() {
  TDozRltnIdxSet RltnIdxs;
  TDozTruthValue Result = tvFalse;
  DoEvaluate(RltnIdxs, Result);
  return Result == tvTrue;
}

// ---- rewriting and walking ----

void TDozBooleanFactor::Normalize() {
  // A plain comparison has nothing to simplify. For a wrapper the inner condition is simplified
  // first, which may leave it with a single factor that TDozBooleanTerm::Normalize can then lift
  // out.
  if (FSearchCondition) FSearchCondition->Optimize();
}

void TDozBooleanFactor::ReplaceAlias(const String& Alias, const String& InternalName) {
  for (TDozExpression* E : {FExpressionLeft.get(), FExpressionRight.get(),
                            FExpressionRightEx.get()})
    if (E != nullptr) E->ReplaceAlias(Alias, InternalName);
  if (FValueSet)
    for (int32_t I = 0; I < FValueSet->ExpressionCount(); ++I)
      FValueSet->GetExpressions(I)->ReplaceAlias(Alias, InternalName);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
}

// CurrentIndex is one counter passed through the whole tree and raised at each full-text factor
// met. If it starts at 0, Index 1 finds the first of them in reading order. Null means that this
// part of the tree has too few, and the search goes on with the count reached.
TDozBooleanFactor* TDozBooleanFactor::GetFullTextSearchCondition(int32_t Index,
                                                                 int32_t& CurrentIndex) {
  if (FSearchCondition) return FSearchCondition->GetFullTextSearchCondition(Index, CurrentIndex);
  if (IsFullText() && ++CurrentIndex == Index) return this;
  return nullptr;
}

// Visits the node before its children. For BETWEEN the upper bound comes before the lower one,
// since it is the ordinary right operand.
void TDozBooleanFactor::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (TDozExpression* E : {FExpressionLeft.get(), FExpressionRight.get(),
                            FExpressionRightEx.get()})
    if (E != nullptr) E->TraverseDepthFirst(Visitor);
  if (FValueSet) FValueSet->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

// ---- texts ----

String TDozBooleanFactor::GetSqlText() const {
  // NOT is put in front of the comparison without brackets, as in NOT Price = 3, which SQL reads
  // as the negation of the whole comparison. A sub-condition gets its brackets here, so the AND
  // and OR chains need not add any.
  String Text = FIsNot ? u"NOT " : u"";
  if (FSearchCondition) return Text + u"(" + FSearchCondition->SqlText() + u")";
  const String Left = FExpressionLeft ? FExpressionLeft->SqlText() : String();
  const String Op = GetComparisonOperatorSqlText(FComparisonOperator);
  if (FValueSet) return Text + Left + u" IN " + FValueSet->SqlText();
  if (!FExpressionRight) return Text + Left + u" " + Op;
  // Restores the written order of the bounds: the lower one is in FExpressionRightEx, the upper
  // one in FExpressionRight.
  if (FComparisonOperator == tcoBetween && FExpressionRightEx)
    return Text + Left + u" BETWEEN " + FExpressionRightEx->SqlText() + u" AND " +
           FExpressionRight->SqlText();
  return Text + Left + u" " + Op + u" " + FExpressionRight->SqlText();
}

// Writes the condition in the filter syntax, which differs from SQL: IN has square brackets,
// BETWEEN becomes VON and BIS, and the null tests become calls of IsUndef.
String TDozBooleanFactor::GetEasyText() const {
  const String Not = FIsNot ? u"NOT " : u"";
  if (FSearchCondition) return Not + u"(" + FSearchCondition->EasyText() + u")";
  if (FComparisonOperator == tcoExists) return Not + u"Exists(1)";
  const String Left = FExpressionLeft ? FExpressionLeft->TplText() : String();
  if (FValueSet && FComparisonOperator == tcoIn)
    return Not + Left + u" in [" + FValueSet->EasyText() + u"]";
  if (FExpressionLeft && FExpressionRight) {
    const String Right = FExpressionRight->TplText();
    const String Op = GetComparisonOperatorEasyText(FComparisonOperator);
    if (FComparisonOperator == tcoBetween && FExpressionRightEx)
      return Not + Left + u" VON " + FExpressionRightEx->TplText() + u" BIS " + Right;
    if (FComparisonOperator == tcoLike) {
      String Pattern = Right;
      // The filter syntax has its own wildcards, so the SQL pattern 'Me_er%' comes out as
      // 'Me?er*'.
      for (char16_t& C : Pattern)
        if (C == u'%')
          C = u'*';
        else if (C == u'_')
          C = u'?';
      return Not + Left + u" LIKE " + Pattern;
    }
    // An empty text means that the operand cannot be written in the filter, except for an ANSI
    // string, where it may simply be an empty string.
    const bool LeftEmpty = Left.empty() && !IsAnsiString(FExpressionLeft.get());
    const bool RightEmpty = Right.empty() && !IsAnsiString(FExpressionRight.get());
    if (!LeftEmpty && !RightEmpty) return Not + Left + u" " + Op + u" " + Right;
    // A comparison with an operand that has no filter text (a parameter) becomes a test of the
    // other operand's truth; NOT turns the test round instead of being dropped.
    const String& Other = RightEmpty ? Left : Right;
    // Active = :P becomes NOT Active, and NOT Active = :P becomes Active. For <> it is the other
    // way round. Other operators cannot be expressed as such a test and raise error 44 below.
    if (FComparisonOperator == tcoEqual) return FIsNot ? Other : u"NOT " + Other;
    if (FComparisonOperator == tcoUnequal) return FIsNot ? u"NOT " + Other : Other;
    throw EDozEngine(44, {RightEmpty ? u"NULL " + Op + u" " + Left : Right + u" " + Op + u" NULL"});
  }
  if (FValueSet) return Not + Left + u" IN " + FValueSet->EasyText();
  if (FComparisonOperator == tcoIsNull) return Not + u"IsUndef(" + Left + u")";
  if (FComparisonOperator == tcoIsNotNull) return Not + u"NOT IsUndef (" + Left + u")";
  return Not;
}

// ---- TDozBooleanTerm ----

TDozBooleanTerm::TDozBooleanTerm() = default;

// A term is one link of an AND chain: its factor and, in Term, the rest of the chain or null. Both
// are owned, so freeing the first link frees the chain.
TDozBooleanTerm::TDozBooleanTerm(std::unique_ptr<TDozBooleanFactor> Factor,
                                 std::unique_ptr<TDozBooleanTerm> Term)
    : FBooleanFactor(std::move(Factor)), FBooleanTerm(std::move(Term)) {}

TDozBooleanTerm::~TDozBooleanTerm() = default;

std::unique_ptr<TDozBooleanTerm> TDozBooleanTerm::CreateSimple(
    std::unique_ptr<TDozBooleanFactor> Factor) {
  return std::make_unique<TDozBooleanTerm>(std::move(Factor), nullptr);
}

std::unique_ptr<TDozBooleanTerm> TDozBooleanTerm::CreateCopy() const {
  return std::make_unique<TDozBooleanTerm>(FBooleanFactor ? FBooleanFactor->CreateCopy() : nullptr,
                                           FBooleanTerm ? FBooleanTerm->CreateCopy() : nullptr);
}

void TDozBooleanTerm::SetBooleanFactor(std::unique_ptr<TDozBooleanFactor> Value) {
  FBooleanFactor = std::move(Value);
}

void TDozBooleanTerm::SetBooleanTerm(std::unique_ptr<TDozBooleanTerm> Value) {
  FBooleanTerm = std::move(Value);
}

void TDozBooleanTerm::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                              const TDozOuterReferenceCallback& Callback) {
  // Prepares the whole chain, although evaluation may stop at an early factor. A link without a
  // factor is an incomplete condition.
  for (TDozBooleanTerm* T = this; T != nullptr; T = T->FBooleanTerm.get()) {
    if (!T->FBooleanFactor) RaiseIncomplete();
    T->FBooleanFactor->Prepare(Context, Options, Callback);
  }
}

// Three-valued AND that stops at the first false. After true or unknown the rest must still be
// evaluated, since a false there decides the result.
void TDozBooleanTerm::DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) {
  if (!FBooleanFactor) RaiseNotPrepared();
  FBooleanFactor->DoEvaluate(RltnIdxs, Result);
  if (!FBooleanTerm || Result == tvFalse) return;
  TDozRltnIdxSet RestIdxs;
  // Starts from the result so far rather than a fixed value, because a full-text factor in the
  // rest leaves it untouched and must not alter the outcome.
  TDozTruthValue RestResult = Result;
  FBooleanTerm->DoEvaluate(RestIdxs, RestResult);
  // Unknown AND true stays unknown, true AND unknown becomes unknown, and a false rest makes the
  // whole false.
  if (RestResult != tvTrue) Result = RestResult;
  // If the rest alone made the result false, only its relations matter. With a first factor
  // unknown through relation 1 and a second one false through relation 2, the set ends as {2};
  // with the second one true it would be {1, 2}.
  if (RestResult == tvFalse)
    RltnIdxs = RestIdxs;
  else
    RltnIdxs |= RestIdxs;
}

// Removes the factor with this address from the chain and returns true when nothing is left, which
// tells the owner to drop the term. It does not look inside sub-conditions. Deleting A from A AND
// B AND C moves B into this link and hangs C behind it.
bool TDozBooleanTerm::DeleteFactor(TDozBooleanFactor* Factor) {
  if (FBooleanTerm && FBooleanTerm->DeleteFactor(Factor)) FBooleanTerm.reset();
  // The null test keeps a call with null from matching a link that has no factor.
  if (FBooleanFactor.get() == Factor && Factor != nullptr) {
    FBooleanFactor.reset();
    if (FBooleanTerm) {
      // The factor must be taken out before the next line, which frees the link it came from.
      FBooleanFactor = std::move(FBooleanTerm->FBooleanFactor);
      FBooleanTerm = std::move(FBooleanTerm->FBooleanTerm);
    }
  }
  return !FBooleanFactor && !FBooleanTerm;
}

// Works from the inside out and then removes needless brackets: a wrapper whose condition is a
// single factor is replaced by that factor. (A AND B) and (A OR B) keep their wrapper.
void TDozBooleanTerm::Normalize() {
  if (FBooleanFactor) FBooleanFactor->Normalize();
  if (FBooleanTerm) FBooleanTerm->Normalize();
  TDozBooleanFactor* Wrapper = FBooleanFactor.get();
  if (Wrapper == nullptr || !Wrapper->IsWrapper()) return;
  TDozSearchCondition* Inner = Wrapper->SearchCondition();
  TDozBooleanTerm* InnerTerm = Inner->BooleanTerm();
  if (Inner->SearchCondition() != nullptr || InnerTerm == nullptr ||
      InnerTerm->FBooleanTerm != nullptr || InnerTerm->FBooleanFactor == nullptr)
    return;
  std::unique_ptr<TDozBooleanFactor> Factor = std::move(InnerTerm->FBooleanFactor);
  // Two negations cancel out: NOT (NOT A) becomes A, while NOT (A) and (NOT A) become NOT A.
  Factor->SetIsNot(Factor->IsNot() != Wrapper->IsNot());
  FBooleanFactor = std::move(Factor);  // frees the wrapper and the emptied sub-condition
}

void TDozBooleanTerm::ReplaceAlias(const String& Alias, const String& InternalName) {
  if (FBooleanFactor) FBooleanFactor->ReplaceAlias(Alias, InternalName);
  if (FBooleanTerm) FBooleanTerm->ReplaceAlias(Alias, InternalName);
}

TDozBooleanFactor* TDozBooleanTerm::GetFullTextSearchCondition(int32_t Index,
                                                               int32_t& CurrentIndex) {
  for (TDozBooleanTerm* T = this; T != nullptr; T = T->FBooleanTerm.get())
    if (T->FBooleanFactor)
      if (TDozBooleanFactor* Found =
              T->FBooleanFactor->GetFullTextSearchCondition(Index, CurrentIndex))
        return Found;
  return nullptr;
}

void TDozBooleanTerm::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FBooleanFactor) FBooleanFactor->TraverseDepthFirst(Visitor);
  if (FBooleanTerm) FBooleanTerm->TraverseDepthFirst(Visitor);
}

String TDozBooleanTerm::SqlText() const {
  String Text = FBooleanFactor ? FBooleanFactor->SqlText() : String();
  if (FBooleanTerm) Text += u" AND " + FBooleanTerm->SqlText();
  return Text;
}

String TDozBooleanTerm::EasyText() const {
  String Text = FBooleanFactor ? FBooleanFactor->EasyText() : String();
  if (FBooleanTerm) Text += u" AND " + FBooleanTerm->EasyText();
  return Text;
}

// ---- TDozSearchCondition ----

TDozSearchCondition::TDozSearchCondition() = default;
TDozSearchCondition::~TDozSearchCondition() = default;

// A search condition is one link of an OR chain: a term, which is an AND chain, and the next
// alternative. Here it starts with a single alternative.
std::unique_ptr<TDozSearchCondition> TDozSearchCondition::CreateSimple(
    std::unique_ptr<TDozBooleanTerm> Term) {
  auto Condition = std::make_unique<TDozSearchCondition>();
  Condition->FBooleanTerm = std::move(Term);
  return Condition;
}

std::unique_ptr<TDozSearchCondition> TDozSearchCondition::CreateFactor(
    std::unique_ptr<TDozBooleanFactor> Factor) {
  return CreateSimple(TDozBooleanTerm::CreateSimple(std::move(Factor)));
}

std::unique_ptr<TDozSearchCondition> TDozSearchCondition::CreateCopy() const {
  auto Copy = std::make_unique<TDozSearchCondition>();
  if (FBooleanTerm) Copy->FBooleanTerm = FBooleanTerm->CreateCopy();
  if (FSearchCondition) Copy->FSearchCondition = FSearchCondition->CreateCopy();
  return Copy;
}

void TDozSearchCondition::SetBooleanTerm(std::unique_ptr<TDozBooleanTerm> Value) {
  FBooleanTerm = std::move(Value);
}

void TDozSearchCondition::SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value) {
  FSearchCondition = std::move(Value);
}

// Joins two conditions with AND and takes over both. Each is wrapped as a sub-condition so that an
// OR inside keeps its grouping: a OR b joined with c gives (a OR b) AND (c).
std::unique_ptr<TDozSearchCondition> TDozSearchCondition::AppendFactor(
    std::unique_ptr<TDozSearchCondition> This, std::unique_ptr<TDozSearchCondition> Other) {
  auto Second = TDozBooleanTerm::CreateSimple(
      TDozBooleanFactor::CreateSearchCondition(std::move(Other), false));
  auto First = std::make_unique<TDozBooleanTerm>(
      TDozBooleanFactor::CreateSearchCondition(std::move(This), false), std::move(Second));
  return CreateSimple(std::move(First));
}

// The counterpart of TDozBooleanTerm::DeleteFactor for the OR chain. An alternative that has lost
// its last factor is removed and the next one moves up into this link. True means that the
// condition is empty and its owner should drop it.
bool TDozSearchCondition::DeleteFactor(TDozBooleanFactor* Factor) {
  if (FSearchCondition && FSearchCondition->DeleteFactor(Factor)) FSearchCondition.reset();
  if (FBooleanTerm && FBooleanTerm->DeleteFactor(Factor)) {
    FBooleanTerm.reset();
    if (FSearchCondition) {
      FBooleanTerm = std::move(FSearchCondition->FBooleanTerm);
      FSearchCondition = std::move(FSearchCondition->FSearchCondition);
    }
  }
  return !FBooleanTerm && !FSearchCondition;
}

void TDozSearchCondition::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                                  const TDozOuterReferenceCallback& Callback) {
  for (TDozSearchCondition* C = this; C != nullptr; C = C->FSearchCondition.get()) {
    if (!C->FBooleanTerm) RaiseIncomplete();
    C->FBooleanTerm->Prepare(Context, Options, Callback);
  }
}

// Reduces the three-valued result to a yes or no: unknown does not select a record. NOT inside the
// tree has been applied before this, while unknown was still distinct from false.
bool TDozSearchCondition::Evaluate(TDozRltnIdxSet& RltnIdxs) {
  TDozTruthValue Result = tvFalse;
  DoEvaluate(RltnIdxs, Result);
  return Result == tvTrue;
}

bool TDozSearchCondition::Evaluate() {
  TDozRltnIdxSet RltnIdxs;
  return Evaluate(RltnIdxs);
}

// Three-valued OR, the mirror image of the AND chain: it stops at the first true, and after false
// or unknown the next alternative is asked.
void TDozSearchCondition::DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) {
  if (!FBooleanTerm) RaiseNotPrepared();
  FBooleanTerm->DoEvaluate(RltnIdxs, Result);
  if (!FSearchCondition || Result == tvTrue) return;
  TDozRltnIdxSet RestIdxs;
  TDozTruthValue RestResult = Result;
  FSearchCondition->DoEvaluate(RestIdxs, RestResult);
  // Unknown OR false stays unknown, false OR unknown becomes unknown, and a true rest makes the
  // whole true.
  if (RestResult != tvFalse) Result = RestResult;
  // A true alternative in the rest is enough by itself, so only its relations are kept. Otherwise
  // the result rests on both parts and the sets are joined.
  if (RestResult == tvTrue)
    RltnIdxs = RestIdxs;
  else
    RltnIdxs |= RestIdxs;
}

// Simplifies the parts first, then this link, so that brackets nested several deep disappear in
// one call. Operands are not evaluated for this; only the shape of the tree counts.
void TDozSearchCondition::Optimize() {
  if (FBooleanTerm) FBooleanTerm->Normalize();
  if (FSearchCondition) FSearchCondition->Optimize();
  TDozBooleanTerm* Term = FBooleanTerm.get();
  // If the whole condition is one bracketed condition without NOT, as in (A OR B), the inner one
  // takes its place. With a NOT or a further alternative beside it the wrapper stays.
  if (!FSearchCondition && Term != nullptr && !Term->BooleanTerm() && Term->BooleanFactor() &&
      Term->BooleanFactor()->IsWrapper() && !Term->BooleanFactor()->IsNot()) {
    // The inner condition is taken out of the wrapper first: the next assignment frees the old
    // term together with that wrapper.
    std::unique_ptr<TDozSearchCondition> Inner = Term->BooleanFactor()->ExtractSearchCondition();
    FBooleanTerm = std::move(Inner->FBooleanTerm);
    FSearchCondition = std::move(Inner->FSearchCondition);
  }
  // Comes last because it expects bare factors; the steps above have removed the brackets around a
  // pair of null tests. As Optimize runs for each link, the pattern is also found at the end of a
  // longer OR chain.
  RewriteEqualNull();
}

// Recognises L = R OR (L IS NULL AND R IS NULL) and replaces it by the single comparison
// tcoEqualNull, under which two nulls are equal. Any deviation from this shape leaves the
// condition as it is.
void TDozSearchCondition::RewriteEqualNull() {
  TDozBooleanTerm* First = FBooleanTerm.get();
  TDozSearchCondition* Rest = FSearchCondition.get();
  if (First == nullptr || First->BooleanTerm() != nullptr || Rest == nullptr ||
      Rest->FSearchCondition != nullptr || Rest->FBooleanTerm == nullptr)
    return;
  TDozBooleanFactor* Equality = First->BooleanFactor();
  if (Equality == nullptr || Equality->IsWrapper() || !Equality->ExpressionLeft() ||
      !Equality->ExpressionRight())
    return;
  // NOT L <> R says the same as L = R, also for nulls, where both are unknown.
  const bool MeansEqual = (Equality->ComparisonOperator() == tcoEqual && !Equality->IsNot()) ||
                          (Equality->ComparisonOperator() == tcoUnequal && Equality->IsNot());
  if (!MeansEqual) return;
  TDozBooleanTerm* Nulls = Rest->FBooleanTerm.get();
  TDozBooleanFactor* A = Nulls->BooleanFactor();
  TDozBooleanFactor* B = Nulls->BooleanTerm() ? Nulls->BooleanTerm()->BooleanFactor() : nullptr;
  // The second alternative must consist of exactly two factors; with a third one it would demand
  // more than the two null tests.
  if (A == nullptr || B == nullptr || Nulls->BooleanTerm()->BooleanTerm() != nullptr) return;
  for (const TDozBooleanFactor* F : {A, B})
    if (F->IsWrapper() || F->ComparisonOperator() != tcoIsNull || F->IsNot() ||
        !F->ExpressionLeft() || F->ExpressionRight() || F->ValueSet())
      return;
  const TDozExpression& L = *Equality->ExpressionLeft();
  const TDozExpression& R = *Equality->ExpressionRight();
  const TDozExpression& NA = *A->ExpressionLeft();
  const TDozExpression& NB = *B->ExpressionLeft();
  // The null tests may stand in either order, but each side of the equality needs its own test.
  // The expressions are compared by their syntax, so a differently written equivalent does not
  // match.
  const bool Matches = (NA.IsSyntacticallyEqual(L) && NB.IsSyntacticallyEqual(R)) ||
                       (NA.IsSyntacticallyEqual(R) && NB.IsSyntacticallyEqual(L));
  if (!Matches) return;
  Equality->SetComparisonOperator(tcoEqualNull);
  // The equality may have been a negated <>, whose NOT must not be applied to the new operator.
  Equality->SetIsNot(false);
  // Frees the null tests, to which A, B, NA and NB still refer, so it has to be the last step.
  FSearchCondition.reset();
}

void TDozSearchCondition::ReplaceAlias(const String& Alias, const String& InternalName) {
  if (FBooleanTerm) FBooleanTerm->ReplaceAlias(Alias, InternalName);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
}

TDozBooleanFactor* TDozSearchCondition::GetFullTextSearchCondition(int32_t Index,
                                                                   int32_t& CurrentIndex) {
  // Goes through the alternatives in order with the one shared counter, so the numbering runs on
  // from one alternative to the next.
  for (TDozSearchCondition* C = this; C != nullptr; C = C->FSearchCondition.get())
    if (C->FBooleanTerm)
      if (TDozBooleanFactor* Found =
              C->FBooleanTerm->GetFullTextSearchCondition(Index, CurrentIndex))
        return Found;
  return nullptr;
}

void TDozSearchCondition::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FBooleanTerm) FBooleanTerm->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

String TDozSearchCondition::SqlText() const {
  // No brackets are needed around the terms, because AND binds more tightly than OR and nested
  // conditions bring their own.
  String Text = FBooleanTerm ? FBooleanTerm->SqlText() : String();
  if (FSearchCondition) Text += u" OR " + FSearchCondition->SqlText();
  return Text;
}

String TDozSearchCondition::EasyText() const {
  String Text = FBooleanTerm ? FBooleanTerm->EasyText() : String();
  if (FSearchCondition) Text += u" OR " + FSearchCondition->EasyText();
  return Text;
}

}  // namespace doz
