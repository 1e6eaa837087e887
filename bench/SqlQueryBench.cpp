// SqlQueryBench: the film statistics as the application runs them — the distribution by kind
// (SELECT TIP, COUNT(TIP), SUM(BAR), SUM(AR), SUM(ERT) FROM Film GROUP BY TIP) and the
// purchase-price range statistic (the same grouped by BAR, with BAR between two parameters) —
// and a join of the films with a table of their 30 kinds through its index on TIP, grouped by
// the kind's name, on a table of films here and on SQLite. Prints milliseconds per statement
// (prepare, execute and read the groups) for both and their ratio, after checking that both
// give the same groups.
// Fair terms: each side runs in a child process of its own with the same page-cache memory (the
// catalog's cache size; SQLite's cache_size), at SQLite's default 2000 KiB and at 40 MiB unless
// --cache=KiB names one; SQLite compares the texts TIP and NEV with the engine's collation;
// neither side writes in the measured steps; kRuns runs of each side (--runs=N), taking turns,
// medians printed (BenchSupport.h). Also prints each side's peak resident memory and the size of
// its files.
// Usage: sql_query_bench [films] [repeats] [--cache=KiB] [--runs=N] [--only=distribution|range|join]
// (--only runs that one statement on both sides, for a profiler).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/access/DozCatalog.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozStatement.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozLocks.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

constexpr int kKinds = 30;
const char* const kDistribution =
    "SELECT TIP,  COUNT(TIP) as CTIP, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\n"
    "FROM Film\r\nGROUP BY TIP";
const char* const kRange =
    "SELECT BAR, COUNT(BAR) as CBAR, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\n"
    "FROM Film\r\nWHERE (BAR >= :Kezd) AND (BAR <= :Zar)\r\nGROUP BY BAR";
constexpr int64_t kLow = 1000, kHigh = 3000;
const char* const kJoin =
    "SELECT NEV, COUNT(BAR) as CBAR, SUM(BAR) as SBAR\r\n"
    "FROM Film INNER JOIN Kind ON Film.TIP = Kind.TIP\r\nGROUP BY NEV";
std::string NameOf(int32_t Kind) { return "Name" + std::to_string(Kind); }

int64_t BarOf(int32_t No) { return (No * 7919) % 5000; }
int64_t ArOf(int32_t No) { return BarOf(No) * 2 + 1; }
int64_t ErtOf(int32_t No) { return No % 97; }
std::string TipOf(int32_t No) { return "Kind" + std::to_string(No % kKinds); }

struct Figures {
  double distributionMs = 0, rangeMs = 0, joinMs = 0;
  int64_t groups = 0, rangeGroups = 0, joinGroups = 0;
};

struct Session {
  Session() : Services(1) {
    Services.SetOSFileSystem(&Fs);
    Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetStationId(1);
  }
  TdwOSFileSystem Fs;
  TDozServices Services;
};

template <class F>
double TimeMs(F Run, int Repeats) {
  const auto Start = Clock::now();
  for (int I = 0; I < Repeats; ++I) Run();
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count() / Repeats;
}

int gRepeats = 3;  // runs of each statement; the figure is their mean
std::string gOnly;  // the one statement to run (--only=...); empty: all three

// The statement's mean time, or 0 when --only names another one.
template <class F>
double TimeStatement(const char* Name, F Run) {
  if (!gOnly.empty() && gOnly != Name) return 0;
  return TimeMs(Run, gRepeats);
}

