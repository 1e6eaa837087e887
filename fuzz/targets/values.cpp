// Every value type's conversions: text read into each type and written again is stable, a value
// compares equal to itself and compares antisymmetrically with another, and any bytes taken as a
// stored image (a reference value) give text or an engine error, never a read past the image.
// Input: byte 1 the type (code and nullability), byte 2 the level, line 1 the first text, line
// 2 the second text, the rest the stored image.
#include <memory>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

constexpr int16_t kCodes[] = {kColumnTypeChar,    kColumnTypeString,   kColumnTypeSmallInt,
                              kColumnTypeFloat,   kColumnTypeByte,     kColumnTypeBoolean,
                              kColumnTypeDate,    kColumnTypeTime,     kColumnTypeInteger,
                              kColumnTypeTimeStamp, kColumnTypeWideString, kColumnTypeBigInt,
                              kColumnTypeGuid,    kColumnTypeBinary,   kColumnTypeMemo,
                              kColumnTypeWideMemo, kColumnTypeBlob,    kColumnTypeEnum};

// A value of one type that its type releases at the end of the scope.
struct TValue {
  explicit TValue(const TDozDataType& AType) : Type(AType) {}
  ~TValue() { Type.DoneValue(V); }
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;
  const TDozDataType& Type;
  TDozDataValue V;
};

// Reads Text into Value; false when the type refused it with an error of the hierarchy.
bool FromText(TValue& Value, const String& Text) {
  try {
    Value.Type.ConvertFromString(Value.V, Text);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool ToText(const TValue& Value, String& Text) {
  try {
    Value.Type.ConvertToString(Value.V, Text);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The result of comparing the other way round.
int Reversed(int Result) {
  return Result == kCompareLess ? kCompareGreater : Result == kCompareGreater ? kCompareLess : Result;
}

}  // namespace

DOZ_FUZZ_TARGET(values) {
  dozfuzz::TFuzzInput in(Data, Size);
  const uint8_t choice = in.Byte();
  const int16_t code = kCodes[(choice >> 1) % std::size(kCodes)];
  const bool nullable = choice & 1;
  const int16_t level = static_cast<int16_t>(1 + in.Byte() % 6);
  const String first = in.TextLine();
  const String second = in.TextLine();
  const std::string_view image = in.Rest();

  const TDozDataType* type = nullptr;
  if (code == kColumnTypeString || code == kColumnTypeWideString)
    type = TDozDataType::GetStringType(code, nullable, 1 + choice % 120, String(), level);
  else if (code == kColumnTypeEnum)
    type = TDozDataType::GetEnumType(nullable, false, TDozEnumItems{}, level);
  else
    type = TDozDataType::GetDataType(code, nullable, level);
  if (type == nullptr) return;

  TValue a(*type), b(*type);
  const bool aRead = FromText(a, first);
  const bool bRead = FromText(b, second);
  if (aRead) {
    String text;
    if (ToText(a, text)) {
      TValue again(*type);
      dozfuzz::Require(FromText(again, text), "a value's text reads back");
      String textAgain;
      dozfuzz::Require(ToText(again, textAgain) && textAgain == text, "a value's text is stable");
    }
    if (type->CanCompareTo(*type)) {
      dozfuzz::Require(type->CompareTo(a.V, a.V, *type, 0) == kCompareEqual ||
                           type->IsNull(a.V),
                       "a value equals itself");
      if (bRead && !type->IsNull(a.V) && !type->IsNull(b.V))
        dozfuzz::Require(type->CompareTo(a.V, b.V, *type, 0) ==
                             Reversed(type->CompareTo(b.V, a.V, *type, 0)),
                         "compare is antisymmetric");
    }
  }

  // Any bytes as the stored image of the type. (Memos and blobs store a reference into their
  // file, not their image.)
  const int32_t size = type->DataSize();
  const bool inline_ = code != kColumnTypeMemo && code != kColumnTypeWideMemo &&
                       code != kColumnTypeBlob;
  if (inline_ && size > 0 && image.size() >= static_cast<size_t>(size)) {
    std::vector<uint8_t> stored(image.begin(), image.begin() + size);
    TValue reference(*type);
    type->SetReference(reference.V, stored.data());
    String text;
    ToText(reference, text);
    type->IsNull(reference.V);
    if (type->CanCompareTo(*type) && !type->IsNull(reference.V))
      try {
        type->CompareTo(reference.V, reference.V, *type, 0);
      } catch (const Exception&) {
      }
  }
}
