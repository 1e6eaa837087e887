// DataFuncs: the scalar function bodies, the data-function registry and its dispatch.
#include "engine/language/DataFuncs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/Guid.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {

namespace {

// Holds the bodies of the scalar functions and a table that makes some of them callable by name.
// Each body reads its arguments through the type object passed beside each value and writes
// through ResultType, so one body serves several column types. For a named call, RegisterDataFuncs
// must have run; FindDataFunc then gives the entry, CalcResultType the type of the result, and
// Calculate picks the body by id. Functions without an entry, such as DataFuncRound, are only
// reachable by a direct call. The constant below is the level handed to each type that
// CalcResultType asks for.
constexpr int16_t kResultLevel = 6;

// ---- reading arguments

bool IsAnsiText(const TDozDataType& Type) {
  // The family of the source type decides whether a body works on 8-bit or UTF-16 text, which
  // spares 8-bit text a round trip through UTF-16.
  return Type.Family() == TDozTypeFamily::AnsiString;
}

// The date of a date argument, or the date part of a time stamp.
int32_t ArgDate(const TDozDataValue& Value, const TDozDataType& Type) {
  // The test on the type code has to come first: a stamp keeps its date in a field of its own, and
  // GetDate is used for every other type.
  if (Type.ColumnType() == kColumnTypeTimeStamp) return Type.GetTimeStamp(Value).Date;
  return Type.GetDate(Value);
}

// The time of day (100-ns units) of a time argument, or of a time stamp's milliseconds.
int64_t ArgTime(const TDozDataValue& Value, const TDozDataType& Type) {
  // A stamp counts milliseconds while a time value counts 100-ns units, so the stamp is scaled up;
  // 1500 ms becomes 15,000,000 units.
  if (Type.ColumnType() == kColumnTypeTimeStamp) return MsToTime(Type.GetTimeStamp(Value).Time);
  return Type.GetTime(Value);
}

// The time of day of a time (code 13), or of anything else read as a time stamp.
int64_t ExtractTime(const TDozDataValue& Value, const TDozDataType& Type) {
  // Differs from ArgTime in the fallback: here a type that is neither time nor time stamp is read
  // as a stamp, there it is read as a time. For those two types both helpers agree.
  if (Type.ColumnType() == kColumnTypeTime) return Type.GetTime(Value);
  return MsToTime(Type.GetTimeStamp(Value).Time);
}

// The number of characters worth building for a result of ResultType: a bounded string type
// cuts what it stores at its maximum length, so building more would only cost memory.
int32_t ResultRoom(const TDozDataType& ResultType, int64_t Wanted) {
  // Starts at the largest int32_t, so the narrowing at the end is in range whatever type the
  // result has.
  int64_t Room = std::numeric_limits<int32_t>::max();
  if (ResultType.IsStringType()) {
    // The cast relies on the IsStringType test above. A maximum of 0 or less counts as unbounded
    // and leaves Room as it is.
    const int32_t Max = static_cast<const TDozStringType&>(ResultType).MaxLength();
    if (Max > 0) Room = Max;
  }
  // Negative requests become 0. With a maximum length of 40, a request for 1000 gives 40 and one
  // for -5 gives 0.
  return static_cast<int32_t>(std::clamp<int64_t>(Wanted, 0, Room));
}

// ---- text helpers shared by the 8-bit and UTF-16 paths

template <class Str>
Str TrimText(const Str& S, typename Str::value_type C, bool TrimStart, bool TrimEnd) {
  // First and Last bound the half-open range that is kept, so nothing is copied until the final
  // substr.
  size_t First = 0;
  size_t Last = S.size();
  // The bound on Last stops the scan in a text made up of C alone, where First ends equal to Last
  // and the result is empty.
  if (TrimStart)
    while (First < Last && S[First] == C) ++First;
  // Compares with First and not with 0, so the two scans can't cross and Last - First can't wrap
  // below zero. Trimming blanks from "  ab " gives First 2, Last 4 and the text "ab".
  if (TrimEnd)
    while (Last > First && S[Last - 1] == C) --Last;
  return S.substr(First, Last - First);
}

// Count characters from the 1-based Start; to the end for a negative Count; empty when Start
// lies outside the text.
template <class Str>
Str SubText(const Str& S, int64_t Start, int64_t Count) {
  // The length is made signed so that a negative Start or Count compares as a negative number and
  // not as a huge unsigned one.
  const int64_t Len = static_cast<int64_t>(S.size());
  if (Start < 1 || Start > Len) return Str();
  // Counts the start character itself: with length 6 and Start 5, two characters are left.
  const int64_t Rest = Len - Start + 1;
  // Limiting Count by what is left avoids computing Start + Count, which could overflow for a very
  // large Count. For "abcdef" from 5, a Count of 10 gives "ef".
  const int64_t N = Count < 0 ? Rest : std::min(Count, Rest);
  return S.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(N));
}

// Out-of-range counts are not errors: a negative N gives an empty text and an N beyond the length
// gives the whole text, so "abc" with 5 stays "abc".
template <class Str>
Str LeftText(const Str& S, int64_t N) {
  return S.substr(0, static_cast<size_t>(std::clamp<int64_t>(N, 0, S.size())));
}

// Same limits as LeftText. The clamp must come before the subtraction, since S.size() - Count is
// unsigned and would wrap for a Count above the length. "abcd" with 3 starts at 1 and gives "bcd".
template <class Str>
Str RightText(const Str& S, int64_t N) {
  const size_t Count = static_cast<size_t>(std::clamp<int64_t>(N, 0, S.size()));
  return S.substr(S.size() - Count);
}

