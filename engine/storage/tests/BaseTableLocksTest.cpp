// Tests of the table-lock machinery of a base table over a real lock file: nesting, the delayed
// unlock and its tick arithmetic, isolation levels, refresh after another session's change, the
// flush error handed to the next write lock, edit locks and the unlock thread.
#include "engine/storage/DozBaseTableLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlRandom.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

// A table as the lock machinery sees it: counts what it is asked to do.
class HostDouble : public IDozTableLockHost {
 public:
  int16_t FlushTable() override {
    ++Flushes;
    return FlushResult;
  }
  void RefreshTable(int64_t TableChangeCount, int32_t, int16_t IndexCount) override {
    ++Refreshes;
    LastChangeCount = TableChangeCount;
    LastIndexCount = IndexCount;
    if (Locking) Locking->LockFile()->SetSessionChangeCount(TableChangeCount);
    if (OnRefresh) OnRefresh();
  }
  int16_t StartRedoLog() override {
    ++RedoStarts;
    if (OnStartRedoLog) OnStartRedoLog();
    return 0;
  }
  int16_t TableIndexSlots() override { return IndexSlots; }
  String LockErrorName() override { return u"films"; }
  bool CacheWantsWriteBack() override { return CacheFull; }
  bool CrashUndoesWriteBacks() override { return WriteBacksUndone; }

  TDozTableLocking* Locking = nullptr;
  // What the table does while it refreshes, and while it starts its redo log.
  std::function<void()> OnRefresh, OnStartRedoLog;
  int Flushes = 0;
  int16_t FlushResult = 0;
  int Refreshes = 0;
  int RedoStarts = 0;
  int64_t LastChangeCount = -1;
  int16_t LastIndexCount = -1;
  int16_t IndexSlots = 0;
  bool CacheFull = false;
  bool WriteBacksUndone = false;
};

class TableLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
    SetTableTickOffset(0);
    FHost.Locking = &FLocking;
  }
  void TearDown() override {
    FLocking.LogOutLockFile();
    SetTableTickOffset(0);
    InitLockSettings();
  }

  String Base() const { return FDir.Path("films"); }
  std::unique_ptr<TDozLockFile> Session(int64_t id) {
    auto lockFile = std::make_unique<TDozLockFile>(FFs);
    lockFile->SetSessionId(id);
    lockFile->SetSessionName(u"S" + rtl::FromUtf8(std::to_string(id)));
    lockFile->LogIn(Base(), 6, false);
    return lockFile;
  }
  void UseLockFile() { FLocking.SetLockFile(Session(1)); }
  static TDozTableUsage Usage(TDozLockFile& lockFile) {
    TDozTableUsage usage;
    lockFile.GetLockInfo(usage);
    return usage;
  }

  testdir::TempDirectory FDir{"dozlocks"};
  TdwOSFileSystem FFs;
  TDozServices FServices{1};
  HostDouble FHost;
  TDozTableLocking FLocking{FServices, FHost};
};

TEST_F(TableLocks, NestedLocksTouchTheLockFileOnceAndTheDelayedUnlockGivesItBack) {
  UseLockFile();
  auto other = Session(2);
  ASSERT_EQ(0, FLocking.BeginRead(true));
  ASSERT_EQ(0, FLocking.BeginRead(true));
  EXPECT_EQ(2, FLocking.CountReadLocks());
  EXPECT_EQ(1, Usage(*other).ReadCount);
  FLocking.EndRead();
  FLocking.EndRead();
  // Released by the counters, still held in the file until the unlock thread comes.
  EXPECT_EQ(0, FLocking.CountReadLocks());
  EXPECT_EQ(tltRead, FLocking.UnlockAction());
  EXPECT_FALSE(other->LockTable(tltNone, tltWrite, true));
  // A new read lock within the delay does not ask the file again.
  ASSERT_EQ(0, FLocking.BeginRead(true));
  EXPECT_EQ(1, Usage(*other).ReadCount);
  FLocking.EndRead();
  FLocking.StartUnlockTimer();
  FLocking.CheckUnlock(FLocking.UnlockTime() + kUnlockDelay);
  EXPECT_EQ(tltNone, FLocking.UnlockAction());
  EXPECT_TRUE(other->LockTable(tltNone, tltWrite, true));
}

