// CategoryStatsBench: the ten category statistics windows, each opened, filled with five ranges
// and run (five grouped queries, five Stat_tmp rows) until its result window has shown, on a
// database of N films (default 10,000), 2,000 lendings and 500 invoices. SQLite runs the same
// five grouped queries per window over tables of the same rows and sums their results.
// Fair terms (BenchSupport.h): the same page cache on both sides (the database component's
// 40 MiB; SQLite's cache_size); each side runs in a child process of its own, kRuns times
// (--runs=N), the sides taking turns; the median of each window counts; the syncs of each side's
// run are printed.
// Prints milliseconds per window for both and their ratio (program / SQLite). Target: under
// 100 ms a window in the Release build.
// Usage: category_stats_bench [films] [--runs=N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/DataModule.h"
#include "app/shell/Startup.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/CategoryStatsResults.h"
#include "app/statistics/StatisticsClasses.h"
#include "bench/BenchSupport.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"
#include "platform/ui/TestDriver.h"

namespace {
using Clock = std::chrono::steady_clock;
using rtl::String;
double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kInvoices = 500;
constexpr int kLendings = 2000;
// Sizes the Millis array in TResult. Both runs index that array with a counter that rises once per
// entry of CategoryMembers(), so this must not be smaller than the number of entries.
constexpr int kWindows = 10;

// The generated rows, alike on both sides.
String Day(int no) { return rtl::Format(u"20%.2d.%.2d.%.2d", {10 + no % 12, 1 + no % 12, 1 + no % 28}); }
// Gives factor times a number from 1 to 100, so the same row number keeps its amounts in
// proportion. Row 1 has 7919 % 100 = 19, hence 20 * factor: a net of 2000, a VAT of 540 and a
// gross of 2540, which add up.
int Money(int no, int factor) { return (no * 7919 % 100) * factor + factor; }

// Five ranges per window: five two-year spans, or five amount bands.
String DateLow(int k) { return rtl::Format(u"20%.2d.01.01", {10 + 2 * k}); }
// The spans run from 2010-2011 for k = 0 to 2018-2019 for k = 4. Day() yields the years 2010 to
// 2021, so rows dated 2020 or 2021 fall in none of the five.
String DateHigh(int k) { return rtl::Format(u"20%.2d.12.31", {11 + 2 * k}); }
int AmountLow(int k, int scale) { return k * 20 * scale; }
// Ends one below the next band's start, so no amount is counted twice. For factor 10, band 1 is
// 200 to 399 and takes row 1's amount of 200. The top amount, 100 * factor, lies just above band
// 4.
int AmountHigh(int k, int scale) { return (k + 1) * 20 * scale - 1; }
// The money factor of each member's field: net 100, VAT 27, gross 127 for invoices; purchase
// price 10, price 15, value 12 for films.
int Scale(const statistics::TCategoryMember& m) {
  // The factor must equal the one passed to Money() for the same field, or the bands no longer
  // line up with the data. The final 12 also serves date members, whose scale is computed but not
  // used.
  const String field = m.Field;
  if (field == u"SUMNETT") return 100;
  if (field == u"SUMAFA") return 27;
  if (field == u"SUMBR") return 127;
  if (field == u"BAR") return 10;
  if (field == u"AR") return 15;
  return 12;
}

// What one run of one side yields. Millis follows the order of CategoryMembers(); Rows adds up the
// records counted over all windows and ranges, which lets main check that both sides saw the same
// data.
struct TResult {
  double Millis[kWindows] = {};
  int Rows = 0;
};

// Builds the program's database in dir through the data module's own tables. It changes the
// working directory of its process, and main runs it through MakeInChild. films must be above zero
// because the lendings take a remainder by it.
void MakeDatabase(const std::string& dir, int films) {
  std::filesystem::current_path(dir);
  shell::StartEngine();
  {
    // Lives in an inner block so that it is destroyed before StopEngine runs, while the forms and
    // tables created under it are released by Reset at the block's end.
    ui::TTestPlatform platform;
    ui::Application->CreateForm(appbase::DataModule2);
    appbase::DataModule2->OpenTables();
    components::TDozTable& film = *appbase::DataModule2->tbl_F_Data;
    for (int no = 0; no < films; ++no) {
      film.Append();
      film.FieldByName(u"CIM")->SetAsString(rtl::Format(u"Film %.6d", {no}));
      film.FieldByName(u"TARDAT")->SetAsString(Day(no));
      film.FieldByName(u"BAR")->SetAsInteger(Money(no, 10));
      film.FieldByName(u"AR")->SetAsInteger(Money(no, 15));
      film.FieldByName(u"ERT")->SetAsInteger(Money(no, 12));
      film.Post();
    }
    components::TDozTable& lending = *appbase::DataModule2->tbl_KOA_data;
    for (int no = 0; no < kLendings; ++no) {
      lending.Append();
      // The remainder keeps the title among the existing films. With 10,000 films the 2,000
      // lendings name films 0, 5, 10 up to 9995, each once; with fewer films titles repeat.
      lending.FieldByName(u"CIM")->SetAsString(rtl::Format(u"Film %.6d", {no * 5 % films}));
      lending.FieldByName(u"KINEK")->SetAsString(rtl::Format(u"Személy %.3d", {no % 300}));
      lending.FieldByName(u"EDAT")->SetAsString(Day(no));
      lending.Post();
    }
    components::TDozTable& invoice = *appbase::DataModule2->tbl_Szamla;
    for (int no = 0; no < kInvoices; ++no) {
      invoice.Append();
      invoice.FieldByName(u"SZALL")->SetAsString(rtl::Format(u"Szállító %.2d", {no % 40}));
      invoice.FieldByName(u"SZLASZ")->SetAsString(rtl::Format(u"SZ-%.5d", {no}));
      invoice.FieldByName(u"SZLAKELET")->SetAsString(Day(no));
      // Shifting the row number gives another generated date, not the following day: invoice 0 has
      // 2010.01.01, 2011.02.02 and 2018.09.09 in its three date fields. MakeSqlite must use the
      // same shifts.
      invoice.FieldByName(u"TKELET")->SetAsString(Day(no + 1));
      invoice.FieldByName(u"FIZHI")->SetAsString(Day(no + 8));
      invoice.FieldByName(u"SUMNETT")->SetAsInteger(Money(no, 100));
      invoice.FieldByName(u"SUMAFA")->SetAsInteger(Money(no, 27));
      invoice.FieldByName(u"SUMBR")->SetAsInteger(Money(no, 127));
      invoice.Post();
    }
    ui::Application->Reset();
  }
  shell::StopEngine();
}

// Drives the real windows through the test platform and times them. Returns false if a result
// window did not show exactly once or the platform recorded a failure; exceptions pass through to
// the handler in main.
bool RunProgram(const std::string& dir, TResult& result) {
  std::filesystem::current_path(dir);
  shell::StartEngine();
  bool ok = true;
  {
    ui::TTestPlatform platform;
    ui::Application->CreateForm(appbase::DataModule2);
    appbase::DataModule2->OpenTables();
    // The forms are made before the clock starts, so their construction is not part of a window's
    // time, and Find can then look up the input form by class name.
    for (const appbase::TClassEntry& entry : statistics::StatisticsClasses()) entry.Make(ui::Application);
    int w = 0;
    for (const statistics::TCategoryMember& m : statistics::CategoryMembers()) {
      auto* input = appbase::Find<statistics::TCategoryInputForm>(m.InputClass);
      const int scale = Scale(m);
      int shown = 0;
      const auto start = Clock::now();
      // The handler has to be registered before ShowModal, which returns only after the window is
      // closed. It is keyed by the class name without its first letter.
      platform.OnWindow(String(m.InputClass).substr(1), [&](ui::TCustomForm& f) {
        for (int k = 0; k < 5; ++k) {
          // The edits come in pairs, low bound then high bound: range k = 2 fills edits 4 and 5.
          input->MaskEdits[static_cast<size_t>(2 * k)]->SetText(m.DateVariant ? DateLow(k)
                                                                             : rtl::IntToStr(AmountLow(k, scale)));
          input->MaskEdits[static_cast<size_t>(2 * k + 1)]->SetText(m.DateVariant ? DateHigh(k)
                                                                                 : rtl::IntToStr(AmountHigh(k, scale)));
        }
        // Registered before the click below, since that click is what leads to the result window.
        // The handler reads the record count from the caption and closes the window so that
        // control can return.
        platform.OnWindow(String(m.ResultClass).substr(1), [&](ui::TCustomForm& r) {
          result.Rows += rtl::StrToInt(dynamic_cast<statistics::TCategoryResultForm&>(r).Label2->Caption());
          ++shown;
          r.Close();
        });
        ui::TTestPlatform::Click(*input->BitBtn2);
        f.Close();
      });
      input->ShowModal();
      result.Millis[w++] = Millis(Clock::now() - start);
      // Zero means the result window never appeared, and two or more that it came up repeatedly;
      // either makes the whole run fail, though the remaining windows are still run.
      ok = ok && shown == 1;
    }
    for (const std::string& failure : platform.Failures()) std::fprintf(stderr, "program: %s\n", failure.c_str());
    ok = ok && platform.Failures().empty();
    ui::Application->Reset();
  }
  shell::StopEngine();
  return ok;
}

void MakeSqlite(const std::string& path, int films) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // Loading is not measured, so it runs in one transaction without syncs. The synchronous setting
  // belongs to this connection and does not carry over to the one RunSqlite opens.
  sqlite3_exec(db,
               "PRAGMA synchronous=OFF; BEGIN;"
               "CREATE TABLE Film(CIM, TARDAT, BAR INTEGER, AR INTEGER, ERT INTEGER);"
               "CREATE INDEX Film_CIM ON Film(CIM);"
               "CREATE TABLE Koa_data(KINEK, CIM, EDAT, VDAT, SELEJT);"
               "CREATE TABLE Szamla(SZALL, SZLASZ, SZLAKELET, TKELET, FIZHI, SUMNETT INTEGER, SUMAFA INTEGER, "
               "SUMBR INTEGER);"
               "CREATE INDEX Szamla_SZLASZ ON Szamla(SZLASZ);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Film VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr);
  for (int no = 0; no < films; ++no) {
    const std::string title = rtl::ToUtf8(rtl::Format(u"Film %.6d", {no})), day = rtl::ToUtf8(Day(no));
    // SQLITE_TRANSIENT makes SQLite take its own copy, because the strings end with this pass of
    // the loop while the statement keeps its bindings across sqlite3_reset.
    sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, Money(no, 10));
    sqlite3_bind_int(insert, 4, Money(no, 15));
    sqlite3_bind_int(insert, 5, Money(no, 12));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  // VDAT and SELEJT are left out and so become NULL; MakeDatabase does not set them either.
  sqlite3_prepare_v2(db, "INSERT INTO Koa_data(KINEK, CIM, EDAT) VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int no = 0; no < kLendings; ++no) {
    const std::string who = rtl::ToUtf8(rtl::Format(u"Személy %.3d", {no % 300}));
    const std::string title = rtl::ToUtf8(rtl::Format(u"Film %.6d", {no * 5 % films})), day = rtl::ToUtf8(Day(no));
    sqlite3_bind_text(insert, 1, who.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_prepare_v2(db, "INSERT INTO Szamla VALUES(?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
  for (int no = 0; no < kInvoices; ++no) {
    const std::string texts[5] = {rtl::ToUtf8(rtl::Format(u"Szállító %.2d", {no % 40})),
                                  rtl::ToUtf8(rtl::Format(u"SZ-%.5d", {no})), rtl::ToUtf8(Day(no)),
                                  rtl::ToUtf8(Day(no + 1)), rtl::ToUtf8(Day(no + 8))};
    for (int i = 0; i < 5; ++i) sqlite3_bind_text(insert, i + 1, texts[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 6, Money(no, 100));
    sqlite3_bind_int(insert, 7, Money(no, 27));
    sqlite3_bind_int(insert, 8, Money(no, 127));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Runs the same query text as SQL on its own connection, window by window in the order RunProgram
// uses, so equal indexes in Millis mean the same window.
bool RunSqlite(const std::string& path, TResult& result) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bench::SetSqliteCache(db, bench::kLargeCacheKiB);
  int w = 0;
  for (const statistics::TCategoryMember& m : statistics::CategoryMembers()) {
    // The clock starts before the query text is built and prepared, so that work counts in the
    // window's time. The statement is prepared once and then run for the five ranges.
    const auto start = Clock::now();
    std::string sql;
    for (const String& line : statistics::CategoryQueryLines(m))
      sql += rtl::ToUtf8(line) + "\n";
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
      return false;
    }
    const int scale = Scale(m);
    for (int k = 0; k < 5; ++k) {
      if (m.DateVariant) {
        const std::string low = rtl::ToUtf8(DateLow(k)), high = rtl::ToUtf8(DateHigh(k));
        sqlite3_bind_text(query, 1, low.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(query, 2, high.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int(query, 1, AmountLow(k, scale));
        sqlite3_bind_int(query, 2, AmountHigh(k, scale));
      }
      // Column 0 is skipped, and columns 1 to 4 are summed over all groups. The first sum is the
      // record count that goes into Rows; the others are read and added as part of the measured
      // work.
      int64_t figures[4] = {};
      while (sqlite3_step(query) == SQLITE_ROW)
        for (int i = 0; i < 4; ++i) figures[i] += sqlite3_column_int64(query, i + 1);
      result.Rows += static_cast<int>(figures[0]);
      // A statement must be reset before new bounds can be bound for the next range.
      sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    result.Millis[w++] = Millis(Clock::now() - start);
  }
  sqlite3_close(db);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int films = static_cast<int>(bench::CountFromArgs(argc, argv, 1, 10000));
  // The process id in the name keeps benchmarks that run at the same time out of each other's
  // files.
  const std::string base =
      std::filesystem::temp_directory_path().string() + "/categorystatsbench" + std::to_string(getpid());
  const std::string dir = bench::SideDir(base, "program");
  const std::string lite = bench::SideDir(base, "sqlite") + "/cinelda.sqlite";
  bench::MakeInChild([&] { MakeDatabase(dir, films); });
  MakeSqlite(lite, films);
  std::vector<TResult> programRuns, sqliteRuns;
  std::vector<double> programSyncs, sqliteSyncs;
  double programPeak = 0, sqlitePeak = 0;
  const int runs = bench::RunsFromArgs(argc, argv);
  for (int run = 0; run < runs; ++run) {
    // Shared by both sides: each InChild call receives its address, so the value is stored before
    // the next call can replace it.
    int64_t syncs = 0;
    const TResult p = bench::InChild<TResult>(
        [&](TResult& r) {
          // Exceptions are caught inside the callback, which reports them and returns false like
          // any other failed run.
          try {
            return RunProgram(dir, r);
          } catch (const std::exception& e) {
            std::fprintf(stderr, "program: %s\n", e.what());
            return false;
          }
        },
        programPeak, &syncs);
    programRuns.push_back(p);
    programSyncs.push_back(static_cast<double>(syncs));
    sqliteRuns.push_back(bench::InChild<TResult>([&](TResult& r) { return RunSqlite(lite, r); }, sqlitePeak, &syncs));
    sqliteSyncs.push_back(static_cast<double>(syncs));
  }
  // Copies the last run for its Rows, then the loop replaces the times with the medians. Each
  // window gets its own median, so the printed column need not match any single run. At least one
  // run is needed for back().
  TResult program = programRuns.back(), sqlite = sqliteRuns.back();
  for (int w = 0; w < kWindows; ++w) {
    program.Millis[w] = bench::Median(programRuns, [w](const TResult& r) { return r.Millis[w]; });
    sqlite.Millis[w] = bench::Median(sqliteRuns, [w](const TResult& r) { return r.Millis[w]; });
  }
  std::filesystem::remove_all(base);
  std::printf("category statistics on %d films, %d lendings, %d invoices (records counted: %d program, %d sqlite)\n",
              films, kLendings, kInvoices, program.Rows, sqlite.Rows);
  std::printf("%-12s %12s %12s %8s\n", "window", "program ms", "sqlite ms", "ratio");
  int w = 0;
  for (const statistics::TCategoryMember& m : statistics::CategoryMembers()) {
    std::printf("%-12s %12.1f %12.1f %8.2f\n", rtl::ToUtf8(m.InputClass).c_str(), program.Millis[w], sqlite.Millis[w],
                program.Millis[w] / sqlite.Millis[w]);
    ++w;
  }
  std::printf("%-12s %12.1f %12.1f\n", "peak MiB", programPeak, sqlitePeak);
  std::printf("%-12s %12.1f %12.1f\n", "syncs a run", bench::Median(programSyncs), bench::Median(sqliteSyncs));
  // The exit status tells whether both sides counted the same number of records in their last
  // runs; the times and the 100 ms target do not affect it.
  return program.Rows == sqlite.Rows ? 0 : 1;
}
