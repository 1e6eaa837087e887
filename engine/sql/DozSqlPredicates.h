// DozSqlPredicates: the condition factors that cannot be decided from the current row alone: a
// comparison with a sub-query's result (IN, EXISTS, ALL, ANY, SOME) and a full-text search
// (CONTAINS). Both take the place of a comparison in a condition tree.
//
// A sub-query comparison owns the sub-query the parser gave it until the execution layer takes
// the query over as a command of its own (ReleaseSubQuery); it then only refers to it, as copies
// do. The execution layer materialises the query's result and names the result relation
// (ReplaceSubSelect). Normalize (run when the condition is optimised) turns «= ANY» into IN and
// orders an IN sub-query by its first column; error 187 for TOP with ORDER BY in an IN sub-query.
//
// The value of a scalar sub-query (an UPDATE's SET value) is a factor of its own: the first
// column of its result's current row, NULL when the result holds no row.
#pragma once
#include <memory>
#include <vector>

#include "engine/expression/DozCondition.h"
#include "engine/storage/DozRelation.h"

namespace doz {

class TDozSqlQuery;
class TDozRelation;
class TDozAccessor;

class TDozSqlSubQueryComparison : public TDozBooleanFactor {
 public:
  TDozSqlSubQueryComparison();
  ~TDozSqlSubQueryComparison() override;

  bool IsAll() const { return FIsAll; }
  void SetIsAll(bool Value) { FIsAll = Value; }
  TDozSqlQuery* SubQuery() const { return FSubQuery; }
  // Takes the query over.
  void SetSubQuery(std::unique_ptr<TDozSqlQuery> Value);
  // Hands the owned query over; the comparison keeps referring to it.
  std::unique_ptr<TDozSqlQuery> ReleaseSubQuery();
  TDozRelation* SubResultSet() const { return FSubResultSet; }
  int16_t SubResultSetIndexNo() const { return FSubResultSetIndexNo; }
  // The result relation becomes the open relation of that name.
  void ReplaceSubSelect(TDozCatalog& Catalog, const String& TableName);

  // A copy refers to the same sub-query and result relation, and keeps ALL and the IN index.
  std::unique_ptr<TDozBooleanFactor> CreateCopy() const override;
  String GetSqlText() const override;
  String GetEasyText() const override;
  void ReplaceAlias(const String& Alias, const String& InternalName) override;
  void Normalize() override;
  // Normalize, unless it ran already (it is not idempotent: a second run finds the ORDER BY it
  // added): for comparisons no condition's Optimize reaches (inside CASE).
  void NormalizeOnce() {
    if (!FNormalized) Normalize();
  }
  // The factor's own preparation; then, without an index on the result for IN lookups, the
  // comparison becomes an EXISTS test whose condition joins the sub-query's WHERE (or HAVING for
  // a grouped or DISTINCT query): «x > ALL (SELECT y ...)» becomes NOT EXISTS (... y >= x), x
  // an outer reference. An x that holds an aggregate is compared with the result's rows.
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback = {}) override;
  // EXISTS: whether the result relation holds a record (recalculating a correlated sub-query
  // first); depends on every relation. A comparison whose unknown outcome matters is unknown
  // for a NULL x (over a non-empty result) and for a miss when the result holds a NULL.
  void DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) override;

  // Whether the conditions above this comparison negate its outcome an odd number of times
  // (its own NOT not counted); set before Prepare. Unless a statement tells, every unknown
  // outcome is told apart from false.
  void SetNegatedAbove(bool Value) { FNegatedAbove = Value ? 1 : 0; }

 private:
  void RewriteToExists();
  // Unknown or true as the result relation of the widened EXISTS test shows it (rows whose
  // comparison held or was unknown): unknown for a NULL x, true when a row's first column is
  // not NULL, unknown otherwise; false without rows.
  TDozTruthValue ThreeValuedOutcome();
  // The comparison (IN, or an operator with ANY or ALL) of x with the first column of every
  // row of the result, for a sub-query that was not rewritten (a set operation, an aggregated
  // x): true, false, or unknown when no row decided and a comparison was unknown.
  TDozTruthValue CompareWithRows();

  bool FIsAll = false;
  bool FNormalized = false;
  int8_t FNegatedAbove = -1;  // -1: not known
  // The comparison's x, bound to the outer row, kept when the EXISTS test is widened.
  std::unique_ptr<TDozExpression> FOuterValue;
  std::unique_ptr<TDozSqlQuery> FOwnedSubQuery;  // until the execution layer takes it
  TDozSqlQuery* FSubQuery = nullptr;             // the owned query, or one owned elsewhere
  TDozRelation* FSubResultSet = nullptr;   // borrowed
  int16_t FSubResultSetIndexNo = -1;
};

