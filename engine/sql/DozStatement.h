// DozStatement: the engine's unit of SQL work. A statement holds the text of one or more
// commands, the named parameters the text refers to (":name"), and one executable command per
// parsed command tree. It drives every command through the same phases — opening the tables and
// building the command's context, binding parameters, creating the result, initializing
// execution — and executes them under the catalog's write-then-read locks.
//
// The SELECT command (TDozQuery) turns a parsed query into a result relation: a plain query a
// result set of row references over private aliases of its tables, filled through an execution
// plan; a grouped, aggregated or DISTINCT query an intermediate result set sorted by the group
// key, then one row per group (or per distinct row) in a temporary table. The result outlives
// the statement for as long as a cursor uses it.
//
// Results: 0 or more, or negative codes. Codes of the flat interface (-43, -46, -47, -59, -60,
// -64, -100, -102) and negated engine errors pass through unchanged; every failure is recorded
// as the session's last error first.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/access/DozCatalog.h"
#include "engine/expression/DozSqlVariables.h"
#include "engine/expression/TplContext.h"
#include "engine/sql/DozResultSet.h"
#include "engine/sql/DozSqlCommands.h"
#include "engine/sql/DozSqlPredicates.h"

namespace doz {

enum TDozCursorType : uint8_t { tctUnspecified, tctStatic, tctFirehouse, tctKeySet, tctLiveResult };
enum TDozQueryType : uint8_t { tqtDirect, tqtUnion, tqtIntersect, tqtSimple, tqtGrouping };

// The byte that says no index was chosen for reading a result.
constexpr uint8_t kNoLiveResultIndex = 255;

class TDozCommandList;

// The common base of the executable commands.
class TDozCommand {
 public:
  TDozCommand(TDozCatalog& Catalog, std::unique_ptr<TDozSqlCommand> SqlCommand);
  virtual ~TDozCommand();
  TDozCommand(const TDozCommand&) = delete;
  TDozCommand& operator=(const TDozCommand&) = delete;

  TDozSqlCommand& SqlCommand() const { return *FSqlCommand; }
  TDozCatalog& Catalog() const { return FCatalog; }
  virtual TTplContext* GetContext() { return FContext.get(); }
  virtual TDozAccessorSet* GetAccessorSet();

  // ---- phases (results: 0 or negative)
  virtual int16_t SplitCommands() { return 0; }
  // The sub-query comparisons of a condition in walk order, depth first (first AND list, into
  // parenthesized conditions, then the rest of the OR list; a comparison's operands, CASE
  // conditions and function arguments where they stand): splitting and connecting number them
  // alike. Act also learns whether the conditions above the comparison negate it an odd number
  // of times (NOT of parenthesized conditions; the comparison's own NOT not counted): 1 or 0,
  // or -1 for a comparison inside an expression (a CASE condition), whose unknown outcome is
  // always told apart from false.
  static void ForEachSubQueryComparison(
      TDozSearchCondition* Condition,
      const std::function<void(TDozSqlSubQueryComparison&, int NegatedAbove)>& Act);
  // The same for the comparisons inside an expression (CASE conditions).
  static void ForEachSubQueryComparison(
      TDozExpression* Expression, const std::function<void(TDozSqlSubQueryComparison&, int NegatedAbove)>& Act);
  static bool HoldsSubQueryComparison(TDozExpression& Expression);
  // The query becomes a SELECT sub-command whose parent is this command's tree.
  void AddSubQuery(std::unique_ptr<TDozSqlQuery> SqlQuery);
  // The query of each sub-query comparison of Condition (or Expression) becomes a sub-command,
  // in walk order.
  void SplitSearchCondition(TDozSearchCondition* Condition);
  void SplitExpression(TDozExpression* Expression);
  // The comparisons of Condition (or Expression), in walk order, read the results of
  // sub-commands Counter, Counter + 1, ...; Counter advances past them.
  void ReplaceSubSelects(TDozSearchCondition* Condition, int32_t& Counter);
  void ReplaceSubSelects(TDozExpression* Expression, int32_t& Counter);
  // The full-text step before a condition is evaluated: each full-text predicate takes the hits
  // of its relation's full-text index. 0, or the negated code of the recorded error (-9999
  // keeps the search's own error; FULLTEXTRANK gives -52 "Not yet implemented").
  int16_t SearchFullText(TDozSearchCondition* Condition);
  // The standard name of sub-command Index's result relation.
  String GetSubResultName(int32_t Index) const;
  int32_t GetSubCommandCount() const;
  virtual void RenameSplitQueries() {}
  virtual bool CheckOuterReference(const String& ColumnName, TDozSqlVariable*& Variable);
  virtual int16_t CreateResult(TDozSqlVariableList& Parameters);
  virtual int16_t OpenTables() = 0;
  // PreparePhase2 of the tree; -64 for an engine error, -102 for any other (both recorded).
  virtual int16_t InitExecution();
  virtual void UpdateParameterValues(TDozSqlVariableList& Parameters);
  virtual int32_t Execute();
  virtual void Unprepare();
  // Adds the relations the command reads, writes and manages.
  virtual void GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                                   TDozRltnIdxVector& Managed, int& ReadCount, int& WriteCount,
                                   int& ManagedCount);
  // Sub-commands' tables, OpenTables, parameters bound, PreparePhase1, CreateResult; a command
  // whose tables open before its sub-commands (OpensTablesFirst) opens them first.
  int16_t SetupTables(TDozSqlVariableList& Parameters);
  // Whether the command's own tables open before its sub-commands are set up, so that their
  // select lists can read its columns: a plain SELECT's and an UPDATE's (a set operation's
  // tables are its operands' results).
  virtual bool OpensTablesFirst() const { return false; }
  // After the sub-commands are set up and the tables open: the sub-commands' results join the
  // context where the command reads them.
  virtual int16_t ConnectSubResults() { return 0; }
  void BindParameters(TDozSqlVariableList& Parameters);

