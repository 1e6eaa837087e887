// RtlMath: rounding over long double.
#include "platform/runtime/RtlMath.h"

#include <cmath>

#include "platform/runtime/Exceptions.h"

namespace rtl {
namespace {

// The integer `value` (already whole) as int64_t, or EInvalidOp when it does not fit.
int64_t ToInt64(long double whole) {
  // 2^63 is exact in long double; the int64_t range is [-2^63, 2^63).
  constexpr long double kLimit = 9223372036854775808.0L;
  if (std::isnan(whole) || whole >= kLimit || whole < -kLimit)
    throw EInvalidOp(u"Invalid floating point operation");
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t Round(long double value) {
  if (std::isnan(value) || std::isinf(value)) return ToInt64(value);
  long double lower = std::floor(value);
  long double diff = value - lower;
  long double r = lower;
  if (diff > 0.5L) {
    r = lower + 1;
  } else if (diff == 0.5L) {
    r = std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;  // halves go to the even neighbour
  }
  return ToInt64(r);
}

int64_t Trunc(long double value) {
  if (std::isnan(value) || std::isinf(value)) return ToInt64(value);
  return ToInt64(std::trunc(value));
}

long double Frac(long double value) {
  return value - std::trunc(value);
}

long double Int(long double value) {
  return std::trunc(value);
}

}  // namespace rtl
