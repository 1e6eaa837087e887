// ClassRegistry: the registry of live windows and report layouts by class name.
#include "app/base/ClassRegistry.h"

#include <algorithm>

#include "platform/report/QuickRep.h"

namespace appbase {
namespace {
// Keeps one program-wide list of object and class name pairs, filled and emptied by the life of
// TClassRegistration objects. Lookups by name or by object walk that list, and the flag, label and
// preview helpers build on them through Find. The list holds plain pointers and owns nothing, so
// an object can be found just as long as its registration lives.
struct TEntry {
  rtl::TComponent* Instance;
  String ClassName;
};
std::vector<TEntry>& Entries() {
  // Built on the first call, so a registration made during static initialisation finds the list
  // ready.
  static std::vector<TEntry> entries;
  return entries;
}
}  // namespace

TClassRegistration::TClassRegistration(rtl::TComponent* instance, const String& className) : FInstance(instance) {
  Entries().push_back({instance, className});
}

TClassRegistration::~TClassRegistration() {
  auto& entries = Entries();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [this](const TEntry& e) { return e.Instance == FInstance; }),
                entries.end());
}

rtl::TComponent* FindInstance(const String& className) {
  const auto& entries = Entries();
  // Walks backwards: of two windows of one class the later is answered, and the earlier again once
  // the later is gone.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->ClassName == className) return it->Instance;
  return nullptr;
}

String ClassNameOf(const rtl::TComponent* instance) {
  for (const TEntry& e : Entries())
    if (e.Instance == instance) return e.ClassName;
  return {};
}

std::vector<rtl::TComponent*> RegisteredInstances() {
  std::vector<rtl::TComponent*> instances;
  for (const TEntry& e : Entries()) instances.push_back(e.Instance);
  return instances;
}

// Registers while the members are initialised, so the window can be found by name before a derived
// constructor's body has run.
TAppForm::TAppForm(rtl::TComponent* owner, const String& className)
    : ui::TForm(owner), FClassName(className), FRegistration(this, className) {
  SetName(className.substr(1));
}

bool* FormFlag(const String& className, std::u16string_view flag) {
  TAppForm* form = Find<TAppForm>(className);
  return form ? form->Flag(flag) : nullptr;
}

rtl::TComponent* MakeFromTables(std::initializer_list<std::span<const TClassEntry>> tables, const String& className,
                                rtl::TComponent* owner) {
  for (std::span<const TClassEntry> table : tables)
    for (const TClassEntry& entry : table)
      if (className == entry.ClassName) return entry.Make(owner);
  return nullptr;
}

bool SetReportLabel(const String& className, const String& labelName, const String& caption) {
  auto* layout = Find<report::TQuickRep>(className);
  if (!layout) return false;
  // Stops at the first label of that name in band order; a second one would keep its caption.
  for (report::TQRBand* band : layout->Bands())
    for (report::TQRPrintable* item : band->Items())
      if (auto* label = dynamic_cast<report::TQRLabel*>(item); label && label->Name() == labelName) {
        label->Caption = caption;
        return true;
      }
  return false;
}

bool PreviewReport(const String& className) {
  auto* layout = Find<report::TQuickRep>(className);
  if (!layout) return false;
  layout->Preview();
  return true;
}

}  // namespace appbase