// The delayed unlock compares unsigned 32-bit ticks, also across the wrap.
TEST_F(TableLocks, DelayedUnlockWaitsTenMillisecondsAcrossTheWrap) {
  UseLockFile();
  const uint32_t offsets[] = {0u, 0xFFFFFFFFu - 4u - CurrentTickCount(),
                              0xFFFFFFFFu - CurrentTickCount()};
  for (uint32_t offset : offsets) {
    SetTableTickOffset(offset);
    ASSERT_EQ(0, FLocking.BeginRead(true));
    FLocking.EndRead();
    FLocking.StartUnlockTimer();
    const uint32_t released = FLocking.UnlockTime();
    FLocking.CheckUnlock(released + 9);
    EXPECT_EQ(tltRead, FLocking.UnlockAction()) << offset;
    FLocking.CheckUnlock(released - 1);  // before the release: long past, 2^32 - 1 ms later
    EXPECT_EQ(tltNone, FLocking.UnlockAction()) << offset;
    ASSERT_EQ(0, FLocking.BeginRead(true));
    FLocking.EndRead();
    FLocking.CheckUnlock(FLocking.UnlockTime() + 10);
    EXPECT_EQ(tltNone, FLocking.UnlockAction()) << offset;
  }
}

TEST_F(TableLocks, DisarmedOrIdleTableIgnoresTheUnlockThread) {
  UseLockFile();
  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.EndRead();
  FLocking.CheckUnlock(FLocking.UnlockTime() + 1000);  // never armed
  EXPECT_EQ(tltRead, FLocking.UnlockAction());
  FLocking.StartUnlockTimer();
  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.CheckUnlock(FLocking.UnlockTime() + 1000);  // the counted lock stays
  EXPECT_EQ(tltRead, FLocking.UnlockAction());
  FLocking.EndRead();
}

TEST_F(TableLocks, UpgradeOnAReadLockIsRefusedWithoutAskingTheLockFile) {
  UseLockFile();
  ASSERT_EQ(0, FLocking.BeginRead(true));
  EXPECT_EQ(-104, FLocking.BeginUpgrade(true));
  EXPECT_EQ(104, FServices.LastErrorCode());
  EXPECT_EQ(-104, FLocking.BeginWrite(true));
  EXPECT_EQ(tltRead, FLocking.UnlockAction());
  EXPECT_EQ(0, FLocking.CountUpgradeLocks());
  FLocking.EndRead();
  // Without waiting the upgrade never asks the lock file.
  FLocking.StartUnlockTimer();
  FLocking.CheckUnlock(FLocking.UnlockTime() + 10);
  EXPECT_EQ(-104, FLocking.BeginUpgrade(false));
  EXPECT_EQ(0, FLocking.BeginUpgrade(true));
  EXPECT_EQ(tltUpgrade, FLocking.UnlockAction());
  FLocking.EndUpgrade();
}

TEST_F(TableLocks, WriteLockStartsTheRedoLogOnceAndReleasingItFlushesFirst) {
  UseLockFile();
  ASSERT_EQ(0, FLocking.BeginUpgrade(true));
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  EXPECT_EQ(1, FHost.RedoStarts);
  EXPECT_EQ(tltWrite, FLocking.UnlockAction());
  FLocking.EndWrite();
  FLocking.EndWrite();
  FLocking.EndUpgrade();
  EXPECT_EQ(0, FHost.Flushes);
  FLocking.ApplyTableLock();
  EXPECT_EQ(1, FHost.Flushes);
  EXPECT_EQ(tltNone, FLocking.UnlockAction());
}

