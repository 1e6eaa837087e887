// DozExpression: preparing, calculating and copying the expression tree.
#include "engine/expression/DozExpression.h"

#include <cmath>

#include "engine/expression/DozNumericForm.h"
#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "platform/runtime/StringList.h"

namespace doz {

namespace {

// Raised inside a calculation when an operation on finite operands gave an infinite float (the
// value types let it pass silently); the enclosing expression turns it into error 43 with its
// SQL text.
struct TFloatOverflow {};

// GetDouble is asked last, so it only reads a float type's value that is neither empty nor null. A
// NaN doesn't count as infinite and passes.
bool IsInfiniteFloat(const TDozDataValue& Value, const TDozDataType& DataType) {
  return DataType.IsFloatType() && !TDozDataType::IsEmpty(Value) && !DataType.IsNull(Value) &&
         std::isinf(DataType.GetDouble(Value));
}

// Whether Value holds an inline value that Type wrote (or nothing). A value keeps its code word
// when another type writes into it, and an integer is read by that code word: a BigInt written
// over an Integer read back its low 32 bits.
bool HoldsOwnCode(const TDozDataValue& Value, const TDozDataType& Type) {
  // Only the column type's code is compared. A fresh value has code 0 and is open to any type.
  return Value.ColumnType == 0 || Value.ColumnType == static_cast<uint16_t>(Type.ColumnType());
}

// Empties a running value before Type writes into it, when another type wrote it last.
void ReadyFor(TDozDataValue& Value, const TDozDataType& Type) {
  // When the code matches, the value and any buffer it holds are left for Type to write over.
  if (!HoldsOwnCode(Value, Type)) ReleaseNodeValue(Value);
}

// One binary step with the overflow check. The operands are tested before the step, since the
// result may share its structure with the first operand; a result of another type than that
// operand is made apart and then takes its place.
void CalculateStep(TDozDataBinaryOperator Op, const TDozDataValue& Value1,
                   const TDozDataValue& Value2, TDozDataValue& Result, const TDozDataType& Type1,
                   const TDozDataType& Type2, const TDozDataType& ResultType) {
  // Only an infinity born in this step is an overflow. With doubles, 1e308 * 10 raises, while an
  // operand that is already infinite passes its infinity on without an error.
  const bool InfiniteOperand = IsInfiniteFloat(Value1, Type1) || IsInfiniteFloat(Value2, Type2);
  // Writing in place would leave the old code word on the new value. Take an Integer running value
  // whose next step gives a BigInt: the BigInt is made in Value first, because the step still has
  // to read the Integer from Result.
  if (&Result == &Value1 && !HoldsOwnCode(Result, ResultType)) {
    TDozDataValue Value;
    try {
      TDozDataType::Calculate(Op, Value1, Value2, Value, Type1, Type2, ResultType);
    } catch (...) {
      // Nothing else owns the buffers of this local value, so they must be freed before the
      // exception goes on.
      ReleaseNodeValue(Value);
      throw;
    }
    // Result is also the first operand, so it can only be released once the step has read it.
    // Without the release, the assignment below would lose its old buffers.
    ReleaseNodeValue(Result);
    Result = Value;  // the buffers Value owns pass to Result
  } else {
    TDozDataType::Calculate(Op, Value1, Value2, Result, Type1, Type2, ResultType);
  }
  if (!InfiniteOperand && IsInfiniteFloat(Result, ResultType)) throw TFloatOverflow{};
}

[[noreturn]] void RaiseTypeMismatchOf(const TDozDataType* Left, const TDozDataType* Right) {
  // An operand without a type has no name to show, so the message puts a question mark in its
  // place.
  RaiseTypeMismatch(Left != nullptr ? Left->SqlName() : String(u"?"),
                    Right != nullptr ? Right->SqlName() : String(u"?"));
}

// The result type of Left Op Right; error 44 when no type can do it.
const TDozDataType* ResultTypeOf(TDozDataBinaryOperator Op, const TDozDataType* Left,
                                 const TDozDataType* Right) {
  const TDozDataType* Type = Left != nullptr && Right != nullptr
                                 ? TDozDataType::GetResultDataType(Op, *Left, *Right)
                                 : nullptr;
  // This call doesn't return, so below it Type and both operand types are known to be set.
  if (Type == nullptr) RaiseTypeMismatchOf(Left, Right);
  // A null operand gives a null result: the result is nullable when either operand is.
  if ((Left->Nullable() || Right->Nullable()) && !Type->Nullable())
    if (const TDozDataType* Nullable = Type->GetNullableType(true)) Type = Nullable;
  // When the type offers no nullable counterpart, the plain type is kept.
  return Type;
}

// DIV and MOD are words and need the blanks around them even in the compact SQL form, or they
// would run into their operands. Every operator other than the three named is written as a
// multiplication.
const char16_t* TermOperatorText(TDozDataBinaryOperator Op, bool Sql) {
  switch (Op) {
    case dboDivide:
      return Sql ? u"/" : u" / ";
    case dboDiv:
      return Sql ? u" DIV " : u" div ";
    case dboMod:
      return Sql ? u" MOD " : u" mod ";
    default:
      return Sql ? u"*" : u" * ";
  }
}

// Makes every column and outer reference of a tree it walks show its name as written.
class TNamesAsWritten : public TDozSyntaxNodeVisitor {
 public:
  bool PerformOperation(TDozSyntaxNode& Node) override {
    if (auto* Factor = dynamic_cast<TDozSimpleFactor*>(&Node)) Factor->ShowNameAsWritten();
    return true;
  }
};

// The SQL text of a copy of Node whose names show as written.
template <class TNode>
String TextAsWritten(const TNode& Node) {
  // The names are switched on a copy, so asking for the text, for instance while an error is being
  // built, leaves the node itself as it was.
  const auto Copy = Node.Clone();
  TNamesAsWritten Visitor;
  Copy->TraverseDepthFirst(Visitor);
  return Copy->SqlText();
}

}  // namespace

void RaiseIncomplete() {
  throw EDozEngine(41, {});
}

void RaiseNotPrepared() {
  throw EDozEngine(161, {});
}

// The value must own the three buffers, so one that merely refers to memory held elsewhere must
// not come here. The reset at the end matters because node values are used again after a release
// and released once more by the node's destructor, where a stale pointer would be freed twice.
void ReleaseNodeValue(TDozDataValue& Value) {
  TdwMemory::FreeMemory(Value.YStr);
  TdwMemory::FreeMemory(Value.XStr);
  TdwMemory::FreeMemory(Value.BinaryValue.Blob);
  TDozDataType::InitValue(Value);
}

// ---- TDozExpression ----

TDozExpression::TDozExpression() = default;

TDozExpression::~TDozExpression() {
  ReleaseNodeValue(ResultValue);
  ReleaseNodeValue(FIntermediateValue);
}

// The type is read before the move, since Term is null afterwards. Term must not be null. A tree
// built from typed parts thus has its type before any Prepare.
std::unique_ptr<TDozExpression> TDozExpression::CreateSimple(std::unique_ptr<TDozTerm> Term) {
  auto Expression = std::make_unique<TDozExpression>();
  Expression->FDataType = Term->DataType();
  Expression->FTerm = std::move(Term);
  return Expression;
}

std::unique_ptr<TDozExpression> TDozExpression::CreateLiteral(const String& Literal,
                                                              int16_t ColumnType) {
  return CreateSimple(TDozTerm::CreateSimple(TDozSimpleFactor::CreateLiteral(Literal, ColumnType)));
}

std::unique_ptr<TDozExpression> TDozExpression::CreateLiteral(const TDozDataValue& Value,
                                                              const TDozDataType& DataType) {
  return CreateSimple(TDozTerm::CreateSimple(TDozSimpleFactor::CreateLiteral(Value, DataType)));
}

std::unique_ptr<TDozExpression> TDozExpression::CreateDefaultValue(int16_t ColumnType) {
  // TZuvudOdFunction::Prepare comes here for each argument the call left out, with the column type
  // of that parameter. A code without a type raises error 44.
  const TDozDataType* Type = TDozDataType::GetZuvudODDataType(ColumnType);
  if (Type == nullptr) throw EDozEngine(44, {String(u"Unknown parameter type")});
  TDozDataValue Value;
  Type->GetDefault(Value);
  auto Expression = CreateLiteral(Value, *Type);
  Type->DoneValue(Value);
  return Expression;
}

// The copy has its own nodes and takes over operators, types and catalog, but not the compiled
// form or any calculated value. Until it is prepared it calculates by walking its tree.
std::unique_ptr<TDozExpression> TDozExpression::CreateCopy() const {
  auto Copy = std::make_unique<TDozExpression>();
  if (FTerm) Copy->FTerm = FTerm->CreateCopy();
  if (FExpression) Copy->FExpression = FExpression->CreateCopy();
  Copy->FOperator = FOperator;
  Copy->FDataType = FDataType;
  Copy->FCatalog = FCatalog;
  // The steps hold pointers to the nodes of the tree they were planned for, so they are planned
  // anew on the copied nodes. The types needed for that were copied above.
  if (!FInOrderSteps.empty()) Copy->PlanInOrder();
  return Copy;
}

// The compiled form and the steps were both derived from the old term, so they go with it. A
// calculation before the next Prepare walks the tree instead.
void TDozExpression::SetTerm(std::unique_ptr<TDozTerm> Term) {
  FNumericForm.reset();
  FInOrderSteps.clear();
  FTerm = std::move(Term);
}

void TDozExpression::SetExpression(std::unique_ptr<TDozExpression> Expression) {
  FNumericForm.reset();
  FInOrderSteps.clear();  // its links point into the rest replaced here
  FExpression = std::move(Expression);
}

void TDozExpression::SetBinaryOperator(TDozDataBinaryOperator Value) {
  FNumericForm.reset();
  FInOrderSteps.clear();
  FOperator = Value;
}

// Swaps plus and minus, so a - (rest) becomes a + (rest). Any other operator stays as it is.
void TDozExpression::InvertOperation() {
  FNumericForm.reset();
  FInOrderSteps.clear();
  if (FOperator == dboPlus)
    FOperator = dboMinus;
  else if (FOperator == dboMinus)
    FOperator = dboPlus;
}

void TDozExpression::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                             const TDozOuterReferenceCallback& OuterReferenceCallback) {
  // Dropped before anything can raise, so that a failed Prepare leaves no compiled form of the
  // earlier state behind for Calculate to use.
  FNumericForm.reset();
  FCatalog = Context.AccessorSet() != nullptr ? &Context.AccessorSet()->Catalog() : nullptr;
  if (!FTerm) RaiseIncomplete();
  FTerm->Prepare(Context, Options, OuterReferenceCallback);
  if (!FExpression) {
    // A single term passes its type through, which may be null for a parameter whose type isn't
    // known yet. TDozFunction::Prepare looks for exactly that case.
    FDataType = FTerm->DataType();
  } else {
    FExpression->Prepare(Context, Options, OuterReferenceCallback);
    FDataType = ResultTypeOf(FOperator, FTerm->DataType(), FExpression->DataType());
  }
  // The order is fixed: the steps need the types of all terms and of the whole expression, and the
  // form is compiled from the tree once it is fully prepared.
  PlanInOrder();
  FNumericForm = TDozNumericForm::Compile(*this, false);
}

