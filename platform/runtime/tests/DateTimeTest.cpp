// TDateTime encoding, decoding and text.
#include "platform/runtime/DateTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace rtl {
namespace {

const TFormatSettings kInvariant = TFormatSettings::Invariant();

// Day numbers count from 1899-12-30 as day 0, so 1900-01-01 is 2 and earlier days are negative.
// DayOfWeek runs from 1 for Sunday to 7 for Saturday.
TEST(DateTime, EncodeDecodeKnownDays) {
  struct Case {
    uint16_t Y, M, D;
    double Value;
    int DayOfWeek;
  };
  const Case cases[] = {
      {1899, 12, 30, 0, 7},   {1899, 12, 29, -1, 6},      {1900, 1, 1, 2, 2},
      {2000, 1, 1, 36526, 7}, {2000, 2, 29, 36585, 3},    {2024, 3, 15, 45366, 6},
      {1, 1, 1, -693593, 2},  {9999, 12, 31, 2958465, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Value);
    uint16_t y, m, d;
    // The time is the size of the fraction on both sides of day 0, so 18:00 on day -1 is -1.75.
    // Adding 0.75 there would give -0.25, which is 06:00 on day 0.
    DecodeDate(c.Value < 0 ? c.Value - 0.75 : c.Value + 0.75, y, m, d);  // 18:00 that day
    EXPECT_EQ(y, c.Y);
    EXPECT_EQ(m, c.M);
    EXPECT_EQ(d, c.D);
    EXPECT_EQ(DayOfWeek(c.Value), c.DayOfWeek);
  }
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(EncodeDate(2023, 2, 10)), 28);
}

TEST(DateTime, InvalidArgumentsRaiseTheEncodeMessages) {
  // The 5 is a marker: the check after the four failed tries shows that they leave the output
  // untouched.
  TDateTime v = 5;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2023, 13, 1, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_EQ(v, 5);
  EXPECT_THAT(
      [&] { EncodeDate(2023, 2, 30); },
      testing::ThrowsMessage<EConvertError>(testing::StrEq("Érvénytelen dátumösszetevő")));
  EXPECT_THAT(
      [&] { EncodeTime(10, 60, 0, 0); },
      testing::ThrowsMessage<EConvertError>(testing::StrEq("Érvénytelen időösszetevő")));
}

TEST(DateTime, TimeOfDayAndTimeStamps) {
  TDateTime t = EncodeTime(13, 45, 30, 250);
  uint16_t h, n, s, ms;
  DecodeTime(t, h, n, s, ms);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(n, 45);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(ms, 250);
  // Before 1899-12-30 the fraction is still the time of day.
  DecodeTime(-1.25, h, n, s, ms);
  // The fraction 0.25 of 24 hours is 6, counted forward from the midnight that starts day -1.
  EXPECT_EQ(h, 6);
  TTimeStamp stamp = DateTimeToTimeStamp(EncodeDate(2000, 1, 1) + t);
  EXPECT_EQ(stamp.Date, 36526 + DateDelta);
  // 13:45:30.250 in milliseconds: 46800000 + 2700000 + 30000 + 250 = 49530250.
  EXPECT_EQ(stamp.Time, 49530250);
  EXPECT_NEAR(TimeStampToDateTime(stamp), EncodeDate(2000, 1, 1) + t, 1e-9);
  EXPECT_NEAR(TimeStampToDateTime(DateTimeToTimeStamp(-1.25)), -1.25, 1e-9);
  // A stamp of two zeros is refused, and so is one whose time is a whole day of milliseconds,
  // since a time of day ends one below that.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 1}), EConvertError);
}