 protected:
  TDozOuterReferenceCallback OuterReferenceCallback();

  TDozCatalog& FCatalog;
  std::unique_ptr<TDozSqlCommand> FSqlCommand;
  std::unique_ptr<TDozCommandList> FSubCommands;
  TDozRltnIdxSet FUsedRelations;
  std::unique_ptr<TTplContext> FContext;
  std::unique_ptr<TDozAccessorSet> FContextAccessors;  // the context's set until handed over
  std::unique_ptr<TTplDbEnvironment> FEnvironment;
};

class TDozCommandList {
 public:
  TDozCommandList() = default;
  TDozCommandList(const TDozCommandList&) = delete;
  TDozCommandList& operator=(const TDozCommandList&) = delete;

  // A command for a query tree; other trees add nothing.
  void AddSqlCommand(TDozCatalog& Catalog, std::unique_ptr<TDozSqlCommand> SqlCommand);
  TDozCommand* GetCommand(int32_t Index) const { return FCommands[static_cast<size_t>(Index)].get(); }
  int32_t CommandCount() const { return static_cast<int32_t>(FCommands.size()); }
  void Clear() { FCommands.clear(); }

  int16_t SplitCommands();
  int16_t SetupTables(TDozSqlVariableList& Parameters);
  int16_t InitExecution();
  void UpdateParameterValues(TDozSqlVariableList& Parameters);
  void GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                           TDozRltnIdxVector& Managed, int& ReadCount, int& WriteCount,
                           int& ManagedCount);
  // Commands in order (correlated queries are skipped: their owner recalculates them); the sum
  // of the results, or the first negative one.
  int32_t Execute();
  void Unprepare();
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);

 private:
  std::vector<std::unique_ptr<TDozCommand>> FCommands;
};

// The SELECT command.
// The expressions a group row is computed from: the select list's and HAVING's own, or one
// group's copies of them.
class TSqlStdFunction;

struct TDozGroupExpressions {
  std::vector<TDozExpression*> Elements;
  TDozSearchCondition* Having = nullptr;
};

// The stored bytes of one field of a group's last row, known without reading the row's record:
// the field's image at Bytes, the field at Position of Accessor's records.
struct TDozGroupKeyField {
  TDozAccessor* Accessor = nullptr;
  int32_t Position = 0;
  const uint8_t* Bytes = nullptr;
};

class TDozQuery : public TDozCommand {
 public:
  TDozQuery(TDozCatalog& Catalog, std::unique_ptr<TDozSqlCommand> SqlCommand);
  ~TDozQuery() override;

