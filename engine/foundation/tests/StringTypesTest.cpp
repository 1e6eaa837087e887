// Tests of the text, binary and relation value types: string images in record buffers at both
// layouts, cutting, conversions and their errors, collation-aware comparison, LIKE matching,
// concatenation and case mapping, Hungarian text through code page 1250, and binary values.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozDataBinary.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "platform/runtime/Exceptions.h"
#include "engine/foundation/tests/TypedValue.h"

namespace doz {
namespace {

// The types come from a shared registry: equal arguments give the same object, which lets tests
// compare addresses. A bad length or an unknown collation raises from this call. The cast holds
// because the tests pass string column codes here.
const TDozStringType& StringType(int16_t Code, bool Nullable, int32_t MaxLength, int16_t Level,
                                 const String& Collation = String()) {
  return static_cast<const TDozStringType&>(
      *TDozDataType::GetStringType(Code, Nullable, MaxLength, Collation, Level));
}

const TDozDataType& CharType(bool Nullable, int16_t Level = 6) {
  return *TDozDataType::GetDataType(kColumnTypeChar, Nullable, Level);
}

using foundationtest::TTypedValue;

// Traces and failure messages are byte strings, so UTF-16 text is turned into UTF-8 before it is
// joined to them.
std::string Show(const String& S) {
  return ToUtf8(S);
}

// ---- Images in record buffers

TEST(StringImages, BoundedImagesAreTheRecordFieldLayoutOfTheirLevel) {
  struct Case {
    int16_t Code;
    bool Nullable;
    int32_t MaxLength;
    int16_t Level;
    // The size is the characters, the length prefix and the flag byte if nullable. For 8-bit
    // length 10 that is 10 + 1 + 1 = 12, for length 300 it is 300 + 2 + 1 = 303, and for UTF-16
    // length 100 it is 200 + 2 + 1 = 203.
    int32_t DataSize;
    int32_t PrefixAt;
    int32_t PrefixWidth;
    // Level 5 keeps the flag in the last byte of the field. Level 6 puts it first, which moves the
    // prefix and the characters up by one.
    int32_t FlagAt;  // -1: none
  };
  const Case Cases[] = {
      {kColumnTypeString, true, 10, 5, 12, 0, 1, 11},
      {kColumnTypeString, true, 10, 6, 12, 1, 1, 0},
      {kColumnTypeString, false, 10, 5, 11, 0, 1, -1},
      {kColumnTypeString, true, 300, 5, 303, 0, 2, 302},
      {kColumnTypeString, true, 300, 6, 303, 1, 2, 0},
      {kColumnTypeWideString, true, 100, 5, 203, 0, 2, 202},
      {kColumnTypeWideString, true, 100, 6, 203, 1, 2, 0},
      {kColumnTypeWideString, false, 100, 6, 202, 0, 2, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("code " + std::to_string(C.Code) + " length " + std::to_string(C.MaxLength) +
                 " level " + std::to_string(C.Level) + (C.Nullable ? " nullable" : ""));
    const TDozStringType& T = StringType(C.Code, C.Nullable, C.MaxLength, C.Level);
    ASSERT_EQ(T.DataSize(), C.DataSize);
    EXPECT_EQ(T.SizeByteCount(), C.PrefixWidth);

    // Two fields side by side: writing the first must not touch the second.
    std::vector<uint8_t> Record(static_cast<size_t>(C.DataSize) * 2, 0);
    // The second field is filled with a value the first write does not produce, so a write that
    // runs over shows at once.
    std::fill(Record.begin() + C.DataSize, Record.end(), 0xEE);
    TTypedValue Field(T);
    // From here the value has no buffer of its own and writes go straight into the record.
    T.SetReference(Field.V, Record.data());
    T.SetWideString(Field.V, u"abc");

    std::vector<uint8_t> Expected(static_cast<size_t>(C.DataSize), 0);
    // The prefix counts characters, not bytes, so it is 3 for UTF-16 as well. A two-byte prefix
    // has its low byte first, and the zero already there serves as its high byte.
    Expected[static_cast<size_t>(C.PrefixAt)] = 3;
    // For a nullable UTF-16 field at level 6 the characters start at 1 + 2 = 3, an odd offset. At
    // level 5 they start at 2.
    const int32_t CharsAt = C.PrefixAt + C.PrefixWidth;
    const int32_t Unit = C.Code == kColumnTypeWideString ? 2 : 1;
    // The letters are ASCII, so a UTF-16 unit is the letter followed by a zero byte, which the
    // vector already holds.
    for (int I = 0; I < 3; ++I) Expected[static_cast<size_t>(CharsAt + I * Unit)] = 'a' + I;
    // A flag of 1 means that the field has a value.
    if (C.FlagAt >= 0) Expected[static_cast<size_t>(C.FlagAt)] = 1;
    EXPECT_EQ(std::vector<uint8_t>(Record.begin(), Record.begin() + C.DataSize), Expected);
    EXPECT_EQ(Record[static_cast<size_t>(C.DataSize)], 0xEE);
    // GetSize counts the used part, not the whole field: a nullable UTF-16 "abc" gives 1 + 2 + 6 =
    // 9 while DataSize stays 203.
    EXPECT_EQ(T.GetSize(Field.V), (C.Nullable ? 1 : 0) + C.PrefixWidth + 3 * Unit);

    // The record field codecs read what the value wrote.
    if (C.Code == kColumnTypeString) {
      AnsiString Read;
      EXPECT_TRUE(ReadAnsiStringField(Record.data(), 0, C.DataSize, C.Nullable, C.Level, Read));
      EXPECT_EQ(Read, "abc");
    } else {
      String Read;
      EXPECT_TRUE(ReadWideStringField(Record.data(), 0, C.DataSize, C.Nullable, C.Level, Read));
      EXPECT_EQ(Read, u"abc");
    }

    if (C.Nullable) {
      // Null is told by the flag byte alone. The prefix still says 3 afterwards, so a reader must
      // test the flag before it uses the length.
      T.SetNull(Field.V);
      EXPECT_TRUE(T.IsNull(Field.V));
      EXPECT_TRUE(IsFieldNull(Record.data(), C.Code, 0, C.DataSize, true, C.Level));
      EXPECT_EQ(Record[static_cast<size_t>(C.PrefixAt)], 3) << "null keeps the length prefix";
    }
  }
}

TEST(StringImages, AValueReadsAFieldTheCodecWrote) {
  const TDozStringType& T = StringType(kColumnTypeWideString, true, 20, 6);
  std::vector<uint8_t> Record(static_cast<size_t>(T.DataSize()), 0);
  // The opposite direction of the test above: the codec writes the field and the value reads it in
  // place.
  WriteWideStringField(Record.data(), 0, T.DataSize(), true, 6, u"Győr", false);
  TTypedValue Field(T);
  T.SetReference(Field.V, Record.data());
  EXPECT_FALSE(T.IsNull(Field.V));
  EXPECT_EQ(Field.Text(), u"Győr");
  // Length is in characters, so the four letters give 4 although they take 8 bytes.
  EXPECT_EQ(T.GetLength(Field.V), 4);
}

TEST(StringImages, CalcMaxLengthInvertsDataSize) {
  for (bool Nullable : {false, true}) {
    // The range runs across 255 and 256, where the prefix of an 8-bit string grows from one byte
    // to two and the size jumps by two.
    for (int32_t Len = 1; Len <= 600; ++Len) {
      // Built as locals, not fetched through the registry, because nothing but their DataSize is
      // needed.
      TDozAnsiStringType Ansi(kColumnTypeString, Nullable, Len, String(), 5);
      ASSERT_EQ(TDozStringType::CalcMaxLength(kColumnTypeString, Nullable, Ansi.DataSize(), 5),
                Len);
      TDozWideStringType Wide(kColumnTypeWideString, Nullable, Len, String(), 6);
      ASSERT_EQ(TDozStringType::CalcMaxLength(kColumnTypeWideString, Nullable, Wide.DataSize(), 6),
                Len);
    }
  }
  // One prefix byte and 255 characters make 256, the largest field with a short prefix.
  EXPECT_EQ(TDozStringType::CalcMaxLength(kColumnTypeString, false, 256, 6), 255);
  // No 8-bit type that is not nullable has size 257: length 255 takes 256 bytes and length 256
  // takes 258. The answer is the longest text that fits, 255. With a flag byte, as in the next
  // check, 257 is an exact size.
  EXPECT_EQ(TDozStringType::CalcMaxLength(kColumnTypeString, false, 257, 6), 255);
  EXPECT_EQ(TDozStringType::CalcMaxLength(kColumnTypeString, true, 257, 6), 255);
  // The flag and the prefix take 3 of the 11 bytes, and the remaining 8 hold 4 UTF-16 characters.
  EXPECT_EQ(TDozStringType::CalcMaxLength(kColumnTypeWideString, true, 11, 6), 4);
}

// ---- Cutting and special values

TEST(StringValues, OverLongTextsAreCutToTheMaximumLength) {
  for (int16_t Code : {kColumnTypeString, kColumnTypeWideString}) {
    for (int16_t Level : {5, 6}) {
      SCOPED_TRACE("code " + std::to_string(Code) + " level " + std::to_string(Level));
      const TDozStringType& T = StringType(Code, true, 4, Level);
      TTypedValue Inline(T, u"abcdef");
      EXPECT_EQ(Inline.Text(), u"abcd");
      // Setting bytes must cut in the same way as setting UTF-16 text, whichever width the type
      // stores.
      T.SetAnsiString(Inline.V, AnsiString("uvwxyz"));
      EXPECT_EQ(T.GetAnsiString(Inline.V), "uvwx");

      // Through a reference the cut keeps the write inside the field (flag byte included).
      std::vector<uint8_t> Record(static_cast<size_t>(T.DataSize()) + 1, 0xEE);
      TTypedValue Field(T);
      // The record is one byte longer than the field, and that byte is the guard. At level 5 the
      // flag lies right behind the characters, so an uncut write of ten would first overwrite the
      // flag and then the guard.
      T.SetReference(Field.V, Record.data());
      T.SetWideString(Field.V, u"abcdefghij");
      EXPECT_EQ(Field.Text(), u"abcd");
      EXPECT_FALSE(T.IsNull(Field.V));
      EXPECT_EQ(Record.back(), 0xEE);
    }
  }
}

TEST(StringValues, SpecialValues) {
  const TDozStringType& T = StringType(kColumnTypeString, true, 5, 6);
  TTypedValue V(T);
  T.GetMaximum(V.V);
  // The maximum is a text of one character with code 0, not an empty one. The count constructor is
  // needed because a plain literal would end at the zero and give length 0.
  EXPECT_EQ(T.GetAnsiString(V.V), AnsiString(1, '\0'));
  T.GetDefault(V.V);
  EXPECT_FALSE(T.IsNull(V.V));
  EXPECT_EQ(T.GetLength(V.V), 0);
  // At level 6 the minimum of this nullable type is null. The type of level 3 below is nullable
  // too and still gets an empty string.
  T.GetMinimum(V.V);
  EXPECT_TRUE(T.IsNull(V.V));

  const TDozStringType& Old = StringType(kColumnTypeString, true, 5, 3);
  TTypedValue W(Old);
  Old.GetMinimum(W.V);
  EXPECT_FALSE(Old.IsNull(W.V)) << "below level 4 the minimum is the empty string";

  EXPECT_EQ(CharType(false).SqlName(), u"CHAR(1) NOT NULL");
  EXPECT_EQ(CharType(true).SqlName(), u"CHAR(1)");
  // A collation appears in the name when the type was given one. A memo has no length to show, so
  // the 0 passed for it is left out.
  EXPECT_EQ(StringType(kColumnTypeString, true, 12, 6, u"Hungarian").SqlName(),
            u"VARCHAR(12) COLLATE Hungarian");
  EXPECT_EQ(StringType(kColumnTypeWideString, true, 7, 6).SqlName(), u"VARWCHAR(7)");
  EXPECT_EQ(StringType(kColumnTypeMemo, true, 0, 6).SqlName(), u"LONGVARCHAR");
}

TEST(StringValues, UnboundedValuesGrowAndNeverWriteThroughAReference) {
  const TDozStringType& Memo = StringType(kColumnTypeWideMemo, true, 0, 6);
  ASSERT_TRUE(Memo.Unbounded());
  String Long(5000, u'x');
  // The closing letter is outside ASCII, so a copy that loses its end or narrows its characters
  // fails the comparison. The text is 5001 characters long.
  Long += u"ő";
  TTypedValue Source(Memo, Long);
  EXPECT_EQ(Source.Text(), Long);

  // A reference of an unbounded type has no field that bounds a write: writing gives the value
  // its own buffer and leaves the referenced image as it was.
  TTypedValue Ref(Memo);
  // This form of SetReference points at the image of another value and copies nothing, so Source
  // must stay alive while Ref reads from it.
  Memo.SetReference(Ref.V, Source.V, Memo);
  EXPECT_EQ(Ref.Text(), Long);
  Memo.SetWideString(Ref.V, Long + Long);
  EXPECT_EQ(Ref.Text(), Long + Long);
  EXPECT_EQ(Source.Text(), Long);
}

TEST(StringValues, CopiesAssignmentsAndConversionsIntoTheSameValue) {
  const TDozStringType& T = StringType(kColumnTypeString, true, 10, 6);
  TTypedValue A(T, u"alma");
  // Source and target are the same value. Releasing the target's buffer before the copy would
  // destroy the text being copied.
  A.Type.CopyTo(A.V, A.V);
  EXPECT_EQ(A.Text(), u"alma");
  T.ConvertFrom(A.V, A.V, T);
  EXPECT_EQ(A.Text(), u"alma");

  // A reference copies as a reference; releasing both frees nothing twice.
  std::vector<uint8_t> Record(static_cast<size_t>(T.DataSize()), 0);
  // Copy starts with a text of its own, so taking over the reference must also release that
  // buffer. Record is declared before both values and therefore outlives the references to it.
  TTypedValue Field(T), Copy(T, u"régi");
  T.SetReference(Field.V, Record.data());
  T.SetWideString(Field.V, u"körte");
  T.CopyTo(Field.V, Copy.V);
  EXPECT_TRUE(TDozDataType::IsReference(Copy.V));
  EXPECT_EQ(Copy.Text(), u"körte");

  // A longer type takes over a value of a shorter one: its buffer grows under the text it copies.
  const TDozStringType& Short = StringType(kColumnTypeString, true, 10, 5);
  const TDozStringType& Long = StringType(kColumnTypeString, true, 300, 5);
  TTypedValue S(Short, u"szilva");
  // The image has to be rebuilt, not just given more room. The short type has a one-byte prefix
  // with its characters at offset 1, while the long one has a two-byte prefix with them at offset
  // 2. The buffer must reach 300 + 2 + 1 = 303 bytes without losing the old text.
  Long.Assign(S.V, S.V, Short);
  EXPECT_EQ(Long.GetWideString(S.V), u"szilva");
  EXPECT_GE(S.V.YSize, Long.DataSize());
}

// ---- Conversions and their errors

template <class Fn>
std::pair<int, String> EngineError(Fn&& F) {
  // Exceptions of other kinds are not caught here. They leave the function and fail the calling
  // test.
  try {
    F();
  } catch (const EDozEngine& E) {
    return {E.Code(), E.Message()};
  }
  // Records the failure without leaving the test, so the remaining cases still run. The code 0
  // returned next then fails the comparison in the caller as well.
  ADD_FAILURE() << "no EDozEngine raised";
  return {0, String()};
}

TEST(StringConversions, ErrorsCarryTheirExactMessages) {
  struct Case {
    const char* What;
    // Held as a function and run later inside EngineError, since in some cases building the type
    // is already what raises.
    std::function<void()> Action;
    int Code;
    String Message;
  };
  // The two length limits come to the same number of bytes: 16382 UTF-16 characters take 32764,
  // the longest 8-bit text. The cases ask for one character more.
  const Case Cases[] = {
      {"null into a string that is not nullable",
       [] {
         const TDozStringType& T = StringType(kColumnTypeString, false, 10, 5);
         TTypedValue V(T);
         T.SetNull(V.V);
       },
       47, u"\"VARCHAR(10)\" does not accept NULL values"},
      {"null into a character that is not nullable",
       [] {
         TTypedValue V(CharType(false));
         V.Type.SetNull(V.V);
       },
       47, u"\"CHAR(1) NOT NULL\" does not accept NULL values"},
      {"8-bit string too long", [] { StringType(kColumnTypeString, true, 32765, 6); }, 189,
       u"String type has a length of 32765, which is outside the allowed range of 1 to 32764"},
      {"UTF-16 string too long", [] { StringType(kColumnTypeWideString, true, 16383, 6); }, 189,
       u"String type has a length of 16383, which is outside the allowed range of 1 to 16382"},
      {"unknown collation", [] { StringType(kColumnTypeString, true, 10, 6, u"Klingon"); }, 138,
       u"Collation \"Klingon\" does not exist"},
      {"implicit conversion between collations",
       [] {
         // The two types differ in collation alone. The message names the kinds of type, so it
         // reads the same on both sides of the arrow.
         const TDozStringType& From = StringType(kColumnTypeString, true, 10, 6);
         const TDozStringType& To = StringType(kColumnTypeString, true, 10, 6, u"Hungarian");
         TTypedValue A(From, u"x"), B(To);
         // The last argument allows explicit conversion. With false, a change of collation is
         // refused.
         TDozDataType::Convert(A.V, B.V, From, To, false);
       },
       44, u"Type mismatch: String->String"},
      {"null into a blob that is not nullable",
       [] {
         // A blob carries no length limit, so 0 is passed, and its message shows no length either.
         const TDozDataType& T = *TDozDataType::GetBinaryType(kColumnTypeBlob, false, 0, 6);
         TTypedValue V(T);
         T.SetNull(V.V);
       },
       47, u"\"LONGVARBINARY\" does not accept NULL values"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    auto [Code, Message] = EngineError(C.Action);
    EXPECT_EQ(Code, C.Code);
    EXPECT_EQ(Message, C.Message) << Show(Message);
  }
}

TEST(StringConversions, PlatformErrors) {
  TTypedValue Ch(CharType(true));
  try {
    // A character type holds one character, and two are refused instead of being cut as a string
    // type would do. The error is the platform's conversion error, not an engine error with a
    // code.
    Ch.Type.ConvertFromString(Ch.V, u"ab");
    ADD_FAILURE() << "no EConvertError";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), u"String too long");
  }
  const TDozStringType& T = StringType(kColumnTypeString, true, 10, 6);
  TTypedValue V(T, u"x");
  try {
    // Operand and result are the same value, so a refusal that came after a partial write would
    // show in the text checked below.
    T.CalculateWith(duoMinus, V.V, V.V, T);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), u"Cannot perform the operation on this data type.");
  }
  EXPECT_EQ(V.Text(), u"x") << "a refused operator leaves the value as it was";
}

