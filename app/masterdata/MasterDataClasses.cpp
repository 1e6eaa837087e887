// MasterDataClasses: the built classes of this library.
#include "app/masterdata/MasterDataClasses.h"

#include <vector>

namespace masterdata {

std::span<const appbase::TClassEntry> MasterDataClasses() {
  static const std::vector<appbase::TClassEntry> classes = {};
  return classes;
}

}  // namespace masterdata