// A full page cache makes each End operation write the table's changes back; the lock stays.
TEST_F(TableLocks, FullCacheFlushesAtTheEndOfEachOperation) {
  rtl::RandSeed(1);  // no 1-in-3000 release among these few operations
  UseLockFile();
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  FLocking.EndWrite();
  EXPECT_EQ(0, FHost.Flushes);
  FHost.CacheFull = true;
  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.EndRead();
  FLocking.EndWrite();
  EXPECT_EQ(2, FHost.Flushes);
  EXPECT_EQ(2, FLocking.WriteBacks());
  EXPECT_EQ(tltWrite, FLocking.UnlockAction());
  FHost.CacheFull = false;
  FLocking.EndRead();
  EXPECT_EQ(2, FHost.Flushes);
}

// The 1-in-3000 step of an End operation that keeps the write lock flushes the table, unless a
// crash would undo that write-back (a transaction's, or one sharing the journal of the write-backs
// before the lock's own flush); a full cache still writes the changes back.
TEST_F(TableLocks, EagerStepUnderAKeptWriteLockFlushesOnlyWhatACrashKeeps) {
  constexpr int kWrites = 40000;  // the 1-in-3000 step among them all but certainly
  struct Case {
    const char* Name;
    TDozIsolationLevel Level;
    bool WriteBacksUndone;
  };
  const Case cases[] = {
      {"a nested write lock, write-backs the files keep", tilNone, false},
      {"a nested write lock, write-backs under a shared journal", tilNone, true},
      {"in a transaction", tilReadCommited, true},
  };
  UseLockFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FHost.WriteBacksUndone = c.WriteBacksUndone;
    FHost.Flushes = 0;
    FServices.SetIsolationLevel(c.Level);
    ASSERT_EQ(0, FLocking.BeginWrite(true));
    for (int i = 0; i < kWrites; ++i) {
      ASSERT_EQ(0, FLocking.BeginWrite(true));
      FLocking.EndWrite();
    }
    if (c.WriteBacksUndone) {
      EXPECT_EQ(0, FHost.Flushes);
      FHost.CacheFull = true;
      ASSERT_EQ(0, FLocking.BeginWrite(true));
      FLocking.EndWrite();
      FHost.CacheFull = false;
      EXPECT_EQ(1, FHost.Flushes);
    } else {
      EXPECT_GT(FHost.Flushes, 0);
    }
    EXPECT_EQ(tltWrite, FLocking.UnlockAction());
    FServices.SetIsolationLevel(tilNone);  // a transaction ends
    FLocking.EndWrite();
    EXPECT_EQ(0, FLocking.CountWriteLocks());
  }
}

// The 1-in-3000 step of the last End operation keeps a write lock that no session waits for
// (giving it back would flush the table through to the disk for no one), and gives it back,
// flushed, once a session waits for it.
TEST_F(TableLocks, EagerStepGivesAWriteLockBackOnlyToAWaitingSession) {
  constexpr int kWrites = 40000;  // the 1-in-3000 step among them all but certainly
  UseLockFile();
  for (int i = 0; i < kWrites; ++i) {
    ASSERT_EQ(0, FLocking.BeginWrite(true));
    FLocking.EndWrite();
  }
  EXPECT_GT(FLocking.EagerReleases(), 0);
  EXPECT_EQ(0, FHost.Flushes);
  EXPECT_EQ(tltWrite, FLocking.UnlockAction());

  auto writer = Session(2);
  auto observer = Session(3);
  bool granted = false;
  std::thread waiting([&] {
    granted = writer->LockTable(tltNone, tltWrite, false);
    if (granted) writer->UnlockTable(tltWrite, tltNone);
  });
  while (Usage(*observer).WaitCount == 0) std::this_thread::yield();
  const int32_t releases = FLocking.EagerReleases();
  for (int i = 0; i < kWrites && FLocking.EagerReleases() == releases; ++i) {
    ASSERT_EQ(0, FLocking.BeginWrite(true));
    FLocking.EndWrite();
  }
  waiting.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(1, FHost.Flushes);
}

