// Tests of the engine's text and number helpers: token readers, list readers, SQL quoting,
// entities, padding, float text, the fixed float formatter and clamped rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/foundation/dwUtils.h"
#include "platform/runtime/Exceptions.h"

namespace doz {
namespace {

// Starts at position 1 and lets each call resume where the one before left Pos, so the loop ends
// when the reader answers false and not on an empty token: "a,,b" gives an empty middle item and
// goes on.
std::vector<String> QuotedTokens(std::u16string_view Text, char16_t Separator, char16_t Quote) {
  std::vector<String> Tokens;
  String Token;
  int32_t Pos = 1;
  while (ExtractQuotedToken(Text, Separator, Quote, Token, Pos)) Tokens.push_back(Token);
  return Tokens;
}

// The nested tokens until the reader answers 0 or -1; the last answer in FinalResult.
std::vector<String> NestedTokens(std::u16string_view Text, std::u16string_view Openers,
                                 int* FinalResult = nullptr) {
  std::vector<String> Tokens;
  String Token;
  int32_t Pos = 1;
  int Result;
  // Stops on 0 and on -1 alike, so items read before an unbalanced part are kept: "a,(b" gives {a}
  // and then the answer -1.
  while ((Result = ExtractNestedToken(Text, u',', Openers, Token, Pos)) == 1)
    Tokens.push_back(Token);
  if (FinalResult) *FinalResult = Result;
  return Tokens;
}

TEST(TokenReaders, QuotedTokens) {
  struct Case {
    std::u16string_view Text;
    char16_t Quote;
    std::vector<String> Expected;
  };
  // The quotes or brackets around an item are taken off and a separator between them does not
  // split. A separator at the very end opens no further item here, unlike in the nested reader
  // below.
  const Case Cases[] = {
      {u"a,\"b,c\",d", u'"', {u"a", u"b,c", u"d"}},
      {u"  a  , b ", u'"', {u"a", u"b"}},
      {u"\"a\"\"b\",c", u'"', {u"a\"\"b", u"c"}},  // doubled quotes stay
      {u"{x,y},z", u'{', {u"x,y", u"z"}},          // a bracket closes with its partner
      {u"a,,b", 0, {u"a", u"", u"b"}},             // an empty middle item
      {u"a,", 0, {u"a"}},                          // no empty last item
      {u"   ", 0, {}},
      {u"", 0, {}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(QuotedTokens(C.Text, u',', C.Quote), C.Expected) << ToUtf8(C.Text);
}

TEST(TokenReaders, QuotedTokenPositionIsOneBasedAndAdvancesPastSeparator) {
  String Token;
  // Position 3 is the b of "a,bc,d". The token takes 3 and 4 and the comma is 5, so the next read
  // has to start at 6.
  int32_t Pos = 3;
  EXPECT_TRUE(ExtractQuotedToken(u"a,bc,d", u',', 0, Token, Pos));
  EXPECT_EQ(Token, u"bc");
  EXPECT_EQ(Pos, 6);
  // The text has six characters, so 7 is one past the end: the reader answers false and empties
  // the token that still held "bc".
  Pos = 7;
  EXPECT_FALSE(ExtractQuotedToken(u"a,bc,d", u',', 0, Token, Pos));
  EXPECT_EQ(Token, u"");
}

TEST(TokenReaders, NestedTokens) {
  struct Case {
    std::u16string_view Text;
    std::u16string_view Openers;
    std::vector<String> Expected;
    // The last answer of the reader: 0 when the text was used up, -1 when a bracket or quote
    // stayed open.
    int Final;
  };
  // Openers and closers stay part of the token here, and blanks are trimmed outside the token but
  // kept within it. "f(a,b" gives no token at all, since its one item never closes.
  const Case Cases[] = {
      {u"f(a,b),[c,d],e", u"([{", {u"f(a,b)", u"[c,d]", u"e"}, 0},
      {u"'a,b',c", u"'", {u"'a,b'", u"c"}, 0},
      {u"a,", u"([{", {u"a", u""}, 0},  // the empty last item once
      {u" x ( [a,b] , {c} ) , y", u"([{", {u"x ( [a,b] , {c} )", u"y"}, 0},
      {u"f(a,b", u"([{", {}, -1},
      {u"a,(b", u"([{", {u"a"}, -1},
      {u"", u"([{", {}, 0},
  };
  for (const Case& C : Cases) {
    // 99 is none of the reader's answers, so a result that was not handed back fails the
    // comparison.
    int Final = 99;
    EXPECT_EQ(NestedTokens(C.Text, C.Openers, &Final), C.Expected) << ToUtf8(C.Text);
    EXPECT_EQ(Final, C.Final) << ToUtf8(C.Text);
  }
}

TEST(TokenReaders, NestingUpToTenLevelsIsRead) {
  // Ten open brackets are the deepest nesting that is read; the comma behind them is back at level
  // zero and splits.
  const String Text =
      u"((((((((((x))))))))))"
      u",y";
  EXPECT_EQ(NestedTokens(Text, u"("), (std::vector<String>{u"((((((((((x))))))))))", u"y"}));
}

TEST(TokenReaders, MoreThanTenOpenLevelsAreUnbalancedNotAnOverflow) {
  // The eleven pairs are balanced, yet the eleventh level is refused with the answer for
  // unbalanced text. The token is emptied and Pos stays at 1.
  const String Text = String(11, u'(') + u"x" + String(11, u')') + u",y";
  // Filled beforehand so that the check below sees the refusal empty it.
  String Token = u"old";
  int32_t Pos = 1;
  EXPECT_EQ(ExtractNestedToken(Text, u',', u"(", Token, Pos), -1);
  EXPECT_EQ(Token, u"");
  EXPECT_EQ(Pos, 1);
  // Deep mixed nesting: the level stack is never written beyond its ten slots.
  const String Mixed = String(40, u'[') + u"'" + String(40, u'{');
  Pos = 1;
  EXPECT_EQ(ExtractNestedToken(Mixed, u',', u"([{'", Token, Pos), -1);
}

TEST(TokenReaders, SplitAndJoin) {
  TStringList List;
  SplitQuotedString(u"a;\"b;c\";d", u';', u'"', List);
  ASSERT_EQ(List.Count(), 3);
  EXPECT_EQ(List[1], u"b;c");
  // Each item is quoted anew on joining. A quote of 0 leaves the items bare and a separator of 0
  // writes none, so a, b;c and d then run together as "ab;cd".
  EXPECT_EQ(JoinQuotedStrings(List, u',', u'"'), u"\"a\",\"b;c\",\"d\"");
  EXPECT_EQ(JoinQuotedStrings(List, u',', 0), u"a,b;c,d");
  EXPECT_EQ(JoinQuotedStrings(List, 0, 0), u"ab;cd");
}

TEST(TokenReaders, ListItemsLoseEnclosingBraces) {
  std::vector<String> Items;
  String Item;
  int32_t Pos = 1;
  while (NextListItem(u"{a,b},'c,d',{},x", Pos, Item)) Items.push_back(Item);
  // Braces are taken off but quotes stay. The item {} reads as empty text with the answer true, so
  // a caller has to end on the answer and not on an empty item.
  EXPECT_EQ(Items, (std::vector<String>{u"a,b", u"'c,d'", u"", u"x"}));
  // An unclosed bracket gives false, the same answer as the end of the list.
  Pos = 1;
  EXPECT_FALSE(NextListItem(u"(a,b", Pos, Item));
}

TEST(TokenReaders, IndexFieldSpecs) {
  struct FieldItem {
    String Field;
    int32_t Length;
    bool Descending;
    // Compares all three members, which lets the vectors of items be compared as a whole.
    bool operator==(const FieldItem&) const = default;
  };
  // A leading minus means descending, a number after the colon is the length, and a $ or braces
  // around the name are dropped. A length that is no number counts as 0, and a $ with nothing
  // behind it is itself the name.
  const std::pair<std::u16string_view, std::vector<FieldItem>> Cases[] = {
      {u"-Name:20,$Price,{Upper(City)}",
       {{u"Name", 20, true}, {u"Price", 0, false}, {u"Upper(City)", 0, false}}},
      {u"${Calc expr},A:x,-$B:7", {{u"Calc expr", 0, false}, {u"A", 0, false}, {u"B", 7, true}}},
      {u"$", {{u"$", 0, false}}},
  };
  for (const auto& [Text, Expected] : Cases) {
    std::vector<FieldItem> Got;
    // One item serves all calls, so each call has to write every member: after "-Name:20" the item
    // "$Price" must come back with length 0 and ascending, not with 20 and true.
    FieldItem S;
    int32_t Pos = 1;
    while (NextIndexFieldSpec(Text, Pos, S.Field, S.Length, S.Descending)) Got.push_back(S);
    EXPECT_EQ(Got, Expected) << ToUtf8(Text);
  }
}

TEST(TokenReaders, TextIndexOfLineCol) {
  // CR LF, LF and CR each end one line, so the lines start at positions 1, 5, 9 and 11.
  const std::u16string_view Text = u"ab\r\ncde\nf\rg";
  struct Case {
    int32_t Line, Column, Expected;
  };
  const Case Cases[] = {
      {1, 1, 1}, {1, 3, 3},  {1, 4, -1}, {2, 1, 5},  {2, 4, 8},
      {3, 1, 9}, {4, 1, 11}, {4, 2, 12}, {5, 1, -1}, {0, 1, -1},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TextIndexOfLineCol(Text, C.Line, C.Column), C.Expected) << C.Line << ":" << C.Column;
}

TEST(Quoting, SqlStringLiterals) {
  // Text is put in single quotes unless it holds one, then in double quotes. With both kinds it is
  // split where the current quote would end it and the pieces are joined by +: a"b'c becomes 'a"b'
  // + "'c", without the blanks.
  const std::pair<std::u16string_view, std::u16string_view> Cases[] = {
      {u"", u"''"},
      {u"abc", u"'abc'"},
      {u"it's", u"\"it's\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"it's \"x\"", u"\"it's \"+'\"x\"'"},
      {u"a\"b'c", u"'a\"b'+\"'c\""},
  };
  for (const auto& [Text, Expected] : Cases) EXPECT_EQ(QuoteSqlString(Text), Expected);
}

TEST(Quoting, HtmlEntities) {
  EXPECT_EQ(CharToHtmlEntityShort(195), "&#195;");
  EXPECT_EQ(CharToHtmlEntityShort('a'), "a");
  EXPECT_EQ(CharToHtmlEntityShort(162), "&cslash;");
  EXPECT_EQ(CharToHtmlEntityShort(233), "&eacute;");
  EXPECT_EQ(CharToHtmlEntityShort('&'), "&amp;");
  EXPECT_EQ(CharToHtmlEntity(u'\u0151'), u"\u0151");  // ő is above 255: unchanged
  String S = u"<a href=\"x\">Á & \u0151</a>";
  // The second argument names characters to leave alone: the angle brackets stay, while the double
  // quotes, the ampersand and the accented letter become entities.
  HtmlEncodeStr(S, u"<>");
  EXPECT_EQ(S, u"<a href=&quot;x&quot;>&Aacute; &amp; \u0151</a>");
}

TEST(Quoting, Transliteration) {
  EXPECT_EQ(TransliterateChar(u'Ä'), u"AE");
  EXPECT_EQ(TransliterateChar(u'ß'), u"SS");
  EXPECT_EQ(TransliterateChar(u'-'), u"");
  EXPECT_EQ(TransliterateChar(u'é'), u"é");
  // The literal is cut into pieces because a hex escape takes in every hex digit that follows: the
  // e after \xDF would otherwise belong to the escape.
  AnsiString S =
      "M\xFC"
      "ller-Stra\xDF"
      "e \xC9";
  ExpandUmlautsA(S);
  // Umlauts expand to capitals even inside lower-case words and the hyphen is dropped, as with the
  // single characters above. The accented E, byte C9, stays as it is.
  EXPECT_EQ(S, "MUEllerStraSSe \xC9");
}

TEST(Padding, ShortStringsCountPrintableCharacters) {
  struct Case {
    AnsiString In;
    int32_t Len;
    AnsiString Right, Left;
  };
  // Text with more printable characters than asked for is cut at its end by both functions, so
  // padding on the left keeps "abc" of "abcdef" too.
  const Case Cases[] = {
      {"abc", 5, "abc  ", "  abc"},
      {"abcdef", 3, "abc", "abc"},
      {"a\tb", 3, "a\tb ", " a\tb"},  // the tab is not printable, so one blank is missing
      {"", 0, "", ""},
  };
  for (const Case& C : Cases) {
    // Both functions change their argument in place, so each gets its own copy.
    AnsiString R = C.In, L = C.In;
    PadRightShortStr(R, C.Len, ' ');
    PadLeftShortStr(L, C.Len, ' ');
    EXPECT_EQ(R, C.Right) << C.In;
    EXPECT_EQ(L, C.Left) << C.In;
  }
  AnsiString Long = "x";
  PadRightShortStr(Long, 1000, '.');
  // A short string holds at most 255 characters, so the asked 1000 stops there.
  EXPECT_EQ(Long.size(), 255u);
}

TEST(Padding, OtherHelpers) {
  AnsiString S = "12345";
  // Longer text is cut to its first characters before any padding: 12345 becomes 123, and then
  // three stars fill it up to 6.
  PadLeftStrA(S, 3, '*');
  EXPECT_EQ(S, "123");
  PadLeftStrA(S, 6, '*');
  EXPECT_EQ(S, "***123");
  // The pattern repeats and its last copy is cut: two characters of text and xyzxy make 7. An
  // empty pattern adds nothing, and text already longer than the length is not cut.
  EXPECT_EQ(PadWithPattern(u"ab", u"xyz", 7), u"abxyzxy");
  EXPECT_EQ(PadWithPattern(u"abc", u"", 7), u"abc");
  EXPECT_EQ(PadWithPattern(u"abcdef", u"x", 3), u"abcdef");
  String T = u"00120";
  // The whole run of the character goes, at the named end alone: 00120 becomes 120 and then 12.
  DeleteLeadingChar(T, u'0');
  EXPECT_EQ(T, u"120");
  DeleteTrailingChar(T, u'0');
  EXPECT_EQ(T, u"12");
  AnsiString A = "\t ab c\r\n";
  TrimInPlaceA(A);
  EXPECT_EQ(A, "ab c");
}

TEST(StringOps, ReplaceSearchAndCount) {
  String S = u"aaa";
  ReplaceAllStr(S, u"a", u"aa");  // replaced text is not scanned again
  EXPECT_EQ(S, u"aaaaaa");
  // An empty search text matches nothing, so the string stays as it was.
  S = u"abc";
  ReplaceAllStr(S, u"", u"x");
  EXPECT_EQ(S, u"abc");
  // The start position counts as part of the search and the answer is one-based from the start of
  // the text: from 3 the b at 2 is passed over and the one at 5 found. No hit gives 0.
  EXPECT_EQ(PosFrom(u"b", u"abcabc", 3), 5);
  EXPECT_EQ(PosFrom(u"b", u"abcabc", 6), 0);
  EXPECT_EQ(PosFromA("bc", "abcabc", 1), 2);
  EXPECT_EQ(PosChar(u'c', u"abcabc", 4), 6);
  // Without a hit the answer is the length plus one, here 4 for a text of three.
  EXPECT_EQ(PosCharOrEndA('z', "abc", 1), 4);
  EXPECT_EQ(LastCharPos(u'a', u"abcabc"), 4);
  EXPECT_EQ(CountSubStr(u"aa", u"aaaa"), 3);  // overlapping hits count
  EXPECT_EQ(DigitsToWords(-120), "one*two*zero");
  // The smallest 64-bit number has no positive counterpart in its own type, so its digits cannot
  // be had by simply negating it; 9 and 2 are its first two.
  EXPECT_EQ(DigitsToWords(std::numeric_limits<int64_t>::min()).substr(0, 9), "nine*two*");
  const char16_t Wide[] = {u'a', 0xFF, 0x100};
  // The count limits what is looked at: with 2 the character 0x100 is left out, with 0 there is
  // nothing to object to.
  EXPECT_TRUE(IsAnsiRangeW(Wide, 2));
  EXPECT_FALSE(IsAnsiRangeW(Wide, 3));
  EXPECT_TRUE(IsAnsiRangeW(Wide, 0));
}

TEST(Buffers, ZeroTerminatedAndWordPrefixed) {
  char16_t Buf[8];
  // The length counts characters without the closing zero, so 3 fills four places of the buffer.
  StrPLCopyW(Buf, u"abcdef", 3);
  EXPECT_EQ(String(Buf), u"abc");
  EXPECT_EQ(StrLenW(Buf), 3);
  StrLCopyW(Buf, u"xy", 5);
  EXPECT_EQ(String(Buf), u"xy");
  EXPECT_TRUE(IsEmptyWideBuf(nullptr));

  char Ansi[8];
  // The accented letter becomes one byte, so three characters need three bytes and the closing
  // zero.
  StrToAnsiBufMax(Ansi, u"h\u00E9llo", 3);
  EXPECT_EQ(AnsiString(Ansi), "h\xE9l");

  uint8_t WP[32] = {};
  StrToWPStr(WP, u"hello", 3);
  EXPECT_EQ(WPStrLength(WP), 3);
  EXPECT_EQ(WPStrToStr(WP), u"hel");
  uint8_t Copy[32] = {};
  // The copy needs its own shorter length of 2, not the source's 3, or reading it back would go
  // past what was copied.
  CopyWPStrMax(Copy, WP, 2);
  EXPECT_EQ(WPStrToStr(Copy), u"he");
  // Seven characters and the closing zero are just what the eight places of Buf take.
  WPStrToWideBuf(Buf, WP, 7);
  EXPECT_EQ(String(Buf), u"hel");
  EXPECT_EQ(WPStrToStr(nullptr), u"");
}

TEST(Buffers, CodePageConversionRaisesWhenTheBufferIsTooSmall) {
  char Dest[4];
  const String Text = u"\u0151z";  // ő is 0xF5 in code page 1250
  // 4 is the room in Dest and the last argument the number of characters to convert; the answer
  // counts the bytes written.
  EXPECT_EQ(WideToCodePageBuf(Dest, Text.data(), 4, 1250, 2), 2);
  EXPECT_EQ(static_cast<uint8_t>(Dest[0]), 0xF5);
  // Six characters need six bytes. The conversion raises rather than hand back the first four.
  EXPECT_THROW(WideToCodePageBuf(Dest, u"abcdef", 4, 1250, 6), Exception);
}

TEST(FloatText, InvariantConversions) {
  EXPECT_DOUBLE_EQ(StrToFloatInvariant(u"1.5"), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloatInvariantA(" -2.5E2"), -250.0);
  double X = 0;
  // The comma is no decimal point in the invariant form, whatever the system's settings; the Try
  // form answers false instead of raising.
  EXPECT_FALSE(TryStrToFloatInvariant(u"1,5", X));
  try {
    StrToFloatInvariant(u"abc");
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), u"Invalid double: \"abc\"");
  }
  try {
    ParseFloatA("1.2.3");
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), u"1.2.3 is not a valid floating point number");
  }
  // 0.125 is a power of two and so exact in binary, which allows comparing without a tolerance.
  EXPECT_EQ(ParseFloatA("0.125"), 0.125L);
  EXPECT_EQ(FloatToStrInvariant(0.1), u"0.1");
  EXPECT_EQ(FloatToStrInvariant(1e16), u"1E16");
}

