// DozSqlChanges: the command nodes of the data-change statements (INSERT, UPDATE, DELETE) and of
// the data-definition statements (CREATE TABLE, ALTER TABLE, CREATE INDEX, CREATE FULLTEXTINDEX,
// UPDATE INDEX, DROP), with their parts: column definitions and check constraints.
//
// The data-change commands prepare in two phases like queries and write a record's values with
// ExecuteAssignment into the target relation's current record buffer (the caller posts it). The
// definition commands only hold what was written; their column definitions and check constraints
// become the engine's schema definitions through CreateColumnDef and CreateCheckDef.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozDefinitions.h"
#include "engine/sql/DozSqlCommands.h"

namespace doz {

class TDozAccessor;
class TDozServices;

// Writes Value (of Type) into column FieldNo of Accessor's current record buffer, as INSERT and
// UPDATE assign a value: a NULL for a NOT NULL column raises 47 naming the column; a value the
// column's type cannot take raises 44 with both type names, one outside its range 81 with the
// value, the type and the range. INSERT ... SELECT copies its rows through it too.
void AssignColumnValue(TDozAccessor& Accessor, int16_t FieldNo, const TDozDataValue& Value,
                       const TDozDataType& Type);

// The copy of INSERT ... SELECT. Move(true) puts Source on its first record, Move(false) on its
// next one; a negative answer ends the walk (-201, a record that cannot be read, fails it).
// Each record is appended to Destination: destination column i takes the value of source column
// SourceColumns[i - 1] (0 or less: none; a record-id column never) through AssignColumnValue,
// whole and with its NULL, then its calculated columns are computed and it is posted. A NULL
// for a NOT NULL column refuses the whole copy with 47 before anything is appended. The number
// appended, or the first failing append, post or walk (the records before it stay); raises the
// errors of AssignColumnValue with the record in append cancelled.
int32_t CopyRecords(TDozAccessor& Source, const std::function<int16_t(bool First)>& Move,
                    TDozAccessor& Destination, const std::vector<int16_t>& SourceColumns);

// ---- parts ----

// One column as written: name, SQL type, size, precision, a string parameter (collation of a
// string type, index text of AUTOINC, linked table of LINK and RELATION, value names of
// ENUM joined by ","), nullability (for AUTOINC the UNIQUE mark) and a DEFAULT or SET expression.
class TDozSqlColumnDefinition {
 public:
  TDozSqlColumnDefinition(const String& ColumnName, TDozSqlType SqlType);
  // A copy; the expression is cloned.
  TDozSqlColumnDefinition(const TDozSqlColumnDefinition& Source);
  TDozSqlColumnDefinition& operator=(const TDozSqlColumnDefinition&) = delete;
  ~TDozSqlColumnDefinition();

  const String& ColumnName() const { return FColumnName; }
  void SetColumnName(const String& Value) { FColumnName = Value; }
  TDozSqlType SqlType() const { return FSqlType; }
  void SetSqlType(TDozSqlType Value) { FSqlType = Value; }
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value) { FPrecision = Value; }
  const String& StringParam() const { return FStringParam; }
  void SetStringParam(const String& Value) { FStringParam = Value; }
  bool MayBeNull() const { return FMayBeNull; }
  void SetMayBeNull(bool Value) { FMayBeNull = Value; }
  TDozExpression* Expression() const { return FExpression.get(); }
  // Frees the previous expression.
  void SetExpression(std::unique_ptr<TDozExpression> Value) { FExpression = std::move(Value); }
  // DEFAULT (true) or a calculation applied on every update (SET, false).
  bool ExpressionIsDefault() const { return FExpressionIsDefault; }
  void SetExpressionIsDefault(bool Value) { FExpressionIsDefault = Value; }

  // The column's value type at table level 6; null for sqlNone.
  const TDozDataType* GetDataType() const;
  // The engine's column definition: nullable (32), or the unique record id (64) for AUTOINC,
  // plus 1 for a SET calculation; the calculation is made from the expression's SQL text.
  std::unique_ptr<TDozColumnDef> CreateColumnDef(TDozServices& Services) const;

 private:
  String FColumnName;
  TDozSqlType FSqlType;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  String FStringParam;
  bool FMayBeNull = false;
  std::unique_ptr<TDozExpression> FExpression;
  bool FExpressionIsDefault = true;
};

