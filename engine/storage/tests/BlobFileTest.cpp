// Tests of the memo and blob files: the stored bytes of headers, chains and line breaks, reuse of
// freed chains in both freeing modes, encryption, block sizes the page cache must serve, and
// damaged files (loops, broken links, impossible sizes) that must answer errors, never hang.
#include "engine/storage/DozBlobFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/tests/TableFileTestSupport.h"

namespace doz {
namespace {

using storagetest::Bytes;
using storagetest::LittleEndianAt;

class BlobFileTest : public storagetest::TableFiles {
 protected:
  std::unique_ptr<TDozMemoFile> NewMemo(const String& Name, int16_t Version = 6) {
    auto file = std::make_unique<TDozMemoFile>(MakeStorage(Name));
    file->SetVersion(Version);
    EXPECT_EQ(0, file->NewFile());
    EXPECT_EQ(0, file->Open(false, false));
    return file;
  }
  std::unique_ptr<TDozBlobFile> NewBlob(const String& Name, int32_t BlockSize,
                                        int16_t Version = 6) {
    auto file = std::make_unique<TDozBlobFile>(MakeStorage(Name));
    file->SetVersion(Version);
    file->SetBlockSize(BlockSize);
    EXPECT_EQ(0, file->NewFile());
    EXPECT_EQ(0, file->Open(false, false));
    return file;
  }
  std::unique_ptr<TDozBlobFile> OpenBlob(const String& Name) {
    auto file = std::make_unique<TDozBlobFile>(MakeStorage(Name));
    EXPECT_EQ(0, file->Open(false, false));
    return file;
  }
  static AnsiString Pattern(int32_t Size) {
    AnsiString s(static_cast<size_t>(Size), '\0');
    for (int32_t i = 0; i < Size; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
  }
};

TEST_F(BlobFileTest, MemoFillingOneBlockTakesASecondForTheTerminator) {
  auto memo = NewMemo(u"T.tdbm");
  const int32_t first = memo->WriteString(0, AnsiString(252, 'x'));
  EXPECT_EQ(1, first);
  memo->Flush();
  const Bytes b = FileBytes("T.tdbm");
  EXPECT_EQ((Bytes{3, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0}), Bytes(b.begin(), b.begin() + 12));
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}), Bytes(b.begin() + 512, b.begin() + 517));
  EXPECT_EQ(2, LittleEndianAt(b, 256, 4));
  AnsiString back;
  ASSERT_EQ(0, memo->ReadString(first, back));
  EXPECT_EQ(AnsiString(252, 'x'), back);
  EXPECT_EQ(252, memo->CalcMemoLength(first));
}

TEST_F(BlobFileTest, MemoLineBreaks) {
  auto memo = NewMemo(u"T.tdbm");
  const int32_t first = memo->WriteString(0, "a\r\nb");
  memo->Flush();
  const Bytes b = FileBytes("T.tdbm");
  EXPECT_EQ((Bytes{0x61, 0x0D, 0x62, 0x00}), Bytes(b.begin() + 260, b.begin() + 264));
  AnsiString s;
  ASSERT_EQ(0, memo->ReadString(first, s));
  EXPECT_EQ("a\r\nb", s);
  ASSERT_EQ(0, memo->ReadMemo(first, s, -1, true));
  EXPECT_EQ("a b", s);
  EXPECT_EQ(4, memo->CalcMemoLength(first));
  // A lone line feed is stored as a carriage return too; a line break passing MaxLen is dropped.
  const int32_t second = memo->WriteString(0, "ab\ncd");
  ASSERT_EQ(0, memo->ReadMemo(second, s, 3, false));
  EXPECT_EQ("ab", s);
  ASSERT_EQ(0, memo->ReadMemo(second, s, 4, false));
  EXPECT_EQ("ab\r\n", s);
  EXPECT_EQ(0, memo->WriteString(0, ""));
}

