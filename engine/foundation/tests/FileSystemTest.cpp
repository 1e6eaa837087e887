// Tests of the file-system interface over the OS file system: name expansion, open modes,
// locks, searches, copies, the file-system stream and the OS handle wrappers.
#include "engine/foundation/dwFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/tests/TempDirectory.h"

namespace doz {
namespace {

// Every test gets a directory of its own, set as the base directory, so relative names given to
// FFs land there. The Path8 helpers reach the same files through the standard library, which lets
// a test prepare or check a file without using the interface it is testing.
class OSFileSystem : public ::testing::Test {
 protected:
  OSFileSystem() { FFs.SetBaseDirectory(FTemp.Path()); }
  std::string Path8(const std::string& name) const { return FTemp.Path8(name); }
  void WriteBytes(const std::string& name, size_t size) {
    std::ofstream out(Path8(name), std::ios::binary);
    // The pattern repeats after 251 bytes, a prime, so it does not line up with blocks of 4096 or
    // 8192. A block copied twice or to the wrong place therefore changes the content.
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 % 251));
  }
  std::string ReadAll(const std::string& name) const { return FTemp.ReadBytes(name); }
  // FTemp is declared before FFs, so it is built first and destroyed last: the directory outlives
  // the file system that works in it.
  testdir::TempDirectory FTemp;
  TdwOSFileSystem FFs;
};

TEST(OSFileSystemNames, ExpandsAgainstTheBaseDirectory) {
  TdwOSFileSystem fs;
  EXPECT_EQ(fs.ExpandFileName(u"..\\x.dat"), u"..\\x.dat");  // empty base: unchanged
  fs.SetBaseDirectory(u"/a/b/c");
  // Two steps up from /a/b/c leave /a. Slashes and backslashes must give the same result, always
  // with forward slashes once a base is set.
  EXPECT_EQ(fs.ExpandFileName(u"../../x.dat"), u"/a/x.dat");
  EXPECT_EQ(fs.ExpandFileName(u"..\\..\\x.dat"), u"/a/x.dat");
  EXPECT_EQ(fs.ExpandFileName(u"./x.dat"), u"/a/b/c/x.dat");
  EXPECT_EQ(fs.ExpandFileName(u".\\x.dat"), u"/a/b/c/x.dat");
  EXPECT_EQ(fs.ExpandFileName(u"/y"), u"/y");
  EXPECT_EQ(fs.ExpandFileName(u"\\y"), u"/y");
  // An empty name gives the base directory with a slash at its end, ready for a name to be added.
  EXPECT_EQ(fs.ExpandFileName(u""), u"/a/b/c/");
  EXPECT_EQ(fs.GetPageSize(), 8192);
  EXPECT_EQ(fs.Clear(), 0);
  // ForcePath answers true for a path that was not created here, so its result says nothing about
  // whether the directory exists.
  EXPECT_TRUE(fs.ForcePath(u"/nowhere/at/all"));
  EXPECT_EQ(fs.GetErrorMessage(1000), u"No locking support");
  EXPECT_EQ(fs.GetErrorMessage(1001), u"Unknown reason");
  EXPECT_EQ(fs.GetErrorMessage(2), u"The system cannot find the file specified.");
}