TEST(DateTime, FormatDateTimePatterns) {
  // Month, day, minute and second have one digit, so one-letter and two-letter patterns give
  // different text.
  TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  struct Case {
    const char16_t* Pattern;
    const char* Hungarian;
    const char* Invariant;
  };
  // An m after an hour means minutes: "h:m" gives 14:7, while "m" alone gives month 3. An am/pm
  // marker later in the pattern already turns the hour before it to the 12-hour clock, so 14
  // becomes 02. The slash stands for the date separator of the settings, hence the dots in the
  // Hungarian column; quoted text is copied as it is.
  const Case cases[] = {
      {u"c", "2024.03.05 14:07:09", "03/05/2024 14:07:09"},
      {u"d dd ddd dddd", "5 05 K kedd", "5 05 Tue Tuesday"},
      {u"ddddd", "2024.03.05", "03/05/2024"},
      {u"dddddd", "2024. március 5.", "Tuesday, 05 March 2024"},
      {u"m mm mmm mmmm", "3 03 márc. március", "3 03 Mar March"},
      {u"yy yyyy e", "24 2024 2024", "24 2024 2024"},
      {u"h:m hh:mm", "14:7 14:07", "14:7 14:07"},
      {u"n nn s ss z zzz", "7 07 9 09 45 045", "7 07 9 09 45 045"},
      {u"t|tt", "14:07|14:07:09", "14:07|14:07:09"},
      {u"hh:nn am/pm", "02:07 pm", "02:07 pm"},
      {u"h a/p", "2 p", "2 p"},
      {u"h AMPM", "2 du.", "2 PM"},
      {u"yyyy/mm/dd", "2024.03.05", "2024/03/05"},
      {u"'yyyy' \"mm\" yyyy", "yyyy mm 2024", "yyyy mm 2024"},
      // Fixed forms the engine and its logs write, whatever the settings.
      {u"dd\".\"mm\".\"yyyy", "05.03.2024", "05.03.2024"},
      {u"dd.mm.yyyy_hh:nn:ss.zzz", "05.03.2024_14:07:09.045", "05.03.2024_14:07:09.045"},
      {u"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045", "2024-03-05 14:07:09.045"},
      {u"hh:nn:ss.zzzz", "14:07:09.045", "14:07:09.045"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Pattern));
    EXPECT_EQ(ToUtf8(FormatDateTime(c.Pattern, v)), c.Hungarian);
    EXPECT_EQ(ToUtf8(FormatDateTime(c.Pattern, v, kInvariant)), c.Invariant);
  }
  // Half past midnight is hour 12 on the 12-hour clock, and the marker takes its letter case from
  // the pattern.
  EXPECT_EQ(ToUtf8(FormatDateTime(u"hh AM/PM", EncodeTime(0, 30, 0, 0))), "12 AM");
  EXPECT_EQ(ToUtf8(DateToStr(v)), "2024.03.05");
  EXPECT_EQ(ToUtf8(TimeToStr(v)), "14:07:09");
  // A value without a time part is written as the date alone, unlike pattern "c" above with its
  // time.
  EXPECT_EQ(ToUtf8(DateTimeToStr(EncodeDate(2024, 3, 5))), "2024.03.05");
}

TEST(DateTime, StrToDateAndTime) {
  EXPECT_EQ(StrToDate(u"2024.03.05"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate(u"2024. 03. 05."), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate(u"03/05/2024", kInvariant), EncodeDate(2024, 3, 5));
  // The two-digit year 24 is read as 2024.
  EXPECT_EQ(StrToDate(u"03/05/24", kInvariant), EncodeDate(2024, 3, 5));
  EXPECT_NEAR(StrToTime(u"14:07:09"), EncodeTime(14, 7, 9, 0), 1e-12);
  EXPECT_NEAR(StrToTime(u"2:07 PM", kInvariant), EncodeTime(14, 7, 0, 0), 1e-12);
  EXPECT_NEAR(StrToDateTime(u"2024.03.05 14:07"), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0),
              1e-9);
  EXPECT_EQ(StrToDateTime(u"2024.03.05"), EncodeDate(2024, 3, 5));
  TDateTime v = 1;
  // The whole text has to match: an impossible day, a foreign separator or trailing text each
  // fails the read, and v keeps its 1.
  for (const char16_t* bad : {u"", u"2024.02.30", u"2024-03-05", u"2024.03.05 x", u"abc"}) {
    SCOPED_TRACE(ToUtf8(bad));
    EXPECT_FALSE(TryStrToDateTime(bad, v));
  }
  EXPECT_FALSE(TryStrToTime(u"25:00", v));
  EXPECT_EQ(v, 1);
  EXPECT_THAT(
      [&] { StrToDate(u"2024.13.01"); },
      testing::ThrowsMessage<EConvertError>(testing::StrEq("'2024.13.01' nem érvényes dátum")));
}

TEST(DateTime, ValuesOutsideTheCalendarFormatWithoutNames) {
  // None of these has a calendar date: the first lies far past year 9999, the second far before
  // day -693593 of year 1, and NaN is no day at all. Formatting them must still not raise.
  for (double v : {1e300, -1e7, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_NO_THROW(FormatDateTime(u"dddd mmmm c", v));
  }
}

TEST(DateTime, ClockIsConsistent) {
  TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  EXPECT_LE(Date(), now);
  // A time alone is a fraction of a day, so 0 is possible and 1 is not.
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
}

}  // namespace
}  // namespace rtl
