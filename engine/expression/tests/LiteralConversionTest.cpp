// Literal texts converted into values of a column type, with and without the locale's formats,
// and values written as display text.
#include <gtest/gtest.h>

#include "engine/expression/tests/ExpressionTestSupport.h"
#include "engine/foundation/dwDateTime.h"
#include "platform/runtime/Format.h"

namespace doz {
namespace {

using namespace expressiontest;

// The converted value and the type it was converted into.
struct TConverted {
  // Runs at the end of the scope also when Convert has raised, so a test never releases a
  // converted value itself.
  ~TConverted() { ReleaseNodeValue(V); }
  TDozDataValue V;
  // Null until a conversion sets it. The enum test presets it, and the unknown type code 14 leaves
  // it null.
  const TDozDataType* Type = nullptr;
};

// Value and type go into the same holder, because V can only be read through the type it was
// converted into. C.Type is also input: a type set beforehand reaches the conversion.
void Convert(TConverted& C, const String& Text, int16_t Code, bool Local = false) {
  StrToColumnValue(Text, Code, C.V, Local, C.Type);
}

class LiteralConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are shared state reached by reference, so they are saved before being replaced;
    // in the other order TearDown would put the Hungarian formats back.
    Saved = FormatSettings();
    FormatSettings() = TFormatSettings::Hungarian();
  }
  void TearDown() override { FormatSettings() = Saved; }
  TFormatSettings Saved;
};

// Local stays false here, so the Hungarian formats installed by SetUp must not help: "1,5" and
// "2014.03.12" fail, though the next test converts both with Local set. The timestamp has the
// right shape but names 30 February, a day that does not exist.
TEST_F(LiteralConversion, ErrorsNameTheText) {
  struct Case {
    const char16_t* Text;
    int16_t Code;
    // Not one code per type: integer, float and GUID texts share 46, while date, time and
    // timestamp each have their own.
    int16_t Error;
    const char16_t* Message;
  } Cases[] = {
      {u"12x", kColumnTypeInteger, 46, u"\"12x\" is not a valid number"},
      {u"1,5", kColumnTypeFloat, 46, u"\"1,5\" is not a valid number"},
      {u"2014.03.12", kColumnTypeDate, 137, u"\"2014.03.12\" is not a valid date"},
      {u"25:0", kColumnTypeTime, 140, u"\"25:0\" is not a valid time"},
      {u"2014-02-30_10:00", kColumnTypeTimeStamp, 158,
       u"\"2014-02-30_10:00\" is not a valid timestamp"},
      {u"{nonsense}", kColumnTypeGuid, 46, u"\"{nonsense}\" is not a valid number"},
      {u"Pink", kColumnTypeEnum, 50, u"Unknown identifier \"Pink\""},
  };
  for (const Case& C : Cases) {
    // A new holder for each case, so no type or value of an earlier text can influence the next
    // one.
    TConverted Out;
    const EDozEngine Error = CatchEngineError([&] { Convert(Out, C.Text, C.Code); });
    EXPECT_EQ(Error.Code(), C.Error) << rtl::ToUtf8(C.Text);
    EXPECT_EQ(Error.Message(), C.Message);
  }
}

// Each pair reaches one value by two spellings: the fixed form without Local and the Hungarian
// form with it. Comparing doubles exactly is fine, as 1.5 has an exact binary form.
TEST_F(LiteralConversion, InvariantAndLocalForms) {
  TConverted Float;
  Convert(Float, u"1.5", kColumnTypeFloat);
  EXPECT_EQ(Float.Type->GetDouble(Float.V), 1.5);
  TConverted LocalFloat;
  Convert(LocalFloat, u"1,5", kColumnTypeFloat, true);
  EXPECT_EQ(LocalFloat.Type->GetDouble(LocalFloat.V), 1.5);

  TConverted Date;
  // Without Local the day comes first, with Local the year does; both texts must pack to 12 March
  // 2014.
  Convert(Date, u"12.03.2014", kColumnTypeDate);
  EXPECT_EQ(Date.Type->GetDate(Date.V), EncodePackedDate(2014, 3, 12));
  TConverted LocalDate;
  Convert(LocalDate, u"2014.03.12", kColumnTypeDate, true);
  EXPECT_EQ(LocalDate.Type->GetDate(LocalDate.V), EncodePackedDate(2014, 3, 12));

  TConverted Time;
  Convert(Time, u"12:30", kColumnTypeTime);
  // Parts left out of the text count as zero, so 12:30 is shown with seconds and milliseconds as
  // 12:30:00.000.
  EXPECT_EQ(ColumnValueToDisplayText(Time.V, *Time.Type), u"12:30:00.000");
  TConverted Stamp;
  Convert(Stamp, u"2014-03-12_10:30", kColumnTypeTimeStamp);
  // A timestamp is read year first but displayed day first, so its display text is not the literal
  // it came from.
  EXPECT_EQ(ColumnValueToDisplayText(Stamp.V, *Stamp.Type), u"12.03.2014_10:30:00.000");
}

