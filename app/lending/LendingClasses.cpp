// LendingClasses: the built classes of this library.
#include "app/lending/LendingClasses.h"

#include <vector>

#include "app/lending/InvoiceWindows.h"
#include "app/lending/LendingWindows.h"

namespace lending {

std::span<const appbase::TClassEntry> LendingClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm48", appbase::Make<TForm48>},
      {u"TForm51", appbase::Make<TForm51>},
      {u"TForm52", appbase::Make<TForm52>},
      {u"TForm53", appbase::Make<TForm53>},
      {u"TForm56", appbase::Make<TForm56>},
  };
  return classes;
}

}  // namespace lending
