// Format: platform-style formatting, number text and the format settings.
//
// Floating-point text goes through one decimal form (DecimalRec: digits d1d2d3... meaning
// 0.d1d2d3 x 10^Exponent). Like the platform this imitates, a value is first cut to 18
// significant digits and then rounded half away from zero to the digits the caller asked for.
#include "platform/runtime/Format.h"

#include <algorithm>
#include <charconv>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace rtl {
namespace {

// Turns numbers into text and back and fills printf-like templates, taking separators, currency
// layout and names from a TFormatSettings. For float output ToDecimal rounds the value into a
// DecimalRec, and the layout helpers then place those digits without doing arithmetic on the value
// again. Parsing runs through ParseInteger and ParseFloat, which answer false on bad text; the
// StrTo functions turn that into EConvertError, or into the caller's default. Formatter walks a
// template and its arguments for both Format and FormatA. Overloads without settings read the
// shared object that FormatSettings() returns.
constexpr int kMaxPrecision = 18;  // the significant digits of the extended type

// ---- decimal form ----

// The powers of ten F holds exactly: 10^k = 2^k * 5^k needs 5^k below 2^digits (k <= 22 for
// a double, k <= 27 for the 64-bit mantissa of long double).
template <typename F>
constexpr int kExactPowers = std::numeric_limits<F>::digits >= 64 ? 27 : 22;
// Built by repeated multiplication, 10^0 to 10^27. For double the entries past 10^22 are rounded,
// so code that relies on exact powers must stay within kExactPowers.
template <typename F>
constexpr auto kPowersOfTen = [] {
  std::array<F, 28> powers{};
  F p = 1;
  for (F& power : powers) {
    power = p;
    p *= 10;
  }
  return powers;
}();

// The layout code relies on the first digit of a non-zero value not being '0', so that a positive
// Exponent is the count of integer digits. 1234.5 is "12345" with Exponent 4; 0.05 is "5" with
// Exponent -1.
struct DecimalRec {
  bool Negative = false;
  bool Nan = false;
  bool Inf = false;
  int Exponent = 0;    // value = 0.Digits x 10^Exponent
  std::string Digits;  // no trailing zeros; empty for zero
};

void StripTrailingZeros(DecimalRec& rec) {
  while (!rec.Digits.empty() && rec.Digits.back() == '0') rec.Digits.pop_back();
  // A value rounded away to nothing goes back to Exponent 0, so that zero has one form and no
  // stale exponent makes the layout code print integer digits.
  if (rec.Digits.empty()) rec.Exponent = 0;
}

// Keeps the first `keep` digits, rounding half away from zero on the digit that follows.
void RoundDigits(DecimalRec& rec, int keep) {
  if (keep >= static_cast<int>(rec.Digits.size())) return;
  // A negative count means the value lies below a tenth of the last kept place and cannot round up
  // to it: 0.0004 at two decimals has Exponent -3 and gives keep = -1.
  if (keep < 0) {
    rec.Digits.clear();
    rec.Exponent = 0;
    return;
  }
  // This one digit decides, and a 5 rounds up. With keep == 0 it is the first digit, which lets
  // 0.6 at no decimals become 1.
  bool up = rec.Digits[keep] >= '5';
  rec.Digits.resize(keep);
  if (up) {
    // The carry runs left through nines. When it leaves the first digit, a new '1' goes in front
    // and the point moves: "9996" cut to three digits becomes "1000", stripped to "1", with
    // Exponent one higher.
    int i = keep - 1;
    while (i >= 0 && rec.Digits[i] == '9') rec.Digits[i--] = '0';
    if (i >= 0) {
      ++rec.Digits[i];
    } else {
      rec.Digits.insert(rec.Digits.begin(), '1');
      ++rec.Exponent;
    }
  }
  StripTrailingZeros(rec);
}

// The decimal form of `value` with at most `precision` significant digits and at most
// `decimals` digits after the decimal point.
DecimalRec ToDecimal(long double value, int precision, int decimals) {
  DecimalRec rec;
  if (std::isnan(value)) {
    rec.Nan = true;
    return rec;
  }
  rec.Negative = value < 0;
  if (std::isinf(value)) {
    rec.Inf = true;
    return rec;
  }
  if (value == 0) return rec;
  char buf[96];
  const long double magnitude = std::fabs(value);
  const double asDouble = static_cast<double>(magnitude);
  const bool isDouble = static_cast<long double>(asDouble) == magnitude;
  // A normal double whose shortest round-trip digits are at most `precision` <= 15 of them:
  // those digits are the answer. The double lies within half its unit in the last place (below
  // 1.2e-16 of it) of them, and half a unit of the 15th digit is at least 5e-16 of it, so
  // rounding it to 40, then 18, then `precision` digits cannot leave them. (A subnormal double
  // has fewer bits, and its shortest digits can lie farther off.)
  if (isDouble && asDouble >= std::numeric_limits<double>::min() && precision <= 15 && decimals == 9999) {
    // Most cheaply as an integer m below 10^precision with m / 10^d == the double (correctly
    // rounded): m x 10^-d then lies within half a unit in the last place of it, as above.
    if (asDouble >= 1e-5 && asDouble < 1e15 && std::fegetround() == FE_TONEAREST) {
      const double limit = kPowersOfTen<double>[static_cast<size_t>(precision)];
      // Tries more and more decimals until m / 10^d gives back the same double. For 2.5, d = 0
      // gives m = 2, which fails, and d = 1 gives 25, so Digits is "25" and Exponent is 2 - 1 = 1.
      for (int d = 0; d <= 22; ++d) {
        const double m = std::nearbyint(asDouble * kPowersOfTen<double>[static_cast<size_t>(d)]);
        // An m at or above 10^precision has too many digits, and a larger d would only make it
        // grow, so the search ends and the shortest-digits path takes over.
        if (m >= limit) break;
        if (m / kPowersOfTen<double>[static_cast<size_t>(d)] != asDouble) continue;
        char* end = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(m)).ptr;
        rec.Digits.assign(buf, end);
        rec.Exponent = static_cast<int>(end - buf) - d;
        StripTrailingZeros(rec);
        return rec;
      }
    }
    const char* end = std::to_chars(buf, buf + sizeof buf, asDouble, std::chars_format::scientific).ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    const int count = e - buf > 2 ? static_cast<int>(e - buf) - 1 : 1;
    if (count <= precision) {
      rec.Digits.assign(1, buf[0]);
      if (count > 1) rec.Digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
      int exponent = 0;
      // from_chars takes a '-' but no '+', so a plus is stepped over. The text has its point after
      // the first digit while DecimalRec has it before, hence the one added below: 6.02e+23
      // becomes "602" with Exponent 24.
      std::from_chars(e + 1 < end && e[1] == '+' ? e + 2 : e + 1, end, exponent);
      rec.Exponent = exponent + 1;
      StripTrailingZeros(rec);
      return rec;
    }
  }
  // The first 40 significant digits, correctly rounded, as "d.ddd...e+XX". A value that is a
  // double (every stored float is) gets them from to_chars, the same digits as printf's "%.39Le"
  // at a tenth of its cost.
  const char* end =
      isDouble
          ? std::to_chars(buf, buf + sizeof buf, asDouble, std::chars_format::scientific, 39).ptr
          : buf + std::snprintf(buf, sizeof buf, "%.39Le", magnitude);
  const char* e = std::find(static_cast<const char*>(buf), end, 'e');
  rec.Digits.assign(1, buf[0]);
  if (e - buf > 2) rec.Digits.append(buf + 2, static_cast<size_t>(e - (buf + 2)));
  const char* exponentText = e + 1 < end && e[1] == '+' ? e + 2 : e + 1;
  int exponent = 0;
  std::from_chars(exponentText, end, exponent);
  rec.Exponent = exponent + 1;
  StripTrailingZeros(rec);
  // The first of two cuts, made before the caller's own. The double nearest 2.675 becomes
  // 2.67499999999999982 here, so two decimals then give 2.67.
  RoundDigits(rec, kMaxPrecision);
  if (!rec.Digits.empty()) {
    int keep = precision;
    // Decimals count from the point, so the integer digits are added: 1234.567 at two decimals
    // keeps 4 + 2 digits. 9999 stands for no limit on decimals.
    if (decimals < 9999) keep = std::min(keep, rec.Exponent + decimals);
    RoundDigits(rec, keep);
  }
  // A negative value that rounded to zero loses its sign, so -0.001 at two decimals prints without
  // a minus.
  if (rec.Digits.empty()) rec.Negative = false;
  return rec;
}

