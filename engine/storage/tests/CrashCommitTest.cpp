// The killed-commit test: a worker process (storage_crashcommitworker) runs transactions over
// two or three tables of one directory, each committed together, on every commit path (a group
// file; a table flushed before the commit as it outgrew the cache; a table that defers its
// syncs; no group file to be had; a failed sync of the group file, which fails the commit whole
// and is rolled back), and kills itself with SIGKILL before a chosen write, size change, sync or
// deletion of its files. A second worker then recovers the tables (opens them) and is killed at
// a step of its own. After each kill the test opens the tables in every order, each order also
// with its first table opened read-only first: every transaction is in all of its tables or in
// none, every one the worker reported committed is in all of them, one reported failed in none;
// each table holds its transactions in their order, its check is clean.
//
// Each kind of run over 2 and over 3 tables is a part of its own, so that ctest runs them side
// by side. ctest kills at a few steps of the commits and of the recoveries after two of those
// kills; DOZ_CRASH_COMMIT_ALL=1 kills at every step of the run and at every step of the recovery
// after each (docs/crash-testing.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/tests/ChildProcess.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"
#include "engine/storage/tests/CrashCommitSupport.h"

namespace {
namespace commitkill {  // in a batch with the other tests' files: names of its own

using namespace doz;
using namespace doz::basetabletest;
using namespace doz::crashcommit;

// Where the worker program is: DOZ_CRASH_HELPERS names a copy for a long run by hand.
std::string HelperDir() {
  const char* dir = std::getenv("DOZ_CRASH_HELPERS");
  return dir && *dir ? dir : DOZ_TEST_HELPER_DIR;
}

bool Exhaustive() {
  const char* all = std::getenv("DOZ_CRASH_COMMIT_ALL");
  return all && std::atoi(all) > 0;
}

// The steps of an exhaustive run to kill at: DOZ_CRASH_COMMIT_STEPS="<from>-<to>" takes a slice
// of them (a long part run in pieces), every one by default.
std::pair<int64_t, int64_t> ExhaustiveSlice(int64_t Steps) {
  const char* slice = std::getenv("DOZ_CRASH_COMMIT_STEPS");
  long long from = 1, to = Steps;
  if (slice && *slice && std::sscanf(slice, "%lld-%lld", &from, &to) != 2) from = 1, to = Steps;
  return {std::max<int64_t>(from, 1), std::min<int64_t>(to, Steps)};
}

// Replaces the files (and directories) of To with those of From.
void CopyDir(const std::string& From, const std::string& To) {
  for (const auto& entry : std::filesystem::directory_iterator(To))
    std::filesystem::remove_all(entry.path());
  std::filesystem::copy(From, To, std::filesystem::copy_options::recursive);
}

// What one worker reported.
struct TWorkerRun {
  std::set<int> Committed, Failed, Flushed;
  std::vector<std::pair<int64_t, int64_t>> Commits;  // each commit's steps: after (from, to]
  int64_t Steps = -1;  // -1: killed
  int Exit = 0;
  std::vector<std::string> Errors;
};

TWorkerRun RunWorker(const std::vector<std::string>& Args) {
  TWorkerRun run;
  testdir::ChildProcess worker(HelperDir() + "/storage_crashcommitworker", Args);
  std::map<int, int64_t> begun;
  for (std::string line = worker.Line(120); line != "eof"; line = worker.Line(120)) {
    if (line == "timeout") {
      run.Errors.push_back("no answer");
      break;
    }
    std::istringstream in(line);
    std::string what;
    int k = 0;
    int64_t step = 0;
    in >> what >> k >> step;
    if (what == "S") {
      begun[k] = step;
    } else if (what == "C" || what == "F") {
      (what == "C" ? run.Committed : run.Failed).insert(k);
      run.Commits.emplace_back(begun[k], step);
    } else if (what == "flushed") {
      run.Flushed.insert(k);
    } else if (what == "steps") {
      run.Steps = k;
    } else if (what != "ready") {
      run.Errors.push_back(line);
    }
  }
  run.Exit = worker.Wait(30);
  return run;
}

// A table as an open finds it: its films (title -> whether notes and picture are those of the
// film the title names), record 1's title, the check's rows.
struct TFound {
  std::map<std::string, bool> Films;
  std::string First;
  std::vector<std::string> Check;
  std::string Error;
  bool operator==(const TFound& Other) const {
    return Films == Other.Films && First == Other.First && Error == Other.Error;
  }
};

class CrashCommit : public ::testing::TestWithParam<std::tuple<Kind, int>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FStart.Valid() && FWork.Valid() && FKilled.Valid() && FOpened.Valid());
    InitLockSettings();
    CreateRelationList();
  }
  void TearDown() override { FreeRelationList(); }

  TFound Read(const std::string& Dir, const std::string& Table, uint16_t Rights) {
    TFound found;
    TableSession session(++FStation);
    int16_t result = 0;
    auto table = OpenFilms(session, rtl::FromUtf8(Dir + "/" + Table), Rights, &result);
    if (!table) {
      found.Error = "cannot open: " + std::to_string(result) + " " +
                    rtl::ToUtf8(session.Services.LastErrorMsg());
      return found;
    }
    for (int32_t no = 1; no <= table->RecordCount(); ++no) {
      const FilmRecord film = ReadFilm(*table, no);
      const int32_t n = film.Title.size() > 5 ? std::atoi(film.Title.c_str() + 5) : 0;
      // Record 1 holds its own film's values, or an update's: its notes and a picture's start.
      const bool updated = no == 1 && n != 1;
      found.Films[film.Title] = film.Notes == FilmNotes(n) &&
                                film.Pic == (updated ? FilmPic(n).substr(0, 200) : FilmPic(n));
      if (no == 1) found.First = film.Title;
    }
    if (Rights != 0) {
      CheckReport report(session.Services);
      table->Check(report.Relation(), nullptr);
      found.Check = report.Rows();
    }
    table->Close();
    return found;
  }

  // What is wrong with the tables Found after a run that reported Run: empty when each
  // transaction is in all of its tables or in none, and so on (see the top).
  std::string Judge(const std::vector<TFound>& Found, const TWorkerRun& Run) {
    const auto [kind, count] = GetParam();
    const std::vector<std::vector<int>> transactions = Transactions(count);
    std::ostringstream out;
    std::vector<std::set<int>> present(static_cast<size_t>(count));
    for (size_t t = 0; t < Found.size(); ++t) {
      if (!Found[t].Error.empty()) out << "table " << t << ": " << Found[t].Error << "\n";
      for (const std::string& row : Found[t].Check) out << "table " << t << " check: " << row << "\n";
    }
    if (!out.str().empty()) return out.str();
    for (size_t k = 0; k < transactions.size(); ++k) {
      const int kk = static_cast<int>(k);
      std::string in, out_;
      for (int t : transactions[k]) {
        const bool here = Found[static_cast<size_t>(t)].Films.count(FilmTitle(FilmOf(t, kk))) > 0;
        (here ? in : out_) += std::to_string(t);
        if (here) present[static_cast<size_t>(t)].insert(kk);
      }
      if (!in.empty() && !out_.empty())
        out << "transaction " << k << " in tables " << in << ", not in " << out_ << "\n";
      if (Run.Committed.count(kk) && !out_.empty())
        out << "transaction " << k << " reported committed, not in tables " << out_ << "\n";
      if (Run.Failed.count(kk) && !in.empty())
        out << "transaction " << k << " reported failed, in tables " << in << "\n";
    }
    for (int t = 0; t < count; ++t) {
      // The films expected: 2 to 5, record 1 as the last transaction present left it, the
      // films of the transactions present (in their order: none missing before one present).
      std::map<std::string, bool> expected;
      for (int32_t no = 2; no <= 5; ++no) expected[FilmTitle(no)] = true;
      int last = -1;
      bool gap = false;
      for (size_t k = 0; k < transactions.size(); ++k) {
        const int kk = static_cast<int>(k);
        if (std::count(transactions[k].begin(), transactions[k].end(), t) == 0) continue;
        if (!present[static_cast<size_t>(t)].count(kk)) {
          gap = gap || (kind != Kind::FailedSync || kk != kFailedTransaction);
          continue;
        }
        if (gap) out << "table " << t << " holds transaction " << k << " after one missing\n";
        last = kk;
        expected[FilmTitle(FilmOf(t, kk))] = true;
        if (kind == Kind::Flushed && t == 0)
          for (int32_t i = 0; i < kBulkFilms; ++i) expected[FilmTitle(BulkOf(kk, i))] = true;
      }
      const std::string first = FilmTitle(last < 0 ? 1 : UpdateOf(t, last));
      expected[first] = true;
      const TFound& found = Found[static_cast<size_t>(t)];
      if (found.First != first)
        out << "table " << t << ": record 1 is " << found.First << ", not " << first << "\n";
      if (found.Films != expected) {
        out << "table " << t << " films differ:";
        for (const auto& [title, whole] : found.Films)
          if (!expected.count(title) || !whole) out << " +" << title << (whole ? "" : "(values)");
        for (const auto& [title, whole] : expected)
          if (!found.Films.count(title)) out << " -" << title;
        out << "\n";
      }
    }
    return out.str();
  }

  // Opens the tables left in Dir in every order (each also with its first table opened
  // read-only first), each time on a copy; every finding must pass Judge.
  void ExpectWhole(const std::string& Dir, const TWorkerRun& Run, const std::string& Where) {
    const int count = std::get<1>(GetParam());
    const std::vector<std::string> names = TableNames(count);
    std::vector<int> order(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t) order[static_cast<size_t>(t)] = t;
    do {
      for (const bool readerFirst : {false, true}) {
        CopyDir(Dir, FOpened.Path8());
        std::vector<TFound> found(static_cast<size_t>(count));
        TFound reader;
        if (readerFirst) reader = Read(FOpened.Path8(), names[static_cast<size_t>(order[0])], 0);
        for (int t : order) found[static_cast<size_t>(t)] = Read(FOpened.Path8(), names[static_cast<size_t>(t)], 15);
        std::string how = "opened in the order ";
        for (int t : order) how += std::to_string(t);
        if (readerFirst) how += ", the first read-only first";
        const std::string wrong = Judge(found, Run);
        EXPECT_EQ("", wrong) << Where << ", " << how;
        if (readerFirst) {
          EXPECT_TRUE(reader == found[static_cast<size_t>(order[0])])
              << Where << ", " << how << ": the reader found " << reader.Films.size()
              << " films, record 1 " << reader.First << " " << reader.Error << "; the writer "
              << found[static_cast<size_t>(order[0])].Films.size() << ", "
              << found[static_cast<size_t>(order[0])].First;
        }
        if (HasFailure()) return;
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }

  testdir::TempDirectory FStart{"dozcommitkill"};
  testdir::TempDirectory FWork{"dozcommitkillwork"};
  testdir::TempDirectory FKilled{"dozcommitkilled"};
  testdir::TempDirectory FOpened{"dozcommitkillopen"};
  TableSession FSession{4711};
  uint32_t FStation = 7200;
};

// Every Stride-th of Steps from its Offset-th on, all of them with a stride of 1.
std::vector<int64_t> EveryNth(const std::vector<int64_t>& Steps, size_t Stride, size_t Offset) {
  std::vector<int64_t> chosen;
  for (size_t i = Offset % std::max<size_t>(Stride, 1); i < Steps.size(); i += std::max<size_t>(Stride, 1))
    chosen.push_back(Steps[i]);
  return chosen;
}

TEST_P(CrashCommit, ATransactionIsInAllItsTablesOrInNoneWhereverItsProcessIsKilled) {
  const auto [kind, count] = GetParam();
  const bool all = Exhaustive();
  ASSERT_EQ(0, MakeTables(FSession, FStart.Path8(), count));
  if (kind == Kind::NoGroupFile)
    for (const std::string& name : TableNames(count))
      std::filesystem::create_directory(FStart.Path8(name.substr(0, name.size() - 5) + ".tdbg"));
  const std::vector<std::vector<int>> transactions = Transactions(count);
  const auto commitRun = [&](int64_t Kill) {
    CopyDir(FStart.Path8(), FWork.Path8());
    return RunWorker({"commit", FWork.Path8(), KindName(kind), std::to_string(count),
                      std::to_string(Kill)});
  };

  // The run without a kill: its steps, where its commits lie, every commit as its kind makes it.
  const TWorkerRun whole = commitRun(0);
  ASSERT_EQ(whole.Errors, std::vector<std::string>{});
  ASSERT_EQ(0, whole.Exit);
  ASSERT_LT(0, whole.Steps);
  ASSERT_EQ(transactions.size(), whole.Commits.size());
  std::set<int> failed;
  if (kind == Kind::FailedSync) failed.insert(kFailedTransaction);
  EXPECT_EQ(failed, whole.Failed);
  if (kind == Kind::Flushed)
    for (size_t k = 0; k < transactions.size(); ++k)
      if (transactions[k][0] == 0 || transactions[k][1] == 0) {
        EXPECT_TRUE(whole.Flushed.count(static_cast<int>(k))) << "transaction " << k << " flushed first";
      }
  ASSERT_NO_FATAL_FAILURE(ExpectWhole(FWork.Path8(), whole, "no kill"));
  ASSERT_FALSE(HasFailure());

  // The steps to kill at: every one, or a few of the commits' (a stride through them that
  // begins elsewhere in each part) and the first step after each commit.
  std::vector<int64_t> inCommits;
  for (const auto& [from, to] : whole.Commits)
    for (int64_t step = from + 1; step <= to + 1 && step <= whole.Steps; ++step) inCommits.push_back(step);
  std::vector<int64_t> kills;
  if (all) {
    const auto [from, to] = ExhaustiveSlice(whole.Steps);
    for (int64_t step = from; step <= to; ++step) kills.push_back(step);
  } else {
    const size_t wanted = 7;
    kills = EveryNth(inCommits, (inCommits.size() + wanted - 1) / wanted,
                     static_cast<size_t>(kind) * 3 + static_cast<size_t>(count));
  }
  int recoveries = 0, recoveryKills = 0;
  for (const int64_t kill : kills) {
    const std::string where = "killed at step " + std::to_string(kill) + " of " +
                              std::to_string(whole.Steps);
    const TWorkerRun killed = commitRun(kill);
    ASSERT_EQ(killed.Errors, std::vector<std::string>{}) << where;
    ASSERT_EQ(128 + SIGKILL, killed.Exit) << where;
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(FWork.Path8(), killed, where));
    if (HasFailure()) return;
    // A long run tells how far it came.
    if (all) {
      std::printf("%s: whole\n", where.c_str());
      std::fflush(stdout);
    }
    // The recovery that the next writer's open makes, killed at its steps; at most two
    // recoveries by default, after the first kills that leave one to make.
    if (!all && recoveries >= 2) continue;
    CopyDir(FWork.Path8(), FKilled.Path8());
    std::string order;
    for (int t = 0; t < count; ++t) order += std::to_string((t + recoveries) % count);
    const TWorkerRun recovered = RunWorker({"open", FWork.Path8(), order, "0"});
    ASSERT_EQ(recovered.Errors, std::vector<std::string>{}) << where << ", recovered";
    if (recovered.Steps <= 0) continue;
    ++recoveries;
    std::vector<int64_t> recoverySteps;
    for (int64_t step = 1; step <= recovered.Steps; ++step) recoverySteps.push_back(step);
    if (!all) recoverySteps = EveryNth(recoverySteps, (recoverySteps.size() + 3) / 4, static_cast<size_t>(kill));
    for (const int64_t step : recoverySteps) {
      CopyDir(FKilled.Path8(), FWork.Path8());
      const TWorkerRun opened = RunWorker({"open", FWork.Path8(), order, std::to_string(step)});
      const std::string at = where + ", its recovery (order " + order + ") killed at step " +
                             std::to_string(step) + " of " + std::to_string(recovered.Steps);
      ASSERT_EQ(opened.Errors, std::vector<std::string>{}) << at;
      ASSERT_EQ(128 + SIGKILL, opened.Exit) << at;
      ++recoveryKills;
      ASSERT_NO_FATAL_FAILURE(ExpectWhole(FWork.Path8(), killed, at));
      if (HasFailure()) return;
    }
    if (all) {
      std::printf("%s, its recovery killed at %zu steps: whole\n", where.c_str(),
                  recoverySteps.size());
      std::fflush(stdout);
    }
  }
  std::printf("%s over %d tables: %zu steps, %zu kills, %d recoveries killed %d times\n",
              KindName(kind), count, static_cast<size_t>(whole.Steps), kills.size(), recoveries,
              recoveryKills);
}

INSTANTIATE_TEST_SUITE_P(
    Part, CrashCommit,
    ::testing::Combine(::testing::Values(Kind::Group, Kind::Flushed, Kind::Deferred,
                                         Kind::NoGroupFile, Kind::FailedSync),
                       ::testing::Values(2, 3)),
    [](const ::testing::TestParamInfo<std::tuple<Kind, int>>& Info) {
      return std::string(KindName(std::get<0>(Info.param))) + std::to_string(std::get<1>(Info.param));
    });

}  // namespace commitkill
}  // namespace
