// ExportClasses: the built classes of this library.
#include "app/export/ExportClasses.h"

#include <vector>

#include "app/export/BackupWindows.h"
#include "app/export/ExportWindows.h"
#include "app/export/UpkeepWindows.h"

namespace exporting {

std::span<const appbase::TClassEntry> ExportClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm59", appbase::Make<TForm59>},   {u"TForm60", appbase::Make<TForm60>},
      {u"TForm61", appbase::Make<TForm61>},   {u"TForm62", appbase::Make<TForm62>},
      {u"TForm63", appbase::Make<TForm63>},   {u"TForm64", appbase::Make<TForm64>},
      {u"TForm65", appbase::Make<TForm65>},   {u"TForm66", appbase::Make<TForm66>},
      {u"TForm67", appbase::Make<TForm67>},   {u"TForm68", appbase::Make<TForm68>},
      {u"TForm69", appbase::Make<TForm69>},   {u"TForm70", appbase::Make<TForm70>},
      {u"TForm242", appbase::Make<TForm242>}, {u"TForm243", appbase::Make<TForm243>},
      {u"TForm244", appbase::Make<TForm244>}, {u"TForm247", appbase::Make<TForm247>},
      {u"TForm248", appbase::Make<TForm248>},
  };
  return classes;
}

}  // namespace exporting
