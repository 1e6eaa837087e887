#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/foundation/dwLocale.h"
#include "platform/runtime/Exceptions.h"

namespace doz {
namespace {

constexpr uint32_t kHungarian = 1038;
constexpr uint32_t kGerman = 1031;
constexpr uint32_t kEnglish = 1033;
constexpr TStrCmpOptions kAccent = scoAccentSensitive;
constexpr TStrCmpOptions kCase = scoCaseSensitive;
constexpr TStrCmpOptions kLigature = scoLigatureSensitive;

int CompareW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
             uint32_t locale = kBuiltInLocaleId) {
  return CollateCompareW(s1.data(), s2.data(), static_cast<int32_t>(s1.size()), options, locale,
                         static_cast<int32_t>(s2.size()));
}

int CompareA(std::string_view s1, std::string_view s2, TStrCmpOptions options,
             uint32_t locale = kBuiltInLocaleId) {
  return CollateCompareA(s1.data(), s2.data(), static_cast<int32_t>(s1.size()), options, locale,
                         static_cast<int32_t>(s2.size()));
}

// The byte codes of Latin-1 text, the codes the built-in accent table speaks of.
AnsiString Latin1(std::u16string_view s) {
  return UnicodeToAnsi(s, 1252);
}

std::string Show(std::u16string_view s) {
  return ToUtf8(s);
}

// ---- the built-in collation ----

struct BuiltInCase {
  const char16_t* S1;
  const char16_t* S2;
  TStrCmpOptions Options;
  int Expected;
};

const BuiltInCase kBuiltInCases[] = {
    {u"abc", u"ABC", 0, 0},
    {u"résumé", u"resume", 0, 0},
    {u"a^b", u"a b", 0, 0},
    {u"ab", u"abc", 0, -1},
    {u"abc", u"ABC", kCase, 1},
    {u"a\x7F", u"az", 0, 1},  // 127 sorts after every letter
    // Accents decide only between otherwise equal texts, by the first accented position.
    {u"éa", u"ea", kAccent, 1},
    {u"ea", u"éa", kAccent, -1},
    {u"aé", u"éa", kAccent, -1},
    {u"éa", u"eá", kAccent, 1},
    {u"éa", u"èa", kAccent, 0},  // accents at the same position: characters only
    {u"éb", u"èa", kAccent, 1},
    {u"résumé", u"resume", kAccent, 1},
    // ß: "ss" unless ligature-sensitive, then 's' through the accent table.
    {u"ß", u"s", kLigature, 0},
    {u"ß", u"ss", kLigature, -1},
    {u"ß", u"ss", 0, 0},
    {u"ß", u"s", 0, 1},
    {u"Straße", u"STRASSE", 0, 0},
    {u"Straße", u"Strasse", kCase, 0},
    {u"Straßer", u"Strasse", 0, 1},
    {u"Œuvre", u"oeuvre", 0, 1},  // Œ is O, not "OE"
    {u"×", u"x", 0, 1},           // × keeps its code
};

TEST(Collation, BuiltInComparisonOfUtf16AndBytesAgree) {
  for (const BuiltInCase& c : kBuiltInCases) {
    SCOPED_TRACE(Show(c.S1) + " / " + Show(c.S2) + " options " + std::to_string(c.Options));
    EXPECT_EQ(CompareW(c.S1, c.S2, c.Options), c.Expected);
    EXPECT_EQ(CompareW(c.S2, c.S1, c.Options), -c.Expected);
    EXPECT_EQ(CompareA(Latin1(c.S1), Latin1(c.S2), c.Options), c.Expected);
    EXPECT_EQ(CompareA(Latin1(c.S2), Latin1(c.S1), c.Options), -c.Expected);
  }
}

TEST(Collation, HungarianBytesFoldThroughTheAccentTable) {
  // In the system code page 1250 ő is byte 245 and ű byte 251: the table makes them o and u.
  EXPECT_EQ(CompareTextFolded(UnicodeToAnsi(u"tűzőlt"), UnicodeToAnsi(u"TUZOLT")), 0);
  EXPECT_EQ(CompareA(UnicodeToAnsi(u"őr"), UnicodeToAnsi(u"or"), kAccent), 1);
  EXPECT_EQ(CompareA(UnicodeToAnsi(u"őr"), UnicodeToAnsi(u"ór"), kAccent), 0);
  // The UTF-16 form only folds Latin-1: ő (U+0151) sorts after every Latin-1 letter.
  EXPECT_EQ(CompareTextFolded(u"ő", u"z"), 1);
}

TEST(Collation, NamesCompareWithoutCaseAndAccents) {
  EXPECT_EQ(CompareNames(u"Film_Cím", u"FILM_CIM"), 0);
  EXPECT_EQ(CompareNames("sys_tables", "SYS_TABLES"), 0);
  EXPECT_EQ(CompareTextFolded(u"Index1", u"Index2"), -1);
  const uint8_t shortA[] = {3, 'a', 'b', 'c', 'x'};
  const uint8_t shortB[] = {3, 'A', 'B', 'C', 'y'};
  const uint8_t shortC[] = {2, 'A', 'B'};
  EXPECT_EQ(CompareShortTextFolded(shortA, shortB), 0);
  EXPECT_EQ(CompareShortTextFolded(shortA, shortC), 1);
}

// ---- prefix bounds ----

TEST(Collation, PrefixBoundSortsAfterEveryStringThatBeginsWithIt) {
  struct Case {
    std::u16string S1;
    std::u16string S2;
    TStrCmpOptions Options;
    uint32_t Locale;
    int Expected;
  };
  const std::u16string ab0(u"ab\0", 3);
  const Case cases[] = {
      {u"abc", ab0, 0, kBuiltInLocaleId, -1},
      {ab0, u"abz", 0, kBuiltInLocaleId, 1},
      {ab0, u"b", 0, kBuiltInLocaleId, -1},
      {ab0, u"ab", 0, kBuiltInLocaleId, 1},
      {ab0, u"aa", 0, kBuiltInLocaleId, 1},
      {ab0, u"a", 0, kBuiltInLocaleId, 1},
      {ab0, u"ábc", kAccent, kBuiltInLocaleId, 1},  // accents ignored for the prefix
      {ab0, std::u16string(u"ac\0", 3), 0, kBuiltInLocaleId, -1},
      {ab0, ab0, 0, kBuiltInLocaleId, 0},
      {std::u16string(u"\0", 1), u"anything", 0, kBuiltInLocaleId, 1},
      {ab0, u"abz", 0, kEnglish, 1},
      {ab0, u"b", 0, kEnglish, -1},
      {u"abc", ab0, 0, kGerman, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.S1) + " / " + Show(c.S2) + " locale " + std::to_string(c.Locale));
    EXPECT_EQ(CompareW(c.S1, c.S2, c.Options, c.Locale), c.Expected);
    EXPECT_EQ(CompareW(c.S2, c.S1, c.Options, c.Locale), -c.Expected);
    if (c.Locale == kBuiltInLocaleId) {
      EXPECT_EQ(CompareA(Latin1(c.S1), Latin1(c.S2), c.Options), c.Expected);
    }
  }
}