// The value of a sub-query that stands for one value: the first column of the row its result
// relation's accessor in the context stands on, whatever that column is called (a column, an
// expression, a number), and NULL when the accessor stands on no record because the result has
// no row. Its text is the sub-query as the statement wrote it.
class TDozSqlSubQueryValue : public TDozFactor {
 public:
  // ResultName: the standard name of the sub-query's result relation; WrittenText: the query's
  // SQL text before its tables were given internal names.
  TDozSqlSubQueryValue(const String& ResultName, const String& WrittenText);
  ~TDozSqlSubQueryValue() override;

  bool GetIsAggregated() const override { return false; }
  bool GetIsColumnName() const override { return false; }
  bool GetIsConstant() const override { return false; }
  bool GetIsFunction() const override { return false; }
  bool GetIsParam() const override { return false; }
  bool GetIsCaseOperation() const override { return false; }
  bool GetIsLiteral() const override { return false; }
  String GetLiteralValue() const override { return String(); }
  AnsiString GetLiteralValueAnsi() const override { return AnsiString(); }
  void CollectTables(std::vector<String>&) const override {}
  // The first column's value, null without a row; error 9999 (recorded) when it cannot be read.
  void DoCalculate(TDozDataValue& CalcResult, TDozRltnIdxSet& RltnIdxs) override;
  // «(SELECT ...)» as written.
  String GetEasyText() const override { return GetSqlText(); }
  String GetSqlText() const override;
  std::unique_ptr<TDozFactor> CreateCopy() const override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override { Visitor.PerformOperation(*this); }
  bool IsSyntacticallyEqual(const TDozFactor&) const override { return false; }
  void ReplaceAlias(const String&, const String&) override {}
  // Binds the context's accessor on the result relation; the type is its first column's, made
  // nullable. Error 88 naming the result when the context holds no accessor on it.
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback) override;

 private:
  String FResultName;
  String FWrittenText;
  TDozAccessor* FAccessor = nullptr;  // borrowed from the context, set by Prepare
};

class TDozSqlFulltextPredicate : public TDozBooleanFactor {
 public:
  TDozSqlFulltextPredicate();
  ~TDozSqlFulltextPredicate() override;

  // The table part becomes the searched table (the last one given wins); an empty column part
  // stands for all columns.
  void AddSearchColumn(const String& TableName, const String& ColumnName);
  const String& FullTextTableName() const { return FFullTextTable; }
  const std::vector<String>& SearchColumnNames() const { return FSearchColumnNames; }

  TDozAccessor* Accessor() const { return FAccessor; }
  TDozFulltextResult* FulltextResult() const { return FFulltextResult.get(); }
  // Takes the hits that the full-text step found for this predicate.
  void SetFulltextResult(std::unique_ptr<TDozFulltextResult> Value) {
    FFulltextResult = std::move(Value);
  }
  const std::vector<int16_t>& FullTextSearchColumns() const { return FSearchColumns; }
  // The search text: the left expression calculated, as wide text.
  String FulltextExpression();

  std::unique_ptr<TDozBooleanFactor> CreateCopy() const override;
  // Binds the searched relation's accessor (its primary one without a table name) and columns;
  // ESqlCommand 50 for a table or column that does not exist.
  void Prepare(TTplContext& Context, TDozPrepareOptions Options,
               const TDozOuterReferenceCallback& OuterReferenceCallback = {}) override;
  // Whether the accessor's current record is a hit; depends on the searched relation only.
  void DoEvaluate(TDozRltnIdxSet& RltnIdxs, TDozTruthValue& Result) override;
  // «CONTAINS(text IN t.a, t.b)», every searched column («*» or «t.*» for all).
  String GetSqlText() const override;
  String GetEasyText() const override { return u"<Not yet implemented>"; }
  void ReplaceAlias(const String& Alias, const String& InternalName) override;

 private:
  String FFullTextTable;
  std::vector<String> FSearchColumnNames;
  TDozAccessor* FAccessor = nullptr;  // borrowed, set by Prepare
  std::unique_ptr<TDozFulltextResult> FFulltextResult;
  std::vector<int16_t> FSearchColumns;  // empty for all columns
};

}  // namespace doz
