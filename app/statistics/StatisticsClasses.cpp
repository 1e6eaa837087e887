// StatisticsClasses: the built classes of this library.
#include "app/statistics/StatisticsClasses.h"

#include <vector>

#include "app/statistics/BarChartWindow.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/CategoryStatsResults.h"
#include "app/statistics/PieWindow.h"

namespace statistics {

std::span<const appbase::TClassEntry> StatisticsClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm178", appbase::Make<TForm178>}, {u"TForm183", appbase::Make<TForm183>},
      {u"TForm181", appbase::Make<TForm181>}, {u"TForm182", appbase::Make<TForm182>},
      {u"TForm184", appbase::Make<TForm184>}, {u"TForm185", appbase::Make<TForm185>},
      {u"TForm186", appbase::Make<TForm186>}, {u"TForm187", appbase::Make<TForm187>},
      {u"TForm188", appbase::Make<TForm188>}, {u"TForm189", appbase::Make<TForm189>},
      {u"TForm190", appbase::Make<TForm190>}, {u"TForm191", appbase::Make<TForm191>},
      {u"TForm192", appbase::Make<TForm192>}, {u"TForm193", appbase::Make<TForm193>},
      {u"TForm208", appbase::Make<TForm208>}, {u"TForm209", appbase::Make<TForm209>},
      {u"TForm210", appbase::Make<TForm210>}, {u"TForm211", appbase::Make<TForm211>},
      {u"TForm212", appbase::Make<TForm212>}, {u"TForm213", appbase::Make<TForm213>},
      {u"TForm214", appbase::Make<TForm214>}, {u"TForm215", appbase::Make<TForm215>},
  };
  return classes;
}

}  // namespace statistics
