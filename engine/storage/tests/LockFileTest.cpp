// Tests of the lock file: stored bytes, the table-lock state machine, record locks, record
// moves, dead sessions, damaged files, and several processes sharing one table.
#include "engine/storage/DozLocks.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/tests/ChildProcess.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/StorageTestSupport.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::storagetest;

// A storage_lockworker process; killed when the object goes, so no test leaves one behind.
class WorkerProcess : public testdir::ChildProcess {
 public:
  explicit WorkerProcess(std::vector<std::string> Args)
      : ChildProcess(std::string(DOZ_TEST_HELPER_DIR) + "/storage_lockworker", std::move(Args)) {}
};

class LockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
  }
  void TearDown() override {
    os::DisarmFileFaults();
    InitLockSettings();
  }

  std::string Path8(const std::string& name) const { return FDir.Path8(name); }
  String Base() const { return FDir.Path("Film"); }
  std::string LockPath() const { return Path8("Film.tdbl"); }
  std::string MovePath() const { return Path8("Film.tdbv"); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // A session logged in on the table.
  std::unique_ptr<TDozLockFile> Session(int64_t id) {
    auto lockFile = std::make_unique<TDozLockFile>(FFs);
    lockFile->SetSessionId(id);
    lockFile->SetSessionName(u"S" + rtl::FromUtf8(std::to_string(id)));
    lockFile->LogIn(Base(), 6, false);
    return lockFile;
  }

  static TDozTableUsage Usage(TDozLockFile& lockFile) {
    TDozTableUsage usage;
    lockFile.GetLockInfo(usage);
    return usage;
  }

  // A header as a fresh file holds it, with the given counters.
  static Bytes Header(int16_t version, int16_t itemCount, int16_t sessionCount,
                      int16_t readLocks = 0, int16_t writeLocks = 0) {
    Bytes b(kLockHeaderSize, 0);
    const uint8_t tag[] = {0x55, 0xCF, 0x4B, 0x83};
    std::copy(std::begin(tag), std::end(tag), b.begin());
    b[4] = static_cast<uint8_t>(version);
    b[16] = static_cast<uint8_t>(readLocks);
    b[20] = static_cast<uint8_t>(writeLocks);
    b[26] = static_cast<uint8_t>(itemCount);
    b[28] = static_cast<uint8_t>(sessionCount);
    return b;
  }
  // A session entry with id and table lock, as another program would have written it.
  static Bytes Entry(uint8_t id, uint8_t tableLock) {
    Bytes b(kSessionEntrySize, 0);
    b[0] = id;
    b[49] = tableLock;
    b[55] = 255;
    return b;
  }

  // Holder has the table exclusively: a session logging in meanwhile must wait until
  // UnlockExclusive, and then gets in.
  void ExpectLogInBlockedUntilUnlockExclusive(TDozLockFile& holder) {
    std::atomic<bool> entered{false};
    std::thread other([&] {
      auto c = Session(3);
      entered = true;
    });
    usleep(50000);
    EXPECT_FALSE(entered);
    holder.UnlockExclusive();
    other.join();
    EXPECT_TRUE(entered);
  }

  testdir::TempDirectory FDir{"lockfile"};
  TdwOSFileSystem FFs;
};

// ---- stored bytes ----

TEST_F(LockFile, FirstLogInWritesHeaderAndEntryAsStored) {
  TDozLockFile lockFile(FFs);
  lockFile.SetSessionId(0x0102030405060708);
  lockFile.SetSessionName(u"G\u00e9p1");  // é is 0xE9 in code page 1250
  lockFile.LogIn(Base(), 6, false);

  Bytes expected = {0x55, 0xCF, 0x4B, 0x83,  // Tag
                    0x07, 0x00,              // Version
                    0, 0, 0, 0, 0, 0, 0, 0,  // ChangeCount
                    0, 0,                    // IndexCount
                    0, 0, 0, 0, 0, 0,        // read, upgrade and write locks
                    0, 0, 0, 0,              // waiters, write waiters
                    0x01, 0x00,              // ItemCount
                    0x01, 0x00,              // SessionCount
                    // entry 0
                    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // Id
                    0x04, 'G', 0xE9, 'p', '1'};                      // Name
  expected.resize(30 + 8 + 41, 0);                                   // rest of the name
  const Bytes tail = {0x00,                                          // TableLock
                      0x00,                                          // DesiredLock
                      0x00, 0x00, 0x00, 0x00,                        // EditRecNo
                      0xFF};                                         // VitalSign
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(ReadFileBytes(LockPath()), expected);
  EXPECT_TRUE(Exists(MovePath()));
  EXPECT_TRUE(ReadFileBytes(MovePath()).empty());
}

TEST_F(LockFile, EntryKeepsItsLayoutUntilLogOutClearsAllButThePresenceByte) {
  auto a = Session(1);
  TDozLockFile b(FFs);
  b.SetSessionId(2);
  b.SetSessionName(String(50, u'x'));  // stored cut to 40 characters
  b.LogIn(Base(), 6, false);
  ASSERT_TRUE(b.LockTable(tltNone, tltUpgrade, true));
  ASSERT_TRUE(b.LockRecord(0x01020304));
  const auto entry1 = [&] {
    const Bytes file = ReadFileBytes(LockPath());
    const size_t at = kLockHeaderSize + kSessionEntrySize;
    return file.size() < at + kSessionEntrySize ? Bytes()
                                                : Bytes(file.begin() + at, file.begin() + at + 56);
  };
  Bytes expected = {2, 0, 0, 0, 0, 0, 0, 0, 40};            // Id, name length
  expected.resize(49, 'x');                                 // the name
  const Bytes tail = {2, 0, 0x04, 0x03, 0x02, 0x01, 0xFF};  // upgrade lock, record, presence
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(entry1(), expected);

  b.LogOut();
  expected.assign(kSessionEntryDataSize, 0);
  expected.push_back(0xFF);
  EXPECT_EQ(entry1(), expected);
}

TEST_F(LockFile, LockInfoReportsAtMostAThousandEntries) {
  Bytes file = Header(7, 0, 0);
  file[26] = 1001 & 0xFF;  // ItemCount 1001, all entries free
  file[27] = 1001 >> 8;
  file.resize(kLockHeaderSize + 1001 * kSessionEntrySize, 0);
  WriteFileBytes(LockPath(), file);
  auto a = Session(1);
  const TDozTableUsage usage = Usage(*a);
  EXPECT_EQ(usage.ItemCount, 1001);
  EXPECT_EQ(usage.UserCount, 1);
  ASSERT_EQ(usage.UserInfo.size(), size_t(kMaxTableUsageUsers));
  EXPECT_TRUE(usage.UserInfo[0].Active);  // the first free entry
  EXPECT_FALSE(usage.UserInfo[999].Active);
}

TEST_F(LockFile, FileNamesFollowLevelAndKind) {
  EXPECT_EQ(DozLockFileName(u"/d/T", 6, false), u"/d/T.tdbl");
  EXPECT_EQ(DozLockFileName(u"/d/T", 5, false), u"/d/T.net");
  EXPECT_EQ(DozLockFileName(u"/d/T", 4, true), u"/d/T.rnt");
  EXPECT_EQ(DozRecordMoveFileName(u"/d/T", 6, true), u"/d/T.tdbv");
  EXPECT_EQ(DozRecordMoveFileName(u"/d/T", 3, false), u"/d/T.mov");
  EXPECT_EQ(DozRecordMoveFileName(u"/d/T", 3, true), u"/d/T.rmv");
}

