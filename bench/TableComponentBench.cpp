// TableComponentBench: the table component's main road next to SQLite in the same run. A table
// like the film table (CIM string 40 with a unique index, JATEKI small integer, an
// auto-increment) with N records "Film 000000".. walked once from first to last reading two
// fields through the dataset's fields, then 10,000 FindKey calls on the CIM index. SQLite does
// the same through its C API: a SELECT of the two columns stepped to the end, and 10,000 lookups
// of a prepared statement on the indexed title, each reading a column of the row (JATEKI, which
// the index does not hold) as FindKey reads the record.
// SQLite runs in two forms, both printed, which differ only in how its index on CIM compares
// titles:
//   - binary: a plain index (memcmp of the UTF-8 bytes), SQLite's own fastest comparison — what
//     the lookups cost without any collation;
//   - collated: the index orders and matches titles with the engine's built-in collation, as
//     the component's CIM index does, through a callback written as a careful user would
//     (BenchSupport.h: compared in place over SQLite's UTF-8 text, nothing converted or
//     allocated at a comparison) — the like-for-like comparison.
// Fair terms (BenchSupport.h): the walk and the lookups each inside one read transaction (the
// component: a read lock of its table around them; SQLite: BEGIN ... COMMIT); the same page
// cache on both sides (the database component's 40 MiB; SQLite's cache_size); neither syncs in
// the measured steps (the tables are filled and on the disk before the clock starts); each side in a
// child process of its own, kRuns runs (--runs=N) taking turns, medians printed.
// Prints milliseconds per step for each and the ratios (components / SQLite). Under valgrind
// --tool=callgrind --collect-atstart=no each side's process dumps two profiles, "walk" and
// "lookups", each holding that step alone (instructions per row and per lookup: the totals over
// N and over 10,000); run with --runs=1, the processes in the order components, binary,
// collated.
// Usage: table_component_bench [records] [--runs=N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(what)
#endif

#include "bench/BenchSupport.h"
#include "components/DozTable.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "platform/runtime/Format.h"