bool RunTable(const std::string& Dir, int32_t Films, int32_t CacheKiB, Figures& Out) {
  CreateRelationList();
  InitLockSettings();
  RegisterDataFuncs();
  Session session;
  session.Services.SetPrivateDir(rtl::FromUtf8(Dir));
  {
    TDozBaseTable table(session.Services);
    table.SetLevel(6);
    table.SetCapacity(Films);
    table.SetFileName(rtl::FromUtf8(Dir + "/Film.tdbt"));
    table.AddColumn(u"TIP", kColumnTypeString, 20, kColumnNullable, u"", u"");
    table.AddColumn(u"BAR", kColumnTypeInteger, 0, kColumnNullable, u"", u"");
    table.AddColumn(u"AR", kColumnTypeInteger, 0, kColumnNullable, u"", u"");
    table.AddColumn(u"ERT", kColumnTypeInteger, 0, kColumnNullable, u"", u"");
    table.OpenForTranslate();
    if (table.NewFile(session.Fs, nullptr, nullptr, nullptr) < 0) return false;
    table.Close();
  }
  {
    TDozBaseTable kinds(session.Services);
    kinds.SetLevel(6);
    kinds.SetFileName(rtl::FromUtf8(Dir + "/Kind.tdbt"));
    kinds.AddColumn(u"TIP", kColumnTypeString, 20, kColumnNullable, u"", u"");
    kinds.AddColumn(u"NEV", kColumnTypeString, 20, kColumnNullable, u"", u"");
    kinds.OpenForTranslate();
    if (kinds.NewFile(session.Fs, nullptr, nullptr, nullptr) < 0) return false;
    kinds.Close();
  }
  TDozCatalog catalog(session.Services);
  catalog.SetLocation(rtl::FromUtf8(Dir));
  catalog.SetCacheSize(CacheKiB);
  catalog.Open();
  const TDozRltnIdx film = catalog.TryOpenTable(rtl::FromUtf8(Dir + "/Film"), String(), 15, true, false);
  if (film <= 0) return false;
  TDozAccessor& a = *catalog.GetAccessor(film);
  const TDozDataType& integer = *a.GetDataType(2);
  for (int32_t no = 0; no < Films; ++no) {
    if (a.Append() != 0) return false;
    a.SetAsStringW(1, rtl::FromUtf8(TipOf(no)), false);
    TDozDataValue v;
    for (int16_t field = 2; field <= 4; ++field) {
      integer.SetInteger(v, field == 2 ? BarOf(no) : field == 3 ? ArOf(no) : ErtOf(no));
      a.SetValue(field, v, integer);
    }
    if (a.Post() != 0) return false;
  }
  if (catalog.GetRelation(film)->CreateIndex(u"IBAR", u"BAR", false, 0, TDozProgressFunc()) < 0)
    return false;
  const TDozRltnIdx kind = catalog.TryOpenTable(rtl::FromUtf8(Dir + "/Kind"), String(), 15, true, false);
  if (kind <= 0) return false;
  TDozAccessor& k = *catalog.GetAccessor(kind);
  for (int32_t no = 0; no < kKinds; ++no) {
    if (k.Append() != 0) return false;
    k.SetAsStringW(1, rtl::FromUtf8(TipOf(no)), false);
    k.SetAsStringW(2, rtl::FromUtf8(NameOf(no)), false);
    if (k.Post() != 0) return false;
  }
  if (catalog.GetRelation(kind)->CreateIndex(u"IKTIP", u"TIP", false, 0, TDozProgressFunc()) < 0)
    return false;
  auto run = [&](const char* text, bool ranged, int64_t& groups) {
    TDozStatement s(catalog);
    if (ranged) {
      s.AddParameter(u"Kezd", kColumnTypeString, 0);
      s.AddParameter(u"Zar", kColumnTypeString, 0);
    }
    s.SetText(rtl::FromUtf8(text));
    if (s.Prepare() < 0) return;
    if (ranged) {
      const String low = IntToStr(static_cast<int32_t>(kLow)), high = IntToStr(static_cast<int32_t>(kHigh));
      s.SetParamValue(u"Kezd", low.c_str(), static_cast<int32_t>(2 * (low.size() + 1)));
      s.SetParamValue(u"Zar", high.c_str(), static_cast<int32_t>(2 * (high.size() + 1)));
    }
    if (s.Execute() < 0) return;
    groups = catalog.GetRelation(s.GetResultRltnIdx())->GetRecordCount();
  };
  Out.distributionMs = TimeStatement("distribution", [&] { run(kDistribution, false, Out.groups); });
  Out.rangeMs = TimeStatement("range", [&] { run(kRange, true, Out.rangeGroups); });
  Out.joinMs = TimeStatement("join", [&] { run(kJoin, false, Out.joinGroups); });
  return true;
}

