// StatWindowsBench: every window of the statistics, opened as the program opens it, on a
// database of N films (default 10,000), 2,000 lendings and 500 invoices: the duplicate lists,
// the lending distributions and days, the invoice and film distributions, the multi-valued
// distributions (with their collection into Stat_tmp), the lent-film figures, the ten category
// windows (five ranges typed, the run, until its result window has shown), and the charts: the
// lending pie (TForm176), the relative-to-whole pie (TForm178, from a film distribution and from
// two category results), the category bar chart (TForm183, from two category results) and the
// lent-film pie (TForm222). A window's time runs from its showing (or the click that opens it)
// until it is shown with its figures (and collected, where it collects); a chart opened from a
// window counts for the chart, not for the window. The windows are opened in one process in
// the order above, each run in a fresh process, so the first window that reads a table pays for
// its loading, as the first window a person opens does. Last, TForm173@51: the lending-day
// figures collected again after the return window (TForm51, whose grid lists the lendings) was
// shown and closed; from the return window on, windows are drawn offscreen by the program's Qt
// front end, so that a control still bound to the lendings costs what it costs a person.
// SQLite does the like on the same data: the same grouped SELECTs stepped to their end, the
// collection walked in C++ into a scratch table in one transaction and grouped, the lending
// days walked. Fair terms (BenchSupport.h): the same page cache on both sides (the database
// component's 40 MiB; SQLite's cache_size); each side runs in a child process of its own, kRuns
// times (--runs=N), the sides taking turns; the median of each window counts; the syncs of each
// side's run are printed. Prints milliseconds per window for both and their ratio, and the
// engine's processor time per window (median). Target: under 100 ms a window in the Release build.
// Usage: stat_windows_bench [films] [--window=TFormN]... [--db=DIR] [--program-only] [--runs=N]
//   --window: time only the named windows (the others are still opened, unrecorded, so that each
//   named one finds the tables as in a whole run; a chart is named as printed, e.g. TForm178@194);
//   --db: keep the program's database in DIR and reuse it when DIR already holds one, so that a
//   profiler (valgrind --tool=callgrind --toggle-collect=...) sees the windows, not the making;
//   --program-only: one run of the program's side in this process, no SQLite.
// The syncs of one window: strace -f -c -e trace=fdatasync,fsync stat_windows_bench --db=DIR
// --window=TForm220 --program-only (-y names each synced file); the instructions of a collecting
// window's button: valgrind --tool=callgrind
// --toggle-collect='statistics::TCollectionForm::BitBtn2Click*' with the same arguments (with
// --dump-after='statistics::TCollectionForm::BitBtn2Click(rtl::TComponent*)' one profile for each
// of the five collecting windows, TForm220's the fifth).
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/base/DataModule.h"
#include "app/base/Schema.h"
#include "app/lending/LendingWindows.h"
#include "app/shell/Startup.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/CategoryStatsResults.h"
#include "app/statistics/CollectionStats.h"
#include "app/statistics/LendingStats.h"
#include "app/statistics/StatisticsClasses.h"
#include "bench/BenchSupport.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace {
using Clock = std::chrono::steady_clock;
using rtl::String;
double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kLendings = 2000;
constexpr int kInvoices = 500;
constexpr int kMaxWindows = 64;

struct TResult {
  int Windows = 0;
  char16_t Names[kMaxWindows][16] = {};
  double Millis[kMaxWindows] = {};
  double CpuMillis[kMaxWindows] = {};  // user and system time of the process while it was open
};

// The process's user and system time so far, in milliseconds.
double CpuMillisSoFar() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The value of a text field of film `no`: one of `kinds` values, or empty for every 7th film.
std::string FilmText(const char* field, int no, int kinds) {
  if (no % 7 == 3) return "";
  return std::string(field) + " " + std::to_string((no * 31 + static_cast<int>(field[0])) % kinds);
}
std::string Date(int day) {
  const int month = 1 + day / 28 % 12, dom = 1 + day % 28;
  char text[16];
  std::snprintf(text, sizeof text, "2014.%02d.%02d", month, dom);
  return text;
}

