// DozDataDateTime: the date, time and time-stamp value type.
#include "engine/foundation/DozDataDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozFieldCodecs.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// One class handles three stored forms, with its column code picking the form. Values live as raw
// bytes in an image: the setters check ranges and write those bytes, the getters read them back,
// and IsNull decides from the same bytes whether there is a value. Assignment, comparison,
// conversion and arithmetic are built on these getters and setters, so a date and a time stamp can
// be mixed. Dates become day numbers for arithmetic, because packed dates do not differ by day
// counts. The helpers at the top turn results outside the valid range into an error before they
// are stored.
int32_t MaxDayNumber() {
  return DateToDayNumber(kMaxPackedDate);
}

[[noreturn]] void RaiseDayOutOfRange(const String& Value) {
  RaiseValueOutOfRange(Value, u"Date", u"0", IntToStr(MaxDayNumber()));
}

// A day number DayNumberToDate maps to a date of years 0 to 9999 (0 = no date), else error 81.
// (DayNumberToDate takes a negative number by its absolute value: never give it one.)
int32_t CheckedDayNumber(int64_t N) {
  // The test runs on the 64-bit number, before the cast, so a sum far outside 32 bits is refused
  // and not cut to a day that looks valid.
  if (N < 0 || N > MaxDayNumber()) RaiseDayOutOfRange(IntToStr(N));
  return static_cast<int32_t>(N);
}

// A count of days (a distance, either sign) that no valid date can be moved by without leaving
// the day numbers, else error 81; keeps the millisecond arithmetic far from the 64-bit limits.
double CheckedDays(double X) {
  double Max = MaxDayNumber();
  // NaN makes both comparisons false, so without isfinite it would pass as in range. Within the
  // limit, days times 86,400,000 stay near 3 * 10^14.
  if (!std::isfinite(X) || X < -Max || X > Max) RaiseDayOutOfRange(FloatToStrInvariant(X));
  return X;
}

// TS moved by Ms milliseconds; a result outside the day numbers raises error 81.
TDozTimeStamp AddMsChecked(const TDozTimeStamp& TS, int64_t Ms) {
  int64_t Sum = Ms + TS.Time;
  // C++ division rounds toward zero, but a move before midnight must land on the previous day, so
  // a negative remainder takes one more day off. With TS.Time 1,000 and Ms -2,000 the sum is
  // -1,000: the quotient is 0, the remainder -1,000, and Days becomes -1.
  int64_t Days = Sum / kMsPerDay - (Sum % kMsPerDay < 0 ? 1 : 0);
  // The target day is tested before the move, so TimeStampAddMs is not called for a day outside
  // the range.
  CheckedDayNumber(DateToDayNumber(TS.Date) + Days);
  TDozTimeStamp Result;
  TimeStampAddMs(TS, Result, Ms);
  return Result;
}

// A time of day (0 to 23:59:59.9999999) or error 81: nothing outside one day is stored, so no
// field width cuts a time and time stamps always compare.
int64_t CheckedTime(int64_t Time, const String& Text) {
  // Text is what the error shows, so a caller can report the number it was given, such as minutes,
  // and not the converted units. The time comes back unchanged, which lets the check sit inside an
  // expression.
  if (Time < 0 || Time > kMaxTimeValue)
    RaiseValueOutOfRange(Text, u"Time", u"00:00:00", FormatTimeValue(7, kMaxTimeValue));
  return Time;
}

int64_t CheckedTime(int64_t Time) {
  return CheckedTime(Time, IntToStr(Time));
}

bool IsDateOrTimeStampCode(int Code) {
  return Code == kColumnTypeDate || Code == kColumnTypeTimeStamp;
}

int ValueCode(const TDozDataValue& V) {
  return V.ColumnType & kValueCodeMask;
}

// Data bytes of a date (4), a time (2 as minutes up to precision 2, else 4 as milliseconds) and
// a time stamp (8).
int DateTimeDataBytes(int16_t Code, int16_t Precision) {
  // Whole minutes of a day run to 1,439 and fit 2 bytes; milliseconds run to 86,399,999 and need
  // 4. The field codecs receive this size through DataSize, so it must agree with what they
  // expect.
  if (Code == kColumnTypeDate) return 4;
  if (Code == kColumnTypeTime) return Precision <= 2 ? 2 : 4;
  return 8;
}

}  // namespace

