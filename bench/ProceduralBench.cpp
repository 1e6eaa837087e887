// ProceduralBench: the procedural language's interpreter next to SQLite's bytecode engine.
//  1. 1,000,000 integer additions (of 2, so that the sum stays within 32 bits) in a while loop of a stored procedure, run through the job
//     entry (DozSessExecuteProcedure); SQLite computes the same sum with WITH RECURSIVE; a
//     native C++ loop is printed as the floor;
//  2. a for-each loop summing Price over the records of a table, against a sqlite3_step loop
//     summing the column in C, and this engine's SELECT SUM(Price) against SQLite's.
// Fair terms (BenchSupport.h): each side runs in a child process of its own, kRuns times
// (--runs=N), the sides taking turns, medians printed; the same page cache (40 MiB) on both
// sides; the table is filled before the clock starts on both sides; SQLite in memory-backed
// journal-less mode as the engine's table does not sync either. Prints milliseconds, the ratio
// engine / SQLite and both sums (which must agree).
// Usage: procedural_bench [records] [--runs=N]   (100,000 records by default)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceJobs.h"
#include "engine/session/DozInterfaceStatement.h"
#include "engine/session/DozLocalSession.h"
#include "engine/storage/DozBaseTable.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

// Also pasted into the procedure's source through a cast to int32_t, and twice this count must fit
// the procedure's integer variable: 1,000,000 passes end at 2,000,000.
constexpr int64_t kAdditions = 1000000;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
// Prices cycle from 0.5 to 999.5, so record 1234 gets 234.5. Halves are exact in binary, so both
// sides can add them without rounding and their sums can be compared digit for digit: 100,000
// records give 100 cycles of 500,000, that is 50,000,000.
double Price(int32_t No) { return static_cast<double>(No % 1000) + 0.5; }

// What one side measures in one run. The sums are doubles even for the integer loop, since a
// double holds 2,000,000 exactly and one print line then serves both sides.
struct Figures {
  double LoopMs, ForEachMs, SqlSumMs;
  double LoopSum, ForEachSum, SqlSum;
};

// Returns false so that a step of RunEngine can report its error and leave in a single statement.
bool Fail(const char* What, int32_t Code) {
  std::fprintf(stderr, "engine: %s failed (%d)\n", What, Code);
  return false;
}

// Id becomes field 1 and Price field 2; RunEngine relies on that order when it asks for field 2.
// Returns a negative error or the result of Close. The table and its services are local, so
// nothing of them remains when the session opens the file afterwards.
int16_t CreateFilmTable(const String& Path) {
  TdwOSFileSystem Fs;
  TDozServices Services(99);
  Services.SetOSFileSystem(&Fs);
  Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
  Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
  Services.SetStationId(4711);
  TDozBaseTable T(Services);
  T.SetLevel(6);
  T.SetFileName(Path);
  int16_t R = T.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u"");
  if (R >= 0) R = T.AddColumn(u"Price", kColumnTypeFloat, 0, kColumnNullable, u"", u"");
  if (R < 0) return R;
  T.OpenForTranslate();
  R = T.NewFile(Fs, nullptr, nullptr, nullptr);
  return R < 0 ? R : T.Close();
}

// The value of module variable Name of the session's first module.
double Global(TDozLocalSession& S, const String& Name) {
  // Module 0 is the one unit that RunEngine compiles, so this works only after CompileProgram has
  // succeeded.
  TTplModule* M = S.TplProgram().GetModule(0);
  TTplVariable* V = M->GetVariable(M->FindGlobalVariable(Name));
  return V->DataType()->GetDouble(V->DataValue());
}