// Every column of every record the benchmark stores, as (table, {(column, text)}), in order.
template <typename Sink>
void ForEachRecord(int films, Sink sink) {
  const char* filmTexts[][2] = {{"PRODUCER", "50"}, {"RENDEZ", "400"}, {"KEV", "60"},    {"TIP", "30"},
                                {"ZENE", "300"},    {"KIADO", "40"},   {"MKIADO", "20"}, {"KEPA", "5"},
                                {"MEDIA", "6"},     {"VIDEOF", "4"},   {"HANGF", "8"},   {"SZALL", "25"},
                                {"MEGT", "30"},     {"HANGA", "12"},   {"HANGB", "12"},  {"FELIRA", "12"},
                                {"FELIRB", "12"},   {"DIJA", "40"},    {"DIJB", "40"},   {"EXTRAA", "20"},
                                {"EXTRAB", "20"},   {"EXTRAC", "20"},  {"FSZA", "900"},  {"FSZB", "900"},
                                {"FSZC", "900"},    {"FSZD", "900"}};
  for (int no = 0; no < films; ++no) {
    std::vector<std::pair<std::string, std::string>> values = {{"CIM", "Film " + std::to_string(no)},
                                                               {"JATEKI", std::to_string(60 + no % 90)},
                                                               {"BAR", std::to_string(1000 + no % 5000)},
                                                               {"AR", std::to_string(2000 + no % 3000)},
                                                               {"ERT", std::to_string(500 + no % 7000)},
                                                               {"KOLCS", no % 5 == 0 ? "Y" : ""},
                                                               {"TARDAT", Date(no % 300)}};
    for (const auto& t : filmTexts) values.push_back({t[0], FilmText(t[0], no, std::atoi(t[1]))});
    sink("Film", values);
  }
  for (int no = 0; no < kLendings; ++no)
    sink("Koa_data", {{"CIM", "Film " + std::to_string(no * 3 % films)},
                      {"KINEK", "Person " + std::to_string(no % 300)},
                      {"EDAT", Date(no % 300)},
                      {"VDAT", no % 4 == 0 ? "" : Date(no % 300 + no % 20)}});
  for (int no = 0; no < kInvoices; ++no)
    sink("Szamla", {{"SZALL", "Supplier " + std::to_string(no % 40)},
                    {"SZLASZ", "SZ-" + std::to_string(no)},
                    {"FIZMOD", no % 3 == 0 ? "készpénz" : "átutalás"},
                    {"KERESKAZ", "K" + std::to_string(no % 60)},
                    {"SUMNETT", std::to_string(10000 + no)},
                    {"SUMAFA", std::to_string(2700 + no)},
                    {"SUMBR", std::to_string(12700 + 2 * no)},
                    {"SZLAKELET", Date(no % 300)},
                    {"TKELET", Date((no + 3) % 300)},
                    {"FIZHI", Date((no + 8) % 300)}});
  const char* lists[][2] = {
      {"T_torzs", "TIP"}, {"Extr_torzs", "EXTRA"}, {"Media_torzs", "MEDIA"}, {"Hangf_torzs", "HANGF"}, {"Videof_torzs", "VIDEOF"}};
  for (const auto& l : lists)
    for (int no = 0; no < 120; ++no) sink(l[0], {{l[1], std::string(l[1]) + " " + std::to_string(no % 100)}});
}

components::TDozTable* TableOf(const std::string& name) {
  for (components::TDozTable* t : appbase::DataModule2->Tables())
    if (rtl::ToUtf8(t->TableName()) == name) return t;
  return nullptr;
}

void MakeDatabase(const std::string& dir, int films) {
  std::filesystem::current_path(dir);
  shell::StartEngine();
  {
    ui::TTestPlatform platform;
    ui::Application->CreateForm(appbase::DataModule2);
    appbase::DataModule2->OpenTables();
    appbase::DataModule2->DozDatabase1->StartTransaction();
    ForEachRecord(films, [](const std::string& table, const std::vector<std::pair<std::string, std::string>>& values) {
      components::TDozTable& t = *TableOf(table);
      t.Append();
      for (const auto& [column, text] : values)
        if (!text.empty()) t.FieldByName(rtl::FromUtf8(column))->SetAsString(rtl::FromUtf8(text));
      t.Post();
    });
    appbase::DataModule2->DozDatabase1->Commit();
    ui::Application->Reset();
  }
  shell::StopEngine();
}