// Handles opened with mode 66 live side by side, while mode 18 is refused as long as they are
// open, with the sharing error 32.
TEST_F(OSFileSystem, OpenModesShareAndPhysicallyExclusiveDoesNot) {
  WriteBytes("t.tdbt", 10);
  int32_t a = FFs.OpenFile(u"t.tdbt", 66);
  int32_t b = FFs.OpenFile(u"t.tdbt", 66);
  EXPECT_TRUE(TdwFileSystem::IsValidHandle(a));
  EXPECT_TRUE(TdwFileSystem::IsValidHandle(b));
  EXPECT_EQ(FFs.OpenFile(u"t.tdbt", 18), -1);
  EXPECT_EQ(FFs.GetLastError(), 32u);
  FFs.CloseFile(a);
  FFs.CloseFile(b);
  // The switch is set after both handles are closed and acts on the opens that follow: mode 66,
  // shared a moment ago, now keeps out even a mode 64 open.
  FFs.SetPhysicallyExclusive(true);
  a = FFs.OpenFile(u"t.tdbt", 66);
  ASSERT_TRUE(TdwFileSystem::IsValidHandle(a));
  EXPECT_EQ(FFs.OpenFile(u"t.tdbt", 64), -1);
  EXPECT_EQ(FFs.GetLastError(), 32u);
  FFs.CloseFile(a);
  FFs.CloseFile(-1);  // ignored
  FFs.SetPhysicallyExclusive(false);
  // The file exists and is not open, so error 87 can come only from the mode itself being
  // rejected, and not from a missing or busy file.
  for (int32_t bad : {3, 0x50, 0x72}) {
    EXPECT_EQ(FFs.OpenFile(u"t.tdbt", bad), -1) << bad;
    EXPECT_EQ(FFs.GetLastError(), 87u);
  }
  EXPECT_EQ(FFs.OpenFile(u"missing.tdbt", 66), -1);
  EXPECT_EQ(FFs.GetLastError(), 2u);
}

// The name is created in one spelling and opened in another, which must work even where the disk
// tells letter cases apart.
TEST_F(OSFileSystem, FileFoundWithoutRegardToCase) {
  const int32_t h = FFs.CreateFile(u"Film.tdbt");
  ASSERT_GE(h, 0);
  EXPECT_EQ(FFs.FileWrite(h, 0, "abc", 3), 3);
  FFs.CloseFile(h);
  const int32_t again = FFs.OpenFile(u"film.TDBT", 66);
  ASSERT_GE(again, 0);
  char buf[3];
  EXPECT_EQ(FFs.FileRead(again, 0, buf, 3), 3);
  FFs.CloseFile(again);
  EXPECT_TRUE(FFs.FileExists(u"FILM.tdbt"));
}

// Reads are short or empty at the end of the file and do not raise, while a failed size change or
// a closed handle does.
TEST_F(OSFileSystem, SizesReadsAndEndOfFile) {
  const int32_t h = FFs.CreateFile(u"t.dat");
  ASSERT_GE(h, 0);
  EXPECT_EQ(FFs.FileWrite(h, 0, "0123456789", 10), 10);
  // SetFileSize can only shorten: asking for 20 leaves the 10 bytes, asking for 4 cuts the file.
  FFs.SetFileSize(h, 20);  // larger: unchanged
  EXPECT_EQ(FFs.GetFileSize(h), 10);
  FFs.SetFileSize(h, 4);
  EXPECT_EQ(FFs.GetFileSize(h), 4);
  char buf[8];
  EXPECT_EQ(FFs.FileRead(h, 4, buf, 8), 0);
  EXPECT_EQ(FFs.FileRead(h, 9, buf, 8), 0);
  // Two of the four bytes lie after position 2, so 2 is returned for a request of 8. A start at or
  // past the end, or before the beginning, gives 0.
  EXPECT_EQ(FFs.FileRead(h, 2, buf, 8), 2);
  EXPECT_EQ(FFs.FileRead(h, -1, buf, 8), 0);
  EXPECT_TRUE(FFs.EndOfFile(h, 4));
  EXPECT_FALSE(FFs.EndOfFile(h, 3));
  // The fault is armed for a file name and an operation, and the 1 makes the first such operation
  // fail.
  os::ArmFileFault(u"t.dat", os::FileOperation::SetSize, 1, os::FaultKind::IoError);
  EXPECT_THROW(FFs.SetFileSize(h, 1), EInOutError);
  FFs.CloseFile(h);
  EXPECT_THROW(FFs.GetFileSize(h), Exception);
}