// CHECK (condition), with its constraint name or an empty one.
class TDozSqlCheckConstraint {
 public:
  TDozSqlCheckConstraint(TDozCatalog* Catalog, const String& Name);
  ~TDozSqlCheckConstraint();
  const String& Name() const { return FName; }
  TDozSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value) {
    FSearchCondition = std::move(Value);
  }

 private:
  TDozCatalog* FCatalog;
  String FName;
  std::unique_ptr<TDozSearchCondition> FSearchCondition;
};

// A check definition from a constraint: for table levels 1 to 4 its filter text in the
// procedural syntax, for other levels its SQL text.
std::unique_ptr<TDozCheckDef> CheckConstraintToCheckDef(const TDozSqlCheckConstraint& Constraint,
                                                       int16_t TableLevel, TDozServices& Services);

// ---- data changes ----

class TDozSqlDeleteCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlDeleteCommand(TDozCatalog* Catalog);
  ~TDozSqlDeleteCommand() override;
  TDozSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value) {
    FSearchCondition = std::move(Value);
  }
  // Hands the condition over; the command keeps none.
  std::unique_ptr<TDozSearchCondition> ExtractSearchCondition() {
    return std::move(FSearchCondition);
  }

  String GetSqlText() const override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void Optimize() override;

 private:
  std::unique_ptr<TDozSearchCondition> FSearchCondition;
};

class TDozSqlInsertCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlInsertCommand(TDozCatalog* Catalog);
  ~TDozSqlInsertCommand() override;

  // A single column reference.
  void AddColumn(std::unique_ptr<TDozExpression> Column) { FColumns.push_back(std::move(Column)); }
  void AddValue(std::unique_ptr<TDozExpression> Value) { FValues.push_back(std::move(Value)); }
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  int32_t ValueCount() const { return static_cast<int32_t>(FValues.size()); }
  // The name the column reference holds.
  String GetColumnName(int32_t Index) const;
  TDozExpression* GetColumn(int32_t Index) const { return FColumns[Index].get(); }
  TDozExpression* GetValue(int32_t Index) const { return FValues[Index].get(); }
  TDozSqlQuery* SourceQuery() const { return FSourceQuery.get(); }
  void SetSourceQuery(std::unique_ptr<TDozSqlQuery> Value) { FSourceQuery = std::move(Value); }
  // The source query becomes TABLE Name; the previous one is handed back.
  std::unique_ptr<TDozSqlQuery> ReplaceSourceQuery(const String& Name);
  // Every column's value calculated and written into the target record buffer.
  void ExecuteAssignment();

  String GetTableList() const override;
  String GetSqlText() const override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  // Without a column list, the target's columns in order, one per value.
  void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void Optimize() override;

 private:
  std::vector<std::unique_ptr<TDozExpression>> FColumns;
  std::vector<std::unique_ptr<TDozExpression>> FValues;
  std::unique_ptr<TDozSqlQuery> FSourceQuery;
};

// Three parallel lists, one entry per assignment: the column, and either the value expression
// or the sub-query.
class TDozSqlUpdateCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlUpdateCommand(TDozCatalog* Catalog);
  ~TDozSqlUpdateCommand() override;

  void AddColumn(std::unique_ptr<TDozExpression> Column) { FColumns.push_back(std::move(Column)); }
  void AddExpression(std::unique_ptr<TDozExpression> Expression);
  void AddSubQuery(std::unique_ptr<TDozSqlQuery> Query);
  TDozExpression* GetColumn(int32_t Index) const { return FColumns[Index].get(); }
  TDozExpression* GetExpression(int32_t Index) const { return FExpressions[Index].get(); }
  TDozSqlQuery* GetSubQuery(int32_t Index) const { return FSubQueries[Index].get(); }
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  int32_t ExpressionCount() const { return static_cast<int32_t>(FExpressions.size()); }
  int32_t SubQueryCount() const { return static_cast<int32_t>(FSubQueries.size()); }
  bool HasSubQueries() const;
  // Frees the expression entry and stores the new one.
  void ReplaceExpression(int32_t Index, std::unique_ptr<TDozExpression> Expression);
  // Hands the old sub-query back and stores the new one.
  std::unique_ptr<TDozSqlQuery> ReplaceSubquery(int32_t Index, std::unique_ptr<TDozSqlQuery> Query);
  TDozSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TDozSearchCondition> Value) {
    FSearchCondition = std::move(Value);
  }
  void ExecuteAssignment();

  String GetSqlText() const override;
  void TraverseDepthFirst(TDozSyntaxNodeVisitor& Visitor) override;
  bool CheckForOuterReference(TDozSqlQuery* SourceQuery, const String& ColumnName,
                              TDozSqlVariable*& Variable) override;
  // REQUIRES: every sub-query entry replaced by an expression.
  void PreparePhase1(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void PreparePhase2(TTplContext& Context, TDozPrepareOptions Options,
                     const TDozOuterReferenceCallback& Callback) override;
  void Optimize() override;

 private:
  std::vector<std::unique_ptr<TDozExpression>> FColumns;
  std::vector<std::unique_ptr<TDozExpression>> FExpressions;
  std::vector<std::unique_ptr<TDozSqlQuery>> FSubQueries;
  std::unique_ptr<TDozSearchCondition> FSearchCondition;
};

