// DozData: the engine's value structure `TDozDataValue`, the column-type code table and the base
// class `TDozDataType` of every value type, with the process-wide registry of shared type objects
// and the static cross-type rules (compare, convert, calculate, common type).
//
// A value is plain data; its type object decides how its bytes are read. Inline values of the
// fixed-size kinds keep exactly the image their field has in a record buffer, so that a reference
// value can point into a record buffer and be read in place. Type objects are immutable and shared:
// the registry hands out one object per key, they live until StopDataTypeRegistry, and two types
// are the same type exactly when they are the same object.
//
// The concrete families live in DozDataNumeric (null, integer, float), DozDataEnumGuid,
// DozDataDateTime, DozDataString (character, 8-bit and UTF-16 strings) and DozDataBinary (binary,
// relation). The byte layout of record fields is in DozFieldCodecs.
// Touches nothing but values, the registry and the memory the values own or refer to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwLocale.h"
#include "platform/runtime/Guid.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- Column-type codes (stored in column definitions and in every value; part of file formats)
constexpr int16_t kColumnTypeNull = -1;
constexpr int16_t kColumnTypeChar = 0;
constexpr int16_t kColumnTypeString = 1;
constexpr int16_t kColumnTypeSmallInt = 2;
constexpr int16_t kColumnTypeFloat = 3;
constexpr int16_t kColumnTypeByte = 4;
constexpr int16_t kColumnTypeBoolean = 5;
constexpr int16_t kColumnTypeDate = 6;
constexpr int16_t kColumnTypeMemo = 7;
constexpr int16_t kColumnTypeEnum = 8;
constexpr int16_t kColumnTypeRecordId = 9;
constexpr int16_t kColumnTypeLink = 10;
constexpr int16_t kColumnTypeBlob = 11;
constexpr int16_t kColumnTypeRelation = 12;
constexpr int16_t kColumnTypeTime = 13;
constexpr int16_t kColumnTypeInteger = 16;
constexpr int16_t kColumnTypeTimeStamp = 17;
constexpr int16_t kColumnTypeWideString = 18;
constexpr int16_t kColumnTypeWideMemo = 19;
constexpr int16_t kColumnTypeBigInt = 20;
constexpr int16_t kColumnTypeGuid = 21;
constexpr int16_t kColumnTypeBinary = 22;
// A column of this type keeps its value in a block chain of the memo file, not in the record.
inline bool IsChainColumnType(int16_t ColumnType) {
  return ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeBlob || ColumnType == kColumnTypeWideMemo;
}

// Bit 15 of a value's code word: the value refers to an image held elsewhere.
constexpr uint16_t kValueReferenceFlag = 0x8000;
constexpr uint16_t kValueCodeMask = 0x7FFF;
// The whole code word of a null-type value.
constexpr uint16_t kValueNullWord = 0xFFFF;

// One row of the column-type code table. FieldBytes: the field's data bytes without a null-flag
// byte; -1 where it depends on the type's parameters (strings, inline binary), 0 for none.
struct TDozColumnTypeInfo {
  int16_t Code;
  const char16_t* SqlName;  // for strings the format "VARCHAR(%d)" etc.
  const char16_t* TplName;  // procedural-language name
  int16_t FieldBytes;
};

// The table row of a code, or nullptr for 14, 15 and codes outside the table.
const TDozColumnTypeInfo* FindColumnTypeInfo(int16_t ColumnType);
// Whether a column of that code may be nullable at that table level: above 3 every code but 9;
// at levels 0 to 3 every code but 0, 1, 9 and 18.
bool ColumnTypeMayBeNullable(int16_t ColumnType, int16_t Level);
// Whether a nullable column of that code carries a null-flag byte at that level: it may be
// nullable and is none of 6, 7, 8, 10, 11, 12, 17, 19 (their empty value stands for null).
bool ColumnTypeHasNullByte(int16_t ColumnType, int16_t Level);

