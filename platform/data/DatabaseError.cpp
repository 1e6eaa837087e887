#include "platform/data/DatabaseError.h"

namespace data {

void DatabaseError(const String& message, const rtl::TComponent* component) {
  if (component && !component->Name().empty())
    throw rtl::EDatabaseError(component->Name() + u": " + message);
  throw rtl::EDatabaseError(message);
}

void DatabaseErrorFmt(const String& message, std::initializer_list<rtl::FormatArg> args,
                      const rtl::TComponent* component) {
  DatabaseError(rtl::Format(message, args), component);
}

}  // namespace data