// ---- data definition ----

class TDozSqlCreateTableCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlCreateTableCommand(TDozCatalog* Catalog);
  ~TDozSqlCreateTableCommand() override;

  int16_t Level() const { return FLevel; }
  void SetLevel(int16_t Value) { FLevel = Value; }
  const String& Language() const { return FLanguage; }
  void SetLanguage(const String& Value) { FLanguage = Value; }
  TDozEncryptionMethod SecurityLevel() const { return FSecurityLevel; }
  void SetSecurityLevel(TDozEncryptionMethod Value) { FSecurityLevel = Value; }
  const String& Key() const { return FKey; }
  void SetKey(const String& Value) { FKey = Value; }
  int32_t Capacity() const { return FCapacity; }

  void AddColumnDefinition(std::unique_ptr<TDozSqlColumnDefinition> Definition);
  void AddCandidateKey(std::unique_ptr<TDozCandidateKeyDef> Key);
  void AddForeignKey(std::unique_ptr<TDozForeignKeyDef> Key);
  void AddCheck(std::unique_ptr<TDozSqlCheckConstraint> Check);
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumnDefinitions.size()); }
  TDozSqlColumnDefinition* GetColumnDefinition(int32_t Index) const {
    return FColumnDefinitions[Index].get();
  }
  TDozNamedDefs& CandidateKeys() { return FCandidateKeys; }
  int32_t CandidateKeyCount() const { return FCandidateKeys.Count(); }
  TDozNamedDefs& ForeignKeys() { return FForeignKeys; }
  int32_t ForeignKeyCount() const { return FForeignKeys.Count(); }
  int32_t CheckCount() const { return static_cast<int32_t>(FCheckConstraints.size()); }
  TDozSqlCheckConstraint* GetCheck(int32_t Index) const { return FCheckConstraints[Index].get(); }
  std::unique_ptr<TDozColumnDef> CreateColumnDef(int32_t Index, TDozServices& Services) const;
  std::unique_ptr<TDozCheckDef> CreateCheckDef(int32_t Index, TDozServices& Services) const;

  String GetSqlText() const override { return u"CREATE TABLE..."; }

 private:
  int16_t FLevel = 6;
  String FLanguage;
  TDozEncryptionMethod FSecurityLevel = temDefault;
  String FKey;
  int32_t FCapacity = 1000000;
  std::vector<std::unique_ptr<TDozSqlColumnDefinition>> FColumnDefinitions;
  TDozNamedDefs FCandidateKeys;
  TDozNamedDefs FForeignKeys;
  std::vector<std::unique_ptr<TDozSqlCheckConstraint>> FCheckConstraints;
};