TEST(FloatText, ShortText) {
  // This form writes no exponent: 1e20 comes out in full, and of 1e15 + 0.25 the fraction is
  // dropped.
  const std::pair<double, std::u16string_view> Cases[] = {
      {2.5, u"2.5"},     {3, u"3"},
      {0.1, u"0.1"},     {1e15 + 0.25, u"1000000000000000"},
      {-0.75, u"-0.75"}, {123.456, u"123.456"},
      {0, u"0"},         {1e20, u"100000000000000000000"},
  };
  for (const auto& [Value, Expected] : Cases) EXPECT_EQ(FloatToStrShort(Value), Expected);
}

// The text of a value that an expression's text holds reads back as that value: 15 digits as
// FloatToStrInvariant writes them where they do, else the shortest that do, laid out alike.
TEST(FloatText, RoundTripTextReadsBackAsItsValue) {
  // 0.1 + 0.2 is not the double nearest 0.3, so 15 digits would read back as another value and 17
  // are written. Large and small magnitudes take an exponent, as 1E16 and 1.2345678901234566E-7
  // show, while 0.00012345678901234567 does not.
  const std::pair<double, std::u16string_view> Cases[] = {
      {0.1, u"0.1"},
      {1e16, u"1E16"},
      {-2.5, u"-2.5"},
      {1234567890.1234567, u"1234567890.1234567"},
      {-1234567890.1234567, u"-1234567890.1234567"},
      {0.1 + 0.2, u"0.30000000000000004"},
      {123456789012345.67, u"123456789012345.67"},
      {21999999999999996.0, u"2.1999999999999996E16"},
      {1.2345678901234566e-7, u"1.2345678901234566E-7"},
      {0.00012345678901234567, u"0.00012345678901234567"},
      {1e300 / 3, u"3.3333333333333335E299"},
      {std::numeric_limits<double>::infinity(), u"INF"},
  };
  for (const auto& [Value, Expected] : Cases) {
    const String Text = FloatToStrRoundTrip(Value);
    EXPECT_EQ(Text, Expected);
    double Back = 0;
    EXPECT_TRUE(TryStrToFloatInvariant(Text, Back)) << rtl::ToUtf8(Text);
    // Compared exactly, since losing the last bit is the very thing to detect; infinity has to
    // survive the trip too.
    EXPECT_EQ(Back, Value) << rtl::ToUtf8(Text);
  }
  // The displayed text keeps its 15 digits.
  EXPECT_EQ(FloatToStrInvariant(1234567890.1234567), u"1234567890.12346");
}