bool RunSqlite(const std::string& Dir, int32_t Films, int32_t CacheKiB, Figures& Out) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Dir + "/films.sqlite").c_str(), &db) != SQLITE_OK) return false;
  bench::RegisterEngineCollation(db);
  bench::SetSqliteCache(db, CacheKiB);
  sqlite3_exec(db, "CREATE TABLE Film(TIP TEXT COLLATE DOZ, BAR INTEGER, AR INTEGER, ERT INTEGER)", nullptr,
               nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Film VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
  for (int32_t no = 0; no < Films; ++no) {
    const std::string tip = TipOf(no);
    sqlite3_bind_text(insert, 1, tip.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, BarOf(no));
    sqlite3_bind_int64(insert, 3, ArOf(no));
    sqlite3_bind_int64(insert, 4, ErtOf(no));
    if (sqlite3_step(insert) != SQLITE_DONE) return false;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE INDEX IBAR ON Film(BAR)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE Kind(TIP TEXT COLLATE DOZ, NEV TEXT COLLATE DOZ)", nullptr, nullptr, nullptr);
  for (int32_t no = 0; no < kKinds; ++no) {
    const std::string row = "INSERT INTO Kind VALUES('" + TipOf(no) + "', '" + NameOf(no) + "')";
    sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "CREATE INDEX IKTIP ON Kind(TIP)", nullptr, nullptr, nullptr);
  auto run = [&](const char* text, bool ranged, int64_t& groups) {
    std::string sql = text;
    if (ranged) {
      sql.replace(sql.find(":Kezd"), 5, "?1");
      sql.replace(sql.find(":Zar"), 4, "?2");
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (ranged) {
      sqlite3_bind_int64(stmt, 1, kLow);
      sqlite3_bind_int64(stmt, 2, kHigh);
    }
    groups = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++groups;
    sqlite3_finalize(stmt);
  };
  Out.distributionMs = TimeStatement("distribution", [&] { run(kDistribution, false, Out.groups); });
  Out.rangeMs = TimeStatement("range", [&] { run(kRange, true, Out.rangeGroups); });
  Out.joinMs = TimeStatement("join", [&] { run(kJoin, false, Out.joinGroups); });
  sqlite3_close(db);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto films = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 200000));
  gRepeats = std::max<int>(1, static_cast<int>(bench::CountFromArgs(argc, argv, 2, gRepeats)));
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--only=", 7) == 0) gOnly = argv[i] + 7;
  const std::string base =
      (std::filesystem::temp_directory_path() / ("sql_query_bench_" + std::to_string(getpid())))
          .string();
  for (const int32_t kib : bench::CacheSizesFromArgs(argc, argv)) {
    const auto runs = bench::PairedRuns<Figures>(
        base, bench::RunsFromArgs(argc, argv),
        [&](const std::string& dir, Figures& f) { return RunTable(dir, films, kib, f); },
        [&](const std::string& dir, Figures& f) { return RunSqlite(dir, films, kib, f); });
    const std::vector<Figures>&tables = runs.Engine, &sqlites = runs.Sqlite;
    // The medians of the times; the group counts of the last runs.
    Figures table = tables.back(), sqlite = sqlites.back();
    for (auto [all, out] : {std::pair{&tables, &table}, std::pair{&sqlites, &sqlite}}) {
      out->distributionMs = bench::Median(*all, &Figures::distributionMs);
      out->rangeMs = bench::Median(*all, &Figures::rangeMs);
      out->joinMs = bench::Median(*all, &Figures::joinMs);
    }
    if (table.groups != sqlite.groups || table.rangeGroups != sqlite.rangeGroups ||
        table.joinGroups != sqlite.joinGroups) {
      std::fprintf(stderr, "the two engines disagree (%lld/%lld groups, %lld/%lld, %lld/%lld)\n",
                   static_cast<long long>(table.groups), static_cast<long long>(sqlite.groups),
                   static_cast<long long>(table.rangeGroups),
                   static_cast<long long>(sqlite.rangeGroups),
                   static_cast<long long>(table.joinGroups), static_cast<long long>(sqlite.joinGroups));
      return 1;
    }
    std::printf("%d films, cache %d KiB on both sides\n", films, kib);
    bench::PrintHeader("statement (ms)");
    bench::PrintRow("distribution by TIP", table.distributionMs, sqlite.distributionMs);
    bench::PrintRow("BAR range statistic", table.rangeMs, sqlite.rangeMs);
    bench::PrintRow("films joined with kinds", table.joinMs, sqlite.joinMs);
    bench::PrintMemory(runs.EnginePeak, runs.SqlitePeak, runs.EngineFiles, runs.SqliteFiles);
    std::printf("\n");
  }
  return 0;
}
