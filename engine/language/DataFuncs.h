// DataFuncs: the engine's one library of scalar function bodies, and the registry of the 28 data
// functions that SQL text reaches by name (the SQL parser looks up names that are no SQL
// functions here). The SQL function nodes call most bodies directly.
//
// Every body has the shape (Result, ResultType, then each argument's value and type), reads its
// arguments through their types and writes Result through ResultType's setters, which convert
// into the result type. Null arguments never reach a body: the callers answer null first, and
// fill missing optional arguments with their parameter type's default. Bodies keep no state.
//
// The registry is created at engine start-up (RegisterDataFuncs) and freed at shutdown
// (FreeDataFuncs); it is read-only in between, so lookups take no lock. Sits on the foundation's
// value types, date and time forms (dwDateTime) and text helpers (dwUtils).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "engine/foundation/DozData.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The data functions. The ordinals are part of the interface: note that dfiDayOfWeek and
// dfiWeekDayNo come before dfiDay here, while the registry holds "Day" before them.
enum TDozDataFuncId : uint8_t {
  dfiSin,
  dfiCos,
  dfiAtan,
  dfiAscii,
  dfiPos,
  dfiScan,
  dfiLeftStr,
  dfiRightStr,
  dfiFillStr,
  dfiHexStr,
  dfiYear,
  dfiMonth,
  dfiWeek,
  dfiDayOfWeek,
  dfiWeekDayNo,
  dfiDay,
  dfiHour,
  dfiMinute,
  dfiSecond,
  dfiMillisecond,
  dfiCombineDateTime,
  dfiMakeTime,
  dfiMakeDate,
  dfiMakeTimeStamp,
  dfiTimeStr,
  dfiDateStr,
  dfiDateTimeStr,
  dfiNewGuid
};

// Argument lists: values and their types, parallel, one per parameter.
using TDozDataFuncValues = std::span<const TDozDataValue* const>;
using TDozDataFuncTypes = std::span<const TDozDataType* const>;

// One registry entry.
class TDozDataFunc {
 public:
  TDozDataFunc(TDozDataFuncId Id, const String& Name, std::vector<int16_t> ParameterColumnTypes,
               uint16_t MinParameters);

  TDozDataFuncId Id() const { return FId; }
  // The name SQL text calls it by.
  const String& Name() const { return FName; }
  uint16_t MinParams() const { return FMinParameters; }
  uint16_t GetMaxParams() const { return static_cast<uint16_t>(FParameterColumnTypes.size()); }
  uint16_t MaxParams() const { return GetMaxParams(); }
  // The column-type code of a 0-based parameter.
  int16_t GetParameterColumnType(int32_t ParamIndex) const;

  // The entry of that name (case and accents ignored), searched in registry order; false and
  // null when there is none or the registry is not set up.
  static bool FindDataFunc(const String& Name, const TDozDataFunc*& DataFunc);

  // The result type (level 6): fixed by the function, or for LeftStr, RightStr and FillStr the
  // type of the first argument.
  const TDozDataType* CalcResultType(TDozDataFuncTypes ParameterTypes) const;
  // Runs the body on MaxParams non-null arguments and writes Result in ResultType.
  void Calculate(TDozDataFuncValues Parameters, TDozDataFuncTypes ParameterTypes,
                 TDozDataValue& Result, const TDozDataType& ResultType) const;

 private:
  TDozDataFuncId FId;
  String FName;
  std::vector<int16_t> FParameterColumnTypes;
  uint16_t FMinParameters;
};

// ---- the registry (engine start-up and shutdown)
void RegisterDataFuncs();
void FreeDataFuncs();
// The entries in registry order: their number (0 while the registry is not set up) and the
// entry at a 0-based position.
int32_t DataFuncCount();
const TDozDataFunc* GetDataFunc(int32_t Index);

