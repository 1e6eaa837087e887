// dwLocale: collations, case mapping, code-page tables and pattern matchers. See the header.
#include "engine/foundation/dwLocale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/os/LocaleServices.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// ---- the built-in collation's accent table (part of every stored index order) ----

// Each run of codes from..to folds to one base letter; every other code stands for itself.
struct AccentRun {
  uint8_t From, To;
  char Base;
};
constexpr AccentRun kAccentRuns[] = {
    {138, 138, 'S'}, {140, 140, 'O'}, {154, 154, 's'}, {156, 156, 'o'}, {159, 159, 'Y'},
    {192, 198, 'A'}, {199, 199, 'C'}, {200, 203, 'E'}, {204, 207, 'I'}, {208, 208, 'D'},
    {209, 209, 'N'}, {210, 214, 'O'}, {216, 216, 'O'}, {217, 220, 'U'}, {221, 221, 'Y'},
    {223, 223, 's'}, {224, 230, 'a'}, {231, 231, 'c'}, {232, 235, 'e'}, {236, 239, 'i'},
    {240, 240, 'd'}, {241, 241, 'n'}, {242, 246, 'o'}, {248, 248, 'o'}, {249, 252, 'u'},
    {253, 253, 'y'}, {255, 255, 'y'},
};

constexpr std::array<uint8_t, 256> MakeAccentTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  for (const AccentRun& run : kAccentRuns) {
    for (int i = run.From; i <= run.To; ++i) table[i] = static_cast<uint8_t>(run.Base);
  }
  return table;
}

constexpr std::array<uint8_t, 256> kAccentTable = MakeAccentTable();

// Character codes as unsigned numbers, whatever the character type.
inline uint32_t Code(char c) {
  return static_cast<uint8_t>(c);
}
inline uint32_t Code(char16_t c) {
  return c;
}

// The code that character 127 takes: after every other character.
template <typename Char>
constexpr uint32_t kHighestCode = sizeof(Char) == 1 ? 0xFFu : 0xFFFFu;

constexpr int32_t kNoAccent = INT32_MAX;

// UTF-16 characters as stored, at any address (index keys and records are bytes): each one is
// read where it stands, so comparisons need no aligned copy.
struct WideImage {
  const uint8_t* Bytes;
  char16_t operator[](int32_t i) const {
    char16_t c;
    std::memcpy(&c, Bytes + 2 * static_cast<std::ptrdiff_t>(i), sizeof c);
    return c;
  }
};

// The address of character i of a text, whatever holds it.
template <typename Char>
const void* AddressOf(const Char* s, int32_t i) {
  return s + i;
}
inline const void* AddressOf(WideImage s, int32_t i) {
  return s.Bytes + 2 * static_cast<std::ptrdiff_t>(i);
}

// One side of a built-in comparison: its position, the pending second 's' of a ß and the
// position of its first accented character that the other side does not share.
template <typename Char, typename Chars = const Char*>
struct BuiltInCursor {
  Chars Text;
  int32_t Length;
  int32_t Pos = 0;
  bool SecondHalf = false;  // reading the second 's' of a ß
  bool Stay = false;        // the current character is read once more
  int32_t AccentPos = kNoAccent;

  uint32_t Next(TStrCmpOptions options) {
    uint32_t c = Code(Text[Pos]);
    Stay = false;
    if (c == '^') {
      c = ' ';
    } else if (c == 223 && !(options & scoLigatureSensitive)) {
      c = 's';
      Stay = !SecondHalf;
    } else if (c == 127) {
      c = kHighestCode<Char>;
    } else if (c >= 128 && c <= 255) {
      c = kAccentTable[c];
      if ((options & scoAccentSensitive) && AccentPos == kNoAccent) AccentPos = Pos;
    }
    if (!(options & scoCaseSensitive) && c >= 'a' && c <= 'z') c -= 32;
    return c;
  }

  void Advance() {
    if (Stay) {
      SecondHalf = true;
    } else {
      SecondHalf = false;
      ++Pos;
    }
  }
};

