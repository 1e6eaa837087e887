// Format: platform-style formatting and number text — Format with its directives, integer and
// floating-point text in both directions, FormatFloat patterns — and TFormatSettings, the
// separators, date/time patterns and names that number and date text follow. The process default
// settings are Hungarian. Uses the C++ standard library only; touches only FormatSettings().
#pragma once
#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace rtl {

// ---- settings ----
// Separators, patterns and names for number and date text. Name arrays are 0-based:
// month 0 = January, day 0 = Sunday.
struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  String CurrencyString;
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // the platform's 0..15 negative currency forms
  uint8_t CurrencyDecimals = 2;
  String ShortDateFormat;
  String LongDateFormat;
  String ShortTimeFormat;
  String LongTimeFormat;
  String TimeAMString;
  String TimePMString;
  std::array<String, 12> ShortMonthNames;
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;
  std::array<String, 7> LongDayNames;
  int TwoDigitYearCenturyWindow = 50;  // two-digit years within this many years before now

  // '.' decimal, ',' thousands, '/' dates "MM/dd/yyyy", "hh:nn:ss", English names.
  static TFormatSettings Invariant();
  // ',' decimal, ' ' thousands, "yyyy.mm.dd", "h:nn:ss", Hungarian names, "Ft".
  static TFormatSettings Hungarian();
};

// The process default settings (Hungarian until changed). Not synchronised: change it only
// at start-up or in tests.
TFormatSettings& FormatSettings();

// ---- Format ----
// One argument of Format: an integer, a floating value, a text, a character or a pointer.
// Texts are copied in, so a FormatArg may outlive the string it was made from.
class FormatArg {
 public:
  enum class Kind { kInt, kUInt, kFloat, kText, kAnsiText, kChar, kAnsiChar, kPointer };

  template <std::integral T>
  FormatArg(T v) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<T>) {
      FKind = Kind::kInt;
      FInt = static_cast<int64_t>(v);
    } else {
      FKind = Kind::kUInt;
      FUInt = static_cast<uint64_t>(v);
    }
  }
  FormatArg(bool) = delete;  // Format has no directive for booleans
  FormatArg(char16_t c) : FKind(Kind::kChar), FChar(c) {}
  FormatArg(char c) : FKind(Kind::kAnsiChar), FAnsiChar(c) {}
  template <std::floating_point T>
  FormatArg(T v) : FKind(Kind::kFloat), FFloat(static_cast<long double>(v)) {}
  FormatArg(const String& s) : FKind(Kind::kText), FText(s) {}
  FormatArg(String&& s) : FKind(Kind::kText), FText(std::move(s)) {}
  FormatArg(std::u16string_view s) : FKind(Kind::kText), FText(s) {}
  FormatArg(const char16_t* s) : FKind(Kind::kText), FText(s ? s : u"") {}
  FormatArg(const AnsiString& s) : FKind(Kind::kAnsiText), FAnsiText(s) {}
  FormatArg(AnsiString&& s) : FKind(Kind::kAnsiText), FAnsiText(std::move(s)) {}
  FormatArg(std::string_view s) : FKind(Kind::kAnsiText), FAnsiText(s) {}
  FormatArg(const char* s) : FKind(Kind::kAnsiText), FAnsiText(s ? s : "") {}
  FormatArg(const void* p) : FKind(Kind::kPointer), FPointer(p) {}

  Kind GetKind() const { return FKind; }
  int64_t AsInt() const { return FInt; }
  uint64_t AsUInt() const { return FUInt; }
  long double AsFloat() const { return FFloat; }
  std::u16string_view AsText() const { return FText; }
  std::string_view AsAnsiText() const { return FAnsiText; }
  char16_t AsChar() const { return FChar; }
  char AsAnsiChar() const { return FAnsiChar; }
  const void* AsPointer() const { return FPointer; }

 private:
  Kind FKind;
  union {
    int64_t FInt;
    uint64_t FUInt;
    long double FFloat;
    char16_t FChar;
    char FAnsiChar;
    const void* FPointer;
  };
  String FText;
  AnsiString FAnsiText;
};

