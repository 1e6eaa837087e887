// DateTime: TDateTime arithmetic, clock and text.
#include "platform/runtime/DateTime.h"

#include <time.h>

#include <cmath>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlMath.h"

namespace rtl {
namespace {

constexpr uint16_t kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                        {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days since 0001-01-01 plus one (the TTimeStamp date) -> year, month, day.
void DecodeDays(int32_t days, uint16_t& year, uint16_t& month, uint16_t& day) {
  // Lengths in days of 1, 4, 100 and 400 years: 365, 1461, 36524 and 146097. A century drops one
  // leap day and every fourth century gets it back.
  constexpr int D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  if (days <= 0) {
    year = month = day = 0;
    return;
  }
  // Counts from 0 at 0001-01-01. For day 738950, t = 738949 holds five spans of 400 years and
  // leaves 8464, then five of 4 years leaving 1159, then three years leaving 64: the year is 2024,
  // and 64 - 31 - 29 = 4 is the fifth of March.
  int t = days - 1;
  int y = 1;
  y += (t / D400) * 400;
  t %= D400;
  int i = t / D100;
  int d = t % D100;
  // The last day of a 400-year span divides as a fifth century, because the fourth is a day longer
  // than D100. It belongs to the fourth: for 2000-12-31, i = 4 and d = 0 become 3 and 36524. The
  // last day of a leap year gets the same correction below.
  if (i == 4) {
    --i;
    d += D100;
  }
  y += i * 100;
  i = d / D4;
  d %= D4;
  y += i * 4;
  i = d / D1;
  d %= D1;
  if (i == 4) {
    --i;
    d += D1;
  }
  y += i;
  const uint16_t* table = kMonthDays[IsLeapYear(static_cast<uint16_t>(y)) ? 1 : 0];
  int m = 0;
  while (d >= table[m]) d -= table[m++];
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m + 1);
  day = static_cast<uint16_t>(d + 1);
}

// Pads with zeros to at least `digits` places and cuts nothing off: Number(7, 2) is 07,
// Number(2024, 1) is 2024.
String Number(int value, int digits) {
  String s = IntToStr(value);
  if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), u'0');
  return s;
}

char16_t Upper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? c - 32 : c;
}

bool StartsWithNoCase(std::u16string_view s, size_t pos, std::u16string_view what) {
  if (pos + what.size() > s.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Upper(s[pos + i]) != Upper(what[i])) return false;
  return true;
}

// Whether the rest of the pattern (outside quotes) asks for a 12-hour clock.
bool HasAmPm(std::u16string_view f, size_t pos) {
  // Holds the open quote character, 0 outside quotes. Markers inside quoted text are literal and
  // do not count; an unclosed quote runs to the end.
  char16_t quote = 0;
  for (size_t i = pos; i < f.size(); ++i) {
    char16_t c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (StartsWithNoCase(f, i, u"am/pm") || StartsWithNoCase(f, i, u"a/p") ||
               StartsWithNoCase(f, i, u"ampm")) {
      return true;
    }
  }
  return false;
}