// Plans a sum of three or more terms to run from left to right, although the tree nests to the
// right. In floating point the two orders can round differently. With one or two terms both orders
// are the same, and with a result that is neither float nor integer the tree's order is kept; the
// plan is then empty.
void TDozExpression::PlanInOrder() {
  FInOrderSteps.clear();
  if (!FExpression || !FExpression->FExpression || FDataType == nullptr ||
      (!FDataType->IsFloatType() && !FDataType->IsIntegerType()))
    return;
  const auto IsNumber = [](const TDozTerm* Term) {
    return Term != nullptr && Term->DataType() != nullptr && Term->DataType()->IsNumericType();
  };
  if (!IsNumber(FTerm.get())) return;
  // The steps are gathered here and handed over only when the whole chain qualifies. Each early
  // return below therefore leaves the plan empty, not half filled.
  std::vector<TInOrderStep> Steps;
  const TDozDataType* Running = FTerm->DataType();
  // The tree holds a - b + c as a - (b - c): a term's sign in the sum is the product of the
  // operators before it.
  bool Negative = false;
  // Traced for 10 - 4 + 3, held as 10 - (4 - 3): the first minus sets Negative and gives the step
  // - 4; the second clears it and gives + 3. The running value goes 10, 6, 9, which is also what
  // the tree gives.
  for (TDozExpression* Link = this; Link->FExpression; Link = Link->FExpression.get()) {
    if (Link->FOperator != dboPlus && Link->FOperator != dboMinus) return;
    if (Link->FOperator == dboMinus) Negative = !Negative;
    TDozExpression* Next = Link->FExpression.get();
    if (!IsNumber(Next->FTerm.get())) return;
    const TDozDataBinaryOperator Op = Negative ? dboMinus : dboPlus;
    const TDozDataType* TermType = Next->FTerm->DataType();
    // The type follows the running sum so far, not the nested type from Prepare, because the steps
    // group the terms differently from the tree.
    const TDozDataType* Type = TDozDataType::GetResultDataType(Op, *Running, *TermType);
    // Booleans add to nothing: such a chain keeps the tree's order.
    if (Type == nullptr) return;
    // The same rule for nulls as in ResultTypeOf. That function isn't used here because it raises
    // an error where this plan must simply give way to the tree's order.
    if (Next->FExpression) {
      if ((Running->Nullable() || TermType->Nullable()) && !Type->Nullable())
        if (const TDozDataType* Nullable = Type->GetNullableType(true)) Type = Nullable;
    } else {
      // The last step takes the type already announced by Prepare, so that CalcResult is written
      // in the type that DataType() reports.
      Type = FDataType;
    }
    Steps.push_back({Next, Op, Type});
    Running = Type;
  }
  FInOrderSteps = std::move(Steps);
}

