// dwDateTime: packed dates, time values, time stamps, day numbers and their texts (see
// dwDateTime.h).
#include "engine/foundation/dwDateTime.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "engine/foundation/dwContainers.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlMath.h"

namespace doz {

namespace {

constexpr int32_t kMsPerHour = 3600000;
constexpr int32_t kMsPerMinute = 60000;
constexpr int32_t kMsPerSecond = 1000;
// Time values count in units of 100 nanoseconds, so one second is 10 000 000 units. Time stamps
// use whole milliseconds instead; TimeToMs and MsToTime convert between the two.
constexpr int64_t kTimeUnitsPerHour = 36000000000;
constexpr int64_t kTimeUnitsPerMinute = 600000000;
constexpr int64_t kTimeUnitsPerSecond = 10000000;

// Days of the months before month m (index m − 1) in a common year.
constexpr int32_t kDaysBeforeMonth[13] = {0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365};

// The unit-wide format settings; 3 (ISO date, "h:nn") until start-up sets them.
std::atomic<int16_t> GDateFormat{3};
// Both settings are atomics, so texts may be formatted on one thread while another changes the
// formats. They guard no other data, which is why relaxed loads and stores are enough.
std::atomic<int16_t> GTimeFormat{3};

// Days of the years 0 .. Year − 1 (year 0 a leap year).
int64_t DaysBeforeYear(int64_t Year) {
  if (Year <= 0) return 0;
  // Leap years are counted up to Year − 1 by the Gregorian rule, and the final 1 adds the leap day
  // of year 0, which the divisions miss. For 2024: 738760 + 505 − 20 + 5 + 1 = 739251 days. Year 1
  // gives 366, the length of year 0.
  const int64_t P = Year - 1;
  return Year * 365 + P / 4 - P / 100 + P / 400 + 1;
}

// Days of the months 1 .. Month − 1 of Year (months past December count as December's end).
int32_t DaysBeforeMonthOf(int32_t Year, int32_t Month) {
  // Month 13 is a legal argument and gives the length of the whole year without a leap day of its
  // own in the table. The clamp keeps the index inside the 13 entries for the month field of a
  // packed date, which can hold 0 to 15.
  const int32_t M = std::clamp(Month, 1, 13);
  return kDaysBeforeMonth[M - 1] + (M > 2 && IsLeapYearDoz(Year) ? 1 : 0);
}

// Appends Value with at least Width digits (Value >= 0).
void AppendDigits(String& Out, int64_t Value, int Width) {
  String Digits;
  // The body runs at least once so that 0 yields the digit "0". Width is only a minimum: 7 with
  // width 2 becomes "07", while 123 with width 2 stays "123".
  do {
    Digits.insert(Digits.begin(), static_cast<char16_t>(u'0' + Value % 10));
    Value /= 10;
  } while (Value > 0);
  if (static_cast<int>(Digits.size()) < Width) Out.append(Width - Digits.size(), u'0');
  Out += Digits;
}

}  // namespace

// ---- packed dates and day numbers ----

int32_t EncodePackedDate(int32_t Year, int32_t Month, int32_t Day) {
  // The day takes the low 5 bits, the month the next 4, and the year the rest, so valid packed
  // dates compare in calendar order. 15 March 2024 is 2024 * 512 + 3 * 32 + 15 = 1036399. Nothing
  // is range-checked here; unsigned arithmetic keeps extreme arguments from being a signed
  // overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(Year) * 512u +
                              static_cast<uint32_t>(Month) * 32u + static_cast<uint32_t>(Day));
}

// Returns the packed date, or -1 for a date the calendar does not have. A valid result is at least
// 545 (1 January of year 1), so it can be confused neither with -1 nor with the empty date 0.
int32_t EncodeDateChecked(int32_t Year, int32_t Month, int32_t Day) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return -1;
  if (Day < 1 || Day > DaysInMonthOf(Year, Month)) return -1;
  return EncodePackedDate(Year, Month, Day);
}

void DecodeDateValue(int32_t Date, int32_t& Year, int32_t& Month, int32_t& Day) {
  Year = Date >> 9;
  // The empty date 0 decodes to year 0, month 1, day 0. Its day of 0 keeps it from passing as a
  // real date; GetDateMonth makes the same exception and must stay in step.
  Month = Date == 0 ? 1 : (Date >> 5) & 15;
  Day = Date & 31;
}

