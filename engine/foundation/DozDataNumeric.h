// DozDataNumeric: the value types of the NULL literal, of the integer kinds (Byte, Boolean,
// SmallInt, Integer, BigInt, record id, link) and of the 64-bit float, with their ranges,
// conversions, comparisons and arithmetic.
//
// Inline integer and float values keep exactly their record-field image: below level 6 the data
// first and the null-flag byte last, from level 6 on the flag first. 64-bit integer arithmetic
// never wraps silently: a result outside the BigInt range raises error 81, and integer division
// or modulo by zero raises error 178 like the float division does.
#pragma once

#include "engine/foundation/DozData.h"
#include "engine/foundation/dwMemory.h"

namespace doz {

// The type of the NULL literal (code -1, always nullable). A null-type value has the code word
// -1 and holds nothing.
class TDozNullType : public TDozDataType {
 public:
  explicit TDozNullType(int16_t ALevel);

  bool IsValueOfType(const TDozDataValue& Value) const override;
  int16_t DataSize() const override { return 0; }
  bool HasNullByte() const override { return false; }
  String SqlName() const override { return u"<null type>"; }
  String TplName() const override { return u"<null type>"; }

  void GetDefault(TDozDataValue&) const override {}
  void GetMaximum(TDozDataValue&) const override {}
  void GetMinimum(TDozDataValue&) const override {}
  int32_t GetSize(const TDozDataValue&) const override { return 0; }
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  // Both raise "Null type cannot be a reference.".
  void SetReference(TDozDataValue& ThisValue, uint8_t* Ref) const override;
  void SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                    const TDozDataType& OtherType) const override;
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue&) const override { return true; }
  void SetNull(TDozDataValue& ThisValue) const override;

  using TDozDataType::GetResultDataType;
  using TDozDataType::GetSuperType;
  // Self for the null type, else none.
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;
  // The null type for every operator; the calculations make the result null.
  const TDozDataType* GetResultDataType(TDozDataUnaryOperator Op) const override;
  const TDozDataType* GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                            const TDozDataType& DataType1,
                                            const TDozDataType& DataType2) const override;
  void CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                     const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                     const TDozDataType& ResultType) const override;
  void CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                     const TDozDataValue& ArgumentValue,
                     const TDozDataType& ArgumentType) const override;
};

// Common base of the integer and float types: one rule for the flag byte and the common type.
// Both are final, so that their own reads and writes of a value ask for the flag byte without a
// call through the table of virtual functions.
class TDozNumericType : public TDozDataType {
 public:
  // Nullable and ColumnTypeHasNullByte(code, level).
  bool HasNullByte() const override { return FHasNullByte; }
  using TDozDataType::GetSuperType;
  // For two numeric types: the one into which the other converts implicitly; else none.
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;

 protected:
  TDozNumericType(int16_t AColumnType, bool ANullable, int16_t ALevel, TDozTypeFamily AFamily);

 private:
  // Fixed with the type; every read and write of a value asks for it.
  bool FHasNullByte;
};

// Integer kinds: codes 2 SmallInt, 4 Byte, 5 Boolean, 9 RecordId, 10 Link, 11 (blob reference),
// 16 Integer, 20 BigInt. Codes 9 and 10 have no flag byte: 0 is null.
class TDozIntegerType final : public TDozNumericType {
 public:
  TDozIntegerType(int16_t AColumnType, bool ANullable, int16_t ALevel);

  int16_t DataSize() const override;
  String SqlName() const override;
  String TplName() const override { return u"Integer"; }

  // Smallest and largest value of the type's code.
  int64_t MinValue() const;
  int64_t MaxValue() const;
  // True when self is wider than IntegerType (2 > 4, 5; 4 > 5; 9, 10, 16 > 2, 4, 5;
  // 20 > 2, 4, 5, 16).
  bool IsBigger(const TDozIntegerType& IntegerType) const;