TEST(StringConversions, CollationsConvertImplicitlyOnlyWithinTheirLocale) {
  const TDozStringType& Plain = StringType(kColumnTypeString, true, 10, 6);
  const TDozStringType& Hun = StringType(kColumnTypeString, true, 20, 6, u"Hungarian");
  const TDozStringType& HunCs = StringType(kColumnTypeString, true, 30, 6, u"Hungarian_CS");
  // From the built-in collation to a named one the conversion must be asked for. Between two
  // Hungarian collations it is implicit, even though they differ in case sensitivity.
  EXPECT_FALSE(TDozDataType::CanConvert(Plain, Hun, false));
  EXPECT_TRUE(TDozDataType::CanConvert(Plain, Hun, true));
  EXPECT_TRUE(TDozDataType::CanConvert(Hun, HunCs, false));

  TTypedValue A(Plain, u"ősz"), B(Hun);
  TDozDataType::Convert(A.V, B.V, Plain, Hun, true);
  EXPECT_EQ(B.Text(), u"ősz");
  // The common type is one of the two given types, not a new one, so the address is compared. The
  // 20 characters of Hun also have room for the 10 of Plain.
  EXPECT_EQ(TDozDataType::GetSuperType(Plain, Hun), &Hun);
  EXPECT_EQ(TDozDataType::GetSuperType(CharType(true), Hun), &Hun);
}

