// DozSqlCommands: the command tree of a query. TDozSqlCommand is the base of every statement's
// tree; a query holds its set-operation levels (UNION and EXCEPT over INTERSECT), the table
// primitives (a select block, a named table, a parenthesised query), the select elements, the
// FROM references with their joins, and the ORDER BY list.
//
// Every node owns the nodes, expressions and conditions in its fields unless a field says it is
// a reference. A tree is built by the parser, optimized once (Optimize: parenthesised queries
// hoisted, «SELECT * FROM t» made TABLE t), then handed to the execution layer, which registers
// internal names, detaches and replaces parts, and prepares the tree in two phases.
//
// Traversal (TraverseDepthFirst) hands each node to the visitor, then its children: query, table
// expression (term, rest), term (primitive, rest), parenthesised primitive (its query), select
// block (select expressions, FROM references, WHERE, HAVING; GROUP BY is not visited).
//
// Name lists (table, alias and internal-name lists) are texts of names in double quotes joined
// by ",". Errors: ESqlCommand 144 (a select element without type at phase 1), 56 and 151 (the
// native text of a join that is no single-table equality).
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/expression/DozCondition.h"
#include "engine/expression/DozExpression.h"
#include "engine/sql/DozSqlFunctions.h"

namespace doz {

// The top count of a query without TOP (TOP 0 keeps no row).
constexpr int32_t kNoTopCount = -1;

class TDozCatalog;
class TDozRelation;
class TDozSqlTableExpression;

// ---- helpers of the name lists ----
// «"Name"».
String QuoteListName(const String& Name);
// The names of a quoted list, unquoted.
std::vector<String> SplitQuotedList(const String& List);
// A and B joined by ",", the comma only when both are not empty.
String JoinLists(const String& A, const String& B);
// A column, written table.column, {column} or alone, among the tables of a quoted list (with a
// table part only in that table; without one the first listed table that has it): its relation
// index and column number.
bool FindColumnInTables(TDozCatalog* Catalog, const String& ColumnName, const String& TableList,
                        TDozRltnIdx& RltnIdx, int16_t& FieldNo);
// The engine column type of such a column; ColumnType is left unchanged when it is not found.
void GetColumnTypeInTables(TDozCatalog* Catalog, const String& ColumnName, const String& TableList,
                           int16_t& ColumnType);

// ---- the base of every command ----

class TDozSqlCommand : public TDozSyntaxNode {
 public:
  explicit TDozSqlCommand(TDozCatalog* Catalog);
  ~TDozSqlCommand() override;
  TDozSqlCommand(const TDozSqlCommand&) = delete;
  TDozSqlCommand& operator=(const TDozSqlCommand&) = delete;

  TDozCatalog* Catalog() const { return FCatalog; }
  TTplContext* Context() const { return FContext; }
  // The context of the command's rows, known before PreparePhase2 stores it, so that the
  // sub-queries prepared first can read its columns (in their select lists).
  void SetContext(TTplContext* Value) { FContext = Value; }
  const String& TableName() const { return FTableName; }
  void SetTableName(const String& Value) { FTableName = Value; }
  bool IsPrepared() const { return FIsPrepared; }

