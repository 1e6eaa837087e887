// dwDateTime: the engine's own date and time forms, independent of the platform's floating
// date-time — the packed date (year × 512 + month × 32 + day, 0 = no date), the time of day as a
// count of 100-ns units, the time stamp (packed date plus milliseconds) and the engine day
// number (proleptic Gregorian, year 0 exists and is a leap year, 0001-01-01 = day 367). Also the
// text of these forms in both directions and the two unit-wide format settings.
//
// Every conversion between these forms and the platform's TDateTime / TTimeStamp lives here.
// The only state is the pair of format settings (atomic; set at start-up). Parsers report bad
// text through their result and raise nothing.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// A time stamp: packed date and milliseconds since midnight (valid 0..86 399 999). Stored in
// record fields and index keys in this order.
struct TDozTimeStamp {
  int32_t Date = 0;
  int32_t Time = 0;
};

// Units of a time value (100 ns) per day, millisecond, second and minute; part of stored formats.
constexpr int64_t kTimeUnitsPerDay = 864000000000;
constexpr int64_t kTimeUnitsPerMs = 10000;
constexpr int32_t kMsPerDay = 86400000;
// Engine day number minus this offset is the platform's time-stamp day count (0001-01-01 = 1).
constexpr int32_t kSysDateOffset = 366;
// The packed date of 0001-01-01.
constexpr int32_t kFirstPackedDate = 1 * 512 + 1 * 32 + 1;

// ---- packed dates and day numbers ----
// Year × 512 + Month × 32 + Day, no checks.
int32_t EncodePackedDate(int32_t Year, int32_t Month, int32_t Day);
// The packed date, or -1 unless year 1..9999, month 1..12 and day 1..the month's length.
int32_t EncodeDateChecked(int32_t Year, int32_t Month, int32_t Day);
// The fields of a packed date; 0 gives year 0, month 1, day 0.
void DecodeDateValue(int32_t Date, int32_t& Year, int32_t& Month, int32_t& Day);
int32_t GetDateYear(int32_t Date);
int32_t GetDateMonth(int32_t Date);
int32_t GetDateDay(int32_t Date);
// 28..31 (February 29 in leap years); 0 for a month outside 1..12.
int32_t DaysInMonthOf(int32_t Year, int32_t Month);
// Divisible by 4 and not by 100, or by 400 (year 0 included).
bool IsLeapYearDoz(int32_t Year);
// Leap years before Year, counting year 0: 0 for year 0 and below.
int32_t LeapDaysBefore(int32_t Year);
// Engine day number of a packed date and back: exact inverses over valid dates; 0 stays 0; a
// negative argument is taken by its absolute value.
int32_t DateToDayNumber(int32_t Date);
int32_t DayNumberToDate(int32_t DayNumber);
// max(N − 366, 1) and D + 366: to and from the platform's time-stamp day count.
int32_t DayNumberToSysDate(int32_t DayNumber);
int32_t SysDateToDayNumber(int32_t SysDate);
// Today's packed date (local time).
int32_t GetCurrentDate();
// The long day name of a day number (the platform's current settings).
String GetDayName(int32_t DayNumber);
// ISO 8601 week (Monday to Sunday; week 1 holds 4 January) of a packed date; 0 for a date <= 0.
int32_t GetWeekOfYear(int32_t Date);

// ---- time values (100-ns units since midnight; negative = no time) ----
// The current time of day (local time).
int64_t GetCurrentTime();
int32_t GetTimeHour(int64_t T);         // T div 36 000 000 000 (not reduced to a day)
int32_t GetTimeMinute(int64_t T);       // 0..59
int32_t GetTimeSecond(int64_t T);       // 0..59
int32_t GetTimeMillisecond(int64_t T);  // 0..999
// The parts of T; Rest is the remaining 100-ns units (0..9999).
void DecodeTimeValue(int64_t T, int32_t& Hour, int32_t& Minute, int32_t& Second,
                     int32_t& Millisecond, int32_t& Rest);
int64_t TimeToMs(int64_t T);   // T div 10 000
int64_t MsToTime(int64_t Ms);  // Ms × 10 000
double TimeToMinutes(int64_t T);
int64_t TimeToWholeMinutes(int64_t T);
// Round(Minutes × 600 000 000), halves to even.
int64_t MinutesToTime(double Minutes);
// T moved by Minutes, wrapped into one day (0 up to, not including, one day).
int64_t TimeAddMinutes(double Minutes, int64_t T);
// Milliseconds since midnight, or -1 unless hour 0..23, minute and second 0..59, ms 0..999.
int32_t EncodeTimeMsChecked(int32_t Hour, int32_t Minute, int32_t Second, int32_t Millisecond);
void DecodeTimeMs(int32_t Ms, int32_t& Hour, int32_t& Minute, int32_t& Second,
                  int32_t& Millisecond);