void TDozExpression::CalculateInOrder(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  // The running value lives in the first term's FValue; the last step writes into CalcResult.
  TDozDataValue& Running = FTerm->FValue;
  // The previous calculation left the running value in the type of its last intermediate step,
  // which may differ from the first term's type.
  ReadyFor(Running, *FTerm->DataType());
  FTerm->CalculateChain(Running, RltnIdxs);
  const TDozDataType* RunningType = FTerm->DataType();
  for (size_t I = 0; I < FInOrderSteps.size(); ++I) {
    const TInOrderStep& Step = FInOrderSteps[I];
    TDozTerm& Term = *Step.Link->FTerm;
    // Each further term is calculated into its own FValue, so the running value in the first term
    // isn't disturbed.
    Term.CalculateChain(Term.FValue, RltnIdxs);
    // A plan has at least two steps. With two, the first writes back into Running and the second
    // into CalcResult. Where Running is both operand and result, CalculateStep deals with a change
    // of type.
    CalculateStep(Step.Op, Running, Term.FValue, I + 1 < FInOrderSteps.size() ? Running : CalcResult,
                  *RunningType, *Term.DataType(), *Step.Type);
    RunningType = Step.Type;
  }
}

void TDozExpression::Calculate(TDozDataValue& CalcResult) {
  TDozRltnIdxSet RltnIdxs;
  Calculate(CalcResult, RltnIdxs);
}

void TDozExpression::Calculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  // The compiled form is tried first. When it returns false the value is worked out again from the
  // tree, which also raises the errors with their text.
  if (FNumericForm) {
    TDozNumber Value;
    if (FNumericForm->Calculate(Value, RltnIdxs)) {
      FNumericForm->Store(Value, CalcResult);
      return;
    }
  }
  try {
    if (FDataType == nullptr) RaiseNotPrepared();
    if (!FExpression) {
      FTerm->CalculateChain(CalcResult, RltnIdxs);
    } else if (!FInOrderSteps.empty()) {
      CalculateInOrder(CalcResult, RltnIdxs);
    } else {
      // The two operands need separate places: the term's value goes into its FValue and the value
      // of the rest into FIntermediateValue. Both belong to nodes of this tree, so one prepared
      // tree can't serve two calculations at the same time.
      FTerm->CalculateChain(FTerm->FValue, RltnIdxs);
      FExpression->Calculate(FIntermediateValue, RltnIdxs);
      CalculateStep(FOperator, FTerm->FValue, FIntermediateValue, CalcResult, *FTerm->DataType(),
                    *FExpression->DataType(), *FDataType);
    }
  } catch (const TFloatOverflow&) {
    // CalculateChain lets the overflow through, so the message shows the whole expression and not
    // just one term. An overflow inside the nested Calculate above has already become error 43
    // with the text of that part.
    throw EDozEngine(43, {WrittenText()});
  }
  // An empty value counts as no result, except for the char type, where empty is accepted.
  if (TDozDataType::IsEmpty(CalcResult) && (FDataType == nullptr ||
                                            FDataType->ColumnType() != kColumnTypeChar))
    throw EDozEngine(161, {});
}

