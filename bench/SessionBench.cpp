// SessionBench: an application-like session of durable transactions through the flat handle
// interface, next to SQLite doing the same in WAL and in rollback-journal (DELETE) mode. A film
// table (record id, Hungarian title, price, a 200-character memo; indexes on title and price)
// and a lending table (record id, film id, borrower, lent and returned day; indexes on film and
// borrower) start empty; each round is one transaction:
//   insert a film (with its memo); find a film by a title prefix (the first title at or after
//   it, read whole); change that film's price; lend the new film; take back the film lent
//   half as many rounds ago;
// then the commit. 20,000 rounds by default.
// Fair terms: every commit is durable on all three sides — the engine syncs the group file that
// holds both tables' commit sections (what the commit writes) before a commit returns, and the
// table files at the group's checkpoint, as SQLite's WAL does its database; SQLite runs with
// synchronous=FULL (WAL: the log synced at each commit; DELETE: the journal and the database
// synced at each commit). Both read the found film whole inside the round's transaction: the
// engine its record and its memo (from the memo file), SQLite every column of the row. Equal page
// caches (40 MiB unless --cache=KiB names one). Each side runs in a child process of its own,
// kRuns times (--runs=N), the sides taking turns; the figures are medians. Prints
// microseconds per round, the ratios to each SQLite mode, the syncs (fsync, fdatasync) per
// commit of each side and the microseconds spent in them (added up over threads: the disk's
// share of a round), peak resident memory and the size of the files.
// With --stored=N, N rounds made the same way (untimed) come first: an application after a while
// of use (10,000 films with --cache=2000 stands for a year of it).
// Usage: session_bench [rounds] [--cache=KiB] [--runs=N] [--stored=N] [--engine-only]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

struct Figures {
  double RoundUs = 0;
  double SyncsPerCommit = 0;
  double SyncUsPerCommit = 0;  // time in syncs, added up over threads
  int64_t Found = 0;  // rounds whose prefix found a film
};

