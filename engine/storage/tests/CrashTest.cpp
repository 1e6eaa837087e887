// The crash test: worker processes (storage_crashworker) run random transactions on one table
// and are killed with SIGKILL at random moments, also inside a commit. After every kill of the
// only worker the table holds every reported commit whole, the unfinished transaction whole or
// not at all and nothing else; the check reports nothing and the table takes writes. With two
// workers, one is killed at a time and the other goes on: it finds the dead session, rolls its
// log back and keeps committing; at the end the same holds for both. Workers that write two
// tables together die around a reader process, which must only ever wait for them.
//
// Each test runs in parts (the parameter), each on a table of its own with a seed of its own, so
// that ctest runs the parts side by side. ctest runs a few kills per part; DOZ_CRASH_KILLS=<count>
// runs that many in each part by hand, DOZ_CRASH_READER_ROUNDS=<count> that many rounds of the
// reader's test (docs/crash-testing.md).
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/tests/ChildProcess.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"
#include "engine/storage/tests/CrashTestSupport.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;
using namespace doz::crashtest;
using namespace std::chrono_literals;

// Where the worker program is: DOZ_CRASH_HELPERS names a copy for a long run by hand, so that
// the build can go on meanwhile.
std::string HelperDir() {
  const char* dir = std::getenv("DOZ_CRASH_HELPERS");
  return dir && *dir ? dir : DOZ_TEST_HELPER_DIR;
}

// A count from the environment variable Name, or Default.
int Count(const char* Name, int Default) {
  const char* count = std::getenv(Name);
  return count && std::atoi(count) > 0 ? std::atoi(count) : Default;
}

// The parts the kill tests and the test of workers run to their end are run in (the parameter
// is the part's number).
constexpr int kKillParts = 3;
constexpr int kRoundParts = 7;
constexpr int kReaderParts = 2;

// One worker process and what its reports say: the committed films and the actions of the
// transaction it had begun.
class Worker {
 public:
  // Without Transactions the worker runs until it is killed (Table: one or more tables,
  // separated by commas). Pause and Wait, when given: the random part of its pause between two
  // transactions and its lock waits, in ms.
  Worker(const std::string& Table, uint32_t Station, uint32_t Seed, int Transactions = -1,
         int Pause = 0, int Wait = 0)
      : FProcess(HelperDir() + "/storage_crashworker",
                 Arguments(Table, Station, Seed, Transactions, Pause, Wait)) {}

  // Reads what the worker reported within Wait, or until the line Last; the number of commits
  // seen.
  int Read(std::chrono::milliseconds Wait, const std::string& Last = "") {
    const auto deadline = std::chrono::steady_clock::now() + Wait;
    int commits = 0;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return commits;
      const std::string line = FProcess.Line(left);
      if (line == "timeout" || line == "eof") return commits;
      if (!Last.empty() && line == Last) return commits;
      commits += Take(line);
    }
  }
  // Reads until the worker's next commit, at most for Wait; whether it committed.
  bool NextCommit(std::chrono::milliseconds Wait) {
    const auto deadline = std::chrono::steady_clock::now() + Wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const std::string line = FProcess.Line(left);
      if (line == "timeout" || line == "eof") return false;
      if (Take(line) > 0) return true;
    }
  }
  // Reads until the worker has begun a transaction (it holds its tables then), at most for
  // Wait; the commits seen.
  int ReadIntoTransaction(std::chrono::milliseconds Wait) {
    const auto deadline = std::chrono::steady_clock::now() + Wait;
    int commits = 0;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return commits;
      const std::string line = FProcess.Line(left);
      if (line == "timeout" || line == "eof") return commits;
      commits += Take(line);
      if (line == "B") return commits;
    }
  }
  // Kills the worker and takes every report it wrote before.
  void Kill() {
    FProcess.Kill();
    for (std::string line = FProcess.Line(5); line != "eof" && line != "timeout";
         line = FProcess.Line(5))
      Take(line);
  }
  // Whether the worker opened the table within a minute; else what it said is an error.
  bool Ready() {
    const std::string line = FProcess.Line(60);
    if (line != "ready") Errors.push_back("not ready: " + line);
    return line == "ready";
  }
  // The worker's exit code once it ended by itself (-1 when it had to be killed after Seconds).
  int Exit(int Seconds) { return FProcess.Wait(Seconds); }
  const std::vector<std::string>& Pending() const { return FPending; }
  std::vector<std::string> Errors;

  // The films the commits reported; shared by every worker of one station.
  TableModel* Committed = nullptr;

 private:
  int Take(const std::string& Line) {
    if (Line == "B" || Line == "R") {
      FPending.clear();
    } else if (Line == "C") {
      for (const std::string& action : FPending)
        if (!ApplyAction(*Committed, action)) Errors.push_back("does not fit: " + action);
      FPending.clear();
      return 1;
    } else if (!Line.empty() && (Line[0] == 'I' || Line[0] == 'U' || Line[0] == 'D')) {
      FPending.push_back(Line);
    } else if (Line != "ready") {
      Errors.push_back(Line);
    }
    return 0;
  }

  static std::vector<std::string> Arguments(const std::string& Table, uint32_t Station,
                                            uint32_t Seed, int Transactions, int Pause,
                                            int Wait) {
    std::vector<std::string> args = {Table, std::to_string(Station), std::to_string(Seed)};
    if (Transactions >= 0 || Pause > 0) args.push_back(std::to_string(Transactions));
    if (Pause > 0) args.push_back(std::to_string(Pause));
    if (Pause > 0 && Wait > 0) args.push_back(std::to_string(Wait));
    return args;
  }

  testdir::ChildProcess FProcess;
  std::vector<std::string> FPending;
};

class CrashTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
    CreateRelationList();
    ASSERT_EQ(0, CreateCrashTable(FSession, Path()));
  }
  void TearDown() override { FreeRelationList(); }
  String Path() const { return FDir.Path("films.tdbt"); }

  // Whether Found is Expected after some of the Pending transactions (one per worker that was
  // killed, each whole or not at all); then Expected becomes it, and those found whole count as
  // committed.
  bool Matches(const TableModel& Found, TableModel& Expected,
               const std::vector<std::vector<std::string>>& Pending) {
    for (size_t whole = 0; whole < (size_t{1} << Pending.size()); ++whole) {
      TableModel after = Expected;
      bool fits = true;
      int applied = 0;
      for (size_t p = 0; p < Pending.size(); ++p) {
        if ((whole & (size_t{1} << p)) == 0) continue;
        if (Pending[p].empty()) fits = false;
        for (const std::string& action : Pending[p]) fits = fits && ApplyAction(after, action);
        ++applied;
      }
      if (!fits || Found != after) continue;
      Expected = after;
      FWholeUnfinished += applied;
      return true;
    }
    return false;
  }

  // Opens the table in a new session (which rolls back what dead workers left) and compares it
  // with Expected, or with Expected after some of the Pending transactions (Matches). Then the
  // check must be clean, and the table must take a write.
  void Verify(const String& Table, TableModel& Expected,
              const std::vector<std::vector<std::string>>& Pending, const std::string& Where) {
    TableSession session(++FStation);
    int16_t result = 0;
    auto table = OpenFilms(session, Table, 15, &result);
    ASSERT_NE(nullptr, table) << Where << ": open " << result << " "
                              << rtl::ToUtf8(session.Services.LastErrorMsg());
    std::string error;
    const TableModel found = ReadModel(*table, error);
    EXPECT_EQ(error, "") << Where;
    EXPECT_TRUE(Matches(found, Expected, Pending))
        << Where << ": " << found.size() << " films found, " << Expected.size() << " committed\n"
        << DescribeDifference(found, Expected);
    CheckReport report(session.Services);
    EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
    EXPECT_EQ(report.Rows(), std::vector<std::string>{}) << Where;
    // The table takes writes: a film of the test's own, committed at once.
    const int32_t no = 9000 + static_cast<int32_t>(++FWrites);
    EXPECT_LT(0, AppendFilm(*table, no)) << Where;
    Expected[FilmTitle(no)] =
        FilmValues{static_cast<uint32_t>(std::hash<std::string>()(FilmNotes(no))), 300,
                   static_cast<uint32_t>(std::hash<std::string>()(FilmPic(no))), 600};
    EXPECT_EQ(0, table->Close());
  }

  int KillRound(const String& Path, int First, int Last);

  testdir::TempDirectory FDir{"dozcrash"};
  TableSession FSession{4711};
  uint32_t FStation = 6000;
  uint32_t FWrites = 0;
  int FWholeUnfinished = 0;
  std::chrono::milliseconds FLongestSurvivorWait{0};
  std::mt19937 FRandom{20261212u + static_cast<uint32_t>(GetParam())};
};

