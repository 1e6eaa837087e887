// restructureworker: restructures the items table of a directory (Price renamed to Amount) and is
// killed at a chosen step of its files. Arguments: the directory and the step to be killed at
// (0: none). See RestructureCrashSupport.h for its lines.
#include <atomic>
#include <cstdio>
#include <string>

#include "engine/access/tests/RestructureCrashSupport.h"

using namespace doz;
using namespace doz::restructurecrash;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string Dir = argv[1];
  std::atomic<int64_t> Steps{0};
  KillingFileSystem Fs(std::stoll(argv[2]), Steps);
  CreateRelationList();
  {
    TDozServices Services(1);
    Services.SetOSFileSystem(&Fs);
    Services.SetDataFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetLockFileSystem(std::make_unique<TdwOSFileSystem>());
    Services.SetStationId(1);
    TDozCatalog Catalog(Services);
    Catalog.SetLocation(rtl::FromUtf8(Dir));
    Catalog.Open();
    const int16_t Altered = RenamePrice(Catalog, Dir);
    std::printf("altered %d\n", Altered);
    if (Altered < 0) std::printf("fail %s\n", rtl::ToUtf8(Services.LastErrorMsg()).c_str());
    Catalog.Close();
  }
  FreeRelationList();
  std::printf("steps %lld\n", static_cast<long long>(Steps.load()));
  std::fflush(stdout);
  return 0;
}