  // The quoted table name.
  virtual String GetTableList() const;
  // One empty quoted alias.
  virtual String GetAliasList() const;
  virtual String GetSqlText() const = 0;
  // Whether Name is the command's table (the catalog's table-name rules).
  virtual bool ContainsTable(const String& Name) const;
  // The visitor on the command (then, in the subclasses, on its parts).
  virtual void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);
  // A sub-query's reference to a column of this command: a variable for it. False in the base.
  virtual bool CheckForOuterReference(TDozSqlQuery* SourceQuery, const String& ColumnName,
                                      TDozSqlVariable*& Variable);
  virtual void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                             const TDozOuterReferenceCallback& Callback);
  // Sets IsPrepared.
  virtual void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                             const TDozOuterReferenceCallback& Callback);
  // The engine column type of a column of the command's tables; unchanged when not found.
  virtual void GetDozColumnType(const String& ColumnName, int16_t& ColumnType) const;
  virtual void Optimize() {}

  String TableList() const { return GetTableList(); }
  String AliasList() const { return GetAliasList(); }
  String SqlText() const { return GetSqlText(); }

  // Reads every outer reference's column; a changed value goes into its variable and marks the
  // reading sub-query, and every query between it and this command, for recalculation.
  void UpdateOuterReferences();
  // Whether a correlated sub-query reads columns of this command's rows (recorded at Prepare).
  bool HasOuterReferences() const { return !FOuterReferences.empty(); }
  // The relations of this command whose columns SubQuery, or a query below it, reads as outer
  // references (recorded at Prepare).
  TDozRltnIdxSet OuterReferenceRelations(const TDozSqlQuery& SubQuery) const;

 protected:
  // Looks a column up among the relations of the context; a variable of its type recorded as an
  // outer reference of this command.
  bool RecordOuterReference(TDozSqlQuery* SourceQuery, const String& ColumnName,
                            TDozSqlVariable*& Variable);

  TDozCatalog* FCatalog;     // borrowed
  TTplContext* FContext = nullptr;  // borrowed, stored by PreparePhase2
  String FTableName;
  std::vector<std::unique_ptr<TSqlOuterReference>> FOuterReferences;
  std::vector<std::unique_ptr<TDozSqlVariable>> FOuterVariables;  // the references' variables
  bool FIsPrepared = false;
};

// ---- ORDER BY ----

class TDozSqlSortSpecification {
 public:
  TDozSqlSortSpecification() = default;
  TDozSqlSortSpecification(const String& ColumnNameOrIdx, bool Asc)
      : FColumnNameOrIdx(ColumnNameOrIdx), FNameAsWritten(ColumnNameOrIdx), FAsc(Asc) {}
  std::unique_ptr<TDozSqlSortSpecification> CreateCopy() const {
    auto Copy = std::make_unique<TDozSqlSortSpecification>(FColumnNameOrIdx, FAsc);
    Copy->FNameAsWritten = FNameAsWritten;
    return Copy;
  }
  std::unique_ptr<TDozSqlSortSpecification> Clone() const { return CreateCopy(); }

  // A column name, a table-qualified name or a 1-based column number as text.
  const String& ColumnNameOrIdx() const { return FColumnNameOrIdx; }
  // The name as the statement wrote it, whatever internal name an alias gave its table since:
  // what an error shows the user.
  const String& NameAsWritten() const { return FNameAsWritten; }
  bool Asc() const { return FAsc; }
  // «[name]», then « DESC» when descending.
  String SqlText() const;
  // «-» when descending, then «${name}».
  String EasyText() const;
  // A name that begins with Alias and "." begins with InternalName and "." instead.
  void ReplaceAlias(const String& Alias, const String& InternalName);

 private:
  String FColumnNameOrIdx;
  String FNameAsWritten;
  bool FAsc = true;
};