template <typename Chars, typename Char = std::remove_cv_t<std::remove_pointer_t<Chars>>>
int BuiltInCompareT(Chars s1, Chars s2, int32_t len1, TStrCmpOptions options, int32_t len2) {
  BuiltInCursor<Char, Chars> a{s1, std::max(len1, 0)};
  BuiltInCursor<Char, Chars> b{s2, std::max(len2, 0)};
  // Plain characters (codes below 127 other than '^') stand for themselves, touch no accent
  // position and split into nothing: a leading run of them compares by the case-folded code
  // alone, and the cursors take over after it in the state they would have reached there.
  // Identical characters at the same place of a common start also pass in step on both sides:
  // they read alike, a ß splits into "ss" on both, and an accent both hold at one position
  // cancels out, so they leave both cursors as they were.
  const int32_t common = std::min(a.Length, b.Length);
  const bool caseSensitive = options & scoCaseSensitive;
  int32_t i = 0;
  // Identical runs pass a machine word at a time.
  constexpr int32_t kPerWord = static_cast<int32_t>(sizeof(uint64_t) / sizeof(Char));
  for (; i + kPerWord <= common; i += kPerWord) {
    uint64_t w1, w2;
    std::memcpy(&w1, AddressOf(s1, i), sizeof w1);
    std::memcpy(&w2, AddressOf(s2, i), sizeof w2);
    if (w1 != w2) {
      // The characters before the first differing byte of the word are identical too.
      if constexpr (std::endian::native == std::endian::little)
        i += std::countr_zero(w1 ^ w2) / (8 * static_cast<int32_t>(sizeof(Char)));
      break;
    }
  }
  for (; i < common; ++i) {
    uint32_t c1 = Code(s1[i]);
    uint32_t c2 = Code(s2[i]);
    if (c1 == c2) continue;
    if (c1 >= 127 || c2 >= 127 || c1 == '^' || c2 == '^') break;
    if (!caseSensitive) {
      if (c1 >= 'a' && c1 <= 'z') c1 -= 32;
      if (c2 >= 'a' && c2 <= 'z') c2 -= 32;
    }
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  a.Pos = b.Pos = i;
  while (a.Pos < a.Length && b.Pos < b.Length) {
    const uint32_t c1 = a.Next(options);
    const uint32_t c2 = b.Next(options);
    if (a.AccentPos == b.AccentPos) a.AccentPos = b.AccentPos = kNoAccent;
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    a.Advance();
    b.Advance();
  }
  if (a.Pos < a.Length) return 1;
  if (b.Pos < b.Length) return -1;
  if ((options & scoAccentSensitive) && a.AccentPos != b.AccentPos) {
    return a.AccentPos < b.AccentPos ? 1 : -1;
  }
  return 0;
}

// The code the built-in comparison reads for each character 0 to 255 under the case and
// ligature significance of options, read once by the comparison's own cursor; a ß that splits
// into "ss" reads as its first 's' here.
template <typename Char>
const std::array<uint16_t, 256>& BuiltInCodeTable(TStrCmpOptions options) {
  static const auto tables = [] {
    std::array<std::array<uint16_t, 256>, 4> t{};
    for (uint32_t v = 0; v < 4; ++v) {
      const auto o = static_cast<TStrCmpOptions>((v & 1 ? scoCaseSensitive : 0) |
                                                 (v & 2 ? scoLigatureSensitive : 0));
      for (uint32_t c = 0; c < 256; ++c) {
        const auto ch = static_cast<Char>(c);
        BuiltInCursor<Char> cursor{&ch, 1};
        t[v][c] = static_cast<uint16_t>(cursor.Next(o));
      }
    }
    return t;
  }();
  return tables[(options & scoCaseSensitive ? 1u : 0u) | (options & scoLigatureSensitive ? 2u : 0u)];
}

// Bytes a sort key is put together in before it is appended, so that Out is not zero-filled
// first.
constexpr size_t kKeyChunk = 512;

template <typename Char>
void AppendBuiltInSortCodesT(const Char* s, int32_t len, TStrCmpOptions options, std::string& Out) {
  // The codes the cursor reads, character by character: a code of 8-bit text (at most 255) as
  // one byte, of UTF-16 text as two, high byte first.
  constexpr size_t kCodeBytes = sizeof(Char) == 1 ? 1 : 2;
  const std::array<uint16_t, 256>& table = BuiltInCodeTable<Char>(options);
  const bool splits = !(options & scoLigatureSensitive);
  char chunk[kKeyChunk];
  size_t n = 0;
  if constexpr (kCodeBytes == 1) {
    // One byte a code, two for a ß that splits: a chunk's room is checked once for as many
    // characters as it surely holds, not at each character.
    for (int32_t i = 0; i < len;) {
      const int32_t end = std::min<int32_t>(len, i + static_cast<int32_t>(kKeyChunk / 2));
      for (; i < end; ++i) {
        const uint32_t c = Code(s[i]);
        const auto code = static_cast<char>(table[c] & 0xFF);
        chunk[n++] = code;
        if (c == 223 && splits) chunk[n++] = code;
      }
      Out.append(chunk, n);
      n = 0;
    }
    return;
  }
  for (int32_t i = 0; i < len; ++i) {
    // Room for two codes (a ß that splits).
    if (n + 2 * kCodeBytes > kKeyChunk) {
      Out.append(chunk, n);
      n = 0;
    }
    const uint32_t c = Code(s[i]);
    const uint32_t code = c < 256 ? table[c] : c;
    const int times = c == 223 && splits ? 2 : 1;
    for (int k = 0; k < times; ++k) {
      if constexpr (kCodeBytes == 2) chunk[n++] = static_cast<char>(code >> 8);
      chunk[n++] = static_cast<char>(code & 0xFF);
    }
  }
  Out.append(chunk, n);
}

// The first accented place of each side, not shared by the other, decides between equal code
// sequences (BuiltInCompareT); read place by place that is the first place where one side is
// accented and the other is not, the accented side after the other. Places listed as 0xFFFF -
// place order that way, and the end (two zeros) before any further place. The cursor marks a
// place accented where its character is 128 to 255, and reads a ß twice where it splits.
template <typename Char>
bool AppendBuiltInAccentKeyT(const Char* s, int32_t len, TStrCmpOptions options, std::string& Out) {
  len = std::max(len, 0);
  if (len > 0xFFFF) return false;
  const bool splits = !(options & scoLigatureSensitive);
  const bool accents = options & scoAccentSensitive;
  const size_t start = Out.size();
  char chunk[kKeyChunk];
  size_t n = 0;
  for (int32_t i = 0; i < len; ++i) {
    if constexpr (sizeof(Char) == 1) {
      // Eight characters below 128 at a time: they mark no place.
      uint64_t word;
      while (i + 8 <= len && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ULL) == 0))
        i += 8;
      if (i >= len) break;
    }
    const uint32_t c = Code(s[i]);
    if (c < 128 || c > 255) continue;
    if (c == 223 && splits) {
      Out.resize(start);
      return false;
    }
    if (!accents) continue;
    if (n + 2 > kKeyChunk) {
      Out.append(chunk, n);
      n = 0;
    }
    const auto place = static_cast<uint32_t>(0xFFFF - i);
    chunk[n++] = static_cast<char>(place >> 8);
    chunk[n++] = static_cast<char>(place & 0xFF);
  }
  Out.append(chunk, n);
  Out.append(2, '\0');
  return true;
}

