// FilmInterfaceBench: a film-catalogue workload through the flat handle interface, next to SQLite
// doing the same. Films have a record id, a Hungarian title, an original title, a year, a price,
// a release date and a 300-character memo; indexes on title, year and price.
//  1. append all films in one bracket (the interface: under the table's write lock, record
//     buffers laid out from the field descriptions, the memo sent as a long value, and the
//     table flushed before the lock goes, as SQLite's COMMIT writes its pages there; SQLite:
//     one transaction). Both sides write through to the disk: every flush of the table syncs
//     its journal and files, so SQLite runs with synchronous=FULL (its default), which syncs
//     its journal and file at each cache spill and at the commit;
//  2. reopen the database and count the films (not alike: the engine reads the count its table
//     header keeps, SQLite walks its smallest index for COUNT(*), having no stored count);
//  3. 10,000 title lookups inside one read transaction on both sides (the engine: a read lock
//     of the table around LocateRec2 on the title index, each found record read whole; SQLite:
//     BEGIN ... COMMIT around WHERE title = ?, reading the row's title and original title);
//  4. a year range of one decade walked in year order, reading each film's title on both sides
//     (SetRange and the record under one read lock; SQLite: WHERE year BETWEEN, reading the row);
//  5. a full scan with a filter on the original title that no index serves (the record is read
//     and tested by the caller under one read lock, its memo not read; SQLite: WHERE
//     instr(orig, '7') > 0, its rows' columns but the memo).
// Fair terms (BenchSupport.h): each side runs in a child process of its own with the same
// page-cache memory (the database's cache size in KiB; SQLite's cache_size), at SQLite's default
// 2000 KiB and at 40 MiB unless --cache=KiB names one; SQLite orders the title with the engine's
// collation (a registered collation), as the engine does; kRuns runs (--runs=N), the sides
// taking turns, medians printed. Prints milliseconds per step for both, their ratio (engine /
// SQLite), the CPU time of each side's append (user and system, all threads of its process),
// the syncs of each side's append, each side's peak resident memory and the size of its files.
// Usage: film_interface_bench [films] [--cache=KiB] [--runs=N] [--engine-only] [--append-only]
// (films: 100,000 by default; also 10,000 and 1,000,000 are meant to be measured; --engine-only
// skips SQLite, --append-only every step after the append: for profiling and counting system
// calls)
// Reading the growth from 100,000 to 1,000,000 films: at 40 MiB the whole append of 100,000
// runs in the cache, while at 1,000,000 the title index (some 90 MB: UTF-16 keys, as the file
// stores them) and the price index outgrow it, and about every second insert reads a page of
// them (a cache of least recently used units can do no better on random keys) and writes one
// back. Those reads and writes are a third of the time there. With --cache=163840, which
// holds the indexes, the engine's growth is that of its work.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/HandleTables.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/storage/DozBaseTable.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

constexpr int kSteps = 5;
const char* const kStepNames[kSteps] = {"append", "reopen+count", "10,000 title lookups",
                                        "year range", "filtered full scan"};
constexpr int32_t kLookups = 10000;
constexpr int16_t kFirstYear = 1990, kLastYear = 1999;
bool AppendOnly = false;  // --append-only: the later steps are skipped (their figures 0)

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Milliseconds of CPU time (user and system, all threads) the side's process has used so far.
double CpuMillis() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  const auto Ms = [](const timeval& T) { return T.tv_sec * 1000.0 + T.tv_usec / 1000.0; };
  return Ms(Usage.ru_utime) + Ms(Usage.ru_stime);
}