// Digit `i` (0-based) of the decimal form, '0' past the end.
char DigitAt(const DecimalRec& rec, int i) {
  // Negative indexes come up for the zeros between the point and the first digit: 0.05 has
  // Exponent -1, so its first decimal is asked for as index -1 and must read '0'.
  return (i >= 0 && i < static_cast<int>(rec.Digits.size())) ? rec.Digits[i] : '0';
}

// Widens byte by byte, so the input must be plain ASCII, as the digits from std::to_string are.
String Ascii(std::string_view s) {
  return String(s.begin(), s.end());
}

// `minDigits` leaves the sign out: exponent 3 with a forced sign and two digits gives "+03". A
// negative exponent shows its minus whatever `alwaysSign` says.
String ExponentText(int exponent, bool alwaysSign, int minDigits) {
  String r;
  if (exponent < 0) {
    r += u'-';
  } else if (alwaysSign) {
    r += u'+';
  }
  String digits = Ascii(std::to_string(std::abs(exponent)));
  if (static_cast<int>(digits.size()) < minDigits) r.append(minDigits - digits.size(), u'0');
  return r + digits;
}

// Integer digits of the decimal form ("0" when below one), with thousand separators if asked.
String IntegerPart(const DecimalRec& rec, char16_t thousandSep) {
  String digits;
  if (rec.Exponent <= 0) return u"0";
  for (int i = 0; i < rec.Exponent; ++i) {
    digits += static_cast<char16_t>(DigitAt(rec, i));
    // Counts the digits still to come; a separator follows when they make up whole groups of
    // three, so 1234567 breaks after the 1 and after the 4.
    int left = rec.Exponent - 1 - i;
    if (thousandSep && left > 0 && left % 3 == 0) digits += thousandSep;
  }
  return digits;
}

String GeneralText(const DecimalRec& rec, int precision, int expDigits,
                   const TFormatSettings& settings) {
  if (rec.Digits.empty()) return u"0";
  String r;
  r.reserve(rec.Digits.size() + 8);
  if (rec.Negative) r += u'-';
  const int n = static_cast<int>(rec.Digits.size());
  const std::string_view digits(rec.Digits);
  const auto appendDigits = [&r](std::string_view part) { r.append(part.begin(), part.end()); };
  if (rec.Exponent > precision || rec.Exponent < -3) {
    r += static_cast<char16_t>(rec.Digits[0]);
    if (n > 1) {
      r += settings.DecimalSeparator;
      appendDigits(digits.substr(1));
    }
    r += u'E';
    r += ExponentText(rec.Exponent - 1, false, expDigits);
    return r;
  }
  if (rec.Exponent <= 0) {
    r += u'0';
  } else {
    appendDigits(digits.substr(0, std::min(rec.Exponent, n)));
    // Stripped trailing zeros come back here: 1500 is held as "15" with Exponent 4 and needs two
    // of them.
    if (rec.Exponent > n) r.append(static_cast<size_t>(rec.Exponent - n), u'0');
  }
  if (n > rec.Exponent) {
    r += settings.DecimalSeparator;
    // Zeros between the separator and the first digit: 0.05 has Exponent -1 and needs one.
    if (rec.Exponent < 0) r.append(static_cast<size_t>(-rec.Exponent), u'0');
    appendDigits(digits.substr(static_cast<size_t>(std::max(rec.Exponent, 0))));
  }
  return r;
}

// These texts don't depend on the settings, and they are words that ParseFloat accepts, so they
// can be read back.
String SpecialText(const DecimalRec& rec) {
  if (rec.Nan) return u"NAN";
  return rec.Negative ? u"-INF" : u"INF";
}

// The unsigned number of ffNumber/ffFixed with `digits` decimals.
String FixedDigits(const DecimalRec& rec, int digits, char16_t thousandSep,
                   const TFormatSettings& settings) {
  String r = IntegerPart(rec, thousandSep);
  if (digits > 0) {
    r += settings.DecimalSeparator;
    // Reads on from the last integer digit. DigitAt fills in zeros, so the text has `digits`
    // decimals however few the value holds.
    for (int k = 0; k < digits; ++k) r += static_cast<char16_t>(DigitAt(rec, rec.Exponent + k));
  }
  return r;
}

