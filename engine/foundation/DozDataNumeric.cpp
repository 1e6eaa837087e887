// DozDataNumeric: null, integer and float value types.
#include "engine/foundation/DozDataNumeric.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Integer results are worked out in 128 bits and then held against these two bounds, so an
// overflow is seen before the value is narrowed to 64 bits.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Decimal text of a 128-bit number (for the overflow message of exact results).
String Int128ToStr(__int128 V) {
  // Anything that fits 64 bits takes this short way, zero included. The digit loop below therefore
  // starts with a non-zero number and cannot yield an empty text.
  if (V >= kInt64Min && V <= kInt64Max) return IntToStr(static_cast<int64_t>(V));
  bool Negative = V < 0;
  // The sign is turned in unsigned arithmetic, because negating the smallest signed 128-bit number
  // would overflow.
  unsigned __int128 U =
      Negative ? -static_cast<unsigned __int128>(V) : static_cast<unsigned __int128>(V);
  String Digits;
  while (U > 0) {
    // The remainder gives the lowest digit first, so each digit goes in front of those already
    // found: 123 builds "3", "23", "123".
    Digits.insert(Digits.begin(), static_cast<char16_t>(u'0' + static_cast<int>(U % 10)));
    U /= 10;
  }
  return Negative ? u"-" + Digits : Digits;
}