// Formats `fmt` with the platform's directives %[index:][-][width][.prec]type, types d u x e f g n
// m p s c (any case), '*' taking width or precision from the arguments, and %%. Raises
// EConvertError "Format '<fmt>' invalid or incompatible with argument" when a directive is unknown
// or an argument is missing or of the wrong kind. AnsiString arguments are read in the ANSI code
// page.
String Format(std::u16string_view fmt, std::initializer_list<FormatArg> args);
String Format(std::u16string_view fmt, std::span<const FormatArg> args);
String Format(std::u16string_view fmt, std::initializer_list<FormatArg> args,
              const TFormatSettings& settings);
String Format(std::u16string_view fmt, std::span<const FormatArg> args,
              const TFormatSettings& settings);
// As Format, but answers false (and leaves `out` empty) instead of raising.
bool TryFormat(std::u16string_view fmt, std::span<const FormatArg> args, String& out);
bool TryFormat(std::u16string_view fmt, std::span<const FormatArg> args, String& out,
               const TFormatSettings& settings);
// Format over 8-bit text in the ANSI code page.
AnsiString FormatA(std::string_view fmt, std::initializer_list<FormatArg> args);
AnsiString FormatA(std::string_view fmt, std::span<const FormatArg> args);
AnsiString FormatA(std::string_view fmt, std::span<const FormatArg> args,
                   const TFormatSettings& settings);

// ---- integer text ----
String IntToStr(int64_t value);
String UIntToStr(uint64_t value);
// Upper-case hexadecimal, at least `digits` digits; negative values in two's complement of
// their own width (IntToHex(-1, 2) of an int32_t is "FFFFFFFF").
String IntToHex(uint64_t value, int digits);
template <std::integral T>
String IntToHex(T value, int digits) {
  return IntToHex(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value)), digits);
}
// Optional leading blanks, optional sign, then decimal digits or hexadecimal after '$', '0x' or
// '0X' (hexadecimal may fill the whole unsigned width: "$FFFFFFFF" is -1; a minus negates that
// value, and a negation beyond the width, as of "-$8000000000000000", is no valid integer).
// Raises EConvertError "'<s>' nem érvényes egész szám" (also on overflow).
int32_t StrToInt(std::u16string_view s);
int32_t StrToInt(std::string_view s);
int32_t StrToIntDef(std::u16string_view s, int32_t defaultValue);
bool TryStrToInt(std::u16string_view s, int32_t& value);
int64_t StrToInt64(std::u16string_view s);
int64_t StrToInt64Def(std::u16string_view s, int64_t defaultValue);
bool TryStrToInt64(std::u16string_view s, int64_t& value);

// ---- floating-point text ----
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General format with 15 significant digits: "0,1", "1E16", "1,23456789012346E17", "NAN",
// "INF", "-INF".
String FloatToStr(long double value);
String FloatToStr(long double value, const TFormatSettings& settings);
// The platform's FloatToStrF: ffGeneral (exponent form when the exponent >= precision or < -4; at
// least `digits` exponent digits), ffExponent ("d.dddE+ddd", `digits` minimum exponent digits),
// ffFixed / ffNumber (`digits` decimals; ffNumber with thousand separators; exponent form when
// the value has more than `precision` integer digits), ffCurrency (CurrencyString forms).
String FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
String FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                   const TFormatSettings& settings);
// Optional blanks, sign, digits with the settings' decimal separator, optional exponent.
// Raises EConvertError "'<s>' nem érvényes szám".
long double StrToFloat(std::u16string_view s);
long double StrToFloat(std::u16string_view s, const TFormatSettings& settings);
bool TryStrToFloat(std::u16string_view s, double& value);
bool TryStrToFloat(std::u16string_view s, double& value, const TFormatSettings& settings);
bool TryStrToFloat(std::u16string_view s, long double& value);
bool TryStrToFloat(std::u16string_view s, long double& value, const TFormatSettings& settings);
// The same over 8-bit text in the ANSI code page.
bool TryStrToFloat(std::string_view s, long double& value, const TFormatSettings& settings);
// FormatFloat patterns: '0' digit, '#' optional digit, '.' decimal point, ',' thousand
// separators, "E+"/"E-"/"e+"/"e-" exponent followed by its '0' (forced) and '#' (optional) digit
// places, '...' and "..." literals, up to three ';' sections
// (positive;negative;zero). Rounds half away from zero. Empty pattern: FloatToStr.
String FormatFloat(std::u16string_view pattern, long double value);
String FormatFloat(std::u16string_view pattern, long double value, const TFormatSettings& settings);

}  // namespace rtl
