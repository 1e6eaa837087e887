// Tests of crash recovery in one process: a transaction is stopped at each of its redo-log
// appends and after each step and each page write of its flushes (the table's files copied
// there, as a killed process leaves them), and its log is cut at every length; opening what is
// left rolls back to the last committed state in data, memo, blob and every index, the check
// (which compares each index entry's key with its record) reports nothing, and the table takes
// writes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"
#include "engine/storage/tests/FaultFileSystem.h"
#include "engine/storage/tests/PowerCutFileSystem.h"
#include "engine/storage/tests/RecoveryTestSupport.h"
#include "engine/storage/tests/StepSample.h"
#include "platform/os/OsFiles.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

// Runs Step with the failures it reports ignored: after a power cut they are expected, the run
// only has to end.
void IgnoringFailures(const std::function<void()>& Step) {
  testing::TestPartResultArray ignored;
  testing::ScopedFakeTestPartResultReporter reporter(
      testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
  Step();
}

// Whether the power-cut tests cut at every step they can (DOZ_POWERCUT_ALL=1, by hand), or at
// the fixed sample ctest takes (StepSample.h).
bool PowerCutSweep() { return storagetest::WholeSweep("DOZ_POWERCUT_ALL"); }
// The losses most power-cut tests take: nothing of what was not synced, or a random subset.
const std::vector<storagetest::PowerCutFileSystem::Keep> kNoneOrRandom = {
    storagetest::PowerCutFileSystem::Keep::None, storagetest::PowerCutFileSystem::Keep::Random};

using recoverytest::Files;
using recoverytest::ReadFiles;
using recoverytest::RecordText;
using recoverytest::WriteFiles;

struct Snapshot {
  std::string Step;
  Files Content;
};

// Films with notes of 3,000 letters while it lives: a commit's sections span several pages.
struct LongNotes {
  LongNotes() { FilmNotesLetters = 3000; }
  ~LongNotes() { FilmNotesLetters = 300; }
  LongNotes(const LongNotes&) = delete;
  LongNotes& operator=(const LongNotes&) = delete;
};

class Recovery : public ::testing::Test {
 protected:
  String Path() const { return FDir.Path("films.tdbt"); }

  // Films 1 to 5 with a unique index on the title and one on the date, committed.
  void SetUp() override {
    ASSERT_EQ(0, CreateFilms(FSession, Path()));
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    ASSERT_LE(0, table->CreateUserIndex(u"ByTitle", u"Title", true, 0, nullptr));
    ASSERT_LE(0, table->CreateUserIndex(u"ByBought", u"Bought", false, 0, nullptr));
    for (int32_t no = 1; no <= 5; ++no) ASSERT_EQ(no, AppendFilm(*table, no));
    ASSERT_EQ(0, table->Close());
  }

  // What a new session finds in the table at Dir (recoverytest::TableState).
  std::string State(const std::string& Dir, const std::string& Table = "films.tdbt") {
    return recoverytest::TableState(Dir, Table, ++FStation);
  }

  // A second table beside the films, "others.tdbt": films 21 to 23 with a unique index on the
  // title, committed.
  void MakeOthers(const char* Name = "others.tdbt") {
    ASSERT_EQ(0, CreateFilms(FSession, FDir.Path(Name)));
    auto others = OpenFilms(FSession, FDir.Path(Name));
    ASSERT_NE(nullptr, others);
    ASSERT_LE(0, others->CreateUserIndex(u"ByTitle", u"Title", true, 0, nullptr));
    for (int32_t no = 1; no <= 3; ++no) ASSERT_EQ(no, AppendFilm(*others, 20 + no));
    ASSERT_EQ(0, others->Close());
  }

  // Appends film Film to each of Tables (and, when Update, gives their film 1 the title of film
  // Film + 100) in one transaction of Session, and commits them together.
  void CommitTogetherIn(TableSession& Session, const std::vector<TDozBaseTable*>& Tables,
                        int32_t Film, bool Update) {
    Session.Services.SetIsolationLevel(tilReadCommited);
    for (TDozBaseTable* table : Tables) {
      AppendFilm(*table, Film);
      if (Update) UpdateFilm(*table, 1, Film + 100);
    }
    Session.Services.SetIsolationLevel(tilNone);
    EXPECT_EQ(0, TDozBaseTable::CommitTogether(Tables));
  }
  // Opens the tables Names in Session with Rights, commits them together as above, calls
  // Returned (when given) once the commit returned, and closes them.
  void OpenCommitAndClose(TableSession& Session, const std::vector<std::string>& Names,
                          int32_t Rights, int32_t Film, bool Update,
                          const std::function<void()>& Returned = nullptr) {
    std::vector<std::unique_ptr<TDozBaseTable>> open;
    std::vector<TDozBaseTable*> in;
    for (const std::string& name : Names) {
      open.push_back(OpenFilms(Session, FDir.Path(name), Rights));
      ASSERT_NE(nullptr, open.back()) << name;
      in.push_back(open.back().get());
    }
    CommitTogetherIn(Session, in, Film, Update);
    if (Returned) Returned();
    for (TDozBaseTable* table : in) table->Close();
  }
  // What a copy of the directory's files holds in each of Tables (State), the tables opened in
  // the order Order gives.
  template <size_t N>
  std::array<std::string, N> StatesOfACopy(const std::array<std::string, N>& Tables,
                                           const std::vector<size_t>& Order) {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    std::array<std::string, N> found;
    for (size_t t : Order) found[t] = State(FCopy.Path8(), Tables[t]);
    return found;
  }

  // A run of several commits (Run, which calls Returned(k) once commit k returned) from the
  // files Start, on a disk that records its steps: each step (a sync or a write, and its file),
  // and how many steps were made when each commit returned.
  struct TRecordedRun {
    std::vector<std::pair<bool, std::string>> Steps;
    std::vector<size_t> ReturnedAt;
  };
  using TCommitsRun = std::function<void(const std::function<void(int)>& Returned)>;
  TRecordedRun RecordRun(const Files& Start, const TCommitsRun& Run) {
    using storagetest::PowerCutFileSystem;
    TRecordedRun recorded;
    WriteFiles(FDir.Path8(), Start);
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int, bool Sync) { recorded.Steps.emplace_back(Sync, disk.StepFile()); };
    FSession.Services.SetOSFileSystem(&disk);
    Run([&](int) { recorded.ReturnedAt.push_back(recorded.Steps.size()); });
    FSession.Services.SetOSFileSystem(&FSession.Fs);
    return recorded;
  }
  // Run from the files Start with the power cut before step Cut (from 1), keeping What of the
  // writes not synced (Seed chooses them), or at the run's end when it has fewer steps.
  void CutRun(const Files& Start, const TCommitsRun& Run, int Cut,
              storagetest::PowerCutFileSystem::Keep What, uint32_t Seed) {
    using storagetest::PowerCutFileSystem;
    WriteFiles(FDir.Path8(), Start);
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int Step, bool) {
      if (Step == Cut) disk.Cut(What, Seed);
    };
    FSession.Services.SetOSFileSystem(&disk);
    IgnoringFailures([&] { Run(nullptr); });
    if (!disk.Dead()) disk.Cut(What, 1);
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  }

  // Inserts, updates (new title, notes and picture) and deletes in one transaction, flushing
  // after each action when asked, and commits; with Record, every redo-log append and every
  // flush step is recorded as the files stood then.
  std::vector<Snapshot> RunTransaction(bool FlushEach, int32_t Offset = 0, bool Record = true) {
    std::vector<Snapshot> snapshots;
    auto table = OpenFilms(FSession, Path());
    EXPECT_NE(nullptr, table);
    if (!table) return snapshots;
    const auto take = [&](const std::string& Step) {
      snapshots.push_back({Step, ReadFiles(FDir.Path8())});
    };
    if (Record) {
      table->AfterLogAppendForTests = [&] { take("append"); };
      table->AfterFlushStepForTests = [&](const char* Step) { take(Step); };
    }
    FSession.Services.SetIsolationLevel(tilReadCommited);
    const auto flush = [&] {
      if (FlushEach) {
        EXPECT_EQ(0, table->Flush(false));
      }
    };
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    const auto update = [&](int32_t RecNo, int32_t FilmNo) {
      EXPECT_EQ(0, UpdateFilm(*table, RecNo, FilmNo));
    };
    EXPECT_LT(0, AppendFilm(*table, 6 + Offset));
    flush();
    update(3, 103 + Offset);
    flush();
    EXPECT_EQ(0, table->ReadRecord(2, rec.data()));
    EXPECT_EQ(0, table->DeleteRecord(rec.data(), 2));
    flush();
    EXPECT_LT(0, AppendFilm(*table, 7 + Offset));
    flush();
    update(1, 101 + Offset);
    flush();
    FSession.Services.SetIsolationLevel(tilNone);
    table->AfterLogAppendForTests = nullptr;
    EXPECT_EQ(0, table->CommitModifications());
    table->AfterFlushStepForTests = nullptr;
    table->EndWrite();
    EXPECT_EQ(0, table->Close());
    return snapshots;
  }

  // Films 6 .. 205 appended and the table closed: files that hold more than a write-back
  // changes at once.
  void GrowTable() {
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    for (int32_t no = 6; no <= 205; ++no) ASSERT_EQ(no, AppendFilm(*table, no));
    ASSERT_EQ(0, table->Close());
  }

  // The records of Table as State lists them, without the check's rows.
  static std::string RecordLines(TDozBaseTable& Table) {
    std::string lines;
    for (int32_t no = 1; no <= Table.RecordCount(); ++no) lines += RecordText(Table, no) + "\n";
    return lines;
  }

  // Under one write lock held throughout, outside a transaction: Count operations, each the
  // append of a new film, every seventh also the update of an old one spread over the table;
  // with a small cache their changes go back to the files between operations. Then the lock
  // goes and the table closes. With States, the records (RecordLines) at every point between
  // two changes: each change rereads only the record it wrote, and the caller compares the last
  // state with a whole reading of the table. Answers the write-backs made and, in Grown, how
  // often their journal grew.
  int32_t RunHeldWrites(int32_t Count, std::set<std::string>* States = nullptr,
                        int32_t* Grown = nullptr) {
    auto table = OpenFilms(FSession, Path());
    EXPECT_NE(nullptr, table);
    if (!table) return 0;
    if (Grown) {
      *Grown = 0;
      table->AfterFlushStepForTests = [Grown](const char* Step) {
        *Grown += std::string(Step) == "journal";
      };
    }
    std::vector<std::string> lines;  // RecordLines, a line per record
    const auto note = [&](int32_t Written) {
      if (!States) return;
      if (Written < 1 || Written > static_cast<int32_t>(lines.size()) + 1) {
        ADD_FAILURE() << "record " << Written << " written among " << lines.size();
        return;
      }
      const std::string line = RecordText(*table, Written) + "\n";
      if (Written > static_cast<int32_t>(lines.size())) lines.push_back(line);
      else lines[static_cast<size_t>(Written) - 1] = line;
      std::string state;
      for (const std::string& l : lines) state += l;
      States->insert(state);
    };
    EXPECT_EQ(0, table->BeginWrite(true));
    if (States) {
      for (int32_t no = 1; no <= table->RecordCount(); ++no)
        lines.push_back(RecordText(*table, no) + "\n");
      States->insert(RecordLines(*table));
    }
    for (int32_t k = 0; k < Count; ++k) {
      const int32_t appended = AppendFilm(*table, 1000 + k);
      EXPECT_LT(0, appended);
      note(appended);
      if (k % 7 != 3) continue;
      const int32_t updated = 1 + (k * 37) % 200;
      EXPECT_EQ(0, UpdateFilm(*table, updated, 5000 + k));
      note(updated);
    }
    const int32_t writeBacks = table->Locking().WriteBacks();
    table->EndWrite();
    EXPECT_EQ(0, table->Close());
    return writeBacks;
  }

  testdir::TempDirectory FDir{"dozrecovery"};
  testdir::TempDirectory FCopy{"dozrecoverycopy"};
  TableSession FSession{4711};
  uint32_t FStation = 5000;
};

TEST_F(Recovery, TransactionStoppedAtEveryAppendAndFlushStepRollsBackWhole) {
  const Files committed = ReadFiles(FDir.Path8());
  WriteFiles(FCopy.Path8(), committed);
  const std::string before = State(FCopy.Path8());
  ASSERT_EQ(before.find("check"), std::string::npos) << before;
  for (bool flushEach : {false, true}) {
    SCOPED_TRACE(flushEach ? "a flush after each action" : "one flush at the commit");
    WriteFiles(FDir.Path8(), committed);
    const std::vector<Snapshot> snapshots = RunTransaction(flushEach);
    const std::string after = State(FDir.Path8());
    ASSERT_EQ(after.find("check"), std::string::npos) << after;
    ASSERT_NE(before, after);
    // A commit through the journal alone stands once its section is in the journal: the
    // section is replayed, whatever its page writes had reached.
    size_t whole = snapshots.size();
    if (!flushEach)
      for (size_t k = snapshots.size(); k-- > 0;)
        if (snapshots[k].Step == "journal") whole = k;
    if (!flushEach) {
      EXPECT_LT(whole, snapshots.size());
    }
    int writes = 0;
    for (size_t k = 0; k < snapshots.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "stopped at " << k << ": " << snapshots[k].Step);
      writes += snapshots[k].Step == "write";
      WriteFiles(FCopy.Path8(), snapshots[k].Content);
      EXPECT_EQ(k >= whole ? after : before, State(FCopy.Path8()));
    }
    EXPECT_GE(writes, 5) << "page writes seen";
  }
}

TEST_F(Recovery, LogCutAtEveryLengthRollsBackWhole) {
  const Files committed = ReadFiles(FDir.Path8());
  WriteFiles(FCopy.Path8(), committed);
  const std::string before = State(FCopy.Path8());
  for (bool flushEach : {false, true}) {
    SCOPED_TRACE(flushEach ? "a flush after each action" : "one flush at the commit");
    WriteFiles(FDir.Path8(), committed);
    const std::vector<Snapshot> snapshots = RunTransaction(flushEach);
    // Each flush: the files as they stood when its journal was on the disk, and its log cut
    // anywhere between what the log held before and all it holds after the flush.
    int cuts = 0;
    for (size_t k = 0; k + 1 < snapshots.size(); ++k) {
      if (snapshots[k].Step != "journal" || snapshots[k + 1].Step != "log") continue;
      const std::string& shortLog = snapshots[k].Content.at("films.tdbr");
      const std::string& fullLog = snapshots[k + 1].Content.at("films.tdbr");
      const size_t from = shortLog.size() > 8 ? shortLog.size() : 0;
      // Every length of the head and of the first action's start, then lengths spread over the
      // rest (each action record's head and tail included by the odd step), and the full log.
      std::vector<size_t> lengths;
      for (size_t length = from; length <= fullLog.size(); ++length)
        if (length < from + 12 || (length - from) % 211 == 0 || length + 3 > fullLog.size())
          lengths.push_back(length);
      for (size_t length : lengths) {
        SCOPED_TRACE(testing::Message() << "flush at " << k << ", log cut to " << length);
        Files files = snapshots[k].Content;
        files["films.tdbr"] = fullLog.substr(0, length);
        WriteFiles(FCopy.Path8(), files);
        EXPECT_EQ(before, State(FCopy.Path8()));
        EXPECT_FALSE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
        EXPECT_FALSE(std::filesystem::exists(FCopy.Path8("films.tdbj")));
        ++cuts;
      }
    }
    // A transaction flushed only by its commit never writes its log: its journal undoes it.
    if (flushEach)
      EXPECT_GT(cuts, 20);
    else
      EXPECT_EQ(0, cuts);
  }
}

// A transaction writing more than the page cache holds: its changed pages go to the files at the
// end of an operation inside the write bracket (the cache stays within its limit and the
// allowance), through the ordinary flush — journal, log, then the files — so that a process
// stopped at the first page write of that write-back still rolls back to the committed state.
TEST_F(Recovery, WriteBackOfAFullCacheKeepsTheLogAhead) {
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string before = State(FCopy.Path8());
  // A small allowance: the 1-in-3000 flushes would otherwise keep a few films' pages below it.
  constexpr int64_t kAllowance = 512 * 1024;
  SmallCache cache(64, kAllowance);
  std::vector<std::string> steps;  // before the table, whose closing may still flush
  Files stopped;
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  table->AfterFlushStepForTests = [&](const char* Step) {
    steps.push_back(Step);
    if (stopped.empty() && steps.back() == "write") stopped = ReadFiles(FDir.Path8());
  };
  FSession.Services.SetIsolationLevel(tilReadCommited);
  ASSERT_EQ(0, table->BeginWrite(true));
  // Far above what a few pages per operation can add beyond the allowance.
  const int64_t bound = GetPageManager().CacheLimit() + kAllowance + (1 << 20);
  int32_t appended = 0;
  while (table->Locking().WriteBacks() == 0 && appended < 6000) {
    ASSERT_LT(0, AppendFilm(*table, 10 + appended));
    ++appended;
    ASSERT_LE(GetPageManager().CacheSize(), bound) << "after " << appended << " films";
  }
  ASSERT_LT(0, table->Locking().WriteBacks()) << "no write-back inside the bracket";
  // What the write-back made clean leaves the cache: the next operations need no flush.
  const int32_t writeBacks = table->Locking().WriteBacks();
  for (int32_t no = 0; no < 20; ++no) ASSERT_LT(0, AppendFilm(*table, 30000 + no));
  appended += 20;
  EXPECT_LE(table->Locking().WriteBacks(), writeBacks + 1);
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ("journal", steps[0]);
  EXPECT_EQ("log", steps[1]);
  EXPECT_EQ("write", steps[2]);
  ASSERT_FALSE(stopped.empty());
  table->AfterFlushStepForTests = nullptr;
  FSession.Services.SetIsolationLevel(tilNone);
  EXPECT_EQ(0, table->CommitModifications());
  table->EndWrite();
  EXPECT_EQ(5 + appended, table->RecordCount());
  EXPECT_EQ(0, table->Close());
  WriteFiles(FCopy.Path8(), stopped);
  EXPECT_EQ(before, State(FCopy.Path8()));
}

// Write-backs under a held write lock share one journal: the first saves what the files held,
// later ones that only add to the files sync nothing, and the end of the lock syncs the files
// and retires the journal.
TEST_F(Recovery, WriteBacksOfAppendsSyncNothingUntilTheLockGoes) {
  using storagetest::PowerCutFileSystem;
  SmallCache cache(64, 16 * 1024);
  std::vector<std::string> syncs;
  int32_t last = 0;  // the last film appended
  {
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int, bool Sync) {
      if (Sync) syncs.push_back(disk.StepFile());
    };
    FSession.Services.SetOSFileSystem(&disk);
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    ASSERT_EQ(0, table->BeginWrite(true));
    int32_t no = 1000;
    const auto appendUntil = [&](int32_t WriteBacks) {
      while (table->Locking().WriteBacks() < WriteBacks && no < 4000)
        ASSERT_LT(0, AppendFilm(*table, no++));
      ASSERT_EQ(WriteBacks, table->Locking().WriteBacks());
    };
    appendUntil(1);
    EXPECT_NE(syncs.end(), std::find(syncs.begin(), syncs.end(), "films.tdbj"));
    EXPECT_TRUE(std::filesystem::exists(FDir.Path8("films.tdbj")));
    const std::vector<std::string> first = syncs;
    appendUntil(6);
    EXPECT_EQ(first, syncs);
    last = no - 1;
    table->EndWrite();
    ASSERT_EQ(0, table->Close());
    FSession.Services.SetOSFileSystem(&FSession.Fs);
    EXPECT_GT(syncs.size(), first.size());
    disk.Cut(PowerCutFileSystem::Keep::None, 1);
  }
  // The files and the journal's retirement were synced at the end: all of it survives a power
  // cut right after (the journal file's erasure may not).
  const std::string state = State(FDir.Path8());
  EXPECT_EQ(std::string::npos, state.find("check")) << state;
  EXPECT_NE(std::string::npos, state.find("|" + FilmTitle(last) + "|")) << state;
}