TEST(FloatText, FixedText) {
  EXPECT_EQ(FloatToStrA(2, 1.005e3), "1005.00");
  // -1 asks for as many decimals as the value needs, and 0 leaves out the point as well.
  EXPECT_EQ(FloatToStrA(-1, 0.5), "0.5");
  EXPECT_EQ(FloatToStrA(0, 7), "7");
  char Buf[8];
  // Seven characters, counting the point, and the closing zero fill the buffer of eight.
  FloatToBuf(Buf, 7, 1.5);
  EXPECT_EQ(AnsiString(Buf), "1.50000");
}

TEST(FloatText, FixedNotationNeverTurnsIntoAnExponent) {
  // Beyond the 18 significant digits of the extended type the digits are zeros: the double
  // nearest 1234567890123456789012 is 1234567890123456774144, 18 digits 123456789012345677.
  EXPECT_EQ(FloatToStrA(0, 1234567890123456789012.0), "1234567890123456770000");
  EXPECT_EQ(FloatToStrA(2, -1.5e19), "-15000000000000000000.00");
  char Buf[48];
  FloatToBuf(Buf, 47, 1e20);
  EXPECT_EQ(AnsiString(Buf), "100000000000000000000.000000000000000");
  AnsiString Result;
  FormatFloatA(0, 2, ',', Result, '.', ' ', -1e30L);
  AnsiString Expected = "-1";
  // 1e30 is a one and thirty zeros, which makes ten groups of three.
  for (int Group = 0; Group < 10; ++Group) Expected += ",000";
  EXPECT_EQ(Result, Expected + ".00");
  // The fixed text is cut to 40 characters before the separators go in.
  FormatFloatA(0, 2, 0, Result, '.', ' ', 1e40L);
  // 1e40 has 41 digits before the point, so the cut at 40 takes the last zero and both decimals
  // with it.
  EXPECT_EQ(Result, "1" + AnsiString(39, '0'));
}

