// SessionBench: an application-like session of durable transactions through the flat handle
// interface, next to SQLite doing the same in WAL and in rollback-journal (DELETE) mode. A film
// table (record id, Hungarian title, price, a 200-character memo; indexes on title and price)
// and a lending table (record id, film id, borrower, lent and returned day; indexes on film and
// borrower) start empty; each round makes four changes:
//   insert a film (with its memo); find a film by a title prefix (the first title at or after
//   it, read whole) and change its price; lend the new film; take back the film lent half as
//   many rounds ago.
// Three workloads group them into transactions:
//   - by default each round is one transaction over both tables (20,000 rounds);
//   - --one-table: each of the four changes is a transaction of its own, so that every commit
//     writes one table (four commits a round, 20,000 rounds);
//   - --large: all the rounds are one transaction (about 0.7 MB of changes per 1,000 rounds, at
//     SQLite's default 2,000 KiB cache unless --cache=KiB names one): a transaction larger than
//     the cache, which each side writes out in part before its commit (the engine writes its
//     tables back behind their journals, unsynced, and syncs them at the commit; SQLite spills
//     its cache: in DELETE mode to the database file after syncing its journal, in WAL mode to
//     its log). Without a count it runs at 5,000, 10,000, 20,000, 40,000 and 80,000 rounds and
//     ends with a table of every size: the syncs a transaction on each side (which must not grow
//     with the size), the time ratios and the engine's peak memory.
// Fair terms: every commit is durable on all three sides — the engine syncs what its commit
// writes (a one-table commit its table's journal; a commit over both tables the group file that
// holds both tables' commit sections) before a commit returns, and the table files at the
// checkpoint, as SQLite's WAL does its database; SQLite runs with synchronous=FULL (WAL: the log
// synced at each commit; DELETE: the journal and the database synced at each commit and at each
// spill of its cache). Both read the found film whole inside its transaction: the engine its
// record and its memo (from the memo file), SQLite every column of the row. Equal page caches
// (40 MiB unless --cache=KiB names one, 2,000 KiB for --large). Each side runs in a child process
// of its own, kRuns times (--runs=N), the sides taking turns; the figures are medians. Prints
// microseconds per commit (for --large: per transaction), the ratios to each SQLite mode, the
// syncs (fsync, fdatasync) per commit of each side and the microseconds spent in them (added up
// over threads: the disk's share of a commit), peak resident memory and the size of the files.
// Under valgrind --tool=callgrind --collect-atstart=no, each side's profile holds its timed
// transactions alone (their instructions over the commits counted: instructions per commit).
// With --stored=N, N rounds made the same way, one transaction each (untimed), come first: an
// application after a while of use (10,000 films with --cache=2000 stands for a year of it).
// The shapes the engine's goals are about: `--large` and `--large --stored=10000` (every size),
// and `5000 --one-table --stored=10000 --cache=2000` (one-table commits on a stored table).
// Usage: session_bench [rounds] [--one-table | --large] [--cache=KiB] [--runs=N] [--stored=N]
//        [--engine-only]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "bench/BenchSupport.h"
#include "bench/HandleTables.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using rtl::String;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Rounds made (untimed) before the timed ones, each a durable transaction as they are: the films
// and lendings an application has stored after a while of use (--stored=N).
int32_t gStored = 0;

// The film inserted in round R (0-based) gets record id R + 1 on both sides.
int32_t TitleNo(int32_t R) { return static_cast<int32_t>((int64_t{R} * 7919) % 1000003); }
String Title(int32_t R) { return rtl::Format(u"Árvíztűrő tükörfúrógép %.7d", {TitleNo(R)}); }
// The prefix looked up in round R: an earlier film's title without its last two digits.
String TitlePrefix(int32_t R) {
  const String T = Title(static_cast<int32_t>((int64_t{R} * 104729) % (R + 1)));
  return T.substr(0, T.size() - 2);
}
double Price(int32_t R) { return 500.0 + (R * 37) % 9000; }
double NewPrice(int32_t R) { return 990.0 + R % 100; }
String Borrower(int32_t R) { return rtl::Format(u"Kölcsönző %.4d", {R % 3000}); }
int32_t Day(int32_t R) { return 740000 + R / 50; }
String Notes(int32_t R) {
  String S = rtl::Format(u"Megjegyzés a(z) %d. filmhez: ", {R});
  while (S.size() < 200) S += static_cast<char16_t>(u'a' + (R + S.size()) % 26);
  return S;
}
// The round whose lending is taken back in round R: half as many rounds ago.
int32_t TakenBack(int32_t R) { return R / 2; }