namespace {

using namespace components;
using Clock = std::chrono::steady_clock;
constexpr int kLookups = 10000;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
rtl::String Title(int no) { return rtl::Format(u"Film %.6d", {no}); }
// The record looked up at step i: spread over the table.
int LookupNo(int i, int records) { return static_cast<int>((static_cast<int64_t>(i) * 7919) % records); }

struct Times {
  double Walk = 0, Lookups = 0;
};

// Marks one measured step for callgrind: collected from here until Dump(), which
// writes the step's own profile.
struct TProfiled {
  TProfiled() { CALLGRIND_TOGGLE_COLLECT; }
  void Dump(const char* Step) {
    CALLGRIND_DUMP_STATS_AT(Step);
    CALLGRIND_TOGGLE_COLLECT;
  }
};

bool RunComponents(const std::string& dir, int records, Times& t) {
  doz::RegisterHandleInterfaceSteps();
  RegisterComponentsStartupStep();
  doz::EngineStartup();
  bool ok = false;
  {
    TDozTable table;
    table.SetName(u"tbl");
    table.SetDatabaseName(rtl::FromUtf8(dir));
    table.SetTableName(u"Film");
    table.FieldDefsDoz().Add(u"Nr", dtAutoInc, 0, true);
    table.FieldDefsDoz().Add(u"CIM", dtString, 40, true);
    table.FieldDefsDoz().Add(u"JATEKI", dtSmallInt);
    table.IndexDefs().Add(u"CIM", u"CIM", {data::ixUnique});
    table.CreateTable();
    table.Open();
    data::TField* cim = table.FieldByName(u"CIM");
    data::TField* jateki = table.FieldByName(u"JATEKI");
    for (int no = 0; no < records; ++no) {
      table.Append();
      cim->SetAsString(Title(no));
      jateki->SetAsInteger(no % 30000);
      table.Post();
    }
    table.SetIndexName(u"");
    int64_t sum = 0;
    size_t length = 0;
    // The fill reaches the disk before the clock starts, as SQLite's commit of it does.
    doz::GetCursor(table.Handle())->Relation().Flush(false);
    doz::DozTableLock(table.Handle(), 1, 1);  // one read transaction, as SQLite's
    auto start = Clock::now();
    TProfiled walk;
    for (table.First(); !table.Eof(); table.Next()) {
      sum += jateki->AsInteger();
      length += cim->AsString().size();
    }
    walk.Dump("walk");
    t.Walk = Millis(Clock::now() - start);
    table.SetIndexName(u"CIM");
    int found = 0;
    start = Clock::now();
    TProfiled lookups;
    for (int i = 0; i < kLookups; ++i) found += table.FindKey({Title(LookupNo(i, records))}) ? 1 : 0;
    lookups.Dump("lookups");
    t.Lookups = Millis(Clock::now() - start);
    doz::DozTableUnlock(table.Handle(), 1);
    ok = found == kLookups && sum >= 0 && length > 0;
    if (!ok) std::fprintf(stderr, "components: wrong results\n");
  }
  doz::EngineShutdown();
  return ok;
}

// Collated: the index on CIM compares with the engine's collation; else bytewise.
bool RunSqlite(const std::string& path, bool collated, int records, Times& t) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  bench::RegisterEngineCollation(db);
  bench::SetSqliteCache(db, bench::kLargeCacheKiB);
  const std::string create = std::string("PRAGMA synchronous=OFF; CREATE TABLE Film(Nr INTEGER PRIMARY KEY, CIM TEXT ") +
                             (collated ? "COLLATE DOZ " : "") + "UNIQUE, JATEKI INTEGER);";
  sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Film(CIM, JATEKI) VALUES(?, ?)", -1, &insert, nullptr);
  for (int no = 0; no < records; ++no) {
    const std::string title = rtl::ToUtf8(Title(no));
    sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, no % 30000);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "SELECT CIM, JATEKI FROM Film ORDER BY Nr", -1, &walk, nullptr);
  int64_t sum = 0;
  size_t length = 0;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  auto start = Clock::now();
  TProfiled walking;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    length += static_cast<size_t>(sqlite3_column_bytes(walk, 0));
    sum += sqlite3_column_int(walk, 1);
  }
  walking.Dump("walk");
  t.Walk = Millis(Clock::now() - start);
  sqlite3_finalize(walk);
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(db, "SELECT Nr, JATEKI FROM Film WHERE CIM = ?", -1, &find, nullptr);
  int found = 0;
  start = Clock::now();
  TProfiled lookups;
  for (int i = 0; i < kLookups; ++i) {
    const std::string title = rtl::ToUtf8(Title(LookupNo(i, records)));
    sqlite3_bind_text(find, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(find) == SQLITE_ROW) found += sqlite3_column_int(find, 1) >= 0;
    sqlite3_reset(find);
  }
  lookups.Dump("lookups");
  t.Lookups = Millis(Clock::now() - start);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(find);
  sqlite3_close(db);
  const bool ok = found == kLookups && sum >= 0 && length > 0;
  if (!ok) std::fprintf(stderr, "sqlite: wrong results\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = std::max(1, static_cast<int>(bench::CountFromArgs(argc, argv, 1, 100000)));
  const int runs = bench::RunsFromArgs(argc, argv);
  const std::string base = std::filesystem::temp_directory_path().string() + "/tablebench" + std::to_string(getpid());
  std::vector<Times> doz, binary, collated;
  double dozPeak = 0, binaryPeak = 0, collatedPeak = 0;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove_all(base);
    const std::string dozDir = bench::SideDir(base, "db"), binaryDir = bench::SideDir(base, "binary"),
                      collatedDir = bench::SideDir(base, "collated");
    doz.push_back(bench::InChild<Times>([&](Times& t) { return RunComponents(dozDir, records, t); }, dozPeak));
    binary.push_back(bench::InChild<Times>(
        [&](Times& t) { return RunSqlite(binaryDir + "/film.sqlite", false, records, t); }, binaryPeak));
    collated.push_back(bench::InChild<Times>(
        [&](Times& t) { return RunSqlite(collatedDir + "/film.sqlite", true, records, t); }, collatedPeak));
  }
  std::filesystem::remove_all(base);
  std::printf("%d records, cache %d KiB on every side (median of %d runs)\n", records, bench::kLargeCacheKiB, runs);
  std::printf("%-24s %13s %13s %13s %8s %8s\n", "step", "components ms", "binary ms", "collated ms",
              "/binary", "/collated");
  const auto row = [&](const char* what, double Times::*figure) {
    const double d = bench::Median(doz, figure), b = bench::Median(binary, figure),
                 c = bench::Median(collated, figure);
    std::printf("%-24s %13.1f %13.1f %13.1f %8.2f %8.2f\n", what, d, b, c, d / b, d / c);
  };
  row("walk reading two fields", &Times::Walk);
  row("10,000 FindKey", &Times::Lookups);
  return 0;
}
