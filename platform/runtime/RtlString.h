// RtlString: the string types every layer shares and the one place that converts text between
// UTF-16, UTF-8 and the 8-bit code pages (1250, 1252, 850, 852), plus small platform-style string
// helpers. Pure functions over the C++ standard library; touches no global state.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

using String = std::u16string;   // UTF-16 text
using AnsiString = std::string;  // bytes in an 8-bit code page (the ANSI page unless said)

// The system code pages of this program (Hungarian Windows); part of the interface.
constexpr int kAnsiCodePage = 1250;
constexpr int kOemCodePage = 852;

// ---- code pages ----
// True for the code pages this unit converts: 1250, 1252, 850, 852.
bool IsSupportedCodePage(int codePage);
// UTF-16 -> 8-bit text; a character the page cannot hold becomes '?'. Unknown page: EConvertError.
AnsiString UnicodeToAnsi(std::u16string_view s, int codePage = kAnsiCodePage);
// Appends UnicodeToAnsi(s, codePage) to `out`.
void AppendAnsi(AnsiString& out, std::u16string_view s, int codePage = kAnsiCodePage);
// 8-bit text -> UTF-16; every byte maps (undefined bytes of 1250/1252 to U+0080+n, so they
// round-trip). Unknown page: EConvertError.
String AnsiToUnicode(std::string_view s, int codePage = kAnsiCodePage);
// Appends AnsiToUnicode(s, codePage) to `out`.
void AppendUnicode(String& out, std::string_view s, int codePage = kAnsiCodePage);
// Makes `out` AnsiToUnicode(s, codePage), reusing its memory (a text of the length it has
// already is written over without resizing).
void AssignUnicode(String& out, std::string_view s, int codePage = kAnsiCodePage);
// One byte of a code page as a UTF-16 character (bytes below 0x80 are ASCII).
char16_t AnsiCharToUnicode(unsigned char c, int codePage = kAnsiCodePage);
// One UTF-16 character as a byte of a code page; '?' when the page cannot hold it.
char UnicodeCharToAnsi(char16_t c, int codePage = kAnsiCodePage);
// UTF-16 -> UTF-8; surrogate pairs join, a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view s);
// UTF-8 -> UTF-16; code points above U+FFFF become surrogate pairs, invalid bytes U+FFFD.
String FromUtf8(std::string_view s);
// Recodes 8-bit text from one code page to another ('?' for what `to` cannot hold).
AnsiString ConvertCodePage(std::string_view s, int from, int to);

// ---- case ----
// ASCII letters only; every other character stays.
String UpperCase(std::u16string_view s);
AnsiString UpperCase(std::string_view s);
String LowerCase(std::u16string_view s);
AnsiString LowerCase(std::string_view s);
// Every letter with a simple one-to-one case mapping (Latin, Greek, Cyrillic). The AnsiString
// forms work through the ANSI code page.
char16_t AnsiUpperChar(char16_t c);
char16_t AnsiLowerChar(char16_t c);
String AnsiUpperCase(std::u16string_view s);
AnsiString AnsiUpperCase(std::string_view s);
String AnsiLowerCase(std::u16string_view s);
AnsiString AnsiLowerCase(std::string_view s);

// ---- trimming, searching, copying ----
// Remove characters <= ' ' at both ends / the start / the end.
String Trim(std::u16string_view s);
AnsiString Trim(std::string_view s);
// Trim's answer as a view into `s`, without a copy: valid while `s`'s characters are.
std::u16string_view TrimView(std::u16string_view s);
std::string_view TrimView(std::string_view s);
String TrimLeft(std::u16string_view s);
AnsiString TrimLeft(std::string_view s);
String TrimRight(std::u16string_view s);
AnsiString TrimRight(std::string_view s);
// 1-based position of the first `sub` in `s`; 0 when absent or `sub` is empty.
int Pos(std::u16string_view sub, std::u16string_view s);
int Pos(std::string_view sub, std::string_view s);
// Up to `count` characters from 1-based `index`; indexes outside the string are clamped.
String Copy(std::u16string_view s, int index, int count);
AnsiString Copy(std::string_view s, int index, int count);
// `count` copies of `c`.
String StringOfChar(char16_t c, int count);

// ---- comparing ----
// Ordinal comparison: < 0, 0, > 0.
int CompareStr(std::u16string_view a, std::u16string_view b);
int CompareStr(std::string_view a, std::string_view b);
// Ordinal comparison ignoring ASCII case.
int CompareText(std::u16string_view a, std::u16string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::u16string_view a, std::u16string_view b);
bool SameText(std::string_view a, std::string_view b);
// Comparison ignoring the case of every letter AnsiUpperCase knows (then ordinal).
int AnsiCompareText(std::u16string_view a, std::u16string_view b);
bool AnsiSameText(std::u16string_view a, std::u16string_view b);

// ---- replacing, quoting ----
using TReplaceFlags = unsigned;
constexpr TReplaceFlags rfReplaceAll = 1;  // replace every occurrence, not just the first
constexpr TReplaceFlags rfIgnoreCase = 2;  // match ignoring case (AnsiUpperCase)
String StringReplace(std::u16string_view s, std::u16string_view oldPattern,
                     std::u16string_view newPattern, TReplaceFlags flags = 0);
AnsiString StringReplace(std::string_view s, std::string_view oldPattern,
                         std::string_view newPattern, TReplaceFlags flags = 0);
// `s` inside `quote`, inner quotes doubled.
String AnsiQuotedStr(std::u16string_view s, char16_t quote);
String QuotedStr(std::u16string_view s);  // with '\''
// Undoes AnsiQuotedStr: when `s` starts with `quote`, the text up to the closing quote with
// doubled quotes made single; otherwise `s` unchanged.
String AnsiDequotedStr(std::u16string_view s, char16_t quote);

}  // namespace rtl
