// LIKE and wildcard matching with any text, pattern and wildcard characters, also timing long
// patterns: a pattern that holds no wildcard matches exactly what it spells, "many" alone matches
// everything, and no match may take long.
// Input: byte 1 the options, byte 2 the collation choice, line 1 the wildcard characters (many,
// one, escape), line 2 the text, the rest the pattern.
#include <chrono>

#include "engine/foundation/dwLocale.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

constexpr uint32_t kLocales[] = {kBuiltInLocaleId, 1038, 1031, 1033};

// Every character of Text preceded by the escape character.
String Escaped(const String& Text, char16_t Escape) {
  String out;
  for (char16_t c : Text) {
    out.push_back(Escape);
    out.push_back(c);
  }
  return out;
}

// The bound is far above a linear match even in a sanitizer build on a loaded machine (about a
// second there), and far below what a cubic pattern took before its mend.
class TStopWatch {
 public:
  TStopWatch() : FStart(std::chrono::steady_clock::now()) {}
  void RequireQuick(const char* What) const {
    dozfuzz::Require(std::chrono::steady_clock::now() - FStart < std::chrono::seconds(20), What);
  }

 private:
  std::chrono::steady_clock::time_point FStart;
};

}  // namespace

DOZ_FUZZ_TARGET(like_wildcard) {
  dozfuzz::TFuzzInput in(Data, Size);
  const TStrCmpOptions options = in.Byte() & 7;
  const uint32_t locale = kLocales[in.Byte() % 4];
  const String jokers = in.TextLine();
  const char16_t many = jokers.size() > 0 ? jokers[0] : u'%';
  const char16_t one = jokers.size() > 1 ? jokers[1] : u'_';
  const char16_t escape = jokers.size() > 2 ? jokers[2] : u'\\';
  const String text = in.TextLine();
  const String pattern = in.RestText();
  const auto len = [](const String& s) { return static_cast<int32_t>(s.size()); };

  {
    TStopWatch watch;
    StrMatchesW(text.data(), pattern.data(), len(text), escape, many, one, options, locale,
                len(pattern));
    watch.RequireQuick("LIKE matching is quick");
  }
  {
    TStopWatch watch;
    MatchWildcardEx(text, pattern, (options & 1) != 0, escape, many, one);
    watch.RequireQuick("wildcard matching is quick");
  }
  const AnsiString text8 = UnicodeToAnsi(text);
  const AnsiString pattern8 = UnicodeToAnsi(pattern);
  {
    TStopWatch watch;
    StrMatchesA(text8.data(), pattern8.data(), static_cast<int32_t>(text8.size()), '\\', '%', '_',
                options, locale, static_cast<int32_t>(pattern8.size()));
    watch.RequireQuick("8-bit LIKE matching is quick");
  }

  if (many != one && many != escape && one != escape) {
    const String literal = Escaped(text, escape);
    dozfuzz::Require(StrMatchesW(text.data(), literal.data(), len(text), escape, many, one,
                                 options, locale, len(literal)),
                     "an escaped text matches itself under LIKE");
    const String anything(1, many);
    dozfuzz::Require(StrMatchesW(text.data(), anything.data(), len(text), escape, many, one,
                                 options, locale, 1),
                     "the many-character wildcard alone matches everything");
    dozfuzz::Require(MatchWildcardEx(text, literal, true, escape, many, one),
                     "an escaped text matches itself as a mask");
    dozfuzz::Require(MatchWildcardEx(text, anything, false, escape, many, one),
                     "the many-character wildcard alone matches every name");
  }
}