// Writes one value by a pattern. The constructor splits the value into its fields once; Append
// then walks the pattern and adds to FOut, calling itself for tokens that stand for a whole
// settings pattern; Result moves the text out, so it is called once.
class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime value, const TFormatSettings& settings) : FSettings(settings) {
    DecodeDateFully(value, FYear, FMonth, FDay, FDayOfWeek);
    DecodeTime(value, FHour, FMin, FSec, FMSec);
  }

  void Append(std::u16string_view f, int depth = 0) {
    if (depth > 2) return;  // a settings pattern naming itself must not recurse forever
    char16_t lastToken = 0;
    size_t i = 0;
    while (i < f.size()) {
      char16_t starter = f[i];
      char16_t token = Upper(starter);
      size_t start = i++;
      if (token >= u'A' && token <= u'Z') {
        // After an hour an m means minutes, so hh:mm prints hours and minutes while yyyy.mm prints
        // a month. Separators are not letters and leave lastToken alone, which is why the colon
        // between does not break the link.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      auto count = [&]() {  // length of the run of `starter` (either case) at `start`
        while (i < f.size() && Upper(f[i]) == Upper(starter)) ++i;
        return static_cast<int>(i - start);
      };
      switch (token) {
        case u'Y': {
          int n = count();
          FOut += n <= 2 ? Number(FYear % 100, 2) : Number(FYear, 4);
          break;
        }
        case u'M': {
          int n = count();
          if (n <= 2) {
            FOut += Number(FMonth, n);
          } else if (FMonth >= 1 && FMonth <= 12) {  // 0 for a value outside the calendar
            FOut += n == 3 ? FSettings.ShortMonthNames[FMonth - 1]
                           : FSettings.LongMonthNames[FMonth - 1];
          }
          break;
        }
        case u'D': {
          int n = count();
          // The length of the run picks the form: one or two letters the number, three the short
          // name, four the long name, five the short date pattern and six or more the long one.
          if (n <= 2) {
            FOut += Number(FDay, n);
          } else if (n <= 4) {
            if (FDayOfWeek >= 1 && FDayOfWeek <= 7)
              FOut += n == 3 ? FSettings.ShortDayNames[FDayOfWeek - 1]
                             : FSettings.LongDayNames[FDayOfWeek - 1];
          } else if (n == 5) {
            Append(FSettings.ShortDateFormat, depth + 1);
          } else {
            Append(FSettings.LongDateFormat, depth + 1);
          }
          break;
        }
        case u'E': {
          int n = count();
          FOut += n == 1 ? Number(FYear, 1) : Number(FYear % 100, 2);
          break;
        }
        case u'H': {
          int n = count();
          int h = FHour;
          // Only a marker after the hour is looked for. With one, hour 0 prints as 12 and 14 as 2.
          if (HasAmPm(f, i)) {
            if (h == 0) {
              h = 12;
            } else if (h > 12) {
              h -= 12;
            }
          }
          FOut += Number(h, n >= 2 ? 2 : 1);
          break;
        }
        case u'N':
          FOut += Number(FMin, count() >= 2 ? 2 : 1);
          break;
        case u'S':
          FOut += Number(FSec, count() >= 2 ? 2 : 1);
          break;
        case u'Z':
          FOut += Number(FMSec, count() >= 3 ? 3 : 1);
          break;
        case u'T':
          Append(count() == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth + 1);
          break;
        case u'C':
          count();
          Append(FSettings.ShortDateFormat, depth + 1);
          // A value at exactly midnight prints as a date alone.
          if (FHour || FMin || FSec || FMSec) {
            FOut += u' ';
            Append(FSettings.LongTimeFormat, depth + 1);
          }
          break;
        case u'A':
          // The marker's first letter sets the case of the output. The ampm form takes its texts
          // from the settings instead and keeps their case.
          if (StartsWithNoCase(f, start, u"am/pm")) {
            bool lower = starter == u'a';
            FOut += FHour >= 12 ? (lower ? u"pm" : u"PM") : (lower ? u"am" : u"AM");
            i = start + 5;
          } else if (StartsWithNoCase(f, start, u"a/p")) {
            bool lower = starter == u'a';
            FOut += FHour >= 12 ? (lower ? u'p' : u'P') : (lower ? u'a' : u'A');
            i = start + 3;
          } else if (StartsWithNoCase(f, start, u"ampm")) {
            FOut += FHour >= 12 ? FSettings.TimePMString : FSettings.TimeAMString;
            i = start + 4;
          } else {
            FOut += starter;
          }
          break;
        case u'/':
          if (FSettings.DateSeparator) FOut += FSettings.DateSeparator;
          break;
        case u':':
          if (FSettings.TimeSeparator) FOut += FSettings.TimeSeparator;
          break;
        case u'\'':
        case u'"':
          while (i < f.size() && f[i] != starter) FOut += f[i++];
          if (i < f.size()) ++i;
          break;
        default:
          FOut += starter;
          break;
      }
    }
  }

  String Result() { return std::move(FOut); }

 private:
  const TFormatSettings& FSettings;
  uint16_t FYear, FMonth, FDay, FDayOfWeek, FHour, FMin, FSec, FMSec;
  String FOut;
};

// ---- parsing ----

