// Tests of the record field codecs: the stored layout of each field kind with and without a
// null-flag byte, the OEM character fields of old tables, bounded string reads, and a round trip
// of random values of every value type through a record buffer at the table levels in use.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/dwDateTime.h"

namespace doz {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- layouts

TEST(FieldCodecs, FlagByteLeadsFromLevelSixAndTrailsBelow) {
  // One row of the layout table. Field holds the bytes expected in the five-byte field itself,
  // without the guard bytes the loop puts around it.
  struct Case {
    int16_t Level;
    bool IsNull;
    Bytes Field;
  };
  // The value 0x12345678 is stored low byte first, as 78 56 34 12. The flag is 1 when a value is
  // present and 0 for null, and it stands before the data at level 6 but after it at levels 4 and
  // 5. The null rows still show the value bytes, so a null write through this codec changes the
  // flag and not what is stored beside it.
  const Case Cases[] = {
      {6, false, {1, 0x78, 0x56, 0x34, 0x12}},
      {5, false, {0x78, 0x56, 0x34, 0x12, 1}},
      {6, true, {0, 0x78, 0x56, 0x34, 0x12}},
      {4, true, {0x78, 0x56, 0x34, 0x12, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "level " << C.Level << " null " << C.IsNull);
    // Seven bytes give the five-byte field at offset 1 one guard byte on each side. The 0xEE
    // filler makes a write that starts early or runs over visible in the front and back checks.
    Bytes Buffer(7, 0xEE);
    // The size passed, 5, counts the flag byte as well as the four data bytes. All the codecs here
    // take the whole field size and work out the data size from it.
    WriteInt32Field(Buffer.data(), 1, 5, true, C.Level, 0x12345678, C.IsNull);
    EXPECT_EQ(Bytes(Buffer.begin() + 1, Buffer.end() - 1), C.Field);
    EXPECT_EQ(Buffer.front(), 0xEE);
    EXPECT_EQ(Buffer.back(), 0xEE);
    // Starting from -1 proves that a null read sets the output to 0 instead of leaving the
    // caller's old value.
    int32_t Value = -1;
    EXPECT_EQ(ReadInt32Field(Buffer.data(), 1, 5, true, C.Level, Value), !C.IsNull);
    EXPECT_EQ(Value, C.IsNull ? 0 : 0x12345678);
    EXPECT_EQ(IsFieldNull(Buffer.data(), kColumnTypeInteger, 1, 5, true, C.Level), C.IsNull);
  }
}

// Level 1 stands for the old tables: the character 0xE4 is stored as the OEM byte 0x84 and comes
// back as 0xE4. The flag of a character field stays in the last byte at level 6 too, where an
// integer field has it first.
TEST(FieldCodecs, CharacterFieldKeepsItsFlagLastAndOldTablesStoreOem) {
  Bytes Field(2, 0);
  WriteCharField(Field.data(), 0, 2, true, 1, static_cast<char>(0xE4), false);
  EXPECT_EQ(Field, (Bytes{0x84, 1}));
  char Ch = 0;
  EXPECT_TRUE(ReadCharField(Field.data(), 0, 2, true, 1, Ch));
  EXPECT_EQ(static_cast<uint8_t>(Ch), 0xE4);

  WriteCharField(Field.data(), 0, 2, true, 6, 'x', false);
  EXPECT_EQ(Field, (Bytes{'x', 1}));
  // Nulling a field with a flag byte clears the flag alone, so the old 'x' is still in the data
  // byte. Code that looks at the data without testing the flag would take it for a live value.
  WriteNullField(Field.data(), 0, 2, kColumnTypeChar, true, 6);
  EXPECT_EQ(Field, (Bytes{'x', 0}));
  EXPECT_TRUE(IsFieldNull(Field.data(), kColumnTypeChar, 0, 2, true, 6));
  EXPECT_FALSE(ReadCharField(Field.data(), 0, 2, true, 6, Ch));
}

// A string field with a single data byte has no room for a length, so the byte is the text itself
// and 0 means an empty text. The test covers this form first without a flag byte and then with
// one.
TEST(FieldCodecs, SingleCharacterStringFieldHasNoPrefix) {
  Bytes Field = {0};
  // The starting text shows that reading an empty field assigns an empty string and does not
  // merely return true.
  AnsiString S = "unchanged";
  EXPECT_TRUE(ReadAnsiStringField(Field.data(), 0, 1, false, 6, S));
  EXPECT_EQ(S, "");
  const char* P = nullptr;
  int32_t Len = -1;
  // The reference form hands back a pointer and a length instead of filling a string. Len starts
  // at -1 so that the 0 must come from the call.
  EXPECT_TRUE(ReadAnsiStringFieldRef(Field.data(), 0, 1, false, 6, P, Len));
  EXPECT_EQ(Len, 0);
  // Two characters go into a field for one, so the write keeps 'y' and drops 'z' without raising
  // an error.
  WriteAnsiStringField(Field.data(), 0, 1, false, 6, "yz", false);
  EXPECT_TRUE(ReadAnsiStringField(Field.data(), 0, 1, false, 6, S));
  EXPECT_EQ(S, "y");

  // With a flag byte a one-byte string field places its flag by its level (first from level 6
  // on, last below), while the one-character field of code 0 keeps it last at every level.
  struct Case {
    int16_t Level;
    // The two layouts are listed side by side because both fields take two bytes and hold the same
    // character, yet differ at level 6: {1, 'q'} for the string and {'q', 1} for the character.
    // Reading one with the codec of the other would take the flag for text.
    Bytes StringLayout;  // "q" in a one-byte string field
    Bytes CharLayout;    // 'q' in a one-character field
  } Cases[] = {
      {5, {'q', 1}, {'q', 1}},
      {6, {1, 'q'}, {'q', 1}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Level);
    Bytes Flagged(2, 0xEE);
    WriteAnsiStringField(Flagged.data(), 0, 2, true, C.Level, "q", false);
    EXPECT_EQ(Flagged, C.StringLayout);
    EXPECT_TRUE(ReadAnsiStringField(Flagged.data(), 0, 2, true, C.Level, S));
    EXPECT_EQ(S, "q");
    Bytes Char(2, 0xEE);
    WriteCharField(Char.data(), 0, 2, true, C.Level, 'q', false);
    EXPECT_EQ(Char, C.CharLayout);
    char Ch = 0;
    EXPECT_TRUE(ReadCharField(Char.data(), 0, 2, true, C.Level, Ch));
    EXPECT_EQ(Ch, 'q');
    // The character #0 is the empty string, not null.
    WriteAnsiStringField(Flagged.data(), 0, 2, true, C.Level, "", false);
    // The return value tells null from empty here: true with an empty text means a stored value,
    // because the flag is 1 and only the data byte is 0.
    EXPECT_TRUE(ReadAnsiStringField(Flagged.data(), 0, 2, true, C.Level, S));
    EXPECT_EQ(S, "");
    EXPECT_TRUE(ReadAnsiStringFieldRef(Flagged.data(), 0, 2, true, C.Level, P, Len));
    EXPECT_EQ(Len, 0);
    // After the null write the same field must be refused by the reader and reported by
    // IsFieldNull, at either flag position.
    WriteNullField(Flagged.data(), 0, 2, kColumnTypeString, true, C.Level);
    EXPECT_FALSE(ReadAnsiStringFieldRef(Flagged.data(), 0, 2, true, C.Level, P, Len));
    EXPECT_TRUE(IsFieldNull(Flagged.data(), kColumnTypeString, 0, 2, true, C.Level));
  }
}

TEST(FieldCodecs, StringFieldsCutLongTextsToTheirCapacity) {
  struct Case {
    int32_t FieldSize;
    bool HasNullByte;
    // Capacity is the field size less the flag byte, if there is one, and less the prefix. For 21
    // with a flag it is 21 - 1 - 1 = 19. For 257 the data size is 256, so the prefix is one byte
    // and 255 remain; for 258 the data size is 257, the prefix grows to two bytes and the capacity
    // is still 255. For 300 without a flag it is 300 - 2 = 298.
    int32_t Capacity;
  };
  // Byte prefix up to a data size of 256, word prefix above.
  const Case Cases[] = {
      {21, true, 19}, {21, false, 20}, {257, true, 255}, {258, true, 255}, {300, false, 298}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.FieldSize);
    EXPECT_EQ(AnsiStringFieldCapacity(C.FieldSize, C.HasNullByte), C.Capacity);
    // The text is six characters longer than the field can take, so each case goes through the
    // cut. The different first letter shows that the start of the text is kept, not its end.
    AnsiString Long(C.Capacity + 6, 'q');
    Long[0] = 'a';
    // Both levels are tried because the flag moves from the end to the front at level 6 and shifts
    // the prefix and text by one byte, while the capacity must stay the same.
    for (int16_t Level : {5, 6}) {
      Bytes Buffer(C.FieldSize, 0xEE);
      WriteAnsiStringField(Buffer.data(), 0, C.FieldSize, C.HasNullByte, Level, Long, false);
      AnsiString S;
      EXPECT_TRUE(ReadAnsiStringField(Buffer.data(), 0, C.FieldSize, C.HasNullByte, Level, S));
      EXPECT_EQ(S, Long.substr(0, C.Capacity));
    }
  }
  // The size is a two-byte prefix, four UTF-16 units of two bytes and the flag, 11 in all. Six
  // characters are therefore cut to the first four, counted in units and not in bytes.
  Bytes Wide(2 + 2 * 4 + 1, 0);
  WriteWideStringField(Wide.data(), 0, 11, true, 6, u"abcdef", false);
  String W;
  EXPECT_TRUE(ReadWideStringField(Wide.data(), 0, 11, true, 6, W));
  EXPECT_EQ(W, u"abcd");
}

TEST(FieldCodecs, CorruptLengthPrefixesNeverReadPastTheField) {
  // Exactly sized buffers: a read past the field is a sanitizer error.
  AnsiString S;
  // The prefix claims 200 characters, but after the flag and the prefix only three bytes are left.
  // The reader must limit the length by the field size and return "abc".
  Bytes Flagged = {1, 200, 'a', 'b', 'c'};
  EXPECT_TRUE(ReadAnsiStringField(Flagged.data(), 0, 5, true, 6, S));
  EXPECT_EQ(S, "abc");
  // The word prefix reads as 65535 units, while the six-byte field has room for (6 - 2) / 2 = 2.
  Bytes Wide = {0xFF, 0xFF, 'x', 0, 'y', 0};
  String W;
  EXPECT_TRUE(ReadWideStringField(Wide.data(), 0, 6, false, 6, W));
  EXPECT_EQ(W, u"xy");
  // The reference reader applies the same limit. It returns a pointer into the record just past
  // the prefix, so the result is usable only while the buffer lives, and Len counts units: 2 here,
  // not 4 bytes.
  const uint8_t* P = nullptr;
  int32_t Len = 0;
  EXPECT_TRUE(ReadWideStringFieldRef(Wide.data(), 0, 6, false, 6, P, Len));
  EXPECT_EQ(Len, 2);
  EXPECT_EQ(P, Wide.data() + 2);
}

// The data size, after taking off the flag byte, picks the stored unit: two bytes hold minutes,
// four hold milliseconds and eight hold the ticks of the in-memory value.
TEST(FieldCodecs, TimeFieldsStoreMinutesMillisecondsOrTicksBySize) {
  const int64_t T = MsToTime(EncodeTimeMsChecked(9, 30, 45, 123));
  struct Case {
    int32_t FieldSize;
    bool HasNullByte;
    // For 9:30:45.123 the two-byte form holds 9 * 60 + 30 = 570 minutes, 0x023A. The four-byte
    // form holds 34245123 milliseconds, 0x020A8A03. The eight-byte form holds 342451230000 ticks,
    // 10000 to a millisecond.
    Bytes Data;  // without the flag
    // The minute form loses the seconds and milliseconds, so it reads back as 9:30:00.000; the
    // wider forms give T again unchanged.
    int64_t ReadBack;
  };
  const Case Cases[] = {
      {2, false, {0x3A, 0x02}, MsToTime(EncodeTimeMsChecked(9, 30, 0, 0))},
      {3, true, {0x3A, 0x02}, MsToTime(EncodeTimeMsChecked(9, 30, 0, 0))},
      {5, true, {0x03, 0x8A, 0x0A, 0x02}, T},
      {8, false, {0x30, 0x15, 0xAF, 0xBB, 0x4F, 0x00, 0x00, 0x00}, T},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.FieldSize);
    Bytes Field(C.FieldSize, 0xEE);
    WriteTimeField(Field.data(), 0, C.FieldSize, C.HasNullByte, 5, T, false);
    EXPECT_EQ(Bytes(Field.begin(), Field.begin() + C.Data.size()), C.Data);
    // Level 5 puts the flag after the data, so the last byte of the field must be 1.
    if (C.HasNullByte) {
      EXPECT_EQ(Field.back(), 1);
    }
    int64_t Read = -1;
    EXPECT_TRUE(ReadTimeField(Field.data(), 0, C.FieldSize, C.HasNullByte, 5, Read));
    EXPECT_EQ(Read, C.ReadBack);
  }
  // A size that fits no time form is neither written nor read.
  Bytes Odd(2, 0xEE);
  // With a flag byte in a field of two bytes, one data byte remains. The write still sets the
  // leading flag to 1 and leaves the data at 0xEE. The read then returns true because of the flag
  // but does not touch its output, so a true result alone does not prove that a time was
  // delivered.
  WriteTimeField(Odd.data(), 0, 2, true, 6, T, false);
  EXPECT_EQ(Odd, (Bytes{1, 0xEE}));
  int64_t Untouched = 77;
  EXPECT_TRUE(ReadTimeField(Odd.data(), 0, 2, true, 6, Untouched));
  EXPECT_EQ(Untouched, 77);
  // A time the field's width cannot hold raises error 81 and leaves the field: never cut.
  const int64_t Minute = MsToTime(60000);
  // Sizes 3 and 2 keep two data bytes, and 40000 minutes lies outside the signed range of -32768
  // to 32767, although it would fit an unsigned word. Sizes 5 and 4 keep four data bytes, and
  // 100000 minutes are 6000000000 milliseconds, above 2147483647. Both signs are tried.
  const std::pair<int32_t, int64_t> TooWide[] = {
      {3, 40000 * Minute}, {2, -40000 * Minute}, {5, 100000 * Minute}, {4, -100000 * Minute}};
  for (const auto& [Size, Value] : TooWide) {
    SCOPED_TRACE(Size);
    Bytes Field(static_cast<size_t>(Size), 0xEE);
    try {
      // The odd sizes in this table are those with a flag byte, so the flag argument follows from
      // the size.
      WriteTimeField(Field.data(), 0, Size, Size % 2 == 1, 5, Value, false);
      ADD_FAILURE() << "no error";
    } catch (const EDozEngine& E) {
      EXPECT_EQ(E.Code(), 81);
    }
    // The flag byte is compared along with the data, so the range check has to come before
    // anything is written.
    EXPECT_EQ(Field, Bytes(static_cast<size_t>(Size), 0xEE));
  }
}