// A 64-bit result or error 81 with the BigInt range.
int64_t CheckedInt64(__int128 V) {
  // V must arrive still in 128 bits. With A = 9223372036854775807 and B = 1 the sum is
  // 9223372036854775808, which is above kInt64Max and raises the error with that exact number in
  // its text.
  if (V < kInt64Min || V > kInt64Max)
    RaiseValueOutOfRange(Int128ToStr(V), u"BigInt", IntToStr(kInt64Min), IntToStr(kInt64Max));
  return static_cast<int64_t>(V);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDozNullType

TDozNullType::TDozNullType(int16_t ALevel)
    : TDozDataType(kColumnTypeNull, true, ALevel, TDozTypeFamily::Null) {}

// A null value is known by its type word alone. The image plays no part, and the methods of this
// class that store a null leave it untouched.
bool TDozNullType::IsValueOfType(const TDozDataValue& Value) const {
  return Value.ColumnType == kValueNullWord;
}

void TDozNullType::CopyTo(const TDozDataValue&, TDozDataValue& OtherValue) const {
  OtherValue.ColumnType = kValueNullWord;
}

void TDozNullType::SetReference(TDozDataValue&, uint8_t*) const {
  throw Exception(String(u"Null type cannot be a reference."));
}

void TDozNullType::SetReference(TDozDataValue&, TDozDataValue&, const TDozDataType&) const {
  throw Exception(String(u"Null type cannot be a reference."));
}

// The source is ignored, whatever its type or content: assigning to a null-typed value leaves
// null.
void TDozNullType::Assign(TDozDataValue& ThisValue, const TDozDataValue&,
                          const TDozDataType&) const {
  ThisValue.ColumnType = kValueNullWord;
}

void TDozNullType::SetNull(TDozDataValue& ThisValue) const {
  ThisValue.ColumnType = kValueNullWord;
}

// Null shares a super type here just with another null type. For other types the answer is
// nullptr, so a caller has to handle that result.
const TDozDataType* TDozNullType::GetSuperType(const TDozDataType& OtherType) const {
  return OtherType.IsNullType() ? this : nullptr;
}

const TDozDataType* TDozNullType::GetResultDataType(TDozDataUnaryOperator) const {
  return this;
}

// A binary operation led by the null type has the null type as its result, whatever the operator
// and the operand types.
const TDozDataType* TDozNullType::GetResultDataTypeWith(TDozDataBinaryOperator, const TDozDataType&,
                                                        const TDozDataType&) const {
  return this;
}

// The operands are not read. The null is written by ResultType, since the result value may be laid
// out for a type other than this one.
void TDozNullType::CalculateWith(TDozDataBinaryOperator, const TDozDataValue&, const TDozDataValue&,
                                 TDozDataValue& ResultValue, const TDozDataType&,
                                 const TDozDataType&, const TDozDataType& ResultType) const {
  ResultType.SetNull(ResultValue);
}

void TDozNullType::CalculateWith(TDozDataUnaryOperator, TDozDataValue& ThisValue,
                                 const TDozDataValue&, const TDozDataType&) const {
  SetNull(ThisValue);
}

// ---------------------------------------------------------------------------------------------
// TDozNumericType

TDozNumericType::TDozNumericType(int16_t AColumnType, bool ANullable, int16_t ALevel,
                                 TDozTypeFamily AFamily)
    : TDozDataType(AColumnType, ANullable, ALevel, AFamily),
      FHasNullByte(FNullable && ColumnTypeHasNullByte(FColumnType, FLevel)) {}

// Asks for an implicit conversion in both directions and takes this type first, so when two types
// convert into each other the one the call was made on wins. Nullptr means that neither direction
// works without an explicit conversion.
const TDozDataType* TDozNumericType::GetSuperType(const TDozDataType& OtherType) const {
  if (!OtherType.IsNumericType()) return TDozDataType::GetSuperType(OtherType);
  if (CanConvert(OtherType, *this, false)) return this;
  if (CanConvert(*this, OtherType, false)) return &OtherType;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TDozIntegerType

TDozIntegerType::TDozIntegerType(int16_t AColumnType, bool ANullable, int16_t ALevel)
    : TDozNumericType(AColumnType, ANullable, ALevel, TDozTypeFamily::Integer) {}

namespace {

// Width of the bare number, without the null flag. A code that is no integer type gives 0.
int IntegerDataBytes(int Code) {
  switch (Code) {
    case kColumnTypeSmallInt:
      return 2;
    case kColumnTypeByte:
    case kColumnTypeBoolean:
      return 1;
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeBlob:
    case kColumnTypeInteger:
      return 4;
    case kColumnTypeBigInt:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

int TDozIntegerType::DataBytes() const {
  return IntegerDataBytes(FColumnType);
}

// The null flag adds one byte to the number: an Integer takes 4 bytes without it and 5 with it.
// CopyTo copies this many bytes, so the size has to cover the flag as well.
int16_t TDozIntegerType::DataSize() const {
  return static_cast<int16_t>(DataBytes() + (HasNullByte() ? 1 : 0));
}

String TDozIntegerType::SqlName() const {
  // Blob is answered before the table lookup. A code that the table does not hold gives an empty
  // name.
  if (FColumnType == kColumnTypeBlob) return u"Blob";
  const TDozColumnTypeInfo* Info = FindColumnTypeInfo(FColumnType);
  return Info ? String(Info->SqlName) : String();
}

int64_t TDozIntegerType::MinValue() const {
  switch (FColumnType) {
    case kColumnTypeSmallInt:
      return -32768;
    case kColumnTypeInteger:
      return -2147483648LL;
    case kColumnTypeBigInt:
      return kInt64Min;
    // Byte and Boolean start at 0 because they are stored unsigned. RecordId, Link and Blob also
    // land here, so SetInteger refuses negative numbers for them although they occupy four signed
    // bytes.
    default:
      return 0;
  }
}

int64_t TDozIntegerType::MaxValue() const {
  switch (FColumnType) {
    case kColumnTypeSmallInt:
      return 32767;
    case kColumnTypeByte:
      return 255;
    case kColumnTypeBoolean:
      return 1;
    case kColumnTypeBigInt:
      return kInt64Max;
    // The four-byte types share this bound: RecordId, Link, Blob and Integer.
    default:
      return 2147483647;
  }
}

// A strict order by width, used by GetResultDataTypeWith to let the wider operand decide. No type
// is bigger than itself, and RecordId, Link and Integer are not bigger than one another, which
// keeps that hand-over from going back and forth.
bool TDozIntegerType::IsBigger(const TDozIntegerType& IntegerType) const {
  int Other = IntegerType.ColumnType();
  bool Small = Other == kColumnTypeByte || Other == kColumnTypeBoolean;
  switch (FColumnType) {
    case kColumnTypeSmallInt:
      return Small;
    case kColumnTypeByte:
      return Other == kColumnTypeBoolean;
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
      return Small || Other == kColumnTypeSmallInt;
    case kColumnTypeBigInt:
      return Small || Other == kColumnTypeSmallInt || Other == kColumnTypeInteger;
    default:
      return false;
  }
}

// The range test comes before the first write, so a refused number leaves ThisValue as it was. For
// a SmallInt, 32768 raises the error and 32767 is stored.
void TDozIntegerType::SetInteger(TDozDataValue& ThisValue, int64_t Value) const {
  if (Value < MinValue() || Value > MaxValue())
    RaiseValueOutOfRange(IntToStr(Value), SqlName(), IntToStr(MinValue()), IntToStr(MaxValue()));
  // An empty value must get its type code before the number is written, because GetInteger later
  // chooses how many bytes to read from the code in the value.
  TakeCodeIfEmpty(ThisValue);
  uint8_t* P = ImageOf(ThisValue);
  int Off = DataOffset();
  switch (FColumnType) {
    case kColumnTypeSmallInt:
      TdwMemory::WriteInt16(P, Off, static_cast<int16_t>(Value));
      break;
    case kColumnTypeByte:
      TdwMemory::WriteUInt8(P, Off, static_cast<uint8_t>(Value));
      break;
    case kColumnTypeBoolean:
      TdwMemory::WriteUInt8(P, Off, Value != 0 ? 1 : 0);
      break;
    case kColumnTypeBigInt:
      TdwMemory::WriteInt64(P, Off, Value);
      break;
    default:
      TdwMemory::WriteInt32(P, Off, static_cast<int32_t>(Value));
      break;
  }
  // Flag 1 means "has a value" and 0 means null. Without this write, a number stored over a null
  // would still read as null. Where ZeroIsNull holds there is no flag to set, and storing 0 is the
  // same as storing null.
  if (FNullable && !ZeroIsNull()) WriteFlag(ThisValue, true);
}

int64_t TDozIntegerType::GetInteger(const TDozDataValue& ThisValue) const {
  const uint8_t* P = ImageOf(ThisValue);
  int Off = DataOffset();
  // The width comes from the code in the value and not from FColumnType; the mask strips the other
  // bits, such as the reference flag. An unknown code reads as 0.
  switch (ThisValue.ColumnType & kValueCodeMask) {
    case kColumnTypeSmallInt:
      return TdwMemory::ReadInt16(P, Off);
    case kColumnTypeByte:
    case kColumnTypeBoolean:
      return TdwMemory::ReadUInt8(P, Off);
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeBlob:
    case kColumnTypeInteger:
      return TdwMemory::ReadInt32(P, Off);
    case kColumnTypeBigInt:
      return TdwMemory::ReadInt64(P, Off);
    default:
      return 0;
  }
}

// Doubles hold whole numbers exactly up to 2^53. Beyond that a BigInt may be rounded:
// 9007199254740993 becomes 9007199254740992.
double TDozIntegerType::GetDouble(const TDozDataValue& ThisValue) const {
  return static_cast<double>(GetInteger(ThisValue));
}

// Two encodings of null exist. With ZeroIsNull the four bytes at offset 0 are the number itself
// and 0 stands for null; otherwise the flag byte decides. A type that is not nullable skips both
// tests.
bool TDozIntegerType::IsNull(const TDozDataValue& ThisValue) const {
  if (!FNullable) return false;
  if (ZeroIsNull()) return TdwMemory::ReadInt32(ImageOf(ThisValue), 0) == 0;
  return FlagSaysNull(ThisValue);
}

void TDozIntegerType::SetNull(TDozDataValue& ThisValue) const {
  // Nullability is checked first, before the value takes a code or has its bytes changed.
  CheckNullable();
  TakeCodeIfEmpty(ThisValue);
  if (ZeroIsNull())
    TdwMemory::WriteInt32(ImageOf(ThisValue), 0, 0);
  else
    WriteFlag(ThisValue, false);
}

// Stores the number 0. For a nullable type with ZeroIsNull that same 0 reads back as null.
void TDozIntegerType::GetDefault(TDozDataValue& ThisValue) const {
  SetInteger(ThisValue, 0);
}

void TDozIntegerType::GetMaximum(TDozDataValue& ThisValue) const {
  SetInteger(ThisValue, MaxValue());
}

void TDozIntegerType::GetMinimum(TDozDataValue& ThisValue) const {
  // Above level 3 the minimum of a nullable type is null, ranking below the smallest number. At
  // level 3 and below it is MinValue even for a nullable type.
  if (FNullable && FLevel > 3)
    SetNull(ThisValue);
  else
    SetInteger(ThisValue, MinValue());
}

// Assigning is strict where ConvertFrom is lenient: the source must be an integer type, and a
// number outside the range raises an error. 70000 assigned to a SmallInt fails, while ConvertFrom
// wraps it to 4464.
void TDozIntegerType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                             const TDozDataType& OtherType) const {
  if (!OtherType.IsIntegerType()) RaiseTypeMismatch(OtherType.TplName(), u"Integer");
  if (!AssignEmptyOrNull(ThisValue, OtherValue, OtherType))
    SetInteger(ThisValue, OtherType.GetInteger(OtherValue));
}

// Copies the stored form, not the number, so a null flag travels along with the bytes and no range
// is checked.
void TDozIntegerType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  if (IsEmpty(OtherValue)) OtherValue.ColumnType = ThisValue.ColumnType;
  if (IsReference(ThisValue)) {
    // Copying a reference copies the pointer. Both values then share one storage, and a later
    // write through either is seen by the other.
    OtherValue.ColumnType = ThisValue.ColumnType;
    OtherValue.Data = ThisValue.Data;
  } else {
    TdwMemory::Copy(ThisValue.Image, ImageOf(OtherValue), static_cast<size_t>(DataSize()));
  }
}

// ThisValue keeps a pointer to the bytes of OtherValue and takes no copy, so that storage must
// outlive the reference. The code is that of OtherType with the reference flag added, so reads use
// the width of the data pointed to.
void TDozIntegerType::SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                                   const TDozDataType& OtherType) const {
  // Fetched before ThisValue changes, so that the address is still right if both arguments are the
  // same value.
  uint8_t* Ref = ImageOf(OtherValue);
  ThisValue.ColumnType =
      static_cast<uint16_t>(static_cast<uint16_t>(OtherType.ColumnType()) | kValueReferenceFlag);
  ThisValue.Data = Ref;
}

bool TDozIntegerType::CanCompareTo(const TDozDataType& OtherType) const {
  return OtherType.IsIntegerType();
}

int TDozIntegerType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                               const TDozDataType& OtherType, TStrCmpOptions) const {
  return CompareAsIntegers(ThisValue, OtherValue, OtherType);
}

bool TDozIntegerType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.IsNullType()) return true;
  if (!OtherType.IsIntegerType()) return TDozDataType::CanConvertFrom(OtherType, Explicitly);
  // An explicit conversion is allowed between any two integer types. The table below rules the
  // implicit ones, which it limits to sources that fit by width.
  if (Explicitly) return true;
  int O = OtherType.ColumnType();
  bool Small = O == kColumnTypeByte || O == kColumnTypeBoolean;
  // Sources of at most four bytes. Blob is left out, so it does not convert implicitly to another
  // integer type, nor does another integer type convert implicitly to it.
  bool Wide32 = Small || O == kColumnTypeSmallInt || O == kColumnTypeRecordId ||
                O == kColumnTypeLink || O == kColumnTypeInteger;
  switch (FColumnType) {
    case kColumnTypeSmallInt:
      return Small || O == kColumnTypeSmallInt;
    case kColumnTypeByte:
      return Small;
    case kColumnTypeBoolean:
      return O == kColumnTypeBoolean;
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
      return Wide32;
    case kColumnTypeBigInt:
      return Wide32 || O == kColumnTypeBigInt;
    default:
      return false;
  }
}

