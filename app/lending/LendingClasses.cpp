// LendingClasses: the built classes of this library.
#include "app/lending/LendingClasses.h"

#include <vector>

namespace lending {

std::span<const appbase::TClassEntry> LendingClasses() {
  static const std::vector<appbase::TClassEntry> classes = {};
  return classes;
}

}  // namespace lending