// Shared by the three trim functions, which differ only in the two flags. Just the first character
// of Chars is used, and an empty Chars means a blank; "xy" therefore trims x and leaves y alone.
void TrimChars(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
               const TDozDataType& SType, const TDozDataValue& Chars, const TDozDataType& CharsType,
               bool TrimStart, bool TrimEnd) {
  // The type of S alone picks the path, and Chars is read in the same form so that the comparison
  // is between characters of one width.
  if (IsAnsiText(SType)) {
    const AnsiString C = CharsType.GetAnsiString(Chars);
    ResultType.SetAnsiString(
        Result, TrimText(SType.GetAnsiString(S), C.empty() ? ' ' : C[0], TrimStart, TrimEnd));
  } else {
    const String C = CharsType.GetWideString(Chars);
    ResultType.SetWideString(
        Result, TrimText(SType.GetWideString(S), C.empty() ? u' ' : C[0], TrimStart, TrimEnd));
  }
}

// The number of characters of a text argument: the string type's length, or the length of the
// text form of any other type.
int32_t TextLength(const TDozDataValue& S, const TDozDataType& SType) {
  // String types are asked directly, which avoids building a text just to measure it. For other
  // types the number 1250 counts as long as its text form, not as its storage size.
  if (SType.IsStringType()) return static_cast<const TDozStringType&>(SType).GetLength(S);
  String Text;
  SType.ConvertToString(S, Text);
  return static_cast<int32_t>(Text.size());
}

// The TimeStr and DateTimeStr precision: 3 for 0, 2 below 2, 4 above 4, else the value.
int32_t TextPrecision(const TDozDataValue& Value, const TDozDataType& Type) {
  // The test for 0 has to precede the test for values below 2, or the default of 3 would turn into
  // 2. So 0 gives 3, 1 and -5 give 2, and 9 gives 4.
  const int64_t P = Type.GetInteger(Value);
  if (P == 0) return 3;
  if (P < 2) return 2;
  if (P > 4) return 4;
  return static_cast<int32_t>(P);
}

// The packed date of MakeDate, or error 137 with "year-month-day".
int32_t CheckedDate(int64_t Year, int64_t Month, int64_t Day) {
  // Checks each part before it is narrowed to 32 bits. Without it 4294969320, which is 2024 plus 2
  // to the power 32, would wrap to the year 2024 and pass as valid.
  auto Fits = [](int64_t N) { return N >= 0 && N <= std::numeric_limits<int32_t>::max(); };
  // -1 is also the failure value of EncodeDateChecked, so a part that doesn't fit and an
  // impossible date end in the same throw below.
  int32_t Date = -1;
  if (Fits(Year) && Fits(Month) && Fits(Day))
    Date = EncodeDateChecked(static_cast<int32_t>(Year), static_cast<int32_t>(Month),
                             static_cast<int32_t>(Day));
  // The message is built from the original 64-bit arguments, so the user sees the numbers that
  // were passed in and not narrowed ones.
  if (Date == -1) throw EDozEngine(137, {Format(u"%d-%d-%d", {Year, Month, Day})});
  return Date;
}

