// DozSqlParser: the SQL parser. Recursive descent with one token of look-ahead over the scanner,
// building the command trees of DozSqlCommands and DozSqlChanges for statements, and the
// expression and condition trees (with the SQL function nodes and sub-query and full-text
// predicates) for expressions and conditions. The statement layer parses a text statement by
// statement; the SQL calculation and condition adapters parse one expression or condition.
//
// Every rule holds the node it builds in a unique_ptr until it returns it, so a failed parse
// frees everything and returns no partial tree. Errors are ESqlParser and its kind
// EDozSqlUnexpectedToken, with the row, column and line of the current token. Nesting and chains
// deeper than kMaxSqlNesting rules are refused (error 25), so the stack stays bounded.
#pragma once
#include <memory>
#include <unordered_set>

#include "engine/sql/DozSqlChanges.h"
#include "engine/sql/DozSqlCommands.h"
#include "engine/sql/DozSqlPredicates.h"
#include "engine/sql/DozSqlScanner.h"

namespace doz {

constexpr int32_t kMaxSqlNesting = 1000;

class TSqlParser : public TSqlScanner {
 public:
  TSqlParser() = default;

  // Binds the catalog, goes to the first character and reads the first token (forgetting what
  // the parse of an earlier text learnt).
  void InitParsing(TDozCatalog* Catalog);

  // ---- statements
  // Binds the catalog, goes to the start and parses one statement.
  std::unique_ptr<TDozSqlCommand> ParseFirstStatement(TDozCatalog* Catalog);
  // The next statement; null at the end of the text.
  std::unique_ptr<TDozSqlCommand> ParseNextStatement(TDozCatalog* Catalog);

  // ---- expressions and conditions
  // InitParsing, then one search condition (the end of the text is not required: ParseEnd).
  std::unique_ptr<TDozSearchCondition> ParseCondition(TDozCatalog* Catalog);
  // One expression from the current token (after InitParsing).
  std::unique_ptr<TDozExpression> ParseExpression();
  // The current token must be the end of the statement.
  void ParseEnd();
  // From the start of the text: one factor.
  std::unique_ptr<TDozFactor> ParseParameter();

  // ---- vocabulary
  static String GetSqlTypeName(TDozSqlType SqlType) { return SqlTypeName(SqlType); }
  static int16_t GetDozType(TDozSqlType SqlType) { return SqlTypeColumnType(SqlType); }
  static int FindFunction(TFunctionId Id) { return FindFunctionRow(Id); }
  // The SQL text of a comparison operator made of token display texts; empty for tcoNone,
  // tcoEqualNull, tcoIn and tcoExists.
  static String FindComparisonString(TDozComparisonOperator Op);

 private:
  // Counts the rules that are running; refuses to go deeper than kMaxSqlNesting.
  class TNestingGuard {
   public:
    explicit TNestingGuard(TSqlParser& Parser);
    ~TNestingGuard() { --FParser.FNesting; }

