// DozDataEnumGuid: enumeration and GUID value types.
#include "engine/foundation/DozDataEnumGuid.h"

#include <algorithm>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace doz {

// ---------------------------------------------------------------------------------------------
// TDozEnumType

TDozEnumType::TDozEnumType(const String& AName, bool ANullable, bool AFlags,
                           const TDozEnumItems& Items, int16_t ALevel)
    : TDozDataType(kColumnTypeEnum, ANullable, ALevel, TDozTypeFamily::Enum),
      FName(AName),
      FFlags(AFlags),
      FEnumItems(Items) {}

// Names count from 1, so a count of 3 with a comma and no quote gives Enum1,Enum2,Enum3. A Quote
// of 0 means no quoting, and a count of 0 or less gives an empty string.
String TDozEnumType::CalcDefaultEnumNames(int32_t EnumCount, char16_t Separator, char16_t Quote) {
  String Result;
  for (int32_t I = 1; I <= EnumCount; ++I) {
    if (I > 1) Result += Separator;
    String Name = u"Enum" + IntToStr(I);
    if (Quote != 0)
      Result += Quote + Name + Quote;
    else
      Result += Name;
  }
  return Result;
}

// Splits a list such as the one CalcDefaultEnumNames builds. Pos starts at 1 and is moved on by
// each ExtractQuotedToken call until no token is left. Names is not cleared first, so the tokens
// are added to what it already holds.
void TDozEnumType::CalcEnumNames(const String& EnumNames, char16_t Separator, char16_t Quote,
                                 TStringList& Names) {
  String Token;
  int32_t Pos = 1;
  while (ExtractQuotedToken(EnumNames, Separator, Quote, Token, Pos)) Names.Add(Token);
}

// The first item with the value wins. A value without an item gives an empty string and no error,
// so text output works for such values too.
String TDozEnumType::FindEnumName(int32_t Value) const {
  for (const auto& Item : FEnumItems)
    if (Item.Value == Value) return Item.Name;
  return String();
}

// Names are compared folded, and the first match wins. Value is left as it was when nothing
// matches, so callers must look at the result.
bool TDozEnumType::TryFindEnumValue(const String& Name, int32_t& Value) const {
  for (const auto& Item : FEnumItems)
    if (CompareTextFolded(Item.Name, Name) == 0) {
      Value = Item.Value;
      return true;
    }
  return false;
}

int32_t TDozEnumType::FindEnumValue(const String& Name) const {
  int32_t Value = 0;
  if (!TryFindEnumValue(Name, Value))
    throw EConvertError(
        Format(u"\"%s\" is not a valid enumeration value for %s.", {Name, SqlName()}));
  return Value;
}

bool TDozEnumType::HasEnumName(const String& Name) const {
  int32_t Value;
  return TryFindEnumValue(Name, Value);
}

// Both lists must agree position by position, in value and folded name, so the same items in
// another order do not count as equal. The size test first keeps the index within both lists.
bool TDozEnumType::HasItems(const TDozEnumItems& Items) const {
  if (Items.size() != FEnumItems.size()) return false;
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I].Value != FEnumItems[I].Value ||
        CompareTextFolded(Items[I].Name, FEnumItems[I].Name) != 0)
      return false;
  return true;
}

// The full 64-bit number is compared. WriteByte keeps just the low byte, so without this test 257
// would be stored as 1.
bool TDozEnumType::HasValue(int64_t Value) const {
  return std::any_of(FEnumItems.begin(), FEnumItems.end(),
                     [&](const TDozEnumItem& Item) { return Item.Value == Value; });
}

const TDozDataType* TDozEnumType::GetTwinType(bool ANullable, int16_t ALevel) const {
  return GetEnumType(ANullable, FFlags, FEnumItems, ALevel);
}

// An enumeration value is a single byte at offset 0, with no flag byte in front. The cast keeps
// the low 8 bits without a check, so range checks belong to the callers.
void TDozEnumType::WriteByte(TDozDataValue& ThisValue, int64_t Value) const {
  TakeCodeIfEmpty(ThisValue);
  TdwMemory::WriteInt8(ImageOf(ThisValue), 0, static_cast<int8_t>(Value));
}