TEST(StringConversions, CharactersAndStringsConvertBothWays) {
  const TDozDataType& Ch = CharType(true);
  const TDozStringType& S = StringType(kColumnTypeString, true, 10, 5);
  TTypedValue C(Ch), T(S, u"é");
  TDozDataType::Convert(T.V, C.V, S, Ch, false);
  EXPECT_EQ(C.Text(), u"é");
  TTypedValue Back(S);
  TDozDataType::Convert(C.V, Back.V, Ch, S, false);
  EXPECT_EQ(Back.Text(), u"é");

  TTypedValue Empty(S, u"");
  // The target still holds the letter from the first conversion, so the null seen here must come
  // from this call.
  TDozDataType::Convert(Empty.V, C.V, S, Ch, false);
  EXPECT_TRUE(Ch.IsNull(C.V)) << "empty text gives null";
}

// ---- Hungarian text and code page 1250

TEST(StringCodePages, HungarianTextRoundTripsThrough1250) {
  const String Text = u"Árvíztűrő tükörfúrógép ŐŰ";
  // Code page 1250 uses one byte for each of these letters, so an index into the bytes is also an
  // index into the text: 6 and 8 are the two double-accented letters of the first word.
  const AnsiString Bytes = UnicodeToAnsi(Text, 1250);
  // The cast is needed where char is signed: 0xFB would otherwise be a negative number and never
  // equal the constant.
  ASSERT_EQ(static_cast<uint8_t>(Bytes[6]), 0xFB);  // ű
  ASSERT_EQ(static_cast<uint8_t>(Bytes[8]), 0xF5);  // ő

  const TDozStringType& Ansi = StringType(kColumnTypeString, true, 40, 6);
  TTypedValue A(Ansi, Text);
  EXPECT_EQ(Ansi.GetAnsiString(A.V), Bytes);
  EXPECT_EQ(A.Text(), Text);

  const TDozStringType& Hun = StringType(kColumnTypeString, true, 40, 6, u"Hungarian");
  TTypedValue H(Hun);
  // The setter that goes by the collation must store the same bytes as the plain conversion above,
  // since Hungarian uses 1250 as well.
  static_cast<const TDozAnsiStringType&>(Hun).SetAsWideString(H.V, Text);
  EXPECT_EQ(Hun.GetAnsiString(H.V), Bytes);

  const TDozStringType& Wide = StringType(kColumnTypeWideString, true, 40, 6);
  TTypedValue W(Wide);
  // Here the bytes are widened on the way in and narrowed again on the way out, both through 1250.
  Wide.SetAnsiString(W.V, Bytes);
  EXPECT_EQ(W.Text(), Text);
  EXPECT_EQ(Wide.GetAnsiString(W.V), Bytes);
}