TDozDateTimeType::TDozDateTimeType(int16_t AColumnType, int16_t APrecision, bool ANullable,
                                   bool AHasNullByte, int16_t ALevel)
    : TDozDataType(AColumnType, ANullable, ALevel, TDozTypeFamily::DateTime),
      FPrecision(APrecision),
      FHasNullByte(AHasNullByte) {}

int16_t TDozDateTimeType::DataSize() const {
  // A time of precision 3 with a flag byte takes 4 + 1 = 5 bytes, one of precision 2 without it
  // takes 2.
  return static_cast<int16_t>(DateTimeDataBytes(FColumnType, FPrecision) + (FHasNullByte ? 1 : 0));
}

String TDozDateTimeType::SqlName() const {
  return IsDate() ? u"Date" : IsTime() ? u"Time" : u"TimeStamp";
}

String TDozDateTimeType::TplName() const {
  return IsDate() ? u"Date" : IsTime() ? u"Time" : u"DateTime";
}

const TDozDataType* TDozDateTimeType::GetTwinType(bool ANullable, int16_t ALevel) const {
  return GetDateTimeType(FColumnType, ANullable, FPrecision, ALevel);
}

// ---- Reading

int32_t TDozDateTimeType::GetDate(const TDozDataValue& ThisValue) const {
  // The code stored in the value decides how its bytes are read, not the code of this type. A time
  // stamp gives its date and drops the time of day; a time has no date and raises.
  switch (ValueCode(ThisValue)) {
    case kColumnTypeDate:
      return TdwMemory::ReadInt32(ImageOf(ThisValue), DataOffset());
    case kColumnTypeTimeStamp:
      return GetTimeStamp(ThisValue).Date;
    default:
      throw Exception(String(u"Is not a date."));
  }
}

int64_t TDozDateTimeType::GetTime(const TDozDataValue& ThisValue) const {
  switch (ValueCode(ThisValue)) {
    case kColumnTypeTime: {
      int64_t T = 0;
      // The result of ReadTimeField, which IsNull uses to detect null, is ignored here. A caller
      // that must tell null from midnight has to ask IsNull first.
      ReadTimeField(ImageOf(ThisValue), 0, DataSize(), FHasNullByte, FLevel, T);
      return T;
    }
    case kColumnTypeTimeStamp:
      return MsToTime(GetTimeStamp(ThisValue).Time);
    default:
      throw Exception(String(u"Is not a time."));
  }
}

TDozTimeStamp TDozDateTimeType::GetTimeStamp(const TDozDataValue& ThisValue) const {
  switch (ValueCode(ThisValue)) {
    case kColumnTypeTimeStamp: {
      TDozTimeStamp TS;
      int Off = DataOffset();
      // The packed date comes first and the milliseconds follow 4 bytes later; DataOffset skips
      // the flag byte where there is one.
      TS.Date = TdwMemory::ReadInt32(ImageOf(ThisValue), Off);
      TS.Time = TdwMemory::ReadInt32(ImageOf(ThisValue), Off + 4);
      return TS;
    }
    case kColumnTypeDate:
      // A date reads as midnight of its day. Comparison and arithmetic rely on this to treat dates
      // and time stamps alike.
      return TDozTimeStamp{TdwMemory::ReadInt32(ImageOf(ThisValue), DataOffset()), 0};
    default:
      RaiseTypeMismatch(SqlName(), u"DateTime");
  }
}

