// RtlString: code page tables, UTF-8 and the platform-style string helpers.
#include "platform/runtime/RtlString.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/runtime/Exceptions.h"

namespace rtl {
namespace {

// Code page 1250, bytes 0x80..0xFF.
constexpr char16_t kCp1250[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Code page 1252, bytes 0x80..0xFF.
constexpr char16_t kCp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Code page 850, bytes 0x80..0xFF.
constexpr char16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Code page 852, bytes 0x80..0xFF.
constexpr char16_t kCp852[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151,
    0x00EE, 0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x0104, 0x0105, 0x017D, 0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557,
    0x255D, 0x017B, 0x017C, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB,
    0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161, 0x0154, 0x00DA, 0x0155, 0x0170,
    0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

// Gives the 128 characters for bytes 0x80..0xFF of a page, or null for a page without a table.
// Bytes below 0x80 are the same in all four pages and have no entry, so callers index with byte -
// 0x80. A new page needs a case here and also a table and a case in Reverse.
const char16_t* HighHalf(int codePage) {
  switch (codePage) {
    case 1250:
      return kCp1250;
    case 1252:
      return kCp1252;
    case 850:
      return kCp850;
    case 852:
      return kCp852;
    default:
      return nullptr;
  }
}

[[gnu::noinline]] const char16_t* CheckedHighHalfSlow(int codePage) {
  const char16_t* table = HighHalf(codePage);
  if (!table) {
    // The number is widened under page 1252, which the switch above knows, so building the message
    // cannot raise this same error again.
    throw EConvertError(u"Unsupported code page " + AnsiToUnicode(std::to_string(codePage), 1252));
  }
  return table;
}

// The system code page, the usual one, without the look-up.
inline const char16_t* CheckedHighHalf(int codePage) {
  // Only page 1250 is answered at once; any other number, supported or not, goes through the
  // switch and its exception.
  return codePage == 1250 ? kCp1250 : CheckedHighHalfSlow(codePage);
}

// UTF-16 -> byte for one code page; 0 where the page has no byte (except U+0000 itself).
using ReverseTable = std::array<unsigned char, 0x10000>;

// Inverts a high half into a table indexed directly by UTF-16 unit. With page 1250, byte 0xF5
// stands for 0x0151, so entry 0x0151 becomes 0xF5.
std::unique_ptr<ReverseTable> BuildReverse(const char16_t* high) {
  auto table = std::make_unique<ReverseTable>();
  // Zero means "no such character", which is why ToAnsi has to treat U+0000 apart.
  table->fill(0);
  for (int i = 0; i < 0x80; ++i) (*table)[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 0x80; ++i) (*table)[high[i]] = static_cast<unsigned char>(0x80 + i);
  return table;
}

// The first call builds all four tables, 64 KiB each, whichever page is asked for; they then stay
// until the process ends. An unknown page would fall into the default and get the 852 table, so
// callers run CheckedHighHalf first.
const ReverseTable& Reverse(int codePage) {
  static const std::unique_ptr<ReverseTable> k1250 = BuildReverse(kCp1250);
  static const std::unique_ptr<ReverseTable> k1252 = BuildReverse(kCp1252);
  static const std::unique_ptr<ReverseTable> k850 = BuildReverse(kCp850);
  static const std::unique_ptr<ReverseTable> k852 = BuildReverse(kCp852);
  switch (codePage) {
    case 1250:
      return *k1250;
    case 1252:
      return *k1252;
    case 850:
      return *k850;
    default:
      return *k852;
  }
}

char ToAnsi(char16_t c, const ReverseTable& table) {
  // Entry 0 of the table is 0 like a missing character, so without this test a NUL would come out
  // as '?'.
  if (c == 0) return 0;
  unsigned char b = table[c];
  return b == 0 ? '?' : static_cast<char>(b);
}

// Changes a..z only; accented letters pass through. AnsiUpperChar covers those.
template <typename C>
C AsciiUpper(C c) {
  return (c >= 'a' && c <= 'z') ? static_cast<C>(c - 32) : c;
}
// Mirror of AsciiUpper: 'A' (65) becomes 'a' (97), and anything outside A..Z is returned as it is.
template <typename C>
C AsciiLower(C c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<C>(c + 32) : c;
}

// A copy of `s` with every character passed through `map`.
template <typename C, typename Map>
std::basic_string<C> MapChars(std::basic_string_view<C> s, Map map) {
  // `map` replaces one unit by one unit, so the result has the length of `s`. Mappings that grow,
  // such as sharp s to "SS", cannot be expressed here.
  std::basic_string<C> r(s);
  for (auto& c : r) c = map(c);
  return r;
}

// Narrows the view from the chosen ends without copying; the result points into the caller's
// characters. Everything up to and including the space counts as blank, so tabs, line ends and
// NULs go too, while the no-break space 0xA0 stays.
template <typename C>
std::basic_string_view<C> TrimmedView(std::basic_string_view<C> s, bool left, bool right) {
  size_t b = 0, e = s.size();
  // The unsigned cast matters for 8-bit text: where char is signed, bytes from 0x80 would be
  // negative and be trimmed as blanks.
  if (left)
    while (b < e && static_cast<std::make_unsigned_t<C>>(s[b]) <= ' ') ++b;
  // Stops at `b`, so text of blanks alone gives an empty view and the length cannot wrap below
  // zero.
  if (right)
    while (e > b && static_cast<std::make_unsigned_t<C>>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The copying form of TrimmedView, for results that must outlive the source text.
template <typename C>
std::basic_string<C> TrimImpl(std::basic_string_view<C> s, bool left, bool right) {
  return std::basic_string<C>(TrimmedView(s, left, right));
}

template <typename C>
int PosImpl(std::basic_string_view<C> sub, std::basic_string_view<C> s) {
  // find would report an empty text at offset 0, that is position 1; here an empty `sub` counts as
  // not found.
  if (sub.empty()) return 0;
  size_t p = s.find(sub);
  // Positions are 1-based so that 0 can mean "not found": "b" in "abc" is found at offset 1 and
  // gives 2.
  return p == std::basic_string_view<C>::npos ? 0 : static_cast<int>(p) + 1;
}

template <typename C>
std::basic_string<C> CopyImpl(std::basic_string_view<C> s, int index, int count) {
  // An index below 1 is moved to the start without shortening `count`: Copy("abcdef", 0, 2) gives
  // "ab".
  if (index < 1) index = 1;
  // Has to come before substr, which throws when the offset lies past the end; a negative count
  // would also turn into a huge size_t.
  if (count <= 0 || static_cast<size_t>(index) > s.size()) return {};
  // substr cuts a count that runs past the end. Index 3 and count 2 on "abcdef" take offset 2,
  // "cd".
  return std::basic_string<C>(s.substr(index - 1, static_cast<size_t>(count)));
}

// Compares unit by unit after `map` and answers -1, 0 or 1. The order is that of the mapped code
// values, not of a dictionary.
template <typename C, typename Map>
int CompareImpl(std::basic_string_view<C> a, std::basic_string_view<C> b, Map map) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so that bytes from 0x80 sort after ASCII even where char is signed.
    auto x = static_cast<std::make_unsigned_t<C>>(map(a[i]));
    auto y = static_cast<std::make_unsigned_t<C>>(map(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // Equal over the common length: the shorter text comes first, as "ab" before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Searches in `hay` but copies from `s`, so unmatched text keeps its original case. This relies on
// `map` keeping the length: an offset in one must be the same offset in the other.
template <typename C, typename Map>
std::basic_string<C> ReplaceImpl(std::basic_string_view<C> s, std::basic_string_view<C> oldPattern,
                                 std::basic_string_view<C> newPattern, TReplaceFlags flags,
                                 Map map) {
  std::basic_string<C> result;
  // An empty pattern would match at every start without moving it, and with rfReplaceAll the loop
  // would not end.
  if (oldPattern.empty()) return std::basic_string<C>(s);
  std::basic_string<C> hay(s), needle(oldPattern);
  if (flags & rfIgnoreCase) {
    for (auto& c : hay) c = map(c);
    for (auto& c : needle) c = map(c);
  }
  size_t start = 0;
  while (true) {
    size_t p = hay.find(needle, start);
    if (p == std::basic_string<C>::npos) break;
    result.append(s.substr(start, p - start));
    result.append(newPattern);
    // The search goes on behind the match in the source, so inserted text is not searched again.
    // Replacing "aa" by "b" in "aaa" gives "ba": one match at 0, then the single "a" left over.
    start = p + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  // Copies what follows the last match, or the whole text when there was none.
  result.append(s.substr(start));
  return result;
}

// Writes one code point in one to four bytes, the lead byte telling the length and each further
// byte carrying six bits. 0x20AC becomes E2 82 AC. Surrogates are not tested here; ToUtf8 has
// already paired or replaced them.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// ---- code pages ----

bool IsSupportedCodePage(int codePage) {
  return HighHalf(codePage) != nullptr;
}

// ASCII is answered before the page is looked at, so an unsupported page raises only for bytes
// from 0x80. UnicodeCharToAnsi, in contrast, checks the page for every character.
char16_t AnsiCharToUnicode(unsigned char c, int codePage) {
  if (c < 0x80) return c;
  return CheckedHighHalf(codePage)[c - 0x80];
}

char UnicodeCharToAnsi(char16_t c, int codePage) {
  // Called for its exception alone; Reverse does not reject unknown pages.
  CheckedHighHalf(codePage);
  return ToAnsi(c, Reverse(codePage));
}

// Appends the page's bytes for `s`, with '?' for what the page lacks. An unsupported page raises
// before `out` is touched.
void AppendAnsi(AnsiString& out, std::u16string_view s, int codePage) {
  CheckedHighHalf(codePage);
  const size_t start = out.size();
  // One byte per UTF-16 unit is the upper limit, as a surrogate pair shrinks to one; the final
  // resize cuts off the surplus.
  out.resize(start + s.size());
  char* p = out.data() + start;
  // Texts of ASCII characters alone, the most, are narrowed in one pass the compiler vectorizes;
  // any other text is converted again from its start.
  char16_t any = 0;
  // Collects the bits of all units: the result stays below 0x80 exactly when every unit does, so
  // one test after the loop is enough and the loop needs no branch. For other text the bytes
  // written here are overwritten below.
  for (size_t i = 0; i < s.size(); ++i) {
    p[i] = static_cast<char>(s[i]);
    any |= s[i];
  }
  if (any < 0x80) return;
  const ReverseTable& table = Reverse(codePage);
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    // A surrogate pair is one character the page cannot hold: one '?'.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Skips the low half, which would otherwise give a second '?'. A surrogate without its
      // partner goes through ToAnsi and gives one '?' as well.
      ++i;
      *p++ = '?';
      continue;
    }
    *p++ = ToAnsi(c, table);
  }
  // `p` stands behind the last byte written; its distance from the start includes the text that
  // was in `out` before.
  out.resize(static_cast<size_t>(p - out.data()));
}

AnsiString UnicodeToAnsi(std::u16string_view s, int codePage) {
  AnsiString out;
  AppendAnsi(out, s, codePage);
  return out;
}

namespace {
// Writes the UTF-16 form of `s` to p (s.size() characters); `high` maps the bytes from 0x80.
[[gnu::always_inline]] inline void WidenInto(char16_t* p, std::string_view s,
                                             const char16_t* high) {
  // Sixteen or eight ASCII bytes at a time (most texts are ASCII alone); the rest byte by byte.
  size_t i = 0;
#if defined(__SSE2__)
  // The last-eight step below needs at least eight bytes in all, hence the length test; shorter
  // texts go straight to the loops after this block.
  const size_t n = s.size();
  const char* d = s.data();
  if (n >= 8) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      // The mask gathers the top bit of each byte, so it is nonzero as soon as one byte is not
      // ASCII. `i` then still points at the start of that block, and the slower loops take over
      // from there.
      if (_mm_movemask_epi8(b) != 0) break;
      // Interleaving with zero bytes turns each ASCII byte into a little-endian 16-bit unit: 0x41
      // becomes 0x0041.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_unpacklo_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 8), _mm_unpackhi_epi8(b, zero));
    }
    // Runs at most once after a clean sixteen-byte loop, but also saves the ASCII first half of a
    // block that loop refused.
    for (; i + 8 <= n; i += 8) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i));
      if (_mm_movemask_epi8(b) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_unpacklo_epi8(b, zero));
    }
    // Fewer than eight left after ASCII alone: the last eight again, from the end (the ones
    // before them were widened already to the same characters).
    if (i < n && n - i < 8) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + n - 8));
      if (_mm_movemask_epi8(b) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 8), _mm_unpacklo_epi8(b, zero));
        // Marks everything as done, so the loops below find nothing left. If the last eight hold a
        // byte from 0x80, `i` stays and the byte loop finishes the text.
        i = n;
      }
    }
  }
