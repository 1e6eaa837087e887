// DozSqlPredicates: sub-query comparisons and full-text predicates.
#include "engine/sql/DozSqlPredicates.h"

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/sql/DozSqlErrors.h"
#include "engine/sql/DozSqlTokens.h"
#include "engine/foundation/dwLocale.h"
#include "engine/sql/DozSqlCommands.h"

namespace doz {

// ---- sub-query comparisons ----

TDozSqlSubQueryComparison::TDozSqlSubQueryComparison() = default;
TDozSqlSubQueryComparison::~TDozSqlSubQueryComparison() = default;

void TDozSqlSubQueryComparison::SetSubQuery(std::unique_ptr<TDozSqlQuery> Value) {
  FOwnedSubQuery = std::move(Value);
  FSubQuery = FOwnedSubQuery.get();
}

std::unique_ptr<TDozSqlQuery> TDozSqlSubQueryComparison::ReleaseSubQuery() {
  return std::move(FOwnedSubQuery);
}

void TDozSqlSubQueryComparison::ReplaceSubSelect(TDozCatalog& Catalog, const String& TableName) {
  FSubResultSet = Catalog.FindRelation(TableName);
}

std::unique_ptr<TDozBooleanFactor> TDozSqlSubQueryComparison::CreateCopy() const {
  auto copy = std::make_unique<TDozSqlSubQueryComparison>();
  CopyTo(*copy);
  copy->FSubQuery = FSubQuery;
  copy->FSubResultSet = FSubResultSet;
  // A copy decides as the original does (UPDATE picks its rows through a copy).
  copy->FIsAll = FIsAll;
  copy->FSubResultSetIndexNo = FSubResultSetIndexNo;
  return copy;
}

String TDozSqlSubQueryComparison::GetSqlText() const {
  String text = FIsNot ? u"NOT " : u"";
  const String query = FSubQuery ? FSubQuery->TableExpression()->GetSqlText() : String();
  switch (FComparisonOperator) {
    case tcoExists:
      return text + u"Exists(" + query + u") ";
    case tcoIn:
      return text + (FExpressionLeft ? FExpressionLeft->SqlText() : String()) + u" IN (" + query +
             u") ";
    default:
      // Written so that it reads back: left, operator, ALL or ANY, the query.
      return text + (FExpressionLeft ? FExpressionLeft->SqlText() : String()) + u" " +
             GetComparisonOperatorSqlText(FComparisonOperator) + (FIsAll ? u" ALL (" : u" ANY (") +
             query + u") ";
  }
}

String TDozSqlSubQueryComparison::GetEasyText() const { return u"NOT YET IMPLEMENTED"; }

void TDozSqlSubQueryComparison::ReplaceAlias(const String& Alias, const String& InternalName) {
  TDozBooleanFactor::ReplaceAlias(Alias, InternalName);
  if (FSubQuery) {
    TDozReplaceOuterAliasVisitor visitor(Alias, InternalName);
    FSubQuery->TraverseDepthFirst(visitor);
  }
}

void TDozSqlSubQueryComparison::Normalize() {
  TDozBooleanFactor::Normalize();
  if (FSubQuery) FSubQuery->Optimize();
  if (FComparisonOperator == tcoEqual && !FIsAll) FComparisonOperator = tcoIn;
  if (FComparisonOperator != tcoIn || FSubQuery == nullptr) return;
  TDozSqlSortSpecificationList& order = FSubQuery->SortOrder();
  if (order.Count() > 0) {
    if (FSubQuery->IsPrimitiveQuery()) {
      const auto* select = static_cast<const TDozSqlSelectExpression*>(
          FSubQuery->TableExpression()->TableTerm()->TablePrimitive());
      if (select->TopCount() > 0) throw EDozEngine(187, String(u"TOP in sub-query"));
    }
    order.Clear();
  }
  order.Add(std::make_unique<TDozSqlSortSpecification>(u"1", true));
}

void TDozSqlSubQueryComparison::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                                        const TDozOuterReferenceCallback& OuterReferenceCallback) {
  if (FExpressionLeft) TDozBooleanFactor::Prepare(Context, Options, OuterReferenceCallback);
  // Lookups through an index of the result come with the result relations; until then every
  // comparison is decided as an EXISTS test.
  FSubResultSetIndexNo = -1;
  if (FComparisonOperator != tcoExists) RewriteToExists();
}

void TDozSqlSubQueryComparison::RewriteToExists() {
  if (FSubQuery == nullptr || !FSubQuery->IsPrimitiveQuery() || !FExpressionLeft) return;
  auto* select = static_cast<TDozSqlSelectExpression*>(
      FSubQuery->TableExpression()->TableTerm()->TablePrimitive());
  if (select->SelectElementCount() == 0 || !select->GetSelectElement(0)->IsScalarExpression())
    return;
  TDozComparisonOperator op = tcoNone;
  switch (FComparisonOperator) {
    case tcoEqual: case tcoUnequal: case tcoLess: case tcoLessOrEqual: case tcoGreater:
    case tcoGreaterOrEqual:
      op = SwapComparisonOperator(FComparisonOperator);
      break;
    case tcoIn:
      op = tcoEqual;
      break;
    default:
      break;
  }
  if (FIsAll) {
    // x > ALL (S) holds when no row of S has a first column >= x.
    op = NegateComparisonOperator(op);
    FIsNot = !FIsNot;
  }
  FComparisonOperator = tcoExists;
  FExpressionLeft->ConvertColumnsToOuterRefs();
  std::unique_ptr<TDozSearchCondition> added = TDozSearchCondition::CreateFactor(
      TDozBooleanFactor::CreateComparison(select->GetSelectElement(0)->ScalarExpression()->Clone(),
                                          op, std::move(FExpressionLeft)));
  const bool having = select->IsAggregated() || select->IsDistinct();
  std::unique_ptr<TDozSearchCondition> existing =
      having ? select->ExtractHavingCondition() : select->ExtractSearchCondition();
  if (existing)
    added->BooleanTerm()->SetBooleanTerm(TDozBooleanTerm::CreateSimple(
        TDozBooleanFactor::CreateSearchCondition(std::move(existing), false)));
  if (having)
    select->SetHavingCondition(std::move(added));
  else
    select->SetSearchCondition(std::move(added));
}