// Under a system collation that expands ligatures, the bound of a prefix sorts after every text
// that begins with the prefix, however its ligatures are spelt, and before every other greater one.
TEST(Collation, PrefixBoundCoversTextsWithLigaturesUnderSystemCollations) {
  const std::u16string bound(u"ææ\0", 3);
  struct Case {
    const char16_t* Text;
    int Expected;  // the text against the bound
  };
  const Case cases[] = {
      {u"ææ", -1},  {u"ææa", -1}, {u"ææab", -1}, {u"aeae", -1}, {u"aeaeb", -1},
      {u"æae", -1}, {u"ÆÆz", -1}, {u"ææz", -1},  {u"af", 1},    {u"æf", 1},
      {u"ab", -1},  {u"aea", -1}, {u"b", 1},
  };
  for (uint32_t locale : {kGerman, kEnglish}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Show(c.Text) + " locale " + std::to_string(locale));
      EXPECT_EQ(CompareW(c.Text, bound, 0, locale), c.Expected);
      EXPECT_EQ(CompareW(bound, c.Text, 0, locale), -c.Expected);
      EXPECT_EQ(CompareW(c.Text, bound, kAccent, locale), c.Expected);
    }
  }
}

// 8-bit text under a system collation is read and written in that locale's code page, the page
// its string columns store (1252 for German: 0xDE is Þ, not the Ţ of 1250; 0xBF is ¿, not ż).
TEST(Collation, EightBitTextOfASystemLocaleIsInItsCodePage) {
  EXPECT_EQ(CompareA("\xDE", "T", 0, kGerman), 1);
  EXPECT_EQ(CompareA("\xDE", "T", 0, kHungarian), 0);
  char upper[2] = {};
  ASSERT_EQ(CollateUpperCaseA(upper, "\xBF\xE3", 2, kGerman, 2), 2);
  EXPECT_EQ(std::string(upper, 2), "\xBF\xC3");
  ASSERT_EQ(CollateUpperCaseA(upper, "\xBF\xE3", 2, kHungarian, 2), 2);
  EXPECT_EQ(std::string(upper, 2), "\xAF\xC3");
  const AnsiString text = UnicodeToAnsi(u"Þór", 1252), pattern = UnicodeToAnsi(u"þ%", 1252);
  EXPECT_TRUE(StrMatchesA(text.data(), pattern.data(), static_cast<int32_t>(text.size()), 0, '%',
                          '_', 0, kGerman, static_cast<int32_t>(pattern.size())));
}

// The built-in collation without ligature sensitivity reads ß as "ss": a bound covers the texts
// that begin with its prefix however ß stands in them.
TEST(Collation, BuiltInPrefixBoundCoversSharpS) {
  struct Case {
    std::u16string Bound;
    const char16_t* Text;
    int Expected;  // the text against the bound
  };
  const Case cases[] = {
      {std::u16string(u"ss\0", 3), u"ßa", -1},  {std::u16string(u"ss\0", 3), u"ß", -1},
      {std::u16string(u"ss\0", 3), u"sß", -1},  {std::u16string(u"ss\0", 3), u"st", 1},
      {std::u16string(u"ss\0", 3), u"sa", -1},  {std::u16string(u"aß\0", 3), u"assb", -1},
      {std::u16string(u"aß\0", 3), u"aßb", -1}, {std::u16string(u"aß\0", 3), u"asta", 1},
      {std::u16string(u"as\0", 3), u"aß", -1},  {std::u16string(u"as\0", 3), u"aßz", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Text) + " / " + Show(c.Bound));
    EXPECT_EQ(CompareW(c.Text, c.Bound, 0), c.Expected);
    EXPECT_EQ(CompareW(c.Bound, c.Text, 0), -c.Expected);
    EXPECT_EQ(CompareA(Latin1(c.Text), Latin1(c.Bound), kCase), c.Expected);
  }
}

// Trailing zero characters are taken off in a loop, never by one call per character.
TEST(Collation, TextsEndingInManyZerosCompareOnAConstantStack) {
  std::u16string a(32764, u'\0'), b(32764, u'\0');
  a[0] = u'a';
  b[0] = u'a';
  EXPECT_EQ(CompareW(a, b, 0), 0);
  EXPECT_EQ(CompareA(UnicodeToAnsi(a), UnicodeToAnsi(b), 0), 0);
  b[0] = u'b';
  EXPECT_EQ(CompareW(a, b, 0), -1);
  EXPECT_EQ(CompareW(b, a, 0, kGerman), 1);
  // One side's zeros only: the bound is the other's prefix range.
  EXPECT_EQ(CompareW(a, u"a", 0), 1);
  EXPECT_EQ(CompareW(u"a", a, 0, kGerman), -1);
  EXPECT_EQ(CompareA(UnicodeToAnsi(a), "b", 0), -1);
}

TEST(Collation, PrefixCompareReportsTheCharactersUsed) {
  int32_t used = -1;
  EXPECT_EQ(PrefixCompareW(u"abc", u"ab", 3, used, kLigature, kBuiltInLocaleId, 2), 0);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(PrefixCompareW(u"a", u"ab", 1, used, kLigature, kBuiltInLocaleId, 2), -1);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(PrefixCompareW(u"ABC", u"ab", -1, used, 0, kBuiltInLocaleId, -1), 0);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(PrefixCompareA("abd", "abc", 3, used, 0, kBuiltInLocaleId, 3), 1);
  // A system locale expands ligatures: "straß" covers "strass" ("straße" expands one longer).
  EXPECT_EQ(PrefixCompareW(u"straße", u"strass", 6, used, 0, kGerman, 6), 0);
  EXPECT_EQ(used, 5);
}

// ---- system locales ----