// Without a flag byte some kinds use all zero bytes as null, while others have no null at all. The
// test checks the writer, the null test and the readers against this rule.
TEST(FieldCodecs, FieldsWithoutFlagByteUseTheirEmptyValueForNull) {
  Bytes Link = {0, 0, 0, 0};
  int32_t Value = -1;
  // The link is four bytes long in both calls, so the bool does not announce a flag byte. It
  // decides whether a zero link counts as null: with false the read gives the value 0, with true
  // it reports no value.
  EXPECT_TRUE(ReadLinkField(Link.data(), 0, 4, false, 6, Value));
  EXPECT_EQ(Value, 0);
  EXPECT_FALSE(ReadLinkField(Link.data(), 0, 4, true, 6, Value));

  struct Case {
    int16_t Code;
    int32_t Size;
    Bytes AfterWriteNull;  // from a field of 0xEE bytes
    bool IsNull;
  };
  // Link, date, enumeration and time stamp are zeroed and then count as null. For the memo and
  // integer kinds the null write leaves the 0xEE bytes alone and the field still counts as not
  // null, so a caller cannot rely on WriteNullField having had an effect.
  const Case Cases[] = {
      {kColumnTypeLink, 4, {0, 0, 0, 0}, true},
      {kColumnTypeDate, 4, {0, 0, 0, 0}, true},
      {kColumnTypeEnum, 1, {0}, true},
      {kColumnTypeTimeStamp, 8, Bytes(8, 0), true},
      {kColumnTypeMemo, 4, {0xEE, 0xEE, 0xEE, 0xEE}, false},
      {kColumnTypeInteger, 4, {0xEE, 0xEE, 0xEE, 0xEE}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Code);
    Bytes Field(C.Size, 0xEE);
    WriteNullField(Field.data(), 0, C.Size, C.Code, false, 6);
    EXPECT_EQ(Field, C.AfterWriteNull);
    EXPECT_EQ(IsFieldNull(Field.data(), C.Code, 0, C.Size, false, 6), C.IsNull);
  }
  Bytes Stamp(8, 0xEE);
  // The null argument wins over the value: the 5 and 6 are ignored and all eight bytes become
  // zero, which the read below reports as no value.
  WriteTimeStampField(Stamp.data(), 0, 8, false, 6, TDozTimeStamp{5, 6}, true);
  EXPECT_EQ(Stamp, Bytes(8, 0));
  TDozTimeStamp TS{9, 9};
  EXPECT_FALSE(ReadTimeStampField(Stamp.data(), 0, 8, false, 6, TS));
}