void TDozSqlSubQueryComparison::DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) {
  if (FSubQuery != nullptr && FSubQuery->MustRecalc()) FSubQuery->Recalc();
  FillRltnIdxSet(RltnIdxs);
  if (FComparisonOperator != tcoExists) return;
  const bool holds = FSubResultSet != nullptr && FSubResultSet->RecordCount() > 0;
  Result = holds != FIsNot ? tvTrue : tvFalse;
}

// ---- full-text predicates ----

TDozSqlFulltextPredicate::TDozSqlFulltextPredicate() { FComparisonOperator = tcoContains; }
TDozSqlFulltextPredicate::~TDozSqlFulltextPredicate() = default;

void TDozSqlFulltextPredicate::AddSearchColumn(const String& TableName, const String& ColumnName) {
  FFullTextTable = TableName;
  FSearchColumnNames.push_back(ColumnName);
}

std::unique_ptr<TDozBooleanFactor> TDozSqlFulltextPredicate::CreateCopy() const {
  auto copy = std::make_unique<TDozSqlFulltextPredicate>();
  CopyTo(*copy);
  copy->FFullTextTable = FFullTextTable;
  copy->FSearchColumnNames = FSearchColumnNames;
  copy->FAccessor = FAccessor;
  copy->FSearchColumns = FSearchColumns;
  if (FFulltextResult) copy->FFulltextResult = FFulltextResult->Clone();
  return copy;
}

void TDozSqlFulltextPredicate::Prepare(TTplContext& Context, TDozPrepareOptions Options,
                                       const TDozOuterReferenceCallback& OuterReferenceCallback) {
  if (FExpressionLeft) FExpressionLeft->Prepare(Context, Options, OuterReferenceCallback);
  TDozAccessorSet* accessors = Context.AccessorSet();
  if (accessors == nullptr) RaiseSqlCommandError(50, {FFullTextTable});
  TDozRltnIdx idx = accessors->PrimaryRltnIdx();
  if (!FFullTextTable.empty()) idx = accessors->Catalog().FindRltnIdx(FFullTextTable);
  FAccessor = idx > 0 ? accessors->GetAccessor(idx) : nullptr;
  if (FAccessor == nullptr) RaiseSqlCommandError(50, {FFullTextTable});
  TDozRelation& relation = FAccessor->Relation();
  FAccessor->AddFullTextResult(std::make_unique<TDozFulltextResult>(relation.RecordCount()));
  FSearchColumns.clear();
  if (!(FSearchColumnNames.size() == 1 && FSearchColumnNames[0].empty())) {
    for (const String& name : FSearchColumnNames) {
      const int16_t no = relation.FindColumn(name, false);
      if (no <= 0) RaiseSqlCommandError(50, {name});
      FSearchColumns.push_back(no);
    }
  }
  FFulltextResult = std::make_unique<TDozFulltextResult>(relation.RecordCount());
}

String TDozSqlFulltextPredicate::FulltextExpression() {
  if (!FExpressionLeft || FExpressionLeft->DataType() == nullptr) return String();
  FExpressionLeft->Calculate(FExpressionLeft->ResultValue);
  return FExpressionLeft->DataType()->GetWideString(FExpressionLeft->ResultValue);
}

void TDozSqlFulltextPredicate::DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) {
  ClearRltnIdxSet(RltnIdxs);
  if (FAccessor == nullptr || !FFulltextResult) return;
  IncludeRltnIdx(RltnIdxs, FAccessor->Relation().RltnIdx());
  const bool hit = FFulltextResult->IsIncluded(FAccessor->RecordNo());
  Result = hit != FIsNot ? tvTrue : tvFalse;
}

String TDozSqlFulltextPredicate::GetSqlText() const {
  // Every searched column is written, so that the text reads back.
  String columns;
  for (const String& column : FSearchColumnNames) {
    if (!columns.empty()) columns += u", ";
    if (!FFullTextTable.empty()) columns += QuoteSqlName(FFullTextTable) + u".";
    columns += column.empty() ? String(u"*") : QuoteSqlName(column);
  }
  return String(FIsNot ? u"NOT " : u"") + u"CONTAINS(" +
         (FExpressionLeft ? FExpressionLeft->SqlText() : String()) + u" IN " + columns + u")";
}

void TDozSqlFulltextPredicate::ReplaceAlias(const String& Alias, const String& InternalName) {
  TDozBooleanFactor::ReplaceAlias(Alias, InternalName);
  if (CompareTextFolded(FFullTextTable, Alias) == 0) FFullTextTable = InternalName;
}

}  // namespace doz
