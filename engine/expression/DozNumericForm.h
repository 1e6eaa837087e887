// DozNumericForm: the numeric form of a prepared expression — a flat program over the numeric
// columns of the current records and numeric literals, joined by + - * / and signs — that
// calculates without the tree's virtual calls and boxed values per node. Built by the
// expression's and the comparison's Prepare from the prepared tree (types, column bindings and
// literal values as they stand then); a tree changed afterwards is prepared again.
//
// The form answers only where it gives exactly what the tree gives: a value it does not take on
// its way — a NaN or an infinity, an integer beyond its type, a division by zero, a null that a
// step's type cannot hold, a record that cannot be read, a column whose type changed — makes it
// decline, and the caller calculates through the tree, which raises what it always raised.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"

namespace doz {

class TDozAccessor;
class TDozExpression;
class TDozFactor;
class TDozTerm;

// A number as the form carries it: a float or an integer, by the family of the type that made
// it, or null.
struct TDozNumber {
  double Float = 0;
  int64_t Integer = 0;
  bool Null = false;
};

class TDozNumericForm {
 public:
  TDozNumericForm(const TDozNumericForm&) = delete;  // FConstant points into the form's own steps
  TDozNumericForm& operator=(const TDozNumericForm&) = delete;

  // The form of a prepared expression; null when a part of it is no numeric column, numeric
  // literal, parenthesised sub-expression of them or + - * / the numeric types calculate here.
  // Without AllowSingle the expression must have an operator (a lone column or literal is
  // copied as it is by the tree); comparisons pass AllowSingle.
  static std::unique_ptr<TDozNumericForm> Compile(const TDozExpression& Expression,
                                                  bool AllowSingle);

  // The value for the current records; false when the tree must calculate it. RltnIdxs
  // receives the relations whose columns were read.
  bool Calculate(TDozNumber& Value, TDozRltnIdxSet& RltnIdxs);
  // Writes a value this form calculated into Result through the expression's type, as the
  // tree's last step writes it.
  void Store(const TDozNumber& Value, TDozDataValue& Result) const;

  // The value of a form that is one literal, else null: a comparison takes it as it stands,
  // without calculating it per record.
  const TDozNumber* Constant() const { return FConstant; }

  // The order of two numbers the forms calculated, as TDozDataType::Compare gives it for
  // their values of the forms' types (kCompareNull .. kCompareGreater).
  static int Compare(const TDozNumber& Left, const TDozNumericForm& LeftForm,
                     const TDozNumber& Right, const TDozNumericForm& RightForm) {
    if (Left.Null || Right.Null) return kCompareNull;
    if (!LeftForm.FFloat && !RightForm.FFloat) return CompareOrdered(Left.Integer, Right.Integer);
    return CompareWithFloat(Left, LeftForm, Right, RightForm);
  }

 private:
  TDozNumericForm() = default;

  enum TStepKind : uint8_t { skColumn, skLiteral, skNegate, skBinary };
  struct TStep {
    TStepKind Kind = skLiteral;
    bool Float = false;     // the step's value is a float (else an integer)
    bool Nullable = false;  // the step's type holds null
    TDozDataBinaryOperator Op = dboPlus;
    bool FloatCalc = false;          // skBinary: calculated in doubles
    bool LeftFloat = false, RightFloat = false;  // skBinary: the operands' kinds
    const TDozDataType* Type = nullptr;          // the step's type
    int64_t Min = 0, Max = 0;                    // integer steps: the type's range
    TDozAccessor* Accessor = nullptr;            // skColumn (borrowed)
    int16_t FieldNo = 0;                         // skColumn
    TDozNumber Literal;                          // skLiteral
  };

  bool AddExpression(const TDozExpression& Expression);
  bool AddTerm(const TDozTerm& Term);
  bool AddFactor(const TDozFactor& Factor);
  bool AddBinary(TDozDataBinaryOperator Op, const TDozDataType* Left, const TDozDataType* Right,
                 const TDozDataType* Result);
  // Kind, nullability and range of a step of Type; false for a type the form does not carry.
  static bool Describe(const TDozDataType* Type, TStep& Step);
  bool ReadColumn(const TStep& Step, TDozNumber& Value, TDozRltnIdxSet& RltnIdxs);
  // Compare where a side is of a float type.
  static int CompareWithFloat(const TDozNumber& Left, const TDozNumericForm& LeftForm,
                              const TDozNumber& Right, const TDozNumericForm& RightForm);

  std::vector<TStep> FSteps;
  std::vector<TDozNumber> FStack;  // sized by Compile to the deepest the program goes
  TDozDataValue FField;            // a column's image referred to while it is read
  bool FHasOperator = false;
  const TDozDataType* FResultType = nullptr;
  bool FFloat = false;       // the result type is a float type
  int32_t FPrecision = 0;    // and its precision
  const TDozNumber* FConstant = nullptr;  // the literal of a form that is one, in FSteps
};

}  // namespace doz