TEST(FloatText, FormatFloatA) {
  struct Case {
    uint16_t Width, Decimals;
    char ThousandSep, DecimalSep, Fill;
    long double Value;
    AnsiString Expected;
  };
  // A separator of 0 writes none, and a minus sign does not count as a digit, so -123.4 gets no
  // separator behind the sign.
  const Case Cases[] = {
      {0, 2, '.', ',', ' ', 1234567.891L, "1.234.567,89"},
      {0, 1, ',', '.', ' ', -123.4L, "-123.4"},
      {6, 0, ',', '.', '*', 0, "*****0"},
      {0, 1, ',', '.', ' ', -1234.5L, "-1,234.5"},
      {0, 0, ',', '.', ' ', 1234, "1,234"},
      {0, 2, 0, ',', ' ', 1234.5L, "1234,50"},
      {0, 20, 0, '.', ' ', 1, "1.00000000000"},             // at most 11 decimals
      {3, 2, 0, '.', ' ', 12345, "12345.00"},               // never cut to the width
      {200, 0, 0, '.', '_', 5, AnsiString(79, '_') + "5"},  // width capped at 80
  };
  for (const Case& C : Cases) {
    AnsiString Result;
    FormatFloatA(C.Width, C.Decimals, C.ThousandSep, Result, C.DecimalSep, C.Fill, C.Value);
    EXPECT_EQ(Result, C.Expected);
  }
}

