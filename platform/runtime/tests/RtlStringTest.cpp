// Code pages, UTF-8 and the string helpers.
#include "platform/runtime/RtlString.h"

#include <gtest/gtest.h>

#include "platform/runtime/Exceptions.h"

namespace rtl {
namespace {

TEST(CodePages, HungarianLettersSurvive1250BothWays) {
  String hu = FromUtf8("őű ŐŰ áéíóöúü ÁÉÍÓÖÚÜ");
  AnsiString bytes = UnicodeToAnsi(hu);
  EXPECT_EQ(bytes.substr(0, 2), "\xF5\xFB");
  EXPECT_EQ(bytes.substr(3, 2), "\xD5\xDB");
  EXPECT_EQ(AnsiToUnicode(bytes), hu);
  EXPECT_EQ(UnicodeToAnsi(hu, kAnsiCodePage), bytes);
}

TEST(CodePages, WhatThePageCannotHoldBecomesQuestionMark) {
  EXPECT_EQ(UnicodeToAnsi(FromUtf8("ő"), 1252), "?");
  EXPECT_EQ(UnicodeToAnsi(FromUtf8("aő€"), 1252), "a?\x80");
  EXPECT_EQ(UnicodeToAnsi(FromUtf8("中"), 1250), "?");
  EXPECT_EQ(UnicodeToAnsi(FromUtf8("😀x"), 1250), "?x");  // a surrogate pair is one character
  EXPECT_EQ(UnicodeToAnsi(String(1, u'\0') + u"a", 1250), std::string("\0a", 2));
}

TEST(CodePages, EveryByteOfEveryPageRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int cp : {1250, 1252, 850, 852}) {
    SCOPED_TRACE(cp);
    String wide = AnsiToUnicode(all, cp);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(UnicodeToAnsi(wide, cp), all);
  }
}

// Texts are converted a run of ASCII characters at a time: a letter of the high half converts
// wherever it stands, also behind text already in the string appended to or over a text assigned
// to. (Lengths past two runs of sixteen, every ASCII letter another, so that a run widened at the
// wrong place shows.)
TEST(CodePages, AHighHalfLetterConvertsAtAnyPlaceOfAText) {
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      std::string bytes(length, 'a');
      for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + i % 26);
      if (at < length) bytes[at] = '\xF5';  // ő (none when at is the length)
      String expected;
      for (const char c : bytes) expected += AnsiCharToUnicode(static_cast<unsigned char>(c), 1250);
      SCOPED_TRACE(bytes);
      EXPECT_EQ(AnsiToUnicode(bytes, 1250), expected);
      EXPECT_EQ(UnicodeToAnsi(expected, 1250), bytes);
      String wide = u"x";
      AppendUnicode(wide, bytes, 1250);
      EXPECT_EQ(wide, u"x" + expected);
      // Assigned over a text shorter, as long and longer than the result.
      for (String over : {String(u"x"), String(length, u'z'), String(length + 3, u'z')}) {
        AssignUnicode(over, bytes, 1250);
        EXPECT_EQ(over, expected);
      }
      AnsiString narrow = "y";
      AppendAnsi(narrow, expected, 1250);
      EXPECT_EQ(narrow, "y" + bytes);
    }
  }
}

TEST(CodePages, OemPagesHoldTheirLetters) {
  // 852 holds ő at 0x8B and ű at 0xFB; 850 holds é at 0x82 but not ő.
  EXPECT_EQ(UnicodeToAnsi(FromUtf8("őű"), kOemCodePage), "\x8B\xFB");
  EXPECT_EQ(ToUtf8(AnsiToUnicode("\x8B\xFB", 852)), "őű");
  EXPECT_EQ(UnicodeToAnsi(FromUtf8("éő"), 850), "\x82?");
  EXPECT_EQ(ToUtf8(AnsiToUnicode("\x82\x81", 850)), "éü");
  EXPECT_EQ(ConvertCodePage("\xF5\xE9", 1250, 852), "\x8B\x82");
  EXPECT_EQ(ConvertCodePage("\x8B\x82", 852, 1250), "\xF5\xE9");
  EXPECT_EQ(ConvertCodePage("\xF5", 1250, 1252), "?");
  EXPECT_EQ(AnsiCharToUnicode(0x80, 1250), u'\x20AC');
  EXPECT_EQ(UnicodeCharToAnsi(u'\x20AC', 1252), '\x80');
}

TEST(CodePages, UnknownPageIsAConvertError) {
  EXPECT_FALSE(IsSupportedCodePage(437));
  EXPECT_THROW(UnicodeToAnsi(u"a", 437), EConvertError);
  EXPECT_THROW(AnsiToUnicode("a", 65001), EConvertError);
}

