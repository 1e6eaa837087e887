// RelationIndexBench: builds a two-level index ("-Name,Id": a descending Hungarian text, then an
// ascending integer) over N records, then walks the whole index in order reading the entries
// alone. SQLite does the same: CREATE INDEX on (name DESC, id) over a table of the same rows,
// then SELECT id ORDER BY name DESC, id through that covering index. Two cases:
// - records in memory: the engine builds over a relation that holds its records in memory,
//   SQLite over its table file; neither side syncs (SQLite: synchronous=OFF, no journal).
// - table on the disk: the engine builds over a base table whose records were flushed to its
//   file before the clock starts (SQLite: committed before the clock starts), reading them
//   through its page cache as SQLite does. Both builds are durable: the engine syncs the new
//   index file, the table's name list and the directory; SQLite commits CREATE INDEX with
//   synchronous=FULL and its rollback journal. The syncs of each side's build are printed.
// Fair terms (BenchSupport.h): each side runs in a child process of its own with the same
// page-cache memory (the page manager's limit; SQLite's cache_size), at SQLite's default 2000 KiB
// and at 40 MiB unless --cache=KiB names one; SQLite orders the name with the engine's
// collation; kRuns runs (--runs=N), the sides taking turns, medians printed. Prints
// milliseconds of both, their ratio, each side's peak resident memory and the size of its
// files. Under valgrind --tool=callgrind --collect-atstart=no, each side's profile holds its
// build alone. Usage: relation_index_bench [records] [--cache=KiB] [--runs=N] [--disk | --memory]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "bench/BenchSession.h"
#include "bench/BenchSupport.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/MemoryRelation.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The name of record I: one of a few Hungarian words and a number, so that names repeat.
std::u16string NameOf(int32_t I) {
  static const char16_t* const kWords[] = {u"Őszi",  u"Árvíztűrő", u"tükörfúrógép", u"Ének",
                                           u"ablak", u"Zöld",      u"ünnep"};
  return kWords[I % 7] + (u" " + IntToStr((I * 7919) % 50000));
}

struct Times {
  double BuildMs = 0, WalkMs = 0, BuildSyncs = 0;
  double BuildSyncMs = 0;  // the time the build's syncs took, added up over the threads
};

bool RunRelation(const std::string& Dir, int32_t N, int32_t CacheKiB, Times& T) {
  TdwOSFileSystem Fs;
  Fs.SetBaseDirectory(FromUtf8(Dir));
  TDozPageManager Manager;
  Manager.RegisterClient(1, CacheKiB);
  TDozServices Services(1);
  relationtest::TMemoryRelation Films(Services, u"Films.dat", 6);
  Films.AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  Films.AddColumn(u"Name", TDozDataType::GetStringType(kColumnTypeString, true, 30, String(), 6));
  Films.UseIndexFiles(Manager, Fs);
  Films.SetRights(kRightsAccessMask);
  if (Films.Open(false) != 0) std::exit(1);
  std::vector<uint8_t> Rec(static_cast<size_t>(Films.RecordSize()));
  for (int32_t I = 1; I <= N; ++I) {
    Films.SetInt32(Rec.data(), 1, I, false);
    Films.SetAsStringW(Rec.data(), 2, NameOf(I), false);
    Films.AppendRecord(Rec.data(), {});
  }
  CALLGRIND_TOGGLE_COLLECT;
  auto Start = Clock::now();
  const int16_t Slot = Films.CreateIndex(u"ix", u"-Name,Id", false, N, TDozProgressFunc());
  T.BuildMs = Ms(Clock::now() - Start);
  CALLGRIND_TOGGLE_COLLECT;
  if (Slot < 0) {
    std::fprintf(stderr, "index build failed: %s\n", ToUtf8(Services.LastErrorMsg()).c_str());
    std::exit(1);
  }
  auto Entry = std::make_unique<TDozLongIndexInfo>();
  const auto No = static_cast<TDozIndexNo>(Slot);
  Films.CheckIndexOpen(No, true);
  Start = Clock::now();
  int32_t Count = 0;
  for (int16_t R = Films.FindFirstIndexInfo(No, *Entry); R == 0;
       R = Films.FindNextIndexInfo(No, *Entry))
    ++Count;
  T.WalkMs = Ms(Clock::now() - Start);
  if (Count != N) std::fprintf(stderr, "walk saw %d of %d entries\n", Count, N);
  Films.Close();
  return Count == N;
}