// A transaction larger than the cache writes its changes back (spills) in part before its
// commit, committed films changed among them, without syncing a table file or its redo log:
// only its journal is synced (with the directory that names it and the log), a part at a time
// as it grows by old bytes it does not hold yet, so that the syncs do not grow with the spills;
// the commit syncs each file once. Before, every write-back synced every file of the table. A
// power cut right after the commit keeps every film of it.
TEST_F(Recovery, ATransactionLargerThanTheCacheSyncsItsFilesOnlyAtItsCommit) {
  using storagetest::PowerCutFileSystem;
  SmallCache cache(64, 16 * 1024);
  std::map<std::string, int> beforeCommit, atCommit;  // syncs of each file
  bool committing = false, committed = false;
  int32_t last = 0;  // the last film appended
  {
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int, bool Sync) {
      if (Sync && !committed) ++(committing ? atCommit : beforeCommit)[disk.StepFile()];
    };
    FSession.Services.SetOSFileSystem(&disk);
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    FSession.Services.SetIsolationLevel(tilReadCommited);
    ASSERT_EQ(0, table->BeginWrite(true));
    int32_t no = 1000;
    while (table->Locking().WriteBacks() < 8 && no < 4000) {
      ASSERT_LT(0, AppendFilm(*table, no));
      if (no % 10 == 0) ASSERT_EQ(0, UpdateFilm(*table, 1 + no % 5, 50000 + no));
      ++no;
    }
    ASSERT_EQ(8, table->Locking().WriteBacks());
    last = no - 1;
    FSession.Services.SetIsolationLevel(tilNone);
    committing = true;
    EXPECT_EQ(0, table->CommitModifications());
    committed = true;
    // The power goes right after: what the commit left unsynced is lost.
    disk.Cut(PowerCutFileSystem::Keep::None, 1);
    table->EndWrite();
    table->Close();
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  }
  for (const auto& [file, syncs] : beforeCommit)
    EXPECT_TRUE(file == "films.tdbj" || file == "directory") << file << " synced before the commit";
  EXPECT_GE(beforeCommit["films.tdbj"], 1);
  for (const auto& [file, syncs] : atCommit)
    if (file != "directory") EXPECT_EQ(1, syncs) << file << " synced by the commit";
  EXPECT_LE(5, atCommit.size());  // the data, memo, blob and index files, the log, the journal
  const std::string state = State(FDir.Path8());
  EXPECT_EQ(std::string::npos, state.find("check")) << state;
  EXPECT_NE(std::string::npos, state.find("|" + FilmTitle(last) + "|")) << state;
  EXPECT_NE(std::string::npos, state.find("|" + FilmTitle(50000 + last / 10 * 10) + "|")) << state;
}

// The longest power-cut tests run in parts (the parameter), side by side under ctest: each part
// learns the steps of a whole run and cuts at every kRecoveryParts-th of the chosen moments. The
// count is prime to the three kinds of loss taken in turn, so every part has all three.
constexpr int kRecoveryParts = 5;
class RecoveryInParts : public Recovery, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Part, RecoveryInParts, ::testing::Range(0, kRecoveryParts));

// The power goes at a write or a sync of write-backs under a held write lock (old films updated
// among the appends, so that their shared journal grows now and then), keeping none, a prefix or
// a random subset of what was not synced: the table then stands as it did between two of its
// operations, with a clean check.
TEST_P(RecoveryInParts, PowerCutAmongWriteBacksLeavesAStateBetweenOperations) {
  using storagetest::PowerCutFileSystem;
  GrowTable();
  SmallCache cache(64, 16 * 1024);
  const Files start = ReadFiles(FDir.Path8());
  constexpr int32_t kOperations = 100;
  std::set<std::string> states;
  // The steps of a whole run: a sync or a write, and the kind of its file.
  std::vector<std::pair<bool, std::string>> syncSteps;
  {
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int, bool Sync) {
      syncSteps.emplace_back(Sync, storagetest::FileKind(disk.StepFile()));
    };
    FSession.Services.SetOSFileSystem(&disk);
    int32_t grown = 0;
    EXPECT_GE(RunHeldWrites(kOperations, &states, &grown), 5);
    EXPECT_GE(grown, 3) << "the shared journal grew";
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  }
  // What State finds, but for the film it appends (its title may be taken: "no write").
  const auto records = [](std::string State) {
    const std::string noWrite = "no write\n";
    if (State.size() >= noWrite.size() && State.ends_with(noWrite))
      State.resize(State.size() - noWrite.size());
    return State;
  };
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  ASSERT_EQ(1u, states.count(records(State(FCopy.Path8()))));
  // Every sync, and every twelfth write, with the kinds of loss in turn (DOZ_POWERCUT_ALL=1);
  // ctest takes of them the first, the last and one other of each kind of step (a sync or a
  // write of one kind of file).
  const PowerCutFileSystem::Keep kinds[] = {PowerCutFileSystem::Keep::None,
                                            PowerCutFileSystem::Keep::Prefix,
                                            PowerCutFileSystem::Keep::Random};
  std::vector<int> every;
  std::vector<std::pair<bool, std::string>> everyKind;
  for (size_t k = 0; k < syncSteps.size(); ++k)
    if (syncSteps[k].first || k % 12 == 0) {
      every.push_back(static_cast<int>(k) + 1);
      everyKind.push_back(syncSteps[k]);
    }
  ASSERT_GT(every.size(), 10u);
  std::vector<int> cuts;
  for (int n : storagetest::StepsToStrike(everyKind, PowerCutSweep(), 41u))
    cuts.push_back(every[static_cast<size_t>(n) - 1]);
  for (size_t c = static_cast<size_t>(GetParam()); c < cuts.size(); c += kRecoveryParts) {
    const PowerCutFileSystem::Keep keep = kinds[c % 3];
    SCOPED_TRACE(testing::Message() << "cut at step " << cuts[c] << " of " << syncSteps.size()
                                    << " keeping " << static_cast<int>(keep));
    WriteFiles(FDir.Path8(), start);
    {
      PowerCutFileSystem disk(FDir.Path8());
      disk.BeforeStep = [&](int Step, bool) {
        if (Step == cuts[c]) disk.Cut(keep, static_cast<uint32_t>(c));
      };
      FSession.Services.SetOSFileSystem(&disk);
      IgnoringFailures([&] { RunHeldWrites(kOperations); });
      if (!disk.Dead()) disk.Cut(keep, static_cast<uint32_t>(c));
      FSession.Services.SetOSFileSystem(&FSession.Fs);
    }
    const std::string found = records(State(FDir.Path8()));
    EXPECT_EQ(1u, states.count(found)) << found;
  }
}

// A work table whose syncing is deferred writes its flushes straight to the files, with no
// journal; once the deferral ends its flushes go through the journal again.
TEST_F(Recovery, DeferredSyncingFlushesWithoutJournal) {
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  std::vector<std::string> steps;
  table->AfterFlushStepForTests = [&](const char* Step) { steps.push_back(Step); };
  table->DeferSyncing();
  for (int32_t no = 6; no <= 8; ++no) ASSERT_LT(0, AppendFilm(*table, no));
  ASSERT_EQ(0, table->Flush(false));
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbj")));
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string written = State(FCopy.Path8());
  EXPECT_NE(std::string::npos, written.find("|Film 0008|")) << written;
  EXPECT_EQ(std::string::npos, written.find("check")) << written;
  ASSERT_LT(0, AppendFilm(*table, 9));
  EXPECT_EQ(0, table->EndDeferredSyncing());
  EXPECT_TRUE(steps.empty());
  ASSERT_LT(0, AppendFilm(*table, 10));
  ASSERT_EQ(0, table->Flush(false));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ("journal", steps.front());
  table->AfterFlushStepForTests = nullptr;
  EXPECT_EQ(0, table->Close());
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string closed = State(FCopy.Path8());
  EXPECT_NE(std::string::npos, closed.find("|Film 0010|")) << closed;
}

// The end of a deferral syncs every file written while it lasted (the data file, the index
// files the flushes wrote, an index built meanwhile) and the directory that names the new index
// once each, and nothing else; a power cut right after it that keeps only what was synced
// leaves every record and the new index.
TEST_F(Recovery, EndOfDeferredSyncingPutsEveryFileOnTheDiskSyncingEachOnce) {
  using storagetest::PowerCutFileSystem;
  {
    PowerCutFileSystem disk(FDir.Path8());
    FSession.Services.SetOSFileSystem(&disk);
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    table->DeferSyncing();
    for (int32_t no = 6; no <= 8; ++no) ASSERT_LT(0, AppendFilm(*table, no));
    ASSERT_EQ(0, table->Flush(false));
    ASSERT_LE(0, table->CreateUserIndex(u"ByBoughtToo", u"Bought", false, 0, nullptr));
    ASSERT_LT(0, AppendFilm(*table, 9));
    std::vector<std::string> synced;
    disk.BeforeStep = [&](int, bool Sync) {
      if (Sync) synced.push_back(disk.StepFile());
    };
    EXPECT_EQ(0, table->EndDeferredSyncing());
    disk.BeforeStep = nullptr;
    std::vector<std::string> sorted = synced;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
        << testing::PrintToString(synced);
    for (const char* file : {"films.tdbt", "films!ByBoughtToo.tdbi", "films!ByTitle.tdbi",
                             "films!ByBought.tdbi", "directory"})
      EXPECT_NE(sorted.end(), std::find(sorted.begin(), sorted.end(), file))
          << file << " in " << testing::PrintToString(synced);
    disk.Cut(PowerCutFileSystem::Keep::None, 1);
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  }
  TableSession session(++FStation);
  int16_t result = 0;
  auto table = OpenFilms(session, Path(), 15, &result);
  ASSERT_NE(nullptr, table) << result << " " << rtl::ToUtf8(session.Services.LastErrorMsg());
  EXPECT_EQ(9, table->RecordCount());
  EXPECT_LE(0, table->GetIndexNo(u"ByBoughtToo"));
  CheckReport report(session.Services);
  EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
  EXPECT_EQ(report.Rows(), std::vector<std::string>{});
  EXPECT_EQ(0, table->Close());
}

// Starting the write-back of a deferred table writes its changes to the files and syncs
// nothing (no flush step, no journal): the syncs stay those at the end of the deferral.
TEST_F(Recovery, DeferredWriteBackWritesTheChangesAndSyncsNothing) {
  using storagetest::PowerCutFileSystem;
  PowerCutFileSystem disk(FDir.Path8());
  FSession.Services.SetOSFileSystem(&disk);
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  table->DeferSyncing();
  for (int32_t no = 6; no <= 8; ++no) ASSERT_LT(0, AppendFilm(*table, no));
  int syncs = 0;
  disk.BeforeStep = [&](int, bool Sync) { syncs += Sync ? 1 : 0; };
  EXPECT_EQ(0, table->StartDeferredWriteBack());
  disk.BeforeStep = nullptr;
  EXPECT_EQ(0, syncs);
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbj")));
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string written = State(FCopy.Path8());
  EXPECT_NE(std::string::npos, written.find("|Film 0008|")) << written;
  EXPECT_EQ(0, table->EndDeferredSyncing());
  EXPECT_EQ(0, table->Close());
  FSession.Services.SetOSFileSystem(&FSession.Fs);
}

// A flush that finds nothing changed writes no journal, no page and syncs nothing.
TEST_F(Recovery, AFlushWithNothingChangedWritesNothing) {
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  std::vector<std::string> steps;
  table->AfterFlushStepForTests = [&](const char* Step) { steps.push_back(Step); };
  ASSERT_LT(0, AppendFilm(*table, 6));
  ASSERT_EQ(0, table->Flush(false));
  EXPECT_FALSE(steps.empty());
  steps.clear();
  const auto files = ReadFiles(FDir.Path8());
  ASSERT_EQ(0, table->Flush(false));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(files, ReadFiles(FDir.Path8()));
  table->AfterFlushStepForTests = nullptr;
  EXPECT_EQ(0, table->Close());
}

// A transaction's writes reach the files at its commit, however many operations it has: the
// 1-in-3000 step of the End operations that keep its write lock flushes nothing before.
TEST_F(Recovery, ATransactionIsFlushedByItsCommitOnly) {
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  std::vector<std::string> steps;
  table->AfterFlushStepForTests = [&](const char* Step) { steps.push_back(Step); };
  FSession.Services.SetIsolationLevel(tilReadCommited);
  ASSERT_LT(0, AppendFilm(*table, 6));
  constexpr int kOperations = 40000;  // the 1-in-3000 step among them all but certainly
  for (int i = 0; i < kOperations; ++i) {
    ASSERT_EQ(0, table->BeginWrite(true));
    table->EndWrite();
  }
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbr")));
  FSession.Services.SetIsolationLevel(tilNone);
  ASSERT_EQ(0, table->CommitModifications());
  table->EndWrite();
  EXPECT_FALSE(steps.empty());
  table->AfterFlushStepForTests = nullptr;
  EXPECT_EQ(0, table->Close());
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string committed = State(FCopy.Path8());
  EXPECT_NE(std::string::npos, committed.find("|Film 0006|")) << committed;
  EXPECT_EQ(std::string::npos, committed.find("check")) << committed;
}

// The flush journal is a file beside the table: a backup, a clean-up or a bad sector can lose
// it while the log stays. Its flush's actions, logged but never in the files, are skipped by the
// roll-back as undone already; the earlier ones are undone: the table comes back whole.
TEST_F(Recovery, ALostOrDamagedJournalStillRollsBackWhole) {
  const Files committed = ReadFiles(FDir.Path8());
  WriteFiles(FCopy.Path8(), committed);
  const std::string before = State(FCopy.Path8());
  const std::vector<Snapshot> snapshots = RunTransaction(true);
  int tried = 0;
  for (size_t k = 0; k < snapshots.size(); ++k) {
    const Snapshot& s = snapshots[k];
    // Between the log's sync and the first page write, and after the last one.
    if ((s.Step != "log" && s.Step != "files") || !s.Content.count("films.tdbr") ||
        !s.Content.count("films.tdbj"))
      continue;
    for (const char* loss : {"lost", "cut", "damaged"}) {
      SCOPED_TRACE(testing::Message() << "snapshot " << k << " (" << s.Step << "), journal " << loss);
      Files files = s.Content;
      std::string& journal = files["films.tdbj"];
      if (std::string(loss) == "lost") files.erase("films.tdbj");
      else if (std::string(loss) == "cut") journal.resize(journal.size() / 2);
      else journal[journal.size() - 3] ^= 0x5A;
      WriteFiles(FCopy.Path8(), files);
      EXPECT_EQ(before, State(FCopy.Path8()));
      EXPECT_FALSE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
      ++tried;
    }
  }
  EXPECT_GE(tried, 12);
}

// A journal whose magic alone was hit (a byte or more of it zeroed, or changed; but not its first
// bytes followed by zeros) still reads as the journal it is: at every step of a transaction
// flushed before its commit and of one flushed by its commit alone, the table opens as with the
// journal whole. Read as no journal, a journal found in the middle of its flush's writes left
// them half made under a log that undoes records, not pages, and a commit's section found before
// its writes lost the commit.
// Part false: a transaction flushed before its commit; true: one flushed by its commit alone.
class JournalMagicHitInParts : public Recovery, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Part, JournalMagicHitInParts, ::testing::Bool());

