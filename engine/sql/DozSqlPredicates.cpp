// DozSqlPredicates: sub-query comparisons and full-text predicates.
#include "engine/sql/DozSqlPredicates.h"

#include <algorithm>

#include "engine/access/DozAccessor.h"
#include "engine/access/DozAccessorSet.h"
#include "engine/access/DozCatalog.h"
#include "engine/sql/DozSqlErrors.h"
#include "engine/sql/DozSqlTokens.h"
#include "engine/foundation/dwLocale.h"
#include "engine/expression/TplContext.h"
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
  copy->FNegatedAbove = FNegatedAbove;
  copy->FNormalized = FNormalized;
  if (FOuterValue) copy->FOuterValue = FOuterValue->CreateCopy();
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
  // The sub-query keeps its names: it may call its own tables by the same alias, and it finds
  // a column of an enclosing query by that query's aliases (TDozSqlQuery::CheckForOuterReference).
  TDozBooleanFactor::ReplaceAlias(Alias, InternalName);
}

void TDozSqlSubQueryComparison::Normalize() {
  FNormalized = true;
  TDozBooleanFactor::Normalize();
  if (FSubQuery) FSubQuery->Optimize();
  if (FComparisonOperator == tcoEqual && !FIsAll) FComparisonOperator = tcoIn;
  if (FComparisonOperator != tcoIn || FSubQuery == nullptr) return;
  TDozSqlSortSpecificationList& order = FSubQuery->SortOrder();
  if (order.Count() > 0) {
    if (FSubQuery->IsPrimitiveQuery()) {
      const auto* select = static_cast<const TDozSqlSelectExpression*>(
          FSubQuery->TableExpression()->TableTerm()->TablePrimitive());
      if (select->TopCount() >= 0) throw EDozEngine(187, String(u"TOP in sub-query"));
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
  // An aggregate of the enclosing query (HAVING COUNT(*) IN ...) has its group's value only
  // there: the sub-query's rows are compared with it one by one.
  const bool aggregateLeft = FExpressionLeft && FExpressionLeft->IsAggregated();
  if (FComparisonOperator != tcoExists && !aggregateLeft) RewriteToExists();
}

void TDozSqlSubQueryComparison::RewriteToExists() {
  if (FSubQuery == nullptr || !FSubQuery->IsPrimitiveQuery() || !FExpressionLeft) return;
  auto* select = static_cast<TDozSqlSelectExpression*>(
      FSubQuery->TableExpression()->TableTerm()->TablePrimitive());
  if (select->SelectElementCount() == 0 || !select->GetSelectElement(0)->IsScalarExpression())
    return;
  // TOP cuts the rows after the condition has chosen them: the comparison added to it would
  // look at rows TOP leaves out. The result's rows are compared one by one instead.
  if (select->TopCount() >= 0) return;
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
  const TDozExpression& first = *select->GetSelectElement(0)->ScalarExpression();
  // Unknown and false differ in the outcome only when it is negated (NOT IN, ALL, a NOT above):
  // then the test is widened so that an unknown comparison is seen; else it keeps its index.
  const bool unknownMatters = FNegatedAbove < 0 || (FNegatedAbove == 1) != FIsNot;
  if (unknownMatters) FOuterValue = FExpressionLeft->Clone();
  FExpressionLeft->ConvertColumnsToOuterRefs();
  std::unique_ptr<TDozExpression> outer =
      unknownMatters ? FExpressionLeft->Clone() : std::unique_ptr<TDozExpression>();
  std::unique_ptr<TDozSearchCondition> added = TDozSearchCondition::CreateFactor(
      TDozBooleanFactor::CreateComparison(first.Clone(), op, std::move(FExpressionLeft)));
  if (unknownMatters) {
    // Rows whose comparison is unknown come too: «y op x OR y IS NULL OR x IS NULL».
    auto orNull = TDozSearchCondition::CreateFactor(
        TDozBooleanFactor::CreateComparison(first.Clone(), tcoIsNull, nullptr));
    orNull->SetSearchCondition(TDozSearchCondition::CreateFactor(
        TDozBooleanFactor::CreateComparison(std::move(outer), tcoIsNull, nullptr)));
    added->SetSearchCondition(std::move(orNull));
    added = TDozSearchCondition::CreateFactor(
        TDozBooleanFactor::CreateSearchCondition(std::move(added), false));
  }
  // A grouped or aggregated query compares its groups (its first column may be an aggregate);
  // a DISTINCT one its rows, whose first column is that of their distinct row (in HAVING it
  // made the whole result one group, of the last row).
  const bool having = select->IsAggregated();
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

TDozTruthValue TDozSqlSubQueryComparison::ThreeValuedOutcome() {
  TDozRelation& rows = *FSubResultSet;
  if (rows.RecordCount() <= 0) return tvFalse;
  FOuterValue->Calculate(FOuterValue->ResultValue);
  if (FOuterValue->DataType()->IsNull(FOuterValue->ResultValue)) return tvUnknown;
  const TDozColumnDef* column = rows.GetColumnDef(1);
  if (column == nullptr) return tvTrue;
  // With x known, a row came for a comparison that held or for a NULL first column.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(rows.RecordSize(), 1)));
  for (int32_t no = rows.GetFirstRecordNo(); no > 0; no = rows.GetNextRecordNo(no)) {
    if (rows.ReadRecord(no, buffer.data()) < 0) continue;
    TDozDataValue value;
    const bool known = rows.GetValue(buffer.data(), 1, value, *column->DataType) >= 0 &&
                       !column->DataType->IsNull(value);
    column->DataType->DoneValue(value);
    if (known) return tvTrue;
  }
  return tvUnknown;
}

TDozTruthValue TDozSqlSubQueryComparison::CompareWithRows() {
  TDozRelation& rows = *FSubResultSet;
  const TDozColumnDef* column = rows.GetColumnDef(1);
  // Over no rows, ANY (and IN) is false, ALL true.
  if (rows.RecordCount() <= 0 || column == nullptr) return FIsAll ? tvTrue : tvFalse;
  TDozRltnIdxSet named;
  FExpressionLeft->Calculate(FLeftValue, named);
  const TDozComparisonOperator op = FComparisonOperator == tcoIn ? tcoEqual : FComparisonOperator;
  bool unknown = false;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(rows.RecordSize(), 1)));
  for (int32_t no = rows.GetFirstRecordNo(); no > 0; no = rows.GetNextRecordNo(no)) {
    if (rows.ReadRecord(no, buffer.data()) < 0) throw EDozEngine(9999, String());
    TDozDataValue value;
    TDozTruthValue outcome = tvUnknown;
    if (rows.GetValue(buffer.data(), 1, value, *column->DataType) >= 0)
      outcome = Compare(value, *column->DataType, op);
    column->DataType->DoneValue(value);
    if (outcome == tvUnknown) {
      unknown = true;
    } else if ((outcome == tvTrue) != FIsAll) {
      return outcome;  // a row that holds decides ANY, one that fails decides ALL
    }
  }
  return unknown ? tvUnknown : FIsAll ? tvTrue : tvFalse;
}

void TDozSqlSubQueryComparison::DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) {
  if (FSubQuery != nullptr && FSubQuery->MustRecalc()) FSubQuery->Recalc();
  FillRltnIdxSet(RltnIdxs);
  if (FComparisonOperator != tcoExists) {
    // Not rewritten into an EXISTS test (a set operation's result): each of its rows compared.
    if (FSubResultSet == nullptr || !FExpressionLeft || FExpressionLeft->DataType() == nullptr) return;
    const TDozTruthValue found = CompareWithRows();
    Result = found == tvUnknown ? tvUnknown : (found == tvTrue) != FIsNot ? tvTrue : tvFalse;
    return;
  }
  if (FSubResultSet == nullptr) {
    Result = FIsNot ? tvTrue : tvFalse;
    return;
  }
  if (FOuterValue != nullptr) {
    const TDozTruthValue found = ThreeValuedOutcome();
    Result = found == tvUnknown ? tvUnknown : (found == tvTrue) != FIsNot ? tvTrue : tvFalse;
    return;
  }
  const bool holds = FSubResultSet->RecordCount() > 0;
  Result = holds != FIsNot ? tvTrue : tvFalse;
}