// ---- system locales ----

// A counted length; a negative one counts up to the zero character.
template <typename Char>
int32_t CountedLength(const Char* s, int32_t len) {
  if (len >= 0) return len;
  return static_cast<int32_t>(std::char_traits<Char>::length(s));
}

// Text for the system locale services: UTF-16 as it stands, 8-bit text from the locale's page.
String ToUnicode(const char16_t* s, int32_t len, uint32_t) {
  return String(s, static_cast<size_t>(len));
}
String ToUnicode(const char* s, int32_t len, uint32_t localeId) {
  return AnsiToUnicode(std::string_view(s, static_cast<size_t>(len)),
                       GetLocaleTextCodePage(localeId));
}

// Back to the caller's character type.
String FromUnicode(String text, const char16_t*, uint32_t) {
  return text;
}
AnsiString FromUnicode(const String& text, const char*, uint32_t localeId) {
  return UnicodeToAnsi(text, GetLocaleTextCodePage(localeId));
}

[[noreturn]] void RaiseLocaleError() {
  throw Exception(os::LocaleErrorMessage(os::GetLocaleLastError()));
}

int SystemCompare(const String& s1, const String& s2, TStrCmpOptions options, uint32_t localeId) {
  uint32_t flags = 0;
  if (!(options & scoCaseSensitive)) flags |= os::NORM_IGNORECASE;
  if (!(options & scoAccentSensitive)) flags |= os::NORM_IGNORENONSPACE;
  const int result = os::CompareStringW(localeId, flags, s1, s2);
  if (result == 0) {
    throw Exception(Format(u"Locale %d (%s) is not supported on this computer.",
                           {localeId, GetCollationName(localeId)}));
  }
  return result - os::CSTR_EQUAL;
}

template <typename Char>
std::basic_string<Char> ExpandLigaturesT(const Char* p, int32_t len, uint32_t localeId) {
  len = CountedLength(p, len);
  if (localeId == kBuiltInLocaleId) return std::basic_string<Char>(p, static_cast<size_t>(len));
  std::optional<String> expanded =
      os::FoldStringW(os::MAP_EXPAND_LIGATURES, ToUnicode(p, len, localeId));
  if (!expanded) RaiseLocaleError();
  return FromUnicode(*expanded, p, localeId);
}

template <typename Char>
bool IsSharpS(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c) == 223;
}

// The text as a comparison without ligature sensitivity reads it: the built-in collation reads
// ß as "ss", a system locale expands its ligatures.
template <typename Char>
std::basic_string<Char> PrefixExpansionT(const Char* p, int32_t len, uint32_t localeId) {
  if (localeId != kBuiltInLocaleId) return ExpandLigaturesT(p, len, localeId);
  std::basic_string<Char> out;
  out.reserve(static_cast<size_t>(len));
  for (int32_t i = 0; i < len; ++i) {
    out += p[i];
    if (IsSharpS(p[i])) out.back() = static_cast<Char>('s'), out += static_cast<Char>('s');
  }
  return out;
}

template <typename Char>
int32_t ExpandedLength(const Char* p, int32_t len, uint32_t localeId) {
  return static_cast<int32_t>(PrefixExpansionT(p, len, localeId).size());
}