  void GetDefault(TDozDataValue& ThisValue) const override;
  void GetMaximum(TDozDataValue& ThisValue) const override;
  void GetMinimum(TDozDataValue& ThisValue) const override;
  int32_t GetSize(const TDozDataValue&) const override { return DataSize(); }
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  using TDozDataType::SetReference;
  // Refers to OtherValue's image under OtherType's code.
  void SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                    const TDozDataType& OtherType) const override;
  // OtherType must be an integer type (else error 44).
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue& ThisValue) const override;
  void SetNull(TDozDataValue& ThisValue) const override;

  // Range-checked against the type's code (error 81, nothing written).
  void SetInteger(TDozDataValue& ThisValue, int64_t Value) const override;
  // Reads by the value's own code (its width); any other code gives 0.
  int64_t GetInteger(const TDozDataValue& ThisValue) const override;
  double GetDouble(const TDozDataValue& ThisValue) const override;

  bool CanCompareTo(const TDozDataType& OtherType) const override;
  int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                const TDozDataType& OtherType, TStrCmpOptions Options) const override;
  bool CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const override;
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  void ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                 const TDozDataType& OtherType) const override;
  // Floats are rounded (ties to even; not finite or beyond 64 bits: error 81), then the number
  // is cut to the target width and stored range-checked.
  void ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                   const TDozDataType& OtherType) const override;
  void ConvertToString(const TDozDataValue& ThisValue, String& Str) const override;
  void ConvertFromString(TDozDataValue& ThisValue, const String& Str) const override;

  using TDozDataType::GetResultDataType;
  const TDozDataType* GetResultDataType(TDozDataUnaryOperator Op) const override;
  const TDozDataType* GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                            const TDozDataType& DataType1,
                                            const TDozDataType& DataType2) const override;
  void CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                     const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                     const TDozDataType& ResultType) const override;
  void CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                     const TDozDataValue& ArgumentValue,
                     const TDozDataType& ArgumentType) const override;

 private:
  int DataBytes() const;
  bool ZeroIsNull() const {
    return FColumnType == kColumnTypeRecordId || FColumnType == kColumnTypeLink;
  }
};

// The 64-bit float (code 3): precision 15 and the scale it was registered with.
class TDozFloatType final : public TDozNumericType {
 public:
  TDozFloatType(int16_t AColumnType, bool ANullable, int16_t AScale, int16_t ALevel);

  int16_t Precision() const { return FPrecision; }
  int16_t Scale() const { return FScale; }

  int16_t DataSize() const override;
  String SqlName() const override { return u"DOUBLE"; }
  String TplName() const override { return u"Real"; }

  void GetDefault(TDozDataValue& ThisValue) const override;
  void GetMaximum(TDozDataValue& ThisValue) const override;
  void GetMinimum(TDozDataValue& ThisValue) const override;
  int32_t GetSize(const TDozDataValue&) const override { return DataSize(); }
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue& ThisValue) const override;
  void SetNull(TDozDataValue& ThisValue) const override;

  void SetInteger(TDozDataValue& ThisValue, int64_t Value) const override;
  // NaN raises 81 and leaves the value as it was (infinities are stored).
  void SetDouble(TDozDataValue& ThisValue, double Value) const override;
  double GetDouble(const TDozDataValue& ThisValue) const override;
  // The value of a field of this type in a record, as IsNull and GetDouble of a reference to it
  // read it, without a value object: false for a null field.
  bool ReadField(const uint8_t* Field, double& Value) const {
    if (FNullable && HasNullByte() && TdwMemory::ReadUInt8(Field, FlagOffset()) == 0) return false;
    Value = TdwMemory::ReadDouble(Field, DataOffset());
    return true;
  }

  bool CanCompareTo(const TDozDataType& OtherType) const override;
  // Equal when the two doubles agree within the precision (SameWithinPrecision).
  int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                const TDozDataType& OtherType, TStrCmpOptions Options) const override;
  bool CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const override;
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  void ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                 const TDozDataType& OtherType) const override;
  void ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                   const TDozDataType& OtherType) const override;
  void ConvertToString(const TDozDataValue& ThisValue, String& Str) const override;
  void ConvertFromString(TDozDataValue& ThisValue, const String& Str) const override;

  const TDozDataType* GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                            const TDozDataType& DataType1,
                                            const TDozDataType& DataType2) const override;
  // + - * / of two numbers; a zero divisor raises error 178 and writes nothing.
  void CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                     const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                     const TDozDataType& ResultType) const override;
  // Negation for every operator; a null argument leaves the value as it was.
  void CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                     const TDozDataValue& ArgumentValue,
                     const TDozDataType& ArgumentType) const override;

 protected:
  // Keeps the scale (GetFloatType).
  const TDozDataType* GetTwinType(bool ANullable, int16_t ALevel) const override;

 private:
  int16_t FPrecision = 15;
  int16_t FScale;
};

}  // namespace doz