// Currency layouts by CurrencyFormat and NegCurrFormat: 'c' stands for the currency string, 'n'
// for the number; the last entry of each serves any larger value.
constexpr std::u16string_view kCurrencyLayouts[] = {u"cn", u"nc", u"c n", u"n c"};
constexpr std::u16string_view kNegCurrencyLayouts[] = {
    u"(cn)", u"-cn",  u"c-n",  u"cn-",  u"(nc)", u"-nc",  u"n-c",   u"nc-",
    u"-n c", u"-c n", u"n c-", u"c n-", u"c -n", u"n- c", u"(c n)", u"(n c)"};

// The number comes in unsigned, and the chosen layout supplies the minus or the parentheses. With
// the Hungarian settings (3 and 8) amounts read "1 234,50 Ft" and "-1 234,50 Ft".
String CurrencyText(const String& number, bool negative, const TFormatSettings& s) {
  std::span<const std::u16string_view> layouts(kCurrencyLayouts);
  int index = s.CurrencyFormat;
  if (negative) {
    layouts = kNegCurrencyLayouts;
    index = s.NegCurrFormat;
  }
  if (index < 0 || index >= static_cast<int>(layouts.size())) index = layouts.size() - 1;
  String r;
  for (char16_t c : layouts[index]) {
    if (c == u'c') {
      r += s.CurrencyString;
    } else if (c == u'n') {
      r += number;
    } else {
      r += c;
    }
  }
  return r;
}

// Serves FloatToStr, FloatToStrF and the float directives of Format. Requests outside the range
// are narrowed, not refused: a precision of 0 acts as 1, and more than 18 acts as 18.
String FloatText(long double value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& settings) {
  precision = std::clamp(precision, 1, kMaxPrecision);
  digits = std::clamp(digits, 0, kMaxPrecision);
  switch (format) {
    case ffGeneral: {
      DecimalRec rec = ToDecimal(value, precision, 9999);
      if (rec.Nan || rec.Inf) return SpecialText(rec);
      // In this format and in ffExponent `digits` is the least number of exponent digits, capped
      // at four; in the fixed formats it is the number of decimals.
      return GeneralText(rec, precision, std::min(digits, 4), settings);
    }
    case ffExponent: {
      DecimalRec rec = ToDecimal(value, precision, 9999);
      if (rec.Nan || rec.Inf) return SpecialText(rec);
      String r = rec.Negative ? u"-" : u"";
      r += static_cast<char16_t>(DigitAt(rec, 0));
      if (precision > 1) {
        r += settings.DecimalSeparator;
        for (int i = 1; i < precision; ++i) r += static_cast<char16_t>(DigitAt(rec, i));
      }
      r += u'E';
      // Zero has no first digit to scale by, so its exponent is written as 0 instead of -1.
      r += ExponentText(rec.Digits.empty() ? 0 : rec.Exponent - 1, true, std::min(digits, 4));
      return r;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      DecimalRec rec = ToDecimal(value, precision, digits);
      if (rec.Nan || rec.Inf) return SpecialText(rec);
      // With more integer digits than the precision covers, the missing ones would print as
      // made-up zeros. Such a value goes out in exponent notation, without thousand separators or
      // currency string.
      if (rec.Exponent > precision) return GeneralText(rec, precision, 0, settings);
      char16_t sep = format == ffFixed ? 0 : settings.ThousandSeparator;
      String number = FixedDigits(rec, digits, sep, settings);
      if (format == ffCurrency) return CurrencyText(number, rec.Negative, settings);
      return rec.Negative ? u"-" + number : number;
    }
  }
  return {};
}

// ---- FormatFloat ----

// Splits a FormatFloat pattern on ';' outside quotes.
std::vector<std::u16string_view> SplitSections(std::u16string_view pattern) {
  std::vector<std::u16string_view> sections;
  size_t start = 0;
  // Holds the opening quote character. The other kind of quote is plain text until this one
  // closes, so a ';' after an apostrophe inside double quotes doesn't split.
  char16_t quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(pattern.substr(start));
  return sections;
}

// What a section asks for, found by one scan over its placeholders.
struct SectionLayout {
  int IntPlaceholders = 0;  // '0'/'#' before the decimal point
  int FirstIntZero = -1;    // index (among integer placeholders) of the first '0'
  int DecPlaceholders = 0;  // '0'/'#' after the decimal point
  int LastDecZero = 0;      // decimals up to and including the last '0'
  bool HasPoint = false;
  bool Thousands = false;
  bool Scientific = false;
  int ExpDigits = 0;  // forced exponent digits: the '0' among the exponent's placeholders
  int ExpLength = 0;  // the exponent's run of '0'/'#' placeholders after its sign
};

bool IsExponentAt(std::u16string_view s, size_t i) {
  return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() &&
         (s[i + 1] == u'+' || s[i + 1] == u'-');
}

// Must treat quotes, the point and the exponent the same way as the output loop of FormatSection,
// which relies on these counts to line digits up with placeholders.
SectionLayout ScanSection(std::u16string_view s) {
  SectionLayout l;
  char16_t quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'0' || c == u'#') {
      if (l.HasPoint) {
        ++l.DecPlaceholders;
        // Decimals after the last '0' are optional: "0.0##" gives DecPlaceholders 3 and
        // LastDecZero 1, so 1.5 prints one decimal and 1.25 prints two.
        if (c == u'0') l.LastDecZero = l.DecPlaceholders;
      } else {
        // A '0' forces the integer places from itself to the point, so the first one is what
        // counts: "#,##0" has FirstIntZero 3 of 4 placeholders, which forces one digit.
        if (c == u'0' && l.FirstIntZero < 0) l.FirstIntZero = l.IntPlaceholders;
        ++l.IntPlaceholders;
      }
    } else if (c == u'.') {
      l.HasPoint = true;
    } else if (c == u',') {
      l.Thousands = true;
    } else if (IsExponentAt(s, i)) {
      l.Scientific = true;
      size_t j = i + 2;
      for (; j < s.size() && (s[j] == u'0' || s[j] == u'#'); ++j)
        if (s[j] == u'0') ++l.ExpDigits;
      l.ExpLength = static_cast<int>(j - i - 2);
      break;  // placeholders after the exponent belong to it
    }
  }
  return l;
}