// ---- Comparison results of the value layer
constexpr int kCompareNull = 0;  // at least one side is null: no order
constexpr int kCompareLess = 1;
constexpr int kCompareEqual = 2;
constexpr int kCompareGreater = 3;
// The result of comparing the other way round.
constexpr int MirrorCompareResult(int R) {
  return R > 0 ? 4 - R : R;
}
// Two ordered non-null quantities compared (kCompareLess, kCompareEqual or kCompareGreater).
template <class T>
constexpr int CompareOrdered(const T& A, const T& B) {
  return A < B ? kCompareLess : A == B ? kCompareEqual : kCompareGreater;
}

// ---- Operators
enum TDozDataUnaryOperator : uint8_t {
  duoMinus = 0,
  duoNot = 1,
  duoInc = 2,
  duoStringUpper = 3,
  duoStringLower = 4
};
enum TDozDataBinaryOperator : uint8_t {
  dboPlus = 0,
  dboMinus = 1,
  dboMultiply = 2,
  dboDivide = 3,
  dboDiv = 4,
  dboMod = 5,
  dboAnd = 6,
  dboOr = 7
};

// Bytes of the inline image area: the largest fixed-size field image (a nullable GUID, 17 bytes)
// fits. Code must not rely on the structure's total size.
constexpr int kValueImageSize = 24;

// The engine's one value structure. Plain data: copy it only through a type's CopyTo, Assign or
// SetReference (a bitwise copy would share an owned buffer). Which members are in use depends on
// the kind of the type that wrote it:
//  - fixed-size kinds (integers, float, enumeration, GUID, date/time, character): `Image` holds
//    the field image inline, or `Data` points at one (reference);
//  - 8-bit strings: `YStr` owns a buffer of capacity `YSize` holding the field image, or `Data`
//    points at one in a record buffer;
//  - UTF-16 strings: the same with `XStr` and `XSize`;
//  - binaries: `BinaryValue`; objects: `ObjectRef`.
struct TDozDataValue {
  // Bits 0..14: code of the type that last wrote the value (0 also = empty); bit 15: reference.
  uint16_t ColumnType = 0;
  uint8_t* Data = nullptr;  // referenced image (reference values only); never owned
  uint8_t Image[kValueImageSize] = {};
  uint8_t* YStr = nullptr;  // owned image of an 8-bit string
  int32_t YSize = 0;
  uint8_t* XStr = nullptr;  // owned image of a UTF-16 string
  int32_t XSize = 0;
  struct {
    uint8_t* Blob = nullptr;  // owned bytes of a binary value
    int32_t BlobLength = 0;   // bytes in use
    int32_t BlobSize = 0;     // capacity
  } BinaryValue;
  void* ObjectRef = nullptr;  // borrowed object reference
};

// Families of type objects (a helper classification, fixed at construction).
enum class TDozTypeFamily : uint8_t {
  Null,
  Integer,
  Float,
  Enum,
  Guid,
  DateTime,
  Char,
  AnsiString,
  WideString,
  Binary,
  Relation,
  Object  // classes of the procedural language: values are object references
};

// One item of an enumeration type: its name and value.
struct TDozEnumItem {
  String Name;
  int32_t Value = 0;
};
using TDozEnumItems = std::vector<TDozEnumItem>;

// The base of every value type. Instances are immutable and shared; get them from the registry
// (the static Get... operations). "None" is nullptr.
class TDozDataType {
 public:
  virtual ~TDozDataType() = default;
  TDozDataType(const TDozDataType&) = delete;
  TDozDataType& operator=(const TDozDataType&) = delete;

  // ---- Identity
  int16_t Level() const { return FLevel; }
  int16_t ColumnType() const { return FColumnType; }
  bool Nullable() const { return FNullable; }
  TDozTypeFamily Family() const { return FFamily; }
  bool IsNumericType() const {
    return FFamily == TDozTypeFamily::Integer || FFamily == TDozTypeFamily::Float;
  }
  bool IsIntegerType() const { return FFamily == TDozTypeFamily::Integer; }
  bool IsFloatType() const { return FFamily == TDozTypeFamily::Float; }
  bool IsNullType() const { return FFamily == TDozTypeFamily::Null; }
  // An 8-bit or UTF-16 string type (not the character type).
  bool IsStringType() const {
    return FFamily == TDozTypeFamily::AnsiString || FFamily == TDozTypeFamily::WideString;
  }
  bool IsDateTimeType() const { return FFamily == TDozTypeFamily::DateTime; }