// An 8-bit string type writes and reads its text through one code page, its collation's (1250
// for the built-in and Hungarian ones), so text comes back as it went in, whichever way it was set.
TEST(StringCodePages, TextReadsBackThroughTheCodePageItWasWrittenWith) {
  struct Case {
    const char16_t* Collation;
    const char16_t* Text;
    std::vector<uint8_t> Bytes;
    // Differs from Text where the code page lacks a character: the loss happens on writing, and
    // reading gives the question mark that was stored.
    const char16_t* ReadBack;
  };
  // The byte 0xF5 shows why the page matters. It is ő in the Hungarian and Polish page but õ in
  // the German one, so reading with the wrong page would give a different letter without any
  // error. A character missing from the page becomes 0x3F by itself, and its neighbours are kept.
  const Case Cases[] = {
      {u"", u"őű", {0xF5, 0xFB}, u"őű"},
      {u"Hungarian", u"őű", {0xF5, 0xFB}, u"őű"},
      {u"German", u"õé", {0xF5, 0xE9}, u"õé"},
      {u"German", u"őű", {0x3F, 0x3F}, u"??"},
      {u"German", u"õőé", {0xF5, 0x3F, 0xE9}, u"õ?é"},
      {u"Polish", u"łő", {0xB3, 0xF5}, u"łő"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Show(String(C.Collation) + u" " + C.Text));
    const auto& T = static_cast<const TDozAnsiStringType&>(
        StringType(kColumnTypeString, true, 10, 6, C.Collation));
    TTypedValue ByCollation(T), ByText(T);
    // The same text is stored through both setters, which must agree on the bytes and on what is
    // read back.
    T.SetAsWideString(ByCollation.V, C.Text);
    T.SetWideString(ByText.V, C.Text);
    // The loop runs over pointers, so the values are not copied.
    for (const TTypedValue* V : {&ByCollation, &ByText}) {
      const AnsiString Stored = T.GetAnsiString(V->V);
      EXPECT_EQ(std::vector<uint8_t>(Stored.begin(), Stored.end()), C.Bytes);
      EXPECT_EQ(Show(V->Text()), Show(C.ReadBack));
    }
    TTypedValue Wide(StringType(kColumnTypeWideString, true, 10, 6), C.Text), Assigned(T);
    // The third way in: the text comes from a UTF-16 value and is narrowed by the code page of the
    // target.
    T.Assign(Assigned.V, Wide.V, Wide.Type);
    EXPECT_EQ(Show(Assigned.Text()), Show(C.ReadBack)) << "assigned from a UTF-16 string";
  }
}