bool TDozDateTimeType::IsNull(const TDozDataValue& ThisValue) const {
  // A type that is not nullable never reports null, whatever the image holds, so a zero date there
  // is an ordinary stored value.
  if (!FNullable) return false;
  const uint8_t* P = ImageOf(ThisValue);
  // Either mark is enough: the flag byte, or a packed date of 0. Storing date 0 in a nullable date
  // therefore makes it null even though SetDate sets the flag to "has a value".
  if (IsDate()) return FlagSaysNull(ThisValue) || TdwMemory::ReadInt32(P, DataOffset()) == 0;
  if (IsTime()) {
    int64_t T = 0;
    return !ReadTimeField(P, 0, DataSize(), FHasNullByte, FLevel, T);
  }
  TDozTimeStamp TS;
  return !ReadTimeStampField(P, 0, DataSize(), FHasNullByte, FLevel, TS);
}

// ---- Writing

void TDozDateTimeType::SetDate(TDozDataValue& ThisValue, int32_t Date) const {
  // An empty value first takes the code of this type; a value that already has a code keeps it,
  // and the switch then follows that code.
  TakeCodeIfEmpty(ThisValue);
  switch (ValueCode(ThisValue)) {
    case kColumnTypeDate:
      TdwMemory::WriteInt32(ImageOf(ThisValue), DataOffset(), Date);
      WriteFlag(ThisValue, true);
      break;
    case kColumnTypeTimeStamp: {
      TDozTimeStamp TS;
      // A date stored into a time stamp replaces the whole stamp, so the earlier time of day is
      // lost and becomes midnight.
      MakeTimeStamp(Date, 0, TS);
      SetTimeStamp(ThisValue, TS);
      break;
    }
    default:
      throw Exception(String(u"Cannot assign date."));
  }
}

void TDozDateTimeType::SetTime(TDozDataValue& ThisValue, int64_t Time) const {
  // The check comes before TakeCodeIfEmpty, so a refused time leaves even the code of an empty
  // value untouched.
  CheckedTime(Time);
  TakeCodeIfEmpty(ThisValue);
  switch (ValueCode(ThisValue)) {
    case kColumnTypeTime:
      WriteTimeField(ImageOf(ThisValue), 0, DataSize(), FHasNullByte, FLevel, Time, false);
      break;
    case kColumnTypeTimeStamp: {
      TDozTimeStamp TS;
      // Day number 0 means no date, so storing a time into a time stamp discards the date it had.
      // ConvertFrom differs: it puts a time on the first valid date.
      DayNumberToTimeStamp(0, Time, TS);
      SetTimeStamp(ThisValue, TS);
      break;
    }
    default:
      throw Exception(String(u"Cannot assign time."));
  }
}

void TDozDateTimeType::SetTimeStamp(TDozDataValue& ThisValue,
                                    const TDozTimeStamp& TimeStamp) const {
  TakeCodeIfEmpty(ThisValue);
  if (ValueCode(ThisValue) != kColumnTypeTimeStamp)
    throw Exception(String(u"Cannot assign time stamp."));
  // The limits are the same as for times, only in milliseconds, so CheckedTime can raise the
  // error. 86,400,000 ms become 864,000,000,000 units, one more than kMaxTimeValue, while the
  // message shows the milliseconds passed in.
  if (TimeStamp.Time < 0 || TimeStamp.Time >= kMsPerDay)
    CheckedTime(MsToTime(TimeStamp.Time), IntToStr(TimeStamp.Time));
  WriteTimeStampField(ImageOf(ThisValue), 0, DataSize(), FHasNullByte, FLevel, TimeStamp, false);
}

void TDozDateTimeType::SetNull(TDozDataValue& ThisValue) const {
  CheckNullable();
  TakeCodeIfEmpty(ThisValue);
  uint8_t* P = ImageOf(ThisValue);
  if (IsDate()) {
    // The zero date is written along with the flag because it is the mark IsNull can still find
    // when the image has no flag byte.
    TdwMemory::WriteInt32(P, DataOffset(), 0);
    WriteFlag(ThisValue, false);
  } else if (IsTime()) {
    WriteTimeField(P, 0, DataSize(), FHasNullByte, FLevel, 0, true);
  } else {
    WriteTimeStampField(P, 0, DataSize(), FHasNullByte, FLevel, TDozTimeStamp{}, true);
  }
}

