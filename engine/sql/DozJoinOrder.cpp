#include "engine/sql/DozJoinOrder.h"

#include <utility>
#include <vector>

#include "engine/access/DozCatalog.h"
#include "engine/sql/DozSqlPredicates.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/DozRelation.h"

namespace doz {

namespace {

// One FROM reference in plan order: a relation, or a join of two sides whose sides may have been
// exchanged (the join type mirrored with them).
struct TPlanSide {
  TDozRltnIdx RltnIdx = 0;
  TDozJoinType JoinType = tjtNone;
  TDozSearchCondition* Condition = nullptr;  // the join's ON condition; not owned
  std::unique_ptr<TPlanSide> Left;
  std::unique_ptr<TPlanSide> Right;
  TDozRltnIdxSet Relations;  // every relation of the side
  // The relations outside the side that its ON conditions read («a CROSS JOIN b JOIN c ON c.x
  // = a.y» joins a with the join of b and c, whose ON reads a): they must be read before it.
  TDozRltnIdxSet Needs;
  int16_t Weight = 0;

  bool IsJoin() const { return Left != nullptr; }
  bool NeedsAny(const TPlanSide& Other) const { return (Needs & Other.Relations).any(); }
};

// The relations of the statement a condition reads: its columns, and those its sub-queries read
// as outer references.
class TDozConditionReadsVisitor : public TDozSyntaxNodeVisitor {
 public:
  explicit TDozConditionReadsVisitor(const TDozSqlCommand* Command) : FCommand(Command) {}
  bool PerformOperation(TDozSyntaxNode& Node) override {
    if (auto* Factor = dynamic_cast<TDozSimpleFactor*>(&Node)) {
      if (Factor->Kind() == sftColumn && Factor->Accessor() != nullptr)
        IncludeRltnIdx(Reads, Factor->Accessor()->RltnIdx());
    } else if (auto* Comparison = dynamic_cast<TDozSqlSubQueryComparison*>(&Node)) {
      if (FCommand != nullptr && Comparison->SubQuery() != nullptr)
        Reads |= FCommand->OuterReferenceRelations(*Comparison->SubQuery());
    }
    return true;
  }
  TDozRltnIdxSet Reads;

