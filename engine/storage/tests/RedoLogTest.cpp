// Tests of the redo log: stored bytes, reading actions back in reverse order with their memo
// and blob values, failed appends, and damaged logs.
#include "engine/storage/DozRedoLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/tests/CutShortFileSystem.h"
#include "engine/storage/tests/StorageTestSupport.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::storagetest;

constexpr int32_t kRecordSize = 4;

class RedoLog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.Valid()); }
  void TearDown() override { os::DisarmFileFaults(); }

  std::unique_ptr<TDozRedoLog> MakeLog() {
    return std::make_unique<TDozRedoLog>(FFs, FDir.Path("Film.tdbt"), 6, false, kRecordSize);
  }
  std::string LogPath() const { return FDir.Path8("Film.tdbr"); }
  Bytes ReadBytes() const { return ReadFileBytes(LogPath()); }
  void WriteBytes(const Bytes& bytes) const { WriteFileBytes(LogPath(), bytes); }
  static TDozBlobData Blob(int32_t fieldNo, const AnsiString& ansi, const String& wide = String()) {
    TDozBlobData blob;
    blob.FieldNo = fieldNo;
    blob.AnsiData = ansi;
    blob.WideData = wide;
    return blob;
  }
  static Bytes Record(TDozRedoLog& log) {
    return Bytes(log.LastActionRecBuffer(), log.LastActionRecBuffer() + kRecordSize);
  }

  testdir::TempDirectory FDir{"redolog"};
  TdwOSFileSystem FFs;
};

TEST_F(RedoLog, FileNameReplacesTheExtension) {
  EXPECT_EQ(DozRedoLogFileName(u"/d.x/Film.tdbt", 6, false), u"/d.x/Film.tdbr");
  EXPECT_EQ(DozRedoLogFileName(u"/d/Film.dat", 5, false), u"/d/Film.tra");
  EXPECT_EQ(DozRedoLogFileName(u"/d/Nev.rel", 3, true), u"/d/Nev.rtr");
}

TEST_F(RedoLog, EmptyLogHasNoAction) {
  auto log = MakeLog();
  ASSERT_EQ(log->NewFile(), 0);
  EXPECT_EQ(ReadBytes(), (Bytes{0xB0, 0xC0, 0xD0, 0xE0, 0, 0, 0, 0}));
  EXPECT_FALSE(log->ReadPriorAction());
  EXPECT_EQ(log->Position(), kRedoLogHeaderSize);
}

// A transaction that changed nothing (an UPDATE that found no row) rolls back through a log
// that never got a file.
TEST_F(RedoLog, LogKeptInMemoryWithoutActionHasNoAction) {
  auto log = MakeLog();
  log->NewInMemory();
  EXPECT_FALSE(log->ReadPriorAction());
  EXPECT_EQ(log->Position(), kRedoLogHeaderSize);
}

TEST_F(RedoLog, UpdateWithWideMemoIsStoredAsGiven) {
  auto log = MakeLog();
  ASSERT_EQ(log->NewFile(), 0);
  const uint8_t record[kRecordSize] = {0xA1, 0xA2, 0xA3, 0xA4};
  log->LogUpdate(3, record, {Blob(0, "not a value"), Blob(5, "", u"\u0151b\u0171")});
  EXPECT_EQ(ReadBytes().size(), 8u) << "held until written";
  ASSERT_EQ(log->WritePending(false), 0);
  const Bytes expected = {0xB0, 0xC0, 0xD0, 0xE0, 0,    0,    0, 0,  // head
                          1,    3,    0,    0,    0,                 // takUpdate, record 3
                          0xA1, 0xA2, 0xA3, 0xA4,                    // the old record
                          9,    0,    0,    0,                       // 5 + 4
                          4,    5,    0,    0,    0,                 // takWideMemo, field 5
                          0x51, 0x01, 'b',  0,    0x71, 0x01,        // ő b ű
                          11,   0,    0,    0};                      // 5 + 6
  EXPECT_EQ(ReadBytes(), expected);
}