TEST(StringCodePages, ACharacterReadsBackAsTheCharacterItWasWrittenFrom) {
  const TDozDataType& Ch = CharType(true);
  for (char16_t C : {u'ő', u'Ű', u'é', u'a'}) {
    TTypedValue V(Ch);
    // The character is stored as one byte of page 1250, so ő must come back from 0xF5 and not as
    // the õ that Latin-1 has at that code.
    Ch.ConvertFromString(V.V, String(1, C));
    EXPECT_EQ(static_cast<uint8_t>(Ch.GetAnsiString(V.V)[0]),
              static_cast<uint8_t>(UnicodeCharToAnsi(C, 1250)));
    String Back;
    Ch.ConvertToString(V.V, Back);
    EXPECT_EQ(Back, String(1, C)) << Show(String(1, C));
  }
  TTypedValue E(Ch);
  // Sets the byte directly, without a conversion on the way in, so this checks the reading side
  // alone.
  Ch.SetAnsiString(E.V, AnsiString(1, static_cast<char>(0xE9)));
  EXPECT_EQ(E.Text(), String(1, u'\u00E9'));
}

// ---- Comparison

TEST(StringComparison, FollowsTheCollationAndTheCallersOptions) {
  struct Case {
    String Collation;
    String A;
    String B;
    TStrCmpOptions Options;
    int Expected;
  };
  // In Hungarian "cs" is a letter of its own that sorts after all words in plain c, so "csak"
  // follows "cukor". English compares s with u and gives the opposite. Case counts either through
  // a _CS collation or through the caller's option, and then the small letters come first.
  const Case Cases[] = {
      {u"Hungarian", u"csak", u"cukor", 0, kCompareGreater},
      {u"English", u"csak", u"cukor", 0, kCompareLess},
      {u"", u"abc", u"ABC", 0, kCompareEqual},
      {u"English_CS", u"abc", u"ABC", 0, kCompareLess},
      {u"English", u"abc", u"ABC", scoCaseSensitive, kCompareLess},
      {u"Hungarian", u"őrség", u"ŐRSÉG", 0, kCompareEqual},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Show(C.Collation) + ": " + Show(C.A) + " / " + Show(C.B));
    for (int16_t Code : {kColumnTypeString, kColumnTypeWideString}) {
      // A level-6 nullable UTF-16 image starts its characters at an odd offset.
      const TDozStringType& T = StringType(Code, true, 20, 6, C.Collation);
      TTypedValue A(T, C.A), B(T, C.B);
      EXPECT_EQ(TDozDataType::Compare(A.V, B.V, T, T, C.Options), C.Expected);
      // The swapped comparison must give the mirrored answer, with less and greater exchanged and
      // equal unchanged. Sorting and index searches depend on that symmetry.
      EXPECT_EQ(TDozDataType::Compare(B.V, A.V, T, T, C.Options), MirrorCompareResult(C.Expected));
    }
  }
}

