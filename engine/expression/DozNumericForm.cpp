// DozNumericForm: compiling a prepared expression tree into its numeric program and running it.
#include "engine/expression/DozNumericForm.h"

#include <algorithm>
#include <cmath>

#include "engine/access/DozAccessor.h"
#include "engine/expression/DozExpression.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDefinitions.h"
#include "engine/foundation/dwUtils.h"

namespace doz {

namespace {

// Columns whose value is not the image in the record (read through the blob file or the
// relation table).
bool IsStoredApart(int16_t ColumnType) {
  return ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeBlob ||
         ColumnType == kColumnTypeWideMemo || ColumnType == kColumnTypeRelation;
}

double AsDouble(const TDozNumber& Value, bool IsFloat) {
  // Integers beyond 2^53 in magnitude may round here, since a double carries 53 significant bits.
  return IsFloat ? Value.Float : static_cast<double>(Value.Integer);
}

// The order of two non-null doubles as the float type of precision Precision compares them.
int CompareFloats(int32_t Precision, double X, double Y) {
  // Exact equality, which includes 0.0 against -0.0, is settled before any tolerance is worked
  // out.
  if (X == Y) return kCompareEqual;
  // Numbers above 1 that differ in the 11th digit are unequal at a precision of 12 digits or
  // more (SameWithinPrecision's bound is then below 1E-11): no division is needed to say so.
  const double Sum = std::fabs(X) + std::fabs(Y);
  // With X = 2 and Y = 2.0000000001 the sum is about 4, so the gap of 1E-10 exceeds 4E-11 and the
  // two are unequal at precision 15. At precision 10 this test is off and SameWithinPrecision
  // decides.
  const bool FarApart = Precision >= 12 && Sum > 1 && std::fabs(X - Y) > Sum * 1E-11;
  if (!FarApart && SameWithinPrecision(Precision, X, Y)) return kCompareEqual;
  return X < Y ? kCompareLess : kCompareGreater;
}

}  // namespace

// Walks the tree once through AddExpression, AddTerm and AddFactor, which append steps in postfix
// order: operands first, then the operator that joins them. A refusal anywhere below comes back as
// false and the half-built form is dropped here, so a caller gets a complete program or null.
std::unique_ptr<TDozNumericForm> TDozNumericForm::Compile(const TDozExpression& Expression,
                                                          bool AllowSingle) {
  // The constructor is private, so std::make_unique could not call it.
  auto Form = std::unique_ptr<TDozNumericForm>(new TDozNumericForm());
  TStep Result;
  // FHasOperator is set only by AddBinary. A signed column such as -A therefore still counts as
  // single and needs AllowSingle, although it compiles to two steps.
  if (Expression.DataType() == nullptr || !Describe(Expression.DataType(), Result) ||
      !Form->AddExpression(Expression) || (!AllowSingle && !Form->FHasOperator))
    return nullptr;
  Form->FResultType = Expression.DataType();
  Form->FFloat = Result.Float;
  if (Result.Float) Form->FPrecision = static_cast<const TDozFloatType*>(Result.Type)->Precision();
  // The deepest the stack goes: each value pushes one, each operator takes two and gives one.
  size_t Depth = 0, Deepest = 0;
  for (const TStep& Step : Form->FSteps) {
    // For A + B * C the steps are A, B, C, *, +. Depth runs 1, 2, 3, 2, 1, so Deepest is 3. A
    // negation works in place and changes nothing.
    if (Step.Kind == skColumn || Step.Kind == skLiteral) Deepest = std::max(Deepest, ++Depth);
    if (Step.Kind == skBinary) --Depth;
  }
  // Calculate indexes this buffer without a bounds check, so a new kind of step that pushes a
  // value must also be counted in the loop above.
  Form->FStack.resize(Deepest);
  // The pointer refers to an element of FSteps, so the vector must not grow or be reassigned from
  // here on. A negated literal has two steps and gets no constant.
  if (Form->FSteps.size() == 1 && Form->FSteps.front().Kind == skLiteral) Form->FConstant = &Form->FSteps.front().Literal;
  return Form;
}

bool TDozNumericForm::Describe(const TDozDataType* Type, TStep& Step) {
  if (Type == nullptr) return false;
  if (Type->IsFloatType()) {
    // The dynamic_cast is what entitles Compile and ReadColumn to use a plain static_cast on
    // Step.Type later. The integer branch does the same for its type.
    if (dynamic_cast<const TDozFloatType*>(Type) == nullptr) return false;
    Step.Float = true;
  } else if (Type->IsIntegerType()) {
    const auto* Integer = dynamic_cast<const TDozIntegerType*>(Type);
    if (Integer == nullptr) return false;
    Step.Float = false;
    Step.Min = Integer->MinValue();
    Step.Max = Integer->MaxValue();
  } else {
    return false;
  }
  Step.Type = Type;
  Step.Nullable = Type->Nullable();
  return true;
}

// Expression: Term Op Expression, right-nested, or from left to right where Prepare planned
// it so, as TDozExpression::Calculate takes it.
bool TDozNumericForm::AddExpression(const TDozExpression& Expression) {
  if (Expression.Term() == nullptr || Expression.DataType() == nullptr) return false;
  if (!AddTerm(*Expression.Term())) return false;
  // In planned order each link's term is joined to the running value at once. 10 - 4 - 3 becomes
  // 10, 4, -, 3, - and gives 3, whereas the right-nested path below would emit 10, 4, 3, -, - and
  // give 9.
  if (!Expression.InOrderSteps().empty()) {
    const TDozDataType* Running = Expression.Term()->DataType();
    for (const TDozExpression::TInOrderStep& Step : Expression.InOrderSteps()) {
      const TDozTerm* Term = Step.Link->Term();
      if (Term == nullptr || !AddTerm(*Term) ||
          !AddBinary(Step.Op, Running, Term->DataType(), Step.Type))
        return false;
      Running = Step.Type;
    }
    // Types are compared by address. The last step has to end in the very type object of the
    // expression, because Store writes and Compare judges the value by that type.
    return Running == Expression.DataType();
  }
  const TDozExpression* Rest = Expression.Expression();
  if (Rest == nullptr) return Expression.DataType() == Expression.Term()->DataType();
  if (!AddExpression(*Rest)) return false;
  return AddBinary(Expression.BinaryOperator(), Expression.Term()->DataType(), Rest->DataType(),
                   Expression.DataType());
}

// Term: f1 op1 f2 op2 f3 computed ((f1 op1 f2) op2 f3), as TDozTerm::CalculateChain takes it.
bool TDozNumericForm::AddTerm(const TDozTerm& Term) {
  // Link->Op() joins the value so far to the next link's factor, and the next link holds the type
  // of that partial result. For floats, 12 / 4 * 2 becomes 12, 4, /, 2, * and gives 6, not 1.5.
  if (Term.Factor() == nullptr || Term.DataType() == nullptr) return false;
  if (!AddFactor(*Term.Factor())) return false;
  const TDozDataType* Running = Term.Factor()->DataType();
  for (const TDozTerm* Link = &Term; Link->Term() != nullptr; Link = Link->Term()) {
    const TDozTerm& Next = *Link->Term();
    if (Next.Factor() == nullptr || !AddFactor(*Next.Factor())) return false;
    if (!AddBinary(Link->Op(), Running, Next.Factor()->DataType(), Next.DataType())) return false;
    Running = Next.DataType();
  }
  return Running == Term.DataType();
}

bool TDozNumericForm::AddFactor(const TDozFactor& Factor) {
  const auto* Simple = dynamic_cast<const TDozSimpleFactor*>(&Factor);
  TStep Step;
  // Describe fills in type, range and nullability before the kind is known, so the switch only
  // adds what is particular to a column or a literal.
  if (Simple == nullptr || !Describe(Simple->DataType(), Step)) return false;
  switch (Simple->Kind()) {
    case sftColumn: {
      TDozAccessor* Accessor = Simple->Accessor();
      if (Accessor == nullptr) return false;
      const TDozColumnDef* Column = Accessor->Relation().GetColumnDef(Simple->FieldNo());
      // Read in place only where the tree's read copies the image unchanged.
      if (Column == nullptr || Column->DataType != Simple->DataType() ||
          IsStoredApart(Column->ColumnType()))
        return false;
      Step.Kind = skColumn;
      Step.Accessor = Accessor;
      Step.FieldNo = Simple->FieldNo();
      break;
    }
    case sftLiteral: {
      const TDozDataValue& Value = Simple->LiteralValueData();
      if (TDozDataType::IsEmpty(Value)) return false;
      Step.Kind = skLiteral;
      // A null literal is accepted and keeps both numbers at 0. Only the flag counts afterwards,
      // and a binary step it reaches either yields null or declines.
      Step.Literal.Null = Step.Type->IsNull(Value);
      if (!Step.Literal.Null) {
        if (Step.Float) {
          Step.Literal.Float = Step.Type->GetDouble(Value);
          if (!std::isfinite(Step.Literal.Float)) return false;
        } else {
          Step.Literal.Integer = Step.Type->GetInteger(Value);
        }
      }
      break;
    }
    case sftExpression:
      // Parentheses need no step of their own, because postfix order already expresses the
      // grouping. The types must match since a sign below negates in the factor's type.
      if (Simple->Expression() == nullptr || Simple->Expression()->DataType() != Simple->DataType() ||
          !AddExpression(*Simple->Expression()))
        return false;
      break;
    default:
      return false;
  }
  // A sub-expression has appended its own steps already; pushing Step as well would add an operand
  // that no operator consumes.
  if (Simple->Kind() != sftExpression) FSteps.push_back(Step);
  // The negation follows its operand, so -(A + B) becomes A, B, +, negate. Reusing Step keeps the
  // type's range for the check in Calculate.
  if (Simple->Sign() == sfsMinus) {
    Step.Kind = skNegate;
    FSteps.push_back(Step);
  }
  return true;
}

bool TDozNumericForm::AddBinary(TDozDataBinaryOperator Op, const TDozDataType* Left,
                                const TDozDataType* Right, const TDozDataType* Result) {
  TStep Step, LeftStep, RightStep;
  if (!Describe(Result, Step) || !Describe(Left, LeftStep) || !Describe(Right, RightStep))
    return false;
  // The type that calculates, as TDozDataType::Calculate picks it.
  const TDozDataType* Calculating = Left->GetResultDataTypeWith(Op, *Left, *Right) != nullptr ? Left
                                    : Right->GetResultDataTypeWith(Op, *Left, *Right) != nullptr
                                        ? Right
                                        : nullptr;
  if (Calculating == nullptr) return false;
  Step.FloatCalc = Calculating->IsFloatType();
  // A float calculation may take integer operands, which AsDouble widens, but its result must be
  // float. An integer calculation needs integers throughout and has no division, so the whole
  // expression is refused if one turns up.
  const bool Supported = Step.FloatCalc ? (Op == dboPlus || Op == dboMinus || Op == dboMultiply ||
                                           Op == dboDivide) && Step.Float
                                        : (Op == dboPlus || Op == dboMinus || Op == dboMultiply) &&
                                              !Step.Float && !LeftStep.Float && !RightStep.Float;
  if (!Supported) return false;
  Step.Kind = skBinary;
  Step.Op = Op;
  Step.LeftFloat = LeftStep.Float;
  Step.RightFloat = RightStep.Float;
  FSteps.push_back(Step);
  FHasOperator = true;
  return true;
}

// Uses the member FField as scratch, as Calculate uses FStack, so one form can serve only one
// calculation at a time.
bool TDozNumericForm::ReadColumn(const TStep& Step, TDozNumber& Value, TDozRltnIdxSet& RltnIdxs) {
  TDozAccessor& Accessor = *Step.Accessor;
  if (Accessor.EnsureRecBuf() < 0) return false;
  // The definition is looked up again on every read, because the column's type may have changed
  // since Compile. A mismatch declines instead of reading the bytes as the wrong type.
  const TDozColumnDef* Column = Accessor.Relation().GetColumnDef(Step.FieldNo);
  uint8_t* Record = Accessor.GetRecordPtr();
  if (Column == nullptr || Column->DataType != Step.Type || Record == nullptr) return false;
  TDozDataValue& Field = FField;
  // Describe took only the two final numeric types: their calls go straight to them.
  if (Step.Float) {
    const auto& Type = static_cast<const TDozFloatType&>(*Step.Type);
    // The field refers to the bytes inside the record buffer, so the value is taken out before
    // anything can move to another record.
    Type.SetReference(Field, Record + Column->Position);
    Value.Null = Step.Nullable && Type.IsNull(Field);
    if (!Value.Null) {
      Value.Float = Type.GetDouble(Field);
      if (!std::isfinite(Value.Float)) return false;
    }
  } else {
    const auto& Type = static_cast<const TDozIntegerType&>(*Step.Type);
    Type.SetReference(Field, Record + Column->Position);
    Value.Null = Step.Nullable && Type.IsNull(Field);
    if (!Value.Null) Value.Integer = Type.GetInteger(Field);
  }
  // Only a completed read is reported. Entries stay in the set when a later step declines, so
  // after a false result RltnIdxs may already name some relations.
  if (Accessor.RltnIdx() >= 0 && Accessor.RltnIdx() <= 255)
    RltnIdxs.set(static_cast<size_t>(Accessor.RltnIdx()));
  return true;
}

bool TDozNumericForm::Calculate(TDozNumber& Value, TDozRltnIdxSet& RltnIdxs) {
  // A lone operand of a comparison, without the stack.
  if (FSteps.size() == 1) {
    // A program of one step is a column or a literal, since a negation or an operator has operands
    // in front of it.
    const TStep& Step = FSteps.front();
    if (Step.Kind == skLiteral) {
      Value = Step.Literal;
      return true;
    }
    return ReadColumn(Step, Value, RltnIdxs);
  }
  TDozNumber* Stack = FStack.data();
  size_t Depth = 0;
  // Top follows the value last pushed or calculated, which is the operand of a negation and, at
  // the end, the result.
  TDozNumber* Top = nullptr;
  for (const TStep& Step : FSteps) {
    switch (Step.Kind) {
      case skColumn:
        Top = &Stack[Depth++];
        if (!ReadColumn(Step, *Top, RltnIdxs)) return false;
        break;
      case skLiteral:
        Top = &Stack[Depth++];
        *Top = Step.Literal;
        break;
      case skNegate:
        if (Top->Null) break;
        if (Step.Float) {
          Top->Float = -Top->Float;
        } else {
          // INT64_MIN is tested first because negating it would overflow. In a type ranging from
          // -128 to 127, negating -128 gives 128 and declines.
          if (Top->Integer == INT64_MIN || -Top->Integer < Step.Min || -Top->Integer > Step.Max)
            return false;
          Top->Integer = -Top->Integer;
        }
        break;
      case skBinary: {
        // With two values on the stack Depth drops to 1, Right is slot 1 and Left is slot 0. The
        // result overwrites Left, so nothing has to be pushed.
        const TDozNumber& Right = Stack[--Depth];
        Top = &Stack[Depth - 1];
        TDozNumber& Left = *Top;
        if (Left.Null || Right.Null) {
          if (!Step.Nullable) return false;
          Left = TDozNumber{0, 0, true};
          break;
        }
        if (Step.FloatCalc) {
          const double X = AsDouble(Left, Step.LeftFloat), Y = AsDouble(Right, Step.RightFloat);
          double R;
          switch (Step.Op) {
            case dboPlus:
              R = X + Y;
              break;
            case dboMinus:
              R = X - Y;
              break;
            case dboMultiply:
              R = X * Y;
              break;
            // AddBinary lets only four operators through, so what remains here is division. The
            // zero test also catches -0.0.
            default:
              if (Y == 0.0) return false;
              R = X / Y;
              break;
          }
          // 1E308 * 10 overflows to infinity and declines here.
          if (!std::isfinite(R)) return false;
          Left.Float = R;
        } else {
          int64_t R;
          const bool Overflow =
              Step.Op == dboPlus    ? __builtin_add_overflow(Left.Integer, Right.Integer, &R)
              : Step.Op == dboMinus ? __builtin_sub_overflow(Left.Integer, Right.Integer, &R)
                                    : __builtin_mul_overflow(Left.Integer, Right.Integer, &R);
          // Two checks are needed: the builtin catches results that do not fit 64 bits, the range
          // catches those too big for the step's type. 100 + 100 fits an int64_t but declines
          // where Max is 127.
          if (Overflow || R < Step.Min || R > Step.Max) return false;
          Left.Integer = R;
        }
        break;
      }
    }
  }
  Value = *Top;
  return true;
}

// Only the member that matches the result type's family holds the number; the other may be left
// over from an earlier step.
void TDozNumericForm::Store(const TDozNumber& Value, TDozDataValue& Result) const {
  if (Value.Null)
    FResultType->SetNull(Result);
  else if (FResultType->IsFloatType())
    FResultType->SetDouble(Result, Value.Float);
  else
    FResultType->SetInteger(Result, Value.Integer);
}

int TDozNumericForm::CompareWithFloat(const TDozNumber& Left, const TDozNumericForm& LeftForm,
                                      const TDozNumber& Right, const TDozNumericForm& RightForm) {
  // A float type compares (its precision decides equality); an integer on the left leaves it
  // to the right side, whose answer is mirrored.
  if (LeftForm.FFloat)
    return CompareFloats(LeftForm.FPrecision, Left.Float, AsDouble(Right, RightForm.FFloat));
  // For 3 against 3.5 the call compares 3.5 with 3 and answers greater, which is mirrored to less.
  // The right side's precision sets the tolerance.
  return MirrorCompareResult(
      CompareFloats(RightForm.FPrecision, Right.Float, AsDouble(Left, false)));
}

}  // namespace doz