// ---- round trip of random values through a record buffer

using Rng = std::mt19937_64;

// A kind ties together the three things the round trip needs: how to get the data type, how to put
// a random value into a TDozDataValue, and how to read the raw bytes with the codecs. The last
// must not go through the type's own reading of the record, or the comparison would prove nothing.
struct Kind {
  const char* Name;
  // The type of the kind at a level (for the nullability asked).
  std::function<const TDozDataType*(bool Nullable, int16_t Level)> Type;
  // Writes a random non-null value.
  std::function<void(const TDozDataType&, TDozDataValue&, Rng&)> Write;
  // Reads the field with the codecs; true when what they read agrees with the value.
  std::function<bool(const uint8_t* Buffer, int32_t Offset, const TDozDataType&,
                     const TDozDataValue&)>
      CodecAgrees;
};

// Both bounds can be drawn, so callers pass the last valid value and not the one after it.
int64_t Uniform(Rng& R, int64_t Lo, int64_t Hi) {
  return std::uniform_int_distribution<int64_t>(Lo, Hi)(R);
}

const TDozDataType* Registered(int16_t Code, bool Nullable, int16_t Level) {
  return TDozDataType::GetDataType(Code, Nullable, Level);
}

// A kind per integer code, read back with the codec of its width.
Kind IntegerKind(const char* Name, int16_t Code, int64_t Lo, int64_t Hi) {
  // Code, Lo and Hi are captured by value because the lambdas stay in the returned Kind after this
  // function has ended.
  return {Name, [Code](bool N, int16_t L) { return Registered(Code, N, L); },
          [Lo, Hi](const TDozDataType& T, TDozDataValue& V, Rng& R) {
            T.SetInteger(V, Uniform(R, Lo, Hi));
          },
          [Code](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
            int32_t Size = T.DataSize();
            bool Flag = T.HasNullByte();
            int16_t L = T.Level();
            int64_t Got = 0;
            bool HasValue = false;
            // The column code selects the codec. Byte and boolean share the one-byte reader;
            // integer and record id fall to the four-byte reader in the default branch.
            switch (Code) {
              case kColumnTypeSmallInt: {
                int16_t X;
                HasValue = ReadInt16Field(B, O, Size, Flag, L, X);
                Got = X;
                break;
              }
              case kColumnTypeByte:
              case kColumnTypeBoolean: {
                uint8_t X;
                HasValue = ReadUInt8Field(B, O, Size, Flag, L, X);
                Got = X;
                break;
              }
              case kColumnTypeLink: {
                int32_t X;
                // The true in place of Flag asks for a zero link to be read as null. The link
                // values are drawn from 1 upward, so a zero can only come from a null.
                HasValue = ReadLinkField(B, O, Size, true, L, X);
                Got = X;
                break;
              }
              case kColumnTypeBigInt:
                HasValue = ReadInt64Field(B, O, Size, Flag, L, Got);
                break;
              default: {
                int32_t X;
                HasValue = ReadInt32Field(B, O, Size, Flag, L, X);
                Got = X;
                break;
              }
            }
            // For a null only the missing value is checked, and Got is left out of it. For a real
            // value both the presence and the number must agree.
            if (T.IsNull(V)) return !HasValue;
            return HasValue && Got == T.GetInteger(V);
          }};
}