class TDozSqlSortSpecificationList {
 public:
  void Add(std::unique_ptr<TDozSqlSortSpecification> Item) { FItems.push_back(std::move(Item)); }
  void Clear() { FItems.clear(); }
  void DeleteAt(int32_t Index) { FItems.erase(FItems.begin() + Index); }
  std::unique_ptr<TDozSqlSortSpecification> RemoveAt(int32_t Index);
  TDozSqlSortSpecification* GetItem(int32_t Index) const { return FItems[Index].get(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The items' texts joined by ", ".
  String GetSqlText() const;
  String GetDozText() const;

 private:
  std::vector<std::unique_ptr<TDozSqlSortSpecification>> FItems;
};

// ---- FROM references ----

enum TDozJoinType : uint8_t {
  tjtNone,
  tjtCrossJoin,
  tjtInnerJoin,
  tjtLeftOuterJoin,
  tjtRightOuterJoin,
  tjtFullOuterJoin
};

// A plain table with its alias, or two references joined (with an ON condition but for a cross
// join).
class TDozSqlTableReference {
 public:
  // A plain reference; the alias is the table name.
  explicit TDozSqlTableReference(const String& TableName);
  ~TDozSqlTableReference();
  std::unique_ptr<TDozSqlTableReference> CreateCopy() const;
  std::unique_ptr<TDozSqlTableReference> Clone() const { return CreateCopy(); }

  bool IsJoinedTable() const { return FIsJoinedTable; }
  void SetIsJoinedTable(bool Value) { FIsJoinedTable = Value; }
  const String& TableAlias() const { return FTableAlias; }
  void SetTableAlias(const String& Value) { FTableAlias = Value; }
  // The internal name, or the table name while none is registered.
  const String& InternalName() const { return FInternalName.empty() ? FTableName : FInternalName; }
  void SetInternalName(const String& Value) { FInternalName = Value; }
  const String& TableName() const { return FTableName; }
  TDozJoinType JoinType() const { return FJoinType; }
  void SetJoinType(TDozJoinType Value) { FJoinType = Value; }
  TDozSqlTableReference* SqlTableReferenceLeft() const { return FLeft.get(); }
  TDozSqlTableReference* SqlTableReferenceRight() const { return FRight.get(); }
  void SetTableReferenceLeft(std::unique_ptr<TDozSqlTableReference> Value) { FLeft = std::move(Value); }
  void SetTableReferenceRight(std::unique_ptr<TDozSqlTableReference> Value) {
    FRight = std::move(Value);
  }
  TDozSearchCondition* JoinCondition() const { return FSearchCondition.get(); }
  void SetJoinCondition(std::unique_ptr<TDozSearchCondition> Value) {
    FSearchCondition = std::move(Value);
  }

  // For a join, either side; else the table, internal or alias name (catalog rules).
  bool ContainsTableName(const String& Name) const;
  String GetTableList() const;
  String GetTableAliasList() const;
  String GetInternalNameList() const;
  // Joins: left, the join words, right, LF, CR, "ON (", condition, ")"; plain: the table name;
  // then the alias when it differs from the table name.
  String GetSqlText() const;
  // The join in the engine's native link notation (ESqlCommand 56, 151).
  String GetEasyText() const;
  void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options);
  // Join conditions may read columns of enclosing queries through Callback.
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback);
  void ReplaceAlias(const String& Alias, const String& InternalName);
  // Exchanges the sides; a left outer join becomes a right one and back.
  void Swap();
  // Left side, right side, join condition (the reference itself is not visited).
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);
  // The plain references of this one in order, left before right.
  void CollectPlain(std::vector<TDozSqlTableReference*>& Plain);

 private:
  bool FIsJoinedTable = false;
  String FTableAlias;
  String FInternalName;
  String FTableName;
  TDozJoinType FJoinType = tjtNone;
  std::unique_ptr<TDozSqlTableReference> FLeft;
  std::unique_ptr<TDozSqlTableReference> FRight;
  std::unique_ptr<TDozSearchCondition> FSearchCondition;
};