int32_t GetDateYear(int32_t Date) {
  return Date >> 9;
}

int32_t GetDateMonth(int32_t Date) {
  return Date == 0 ? 1 : (Date >> 5) & 15;
}

int32_t GetDateDay(int32_t Date) {
  return Date & 31;
}

// A month's length is the difference of two neighbouring table entries; December uses the closing
// 365 − 334 = 31. An invalid month has 0 days, so a range check against the result rejects every
// day from 1 up.
int32_t DaysInMonthOf(int32_t Year, int32_t Month) {
  if (Month < 1 || Month > 12) return 0;
  if (Month == 2 && IsLeapYearDoz(Year)) return 29;
  return kDaysBeforeMonth[Month] - kDaysBeforeMonth[Month - 1];
}

bool IsLeapYearDoz(int32_t Year) {
  // 2024 and 2000 are leap years and 1900 is not. Year 0 passes the rule for 400, in agreement
  // with the extra day in DaysBeforeYear.
  return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

int32_t LeapDaysBefore(int32_t Year) {
  // Subtracting 365 days for each year leaves just the leap days: for 2024, 739251 − 738760 = 491.
  // Years of 0 or less give 0.
  return static_cast<int32_t>(DaysBeforeYear(Year) - static_cast<int64_t>(std::max(Year, 0)) * 365);
}

// Day 1 is 1 January of year 0, and 0 stands for the empty date. The sign is dropped, so a
// negative packed value gives the same number as its positive counterpart. 1 January 2024 is
// 739251 + 0 + 1 = 739252.
int32_t DateToDayNumber(int32_t Date) {
  if (Date == 0) return 0;
  // Widening before taking the absolute value matters for the smallest 32-bit integer, whose
  // magnitude does not fit in 32 bits.
  const int64_t Packed = std::llabs(static_cast<int64_t>(Date));
  const int32_t Year = static_cast<int32_t>(Packed >> 9);
  const int32_t Month = static_cast<int32_t>((Packed >> 5) & 15);
  const int32_t Day = static_cast<int32_t>(Packed & 31);
  return static_cast<int32_t>(DaysBeforeYear(Year) + DaysBeforeMonthOf(Year, Month) + Day);
}

// Inverse of DateToDayNumber for real dates. As there, 0 stays the empty date and the sign is
// dropped.
int32_t DayNumberToDate(int32_t DayNumber) {
  if (DayNumber == 0) return 0;
  const int64_t Z = std::llabs(static_cast<int64_t>(DayNumber)) - 1;  // days since 0000-01-01
  // 400 Gregorian years have 146097 days, so this division estimates the year. The loops after it
  // correct the estimate until the year's first day is at or before Z and the next year's first
  // day lies after it.
  int64_t Year = Z * 400 / 146097;
  while (Year > 0 && DaysBeforeYear(Year) > Z) --Year;
  while (DaysBeforeYear(Year + 1) <= Z) ++Year;
  const int32_t DayOfYear = static_cast<int32_t>(Z - DaysBeforeYear(Year));  // 0-based
  const int32_t Y = static_cast<int32_t>(Year);
  // The search runs back from December to the last month that starts on or before the day. For day
  // number 739311, DayOfYear is 59; March 2024 starts at 60, so February (31) is taken and the day
  // is 59 − 31 + 1 = 29.
  int32_t Month = 12;
  while (Month > 1 && DaysBeforeMonthOf(Y, Month) > DayOfYear) --Month;
  return EncodePackedDate(Y, Month, DayOfYear - DaysBeforeMonthOf(Y, Month) + 1);
}

int32_t DayNumberToSysDate(int32_t DayNumber) {
  // Results below 1 are raised to 1, so day numbers at or before the offset, the empty date
  // included, all map to the platform's day 1 and do not convert back to themselves.
  return std::max(DayNumber - kSysDateOffset, 1);
}

int32_t SysDateToDayNumber(int32_t SysDate) {
  return SysDate + kSysDateOffset;
}

int32_t GetCurrentDate() {
  uint16_t Year, Month, Day;
  DecodeDate(rtl::Date(), Year, Month, Day);
  return EncodePackedDate(Year, Month, Day);
}

String GetDayName(int32_t DayNumber) {
  // In 64 bits: every 32-bit day number has its weekday, INT_MAX included.
  const auto Index = static_cast<int32_t>(((int64_t{DayNumber} + 5) % 7 + 7) % 7 + 1);
  return GetLongDayName(Index);
}

// Numbers weeks as ISO 8601 does: they start on Monday, and the days around New Year may count in
// the neighbouring year. The empty date and negative values give 0.
int32_t GetWeekOfYear(int32_t Date) {
  if (Date <= 0) return 0;
  // Day numbers N with (N + 4) mod 7 = 0 are Mondays; a week belongs to the year of its Thursday.
  auto ThursdayOf = [](int64_t N) { return N - (N + 4) % 7 + 3; };
  // Sunday 3 January 2021 is day 738159; (738159 + 4) mod 7 = 6, so its Thursday is 738156, which
  // is 31 December 2020. The week therefore belongs to 2020.
  const int64_t Thursday = ThursdayOf(DateToDayNumber(Date));
  const int32_t Year = GetDateYear(DayNumberToDate(static_cast<int32_t>(Thursday)));
  // 4 January lies in week 1 in every year, so its Thursday is the year's first. For 2020 that is
  // day 737792, and (738156 − 737792) / 7 + 1 = 53.
  const int64_t FirstThursday = ThursdayOf(DateToDayNumber(EncodePackedDate(Year, 1, 4)));
  return static_cast<int32_t>((Thursday - FirstThursday) / 7 + 1);
}

// ---- time values ----

int64_t GetCurrentTime() {
  // The whole part of Now is the date and its fraction the time of day, which is scaled to time
  // units.
  return Round(Frac(static_cast<long double>(Now())) * static_cast<long double>(kTimeUnitsPerDay));
}

int32_t GetTimeHour(int64_t T) {
  // Hours are not reduced to a day: a value of 25 hours gives 25. The smaller parts are taken
  // modulo the next larger unit.
  return static_cast<int32_t>(T / kTimeUnitsPerHour);
}

int32_t GetTimeMinute(int64_t T) {
  return static_cast<int32_t>((T / kTimeUnitsPerMinute) % 60);
}

int32_t GetTimeSecond(int64_t T) {
  return static_cast<int32_t>((T / kTimeUnitsPerSecond) % 60);
}

int32_t GetTimeMillisecond(int64_t T) {
  return static_cast<int32_t>((T / kTimeUnitsPerMs) % 1000);
}

// Splits T so that the parts add up to it again. 37 230 045 000 gives 1 hour, 2 minutes, 3
// seconds, 4 milliseconds and a rest of 5000 units, which is half a millisecond.
void DecodeTimeValue(int64_t T, int32_t& Hour, int32_t& Minute, int32_t& Second,
                     int32_t& Millisecond, int32_t& Rest) {
  Hour = GetTimeHour(T);
  Minute = GetTimeMinute(T);
  Second = GetTimeSecond(T);
  Millisecond = GetTimeMillisecond(T);
  Rest = static_cast<int32_t>(T % kTimeUnitsPerMs);
}

int64_t TimeToMs(int64_t T) {
  // The part below a millisecond is cut off, not rounded, so a time late in the day cannot turn
  // into midnight of the next.
  return T / kTimeUnitsPerMs;
}

int64_t MsToTime(int64_t Ms) {
  return Ms * kTimeUnitsPerMs;
}

double TimeToMinutes(int64_t T) {
  return static_cast<double>(T) / 10000.0 / 60000.0;
}

int64_t TimeToWholeMinutes(int64_t T) {
  // Counts completed minutes only: 900 000 000 units (90 seconds) give 1, where TimeToMinutes
  // gives 1.5.
  return T / kTimeUnitsPerMs / kMsPerMinute;
}

int64_t MinutesToTime(double Minutes) {
  return Round(static_cast<long double>(Minutes) * kTimeUnitsPerMinute);
}

int64_t TimeAddMinutes(double Minutes, int64_t T) {
  int64_t R =
      Round(static_cast<long double>(T) + static_cast<long double>(Minutes) * kTimeUnitsPerMinute);
  // The sum is wrapped into one day and the date change is lost: 23:30 plus 45 minutes gives
  // 00:15. The remainder keeps the sign of the sum, so 00:10 minus 30 minutes is -20 minutes until
  // the next line adds a day and makes it 23:40.
  R %= kTimeUnitsPerDay;
  if (R < 0) R += kTimeUnitsPerDay;
  return R;
}

// Returns milliseconds since midnight, at most 86 399 999, or -1 when a part is out of range. Zero
// is a valid result (midnight), so callers test for a negative value.
int32_t EncodeTimeMsChecked(int32_t Hour, int32_t Minute, int32_t Second, int32_t Millisecond) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
      Millisecond < 0 || Millisecond > 999)
    return -1;
  return Hour * kMsPerHour + Minute * kMsPerMinute + Second * kMsPerSecond + Millisecond;
}