// The windows named by --window (all when there is none).
std::set<String> gChosen;
bool Chosen(const String& name) { return gChosen.empty() || gChosen.count(name) > 0; }

// The windows opened from the class table, in its order: the duplicate lists, lending
// statistics, value distributions, multi-valued distributions and lent-film figures (the charts
// are opened from them, the category windows after them).
bool Listed(const String& name) {
  static const std::set<String> windows = {
      u"TForm168", u"TForm169", u"TForm170", u"TForm171", u"TForm172", u"TForm173", u"TForm174",
      u"TForm175", u"TForm177", u"TForm179", u"TForm180", u"TForm194", u"TForm195", u"TForm196",
      u"TForm197", u"TForm198", u"TForm199", u"TForm200", u"TForm201", u"TForm202", u"TForm203",
      u"TForm204", u"TForm205", u"TForm206", u"TForm207", u"TForm216", u"TForm217", u"TForm218",
      u"TForm219", u"TForm220", u"TForm221"};
  return windows.count(name) > 0;
}

// The five ranges typed into a category window: two months each of 2014 for a date, five equal
// bands of the generated values for an amount.
String CategoryBound(const statistics::TCategoryMember& m, int k, bool high) {
  if (m.DateVariant) return rtl::Format(high ? u"2014.%.2d.31" : u"2014.%.2d.01", {2 * k + (high ? 2 : 1)});
  const String field = m.Field;
  const std::pair<int, int> spans[] = {{1000, 5999}, {2000, 4999}, {500, 7499}, {10000, 10499}, {2700, 3199}, {12700, 13698}};
  const char16_t* fields[] = {u"BAR", u"AR", u"ERT", u"SUMNETT", u"SUMAFA", u"SUMBR"};
  std::pair<int, int> span = spans[0];
  for (int i = 0; i < 6; ++i)
    if (field == fields[i]) span = spans[i];
  const int width = (span.second - span.first + 1) / 5;
  return rtl::IntToStr(span.first + k * width + (high ? width - 1 : 0));
}

// The category windows whose result window also opens its charts.
bool OpensCharts(const String& inputClass) { return inputClass == u"TForm181" || inputClass == u"TForm208"; }

// Times windows: a window's own time leaves out the charts it opens (measured on their own).
class TRecorder {
 public:
  explicit TRecorder(TResult& result) : FResult(result) {}
  void Measure(const String& name, const std::function<void()>& open) {
    if (!Chosen(name) || FResult.Windows == kMaxWindows) return open();
    FNested.push_back({0, 0});
    const double cpuStart = CpuMillisSoFar();
    const auto start = Clock::now();
    open();
    const double wall = Millis(Clock::now() - start), cpu = CpuMillisSoFar() - cpuStart;
    const auto [nestedWall, nestedCpu] = FNested.back();
    FNested.pop_back();
    if (!FNested.empty()) FNested.back().first += wall, FNested.back().second += cpu;
    const int i = FResult.Windows++;
    FResult.Millis[i] = wall - nestedWall;
    FResult.CpuMillis[i] = cpu - nestedCpu;
    std::copy_n(name.c_str(), std::min<size_t>(name.size(), 15), FResult.Names[i]);
  }

 private:
  TResult& FResult;
  std::vector<std::pair<double, double>> FNested;  // the charts' time inside each open window
};

void DoubleClickGrid(ui::TCustomForm& form) {
  ui::TTestPlatform::DblClick(*dynamic_cast<ui::TControl*>(form.FindComponent(u"DBGrid1")));
}