TEST_P(JournalMagicHitInParts, AJournalWhoseMagicAloneWasHitIsReadAsTheJournalItIs) {
  // The bytes of the magic zeroed (a mask of four bits), or, for 0, its second byte changed. (Its
  // first bytes followed by zeros are what a head torn over a retired journal leaves: read as no
  // journal, as such a head must be.)
  const std::array<int, 8> kHits = {0b0001, 0b0010, 0b0100, 0b0011, 0b0110,
                                    0b0111, 0b0101, 0};
  int tried = 0;
  const bool flushEach = !GetParam();
  {
    const std::vector<Snapshot> snapshots = RunTransaction(flushEach);
    std::set<std::string> seen;  // journals already tried at a step
    for (size_t k = 0; k < snapshots.size(); ++k) {
      const Snapshot& s = snapshots[k];
      const auto journal = s.Content.find("films.tdbj");
      // The steps of a flush (an append between flushes finds its journal as its flush left it).
      if (s.Step == "append" || journal == s.Content.end() || journal->second.size() < 4) continue;
      const std::string magic = journal->second.substr(0, 4);
      if (magic != "DZJ1" && magic != "DZJ2" && magic != "DZJ3" && magic != "DZJ4") continue;
      if (!seen.insert(s.Step + journal->second).second) continue;
      WriteFiles(FCopy.Path8(), s.Content);
      const std::string whole = State(FCopy.Path8());
      for (int hit : kHits) {
        SCOPED_TRACE(testing::Message() << (flushEach ? "flushed each step" : "flushed by the commit")
                                        << ", snapshot " << k << " (" << s.Step << "), " << magic
                                        << " hit " << hit);
        Files files = s.Content;
        std::string& bytes = files["films.tdbj"];
        for (int b = 0; b < 4; ++b)
          if (hit & (1 << b)) bytes[static_cast<size_t>(b)] = '\0';
        if (hit == 0) bytes[1] = static_cast<char>(bytes[1] ^ 0x20);
        WriteFiles(FCopy.Path8(), files);
        EXPECT_EQ(whole, State(FCopy.Path8()));
        ++tried;
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(tried, 8 * 3);
}

// A journal that exists but cannot be read when the table opens (an I/O error, no handle to be
// had) may hold the only record of a commit: it stays and the open fails; with the disk well
// again the next open finds the commit.
TEST_F(Recovery, AJournalThatCannotBeReadStaysAndFailsTheOpen) {
  const std::vector<Snapshot> snapshots = RunTransaction(false);
  // The commit's section on the disk, none of its writes in the files.
  const auto committing = std::find_if(snapshots.begin(), snapshots.end(),
                                       [](const Snapshot& S) { return S.Step == "journal"; });
  ASSERT_NE(snapshots.end(), committing);
  ASSERT_EQ(1u, committing->Content.count("films.tdbj"));
  WriteFiles(FCopy.Path8(), committing->Content);
  os::ArmFileFault(u"films.tdbj", os::FileOperation::Read, 1, os::FaultKind::IoError, true);
  const std::string failed = State(FCopy.Path8());
  os::DisarmFileFaults();
  EXPECT_EQ(0u, failed.rfind("cannot open", 0)) << failed;
  ASSERT_TRUE(std::filesystem::exists(FCopy.Path8("films.tdbj")));
  const std::string state = State(FCopy.Path8());
  EXPECT_NE(std::string::npos, state.find("|Film 0007|")) << state;
  EXPECT_EQ(std::string::npos, state.find("check")) << state;
}

// A read-only open after a crash shows what a writer's open shows: the dead writer's commit
// replayed or its unfinished transaction rolled back, at every step of a flushed transaction and
// of one flushed only by its commit; never files half changed.
TEST_F(Recovery, AReadOnlyOpenFindsWhatAWritersOpenFinds) {
  const auto lines = [&](uint16_t Rights) {
    TableSession session(++FStation);
    int16_t result = 0;
    auto table = OpenFilms(session, FCopy.Path("films.tdbt"), Rights, &result);
    if (!table) return "cannot open: " + std::to_string(result);
    const std::string found = RecordLines(*table);
    table->Close();
    return found;
  };
  std::vector<Snapshot> snapshots = RunTransaction(true);
  const size_t flushedEach = snapshots.size();
  const std::vector<Snapshot> atCommit = RunTransaction(false, 10);
  snapshots.insert(snapshots.end(), atCommit.begin(), atCommit.end());
  // Every step (DOZ_POWERCUT_ALL=1); ctest the first, the last and one other of each kind of
  // step of each transaction.
  std::vector<std::pair<size_t, std::string>> kinds;
  for (size_t k = 0; k < snapshots.size(); ++k) kinds.emplace_back(k < flushedEach ? 0 : 1, snapshots[k].Step);
  std::set<std::string> states;
  for (const int n : storagetest::StepsToStrike(kinds, PowerCutSweep(), 67u)) {
    const size_t k = static_cast<size_t>(n) - 1;
    SCOPED_TRACE(testing::Message() << "snapshot " << k << " (" << snapshots[k].Step << ")");
    WriteFiles(FCopy.Path8(), snapshots[k].Content);
    const std::string reader = lines(0);
    WriteFiles(FCopy.Path8(), snapshots[k].Content);
    const std::string writer = lines(15);
    EXPECT_EQ(writer, reader);
    states.insert(reader);
    if (HasFailure()) return;
  }
  EXPECT_GE(states.size(), 3u);  // before, after the first commit, after the second
}

// A roll-back that cannot finish (here its writes fail) keeps its log and fails the open with
// an error that names the table, instead of opening a half-undone table; the next open, with
// the disk well again, rolls back the rest.
TEST_F(Recovery, ARollBackThatCannotFinishKeepsItsLogAndFailsTheOpen) {
  const Files committed = ReadFiles(FDir.Path8());
  WriteFiles(FCopy.Path8(), committed);
  const std::string before = State(FCopy.Path8());
  const std::vector<Snapshot> snapshots = RunTransaction(true);
  const Snapshot* stop = nullptr;
  for (const Snapshot& s : snapshots)
    if (s.Step == std::string("done") && s.Content.count("films.tdbr")) stop = &s;
  ASSERT_NE(nullptr, stop);
  Files files = stop->Content;
  files.erase("films.tdbj");
  WriteFiles(FCopy.Path8(), files);
  {
    TableSession session(++FStation);
    os::ArmFileFault(u"films.tdbt", os::FileOperation::Write, 1, os::FaultKind::IoError, true);
    int16_t result = 0;
    auto table = OpenFilms(session, rtl::FromUtf8(FCopy.Path8("films.tdbt")), 15, &result);
    os::DisarmFileFaults();
    EXPECT_EQ(nullptr, table);
    EXPECT_EQ(-2, result);
    EXPECT_NE(std::string::npos, rtl::ToUtf8(session.Services.LastErrorMsg()).find("films"))
        << rtl::ToUtf8(session.Services.LastErrorMsg());
  }
  EXPECT_TRUE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
  EXPECT_EQ(before, State(FCopy.Path8()));
  EXPECT_FALSE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
}

// A session whose own roll-back cannot finish keeps the log and writes nothing over the
// changes it would undo: its next write lock tries the roll-back again and is refused while that
// fails; once it succeeds the table is as before the transaction.
TEST_F(Recovery, NoWriteLockWhileARollBackCannotFinish) {
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string before = State(FCopy.Path8());
  {
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    FSession.Services.SetIsolationLevel(tilReadCommited);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(0, table->ReadRecord(2, rec.data()));
    ASSERT_EQ(0, table->DeleteRecord(rec.data(), 2));
    ASSERT_LT(0, AppendFilm(*table, 8));
    ASSERT_EQ(0, table->Flush(false));  // the log gets its file
    FSession.Services.SetIsolationLevel(tilNone);
    os::ArmFileFault(u"films.tdbt", os::FileOperation::Write, 1, os::FaultKind::IoError, true);
    EXPECT_EQ(-2, table->UndoModifications());
    table->EndWrite();
    EXPECT_TRUE(std::filesystem::exists(FDir.Path8("films.tdbr")));
    // Refused (the failed flush reported, the roll-back tried again and failed), log kept.
    for (int tries = 0; tries < 3; ++tries) EXPECT_GT(0, table->BeginWrite(true)) << tries;
    EXPECT_TRUE(std::filesystem::exists(FDir.Path8("films.tdbr")));
    os::DisarmFileFaults();
    int16_t locked = table->BeginWrite(true);  // may report the last failed flush once
    if (locked == -3) locked = table->BeginWrite(true);
    ASSERT_EQ(0, locked);
    EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbr")));
    table->EndWrite();
    EXPECT_EQ(0, table->Close());
  }
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  EXPECT_EQ(before, State(FCopy.Path8()));
}

// Writes made outside a transaction and answered with success, still in the cache when a
// transaction begins, are not the transaction's: a crash after the transaction's flush rolls
// back the transaction's delete and keeps them, whether the delete or an update came first.
TEST_F(Recovery, WritesBeforeATransactionSurviveItsRollBackAfterACrash) {
  for (const bool updateFirst : {false, true}) {
    SCOPED_TRACE(updateFirst ? "update in the transaction" : "delete in the transaction");
    if (updateFirst) SetUp();
    {
      auto table = OpenFilms(FSession, Path());
      ASSERT_NE(nullptr, table);
      // Appended and changed under the write lock the table keeps between operations.
      ASSERT_LT(0, AppendFilm(*table, 6));
      ASSERT_LT(0, AppendFilm(*table, 7));
      ASSERT_EQ(0, UpdateFilm(*table, 4, 104));
      const std::string before = RecordLines(*table);
      FSession.Services.SetIsolationLevel(tilReadCommited);
      std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
      if (updateFirst) {
        ASSERT_EQ(0, UpdateFilm(*table, 1, 101));
      } else {
        ASSERT_EQ(0, table->ReadRecord(2, rec.data()));
        ASSERT_EQ(0, table->DeleteRecord(rec.data(), 2));
      }
      ASSERT_EQ(0, table->Flush(false));  // the transaction's flush
      // Killed here: what the files hold is what the next session finds.
      WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
      ASSERT_TRUE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
      const std::string after = State(FCopy.Path8());
      EXPECT_EQ(before, after);
      FSession.Services.SetIsolationLevel(tilNone);
      EXPECT_EQ(0, table->UndoModifications());
      table->EndWrite();
      EXPECT_EQ(0, table->Close());
    }
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path8()))
      std::filesystem::remove(entry.path());
  }
}

// A table closed in the middle of a transaction (its session or database closed) rolls it back
// in data and indexes together: the deleted record is back with its index entries.
TEST_F(Recovery, CloseWithATransactionOpenRollsItBack) {
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string before = State(FCopy.Path8());
  {
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    FSession.Services.SetIsolationLevel(tilReadCommited);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(0, table->ReadRecord(2, rec.data()));
    ASSERT_EQ(0, table->DeleteRecord(rec.data(), 2));
    EXPECT_LT(0, AppendFilm(*table, 8));
    ASSERT_EQ(0, table->Flush(false));  // the changes reach the files
    table->Close();
    FSession.Services.SetIsolationLevel(tilNone);
  }
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbr")));
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  EXPECT_EQ(before, State(FCopy.Path8()));
}

// A killed writer gives its locks back while the system is still closing its files: the next
// session can take the table while the dead writer's log and flush journal are held open for a
// moment. It waits for them, instead of taking the log for a live writer's or the journal for
// one never finished, and rolls the transaction back.
TEST_F(Recovery, ADeadWritersFilesStillOpenAreWaitedForAndRolledBack) {
  const Files committed = ReadFiles(FDir.Path8());
  WriteFiles(FCopy.Path8(), committed);
  const std::string before = State(FCopy.Path8());
  const std::vector<Snapshot> snapshots = RunTransaction(true);
  struct Case {
    const char* Step;  // the first snapshot of this step that has both files
    bool HoldJournal;
  };
  for (const Case& c : {Case{"write", true}, Case{"write", false}, Case{"done", false}}) {
    SCOPED_TRACE(testing::Message() << "stopped at " << c.Step << (c.HoldJournal ? ", journal held" : ""));
    const Snapshot* stop = nullptr;
    for (const Snapshot& s : snapshots)
      if (!stop && s.Step == c.Step && s.Content.count("films.tdbr") &&
          (!c.HoldJournal || s.Content.count("films.tdbj")))
        stop = &s;
    ASSERT_NE(nullptr, stop);
    WriteFiles(FCopy.Path8(), stop->Content);
    TdwOSFileSystem dying;
    std::vector<int32_t> held;
    for (const char* name : {"films.tdbr", "films.tdbj"}) {
      if (std::string(name) == "films.tdbj" && !c.HoldJournal) continue;
      held.push_back(dying.OpenFile(FCopy.Path(name), fmOpenReadWrite | fmShareExclusive));
      ASSERT_TRUE(TdwFileSystem::IsValidHandle(held.back())) << name;
    }
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (int32_t handle : held) dying.CloseFile(handle);
    });
    const std::string found = State(FCopy.Path8());
    closer.join();
    EXPECT_EQ(before, found);
    EXPECT_FALSE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
    EXPECT_FALSE(std::filesystem::exists(FCopy.Path8("films.tdbj")));
  }
}

// Two transactions committed one after the other, on a disk that loses power at a sync point
// or at a write, keeping none, a prefix, a random subset or all of what was not synced: the
// table then holds one of its committed states (the last one, or the one before for a cut
// inside a commit), with a clean check. The transactions flush once at their commit, or after
// every action (the flush journal then stays from one flush to the next). The power goes at
// every sync point of the first transaction (the second one's are of the same kinds), at the
// commit of the second one and at a few writes.
TEST_F(Recovery, PowerCutLeavesACommittedState) {
  using storagetest::PowerCutFileSystem;
  const Files start = ReadFiles(FDir.Path8());
  for (bool flushEach : {false, true}) {
    SCOPED_TRACE(flushEach ? "a flush after each action" : "one flush at the commit");
    // The committed states, from a run without a cut.
    std::vector<std::string> states;
    WriteFiles(FDir.Path8(), start);
    WriteFiles(FCopy.Path8(), start);
    states.push_back(State(FCopy.Path8()));
    const auto copyState = [this] {
      WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
      return State(FCopy.Path8());
    };
    RunTransaction(flushEach, 0, false);
    states.push_back(copyState());
    RunTransaction(flushEach, 10, false);
    states.push_back(copyState());
    ASSERT_NE(states[0], states[1]);
    // The steps of a whole run, counted once: what each writes or syncs.
    struct Step {
      bool Sync;
      std::string File;
    };
    std::vector<Step> run;
    {
      WriteFiles(FDir.Path8(), start);
      PowerCutFileSystem disk(FDir.Path8());
      disk.BeforeStep = [&](int, bool Sync) { run.push_back({Sync, disk.StepFile()}); };
      FSession.Services.SetOSFileSystem(&disk);
      RunTransaction(flushEach, 0, false);
      RunTransaction(flushEach, 10, false);
      FSession.Services.SetOSFileSystem(&FSession.Fs);
    }
    const int steps = static_cast<int>(run.size());
    ASSERT_GT(steps, 20);
    std::mt19937 random(42);
    struct Cut {
      int Step;
      PowerCutFileSystem::Keep What;
    };
    std::vector<Cut> cuts;
    const PowerCutFileSystem::Keep kinds[] = {PowerCutFileSystem::Keep::None,
                                              PowerCutFileSystem::Keep::Prefix,
                                              PowerCutFileSystem::Keep::Random};
    // Every kind of sync point: a sync of a file (or the directory) after a step of a file
    // not seen before in that order (the flushes after the first repeat the first one's kinds);
    // the last sync of the run, the second commit's; a few writes. Steps count from 1.
    std::set<std::string> seen;
    std::vector<int> writes;
    int lastSync = 0;
    for (int step = 1; step <= steps; ++step) {
      const Step& s = run[static_cast<size_t>(step - 1)];
      if (!s.Sync) {
        writes.push_back(step);
        continue;
      }
      lastSync = step;
      const std::string before = step > 1 ? run[static_cast<size_t>(step - 2)].File : "";
      if (seen.insert(s.File + " after " + before).second)
        cuts.push_back({step, kinds[cuts.size() % 3]});
    }
    cuts.push_back({lastSync, kinds[random() % 3]});
    for (int k = 0; k < 4 && !writes.empty(); ++k)
      cuts.push_back({writes[random() % writes.size()], kinds[random() % 3]});
    cuts.push_back({steps + 1, PowerCutFileSystem::Keep::All});
    for (const Cut& c : cuts) {
      SCOPED_TRACE(testing::Message() << "cut at step " << c.Step << " of " << steps
                                      << " keeping " << static_cast<int>(c.What));
      WriteFiles(FDir.Path8(), start);
      {
        PowerCutFileSystem disk(FDir.Path8());
        const uint32_t seed = random();
        disk.BeforeStep = [&](int Step, bool) {
          if (Step == c.Step) disk.Cut(c.What, seed);
        };
        FSession.Services.SetOSFileSystem(&disk);
        IgnoringFailures([&] {
          testing::ScopedTrace quiet(__FILE__, __LINE__, "after the cut nothing counts");
          RunTransaction(flushEach, 0, false);
          RunTransaction(flushEach, 10, false);
        });
        if (!disk.Dead()) disk.Cut(c.What, seed);
        FSession.Services.SetOSFileSystem(&FSession.Fs);
      }
      const std::string found = State(FDir.Path8());
      EXPECT_TRUE(found == states[0] || found == states[1] || found == states[2]) << found;
    }
  }
}

// A scratch table emptied and filled again with its index that admits equal keys built once at
// the fill's end (the unique title index kept entry by entry): a power cut at any step of the
// emptying, the fill or its commit leaves the table full as before, emptied or filled, never in
// part, and with every index whole (a clean check); filled once the fill's commit returned.
TEST_F(Recovery, AFillOfAnEmptiedTableIsWholeOrAbsentAfterAPowerCutAnywhere) {
  using storagetest::PowerCutFileSystem;
  const Files start = ReadFiles(FDir.Path8());
  const auto run = [this](const std::function<void(int)>& Returned) {
    auto table = OpenFilms(FSession, Path());
    if (!table) return;
    if (table->ClearDat() < 0) return;
    if (Returned) Returned(0);
    FSession.Services.SetIsolationLevel(tilReadCommited);
    table->BeginAppendFill();
    for (int32_t no = 100; no < 140; ++no) AppendFilm(*table, no);
    table->EndAppendFill();
    FSession.Services.SetIsolationLevel(tilNone);
    if (table->CommitModifications() < 0) return;
    table->EndWrite();
    if (Returned) Returned(1);
    table->Close();
  };
  const auto copyState = [this] {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    return State(FCopy.Path8());
  };
  std::vector<std::string> states{copyState()};
  run([&](int) { states.push_back(copyState()); });
  ASSERT_EQ(3u, states.size());
  ASSERT_EQ(std::string::npos, states[2].find("check")) << states[2];
  const auto [steps, returnedAt] = RecordRun(start, run);
  ASSERT_EQ(2u, returnedAt.size());
  // Every step and the run's end, keeping none or a random subset; ctest a sample of each kind
  // of step with one of the two in turn, and the last step before each return, the first
  // after it and the run's end with both.
  std::set<int> boundaries{static_cast<int>(steps.size()) + 1};
  for (const size_t at : returnedAt) boundaries.insert({static_cast<int>(at), static_cast<int>(at) + 1});
  boundaries.erase(0);
  const bool whole = PowerCutSweep();
  for (const auto& strike : storagetest::StrikesOf(
           storagetest::StepsToStrike(storagetest::KindsOf(steps), whole, 53u, boundaries),
           kNoneOrRandom, whole, boundaries)) {
    const int cut = strike.Step;
    const PowerCutFileSystem::Keep what = strike.What;
    // The states a cut here may leave: any whole one until the fill's commit returned (the
    // emptying, made outside a transaction, is kept by the next sync of the journal), the
    // filled table after it.
    const size_t oldest = static_cast<int>(returnedAt[1]) < cut ? 2 : 0;
    {
      SCOPED_TRACE(testing::Message() << "cut at step " << cut << " of " << steps.size()
                                      << " keeping " << static_cast<int>(what));
      CutRun(start, run, cut, what, 7u * static_cast<uint32_t>(cut));
      const std::string found = copyState();
      EXPECT_NE(std::find(states.begin() + static_cast<std::ptrdiff_t>(oldest), states.end(), found),
                states.end())
          << found;
    }
  }
}

// Two tables committed together: both sections reach the disk in one group file, with each
// table's link to it, before either table's files are written, and no file is synced before the
// commit returns; a power cut at any step leaves each table in its state before or after the
// commit, with a clean check. Each part checks the order and cuts at every kRecoveryParts-th step.
TEST_P(RecoveryInParts, TablesCommittedTogetherShareOneSyncAndSurviveAPowerCut) {
  using storagetest::PowerCutFileSystem;
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  const Files start = ReadFiles(FDir.Path8());
  // One transaction over both tables, committed together; AfterCommit runs when the commit
  // has returned.
  const auto run = [this](const std::function<void()>& AfterCommit) {
    auto films = OpenFilms(FSession, Path());
    auto others = OpenFilms(FSession, FDir.Path("others.tdbt"));
    if (!films || !others) return int16_t{-1};
    FSession.Services.SetIsolationLevel(tilReadCommited);
    AppendFilm(*films, 6);
    UpdateFilm(*films, 2, 102);
    AppendFilm(*others, 24);
    UpdateFilm(*others, 1, 121);
    FSession.Services.SetIsolationLevel(tilNone);
    const int16_t committed = TDozBaseTable::CommitTogether({films.get(), others.get()});
    if (AfterCommit) AfterCommit();
    films->EndWrite();
    others->EndWrite();
    films->Close();
    others->Close();
    return committed;
  };
  // Each table's state (State): the films table's, the other's.
  const auto states = [this] {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    return std::array<std::string, 2>{State(FCopy.Path8()), State(FCopy.Path8(), "others.tdbt")};
  };
  const std::array<std::string, 2> before = states();
  // The steps of a whole run: what each writes or syncs.
  std::vector<std::pair<bool, std::string>> steps;
  size_t committedAt = 0;  // the steps made when the commit returned
  {
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int, bool Sync) { steps.emplace_back(Sync, disk.StepFile()); };
    FSession.Services.SetOSFileSystem(&disk);
    ASSERT_EQ(0, run([&] { committedAt = steps.size(); }));
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  }
  const std::array<std::string, 2> after = states();
  for (int t = 0; t < 2; ++t) {
    ASSERT_NE(before[t], after[t]);
    EXPECT_EQ(std::string::npos, after[t].find("check")) << after[t];
  }
  // One round: each table's link to the group's run written to its own journal, both
  // tables' sections (with what the commit writes) to the group file, which the first table
  // names; the links, the group file and the directory synced together, the commit point; then
  // the files written, with no sync before the commit returns (their syncs are the
  // checkpoint's, as the journals go).
  const auto isJournal = [](const std::string& File) {
    return File.size() > 5 && (File.compare(File.size() - 5, 5, ".tdbj") == 0 ||
                               File.compare(File.size() - 5, 5, ".tdbg") == 0);
  };
  const auto groupSyncs =
      std::count(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(committedAt),
                 std::make_pair(true, std::string("films.tdbg")));
  EXPECT_EQ(1, groupSyncs) << "one sync of the group file for both tables";
  const auto tableOf = [](const std::string& File) { return File.substr(0, File.find_first_of(".!")); };
  size_t lastJournalSync = 0;
  size_t fileSyncsBefore = 0, checkpointSyncs = 0;  // of table files, before and after the return
  std::map<std::string, size_t> journalSynced, firstFileWrite;  // by table
  for (size_t k = 0; k < steps.size(); ++k) {
    const auto& [sync, file] = steps[k];
    if (k >= committedAt) {
      checkpointSyncs += sync && !isJournal(file) && file != "directory";
      continue;
    }
    if (file == "directory") {
      if (sync) lastJournalSync = std::max(lastJournalSync, k);
    } else if (isJournal(file)) {
      if (sync && file != "films.tdbg") journalSynced[tableOf(file)] = k;
      if (sync) lastJournalSync = std::max(lastJournalSync, k);
    } else {
      if (!sync) firstFileWrite.emplace(tableOf(file), k);
      fileSyncsBefore += sync;
    }
  }
  ASSERT_EQ(2u, journalSynced.size());
  ASSERT_EQ(2u, firstFileWrite.size());
  for (const auto& [table, synced] : journalSynced) {
    EXPECT_LT(lastJournalSync, firstFileWrite[table]) << table;
    EXPECT_LT(firstFileWrite[table], committedAt) << table;
  }
  EXPECT_EQ(0u, fileSyncsBefore) << "no table file is synced before the commit returns";
  EXPECT_LE(6u, checkpointSyncs) << "the checkpoint syncs the files the commit wrote";
  // A power cut right after the commit returned, its files not on the disk, keeps it.
  if (GetParam() == 0) {
    WriteFiles(FDir.Path8(), start);
    {
      PowerCutFileSystem disk(FDir.Path8());
      FSession.Services.SetOSFileSystem(&disk);
      IgnoringFailures([&] { run([&] { disk.Cut(PowerCutFileSystem::Keep::None, 1); }); });
      FSession.Services.SetOSFileSystem(&FSession.Fs);
    }
    EXPECT_EQ(after, states());
  }
  // A power cut at every step (of this part), keeping none or a random subset; ctest cuts at a
  // sample of each kind of step with one of the two in turn, and around the commit point (the
  // last sync before the table writes) and the commit's return with both.
  const std::vector<std::pair<bool, std::string>> stepKinds = storagetest::KindsOf(steps);
  std::set<int> boundaries;
  for (size_t at : {lastJournalSync + 1, lastJournalSync + 2, committedAt, committedAt + 1})
    if (at >= 1 && at <= steps.size()) boundaries.insert(static_cast<int>(at));
  const bool whole = PowerCutSweep();
  for (const auto& strike : storagetest::StrikesOf(
           storagetest::StepsToStrike(stepKinds, whole, 43u, boundaries),
           kNoneOrRandom, whole, boundaries,
           GetParam(), kRecoveryParts)) {
    const int cut = strike.Step;
    const PowerCutFileSystem::Keep what = strike.What;
    {
      SCOPED_TRACE(testing::Message() << "cut at step " << cut << " keeping " << static_cast<int>(what));
      WriteFiles(FDir.Path8(), start);
      {
        PowerCutFileSystem disk(FDir.Path8());
        disk.BeforeStep = [&](int Step, bool) {
          if (Step == cut) disk.Cut(what, 7u * static_cast<uint32_t>(cut));
        };
        FSession.Services.SetOSFileSystem(&disk);
        IgnoringFailures([&] { run(nullptr); });
        if (!disk.Dead()) disk.Cut(what, 1);
        FSession.Services.SetOSFileSystem(&FSession.Fs);
      }
      const std::array<std::string, 2> found = states();
      // Once both sections are on the disk the commit stands, whatever its writes reached
      // (before, a table's state depends on whether its own section got there).
      const bool durable = cut > static_cast<int>(lastJournalSync) + 1;
      for (int t = 0; t < 2; ++t)
        EXPECT_TRUE(found[t] == after[t] || (!durable && found[t] == before[t])) << found[t];
    }
  }
}