// How the rounds' changes are grouped into transactions.
enum class TWorkload {
  Rounds,    // a round a transaction, over both tables
  OneTable,  // a change a transaction, each over one table
  Large,     // every timed round in one transaction
};
TWorkload gWorkload = TWorkload::Rounds;

// The four changes of a round, in their order; each writes one table.
enum TChange { kAddFilm, kReprice, kLend, kTakeBack, kChanges };

struct Figures {
  double CommitUs = 0;
  double SyncsPerCommit = 0;
  double SyncUsPerCommit = 0;  // time in syncs, added up over threads
  int64_t Commits = 0;         // timed commits
  int64_t Found = 0;           // rounds whose prefix found a film
};

// Runs the stored rounds (a transaction each, untimed), then the timed ones grouped as the
// workload says, on Side: bool Begin(), bool Commit(), bool Change(TChange, Round, Figures&).
template <typename Side>
bool RunWorkload(Side& S, int32_t Rounds, Figures& F) {
  const auto round = [&](int32_t Round) {
    for (int C = 0; C < kChanges; ++C)
      if (!S.Change(static_cast<TChange>(C), Round, F)) return false;
    return true;
  };
  for (int32_t Round = 0; Round < gStored; ++Round)
    if (!S.Begin() || !round(Round) || !S.Commit()) return false;
  const int64_t Syncs = bench::SyncCount();
  const double SyncUs = bench::SyncMicros();
  const Clock::time_point Start = Clock::now();
  CALLGRIND_TOGGLE_COLLECT;
  int64_t Commits = 0;
  bool Ok = true;
  if (gWorkload == TWorkload::Large) {
    Ok = S.Begin();
    for (int32_t Round = gStored; Ok && Round < gStored + Rounds; ++Round) Ok = round(Round);
    Ok = Ok && S.Commit();
    ++Commits;
  } else {
    for (int32_t Round = gStored; Ok && Round < gStored + Rounds; ++Round) {
      if (gWorkload == TWorkload::Rounds) {
        Ok = S.Begin() && round(Round) && S.Commit();
        ++Commits;
        continue;
      }
      for (int C = 0; Ok && C < kChanges; ++C, ++Commits)
        Ok = S.Begin() && S.Change(static_cast<TChange>(C), Round, F) && S.Commit();
    }
  }
  CALLGRIND_TOGGLE_COLLECT;
  if (!Ok) return false;
  F.Commits = Commits;
  F.CommitUs = Micros(Clock::now() - Start) / static_cast<double>(Commits);
  F.SyncsPerCommit = static_cast<double>(bench::SyncCount() - Syncs) / static_cast<double>(Commits);
  F.SyncUsPerCommit = (bench::SyncMicros() - SyncUs) / static_cast<double>(Commits);
  return true;
}

// ---- the engine ----
constexpr int16_t kFilmTitle = 2, kFilmPrice = 3, kFilmNotes = 4;
constexpr int16_t kLendFilm = 2, kLendWho = 3, kLendLent = 4, kLendReturned = 5;

bool Fail(const char* What, int32_t Code) {
  std::fprintf(stderr, "engine: %s failed (%d)\n", What, Code);
  return false;
}

int16_t OpenTable(int16_t Sess, const char16_t* Name) {
  const int16_t Rltn = DozSessOpenTable(Sess, Name, u"", 15, true, false);
  return Rltn <= 0 ? Rltn : DozTableCreate(Rltn, Name);
}

// The engine's side of a workload: a session with both tables open.
struct TEngineSide {
  int16_t Sess, Film, Lending;
  bench::Record FilmRec{Film}, Key{Film}, LendRec{Lending}, LendKey{Lending};
  std::vector<uint8_t> MemoBuffer;

