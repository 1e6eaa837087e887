// LanguageTestSupport: what the language tests share — typed values that release themselves,
// the shared types they are made of, and the engine error an action raises.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "platform/runtime/RtlString.h"

namespace doz::languagetest {

inline const TDozDataType& TypeOf(int16_t Code, bool Nullable = true, int16_t Level = 6) {
  const TDozDataType* T = TDozDataType::GetDataType(Code, Nullable, Level);
  if (!T) throw std::logic_error("no type for code " + std::to_string(Code));
  return *T;
}

inline const TDozDataType& WideStringType(int32_t MaxLength = 100) {
  return *TDozDataType::GetStringType(kColumnTypeWideString, true, MaxLength, String(), 6);
}

inline const TDozDataType& AnsiStringType(int32_t MaxLength = 100) {
  return *TDozDataType::GetStringType(kColumnTypeString, true, MaxLength, String(), 6);
}

// A value of one type that its type releases at the end of the scope.
struct TTypedValue {
  explicit TTypedValue(const TDozDataType& AType) : Type(&AType) {}
  ~TTypedValue() { Type->DoneValue(V); }
  TTypedValue(const TTypedValue&) = delete;
  TTypedValue& operator=(const TTypedValue&) = delete;

  const TDozDataType* Type;
  TDozDataValue V;
};

// The engine error the action raises; a failure (and code 0) when it raises none.
inline EDozEngine CatchEngineError(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EDozEngine& E) {
    return E;
  }
  ADD_FAILURE() << "no EDozEngine raised";
  return EDozEngine::CreateMsg(0, String());
}

}  // namespace doz::languagetest
