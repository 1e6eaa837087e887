// TTypedValue: a value of an engine type that the type releases at the end of the scope.
// Test-only, header-only.
#pragma once
#include "engine/foundation/DozData.h"
#include "platform/runtime/RtlString.h"

namespace doz::foundationtest {

struct TTypedValue {
  explicit TTypedValue(const TDozDataType& AType) : Type(AType) {}
  TTypedValue(const TDozDataType& AType, const rtl::String& Text) : Type(AType) {
    Type.SetWideString(V, Text);
  }
  ~TTypedValue() { Type.DoneValue(V); }
  TTypedValue(const TTypedValue&) = delete;
  TTypedValue& operator=(const TTypedValue&) = delete;

  rtl::String Text() const { return Type.GetWideString(V); }

  const TDozDataType& Type;
  TDozDataValue V;
};

}  // namespace doz::foundationtest