TEST_F(RedoLog, ActionsReadBackInReverseOrderWithTheirOwnValues) {
  auto log = MakeLog();
  ASSERT_EQ(log->NewFile(), 0);
  const uint8_t updated[kRecordSize] = {1, 2, 3, 4};
  const uint8_t deleted[kRecordSize] = {9, 8, 7, 6};
  log->LogInsert(7);
  log->LogUpdate(3, updated, {Blob(2, "", u"r\u00e9gi"), Blob(5, std::string("a\0b", 3))});
  log->LogDelete(4, deleted, {Blob(1, "")});
  log->Close();

  auto reader = MakeLog();  // a new session reads the log it finds
  ASSERT_EQ(reader->Open(), 0);
  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takDelete);
  EXPECT_EQ(reader->LastActionRecordNo(), 4);
  EXPECT_EQ(Record(*reader), Bytes(deleted, deleted + kRecordSize));
  ASSERT_EQ(reader->LastActionBlobs().size(), 1u);
  EXPECT_EQ(reader->LastActionBlobs()[0].FieldNo, 1);
  EXPECT_TRUE(reader->LastActionBlobs()[0].AnsiData.empty());

  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takUpdate);
  EXPECT_EQ(reader->LastActionRecordNo(), 3);
  EXPECT_EQ(Record(*reader), Bytes(updated, updated + kRecordSize));
  const TDozBlobDataList& blobs = reader->LastActionBlobs();
  ASSERT_EQ(blobs.size(), 5u);
  EXPECT_EQ(blobs[0].FieldNo, 0);  // field 1 belonged to the delete only
  EXPECT_EQ(blobs[1].FieldNo, 2);
  EXPECT_EQ(blobs[1].WideData, u"r\u00e9gi");
  EXPECT_EQ(blobs[4].FieldNo, 5);
  EXPECT_EQ(blobs[4].AnsiData, std::string("a\0b", 3));

  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takInsert);
  EXPECT_EQ(reader->LastActionRecordNo(), 7);
  EXPECT_TRUE(reader->LastActionBlobs().empty());
  EXPECT_FALSE(reader->ReadPriorAction());
  EXPECT_EQ(reader->Erase(), 0);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(RedoLog, OpenRefusesWhatIsNoLog) {
  auto log = MakeLog();
  EXPECT_LT(log->Open(), 0);  // missing
  WriteBytes({0xB0, 0xC0, 0xD0, 0xE1, 0, 0, 0, 0});
  EXPECT_EQ(log->Open(), -1);
  WriteBytes({0xB0, 0xC0, 0xD0});
  EXPECT_EQ(log->Open(), -2) << "cut inside its head: an empty log";
  EXPECT_FALSE(std::filesystem::exists(LogPath())) << "erased";
  WriteBytes({0xB0, 0xC0, 0xD0, 0xE0, 0, 0, 0, 0});
  EXPECT_EQ(log->Open(), 0);
}

TEST_F(RedoLog, FailedWriteIsReportedAndLeavesTheLogWhole) {
  // A write of actions takes three writes of the file (fill, bytes, first kind); any may fail.
  for (int32_t failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE(testing::Message() << "write " << failing << " fails");
    auto log = MakeLog();
    ASSERT_EQ(log->NewFile(), 0);
    const uint8_t record[kRecordSize] = {1, 2, 3, 4};
    log->LogInsert(1);
    ASSERT_EQ(log->WritePending(false), 0);
    const Bytes before = ReadBytes();
    log->LogUpdate(2, record, {Blob(3, "xyz")});
    os::ArmFileFault(u"Film.tdbr", os::FileOperation::Write, failing, os::FaultKind::DiskFull);
    EXPECT_EQ(log->WritePending(false), -3);
    os::DisarmFileFaults();
    EXPECT_EQ(ReadBytes(), before);
    EXPECT_TRUE(log->HasPending()) << "kept for the next try";
    log->DropPending();
    log->LogDelete(5, record, {});  // the log goes on after the failure
    ASSERT_TRUE(log->ReadPriorAction());
    EXPECT_EQ(log->LastActionKind(), takDelete);
    ASSERT_TRUE(log->ReadPriorAction());
    EXPECT_EQ(log->LastActionKind(), takInsert);
    EXPECT_FALSE(log->ReadPriorAction());
  }
}

