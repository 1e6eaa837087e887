// SqlParseBench: parses the application's statistics statements into command trees, many times
// over, and has SQLite prepare the same statements (sqlite3_prepare_v2 and finalize, over
// in-memory tables of the columns they name). SQLite's prepare also resolves names and generates
// its program, so the ratio says how the front end alone compares with a whole prepare. Prints
// microseconds per statement for both and the ratio, and each side's peak resident memory (each
// runs in a child process of its own, kRuns times (--runs=N), the sides taking turns, medians
// printed; neither reads or writes a file, and no page cache takes part).
// Usage: sql_parse_bench [rounds] [--runs=N]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/language/DataFuncs.h"
#include "engine/sql/DozSqlParser.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kStatements = {
    "SELECT SZLAKELET, COUNT(SZLAKELET) as CSZLAKELET, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as "
    "SAFA, SUM(SUMBR) as SBR\r\nFROM Szamla\r\nWHERE (SZLAKELET >= :Kezd) AND (SZLAKELET <= "
    ":Zar)\r\nGROUP BY SZLAKELET",
    "SELECT TARDAT, COUNT(TARDAT) as CTARDAT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as "
    "SERT\r\nFROM Film\r\nWHERE (TARDAT >= :Kezd) AND (TARDAT <= :Zar)\r\nGROUP BY TARDAT",
    "SELECT PRODUCER,  COUNT(PRODUCER) as CPRODUCER, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) "
    "as SERT\r\nFROM Film\r\nGROUP BY PRODUCER",
    "SELECT SZALL,  COUNT(SZALL) as CSZALL, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, "
    "SUM(SUMBR) as SBR\r\nFROM Szamla\r\nGROUP BY SZALL",
    "SELECT CIM,  COUNT(CIM) as CCIM\r\nFROM KOA_data\r\nGROUP BY CIM",
    "SELECT COUNT(KOLCS) as CKOLCS, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT\r\nFROM "
    "Film\r\nWHERE KOLCS = 'Y'",
};

double DozMicros(int rounds) {
  std::vector<String> texts;
  for (const std::string& s : kStatements) texts.push_back(String(s.begin(), s.end()));
  size_t nodes = 0;
  const Clock::time_point start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const String& text : texts) {
      TSqlParser parser;
      parser.SetStatementText(text);
      std::unique_ptr<TDozSqlCommand> command = parser.ParseFirstStatement(nullptr);
      command->Optimize();
      nodes += command != nullptr;
    }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (nodes != texts.size() * static_cast<size_t>(rounds)) std::abort();
  return us / static_cast<double>(nodes);
}

double SqliteMicros(int rounds) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  const char* schema =
      "CREATE TABLE Szamla (SZLAKELET, SUMNETT, SUMAFA, SUMBR, SZALL);"
      "CREATE TABLE Film (TARDAT, PRODUCER, BAR, AR, ERT, KOLCS);"
      "CREATE TABLE KOA_data (CIM);";
  sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
  size_t prepared = 0;
  const Clock::time_point start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const std::string& text : kStatements) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
      }
      sqlite3_finalize(statement);
      ++prepared;
    }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  sqlite3_close(db);
  return us / static_cast<double>(prepared);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(bench::CountFromArgs(argc, argv, 1, 20000));
  struct Figure {
    double us = 0;
  };
  double dozPeak = 0, sqlitePeak = 0;
  std::vector<Figure> dozRuns, sqliteRuns;
  for (int run = 0; run < bench::RunsFromArgs(argc, argv); ++run) {
    dozRuns.push_back(bench::InChild<Figure>(
        [&](Figure& f) {
          RegisterDataFuncs();
          f.us = DozMicros(rounds);
          return true;
        },
        dozPeak));
    sqliteRuns.push_back(bench::InChild<Figure>(
        [&](Figure& f) { return f.us = SqliteMicros(rounds), true; }, sqlitePeak));
  }
  const Figure doz{bench::Median(dozRuns, &Figure::us)}, sqlite{bench::Median(sqliteRuns, &Figure::us)};
  std::printf("statements: %zu x %d\n", kStatements.size(), rounds);
  bench::PrintHeader("operation");
  bench::PrintRow("parse / prepare (us/statement)", doz.us, sqlite.us);
  bench::PrintRow("peak memory (MiB)", dozPeak, sqlitePeak);
  return 0;
}
