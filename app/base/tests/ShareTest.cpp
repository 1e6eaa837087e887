/*
 * Checks appbase::SharePercent against a table of parts, wholes and expected percentages: 1 of 8
 * is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
 */
#include "app/base/Share.h"

#include <gtest/gtest.h>

namespace {

TEST(SharePercent, RoundsHalvesToEvenAndNeverDividesByZero) {
  struct Case { std::int64_t part, whole; int percent; };
  const Case cases[] = {
      {1, 8, 12}, {3, 8, 38}, {0, 8, 0}, {8, 8, 100}, {1, 3, 33}, {2, 3, 67}, {1, 200, 0},
      {3, 200, 2},  // 1.5 goes to 2
      {30'000'000, 60'000'000, 50}, {2'000'000'000, 4'000'000'000, 50},
      {5, 0, 0}, {0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(appbase::SharePercent(c.part, c.whole), c.percent) << c.part << " of " << c.whole;
}

}  // namespace