// The milliseconds of MakeTime, or error 140 with "hour:minute:second.ms".
int32_t CheckedTimeMs(int64_t Hour, int64_t Minute, int64_t Second, int64_t Ms) {
  // As in CheckedDate, the range test keeps a large number from wrapping into a plausible hour or
  // minute.
  auto Fits = [](int64_t N) { return N >= 0 && N <= std::numeric_limits<int32_t>::max(); };
  // Works as in CheckedDate: -1 stands for both a part that doesn't fit and a refusal by
  // EncodeTimeMsChecked.
  int32_t Result = -1;
  if (Fits(Hour) && Fits(Minute) && Fits(Second) && Fits(Ms))
    Result = EncodeTimeMsChecked(static_cast<int32_t>(Hour), static_cast<int32_t>(Minute),
                                 static_cast<int32_t>(Second), static_cast<int32_t>(Ms));
  // All four parts appear in the message, including any the caller filled in for optional
  // arguments.
  if (Result == -1) throw EDozEngine(140, {Format(u"%d:%d:%d.%d", {Hour, Minute, Second, Ms})});
  return Result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Numbers

void DataFuncAbs(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType) {
  // The argument is read as a double whatever its type, so an integer -7 goes through 7.0 before
  // ResultType stores it.
  ResultType.SetDouble(Result, std::fabs(XType.GetDouble(X)));
}

// Only values within the 32-bit integer range are rounded up; others give null instead of an
// error. NaN fails both comparisons and so gives null too. 2.1 gives 3 and -2.1 gives -2.
void DataFuncCeiling(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                     const TDozDataType& XType) {
  const double V = XType.GetDouble(X);
  if (V >= -2147483648.0 && V <= 2147483647.0)
    ResultType.SetDouble(Result, std::ceil(V));
  else
    ResultType.SetNull(Result);
}

// Has the same range rule as DataFuncCeiling, tested on the value before rounding. -2.1 gives -3,
// where DataFuncInt gives -2.
void DataFuncFloor(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                   const TDozDataType& XType) {
  const double V = XType.GetDouble(X);
  if (V >= -2147483648.0 && V <= 2147483647.0)
    ResultType.SetDouble(Result, std::floor(V));
  else
    ResultType.SetNull(Result);
}

// trunc cuts toward zero, so the fraction keeps the sign of the argument: 2.75 gives 0.75 and
// -2.75 gives -0.75. Adding the result of DataFuncInt gives the argument back.
void DataFuncFrac(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                  const TDozDataType& XType) {
  const double V = XType.GetDouble(X);
  ResultType.SetDouble(Result, V - std::trunc(V));
}

// Cuts toward zero: 2.7 gives 2 and -2.7 gives -2. Without the trunc the conversion would round
// 2.7 up to 3.
void DataFuncInt(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType) {
  // A whole number rounds to itself; outside the 64-bit range (or NaN) this raises error 81.
  ResultType.SetInteger(Result, RoundToInt64Checked(std::trunc(XType.GetDouble(X))));
}

// Rounds to N decimals, or for a negative N to tens, hundreds and so on. Halves go to the even
// neighbour: 0.125 to 2 digits scales to 12.5, rounds to 12 and gives 0.12, and 1250 to -2 digits
// also passes through 12.5 and gives 1200.
void DataFuncRound(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                   const TDozDataType& XType, const TDozDataValue& N, const TDozDataType& NType) {
  // The range is checked on the 64-bit value before std::abs and pow see it, so the scale lies
  // between 1 and 10 to the power 20.
  const int64_t Digits = NType.GetInteger(N);
  if (Digits < -20 || Digits > 20) throw EMathError(u"Invalid argument");
  // The scale is a positive power of ten for both signs of Digits. The branches below divide by it
  // where needed, because a negative power such as 0.01 has no exact binary form.
  const long double Scale = std::pow(10.0L, static_cast<long double>(std::abs(Digits)));
  const long double V = XType.GetDouble(X);
  // nearbyint rounds by the current mode, which is to nearest with halves to even.
  long double R;
  // Each branch scales, rounds to a whole number and undoes the scaling, so the two operations
  // must stay mirrored.
  if (Digits >= 0)
    R = std::nearbyint(V * Scale) / Scale;
  else
    R = std::nearbyint(V / Scale) * Scale;
  ResultType.SetDouble(Result, static_cast<double>(R));
}

// A negative argument gives null and not NaN, so an undefined root shows up as a missing value; 0
// is accepted.
void DataFuncSqrt(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                  const TDozDataType& XType) {
  const double V = XType.GetDouble(X);
  if (V < 0)
    ResultType.SetNull(Result);
  else
    ResultType.SetDouble(Result, std::sqrt(V));
}

// The natural logarithm. Zero is refused along with negatives, unlike in DataFuncSqrt, because
// std::log(0) would be minus infinity.
void DataFuncLog(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType) {
  const double V = XType.GetDouble(X);
  if (V <= 0)
    ResultType.SetNull(Result);
  else
    ResultType.SetDouble(Result, std::log(V));
}

// The inverse of DataFuncLog. It has no range check, so an argument above about 709.78 overflows a
// double and std::exp returns infinity.
void DataFuncExp(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType) {
  ResultType.SetDouble(Result, std::exp(XType.GetDouble(X)));
}

// The argument is an angle in radians, as std::sin takes it; the same holds for DataFuncCos, and
// DataFuncArcTan returns radians.
void DataFuncSin(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType) {
  ResultType.SetDouble(Result, std::sin(XType.GetDouble(X)));
}

void DataFuncCos(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType) {
  ResultType.SetDouble(Result, std::cos(XType.GetDouble(X)));
}

// The result lies between minus and plus half pi, since a single argument can't tell opposite
// quadrants apart.
void DataFuncArcTan(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                    const TDozDataType& XType) {
  ResultType.SetDouble(Result, std::atan(XType.GetDouble(X)));
}

// Passes the clamped argument to Random as its range.
void DataFuncRandom(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& N,
                    const TDozDataType& NType) {
  // Clamping comes before the cast to 32 bits, where -1 would otherwise turn into 4294967295; here
  // it becomes 0.
  const int64_t Range =
      std::clamp<int64_t>(NType.GetInteger(N), 0, std::numeric_limits<uint32_t>::max());
  ResultType.SetInteger(Result, Random(static_cast<uint32_t>(Range)));
}

void DataFuncRealVal(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                     const TDozDataType& SType) {
  ResultType.SetDouble(Result, StrToFloatInvariant(SType.GetWideString(S)));
}

// ---------------------------------------------------------------------------------------------
// Texts

void DataFuncChr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& N,
                 const TDozDataType& NType) {
  // Only the low 16 bits are kept, so 65601 (65536 + 65) gives the same "A" as 65.
  const char16_t C = static_cast<char16_t>(NType.GetInteger(N) & 0xFFFF);
  // The length is passed explicitly because C is a lone character with no terminating zero behind
  // it, and because character 0 still counts as one.
  ResultType.SetWideString(Result, &C, 1);
}

// Gives the first UTF-16 code unit, from 0 to 65535, which is why CalcResultType declares a full
// integer. For a character stored as a surrogate pair this is the first half only. An empty text
// has no first character and gives null.
void DataFuncAscii(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                   const TDozDataType& SType) {
  const String Text = SType.GetWideString(S);
  if (Text.empty())
    ResultType.SetNull(Result);
  else
    ResultType.SetInteger(Result, Text[0]);
}

// Arguments that aren't text are measured by their text form, through TextLength.
void DataFuncLen(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                 const TDozDataType& SType) {
  ResultType.SetInteger(Result, TextLength(S, SType));
}

// The case change is left to the result type as an operation on S, so this body needs no separate
// 8-bit and UTF-16 paths.
void DataFuncUpper(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                   const TDozDataType& SType) {
  ResultType.CalculateWith(duoStringUpper, Result, S, SType);
}

void DataFuncLower(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                   const TDozDataType& SType) {
  ResultType.CalculateWith(duoStringLower, Result, S, SType);
}

// Both positions are read before the path is chosen, so the two paths share SubText's rules: the
// start is 1-based, a start outside the text gives an empty result, and a negative count runs to
// the end.
void DataFuncSubString(TDozDataValue& Result, const TDozDataType& ResultType,
                       const TDozDataValue& S, const TDozDataType& SType,
                       const TDozDataValue& Start, const TDozDataType& StartType,
                       const TDozDataValue& Count, const TDozDataType& CountType) {
  const int64_t From = StartType.GetInteger(Start);
  const int64_t N = CountType.GetInteger(Count);
  if (IsAnsiText(SType))
    ResultType.SetAnsiString(Result, SubText(SType.GetAnsiString(S), From, N));
  else
    ResultType.SetWideString(Result, SubText(SType.GetWideString(S), From, N));
}

void DataFuncTrimBoth(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                      const TDozDataType& SType, const TDozDataValue& Chars,
                      const TDozDataType& CharsType) {
  TrimChars(Result, ResultType, S, SType, Chars, CharsType, true, true);
}