bool Failed(const char* What, TDozServices& Services) {
  std::fprintf(stderr, "%s: %s\n", What, ToUtf8(Services.LastErrorMsg()).c_str());
  return false;
}

// The same build over a base table on the disk: its records are flushed to its file, then the
// index is built from them through the page cache and synced with the table's name list.
bool RunTable(const std::string& Dir, int32_t N, int32_t CacheKiB, Times& T) {
  CreateRelationList();
  InitLockSettings();
  bench::TOSSession Session;
  TDozServices& Services = Session.Services;
  TdwOSFileSystem& Fs = Session.Fs;
  bench::TCacheClient CacheClient(CacheKiB);
  const String Path = FromUtf8(Dir + "/films.tdbt");
  {
    TDozBaseTable Table(Services);
    Table.SetLevel(6);
    Table.SetCapacity(N);
    Table.SetFileName(Path);
    Table.AddColumn(u"Id", kColumnTypeInteger, 0, 0, u"", u"");
    Table.AddColumn(u"Name", kColumnTypeString, 30, 0, u"", u"");
    Table.OpenForTranslate();
    if (Table.NewFile(Fs, nullptr, nullptr, nullptr) < 0) return Failed("new file", Services);
    Table.Close();
  }
  TDozBaseTable Films(Services);
  Films.SetRights(15);
  Films.SetFileName(Path);
  if (Films.Open(false) < 0 || Films.Setup(false) < 0) return Failed("open", Services);
  std::vector<uint8_t> Rec(static_cast<size_t>(Films.RecordSize()));
  for (int32_t I = 1; I <= N; ++I) {
    Films.InitRecord(Rec.data(), true);
    Films.SetInt32(Rec.data(), 1, I, false);
    Films.SetAsStringW(Rec.data(), 2, NameOf(I), false);
    if (Films.AppendRecord(Rec.data(), TDozBlobDataList()) <= 0) return Failed("append", Services);
  }
  if (Films.Flush(true) < 0) return Failed("flush", Services);
  const int64_t Syncs = bench::SyncCount();
  const double SyncUs = bench::SyncMicros();
  CALLGRIND_TOGGLE_COLLECT;
  auto Start = Clock::now();
  const int16_t Slot = Films.CreateUserIndex(u"ix", u"-Name,Id", false, N, TDozProgressFunc());
  T.BuildMs = Ms(Clock::now() - Start);
  CALLGRIND_TOGGLE_COLLECT;
  T.BuildSyncs = static_cast<double>(bench::SyncCount() - Syncs);
  T.BuildSyncMs = (bench::SyncMicros() - SyncUs) / 1000.0;
  if (Slot < 0) return Failed("index build", Services);
  if (Films.BeginRead(true) != 0) return Failed("read lock", Services);
  TDozLongIndexInfo Entry;
  const auto No = static_cast<TDozIndexNo>(Slot);
  Start = Clock::now();
  int32_t Count = 0;
  for (int16_t R = Films.FindFirstIndexInfo(No, Entry); R == 0; R = Films.FindNextIndexInfo(No, Entry))
    ++Count;
  T.WalkMs = Ms(Clock::now() - Start);
  Films.EndRead();
  if (Count != N) std::fprintf(stderr, "walk saw %d of %d entries\n", Count, N);
  Films.Close();
  return Count == N;
}

void Exec(sqlite3* Db, const char* Sql) {
  char* Error = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", Error);
    std::exit(1);
  }
}