// Between integer types the target decides, which keeps the rules in one place, CanConvertFrom.
bool TDozIntegerType::CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.IsIntegerType()) return OtherType.CanConvertFrom(*this, Explicitly);
  return TDozDataType::CanConvertTo(OtherType, Explicitly);
}

void TDozIntegerType::ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                  const TDozDataType& OtherType) const {
  if (!OtherType.IsNumericType() && !OtherType.IsNullType()) {
    TDozDataType::ConvertFrom(ThisValue, OtherValue, OtherType);
    return;
  }
  // A null source ends here, before its number is read.
  if (OtherType.IsNull(OtherValue)) {
    SetNullOrDefault(ThisValue);
    return;
  }
  // Floats are rounded to a whole number first, with a check that 64 bits can hold it. The
  // narrowing below then works on an integer in both cases.
  int64_t N = OtherType.IsFloatType() ? RoundToInt64Checked(OtherType.GetDouble(OtherValue))
                                      : OtherType.GetInteger(OtherValue);
  // Narrows by keeping the low bits, so the range check in SetInteger has nothing to refuse for
  // SmallInt, Byte and Integer: 300 becomes 44 as a Byte, and 70000 becomes 4464 as a SmallInt.
  // Boolean maps any non-zero number to 1. RecordId, Link and Blob can still be refused if the
  // wrapped number is negative.
  switch (FColumnType) {
    case kColumnTypeSmallInt:
      N = static_cast<int16_t>(static_cast<uint16_t>(N));
      break;
    case kColumnTypeByte:
      N = static_cast<uint8_t>(N);
      break;
    case kColumnTypeBoolean:
      N = N != 0 ? 1 : 0;
      break;
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeBlob:
    case kColumnTypeInteger:
      N = static_cast<int32_t>(static_cast<uint32_t>(N));
      break;
    default:
      break;
  }
  // Converting a value into itself: it takes the new code.
  if (&ThisValue == &OtherValue) ThisValue.ColumnType = 0;
  SetInteger(ThisValue, N);
}