class DateTimeScanner {
 public:
  // Keeps a view of the text and a reference to the settings, so both must outlive the scanner.
  // The scan steps move FPos past leading blanks even when they then fail.
  DateTimeScanner(std::u16string_view s, const TFormatSettings& settings)
      : FText(s), FSettings(settings) {}

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == u' ') ++FPos;
  }
  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }
  bool ScanChar(char16_t c) {
    SkipBlanks();
    if (c && FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }
  bool ScanNumber(int& value, int& digits) {
    SkipBlanks();
    size_t start = FPos;
    value = 0;
    // Nine digits at most keep the value within int; a tenth stays unread for the next step.
    while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9' && FPos - start < 9)
      value = value * 10 + (FText[FPos++] - u'0');
    digits = static_cast<int>(FPos - start);
    return digits > 0;
  }
  bool ScanString(std::u16string_view what) {
    SkipBlanks();
    // An empty setting would match without consuming a character, so it counts as not found.
    if (what.empty() || !StartsWithNoCase(FText, FPos, what)) return false;
    FPos += what.size();
    return true;
  }

  bool ScanDate(TDateTime& value) {
    // The first y, m or d in the short date pattern sets the order in which the numbers are read;
    // yyyy.mm.dd gives year, month, day. Without such a letter it stays month, day, year.
    enum Order { kMDY, kDMY, kYMD } order = kMDY;
    for (char16_t c : FSettings.ShortDateFormat) {
      char16_t u = Upper(c);
      if (u == u'Y') {
        order = kYMD;
        break;
      }
      if (u == u'M') {
        order = kMDY;
        break;
      }
      if (u == u'D') {
        order = kDMY;
        break;
      }
    }
    int n1, n2, n3, l1, l2, l3 = 0;
    char16_t sep = FSettings.DateSeparator;
    if (!ScanNumber(n1, l1) || !ScanChar(sep) || !ScanNumber(n2, l2)) return false;
    bool three = false;
    size_t save = FPos;
    if (ScanChar(sep)) {
      if (ScanNumber(n3, l3)) {
        three = true;
        ScanChar(sep);  // a closing separator ("2024. 03. 15.") is allowed
      } else {
        // No third number followed, so the separator just read closes a date of two numbers; going
        // back and reading it again leaves the position right after it.
        FPos = save + 0;
        ScanChar(sep);
      }
    }
    int y, m, d, yearDigits;
    uint16_t currentYear, cm, cd;
    DecodeDate(Now(), currentYear, cm, cd);
    if (three) {
      switch (order) {
        case kMDY:
          m = n1, d = n2, y = n3, yearDigits = l3;
          break;
        case kDMY:
          d = n1, m = n2, y = n3, yearDigits = l3;
          break;
        default:
          y = n1, m = n2, d = n3, yearDigits = l1;
          break;
      }
      // Only a year typed with one or two digits moves to a century; 0024 stays year 24. With 2024
      // as the current year and a window of 50 the earliest year is 1974, so 80 becomes 1980,
      // while 24 first becomes 1924 and then 2024.
      if (y <= 99 && yearDigits <= 2) {
        int century = currentYear - FSettings.TwoDigitYearCenturyWindow;
        y += century / 100 * 100;
        if (FSettings.TwoDigitYearCenturyWindow > 0 && y < century) y += 100;
      }
    } else {
      y = currentYear;
      if (order == kDMY) {
        d = n1, m = n2;
      } else {
        m = n1, d = n2;
      }
    }
    // Checked before the casts: 67560 would wrap to 2024 in 16 bits. The length of the month is
    // left to TryEncodeDate.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    return TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m),
                         static_cast<uint16_t>(d), value);
  }

  bool ScanTime(TDateTime& value) {
    int hour, min = 0, sec = 0, msec = 0, l;
    if (!ScanNumber(hour, l)) return false;
    if (ScanChar(FSettings.TimeSeparator)) {
      if (!ScanNumber(min, l)) return false;
      if (ScanChar(FSettings.TimeSeparator)) {
        if (!ScanNumber(sec, l)) return false;
        // The digits after the decimal mark count milliseconds, so .5 is 5 ms and .500 is half a
        // second.
        if (ScanChar(FSettings.DecimalSeparator) || ScanChar(u'.')) {
          if (!ScanNumber(msec, l)) return false;
        }
      }
    }
    int base = -1;
    if (ScanString(FSettings.TimeAMString) || ScanString(u"AM")) {
      base = 0;
    } else if (ScanString(FSettings.TimePMString) || ScanString(u"PM")) {
      base = 12;
    }
    if (base >= 0) {
      // With a marker the hour runs from 1 to 12, and 12 counts as 0 before the base is added: 12
      // AM is 0, 12 PM is 12 and 3 PM is 15.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += base;
    }
    if (hour > 23 || min > 59 || sec > 59 || msec > 999) return false;
    return TryEncodeTime(static_cast<uint16_t>(hour), static_cast<uint16_t>(min),
                         static_cast<uint16_t>(sec), static_cast<uint16_t>(msec), value);
  }

  size_t Pos() const { return FPos; }
  void SetPos(size_t pos) { FPos = pos; }

 private:
  std::u16string_view FText;
  const TFormatSettings& FSettings;
  size_t FPos = 0;
};

