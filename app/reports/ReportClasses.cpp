// ReportClasses: the built classes of this library.
#include "app/reports/ReportClasses.h"

#include <vector>

namespace reports {

std::span<const appbase::TClassEntry> ReportClasses() {
  static const std::vector<appbase::TClassEntry> classes = {};
  return classes;
}

}  // namespace reports
