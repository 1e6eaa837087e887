// ExportClasses: the built classes of this library.
#include "app/export/ExportClasses.h"

#include <vector>

#include "app/export/ExportWindows.h"

namespace exporting {

// Pairs each class name with the appbase::Make function for that class. The table is a
// function-local static, built on the first call and kept until the program ends, so the returned
// span, which owns nothing, stays valid.
std::span<const appbase::TClassEntry> ExportClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm59", appbase::Make<TForm59>},   {u"TForm60", appbase::Make<TForm60>},
      {u"TForm61", appbase::Make<TForm61>},   {u"TForm62", appbase::Make<TForm62>},
      {u"TForm63", appbase::Make<TForm63>},   {u"TForm64", appbase::Make<TForm64>},
      {u"TForm65", appbase::Make<TForm65>},   {u"TForm66", appbase::Make<TForm66>},
      {u"TForm67", appbase::Make<TForm67>},   {u"TForm68", appbase::Make<TForm68>},
      {u"TForm69", appbase::Make<TForm69>},   {u"TForm70", appbase::Make<TForm70>},
  };
  return classes;
}

}  // namespace exporting