// A column change reads: no old name and a definition: add; an old name and no definition: drop;
// an old name and a definition of type sqlNone: rename; an old name and a definition: modify.
class TDozSqlAlterTableCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlAlterTableCommand(TDozCatalog* Catalog);
  ~TDozSqlAlterTableCommand() override;

  int16_t Level() const { return FLevel; }
  void SetLevel(int16_t Value) { FLevel = Value; }
  TDozEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(TDozEncryptionMethod Value) { FEncryptionMethod = Value; }
  const String& Key() const { return FKey; }
  void SetKey(const String& Value) { FKey = Value; }
  const String& Language() const { return FLanguage; }
  void SetLanguage(const String& Value) { FLanguage = Value; }
  int32_t Capacity() const { return FCapacity; }

  void AddColumnName(const String& OldName) { FColumnNames.push_back(OldName); }
  // Null for a dropped column.
  void AddColumnDefinition(std::unique_ptr<TDozSqlColumnDefinition> Definition) {
    FColumnDefinitions.push_back(std::move(Definition));
  }
  void AddConstraintNameToDelete(const String& Name) { FDeletedConstraintNames.push_back(Name); }
  void AddCandidateKey(std::unique_ptr<TDozCandidateKeyDef> Key);
  void AddForeignKey(std::unique_ptr<TDozForeignKeyDef> Key);
  void AddCheck(std::unique_ptr<TDozSqlCheckConstraint> Check);

  int32_t ColumnDefinitionCount() const { return static_cast<int32_t>(FColumnNames.size()); }
  const String& GetOldColumnName(int32_t Index) const { return FColumnNames[Index]; }
  String GetNewColumnName(int32_t Index) const;
  // REQUIRES: the entry has a definition.
  TDozSqlType GetNewColumnType(int32_t Index) const { return FColumnDefinitions[Index]->SqlType(); }
  TDozSqlColumnDefinition* GetColumnDefinition(int32_t Index) const {
    return FColumnDefinitions[Index].get();
  }
  int32_t DeletedConstraintCount() const {
    return static_cast<int32_t>(FDeletedConstraintNames.size());
  }
  const String& GetDeletedConstraintName(int32_t Index) const {
    return FDeletedConstraintNames[Index];
  }
  TDozNamedDefs& CandidateKeys() { return FCandidateKeys; }
  TDozNamedDefs& ForeignKeys() { return FForeignKeys; }
  int32_t CheckConstraintCount() const { return static_cast<int32_t>(FCheckConstraints.size()); }
  std::unique_ptr<TDozColumnDef> CreateColumnDef(int32_t Index, TDozServices& Services) const;
  std::unique_ptr<TDozCheckDef> CreateCheckDef(int32_t Index, TDozServices& Services) const;

  String GetSqlText() const override { return u"ALTER TABLE..."; }

 private:
  int16_t FLevel = 0;
  TDozEncryptionMethod FEncryptionMethod = temDefault;
  String FKey;
  String FLanguage;
  int32_t FCapacity = 0;
  std::vector<String> FColumnNames;
  std::vector<std::unique_ptr<TDozSqlColumnDefinition>> FColumnDefinitions;
  std::vector<String> FDeletedConstraintNames;
  TDozNamedDefs FCandidateKeys;
  TDozNamedDefs FForeignKeys;
  std::vector<std::unique_ptr<TDozSqlCheckConstraint>> FCheckConstraints;
};

class TDozSqlCreateIndexCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlCreateIndexCommand(TDozCatalog* Catalog) : TDozSqlCommand(Catalog) {}
  const String& IndexName() const { return FIndexName; }
  void SetIndexName(const String& Value) { FIndexName = Value; }
  bool Unique() const { return FUnique; }
  void SetUnique(bool Value) { FUnique = Value; }
  void AddSortSpecification(std::unique_ptr<TDozSqlSortSpecification> Item) {
    FSortSpecifications.push_back(std::move(Item));
  }
  int32_t SortSpecificationCount() const { return static_cast<int32_t>(FSortSpecifications.size()); }
  // «{a},-{b}»: the index text in the engine's notation.
  String DozIndexExpression() const;
  String GetSqlText() const override { return u"CREATE INDEX..."; }

 private:
  String FIndexName;
  bool FUnique = false;
  std::vector<std::unique_ptr<TDozSqlSortSpecification>> FSortSpecifications;
};

class TDozSqlCreateFulltextIndexCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlCreateFulltextIndexCommand(TDozCatalog* Catalog) : TDozSqlCommand(Catalog) {}
  String IndexName;
  std::vector<String> FieldNames;
  String DictionaryName;
  bool CreateDictionary = false;
  bool UpdateDictionary = false;
  String Separators;
  String GetSqlText() const override { return u"CREATE FULLTEXT INDEX..."; }
};

class TDozSqlUpdateIndexCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlUpdateIndexCommand(TDozCatalog* Catalog) : TDozSqlCommand(Catalog) {}
  String IndexName;  // "*" for all indexes
  bool IsFulltext = false;
  String GetSqlText() const override { return u"UPDATE INDEX..."; }
};

class TDozSqlDropCommand : public TDozSqlCommand {
 public:
  explicit TDozSqlDropCommand(TDozCatalog* Catalog) : TDozSqlCommand(Catalog) {}
  String IndexName;
  // DROP INDEX or DROP FULLTEXTINDEX (false for DROP TABLE).
  bool ForIndex() const { return !IndexName.empty(); }
  String GetSqlText() const override { return u"DROP..."; }
};

}  // namespace doz