void TDozIntegerType::ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                                const TDozDataType& OtherType) const {
  // Null is settled first, since the branches below read the number without looking at the flag.
  if (IsNull(ThisValue)) {
    OtherType.SetNullOrDefault(OtherValue);
  } else if (OtherType.IsFloatType()) {
    OtherType.SetInteger(OtherValue, GetInteger(ThisValue));
  } else if (OtherType.IsStringType()) {
    String S;
    ConvertToString(ThisValue, S);
    OtherType.SetWideString(OtherValue, S);
  } else if (OtherType.IsIntegerType()) {
    // Integer targets go through ConvertFrom of the target type, so the wrapping rules there apply
    // in this direction too.
    OtherType.ConvertFrom(OtherValue, ThisValue, *this);
  } else {
    TDozDataType::ConvertTo(ThisValue, OtherValue, OtherType);
  }
}

void TDozIntegerType::ConvertToString(const TDozDataValue& ThisValue, String& Str) const {
  if (IsNull(ThisValue)) {
    Str.clear();
    return;
  }
  int64_t N = GetInteger(ThisValue);
  if (FColumnType == kColumnTypeBoolean)
    Str = N != 0 ? u"True" : u"False";
  else
    Str = IntToStr(N);
}

void TDozIntegerType::ConvertFromString(TDozDataValue& ThisValue, const String& Str) const {
  if (Str.empty()) {
    SetNull(ThisValue);
    return;
  }
  // Boolean accepts the two words that ConvertToString writes, compared in folded form. Digits
  // such as "1" are refused with error 81.
  if (FColumnType == kColumnTypeBoolean) {
    if (CompareTextFolded(Str, u"True") == 0)
      SetInteger(ThisValue, 1);
    else if (CompareTextFolded(Str, u"False") == 0)
      SetInteger(ThisValue, 0);
    else
      throw EDozEngine(81, {String(u"Boolean"), String(u"0..1")});
    return;
  }
  // The parsed number still passes the range check of SetInteger, so "300" for a Byte raises an
  // error and is not wrapped.
  SetInteger(ThisValue, StrToInt64(Str));
}

