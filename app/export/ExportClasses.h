// ExportClasses: the window and report classes of the data export, by class name, for the
// program's start-up.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace exporting {
std::span<const appbase::TClassEntry> ExportClasses();
}  // namespace exporting
