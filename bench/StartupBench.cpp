// StartupBench: the program's start after the splash — the 244 objects made, the 35 tables of
// the application database opened by the main window's first show — on a database of N films
// (default 10,000). SQLite does the like on a database of the same 35 tables holding the same
// films: open the file and open a cursor on every table (prepare a SELECT and step once).
// Fair terms (BenchSupport.h): the same page cache on both sides (the database component's
// 40 MiB; SQLite's cache_size); neither side writes. Each side runs in a child process of its
// own, kRuns times (--runs=N), the sides taking turns; the medians count. The splash's five
// seconds run on the headless platform's virtual clock and cost nothing.
// Prints milliseconds for both and their ratio (program / SQLite). Target: under 1 s.
// Usage: startup_bench [films] [--runs=N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/DataModule.h"
#include "app/base/Schema.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Startup.h"
#include "bench/BenchSupport.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"
#include "platform/ui/TestDriver.h"

namespace {
using Clock = std::chrono::steady_clock;
double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
rtl::String Title(int no) { return rtl::Format(u"Film %.6d", {no}); }

struct TResult {
  double Millis = 0;
  int Objects = 0;
  int OpenTables = 0;
};

// A new application database in `dir` with `films` films (the first show creates it).
void MakeDatabase(const std::string& dir, int films) {
  std::filesystem::current_path(dir);
  shell::StartEngine();
  {
    ui::TTestPlatform platform;
    ui::Application->CreateForm(appbase::DataModule2);
    appbase::DataModule2->OpenTables();
    components::TDozTable& film = *appbase::DataModule2->tbl_F_Data;
    for (int no = 0; no < films; ++no) {
      film.Append();
      film.FieldByName(u"CIM")->SetAsString(Title(no));
      film.FieldByName(u"ECIM")->SetAsString(Title(films - no));
      film.Post();
    }
    ui::Application->Reset();
  }
  shell::StopEngine();
}

bool RunProgram(const std::string& dir, TResult& result) {
  std::filesystem::current_path(dir);
  shell::StartEngine();
  {
    ui::TTestPlatform platform;
    platform.OnWindow(u"Form246", [&](ui::TCustomForm&) { platform.Advance(5000); });
    const auto start = Clock::now();
    shell::CreateApplicationObjects([&](const rtl::String&) { ++result.Objects; });
    shell::Form1->Show();
    result.Millis = Millis(Clock::now() - start);
    for (components::TDozTable* table : appbase::DataModule2->Tables()) result.OpenTables += table->Active();
    if (appbase::PassingCount(*appbase::DataModule2->tbl_F_Data) <= 0) {
      std::fprintf(stderr, "program: no films\n");
      return false;
    }
    ui::Application->Reset();
  }
  shell::StopEngine();
  if (result.Objects != 244 || result.OpenTables != 35)
    std::fprintf(stderr, "program: %d objects, %d tables open\n", result.Objects, result.OpenTables);
  return result.Objects == 244 && result.OpenTables == 35;
}

void MakeSqlite(const std::string& path, int films) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
  for (const appbase::TTableSchema& t : appbase::ApplicationTables()) {
    std::string columns;
    for (const appbase::TColumnSchema& c : t.Columns) columns += (columns.empty() ? "\"" : ", \"") + rtl::ToUtf8(c.Name) + "\"";
    const std::string name = rtl::ToUtf8(t.TableName);
    sqlite3_exec(db, ("CREATE TABLE \"" + name + "\"(" + columns + ")").c_str(), nullptr, nullptr, nullptr);
    for (const appbase::TIndexSchema& i : t.Indexes)
      sqlite3_exec(db,
                   ("CREATE INDEX \"" + name + "_" + rtl::ToUtf8(i.Name) + "\" ON \"" + name + "\"(\"" +
                    rtl::ToUtf8(i.Field) + "\")")
                       .c_str(),
                   nullptr, nullptr, nullptr);
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Film(CIM, ECIM) VALUES(?, ?)", -1, &insert, nullptr);
  for (int no = 0; no < films; ++no) {
    const std::string title = rtl::ToUtf8(Title(no)), original = rtl::ToUtf8(Title(films - no));
    sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, original.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

bool RunSqlite(const std::string& path, TResult& result) {
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bench::SetSqliteCache(db, bench::kLargeCacheKiB);
  for (const appbase::TTableSchema& t : appbase::ApplicationTables()) {
    sqlite3_stmt* cursor = nullptr;
    const std::string sql = "SELECT * FROM \"" + rtl::ToUtf8(t.TableName) + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &cursor, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      return false;
    }
    sqlite3_step(cursor);
    sqlite3_finalize(cursor);
    ++result.OpenTables;
  }
  result.Millis = Millis(Clock::now() - start);
  sqlite3_close(db);
  return result.OpenTables == 35;
}

}  // namespace

int main(int argc, char** argv) {
  const int films = static_cast<int>(bench::CountFromArgs(argc, argv, 1, 10000));
  const std::string base = std::filesystem::temp_directory_path().string() + "/startupbench" + std::to_string(getpid());
  const std::string dir = bench::SideDir(base, "program");
  const std::string lite = bench::SideDir(base, "sqlite") + "/cinelda.sqlite";
  if (std::getenv("STARTUP_BENCH_INLINE")) {  // both steps in this process, for a debugger
    MakeDatabase(dir, films);
    TResult r;
    const bool ok = RunProgram(dir, r);
    std::printf("%s %.1f ms\n", ok ? "ok" : "failed", r.Millis);
    return ok ? 0 : 1;
  }
  bench::MakeInChild([&] { MakeDatabase(dir, films); });
  MakeSqlite(lite, films);
  std::vector<TResult> programRuns, sqliteRuns;
  double programPeak = 0, sqlitePeak = 0;
  const int runs = bench::RunsFromArgs(argc, argv);
  for (int run = 0; run < runs; ++run) {
    const TResult p = bench::InChild<TResult>(
        [&](TResult& r) {
          try {
            return RunProgram(dir, r);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "program: %s\n", e.what());
            return false;
          }
        },
        programPeak);
    programRuns.push_back(p);
    sqliteRuns.push_back(bench::InChild<TResult>([&](TResult& r) { return RunSqlite(lite, r); }, sqlitePeak));
  }
  TResult program = programRuns.back(), sqlite = sqliteRuns.back();
  program.Millis = bench::Median(programRuns, &TResult::Millis);
  sqlite.Millis = bench::Median(sqliteRuns, &TResult::Millis);
  std::filesystem::remove_all(base);
  std::printf("start-up on %d films (%d objects, %d tables; median of %d runs)\n", films, program.Objects,
              program.OpenTables, runs);
  std::printf("%-36s %12s %12s %8s\n", "step", "program ms", "sqlite ms", "ratio");
  std::printf("%-36s %12.1f %12.1f %8.2f\n", "objects made, 35 tables opened", program.Millis, sqlite.Millis,
              program.Millis / sqlite.Millis);
  std::printf("%-36s %12.1f %12.1f\n", "peak resident MiB", programPeak, sqlitePeak);
  return 0;
}