// The film of number No (0-based): its field values.
String HungarianTitle(int32_t No) { return Format(u"Árvíztűrő tükörfúrógép %.6d", {No * 7919 % 1000003}); }
String OriginalTitle(int32_t No) { return Format(u"Original title %d", {No}); }
int16_t Year(int32_t No) { return static_cast<int16_t>(1930 + No % 90); }
double Price(int32_t No) { return 500.0 + (No * 37) % 9000; }
int32_t ReleaseDay(int32_t No) { return 700000 + No % 30000; }
String Notes(int32_t No) {
  String S = Format(u"Megjegyzés a(z) %d. filmhez: ", {No});
  while (S.size() < 300) S += static_cast<char16_t>(u'a' + (No + S.size()) % 26);
  return S;
}

constexpr int16_t kId = 1, kTitle = 2, kOrig = 3, kYear = 4, kPrice = 5, kReleased = 6, kNotes = 7;

int16_t CreateFilmTable(const String& Path) {
  return bench::MakeTable(Path,
                          {{u"Id", kColumnTypeRecordId, 1, 0},
                           {u"Title", kColumnTypeWideString, 60, kColumnNullable},
                           {u"Orig", kColumnTypeWideString, 60, kColumnNullable},
                           {u"Year", kColumnTypeSmallInt, 0, kColumnNullable},
                           {u"Price", kColumnTypeFloat, 0, kColumnNullable},
                           {u"Released", kColumnTypeDate, 0, kColumnNullable},
                           {u"Notes", kColumnTypeWideMemo, 0, 0}},
                          {{u"ByTitle", u"Title"}, {u"ByYear", u"Year"}, {u"ByPrice", u"Price"}});
}

using bench::Record;

bool Fail(const char* What, int32_t Code) {
  std::fprintf(stderr, "engine: %s failed (%d)\n", What, Code);
  return false;
}

struct Opened {
  int16_t Sess = 0, Tbl = 0;
};

bool OpenFilms(const String& Dir, int32_t CacheKiB, Opened& O) {
  O.Sess = DozSessCreate(Dir.c_str());
  if (O.Sess < 1) return Fail("session", O.Sess);
  if (int16_t R = DozSessOpenDb(O.Sess, Dir.c_str(), u"", u"", CacheKiB, 0); R != 0) return Fail("open", R);
  const int16_t Rltn = DozSessOpenTable(O.Sess, u"film", u"", 15, true, false);
  if (Rltn <= 0) return Fail("open table", Rltn);
  O.Tbl = DozTableCreate(Rltn, u"film");
  return O.Tbl > 0 || Fail("table handle", O.Tbl);
}

struct Figures {
  double Ms[kSteps];
  int64_t Checks[kSteps];
  int64_t AppendSyncs;
  double AppendCpuMs;  // CPU time of the append step (CpuMillis)
};

