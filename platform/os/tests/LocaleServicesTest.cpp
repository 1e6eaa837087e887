/*
 * Checks the Windows-style locale calls against fixed expectations: listing, locale information,
 * comparison, case mapping, ligature folding and error texts. Locale 4242 serves throughout as the
 * unknown one. A refused call answers an empty, zero or false result and leaves its reason in
 * GetLocaleLastError, so each test reads that error directly after the call it belongs to. An
 * unknown locale gives the invalid-parameter error, an unknown flag or information type the
 * invalid-flags error.
 */
#include "platform/os/LocaleServices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace os {
namespace {

TEST(LocaleServices, EnumeratesHungarianGermanAndEnglishInAscendingOrder) {
  const std::vector<LCID> locales = EnumSystemLocalesW();
  EXPECT_TRUE(std::is_sorted(locales.begin(), locales.end()));
  // The list and IsLocaleSupported must agree on each of these.
  for (LCID locale : {1038u, 1031u, 1033u}) {
    EXPECT_NE(std::find(locales.begin(), locales.end(), locale), locales.end()) << locale;
    EXPECT_TRUE(IsLocaleSupported(locale));
  }
  EXPECT_FALSE(IsLocaleSupported(4242));
}

TEST(LocaleServices, LocaleInfoGivesEnglishLanguageNameAndAnsiCodePage) {
  struct Case {
    LCID Locale;
    const char16_t* Language;
    const char16_t* CodePage;
  };
  // 2055 is 0x0807 and 1031 is 0x0407: both have the primary language 0x07, so both must answer
  // German although the regions differ.
  for (const Case& c : {Case{1038, u"Hungarian", u"1250"}, Case{1031, u"German", u"1252"},
                        Case{1033, u"English", u"1252"}, Case{2055, u"German", u"1252"}}) {
    EXPECT_EQ(GetLocaleInfoW(c.Locale, LOCALE_SENGLANGUAGE), c.Language) << c.Locale;
    EXPECT_EQ(GetLocaleInfoW(c.Locale, LOCALE_IDEFAULTANSICODEPAGE), c.CodePage) << c.Locale;
  }
  EXPECT_EQ(GetLocaleInfoW(4242, LOCALE_SENGLANGUAGE), u"");
  EXPECT_EQ(GetLocaleLastError(), kLocaleErrorInvalidParameter);
  EXPECT_EQ(GetLocaleInfoW(1038, 0x7777), u"");
  EXPECT_EQ(GetLocaleLastError(), kLocaleErrorInvalidFlags);
}

TEST(LocaleServices, CompareHonoursCaseAndAccentFlagsAndTheLocalesAlphabet) {
  constexpr uint32_t kIgnoreBoth = NORM_IGNORECASE | NORM_IGNORENONSPACE;
  struct Case {
    LCID Locale;
    uint32_t Flags;
    const char16_t* S1;
    const char16_t* S2;
    int Expected;
  };
  // Letters decide first, then accents, then case, where small sorts before capital. So "résumé"
  // is greater than "RESUME" by its accents once case is ignored, and "Resume" is greater than
  // "resume" by its capital once accents are ignored.
  const Case cases[] = {
      {1033, kIgnoreBoth, u"abc", u"ABC", CSTR_EQUAL},
      {1033, 0, u"abc", u"ABC", CSTR_LESS_THAN},
      {1033, NORM_IGNORECASE, u"résumé", u"RESUME", CSTR_GREATER_THAN},
      {1033, kIgnoreBoth, u"résumé", u"RESUME", CSTR_EQUAL},
      {1033, NORM_IGNORENONSPACE, u"résumé", u"resume", CSTR_EQUAL},
      {1033, NORM_IGNORENONSPACE, u"Resume", u"resume", CSTR_GREATER_THAN},
      {1033, 0, u"ab", u"abc", CSTR_LESS_THAN},
      // Hungarian "cs" is a letter of its own after "c"; English sees c + s.
      {1038, 0, u"csak", u"cukor", CSTR_GREATER_THAN},
      {1033, 0, u"csak", u"cukor", CSTR_LESS_THAN},
      {1038, kIgnoreBoth, u"ŐRSÉG", u"őrség", CSTR_EQUAL},
      {1038, NORM_IGNORECASE, u"öt", u"őt", CSTR_LESS_THAN},
      {1031, kIgnoreBoth, u"Straße", u"STRASSE", CSTR_EQUAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStringW(c.Locale, c.Flags, c.S1, c.S2), c.Expected)
        << c.Locale << " flags " << c.Flags << " " << rtl::ToUtf8(c.S1) << " / "
        << rtl::ToUtf8(c.S2);
  }
}

TEST(LocaleServices, CompareRefusesUnknownLocaleAndFlags) {
  // 0 is free to mean failure because the Windows comparison results are 1, 2 and 3.
  EXPECT_EQ(CompareStringW(4242, 0, u"a", u"b"), 0);
  EXPECT_EQ(GetLocaleLastError(), kLocaleErrorInvalidParameter);
  // The locale is a known one here, so only the flag can be the cause.
  EXPECT_EQ(CompareStringW(1033, 0x80, u"a", u"b"), 0);
  EXPECT_EQ(GetLocaleLastError(), kLocaleErrorInvalidFlags);
}

TEST(LocaleServices, CaseMappingKeepsTheLength) {
  EXPECT_EQ(LCMapStringW(1038, LCMAP_UPPERCASE, u"árvíztűrő tükörfúrógép"),
            u"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
  EXPECT_EQ(LCMapStringW(1038, LCMAP_LOWERCASE, u"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"),
            u"árvíztűrő tükörfúrógép");
  // ß has no one-character capital in the simple mapping: it stays, as LCMapString keeps it.
  EXPECT_EQ(LCMapStringW(1031, LCMAP_UPPERCASE, u"straße"), u"STRAßE");
  // Empty input is no error: it maps to the empty text, whereas a refused mapping tests false.
  EXPECT_EQ(LCMapStringW(1033, LCMAP_UPPERCASE, u""), u"");
}

TEST(LocaleServices, CaseMappingRefusesUnknownLocaleAndFlags) {
  EXPECT_FALSE(LCMapStringW(4242, LCMAP_UPPERCASE, u"a"));
  EXPECT_EQ(GetLocaleLastError(), kLocaleErrorInvalidParameter);
  // Each flag is accepted alone; together they contradict each other.
  EXPECT_FALSE(LCMapStringW(1033, LCMAP_UPPERCASE | LCMAP_LOWERCASE, u"a"));
  EXPECT_EQ(GetLocaleLastError(), kLocaleErrorInvalidFlags);
}

// Unlike case mapping, folding may lengthen the text: "straße" has 6 characters, "strasse" 7.
TEST(LocaleServices, FoldExpandsLigatures) {
  EXPECT_EQ(FoldStringW(MAP_EXPAND_LIGATURES, u"Æsop œuvre ﬁnal straße"),
            u"AEsop oeuvre final strasse");
  // Accented letters are not ligatures and pass unchanged.
  EXPECT_EQ(FoldStringW(MAP_EXPAND_LIGATURES, u"árvíztűrő"), u"árvíztűrő");
  EXPECT_FALSE(FoldStringW(0x1, u"a"));
  EXPECT_EQ(GetLocaleLastError(), kLocaleErrorInvalidFlags);
}

TEST(LocaleServices, ErrorMessagesAreTheSystemTexts) {
  EXPECT_EQ(LocaleErrorMessage(kLocaleErrorInvalidParameter), u"The parameter is incorrect.");
  EXPECT_EQ(LocaleErrorMessage(kLocaleErrorInvalidFlags), u"Invalid flags.");
}

}  // namespace
}  // namespace os
