// ExportClasses: the built classes of this library.
#include "app/export/ExportClasses.h"

#include <vector>

#include "app/export/BackupWindows.h"
#include "app/export/UpkeepWindows.h"

namespace exporting {

std::span<const appbase::TClassEntry> ExportClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm242", appbase::Make<TForm242>}, {u"TForm243", appbase::Make<TForm243>},
      {u"TForm244", appbase::Make<TForm244>}, {u"TForm247", appbase::Make<TForm247>},
      {u"TForm248", appbase::Make<TForm248>},
  };
  return classes;
}

}  // namespace exporting
