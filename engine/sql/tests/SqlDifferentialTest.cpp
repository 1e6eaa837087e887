// The SQL layer against SQLite: generated scripts (SqlDiffGenerator) run on both, and every
// query, and every change followed by a read of its table, must give the same rows — compared as
// a multiset, numbers to ten significant digits; where ORDER BY is given the engine's rows must
// also stand in that order. A difference prints the seed, the script (minimised by dropping rows,
// indexes, tables and earlier changes while the difference stays) and both answers. A statement
// the engine must refuse (an INSERT whose lists do not fit: 57) must fail with that error, and
// an exception that leaves the engine is always a difference.
//
// Runs: a fixed seed in CI; DOZ_SQL_DIFF_SEED=<n or "random"> and DOZ_SQL_DIFF_COUNT=<scripts>
// for a longer run (docs/sql-differential.md); DOZ_SQL_DIFF_ALLOW=<switch,...> or "all" lets the
// statements of known faults in (TKnownFaults); DOZ_SQL_DIFF_SCRIPT=<file> runs one script of
// statements (one a line; "--" starts a comment) on both and prints both answers;
// DOZ_SQL_DIFF_WHOLE=1 prints a differing script whole up to its difference, not minimised.
//
// Left out, because the two dialects differ there by design (the generator never builds them):
// - Division ("/", DIV, MOD): whole-number division truncates in SQLite; a zero divisor differs
//   (SQLite answers NULL). A division by zero comes only in the statements made to fail.
// - Arithmetic the engine refuses (a float overflow, a BIGINT past its range, a division by
//   zero): SQLite goes on with an infinity, a REAL or NULL. A statement holding arithmetic over
//   wide values, or made to fail, may fail on the engine with that error (43, 81, 178) and is
//   then not compared; the write of its table that follows is.
// - The engine's floats are equal within 15 digits, SQLite's only when equal: no comparison is
//   made of arithmetic over wide values (past 2^53, 1E16, the BIGINT range, 1E300, long
//   decimals), whose result may land that near another value, nor of a wide BIGINT cast to
//   FLOAT (2^63 - 1 becomes 2^63, that near the integer); wide values themselves are far enough
//   apart. A wide BIGINT goes into BIGINT columns only (no INSERT ... SELECT or UPDATE puts one
//   into a FLOAT). A FLOAT and a wide BIGINT are added in extended precision, the BIGINT exact
//   (SQLite rounds it to a double first), which a cancelling sum shows in every digit: no sum
//   holds both.
// - LIKE and the text functions read NOT NULL text columns only: the engine's LIKE of a NULL is
//   false (so NOT LIKE true) and its length of a NULL is no NULL.
// - Text beyond lower-case ASCII words without the letters of Hungarian double letters (c, d, g,
//   l, n, s, t, y, z): the engine compares text by the locale's collation, SQLite byte-wise; the
//   empty text (the engine keeps no difference between '' and NULL in some column types).
// - Concatenation ("+" of texts, "||"): the engine writes "||" as "+".
// - CHAR(n) padding, TIME, TIMESTAMP, BOOLEAN, memo and blob columns: no SQLite form that prints
//   and compares alike; dates are DATE columns against ISO texts in SQLite (ISO text order is
//   date order).
// - Mixing kinds: numbers meet numbers, texts texts, dates dates; a set operation unites like
//   kinds only (SQLite compares across kinds by its own type order).
// - Scalar sub-queries outside SET: the engine's grammar has none. TOP is SQLite's LIMIT, over
//   an ORDER BY of every selected column (the rows kept are then the same whichever of equal
//   ones come first); ALL, ANY and SOME become SQLite's EXISTS tests of the rows (or of the
//   result, when DISTINCT, GROUP BY, TOP or an aggregate shape it) where the comparison fails,
//   holds or is unknown; EXTRACT becomes strftime; CEILING ceiling; UPDATE INDEX REINDEX.
// - EXCEPT ALL and INTERSECT ALL keep every row of the first operand that the second lacks
//   (has), duplicates and all, where SQL counts them: SQLite's text says the engine's meaning.
//   CORRESPONDING without BY is recorded by no one (the operands unite by position): it comes
//   over select lists alike only.
// - TOP with ORDER BY in an IN sub-query the engine refuses by design (187): it comes in
//   queries only, which must be refused so. ORDER BY sorts a result by its own columns: one the
//   select list lacks is refused (50), where SQLite sorts by it; such queries must be refused so.
// - INSERT without a column list fills the first columns: SQLite's text names them. A
//   calculated column is never written (SQLite refuses to). Keys and unique indexes are of NOT
//   NULL columns (the engine's hold one NULL); SQLite's PRIMARY KEY of an INTEGER is UNIQUE (its
//   rowid numbers rows given none).
// - A change that stops part-way keeps the rows changed before (SQLite's none): an UPDATE sets
//   no column of a unique key, nor of a check unless every column of it to a literal; an INSERT
//   ... SELECT goes into no table with a unique key and gives no column a check names; a text
//   of several statements holds none that can fail.
// - A sub-query's GROUP BY is its selected column (the engine requires every GROUP BY
//   expression selected, 172).
// - CEILING and FLOOR of a value beyond the 32-bit range are NULL (the engine's data functions
//   answer so, SQLite the value): their arguments hold no wide value.
// - A CROSS JOIN's right side is the whole join written after it, a × (b RIGHT JOIN c), where
//   SQLite joins the CROSS JOIN's result, (a × b) RIGHT JOIN c: a RIGHT or FULL JOIN's unmatched
//   rows differ, so the engine's text of one after a CROSS JOIN puts the CROSS JOIN in
//   parentheses (inner and left joins agree either way and are written alike).
// - ALTER TABLE: SQLite's ADD COLUMN takes literal DEFAULTs, VIRTUAL calculations and NOT NULL
//   with a DEFAULT only, its DROP COLUMN no column an index, key, check or calculation names;
//   ADD CHECK, DROP CONSTRAINT and ADD of a key make its table anew; MODIFY only widens a type,
//   which SQLite's column holds as it is.
// - SQLite 3.40 deletes rows as it finds them (later rows see the earlier ones gone): a DELETE's
//   sub-queries read other tables. Calculated texts use no UPPER (collation, as above).
// - FOREIGN KEY: SQLite's parent key is UNIQUE (its INTEGER PRIMARY KEY is the rowid); «REFERENCES
//   p» without a column list is written with the key's column in SQLite; DROP TABLE of a parent a
//   child names is refused by design (180), where SQLite drops a parent no row names (its text
//   does nothing); no change of several parent rows (the engine's stops part-way).
// - COALESCE: the engine has none; its text is «CASE WHEN a IS NULL THEN v ELSE a END».
// - A sub-query in a table's formula (a calculated column, DEFAULT, CHECK) is refused (56);
//   SQLite refuses it too, and its text of such an ALTER TABLE does nothing.
// - No SQLite counterpart: CREATE FULLTEXTINDEX, CONTAINS, table options, AUTOINC,
//   LINK, RELATION, ENUM, GUID, BYTE, parameters, ROUND (half to even), the time functions.
// - INSERT ... SELECT gives every NOT NULL column of its target that has no DEFAULT: the engine
//   refuses one that leaves such a column out before it reads a row, where SQLite refuses a row
//   only.
// - The order of equal ORDER BY keys, and where NULL sorts: only the engine's order is checked,
//   against its keys, with NULL lowest (first ascending).
// - Unqualified names: every column is named with its table or alias, since the two resolve an
//   unqualified name of an outer level differently in sub-queries.
// - AVG's type and the type of an expression's result column: values are compared as numbers.
// - An UPDATE's SET list assigns in order, each value seeing the assignments before it (SQL reads
//   the row as it was): no SET value reads a column set earlier in the list. A SET value that
//   starts with "(" is a sub-query: parenthesised arithmetic does not start one.
// - Chains of set operations nest to the right here, INTERSECT binding tighter; SQLite reads them
//   from the left: SQLite's text gets the engine's nesting through a FROM sub-query.
// - ON terms of constants alone: SQLite 3.40 then loses the unmatched rows of a later RIGHT JOIN
//   (its fault). «x IN (SELECT s.k ...)» read through a descending index of k holding a NULL
//   misses the NULL there (its fault too): SQLite's IN sub-queries select «+s.k». RIGHT and FULL JOIN are SQLite's own (3.39 and later), not emulated.
// - An UPDATE whose condition reads the updated table sets no column the condition names, and
//   its SET values' sub-queries read other tables: SQLite 3.40 tests the later rows against the table as
//   the UPDATE has already changed it (an IN sub-query read through an index of the column set,
//   a correlated EXISTS, a scalar sub-query in SET); SQL, and the engine, decide every row and
//   value before changing any.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "engine/access/DozCatalog.h"
#include "engine/access/DozDatabaseServices.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozSqlSession.h"
#include "engine/sql/DozStatement.h"
#include "engine/sql/tests/SqlDiffGenerator.h"
#include "engine/sql/tests/SqlTestSupport.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz {
namespace {

using sqldiff::TDiffScript;
using sqldiff::TDiffStatement;
using sqldiff::TKnownFaults;
using sqldiff::TStatementKind;

// The fixed seed and size of the CI run.
constexpr uint64_t kCiSeed = 20240517;
constexpr int kCiScripts = 80;
constexpr int kStatementsPerScript = 14;

// The switches of TKnownFaults by name, for DOZ_SQL_DIFF_ALLOW.
struct TSwitchName {
  const char* Name;
  bool TKnownFaults::*Member;
};
// A new switch of TKnownFaults adds its {"Name", &TKnownFaults::Name}.
constexpr std::array<TSwitchName, 8> kSwitches{{
    {"IndexBuildOverRows", &TKnownFaults::IndexBuildOverRows},
    {"FloatNegativeZero", &TKnownFaults::FloatNegativeZero},
    {"IntegerExtremesThroughAlter", &TKnownFaults::IntegerExtremesThroughAlter},
    {"BigIntMinLiteral", &TKnownFaults::BigIntMinLiteral},
    {"DateRangeEnds", &TKnownFaults::DateRangeEnds},
    {"AggregateInExpression", &TKnownFaults::AggregateInExpression},
    {"AggregateLeftInHaving", &TKnownFaults::AggregateLeftInHaving},
    {"SubQueryInFormula", &TKnownFaults::SubQueryInFormula},
}};

// ---- answers ----

struct TCell {
  bool Null = true;
  std::string Text;   // compared between the two sides (Canonical)
  std::string Exact;  // as answered: the ORDER BY check orders by it, whole numbers to the unit
};
using TRow = std::vector<TCell>;

struct TAnswer {
  bool Failed = false;
  bool Thrown = false;  // the engine let an exception out
  std::string Error;
  int Code = 0;  // the engine's error number
  std::vector<TRow> Rows;
};

// A number to ten significant digits (so that both sides' float noise vanishes), a date in ISO
// form, anything else as it stands.
std::string Canonical(const std::string& Text) {
  if (!Text.empty()) {
    char* End = nullptr;
    const double V = std::strtod(Text.c_str(), &End);
    if (End != nullptr && *End == '\0' && Text.find_first_not_of("0123456789+-.eE") == std::string::npos) {
      char Buffer[40];
      std::snprintf(Buffer, sizeof Buffer, "%.10g", V == 0 ? 0.0 : V);
      return Buffer;
    }
  }
  // yyyy.mm.dd, yyyy-mm-dd or dd.mm.yyyy, with an optional final dot.
  const std::string T = (Text.size() == 11 && Text[10] == '.') ? Text.substr(0, 10) : Text;
  if (T.size() == 10 && (T[4] == '.' || T[4] == '-') && T[4] == T[7])
    return T.substr(0, 4) + "-" + T.substr(5, 2) + "-" + T.substr(8, 2);
  if (T.size() == 10 && T[2] == '.' && T[5] == '.') return T.substr(6, 4) + "-" + T.substr(3, 2) + "-" + T.substr(0, 2);
  return Text;
}

std::string RowText(const TRow& Row) {
  std::string Text;
  for (size_t I = 0; I < Row.size(); ++I) Text += (I ? "|" : "") + (Row[I].Null ? std::string("NULL") : Row[I].Text);
  return Text;
}

std::vector<std::string> SortedRows(const TAnswer& A) {
  std::vector<std::string> Rows;
  for (const TRow& R : A.Rows) Rows.push_back(RowText(R));
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

// Orders two cells as ORDER BY does: NULL first, numbers as numbers, else text. Numbers are read
// as answered, in extended precision, so that BIGINTs past 2^53 that ten digits call equal
// (-2^53 + 6 and -2^53 + 8) keep their order; the engine's floats by their every digit.
int CompareCells(const TCell& A, const TCell& B) {
  if (A.Null || B.Null) return A.Null == B.Null ? 0 : (A.Null ? -1 : 1);
  const std::string& TextA = A.Exact.empty() ? A.Text : A.Exact;
  const std::string& TextB = B.Exact.empty() ? B.Text : B.Exact;
  char* EndA = nullptr;
  char* EndB = nullptr;
  const long double X = std::strtold(TextA.c_str(), &EndA);
  const long double Y = std::strtold(TextB.c_str(), &EndB);
  if (!TextA.empty() && !TextB.empty() && *EndA == '\0' && *EndB == '\0') return X < Y ? -1 : (X > Y ? 1 : 0);
  return A.Text < B.Text ? -1 : (A.Text > B.Text ? 1 : 0);
}

// Empty when the engine's answer matches SQLite's, else what differs. With MayFailByArithmetic
// the engine may fail by its arithmetic (43 float overflow, 81 out of range, 178 division by
// zero) where SQLite goes on, and SQLite by an integer overflow of SUM.
// With RefusedWith, where SQLite refuses the statement the engine must refuse it with that
// error; with EngineRefusesWith, the engine must refuse it so whatever SQLite answers.
std::string Difference(const TAnswer& Engine, const TAnswer& Sqlite, const std::vector<int>& OrderKeys,
                       bool MayFailByArithmetic = false, int RefusedWith = 0, int EngineRefusesWith = 0) {
  if (Engine.Thrown) return "the engine throws";
  if (EngineRefusesWith != 0) {
    if (Engine.Failed && Engine.Code == EngineRefusesWith) return std::string();
    return "the engine does not refuse it with " + std::to_string(EngineRefusesWith);
  }
  if (RefusedWith != 0 && Sqlite.Failed && !(Engine.Failed && Engine.Code == RefusedWith))
    return "the engine does not refuse it with " + std::to_string(RefusedWith);
  if (MayFailByArithmetic) {
    if (Engine.Failed) {
      if (Engine.Code == 43 || Engine.Code == 81 || Engine.Code == 178) return std::string();
      // Both refuse it (a constraint the statement's values break, say): they agree.
      if (Sqlite.Failed) return std::string();
      return "the engine fails otherwise than by its arithmetic";
    }
    if (Sqlite.Failed && Sqlite.Error.find("integer overflow") != std::string::npos) return std::string();
  }
  if (Engine.Failed || Sqlite.Failed) {
    if (Engine.Failed && Sqlite.Failed) return std::string();
    return Engine.Failed ? "only the engine fails" : "only SQLite fails";
  }
  if (SortedRows(Engine) != SortedRows(Sqlite)) return "the rows differ";
  for (size_t R = 1; R < Engine.Rows.size(); ++R)
    for (int Key : OrderKeys) {
      const size_t Column = static_cast<size_t>(std::abs(Key) - 1);
      const int C = CompareCells(Engine.Rows[R - 1][Column], Engine.Rows[R][Column]);
      if (C == 0) continue;
      if ((C < 0) != (Key > 0)) return "the engine's rows break the ORDER BY at row " + std::to_string(R + 1);
      break;
    }
  return std::string();
}

void PrintAnswer(std::ostream& Out, const char* Who, const TAnswer& A) {
  Out << "  " << Who << ": ";
  if (A.Failed) {
    Out << "fails: " << A.Error << "\n";
    return;
  }
  Out << A.Rows.size() << " rows\n";
  for (const TRow& R : A.Rows) Out << "    " << RowText(R) << "\n";
}

// ---- the two databases ----

class TSqliteDatabase {
 public:
  // Foreign keys are checked, as the engine checks them.
  TSqliteDatabase() {
    sqlite3_open(":memory:", &FDb);
    RunOne("PRAGMA foreign_keys = ON");
  }
  ~TSqliteDatabase() { sqlite3_close(FDb); }
  // Runs a statement, or several separated by ";" (in a savepoint: undone together when one
  // fails), and answers the last one's rows; an empty text does nothing.
  TAnswer Run(const std::string& Text) {
    if (Text.find(';') == std::string::npos) return RunOne(Text);
    RunOne("SAVEPOINT several");
    TAnswer A;
    for (size_t From = 0; From < Text.size();) {
      size_t End = Text.find(';', From);
      if (End == std::string::npos) End = Text.size();
      A = RunOne(Text.substr(From, End - From));
      if (A.Failed) {
        RunOne("ROLLBACK TO several");
        break;
      }
      From = End + 1;
    }
    RunOne("RELEASE several");
    return A;
  }

 private:
  TAnswer RunOne(const std::string& Text) {
    TAnswer A;
    if (Text.find_first_not_of(' ') == std::string::npos) return A;
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(FDb, Text.c_str(), -1, &S, nullptr) != SQLITE_OK) {
      A.Failed = true;
      A.Error = sqlite3_errmsg(FDb);
      return A;
    }
    int Code;
    while ((Code = sqlite3_step(S)) == SQLITE_ROW) {
      TRow Row;
      for (int C = 0; C < sqlite3_column_count(S); ++C) {
        TCell Cell;
        if (sqlite3_column_type(S, C) != SQLITE_NULL) {
          Cell.Null = false;
          Cell.Exact = reinterpret_cast<const char*>(sqlite3_column_text(S, C));
          Cell.Text = Canonical(Cell.Exact);
        }
        Row.push_back(Cell);
      }
      A.Rows.push_back(Row);
    }
    if (Code != SQLITE_DONE) {
      A.Failed = true;
      A.Error = sqlite3_errmsg(FDb);
      A.Rows.clear();
    }
    sqlite3_finalize(S);
    return A;
  }

  sqlite3* FDb = nullptr;
};

// The session the engine side runs in: INSERT ... SELECT copies its rows through it, and the
// tables' defaults, calculated columns and checks are SQL calculations and conditions bound to
// the catalog's own accessors, as a local session's are.
class TDiffSqlSession : public sqltest::TCopyingSqlSession {
 public:
  explicit TDiffSqlSession(TDozCatalog& Catalog)
      : TCopyingSqlSession(Catalog), FEnvironment(nullptr, &Catalog), FContext(nullptr, &Catalog.AccessorSet()) {
    Catalog.Services().SetOnCreateCalculation([this](TDozExpressionSyntax Syntax, const String& Source) {
      return CreateSqlCalculation(*this, Syntax, Source);
    });
    Catalog.Services().SetOnCreateCondition([this](TDozExpressionSyntax Syntax, const String& Source) {
      return CreateSqlCondition(*this, Syntax, Source);
    });
  }
  ~TDiffSqlSession() override {
    SqlServices().SetOnCreateCalculation(
        [](TDozExpressionSyntax, const String&) { return std::unique_ptr<TDozCalculation>(); });
    SqlServices().SetOnCreateCondition(
        [](TDozExpressionSyntax, const String&) { return std::unique_ptr<TDozCondition>(); });
  }
  TTplDbEnvironment* SqlEnvironment() override { return &FEnvironment; }
  TTplContext* SqlContext() override { return &FContext; }