TEST(Collation, SystemLocalesCompareWithTheOptionsAsFlags) {
  struct Case {
    const char16_t* S1;
    const char16_t* S2;
    TStrCmpOptions Options;
    uint32_t Locale;
    int Expected;
  };
  const Case cases[] = {
      {u"Ärger", u"arger", 0, kGerman, 0},   {u"Ärger", u"Arger", kAccent, kGerman, 1},
      {u"abc", u"ABC", kCase, kEnglish, -1}, {u"csak", u"cukor", 0, kHungarian, 1},
      {u"csak", u"cukor", 0, kEnglish, -1},  {u"őrség", u"ŐRSÉG", 0, kHungarian, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.S1) + " / " + Show(c.S2));
    EXPECT_EQ(CompareW(c.S1, c.S2, c.Options, c.Locale), c.Expected);
    EXPECT_EQ(CompareA(UnicodeToAnsi(c.S1), UnicodeToAnsi(c.S2), c.Options, c.Locale), c.Expected);
  }
}

TEST(Collation, UnsupportedLocaleRaisesItsMessage) {
  EXPECT_THAT([] { CompareW(u"a", u"b", 0, 4242); },
              testing::ThrowsMessage<Exception>(
                  testing::StrEq("Locale 4242 () is not supported on this computer.")));
}

// ---- collation names ----

TEST(Collation, NamesParseIntoLocaleAndOptions) {
  struct Case {
    const char16_t* Name;
    bool Ok;
    uint32_t Locale;
    TStrCmpOptions Options;
  };
  const Case cases[] = {
      {u"", true, kBuiltInLocaleId, kLigature | kAccent},
      {u"RuzozAZ", true, kBuiltInLocaleId, kLigature | kAccent},
      {u"RuzozAZ_CS", true, kBuiltInLocaleId, kCase | kAccent},
      {u"RuzozAZ_ci_ai", true, kBuiltInLocaleId, 0},
      {u"german_cs_ai", true, kGerman, kCase},
      {u"German", true, kGerman, kAccent},
      {u"HUNGARIAN_AS", true, kHungarian, kAccent},
      {u"English_CI", true, kEnglish, kAccent},
      {u"Klingon", false, 0, kAccent},
      {u"ruzozaz", false, 0, kAccent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Name));
    uint32_t locale = 99;
    TStrCmpOptions options = 99;
    EXPECT_EQ(ParseCollationName(c.Name, locale, options), c.Ok);
    EXPECT_EQ(locale, c.Locale);
    EXPECT_EQ(options, c.Options);
  }
}

TEST(Collation, LocaleNamesAndCodePages) {
  EXPECT_EQ(GetCollationName(kBuiltInLocaleId), u"RuzozAZ");
  EXPECT_EQ(GetCollationName(kHungarian), u"Hungarian");
  EXPECT_EQ(GetCollationName(4242), u"");
  EXPECT_EQ(CollationLocaleFromName(u"RuzozAZ"), kBuiltInLocaleId);
  EXPECT_EQ(FindLocaleByLanguageName(u"english"), kEnglish);
  EXPECT_EQ(FindLocaleByLanguageName(u"Klingon"), 0u);
  EXPECT_EQ(GetLocaleAnsiCodePage(kBuiltInLocaleId), 1250);  // so that ő and ű survive
  EXPECT_EQ(GetLocaleAnsiCodePage(kHungarian), 1250);
  EXPECT_EQ(GetLocaleAnsiCodePage(kGerman), 1252);
  EXPECT_EQ(GetLocaleAnsiCodePage(4242), 0);
}

// ---- case mapping ----

TEST(Collation, BuiltInCaseMappingOfSingleCharacters) {
  struct Case {
    char16_t Lower;
    char16_t Upper;
  };
  for (const Case& c : {Case{u'a', u'A'}, Case{u'z', u'Z'}, Case{u'à', u'À'}, Case{u'ö', u'Ö'},
                        Case{u'ø', u'Ø'}, Case{u'þ', u'Þ'}, Case{u'ÿ', u'Ÿ'}}) {
    EXPECT_EQ(UpCaseLatin1W(c.Lower), c.Upper) << int(c.Lower);
    EXPECT_EQ(LowCaseLatin1W(c.Upper), c.Lower) << int(c.Upper);
  }
  for (char16_t same : {u'ß', u'÷', u'×', u'1', u'ő', u'Ő', u'µ'}) {
    EXPECT_EQ(UpCaseLatin1W(same), same) << int(same);
    EXPECT_EQ(LowCaseLatin1W(same), same) << int(same);
  }
  EXPECT_EQ(UpCaseLatin1A(static_cast<char>(255)), static_cast<char>(159));
  EXPECT_EQ(LowCaseLatin1A(static_cast<char>(159)), static_cast<char>(255));
  EXPECT_EQ(UpCaseLatin1A(static_cast<char>(233)), static_cast<char>(201));
  EXPECT_EQ(UpCaseAsciiW(u'q'), u'Q');
  EXPECT_EQ(UpCaseAsciiW(u'é'), u'é');
}

TEST(Collation, CollateCaseMappingByLocale) {
  const std::u16string text = u"árvíztűrő";
  std::u16string out(text.size(), u'#');
  // Built-in: Latin-1 only; ő and ű have no Latin-1 capital.
  EXPECT_EQ(CollateUpperCaseW(out.data(), text.data(), 9, kBuiltInLocaleId, 9), 9);
  EXPECT_EQ(out, u"ÁRVÍZTűRő");
  EXPECT_EQ(CollateUpperCaseW(out.data(), text.data(), 9, kHungarian, 9), 9);
  EXPECT_EQ(out, u"ÁRVÍZTŰRŐ");
  EXPECT_EQ(CollateLowerCaseW(out.data(), out.data(), 9, kHungarian, 9), 9);
  EXPECT_EQ(out, text);
  // 8-bit text in code page 1250: ő (245) and ű (251) lose 32 like every Latin-1 letter.
  AnsiString bytes = UnicodeToAnsi(u"tűzőgép");
  EXPECT_EQ(CollateUpperCaseA(bytes.data(), bytes.data(), 7, kBuiltInLocaleId, 7), 7);
  EXPECT_EQ(AnsiToUnicode(bytes), u"TŰZŐGÉP");
  EXPECT_EQ(CollateLowerCaseA(bytes.data(), bytes.data(), 7, kHungarian, 7), 7);
  EXPECT_EQ(AnsiToUnicode(bytes), u"tűzőgép");
  // Never writes past the destination.
  std::u16string small(2, u'#');
  EXPECT_EQ(CollateUpperCaseW(small.data(), text.data(), 2, kBuiltInLocaleId, 9), 2);
  EXPECT_EQ(small, u"ÁR");
  EXPECT_THROW(CollateUpperCaseW(small.data(), text.data(), 2, kHungarian, 9), Exception);
  EXPECT_EQ(CollateUpperCaseW(small.data(), text.data(), 2, kHungarian, 0), 0);
  EXPECT_THROW(CollateUpperCaseW(out.data(), text.data(), 9, 4242, 9), Exception);
}

