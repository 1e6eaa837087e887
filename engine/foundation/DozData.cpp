// DozData: the base value type, the column-type code table, the registry and the static
// cross-type rules.
#include "engine/foundation/DozData.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozDataBinary.h"
#include "engine/foundation/DozDataDateTime.h"
#include "engine/foundation/DozDataEnumGuid.h"
#include "engine/foundation/DozDataNumeric.h"
#include "engine/foundation/DozDataString.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlMath.h"

namespace doz {

// ---------------------------------------------------------------------------------------------
// Column-type code table

namespace {

// FindColumnTypeInfo searches these rows by code and takes the first match, so a code should
// appear once. The names do not identify a type: Blob and Binary share both of theirs, and several
// integer types share "Integer". The SQL names of the two VARCHAR kinds contain %d and are
// patterns to be formatted with a length, not finished names.
constexpr TDozColumnTypeInfo kColumnTypes[] = {
    {kColumnTypeNull, u"<null type>", u"<null type>", 0},
    {kColumnTypeChar, u"CHAR(1)", u"String", 1},
    {kColumnTypeString, u"VARCHAR(%d)", u"String", -1},
    {kColumnTypeSmallInt, u"SmallInt", u"Integer", 2},
    {kColumnTypeFloat, u"DOUBLE", u"Real", 8},
    {kColumnTypeByte, u"Byte", u"Integer", 1},
    {kColumnTypeBoolean, u"Boolean", u"Integer", 1},
    {kColumnTypeDate, u"Date", u"Date", 4},
    {kColumnTypeMemo, u"LONGVARCHAR", u"String", 4},
    {kColumnTypeEnum, u"<enumeration>", u"<enumeration>", 1},
    {kColumnTypeRecordId, u"RecordId", u"Integer", 4},
    {kColumnTypeLink, u"Link", u"Integer", 4},
    {kColumnTypeBlob, u"LONGVARBINARY", u"Blob", 4},
    {kColumnTypeRelation, u"Relation", u"Relation", 0},
    {kColumnTypeTime, u"Time", u"Time", -1},
    {kColumnTypeInteger, u"Integer", u"Integer", 4},
    {kColumnTypeTimeStamp, u"TimeStamp", u"DateTime", 8},
    {kColumnTypeWideString, u"VARWCHAR(%d)", u"String", -1},
    {kColumnTypeWideMemo, u"LONGVARWCHAR", u"String", 4},
    {kColumnTypeBigInt, u"BigInt", u"Integer", 8},
    {kColumnTypeGuid, u"Guid", u"Guid", 16},
    {kColumnTypeBinary, u"LONGVARBINARY", u"Blob", -1},
};

}  // namespace

// Returns a pointer into the constant table, which stays valid for the whole run and must not be
// freed. An unknown code gives null, so callers have to test the result.
const TDozColumnTypeInfo* FindColumnTypeInfo(int16_t ColumnType) {
  for (const auto& Info : kColumnTypes)
    if (Info.Code == ColumnType) return &Info;
  return nullptr;
}

// Above level 3 only the record id is barred from null. Up to level 3 the three character types
// are barred as well: a VARCHAR column gives false at level 3 and true at level 4.
bool ColumnTypeMayBeNullable(int16_t ColumnType, int16_t Level) {
  if (Level > 3) return ColumnType != kColumnTypeRecordId;
  return ColumnType != kColumnTypeChar && ColumnType != kColumnTypeString &&
         ColumnType != kColumnTypeRecordId && ColumnType != kColumnTypeWideString;
}

// Tells whether the nullable form of a type uses a separate flag byte; it does not know whether a
// particular column is nullable. At level 4, Integer gives true, Date gives false because it is in
// the list below, and RecordId gives false because it cannot be null. A code not listed below
// counts as having the byte.
bool ColumnTypeHasNullByte(int16_t ColumnType, int16_t Level) {
  if (!ColumnTypeMayBeNullable(ColumnType, Level)) return false;
  switch (ColumnType) {
    case kColumnTypeDate:
    case kColumnTypeMemo:
    case kColumnTypeEnum:
    case kColumnTypeLink:
    case kColumnTypeBlob:
    case kColumnTypeRelation:
    case kColumnTypeTimeStamp:
    case kColumnTypeWideMemo:
      return false;
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Errors shared by the families

void RaiseTypeMismatch(const String& From, const String& To) {
  // Both names go into the single placeholder of error 44, so a failed conversion reads, for
  // example, "Type mismatch: String->Date".
  throw EDozEngine(44, {From + u"->" + To});
}

void RaiseValueOutOfRange(const String& Value, const String& TypeName, const String& Minimum,
                          const String& Maximum) {
  // The order of the four arguments follows the text of error 81: value, type, lower limit, upper
  // limit.
  throw EDozEngine(81, {Value, TypeName, Minimum, Maximum});
}

namespace {

// A value's text for an error message; "?" when it has none.
String ValueTextOrMark(const TDozDataType& Type, const TDozDataValue& Value) {
  String Text;
  // Some types cannot be turned into text, and the base ConvertToString raises an error for them.
  // This text is needed while another error is being built, so the failure is caught here and must
  // not replace that error.
  try {
    Type.ConvertToString(Value, Text);
  } catch (const Exception&) {
    Text = u"?";
  }
  return Text;
}

}  // namespace

// Builds the exception and returns it, leaving the throw to the caller. Column and value types are
// separate because the value may still have its original type, and each value has to be turned
// into text by the type it belongs to.
EDozEngine ValueOutOfColumnRange(const TDozDataValue& Value, const TDozDataType& ValueType,
                                 const TDozDataType& ColumnType) {
  // The range of the values: a nullable type's lowest value is its null.
  const TDozDataType& Range = *ColumnType.GetNullableType(false);
  // The two limits are real values that may own buffers, so they are released through the type
  // that filled them. Their texts are taken first, because after the release there is nothing left
  // to convert.
  TDozDataValue Lowest, Highest;
  Range.GetMinimum(Lowest);
  Range.GetMaximum(Highest);
  const String From = ValueTextOrMark(Range, Lowest), To = ValueTextOrMark(Range, Highest);
  Range.DoneValue(Lowest);
  Range.DoneValue(Highest);
  return EDozEngine(81, {ValueTextOrMark(ValueType, Value), ColumnType.SqlName(), From, To});
}

void RaiseDivisionByZero() {
  // The text of error 178 has no placeholders, so the argument list is empty.
  throw EDozEngine(178, {});
}

void RaiseOperationNotSupported() {
  // A plain Exception without an engine error number, so a handler that catches only EDozEngine
  // does not see it.
  throw Exception(String(u"Cannot perform the operation on this data type."));
}

// The largest 64-bit integer, 2^63-1, has no exact double; the nearest one is 2^63, which is
// already too large. This is why the upper limit is excluded and the lower one, exactly -2^63, is
// included. A value such as 1E19 raises error 81 with the BigInt limits in its message.
int64_t RoundToInt64Checked(double Value) {
  // Every finite double in [-2^63, 2^63) rounds into the 64-bit range (doubles that large are
  // whole numbers); the negated test also catches NaN.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!(Value >= -kTwo63 && Value < kTwo63))
    RaiseValueOutOfRange(FloatToStrInvariant(Value), u"BigInt",
                         IntToStr(std::numeric_limits<int64_t>::min()),
                         IntToStr(std::numeric_limits<int64_t>::max()));
  return Round(Value);
}

// ---------------------------------------------------------------------------------------------
// Registry

namespace {

// GetDataType's keys that have a slot of their own: column types and levels below these.
constexpr int kSlotColumnTypes = 64;
// With 64 column types, two nullabilities and 16 levels there are 2048 slots. A key outside these
// ranges still works but goes through the locked search on each call.
constexpr int kSlotLevels = 16;

// Owns the type objects that the lookup functions create. Each is held by its own unique_ptr, so
// when the vector grows only the pointers move and the addresses already given out stay valid.
// Those addresses also serve as identity: the base conversion tests compare types by pointer.
struct TDataTypeRegistry {
  TdwCriticalSection Lock;
  std::vector<std::unique_ptr<TDozDataType>> Types;  // insertion order; first match wins
  // GetDataType's answer by column type, nullability and level, published once found, so that
  // a type once created is looked up without the lock. Types only grow while the registry runs,
  // so the first match of a key never changes; Start and Stop empty the slots with the list.
  std::array<std::atomic<const TDozDataType*>, kSlotColumnTypes * 2 * kSlotLevels> Slots{};

  // Relaxed order is enough because this does not publish anything. Lookups read the slots without
  // the lock, so starting or stopping the registry must not overlap with other threads that look
  // up or use types.
  void ClearSlots() {
    for (auto& Slot : Slots) Slot.store(nullptr, std::memory_order_relaxed);
  }
};

// Created on first use, so types can be requested at any point of start-up without depending on
// the order of static initialization.
TDataTypeRegistry& Registry() {
  static TDataTypeRegistry Instance;
  return Instance;
}

// The first registered type that satisfies Match, else the one Make creates (registered).
template <class TMatch, class TMake>
const TDozDataType* FindOrCreate(TMatch Match, TMake Make) {
  // The lock covers both the search and the creation. If it were released in between, two threads
  // asking for the same key could each add a type, and comparing types by pointer would no longer
  // work. Match and Make therefore both run under the lock.
  TDataTypeRegistry& R = Registry();
  TdwCriticalSectionGuard Guard(R.Lock);
  for (const auto& Type : R.Types)
    if (Match(*Type)) return Type.get();
  std::unique_ptr<TDozDataType> Created = Make();
  // Make answers null for a combination it does not support. Nothing is registered then, and the
  // caller gets the null.
  if (!Created) return nullptr;
  // Ownership moves into the list first, and the returned pointer is then read from the list
  // because Created is empty after the move.
  R.Types.push_back(std::move(Created));
  return R.Types.back().get();
}

// The part of the key that every type has. Types with further parameters, such as scale,
// precision, length or items, compare those in addition.
bool SameKey(const TDozDataType& T, int16_t Code, bool Nullable, int16_t Level) {
  return T.ColumnType() == Code && T.Nullable() == Nullable && T.Level() == Level;
}

// The lengths GetApproxStringType uses for strings of more than 10000 characters. 16382 two-byte
// characters take 32764 bytes, the same number as the ANSI limit.
constexpr int32_t kMaxAnsiStringLength = 32764;
constexpr int32_t kMaxWideStringLength = 16382;

}  // namespace

// Destroys any types left from an earlier run, so the registry begins empty. Every type pointer
// obtained before this call becomes invalid.
void StartDataTypeRegistry() {
  TDataTypeRegistry& R = Registry();
  TdwCriticalSectionGuard Guard(R.Lock);
  R.Types.clear();
  R.ClearSlots();
}

// Frees all types, and with them every pointer that columns, values or expressions may still hold.
// Their users have to be finished first, including code that releases values through a type.
void StopDataTypeRegistry() {
  TDataTypeRegistry& R = Registry();
  TdwCriticalSectionGuard Guard(R.Lock);
  R.Types.clear();
  R.ClearSlots();
}

// Counts the types created so far, not the filled slots: types with a length, scale or item list
// are included although most of them have no slot.
int32_t DataTypeRegistryCount() {
  TDataTypeRegistry& R = Registry();
  TdwCriticalSectionGuard Guard(R.Lock);
  return static_cast<int32_t>(R.Types.size());
}

// The fast way to a type that needs no parameters beyond the key. A hit costs one atomic load, and
// only a miss goes to FindDataType and its lock. The range test comes first because the three
// values form an array index; for column type 5, nullable, level 4 the index is (5*2+1)*16+4 =
// 180.
const TDozDataType* TDozDataType::GetDataType(int16_t ColumnType, bool Nullable, int16_t Level) {
  if (ColumnType < 0 || ColumnType >= kSlotColumnTypes || Level < 0 || Level >= kSlotLevels)
    return FindDataType(ColumnType, Nullable, Level);
  std::atomic<const TDozDataType*>& Slot =
      Registry().Slots[static_cast<size_t>((ColumnType * 2 + (Nullable ? 1 : 0)) * kSlotLevels + Level)];
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the completely constructed type behind it.
  if (const TDozDataType* Known = Slot.load(std::memory_order_acquire)) return Known;
  const TDozDataType* Found = FindDataType(ColumnType, Nullable, Level);
  // Two threads may both miss and both store, which does no harm because the locked search gives
  // them the same object. Null is not stored, since it already means unknown, so an unsupported
  // key is searched again each time.
  if (Found != nullptr) Slot.store(Found, std::memory_order_release);
  return Found;
}

// Finds the type behind an empty slot. Families with extra parameters are sent to their own lookup
// with default values, the others are found by the plain key or created.
const TDozDataType* TDozDataType::FindDataType(int16_t ColumnType, bool Nullable, int16_t Level) {
  switch (ColumnType) {
    // These types cannot be described by code, nullability and level alone: strings need a length
    // and enumerations need their items. The caller has to use GetStringType, GetEnumType or the
    // overload that takes a size.
    case kColumnTypeString:
    case kColumnTypeEnum:
    case kColumnTypeWideString:
      return nullptr;
    case kColumnTypeDate:
    case kColumnTypeTime:
    case kColumnTypeTimeStamp:
      return GetDateTimeType(ColumnType, Nullable, 4, Level);
    case kColumnTypeMemo:
    case kColumnTypeWideMemo:
      return GetStringType(ColumnType, Nullable, 0, String(), Level);
    case kColumnTypeBlob:
    case kColumnTypeBinary:
      return GetBinaryType(ColumnType, Nullable, 0, Level);
    default:
      break;
  }
  // The constructor of the null type takes no nullability, so a request for a non-nullable one is
  // turned into the nullable key before the search. Both requests then lead to the same object.
  if (ColumnType == kColumnTypeNull) Nullable = true;
  // The search compares only the plain key and takes the first registered type that fits. The
  // switch in the second function runs only when there is none, and a code it does not know gives
  // null.
  return FindOrCreate(
      [&](const TDozDataType& T) { return SameKey(T, ColumnType, Nullable, Level); },
      [&]() -> std::unique_ptr<TDozDataType> {
        switch (ColumnType) {
          case kColumnTypeNull:
            return std::make_unique<TDozNullType>(Level);
          case kColumnTypeChar:
            return std::make_unique<TDozCharType>(Nullable, Level);
          case kColumnTypeSmallInt:
          case kColumnTypeByte:
          case kColumnTypeBoolean:
          case kColumnTypeRecordId:
          case kColumnTypeLink:
          case kColumnTypeInteger:
          case kColumnTypeBigInt:
            return std::make_unique<TDozIntegerType>(ColumnType, Nullable, Level);
          case kColumnTypeFloat:
            // A float type created this way gets scale 2; GetFloatType is the way to ask for
            // another scale.
            return std::make_unique<TDozFloatType>(ColumnType, Nullable, int16_t{2}, Level);
          case kColumnTypeRelation:
            return std::make_unique<TDozRelationType>(Nullable, Level);
          case kColumnTypeGuid:
            return std::make_unique<TDozGuidType>(Nullable, Level);
          default:
            return nullptr;
        }
      });
}

// Derives the string length from the size a column takes in a record. Types other than the two
// VARCHAR kinds ignore the size.
const TDozDataType* TDozDataType::GetDataType(int16_t ColumnType, bool Nullable, int32_t Size,
                                              int16_t Level) {
  if (ColumnType == kColumnTypeString) {
    int32_t Len;
    // The overhead is one byte up to length 255 and two beyond, plus one more for a nullable
    // column. Without null, sizes 256 and 257 both give 255 and size 258 gives 256; with null, 257
    // and 258 give 255 and 259 gives 256. The size has to exceed the overhead, because
    // GetStringType takes a length of 0 as unlimited.
    if (Nullable)
      Len = Size <= 257 ? Size - 2 : Size - 3;
    else
      Len = Size <= 256 ? Size - 1 : Size - 2;
    return GetStringType(ColumnType, Nullable, Len, String(), Level);
  }
  if (ColumnType == kColumnTypeWideString) {
    // Wide strings have a fixed overhead of two bytes, or three when nullable, and two bytes per
    // character. Size 22 without null and size 23 with null both give length 10, and the division
    // drops an odd byte left over.
    int32_t Len = Nullable ? (Size - 3) / 2 : (Size - 2) / 2;
    return GetStringType(ColumnType, Nullable, Len, String(), Level);
  }
  return GetDataType(ColumnType, Nullable, Level);
}

const TDozDataType* TDozDataType::GetNullType(int16_t Level) {
  return GetDataType(kColumnTypeNull, true, Level);
}

const TDozDataType* TDozDataType::GetFloatType(int16_t ColumnType, bool Nullable, int16_t Scale,
                                               int16_t Level) {
  (void)ColumnType;  // always the float code
  // The scale is part of the key, so two float types that differ only in scale are separate
  // objects and count as different types when compared by pointer.
  return FindOrCreate(
      [&](const TDozDataType& T) {
        // The family is tested before the cast to the float class, because the match function is
        // called for every registered type until one fits.
        return SameKey(T, kColumnTypeFloat, Nullable, Level) && T.IsFloatType() &&
               static_cast<const TDozFloatType&>(T).Scale() == Scale;
      },
      [&]() -> std::unique_ptr<TDozDataType> {
        return std::make_unique<TDozFloatType>(kColumnTypeFloat, Nullable, Scale, Level);
      });
}

const TDozDataType* TDozDataType::GetEnumType(bool Nullable, bool Flags,
                                              const TDozEnumItems& EnumItems, int16_t Level) {
  // Two requests share a type only if the items and the flag setting agree as well, so the same
  // list of items does not produce a new type each time.
  return FindOrCreate(
      [&](const TDozDataType& T) {
        if (!SameKey(T, kColumnTypeEnum, Nullable, Level) || T.Family() != TDozTypeFamily::Enum)
          return false;
        const auto& E = static_cast<const TDozEnumType&>(T);
        return E.Flags() == Flags && E.HasItems(EnumItems);
      },
      [&]() -> std::unique_ptr<TDozDataType> {
        return std::make_unique<TDozEnumType>(String(), Nullable, Flags, EnumItems, Level);
      });
}

const TDozDataType* TDozDataType::GetEnumType(bool Nullable, bool Flags, const String& EnumNames,
                                              char16_t Separator, char16_t Quote, int16_t Level) {
  (void)Flags;  // names given as text never make a flag enumeration
  // The names are numbered from 1 in the order of the text: "red,green,blue" with a comma as
  // separator gives red 1, green 2 and blue 3. Reordering the text therefore changes which number
  // stands for which name.
  TDozEnumItems Items;
  String Token;
  int32_t Pos = 1;
  // Pos carries the reading position from one call to the next, and the loop ends when no further
  // token is found. The size is read before the new item is added, so the first item gets 1.
  while (ExtractQuotedToken(EnumNames, Separator, Quote, Token, Pos))
    Items.push_back({Token, static_cast<int32_t>(Items.size() + 1)});
  return GetEnumType(Nullable, false, Items, Level);
}

const TDozDataType* TDozDataType::GetDateTimeType(int16_t ColumnType, bool Nullable,
                                                  int16_t Precision, bool HasNullByte,
                                                  int16_t Level) {
  // Any other column type gives null instead of an error, so the caller has to test the result.
  if (ColumnType != kColumnTypeDate && ColumnType != kColumnTypeTime &&
      ColumnType != kColumnTypeTimeStamp)
    return nullptr;
  return FindOrCreate(
      [&](const TDozDataType& T) {
        if (!SameKey(T, ColumnType, Nullable, Level) || !T.IsDateTimeType()) return false;
        const auto& D = static_cast<const TDozDateTimeType&>(T);
        // The null byte and the precision belong to the key, because they are what distinguishes
        // types that share code, nullability and level.
        return D.HasNullByte() == HasNullByte && D.Precision() == Precision;
      },
      [&]() -> std::unique_ptr<TDozDataType> {
        return std::make_unique<TDozDateTimeType>(ColumnType, Precision, Nullable, HasNullByte,
                                                  Level);
      });
}

const TDozDataType* TDozDataType::GetDateTimeType(int16_t ColumnType, bool Nullable,
                                                  int16_t Precision, int16_t Level) {
  // Only a nullable time gets the null byte by default. This agrees with ColumnTypeHasNullByte,
  // which excludes Date and TimeStamp but not Time.
  return GetDateTimeType(ColumnType, Nullable, Precision, Nullable && ColumnType == kColumnTypeTime,
                         Level);
}

// Finds or creates one of the four string types, ANSI or wide and with or without a length limit.
// Other column types give null. The collation name is part of the key, so the same length with
// another collation is another type.
const TDozDataType* TDozDataType::GetStringType(int16_t ColumnType, bool Nullable,
                                                int32_t MaxLength, const String& CollationName,
                                                int16_t Level) {
  bool Ansi = ColumnType == kColumnTypeString || ColumnType == kColumnTypeMemo;
  bool Unbounded = ColumnType == kColumnTypeMemo || ColumnType == kColumnTypeWideMemo;
  if (!Ansi && ColumnType != kColumnTypeWideString && !Unbounded) return nullptr;
  // A length of 0 stands for no limit and is compared as the largest 32-bit integer. This relies
  // on a type created with 0 reporting that number as its MaxLength; otherwise it would not be
  // found again and every request would add another one.
  int32_t KeyLength = Unbounded || MaxLength == 0 ? std::numeric_limits<int32_t>::max() : MaxLength;
  return FindOrCreate(
      [&](const TDozDataType& T) {
        if (!SameKey(T, ColumnType, Nullable, Level) || !T.IsStringType()) return false;
        const auto& S = static_cast<const TDozStringType&>(T);
        // Memo types are found whatever length was requested, so there is one per code,
        // nullability, level and collation.
        return (Unbounded || S.MaxLength() == KeyLength) && S.CollationName() == CollationName;
      },
      [&]() -> std::unique_ptr<TDozDataType> {
        if (Ansi)
          return std::make_unique<TDozAnsiStringType>(ColumnType, Nullable, MaxLength,
                                                      CollationName, Level);
        return std::make_unique<TDozWideStringType>(ColumnType, Nullable, MaxLength, CollationName,
                                                    Level);
      });
}

// Rounds the length up in coarse steps, so that many slightly different lengths share a few types.
// This keeps the registry small, as its types are freed only when it is started or stopped. The
// result can hold at least the requested length, up to the limit used in the last branch.
const TDozDataType* TDozDataType::GetApproxStringType(int16_t ColumnType, bool Nullable,
                                                      int32_t MaxLength,
                                                      const String& CollationName, int16_t Level) {
  // Integer division rounds down, so Step-1 is added first: 37 in steps of 10 gives 46/10*10 = 40,
  // while 40 stays 40.
  auto RoundUp = [](int32_t N, int32_t Step) { return (N + Step - 1) / Step * Step; };
  int32_t Len;
  // Each range uses a step of a tenth of its upper end: 250 becomes 300 and 1500 becomes 2000. A
  // length of 0 becomes 10 here, unlike in GetStringType, where it means no limit.
  if (MaxLength <= 10)
    Len = 10;
  else if (MaxLength <= 100)
    Len = RoundUp(MaxLength, 10);
  else if (MaxLength <= 1000)
    Len = RoundUp(MaxLength, 100);
  else if (MaxLength <= 10000)
    Len = RoundUp(MaxLength, 1000);
  else
    Len = ColumnType == kColumnTypeString ? kMaxAnsiStringLength : kMaxWideStringLength;
  return GetStringType(ColumnType, Nullable, Len, CollationName, Level);
}

const TDozDataType* TDozDataType::GetBinaryType(int16_t ColumnType, bool Nullable, int32_t MaxSize,
                                                int16_t Level) {
  return FindOrCreate(
      [&](const TDozDataType& T) {
        if (!SameKey(T, ColumnType, Nullable, Level) || T.Family() != TDozTypeFamily::Binary)
          return false;
        // The size is ignored for blobs, so all blob requests with the same nullability and level
        // share one type.
        return ColumnType == kColumnTypeBlob ||
               static_cast<const TDozBinaryType&>(T).MaxSize() == MaxSize;
      },
      [&]() -> std::unique_ptr<TDozDataType> {
        // Only blob types are created here. For another code, FindOrCreate returns a match already
        // in the list or null.
        if (ColumnType != kColumnTypeBlob) return nullptr;
        return std::make_unique<TDozBinaryType>(ColumnType, Nullable, MaxSize, Level);
      });
}

// Maps a column type to a broader one of level 6. All plain integer types become a nullable BigInt
// and both VARCHAR kinds get the length 16382 without a collation, so the original width and
// length are lost. An enumeration becomes a Byte that cannot be null. Types not listed, such as
// memo, record id or Guid, give null.
const TDozDataType* TDozDataType::GetZuvudODDataType(int16_t ColumnType) {
  switch (ColumnType) {
    case kColumnTypeString:
    case kColumnTypeWideString:
      return GetStringType(ColumnType, true, kMaxWideStringLength, String(), 6);
    case kColumnTypeSmallInt:
    case kColumnTypeByte:
    case kColumnTypeInteger:
    case kColumnTypeBigInt:
      return GetDataType(kColumnTypeBigInt, true, int16_t{6});
    case kColumnTypeFloat:
    case kColumnTypeBoolean:
    case kColumnTypeDate:
    case kColumnTypeBlob:
    case kColumnTypeTime:
    case kColumnTypeTimeStamp:
      return GetDataType(ColumnType, true, int16_t{6});
    case kColumnTypeEnum:
      return GetDataType(kColumnTypeByte, false, int16_t{6});
    default:
      return nullptr;
  }
}

// Replaces a memo type by the string type with the same character width. Passing 0 as the length
// keeps it unlimited, and nullability, collation and level are carried over. For any other type
// the address of the argument itself is returned, so the argument has to live as long as the
// result is used.
const TDozDataType* TDozDataType::GetVariableType(const TDozDataType& DataType) {
  if (DataType.ColumnType() == kColumnTypeMemo || DataType.ColumnType() == kColumnTypeWideMemo) {
    const auto& S = static_cast<const TDozStringType&>(DataType);
    int16_t Code =
        DataType.ColumnType() == kColumnTypeMemo ? kColumnTypeString : kColumnTypeWideString;
    return GetStringType(Code, S.Nullable(), 0, S.CollationName(), S.Level());
  }
  return &DataType;
}

// ---------------------------------------------------------------------------------------------
// Static cross-type rules

const TDozDataType* TDozDataType::GetSuperType(const TDozDataType& DataType1,
                                               const TDozDataType& DataType2) {
  // The null type adds only the possibility of null: together with a non-nullable Integer it gives
  // the nullable Integer. It is handled first, so the families do not have to deal with it.
  if (DataType1.IsNullType()) return DataType2.GetNullableType(true);
  if (DataType2.IsNullType()) return DataType1.GetNullableType(true);
  // It is enough if one of the two types knows the combination, so a family can add a rule for
  // another without changing it. Null from both sides means there is no common type. If both have
  // an answer, the first operand's wins.
  if (const TDozDataType* T = DataType1.GetSuperType(DataType2)) return T;
  return DataType2.GetSuperType(DataType1);
}

const TDozDataType* TDozDataType::GetResultDataType(TDozDataBinaryOperator Op,
                                                    const TDozDataType& DataType1,
                                                    const TDozDataType& DataType2) {
  // The second type is asked with the operands in their original order, not swapped. This matters
  // for operators such as subtraction, where the sides are not interchangeable.
  if (const TDozDataType* T = DataType1.GetResultDataTypeWith(Op, DataType1, DataType2)) return T;
  return DataType2.GetResultDataTypeWith(Op, DataType1, DataType2);
}

void TDozDataType::Calculate(TDozDataBinaryOperator Op, const TDozDataValue& DataValue1,
                             const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                             const TDozDataType& DataType1, const TDozDataType& DataType2,
                             const TDozDataType& ResultType) {
  // Asks the types in the same order as GetResultDataType, so the side that determined the result
  // type also does the calculation. Changing the order in only one of the two functions could hand
  // the work to a type that did not choose ResultType.
  if (DataType1.GetResultDataTypeWith(Op, DataType1, DataType2))
    DataType1.CalculateWith(Op, DataValue1, DataValue2, ResultValue, DataType1, DataType2,
                            ResultType);
  else if (DataType2.GetResultDataTypeWith(Op, DataType1, DataType2))
    DataType2.CalculateWith(Op, DataValue1, DataValue2, ResultValue, DataType1, DataType2,
                            ResultType);
  else
    throw Exception(String(u"Cannot perform this operation on these data types."));
}

bool TDozDataType::CanCompare(const TDozDataType& DataType1, const TDozDataType& DataType2) {
  return DataType1.CanCompareTo(DataType2) || DataType2.CanCompareTo(DataType1);
}

// Expects that CanCompare holds for the two types. If only the second type can do the comparison,
// it gets the values swapped and its answer is mirrored: "second is less than first" has to be
// reported as "first is greater than second".
int TDozDataType::Compare(const TDozDataValue& Value1, const TDozDataValue& Value2,
                          const TDozDataType& DataType1, const TDozDataType& DataType2,
                          TStrCmpOptions Options) {
  if (DataType1.CanCompareTo(DataType2))
    return DataType1.CompareTo(Value1, Value2, DataType2, Options);
  return MirrorCompareResult(DataType2.CompareTo(Value2, Value1, DataType1, Options));
}

// One willing side is enough. The explicit flag lets a type accept conversions it would refuse
// when they happen implicitly; in the base class these are the ones to and from strings.
bool TDozDataType::CanConvert(const TDozDataType& FromDataType, const TDozDataType& ToDataType,
                              bool Explicitly) {
  return FromDataType.CanConvertTo(ToDataType, Explicitly) ||
         ToDataType.CanConvertFrom(FromDataType, Explicitly);
}

// Writes the result to a second value and leaves the source as it is. If neither test passes,
// error 44 names both types.
void TDozDataType::Convert(const TDozDataValue& FromValue, TDozDataValue& ToValue,
                           const TDozDataType& FromDataType, const TDozDataType& ToDataType,
                           bool Explicitly) {
  // The source type is asked with CanConvertFrom (not CanConvertTo): kept as the engine always
  // decided it, since callers rely on which side performs the conversion.
  if (FromDataType.CanConvertFrom(ToDataType, Explicitly))
    FromDataType.ConvertTo(FromValue, ToValue, ToDataType);
  else if (ToDataType.CanConvertFrom(FromDataType, Explicitly))
    ToDataType.ConvertFrom(ToValue, FromValue, FromDataType);
  else
    RaiseTypeMismatch(FromDataType.TplName(), ToDataType.TplName());
}

namespace {

// Releases a temporary value through its type when it goes out of scope.
class TValueGuard {
 public:
  // Keeps references only, so the value and the type both have to outlive the guard.
  TValueGuard(TDozDataValue& Value, const TDozDataType& Type) : FValue(Value), FType(Type) {}
  // Also runs when an exception leaves the scope, which is how the temporary's buffers are freed
  // after a failed conversion.
  ~TValueGuard() { FType.DoneValue(FValue); }
  TValueGuard(const TValueGuard&) = delete;
  TValueGuard& operator=(const TValueGuard&) = delete;

 private:
  TDozDataValue& FValue;
  const TDozDataType& FType;
};

}  // namespace

// Converts a value in place. The order of the steps matters: the result is first built in a
// temporary, so a failing conversion leaves Value unchanged. Only then is the old content released
// through its own type, and the result is copied in last.
void TDozDataType::Convert(TDozDataValue& Value, const TDozDataType& FromDataType,
                           const TDozDataType& ToDataType, bool Explicitly) {
  TDozDataValue Temp;
  // The guard uses the target type because Temp holds a value of that type. It releases Temp at
  // the end, so Value has to hold its own copy by then.
  TValueGuard Guard(Temp, ToDataType);
  Convert(Value, Temp, FromDataType, ToDataType, Explicitly);
  FromDataType.DoneValue(Value);
  ToDataType.CopyTo(Temp, Value);
}

// ---------------------------------------------------------------------------------------------
// Base class

TDozDataType::TDozDataType(int16_t AColumnType, bool ANullable, int16_t ALevel,
                           TDozTypeFamily AFamily)
    : FLevel(ALevel), FColumnType(AColumnType), FNullable(ANullable), FFamily(AFamily) {}

bool TDozDataType::IsValueOfType(const TDozDataValue& Value) const {
  // The type code shares its field with other bits, such as the mark for a reference. The mask
  // removes them, so a reference and an owned value of the same type are both recognized.
  return (Value.ColumnType & kValueCodeMask) == static_cast<uint16_t>(FColumnType);
}

// Returns this object itself when nothing changes, which avoids a search and keeps the pointer
// identical. Otherwise the result comes from the registry and can be null.
const TDozDataType* TDozDataType::GetNullableType(bool ANullable) const {
  return ANullable == FNullable ? this : GetTwinType(ANullable, FLevel);
}

const TDozDataType* TDozDataType::GetLevelType(int16_t ALevel) const {
  return ALevel == FLevel ? this : GetTwinType(FNullable, ALevel);
}

// Passes on only code, nullability and level. GetDataType gives null for strings and enumerations
// from these three, so a type with further parameters needs its own version that keeps them.
const TDozDataType* TDozDataType::GetTwinType(bool ANullable, int16_t ALevel) const {
  return GetDataType(FColumnType, ANullable, ALevel);
}

// Gives the end of a key range in which no stored value may be missed. For float types the
// ordinary limits are too narrow, so infinity takes their place. A null minimum is kept, so a
// range that starts there still includes the null entries.
void TDozDataType::GetKeyExtreme(bool Highest, TDozDataValue& ThisValue) const {
  if (Highest)
    GetMaximum(ThisValue);
  else
    GetMinimum(ThisValue);
  // An end of a range at a float type's +-1E16 dropped every record beyond (1E17, 1E300, a
  // negative one below -1E16).
  if (IsFloatType() && !IsNull(ThisValue))
    SetDouble(ThisValue, Highest ? std::numeric_limits<double>::infinity()
                                 : -std::numeric_limits<double>::infinity());
}

// Makes the value point at existing bytes without owning them. They are not freed by DoneValue,
// and they have to stay in place as long as the value is used.
void TDozDataType::SetReference(TDozDataValue& ThisValue, uint8_t* Ref) const {
  ReferTo(ThisValue, Ref);
}

void TDozDataType::SetReference(TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                                const TDozDataType&) const {
  // Refers to the bytes of the other value, so that one must neither be released nor changed while
  // this reference is in use.
  ReferTo(ThisValue, ImageOf(OtherValue));
}

void TDozDataType::DoneValue(TDozDataValue& ThisValue) const {
  // Every buffer a value points at through YStr, XStr or Blob is its own (references use Data),
  // so whichever type releases the value frees them and nothing leaks.
  TdwMemory::FreeMemory(ThisValue.YStr);
  TdwMemory::FreeMemory(ThisValue.XStr);
  TdwMemory::FreeMemory(ThisValue.BinaryValue.Blob);
  // Resets the value after its buffers are gone, so that releasing it a second time does not free
  // the same memory again.
  InitValue(ThisValue);
}

// The byte is 1 for a value and 0 for null, and FlagSaysNull reads it the same way. Types without
// a null byte skip the write, as there is no place reserved for it.
void TDozDataType::WriteFlag(TDozDataValue& Value, bool HasValue) const {
  if (HasNullByte()) TdwMemory::WriteUInt8(ImageOf(Value), FlagOffset(), HasValue ? 1 : 0);
}

bool TDozDataType::FlagSaysNull(const TDozDataValue& Value) const {
  // For a type without the byte this is false even if the value is null; such a type has to
  // recognize null from the value itself.
  return HasNullByte() && TdwMemory::ReadUInt8(ImageOf(Value), FlagOffset()) == 0;
}

// Here ThisValue is the source and OtherValue the target, the reverse of the assign functions.
void TDozDataType::CopyReferenceOrAssign(const TDozDataValue& ThisValue,
                                         TDozDataValue& OtherValue) const {
  if (IsReference(ThisValue)) {
    // The type field is copied together with the pointer because it carries the mark that makes
    // the target a reference too. Both values then share the same bytes. Buffers the target owned
    // before are not released in this branch, so the caller has to do that first.
    OtherValue.ColumnType = ThisValue.ColumnType;
    OtherValue.Data = ThisValue.Data;
  } else {
    Assign(OtherValue, ThisValue, *this);
  }
}

// Handles the cases in which there is nothing to transfer. True means ThisValue is already final;
// false means the caller still has a real value to assign.
bool TDozDataType::AssignEmptyOrNull(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                     const TDozDataType& OtherType) const {
  // An empty source leaves the target empty, which is kept apart from null. The Char type is
  // excepted, so its values go on to the null test and, if not null, to the caller.
  if (IsEmpty(OtherValue) && OtherType.ColumnType() != kColumnTypeChar) {
    DoneValue(ThisValue);
    return true;
  }
  if (!OtherType.IsNull(OtherValue)) return false;
  SetNull(ThisValue);
  return true;
}

int TDozDataType::CompareAsIntegers(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                                    const TDozDataType& OtherType) const {
  // Null on either side, or on both, gives the special result kCompareNull, so two nulls do not
  // count as equal here. The test also keeps GetInteger from being called on a null.
  if (IsNull(ThisValue) || OtherType.IsNull(OtherValue)) return kCompareNull;
  return CompareOrdered(GetInteger(ThisValue), OtherType.GetInteger(OtherValue));
}

bool TDozDataType::NullOperandGivesNull(const TDozDataValue& DataValue1,
                                        const TDozDataValue& DataValue2, TDozDataValue& ResultValue,
                                        const TDozDataType& DataType1,
                                        const TDozDataType& DataType2,
                                        const TDozDataType& ResultType) {
  // The usual first step of a calculation: true means the result is already null and no
  // calculation is needed. After false, both operands are known to hold values and can be read
  // directly.
  if (!DataType1.IsNull(DataValue1) && !DataType2.IsNull(DataValue2)) return false;
  ResultType.SetNull(ResultValue);
  return true;
}

void TDozDataType::CheckNullable() const {
  // Error 47 names the type by its SQL name. Code that is about to store null calls this to refuse
  // it, in contrast to SetNullOrDefault, which substitutes a value.
  if (!FNullable) throw EDozEngine(47, {SqlName()});
}

// A null converted to a non-nullable type becomes that type's default value and raises no error.
// Both base conversion functions depend on this.
void TDozDataType::SetNullOrDefault(TDozDataValue& ThisValue) const {
  if (FNullable)
    SetNull(ThisValue);
  else
    GetDefault(ThisValue);
}

// Convenience form that returns the result; it calls the version with the output parameter, so a
// family has to supply only that one.
TGUID TDozDataType::GetGuid(const TDozDataValue& ThisValue) const {
  TGUID G;
  GetGuid(ThisValue, G);
  return G;
}

String TDozDataType::GetWideString(const TDozDataValue& ThisValue) const {
  String S;
  GetWideString(ThisValue, S);
  return S;
}

namespace {
// Marked as not returning, so the getters below can end with this call and need no return value.
[[noreturn]] void RaisePlain(const char16_t* Text) {
  throw Exception(String(Text));
}
}  // namespace

// From here on, each accessor of the base class refuses. A family overrides those that suit its
// values, and a call to any other raises an error instead of misreading the bytes.
void TDozDataType::SetInteger(TDozDataValue&, int64_t) const {
  RaisePlain(u"Cannot assign integer.");
}
int64_t TDozDataType::GetInteger(const TDozDataValue&) const {
  RaisePlain(u"Is not an integer.");
}
void TDozDataType::SetDouble(TDozDataValue&, double) const {
  RaisePlain(u"Cannot assign double.");
}
double TDozDataType::GetDouble(const TDozDataValue&) const {
  // Raises the numbered error 44 with the name of the type, where most accessors here raise a
  // plain text without a number. GetTimeStamp does the same.
  RaiseTypeMismatch(TplName(), u"Double");
}
void TDozDataType::SetGuid(TDozDataValue&, const TGUID&) const {
  RaisePlain(u"Cannot assign GUID.");
}
void TDozDataType::GetGuid(const TDozDataValue&, TGUID&) const {
  RaisePlain(u"Is not a GUID.");
}
void TDozDataType::SetTime(TDozDataValue&, int64_t) const {
  RaisePlain(u"Cannot assign time.");
}
int64_t TDozDataType::GetTime(const TDozDataValue&) const {
  RaisePlain(u"Is not a time.");
}
void TDozDataType::SetDate(TDozDataValue&, int32_t) const {
  RaisePlain(u"Cannot assign date.");
}
int32_t TDozDataType::GetDate(const TDozDataValue&) const {
  RaisePlain(u"Is not a date.");
}
void TDozDataType::SetTimeStamp(TDozDataValue&, const TDozTimeStamp&) const {
  RaisePlain(u"Cannot assign time stamp.");
}
TDozTimeStamp TDozDataType::GetTimeStamp(const TDozDataValue&) const {
  RaiseTypeMismatch(SqlName(), u"DateTime");
}
void TDozDataType::SetAnsiString(TDozDataValue& ThisValue, const AnsiString& Str) const {
  // Passes the text on as pointer and length, so a family that implements that version supports
  // both. The length is a signed 32-bit number.
  SetAnsiString(ThisValue, Str.data(), static_cast<int32_t>(Str.size()));
}
void TDozDataType::SetAnsiString(TDozDataValue&, const char*, int32_t) const {
  RaisePlain(u"Cannot assign ANSI string.");
}
void TDozDataType::SetAnsiStringRef(TDozDataValue&, const char*) const {
  RaisePlain(u"Cannot assign ANSI string reference.");
}
AnsiString TDozDataType::GetAnsiString(const TDozDataValue&) const {
  RaisePlain(u"Is not an ANSI string.");
}
const char* TDozDataType::GetPAnsiChar(const TDozDataValue&) const {
  RaisePlain(u"Is not an ANSI string.");
}
void TDozDataType::SetWideString(TDozDataValue& ThisValue, const String& Str) const {
  // The length passed on counts UTF-16 units, not bytes.
  SetWideString(ThisValue, Str.data(), static_cast<int32_t>(Str.size()));
}
void TDozDataType::SetWideString(TDozDataValue&, const char16_t*, int32_t) const {
  RaisePlain(u"Cannot assign Unicode string.");
}
void TDozDataType::GetWideString(const TDozDataValue&, String&) const {
  RaisePlain(u"Is not a wide string.");
}
void TDozDataType::SetObject(TDozDataValue&, void*) const {
  RaisePlain(u"Cannot assign object.");
}
void* TDozDataType::GetObject(const TDozDataValue&) const {
  RaisePlain(u"Is not a class.");
}
void TDozDataType::SetBytes(TDozDataValue&, const void*, const void*, int32_t, int32_t) const {
  RaisePlain(u"Cannot assign bytes.");
}
AnsiString TDozDataType::GetBytes(const TDozDataValue&) const {
  RaisePlain(u"Is not a binary.");
}

// By default values are comparable when their column types agree, even if nullability or level
// differ.
bool TDozDataType::CanCompareTo(const TDozDataType& OtherType) const {
  return OtherType.ColumnType() == FColumnType;
}

int TDozDataType::CompareTo(const TDozDataValue&, const TDozDataValue&, const TDozDataType&,
                            TStrCmpOptions) const {
  // A type for which CanCompareTo gives true has to bring its own CompareTo, because the static
  // Compare calls it as soon as that test succeeds.
  RaisePlain(u"Cannot compare these types");
}

bool TDozDataType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  // Null can be converted only to a type that is able to hold it.
  if (OtherType.IsNullType()) return FNullable;
  // Compares addresses, which works because the registry keeps one object per key. A type that
  // differs only in nullability or level is thus another type here. Strings are accepted only in
  // an explicit conversion.
  return &OtherType == this || (Explicitly && OtherType.IsStringType());
}

bool TDozDataType::CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const {
  // No type converts to the null type, as a value would be lost. The rest mirrors CanConvertFrom.
  if (OtherType.IsNullType()) return false;
  return &OtherType == this || (Explicitly && OtherType.IsStringType());
}

// Tries the ways from the simplest to the most general. Null comes first, so the getters below are
// never called on a null. The same column type is assigned directly, integers go through a 64-bit
// number, and strings are parsed by ConvertFromString.
void TDozDataType::ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                               const TDozDataType& OtherType) const {
  if (OtherType.IsNull(OtherValue))
    SetNullOrDefault(ThisValue);
  else if (OtherType.ColumnType() == FColumnType)
    Assign(ThisValue, OtherValue, OtherType);
  else if (OtherType.IsIntegerType())
    SetInteger(ThisValue, OtherType.GetInteger(OtherValue));
  else if (OtherType.IsStringType())
    ConvertFromString(ThisValue, OtherType.GetWideString(OtherValue));
  else
    RaiseTypeMismatch(OtherType.TplName(), TplName());
}

// The counterpart of ConvertFrom, with ThisValue as the source. It has no integer step: a target
// of another type is reached only if it is a string, by way of the text of the value.
void TDozDataType::ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                             const TDozDataType& OtherType) const {
  if (IsNull(ThisValue)) {
    // The target type decides what null becomes, since only its own nullability matters.
    OtherType.SetNullOrDefault(OtherValue);
  } else if (OtherType.ColumnType() == FColumnType) {
    OtherType.Assign(OtherValue, ThisValue, *this);
  } else if (OtherType.IsStringType()) {
    String S;
    ConvertToString(ThisValue, S);
    OtherType.SetWideString(OtherValue, S);
  } else {
    RaiseTypeMismatch(TplName(), OtherType.TplName());
  }
}

