// TableComponentBench: the table component's main road next to SQLite in the same run. A table
// like the film table (CIM string 40 with a unique index, JATEKI small integer, an
// auto-increment) with N records "Film 000000".. walked once from first to last reading two
// fields through the dataset's fields, then 10,000 FindKey calls on the CIM index. SQLite does
// the same through its C API: a SELECT of the two columns stepped to the end, and 10,000 lookups
// of a prepared statement on the indexed title.
// Prints milliseconds per step for both and their ratio (components / SQLite).
// Usage: table_component_bench [records]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/DozTable.h"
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

Times RunComponents(const std::string& dir, int records) {
  doz::RegisterHandleInterfaceSteps();
  RegisterComponentsStartupStep();
  doz::EngineStartup();
  Times t;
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
    auto start = Clock::now();
    for (table.First(); !table.Eof(); table.Next()) {
      sum += jateki->AsInteger();
      length += cim->AsString().size();
    }
    t.Walk = Millis(Clock::now() - start);
    table.SetIndexName(u"CIM");
    int found = 0;
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) found += table.FindKey({Title(LookupNo(i, records))}) ? 1 : 0;
    t.Lookups = Millis(Clock::now() - start);
    if (found != kLookups || sum < 0 || length == 0) std::fprintf(stderr, "components: wrong results\n");
  }
  doz::EngineShutdown();
  return t;
}

Times RunSqlite(const std::string& path, int records) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE Film(Nr INTEGER PRIMARY KEY, CIM TEXT UNIQUE, JATEKI INTEGER);",
               nullptr, nullptr, nullptr);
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
  Times t;
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "SELECT CIM, JATEKI FROM Film ORDER BY Nr", -1, &walk, nullptr);
  int64_t sum = 0;
  size_t length = 0;
  auto start = Clock::now();
  while (sqlite3_step(walk) == SQLITE_ROW) {
    length += static_cast<size_t>(sqlite3_column_bytes(walk, 0));
    sum += sqlite3_column_int(walk, 1);
  }
  t.Walk = Millis(Clock::now() - start);
  sqlite3_finalize(walk);
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(db, "SELECT Nr FROM Film WHERE CIM = ?", -1, &find, nullptr);
  int found = 0;
  start = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    const std::string title = rtl::ToUtf8(Title(LookupNo(i, records)));
    sqlite3_bind_text(find, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(find) == SQLITE_ROW) ++found;
    sqlite3_reset(find);
  }
  t.Lookups = Millis(Clock::now() - start);
  sqlite3_finalize(find);
  sqlite3_close(db);
  if (found != kLookups || sum < 0 || length == 0) std::fprintf(stderr, "sqlite: wrong results\n");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const std::string base = std::filesystem::temp_directory_path().string() + "/tablebench" + std::to_string(getpid());
  std::filesystem::create_directories(base + "/db");
  const Times doz = RunComponents(base + "/db", records);
  const Times lite = RunSqlite(base + "/film.sqlite", records);
  std::filesystem::remove_all(base);
  std::printf("%-32s %12s %12s %8s\n", "step", "components ms", "sqlite ms", "ratio");
  std::printf("%-32s %12.1f %12.1f %8.2f\n", "walk reading two fields", doz.Walk, lite.Walk, doz.Walk / lite.Walk);
  std::printf("%-32s %12.1f %12.1f %8.2f\n", "10,000 FindKey", doz.Lookups, lite.Lookups, doz.Lookups / lite.Lookups);
  return 0;
}
