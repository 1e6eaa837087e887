// DateTime: TDateTime (days since 1899-12-30 as a double, the time of day as its fraction) with
// the platform's encoding, decoding, clock and text functions, and TTimeStamp. Text follows
// TFormatSettings (the Hungarian process default unless a settings object is passed).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace rtl {

using TDateTime = double;  // days since 1899-12-30 00:00; fraction = time of day

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = 24 * 60;
constexpr int SecsPerDay = 24 * 60 * 60;
constexpr int MSecsPerDay = SecsPerDay * 1000;
constexpr int DateDelta = 693594;  // days from 0001-01-01 (TTimeStamp day 1) to 1899-12-31

// A date as days since 0001-01-01 plus one, and a time as milliseconds since midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

// ---- encoding and decoding ----
bool IsLeapYear(uint16_t year);
uint16_t DaysInAMonth(uint16_t year, uint16_t month);  // 28..31; 0 for a bad month
uint16_t DaysInMonth(TDateTime value);                 // days of the month `value` lies in
// Raise EConvertError "Érvénytelen dátumösszetevő" / "Érvénytelen időösszetevő".
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& value);
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);
bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& value);
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
// Also gives the day of the week (1 = Sunday); answers IsLeapYear(year).
bool DecodeDateFully(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day,
                     uint16_t& dayOfWeek);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
int DayOfWeek(TDateTime value);  // 1 = Sunday .. 7 = Saturday

TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'<date>.<time>' nem érvényes időbélyeg" for a day number below 1 or a
// time outside one day.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// ---- clock (local time) ----
TDateTime Now();
TDateTime Date();
TDateTime Time();

// ---- text ----
// Pattern letters: c d dd ddd dddd ddddd dddddd e ee m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm / : and '...' "..." literals; 'm' right after an hour means minutes.
String FormatDateTime(std::u16string_view format, TDateTime value);
String FormatDateTime(std::u16string_view format, TDateTime value, const TFormatSettings& settings);
String DateToStr(TDateTime value);  // ShortDateFormat
String DateToStr(TDateTime value, const TFormatSettings& settings);
String TimeToStr(TDateTime value);  // LongTimeFormat
String TimeToStr(TDateTime value, const TFormatSettings& settings);
String DateTimeToStr(TDateTime value);  // date, then the time unless it is midnight
String DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Parse the date in ShortDateFormat's order of year, month and day with DateSeparator (a missing
// year means this year; two-digit years follow TwoDigitYearCenturyWindow). Raise EConvertError
// "'<s>' nem érvényes dátum" / "... idő" / "... dátum és idő".
TDateTime StrToDate(std::u16string_view s);
TDateTime StrToDate(std::u16string_view s, const TFormatSettings& settings);
bool TryStrToDate(std::u16string_view s, TDateTime& value);
bool TryStrToDate(std::u16string_view s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToTime(std::u16string_view s);
TDateTime StrToTime(std::u16string_view s, const TFormatSettings& settings);
bool TryStrToTime(std::u16string_view s, TDateTime& value);
bool TryStrToTime(std::u16string_view s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateTime(std::u16string_view s);
TDateTime StrToDateTime(std::u16string_view s, const TFormatSettings& settings);
bool TryStrToDateTime(std::u16string_view s, TDateTime& value);
bool TryStrToDateTime(std::u16string_view s, TDateTime& value, const TFormatSettings& settings);

}  // namespace rtl