 private:
  TTplDbEnvironment FEnvironment;
  TTplContext FContext;
};

class TEngineDatabase {
 public:
  TEngineDatabase() {
    sqltest::UseDatabaseDirectory(FSession.Services, FDir.Path(""));
    Open();
  }
  ~TEngineDatabase() { Close(); }
  // Closes the catalog, and every table with it, and opens the database anew, as a new session
  // finds it.
  void Reopen() {
    Close();
    Open();
  }
  // A statement's answer; an exception that leaves the engine is a failure of its own kind.
  TAnswer Run(const std::string& Text, bool Query) {
    try {
      return RunStatement(Text, Query);
    } catch (const std::exception& E) {
      TAnswer A;
      A.Failed = A.Thrown = true;
      A.Code = -1;
      A.Error = std::string("exception: ") + E.what();
      return A;
    }
  }

 private:
  TAnswer RunStatement(const std::string& Text, bool Query) {
    TAnswer A;
    TDozStatement S(*FCatalog);
    int32_t R = S.SetText(rtl::FromUtf8(Text));
    if (R >= 0) R = S.Prepare();
    if (R >= 0) R = S.Execute();
    if (R < 0) return Failure(R);
    if (!Query) return A;
    const TDozRltnIdx Result = S.GetResultRltnIdx();
    if (Result <= 0) return Failure(-1);
    TDozAccessor Reader(*FCatalog->GetRelation(Result), u"differential");
    if (S.GetResultIndexNo() != kNoLiveResultIndex)
      Reader.SetAccess(tatIndex, static_cast<TDozIndexNo>(S.GetResultIndexNo()), false);
    int16_t Code = Reader.First();
    for (; Code == 0; Code = Reader.Next()) {
      TRow Row;
      for (int16_t No = 1; No <= Reader.Relation().GetColumnCount(); ++No) {
        String V;
        const int16_t Read = Reader.GetAsString(No, V);
        if (Read < 0) return Failure(Read);
        TCell Cell;
        if (Read > 0) {
          Cell.Null = false;
          Cell.Exact = rtl::ToUtf8(V);
          Cell.Text = Canonical(Cell.Exact);
          // A float's text has 15 digits, which two keys the order tells apart may share
          // (-21999999999999996 and -2.2E16): the ORDER BY check reads its every digit.
          const TDozColumnDef& Column = *Reader.Relation().GetColumnDef(No);
          if (Column.ColumnType() == kColumnTypeFloat) {
            TDozDataValue Value;
            if (Reader.GetValue(No, Value, *Column.DataType) >= 0) {
              char Buffer[40];
              std::snprintf(Buffer, sizeof Buffer, "%.17g", Column.DataType->GetDouble(Value));
              Cell.Exact = Buffer;
            }
            Column.DataType->DoneValue(Value);
          }
        }
        Row.push_back(Cell);
      }
      A.Rows.push_back(Row);
    }
    if (Code != -19) return Failure(Code);
    return A;
  }
  // The catalog wired as a local session wires its own: its services' files are the database
  // directory's (UseDatabaseDirectory), storage finds it through the session of the services'
  // handle (a foreign key's parent table), names through it, and its integrity handlers and
  // hooks are installed.
  void Open() {
    FCatalog = std::make_unique<TDozCatalog>(FSession.Services);
    std::unique_ptr<TDozSession> Session = std::make_unique<basetabletest::SessionDouble>(*FCatalog);
    SessionList()->AddSession(Session);
    FSession.Services.SetOnFindRltnIdx([this](const String& Name) { return FCatalog->FindRltnIdx(Name); });
    InstallCatalogServices(*FCatalog);
    FCatalog->SetLocation(FDir.Path(""));
    FCatalog->Open();
    FSqlSession = std::make_unique<TDiffSqlSession>(*FCatalog);
  }
  void Close() {
    FSqlSession.reset();
    FCatalog.reset();
    FSession.Services.SetOnFindRltnIdx(nullptr);
    SessionList()->DeleteSession(FSession.Services.SessionHdl());
  }
  TAnswer Failure(int32_t Code) {
    TAnswer A;
    A.Failed = true;
    A.Code = FSession.Services.LastErrorCode();
    A.Error = std::to_string(Code) + " (" + std::to_string(FSession.Services.LastErrorCode()) + " " +
              rtl::ToUtf8(FSession.Services.LastErrorMsg()) + ")";
    return A;
  }
  testdir::TempDirectory FDir{"dozsqldiff"};
  basetabletest::TableSession FSession{4721};
  std::unique_ptr<TDozCatalog> FCatalog;
  std::unique_ptr<TDiffSqlSession> FSqlSession;
};

// ---- running a script ----

// One statement's outcome on both sides.
struct TOutcome {
  std::string Difference;
  TAnswer Engine;
  TAnswer Sqlite;
  // For a change: the answers of the change itself when it is what differs.
  bool InChange = false;
};

// Sets both databases up and runs the statements Take names (indexes into Script.Statements),
// stopping at the first difference; Failed is the index of that statement (-1: none; -2: the set-up
// itself failed, which a generated script never should).
struct TRun {
  int Failed = -1;
  TOutcome Outcome;
  int Compared = 0;
};

TRun RunScript(const TDiffScript& Script, const std::vector<int>& Take) {
  TRun Run;
  TEngineDatabase Engine;
  TSqliteDatabase Sqlite;
  // A set-up statement both sides refuse (a row that breaks a check or a unique key) is no
  // difference.
  auto SetUp = [&](const sqldiff::TDialectText& T) {
    const TAnswer E = Engine.Run(T.Engine, false);
    const TAnswer S = Sqlite.Run(T.Sqlite);
    if (E.Failed != S.Failed || E.Thrown) {
      Run.Failed = -2;
      Run.Outcome.Difference = "set-up fails: " + T.Engine;
      Run.Outcome.Engine = E;
      Run.Outcome.Sqlite = S;
      return false;
    }
    return true;
  };
  for (const auto& T : Script.Schema)
    if (!SetUp(T)) return Run;
  for (const auto& T : Script.Rows)
    if (!SetUp(T)) return Run;
  for (int No : Take) {
    const TDiffStatement& St = Script.Statements[static_cast<size_t>(No)];
    if (St.Kind == TStatementKind::Reopen) {
      Engine.Reopen();
      continue;
    }
    TOutcome O;
    const bool Query = St.Kind == TStatementKind::Query;
    O.Engine = Engine.Run(St.Text.Engine, Query);
    O.Sqlite = Sqlite.Run(St.Text.Sqlite);
    ++Run.Compared;
    O.Difference =
        Difference(O.Engine, O.Sqlite, St.OrderKeys, St.MayFailByArithmetic, St.RefusedWith, St.EngineRefusesWith);
    if (O.Difference.empty() && !Query && !St.Then.empty()) {
      // Both failed or both changed: the whole table must now read alike.
      O.Engine = Engine.Run(St.Then, true);
      O.Sqlite = Sqlite.Run(St.Then);
      O.Difference = Difference(O.Engine, O.Sqlite, {});
    } else if (!Query) {
      O.InChange = true;
    }
    if (!O.Difference.empty()) {
      Run.Failed = No;
      Run.Outcome = O;
      return Run;
    }
  }
  return Run;
}

// The script without the parts a difference does not need: first whole tables, then rows and
// indexes one by one, then earlier changes (earlier queries change nothing and go at once; a
// change a kept statement's expectation rests on stays).
TDiffScript Minimise(const TDiffScript& Script, int Failed, const TOutcome& Found, std::vector<int>& Take) {
  TDiffScript S = Script;
  Take.clear();
  for (int No = 0; No < Failed; ++No)
    if (S.Statements[static_cast<size_t>(No)].Kind != TStatementKind::Query) Take.push_back(No);
  Take.push_back(Failed);
  auto StillDiffers = [&](const TDiffScript& Candidate, const std::vector<int>& Statements) {
    const TRun R = RunScript(Candidate, Statements);
    return R.Failed == Statements.back() && R.Outcome.Difference == Found.Difference &&
           R.Outcome.InChange == Found.InChange && R.Outcome.Engine.Error == Found.Engine.Error;
  };
  auto Drop = [](std::vector<sqldiff::TDialectText>& List, const std::string& Part) {
    List.erase(std::remove_if(List.begin(), List.end(),
                              [&](const sqldiff::TDialectText& T) { return T.Engine.find(Part) != std::string::npos; }),
               List.end());
  };
  // Whole tables (a table a statement names makes both sides fail without it, so it stays).
  for (size_t I = 0; I < S.Schema.size();) {
    const std::string& Text = S.Schema[I].Engine;
    if (Text.rfind("CREATE TABLE ", 0) != 0) {
      ++I;
      continue;
    }
    const std::string Name = Text.substr(13, Text.find(' ', 13) - 13);
    TDiffScript Candidate = S;
    Drop(Candidate.Schema, " " + Name + " (");
    Drop(Candidate.Schema, " ON " + Name + " (");
    Drop(Candidate.Rows, "INSERT INTO " + Name + " (");
    if (StillDiffers(Candidate, Take))
      S = Candidate;
    else
      ++I;
  }
  for (size_t I = 0; I < S.Rows.size();) {
    TDiffScript Candidate = S;
    Candidate.Rows.erase(Candidate.Rows.begin() + static_cast<long>(I));
    if (StillDiffers(Candidate, Take))
      S = Candidate;
    else
      ++I;
  }
  for (size_t I = 0; I < S.Schema.size();) {
    if (S.Schema[I].Engine.rfind("CREATE INDEX ", 0) != 0) {
      ++I;
      continue;
    }
    TDiffScript Candidate = S;
    Candidate.Schema.erase(Candidate.Schema.begin() + static_cast<long>(I));
    if (StillDiffers(Candidate, Take))
      S = Candidate;
    else
      ++I;
  }
  // A statement another kept one rests on (Needs) stays with it.
  auto Needed = [&](int No) {
    return std::any_of(Take.begin(), Take.end(), [&](int Kept) {
      const int Needs = S.Statements[static_cast<size_t>(Kept)].Needs;
      return Needs != 0 && Kept - Needs == No;
    });
  };
  for (size_t I = 0; I + 1 < Take.size();) {
    if (Needed(Take[I])) {
      ++I;
      continue;
    }
    std::vector<int> Fewer = Take;
    Fewer.erase(Fewer.begin() + static_cast<long>(I));
    if (StillDiffers(S, Fewer))
      Take = Fewer;
    else
      ++I;
  }
  return S;
}

void PrintScript(std::ostream& Out, const TDiffScript& S, const std::vector<int>& Take) {
  auto Line = [&](const sqldiff::TDialectText& T) {
    Out << "  " << T.Engine;
    if (T.Sqlite != T.Engine) Out << " ;; " << T.Sqlite;
    Out << "\n";
  };
  for (const auto& T : S.Schema) Line(T);
  for (const auto& T : S.Rows) Line(T);
  for (int No : Take) {
    const TDiffStatement& St = S.Statements[static_cast<size_t>(No)];
    Line(St.Text);
    if (St.Kind == TStatementKind::Change) Out << "  " << St.Then << "\n";
  }
}

// ---- settings ----

uint64_t EnvNumber(const char* Name, uint64_t Default) {
  const char* V = std::getenv(Name);
  return (V != nullptr && *V != '\0') ? std::strtoull(V, nullptr, 10) : Default;
}

TKnownFaults FaultsFromEnvironment() {
  TKnownFaults F;
  const char* Allow = std::getenv("DOZ_SQL_DIFF_ALLOW");
  if (Allow == nullptr) return F;
  const std::string List = std::string(",") + Allow + ",";
  if (List == ",all,") return TKnownFaults::None();
  for (const TSwitchName& S : kSwitches)
    if (List.find(std::string(",") + S.Name + ",") != std::string::npos) F.*S.Member = false;
  return F;
}

class SqlDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataFuncs();
    CreateRelationList();
    CreateSessionList();
  }
  void TearDown() override {
    FreeSessionList();
    FreeRelationList();
    FreeDataFuncs();
  }
};