// The result has three outcomes: 1 for a lock obtained, 0 for a range already held, and a negative
// number for an error. Callers must not treat it as a bool.
TEST_F(OSFileSystem, LocksAreExclusivePerHandle) {
  WriteBytes("t.tdbl", 0);
  const int32_t a = FFs.OpenFile(u"t.tdbl", 66);
  const int32_t b = FFs.OpenFile(u"t.tdbl", 66);
  // The two numbers are the first byte and the one after the last, so this takes bytes 0 to 3.
  // Handle b is refused at 3 but may take byte 4.
  EXPECT_EQ(FFs.LockFile(a, 0, 4, false), 1);
  EXPECT_EQ(FFs.LockFile(b, 3, 4, false), 0);  // two readers exclude each other too
  EXPECT_EQ(FFs.LockFile(a, 1, 2, true), 0);   // overlap through the same handle
  EXPECT_EQ(FFs.LockFile(b, 4, 5, true), 1);
  EXPECT_LT(FFs.LockFile(-1, 0, 1, true), 0);  // an error, not "held"
  // Offsets are taken below 4 GiB: a range 4 GiB further on is the same range.
  EXPECT_EQ(FFs.LockFile(b, 0x100000000 + 2, 0x100000000 + 3, true), 0);
  FFs.UnlockFile(a, 0, 4, false);
  // Byte 3 is free once a has let go. That b still holds byte 4 does not matter, because the range
  // asked for ends before it.
  EXPECT_EQ(FFs.LockFile(b, 3, 4, false), 1);
  FFs.CloseFile(a);
  FFs.CloseFile(b);
}

TEST_F(OSFileSystem, StreamLockRangeAndIsRangeLocked) {
  WriteBytes("t.tdbl", 0);
  TdwFileSystemStream holder(u"t.tdbl", 66, FFs);
  TdwFileSystemStream other(u"t.tdbl", 66, FFs);
  // Unlike LockFile, the stream takes an offset and a count: bytes 10 and 11 are locked here, so
  // the other stream fails on byte 11.
  EXPECT_TRUE(holder.LockRange(10, 2, true));
  EXPECT_FALSE(other.LockRange(11, 1, true));  // false, not an exception
  EXPECT_TRUE(other.IsRangeLocked(10, 1));
  // The holder sees its own lock as taken, because the trial lock is refused even through the
  // handle that holds the range.
  EXPECT_TRUE(holder.IsRangeLocked(10, 1));
  EXPECT_FALSE(other.IsRangeLocked(20, 4));
  EXPECT_TRUE(holder.LockRange(20, 4, true));  // the trial lock left nothing behind
  holder.UnlockRange(10, 2, true);
  EXPECT_FALSE(other.IsRangeLocked(10, 2));
  // A range in use gives false, but a lock call that fails in the system must raise, so that a
  // caller waiting for a lock does not retry a broken file forever. The message carries the error
  // code as a negative number.
  os::ArmFileFault(u"t.tdbl", os::FileOperation::Lock, 1, os::FaultKind::IoError);
  try {
    other.LockRange(0, 1, true);
    ADD_FAILURE() << "no exception";
  } catch (const EStreamError& e) {
    EXPECT_NE(e.Message().find(u"Cannot lock storage \""), String::npos);
    EXPECT_NE(e.Message().find(u"; error code = -31"), String::npos);
  }
}