TEST_F(BlobFileTest, BlobOfTwoBlocks) {
  auto blob = NewBlob(u"T.tdbb", 512);
  const AnsiString value = Pattern(600);
  const int32_t first = blob->WriteString(0, value);
  EXPECT_EQ(1, first);
  blob->Flush();
  const Bytes b = FileBytes("T.tdbb");
  EXPECT_EQ((Bytes{2, 0, 0, 0, 0x58, 2, 0, 0}), Bytes(b.begin() + 512, b.begin() + 520));
  EXPECT_EQ(0, std::memcmp(b.data() + 520, value.data(), 504));
  EXPECT_EQ(0, std::memcmp(b.data() + 1028, value.data() + 504, 96));
  EXPECT_EQ(-1, LittleEndianAt(b, 1024, 4));
  AnsiString back;
  ASSERT_EQ(0, blob->ReadString(first, back));
  EXPECT_EQ(value, back);
  EXPECT_EQ(600, blob->CalcBlobLength(first));
  EXPECT_EQ(('B' << 8) | 'A', blob->ReadBlobType(first));
  EXPECT_EQ(0, blob->WriteString(0, ""));
}

class BlobRewrite : public BlobFileTest, public ::testing::WithParamInterface<int> {};

// Both freeing modes: by the chain's end (level 5 and up) and by the value's length (below).
TEST_P(BlobRewrite, RewriteReusesTheFreedBlocks) {
  const auto version = static_cast<int16_t>(GetParam());
  auto blob = NewBlob(u"T.tdbb", 512, version);
  auto memo = NewMemo(u"T.tdbm", version);
  int32_t a = blob->WriteString(0, Pattern(1200));  // 3 blocks
  int32_t m = memo->WriteString(0, AnsiString(600, 'm'));
  const int32_t last = blob->LastBlock();
  const int32_t memoLast = memo->LastBlock();
  a = blob->WriteString(a, Pattern(1100));
  m = memo->WriteString(m, AnsiString(500, 'n'));
  EXPECT_EQ(last, blob->LastBlock());
  EXPECT_EQ(memoLast, memo->LastBlock());
  AnsiString s;
  ASSERT_EQ(0, blob->ReadString(a, s));
  EXPECT_EQ(Pattern(1100), s);
  ASSERT_EQ(0, memo->ReadString(m, s));
  EXPECT_EQ(AnsiString(500, 'n'), s);
  // A shorter value leaves free blocks: the check sees a free list.
  a = blob->WriteString(a, "short");
  EXPECT_LE(blob->NextBlock(), blob->LastBlock());  // the blocks no longer needed are free
  ASSERT_EQ(0, blob->ReadString(a, s));
  EXPECT_EQ("short", s);
}

INSTANTIATE_TEST_SUITE_P(Versions, BlobRewrite, ::testing::Values(4, 6));

TEST_F(BlobFileTest, EmptyKeepsOnlyTheHeader) {
  auto blob = NewBlob(u"T.tdbb", 512);
  blob->WriteString(0, Pattern(3000));
  ASSERT_EQ(0, blob->Empty());
  EXPECT_EQ(1, blob->NextBlock());
  EXPECT_EQ(0, blob->LastBlock());
  EXPECT_EQ(1, blob->WriteString(0, "again"));
  blob->Flush();
  blob->Close();
  auto reopened = OpenBlob(u"T.tdbb");
  AnsiString s;
  ASSERT_EQ(0, reopened->ReadString(1, s));
  EXPECT_EQ("again", s);
}

TEST_F(BlobFileTest, EncryptedBlocksReadBack) {
  TDozBlowfishEncryption encryption(u"key");
  auto blob = std::make_unique<TDozBlobFile>(MakeStorage(u"E.tdbb"));
  blob->SetBlockSize(512);
  blob->SetEncryption(&encryption);
  ASSERT_EQ(0, blob->NewFile());
  ASSERT_EQ(0, blob->Open(false, false));
  const int32_t first = blob->WriteString(0, Pattern(700));
  blob->Flush();
  const Bytes b = FileBytes("E.tdbb");
  EXPECT_NE(0, std::memcmp(b.data() + 520, Pattern(700).data(), 100));
  EXPECT_EQ(512, LittleEndianAt(b, 8, 4));  // the header stays plain
  AnsiString s;
  ASSERT_EQ(0, blob->ReadString(first, s));
  EXPECT_EQ(Pattern(700), s);
}