TEST_F(LockFile, LastLogOutDeletesBothFilesAndTheNextLogInStartsAfresh) {
  auto a = Session(1);
  auto b = Session(2);
  a->LockTable(tltNone, tltWrite, true);
  a->UnlockTable(tltWrite, tltNone);  // ChangeCount 1 in the old file
  a->LogOut();
  EXPECT_TRUE(Exists(LockPath()));
  b->LogOut();
  EXPECT_FALSE(Exists(LockPath()));
  EXPECT_FALSE(Exists(MovePath()));

  auto c = Session(3);
  const TDozTableUsage usage = Usage(*c);
  EXPECT_EQ(usage.ItemCount, 1);
  EXPECT_EQ(usage.UserCount, 1);
  EXPECT_EQ(usage.UpdateCount, 0);
}

TEST_F(LockFile, LastLogOutKeepsAFileSomeoneElseHasOpened) {
  auto a = Session(1);
  // Another session that has opened the file but not yet entered it.
  os::ScopedFile opener(
      os::CreateFile(rtl::FromUtf8(LockPath()), os::kAccessRead | os::kAccessWrite,
                     os::kShareRead | os::kShareWrite, os::CreateDisposition::OpenExisting));
  ASSERT_TRUE(opener.Valid());
  a->LogOut();
  EXPECT_TRUE(Exists(LockPath()));
  EXPECT_FALSE(Exists(MovePath()));
  auto b = Session(2);
  const TDozTableUsage usage = Usage(*b);
  EXPECT_EQ(usage.UserCount, 1);
  EXPECT_TRUE(b->LockTable(tltNone, tltWrite, true));
}

TEST_F(LockFile, RecordMoveIsStoredToThenFromAndReadByOthersOnly) {
  auto a = Session(1);
  auto b = Session(2);
  a->AddRecordMove(5, 9);
  EXPECT_EQ(ReadFileBytes(MovePath()), (Bytes{9, 0, 0, 0, 5, 0, 0, 0}));
  int32_t from = 0, to = 0;
  EXPECT_FALSE(a->ReadRecordMove(from, to));  // its own move
  ASSERT_TRUE(b->ReadRecordMove(from, to));
  EXPECT_EQ(from, 5);
  EXPECT_EQ(to, 9);
  EXPECT_FALSE(b->ReadRecordMove(from, to));
  // A session that logs in later does not see moves made before.
  auto c = Session(3);
  EXPECT_FALSE(c->ReadRecordMove(from, to));
}

TEST_F(LockFile, HalfWrittenRecordMoveIsNotReadYet) {
  auto a = Session(1);
  auto b = Session(2);
  {
    std::ofstream out(MovePath(), std::ios::binary | std::ios::app);
    out.write("\x07\x00\x00\x00", 4);
  }
  int32_t from = 0, to = 0;
  EXPECT_FALSE(b->ReadRecordMove(from, to));
  {
    std::ofstream out(MovePath(), std::ios::binary | std::ios::app);
    out.write("\x02\x00\x00\x00", 4);
  }
  ASSERT_TRUE(b->ReadRecordMove(from, to));
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, 7);
}

TEST_F(LockFile, FailedRecordMoveWriteIsReported) {
  auto a = Session(1);
  os::ArmFileFault(u"Film.tdbv", os::FileOperation::Write, 1, os::FaultKind::DiskFull);
  EXPECT_EQ(EngineErrorCode([&] { a->AddRecordMove(1, 2); }), 3);
}

// ---- table locks ----

struct LockCase {
  TDozTableLockType Held;  // by the other session
  TDozTableLockType From;  // the asking session's lock before
  TDozTableLockType To;
  bool Granted;
};

TEST_F(LockFile, TableLockRequestsFollowTheRules) {
  const LockCase cases[] = {
      {tltNone, tltNone, tltRead, true},        {tltNone, tltNone, tltWrite, true},
      {tltNone, tltNone, tltNone, false},       {tltRead, tltNone, tltRead, true},
      {tltRead, tltNone, tltUpgrade, true},     {tltRead, tltNone, tltWrite, false},
      {tltUpgrade, tltNone, tltRead, true},     {tltUpgrade, tltNone, tltUpgrade, false},
      {tltUpgrade, tltNone, tltWrite, false},   {tltWrite, tltNone, tltRead, false},
      {tltWrite, tltNone, tltUpgrade, false},   {tltWrite, tltNone, tltWrite, false},
      {tltNone, tltRead, tltUpgrade, true},     {tltNone, tltRead, tltWrite, true},
      {tltNone, tltUpgrade, tltWrite, true},    {tltRead, tltRead, tltUpgrade, true},
      {tltRead, tltRead, tltWrite, false},      {tltRead, tltUpgrade, tltWrite, false},
      {tltUpgrade, tltRead, tltUpgrade, false}, {tltNone, tltWrite, tltWrite, false},
      {tltNone, tltWrite, tltUpgrade, false},   {tltNone, tltUpgrade, tltUpgrade, false},
      {tltUpgrade, tltRead, tltWrite, false},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "held " << int(c.Held) << ", " << int(c.From) << " -> " << int(c.To));
    auto other = Session(1);
    auto asking = Session(2);
    if (c.Held != tltNone) {
      ASSERT_TRUE(other->LockTable(tltNone, c.Held, true));
    }
    if (c.From != tltNone) {
      ASSERT_TRUE(asking->LockTable(tltNone, c.From, true));
    }
    EXPECT_EQ(asking->LockTable(c.From, c.To, true), c.Granted);
    const TDozTableLockType now = c.Granted ? c.To : c.From;
    EXPECT_EQ(asking->TableLock(), now);
    // The header counts exactly what the two sessions hold.
    const TDozTableUsage usage = Usage(*asking);
    auto count = [&](TDozTableLockType kind) { return (c.Held == kind) + (now == kind); };
    EXPECT_EQ(usage.ReadCount, count(tltRead));
    EXPECT_EQ(usage.UpgradeCount, count(tltUpgrade));
    EXPECT_EQ(usage.WriteCount, count(tltWrite));
    EXPECT_EQ(usage.WaitCount, 0);
    ASSERT_EQ(usage.UserInfo.size(), 2u);
    const int32_t kinds[] = {0, 1, 2, -1};
    EXPECT_EQ(usage.UserInfo[1].LockKind, kinds[now]);
    EXPECT_EQ(usage.UserInfo[1].UserName, "S2");
    EXPECT_EQ(usage.UserInfo[1].SessionNo, 2);
    other.reset();
    asking.reset();
    ASSERT_FALSE(Exists(LockPath()));
  }
}