TEST_F(OSFileSystem, ExistenceAndSearches) {
  std::filesystem::create_directory(Path8("sub"));
  WriteBytes("a.tdbt", 3);
  WriteBytes(".hidden", 1);
  // A directory is not a file, with or without a slash after its name, and a file is not a
  // directory.
  EXPECT_FALSE(FFs.FileExists(u"sub"));
  EXPECT_TRUE(FFs.DirectoryExists(u"sub/"));
  EXPECT_TRUE(FFs.DirectoryExists(u"SUB\\"));
  EXPECT_FALSE(FFs.DirectoryExists(u"a.tdbt"));
  EXPECT_TRUE(FFs.FileExists(u"a.tdbt"));
  EXPECT_FALSE(FFs.FileExists(u"b.tdbt"));
  // The look-up of the name as spelt answers as the search does: other letter cases and patterns
  // find the file, a hidden name is not listed.
  EXPECT_TRUE(FFs.FileExists(u"A.TDBT"));
  EXPECT_TRUE(FFs.FileExists(u"*.tdbt"));
  EXPECT_FALSE(FFs.FileExists(u".hidden"));
  EXPECT_FALSE(FFs.FileExists(u"sub/"));

  TdwFindFileRec rec;
  EXPECT_FALSE(FFs.FindFirstFile(u"*.none", 0, rec));
  FFs.FindFileClose(rec);  // safe after a failed search
  FFs.FindFileClose(rec);

  std::vector<String> plain, every;
  // With attribute 0 the search returns plain files only, leaving out the directory and the name
  // that starts with a dot.
  for (bool found = FFs.FindFirstFile(u"*", 0, rec); found; found = FFs.FindNextFile(rec))
    plain.push_back(rec.Name);
  FFs.FindFileClose(rec);
  // The pattern *.* must also match names without a dot, such as sub. Together with faAnyFile it
  // brings the hidden file, the directory and the two dot entries, and the comparison below fixes
  // their order as well.
  for (bool found = FFs.FindFirstFile(u"*.*", faAnyFile, rec); found; found = FFs.FindNextFile(rec))
    every.push_back(rec.Name);
  FFs.FindFileClose(rec);
  EXPECT_EQ(plain, (std::vector<String>{u"a.tdbt"}));
  EXPECT_EQ(every, (std::vector<String>{u".", u"..", u".hidden", u"a.tdbt", u"sub"}));

  ASSERT_TRUE(FFs.FindFirstFile(u"A.TDBT", 0, rec));
  // The record holds the name as it is stored on disk, not as the caller spelt it.
  EXPECT_EQ(rec.Name, u"a.tdbt");
  EXPECT_EQ(rec.Size, 3);
  EXPECT_EQ(rec.Attr, faArchive);
  EXPECT_NE(rec.Time, 0u);
  FFs.FindFileClose(rec);
}

TEST_F(OSFileSystem, DirectoriesDeleteAndRename) {
  EXPECT_TRUE(FFs.CreateDir(u"d"));
  EXPECT_FALSE(FFs.CreateDir(u"d"));
  EXPECT_EQ(FFs.GetLastError(), 183u);
  EXPECT_TRUE(FFs.RemoveDir(u"d"));
  WriteBytes("a.dat", 1);
  WriteBytes("b.dat", 2);
  // A rename does not replace an existing target: it fails with error 183, the same as creating a
  // directory twice.
  EXPECT_FALSE(FFs.RenameFile(u"a.dat", u"b.dat"));
  EXPECT_EQ(FFs.GetLastError(), 183u);
  EXPECT_TRUE(FFs.RenameFile(u"a.dat", u"c.dat"));
  EXPECT_TRUE(FFs.DeleteFile(u"c.dat"));
  EXPECT_FALSE(FFs.DeleteFile(u"c.dat"));
  EXPECT_EQ(FFs.GetLastError(), 2u);
}

TEST_F(OSFileSystem, CopyFileCopiesWholeFilesAndIntoDirectories) {
  // The sizes cover an empty file, half a page and a whole page of 8192 bytes, and one that ends
  // inside its second page. From the second round on, dst.dat already exists, so the copy must
  // replace it.
  for (size_t size : {size_t{0}, size_t{4096}, size_t{8192}, size_t{10000}}) {
    SCOPED_TRACE(size);
    WriteBytes("src.dat", size);
    ASSERT_TRUE(FFs.CopyFile(u"src.dat", u"dst.dat"));
    EXPECT_EQ(ReadAll("dst.dat"), ReadAll("src.dat"));
  }
  std::filesystem::create_directory(Path8("into"));
  // When the target is an existing directory, the file goes into it under its own name.
  ASSERT_TRUE(FFs.CopyFile(u"src.dat", u"into"));
  EXPECT_EQ(ReadAll("into/src.dat"), ReadAll("src.dat"));
  EXPECT_FALSE(FFs.CopyFile(u"missing.dat", u"x.dat"));
  EXPECT_EQ(FFs.GetLastError(), 2u);
}