// The clock and the syncs from the first timed round on.
struct TTimed {
  int64_t Syncs = bench::SyncCount();
  double SyncUs = bench::SyncMicros();
  Clock::time_point Start = Clock::now();
  // Rounds timed rounds are over: their figures per round.
  void Record(Figures& F, int32_t Rounds) const {
    F.RoundUs = Micros(Clock::now() - Start) / Rounds;
    F.SyncsPerCommit = static_cast<double>(bench::SyncCount() - Syncs) / Rounds;
    F.SyncUsPerCommit = (bench::SyncMicros() - SyncUs) / Rounds;
  }
};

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
  bench::Record FilmRec(Film), Key(Film), LendRec(Lending), LendKey(Lending);
  std::vector<uint8_t> MemoBuffer;

  TTimed Timed;
  for (int32_t Round = 0; Round < gStored + Rounds; ++Round) {
    if (Round == gStored && gStored > 0) Timed = TTimed();  // the stored rounds: untimed
    if (R = DozSessBeginTransaction(Sess); R != 0) return Fail("begin", R);
    // Insert a film with its memo.
    DozTableAppend(Film);
    DozTableGetRecord(Film, FilmRec.Data(), 0);
    FilmRec.SetWide(kFilmTitle, Title(Round));
    FilmRec.SetDouble(kFilmPrice, Price(Round));
    DozTableSetRecord(Film, FilmRec.Data(), 0);
    const String Memo = Notes(Round);
    DozTableSetBlob(Film, kFilmNotes, Memo.data(), static_cast<uint32_t>(Memo.size() * 2));
    if (R = DozTableAppendConfirm(Film); R != 0) return Fail("append film", R);
    // Find the first film at or after a title prefix, read it, change its price.
    const String Prefix = TitlePrefix(Round);
    Key.SetWide(kFilmTitle, Prefix);
    bool Exact = false;
    if (DozTableLocateRec2(Film, u"ByTitle", Key.Data(), 1, Exact) > 0) {
      // The found film read whole: its record and its memo.
      DozTableGetRecord(Film, FilmRec.Data(), 0);
      int16_t BlobType = 0;
      if (const int32_t Size = DozTableInitGetBlob(Film, kFilmNotes, -1, BlobType); Size > 0) {
        MemoBuffer.resize(static_cast<size_t>(Size));
        if (R = DozTablePerformGetBlob(Film, MemoBuffer.data(), Size); R != 0) return Fail("read memo", R);
      }
      if (FilmRec.GetWide(kFilmTitle).compare(0, Prefix.size(), Prefix) == 0) {
        ++F.Found;
        if (R = DozTableEdit(Film); R != 0) return Fail("edit film", R);
        DozTableGetRecord(Film, FilmRec.Data(), 0);
        FilmRec.SetDouble(kFilmPrice, NewPrice(Round));
        DozTableSetRecord(Film, FilmRec.Data(), 0);
        if (R = DozTableEditConfirm(Film); R != 0) return Fail("price", R);
      }
    }
    // Lend the new film.
    DozTableAppend(Lending);
    DozTableGetRecord(Lending, LendRec.Data(), 0);
    LendRec.SetInt32(kLendFilm, Round + 1);
    LendRec.SetWide(kLendWho, Borrower(Round));
    LendRec.SetInt32(kLendLent, Day(Round));
    DozTableSetRecord(Lending, LendRec.Data(), 0);
    if (R = DozTableAppendConfirm(Lending); R != 0) return Fail("lend", R);
    // Take back the film lent half as many rounds ago.
    LendKey.SetInt32(kLendFilm, TakenBack(Round) + 1);
    Exact = true;
    if (DozTableLocateRec2(Lending, u"ByFilm", LendKey.Data(), 1, Exact) > 0 && Exact) {
      if (R = DozTableEdit(Lending); R != 0) return Fail("edit lending", R);
      DozTableGetRecord(Lending, LendRec.Data(), 0);
      LendRec.SetInt32(kLendReturned, Day(Round));
      DozTableSetRecord(Lending, LendRec.Data(), 0);
      if (R = DozTableEditConfirm(Lending); R != 0) return Fail("take back", R);
    }
    if (R = DozSessEndTransaction(Sess); R != 0) return Fail("commit", R);
  }
  Timed.Record(F, Rounds);
  DozTableDelete(Film);
  DozTableDelete(Lending);
  DozSessDelete(Sess);
  return true;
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
  {
    Statement Begin(Db, "BEGIN"), Commit(Db, "COMMIT");
    Statement Insert(Db, "INSERT INTO film(id, title, price, notes) VALUES(?, ?, ?, ?)");
    Statement Find(Db, "SELECT id, title, price, notes FROM film WHERE title >= ? ORDER BY title LIMIT 1");
    Statement Reprice(Db, "UPDATE film SET price = ? WHERE id = ?");
    Statement Lend(Db, "INSERT INTO lending(film, who, lent) VALUES(?, ?, ?)");
    Statement TakeBack(Db, "UPDATE lending SET returned = ? WHERE film = ?");
    TTimed Timed;
    for (int32_t Round = 0; Round < gStored + Rounds; ++Round) {
      if (Round == gStored && gStored > 0) Timed = TTimed();  // the stored rounds: untimed
      if (!Begin.Done()) return false;
      if (!Insert.Int(1, Round + 1).Text(2, Title(Round)).Real(3, Price(Round)).Text(4, Notes(Round)).Done())
        return false;
      const std::string Prefix = rtl::ToUtf8(TitlePrefix(Round));
      sqlite3_bind_text(Find.S, 1, Prefix.c_str(), static_cast<int>(Prefix.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(Find.S) == SQLITE_ROW) {
        const int64_t Id = sqlite3_column_int64(Find.S, 0);
        const auto* Found = reinterpret_cast<const char*>(sqlite3_column_text(Find.S, 1));
        const bool Matches = Found != nullptr && std::strncmp(Found, Prefix.c_str(), Prefix.size()) == 0;
        sqlite3_column_double(Find.S, 2);
        sqlite3_column_text(Find.S, 3);
        sqlite3_reset(Find.S);
        if (Matches) {
          ++F.Found;
          if (!Reprice.Real(1, NewPrice(Round)).Int(2, Id).Done()) return false;
        }
      } else {
        sqlite3_reset(Find.S);
      }
      if (!Lend.Int(1, Round + 1).Text(2, Borrower(Round)).Int(3, Day(Round)).Done()) return false;
      if (!TakeBack.Int(1, Day(Round)).Int(2, TakenBack(Round) + 1).Done()) return false;
      if (!Commit.Done()) return false;
    }
    Timed.Record(F, Rounds);
  }
  sqlite3_close(Db);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto Rounds = static_cast<int32_t>(bench::CountFromArgs(argc, argv, 1, 20000));
  const std::vector<int32_t> Caches = bench::CacheSizesFromArgs(argc, argv);
  const int32_t CacheKiB = Caches.size() == 1 ? Caches[0] : bench::kLargeCacheKiB;
  const int Runs = bench::RunsFromArgs(argc, argv);
  bool EngineOnly = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    EngineOnly = EngineOnly || Arg == "--engine-only";
    if (Arg.rfind("--stored=", 0) == 0) gStored = std::atoi(Arg.c_str() + 9);
  }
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
  std::printf("%d rounds, one durable transaction each, after %d stored; cache %d KiB on every side "
              "(median of %d runs)\n",
              Rounds, gStored, CacheKiB, Runs);
  std::printf("%-34s %12s %12s %12s\n", "", "engine", "sqlite WAL", "sqlite DELETE");
  const auto Row = [](const char* What, double E, double W, double D) {
    std::printf("%-34s %12.3f %12.3f %12.3f\n", What, E, W, D);
  };
  const double E = bench::Median(Engine, &Figures::RoundUs), W = bench::Median(Wal, &Figures::RoundUs),
               D = bench::Median(Delete, &Figures::RoundUs);
  Row("us per round", E, W, D);
  Row("engine / sqlite", 1.0, W > 0 ? E / W : 0, D > 0 ? E / D : 0);
  Row("syncs per commit", bench::Median(Engine, &Figures::SyncsPerCommit),
      bench::Median(Wal, &Figures::SyncsPerCommit), bench::Median(Delete, &Figures::SyncsPerCommit));
  Row("us in syncs per commit", bench::Median(Engine, &Figures::SyncUsPerCommit),
      bench::Median(Wal, &Figures::SyncUsPerCommit),
      bench::Median(Delete, &Figures::SyncUsPerCommit));
  Row("peak memory (MiB)", EnginePeak, WalPeak, DeletePeak);
  Row("files (MiB)", EngineFiles, WalFiles, DeleteFiles);
  const int64_t FoundE = Engine.back().Found, FoundS = Wal.back().Found;
  if (FoundE != FoundS)
    std::printf("  prefix lookups found: the engine %lld, SQLite %lld\n", static_cast<long long>(FoundE),
                static_cast<long long>(FoundS));
  return 0;
}