TEST_P(CrashTest, KilledWorkerLosesNoCommitAndLeavesACleanTable) {
  const int kills = Count("DOZ_CRASH_KILLS", 4);
  TableModel committed;
  int commits = 0;
  for (int k = 0; k < kills; ++k) {
    const std::string where = "kill " + std::to_string(k + 1);
    Worker worker(FDir.Path8("films.tdbt"), 11, FRandom());
    worker.Committed = &committed;
    ASSERT_TRUE(worker.Ready()) << where;
    // The last kill of a part that has seen no commit yet (a loaded machine slows the workers)
    // comes after one, so that every part has commits to lose.
    if (k + 1 == kills && commits == 0) commits += worker.NextCommit(30s) ? 1 : 0;
    // A random moment: often in the first transactions, sometimes after many.
    commits += worker.Read(std::chrono::milliseconds(FRandom() % 400));
    worker.Kill();
    ASSERT_EQ(worker.Errors, std::vector<std::string>{}) << where;
    Verify(Path(), committed, {worker.Pending()}, where);
    if (HasFatalFailure() || HasFailure()) break;
  }
  // Under a heavily loaded machine a worker may commit little before its kill: the rounds only
  // prove something when some commits were there to lose.
  EXPECT_GT(commits, 0) << "the workers committed";
  std::printf("%d kills, %d commits, %d unfinished transactions found whole\n", kills, commits,
              FWholeUnfinished);
}

// Kills per round of the two-worker test: each round has a table of its own, so that a
// failure names a round whose history is short, and a long run's tables stay small.
constexpr int kKillsPerRound = 25;

TEST_P(CrashTest, SurvivingWorkerRollsBackTheKilledOneAndGoesOn) {
  const int kills = Count("DOZ_CRASH_KILLS", 3);
  int commits = 0;
  for (int first = 0; first < kills && !HasFailure(); first += kKillsPerRound) {
    const int round = first / kKillsPerRound + 1;
    const std::string dir = FDir.Path8("round" + std::to_string(round));
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const std::string table = dir + "/films.tdbt";
    const String path = rtl::FromUtf8(table);
    ASSERT_EQ(0, CreateCrashTable(FSession, path));
    commits += KillRound(path, first, std::min(kills, first + kKillsPerRound));
    std::filesystem::remove_all(dir);
  }
  EXPECT_GT(commits, 0) << "the workers committed";
  std::printf("%d kills, %d commits; the longest wait from a kill to the survivor's next commit: "
              "%lld ms\n",
              kills, commits, static_cast<long long>(FLongestSurvivorWait.count()));
}

