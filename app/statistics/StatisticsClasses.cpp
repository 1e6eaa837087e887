// StatisticsClasses: the built classes of this library.
#include "app/statistics/StatisticsClasses.h"

#include <vector>

namespace statistics {

std::span<const appbase::TClassEntry> StatisticsClasses() {
  static const std::vector<appbase::TClassEntry> classes = {};
  return classes;
}

}  // namespace statistics