void TDozEnumType::GetDefault(TDozDataValue& ThisValue) const {
  // The condition covers both tests before the "?": 0 is used if it is an item or if there are no
  // items. The empty test also keeps front() from being called on an empty list.
  WriteByte(ThisValue, HasValue(0) || FEnumItems.empty() ? 0 : FEnumItems.front().Value);
}

void TDozEnumType::GetMaximum(TDozDataValue& ThisValue) const {
  int64_t V = 0;
  // Flags are combined with OR, so items 1, 2 and 4 give 7, while a plain enumeration gives 4.
  // Because 7 need not be an item itself, the result goes to WriteByte; SetInteger would refuse
  // it.
  for (const auto& Item : FEnumItems)
    V = FFlags ? (V | Item.Value) : std::max<int64_t>(V, Item.Value);
  WriteByte(ThisValue, V);
}

void TDozEnumType::GetMinimum(TDozDataValue& ThisValue) const {
  if (FNullable && FLevel > 3) {
    SetNull(ThisValue);
    return;
  }
  int64_t V = 0;
  // The first item seeds V; starting from 0 would hide a smallest value above it. Items 3 and 5
  // give 3, and an empty list leaves 0.
  for (size_t I = 0; I < FEnumItems.size(); ++I)
    V = I == 0 ? FEnumItems[I].Value : std::min<int64_t>(V, FEnumItems[I].Value);
  WriteByte(ThisValue, V);
}

void TDozEnumType::SetInteger(TDozDataValue& ThisValue, int64_t Value) const {
  // Checked before the value is touched, so a number without an item leaves it unchanged.
  if (!HasValue(Value)) throw EOverflow(String(u"Enum overflow"));
  TakeCodeIfEmpty(ThisValue);
  if ((ThisValue.ColumnType & kValueCodeMask) != kColumnTypeEnum)
    throw Exception(String(u"Cannot assign integer."));
  WriteByte(ThisValue, Value);
}

int64_t TDozEnumType::GetInteger(const TDozDataValue& ThisValue) const {
  if ((ThisValue.ColumnType & kValueCodeMask) != kColumnTypeEnum)
    throw Exception(String(u"Is not an integer."));
  // The byte is read as signed, so a stored -1 comes back as -1 and not as 255.
  return TdwMemory::ReadInt8(ImageOf(ThisValue), 0);
}

bool TDozEnumType::IsNull(const TDozDataValue& ThisValue) const {
  // The zero byte itself is the null mark and FNullable is not consulted, so an item with value 0
  // also counts as null here. This differs from the GUID type below, which has a separate flag.
  return TdwMemory::ReadInt8(ImageOf(ThisValue), 0) == 0;
}

void TDozEnumType::SetNull(TDozDataValue& ThisValue) const {
  // Raises error 47 with the type's name; otherwise null is stored as the zero byte that IsNull
  // looks for.
  if (!FNullable) throw EDozEngine(47, {FName});
  WriteByte(ThisValue, 0);
}

void TDozEnumType::GetWideString(const TDozDataValue& ThisValue, String& Str) const {
  Str = FindEnumName(static_cast<int32_t>(TdwMemory::ReadInt8(ImageOf(ThisValue), 0)));
}

void TDozEnumType::ConvertToString(const TDozDataValue& ThisValue, String& Str) const {
  GetWideString(ThisValue, Str);
}

void TDozEnumType::ConvertFromString(TDozDataValue& ThisValue, const String& Str) const {
  // Empty text means null, so it raises error 47 on a type that is not nullable and is not looked
  // up as a name.
  if (Str.empty()) {
    SetNull(ThisValue);
    return;
  }
  SetInteger(ThisValue, FindEnumValue(Str));
}

void TDozEnumType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                          const TDozDataType& OtherType) const {
  // The source is read as a number, so another enumeration is matched by value, not by name, and a
  // value missing here raises in SetInteger.
  if (!AssignEmptyOrNull(ThisValue, OtherValue, OtherType))
    SetInteger(ThisValue, OtherType.GetInteger(OtherValue));
}

void TDozEnumType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  OtherValue.ColumnType = ThisValue.ColumnType;
  // For a reference the pointer is copied, so both values then lead to the same bytes. Otherwise
  // the first image byte is the whole value.
  if (IsReference(ThisValue))
    OtherValue.Data = ThisValue.Data;
  else
    OtherValue.Image[0] = ThisValue.Image[0];
}

