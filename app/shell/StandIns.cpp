// StandIns: stand-in windows and reports and their registry.
#include "app/shell/StandIns.h"

#include <algorithm>

namespace shell {
namespace {
std::vector<rtl::TComponent*>& Live() {
  static std::vector<rtl::TComponent*> live;
  return live;
}
void Forget(rtl::TComponent* component) {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), component), live.end());
}
}  // namespace

TStandInForm::TStandInForm(rtl::TComponent* owner, const String& className)
    : ui::TForm(owner), Label2(new ui::TLabel(this)), FClassName(className) {
  // Dropping the first letter turns a class name such as TForm12 into the component name Form12.
  SetName(className.substr(1));
  SetCaption(className);
  Label2->SetName(u"Label2");
  Label2->SetParent(this);
  OnShow = [this](rtl::TComponent*) { ++ShowCount; };
  Live().push_back(this);
}

TStandInForm::~TStandInForm() { Forget(this); }

TStandInReport::TStandInReport(rtl::TComponent* owner, const String& className)
    : rtl::TComponent(owner), FClassName(className) {
  SetName(className.substr(1));
  Live().push_back(this);
}

TStandInReport::~TStandInReport() { Forget(this); }

TStandInForm* StandInForm(const String& className) {
  // When several windows share a class name, the one created first is found.
  for (rtl::TComponent* c : Live())
    if (auto* form = dynamic_cast<TStandInForm*>(c); form && form->ClassName() == className) return form;
  return nullptr;
}

TStandInReport* StandInReport(const String& className) {
  for (rtl::TComponent* c : Live())
    if (auto* report = dynamic_cast<TStandInReport*>(c); report && report->ClassName() == className) return report;
  return nullptr;
}

std::vector<String> StandInsInUse() {
  std::vector<String> names;
  for (rtl::TComponent* c : Live()) {
    if (auto* form = dynamic_cast<TStandInForm*>(c)) names.push_back(form->ClassName());
    if (auto* report = dynamic_cast<TStandInReport*>(c)) names.push_back(report->ClassName());
  }
  return names;
}

}  // namespace shell
