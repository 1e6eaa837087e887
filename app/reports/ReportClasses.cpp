// ReportClasses: the built classes of this library.
#include "app/reports/ReportClasses.h"

#include <vector>

#include "app/reports/RegistryReports.h"

namespace reports {

std::span<const appbase::TClassEntry> ReportClasses() {
  static const std::vector<appbase::TClassEntry> classes = [] {
    std::vector<appbase::TClassEntry> all;
    for (const appbase::TClassEntry& e : LayoutClasses()) all.push_back(e);
    return all;
  }();
  return classes;
}

}  // namespace reports
