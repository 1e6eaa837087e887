/*
 * Turns SQL text into expression and condition trees, evaluates them, and derives index ranges
 * from conditions. A calculation or condition parses its source into a local tree and stores it
 * once it is prepared, so a null tree means that evaluation is refused. For an index range, a
 * condition's AND chain is walked into column ratings that own copies of their bounds; the ratings
 * are merged and sorted in place, scored against the relation's indexes, laid out as start and end
 * bounds per index level, and written as two keys. That order matters, since the bounds are looked
 * up in the merged ratings. A range may hold more records than the condition accepts but must not
 * lose one, so the condition still has to be evaluated on the records read.
 */
#include "engine/sql/DozSqlAdapters.h"

#include <algorithm>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/dwUtils.h"
#include "engine/sql/DozSqlFunctions.h"
#include "engine/sql/DozSqlParser.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/DozRelation.h"

namespace doz {

namespace {

// Null without an environment, which is the normal case for a condition built over a finished
// tree. The parser is then started with no catalog.
TDozCatalog* EnvironmentCatalog(TTplDbEnvironment* Environment) {
  return Environment != nullptr ? Environment->Catalog() : nullptr;
}

// Raises 9999 when the context, its accessor set or the accessor itself is absent, so callers can
// use the reference without a check of their own.
TDozAccessor& RelationAccessor(TTplContext* Context, TDozRltnIdx RltnIdx) {
  TDozAccessorSet* Accessors = Context != nullptr ? Context->AccessorSet() : nullptr;
  TDozAccessor* Accessor = Accessors != nullptr ? Accessors->GetAccessor(RltnIdx) : nullptr;
  if (Accessor == nullptr) throw EDozEngine(9999, String());
  return *Accessor;
}

// The column of an operand that is a single column reference; null otherwise.
TDozSimpleFactor* ColumnFactor(TDozExpression* Operand) {
  if (Operand == nullptr || !Operand->IsColumnName()) return nullptr;
  return dynamic_cast<TDozSimpleFactor*>(Operand->SingleFactor());
}

// A null operand counts as not constant; the BETWEEN branch of RateFactor relies on this when it
// tests its lower operand.
bool IsConstantOperand(TDozExpression* Operand) {
  return Operand != nullptr && Operand->IsConstant();
}

// A prepared call of sftLikeLower or sftLikeUpper on a copy of Pattern and the escape character.
std::unique_ptr<TDozExpression> LikeBound(TFunctionId Id, const TDozExpression& Pattern,
                                          char16_t Escape, TTplContext& Context) {
  // The bound stays a function call instead of a finished text and is calculated only when
  // CalculateIndexInfo builds a key. It is prepared here because that method reads the bound's
  // data type and calculates it without preparing anything.
  auto Function = std::make_unique<TSqlStdFunction>(Id);
  Function->AddArgument(Pattern.CreateCopy());
  Function->AddArgument(TDozExpression::CreateLiteral(String(1, Escape), kColumnTypeWideString));
  auto Factor = std::make_unique<TDozSimpleFactor>();
  Factor->SetSqlFunction(std::move(Function));
  std::unique_ptr<TDozExpression> Bound =
      TDozExpression::CreateSimple(TDozTerm::CreateSimple(std::move(Factor)));
  Bound->Prepare(Context, TDozPrepareOptions());
  return Bound;
}

// Rates how far an operator narrows an index range. LIKE 'abc%' gives 3 because the known start
// bounds the range, while LIKE '%abc' gives 0. A BETWEEN that arrives here unsplit also falls to 0
// and adds no rating.
int16_t OperatorRating(TDozComparisonOperator Op, TDozExpression& Other) {
  switch (Op) {
    case tcoEqual:
    case tcoEqualNull:
      return 4;
    case tcoLess:
    case tcoGreater:
      return 1;
    case tcoLessOrEqual:
    case tcoGreaterOrEqual:
      return 2;
    case tcoLike: {
      const String Pattern = Other.LiteralValue();
      return Pattern.empty() || Pattern[0] != u'%' ? 3 : 0;
    }
    default:
      return 0;
  }
}

// One rating: Column Op Other.
void RateComparison(TDozComparisonOperator Op, TDozSimpleFactor& Column, TDozExpression& Other,
                    char16_t Escape, TTplContext& Context, TDozTableRatingArray& TableRatings) {
  int16_t Rating = OperatorRating(Op, Other);
  if (Rating == 0) return;
  // The NULL literal bounds nothing: its comparison is unknown for every record, and no key
  // can be made of its type.
  if (Other.DataType() == nullptr || Other.DataType()->IsNullType()) return;
  // Equality and LIKE set both sides; < and <= set only the upper one, > and >= only the lower
  // one.
  const bool SetsLower = Op != tcoLess && Op != tcoLessOrEqual;
  const bool SetsUpper = Op != tcoGreater && Op != tcoGreaterOrEqual;
  TDozSimpleFactor* OtherColumn = ColumnFactor(&Other);
  const TDozRltnIdx JoinedRltnIdx = OtherColumn != nullptr ? OtherColumn->RltnIdx() : 0;
  const TDozRltnIdx RltnIdx = Column.RltnIdx();
  // A column of the record being tested («n = id», «n >= n») is no bound of its index: a bound
  // is computed once for the range, from whatever record the accessor held then.
  if (JoinedRltnIdx == RltnIdx) return;
  auto Table = std::find_if(TableRatings.begin(), TableRatings.end(),
                            [&](const TDozTableRating& T) { return T.RltnIdx == RltnIdx; });
  // A relation the caller does not rate has no entry to land in.
  if (Table == TableRatings.end()) return;
  // Entries are kept per column and joined relation, so a bound taken from a constant and one
  // taken from another relation's column do not mix. MergeRatings later leaves one entry per
  // column.
  auto Entry = std::find_if(Table->FieldRatings.begin(), Table->FieldRatings.end(),
                            [&](const TDozFieldRating& F) {
                              return F.FieldNo == Column.FieldNo() &&
                                     F.JoinedRltnIdx == JoinedRltnIdx;
                            });
  // A comparison that supplies the missing side closes the range: n >= 5 rates 2 with a lower
  // bound, then n < 9 finds no upper bound, raises the rating to 3 and leaves the 5 in place.
  // Otherwise only a higher rating replaces the entry: after n >= 5, the weaker n > 7 is dropped
  // and the range still starts at 5, which is wider but loses no record.
  if (Entry != Table->FieldRatings.end()) {
    const bool OnlyLower = SetsLower && !SetsUpper;
    const bool OnlyUpper = SetsUpper && !SetsLower;
    if ((OnlyLower && Entry->LowerBound == nullptr) || (OnlyUpper && Entry->UpperBound == nullptr))
      Rating = 3;
    else if (Entry->Rating >= Rating)
      return;
  } else {
    Table->FieldRatings.emplace_back();
    Entry = Table->FieldRatings.end() - 1;
  }
  if (Op == tcoLike) {
    Entry->LowerBound = LikeBound(sftLikeLower, Other, Escape, Context);
    Entry->UpperBound = LikeBound(sftLikeUpper, Other, Escape, Context);
  } else {
    // The rating owns copies, so it does not depend on the condition tree. A side the operator
    // does not set keeps the bound an earlier comparison gave it.
    if (SetsLower) Entry->LowerBound = Other.CreateCopy();
    if (SetsUpper) Entry->UpperBound = Other.CreateCopy();
  }
  Entry->FieldNo = Column.FieldNo();
  Entry->JoinedRltnIdx = JoinedRltnIdx;
  Entry->Rating = Rating;
  Entry->IsFixed = false;
}

// Declared ahead because RateCondition and RateFactor call each other for nested conditions.
void RateFactor(TDozBooleanFactor& Factor, TTplContext& Context,
                TDozTableRatingArray& TableRatings);

void RateCondition(TDozSearchCondition& Condition, TTplContext& Context,
                   TDozTableRatingArray& TableRatings) {
  if (Condition.SearchCondition() != nullptr) return;  // an OR rest: nothing is certain
  // Every term of an AND chain must hold, so each factor may narrow the range independently of the
  // others.
  for (TDozBooleanTerm* Term = Condition.BooleanTerm(); Term != nullptr; Term = Term->BooleanTerm())
    if (Term->BooleanFactor() != nullptr) RateFactor(*Term->BooleanFactor(), Context, TableRatings);
}

void RateFactor(TDozBooleanFactor& Factor, TTplContext& Context,
                TDozTableRatingArray& TableRatings) {
  // A negated nested condition is skipped whole: NOT (a = 1 AND b = 2) also holds for a = 3, so
  // neither comparison inside it bounds the result.
  if (Factor.IsWrapper()) {
    if (!Factor.IsNot()) RateCondition(*Factor.SearchCondition(), Context, TableRatings);
    return;
  }
  // The negation is folded into the operator, so NOT n < 5 is rated as n >= 5. The BETWEEN test
  // further down asks the factor for its operator again, because Op may already be the negated
  // one.
  TDozComparisonOperator Op = Factor.ComparisonOperator();
  if (Factor.IsNot()) Op = NegateComparisonOperator(Op);
  TDozExpression* Left = Factor.ExpressionLeft();
  TDozExpression* Right = Factor.ExpressionRight();
  if (Right == nullptr || Left == nullptr) return;
  TDozSimpleFactor* LeftColumn = ColumnFactor(Left);
  TDozSimpleFactor* RightColumn = ColumnFactor(Right);
  const char16_t Escape = Factor.LikeEscapeChar();
  if (LeftColumn != nullptr && IsConstantOperand(Right)) {
    // The lower limit is in ExpressionRightEx and the upper one in ExpressionRight. For n BETWEEN
    // 3 AND 8 the first call makes an entry rated 2 with lower bound 3, and the second adds 8 and
    // raises it to 3. NOT BETWEEN accepts values on both sides of the gap, which one range cannot
    // express.
    if (Factor.ComparisonOperator() == tcoBetween) {
      TDozExpression* Lower = Factor.ExpressionRightEx();
      if (Factor.IsNot() || !IsConstantOperand(Lower)) return;
      RateComparison(tcoGreaterOrEqual, *LeftColumn, *Lower, Escape, Context, TableRatings);
      RateComparison(tcoLessOrEqual, *LeftColumn, *Right, Escape, Context, TableRatings);
      return;
    }
    RateComparison(Op, *LeftColumn, *Right, Escape, Context, TableRatings);
  } else if (RightColumn != nullptr && IsConstantOperand(Left)) {
    // The operator is mirrored because the column has to stand on the left: 5 < n is rated as n >
    // 5.
    RateComparison(SwapComparisonOperator(Op), *RightColumn, *Left, Escape, Context, TableRatings);
  } else if (LeftColumn != nullptr && RightColumn != nullptr) {
    // A comparison of two columns is offered to both relations, each with the other's column as
    // its bound. RateComparison drops the side whose relation has no entry, and both sides when
    // the columns belong to the same relation.
    RateComparison(Op, *LeftColumn, *Right, Escape, Context, TableRatings);
    RateComparison(SwapComparisonOperator(Op), *RightColumn, *Left, Escape, Context, TableRatings);
  }
}

const TDozFieldRating* FindRating(const TDozFieldRatingArray& FieldRatings, int16_t FieldNo) {
  // Answers the first match, so it gives the column's strongest rating only after MergeRatings has
  // run. Entries cleared by merging carry column 0, which is why ScoreSortDef stops at a level
  // with column 0.
  for (const TDozFieldRating& F : FieldRatings)
    if (F.FieldNo == FieldNo) return &F;
  return nullptr;
}

// The score of an index definition against the ratings (16-bit arithmetic, as stored scores).
int16_t ScoreSortDef(const TDozSortDef& SortDef, const TDozFieldRatingArray& FieldRatings,
                     bool& Reverse) {
  Reverse = false;
  // The weight halves with each level: equality on the first column and a closed range on the
  // second score 100 * 4 + 50 * 3 = 550. The integer weights run 100, 50, 25, 12, 6, 3, 1 and then
  // 0, so a score cannot exceed 788 and fits 16 bits.
  int16_t Weight = 100;
  int16_t Score = 0;
  for (int32_t I = 0; I < SortDef.LevelCount; ++I) {
    const TDozSortLevel& Level = SortDef.Items[static_cast<size_t>(I)];
    const TDozFieldRating* Rating = FindRating(FieldRatings, Level.FieldNo);
    // Scoring ends at the first level without a rating, since an index range narrows only through
    // an unbroken run of leading levels.
    if (Level.FieldNo == 0 || Rating == nullptr) break;
    // A descending first level marks the index as read backwards; a rated descending level behind
    // an ascending first one rules the index out.
    if (Level.Descending) {
      if (I == 0) {
        Reverse = true;
      } else if (!Reverse) {
        return 0;
      }
    }
    Score = static_cast<int16_t>(Score + Weight * Rating->Rating);
    Weight = static_cast<int16_t>(Weight / 2);
  }
  return Score;
}

// Leaves one entry per column, the one with the highest rating, without shortening the array.
// Ratings 2, 4, 1 for one column: the 4 moves over the 1 and its old place is cleared, then the 2
// is cleared because the 4 behind it is stronger. On equal ratings the later entry stays.
void MergeRatings(TDozFieldRatingArray& FieldRatings) {
  for (size_t I = FieldRatings.size(); I-- > 0;) {
    TDozFieldRating& Earlier = FieldRatings[I];
    if (Earlier.FieldNo == 0) continue;
    for (size_t J = I + 1; J < FieldRatings.size(); ++J) {
      TDozFieldRating& Later = FieldRatings[J];
      if (Later.FieldNo != Earlier.FieldNo) continue;
      if (Later.Rating < Earlier.Rating) Later = std::move(Earlier);
      Earlier = TDozFieldRating();
      break;
    }
  }
}

}  // namespace

// ======== TDozInitNodesVisitor ========

bool TDozInitNodesVisitor::PerformOperation(TDozSyntaxNode& Node) {
  if (auto* Factor = dynamic_cast<TDozSimpleFactor*>(&Node)) Factor->SetVariables(FVariables);
  return true;
}

// ======== TDozSqlCalculation ========

TDozSqlCalculation::TDozSqlCalculation(const String& Source, TTplDbEnvironment* Environment,
                                       TTplContext* Context)
    : TDozContextCalculation(Source, Environment, Context) {}

// The copy gets a tree of its own when the source has one. A copy of an unprepared calculation has
// none, and Calculate raises until it is prepared.
TDozSqlCalculation::TDozSqlCalculation(const TDozSqlCalculation& Source)
    : TDozContextCalculation(Source), FOuterReferenceCallback(Source.FOuterReferenceCallback) {
  // As a procedural calculation's copy: the storage layer checks an index definition's copy
  // against its result type, and uses a prepared one without preparing it again.
  if (Source.FExpression != nullptr) FExpression = Source.FExpression->CreateCopy();
  SetPrepared(Source.ResultType(), Source.UsedRelations());
}

TDozSqlCalculation::~TDozSqlCalculation() { Unprepare(); }

std::unique_ptr<TDozCalculation> TDozSqlCalculation::Clone() const {
  return std::make_unique<TDozSqlCalculation>(*this);
}

void TDozSqlCalculation::Prepare(TDozPrepareOptions Options, TDozSqlVariableList* Variables) {
  // The old tree goes first and the new one is stored last, so a failure in between leaves the
  // calculation without a tree instead of with an outdated one.
  FExpression.reset();
  if (FContext == nullptr) throw EDozEngine(9999, String());
  std::unique_ptr<TDozExpression> Expression;
  {
    TSqlParser Parser;
    Parser.SetStatementText(Source());
    Parser.InitParsing(EnvironmentCatalog(FEnvironment));
    Expression = Parser.ParseExpression();
    Parser.ParseEnd();
  }
  TDozInitNodesVisitor Visitor(Variables);
  Expression->TraverseDepthFirst(Visitor);
  // A lone text literal for a column of another type (a number, a GUID, a date) is read as a
  // value of that type, as the literal given for the column is: «n INTEGER DEFAULT '5'» was
  // refused with 44 (VARCHAR->Integer) at every row it filled. A date's or time's text is read
  // as a text given in VALUES is (the type's conversion of a text: «2015.01.02» is no date, 137,
  // where a date literal reads it year first), so that a DEFAULT its column cannot take is
  // refused.
  if (const TDozDataType* Target = TargetType(); Target != nullptr && !Target->IsStringType()) {
    // Only a text literal that makes up the whole expression is retyped; one inside a larger
    // expression keeps its text type. This happens before Prepare, so the expression is prepared
    // with the new type.
    auto* Literal = dynamic_cast<TDozSimpleFactor*>(Expression->SingleFactor());
    if (Literal != nullptr && Literal->GetIsLiteral() && Literal->DataType() != nullptr &&
        Literal->DataType()->IsStringType()) {
      const TDozDataType* Type = TDozDataType::GetVariableType(*Target);
      if (Target->IsDateTimeType()) {
        TDozDataValue Value;
        StrToColumnValue(Literal->GetLiteralValue(), Type->ColumnType(), Value, false, Type);
        Literal->SetLiteralValue(Value, *Type);
        Type->DoneValue(Value);
      } else {
        Literal->SetLiteralValue(Literal->GetLiteralValue(), *Type);
      }
    }
  }
  Expression->Prepare(*FContext, Options, FOuterReferenceCallback);
  // Without an environment the set of used relations is empty.
  SetPrepared(Expression->DataType(),
              FEnvironment != nullptr ? FEnvironment->AvailableRltnIdxs() : TDozRltnIdxSet());
  FExpression = std::move(Expression);
}

// Takes ownership. The tree must not be null, because its data type is read at once.
void TDozSqlCalculation::SetPreparedExpression(std::unique_ptr<TDozExpression> Expression) {
  FExpression = std::move(Expression);
  SetPrepared(FExpression->DataType(),
              FEnvironment != nullptr ? FEnvironment->AvailableRltnIdxs() : TDozRltnIdxSet());
}

void TDozSqlCalculation::Unprepare() { FExpression.reset(); }

// An unprepared calculation equals nothing, not even itself, since the trees are compared and not
// the source texts.
bool TDozSqlCalculation::IsSame(const TDozCalculation& OtherCalculation) const {
  const auto* Other = dynamic_cast<const TDozSqlCalculation*>(&OtherCalculation);
  return Other != nullptr && FExpression != nullptr && Other->FExpression != nullptr &&
         FExpression->IsSyntacticallyEqual(*Other->FExpression);
}

void TDozSqlCalculation::Calculate(TDozDataValue& CalcResult) {
  if (FExpression == nullptr) RaiseNotPrepared();
  const TDozDataType* ExpressionType = FExpression->DataType();
  // Types are compared by address. The same type object lets the tree write straight into the
  // caller's value; otherwise the value goes through a local of the expression's type, which is
  // released on success and on failure alike.
  if (ExpressionType == ResultType()) {
    FExpression->Calculate(CalcResult);
    return;
  }
  TDozDataValue Value;
  try {
    FExpression->Calculate(Value);
    ResultType()->ConvertFrom(CalcResult, Value, *ExpressionType);
  } catch (...) {
    ExpressionType->DoneValue(Value);
    throw;
  }
  ExpressionType->DoneValue(Value);
}

// ======== TDozSqlCondition ========

TDozSqlCondition::TDozSqlCondition(const String& Source, TTplDbEnvironment* Environment,
                                   TTplContext* Context)
    : TDozContextCondition(Source, Environment, Context) {}

// The base class is initialised before the member, so the SQL text is read from the tree before
// the tree is moved. A null tree gives an empty source, and such a condition holds for every
// record.
TDozSqlCondition::TDozSqlCondition(std::unique_ptr<TDozSearchCondition> SearchCondition,
                                   TTplContext* Context)
    : TDozContextCondition(SearchCondition != nullptr ? SearchCondition->SqlText() : String(),
                           nullptr, Context),
      FSearchCondition(std::move(SearchCondition)) {}

TDozSqlCondition::TDozSqlCondition(const TDozSqlCondition& Source)
    : TDozContextCondition(Source),
      FSearchCondition(Source.FSearchCondition != nullptr ? Source.FSearchCondition->Clone()
                                                          : nullptr) {}

TDozSqlCondition::~TDozSqlCondition() { Unprepare(); }

std::unique_ptr<TDozCondition> TDozSqlCondition::Clone() const {
  return std::make_unique<TDozSqlCondition>(*this);
}

void TDozSqlCondition::Prepare(TTplDbEnvironment* Environment, TTplContext* DbContext,
                               TDozPrepareOptions Options) {
  FEnvironment = Environment;
  FContext = DbContext;
  Prepare(Options);
}

void TDozSqlCondition::Prepare(TDozPrepareOptions Options) {
  // Dropping the old tree first means that after a failed Prepare evaluation raises 7 instead of
  // filtering by the previous condition.
  FSearchCondition.reset();
  if (Source().empty()) return;
  if (FContext == nullptr) throw EDozEngine(9999, String());
  std::unique_ptr<TDozSearchCondition> Condition;
  // Only parser errors are turned into 25. What Optimize and Prepare raise passes on unchanged,
  // because they run outside this block.
  try {
    TSqlParser Parser;
    Parser.SetAllowLocalFormats(Options.test(tpoLocalFormats));
    Parser.SetStatementText(Source());
    Condition = Parser.ParseCondition(EnvironmentCatalog(FEnvironment));
    // Text after a complete condition is refused, as for calculations: a filter the engine
    // cannot read whole must not quietly filter on its first part.
    Parser.ParseEnd();
  } catch (const ESqlParser& E) {
    throw EDozEngine(25, E.Message());
  }
  Condition->Optimize();
  Condition->Prepare(*FContext, Options);
  FSearchCondition = std::move(Condition);
}

void TDozSqlCondition::Unprepare() { FSearchCondition.reset(); }

// Asks for the three-valued outcome, which a boolean answer could not carry: for n > 0 with n NULL
// the outcome is unknown, not false, and the record is admitted. The collected relations are not
// needed here and are dropped.
bool TDozSqlCondition::AdmitsCurrent() {
  if (Source().empty()) return true;
  if (FSearchCondition == nullptr) throw EDozEngine(7, Source());
  TDozRltnIdxSet RltnIdxs;
  TDozTruthValue Outcome = tvFalse;
  FSearchCondition->DoEvaluate(RltnIdxs, Outcome);
  return Outcome != tvFalse;
}

bool TDozSqlCondition::Evaluate(TDozRltnIdxSet& RltnIdxs) {
  if (Source().empty()) {
    RltnIdxs.reset();
    return true;
  }
  if (FSearchCondition == nullptr) throw EDozEngine(7, Source());
  return FSearchCondition->Evaluate(RltnIdxs);
}

TDozIndexNo TDozSqlCondition::FindBestIndexAndBounds(TDozRltnIdx RltnIdx,
                                                     TDozLongIndexInfo& RangeLowerBound,
                                                     TDozLongIndexInfo& RangeUpperBound) {
  if (FSearchCondition == nullptr) return -1;
  // One entry for the wanted relation makes the rating skip comparisons on other relations, though
  // their columns can still serve as bounds for this one.
  TDozTableRatingArray Ratings(1);
  Ratings[0].RltnIdx = RltnIdx;
  CalculateFieldRatings(*FSearchCondition, *FContext, Ratings);
  TDozRelation& Relation = RelationAccessor(FContext, RltnIdx).Relation();
  bool Reverse = false;
  const TDozIndexNo IndexNo = FindBestIndex(Relation, Ratings[0].FieldRatings, Reverse);
  if (IndexNo == -1) return -1;
  CheckEngineResult(IndexNo);
  Relation.CheckIndexOpen(IndexNo);
  TDozExpressionArray Bounds;
  CalculateIndexBounds(Relation, *Relation.GetIndexFile(IndexNo)->IndexDef(),
                       Ratings[0].FieldRatings, Bounds);
  // Each level's bound pair is already in the level's direction.
  CalculateIndexInfo(Relation, IndexNo, false, kLowerKeyRecNo, Bounds, RangeLowerBound);
  // Both keys come from the same bounds and differ in side and record reference. The lowest
  // reference in one and the highest in the other keep all records with equal key values at the
  // edges inside the range.
  CalculateIndexInfo(Relation, IndexNo, false, kUpperKeyRecNo, Bounds, RangeUpperBound);
  return IndexNo;
}

// ---- index choice ----

void TDozSqlCondition::CalculateFieldRatings(TDozSearchCondition& SearchCondition,
                                             TTplContext& Context,
                                             TDozTableRatingArray& TableRatings) {
  RateCondition(SearchCondition, Context, TableRatings);
}

TDozIndexNo TDozSqlCondition::FindBestIndex(TDozRelation& Relation,
                                            TDozFieldRatingArray& FieldRatings,
                                            bool& IndexReverse) {
  // The caller's array is changed in place, and CalculateIndexBounds must be given this merged
  // array. Cleared entries rate 0 and sort to the end, where the candidate loop stops.
  MergeRatings(FieldRatings);
  std::stable_sort(FieldRatings.begin(), FieldRatings.end(),
                   [](const TDozFieldRating& A, const TDozFieldRating& B) {
                     return A.Rating > B.Rating;
                   });
  if (FieldRatings.empty()) return -1;
  auto Candidate = std::make_unique<TDozSortDef>(String());
  const int16_t TableLevel = Relation.Level();
  // The candidate is built from the two strongest ratings. A column whose type cannot be indexed
  // still uses up one of the two turns, so the candidate may have one level or none.
  for (size_t I = 0; I < 2 && I < FieldRatings.size(); ++I) {
    const TDozFieldRating& F = FieldRatings[I];
    if (F.Rating == 0) break;
    const TDozColumnDef* Column = Relation.GetColumnDef(F.FieldNo);
    if (Column == nullptr || !TDozRelation::CanIndexColumnType(Column->ColumnType())) continue;
    TDozSortLevel& Level = Candidate->Items[static_cast<size_t>(Candidate->LevelCount++)];
    Level.Kind = Column->ColumnType();
    Level.FieldNo = F.FieldNo;
    Level.Size = Column->Size;
    Level.Descending = false;
    if (TableLevel >= 6 && Column->DataType->IsStringType()) Candidate->IsVarSize = true;
  }
  // The size is calculated from the levels, so it can be set only once they are all in place.
  Candidate->SetSize(CalcIndexInfoSize(*Candidate, TableLevel));
  bool CandidateReverse = false;
  // Half of the candidate's score is the bar to beat. With equality on two columns the candidate
  // scores 400 + 200 = 600 and the bar is 300, so an existing index on just one of them, scoring
  // 400, is preferred to building a temporary one.
  int16_t Bar = static_cast<int16_t>(ScoreSortDef(*Candidate, FieldRatings, CandidateReverse) / 2);
  TDozIndexNo Best = -1;
  bool BestReverse = false;
  for (int16_t No = Relation.FirstIndexNo(); No <= Relation.LastIndexNo(); ++No) {
    const auto IndexNo = static_cast<TDozIndexNo>(No);
    // An index that does not open is passed over instead of failing the search.
    if (!Relation.CheckIndexOpen(IndexNo, false)) continue;
    TDozIndexFile* Index = Relation.GetIndexFile(IndexNo);
    if (Index == nullptr || Index->IndexDef() == nullptr) continue;
    bool Reverse = false;
    const int16_t Score = ScoreSortDef(*Index->IndexDef(), FieldRatings, Reverse);
    // From the first hit on, the bar is the best score so far; the strict comparison keeps the
    // earlier of two equal indexes.
    if (Score > Bar) {
      Best = IndexNo;
      Bar = Score;
      BestReverse = Reverse;
    }
  }
  // The bar is still 0 when no rated column can be indexed and no index scored; leaving here
  // avoids creating an index without levels.
  if (Bar < 1) return -1;
  if (Best >= 0) {
    IndexReverse = BestReverse;
    return Best;
  }
  if (!Relation.Services().AutoCreateIndexes()) return -1;
  // The definition is handed over to the relation. A failed creation is answered like having no
  // suitable index, not raised, because the index only speeds up reading.
  const int16_t Created = Relation.CreateTempIndex(std::move(Candidate));
  if (Created < 0) return -1;
  // The candidate's levels are all ascending, so the new index is read forwards.
  IndexReverse = false;
  return static_cast<TDozIndexNo>(Created);
}

void TDozSqlCondition::CalculateIndexBounds(TDozRelation& Relation, const TDozSortDef& SortDef,
                                            const TDozFieldRatingArray& FieldRatings,
                                            TDozExpressionArray& Expressions) {
  Expressions.clear();
  Expressions.resize(static_cast<size_t>(2 * SortDef.LevelCount));
  for (int32_t I = 0; I < SortDef.LevelCount; ++I) {
    const TDozSortLevel& Level = SortDef.Items[static_cast<size_t>(I)];
    const TDozColumnDef* Column = Relation.GetColumnDef(Level.FieldNo);
    if (Column == nullptr) continue;  // a calculated level: open on both sides
    const TDozDataType& Type = *Column->DataType;
    const TDozFieldRating* Rating = FindRating(FieldRatings, Level.FieldNo);
    auto Extreme = [&Type](bool Maximum) {
      TDozDataValue Value;
      Type.GetKeyExtreme(Maximum, Value);
      std::unique_ptr<TDozExpression> Literal = TDozExpression::CreateLiteral(Value, Type);
      Type.DoneValue(Value);
      return Literal;
    };
    // A given bound is cloned so that the ratings keep theirs. A missing side, or a column without
    // a rating, gets the extreme key value of the column's type.
    auto Bound = [&](bool Upper) {
      TDozExpression* Given = Rating == nullptr ? nullptr
                              : Upper           ? Rating->UpperBound.get()
                                                : Rating->LowerBound.get();
      return Given != nullptr ? Given->Clone() : Extreme(Upper);
    };
    // The pair follows the level's direction. For n between 3 and 8, an ascending level stores 3
    // then 8, and a descending one stores 8 then 3, because its highest value comes first in the
    // index.
    Expressions[static_cast<size_t>(2 * I)] = Bound(Level.Descending);
    Expressions[static_cast<size_t>(2 * I + 1)] = Bound(!Level.Descending);
  }
}

namespace {

// Whether an expression reads a column of exactly this type, unchanged: its values fit the type
// without conversion.
bool IsStoredValueOfType(const TDozExpression& Expression, const TDozDataType& Type) {
  // A minus sign excludes the column, since its value is then no longer the one stored.
  if (Expression.DataType() != &Type || !Expression.IsColumnName()) return false;
  const TDozFactor* Factor = Expression.SingleFactor();
  return Factor != nullptr && Factor->Sign() != sfsMinus;
}

// A float bound moved out to the end of the values equal to it within the type's precision
// (as a condition compares floats): the range then holds every record the condition accepts,
// and the condition decides. Value becomes an inline value of its own.
void WidenFloatBound(const TDozDataType& Type, bool Upward, TDozDataValue& Value) {
  const auto* Float = dynamic_cast<const TDozFloatType*>(&Type);
  if (Float == nullptr || Type.IsNull(Value)) return;
  double Low = 0, High = 0;
  PrecisionRange(Float->Precision(), Type.GetDouble(Value), Low, High);
  // The old content is released before the new number is set. NULL was let through unchanged
  // above, as it has no neighbouring values.
  Type.DoneValue(Value);
  Type.SetDouble(Value, Upward ? High : Low);
}

}  // namespace

void TDozSqlCondition::CalculateIndexInfo(TDozRelation& Relation, TDozIndexNo IndexNo,
                                          bool IndexReverse, int32_t RecNo,
                                          TDozExpressionArray& Expressions,
                                          TDozLongIndexInfo& IndexInfo) {
  // The bounds are written into a zero-filled record image, from which the relation calculates the
  // key. Columns outside the index stay zero.
  std::vector<uint8_t> Buffer(static_cast<size_t>(Relation.RecordSize()));
  Relation.CheckIndexOpen(IndexNo);
  const TDozSortDef& SortDef = *Relation.GetIndexFile(IndexNo)->IndexDef();
  // IndexReverse swaps the sides: kLowerKeyRecNo then picks the end bounds, and kUpperKeyRecNo the
  // start bounds.
  const bool Lower = (RecNo == kLowerKeyRecNo) != IndexReverse;
  for (int32_t I = 0; I < SortDef.LevelCount; ++I) {
    const TDozSortLevel& Level = SortDef.Items[static_cast<size_t>(I)];
    const TDozColumnDef* Column = Relation.GetColumnDef(Level.FieldNo);
    if (Column == nullptr) continue;
    const TDozDataType& Type = *Column->DataType;
    // For the second level (I = 1) the start bound is at position 2 and the end bound at 3. A
    // position beyond the array counts as open.
    const size_t Position = static_cast<size_t>(2 * I + (Lower ? 0 : 1));
    TDozExpression* Bound = Position < Expressions.size() ? Expressions[Position].get() : nullptr;
    // The open end on this side: the first key of a descending level is its highest value.
    const bool OpenMaximum = Lower == Level.Descending;
    TDozDataValue Value;
    try {
      if (Bound == nullptr) {
        Type.GetKeyExtreme(OpenMaximum, Value);
      } else if (IsStoredValueOfType(*Bound, Type)) {
        // A stored value of the column's own type is its key value as it stands.
        Bound->Calculate(Value);
      } else {
        TDozDataValue Calculated;
        Bound->Calculate(Calculated);
        try {
          // A number beyond the column's range (1E300 against a BIGINT column) bounds nothing
          // either: numbers of different types compare as numbers, so the condition decides.
          bool Fits = true;
          try {
            TDozDataType::Convert(Calculated, Value, *Bound->DataType(), Type, true);
          } catch (const EDozEngine& E) {
            // Only error 81 between two numeric types is absorbed; another conversion failure
            // leaves the method after both values are released.
            if (E.Code() != 81 || !Type.IsNumericType() ||
                !Bound->DataType()->IsNumericType())
              throw;
            Fits = false;
          }
          // A value the column cannot hold exactly (a wrapped or rounded number, a character
          // the code page lacks) leaves the level open on this side: the range then still holds
          // every record the condition accepts.
          const int Same = Fits ? TDozDataType::Compare(Value, Calculated, Type, *Bound->DataType(), 0)
                                : kCompareLess;
          // For n <= 2.5 on an integer column the converted value differs from 2.5, so this side
          // is opened to the extreme instead of cutting at a rounded number. A NULL comparison
          // result keeps the converted value.
          if (Same != kCompareEqual && Same != kCompareNull) {
            Type.DoneValue(Value);
            Type.GetKeyExtreme(OpenMaximum, Value);
          }
        } catch (...) {
          Bound->DataType()->DoneValue(Calculated);
          throw;
        }
        Bound->DataType()->DoneValue(Calculated);
      }
      // The bound moves outwards in the level's own direction: on an ascending level the lower key
      // moves down and the upper key up, on a descending level the other way round.
      if (Bound != nullptr) WidenFloatBound(Type, OpenMaximum, Value);
      CheckEngineResult(Relation.SetValue(Buffer.data(), Level.FieldNo, Value, Type));
    } catch (...) {
      Type.DoneValue(Value);
      throw;
    }
    Type.DoneValue(Value);
  }
  // Runs after all levels are written, since the key is calculated from the whole record image
  // together with RecNo.
  CheckEngineResult(Relation.CalcIndexInfo(Buffer.data(), SortDef, RecNo, IndexInfo));
}

}  // namespace doz
