// Tests of the literal reader: which type each form of text gives, its value, and the errors.
#include <gtest/gtest.h>

#include "engine/foundation/dwDateTime.h"
#include "engine/language/TplLiterals.h"
#include "engine/language/tests/LanguageTestSupport.h"
#include "platform/runtime/Format.h"

namespace doz {
namespace {

using languagetest::CatchEngineError;
using languagetest::TTypedValue;

// Runs a literal text through ParseLiteralValue and keeps the value with the type that came back,
// because a value is read through its type. The tests compare that type with the shared type
// object, read the value with the type's getters, or run Parse inside CatchEngineError and check
// code and message. One test changes the process-wide format settings and must put them back
// before it ends.
struct TParsed {
  const TDozDataType* Type = nullptr;
  TDozDataValue Value;
};

TParsed Parse(std::u16string_view Text) {
  TParsed P;
  ParseLiteralValue(Text, P.Value, P.Type);
  return P;
}

// The separators pick the type: two points make a date and one a float, a colon a time, an
// underscore a timestamp. An exponent alone, as in 1e3, is enough for a float.
TEST(ParseLiteralValue, EachFormGivesItsLanguageType) {
  struct TCase {
    const char16_t* Text;
    int16_t Code;
  };
  for (const TCase& C : {TCase{u"12:30", kColumnTypeTime}, TCase{u"1.2.2014", kColumnTypeDate},
                         TCase{u"2014-03-12_10:30", kColumnTypeTimeStamp},
                         TCase{u"1.5", kColumnTypeFloat}, TCase{u"42", kColumnTypeBigInt},
                         TCase{u"TRUE", kColumnTypeBoolean}, TCase{u"false", kColumnTypeBoolean},
                         TCase{u"1e3", kColumnTypeFloat}, TCase{u"-7", kColumnTypeBigInt}}) {
    const TParsed P = Parse(C.Text);
    ASSERT_NE(P.Type, nullptr) << ToUtf8(C.Text);
    // Compares addresses, not type properties: the parser must hand out the very type object that
    // GetZuvudODDataType returns.
    EXPECT_EQ(P.Type, TDozDataType::GetZuvudODDataType(C.Code)) << ToUtf8(C.Text);
  }
}

TEST(ParseLiteralValue, ValuesAreReadExactly) {
  TParsed P = Parse(u"12:30");
  EXPECT_EQ(P.Type->GetTime(P.Value), MsToTime(EncodeTimeMsChecked(12, 30, 0, 0)));
  // Day comes before month, so 1.2.2014 is the first of February.
  P = Parse(u"1.2.2014");
  EXPECT_EQ(P.Type->GetDate(P.Value), EncodePackedDate(2014, 2, 1));
  P = Parse(u"2014-03-12_10:30");
  EXPECT_EQ(P.Type->GetTimeStamp(P.Value).Date, EncodePackedDate(2014, 3, 12));
  EXPECT_EQ(P.Type->GetTimeStamp(P.Value).Time, EncodeTimeMsChecked(10, 30, 0, 0));
  // The type of one parse reads the value of another, which works because both parses return the
  // same shared type.
  EXPECT_EQ(Parse(u"TRUE").Type->GetInteger(Parse(u"TRUE").Value), 1);
  EXPECT_EQ(Parse(u"fAlSe").Type->GetInteger(Parse(u"fAlSe").Value), 0);
  // The largest signed 64-bit integer, 2^63 - 1, still stays an integer.
  EXPECT_EQ(Parse(u"9223372036854775807").Type->GetInteger(Parse(u"9223372036854775807").Value),
            9223372036854775807LL);
  // Beyond 64 bits an integer text is read as a float.
  P = Parse(u"9223372036854775808");
  EXPECT_EQ(P.Type->ColumnType(), kColumnTypeFloat);
  EXPECT_DOUBLE_EQ(P.Type->GetDouble(P.Value), 9223372036854775808.0);
}

TEST(ParseLiteralValue, FloatsReadAPointUnderACommaLocale) {
  TFormatSettings& Settings = FormatSettings();
  const char16_t Saved = Settings.DecimalSeparator;
  Settings.DecimalSeparator = u',';
  TParsed P = Parse(u"1.5");
  TParsed Comma;
  // Catching the error here lets control reach the line that restores the separator.
  EDozEngine E = CatchEngineError([&] { Comma = Parse(u"1,5"); });
  Settings.DecimalSeparator = Saved;
  EXPECT_EQ(P.Type->ColumnType(), kColumnTypeFloat);
  EXPECT_DOUBLE_EQ(P.Type->GetDouble(P.Value), 1.5);
  EXPECT_EQ(E.Code(), 46);
}

TEST(ParseLiteralValue, BadTextRaisesItsErrorWithTheText) {
  struct TCase {
    const char16_t* Text;
    int16_t Code;
    const char16_t* Message;
  };
  // Code 41 carries a fixed message, while 46 and 158 quote the text. 1e999 fails because a double
  // ends near 1.8e308, and 24:00 because hours stop at 23.
  for (const TCase& C : {TCase{u"1.2.3.4", 41, u"Expression not complete"},
                         TCase{u"abc", 46, u"\"abc\" is not a valid number"},
                         TCase{u"", 46, u"\"\" is not a valid number"},
                         TCase{u"1e999", 46, u"\"1e999\" is not a valid number"},
                         TCase{u"NAN", 46, u"\"NAN\" is not a valid number"},
                         TCase{u"-nan", 46, u"\"-nan\" is not a valid number"},
                         TCase{u"31.2.2014", 158, u"\"31.2.2014\" is not a valid timestamp"},
                         TCase{u"25:61", 158, u"\"25:61\" is not a valid timestamp"},
                         TCase{u"24:00", 158, u"\"24:00\" is not a valid timestamp"},
                         TCase{u"2014-03-12_24:00", 158,
                               u"\"2014-03-12_24:00\" is not a valid timestamp"},
                         TCase{u"x_y", 158, u"\"x_y\" is not a valid timestamp"}}) {
    EDozEngine E = CatchEngineError([&] { Parse(C.Text); });
    EXPECT_EQ(E.Code(), C.Code) << ToUtf8(C.Text);
    EXPECT_EQ(E.Message(), C.Message) << ToUtf8(C.Text);
  }
}

}  // namespace
}  // namespace doz
