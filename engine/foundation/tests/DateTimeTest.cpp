// Tests of the engine's dates and times: packed dates, day numbers, ISO weeks, time values, time
// stamps, the fixed and setting-dependent texts and the parsers.
#include <gtest/gtest.h>

#include <limits>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwDateTime.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

namespace doz {
namespace {

// Restores the unit-wide format settings after a test that changes them.
class DateTimeFormats : public ::testing::Test {
 protected:
  // Runs after the test body even when an ASSERT ends it early, so one failing test does not
  // change the texts other tests expect.
  void TearDown() override { SetDateTimeFormats(3, 3); }
};

TEST(PackedDates, EncodeAndDecode) {
  // The year is multiplied by 512, the month by 32 and the day is added: 2014 * 512 + 8 * 32 + 1 =
  // 1031425. The first date, day 1 of month 1 of year 1, is 512 + 32 + 1 = 545.
  EXPECT_EQ(EncodePackedDate(2014, 8, 1), 1031425);
  EXPECT_EQ(kFirstPackedDate, 545);
  int32_t Y, M, D;
  DecodeDateValue(1031425, Y, M, D);
  EXPECT_EQ(Y, 2014);
  EXPECT_EQ(M, 8);
  EXPECT_EQ(D, 1);
  DecodeDateValue(0, Y, M, D);
  EXPECT_EQ(Y, 0);
  // The zero date decodes to month 1 with day 0, not to month 0.
  EXPECT_EQ(M, 1);
  EXPECT_EQ(D, 0);
  // 2000 is divisible by 400 and has a February 29; 1900 is divisible by 100 only and has none. An
  // impossible date gives -1, as do years outside 1 to 9999.
  EXPECT_EQ(EncodeDateChecked(2000, 2, 29), EncodePackedDate(2000, 2, 29));
  EXPECT_EQ(EncodeDateChecked(1900, 2, 29), -1);
  EXPECT_EQ(EncodeDateChecked(2014, 4, 31), -1);
  EXPECT_EQ(EncodeDateChecked(10000, 1, 1), -1);
  EXPECT_EQ(EncodeDateChecked(0, 1, 1), -1);
  // Year 0 counts as a leap year, which the day numbers below depend on.
  EXPECT_TRUE(IsLeapYearDoz(0));
  EXPECT_FALSE(IsLeapYearDoz(1900));
  EXPECT_EQ(DaysInMonthOf(2016, 2), 29);
  EXPECT_EQ(DaysInMonthOf(2016, 13), 0);
}

// Day 1 is January 1 of year 0. That year has 366 days, so January 1 of year 1 is day 367, and
// February 29 of year 0 is 31 + 29 = 60.
TEST(PackedDates, DayNumbers) {
  struct Case {
    int32_t Date, DayNumber;
  };
  const Case Cases[] = {
      {EncodePackedDate(1, 1, 1), 367},       {EncodePackedDate(0, 12, 31), 366},
      {EncodePackedDate(0, 1, 1), 1},         {EncodePackedDate(0, 2, 29), 60},
      {EncodePackedDate(2014, 8, 1), 735812}, {0, 0},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(DateToDayNumber(C.Date), C.DayNumber) << C.Date;
    EXPECT_EQ(DayNumberToDate(C.DayNumber), C.Date) << C.DayNumber;
  }
  EXPECT_EQ(LeapDaysBefore(0), 0);
  EXPECT_EQ(LeapDaysBefore(1), 1);
  // The sign is ignored in both directions: -367 and 367 name the same day.
  EXPECT_EQ(DayNumberToDate(-367), EncodePackedDate(1, 1, 1));
  EXPECT_EQ(DateToDayNumber(-EncodePackedDate(1, 1, 1)), 367);
}

TEST(PackedDates, DayNumbersRoundTripOverEveryDayOfFourCenturies) {
  // Both conversions are compared with a counter that goes up by one per calendar day. The range
  // includes the leap year 2000 and the common years 1900, 2100, 2200 and 2300.
  int32_t Expected = DateToDayNumber(EncodePackedDate(1899, 12, 25));
  for (int32_t Year = 1899; Year <= 2301; ++Year)
    for (int32_t Month = 1; Month <= 12; ++Month)
      for (int32_t Day = 1; Day <= DaysInMonthOf(Year, Month); ++Day) {
        if (Year == 1899 && (Month < 12 || Day < 25)) continue;
        const int32_t Date = EncodePackedDate(Year, Month, Day);
        // ASSERT stops at the first wrong day; otherwise one slip would be reported again for each
        // day after it.
        ASSERT_EQ(DateToDayNumber(Date), Expected) << Year << "-" << Month << "-" << Day;
        ASSERT_EQ(DayNumberToDate(Expected), Date);
        ++Expected;
      }
}

TEST(PackedDates, SysDayCountMatchesThePlatform) {
  const int32_t Date = EncodePackedDate(2014, 8, 1);
  const TTimeStamp Sys = DateTimeToTimeStamp(EncodeDate(2014, 8, 1));
  EXPECT_EQ(DateToDayNumber(Date) - kSysDateOffset, Sys.Date);
  EXPECT_EQ(DayNumberToSysDate(DateToDayNumber(Date)), Sys.Date);
  EXPECT_EQ(SysDateToDayNumber(Sys.Date), DateToDayNumber(Date));
  // Day 10 lies in year 0, before the platform's first day, and is given as day 1 instead of a
  // number below it.
  EXPECT_EQ(DayNumberToSysDate(10), 1);
}

TEST(PackedDates, IsoWeeks) {
  // An ISO week belongs to the year that holds its Thursday. January 1, 2016 was a Friday and so
  // still in week 53 of 2015, while Monday, December 29, 2014 already opens week 1 of 2015.
  struct Case {
    int32_t Year, Month, Day, Week;
  };
  const Case Cases[] = {
      {2015, 1, 1, 1},    {2016, 1, 1, 53}, {2016, 1, 4, 1},  {2014, 12, 29, 1},
      {2020, 12, 31, 53}, {2021, 1, 3, 53}, {2014, 8, 1, 31}, {2018, 12, 31, 1},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(GetWeekOfYear(EncodePackedDate(C.Year, C.Month, C.Day)), C.Week)
        << C.Year << "-" << C.Month << "-" << C.Day;
  EXPECT_EQ(GetWeekOfYear(0), 0);
}

TEST(PackedDates, DayNameFollowsTheWeekday) {
  // 2014-08-01 was a Friday (index 6 counting from Sunday).
  EXPECT_EQ(GetDayName(DateToDayNumber(EncodePackedDate(2014, 8, 1))), GetLongDayName(6));
  // Two days later is a Sunday, index 1, so the index wraps after Saturday, index 7.
  EXPECT_EQ(GetDayName(DateToDayNumber(EncodePackedDate(2014, 8, 3))), GetLongDayName(1));
  // Every 32-bit day number has its weekday, the extremes included (no signed overflow).
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Day numbers divisible by 7 are Fridays, as 735812 for 2014-08-01 shows. INT_MAX leaves a
  // remainder of 1 and is a Saturday; INT_MIN leaves 5 when the remainder is taken as positive,
  // and five days after Friday is Wednesday, index 4.
  EXPECT_EQ(GetDayName(kMax), GetLongDayName(7));
  EXPECT_EQ(GetDayName(kMax), GetDayName(kMax - 7));
  EXPECT_EQ(GetDayName(kMin), GetLongDayName(4));
  EXPECT_EQ(GetDayName(kMin), GetDayName(kMin + 7));
}

TEST(TimeValues, PartsAndConversions) {
  // A time value has 10000 units per millisecond. 12 * 3600000 + 34 * 60000 + 56 * 1000 + 789 =
  // 45296789, and the extra 1234 units are less than one millisecond, so they must come back as
  // the rest.
  const int64_t T = MsToTime(45296789) + 1234;  // 12:34:56.789 and 1234 units
  int32_t H, M, S, Ms, Rest;
  DecodeTimeValue(T, H, M, S, Ms, Rest);
  EXPECT_EQ(H, 12);
  EXPECT_EQ(M, 34);
  EXPECT_EQ(S, 56);
  EXPECT_EQ(Ms, 789);
  EXPECT_EQ(Rest, 1234);
  EXPECT_EQ(TimeToMs(T), 45296789);
  EXPECT_EQ(TimeToWholeMinutes(T), 754);
  // 90 seconds of 10000000 units each.
  EXPECT_EQ(MinutesToTime(1.5), 900000000);
  // Adding minutes stays within one day: 23:00 plus 90 minutes is 00:30, 00:30 minus 90 minutes is
  // 23:00, and a full day of 1440 minutes changes nothing.
  EXPECT_EQ(TimeAddMinutes(90, MsToTime(23 * 3600000)), MsToTime(30 * 60000));
  EXPECT_EQ(TimeAddMinutes(-90, MsToTime(30 * 60000)), MsToTime(23 * 3600000));
  EXPECT_EQ(TimeAddMinutes(-1440, 0), 0);
  EXPECT_EQ(EncodeTimeMsChecked(23, 59, 59, 999), 86399999);
  EXPECT_EQ(EncodeTimeMsChecked(24, 0, 0, 0), -1);
  DecodeTimeMs(86399999, H, M, S, Ms);
  // Packs the three parts into one number, 23 59 59, to check them together.
  EXPECT_EQ(H * 10000 + M * 100 + S, 235959);
}

TEST(TimeStamps, ArithmeticAndComparison) {
  TDozTimeStamp A, B, R;
  MakeTimeStamp(EncodePackedDate(2014, 3, 1), 0, A);
  MakeTimeStamp(EncodePackedDate(2014, 2, 28), 23 * 3600000, B);
  // 2014 has no February 29, so 23:00 on February 28 is one hour before midnight of March 1.
  EXPECT_EQ(TimeStampDiffMs(A, B), 3600000);
  EXPECT_EQ(CompareTimeStamps(A, B), 1);
  EXPECT_EQ(CompareTimeStamps(B, A), -1);
  EXPECT_EQ(CompareTimeStamps(A, A), 0);
  TimeStampAddMs(B, R, 3600000);
  EXPECT_EQ(R.Date, A.Date);
  EXPECT_EQ(R.Time, 0);
  // One millisecond before midnight must borrow a day: the time becomes 86399999 and the date goes
  // back over the month's end.
  TimeStampAddMs(A, R, -1);
  EXPECT_EQ(R.Date, B.Date);
  EXPECT_EQ(R.Time, 86399999);
  // A time must be below 86400000; the first value outside the day is used here, and comparing it
  // raises instead of giving an order.
  TDozTimeStamp Bad{A.Date, 86400000};
  EXPECT_THROW(CompareTimeStamps(A, Bad), EdwPreconditionFailed);
  const TDozTimeStamp F = DayFloatToTimeStamp(TimeStampToDayFloat(B));
  EXPECT_EQ(F.Date, B.Date);
  EXPECT_EQ(F.Time, B.Time);
  // A fraction that rounds to a whole day is the next midnight, never the time 86 400 000.
  const TDozTimeStamp Late = DayFloatToTimeStamp(DateToDayNumber(B.Date) + 0.9999999999);
  EXPECT_EQ(Late.Date, A.Date);
  EXPECT_EQ(Late.Time, 0);
  // Day number 367 is the first packed date, and the time value is brought back to milliseconds.
  DayNumberToTimeStamp(367, MsToTime(5000), R);
  EXPECT_EQ(R.Date, kFirstPackedDate);
  EXPECT_EQ(R.Time, 5000);
}

TEST(TimeStamps, PlatformConversions) {
  const TDateTime DT = EncodeDate(2014, 8, 1) + EncodeTime(10, 15, 30, 250);
  const TDozTimeStamp TS = DateTimeToDozTimeStamp(DT);
  EXPECT_EQ(TS.Date, EncodePackedDate(2014, 8, 1));
  EXPECT_EQ(TS.Time, 36930250);
  // The tolerance of 1e-9 day is under a tenth of a millisecond, so an error of one whole
  // millisecond would still be noticed.
  EXPECT_NEAR(DozTimeStampToDateTime(TS), DT, 1e-9);
  // Before 1899-12-30 the time part runs backwards.
  const TDozTimeStamp Old{EncodePackedDate(1899, 12, 29), 43200000};
  // December 29, 1899 is day -1, and noon is subtracted rather than added: -1 - 0.5 = -1.5.
  EXPECT_DOUBLE_EQ(DozTimeStampToDateTime(Old), -1.5);
  EXPECT_DOUBLE_EQ(DozTimeStampToDateTime(TDozTimeStamp{0, 43200000}), 0.5);
  TTimeStamp Sys;
  DozTimeStampToSysTimeStamp(TS, Sys);
  EXPECT_EQ(Sys.Date, DateTimeToTimeStamp(DT).Date);
  TDozTimeStamp Back;
  // With true the time is rounded to whole seconds, so the 250 milliseconds are dropped: 36930250
  // becomes 36930000.
  SysTimeStampToDozTimeStamp(Sys, true, Back);
  EXPECT_EQ(Back.Date, TS.Date);
  EXPECT_EQ(Back.Time, 36930000);
}

// A platform time stamp outside the calendar or the day is refused before any arithmetic; a time
// that rounds up to a whole day carries into the next date.
TEST(TimeStamps, PlatformTimeStampsOutsideTheirRangesAreRefused) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t Day = DayNumberToSysDate(DateToDayNumber(EncodePackedDate(2014, 8, 1)));
  const int32_t LastDay = DayNumberToSysDate(DateToDayNumber(EncodePackedDate(9999, 12, 31)));
  // The two values near INT_MAX would overflow a 32-bit integer if half a second were added to
  // round them. 86399600 rounds up to a whole day, which is fine on an ordinary date but has no
  // following date on the last day.
  struct Case {
    const char* What;
    int32_t Date, Time;
  };
  const Case Refused[] = {
      {"time INT_MAX", Day, kMax},
      {"time INT_MAX - 400", Day, kMax - 400},
      {"time of a whole day", Day, 86400000},
      {"negative time", Day, -1},
      {"date INT_MAX", kMax, 0},
      {"date 0", 0, 0},
      {"negative date", -5, 0},
      {"the day after the last", LastDay + 1, 0},
      {"rounding past the last day", LastDay, 86399600},
  };
  for (const Case& C : Refused) {
    SCOPED_TRACE(C.What);
    TTimeStamp Sys;
    Sys.Date = C.Date;
    Sys.Time = C.Time;
    TDozTimeStamp TS;
    EXPECT_THROW(SysTimeStampToDozTimeStamp(Sys, true, TS), EConvertError);
  }
  TTimeStamp Sys;
  Sys.Date = Day;
  Sys.Time = 86399600;
  TDozTimeStamp TS;
  SysTimeStampToDozTimeStamp(Sys, true, TS);
  EXPECT_EQ(TS.Date, EncodePackedDate(2014, 8, 2));
  EXPECT_EQ(TS.Time, 0);
  // Without rounding the same time is kept to the millisecond and the date does not move.
  SysTimeStampToDozTimeStamp(Sys, false, TS);
  EXPECT_EQ(TS.Date, EncodePackedDate(2014, 8, 1));
  EXPECT_EQ(TS.Time, 86399600);
  Sys.Date = LastDay;
  // The time is still 86399600 here. Unrounded, the last day is accepted, so the refusal above
  // comes from the carry and not from the date.
  SysTimeStampToDozTimeStamp(Sys, false, TS);
  EXPECT_EQ(TS.Date, EncodePackedDate(9999, 12, 31));
}

TEST(DateTimeText, FixedTexts) {
  EXPECT_EQ(DateValueToFixedStr(EncodePackedDate(2014, 8, 1)), u"01.08.2014");
  EXPECT_EQ(DateValueToFixedStr(EncodePackedDate(5, 12, 9)), u"09.12.0005");
  EXPECT_EQ(DateValueToFixedStr(0), u"");
  const int64_t T = MsToTime(45296789);
  // The precision adds one part at a time, from hours up to milliseconds; 9 gives the same text as
  // 4, and 0 gives none.
  const std::pair<int32_t, std::u16string_view> Cases[] = {
      {0, u""},         {1, u"12"},           {2, u"12:34"},
      {3, u"12:34:56"}, {4, u"12:34:56.789"}, {9, u"12:34:56.789"},
  };
  for (const auto& [Precision, Expected] : Cases)
    EXPECT_EQ(FormatTimeValue(Precision, T), Expected) << Precision;
  EXPECT_EQ(FormatTimeValue(2, -1), u"");
  const TDozTimeStamp TS{EncodePackedDate(2014, 8, 1), 45296789};
  EXPECT_EQ(FormatTimeStampFixed(TS, 4), u"01.08.2014_12:34:56.789");
  // A zero date is left out together with the underscore that would join it to the time.
  EXPECT_EQ(FormatTimeStampFixed(TDozTimeStamp{0, 3600000}, 2), u"01:00");
}

TEST_F(DateTimeFormats, SettingDependentTexts) {
  const int32_t Date = EncodePackedDate(2014, 8, 1);
  const TDozTimeStamp TS{Date, 45296789};
  // The first number selects the date text and the second the time text. Each block sets both
  // before it formats, so it does not depend on the block before it.
  SetDateTimeFormats(3, 3);
  EXPECT_EQ(DateFormatText(), u"yyyy\"-\"mm\"-\"dd");
  EXPECT_EQ(FormatDateValue(Date), u"2014-08-01");
  EXPECT_EQ(FormatTimeStamp(TS, 4), u"2014-08-01 12:34:56.789");
  SetDateTimeFormats(0, 0);
  EXPECT_EQ(FormatDateValue(Date), u"01.08.2014");
  EXPECT_EQ(FormatTimeStamp(TS, 2), u"01.08.2014_12:34");
  SetDateTimeFormats(1, 1);
  EXPECT_EQ(FormatDateValue(Date), u"1.08.14");
  // 3723004 is 1 hour, 2 minutes, 3 seconds and 4 milliseconds. This setting leaves the hour
  // unpadded and puts a comma before the milliseconds.
  EXPECT_EQ(TimeMsToStr(3723004, 4), u"1:02:03,004");
  SetDateTimeFormats(2, 2);
  EXPECT_EQ(FormatDateValue(Date), u"8/1/14");
  EXPECT_EQ(TimeMsToStr(45296789, 2), u"12:34 pm");
  EXPECT_EQ(FormatDateValue(0), u"");
  // With a zero date and a zero time the result is empty, not midnight.
  EXPECT_EQ(FormatTimeStamp(TDozTimeStamp{0, 0}, 2), u"");
}

TEST(DateTimeParsers, Dates) {
  // Result 0 means the text was read and 1 that it was refused. Two-digit years up to 29 belong to
  // 2000 and from 30 on to 1900, and an empty text is the zero date, not an error.
  struct Case {
    std::u16string_view Text;
    int Result;
    int32_t Date;
  };
  const Case Cases[] = {
      {u"29.02.2000", 0, EncodePackedDate(2000, 2, 29)},
      {u"29.02.1900", 1, 0},
      {u"1.2.03", 0, EncodePackedDate(2003, 2, 1)},
      {u"1.2.29", 0, EncodePackedDate(2029, 2, 1)},
      {u"1.2.30", 0, EncodePackedDate(1930, 2, 1)},
      {u"1.2.45", 0, EncodePackedDate(1945, 2, 1)},
      {u"1.2.", 0, EncodePackedDate(2000, 2, 1)},    // a year of no digits gets the century too
      {u"1.2.0045", 0, EncodePackedDate(45, 2, 1)},  // three or four digits keep the year
      {u"2014-8-1", 0, EncodePackedDate(2014, 8, 1)},
      {u"8/1/2014", 0, EncodePackedDate(2014, 8, 1)},
      {u"1.2.2014x", 1, 0},
      {u"31.04.2014", 1, 0},
      {u"0.1.2014", 1, 0},
      {u"1.13.2014", 1, 0},
      {u"", 0, 0},
      {u"01.01.9999", 0, EncodePackedDate(9999, 1, 1)},
      {u"01.01.10000", 1, 0},
      // Five-digit years must not wrap around 16 bits into a valid year (70000 - 65536 = 4464,
      // 65536 -> 0).
      {u"01.01.70000", 1, 0},
      {u"01.01.65536", 1, 0},
      {u"70000-1-1", 1, 0},
      {u"01.01.100000", 1, 0},
      // Year 0 has no text of its own to read back from.
      {u"000-2-9", 1, 0},
      {u"1.02.000", 1, 0},
      {u"2/9/0000", 1, 0},
  };
  for (const Case& C : Cases) {
    // Starts at a value no case expects, so a refused text must have set the date to 0 itself.
    int32_t Date = -1;
    EXPECT_EQ(StrToDateValue(C.Text, Date), C.Result) << ToUtf8(C.Text);
    EXPECT_EQ(Date, C.Date) << ToUtf8(C.Text);
  }
}

TEST(DateTimeParsers, Times) {
  // Digits after the point are a count of milliseconds, not a decimal fraction: .5 is 5 ms and
  // .500 is 500 ms. With AM or PM the hour 12 means 0 or 12, so 12:30 AM is 1800000 and 12:30 PM
  // is 45000000.
  struct Case {
    std::u16string_view Text;
    int Result;
    int32_t Ms;
  };
  const Case Cases[] = {
      {u"24:00", 0, 86400000},  // the end of the day
      {u"24:00:00.000", 0, 86400000},
      {u"24:00:01", 1, 0},
      {u"23:59:59.999", 0, 86399999},
      {u"12:30 PM", 0, 45000000},
      {u"12:30 AM", 0, 1800000},
      {u"1:15 pm", 0, 47700000},
      {u"1:02:75 PM", 1, 0},
      {u"12:30PM", 1, 0},  // AM/PM needs the blank before it
      {u"12:30 PMX", 1, 0},
      {u"13:00 PM", 1, 0},
      {u"0:00 AM", 1, 0},
      {u"10:00:00.5", 0, 36000005},
      {u"10:00:00.500", 0, 36000500},
      {u"10:00:00.1000", 1, 0},
      {u"7", 0, 25200000},
      {u"10:60", 1, 0},
      {u"10:00 XM", 1, 0},
      {u"10:00x", 1, 0},
  };
  for (const Case& C : Cases) {
    int32_t Ms = -1;
    EXPECT_EQ(StrToTimeMs(C.Text, Ms), C.Result) << ToUtf8(C.Text);
    EXPECT_EQ(Ms, C.Ms) << ToUtf8(C.Text);
  }
  int64_t T = 0;
  EXPECT_EQ(StrToTimeValue(u"10:00:00.5", T), 0);
  // 10 hours and 5 milliseconds are 36000005 ms, times 10000 units.
  EXPECT_EQ(T, 360000050000);
}

TEST(DateTimeParsers, TimeStamps) {
  // A text with a time alone gets the first valid date, and a date alone gets midnight. A refused
  // part clears the other one too: 2014-08-01 25:00 gives 0 for date and time.
  struct Case {
    std::u16string_view Text;
    int Result;
    int32_t Date, Time;
  };
  const int32_t Day = EncodePackedDate(2014, 8, 1);
  const Case Cases[] = {
      {u"2014-08-01 10:15", 0, Day, 36900000},
      {u"2014-08-01_10:15", 0, Day, 36900000},
      {u"10:15", 0, kFirstPackedDate, 36900000},
      {u"_10:15", 1, 0, 0},
      {u"2014-08-01", 0, Day, 0},
      {u"2014-08-01 ", 0, Day, 0},
      {u"2014-08-01 25:00", 1, 0, 0},
      {u"2014-13-01 10:00", 1, 0, 0},
      {u"01.01.70000 10:00", 1, 0, 0},
  };
  for (const Case& C : Cases) {
    // Neither field may keep its -1, whether the text is accepted or refused.
    TDozTimeStamp TS{-1, -1};
    EXPECT_EQ(StrToTimeStamp(C.Text, TS), C.Result) << ToUtf8(C.Text);
    EXPECT_EQ(TS.Date, C.Date) << ToUtf8(C.Text);
    EXPECT_EQ(TS.Time, C.Time) << ToUtf8(C.Text);
  }
}

}  // namespace
}  // namespace doz
