// BaseTableBench: appends records with two indexes to a base table, then reads them back in the
// order of one index, next to SQLite doing the same on a table with two indexes. The table has
// a record id, a 60-character title (unique index) and a year (second index). Appends run
// without a transaction (SQLite: all in one transaction with synchronous=FULL, as every flush of
// the table syncs its journal and files); a second round appends a tenth as many records inside a transaction, where the
// table flushes after every redo-log append, writes its log through to the disk once and its
// files at the commit (SQLite: one transaction, synchronous=FULL, its journal doing the same
// job); a third round commits 200 transactions of 10 appends each, every commit durable on both
// sides (SQLite in WAL mode with synchronous=FULL: one sync of its log per commit, as the engine
// makes one of its commit journal). Both sides read whole records in title order inside one read
// transaction (the engine: under one read lock).
// The second round's transaction flushes before its commit only when it outgrows the cache: at the
// defaults its appends stay cached and its commit makes one sync (200000 --cache=2000 flushes: 15).
// Fair terms (BenchSupport.h): each side runs in a child process of its own with the same
// page-cache memory (a cache client of that many KiB registered with the page manager; SQLite's
// cache_size), at SQLite's default 2000 KiB and at 40 MiB unless --cache=KiB names one; SQLite
// orders the title with the engine's collation; kRuns runs (--runs=N), the sides taking turns,
// medians printed. Prints microseconds per operation, the ratios, the syncs of each side's
// writing steps, each side's peak resident memory and the size of its files.
// Usage: basetable_bench [records] [--cache=KiB] [--runs=N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSession.h"
#include "bench/BenchSupport.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/DozRelation.h"
#include "platform/runtime/Format.h"

