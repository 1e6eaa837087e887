// FilmsClasses: the window and report classes of the film records, by class name, for the
// program's start-up.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace films {
std::span<const appbase::TClassEntry> FilmsClasses();
}  // namespace films
