// Variant: a value of any of the kinds fields and parameters hold — empty, Null, Boolean, 32- and
// 64-bit integers, float, date-time, text — or an array of variants (for FieldValues of several
// fields, Locate with several key values). Conversions follow the platform's: text to and from
// numbers and dates in the process format settings; Null and empty convert to text as "" and
// refuse other kinds with EVariantTypeCastError.
#pragma once
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <variant>
#include <vector>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace data {

using rtl::String;
using rtl::TDateTime;

enum TVarType { varEmpty, varNull, varBoolean, varInteger, varInt64, varDouble, varDate, varString,
                varArray };

// A variant cannot be converted to the asked kind.
class EVariantTypeCastError : public rtl::EConvertError {
 public:
  using rtl::EConvertError::EConvertError;
};

class Variant {
 public:
  Variant() = default;  // empty
  Variant(bool v) : FValue(v) {}  // NOLINT: implicit by design, as the platform's variants
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char16_t> && !std::same_as<T, char>)
  Variant(T v) {  // NOLINT
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
      FValue = static_cast<int32_t>(v);
    else
      FValue = static_cast<int64_t>(v);
  }
  Variant(double v) : FValue(v) {}  // NOLINT
  Variant(const String& v) : FValue(v) {}  // NOLINT
  Variant(String&& v) : FValue(std::move(v)) {}  // NOLINT
  Variant(const char16_t* v) : FValue(String(v ? v : u"")) {}  // NOLINT
  Variant(std::u16string_view v) : FValue(String(v)) {}  // NOLINT

  static Variant Null();
  static Variant FromDateTime(TDateTime value);
  static Variant Array(std::vector<Variant> items);

  TVarType VarType() const;
  bool IsEmpty() const { return VarType() == varEmpty; }
  bool IsNull() const { return VarType() == varNull; }
  // Empty or Null: no value.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return VarType() == varArray; }
  bool IsNumeric() const;

  // Conversions (EVariantTypeCastError when impossible, EConvertError for unreadable text).
  String AsString() const;
  // The text of a string variant, without a copy; null for every other kind.
  const String* IfString() const { return std::get_if<String>(&FValue); }
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  // Arrays: items 0..ArrayHighBound(); EVariantTypeCastError on a variant that is no array.
  int ArrayHighBound() const;
  const Variant& operator[](int index) const;
  Variant& operator[](int index);

  // Same kind-aware comparison as the platform's `=` on variants: numbers by value, texts
  // ordinally, Null equals only Null, arrays item by item.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct DateTag {
    TDateTime Value;
    bool operator==(const DateTag&) const = default;
  };
  using Array_t = std::vector<Variant>;
  [[noreturn]] void CastError(const char16_t* to) const;
  std::variant<std::monostate, NullTag, bool, int32_t, int64_t, double, DateTag, String, Array_t>
      FValue;
};

// VarArrayOf({1, u"a"}): an array variant of the given items.
Variant VarArrayOf(std::initializer_list<Variant> items);
// Text of a variant, "" for Null or empty.
String VarToStr(const Variant& v);

// A list of constants, as FindKey, SetRange, SetFields and AppendRecord take them.
using TConstList = std::vector<Variant>;

}  // namespace data