void TDozDateTimeType::StoreOwn(TDozDataValue& ThisValue, int32_t Date, int64_t Time,
                                int32_t Ms) const {
  // Callers pass all three forms and the type picks the ones it needs. Time is in 100-ns units and
  // Ms in milliseconds, so the two must describe the same moment in their own units.
  if (IsDate())
    SetDate(ThisValue, Date);
  else if (IsTime())
    SetTime(ThisValue, Time);
  else
    SetTimeStamp(ThisValue, TDozTimeStamp{Date, Ms});
}

void TDozDateTimeType::GetDefault(TDozDataValue& ThisValue) const {
  StoreOwn(ThisValue, kDefaultPackedDate, 0, 0);
}

void TDozDateTimeType::GetMaximum(TDozDataValue& ThisValue) const {
  StoreOwn(ThisValue, kMaxPackedDate, kMaxTimeValue, kMsPerDay - 1);
}

void TDozDateTimeType::GetMinimum(TDozDataValue& ThisValue) const {
  // From level 4 on, null is the lowest value of a nullable type. Otherwise the minimum is zero in
  // the type's own form, which a nullable date still reads as null because its packed date is 0.
  if (FNullable && FLevel > 3)
    SetNull(ThisValue);
  else
    StoreOwn(ThisValue, 0, 0, 0);
}

void TDozDateTimeType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                              const TDozDataType& OtherType) const {
  // Empty and null sources are finished here, so the getters below see a real value. Each getter
  // converts as it reads: a time stamp assigned to a date loses its time, a date assigned to a
  // time stamp becomes midnight, and a time assigned to a date raises.
  if (AssignEmptyOrNull(ThisValue, OtherValue, OtherType)) return;
  if (IsDate())
    SetDate(ThisValue, OtherType.GetDate(OtherValue));
  else if (IsTime())
    SetTime(ThisValue, OtherType.GetTime(OtherValue));
  else
    SetTimeStamp(ThisValue, OtherType.GetTimeStamp(OtherValue));
}

void TDozDateTimeType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  CopyReferenceOrAssign(ThisValue, OtherValue);
}

// ---- Comparison

bool TDozDateTimeType::CanCompareTo(const TDozDataType& OtherType) const {
  if (!OtherType.IsDateTimeType()) return false;
  // A time has no day to compare by, so it matches times alone, while dates and time stamps can be
  // compared with each other.
  if (IsTime()) return OtherType.ColumnType() == kColumnTypeTime;
  return IsDateOrTimeStampCode(OtherType.ColumnType());
}

int TDozDateTimeType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                const TDozDataType& OtherType, TStrCmpOptions) const {
  if (IsNull(ThisValue) || OtherType.IsNull(OtherValue)) return kCompareNull;
  // The type on the left sets how fine the comparison is. A date on the left compares whole days,
  // so the time of day of a time stamp on the right does not count.
  if (IsDate())
    return CompareOrdered(DateToDayNumber(GetDate(ThisValue)),
                          DateToDayNumber(OtherType.GetDate(OtherValue)));
  if (IsTime()) return CompareOrdered(GetTime(ThisValue), OtherType.GetTime(OtherValue));
  // Adding 2 puts the helper's result on the same scale as the results of CompareOrdered above.
  return CompareTimeStamps(GetTimeStamp(ThisValue), OtherType.GetTimeStamp(OtherValue)) + 2;
}

// ---- Conversion

bool TDozDateTimeType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  // The general rules of the base class come first; what follows only adds to them. Numbers become
  // dates or times just on explicit request, but a time stamp takes a float, a date or a time
  // implicitly.
  if (TDozDataType::CanConvertFrom(OtherType, Explicitly)) return true;
  int O = OtherType.ColumnType();
  if (IsDate())
    return O == kColumnTypeDate ||
           (Explicitly &&
            (O == kColumnTypeFloat || O == kColumnTypeInteger || O == kColumnTypeBigInt));
  if (IsTime())
    return O == kColumnTypeTime ||
           (Explicitly &&
            (O == kColumnTypeSmallInt || O == kColumnTypeFloat || O == kColumnTypeInteger));
  return O == kColumnTypeTimeStamp || O == kColumnTypeFloat || O == kColumnTypeDate ||
         O == kColumnTypeTime;
}

