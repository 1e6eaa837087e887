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
// generator, and named in SqlDifferentialTest's kSwitches) until its mend lands. The switches
// below are off: the faults they name are mended, and their forms come in every script.
struct TKnownFaults {
  // An index built over rows already in its table (CREATE INDEX, CREATE UNIQUE INDEX, UPDATE
  // INDEX, ALTER TABLE's rebuild, a query's temporary index, a reopen) leaves out rows whose
  // later level is NULL beside rows of the same earlier levels: no table of known rows gets
  // indexes of one to three levels after its rows and changes, and indexes keep to two levels.
  bool IndexBuildOverRows = false;
  // FLOAT -0.0 equals 0.0 by a scan and not through an index: no -0.0 among the known rows.
  bool FloatNegativeZero = false;
  // ALTER TABLE turns an INTEGER of -2147483648 into -2147483647: the known rows hold no type's
  // lowest or highest value.
  bool IntegerExtremesThroughAlter = false;
  // The BIGINT literal -9223372036854775808 is refused (44): not written.
  bool BigIntMinLiteral = false;
  // «d BETWEEN DATE '1999-12-31' AND DATE '9999-12-31'» takes DATE '0001-01-01': the known rows
  // hold no date at either end of the range.
  bool DateRangeEnds = false;
  // An aggregate inside CASE, COALESCE, arithmetic or a function's argument is not taken for
  // one (CASE WHEN MAX(k) > 2 ... answers per row, the next-id idiom inserts nothing into an
  // empty table): aggregates stand alone in select lists, HAVING and SET sub-queries.
  bool AggregateInExpression = false;
  // In HAVING, an aggregate on the left of IN, NOT IN, ANY or ALL over a sub-query reads as 0:
  // HAVING compares aggregates with literals only.
  bool AggregateLeftInHaving = false;
  // A sub-query inside a table's formula (a calculated column, a DEFAULT, a CHECK) is taken at
  // CREATE TABLE and read as an empty set, where it must be refused as a sub-query directly in
  // SET or DEFAULT is (56): no such formula is written.
  bool SubQueryInFormula = false;
  static TKnownFaults None() {
    TKnownFaults F;
    F.IndexBuildOverRows = F.FloatNegativeZero = F.IntegerExtremesThroughAlter = F.BigIntMinLiteral = false;
    F.DateRangeEnds = F.AggregateInExpression = F.AggregateLeftInHaving = F.SubQueryInFormula = false;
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

// Reopen: the engine closes its catalog and opens the database anew (a new session: no table
// stays open); SQLite does nothing.
enum class TStatementKind { Query, Change, Reopen };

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
  // Not 0: the statement this many places earlier is one this one's expectation rests on (the
  // CREATE TABLE of a child, for the engine's refusal of a DROP TABLE of its parent); a
  // minimised script keeps it while it keeps this one.
  int Needs = 0;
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