TEST_F(LiteralConversion, OtherKinds) {
  TConverted Text;
  Convert(Text, u"Hello", kColumnTypeWideString);
  EXPECT_EQ(Text.Type->ColumnType(), kColumnTypeWideString);
  EXPECT_EQ(Text.Type->GetWideString(Text.V), u"Hello");

  const TDozDataType* Colours =
      TDozDataType::GetEnumType(false, false, u"Red,Green,Blue", u',', u'"', 6);
  // The names count from 1, so Green in Red,Green,Blue and the text "2" must both give 2.
  for (const char16_t* S : {u"Green", u"2"}) {
    TConverted Enum;
    // Set before the call, because the type code alone does not say which names the enum has.
    Enum.Type = Colours;
    Convert(Enum, S, kColumnTypeEnum);
    EXPECT_EQ(Colours->GetInteger(Enum.V), 2) << rtl::ToUtf8(S);
  }

  TConverted Blob;
  Convert(Blob, u"ab", kColumnTypeBlob);
  // Two zero bytes, then each character as two bytes, low byte first: 2 + 2 * 2 = 6. The length is
  // passed explicitly, since the zeros would otherwise end the literal at once.
  EXPECT_EQ(Blob.Type->GetAnsiString(Blob.V), AnsiString("\0\0a\0b\0", 6));

  TConverted Relation;
  Convert(Relation, u"whatever", kColumnTypeRelation);
  EXPECT_EQ(Relation.Type->ColumnType(), kColumnTypeRelation);

  TConverted Guid;
  Convert(Guid, u"{01234567-89AB-CDEF-0123-456789ABCDEF}", kColumnTypeGuid);
  EXPECT_EQ(ColumnValueToDisplayText(Guid.V, *Guid.Type), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");

  TConverted Nothing;
  // A code without a conversion raises nothing: the type stays null and the value empty.
  Convert(Nothing, u"1", 14);
  EXPECT_EQ(Nothing.Type, nullptr);
  EXPECT_TRUE(TDozDataType::IsEmpty(Nothing.V));
}

TEST_F(LiteralConversion, DisplayTexts) {
  const TDozDataType& Boolean = *TDozDataType::GetDataType(kColumnTypeBoolean, true, 6);
  const TDozDataType& Float = *TDozDataType::GetDataType(kColumnTypeFloat, true, 6);
  const TDozDataType& Integer = *TDozDataType::GetDataType(kColumnTypeInteger, true, 6);
  TResult V;
  // A value never set shows as an empty text, which keeps it apart from a null, shown as <null>.
  EXPECT_EQ(ColumnValueToDisplayText(V.V, Integer), u"");
  Integer.SetNull(V.V);
  EXPECT_EQ(ColumnValueToDisplayText(V.V, Integer), u"<null>");
  Integer.SetInteger(V.V, -42);
  EXPECT_EQ(ColumnValueToDisplayText(V.V, Integer), u"-42");
  TResult B;
  Boolean.SetInteger(B.V, 1);
  EXPECT_EQ(ColumnValueToDisplayText(B.V, Boolean), u"True");
  Boolean.SetInteger(B.V, 0);
  EXPECT_EQ(ColumnValueToDisplayText(B.V, Boolean), u"False");
  TResult F;
  Float.SetDouble(F.V, 10.5);
  // The decimal point appears although the Hungarian formats are installed: display text does not
  // follow the locale.
  EXPECT_EQ(ColumnValueToDisplayText(F.V, Float), u"10.5");
}

}  // namespace
}  // namespace doz
