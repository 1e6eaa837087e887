// StatisticsClasses: the built classes of this library.
#include "app/statistics/StatisticsClasses.h"

#include <vector>

#include "app/statistics/PieWindow.h"

namespace statistics {

std::span<const appbase::TClassEntry> StatisticsClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm178", appbase::Make<TForm178>},
  };
  return classes;
}

}  // namespace statistics
