// Rounding.
#include "platform/runtime/RtlMath.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/runtime/Exceptions.h"

namespace rtl {
namespace {

TEST(RtlMath, RoundHalvesToEven) {
  struct Case {
    long double Value;
    int64_t Expected;
  };
  // A tie goes to the even neighbour: 1.5 and 2.5 both give 2, and 1e15 + 0.5 goes down to the
  // even 1e15.
  const Case cases[] = {
      {0.5L, 0},  {1.5L, 2},         {2.5L, 2},    {-2.5L, -2}, {-1.5L, -2},
      {0.49L, 0}, {0.51L, 1},        {-0.51L, -1}, {3.0L, 3},   {1e15L + 0.5L, 1000000000000000},
      {-0.5L, 0}, {2.4999999999L, 2}};
  for (const Case& c : cases) EXPECT_EQ(Round(c.Value), c.Expected) << static_cast<double>(c.Value);
}

TEST(RtlMath, TruncFracInt) {
  EXPECT_EQ(Trunc(-2.7L), -2);
  EXPECT_EQ(Trunc(2.7L), 2);
  // Int cuts toward zero like Trunc, and Frac keeps the sign, so -1.25 splits into -1 and -0.25.
  EXPECT_EQ(Int(-2.7L), -2.0L);
  EXPECT_NEAR(static_cast<double>(Frac(-1.25L)), -0.25, 1e-15);
  EXPECT_NEAR(static_cast<double>(Frac(3.75L)), 0.75, 1e-15);
}

TEST(RtlMath, OutOfRangeIsInvalidOp) {
  EXPECT_THROW(Round(1e19L), EInvalidOp);
  EXPECT_THROW(Trunc(std::numeric_limits<long double>::quiet_NaN()), EInvalidOp);
  EXPECT_THROW(Round(-std::numeric_limits<long double>::infinity()), EInvalidOp);
  // The lower bound, -2^63, is itself an int64_t and must pass, while 1e19 lies above the upper
  // bound of about 9.22e18.
  EXPECT_EQ(Round(-9223372036854775808.0L), std::numeric_limits<int64_t>::min());
}

}  // namespace
}  // namespace rtl
