// RestructureBench: a table of N records restructured to rename a column that an index uses —
// through the catalog's AlterTable (work table, record copy, index rebuilt, rename back) next to
// SQLite rebuilding the same table (CREATE TABLE, INSERT ... SELECT, DROP, ALTER TABLE RENAME,
// CREATE INDEX in one transaction, synchronous=FULL: the engine syncs the rebuilt table's files
// before the old ones go, so both sides end with the change durable). Each side's fill is on the
// disk before its clock starts (SQLite commits it; the engine flushes the table).
// Fair terms (BenchSupport.h): each side runs in a child process of its own with the same
// page-cache memory (the catalog's cache size; SQLite's cache_size), at SQLite's default 2000 KiB
// and at 40 MiB unless --cache=KiB names one; kRuns runs (--runs=N), the sides taking turns,
// medians printed. Prints microseconds per record, the ratio, the syncs of each side's
// restructure and the time they took, each side's peak resident memory and the size of its files. Under valgrind
// --tool=callgrind --collect-atstart=no, each side's profile holds its restructure alone.
// Usage: restructure_bench [records] [--cache=KiB] [--runs=N]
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
#endif

#include "bench/BenchSession.h"
#include "bench/BenchSupport.h"
#include "engine/access/DozCatalog.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/storage/DozRelation.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

double MicrosPerRecord(Clock::duration d, int64_t Records) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(Records);
}

std::unique_ptr<TDozColumnDef> Column(const String& Name, int16_t Type, int32_t Length = 0) {
  if (Type == kColumnTypeWideString)
    return TDozColumnDef::CreateStringColumnDef(
        Name, TDozDataType::GetStringType(Type, false, Length, String(), 6), 0, String());
  if (Type == kColumnTypeRecordId)
    return std::make_unique<TDozRecordIdColumnDef>(Name, TDozDataType::GetDataType(Type, false, 6), 0, String());
  return TDozColumnDef::CreateColumnDef(Name, TDozDataType::GetDataType(Type, false, 6), 0);
}

struct Figures {
  double Us = -1;
  double Syncs = 0;
  double SyncMs = 0;  // the time those syncs took, added up over the threads that made them
};

bool RunEngine(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  CreateRelationList();
  double Result = -1;
  {
    bench::TOSSession Session;
    TDozServices& Services = Session.Services;
    TDozCatalog Catalog(Services);
    Catalog.SetLocation(rtl::FromUtf8(Dir));
    Catalog.SetCacheSize(CacheKiB);
    Catalog.Open();
    TDozTableDefinition Definition(Catalog);
    TDozColumnDefs Columns;
    Columns.Add(Column(u"Id", kColumnTypeRecordId));
    Columns.Add(Column(u"Name", kColumnTypeWideString, 40));
    Columns.Add(Column(u"Price", kColumnTypeInteger));
    TDozNamedDefs Indexes;
    Indexes.Add(std::make_unique<TDozSortDef>(u"ByPrice", u"Price", false, false));
    const String Path = rtl::FromUtf8(Dir + "/items");
    if (Definition.CreateTable(Path, String(), temDefault, String(), 6, Records, &Columns, nullptr,
                               nullptr, nullptr, &Indexes, rfmNone, nullptr) < 0)
      return false;
    const TDozRltnIdx Items = Catalog.TryOpenTable(Path, String(), 15, true, false);
    if (Items <= 0) return false;
    TDozAccessor* A = Catalog.GetAccessor(Items);
    const auto FillStart = Clock::now();
    for (int32_t No = 0; No < Records; ++No) {
      A->Append();
      A->SetAsStringW(2, Format(u"Item %d", {No}), false);
      A->WriteInt32(3, No * 7919 % 1000003, false);
      if (A->Post() < 0) return false;
    }
    if (Catalog.GetRelation(Items)->Flush(true) < 0) return false;
    std::printf("engine appends through the accessor: %.3f us per record\n",
                MicrosPerRecord(Clock::now() - FillStart, Records));
    TDozColumnDefs NewColumns;
    NewColumns.Add(Column(u"Id", kColumnTypeRecordId));
    NewColumns.Add(Column(u"Name", kColumnTypeWideString, 40));
    NewColumns.Add(Column(u"Amount", kColumnTypeInteger));
    TDozTransferVector Transfer;
    Transfer.Size = 3;
    for (int16_t K = 0; K < 3; ++K) Transfer.FieldNos[0][K] = Transfer.FieldNos[1][K] = static_cast<int16_t>(K + 1);
    const int64_t Syncs = bench::SyncCount();
    const double SyncUs = bench::SyncMicros();
    CALLGRIND_TOGGLE_COLLECT;
    const auto Start = Clock::now();
    const int16_t Altered = Definition.AlterTable(Items, String(), temDefault, String(), 6, Records,
                                                  &NewColumns, nullptr, nullptr, nullptr, Transfer, nullptr);
    const auto Elapsed = Clock::now() - Start;
    CALLGRIND_TOGGLE_COLLECT;
    if (Altered >= 0) Result = MicrosPerRecord(Elapsed, Records);
    Out.Syncs = static_cast<double>(bench::SyncCount() - Syncs);
    Out.SyncMs = (bench::SyncMicros() - SyncUs) / 1000.0;
    Catalog.Close();
  }
  FreeRelationList();
  Out.Us = Result;
  return Result >= 0;
}