// Kills First+1 .. Last of the two-worker test on the table at Path; the commits seen.
int CrashTest::KillRound(const String& Path, int First, int Last) {
  TableModel committed;
  const std::string table = rtl::ToUtf8(Path);
  std::unique_ptr<Worker> workers[2];
  for (uint32_t w = 0; w < 2; ++w) {
    workers[w] = std::make_unique<Worker>(table, 21 + w, FRandom());
    workers[w]->Committed = &committed;
    EXPECT_TRUE(workers[w]->Ready());
  }
  int commits = 0;
  for (int k = First; k < Last; ++k) {
    const std::string where = "kill " + std::to_string(k + 1);
    for (auto& w : workers) commits += w->Read(std::chrono::milliseconds(FRandom() % 150));
    const uint32_t victim = FRandom() % 2;
    workers[victim]->Kill();
    EXPECT_EQ(workers[victim]->Errors, std::vector<std::string>{}) << where;
    // The survivor is never stuck: it commits again within a bounded time (it finds the dead
    // session while it waits for the table and rolls its log back).
    Worker& survivor = *workers[1 - victim];
    const auto killed = std::chrono::steady_clock::now();
    const bool again = survivor.NextCommit(30s);
    FLongestSurvivorWait =
        std::max(FLongestSurvivorWait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - killed));
    EXPECT_TRUE(again) << where << ": the surviving worker commits no more";
    commits += again ? 1 : 0;
    // Meanwhile nobody touches the killed worker's films: they are what its commits say, with
    // its unfinished transaction whole or not at all; the check is clean.
    const std::string prefix = "W" + std::to_string(21 + victim) + "-";
    const auto own = [&prefix](const TableModel& M) {
      TableModel out;
      for (const auto& [title, v] : M)
        if (title.rfind(prefix, 0) == 0) out[title] = v;
      return out;
    };
    {
      TableSession session(++FStation);
      auto t = OpenFilms(session, Path);
      EXPECT_NE(nullptr, t) << where;
      if (!t) return commits;
      std::string error;
      // Read under one read lock: the survivor's deletes move records of a heap table, and a
      // walk while it writes could miss one.
      EXPECT_EQ(0, t->BeginRead(true)) << where;
      const TableModel found = own(ReadModel(*t, error));
      t->EndRead();
      EXPECT_EQ(error, "") << where;
      TableModel after = committed;
      bool fits = true;
      for (const std::string& action : workers[victim]->Pending())
        fits = fits && ApplyAction(after, action);
      if (fits && !workers[victim]->Pending().empty() && found == own(after))
        committed = after;
      else
        EXPECT_TRUE(found == own(committed))
            << where << ":\n" << DescribeDifference(found, own(committed)) << "pending:\n"
            << [&] {
                 std::string lines;
                 for (const std::string& action : workers[victim]->Pending()) lines += action + "\n";
                 return lines;
               }();
      CheckReport report(session.Services);
      EXPECT_EQ(0, t->Check(report.Relation(), nullptr));
      EXPECT_EQ(report.Rows(), std::vector<std::string>{}) << where;
      t->Close();
    }
    EXPECT_EQ(survivor.Errors, std::vector<std::string>{}) << where;
    if (HasFailure()) break;
    workers[victim] = std::make_unique<Worker>(table, 21 + victim, FRandom());
    workers[victim]->Committed = &committed;
    EXPECT_TRUE(workers[victim]->Ready()) << where << ": " << workers[victim]->Errors.back();
  }
  for (auto& w : workers) w->Kill();
  for (auto& w : workers) EXPECT_EQ(w->Errors, std::vector<std::string>{});
  if (HasFailure()) return commits;
  // Both gone: the whole table is what the commits say (each unfinished transaction whole or
  // not at all).
  const std::string where = "after kill " + std::to_string(Last);
  Verify(Path, committed, {workers[0]->Pending(), workers[1]->Pending()}, where);
  return commits;
}

// A reader among writers that die: two workers write the same films into two tables (each
// transaction in both, committed together) and are killed at random moments and started again
// a while later, while a third process (storage_crashopenworker walk) opens both tables again
// and again, read-only and writing in turn, and walks them as a cursor does, each record and
// its notes and picture read under a lock of their own. A dead writer's locks, and the roll-back
// of what it left, must only make a read wait, as a lock wait does, and the live writers only
// until the reader's turn: a waiting reader goes before a writer that comes back for the table
// after it began to wait. No open or read of the reader may fail with the lock error (104) (a
// failure says whether a dead worker was about: from its kill until its successor has logged
// in, and a moment more for the roll-back). The workers wait for a table as long as the engine
// does (20 s), the reader 5 s: a dead writer found only when a whole wait has run out keeps the
// reader waiting longer than that, and so did two writers taking turns while it waited, each
// coming back before the reader's next poll. Part 1 has its writers come back after 16 to 46 ms
// instead of 16 to 516. Each round has tables of its own and ends with
// every process killed: both tables then hold the same films, every acknowledged transaction,
// each unfinished one whole or not at all.
class CrashReaders : public CrashTest {
 protected:
  using Clock = std::chrono::steady_clock;
  // A killed worker: from its kill until its successor was ready (Clock::time_point::max()
  // until then).
  struct Death {
    Clock::time_point Killed, Replaced = Clock::time_point::max();
  };