TEST_F(TableLocks, ConflictingLockFailsAtOnceWithoutWaiting) {
  UseLockFile();
  auto other = Session(2);
  ASSERT_TRUE(other->LockTable(tltNone, tltWrite, true));
  EXPECT_EQ(-104, FLocking.BeginRead(false));
  EXPECT_EQ(0, FLocking.CountReadLocks());
  EXPECT_EQ(tltNone, FLocking.UnlockAction());
  SetLockPollCount(3);
  EXPECT_EQ(-104, FLocking.BeginWrite(true));
  EXPECT_EQ(0, FLocking.CountWriteLocks());
  EXPECT_EQ(0, FHost.RedoStarts);
}

TEST_F(TableLocks, FailedFlushIsReportedOnceByTheNextWriteLock) {
  FLocking.SetWriteError(3);
  EXPECT_EQ(-3, FLocking.BeginWrite(true));
  EXPECT_EQ(3, FServices.LastErrorCode());
  EXPECT_EQ(0, FLocking.CountWriteLocks());
  EXPECT_EQ(0, FLocking.BeginWrite(true));
  FLocking.EndWrite();
}

TEST_F(TableLocks, IsolationLevelsKeepWhatTheTransactionNeeds) {
  UseLockFile();
  FServices.SetIsolationLevel(tilReadCommited);
  ASSERT_EQ(0, FLocking.BeginUpgrade(true));
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  FLocking.EndWrite();
  FLocking.EndUpgrade();
  EXPECT_EQ(1, FLocking.CountWriteLocks());
  FServices.SetIsolationLevel(tilNone);  // the transaction ends
  FLocking.EndWrite();
  EXPECT_EQ(0, FLocking.CountWriteLocks());

  FServices.SetIsolationLevel(tilDirtyRead);
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  FLocking.EndWrite();
  EXPECT_EQ(0, FLocking.CountWriteLocks());
  EXPECT_EQ(1, FLocking.CountReadLocks());
  FLocking.EndRead();

  FServices.SetIsolationLevel(tilRepeatableRead);
  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.EndRead();
  EXPECT_EQ(1, FLocking.CountReadLocks());
  FServices.SetIsolationLevel(tilNone);
  FLocking.EndRead();
  EXPECT_EQ(0, FLocking.CountReadLocks());
}

TEST_F(TableLocks, WithoutALockFileTheLocksOnlyCount) {
  FServices.SetIsolationLevel(tilReadCommited);
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  FLocking.EndWrite();
  EXPECT_EQ(0, FLocking.CountWriteLocks());
  FServices.SetIsolationLevel(tilNone);
  TDozTableUsage usage;
  EXPECT_EQ(0, FLocking.GetUsage(usage));
  EXPECT_EQ(1, usage.UserCount);
  EXPECT_EQ(0, FLocking.NetUsers());
  EXPECT_EQ(0, FLocking.CheckUpdate());
}

TEST_F(TableLocks, LockAfterAnotherSessionsChangeRefreshesTheTableOnce) {
  UseLockFile();
  auto other = Session(2);
  ASSERT_TRUE(other->LockTable(tltNone, tltWrite, true));
  other->UnlockTable(tltWrite, tltNone);
  ASSERT_EQ(0, FLocking.BeginRead(true));
  EXPECT_EQ(1, FHost.Refreshes);
  FLocking.EndRead();
  FLocking.StartUnlockTimer();
  FLocking.CheckUnlock(FLocking.UnlockTime() + 10);
  ASSERT_EQ(0, FLocking.BeginRead(true));
  EXPECT_EQ(1, FHost.Refreshes);
  FLocking.EndRead();
  // A new index of another session counts as a change too.
  other->WriteIndexCount(2);
  FLocking.CheckUnlock(FLocking.UnlockTime() + 10);
  ASSERT_EQ(0, FLocking.BeginRead(true));
  EXPECT_EQ(2, FHost.Refreshes);
  EXPECT_EQ(2, FHost.LastIndexCount);
  FLocking.EndRead();
}