void DataFuncTrimLeading(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& S, const TDozDataType& SType,
                         const TDozDataValue& Chars, const TDozDataType& CharsType) {
  TrimChars(Result, ResultType, S, SType, Chars, CharsType, true, false);
}

void DataFuncTrimTrailing(TDozDataValue& Result, const TDozDataType& ResultType,
                          const TDozDataValue& S, const TDozDataType& SType,
                          const TDozDataValue& Chars, const TDozDataType& CharsType) {
  TrimChars(Result, ResultType, S, SType, Chars, CharsType, false, true);
}

// Replaces inside a local copy of S, since ReplaceAllStr edits its first argument in place; the
// stored value of S is left as it was. All three texts are handled as UTF-16 whatever their types.
void DataFuncExchange(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                      const TDozDataType& SType, const TDozDataValue& Old,
                      const TDozDataType& OldType, const TDozDataValue& New,
                      const TDozDataType& NewType) {
  String Text = SType.GetWideString(S);
  ReplaceAllStr(Text, OldType.GetWideString(Old), NewType.GetWideString(New));
  ResultType.SetWideString(Result, Text);
}

// Fills with a pattern of the caller's choice. The registered FillStr has no pattern argument and
// is served directly in Calculate with a blank.
void DataFuncFillStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                     const TDozDataType& SType, const TDozDataValue& Pattern,
                     const TDozDataType& PatternType, const TDozDataValue& Count,
                     const TDozDataType& CountType) {
  const String Text = SType.GetWideString(S);
  // The count is cut to what ResultType can hold before the text is built, so a huge count on a
  // bounded string type costs no more than its maximum length.
  const int32_t Wanted = ResultRoom(ResultType, CountType.GetInteger(Count));
  ResultType.SetWideString(Result,
                           PadWithPattern(Text, PatternType.GetWideString(Pattern), Wanted));
}

// Repeats S by padding an empty text with S as the pattern up to the full length: "ab" three times
// asks for 6 characters and gives "ababab". If the result type holds only 5, the last repetition
// is cut and "ababa" is left.
void DataFuncNTimes(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                    const TDozDataType& SType, const TDozDataValue& N, const TDozDataType& NType) {
  // A negative count becomes 0. The upper limit keeps the product below within 64 bits, as both
  // factors then stay under 2 to the power 31.
  const int64_t Times =
      std::clamp<int64_t>(NType.GetInteger(N), 0, std::numeric_limits<int32_t>::max());
  const int32_t Wanted = ResultRoom(ResultType, Times * TextLength(S, SType));
  String Text;
  SType.ConvertToString(S, Text);
  ResultType.SetWideString(Result, PadWithPattern(String(), Text, Wanted));
}

// Formats a number with a width, decimals, and the thousands, fill and point characters in C1, C2
// and C3. Of each of these texts only the first character counts.
void DataFuncStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType, const TDozDataValue& Width,
                 const TDozDataType& WidthType, const TDozDataValue& Decimals,
                 const TDozDataType& DecimalsType, const TDozDataValue& C1,
                 const TDozDataType& C1Type, const TDozDataValue& C2, const TDozDataType& C2Type,
                 const TDozDataValue& C3, const TDozDataType& C3Type) {
  // An enum value is returned as its own text, and width, decimals and separators have no effect
  // on it.
  if (XType.Family() == TDozTypeFamily::Enum) {
    ResultType.SetWideString(Result, XType.GetWideString(X));
    return;
  }
  // Integers are read as integers and not through a double, which holds whole numbers exactly only
  // up to 2 to the power 53. The last branch leaves Number unset, so the code below depends on
  // RaiseTypeMismatch not returning.
  long double Number;
  if (XType.IsIntegerType())
    Number = static_cast<long double>(XType.GetInteger(X));
  else if (XType.IsFloatType())
    Number = XType.GetDouble(X);
  else
    RaiseTypeMismatch(XType.TplName(), u"Real");
  const AnsiString Thousands = C1Type.GetAnsiString(C1);
  const AnsiString Fill = C2Type.GetAnsiString(C2);
  const AnsiString Point = C3Type.GetAnsiString(C3);
  // A missing fill character pads with blanks: a character 0 inside a text would cut it short
  // wherever it is read as a zero-terminated string.
  const char FillChar = Fill.empty() ? ' ' : Fill[0];
  // FormatFloatA takes the width as 16 bits, so a negative width is raised to 0 and a larger one
  // held at 65535 instead of wrapping.
  const int64_t W = std::clamp<int64_t>(WidthType.GetInteger(Width), 0, 0xFFFF);
  AnsiString Text;
  FormatFloatA(static_cast<uint16_t>(W), static_cast<uint16_t>(DecimalsType.GetInteger(Decimals)),
               Thousands.empty() ? '\0' : Thousands[0], Text, Point.empty() ? '.' : Point[0],
               FillChar, Number);
  ResultType.SetAnsiString(Result, Text);
}

// Spells only the whole part. The trunc comes before the rounding conversion so that 12.9 is
// spelled from 12 and not from 13.
void DataFuncDigitStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                      const TDozDataType& XType) {
  const long double V = std::trunc(static_cast<long double>(XType.GetDouble(X)));
  ResultType.SetAnsiString(Result, DigitsToWords(RoundToIntClamped(V)));
}

// The type of the searched text Sub, not of S, decides the form of the comparison, and S is read
// in that same form. The arguments run in the order sought text, then text to search.
void DataFuncPos(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& Sub,
                 const TDozDataType& SubType, const TDozDataValue& S, const TDozDataType& SType) {
  int32_t Position;
  if (IsAnsiText(SubType))
    Position = PosFromA(SubType.GetAnsiString(Sub), SType.GetAnsiString(S));
  else
    Position = PosFrom(SubType.GetWideString(Sub), SType.GetWideString(S));
  ResultType.SetInteger(Result, Position);
}

