// ShellClasses: the built classes of this library.
#include "app/shell/ShellClasses.h"

#include <vector>

#include "app/shell/AboutBox.h"

namespace shell {

std::span<const appbase::TClassEntry> ShellClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm3", appbase::Make<TForm3>},
      {u"TForm4", appbase::Make<TForm4>},
  };
  return classes;
}

}  // namespace shell