TEST_F(LockFile, WaitingWriterHoldsOffNewReadersAndGetsTheTableWhenReadersLeave) {
  auto reader1 = Session(1);
  auto reader2 = Session(2);
  auto writer = Session(3);
  auto reader4 = Session(4);
  ASSERT_TRUE(reader1->LockTable(tltNone, tltRead, false));
  ASSERT_TRUE(reader2->LockTable(tltNone, tltRead, false));

  std::atomic<int> writerResult{-1};
  std::thread waiting([&] { writerResult = writer->LockTable(tltNone, tltWrite, false) ? 1 : 0; });
  // Wait until the writer is registered as waiting.
  for (int i = 0; i < 2000 && reader4->ReadLockWaiters() == 0; ++i) usleep(1000);
  EXPECT_EQ(reader4->ReadLockWaiters(), 1);
  EXPECT_FALSE(reader4->LockTable(tltNone, tltRead, true));  // writers first
  EXPECT_EQ(Usage(*reader4).WaitWriteCount, 1);

  // A reader that is asked to make room.
  EXPECT_TRUE(reader1->UnlockTableIfRequired(tltRead, tltNone));
  reader2->UnlockTable(tltRead, tltNone);
  waiting.join();
  EXPECT_EQ(writerResult, 1);
  EXPECT_EQ(writer->TableLock(), tltWrite);
  const TDozTableUsage usage = Usage(*reader4);
  EXPECT_EQ(usage.WaitCount, 0);
  EXPECT_EQ(usage.WaitWriteCount, 0);
  EXPECT_EQ(usage.WriteCount, 1);
  EXPECT_EQ(usage.ReadCount, 0);
  EXPECT_FALSE(reader1->UnlockTableIfRequired(tltNone, tltNone));  // nobody waits now
}

TEST_F(LockFile, WaitThatIsNeverGrantedGivesUpAfterItsPolls) {
  SetLockPollCount(10);
  auto holder = Session(1);
  auto waiter = Session(2);
  ASSERT_TRUE(holder->LockTable(tltNone, tltWrite, false));
  EXPECT_FALSE(waiter->LockTable(tltNone, tltRead, false));
  const TDozTableUsage usage = Usage(*waiter);
  EXPECT_EQ(usage.WaitCount, 0);
  EXPECT_EQ(usage.WriteCount, 1);
}

// A waiting writer that the header counts but no entry shows (a session that failed to take
// itself off) holds no reader off: readers let go first the writers' waits that entries show.
TEST_F(LockFile, AWriteWaiterNoEntryShowsHoldsNoReaderOff) {
  SetLockPollCount(10);
  auto session = Session(1);
  Bytes file = ReadFileBytes(LockPath());
  file[24] = 1;  // WriteWaiters
  WriteFileBytes(LockPath(), file);
  EXPECT_TRUE(session->LockTable(tltNone, tltRead, true));
  auto other = Session(2);  // a log-in recounts
  EXPECT_EQ(Usage(*other).WaitWriteCount, 0);
}

// Another session that keeps the enter lock (a program that hangs in an exclusive phase) holds
// the others off only as long as a table-lock wait lasts: then the table is locked (104).
TEST_F(LockFile, EnterLockKeptLongerThanALockWaitGivesUpWithError104) {
  SetLockPollCount(10);
  auto session = Session(1);
  os::ScopedFile holder(
      os::CreateFile(rtl::FromUtf8(LockPath()), os::kAccessRead | os::kAccessWrite,
                     os::kShareRead | os::kShareWrite, os::CreateDisposition::OpenExisting));
  ASSERT_TRUE(os::LockRange(holder.Get(), 0, 4));
  EXPECT_EQ(EngineErrorCode([&] { session->LockTable(tltNone, tltRead, false); }), 104);
  EXPECT_EQ(session->TableLock(), tltNone);
  EXPECT_EQ(EngineErrorCode([&] { Session(2); }), 104);
  os::UnlockRange(holder.Get(), 0, 4);
  EXPECT_TRUE(session->LockTable(tltNone, tltRead, true));
  EXPECT_EQ(Usage(*Session(3)).ReadCount, 1);
}

TEST_F(LockFile, ReadErrorWhileWaitingIsReportedAndEndsTheWait) {
  auto holder = Session(1);
  auto waiter = Session(2);
  ASSERT_TRUE(holder->LockTable(tltNone, tltWrite, false));
  // Each entry reads the file once; the waiter's entry after its second pause fails. That is
  // an I/O error (not a foreign file), and the waiter must not stay registered as a waiting
  // writer: that would hold every reader off while it lives.
  os::ArmFileFault(u"Film.tdbl", os::FileOperation::Read, 3, os::FaultKind::IoError);
  EXPECT_EQ(EngineErrorCode([&] { waiter->LockTable(tltNone, tltWrite, false); }), 2);
  EXPECT_EQ(waiter->TableLock(), tltNone);
  const TDozTableUsage usage = Usage(*holder);
  EXPECT_EQ(usage.WaitCount, 0);
  EXPECT_EQ(usage.WaitWriteCount, 0);
  holder->UnlockTable(tltWrite, tltNone);
  EXPECT_TRUE(Session(3)->LockTable(tltNone, tltRead, true));
}

TEST_F(LockFile, ReleasingAWriteLockIsAChangeForOthersOnly) {
  auto a = Session(1);
  auto b = Session(2);
  b->SetSessionChangeCount(Usage(*b).UpdateCount);
  EXPECT_FALSE(b->CheckUpdate());
  ASSERT_TRUE(a->LockTable(tltNone, tltUpgrade, true));
  ASSERT_TRUE(a->LockTable(tltUpgrade, tltWrite, true));  // releases the upgrade lock: 1 change
  a->UnlockTable(tltWrite, tltRead);                      // downgrade: another change
  EXPECT_EQ(a->TableLock(), tltRead);
  EXPECT_FALSE(a->CheckUpdate());
  EXPECT_TRUE(b->CheckUpdate());
  EXPECT_EQ(b->TableChangeCount(), 2);
  EXPECT_EQ(Usage(*b).ReadCount, 1);
  a->UnlockTable(tltRead, tltNone);  // a read lock is no change
  EXPECT_EQ(Usage(*b).UpdateCount, 2);
}

// A session that logs out still holding the write lock (its release failed: a wait for the
// enter lock ran out) gives it back as a release would: the others learn of a change.
TEST_F(LockFile, LogOutWithTheWriteLockStillHeldIsAChangeForOthers) {
  auto a = Session(1);
  auto b = Session(2);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  a->LogOut();
  EXPECT_TRUE(b->CheckUpdate());
  const TDozTableUsage usage = Usage(*b);
  EXPECT_EQ(usage.WriteCount, 0);
  EXPECT_EQ(usage.UserCount, 1);
  EXPECT_TRUE(b->LockTable(tltNone, tltWrite, true));
}

