// Failed file calls while a program goes on through the flat interface: a script of
// transactions over two tables (begin, appends, end; a cancel after a failed one) and an
// emptying outside any transaction, run once to learn its file calls, then again with the n-th
// call failing (an I/O error, a full disk, another process holding the file, no handle left),
// once or from then on. After each refused call the same session goes on with its script:
// after a fault that struck once, every later step must succeed (a table never stays wedged);
// every answer of 0 (or 3, committed with a write owed) must be found in the files, every
// transaction whose commit failed, or whose cancel answered 0, in none of them, and a commit in
// doubt in all or in none. ctest takes a fixed sample of the calls; DOZ_IOFAULT_ALL=1 takes
// every call with every fault, DOZ_IOFAULT_CALL=<n> the n-th call alone.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/storage/tests/FaultFileSystem.h"
#include "engine/storage/tests/RecoveryTestSupport.h"
#include "engine/storage/tests/StepSample.h"

namespace doz::interfacetest {
namespace {

using storagetest::FaultFileSystem;

constexpr int kTableCount = 2;
const std::array<const char16_t*, kTableCount> kTableNames = {u"a", u"b"};

// One step of the script a program runs.
struct TStep {
  bool Empty = false;       // DozTableEmpty of the first table, outside any transaction
  std::vector<int> Tables;  // a transaction's tables
  int32_t Rows = 0;         // rows it appends to each
  bool Flushed = false;     // its tables written back before its commit, as a large one is
};
// A small commit of both tables (the group file), one whose tables were written back before
// its commit (as one that outgrows the cache is), the first table emptied after it (it leaves the group: a checkpoint),
// then small commits of both and of the first alone.
const std::vector<TStep>& Script() {
  static const std::vector<TStep> kScript = {
      {false, {0, 1}, 1}, {false, {0, 1}, 3, true}, {true, {0}, 0},
      {false, {0, 1}, 1}, {false, {0, 1}, 2},   {false, {0}, 1},
  };
  return kScript;
}

// The rows of both tables.
using TState = std::array<std::set<std::string>, kTableCount>;

std::string RowName(size_t Step, int Table, int32_t Row) {
  return std::to_string(Step) + "." + std::to_string(Table) + "." + std::to_string(Row);
}

TState Applied(TState State, size_t K) {
  const TStep& step = Script()[K];
  if (step.Empty) {
    State[0].clear();
    return State;
  }
  for (int t : step.Tables)
    for (int32_t r = 0; r < step.Rows; ++r) State[static_cast<size_t>(t)].insert(RowName(K, t, r));
  return State;
}

struct TFault {
  int Nth = 0;
  FaultFileSystem::Fault What = FaultFileSystem::Fault::IoError;
  FaultFileSystem::Mode How = FaultFileSystem::Mode::Once;
};

class SessionIoFault : public ::testing::Test {
 protected:
  void SetUp() override {
    StartEngineWithInterfaceSteps();
    std::filesystem::create_directories(FDir.Path8("db"));
    for (const char16_t* name : kTableNames)
      ASSERT_EQ(CreateNamesTable(FDir.Path("db/") + name + u".tdbt"), 0);
    FStart = recoverytest::ReadFiles(FDir.Path8("db"));
  }
  void TearDown() override { StopEngineWithInterfaceSteps(); }

  static bool EveryCall() { return storagetest::WholeSweep("DOZ_IOFAULT_ALL"); }

  // What the program was answered at each step: the commit's (or the emptying's) answer, and
  // the cancel's after a failed one (1: none made).
  struct TRun {
    std::vector<int16_t> Answers;
    std::vector<int16_t> Cancels;
    int StruckIn = -1;      // the step the fault struck in (-1: none, or the opening)
    size_t EmptyFrom = 0;   // the emptying's calls: [EmptyFrom, EmptyTo)
    size_t EmptyTo = 0;
    bool OpenFailed = false;
    std::string Trace;      // every answer and the last error after a failure
  };

  std::string LastError(int16_t Sess) {
    int16_t code = 0;
    char16_t msg[256] = {};
    DozSessGetLastError(Sess, code, msg, 255);
    return std::to_string(code) + " " + rtl::ToUtf8(msg);
  }

  // Appends Rows records named after the step to the table; false at a refusal.
  static bool AppendRows(int16_t Tbl, size_t K, int Table, int32_t Rows) {
    RecordImage image(Tbl);
    for (int32_t r = 0; r < Rows; ++r) {
      if (DozTableAppend(Tbl) != 0 || DozTableGetRecord(Tbl, image.Data(), 0) != 0) return false;
      image.SetWide(kName, rtl::FromUtf8(RowName(K, Table, r)));
      if (DozTableSetRecord(Tbl, image.Data(), 0) != 0 || DozTableAppendConfirm(Tbl) != 0)
        return false;
    }
    return true;
  }

