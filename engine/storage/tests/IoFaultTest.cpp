// Tests of failed file calls while the process goes on: a run of transactions over one to three
// tables is made once to learn its file calls, then again for each call n with the n-th call
// failing (an I/O error, a full disk, another process holding the file, no handle left), once or
// from then on (a full disk, a dead device). After the failure the session goes on (a failed
// transaction cancelled first), or closes its tables at once; the files are also taken as a
// process killed right after the failed call's transaction would leave them, and as power cuts
// there and before each later directory sync leave them, losing deletions not yet made durable
// (each alone, and together). Then the tables
// are opened in several orders (one of them read-only first) by a session without faults: every
// transaction is in all of its tables or in none, every one whose commit answered success is in
// all of them, every one whose commit or cancel answered failure (and whose cancel or close then
// succeeded) in none, every film whole, every check clean. The recoveries a dead process leaves
// (a commit record on the disk, a group file's commit point passed) are run the same way with
// their n-th call failing. ctest takes a fixed sample of the calls of each path that holds every
// kind of call; DOZ_IOFAULT_ALL=1 takes every call and every order, DOZ_IOFAULT_CALL=<n> the n-th
// call alone. The same runs go to a real small file system (a tmpfs of a child process's own)
// filled up to a few pages before or inside them: the disk refuses what needs new room, a write
// often in part, while overwrites succeed; DOZ_IOFAULT_ALL=1 takes every page of room there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"
#include "engine/storage/tests/FaultFileSystem.h"
#include "engine/storage/tests/RecoveryTestSupport.h"
#include "engine/storage/tests/StepSample.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;
using storagetest::FaultFileSystem;
using recoverytest::Files;
using recoverytest::ReadFiles;
using recoverytest::WriteFiles;

bool EveryCall() { return storagetest::WholeSweep("DOZ_IOFAULT_ALL"); }

// How a run's transactions reach their commit.
enum class Path {
  Group2,  // two tables, small transactions: one group file
  Group3,  // three tables, then two of them
  Record,  // two tables, the first flushed inside the transaction, a directory in the way of
           // every group file: a commit record
  Alone,   // one table: its own journal, or (the second transaction, flushed) its redo log
  Large,   // two tables written past a small cache: write-backs, then one group file whose
           // links void the flushed tables' redo logs
};
const char* PathName(Path P) {
  static const char* const kNames[] = {"group2", "group3", "record", "alone", "large"};
  return kNames[static_cast<int>(P)];
}

const std::array<std::string, 3> kTables = {"films.tdbt", "others.tdbt", "thirds.tdbt"};

// What a transaction's commit answered.
enum class Answer { None, Committed, CommittedOwing, Failed };

// A failed call: the n-th counted call of a run, the fault, once or from then on.
struct TFault {
  int Nth = 0;
  FaultFileSystem::Fault What = FaultFileSystem::Fault::IoError;
  FaultFileSystem::Mode How = FaultFileSystem::Mode::Once;
};

// What the session does once a fault struck.
enum class After {
  GoOn,   // a failed transaction is cancelled, the next one comes, then the tables close
  Close,  // the tables close at once
};