// Takes effect only when the expression is one factor; for a sum or a product the call does
// nothing.
void TDozExpression::SetReferenceExpression(const TDozExpression& Expression) {
  if (TDozFactor* Factor = SingleFactor()) Factor->SetReferenceExpression(Expression);
}

// Goes over all terms of the sum and all factors of each term. A function factor hands the list on
// to its arguments through TDozFunction::SetVariables.
void TDozExpression::SetVariables(TDozSqlVariableList* Variables) {
  for (const TDozExpression* E = this; E != nullptr; E = E->FExpression.get())
    for (TDozTerm* T = E->FTerm.get(); T != nullptr; T = T->Term())
      if (T->Factor() != nullptr) T->Factor()->SetVariables(Variables);
}

namespace {
// Set while a TDozChainsAsWritten lives: SqlText and TplText then write additive chains as
// written.
thread_local bool WritingChainsAsWritten = false;

// Term text, then each further term with the sign it has in the sum. The tree holds a - b + c
// as a - (b - c): a term's sign is the product of the operators before it, so that the text,
// parsed or compiled again, gives this tree (and calculates in the same order).
template <class TTermText>
String ChainAsWritten(const TDozExpression& Head, TTermText TermText) {
  String Text = Head.Term() != nullptr ? TermText(*Head.Term()) : String();
  // For 10 - (4 + (3 - 2)) the signs come out as minus, minus, plus: the plus in the middle keeps
  // Negative set and the last minus clears it. The text is 10 - 4 - 3 + 2, and both forms give 5.
  bool Negative = false;
  for (const TDozExpression* Link = &Head; Link->Expression() != nullptr; Link = Link->Expression()) {
    if (Link->BinaryOperator() == dboMinus) Negative = !Negative;
    const TDozExpression& Next = *Link->Expression();
    Text += Negative ? u" - " : u" + ";
    if (Next.Term() != nullptr) Text += TermText(*Next.Term());
  }
  return Text;
}
}  // namespace

// The flag is kept per thread, so a guard doesn't change the texts that other threads write.
TDozChainsAsWritten::TDozChainsAsWritten() : FWas(WritingChainsAsWritten) {
  WritingChainsAsWritten = true;
}

// Puts the earlier state back instead of plain false, so that the end of an inner guard doesn't
// switch off an outer one.
TDozChainsAsWritten::~TDozChainsAsWritten() { WritingChainsAsWritten = FWas; }

String TDozExpression::SqlText() const {
  // Under the guard the chain is written flat with its effective signs. Otherwise the rest goes in
  // brackets and shows the tree's own shape: a - b + c reads a - (b - c). A single term gives the
  // same text both ways.
  if (WritingChainsAsWritten && FExpression)
    return ChainAsWritten(*this, [](const TDozTerm& Term) { return Term.SqlText(); });
  String Text = FTerm ? FTerm->SqlText() : String();
  if (!FExpression) return Text;
  Text += FOperator == dboMinus ? u" - " : u" + ";
  Text += u"(" + FExpression->SqlText() + u")";
  return Text;
}

// Works in two walks: the first gathers pairs of internal and written name from Written, the
// second gives the written names to the matching columns and outer references of this tree.
// Written itself isn't changed.
void TDozExpression::TakeNamesAsWritten(TDozExpression& Written) {
  // The internal names of Written's columns and their names as written.
  struct TCollect : TDozSyntaxNodeVisitor {
    std::vector<std::pair<String, String>> Names;
    bool PerformOperation(TDozSyntaxNode& Node) override {
      if (auto* Factor = dynamic_cast<TDozSimpleFactor*>(&Node))
        if (Factor->Kind() == sftColumn && !Factor->NameAsWritten().empty())
          Names.emplace_back(Factor->ColumnNameOrLiteral(), Factor->NameAsWritten());
      return true;
    }
  } Collect;
  Written.TraverseDepthFirst(Collect);
  if (Collect.Names.empty()) return;
  struct TGive : TDozSyntaxNodeVisitor {
    const std::vector<std::pair<String, String>>* Names;
    bool PerformOperation(TDozSyntaxNode& Node) override {
      auto* Factor = dynamic_cast<TDozSimpleFactor*>(&Node);
      if (Factor == nullptr) return true;
      // A column shows its own name; an outer reference was prepared by the internal name.
      const String* Internal = Factor->Kind() == sftColumn && Factor->NameAsWritten().empty()
                                   ? &Factor->ColumnNameOrLiteral()
                               : Factor->Kind() == sftOuterReference ? &Factor->NameAsWritten()
                                                                      : nullptr;
      if (Internal == nullptr || Internal->empty()) return true;
      // The names are compared without regard to case. When an internal name was gathered more
      // than once, the first written form wins.
      for (const auto& [Name, AsWritten] : *Names)
        if (SameText(Name, *Internal)) {
          Factor->SetNameAsWritten(AsWritten);
          break;
        }
      return true;
    }
  } Give;
  Give.Names = &Collect.Names;
  TraverseDepthFirst(Give);
}

String TDozExpression::SourceText() const {
  // The guard has to be a named local. An unnamed temporary would end with its own statement,
  // before SqlText runs.
  const TDozChainsAsWritten Scope;
  return SqlText();
}

String TDozExpression::WrittenText() const { return TextAsWritten(*this); }