void DecodeTimeMs(int32_t Ms, int32_t& Hour, int32_t& Minute, int32_t& Second,
                  int32_t& Millisecond) {
  Hour = Ms / kMsPerHour;
  Minute = (Ms / kMsPerMinute) % 60;
  Second = (Ms / kMsPerSecond) % 60;
  Millisecond = Ms % 1000;
}

// ---- time stamps ----

void MakeTimeStamp(int32_t Date, int32_t Time, TDozTimeStamp& TS) {
  TS.Date = Date;
  TS.Time = Time;
}

void DayNumberToTimeStamp(int32_t DayNumber, int64_t T, TDozTimeStamp& TS) {
  TS.Date = DayNumberToDate(DayNumber);
  TS.Time = static_cast<int32_t>(TimeToMs(T));
}

void TimeToTimeStamp(int64_t T, TDozTimeStamp& TS) {
  // Day number 0 gives the empty date, so the stamp carries a time alone.
  DayNumberToTimeStamp(0, T, TS);
}

int CompareTimeStamps(const TDozTimeStamp& A, const TDozTimeStamp& B) {
  // The order is decided by date first and time second, which is right only while each time lies
  // within one day; a time of 24 hours or more would belong to a later date.
  CheckPrecondition(A.Time >= 0 && A.Time < kMsPerDay && B.Time >= 0 && B.Time < kMsPerDay,
                    u"Invalid time stamp in CompareTimeStamps");
  if (A.Date != B.Date) return A.Date < B.Date ? -1 : 1;
  if (A.Time != B.Time) return A.Time < B.Time ? -1 : 1;
  return 0;
}