bool RunProgram(const std::string& dir, TResult& result) {
  std::filesystem::current_path(dir);
  shell::StartEngine();
  {
    ui::TTestPlatform platform;
    ui::Application->CreateForm(appbase::DataModule2);
    appbase::DataModule2->OpenTables();
    for (const appbase::TClassEntry& e : statistics::StatisticsClasses()) e.Make(ui::Application);
    TRecorder recorder(result);
    const auto closeWhenShown = [&](const char16_t* form) {
      platform.OnWindow(form, [](ui::TCustomForm& f) { f.Close(); });
    };
    for (const appbase::TClassEntry& e : statistics::StatisticsClasses()) {
      const String name = e.ClassName;
      if (!Listed(name)) continue;
      auto* form = appbase::Find<appbase::TAppForm>(name);
      platform.OnWindow(form->Name(), [&](ui::TCustomForm&) {
        auto* collect = dynamic_cast<ui::TBitBtn*>(form->FindComponent(u"BitBtn2"));
        if (dynamic_cast<statistics::TCollectionForm*>(form) || name == u"TForm173") ui::TTestPlatform::Click(*collect);
        if (name == u"TForm174") {
          closeWhenShown(u"Form176");
          recorder.Measure(u"TForm176", [&] { DoubleClickGrid(*form); });
        }
        if (name == u"TForm194") {
          closeWhenShown(u"Form178");
          recorder.Measure(u"TForm178@194", [&] { DoubleClickGrid(*form); });
        }
        if (name == u"TForm221") {
          closeWhenShown(u"Form222");
          recorder.Measure(u"TForm222", [&] { ui::TTestPlatform::Click(*collect); });
        }
        form->Close();
      });
      recorder.Measure(name, [&] { form->ShowModal(); });
    }
    for (const statistics::TCategoryMember& m : statistics::CategoryMembers()) {
      auto* input = appbase::Find<statistics::TCategoryInputForm>(m.InputClass);
      const String number = String(m.ResultClass).substr(5);
      platform.OnWindow(String(m.InputClass).substr(1), [&](ui::TCustomForm& f) {
        for (int k = 0; k < 5; ++k) {
          input->MaskEdits[static_cast<size_t>(2 * k)]->SetText(CategoryBound(m, k, false));
          input->MaskEdits[static_cast<size_t>(2 * k + 1)]->SetText(CategoryBound(m, k, true));
        }
        platform.OnWindow(String(m.ResultClass).substr(1), [&](ui::TCustomForm& r) {
          if (OpensCharts(m.InputClass)) {
            auto& results = dynamic_cast<statistics::TCategoryResultForm&>(r);
            closeWhenShown(u"Form183");
            recorder.Measure(u"TForm183@" + number, [&] { ui::TTestPlatform::Click(*results.BitBtn2); });
            results.DBGrid1->DataSource()->DataSet()->First();
            closeWhenShown(u"Form178");
            recorder.Measure(u"TForm178@" + number, [&] { DoubleClickGrid(r); });
          }
          r.Close();
        });
        ui::TTestPlatform::Click(*input->BitBtn2);
        f.Close();
      });
      recorder.Measure(m.InputClass, [&] { input->ShowModal(); });
    }
    // The lending-day figures again, after the return window was shown and closed, the windows
    // drawn from here on by the program's own front end (offscreen), as a person sees them.
    ui::qt::EnsureApplication(true);
    platform.PeerFactory = ui::qt::QtPeerFactory;
    auto* returns = new lending::TForm51(ui::Application);  // owned by the application
    closeWhenShown(u"Form51");
    returns->ShowModal();
    auto* days = appbase::Find<appbase::TAppForm>(u"TForm173");
    platform.OnWindow(days->Name(), [&](ui::TCustomForm& f) {
      ui::TTestPlatform::Click(*dynamic_cast<ui::TBitBtn*>(days->FindComponent(u"BitBtn2")));
      f.Close();
    });
    recorder.Measure(u"TForm173@51", [&] { days->ShowModal(); });
    if (!platform.Failures().empty()) {
      std::fprintf(stderr, "program: %s\n", platform.Failures()[0].c_str());
      return false;
    }
    ui::Application->Reset();
  }
  shell::StopEngine();
  return true;
}