#endif
  // The same test without SSE2: a set top bit in any of the eight bytes stops it. memcpy reads the
  // word without needing alignment, and as the mask is the same for each byte, byte order does not
  // matter.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    for (size_t k = 0; k < 8; ++k) p[i + k] = static_cast<unsigned char>(s[i + k]);
  }
  // Once reached, this loop runs to the end and does not return to the wide steps, even if only
  // ASCII follows.
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    p[i] = b < 0x80 ? b : high[b - 0x80];
  }
}
}  // namespace

void AppendUnicode(String& out, std::string_view s, int codePage) {
  // Looked up before the resize, so an unsupported page raises with `out` unchanged.
  const char16_t* high = CheckedHighHalf(codePage);
  const size_t start = out.size();
  out.resize(start + s.size());
  WidenInto(out.data() + start, s, high);
}

// Replaces the content of `out` instead of adding to it. WidenInto writes every one of the
// s.size() units, so nothing of the old text remains and a text of equal length needs no resize.
void AssignUnicode(String& out, std::string_view s, int codePage) {
  const char16_t* high = CheckedHighHalf(codePage);
  if (out.size() != s.size()) out.resize(s.size());
  WidenInto(out.data(), s, high);
}

String AnsiToUnicode(std::string_view s, int codePage) {
  String out;
  AppendUnicode(out, s, codePage);
  return out;
}