// Every generated statement answers on this engine as on SQLite.
TEST_F(SqlDifferential, AgreesWithSqliteOnGeneratedScripts) {
  if (std::getenv("DOZ_SQL_DIFF_SCRIPT") != nullptr) GTEST_SKIP() << "DOZ_SQL_DIFF_SCRIPT runs RunsAGivenScript";
  ASSERT_GE(sqlite3_libversion_number(), 3039000) << "RIGHT and FULL JOIN need SQLite 3.39 or later";
  const char* SeedText = std::getenv("DOZ_SQL_DIFF_SEED");
  uint64_t Seed = kCiSeed;
  if (SeedText != nullptr && std::string(SeedText) == "random")
    Seed = std::random_device()() % 1000000000u;
  else
    Seed = EnvNumber("DOZ_SQL_DIFF_SEED", kCiSeed);
  const int Scripts = static_cast<int>(EnvNumber("DOZ_SQL_DIFF_COUNT", kCiScripts));
  const int MaxReports = static_cast<int>(EnvNumber("DOZ_SQL_DIFF_REPORTS", 5));
  const TKnownFaults Faults = FaultsFromEnvironment();
  const auto Start = std::chrono::steady_clock::now();
  int Compared = 0;
  int Reported = 0;
  int Differing = 0;
  for (int I = 0; I < Scripts; ++I) {
    const uint64_t ScriptSeed = Seed + static_cast<uint64_t>(I);
    const TDiffScript Script = sqldiff::GenerateScript(ScriptSeed, Faults, kStatementsPerScript);
    std::vector<int> All;
    for (size_t No = 0; No < Script.Statements.size(); ++No) All.push_back(static_cast<int>(No));
    const TRun Run = RunScript(Script, All);
    Compared += Run.Compared;
    if (Run.Failed == -1) continue;
    ++Differing;
    if (Reported >= MaxReports) continue;
    ++Reported;
    std::ostringstream Out;
    Out << "Seed " << ScriptSeed << " (DOZ_SQL_DIFF_SEED=" << ScriptSeed << " DOZ_SQL_DIFF_COUNT=1): "
        << Run.Outcome.Difference << (Run.Outcome.InChange ? " (in the change itself)" : "") << "\n";
    if (Run.Failed == -2) {
      PrintScript(Out, Script, {});
      PrintAnswer(Out, "engine", Run.Outcome.Engine);
      PrintAnswer(Out, "SQLite", Run.Outcome.Sqlite);
      ADD_FAILURE() << Out.str();
      continue;
    }
    std::vector<int> Take;
    if (std::getenv("DOZ_SQL_DIFF_WHOLE") != nullptr) {
      for (int No = 0; No <= Run.Failed; ++No) Take.push_back(No);
      Out << "Script up to the difference (a line per statement; \"engine ;; SQLite\" where the dialects differ):\n";
      PrintScript(Out, Script, Take);
      PrintAnswer(Out, "engine", Run.Outcome.Engine);
      PrintAnswer(Out, "SQLite", Run.Outcome.Sqlite);
      ADD_FAILURE() << Out.str();
      continue;
    }
    const TDiffScript Small = Minimise(Script, Run.Failed, Run.Outcome, Take);
    const TRun Again = RunScript(Small, Take);
    const TOutcome& O = Again.Failed == Take.back() ? Again.Outcome : Run.Outcome;
    Out << "Minimised script (a line per statement; \"engine ;; SQLite\" where the dialects differ):\n";
    PrintScript(Out, Again.Failed == Take.back() ? Small : Script, Take);
    PrintAnswer(Out, "engine", O.Engine);
    PrintAnswer(Out, "SQLite", O.Sqlite);
    ADD_FAILURE() << Out.str();
  }
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::cout << "SQL differential: seed " << Seed << ", " << Scripts << " scripts, " << Compared
            << " statements compared, " << Differing << " scripts with a difference, " << Seconds << " s\n";
  RecordProperty("StatementsCompared", Compared);
}