const TDozDataType* TDozIntegerType::GetResultDataType(TDozDataUnaryOperator Op) const {
  if (Op != duoMinus) return nullptr;
  // The negative of a Byte does not fit a Byte: 255 gives -255, so the result moves up to
  // SmallInt. Other integer types keep their own type.
  if (FColumnType == kColumnTypeByte) return GetDataType(kColumnTypeSmallInt, FNullable, FLevel);
  return this;
}

// The result type is chosen by the wider operand and is made large enough for the operator where a
// wider type exists. Nullptr says that the operator has no result for these types, as with Boolean
// plus Boolean.
const TDozDataType* TDozIntegerType::GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                                           const TDozDataType& DataType1,
                                                           const TDozDataType& DataType2) const {
  if (!DataType1.IsIntegerType() || !DataType2.IsIntegerType()) return nullptr;
  const TDozDataType& Other = &DataType1 == this ? DataType2 : DataType1;
  // The cast relies on the check above that both operands are integer types. The operands are
  // passed on in their order, and the wider type then finds itself among them and decides without
  // a further hand-over.
  if (static_cast<const TDozIntegerType&>(Other).IsBigger(*this))
    return Other.GetResultDataTypeWith(Op, DataType1, DataType2);
  // One nullable operand is enough to make the result nullable, because CalculateWith returns null
  // as soon as either operand is null.
  bool Nullable = DataType1.Nullable() || DataType2.Nullable();
  int16_t Code = -1;
  bool Wide32 = FColumnType == kColumnTypeRecordId || FColumnType == kColumnTypeLink ||
                FColumnType == kColumnTypeInteger;
  switch (Op) {
    case dboMultiply:
      // 255 * 255 = 65025 is too large for a SmallInt, and -32768 * -32768 = 1073741824 still fits
      // an Integer, so both small types multiply into Integer.
      if (FColumnType == kColumnTypeSmallInt || FColumnType == kColumnTypeByte)
        Code = kColumnTypeInteger;
      else if (Wide32 || FColumnType == kColumnTypeBigInt)
        Code = kColumnTypeBigInt;
      break;
    case dboDivide:
      Code = kColumnTypeFloat;
      break;
    case dboDiv:
    case dboMod:
    case dboAnd:
    case dboOr:
      Code = Wide32 ? kColumnTypeInteger : FColumnType;
      break;
    case dboPlus:
    case dboMinus:
      // Sums need one step more: 32767 + 32767 = 65534 calls for an Integer, while for Byte the
      // extremes 510 and -255 fit a SmallInt.
      if (FColumnType == kColumnTypeSmallInt)
        Code = kColumnTypeInteger;
      else if (FColumnType == kColumnTypeByte)
        Code = kColumnTypeSmallInt;
      else if (Wide32 || FColumnType == kColumnTypeBigInt)
        Code = kColumnTypeBigInt;
      break;
    default:
      break;
  }
  // Code still holds its starting -1 when no branch above found a type.
  if (Code < 0) return nullptr;
  return GetDataType(Code, Nullable, FLevel);
}

