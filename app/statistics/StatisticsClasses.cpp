// StatisticsClasses: the built classes of this library.
#include "app/statistics/StatisticsClasses.h"

#include <vector>

#include "app/statistics/BarChartWindow.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/CategoryStatsResults.h"
#include "app/statistics/CollectionStats.h"
#include "app/statistics/DistributionStats.h"
#include "app/statistics/DuplicateStats.h"
#include "app/statistics/LendingStats.h"
#include "app/statistics/LentFilmStats.h"
#include "app/statistics/PieWindow.h"

namespace statistics {

// Provides the table that pairs the name of each listed form class with the Make instance for that
// class. The table is built at the first call and then kept, so later calls return a view of the
// same entries. The name is a plain string that the compiler does not compare with the type beside
// it, so both have to be changed together. ShowPie and OpenRelativeToWhole look up TForm222 and
// TForm178 by the same spelling.
std::span<const appbase::TClassEntry> StatisticsClasses() {
  using appbase::Make;
  // Being static, the vector outlives the call, which the returned span needs because it owns
  // nothing. C++ initialises such a local once, even if several threads arrive together. Entries
  // with and without the appbase prefix name the same template, thanks to the using declaration
  // above.
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm168", Make<TForm168>}, {u"TForm169", Make<TForm169>}, {u"TForm170", Make<TForm170>},
      {u"TForm171", Make<TForm171>}, {u"TForm172", Make<TForm172>}, {u"TForm173", Make<TForm173>},
      {u"TForm174", Make<TForm174>}, {u"TForm175", Make<TForm175>}, {u"TForm176", Make<TForm176>},
      {u"TForm177", Make<TForm177>}, {u"TForm179", Make<TForm179>}, {u"TForm180", Make<TForm180>},
      {u"TForm194", Make<TForm194>}, {u"TForm195", Make<TForm195>}, {u"TForm196", Make<TForm196>},
      {u"TForm197", Make<TForm197>}, {u"TForm198", Make<TForm198>}, {u"TForm199", Make<TForm199>},
      {u"TForm200", Make<TForm200>}, {u"TForm201", Make<TForm201>}, {u"TForm202", Make<TForm202>},
      {u"TForm203", Make<TForm203>}, {u"TForm204", Make<TForm204>}, {u"TForm205", Make<TForm205>},
      {u"TForm206", Make<TForm206>}, {u"TForm207", Make<TForm207>}, {u"TForm216", Make<TForm216>},
      {u"TForm217", Make<TForm217>}, {u"TForm218", Make<TForm218>}, {u"TForm219", Make<TForm219>},
      {u"TForm220", Make<TForm220>}, {u"TForm221", Make<TForm221>}, {u"TForm222", Make<TForm222>},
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
  // The vector converts to a span without copying its entries, and callers get read-only access.
  return classes;
}

}  // namespace statistics