void TimeStampAddMs(const TDozTimeStamp& TS, TDozTimeStamp& Result, int64_t Ms) {
  const int64_t Sum = Ms + TS.Time;
  int64_t Time = Sum % kMsPerDay;
  int64_t Days = Sum / kMsPerDay;
  // Division truncates towards zero, so a negative sum leaves a negative time. Going back 1 ms
  // from midnight gives time -1 and 0 days, corrected here to 86 399 999 and -1 day.
  if (Time < 0) {
    Time += kMsPerDay;
    --Days;
  }
  // TS is read for the last time here, before Result is written, so both parameters may name the
  // same stamp.
  const int64_t DayNumber = Days + DateToDayNumber(TS.Date);
  Result.Time = static_cast<int32_t>(Time);
  Result.Date = DayNumberToDate(static_cast<int32_t>(DayNumber));
}

int64_t TimeStampDiffMs(const TDozTimeStamp& A, const TDozTimeStamp& B) {
  // The difference of the days is widened to 64 bits before the multiplication; in 32 bits it
  // would overflow after about 24 days.
  return (static_cast<int64_t>(DateToDayNumber(A.Date)) - DateToDayNumber(B.Date)) * kMsPerDay +
         A.Time - B.Time;
}

double TimeStampToDayFloat(const TDozTimeStamp& TS) {
  // The whole part is the day number and the fraction the share of the day passed, so noon on 1
  // January 2024 is 739252.5.
  return DateToDayNumber(TS.Date) + static_cast<double>(TS.Time) / kMsPerDay;
}