// Commits one after the other under one write lock append their sections to one journal; their
// files are synced once, as the lock goes (the checkpoint). A power cut at any step leaves the
// state of the last commit whose section reached the disk (keeping unsynced writes by chance,
// maybe that of the commit being made); a cut while a later open replays the journal leaves the
// journal for the next open, which ends with the last commit's state.
TEST_F(Recovery, SuccessiveCommitsShareOneJournalAndSurviveAPowerCutAnywhere) {
  using storagetest::PowerCutFileSystem;
  constexpr int kCommits = 3;
  const Files start = ReadFiles(FDir.Path8());
  // kCommits transactions, each an append and an update, on the table opened exclusively (no
  // lock to give back between them); Returned(k) when commit k returned.
  const auto run = [this](const std::function<void(int)>& Returned) {
    auto table = OpenFilms(FSession, Path(), 15 | kRightsExclusive);
    if (!table) return;
    for (int k = 0; k < kCommits; ++k) {
      FSession.Services.SetIsolationLevel(tilReadCommited);
      AppendFilm(*table, 30 + k);
      UpdateFilm(*table, 1 + k, 130 + k);
      FSession.Services.SetIsolationLevel(tilNone);
      table->CommitModifications();
      if (Returned) Returned(k);
    }
    table->Close();
  };
  const auto copyState = [this] {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    return State(FCopy.Path8());
  };
  // The state after each commit (the journal in the copy replayed), and the steps of a run.
  std::vector<std::string> states{copyState()};
  run([&](int) { states.push_back(copyState()); });
  ASSERT_EQ(states.back(), copyState());
  const auto [steps, returnedAt] = RecordRun(start, run);
  ASSERT_EQ(static_cast<size_t>(kCommits), returnedAt.size());
  // The step (from 1) that ends the sync round of each commit's section: the last sync of the
  // journal (or of its directory, when the file is new) before the commit returned; no table
  // file is synced before the last commit returned.
  std::vector<int> sectionSynced;
  for (size_t k = 0, from = 0; k < returnedAt.size(); from = returnedAt[k++]) {
    int synced = 0;
    for (size_t i = from; i < returnedAt[k]; ++i) {
      const auto& [sync, file] = steps[i];
      if (sync && (file == "films.tdbj" || file == "directory")) synced = static_cast<int>(i) + 1;
      if (sync) {
        EXPECT_TRUE(file == "films.tdbj" || file == "directory") << file << " synced at " << i;
      }
    }
    ASSERT_LT(0, synced) << [&] {
      std::string all;
      for (size_t i = 0; i < steps.size(); ++i)
        all += std::to_string(i) + (steps[i].first ? " sync " : " write ") + steps[i].second + "\n";
      for (size_t r : returnedAt) all += "returned at " + std::to_string(r) + "\n";
      return all;
    }();
    sectionSynced.push_back(synced);
  }
  // A run cut before step Cut (keeping What); Under, when given, is the disk below it.
  const auto cutRun = [&](int Cut, PowerCutFileSystem::Keep What) {
    CutRun(start, run, Cut, What, 11u * static_cast<uint32_t>(Cut));
  };
  // Every step and the run's end, keeping none or a random subset; ctest a sample of each kind
  // of step with one of the two in turn, and each commit's sync of its section, the step after
  // it, the first step after the commit returned and the run's end with both.
  const bool whole = PowerCutSweep();
  std::set<int> boundaries{static_cast<int>(steps.size()) + 1};
  for (size_t k = 0; k < sectionSynced.size(); ++k)
    boundaries.insert({sectionSynced[k], sectionSynced[k] + 1, static_cast<int>(returnedAt[k]) + 1});
  for (const auto& strike : storagetest::StrikesOf(
           storagetest::StepsToStrike(storagetest::KindsOf(steps), whole, 59u, boundaries),
           kNoneOrRandom, whole, boundaries)) {
    const int cut = strike.Step;
    const PowerCutFileSystem::Keep what = strike.What;
    int durable = 0;  // the commits whose sections reached the disk before the cut
    while (durable < kCommits && sectionSynced[static_cast<size_t>(durable)] < cut) ++durable;
    {
      SCOPED_TRACE(testing::Message() << "cut at step " << cut << " keeping " << static_cast<int>(what));
      cutRun(cut, what);
      const std::string found = copyState();
      const bool next = what == PowerCutFileSystem::Keep::Random && durable < kCommits &&
                        found == states[static_cast<size_t>(durable) + 1];
      EXPECT_TRUE(found == states[static_cast<size_t>(durable)] || next) << found;
    }
  }
  // Cut right after the last commit returned, its writes lost: the open replays the journal.
  // The power goes again at each step of that replay; the next open still finds the last state.
  const int afterLast = static_cast<int>(returnedAt.back()) + 1;
  cutRun(afterLast, PowerCutFileSystem::Keep::None);
  const Files cutFiles = ReadFiles(FDir.Path8());
  ASSERT_TRUE(cutFiles.count("films.tdbj"));
  const auto openUnder = [&](const std::function<void(PowerCutFileSystem&)>& Prepare) {
    WriteFiles(FDir.Path8(), cutFiles);
    PowerCutFileSystem disk(FDir.Path8());
    Prepare(disk);
    TableSession session(++FStation);
    session.Services.SetOSFileSystem(&disk);
    int16_t result = 0;
    if (auto table = OpenFilms(session, Path(), 15, &result)) table->Close();
    return disk.Dead() ? 0 : disk.Steps();
  };
  std::vector<std::pair<bool, std::string>> recoveryKinds;
  const int recoverySteps = openUnder([&recoveryKinds](PowerCutFileSystem& Disk) {
    Disk.BeforeStep = [&Disk, &recoveryKinds](int, bool Sync) {
      recoveryKinds.emplace_back(Sync, storagetest::FileKind(Disk.StepFile()));
    };
  });
  EXPECT_LE(4, recoverySteps) << "the replay's writes and syncs, the journal's deletion";
  // Sampled as the run is: each kind of step of the replay, one kind of loss in turn.
  for (const auto& strike : storagetest::StrikesOf(
           storagetest::StepsToStrike(recoveryKinds, whole, 61u),
           kNoneOrRandom, whole)) {
    const int cut = strike.Step;
    const PowerCutFileSystem::Keep what = strike.What;
    {
      SCOPED_TRACE(testing::Message() << "recovery cut at step " << cut << " keeping " << static_cast<int>(what));
      openUnder([&](PowerCutFileSystem& Disk) {
        Disk.BeforeStep = [&Disk, cut, what](int Step, bool) {
          if (Step == cut) Disk.Cut(what, 5u * static_cast<uint32_t>(cut));
        };
      });
      EXPECT_EQ(states.back(), copyState());
    }
  }
}

// A commit that writes a record again as it was changes nothing its table's journal would
// replay: it writes no section and syncs nothing, and a power cut at any step, also right after
// it returned with its writes lost, leaves the state of the commits before it (and of the
// next one once that one's section is on the disk).
TEST_F(Recovery, ACommitThatChangesNothingSyncsNothingAndAPowerCutKeepsTheCommitsAround) {
  using storagetest::PowerCutFileSystem;
  const Files start = ReadFiles(FDir.Path8());
  // Film 1 retitled; the same record written again unchanged; film 2 retitled: three commits
  // on the table opened exclusively (its journal stays between them).
  const auto run = [this](const std::function<void(int)>& Returned) {
    auto table = OpenFilms(FSession, Path(), 15 | kRightsExclusive);
    if (!table) return;
    for (int k = 0; k < 3; ++k) {
      FSession.Services.SetIsolationLevel(tilReadCommited);
      if (k == 1) {
        std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
        if (table->ReadRecord(1, rec.data()) == 0) {
          const std::vector<uint8_t> orig = rec;
          EXPECT_EQ(0, table->ReplaceRecord(rec.data(), orig.data(), {}, 1));
        }
      } else {
        EXPECT_EQ(0, UpdateFilm(*table, 1 + k / 2, 140 + k));
      }
      FSession.Services.SetIsolationLevel(tilNone);
      table->CommitModifications();
      if (Returned) Returned(k);
    }
    table->Close();
  };
  const auto copyState = [this] {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    return State(FCopy.Path8());
  };
  std::vector<std::string> states{copyState()};
  run([&](int) { states.push_back(copyState()); });
  ASSERT_EQ(4u, states.size());
  ASSERT_EQ(states[1], states[2]);
  ASSERT_NE(states[2], states[3]);
  const auto [steps, returnedAt] = RecordRun(start, run);
  ASSERT_EQ(3u, returnedAt.size());
  // The last sync of each commit, from 1 (0: none).
  std::vector<int> lastSync;
  for (size_t k = 0, from = 0; k < returnedAt.size(); from = returnedAt[k++]) {
    int synced = 0;
    for (size_t i = from; i < returnedAt[k]; ++i)
      if (steps[i].first) synced = static_cast<int>(i) + 1;
    lastSync.push_back(synced);
  }
  EXPECT_LT(0, lastSync[0]);
  EXPECT_EQ(0, lastSync[1]) << "the unchanged commit synced " << steps[lastSync[1] - 1].second;
  EXPECT_LT(0, lastSync[2]);
  // The commits durable before a cut: the unchanged one with the one before it.
  const std::vector<int> durableFrom{lastSync[0], lastSync[0], lastSync[2]};
  const auto cutRun = [&](int Cut, PowerCutFileSystem::Keep What) {
    CutRun(start, run, Cut, What, 13u * static_cast<uint32_t>(Cut));
  };
  const bool whole = PowerCutSweep();
  std::set<int> boundaries{static_cast<int>(steps.size()) + 1};
  for (size_t k = 0; k < returnedAt.size(); ++k)
    boundaries.insert({static_cast<int>(returnedAt[k]), static_cast<int>(returnedAt[k]) + 1});
  for (const auto& strike : storagetest::StrikesOf(
           storagetest::StepsToStrike(storagetest::KindsOf(steps), whole, 67u, boundaries),
           kNoneOrRandom, whole, boundaries)) {
    size_t durable = 0;
    while (durable < durableFrom.size() && durableFrom[durable] < strike.Step) ++durable;
    SCOPED_TRACE(testing::Message() << "cut at step " << strike.Step << " keeping "
                                    << static_cast<int>(strike.What));
    cutRun(strike.Step, strike.What);
    const std::string found = copyState();
    const bool next = strike.What == PowerCutFileSystem::Keep::Random &&
                      durable < durableFrom.size() && found == states[durable + 1];
    EXPECT_TRUE(found == states[durable] || next) << found;
  }
}

// The same three commits with a file call failing: each call of the unchanged commit, of the
// next one and of the close, with an I/O error once and with a full disk from then on. Every commit that answered
// success (0, or 3: committed with a write owed) is in the table a session without faults finds
// after the run and in the files as the run left them right after the unchanged commit (a
// killed process's), a failed one (cancelled) is not, and the unchanged commit leaves the state
// of the one before it either way.
TEST_F(Recovery, AFailedCallInACommitThatChangesNothingLosesNoCommit) {
  using storagetest::FaultFileSystem;
  const Files start = ReadFiles(FDir.Path8());
  struct TRun {
    std::vector<int16_t> Answers;
    std::vector<size_t> CallsAt;  // the calls made when each commit returned
    std::optional<Files> AfterUnchanged;
  };
  const auto run = [this](FaultFileSystem& Disk) {
    TRun done;
    FSession.Services.SetOSFileSystem(&Disk);
    if (auto table = OpenFilms(FSession, Path(), 15 | kRightsExclusive)) {
      for (int k = 0; k < 3; ++k) {
        FSession.Services.SetIsolationLevel(tilReadCommited);
        int16_t changed = 0;
        if (k == 1) {
          std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
          changed = table->ReadRecord(1, rec.data());
          const std::vector<uint8_t> orig = rec;
          if (changed == 0) changed = table->ReplaceRecord(rec.data(), orig.data(), {}, 1);
        } else {
          changed = UpdateFilm(*table, 1 + k / 2, 150 + k);
        }
        FSession.Services.SetIsolationLevel(tilNone);
        const int16_t answer = changed < 0 ? changed : table->CommitModifications();
        if (answer < 0) table->UndoModifications();
        while (table->CountWriteLocks() > 0 && table->EndWrite() == 0) {
        }
        done.Answers.push_back(answer);
        done.CallsAt.push_back(Disk.Calls().size());
        if (k == 1) done.AfterUnchanged = ReadFiles(FDir.Path8());
      }
      table->Close();
    }
    FSession.Services.SetOSFileSystem(&FSession.Fs);
    return done;
  };
  const auto stateOf = [this](const Files& What) {
    WriteFiles(FCopy.Path8(), What);
    return State(FCopy.Path8());
  };
  WriteFiles(FDir.Path8(), start);
  FaultFileSystem clean;
  const TRun learnt = run(clean);
  ASSERT_EQ((std::vector<int16_t>{0, 0, 0}), learnt.Answers);
  ASSERT_TRUE(learnt.AfterUnchanged);
  const std::string before = stateOf(start);
  const std::string first = stateOf(*learnt.AfterUnchanged);
  const std::string last = State(FDir.Path8());
  ASSERT_NE(before, first);
  ASSERT_NE(first, last);
  const int from = static_cast<int>(learnt.CallsAt[0]) + 1;
  const int to = static_cast<int>(clean.Calls().size());  // with the checkpoint of the close
  ASSERT_LT(from, to);
  const std::vector<std::pair<FaultFileSystem::Fault, FaultFileSystem::Mode>> faults{
      {FaultFileSystem::Fault::IoError, FaultFileSystem::Mode::Once},
      {FaultFileSystem::Fault::DiskFull, FaultFileSystem::Mode::FromThenOn}};
  for (int nth = from; nth <= to; ++nth)
    for (const auto& [fault, mode] : faults) {
      SCOPED_TRACE(testing::Message() << "call " << nth << " of " << to << " ("
                                      << FaultFileSystem::CallName(clean.Calls()[static_cast<size_t>(nth - 1)])
                                      << ") failed with " << FaultFileSystem::FaultName(fault));
      WriteFiles(FDir.Path8(), start);
      FaultFileSystem faulty;
      faulty.Arm(nth, fault, mode);
      const TRun found = run(faulty);
      ASSERT_EQ(3u, found.Answers.size());
      EXPECT_LE(0, found.Answers[0]);
      EXPECT_EQ(found.Answers[2] >= 0 ? last : first, State(FDir.Path8()));
      if (found.AfterUnchanged) {
        EXPECT_EQ(first, stateOf(*found.AfterUnchanged));
      }
    }
  std::printf("calls %d to %d failed\n", from, to);
}