TEST_F(OSFileSystem, CopyFileReportsAFailedReadOrWrite) {
  WriteBytes("src.dat", 10000);
  // The 10000 bytes take more than one read, so the second read is reached and fails after part of
  // the file has been copied.
  os::ArmFileFault(u"src.dat", os::FileOperation::Read, 2, os::FaultKind::IoError);
  EXPECT_FALSE(FFs.CopyFile(u"src.dat", u"dst.dat"));
  EXPECT_EQ(FFs.GetLastError(), os::kErrorReadFault);  // not hidden by the closes
  // The source's single fault has been used up, so this copy reads normally and stops at its first
  // write. The reported error must be that of the write.
  os::ArmFileFault(u"dst2.dat", os::FileOperation::Write, 1, os::FaultKind::DiskFull);
  EXPECT_FALSE(FFs.CopyFile(u"src.dat", u"dst2.dat"));
  EXPECT_EQ(FFs.GetLastError(), os::kErrorDiskFull);
}

TEST_F(OSFileSystem, CopyFromCopiesATreeBetweenFileSystems) {
  std::filesystem::create_directories(Path8("src/inner"));
  std::filesystem::create_directory(Path8("dst"));
  WriteBytes("src/a.tdbt", 40000);
  WriteBytes("src/inner/b.tdbi", 5);
  WriteBytes("src/empty", 0);
  TdwOSFileSystem source;
  // The source has its own base directory, so the empty path in the copy below means the whole of
  // src, while dst is resolved by FFs.
  source.SetBaseDirectory(FromUtf8(Path8("src")));
  // dst exists beforehand and receives the contents of the source directly. The inner directory is
  // created on the way, and a file without any bytes must arrive too.
  FFs.CopyFrom(source, u"", u"dst");
  EXPECT_EQ(ReadAll("dst/a.tdbt"), ReadAll("src/a.tdbt"));
  EXPECT_EQ(ReadAll("dst/inner/b.tdbi"), ReadAll("src/inner/b.tdbi"));
  EXPECT_TRUE(std::filesystem::exists(Path8("dst/empty")));
  // A second copy cannot create the directories again.
  EXPECT_THROW(FFs.CopyFrom(source, u"", u"dst"), EInOutError);
}

TEST_F(OSFileSystem, FlushFileBuffersWritesThroughAndReportsAFailedFlush) {
  const int32_t h = FFs.CreateFile(u"flushed.dat");
  ASSERT_GE(h, 0);
  ASSERT_EQ(FFs.FileWrite(h, 0, "abc", 3), 3);
  EXPECT_TRUE(FFs.FlushFileBuffers(h));
  os::ArmFileFault(u"flushed.dat", os::FileOperation::Flush, 1, os::FaultKind::IoError);
  EXPECT_FALSE(FFs.FlushFileBuffers(h));
  // The test asks only for some error code to be set, not for a particular one.
  EXPECT_NE(FFs.GetLastError(), 0u);
  EXPECT_TRUE(FFs.FlushFileBuffers(h)) << "the fault was for one flush";
  FFs.CloseFile(h);
  EXPECT_FALSE(FFs.FlushFileBuffers(h)) << "a closed handle";
}

// A source whose reads bring at most Limit bytes, as from a file that shrank after its size
// was taken.
class ShortReadFileSystem : public TdwOSFileSystem {
 public:
  int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override {
    // The request is reduced before it is passed on, so the call succeeds and brings fewer bytes
    // than asked for, with no error set.
    return TdwOSFileSystem::FileRead(Handle, Pos, Data, std::min(Count, Limit));
  }
  int32_t Limit = 0;
};

TEST_F(OSFileSystem, CopyFromRaisesOnAFailedOrShortReadInsteadOfLooping) {
  std::filesystem::create_directories(Path8("src"));
  WriteBytes("src/a.tdbt", 100000);
  ShortReadFileSystem source;
  source.SetBaseDirectory(FromUtf8(Path8("src")));
  struct Case {
    const char* name;
    // With 32768 bytes at most to a read, 100000 bytes need at least four reads, so the fault
    // armed for the second is reached. A limit of 0 would keep a copy that waits for the remaining
    // bytes running without end.
    int32_t limit;
    bool failRead;
  } cases[] = {{"failed read", 32768, true},
               {"read brings nothing", 0, false},
               {"read brings part", 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty target directory, free of the partial file the previous
    // failure may have left.
    std::filesystem::remove_all(Path8("dst"));
    std::filesystem::create_directory(Path8("dst"));
    source.Limit = c.limit;
    if (c.failRead) os::ArmFileFault(u"a.tdbt", os::FileOperation::Read, 2, os::FaultKind::IoError);
    try {
      FFs.CopyFrom(source, u"", u"dst");
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find(u"Cannot read source file \""), String::npos);
      // Only the armed fault has a system error to report. In the short-read cases nothing failed
      // in the system, so just the message is checked.
      if (c.failRead) {
        EXPECT_EQ(e.ErrorCode, static_cast<int>(os::kErrorReadFault));
      }
    }
    // Clears what is still armed, so that a fault one case did not use up cannot strike in the
    // next.
    os::DisarmFileFaults();
  }
}