// Counts occurrences where DataFuncPos finds a position, with the same argument order, but
// compares as UTF-16 for every type.
void DataFuncScan(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& Sub,
                  const TDozDataType& SubType, const TDozDataValue& S, const TDozDataType& SType) {
  ResultType.SetInteger(Result, CountSubStr(SubType.GetWideString(Sub), SType.GetWideString(S)));
}

// The result is set in the form S was read in. LeftText takes care of counts below 0 or above the
// length.
void DataFuncLeftStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                     const TDozDataType& SType, const TDozDataValue& N, const TDozDataType& NType) {
  if (IsAnsiText(SType))
    ResultType.SetAnsiString(Result, LeftText(SType.GetAnsiString(S), NType.GetInteger(N)));
  else
    ResultType.SetWideString(Result, LeftText(SType.GetWideString(S), NType.GetInteger(N)));
}

void DataFuncRightStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                      const TDozDataType& SType, const TDozDataValue& N,
                      const TDozDataType& NType) {
  if (IsAnsiText(SType))
    ResultType.SetAnsiString(Result, RightText(SType.GetAnsiString(S), NType.GetInteger(N)));
  else
    ResultType.SetWideString(Result, RightText(SType.GetWideString(S), NType.GetInteger(N)));
}

// Digits is a minimum, not a width to cut to. The number is shown as its unsigned 64-bit pattern,
// so -1 gives sixteen F digits.
void DataFuncHexStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& N,
                    const TDozDataType& NType, const TDozDataValue& Digits,
                    const TDozDataType& DigitsType) {
  // 16 digits cover 64 bits at 4 bits each, and CalcResultType declares its result 16 characters
  // long to match.
  const int64_t MinDigits = std::clamp<int64_t>(DigitsType.GetInteger(Digits), 0, 16);
  ResultType.SetWideString(
      Result, IntToHex(static_cast<uint64_t>(NType.GetInteger(N)), static_cast<int>(MinDigits)));
}

// ---------------------------------------------------------------------------------------------
// Dates and times

void DataFuncCurrentDate(TDozDataValue& Result, const TDozDataType& ResultType) {
  ResultType.SetDate(Result, GetCurrentDate());
}

void DataFuncCurrentTime(TDozDataValue& Result, const TDozDataType& ResultType) {
  ResultType.SetTime(Result, GetCurrentTime());
}

// Goes through the day number because DayNumberToTimeStamp takes the time in 100-ns units as
// GetCurrentTime returns it, while MakeTimeStamp wants milliseconds.
void DataFuncCurrentTimestamp(TDozDataValue& Result, const TDozDataType& ResultType) {
  TDozTimeStamp Stamp;
  DayNumberToTimeStamp(DateToDayNumber(GetCurrentDate()), GetCurrentTime(), Stamp);
  ResultType.SetTimeStamp(Result, Stamp);
}

// Either argument may be a time stamp itself: then only the date of the first and only the time of
// the second are used, which allows joining the halves of two stamps.
void DataFuncCombineDateTime(TDozDataValue& Result, const TDozDataType& ResultType,
                             const TDozDataValue& Date, const TDozDataType& DateType,
                             const TDozDataValue& Time, const TDozDataType& TimeType) {
  TDozTimeStamp Stamp;
  // A time of day is at most 86,399,999 ms, so it fits the int32_t. Anything finer than a
  // millisecond has no place in the stamp.
  MakeTimeStamp(ArgDate(Date, DateType), static_cast<int32_t>(TimeToMs(ArgTime(Time, TimeType))),
                Stamp);
  ResultType.SetTimeStamp(Result, Stamp);
}

// CheckedDate raises error 137 before ResultType is touched, so a bad date leaves Result
// unchanged.
void DataFuncMakeDate(TDozDataValue& Result, const TDozDataType& ResultType,
                      const TDozDataValue& Year, const TDozDataType& YearType,
                      const TDozDataValue& Month, const TDozDataType& MonthType,
                      const TDozDataValue& Day, const TDozDataType& DayType) {
  ResultType.SetDate(Result, CheckedDate(YearType.GetInteger(Year), MonthType.GetInteger(Month),
                                         DayType.GetInteger(Day)));
}

// The parts are checked and joined as milliseconds, then scaled to the 100-ns units of a time
// value: 1:02:03.004 becomes 3,723,004 ms and then 37,230,040,000 units.
void DataFuncMakeTime(TDozDataValue& Result, const TDozDataType& ResultType,
                      const TDozDataValue& Hour, const TDozDataType& HourType,
                      const TDozDataValue& Minute, const TDozDataType& MinuteType,
                      const TDozDataValue& Second, const TDozDataType& SecondType,
                      const TDozDataValue& Ms, const TDozDataType& MsType) {
  const int32_t TimeMs = CheckedTimeMs(HourType.GetInteger(Hour), MinuteType.GetInteger(Minute),
                                       SecondType.GetInteger(Second), MsType.GetInteger(Ms));
  ResultType.SetTime(Result, MsToTime(TimeMs));
}

// The fixed spans of 7 make the argument count part of the signature. The order is year, month,
// day, hour, minute, second, millisecond.
void DataFuncMakeDateTime(TDozDataValue& Result, const TDozDataType& ResultType,
                          std::span<const TDozDataValue* const, 7> Values,
                          std::span<const TDozDataType* const, 7> Types) {
  auto Arg = [&](size_t I) { return Types[I]->GetInteger(*Values[I]); };
  // The date is checked first, so when both halves are bad the caller gets error 137 and not 140.
  const int32_t Date = CheckedDate(Arg(0), Arg(1), Arg(2));
  const int32_t TimeMs = CheckedTimeMs(Arg(3), Arg(4), Arg(5), Arg(6));
  TDozTimeStamp Stamp;
  MakeTimeStamp(Date, TimeMs, Stamp);
  ResultType.SetTimeStamp(Result, Stamp);
}