// A writers mark holds while every upgrade or write lock given back since was the marking
// session's own: another session's release, or a dead writer removed, ends it for good.
TEST_F(LockFile, WritersMarkHoldsOnlyWhileEveryWriterSinceWasThisSession) {
  auto a = Session(1);
  auto b = Session(2);
  EXPECT_FALSE(a->NoOtherWriterSinceMark());  // none made
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  a->MarkWriters();
  EXPECT_TRUE(a->NoOtherWriterSinceMark());
  a->UnlockTable(tltWrite, tltNone);
  ASSERT_TRUE(b->LockTable(tltNone, tltRead, true));  // a reader changes nothing
  b->UnlockTable(tltRead, tltNone);
  ASSERT_TRUE(a->LockTable(tltNone, tltUpgrade, true));
  ASSERT_TRUE(a->LockTable(tltUpgrade, tltWrite, true));
  EXPECT_TRUE(a->NoOtherWriterSinceMark());  // its own releases only
  a->UnlockTable(tltWrite, tltNone);

  ASSERT_TRUE(b->LockTable(tltNone, tltUpgrade, true));
  b->UnlockTable(tltUpgrade, tltNone);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(a->NoOtherWriterSinceMark());
  a->UnlockTable(tltWrite, tltNone);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(a->NoOtherWriterSinceMark());  // not found again by its own releases

  a->MarkWriters();
  a->UnlockTable(tltWrite, tltNone);
  WorkerProcess holder({"hold", rtl::ToUtf8(Base())});
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Line(30), "locked");
  holder.Kill();
  SetLockPollCount(20);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, false));  // once the dead writer is removed
  EXPECT_FALSE(a->NoOtherWriterSinceMark());
  a->MarkWriters();
  EXPECT_TRUE(a->NoOtherWriterSinceMark());
  a->ForgetWritersMark();
  EXPECT_FALSE(a->NoOtherWriterSinceMark());
  a->MarkWriters();
  a->UnlockTable(tltWrite, tltNone);
  a->LogOut();
  EXPECT_FALSE(a->NoOtherWriterSinceMark());
}

TEST_F(LockFile, IndexCountIsSharedThroughTheHeader) {
  auto a = Session(1);
  auto b = Session(2);
  a->WriteIndexCount(3);
  b->CheckUpdate();  // any entry reads the header
  EXPECT_EQ(b->TableIndexCount(), 3);
}

TEST_F(LockFile, ExclusiveNeedsTheOnlySessionAndBlocksOthers) {
  auto a = Session(1);
  auto b = Session(2);
  EXPECT_FALSE(a->LockExclusive());
  b->LogOut();
  ASSERT_TRUE(a->LockExclusive());
  ExpectLogInBlockedUntilUnlockExclusive(*a);
}

TEST_F(LockFile, UnpairedUnlockExclusiveDoesNotWeakenTheNextExclusiveLock) {
  auto a = Session(1);
  a->UnlockExclusive();  // never locked: must not leave the nesting count below zero
  ASSERT_TRUE(a->LockExclusive());
  ExpectLogInBlockedUntilUnlockExclusive(*a);
}

TEST_F(LockFile, WaitingReaderGetsTheTableOnlyAfterTheWaitingWriter) {
  auto reader1 = Session(1);
  auto reader2 = Session(2);
  auto writer = Session(3);
  auto reader4 = Session(4);
  ASSERT_TRUE(reader1->LockTable(tltNone, tltRead, false));
  ASSERT_TRUE(reader2->LockTable(tltNone, tltRead, false));

  std::atomic<int> writerResult{-1}, readerResult{-1};
  std::thread waitingWriter(
      [&] { writerResult = writer->LockTable(tltNone, tltWrite, false) ? 1 : 0; });
  for (int i = 0; i < 2000 && reader1->ReadLockWaiters() < 1; ++i) usleep(1000);
  std::thread waitingReader(
      [&] { readerResult = reader4->LockTable(tltNone, tltRead, false) ? 1 : 0; });
  for (int i = 0; i < 2000 && reader1->ReadLockWaiters() < 2; ++i) usleep(1000);
  ASSERT_EQ(reader1->ReadLockWaiters(), 2);

  reader1->UnlockTable(tltRead, tltNone);
  reader2->UnlockTable(tltRead, tltNone);
  waitingWriter.join();
  EXPECT_EQ(writerResult, 1);
  TDozTableUsage usage = Usage(*reader1);
  EXPECT_EQ(readerResult, -1);  // still waiting: the writer came first
  EXPECT_EQ(usage.WriteCount, 1);
  EXPECT_EQ(usage.ReadCount, 0);
  EXPECT_EQ(usage.WaitCount, 1);
  EXPECT_EQ(usage.WaitWriteCount, 0);

  writer->UnlockTable(tltWrite, tltNone);
  waitingReader.join();
  EXPECT_EQ(readerResult, 1);
  EXPECT_EQ(reader4->TableLock(), tltRead);
  usage = Usage(*reader1);
  EXPECT_EQ(usage.ReadCount, 1);
  EXPECT_EQ(usage.WriteCount, 0);
  EXPECT_EQ(usage.WaitCount, 0);
}

// Writers first, but in turn: a reader that waits behind a waiting writer gets the table when
// that writer gives it back, before a writer that asked for it again after the reader began to
// wait. Before, every writer that came back while another held the table waited ahead of the
// reader again, and two writers taking turns kept a reader out for as long as they wrote.
TEST_F(LockFile, AWaitingReaderGoesBeforeAWriterThatComesBack) {
  SetLockPollCount(500);  // 1 to 3 s
  auto first = Session(1);
  auto second = Session(2);
  auto reader = Session(3);
  ASSERT_TRUE(first->LockTable(tltNone, tltWrite, false));
  const auto waiting = [&](int Count) {
    return basetabletest::WaitFor([&] { return Usage(*first).WaitCount == Count; });
  };
  std::atomic<int> secondResult{-1}, readerResult{-1}, againResult{-1};
  std::thread secondWriter([&] {
    secondResult = second->LockTable(tltNone, tltWrite, false) ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    second->UnlockTable(tltWrite, tltNone);
  });
  ASSERT_TRUE(waiting(1));
  std::thread waitingReader(
      [&] { readerResult = reader->LockTable(tltNone, tltRead, false) ? 1 : 0; });
  ASSERT_TRUE(waiting(2));
  // The first writer gives the table back and asks for it again at once.
  first->UnlockTable(tltWrite, tltNone);
  std::thread comingBack([&] { againResult = first->LockTable(tltNone, tltWrite, false) ? 1 : 0; });
  secondWriter.join();
  EXPECT_EQ(secondResult, 1);  // the writer that waited before the reader came first
  waitingReader.join();
  EXPECT_EQ(readerResult, 1);
  EXPECT_EQ(againResult, -1) << "the writer that came back got the table before the reader";
  reader->UnlockTable(tltRead, tltNone);
  comingBack.join();
  EXPECT_EQ(againResult, 1);
  first->UnlockTable(tltWrite, tltNone);
}

