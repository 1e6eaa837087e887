// Tests of a commit record consumed by two writers at once, each holding another table the
// record names, in two processes: the files a committer killed once its record was on the disk
// leaves are opened for writing by this process (held in its consumption, after it found the
// record's undo files as named and before it deleted any) and by a worker process
// (storage_recordconsumerworker), which then commits a transaction of its own and flushes the
// next, its undo files taking the names the record gives. Killed then, or before the first
// consumer goes on, the worker leaves files that must open with the dead committer's
// transaction in both tables, the worker's commit, and nothing of its open transaction.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "engine/foundation/tests/ChildProcess.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/journal/DozCommitRecord.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/RecoveryTestSupport.h"

namespace doz::commitrecordconsumertest {

using namespace doz::basetabletest;
using namespace doz::recoverytest;

// The worker's transactions: the one it commits appends this film, the one it leaves open
// (flushed) appends the other; each also changes an old record to the film 100 above.
constexpr int32_t kCommittedFilm = 31, kOpenFilm = 41;
// How long the consumer of this process is held for the worker to do its work (which takes well
// under a tenth of it when nothing stops the worker).
constexpr auto kHold = std::chrono::milliseconds(1000);

// A storage_recordconsumerworker process committing and flushing in the table Path; killed when
// the object goes, so no test leaves one behind.
class Worker : public testdir::ChildProcess {
 public:
  Worker(const std::string& Path, uint32_t Station)
      : ChildProcess(std::string(DOZ_TEST_HELPER_DIR) + "/storage_recordconsumerworker",
                     {"commitandflush", Path, std::to_string(Station),
                      std::to_string(kCommittedFilm), std::to_string(kOpenFilm)}) {}
};

// Sets the consumers' test hook while it lives.
class ConsumerHook {
 public:
  explicit ConsumerHook(std::function<void(const String&)> Hook) {
    AfterUndoFilesDescribedForTests = std::move(Hook);
  }
  ~ConsumerHook() { AfterUndoFilesDescribedForTests = nullptr; }
  ConsumerHook(const ConsumerHook&) = delete;
  ConsumerHook& operator=(const ConsumerHook&) = delete;
};

// The films table Name in Dir: films First .. First + Count - 1, a unique index on the title.
void MakeTable(TableSession& Session, const testdir::TempDirectory& Dir, const std::string& Name,
               int32_t First, int32_t Count) {
  ASSERT_EQ(0, CreateFilms(Session, Dir.Path(Name)));
  auto table = OpenFilms(Session, Dir.Path(Name));
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"ByTitle", u"Title", true, 0, nullptr));
  for (int32_t no = 0; no < Count; ++no) ASSERT_EQ(no + 1, AppendFilm(*table, First + no));
  ASSERT_EQ(0, table->Close());
}