  bool Begin() {
    const int16_t R = DozSessBeginTransaction(Sess);
    return R == 0 || Fail("begin", R);
  }
  bool Commit() {
    const int16_t R = DozSessEndTransaction(Sess);
    return R == 0 || Fail("commit", R);
  }
  bool Change(TChange C, int32_t Round, Figures& F) {
    int16_t R = 0;
    bool Exact = false;
    switch (C) {
      case kAddFilm: {  // a film with its memo
        DozTableAppend(Film);
        DozTableGetRecord(Film, FilmRec.Data(), 0);
        FilmRec.SetWide(kFilmTitle, Title(Round));
        FilmRec.SetDouble(kFilmPrice, Price(Round));
        DozTableSetRecord(Film, FilmRec.Data(), 0);
        const String Memo = Notes(Round);
        DozTableSetBlob(Film, kFilmNotes, Memo.data(), static_cast<uint32_t>(Memo.size() * 2));
        if (R = DozTableAppendConfirm(Film); R != 0) return Fail("append film", R);
        return true;
      }
      case kReprice: {  // the first film at or after a title prefix, read whole, repriced
        const String Prefix = TitlePrefix(Round);
        Key.SetWide(kFilmTitle, Prefix);
        if (DozTableLocateRec2(Film, u"ByTitle", Key.Data(), 1, Exact) <= 0) return true;
        DozTableGetRecord(Film, FilmRec.Data(), 0);
        int16_t BlobType = 0;
        if (const int32_t Size = DozTableInitGetBlob(Film, kFilmNotes, -1, BlobType); Size > 0) {
          MemoBuffer.resize(static_cast<size_t>(Size));
          if (R = DozTablePerformGetBlob(Film, MemoBuffer.data(), Size); R != 0) return Fail("read memo", R);
        }
        if (FilmRec.GetWide(kFilmTitle).compare(0, Prefix.size(), Prefix) != 0) return true;
        ++F.Found;
        if (R = DozTableEdit(Film); R != 0) return Fail("edit film", R);
        DozTableGetRecord(Film, FilmRec.Data(), 0);
        FilmRec.SetDouble(kFilmPrice, NewPrice(Round));
        DozTableSetRecord(Film, FilmRec.Data(), 0);
        if (R = DozTableEditConfirm(Film); R != 0) return Fail("price", R);
        return true;
      }
      case kLend:  // the new film
        DozTableAppend(Lending);
        DozTableGetRecord(Lending, LendRec.Data(), 0);
        LendRec.SetInt32(kLendFilm, Round + 1);
        LendRec.SetWide(kLendWho, Borrower(Round));
        LendRec.SetInt32(kLendLent, Day(Round));
        DozTableSetRecord(Lending, LendRec.Data(), 0);
        if (R = DozTableAppendConfirm(Lending); R != 0) return Fail("lend", R);
        return true;
      case kTakeBack:  // the film lent half as many rounds ago
        LendKey.SetInt32(kLendFilm, TakenBack(Round) + 1);
        Exact = true;
        if (DozTableLocateRec2(Lending, u"ByFilm", LendKey.Data(), 1, Exact) <= 0 || !Exact) return true;
        if (R = DozTableEdit(Lending); R != 0) return Fail("edit lending", R);
        DozTableGetRecord(Lending, LendRec.Data(), 0);
        LendRec.SetInt32(kLendReturned, Day(Round));
        DozTableSetRecord(Lending, LendRec.Data(), 0);
        if (R = DozTableEditConfirm(Lending); R != 0) return Fail("take back", R);
        return true;
      case kChanges:
        break;
    }
    return false;
  }
};