// A session that holds a lock on the table lets no wait go first: it can be waited for. Here a
// reader waits behind the write wait of a session holding a read lock; that session gets the
// write lock, goes back to its read lock and asks for the write lock again before the reader's
// next poll. Letting the reader go first then (the reader letting the first wait go first, as it
// seems to go on) left each waiting for the other until both waits ran out.
TEST_F(LockFile, AnUpgradeNeverWaitsForAReaderThatWaitsForIt) {
  SetLockPollCount(200);  // 0.4 to 1.2 s
  auto upgrader = Session(1);
  auto reader = Session(2);
  ASSERT_TRUE(upgrader->LockTable(tltNone, tltRead, false));
  ASSERT_TRUE(reader->LockTable(tltNone, tltRead, false));
  std::atomic<int> firstUpgrade{-1}, readerResult{-1}, secondUpgrade{-1};
  std::thread upgrading([&] {
    firstUpgrade = upgrader->LockTable(tltRead, tltWrite, false) ? 1 : 0;
    if (firstUpgrade != 1) return;
    // Back to reading, and at once the write lock again.
    upgrader->UnlockTable(tltWrite, tltRead);
    secondUpgrade = upgrader->LockTable(tltRead, tltWrite, false) ? 1 : 0;
    upgrader->UnlockTable(secondUpgrade == 1 ? tltWrite : tltRead, tltNone);
  });
  ASSERT_TRUE(basetabletest::WaitFor([&] { return Usage(*reader).WaitWriteCount == 1; }));
  // The reader gives its lock back (the upgrade goes on at its next poll) and asks for it again
  // at once: it waits behind the upgrade.
  reader->UnlockTable(tltRead, tltNone);
  readerResult = reader->LockTable(tltNone, tltRead, false) ? 1 : 0;
  if (readerResult == 1) reader->UnlockTable(tltRead, tltNone);
  upgrading.join();
  EXPECT_EQ(firstUpgrade, 1);
  EXPECT_EQ(readerResult, 1);
  EXPECT_EQ(secondUpgrade, 1);
  const TDozTableUsage usage = Usage(*reader);
  EXPECT_EQ(usage.WaitCount, 0);
  EXPECT_EQ(usage.ReadCount + usage.WriteCount, 0);
}

// A reader killed while it waited leaves its entry waiting until some session recounts. A write
// request that does not wait yields to it as to a live reader, and so recounts first: otherwise
// it would be refused again and again, with the table free.
TEST_F(LockFile, AReaderKilledWhileItWaitedHoldsNoWriterOff) {
  auto holder = Session(1);
  auto writer = Session(2);
  ASSERT_TRUE(holder->LockTable(tltNone, tltWrite, false));
  {
    WorkerProcess dead({"waitread", rtl::ToUtf8(Base())});
    ASSERT_EQ(dead.Line(30), "waiting");
    ASSERT_TRUE(basetabletest::WaitFor([&] { return Usage(*holder).WaitCount == 1; }));
    dead.Kill();
  }
  holder->UnlockTable(tltWrite, tltNone);
  EXPECT_TRUE(writer->LockTable(tltNone, tltWrite, true));
  EXPECT_EQ(Usage(*holder).UserCount, 2);  // the dead one gone
}

// ---- record locks ----

TEST_F(LockFile, RecordLocksExcludeOtherSessionsAndFollowMovedRecords) {
  auto a = Session(1);
  auto b = Session(2);
  EXPECT_TRUE(a->LockRecord(7));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(b->LockRecord(7));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_TRUE(b->LockRecord(8));
  EXPECT_TRUE(b->LockRecord(9));  // replaces its lock on 8
  EXPECT_TRUE(a->LockRecord(8));

  a->SwitchRecordLock(8, 3);
  EXPECT_EQ(a->GetLockedRecord(), 3);
  EXPECT_FALSE(b->LockRecord(3));
  EXPECT_TRUE(b->LockRecord(8));
  a->UnlockRecord(3);
  EXPECT_EQ(a->GetLockedRecord(), 0);
  EXPECT_TRUE(b->LockRecord(3));
  b->UnlockRecord(3);

  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(b->LockRecord(10));  // the writer's table
  EXPECT_TRUE(a->LockRecord(11));
}

TEST_F(LockFile, SwitchedRecordLockOfAnotherSessionFollowsTheRecord) {
  auto a = Session(1);
  auto b = Session(2);
  ASSERT_TRUE(b->LockRecord(8));
  a->SwitchRecordLock(8, 3);  // a moved the record b is editing
  EXPECT_EQ(Usage(*a).UserInfo[1].EditRecNo, 3);
  EXPECT_FALSE(a->LockRecord(3));
  EXPECT_TRUE(a->LockRecord(8));
}

TEST_F(LockFile, TwoLockFilesOfOneProcessExcludeEachOther) {
  int counter = 0;  // guarded only by the table's write lock
  std::atomic<bool> failed{false};
  auto work = [&](int64_t id) {
    auto session = Session(id);
    for (int i = 0; i < 200; ++i) {
      if (!session->LockTable(tltNone, tltWrite, false)) {
        failed = true;
        return;
      }
      const int seen = counter;
      if (i % 4 == 0) usleep(100);  // widens the window a second holder would fall into
      counter = seen + 1;
      session->UnlockTable(tltWrite, tltNone);
    }
  };
  std::thread t1(work, 1), t2(work, 2);
  t1.join();
  t2.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(counter, 400);
  EXPECT_FALSE(Exists(LockPath()));
}

// ---- dead sessions and damaged files ----

TEST_F(LockFile, DeadWriterIsClearedByTheNextSessionToLogIn) {
  WorkerProcess holder({"hold", rtl::ToUtf8(Base())});
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Line(30), "locked");
  holder.Kill();

  SetLockPollCount(20);
  TDozLockFile waiter(FFs);
  int hijacks = 0;
  waiter.SetOnHijack([&] { ++hijacks; });
  waiter.SetSessionId(2);
  waiter.SetSessionName(u"S2");
  waiter.LogIn(Base(), 6, false);
  EXPECT_EQ(hijacks, 1);  // removed at log-in already
  EXPECT_TRUE(waiter.LockTable(tltNone, tltRead, false));
  const TDozTableUsage usage = Usage(waiter);
  EXPECT_EQ(usage.WriteCount, 0);
  EXPECT_EQ(usage.ReadCount, 1);
  EXPECT_EQ(usage.UserCount, 1);
  EXPECT_EQ(hijacks, 1);
}

TEST_F(LockFile, DeadWriterFoundWhileWaitingIsRemovedOnce) {
  auto waiter = Session(2);
  int hijacks = 0;
  waiter->SetOnHijack([&] { ++hijacks; });
  WorkerProcess holder({"hold", rtl::ToUtf8(Base())});
  ASSERT_EQ(holder.Line(30), "locked");
  holder.Kill();

  SetLockPollCount(20);
  EXPECT_TRUE(waiter->LockTable(tltNone, tltWrite, false));
  EXPECT_EQ(hijacks, 1);
  TDozTableUsage usage = Usage(*waiter);
  EXPECT_EQ(usage.WriteCount, 1);
  EXPECT_EQ(usage.UserCount, 1);
  EXPECT_FALSE(usage.UserInfo[1].Active);
  waiter->UnlockTable(tltWrite, tltNone);
  EXPECT_EQ(Usage(*waiter).WriteCount, 0);
  EXPECT_EQ(hijacks, 1);
}