TEST(StringComparison, MixedWidthsNullsAndCharacters) {
  const TDozStringType& Ansi = StringType(kColumnTypeString, true, 10, 6, u"Hungarian");
  const TDozStringType& Wide = StringType(kColumnTypeWideString, true, 10, 6, u"Hungarian");
  TTypedValue A(Ansi, u"cukor"), W(Wide, u"csak"), N(Ansi);
  Ansi.SetNull(N.V);
  // The 8-bit type alone does not accept the UTF-16 one, but the static check on the pair does.
  // Callers that mix widths must therefore go through the static functions.
  EXPECT_FALSE(Ansi.CanCompareTo(Wide));
  EXPECT_TRUE(TDozDataType::CanCompare(Ansi, Wide));
  EXPECT_EQ(TDozDataType::Compare(A.V, W.V, Ansi, Wide, 0), kCompareLess);
  EXPECT_EQ(TDozDataType::Compare(W.V, A.V, Wide, Ansi, 0), kCompareGreater);
  // A null operand gives an answer of its own, neither less nor greater nor equal.
  EXPECT_EQ(TDozDataType::Compare(N.V, A.V, Ansi, Ansi, 0), kCompareNull);

  const TDozDataType& Ch = CharType(false);
  TTypedValue X(Ch), Y(Ch);
  // 0xF5 is 245 and "z" is 122, so the first is greater. Read as signed char it would be -11 and
  // sort before the letter.
  Ch.SetAnsiString(X.V, AnsiString(1, static_cast<char>(0xF5)));
  Ch.SetAnsiString(Y.V, AnsiString("z"));
  EXPECT_EQ(TDozDataType::Compare(X.V, Y.V, Ch, Ch, 0), kCompareGreater) << "bytes are unsigned";
}

// ---- LIKE

TEST(StringMatching, TheUnderscoreArrivesAsMultiJokerAndMatchesOneCharacter) {
  struct Case {
    String Text;
    String Pattern;
    bool Expected;
  };
  // The percent sign takes any run of characters, including none, and the underscore exactly one.
  // A backslash, doubled in the C++ source, makes the next sign an ordinary character. Letters
  // match regardless of case under the built-in collation, and an empty pattern does not match a
  // text that has characters.
  const Case Cases[] = {
      {u"abbbc", u"a%c", true}, {u"abc", u"a_c", true},    {u"abbc", u"a_c", false},
      {u"a%c", u"a\\%c", true}, {u"abc", u"a\\%c", false}, {u"ÁRVÍZ", u"árv%", true},
      {u"", u"%", true},        {u"x", u"", false},
  };
  for (int16_t Code : {kColumnTypeString, kColumnTypeWideString}) {
    const TDozStringType& T = StringType(Code, true, 20, 6);
    for (const Case& C : Cases) {
      SCOPED_TRACE(Show(C.Text) + " LIKE " + Show(C.Pattern));
      TTypedValue V(T, C.Text), P(T, C.Pattern);
      // The sign for one character is passed first and the sign for any run second. Exchanging
      // them compiles just as well and changes the meaning.
      EXPECT_EQ(T.Matches(V.V, P.V, T, u'_', u'%', u'\\'), C.Expected);
    }
    // The roles follow the argument positions, not the characters.
    TTypedValue V(T, u"abbbc"), P(T, u"a%c");
    // With the two exchanged, the percent sign stands for exactly one character, and the three
    // letters between a and c no longer fit.
    EXPECT_FALSE(T.Matches(V.V, P.V, T, u'%', u'_', u'\\'));
    TTypedValue Null(T);
    T.SetNull(Null.V);
    // Null on either side counts as no match.
    EXPECT_FALSE(T.Matches(V.V, Null.V, T, u'_', u'%', u'\\'));
    EXPECT_FALSE(T.Matches(Null.V, P.V, T, u'_', u'%', u'\\'));
  }
}

// ---- Operators