  // The script through a session whose database directory lies on Disk.
  TRun Run(FaultFileSystem& Disk) {
    TRun run;
    run.Answers.assign(Script().size(), 1);
    run.Cancels.assign(Script().size(), 1);
    const String db = FDir.Path("db");
    const int16_t sess = DozSessCreate(db.c_str());
    if (sess < 1 || DozSessOpenDb(sess, db.c_str(), u"", u"", 0, 0) != 0) {
      run.OpenFailed = true;
      if (sess >= 1) DozSessDelete(sess);
      return run;
    }
    std::array<int16_t, kTableCount> tbl{};
    std::array<TDozBaseTable*, kTableCount> table{};
    for (int t = 0; t < kTableCount; ++t) {
      const int16_t rltn = DozSessOpenTable(sess, kTableNames[static_cast<size_t>(t)], u"", 15, true, false);
      if (rltn > 0)
        table[static_cast<size_t>(t)] = dynamic_cast<TDozBaseTable*>(
            TDozLocalSession::GetLocalSession(sess).Catalog().GetRelation(TDozCatalog::GetRltnIdx(rltn)));
      tbl[static_cast<size_t>(t)] = rltn > 0 ? DozTableCreate(rltn, kTableNames[static_cast<size_t>(t)]) : 0;
      if (tbl[static_cast<size_t>(t)] <= 0) {
        run.OpenFailed = true;
        DozSessCloseDb(sess);
        DozSessDelete(sess);
        return run;
      }
    }
    for (size_t k = 0; k < Script().size(); ++k) {
      const TStep& step = Script()[k];
      const bool struckBefore = Disk.Struck();
      if (step.Empty) {
        run.EmptyFrom = Disk.Calls().size();
        run.Answers[k] = DozTableEmpty(tbl[0]);
        run.EmptyTo = Disk.Calls().size();
      } else {
        bool written = DozSessBeginTransaction(sess) == 0;
        for (int t : step.Tables) {
          written = written && AppendRows(tbl[static_cast<size_t>(t)], k, t, step.Rows);
          if (written && step.Flushed) written = table[static_cast<size_t>(t)]->Flush(false) == 0;
        }
        if (written) {
          run.Answers[k] = DozSessEndTransaction(sess);
        } else {
          run.Answers[k] = -1;  // refused before its commit
          for (int16_t t : tbl) DozTableAppendCancel(t);
        }
        if (run.Answers[k] < 0 && run.Answers[k] != kApiCommitInDoubt)
          run.Cancels[k] = DozSessCancelTransaction(sess);
      }
      run.Trace += " " + std::to_string(run.Answers[k]);
      if (run.Cancels[k] != 1) run.Trace += "/cancel " + std::to_string(run.Cancels[k]);
      if (run.Answers[k] != 0) run.Trace += " (" + LastError(sess) + ")";
      if (!struckBefore && Disk.Struck()) run.StruckIn = static_cast<int>(k);
    }
    for (int16_t t : tbl) DozTableDelete(t);
    DozSessCloseDb(sess);
    DozSessDelete(sess);
    return run;
  }

  // The run on Disk, registered for the database directory (the session's file system).
  TRun RunOn(std::unique_ptr<FaultFileSystem> Owned) {
    const String db = FDir.Path("db");
    Owned->SetBaseDirectory(db);
    FaultFileSystem& disk = *Owned;
    std::unique_ptr<TdwFileSystem> fs = std::move(Owned);
    EXPECT_TRUE(GetPageManager().AddFileSystem(db, fs));
    TdwFileSystem* held = GetPageManager().GetFileSystem(db);
    TRun run = Run(disk);
    FCalls = disk.Calls();
    FCallFiles = disk.CallFiles();
    GetPageManager().ReleaseFileSystem(held);
    return run;
  }