class TDozSqlTableReferenceList {
 public:
  void Add(std::unique_ptr<TDozSqlTableReference> Item) { FItems.push_back(std::move(Item)); }
  void Clear() { FItems.clear(); }
  TDozSqlTableReference* GetItem(int32_t Index) const { return FItems[Index].get(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  String GetTableList() const;
  String GetAliasList() const;
  String GetInternalNameList() const;
  // The plain references numbered from 0 in FROM order, left before right; null past the end.
  TDozSqlTableReference* FindTableReferenceBySequenceNo(int32_t Number) const;

 private:
  std::vector<std::unique_ptr<TDozSqlTableReference>> FItems;
};

// ---- select elements ----

// An unqualified asterisk (both empty), a qualified one (table name) or a scalar expression.
class TDozSqlSelectElement {
 public:
  TDozSqlSelectElement(const String& TableName, std::unique_ptr<TDozExpression> Expression);
  std::unique_ptr<TDozSqlSelectElement> CreateCopy() const;
  std::unique_ptr<TDozSqlSelectElement> Clone() const { return CreateCopy(); }

  const String& TableName() const { return FTableName; }
  TDozExpression* ScalarExpression() const { return FScalarExpression.get(); }
  bool IsUnqualifiedAsterisk() const { return FTableName.empty() && !FScalarExpression; }
  bool IsQualifiedAsterisk() const { return !FTableName.empty(); }
  bool IsScalarExpression() const { return FScalarExpression != nullptr; }
  String GetSqlText() const;
  void ReplaceAlias(const String& Alias, const String& InternalName);

 private:
  String FTableName;
  std::unique_ptr<TDozExpression> FScalarExpression;
};

// ---- table primitives ----

class TDozSqlTablePrimitive : public TDozSyntaxNode {
 public:

  virtual String GetTableList() const = 0;
  virtual String GetAliasList() const = 0;
  virtual String GetInternalNameList() const = 0;
  virtual String GetInternalName() const { return FInternalName; }
  virtual String GetSqlText() const = 0;
  virtual bool GetIsTrivial() const = 0;
  virtual std::unique_ptr<TDozSqlTablePrimitive> Clone() const = 0;
  virtual void Optimize() = 0;
  virtual void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) = 0;
  virtual void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                             const TDozOuterReferenceCallback& Callback) = 0;
  virtual void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                             const TDozOuterReferenceCallback& Callback) = 0;
  virtual void ReplaceAliases() = 0;

  void SetInternalName(const String& Value) { FInternalName = Value; }
  String InternalName() const { return GetInternalName(); }
  String SqlText() const { return GetSqlText(); }
  bool IsTrivial() const { return GetIsTrivial(); }

 protected:
  String FInternalName;
};

// TABLE t, or a parenthesised table expression.
class TDozSqlTableSimplePrimitive : public TDozSqlTablePrimitive {
 public:
  explicit TDozSqlTableSimplePrimitive(const String& TableName);
  ~TDozSqlTableSimplePrimitive() override;

  const String& TableName() const { return FTableName; }
  void SetTableName(const String& Value) { FTableName = Value; }
  // The alias, or the table name when it is empty.
  const String& AliasName() const { return FAliasName.empty() ? FTableName : FAliasName; }
  void SetAliasName(const String& Value) { FAliasName = Value; }
  TDozSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  void SetTableExpression(std::unique_ptr<TDozSqlTableExpression> Value);
  // Detaches the nested table expression and reads the table Name instead.
  std::unique_ptr<TDozSqlTableExpression> ReplaceTableExpression(const String& Name);

  String GetInternalName() const override;
  String GetTableList() const override;
  String GetAliasList() const override;
  String GetInternalNameList() const override;
  String GetSqlText() const override;
  bool GetIsTrivial() const override { return !FTableName.empty(); }
  // Copies the table name only.
  std::unique_ptr<TDozSqlTablePrimitive> Clone() const override;
  void Optimize() override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  void PreparePhase1(TTplContext&, TDozPrepareOptions, const TDozOuterReferenceCallback&) override {}
  void PreparePhase2(TTplContext&, TDozPrepareOptions, const TDozOuterReferenceCallback&) override {}
  void ReplaceAliases() override {}

 private:
  String FTableName;
  String FAliasName;
  std::unique_ptr<TDozSqlTableExpression> FTableExpression;
};

// One SELECT block.
class TDozSqlSelectExpression : public TDozSqlTablePrimitive {
 public:
  explicit TDozSqlSelectExpression(TDozCatalog* Catalog);
  ~TDozSqlSelectExpression() override;

