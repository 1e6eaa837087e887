// dwLocale: collations of the engine — how every string column, index and search orders, maps
// and matches text. A collation is a locale identifier plus comparison options. Locale 512 is
// the built-in collation "RuzozAZ": fixed tables of its own, no locale service involved, so its
// order is part of every stored index and must never change. Every other identifier is a system
// locale served by os::LocaleServices. Also: collation names, case mapping, the prefix-bound
// rule of index range ends, the 850 <-> 1252 character tables and the LIKE and wildcard
// matchers. No shared state; safe from any thread.
//
// 8-bit text is in the system ANSI code page (1250) wherever it meets a system locale; the
// built-in collation works on its byte codes directly, so Hungarian ő (245) and ű (251) take
// the accent table's entries for those codes and sort as o and u.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- collations ----
// Comparison options: a set of TStrCmpOption bits. Stored in table and index definitions.
using TStrCmpOptions = uint8_t;
enum TStrCmpOption : TStrCmpOptions {
  scoCaseSensitive = 1,      // upper and lower case differ
  scoLigatureSensitive = 2,  // ligatures differ from their expansions (ß from "ss")
  scoAccentSensitive = 4,    // accented letters differ from their base letters
};

// The built-in collation's locale identifier and name; both stored in files.
constexpr uint32_t kBuiltInLocaleId = 512;
inline constexpr std::u16string_view kBuiltInCollationName = u"RuzozAZ";

// ---- collation names ----
// Splits a collation name ("RuzozAZ", or a locale's English language name optionally followed
// by "_CI"/"_CS" and then "_AI"/"_AS", suffixes in any case; empty = "RuzozAZ") into its locale
// and options. "RuzozAZ" alone gives {scoLigatureSensitive, scoAccentSensitive}; otherwise
// accent-sensitive unless "_AI", case-insensitive unless "_CS". False (localeId 0) when the
// name names no locale.
bool ParseCollationName(std::u16string_view name, uint32_t& localeId, TStrCmpOptions& options);
// 512 for "RuzozAZ" (exact), else FindLocaleByLanguageName(name).
uint32_t CollationLocaleFromName(std::u16string_view name);
// The first supported system locale whose English language name equals `name` ignoring case;
// 0 when none.
uint32_t FindLocaleByLanguageName(std::u16string_view name);
// "RuzozAZ" for 512, else the locale's English language name (empty when unknown).
String GetCollationName(uint32_t localeId);
// The ANSI code page of a collation's 8-bit text: the system ANSI code page (1250) for the
// built-in collation, so that Hungarian letters survive; a system locale's default ANSI code
// page; 0 for an unknown locale.
int GetLocaleAnsiCodePage(uint32_t localeId);
// The code page of 8-bit text under a collation, both ways (string columns, comparison, case
// mapping, matching): GetLocaleAnsiCodePage, or 1250 when that is none the run-time library
// converts.
int GetLocaleTextCodePage(uint32_t localeId);

// ---- comparison (results -1, 0, 1) ----
// Compares two counted buffers under a collation. A buffer whose last counted character is the
// zero character is a prefix bound: it sorts after every string that begins with it (accents
// ignored) and like its characters against all others; two bounds compare without their zeros.
// A negative length counts up to the zero character. An unsupported system locale raises
// Exception "Locale %d (%s) is not supported on this computer.".
int CollateCompareW(const char16_t* s1, const char16_t* s2, int32_t len1, TStrCmpOptions options,
                    uint32_t localeId, int32_t len2);
int CollateCompareA(const char* s1, const char* s2, int32_t len1, TStrCmpOptions options,
                    uint32_t localeId, int32_t len2);
// Compares the start of `a` with the whole of `b` (a negative length: up to the zero character)
// and returns in usedA how many of a's characters took part. With scoLigatureSensitive the
// first min(lenA, lenB) characters of each compare (without the ligature option) and an equal
// but shorter `a` gives -1; without it, the expansion of as many of a's characters as cover b's
// expansion (cut to its length) is compared with b's expansion, and usedA is that count (a
// system locale expands its ligatures, the built-in collation reads ß as "ss"). The characters of a
// and b are compared as they are (no prefix-bound rule inside).
int PrefixCompareW(const char16_t* a, const char16_t* b, int32_t lenA, int32_t& usedA,
                   TStrCmpOptions options, uint32_t localeId, int32_t lenB);
