// AccessorBench: records written and read through the record accessor of a level-6 base table,
// next to SQLite doing the same: appends (accessor Append/Post; SQLite INSERT, one transaction,
// synchronous=FULL, as every flush of the table syncs its journal and files), a walk in the order of an index reading a field of each record (SQLite:
// SELECT ... ORDER BY reading a column its index does not cover, so that it too reads each
// row), and a jump to the middle of a filtered index path whose count is not known (the
// accessor walks from the first record; SQLite: WHERE ... ORDER BY ... LIMIT 1 OFFSET).
// The walk and the jump read inside one read transaction on both sides (the engine: under one
// read lock of the table; SQLite: one statement).
// Fair terms (BenchSupport.h): each side runs in a child process of its own with the same
// page-cache memory (the cache client of a catalog with that many KiB; SQLite's cache_size), at
// SQLite's default 2000 KiB and at 40 MiB unless --cache=KiB names one; SQLite orders the name
// with the engine's collation; kRuns runs (--runs=N), the sides taking turns, medians printed.
// Prints microseconds per operation (per record for the jump's walk), the ratios, the syncs of
// each side's appends, each side's peak resident memory and the size of its files.
// Usage: accessor_bench [records] [--cache=KiB] [--runs=N] [--engine-only]   (--engine-only
// skips SQLite: for profiling and counting system calls)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSession.h"
#include "bench/BenchSupport.h"
#include "engine/access/DozAccessor.h"
#include "engine/access/DozCatalog.h"
#include "engine/storage/DozBaseTable.h"
#include "platform/runtime/Format.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

double MicrosPerOp(Clock::duration d, int64_t ops) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(ops);
}

int32_t NameNo(int32_t No) { return No * 7919 % 1000003; }

struct Figures {
  double appendUs = 0, walkUs = 0, jumpUs = 0;
  double appendSyncs = 0;
};

// Passes records whose name number is even.
class TEvenFilter : public TDozCondition {
 public:
  explicit TEvenFilter(TDozAccessor& A) : TDozCondition(u"even"), FA(A) {}
  TDozExpressionSyntax Syntax() const override { return tesReradUVI; }
  std::unique_ptr<TDozCondition> Clone() const override { return std::make_unique<TEvenFilter>(FA); }
  void Prepare(const TDozRltnIdxSet&, TDozRltnIdx, TDozPrepareOptions) override {}
  void Unprepare() override {}
  using TDozCondition::Evaluate;
  bool Evaluate(TDozRltnIdxSet&) override {
    int32_t V = 0;
    FA.ReadInt32(3, V);
    return V % 2 == 0;
  }
  bool Evaluate(TDozRltnIdx, const uint8_t*) override { return false; }
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx, TDozLongIndexInfo&, TDozLongIndexInfo&) override {
    return -1;
  }

 private:
  TDozAccessor& FA;
};

bool RunEngine(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  doz::CreateRelationList();
  bench::TOSSession Session;
  TDozServices& Services = Session.Services;
  TdwOSFileSystem& Fs = Session.Fs;
  bench::TCacheClient CacheClient(CacheKiB);
  const String Path = rtl::FromUtf8(Dir + "/names.tdbt");
  {
    TDozBaseTable Maker(Services);
    Maker.SetLevel(6);
    Maker.SetCapacity(Records);
    Maker.SetFileName(Path);
    Maker.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u"");
    Maker.AddColumn(u"Name", kColumnTypeWideString, 40, 0, u"", u"");
    Maker.AddColumn(u"No", kColumnTypeInteger, 0, 0, u"", u"");
    Maker.OpenForTranslate();
    if (Maker.NewFile(Fs, nullptr, nullptr, nullptr) < 0) return false;
    Maker.Close();
  }
  TDozBaseTable Table(Services);
  Table.SetRights(15);
  Table.SetFileName(Path);
  if (Table.Open(false) < 0 || Table.Setup(false) < 0) return false;
  const int16_t ByName = Table.CreateIndex(u"ByName", u"Name", false, Records, {});
  if (ByName < 0) return false;
  TDozAccessor A(Table, u"Bench");

  const int64_t Syncs = bench::SyncCount();
  auto Start = Clock::now();
  for (int32_t No = 1; No <= Records; ++No) {
    A.Append();
    A.SetAsStringW(2, Format(u"Name %.7d", {NameNo(No)}), false);
    A.WriteInt32(3, NameNo(No), false);
    if (A.Post() < 0) return false;
  }
  Table.Flush(false);
  Out.appendUs = MicrosPerOp(Clock::now() - Start, Records);
  Out.appendSyncs = static_cast<double>(bench::SyncCount() - Syncs);

  if (Table.BeginRead(true) != 0) return false;
  A.SetAccess(TDozSortNo(ByName), false);
  Start = Clock::now();
  int64_t Read = 0;
  String Name;
  for (int16_t R = A.First(); R == 0; R = A.Next()) Read += A.GetAsString(2, Name);
  Out.walkUs = MicrosPerOp(Clock::now() - Start, Read);

  A.SetFilter(std::make_unique<TEvenFilter>(A));
  A.ToBoT();
  Start = Clock::now();
  A.GotoSequenceNo(Records / 4);
  Out.jumpUs = MicrosPerOp(Clock::now() - Start, Records / 2);
  Table.EndRead();
  return Read == Records;
}

