// StatisticsClasses: the window and report classes of the statistics that are built, by class name, for the
// program's start-up. A class not listed here is still a stand-in.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace statistics {
std::span<const appbase::TClassEntry> StatisticsClasses();
}  // namespace statistics
