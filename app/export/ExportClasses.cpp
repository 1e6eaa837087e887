// ExportClasses: the built classes of this library.
#include "app/export/ExportClasses.h"

#include <vector>

namespace exporting {

std::span<const appbase::TClassEntry> ExportClasses() {
  static const std::vector<appbase::TClassEntry> classes = {};
  return classes;
}

}  // namespace exporting