// Fills the table through the interface, compiles both procedures, then times three steps: the
// while loop, the for-each loop and the SQL sum. The first failing step ends the run with false.
bool RunEngine(const std::string& Dir8, int32_t Records, Figures& F) {
  RegisterHandleInterfaceSteps();
  EngineStartup();
  // Shuts the engine down on every return below, the failing ones included. It is declared ahead
  // of the other locals, so they are destroyed before the shutdown.
  struct Shutdown {
    ~Shutdown() { EngineShutdown(); }
  } AtEnd;
  const String Dir = rtl::FromUtf8(Dir8);
  // The file has to exist before the session opens its directory as the database and asks for the
  // table Film.
  if (int16_t R = CreateFilmTable(Dir + u"/Film.tdbt"); R < 0) return Fail("create", R);
  const int16_t Sess = DozSessCreate(Dir.c_str());
  if (Sess < 1) return Fail("session", Sess);
  if (int16_t R = DozSessOpenDb(Sess, Dir.c_str(), u"", u"", bench::kLargeCacheKiB, 0); R != 0)
    return Fail("open", R);
  const int16_t Rltn = DozSessOpenTable(Sess, u"Film", u"", 15, true, false);
  if (Rltn <= 0) return Fail("open table", Rltn);
  // Two handles are involved: Rltn for the opened table and, made from it, Tbl, which the record
  // calls and the procedures use.
  const int16_t Tbl = DozTableCreate(Rltn, u"Film");
  if (Tbl <= 0) return Fail("table handle", Tbl);

  TDozFieldSpec Spec{};
  // Asked once, since the place of Price is the same in each record.
  DozTableGetFieldSpec(Tbl, 2, Spec);
  std::vector<uint8_t> Rec(static_cast<size_t>(DozTableGetRecordSize(Tbl)));
  // Taken once around the whole fill instead of per record, and released with the same lock kind
  // before any procedure runs.
  if (int16_t R = DozTableLock(Tbl, 2, 1); R != 0) return Fail("write lock", R);
  for (int32_t No = 0; No < Records; ++No) {
    DozTableAppend(Tbl);
    // Fetches the new record as the engine prepared it, so that writing Price into the buffer
    // leaves the other bytes, the record id among them, as they were.
    DozTableGetRecord(Tbl, Rec.data(), 0);
    WriteDoubleField(Rec.data(), Spec.InternalPosition, Spec.InternalSize, (Spec.Options & 0x08) != 0, 6,
                     Price(No), false);
    DozTableSetRecord(Tbl, Rec.data(), 0);
    // The record is complete only here, after the changed buffer has been handed back, so this is
    // where a failed append shows.
    if (int16_t R = DozTableAppendConfirm(Tbl); R != 0) return Fail("append", R);
  }
  DozTableUnlock(Tbl, 2);

  TDozLocalSession& S = TDozLocalSession::GetLocalSession(Sess);
  // The results go to module variables because the locals end with their procedure, while Global
  // reads the values after the call. Each pass of the while loop makes two additions, one to N and
  // one to the counter I, just as the SQLite recursion does.
  const String Source = u"vardef LoopSum, Total: real;\r\n"
                        u"procedure Loop;\r\nvardef I, N: integer;\r\n"
                        u"I := 0; N := 0; while I < " +
                        IntToStr(static_cast<int32_t>(kAdditions)) +
                        u" do N := N + 2; I := I + 1; end; LoopSum := N;\r\nendproc;\r\n"
                        u"procedure Sum;\r\n"
                        u"Total := 0; for each from Film do Total := Total + Price; next;\r\nendproc;\r\n";
  std::vector<DozTypes::TTplUnit> Units(1);
  // The execute calls below name the unit u1, after this file name.
  DozTypes::SetUnitText(Units[0].FilePath, u"/bench/u1.prg");
  Units[0].Source = Source.c_str();
  try {
    // Compiling stays outside the clock, so the loop times cover execution alone. A source error
    // arrives as an exception and is turned into the false return used elsewhere.
    S.CompileProgram(Units, String(), String());
  } catch (const Exception& E) {
    std::fprintf(stderr, "engine: compile: %s\n", E.what());
    return false;
  }

  auto Start = Clock::now();
  if (int16_t R = DozSessExecuteProcedure(Sess, 0, {Tbl}, u"u1", u"Loop", 1); R != 0) return Fail("loop", R);
  F.LoopMs = Millis(Clock::now() - Start);
  F.LoopSum = Global(S, u"LoopSum");

  Start = Clock::now();
  if (int16_t R = DozSessExecuteProcedure(Sess, 0, {Tbl}, u"u1", u"Sum", 1); R != 0) return Fail("for each", R);
  F.ForEachMs = Millis(Clock::now() - Start);
  F.ForEachSum = Global(S, u"Total");

  // The clock covers creating, preparing and executing the statement and fetching its value, to
  // match Single on the SQLite side, which prepares and finalizes within its timing.
  Start = Clock::now();
  const int16_t Stmt = DozSessCreateStatement(Sess);
  if (Stmt <= 0) return Fail("statement", Stmt);
  if (int16_t R = DozStmtSetSqlText(Stmt, u"SELECT SUM(Price) FROM Film"); R != 0) return Fail("sql text", R);
  if (int16_t R = DozStmtPrepare(Stmt, 0); R != 0) return Fail("prepare", R);
  // Unlike the calls before it, only a negative result is an error here.
  if (int32_t R = DozStmtExecute(Stmt); R < 0) return Fail("execute", R);
  const int16_t Result = DozStmtCreateResultTableHdl(Stmt);
  if (Result <= 0) return Fail("result", Result);
  // The result is a table of its own and must be placed on its first record before field 1 can be
  // read.
  DozTableFirst(Result);
  String Text;
  GetCursor(Result)->Accessor().GetAsString(1, Text);
  F.SqlSumMs = Millis(Clock::now() - Start);
  F.SqlSum = std::strtod(rtl::ToUtf8(Text).c_str(), nullptr);
  DozTableDelete(Result);
  DozStmtDelete(Stmt);
  DozTableDelete(Tbl);
  return true;
}