// ---- the bodies. x: a number (GetDouble), n: an integer (GetInteger), s: a text.
void DataFuncAbs(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType);
// The smallest (largest) whole number >= x (<= x) as float; null outside the 32-bit range.
void DataFuncCeiling(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                     const TDozDataType& XType);
void DataFuncFloor(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                   const TDozDataType& XType);
void DataFuncFrac(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                  const TDozDataType& XType);
// The integer part as a 64-bit integer; error 81 beyond the 64-bit range.
void DataFuncInt(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType);
// x rounded to n decimals, halves to even, in extended precision; n outside -20..20 raises
// EMathError "Invalid argument".
void DataFuncRound(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                   const TDozDataType& XType, const TDozDataValue& N, const TDozDataType& NType);
// Null for x < 0.
void DataFuncSqrt(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                  const TDozDataType& XType);
// Natural logarithm; null for x <= 0.
void DataFuncLog(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType);
void DataFuncExp(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType);
void DataFuncSin(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType);
void DataFuncCos(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType);
void DataFuncArcTan(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                    const TDozDataType& XType);
// 0 <= r < n from the process-wide generator; 0 for n <= 0, n capped at 2^32 - 1.
void DataFuncRandom(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& N,
                    const TDozDataType& NType);
// The float value of s with '.' as decimal separator (EConvertError "Invalid double: ...").
void DataFuncRealVal(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                     const TDozDataType& SType);
// One character whose code is the low 16 bits of n.
void DataFuncChr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& N,
                 const TDozDataType& NType);
// The code of the first character; null for an empty text.
void DataFuncAscii(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                   const TDozDataType& SType);
// Characters of a string value; for any other type the characters of its text form.
void DataFuncLen(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                 const TDozDataType& SType);
void DataFuncUpper(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                   const TDozDataType& SType);
void DataFuncLower(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                   const TDozDataType& SType);
// Count characters from the 1-based Start (to the end for a negative Count); empty when Start
// is outside the text. 8-bit texts are cut as 8-bit, UTF-16 texts as UTF-16.
void DataFuncSubString(TDozDataValue& Result, const TDozDataType& ResultType,
                       const TDozDataValue& S, const TDozDataType& SType,
                       const TDozDataValue& Start, const TDozDataType& StartType,
                       const TDozDataValue& Count, const TDozDataType& CountType);
// Trim the first character of Chars (a blank when empty) from both ends, the start or the end.
void DataFuncTrimBoth(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                      const TDozDataType& SType, const TDozDataValue& Chars,
                      const TDozDataType& CharsType);
void DataFuncTrimLeading(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& S, const TDozDataType& SType,
                         const TDozDataValue& Chars, const TDozDataType& CharsType);
void DataFuncTrimTrailing(TDozDataValue& Result, const TDozDataType& ResultType,
                          const TDozDataValue& S, const TDozDataType& SType,
                          const TDozDataValue& Chars, const TDozDataType& CharsType);
// Every Old in s replaced by New, left to right, case-sensitive.
void DataFuncExchange(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                      const TDozDataType& SType, const TDozDataValue& Old,
                      const TDozDataType& OldType, const TDozDataValue& New,
                      const TDozDataType& NewType);
// s extended to Count characters by repeating Pattern.
void DataFuncFillStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                     const TDozDataType& SType, const TDozDataValue& Pattern,
                     const TDozDataType& PatternType, const TDozDataValue& Count,
                     const TDozDataType& CountType);
// s repeated n times.
void DataFuncNTimes(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                    const TDozDataType& SType, const TDozDataValue& N, const TDozDataType& NType);
// x formatted: Width, Decimals, thousands separator C1, fill character C2 (a blank when empty),
// decimal separator C3 ('.' when empty). An enumeration gives its value name.
void DataFuncStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                 const TDozDataType& XType, const TDozDataValue& Width,
                 const TDozDataType& WidthType, const TDozDataValue& Decimals,
                 const TDozDataType& DecimalsType, const TDozDataValue& C1,
                 const TDozDataType& C1Type, const TDozDataValue& C2, const TDozDataType& C2Type,
                 const TDozDataValue& C3, const TDozDataType& C3Type);
// The digits of the integer part of x as English words joined by '*'.
void DataFuncDigitStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& X,
                      const TDozDataType& XType);
// 1-based position of Sub in s, 0 when absent; as 8-bit texts when Sub's type is one.
void DataFuncPos(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& Sub,
                 const TDozDataType& SubType, const TDozDataValue& S, const TDozDataType& SType);
// Occurrences of Sub in s, overlapping ones counted.
void DataFuncScan(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& Sub,
                  const TDozDataType& SubType, const TDozDataValue& S, const TDozDataType& SType);
void DataFuncLeftStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                     const TDozDataType& SType, const TDozDataValue& N, const TDozDataType& NType);
void DataFuncRightStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& S,
                      const TDozDataType& SType, const TDozDataValue& N, const TDozDataType& NType);