bool TDozDateTimeType::CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const {
  if (TDozDataType::CanConvertTo(OtherType, Explicitly)) return true;
  // The null type must be turned away before its column code is compared with the codes below.
  if (OtherType.IsNullType()) return false;
  int O = OtherType.ColumnType();
  bool Numbers = O == kColumnTypeFloat || O == kColumnTypeBoolean || O == kColumnTypeInteger ||
                 O == kColumnTypeBigInt;
  if (IsDate()) return O == kColumnTypeDate || (Explicitly && Numbers);
  if (IsTime())
    return O == kColumnTypeTime || (Explicitly && (Numbers || O == kColumnTypeSmallInt));
  // Turning a time stamp into a date or a time needs no explicit request although it drops the
  // other half. Numbers do need one.
  return O == kColumnTypeTimeStamp || O == kColumnTypeDate || O == kColumnTypeTime ||
         (Explicitly && Numbers);
}

void TDozDateTimeType::ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                   const TDozDataType& OtherType) const {
  if (OtherType.IsNull(OtherValue)) {
    SetNullOrDefault(ThisValue);
    return;
  }
  int O = OtherType.ColumnType();
  bool Number = OtherType.IsNumericType();
  if (IsDate()) {
    if (O == kColumnTypeTimeStamp) {
      SetDate(ThisValue, OtherType.GetTimeStamp(OtherValue).Date);
      return;
    }
    if (Number) {
      // The number is a day number, rounded to a whole day before the range check. 0 passes the
      // check and gives the packed date for "no date".
      int64_t N = RoundToInt64Checked(OtherType.GetDouble(OtherValue));
      SetDate(ThisValue, DayNumberToDate(CheckedDayNumber(N)));
      return;
    }
  } else if (IsTime()) {
    if (O == kColumnTypeTimeStamp) {
      SetTime(ThisValue, MsToTime(OtherType.GetTimeStamp(OtherValue).Time));
      return;
    }
    if (Number) {
      // Minutes of one day; checked before rounding, which would raise with the BigInt range.
      double Minutes = OtherType.GetDouble(OtherValue);
      // 90.5 minutes times 600,000,000 units are 54,300,000,000 units, or 01:30:30.
      double Units = Minutes * kTimeUnitsPerMinute;
      String Text = FloatToStrInvariant(Minutes);
      // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
      // -1 is just a time that CheckedTime must reject; the error shows the minutes. 1,440 minutes
      // is already out, because a day ends one unit before midnight.
      if (!(Units >= 0 && Units <= kMaxTimeValue)) CheckedTime(-1, Text);
      SetTime(ThisValue, CheckedTime(RoundToInt64Checked(Units), Text));
      return;
    }
  } else {
    if (O == kColumnTypeTime) {
      // Once the time is known to lie within one day, its milliseconds stay below 86,400,000 and
      // the cast to 32 bits loses nothing.
      const int64_t Time = CheckedTime(OtherType.GetTime(OtherValue));
      SetTimeStamp(ThisValue,
                   TDozTimeStamp{kDefaultPackedDate, static_cast<int32_t>(TimeToMs(Time))});
      return;
    }
    if (O == kColumnTypeDate) {
      SetTimeStamp(ThisValue, TDozTimeStamp{OtherType.GetDate(OtherValue), 0});
      return;
    }
    if (Number) {
      // Days with the time of day as the fraction; rounding up to midnight moves to the next day.
      double X = OtherType.GetDouble(OtherValue);
      // The upper limit is one past the last day number, so the last day may still carry a
      // fraction.
      if (!std::isfinite(X) || X < 0 || X >= MaxDayNumber() + 1.0)
        RaiseDayOutOfRange(FloatToStrInvariant(X));
      TDozTimeStamp TS = DayFloatToTimeStamp(X);
      // SetTimeStamp refuses 86,400,000 ms, so a fraction rounded up to a full day has to be
      // carried here. On the last valid day the carry leaves the range and AddMsChecked raises.
      if (TS.Time >= kMsPerDay) TS = AddMsChecked(TDozTimeStamp{TS.Date, 0}, kMsPerDay);
      SetTimeStamp(ThisValue, TS);
      return;
    }
  }
  // Text, sources with the same code and other pairs not handled above go to the base class.
  TDozDataType::ConvertFrom(ThisValue, OtherValue, OtherType);
}

