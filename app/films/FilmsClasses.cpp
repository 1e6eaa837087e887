// FilmsClasses: the built classes of this library.
#include "app/films/FilmsClasses.h"

#include <vector>

namespace films {

std::span<const appbase::TClassEntry> FilmsClasses() {
  static const std::vector<appbase::TClassEntry> classes = {};
  return classes;
}

}  // namespace films