// ---- scalar sub-query values ----

TDozSqlSubQueryValue::TDozSqlSubQueryValue(const String& ResultName, const String& WrittenText)
    : FResultName(ResultName), FWrittenText(WrittenText) {}

TDozSqlSubQueryValue::~TDozSqlSubQueryValue() = default;

void TDozSqlSubQueryValue::Prepare(TTplContext& Context, TDozPrepareOptions,
                                   const TDozOuterReferenceCallback&) {
  FAccessor = nullptr;
  TDozAccessorSet* set = Context.AccessorSet();
  const TDozRltnIdx idx = set != nullptr ? set->Catalog().FindRltnIdx(FResultName) : 0;
  TDozAccessor* accessor = idx > 0 ? set->GetAccessor(idx) : nullptr;
  const TDozDataType* type = accessor != nullptr && accessor->Relation().GetColumnCount() >= 1
                                 ? accessor->GetDataType(1)
                                 : nullptr;
  if (type == nullptr) throw EDozEngine(88, {FResultName});
  FAccessor = accessor;
  // Whatever the column holds, a result without a row gives NULL.
  FDataType = TDozDataType::GetVariableType(*type);
  if (!FDataType->Nullable())
    if (const TDozDataType* nullable = FDataType->GetNullableType(true)) FDataType = nullable;
  CheckSign();
}

void TDozSqlSubQueryValue::DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) {
  if (FAccessor == nullptr || FDataType == nullptr) RaiseNotPrepared();
  if (FAccessor->GetValue(1, CalcResult, *FDataType) < 0) throw EDozEngine(9999, String());
  if (FAccessor->RltnIdx() >= 0 && FAccessor->RltnIdx() <= kMaxRltnIdx)
    RltnIdxs.set(static_cast<size_t>(FAccessor->RltnIdx()));
  ApplySign(CalcResult);
}

String TDozSqlSubQueryValue::GetSqlText() const { return SignText() + u"(" + FWrittenText + u")"; }

std::unique_ptr<TDozFactor> TDozSqlSubQueryValue::CreateCopy() const {
  auto copy = std::make_unique<TDozSqlSubQueryValue>(FResultName, FWrittenText);
  CopyFactorTo(*copy);
  copy->FAccessor = FAccessor;
  return copy;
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