TEST(Utf8, SurrogatePairsAndInvalidBytes) {
  String smile = FromUtf8("\xF0\x9F\x98\x80");
  ASSERT_EQ(smile.size(), 2u);
  EXPECT_EQ(smile[0], 0xD83D);
  EXPECT_EQ(smile[1], 0xDE00);
  EXPECT_EQ(ToUtf8(smile), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf8(FromUtf8("őx")), "őx");
  struct Case {
    const char* Bytes;
    const char16_t* Expected;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       u"a\xFFFD"
       "b"},
      {"\xC3", u"\xFFFD"},  // truncated at the end
      {"\xE2\x82"
       "a",
       u"\xFFFD"
       "a"},                                    // truncated in the middle
      {"\xC0\xAF", u"\xFFFD\xFFFD"},            // overlong
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
      {"\x80", u"\xFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.Bytes), c.Expected) << c.Bytes;
  EXPECT_EQ(ToUtf8(String(1, u'\xD800') + u"a"),
            "\xEF\xBF\xBD"
            "a");  // lone surrogate
}

TEST(StringHelpers, CaseTrimPosCopy) {
  EXPECT_EQ(ToUtf8(UpperCase(FromUtf8("abcő"))), "ABCő");
  EXPECT_EQ(UpperCase(std::string_view("abc")), "ABC");
  EXPECT_EQ(ToUtf8(AnsiUpperCase(FromUtf8("árvíztűrő tükörfúrógép"))), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
  EXPECT_EQ(ToUtf8(AnsiLowerCase(FromUtf8("ÁRVÍZTŰRŐ ŁŽ ΣЖ"))), "árvíztűrő łž σж");
  EXPECT_EQ(AnsiUpperCase(std::string_view("\xF5")), "\xD5");
  EXPECT_EQ(Trim(u"\t a b \r\n"), u"a b");
  EXPECT_EQ(TrimLeft(u"  a "), u"a ");
  EXPECT_EQ(TrimRight(std::string_view("  a ")), "  a");
  EXPECT_EQ(Pos(u"lo", u"hello"), 4);
  EXPECT_EQ(Pos(u"x", u"hello"), 0);
  EXPECT_EQ(Pos(u"", u"hello"), 0);
  EXPECT_EQ(Copy(u"hello", 2, 3), u"ell");
  EXPECT_EQ(Copy(u"hello", 0, 2), u"he");
  EXPECT_EQ(Copy(u"hello", 4, 100), u"lo");
  EXPECT_EQ(Copy(u"hello", 6, 1), u"");
  EXPECT_EQ(Copy(std::string_view("hello"), 2, -1), "");
}

TEST(StringHelpers, TrimViewIsTrimWithoutACopy) {
  const struct {
    const char16_t* Text;
    const char16_t* Trimmed;
  } cases[] = {
      {u"", u""},
      {u" \t\r\n", u""},
      {u"a", u"a"},
      {u"\t a b \r\n", u"a b"},
      {u"\x1F" u"x\x7F ", u"x\x7F"},
      {u"ő ű", u"ő ű"},
  };
  for (const auto& c : cases) {
    const std::u16string_view text(c.Text);
    const std::u16string_view view = TrimView(text);
    EXPECT_EQ(view, std::u16string_view(c.Trimmed)) << ToUtf8(String(text));
    EXPECT_EQ(String(view), Trim(text));
    // A view into the text itself (an empty answer may stand anywhere).
    if (!view.empty()) {
      EXPECT_GE(view.data(), text.data());
      EXPECT_LE(view.data() + view.size(), text.data() + text.size());
    }
  }
  const std::string_view ansi("\t \xF5 a\x01");
  EXPECT_EQ(TrimView(ansi), "\xF5 a");
  EXPECT_EQ(TrimView(ansi).data(), ansi.data() + 2);
}

TEST(StringHelpers, CompareAndReplace) {
  EXPECT_LT(CompareStr(u"B", u"a"), 0);
  EXPECT_GT(CompareText(u"b", u"A"), 0);
  EXPECT_EQ(CompareText(u"abc", u"ABC"), 0);
  EXPECT_LT(CompareText(u"ab", u"ABC"), 0);
  EXPECT_TRUE(SameText(u"Film", u"FILM"));
  EXPECT_FALSE(SameText(FromUtf8("ő"), FromUtf8("Ő")));  // ASCII only
  EXPECT_TRUE(AnsiSameText(FromUtf8("ő"), FromUtf8("Ő")));
  EXPECT_EQ(StringReplace(u"a-b-c", u"-", u"+"), u"a+b-c");
  EXPECT_EQ(StringReplace(u"a-b-c", u"-", u"+", rfReplaceAll), u"a+b+c");
  EXPECT_EQ(StringReplace(u"xAxa", u"a", u"", rfReplaceAll | rfIgnoreCase), u"xx");
  EXPECT_EQ(StringReplace(std::string_view("aXa"), "x", "yy", rfIgnoreCase), "ayya");
  EXPECT_EQ(QuotedStr(u"it's"), u"'it''s'");
  EXPECT_EQ(AnsiDequotedStr(u"'it''s' rest", u'\''), u"it's");
  EXPECT_EQ(AnsiDequotedStr(u"plain", u'\''), u"plain");
}

TEST(Exceptions, MessageAndWhat) {
  try {
    throw EInOutError(FromUtf8("írás hiba"), 5);
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "írás hiba");
    EXPECT_EQ(dynamic_cast<const EInOutError&>(e).ErrorCode, 5);
  }
  EXPECT_THROW(Abort(), EAbort);
  EXPECT_THROW(throw EFOpenError("x"), EStreamError);
}

}  // namespace
}  // namespace rtl
