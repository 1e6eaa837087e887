// ShellClasses: the built classes of this library.
#include "app/shell/ShellClasses.h"

#include <vector>

#include "app/shell/AboutBox.h"
#include "app/shell/BackupWindows.h"
#include "app/shell/UpkeepWindows.h"

namespace shell {

// Lists the window classes of this library, pairing each class name with its Make instantiation
// for the class registry.
std::span<const appbase::TClassEntry> ShellClasses() {
  // The span does not own its entries; the static vector, built on the first call, keeps them
  // valid afterwards.
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm3", appbase::Make<TForm3>},
      {u"TForm4", appbase::Make<TForm4>},
      {u"TForm242", appbase::Make<TForm242>},
      {u"TForm243", appbase::Make<TForm243>},
      {u"TForm244", appbase::Make<TForm244>},
      {u"TForm247", appbase::Make<TForm247>},
      {u"TForm248", appbase::Make<TForm248>},
  };
  return classes;
}

}  // namespace shell