bool TDozEnumType::CanCompareTo(const TDozDataType& OtherType) const {
  return OtherType.IsIntegerType() || OtherType.Family() == TDozTypeFamily::Enum;
}

int TDozEnumType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                            const TDozDataType& OtherType, TStrCmpOptions) const {
  return CompareAsIntegers(ThisValue, OtherValue, OtherType);
}

bool TDozEnumType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  // Integer types are accepted without knowing the number; ConvertFrom tests the actual value
  // later and raises if no item has it.
  if (OtherType.IsIntegerType()) return true;
  if (OtherType.Family() == TDozTypeFamily::Enum &&
      HasItems(static_cast<const TDozEnumType&>(OtherType).FEnumItems))
    return true;
  return TDozDataType::CanConvertFrom(OtherType, Explicitly);
}

bool TDozEnumType::CanConvertTo(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.IsIntegerType()) return true;
  if (OtherType.Family() == TDozTypeFamily::Enum)
    return OtherType.CanConvertFrom(*this, Explicitly);
  return TDozDataType::CanConvertTo(OtherType, Explicitly);
}

void TDozEnumType::ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                               const TDozDataType& OtherType) const {
  if (OtherType.IsNull(OtherValue)) {
    SetNullOrDefault(ThisValue);
  } else if (OtherType.IsStringType()) {
    ConvertFromString(ThisValue, OtherType.GetWideString(OtherValue));
  } else if (OtherType.IsIntegerType()) {
    int64_t N = OtherType.GetInteger(OtherValue);
    // Tested ahead of SetInteger so that the user gets a conversion error naming the number and
    // the type, not the plain overflow error.
    if (!HasValue(N))
      throw EConvertError(
          Format(u"\"%d\" is not a valid enumeration value for %s.", {N, SqlName()}));
    SetInteger(ThisValue, N);
  } else if (OtherType.Family() == TDozTypeFamily::Enum) {
    SetInteger(ThisValue, OtherType.GetInteger(OtherValue));
  } else {
    TDozDataType::ConvertFrom(ThisValue, OtherValue, OtherType);
  }
}

void TDozEnumType::ConvertTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue,
                             const TDozDataType& OtherType) const {
  // Null is handled first, so the branches below convert a nonzero byte. A target that cannot hold
  // null gets its default.
  if (IsNull(ThisValue))
    OtherType.SetNullOrDefault(OtherValue);
  else if (OtherType.IsStringType())
    OtherType.SetWideString(OtherValue, GetWideString(ThisValue));
  else if (OtherType.Family() == TDozTypeFamily::Enum)
    OtherType.ConvertFrom(OtherValue, ThisValue, *this);
  else if (OtherType.IsIntegerType())
    // CanConvertTo accepts every integer type, so the conversion must not fall to the base
    // rule, which would refuse it.
    OtherType.SetInteger(OtherValue, GetInteger(ThisValue));
  else
    TDozDataType::ConvertTo(ThisValue, OtherValue, OtherType);
}

const TDozDataType* TDozEnumType::GetSuperType(const TDozDataType& OtherType) const {
  if (OtherType.Family() != TDozTypeFamily::Enum) return nullptr;
  const auto& Other = static_cast<const TDozEnumType&>(OtherType);
  // This test also keeps the loop below from reading past the items of Other.
  if (Other.ItemCount() < ItemCount()) return nullptr;
  for (int32_t I = 0; I < ItemCount(); ++I)
    if (CompareTextFolded(EnumNames(I), Other.EnumNames(I)) != 0) return nullptr;
  return this;
}

// ---------------------------------------------------------------------------------------------
// TDozGuidType

TDozGuidType::TDozGuidType(bool ANullable, int16_t ALevel)
    : TDozDataType(kColumnTypeGuid, ANullable, ALevel, TDozTypeFamily::Guid) {}

void TDozGuidType::SetGuid(TDozDataValue& ThisValue, const TGUID& Value) const {
  TakeCodeIfEmpty(ThisValue);
  TdwMemory::WriteGuid(ImageOf(ThisValue), DataOffset(), Value);
  // The flag is set along with the bytes, so a value that was null before counts as present again.
  WriteFlag(ThisValue, true);
}