// Two range checks guard the result: CheckedInt64 on the exact 128-bit number, then SetInteger of
// ResultType on its own, possibly smaller range. Null operands are settled before either number is
// read.
void TDozIntegerType::CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                                    const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                                    const TDozDataType& DataType1, const TDozDataType& DataType2,
                                    const TDozDataType& ResultType) const {
  if (NullOperandGivesNull(DataValue1, DataValue2, ResultValue, DataType1, DataType2, ResultType))
    return;
  const int64_t A = DataType1.GetInteger(DataValue1);
  const int64_t B = DataType2.GetInteger(DataValue2);
  int64_t R;
  switch (Op) {
    case dboPlus:
      R = CheckedInt64(static_cast<__int128>(A) + B);
      break;
    case dboMinus:
      R = CheckedInt64(static_cast<__int128>(A) - B);
      break;
    case dboMultiply:
      R = CheckedInt64(static_cast<__int128>(A) * B);
      break;
    case dboDivide:
      // The integer division path checks its divisor like the float division does.
      if (B == 0) RaiseDivisionByZero();
      // Division gives a fraction, 7 / 2 = 3.5, so it writes a double and returns past the integer
      // store at the end.
      ResultType.SetDouble(ResultValue, static_cast<double>(A) / static_cast<double>(B));
      return;
    case dboDiv:
      if (B == 0) RaiseDivisionByZero();
      // Truncates toward zero: -7 div 2 is -3. The one quotient outside 64 bits is the smallest
      // BigInt divided by -1, and CheckedInt64 turns it into a range error.
      R = CheckedInt64(static_cast<__int128>(A) / B);
      break;
    case dboMod:
      if (B == 0) RaiseDivisionByZero();
      // The remainder has the sign of the dividend: -7 mod 2 is -1. In 64 bits the smallest BigInt
      // mod -1 would be undefined; in 128 bits it is 0. The result is smaller in size than B, so
      // no range check is needed.
      R = static_cast<int64_t>(static_cast<__int128>(A) % B);
      break;
    case dboAnd:
      R = A & B;
      break;
    case dboOr:
      R = A | B;
      break;
    default:
      RaiseOperationNotSupported();
  }
  ResultType.SetInteger(ResultValue, R);
}

void TDozIntegerType::CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                                    const TDozDataValue& ArgumentValue,
                                    const TDozDataType& ArgumentType) const {
  if (ArgumentType.IsNull(ArgumentValue)) {
    SetNull(ThisValue);
    return;
  }
  const int64_t A = ArgumentType.GetInteger(ArgumentValue);
  int64_t R;
  switch (Op) {
    case duoMinus:
      // Widened before the sign is turned, because the smallest BigInt has no positive counterpart
      // in 64 bits.
      R = CheckedInt64(-static_cast<__int128>(A));
      break;
    case duoNot:
      R = ~A;
      break;
    case duoInc:
      R = CheckedInt64(static_cast<__int128>(A) + 1);
      break;
    default:
      RaiseOperationNotSupported();
  }
  SetInteger(ThisValue, R);
}

// ---------------------------------------------------------------------------------------------
// TDozFloatType

TDozFloatType::TDozFloatType(int16_t AColumnType, bool ANullable, int16_t AScale, int16_t ALevel)
    : TDozNumericType(AColumnType, ANullable, ALevel, TDozTypeFamily::Float), FScale(AScale) {}

// Eight bytes for the double, plus one for the null flag if the type has it.
int16_t TDozFloatType::DataSize() const {
  return HasNullByte() ? 9 : 8;
}

// The twin keeps column type and scale, and differs just in nullability and level.
const TDozDataType* TDozFloatType::GetTwinType(bool ANullable, int16_t ALevel) const {
  return GetFloatType(FColumnType, ANullable, FScale, ALevel);
}

double TDozFloatType::GetDouble(const TDozDataValue& ThisValue) const {
  return TdwMemory::ReadDouble(ImageOf(ThisValue), DataOffset());
}