// A dead session keeps what its entry shows, the write lock or a writer's wait for it (which
// holds readers off), until some session recounts. A live writer and a reader queued behind
// it find it dead as they wait: the writer takes the table, and the reader gets in when the
// writer gives it back, long before its wait could run out. Looked for only when a whole wait
// had run out, the dead session kept both waiting that long, and the reader's last try met the
// writer's lock or its wait (error 104), or got in only then.
TEST_F(LockFile, WaitersQueuedBehindADeadSessionFindItDeadAndGetInInTurn) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "the dead session held the write lock" : "it waited for the write lock");
    auto writer = Session(2);
    auto reader = Session(3);
    // The one that waits does so while another session has the table, given back (without a
    // recount) once it died.
    auto holder = Session(4);
    {
      if (!held) ASSERT_TRUE(holder->LockTable(tltNone, tltWrite, true));
      WorkerProcess dead({held ? "hold" : "wait", rtl::ToUtf8(Base())});
      ASSERT_EQ(dead.Line(30), held ? "locked" : "waiting");
      ASSERT_TRUE(basetabletest::WaitFor([&] {
        const TDozTableUsage usage = Usage(*reader);
        return held ? usage.WriteCount == 1 : usage.WaitWriteCount == 1;
      }));
      dead.Kill();
      if (!held) holder->UnlockTable(tltWrite, tltNone);
    }
    // A whole wait: 500 polls of 2..6 ms, 1 s at least.
    SetLockPollCount(500);
    constexpr auto kShortestWholeWait = std::chrono::milliseconds(1000);
    std::atomic<bool> writerGranted{false};
    std::thread writing([&] {
      writerGranted = writer->LockTable(tltNone, tltWrite, false);
      if (!writerGranted) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      writer->UnlockTable(tltWrite, tltNone);
    });
    // The reader comes once the writer waits (besides a dead waiter), or has the table.
    ASSERT_TRUE(basetabletest::WaitFor(
        [&] { return writerGranted || Usage(*reader).WaitWriteCount > (held ? 0 : 1); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(reader->LockTable(tltNone, tltRead, false));
    const auto waited = std::chrono::steady_clock::now() - start;
    writing.join();
    EXPECT_TRUE(writerGranted);
    EXPECT_LT(waited, kShortestWholeWait);
    reader->UnlockTable(tltRead, tltNone);
    EXPECT_EQ(Usage(*reader).UserCount, 3);  // the dead one gone
    InitLockSettings();
  }
}

// A writer killed while it gives its write lock back (before, between or after the writes of
// its entry and the header) has changed the table all the same, and so has a dead writer whose
// entry another session was removing when it was killed itself: the session that takes the
// table next must learn of a change, or it keeps its cached pages and writes them over what
// the dead writer committed.
TEST_F(LockFile, WriterKilledWhileItsLockGoesLeavesAChangeForTheNextSession) {
  SetLockPollCount(20);
  for (const char* step : {"release", "login"}) {
    for (const int writes : {0, 1, 2}) {
      SCOPED_TRACE(std::string(step) + " cut after write " + std::to_string(writes));
      auto waiter = Session(2);
      std::optional<WorkerProcess> writer;
      if (std::string(step) == "login") {
        writer.emplace(std::vector<std::string>{"hold", rtl::ToUtf8(Base())});
        ASSERT_EQ(writer->Line(30), "locked");
        writer->Kill();
      }
      WorkerProcess cut({"torn", rtl::ToUtf8(Base()), step, std::to_string(writes)});
      ASSERT_EQ(cut.Line(30), "cut");
      cut.Kill();
      ASSERT_TRUE(waiter->LockTable(tltNone, tltWrite, false));
      EXPECT_TRUE(waiter->CheckUpdate());
      EXPECT_EQ(Usage(*waiter).WriteCount, 1);
      waiter->UnlockTable(tltWrite, tltNone);
    }
  }
}

TEST_F(LockFile, CutFileKeepsItsWholeEntriesAndCountersAreRepaired) {
  // Five entries announced, the file cut in the middle of entry 3, counters claiming locks
  // that nobody holds, entries of sessions that are gone.
  Bytes file = Header(7, 5, 4, 2, 1);
  for (uint8_t id = 1; id <= 3; ++id) {
    const Bytes entry = Entry(id, id == 1 ? tltWrite : tltRead);
    file.insert(file.end(), entry.begin(), entry.end());
  }
  file.resize(kLockHeaderSize + 3 * kSessionEntrySize + 20, 0);
  WriteFileBytes(LockPath(), file);

  TDozLockFile session(FFs);
  int hijacks = 0;
  session.SetOnHijack([&] { ++hijacks; });
  session.SetSessionId(9);
  session.LogIn(Base(), 6, false);
  EXPECT_EQ(hijacks, 1);
  EXPECT_EQ(std::filesystem::file_size(LockPath()),
            size_t(kLockHeaderSize + 3 * kSessionEntrySize));
  const TDozTableUsage usage = Usage(session);
  EXPECT_EQ(usage.ItemCount, 3);
  EXPECT_EQ(usage.UserCount, 1);
  EXPECT_EQ(usage.ReadCount, 0);
  EXPECT_EQ(usage.WriteCount, 0);
  EXPECT_TRUE(usage.UserInfo[0].Active);  // the first free entry
  EXPECT_EQ(usage.UserInfo[0].SessionNo, 9);
  EXPECT_TRUE(session.LockTable(tltNone, tltWrite, true));
}

TEST_F(LockFile, LiveEntriesWithTwoWritersAreRefused) {
  Bytes file = Header(7, 2, 2, 0, 1);
  for (uint8_t id = 1; id <= 2; ++id) {
    const Bytes entry = Entry(id, tltWrite);
    file.insert(file.end(), entry.begin(), entry.end());
  }
  WriteFileBytes(LockPath(), file);
  // Someone holds both presence bytes: the sessions look alive.
  os::ScopedFile holder(
      os::CreateFile(rtl::FromUtf8(LockPath()), os::kAccessRead | os::kAccessWrite,
                     os::kShareRead | os::kShareWrite, os::CreateDisposition::OpenExisting));
  ASSERT_TRUE(os::LockRange(holder.Get(), kLockHeaderSize + 55, 1));
  ASSERT_TRUE(os::LockRange(holder.Get(), kLockHeaderSize + kSessionEntrySize + 55, 1));
  TDozLockFile session(FFs);
  session.SetSessionId(9);
  EXPECT_EQ(EngineErrorCode([&] { session.LogIn(Base(), 6, false); }), 109);
  EXPECT_FALSE(session.LoggedIn());
}

// A header this program cannot read (another program's version, or zeroed by a power cut) is
// refused while a live session holds a byte of the file, and otherwise started afresh, empty:
// nobody relies on what it held.
TEST_F(LockFile, UnreadableHeaderIsStartedAfreshUnlessASessionHoldsTheFile) {
  struct Case {
    Bytes Content;
  } cases[] = {{Header(6, 0, 0)}, {Bytes(kLockHeaderSize, 0)}, {Bytes(kLockHeaderSize + 3 * kSessionEntrySize, 0)}};
  for (const Case& c : cases) {
    for (const bool held : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Content.size() << " bytes" << (held ? ", held" : ""));
      WriteFileBytes(LockPath(), c.Content);
      {
        std::optional<os::ScopedFile> holder;
        if (held) {
          holder.emplace(os::CreateFile(rtl::FromUtf8(LockPath()), os::kAccessRead | os::kAccessWrite,
                                        os::kShareRead | os::kShareWrite, os::CreateDisposition::OpenExisting));
          ASSERT_TRUE(os::LockRange(holder->Get(), kLockHeaderSize + 55, 1));
        }
        TDozLockFile session(FFs);
        session.SetSessionId(1);
        if (held) {
          EXPECT_EQ(EngineErrorCode([&] { session.LogIn(Base(), 6, false); }), 185);
          EXPECT_FALSE(session.LoggedIn());
          EXPECT_EQ(ReadFileBytes(LockPath()), c.Content);  // left for the user to look at
          continue;
        }
        session.LogIn(Base(), 6, false);
        ASSERT_TRUE(session.LoggedIn());
        const Bytes bytes = ReadFileBytes(LockPath());
        ASSERT_EQ(bytes.size(), size_t(kLockHeaderSize + kSessionEntrySize));
        const Bytes header = Header(7, 1, 1);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
        EXPECT_TRUE(session.LockTable(tltNone, tltWrite, true));
        session.LogOut();
      }
      EXPECT_FALSE(Exists(LockPath()));
    }
  }
}