// Goes through UTF-16, and what the target page lacks becomes '?'. Byte 0xF5 of page 1250 is
// 0x0151, which is 0x8B in page 852 but '?' in page 1252.
AnsiString ConvertCodePage(std::string_view s, int from, int to) {
  if (from == to) {
    // The bytes are copied as they are, yet an unsupported page still raises, as it does when the
    // pages differ.
    CheckedHighHalf(from);
    return AnsiString(s);
  }
  return UnicodeToAnsi(AnsiToUnicode(s, from), to);
}

// Joins surrogate pairs into code points before encoding; a high or low surrogate standing alone
// becomes U+FFFD, so the output is well-formed for any input.
std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

String FromUtf8(std::string_view s) {
  String out;
  // Enough for the whole result: no sequence gives more UTF-16 units than it has bytes, four bytes
  // giving two.
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    // Lead bytes C0 and C1 could only begin overlong forms and those from F5 only values past
    // U+10FFFF, so they keep len 0, like a stray continuation byte.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    // An invalid lead byte, a truncated or overlong sequence, a surrogate or a code point past
    // U+10FFFF: one U+FFFD per maximal invalid part, then go on after it.
    if (len == 0) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF
    // at once, so a bad sequence is replaced part by part (as the Unicode standard advises).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    // Counts the bytes accepted so far, the lead included; when the loop breaks early it is also
    // the length of the invalid part.
    int k = 1;
    for (; k < len; ++k) {
      if (i + k >= n) break;
      unsigned char t = byte(i + k);
      if (k == 1 ? (t < lo || t > hi) : (t & 0xC0) != 0x80) break;
      // Each step adds six bits. For E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC.
      cp = (cp << 6) | (t & 0x3F);
    }
    if (k < len || cp < min) {
      out += u'\xFFFD';
      // Skips the accepted bytes only, so the byte that broke the sequence is read afresh: E2 82
      // 41 gives one U+FFFD and then "A".
      i += k;
      continue;
    }
    if (cp >= 0x10000) {
      // The reverse of the sum in ToUtf8: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give
      // D83D and lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

// ---- case ----

String UpperCase(std::u16string_view s) {
  return MapChars(s, AsciiUpper<char16_t>);
}
AnsiString UpperCase(std::string_view s) {
  return MapChars(s, AsciiUpper<char>);
}
String LowerCase(std::u16string_view s) {
  return MapChars(s, AsciiLower<char16_t>);
}
AnsiString LowerCase(std::string_view s) {
  return MapChars(s, AsciiLower<char>);
}

// Upper case by ranges for Latin, Greek and Cyrillic letters, one unit for one unit. Characters
// not listed, among them everything from 0x4C0 and so both halves of surrogate pairs, come back
// unchanged.
char16_t AnsiUpperChar(char16_t c) {
  if (c < 0x80) return AsciiUpper(c);
  if (c < 0x100) {
    // 0xF7 is the division sign amid the letters. 0xDF, sharp s, lies below the range and stays,
    // having no single-unit capital here.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    // The capital of this letter lies outside Latin-1, so the fixed distance of 0x20 does not
    // apply.
    if (c == 0xFF) return 0x178;
    return c;
  }
  if (c <= 0x17F) {
    // Here capitals are even and the small letter follows: 0x151 is odd and gives 0x150.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? c - 1 : c;
    // In these two stretches the parity is the other way round, capitals being odd: 0x17E gives
    // 0x17D.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x131) return u'I';
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
  // Final sigma shares its capital with the ordinary sigma 0x3C3, so lowering the result gives
  // 0x3C3 and not 0x3C2 again.
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  // Accented Greek vowels lie at distances of their own: 0x3AD..0x3AF go to 0x388..0x38A.
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c & 1) ? c - 1 : c;
  return c;
}

// Counterpart of AnsiUpperChar with the same ranges. A change to one generally needs the same
// change in the other.
char16_t AnsiLowerChar(char16_t c) {
  if (c < 0x80) return AsciiLower(c);
  if (c < 0x100) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
  }
  if (c <= 0x17F) {
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x130) return u'i';
    if (c == 0x178) return 0xFF;
    return c;
  }
  // 0x3A2 is the gap in the Greek capitals; shifting it would wrongly yield the final sigma 0x3C2.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c & 1) ? c : c + 1;
  return c;
}