// Runs the statements of In on both sides, a line each ("--" starts a comment; "engine text ;;
// SQLite text" where the dialects differ): a query's answers are compared (and printed with
// Print), a change's by both succeeding or both failing.
void RunLinesOnBoth(std::istream& In, bool Print) {
  TEngineDatabase Engine;
  TSqliteDatabase Sqlite;
  std::string Line;
  while (std::getline(In, Line)) {
    Line.erase(0, Line.find_first_not_of(' '));
    if (Line.empty() || Line.rfind("--", 0) == 0) continue;
    while (!Line.empty() && (Line.back() == ';' || Line.back() == ' ')) Line.pop_back();
    // "engine text ;; SQLite text" when the dialects differ.
    std::string EngineText = Line, SqliteText = Line;
    if (const size_t Split = Line.find(";;"); Split != std::string::npos) {
      EngineText = Line.substr(0, Line.find_last_not_of(' ', Split - 1) + 1);
      const size_t From = Line.find_first_not_of(' ', Split + 2);
      SqliteText = From == std::string::npos ? std::string() : Line.substr(From);
    }
    if (EngineText == "REOPEN") {
      std::cout << "REOPEN\n";
      Engine.Reopen();
      continue;
    }
    const bool Query = EngineText.rfind("SELECT", 0) == 0 || EngineText.rfind("TABLE", 0) == 0 || EngineText[0] == '(';
    const TAnswer E = Engine.Run(EngineText, Query);
    const TAnswer S = Sqlite.Run(SqliteText);
    const std::string D = Difference(E, S, {});
    if (Print) std::cout << EngineText << "\n";
    if ((Print && Query) || !D.empty()) {
      PrintAnswer(std::cout, "engine", E);
      PrintAnswer(std::cout, "SQLite", S);
    }
    EXPECT_EQ(D, "") << EngineText;
  }
}

