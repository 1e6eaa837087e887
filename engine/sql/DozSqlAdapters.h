// DozSqlAdapters: the SQL calculation and condition adapters. They give the storage layer's
// abstract calculation (calculated columns, index expressions, defaults) and condition (filters,
// checks, searches) a meaning when their text is SQL: the text is parsed once into an expression
// or condition tree, prepared against the adapter's context, and evaluated from the tree.
//
// The condition adapter also carries the engine's index choice: it rates the columns that a
// condition compares with constants (or with columns of other relations), picks the index that
// serves the ratings best (creating a temporary one when allowed and nothing serves well), and
// turns the ratings into the lower and upper key of an index range. Record accessors, SELECT and
// the execution plans use the same class-level operations.
//
// Environment and context are borrowed. Adapters are created unprepared; a copy is prepared
// again before use. An adapter belongs to one session and is used on its thread.
#pragma once
#include <memory>
#include <vector>

#include "engine/expression/DozCondition.h"
#include "engine/expression/DozContextAdapters.h"
#include "engine/expression/DozExpression.h"

namespace doz {

class TDozRelation;

// ---- index choice records ----

// The rating of one column: 4 equality; 3 closed range or LIKE prefix; 2 one-sided bound with
// equality (<=, >=); 1 strict one-sided bound (<, >); 0 none.
struct TDozFieldRating {
  int16_t FieldNo = 0;             // 1-based column; 0 in an entry cleared by merging
  TDozRltnIdx JoinedRltnIdx = 0;   // relation of the other column, 0 for a constant
  int16_t Rating = 0;
  bool IsFixed = false;
  std::unique_ptr<TDozExpression> LowerBound;  // in value order; null = open
  std::unique_ptr<TDozExpression> UpperBound;  // in value order; null = open
};
using TDozFieldRatingArray = std::vector<TDozFieldRating>;

struct TDozTableRating {
  TDozRltnIdx RltnIdx = 0;
  TDozFieldRatingArray FieldRatings;
};
using TDozTableRatingArray = std::vector<TDozTableRating>;

// 2 x LevelCount bound expressions of an index definition: for level i, position 2i is the start
// and 2i+1 the end bound in the level's own direction.
using TDozExpressionArray = std::vector<std::unique_ptr<TDozExpression>>;

// Record references of the two range keys (the lowest and the highest reference).
constexpr int32_t kLowerKeyRecNo = 1;
constexpr int32_t kUpperKeyRecNo = 2147483647;

// Gives every simple factor of a tree the statement's variables.
class TDozInitNodesVisitor : public TDozSyntaxNodeVisitor {
 public:
  explicit TDozInitNodesVisitor(TDozSqlVariableList* Variables) : FVariables(Variables) {}
  bool PerformOperation(TDozSyntaxNode& Node) override;

 private:
  TDozSqlVariableList* FVariables;  // not owned
};

// ---- the calculation ----

class TDozSqlCalculation : public TDozContextCalculation {
 public:
  TDozSqlCalculation(const String& Source, TTplDbEnvironment* Environment, TTplContext* Context);
  // The base part only (source, environment, context): the copy is prepared before use.
  TDozSqlCalculation(const TDozSqlCalculation& Source);
  ~TDozSqlCalculation() override;

  TDozExpressionSyntax Kind() const override { return tesReradUVI; }
  std::unique_ptr<TDozCalculation> Clone() const override;
  using TDozContextCalculation::Prepare;
  // Parses the whole text as one expression (syntax errors pass on as the parser raises them),
  // binds Variables, prepares in the context. ResultType is the expression's type; the used
  // relations are all the environment makes available.
  void Prepare(TDozPrepareOptions Options, TDozSqlVariableList* Variables) override;
  void Unprepare() override;
  // Only another SQL calculation with a syntactically equal tree.
  bool IsSame(const TDozCalculation& OtherCalculation) const override;
  using TDozContextCalculation::Calculate;
  // The value, converted to ResultType when the expression's type differs.
  void Calculate(TDozDataValue& CalcResult) override;