// Also accepts a time stamp, of which only the time is shown. The precision goes through
// TextPrecision, so an odd value is adjusted and never raises an error.
void DataFuncTimeStr(TDozDataValue& Result, const TDozDataType& ResultType,
                     const TDozDataValue& Time, const TDozDataType& TimeType,
                     const TDozDataValue& Precision, const TDozDataType& PrecisionType) {
  const int32_t Ms = static_cast<int32_t>(TimeToMs(ArgTime(Time, TimeType)));
  ResultType.SetWideString(Result, TimeMsToStr(Ms, TextPrecision(Precision, PrecisionType)));
}

// Takes a date or a time stamp; the time of a stamp is dropped by ArgDate.
void DataFuncDateStr(TDozDataValue& Result, const TDozDataType& ResultType,
                     const TDozDataValue& Date, const TDozDataType& DateType) {
  ResultType.SetWideString(Result, FormatDateValue(ArgDate(Date, DateType)));
}

// Reads its argument as a time stamp for every type, without ArgDate or ArgTime, because both
// halves are needed.
void DataFuncDateTimeStr(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Stamp, const TDozDataType& StampType,
                         const TDozDataValue& Precision, const TDozDataType& PrecisionType) {
  ResultType.SetWideString(Result, FormatTimeStamp(StampType.GetTimeStamp(Stamp),
                                                   TextPrecision(Precision, PrecisionType)));
}

// Draws a new value on each call, so a caller must not reuse the result of one call for another as
// it could with a function of constant arguments.
void DataFuncNewGuid(TDozDataValue& Result, const TDozDataType& ResultType) {
  ResultType.SetGuid(Result, CreateGUID());
}

void DataFuncExtractYear(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Date, const TDozDataType& DateType) {
  ResultType.SetInteger(Result, GetDateYear(ArgDate(Date, DateType)));
}

void DataFuncExtractMonth(TDozDataValue& Result, const TDozDataType& ResultType,
                          const TDozDataValue& Date, const TDozDataType& DateType) {
  ResultType.SetInteger(Result, GetDateMonth(ArgDate(Date, DateType)));
}

void DataFuncExtractDay(TDozDataValue& Result, const TDozDataType& ResultType,
                        const TDozDataValue& Date, const TDozDataType& DateType) {
  ResultType.SetInteger(Result, GetDateDay(ArgDate(Date, DateType)));
}

void DataFuncExtractWeek(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Date, const TDozDataType& DateType) {
  ResultType.SetInteger(Result, GetWeekOfYear(ArgDate(Date, DateType)));
}

// Maps the day number onto 1 to 7, with the + 4 fixing which weekday counts as 1. Day number 10
// gives 14 % 7 + 1 = 1 and day number 11 gives 2.
void DataFuncExtractWeekDay(TDozDataValue& Result, const TDozDataType& ResultType,
                            const TDozDataValue& Date, const TDozDataType& DateType) {
  ResultType.SetInteger(Result, (DateToDayNumber(ArgDate(Date, DateType)) + 4) % 7 + 1);
}

// Returns the name of the day, not its number. This is what the entry "DayOfWeek" calls, while
// "WeekDayNo" calls DataFuncExtractWeekDay.
void DataFuncExtractWeekDayName(TDozDataValue& Result, const TDozDataType& ResultType,
                                const TDozDataValue& Date, const TDozDataType& DateType) {
  ResultType.SetWideString(Result, GetDayName(DateToDayNumber(ArgDate(Date, DateType))));
}

// This and the next three functions read through ExtractTime, while the entries Hour to
// Millisecond go through ArgTime in Calculate. A change to how times are read has to be made in
// both places.
void DataFuncExtractHour(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Time, const TDozDataType& TimeType) {
  ResultType.SetInteger(Result, GetTimeHour(ExtractTime(Time, TimeType)));
}

void DataFuncExtractMinute(TDozDataValue& Result, const TDozDataType& ResultType,
                           const TDozDataValue& Time, const TDozDataType& TimeType) {
  ResultType.SetInteger(Result, GetTimeMinute(ExtractTime(Time, TimeType)));
}

void DataFuncExtractSecond(TDozDataValue& Result, const TDozDataType& ResultType,
                           const TDozDataValue& Time, const TDozDataType& TimeType) {
  ResultType.SetInteger(Result, GetTimeSecond(ExtractTime(Time, TimeType)));
}

void DataFuncExtractMillisecond(TDozDataValue& Result, const TDozDataType& ResultType,
                                const TDozDataValue& Time, const TDozDataType& TimeType) {
  ResultType.SetInteger(Result, GetTimeMillisecond(ExtractTime(Time, TimeType)));
}

// ---------------------------------------------------------------------------------------------
// The registry

namespace {

// Filled by RegisterDataFuncs at start-up, freed by FreeDataFuncs; read-only in between.
std::unique_ptr<TdwObjectList<TDozDataFunc>>& Registry() {
  // A local static is created on first use, so it doesn't depend on the start-up order of other
  // source files. The pointer stays empty until RegisterDataFuncs fills it, and callers have to
  // test for that.
  static std::unique_ptr<TdwObjectList<TDozDataFunc>> List;
  return List;
}

}  // namespace

// The list of column types covers optional parameters too; MinParameters says how many of them a
// call has to give. The list is taken by value and moved, so the entry owns its own copy.
TDozDataFunc::TDozDataFunc(TDozDataFuncId Id, const String& Name,
                           std::vector<int16_t> ParameterColumnTypes, uint16_t MinParameters)
    : FId(Id),
      FName(Name),
      FParameterColumnTypes(std::move(ParameterColumnTypes)),
      FMinParameters(MinParameters) {}

// at() checks the index and throws std::out_of_range. A negative index becomes a huge unsigned
// number in the cast and is caught the same way.
int16_t TDozDataFunc::GetParameterColumnType(int32_t ParamIndex) const {
  return FParameterColumnTypes.at(static_cast<size_t>(ParamIndex));
}