int PrefixCompareA(const char* a, const char* b, int32_t lenA, int32_t& usedA,
                   TStrCmpOptions options, uint32_t localeId, int32_t lenB);
// The built-in collation's order of two counted buffers ('^' as blank, ß as "ss" unless
// ligature-sensitive, 127 last, accents folded by the table, a-z upper-cased unless
// case-sensitive; with accents significant, equal texts order by the first position where only
// one side holds a character from 128 up, that side greater). Lengths must not be negative.
int BuiltInCompareW(const char16_t* s1, const char16_t* s2, int32_t len1, TStrCmpOptions options,
                    int32_t len2);
int BuiltInCompareA(const char* s1, const char* s2, int32_t len1, TStrCmpOptions options,
                    int32_t len2);
// BuiltInCompareA's usual course inline, for searches that compare one key with many entries:
// identical leading characters pass a word at a time and a first difference between plain
// characters (codes below 127 other than '^', which stand for themselves) decides after case
// folding. Answers BuiltInCompareA's result, or kBuiltInUndecided when a first difference
// involves another character (then ask BuiltInCompareA). Lengths must not be negative.
constexpr int kBuiltInUndecided = 2;
inline int BuiltInComparePlainA(const char* s1, const char* s2, int32_t len1,
                                TStrCmpOptions options, int32_t len2);
// BuiltInCompareW over the stored bytes of two UTF-16 texts (native byte order) at any address,
// read in place.
int BuiltInCompareImageW(const uint8_t* s1, const uint8_t* s2, int32_t len1, TStrCmpOptions options,
                         int32_t len2);
// The codes the built-in comparison reads from a counted buffer, in order, each appended to Out
// as one byte from 8-bit text (its codes are at most 255), as two bytes, high byte first, from
// UTF-16 text ('^' as blank, ß as two 's' unless ligature-sensitive, 127 as the highest code,
// accents folded, a-z upper-cased unless case-sensitive). Two texts whose code sequences differ
// compare as those sequences (a shorter one first on a common start); equal sequences may still
// differ by their accents. A zero character gives code 0.
void AppendBuiltInSortCodes(const char* s, int32_t len, TStrCmpOptions options, std::string& Out);
void AppendBuiltInSortCodes(const char16_t* s, int32_t len, TStrCmpOptions options,
                            std::string& Out);
// What orders texts of equal code sequences under accent-sensitive options: the places of their
// accented characters, first to last, each as two bytes 0xFFFF - place, then two zero bytes. Two
// texts of equal code sequences compare as these bytes do. False (Out unchanged) when a ß reads
// as "ss" (places then no longer pair up character by character) or the text is too long.
bool AppendBuiltInAccentKey(const char* s, int32_t len, TStrCmpOptions options, std::string& Out);
bool AppendBuiltInAccentKey(const char16_t* s, int32_t len, TStrCmpOptions options,
                            std::string& Out);
// The built-in comparison without options: how names of definitions, storages, indexes and
// queries compare (case and accents ignored, ß = "ss").
int CompareTextFolded(std::u16string_view s1, std::u16string_view s2);
int CompareTextFolded(std::string_view s1, std::string_view s2);
int CompareNames(std::u16string_view s1, std::u16string_view s2);
int CompareNames(std::string_view s1, std::string_view s2);
// The same for two short strings: each a length byte followed by that many bytes.
// REQUIRES: each buffer holds its length byte plus the count it gives.
int CompareShortTextFolded(const uint8_t* s1, const uint8_t* s2);