[[noreturn]] void InvalidText(std::u16string_view s, const char16_t* what) {
  throw EConvertError(u"'" + String(s) + u"' nem érvényes " + what);
}

// Reads the whole of `s` with one scanner step; `value` is left alone unless all of it fits.
bool ScanWhole(std::u16string_view s, const TFormatSettings& settings,
               bool (DateTimeScanner::*scan)(TDateTime&), TDateTime& value) {
  DateTimeScanner scanner(s, settings);
  TDateTime v;
  // A step that succeeds but leaves text behind fails the whole, so trailing characters are
  // refused. Blanks at the end pass, because AtEnd skips them.
  if (!(scanner.*scan)(v) || !scanner.AtEnd()) return false;
  value = v;
  return true;
}

// The raising form of a TryStrTo... function.
TDateTime ParseOrRaise(std::u16string_view s, const TFormatSettings& settings,
                       bool (*tryParse)(std::u16string_view, TDateTime&, const TFormatSettings&),
                       const char16_t* what) {
  TDateTime v;
  if (!tryParse(s, v, settings)) InvalidText(s, what);
  return v;
}

}  // namespace

// ---- encoding and decoding ----

bool IsLeapYear(uint16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint16_t DaysInAMonth(uint16_t year, uint16_t month) {
  // A month that does not exist has 0 days. DaysInMonth relies on this for values outside the
  // calendar, which decode to month 0.
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

uint16_t DaysInMonth(TDateTime value) {
  uint16_t y, m, d;
  DecodeDate(value, y, m, d);
  return DaysInAMonth(y, m);
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  const uint16_t* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
  // The day number, with 0001-01-01 as 1, is built from the months before this one and the
  // complete years before this year. For 2024-03-05, 5 + 31 + 29 = 65 plus 2023 * 365 + 505 - 20 +
  // 5 = 738885 makes 738950, which is 45356 days after 1899-12-30.
  int days = day;
  for (int m = 0; m < month - 1; ++m) days += table[m];
  int y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  value = static_cast<TDateTime>(days - DateDelta);
  return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  TDateTime value;
  if (!TryEncodeDate(year, month, day, value))
    throw EConvertError(u"Érvénytelen dátumösszetevő");
  return value;
}

bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& value) {
  if (hour >= 24 || min >= 60 || sec >= 60 || msec >= 1000) return false;
  // The .0 factors keep the division in floating point; 14:07:09 is 50829000 ms, about 0.5883 of a
  // day.
  value = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
  TDateTime value;
  if (!TryEncodeTime(hour, min, sec, msec, value))
    throw EConvertError(u"Érvénytelen időösszetevő");
  return value;
}

void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day) {
  DecodeDays(DateTimeToTimeStamp(value).Date, year, month, day);
}

bool DecodeDateFully(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day,
                     uint16_t& dayOfWeek) {
  int32_t days = DateTimeToTimeStamp(value).Date;
  DecodeDays(days, year, month, day);
  // 1 is Sunday: day 1, 0001-01-01, was a Monday and gives 2. 0 marks a value outside the
  // calendar, which makes the writer leave out the day name.
  dayOfWeek = days <= 0 ? 0 : static_cast<uint16_t>(days % 7 + 1);
  return IsLeapYear(year);
}

void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  hour = static_cast<uint16_t>(ms / 3600000);
  min = static_cast<uint16_t>(ms / 60000 % 60);
  sec = static_cast<uint16_t>(ms / 1000 % 60);
  msec = static_cast<uint16_t>(ms % 1000);
}