TEST(Collation, NameAndLetterCharacters) {
  for (char16_t c : {u'a', u'Z', u'ä', u'Ö', u'ü', u'ß', u'-', u'7', u'@', u'_'}) {
    EXPECT_TRUE(IsNameCharW(c)) << int(c);
    EXPECT_TRUE(IsNameCharA(Latin1(std::u16string(1, c))[0])) << int(c);
  }
  for (char16_t c : {u' ', u'.', u'é', u'$', u'ő'}) EXPECT_FALSE(IsNameCharW(c)) << int(c);
  for (char16_t c : {u'q', u'Ä', u'ü', u'ß'}) EXPECT_TRUE(IsLetterCharW(c)) << int(c);
  for (char16_t c : {u'-', u'7', u'@', u'_', u'é'}) EXPECT_FALSE(IsLetterCharW(c)) << int(c);
}

TEST(Collation, LigatureExpansionByLocale) {
  EXPECT_EQ(ExpandLigaturesW(u"Æsop ß", -1, kBuiltInLocaleId), u"Æsop ß");
  EXPECT_EQ(ExpandLigaturesW(u"Æsop ßx", 6, kGerman), u"AEsop ss");
  EXPECT_EQ(ExpandLigaturesA("Stra\xDF"
                             "e",
                             -1, kGerman),
            "Strasse");
  EXPECT_EQ(ExpandLigaturesA("Stra\xDF"
                             "e",
                             -1, kBuiltInLocaleId),
            "Stra\xDF"
            "e");
}

// ---- code pages 850 and 1252 ----

TEST(Collation, OemTablesHoldTheirOwnEntries) {
  struct Case {
    int From;
    int To;
  };
  for (const Case& c :
       {Case{196, 142}, Case{233, 130}, Case{128, '_'}, Case{130, '\''}, Case{134, 197},
        Case{149, 7}, Case{159, 'Y'}, Case{160, 255}, Case{255, 255}, Case{'A', 'A'}}) {
    EXPECT_EQ(static_cast<uint8_t>(AnsiToOemChar(static_cast<char>(c.From))), c.To) << c.From;
  }
  for (const Case& c : {Case{205, '-'}, Case{142, 196}, Case{15, 164}, Case{20, 182},
                        Case{179, 166}, Case{197, '+'}, Case{213, 'i'}, Case{223, 175},
                        Case{242, '='}, Case{255, 255}, Case{152, 255}, Case{'z', 'z'}}) {
    EXPECT_EQ(static_cast<uint8_t>(OemToAnsiChar(static_cast<char>(c.From))), c.To) << c.From;
  }
  // Every Latin-1 character but the no-break space survives the way there and back.
  for (int c = 161; c < 256; ++c) {
    const char back = OemToAnsiChar(AnsiToOemChar(static_cast<char>(c)));
    EXPECT_EQ(static_cast<uint8_t>(back), c) << c;
  }
}

TEST(Collation, OemStringConversionsInPlace) {
  String wide = u"Ä€ő";
  AnsiToOemStrW(wide);
  EXPECT_EQ(wide, (String{char16_t(142), u'€', u'ő'}));
  OemToAnsiStrW(wide);
  EXPECT_EQ(wide, u"Ä€ő");
  AnsiString bytes = "\xC4x";
  AnsiToOemStrA(bytes);
  EXPECT_EQ(bytes, "\x8Ex");
  uint8_t shortStr[] = {2, 0x8E, 0x99, 0x8E};
  OemToAnsiShortStr(shortStr);
  EXPECT_EQ(shortStr[1], 196);
  EXPECT_EQ(shortStr[2], 214);
  EXPECT_EQ(shortStr[3], 0x8E);  // beyond the length: untouched
  char buf[] = "\x8E\x99";
  OemToAnsiBuf(buf);
  EXPECT_EQ(AnsiString(buf), "\xC4\xD6");
}

// ---- LIKE and wildcards ----

TEST(Collation, LikeMatchesUnderTheCollation) {
  struct Case {
    const char16_t* Text;
    const char16_t* Pattern;
    TStrCmpOptions Options;
    uint32_t Locale;
    bool Expected;
  };
  const Case cases[] = {
      {u"abc", u"a%", 0, kBuiltInLocaleId, true},
      {u"abc", u"%c", 0, kBuiltInLocaleId, true},
      {u"abc", u"a_c", 0, kBuiltInLocaleId, true},
      {u"abc", u"%", 0, kBuiltInLocaleId, true},
      {u"abc", u"%b%", 0, kBuiltInLocaleId, true},
      {u"abc", u"abc", 0, kBuiltInLocaleId, true},
      {u"ab", u"a_c", 0, kBuiltInLocaleId, false},
      {u"abcd", u"abc", 0, kBuiltInLocaleId, false},
      {u"ab", u"abc", 0, kBuiltInLocaleId, false},
      {u"a", u"", 0, kBuiltInLocaleId, false},
      {u"", u"", 0, kBuiltInLocaleId, true},
      {u"", u"%", 0, kBuiltInLocaleId, true},
      {u"", u"_", 0, kBuiltInLocaleId, false},
      {u"ab", u"ab%%", 0, kBuiltInLocaleId, true},
      {u"", u"%%", 0, kBuiltInLocaleId, true},
      {u"ab", u"ab%_", 0, kBuiltInLocaleId, false},
      {u"50%", u"50\\%", 0, kBuiltInLocaleId, true},
      {u"50x", u"50\\%", 0, kBuiltInLocaleId, false},
      {u"500%", u"50\\%", 0, kBuiltInLocaleId, false},
      {u"a_c", u"a\\_c", 0, kBuiltInLocaleId, true},
      {u"abc", u"a\\_c", 0, kBuiltInLocaleId, false},
      {u"a\\b", u"a\\\\b", 0, kBuiltInLocaleId, true},
      {u"ABC", u"a%", 0, kBuiltInLocaleId, true},
      {u"ABC", u"a%", kCase, kBuiltInLocaleId, false},
      {u"Résumé", u"resume", 0, kBuiltInLocaleId, true},
      {u"Résumé", u"resume", kAccent, kBuiltInLocaleId, false},
      {u"Ärger", u"arg%", 0, kGerman, true},
      {u"Ärger", u"arg%", kAccent, kGerman, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Text) + " LIKE " + Show(c.Pattern));
    const std::u16string_view text(c.Text), pattern(c.Pattern);
    EXPECT_EQ(StrMatchesW(text.data(), pattern.data(), static_cast<int32_t>(text.size()), u'\\',
                          u'%', u'_', c.Options, c.Locale, static_cast<int32_t>(pattern.size())),
              c.Expected);
    const AnsiString textA = UnicodeToAnsi(text), patternA = UnicodeToAnsi(pattern);
    EXPECT_EQ(StrMatchesA(textA.data(), patternA.data(), static_cast<int32_t>(textA.size()), '\\',
                          '%', '_', c.Options, c.Locale, static_cast<int32_t>(patternA.size())),
              c.Expected);
  }
}