// ---- case mapping and ligatures ----
// Writes src's srcLen characters upper- or lower-cased to dest (which may be src) and returns
// how many were written. The built-in collation maps one by one with UpCaseLatin1/LowCaseLatin1
// and writes at most destLen; a system locale maps with its case rules and raises Exception with
// the system's message when it refuses (or when destLen is too small). Nothing for srcLen 0.
int32_t CollateUpperCaseW(char16_t* dest, const char16_t* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen);
int32_t CollateLowerCaseW(char16_t* dest, const char16_t* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen);
int32_t CollateUpperCaseA(char* dest, const char* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen);
int32_t CollateLowerCaseA(char* dest, const char* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen);
// The built-in case mapping: a-z, à-ö and ø-þ lose 32 and ÿ becomes Ÿ (376; byte 159 in the
// 8-bit form); the lower-case twins do the reverse. Every other character stays.
char16_t UpCaseLatin1W(char16_t c);
char16_t LowCaseLatin1W(char16_t c);
char UpCaseLatin1A(char c);
char LowCaseLatin1A(char c);
// a-z upper-cased; every other character stays.
char16_t UpCaseAsciiW(char16_t c);
// Name characters: after UpCaseLatin1, '-', a digit, '@', A-Z, '_', Ä, Ö, Ü or ß.
bool IsNameCharW(char16_t c);
bool IsNameCharA(char c);
// Letters of names: after UpCaseLatin1, A-Z, Ä, Ö, Ü or ß.
bool IsLetterCharW(char16_t c);
// The text (len -1: up to the zero character) with its ligatures expanded by the locale's
// rules; unchanged for the built-in collation. A refusal raises Exception with the system's
// message.
String ExpandLigaturesW(const char16_t* p, int32_t len, uint32_t localeId);
AnsiString ExpandLigaturesA(const char* p, int32_t len, uint32_t localeId);

// ---- code pages 850 (OEM) and 1252 (ANSI) of old tables ----
// One character through the fixed 256-entry tables of the old table formats.
char AnsiToOemChar(char c);
char OemToAnsiChar(char c);
// In place: every byte / every character below 256 (the others stay).
void AnsiToOemStrA(AnsiString& s);
void AnsiToOemStrW(String& s);
void OemToAnsiStrW(String& s);
// In place: a length byte followed by that many bytes / a zero-terminated buffer.
void OemToAnsiShortStr(uint8_t* shortStr);
void OemToAnsiBuf(char* buf);

// ---- pattern matching ----
// True when the whole text matches the whole pattern (SQL LIKE): manyChar matches any run,
// oneChar one character, escapeChar makes the next pattern character literal; literal runs
// compare under the collation. Lengths must not be negative.
bool StrMatchesW(const char16_t* text, const char16_t* pattern, int32_t textLen,
                 char16_t escapeChar, char16_t manyChar, char16_t oneChar, TStrCmpOptions options,
                 uint32_t localeId, int32_t patternLen);
bool StrMatchesA(const char* text, const char* pattern, int32_t textLen, char escapeChar,
                 char manyChar, char oneChar, TStrCmpOptions options, uint32_t localeId,
                 int32_t patternLen);
// Collation-free mask match: manyChar any run, oneChar one character, escapeChar makes the next
// mask character literal; letters compare exactly or, without caseSensitive, after
// UpCaseLatin1W. An empty mask matches everything.
bool MatchWildcardEx(std::u16string_view text, std::u16string_view mask, bool caseSensitive,
                     char16_t escapeChar, char16_t manyChar, char16_t oneChar);
// MatchWildcardEx(text, mask, false, zero character, '*', '?').
bool MatchesWildcard(std::u16string_view text, std::u16string_view mask);

// ---- inline definitions ----

inline int BuiltInComparePlainA(const char* s1, const char* s2, int32_t len1,
                                TStrCmpOptions options, int32_t len2) {
  const int32_t common = len1 < len2 ? len1 : len2;
  int32_t i = 0;
  // Identical characters pass in step on both sides (see BuiltInCompareT): ligatures and
  // accents they hold cancel out.
  for (; i + 8 <= common; i += 8) {
    uint64_t w1, w2;
    std::memcpy(&w1, s1 + i, sizeof w1);
    std::memcpy(&w2, s2 + i, sizeof w2);
    if (w1 != w2) {
      if constexpr (std::endian::native == std::endian::little) i += std::countr_zero(w1 ^ w2) / 8;
      break;
    }
  }
  for (; i < common; ++i) {
    uint32_t c1 = static_cast<uint8_t>(s1[i]);
    uint32_t c2 = static_cast<uint8_t>(s2[i]);
    if (c1 == c2) continue;
    if (c1 >= 127 || c2 >= 127 || c1 == '^' || c2 == '^') return kBuiltInUndecided;
    if (!(options & scoCaseSensitive)) {
      if (c1 >= 'a' && c1 <= 'z') c1 -= 32;
      if (c2 >= 'a' && c2 <= 'z') c2 -= 32;
    }
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  // Alike up to the shorter end, and no accent left unpaired: the longer text is greater.
  return len1 == len2 ? 0 : (len1 < len2 ? -1 : 1);
}

}  // namespace doz