// The head's write refused: the actions written later must still be found by an open (a
// process that dies, or a power cut that loses the log's deletion, leaves them to roll back).
TEST_F(RedoLog, ActionsWrittenAfterARefusedHeadAreFoundByTheNextOpen) {
  auto log = MakeLog();
  log->NewInMemory();
  log->LogInsert(7);
  os::ArmFileFault(u"Film.tdbr", os::FileOperation::Write, 1, os::FaultKind::IoError);
  EXPECT_EQ(log->WritePending(false), -3);
  os::DisarmFileFaults();
  EXPECT_TRUE(log->HasPending()) << "kept for the next try";
  ASSERT_EQ(log->WritePending(false), 0);
  log->Close();
  auto reopened = MakeLog();
  ASSERT_EQ(reopened->Open(), 0);
  ASSERT_TRUE(reopened->ReadPriorAction());
  EXPECT_EQ(reopened->LastActionKind(), takInsert);
  EXPECT_EQ(reopened->LastActionRecordNo(), 7);
  EXPECT_FALSE(reopened->ReadPriorAction());
}

TEST_F(RedoLog, SyncWritesTheLogThroughAndReportsFailure) {
  auto log = MakeLog();
  EXPECT_EQ(log->Sync(), -3) << "no file open";
  ASSERT_EQ(log->NewFile(), 0);
  log->LogInsert(1);
  EXPECT_EQ(log->Sync(), 0);
  os::ArmFileFault(u"Film.tdbr", os::FileOperation::Flush, 1, os::FaultKind::IoError);
  EXPECT_EQ(log->Sync(), -3);
  EXPECT_EQ(log->Sync(), 0);
  ASSERT_TRUE(log->ReadPriorAction());
  EXPECT_EQ(log->LastActionKind(), takInsert);
}

// A valid log of one update with a blob, then one byte changed; each damage must give the read
// error, never a wrong action or a read outside the file.
TEST_F(RedoLog, DamageInsideTheLogGivesAReadErrorAndATornEndIsDropped) {
  // One update with one blob value: the update record at 8..20, the blob record at 21..31.
  enum Outcome { kNotALog, kReadError, kNothing };
  struct Damage {
    const char* What;
    size_t Offset;
    uint8_t Value;
    Outcome Then;
  } damages[] = {
      // The last record is not whole: read as an append cut short, the update goes with it.
      {"last length far beyond the start", 29, 0x7F, kNothing},
      {"last length below a record head", 28, 3, kNothing},
      {"blob length one more", 28, 8, kNothing},
      {"blob field number 0", 22, 0, kNothing},
      // The last record is whole: the damage before it is reported when it is reached.
      {"unknown kind", 8, 9, kReadError},
      {"update length does not fit the record size", 17, 10, kReadError},
      {"log head not ending the log", 4, 1, kNotALog},
  };
  auto log = MakeLog();
  ASSERT_EQ(log->NewFile(), 0);
  const uint8_t record[kRecordSize] = {1, 2, 3, 4};
  log->LogUpdate(2, record, {Blob(1, "xy")});
  log->Close();
  const Bytes valid = ReadBytes();
  ASSERT_EQ(valid.size(), 8u + 13 + 11);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.What);
    Bytes bytes = valid;
    bytes[d.Offset] = d.Value;
    WriteBytes(bytes);
    auto reader = MakeLog();
    if (d.Then == kNotALog) {
      EXPECT_NE(reader->Open(), 0);
      continue;
    }
    ASSERT_EQ(reader->Open(), 0);
    if (d.Then == kReadError) {
      EXPECT_EQ(EngineErrorCode([&] { reader->ReadPriorAction(); }), 2);
      continue;
    }
    EXPECT_FALSE(reader->ReadPriorAction());
    reader->Close();
    EXPECT_EQ(ReadBytes().size(), 8u);  // the torn append is cut off
  }
}

