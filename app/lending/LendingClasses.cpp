// LendingClasses: the built classes of this library.
#include "app/lending/LendingClasses.h"

#include <vector>

#include "app/lending/LendingWindows.h"

namespace lending {

std::span<const appbase::TClassEntry> LendingClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm48", appbase::Make<TForm48>},
      {u"TForm51", appbase::Make<TForm51>},
      {u"TForm52", appbase::Make<TForm52>},
  };
  return classes;
}

}  // namespace lending