// The refresh after a grant reads the table (nested read locks), and starting the redo log may
// roll a dead writer's log back under nested locks: none of their End operations gives back
// the lock being granted, also not their 1-in-3000 release.
TEST_F(TableLocks, RefreshReadsNeverGiveBackTheLockBeingGranted) {
  UseLockFile();
  auto other = Session(2);
  constexpr int kReads = 40000;  // the 1-in-3000 release among them all but certainly
  const auto reads = [this] {
    for (int i = 0; i < kReads; ++i) {
      ASSERT_EQ(0, FLocking.BeginRead(true));
      FLocking.EndRead();
    }
  };
  const auto writes = [this] {
    FHost.OnStartRedoLog = nullptr;  // the nested write locks start no log of their own
    for (int i = 0; i < kReads; ++i) {
      ASSERT_EQ(0, FLocking.BeginWrite(true));
      FLocking.EndWrite();
    }
  };
  struct Case {
    const char* Name;
    bool Write;
    bool InRedoStart;
  };
  for (const Case& c : {Case{"read", false, false}, Case{"write", true, false},
                        Case{"redo start", true, true}}) {
    SCOPED_TRACE(c.Name);
    // Another session changed the table: the grant refreshes.
    ASSERT_TRUE(other->LockTable(tltNone, tltWrite, true));
    other->UnlockTable(tltWrite, tltNone);
    FHost.OnRefresh = c.InRedoStart ? std::function<void()>() : std::function<void()>(reads);
    FHost.OnStartRedoLog = c.InRedoStart ? std::function<void()>(writes) : nullptr;
    const int32_t releases = FLocking.EagerReleases();
    const int refreshes = FHost.Refreshes;
    ASSERT_EQ(0, c.Write ? FLocking.BeginWrite(true) : FLocking.BeginRead(true));
    EXPECT_EQ(refreshes + 1, FHost.Refreshes);
    EXPECT_GT(FLocking.EagerReleases(), releases) << "the release was tried";
    // The lock is still held in the lock file: the other session cannot write.
    EXPECT_EQ(c.Write ? tltWrite : tltRead, FLocking.UnlockAction());
    EXPECT_FALSE(other->LockTable(tltNone, tltWrite, true));
    FHost.OnRefresh = nullptr;
    FHost.OnStartRedoLog = nullptr;
    c.Write ? FLocking.EndWrite() : FLocking.EndRead();
    FLocking.StartUnlockTimer();
    FLocking.CheckUnlock(FLocking.UnlockTime() + 10);
    ASSERT_EQ(tltNone, FLocking.UnlockAction());
  }
}

TEST_F(TableLocks, CheckUpdateRefreshesAfterAnotherSessionWrote) {
  UseLockFile();
  auto other = Session(2);
  EXPECT_EQ(0, FLocking.CheckUpdate());
  ASSERT_TRUE(other->LockTable(tltNone, tltWrite, true));
  other->UnlockTable(tltWrite, tltNone);
  EXPECT_EQ(1, FLocking.CheckUpdate());
  EXPECT_EQ(1, FHost.Refreshes);
  EXPECT_EQ(0, FLocking.CheckUpdate());
}

TEST_F(TableLocks, ExclusiveLockNeedsTheOnlySessionAndArmsTheUnlockWhenItEnds) {
  UseLockFile();
  {
    auto other = Session(2);
    EXPECT_EQ(-103, FLocking.BeginExclusive());
    EXPECT_EQ(103, FServices.LastErrorCode());
  }
  ASSERT_EQ(0, FLocking.BeginExclusive());
  ASSERT_EQ(0, FLocking.BeginExclusive());
  EXPECT_FALSE(FLocking.UnlockActive());
  FLocking.EndExclusive();
  EXPECT_EQ(0, FHost.Flushes);
  FLocking.EndExclusive();
  EXPECT_EQ(1, FHost.Flushes);
  EXPECT_TRUE(FLocking.UnlockActive());
  EXPECT_EQ(0, FLocking.ExclusiveLocks());
}