TEST_F(RedoLog, AppendCutShortAnywhereLeavesEveryWholeActionBeforeIt) {
  // Four appends; the last one (an update with a blob and a wide memo value) is cut at every
  // byte, or followed by zeros as a file grown but never written would be.
  auto log = MakeLog();
  ASSERT_EQ(log->NewFile(), 0);
  const uint8_t r1[kRecordSize] = {1, 1, 1, 1}, r2[kRecordSize] = {2, 2, 2, 2};
  log->LogInsert(7);
  log->LogDelete(8, r1, {Blob(2, "old")});
  log->LogInsert(9);
  const int64_t before = log->Position();
  log->LogUpdate(10, r2, {Blob(1, "abc"), Blob(3, "", u"wide")});
  log->Close();
  const Bytes full = ReadBytes();
  const size_t updateEnd = static_cast<size_t>(before) + 13;
  struct Cut {
    size_t Size;
    size_t Zeros;
  };
  std::vector<Cut> cuts;
  for (size_t size = static_cast<size_t>(before); size < full.size(); ++size)
    cuts.push_back({size, 0});
  for (size_t zeros : {1u, 4u, 9u, 40u}) cuts.push_back({full.size(), zeros});
  cuts.push_back({static_cast<size_t>(before) + 6, 30});
  for (const Cut& c : cuts) {
    SCOPED_TRACE(testing::Message() << c.Size << " + " << c.Zeros << " zeros");
    Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.Size));
    bytes.resize(bytes.size() + c.Zeros, 0);
    WriteBytes(bytes);
    auto reader = MakeLog();
    ASSERT_EQ(reader->Open(), 0);
    if (c.Zeros > 0 && c.Size == full.size()) {
      // The whole update is there: it comes back with both values.
      ASSERT_TRUE(reader->ReadPriorAction());
      EXPECT_EQ(reader->LastActionKind(), takUpdate);
      EXPECT_EQ(reader->LastActionBlobs().size(), 3u);
    } else if (c.Size == updateEnd || c.Size == updateEnd + 12) {
      // Cut right after a record: the log cannot tell it from an update with fewer values.
      ASSERT_TRUE(reader->ReadPriorAction());
      EXPECT_EQ(reader->LastActionKind(), takUpdate);
      EXPECT_EQ(reader->LastActionRecordNo(), 10);
      EXPECT_EQ(reader->LastActionBlobs().size(), c.Size == updateEnd ? 0u : 1u);
    }
    // A cut inside a record drops the whole update with its values.
    ASSERT_TRUE(reader->ReadPriorAction());
    EXPECT_EQ(reader->LastActionKind(), takInsert);
    EXPECT_EQ(reader->LastActionRecordNo(), 9);
    ASSERT_TRUE(reader->ReadPriorAction());
    EXPECT_EQ(reader->LastActionKind(), takDelete);
    ASSERT_EQ(reader->LastActionBlobs().size(), 2u);
    EXPECT_EQ(reader->LastActionBlobs()[1].AnsiData, "old");
    EXPECT_EQ(Record(*reader), (Bytes{1, 1, 1, 1}));
    ASSERT_TRUE(reader->ReadPriorAction());
    EXPECT_EQ(reader->LastActionRecordNo(), 7);
    EXPECT_FALSE(reader->ReadPriorAction());
  }
}

