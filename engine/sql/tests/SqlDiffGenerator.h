// SqlDiffGenerator: random scripts of SQL on which this engine and SQLite must give the same
// answers — small tables of every mirrored column type, with NULLs, NOT NULL columns, indexes,
// defaults, calculated columns and checks, then queries, changes, definitions and reads of the
// changed tables. Each statement comes in both dialects.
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
// A fault the test finds gets a switch here (a bool member, on by default, consulted by the
// generator, and named in SqlDifferentialTest's kSwitches) until its mend lands.
struct TKnownFaults {
  // No switch today: every fault the test found is mended.
  static TKnownFaults None() {
    TKnownFaults F;
    return F;
  }
};

// One statement in both dialects (the same text where they agree). An SQLite text may hold
// several statements separated by ";" (run together, undone together when one fails); an empty
// one does nothing.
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
  // Arithmetic that the engine may refuse where SQLite goes on (a division by zero, a float
  // overflow, a BIGINT past its range: SQLite answers NULL, an infinity or a REAL): the engine
  // may fail with that error (43, 81 or 178) instead of answering, and SQLite with an integer
  // overflow of SUM; other failures, and any answer, are compared.
  bool MayFailByArithmetic = false;
  // Not 0: where SQLite refuses the statement, the engine must refuse it with this error
  // number (an INSERT whose column list does not fit its values: 57).
  int RefusedWith = 0;
  // Not 0: the engine refuses the statement by design with this error number, whatever SQLite
  // answers (TOP with ORDER BY in an IN sub-query: 187).
  int EngineRefusesWith = 0;
};

struct TDiffScript {
  uint64_t Seed = 0;
  // CREATE TABLE and CREATE INDEX statements.
  std::vector<TDialectText> Schema;
  // One INSERT per row; a minimised script keeps only the rows a difference needs. A row that
  // both sides refuse (a check it fails, a duplicate of a unique index) is no difference.
  std::vector<TDialectText> Rows;
  std::vector<TDiffStatement> Statements;
};

// The script of one seed: the same seed gives the same script.
TDiffScript GenerateScript(uint64_t Seed, const TKnownFaults& Faults, int StatementCount);

}  // namespace doz::sqldiff