// Formats the magnitude of `value` by one section; `minus` goes in front.
String FormatSection(std::u16string_view s, const DecimalRec& recIn, bool minus,
                     const TFormatSettings& settings) {
  SectionLayout l = ScanSection(s);
  DecimalRec rec = recIn;
  int exponent = 0;
  std::string intDigits;
  std::string decDigits;
  if (l.Scientific) {
    // The integer placeholders take the leading digits and the exponent makes up the difference.
    // 1234.5 by "0.00E+00" arrives as "123" with Exponent 4, giving "1", "23" and an exponent of
    // 3. Zero keeps exponent 0.
    if (!rec.Digits.empty()) exponent = rec.Exponent - l.IntPlaceholders;
    for (int i = 0; i < l.IntPlaceholders; ++i) intDigits += DigitAt(rec, i);
    for (int i = 0; i < l.DecPlaceholders; ++i) decDigits += DigitAt(rec, l.IntPlaceholders + i);
  } else {
    // At Exponent 0 or below no integer digits arise; below 0 the first decimals have negative
    // indexes, which DigitAt reads as '0'.
    for (int i = 0; i < rec.Exponent; ++i) intDigits += DigitAt(rec, i);
    for (int i = 0; i < l.DecPlaceholders; ++i) decDigits += DigitAt(rec, rec.Exponent + i);
  }
  // Leading zeros beyond the forced '0' placeholders go; so do trailing optional decimals.
  int minInt = l.FirstIntZero < 0 ? 0 : l.IntPlaceholders - l.FirstIntZero;
  size_t lead = 0;
  while (lead < intDigits.size() && intDigits[lead] == '0' &&
         static_cast<int>(intDigits.size() - lead) > minInt)
    ++lead;
  intDigits.erase(0, lead);
  if (static_cast<int>(intDigits.size()) < minInt)
    intDigits.insert(0, minInt - intDigits.size(), '0');
  while (static_cast<int>(decDigits.size()) > l.LastDecZero && decDigits.back() == '0')
    decDigits.pop_back();

  String out = minus ? u"-" : u"";
  const int intCount = static_cast<int>(intDigits.size());
  int intPlaceholderIndex = 0;
  int nextInt = 0;  // next integer digit to emit
  int decIndex = 0;
  bool afterPoint = false;
  auto emitInt = [&](int upTo) {  // emit integer digits [nextInt, upTo)
    // Placeholders beyond the scanned ones (after the exponent) find no digits left.
    upTo = std::min(upTo, intCount);
    for (; nextInt < upTo; ++nextInt) {
      out += static_cast<char16_t>(intDigits[nextInt]);
      // Groups are counted from the right end of the number, not of the pattern, so where the ','
      // stands in the pattern has no influence on where the groups break.
      int left = intCount - 1 - nextInt;
      if (l.Thousands && left > 0 && left % 3 == 0) out += settings.ThousandSeparator;
    }
  };
  char16_t quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        out += c;
      }
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
    } else if ((c == u'0' || c == u'#') && !afterPoint) {
      // Integer digits aligned right on the placeholders; the first takes any overflow.
      ++intPlaceholderIndex;
      // For 1234567 by "#,##0" there are seven digits and four placeholders: the first emits 7 - 3
      // = 4 digits, the others one each. With fewer digits than placeholders the bound stays at 0
      // until the digits begin.
      emitInt(std::max(0, intCount - (l.IntPlaceholders - intPlaceholderIndex)));
    } else if ((c == u'0' || c == u'#') && afterPoint) {
      if (decIndex < static_cast<int>(decDigits.size()))
        out += static_cast<char16_t>(decDigits[decIndex]);
      ++decIndex;
    } else if (c == u'.') {
      if (!afterPoint) {
        // Flushes integer digits that no placeholder took, so 12.5 by ".00" still shows its
        // integer part, as "12,50" with a comma separator.
        emitInt(intCount);
        afterPoint = true;
        // Once the optional decimals are trimmed away no separator is written either, so 3 by
        // "0.##" is "3".
        if (!decDigits.empty()) out += settings.DecimalSeparator;
      }
    } else if (c == u',') {
      // thousand separators are placed by the digits themselves
    } else if (IsExponentAt(s, i)) {
      emitInt(intCount);
      out += c;
      // The sign after the E decides about the plus: "E+" shows it, while "E-" shows a sign for
      // negative exponents alone.
      out += ExponentText(exponent, s[i + 1] == u'+', l.ExpDigits);
      i += 1 + l.ExpLength;
    } else {
      out += c;
    }
  }
  // A pattern with no integer placeholder and no point still prints the integer digits, after its
  // literal text.
  emitInt(intCount);
  return out;
}

// ---- integers ----