// An update with a memo value, a delete, and a delete torn after its record number. The torn
// bytes hold an int32 that equals the length a memo record from the value's start would have
// there: read forwards, the log is whole records up to the torn delete, or an update whose value
// swallowed the delete. Which one cannot be told, so the log is refused and kept as it is.
TEST_F(RedoLog, TornLogThatReadsAsRecordsUpToTwoPlacesIsRefused) {
  auto log = MakeLog();
  ASSERT_EQ(log->NewFile(), 0);
  const uint8_t r[kRecordSize] = {5, 5, 5, 5};
  const int64_t valueStart = log->Position() + 13;  // after the update record
  log->LogUpdate(3, r, {Blob(1, "abc")});
  log->LogDelete(4, r, {});
  log->Close();
  Bytes bytes = ReadBytes();
  const auto tornStart = static_cast<int32_t>(bytes.size());
  const int32_t seemingLength = tornStart + 1 - static_cast<int32_t>(valueStart);
  ASSERT_LT(seemingLength, 256);  // the file's last four bytes then read 0: not a whole record
  bytes.push_back(takDelete);
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(seemingLength >> shift));
  bytes.push_back(0);
  WriteBytes(bytes);
  auto reader = MakeLog();
  EXPECT_EQ(EngineErrorCode([&] { reader->Open(); }), 2);
  EXPECT_EQ(ReadBytes(), bytes);

  // Without the seeming length the torn delete alone is cut off.
  bytes[static_cast<size_t>(tornStart) + 1] ^= 0x40;
  WriteBytes(bytes);
  reader = MakeLog();
  ASSERT_EQ(reader->Open(), 0);
  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takDelete);
  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takUpdate);
  ASSERT_EQ(reader->LastActionBlobs().size(), 1u);
  EXPECT_EQ(reader->LastActionBlobs()[0].AnsiData, "abc");
  EXPECT_FALSE(reader->ReadPriorAction());
  reader->Close();
  EXPECT_EQ(ReadBytes().size(), static_cast<size_t>(tornStart));
}

// Two writes of actions, then a third that the process does not live to finish, killed after
// each number of bytes in turn. Its update's record number, 32, is the length a memo record
// from the first write's value would have if the file ended right after that number: a file
// merely cut there reads as one update whose value swallowed every later action. The log never
// reads like that: until the third write has reached the file whole it ends after the second.
TEST_F(RedoLog, WriteKilledAtAnyByteLeavesTheWritesBeforeIt) {
  const uint8_t r[kRecordSize] = {5, 5, 5, 5};
  storagetest::CutShortFileSystem fs;
  bool whole = false;
  for (int64_t bytes = 0; !whole; ++bytes) {
    SCOPED_TRACE(testing::Message() << "killed after " << bytes << " bytes");
    std::filesystem::remove(LogPath());
    {
      TDozRedoLog log(fs, FDir.Path("Film.tdbt"), 6, false, kRecordSize);
      fs.Arm(-1);
      ASSERT_EQ(log.NewFile(), 0);
      log.LogUpdate(3, r, {Blob(1, "")});
      log.LogInsert(6);
      ASSERT_EQ(log.WritePending(false), 0);
      log.LogDelete(4, r, {});
      ASSERT_EQ(log.WritePending(false), 0);
      ASSERT_EQ(log.Position(), 52);
      log.LogUpdate(32, r, {Blob(2, "xy")});
      log.LogInsert(7);
      fs.Arm(bytes);
      ASSERT_EQ(log.WritePending(false), 0);  // as far as the dying process knows
      whole = !fs.Cut();
      fs.Arm(-1);
    }
    auto reader = MakeLog();
    ASSERT_EQ(reader->Open(), 0);
    if (whole) {
      ASSERT_TRUE(reader->ReadPriorAction());
      EXPECT_EQ(reader->LastActionRecordNo(), 7);
      ASSERT_TRUE(reader->ReadPriorAction());
      EXPECT_EQ(reader->LastActionRecordNo(), 32);
      ASSERT_EQ(reader->LastActionBlobs().size(), 2u);
      EXPECT_EQ(reader->LastActionBlobs()[1].AnsiData, "xy");
    }
    ASSERT_TRUE(reader->ReadPriorAction());
    EXPECT_EQ(reader->LastActionKind(), takDelete);
    EXPECT_EQ(reader->LastActionRecordNo(), 4);
    ASSERT_TRUE(reader->ReadPriorAction());
    EXPECT_EQ(reader->LastActionKind(), takInsert);
    ASSERT_TRUE(reader->ReadPriorAction());
    EXPECT_EQ(reader->LastActionKind(), takUpdate);
    EXPECT_EQ(reader->LastActionRecordNo(), 3);
    ASSERT_EQ(reader->LastActionBlobs().size(), 1u);
    EXPECT_TRUE(reader->LastActionBlobs()[0].AnsiData.empty());
    EXPECT_FALSE(reader->ReadPriorAction());
    reader->Close();
    if (!whole) {
      EXPECT_EQ(ReadBytes().size(), 52u) << "the unfinished write is cut off";
    }
  }
}

}  // namespace