TEST(Collation, LikeWithHungarianBytes) {
  const AnsiString text = UnicodeToAnsi(u"Őrség és Göcsej");
  const AnsiString pattern = UnicodeToAnsi(u"ors%GOCSEJ");
  EXPECT_TRUE(StrMatchesA(text.data(), pattern.data(), static_cast<int32_t>(text.size()), 0, '%',
                          '_', 0, kBuiltInLocaleId, static_cast<int32_t>(pattern.size())));
}

TEST(Collation, PatternsOfManyRunsDoNotBacktrackForever) {
  const std::u16string text(300, u'a');
  std::u16string pattern;
  for (int i = 0; i < 12; ++i) pattern += u"%a";
  const std::u16string like = pattern + u"%b";
  EXPECT_FALSE(StrMatchesW(text.data(), like.data(), 300, 0, u'%', u'_', 0, kBuiltInLocaleId,
                           static_cast<int32_t>(like.size())));
  const std::u16string matching = pattern + u"%";
  EXPECT_TRUE(StrMatchesW(text.data(), matching.data(), 300, 0, u'%', u'_', 0, kBuiltInLocaleId,
                          static_cast<int32_t>(matching.size())));
  std::u16string mask;
  for (int i = 0; i < 12; ++i) mask += u"*a";
  EXPECT_FALSE(MatchesWildcard(text, mask + u"*b"));
  EXPECT_TRUE(MatchesWildcard(text, mask + u"*"));
}

// Matching walks the pattern once on a constant stack: tens of thousands of wildcards neither
// exhaust the stack nor take more than text x pattern steps.
TEST(Collation, PatternsOfManyWildcardsMatchOnAConstantStack) {
  const std::u16string text = u"abc";
  const AnsiString textA = "abc";
  for (const std::u16string& tail : {std::u16string(), std::u16string(u"x")}) {
    SCOPED_TRACE(Show(tail));
    const bool expected = tail.empty();
    const std::u16string like = std::u16string(90000, u'%') + tail;
    EXPECT_EQ(StrMatchesW(text.data(), like.data(), 3, 0, u'%', u'_', 0, kBuiltInLocaleId,
                          static_cast<int32_t>(like.size())),
              expected);
    const AnsiString likeA = UnicodeToAnsi(like);
    EXPECT_EQ(StrMatchesA(textA.data(), likeA.data(), 3, 0, '%', '_', 0, kBuiltInLocaleId,
                          static_cast<int32_t>(likeA.size())),
              expected);
    EXPECT_EQ(MatchesWildcard(text, std::u16string(90000, u'*') + tail), expected);
    std::u16string alternating;
    for (int i = 0; i < 45000; ++i) alternating += u"%_";
    EXPECT_FALSE(StrMatchesW(text.data(), alternating.data(), 3, 0, u'%', u'_', 0, kBuiltInLocaleId,
                             static_cast<int32_t>(alternating.size())));
  }
  // n characters against n/2 times "%a" then "b": quadratic at most.
  const int32_t n = 1200;
  const std::u16string many(static_cast<size_t>(n), u'a');
  std::u16string pattern;
  for (int32_t i = 0; i < n / 2; ++i) pattern += u"%a";
  const std::u16string failing = pattern + u"b";
  EXPECT_FALSE(StrMatchesW(many.data(), failing.data(), n, 0, u'%', u'_', 0, kBuiltInLocaleId,
                           static_cast<int32_t>(failing.size())));
  EXPECT_TRUE(StrMatchesW(many.data(), pattern.data(), n, 0, u'%', u'_', 0, kBuiltInLocaleId,
                          static_cast<int32_t>(pattern.size())));
  std::u16string mask;
  for (int32_t i = 0; i < n / 2; ++i) mask += u"*a";
  EXPECT_FALSE(MatchesWildcard(many, mask + u"b"));
  EXPECT_TRUE(MatchesWildcard(many, mask));
}

TEST(Collation, WildcardMasks) {
  struct Case {
    const char16_t* Text;
    const char16_t* Mask;
    bool CaseSensitive;
    bool Expected;
  };
  const Case cases[] = {
      {u"readme.txt", u"*.TXT", false, true},
      {u"readme.txt", u"*.TXT", true, false},
      {u"a", u"", false, true},
      {u"", u"*", false, true},
      {u"", u"", false, true},
      {u"", u"?", false, false},
      {u"ab", u"a?c", false, false},
      {u"abc", u"a?c", false, true},
      {u"abc", u"a*c", false, true},
      {u"ab", u"ab*", false, true},
      // '*' matches the empty run wherever it stands, also doubled at the end: "ab" is
      // matched by "a**b" and so by "ab**" too.
      {u"ab", u"ab**", false, true},
      {u"", u"**", false, true},
      {u"ab", u"ab*?", false, false},
      {u"abc", u"ab", false, false},
      {u"ClassDiagram.uml", u"*uml", false, true},
      {u"éва", u"ÉВА", false, false},  // Cyrillic is not Latin-1: no case folding
      {u"äbc", u"Ä*", false, true},
      {u"a*b", u"a\\*b", false, true},
      {u"axb", u"a\\*b", false, false},
      {u"a", u"a\\", false, false},  // a dangling escape matches nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Text) + " ~ " + Show(c.Mask));
    EXPECT_EQ(MatchWildcardEx(c.Text, c.Mask, c.CaseSensitive, u'\\', u'*', u'?'), c.Expected);
  }
  EXPECT_TRUE(MatchesWildcard(u"readme.txt", u"*.TXT"));
  EXPECT_TRUE(MatchesWildcard(u"a", u""));
  EXPECT_TRUE(MatchesWildcard(u"", u"*"));
  EXPECT_FALSE(MatchesWildcard(u"ab", u"a?c"));
}

