// Memory and file streams.
#include "platform/runtime/Streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

namespace rtl {
namespace {

// Each test works in its own fresh directory. TearDown removes only f.bin before rmdir, which
// succeeds on an empty directory only, so a test that creates another file must delete it itself.
class TempFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so this must be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/rtl_streams_XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    FDir = pattern;
  }
  void TearDown() override {
    unlink((FDir + "/f.bin").c_str());
    rmdir(FDir.c_str());
  }
  String Name() const { return FromUtf8(FDir + "/f.bin"); }
  std::string FDir;
};

TEST(MemoryStream, ReadWriteSeekSize) {
  TMemoryStream m;
  EXPECT_EQ(m.Size(), 0);
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Position(), 5);
  // Two back from the end of 5 bytes is offset 3, which leaves "lo" for a read that asks for 8.
  EXPECT_EQ(m.Seek(-2, soEnd), 3);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");
  EXPECT_EQ(m.Read(buf, 8), 0);
  // Writing past the end fills the gap with zeros.
  m.SetPosition(7);
  m.WriteBuffer("!", 1);
  EXPECT_EQ(m.Size(), 8);
  // The length is passed explicitly because the expected bytes contain zeros: 5 letters, 2 filler
  // bytes at offsets 5 and 6, then the mark.
  EXPECT_EQ(std::memcmp(m.Memory(), "hello\0\0!", 8), 0);
  // Shrinking below the position pulls it back from 8 to the new end.
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  m.SetPosition(0);
  // Unlike Read, which answers a short count, ReadBuffer throws when it cannot deliver everything:
  // 3 bytes asked, 2 left.
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
}

TEST(MemoryStream, CapacityGrowsGeometrically) {
  TMemoryStream m;
  int growths = 0;
  int64_t capacity = m.Capacity();
  for (int i = 0; i < 100000; ++i) {
    m.WriteBuffer("x", 1);
    // Counts reallocations through changes of capacity. Doubling from 1 byte passes 100000 after
    // 17 doublings, while fixed steps of 1000 bytes would need 100.
    if (m.Capacity() != capacity) ++growths, capacity = m.Capacity();
  }
  EXPECT_EQ(m.Size(), 100000);
  EXPECT_LT(growths, 30);
}

TEST(MemoryStream, CopyFromAndStringStream) {
  TStringStream source("abcdef");
  EXPECT_EQ(source.DataString(), "abcdef");
  TMemoryStream dest;
  source.SetPosition(4);
  EXPECT_EQ(dest.CopyFrom(source, 0), 6);  // 0 copies everything from the start
  source.SetPosition(1);
  // A non-zero count copies from the source's current position, so "bc" lands behind the 6 bytes
  // already there.
  EXPECT_EQ(dest.CopyFrom(source, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.Memory()), 8), "abcdefbc");
  source.SetPosition(5);
  EXPECT_THROW(dest.CopyFrom(source, 3), EReadError);
}

TEST_F(TempFile, FileStreamCreatesReadsAndResizes) {
  {
    TFileStream f(Name(), fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4);
    EXPECT_EQ(f.Position(), 4);
  }
  {
    TFileStream f(Name(), fmOpenReadWrite | fmShareDenyNone);
    // Reopening keeps the 4 bytes left by SetSize; without this seek the write would not append,
    // and the result below would not be "0123ab".
    f.Seek(0, soEnd);
    f.WriteBuffer("ab", 2);
  }
  TFileStream f(Name(), fmOpenRead);
  char buf[16] = {};
  f.ReadBuffer(buf, 6);
  EXPECT_EQ(std::string(buf, 6), "0123ab");
  EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);  // opened for reading only
  TMemoryStream m;
  m.LoadFromFile(Name());
  EXPECT_EQ(m.Size(), 6);
}

TEST_F(TempFile, FileStreamErrorsNameTheFile) {
  using testing::StartsWith;
  using testing::ThrowsMessage;
  EXPECT_THAT([&] { TFileStream f(Name(), fmOpenRead); },
              ThrowsMessage<EFOpenError>(StartsWith("Cannot open file \"" + FDir + "/f.bin\". ")));
  // The parent directory does not exist, so creation itself has to fail.
  EXPECT_THAT([&] { TFileStream f(FromUtf8(FDir + "/missing/x"), fmCreate); },
              ThrowsMessage<EFCreateError>(StartsWith("Cannot create file \"")));
}

}  // namespace
}  // namespace rtl