// Upper-case hexadecimal of the 64-bit n with at least min(Digits, 16) digits.
void DataFuncHexStr(TDozDataValue& Result, const TDozDataType& ResultType, const TDozDataValue& N,
                    const TDozDataType& NType, const TDozDataValue& Digits,
                    const TDozDataType& DigitsType);
void DataFuncCurrentDate(TDozDataValue& Result, const TDozDataType& ResultType);
void DataFuncCurrentTime(TDozDataValue& Result, const TDozDataType& ResultType);
void DataFuncCurrentTimestamp(TDozDataValue& Result, const TDozDataType& ResultType);
// A time stamp of the date and the time's milliseconds.
void DataFuncCombineDateTime(TDozDataValue& Result, const TDozDataType& ResultType,
                             const TDozDataValue& Date, const TDozDataType& DateType,
                             const TDozDataValue& Time, const TDozDataType& TimeType);
// Error 137 with "year-month-day" for no valid date.
void DataFuncMakeDate(TDozDataValue& Result, const TDozDataType& ResultType,
                      const TDozDataValue& Year, const TDozDataType& YearType,
                      const TDozDataValue& Month, const TDozDataType& MonthType,
                      const TDozDataValue& Day, const TDozDataType& DayType);
// Error 140 with "hour:minute:second.ms" for no valid time.
void DataFuncMakeTime(TDozDataValue& Result, const TDozDataType& ResultType,
                      const TDozDataValue& Hour, const TDozDataType& HourType,
                      const TDozDataValue& Minute, const TDozDataType& MinuteType,
                      const TDozDataValue& Second, const TDozDataType& SecondType,
                      const TDozDataValue& Ms, const TDozDataType& MsType);
// The date as MakeDate (137 first), the time as MakeTime (140).
void DataFuncMakeDateTime(TDozDataValue& Result, const TDozDataType& ResultType,
                          std::span<const TDozDataValue* const, 7> Values,
                          std::span<const TDozDataType* const, 7> Types);
// TimeMsToStr with precision 3 for 0, 2 below 2, 4 above 4, else the value.
void DataFuncTimeStr(TDozDataValue& Result, const TDozDataType& ResultType,
                     const TDozDataValue& Time, const TDozDataType& TimeType,
                     const TDozDataValue& Precision, const TDozDataType& PrecisionType);
void DataFuncDateStr(TDozDataValue& Result, const TDozDataType& ResultType,
                     const TDozDataValue& Date, const TDozDataType& DateType);
void DataFuncDateTimeStr(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Stamp, const TDozDataType& StampType,
                         const TDozDataValue& Precision, const TDozDataType& PrecisionType);
void DataFuncNewGuid(TDozDataValue& Result, const TDozDataType& ResultType);
void DataFuncExtractYear(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Date, const TDozDataType& DateType);
void DataFuncExtractMonth(TDozDataValue& Result, const TDozDataType& ResultType,
                          const TDozDataValue& Date, const TDozDataType& DateType);
void DataFuncExtractDay(TDozDataValue& Result, const TDozDataType& ResultType,
                        const TDozDataValue& Date, const TDozDataType& DateType);
// ISO 8601 week.
void DataFuncExtractWeek(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Date, const TDozDataType& DateType);
// 1 Monday .. 7 Sunday.
void DataFuncExtractWeekDay(TDozDataValue& Result, const TDozDataType& ResultType,
                            const TDozDataValue& Date, const TDozDataType& DateType);
// The long day name of the format settings.
void DataFuncExtractWeekDayName(TDozDataValue& Result, const TDozDataType& ResultType,
                                const TDozDataValue& Date, const TDozDataType& DateType);
// Parts of the time of day of a time (code 13) or a time stamp (anything else).
void DataFuncExtractHour(TDozDataValue& Result, const TDozDataType& ResultType,
                         const TDozDataValue& Time, const TDozDataType& TimeType);
void DataFuncExtractMinute(TDozDataValue& Result, const TDozDataType& ResultType,
                           const TDozDataValue& Time, const TDozDataType& TimeType);
void DataFuncExtractSecond(TDozDataValue& Result, const TDozDataType& ResultType,
                           const TDozDataValue& Time, const TDozDataType& TimeType);
void DataFuncExtractMillisecond(TDozDataValue& Result, const TDozDataType& ResultType,
                                const TDozDataValue& Time, const TDozDataType& TimeType);

}  // namespace doz
