// Tests of the engine stream over the OS file system: positional reads and writes with their
// error codes, reopening after an error, encrypted transfers and the whole-file and range locks.
#include "engine/foundation/DozStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/foundation/tests/TempDirectory.h"

namespace doz {
namespace {

// The tests open all their streams with this mode, so a second stream can open a file that the
// first still holds.
constexpr uint8_t kSharedReadWrite = 66;

// Reads answer a lock violation while Refuse is set, as reads of a range another process has
// locked do where locks bind reads.
class RefusingFileSystem : public TdwOSFileSystem {
 public:
  // Only reads are refused here. Writes, size changes and opening go to the real file system, so a
  // test can set up its file first and then raise Refuse.
  int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override {
    if (!Refuse) return TdwOSFileSystem::FileRead(Handle, Pos, Data, Count);
    // The -1 alone does not say why the read failed. The last error must be set as well for the
    // stream to answer 9 rather than another code.
    SetLastError(os::kErrorLockViolation);
    return -1;
  }
  // The next HeldElsewhere lock requests answer 0, as while another process holds the range.
  int32_t LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override {
    // Counted before the refusal is decided, so a refused request counts too: one refusal and one
    // grant make 2.
    ++LockRequests;
    if (HeldElsewhere > 0) {
      --HeldElsewhere;
      return 0;
    }
    return TdwOSFileSystem::LockFile(Handle, StartPos, EndPos, WriteLock);
  }
  bool Refuse = false;
  int32_t HeldElsewhere = 0;
  int32_t LockRequests = 0;
};

class DozStream : public ::testing::Test {
 protected:
  // Relative names such as "s.tdbv" resolve inside the temporary directory.
  DozStream() { FFs.SetBaseDirectory(FTemp.Path()); }
  std::string FileBytes(const std::string& name) const { return FTemp.ReadBytes(name); }
  // A stream on a new file holding "0123456789".
  std::unique_ptr<TdwFileSystemDozStream> NewStream(const String& name = u"s.tdbv") {
    // EXPECT is used here because the ASSERT macros return without a value and would not compile
    // in a function that returns the stream.
    auto stream = std::make_unique<TdwFileSystemDozStream>(FFs);
    EXPECT_EQ(0, stream->Rewrite(name, kSharedReadWrite, 0));
    EXPECT_EQ(0, stream->WriteNBytes(0, 10, "0123456789", false));
    return stream;
  }
  // Declared before FFs, so the directory is created first and removed last. Streams are locals of
  // the test bodies and are gone before either member.
  testdir::TempDirectory FTemp;
  RefusingFileSystem FFs;
};

TEST_F(DozStream, WritesAndReadsAtTheirPositions) {
  auto stream = NewStream();
  EXPECT_TRUE(stream->IsOpen());
  // The file ends at 10, so this write starts beyond the end. The size becomes 20 + 3 = 23, gap
  // included.
  EXPECT_EQ(0, stream->WriteNBytes(20, 3, "xyz", false));
  EXPECT_EQ(23, stream->Size());
  char buf[4] = {};
  EXPECT_EQ(0, stream->ReadNBytes(8, 2, buf, false));
  EXPECT_EQ("89", std::string(buf, 2));
  EXPECT_EQ(0, stream->ReadNBytes(20, 3, buf, false));
  EXPECT_EQ("xyz", std::string(buf, 3));
  EXPECT_EQ(0, stream->Error());
  EXPECT_EQ(u"s.tdbv", stream->FileName());
  EXPECT_EQ(kSharedReadWrite, stream->FileMode());
  // Rewrite empties an existing file.
  EXPECT_EQ(0, stream->Rewrite(u"s.tdbv", kSharedReadWrite, 0));
  EXPECT_EQ(0, stream->Size());
}

TEST_F(DozStream, ReadPastTheEndAnswersItsCodeAndTheNextReadReopens) {
  auto stream = NewStream();
  char buf[4] = {};
  // Bytes 8 and 9 exist but 10 and 11 do not. A partial read is a failure: the call answers the
  // negated code, and Error() gives the same code as a positive number.
  EXPECT_EQ(-2, stream->ReadNBytes(8, 4, buf, false));
  EXPECT_EQ(2, stream->Error());
  EXPECT_FALSE(stream->IsOpen());
  // No Reset is needed, since the stream finds its file again by itself. The range 6 to 9 ends
  // exactly at the end of the file, which is still a full read.
  EXPECT_EQ(0, stream->ReadNBytes(6, 4, buf, false));
  EXPECT_TRUE(stream->IsOpen());
  EXPECT_EQ(0, stream->Error());
  EXPECT_EQ("6789", std::string(buf, 4));
}

TEST_F(DozStream, FilesThatCannotBeOpenedOrCreated) {
  TdwFileSystemDozStream stream(FFs);
  EXPECT_EQ(-1, stream.Reset(u"missing.tdbv", kSharedReadWrite));
  EXPECT_EQ(1, stream.Error());
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(-1, stream.Size());
  char buf[1];
  // With no file to open, calls that need a handle answer -1 and do not throw. The failed Lock
  // must leave the count at 0, or a later Unlock would release something that was never held.
  EXPECT_EQ(-1, stream.ReadNBytes(0, 1, buf, false));
  EXPECT_EQ(-1, stream.Cut(0));
  EXPECT_EQ(-1, stream.Lock());
  EXPECT_EQ(0, stream.LockCount());
  // A missing directory gives 3, where the missing file above gave 1.
  EXPECT_EQ(-3, stream.Rewrite(u"nodir/new.tdbv", kSharedReadWrite, 0));
  EXPECT_EQ(3, stream.Error());
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(0, stream.Close());  // nothing to close
}

TEST_F(DozStream, FailedWriteClosesAndTheNextWriteReopens) {
  auto stream = NewStream();
  // Armed after NewStream has stored its ten bytes, so the fault hits the write below. It is spent
  // by that one failure, which lets the second write succeed.
  os::ArmFileFault(u"s.tdbv", os::FileOperation::Write, 1, os::FaultKind::DiskFull);
  EXPECT_EQ(-3, stream->WriteNBytes(0, 3, "abc", false));
  EXPECT_FALSE(stream->IsOpen());
  EXPECT_EQ("0123456789", FileBytes("s.tdbv"));  // nothing stored was lost
  EXPECT_EQ(0, stream->WriteNBytes(0, 3, "abc", false));
  EXPECT_EQ("abc3456789", FileBytes("s.tdbv"));
}

TEST_F(DozStream, LockedRangeGivesNineAndKeepsTheFileOpen) {
  auto stream = NewStream();
  char buf[2];
  FFs.Refuse = true;
  EXPECT_EQ(-9, stream->ReadNBytes(0, 2, buf, false));
  EXPECT_EQ(9, stream->Error());
  // Unlike a read past the end or a failed write, a lock violation leaves the handle open. Closing
  // it would also drop the locks the stream holds.
  EXPECT_TRUE(stream->IsOpen());
  FFs.Refuse = false;
  EXPECT_EQ(0, stream->ReadNBytes(0, 2, buf, false));
}

TEST_F(DozStream, CutShrinksAndEraseDeletesAClosedFile) {
  auto stream = NewStream();
  EXPECT_EQ(0, stream->Cut(4));
  EXPECT_EQ(4, stream->Size());
  EXPECT_EQ(0, stream->Cut(100));  // never grows
  EXPECT_EQ(4, stream->Size());
  os::ArmFileFault(u"s.tdbv", os::FileOperation::SetSize, 1, os::FaultKind::IoError);
  EXPECT_EQ(-3, stream->Cut(2));
  // A failed cut leaves the length as it was, so the file still has the 4 bytes of the first cut.
  EXPECT_EQ(4, stream->Size());
  EXPECT_EQ(-3, stream->Erase());  // its own handle keeps it open
  EXPECT_EQ(0, stream->Close());
  EXPECT_EQ(0, stream->Erase());
  EXPECT_FALSE(std::filesystem::exists(FTemp.Path8("s.tdbv")));
}

TEST_F(DozStream, EncryptedTransfersAndTestBytesStayPlain) {
  auto stream = NewStream();
  TDozRijndaelEncryption aes(u"pass phrase");
  stream->SetEncryption(&aes);
  // The 27 bytes are one AES block of 16 and a remainder of 11, so the incomplete block is covered
  // too. They also overwrite all ten bytes that NewStream stored, which lets the whole file be
  // compared.
  const std::string plain = "encrypted block of 27 bytes";
  std::string v = plain;
  ASSERT_EQ(0, stream->WriteNBytes(0, 27, v.data(), true));
  EXPECT_EQ(plain, v);  // the caller's buffer is left as it was
  std::string expected = plain;
  // EncryptBlock works in place and gives the same bytes for the same key and text, so the result
  // can stand as the expected file content. The length stays 27, without padding.
  aes.EncryptBlock(expected.data(), 27);
  EXPECT_EQ(expected, FileBytes("s.tdbv"));
  std::string back(27, '\0');
  ASSERT_EQ(0, stream->ReadNBytes(0, 27, back.data(), true));
  EXPECT_EQ(plain, back);
  // With the flag off the stored bytes come back undeciphered, although a cipher is attached.
  ASSERT_EQ(0, stream->ReadNBytes(0, 27, back.data(), false));
  EXPECT_EQ(expected, back);
  // TestNBytes takes no encryption flag. What it writes is stored plain even while a cipher is
  // set.
  ASSERT_EQ(0, stream->TestNBytes(0, 5, "plain"));
  EXPECT_EQ("plain", FileBytes("s.tdbv").substr(0, 5));
  ASSERT_EQ(0, stream->WriteNBytes(5, 3, "raw", false));
  EXPECT_EQ("raw", FileBytes("s.tdbv").substr(5, 3));
}

TEST_F(DozStream, NestedLockHoldsTheFirstByteUntilTheLastUnlock) {
  auto stream = NewStream();
  TdwFileSystemDozStream other(FFs);
  ASSERT_EQ(0, other.Reset(u"s.tdbv", kSharedReadWrite));
  EXPECT_EQ(1, stream->Lock());
  EXPECT_EQ(1, stream->Lock());
  EXPECT_EQ(2, stream->LockCount());
  // The probe goes through a second stream with its own handle. After one of the two unlocks below
  // the byte must still be held, because the count has gone from 2 to 1.
  EXPECT_TRUE(other.IsRangeLocked(0, 1));
  stream->Unlock();
  EXPECT_TRUE(other.IsRangeLocked(0, 1));
  stream->Unlock();
  EXPECT_FALSE(other.IsRangeLocked(0, 1));
  stream->Unlock();  // unbalanced: nothing happens
  EXPECT_EQ(0, stream->LockCount());
  // Shows that the extra Unlock left nothing locked.
  EXPECT_EQ(1, other.Lock());
  other.Unlock();
}

TEST_F(DozStream, LockWaitsForAHolderThatLetsGo) {
  auto stream = NewStream();
  TdwFileSystemDozStream other(FFs);
  ASSERT_EQ(0, other.Reset(u"s.tdbv", kSharedReadWrite));
  // Set after both streams are open, and the request counter is cleared with it, so that the
  // numbers below come from this one Lock call.
  FFs.HeldElsewhere = 1;
  FFs.LockRequests = 0;
  EXPECT_EQ(1, stream->Lock());  // refused once, granted on the next try
  EXPECT_EQ(2, FFs.LockRequests);
  EXPECT_EQ(1, stream->LockCount());
  // A refusal that ends in a grant is waiting, not an error, so no code is left behind.
  EXPECT_EQ(0, stream->Error());
  EXPECT_TRUE(other.IsRangeLocked(0, 1));
  stream->Unlock();
  EXPECT_FALSE(other.IsRangeLocked(0, 1));
}

TEST_F(DozStream, FailedLockIsNotCountedAsHeld) {
  auto stream = NewStream();
  TdwFileSystemDozStream other(FFs);
  ASSERT_EQ(0, other.Reset(u"s.tdbv", kSharedReadWrite));
  os::ArmFileFault(u"s.tdbv", os::FileOperation::Lock, 1, os::FaultKind::IoError);
  // A request that fails with an error is not retried the way a refused one is. The fault is spent
  // after one use, so a retry would have succeeded and answered 1.
  EXPECT_EQ(-6, stream->Lock());
  EXPECT_EQ(6, stream->Error());
  EXPECT_EQ(0, stream->LockCount());
  EXPECT_FALSE(other.IsRangeLocked(0, 1));
  // The next Lock really takes the byte instead of answering "held" for nothing.
  EXPECT_EQ(1, stream->Lock());
  EXPECT_EQ(1, stream->LockCount());
  EXPECT_TRUE(other.IsRangeLocked(0, 1));
  stream->Unlock();
  EXPECT_FALSE(other.IsRangeLocked(0, 1));
}

TEST_F(DozStream, LockGoesWithAHandleClosedByAnError) {
  auto stream = NewStream();
  TdwFileSystemDozStream other(FFs);
  ASSERT_EQ(0, other.Reset(u"s.tdbv", kSharedReadWrite));
  ASSERT_EQ(1, stream->Lock());
  char buf[4];
  // The read needs bytes 9 to 12 of a 10-byte file, so it fails and closes the handle. The lock
  // goes with the handle, and the count must follow it to 0, or the next Lock would merely nest on
  // a lock that no longer exists.
  ASSERT_EQ(-2, stream->ReadNBytes(9, 4, buf, false));
  EXPECT_EQ(0, stream->LockCount());
  EXPECT_FALSE(other.IsRangeLocked(0, 1));
  EXPECT_EQ(1, stream->Lock());  // taken again on the reopened file
  EXPECT_TRUE(other.IsRangeLocked(0, 1));
}

TEST_F(DozStream, RangeLocksAreExclusiveBetweenStreams) {
  auto stream = NewStream();
  TdwFileSystemDozStream other(FFs);
  ASSERT_EQ(0, other.Reset(u"s.tdbv", kSharedReadWrite));
  // The arguments are a start and a count, so this holds 100 to 109. The file has ten bytes: a
  // range may lie beyond its end.
  EXPECT_TRUE(stream->LockRange(100, 10, false));
  // Both requests pass false and still exclude each other, so that flag does not make a lock
  // shared.
  EXPECT_FALSE(other.LockRange(105, 1, false));
  EXPECT_FALSE(stream->LockRange(109, 2, true));  // overlapping, through the holder itself
  EXPECT_TRUE(other.IsRangeLocked(100, 1));
  // Position 110 is the first one after the held range, so neighbouring ranges do not collide.
  EXPECT_FALSE(other.IsRangeLocked(110, 5));
  EXPECT_TRUE(other.LockRange(110, 5, true));  // the trial left nothing behind
  stream->UnlockRange(100, 10, false);
  EXPECT_TRUE(other.LockRange(105, 1, false));
}

}  // namespace
}  // namespace doz