  TDozSqlQuery& SqlQuery() const { return static_cast<TDozSqlQuery&>(*FSqlCommand); }
  TDozCursorType RequestedCursorType() const { return FRequestedCursorType; }
  void SetRequestedCursorType(TDozCursorType Value) { FRequestedCursorType = Value; }
  TDozQueryType QueryType() const { return FQueryType; }
  TDozRltnIdx ResultRltnIdx() const;
  uint8_t LiveResultIndexNo() const { return FLiveResultIndexNo; }
  bool IsUnion() const;
  bool IsExcept() const;
  bool IsIntersect() const;
  bool IsSelect() const;
  bool IsTableReference() const;

  TDozAccessorSet* GetAccessorSet() override;
  // The sub-queries of WHERE, then of HAVING, become sub-commands (which split their own).
  int16_t SplitCommands() override;
  // Each sub-query comparison reads the result of its sub-command.
  void RenameSplitQueries() override;
  bool CheckOuterReference(const String& ColumnName, TDozSqlVariable*& Variable) override;
  bool OpensTablesFirst() const override { return IsSelect() && !IsSetOperation(); }
  // Opens every table named under a private alias, builds the context, expands "*" and
  // "table.*" (-50 for a table that is not among the query's).
  int16_t OpenTables() override;
  // -172 for a select element that is neither aggregated nor grouped by.
  int16_t CreateResult(TDozSqlVariableList& Parameters) override;
  int16_t InitExecution() override;
  void UpdateParameterValues(TDozSqlVariableList& Parameters) override;
  // -60 for a failed fill or grouping (the cause recorded).
  int32_t Execute() override;
  void Unprepare() override;
  void GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                           TDozRltnIdxVector& Managed, int& ReadCount, int& WriteCount,
                           int& ManagedCount) override;

 private:
  friend class TDozSetOperations;  // set operations and table references fill this command
  bool IsSetOperation() const { return IsUnion() || IsExcept() || IsIntersect(); }
  TDozSqlSelectExpression* SelectExpression() const;
  int16_t ExpandSelectList();
  // The select element (1-based) an ORDER BY item means: a number is the element's position,
  // a name an element's label or the column an element reads (by table and name); 0 for none.
  int32_t SortItemElement(const String& Name) const;
  // The ORDER BY engine text with each item a select element answers to given as its number,
  // so that a constant element named like a number («SELECT a, 1 ... ORDER BY 1») does not take
  // the place of the column the number means; other items stay as written.
  String OrderText() const;
  // For a sort order the result refused with Result: an unknown sort item (50, or the 98 of an
  // order index over it) is reported as 50 naming the item as the statement wrote it, not by the
  // internal name an alias gave its table. Returns Result.
  int16_t SortItemError(int16_t Result) const;
  // The group key text ("$n" of the intermediate columns); -172 when a GROUP BY expression is
  // no non-aggregated select element.
  int16_t BuildGroupKey(String& Key);
  // Column definitions and origins of the result (intermediate: without aggregated elements).
  int16_t BuildSchema(bool Intermediate, std::vector<std::unique_ptr<TDozColumnDef>>& Columns,
                      TDozColumnOrigins& Origins);
  void BuildPlan(TDozResultSet& RowResult);
  int32_t RunRowResult(TDozResultSet& RowResult);
  TDozGroupExpressions OwnGroupExpressions();
  int32_t Group();
  // Accumulates every group as the plan delivers its rows (each row read once), into copies of
  // the select list per group. Answers 1 without writing anything when the groups are too many
  // to hold, else 0 or a negative code (recorded).
  int32_t GroupRowsAsTheyCome(TDozAccessor& Target, const TDozSortDef* KeyDef, int32_t Top,
                              bool Ordered);
  // Groups the rows of the intermediate result set, filled and sorted by the group key.
  void GroupSortedRows(TDozAccessor& Target, const TDozSortDef* KeyDef, int32_t Top, bool Ordered);
  int32_t MakeDistinct();
  // Whether the select list or HAVING holds an aggregate: the rows are grouped (not only made
  // distinct), and HAVING is tested per group.
  bool GroupsByAggregates() const;
  // Whether the first result column is the first term of the group key: the group rows, written
  // in key order, then come in the order of an index on that column.
  bool FirstColumnLeadsGroupKey() const;
  // Keeps only the first Top records of the result in the order of its index IndexNo.
  void KeepFirstRecords(TDozIndexNo IndexNo, int32_t Top);
  // Appends the current group (its last row loaded, its aggregates accumulated) to the group
  // table. An element that reads KeyField's field takes its value from KeyField's bytes; an
  // element I with a function in Aggregates[I] (the aggregate it is alone, LoneStdAggregate)
  // takes that function's held running value where it has one.
  void AppendGroupRow(TDozAccessor& Target, const TDozGroupExpressions& Group,
                      const TDozGroupKeyField* KeyField = nullptr,
                      const std::vector<TSqlStdFunction*>* Aggregates = nullptr);
  void ReleaseResults();

  TDozQueryType FQueryType = tqtDirect;
  TDozCursorType FRequestedCursorType = tctLiveResult;
  TDozResultSet* FIntermediateResultSet = nullptr;  // in the catalog
  TDozRltnIdx FIntermediateRltnIdx = 0;
  TDozRelation* FResultSet = nullptr;  // in the catalog
  TDozRltnIdx FResultRltnIdx = 0;
  std::unique_ptr<TDozAccessor> FIntermediateAccessor;
  std::unique_ptr<TDozAccessor> FResultAccessor;
  uint8_t FLiveResultIndexNo = kNoLiveResultIndex;
  String FGroupKey;
  bool FGroupPostFailed = false;  // a group row of this execution could not be written
};