// Two tables committed together one transaction after the other, both held for writing: the
// first commit writes each table's link to the group's run and syncs them with the group file;
// every later commit syncs the group file alone. A power cut at any step leaves each table in
// the state of the last commit whose sections reached the disk (or, keeping unsynced writes by
// chance, of the one being made); the tables are then opened in either order, and a cut while
// one of them replays its sections leaves them for the next open.
TEST_P(RecoveryInParts, SuccessiveCommitsOfTwoTablesSyncOneGroupFileAndSurviveAPowerCut) {
  using storagetest::PowerCutFileSystem;
  constexpr int kCommits = 3;
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  const Files start = ReadFiles(FDir.Path8());
  const auto run = [this](const std::function<void(int)>& Returned) {
    auto films = OpenFilms(FSession, Path(), 15 | kRightsExclusive);
    auto others = OpenFilms(FSession, FDir.Path("others.tdbt"), 15 | kRightsExclusive);
    if (!films || !others) return;
    for (int k = 0; k < kCommits; ++k) {
      FSession.Services.SetIsolationLevel(tilReadCommited);
      AppendFilm(*films, 30 + k);
      UpdateFilm(*films, 1 + k, 130 + k);
      AppendFilm(*others, 40 + k);
      UpdateFilm(*others, 1 + k, 140 + k);
      FSession.Services.SetIsolationLevel(tilNone);
      TDozBaseTable::CommitTogether({films.get(), others.get()});
      if (Returned) Returned(k);
    }
    films->Close();
    others->Close();
  };
  // Each table's state in a copy of the directory, opened in the order given.
  using TStates = std::array<std::string, 2>;
  const auto states = [this](bool OthersFirst = false) {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    TStates found;
    if (OthersFirst) found[1] = State(FCopy.Path8(), "others.tdbt");
    found[0] = State(FCopy.Path8());
    if (!OthersFirst) found[1] = State(FCopy.Path8(), "others.tdbt");
    return found;
  };
  std::vector<TStates> after{states()};
  run([&](int) { after.push_back(states()); });
  for (const TStates& s : after)
    for (const std::string& table : s) ASSERT_EQ(std::string::npos, table.find("check")) << table;
  const auto [steps, returnedAt] = RecordRun(start, run);
  ASSERT_EQ(static_cast<size_t>(kCommits), returnedAt.size());
  // The syncs of each commit, and the step (from 1) that ends its sync round.
  std::vector<int> synced;
  for (size_t k = 0, from = 0; k < returnedAt.size(); from = returnedAt[k++]) {
    std::multiset<std::string> syncs;
    int last = 0;
    for (size_t i = from; i < returnedAt[k]; ++i)
      if (steps[i].first) syncs.insert(steps[i].second), last = static_cast<int>(i) + 1;
    if (k == 0) {
      EXPECT_EQ(
          (std::multiset<std::string>{"directory", "films.tdbg", "films.tdbj", "others.tdbj"}),
          syncs);
    } else {
      EXPECT_EQ(std::multiset<std::string>{"films.tdbg"}, syncs) << "commit " << k;
    }
    synced.push_back(last);
  }
  const auto cutRun = [&](int Cut, PowerCutFileSystem::Keep What) {
    CutRun(start, run, Cut, What, 13u * static_cast<uint32_t>(Cut));
  };
  // A power cut at every step and at the run's end (of this part), keeping none or a random
  // subset; ctest cuts at a sample of each kind of step with one of the two in turn, and at
  // each commit's sync round's end, the step after it, the first step after the commit
  // returned and the run's end with both.
  const std::vector<std::pair<bool, std::string>> stepKinds = storagetest::KindsOf(steps);
  std::set<int> boundaries{static_cast<int>(steps.size()) + 1};
  for (size_t k = 0; k < synced.size(); ++k)
    boundaries.insert({synced[k], synced[k] + 1, static_cast<int>(returnedAt[k]) + 1});
  const bool whole = PowerCutSweep();
  for (const auto& strike : storagetest::StrikesOf(
           storagetest::StepsToStrike(stepKinds, whole, 47u, boundaries),
           kNoneOrRandom, whole, boundaries,
           GetParam(), kRecoveryParts)) {
    const int cut = strike.Step;
    const PowerCutFileSystem::Keep what = strike.What;
    size_t durable = 0;  // the commits whose sync rounds ended before the cut
    while (durable < static_cast<size_t>(kCommits) && synced[durable] < cut) ++durable;
    {
      SCOPED_TRACE(testing::Message()
                   << "cut at step " << cut << " keeping " << static_cast<int>(what));
      cutRun(cut, what);
      const TStates found = states(cut % 2 == 0);
      for (size_t t = 0; t < 2; ++t) {
        const bool next = what == PowerCutFileSystem::Keep::Random &&
                          durable < static_cast<size_t>(kCommits) &&
                          found[t] == after[durable + 1][t];
        EXPECT_TRUE(found[t] == after[durable][t] || next) << t << ": " << found[t];
      }
    }
  }
  // Cut right after the last commit returned, its writes lost: each table's open replays its
  // own sections from the group file, in either order; a cut at any step of the first open's
  // replay leaves it for the next (each part takes its share of the steps; ctest a sample of
  // each kind of them).
  cutRun(static_cast<int>(returnedAt.back()) + 1, PowerCutFileSystem::Keep::None);
  const Files cutFiles = ReadFiles(FDir.Path8());
  ASSERT_TRUE(cutFiles.count("films.tdbg"));
  if (GetParam() == 0)
    for (bool othersFirst : {false, true}) {
      WriteFiles(FDir.Path8(), cutFiles);
      EXPECT_EQ(after.back(), states(othersFirst)) << othersFirst;
    }
  std::vector<std::pair<bool, std::string>> recoveryKinds;  // of the open without a cut
  const auto openUnder = [&](const std::string& Table, int Cut) {
    WriteFiles(FDir.Path8(), cutFiles);
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&disk, &recoveryKinds, Cut](int Step, bool Sync) {
      if (Cut == 0) recoveryKinds.emplace_back(Sync, storagetest::FileKind(disk.StepFile()));
      if (Step == Cut) disk.Cut(PowerCutFileSystem::Keep::Random, 5u * static_cast<uint32_t>(Cut));
    };
    TableSession session(++FStation);
    session.Services.SetOSFileSystem(&disk);
    int16_t result = 0;
    if (auto table = OpenFilms(session, FDir.Path(Table), 15, &result)) table->Close();
    return disk.Dead() ? 0 : disk.Steps();
  };
  for (const std::string table : {"films.tdbt", "others.tdbt"}) {
    recoveryKinds.clear();
    const int recoverySteps = openUnder(table, 0);
    EXPECT_LE(3, recoverySteps) << table;
    for (const int cut : storagetest::PartOf(
             storagetest::StepsToStrike(recoveryKinds, whole, table == "films.tdbt" ? 71u : 73u),
             GetParam(), kRecoveryParts)) {
      SCOPED_TRACE(testing::Message() << table << " recovery cut at step " << cut);
      openUnder(table, cut);
      EXPECT_EQ(after.back(), states(table == "films.tdbt"));
    }
  }
}

// Transactions over three tables (all three, then two of them, then all three again, then the
// other two), committed together: the power goes at every write and every sync of the run
// (each part of the test takes every kRecoveryParts-th step; ctest a sample of them, see
// ExpectWholeTransactions), keeping none, all (a killed
// process), a prefix, a random subset or a random subset with torn writes of what was not
// synced; the tables are then opened in every order after a kill, in one order (each in turn)
// after a power cut. Each transaction is in all of its tables
// or in none, and every one whose commit returned is in all of them. With the tables held for
// writing the commits share one group file's run; without, each commit makes the group file
// and the links anew. A cut at every step of one table's recovery leaves the same.
// How the transactions of a run over several tables reach their commit.
enum class CommitPath {
  JournalAlone,  // every table's changes wait for the commit (one group file)
  Flushed,       // the first table's changes are flushed before the commit (its redo log)
  NoGroupFile,   // no group file can be made beside the tables
  Deferred,      // the third table defers its syncs (a work table)
  FailedGroupSync,  // the sync of the group file fails in the third transaction: it is rolled
                    // back
  Spilled,  // every table outgrows a small cache: its changes are written back (spilled) in
            // part before the commit, unsynced, their journal growing a part at a time
};

class GroupCommitRun : public Recovery {
 protected:
  // Four transactions over three tables (all three, two, all three, the other two), the power
  // cut at every Parts-th step from Part on, keeping none, all (as a killed process leaves the
  // files), a prefix, a random subset, or a random subset with torn writes of what was not
  // synced; the tables then opened in every order after a kill, in one order (each in turn)
  // after a power cut: each transaction is in all its tables or in none, every one whose
  // commit returned in all. Then the same at every step of each table's recovery.
  // That is the whole sweep (DOZ_POWERCUT_ALL=1). By default the steps are a fixed sample that
  // holds every kind of step (StepSample.h), each commit's boundaries and a failed commit's
  // roll-back sampled as a run of its own (its ends, each kind of its steps), and the kinds of
  // loss are taken in turn, all five at the boundaries, a kill besides in the roll-back.
  void ExpectWholeTransactions(int Part, int Parts, bool Held, CommitPath Path);

  // The kinds of loss the power cuts take (by default the first five: none, all, a prefix, a
  // random subset, torn writes).
  std::vector<storagetest::PowerCutFileSystem::Keep> FKinds = {
      storagetest::PowerCutFileSystem::Keep::None, storagetest::PowerCutFileSystem::Keep::All,
      storagetest::PowerCutFileSystem::Keep::Prefix, storagetest::PowerCutFileSystem::Keep::Random,
      storagetest::PowerCutFileSystem::Keep::Torn};
  // Films appended to the second table in each of its transactions besides its one (each with
  // its notes), so that its section of a commit runs to a megabyte.
  int32_t FMoreFilms = 0;
};

// Commits whose sections span several pages (notes of 3,000 letters: a small group commit's
// sections run over three pages; with the first table flushed, the second table's section of
// each commit is over a megabyte; and through a commit record), the power cut keeping the pages
// the disk was not made to hold of every file in any subset and order, torn within a page (a
// group file whose sync never returned may hold its last page, with the commit's record and its
// sections' sums, and not the page before it). The same promise: each transaction in all its
// tables or in none, every one whose commit returned in all, and every table opens.
class PageCutInParts : public GroupCommitRun,
                       public ::testing::WithParamInterface<std::tuple<int, CommitPath>> {};
INSTANTIATE_TEST_SUITE_P(Part, PageCutInParts,
                         ::testing::Combine(::testing::Range(0, kRecoveryParts),
                                            ::testing::Values(CommitPath::JournalAlone,
                                                              CommitPath::Flushed,
                                                              CommitPath::NoGroupFile)));

TEST_P(PageCutInParts, ATransactionIsInAllItsTablesOrInNoneWhenPagesReachTheDiskInAnyOrder) {
  const auto [part, path] = GetParam();
  const LongNotes notes;
  FKinds = {storagetest::PowerCutFileSystem::Keep::Pages,
            storagetest::PowerCutFileSystem::Keep::TornPages};
  if (path == CommitPath::Flushed) FMoreFilms = 320;
  ExpectWholeTransactions(part, kRecoveryParts, false, path);
}

class GroupCommitInParts : public GroupCommitRun,
                           public ::testing::WithParamInterface<std::tuple<int, bool>> {};
INSTANTIATE_TEST_SUITE_P(Part, GroupCommitInParts,
                         ::testing::Combine(::testing::Range(0, kRecoveryParts), ::testing::Bool()));

TEST_P(GroupCommitInParts, ATransactionIsInAllItsTablesOrInNoneAfterAPowerCutAnywhere) {
  const auto [part, held] = GetParam();
  ExpectWholeTransactions(part, kRecoveryParts, held, CommitPath::JournalAlone);
}

// A table flushed before the commit, no group file to be had, a table that defers its syncs, or
// a failed sync of the group file: the transaction still has one commit point in all its tables
// (or, failed, is in none once its roll-back returned).
class CommitPathInParts
    : public GroupCommitRun,
      public ::testing::WithParamInterface<std::tuple<int, CommitPath>> {};
INSTANTIATE_TEST_SUITE_P(Part, CommitPathInParts,
                         ::testing::Combine(::testing::Range(0, kRecoveryParts),
                                            ::testing::Values(CommitPath::Flushed,
                                                              CommitPath::NoGroupFile,
                                                              CommitPath::Deferred,
                                                              CommitPath::FailedGroupSync,
                                                              CommitPath::Spilled)));

TEST_P(CommitPathInParts, ATransactionIsInAllItsTablesOrInNoneOnEveryCommitPath) {
  const auto [part, path] = GetParam();
  ExpectWholeTransactions(part, kRecoveryParts, false, path);
}

void GroupCommitRun::ExpectWholeTransactions(int Part, int Parts, bool Held, CommitPath Path) {
  using storagetest::PowerCutFileSystem;
  const int part = Part;
  const int kParts = Parts;
  const bool held = Held;
  const std::array<std::string, 3> kTables = {"films.tdbt", "others.tdbt", "thirds.tdbt"};
  if (Path == CommitPath::NoGroupFile)
    for (const std::string& table : kTables)
      std::filesystem::create_directory(FDir.Path8() + "/" + table.substr(0, table.size() - 5) + ".tdbg");
  const std::vector<std::vector<int>> kTransactions = {{0, 1, 2}, {0, 1}, {0, 1, 2}, {1, 2}};
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  ASSERT_NO_FATAL_FAILURE(MakeOthers("thirds.tdbt"));
  const Files start = ReadFiles(FDir.Path8());
  const int32_t rights = held ? 15 | kRightsExclusive : 15;
  // The transaction whose group file's sync fails (FailedGroupSync; while failSync holds): the
  // commit fails and the run rolls it back; it counts as returned then.
  constexpr size_t kFailing = 2;
  bool failSync = Path == CommitPath::FailedGroupSync;
  size_t rolledBackAt = 0;  // the steps made when the failed commit's roll-back returned (RecordRun)
  const auto failGroupSync = [&](const std::vector<int>& Tables) {
    // The group file is named after one of the transaction's tables.
    auto* disk = dynamic_cast<PowerCutFileSystem*>(FSession.Services.OSFileSystem());
    for (int t : Tables) {
      const std::string& table = kTables[static_cast<size_t>(t)];
      const std::string group = table.substr(0, table.size() - 5) + ".tdbg";
      if (disk)
        disk->FailSyncOf.insert(group);
      else
        os::ArmFileFault(rtl::FromUtf8(group), os::FileOperation::Flush, 1, os::FaultKind::IoError);
    }
  };
  // Spilled: each table's films of a transaction (the first appended as on every path) fill
  // a small cache many times over, so that each transaction spills in every table.
  const int32_t filmsPer = Path == CommitPath::Spilled ? 24 : 1;
  int32_t spilled = 0;  // the transactions of the run whose tables all spilled
  const auto run = [&](const std::function<void(int)>& Returned) {
    std::optional<SmallCache> cache;
    if (Path == CommitPath::Spilled) cache.emplace(64, 16 * 1024);
    std::array<std::unique_ptr<TDozBaseTable>, 3> tables;
    for (size_t t = 0; t < 3; ++t) {
      tables[t] = OpenFilms(FSession, FDir.Path(kTables[t]), rights);
      if (!tables[t]) return;
    }
    if (Path == CommitPath::Deferred) tables[2]->DeferSyncing();
    spilled = 0;
    for (size_t k = 0; k < kTransactions.size(); ++k) {
      std::vector<TDozBaseTable*> in;
      bool allSpilled = true;
      FSession.Services.SetIsolationLevel(tilReadCommited);
      for (int t : kTransactions[k]) {
        TDozBaseTable& table = *tables[static_cast<size_t>(t)];
        const int32_t writeBacks = table.Locking().WriteBacks();
        AppendFilm(table, 50 + 10 * t + static_cast<int32_t>(k));
        if (t == 1)
          for (int32_t more = 0; more < FMoreFilms; ++more)
            AppendFilm(table, 1000 + 1000 * static_cast<int32_t>(k) + more);
        for (int32_t i = 1; i < filmsPer; ++i)
          AppendFilm(table, 1000 + 100 * static_cast<int32_t>(k) + 30 * t + i);
        allSpilled = allSpilled && table.Locking().WriteBacks() > writeBacks;
        if (Path == CommitPath::Flushed && t == 0) table.Flush(false);
        UpdateFilm(table, 1, 150 + 10 * t + static_cast<int32_t>(k));
        in.push_back(&table);
      }
      FSession.Services.SetIsolationLevel(tilNone);
      if (allSpilled) ++spilled;
      const bool failing = failSync && k == kFailing;
      if (failing) failGroupSync(kTransactions[k]);
      const int16_t committed = TDozBaseTable::CommitTogether(in);
      os::DisarmFileFaults();
      if (auto* disk = dynamic_cast<PowerCutFileSystem*>(FSession.Services.OSFileSystem()))
        disk->FailSyncOf.clear();
      if (failing && committed < 0) {
        for (TDozBaseTable* table : in) table->UndoModifications();
        auto* disk = dynamic_cast<PowerCutFileSystem*>(FSession.Services.OSFileSystem());
        if (disk && rolledBackAt == 0) rolledBackAt = static_cast<size_t>(disk->Steps());
      }
      if (!held)
        for (TDozBaseTable* table : in) table->EndWrite();
      if ((committed == 0 || (failing && committed < 0)) && Returned) Returned(static_cast<int>(k));
    }
    for (auto& table : tables) table->Close();
  };
  // Every table's state, the tables opened in the order Order gives; with ReaderFirst, the
  // first of them is opened read-only before, and must find the records its writer finds.
  using TStates = std::array<std::string, 3>;
  const auto states = [&](const std::array<int, 3>& Order, bool ReaderFirst = false) {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    std::string reader;
    if (ReaderFirst) {
      TableSession session(++FStation);
      int16_t result = 0;
      auto table = OpenFilms(session, FCopy.Path(kTables[static_cast<size_t>(Order[0])]), 0, &result);
      reader = table ? RecordLines(*table) : "cannot open read-only: " + std::to_string(result);
      if (table) table->Close();
    }
    TStates found;
    for (int t : Order) found[static_cast<size_t>(t)] = State(FCopy.Path8(), kTables[static_cast<size_t>(t)]);
    std::string& writer = found[static_cast<size_t>(Order[0])];
    const std::string rest = writer.substr(std::min(reader.size(), writer.size()));
    if (ReaderFirst && (writer.compare(0, reader.size(), reader) != 0 ||
                        !(rest.empty() || rest.rfind("check", 0) == 0 || rest.rfind("no write", 0) == 0)))
      writer = "the reader found\n" + reader + "the writer\n" + writer;
    return found;
  };
  std::vector<std::array<int, 3>> orders;
  for (std::array<int, 3> order{0, 1, 2};; ) {
    orders.push_back(order);
    if (!std::next_permutation(order.begin(), order.end())) break;
  }
  // The states after each transaction (before the first: after[0]); a failed one changes
  // nothing. Its commit cut short may still count in all its tables: the state it would have
  // made, from a run where it commits (committedToo, or none).
  std::vector<TStates> after{states(orders[0])};
  std::optional<TStates> committedToo;
  if (failSync) {
    failSync = false;
    size_t made = 0;
    run([&](int) {
      if (++made == kFailing + 1) committedToo = states(orders[0]);
    });
    ASSERT_TRUE(committedToo.has_value());
    failSync = true;
    WriteFiles(FDir.Path8(), start);
  }
  run([&](int) { after.push_back(states(orders[0])); });
  ASSERT_EQ(kTransactions.size() + 1, after.size());
  if (Path == CommitPath::Spilled)
    ASSERT_EQ(static_cast<int32_t>(kTransactions.size()), spilled) << "transactions that spilled";
  for (size_t k = 1; k < after.size(); ++k)
    for (size_t t = 0; t < 3; ++t) {
      ASSERT_EQ(std::string::npos, after[k][t].find("check")) << after[k][t];
      const bool in = std::count(kTransactions[k - 1].begin(), kTransactions[k - 1].end(),
                                 static_cast<int>(t)) > 0 &&
                      !(failSync && k - 1 == kFailing);
      ASSERT_EQ(in, after[k][t] != after[k - 1][t]) << "transaction " << k << ", table " << t;
    }
  const auto [steps, returnedAt] = RecordRun(start, run);
  ASSERT_EQ(kTransactions.size(), returnedAt.size());
  // Whether Found is a state a cut may leave once Returned commits returned: after the last of
  // them or the next (a failed one's: also committed, until its roll-back returned).
  const auto fits = [&](const TStates& Found, size_t Returned) {
    for (size_t k = Returned; k <= Returned + 1 && k < after.size(); ++k)
      if (after[k] == Found) return true;
    return committedToo && Returned == kFailing && Found == *committedToo;
  };
  // Opened in the one of the twelve orders Orders names (0 to 5: the six orders; 6 to 11: the
  // same with a read-only open of the first table first), or (Orders 12 or more) in the six and
  // in the reader's order Orders - 6 (taken in turn: twelve for each kill took too long).
  const auto expectWhole = [&](size_t Returned, const std::string& What, size_t Orders = 12) {
    for (size_t o = 0; o < 2 * orders.size(); ++o) {
      const bool every = Orders >= 2 * orders.size();
      if (every ? o >= orders.size() && o != orders.size() + Orders % orders.size() : o != Orders)
        continue;
      const auto& order = orders[o % orders.size()];
      const bool readerFirst = o >= orders.size();
      const TStates found = states(order, readerFirst);
      EXPECT_TRUE(fits(found, Returned))
          << What << ", opened in the order " << order[0] << order[1] << order[2]
          << (readerFirst ? " (the first read-only first)" : "") << ", " << Returned
          << " returned\n" << found[0] << "--\n" << found[1] << "--\n" << found[2];
      if (HasFailure()) return;
    }
  };
  const std::vector<PowerCutFileSystem::Keep>& kinds = FKinds;
  // The steps to cut at: every one with DOZ_POWERCUT_ALL=1, each with every kind of loss; else
  // a fixed sample of each kind of step (a write or a sync of a kind of file) with one kind of
  // loss in turn, and the last step before each commit returned, the first after it, every step
  // of a failed commit's roll-back and the run's end with every kind of loss.
  const bool whole = PowerCutSweep();
  const std::vector<std::pair<bool, std::string>> stepKinds = storagetest::KindsOf(steps);
  std::set<int> boundaries{static_cast<int>(steps.size()) + 1};
  for (const size_t at : returnedAt) boundaries.insert({static_cast<int>(at), static_cast<int>(at) + 1});
  boundaries.erase(0);
  // A failed commit's roll-back, from its failed sync (the first sync of a group file in its
  // transaction) to the first step after the roll-back returned: its ends with every kind of
  // loss, a sample of each kind of its steps killed and with one other kind of loss in turn.
  std::set<int> rollBack;
  int rollBackSteps = 0;
  if (failSync) {
    int failedAt = 0;
    for (size_t i = returnedAt[kFailing - 1]; i < returnedAt[kFailing] && failedAt == 0; ++i)
      if (steps[i].first && storagetest::FileKind(steps[i].second) == ".tdbg") failedAt = static_cast<int>(i) + 1;
    ASSERT_LT(0, failedAt) << "the failed sync of the group file";
    ASSERT_LE(static_cast<size_t>(failedAt), rolledBackAt);
    const int rolledBack = static_cast<int>(rolledBackAt);
    rollBackSteps = rolledBack - failedAt + 2;  // the first step after it too
    rollBack = storagetest::RollBackSteps(stepKinds, failedAt, rolledBack, whole, 37u + (held ? 7u : 0u));
    boundaries.insert({failedAt, failedAt + 1, rolledBack, rolledBack + 1});
  }
  std::set<int> also = boundaries;
  also.insert(rollBack.begin(), rollBack.end());
  const std::vector<int> myCuts = storagetest::PartOf(
      storagetest::StepsToStrike(stepKinds, whole, 29u * static_cast<uint32_t>(Path) + (held ? 7u : 0u), also),
      part, kParts);
  size_t recoveryCuts = 0;
  for (size_t c = 0; c < myCuts.size(); ++c) {
    const int cut = myCuts[c];
    size_t returned = 0;  // the commits that returned before the cut
    while (returned < returnedAt.size() && static_cast<int>(returnedAt[returned]) < cut) ++returned;
    for (size_t w = 0; w < std::size(kinds); ++w) {
      const PowerCutFileSystem::Keep what = kinds[w];
      if (!whole && !boundaries.count(cut) && (c + static_cast<size_t>(part)) % std::size(kinds) != w &&
          !(rollBack.count(cut) && what == PowerCutFileSystem::Keep::All))
        continue;
      const std::string where =
          "cut at step " + std::to_string(cut) + " of " + std::to_string(steps.size()) +
          (cut <= static_cast<int>(steps.size())
               ? std::string(steps[static_cast<size_t>(cut) - 1].first ? " (a sync of " : " (a write of ") +
                     steps[static_cast<size_t>(cut) - 1].second + ")"
               : std::string()) +
          " keeping " + std::to_string(static_cast<int>(what));
      CutRun(start, run, cut, what, 17u * static_cast<uint32_t>(cut) + static_cast<uint32_t>(what));
      // Every order after a kill; one order, taken in turn, after a power cut.
      const bool everyOrder = what == PowerCutFileSystem::Keep::All;
      expectWhole(returned, where,
                  everyOrder ? 2 * orders.size() + static_cast<size_t>(cut)
                             : (static_cast<size_t>(cut) + static_cast<size_t>(what)) % (2 * orders.size()));
      if (HasFailure()) return;
    }
  }
  // Cut right after the last commit returned, its writes lost; then again at every step of the
  // recovery that one table's open makes: the next opens, in every order, find the last state.
  CutRun(start, run, static_cast<int>(returnedAt.back()) + 1, PowerCutFileSystem::Keep::None, 3);
  const Files cutFiles = ReadFiles(FDir.Path8());
  // Opens table Table with the power cut before step Cut of its recovery (0: none; the step
  // kinds then recorded in Kinds when given); returns the steps made.
  const auto openUnder = [&](size_t Table, int Cut, PowerCutFileSystem::Keep What,
                             std::vector<std::pair<bool, std::string>>* Kinds = nullptr) {
    WriteFiles(FDir.Path8(), cutFiles);
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&disk, Cut, What, Kinds](int Step, bool Sync) {
      if (Kinds) Kinds->emplace_back(Sync, disk.StepFile());
      if (Step == Cut) disk.Cut(What, 5u * static_cast<uint32_t>(Cut));
    };
    TableSession session(++FStation);
    session.Services.SetOSFileSystem(&disk);
    int16_t result = 0;
    if (auto table = OpenFilms(session, FDir.Path(kTables[Table]), 15, &result)) table->Close();
    if (!disk.Dead()) disk.Cut(What, 1);
    return disk.Steps();
  };
  size_t recoverySteps = 0;
  for (size_t t = 0; t < 3; ++t) {
    std::vector<std::pair<bool, std::string>> recoveryKinds;
    openUnder(t, 0, PowerCutFileSystem::Keep::All, &recoveryKinds);
    for (auto& [sync, file] : recoveryKinds) file = storagetest::FileKind(file);
    const std::vector<int> recoveryCutsOfTable = storagetest::PartOf(
        storagetest::StepsToStrike(recoveryKinds, whole, 31u * static_cast<uint32_t>(t) + 1u), part, kParts);
    recoveryCuts += recoveryCutsOfTable.size();
    recoverySteps += recoveryKinds.size();
    for (size_t c = 0; c < recoveryCutsOfTable.size(); ++c)
      for (size_t w = 0; w < std::size(kinds); ++w) {
        // Sampled, one kind of loss at each cut, in turn.
        if (!whole && (c + t + static_cast<size_t>(part)) % std::size(kinds) != w) continue;
        const int cut = recoveryCutsOfTable[c];
        const PowerCutFileSystem::Keep what = kinds[w];
        openUnder(t, cut, what);
        expectWhole(returnedAt.size(),
                    "table " + std::to_string(t) + "'s recovery cut at step " +
                        std::to_string(cut) + " keeping " + std::to_string(static_cast<int>(what)),
                    (static_cast<size_t>(cut) + t) % (2 * orders.size()));
        if (HasFailure()) return;
      }
  }
  std::printf("this part cut at %zu of %zu steps of the run and at %zu of %zu steps of the recoveries\n",
              myCuts.size(), steps.size() + 1, recoveryCuts, recoverySteps);
  if (failSync)
    std::printf("the parts take %zu of the %d steps of the failed commit's roll-back\n", rollBack.size(),
                rollBackSteps);
}