// The collation's own order of two counted buffers (no prefix-bound rule).
template <typename Char>
int PlainCompareT(const Char* s1, const Char* s2, int32_t len1, TStrCmpOptions options,
                  uint32_t localeId, int32_t len2) {
  if (localeId == kBuiltInLocaleId) return BuiltInCompareT(s1, s2, len1, options, len2);
  return SystemCompare(ToUnicode(s1, len1, localeId), ToUnicode(s2, len2, localeId), options,
                       localeId);
}

// How many of a's first lenA characters it takes for their expansion to reach `expanded`
// characters (all of them when it never does). Ligatures expand character by character.
template <typename Char>
int32_t CharsCoveringExpansion(const Char* a, int32_t lenA, int32_t expanded, uint32_t localeId) {
  const int32_t q = std::min(lenA, expanded);
  // Each character expands to one at least: without ligatures among them, q characters do.
  if (ExpandedLength(a, q, localeId) == q) return q;
  int32_t n = 0;
  for (int32_t reached = 0; n < lenA && reached < expanded; ++n)
    reached += ExpandedLength(a + n, 1, localeId);
  return n;
}

template <typename Char>
int PrefixCompareT(const Char* a, const Char* b, int32_t lenA, int32_t& usedA,
                   TStrCmpOptions options, uint32_t localeId, int32_t lenB) {
  lenA = CountedLength(a, lenA);
  lenB = CountedLength(b, lenB);
  if (options & scoLigatureSensitive) {
    const int32_t n = std::min(lenA, lenB);
    usedA = n;
    const TStrCmpOptions inner = options & ~scoLigatureSensitive;
    const int result = PlainCompareT(a, b, n, inner, localeId, n);
    return result == 0 && lenA < lenB ? -1 : result;
  }
  if (localeId == kBuiltInLocaleId && std::none_of(a, a + lenA, IsSharpS<Char>) &&
      std::none_of(b, b + lenB, IsSharpS<Char>)) {
    usedA = std::min(lenA, lenB);
    return PlainCompareT(a, b, usedA, options, localeId, lenB);
  }
  // Ligatures count as their expansions: a's characters whose expansion covers b's expansion,
  // that expansion cut to the length of b's, against b's. (Judging the count from the first
  // characters' average expansion misses texts that begin with b spelt another way.)
  const std::basic_string<Char> expandedB = PrefixExpansionT(b, lenB, localeId);
  const auto x = static_cast<int32_t>(expandedB.size());
  usedA = CharsCoveringExpansion(a, lenA, x, localeId);
  std::basic_string<Char> expandedA = PrefixExpansionT(a, usedA, localeId);
  if (static_cast<int32_t>(expandedA.size()) > x) expandedA.resize(static_cast<size_t>(x));
  return PlainCompareT(expandedA.data(), expandedB.data(), static_cast<int32_t>(expandedA.size()),
                       options, localeId, x);
}

template <typename Char>
int CollateCompareT(const Char* s1, const Char* s2, int32_t len1, TStrCmpOptions options,
                    uint32_t localeId, int32_t len2) {
  len1 = CountedLength(s1, len1);
  len2 = CountedLength(s2, len2);
  // Two bounds compare as their characters: their zeros go in pairs, in a loop (not one call
  // per zero, which long keys of zeros would overflow the stack with).
  while (len1 > 0 && len2 > 0 && s1[len1 - 1] == 0 && s2[len2 - 1] == 0) {
    --len1;
    --len2;
  }
  const bool bound1 = len1 > 0 && s1[len1 - 1] == 0;
  const bool bound2 = len2 > 0 && s2[len2 - 1] == 0;
  const TStrCmpOptions prefixOptions = options & ~scoAccentSensitive;
  int32_t used = 0;
  if (bound1) {
    const int result = PrefixCompareT(s2, s1, len2, used, prefixOptions, localeId, len1 - 1);
    return result == 0 ? 1 : -result;
  }
  if (bound2) {
    const int result = PrefixCompareT(s1, s2, len1, used, prefixOptions, localeId, len2 - 1);
    return result == 0 ? -1 : result;
  }
  return PlainCompareT(s1, s2, len1, options, localeId, len2);
}

// ---- case mapping ----

char16_t MapLatin1(char16_t c, bool upper) {
  return upper ? UpCaseLatin1W(c) : LowCaseLatin1W(c);
}
char MapLatin1(char c, bool upper) {
  return upper ? UpCaseLatin1A(c) : LowCaseLatin1A(c);
}