TEST(StringOperators, ResultTypesOfConcatenation) {
  auto Result = [](const TDozDataType& A, const TDozDataType& B) {
    return TDozDataType::GetResultDataType(dboPlus, A, B);
  };
  const auto& V20000 = StringType(kColumnTypeString, false, 20000, 6);
  const auto* R = static_cast<const TDozStringType*>(Result(V20000, V20000));
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->ColumnType(), kColumnTypeString);
  // The lengths add up to 40000, which is cut to the longest length an 8-bit string may have.
  EXPECT_EQ(R->MaxLength(), 32764);
  // The result is nullable if an operand is, so two operands that are not nullable give one that
  // is not.
  EXPECT_FALSE(R->Nullable());

  const auto& Memo = StringType(kColumnTypeMemo, false, 0, 6);
  const auto& V3 = StringType(kColumnTypeString, true, 3, 6);
  // One unbounded operand makes the result unbounded, on whichever side it stands. It is nullable
  // here because of V3.
  EXPECT_EQ(Result(V3, Memo)->ColumnType(), kColumnTypeMemo);
  EXPECT_TRUE(Result(V3, Memo)->Nullable());

  const auto& W5 = StringType(kColumnTypeWideString, false, 5, 6);
  const auto* RW = static_cast<const TDozStringType*>(Result(V3, W5));
  ASSERT_NE(RW, nullptr);
  // One UTF-16 operand makes the result UTF-16, and the lengths add as characters: 3 + 5 = 8.
  EXPECT_EQ(RW->ColumnType(), kColumnTypeWideString);
  EXPECT_EQ(RW->MaxLength(), 8);
  EXPECT_EQ(Result(W5, StringType(kColumnTypeWideMemo, false, 0, 6))->ColumnType(),
            kColumnTypeWideMemo);
  // A null pointer means that the operator does not exist for the pair, so callers must test for
  // it before they use the type.
  EXPECT_EQ(Result(V3, CharType(true)), nullptr);
  EXPECT_EQ(TDozDataType::GetResultDataType(dboMinus, V3, V3), nullptr);
}

TEST(StringOperators, ConcatenationIntoAnOperandAFieldOrAShorterResult) {
  for (int16_t Code : {kColumnTypeString, kColumnTypeWideString}) {
    SCOPED_TRACE("code " + std::to_string(Code));
    const auto& T3 = StringType(Code, true, 3, 5);
    const auto& T2 = StringType(Code, false, 2, 5);
    // Lengths 3 and 2 give a result of 5, which is nullable because T3 is.
    const TDozDataType& R = *TDozDataType::GetResultDataType(dboPlus, T3, T2);

    // The result is the left operand: its text is taken before it is rewritten.
    TTypedValue Left(T3, u"abc"), Right(T2, u"dé");
    // The left value serves as operand and result. Its 8-bit buffer was made for 3 + 2 = 5 bytes
    // and the result needs 5 + 2 = 7, so it has to grow while its text is still wanted.
    TDozDataType::Calculate(dboPlus, Left.V, Right.V, Left.V, T3, T2, R);
    EXPECT_EQ(R.GetWideString(Left.V), u"abcdé");

    // A shorter result type cuts.
    const auto& T4 = StringType(Code, true, 4, 5);
    TTypedValue A(T3, u"abc"), B(T2, u"de"), Cut(T4);
    // The result type is passed explicitly and need not be the one the operator would choose. Of
    // the five characters the first four are kept.
    TDozDataType::Calculate(dboPlus, A.V, B.V, Cut.V, T3, T2, T4);
    EXPECT_EQ(Cut.Text(), u"abcd");

    // A null operand makes the result null.
    TTypedValue Null(T3), Out(R);
    T3.SetNull(Null.V);
    // The right operand still has a text, and the null on the left decides all the same.
    TDozDataType::Calculate(dboPlus, Null.V, B.V, Out.V, T3, T2, R);
    EXPECT_TRUE(R.IsNull(Out.V));

    // A result that refers to a field: UTF-16 writes through (an index key being filled), 8-bit
    // takes a buffer of its own and leaves the field alone.
    std::vector<uint8_t> Key(static_cast<size_t>(R.DataSize()), 0);
    TTypedValue Ref(R);
    R.SetReference(Ref.V, Key.data());
    TDozDataType::Calculate(dboPlus, A.V, B.V, Ref.V, T3, T2, R);
    EXPECT_EQ(R.GetWideString(Ref.V), u"abcde");
    // At level 5 the prefix is the first byte of the field. It reads 5 once "abcde" has been
    // written there and stays 0 if the key was left alone.
    bool Written = Key[0] == 5;
    EXPECT_EQ(Written, Code == kColumnTypeWideString);
    // The 8-bit result is no longer a reference afterwards, so code that fills a key in this way
    // must copy the value into the field itself.
    EXPECT_EQ(TDozDataType::IsReference(Ref.V), Code == kColumnTypeWideString);
  }
}

