// SqlDiffGenerator: random scripts of SQL on which this engine and SQLite must give the same
// answers — small tables of every mirrored column type, with NULLs, NOT NULL columns and indexes,
// then queries, changes and reads of the changed tables. Each statement comes in both dialects.
// Test-only; SqlDifferentialTest runs the scripts and compares the answers.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace doz::sqldiff {

// Statement kinds the two dialects share but where today's engine is known to answer wrongly.
// Each switch that is on keeps its statements out of the generated scripts; each waits for the
// mend of the fault it names, and goes when that mend lands.
struct TKnownFaults {
  // A NOT NULL column of an outer join's missing side reads as 0 or empty, not NULL.
  bool NotNullColumnOfMissingSide = true;
  // A set operation over a NOT NULL and a nullable column loses or changes the NULL rows.
  bool SetOperationOfMixedNullability = true;
  // A bare negated column ("-a") loses its sign.
  bool BareNegatedColumn = true;
  // A LEFT JOIN followed by an inner JOIN loses rows under an IN list or an OR.
  bool LeftJoinThenInnerJoin = true;
  // IN over a sub-query with UNION, EXCEPT or INTERSECT is never true.
  bool InOverSetOperation = true;
  // UPDATE with a sub-query correlated with the table it updates changes the wrong rows.
  bool UpdateCorrelatedWithItsTable = true;
  // Arithmetic of a NOT NULL FLOAT column with a null operand aborts or fails the statement.
  bool NotNullFloatWithNullOperand = true;
  // UPDATE ... SET k = ... is refused when a sub-query's table also has a column k.
  bool SetTargetNamedInSubQuery = true;
  // ORDER BY a qualified column ("ORDER BY a.k") is refused.
  bool QualifiedOrderBy = true;
  // An outer reference two sub-queries down, or in a sub-query's select list, is refused.
  bool DeepOuterReference = true;
  // Found by this test, not in the issue:
  // An outer reference in an operand of a set operation inside a sub-query is refused (50).
  bool OuterReferenceInSetOperand = true;
  // UPDATE whose condition has a sub-query over a set operation is refused (50, the operand's
  // own column unknown); DELETE with it is right.
  bool SetOperationInUpdateCondition = true;
  // UPDATE whose condition's sub-query holds another sub-query reads the inner one as empty.
  bool NestedSubQueryInUpdateCondition = true;
  // A set operation whose right operand is a set operation with no rows fails with -60 and no
  // error ("A EXCEPT B EXCEPT C" with C covering B).
  bool SetOperationOverEmptySetOperation = true;
  // A FULL JOIN followed by a table listed with a comma: the unmatched right rows of the FULL
  // JOIN meet only the first row of the listed table.
  bool FullJoinThenListedTable = true;

  static TKnownFaults None() {
    TKnownFaults F;
    F.NotNullColumnOfMissingSide = F.SetOperationOfMixedNullability = F.BareNegatedColumn =
        F.LeftJoinThenInnerJoin = F.InOverSetOperation = F.UpdateCorrelatedWithItsTable =
            F.NotNullFloatWithNullOperand = F.SetTargetNamedInSubQuery = F.QualifiedOrderBy =
                F.DeepOuterReference = F.OuterReferenceInSetOperand = F.SetOperationInUpdateCondition =
                    F.NestedSubQueryInUpdateCondition = F.SetOperationOverEmptySetOperation =
                        F.FullJoinThenListedTable = false;
    return F;
  }
};

// One statement in both dialects (the same text where they agree).
struct TDialectText {
  std::string Engine;
  std::string Sqlite;
};

enum class TStatementKind { Query, Change };

struct TDiffStatement {
  TStatementKind Kind = TStatementKind::Query;
  TDialectText Text;
  // A query's ORDER BY keys as result column numbers (1-based; negative: descending); empty:
  // the rows are compared as a multiset.
  std::vector<int> OrderKeys;
  // After a change: the read of the whole changed table.
  std::string Then;
};

struct TDiffScript {
  uint64_t Seed = 0;
  // CREATE TABLE and CREATE INDEX statements.
  std::vector<TDialectText> Schema;
  // One INSERT per row; a minimised script keeps only the rows a difference needs.
  std::vector<TDialectText> Rows;
  std::vector<TDiffStatement> Statements;
};

// The script of one seed: the same seed gives the same script.
TDiffScript GenerateScript(uint64_t Seed, const TKnownFaults& Faults, int StatementCount);

}  // namespace doz::sqldiff