// A script written by hand (or copied from a report): each line a statement, run on both sides;
// a query's answers are printed and compared, a change's are compared by what it changed.
TEST_F(SqlDifferential, RunsAGivenScript) {
  const char* File = std::getenv("DOZ_SQL_DIFF_SCRIPT");
  if (File == nullptr) GTEST_SKIP() << "set DOZ_SQL_DIFF_SCRIPT to a file of statements";
  std::ifstream In(File);
  ASSERT_TRUE(In) << File;
  RunLinesOnBoth(In, true);
}

// Indexes made over rows already in a table (by CREATE INDEX, CREATE UNIQUE INDEX, ALTER
// TABLE's rebuild, UPDATE INDEX, a query's temporary index) hold every row: a NULL FLOAT in a
// later level beside values of the same earlier levels, after a first level of each type; and
// a FLOAT comparison answers through an index as by a scan.
TEST_F(SqlDifferential, IndexesMadeOverRowsAnswerAsSqlite) {
  struct TFirst {
    const char* Type;
    const char* Key;  // the key's literal on the engine's side and on SQLite's
    const char* SqliteKey;
  };
  std::string Script;
  for (const TFirst& First : {TFirst{"INTEGER", "5", "5"}, TFirst{"SMALLINT", "5", "5"}, TFirst{"BIGINT", "5", "5"},
                              TFirst{"VARCHAR(10)", "'k'", "'k'"}, TFirst{"VARWCHAR(10)", "'k'", "'k'"},
                              TFirst{"DATE", "DATE '2014.08.01'", "'2014-08-01'"}}) {
    // Each line "engine ;; SQLite", the key's literal in each side's form.
    const auto Line = [&](const std::string& Text) {
      std::string Engine = Text, Sqlite = Text;
      for (size_t At; (At = Engine.find('@')) != std::string::npos;) Engine.replace(At, 1, First.Key);
      for (size_t At; (At = Sqlite.find('@')) != std::string::npos;) Sqlite.replace(At, 1, First.SqliteKey);
      Script += Engine + " ;; " + Sqlite + "\n";
    };
    Script += "CREATE TABLE tm (id INTEGER NOT NULL, k " + std::string(First.Type) +
              ", f FLOAT, v VARCHAR(10)) ;; CREATE TABLE tm (id INTEGER NOT NULL, k " +
              (std::string(First.Type) == "DATE" ? "TEXT" : First.Type) + ", f FLOAT, v VARCHAR(10))\n";
    Line("INSERT INTO tm (id, k, f, v) VALUES (1, @, 1.5, 'a')");
    Line("INSERT INTO tm (id, k, f, v) VALUES (2, @, NULL, 'b')");
    Line("INSERT INTO tm (id, k, f, v) VALUES (3, @, -2.0, 'c')");
    Script += "CREATE INDEX tm_x ON tm (k, f)\n";
    Line("SELECT id FROM tm WHERE k = @");
    Line("SELECT id FROM tm WHERE k >= @ AND f IS NULL");
    Line("UPDATE tm SET v = 'u' WHERE k = @");
    Script += "SELECT id, v FROM tm\n";
    Script += "UPDATE INDEX tm.tm_x ;; REINDEX tm_x\n";
    Line("SELECT id FROM tm WHERE k = @");
    Script += "UPDATE INDEX tm.* ;; REINDEX tm\n";
    Line("SELECT id FROM tm WHERE k = @");
    Script += "ALTER TABLE tm ADD zz INTEGER\n";
    Line("SELECT id FROM tm WHERE k = @");
    Line("DELETE FROM tm WHERE k >= @");
    Script += "SELECT id FROM tm\nDROP TABLE tm\n";
  }
  Script +=
      "CREATE TABLE tu (id INTEGER NOT NULL, k INTEGER, f FLOAT)\n"
      "INSERT INTO tu (id, k, f) VALUES (1, 5, NULL)\n"
      "INSERT INTO tu (id, k, f) VALUES (2, 5, 1.0)\n"
      "CREATE UNIQUE INDEX tu_x ON tu (k, f)\n"
      "SELECT id FROM tu WHERE k = 5\n"
      "UPDATE INDEX tu.* ;; REINDEX tu\n"
      "SELECT id FROM tu WHERE k = 5 AND f IS NULL\n"
      // No index statement: the temporary index a query leaves on its table.
      "CREATE TABLE tb (id INTEGER NOT NULL, k INTEGER, f FLOAT)\n"
      "INSERT INTO tb (id, k, f) VALUES (1, 5, 1.5)\n"
      "INSERT INTO tb (id, k, f) VALUES (2, 5, NULL)\n"
      "SELECT id FROM tb WHERE k = 5 AND f = 1.5\n"
      "SELECT id FROM tb WHERE k = 5\n"
      "SELECT id FROM tb WHERE k = 5 AND f IS NULL\n"
      // A FLOAT equal within its precision, through an index as by a scan (SQLite's answers
      // written in the engine's meaning).
      "CREATE TABLE fz (id INTEGER NOT NULL, c FLOAT)\n"
      "INSERT INTO fz (id, c) VALUES (1, 2.2250738585072014E-308)\n"
      "INSERT INTO fz (id, c) VALUES (2, 0.30000000000000004)\n"
      "SELECT id FROM fz WHERE c = -0.0 OR id = 0 ;; SELECT 1\n"
      "SELECT id FROM fz WHERE c = -0.0 ;; SELECT 1\n"
      "SELECT id FROM fz WHERE c = 0.3 ;; SELECT 2\n"
      "SELECT id FROM fz WHERE c <= 0.3 ;; SELECT id FROM fz\n"
      "SELECT id FROM fz WHERE c < 0.3 ;; SELECT 1\n"
      "SELECT id FROM fz WHERE c >= 0.3 ;; SELECT 2\n"
      "CREATE INDEX fz_c ON fz (c DESC)\n"
      "SELECT id FROM fz WHERE c = -0.0 ;; SELECT 1\n"
      "SELECT id FROM fz WHERE c = 0.3 ;; SELECT 2\n"
      "SELECT id FROM fz WHERE c > 0.3 ;; SELECT 1 WHERE 0\n"
      "SELECT a.id, b.id FROM fz a JOIN fz b ON b.c = a.c + 0.0 ;; SELECT 1, 1 UNION ALL SELECT 2, 2\n";
  std::istringstream In(Script);
  RunLinesOnBoth(In, false);
}

}  // namespace
}  // namespace doz