void TDozDateTimeType::ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                                 const TDozDataType& OtherType) const {
  if (IsNull(ThisValue)) {
    OtherType.SetNullOrDefault(OtherValue);
    return;
  }
  int O = OtherType.ColumnType();
  if (IsDate()) {
    int32_t Day = DateToDayNumber(GetDate(ThisValue));
    if (O == kColumnTypeFloat || O == kColumnTypeInteger || O == kColumnTypeBigInt) {
      // A float target also goes through SetInteger, since a day number has no fraction.
      OtherType.SetInteger(OtherValue, Day);
      return;
    }
    if (O == kColumnTypeBoolean) {
      OtherType.SetInteger(OtherValue, Day != 0 ? 1 : 0);
      return;
    }
  } else if (IsTime()) {
    // The minutes of one day end at 1,439, so 16 bits are enough; 10:30 gives 630. Midnight gives
    // 0 and thus a false boolean.
    int16_t Minutes = static_cast<int16_t>(TimeToWholeMinutes(GetTime(ThisValue)));
    if (O == kColumnTypeSmallInt || O == kColumnTypeFloat || O == kColumnTypeInteger ||
        O == kColumnTypeBigInt) {
      OtherType.SetInteger(OtherValue, Minutes);
      return;
    }
    if (O == kColumnTypeBoolean) {
      OtherType.SetInteger(OtherValue, Minutes != 0 ? 1 : 0);
      return;
    }
  } else {
    TDozTimeStamp TS = GetTimeStamp(ThisValue);
    // The day number is the whole part and the time of day the fraction, so 18:00 on day 100 is
    // 100.75.
    double Days = TimeStampToDayFloat(TS);
    switch (O) {
      case kColumnTypeFloat:
        OtherType.SetDouble(OtherValue, Days);
        return;
      case kColumnTypeBoolean:
        OtherType.SetInteger(OtherValue, RoundToInt64Checked(Days) != 0 ? 1 : 0);
        return;
      case kColumnTypeDate:
        OtherType.SetDate(OtherValue, TS.Date);
        return;
      case kColumnTypeTime:
        OtherType.SetTime(OtherValue, MsToTime(TS.Time));
        return;
      case kColumnTypeInteger:
      case kColumnTypeBigInt:
        // The day value is rounded, not cut, so 100.75 becomes 101 and a late time of day counts
        // toward the next day.
        OtherType.SetInteger(OtherValue, RoundToInt64Checked(Days));
        return;
      case kColumnTypeTimeStamp:
        OtherType.Assign(OtherValue, ThisValue, *this);
        return;
      default:
        break;
    }
  }
  // Strings and other targets without a rule above are left to the base class.
  TDozDataType::ConvertTo(ThisValue, OtherValue, OtherType);
}

void TDozDateTimeType::ConvertToString(const TDozDataValue& ThisValue, String& Str) const {
  if (IsNull(ThisValue))
    Str.clear();
  else if (IsDate())
    Str = DateValueToFixedStr(GetDate(ThisValue));
  else if (IsTime())
    Str = FormatTimeValue(FPrecision, GetTime(ThisValue));
  else
    Str = FormatTimeStampFixed(GetTimeStamp(ThisValue), 4);
}