// The other writers of this class that store a number end here, so NaN is kept out at this one
// place. Infinities pass.
void TDozFloatType::SetDouble(TDozDataValue& ThisValue, double Value) const {
  // NaN is unordered: a value holding it would compare greater than everything, itself included.
  if (std::isnan(Value)) {
    constexpr double kMax = std::numeric_limits<double>::max();
    RaiseValueOutOfRange(u"NAN", SqlName(), FloatToStrInvariant(-kMax), FloatToStrInvariant(kMax));
  }
  TakeCodeIfEmpty(ThisValue);
  uint8_t* Image = ImageOf(ThisValue);
  // The number goes in before the flag byte that marks the value as not null. A flag left at 0 by
  // SetNull would otherwise hide it.
  TdwMemory::WriteDouble(Image, DataOffset(), Value);
  // As WriteFlag, without the call through the base: the class is final.
  if (FNullable && HasNullByte()) TdwMemory::WriteUInt8(Image, FlagOffset(), 1);
}

void TDozFloatType::SetInteger(TDozDataValue& ThisValue, int64_t Value) const {
  SetDouble(ThisValue, static_cast<double>(Value));
}

// Without a flag byte a float has no way to show null, so the answer is false even for a nullable
// type.
bool TDozFloatType::IsNull(const TDozDataValue& ThisValue) const {
  // As FlagSaysNull, without the call through the base: the class is final.
  return FNullable && HasNullByte() && TdwMemory::ReadUInt8(ImageOf(ThisValue), FlagOffset()) == 0;
}

void TDozFloatType::SetNull(TDozDataValue& ThisValue) const {
  CheckNullable();
  TakeCodeIfEmpty(ThisValue);
  WriteFlag(ThisValue, false);
}

void TDozFloatType::GetDefault(TDozDataValue& ThisValue) const {
  SetDouble(ThisValue, 0.0);
}
// A fixed bound for the type, not the largest double: SetDouble also stores greater numbers, such
// as 1.0E20.
void TDozFloatType::GetMaximum(TDozDataValue& ThisValue) const {
  SetDouble(ThisValue, 1.0E16);
}
void TDozFloatType::GetMinimum(TDozDataValue& ThisValue) const {
  if (FNullable && FLevel > 3)
    SetNull(ThisValue);
  else
    SetDouble(ThisValue, -1.0E16);
}

void TDozFloatType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                           const TDozDataType& OtherType) const {
  if (OtherType.IsFloatType()) {
    // The steps of AssignEmptyOrNull, with the other float type's reads called directly.
    const auto& Other = static_cast<const TDozFloatType&>(OtherType);
    // The empty test must come first, because an empty source has no flag or number to read.
    if (IsEmpty(OtherValue))
      DoneValue(ThisValue);
    else if (Other.IsNull(OtherValue))
      SetNull(ThisValue);
    else
      SetDouble(ThisValue, Other.GetDouble(OtherValue));
    return;
  }
  if (!AssignEmptyOrNull(ThisValue, OtherValue, OtherType))
    SetDouble(ThisValue, OtherType.GetDouble(OtherValue));
}

void TDozFloatType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  CopyReferenceOrAssign(ThisValue, OtherValue);
}

bool TDozFloatType::CanCompareTo(const TDozDataType& OtherType) const {
  return OtherType.IsNullType() || OtherType.IsNumericType();
}

// A null on either side gives kCompareNull, even when both are null. Numbers that differ by no
// more than the precision count as equal, so two values may compare equal without being the same
// double.
int TDozFloatType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                             const TDozDataType& OtherType, TStrCmpOptions) const {
  if (IsNull(ThisValue) || OtherType.IsNull(OtherValue)) return kCompareNull;
  double X = GetDouble(ThisValue), Y = OtherType.GetDouble(OtherValue);
  // Equal infinities first: their relative difference is no number.
  if (X == Y || SameWithinPrecision(FPrecision, X, Y)) return kCompareEqual;
  return X < Y ? kCompareLess : kCompareGreater;
}

bool TDozFloatType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.IsNumericType()) return true;
  return TDozDataType::CanConvertFrom(OtherType, Explicitly);
}

bool TDozFloatType::CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.IsFloatType()) return true;
  if (Explicitly && OtherType.IsNumericType()) return true;
  return TDozDataType::CanConvertTo(OtherType, Explicitly);
}

// Null is handled first, then the source type picks the way. The listed integer types are read as
// 64-bit numbers and stored as doubles; types outside the list go to the base class.
void TDozFloatType::ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                const TDozDataType& OtherType) const {
  if (OtherType.IsNull(OtherValue)) {
    SetNullOrDefault(ThisValue);
    return;
  }
  switch (OtherType.ColumnType()) {
    case kColumnTypeFloat:
      Assign(ThisValue, OtherValue, OtherType);
      return;
    case kColumnTypeSmallInt:
    case kColumnTypeByte:
    case kColumnTypeBoolean:
    case kColumnTypeRecordId:
    case kColumnTypeLink:
    case kColumnTypeInteger:
      SetInteger(ThisValue, OtherType.GetInteger(OtherValue));
      return;
    case kColumnTypeBigInt:
      // For BigInt an engine error during the conversion does not reach the caller: the value
      // becomes null or the default.
      try {
        SetInteger(ThisValue, OtherType.GetInteger(OtherValue));
      } catch (const EDozEngine&) {
        SetNullOrDefault(ThisValue);
      }
      return;
    default:
      TDozDataType::ConvertFrom(ThisValue, OtherValue, OtherType);
  }
}