bool RunEngine(const std::string& Dir8, int32_t Films, int32_t CacheKiB, Figures& F) {
  auto& Ms = F.Ms;
  auto& Checks = F.Checks;
  RegisterHandleInterfaceSteps();
  EngineStartup();
  struct Shutdown {
    ~Shutdown() { EngineShutdown(); }
  } AtEnd;
  const String Dir = rtl::FromUtf8(Dir8);
  if (int16_t R = CreateFilmTable(Dir + u"/film.tdbt"); R < 0) return Fail("create", R);
  Opened O;
  if (!OpenFilms(Dir, CacheKiB, O)) return false;

  const int64_t SyncsBefore = bench::SyncCount();
  const double CpuBefore = CpuMillis();
  auto Start = Clock::now();
  {
    Record Rec(O.Tbl);
    if (int16_t R = DozTableLock(O.Tbl, 2, 1); R != 0) return Fail("write lock", R);
    for (int32_t No = 0; No < Films; ++No) {
      DozTableAppend(O.Tbl);
      DozTableGetRecord(O.Tbl, Rec.Data(), 0);
      Rec.SetWide(kTitle, HungarianTitle(No));
      Rec.SetWide(kOrig, OriginalTitle(No));
      Rec.SetInt16(kYear, Year(No));
      Rec.SetDouble(kPrice, Price(No));
      Rec.SetInt32(kReleased, ReleaseDay(No));
      DozTableSetRecord(O.Tbl, Rec.Data(), 0);
      const String Memo = Notes(No);
      DozTableSetBlob(O.Tbl, kNotes, Memo.data(), static_cast<uint32_t>(Memo.size() * 2));
      if (int16_t R = DozTableAppendConfirm(O.Tbl); R != 0) return Fail("append", R);
    }
    // The appended films reach the files here, not at the close of the next step.
    if (int16_t R = GetCursor(O.Tbl)->Relation().Flush(false); R < 0) return Fail("flush", R);
    DozTableUnlock(O.Tbl, 2);
  }
  Ms[0] = Millis(Clock::now() - Start);
  F.AppendCpuMs = CpuMillis() - CpuBefore;
  F.AppendSyncs = bench::SyncCount() - SyncsBefore;
  Checks[0] = Films;
  if (AppendOnly) {
    DozTableDelete(O.Tbl);
    DozSessDelete(O.Sess);
    return true;
  }

  Start = Clock::now();
  DozTableDelete(O.Tbl);
  DozSessDelete(O.Sess);
  if (!OpenFilms(Dir, CacheKiB, O)) return false;
  Checks[1] = DozTableGetRowCount(O.Tbl);
  Ms[1] = Millis(Clock::now() - Start);

  // The lookups, the range and the scan read under one read lock, as SQLite reads each inside
  // one read transaction.
  if (int16_t R = DozTableLock(O.Tbl, 1, 1); R != 0) return Fail("read lock", R);
  Start = Clock::now();
  {
    Record Key(O.Tbl), Rec(O.Tbl);
    DozTableSetIndex(O.Tbl, u"ByTitle", false);
    int64_t Hits = 0;
    for (int32_t I = 0; I < kLookups; ++I) {
      Key.SetWide(kTitle, HungarianTitle(static_cast<int32_t>((int64_t{I} * 104729) % Films)));
      bool Exact = true;
      if (DozTableLocateRec2(O.Tbl, u"ByTitle", Key.Data(), 1, Exact) > 0 && Exact) {
        DozTableGetRecord(O.Tbl, Rec.Data(), 0);
        Hits += !Rec.GetWide(kOrig).empty();
      }
    }
    Checks[2] = Hits;
  }
  Ms[2] = Millis(Clock::now() - Start);

  Start = Clock::now();
  {
    Record Lower(O.Tbl), Upper(O.Tbl), Rec(O.Tbl);
    Lower.SetInt16(kYear, kFirstYear);
    Upper.SetInt16(kYear, kLastYear);
    DozTableSetIndex(O.Tbl, u"ByYear", false);
    DozTableSetRange(O.Tbl, Lower.Data(), Upper.Data(), 0, 0, 0);
    int64_t Rows = 0;
    for (int32_t R = DozTableFirst(O.Tbl); R >= 0; R = DozTableMoveBy(O.Tbl, 1)) {
      DozTableGetRecord(O.Tbl, Rec.Data(), 0);
      Rows += !Rec.GetWide(kTitle).empty();
    }
    Checks[3] = Rows;
    DozTableClearRange(O.Tbl);
  }
  Ms[3] = Millis(Clock::now() - Start);

  Start = Clock::now();
  {
    Record Rec(O.Tbl);
    DozTableSetIndex(O.Tbl, u"", false);
    int64_t Matches = 0;
    for (int32_t R = DozTableFirst(O.Tbl); R >= 0; R = DozTableMoveBy(O.Tbl, 1)) {
      DozTableGetRecord(O.Tbl, Rec.Data(), 0);
      if (Rec.GetWide(kOrig).find(u'7') != String::npos) ++Matches;
    }
    Checks[4] = Matches;
  }
  Ms[4] = Millis(Clock::now() - Start);
  DozTableUnlock(O.Tbl, 1);
  DozTableDelete(O.Tbl);
  DozSessDelete(O.Sess);
  return true;
}

