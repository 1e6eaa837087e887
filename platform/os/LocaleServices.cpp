// LocaleServices: system locales on ICU. See the header for the contracts.
#include "platform/os/LocaleServices.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace os {

namespace {

// One supported locale: its identifier, the ICU locale that collates it, the Windows English
// language name and its default ANSI code page. Ascending by identifier, so that a search by
// language name finds the primary locale of a language first (1031 before 2055 for "German").
struct LocaleEntry {
  LCID Id;
  const char* IcuName;
  const char16_t* EnglishLanguage;
  int AnsiCodePage;
};

constexpr LocaleEntry kLocales[] = {
    {1029, "cs_CZ", u"Czech", 1250},
    {1030, "da_DK", u"Danish", 1252},
    {1031, "de_DE", u"German", 1252},
    {1033, "en_US", u"English", 1252},
    {1034, "es_ES@collation=traditional", u"Spanish", 1252},
    {1035, "fi_FI", u"Finnish", 1252},
    {1036, "fr_FR", u"French", 1252},
    {1038, "hu_HU", u"Hungarian", 1250},
    {1040, "it_IT", u"Italian", 1252},
    {1043, "nl_NL", u"Dutch", 1252},
    {1045, "pl_PL", u"Polish", 1250},
    {1046, "pt_BR", u"Portuguese", 1252},
    {1048, "ro_RO", u"Romanian", 1250},
    {1050, "hr_HR", u"Croatian", 1250},
    {1051, "sk_SK", u"Slovak", 1250},
    {1053, "sv_SE", u"Swedish", 1252},
    {1060, "sl_SI", u"Slovenian", 1250},
    {2055, "de_CH", u"German", 1252},
    {2057, "en_GB", u"English", 1252},
    {2070, "pt_PT", u"Portuguese", 1252},
    {3079, "de_AT", u"German", 1252},
    {3082, "es_ES", u"Spanish", 1252},
};

thread_local uint32_t tLocaleLastError = 0;

const LocaleEntry* FindEntry(LCID locale) {
  for (const LocaleEntry& entry : kLocales) {
    if (entry.Id == locale) return &entry;
  }
  return nullptr;
}

// Records `error` as this thread's last error; returns nothing useful, for one-line failures.
void Fail(uint32_t error) {
  tLocaleLastError = error;
}

// The collator of a locale and flag set, created on first use in this thread (ICU collators are
// cheap to use but costly to open). Null when ICU cannot open the locale.
icu::Collator* CollatorFor(const LocaleEntry& entry, uint32_t flags) {
  thread_local std::unordered_map<uint64_t, std::unique_ptr<icu::Collator>> cache;
  const uint64_t key = (uint64_t{entry.Id} << 8) | flags;
  auto found = cache.find(key);
  if (found != cache.end()) return found->second.get();

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::createFromName(entry.IcuName), status));
  if (U_FAILURE(status) || !collator) return nullptr;
  // Case and accent sensitivity as the Windows flags ask: tertiary strength tells case apart,
  // secondary accents, primary only base letters; the case level adds case back to primary.
  switch (flags) {
    case 0:
      collator->setStrength(icu::Collator::TERTIARY);
      break;
    case NORM_IGNORECASE:
      collator->setStrength(icu::Collator::SECONDARY);
      break;
    case NORM_IGNORENONSPACE:
      collator->setStrength(icu::Collator::PRIMARY);
      collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
      break;
    default:
      collator->setStrength(icu::Collator::PRIMARY);
      break;
  }
  collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  if (U_FAILURE(status)) return nullptr;
  icu::Collator* result = collator.get();
  cache.emplace(key, std::move(collator));
  return result;
}

// Ligatures and their expansions, as Windows' MAP_EXPAND_LIGATURES knows them.
struct Ligature {
  char16_t Char;
  const char16_t* Expansion;
};

constexpr Ligature kLigatures[] = {
    {u'\u00C6', u"AE"},      {u'\u00DF', u"ss"},      {u'\u00E6', u"ae"},  {u'\u0132', u"IJ"},
    {u'\u0133', u"ij"},      {u'\u0152', u"OE"},      {u'\u0153', u"oe"},  {u'\u01C4', u"D\u017D"},
    {u'\u01C5', u"D\u017E"}, {u'\u01C6', u"d\u017E"}, {u'\u01C7', u"LJ"},  {u'\u01C8', u"Lj"},
    {u'\u01C9', u"lj"},      {u'\u01CA', u"NJ"},      {u'\u01CB', u"Nj"},  {u'\u01CC', u"nj"},
    {u'\u01F1', u"DZ"},      {u'\u01F2', u"Dz"},      {u'\u01F3', u"dz"},  {u'\uFB00', u"ff"},
    {u'\uFB01', u"fi"},      {u'\uFB02', u"fl"},      {u'\uFB03', u"ffi"}, {u'\uFB04', u"ffl"},
    {u'\uFB05', u"st"},      {u'\uFB06', u"st"},
};

}  // namespace