  // The rows of each table as a session without faults finds them; Wrong tells an open that
  // failed.
  TState ReadTables(std::string& Wrong) {
    TState state;
    const String db = FDir.Path("db");
    const int16_t sess = DozSessCreate(db.c_str());
    if (sess < 1 || DozSessOpenDb(sess, db.c_str(), u"", u"", 0, 0) != 0) {
      Wrong = "the database does not open";
      return state;
    }
    for (int t = 0; t < kTableCount; ++t) {
      const int16_t rltn = DozSessOpenTable(sess, kTableNames[static_cast<size_t>(t)], u"", 15, true, false);
      const int16_t tbl = rltn > 0 ? DozTableCreate(rltn, kTableNames[static_cast<size_t>(t)]) : 0;
      if (tbl <= 0) {
        Wrong += "table " + std::to_string(t) + " does not open (" + LastError(sess) + "); ";
        continue;
      }
      RecordImage image(tbl);
      const int32_t rows = DozTableGetRowCount(tbl);
      int32_t at = DozTableFirst(tbl);
      for (int32_t r = 0; r < rows && at >= 0; ++r, at = DozTableMoveBy(tbl, 1)) {
        if (DozTableGetRecord(tbl, image.Data(), 0) != 0) {
          Wrong += "a record of table " + std::to_string(t) + " cannot be read; ";
          break;
        }
        state[static_cast<size_t>(t)].insert(rtl::ToUtf8(image.GetWide(kName)));
      }
      DozTableDelete(tbl);
    }
    DozSessCloseDb(sess);
    DozSessDelete(sess);
    return state;
  }

  static std::string Describe(const TState& State) {
    std::string text;
    for (int t = 0; t < kTableCount; ++t) {
      // Steps whose rows the table holds, with their count.
      std::map<std::string, int> steps;
      for (const std::string& row : State[static_cast<size_t>(t)]) ++steps[row.substr(0, row.find('.'))];
      text += std::string(t ? " | " : "") + "table " + std::to_string(t) + ":";
      for (const auto& [step, count] : steps) text += " step " + step + " x" + std::to_string(count);
    }
    return text;
  }

  // The answers of Run checked against the files now in the directory.
  void ExpectTrue(const TRun& Run, const TFault& Fault, const std::string& What) {
    SCOPED_TRACE(What + "; answers:" + Run.Trace + "; the fault struck in step " +
                 std::to_string(Run.StruckIn));
    std::vector<TState> may{TState{}};
    if (!Run.OpenFailed) {
      for (size_t k = 0; k < Script().size(); ++k) {
        const int16_t answer = Run.Answers[k];
        const bool after = Run.StruckIn >= 0 && static_cast<int>(k) > Run.StruckIn;
        // After a fault that struck once, the session goes on with its tables.
        if (after && Fault.How == FaultFileSystem::Mode::Once)
          EXPECT_EQ(0, answer) << "step " << k << " after the fault";
        std::vector<TState> next;
        const bool made = answer == 0 || answer == kCommittedWritesOwed;
        // Not made: a failed commit is rolled back (its cancel then finds nothing); a
        // transaction refused before its commit is cancelled, all of it when the cancel says 0.
        const bool undone = !made && answer != kApiCommitInDoubt && !Script()[k].Empty &&
                            (answer == -63 || Run.Cancels[k] == 0);
        if (answer == -63) EXPECT_EQ(0, Run.Cancels[k]) << "the cancel after step " << k << "'s failed commit";
        for (const TState& state : may) {
          if (!undone) next.push_back(Applied(state, k));
          if (!made) next.push_back(state);
        }
        may = std::move(next);
      }
    }
    std::string wrong;
    const TState found = ReadTables(wrong);
    EXPECT_EQ("", wrong);
    bool any = false;
    std::string expected;
    for (const TState& state : may) {
      any = any || state == found;
      expected += "\n  " + Describe(state);
    }
    EXPECT_TRUE(any) << "found " << Describe(found) << ", expected one of" << expected;
  }

  std::vector<TFault> FaultsFor(FaultFileSystem::Call Kind, int Nth) {
    using F = FaultFileSystem::Fault;
    using M = FaultFileSystem::Mode;
    std::vector<TFault> faults{{Nth, F::IoError, M::Once}, {Nth, F::IoError, M::FromThenOn}};
    if (Kind == FaultFileSystem::Call::Write) {
      faults.push_back({Nth, F::DiskFull, M::Once});
      faults.push_back({Nth, F::DiskFull, M::FromThenOn});
    }
    if (Kind == FaultFileSystem::Call::Delete) {
      faults.push_back({Nth, F::Sharing, M::Once});
      faults.push_back({Nth, F::Sharing, M::FromThenOn});
    }
    return faults;
  }

