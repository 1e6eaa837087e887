// Collation compare and code-page round trips. Compare is antisymmetric and reflexive, transitive
// where the collation promises it, a prefix bound (a text ending in the zero character) sorts
// after every text that starts with it, and every byte survives its code page and back.
// Input: byte 1 the options, byte 2 the collation choice, then three texts, one per line.
#include "engine/foundation/dwLocale.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

constexpr uint32_t kLocales[] = {kBuiltInLocaleId, 1038, 1031, 1033};

int Compare(const String& a, const String& b, TStrCmpOptions options, uint32_t locale) {
  return CollateCompareW(a.data(), b.data(), static_cast<int32_t>(a.size()), options, locale,
                         static_cast<int32_t>(b.size()));
}

int Sign(int x) { return (x > 0) - (x < 0); }

}  // namespace

DOZ_FUZZ_TARGET(collation) {
  dozfuzz::TFuzzInput in(Data, Size);
  const TStrCmpOptions options = in.Byte() & 7;
  const uint32_t locale = kLocales[in.Byte() % 4];
  // Texts without the zero character: that one marks prefix bounds.
  auto plain = [](String s) {
    for (char16_t& c : s)
      if (c == 0) c = u' ';
    return s;
  };
  const String a = plain(in.TextLine());
  const String b = plain(in.TextLine());
  const String c = plain(in.TextLine());

  const int ab = Sign(Compare(a, b, options, locale));
  dozfuzz::Require(ab == -Sign(Compare(b, a, options, locale)), "compare is antisymmetric");
  dozfuzz::Require(Compare(a, a, options, locale) == 0, "a text equals itself");
  // The built-in collation is not transitive for some texts mixing ß with accents when accents
  // count and ligatures do not; every other combination is.
  const bool transitive = !(locale == kBuiltInLocaleId && (options & scoAccentSensitive) &&
                            !(options & scoLigatureSensitive));
  if (transitive) {
    const int bc = Sign(Compare(b, c, options, locale));
    const int ac = Sign(Compare(a, c, options, locale));
    if (ab <= 0 && bc <= 0) dozfuzz::Require(ac <= 0, "compare is transitive");
    if (ab == 0 && bc == 0) dozfuzz::Require(ac == 0, "equality is transitive");
  }
  const String bound = a + u'\0';
  dozfuzz::Require(Compare(bound, a + b, options, locale) > 0,
                   "a prefix bound sorts after every text with that prefix");
  dozfuzz::Require(Compare(a + b, bound, options, locale) < 0,
                   "a text with the prefix sorts before the bound");

  const int names = Sign(CompareNames(a, b));
  dozfuzz::Require(names == -Sign(CompareNames(b, a)), "name compare is antisymmetric");
  CompareTextFolded(a, b);

  // Code pages: every byte survives 1250 and 1252; converted text compares as 8-bit text.
  const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  for (int codePage : {1250, 1252, 850, 852}) {
    const AnsiString back = UnicodeToAnsi(AnsiToUnicode(bytes, codePage), codePage);
    if (codePage == 1250 || codePage == 1252)
      dozfuzz::Require(back == bytes, "every byte survives its code page");
    else
      dozfuzz::Require(back.size() == bytes.size(), "an OEM page keeps the length");
  }
  const AnsiString a8 = UnicodeToAnsi(a), b8 = UnicodeToAnsi(b);
  const int ab8 = Sign(CollateCompareA(a8.data(), b8.data(), static_cast<int32_t>(a8.size()),
                                       options, locale, static_cast<int32_t>(b8.size())));
  dozfuzz::Require(ab8 == -Sign(CollateCompareA(b8.data(), a8.data(),
                                                static_cast<int32_t>(b8.size()), options, locale,
                                                static_cast<int32_t>(a8.size()))),
                   "8-bit compare is antisymmetric");
}