  // ---- building
  // Appends the element with an empty label.
  void AddSelectElement(std::unique_ptr<TDozSqlSelectElement> Element);
  void AddLabelForSelectElement(const String& Label, const TDozSqlSelectElement* Element);
  void AddGroupByExpression(std::unique_ptr<TDozExpression> Expression);
  void SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value) {
    FSearchCondition = std::move(Value);
  }
  void SetHavingCondition(std::unique_ptr<TDozSearchCondition> Value) {
    FHavingCondition = std::move(Value);
  }
  void SetIsDistinct(bool Value) { FDistinct = Value; }
  void SetTopCount(int32_t Value) { FTopCount = Value; }

  // ---- reading
  TDozSqlSelectElement* GetSelectElement(int32_t Index) const { return FSelectElements[Index].get(); }
  int32_t SelectElementCount() const { return static_cast<int32_t>(FSelectElements.size()); }
  const std::vector<String>& LabelList() const { return FLabelList; }
  TDozSqlTableReferenceList& TableReferenceList() { return FTableReferences; }
  const TDozSqlTableReferenceList& TableReferenceList() const { return FTableReferences; }
  TDozSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  TDozSearchCondition* HavingCondition() const { return FHavingCondition.get(); }
  TDozExpression* GetGroupByExpression(int32_t Index) const { return FGroupByExpressions[Index].get(); }
  int32_t GroupByExpressionCount() const { return static_cast<int32_t>(FGroupByExpressions.size()); }
  TDozExpression* GroupByRasterBegin() const { return FGroupByRasterBegin.get(); }
  bool IsRastered() const { return FGroupByRasterBegin != nullptr; }
  bool IsDistinct() const { return FDistinct; }
  // The count after TOP (0 keeps no row), or kNoTopCount without TOP.
  int32_t TopCount() const { return FTopCount; }
  TDozRltnIdxSet& VirtualRelations() { return FVirtualRelations; }
  // A GROUP BY expression, or an aggregated select element.
  bool IsAggregated() const;

  // ---- changing
  std::unique_ptr<TDozSqlSelectElement> RemoveSelectElement(int32_t Index);
  std::unique_ptr<TDozSearchCondition> ExtractSearchCondition() { return std::move(FSearchCondition); }
  std::unique_ptr<TDozSearchCondition> ExtractHavingCondition() { return std::move(FHavingCondition); }
  void DeleteHavingCondition() { FHavingCondition.reset(); }
  // Removes a comparison from WHERE; an emptied condition is freed.
  void DeleteFactor(TDozBooleanFactor* Factor);
  // The FROM list becomes one plain reference to the table; WHERE is freed.
  void ReplaceUngroupedTable(const String& TableName);
  // Renames Alias to InternalName in every part (nothing when both are equal).
  void ReplaceAlias(const String& Alias, const String& InternalName);
  bool ContainsTable(const String& Name) const;
  void GetDozColumnType(const String& ColumnName, int16_t& ColumnType) const;

  // ---- TDozSqlTablePrimitive
  String GetTableList() const override { return FTableReferences.GetTableList(); }
  String GetAliasList() const override { return FTableReferences.GetAliasList(); }
  String GetInternalNameList() const override { return FTableReferences.GetInternalNameList(); }
  String GetSqlText() const override;
  bool GetIsTrivial() const override { return false; }
  // Deep copy (TOP is not carried).
  std::unique_ptr<TDozSqlTablePrimitive> Clone() const override;
  void Optimize() override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  // Prepares the scalar select elements (ESqlCommand 144 for one without type); a name the
  // query's tables lack goes to the callback (a column of an enclosing query).
  void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  // FROM (join conditions without callback), then WHERE and HAVING with the callback.
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void ReplaceAliases() override;

 private:
  TDozCatalog* FCatalog;  // borrowed
  std::vector<std::unique_ptr<TDozSqlSelectElement>> FSelectElements;
  std::vector<String> FLabelList;
  TDozSqlTableReferenceList FTableReferences;
  std::unique_ptr<TDozSearchCondition> FSearchCondition;
  std::vector<std::unique_ptr<TDozExpression>> FGroupByExpressions;
  std::unique_ptr<TDozExpression> FGroupByRasterBegin;
  std::unique_ptr<TDozExpression> FGroupByRasterEnd;
  std::unique_ptr<TDozExpression> FGroupByRasterStep;
  std::unique_ptr<TDozSearchCondition> FHavingCondition;
  bool FDistinct = false;
  TDozRltnIdxSet FVirtualRelations;
  int32_t FTopCount = kNoTopCount;  // TOP n, or kNoTopCount without TOP
};

