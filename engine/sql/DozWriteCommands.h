// DozWriteCommands: the data-change commands of a statement — INSERT, UPDATE and DELETE. Their
// base opens the target table for writing, gives the command a context with one accessor on it
// ("WriteCommand_Base"), declares the table written for the statement's locking and executes
// the sub-commands first. Sub-queries are split off into SELECT sub-commands whose results the
// change then reads: an INSERT's source rows (a key set), an UPDATE's SET values and WHERE
// sub-queries, a DELETE's very rows (a live result over the table, emptied through ClearDat).
//
// Each command's result is the number of rows it changed, or a negative code: -1 (target not
// open at execution), -10 (an INSERT column the table lacks, error 50), -64 (INSERT values that
// do not fit the columns, error 57), -31 (a row to update is locked), -25 (a value or row that
// cannot be written), -60 (a DELETE that failed). Every failure is recorded first.
#pragma once
#include "engine/sql/DozSqlAdapters.h"
#include "engine/sql/DozSqlChanges.h"
#include "engine/sql/DozStatement.h"

namespace doz {

// The data-manipulation commands' level of the command tree; it adds nothing.
class TDozDmlCommand : public TDozCommand {
 public:
  using TDozCommand::TDozCommand;
};

class TDozWriteCommand : public TDozDmlCommand {
 public:
  using TDozDmlCommand::TDozDmlCommand;

  // Opens the target table (rights 15, with its relation tables, writable) and builds the
  // context over one accessor on it. The table's negative result, or 0.
  int16_t OpenTables() override;
  // The sub-commands; an engine exception is recorded and gives its negated code.
  int32_t Execute() override;
  // The sub-commands' relations, then the target table as written.
  void GetTouchedRelations(TDozRltnIdxVector& Read, TDozRltnIdxVector& Write,
                           TDozRltnIdxVector& Managed, int& ReadCount, int& WriteCount,
                           int& ManagedCount) override;

 protected:
  // The open relation of the command's table name, 0 when none.
  TDozRltnIdx TargetRltnIdx() const;
  // The context's accessor on the target, null when there is none.
  TDozAccessor* TargetAccessor() const;
  // The last sub-command as a query.
  TDozQuery* LastSubQuery() const;
};

// INSERT ... VALUES appends one record; INSERT ... SELECT exports the rows of its source's key
// set into the table through the session's cursors.
class TDozInsertCommand : public TDozWriteCommand {
 public:
  using TDozWriteCommand::TDozWriteCommand;
  TDozSqlInsertCommand& SqlInsertCommand() const {
    return static_cast<TDozSqlInsertCommand&>(*FSqlCommand);
  }

  int16_t SplitCommands() override;
  void RenameSplitQueries() override;
  // Without a column list, the first n columns of the table for n values or source columns.
  int16_t OpenTables() override;
  int32_t Execute() override;

 private:
  int32_t InsertValues(TDozAccessor& Target);
  int32_t InsertFromSource(TDozRltnIdx Target);

  bool FSourceSplit = false;  // the source query is the first sub-command
};

// UPDATE fixes the rows to change in a bookmark list before it changes any.
class TDozUpdateCommand : public TDozWriteCommand {
 public:
  using TDozWriteCommand::TDozWriteCommand;
  TDozSqlUpdateCommand& SqlUpdateCommand() const {
    return static_cast<TDozSqlUpdateCommand&>(*FSqlCommand);
  }

  int16_t SplitCommands() override;
  void RenameSplitQueries() override;
  bool OpensTablesFirst() const override { return true; }
  // The base: the target, whose unqualified names are the only ones read unqualified.
  int16_t OpenTables() override;
  // One accessor ("UpdateParent_Access") on each sub-command's result.
  int16_t ConnectSubResults() override;
  // The base, then the WHERE condition tested on the rows, prepared once: preparing it again at
  // each execution would retype its parameters and lose the values set since.
  int16_t InitExecution() override;
  int32_t Execute() override;
  void Unprepare() override;

 private:
  // Fills the target's bookmark list with the rows the WHERE condition selects (its full-text
  // searches run first); 0 or their error.
  int16_t FixRows(TDozAccessor& Target);
  int32_t ChangeRow(TDozAccessor& Target);
  // Moves a sub-query's result accessor to the result's first row, or, when the result has no
  // row, onto a missing record whose every column reads NULL; 0 or the move's error.
  int16_t StandOnFirstRow(TDozAccessor& Parent);

  int32_t FConditionSubQueries = 0;  // sub-commands of the WHERE condition, before the SET ones
  std::unique_ptr<TDozSqlCondition> FCondition;  // the WHERE condition's prepared copy, or none
  std::vector<TDozAccessor*> FParentAccessors;  // in the context's set, one per sub-command
  std::vector<String> FSetQueryTexts;  // the SET sub-queries as written, in SET order
};

// DELETE with a WHERE condition deletes the rows of a live result over the table; without one
// it empties the table.
class TDozDeleteCommand : public TDozWriteCommand {
 public:
  using TDozWriteCommand::TDozWriteCommand;
  TDozSqlDeleteCommand& SqlDeleteCommand() const {
    return static_cast<TDozSqlDeleteCommand&>(*FSqlCommand);
  }

  int16_t SplitCommands() override;
  void RenameSplitQueries() override;
  int32_t Execute() override;
};

}  // namespace doz