// ---- the built-in order is a total order ----

// Random words of the Hungarian alphabet in both cases, with some variants of earlier words
// that differ only in case and accents, so that the sample holds equal keys and keys that only
// their accents (decided by the first accented position) set apart.
std::vector<std::u16string> RandomHungarianWords(size_t count) {
  const std::u16string letters =
      u"aábcdeéfghiíjklmnoóöőpqrstuúüűvwxyzAÁBCDEÉFGHIÍJKLMNOÓÖŐPQRSTUÚÜŰVWXYZ";
  const std::u16string accentGroups[] = {u"aá", u"eé", u"ií", u"oóöő", u"uúüű",
                                         u"AÁ", u"EÉ", u"IÍ", u"OÓÖŐ", u"UÚÜŰ"};
  std::mt19937 random(20240611);
  std::vector<std::u16string> words;
  while (words.size() < count) {
    if (!words.empty() && random() % 3 == 0) {
      std::u16string variant = words[random() % words.size()];
      for (char16_t& c : variant) {
        switch (random() % 3) {
          case 0:  // the other case
            c = letters[(letters.find(c) + letters.size() / 2) % letters.size()];
            break;
          case 1:  // another accent of the same letter
            for (const std::u16string& group : accentGroups) {
              if (group.find(c) != std::u16string::npos) c = group[random() % group.size()];
            }
            break;
          default:
            break;
        }
      }
      words.push_back(variant);
      continue;
    }
    std::u16string word;
    const size_t length = 1 + random() % 8;
    for (size_t i = 0; i < length; ++i) word += letters[random() % letters.size()];
    words.push_back(word);
  }
  return words;
}

// Sorts the words and checks that the order is total and agrees with `compare`: ranks are
// read off the sorted sequence (a new rank wherever a word compares greater than the one
// before), then every pair within a window of the sorted order, where equal and nearly equal
// keys meet, and many pairs far apart must compare, both ways round, as their ranks do. Any
// intransitive triple among neighbours breaks this.
template <typename Word, typename Compare>
void ExpectTotalOrder(std::vector<Word> words, Compare compare) {
  constexpr size_t kWindow = 64;
  constexpr size_t kFarPairs = 50000;
  std::stable_sort(words.begin(), words.end(),
                   [&](const Word& a, const Word& b) { return compare(a, b) < 0; });
  const size_t n = words.size();
  std::vector<int> rank(n, 0);
  for (size_t i = 1; i < n; ++i) rank[i] = rank[i - 1] + (compare(words[i - 1], words[i]) != 0);
  size_t failures = 0;
  auto check = [&](size_t i, size_t j) {
    const int expected = rank[i] < rank[j] ? -1 : (rank[i] > rank[j] ? 1 : 0);
    const int forward = compare(words[i], words[j]);
    const int backward = compare(words[j], words[i]);
    if ((forward != expected || backward != -expected) && failures++ < 5) {
      ADD_FAILURE() << "sorted positions " << i << ", " << j << ": " << forward << " / " << backward
                    << ", ranks say " << expected;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n && j <= i + kWindow; ++j) check(i, j);
  }
  std::mt19937 random(7);
  for (size_t k = 0; k < kFarPairs; ++k) check(random() % n, random() % n);
}

TEST(Collation, BuiltInOrderOfRandomHungarianWordsIsTotal) {
  const std::vector<std::u16string> words = RandomHungarianWords(3000);
  // The sample must hold keys that only their accents tell apart, or the accent rule goes
  // untested: count neighbours of the accent-blind order that differ in accents only.
  std::vector<std::u16string> blind = words;
  std::stable_sort(blind.begin(), blind.end(),
                   [](const auto& a, const auto& b) { return CompareW(a, b, 0) < 0; });
  size_t accentOnly = 0;
  for (size_t i = 1; i < blind.size(); ++i) {
    if (CompareW(blind[i - 1], blind[i], 0) == 0 && CompareW(blind[i - 1], blind[i], kAccent) != 0)
      ++accentOnly;
  }
  EXPECT_GT(accentOnly, 100u);
  std::vector<AnsiString> bytes;
  for (const std::u16string& word : words) bytes.push_back(UnicodeToAnsi(word));
  for (TStrCmpOptions options :
       {TStrCmpOptions(0), TStrCmpOptions(kLigature | kAccent), TStrCmpOptions(kCase | kAccent)}) {
    SCOPED_TRACE("options " + std::to_string(options));
    ExpectTotalOrder(words, [options](const std::u16string& a, const std::u16string& b) {
      return CompareW(a, b, options);
    });
    ExpectTotalOrder(bytes, [options](const AnsiString& a, const AnsiString& b) {
      return CompareA(a, b, options);
    });
  }
}

