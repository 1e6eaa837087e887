// LendingClasses: the built classes of this library.
#include "app/lending/LendingClasses.h"

#include <vector>

#include "app/lending/DisposalAftercare.h"
#include "app/lending/DisposalLog.h"
#include "app/lending/DisposalRun.h"
#include "app/lending/InvoiceDeletion.h"
#include "app/lending/InvoiceLinking.h"
#include "app/lending/InvoiceSearch.h"
#include "app/lending/InvoiceWindows.h"
#include "app/lending/LendingWindows.h"

namespace lending {

// Returns one table that pairs each class name with the appbase::Make instantiation for that
// class. The program's start-up reads it through a span, so windows can be looked up by name.
std::span<const appbase::TClassEntry> LendingClasses() {
  // Built on the first call and kept until the program ends. The returned span only points into
  // this vector, so it must not become a local.
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm48", appbase::Make<TForm48>},
      {u"TForm51", appbase::Make<TForm51>},
      {u"TForm52", appbase::Make<TForm52>},
      {u"TForm53", appbase::Make<TForm53>},
      {u"TForm54", appbase::Make<TForm54>},
      {u"TForm55", appbase::Make<TForm55>},
      {u"TForm56", appbase::Make<TForm56>},
      {u"TForm57", appbase::Make<TForm57>},
      {u"TForm58", appbase::Make<TForm58>},
      {u"TForm223", appbase::Make<TForm223>},
      {u"TForm225", appbase::Make<TForm225>},
      {u"TForm226", appbase::Make<TForm226>},
      {u"TForm227", appbase::Make<TForm227>},
      {u"TForm229", appbase::Make<TForm229>},
  };
  return classes;
}

}  // namespace lending