String TDozExpression::TplText() const {
  if (WritingChainsAsWritten && FExpression)
    return ChainAsWritten(*this, [](const TDozTerm& Term) { return Term.EasyText(); });
  String Text = FTerm ? FTerm->EasyText() : String();
  if (FExpression) {
    Text += FOperator == dboMinus ? u" - " : u" + ";
    Text += u"(" + FExpression->TplText() + u")";
  }
  return Text;
}

bool TDozExpression::IsAggregated() const {
  return (FTerm && FTerm->IsAggregated()) || (FExpression && FExpression->IsAggregated());
}

// Missing parts count as constant, so an expression without a term is constant too.
bool TDozExpression::IsConstant() const {
  return (!FTerm || FTerm->IsConstant()) && (!FExpression || FExpression->IsConstant());
}

// Gives the factor only when the expression is neither a sum nor a product, and null otherwise.
// The tests for column, literal and parameter rest on this. A sign belongs to the factor and isn't
// looked at here.
TDozFactor* TDozExpression::SingleFactor() const {
  if (FExpression || !FTerm || FTerm->Term() != nullptr) return nullptr;
  return FTerm->Factor();
}

bool TDozExpression::IsColumnName() const {
  const TDozFactor* Factor = SingleFactor();
  return Factor != nullptr && Factor->IsColumnName();
}

bool TDozExpression::IsLiteral() const {
  const TDozFactor* Factor = SingleFactor();
  return Factor != nullptr && Factor->IsLiteral();
}

bool TDozExpression::IsParam() const {
  const TDozFactor* Factor = SingleFactor();
  return Factor != nullptr && Factor->IsParam();
}

// Anything but a literal gives an empty string, just as an empty literal may. A caller who must
// tell them apart asks IsLiteral first.
String TDozExpression::LiteralValue() const {
  return IsLiteral() ? SingleFactor()->GetLiteralValue() : String();
}

AnsiString TDozExpression::LiteralValueAnsi() const {
  return IsLiteral() ? SingleFactor()->GetLiteralValueAnsi() : AnsiString();
}

void TDozExpression::CollectTables(std::vector<String>& Tables) const {
  if (FTerm) FTerm->CollectTables(Tables);
  if (FExpression) FExpression->CollectTables(Tables);
}

String TDozExpression::InvolvedTables() const {
  std::vector<String> Tables;
  CollectTables(Tables);
  rtl::TStringList List;
  // CollectTables may name a table several times. The list must be sorted before the names are
  // added, since a string list ignores duplicates only while it is sorted.
  List.SetSorted(true);
  List.SetDuplicates(rtl::dupIgnore);
  for (const String& Table : Tables) List.Add(Table);
  return List.CommaText();
}

// Compares the shape of the trees and not their value: a + b and b + a are different.
bool TDozExpression::IsSyntacticallyEqual(const TDozExpression& Other) const {
  if (FOperator != Other.FOperator) return false;
  if (!FTerm || !Other.FTerm) {
    if (FTerm || Other.FTerm) return false;
  } else if (!FTerm->IsSyntacticallyEqual(*Other.FTerm)) {
    return false;
  }
  if (!FExpression || !Other.FExpression) return !FExpression && !Other.FExpression;
  return FExpression->IsSyntacticallyEqual(*Other.FExpression);
}

// The compiled form was built with the old names and has to go. The steps can stay, since no
// expression node is replaced and the types aren't touched.
void TDozExpression::ReplaceAlias(const String& Alias, const String& InternalName) {
  FNumericForm.reset();
  if (FTerm) FTerm->ReplaceAlias(Alias, InternalName);
  if (FExpression) FExpression->ReplaceAlias(Alias, InternalName);
}

void TDozExpression::ConvertColumnsToOuterRefs() {
  FNumericForm.reset();
  if (FTerm) FTerm->ConvertColumnsToOuterRefs();
  if (FExpression) FExpression->ConvertColumnsToOuterRefs();
}

void TDozExpression::ResetAggregations() {
  if (FTerm) FTerm->ResetAggregations();
  if (FExpression) FExpression->ResetAggregations();
}

void TDozExpression::CalcAggregations() {
  if (FTerm) FTerm->CalcAggregations();
  if (FExpression) FExpression->CalcAggregations();
}

// The node itself comes before its children, then the term, then the rest. The visitor's return
// value isn't used, so a visitor can't cut the walk short by returning false.
void TDozExpression::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FTerm) FTerm->TraverseDepthFirst(Visitor);
  if (FExpression) FExpression->TraverseDepthFirst(Visitor);
}

// ---- TDozTerm ----

TDozTerm::TDozTerm() = default;

TDozTerm::~TDozTerm() {
  ReleaseNodeValue(FValue);
}

std::unique_ptr<TDozTerm> TDozTerm::CreateSimple(std::unique_ptr<TDozFactor> Factor) {
  auto Term = std::make_unique<TDozTerm>();
  Term->FDataType = Factor->DataType();
  Term->FFactor = std::move(Factor);
  return Term;
}

// FValue isn't copied: it owns its buffers, and two terms sharing them would free them twice.
std::unique_ptr<TDozTerm> TDozTerm::CreateCopy() const {
  auto Copy = std::make_unique<TDozTerm>();
  if (FFactor) Copy->FFactor = FFactor->CreateCopy();
  if (FTerm) Copy->FTerm = FTerm->CreateCopy();
  Copy->FOperator = FOperator;
  Copy->FDataType = FDataType;
  return Copy;
}

void TDozTerm::SetFactor(std::unique_ptr<TDozFactor> Factor) {
  FFactor = std::move(Factor);
}