void TDozGuidType::GetGuid(const TDozDataValue& ThisValue, TGUID& Guid) const {
  // Null is not checked: a null value yields whatever bytes the image holds, so callers that care
  // ask IsNull first.
  Guid = TdwMemory::ReadGuid(ImageOf(ThisValue), DataOffset());
}

bool TDozGuidType::IsNull(const TDozDataValue& ThisValue) const {
  // The flag alone decides, so no GUID content stands for null, and a type that is not nullable
  // never reports null.
  return FNullable && FlagSaysNull(ThisValue);
}

void TDozGuidType::SetNull(TDozDataValue& ThisValue) const {
  // Refuses before anything is written. Null is recorded in the flag, so the GUID bytes need no
  // special content.
  CheckNullable();
  TakeCodeIfEmpty(ThisValue);
  WriteFlag(ThisValue, false);
}

void TDozGuidType::GetDefault(TDozDataValue& ThisValue) const {
  SetGuid(ThisValue, TGUID{});
}

void TDozGuidType::GetMaximum(TDozDataValue& ThisValue) const {
  TGUID G;
  MaxGuid(G);
  SetGuid(ThisValue, G);
}

void TDozGuidType::GetMinimum(TDozDataValue& ThisValue) const {
  // From level 4 on, null is the lowest value of a nullable GUID; otherwise the GUID with zero in
  // its fields takes that place.
  if (FNullable && FLevel > 3)
    SetNull(ThisValue);
  else
    SetGuid(ThisValue, TGUID{});
}

void TDozGuidType::Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                          const TDozDataType& OtherType) const {
  if (!AssignEmptyOrNull(ThisValue, OtherValue, OtherType))
    SetGuid(ThisValue, OtherType.GetGuid(OtherValue));
}

void TDozGuidType::CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const {
  // A null GUID stays null in the copy (its zero bytes are no value).
  if (IsNull(ThisValue))
    SetNull(OtherValue);
  else
    SetGuid(OtherValue, GetGuid(ThisValue));
}

int TDozGuidType::CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                            const TDozDataType& OtherType, TStrCmpOptions) const {
  if (IsNull(ThisValue) || OtherType.IsNull(OtherValue)) return kCompareNull;
  // Adding 2 moves the helper's result onto the result scale CompareTo uses, next to kCompareNull
  // for a missing value.
  return CompareGuids(GetGuid(ThisValue), OtherType.GetGuid(OtherValue)) + 2;
}

bool TDozGuidType::CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const {
  if (OtherType.Family() == TDozTypeFamily::Guid) return true;
  return TDozDataType::CanConvertFrom(OtherType, Explicitly);
}

void TDozGuidType::ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                               const TDozDataType& OtherType) const {
  // The null type is tested first, and the short circuit means IsNull is then not called on it.
  if (OtherType.IsNullType() || OtherType.IsNull(OtherValue))
    SetNullOrDefault(ThisValue);
  else if (OtherType.IsStringType())
    ConvertFromString(ThisValue, OtherType.GetWideString(OtherValue));
  else if (OtherType.Family() == TDozTypeFamily::Guid)
    Assign(ThisValue, OtherValue, OtherType);
  else
    TDozDataType::ConvertFrom(ThisValue, OtherValue, OtherType);
}

void TDozGuidType::ConvertToString(const TDozDataValue& ThisValue, String& Str) const {
  if (IsNull(ThisValue))
    Str.clear();
  else
    Str = GUIDToString(GetGuid(ThisValue));
}

void TDozGuidType::ConvertFromString(TDozDataValue& ThisValue, const String& Str) const {
  if (Str.empty()) {
    SetNull(ThisValue);
    return;
  }
  TGUID G;
  // Text that does not parse raises before SetGuid runs, so the value keeps its former content.
  if (!TryStringToGUID(Str, G)) RaiseTypeMismatch(u"String", u"Guid");
  SetGuid(ThisValue, G);
}

const TDozDataType* TDozGuidType::GetSuperType(const TDozDataType& OtherType) const {
  return OtherType.Family() == TDozTypeFamily::Guid ? this : nullptr;
}

}  // namespace doz
