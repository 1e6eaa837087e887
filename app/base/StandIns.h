// StandIns: the windows and report layouts of the application that are not built yet. Each
// stand-in carries its class name and caption, records its showings and previews, and holds the
// public fields the data module reads of its window (guard flags, the count label `Label2`).
// StandInsInUse answers which stand-ins are alive, so that the work that builds a window can
// prove its class no longer stands in.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "platform/ui/StdCtrls.h"

namespace appbase {

class TStandInForm : public TAppForm {
 public:
  TStandInForm(rtl::TComponent* owner, const String& className);
  int ShowCount = 0;  // times the window was shown
  // Guard flags of the film modify (v_hiba), film delete (v_kve) and lending delete (v_lzva)
  // windows.
  bool v_hiba = false, v_kve = false, v_lzva = false;
  ui::TLabel* Label2;  // the record-count label of the list and delete windows
  bool* Flag(std::u16string_view name) override;
};

class TStandInReport : public rtl::TComponent {
 public:
  TStandInReport(rtl::TComponent* owner, const String& className);
  const String& ClassName() const { return FClassName; }
  // Counts the preview; OnPreview (tests) sees the state the report would print.
  void Preview() {
    ++PreviewCount;
    if (OnPreview) OnPreview();
  }
  int PreviewCount = 0;
  std::function<void()> OnPreview;
  // The label captions a window set before the preview, by label name.
  std::map<String, String> LabelCaptions;

 private:
  String FClassName;
  TClassRegistration FRegistration;
};

// The live stand-in of that class, or nullptr.
TStandInForm* StandInForm(const String& className);
TStandInReport* StandInReport(const String& className);
// Class names of the stand-ins alive now, in order of creation.
std::vector<String> StandInsInUse();

// Sets the caption of the label `labelName` of the report layout of that class, a built one
// or its stand-in; false when neither exists or the layout has no such label.
bool SetReportLabel(const String& className, const String& labelName, const String& caption);

// Previews the report layout of that class, a built one or its stand-in; false when neither
// exists.
bool PreviewReport(const String& className);

}  // namespace appbase