void TDozTerm::SetTerm(std::unique_ptr<TDozTerm> Term) {
  FTerm = std::move(Term);
}

void TDozTerm::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                       const TDozOuterReferenceCallback& OuterReferenceCallback) {
  // All factors are prepared first, because the types worked out in the second loop need the type
  // of every factor.
  for (TDozTerm* Link = this; Link != nullptr; Link = Link->FTerm.get()) {
    if (!Link->FFactor) RaiseIncomplete();
    Link->FFactor->Prepare(Context, Options, OuterReferenceCallback);
  }
  const TDozDataType* SoFar = FFactor->DataType();
  // Each later link gets the type of the product up to and including its own factor. For a * b /
  // c, the link of b has the type of a * b and the link of c the type of the whole.
  for (TDozTerm* Link = this; Link->FTerm; Link = Link->FTerm.get()) {
    TDozTerm* Next = Link->FTerm.get();
    SoFar = ResultTypeOf(Link->FOperator, SoFar, Next->FFactor->DataType());
    Next->FDataType = SoFar;
  }
  // The head is the exception: it carries the type of the whole product, as this is what the
  // expression asks for. The type of its own factor must be read from FFactor.
  FDataType = SoFar;
}

void TDozTerm::Calculate(TDozDataValue& CalcResult) {
  TDozRltnIdxSet RltnIdxs;
  Calculate(CalcResult, RltnIdxs);
}

void TDozTerm::Calculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  try {
    CalculateChain(CalcResult, RltnIdxs);
  } catch (const TFloatOverflow&) {
    throw EDozEngine(43, {WrittenText()});
  }
}

// Calculates the product without turning an overflow into an error, so that the caller can report
// it with its own text: Calculate with the term's, TDozExpression with the whole expression's.
void TDozTerm::CalculateChain(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  if (FDataType == nullptr) RaiseNotPrepared();
  if (!FTerm) {
    FFactor->DoCalculate(CalcResult, RltnIdxs);
    return;
  }
  // The running value lives in this link's FValue; the last step writes into CalcResult.
  ReadyFor(FValue, *FFactor->DataType());
  FFactor->DoCalculate(FValue, RltnIdxs);
  const TDozDataType* RunningType = FFactor->DataType();
  // The links run from left to right, as the operators were written. For 12 / 4 * 3 the running
  // value goes 12, 3, 9; working from the right would divide 12 by 12.
  for (TDozTerm* Link = this; Link->FTerm; Link = Link->FTerm.get()) {
    TDozTerm* Next = Link->FTerm.get();
    TDozFactor& Factor = *Next->FFactor;
    Factor.DoCalculate(Factor.FValue, RltnIdxs);
    // TDozExpression may pass this very FValue as CalcResult. Target is then the running value in
    // the last step too, which CalculateStep allows for.
    TDozDataValue& Target = Next->FTerm ? FValue : CalcResult;
    CalculateStep(Link->FOperator, FValue, Factor.FValue, Target, *RunningType,
                  *Factor.DataType(), *Next->FDataType);
    RunningType = Next->FDataType;
  }
}

String TDozTerm::SqlText() const {
  String Text = FFactor ? FFactor->SqlText() : String();
  if (FTerm) Text += TermOperatorText(FOperator, true) + FTerm->SqlText();
  return Text;
}

String TDozTerm::WrittenText() const { return TextAsWritten(*this); }

String TDozTerm::EasyText() const {
  String Text = FFactor ? FFactor->EasyText() : String();
  if (FTerm) Text += TermOperatorText(FOperator, false) + FTerm->EasyText();
  return Text;
}

bool TDozTerm::IsAggregated() const {
  return (FFactor && FFactor->IsAggregated()) || (FTerm && FTerm->IsAggregated());
}

bool TDozTerm::IsConstant() const {
  return (!FFactor || FFactor->IsConstant()) && (!FTerm || FTerm->IsConstant());
}

void TDozTerm::CollectTables(std::vector<String>& Tables) const {
  if (FFactor) FFactor->CollectTables(Tables);
  if (FTerm) FTerm->CollectTables(Tables);
}

bool TDozTerm::IsSyntacticallyEqual(const TDozTerm& Other) const {
  if (FOperator != Other.FOperator) return false;
  if (!FFactor || !Other.FFactor) {
    if (FFactor || Other.FFactor) return false;
  } else if (!FFactor->IsSyntacticallyEqual(*Other.FFactor)) {
    return false;
  }
  if (!FTerm || !Other.FTerm) return !FTerm && !Other.FTerm;
  return FTerm->IsSyntacticallyEqual(*Other.FTerm);
}

void TDozTerm::ReplaceAlias(const String& Alias, const String& InternalName) {
  if (FFactor) FFactor->ReplaceAlias(Alias, InternalName);
  if (FTerm) FTerm->ReplaceAlias(Alias, InternalName);
}

void TDozTerm::ConvertColumnsToOuterRefs() {
  if (FFactor) FFactor->ConvertColumnsToOuterRefs();
  if (FTerm) FTerm->ConvertColumnsToOuterRefs();
}

void TDozTerm::ResetAggregations() {
  if (FFactor) FFactor->ResetAggregations();
  if (FTerm) FTerm->ResetAggregations();
}

void TDozTerm::CalcAggregations() {
  if (FFactor) FFactor->CalcAggregations();
  if (FTerm) FTerm->CalcAggregations();
}

void TDozTerm::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FFactor) FFactor->TraverseDepthFirst(Visitor);
  if (FTerm) FTerm->TraverseDepthFirst(Visitor);
}

// ---- TDozFactor ----