// Serves dates, times and time stamps alike; the precision goes to the type and decides how finely
// a time is kept.
Kind DateTimeKind(const char* Name, int16_t Code, int16_t Precision) {
  return {Name,
          [Code, Precision](bool N, int16_t L) {
            return TDozDataType::GetDateTimeType(Code, N, Precision, L);
          },
          [Code](const TDozDataType& T, TDozDataValue& V, Rng& R) {
            // Days start at 1 and end with the day of the largest packed date, so a drawn date
            // stays in the range that can be stored and does not meet the zero that stands for
            // null.
            int32_t Day = static_cast<int32_t>(Uniform(R, 1, DateToDayNumber(kMaxPackedDate)));
            int32_t Ms = static_cast<int32_t>(Uniform(R, 0, kMsPerDay - 1));
            if (Code == kColumnTypeDate)
              T.SetDate(V, DayNumberToDate(Day));
            else if (Code == kColumnTypeTime)
              T.SetTime(V, MsToTime(Ms));
            else
              T.SetTimeStamp(V, TDozTimeStamp{DayNumberToDate(Day), Ms});
          },
          [Code](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
            int32_t Size = T.DataSize();
            bool Flag = T.HasNullByte();
            if (Code == kColumnTypeDate) {
              // There is no date codec in use here; the packed date is read as a plain integer.
              // The returned bool is ignored because a date without a flag byte reads as present
              // with the value 0. Testing D against 0 covers both forms of null.
              int32_t D = 0;
              ReadInt32Field(B, O, Size, Flag, T.Level(), D);
              return T.IsNull(V) ? D == 0 : D == T.GetDate(V);
            }
            if (Code == kColumnTypeTime) {
              int64_t Ticks = 0;
              bool HasValue = ReadTimeField(B, O, Size, Flag, T.Level(), Ticks);
              // The ticks are compared with what the value itself returns, not with the
              // milliseconds that were drawn, since a coarse precision cannot keep them all.
              return T.IsNull(V) ? !HasValue : HasValue && Ticks == T.GetTime(V);
            }
            TDozTimeStamp TS;
            bool HasValue = ReadTimeStampField(B, O, Size, Flag, T.Level(), TS);
            if (T.IsNull(V)) return !HasValue;
            return HasValue && TS.Date == T.GetTimeStamp(V).Date &&
                   TS.Time == T.GetTimeStamp(V).Time;
          }};
}