bool Exec(sqlite3* Db, const char* Sql) {
  char* Err = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Err) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", Err);
  sqlite3_free(Err);
  return false;
}

int64_t CountRows(sqlite3_stmt* S) {
  int64_t Rows = 0;
  while (sqlite3_step(S) == SQLITE_ROW) ++Rows;
  return Rows;
}

bool RunSqlite(const std::string& File, int32_t Films, int32_t CacheKiB, Figures& F) {
  auto& Ms = F.Ms;
  auto& Checks = F.Checks;
  sqlite3* Db = nullptr;
  if (sqlite3_open(File.c_str(), &Db) != SQLITE_OK) return false;
  bench::RegisterEngineCollation(Db);
  bench::SetSqliteCache(Db, CacheKiB);
  Exec(Db, "PRAGMA synchronous=FULL");
  Exec(Db,
       "CREATE TABLE film(id INTEGER PRIMARY KEY, title TEXT COLLATE DOZ, orig TEXT, year INTEGER, "
       "price REAL, released INTEGER, notes TEXT);"
       "CREATE INDEX by_title ON film(title); CREATE INDEX by_year ON film(year);"
       "CREATE INDEX by_price ON film(price);");
  const int64_t SyncsBefore = bench::SyncCount();
  const double CpuBefore = CpuMillis();
  auto Start = Clock::now();
  Exec(Db, "BEGIN");
  sqlite3_stmt* Ins = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO film VALUES(?,?,?,?,?,?,?)", -1, &Ins, nullptr);
  for (int32_t No = 0; No < Films; ++No) {
    const std::string Title = rtl::ToUtf8(HungarianTitle(No)), Orig = rtl::ToUtf8(OriginalTitle(No)),
                      Memo = rtl::ToUtf8(Notes(No));
    sqlite3_bind_int(Ins, 1, No + 1);
    sqlite3_bind_text(Ins, 2, Title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(Ins, 3, Orig.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(Ins, 4, Year(No));
    sqlite3_bind_double(Ins, 5, Price(No));
    sqlite3_bind_int(Ins, 6, ReleaseDay(No));
    sqlite3_bind_text(Ins, 7, Memo.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(Ins);
    sqlite3_reset(Ins);
  }
  sqlite3_finalize(Ins);
  Exec(Db, "COMMIT");
  Ms[0] = Millis(Clock::now() - Start);
  F.AppendCpuMs = CpuMillis() - CpuBefore;
  F.AppendSyncs = bench::SyncCount() - SyncsBefore;
  Checks[0] = Films;
  if (AppendOnly) {
    sqlite3_close(Db);
    return true;
  }

  Start = Clock::now();
  sqlite3_close(Db);
  sqlite3_open(File.c_str(), &Db);
  bench::RegisterEngineCollation(Db);
  bench::SetSqliteCache(Db, CacheKiB);
  sqlite3_stmt* S = nullptr;
  sqlite3_prepare_v2(Db, "SELECT COUNT(*) FROM film", -1, &S, nullptr);
  sqlite3_step(S);
  Checks[1] = sqlite3_column_int64(S, 0);
  sqlite3_finalize(S);
  Ms[1] = Millis(Clock::now() - Start);

  Start = Clock::now();
  Exec(Db, "BEGIN");
  sqlite3_prepare_v2(Db, "SELECT id, title, orig FROM film WHERE title = ?", -1, &S, nullptr);
  int64_t Hits = 0;
  for (int32_t I = 0; I < kLookups; ++I) {
    const std::string Title =
        rtl::ToUtf8(HungarianTitle(static_cast<int32_t>((int64_t{I} * 104729) % Films)));
    sqlite3_bind_text(S, 1, Title.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(S) == SQLITE_ROW) Hits += sqlite3_column_bytes(S, 2) > 0;
    sqlite3_reset(S);
  }
  sqlite3_finalize(S);
  Exec(Db, "COMMIT");
  Checks[2] = Hits;
  Ms[2] = Millis(Clock::now() - Start);

  Start = Clock::now();
  sqlite3_prepare_v2(Db, "SELECT id, title FROM film WHERE year BETWEEN ?1 AND ?2 ORDER BY year", -1, &S,
                     nullptr);
  sqlite3_bind_int(S, 1, kFirstYear);
  sqlite3_bind_int(S, 2, kLastYear);
  int64_t Rows = 0;
  while (sqlite3_step(S) == SQLITE_ROW) Rows += sqlite3_column_bytes(S, 1) > 0;
  Checks[3] = Rows;
  sqlite3_finalize(S);
  Ms[3] = Millis(Clock::now() - Start);

  Start = Clock::now();
  sqlite3_prepare_v2(Db, "SELECT id, title, orig, year, price, released FROM film WHERE instr(orig, '7') > 0",
                     -1, &S, nullptr);
  Checks[4] = CountRows(S);
  sqlite3_finalize(S);
  Ms[4] = Millis(Clock::now() - Start);
  sqlite3_close(Db);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Films = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 100000));
  const std::string Base = "/tmp/film_interface_bench_" + std::to_string(getpid());
  const int Runs = bench::RunsFromArgs(argc, argv);
  bool EngineOnly = false;
  for (int I = 1; I < argc; ++I) {
    EngineOnly = EngineOnly || std::string(argv[I]) == "--engine-only";
    AppendOnly = AppendOnly || std::string(argv[I]) == "--append-only";
  }
  for (const int32_t CacheKiB : bench::CacheSizesFromArgs(argc, argv)) {
    std::vector<Figures> Engine, Sqlite;
    double EnginePeak = 0, SqlitePeak = 0, EngineFiles = 0, SqliteFiles = 0;
    for (int Run = 0; Run < Runs; ++Run) {
      std::filesystem::remove_all(Base);
      const std::string EngineDir = bench::SideDir(Base, "engine"), SqliteDir = bench::SideDir(Base, "sqlite");
      Engine.push_back(bench::InChild<Figures>(
          [&](Figures& F) { return RunEngine(EngineDir, Films, CacheKiB, F); }, EnginePeak));
      Sqlite.push_back(EngineOnly ? Engine.back()
                                  : bench::InChild<Figures>(
                                        [&](Figures& F) {
                                          return RunSqlite(SqliteDir + "/film.sqlite", Films, CacheKiB, F);
                                        },
                                        SqlitePeak));
      EngineFiles = bench::DirMiB(EngineDir);
      SqliteFiles = bench::DirMiB(SqliteDir);
    }
    std::filesystem::remove_all(Base);
    std::printf("%d films, cache %d KiB on both sides (median of %d runs)\n", Films, CacheKiB, Runs);
    bench::PrintHeader("step (ms)");
    for (int I = 0; I < kSteps; ++I)
      bench::PrintRow(kStepNames[I], bench::Median(Engine, [I](const Figures& F) { return F.Ms[I]; }),
                      bench::Median(Sqlite, [I](const Figures& F) { return F.Ms[I]; }));
    bench::PrintRow("append, CPU time (ms)", bench::Median(Engine, &Figures::AppendCpuMs),
                    bench::Median(Sqlite, &Figures::AppendCpuMs));
    bench::PrintSyncs("syncs of the append", bench::Median(Engine, &Figures::AppendSyncs),
                      bench::Median(Sqlite, &Figures::AppendSyncs));
    bench::PrintMemory(EnginePeak, SqlitePeak, EngineFiles, SqliteFiles);
    for (int I = 0; I < kSteps; ++I)
      if (Engine.back().Checks[I] != Sqlite.back().Checks[I])
        std::printf("  %s: the engine counted %lld, SQLite %lld\n", kStepNames[I],
                    static_cast<long long>(Engine.back().Checks[I]),
                    static_cast<long long>(Sqlite.back().Checks[I]));
    std::printf("\n");
  }
  return 0;
}