class IoFault : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid() && FCopy.Valid());
    for (size_t t = 0; t < kTables.size(); ++t) {
      ASSERT_EQ(0, CreateFilms(FSession, FDir.Path(kTables[t])));
      auto table = OpenFilms(FSession, FDir.Path(kTables[t]));
      ASSERT_NE(nullptr, table);
      ASSERT_LE(0, table->CreateUserIndex(u"ByTitle", u"Title", true, 0, nullptr));
      for (int32_t no = 1; no <= 3; ++no) ASSERT_EQ(no, AppendFilm(*table, no));
      ASSERT_EQ(0, table->Close());
    }
    FStart = ReadFiles(FDir.Path8());
  }

  static std::vector<std::vector<int>> Transactions(Path P) {
    switch (P) {
      case Path::Group3:
        return {{0, 1, 2}, {1, 2}, {0, 1, 2}};
      case Path::Alone:
        return {{0}, {0}, {0}};
      case Path::Large:
        return {{0, 1}, {0, 1}};
      default:
        return {{0, 1}, {0, 1}, {0, 1}};
    }
  }
  static int TableCount(Path P) { return P == Path::Group3 ? 3 : P == Path::Alone ? 1 : 2; }
  // The films transaction K appends to table T (Large: FilmsPer of them), and the film whose
  // title it gives to the table's film 1.
  static constexpr int32_t kFilmsPerLarge = 24;
  static int32_t AppendedFilm(size_t K, int T, int32_t I = 0) {
    return 100 + 100 * static_cast<int32_t>(K) + 40 * T + I;
  }
  static int32_t UpdatedFilm(size_t K, int T) { return 900 + 10 * static_cast<int32_t>(K) + T; }

  struct TRun {
    std::vector<Answer> Answers;         // per transaction
    std::vector<bool> CancelledCleanly;  // a failed one cancelled, or closed, with success
    int StruckIn = -1;                   // the transaction the fault struck in (-1: none)
    std::optional<Files> Killed;         // the files right after that transaction
    // After the fault, as power cuts losing deletions not synced yet leave the files: before
    // each directory sync that finds some pending, and right after the fault's transaction,
    // each losing one of the sets of them a cut may lose.
    struct TCut {
      Files Content;
      int In = -1;       // the transaction the cut came in
      std::string Lost;  // the names whose deletion it lost
    };
    std::vector<TCut> Cuts;
  };

  // The run of Path's transactions on the directory's files, on Disk (a fault armed or not).
  TRun Run(Path P, FaultFileSystem& Disk, After Then,
           const std::function<void(size_t K, const std::string& Step)>& OnStep = nullptr) {
    TRun run;
    const auto transactions = Transactions(P);
    // Without a group file to be had, tables flushed before their commit commit through a
    // record.
    if (P == Path::Record)
      for (const std::string& table : kTables)
        std::filesystem::create_directories(FDir.Path8(table.substr(0, table.size() - 5) + ".tdbg"));
    run.Answers.assign(transactions.size(), Answer::None);
    run.CancelledCleanly.assign(transactions.size(), false);
    TableSession session(++FStation);
    session.Services.SetOSFileSystem(&Disk);
    std::optional<SmallCache> cache;
    if (P == Path::Large) cache.emplace(64, 16 * 1024);
    std::vector<std::unique_ptr<TDozBaseTable>> tables;
    for (int t = 0; t < TableCount(P); ++t) {
      tables.push_back(OpenFilms(session, FDir.Path(kTables[static_cast<size_t>(t)])));
      if (!tables.back()) {
        tables.pop_back();
        for (auto& table : tables) table->Close();
        if (Disk.Struck()) run.Killed = ReadFiles(FDir.Path8());
        return run;
      }
    }
    size_t current = 0;
    // A power cut losing each set of the deletions pending, in the files as they are now.
    const auto cutHere = [&](const Files& Now) {
      for (const std::vector<std::string>& lost : Disk.LossesToTry()) {
        Files content = Disk.DeletionsLost(Now, lost);
        if (content == Now) continue;  // made again since: nothing comes back
        std::string names;
        for (const std::string& name : lost) names += (names.empty() ? "" : ", ") + name;
        run.Cuts.push_back({std::move(content), static_cast<int>(current), names});
      }
    };
    Disk.BeforeDirectorySync = [&] {
      if (Disk.Struck() && !Disk.PendingDeletions().empty()) cutHere(ReadFiles(FDir.Path8()));
    };
    struct Unhook {
      FaultFileSystem& D;
      ~Unhook() { D.BeforeDirectorySync = nullptr; }
    } unhook{Disk};
    if (OnStep)
      tables.front()->AfterFlushStepForTests = [&](const char* Step) { OnStep(current, Step); };
    bool closed = false;
    for (size_t k = 0; k < transactions.size() && !closed; ++k) {
      current = k;
      const bool struckBefore = Disk.Struck();
      std::vector<TDozBaseTable*> in;
      bool failed = false;
      session.Services.SetIsolationLevel(tilReadCommited);
      for (int t : transactions[k]) {
        TDozBaseTable& table = *tables[static_cast<size_t>(t)];
        in.push_back(&table);
        const int32_t films = P == Path::Large ? kFilmsPerLarge : 1;
        for (int32_t i = 0; i < films && !failed; ++i)
          failed = AppendFilm(table, AppendedFilm(k, t, i)) < 0;
        // Flushed inside the transaction (its redo log on the disk): a commit record, or for one
        // table alone the commit that erases its log.
        const bool flushed = t == 0 && (P == Path::Record || (P == Path::Alone && k == 1));
        if (!failed && flushed) failed = table.Flush(false) < 0;
        if (!failed) failed = UpdateFilm(table, 1, UpdatedFilm(k, t)) < 0;
        if (failed) break;
      }
      session.Services.SetIsolationLevel(tilNone);
      if (!failed) {
        const int16_t answer = TDozBaseTable::CommitTogether(in);
        run.Answers[k] = answer == 0   ? Answer::Committed
                         : answer > 0 ? Answer::CommittedOwing
                                      : Answer::Failed;
      } else {
        run.Answers[k] = Answer::Failed;
      }
      const bool struckNow = !struckBefore && Disk.Struck();
      if (struckNow) {
        run.StruckIn = static_cast<int>(k);
        run.Killed = ReadFiles(FDir.Path8());
        cutHere(*run.Killed);
        if (FOnStruck) FOnStruck();
      }
      if (struckNow && Then == After::Close) {
        bool clean = true;
        for (auto& table : tables) clean = table->Close() == 0 && clean;
        run.CancelledCleanly[k] = clean;
        closed = true;
        break;
      }
      if (run.Answers[k] == Answer::Failed) {
        bool clean = true;
        for (TDozBaseTable* table : in) clean = table->UndoModifications() == 0 && clean;
        run.CancelledCleanly[k] = clean;
      }
      for (TDozBaseTable* table : in)
        while (table->CountWriteLocks() > 0 && table->EndWrite() == 0) {
        }
    }
    tables.front()->AfterFlushStepForTests = nullptr;
    current = transactions.size();  // a cut in the close: after every transaction
    if (!closed)
      for (auto& table : tables) table->Close();
    if (Disk.Struck() && !run.Killed) {
      // In the close: after every transaction.
      run.StruckIn = static_cast<int>(transactions.size());
      run.Killed = ReadFiles(FDir.Path8());
    }
    return run;
  }

  // A table as a session without faults finds it: the films it holds (by number), film 1's
  // number, and what is wrong with it (an open that fails, a film not whole, the check's rows).
  struct TTable {
    std::set<int32_t> Films;
    int32_t First = 0;
    std::string Wrong;
    std::string Lines;  // every record, for a reader's comparison
  };
  TTable ReadTable(const String& Path, uint16_t Rights) {
    TTable found;
    TableSession session(++FStation);
    int16_t result = 0;
    auto table = OpenFilms(session, Path, Rights, &result);
    if (!table) {
      found.Wrong = "cannot open (" + std::to_string(result) + ")";
      return found;
    }
    for (int32_t no = 1; no <= table->RecordCount(); ++no) {
      const FilmRecord film = ReadFilm(*table, no);
      int32_t number = -1;
      if (film.Title.size() == 9 && film.Title.rfind("Film ", 0) == 0)
        number = std::atoi(film.Title.c_str() + 5);
      const bool updated = number >= 900 || (no == 1 && number != 1);
      const bool whole =
          number > 0 && (updated ? film.Notes == FilmNotes(number) + FilmNotes(number) &&
                                       film.Pic == FilmPic(number).substr(0, 100)
                                 : film.Notes == FilmNotes(number) && film.Pic == FilmPic(number));
      if (!whole) found.Wrong += "record " + std::to_string(no) + " not whole: " + film.Title + "; ";
      if (no == 1)
        found.First = number;
      else
        found.Films.insert(number);
      found.Lines += film.Title + "|" + std::to_string(film.Notes.size()) + "\n";
    }
    if (Rights != 0) {
      CheckReport report(session.Services);
      table->Check(report.Relation(), nullptr);
      for (const std::string& row : report.Rows()) found.Wrong += "check: " + row + "; ";
    }
    table->Close();
    return found;
  }

  // Checks the files Content of a run of Path: opened in Orders (table indexes; with ReaderFirst,
  // the first table read-only before), every transaction whole or absent, and as the answers
  // say (Run: answers, with Struck the transaction after which the files were taken; Killed:
  // the files a dead process left right after it, whose transaction may end either way).
  void ExpectWhole(Path P, const TRun& Run, const Files& Content, bool Killed,
                   const std::string& What) {
    const auto transactions = Transactions(P);
    const int tables = TableCount(P);
    std::vector<std::vector<int>> orders;
    std::vector<int> order(static_cast<size_t>(tables));
    for (int t = 0; t < tables; ++t) order[static_cast<size_t>(t)] = t;
    do {
      orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    if (!EveryCall() && orders.size() > 2) orders = {orders.front(), orders.back()};
    for (size_t o = 0; o <= orders.size(); ++o) {
      const bool readerFirst = o == orders.size();
      const std::vector<int>& each = orders[readerFirst ? 0 : o];
      WriteFiles(FCopy.Path8(), Content);
      std::string reader;
      if (readerFirst)
        reader = ReadTable(FCopy.Path(kTables[static_cast<size_t>(each[0])]), 0).Lines;
      std::vector<TTable> found(static_cast<size_t>(tables));
      for (int t : each) found[static_cast<size_t>(t)] = ReadTable(FCopy.Path(kTables[static_cast<size_t>(t)]), 15);
      std::string order8;
      for (int t : each) order8 += std::to_string(t);
      std::string answers;
      for (size_t k = 0; k < Run.Answers.size(); ++k)
        answers += std::string(k ? "," : "") + "-CO?"[static_cast<int>(Run.Answers[k])] +
                   (Run.CancelledCleanly[k] ? "c" : "");
      SCOPED_TRACE(What + (Killed ? ", killed" : "") + ", opened in the order " + order8 +
                   (readerFirst ? " (the first read-only first)" : "") + "; answers " + answers +
                   " (C committed, O owing, ? failed, c cancelled cleanly), the fault in " +
                   std::to_string(Run.StruckIn));
      for (int t = 0; t < tables; ++t) EXPECT_EQ("", found[static_cast<size_t>(t)].Wrong) << kTables[static_cast<size_t>(t)];
      if (readerFirst) {
        EXPECT_EQ(reader, found[static_cast<size_t>(each[0])].Lines);
      }
      // Each transaction in all its tables or in none; film 1 as the last one there left it.
      std::vector<int32_t> lastUpdate(static_cast<size_t>(tables), 1);
      for (size_t k = 0; k < transactions.size(); ++k) {
        std::string where;
        int in = 0;
        for (int t : transactions[k]) {
          const TTable& table = found[static_cast<size_t>(t)];
          const int32_t films = P == Path::Large ? kFilmsPerLarge : 1;
          int32_t held = 0;
          for (int32_t i = 0; i < films; ++i) held += table.Films.count(AppendedFilm(k, t, i)) ? 1 : 0;
          EXPECT_TRUE(held == 0 || held == films) << "transaction " << k << " in part in table " << t;
          if (held > 0) {
            ++in;
            lastUpdate[static_cast<size_t>(t)] = UpdatedFilm(k, t);
          }
          where += held > 0 ? "+" : "-";
        }
        const bool all = in == static_cast<int>(transactions[k].size());
        EXPECT_TRUE(in == 0 || all) << "transaction " << k << " split: " << where;
        const Answer answer = Run.Answers[k];
        const bool last = static_cast<int>(k) == Run.StruckIn;
        if (Killed && static_cast<int>(k) > Run.StruckIn) {
          // Made after the process was killed.
          EXPECT_EQ(0, in) << "transaction " << k << " after the kill: " << where;
        } else if (answer == Answer::Committed || answer == Answer::CommittedOwing) {
          EXPECT_TRUE(all) << "transaction " << k << " answered committed"
                           << (answer == Answer::CommittedOwing ? " (a write owed)" : "")
                           << " but is not in every table: " << where;
        } else if (answer == Answer::Failed && !(Killed && last) && Run.CancelledCleanly[k]) {
          EXPECT_EQ(0, in) << "transaction " << k << " answered failed and was cancelled, yet it stays: " << where;
        }
      }
      for (int t = 0; t < tables; ++t)
        EXPECT_EQ(lastUpdate[static_cast<size_t>(t)], found[static_cast<size_t>(t)].First) << "film 1 of table " << t;
      if (HasFailure()) return;
    }
  }

  // The calls of a run of Path to fail: every one, or a fixed sample holding the first and the
  // last call of each kind and one other of it, and every write to a group file (Files: the
  // file of each call): a commit whose section for one table could not be written leaves the
  // others' sections of that commit without a record before the next commit.
  std::vector<int> CallsToFail(const std::vector<FaultFileSystem::Call>& Calls,
                               const std::vector<String>& Files, uint32_t Seed) {
    // One call alone, to look at a failure again.
    if (const char* one = std::getenv("DOZ_IOFAULT_CALL"); one != nullptr && *one != '\0')
      return {std::atoi(one)};
    std::set<int> also;
    // The first write after each sync of a journal, a group file or a commit record: a write
    // refused right after a commit point (the sample's first, last and one other of them).
    std::vector<int> afterSyncs;
    bool synced = false;
    // The first commit record's own write and its deletion: refused from then on, a record
    // that is not whole and cannot be deleted must never be taken for a commit point.
    bool recordWritten = false;
    bool recordDeleted = false;
    for (size_t n = 1; n <= Calls.size() && n <= Files.size(); ++n) {
      const String& file = Files[n - 1];
      if (Calls[n - 1] == FaultFileSystem::Call::Write && file.ends_with(u".tdbg"))
        also.insert(static_cast<int>(n));
      if (file.ends_with(u".tdbc") && Calls[n - 1] == FaultFileSystem::Call::Write &&
          !std::exchange(recordWritten, true))
        also.insert(static_cast<int>(n));
      if (file.ends_with(u".tdbc") && Calls[n - 1] == FaultFileSystem::Call::Delete &&
          !std::exchange(recordDeleted, true))
        also.insert(static_cast<int>(n));
      if (Calls[n - 1] == FaultFileSystem::Call::Sync &&
          (file.ends_with(u".tdbj") || file.ends_with(u".tdbg") || file.ends_with(u".tdbc"))) {
        synced = true;
      } else if (synced && Calls[n - 1] == FaultFileSystem::Call::Write) {
        afterSyncs.push_back(static_cast<int>(n));
        synced = false;
      }
    }
    if (!afterSyncs.empty()) {
      std::mt19937 random(Seed);
      also.insert({afterSyncs.front(), afterSyncs.back(),
                   afterSyncs[random() % afterSyncs.size()]});
    }
    return storagetest::StepsToStrike(Calls, EveryCall(), Seed, also);
  }

  static std::vector<TFault> FaultsFor(FaultFileSystem::Call Kind, int Nth) {
    using F = FaultFileSystem::Fault;
    using M = FaultFileSystem::Mode;
    std::vector<TFault> faults{{Nth, F::IoError, M::Once}, {Nth, F::IoError, M::FromThenOn}};
    switch (Kind) {
      case FaultFileSystem::Call::Write:
        faults.push_back({Nth, F::DiskFull, M::Once});
        faults.push_back({Nth, F::DiskFull, M::FromThenOn});
        break;
      case FaultFileSystem::Call::Delete:
        faults.push_back({Nth, F::Sharing, M::Once});
        break;
      case FaultFileSystem::Call::Open:
        faults.push_back({Nth, F::TooManyFiles, M::Once});
        break;
      default:
        break;
    }
    return faults;
  }

  static std::string Describe(Path P, const TFault& Fault, FaultFileSystem::Call Kind, size_t Calls) {
    return std::string(PathName(P)) + ": call " + std::to_string(Fault.Nth) + " of " +
           std::to_string(Calls) + " (" + FaultFileSystem::CallName(Kind) + ") failed with " +
           FaultFileSystem::FaultName(Fault.What) +
           (Fault.How == FaultFileSystem::Mode::Once ? " once" : " from then on");
  }

  void ExpectEveryFailedCallKeepsTransactionsWhole(Path P) {
    FaultFileSystem disk;
    const TRun clean = Run(P, disk, After::GoOn);
    const std::vector<FaultFileSystem::Call> calls = disk.Calls();
    if (std::getenv("DOZ_IOFAULT_LIST") != nullptr)
      for (size_t n = 1; n <= calls.size(); ++n)
        std::printf("%zu %s %s\n", n, FaultFileSystem::CallName(calls[n - 1]),
                    rtl::ToUtf8(disk.CallFiles()[n - 1]).c_str());
    for (const Answer answer : clean.Answers) ASSERT_EQ(Answer::Committed, answer);
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(P, clean, ReadFiles(FDir.Path8()), false, "no fault"));
    int runs = 0;
    int cuts = 0;
    // The first commit record's deletion, and the directory sync after it, refused once, the
    // session going on: the record owed, its erasure made final by the next transaction before
    // its undo files.
    std::set<int> recordOwed;
    for (size_t n = 1; n <= calls.size() && recordOwed.empty(); ++n)
      if (calls[n - 1] == FaultFileSystem::Call::Delete && disk.CallFiles()[n - 1].ends_with(u".tdbc"))
        recordOwed = {static_cast<int>(n), static_cast<int>(n) + 1};
    std::vector<int> nths = CallsToFail(calls, disk.CallFiles(), 17u + static_cast<uint32_t>(P));
    if (!EveryCall() && std::getenv("DOZ_IOFAULT_CALL") == nullptr)
      for (const int nth : recordOwed)
        if (std::find(nths.begin(), nths.end(), nth) == nths.end()) nths.push_back(nth);
    for (const int nth : nths) {
      if (nth < 1 || static_cast<size_t>(nth) > calls.size()) continue;
      const FaultFileSystem::Call kind = calls[static_cast<size_t>(nth - 1)];
      const std::vector<TFault> faults = FaultsFor(kind, nth);
      for (size_t f = 0; f < faults.size(); ++f) {
        const TFault& fault = faults[f];
        // The sample takes one of the two ends after each fault, in turn.
        for (const After then : {After::GoOn, After::Close}) {
          if (!EveryCall() && (static_cast<size_t>(nth) + f + (then == After::Close ? 1 : 0)) % 2 != 0 &&
              !(recordOwed.count(nth) && f == 0 && then == After::GoOn))
            continue;
          const std::string what = Describe(P, fault, kind, calls.size()) +
                                   (then == After::GoOn ? ", the session going on" : ", the tables closed");
          WriteFiles(FDir.Path8(), FStart);
          FaultFileSystem faulty;
          faulty.Arm(fault.Nth, fault.What, fault.How);
          const TRun run = Run(P, faulty, then);
          ++runs;
          ExpectWhole(P, run, ReadFiles(FDir.Path8()), false, what);
          if (run.Killed) ExpectWhole(P, run, *run.Killed, true, what);
          // Power cuts there too (the record path's in the sample: a roll-back's or an owed
          // record's erasures lost beside the files made after them).
          for (const TRun::TCut& at : run.Cuts) {
            if (!EveryCall() && P != Path::Record) break;
            // Cut inside transaction In: it may end either way.
            TRun cut = run;
            cut.StruckIn = at.In;
            if (at.In < static_cast<int>(cut.Answers.size())) {
              cut.Answers[static_cast<size_t>(at.In)] = Answer::Failed;
              cut.CancelledCleanly[static_cast<size_t>(at.In)] = false;
            }
            ExpectWhole(P, cut, at.Content, true,
                        what + ", a power cut in transaction " + std::to_string(at.In) +
                            " losing the deletions of " + at.Lost);
            if (HasFailure()) return;
            ++cuts;
          }
          if (HasFailure()) return;
        }
      }
    }
    std::printf("%s: %zu calls, %d runs with a failed call, %d power cuts losing deletions\n",
                PathName(P), calls.size(), runs, cuts);
  }

  // The files a process killed at Step of the first transaction's commit leaves (Step of its
  // first table: "record" once the commit record is on the disk, "journal" once the group
  // file's commit point is passed), then opened again with each call of that recovery failing:
  // whether the open fails or not, the next open without a fault finds the transaction in
  // every table.
  void ExpectEveryFailedCallOfARecoveryKeepsTheCommit(Path P, const std::string& Step) {
    std::optional<Files> left;
    {
      FaultFileSystem disk;
      Run(P, disk, After::GoOn, [&](size_t K, const std::string& At) {
        if (K == 0 && At == Step && !left) left = ReadFiles(FDir.Path8());
      });
    }
    ASSERT_TRUE(left.has_value()) << "no step " << Step;
    TRun committed;
    committed.Answers.assign(Transactions(P).size(), Answer::None);
    committed.Answers[0] = Answer::Committed;
    committed.CancelledCleanly.assign(Transactions(P).size(), false);
    const auto recover = [&](FaultFileSystem& Disk) {
      TableSession session(++FStation);
      session.Services.SetOSFileSystem(&Disk);
      std::vector<std::unique_ptr<TDozBaseTable>> tables;
      for (int t = 0; t < TableCount(P); ++t)
        tables.push_back(OpenFilms(session, FDir.Path(kTables[static_cast<size_t>(t)])));
      for (auto& table : tables)
        if (table) table->Close();
    };
    WriteFiles(FDir.Path8(), *left);
    FaultFileSystem counting;
    recover(counting);
    const std::vector<FaultFileSystem::Call> calls = counting.Calls();
    ASSERT_NO_FATAL_FAILURE(ExpectWhole(P, committed, ReadFiles(FDir.Path8()), false, "recovered"));
    int runs = 0;
    for (const int nth : CallsToFail(calls, counting.CallFiles(), 23u + static_cast<uint32_t>(P)))
      for (const TFault& fault : FaultsFor(calls[static_cast<size_t>(nth - 1)], nth)) {
        WriteFiles(FDir.Path8(), *left);
        FaultFileSystem faulty;
        faulty.Arm(fault.Nth, fault.What, fault.How);
        recover(faulty);
        ++runs;
        ExpectWhole(P, committed, ReadFiles(FDir.Path8()), false,
                    "recovery of " + Describe(P, fault, calls[static_cast<size_t>(nth - 1)], calls.size()));
        if (HasFailure()) return;
      }
    std::printf("recovery of %s at %s: %zu calls, %d runs with a failed call\n", PathName(P),
                Step.c_str(), calls.size(), runs);
  }

  // A real full disk: FDir is a small file system of this (child) process's own, filled with a
  // ballast file but for Free bytes before each run. Struck runs go on with the disk still full,
  // with room made again right after the failed transaction, or close at once; levels of room
  // are taken a page apart (the sample: every seventh) until runs at two levels in turn (the
  // whole sweep: eight) find enough.
  void ExpectARealFullDiskKeepsTransactionsWhole(Path P) {
    constexpr int64_t kPage = 4096;
    const int64_t stride = EveryCall() ? 1 : 7;
    const std::string ballast = FDir.Path8("ballast");
    int roomy = 0;
    int runs = 0;
    int struck = 0;
    int64_t free = 0;
    const int roomyLevels = EveryCall() ? 8 : 2;
    for (int level = 0; roomy < roomyLevels; ++level, free += stride * kPage) {
      for (int end = 0; end < 3; ++end) {
        if (!EveryCall() && end != level % 3) continue;
        const bool roomAgain = end == 1;
        const After then = end == 2 ? After::Close : After::GoOn;
        WriteFiles(FDir.Path8(), FStart);
        ASSERT_TRUE(FillDisk(ballast, free)) << "cannot leave " << free << " bytes free";
        FaultFileSystem disk;
        disk.WatchDisk();
        if (roomAgain) FOnStruck = [&] { std::filesystem::remove(ballast); };
        TRun run = Run(P, disk, then);
        FOnStruck = nullptr;
        ++runs;
        // Room enough: nothing refused, every transaction committed (an open refused for want
        // of room answers none).
        const bool enough = !disk.Struck() && std::all_of(run.Answers.begin(), run.Answers.end(),
                                                          [](Answer A) { return A == Answer::Committed; });
        struck += enough ? 0 : 1;
        Files now = ReadFiles(FDir.Path8());
        now.erase("ballast");
        if (run.Killed) run.Killed->erase("ballast");
        const std::string what = std::string(PathName(P)) + ": " + std::to_string(free) +
                                 " bytes free" +
                                 (roomAgain ? ", room made after the failure" : "") +
                                 (then == After::Close ? ", the tables closed" : ", the session going on");
        ExpectWhole(P, run, now, false, what);
        if (run.Killed) ExpectWhole(P, run, *run.Killed, true, what);
        if (roomAgain && run.StruckIn >= 0) {
          for (size_t k = static_cast<size_t>(run.StruckIn) + 1; k < run.Answers.size(); ++k) {
            EXPECT_EQ(Answer::Committed, run.Answers[k])
                << what << ": transaction " << k << " after room was made";
          }
        }
        if (HasFailure()) return;
        if (enough) {
          ++roomy;
          break;
        }
        roomy = 0;
      }
    }
    std::printf("%s on a full disk: %d runs up to %lld bytes free, %d of them refused\n",
                PathName(P), runs, static_cast<long long>(free), struck);
  }

  // Fills the file system of File with File until Free bytes are left to a writer.
  static bool FillDisk(const std::string& File, int64_t Free) {
    struct statvfs disk {};
    if (statvfs(File.substr(0, File.rfind('/')).c_str(), &disk) != 0) return false;
    int64_t fill = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize) - Free;
    if (fill < 0) return false;
    const int fd = open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::vector<char> zeros(1 << 16, '\0');
    bool filled = true;
    while (filled && fill > 0) {
      const ssize_t n = write(fd, zeros.data(), static_cast<size_t>(std::min<int64_t>(fill, 1 << 16)));
      filled = n > 0;
      fill -= n > 0 ? n : 0;
    }
    close(fd);
    return filled;
  }

  std::function<void()> FOnStruck;  // called right after a run's fault struck
  testdir::TempDirectory FDir{"doziofault"};
  testdir::TempDirectory FCopy{"doziofaultcopy"};
  TableSession FSession{4711};
  uint32_t FStation = 7000;
  Files FStart;
};

