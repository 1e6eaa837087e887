// DozDefinitionCommands: the data-definition commands of a statement — CREATE TABLE, CREATE
// INDEX, CREATE FULLTEXT INDEX, ALTER TABLE, UPDATE INDEX, DROP TABLE and DROP INDEX. They turn
// their command trees into calls of the catalog's table definition and of the base table. Their
// base declares the command's table managed, so the statement takes no lock on it: the
// operations called here take their own. They split nothing and evaluate nothing.
//
// Results: 0 (or a non-negative catalog result), else the catalog's or table's negative result
// or one of -1 (table not open or without files of its own, error 88), -14 (table not
// created), -16 (index not found, error 36), -50 (table for a new index not found), -52
// (unexpected tree), -60 (operation failed; error 14 for an ALTER naming a column the table
// lacks).
#pragma once
#include "engine/sql/DozSqlChanges.h"
#include "engine/sql/DozStatement.h"

namespace doz {

class TDozBaseTable;

class TDozDdlCommand : public TDozCommand {
 public:
  using TDozCommand::TDozCommand;

  // The sub-commands' relations, then the command's table (when open) as managed.
  void GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                           TDozRltnIdxVector& Managed, int& ReadCount, int& WriteCount,
                           int& ManagedCount) override;

 protected:
  // Opens the command's table for writing (rights 15); the tree's context is an empty one.
  int16_t OpenTable(bool WithRelTables);
  // An empty context: the trees are prepared like every command's, against no relation.
  void CreateEmptyContext();
  // The open table of the command's name when it has files of its own, else null (error 88
  // recorded).
  TDozBaseTable* OpenBaseTable(TDozRltnIdx& RltnIdx) const;
};

// CREATE TABLE, CREATE INDEX and CREATE FULLTEXT INDEX.
class TDozCreateCommand : public TDozDdlCommand {
 public:
  using TDozDdlCommand::TDozDdlCommand;
  int16_t OpenTables() override;
  int32_t Execute() override;

 private:
  int32_t CreateTable(TDozSqlCreateTableCommand& Tree);
  int32_t CreateIndex(TDozSqlCreateIndexCommand& Tree);
  int32_t CreateFulltextIndex(TDozSqlCreateFulltextIndexCommand& Tree);
};

// ALTER TABLE: the table rebuilt from its own columns with the command's changes.
class TDozAlterTableCommand : public TDozDdlCommand {
 public:
  using TDozDdlCommand::TDozDdlCommand;
  TDozSqlAlterTableCommand& SqlAlterTableCommand() const {
    return static_cast<TDozSqlAlterTableCommand&>(*FSqlCommand);
  }
  int16_t OpenTables() override;
  int32_t Execute() override;

 private:
  // -60 with error 180 naming the rule when a foreign key of another table of the database
  // (open or not) names one of the Gone columns (renamed or dropped) of Table as its parent
  // column, else 0: the key would go on naming a column the table no longer has, and its table
  // could not be opened again.
  int32_t RefuseParentColumnChanges(TDozBaseTable& Table, const std::vector<String>& Gone);
};

// UPDATE INDEX t.name (or t.*): an index or every index rebuilt.
class TDozUpdateIndexCommand : public TDozDdlCommand {
 public:
  using TDozDdlCommand::TDozDdlCommand;
  TDozSqlUpdateIndexCommand& SqlUpdateIndexCommand() const {
    return static_cast<TDozSqlUpdateIndexCommand&>(*FSqlCommand);
  }
  int16_t OpenTables() override;
  int32_t Execute() override;
};

// DROP TABLE and DROP INDEX.
class TDozDropCommand : public TDozDdlCommand {
 public:
  using TDozDdlCommand::TDozDdlCommand;
  TDozSqlDropCommand& SqlDropCommand() const {
    return static_cast<TDozSqlDropCommand&>(*FSqlCommand);
  }
  // -1 when the table cannot be opened.
  int16_t OpenTables() override;
  int32_t Execute() override;
};

}  // namespace doz
