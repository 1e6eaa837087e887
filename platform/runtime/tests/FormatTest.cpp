// Format, integer text, float text and FormatFloat.
#include "platform/runtime/Format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>
#include <vector>

namespace rtl {
namespace {

// Passing explicit settings keeps the expected texts at '.' for decimals and ',' for groups; calls
// without settings use the Hungarian forms.
const TFormatSettings kInv = TFormatSettings::Invariant();
const TFormatSettings kHu = TFormatSettings::Hungarian();

// A null Expected marks a case that must be refused, either for a bad directive or for an argument
// that is missing or of the wrong kind.
struct FormatCase {
  const char16_t* Fmt;
  std::vector<FormatArg> Args;
  const char* Expected;  // UTF-8
};

// For integers the precision is a minimum number of digits without the sign, so -5 with .3 gives
// -005. For text it is a maximum length, and for %e it counts all mantissa digits, so .3 gives
// 1.23. Integers and floats are not converted into each other: %d refuses 1.5 and %f refuses 1.
TEST(Format, DirectivesWidthsPrecisionsAndIndexes) {
  const double pi = 3.14159265358979;
  // An index moves the position for later directives too: after %0:s the plain %s takes argument
  // 1, giving "b a b". Each star takes its number from the arguments before the value, so {8, 1,
  // 2.25} means width 8, one decimal, value 2.25. The int -1 is read as 32 bits by %u and %X.
  // Halves round away from zero, and -0.001 loses its minus once it rounds to zero.
  const FormatCase cases[] = {
      {u"%d", {42}, "42"},
      {u"%d", {-42}, "-42"},
      {u"%.2d", {5}, "05"},
      {u"%.3d", {-5}, "-005"},
      {u"%5d|", {42}, "   42|"},
      {u"%-5d|", {42}, "42   |"},
      {u"%d", {int64_t{-9223372036854775807LL - 1}}, "-9223372036854775808"},
      {u"%u", {uint64_t{18446744073709551615ULL}}, "18446744073709551615"},
      {u"%u", {-1}, "4294967295"},
      {u"%x", {255}, "FF"},
      {u"%.4x", {255}, "00FF"},
      {u"%X", {-1}, "FFFFFFFF"},
      {u"%s", {u"abc"}, "abc"},
      {u"%.2s", {u"abc"}, "ab"},
      {u"%5s|%-5s|", {u"ab", "cd"}, "   ab|cd   |"},
      {u"%s", {String(u"ő")}, "ő"},
      {u"%s", {AnsiString("\xF5")}, "ő"},  // 1250 byte of ő
      {u"%s%s", {u'x', 'y'}, "xy"},
      {u"%c", {u'Z'}, "Z"},
      {u"%f", {pi}, "3.14"},
      {u"%.4f", {pi}, "3.1416"},
      {u"%.0f", {2.5}, "3"},
      {u"%f", {-0.001}, "0.00"},
      {u"%g", {pi}, "3.14159265358979"},
      {u"%g", {1e20}, "1E20"},
      {u"%g", {0.5}, "0.5"},
      {u"%e", {1000.0}, "1.00000000000000E+003"},
      {u"%.3e", {-0.000123}, "-1.23E-004"},
      {u"%n", {1234567.891}, "1,234,567.89"},
      {u"%.0n", {999.5}, "1,000"},
      {u"%m", {-12.5}, "(\u00A412.50)"},
      {u"%%|%d%%", {7}, "%|7%"},
      {u"%1:s %0:s %s", {u"a", u"b"}, "b a b"},
      {u"%*d|", {4, 7}, "   7|"},
      {u"%-*.*f|", {8, 1, 2.25}, "2.3     |"},
      {u"%S %D", {u"up", 3}, "up 3"},
      {u"%s", {3.5f}, nullptr},
      {u"%d", {u"x"}, nullptr},
      {u"%d", {1.5}, nullptr},
      {u"%f", {1}, nullptr},
      {u"%d %d", {1}, nullptr},
      {u"%k", {1}, nullptr},
      {u"abc%", {}, nullptr},
      {u"%5:d", {1}, nullptr},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Fmt));
    String out;
    bool ok = TryFormat(c.Fmt, c.Args, out, kInv);
    if (!c.Expected) {
      EXPECT_FALSE(ok);
      // A failed try must leave no partly built text behind, and the raising form has to refuse
      // the same input.
      EXPECT_TRUE(out.empty());
      EXPECT_THROW(Format(c.Fmt, c.Args, kInv), EConvertError);
      // Skips the comparison below, which would otherwise be handed the null Expected.
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(ToUtf8(out), c.Expected);
  }
}

TEST(Format, MismatchRaisesTheConvertMessage) {
  // The message quotes the whole format string, not just the directive that failed.
  EXPECT_THAT([&] { Format(u"%d kB", {u"many"}); },
              testing::ThrowsMessage<EConvertError>(
                  testing::StrEq("Format '%d kB' invalid or incompatible with argument")));
}

TEST(Format, DefaultSettingsAreHungarian) {
  EXPECT_EQ(ToUtf8(Format(u"%.1f", {2.25})), "2,3");
  EXPECT_EQ(ToUtf8(Format(u"%n", {1234567.5})), "1 234 567,50");
  // The Hungarian settings write a negative amount with a minus and the currency behind it; the
  // invariant ones above use parentheses with the sign in front.
  EXPECT_EQ(ToUtf8(Format(u"%m", {-3.0})), "-3,00 Ft");
  EXPECT_EQ(FormatA("%s=%d", {"\xF5", 1}), "\xF5=1");  // ANSI text passes through 1250
}

TEST(IntegerText, ConversionsBothWays) {
  EXPECT_EQ(ToUtf8(IntToStr(-123)), "-123");
  EXPECT_EQ(ToUtf8(IntToHex(255, 4)), "00FF");
  // The digit count is a minimum: although 2 is asked for, -1 keeps all 8 digits of its 32-bit
  // form and 16 of its 64-bit form.
  EXPECT_EQ(ToUtf8(IntToHex(int32_t{-1}, 2)), "FFFFFFFF");
  EXPECT_EQ(ToUtf8(IntToHex(int64_t{-1}, 2)), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(StrToInt(u"  -17"), -17);
  EXPECT_EQ(StrToInt(u"+17"), 17);
  EXPECT_EQ(StrToInt(u"$1F"), 31);
  EXPECT_EQ(StrToInt(u"0x1f"), 31);
  // Hexadecimal text gives the bit pattern, so 32 set bits read as -1. Decimal text has no such
  // wrap: 2147483648 is refused below.
  EXPECT_EQ(StrToInt(u"$FFFFFFFF"), -1);
  EXPECT_EQ(StrToInt(u"-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(StrToInt("12"), 12);
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToIntDef(u"x", 9), 9);
  int32_t v = 5;
  // Blanks may lead, as in "  -17" above, but not trail. $100000000 needs 33 bits and is refused.
  // The 5 in v must survive all of these.
  for (const char16_t* bad :
       {u"", u"-", u"12 ", u"1.5", u"2147483648", u"$", u"$100000000", u"a"}) {
    SCOPED_TRACE(ToUtf8(bad));
    EXPECT_FALSE(TryStrToInt(bad, v));
  }
  EXPECT_EQ(v, 5);
  EXPECT_THAT([&] { StrToInt(u"12a"); }, testing::ThrowsMessage<EConvertError>(
                                             testing::StrEq("'12a' nem érvényes egész szám")));
}

// A minus before a hexadecimal number negates its wrapped value; a result the width cannot
// hold (the negation of the smallest value) is no valid integer, never an overflow.
TEST(IntegerText, NegatedHexadecimalStaysInRange) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  struct Case {
    const char16_t* Text;
    bool Valid64;
    int64_t Value64;
    bool Valid32;
    int32_t Value32;
  };
  // The width decides the outcome. -$80000000 is plain -2147483648 in 64 bits, but in 32 bits the
  // digits already wrap to the minimum, whose negation does not fit. -$FFFFFFFF is -4294967295 in
  // 64 bits, while in 32 bits it is the negation of -1, so 1. More than 32 bits of digits fail the
  // 32-bit read before any sign matters.
  const Case cases[] = {
      {u"-$8000000000000000", false, 0, false, 0},
      {u"-0x8000000000000000", false, 0, false, 0},
      {u"$8000000000000000", true, kMin64, false, 0},
      {u"-$FFFFFFFFFFFFFFFF", true, 1, false, 0},
      {u"-$7FFFFFFFFFFFFFFF", true, -std::numeric_limits<int64_t>::max(), false, 0},
      {u"-$80000000", true, -int64_t{0x80000000}, false, 0},
      {u"-$FFFFFFFF", true, -int64_t{0xFFFFFFFF}, true, 1},
      {u"$80000000", true, int64_t{0x80000000}, true, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Text));
    int64_t v64 = 7;
    EXPECT_EQ(TryStrToInt64(c.Text, v64), c.Valid64);
    if (c.Valid64) EXPECT_EQ(v64, c.Value64);
    int32_t v32 = 7;
    EXPECT_EQ(TryStrToInt(c.Text, v32), c.Valid32);
    if (c.Valid32) EXPECT_EQ(v32, c.Value32);
  }
  EXPECT_THROW(StrToInt64(u"-$8000000000000000"), EConvertError);
  EXPECT_EQ(StrToInt64Def(u"-0x8000000000000000", 3), 3);
}

TEST(FloatText, FloatToStrGeneralFifteenDigits) {
  struct Case {
    long double Value;
    const char* Hungarian;
    const char* Invariant;
  };
  // At most 15 significant digits are written. Plain notation holds up to 15 integer digits, so
  // 123456789012345 stays plain and 1e15, with 16, turns to 1E15. On the small side 0.0001 stays
  // plain and 0.00001 turns to 1E-5. The choice falls after rounding: 999999999999999.9 rounds up
  // to 1e15 and so takes the exponent form.
  const Case cases[] = {
      {0.1, "0,1", "0.1"},
      {1e15, "1E15", "1E15"},
      {1e16, "1E16", "1E16"},
      {123456789012345678.0, "1,23456789012346E17", "1.23456789012346E17"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {0.0001, "0,0001", "0.0001"},
      {0.00001, "1E-5", "1E-5"},
      {-2.5, "-2,5", "-2.5"},
      {0, "0", "0"},
      {1.0 / 3, "0,333333333333333", "0.333333333333333"},
      {2.0 / 3, "0,666666666666667", "0.666666666666667"},
      {100, "100", "100"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
      {std::numeric_limits<double>::infinity(), "INF", "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
      // The ends of the double range, and a value no double holds (its own digits).
      {5e-324, "4,94065645841247E-324", "4.94065645841247E-324"},
      {1.7976931348623157e308, "1,79769313486232E308", "1.79769313486232E308"},
      {0.1L, "0,1", "0.1"},
      {1.0L + 0x1p-60L, "1", "1"},
      // Doubles with up to 15 digits of their own, and those with more, rounded to 15.
      {24999.75, "24999,75", "24999.75"},
      {0.000123, "0,000123", "0.000123"},
      {1e23, "1E23", "1E23"},
      {0.1 + 0.2, "0,3", "0.3"},
      {999999999999999.9, "1E15", "1E15"},
      {123456789012345.6, "123456789012346", "123456789012346"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Invariant);
    EXPECT_EQ(ToUtf8(FloatToStr(c.Value)), c.Hungarian);
    EXPECT_EQ(ToUtf8(FloatToStr(c.Value, kInv)), c.Invariant);
  }
}

TEST(FloatText, FloatToStrFFormats) {
  // The third argument limits the significant digits; the fourth gives the decimals, or for
  // ffExponent the least number of exponent digits. Five digits and two exponent digits turn
  // 1234.5678 into 1.2346E+03.
  EXPECT_EQ(ToUtf8(FloatToStrF(1234.5678, ffFixed, 15, 2, kInv)), "1234.57");
  EXPECT_EQ(ToUtf8(FloatToStrF(1234.5678, ffNumber, 15, 1, kInv)), "1,234.6");
  EXPECT_EQ(ToUtf8(FloatToStrF(1234.5678, ffExponent, 5, 2, kInv)), "1.2346E+03");
  EXPECT_EQ(ToUtf8(FloatToStrF(0, ffExponent, 3, 1, kInv)), "0.00E+0");
  EXPECT_EQ(ToUtf8(FloatToStrF(1234.5678, ffGeneral, 6, 0, kInv)), "1234.57");
  EXPECT_EQ(ToUtf8(FloatToStrF(1e10, ffGeneral, 6, 2, kInv)), "1E10");
  // 1e20 has more integer digits than the 15 allowed, so even the fixed form falls back to an
  // exponent.
  EXPECT_EQ(ToUtf8(FloatToStrF(1e20, ffFixed, 15, 2, kInv)), "1E20");
  EXPECT_EQ(ToUtf8(FloatToStrF(1234.5, ffCurrency, 15, 2, kHu)), "1 234,50 Ft");
  // Half away from zero on the value's own digits: 0.125 is exact, 2.675 lies below the half.
  EXPECT_EQ(ToUtf8(FloatToStrF(0.125, ffFixed, 15, 2, kInv)), "0.13");
  EXPECT_EQ(ToUtf8(FloatToStrF(2.675, ffFixed, 15, 2, kInv)), "2.67");
}

TEST(FloatText, StrToFloatAcceptsTheSettingsSeparatorOnly) {
  EXPECT_EQ(StrToFloat(u" -1,5 "), -1.5L);
  EXPECT_EQ(StrToFloat(u"1.5", kInv), 1.5L);
  EXPECT_EQ(StrToFloat(u"2,5E3"), 2500.0L);
  EXPECT_EQ(StrToFloat(u",5"), 0.5L);
  double d = 7;
  EXPECT_TRUE(TryStrToFloat(u"0,1", d));
  EXPECT_EQ(d, 0.1);
  EXPECT_TRUE(TryStrToFloat(u"INF", d));
  EXPECT_TRUE(std::isinf(d));
  d = 7;
  // The default settings expect a comma, so "1.5" fails, as does a group separator in "1 000". An
  // exponent needs digits on both sides of the e, and 1e999 is beyond the range of a double. The 7
  // in d must survive each failure.
  for (const char16_t* bad : {u"", u"1.5", u"1,5,", u"1 000", u"e5", u"1e", u"--1", u"1e999"}) {
    SCOPED_TRACE(ToUtf8(bad));
    EXPECT_FALSE(TryStrToFloat(bad, d));
  }
  EXPECT_EQ(d, 7);
  EXPECT_THAT([&] { StrToFloat(u"1x"); }, testing::ThrowsMessage<EConvertError>(testing::StrEq(
                                              "'1x' nem érvényes szám")));
}

// Every read is the correctly rounded value, the one the C library's reader gives, whether its
// digits and power of ten are exact in the type or not; 8-bit text reads as its UTF-16 form.
TEST(FloatText, StrToFloatRoundsCorrectly) {
  // The fixed texts sit at hard places: 9007199254740993 is 2^53 + 1, which no double holds, and
  // 18446744073709551615 is 2^64 - 1, the largest integer of 64 bits.
  std::vector<std::string> texts = {"0.1",  "2.675", "9007199254740993", "1e23", "123456789012345678901",
                                    "-0", "0.000000000000000000000000000001", "1.7976931348623157e308",
                                    "4.9e-324", "18446744073709551615", "1e-27", "1e28", "3.14159e-27"};
  // A fixed seed makes each run try the same numbers, so a failure can be repeated.
  uint64_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift of 0 to 39 varies the mantissa from at most 64 down to at most 25 bits; the
    // exponent below runs from -35 to 34.
    const uint64_t mantissa = seed >> (seed % 40);
    const int exponent = static_cast<int>((seed >> 3) % 70) - 35;
    texts.push_back(std::to_string(mantissa) + "e" + std::to_string(exponent));
    std::string decimal = std::to_string(mantissa);
    // Puts the point in the middle, so a 20-digit mantissa gets ten digits on either side.
    decimal.insert(decimal.size() / 2, ".");
    texts.push_back(decimal);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Widening char by char is enough here because these texts are pure ASCII.
    const String wide(text.begin(), text.end());
    long double extended = 0;
    ASSERT_TRUE(TryStrToFloat(wide, extended, kInv));
    // strtold expects the decimal point of the C locale, the one a program starts in, which
    // matches the point of kInv.
    EXPECT_EQ(extended, std::strtold(text.c_str(), nullptr));
    long double narrow = 0;
    ASSERT_TRUE(TryStrToFloat(std::string_view(text), narrow, kInv));
    EXPECT_EQ(narrow, extended);
    // -0 equals 0 under ==, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(narrow), std::signbit(extended));
    double value = 0;
    ASSERT_TRUE(TryStrToFloat(wide, value, kInv));
    // The double is compared with strtod and not with the narrowed extended value, because
    // rounding twice can land on a neighbouring double.
    EXPECT_EQ(value, std::strtod(text.c_str(), nullptr));
  }
  // 8-bit text: the same answers as its UTF-16 form, a byte above ASCII included.
  for (const std::string_view text : {" 1.5 ", "+2e3", "inf", "-Nan", "1\xA0", "\xB1", "1.5x", ""}) {
    SCOPED_TRACE(text);
    // Equal starting values let two failed reads that write nothing pass the comparison below.
    long double narrow = 7, wide = 7;
    EXPECT_EQ(TryStrToFloat(text, narrow, kInv), TryStrToFloat(AnsiToUnicode(text), wide, kInv));
    // NaN is not equal to itself, so two NaN results need the separate test.
    EXPECT_TRUE(narrow == wide || (std::isnan(narrow) && std::isnan(wide)));
  }
}

TEST(FloatText, FloatToStrRoundTripsThroughStrToFloat) {
  for (double v : {0.1, 1.5e-7, 123456.789, -98765.4321, 1e300}) {
    // Fifteen digits leave a relative error of at most 5e-15, which the tolerance of 1e-14 covers.
    EXPECT_NEAR(static_cast<double>(StrToFloat(FloatToStr(v))), v, std::fabs(v) * 1e-14);
  }
}

TEST(FormatFloat, Patterns) {
  struct Case {
    const char16_t* Pattern;
    double Value;
    const char* Expected;
  };
  // A '0' forces a digit and '#' shows one if needed. Sections are positive;negative;zero, chosen
  // after rounding: 0.01 under "0.0" becomes zero and gives "nulla". An empty negative section
  // falls back to the first with a minus. Surplus integer digits go in at the first place, so "0"
  // shows 123456 whole. E+ writes the plus sign of the exponent and E- leaves it out.
  const Case cases[] = {
      {u"0", 2.5, "3"},
      {u"0", -2.5, "-3"},
      {u"0.00", 0.125, "0.13"},
      {u"0.00", 1.005, "1.00"},  // 1.00499999... as a double
      {u"#.##", 0.5, ".5"},
      {u"#.##", 1, "1"},
      {u"0.##", 1.5, "1.5"},
      {u"0.0#", 1, "1.0"},
      {u"0.0#", 1.25, "1.25"},
      {u"#,##0.00", 1234567.891, "1,234,567.89"},
      {u"#,##0", -1234, "-1,234"},
      {u"000", 7, "007"},
      {u"#", 0, ""},
      {u"00-00", 1234, "12-34"},
      {u"0", 123456, "123456"},
      {u"0.00E+00", 1234.5, "1.23E+03"},
      {u"0.00E-00", 1234.5, "1.23E03"},
      {u"0.0E+0", 0.00012, "1.2E-4"},
      {u"0.00e+000", 0, "0.00e+000"},
      {u"'Ft' 0.0", 3.14, "Ft 3.1"},
      {u"\"#\"0", 5, "#5"},
      {u"0;(0)", -5, "(5)"},
      {u"0;(0);'nulla'", 0, "nulla"},
      {u"0.0;(0.0);'nulla'", 0.01, "nulla"},
      {u"0.0;;'nulla'", -3, "-3.0"},
      {u"0.00", -0.001, "0.00"},
      {u"", 0.5, "0.5"},
      {u"0", 1e25, "1E25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Pattern));
    EXPECT_EQ(ToUtf8(FormatFloat(c.Pattern, c.Value, kInv)), c.Expected);
  }
  EXPECT_EQ(ToUtf8(FormatFloat(u"#,##0.00", 1234.5)), "1 234,50");
}

// '#' after the exponent sign is an optional exponent digit ('0' a forced one); placeholders
// after the exponent's own run add nothing. Never a character beyond the digits.
TEST(FormatFloat, DigitPlacesAfterTheExponent) {
  struct Case {
    const char16_t* Pattern;
    double Value;
    const char* Expected;
  };
  // The places before the E set the size of the mantissa: "##E+#" splits 12345 into 12 and
  // exponent 3, where a single place gives 1 and exponent 4. In "0E+0 #" the blank is kept as
  // literal text, but the late '#' adds no digit.
  const Case cases[] = {
      {u"0E+#", 12345, "1E+4"},        {u"0E+##", 12345, "1E+4"},     {u"0E+#", 1.6e-7, "2E-7"},
      {u"0E-##", 1e120, "1E120"},      {u"0.0E+#0", 12345, "1.2E+4"}, {u"0E+0 #", 12345, "1E+4 "},
      {u"0E+00 0.0", 12345, "1E+04 "}, {u"##E+#", 12345, "12E+3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Pattern));
    String Text = FormatFloat(c.Pattern, c.Value, kInv);
    // A NUL inside the text would mean that the result is longer than the characters really
    // written.
    EXPECT_EQ(Text.find(u'\0'), String::npos);
    EXPECT_EQ(ToUtf8(Text), c.Expected);
  }
}

}  // namespace
}  // namespace rtl