class IoFaultInParts : public IoFault, public ::testing::WithParamInterface<Path> {};
INSTANTIATE_TEST_SUITE_P(Part, IoFaultInParts,
                         ::testing::Values(Path::Group2, Path::Group3, Path::Record, Path::Alone,
                                           Path::Large),
                         [](const ::testing::TestParamInfo<Path>& Info) { return PathName(Info.param); });

TEST_P(IoFaultInParts, AFailedFileCallNeverSplitsATransactionNorAnswersUntruly) {
  ExpectEveryFailedCallKeepsTransactionsWhole(GetParam());
}

// Mounts a file system of Size bytes in memory on Dir, in a mount namespace of this process's
// own (and a user namespace of its own where the process may not mount): false when neither can
// be had here. Only for a child process, which the mount dies with.
bool MountSmallFileSystem(const std::string& Dir, int64_t Size) {
  if (unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* File, const std::string& Text) {
      const int fd = open(File, O_WRONLY);
      if (fd < 0) return false;
      const bool written = write(fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
      close(fd);
      return written;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + uid + " 1") || !put("/proc/self/gid_map", "0 " + gid + " 1"))
      return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", Dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(Size)).c_str()) == 0;
}

TEST_P(IoFaultInParts, ARealFullDiskNeverSplitsATransactionNorAnswersUntruly) {
  constexpr int kNoMount = 77;
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_LE(0, child);
  if (child == 0) {
    if (!MountSmallFileSystem(FDir.Path8(), int64_t{16} << 20)) _exit(kNoMount);
    ExpectARealFullDiskKeepsTransactionsWhole(GetParam());
    std::fflush(stdout);
    _exit(HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child process died: " << status;
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no file system of its own can be mounted here";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the failures are above";
}

TEST_F(IoFault, AFailedCallInTheRecoveryOfACommitRecordNeverLosesTheCommit) {
  ExpectEveryFailedCallOfARecoveryKeepsTheCommit(Path::Record, "record");
}

TEST_F(IoFault, AFailedCallInTheRecoveryOfAGroupCommitNeverLosesTheCommit) {
  ExpectEveryFailedCallOfARecoveryKeepsTheCommit(Path::Group3, "journal");
}

// Found right after the commit point, before its redo log went: the link voids the log.
TEST_F(IoFault, AFailedCallInTheRecoveryOfAGroupCommitVoidingAFlushedLogNeverLosesTheCommit) {
  ExpectEveryFailedCallOfARecoveryKeepsTheCommit(Path::Large, "voided");
}

}  // namespace