// The built-in order as its rules state it, one character at a time on both sides: '^' reads as
// a blank, ß as "ss" unless ligatures count, 127 after everything, codes 128..255 through the
// accent table (with accents significant the first position where only one side holds such a
// character decides between otherwise equal texts, that side greater), a-z upper-cased unless
// case counts.
template <typename Char>
int ReferenceBuiltInOrder(const std::basic_string<Char>& s1, const std::basic_string<Char>& s2,
                          TStrCmpOptions options) {
  static const uint8_t kRuns[][3] = {
      {138, 138, 'S'}, {140, 140, 'O'}, {154, 154, 's'}, {156, 156, 'o'}, {159, 159, 'Y'},
      {192, 198, 'A'}, {199, 199, 'C'}, {200, 203, 'E'}, {204, 207, 'I'}, {208, 208, 'D'},
      {209, 209, 'N'}, {210, 214, 'O'}, {216, 216, 'O'}, {217, 220, 'U'}, {221, 221, 'Y'},
      {223, 223, 's'}, {224, 230, 'a'}, {231, 231, 'c'}, {232, 235, 'e'}, {236, 239, 'i'},
      {240, 240, 'd'}, {241, 241, 'n'}, {242, 246, 'o'}, {248, 248, 'o'}, {249, 252, 'u'},
      {253, 253, 'y'}, {255, 255, 'y'}};
  struct Side {
    const std::basic_string<Char>& Text;
    size_t Pos = 0;
    bool SecondHalf = false, Stay = false;
    int32_t Accent = INT32_MAX;
    uint32_t Read(TStrCmpOptions o) {
      uint32_t c = static_cast<std::make_unsigned_t<Char>>(Text[Pos]);
      Stay = false;
      if (c == '^') {
        c = ' ';
      } else if (c == 223 && !(o & scoLigatureSensitive)) {
        c = 's';
        Stay = !SecondHalf;
      } else if (c == 127) {
        c = sizeof(Char) == 1 ? 0xFF : 0xFFFF;
      } else if (c >= 128 && c <= 255) {
        for (const auto& run : kRuns)
          if (c >= run[0] && c <= run[1]) {
            c = run[2];
            break;
          }
        if ((o & scoAccentSensitive) && Accent == INT32_MAX) Accent = static_cast<int32_t>(Pos);
      }
      if (!(o & scoCaseSensitive) && c >= 'a' && c <= 'z') c -= 32;
      return c;
    }
    void Step() {
      if (Stay) {
        SecondHalf = true;
      } else {
        SecondHalf = false;
        ++Pos;
      }
    }
  } a{s1}, b{s2};
  while (a.Pos < s1.size() && b.Pos < s2.size()) {
    const uint32_t c1 = a.Read(options), c2 = b.Read(options);
    if (a.Accent == b.Accent) a.Accent = b.Accent = INT32_MAX;
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    a.Step();
    b.Step();
  }
  if (a.Pos < s1.size()) return 1;
  if (b.Pos < s2.size()) return -1;
  if ((options & scoAccentSensitive) && a.Accent != b.Accent) return a.Accent < b.Accent ? 1 : -1;
  return 0;
}

template <typename Char>
void ExpectBuiltInOrderMatchesTheRules(const std::vector<uint32_t>& alphabet, uint32_t seed,
                                       size_t maxCommon = 5) {
  std::mt19937 random(seed);
  size_t plainDecided = 0;
  for (int round = 0; round < 40000; ++round) {
    // Mostly texts that share a plain start, so that the plain run and the rules meet anywhere.
    std::basic_string<Char> common, s1, s2;
    const auto pick = [&] { return static_cast<Char>(alphabet[random() % alphabet.size()]); };
    for (size_t n = random() % (maxCommon + 1); n > 0; --n) common += pick();
    s1 = common;
    s2 = common;
    for (size_t n = random() % 4; n > 0; --n) s1 += pick();
    for (size_t n = random() % 4; n > 0; --n) s2 += pick();
    const auto len1 = static_cast<int32_t>(s1.size()), len2 = static_cast<int32_t>(s2.size());
    // Wide texts also as stored bytes at odd addresses, compared in place.
    std::vector<uint8_t> image(1 + sizeof(Char) * (s1.size() + s2.size()));
    const uint8_t* image1 = image.data() + 1;
    const uint8_t* image2 = image1 + sizeof(Char) * s1.size();
    if (!s1.empty()) std::memcpy(image.data() + 1, s1.data(), sizeof(Char) * s1.size());
    if (!s2.empty())
      std::memcpy(image.data() + 1 + sizeof(Char) * s1.size(), s2.data(), sizeof(Char) * s2.size());
    for (TStrCmpOptions options = 0; options < 8; ++options) {
      int actual;
      if constexpr (sizeof(Char) == 1) {
        actual = BuiltInCompareA(s1.data(), s2.data(), len1, options, len2);
        // The inline course answers as the comparison wherever it decides.
        const int plain = BuiltInComparePlainA(s1.data(), s2.data(), len1, options, len2);
        if (plain != kBuiltInUndecided) {
          ASSERT_EQ(plain, actual) << "round " << round << " options " << int(options);
          ++plainDecided;
        }
      } else {
        actual = BuiltInCompareW(s1.data(), s2.data(), len1, options, len2);
        ASSERT_EQ(BuiltInCompareImageW(image1, image2, len1, options, len2), actual)
            << "round " << round << " options " << int(options);
      }
      ASSERT_EQ(actual, ReferenceBuiltInOrder(s1, s2, options))
          << "round " << round << " options " << int(options);
    }
  }
  if constexpr (sizeof(Char) == 1) {
    EXPECT_GT(plainDecided, 40000u);
  }
}

TEST(BuiltInCollation, RandomTextsCompareAsTheRulesSay) {
  const std::vector<uint32_t> plain = {'a', 'A', 'b', 'B', 'z', 'Z', ' ', '0', '9', '@', '[',
                                       '`', '{', '~', '^', 127};
  std::vector<uint32_t> latin = plain;
  for (uint32_t c : {128u, 138u, 154u, 192u, 193u, 200u, 223u, 224u, 225u, 233u, 245u, 251u, 255u})
    latin.push_back(c);
  ExpectBuiltInOrderMatchesTheRules<char>(plain, 1);
  ExpectBuiltInOrderMatchesTheRules<char>(latin, 2);
  std::vector<uint32_t> wide = latin;
  for (uint32_t c : {0x150u, 0x151u, 0x170u, 0x171u, 0x2013u, 0xFFFFu}) wide.push_back(c);
  ExpectBuiltInOrderMatchesTheRules<char16_t>(plain, 3);
  ExpectBuiltInOrderMatchesTheRules<char16_t>(wide, 4);
  // Long common starts, passed a word at a time up to where the texts part.
  ExpectBuiltInOrderMatchesTheRules<char>(latin, 5, 24);
  ExpectBuiltInOrderMatchesTheRules<char16_t>(wide, 6, 24);
}