// Builds the whole list aside and installs it in the last step, so an exception on the way leaves
// the earlier registry in place. A second call replaces the list, after which entries fetched
// before must not be used.
void RegisterDataFuncs() {
  auto List = std::make_unique<TdwObjectList<TDozDataFunc>>(true);
  auto Add = [&](TDozDataFuncId Id, const char16_t* Name, uint16_t Min,
                 std::vector<int16_t> Types) {
    List->Add(new TDozDataFunc(Id, Name, std::move(Types), Min));
  };
  // Short names keep the table below readable, one letter or two for each column type.
  constexpr int16_t F = kColumnTypeFloat, W = kColumnTypeWideString, I = kColumnTypeInteger,
                    L = kColumnTypeBigInt, D = kColumnTypeDate, TS = kColumnTypeTimeStamp,
                    T = kColumnTypeTime, S = kColumnTypeSmallInt, B = kColumnTypeByte;
  // The order is the lookup order; "Day" is registered before "DayOfWeek" and "WeekDayNo".
  Add(dfiSin, u"Sin", 1, {F});
  Add(dfiCos, u"Cos", 1, {F});
  Add(dfiAtan, u"ArcTan", 1, {F});
  Add(dfiAscii, u"Ascii", 1, {W});
  Add(dfiPos, u"Pos", 2, {W, W});
  Add(dfiScan, u"Scan", 2, {W, W});
  Add(dfiLeftStr, u"LeftStr", 2, {W, I});
  Add(dfiRightStr, u"RightStr", 2, {W, I});
  // Only text and count are declared, so Calculate must not ask for a third argument here.
  Add(dfiFillStr, u"FillStr", 2, {W, I});
  Add(dfiHexStr, u"HexStr", 1, {I, L});
  Add(dfiYear, u"Year", 1, {D});
  Add(dfiMonth, u"Month", 1, {D});
  Add(dfiWeek, u"Week", 1, {D});
  Add(dfiDay, u"Day", 1, {D});
  Add(dfiDayOfWeek, u"DayOfWeek", 1, {D});
  Add(dfiWeekDayNo, u"WeekDayNo", 1, {D});
  Add(dfiHour, u"Hour", 1, {TS});
  Add(dfiMinute, u"Minute", 1, {TS});
  Add(dfiSecond, u"Second", 1, {TS});
  Add(dfiMillisecond, u"Millisecond", 1, {TS});
  Add(dfiCombineDateTime, u"CombineDateTime", 2, {D, T});
  // Seconds and milliseconds are optional. Milliseconds need a small integer because values up to
  // 999 don't fit a byte; the same goes for the year in the next two entries.
  Add(dfiMakeTime, u"MakeTime", 2, {B, B, B, S});
  Add(dfiMakeDate, u"MakeDate", 3, {S, B, B});
  // The list must keep exactly these seven types in this order: Calculate passes the first seven
  // arguments on, and DataFuncMakeDateTime reads them by position.
  Add(dfiMakeTimeStamp, u"MakeDateTime", 5, {S, B, B, B, B, B, S});
  Add(dfiTimeStr, u"TimeStr", 1, {T, B});
  Add(dfiDateStr, u"DateStr", 1, {D});
  Add(dfiDateTimeStr, u"DateTimeStr", 1, {TS, B});
  // Has no parameters, so Calculate may be given empty spans and must not touch V(0).
  Add(dfiNewGuid, u"NewGuid", 0, {});
  Registry() = std::move(List);
}

// Ends the life of the entries, so pointers from GetDataFunc and FindDataFunc must be dropped
// before this. Calling it twice, or without a registration, does nothing.
void FreeDataFuncs() {
  Registry().reset();
}

// Gives 0 when nothing is registered, so a loop over the indexes simply doesn't run, whereas
// GetDataFunc treats that state as an error.
int32_t DataFuncCount() {
  return Registry() ? Registry()->Count() : 0;
}

// The entry still belongs to the registry; the caller gets a pointer to look at, not to delete.
const TDozDataFunc* GetDataFunc(int32_t Index) {
  CheckPrecondition(Registry() != nullptr, u"The data functions are not registered");
  return (*Registry())[Index];
}

// Walks the list in order of registration and returns the first match, comparing whole names
// without regard to case. DataFunc is cleared first, so it is null whenever the answer is false,
// including when nothing is registered.
bool TDozDataFunc::FindDataFunc(const String& Name, const TDozDataFunc*& DataFunc) {
  DataFunc = nullptr;
  if (!Registry()) return false;
  for (const TDozDataFunc* Entry : *Registry()) {
    if (CompareTextFolded(Entry->Name(), Name) == 0) {
      DataFunc = Entry;
      return true;
    }
  }
  return false;
}