  TDozExpression* Expression() const { return FExpression.get(); }
  // Takes a tree already prepared in the calculation's context instead of parsing the source:
  // a select list's expression whose sub-query comparisons read the results the statement's
  // sub-commands give them (a tree parsed again from the text would hold unconnected ones).
  void SetPreparedExpression(std::unique_ptr<TDozExpression> Expression);
  // Asked by Prepare for a name the context lacks: a column of an enclosing query, when the
  // calculation computes a sub-query's result column.
  void SetOuterReferenceCallback(TDozOuterReferenceCallback Value) { FOuterReferenceCallback = std::move(Value); }

 private:
  std::unique_ptr<TDozExpression> FExpression;  // null while unprepared
  TDozOuterReferenceCallback FOuterReferenceCallback;
};

// ---- the condition ----

class TDozSqlCondition : public TDozContextCondition {
 public:
  TDozSqlCondition(const String& Source, TTplDbEnvironment* Environment, TTplContext* Context);
  // Over a tree the caller has parsed and prepared: the source is the tree's SQL text, there is
  // no environment, and the condition owns the tree.
  TDozSqlCondition(std::unique_ptr<TDozSearchCondition> SearchCondition, TTplContext* Context);
  // Source and environment, and a deep copy of the tree; no context until prepared again.
  TDozSqlCondition(const TDozSqlCondition& Source);
  ~TDozSqlCondition() override;

  TDozExpressionSyntax Syntax() const override { return tesReradUVI; }
  std::unique_ptr<TDozCondition> Clone() const override;
  using TDozContextCondition::Prepare;
  // Parses the whole text as one condition, optimises and prepares it. A syntax error,
  // including text after a complete condition, raises EDozEngine 25 and leaves no tree. An
  // empty source leaves the condition without a tree (it then holds for every record).
  void Prepare(TDozPrepareOptions Options) override;
  void Prepare(TTplDbEnvironment* Environment, TTplContext* DbContext,
               TDozPrepareOptions Options) override;
  void Unprepare() override;
  using TDozContextCondition::Evaluate;
  // True with no relations for an empty source; error 7 for a source without a tree.
  bool Evaluate(TDozRltnIdxSet& RltnIdxs) override;
  // The best index of relation RltnIdx and its range keys; -1 with the keys untouched when no
  // index serves (or no temporary one may be made).
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx RltnIdx, TDozLongIndexInfo& RangeLowerBound,
                                     TDozLongIndexInfo& RangeUpperBound) override;

  TDozSearchCondition* SearchCondition() const { return FSearchCondition.get(); }

  // ---- index choice (no instance needed) ----
  // Adds the ratings of the AND chain of SearchCondition to the entries of TableRatings. A
  // comparison on a relation without an entry there is skipped.
  static void CalculateFieldRatings(TDozSearchCondition& SearchCondition, TTplContext& Context,
                                    TDozTableRatingArray& TableRatings);
  // Merges and sorts FieldRatings, then answers the index to use (IndexReverse: read backwards),
  // a new temporary index when none scores above half of the best possible one and the
  // relation's services allow it, or -1.
  static TDozIndexNo FindBestIndex(TDozRelation& Relation, TDozFieldRatingArray& FieldRatings,
                                   bool& IndexReverse);
  // The 2 x LevelCount bound expressions of SortDef; open bounds become the key's extremes
  // (TDozDataType::GetKeyExtreme).
  static void CalculateIndexBounds(TDozRelation& Relation, const TDozSortDef& SortDef,
                                   const TDozFieldRatingArray& FieldRatings,
                                   TDozExpressionArray& Expressions);
  // The key of index IndexNo for the bounds with record reference RecNo: kLowerKeyRecNo builds
  // the lower key, kUpperKeyRecNo the upper one (swapped with IndexReverse). Error 44 for a
  // bound that does not convert to its column's type.
  static void CalculateIndexInfo(TDozRelation& Relation, TDozIndexNo IndexNo, bool IndexReverse,
                                 int32_t RecNo, TDozExpressionArray& Expressions,
                                 TDozLongIndexInfo& IndexInfo);

 protected:
  // SQL's CHECK: only a false condition refuses the record; an unknown one (a NULL operand)
  // lets it be written.
  bool AdmitsCurrent() override;

 private:
  std::unique_ptr<TDozSearchCondition> FSearchCondition;  // null while unprepared
};

}  // namespace doz