void TDozDateTimeType::ConvertFromString(TDozDataValue& ThisValue, const String& Str) const {
  // Empty text means null, the counterpart of ConvertToString, which writes null as empty text. On
  // a type that is not nullable, SetNull raises.
  if (Str.empty()) {
    SetNull(ThisValue);
    return;
  }
  if (IsDate()) {
    int32_t Date = 0;
    if (StrToDateValue(Str, Date) != 0)
      throw EConvertError(Format(u"\"%s\" is not a valid date", {Str}));
    SetDate(ThisValue, Date);
  } else if (IsTime()) {
    int64_t T = 0;
    if (StrToTimeValue(Str, T) != 0)
      throw EConvertError(Format(u"\"%s\" is not a valid time", {Str}));
    // Parsed text still passes through the setter, so its range check applies to text as well.
    SetTime(ThisValue, T);
  } else {
    TDozTimeStamp TS;
    if (StrToTimeStamp(Str, TS) != 0)
      throw EConvertError(Format(u"\"%s\" is not a valid time stamp", {Str}));
    SetTimeStamp(ThisValue, TS);
  }
}

// ---- Common type and operators

const TDozDataType* TDozDateTimeType::GetSuperType(const TDozDataType& OtherType) const {
  if (!OtherType.IsDateTimeType()) return nullptr;
  const auto& Other = static_cast<const TDozDateTimeType&>(OtherType);
  if (IsDate() && Other.IsDate()) return this;
  // For two times or two time stamps the finer precision wins, so no time part is lost; on a tie
  // this type is kept.
  if (FColumnType == Other.ColumnType()) return Other.Precision() > FPrecision ? &OtherType : this;
  // Different codes, even a date with a time, meet in a time stamp, as it can hold both parts. It
  // is nullable if either side is.
  return GetDateTimeType(kColumnTypeTimeStamp, FNullable || Other.Nullable(),
                         std::max(FPrecision, Other.Precision()), int16_t{6});
}

const TDozDataType* TDozDateTimeType::GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                                            const TDozDataType& DataType1,
                                                            const TDozDataType& DataType2) const {
  if (&DataType1 != this) return nullptr;
  bool Nullable = DataType1.Nullable() || DataType2.Nullable();
  bool Stamp = IsDate() || IsTimeStamp();
  if (Op == dboPlus) {
    // Integers are tested before floats and general numbers: whole days keep a date a date, while
    // a fraction of a day needs a time stamp.
    if (DataType2.IsIntegerType()) return this;
    if (Stamp && DataType2.IsFloatType())
      return GetDateTimeType(kColumnTypeTimeStamp, FNullable, int16_t{4}, FLevel);
    if (IsTime() && DataType2.IsNumericType()) return this;
    return nullptr;
  }
  if (Op != dboMinus) return nullptr;
  if (DataType2.IsIntegerType()) return GetDateTimeType(FColumnType, FNullable, FPrecision, FLevel);
  if (Stamp && DataType2.IsFloatType())
    return GetDateTimeType(kColumnTypeTimeStamp, FNullable, int16_t{4}, FLevel);
  if (IsTime() && DataType2.IsNumericType()) return this;
  if (!DataType2.IsDateTimeType()) return nullptr;
  int O = DataType2.ColumnType();
  // This must come before the next test, which is also true for two dates: whole days give an
  // integer, but a time stamp on either side brings a fraction and gives a float.
  if (IsDate() && O == kColumnTypeDate) return GetDataType(kColumnTypeInteger, Nullable, FLevel);
  if (Stamp && IsDateOrTimeStampCode(O)) return GetDataType(kColumnTypeFloat, Nullable, FLevel);
  if (IsTime() && O == kColumnTypeTime) return GetDataType(kColumnTypeFloat, Nullable, FLevel);
  return nullptr;
}

