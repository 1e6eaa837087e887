// The remote protocol's field encodings: exact bytes, the edge cases of the length-prefixed
// readers, reads past the end, and every writer read back by its reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/session/DozFormatter.h"

namespace doz {
namespace {

// Copies the whole stream from its first byte, whatever its position, so a test can compare right
// after writing without seeking back.
std::vector<uint8_t> Bytes(TdwMemoryStream& S) {
  const auto* P = static_cast<const uint8_t*>(S.Memory());
  return std::vector<uint8_t>(P, P + S.Size());
}

TEST(Formatter, FieldsAreLittleEndianAndUnpadded) {
  TdwMemoryStream S;
  TDozFormatter F(S);
  F.WriteInt16(1);
  F.WriteByte(0xAB);
  F.WriteInt32(0x01020304);
  F.WriteZTWideString(u"db");
  F.WriteLPWideString(u"");
  F.WriteBool(true);
  // Eighteen bytes: 1, 0 for the 16-bit number, 0xAB, then 4, 3, 2, 1; "db" as two 16-bit units
  // and a 16-bit zero; the empty text as a 32-bit count of 0; and 1 for true. No filler follows
  // the odd byte 0xAB.
  EXPECT_EQ(Bytes(S),
            (std::vector<uint8_t>{1, 0, 0xAB, 4, 3, 2, 1, 'd', 0, 'b', 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(Formatter, EmptyWideTextIsOnlyItsCount) {
  TdwMemoryStream S;
  TDozFormatter F(S);
  F.WriteLPWideString(u"");
  EXPECT_EQ(Bytes(S), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Formatter, LengthPrefixedWideTextTakesAtMostMaxLenAndLeavesTheRest) {
  TdwMemoryStream S;
  TDozFormatter F(S);
  F.WriteLPWideString(u"abcdef");
  S.SetPosition(0);
  // With a limit of 3 the terminator goes to index 3, so the buffer needs one character more than
  // the limit; the x at index 4 shows that nothing is written after it.
  char16_t Buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
  F.ReadLPWideString(Buffer, 3);
  EXPECT_EQ(String(Buffer), u"abc");
  EXPECT_EQ(Buffer[4], u'x');
  EXPECT_EQ(S.Position(), 4 + 3 * 2);  // after the third character
}

TEST(Formatter, ReadsPastTheEndRaiseAndMoveNothing) {
  TdwMemoryStream S;
  TDozFormatter F(S);
  F.WriteData("abc", 3);
  S.SetPosition(0);
  try {
    F.ReadInt32();
    FAIL() << "no exception";
  } catch (const EDozFormatter& E) {
    EXPECT_EQ(E.Message(), u"Formatter found end of stream");
  }
  EXPECT_EQ(S.Position(), 0);
  // Counts beyond the stream, negative counts and texts without a terminator are damage too.
  const std::vector<std::function<void(TDozFormatter&)>> Damaged = {
      [](TDozFormatter& G) {
        // Promises seven units where two bytes follow, so both length-prefixed readers run out and
        // must put the position back before the count.
        G.WriteInt32(7);
        G.WriteData("ab", 2);
      },
      [](TDozFormatter& G) { G.WriteInt32(-1); },
      [](TDozFormatter& G) { G.WriteData("a\0b", 3); },
  };
  for (size_t I = 0; I < Damaged.size(); ++I) {
    TdwMemoryStream D;
    TDozFormatter G(D);
    Damaged[I](G);
    D.SetPosition(0);
    // The first two streams go to the readers that take a count. The third holds a, 0, b, in which
    // no 16-bit zero stands, so the zero-terminated reader finds no end.
    if (I < 2) {
      EXPECT_THROW(G.ReadLPWide(1), EDozFormatter) << I;
      EXPECT_THROW(G.ReadLPBytes(1), EDozFormatter) << I;
      EXPECT_EQ(D.Position(), 0) << I;
    } else {
      EXPECT_THROW(G.ReadZTWide(10), EDozFormatter) << I;
    }
  }
}

TEST(Formatter, EveryWriterReadsBackThroughItsReader) {
  TdwMemoryStream S;
  TDozFormatter F(S);
  const uint8_t Raw[3] = {9, 8, 7};
  F.WriteInt16(-2);
  F.WriteWord(65535);
  F.WriteInt32(-70000);
  F.WriteInt64(INT64_MIN + 5);
  F.WriteByte(200);
  F.WriteBool(false);
  F.WriteData(Raw, 3);
  F.WriteLPData(Raw, 3);
  F.WriteLPAnsiString("any\xF5");
  F.WriteLPWideString(u"\u0151rt");
  F.WriteLPWideString(std::string_view("\xF5r"));  // 1250 for the 8-bit form
  F.WriteZTWideString(u"zt\u0171");
  F.WriteZTWideString(std::string_view("8b"));
  F.WritePAnsiChar("pc");
  F.WriteLPString(u"w");
  F.WritePChar(std::string_view("c"));
  // The stream carries no type marks, so the reads below must keep exactly the order of the writes
  // above.
  S.SetPosition(0);
  EXPECT_EQ(F.ReadInt16(), -2);
  EXPECT_EQ(F.ReadWord(), 65535);
  EXPECT_EQ(F.ReadInt32(), -70000);
  EXPECT_EQ(F.ReadInt64(), INT64_MIN + 5);
  EXPECT_EQ(F.ReadByte(), 200);
  EXPECT_FALSE(F.ReadBool());
  uint8_t Back[3] = {};
  F.ReadData(Back, 3);
  EXPECT_EQ(std::memcmp(Back, Raw, 3), 0);
  uint8_t LP[8] = {};
  EXPECT_EQ(F.ReadLPData(LP, 8), 3);
  EXPECT_EQ(std::memcmp(LP, Raw, 3), 0);
  char Ansi[10];
  F.ReadLPAnsiString(Ansi, 9);
  EXPECT_STREQ(Ansi, "any\xF5");
  EXPECT_EQ(F.ReadWideString(), u"\u0151rt");
  char Converted[10];
  F.ReadLPWideString(Converted, 9);
  EXPECT_STREQ(Converted, "\xF5r");
  char16_t Zt[10];
  F.ReadZTWideString(Zt, 9);
  EXPECT_EQ(String(Zt), u"zt\u0171");
  char Zt8[10];
  F.ReadZTWideString(Zt8, 9);
  EXPECT_STREQ(Zt8, "8b");
  EXPECT_STREQ(F.GetPAnsiChar(), "pc");
  EXPECT_EQ(F.ReadWideString(), u"w");
  EXPECT_STREQ(F.GetPAnsiChar(), "c");
  // Ending at the last byte shows that the readers together consumed what the writers produced,
  // terminators and counts included.
  EXPECT_EQ(S.Position(), S.Size());
}

TEST(Formatter, ZeroTerminatedTextIsConsumedWholeButCutToMaxLen) {
  TdwMemoryStream S;
  TDozFormatter F(S);
  F.WriteZTWideString(u"abcdef");
  F.WriteInt16(42);
  S.SetPosition(0);
  char16_t Buffer[3];
  // Unlike the length-prefixed reader, this one moves past the characters it drops: the buffer
  // gets "ab", and the next read starts at the number 42 behind the terminator.
  F.ReadZTWideString(Buffer, 2);
  EXPECT_EQ(String(Buffer), u"ab");
  EXPECT_EQ(F.ReadInt16(), 42);
  S.SetPosition(0);
  const void* Text = F.GetPWideChar();
  EXPECT_EQ(std::memcmp(Text, u"abcdef", 14), 0);
  EXPECT_EQ(F.ReadInt16(), 42);
  EXPECT_THROW(F.Skip(1), EDozFormatter);
}

}  // namespace
}  // namespace doz
