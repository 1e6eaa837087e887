// ShellClasses: the built classes of this library besides the main window and the data module.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"

namespace shell {
std::span<const appbase::TClassEntry> ShellClasses();
}
