// TransferBench: moving a table's records out to a file and back, next to SQLite in the same
// run. A table like the film table (an auto-increment, CIM string 40, JATEKI small integer, AR
// float) with N records is exported to a delimited text file with quotes and ";" and imported
// into an empty table of the same columns through the batch move; the engine also writes and
// reads a dBase file. SQLite does the text transfer through its C API the way its shell's CSV
// export and import do: a SELECT stepped to the end with each row written as a quoted line, then
// the lines read, split and inserted with a prepared statement in one transaction.
// Fair terms (BenchSupport.h): the same page cache on both sides (the database component's
// 40 MiB; SQLite's cache_size); the table is filled (and on the disk) before the clock starts;
// the engine's import syncs the table it filled, so SQLite commits its import with
// synchronous=FULL; the syncs of each side's export and import are printed. Each side runs in a
// child process of its own, kRuns runs (--runs=N) taking turns; medians printed. Prints
// milliseconds per step and the ratio.
// Usage: transfer_bench [records] [--runs=N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "components/DozBatchMove.h"
#include "components/DozTable.h"
#include "components/external/ExternalTableFactory.h"
#include "engine/session/DozCursor.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "platform/runtime/Format.h"

namespace {

using namespace components;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
std::string Title(int no) { return "Film " + std::to_string(1000000 + no).substr(1); }

struct Times {
  double TextExport = 0, TextImport = 0, DBaseExport = 0, DBaseImport = 0;
  int32_t Moved = 0;
  double ExportSyncs = 0, ImportSyncs = 0;  // of the text export and import
};

void MakeTable(const rtl::String& dir, const rtl::String& name) {
  TDozTable table;
  table.SetDatabaseName(dir);
  table.SetTableName(name);
  table.FieldDefsDoz().Add(u"Nr", dtAutoInc, 0, true);
  table.FieldDefsDoz().Add(u"CIM", dtString, 40, true);
  table.FieldDefsDoz().Add(u"JATEKI", dtSmallInt);
  table.FieldDefsDoz().Add(u"AR", dtFloat);
  table.CreateTable();
}

bool RunEngine(const std::string& dir8, int records, Times& t) {
  doz::RegisterHandleInterfaceSteps();
  RegisterComponentsStartupStep();
  external::InstallExternalTables();
  doz::EngineStartup();
  {
    const rtl::String dir = rtl::FromUtf8(dir8);
    MakeTable(dir, u"Film");
    MakeTable(dir, u"Copy");
    TDozTable film;
    film.SetName(u"film");
    film.SetDatabaseName(dir);
    film.SetTableName(u"Film");
    film.Open();
    data::TField* cim = film.FieldByName(u"CIM");
    data::TField* jateki = film.FieldByName(u"JATEKI");
    data::TField* ar = film.FieldByName(u"AR");
    for (int no = 0; no < records; ++no) {
      film.Append();
      cim->SetAsString(rtl::FromUtf8(Title(no)));
      jateki->SetAsInteger(no % 30000);
      ar->SetAsFloat(no * 0.25);
      film.Post();
    }
    // The fill reaches the disk before the clock starts, as SQLite's commit of it does.
    doz::GetCursor(film.Handle())->Relation().Flush(false);
    TDozTable copy;
    copy.SetName(u"copy");
    copy.SetDatabaseName(dir);
    copy.SetTableName(u"Copy");
    copy.Open();
    const auto move = [&](TDozTableFormat type, TBatchMoveDirection direction, const char* file) {
      TDozBatchMove m;
      m.SetDozDataSet(direction == bmdExport ? &film : &copy);
      m.FileName = rtl::FromUtf8(dir8 + "/" + file);
      m.FileType = type;
      m.Separator = ';';
      m.Direction = direction;
      m.Mode = tbmCopy;
      const auto start = Clock::now();
      m.Execute();
      t.Moved += m.MovedCount();
      return Millis(Clock::now() - start);
    };
    int64_t syncs = bench::SyncCount();
    t.TextExport = move(tffSDF, bmdExport, "film.txt");
    t.ExportSyncs = static_cast<double>(bench::SyncCount() - syncs);
    syncs = bench::SyncCount();
    t.TextImport = move(tffSDF, bmdImport, "film.txt");
    t.ImportSyncs = static_cast<double>(bench::SyncCount() - syncs);
    t.DBaseExport = move(tffDBase, bmdExport, "film.dbf");
    t.DBaseImport = move(tffDBase, bmdImport, "film.dbf");
  }
  doz::EngineShutdown();
  return t.Moved == 4 * records;
}

// One CSV field as the shell's quote mode writes it: quoted, inner quotes doubled.
void Quoted(std::string& line, const unsigned char* text) {
  line += '"';
  for (const unsigned char* p = text; p != nullptr && *p != 0; ++p) {
    line += static_cast<char>(*p);
    if (*p == '"') line += '"';
  }
  line += '"';
}

bool RunSqlite(const std::string& dir, int records, Times& t) {
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/film.sqlite").c_str(), &db);
  bench::SetSqliteCache(db, bench::kLargeCacheKiB);
  sqlite3_exec(db,
               "PRAGMA synchronous=OFF;"
               "CREATE TABLE Film(Nr INTEGER PRIMARY KEY, CIM TEXT, JATEKI INTEGER, AR REAL);"
               "CREATE TABLE Copy(Nr INTEGER PRIMARY KEY, CIM TEXT, JATEKI INTEGER, AR REAL);",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Film(CIM, JATEKI, AR) VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int no = 0; no < records; ++no) {
    const std::string title = Title(no);
    sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, no % 30000);
    sqlite3_bind_double(insert, 3, no * 0.25);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

  const std::string file = dir + "/film.txt";
  int64_t syncs = bench::SyncCount();
  auto start = Clock::now();
  {
    std::ofstream out(file, std::ios::binary);
    sqlite3_stmt* walk = nullptr;
    sqlite3_prepare_v2(db, "SELECT Nr, CIM, JATEKI, AR FROM Film", -1, &walk, nullptr);
    std::string line;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      line.clear();
      for (int c = 0; c < 4; ++c) {
        if (c > 0) line += ';';
        Quoted(line, sqlite3_column_text(walk, c));
      }
      line += "\r\n";
      out << line;
      ++t.Moved;
    }
    sqlite3_finalize(walk);
  }
  t.TextExport = Millis(Clock::now() - start);
  t.ExportSyncs = static_cast<double>(bench::SyncCount() - syncs);