void MakeSqlite(const std::string& path, int films) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
  for (const appbase::TTableSchema& t : appbase::ApplicationTables()) {
    std::string columns;
    for (const appbase::TColumnSchema& c : t.Columns)
      columns += (columns.empty() ? "\"" : ", \"") + rtl::ToUtf8(c.Name) + "\"";
    const std::string name = rtl::ToUtf8(t.TableName);
    sqlite3_exec(db, ("CREATE TABLE \"" + name + "\"(" + columns + ")").c_str(), nullptr, nullptr, nullptr);
    for (const appbase::TIndexSchema& i : t.Indexes)
      sqlite3_exec(db,
                   ("CREATE INDEX \"" + name + "_" + rtl::ToUtf8(i.Name) + "\" ON \"" + name + "\"(\"" +
                    rtl::ToUtf8(i.Field) + "\")")
                       .c_str(),
                   nullptr, nullptr, nullptr);
  }
  ForEachRecord(films, [&](const std::string& table, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string columns, marks;
    for (const auto& [column, text] : values) {
      columns += (columns.empty() ? "\"" : ", \"") + column + "\"";
      marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO \"" + table + "\"(" + columns + ") VALUES(" + marks + ")").c_str(), -1, &insert,
                       nullptr);
    int i = 1;
    for (const auto& [column, text] : values) {
      // Numbers are stored as numbers, as the engine's integer columns hold them, so that a
      // range compares them as numbers.
      const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      if (text.empty())
        sqlite3_bind_null(insert, i++);
      else if (number)
        sqlite3_bind_int64(insert, i++, std::atoll(text.c_str()));
      else
        sqlite3_bind_text(insert, i++, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_step(insert);
    sqlite3_finalize(insert);
  });
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Steps `sql` to its end; answers the rows.
int StepAll(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sqlite3_errmsg(db), sql.c_str());
    return -1;
  }
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW) ++rows;
  sqlite3_finalize(s);
  return rows;
}

std::string Grouped(const std::string& field, const std::string& table, const std::string& sums,
                    const std::string& having) {
  return "SELECT " + field + ", COUNT(" + field + ") AS C" + field + sums + " FROM " + table + " GROUP BY " + field +
         " HAVING " + having;
}

