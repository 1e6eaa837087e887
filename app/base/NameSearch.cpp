// NameSearch: exact key search for a name on a name index.
#include "app/base/NameSearch.h"

#include "platform/ui/Dialogs.h"

namespace appbase {

TNameFound SearchName(components::TDozTable& table, const String& indexName, const String& name,
                      const String& errorCaption) {
  try {
    table.SetIndexName(indexName);
    if (!table.Active()) table.Open();
    return table.FindKey({data::Variant(name)}) ? TNameFound::Yes : TNameFound::No;
  } catch (const rtl::EDatabaseError&) {
    ui::MessageBox(SSearchFailed, errorCaption, ui::MB_OK);
    return TNameFound::Failed;
  }
}

}  // namespace appbase
