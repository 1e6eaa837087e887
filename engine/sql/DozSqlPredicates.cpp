// DozSqlPredicates: sub-query comparisons and full-text predicates.
#include "engine/sql/DozSqlPredicates.h"

#include "engine/access/DozCatalog.h"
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
      return u"<NOT YET IMPLEMENTED>";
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
  return copy;
}

String TDozSqlFulltextPredicate::GetSqlText() const {
  return u"CONTAINS(" + (FExpressionLeft ? FExpressionLeft->SqlText() : String()) + u" IN " +
         FFullTextTable + u")";
}

void TDozSqlFulltextPredicate::ReplaceAlias(const String& Alias, const String& InternalName) {
  TDozBooleanFactor::ReplaceAlias(Alias, InternalName);
  if (CompareTextFolded(FFullTextTable, Alias) == 0) FFullTextTable = InternalName;
}

}  // namespace doz