TEST_F(LockFile, FileShorterThanItsHeaderIsStartedAfresh) {
  // Its creator died before writing the header: no session can be using it.
  struct Case {
    Bytes Content;
  } cases[] = {{Bytes{}}, {Bytes{0x55, 0xCF, 0x4B}}, {Bytes(kLockHeaderSize - 1, 0xEE)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Content.size());
    WriteFileBytes(LockPath(), c.Content);
    auto first = Session(1);
    auto second = Session(2);
    const Bytes bytes = ReadFileBytes(LockPath());
    ASSERT_EQ(bytes.size(), size_t(kLockHeaderSize + 2 * kSessionEntrySize));
    const Bytes header = Header(7, 2, 2);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ(Usage(*first).UserCount, 2);
    EXPECT_TRUE(first->LockTable(tltNone, tltWrite, true));
    first.reset();
    second.reset();
    EXPECT_FALSE(Exists(LockPath()));
  }
}

TEST_F(LockFile, DamagedEntryCountNeverCostsALiveSessionItsEntry) {
  // Two live sessions; the header's entry count is then damaged, or the second session's entry
  // is zeroed while it lives. A third session must find a place of its own.
  struct Case {
    const char* what;
    int16_t itemCount;
    bool zeroSecond;
  } cases[] = {{"count one too low", 1, false},
               {"count zero", 0, false},
               {"count negative", -5, false},
               {"count far too high", 3000, false},
               {"live entry zeroed", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = Session(11);
    auto b = Session(12);
    {
      Bytes bytes = ReadFileBytes(LockPath());
      bytes[26] = static_cast<uint8_t>(c.itemCount & 0xFF);
      bytes[27] = static_cast<uint8_t>((c.itemCount >> 8) & 0xFF);
      if (c.zeroSecond)
        std::fill_n(bytes.begin() + kLockHeaderSize + kSessionEntrySize, 55, uint8_t{0});
      WriteFileBytes(LockPath(), bytes);
    }
    auto third = Session(13);
    const Bytes bytes = ReadFileBytes(LockPath());
    ASSERT_EQ(bytes.size(), size_t(kLockHeaderSize + 3 * kSessionEntrySize));
    EXPECT_EQ(bytes[kLockHeaderSize], 11);  // a's entry is whole
    if (!c.zeroSecond) {
      EXPECT_EQ(bytes[kLockHeaderSize + kSessionEntrySize], 12);
    }
    EXPECT_EQ(bytes[kLockHeaderSize + 2 * kSessionEntrySize], 13);
    const TDozTableUsage usage = Usage(*third);
    EXPECT_EQ(usage.ItemCount, 3);
    EXPECT_EQ(usage.UserCount, 3);
    // The sessions still exclude one another.
    EXPECT_TRUE(a->LockTable(tltNone, tltWrite, true));
    EXPECT_FALSE(third->LockTable(tltNone, tltRead, true));
    a->UnlockTable(tltWrite, tltNone);
    EXPECT_TRUE(third->LockRecord(5));
    EXPECT_FALSE(a->LockRecord(5));
    third.reset();
    b.reset();
    a.reset();
    EXPECT_FALSE(Exists(LockPath()));
  }
}

TEST_F(LockFile, LockFileHeldBusyGivesUpWithALoginError) {
  SetLockPollInterval(0);  // the bounded retries run without pauses
  WriteFileBytes(LockPath(), Header(7, 0, 0));
  os::ScopedFile exclusive(os::CreateFile(rtl::FromUtf8(LockPath()), os::kAccessRead, 0,
                                          os::CreateDisposition::OpenExisting));
  ASSERT_TRUE(exclusive.Valid());
  TDozLockFile session(FFs);
  EXPECT_EQ(EngineErrorCode([&] { session.LogIn(Base(), 6, false); }), 106);
  EXPECT_FALSE(session.LoggedIn());
}

TEST_F(LockFile, RecordMoveFileThatCannotBeOpenedGivesUpWithALoginError) {
  SetLockPollInterval(0);
  std::filesystem::create_directory(MovePath());  // in the way of the record-move file
  TDozLockFile session(FFs);
  EXPECT_EQ(EngineErrorCode([&] { session.LogIn(Base(), 6, false); }), 106);
  EXPECT_FALSE(session.LoggedIn());
  EXPECT_FALSE(Exists(LockPath()));  // the session left again, as the last one
}

TEST_F(LockFile, LockFileThatCannotBeCreatedIsReported) {
  TDozLockFile session(FFs);
  EXPECT_EQ(EngineErrorCode([&] { session.LogIn(rtl::FromUtf8(Path8("missing/Film")), 6, false); }),
            115);
}

// A file system on which the first file opened turns out to have lost its name, as when the
// last session deleted it between this session's open and its enter.
class UnlinkedOnceFileSystem : public TdwOSFileSystem {
 public:
  bool IsFileLinked(int32_t Handle, const String& FileName) override {
    ++Checks;
    if (Checks == 1) return false;
    return TdwOSFileSystem::IsFileLinked(Handle, FileName);
  }
  int Checks = 0;
};

TEST_F(LockFile, FileThatLostItsNameIsOpenedAgain) {
  UnlinkedOnceFileSystem fs;
  TDozLockFile session(fs);
  session.SetSessionId(1);
  session.LogIn(Base(), 6, false);
  EXPECT_EQ(fs.Checks, 2);
  EXPECT_EQ(Usage(session).UserCount, 1);
  EXPECT_TRUE(session.LockTable(tltNone, tltWrite, true));
}

// A file system that counts the reads and the length queries of the files it serves.
class CountingFileSystem : public TdwOSFileSystem {
 public:
  int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override {
    ++Reads;
    return TdwOSFileSystem::FileRead(Handle, Pos, Data, Count);
  }
  int64_t GetFileSize(int32_t Handle) override {
    ++SizeQueries;
    return TdwOSFileSystem::GetFileSize(Handle);
  }
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    ++Writes;
    return TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
  }
  int Reads = 0;
  int SizeQueries = 0;
  int Writes = 0;
};

