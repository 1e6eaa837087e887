// MasterDataClasses: the window and report classes of the registries, the address book and their browse, search, sort-order and filter windows, by class name, for the
// program's start-up.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace masterdata {
std::span<const appbase::TClassEntry> MasterDataClasses();
}  // namespace masterdata