TDozTimeStamp DayFloatToTimeStamp(double X) {
  int64_t Day = Trunc(X);
  int64_t Time = Round(Frac(X) * kMsPerDay);
  // A fraction within half a millisecond of the next day rounds to a whole day: that is
  // midnight of the next day, not the invalid time 86 400 000.
  if (Time >= kMsPerDay) {
    Time -= kMsPerDay;
    ++Day;
  }
  TDozTimeStamp TS;
  TS.Date = DayNumberToDate(static_cast<int32_t>(Day));
  TS.Time = static_cast<int32_t>(Time);
  return TS;
}

TDozTimeStamp DateTimeToDozTimeStamp(TDateTime DT) {
  // One rounding to whole milliseconds for date and time together, as the platform decodes.
  const TTimeStamp Sys = DateTimeToTimeStamp(DT);
  TDozTimeStamp TS;
  // The platform counts its days from another start, so the date goes through the day number, the
  // form both calendars share.
  TS.Date = DayNumberToDate(SysDateToDayNumber(Sys.Date));
  TS.Time = Sys.Time;
  return TS;
}

TDateTime DozTimeStampToDateTime(const TDozTimeStamp& TS) {
  TDateTime Day = 0;
  // A stamp without a date keeps day 0, so the result holds only the time.
  if (TS.Date > 0) {
    int32_t Year, Month, Dom;
    DecodeDateValue(TS.Date, Year, Month, Dom);
    // The fields are checked as 32-bit values first, because the casts to 16 bits below could wrap
    // a wrong year into a plausible one.
    if (EncodeDateChecked(Year, Month, Dom) < 0)
      throw EConvertError(String(u"Invalid argument to date encode"));
    Day = EncodeDate(static_cast<uint16_t>(Year), static_cast<uint16_t>(Month),
                     static_cast<uint16_t>(Dom));
  }
  const double Time = static_cast<double>(TS.Time) / kMsPerDay;
  // In a platform date-time the fraction is the time of day even when the day is negative. With
  // day -1, 06:00 is -1.25; adding the fraction would give -0.75, another moment.
  return Day < 0 ? Day - Time : Day + Time;
}

void DozTimeStampToSysTimeStamp(const TDozTimeStamp& TS, TTimeStamp& SysTS) {
  SysTS.Date = DayNumberToSysDate(DateToDayNumber(TS.Date));
  SysTS.Time = TS.Time;
}

void SysTimeStampToDozTimeStamp(const TTimeStamp& SysTS, bool RoundToSeconds, TDozTimeStamp& TS) {
  // Checked before any arithmetic: a day of the calendar, a time of one day.
  const int64_t LastDay = DateToDayNumber(EncodePackedDate(9999, 12, 31));
  const int64_t DayNumber = int64_t{SysTS.Date} + kSysDateOffset;
  int64_t Time = SysTS.Time;
  // Rounding to the nearest second can reach the end of the day: 86 399 500 becomes 86 400 000,
  // while 86 399 499 becomes 86 399 000. Carry then moves the stamp to midnight of the next day.
  if (RoundToSeconds) Time = (Time + 500) / 1000 * 1000;
  const int64_t Carry = Time >= kMsPerDay ? 1 : 0;
  // The carried day is part of the test, so rounding cannot step past 31 December 9999. TS is
  // written only after the test and is left unchanged when the exception is raised.
  if (SysTS.Date <= 0 || SysTS.Time < 0 || SysTS.Time >= kMsPerDay || DayNumber + Carry > LastDay)
    throw EConvertError(u"'" + IntToStr(SysTS.Date) + u"." + IntToStr(SysTS.Time) +
                        u"' is not a valid timestamp");
  TS.Date = DayNumberToDate(static_cast<int32_t>(DayNumber + Carry));
  TS.Time = static_cast<int32_t>(Time - Carry * kMsPerDay);
}

// ---- the platform's current format settings ----

String GetShortDateFormat() {
  return FormatSettings().ShortDateFormat;
}

String GetShortTimeFormat() {
  return FormatSettings().ShortTimeFormat;
}

String GetLongTimeFormat() {
  return FormatSettings().LongTimeFormat;
}

