// DozExternalTable: the process's external-table factory.
#include "engine/session/DozExternalTable.h"

#include <mutex>

namespace doz {

namespace {
std::mutex FactoryLock;
// A function-local static is constructed at the first call, so the factory object exists even when
// another file's static initializer is what installs a factory.
TExternalTableFactory& Factory() {
  static TExternalTableFactory Instance;
  return Instance;
}
}  // namespace

void SetExternalTableFactory(TExternalTableFactory Value) {
  std::lock_guard<std::mutex> Guard(FactoryLock);
  Factory() = std::move(Value);
}

const TExternalTableFactory& ExternalTableFactory() {
  std::lock_guard<std::mutex> Guard(FactoryLock);
  return Factory();
}

}  // namespace doz