// Every double equal to X within precision 15 lies in PrecisionRange's range, which reaches
// little further: X of every magnitude, both zeros, the smallest normal doubles; on each side
// the furthest double held equal, found by stepping out from X and back in.
TEST(Numbers, PrecisionRangeHoldsEveryDoubleEqualWithinThePrecision) {
  std::vector<double> xs = {0.0, -0.0, 2.2250738585072014e-308, -2.2250738585072014e-308, 5e-324, 1e-15,
                            -1e-15, 0.3, 0.1 + 0.2, -1.5, 1e16, -1e16, 1e300, -1e300};
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 random(11);
  for (int i = 0; i < 200; ++i) {
    // The remainder is made a signed int before 300 is taken off, as an unsigned one would wrap;
    // the exponents run from -300 to 299.
    const double magnitude = std::pow(10.0, static_cast<double>(static_cast<int>(random() % 600) - 300));
    xs.push_back((random() % 2 ? -1.0 : 1.0) * magnitude * (1.0 + static_cast<double>(random() % 1000) / 1000.0));
  }
  for (const double x : xs) {
    double low = 0, high = 0;
    PrecisionRange(15, x, low, high);
    // The absolute part of the bound covers X at or near zero, where the relative part vanishes.
    EXPECT_LE(high - x, 4e-15 * std::fabs(x) + 3e-15) << x;
    EXPECT_LE(x - low, 4e-15 * std::fabs(x) + 3e-15) << x;
    for (const double toward : {1.0, -1.0}) {
      // Out from X in steps that double to a double no longer equal, then halving the distance
      // between the last equal one and it down to neighbouring doubles.
      double in = x, out = x, step = std::max(std::fabs(x) * 1e-17, 5e-324);
      // The first steps may be too small to move a double at all; doubling them soon does. The
      // test for a finite value ends the walk if it leaves the range of doubles.
      while (SameWithinPrecision(15, x, out) && std::isfinite(out)) {
        in = out;
        out += toward * step;
        step *= 2;
      }
      while (std::nextafter(in, out) != out) {
        const double middle = in + (out - in) / 2;
        // The middle can round to one of the ends, and it is infinite when out is, so without this
        // exit the loop would not finish.
        if (middle == in || middle == out) break;
        (SameWithinPrecision(15, x, middle) ? in : out) = middle;
      }
      EXPECT_TRUE(SameWithinPrecision(15, x, in));
      EXPECT_TRUE(low <= in && in <= high) << x << " " << in;
    }
  }
}

