// transactionworker: a second process that dies inside a transaction. Argument: the directory of
// a database holding the table "Customers" (Id, Name). Opens it through a catalog, begins a
// transaction, appends three customers, prints "APPENDED" (or "FAILED <code>") and ends the
// process at once, without committing and without any clean-up, as a killed process would.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/access/DozCatalog.h"
#include "engine/access/DozDatabaseServices.h"
#include "engine/storage/DozSessionList.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

using namespace doz;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  CreateRelationList();
  CreateSessionList();
  auto* Session = new basetabletest::TableSession(778, 1);
  auto* Catalog = new TDozCatalog(Session->Services);
  Catalog->SetLocation(rtl::FromUtf8(argv[1]));
  InstallCatalogServices(*Catalog);
  Catalog->Open();
  const TDozRltnIdx Customers =
      Catalog->TryOpenTable(rtl::FromUtf8(std::string(argv[1]) + "/Customers"), String(), 15, true, false);
  int16_t Result = Customers > 0 ? BeginTransaction(*Catalog) : Customers;
  TDozAccessor* A = Customers > 0 ? Catalog->GetAccessor(Customers) : nullptr;
  for (int I = 0; Result >= 0 && I < 3; ++I) {
    Result = A->Append();
    if (Result >= 0) A->SetAsStringW(2, u"Temporary", false);
    if (Result >= 0) Result = A->Post();
  }
  if (Result >= 0)
    std::printf("APPENDED\n");
  else
    std::printf("FAILED %d\n", Result);
  std::fflush(stdout);
  _exit(0);
}