// Block sizes: 0 stands for 4096; sizes that are no divisor of the tile open as well.
TEST_F(BlobFileTest, StoredBlockSizes) {
  for (const int32_t size : {1000, 4097, 65768, 24}) {
    const String name = Format(u"S%d.tdbb", {size});
    auto blob = NewBlob(name, size);
    const int32_t first = blob->WriteString(0, Pattern(3 * size));
    blob->Flush();
    blob->Close();
    auto reopened = OpenBlob(name);
    EXPECT_EQ(size, reopened->BlockSize());
    EXPECT_EQ(size, reopened->Storage().PageSize());
    EXPECT_FALSE(reopened->Damaged());
    AnsiString s;
    ASSERT_EQ(0, reopened->ReadString(first, s)) << size;
    EXPECT_EQ(Pattern(3 * size), s);
  }
  Bytes header(8192, 0);
  header[0] = 1;  // NextBlock 1, LastBlock 0, BlockSize 0
  storagetest::WriteFileBytes(PathOf("Z.tdbb"), header);
  auto zero = OpenBlob(u"Z.tdbb");
  EXPECT_EQ(4096, zero->BlockSize());
  EXPECT_EQ(4096, zero->Storage().PageSize());
  EXPECT_FALSE(zero->Damaged());
  EXPECT_EQ(1, zero->WriteString(0, "x"));
}

TEST_F(BlobFileTest, DamagedHeadersSetDamaged) {
  struct TCase {
    int32_t NextBlock, LastBlock, BlockSize;
  };
  for (const TCase c : {TCase{99, 0, 512}, TCase{1, 0, -5}, TCase{1, 0, 70000}, TCase{1, 0, 8},
                        TCase{1, -3, 512}}) {
    Bytes header(1024, 0);
    std::memcpy(header.data(), &c, 12);
    storagetest::WriteFileBytes(PathOf("D.tdbb"), header);
    auto blob = OpenBlob(u"D.tdbb");
    EXPECT_TRUE(blob->Damaged()) << c.NextBlock << " " << c.BlockSize;
    EXPECT_EQ(-113, blob->WriteString(0, "x"));
  }
  Bytes header(1024, 0);
  header[0] = 99;
  storagetest::WriteFileBytes(PathOf("D.tdbm"), header);
  TDozMemoFile memo(MakeStorage(u"D.tdbm"));
  ASSERT_EQ(0, memo.Open(false, false));
  EXPECT_TRUE(memo.Damaged());
  EXPECT_EQ(-112, memo.WriteString(0, "x"));
}

// Patches the little-endian int32 at Offset of a file.
void PatchInt(const std::string& Path, size_t Offset, int32_t Value) {
  Bytes b = storagetest::ReadFileBytes(Path);
  std::memcpy(b.data() + Offset, &Value, 4);
  storagetest::WriteFileBytes(Path, b);
}