bool RunEngine(const std::string& Dir8, int32_t Rounds, int32_t CacheKiB, Figures& F) {
  RegisterHandleInterfaceSteps();
  EngineStartup();
  struct Shutdown {
    ~Shutdown() { EngineShutdown(); }
  } AtEnd;
  const String Dir = rtl::FromUtf8(Dir8);
  int16_t R = bench::MakeTable(Dir + u"/film.tdbt",
                               {{u"Id", kColumnTypeRecordId, 1, 0},
                                {u"Title", kColumnTypeWideString, 60, kColumnNullable},
                                {u"Price", kColumnTypeFloat, 0, kColumnNullable},
                                {u"Notes", kColumnTypeWideMemo, 0, 0}},
                               {{u"ByTitle", u"Title"}, {u"ByPrice", u"Price"}});
  if (R >= 0)
    R = bench::MakeTable(Dir + u"/lending.tdbt",
                         {{u"Id", kColumnTypeRecordId, 1, 0},
                          {u"Film", kColumnTypeInteger, 0, kColumnNullable},
                          {u"Who", kColumnTypeWideString, 40, kColumnNullable},
                          {u"Lent", kColumnTypeDate, 0, kColumnNullable},
                          {u"Returned", kColumnTypeDate, 0, kColumnNullable}},
                         {{u"ByFilm", u"Film"}, {u"ByWho", u"Who"}});
  if (R < 0) return Fail("create", R);
  const int16_t Sess = DozSessCreate(Dir.c_str());
  if (Sess < 1) return Fail("session", Sess);
  if (R = DozSessOpenDb(Sess, Dir.c_str(), u"", u"", CacheKiB, 0); R != 0) return Fail("open", R);
  const int16_t Film = OpenTable(Sess, u"film"), Lending = OpenTable(Sess, u"lending");
  if (Film <= 0 || Lending <= 0) return Fail("open tables", Film <= 0 ? Film : Lending);
  bool Ok = false;
  {
    TEngineSide Side{Sess, Film, Lending};
    Ok = RunWorkload(Side, Rounds, F);
  }
  DozTableDelete(Film);
  DozTableDelete(Lending);
  DozSessDelete(Sess);
  return Ok;
}

// ---- SQLite ----
bool Exec(sqlite3* Db, const char* Sql) {
  char* Err = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Err) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", Err);
  sqlite3_free(Err);
  return false;
}