String GetLongDayName(int32_t Index) {
  // Day 1 is Sunday, as in the platform's table, which itself is indexed from 0. An index outside
  // 1..7 gives an empty string.
  if (Index < 1 || Index > 7) return String();
  return FormatSettings().LongDayNames[static_cast<size_t>(Index - 1)];
}

char16_t GetDecimalSeparator() {
  return FormatSettings().DecimalSeparator;
}

// ---- format settings and text ----

void SetDateTimeFormats(int16_t DateFormat, int16_t TimeFormat) {
  GDateFormat.store(DateFormat, std::memory_order_relaxed);
  GTimeFormat.store(TimeFormat, std::memory_order_relaxed);
}

// Quoted separators are literal text to FormatDateTime. An unquoted slash or colon would be
// replaced by the separator of the current locale, and the fixed formats would vary between
// machines.
String DateFormatText() {
  switch (GDateFormat.load(std::memory_order_relaxed)) {
    case -1:
      return GetShortDateFormat();
    case 0:
      return u"dd\".\"mm\".\"yyyy";
    case 1:
      return u"d\".\"mm\".\"yy";
    case 2:
      return u"m\"/\"d\"/\"yy";
    default:
      return u"yyyy\"-\"mm\"-\"dd";
  }
}

String TimeFormatText(int32_t Precision) {
  // The row is the time setting (0, 1, 2, then everything else) and the column the precision, from
  // hours alone to milliseconds. In these patterns nn stands for minutes, since mm is the month.
  static constexpr const char16_t* kPatterns[4][4] = {
      {u"hh", u"hh\":\"nn", u"hh\":\"nn\":\"ss", u"hh\":\"nn\":\"ss\".\"zzz"},
      {u"h", u"h\":\"nn", u"h\":\"nn\":\"ss", u"h\":\"nn\":\"ss\",\"zzz"},
      {u"h am/pm", u"h\":\"nn am/pm", u"h\":\"nn\":\"ss am/pm", u"h\":\"nn\":\"ss\".\"zzz am/pm"},
      {u"h", u"h\":\"nn", u"h\":\"nn\":\"ss", u"h\":\"nn\":\"ss\".\"zzz"},
  };
  const int32_t P = std::clamp(Precision, 1, 4);
  const int16_t Setting = GTimeFormat.load(std::memory_order_relaxed);
  // The platform offers just two time formats, so precisions 1 and 2 share the short one and 3 and
  // 4 the long one.
  if (Setting == -1) return P <= 2 ? GetShortTimeFormat() : GetLongTimeFormat();
  const int Row = Setting >= 0 && Setting <= 2 ? Setting : 3;
  return kPatterns[Row][P - 1];
}

// An empty or impossible date gives an empty text instead of an exception; FormatTimeStamp relies
// on this to recognise a stamp without a usable date.
String FormatDateValue(int32_t Date) {
  int32_t Year, Month, Day;
  DecodeDateValue(Date, Year, Month, Day);
  if (Year == 0 || EncodeDateChecked(Year, Month, Day) < 0) return String();
  TDateTime Value = 0;
  if (!TryEncodeDate(static_cast<uint16_t>(Year), static_cast<uint16_t>(Month),
                     static_cast<uint16_t>(Day), Value))
    return String();
  return FormatDateTime(DateFormatText(), Value);
}

// Always day.month.year with leading zeros, whatever the format settings: 15 March 2024 gives
// "15.03.2024". Only year 0 gives an empty text; the day and month are written as packed, without
// a calendar check.
String DateValueToFixedStr(int32_t Date) {
  int32_t Year, Month, Day;
  DecodeDateValue(Date, Year, Month, Day);
  if (Year == 0) return String();
  String Text;
  AppendDigits(Text, Day % 100, 2);
  Text += u'.';
  AppendDigits(Text, Month % 100, 2);
  Text += u'.';
  AppendDigits(Text, std::abs(Year) % 10000, 4);
  return Text;
}

String TimeMsToStr(int32_t Ms, int32_t Precision) {
  // FormatDateTime expects the time as a fraction of a day, so 43 200 000 ms is passed as 0.5.
  return FormatDateTime(TimeFormatText(Precision), static_cast<double>(Ms) / kMsPerDay);
}

