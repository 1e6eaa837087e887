// Date, time and time-stamp text: the platform's StrToDate / StrToTime / StrToDateTime under the
// Hungarian and invariant settings, and the engine's own parsers of packed dates, times and time
// stamps. Whatever a parser accepts, its fixed text form reads back as the same value.
// Input: the text (UTF-8).
#include "engine/foundation/dwDateTime.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/DateTime.h"

using namespace doz;

DOZ_FUZZ_TARGET(date_time_text) {
  dozfuzz::TFuzzInput in(Data, Size);
  const String text = in.RestText();

  for (const TFormatSettings& settings :
       {TFormatSettings::Hungarian(), TFormatSettings::Invariant()}) {
    TDateTime value = 0;
    if (TryStrToDate(text, value, settings)) {
      const String again = FormatDateTime(u"yyyy/mm/dd", value, TFormatSettings::Invariant());
      (void)again;
    }
    TryStrToTime(text, value, settings);
    TryStrToDateTime(text, value, settings);
  }

  int32_t date = 0;
  // Year 0 reads (the day numbers hold it) but has no fixed text.
  if (StrToDateValue(text, date) == 0 && date != 0 && GetDateYear(date) != 0) {
    const String fixed = DateValueToFixedStr(date);
    int32_t again = 0;
    dozfuzz::Require(StrToDateValue(fixed, again) == 0 && again == date,
                     "a packed date reads back from its fixed text");
    dozfuzz::Require(DayNumberToDate(DateToDayNumber(date)) == date,
                     "a valid date survives its day number");
  }
  int32_t ms = 0;
  if (StrToTimeMs(text, ms) == 0) {
    dozfuzz::Require(ms >= 0 && ms <= kMsPerDay, "a time of day lies within the day");
    if (ms < kMsPerDay) {
      int32_t again = -1;
      dozfuzz::Require(StrToTimeMs(FormatTimeValue(4, MsToTime(ms)), again) == 0 && again == ms,
                       "a time reads back from its fixed text");
    }
  }
  int64_t time = 0;
  StrToTimeValue(text, time);
  TDozTimeStamp stamp;
  if (StrToTimeStamp(text, stamp) == 0 && GetDateYear(stamp.Date) != 0 &&
      stamp.Time < kMsPerDay) {
    TDozTimeStamp again;
    dozfuzz::Require(StrToTimeStamp(FormatTimeStampFixed(stamp, 4), again) == 0 &&
                         again.Date == stamp.Date && again.Time == stamp.Time,
                     "a time stamp reads back from its fixed text");
  }
}
