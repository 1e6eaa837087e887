// RtlMath: the platform's rounding functions over long double (the platform's extended type).
// Pure functions.
#pragma once
#include <cstdint>

namespace rtl {

// Nearest integer, halves to the even neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
// Raises EInvalidOp for NaN, infinities and values outside int64_t.
int64_t Round(long double value);
// Integer part toward zero as int64_t; EInvalidOp as Round.
int64_t Trunc(long double value);
// Fractional part, with the sign of `value` (Frac(-1.25) = -0.25).
long double Frac(long double value);
// Integer part toward zero, as a floating value.
long double Int(long double value);

}  // namespace rtl