// Independent of the format settings, with a 24-hour clock and colons. Each precision step adds
// one part and digits below it are cut off, not rounded: 09:05:59 at precision 2 is "09:05".
String FormatTimeValue(int32_t Precision, int64_t T) {
  if (T < 0 || Precision < 1) return String();
  String Text;
  AppendDigits(Text, GetTimeHour(T), 2);
  if (Precision >= 2) {
    Text += u':';
    AppendDigits(Text, GetTimeMinute(T), 2);
  }
  if (Precision >= 3) {
    Text += u':';
    AppendDigits(Text, GetTimeSecond(T), 2);
  }
  if (Precision >= 4) {
    Text += u'.';
    AppendDigits(Text, GetTimeMillisecond(T), 3);
  }
  return Text;
}

String FormatTimeStamp(const TDozTimeStamp& TS, int32_t Precision) {
  String Text = FormatDateValue(TS.Date);
  if (Text.empty()) return Text;
  // The underscore joins date and time only when both settings are 0; StrToTimeStamp accepts
  // either separator.
  const bool BothZero = GDateFormat.load(std::memory_order_relaxed) == 0 &&
                        GTimeFormat.load(std::memory_order_relaxed) == 0;
  Text += BothZero ? u'_' : u' ';
  Text += TimeMsToStr(TS.Time, Precision);
  return Text;
}

String FormatTimeStampFixed(const TDozTimeStamp& TS, int32_t Precision) {
  String Text = DateValueToFixedStr(TS.Date);
  // Without a date the text is the time alone, with no leading underscore, which StrToTimeStamp
  // would reject.
  if (!Text.empty()) Text += u'_';
  Text += FormatTimeValue(Precision, MsToTime(TS.Time));
  return Text;
}

// ---- parsers ----

namespace {

// Reads the parsers' numbers from a text: an expected separator must be the next character
// (else the number is 0 and nothing is consumed); then digits while the value is at most 9999,
// so at most five digits. The accumulator is wide enough for five digits, so a five-digit
// number keeps its value and fails the range checks instead of wrapping into a valid one.
class TNumberReader {
 public:
  explicit TNumberReader(std::u16string_view Text) : FText(Text) {}

  // A Separator of 0 means that the number starts at the current position. A missing part reads as
  // 0 without moving on, so callers can ask for optional parts in turn and detect leftover text
  // with AtEnd.
  int32_t Read(char16_t Separator, int* DigitCount = nullptr) {
    int Digits = 0;
    int32_t Value = 0;
    if (Separator == 0 || (FPos < FText.size() && FText[FPos] == Separator)) {
      if (Separator != 0) ++FPos;
      while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9' && Value <= 9999) {
        Value = Value * 10 + (FText[FPos] - u'0');
        ++FPos;
        ++Digits;
      }
    }
    if (DigitCount != nullptr) *DigitCount = Digits;
    return Value;
  }

  bool AtEnd() const { return FPos >= FText.size(); }
  std::u16string_view Rest() const { return FText.substr(FPos); }

 private:
  std::u16string_view FText;
  size_t FPos = 0;
};

constexpr int kValid = 0;
constexpr int kInvalid = 1;

}  // namespace

int StrToDateValue(std::u16string_view S, int32_t& Date) {
  // Cleared first, so each invalid text leaves the empty date. An empty text is valid and means
  // just that.
  Date = 0;
  if (S.empty()) return kValid;
  TNumberReader Reader(S);
  int32_t Year, Month, Day;
  int YearDigits = 0;
  // The separator decides the order of the parts: a dot means day.month.year, a slash
  // month/day/year, and otherwise year-month-day is expected.
  if (S.find(u'.') != std::u16string_view::npos) {
    Day = Reader.Read(0);
    Month = Reader.Read(u'.');
    Year = Reader.Read(u'.', &YearDigits);
  } else if (S.find(u'/') == std::u16string_view::npos) {
    Year = Reader.Read(0, &YearDigits);
    Month = Reader.Read(u'-');
    Day = Reader.Read(u'-');
  } else {
    Month = Reader.Read(0);
    Day = Reader.Read(u'/');
    Year = Reader.Read(u'/', &YearDigits);
  }
  if (!Reader.AtEnd() || Year > 9999) return kInvalid;
  // Years written with at most two digits fall into 1930 to 2029: 29 becomes 2029 and 30 becomes
  // 1930. The digits are counted, not the value, so "0024" stays year 24.
  if (YearDigits <= 2) Year += Year < 30 ? 2000 : 1900;
  // Year 0 packs into the empty date, which has no text to read back from.
  if (Year == 0) return kInvalid;
  if (Day == 0 || Day > 31 || Month == 0 || Month > 12) return kInvalid;
  if (Day > DaysInMonthOf(Year, Month)) return kInvalid;
  Date = EncodePackedDate(Year, Month, Day);
  return kValid;
}