int DayOfWeek(TDateTime value) {
  return DateTimeToTimeStamp(value).Date % 7 + 1;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  // Stops NaN, infinities and values far outside the calendar before the conversion to integers,
  // where a huge value would not fit. 9999-12-31 is 2958465, inside the limit.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return stamp;  // no day: Date 0
  // The fraction is the time of day also for dates before 1899-12-30 (-1.25 is 06:00).
  int64_t ms = Round(static_cast<long double>(value) * MSecsPerDay);
  // Working on rounded milliseconds carries a value just short of midnight into the next day
  // instead of yielding 24:00. The division drops toward zero: -1.25 is -108000000 ms, day -1 with
  // 21600000 ms left.
  stamp.Date = static_cast<int32_t>(DateDelta + ms / MSecsPerDay);
  stamp.Time = static_cast<int32_t>(std::llabs(ms) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
    throw EConvertError(u"'" + IntToStr(stamp.Date) + u"." + IntToStr(stamp.Time) +
                        u"' nem érvényes időbélyeg");
  double days = stamp.Date - DateDelta;
  double time = static_cast<double>(stamp.Time) / MSecsPerDay;
  // Reverses DateTimeToTimeStamp: before 1899-12-30 the time is subtracted, so day -1 at 06:00 is
  // -1.25.
  return days < 0 ? days - time : days + time;
}

// ---- clock ----

TDateTime Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  // A leap second can report 60, which EncodeTime would refuse with an exception, so the seconds
  // are held at 59.
  return EncodeDate(static_cast<uint16_t>(local.tm_year + 1900),
                    static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday)) +
         EncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                    static_cast<uint16_t>(std::min(local.tm_sec, 59)),
                    static_cast<uint16_t>(ts.tv_nsec / 1000000));
}

TDateTime Date() {
  return std::floor(Now());
}

TDateTime Time() {
  // Reads the clock once; two calls could fall on either side of midnight.
  TDateTime now = Now();
  return now - std::floor(now);
}

// ---- text ----

String FormatDateTime(std::u16string_view format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}
String FormatDateTime(std::u16string_view format, TDateTime value,
                      const TFormatSettings& settings) {
  DateTimeWriter writer(value, settings);
  writer.Append(format.empty() ? std::u16string_view(u"C") : format);
  return writer.Result();
}

String DateToStr(TDateTime value) {
  return FormatDateTime(u"ddddd", value);
}
String DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(u"ddddd", value, settings);
}
String TimeToStr(TDateTime value) {
  return FormatDateTime(u"tt", value);
}
String TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(u"tt", value, settings);
}
String DateTimeToStr(TDateTime value) {
  return FormatDateTime(u"c", value);
}
String DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(u"c", value, settings);
}

bool TryStrToDate(std::u16string_view s, TDateTime& value) {
  return TryStrToDate(s, value, FormatSettings());
}
bool TryStrToDate(std::u16string_view s, TDateTime& value, const TFormatSettings& settings) {
  return ScanWhole(s, settings, &DateTimeScanner::ScanDate, value);
}
TDateTime StrToDate(std::u16string_view s) {
  return StrToDate(s, FormatSettings());
}
TDateTime StrToDate(std::u16string_view s, const TFormatSettings& settings) {
  // TryStrToDate is overloaded; the pointer type of the parameter picks the form that takes
  // settings.
  return ParseOrRaise(s, settings, TryStrToDate, u"dátum");
}

bool TryStrToTime(std::u16string_view s, TDateTime& value) {
  return TryStrToTime(s, value, FormatSettings());
}
bool TryStrToTime(std::u16string_view s, TDateTime& value, const TFormatSettings& settings) {
  return ScanWhole(s, settings, &DateTimeScanner::ScanTime, value);
}
TDateTime StrToTime(std::u16string_view s) {
  return StrToTime(s, FormatSettings());
}
TDateTime StrToTime(std::u16string_view s, const TFormatSettings& settings) {
  return ParseOrRaise(s, settings, TryStrToTime, u"idő");
}

bool TryStrToDateTime(std::u16string_view s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}
bool TryStrToDateTime(std::u16string_view s, TDateTime& value, const TFormatSettings& settings) {
  DateTimeScanner scanner(s, settings);
  TDateTime date, time = 0;
  if (scanner.ScanDate(date)) {
    // A date may be followed by a time or by nothing; other text after it fails without a second
    // try as a time.
    if (!scanner.AtEnd() && (!scanner.ScanTime(time) || !scanner.AtEnd())) return false;
    value = date < 0 ? date - time : date + time;
    return true;
  }
  // No date at the start: the text is read again from its beginning as a time alone, which gives a
  // value on day 0.
  return TryStrToTime(s, value, settings);
}
TDateTime StrToDateTime(std::u16string_view s) {
  return StrToDateTime(s, FormatSettings());
}
TDateTime StrToDateTime(std::u16string_view s, const TFormatSettings& settings) {
  return ParseOrRaise(s, settings, TryStrToDateTime, u"dátum és idő");
}

}  // namespace rtl