bool ParseInteger(std::u16string_view s, bool& negative, uint64_t& magnitude, bool& hex) {
  // Spaces are skipped in front but not behind: a character after the digits that is no digit
  // itself, a space included, makes the parse fail.
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  hex = false;
  if (i < s.size() && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  magnitude = 0;
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    unsigned d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (hex && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (hex && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return false;
    }
    unsigned base = hex ? 16 : 10;
    // Tests before multiplying, because unsigned overflow would wrap unnoticed. The next value
    // fits exactly when magnitude <= (max - d) / base.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / base) return false;
    magnitude = magnitude * base + d;
  }
  return true;
}

// Parses into [min, max] (hexadecimal up to the unsigned width `hexMax`, wrapped to signed).
bool ParseSigned(std::u16string_view s, int64_t min, int64_t max, uint64_t hexMax, int64_t& out) {
  bool negative, hex;
  uint64_t m;
  if (!ParseInteger(s, negative, m, hex)) return false;
  // A hexadecimal text above `max` has the sign bit of its width set: for 32 bits $FFFFFFFF gives
  // 4294967295 - 4294967295 - 1 = -1. Smaller ones take the same path as decimal text.
  if (hex && m > static_cast<uint64_t>(max)) {
    if (m > hexMax) return false;
    // wrap to the signed value of the same width
    int64_t v = hexMax == std::numeric_limits<uint64_t>::max()
                    ? static_cast<int64_t>(m)
                    : static_cast<int64_t>(m) - static_cast<int64_t>(hexMax) - 1;
    if (negative) {
      // The negation of the smallest value of the width is beyond it (and beyond int64_t).
      if (v == std::numeric_limits<int64_t>::min() || -v > max) return false;
      v = -v;
    }
    out = v;
    return true;
  }
  if (negative) {
    if (m <= static_cast<uint64_t>(max)) {
      out = -static_cast<int64_t>(m);
    } else if (m == static_cast<uint64_t>(max) + 1) {
      // The 64-bit minimum has magnitude 2^63, which int64_t cannot hold as a positive number to
      // negate, so `min` is assigned as it stands.
      out = min;
    } else {
      return false;
    }
    return true;
  }
  if (m > static_cast<uint64_t>(max)) return false;
  out = static_cast<int64_t>(m);
  return true;
}

[[noreturn]] void InvalidInteger(std::u16string_view s) {
  throw EConvertError(u"'" + String(s) + u"' nem érvényes egész szám");
}

// ---- floats ----

// A code unit of number text as a character (narrow text reaches the parse as ASCII only).
char16_t Unit(char16_t c) { return c; }
char16_t Unit(char c) { return static_cast<unsigned char>(c); }

// `word` must be given in upper case: the text alone is folded, and just its ASCII letters.
template <typename Char>
bool IsWord(std::basic_string_view<Char> s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = Unit(s[i]);
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

// Accepts blanks around the number, a sign, digits with the settings' decimal separator, and an
// exponent; thousand separators are refused unless they are blanks at the ends. `value` is written
// on success alone.
template <typename F, typename Char>
bool ParseFloat(std::basic_string_view<Char> s, F& value, const TFormatSettings& settings) {
  size_t b = 0, e = s.size();
  while (b < e && Unit(s[b]) <= u' ') ++b;
  while (e > b && Unit(s[e - 1]) <= u' ') --e;
  bool digits = false;
  size_t i = b;
  bool negative = false;
  if (i < e && (Unit(s[i]) == u'+' || Unit(s[i]) == u'-')) {
    negative = Unit(s[i]) == u'-';
    ++i;
  }
  const std::basic_string_view<Char> rest = s.substr(i, e - i);
  if (IsWord(rest, "INF")) {
    value = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return true;
  }
  // A minus before NAN is refused: the text goes on to the digit scan, which finds no digit.
  if (IsWord(rest, "NAN") && !negative) {
    value = std::numeric_limits<F>::quiet_NaN();
    return true;
  }
  // Up to 19 significant digits are also gathered as an integer with a power of ten: when both
  // are exact in F, one multiplication or division gives the correctly rounded value that the
  // full conversion below gives.
  uint64_t mantissa = 0;
  // For "1,25" the scan gathers mantissa 125 and scale -2, so the result is 125 / 100. For "0,005"
  // the zeros after the separator just lower the scale: mantissa 5, scale -3.
  int significant = 0, scale = 0;
  const auto digit = [&](char16_t c, bool fraction) {
    digits = true;
    if (mantissa == 0 && c == u'0') {
      if (fraction) --scale;
      return;
    }
    // Any 19 digits fit uint64_t, 20 may not. Later digits are counted but not gathered, and the
    // count then bars the fast path, which would lose them.
    if (++significant <= 19) {
      mantissa = mantissa * 10 + (c - u'0');
      if (fraction) --scale;
    }
  };
  while (i < e && Unit(s[i]) >= u'0' && Unit(s[i]) <= u'9') digit(Unit(s[i++]), false);
  size_t separatorAt = e, exponentAt = e;  // where the text has them (e: nowhere)
  if (i < e && Unit(s[i]) == settings.DecimalSeparator) {
    separatorAt = i;
    ++i;
    while (i < e && Unit(s[i]) >= u'0' && Unit(s[i]) <= u'9') digit(Unit(s[i++]), true);
  }
  if (!digits) return false;
  int exponent = 0;
  if (i < e && (Unit(s[i]) == u'e' || Unit(s[i]) == u'E')) {
    exponentAt = i;
    ++i;
    bool expNegative = false;
    if (i < e && (Unit(s[i]) == u'+' || Unit(s[i]) == u'-')) {
      expNegative = Unit(s[i]) == u'-';
      ++i;
    }
    bool expDigits = false;
    while (i < e && Unit(s[i]) >= u'0' && Unit(s[i]) <= u'9') {
      // The cap keeps a long exponent from overflowing int while staying far beyond the table of
      // powers. The full conversion reads the digits from the text itself, not this number.
      exponent = std::min(exponent * 10 + (Unit(s[i++]) - u'0'), 100000);
      expDigits = true;
    }
    if (!expDigits) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != e) return false;
  const int power = scale + exponent;
  // A double holds integers exactly up to 2^53; a 64-bit mantissa takes whatever uint64_t can
  // hold.
  const bool exactMantissa = std::numeric_limits<F>::digits >= 64 || mantissa <= (uint64_t{1} << 53);
  if (significant <= 19 && exactMantissa && std::abs(power) <= kExactPowers<F> &&
      std::fegetround() == FE_TONEAREST) {
    F v = static_cast<F>(mantissa);
    if (power >= 0)
      v *= kPowersOfTen<F>[static_cast<size_t>(power)];
    else
      v /= kPowersOfTen<F>[static_cast<size_t>(-power)];
    value = negative ? -v : v;
    return true;
  }
  // The full conversion reads the number in C form, made only here: the text checked above with
  // its sign "+" dropped, the separator a point and the exponent's letter "e".
  std::string ascii;
  ascii.reserve(e - b);
  for (size_t k = b; k < e; ++k) {
    const auto c = static_cast<char>(Unit(s[k]));
    if (k == b && c == '+') continue;
    ascii += k == separatorAt ? '.' : k == exponentAt ? 'e' : c;
  }
  F v{};
  auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is not a number this type can take.
    size_t ePos = ascii.find('e');
    if (ePos != std::string::npos && ascii[ePos + 1] == '-') {
      value = 0;
      return true;
    }
    return false;
  }
  if (ec != std::errc() || ptr != ascii.data() + ascii.size()) return false;
  value = v;
  return true;
}

[[noreturn]] void InvalidFloat(std::u16string_view s) {
  throw EConvertError(u"'" + String(s) + u"' nem érvényes szám");
}

// ---- Format ----

class Formatter {
 public:
  // Views the template and the arguments and refers to the settings without copying them, so they
  // must outlive the object; TryFormat makes one per call and runs it once.
  Formatter(std::u16string_view fmt, std::span<const FormatArg> args,
            const TFormatSettings& settings)
      : FFmt(fmt), FArgs(args), FSettings(settings) {}

  // Answers false on a directive the arguments don't fit.
  bool Run(String& out) {
    // One pass: literal text is copied, "%%" gives a percent sign, and a directive reads its
    // numbers, then its type letter, then its argument through Convert. On failure `out` keeps
    // what was gathered so far, so TryFormat passes a local.
    size_t i = 0;
    const size_t n = FFmt.size();
    while (i < n) {
      char16_t c = FFmt[i++];
      if (c != u'%') {
        out += c;
        continue;
      }
      if (i >= n) return false;
      if (FFmt[i] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      // [index:][-][width][.prec]type
      int number = -1;
      if (!ReadNumber(i, number)) return false;
      if (i < n && FFmt[i] == u':') {
        if (number < 0) return false;
        // Later directives without an index go on from here: in "%1:s %s" the second one takes
        // argument 2.
        FNextArg = number;
        ++i;
        number = -1;
        if (!ReadNumber(i, number)) return false;
      }
      bool left = false;
      if (number < 0 && i < n && FFmt[i] == u'-') {
        left = true;
        ++i;
        if (!ReadNumber(i, number)) return false;
      }
      int width = number;
      int prec = -1;
      if (i < n && FFmt[i] == u'.') {
        ++i;
        if (!ReadNumber(i, prec)) return false;
        // A '.' without digits asks for precision 0, whereas -1 marks a directive that has no
        // precision and gets its type's default.
        if (prec < 0) prec = 0;
      }
      if (i >= n) return false;
      char16_t type = FFmt[i++];
      if (type >= u'a' && type <= u'z') type -= 32;
      String text;
      if (!Convert(type, prec, text)) return false;
      if (width > static_cast<int>(text.size())) {
        String pad(width - text.size(), u' ');
        text = left ? text + pad : pad + text;
      }
      out += text;
    }
    return true;
  }

 private:
  const FormatArg* NextArg() {
    if (FNextArg < 0 || FNextArg >= static_cast<int>(FArgs.size())) return nullptr;
    return &FArgs[FNextArg++];
  }

  // Reads digits or '*' (an integer argument) at `i`; leaves `number` unchanged when neither.
  bool ReadNumber(size_t& i, int& number) {
    // A '*' uses up an argument of its own first: "%*d" takes the width and then the number.
    if (i < FFmt.size() && FFmt[i] == u'*') {
      ++i;
      const FormatArg* a = NextArg();
      if (!a) return false;
      if (a->GetKind() == FormatArg::Kind::kInt) {
        number = static_cast<int>(std::clamp<int64_t>(a->AsInt(), 0, 1 << 20));
      } else if (a->GetKind() == FormatArg::Kind::kUInt) {
        number = static_cast<int>(std::min<uint64_t>(a->AsUInt(), 1 << 20));
      } else {
        return false;
      }
      return true;
    }
    if (i < FFmt.size() && FFmt[i] >= u'0' && FFmt[i] <= u'9') {
      number = 0;
      while (i < FFmt.size() && FFmt[i] >= u'0' && FFmt[i] <= u'9') {
        number = std::min(number * 10 + (FFmt[i] - u'0'), 1 << 20);
        ++i;
      }
    }
    return true;
  }

  static String ZeroPadded(String digits, int prec) {
    // Pads the digits alone; the D directive puts the minus in front afterwards, so -5 with
    // precision 3 is "-005".
    if (prec > static_cast<int>(digits.size())) digits.insert(0, prec - digits.size(), u'0');
    return digits;
  }

  // Negative int32 values read as their 32-bit pattern (as the platform's Integer), wider ones
  // as 64-bit.
  static uint64_t UnsignedPattern(int64_t v) {
    // -1 gives FFFFFFFF in hexadecimal and 4294967295 as an unsigned number, while a value below
    // the 32-bit range keeps its 64-bit pattern.
    if (v < 0 && v >= std::numeric_limits<int32_t>::min())
      return static_cast<uint32_t>(static_cast<int32_t>(v));
    return static_cast<uint64_t>(v);
  }

  bool Convert(char16_t type, int prec, String& text) {
    using K = FormatArg::Kind;
    const FormatArg* a = NextArg();
    if (!a) return false;
    K k = a->GetKind();
    switch (type) {
      case u'D':
        if (k == K::kInt) {
          int64_t v = a->AsInt();
          // Negates in unsigned arithmetic, which also works for the smallest int64_t, whose
          // magnitude 2^63 has no signed form.
          String digits = UIntToStr(v < 0 ? 0 - static_cast<uint64_t>(v) : v);
          text = (v < 0 ? u"-" : u"") + ZeroPadded(digits, prec);
          return true;
        }
        if (k == K::kUInt) {
          text = ZeroPadded(UIntToStr(a->AsUInt()), prec);
          return true;
        }
        return false;
      case u'U':
        if (k != K::kInt && k != K::kUInt) return false;
        text =
            ZeroPadded(UIntToStr(k == K::kInt ? UnsignedPattern(a->AsInt()) : a->AsUInt()), prec);
        return true;
      case u'X':
        if (k != K::kInt && k != K::kUInt) return false;
        text =
            IntToHex(k == K::kInt ? UnsignedPattern(a->AsInt()) : a->AsUInt(), std::max(prec, 0));
        return true;
      case u'E':
      case u'F':
      case u'G':
      case u'N':
      case u'M': {
        if (k != K::kFloat) return false;
        long double v = a->AsFloat();
        if (type == u'E') {
          // By default 15 digits and at least three in the exponent: with a comma separator 1234.5
          // gives "1,23450000000000E+003".
          text = FloatText(v, ffExponent, prec < 0 ? 15 : prec, 3, FSettings);
        } else if (type == u'G') {
          text = FloatText(v, ffGeneral, prec < 0 ? 15 : prec, 0, FSettings);
        } else if (type == u'M') {
          // For M, F and N the directive's precision is the number of decimals, so the significant
          // digits stay at the full 18.
          text = FloatText(v, ffCurrency, kMaxPrecision,
                           prec < 0 ? FSettings.CurrencyDecimals : prec, FSettings);
        } else {
          text = FloatText(v, type == u'F' ? ffFixed : ffNumber, kMaxPrecision, prec < 0 ? 2 : prec,
                           FSettings);
        }
        return true;
      }
      case u'P':
        if (k != K::kPointer) return false;
        text = IntToHex(reinterpret_cast<uintptr_t>(a->AsPointer()), 8);
        return true;
      case u'S':
      case u'C':
        if (k == K::kText) {
          text = String(a->AsText());
        } else if (k == K::kAnsiText) {
          text = AnsiToUnicode(a->AsAnsiText());
        } else if (k == K::kChar) {
          text = String(1, a->AsChar());
        } else if (k == K::kAnsiChar) {
          text = String(1, AnsiCharToUnicode(static_cast<unsigned char>(a->AsAnsiChar())));
        } else if (type == u'C' && k == K::kInt && a->AsInt() >= 0 && a->AsInt() <= 0xFFFF) {
          text = String(1, static_cast<char16_t>(a->AsInt()));
        } else if (type == u'C' && k == K::kUInt && a->AsUInt() <= 0xFFFF) {
          text = String(1, static_cast<char16_t>(a->AsUInt()));
        } else {
          return false;
        }
        // For S the precision is a maximum length in UTF-16 code units; C ignores it.
        if (type == u'S' && prec >= 0 && prec < static_cast<int>(text.size())) text.resize(prec);
        return true;
      default:
        return false;
    }
  }

  std::u16string_view FFmt;
  std::span<const FormatArg> FArgs;
  const TFormatSettings& FSettings;
  int FNextArg = 0;
};

[[noreturn]] void InvalidFormat(std::u16string_view fmt) {
  throw EConvertError(u"Format '" + String(fmt) + u"' invalid or incompatible with argument");
}

// Reads all N pointers, so the braced list must fill the size given at the call: 12 for months, 7
// for days.
template <size_t N>
std::array<String, N> Names(const char16_t* const (&names)[N]) {
  std::array<String, N> r;
  for (size_t i = 0; i < N; ++i) r[i] = names[i];
  return r;
}

}  // namespace

// ---- settings ----

TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings s;
  s.DecimalSeparator = u'.';
  s.ThousandSeparator = u',';
  s.DateSeparator = u'/';
  s.TimeSeparator = u':';
  s.ListSeparator = u',';
  s.CurrencyString = u"\u00A4";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.CurrencyDecimals = 2;
  s.ShortDateFormat = u"MM/dd/yyyy";
  s.LongDateFormat = u"dddd, dd MMMMM yyyy";
  s.ShortTimeFormat = u"hh:nn";
  s.LongTimeFormat = u"hh:nn:ss";
  s.TimeAMString = u"AM";
  s.TimePMString = u"PM";
  s.ShortMonthNames = Names<12>({u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug",
                                 u"Sep", u"Oct", u"Nov", u"Dec"});
  s.LongMonthNames =
      Names<12>({u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
                 u"September", u"October", u"November", u"December"});
  // Sunday comes first, so a day number from DayOfWeek (1 = Sunday) is one above its index here.
  s.ShortDayNames = Names<7>({u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"});
  s.LongDayNames = Names<7>(
      {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"});
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

TFormatSettings TFormatSettings::Hungarian() {
  TFormatSettings s;
  // ParseFloat expects this separator too: under these settings "1,5" is a number and "1.5" is
  // refused.
  s.DecimalSeparator = u',';
  s.ThousandSeparator = u' ';
  s.DateSeparator = u'.';
  s.TimeSeparator = u':';
  s.ListSeparator = u';';
  s.CurrencyString = u"Ft";
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  s.CurrencyDecimals = 2;
  s.ShortDateFormat = u"yyyy.mm.dd";
  s.LongDateFormat = u"yyyy. mmmm d.";
  s.ShortTimeFormat = u"h:nn";
  s.LongTimeFormat = u"h:nn:ss";
  s.TimeAMString = u"de.";
  s.TimePMString = u"du.";
  s.ShortMonthNames = Names<12>({u"jan.", u"febr.", u"márc.", u"ápr.", u"máj.", u"jún.", u"júl.",
                                 u"aug.", u"szept.", u"okt.", u"nov.", u"dec."});
  s.LongMonthNames =
      Names<12>({u"január", u"február", u"március", u"április", u"május", u"június", u"július",
                 u"augusztus", u"szeptember", u"október", u"november", u"december"});
  s.ShortDayNames = Names<7>({u"V", u"H", u"K", u"Sze", u"Cs", u"P", u"Szo"});
  s.LongDayNames =
      Names<7>({u"vasárnap", u"hétfő", u"kedd", u"szerda", u"csütörtök", u"péntek", u"szombat"});
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

// One object for the process, built on first use. The reference is mutable, so a change made
// through it shows in later calls that pass no settings of their own.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings = TFormatSettings::Hungarian();
  return settings;
}

// ---- Format ----

String Format(std::u16string_view fmt, std::initializer_list<FormatArg> args) {
  return Format(fmt, std::span<const FormatArg>(args.begin(), args.size()), FormatSettings());
}
String Format(std::u16string_view fmt, std::span<const FormatArg> args) {
  return Format(fmt, args, FormatSettings());
}
String Format(std::u16string_view fmt, std::initializer_list<FormatArg> args,
              const TFormatSettings& settings) {
  return Format(fmt, std::span<const FormatArg>(args.begin(), args.size()), settings);
}
String Format(std::u16string_view fmt, std::span<const FormatArg> args,
              const TFormatSettings& settings) {
  String out;
  if (!TryFormat(fmt, args, out, settings)) InvalidFormat(fmt);
  return out;
}

bool TryFormat(std::u16string_view fmt, std::span<const FormatArg> args, String& out) {
  return TryFormat(fmt, args, out, FormatSettings());
}
bool TryFormat(std::u16string_view fmt, std::span<const FormatArg> args, String& out,
               const TFormatSettings& settings) {
  // Built apart from `out`, so that no partial text gets out and `fmt` may itself view `out` while
  // the run lasts. On failure `out` is emptied, not left as it was.
  String result;
  Formatter f(fmt, args, settings);
  if (!f.Run(result)) {
    out.clear();
    return false;
  }
  out = std::move(result);
  return true;
}

AnsiString FormatA(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return FormatA(fmt, std::span<const FormatArg>(args.begin(), args.size()), FormatSettings());
}
AnsiString FormatA(std::string_view fmt, std::span<const FormatArg> args) {
  return FormatA(fmt, args, FormatSettings());
}
AnsiString FormatA(std::string_view fmt, std::span<const FormatArg> args,
                   const TFormatSettings& settings) {
  // Formats in UTF-16 like the wide version and converts once at the end, so widths and precisions
  // count UTF-16 units, not bytes of the result.
  String wide = AnsiToUnicode(fmt);
  String out;
  if (!TryFormat(wide, args, out, settings)) InvalidFormat(wide);
  return UnicodeToAnsi(out);
}

// ---- integer text ----

String IntToStr(int64_t value) {
  return Ascii(std::to_string(value));
}
String UIntToStr(uint64_t value) {
  return Ascii(std::to_string(value));
}

String IntToHex(uint64_t value, int digits) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  String r;
  // The do-while gives zero its one digit. The low four bits come first, hence the insertion at
  // the front.
  do {
    r.insert(r.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value);
  if (digits > static_cast<int>(r.size())) r.insert(0, digits - r.size(), u'0');
  return r;
}

bool TryStrToInt(std::u16string_view s, int32_t& value) {
  int64_t v;
  // Hexadecimal may use the full 32 bits: "$FFFFFFFF" gives -1, while the decimal 4294967295 is
  // refused.
  if (!ParseSigned(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                   std::numeric_limits<uint32_t>::max(), v))
    return false;
  value = static_cast<int32_t>(v);
  return true;
}
int32_t StrToInt(std::u16string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}
int32_t StrToInt(std::string_view s) {
  return StrToInt(AnsiToUnicode(s));
}
int32_t StrToIntDef(std::u16string_view s, int32_t defaultValue) {
  int32_t v;
  return TryStrToInt(s, v) ? v : defaultValue;
}
bool TryStrToInt64(std::u16string_view s, int64_t& value) {
  return ParseSigned(s, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                     std::numeric_limits<uint64_t>::max(), value);
}
int64_t StrToInt64(std::u16string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}
int64_t StrToInt64Def(std::u16string_view s, int64_t defaultValue) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : defaultValue;
}

// ---- floating-point text ----

String FloatToStr(long double value) {
  return FloatToStr(value, FormatSettings());
}
String FloatToStr(long double value, const TFormatSettings& settings) {
  // Fifteen digits hide the binary tail of a double: the sum of the doubles 0.1 and 0.2 prints as
  // 0.3, with the settings' separator.
  return FloatText(value, ffGeneral, 15, 0, settings);
}
String FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  return FloatText(value, format, precision, digits, FormatSettings());
}
String FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                   const TFormatSettings& settings) {
  return FloatText(value, format, precision, digits, settings);
}

long double StrToFloat(std::u16string_view s) {
  return StrToFloat(s, FormatSettings());
}
long double StrToFloat(std::u16string_view s, const TFormatSettings& settings) {
  long double v;
  if (!ParseFloat(s, v, settings)) InvalidFloat(s);
  return v;
}
bool TryStrToFloat(std::u16string_view s, double& value) {
  // Converts to double directly and so rounds once; a detour through long double could round
  // twice.
  return ParseFloat(s, value, FormatSettings());
}
bool TryStrToFloat(std::u16string_view s, double& value, const TFormatSettings& settings) {
  return ParseFloat(s, value, settings);
}
bool TryStrToFloat(std::u16string_view s, long double& value) {
  return ParseFloat(s, value, FormatSettings());
}
bool TryStrToFloat(std::u16string_view s, long double& value, const TFormatSettings& settings) {
  return ParseFloat(s, value, settings);
}
// ASCII text is parsed in place, without a UTF-16 copy. In the other case the converted copy lives
// until the end of the full expression, which outlasts the ParseFloat call that views it.
bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& settings) {
  // A byte above ASCII is no part of a number unless it is the decimal separator.
  if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return ParseFloat(std::u16string_view(AnsiToUnicode(s)), value, settings);
  return ParseFloat<long double, char>(s, value, settings);
}

String FormatFloat(std::u16string_view pattern, long double value) {
  return FormatFloat(pattern, value, FormatSettings());
}

String FormatFloat(std::u16string_view pattern, long double value,
                   const TFormatSettings& settings) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
  if (pattern.empty()) return FloatToStr(value, settings);
  std::vector<std::u16string_view> sections = SplitSections(pattern);
  // Rounds to what the section can show: its decimals, or in scientific form the number of its
  // placeholders, at least one.
  auto rounded = [&](std::u16string_view section) {
    SectionLayout l = ScanSection(section);
    if (l.Scientific)
      return ToDecimal(value, std::max(1, l.IntPlaceholders + l.DecPlaceholders), 9999);
    return ToDecimal(value, kMaxPrecision, l.DecPlaceholders);
  };
  std::u16string_view section = sections[0];
  bool negativeOwnSection = false;
  // An empty second section falls back to the first, which then gets a minus in front.
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    negativeOwnSection = true;
  }
  DecimalRec rec = rounded(section);
  // Zero is judged after rounding: 0.001 by "0.00;-0.00;none" has no digits left and prints the
  // third section.
  if (rec.Digits.empty() && sections.size() > 2 && !sections[2].empty()) {
    section = sections[2];
    rec = rounded(section);
    negativeOwnSection = true;
  }
  // Beyond 18 integer digits the pattern cannot be honoured: general text instead.
  if (!ScanSection(section).Scientific && rec.Exponent > kMaxPrecision)
    return FloatToStr(value, settings);
  // A section chosen for negative values or zero brings its own signs, so no minus is added: -5 by
  // "0;(0)" gives "(5)".
  bool minus = rec.Negative && !negativeOwnSection;
  rec.Negative = false;
  return FormatSection(section, rec, minus, settings);
}

}  // namespace rtl