// A file system made from the operating system's that sees every write.
class WriteCountingFileSystem : public TdwOSFileSystem {
 public:
  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    // The bytes are copied into the list at once, because Data belongs to the caller and may be
    // gone after the call.
    Writes.emplace_back(static_cast<const char*>(Data), static_cast<size_t>(Count));
    return TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
  }
  std::vector<std::string> Writes;
};

TEST_F(OSFileSystem, GatheredWriteIsOneWriteOfThePartsJoined) {
  // The empty part in the middle adds nothing and must not end the gathering early: 2 + 0 + 3
  // gives the 5 bytes expected.
  const os::WritePart parts[] = {{"ab", 2}, {"", 0}, {"cde", 3}};
  WriteCountingFileSystem counting;
  counting.SetBaseDirectory(FFs.GetBaseDirectory());
  // The operating system's file system writes in place; one made from it sees the write whole.
  for (TdwFileSystem* fs : {static_cast<TdwFileSystem*>(&FFs),
                            static_cast<TdwFileSystem*>(&counting)}) {
    const int32_t h = fs->CreateFile(u"gathered.dat");
    ASSERT_TRUE(TdwFileSystem::IsValidHandle(h));
    // Writing at position 1 of a new file leaves byte 0 as a gap, which reads back as zero. The
    // file is thus six bytes long.
    EXPECT_EQ(fs->FileWriteGather(h, 1, parts, 3), 5);
    char back[6] = {};
    EXPECT_EQ(fs->FileRead(h, 0, back, 6), 6);
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(std::string(back, 6), std::string("\0abcde", 6));
    fs->CloseFile(h);
  }
  // A derived class that overrides only FileWrite must still see gathered data, and see it as one
  // write, not as one for each part.
  EXPECT_EQ(counting.Writes, std::vector<std::string>{"abcde"});
}

TEST_F(OSFileSystem, FileSystemStreamReadsWritesAndSeeks) {
  {
    // The inner block closes the writing stream before the file is opened again below.
    TdwFileSystemStream stream(u"s.dat", kFileModeCreate, FFs);
    EXPECT_EQ(stream.Write("hello world", 11), 11);
    EXPECT_EQ(stream.Position(), 11);
    // Five back from the end of 11 bytes is position 6, where "world" starts.
    EXPECT_EQ(stream.Seek(-5, soEnd), 6);
    char buf[16] = {};
    EXPECT_EQ(stream.Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(stream.Read(buf, 1), 0);
    // The position was 11 and lies past the new end, so it is moved back to 5.
    stream.SetSize(5);
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Position(), 5);
    // The stream can also grow a file, which SetFileSize of the file system does not do.
    stream.SetSize(8);
    EXPECT_EQ(stream.Size(), 8);
  }
  TdwFileSystemStream reader(u"S.DAT", 64, FFs);
  EXPECT_EQ(reader.Size(), 8);
  EXPECT_EQ(reader.FileName(), u"S.DAT");
}

