// ExportClasses: the window and report classes of the data export that are built, by class name, for the
// program's start-up. A class not listed here is still a stand-in.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace exporting {
std::span<const appbase::TClassEntry> ExportClasses();
}  // namespace exporting