  // The reader process and what it said.
  class Reader {
   public:
    Reader(const std::string& Tables, uint32_t Station)
        : FProcess(HelperDir() + "/storage_crashopenworker",
                   {"walk", Tables, std::to_string(Station), std::to_string(kWaitMs)}) {}
    // Takes what the reader said by now.
    void Take(const std::vector<Death>& Deaths) {
      constexpr std::chrono::milliseconds kSlice{10};
      for (std::string line = FProcess.Line(kSlice); line != "timeout" && line != "eof";
           line = FProcess.Line(kSlice))
        Judge(line, Deaths);
    }
    void Kill(const std::vector<Death>& Deaths) {
      Take(Deaths);
      FProcess.Kill();
    }
    int Passes = 0;
    int64_t Records = 0;
    int Failed = 0;                   // reads and opens that failed
    long long Longest = 0;            // the longest open or read, in ms
    std::vector<std::string> Faults;  // every failure, and lines not understood

   private:
    // The reader's lock wait: 1000 polls of 2..6 ms.
    static constexpr long long kWaitMs = 5000;
    // How long a roll-back of a dead worker's transaction may keep the table after the dead
    // worker was removed.
    static constexpr std::chrono::seconds kRollBack{2};

    void Judge(const std::string& Line, const std::vector<Death>& Deaths) {
      std::istringstream in(Line);
      std::string kind, what, table;
      long long at = 0, ms = 0;
      int code = 0;
      in >> kind;
      if (kind == "walked") {
        long long pass = 0, records = 0;
        in >> pass >> records;
        ++Passes;
        Records += records;
        return;
      }
      if ((kind != "fail" && kind != "slow") || !(in >> what >> table >> at >> ms >> code)) {
        Faults.push_back("said: " + Line);
        return;
      }
      Longest = std::max(Longest, ms);
      if (kind == "slow") return;
      ++Failed;
      // The reader's clock is this process's (the system's monotonic clock).
      const Clock::time_point began{std::chrono::milliseconds(at)};
      const Clock::time_point ended = began + std::chrono::milliseconds(ms);
      const bool deadAbout = std::any_of(Deaths.begin(), Deaths.end(), [&](const Death& D) {
        const Clock::time_point gone =
            D.Replaced == Clock::time_point::max() ? D.Replaced : D.Replaced + kRollBack;
        return D.Killed <= ended && began <= gone;
      });
      Faults.push_back(Line + (deadAbout ? " (a dead worker was about)" : ""));
    }

    testdir::ChildProcess FProcess;
  };

  // Reads what the workers say for Wait, a slice of each in turn.
  static int ReadWorkers(std::unique_ptr<Worker> (&Workers)[2], std::chrono::milliseconds Wait) {
    const auto deadline = Clock::now() + Wait;
    int commits = 0;
    do
      for (auto& w : Workers)
        if (w) commits += w->Read(std::chrono::milliseconds(20));
    while (Clock::now() < deadline);
    return commits;
  }

  // Both tables opened in one session (rolling back what dead workers left): they hold the
  // same films, which are Expected after some of Pending (Matches), and check clean.
  void VerifyTogether(const std::vector<String>& Tables, TableModel& Expected,
                      const std::vector<std::vector<std::string>>& Pending,
                      const std::string& Where) {
    TableSession session(++FStation);
    std::vector<TableModel> found;
    for (const String& path : Tables) {
      int16_t result = 0;
      auto table = OpenFilms(session, path, 15, &result);
      ASSERT_NE(nullptr, table) << Where << ": open " << result << " "
                                << rtl::ToUtf8(session.Services.LastErrorMsg());
      std::string error;
      found.push_back(ReadModel(*table, error));
      EXPECT_EQ(error, "") << Where;
      CheckReport report(session.Services);
      EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
      EXPECT_EQ(report.Rows(), std::vector<std::string>{}) << Where;
      EXPECT_EQ(0, table->Close());
    }
    EXPECT_TRUE(found[0] == found[1]) << Where << ": the tables differ (split)\n"
                                      << DescribeDifference(found[1], found[0]);
    EXPECT_TRUE(Matches(found[0], Expected, Pending))
        << Where << ": " << found[0].size() << " films found, " << Expected.size()
        << " committed\n"
        << DescribeDifference(found[0], Expected);
  }
};