TEST_F(BlobFileTest, LoopingAndBrokenChainsAnswerErrors) {
  {
    auto memo = NewMemo(u"L.tdbm");
    memo->WriteString(0, AnsiString(1000, 'z'));  // blocks 1..4
    memo->Flush();
  }
  PatchInt(PathOf("L.tdbm"), 3 * 256, 2);  // block 3 leads back to block 2
  {
    TDozMemoFile memo(MakeStorage(u"L.tdbm"));
    ASSERT_EQ(0, memo.Open(false, false));
    AnsiString s;
    EXPECT_EQ(-112, memo.ReadString(1, s));
    // A read answers for its value alone: its block number may be out of date.
    EXPECT_FALSE(memo.Damaged());
    EXPECT_EQ(-112, memo.CalcMemoLength(1));
  }
  {
    TDozMemoFile memo(MakeStorage(u"L.tdbm"));
    ASSERT_EQ(0, memo.Open(false, false));
    EXPECT_EQ(-112, memo.WriteString(1, "new"));  // freeing the looping chain
    EXPECT_TRUE(memo.Damaged());
    EXPECT_EQ(-112, memo.WriteString(0, "x"));
  }
  {
    auto blob = NewBlob(u"L.tdbb", 512);
    blob->WriteString(0, Pattern(2000));  // blocks 1..4
    blob->Flush();
  }
  PatchInt(PathOf("L.tdbb"), 3 * 512, 1);
  {
    auto blob = OpenBlob(u"L.tdbb");
    EXPECT_EQ(-113, blob->WriteString(1, "new"));  // freeing walks to the chain's end
  }
  PatchInt(PathOf("L.tdbb"), 2 * 512, 77);  // a block beyond LastBlock
  PatchInt(PathOf("L.tdbb"), 512 + 4, 1200);
  {
    auto blob = OpenBlob(u"L.tdbb");
    AnsiString s;
    EXPECT_EQ(-113, blob->ReadString(1, s));
    EXPECT_FALSE(blob->Damaged());
  }
  PatchInt(PathOf("L.tdbb"), 512 + 4, 0x7FFFFFF0);  // more than the file's blocks can hold
  {
    auto blob = OpenBlob(u"L.tdbb");
    AnsiString s;
    EXPECT_EQ(-113, blob->ReadString(1, s));
    EXPECT_EQ(-113, blob->CalcBlobLength(1));
    EXPECT_EQ(-113, blob->ReadString(9, s));  // no such block
  }
  PatchInt(PathOf("L.tdbb"), 4, 0x0FFFFFF0);  // LastBlock far beyond the file
  PatchInt(PathOf("L.tdbb"), 512 + 4, 0x7FFFFFF0);
  {
    auto blob = OpenBlob(u"L.tdbb");
    AnsiString s;
    EXPECT_EQ(-113, blob->ReadString(1, s));  // refused before anything is allocated
    EXPECT_TRUE(s.empty());
  }
}

TEST_F(BlobFileTest, BrokenFreeListIsDamage) {
  auto blob = NewBlob(u"F.tdbb", 512);
  const int32_t a = blob->WriteString(0, Pattern(1200));
  blob->WriteString(0, "keep");
  blob->WriteString(a, "");  // blocks 1..3 are free now
  blob->Flush();
  blob->Close();
  PatchInt(PathOf("F.tdbb"), 512, 0);  // the free block 1 names no next free block
  auto reopened = OpenBlob(u"F.tdbb");
  EXPECT_EQ(-113, reopened->WriteString(0, "x"));
  EXPECT_TRUE(reopened->Damaged());
}

TEST_F(BlobFileTest, BlockListAndCheck) {
  auto memo = NewMemo(u"C.tdbm");
  const int32_t a = memo->WriteString(0, AnsiString(300, 'a'));
  memo->WriteString(0, "b");
  TBlobBlockList list;
  int32_t count = 0, firstFree = 0;
  ASSERT_EQ(0, memo->CreateBlockList(list, count, firstFree));
  EXPECT_EQ(3, count);
  EXPECT_EQ(4, firstFree);
  EXPECT_FALSE(list[1].IsLast);
  EXPECT_TRUE(list[2].IsLast);
  EXPECT_EQ(2, list[1].NextBlockNo);
  EXPECT_EQ(0, memo->Check());
  memo->WriteString(a, "");
  EXPECT_EQ(0, memo->Check());  // a free list is no loop
}

TEST_F(BlobFileTest, AFileWithRoomForOneMoreBlockListsItsBlocks) {
  // Blocks 1 .. 30 in a file of 32 blocks' room: the last one is beyond LastBlock.
  auto memo = NewMemo(u"R.tdbm");
  memo->WriteString(0, AnsiString(30 * (kMemoBlockSize - 4) - 1, 'r'));
  memo->Flush();
  ASSERT_EQ(storagetest::ReadFileBytes(PathOf("R.tdbm")).size(), 32u * kMemoBlockSize);
  TBlobBlockList list;
  int32_t count = 0, firstFree = 0;
  EXPECT_EQ(0, memo->CreateBlockList(list, count, firstFree));
  EXPECT_EQ(30, count);
  EXPECT_EQ(0, memo->Check());
  memo->Close();
  // The value's last block names its first one: a loop.
  PatchInt(PathOf("R.tdbm"), 30 * kMemoBlockSize, 1);
  TDozMemoFile reopened(MakeStorage(u"R.tdbm"));
  ASSERT_EQ(0, reopened.Open(false, false));
  EXPECT_EQ(1, reopened.Check());
}

}  // namespace
}  // namespace doz