template <typename Char>
int32_t MapCaseT(Char* dest, const Char* src, int32_t destLen, uint32_t localeId, int32_t srcLen,
                 bool upper) {
  if (srcLen <= 0) return 0;
  if (localeId == kBuiltInLocaleId) {
    const int32_t n = std::min(srcLen, std::max(destLen, 0));
    for (int32_t i = 0; i < n; ++i) dest[i] = MapLatin1(src[i], upper);
    return n;
  }
  std::optional<String> mapped =
      os::LCMapStringW(localeId, upper ? os::LCMAP_UPPERCASE : os::LCMAP_LOWERCASE,
                       ToUnicode(src, srcLen, localeId));
  if (!mapped) RaiseLocaleError();
  const std::basic_string<Char> result = FromUnicode(*mapped, src, localeId);
  if (static_cast<int64_t>(result.size()) > destLen) {
    throw Exception(os::LocaleErrorMessage(os::kLocaleErrorInsufficientBuffer));
  }
  std::copy(result.begin(), result.end(), dest);
  return static_cast<int32_t>(result.size());
}

// ---- code pages 850 and 1252 ----

struct OemTables {
  std::array<uint8_t, 256> AnsiToOem;
  std::array<uint8_t, 256> OemToAnsi;
};

// The character of `from` at byte b found in `to`; b itself when `to` lacks it.
uint8_t Correspondent(uint8_t b, int from, int to) {
  const char16_t u = AnsiCharToUnicode(b, from);
  for (int c = 128; c < 256; ++c) {
    if (AnsiCharToUnicode(static_cast<unsigned char>(c), to) == u) return static_cast<uint8_t>(c);
  }
  return b;
}

OemTables BuildOemTables() {
  OemTables t;
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<uint8_t>(i);
    t.AnsiToOem[i] = i < 128 ? b : Correspondent(b, 1252, 850);
    t.OemToAnsi[i] = i < 128 ? b : Correspondent(b, 850, 1252);
  }
  // The old tables' own entries for what the other page lacks; part of the stored formats.
  auto& a = t.AnsiToOem;
  for (int c : {128, 129, 141, 143, 144, 157}) a[c] = '_';
  for (int c : {130, 145, 146}) a[c] = '\'';
  for (int c : {132, 147, 148}) a[c] = '"';
  a[133] = '.';
  a[134] = 197;
  a[135] = 206;
  a[136] = '^';
  a[137] = '%';
  a[138] = 'S';
  a[139] = '<';
  a[140] = 'O';
  a[142] = 'Z';
  a[149] = 7;
  a[150] = a[151] = '-';
  a[152] = '~';
  a[153] = 'T';
  a[154] = 's';
  a[155] = '>';
  a[156] = 'o';
  a[158] = 'z';
  a[159] = 'Y';
  a[255] = 255;
  auto& o = t.OemToAnsi;
  o[15] = 164;
  o[20] = 182;
  o[21] = 167;
  for (int c : {176, 177, 178, 179, 180, 185, 186, 204, 219, 254}) o[c] = 166;
  for (int c : {187, 188, 191, 192, 195, 197, 200, 201, 206, 217, 218}) o[c] = '+';
  for (int c : {193, 194, 196, 202, 203, 205}) o[c] = '-';
  o[213] = 'i';
  o[220] = '_';
  o[223] = 175;
  o[242] = '=';
  o[255] = 255;
  return t;
}

const OemTables& Tables() {
  static const OemTables tables = BuildOemTables();
  return tables;
}

// ---- pattern matching ----

// One element of a pattern: any run of characters, exactly one character, or a literal that
// takes Length text characters (compared by the caller's rule from pattern position Start).
struct PatternToken {
  enum Kind : uint8_t { AnyRun, OneChar, Literal } Kind;
  int32_t Start = 0;
  int32_t Length = 0;
};

// Whether the tokens match the whole text of textLen characters. Walks the tokens once, keeping
// the text positions reachable before each: O(textLen x tokens) steps plus one literal compare
// per reachable position and literal, on a constant stack (no backtracking, no recursion).
// A literal also needs a text character at its position, even when its length is 0.
template <typename LiteralAt>
bool MatchTokens(const std::vector<PatternToken>& tokens, int32_t textLen,
                 const LiteralAt& literalAt) {
  const size_t n = static_cast<size_t>(textLen) + 1;
  std::vector<uint8_t> reach(n, 0), next(n, 0);
  reach[0] = 1;
  for (const PatternToken& token : tokens) {
    std::fill(next.begin(), next.end(), uint8_t{0});
    bool any = false;
    uint8_t seen = 0;
    for (int32_t a = 0; a <= textLen; ++a) {
      const bool here = reach[static_cast<size_t>(a)] != 0;
      switch (token.Kind) {
        case PatternToken::AnyRun:
          seen |= static_cast<uint8_t>(here);
          next[static_cast<size_t>(a)] = seen;
          any = any || seen != 0;
          break;
        case PatternToken::OneChar:
          if (here && a < textLen) {
            next[static_cast<size_t>(a) + 1] = 1;
            any = true;
          }
          break;
        case PatternToken::Literal:
          if (here && a < textLen && textLen - a >= token.Length && literalAt(token, a)) {
            next[static_cast<size_t>(a + token.Length)] = 1;
            any = true;
          }
          break;
      }
    }
    if (!any) return false;
    reach.swap(next);
  }
  return reach[static_cast<size_t>(textLen)] != 0;
}