TEST_P(CrashReaders, AReaderWaitsOutWritersKilledAroundItOverTwoTables) {
  const int rounds = Count("DOZ_CRASH_READER_ROUNDS", 1);
  constexpr int kKillsPerRound = 2;
  // The workers pause up to 500 ms between transactions (a transaction over both tables takes
  // some tens of ms): both pause at times, and the reader gets in, which a writer waiting for
  // the table holds off. In part 1 they pause up to 30 ms: one always holds or waits for the
  // table, and the reader gets in only in its turn. They wait for a table 20 s, as the engine
  // does.
  const int kPause = Count("DOZ_CRASH_READER_PAUSE", GetParam() == 1 ? 30 : 500);
  constexpr int kWorkerWaitMs = 20000;
  int commits = 0, kills = 0, passes = 0, failed = 0;
  int64_t records = 0;
  long long longest = 0;
  for (int round = 1; round <= rounds && !HasFailure(); ++round) {
    const std::string where = "round " + std::to_string(round);
    const std::string dir = FDir.Path8("readers" + std::to_string(round));
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const std::vector<String> paths = {rtl::FromUtf8(dir + "/films.tdbt"),
                                       rtl::FromUtf8(dir + "/others.tdbt")};
    for (const String& path : paths) ASSERT_EQ(0, CreateCrashTable(FSession, path));
    const std::string tables = rtl::ToUtf8(paths[0]) + "," + rtl::ToUtf8(paths[1]);
    TableModel committed;
    // Each worker started writes films of a station of its own: a dead worker's films stay as
    // its commits left them, with its unfinished transaction whole or not at all, until the end.
    uint32_t station = 40;
    const auto start = [&] {
      auto worker =
          std::make_unique<Worker>(tables, ++station, FRandom(), -1, kPause, kWorkerWaitMs);
      worker->Committed = &committed;
      EXPECT_TRUE(worker->Ready()) << where;
      return worker;
    };
    std::unique_ptr<Worker> workers[2] = {start(), start()};
    std::vector<std::vector<std::string>> unfinished;
    std::vector<Death> deaths;
    Reader reader(tables, 7000 + static_cast<uint32_t>(round));
    for (int k = 0; k < kKillsPerRound; ++k) {
      // A random moment, some dozen transactions in or a few; every other one inside a
      // transaction of the victim, which holds both tables then.
      commits += ReadWorkers(workers, std::chrono::milliseconds(200 + FRandom() % 3000));
      const uint32_t victim = FRandom() % 2;
      if (FRandom() % 2 == 0) commits += workers[victim]->ReadIntoTransaction(5s);
      workers[victim]->Kill();
      deaths.push_back(Death{Clock::now()});
      ++kills;
      EXPECT_EQ(workers[victim]->Errors, std::vector<std::string>{}) << where;
      unfinished.push_back(workers[victim]->Pending());
      // Started again a while later (up to longer than the reader's wait): until then only the
      // survivor and the reader can find the dead one.
      workers[victim].reset();
      commits += ReadWorkers(workers, std::chrono::milliseconds(FRandom() % 12000));
      workers[victim] = start();
      deaths.back().Replaced = Clock::now();
      reader.Take(deaths);
    }
    commits += ReadWorkers(workers, std::chrono::milliseconds(1000));
    reader.Kill(deaths);
    for (auto& w : workers) w->Kill();
    for (auto& w : workers) {
      EXPECT_EQ(w->Errors, std::vector<std::string>{}) << where;
      unfinished.push_back(w->Pending());
    }
    EXPECT_EQ(reader.Faults, std::vector<std::string>{}) << where;
    passes += reader.Passes;
    records += reader.Records;
    failed += reader.Failed;
    longest = std::max(longest, reader.Longest);
    if (HasFailure()) break;
    VerifyTogether(paths, committed, unfinished, where + ", after every process was killed");
    std::filesystem::remove_all(dir);
  }
  EXPECT_GT(commits, 0) << "the workers committed";
  EXPECT_GT(passes, 0) << "the reader walked the tables";
  std::printf("%d rounds, %d kills, %d commits; the reader walked %d times (%lld records), "
              "%d of its opens and reads failed, the longest took %lld ms\n",
              rounds, kills, commits, passes, static_cast<long long>(records), failed, longest);
}