// Durable: CREATE INDEX commits with synchronous=FULL through the rollback journal; otherwise
// neither syncs nor journals.
bool RunSqlite(const std::string& Dir, int32_t N, int32_t CacheKiB, bool Durable, Times& T) {
  sqlite3* Db = nullptr;
  sqlite3_open((Dir + "/films.db").c_str(), &Db);
  bench::RegisterEngineCollation(Db);
  bench::SetSqliteCache(Db, CacheKiB);
  Exec(Db, Durable ? "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;"
                   : "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;");
  Exec(Db, "CREATE TABLE t(id INTEGER, name TEXT COLLATE DOZ)");
  Exec(Db, "BEGIN");
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &Insert, nullptr);
  for (int32_t I = 1; I <= N; ++I) {
    const std::string Name = ToUtf8(NameOf(I));
    sqlite3_bind_int(Insert, 1, I);
    sqlite3_bind_text(Insert, 2, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  Exec(Db, "COMMIT");
  const int64_t Syncs = bench::SyncCount();
  const double SyncUs = bench::SyncMicros();
  CALLGRIND_TOGGLE_COLLECT;
  auto Start = Clock::now();
  Exec(Db, "CREATE INDEX ix ON t(name DESC, id)");
  T.BuildMs = Ms(Clock::now() - Start);
  CALLGRIND_TOGGLE_COLLECT;
  T.BuildSyncs = static_cast<double>(bench::SyncCount() - Syncs);
  T.BuildSyncMs = (bench::SyncMicros() - SyncUs) / 1000.0;
  sqlite3_stmt* Walk = nullptr;
  sqlite3_prepare_v2(Db, "SELECT id FROM t INDEXED BY ix ORDER BY name DESC, id", -1, &Walk,
                     nullptr);
  Start = Clock::now();
  int32_t Count = 0;
  while (sqlite3_step(Walk) == SQLITE_ROW) ++Count;
  T.WalkMs = Ms(Clock::now() - Start);
  sqlite3_finalize(Walk);
  sqlite3_close(Db);
  if (Count != N) std::fprintf(stderr, "sqlite walk saw %d of %d rows\n", Count, N);
  return Count == N;
}

bool HasArg(int argc, char** argv, const char* Arg) {
  for (int I = 1; I < argc; ++I)
    if (std::strcmp(argv[I], Arg) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const auto N = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 200000));
  const bool Memory = !HasArg(argc, argv, "--disk"), Disk = !HasArg(argc, argv, "--memory");
  std::string Base = std::filesystem::temp_directory_path().string() + "/dozrelbenchXXXXXX";
  if (!mkdtemp(Base.data())) return 1;
  const int Runs = bench::RunsFromArgs(argc, argv);
  for (const int32_t Kib : bench::CacheSizesFromArgs(argc, argv)) {
    for (const bool OnDisk : {false, true}) {
      if (!(OnDisk ? Disk : Memory)) continue;
      double OursPeak = 0, LitePeak = 0, OursFiles = 0, LiteFiles = 0;
      std::vector<Times> Ours, Lite;
      for (int Run = 0; Run < Runs; ++Run) {
        const std::string OursDir = bench::SideDir(Base, "engine"), LiteDir = bench::SideDir(Base, "sqlite");
        Ours.push_back(bench::InChild<Times>(
            [&](Times& T) { return OnDisk ? RunTable(OursDir, N, Kib, T) : RunRelation(OursDir, N, Kib, T); },
            OursPeak));
        Lite.push_back(bench::InChild<Times>([&](Times& T) { return RunSqlite(LiteDir, N, Kib, OnDisk, T); }, LitePeak));
        OursFiles = bench::DirMiB(OursDir);
        LiteFiles = bench::DirMiB(LiteDir);
        std::filesystem::remove_all(OursDir);
        std::filesystem::remove_all(LiteDir);
      }
      std::printf("%d records %s, cache %d KiB on both sides (median of %d runs)\n", N,
                  OnDisk ? "of a table on the disk, durable builds" : "held in memory (SQLite: in its file)",
                  Kib, Runs);
      bench::PrintHeader("operation (ms)");
      bench::PrintRow("index build", bench::Median(Ours, &Times::BuildMs), bench::Median(Lite, &Times::BuildMs));
      bench::PrintRow("index walk", bench::Median(Ours, &Times::WalkMs), bench::Median(Lite, &Times::WalkMs));
      if (OnDisk)
        bench::PrintSyncs("syncs of the build", bench::Median(Ours, &Times::BuildSyncs),
                          bench::Median(Lite, &Times::BuildSyncs));
      if (OnDisk)
        bench::PrintRow("time in those syncs (ms)", bench::Median(Ours, &Times::BuildSyncMs),
                        bench::Median(Lite, &Times::BuildSyncMs));
      bench::PrintMemory(OursPeak, LitePeak, OursFiles, LiteFiles);
      std::printf("\n");
    }
  }
  std::filesystem::remove_all(Base);
  return 0;
}