// Sort keys (the codes, their end and, with accents significant, the accent places) order texts
// as the comparison does, wherever a key is made: with ligatures significant always, without
// them unless a ß splits.
template <typename Char>
void ExpectSortKeysOrderAsTheComparison(const std::vector<uint32_t>& alphabet, uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&] { return static_cast<Char>(alphabet[random() % alphabet.size()]); };
  size_t accentDecided = 0;
  for (int round = 0; round < 20000; ++round) {
    std::basic_string<Char> s1, s2;
    for (size_t n = random() % 6; n > 0; --n) s1 += pick();
    // Often the same letters with other accents, so that the accent places decide.
    s2 = s1;
    for (Char& c : s2)
      if (random() % 3 == 0) c = pick();
    for (size_t n = random() % 2; n > 0; --n) s2 += pick();
    const auto len1 = static_cast<int32_t>(s1.size()), len2 = static_cast<int32_t>(s2.size());
    for (TStrCmpOptions options = 0; options < 8; ++options) {
      std::string key1, key2;
      bool made = true;
      for (auto [text, len, key] : {std::tuple{s1.data(), len1, &key1}, std::tuple{s2.data(), len2, &key2}}) {
        AppendBuiltInSortCodes(text, len, options, *key);
        key->append(2, '\0');
        if (options & scoAccentSensitive) {
          const bool accents = AppendBuiltInAccentKey(text, len, options, *key);
          const bool splits = !(options & scoLigatureSensitive) &&
                              std::find(text, text + len, static_cast<Char>(223)) != text + len;
          ASSERT_EQ(accents, !splits) << "round " << round << " options " << int(options);
          made = made && accents;
        }
      }
      if (!made) continue;
      const int byKeys = key1 < key2 ? -1 : key1 > key2 ? 1 : 0;
      int compared;
      if constexpr (sizeof(Char) == 1)
        compared = BuiltInCompareA(s1.data(), s2.data(), len1, options, len2);
      else
        compared = BuiltInCompareW(s1.data(), s2.data(), len1, options, len2);
      ASSERT_EQ(byKeys, compared) << "round " << round << " options " << int(options);
      if ((options & scoAccentSensitive) && compared != 0 &&
          BuiltInCompareW(std::u16string(s1.begin(), s1.end()).data(),
                          std::u16string(s2.begin(), s2.end()).data(), len1, 0, len2) == 0)
        ++accentDecided;
    }
  }
  EXPECT_GT(accentDecided, 50u);
}

// A long text's codes are its characters' codes one after the other, and its accent key holds
// the places of its letters of 128 to 255 only (ASCII runs are passed over eight at a time):
// texts up to well past one chunk of codes, a ß (two codes when it splits) or an accented
// letter at every place of the shorter ones.
TEST(BuiltInCollation, LongTextsKeysAreTheirCharactersKeys) {
  for (const size_t length :
       {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 40u, 255u, 256u, 257u, 300u, 600u}) {
    for (const char letter : {'\xE1', '\xDF'}) {  // á, ß
      for (size_t at = 0; at <= length; at += (length > 40 ? 37 : 1)) {
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>("aBz 9^"[i % 6]);
        // Long texts get the letter at many places, so that a chunk of codes splits a ß pair.
        for (size_t i = at; i < length; i += (length > 40 ? 5 : length + 1)) text[i] = letter;
        const auto len = static_cast<int32_t>(text.size());
        for (TStrCmpOptions options = 0; options < 8; ++options) {
          std::string whole, pieces;
          AppendBuiltInSortCodes(text.data(), len, options, whole);
          for (const char c : text) AppendBuiltInSortCodes(&c, 1, options, pieces);
          ASSERT_EQ(whole, pieces) << length << " " << at << " " << int(options);
          std::string accents;
          const bool made = AppendBuiltInAccentKey(text.data(), len, options, accents);
          const bool splits =
              !(options & scoLigatureSensitive) && text.find('\xDF') != std::string::npos;
          ASSERT_EQ(made, !splits) << length << " " << at << " " << int(options);
          if (!made) continue;
          std::string expected;
          for (size_t i = 0; i < text.size(); ++i)
            if ((options & scoAccentSensitive) && static_cast<unsigned char>(text[i]) >= 128) {
              const auto place = static_cast<uint32_t>(0xFFFF - i);
              expected += static_cast<char>(place >> 8);
              expected += static_cast<char>(place & 0xFF);
            }
          expected.append(2, '\0');
          ASSERT_EQ(accents, expected) << length << " " << at << " " << int(options);
        }
      }
    }
  }
}

// A text read from the middle of a buffer: the accent key of 8, 16 or 24 characters below 128
// (passed over eight at a time up to the text's end) reads nothing after the text, whose next
// byte is an accented letter or a ß; nor does one whose last accented letter comes before the
// eight characters that end it.
TEST(BuiltInCollation, AccentKeyReadsNothingAfterTheText) {
  for (const size_t length : {8u, 16u, 24u}) {
    for (const char after : {'\x80', '\xE1', '\xDF', '\xFF'}) {
      // No accented letter, or one right before the last eight characters.
      for (const size_t accented : {length, length - 9}) {
        if (accented > length) continue;
        std::string buffer = "xyz" + std::string(length, 'k') + after + "abc";
        if (accented < length) buffer[3 + accented] = '\xE9';  // é
        const char* text = buffer.data() + 3;
        const std::string alone(text, length);
        for (TStrCmpOptions options = 0; options < 8; ++options) {
          SCOPED_TRACE(testing::Message() << length << " characters, then " << int(static_cast<uint8_t>(after))
                                          << ", options " << int(options));
          std::string inBuffer, own;
          const bool made = AppendBuiltInAccentKey(text, static_cast<int32_t>(length), options, inBuffer);
          EXPECT_TRUE(made);
          EXPECT_EQ(made, AppendBuiltInAccentKey(alone.data(), static_cast<int32_t>(length), options, own));
          EXPECT_EQ(inBuffer, own);
          std::string expected;
          if ((options & scoAccentSensitive) && accented < length) {
            const auto place = static_cast<uint32_t>(0xFFFF - accented);
            expected += static_cast<char>(place >> 8);
            expected += static_cast<char>(place & 0xFF);
          }
          expected.append(2, '\0');
          EXPECT_EQ(inBuffer, expected);
        }
      }
    }
  }
}

TEST(BuiltInCollation, SortKeysOrderTextsAsTheComparison) {
  const std::vector<uint32_t> latin = {'a', 'A', 'e', 's', 'S', ' ', '^', 127, 192u, 193u,
                                       200u, 201u, 223u, 224u, 225u, 233u, 245u, 251u};
  ExpectSortKeysOrderAsTheComparison<char>(latin, 8);
  std::vector<uint32_t> wide = latin;
  for (uint32_t c : {0x150u, 0x151u, 0x2013u}) wide.push_back(c);
  ExpectSortKeysOrderAsTheComparison<char16_t>(wide, 9);
}

}  // namespace
}  // namespace doz