// Two workers without kills, each running a fixed number of transactions to its end: every
// memo and blob block stays either used or free (the check is clean), the table holds what the
// commits say, and each worker ends cleanly, which under the sanitizers also means that it
// leaked no memory. The rounds run on tables of their own, a few at a time.
class CrashTestRounds : public CrashTest {};

TEST_P(CrashTestRounds, TwoWorkersToTheirEndLeaveNoBlockAndNoMemoryBehind) {
  const int count = Count("DOZ_CRASH_ROUNDS", 3);
  constexpr int kTransactions = 50;
  constexpr int kAtOnce = 10;
  for (int first = 0; first < count; first += kAtOnce) {
    struct Round {
      std::string Where;
      std::string Dir;
      String Path;
      TableModel Committed;
      std::unique_ptr<Worker> Workers[2];
    };
    std::vector<Round> batch(static_cast<size_t>(std::min(kAtOnce, count - first)));
    for (size_t r = 0; r < batch.size(); ++r) {
      Round& round = batch[r];
      const std::string number = std::to_string(first + static_cast<int>(r) + 1);
      round.Where = "round " + number;
      round.Dir = FDir.Path8("round" + number);
      ASSERT_TRUE(std::filesystem::create_directory(round.Dir)) << round.Where;
      round.Path = rtl::FromUtf8(round.Dir + "/films.tdbt");
      ASSERT_EQ(0, CreateCrashTable(FSession, round.Path)) << round.Where;
      for (uint32_t w = 0; w < 2; ++w) {
        round.Workers[w] = std::make_unique<Worker>(rtl::ToUtf8(round.Path), 31 + w, FRandom(),
                                                   kTransactions);
        round.Workers[w]->Committed = &round.Committed;
      }
    }
    for (Round& round : batch) {
      int commits = 0;
      for (auto& w : round.Workers) {
        ASSERT_TRUE(w->Ready()) << round.Where;
        commits += w->Read(std::chrono::seconds(240), "done");
        EXPECT_EQ(0, w->Exit(60)) << round.Where << ": the worker did not end cleanly";
        EXPECT_EQ(w->Errors, std::vector<std::string>{}) << round.Where;
      }
      EXPECT_EQ(2 * kTransactions, commits) << round.Where;
      TableSession session(++FStation);
      auto table = OpenFilms(session, round.Path);
      ASSERT_NE(nullptr, table) << round.Where;
      std::string error;
      const TableModel found = ReadModel(*table, error);
      EXPECT_EQ(error, "") << round.Where;
      EXPECT_TRUE(found == round.Committed)
          << round.Where << ":\n" << DescribeDifference(found, round.Committed);
      CheckReport report(session.Services);
      EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
      EXPECT_EQ(report.Rows(), std::vector<std::string>{}) << round.Where;
      EXPECT_EQ(0, table->Close());
      table.reset();
      std::filesystem::remove_all(round.Dir);
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Part, CrashTest, ::testing::Range(0, kKillParts));
INSTANTIATE_TEST_SUITE_P(Part, CrashTestRounds, ::testing::Range(0, kRoundParts));
INSTANTIATE_TEST_SUITE_P(Part, CrashReaders, ::testing::Range(0, kReaderParts));

}  // namespace