// ---- time stamps ----
void MakeTimeStamp(int32_t Date, int32_t Time, TDozTimeStamp& TS);
// Date from the day number, Time = TimeToMs(T).
void DayNumberToTimeStamp(int32_t DayNumber, int64_t T, TDozTimeStamp& TS);
// As DayNumberToTimeStamp with day number 0.
void TimeToTimeStamp(int64_t T, TDozTimeStamp& TS);
// -1, 0, 1 by Date (signed), then Time. A Time outside one day raises EdwPreconditionFailed
// "Invalid time stamp in CompareTimeStamps".
int CompareTimeStamps(const TDozTimeStamp& A, const TDozTimeStamp& B);
// TS moved by Ms milliseconds (either direction) across days.
void TimeStampAddMs(const TDozTimeStamp& TS, TDozTimeStamp& Result, int64_t Ms);
// A − B in milliseconds.
int64_t TimeStampDiffMs(const TDozTimeStamp& A, const TDozTimeStamp& B);
// Day number plus the time as a fraction of a day, and back (Time rounded half to even; a
// fraction that rounds to a whole day gives midnight of the next day).
double TimeStampToDayFloat(const TDozTimeStamp& TS);
TDozTimeStamp DayFloatToTimeStamp(double X);
// From and to the platform's TDateTime. A date part before 1899-12-30 takes its time backwards,
// as TDateTime does. DozTimeStampToDateTime raises EConvertError for a Date that is no valid
// date (Date <= 0 gives day 0).
TDozTimeStamp DateTimeToDozTimeStamp(TDateTime DT);
TDateTime DozTimeStampToDateTime(const TDozTimeStamp& TS);
// From and to the platform's TTimeStamp (day count 0001-01-01 = 1). RoundToSeconds rounds Time
// to whole seconds, halves up; a time rounded to a whole day is midnight of the next day. A
// platform time stamp outside 0001-01-01 to 9999-12-31 or a time outside one day (also after
// rounding on the last day) raises EConvertError "'<date>.<time>' is not a valid timestamp".
void DozTimeStampToSysTimeStamp(const TDozTimeStamp& TS, TTimeStamp& SysTS);
void SysTimeStampToDozTimeStamp(const TTimeStamp& SysTS, bool RoundToSeconds, TDozTimeStamp& TS);

// ---- the platform's current format settings ----
String GetShortDateFormat();
String GetShortTimeFormat();
String GetLongTimeFormat();
String GetLongDayName(int32_t Index);  // 1 = Sunday .. 7; empty outside
char16_t GetDecimalSeparator();

// ---- format settings and text ----
// Sets the unit-wide date format (0 dd.mm.yyyy, 1 d.mm.yy, 2 m/d/yy, 3 yyyy-mm-dd, -1 the
// system's short date format) and time format (0 hh..., 1 h... with ',' before ms, 2 am/pm,
// 3 h..., -1 the system's formats). Both are 3 after start-up.
void SetDateTimeFormats(int16_t DateFormat, int16_t TimeFormat);
// The date pattern of the current date format setting.
String DateFormatText();
// The time pattern of the current time format setting for Precision 1 (hours) .. 4 (ms);
// precisions outside 1..4 are taken as the nearest of them.
String TimeFormatText(int32_t Precision);
// The date in the setting's pattern; empty for year 0 or a date that cannot be encoded.
String FormatDateValue(int32_t Date);
// "dd.mm.yyyy" digit by digit, whatever the settings; empty for year 0.
String DateValueToFixedStr(int32_t Date);
// Milliseconds since midnight in the setting's time pattern of Precision.
String TimeMsToStr(int32_t Ms, int32_t Precision);
// "hh", "hh:nn", "hh:nn:ss", "hh:nn:ss.zzz" for precision 1, 2, 3, 4 and above, whatever the
// settings; empty for a negative time or a precision below 1.
String FormatTimeValue(int32_t Precision, int64_t T);
// FormatDateValue, a blank ('_' when both settings are 0) and TimeMsToStr; empty without date.
String FormatTimeStamp(const TDozTimeStamp& TS, int32_t Precision);
// DateValueToFixedStr, '_' when that is not empty, then FormatTimeValue.
String FormatTimeStampFixed(const TDozTimeStamp& TS, int32_t Precision);

// ---- parsers: 0 = valid, 1 = invalid (the outputs are then 0) ----
// "d.m.y", "y-m-d" or "m/d/y"; a year of at most two digits gets a century (below 30: 2000s,
// else 1900s); empty text gives Date 0. A year above 9999 is invalid (never wrapped).
int StrToDateValue(std::u16string_view S, int32_t& Date);
// "h[:m[:s[.f]]]" with f whole milliseconds, optionally followed by " AM"/" PM" (any case;
// hours 1..12); "24:00" (all else 0) is the end of the day.
int StrToTimeMs(std::u16string_view S, int32_t& Ms);
int StrToTimeValue(std::u16string_view S, int64_t& T);
// Date and time separated by the first '_', else the first blank; a text with ':' and no
// separator is a time on 0001-01-01, any other text a date at 00:00.
int StrToTimeStamp(std::u16string_view S, TDozTimeStamp& TS);

}  // namespace doz