bool Exec(sqlite3* Db, const char* Sql) { return sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool RunSqlite(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  sqlite3* Db = nullptr;
  if (sqlite3_open((Dir + "/names.sqlite").c_str(), &Db) != SQLITE_OK) return false;
  bench::RegisterEngineCollation(Db);
  bench::SetSqliteCache(Db, CacheKiB);
  Exec(Db, "PRAGMA synchronous=FULL");
  Exec(Db, "CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT COLLATE DOZ, no INTEGER)");
  Exec(Db, "CREATE INDEX byname ON names(name)");
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO names(name, no) VALUES(?, ?)", -1, &Insert, nullptr);
  const int64_t Syncs = bench::SyncCount();
  auto Start = Clock::now();
  Exec(Db, "BEGIN");
  for (int32_t No = 1; No <= Records; ++No) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "Name %07d", NameNo(No));
    sqlite3_bind_text(Insert, 1, Name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(Insert, 2, NameNo(No));
    if (sqlite3_step(Insert) != SQLITE_DONE) return false;
    sqlite3_reset(Insert);
  }
  Exec(Db, "COMMIT");
  Out.appendUs = MicrosPerOp(Clock::now() - Start, Records);
  Out.appendSyncs = static_cast<double>(bench::SyncCount() - Syncs);
  sqlite3_finalize(Insert);

  sqlite3_stmt* Walk = nullptr;
  sqlite3_prepare_v2(Db, "SELECT name, no FROM names ORDER BY name", -1, &Walk, nullptr);
  Start = Clock::now();
  int64_t Read = 0;
  while (sqlite3_step(Walk) == SQLITE_ROW) Read += sqlite3_column_bytes(Walk, 0) > 0;
  Out.walkUs = MicrosPerOp(Clock::now() - Start, Read);
  sqlite3_finalize(Walk);

  sqlite3_stmt* Jump = nullptr;
  sqlite3_prepare_v2(Db, "SELECT name FROM names WHERE no % 2 = 0 ORDER BY name LIMIT 1 OFFSET ?", -1,
                     &Jump, nullptr);
  sqlite3_bind_int(Jump, 1, Records / 4 - 1);
  Start = Clock::now();
  sqlite3_step(Jump);
  Out.jumpUs = MicrosPerOp(Clock::now() - Start, Records / 2);
  sqlite3_finalize(Jump);
  sqlite3_close(Db);
  return Read == Records;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Records = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 100000));
  const int Runs = bench::RunsFromArgs(argc, argv);
  const std::string Base =
      (std::filesystem::temp_directory_path() / ("accessor_bench_" + std::to_string(getpid()))).string();
  bool EngineOnly = false;
  for (int I = 1; I < argc; ++I) EngineOnly = EngineOnly || std::string(argv[I]) == "--engine-only";
  for (const int32_t Kib : bench::CacheSizesFromArgs(argc, argv)) {
    std::vector<Figures> Engine, Sqlite;
    double EnginePeak = 0, SqlitePeak = 0, EngineFiles = 0, SqliteFiles = 0;
    for (int Run = 0; Run < Runs; ++Run) {
      std::filesystem::remove_all(Base);
      const std::string EngineDir = bench::SideDir(Base, "engine"), SqliteDir = bench::SideDir(Base, "sqlite");
      Engine.push_back(bench::InChild<Figures>(
          [&](Figures& F) { return RunEngine(EngineDir, Records, Kib, F); }, EnginePeak));
      Sqlite.push_back(EngineOnly ? Engine.back()
                                  : bench::InChild<Figures>(
                                        [&](Figures& F) { return RunSqlite(SqliteDir, Records, Kib, F); },
                                        SqlitePeak));
      EngineFiles = bench::DirMiB(EngineDir);
      SqliteFiles = bench::DirMiB(SqliteDir);
    }
    std::filesystem::remove_all(Base);
    const auto Row = [&](const char* What, double Figures::*Figure) {
      bench::PrintRow(What, bench::Median(Engine, Figure), bench::Median(Sqlite, Figure));
    };
    std::printf("%d records, cache %d KiB on both sides (median of %d runs)\n", Records, Kib, Runs);
    bench::PrintHeader("operation (us)");
    Row("append", &Figures::appendUs);
    Row("index walk (per rec)", &Figures::walkUs);
    Row("filtered jump (per rec)", &Figures::jumpUs);
    bench::PrintSyncs("syncs of the appends", bench::Median(Engine, &Figures::appendSyncs),
                      bench::Median(Sqlite, &Figures::appendSyncs));
    bench::PrintMemory(EnginePeak, SqlitePeak, EngineFiles, SqliteFiles);
    std::printf("\n");
  }
  return 0;
}