TEST(StringOperators, CaseMappingFollowsTheCollation) {
  struct Case {
    int16_t Code;
    String Collation;
  };
  // The built-in collation maps the 8-bit codes by its Latin-1 rule, which turns the 1250 codes
  // of ő and ű into those of Ő and Ű; a system locale maps the characters.
  const Case Cases[] = {{kColumnTypeString, u""},
                        {kColumnTypeString, u"Hungarian"},
                        {kColumnTypeWideString, u"Hungarian"}};
  for (const Case& C : Cases) {
    SCOPED_TRACE("code " + std::to_string(C.Code) + " " + Show(C.Collation));
    const auto& T = StringType(C.Code, true, 30, 6, C.Collation);
    TTypedValue V(T, u"árvíztűrő tükörfúrógép");
    // Operand and result are the same value, so the mapping must not lose text that it has still
    // to read.
    T.CalculateWith(duoStringUpper, V.V, V.V, T);
    EXPECT_EQ(V.Text(), u"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    TTypedValue L(T);
    // Starts from the capitals just made and writes into a fresh value. The original text must
    // come back, double-accented letters included.
    T.CalculateWith(duoStringLower, L.V, V.V, T);
    EXPECT_EQ(L.Text(), u"árvíztűrő tükörfúrógép");
    // Case mapping does not change the length, so the type itself is the result type and not
    // merely an equal one.
    EXPECT_EQ(T.GetResultDataType(duoStringUpper), &T);
  }
}

TEST(StringTypes, TwinTypesKeepLengthAndCollation) {
  const auto& Memo = StringType(kColumnTypeMemo, false, 0, 5, u"Hungarian");
  // The twin differs in nullability alone. Losing the collation here would silently change how its
  // values compare and which code page they use.
  const auto& Twin = static_cast<const TDozStringType&>(*Memo.GetNullableType(true));
  EXPECT_TRUE(Twin.Nullable());
  EXPECT_EQ(Twin.CollationName(), u"Hungarian");
  const auto& V = StringType(kColumnTypeWideString, true, 33, 5);
  const auto& V6 = static_cast<const TDozStringType&>(*V.GetLevelType(6));
  EXPECT_EQ(V6.Level(), 6);
  EXPECT_EQ(V6.MaxLength(), 33);
  // The level twin is the registry's own object, so comparing types by address keeps working after
  // a change of level.
  EXPECT_EQ(&V6, &StringType(kColumnTypeWideString, true, 33, 6));
}

// ---- Binary and relation

TEST(BinaryTypes, BytesBuffersAndNull) {
  const TDozDataType& Blob = *TDozDataType::GetBinaryType(kColumnTypeBlob, true, 0, 6);
  EXPECT_EQ(Blob.DataSize(), 4);
  // The type is nullable but has no flag byte: a blob is null when it has no bytes, as the call
  // with two empty sources shows further down.
  EXPECT_FALSE(Blob.HasNullByte());
  TTypedValue V(Blob);
  const uint8_t First[] = {1, 2, 3}, Second[] = {4, 5};
  // The two sources come first and then their lengths. The value receives them joined, 3 + 2 = 5
  // bytes.
  Blob.SetBytes(V.V, First, Second, 3, 2);
  EXPECT_EQ(Blob.GetSize(V.V), 5);
  EXPECT_EQ(Blob.GetAnsiString(V.V), AnsiString("\x01\x02\x03\x04\x05"));

  // Copying a value onto itself must keep its bytes, so the old buffer may not be released first.
  Blob.CopyTo(V.V, V.V);
  EXPECT_EQ(Blob.GetAnsiString(V.V), AnsiString("\x01\x02\x03\x04\x05"));
  // Sources inside the value's own bytes, growing the buffer.
  Blob.SetBytes(V.V, V.V.BinaryValue.Blob + 3, V.V.BinaryValue.Blob, 2, 5);
  // The first source was the tail 4, 5 and the second all five old bytes, which gives seven. Both
  // pointed into the buffer being replaced, so it had to stay readable until the new one was
  // filled.
  EXPECT_EQ(Blob.GetAnsiString(V.V), AnsiString("\x04\x05\x01\x02\x03\x04\x05"));

  TTypedValue Copy(Blob);
  Blob.CopyTo(V.V, Copy.V);
  EXPECT_EQ(Blob.GetAnsiString(Copy.V), Blob.GetAnsiString(V.V));

  // Sizes whose sum leaves the 32-bit length are refused and change nothing.
  EXPECT_THROW(Blob.SetBytes(V.V, First, Second, std::numeric_limits<int32_t>::max(), 2),
               std::bad_alloc);
  // The lengths were the largest 32-bit value and 2, far more than the arrays hold. The sum must
  // therefore be checked before a single byte is read or the old content is released.
  EXPECT_EQ(Blob.GetSize(V.V), 7);

  Blob.SetBytes(V.V, nullptr, nullptr, 0, 0);
  EXPECT_TRUE(Blob.IsNull(V.V));
  EXPECT_EQ(Copy.V.BinaryValue.BlobLength, 7) << "copies own their bytes";

  // Assigning a value of another kind leaves a binary unchanged.
  const TDozStringType& S = StringType(kColumnTypeString, true, 5, 6);
  // The mismatch raises no error. A caller that needs to know must check beforehand whether the
  // types convert.
  TTypedValue Text(S, u"abc");
  Blob.Assign(Copy.V, Text.V, S);
  EXPECT_EQ(Copy.V.BinaryValue.BlobLength, 7);
}

TEST(BinaryTypes, InlineBinaryAndCommonTypes) {
  TDozBinaryType Inline(kColumnTypeBinary, true, 10, 6);
  // Unlike a blob, which takes 4 bytes in the record whatever it holds, this type reserves room
  // for all its 10 bytes and 5 more. It also has a flag byte for null.
  EXPECT_EQ(Inline.DataSize(), 15);
  EXPECT_TRUE(Inline.HasNullByte());
  TDozBinaryType Larger(kColumnTypeBinary, true, 20, 6);
  // The larger of the two is returned as the object itself, so no bytes are lost in converting to
  // the common type.
  EXPECT_EQ(TDozDataType::GetSuperType(Inline, Larger), &Larger);
  EXPECT_TRUE(TDozDataType::CanConvert(Inline, Larger, false));
  // The factory does not supply this kind, which is why the types above are built directly as
  // locals.
  EXPECT_EQ(TDozDataType::GetBinaryType(kColumnTypeBinary, true, 10, 6), nullptr);
}

TEST(RelationType, HasNoDataAndIsNeverNull) {
  const TDozDataType& R = *TDozDataType::GetDataType(kColumnTypeRelation, true, 6);
  EXPECT_EQ(R.SqlName(), u"Relation");
  TTypedValue V(R);
  R.SetNull(V.V);
  // The type was asked for as nullable, and SetNull is accepted without an error. It has no effect
  // all the same, since there are no data that could be missing.
  EXPECT_FALSE(R.IsNull(V.V));
  EXPECT_EQ(R.GetSize(V.V), 0);
  EXPECT_EQ(R.DataSize(), 0);
}

}  // namespace
}  // namespace doz