bool RunSqlite(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  sqlite3* Db = nullptr;
  if (sqlite3_open((Dir + "/items.sqlite").c_str(), &Db) != SQLITE_OK) return false;
  bench::SetSqliteCache(Db, CacheKiB);
  sqlite3_exec(Db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(Db,
               "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, price INTEGER NOT NULL);"
               "CREATE INDEX ByPrice ON items(price)",
               nullptr, nullptr, nullptr);
  sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO items(name, price) VALUES(?, ?)", -1, &Insert, nullptr);
  for (int32_t No = 0; No < Records; ++No) {
    const std::string Name = "Item " + std::to_string(No);
    sqlite3_bind_text(Insert, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(Insert, 2, No * 7919 % 1000003);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  const int64_t Syncs = bench::SyncCount();
  const double SyncUs = bench::SyncMicros();
  CALLGRIND_TOGGLE_COLLECT;
  const auto Start = Clock::now();
  const int Rc = sqlite3_exec(
      Db,
      "BEGIN;"
      "CREATE TABLE items2(id INTEGER PRIMARY KEY, name TEXT NOT NULL, amount INTEGER NOT NULL);"
      "INSERT INTO items2 SELECT id, name, price FROM items;"
      "DROP TABLE items;"
      "ALTER TABLE items2 RENAME TO items;"
      "CREATE INDEX ByPrice ON items(amount);"
      "COMMIT",
      nullptr, nullptr, nullptr);
  const auto Elapsed = Clock::now() - Start;
  CALLGRIND_TOGGLE_COLLECT;
  Out.Syncs = static_cast<double>(bench::SyncCount() - Syncs);
  Out.SyncMs = (bench::SyncMicros() - SyncUs) / 1000.0;
  sqlite3_close(Db);
  Out.Us = MicrosPerRecord(Elapsed, Records);
  return Rc == SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Records = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 20000));
  char Pattern[] = "/tmp/restructurebenchXXXXXX";
  if (mkdtemp(Pattern) == nullptr) return 1;
  const std::string Base = Pattern;
  for (const int32_t Kib : bench::CacheSizesFromArgs(argc, argv)) {
    double EnginePeak = 0, SqlitePeak = 0, EngineFiles = 0, SqliteFiles = 0;
    std::vector<Figures> Engine, Sqlite;
    const int Runs = bench::RunsFromArgs(argc, argv);
    for (int Run = 0; Run < Runs; ++Run) {
      const std::string EngineDir = bench::SideDir(Base, "engine"), SqliteDir = bench::SideDir(Base, "sqlite");
      Engine.push_back(bench::InChild<Figures>(
          [&](Figures& F) { return RunEngine(EngineDir, Records, Kib, F); }, EnginePeak));
      Sqlite.push_back(bench::InChild<Figures>(
          [&](Figures& F) { return RunSqlite(SqliteDir, Records, Kib, F); }, SqlitePeak));
      EngineFiles = bench::DirMiB(EngineDir);
      SqliteFiles = bench::DirMiB(SqliteDir);
      std::filesystem::remove_all(EngineDir);
      std::filesystem::remove_all(SqliteDir);
    }
    std::printf("restructure of %d records, cache %d KiB on both sides (median of %d runs)\n", Records, Kib, Runs);
    bench::PrintHeader("operation");
    bench::PrintRow("restructure (us/record)", bench::Median(Engine, &Figures::Us), bench::Median(Sqlite, &Figures::Us));
    bench::PrintSyncs("syncs of the restructure", bench::Median(Engine, &Figures::Syncs),
                      bench::Median(Sqlite, &Figures::Syncs));
    bench::PrintRow("time in those syncs (ms)", bench::Median(Engine, &Figures::SyncMs),
                    bench::Median(Sqlite, &Figures::SyncMs));
    bench::PrintMemory(EnginePeak, SqlitePeak, EngineFiles, SqliteFiles);
    std::printf("\n");
  }
  std::filesystem::remove_all(Base);
  return 0;
}