  syncs = bench::SyncCount();
  start = Clock::now();
  {
    std::ifstream in(file, std::ios::binary);
    // The engine's import syncs the table it filled: SQLite's commit syncs too.
    sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* copy = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Copy(CIM, JATEKI, AR) VALUES(?, ?, ?)", -1, &copy, nullptr);
    std::string line;
    std::vector<std::string> fields;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      fields.assign(1, std::string());
      bool quoted = false;
      for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
          if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
          } else {
            quoted = !quoted;
          }
        } else if (c == ';' && !quoted) {
          fields.emplace_back();
        } else {
          fields.back() += c;
        }
      }
      if (fields.size() < 4) continue;
      sqlite3_bind_text(copy, 1, fields[1].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(copy, 2, std::atoi(fields[2].c_str()));
      sqlite3_bind_double(copy, 3, std::atof(fields[3].c_str()));
      if (sqlite3_step(copy) == SQLITE_DONE) ++t.Moved;
      sqlite3_reset(copy);
    }
    sqlite3_finalize(copy);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  t.TextImport = Millis(Clock::now() - start);
  t.ImportSyncs = static_cast<double>(bench::SyncCount() - syncs);
  sqlite3_close(db);
  return t.Moved == 2 * records;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = static_cast<int>(bench::CountFromArgs(argc, argv, 1, 100000));
  const int runs = bench::RunsFromArgs(argc, argv);
  const std::string base =
      std::filesystem::temp_directory_path().string() + "/transferbench" + std::to_string(getpid());
  const auto paired = bench::PairedRuns<Times>(
      base, runs, [&](const std::string& dir, Times& t) { return RunEngine(dir, records, t); },
      [&](const std::string& dir, Times& t) { return RunSqlite(dir, records, t); });
  const std::vector<Times>&doz = paired.Engine, &lite = paired.Sqlite;
  std::printf("%d records (ms), cache %d KiB on both sides (median of %d runs)\n", records, bench::kLargeCacheKiB,
              runs);
  bench::PrintHeader("step");
  bench::PrintRow("text export", bench::Median(doz, &Times::TextExport), bench::Median(lite, &Times::TextExport));
  bench::PrintRow("text import", bench::Median(doz, &Times::TextImport), bench::Median(lite, &Times::TextImport));
  std::printf("%-34s %12.3f\n", "dBase export", bench::Median(doz, &Times::DBaseExport));
  std::printf("%-34s %12.3f\n", "dBase import", bench::Median(doz, &Times::DBaseImport));
  bench::PrintSyncs("syncs of the text export", bench::Median(doz, &Times::ExportSyncs),
                    bench::Median(lite, &Times::ExportSyncs));
  bench::PrintSyncs("syncs of the text import", bench::Median(doz, &Times::ImportSyncs),
                    bench::Median(lite, &Times::ImportSyncs));
  bench::PrintMemory(paired.EnginePeak, paired.SqlitePeak, paired.EngineFiles, paired.SqliteFiles);
  return 0;
}
