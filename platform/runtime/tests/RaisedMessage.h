// MessageOf: the message of the exception an action raises, empty when it raises none.
// Test-only, header-only.
#pragma once
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace rtl::testing {

template <typename F>
String MessageOf(F&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return String();
}

}  // namespace rtl::testing