int StrToTimeMs(std::u16string_view S, int32_t& Ms) {
  Ms = 0;
  TNumberReader Reader(S);
  int32_t Hour = Reader.Read(0);
  const int32_t Minute = Reader.Read(u':');
  const int32_t Second = Reader.Read(u':');
  const int32_t Fraction = Reader.Read(u'.');
  const bool PartsValid = Minute <= 59 && Second <= 59 && Fraction <= 999;
  if (Reader.AtEnd()) {
    // Hour 24 is accepted only as the exact end of the day, giving 86 400 000 ms; 24:00:01 is
    // invalid.
    const bool EndOfDay = Hour == 24 && Minute == 0 && Second == 0 && Fraction == 0;
    if (!(PartsValid && Hour <= 23) && !EndOfDay) return kInvalid;
  } else {
    const std::u16string_view Rest = Reader.Rest();
    // Anything left over must be one space and two letters, AM or PM in either case. The hour must
    // then be 1 to 12, so "13:00 PM" is invalid.
    if (Rest.size() != 3 || Rest[0] != u' ') return kInvalid;
    const bool Am = SameText(Rest.substr(1), u"AM");
    const bool Pm = SameText(Rest.substr(1), u"PM");
    if (!(Am || Pm) || !PartsValid || Hour < 1 || Hour > 12) return kInvalid;
    // On the 12-hour clock 12 comes before 1: 12 AM is hour 0, and 12 PM becomes 0 + 12 = 12.
    if (Hour == 12) Hour = 0;
    if (Pm) Hour += 12;
  }
  Ms = Hour * kMsPerHour + Minute * kMsPerMinute + Second * kMsPerSecond + Fraction;
  return kValid;
}

int StrToTimeValue(std::u16string_view S, int64_t& T) {
  int32_t Ms = 0;
  const int Result = StrToTimeMs(S, Ms);
  // Ms is still 0 when parsing failed, so T is then 0 too.
  T = MsToTime(Ms);
  return Result;
}

int StrToTimeStamp(std::u16string_view S, TDozTimeStamp& TS) {
  TS = TDozTimeStamp();
  // The underscore is looked for first. Otherwise the first space divides the text, so in "3/15/24
  // 9:05 pm" the second space stays with the time.
  size_t Separator = S.find(u'_');
  if (Separator == std::u16string_view::npos) Separator = S.find(u' ');
  if (Separator == std::u16string_view::npos) {
    if (S.find(u':') != std::u16string_view::npos) {
      int32_t Ms = 0;
      if (StrToTimeMs(S, Ms) != kValid) return kInvalid;
      // A time on its own is placed on the first packed date, not on the empty one.
      MakeTimeStamp(kFirstPackedDate, Ms, TS);
      return kValid;
    }
    int32_t Date = 0;
    if (StrToDateValue(S, Date) != kValid) return kInvalid;
    TS.Date = Date;
    return kValid;
  }
  if (Separator == 0) return kInvalid;
  int32_t Date = 0;
  if (StrToDateValue(S.substr(0, Separator), Date) != kValid) return kInvalid;
  int32_t Ms = 0;
  // A separator with nothing after it is accepted and means midnight.
  if (Separator + 1 < S.size() && StrToTimeMs(S.substr(Separator + 1), Ms) != kValid)
    return kInvalid;
  MakeTimeStamp(Date, Ms, TS);
  return kValid;
}

}  // namespace doz