// ---- set-operation levels ----

// The INTERSECT level: primitive [INTERSECT rest].
class TDozSqlTableTerm : public TDozSyntaxNode {
 public:
  explicit TDozSqlTableTerm(std::unique_ptr<TDozSqlTablePrimitive> Primitive);
  ~TDozSqlTableTerm() override;
  std::unique_ptr<TDozSqlTableTerm> CreateCopy() const;

  TDozSqlTablePrimitive* TablePrimitive() const { return FTablePrimitive.get(); }
  TDozSqlTableTerm* TableTerm() const { return FTableTerm.get(); }
  void SetTableTerm(std::unique_ptr<TDozSqlTableTerm> Value) { FTableTerm = std::move(Value); }
  // Give the old part to the caller.
  std::unique_ptr<TDozSqlTablePrimitive> ReplaceTablePrimitive(
      std::unique_ptr<TDozSqlTablePrimitive> Value);
  std::unique_ptr<TDozSqlTableTerm> ReplaceTableTerm(std::unique_ptr<TDozSqlTableTerm> Value);
  bool WithDuplicates() const { return FAll; }
  void SetWithDuplicates(bool Value) { FAll = Value; }
  std::vector<String>* CorrespondingFields() const { return FCorrespondingFields.get(); }
  void AddCorrespondingFields() { FCorrespondingFields = std::make_unique<std::vector<String>>(); }

  String GetTableList() const;
  String GetAliasList() const;
  String GetInternalNameList() const;
  bool IsTrivial() const { return !FTableTerm && FTablePrimitive->IsTrivial(); }
  String GetSqlText() const;
  void Optimize();
  void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback);
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback);
  void ReplaceAliases();
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);

 private:
  friend class TDozSqlTableExpression;
  std::unique_ptr<TDozSqlTablePrimitive> FTablePrimitive;
  std::unique_ptr<TDozSqlTableTerm> FTableTerm;
  bool FAll = false;
  std::unique_ptr<std::vector<String>> FCorrespondingFields;
};

// The UNION/EXCEPT level: term [(UNION or EXCEPT) rest].
class TDozSqlTableExpression : public TDozSyntaxNode {
 public:
  explicit TDozSqlTableExpression(std::unique_ptr<TDozSqlTableTerm> Term);
  ~TDozSqlTableExpression() override;
  std::unique_ptr<TDozSqlTableExpression> CreateCopy() const;

  TDozSqlTableTerm* TableTerm() const { return FTableTerm.get(); }
  TDozSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  void SetTableExpression(std::unique_ptr<TDozSqlTableExpression> Value) {
    FTableExpression = std::move(Value);
  }
  std::unique_ptr<TDozSqlTableTerm> ReplaceTableTerm(std::unique_ptr<TDozSqlTableTerm> Value);
  std::unique_ptr<TDozSqlTableExpression> ReplaceTableExpression(
      std::unique_ptr<TDozSqlTableExpression> Value);
  bool IsUnion() const { return FIsUnion; }
  void SetIsUnion(bool Value) { FIsUnion = Value; }
  bool WithDuplicates() const { return FAll; }
  void SetWithDuplicates(bool Value) { FAll = Value; }
  std::vector<String>* CorrespondingFields() const { return FCorrespondingFields.get(); }
  void AddCorrespondingFields() { FCorrespondingFields = std::make_unique<std::vector<String>>(); }