  // True when the value's code (bit 15 masked off) is this type's code.
  virtual bool IsValueOfType(const TDozDataValue& Value) const;
  // Bytes of the field image including a null-flag byte.
  virtual int16_t DataSize() const = 0;
  virtual bool HasNullByte() const = 0;
  virtual String SqlName() const = 0;
  virtual String TplName() const = 0;

  // The registry's type equal to this one but for nullability, or self (through GetTwinType).
  virtual const TDozDataType* GetNullableType(bool ANullable) const;
  // The registry's type equal to this one but for the table level, or self (through GetTwinType).
  virtual const TDozDataType* GetLevelType(int16_t ALevel) const;

  // ---- Values: lifecycle and the three special values
  virtual void GetDefault(TDozDataValue& ThisValue) const = 0;
  virtual void GetMaximum(TDozDataValue& ThisValue) const = 0;
  virtual void GetMinimum(TDozDataValue& ThisValue) const = 0;
  // The lowest or highest key value of the type, for the open side of a key range: GetMinimum
  // or GetMaximum, except that a float's open side is an infinity (a nullable float's minimum
  // stays its null), since a float type's maximum of 1E16 bounds no value its columns hold.
  void GetKeyExtreme(bool Highest, TDozDataValue& ThisValue) const;
  // Bytes of this value's field image.
  virtual int32_t GetSize(const TDozDataValue& ThisValue) const = 0;
  virtual void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const = 0;
  // Makes the value refer to a field image at Ref (kept alive by the caller). Default, for the
  // fixed-size kinds: the code word becomes the type's code with bit 15 and `Data` = Ref.
  virtual void SetReference(TDozDataValue& ThisValue, uint8_t* Ref) const;
  // Makes the value refer to the data of another value (its referenced image or its inline one).
  // Default, for the fixed-size kinds: as above with OtherValue's image.
  virtual void SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                            const TDozDataType& OtherType) const;
  // Releases what the value owns (YStr, XStr, Blob) and resets it to empty (code 0).
  virtual void DoneValue(TDozDataValue& ThisValue) const;
  virtual void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                      const TDozDataType& OtherType) const = 0;
  virtual bool IsNull(const TDozDataValue& ThisValue) const = 0;
  // Raises error 47 when the type is not nullable.
  virtual void SetNull(TDozDataValue& ThisValue) const = 0;

  // ---- Typed access. Kinds a type does not hold raise rtl::Exception ("Is not an integer.",
  // "Cannot assign integer.", ...), GetDouble and GetTimeStamp raise error 44.
  virtual void SetInteger(TDozDataValue& ThisValue, int64_t Value) const;
  virtual int64_t GetInteger(const TDozDataValue& ThisValue) const;
  virtual void SetDouble(TDozDataValue& ThisValue, double Value) const;
  virtual double GetDouble(const TDozDataValue& ThisValue) const;
  virtual void SetGuid(TDozDataValue& ThisValue, const TGUID& Value) const;
  virtual void GetGuid(const TDozDataValue& ThisValue, TGUID& Guid) const;
  // Time: 64-bit count of 100-ns units since midnight.
  virtual void SetTime(TDozDataValue& ThisValue, int64_t Time) const;
  virtual int64_t GetTime(const TDozDataValue& ThisValue) const;
  // Date: packed date.
  virtual void SetDate(TDozDataValue& ThisValue, int32_t Date) const;
  virtual int32_t GetDate(const TDozDataValue& ThisValue) const;
  virtual void SetTimeStamp(TDozDataValue& ThisValue, const TDozTimeStamp& TimeStamp) const;
  virtual TDozTimeStamp GetTimeStamp(const TDozDataValue& ThisValue) const;
  // 8-bit text (bytes in the system code page 1250 unless a collation says otherwise).
  virtual void SetAnsiString(TDozDataValue& ThisValue, const AnsiString& Str) const;
  virtual void SetAnsiString(TDozDataValue& ThisValue, const char* Str, int32_t Len) const;
  virtual void SetAnsiStringRef(TDozDataValue& ThisValue, const char* YValue) const;
  virtual AnsiString GetAnsiString(const TDozDataValue& ThisValue) const;
  virtual const char* GetPAnsiChar(const TDozDataValue& ThisValue) const;
  virtual void SetWideString(TDozDataValue& ThisValue, const String& Str) const;
  virtual void SetWideString(TDozDataValue& ThisValue, const char16_t* Str, int32_t Len) const;
  virtual void GetWideString(const TDozDataValue& ThisValue, String& Str) const;
  virtual void SetObject(TDozDataValue& ThisValue, void* Obj) const;
  virtual void* GetObject(const TDozDataValue& ThisValue) const;
  // The value becomes Size1 bytes of Value1 followed by Size2 bytes of Value2.
  virtual void SetBytes(TDozDataValue& ThisValue, const void* Value1, const void* Value2,
                        int32_t Size1, int32_t Size2) const;
  virtual AnsiString GetBytes(const TDozDataValue& ThisValue) const;

  // ---- Comparison (results kCompareNull .. kCompareGreater)
  // Base: true only for a type of the same code.
  virtual bool CanCompareTo(const TDozDataType& OtherType) const;
  // Base raises "Cannot compare these types".
  virtual int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                        const TDozDataType& OtherType, TStrCmpOptions Options) const;

  // ---- Conversion
  virtual bool CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const;
  virtual bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const;
  virtual void ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                         const TDozDataType& OtherType) const;
  virtual void ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                           const TDozDataType& OtherType) const;
  // Text form of the value (empty for null). Base raises error 52.
  virtual void ConvertToString(const TDozDataValue& ThisValue, String& Str) const;
  // Base raises error 44 "String->" + the procedural-language name.
  virtual void ConvertFromString(TDozDataValue& ThisValue, const String& Str) const;

  // ---- Common types and operators (nullptr = none)
  virtual const TDozDataType* GetSuperType(const TDozDataType& OtherType) const;
  virtual const TDozDataType* GetResultDataType(TDozDataUnaryOperator Op) const;
  virtual const TDozDataType* GetResultDataTypeWith(TDozDataBinaryOperator Op,
                                                    const TDozDataType& DataType1,
                                                    const TDozDataType& DataType2) const;
  // Binary: ResultValue := DataValue1 Op DataValue2, stored by ResultType. ResultValue may be the
  // same structure as an operand.
  virtual void CalculateWith(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                             const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                             const TDozDataType& DataType1, const TDozDataType& DataType2,
                             const TDozDataType& ResultType) const;
  // Unary: ThisValue := Op ArgumentValue, stored by this type.
  virtual void CalculateWith(TDozDataUnaryOperator Op, TDozDataValue& ThisValue,
                             const TDozDataValue& ArgumentValue,
                             const TDozDataType& ArgumentType) const;

  // ---- Non-virtual helpers
  // SetNull when the type is nullable, else GetDefault.
  void SetNullOrDefault(TDozDataValue& ThisValue) const;
  static bool IsReference(const TDozDataValue& Value) {
    return (Value.ColumnType & kValueReferenceFlag) != 0 && Value.ColumnType != kValueNullWord;
  }
  TGUID GetGuid(const TDozDataValue& ThisValue) const;
  String GetWideString(const TDozDataValue& ThisValue) const;

  // ---- Static value operations
  static void InitValue(TDozDataValue& Value) { Value = TDozDataValue{}; }
  static bool IsEmpty(const TDozDataValue& Value) { return Value.ColumnType == 0; }

  // ---- Registry. Every lookup is thread-safe; returned objects live until
  // StopDataTypeRegistry. nullptr for codes that need more information or have no type.
  // A type once created is found again without taking the registry's lock.
  static const TDozDataType* GetDataType(int16_t ColumnType, bool Nullable, int16_t Level);
  // With the field size: code 1 and 18 get the string type whose maximum length fits Size bytes.
  static const TDozDataType* GetDataType(int16_t ColumnType, bool Nullable, int32_t Size,
                                         int16_t Level);
  static const TDozDataType* GetNullType(int16_t Level);
  static const TDozDataType* GetFloatType(int16_t ColumnType, bool Nullable, int16_t Scale,
                                          int16_t Level);
  static const TDozDataType* GetEnumType(bool Nullable, bool Flags, const TDozEnumItems& EnumItems,
                                         int16_t Level);
  // Splits EnumNames (ExtractQuotedToken with Separator and Quote) into items numbered 1, 2, ...
  static const TDozDataType* GetEnumType(bool Nullable, bool Flags, const String& EnumNames,
                                         char16_t Separator, char16_t Quote, int16_t Level);
  static const TDozDataType* GetDateTimeType(int16_t ColumnType, bool Nullable, int16_t Precision,
                                             bool HasNullByte, int16_t Level);
  // As above with a flag byte for nullable times only.
  static const TDozDataType* GetDateTimeType(int16_t ColumnType, bool Nullable, int16_t Precision,
                                             int16_t Level);
  // Raises 189 for a length beyond the code's limit and 138 for an unknown collation.
  static const TDozDataType* GetStringType(int16_t ColumnType, bool Nullable, int32_t MaxLength,
                                           const String& CollationName, int16_t Level);
  static const TDozDataType* GetApproxStringType(int16_t ColumnType, bool Nullable,
                                                 int32_t MaxLength, const String& CollationName,
                                                 int16_t Level);
  static const TDozDataType* GetBinaryType(int16_t ColumnType, bool Nullable, int32_t MaxSize,
                                           int16_t Level);
  // Type of a procedural-language variable that holds a column of that code.
  static const TDozDataType* GetZuvudODDataType(int16_t ColumnType);
  // Memos become the unbounded string of their width; others unchanged.
  static const TDozDataType* GetVariableType(const TDozDataType& DataType);

  // ---- Static cross-type rules
  static const TDozDataType* GetSuperType(const TDozDataType& DataType1,
                                          const TDozDataType& DataType2);
  static const TDozDataType* GetResultDataType(TDozDataBinaryOperator Op,
                                               const TDozDataType& DataType1,
                                               const TDozDataType& DataType2);
  // Raises "Cannot perform this operation on these data types." when neither type knows Op.
  static void Calculate(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                        const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                        const TDozDataType& DataType1, const TDozDataType& DataType2,
                        const TDozDataType& ResultType);
  static bool CanCompare(const TDozDataType& DataType1, const TDozDataType& DataType2);
  static int Compare(const TDozDataValue& Value1, const TDozDataValue& Value2,
                     const TDozDataType& DataType1, const TDozDataType& DataType2,
                     TStrCmpOptions Options);
  static bool CanConvert(const TDozDataType& FromDataType, const TDozDataType& ToDataType,
                         bool Explicitly);
  // The source type is asked first (with CanConvertFrom of the target) and then converts with its
  // ConvertTo; else the target converts with its ConvertFrom; else error 44.
  static void Convert(const TDozDataValue& FromValue, TDozDataValue& ToValue,
                      const TDozDataType& FromDataType, const TDozDataType& ToDataType,
                      bool Explicitly);
  // Converts Value in place (through a temporary).
  static void Convert(TDozDataValue& Value, const TDozDataType& FromDataType,
                      const TDozDataType& ToDataType, bool Explicitly);

 private:
  // GetDataType's lookup in the registry under its lock.
  static const TDozDataType* FindDataType(int16_t ColumnType, bool Nullable, int16_t Level);

 protected:
  TDozDataType(int16_t AColumnType, bool ANullable, int16_t ALevel, TDozTypeFamily AFamily);

  // ---- Image helpers for the fixed-size kinds
  // Start of the value's field image: the referenced address or the inline image.
  static uint8_t* ImageOf(TDozDataValue& Value) {
    return IsReference(Value) ? Value.Data : Value.Image;
  }
  static const uint8_t* ImageOf(const TDozDataValue& Value) {
    return IsReference(Value) ? Value.Data : Value.Image;
  }
  // Offset of the data in the image: 1 when a flag byte leads (level 6 on), else 0.
  int DataOffset() const { return HasNullByte() && FLevel >= 6 ? 1 : 0; }
  // Offset of the flag byte (only meaningful with HasNullByte).
  int FlagOffset() const { return FLevel >= 6 ? 0 : DataSize() - 1; }
  // Writes the flag byte when the type has one.
  void WriteFlag(TDozDataValue& Value, bool HasValue) const;
  // The flag byte says null (false without a flag byte).
  bool FlagSaysNull(const TDozDataValue& Value) const;
  // An empty value takes the type's code.
  void TakeCodeIfEmpty(TDozDataValue& Value) const {
    if (Value.ColumnType == 0) Value.ColumnType = static_cast<uint16_t>(FColumnType);
  }
  // Raises error 47 with SqlName when the type is not nullable.
  void CheckNullable() const;
  // The code word of a reference to this type's image.
  uint16_t ReferenceWord() const {
    return static_cast<uint16_t>(static_cast<uint16_t>(FColumnType) | kValueReferenceFlag);
  }
  // Makes Value refer to the field image at Ref under this type's code.
  void ReferTo(TDozDataValue& Value, uint8_t* Ref) const {
    Value.ColumnType = ReferenceWord();
    Value.Data = Ref;
  }
  // CopyTo of the fixed-size kinds: a reference is copied as a reference (same image), an inline
  // value is assigned.
  void CopyReferenceOrAssign(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const;
  // The first two steps of every Assign: an empty OtherValue empties this value (DoneValue), a
  // null one makes it null. A character value's code word is 0 like an empty value's, so for the
  // character type its bytes decide instead. True when that settled the value.
  bool AssignEmptyOrNull(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                         const TDozDataType& OtherType) const;
  // CompareTo of the integer-valued kinds: kCompareNull when either side is null, else the two
  // GetInteger results compared.
  int CompareAsIntegers(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                        const TDozDataType& OtherType) const;
  // The registry's type of this kind with the given nullability and level (same code and the
  // family's own key fields). GetNullableType and GetLevelType go through it.
  virtual const TDozDataType* GetTwinType(bool ANullable, int16_t ALevel) const;
  // The null rule of binary operators: when either operand is null the result becomes null
  // (ResultType's SetNull) and the answer is true.
  static bool NullOperandGivesNull(const TDozDataValue& DataValue1, const TDozDataValue& DataValue2,
                                   TDozDataValue& ResultValue, const TDozDataType& DataType1,
                                   const TDozDataType& DataType2, const TDozDataType& ResultType);

  int16_t FLevel;
  int16_t FColumnType;
  bool FNullable;
  TDozTypeFamily FFamily;
};