namespace {

using namespace doz;
using Clock = std::chrono::steady_clock;

double MicrosPerOp(Clock::duration d, int64_t ops) {
  return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(ops);
}

AnsiString Title(int32_t No) { return "Title " + std::to_string(No * 7919 % 1000003); }

struct Figures {
  double appendUs = 0, readUs = 0, txAppendUs = 0, smallTxUs = 0;
  // Syncs of the appends, of the appends in a transaction, and per small commit.
  double appendSyncs = 0, txAppendSyncs = 0, smallTxSyncs = 0;
};

// The durable commits of small transactions: this many, of kSmallTransactionSize appends each.
constexpr int32_t kSmallTransactions = 200;
constexpr int32_t kSmallTransactionSize = 10;

struct Session {
  explicit Session(uint32_t Station) : Services(1) {
    Services.SetOSFileSystem(&Fs);
    Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetStationId(Station);
  }
  TdwOSFileSystem Fs;
  TDozServices Services;
};

bool Check(bool Ok, const char* What, TDozServices& Services) {
  if (!Ok) std::fprintf(stderr, "%s: %s\n", What, rtl::ToUtf8(Services.LastErrorMsg()).c_str());
  return Ok;
}

int32_t Append(TDozBaseTable& Table, std::vector<uint8_t>& Rec, int32_t No) {
  Table.InitRecord(Rec.data(), true);
  Table.SetAnsiString(Rec.data(), 2, Title(No), false);
  Table.SetInt32(Rec.data(), 3, 1900 + No % 120, false);
  return Table.AppendRecord(Rec.data(), TDozBlobDataList());
}

bool RunTable(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  CreateRelationList();
  InitLockSettings();
  Session session(1);
  bench::TCacheClient CacheClient(CacheKiB);
  const String path = rtl::FromUtf8(Dir + "/films.tdbt");
  {
    TDozBaseTable table(session.Services);
    table.SetLevel(6);
    table.SetCapacity(Records);
    table.SetFileName(path);
    table.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u"");
    table.AddColumn(u"Title", kColumnTypeString, 60, 0, u"", u"");
    table.AddColumn(u"Year", kColumnTypeInteger, 0, 0, u"", u"");
    table.OpenForTranslate();
    if (!Check(table.NewFile(session.Fs, nullptr, nullptr, nullptr) >= 0, "new file",
               session.Services))
      return false;
    table.Close();
  }
  TDozBaseTable table(session.Services);
  table.SetRights(15);
  table.SetFileName(path);
  if (!Check(table.Open(false) >= 0 && table.Setup(false) >= 0, "open", session.Services))
    return false;
  const int16_t title = table.CreateUserIndex(u"Title", u"$Title", true, Records, nullptr);
  const int16_t year = table.CreateUserIndex(u"Year", u"$Year", false, Records, nullptr);
  if (!Check(title >= 0 && year >= 0, "indexes", session.Services)) return false;
  std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));

  int64_t syncs = bench::SyncCount();
  auto start = Clock::now();
  for (int32_t no = 1; no <= Records; ++no)
    if (!Check(Append(table, rec, no) > 0, "append", session.Services)) return false;
  table.Flush(false);
  Out.appendUs = MicrosPerOp(Clock::now() - start, Records);
  Out.appendSyncs = static_cast<double>(bench::SyncCount() - syncs);

  if (!Check(table.BeginRead(true) == 0, "read lock", session.Services)) return false;
  start = Clock::now();
  TDozLongIndexInfo entry;
  int64_t read = 0;
  const TDozIndexNo no = static_cast<TDozIndexNo>(title);
  for (int16_t r = table.FindFirstIndexInfo(no, entry); r == 0;
       r = table.FindNextIndexInfo(no, entry)) {
    if (table.ReadRecord(entry.DateiVerweis, rec.data()) < 0) return false;
    ++read;
  }
  Out.readUs = MicrosPerOp(Clock::now() - start, read);
  table.EndRead();
  if (!Check(read == Records, "walk", session.Services)) return false;

  const int32_t inTransaction = Records / 10;
  session.Services.SetIsolationLevel(tilReadCommited);
  syncs = bench::SyncCount();
  start = Clock::now();
  for (int32_t k = 1; k <= inTransaction; ++k)
    if (!Check(Append(table, rec, Records + k) > 0, "append in a transaction", session.Services))
      return false;
  session.Services.SetIsolationLevel(tilNone);
  table.CommitModifications();
  table.EndWrite();
  Out.txAppendUs = MicrosPerOp(Clock::now() - start, inTransaction);
  Out.txAppendSyncs = static_cast<double>(bench::SyncCount() - syncs);

  // Many small transactions, each committed durably: the log, the files and the directory are
  // synced at every commit.
  int32_t next = Records + inTransaction;
  syncs = bench::SyncCount();
  start = Clock::now();
  for (int32_t t = 0; t < kSmallTransactions; ++t) {
    session.Services.SetIsolationLevel(tilReadCommited);
    for (int32_t k = 0; k < kSmallTransactionSize; ++k)
      if (!Check(Append(table, rec, ++next) > 0, "append in a small transaction", session.Services))
        return false;
    session.Services.SetIsolationLevel(tilNone);
    if (!Check(table.CommitModifications() == 0, "commit", session.Services)) return false;
    table.EndWrite();
  }
  Out.smallTxUs = MicrosPerOp(Clock::now() - start, kSmallTransactions);
  Out.smallTxSyncs = static_cast<double>(bench::SyncCount() - syncs) / kSmallTransactions;
  table.Close();
  return true;
}