  testdir::TempDirectory FDir{"dozsessfault"};
  recoverytest::Files FStart;
  std::vector<FaultFileSystem::Call> FCalls;
  std::vector<String> FCallFiles;
};

TEST_F(SessionIoFault, AFailedCallNeverWedgesTheSessionNorAnswersUntruly) {
  const TRun clean = RunOn(std::make_unique<FaultFileSystem>());
  for (size_t k = 0; k < Script().size(); ++k) ASSERT_EQ(0, clean.Answers[k]) << "step " << k << clean.Trace;
  ASSERT_NO_FATAL_FAILURE(ExpectTrue(clean, TFault{}, "no fault"));
  const std::vector<FaultFileSystem::Call> calls = FCalls;
  const std::vector<String> files = FCallFiles;
  if (std::getenv("DOZ_IOFAULT_LIST") != nullptr)
    for (size_t n = 1; n <= calls.size(); ++n)
      std::printf("%zu %s %s\n", n, FaultFileSystem::CallName(calls[n - 1]), rtl::ToUtf8(files[n - 1]).c_str());
  // The sample: the first, the last and one other call of each kind, every write and sync of
  // the group file, each with one of its faults in turn, and an I/O error once at the second
  // table's first call after each sync of the group file (its commit answered 3, a write
  // owed) and at its first sync (in the group's checkpoint, after the first table's link was
  // retired), and a dead device from the emptying's last write on (its journal's retirement)
  // (the whole sweep: every call, every fault).
  std::vector<int> nths;
  std::set<int> once;
  int dead = 0;
  if (const char* one = std::getenv("DOZ_IOFAULT_CALL"); one != nullptr && *one != '\0') {
    nths = {std::atoi(one)};
  } else {
    std::set<int> also;
    for (size_t n = 1; n <= calls.size(); ++n)
      if (files[n - 1].ends_with(u".tdbg") &&
          (calls[n - 1] == FaultFileSystem::Call::Write || calls[n - 1] == FaultFileSystem::Call::Sync))
        also.insert(static_cast<int>(n));
    for (size_t n = 1; n <= calls.size(); ++n) {
      if (!files[n - 1].ends_with(u".tdbg") || calls[n - 1] != FaultFileSystem::Call::Sync) continue;
      for (size_t m = n + 1; m <= calls.size(); ++m)
        if (files[m - 1].ends_with(u"/b.tdbt")) {
          once.insert(static_cast<int>(m));
          break;
        }
    }
    for (size_t n = 1; n <= calls.size(); ++n)
      if (files[n - 1].ends_with(u"/b.tdbt") && calls[n - 1] == FaultFileSystem::Call::Sync) {
        once.insert(static_cast<int>(n));
        break;
      }
    also.insert(once.begin(), once.end());
    for (size_t n = clean.EmptyFrom + 1; n <= clean.EmptyTo; ++n)
      if (calls[n - 1] == FaultFileSystem::Call::Write) dead = static_cast<int>(n);
    also.insert(dead);
    nths = storagetest::StepsToStrike(calls, EveryCall(), 31u, also);
  }
  int runs = 0;
  for (const int nth : nths) {
    // A run's count of calls may differ by a few (the sync workers' order).
    if (nth < 1 || static_cast<size_t>(nth) > calls.size()) continue;
    const FaultFileSystem::Call kind = calls[static_cast<size_t>(nth - 1)];
    const std::vector<TFault> faults = FaultsFor(kind, nth);
    for (size_t f = 0; f < faults.size(); ++f) {
      if (!EveryCall() && std::getenv("DOZ_IOFAULT_CALL") == nullptr &&
          (static_cast<size_t>(nth) + f) % faults.size() != 0 && !(once.count(nth) && f == 0) &&
          !(nth == dead && f == 1))
        continue;
      const TFault& fault = faults[f];
      recoverytest::WriteFiles(FDir.Path8("db"), FStart);
      auto disk = std::make_unique<FaultFileSystem>();
      disk->Arm(fault.Nth, fault.What, fault.How);
      const TRun run = RunOn(std::move(disk));
      ++runs;
      ExpectTrue(run, fault,
                 "call " + std::to_string(nth) + " of " + std::to_string(calls.size()) + " (" +
                     FaultFileSystem::CallName(kind) + " of " +
                     rtl::ToUtf8(files[static_cast<size_t>(nth - 1)]) + ") failed with " +
                     FaultFileSystem::FaultName(fault.What) +
                     (fault.How == FaultFileSystem::Mode::Once ? " once" : " from then on"));
      if (HasFailure() && !EveryCall()) return;
    }
  }
  std::printf("session: %zu calls, %d runs with a failed call\n", calls.size(), runs);
}

}  // namespace
}  // namespace doz::interfacetest