// The work of one window of the program, done with SQLite.
bool SqliteWindow(sqlite3* db, const String& name) {
  // The pies read nothing; the bar chart reads the scratch rows in their order.
  if (name == u"TForm176" || name == u"TForm222" || name.starts_with(u"TForm178@")) return true;
  if (name.starts_with(u"TForm183@")) return StepAll(db, "SELECT TAR, BAR, AR, ERT FROM Stat_tmp ORDER BY SZOV") >= 0;
  for (const statistics::TCategoryMember& m : statistics::CategoryMembers())
    if (name == m.InputClass) {
      std::string sql;
      for (const String& line : statistics::CategoryQueryLines(m)) sql += rtl::ToUtf8(line) + "\n";
      sqlite3_stmt* query = nullptr;
      sqlite3_stmt* insert = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) return false;
      sqlite3_exec(db, "DELETE FROM Stat_tmp", nullptr, nullptr, nullptr);
      sqlite3_prepare_v2(db, "INSERT INTO Stat_tmp(SZOV, TAR, BAR, AR, ERT) VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr);
      for (int k = 0; k < 5; ++k) {
        const std::string low = rtl::ToUtf8(CategoryBound(m, k, false)), high = rtl::ToUtf8(CategoryBound(m, k, true));
        if (m.DateVariant) {
          sqlite3_bind_text(query, 1, low.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(query, 2, high.c_str(), -1, SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_int(query, 1, std::atoi(low.c_str()));
          sqlite3_bind_int(query, 2, std::atoi(high.c_str()));
        }
        int64_t figures[4] = {};
        while (sqlite3_step(query) == SQLITE_ROW)
          for (int i = 0; i < 4; ++i) figures[i] += sqlite3_column_int64(query, i + 1);
        sqlite3_reset(query);
        const std::string category = low + " - " + high;
        sqlite3_bind_text(insert, 1, category.c_str(), -1, SQLITE_TRANSIENT);
        for (int i = 0; i < 4; ++i) sqlite3_bind_int64(insert, i + 2, figures[i]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      sqlite3_finalize(query);
      sqlite3_finalize(insert);
      return StepAll(db, "SELECT TAR, BAR, AR, ERT FROM Stat_tmp ORDER BY SZOV") >= 0;
    }
  for (const auto& m : {std::pair{u"TForm168", "T_torzs.TIP"}, {u"TForm169", "Extr_torzs.EXTRA"},
                        {u"TForm170", "Media_torzs.MEDIA"}, {u"TForm171", "Hangf_torzs.HANGF"},
                        {u"TForm172", "Videof_torzs.VIDEOF"}})
    if (name == m.first) {
      const std::string spec = m.second, table = spec.substr(0, spec.find('.')), field = spec.substr(spec.find('.') + 1);
      return StepAll(db, Grouped(field, table, "", field + " <> '' AND COUNT(" + field + ") > 1")) >= 0;
    }
  if (name == u"TForm174" || name == u"TForm175") {
    const std::string field = name == u"TForm174" ? "CIM" : "KINEK";
    return StepAll(db, "SELECT " + field + ", COUNT(" + field + ") FROM Koa_data GROUP BY " + field) >= 0;
  }
  if (name == u"TForm173" || name == u"TForm173@51") {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT EDAT, VDAT FROM Koa_data", -1, &s, nullptr);
    int64_t sum = 0, closed = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const auto* returned = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      if (!returned || !*returned) continue;
      int64_t days = 0;
      statistics::LendingDays(rtl::FromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                              rtl::FromUtf8(returned), days);
      sum += days;
      ++closed;
    }
    sqlite3_finalize(s);
    return closed >= 0 && sum >= 0;
  }
  if (name == u"TForm221")
    return StepAll(db, "SELECT COUNT(KOLCS), SUM(BAR), SUM(AR), SUM(ERT) FROM Film WHERE KOLCS = 'Y'") == 1 &&
           StepAll(db, "SELECT COUNT(CIM), SUM(BAR), SUM(AR), SUM(ERT) FROM Film") == 1;
  for (const statistics::TCollectionMember& m : statistics::CollectionMembers())
    if (name == m.ClassName) {
      std::string columns;
      for (const char16_t* f : m.Fields) columns += (columns.empty() ? "" : ", ") + rtl::ToUtf8(f);
      sqlite3_exec(db, "DELETE FROM Stat_tmp; BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt* walk = nullptr;
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM Film").c_str(), -1, &walk, nullptr);
      sqlite3_prepare_v2(db, "INSERT INTO Stat_tmp(SZOV) VALUES(?)", -1, &insert, nullptr);
      while (sqlite3_step(walk) == SQLITE_ROW) {
        std::vector<String> texts;
        for (int i = 0; i < static_cast<int>(m.Fields.size()); ++i) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(walk, i));
          texts.push_back(text ? rtl::FromUtf8(text) : String());
        }
        for (const String& v : statistics::DistinctValues(texts)) {
          const std::string text = rtl::ToUtf8(v);
          sqlite3_bind_text(insert, 1, text.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_step(insert);
          sqlite3_reset(insert);
        }
      }
      sqlite3_finalize(walk);
      sqlite3_finalize(insert);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      return StepAll(db, Grouped("SZOV", "Stat_tmp", "", "COUNT(SZOV) > 0")) >= 0;
    }
  // The film and invoice distributions.
  const bool invoice = name == u"TForm177" || name == u"TForm179" || name == u"TForm180";
  static const std::pair<const char16_t*, const char*> fields[] = {
      {u"TForm177", "SZALL"}, {u"TForm179", "FIZMOD"},  {u"TForm180", "KERESKAZ"}, {u"TForm194", "PRODUCER"},
      {u"TForm195", "RENDEZ"}, {u"TForm196", "JATEKI"}, {u"TForm197", "KEV"},      {u"TForm198", "TIP"},
      {u"TForm199", "ZENE"},  {u"TForm200", "KIADO"},   {u"TForm201", "MKIADO"},   {u"TForm202", "KEPA"},
      {u"TForm203", "MEDIA"}, {u"TForm204", "VIDEOF"},  {u"TForm205", "HANGF"},    {u"TForm206", "SZALL"},
      {u"TForm207", "MEGT"}};
  for (const auto& [cls, field] : fields)
    if (name == cls) {
      const std::string f = field;
      const std::string sums = invoice ? ", SUM(SUMNETT), SUM(SUMAFA), SUM(SUMBR)" : ", SUM(BAR), SUM(AR), SUM(ERT)";
      return StepAll(db, Grouped(f, invoice ? "Szamla" : "Film", sums, f + " <> '' AND COUNT(" + f + ") > 0")) >= 0;
    }
  std::fprintf(stderr, "sqlite: no work for %s\n", rtl::ToUtf8(name).c_str());
  return false;
}

bool RunSqlite(const std::string& path, const TResult& windows, TResult& result) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bench::SetSqliteCache(db, bench::kLargeCacheKiB);
  for (int i = 0; i < windows.Windows; ++i) {
    const String name = windows.Names[i];
    const auto start = Clock::now();
    if (!SqliteWindow(db, name)) return false;
    result.Millis[i] = Millis(Clock::now() - start);
  }
  result.Windows = windows.Windows;
  sqlite3_close(db);
  return true;
}

// Prints the program's times of one run.
void PrintProgram(const TResult& r) {
  for (int i = 0; i < r.Windows; ++i)
    std::printf("%-12s %10.3f ms (cpu %.1f ms)\n", rtl::ToUtf8(String(r.Names[i])).c_str(), r.Millis[i],
                r.CpuMillis[i]);
}

}  // namespace

int main(int argc, char** argv) {
  const int films = static_cast<int>(bench::CountFromArgs(argc, argv, 1, 10000));
  std::string kept;
  bool programOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--window=", 9) == 0) gChosen.insert(rtl::FromUtf8(argv[i] + 9));
    if (std::strncmp(argv[i], "--db=", 5) == 0) kept = std::filesystem::absolute(argv[i] + 5).string();
    if (std::strcmp(argv[i], "--program-only") == 0) programOnly = true;
  }
  const std::string base = std::filesystem::temp_directory_path().string() + "/statwinbench" + std::to_string(getpid());
  std::string dir = kept;
  if (kept.empty()) {
    dir = bench::SideDir(base, "program");
    bench::MakeInChild([&] { MakeDatabase(dir, films); });
  } else if (!std::filesystem::exists(kept + "/Film.tdbt")) {
    std::filesystem::create_directories(kept);
    bench::MakeInChild([&] { MakeDatabase(dir, films); });
  }
  if (programOnly) {
    TResult r;
    const bool ok = RunProgram(dir, r);
    std::filesystem::remove_all(base);
    if (!ok) return 1;
    PrintProgram(r);
    return 0;
  }
  const std::string lite = bench::SideDir(base, "sqlite") + "/cinelda.sqlite";
  MakeSqlite(lite, films);
  std::vector<TResult> programRuns, sqliteRuns;
  std::vector<double> programSyncs, sqliteSyncs;
  double programPeak = 0, sqlitePeak = 0;
  const int runs = bench::RunsFromArgs(argc, argv);
  for (int run = 0; run < runs; ++run) {
    int64_t syncs = 0;
    const TResult p = bench::InChild<TResult>(
        [&](TResult& r) {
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
    sqliteRuns.push_back(
        bench::InChild<TResult>([&](TResult& r) { return RunSqlite(lite, p, r); }, sqlitePeak, &syncs));
    sqliteSyncs.push_back(static_cast<double>(syncs));
  }
  TResult program = programRuns.back(), sqlite = sqliteRuns.back();
  for (int i = 0; i < program.Windows; ++i) {
    program.Millis[i] = bench::Median(programRuns, [i](const TResult& r) { return r.Millis[i]; });
    program.CpuMillis[i] = bench::Median(programRuns, [i](const TResult& r) { return r.CpuMillis[i]; });
    sqlite.Millis[i] = bench::Median(sqliteRuns, [i](const TResult& r) { return r.Millis[i]; });
  }
  std::filesystem::remove_all(base);
  std::printf("statistics windows on %d films, %d lendings, %d invoices (median of %d runs, ms)\n", films,
              kLendings, kInvoices, runs);
  // The engine's processor time (user and system) shows what a window costs when the machine
  // is busy with other work too.
  std::printf("%-34s %12s %12s %12s %8s\n", "window", "engine", "engine cpu", "sqlite", "ratio");
  double worst = 0, worstCpu = 0;
  for (int i = 0; i < program.Windows; ++i) {
    std::printf("%-34s %12.3f %12.3f %12.3f %8.2f\n", rtl::ToUtf8(String(program.Names[i])).c_str(), program.Millis[i],
                program.CpuMillis[i], sqlite.Millis[i], sqlite.Millis[i] > 0 ? program.Millis[i] / sqlite.Millis[i] : 0.0);
    worst = std::max(worst, program.Millis[i]);
    worstCpu = std::max(worstCpu, program.CpuMillis[i]);
  }
  std::printf("slowest window: %.1f ms, %.1f ms of processor time (target under 100 ms)\n", worst, worstCpu);
  bench::PrintRow("peak memory (MiB)", programPeak, sqlitePeak);
  bench::PrintSyncs("syncs a run", bench::Median(programSyncs), bench::Median(sqliteSyncs));
  return 0;
}
