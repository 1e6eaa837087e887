/*
 * Raises the framework's errors, which all end in DatabaseError, and hands exceptions that cannot
 * be raised to one replaceable hook.
 */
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

namespace {
// The static inside the function is built on first use, so the hook can be set whatever the order
// of static initialisation.
TExceptionReportHook& ReportHook() {
  static TExceptionReportHook hook;  // set by the application object, on its thread
  return hook;
}
}  // namespace

void SetExceptionReportHook(TExceptionReportHook hook) { ReportHook() = std::move(hook); }

void ReportException(const rtl::Exception& error) {
  if (ReportHook()) ReportHook()(error);
}

}  // namespace data
