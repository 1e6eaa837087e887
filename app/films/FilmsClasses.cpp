// FilmsClasses: the built classes of this library.
#include "app/films/FilmsClasses.h"

#include <vector>

#include "app/films/FilmAddWindow.h"
#include "app/films/FilmEditWindows.h"
#include "app/films/FilmFilterWindow.h"
#include "app/films/FilmGallery.h"
#include "app/films/FilmSearchWindows.h"
#include "app/films/FilmViewWindows.h"
#include "app/films/ScannerWindow.h"

namespace films {

// Builds the table that pairs each class name with the appbase::Make instantiation for the same
// type; the compiler does not check the string against the type, so both must be changed together.
std::span<const appbase::TClassEntry> FilmsClasses() {
  // Static because the returned span only points into this vector; it is filled on the first call
  // and reused afterwards. The names TForm38 and TForm45 must also match kScanTargetClasses.
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm38", appbase::Make<TForm38>},   {u"TForm45", appbase::Make<TForm45>},
      {u"TForm46", appbase::Make<TForm46>},   {u"TForm47", appbase::Make<TForm47>},
      {u"TForm50", appbase::Make<TForm50>},   {u"TForm81", appbase::Make<TForm81>},
      {u"TForm82", appbase::Make<TForm82>},   {u"TForm140", appbase::Make<TForm140>},
      {u"TForm141", appbase::Make<TForm141>}, {u"TForm142", appbase::Make<TForm142>},
      {u"TForm154", appbase::Make<TForm154>}, {u"TForm165", appbase::Make<TForm165>},
      {u"TForm900", appbase::Make<TForm900>},
  };
  // Converts to a non-owning view, so callers must not use it after static destruction.
  return classes;
}

}  // namespace films
