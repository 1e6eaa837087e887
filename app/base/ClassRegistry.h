// ClassRegistry: every window and report layout of the application is found by its class name.
// The main window's commands, the data module's rules and the windows that open one another
// reach each other so, without depending on each other's libraries; an object is registered
// for its lifetime. Each window library lists the classes it builds in one table of
// TClassEntry rows, from which the start-up makes them.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "platform/runtime/Component.h"
#include "platform/ui/Forms.h"

namespace appbase {
using rtl::String;

// Registers `instance` under `className` while the registration lives.
class TClassRegistration {
 public:
  TClassRegistration(rtl::TComponent* instance, const String& className);
  ~TClassRegistration();
  TClassRegistration(const TClassRegistration&) = delete;
  TClassRegistration& operator=(const TClassRegistration&) = delete;

 private:
  rtl::TComponent* FInstance;
};

// The live object of that class (the latest registered when there are several), or nullptr.
rtl::TComponent* FindInstance(const String& className);
template <class T>
T* Find(const String& className) {
  return dynamic_cast<T*>(FindInstance(className));
}
// The class name `instance` is registered under; empty when it is not.
String ClassNameOf(const rtl::TComponent* instance);
// The registered objects in order of registration.
std::vector<rtl::TComponent*> RegisteredInstances();

// A window of the application: named after its class without the "T" ("Form38"), registered
// under its class name. The data module's rules read a few windows' flags (`v_hiba` of the
// film modify window, ...) through Flag, which each of those windows answers for its own.
class TAppForm : public ui::TForm {
 public:
  TAppForm(rtl::TComponent* owner, const String& className);
  const String& ClassName() const { return FClassName; }
  virtual bool* Flag(std::u16string_view /*name*/) { return nullptr; }

 private:
  String FClassName;
  TClassRegistration FRegistration;
};

// The window of that class: its flag of that name, or nullptr when either does not exist.
bool* FormFlag(const String& className, std::u16string_view flag);

// ---- report layouts by class ----
// Sets the caption of the label `labelName` of the report layout of that class; false when no
// such layout exists or it has no such label.
bool SetReportLabel(const String& className, const String& labelName, const String& caption);
// Previews the report layout of that class; false when no such layout exists.
bool PreviewReport(const String& className);

// One buildable class of a window library.
struct TClassEntry {
  const char16_t* ClassName;
  rtl::TComponent* (*Make)(rtl::TComponent* owner);
};
template <class T>
rtl::TComponent* Make(rtl::TComponent* owner) {
  return new T(owner);
}
// Makes `className` from the first table that lists it; nullptr when none does.
rtl::TComponent* MakeFromTables(std::initializer_list<std::span<const TClassEntry>> tables, const String& className,
                                rtl::TComponent* owner);

}  // namespace appbase
