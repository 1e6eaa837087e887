/*
 * Checks the byte images that TdwMemory writes and reads at arbitrary byte offsets. Most tests
 * write into a block, compare its raw bytes with a literal image and read the value back, so an
 * error made alike in writer and reader still shows. Marker bytes such as 0xEE around a field
 * reveal writes outside it. The string tests cover one-byte prefixes (BP), two-byte prefixes (WP)
 * and zero termination (ZT), with limits that count characters, not bytes. The last tests cover
 * overlapping copies and the allocation calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/dwMemory.h"

namespace doz {
namespace {

using Bytes = std::vector<uint8_t>;

// The range from + n must lie within b; nothing here checks it.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + from, b.begin() + from + n);
}

TEST(ByteCodec, Int32AtOddOffsetIsLittleEndian) {
  Bytes block(16, 0xEE);
  TdwMemory::WriteInt32(block.data(), 3, 0x01020304);
  EXPECT_EQ(Slice(block, 3, 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(block[2], 0xEE);
  EXPECT_EQ(block[7], 0xEE);
  // The two lowest bytes, 04 03, read as 0x0304 = 772.
  EXPECT_EQ(TdwMemory::ReadInt16(block.data(), 3), 772);
  EXPECT_EQ(TdwMemory::ReadInt32(block.data(), 3), 0x01020304);
}

TEST(ByteCodec, IntegersRoundTripAtEveryOffset) {
  // The fields take 1 + 1 + 2 + 8 + 8 = 20 bytes, so offset 7 ends at byte 27 of 32. Eight
  // consecutive offsets put the 8-byte values at each possible alignment.
  for (int offset = 0; offset < 8; ++offset) {
    Bytes block(32, 0);
    uint8_t* p = block.data();
    TdwMemory::WriteInt8(p, offset, -5);
    TdwMemory::WriteUInt8(p, offset + 1, 250);
    TdwMemory::WriteInt16(p, offset + 2, -12345);
    TdwMemory::WriteInt64(p, offset + 4, -0x123456789ABCDEFLL);
    TdwMemory::WriteDouble(p, offset + 12, -2.5e300);
    EXPECT_EQ(TdwMemory::ReadInt8(p, offset), -5);
    EXPECT_EQ(TdwMemory::ReadUInt8(p, offset + 1), 250);
    EXPECT_EQ(TdwMemory::ReadInt16(p, offset + 2), -12345);
    EXPECT_EQ(TdwMemory::ReadInt64(p, offset + 4), -0x123456789ABCDEFLL);
    EXPECT_EQ(TdwMemory::ReadDouble(p, offset + 12), -2.5e300);
  }
  Bytes block(8, 0);
  TdwMemory::WriteInt64(block.data(), 0, 0x0102030405060708LL);
  EXPECT_EQ(block, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(ByteCodec, Real48ImagesOfOneAndMinusTwo) {
  // The first byte is the exponent with a bias of 129, and the top bit of the last byte is the
  // sign: 0x82 with 0x80 gives -(2^1) = -2, and 0x7F gives 2^-2 = 0.25. The 40 significant bits
  // fit a double, so exact comparison holds even where long double is no wider.
  const struct {
    Bytes image;
    long double value;
  } cases[] = {
      {{0x81, 0, 0, 0, 0, 0}, 1.0L},
      {{0x82, 0, 0, 0, 0, 0x80}, -2.0L},
      {{0x00, 0x12, 0x34, 0x56, 0x78, 0xFF}, 0.0L},  // exponent 0 is 0 whatever follows
      {{0x81, 0, 0, 0, 0, 0x40}, 1.5L},              // top fraction bit
      {{0x7F, 0, 0, 0, 0, 0}, 0.25L},
      {{0x81, 1, 0, 0, 0, 0}, 1.0L + 1.0L / 549755813888.0L},  // lowest fraction bit: 2^-39
  };
  for (const auto& c : cases) {
    // Offset 3 plus six bytes ends exactly at the end of the block.
    Bytes block(9, 0);
    std::memcpy(block.data() + 3, c.image.data(), 6);
    EXPECT_EQ(TdwMemory::ReadReal48(block.data(), 3), c.value);
  }
}

TEST(ByteCodec, Real48WriteStoresTheSixBytes) {
  Bytes block(8, 0xAA);
  TReal48 r;
  const uint8_t image[6] = {0x82, 0, 0, 0, 0, 0x80};
  std::memcpy(r.Bytes, image, 6);
  // The six bytes are stored as they are, without conversion, and the 0xAA on either side must
  // survive.
  TdwMemory::WriteReal48(block.data(), 1, r);
  EXPECT_EQ(block, (Bytes{0xAA, 0x82, 0, 0, 0, 0, 0x80, 0xAA}));
  EXPECT_EQ(TdwMemory::ReadReal48(block.data(), 1), -2.0L);
}

TEST(ByteCodec, GuidLayout) {
  TGUID g;
  g.D1 = 0x11223344;
  g.D2 = 0x5566;
  g.D3 = 0x7788;
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(0x90 + i);
  Bytes block(17, 0);
  TdwMemory::WriteGuid(block.data(), 1, g);
  // D1, D2 and D3 are stored little-endian, each reversed on its own, while D4 keeps its byte
  // order.
  EXPECT_EQ(Slice(block, 1, 16), (Bytes{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 0x90, 0x91,
                                        0x92, 0x93, 0x94, 0x95, 0x96, 0x97}));
  EXPECT_TRUE(TdwMemory::ReadGuid(block.data(), 1) == g);
}

TEST(ByteCodec, BPAnsiStringIsCutToMaxLen) {
  Bytes block(8, 0xEE);
  // The limit counts characters without the length byte, so 3 takes four bytes in the block.
  TdwMemory::WriteBPAnsiString(block.data(), 1, "abcdef", 3);
  EXPECT_EQ(Slice(block, 1, 5), (Bytes{0x03, 0x61, 0x62, 0x63, 0xEE}));
  EXPECT_EQ(TdwMemory::ReadBPAnsiString(block.data(), 1), "abc");
  TdwMemory::WriteBPAnsiString(block.data(), 0, "", -1);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(TdwMemory::ReadBPAnsiString(block.data(), 0), "");
}

TEST(ByteCodec, BPAnsiStringNegativeMaxLenMeans255) {
  Bytes block(300, 0);
  const std::string text(300, 'x');
  // A one-byte prefix cannot express more than 255, so even without a given limit the text is cut
  // from 300.
  TdwMemory::WriteBPAnsiString(block.data(), 0, text, -1);
  EXPECT_EQ(block[0], 255);
  EXPECT_EQ(TdwMemory::ReadBPAnsiString(block.data(), 0), std::string(255, 'x'));
}

TEST(ByteCodec, LongWPAnsiStringKeepsItsLength) {
  const std::string text(40000, 'q');
  Bytes block(40002, 0);
  TdwMemory::WriteWPAnsiString(block.data(), 0, text, -1);
  // 40000 is 0x9C40, stored low byte first. It exceeds 32767, so reading the prefix as a signed
  // 16-bit number would give a negative length.
  EXPECT_EQ(block[0], 0x40);
  EXPECT_EQ(block[1], 0x9C);
  EXPECT_EQ(TdwMemory::ReadWPAnsiString(block.data(), 0), text);
}

TEST(ByteCodec, WPWideStringCutAndZero) {
  Bytes block(16, 0xEE);
  // A limit of 0 stores an empty text, just the prefix; only a negative limit leaves the text
  // uncut.
  TdwMemory::WriteWPWideString(block.data(), 0, u"hello", 0);
  EXPECT_EQ(Slice(block, 0, 3), (Bytes{0, 0, 0xEE}));
  EXPECT_EQ(TdwMemory::ReadWPWideString(block.data(), 0), u"");
  TdwMemory::WriteWPWideString(block.data(), 1, u"h\u0151llo", 2);
  // The prefix counts characters: 2 stands for four bytes of text.
  EXPECT_EQ(Slice(block, 1, 7), (Bytes{2, 0, 'h', 0, 0x51, 0x01, 0xEE}));
  EXPECT_EQ(TdwMemory::ReadWPWideString(block.data(), 1), u"h\u0151");
  TdwMemory::WriteWPWideString(block.data(), 0, u"abc", -1);
  EXPECT_EQ(TdwMemory::ReadWPWideString(block.data(), 0), u"abc");
}

TEST(ByteCodec, ZTAnsiStringCutToMaxLen) {
  Bytes block(12, 0xEE);
  // The terminator comes on top of the limit, so a field for 3 characters needs 4 bytes.
  TdwMemory::WriteZTAnsiString(block.data(), 0, "abcdef", 3);
  EXPECT_EQ(Slice(block, 0, 5), (Bytes{0x61, 0x62, 0x63, 0x00, 0xEE}));
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(block.data(), 0), "abc");
  TdwMemory::WriteZTAnsiString(block.data(), 0, "abcdef", 10);
  EXPECT_EQ(Slice(block, 0, 8), (Bytes{0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x00, 0xEE}));
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(block.data(), 0), "abcdef");
}

TEST(ByteCodec, ZTWideStringAtOffsetSix) {
  Bytes block(20, 0xEE);
  TdwMemory::WriteZTWideString(block.data(), 6, u"\u0171xyz", 3);
  // Three characters and a two-byte terminator fill 8 bytes, and the z is cut.
  EXPECT_EQ(Slice(block, 6, 9), (Bytes{0x71, 0x01, 'x', 0, 'y', 0, 0, 0, 0xEE}));
  EXPECT_EQ(TdwMemory::ReadZTWideString(block.data(), 6), u"\u0171xy");
}

TEST(ByteCodec, StringWritersLeaveTheRestOfTheField) {
  Bytes block(10, 0xEE);
  TdwMemory::WriteWPAnsiString(block.data(), 0, "ab", 8);
  // The unused part is not padded, so a caller that needs a uniform field image must clear it
  // beforehand.
  EXPECT_EQ(block, (Bytes{2, 0, 'a', 'b', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// The bounded readers look at no byte beyond MaxLen characters: the buffers below are exactly
// as long as the field, so AddressSanitizer catches any read past them.
TEST(ByteCodec, BoundedZTReadersStopAtMaxLenOnUnterminatedBuffer) {
  std::unique_ptr<char[]> ansi(new char[4]{'w', 'x', 'y', 'z'});
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(ansi.get(), 0, 4), "wxyz");
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(ansi.get(), 1, 3), "xyz");
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(ansi.get(), 0, 2), "wx");
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(ansi.get(), 0, 0), "");
  // For the bounded readers a negative limit reads nothing, whereas the prefixed writers take it
  // as no given limit.
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(ansi.get(), 0, -1), "");

  std::unique_ptr<char16_t[]> wide(new char16_t[3]{u'a', u'\u0151', u'c'});
  EXPECT_EQ(TdwMemory::ReadZTWideString(wide.get(), 0, 3), u"a\u0151c");
  // The offset is in bytes but the limit in characters: 2 skips one char16_t, and two remain.
  EXPECT_EQ(TdwMemory::ReadZTWideString(wide.get(), 2, 2), u"\u0151c");

  // A terminator inside the bound ends the text as usual.
  std::unique_ptr<char[]> terminated(new char[4]{'a', 0, 'b', 'c'});
  EXPECT_EQ(TdwMemory::ReadZTAnsiString(terminated.get(), 0, 4), "a");
}

TEST(ByteCodec, BoundedPrefixedReadersCutACorruptLength) {
  // Each buffer holds the prefix plus exactly the allowed characters, so trusting the stored 200,
  // 65535 or 16 would read past its end.
  std::unique_ptr<uint8_t[]> bp(new uint8_t[4]{200, 'a', 'b', 'c'});
  EXPECT_EQ(TdwMemory::ReadBPAnsiString(bp.get(), 0, 3), "abc");
  std::unique_ptr<uint8_t[]> wp(new uint8_t[4]{0xFF, 0xFF, 'a', 'b'});
  EXPECT_EQ(TdwMemory::ReadWPAnsiString(wp.get(), 0, 2), "ab");
  std::unique_ptr<uint8_t[]> ww(new uint8_t[4]{0x10, 0x00, 'a', 0});
  EXPECT_EQ(TdwMemory::ReadWPWideString(ww.get(), 0, 1), u"a");
}

TEST(ByteCodec, CopyHandlesOverlapAndFill) {
  Bytes block{1, 2, 3, 4, 5, 6, 7, 8};
  // The target overlaps the source from above; a plain front-to-back byte copy would reread bytes
  // it had overwritten and give 1, 2, 1, 2, 1, 2, 1, 8.
  TdwMemory::Copy(block.data(), 0, block.data(), 2, 5);
  EXPECT_EQ(block, (Bytes{1, 2, 1, 2, 3, 4, 5, 8}));
  // Here the target lies below the source, the case that a back-to-front copy would spoil.
  TdwMemory::Copy(block.data(), 3, block.data(), 0, 4);
  EXPECT_EQ(block, (Bytes{2, 3, 4, 5, 3, 4, 5, 8}));
  const Bytes source{9, 8, 7};
  // This form takes the vector, a start index in it, the target and a count: 8 and 7 go to the
  // front.
  TdwMemory::Copy(source, 1, block.data(), 2);
  EXPECT_EQ(block, (Bytes{8, 7, 4, 5, 3, 4, 5, 8}));
  TdwMemory::Fill(block.data(), 5, 3, 0xAB);
  EXPECT_EQ(block, (Bytes{8, 7, 4, 5, 3, 0xAB, 0xAB, 0xAB}));
}

TEST(ByteCodec, AllocReallocKeepContents) {
  void* p = TdwMemory::AllocMemory(4, true);
  EXPECT_EQ(TdwMemory::ReadInt32(p, 0), 0);
  TdwMemory::WriteInt32(p, 0, 77);
  // The pointer is updated in place, since the block may move; other copies of the old address are
  // then invalid.
  TdwMemory::ReallocMemory(p, 4096);
  EXPECT_EQ(TdwMemory::ReadInt32(p, 0), 77);
  TdwMemory::FreeMemory(p);
  void* q = nullptr;
  // Reallocating a null pointer acts as a first allocation, and the result is freed the same way.
  TdwMemory::ReallocMemory(q, 8);
  EXPECT_NE(q, nullptr);
  TdwMemory::FreeMemory(q);
}

}  // namespace
}  // namespace doz