// Appends a run token unless the previous token is one (consecutive runs match as one).
void AddAnyRun(std::vector<PatternToken>& tokens) {
  if (tokens.empty() || tokens.back().Kind != PatternToken::AnyRun)
    tokens.push_back({PatternToken::AnyRun, 0, 0});
}

// LIKE: oneChar, manyChar, else a literal run up to the next special character; an escape starts
// a run at the escaped character, whatever it is. Runs compare under the collation.
template <typename Char>
bool StrMatchesT(const Char* text, const Char* pattern, int32_t textLen, Char escapeChar,
                 Char manyChar, Char oneChar, TStrCmpOptions options, uint32_t localeId,
                 int32_t patternLen) {
  textLen = std::max(textLen, 0);
  patternLen = std::max(patternLen, 0);
  auto isSpecial = [&](Char c) { return c == escapeChar || c == manyChar || c == oneChar; };
  std::vector<PatternToken> tokens;
  for (int32_t b = 0; b < patternLen;) {
    const Char p = pattern[b];
    if (p == oneChar) {
      tokens.push_back({PatternToken::OneChar, 0, 0});
      ++b;
    } else if (p == manyChar) {
      AddAnyRun(tokens);
      ++b;
    } else {
      const int32_t start = p == escapeChar ? b + 1 : b;
      int32_t end = std::min(start + 1, patternLen);
      while (end < patternLen && !isSpecial(pattern[end])) ++end;
      tokens.push_back({PatternToken::Literal, start, end - start});
      b = end;
    }
  }
  return MatchTokens(tokens, textLen, [&](const PatternToken& token, int32_t a) {
    int32_t used = 0;
    return PrefixCompareT(text + a, pattern + token.Start, token.Length, used,
                          options | scoLigatureSensitive, localeId, token.Length) == 0;
  });
}

// Wildcard mask: escape + character is that character, manyChar any run, oneChar any one
// character, anything else itself. A dangling escape at the end matches nothing.
bool MatchWildcardMask(std::u16string_view text, std::u16string_view mask, bool caseSensitive,
                       char16_t escapeChar, char16_t manyChar, char16_t oneChar) {
  auto same = [&](char16_t m, char16_t t) {
    return caseSensitive ? m == t : UpCaseLatin1W(m) == UpCaseLatin1W(t);
  };
  std::vector<PatternToken> tokens;
  for (size_t m = 0; m < mask.size(); ++m) {
    const char16_t c = mask[m];
    if (c == escapeChar) {
      if (m + 1 >= mask.size()) return false;
      tokens.push_back({PatternToken::Literal, static_cast<int32_t>(++m), 1});
    } else if (c == manyChar) {
      AddAnyRun(tokens);
    } else if (c == oneChar) {
      tokens.push_back({PatternToken::OneChar, 0, 0});
    } else {
      tokens.push_back({PatternToken::Literal, static_cast<int32_t>(m), 1});
    }
  }
  return MatchTokens(
      tokens, static_cast<int32_t>(text.size()), [&](const PatternToken& token, int32_t a) {
        return same(mask[static_cast<size_t>(token.Start)], text[static_cast<size_t>(a)]);
      });
}

}  // namespace

// ---- collation names ----

bool ParseCollationName(std::u16string_view name, uint32_t& localeId, TStrCmpOptions& options) {
  options = 0;
  if (name.empty()) name = kBuiltInCollationName;
  if (name == kBuiltInCollationName) {
    localeId = kBuiltInLocaleId;
    options = scoLigatureSensitive | scoAccentSensitive;
    return true;
  }
  auto dropSuffix = [&name](std::u16string_view suffix) {
    if (name.size() >= suffix.size() &&
        SameText(name.substr(name.size() - suffix.size()), suffix)) {
      name.remove_suffix(suffix.size());
      return true;
    }
    return false;
  };
  if (dropSuffix(u"_AS")) {
    options |= scoAccentSensitive;
  } else if (!dropSuffix(u"_AI")) {
    options |= scoAccentSensitive;
  }
  if (dropSuffix(u"_CS")) {
    options |= scoCaseSensitive;
  } else {
    dropSuffix(u"_CI");
  }
  localeId = CollationLocaleFromName(name);
  return localeId != 0;
}

uint32_t CollationLocaleFromName(std::u16string_view name) {
  if (name == kBuiltInCollationName) return kBuiltInLocaleId;
  return FindLocaleByLanguageName(name);
}

uint32_t FindLocaleByLanguageName(std::u16string_view name) {
  for (os::LCID locale : os::EnumSystemLocalesW()) {
    if (AnsiSameText(os::GetLocaleInfoW(locale, os::LOCALE_SENGLANGUAGE), name)) return locale;
  }
  return 0;
}

