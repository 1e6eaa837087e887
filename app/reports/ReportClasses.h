// ReportClasses: the window and report classes of the report layouts of films, registries, lending, invoices and disposal, by class name, for the
// program's start-up.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace reports {
std::span<const appbase::TClassEntry> ReportClasses();
}  // namespace reports