// A transaction over the films and the others committed through a commit record and stopped
// once the record is on the disk (its committer killed there; the films were flushed before the
// commit, so the record names their redo log and flush journal). This process opens the others
// for writing, which consumes the record, and is held after it found the record's undo files as
// named and before it deleted any, until the worker, which opens the films for writing (and so
// consumes the same record), has committed a transaction and flushed the next (its own redo log
// and flush journal, under the names the record gives), or for a second; the worker lives on, or is
// killed there. The worker waits for the first consumer's claim (the record and its undo files
// held open): it makes its undo files after the first consumer dropped the record's, and none of
// them is deleted by it. Before, both consumed the record at once: with the worker alive, the
// first consumer's deletion by name of the worker's journal was refused (the worker holds it
// open) and its open failed with error 3; with the worker killed first, the first consumer
// deleted the worker's log and journal, and the flushed changes of the worker's open
// transaction stayed in the films with nothing to roll them back.
TEST(CommitRecordConsumer,
     AConsumerHeldBeforeItsDeletionsLeavesASecondConsumersLaterTransactionsWhole) {
  testdir::TempDirectory dir("dozconsumer");
  testdir::TempDirectory copy("dozconsumercopy");
  ASSERT_TRUE(dir.Valid() && copy.Valid());
  const std::array<std::string, 2> kTables = {"films.tdbt", "others.tdbt"};
  uint32_t station = 5000;
  const auto statesOf = [&](const Files& Content, const std::array<size_t, 2>& Order) {
    WriteFiles(copy.Path8(), Content);
    std::array<std::string, 2> found;
    for (size_t t : Order) found[t] = TableState(copy.Path8(), kTables[t], ++station);
    return found;
  };
  TableSession committer(4711);
  ASSERT_NO_FATAL_FAILURE(MakeTable(committer, dir, kTables[0], 1, 5));
  ASSERT_NO_FATAL_FAILURE(MakeTable(committer, dir, kTables[1], 21, 3));
  Files recorded;
  ASSERT_NO_FATAL_FAILURE(CommitTwoTablesThroughARecord(
      committer, dir.Path(kTables[0]), dir.Path(kTables[1]), [&](const std::string& Step) {
        if (Step == "record") recorded = ReadFiles(dir.Path8());
      }));
  std::string recordName;
  for (const auto& [name, bytes] : recorded)
    if (name.find(".tdbc") != std::string::npos) recordName = name;
  ASSERT_FALSE(recordName.empty());
  ASSERT_TRUE(recorded.count("films.tdbr") && recorded.count("films.tdbj"));
  const std::array<std::string, 2> committed = statesOf(ReadFiles(dir.Path8()), {0, 1});

  // What the worker leaves alone after the commit, killed with its second transaction open.
  const std::string films = dir.Path8(kTables[0]);
  Files alone;
  {
    Worker worker(films, 4713);
    ASSERT_EQ("ready", worker.Line(30));
    worker.Send("go");
    ASSERT_EQ("flushed", worker.Line(30));
    alone = ReadFiles(dir.Path8());
  }
  const std::array<std::string, 2> withCommit = statesOf(alone, {0, 1});
  ASSERT_EQ(committed[1], withCommit[1]);
  for (const std::string& state : withCommit) {
    ASSERT_EQ(std::string::npos, state.find("check")) << state;
    ASSERT_NE(std::string::npos, state.find(FilmTitle(108) + "|")) << state;
  }
  for (const int32_t film : {kCommittedFilm, kCommittedFilm + 100})
    ASSERT_NE(std::string::npos, withCommit[0].find(FilmTitle(film) + "|")) << withCommit[0];
  for (const int32_t film : {kOpenFilm, kOpenFilm + 100})
    ASSERT_EQ(std::string::npos, withCommit[0].find(FilmTitle(film) + "|")) << withCommit[0];

  // Both consumers at once, from the files of the committer killed once its record was on the
  // disk; the worker killed after the first consumer's open, or at the end of its hold.
  for (const bool killedInTheHold : {false, true}) {
    SCOPED_TRACE(killedInTheHold ? "the worker killed at the end of the hold"
                                 : "the worker killed after the first consumer's open");
    WriteFiles(dir.Path8(), recorded);
    Worker worker(films, 4713);
    ASSERT_EQ("ready", worker.Line(30));
    int held = 0;
    std::string duringHold;
    {
      ConsumerHook hook([&](const String&) {
        if (held++ > 0) return;
        worker.Send("go");
        duringHold = worker.Line(kHold);
        if (killedInTheHold) worker.Kill();
      });
      TableSession consumer(4712);
      int16_t result = 0;
      auto others = OpenFilms(consumer, dir.Path(kTables[1]), 15, &result);
      EXPECT_NE(nullptr, others) << result << " " << rtl::ToUtf8(consumer.Services.LastErrorMsg());
      if (others) EXPECT_EQ(0, others->Close());
    }
    ASSERT_EQ(1, held) << "the others' open consumed no record";
    // The worker waited for the first consumer's claim: nothing of its work came before it ended.
    EXPECT_EQ("timeout", duringHold);
    std::string said = duringHold;
    if (!killedInTheHold && said == "timeout") said = worker.Line(30);
    const Files left = ReadFiles(dir.Path8());
    worker.Kill();
    EXPECT_FALSE(left.count(recordName)) << "the record stays";
    // The worker's commit stands once it was said; nothing of its open transaction ever does.
    const std::array<std::string, 2>& expected = said == "flushed" ? withCommit : committed;
    if (!killedInTheHold) {
      EXPECT_EQ("flushed", said);
    }
    for (const std::array<size_t, 2>& order :
         {std::array<size_t, 2>{0, 1}, std::array<size_t, 2>{1, 0}}) {
      const std::array<std::string, 2> found = statesOf(left, order);
      for (size_t t = 0; t < 2; ++t)
        EXPECT_EQ(expected[t], found[t]) << kTables[t] << ", opened in the order "
                                         << kTables[order[0]] << " " << kTables[order[1]];
    }
  }
}

}  // namespace doz::commitrecordconsumertest