String RandomWideText(Rng& R, int32_t MaxLen) {
  String S(static_cast<size_t>(Uniform(R, 0, MaxLen)), u' ');
  // Units run from 1 to 0xFFFF, so a zero unit does not occur, but unpaired surrogates can. The
  // wide codecs must carry the units as they are, without checking or converting them.
  for (char16_t& C : S) C = static_cast<char16_t>(Uniform(R, 1, 0xFFFF));
  return S;
}

std::vector<Kind> AllKinds() {
  std::vector<Kind> Kinds = {
      IntegerKind("SmallInt", kColumnTypeSmallInt, -32768, 32767),
      IntegerKind("Byte", kColumnTypeByte, 0, 255),
      IntegerKind("Boolean", kColumnTypeBoolean, 0, 1),
      IntegerKind("Integer", kColumnTypeInteger, std::numeric_limits<int32_t>::min(),
                  std::numeric_limits<int32_t>::max()),
      IntegerKind("RecordId", kColumnTypeRecordId, 1, std::numeric_limits<int32_t>::max()),
      IntegerKind("Link", kColumnTypeLink, 1, std::numeric_limits<int32_t>::max()),
      IntegerKind("BigInt", kColumnTypeBigInt, std::numeric_limits<int64_t>::min(),
                  std::numeric_limits<int64_t>::max()),
      {"Float", [](bool N, int16_t L) { return Registered(kColumnTypeFloat, N, L); },
       [](const TDozDataType& T, TDozDataValue& V, Rng& R) {
         // A whole number of at most 2^52 is exact in a double, and ldexp changes only the
         // exponent. The results reach 2^92 at most, with no infinity or NaN, which is why the
         // check can compare with == and needs no tolerance.
         double X =
             std::ldexp(static_cast<double>(Uniform(R, -(int64_t{1} << 52), int64_t{1} << 52)),
                        static_cast<int>(Uniform(R, -80, 40)));
         T.SetDouble(V, X);
       },
       [](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
         double X = 0;
         bool HasValue = ReadDoubleField(B, O, T.DataSize(), T.HasNullByte(), T.Level(), X);
         return T.IsNull(V) ? !HasValue : HasValue && X == T.GetDouble(V);
       }},
      {"Enumeration",
       [](bool N, int16_t L) {
         return TDozDataType::GetEnumType(N, false, TDozEnumItems{{u"A", 1}, {u"B", 5}, {u"C", -3}},
                                          L);
       },
       [](const TDozDataType& T, TDozDataValue& V, Rng& R) {
         // These are the values of the items defined above. None of them is 0, which the stored
         // byte keeps for null.
         const int Values[] = {1, 5, -3};
         T.SetInteger(V, Values[Uniform(R, 0, 2)]);
       },
       [](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
         uint8_t X = 0;
         bool HasValue = ReadEnumField(B, O, 1, false, T.Level(), X);
         // The codec delivers an unsigned byte, so -3 arrives as 253. The cast to int8_t turns it
         // back to -3 before the comparison.
         return T.IsNull(V) ? !HasValue : HasValue && static_cast<int8_t>(X) == T.GetInteger(V);
       }},
      {"Guid", [](bool N, int16_t L) { return Registered(kColumnTypeGuid, N, L); },
       [](const TDozDataType& T, TDozDataValue& V, Rng& R) {
         TGUID G;
         G.D1 = static_cast<uint32_t>(R());
         G.D2 = static_cast<uint16_t>(R());
         G.D3 = static_cast<uint16_t>(R());
         for (uint8_t& X : G.D4) X = static_cast<uint8_t>(R());
         T.SetGuid(V, G);
       },
       [](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
         TGUID G;
         bool HasValue = ReadGuidField(B, O, T.DataSize(), T.HasNullByte(), T.Level(), G);
         return T.IsNull(V) ? !HasValue : HasValue && G == T.GetGuid(V);
       }},
      DateTimeKind("Date", kColumnTypeDate, 4),
      DateTimeKind("Time p1", kColumnTypeTime, 1),
      DateTimeKind("Time p2", kColumnTypeTime, 2),
      DateTimeKind("Time p3", kColumnTypeTime, 3),
      DateTimeKind("Time p4", kColumnTypeTime, 4),
      DateTimeKind("TimeStamp", kColumnTypeTimeStamp, 4),
      {"Char", [](bool N, int16_t L) { return Registered(kColumnTypeChar, N, L); },
       [](const TDozDataType& T, TDozDataValue& V, Rng& R) {
         // Zero is left out, and the upper half of the range is included, so characters that are
         // negative as a signed char are covered too.
         char C = static_cast<char>(Uniform(R, 1, 255));
         T.SetAnsiString(V, &C, 1);
       },
       [](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
         char C = 0;
         bool HasValue = ReadCharField(B, O, T.DataSize(), T.HasNullByte(), T.Level(), C);
         return T.IsNull(V) ? !HasValue : HasValue && AnsiString(1, C) == T.GetAnsiString(V);
       }},
  };
  // Length 1 gives the form without a prefix, and 255 and 256 lie on the two sides of the longest
  // length a one-byte prefix can count.
  for (int32_t MaxLen : {1, 10, 255, 256, 300}) {
    Kinds.push_back(
        {"VARCHAR",
         [MaxLen](bool N, int16_t L) {
           return TDozDataType::GetStringType(kColumnTypeString, N, MaxLen, String(), L);
         },
         [MaxLen](const TDozDataType& T, TDozDataValue& V, Rng& R) {
           // Up to three characters more than the column allows are drawn, so some texts have to
           // be cut. The check below uses the text the value holds after it was set, not S as
           // drawn here.
           AnsiString S(static_cast<size_t>(Uniform(R, 0, MaxLen + 3)), ' ');
           for (char& C : S) C = static_cast<char>(Uniform(R, 1, 255));
           T.SetAnsiString(V, S);
         },
         [](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
           AnsiString S;
           bool HasValue = ReadAnsiStringField(B, O, T.DataSize(), T.HasNullByte(), T.Level(), S);
           return T.IsNull(V) ? !HasValue : HasValue && S == T.GetAnsiString(V);
         }});
  }
  for (int32_t MaxLen : {1, 40, 300}) {
    Kinds.push_back(
        {"VARWCHAR",
         [MaxLen](bool N, int16_t L) {
           return TDozDataType::GetStringType(kColumnTypeWideString, N, MaxLen, String(), L);
         },
         [MaxLen](const TDozDataType& T, TDozDataValue& V, Rng& R) {
           T.SetWideString(V, RandomWideText(R, MaxLen + 3));
         },
         [](const uint8_t* B, int32_t O, const TDozDataType& T, const TDozDataValue& V) {
           String S;
           bool HasValue = ReadWideStringField(B, O, T.DataSize(), T.HasNullByte(), T.Level(), S);
           return T.IsNull(V) ? !HasValue : HasValue && S == T.GetWideString(V);
         }});
  }
  return Kinds;
}

