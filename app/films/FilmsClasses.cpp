// FilmsClasses: the built classes of this library.
#include "app/films/FilmsClasses.h"

#include <vector>

#include "app/films/FilmAddWindow.h"
#include "app/films/ScannerWindow.h"

namespace films {

std::span<const appbase::TClassEntry> FilmsClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm38", appbase::Make<TForm38>},
      {u"TForm900", appbase::Make<TForm900>},
  };
  return classes;
}

}  // namespace films