// Gives the result type before any value is known. Only the three functions that return their
// first argument's type look at ParameterTypes; for the rest it may be empty.
const TDozDataType* TDozDataFunc::CalcResultType(TDozDataFuncTypes ParameterTypes) const {
  auto Fixed = [](int16_t Code) { return TDozDataType::GetDataType(Code, true, kResultLevel); };
  auto WideText = [](int32_t Length) {
    return TDozDataType::GetStringType(kColumnTypeWideString, true, Length, String(), kResultLevel);
  };
  auto AnsiText = [](int32_t FieldSize) {
    return TDozDataType::GetDataType(kColumnTypeString, true, FieldSize, kResultLevel);
  };
  switch (FId) {
    case dfiSin:
    case dfiCos:
    case dfiAtan:
      return Fixed(kColumnTypeFloat);
    case dfiAscii:
    case dfiPos:
    case dfiScan:
      return Fixed(kColumnTypeInteger);
    case dfiLeftStr:
    case dfiRightStr:
    case dfiFillStr:
      // The first argument's type is handed back as it is, including its maximum length. So
      // FillStr on a text column of 40 can't grow past 40 characters, which is also the limit
      // ResultRoom applies in Calculate.
      CheckPrecondition(!ParameterTypes.empty(), u"The result type needs the first argument");
      return ParameterTypes[0];
    case dfiHexStr:
      // Sixteen hex digits are the most a 64-bit number can need.
      return WideText(16);
    // Years and milliseconds go beyond 255, so they can't share the byte type of the parts below.
    case dfiYear:
    case dfiMillisecond:
      return Fixed(kColumnTypeSmallInt);
    // All these stay small, with 59 the largest for minutes and seconds, so a byte is enough.
    case dfiMonth:
    case dfiWeek:
    case dfiDay:
    case dfiWeekDayNo:
    case dfiHour:
    case dfiMinute:
    case dfiSecond:
      return Fixed(kColumnTypeByte);
    case dfiDayOfWeek:
      return WideText(20);
    case dfiCombineDateTime:
    case dfiMakeTimeStamp:
      return Fixed(kColumnTypeTimeStamp);
    case dfiMakeTime:
      return Fixed(kColumnTypeTime);
    case dfiMakeDate:
      return Fixed(kColumnTypeDate);
    // These three are declared as 8-bit strings, though their bodies hand over UTF-16 text through
    // SetWideString.
    case dfiTimeStr:
      return AnsiText(20);
    case dfiDateStr:
      return AnsiText(40);
    case dfiDateTimeStr:
      return AnsiText(60);
    case dfiNewGuid:
      return TDozDataType::GetDataType(kColumnTypeGuid, false, kResultLevel);
  }
  // Reached for an id with no case above, so a new entry in RegisterDataFuncs needs a case here
  // and one in Calculate.
  return nullptr;
}

// Runs the body that belongs to FId. ResultType should be the one CalcResultType gave for the same
// arguments, since the bodies fit their output to it.
void TDozDataFunc::Calculate(TDozDataFuncValues Parameters, TDozDataFuncTypes ParameterTypes,
                             TDozDataValue& Result, const TDozDataType& ResultType) const {
  // Checks against the full parameter list, not against the minimum: the caller has to supply
  // values for optional arguments it left out. MakeTime called with hour and minute still needs
  // four values here. Extra arguments are ignored.
  CheckPrecondition(Parameters.size() >= FParameterColumnTypes.size() &&
                        ParameterTypes.size() >= FParameterColumnTypes.size(),
                    u"A data function needs all its arguments");
  // V and T dereference without a test, so every pointer up to the declared count must be set. The
  // check above makes the indexes used below valid, as long as each case stays within its entry's
  // list.
  auto V = [&](size_t I) -> const TDozDataValue& { return *Parameters[I]; };
  auto T = [&](size_t I) -> const TDozDataType& { return *ParameterTypes[I]; };
  switch (FId) {
    case dfiSin:
      return DataFuncSin(Result, ResultType, V(0), T(0));
    case dfiCos:
      return DataFuncCos(Result, ResultType, V(0), T(0));
    case dfiAtan:
      return DataFuncArcTan(Result, ResultType, V(0), T(0));
    case dfiAscii:
      return DataFuncAscii(Result, ResultType, V(0), T(0));
    case dfiPos:
      return DataFuncPos(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiScan:
      return DataFuncScan(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiLeftStr:
      return DataFuncLeftStr(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiRightStr:
      return DataFuncRightStr(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiFillStr:
      // The entry declares (text, count) only: the text is filled with blanks to count
      // characters.
      return ResultType.SetWideString(
          Result, PadWithPattern(T(0).GetWideString(V(0)), u" ",
                                 ResultRoom(ResultType, T(1).GetInteger(V(1)))));
    case dfiHexStr:
      return DataFuncHexStr(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiYear:
      return DataFuncExtractYear(Result, ResultType, V(0), T(0));
    case dfiMonth:
      return DataFuncExtractMonth(Result, ResultType, V(0), T(0));
    case dfiWeek:
      return DataFuncExtractWeek(Result, ResultType, V(0), T(0));
    case dfiDay:
      return DataFuncExtractDay(Result, ResultType, V(0), T(0));
    case dfiDayOfWeek:
      return DataFuncExtractWeekDayName(Result, ResultType, V(0), T(0));
    case dfiWeekDayNo:
      return DataFuncExtractWeekDay(Result, ResultType, V(0), T(0));
    case dfiHour:
      // The time comes from ArgTime, so a plain time value is accepted here as well as the
      // declared time stamp.
      return ResultType.SetInteger(Result, GetTimeHour(ArgTime(V(0), T(0))));
    case dfiMinute:
      return ResultType.SetInteger(Result, GetTimeMinute(ArgTime(V(0), T(0))));
    case dfiSecond:
      return ResultType.SetInteger(Result, GetTimeSecond(ArgTime(V(0), T(0))));
    case dfiMillisecond:
      return ResultType.SetInteger(Result, GetTimeMillisecond(ArgTime(V(0), T(0))));
    case dfiCombineDateTime:
      return DataFuncCombineDateTime(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiMakeTime:
      return DataFuncMakeTime(Result, ResultType, V(0), T(0), V(1), T(1), V(2), T(2), V(3), T(3));
    case dfiMakeDate:
      return DataFuncMakeDate(Result, ResultType, V(0), T(0), V(1), T(1), V(2), T(2));
    case dfiMakeTimeStamp:
      // first<7>() turns the open-ended spans into the fixed size the function takes. It requires
      // at least seven elements, which the check at the top ensures because this entry declares
      // seven types.
      return DataFuncMakeDateTime(Result, ResultType, Parameters.first<7>(),
                                  ParameterTypes.first<7>());
    case dfiTimeStr:
      return DataFuncTimeStr(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiDateStr:
      return DataFuncDateStr(Result, ResultType, V(0), T(0));
    case dfiDateTimeStr:
      return DataFuncDateTimeStr(Result, ResultType, V(0), T(0), V(1), T(1));
    case dfiNewGuid:
      return DataFuncNewGuid(Result, ResultType);
  }
}

}  // namespace doz