class TDozStatement {
 public:
  explicit TDozStatement(TDozCatalog& Catalog);
  ~TDozStatement();
  TDozStatement(const TDozStatement&) = delete;
  TDozStatement& operator=(const TDozStatement&) = delete;

  // ---- text and parameters
  // Unprepares a prepared statement first, then parses every command. 0, or -59 after a parse
  // error (its row and column in LastErrorRow/Col; the commands before it stay). A text that
  // parsed whole is parsed again by each later Prepare, so that the statement prepares anew.
  int16_t SetText(const String& Text);
  void SetCompat(int16_t Compat) { FCompat = Compat; }
  // 0, or -71 for a name declared already.
  int16_t AddParameter(const String& Name, int8_t ParamType, int32_t ParamSpec);
  void ClearParams();
  // The value converted to the parameter's type: 0, or -50 for an unknown name (error 50).
  int16_t SetParamValue(const String& Name, const TDozDataValue& DataValue,
                        const TDozDataType& DataType);
  // The flat interface's form: a UTF-16 text (ParamSize -1: null; blobs: raw bytes). 0, -43 or
  // -100.
  int16_t SetParamValue(const String& Name, const void* ParamValue, int32_t ParamSize);
  TDozSqlVariableList& Parameters() { return *FParameters; }

  // ---- phases
  bool IsPrepared() const { return FPrepared; }
  int16_t Prepare();
  // Rows affected (0 or more), or -46, -47, -60.
  int32_t Execute();
  void Unprepare();

  // ---- results
  TDozCursorType RequestedCursorType() const { return FRequestedCursorType; }
  void SetRequestedCursorType(TDozCursorType Value) { FRequestedCursorType = Value; }
  TDozCatalog& Catalog() const { return FCatalog; }
  TDozRltnIdx GetResultRltnIdx() const;
  uint8_t GetResultIndexNo() const;
  int32_t LastErrorRow() const { return FLastErrorRow; }
  int32_t LastErrorCol() const { return FLastErrorCol; }
  TDozCommandList& Commands() { return FCommands; }

 private:
  TDozQuery* LastQuery() const;
  // The commands of Text, in place of the ones there were: 0, or -59 after a parse error.
  int16_t ParseCommands(const String& Text);

  TDozCatalog& FCatalog;
  TDozCursorType FRequestedCursorType = tctUnspecified;
  int16_t FCompat = 0;
  std::unique_ptr<TDozSqlVariableList> FParameters;
  TDozCommandList FCommands;
  int32_t FLastErrorRow = 0;
  int32_t FLastErrorCol = 0;
  bool FPrepared = false;
  std::optional<String> FText;  // the text the commands were parsed from, when it parsed whole
  bool FSplit = false;           // a Prepare has split the commands' trees since they were made
};

}  // namespace doz
