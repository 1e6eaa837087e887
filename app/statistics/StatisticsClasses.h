// StatisticsClasses: the window and report classes of the statistics, by class name, for the
// program's start-up.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace statistics {
std::span<const appbase::TClassEntry> StatisticsClasses();
}  // namespace statistics