struct Statement {
  Statement(sqlite3* Db, const char* Sql) { sqlite3_prepare_v2(Db, Sql, -1, &S, nullptr); }
  ~Statement() { sqlite3_finalize(S); }
  Statement& Text(int I, const String& V) {
    const std::string U = rtl::ToUtf8(V);
    sqlite3_bind_text(S, I, U.c_str(), static_cast<int>(U.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Int(int I, int64_t V) {
    sqlite3_bind_int64(S, I, V);
    return *this;
  }
  Statement& Real(int I, double V) {
    sqlite3_bind_double(S, I, V);
    return *this;
  }
  bool Done() {
    const bool Ok = sqlite3_step(S) == SQLITE_DONE;
    sqlite3_reset(S);
    return Ok;
  }
  sqlite3_stmt* S = nullptr;
};

// SQLite's side of a workload: its statements prepared on an open database.
struct TSqliteSide {
  explicit TSqliteSide(sqlite3* Db) : Db(Db) {}
  sqlite3* Db;
  Statement BeginS{Db, "BEGIN"}, CommitS{Db, "COMMIT"};
  Statement Insert{Db, "INSERT INTO film(id, title, price, notes) VALUES(?, ?, ?, ?)"};
  Statement Find{Db, "SELECT id, title, price, notes FROM film WHERE title >= ? ORDER BY title LIMIT 1"};
  Statement Reprice{Db, "UPDATE film SET price = ? WHERE id = ?"};
  Statement Lend{Db, "INSERT INTO lending(film, who, lent) VALUES(?, ?, ?)"};
  Statement TakeBack{Db, "UPDATE lending SET returned = ? WHERE film = ?"};

  bool Begin() { return BeginS.Done(); }
  bool Commit() { return CommitS.Done(); }
  bool Change(TChange C, int32_t Round, Figures& F) {
    switch (C) {
      case kAddFilm:
        return Insert.Int(1, Round + 1).Text(2, Title(Round)).Real(3, Price(Round)).Text(4, Notes(Round)).Done();
      case kReprice: {
        const std::string Prefix = rtl::ToUtf8(TitlePrefix(Round));
        sqlite3_bind_text(Find.S, 1, Prefix.c_str(), static_cast<int>(Prefix.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(Find.S) != SQLITE_ROW) {
          sqlite3_reset(Find.S);
          return true;
        }
        const int64_t Id = sqlite3_column_int64(Find.S, 0);
        const auto* Found = reinterpret_cast<const char*>(sqlite3_column_text(Find.S, 1));
        const bool Matches = Found != nullptr && std::strncmp(Found, Prefix.c_str(), Prefix.size()) == 0;
        sqlite3_column_double(Find.S, 2);
        sqlite3_column_text(Find.S, 3);
        sqlite3_reset(Find.S);
        if (!Matches) return true;
        ++F.Found;
        return Reprice.Real(1, NewPrice(Round)).Int(2, Id).Done();
      }
      case kLend:
        return Lend.Int(1, Round + 1).Text(2, Borrower(Round)).Int(3, Day(Round)).Done();
      case kTakeBack:
        return TakeBack.Int(1, Day(Round)).Int(2, TakenBack(Round) + 1).Done();
      case kChanges:
        break;
    }
    return false;
  }
};

bool RunSqlite(const std::string& File, bool Wal, int32_t Rounds, int32_t CacheKiB, Figures& F) {
  sqlite3* Db = nullptr;
  if (sqlite3_open(File.c_str(), &Db) != SQLITE_OK) return false;
  bench::RegisterEngineCollation(Db);
  bench::SetSqliteCache(Db, CacheKiB);
  if (!Exec(Db, Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE") ||
      !Exec(Db, "PRAGMA synchronous=FULL") ||
      !Exec(Db,
            "CREATE TABLE film(id INTEGER PRIMARY KEY, title TEXT COLLATE DOZ, price REAL, notes TEXT);"
            "CREATE INDEX film_title ON film(title); CREATE INDEX film_price ON film(price);"
            "CREATE TABLE lending(id INTEGER PRIMARY KEY, film INTEGER, who TEXT COLLATE DOZ, "
            "lent INTEGER, returned INTEGER);"
            "CREATE INDEX lending_film ON lending(film); CREATE INDEX lending_who ON lending(who);"))
    return false;
  bool Ok = false;
  {
    TSqliteSide Side(Db);
    Ok = RunWorkload(Side, Rounds, F);
  }
  sqlite3_close(Db);
  return Ok;
}

// The figures of one workload size on every side, printed as they come.
struct TSizeFigures {
  int32_t Rounds = 0;
  double EngineUs = 0, WalUs = 0, DeleteUs = 0;
  double EngineSyncs = 0, WalSyncs = 0, DeleteSyncs = 0;
  double EnginePeak = 0;
};

TSizeFigures RunSize(int32_t Rounds, int32_t CacheKiB, int Runs, bool EngineOnly) {
  const bool Large = gWorkload == TWorkload::Large;
  const std::string Base = "/tmp/session_bench_" + std::to_string(getpid());
  std::vector<Figures> Engine, Wal, Delete;
  double EnginePeak = 0, WalPeak = 0, DeletePeak = 0, EngineFiles = 0, WalFiles = 0, DeleteFiles = 0;
  for (int Run = 0; Run < Runs; ++Run) {
    std::filesystem::remove_all(Base);
    const std::string EngineDir = bench::SideDir(Base, "engine"), WalDir = bench::SideDir(Base, "wal"),
                      DeleteDir = bench::SideDir(Base, "delete");
    Engine.push_back(bench::InChild<Figures>(
        [&](Figures& F) { return RunEngine(EngineDir, Rounds, CacheKiB, F); }, EnginePeak));
    if (!EngineOnly) {
      Wal.push_back(bench::InChild<Figures>(
          [&](Figures& F) { return RunSqlite(WalDir + "/films.sqlite", true, Rounds, CacheKiB, F); }, WalPeak));
      Delete.push_back(bench::InChild<Figures>(
          [&](Figures& F) { return RunSqlite(DeleteDir + "/films.sqlite", false, Rounds, CacheKiB, F); },
          DeletePeak));
    }
    EngineFiles = bench::DirMiB(EngineDir);
    WalFiles = bench::DirMiB(WalDir);
    DeleteFiles = bench::DirMiB(DeleteDir);
  }
  std::filesystem::remove_all(Base);
  if (EngineOnly) Wal = Delete = Engine;
  const char* Grouping = Large ? "all of them one durable transaction"
                         : gWorkload == TWorkload::OneTable ? "four durable one-table commits each"
                                                            : "one durable transaction each";
  std::printf("%d rounds, %s, after %d stored; cache %d KiB on every side (median of %d runs)\n", Rounds,
              Grouping, gStored, CacheKiB, Runs);
  std::printf("%-34s %12s %12s %12s\n", "", "engine", "sqlite WAL", "sqlite DELETE");
  const auto Row = [](const char* What, double E, double W, double D) {
    std::printf("%-34s %12.3f %12.3f %12.3f\n", What, E, W, D);
  };
  TSizeFigures Out;
  Out.Rounds = Rounds;
  const double E = Out.EngineUs = bench::Median(Engine, &Figures::CommitUs),
               W = Out.WalUs = bench::Median(Wal, &Figures::CommitUs),
               D = Out.DeleteUs = bench::Median(Delete, &Figures::CommitUs);
  Row(Large ? "ms per transaction" : "us per commit", Large ? E / 1000 : E, Large ? W / 1000 : W,
      Large ? D / 1000 : D);
  Row("engine / sqlite", 1.0, W > 0 ? E / W : 0, D > 0 ? E / D : 0);
  const double SE = Out.EngineSyncs = bench::Median(Engine, &Figures::SyncsPerCommit),
               SW = Out.WalSyncs = bench::Median(Wal, &Figures::SyncsPerCommit),
               SD = Out.DeleteSyncs = bench::Median(Delete, &Figures::SyncsPerCommit);
  Row(Large ? "syncs per transaction" : "syncs per commit", SE, SW, SD);
  Row("engine syncs / sqlite syncs", 1.0, SW > 0 ? SE / SW : 0, SD > 0 ? SE / SD : 0);
  Row(Large ? "ms in syncs per transaction" : "us in syncs per commit",
      bench::Median(Engine, &Figures::SyncUsPerCommit) / (Large ? 1000 : 1),
      bench::Median(Wal, &Figures::SyncUsPerCommit) / (Large ? 1000 : 1),
      bench::Median(Delete, &Figures::SyncUsPerCommit) / (Large ? 1000 : 1));
  Row("peak memory (MiB)", EnginePeak, WalPeak, DeletePeak);
  Row("files (MiB)", EngineFiles, WalFiles, DeleteFiles);
  Out.EnginePeak = EnginePeak;
  std::printf("timed commits per run: %lld\n", static_cast<long long>(Engine.back().Commits));
  const int64_t FoundE = Engine.back().Found, FoundS = Wal.back().Found;
  if (FoundE != FoundS)
    std::printf("  prefix lookups found: the engine %lld, SQLite %lld\n", static_cast<long long>(FoundE),
                static_cast<long long>(FoundS));
  std::fflush(stdout);
  return Out;
}

}  // namespace

int main(int argc, char** argv) {
  bool EngineOnly = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    EngineOnly = EngineOnly || Arg == "--engine-only";
    if (Arg == "--one-table") gWorkload = TWorkload::OneTable;
    if (Arg == "--large") gWorkload = TWorkload::Large;
    if (Arg.rfind("--stored=", 0) == 0) gStored = std::atoi(Arg.c_str() + 9);
  }
  const bool Large = gWorkload == TWorkload::Large;
  // A large transaction without a count: every size, syncs and ratios side by side at the end.
  std::vector<int32_t> Sizes;
  if (const int64_t Count = bench::CountFromArgs(argc, argv, 1, 0); Count > 0)
    Sizes.push_back(static_cast<int32_t>(Count));
  else if (Large)
    Sizes = {5000, 10000, 20000, 40000, 80000};
  else
    Sizes.push_back(20000);
  const std::vector<int32_t> Caches = bench::CacheSizesFromArgs(argc, argv);
  const int32_t CacheKiB =
      Caches.size() == 1 ? Caches[0] : Large ? bench::kSqliteDefaultCacheKiB : bench::kLargeCacheKiB;
  const int Runs = bench::RunsFromArgs(argc, argv);
  std::vector<TSizeFigures> All;
  for (const int32_t Rounds : Sizes) All.push_back(RunSize(Rounds, CacheKiB, Runs, EngineOnly));
  if (All.size() < 2) return 0;
  std::printf("\nevery size, after %d stored: syncs per transaction, time ratios, the engine's peak memory\n",
              gStored);
  std::printf("%8s %10s %10s %10s %12s %12s %10s\n", "rounds", "engine", "sqlite WAL", "DELETE",
              "engine/WAL", "engine/DEL", "peak MiB");
  for (const TSizeFigures& F : All)
    std::printf("%8d %10.1f %10.1f %10.1f %12.3f %12.3f %10.1f\n", F.Rounds, F.EngineSyncs, F.WalSyncs,
                F.DeleteSyncs, F.WalUs > 0 ? F.EngineUs / F.WalUs : 0,
                F.DeleteUs > 0 ? F.EngineUs / F.DeleteUs : 0, F.EnginePeak);
  return 0;
}