// Two tables held for writing commit together through the group file; then the first is flushed
// inside the next transaction, and so leaves the group's run. The power goes right after, the
// writes not synced lost, and the group file's last commit record is damaged (its sum's last
// bytes zeroed, which cannot be told from a record cut as it was written). The run ended for
// both tables when the first left it (both tables' files synced, both links retired): each holds
// the commit. Found through the second table's link still live, the damaged record dropped the
// commit from that table alone, the first having synced its part.
TEST_F(Recovery, ATableLeavingAGroupsRunEndsTheRunForEveryTable) {
  using storagetest::PowerCutFileSystem;
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  const std::array<std::string, 2> kTables = {"films.tdbt", "others.tdbt"};
  {
    PowerCutFileSystem disk(FDir.Path8());
    FSession.Services.SetOSFileSystem(&disk);
    IgnoringFailures([&] {
      auto films = OpenFilms(FSession, Path(), 15 | kRightsExclusive);
      auto others = OpenFilms(FSession, FDir.Path("others.tdbt"), 15 | kRightsExclusive);
      ASSERT_TRUE(films && others);
      CommitTogetherIn(FSession, {films.get(), others.get()}, 8, true);
      EXPECT_EQ("DZJ7", ReadFiles(FDir.Path8())["others.tdbj"].substr(0, 4));
      FSession.Services.SetIsolationLevel(tilReadCommited);
      AppendFilm(*films, 9);
      EXPECT_EQ(0, films->Flush(false));
      disk.Cut(PowerCutFileSystem::Keep::None, 1);
    });
    FSession.Services.SetOSFileSystem(&FSession.Fs);
    FSession.Services.SetIsolationLevel(tilNone);
  }
  Files left = ReadFiles(FDir.Path8());
  ASSERT_EQ(1u, left.count("films.tdbg"));
  std::string& group = left["films.tdbg"];
  ASSERT_LE(8u, group.size());
  for (size_t b = group.size() - 4; b < group.size(); ++b) group[b] = '\0';
  WriteFiles(FDir.Path8(), left);
  for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1}, std::vector<size_t>{1, 0}}) {
    SCOPED_TRACE(order[0] == 0 ? "films first" : "others first");
    WriteFiles(FDir.Path8(), left);
    const auto found = StatesOfACopy(kTables, order);
    for (size_t t = 0; t < 2; ++t) {
      EXPECT_NE(std::string::npos, found[t].find("|Film 0008|")) << kTables[t] << ":\n" << found[t];
      EXPECT_EQ(std::string::npos, found[t].find("|Film 0009|")) << kTables[t] << ":\n" << found[t];
    }
  }
}

// A process dies right after a commit of three tables, before it wrote their files: the group
// file stays for the tables' replays. Two of them are opened (and replay their parts) and
// committed together again before the third is opened: their group file takes another name,
// so the third still finds the first commit's part in the dead process's group file. Also when
// the third's link had its magic alone hit since (a byte zeroed or changed; not its first bytes
// followed by zeros, which a link torn over a retired one leaves): it is read as the link it
// is, and keeps the group file from reuse as well.
TEST_F(Recovery, AGroupFileATableStillLinksToStaysWhileTheOtherTablesCommitAgain) {
  using storagetest::PowerCutFileSystem;
  const std::array<std::string, 3> kTables = {"films.tdbt", "others.tdbt", "thirds.tdbt"};
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  ASSERT_NO_FATAL_FAILURE(MakeOthers("thirds.tdbt"));
  const Files start = ReadFiles(FDir.Path8());
  // The first commit on a disk that loses power (Cut) right after it returned, then the third
  // table's link hit (Hit); then the other two tables' commit in another session.
  const auto run = [&](bool Cut, const std::function<void(std::string&)>& Hit) {
    WriteFiles(FDir.Path8(), start);
    {
      PowerCutFileSystem disk(FDir.Path8());
      FSession.Services.SetOSFileSystem(&disk);
      IgnoringFailures([&] {
        OpenCommitAndClose(FSession, {kTables.begin(), kTables.end()}, 15 | kRightsExclusive, 60,
                           true, [&] {
                             if (Cut) disk.Cut(PowerCutFileSystem::Keep::None, 1);
                           });
      });
      FSession.Services.SetOSFileSystem(&FSession.Fs);
    }
    if (Cut) {
      const Files left = ReadFiles(FDir.Path8());
      EXPECT_TRUE(left.count("films.tdbg") && left.count("others.tdbj")) << "the group file stays";
      if (Hit) {
        Files hit = left;
        EXPECT_EQ("DZJ7", hit["others.tdbj"].substr(0, 4));
        Hit(hit["others.tdbj"]);
        WriteFiles(FDir.Path8(), hit);
      }
    }
    TableSession later(++FStation);
    OpenCommitAndClose(later, {kTables[0], kTables[2]}, 15, 70, true);
    return StatesOfACopy(kTables, {1, 0, 2});
  };
  const std::array<std::string, 3> expected = run(false, nullptr);
  for (const std::string& table : expected) ASSERT_EQ(std::string::npos, table.find("check")) << table;
  const struct {
    const char* Name;
    std::function<void(std::string&)> Hit;
  } kLinks[] = {
      {"the link as written", nullptr},
      {"its magic's first byte zeroed", [](std::string& L) { L[0] = '\0'; }},
      {"its magic's third byte changed", [](std::string& L) { L[2] ^= 0x40; }},
      {"its magic's first and third bytes zeroed", [](std::string& L) { L[0] = L[2] = '\0'; }},
  };
  for (const auto& link : kLinks) EXPECT_EQ(expected, run(true, link.Hit)) << link.Name;
}

// A process dies right after a commit, its tables held for writing across several commits of
// one group file's run; another session then opens two of the tables (each replays its part)
// and commits them together; the third is opened last and must hold every commit it was in.
// Late: a table that joined the run at a later commit (the group file, named after the first
// table, must not be taken again while that table links to it). Checkpoint: the run ended at a
// checkpoint (a table left it) and the next run, of the other tables, overwrote the group file
// from its start; the table not in it keeps the commits of the run before.
TEST_F(Recovery, ATableLinkedToADeadProcesssGroupRunKeepsItsCommits) {
  using storagetest::PowerCutFileSystem;
  const std::array<std::string, 3> kTables = {"films.tdbt", "others.tdbt", "thirds.tdbt"};
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  ASSERT_NO_FATAL_FAILURE(MakeOthers("thirds.tdbt"));
  const Files start = ReadFiles(FDir.Path8());
  struct TCase {
    const char* Name;
    std::vector<std::vector<size_t>> Commits;  // of the dying process, in one run of writes
    int LeaveBefore;  // before this commit the third table flushes alone (leaves the run); -1
    std::vector<size_t> Later;  // the tables the next session commits together
    size_t Last;                // the table opened last
  };
  const TCase kCases[] = {
      {"late", {{0, 1}, {0, 2}}, -1, {0, 1}, 2},
      {"checkpoint", {{0, 1, 2}, {0, 2}}, 1, {0, 2}, 1},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    const auto run = [&](bool Cut) {
      WriteFiles(FDir.Path8(), start);
      {
        PowerCutFileSystem disk(FDir.Path8());
        FSession.Services.SetOSFileSystem(&disk);
        IgnoringFailures([&] {
          std::array<std::unique_ptr<TDozBaseTable>, 3> tables;
          for (size_t t = 0; t < 3; ++t)
            tables[t] = OpenFilms(FSession, FDir.Path(kTables[t]), 15 | kRightsExclusive);
          for (size_t k = 0; k < c.Commits.size(); ++k) {
            if (static_cast<int>(k) == c.LeaveBefore) {
              AppendFilm(*tables[2], 80);
              tables[2]->Flush(false);
            }
            std::vector<TDozBaseTable*> in;
            for (size_t t : c.Commits[k]) in.push_back(tables[t].get());
            CommitTogetherIn(FSession, in, 60 + static_cast<int32_t>(k), true);
          }
          if (Cut) disk.Cut(PowerCutFileSystem::Keep::None, 1);
          for (auto& table : tables)
            if (table) table->Close();
        });
        FSession.Services.SetOSFileSystem(&FSession.Fs);
      }
      TableSession later(++FStation);
      std::vector<std::string> names;
      for (size_t t : c.Later) names.push_back(kTables[t]);
      OpenCommitAndClose(later, names, 15, 70, false);
      std::vector<size_t> order = {c.Last};
      for (size_t t = 0; t < 3; ++t)
        if (t != c.Last) order.push_back(t);
      return StatesOfACopy(kTables, order);
    };
    const std::array<std::string, 3> expected = run(false);
    for (const std::string& table : expected) ASSERT_EQ(std::string::npos, table.find("check")) << table;
    EXPECT_EQ(expected, run(true));
  }
}

// Two tables commit together through the group file (notes of 3,000 letters: the commit's
// sections run over three pages), and the process stops right before the group file's sync,
// every write kept; then one page of the group file is zeros, as a power cut in that sync leaves
// it when that page had not reached the disk while the others (the last one with the commit's
// record and its sections' sums) had. The commit never reached its commit point: both tables
// open, in both orders, without it. (Walking back from the whole record through the sums took
// the commit for one synced and damaged since, and both opens failed with error 2.)
TEST_F(Recovery, AGroupFileWithAPageLostInItsSyncOpensWithoutTheCommit) {
  using storagetest::PowerCutFileSystem;
  const std::array<std::string, 2> kTables = {"films.tdbt", "others.tdbt"};
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  const LongNotes notes;
  const Files start = ReadFiles(FDir.Path8());
  const auto states = [&](bool OthersFirst) {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    std::array<std::string, 2> found;
    for (size_t t : {OthersFirst ? 1u : 0u, OthersFirst ? 0u : 1u})
      found[t] = State(FCopy.Path8(), kTables[t]);
    return found;
  };
  const std::array<std::string, 2> before = states(false);
  // The transaction, the power cut before the step Cut (0: none); the group file's syncs' steps.
  std::vector<int> groupSyncs;
  const auto run = [&](int Cut) {
    WriteFiles(FDir.Path8(), start);
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int Step, bool Sync) {
      if (Sync && disk.StepFile() == "films.tdbg") groupSyncs.push_back(Step);
      if (Step == Cut) disk.Cut(PowerCutFileSystem::Keep::All, 1);
    };
    FSession.Services.SetOSFileSystem(&disk);
    std::vector<std::unique_ptr<TDozBaseTable>> tables;
    std::vector<TDozBaseTable*> in;
    for (const std::string& name : kTables) {
      tables.push_back(OpenFilms(FSession, FDir.Path(name), 15));
      ASSERT_NE(nullptr, tables.back());
      in.push_back(tables.back().get());
    }
    FSession.Services.SetIsolationLevel(tilReadCommited);
    for (TDozBaseTable* table : in) {
      AppendFilm(*table, 60);
      UpdateFilm(*table, 1, 160);
    }
    FSession.Services.SetIsolationLevel(tilNone);
    TDozBaseTable::CommitTogether(in);
    for (TDozBaseTable* table : in) table->EndWrite();
    for (auto& table : tables) table->Close();
    if (!disk.Dead()) disk.Cut(PowerCutFileSystem::Keep::All, 1);
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  };
  ASSERT_NO_FATAL_FAILURE(run(0));
  ASSERT_FALSE(groupSyncs.empty());
  const int commitPoint = groupSyncs.back();
  ASSERT_NO_FATAL_FAILURE(run(commitPoint));
  const Files cut = ReadFiles(FDir.Path8());
  const std::string group = cut.at("films.tdbg");
  const size_t pages = (group.size() + 4095) / 4096;
  ASSERT_LE(3u, pages) << "the commit's sections span pages";
  // Whole, the group file commits the transaction in both tables.
  const std::array<std::string, 2> committed = states(false);
  for (size_t t = 0; t < 2; ++t) {
    EXPECT_NE(before[t], committed[t]);
    EXPECT_NE(std::string::npos, committed[t].find("Film 0060")) << committed[t];
  }
  for (size_t page = 0; page < pages; ++page)
    for (const bool othersFirst : {false, true}) {
      Files zeroed = cut;
      std::string& bytes = zeroed["films.tdbg"];
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(4096 * page),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), 4096 * (page + 1))),
                '\0');
      WriteFiles(FDir.Path8(), zeroed);
      EXPECT_EQ(before, states(othersFirst))
          << "page " << page << " of " << pages << " zeroed, opened "
          << (othersFirst ? "others first" : "films first");
    }
}

