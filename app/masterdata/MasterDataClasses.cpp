// MasterDataClasses: the built classes of this library.
#include "app/masterdata/MasterDataClasses.h"

#include <vector>

#include "app/masterdata/RegistryAddWindows.h"
#include "app/masterdata/SimpleListWindows.h"

namespace masterdata {

// Pairs the class names of registry windows with the factories that build them and hands the pairs
// out as one span, so a caller can create a window from its name.
std::span<const appbase::TClassEntry> MasterDataClasses() {
  static const std::vector<appbase::TClassEntry> classes = {
      {u"TForm5", appbase::Make<TForm5>},
      {u"TForm6", appbase::Make<TForm6>},
      {u"TForm7", appbase::Make<TForm7>},
      {u"TForm8", appbase::Make<TForm8>},
      {u"TForm9", appbase::Make<TForm9>},
      {u"TForm10", appbase::Make<TForm10>},
      {u"TForm14", appbase::Make<TForm14>},
      {u"TForm18", appbase::Make<TForm18>},
      {u"TForm22", appbase::Make<TForm22>},
      {u"TForm26", appbase::Make<TForm26>},
      {u"TForm30", appbase::Make<TForm30>},
      {u"TForm34", appbase::Make<TForm34>},
      {u"TForm39", appbase::Make<TForm39>},
      {u"TForm41", appbase::Make<TForm41>},
  };
  // The span only points into the vector, so the vector is static; a local one would leave the
  // caller with freed elements.
  return classes;
}

}  // namespace masterdata