std::vector<LCID> EnumSystemLocalesW() {
  std::vector<LCID> result;
  for (const LocaleEntry& entry : kLocales) result.push_back(entry.Id);
  return result;
}

bool IsLocaleSupported(LCID locale) {
  return FindEntry(locale) != nullptr;
}

rtl::String GetLocaleInfoW(LCID locale, uint32_t kind) {
  const LocaleEntry* entry = FindEntry(locale);
  if (!entry) {
    Fail(kLocaleErrorInvalidParameter);
    return {};
  }
  switch (kind) {
    case LOCALE_SENGLANGUAGE:
      return entry->EnglishLanguage;
    case LOCALE_IDEFAULTANSICODEPAGE: {
      const std::string digits = std::to_string(entry->AnsiCodePage);
      return rtl::String(digits.begin(), digits.end());
    }
    default:
      Fail(kLocaleErrorInvalidFlags);
      return {};
  }
}

int CompareStringW(LCID locale, uint32_t flags, std::u16string_view s1, std::u16string_view s2) {
  const LocaleEntry* entry = FindEntry(locale);
  if (!entry) {
    Fail(kLocaleErrorInvalidParameter);
    return 0;
  }
  if ((flags & ~(NORM_IGNORECASE | NORM_IGNORENONSPACE)) != 0) {
    Fail(kLocaleErrorInvalidFlags);
    return 0;
  }
  icu::Collator* collator = CollatorFor(*entry, flags);
  if (!collator) {
    Fail(kLocaleErrorInvalidParameter);
    return 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collator->compare(s1.data(), static_cast<int32_t>(s1.size()), s2.data(),
                        static_cast<int32_t>(s2.size()), status);
  if (U_FAILURE(status)) {
    Fail(kLocaleErrorInvalidParameter);
    return 0;
  }
  return result == UCOL_LESS ? CSTR_LESS_THAN
                             : (result == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN);
}

std::optional<rtl::String> LCMapStringW(LCID locale, uint32_t flags, std::u16string_view src) {
  if (!FindEntry(locale)) {
    Fail(kLocaleErrorInvalidParameter);
    return std::nullopt;
  }
  if (flags != LCMAP_UPPERCASE && flags != LCMAP_LOWERCASE) {
    Fail(kLocaleErrorInvalidFlags);
    return std::nullopt;
  }
  rtl::String result;
  result.reserve(src.size());
  const int32_t length = static_cast<int32_t>(src.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U16_NEXT(src.data(), i, length, c);
    UChar32 mapped = flags == LCMAP_UPPERCASE ? u_toupper(c) : u_tolower(c);
    // A mapping that would change the text's length keeps the character, as LCMapString does.
    if (U16_LENGTH(mapped) != i - start) mapped = c;
    char16_t units[2];
    int32_t count = 0;
    U16_APPEND_UNSAFE(units, count, mapped);
    result.append(units, count);
  }
  return result;
}

std::optional<rtl::String> FoldStringW(uint32_t flags, std::u16string_view src) {
  if (flags != MAP_EXPAND_LIGATURES) {
    Fail(kLocaleErrorInvalidFlags);
    return std::nullopt;
  }
  rtl::String result;
  result.reserve(src.size());
  for (char16_t c : src) {
    const Ligature* found =
        std::find_if(std::begin(kLigatures), std::end(kLigatures),
                     [c](const Ligature& ligature) { return ligature.Char == c; });
    if (found != std::end(kLigatures)) {
      result += found->Expansion;
    } else {
      result += c;
    }
  }
  return result;
}

uint32_t GetLocaleLastError() {
  return tLocaleLastError;
}

rtl::String LocaleErrorMessage(uint32_t error) {
  switch (error) {
    case kLocaleErrorInvalidParameter:
      return u"The parameter is incorrect.";
    case kLocaleErrorInsufficientBuffer:
      return u"The data area passed to a system call is too small.";
    case kLocaleErrorInvalidFlags:
      return u"Invalid flags.";
    default:
      return u"The operation completed successfully.";
  }
}

}  // namespace os