// The sync of the group file's commit record fails: the commit fails in every table (none
// commits alone), the files a killed process would leave hold the transaction in all tables or
// in none, and the roll-back that follows leaves every table as before, also at the next open.
TEST_F(Recovery, AFailedSyncOfTheGroupFileFailsTheWholeCommit) {
  const std::array<std::string, 3> kTables = {"films.tdbt", "others.tdbt", "thirds.tdbt"};
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  ASSERT_NO_FATAL_FAILURE(MakeOthers("thirds.tdbt"));
  using TStates = std::array<std::string, 3>;
  const auto states = [&](const std::array<int, 3>& Order) {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    TStates found;
    for (int t : Order) found[static_cast<size_t>(t)] = State(FCopy.Path8(), kTables[static_cast<size_t>(t)]);
    return found;
  };
  const TStates before = states({0, 1, 2});
  std::array<std::unique_ptr<TDozBaseTable>, 3> tables;
  std::vector<TDozBaseTable*> in;
  for (size_t t = 0; t < 3; ++t) {
    tables[t] = OpenFilms(FSession, FDir.Path(kTables[t]), 15);
    ASSERT_NE(nullptr, tables[t]);
    in.push_back(tables[t].get());
  }
  FSession.Services.SetIsolationLevel(tilReadCommited);
  for (TDozBaseTable* table : in) {
    AppendFilm(*table, 60);
    UpdateFilm(*table, 1, 160);
  }
  FSession.Services.SetIsolationLevel(tilNone);
  os::ArmFileFault(u"films.tdbg", os::FileOperation::Flush, 1, os::FaultKind::IoError);
  const int16_t committed = TDozBaseTable::CommitTogether(in);
  os::DisarmFileFaults();
  EXPECT_GT(0, committed);
  // As a killed process would leave them now, opened in two orders: all or nothing.
  for (const std::array<int, 3>& order : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{2, 1, 0}}) {
    const TStates found = states(order);
    const bool none = found == before;
    bool all = true;
    for (size_t t = 0; t < 3; ++t) all = all && found[t] != before[t] && found[t].find("Film 0060") != std::string::npos;
    EXPECT_TRUE(none || all) << found[0] << "--\n" << found[1] << "--\n" << found[2];
  }
  for (TDozBaseTable* table : in) {
    EXPECT_EQ(0, table->UndoModifications());
    table->EndWrite();
    EXPECT_EQ(0, table->Close());
  }
  EXPECT_EQ(before, states({0, 1, 2}));
  EXPECT_EQ(before, states({2, 0, 1}));
}

// Two transactions over three tables in one group file's run; the power goes right after the
// second one's commit point (keeping nothing else, or everything: a killed process). The group
// file is then removed, cut at every section and record boundary and inside each, or has a
// byte flipped in each section and record, or a table's link has a byte flipped: every table
// opens as after one same transaction, or fails its open with an error (each table opened
// in turn, in two orders). A link removed with its journal file cannot be told from one
// retired, and is left out. Every damage is made; ctest opens each of them after one of the
// two cuts and in one of the two orders, taken in turn, the whole sweep (DOZ_POWERCUT_ALL=1)
// after both and in both.
// Part 0 damages the group file and flips bytes of the links; part 1 zeroes the links' magics in
// part and cuts the links short.
class DamagedGroupInParts : public Recovery, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Part, DamagedGroupInParts, ::testing::Range(0, 2));

TEST_P(DamagedGroupInParts, ADamagedGroupFileOrLinkNeverSplitsATransaction) {
  const int part = GetParam();
  using storagetest::PowerCutFileSystem;
  const std::array<std::string, 3> kTables = {"films.tdbt", "others.tdbt", "thirds.tdbt"};
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  ASSERT_NO_FATAL_FAILURE(MakeOthers("thirds.tdbt"));
  const Files start = ReadFiles(FDir.Path8());
  const auto run = [&](const std::function<void(int)>& Returned) {
    std::array<std::unique_ptr<TDozBaseTable>, 3> tables;
    for (size_t t = 0; t < 3; ++t) {
      tables[t] = OpenFilms(FSession, FDir.Path(kTables[t]), 15 | kRightsExclusive);
      if (!tables[t]) return;
    }
    for (int k = 0; k < 2; ++k) {
      FSession.Services.SetIsolationLevel(tilReadCommited);
      for (size_t t = 0; t < 3; ++t) {
        AppendFilm(*tables[t], 80 + 10 * static_cast<int32_t>(t) + k);
        UpdateFilm(*tables[t], 2, 180 + 10 * static_cast<int32_t>(t) + k);
      }
      FSession.Services.SetIsolationLevel(tilNone);
      if (TDozBaseTable::CommitTogether({tables[0].get(), tables[1].get(), tables[2].get()}) == 0 &&
          Returned)
        Returned(k);
    }
    for (auto& table : tables) table->Close();
  };
  using TStates = std::array<std::string, 3>;
  const auto states = [&](bool Reversed) {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    TStates found;
    for (size_t k = 0; k < 3; ++k) {
      const size_t t = Reversed ? 2 - k : k;
      found[t] = State(FCopy.Path8(), kTables[t]);
    }
    return found;
  };
  std::vector<TStates> after{states(false)};
  run([&](int) { after.push_back(states(false)); });
  ASSERT_EQ(3u, after.size());
  const auto [steps, returnedAt] = RecordRun(start, run);
  ASSERT_EQ(2u, returnedAt.size());
  // The step right after the second commit's sync of the group file.
  int cut = 0;
  for (size_t i = returnedAt[0]; i < returnedAt[1]; ++i)
    if (steps[i].first && steps[i].second == "films.tdbg") cut = static_cast<int>(i) + 2;
  ASSERT_LT(0, cut);
  const bool sweep = PowerCutSweep();
  const PowerCutFileSystem::Keep kKeeps[] = {PowerCutFileSystem::Keep::None, PowerCutFileSystem::Keep::All};
  for (size_t keep = 0; keep < std::size(kKeeps); ++keep) {
    const PowerCutFileSystem::Keep what = kKeeps[keep];
    CutRun(start, run, cut, what, 9);
    const Files cutFiles = ReadFiles(FDir.Path8());
    ASSERT_TRUE(cutFiles.count("films.tdbg"));
    for (bool reversed : {false, true}) {
      WriteFiles(FDir.Path8(), cutFiles);
      ASSERT_EQ(after[2], states(reversed)) << "undamaged, the last commit stands";
    }
    // Every table that opens is as after one same transaction. Sampled, the damages (counted
    // in damage) are taken after this cut in turn with the other one's, each in one order.
    size_t damage = 0;
    bool taken = true;  // whether the last damage was opened
    const auto expectNoSplit = [&](const Files& Damaged, const std::string& What) {
      const size_t d = damage++;
      taken = sweep || d % std::size(kKeeps) == keep;
      if (!taken) return;
      for (bool reversed : {false, true}) {
        if (!sweep && reversed != ((d / std::size(kKeeps)) % 2 == 1)) continue;
        WriteFiles(FDir.Path8(), Damaged);
        for (const char* gone : {"films.tdbg", "films.tdbj", "others.tdbj", "thirds.tdbj"})
          if (!Damaged.count(gone)) std::remove((FDir.Path8() + "/" + gone).c_str());
        const TStates found = states(reversed);
        bool whole = false;
        for (const TStates& state : after) {
          bool agrees = true;
          for (size_t t = 0; t < 3; ++t)
            agrees = agrees && (found[t] == state[t] || found[t].rfind("cannot open", 0) == 0);
          whole = whole || agrees;
        }
        EXPECT_TRUE(whole) << What << (reversed ? ", opened from the last" : "") << "\n"
                           << found[0] << "--\n" << found[1] << "--\n" << found[2];
        if (HasFailure()) return;
      }
    };
    const std::string group = cutFiles.at("films.tdbg");
    Files damaged = cutFiles;
    if (part == 0) {
      std::vector<size_t> marks;  // where each section and record begins
      for (size_t at = 0; at + 4 <= group.size(); ++at)
        if (group.compare(at, 4, "DZJ6") == 0 || group.compare(at, 4, "DZJ8") == 0) marks.push_back(at);
      ASSERT_LE(8u, marks.size()) << "two commits of three sections and a record each";
      marks.push_back(group.size());
      damaged.erase("films.tdbg");
      expectNoSplit(damaged, "the group file removed");
      for (size_t m = 0; m + 1 < marks.size(); ++m) {
        for (size_t at : {marks[m], marks[m] + 1, (marks[m] + marks[m + 1]) / 2, marks[m + 1] - 1}) {
          damaged = cutFiles;
          damaged["films.tdbg"] = group.substr(0, at);
          expectNoSplit(damaged, "the group file cut at " + std::to_string(at));
        }
        for (size_t at : {marks[m] + 6, (marks[m] + marks[m + 1]) / 2, marks[m + 1] - 3}) {
          damaged = cutFiles;
          damaged["films.tdbg"][at] = static_cast<char>(damaged["films.tdbg"][at] ^ 0x10);
          const std::string what = "a byte flipped at " + std::to_string(at) + " of the group file";
          expectNoSplit(damaged, what);
          // Inside the first commit, with the second commit's record whole at the file's end: a
          // damage, never a silent loss of both commits.
          if (m < 4 && taken) {
            WriteFiles(FDir.Path8(), damaged);
            const TStates found = states(false);
            for (const std::string& table : found)
              EXPECT_EQ(0u, table.rfind("cannot open", 0)) << what << "\n" << table;
          }
        }
      }
      // Every byte of one link flipped (its magic and run number too).
      for (size_t at = 0; at < 50; ++at) {
        damaged = cutFiles;
        damaged["others.tdbj"][at] = static_cast<char>(damaged["others.tdbj"][at] ^ 0x01);
        expectNoSplit(damaged, "a byte flipped at " + std::to_string(at) + " of others.tdbj");
      }
      for (const std::string journal : {"films.tdbj", "others.tdbj", "thirds.tdbj"}) {
        ASSERT_TRUE(cutFiles.count(journal));
        // In its From (13), in the group file's name (24) and in its sum (45).
        for (size_t at : {size_t{13}, size_t{24}, size_t{45}}) {
          damaged = cutFiles;
          damaged[journal][at] = static_cast<char>(damaged[journal][at] ^ 0x01);
          expectNoSplit(damaged, "a byte flipped at " + std::to_string(at) + " of " + journal);
        }
      }
    } else {
      for (const std::string journal : {"films.tdbj", "others.tdbj", "thirds.tdbj"}) {
        ASSERT_TRUE(cutFiles.count(journal));
        // Its magic zeroed in part (the bytes of a mask of four bits; its first three followed by
        // a zero are one byte hit, its first one or two followed by zeros read as a link torn over
        // a retired one).
        ASSERT_EQ("DZJ7", cutFiles.at(journal).substr(0, 4));
        for (int hit : {0b0001, 0b0010, 0b0100, 0b1000, 0b0011, 0b0110, 0b0101, 0b0111}) {
          damaged = cutFiles;
          for (int b = 0; b < 4; ++b)
            if (hit & (1 << b)) damaged[journal][static_cast<size_t>(b)] = '\0';
          expectNoSplit(damaged, "the magic of " + journal + " zeroed as " + std::to_string(hit));
        }
        // Cut at every length from its run number (shorter, it names no run) to its fixed part,
        // and in its group file's name and its sum.
        for (size_t length : {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 31, 42, 49}) {
          damaged = cutFiles;
          damaged[journal].resize(length);
          expectNoSplit(damaged, journal + " cut to " + std::to_string(length) + " bytes");
        }
      }
    }
  }
}

// The last commit of a group file's run is also its first: three tables, the last deferring its
// syncs, commit together through a commit record, then two of them through a group file made
// anew, whose first section (the first table's) begins at the file's start. The power goes
// among that commit's table writes (every write kept, as a killed process leaves them), so the
// first table's files hold some or all of the commit and the second's some or none; then the
// first section has a byte changed (its magic, its run number, its body; not its stored sum, the
// one place where a damage looks like a section cut before the commit's sync), alone or with one
// of the second section. Opened in every order, every table that opens is as after one same
// transaction, and every open that fails fails with engine error 2: the commit's record is whole
// and its sections' stored sums agree with it, so the sections were damaged, not cut.
// Each part cuts at every other step of the commit's writes. ctest opens each damage in one of
// the six orders, taken in turn, the whole sweep (DOZ_POWERCUT_ALL=1) in every order.
TEST_P(DamagedGroupInParts, ADamagedFirstSectionOfACommitPartlyWrittenNeverSplitsIt) {
  const int part = GetParam();
  constexpr int kParts = 2;
  using storagetest::PowerCutFileSystem;
  const std::array<std::string, 3> kTables = {"films.tdbt", "others.tdbt", "thirds.tdbt"};
  const std::vector<std::vector<size_t>> kTransactions = {{0, 1, 2}, {0, 1}};
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  ASSERT_NO_FATAL_FAILURE(MakeOthers("thirds.tdbt"));
  const Files start = ReadFiles(FDir.Path8());
  const auto run = [&](const std::function<void(int)>& Returned) {
    std::array<std::unique_ptr<TDozBaseTable>, 3> tables;
    for (size_t t = 0; t < 3; ++t) {
      tables[t] = OpenFilms(FSession, FDir.Path(kTables[t]), 15 | kRightsExclusive);
      if (!tables[t]) return;
    }
    tables[2]->DeferSyncing();
    for (size_t k = 0; k < kTransactions.size(); ++k) {
      std::vector<TDozBaseTable*> in;
      FSession.Services.SetIsolationLevel(tilReadCommited);
      for (size_t t : kTransactions[k]) {
        AppendFilm(*tables[t], 80 + 10 * static_cast<int32_t>(t) + static_cast<int32_t>(k));
        UpdateFilm(*tables[t], 2, 180 + 10 * static_cast<int32_t>(t) + static_cast<int32_t>(k));
        in.push_back(tables[t].get());
      }
      FSession.Services.SetIsolationLevel(tilNone);
      if (TDozBaseTable::CommitTogether(in) == 0 && Returned) Returned(static_cast<int>(k));
    }
    for (auto& table : tables) table->Close();
  };
  using TStates = std::array<std::string, 3>;
  const auto states = [&](const std::array<size_t, 3>& Order) {
    WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
    TStates found;
    for (size_t t : Order) found[t] = State(FCopy.Path8(), kTables[t]);
    return found;
  };
  std::vector<std::array<size_t, 3>> orders;
  for (std::array<size_t, 3> order{0, 1, 2};;) {
    orders.push_back(order);
    if (!std::next_permutation(order.begin(), order.end())) break;
  }
  std::vector<TStates> after{states(orders[0])};
  run([&](int) { after.push_back(states(orders[0])); });
  ASSERT_EQ(3u, after.size());
  const auto [steps, returnedAt] = RecordRun(start, run);
  ASSERT_EQ(2u, returnedAt.size());
  // The second commit's sync of its group file, its commit point; its table writes follow.
  size_t synced = 0;
  for (size_t i = returnedAt[0]; i < returnedAt[1]; ++i)
    if (steps[i].first && steps[i].second == "films.tdbg") synced = i + 1;
  ASSERT_LT(0u, synced);
  size_t writes = 0;
  for (size_t i = synced; i < returnedAt[1]; ++i)
    if (!steps[i].first && steps[i].second.rfind("films", 0) == 0) ++writes;
  ASSERT_LE(2u, writes) << "the first table's files are written after the commit point";
  int cuts = 0;
  // Cut before step Cut (from 1): from the first table write to the last.
  for (int cut = static_cast<int>(synced) + 1 + part; cut <= static_cast<int>(returnedAt[1]);
       cut += kParts) {
    CutRun(start, run, cut, PowerCutFileSystem::Keep::All, 3);
    const Files cutFiles = ReadFiles(FDir.Path8());
    const std::string where = "cut before step " + std::to_string(cut) + " (a write of " +
                              steps[static_cast<size_t>(cut) - 1].second + ")";
    ASSERT_TRUE(cutFiles.count("films.tdbg")) << where;
    const std::string group = cutFiles.at("films.tdbg");
    ASSERT_EQ(0u, group.rfind("DZJ6", 0)) << where;
    const size_t second = group.find("DZJ6", 4);
    ASSERT_NE(std::string::npos, second) << where;
    // Undamaged, the commit stands in both of its tables.
    WriteFiles(FDir.Path8(), cutFiles);
    ASSERT_EQ(after[2], states(orders[0])) << where << ", undamaged";
    // The magic, the run number, the entry count, the owner's name, the first entry, the
    // middle of the section and its last byte before its sum; and with each, the second
    // section's run number or body too.
    std::vector<std::vector<size_t>> damages;
    for (size_t at : {size_t{0}, size_t{4}, size_t{9}, size_t{12}, size_t{17}, size_t{30},
                      size_t{100}, second / 2, second - 9}) {
      damages.push_back({at});
      damages.push_back({at, second + (at % 2 == 0 ? 4 : 200)});
    }
    for (size_t d = 0; d < damages.size(); ++d) {
      const std::vector<size_t>& changed = damages[d];
      Files damaged = cutFiles;
      std::string at;
      for (size_t byte : changed) {
        damaged["films.tdbg"][byte] = static_cast<char>(damaged["films.tdbg"][byte] ^ 0x10);
        at += (at.empty() ? "" : " and ") + std::to_string(byte);
      }
      for (size_t o = 0; o < orders.size(); ++o) {
        if (!PowerCutSweep() && o != (d + static_cast<size_t>(cut)) % orders.size()) continue;
        const auto& order = orders[o];
        WriteFiles(FDir.Path8(), damaged);
        const TStates found = states(order);
        bool whole = false;
        for (const TStates& state : after) {
          bool agrees = true;
          for (size_t t = 0; t < 3; ++t)
            agrees = agrees && (found[t] == state[t] || found[t] == "cannot open: -2");
          whole = whole || agrees;
        }
        EXPECT_TRUE(whole) << where << ", bytes changed at " << at << " of the group file, opened in the order "
                           << order[0] << order[1] << order[2] << "\n"
                           << found[0] << "--\n" << found[1] << "--\n" << found[2];
        if (HasFailure()) return;
      }
    }
    ++cuts;
  }
  EXPECT_LE(static_cast<int>(writes) / kParts, cuts);
}

using recoverytest::CommitTwoTablesThroughARecord;

// A transaction over two tables that commits through a commit record (the first table flushed
// before the commit: its redo log and flush journal on the disk), stopped once the record is on
// the disk: an undo file the record names that is no longer as it names it was damaged (nothing
// writes one between the record's sync and its erasure), and the open fails naming the table,
// the record staying; skipped, the damaged table rolled its part back while the other kept its
// own.
TEST_F(Recovery, AnUndoFileACommitRecordNamesThatWasDamagedFailsTheOpen) {
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  Files recorded;
  ASSERT_NO_FATAL_FAILURE(CommitTwoTablesThroughARecord(
      FSession, Path(), FDir.Path("others.tdbt"), [&](const std::string& Step) {
        if (Step == "record") recorded = ReadFiles(FDir.Path8());
      }));
  const std::array<std::string, 2> kTables = {"films.tdbt", "others.tdbt"};
  const auto committed = StatesOfACopy(kTables, {0, 1});
  std::vector<std::string> undo;
  for (const auto& [name, bytes] : recorded)
    if (name.size() > 5 && (name.substr(name.size() - 5) == ".tdbr" ||
                            name.substr(name.size() - 5) == ".tdbj"))
      undo.push_back(name);
  ASSERT_EQ(1, std::count_if(recorded.begin(), recorded.end(), [](const auto& F) {
              return F.first.find(".tdbc") != std::string::npos;
            }));
  ASSERT_LE(1u, std::count(undo.begin(), undo.end(), "films.tdbr"));
  // The record whole, its undo files as it names them: the commit stands in both tables.
  WriteFiles(FDir.Path8(), recorded);
  ASSERT_EQ(committed, StatesOfACopy(kTables, {1, 0}));
  for (const std::string& file : undo) {
    for (const char* damage : {"a byte flipped", "cut by one byte", "cut to half"}) {
      SCOPED_TRACE(file + ", " + damage);
      Files damaged = recorded;
      std::string& bytes = damaged[file];
      ASSERT_LE(16u, bytes.size());
      if (std::string(damage) == "a byte flipped") bytes[bytes.size() / 2 + 1] ^= 0x04;
      else bytes.resize(std::string(damage) == "cut by one byte" ? bytes.size() - 1 : bytes.size() / 2);
      for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1}, std::vector<size_t>{1, 0}}) {
        WriteFiles(FDir.Path8(), damaged);
        const auto found = StatesOfACopy(kTables, order);
        // Reported, never split: the table that opens first finds the record and fails.
        EXPECT_EQ(0u, found[order[0]].rfind("cannot open", 0)) << found[order[0]];
        for (size_t t = 0; t < 2; ++t)
          EXPECT_TRUE(found[t].rfind("cannot open", 0) == 0 || found[t] == committed[t])
              << kTables[t] << ":\n" << found[t];
      }
    }
  }
}

