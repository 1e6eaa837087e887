// ReportClasses: the built classes of this library.
#include "app/reports/ReportClasses.h"

#include <vector>

#include "app/reports/FilmReports.h"

namespace reports {

std::span<const appbase::TClassEntry> ReportClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TQuickReport40", appbase::Make<TQuickReport40>},
      {u"TQuickReport143", appbase::Make<TQuickReport143>},
      {u"TQuickReport144", appbase::Make<TQuickReport144>},
      {u"TQuickReport145", appbase::Make<TQuickReport145>},
  };
  return classes;
}

}  // namespace reports