bool Exec(sqlite3* Db, const char* Sql) { return sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool RunSqlite(const std::string& Dir, int32_t Records, int32_t CacheKiB, Figures& Out) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Dir + "/films.sqlite").c_str(), &db) != SQLITE_OK) return false;
  bench::RegisterEngineCollation(db);
  bench::SetSqliteCache(db, CacheKiB);
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE films(id INTEGER PRIMARY KEY, title TEXT COLLATE DOZ, year INTEGER)");
  Exec(db, "CREATE UNIQUE INDEX films_title ON films(title)");
  Exec(db, "CREATE INDEX films_year ON films(year)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO films(title, year) VALUES(?, ?)", -1, &insert, nullptr);
  const auto appendRange = [&](int32_t From, int32_t To) {
    for (int32_t no = From; no <= To; ++no) {
      const AnsiString title = Title(no);
      sqlite3_bind_text(insert, 1, title.c_str(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, 1900 + no % 120);
      if (sqlite3_step(insert) != SQLITE_DONE) return false;
      sqlite3_reset(insert);
    }
    return true;
  };
  int64_t syncs = bench::SyncCount();
  auto start = Clock::now();
  Exec(db, "BEGIN");
  if (!appendRange(1, Records)) return false;
  Exec(db, "COMMIT");
  Out.appendUs = MicrosPerOp(Clock::now() - start, Records);
  Out.appendSyncs = static_cast<double>(bench::SyncCount() - syncs);

  start = Clock::now();
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, title, year FROM films ORDER BY title", -1, &walk, nullptr);
  int64_t read = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) ++read;
  sqlite3_finalize(walk);
  Out.readUs = MicrosPerOp(Clock::now() - start, read);

  const int32_t inTransaction = Records / 10;
  Exec(db, "PRAGMA synchronous=FULL");
  syncs = bench::SyncCount();
  start = Clock::now();
  Exec(db, "BEGIN");
  if (!appendRange(Records + 1, Records + inTransaction)) return false;
  Exec(db, "COMMIT");
  Out.txAppendUs = MicrosPerOp(Clock::now() - start, inTransaction);
  Out.txAppendSyncs = static_cast<double>(bench::SyncCount() - syncs);

  // Small durable commits: SQLite in WAL mode (one sync of its log per commit, as the engine syncs
  // its commit journal once), not in its rollback-journal mode (four syncs per commit).
  if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, "PRAGMA synchronous=FULL")) return false;
  int32_t next = Records + inTransaction;
  syncs = bench::SyncCount();
  start = Clock::now();
  for (int32_t t = 0; t < kSmallTransactions; ++t) {
    Exec(db, "BEGIN");
    if (!appendRange(next + 1, next + kSmallTransactionSize)) return false;
    next += kSmallTransactionSize;
    if (!Exec(db, "COMMIT")) return false;
  }
  Out.smallTxUs = MicrosPerOp(Clock::now() - start, kSmallTransactions);
  Out.smallTxSyncs = static_cast<double>(bench::SyncCount() - syncs) / kSmallTransactions;
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return read == Records;
}

}  // namespace

int main(int argc, char** argv) {
  const auto records = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 100000));
  const int runs = bench::RunsFromArgs(argc, argv);
  const std::string base =
      (std::filesystem::temp_directory_path() / ("basetable_bench_" + std::to_string(getpid())))
          .string();
  for (const int32_t kib : bench::CacheSizesFromArgs(argc, argv)) {
    const auto paired = bench::PairedRuns<Figures>(
        base, runs, [&](const std::string& dir, Figures& f) { return RunTable(dir, records, kib, f); },
        [&](const std::string& dir, Figures& f) { return RunSqlite(dir, records, kib, f); });
    const std::vector<Figures>&table = paired.Engine, &sqlite = paired.Sqlite;
    const auto row = [&](const char* what, double Figures::*figure) {
      bench::PrintRow(what, bench::Median(table, figure), bench::Median(sqlite, figure));
    };
    const auto syncs = [&](const char* what, double Figures::*figure) {
      bench::PrintSyncs(what, bench::Median(table, figure), bench::Median(sqlite, figure));
    };
    std::printf("%d records, two indexes, cache %d KiB on both sides (median of %d runs)\n", records, kib,
                runs);
    bench::PrintHeader("operation (us/record)");
    row("append", &Figures::appendUs);
    row("read in title order", &Figures::readUs);
    row("append in a transaction", &Figures::txAppendUs);
    row("commit of 10 appends (per commit)", &Figures::smallTxUs);
    syncs("syncs of the appends", &Figures::appendSyncs);
    syncs("syncs of the appends in a transaction", &Figures::txAppendSyncs);
    syncs("syncs per commit of 10 appends", &Figures::smallTxSyncs);
    bench::PrintMemory(paired.EnginePeak, paired.SqlitePeak, paired.EngineFiles, paired.SqliteFiles);
    std::printf("\n");
  }
  return 0;
}