 private:
  const TDozSqlCommand* FCommand;
};

std::unique_ptr<TPlanSide> MakeSide(TDozCatalog& Catalog, const TDozSqlCommand* Command,
                                    const TDozSqlTableReference& Reference) {
  auto Side = std::make_unique<TPlanSide>();
  if (!Reference.IsJoinedTable()) {
    Side->RltnIdx = Catalog.FindRltnIdx(Reference.InternalName());
    IncludeRltnIdx(Side->Relations, Side->RltnIdx);
    return Side;
  }
  Side->Left = MakeSide(Catalog, Command, *Reference.SqlTableReferenceLeft());
  Side->Right = MakeSide(Catalog, Command, *Reference.SqlTableReferenceRight());
  Side->JoinType = Reference.JoinType() == tjtNone ? tjtCrossJoin : Reference.JoinType();
  Side->Condition = Reference.JoinCondition();
  Side->Relations = Side->Left->Relations | Side->Right->Relations;
  Side->Needs = Side->Left->Needs | Side->Right->Needs;
  if (Side->Condition != nullptr) {
    TDozConditionReadsVisitor Reads(Command);
    Side->Condition->TraverseDepthFirst(Reads);
    Side->Needs |= Reads.Reads;
  }
  Side->Needs &= ~Side->Relations;
  return Side;
}

// One empty table rating per accessor whose relation is in Rated, in accessor order.
TDozTableRatingArray EmptyRatings(const TDozAccessorSet& Accessors, const TDozRltnIdxSet& Rated) {
  TDozTableRatingArray Ratings;
  for (int32_t I = 0; I < Accessors.AccessorCount(); ++I) {
    const TDozRltnIdx RltnIdx = Accessors.GetAccessorAt(I)->RltnIdx();
    if (RltnIdx <= 0 || RltnIdx >= kMaxRltnIdx || !Rated.test(static_cast<size_t>(RltnIdx)))
      continue;
    Ratings.emplace_back();
    Ratings.back().RltnIdx = RltnIdx;
  }
  return Ratings;
}

TDozRltnIdxSet AllRelations(const TDozAccessorSet& Accessors) {
  TDozRltnIdxSet Set;
  for (int32_t I = 0; I < Accessors.AccessorCount(); ++I)
    IncludeRltnIdx(Set, Accessors.GetAccessorAt(I)->RltnIdx());
  return Set;
}

// Moves the field ratings of From into the entries of the same relations in Into.
void AppendRatings(TDozTableRatingArray& From, TDozTableRatingArray& Into) {
  for (TDozTableRating& Source : From)
    for (TDozTableRating& Target : Into)
      if (Target.RltnIdx == Source.RltnIdx)
        for (TDozFieldRating& F : Source.FieldRatings) Target.FieldRatings.push_back(std::move(F));
}

// The ON conditions, depth first: left side, right side, then the join itself.
void RateJoins(TPlanSide& Side, TTplContext& Context, TDozTableRatingArray& Ratings) {
  if (!Side.IsJoin()) return;
  RateJoins(*Side.Left, Context, Ratings);
  RateJoins(*Side.Right, Context, Ratings);
  if (Side.Condition != nullptr)
    TDozSqlCondition::CalculateFieldRatings(*Side.Condition, Context, Ratings);
}

// The sum, in 16 bits, of the ratings of the side's relations.
void Weigh(TPlanSide& Side, const TDozTableRatingArray& Ratings) {
  Side.Weight = 0;
  for (const TDozTableRating& Table : Ratings) {
    if (Table.RltnIdx <= 0 || !Side.Relations.test(static_cast<size_t>(Table.RltnIdx))) continue;
    for (const TDozFieldRating& F : Table.FieldRatings)
      Side.Weight = static_cast<int16_t>(Side.Weight + F.Rating);
  }
  if (Side.IsJoin()) {
    Weigh(*Side.Left, Ratings);
    Weigh(*Side.Right, Ratings);
  }
}

// The heavier side first, depth first. A left outer join keeps its order; a right outer join of
// equal weights is turned round into a left one. A side whose ON conditions read the other
// side's relations comes second, whatever the weights.
void OrderSides(TPlanSide& Side) {
  if (!Side.IsJoin()) return;
  OrderSides(*Side.Left);
  OrderSides(*Side.Right);
  bool Swap = (Side.Left->Weight < Side.Right->Weight && Side.JoinType != tjtLeftOuterJoin) ||
              (Side.Left->Weight == Side.Right->Weight && Side.JoinType == tjtRightOuterJoin);
  const bool LeftNeedsRight = Side.Left->NeedsAny(*Side.Right);
  if (LeftNeedsRight != Side.Right->NeedsAny(*Side.Left)) Swap = LeftNeedsRight;
  // A joined right operand of a full join is walked whole for every left row (it takes no
  // range from the join): a join on the left stays there.
  if (Side.JoinType == tjtFullOuterJoin && Side.Left->IsJoin()) Swap = false;
  if (!Swap) return;
  std::swap(Side.Left, Side.Right);
  Side.JoinType = MirrorJoinType(Side.JoinType);
}

void AddSide(TDozQueryExecutionPlan& Plan, const TPlanSide& Side) {
  if (!Side.IsJoin()) {
    Plan.AddRelation(Side.RltnIdx);
    return;
  }
  AddSide(Plan, *Side.Left);
  AddSide(Plan, *Side.Right);
  Plan.AddOperator(Side.JoinType, Side.Condition);
}

// The ratings of the ON conditions on the relations they may narrow: both sides of an inner,
// cross or right join (a right join's unmatched right relation is found without its range), the
// right side only of a left or full join, whose left rows are all kept. A joined right operand
// of a right or full join is not narrowed: its unmatched rows are found by walking it again
// with the left side empty, where no range from this condition holds.
void RateNarrowingJoins(const TPlanSide& Side, const TDozAccessorSet& Accessors,
                        TTplContext& Context, TDozTableRatingArray& Usable) {
  if (!Side.IsJoin()) return;
  RateNarrowingJoins(*Side.Left, Accessors, Context, Usable);
  RateNarrowingJoins(*Side.Right, Accessors, Context, Usable);
  if (Side.Condition == nullptr) return;
  const bool KeepsLeft = Side.JoinType == tjtLeftOuterJoin || Side.JoinType == tjtFullOuterJoin;
  const bool KeepsRight = Side.JoinType == tjtRightOuterJoin || Side.JoinType == tjtFullOuterJoin;
  TDozRltnIdxSet Narrowed = KeepsLeft ? Side.Right->Relations : Side.Relations;
  if (KeepsRight && Side.Right->IsJoin()) Narrowed &= ~Side.Right->Relations;
  TDozTableRatingArray Own = EmptyRatings(Accessors, Narrowed);
  TDozSqlCondition::CalculateFieldRatings(*Side.Condition, Context, Own);
  AppendRatings(Own, Usable);
}

// The relations an outer join may deliver as an empty record.
void CollectNullable(const TPlanSide& Side, bool Nullable, TDozRltnIdxSet& Set) {
  if (!Side.IsJoin()) {
    if (Nullable) IncludeRltnIdx(Set, Side.RltnIdx);
    return;
  }
  const bool Full = Side.JoinType == tjtFullOuterJoin;
  CollectNullable(*Side.Left, Nullable || Full || Side.JoinType == tjtRightOuterJoin, Set);
  CollectNullable(*Side.Right, Nullable || Full || Side.JoinType == tjtLeftOuterJoin, Set);
}

}  // namespace

std::unique_ptr<TDozQueryExecutionPlan> BuildJoinPlan(TDozCatalog& Catalog,
                                                      TDozAccessorSet& Accessors,
                                                      TTplContext& Context,
                                                      TDozSqlSelectExpression& Select,
                                                      const TDozSqlCommand* Command) {
  auto Plan = std::make_unique<TDozQueryExecutionPlan>(Catalog);
  Plan->SetSearchCondition(Select.SearchCondition());

  // Weights from every rated term of the join and WHERE conditions.
  std::vector<std::unique_ptr<TPlanSide>> Sides;
  const TDozSqlTableReferenceList& From = Select.TableReferenceList();
  for (int32_t I = 0; I < From.Count(); ++I)
    Sides.push_back(MakeSide(Catalog, Command, *From.GetItem(I)));
  const TDozRltnIdxSet Relations = AllRelations(Accessors);
  {
    TDozTableRatingArray Ratings = EmptyRatings(Accessors, Relations);
    for (const auto& Side : Sides) RateJoins(*Side, Context, Ratings);
    if (Select.SearchCondition() != nullptr)
      TDozSqlCondition::CalculateFieldRatings(*Select.SearchCondition(), Context, Ratings);
    for (const auto& Side : Sides) Weigh(*Side, Ratings);
  }
  for (const auto& Side : Sides) OrderSides(*Side);
  // The heaviest FROM reference first; equal weights keep their order. A reference whose ON
  // conditions read another's relations comes after it (passes are bounded, should two
  // references read each other's).
  bool Swapped = true;
  for (size_t Pass = 0; Swapped && Pass <= Sides.size() * Sides.size(); ++Pass) {
    Swapped = false;
    for (size_t I = 1; I < Sides.size(); ++I) {
      const TPlanSide& Before = *Sides[I - 1];
      const TPlanSide& After = *Sides[I];
      if (After.NeedsAny(Before)) continue;
      if (Before.NeedsAny(After) || Before.Weight < After.Weight) {
        std::swap(Sides[I - 1], Sides[I]);
        Swapped = true;
      }
    }
  }

  Plan->BeginBuild(&Accessors);
  for (size_t I = 0; I < Sides.size(); ++I) {
    AddSide(*Plan, *Sides[I]);
    if (I > 0) Plan->AddOperator(tjtCrossJoin, nullptr);
  }
  Plan->EndBuild();

  // The terms that may narrow each relation's walk.
  TDozTableRatingArray Usable = EmptyRatings(Accessors, Relations);
  for (const auto& Side : Sides) RateNarrowingJoins(*Side, Accessors, Context, Usable);
  if (Select.SearchCondition() != nullptr) {
    TDozRltnIdxSet Nullable;
    for (const auto& Side : Sides) CollectNullable(*Side, false, Nullable);
    TDozTableRatingArray Where = EmptyRatings(Accessors, Relations & ~Nullable);
    TDozSqlCondition::CalculateFieldRatings(*Select.SearchCondition(), Context, Where);
    AppendRatings(Where, Usable);
  }

  for (TDozTableRating& Table : Usable) {
    // A term comparing with another relation drives an index only when that relation is read
    // before this one, so that its current row gives the bounds.
    const int32_t Position = Plan->GetRltnPos(Table.RltnIdx);
    std::erase_if(Table.FieldRatings, [&](const TDozFieldRating& F) {
      if (F.JoinedRltnIdx <= 0) return false;
      const int32_t Joined = Plan->GetRltnPos(F.JoinedRltnIdx);
      return Joined < 0 || Joined >= Position;
    });
    if (Table.FieldRatings.empty()) continue;
    TDozRelation& Relation = *Catalog.GetRelation(Table.RltnIdx);
    bool Reverse = false;
    const TDozIndexNo IndexNo =
        TDozSqlCondition::FindBestIndex(Relation, Table.FieldRatings, Reverse);
    if (IndexNo < 0 || !Relation.CheckIndexOpen(IndexNo, true)) continue;
    TDozExpressionArray Bounds;
    TDozSqlCondition::CalculateIndexBounds(Relation, *Relation.GetIndexFile(IndexNo)->IndexDef(),
                                           Table.FieldRatings, Bounds);
    Plan->SetIndexRange(Table.RltnIdx, IndexNo, Bounds);
  }
  return Plan;
}

}  // namespace doz