// Random values of every kind are written through a value that refers into a record buffer of
// random bytes, at levels 4, 5 and 6, nullable or not: the bytes around the field stay as they
// were, a second reference reads the same value back, and the field codecs read the same field.
TEST(RecordRoundTrip, RandomValuesOfEveryTypeSurviveARecordBuffer) {
  // The fixed seed makes a failure repeatable. One generator feeds all the kinds in turn, so
  // adding or moving a kind changes the values drawn for the ones after it.
  Rng R(20240517);
  for (const Kind& K : AllKinds()) {
    for (int16_t Level : {4, 5, 6}) {
      for (bool Nullable : {false, true}) {
        const TDozDataType* T = K.Type(Nullable, Level);
        ASSERT_NE(T, nullptr) << K.Name;
        // Only the combinations a column definition accepts (a record id is never nullable).
        if (Nullable && !ColumnTypeMayBeNullable(T->ColumnType(), Level)) continue;
        for (int Round = 0; Round < 40; ++Round) {
          SCOPED_TRACE(testing::Message() << K.Name << " level " << Level << " nullable "
                                          << Nullable << " round " << Round);
          const int32_t Size = T->DataSize();
          // The offset varies from 0 to 16, odd values included, so fields are also read and
          // written at addresses not aligned to their type.
          const int32_t Offset = static_cast<int32_t>(Uniform(R, 0, 16));
          Bytes Record(static_cast<size_t>(Offset + Size + 16));
          // Random bytes instead of zeros make sure that nothing depends on a cleared record, for
          // example a flag or prefix that was not written.
          for (uint8_t& B : Record) B = static_cast<uint8_t>(R());
          const Bytes Before = Record;

          TDozDataValue Source;
          // About one nullable round in five writes a null. For a type that is not nullable the
          // test stops at the first operand and draws no number.
          if (Nullable && Uniform(R, 0, 4) == 0)
            T->SetNull(Source);
          else
            K.Write(*T, Source, R);

          TDozDataValue Field;
          // Field now refers to bytes inside Record, so Assign writes straight into the buffer.
          // Record must not be resized or destroyed while Field or Reread is in use.
          T->SetReference(Field, Record.data() + Offset);
          T->Assign(Field, Source, *T);

          for (size_t I = 0; I < Record.size(); ++I) {
            if (I < static_cast<size_t>(Offset) || I >= static_cast<size_t>(Offset + Size)) {
              ASSERT_EQ(Record[I], Before[I]) << "byte " << I << " outside the field";
            }
          }

          // A fresh reference sees only what is in the bytes, so anything kept in Field itself
          // cannot hide a bad write.
          TDozDataValue Reread;
          T->SetReference(Reread, Record.data() + Offset);
          // A mismatch ends the test here, because the comparison of values below makes sense only
          // when both sides agree on being null.
          ASSERT_EQ(T->IsNull(Reread), T->IsNull(Source));
          if (!T->IsNull(Source)) {
            EXPECT_EQ(TDozDataType::Compare(Reread, Source, *T, *T, 0), kCompareEqual);
          }
          // Agreement with Reread shows that the codecs and the data type read the same bytes
          // alike. Agreement with Source shows that what they read is what was meant to be stored.
          EXPECT_TRUE(K.CodecAgrees(Record.data(), Offset, *T, Reread));
          EXPECT_TRUE(K.CodecAgrees(Record.data(), Offset, *T, Source));
          EXPECT_EQ(
              IsFieldNull(Record.data(), T->ColumnType(), Offset, Size, T->HasNullByte(), Level),
              T->IsNull(Source));
          // The values are released at the end of the round, the two references while the buffer
          // they point into is still alive.
          T->DoneValue(Reread);
          T->DoneValue(Field);
          T->DoneValue(Source);
        }
      }
    }
  }
}

}  // namespace
}  // namespace doz