void TDozFloatType::ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                              const TDozDataType& OtherType) const {
  if (IsNull(ThisValue)) {
    OtherType.SetNullOrDefault(OtherValue);
  } else if (OtherType.ColumnType() == kColumnTypeFloat) {
    OtherType.Assign(OtherValue, ThisValue, *this);
  } else if (OtherType.IsIntegerType()) {
    // Rounded to a whole number, not cut off, and then stored through SetInteger, which checks the
    // range of the target. Here 70000.0 into a SmallInt raises an error and is not wrapped.
    int64_t N = RoundToInt64Checked(GetDouble(ThisValue));
    // Without this step a float such as 5.0 would fail the 0..1 range of Boolean; with it, it
    // becomes 1. Rounding comes first, so 0.2 gives 0.
    if (OtherType.ColumnType() == kColumnTypeBoolean) N = N != 0 ? 1 : 0;
    OtherType.SetInteger(OtherValue, N);
  } else {
    TDozDataType::ConvertTo(ThisValue, OtherValue, OtherType);
  }
}

void TDozFloatType::ConvertToString(const TDozDataValue& ThisValue, String& Str) const {
  if (IsNull(ThisValue))
    Str.clear();
  else
    Str = FloatToStrInvariant(GetDouble(ThisValue));
}

void TDozFloatType::ConvertFromString(TDozDataValue& ThisValue, const String& Str) const {
  if (Str.empty())
    SetNull(ThisValue);
  else
    SetDouble(ThisValue, StrToFloatInvariant(Str));
}

const TDozDataType* TDozFloatType::GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                                         const TDozDataType& DataType1,
                                                         const TDozDataType& DataType2) const {
  // Relies on the order of the enumeration: operators placed after dboDivide have no float result.
  if (Op > dboDivide) return nullptr;
  if (!DataType1.IsNumericType() || !DataType2.IsNumericType()) return nullptr;
  return this;
}

// At least one operand is usually a float, and the other may be an integer read through GetDouble.
// Both ways below test for null first and leave X and Y filled for the shared calculation.
void TDozFloatType::CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                                  const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                                  const TDozDataType& DataType1, const TDozDataType& DataType2,
                                  const TDozDataType& ResultType) const {
  double X, Y;
  if (DataType1.IsFloatType() && DataType2.IsFloatType()) {
    // Two floats (the usual case): their reads called directly, the classes being final.
    const auto& Float1 = static_cast<const TDozFloatType&>(DataType1);
    const auto& Float2 = static_cast<const TDozFloatType&>(DataType2);
    if (Float1.IsNull(DataValue1) || Float2.IsNull(DataValue2)) {
      ResultType.SetNull(ResultValue);
      return;
    }
    X = Float1.GetDouble(DataValue1);
    Y = Float2.GetDouble(DataValue2);
  } else {
    if (NullOperandGivesNull(DataValue1, DataValue2, ResultValue, DataType1, DataType2, ResultType))
      return;
    X = DataType1.GetDouble(DataValue1);
    Y = DataType2.GetDouble(DataValue2);
  }
  double R;
  switch (Op) {
    case dboPlus:
      R = X + Y;
      break;
    case dboMinus:
      R = X - Y;
      break;
    case dboMultiply:
      R = X * Y;
      break;
    case dboDivide:
      // The comparison also catches -0.0, so a zero divisor raises the error and does not produce
      // an infinity or NaN.
      if (Y == 0.0) RaiseDivisionByZero();
      R = X / Y;
      break;
    default:
      RaiseOperationNotSupported();
  }
  // A product too large for a double is stored as infinity. A result that is no number, such as
  // infinity minus infinity, is refused by SetDouble.
  ResultType.SetDouble(ResultValue, R);
}

void TDozFloatType::CalculateWith(TDozDataUnaryOperator, TDozDataValue& ThisValue,
                                  const TDozDataValue& ArgumentValue,
                                  const TDozDataType& ArgumentType) const {
  if (!ArgumentType.IsNull(ArgumentValue))
    SetDouble(ThisValue, -ArgumentType.GetDouble(ArgumentValue));
}

}  // namespace doz
