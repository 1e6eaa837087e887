#include "app/base/Share.h"

#include <cmath>

namespace appbase {

int SharePercent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return 0;
  const double exact = static_cast<double>(part * 100) / static_cast<double>(whole);
  return static_cast<int>(std::nearbyint(exact));  // the default rounding mode: halves to even
}

}  // namespace appbase