// Mirrors RunEngine step by step with the same prices, so each figure has its counterpart.
bool RunSqlite(const std::string& Dir, int32_t Records, Figures& F) {
  sqlite3* Db = nullptr;
  if (sqlite3_open((Dir + "/film.db").c_str(), &Db) != SQLITE_OK) return false;
  sqlite3_exec(Db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  bench::SetSqliteCache(Db, bench::kLargeCacheKiB);
  sqlite3_exec(Db, "CREATE TABLE film(id INTEGER PRIMARY KEY, price REAL)", nullptr, nullptr, nullptr);
  // One transaction holds all the inserts; otherwise each would be committed separately and the
  // fill would take far longer.
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO film(price) VALUES (?)", -1, &Insert, nullptr);
  for (int32_t No = 0; No < Records; ++No) {
    sqlite3_bind_double(Insert, 1, Price(No));
    sqlite3_step(Insert);
    // A statement must be reset before new values can be bound to it for the next row.
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);

  // Runs a query and returns the first column of its first row, or 0 if there is no row.
  const auto Single = [&](const char* Sql) {
    sqlite3_stmt* St = nullptr;
    sqlite3_prepare_v2(Db, Sql, -1, &St, nullptr);
    double Value = 0;
    if (sqlite3_step(St) == SQLITE_ROW) Value = sqlite3_column_double(St, 0);
    sqlite3_finalize(St);
    return Value;
  };
  // The recursion starts at (0, 0) and adds a row while i is below the limit, so the last row is
  // (1000000, 2000000). max(n) picks that row and makes SQLite run the recursion to its end.
  const std::string Loop = "WITH RECURSIVE c(i, n) AS (SELECT 0, 0 UNION ALL SELECT i + 1, n + 2 FROM c WHERE i < " +
                           std::to_string(kAdditions) + ") SELECT max(n) FROM c";
  auto Start = Clock::now();
  F.LoopSum = Single(Loop.c_str());
  F.LoopMs = Millis(Clock::now() - Start);

  Start = Clock::now();
  sqlite3_stmt* Scan = nullptr;
  sqlite3_prepare_v2(Db, "SELECT price FROM film", -1, &Scan, nullptr);
  double Total = 0;
  while (sqlite3_step(Scan) == SQLITE_ROW) Total += sqlite3_column_double(Scan, 0);
  sqlite3_finalize(Scan);
  F.ForEachMs = Millis(Clock::now() - Start);
  F.ForEachSum = Total;

  Start = Clock::now();
  F.SqlSum = Single("SELECT SUM(price) FROM film");
  F.SqlSumMs = Millis(Clock::now() - Start);
  sqlite3_close(Db);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Records = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 100000));
  // Has to be a writable array: mkdtemp replaces the X characters in place, and Base points into
  // it until the final cleanup.
  char Template[] = "/tmp/procedural_bench_XXXXXX";
  const char* Base = mkdtemp(Template);
  if (Base == nullptr) return 1;
  double EnginePeak = 0, SqlitePeak = 0, EngineFiles = 0, SqliteFiles = 0;
  std::vector<Figures> Es, Qs;
  for (int Run = 0; Run < bench::RunsFromArgs(argc, argv); ++Run) {
    // Each run starts from empty directories, because both sides create their table anew and the
    // CREATE TABLE would fail on a film.db left by the run before.
    std::filesystem::remove_all(std::string(Base) + "/engine");
    std::filesystem::remove_all(std::string(Base) + "/sqlite");
    const std::string EngineDir = bench::SideDir(Base, "engine");
    const std::string SqliteDir = bench::SideDir(Base, "sqlite");
    Es.push_back(bench::InChild<Figures>([&](Figures& F) { return RunEngine(EngineDir, Records, F); }, EnginePeak));
    Qs.push_back(bench::InChild<Figures>([&](Figures& F) { return RunSqlite(SqliteDir, Records, F); }, SqlitePeak));
    // Measured after both children have ended; the values of the last run are the ones printed.
    EngineFiles = bench::DirMiB(EngineDir);
    SqliteFiles = bench::DirMiB(SqliteDir);
  }
  // The medians of the times; the sums of the last runs.
  Figures E = Es.back(), Q = Qs.back();
  // The pairs hold pointers, so the medians are written into E and Q themselves and not into
  // copies.
  for (auto [All, Out] : {std::pair{&Es, &E}, std::pair{&Qs, &Q}}) {
    Out->LoopMs = bench::Median(*All, &Figures::LoopMs);
    Out->ForEachMs = bench::Median(*All, &Figures::ForEachMs);
    Out->SqlSumMs = bench::Median(*All, &Figures::SqlSumMs);
  }

  // The floor: the same additions in native code.
  const auto Start = Clock::now();
  // volatile forces a real load and store on each pass; without it the compiler could replace the
  // loop by its result, 2,000,000, and the floor would be close to zero.
  volatile int64_t Native = 0;
  for (int64_t I = 0; I < kAdditions; ++I) Native = Native + 2;
  const double NativeMs = Millis(Clock::now() - Start);

  std::printf("procedural language: %lld additions, %d records\n", static_cast<long long>(kAdditions), Records);
  bench::PrintHeader("step (ms)");
  bench::PrintRow("while loop of additions", E.LoopMs, Q.LoopMs);
  bench::PrintRow("for-each sum / sqlite3_step loop", E.ForEachMs, Q.ForEachMs);
  bench::PrintRow("SELECT SUM(Price)", E.SqlSumMs, Q.SqlSumMs);
  std::printf("%-34s %12.3f\n", "native loop (floor)", NativeMs);
  bench::PrintMemory(EnginePeak, SqlitePeak, EngineFiles, SqliteFiles);
  // One decimal is enough for the price sums, since they are multiples of 0.5.
  std::printf("sums: loop %.0f / %.0f / %lld; for each %.1f / %.1f; SUM %.1f / %.1f\n", E.LoopSum, Q.LoopSum,
              static_cast<long long>(Native), E.ForEachSum, Q.ForEachSum, E.SqlSum, Q.SqlSum);
  std::filesystem::remove_all(Base);
  return 0;
}
