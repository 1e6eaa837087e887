// FilmsClasses: the window and report classes of the film records that are built, by class name, for the
// program's start-up. A class not listed here is still a stand-in.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace films {
std::span<const appbase::TClassEntry> FilmsClasses();
}  // namespace films