TDozFactor::~TDozFactor() {
  // CalculateChain keeps the factor's operand here from one calculation to the next, so it is
  // freed only with the factor.
  ReleaseNodeValue(FValue);
}

void TDozFactor::Calculate(TDozDataValue& CalcResult) {
  TDozRltnIdxSet RltnIdxs;
  DoCalculate(CalcResult, RltnIdxs);
}

String TDozFactor::SignText() const {
  return FSign == sfsMinus ? u"-" : FSign == sfsPlus ? u"+" : u"";
}

// Negates in place, with the same value as operand and result. FDataType must be set by then. A
// plus sign changes nothing.
void TDozFactor::ApplySign(TDozDataValue& CalcResult) const {
  if (FSign == sfsMinus) FDataType->CalculateWith(duoMinus, CalcResult, CalcResult, *FDataType);
}

// A factor whose type isn't known yet passes, and a plus sign is accepted for every type.
void TDozFactor::CheckSign() const {
  // The number types (and the null type) negate a value; every other type refuses to.
  if (FSign == sfsMinus && FDataType != nullptr && !FDataType->IsIntegerType() &&
      !FDataType->IsFloatType() && !FDataType->IsNullType())
    throw EDozEngine(44, {u"-" + FDataType->SqlName()});
}

// Only sign and type are taken over. FValue stays out because it owns its buffers.
void TDozFactor::CopyFactorTo(TDozFactor& Copy) const {
  Copy.FSign = FSign;
  Copy.FDataType = FDataType;
}

// ---- TDozFunction ----

TDozFunction::~TDozFunction() = default;

// The pointer is let go only after Add has succeeded. If Add raises, the unique_ptr still frees
// the argument.
void TDozFunction::AddArgument(std::unique_ptr<TDozExpression> Argument) {
  FArgumentList.Add(Argument.get());
  Argument.release();
}

// A call without arguments counts as constant here.
bool TDozFunction::GetIsConstant() const {
  for (const TDozExpression* Argument : FArgumentList)
    if (!Argument->IsConstant()) return false;
  return true;
}

bool TDozFunction::IsAggregated() const {
  if (IsAggregation()) return true;
  for (const TDozExpression* Argument : FArgumentList)
    if (Argument->IsAggregated()) return true;
  return false;
}

// Only the arguments are compared. That both calls are of the same function has to be checked by
// the derived class, as TZuvudOdFunction does.
bool TDozFunction::IsSyntacticallyEqual(const TDozFunction& Other) const {
  if (ArgumentCount() != Other.ArgumentCount()) return false;
  for (int32_t I = 0; I < ArgumentCount(); ++I)
    if (!GetArgument(I)->IsSyntacticallyEqual(*Other.GetArgument(I))) return false;
  return true;
}

void TDozFunction::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                           const TDozOuterReferenceCallback& OuterReferenceCallback) {
  for (int32_t I = 0; I < ArgumentCount(); ++I) {
    TDozExpression& Argument = *GetArgument(I);
    Argument.Prepare(Context, Options, OuterReferenceCallback);
    if (Argument.DataType() != nullptr) continue;
    // No type after Prepare means a lone factor, since ResultTypeOf has already raised error 44
    // for an untyped part of a sum or product. A parameter standing alone can still take the type
    // the function wants at this position.
    auto* Factor = dynamic_cast<TDozSimpleFactor*>(Argument.SingleFactor());
    const int16_t ColumnType = GetParameterColumnType(I);
    // A negative column type means that the function names no type for this position, so there is
    // nothing to give the parameter.
    if (ColumnType < 0 || Factor == nullptr)
      throw EDozEngine(44, {u"Unknown parameter type: \"" +
                            (Factor != nullptr ? Factor->ParameterName() : Argument.SqlText()) +
                            u"\""});
    Factor->ChangeType(ColumnType, Options);
    // The new type is so far known only to the factor. Preparing again carries it up through the
    // term into the argument's own DataType().
    Argument.Prepare(Context, Options, OuterReferenceCallback);
  }
}

void TDozFunction::ResetAggregations() {
  for (TDozExpression* Argument : FArgumentList) Argument->ResetAggregations();
}

void TDozFunction::CalcAggregations() {
  for (TDozExpression* Argument : FArgumentList) Argument->CalcAggregations();
}

void TDozFunction::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (TDozExpression* Argument : FArgumentList) Argument->TraverseDepthFirst(Visitor);
}

void TDozFunction::CollectTables(std::vector<String>& Tables) const {
  for (const TDozExpression* Argument : FArgumentList) Argument->CollectTables(Tables);
}

void TDozFunction::Calculate(TDozDataValue& CalcResult) {
  TDozRltnIdxSet RltnIdxs;
  DoCalculate(CalcResult, RltnIdxs);
}

void TDozFunction::ReplaceAlias(const String& Alias, const String& InternalName) {
  for (TDozExpression* Argument : FArgumentList) Argument->ReplaceAlias(Alias, InternalName);
}

void TDozFunction::ConvertColumnsToOuterRefs() {
  for (TDozExpression* Argument : FArgumentList) Argument->ConvertColumnsToOuterRefs();
}

void TDozFunction::SetVariables(TDozSqlVariableList* Variables) {
  for (TDozExpression* Argument : FArgumentList) Argument->SetVariables(Variables);
}

// Stops at the first null argument and returns false. The arguments after it then still hold their
// earlier values, and their relations aren't added to RltnIdxs, so the caller must not read any
// ResultValue after false.
bool TDozFunction::CalculateArguments(TDozRltnIdxSet& RltnIdxs) {
  for (TDozExpression* Argument : FArgumentList) {
    Argument->Calculate(Argument->ResultValue, RltnIdxs);
    if (Argument->DataType()->IsNull(Argument->ResultValue)) return false;
  }
  return true;
}