String AnsiUpperCase(std::u16string_view s) {
  return MapChars(s, AnsiUpperChar);
}
AnsiString AnsiUpperCase(std::string_view s) {
  // The case rules are written for UTF-16, so the bytes are widened, mapped and narrowed again,
  // with the default code page both ways.
  return UnicodeToAnsi(AnsiUpperCase(AnsiToUnicode(s)));
}
String AnsiLowerCase(std::u16string_view s) {
  return MapChars(s, AnsiLowerChar);
}
AnsiString AnsiLowerCase(std::string_view s) {
  return UnicodeToAnsi(AnsiLowerCase(AnsiToUnicode(s)));
}

// ---- trimming, searching, copying ----

String Trim(std::u16string_view s) {
  return TrimImpl(s, true, true);
}
AnsiString Trim(std::string_view s) {
  return TrimImpl(s, true, true);
}
// Returns a part of the caller's text, so that text must stay alive and unchanged while the view
// is in use.
std::u16string_view TrimView(std::u16string_view s) {
  return TrimmedView(s, true, true);
}
std::string_view TrimView(std::string_view s) {
  return TrimmedView(s, true, true);
}
String TrimLeft(std::u16string_view s) {
  return TrimImpl(s, true, false);
}
AnsiString TrimLeft(std::string_view s) {
  return TrimImpl(s, true, false);
}
String TrimRight(std::u16string_view s) {
  return TrimImpl(s, false, true);
}
AnsiString TrimRight(std::string_view s) {
  return TrimImpl(s, false, true);
}

