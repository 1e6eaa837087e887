// OneTransaction: a document's writes in one transaction.
#include "app/lending/OneTransaction.h"

#include "app/base/DataModule.h"

namespace lending {

void InOneTransaction(std::initializer_list<components::TDozTable*> tables, const std::function<void()>& work) {
  components::TDozDatabase& database = *appbase::DataModule2->DozDatabase1;
  database.StartTransaction();
  try {
    work();
    database.Commit();
  } catch (...) {
    // The pending records go first: once cancelled, no listed table still holds an unposted insert
    // or edit when the rollback and the refresh follow; closed and browsing tables have nothing to
    // cancel.
    for (components::TDozTable* t : tables)
      if (t->Active() && t->State() != data::dsBrowse) t->Cancel();
    database.Rollback();
    database.RefreshDataSets();
    throw;
  }
}

}  // namespace lending