// Each entry into the file reads it once, header and entries together, and learns its length
// from that read; the entries are then taken from what was read, also those of sessions beyond
// the first read's buffer.
TEST_F(LockFile, EachEntryReadsTheFileOnceAndFindsEveryEntryInThatRead) {
  std::vector<std::unique_ptr<TDozLockFile>> others;
  for (int64_t id = 100; id < 170; ++id) others.push_back(Session(id));
  ASSERT_TRUE(others.back()->LockRecord(5));
  CountingFileSystem fs;
  TDozLockFile a(fs);
  a.SetSessionId(1);
  a.LogIn(Base(), 6, false);
  struct Case {
    const char* what;
    std::function<void()> run;
    int reads;  // entries into the file
  } cases[] = {
      {"record lock", [&] { EXPECT_TRUE(a.LockRecord(6)); }, 1},
      {"record unlock", [&] { a.UnlockRecord(6); }, 1},
      // Refused after one pause and a recount of the sessions.
      {"record lock held by the last entry", [&] { EXPECT_FALSE(a.LockRecord(5)); }, 2},
      {"change check", [&] { EXPECT_FALSE(a.CheckUpdate()); }, 1},
      {"table lock", [&] { EXPECT_TRUE(a.LockTable(tltNone, tltRead, true)); }, 1},
      {"table unlock", [&] { a.UnlockTable(tltRead, tltNone); }, 1},
      {"lock info", [&] { EXPECT_EQ(Usage(a).UserInfo.at(69).EditRecNo, 5); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs.Reads = fs.SizeQueries = 0;
    c.run();
    EXPECT_EQ(fs.Reads, c.reads);
    EXPECT_EQ(fs.SizeQueries, 0);
  }
}

// A writer edits record after record: while no other session holds a record lock, the first lock
// under the write lock reads the entries, and the later ones neither read nor write the file
// (no other session can take a record lock meanwhile). The others find the lock the writer then
// holds once the write lock goes; the writer's own lock info shows it all along. A record lock
// another session held when the writer looked keeps every lock going through the file.
TEST_F(LockFile, RecordLocksUnderTheWriteLockGoThroughTheFileOnlyWhileOthersHoldOne) {
  CountingFileSystem fs;
  TDozLockFile a(fs);
  a.SetSessionId(1);
  a.LogIn(Base(), 6, false);
  auto b = Session(2);
  ASSERT_TRUE(a.LockTable(tltNone, tltWrite, true));
  fs.Reads = fs.Writes = 0;
  ASSERT_TRUE(a.LockRecord(5));
  EXPECT_EQ(fs.Reads, 1);
  EXPECT_EQ(fs.Writes, 1);
  fs.Reads = fs.Writes = 0;
  a.UnlockRecord(5);
  EXPECT_TRUE(a.LockRecord(6));
  a.UnlockRecord(6);
  EXPECT_TRUE(a.LockRecord(7));
  EXPECT_EQ(fs.Reads, 0);
  EXPECT_EQ(fs.Writes, 0);
  EXPECT_EQ(a.GetLockedRecord(), 7);
  EXPECT_FALSE(b->LockRecord(8));  // the writer's table
  EXPECT_EQ(Usage(a).UserInfo.at(0).EditRecNo, 7);
  // Entering the file for anything else keeps the lock held in memory.
  EXPECT_FALSE(a.CheckUpdate());
  EXPECT_EQ(a.GetLockedRecord(), 7);
  a.UnlockTable(tltWrite, tltNone);
  EXPECT_EQ(Usage(*b).UserInfo.at(0).EditRecNo, 7);
  EXPECT_FALSE(b->LockRecord(7));
  ASSERT_TRUE(b->LockRecord(3));
  // Another session's record lock: every lock of the writer enters the file.
  ASSERT_TRUE(a.LockTable(tltNone, tltWrite, true));
  for (const int32_t record : {4, 9}) {
    fs.Reads = fs.Writes = 0;
    EXPECT_TRUE(a.LockRecord(record));
    EXPECT_EQ(fs.Reads, 1);
    EXPECT_EQ(fs.Writes, 1);
  }
  EXPECT_FALSE(a.LockRecord(3));
  a.UnlockRecord(9);
  a.UnlockTable(tltWrite, tltNone);
  EXPECT_EQ(Usage(*b).UserInfo.at(0).EditRecNo, 0);
  EXPECT_TRUE(b->LockRecord(9));
}

// While the enter lock stays held, the session's own writes are what it reads back, without
// reading the file again; the others find them in the file afterwards.
TEST_F(LockFile, ExclusiveHolderSeesItsOwnWritesWithoutReadingAgain) {
  CountingFileSystem fs;
  TDozLockFile a(fs);
  a.SetSessionId(1);
  a.LogIn(Base(), 6, false);
  ASSERT_TRUE(a.LockExclusive());
  fs.Reads = fs.SizeQueries = 0;
  EXPECT_TRUE(a.LockRecord(9));
  a.SwitchRecordLock(9, 4);
  a.WriteIndexCount(3);
  EXPECT_TRUE(a.LockTable(tltNone, tltWrite, true));
  a.UnlockTable(tltWrite, tltNone);
  EXPECT_FALSE(a.CheckUpdate());  // its own change
  TDozTableUsage usage = Usage(a);
  EXPECT_EQ(fs.Reads, 0);
  EXPECT_EQ(fs.SizeQueries, 0);
  EXPECT_EQ(usage.UserInfo.at(0).EditRecNo, 4);
  EXPECT_EQ(usage.UpdateCount, 1);
  a.UnlockExclusive();

  auto b = Session(2);
  usage = Usage(*b);
  EXPECT_EQ(usage.UserInfo.at(0).EditRecNo, 4);
  EXPECT_EQ(usage.UpdateCount, 1);
  EXPECT_EQ(b->TableIndexCount(), 3);
  EXPECT_FALSE(b->LockRecord(4));
}

// ---- several processes ----

class LockFileProcesses : public LockFile, public ::testing::WithParamInterface<bool> {};

TEST_P(LockFileProcesses, FourProcessesCountExactlyUnderTheWriteLock) {
  const bool churn = GetParam();
  WriteFileBytes(Path8("counter"), Bytes(4, 0));
  std::vector<std::unique_ptr<WorkerProcess>> workers;
  for (int i = 0; i < 4; ++i)
    workers.push_back(std::make_unique<WorkerProcess>(std::vector<std::string>{
        "count", rtl::ToUtf8(Base()), Path8("counter"), "250", churn ? "1" : "0"}));
  for (auto& worker : workers) {
    EXPECT_EQ(worker->Line(120), "done");
    EXPECT_EQ(worker->Wait(10), 0);
  }
  const Bytes counter = ReadFileBytes(Path8("counter"));
  ASSERT_EQ(counter.size(), 4u);
  EXPECT_EQ(counter[0] | counter[1] << 8 | counter[2] << 16 | counter[3] << 24, 1000);
  EXPECT_FALSE(Exists(LockPath()));
  EXPECT_FALSE(Exists(MovePath()));
}

INSTANTIATE_TEST_SUITE_P(SessionsStayOrComeAndGo, LockFileProcesses, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Churn" : "Steady"; });

}  // namespace