// An exclusive lock that fails after the lock file granted it (here the refresh after another
// session's change raises) gives the lock file's enter lock back: every other session waits for
// it, without a time-out.
TEST_F(TableLocks, ExclusiveLockThatFailsAfterItsGrantLeavesTheLockFileFree) {
  UseLockFile();
  {
    auto other = Session(2);
    ASSERT_TRUE(other->LockTable(tltNone, tltWrite, true));
    other->UnlockTable(tltWrite, tltNone);
  }
  FHost.OnRefresh = [] { RaiseEngineError(2, u"films.tdbt"); };
  EXPECT_EQ(-2, FLocking.BeginExclusive());
  EXPECT_EQ(0, FLocking.ExclusiveLocks());
  os::ScopedFile probe(os::CreateFile(FLocking.LockFile()->LockFileName(),
                                      os::kAccessRead | os::kAccessWrite,
                                      os::kShareRead | os::kShareWrite,
                                      os::CreateDisposition::OpenExisting));
  ASSERT_TRUE(os::LockRange(probe.Get(), 0, 4)) << "the enter lock is free";
  os::UnlockRange(probe.Get(), 0, 4);
  FHost.OnRefresh = nullptr;
  auto later = Session(3);
  EXPECT_TRUE(later->LockTable(tltNone, tltRead, true));
}

TEST_F(TableLocks, EditLocksRefuseOtherEditorsAndOtherSessions) {
  EXPECT_EQ(-105, FLocking.CheckEdit(3, true, true));  // also without a lock file
  EXPECT_EQ(105, FServices.LastErrorCode());
  UseLockFile();
  auto other = Session(2);
  ASSERT_EQ(0, FLocking.CheckEdit(3, false, true));
  EXPECT_FALSE(other->LockRecord(3));
  EXPECT_EQ(0, FLocking.CheckEdit(3, false, true));
  EXPECT_EQ(-105, FLocking.CheckEdit(4, false, true));
  FLocking.EndEdit(3, true);
  EXPECT_FALSE(other->LockRecord(3));
  FLocking.EndEdit(3, true);
  EXPECT_TRUE(other->LockRecord(3));
  other->UnlockRecord(3);
  // Without edit locks the calls only count.
  EXPECT_EQ(0, FLocking.CheckEdit(5, true, false));
  EXPECT_EQ(1, FLocking.EditLocks());
  FLocking.EndEdit(5, false);
  EXPECT_EQ(0, FLocking.EditLocks());
}

TEST_F(TableLocks, ReleaseAllEndsATransactionsWriteLockAndTheEdit) {
  UseLockFile();
  auto other = Session(2);
  FServices.SetIsolationLevel(tilReadCommited);
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  ASSERT_EQ(0, FLocking.CheckEdit(7, false, true));
  FLocking.EndWrite();
  FLocking.ReleaseAll();
  EXPECT_EQ(0, FLocking.CountWriteLocks());
  EXPECT_EQ(0, FLocking.EditLocks());
  EXPECT_EQ(tltNone, FLocking.UnlockAction());
  EXPECT_TRUE(other->LockRecord(7));
  EXPECT_TRUE(other->LockTable(tltNone, tltWrite, true));
}

// The 1-in-3000 release of a read lock pauses only when a session waits in the lock file for
// what it gives back; a lone session's reads go on without pausing.
TEST_F(TableLocks, EagerReleasePausesOnlyForAWaitingSession) {
  UseLockFile();
  constexpr int kReads = 40000;  // a release among them all but certainly (e^-13 it is not)
  for (int i = 0; i < kReads; ++i) {
    ASSERT_EQ(0, FLocking.BeginRead(true));
    FLocking.EndRead();
  }
  EXPECT_GT(FLocking.EagerReleases(), 0);
  EXPECT_EQ(0, FLocking.EagerPauses());

  // A writer that waits while this session holds its read lock in the file.
  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.EndRead();
  auto writer = Session(2);
  auto observer = Session(3);
  std::thread waiting([&] {
    if (writer->LockTable(tltNone, tltWrite, false)) writer->UnlockTable(tltWrite, tltNone);
  });
  while (Usage(*observer).WaitCount == 0) std::this_thread::yield();
  const int32_t releases = FLocking.EagerReleases();
  for (int i = 0; i < kReads && FLocking.EagerReleases() == releases; ++i) {
    ASSERT_EQ(0, FLocking.BeginRead(true));
    FLocking.EndRead();
  }
  waiting.join();
  EXPECT_EQ(releases + 1, FLocking.EagerReleases());
  EXPECT_EQ(1, FLocking.EagerPauses());
}

