// LocaleServices: the system locales of this program and their text operations — collation-aware
// comparison, case mapping and ligature expansion of UTF-16 text, the list of supported locales
// with their English language names and ANSI code pages. Locales are named by Windows locale
// identifiers (LCIDs); the operations behave like their Windows namesakes for the flags listed
// here and run on ICU. Failures are reported through the results and `GetLocaleLastError`
// (Windows error numbers), never by exceptions. Thread-safe: collators are cached per thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/runtime/RtlString.h"

namespace os {

using LCID = uint32_t;

// Comparison flags of CompareStringW (Windows values).
constexpr uint32_t NORM_IGNORECASE = 0x00000001;      // upper and lower case compare equal
constexpr uint32_t NORM_IGNORENONSPACE = 0x00000002;  // accented letters compare as their base

// Results of CompareStringW (Windows values); 0 reports a failure.
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Mapping flags of LCMapStringW (Windows values).
constexpr uint32_t LCMAP_LOWERCASE = 0x00000100;
constexpr uint32_t LCMAP_UPPERCASE = 0x00000200;

// Folding flag of FoldStringW (Windows value).
constexpr uint32_t MAP_EXPAND_LIGATURES = 0x00002000;

// Information kinds of GetLocaleInfoW (Windows values).
constexpr uint32_t LOCALE_SENGLANGUAGE = 0x00001001;          // "Hungarian", "German", ...
constexpr uint32_t LOCALE_IDEFAULTANSICODEPAGE = 0x00001004;  // the code page as decimal text

// Windows error numbers these operations report.
constexpr uint32_t kLocaleErrorInvalidParameter = 87;  // unknown locale, bad length
constexpr uint32_t kLocaleErrorInsufficientBuffer = 122;
constexpr uint32_t kLocaleErrorInvalidFlags = 1004;

// ---- locales ----
// The identifiers of every supported locale, in ascending order (like EnumSystemLocalesW with
// LCID_SUPPORTED).
std::vector<LCID> EnumSystemLocalesW();
// True when `locale` is one of EnumSystemLocalesW.
bool IsLocaleSupported(LCID locale);
// The LOCALE_SENGLANGUAGE or LOCALE_IDEFAULTANSICODEPAGE text of a supported locale; empty (and
// the last error set) for an unknown locale or kind.
rtl::String GetLocaleInfoW(LCID locale, uint32_t kind);

// ---- text operations ----
// Compares two texts under the locale's collation: 1 less, 2 equal, 3 greater; 0 when the locale
// is not supported or a flag is unknown (last error set). Flags: NORM_IGNORECASE,
// NORM_IGNORENONSPACE; without flags case and accents count.
int CompareStringW(LCID locale, uint32_t flags, std::u16string_view s1, std::u16string_view s2);
// The text upper- or lower-cased (exactly one of LCMAP_UPPERCASE, LCMAP_LOWERCASE) with the
// one-to-one case mapping of each character, so the length never changes; nullopt when the
// locale is not supported or the flags are wrong (last error set).
std::optional<rtl::String> LCMapStringW(LCID locale, uint32_t flags, std::u16string_view src);
// The text with its ligatures expanded (MAP_EXPAND_LIGATURES: "æ" -> "ae", "ß" -> "ss", "ﬁ" ->
// "fi", ...); nullopt for other flags (last error set). Needs no locale, as on Windows.
std::optional<rtl::String> FoldStringW(uint32_t flags, std::u16string_view src);

// ---- errors ----
// The error number of this thread's last failed operation of this unit (0 when none failed).
uint32_t GetLocaleLastError();
// The system's message for an error number of this unit ("The parameter is incorrect.", ...).
rtl::String LocaleErrorMessage(uint32_t error);

}  // namespace os