// ---- Engine-wide errors of the value layer (helpers shared by the families)
// Error 44 "Type mismatch: %s" with "From->To".
[[noreturn]] void RaiseTypeMismatch(const String& From, const String& To);
// Error 81 "Value %s of type %s exceeds the allowed range from %s to %s".
[[noreturn]] void RaiseValueOutOfRange(const String& Value, const String& TypeName,
                                       const String& Minimum, const String& Maximum);
// Error 81 for Value (of ValueType), which a column of ColumnType cannot hold: the value's text,
// ColumnType's SQL name and the least and greatest values of ColumnType.
EDozEngine ValueOutOfColumnRange(const TDozDataValue& Value, const TDozDataType& ValueType,
                                 const TDozDataType& ColumnType);
// Error 178 "Division by zero".
[[noreturn]] void RaiseDivisionByZero();
// rtl::Exception "Cannot perform the operation on this data type.".
[[noreturn]] void RaiseOperationNotSupported();

// A double rounded to the nearest 64-bit integer, ties to even. A value that is not finite or
// lies outside the 64-bit range raises error 81 with the BigInt range.
int64_t RoundToInt64Checked(double Value);

// ---- Registry lifecycle (engine start-up and shutdown)
// Makes the registry empty and usable.
void StartDataTypeRegistry();
// Frees every registered type object. REQUIRES: no type object is in use any more.
void StopDataTypeRegistry();
// Number of registered type objects (for diagnostics and tests).
int32_t DataTypeRegistryCount();

}  // namespace doz