String GetCollationName(uint32_t localeId) {
  if (localeId == kBuiltInLocaleId) return String(kBuiltInCollationName);
  return os::GetLocaleInfoW(localeId, os::LOCALE_SENGLANGUAGE);
}

int GetLocaleTextCodePage(uint32_t localeId) {
  const int codePage = GetLocaleAnsiCodePage(localeId);
  return IsSupportedCodePage(codePage) ? codePage : kAnsiCodePage;
}

int GetLocaleAnsiCodePage(uint32_t localeId) {
  if (localeId == kBuiltInLocaleId) return kAnsiCodePage;
  const String digits = os::GetLocaleInfoW(localeId, os::LOCALE_IDEFAULTANSICODEPAGE);
  int codePage = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return 0;
    codePage = codePage * 10 + (c - u'0');
  }
  return codePage;
}

// ---- comparison ----

int CollateCompareW(const char16_t* s1, const char16_t* s2, int32_t len1, TStrCmpOptions options,
                    uint32_t localeId, int32_t len2) {
  return CollateCompareT(s1, s2, len1, options, localeId, len2);
}

int CollateCompareA(const char* s1, const char* s2, int32_t len1, TStrCmpOptions options,
                    uint32_t localeId, int32_t len2) {
  return CollateCompareT(s1, s2, len1, options, localeId, len2);
}

int PrefixCompareW(const char16_t* a, const char16_t* b, int32_t lenA, int32_t& usedA,
                   TStrCmpOptions options, uint32_t localeId, int32_t lenB) {
  return PrefixCompareT(a, b, lenA, usedA, options, localeId, lenB);
}

int PrefixCompareA(const char* a, const char* b, int32_t lenA, int32_t& usedA,
                   TStrCmpOptions options, uint32_t localeId, int32_t lenB) {
  return PrefixCompareT(a, b, lenA, usedA, options, localeId, lenB);
}

int BuiltInCompareW(const char16_t* s1, const char16_t* s2, int32_t len1, TStrCmpOptions options,
                    int32_t len2) {
  return BuiltInCompareT(s1, s2, len1, options, len2);
}

int BuiltInCompareImageW(const uint8_t* s1, const uint8_t* s2, int32_t len1, TStrCmpOptions options,
                         int32_t len2) {
  return BuiltInCompareT<WideImage, char16_t>(WideImage{s1}, WideImage{s2}, len1, options, len2);
}

int BuiltInCompareA(const char* s1, const char* s2, int32_t len1, TStrCmpOptions options,
                    int32_t len2) {
  return BuiltInCompareT(s1, s2, len1, options, len2);
}

void AppendBuiltInSortCodes(const char* s, int32_t len, TStrCmpOptions options, std::string& Out) {
  AppendBuiltInSortCodesT(s, len, options, Out);
}

void AppendBuiltInSortCodes(const char16_t* s, int32_t len, TStrCmpOptions options,
                            std::string& Out) {
  AppendBuiltInSortCodesT(s, len, options, Out);
}

bool AppendBuiltInAccentKey(const char* s, int32_t len, TStrCmpOptions options, std::string& Out) {
  return AppendBuiltInAccentKeyT(s, len, options, Out);
}

bool AppendBuiltInAccentKey(const char16_t* s, int32_t len, TStrCmpOptions options,
                            std::string& Out) {
  return AppendBuiltInAccentKeyT(s, len, options, Out);
}

int CompareTextFolded(std::u16string_view s1, std::u16string_view s2) {
  return BuiltInCompareT(s1.data(), s2.data(), static_cast<int32_t>(s1.size()), 0,
                         static_cast<int32_t>(s2.size()));
}

int CompareTextFolded(std::string_view s1, std::string_view s2) {
  return BuiltInCompareT(s1.data(), s2.data(), static_cast<int32_t>(s1.size()), 0,
                         static_cast<int32_t>(s2.size()));
}

int CompareNames(std::u16string_view s1, std::u16string_view s2) {
  return CompareTextFolded(s1, s2);
}

int CompareNames(std::string_view s1, std::string_view s2) {
  return CompareTextFolded(s1, s2);
}

int CompareShortTextFolded(const uint8_t* s1, const uint8_t* s2) {
  return BuiltInCompareT(reinterpret_cast<const char*>(s1 + 1),
                         reinterpret_cast<const char*>(s2 + 1), s1[0], 0, s2[0]);
}

// ---- case mapping and ligatures ----

int32_t CollateUpperCaseW(char16_t* dest, const char16_t* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen) {
  return MapCaseT(dest, src, destLen, localeId, srcLen, true);
}

int32_t CollateLowerCaseW(char16_t* dest, const char16_t* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen) {
  return MapCaseT(dest, src, destLen, localeId, srcLen, false);
}

