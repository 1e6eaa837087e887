// DozDataEnumGuid: the enumeration type (code 8: one signed byte chosen from a list of named
// items, 0 = null) and the GUID type (code 21: 16 bytes plus a null-flag byte when nullable).
#pragma once

#include "engine/foundation/DozData.h"
#include "platform/runtime/StringList.h"

namespace doz {

class TDozEnumType : public TDozDataType {
 public:
  TDozEnumType(const String& AName, bool ANullable, bool AFlags, const TDozEnumItems& Items,
               int16_t ALevel);

  // ---- Items
  const String& Name() const { return FName; }
  bool Flags() const { return FFlags; }
  int32_t ItemCount() const { return static_cast<int32_t>(FEnumItems.size()); }
  const String& EnumNames(int32_t Index) const { return FEnumItems[Index].Name; }
  int8_t EnumValues(int32_t Index) const { return static_cast<int8_t>(FEnumItems[Index].Value); }
  // "Enum1" .. "Enum<EnumCount>" joined by Separator, each enclosed in Quote unless it is #0.
  static String CalcDefaultEnumNames(int32_t EnumCount, char16_t Separator, char16_t Quote);
  // Adds every token of EnumNames (ExtractQuotedToken) to Names.
  static void CalcEnumNames(const String& EnumNames, char16_t Separator, char16_t Quote,
                            TStringList& Names);
  // Names compare with case and accents ignored.
  String FindEnumName(int32_t Value) const;
  // REQUIRES: HasEnumName(Name); otherwise raises the conversion error of ConvertFromString.
  int32_t FindEnumValue(const String& Name) const;
  bool TryFindEnumValue(const String& Name, int32_t& Value) const;
  bool HasEnumName(const String& Name) const;
  // Same count, and at each position the same value and name.
  bool HasItems(const TDozEnumItems& Items) const;

  int16_t DataSize() const override { return 1; }
  bool HasNullByte() const override { return false; }
  String SqlName() const override { return u"<enumeration>"; }
  String TplName() const override { return u"<enumeration>"; }

  void GetDefault(TDozDataValue& ThisValue) const override;
  void GetMaximum(TDozDataValue& ThisValue) const override;
  void GetMinimum(TDozDataValue& ThisValue) const override;
  int32_t GetSize(const TDozDataValue&) const override { return 1; }
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue& ThisValue) const override;
  void SetNull(TDozDataValue& ThisValue) const override;

  // A value that is no item's raises EOverflow "Enum overflow".
  void SetInteger(TDozDataValue& ThisValue, int64_t Value) const override;
  int64_t GetInteger(const TDozDataValue& ThisValue) const override;
  using TDozDataType::GetWideString;
  void GetWideString(const TDozDataValue& ThisValue, String& Str) const override;

  bool CanCompareTo(const TDozDataType& OtherType) const override;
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
  using TDozDataType::GetSuperType;
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;

 protected:
  // The registry's enumeration with the same flags and items (GetEnumType).
  const TDozDataType* GetTwinType(bool ANullable, int16_t ALevel) const override;

 private:
  bool HasValue(int64_t Value) const;
  // Writes the byte without the item check (an empty value takes the code first).
  void WriteByte(TDozDataValue& ThisValue, int64_t Value) const;

  String FName;
  bool FFlags;
  TDozEnumItems FEnumItems;
};

class TDozGuidType : public TDozDataType {
 public:
  TDozGuidType(bool ANullable, int16_t ALevel);

  int16_t DataSize() const override { return FNullable ? 17 : 16; }
  bool HasNullByte() const override { return FNullable; }
  String SqlName() const override { return u"Guid"; }
  String TplName() const override { return u"Guid"; }

  void GetDefault(TDozDataValue& ThisValue) const override;
  void GetMaximum(TDozDataValue& ThisValue) const override;
  void GetMinimum(TDozDataValue& ThisValue) const override;
  int32_t GetSize(const TDozDataValue&) const override { return DataSize(); }
  void CopyTo(const TDozDataValue& ThisValue, TDozDataValue& OtherValue) const override;
  void Assign(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
              const TDozDataType& OtherType) const override;
  bool IsNull(const TDozDataValue& ThisValue) const override;
  void SetNull(TDozDataValue& ThisValue) const override;

  void SetGuid(TDozDataValue& ThisValue, const TGUID& Value) const override;
  using TDozDataType::GetGuid;
  void GetGuid(const TDozDataValue& ThisValue, TGUID& Guid) const override;

  int CompareTo(const TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                const TDozDataType& OtherType, TStrCmpOptions Options) const override;
  bool CanConvertFrom(const TDozDataType& OtherType, bool Explicitly) const override;
  void ConvertFrom(TDozDataValue& ThisValue, const TDozDataValue& OtherValue,
                   const TDozDataType& OtherType) const override;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits.
  void ConvertToString(const TDozDataValue& ThisValue, String& Str) const override;
  // A text that does not parse raises error 44 "String->Guid".
  void ConvertFromString(TDozDataValue& ThisValue, const String& Str) const override;
  using TDozDataType::GetSuperType;
  const TDozDataType* GetSuperType(const TDozDataType& OtherType) const override;
};

}  // namespace doz