void TDozFunction::CopyArgumentsTo(TDozFunction& Copy) const {
  for (const TDozExpression* Argument : FArgumentList) Copy.AddArgument(Argument->CreateCopy());
  Copy.FResultType = FResultType;
}

// A call without arguments gets no brackets at all, just its name.
String TDozFunction::ArgumentsText(bool Sql) const {
  if (ArgumentCount() == 0) return String();
  String Text = u"(";
  for (int32_t I = 0; I < ArgumentCount(); ++I) {
    if (I > 0) Text += u", ";
    Text += Sql ? GetArgument(I)->SqlText() : GetArgument(I)->TplText();
  }
  return Text + u")";
}

// ---- TZuvudOdFunction ----

TZuvudOdFunction::TZuvudOdFunction(const TDozDataFunc& DataFunc) : FDataFunc(DataFunc) {}

int16_t TZuvudOdFunction::GetParameterColumnType(int32_t ParamIndex) const {
  return FDataFunc.GetParameterColumnType(ParamIndex);
}

void TZuvudOdFunction::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                               const TDozOuterReferenceCallback& OuterReferenceCallback) {
  TDozFunction::Prepare(Context, Options, OuterReferenceCallback);
  // Arguments left out at the end become real default arguments, so the function always finds
  // values up to MaxParams. With three parameters and one argument given, two are added. A second
  // Prepare finds the list full and adds none, and the texts show the added ones too.
  while (ArgumentCount() < FDataFunc.MaxParams()) {
    auto Default = TDozExpression::CreateDefaultValue(GetParameterColumnType(ArgumentCount()));
    Default->Prepare(Context, Options, OuterReferenceCallback);
    AddArgument(std::move(Default));
  }
  // Rebuilt on every Prepare, after the defaults are in place, because the types may have changed.
  // The pointers lead to the values inside the argument nodes, so they stay good only as long as
  // those nodes do.
  FArgumentValues.clear();
  FArgumentTypes.clear();
  for (int32_t I = 0; I < FDataFunc.MaxParams(); ++I) {
    FArgumentValues.push_back(&GetArgument(I)->ResultValue);
    FArgumentTypes.push_back(GetArgument(I)->DataType());
  }
  FResultType = FDataFunc.CalcResultType(FArgumentTypes);
}

void TZuvudOdFunction::DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  if (FResultType == nullptr) RaiseNotPrepared();
  // One null argument makes the whole call null, and the function itself isn't called.
  if (!CalculateArguments(RltnIdxs)) {
    FResultType->SetNull(CalcResult);
    return;
  }
  FDataFunc.Calculate(FArgumentValues, FArgumentTypes, CalcResult, *FResultType);
}

String TZuvudOdFunction::GetSqlText() const {
  String Name = FDataFunc.Name();
  for (char16_t& C : Name) C = UpCaseLatin1W(C);
  return Name + ArgumentsText(true);
}

String TZuvudOdFunction::GetEasyText() const {
  return FDataFunc.Name() + ArgumentsText(false);
}

std::unique_ptr<TDozFunction> TZuvudOdFunction::CreateCopy() const {
  auto Copy = std::make_unique<TZuvudOdFunction>(FDataFunc);
  CopyArgumentsTo(*Copy);
  // The value pointers must lead to the copy's own arguments; taken from the source they would
  // read the source's values. The types can be shared. If the source wasn't prepared, the loop
  // does nothing and the copy needs a Prepare too.
  for (int32_t I = 0; I < static_cast<int32_t>(FArgumentTypes.size()); ++I) {
    Copy->FArgumentValues.push_back(&Copy->GetArgument(I)->ResultValue);
    Copy->FArgumentTypes.push_back(FArgumentTypes[static_cast<size_t>(I)]);
  }
  return Copy;
}

bool TZuvudOdFunction::IsSyntacticallyEqual(const TDozFunction& Other) const {
  const auto* OtherCall = dynamic_cast<const TZuvudOdFunction*>(&Other);
  // Functions are told apart by the address of their TDozDataFunc. It is held by reference, so it
  // must outlive the call and all its copies.
  return OtherCall != nullptr && &OtherCall->FDataFunc == &FDataFunc &&
         TDozFunction::IsSyntacticallyEqual(Other);
}

// ---- TDozSqlValueSet ----

std::unique_ptr<TDozSqlValueSet> TDozSqlValueSet::CreateCopy() const {
  auto Copy = std::make_unique<TDozSqlValueSet>();
  for (const TDozExpression* Expression : FExpressions)
    Copy->AddExpression(Expression->CreateCopy());
  return Copy;
}

void TDozSqlValueSet::AddExpression(std::unique_ptr<TDozExpression> Expression) {
  // The same order as in TDozFunction::AddArgument, for the same reason.
  FExpressions.Add(Expression.get());
  Expression.release();
}

String TDozSqlValueSet::SqlText() const {
  // An empty set gives a pair of brackets here, while EasyText writes no brackets and gives an
  // empty text.
  String Text = u"(";
  for (int32_t I = 0; I < ExpressionCount(); ++I) {
    if (I > 0) Text += u", ";
    Text += GetExpressions(I)->SqlText();
  }
  return Text + u")";
}

String TDozSqlValueSet::EasyText() const {
  String Text;
  for (int32_t I = 0; I < ExpressionCount(); ++I) {
    if (I > 0) Text += u", ";
    Text += GetExpressions(I)->TplText();
  }
  return Text;
}

void TDozSqlValueSet::TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (TDozExpression* Expression : FExpressions) Expression->TraverseDepthFirst(Visitor);
}

}  // namespace doz
