// ReportClasses: the built classes of this library.
#include "app/reports/ReportClasses.h"

#include <vector>

#include "app/reports/DisposalReports.h"
#include "app/reports/FilmReports.h"
#include "app/reports/InvoiceReports.h"
#include "app/reports/LendingSheet.h"
#include "app/reports/RegistryReports.h"

namespace reports {

// Hands out the name-to-factory table of the report classes. The table is built on the first call
// and is the same object on later calls, so callers may keep the span. A class that is not listed
// here cannot be found through this table, even if its header defines it.
std::span<const appbase::TClassEntry> ReportClasses() {
  // Each row pairs a class name with the Make instance for the class of that name. The name and
  // the type are written separately and the compiler does not compare them, so both must be
  // changed together. The TLayoutReportOf aliases stand in the order of their indexes, but a row's
  // place here does not choose the layout: TQuickReport99 builds layout 1 through its template
  // argument.
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TQuickReport40", appbase::Make<TQuickReport40>},
      {u"TQuickReport143", appbase::Make<TQuickReport143>},
      {u"TQuickReport144", appbase::Make<TQuickReport144>},
      {u"TQuickReport145", appbase::Make<TQuickReport145>},
      {u"TQuickReport92", appbase::Make<TQuickReport92>},
      {u"TQuickReport99", appbase::Make<TQuickReport99>},
      {u"TQuickReport100", appbase::Make<TQuickReport100>},
      {u"TQuickReport101", appbase::Make<TQuickReport101>},
      {u"TQuickReport102", appbase::Make<TQuickReport102>},
      {u"TQuickReport103", appbase::Make<TQuickReport103>},
      {u"TQuickReport104", appbase::Make<TQuickReport104>},
      {u"TQuickReport109", appbase::Make<TQuickReport109>},
      {u"TQuickReport110", appbase::Make<TQuickReport110>},
      {u"TQuickReport114", appbase::Make<TQuickReport114>},
      {u"TQuickReport115", appbase::Make<TQuickReport115>},
      {u"TQuickReport119", appbase::Make<TQuickReport119>},
      {u"TQuickReport120", appbase::Make<TQuickReport120>},
      {u"TQuickReport124", appbase::Make<TQuickReport124>},
      {u"TQuickReport128", appbase::Make<TQuickReport128>},
      {u"TQuickReport132", appbase::Make<TQuickReport132>},
      {u"TQuickReport136", appbase::Make<TQuickReport136>},
      {u"TQuickReport235", appbase::Make<TQuickReport235>},
      {u"TQuickReport105", appbase::Make<TQuickReport105>},
      {u"TQuickReport107", appbase::Make<TQuickReport107>},
      {u"TQuickReport112", appbase::Make<TQuickReport112>},
      {u"TQuickReport117", appbase::Make<TQuickReport117>},
      {u"TQuickReport122", appbase::Make<TQuickReport122>},
      {u"TQuickReport126", appbase::Make<TQuickReport126>},
      {u"TQuickReport130", appbase::Make<TQuickReport130>},
      {u"TQuickReport134", appbase::Make<TQuickReport134>},
      {u"TQuickReport237", appbase::Make<TQuickReport237>},
      {u"TQuickReport138", appbase::Make<TQuickReport138>},
      {u"TQuickReport49", appbase::Make<TQuickReport49>},
      {u"TQuickReport139", appbase::Make<TQuickReport139>},
      {u"TQuickReport224", appbase::Make<TQuickReport224>},
      {u"TQuickReport228", appbase::Make<TQuickReport228>},
      {u"TQuickReport147", appbase::Make<TQuickReport147>},
      {u"TQuickReport149", appbase::Make<TQuickReport149>},
      {u"TQuickReport150", appbase::Make<TQuickReport150>},
      {u"TQuickReport151", appbase::Make<TQuickReport151>},
  };
  // The span only points into the vector and owns nothing. That is why the vector is static: with
  // a local one the span would dangle after the return. It is also const, so no later insertion
  // can move the entries.
  return classes;
}

}  // namespace reports
