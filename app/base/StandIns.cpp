// StandIns: stand-in windows and reports.
#include "app/base/StandIns.h"

#include "platform/report/QuickRep.h"

namespace appbase {

// The label is owned by the form, so it goes with it and needs no delete.
TStandInForm::TStandInForm(rtl::TComponent* owner, const String& className)
    : TAppForm(owner, className), Label2(new ui::TLabel(this)) {
  SetCaption(className);
  Label2->SetName(u"Label2");
  Label2->SetParent(this);
  OnShow = [this](rtl::TComponent*) { ++ShowCount; };
}

// Hands out the address of the member itself, so the caller reads and writes the live flag. Names
// are compared exactly; an unknown one gives nullptr.
bool* TStandInForm::Flag(std::u16string_view name) {
  if (name == u"v_hiba") return &v_hiba;
  if (name == u"v_kve") return &v_kve;
  if (name == u"v_lzva") return &v_lzva;
  return nullptr;
}

// The component name is the class name without its first letter, so `className` must not be empty.
TStandInReport::TStandInReport(rtl::TComponent* owner, const String& className)
    : rtl::TComponent(owner), FClassName(className), FRegistration(this, className) {
  SetName(className.substr(1));
}

TStandInForm* StandInForm(const String& className) { return Find<TStandInForm>(className); }

TStandInReport* StandInReport(const String& className) { return Find<TStandInReport>(className); }

std::vector<String> StandInsInUse() {
  std::vector<String> names;
  for (rtl::TComponent* c : RegisteredInstances()) {
    if (auto* form = dynamic_cast<TStandInForm*>(c)) names.push_back(form->ClassName());
    if (auto* report = dynamic_cast<TStandInReport*>(c)) names.push_back(report->ClassName());
  }
  return names;
}

bool SetReportLabel(const String& className, const String& labelName, const String& caption) {
  if (auto* layout = Find<report::TQuickRep>(className)) {
    for (report::TQRBand* band : layout->Bands())
      for (report::TQRPrintable* item : band->Items())
        if (auto* label = dynamic_cast<report::TQRLabel*>(item); label && label->Name() == labelName) {
          label->Caption = caption;
          return true;
        }
    // A built layout without the label ends the search here.
    return false;
  }
  if (auto* standIn = StandInReport(className)) {
    standIn->LabelCaptions[labelName] = caption;
    return true;
  }
  return false;
}

// Looks in the same order as SetReportLabel, so captions set before reach the report previewed
// here.
bool PreviewReport(const String& className) {
  if (auto* report = Find<report::TQuickRep>(className)) {
    report->Preview();
    return true;
  }
  if (auto* standIn = StandInReport(className)) {
    standIn->Preview();
    return true;
  }
  return false;
}

}  // namespace appbase