TEST_F(OSFileSystem, FileSystemStreamOpenAndCreateErrors) {
  try {
    TdwFileSystemStream missing(u"missing.dat", 64, FFs);
    ADD_FAILURE() << "no exception";
  } catch (const EdwFileNotFoundError& e) {
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the text.
    EXPECT_EQ(e.Message().rfind(u"Cannot open file \"", 0), 0u);
    // The name made absolute against the current directory, then the system's text.
    EXPECT_NE(e.Message().find(u"/missing.dat\". The system cannot find the file specified."),
              String::npos);
  }
  WriteBytes("busy.dat", 1);
  TdwFileSystemStream holder(u"busy.dat", 18, FFs);
  EXPECT_THROW(TdwFileSystemStream(u"busy.dat", 64, FFs), EFOpenError);
  try {
    // The clause for a missing file comes first, so a busy file wrongly reported as missing is
    // caught there and counted as a failure.
    TdwFileSystemStream(u"busy.dat", 64, FFs);
  } catch (const EdwFileNotFoundError&) {
    ADD_FAILURE() << "a sharing violation is no missing file";
  } catch (const EFOpenError&) {
  }
  EXPECT_THROW(TdwFileSystemStream(u"nodir/new.dat", kFileModeCreate, FFs), EFCreateError);
  // The open fails and gives -1, yet a stream made from a handle takes it without raising. Callers
  // must check the handle themselves.
  auto fromHandle = TdwFileSystemStream::CreateFromHandle(FFs.OpenFile(u"s.missing", 0), FFs);
  EXPECT_EQ(fromHandle->Handle(), -1);
}

TEST_F(OSFileSystem, OSHandleWrappers) {
  os::ScopedFile h(os::CreateFile(FromUtf8(Path8("w.dat")), os::kAccessRead | os::kAccessWrite,
                                  os::kShareRead | os::kShareWrite,
                                  os::CreateDisposition::CreateAlways));
  ASSERT_TRUE(h.Valid());
  // The new file is empty, so here setting the size makes it longer.
  EXPECT_TRUE(SetFileSizeTo(h.Get(), 100));
  EXPECT_EQ(GetFileSize64(h.Get()), 100);
  EXPECT_TRUE(LockFileRange(h.Get(), 0, 10));
  os::ScopedFile other(os::CreateFile(FromUtf8(Path8("w.dat")), os::kAccessRead | os::kAccessWrite,
                                      os::kShareRead | os::kShareWrite,
                                      os::CreateDisposition::OpenExisting));
  // Byte 9 falls in both ranges, so the second handle is refused with error 33 until the first one
  // unlocks.
  EXPECT_FALSE(LockFileRange(other.Get(), 9, 11));
  EXPECT_EQ(GetLastOSError(), 33u);
  EXPECT_TRUE(UnlockFileRange(h.Get(), 0, 10));
  EXPECT_TRUE(LockFileRange(other.Get(), 9, 11));
  // Clearing the last error first proves that the 6 checked at the end was set by the failed call,
  // and that raising the exception did not overwrite it.
  SetLastOSError(0);
  try {
    GetFileSize64(-5);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Windows cannot determine file size (6).");
  }
  EXPECT_EQ(GetLastOSError(), 6u);
}

TEST(MemoryFileSystem, LivesFromStartUpToShutdown) {
  // The memory file system is one object for the whole process, so this check holds only if no
  // earlier test has left it running.
  EXPECT_EQ(MemoryFileSystem(), nullptr);
  CreateMemoryFileSystem();
  TdwMemoryFileImpl* first = MemoryFileSystem();
  ASSERT_NE(first, nullptr);
  // A second call keeps the existing object, so pointers obtained before stay good.
  CreateMemoryFileSystem();  // once only
  EXPECT_EQ(MemoryFileSystem(), first);
  EXPECT_EQ(first->RootDirectory().Count(), 0);
  TdwMemoryDirectory dir;
  dir.Add(u"Árvíztűrő", std::make_unique<TdwMemoryDirectory>());
  // Letter case is ignored for accented letters too, which folding the ASCII letters alone would
  // not achieve.
  EXPECT_EQ(dir.IndexOf(u"ÁRVÍZTŰRŐ"), 0);
  EXPECT_EQ(dir.IndexOf(u"other"), -1);
  // After this call first points to a destroyed object and must not be used; a caller has to ask
  // MemoryFileSystem again.
  FreeMemoryFileSystem();
  EXPECT_EQ(MemoryFileSystem(), nullptr);
}

}  // namespace
}  // namespace doz
