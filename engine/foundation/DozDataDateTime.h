// DozDataDateTime: the one value type of the temporal column codes: date (6, a packed date,
// 0 = null), time of day (13, 100-ns units since midnight, stored as minutes or milliseconds by
// precision) and time stamp (17, packed date and milliseconds). Conversions to and from numbers
// (days for dates and time stamps, minutes for times) and text, comparison and date arithmetic
// (times wrap around midnight).
//
// Images follow the record field codecs exactly (DozFieldCodecs), flag byte first from level 6.
// Numbers that would leave the range of day numbers or of 64-bit integers raise error 81.
#pragma once

#include "engine/foundation/DozData.h"

namespace doz {

// 0001-01-01 and 9999-12-31 as packed dates; the last time of a day in 100-ns units.
constexpr int32_t kDefaultPackedDate = 545;
constexpr int32_t kMaxPackedDate = 5119903;
constexpr int64_t kMaxTimeValue = 863999999999;

class TDozDateTimeType : public TDozDataType {
 public:
  // Precision: time parts kept (1 hours, 2 minutes, 3 seconds, 4 and more milliseconds).
  TDozDateTimeType(int16_t AColumnType, int16_t APrecision, bool ANullable, bool AHasNullByte,
                   int16_t ALevel);

  int16_t Precision() const { return FPrecision; }

  int16_t DataSize() const override;
  bool HasNullByte() const override { return FHasNullByte; }
  String SqlName() const override;
  String TplName() const override;

  void GetDefault(TDozDataValue& ThisValue) const override;
  void GetMaximum(TDozDataValue& ThisValue) const override;
  void GetMinimum(TDozDataValue& ThisValue) const override;
  int32_t GetSize(const TDozDataValue&) const override { return DataSize(); }
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue& ThisValue) const override;
  void SetNull(TDozDataValue& ThisValue) const override;

  // Getters and setters act by the value's own code (date, time or time stamp). A time outside
  // one day (SetTime below 0 or beyond kMaxTimeValue, SetTimeStamp milliseconds outside
  // 0..86,399,999) raises error 81 and leaves the value as it was; so does a number of minutes
  // converted into a time that leaves the day.
  void SetTime(TDozDataValue& ThisValue, int64_t Time) const override;
  int64_t GetTime(const TDozDataValue& ThisValue) const override;
  void SetDate(TDozDataValue& ThisValue, int32_t Date) const override;
  int32_t GetDate(const TDozDataValue& ThisValue) const override;
  void SetTimeStamp(TDozDataValue& ThisValue, const TDozTimeStamp& TimeStamp) const override;
  TDozTimeStamp GetTimeStamp(const TDozDataValue& ThisValue) const override;

  bool CanCompareTo(const TDozDataType& OtherType) const override;
  int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                const TDozDataType& OtherType, TStrCmpOptions Options) const override;
  bool CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const override;
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  void ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                 const TDozDataType& OtherType) const override;
  void ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                   const TDozDataType& OtherType) const override;
  // Date "dd.mm.yyyy", time by precision "hh:nn:ss.zzz", time stamp date "_" time.
  void ConvertToString(const TDozDataValue& ThisValue, String& Str) const override;
  void ConvertFromString(TDozDataValue& ThisValue, const String& Str) const override;

  using TDozDataType::GetSuperType;
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;
  // Answered only when this type is DataType1.
  const TDozDataType* GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                            const TDozDataType& DataType1,
                                            const TDozDataType& DataType2) const override;
  using TDozDataType::CalculateWith;
  void CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                     const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                     const TDozDataType& ResultType) const override;

 protected:
  // Keeps the precision (GetDateTimeType, which decides the flag byte).
  const TDozDataType* GetTwinType(bool ANullable, int16_t ALevel) const override;

 private:
  bool IsDate() const { return FColumnType == kColumnTypeDate; }
  bool IsTime() const { return FColumnType == kColumnTypeTime; }
  bool IsTimeStamp() const { return FColumnType == kColumnTypeTimeStamp; }
  // Stores a date, time or time stamp by this type's own code.
  void StoreOwn(TDozDataValue& ThisValue, int32_t Date, int64_t Time, int32_t Ms) const;

  int16_t FPrecision;
  bool FHasNullByte;
};

}  // namespace doz