void TDozDataType::ConvertToString(const TDozDataValue&, String&) const {
  // The text becomes the argument of error 52. ValueTextOrMark relies on this being an exception
  // and shows a question mark instead.
  throw EDozEngine(52, {String(u"Cannot convert to string")});
}

void TDozDataType::ConvertFromString(TDozDataValue&, const String&) const {
  // A type that accepts strings in CanConvertFrom has to override this, since ConvertFrom passes
  // every string of another column type here.
  RaiseTypeMismatch(u"String", TplName());
}

const TDozDataType* TDozDataType::GetSuperType(const TDozDataType&) const {
  // Null means that this type knows no common type; the static version then asks the other
  // operand.
  return nullptr;
}

const TDozDataType* TDozDataType::GetResultDataType(TDozDataUnaryOperator) const {
  // By default no unary operator is supported, and null tells the caller so before anything is
  // calculated.
  return nullptr;
}

const TDozDataType* TDozDataType::GetResultDataTypeWith(TDozDataBinaryOperator, const TDozDataType&,
                                                        const TDozDataType&) const {
  // A type that returns a result type here also has to override the matching CalculateWith,
  // because the static Calculate chooses the side that does the work by this answer.
  return nullptr;
}

void TDozDataType::CalculateWith(TDozDataBinaryOperator, const TDozDataValue&, const TDozDataValue&,
                                 TDozDataValue&, const TDozDataType&, const TDozDataType&,
                                 const TDozDataType&) const {
  // Reached when a type announces a result type for a binary operator but does not implement the
  // calculation.
  RaiseOperationNotSupported();
}

void TDozDataType::CalculateWith(TDozDataUnaryOperator, TDozDataValue&, const TDozDataValue&,
                                 const TDozDataType&) const {
  // The same refusal for operators with one operand.
  RaiseOperationNotSupported();
}

}  // namespace doz