// A transaction over two tables whose first table was flushed before the commit goes through
// the group file: that table's link voids its redo log (a log of a committed transaction is
// dropped, not rolled back). Stopped right after the commit point, before the committer dropped
// the log: both tables open with the transaction and the log goes; a log cut to its head (no
// action) or already gone changes nothing; a log that holds actions but is not the one the link
// names was damaged, and the first table's open fails naming it (rolled back, it would have
// undone that table's part alone).
TEST_F(Recovery, AFlushedTablesLinkVoidsItsLogOnceItsCommitIsClosed) {
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  const std::array<std::string, 2> kTables = {"films.tdbt", "others.tdbt"};
  const auto before = StatesOfACopy(kTables, {0, 1});
  Files voided;
  {
    auto films = OpenFilms(FSession, Path());
    auto others = OpenFilms(FSession, FDir.Path("others.tdbt"));
    ASSERT_TRUE(films && others);
    films->AfterFlushStepForTests = [&](const char* Step) {
      if (std::string(Step) == "voided") voided = ReadFiles(FDir.Path8());
    };
    FSession.Services.SetIsolationLevel(tilReadCommited);
    AppendFilm(*films, 8);
    ASSERT_EQ(0, films->Flush(false));
    UpdateFilm(*films, 1, 108);
    AppendFilm(*others, 8);
    UpdateFilm(*others, 1, 108);
    FSession.Services.SetIsolationLevel(tilNone);
    ASSERT_EQ(0, TDozBaseTable::CommitTogether({films.get(), others.get()}));
    films->AfterFlushStepForTests = nullptr;
    films->Close();
    others->Close();
  }
  const auto committed = StatesOfACopy(kTables, {0, 1});
  ASSERT_NE(before, committed);
  ASSERT_EQ(1u, voided.count("films.tdbr"));
  ASSERT_EQ("DZJ9", voided["films.tdbj"].substr(0, 4));
  ASSERT_EQ(0u, voided.count("films.tdbc"));
  const std::string log = voided["films.tdbr"];
  const struct {
    const char* Name;
    std::function<void(Files&)> Change;
    bool Fails;
  } kCases[] = {
      {"the log as the link names it", nullptr, false},
      {"the log gone", [](Files& F) { F.erase("films.tdbr"); }, false},
      {"the log cut to its head", [](Files& F) { F["films.tdbr"].resize(8); }, false},
      {"a byte of the log flipped", [](Files& F) { F["films.tdbr"][F["films.tdbr"].size() / 2] ^= 0x10; }, true},
      {"the log cut by one byte", [](Files& F) { F["films.tdbr"].pop_back(); }, true},
  };
  for (const auto& c : kCases) {
    for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1}, std::vector<size_t>{1, 0}}) {
      SCOPED_TRACE(std::string(c.Name) + (order[0] == 0 ? ", films first" : ", others first"));
      Files files = voided;
      if (c.Change) c.Change(files);
      WriteFiles(FDir.Path8(), files);
      const auto found = StatesOfACopy(kTables, order);
      EXPECT_EQ(committed[1], found[1]);
      if (c.Fails) {
        EXPECT_EQ(0u, found[0].rfind("cannot open", 0)) << found[0];
        // Reported, never rolled back: the link and the log stay for a look.
        EXPECT_TRUE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
      } else {
        EXPECT_EQ(committed[0], found[0]);
        EXPECT_FALSE(std::filesystem::exists(FCopy.Path8("films.tdbr")));
      }
    }
  }
}

// The same commit through a commit record, stopped once the record is on the disk and the
// committer has dropped some of the undo files it names (any of them, the others still there),
// the record then damaged: its magic alone hit reads as the record it is (the commit stands in
// both tables); a byte of a length or a name, or of its sum, leaves the record whole to its end
// with a wrong sum, and every table that still has undo files fails its open with error 2
// naming the record (skipped, a table whose undo files were dropped kept the transaction while
// the other rolled its part back). A record cut as it was written (before its sync: no undo
// file dropped yet) stays silent, and both tables roll back. Then every byte flipped.
TEST_F(Recovery, ADamagedCommitRecordNeverSplitsItsTransaction) {
  ASSERT_NO_FATAL_FAILURE(MakeOthers());
  const std::array<std::string, 2> kTables = {"films.tdbt", "others.tdbt"};
  const auto before = StatesOfACopy(kTables, {0, 1});
  Files recorded;
  Files dropped;
  ASSERT_NO_FATAL_FAILURE(CommitTwoTablesThroughARecord(
      FSession, Path(), FDir.Path("others.tdbt"), [&](const std::string& Step) {
        if (Step == "record") recorded = ReadFiles(FDir.Path8());
        if (Step == "committed" && dropped.empty()) dropped = ReadFiles(FDir.Path8());
      }));
  const auto committed = StatesOfACopy(kTables, {0, 1});
  ASSERT_NE(before, committed);
  std::string recordName;
  for (const auto& [name, bytes] : recorded)
    if (name.find(".tdbc") != std::string::npos) recordName = name;
  ASSERT_FALSE(recordName.empty());
  ASSERT_FALSE(dropped.count(recordName));
  const std::string record = recorded.at(recordName);
  // The undo files the record names, and how the committer left each once dropped.
  const uint32_t count = static_cast<uint8_t>(record[4]);
  ASSERT_LE(2u, count);
  std::vector<std::string> undo;
  size_t firstSize = 0;
  for (size_t pos = 8, k = 0; k < count; ++k) {
    const size_t length = static_cast<uint8_t>(record[pos]);
    std::string name;
    for (size_t c = 0; c < length; ++c) name += record[pos + 2 + 2 * c];
    pos += 2 + 2 * length;
    if (k == 0) firstSize = pos;
    pos += 12;
    undo.push_back(name);
    ASSERT_TRUE(recorded.count(name)) << name;
  }
  ASSERT_GE(16u, undo.size());
  enum class Expect { Committed, Undecided, RolledBack };
  struct Case {
    const char* What;
    std::function<void(std::string&)> Change;
    Expect Found;
    bool KeepsEntries = false;  // read as cut, its count and every entry still whole
  };
  const std::vector<Case> cases = {
      {"its magic zeroed in part", [](std::string& R) { R[0] = 0; }, Expect::Committed},
      {"its magic changed", [](std::string& R) { R[2] ^= 0x40; }, Expect::Committed},
      {"a byte of a length changed", [&](std::string& R) { R[firstSize + 1] ^= 0x01; }, Expect::Undecided},
      {"a byte of a name changed", [](std::string& R) { R[12] ^= 0x01; }, Expect::Undecided},
      {"a byte of its sum changed", [](std::string& R) { R[R.size() - 8] ^= 0x20; }, Expect::Undecided},
      {"its magic and a byte of a length zeroed",
       [&](std::string& R) { R[0] = 0; R[firstSize + 1] = 0; }, Expect::Undecided},
      {"cut to half as it was written", [](std::string& R) { R.resize(R.size() / 2); }, Expect::RolledBack},
      {"cut short by its last byte", [](std::string& R) { R.resize(R.size() - 1); }, Expect::RolledBack, true},
      {"cut after its first entry", [&](std::string& R) { R.resize(firstSize + 12); }, Expect::RolledBack},
      {"its last 5 bytes zeros as it was written",
       [](std::string& R) { std::fill(R.end() - 5, R.end(), '\0'); }, Expect::RolledBack, true},
      {"its last 12 bytes zeros as it was written",
       [](std::string& R) { std::fill(R.end() - 12, R.end(), '\0'); }, Expect::RolledBack, true},
      // Hits that break the walk from one entry to the next read as a cut too.
      {"its count zeroed", [](std::string& R) { R[4] = 0; }, Expect::RolledBack},
      {"its count grown", [](std::string& R) { R[5] = 1; }, Expect::RolledBack},
      {"the length of its first name changed", [](std::string& R) { R[8] ^= 0x04; }, Expect::RolledBack},
      {"the length of its second name changed",
       [&](std::string& R) { R[firstSize + 12] ^= 0x02; }, Expect::RolledBack},
  };
  // The committer retires the journals the record names first, in its order, then erases the
  // logs: the first it names is a journal, retired in place.
  ASSERT_EQ(".tdbj", undo[0].substr(undo[0].size() - 5));
  ASSERT_TRUE(dropped.count(undo[0]));
  // The last is a log (deleted when dropped): its CRC's last bytes zeroed still name it.
  ASSERT_FALSE(dropped.count(undo.back()));
  const auto agrees = [](const std::array<std::string, 2>& Found, const std::array<std::string, 2>& State) {
    return (Found[0] == State[0] || Found[0] == "cannot open: -2") &&
           (Found[1] == State[1] || Found[1] == "cannot open: -2");
  };
  for (const Case& c : cases) {
    const uint32_t subsets = 1u << undo.size();
    for (uint32_t gone = 0; gone < subsets; ++gone) {
      // A record that reads as cut: cut as it was written (never synced, so nothing was dropped),
      // or cut or hit since, beside the undo files its committer had dropped by then, in its
      // order (a first part of them).
      const bool cut = c.Found == Expect::RolledBack;
      if (cut && (gone & (gone + 1)) != 0) continue;
      Files damaged = recorded;
      std::string retired;
      for (size_t k = 0; k < undo.size(); ++k) {
        if (!(gone & (1u << k))) continue;
        retired += " " + undo[k];
        if (dropped.count(undo[k])) damaged[undo[k]] = dropped.at(undo[k]);
        else damaged.erase(undo[k]);
      }
      c.Change(damaged[recordName]);
      for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1}, std::vector<size_t>{1, 0}}) {
        SCOPED_TRACE(std::string("the record ") + c.What + ", dropped:" + (retired.empty() ? " none" : retired) +
                     ", opened in the order " + std::to_string(order[0]) + std::to_string(order[1]));
        WriteFiles(FDir.Path8(), damaged);
        const auto found = StatesOfACopy(kTables, order);
        if (c.Found == Expect::Committed) {
          EXPECT_EQ(committed, found);
        } else if (cut && gone + 1 == subsets && c.KeepsEntries) {
          // Every file it names dropped, and all of them known: nothing rolls back.
          EXPECT_EQ(committed, found);
        } else if (cut && gone != 0) {
          // Its first journal retired: the record was synced whole, and is damaged since,
          // while a file it may name is left.
          EXPECT_EQ("cannot open: -2", found[0]);
          EXPECT_EQ("cannot open: -2", found[1]);
        } else if (cut) {
          EXPECT_EQ(before, found);
          // Once no table has undo files it names, the next writer deletes it: opens no longer
          // take the write lock to look at it.
          State(FCopy.Path8(), kTables[0]);
          for (const auto& entry : std::filesystem::directory_iterator(FCopy.Path8()))
            EXPECT_NE(".tdbc", entry.path().extension().string()) << entry.path();
        } else {
          EXPECT_TRUE(agrees(found, committed) || agrees(found, before))
              << "films:\n" << found[0] << "others:\n" << found[1];
          // A table that still has undo files the record may name cannot decide.
          for (size_t t = 0; t < 2; ++t) {
            bool undoLeft = false;
            for (size_t k = 0; k < undo.size(); ++k)
              undoLeft = undoLeft || (!(gone & (1u << k)) && undo[k].rfind(kTables[t].substr(0, kTables[t].size() - 5), 0) == 0);
            if (undoLeft) {
              EXPECT_EQ("cannot open: -2", found[t]) << kTables[t];
            }
          }
        }
        if (HasFailure()) return;
      }
    }
  }
  // Every byte of the record flipped (its high bit, then its low bit), beside none of its undo
  // files dropped, its first journal retired, and all but its last file dropped: the tables
  // hold the transaction both or neither, or an open fails. (The high bit of the first entry's
  // length, byte 29, made it negative: the record no longer read to its end, and beside its
  // first journal retired the tables opened split and silent.)
  // (ctest: the high bit beside the first journal retired; DOZ_POWERCUT_ALL=1 all of them.)
  const bool every = PowerCutSweep();
  for (size_t at = 0; at < record.size(); ++at)
    for (const uint8_t flip : {uint8_t{0x80}, uint8_t{0x01}})
      for (const uint32_t gone : {1u, 0u, (1u << (undo.size() - 1)) - 1}) {
        if (!every && (flip != 0x80 || gone != 1)) continue;
        Files damaged = recorded;
        for (size_t k = 0; k < undo.size(); ++k) {
          if (!(gone & (1u << k))) continue;
          if (dropped.count(undo[k])) damaged[undo[k]] = dropped.at(undo[k]);
          else damaged.erase(undo[k]);
        }
        damaged[recordName][at] = static_cast<char>(damaged[recordName][at] ^ flip);
        const std::vector<size_t> order = (at + flip) % 2 ? std::vector<size_t>{1, 0} : std::vector<size_t>{0, 1};
        WriteFiles(FDir.Path8(), damaged);
        const auto found = StatesOfACopy(kTables, order);
        const bool split = (found[0] == committed[0] && found[1] == before[1]) ||
                           (found[0] == before[0] && found[1] == committed[1]);
        EXPECT_TRUE(agrees(found, committed) || agrees(found, before))
            << "byte " << at << " flipped by " << int{flip} << ", dropped " << gone << "\nfilms:\n"
            << found[0] << "others:\n" << found[1];
        EXPECT_FALSE(split) << "byte " << at << " flipped by " << int{flip} << ", dropped " << gone;
        if (HasFailure()) return;
      }
}

// A commit journal grown past its bound (4 MiB) is made final by the next commit (its files
// synced, the first sync of the data file since the table opened) and begins again at the
// file's start: it never holds much more than the bound, and the table holds every commit.
TEST_F(Recovery, ACommitJournalPastItsBoundBeginsAgainAfterACheckpoint) {
  using storagetest::PowerCutFileSystem;
  constexpr int64_t kBound = int64_t{4} << 20;
  PowerCutFileSystem disk(FDir.Path8());  // counts the syncs; writes through to the files
  int dataSyncs = 0;
  disk.BeforeStep = [&](int, bool Sync) { dataSyncs += Sync && disk.StepFile() == "films.tdbt"; };
  FSession.Services.SetOSFileSystem(&disk);
  auto table = OpenFilms(FSession, Path(), 15 | kRightsExclusive);
  ASSERT_NE(nullptr, table);
  const auto journalSize = [this] {
    return static_cast<int64_t>(std::filesystem::file_size(FDir.Path8("films.tdbj")));
  };
  int64_t largest = 0;
  int32_t no = 6;
  int after = 0;  // commits after the checkpoint
  for (; no < 20000 && after < 5; ++no) {
    FSession.Services.SetIsolationLevel(tilReadCommited);
    ASSERT_EQ(no, AppendFilm(*table, no));
    FSession.Services.SetIsolationLevel(tilNone);
    ASSERT_EQ(0, table->CommitModifications());
    if (dataSyncs > 0) {
      ++after;
      EXPECT_EQ(largest, journalSize()) << "written again from its start";
    }
    largest = std::max(largest, journalSize());
  }
  EXPECT_EQ(1, dataSyncs);
  EXPECT_EQ(5, after);
  EXPECT_GT(largest, kBound);
  EXPECT_LT(largest, kBound + (int64_t{64} << 10));
  table->Close();
  FSession.Services.SetOSFileSystem(&FSession.Fs);
  WriteFiles(FCopy.Path8(), ReadFiles(FDir.Path8()));
  const std::string state = State(FCopy.Path8());
  char last[24];
  std::snprintf(last, sizeof last, "|Film %04d|", no - 1);
  EXPECT_NE(std::string::npos, state.find(last)) << no;
  EXPECT_EQ(std::string::npos, state.find("check")) << state;
}

// Making a table writes its files straight, with no flush journal, then syncs each file it
// wrote once and the directory after them; a power cut after that keeps the whole table.
TEST_F(Recovery, MakingATableSyncsEachFileOnceAndTheDirectoryWithoutAJournal) {
  using storagetest::PowerCutFileSystem;
  struct Step {
    bool Sync;
    std::string File;
  };
  std::vector<Step> steps;
  {
    PowerCutFileSystem disk(FDir.Path8());
    disk.BeforeStep = [&](int, bool Sync) { steps.push_back({Sync, disk.StepFile()}); };
    FSession.Services.SetOSFileSystem(&disk);
    ASSERT_EQ(0, CreateFilms(FSession, FDir.Path("other.tdbt"), &disk));
    disk.BeforeStep = nullptr;
    disk.Cut(PowerCutFileSystem::Keep::None, 1);
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  }
  std::map<std::string, int> synced;
  int lastWrite = -1, directory = -1;
  for (int k = 0; k < static_cast<int>(steps.size()); ++k) {
    const Step& s = steps[static_cast<size_t>(k)];
    EXPECT_EQ(std::string::npos, s.File.find(".tdbj")) << s.File;
    if (!s.Sync) lastWrite = k;
    if (s.Sync) ++synced[s.File];
    if (s.File == "directory") directory = k;
  }
  EXPECT_GT(directory, lastWrite);
  EXPECT_EQ(1, synced["directory"]);
  EXPECT_EQ(1, synced["other.tdbt"]);
  for (const auto& [file, count] : synced) EXPECT_EQ(1, count) << file;
  TableSession session(++FStation);
  int16_t result = 0;
  auto table = OpenFilms(session, FDir.Path("other.tdbt"), 15, &result);
  ASSERT_NE(nullptr, table) << result << " " << rtl::ToUtf8(session.Services.LastErrorMsg());
  EXPECT_EQ(0, table->RecordCount());
  EXPECT_LT(0, AppendFilm(*table, 1));
  EXPECT_EQ(0, table->Close());
}

// A new table and a new index have their directory synced before anything names them: a power
// cut that keeps only what was synced leaves both, the table opening with the index, and the
// check clean.
TEST_F(Recovery, FilesMadeBeforeAPowerCutAreFoundAfterIt) {
  using storagetest::PowerCutFileSystem;
  {
    PowerCutFileSystem disk(FDir.Path8());
    FSession.Services.SetOSFileSystem(&disk);
    ASSERT_EQ(0, CreateFilms(FSession, FDir.Path("other.tdbt")));
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    ASSERT_LE(0, table->CreateUserIndex(u"ByBoughtToo", u"Bought", false, 0, nullptr));
    ASSERT_EQ(0, table->Close());
    disk.Cut(PowerCutFileSystem::Keep::None, 1);
    FSession.Services.SetOSFileSystem(&FSession.Fs);
  }
  for (const char* name : {"films.tdbt", "other.tdbt"}) {
    SCOPED_TRACE(name);
    TableSession session(++FStation);
    int16_t result = 0;
    auto table = OpenFilms(session, FDir.Path(name), 15, &result);
    ASSERT_NE(nullptr, table) << result << " " << rtl::ToUtf8(session.Services.LastErrorMsg());
    if (std::string(name) == "films.tdbt") {
      EXPECT_LE(0, table->GetIndexNo(u"ByBoughtToo"));
      EXPECT_EQ(5, table->RecordCount());
    }
    CheckReport report(session.Services);
    EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
    EXPECT_EQ(report.Rows(), std::vector<std::string>{});
    EXPECT_LT(0, AppendFilm(*table, 91));
    EXPECT_EQ(0, table->Close());
  }
}

}  // namespace