void TDozDateTimeType::CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                                     const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                                     const TDozDataType& ResultType) const {
  // When an operand is null the helper has already dealt with the result, so the branches below
  // read real values.
  if (NullOperandGivesNull(DataValue1, DataValue2, ResultValue, DataType1, DataType2, ResultType))
    return;
  int C1 = DataType1.ColumnType(), C2 = DataType2.ColumnType();
  if (DataType2.IsNumericType() && (Op == dboPlus || Op == dboMinus)) {
    int Sign = Op == dboPlus ? 1 : -1;
    if (C1 == kColumnTypeDate && DataType2.IsIntegerType()) {
      // 1. Date with whole days.
      int64_t N = DataType2.GetInteger(DataValue2);
      // The distance is limited before it is multiplied by Sign, because negating the lowest
      // 64-bit number would overflow.
      if (N < -MaxDayNumber() || N > MaxDayNumber()) RaiseDayOutOfRange(IntToStr(N));
      int64_t Day = DateToDayNumber(DataType1.GetDate(DataValue1));
      // A distance within the limits can still leave the calendar from a given day, so the
      // resulting day is checked as well.
      ResultType.SetDate(ResultValue, DayNumberToDate(CheckedDayNumber(Day + Sign * N)));
      return;
    }
    if (IsDateOrTimeStampCode(C1)) {
      // 2. Date or time stamp with days and a fraction of a day.
      TDozTimeStamp TS = DataType1.GetTimeStamp(DataValue1);
      double Days = CheckedDays(DataType2.GetDouble(DataValue2));
      // 1.5 days are 129,600,000 ms. The result is a time stamp even for a date, matching the type
      // GetResultDataTypeWith answers for a date and a float.
      ResultType.SetTimeStamp(ResultValue,
                              AddMsChecked(TS, Sign * RoundToInt64Checked(Days * kMsPerDay)));
      return;
    }
    if (C1 == kColumnTypeTime) {
      // 3. Time with minutes, wrapped into one day. Whole days of minutes are dropped first
      // (exactly, by fmod), so no sum can leave the 64-bit range.
      double Minutes = std::fmod(Sign * DataType2.GetDouble(DataValue2), 1440.0);
      int64_t Delta = RoundToInt64Checked(Minutes * kTimeUnitsPerMinute);
      int64_t T = DataType1.GetTime(DataValue1) % kTimeUnitsPerDay + Delta;
      T %= kTimeUnitsPerDay;
      // The remainder of a negative number is negative in C++, so a day is added back: 00:30 minus
      // 60 minutes is -30 minutes, which becomes 23:30. In the other direction, 23:00 plus 120
      // minutes is 25:00, which the remainder above turns into 01:00.
      if (T < 0) T += kTimeUnitsPerDay;
      ResultType.SetTime(ResultValue, T);
      return;
    }
  }
  if (Op == dboMinus && DataType2.IsDateTimeType()) {
    if (C1 == kColumnTypeDate && C2 == kColumnTypeDate) {
      // 4. Date minus date: days.
      int64_t D = static_cast<int64_t>(DateToDayNumber(DataType1.GetDate(DataValue1))) -
                  DateToDayNumber(DataType2.GetDate(DataValue2));
      ResultType.SetInteger(ResultValue, D);
      return;
    }
    if (IsDateOrTimeStampCode(C1) && IsDateOrTimeStampCode(C2)) {
      // 5. Days with a fraction.
      TDozTimeStamp A = DataType1.GetTimeStamp(DataValue1);
      TDozTimeStamp B = DataType2.GetTimeStamp(DataValue2);
      // Days and milliseconds are subtracted separately and may differ in sign: day 5 at 10:00
      // minus day 3 at 16:00 is 2 - 0.25 = 1.75 days.
      double Days = static_cast<double>(static_cast<int64_t>(DateToDayNumber(A.Date)) -
                                        DateToDayNumber(B.Date)) +
                    static_cast<double>(static_cast<int64_t>(A.Time) - B.Time) / kMsPerDay;
      ResultType.SetDouble(ResultValue, Days);
      return;
    }
    if (C1 == kColumnTypeTime && C2 == kColumnTypeTime) {
      // 6. Minutes.
      __int128 D =
          static_cast<__int128>(DataType1.GetTime(DataValue1)) - DataType2.GetTime(DataValue2);
      // The difference keeps its sign and does not wrap: 01:00 minus 23:00 is -1,320 minutes. The
      // 128-bit subtraction cannot overflow, whatever two 64-bit times are read.
      ResultType.SetDouble(ResultValue, static_cast<double>(D) / kTimeUnitsPerMinute);
      return;
    }
  }
  // Pairs without a branch end here, for example a date plus a date or a date minus a time.
  RaiseOperationNotSupported();
}

}  // namespace doz