// The section nests in one thread, refuses a try from another while held, and lets threads
// that wait for it in one at a time.
TEST(LockingSection, NestsExcludesOtherThreadsAndWakesThem) {
  TDozLockingSection section;
  section.Enter();
  EXPECT_TRUE(section.TryEnter());
  section.Leave();
  bool tried = true;
  std::thread([&] { tried = section.TryEnter(); }).join();
  EXPECT_FALSE(tried);
  section.Leave();
  std::thread([&] {
    tried = section.TryEnter();
    if (tried) section.Leave();
  }).join();
  EXPECT_TRUE(tried);

  constexpr int kThreads = 4, kRounds = 20000;
  int64_t count = 0;  // changed only inside the section
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        section.Enter();
        section.Enter();
        ++count;
        section.Leave();
        section.Leave();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(int64_t{kThreads} * kRounds, count);
}

// A release notes its time from the coarse clock: the rest counts from the release, whether
// the unlock thread's next visit comes at once or late.
TEST_F(TableLocks, TheRestCountsFromTheReleaseWhenTheVisitComesLate) {
  UseLockFile();
  FLocking.StartUnlockTimer();
  const uint32_t armed = FLocking.UnlockTime();
  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.EndRead();
  FLocking.CheckUnlock(armed + 1000);  // a late first visit: long past the release
  EXPECT_EQ(tltNone, FLocking.UnlockAction());

  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.EndRead();
  const uint32_t before = TableTickCount();
  FLocking.CheckUnlock(before);  // a visit at once: not before the release
  EXPECT_EQ(tltRead, FLocking.UnlockAction());
  const uint32_t released = FLocking.UnlockTime();
  EXPECT_LE(static_cast<int32_t>(released - before), 0);
  FLocking.CheckUnlock(released + 9);
  EXPECT_EQ(tltRead, FLocking.UnlockAction());
  FLocking.CheckUnlock(released + 10);
  EXPECT_EQ(tltNone, FLocking.UnlockAction());
}

// While another thread holds the table's section the unlock thread pauses between its tries;
// a pause that answers false (the thread stops) ends them, and nothing is given back.
TEST_F(TableLocks, UnlockTriesEndWhenThePauseAsksToStop) {
  UseLockFile();
  ASSERT_EQ(0, FLocking.BeginRead(true));
  FLocking.EndRead();
  FLocking.StartUnlockTimer();
  const uint32_t at = FLocking.UnlockTime() + kUnlockDelay;
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    FLocking.EnterLockingMutex();
    held = true;
    while (!done) std::this_thread::yield();
    FLocking.LeaveLockingMutex();
  });
  while (!held) std::this_thread::yield();
  for (const bool goOn : {false, true}) {
    int pauses = 0;
    FLocking.CheckUnlock(at, [&] {
      ++pauses;
      return goOn;
    });
    EXPECT_EQ(goOn ? 2 : 1, pauses);
    EXPECT_EQ(tltRead, FLocking.UnlockAction());
  }
  done = true;
  holder.join();
  FLocking.CheckUnlock(at, [] { return true; });
  EXPECT_EQ(tltNone, FLocking.UnlockAction());
}

TEST_F(TableLocks, UnlockThreadGivesAnIdleWriteLockBackToAWaitingSession) {
  UseLockFile();
  auto other = Session(2);
  UnlockHarness harness;
  FLocking.StartUnlockTimer();
  const int id = harness.Add([this](uint32_t ticks) { FLocking.CheckUnlock(ticks); });
  ASSERT_EQ(0, FLocking.BeginWrite(true));
  FLocking.EndWrite();
  EXPECT_TRUE(other->LockTable(tltNone, tltWrite, false));
  harness.Remove(id);
  EXPECT_EQ(tltNone, FLocking.UnlockAction());
  EXPECT_EQ(1, FHost.Flushes);
}

}  // namespace
