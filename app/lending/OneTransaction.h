// OneTransaction: the writes of one document that spans tables (a lending, a return, a disposal
// run and its aftercare, an invoice) made in one transaction of the data module's database
// component, so that an error, or a crash of the program, leaves all of them or none.
#pragma once
#include <functional>
#include <initializer_list>

#include "components/DozTable.h"

namespace lending {

// Runs `work` in one transaction of the data module's database and commits it. On any error
// (also of the commit) the pending insert or edit of each of `tables` is cancelled, everything
// is rolled back, the database's datasets are refreshed and the error passes on.
// REQUIRES: no transaction is open.
void InOneTransaction(std::initializer_list<components::TDozTable*> tables, const std::function<void()>& work);

}  // namespace lending
