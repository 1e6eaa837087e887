// LendingClasses: the window and report classes of lending, invoices and disposal, by class name, for the
// program's start-up.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace lending {
std::span<const appbase::TClassEntry> LendingClasses();
}  // namespace lending