int Pos(std::u16string_view sub, std::u16string_view s) {
  return PosImpl(sub, s);
}
int Pos(std::string_view sub, std::string_view s) {
  return PosImpl(sub, s);
}
String Copy(std::u16string_view s, int index, int count) {
  return CopyImpl(s, index, count);
}
AnsiString Copy(std::string_view s, int index, int count) {
  return CopyImpl(s, index, count);
}
String StringOfChar(char16_t c, int count) {
  // The test precedes the cast, as a negative count would become an enormous size.
  return count > 0 ? String(static_cast<size_t>(count), c) : String();
}

// ---- comparing ----

int CompareStr(std::u16string_view a, std::u16string_view b) {
  return CompareImpl(a, b, [](char16_t c) { return c; });
}
int CompareStr(std::string_view a, std::string_view b) {
  return CompareImpl(a, b, [](char c) { return c; });
}
int CompareText(std::u16string_view a, std::u16string_view b) {
  // Letters are compared as capitals, which also moves them against the signs between "Z" and "a":
  // "a" comes before "_" here, but after it in CompareStr.
  return CompareImpl(a, b, AsciiUpper<char16_t>);
}
int CompareText(std::string_view a, std::string_view b) {
  return CompareImpl(a, b, AsciiUpper<char>);
}
bool SameText(std::u16string_view a, std::u16string_view b) {
  return CompareText(a, b) == 0;
}
bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}
int AnsiCompareText(std::u16string_view a, std::u16string_view b) {
  // Accented letters match in either case but still follow their code values, so "Á" (0xC1) sorts
  // after "Z" (0x5A).
  return CompareImpl(a, b, AnsiUpperChar);
}
bool AnsiSameText(std::u16string_view a, std::u16string_view b) {
  // Case mapping keeps the length, so texts of different length cannot be equal and need no
  // comparison.
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

// ---- replacing, quoting ----

String StringReplace(std::u16string_view s, std::u16string_view oldPattern,
                     std::u16string_view newPattern, TReplaceFlags flags) {
  return ReplaceImpl(s, oldPattern, newPattern, flags, AnsiUpperChar);
}
AnsiString StringReplace(std::string_view s, std::string_view oldPattern,
                         std::string_view newPattern, TReplaceFlags flags) {
  // Case folding byte by byte through the ANSI code page keeps lengths equal.
  auto fold = [](char c) {
    return UnicodeCharToAnsi(AnsiUpperChar(AnsiCharToUnicode(static_cast<unsigned char>(c))));
  };
  // `fold` is used only under rfIgnoreCase; bytes outside the matches are taken from `s` unfolded.
  return ReplaceImpl(s, oldPattern, newPattern, flags, fold);
}

String AnsiQuotedStr(std::u16string_view s, char16_t quote) {
  String r(1, quote);
  for (char16_t c : s) {
    r += c;
    // A quote inside the text is doubled, so that AnsiDequotedStr can tell it from the closing
    // one: O'Neil becomes 'O''Neil'.
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

String QuotedStr(std::u16string_view s) {
  return AnsiQuotedStr(s, u'\'');
}

String AnsiDequotedStr(std::u16string_view s, char16_t quote) {
  // Text that does not begin with the quote is taken as unquoted and returned whole.
  if (s.empty() || s[0] != quote) return String(s);
  String r;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      // Two quotes in a row stand for one character of the text; a single one closes it, and
      // whatever follows is dropped. 'a''b'c gives a'b. If the closing quote is absent, the text
      // runs to the end.
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      break;
    }
    r += s[i++];
  }
  return r;
}

}  // namespace rtl
