// LendingClasses: the window and report classes of lending, invoices and disposal that are built, by class name, for the
// program's start-up. A class not listed here is still a stand-in.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace lending {
std::span<const appbase::TClassEntry> LendingClasses();
}  // namespace lending
