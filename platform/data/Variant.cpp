/*
 * Implements a value that carries its own kind, with conversions between the kinds and a
 * comparison across them. The alternative held in FValue determines VarType, and the conversions
 * branch on that. A kind that a conversion does not accept ends in CastError, which throws, while
 * text that has to be parsed goes to the rtl functions. Comparison builds on the same conversions.
 */
#include "platform/data/Variant.h"

#include <cmath>

#include "platform/runtime/Format.h"
#include "platform/runtime/RtlMath.h"

namespace data {

namespace {
const char16_t* TypeName(TVarType t) {
  switch (t) {
    case varEmpty: return u"Empty";
    case varNull: return u"Null";
    case varBoolean: return u"Boolean";
    case varInteger: return u"Integer";
    case varInt64: return u"Int64";
    case varDouble: return u"Double";
    case varDate: return u"Date";
    case varString: return u"String";
    case varArray: return u"Array";
  }
  return u"Unknown";
}
}  // namespace

Variant Variant::Null() {
  Variant v;
  v.FValue = NullTag{};
  return v;
}

Variant Variant::FromDateTime(TDateTime value) {
  Variant v;
  v.FValue = DateTag{value};
  return v;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  v.FValue = std::move(items);
  return v;
}

// The enumerators of TVarType must stand in the same order as the alternatives of FValue, because
// the index is cast directly. A new kind has to be added at the same position in both.
TVarType Variant::VarType() const { return static_cast<TVarType>(FValue.index()); }

// Booleans and dates do not count as numeric, although AsFloat converts them.
bool Variant::IsNumeric() const {
  TVarType t = VarType();
  return t == varInteger || t == varInt64 || t == varDouble;
}

// Must not return: the conversions end with this call and have no value to give back after it.
void Variant::CastError(const char16_t* to) const {
  throw EVariantTypeCastError(rtl::Format(u"Could not convert variant of type (%s) into type (%s)",
                                          {TypeName(VarType()), to}));
}

String Variant::AsString() const {
  switch (VarType()) {
    case varEmpty:
    // Empty and Null read as an empty string here, whereas the number, boolean and date
    // conversions raise for them. Callers that want a default there must test first, as TParam
    // does.
    case varNull: return String();
    case varBoolean: return std::get<bool>(FValue) ? u"True" : u"False";
    case varInteger: return rtl::IntToStr(std::get<int32_t>(FValue));
    case varInt64: return rtl::IntToStr(std::get<int64_t>(FValue));
    case varDouble: return rtl::FloatToStr(std::get<double>(FValue));
    case varDate: return rtl::DateTimeToStr(std::get<DateTag>(FValue).Value);
    case varString: return std::get<String>(FValue);
    case varArray: break;
  }
  CastError(u"String");
}

int64_t Variant::AsLargeInt() const {
  switch (VarType()) {
    // True is -1, not 1, and AsFloat follows the same rule.
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varInteger: return std::get<int32_t>(FValue);
    case varInt64: return std::get<int64_t>(FValue);
    case varDouble: return rtl::Round(std::get<double>(FValue));
    case varDate: return rtl::Round(std::get<DateTag>(FValue).Value);
    case varString: return rtl::StrToInt64(std::get<String>(FValue));
    default: break;
  }
  CastError(u"Int64");
}

int32_t Variant::AsInteger() const {
  int64_t v = AsLargeInt();
  // Checked before narrowing, so 3000000000 raises instead of wrapping to a negative number.
  if (v < INT32_MIN || v > INT32_MAX) CastError(u"Integer");
  return static_cast<int32_t>(v);
}

double Variant::AsFloat() const {
  switch (VarType()) {
    case varBoolean: return std::get<bool>(FValue) ? -1.0 : 0.0;
    case varInteger: return std::get<int32_t>(FValue);
    case varInt64: return static_cast<double>(std::get<int64_t>(FValue));
    case varDouble: return std::get<double>(FValue);
    case varDate: return std::get<DateTag>(FValue).Value;
    case varString: return static_cast<double>(rtl::StrToFloat(std::get<String>(FValue)));
    default: break;
  }
  CastError(u"Double");
}

bool Variant::AsBoolean() const {
  switch (VarType()) {
    case varBoolean: return std::get<bool>(FValue);
    case varInteger: return std::get<int32_t>(FValue) != 0;
    case varInt64: return std::get<int64_t>(FValue) != 0;
    case varDouble: return std::get<double>(FValue) != 0;
    // Text is tried as True or False in any case, then as a number: "0" is false, "2.5" is true,
    // and "yes" raises.
    case varString: {
      const String& s = std::get<String>(FValue);
      if (rtl::SameText(s, u"True")) return true;
      if (rtl::SameText(s, u"False")) return false;
      double d = 0;
      if (rtl::TryStrToFloat(s, d)) return d != 0;
      break;
    }
    default: break;
  }
  CastError(u"Boolean");
}

TDateTime Variant::AsDateTime() const {
  switch (VarType()) {
    case varDate: return std::get<DateTag>(FValue).Value;
    // A number is taken as the date's own numeric value; a boolean raises here, unlike in AsFloat.
    case varInteger:
    case varInt64:
    case varDouble: return AsFloat();
    case varString: return rtl::StrToDateTime(std::get<String>(FValue));
    default: break;
  }
  CastError(u"Date");
}

// The highest valid index, so an empty array gives -1.
int Variant::ArrayHighBound() const {
  if (!IsArray()) CastError(u"Array");
  return static_cast<int>(std::get<Array_t>(FValue).size()) - 1;
}

const Variant& Variant::operator[](int index) const {
  if (!IsArray()) CastError(u"Array");
  const Array_t& a = std::get<Array_t>(FValue);
  if (index < 0 || index >= static_cast<int>(a.size()))
    throw rtl::ERangeError(String(u"Variant array index out of bounds"));
  return a[static_cast<size_t>(index)];
}

Variant& Variant::operator[](int index) {
  // Shares the kind and range checks of the const version. Casting const away is allowed because
  // this object is not const, and writing through the result changes the element in place.
  return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

bool operator==(const Variant& a, const Variant& b) {
  TVarType ta = a.VarType(), tb = b.VarType();
  // Has to come first: Null equals Null but not Empty, and without this test AsString would make
  // Null equal to an empty string.
  if (ta == varNull || tb == varNull || ta == varEmpty || tb == varEmpty) return ta == tb;
  if (ta == varArray || tb == varArray) {
    if (ta != tb) return false;
    // Elements are compared with this same operator, so the integers 1, 2 equal the doubles 1.0,
    // 2.0.
    return std::get<Variant::Array_t>(a.FValue) == std::get<Variant::Array_t>(b.FValue);
  }
  if (ta == varString && tb == varString) return std::get<String>(a.FValue) == std::get<String>(b.FValue);
  // Text against another kind compares as exact text: the integer 5 equals "5" but not "05".
  if (ta == varString || tb == varString) return a.AsString() == b.AsString();
  // Integers are compared as 64-bit values, since a double cannot tell 9007199254740993 from
  // 9007199254740992.
  if ((ta == varInteger || ta == varInt64) && (tb == varInteger || tb == varInt64))
    return a.AsLargeInt() == b.AsLargeInt();
  // A boolean meets a number here, so True equals -1 and not 1.
  return a.AsFloat() == b.AsFloat();
}

Variant VarArrayOf(std::initializer_list<Variant> items) {
  return Variant::Array(std::vector<Variant>(items));
}

// Null gives an empty string, but an array raises.
String VarToStr(const Variant& v) { return v.AsString(); }

}  // namespace data