  String GetTableList() const;
  String GetAliasList() const;
  String GetInternalNameList() const;
  // A single select block (no UNION, EXCEPT or INTERSECT).
  bool IsSelect() const;
  bool IsTrivial() const { return !FTableExpression && FTableTerm->IsTrivial(); }
  String GetSqlText() const;
  void Optimize();
  void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback);
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback);
  void ReplaceAliases();
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor);
  // Placeholders kept for the execution layer.
  int32_t ColumnCount() const { return 2; }
  String GetColumnName(int32_t) const { return u"XXX"; }

 private:
  std::unique_ptr<TDozSqlTableTerm> FTableTerm;
  std::unique_ptr<TDozSqlTableExpression> FTableExpression;
  bool FIsUnion = false;
  bool FAll = false;
  std::unique_ptr<std::vector<String>> FCorrespondingFields;
};

// ---- the query ----

using TDozQueryRecalcEvent = std::function<void()>;

class TDozSqlQuery : public TDozSqlCommand {
 public:
  TDozSqlQuery(TDozCatalog* Catalog, TDozSqlCommand* ParentCommand,
               std::unique_ptr<TDozSqlTableExpression> TableExpression);
  ~TDozSqlQuery() override;

  TDozSqlCommand* ParentCommand() const { return FParentCommand; }
  void SetParentCommand(TDozSqlCommand* Value) { FParentCommand = Value; }
  TDozSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  TDozSqlSortSpecificationList& SortOrder() { return FSortSpecificationList; }
  const TDozSqlSortSpecificationList& SortOrder() const { return FSortSpecificationList; }
  TDozRelation* ResultSet() const { return FResultSet; }
  void SetResultSet(TDozRelation* Value) { FResultSet = Value; }
  void SetOnRecalc(TDozQueryRecalcEvent Value) { FOnRecalc = std::move(Value); }

  // Whether a factor of the query, or of a sub-query below it, reads an enclosing query's row.
  bool IsCorrelated();
  bool IsPrimitiveQuery() const { return FTableExpression->IsSelect(); }
  bool MustRecalc() const { return FMustRecalc; }
  void OuterReferenceModified() { FMustRecalc = true; }
  // Calls OnRecalc and clears the flag. REQUIRES: OnRecalc set.
  void Recalc();
  // The sort specifications follow the select blocks' alias renaming.
  void ReplaceAliases();
  // No full-text list is kept here (the execution layer finds them by traversal).
  TDozSqlTableReference* FindTableReferenceBySequenceNo(int32_t) const { return nullptr; }
  int32_t FullTextSearchConditionCount() const { return 0; }

  String GetTableList() const override { return FTableExpression->GetTableList(); }
  String GetAliasList() const override { return FTableExpression->GetAliasList(); }
  String GetSqlText() const override;
  bool ContainsTable(const String& Name) const override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  // A column of this query's relations, else of the nearest enclosing query that has it
  // (through the parent commands); this query then depends on that query's row.
  bool CheckForOuterReference(TDozSqlQuery* SourceQuery, const String& ColumnName,
                              TDozSqlVariable*& Variable) override;
  void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void Optimize() override { FTableExpression->Optimize(); }

 private:
  bool FPassesOuterReferences = false;  // a sub-query below reads a row of a query above
  TDozSqlCommand* FParentCommand;  // borrowed
  std::unique_ptr<TDozSqlTableExpression> FTableExpression;
  TDozSqlSortSpecificationList FSortSpecificationList;
  TDozRelation* FResultSet = nullptr;  // borrowed
  TDozQueryRecalcEvent FOnRecalc;
  bool FMustRecalc = false;
};

}  // namespace doz