TEST(Numbers, RoundingWithClamping) {
  // Ties go to the even neighbour. The lower bound is -2147483647, so even -2147483648, which a
  // 32-bit integer could hold, comes back one higher.
  const std::pair<long double, int32_t> Cases[] = {
      {2.5L, 2},
      {3.5L, 4},
      {-2.5L, -2},
      {0.49L, 0},
      {1e12L, 2147483647},
      {2147483647.6L, 2147483647},
      {-1e12L, -2147483647},
      {-2147483648.0L, -2147483647},
      {std::numeric_limits<long double>::infinity(), 2147483647},
  };
  for (const auto& [Value, Expected] : Cases) EXPECT_EQ(RoundToIntClamped(Value), Expected);
  // NaN has no nearest integer and no side to clamp to, so it raises.
  EXPECT_THROW(RoundToIntClamped(std::nanl("")), EInvalidOp);
}

TEST(Numbers, IntegerTextAndPrecision) {
  int32_t N = -1;
  EXPECT_TRUE(TryShortStrToInt("  42", N));
  EXPECT_EQ(N, 42);
  // Blank text counts as the number 0 and not as an error; N still held 42, so the 0 was really
  // written.
  EXPECT_TRUE(TryShortStrToInt("   ", N));
  EXPECT_EQ(N, 0);
  EXPECT_FALSE(TryShortStrToInt("4x", N));
  int64_t Big = 0;
  EXPECT_TRUE(TryStrToBigInt(u"-9000000000", Big));
  EXPECT_EQ(Big, -9000000000LL);
  EXPECT_FALSE(TryStrToBigInt(u"1.5", Big));
  // 0.5 in 1000 is less than one part in a thousand and counts as equal, 2.5 is more and does not.
  EXPECT_TRUE(SameWithinPrecision(3, 1000.0, 1000.5));
  EXPECT_FALSE(SameWithinPrecision(3, 1000.0, 1002.5));
  EXPECT_TRUE(SameWithinPrecision(3, 0.0, 0.0));
  // The step is a hundredth of the total, 123 of 12345, but at least 1: 50 would otherwise give 0.
  EXPECT_EQ(ProgressStep(50), 1);
  EXPECT_EQ(ProgressStep(12345), 123);
}

}  // namespace
}  // namespace doz