   private:
    TSqlParser& FParser;
  };
  // Sets one of the parser's flags for the scope's life.
  class TFlagScope {
   public:
    TFlagScope(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { Flag = Value; }
    ~TFlagScope() { FFlag = FSaved; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

   private:
    bool& FFlag;
    bool FSaved;
  };
  // Whether an aggregate function may stand where the parser reads, for the scope's life: in a
  // select list and HAVING; not in WHERE, ON, GROUP BY, a row's own values (SET, VALUES,
  // DEFAULT, CHECK), a condition of its own, nor inside another aggregate's arguments. A
  // sub-query starts afresh.
  class TAggregateScope : public TFlagScope {
   public:
    TAggregateScope(TSqlParser& Parser, bool Allowed)
        : TFlagScope(Parser.FAggregatesAllowed, Allowed) {}
  };
  // Whether a sub-query may stand where the parser reads, for the scope's life: not in a
  // table's own formulas (a column's DEFAULT or SET, a CHECK), which are calculated for a row
  // alone, with no statement to run a query first. One found there is refused as a sub-query
  // directly after SET is: expected "<identifier>" (56).
  class TFormulaScope : public TFlagScope {
   public:
    explicit TFormulaScope(TSqlParser& Parser) : TFlagScope(Parser.FSubQueriesAllowed, false) {}
  };

  // ---- statements
  std::unique_ptr<TDozSqlCommand> ParseStatement();
  std::unique_ptr<TDozSqlQuery> ParseQuery(TDozSqlCommand* Parent);
  std::unique_ptr<TDozSqlTableExpression> ParseTableExpression();
  std::unique_ptr<TDozSqlTableTerm> ParseTableTerm();
  std::unique_ptr<TDozSqlTablePrimitive> ParseTablePrimitive();
  // [ALL] [CORRESPONDING [BY (columns)]] after UNION, EXCEPT or INTERSECT.
  template <class TLevel>
  void ParseSetOptions(TLevel& Level);
  std::unique_ptr<TDozSqlSelectExpression> ParseSelectExpression();
  std::unique_ptr<TDozSqlSelectElement> ParseSelectElement();
  std::unique_ptr<TDozSqlTableReference> ParseTableReference();
  std::unique_ptr<TDozSqlTableReference> ParseJoinedTable(std::unique_ptr<TDozSqlTableReference> Left);
  String ParseTableName();
  String ParseAlias();
  std::unique_ptr<TDozSqlSortSpecification> ParseSortSpecification();
  std::unique_ptr<TDozSqlCommand> ParseInsert();
  std::unique_ptr<TDozSqlCommand> ParseUpdate();
  std::unique_ptr<TDozSqlCommand> ParseDelete();
  std::unique_ptr<TDozSqlCommand> ParseCreateTable();
  template <class TCommand>
  void ParseTableOptions(TCommand& Command, int16_t& Level, TDozEncryptionMethod& Method);
  std::unique_ptr<TDozSqlColumnDefinition> ParseColumnDefinition();
  void ParseDataType(TDozSqlColumnDefinition& Definition);
  // A table element or ALTER action after its CONSTRAINT name: a key or check.
  template <class TCommand>
  bool ParseConstraint(TCommand& Command, const String& Name);
  std::unique_ptr<TDozCandidateKeyDef> ParseCandidateKey(const String& Name);
  std::unique_ptr<TDozForeignKeyDef> ParseForeignKey(const String& Name);
  std::unique_ptr<TDozSqlCheckConstraint> ParseCheckConstraint(const String& Name);
  std::unique_ptr<TDozSqlCommand> ParseAlterTable();
  std::unique_ptr<TDozSqlCommand> ParseCreateIndex(bool Unique);
  std::unique_ptr<TDozSqlCommand> ParseCreateFulltextIndex();
  std::unique_ptr<TDozSqlCommand> ParseUpdateIndex();
  std::unique_ptr<TDozSqlCommand> ParseDrop();
  // "(" name {"," name} ")" of identifiers or quoted names.
  template <class TAdd>
  void ParseNameList(TAdd Add);
  // The current number token as a 32-bit integer; error 25 at the token when it is none.
  int32_t ParseInteger();

  // ---- expressions and conditions
  std::unique_ptr<TDozSearchCondition> ParseSearchCondition();
  std::unique_ptr<TDozBooleanTerm> ParseBooleanTerm();
  std::unique_ptr<TDozBooleanFactor> ParseBooleanFactor();
  std::unique_ptr<TDozBooleanFactor> ParsePredicate(bool IsNot);
  std::unique_ptr<TDozTerm> ParseTerm();
  std::unique_ptr<TDozFactor> ParseFactor();
  std::unique_ptr<TDozFactor> ParseCase();
  std::unique_ptr<TDozFunction> ParseStdFunction(TFunctionId Id);
  std::unique_ptr<TDozFunction> ParseDataFunction(const TDozDataFunc& DataFunc);
  // "(" query ")" as the sub-query of a new comparison; refused in a table's formula
  // (TFormulaScope).
  std::unique_ptr<TDozSqlSubQueryComparison> ParseSubQueryComparison(TDozComparisonOperator Op,
                                                                    bool IsNot);
  // Token positions where a parenthesised-condition trial has failed: such a trial fails again,
  // so it is not repeated (nested parentheses would otherwise cost exponential time).
  std::unordered_set<int32_t> FFailedConditionTrials;
  int32_t FNesting = 0;
  bool FAggregatesAllowed = true;
  bool FSubQueriesAllowed = true;
};

}  // namespace doz