int32_t CollateUpperCaseA(char* dest, const char* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen) {
  return MapCaseT(dest, src, destLen, localeId, srcLen, true);
}

int32_t CollateLowerCaseA(char* dest, const char* src, int32_t destLen, uint32_t localeId,
                          int32_t srcLen) {
  return MapCaseT(dest, src, destLen, localeId, srcLen, false);
}

char16_t UpCaseLatin1W(char16_t c) {
  if ((c >= 97 && c <= 122) || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
  if (c == 255) return 376;
  return c;
}

char16_t LowCaseLatin1W(char16_t c) {
  if ((c >= 65 && c <= 90) || (c >= 192 && c <= 214) || (c >= 216 && c <= 222)) return c + 32;
  if (c == 376) return 255;
  return c;
}

char UpCaseLatin1A(char c) {
  const uint32_t code = Code(c);
  if ((code >= 97 && code <= 122) || (code >= 224 && code <= 246) || (code >= 248 && code <= 254)) {
    return static_cast<char>(code - 32);
  }
  if (code == 255) return static_cast<char>(159);
  return c;
}

char LowCaseLatin1A(char c) {
  const uint32_t code = Code(c);
  if ((code >= 65 && code <= 90) || (code >= 192 && code <= 214) || (code >= 216 && code <= 222)) {
    return static_cast<char>(code + 32);
  }
  if (code == 159) return static_cast<char>(255);
  return c;
}

char16_t UpCaseAsciiW(char16_t c) {
  return c >= u'a' && c <= u'z' ? c - 32 : c;
}

namespace {

bool IsLetterCode(uint32_t upper) {
  return (upper >= 'A' && upper <= 'Z') || upper == 196 || upper == 214 || upper == 220 ||
         upper == 223;
}

bool IsNameCode(uint32_t upper) {
  return upper == '-' || (upper >= '0' && upper <= '9') || upper == '@' || upper == '_' ||
         IsLetterCode(upper);
}

}  // namespace

bool IsNameCharW(char16_t c) {
  return IsNameCode(UpCaseLatin1W(c));
}
bool IsNameCharA(char c) {
  return IsNameCode(Code(UpCaseLatin1A(c)));
}
bool IsLetterCharW(char16_t c) {
  return IsLetterCode(UpCaseLatin1W(c));
}

String ExpandLigaturesW(const char16_t* p, int32_t len, uint32_t localeId) {
  return ExpandLigaturesT(p, len, localeId);
}

AnsiString ExpandLigaturesA(const char* p, int32_t len, uint32_t localeId) {
  return ExpandLigaturesT(p, len, localeId);
}

// ---- code pages 850 and 1252 ----

char AnsiToOemChar(char c) {
  return static_cast<char>(Tables().AnsiToOem[Code(c)]);
}
char OemToAnsiChar(char c) {
  return static_cast<char>(Tables().OemToAnsi[Code(c)]);
}

void AnsiToOemStrA(AnsiString& s) {
  for (char& c : s) c = AnsiToOemChar(c);
}

void AnsiToOemStrW(String& s) {
  for (char16_t& c : s) {
    if (c < 256) c = Tables().AnsiToOem[c];
  }
}

void OemToAnsiStrW(String& s) {
  for (char16_t& c : s) {
    if (c < 256) c = Tables().OemToAnsi[c];
  }
}

void OemToAnsiShortStr(uint8_t* shortStr) {
  for (int i = 1; i <= shortStr[0]; ++i) shortStr[i] = Tables().OemToAnsi[shortStr[i]];
}

void OemToAnsiBuf(char* buf) {
  for (; *buf != 0; ++buf) *buf = OemToAnsiChar(*buf);
}

// ---- pattern matching ----

bool StrMatchesW(const char16_t* text, const char16_t* pattern, int32_t textLen,
                 char16_t escapeChar, char16_t manyChar, char16_t oneChar, TStrCmpOptions options,
                 uint32_t localeId, int32_t patternLen) {
  return StrMatchesT(text, pattern, textLen, escapeChar, manyChar, oneChar, options, localeId,
                     patternLen);
}

bool StrMatchesA(const char* text, const char* pattern, int32_t textLen, char escapeChar,
                 char manyChar, char oneChar, TStrCmpOptions options, uint32_t localeId,
                 int32_t patternLen) {
  return StrMatchesT(text, pattern, textLen, escapeChar, manyChar, oneChar, options, localeId,
                     patternLen);
}

bool MatchWildcardEx(std::u16string_view text, std::u16string_view mask, bool caseSensitive,
                     char16_t escapeChar, char16_t manyChar, char16_t oneChar) {
  if (mask.empty()) return true;
  return MatchWildcardMask(text, mask, caseSensitive, escapeChar, manyChar, oneChar);
}

bool MatchesWildcard(std::u16string_view text, std::u16string_view mask) {
  return MatchWildcardEx(text, mask, false, u'\0', u'*', u'?');
}

}  // namespace doz
