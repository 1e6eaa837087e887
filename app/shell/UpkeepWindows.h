// UpkeepWindows: the reindex window TForm247 and the repair window TForm248. Each runs its fixed
// list of steps over the data module's tables — index updates or table repairs — and reports
// every step in its memo: a first line, then a success or error line; an error ends its step,
// is counted, and the run goes on. The run ends with two empty lines and the error count.
#pragma once
#include <functional>
#include <vector>

#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/StdCtrls.h"

namespace components {
class TDozTable;
}

namespace shell {
using rtl::String;

// One step: its name X and error form Y, its table component and, for the reindex, the
// indexes it rebuilds in order.
struct TUpkeepStep {
  const char16_t* Name;
  const char16_t* ErrorForm;
  const char16_t* Table;
  std::vector<const char16_t*> Indexes;
};
const std::vector<TUpkeepStep>& ReindexSteps();
const std::vector<TUpkeepStep>& RepairSteps();

class TUpkeepForm : public appbase::TAppForm {
 public:
  TUpkeepForm(rtl::TComponent* owner, const String& className, const String& caption, bool repair);
  ui::TLabel *Label1, *Label2;
  ui::TBitBtn *BitBtn1, *BitBtn2;
  ui::TMemo* Memo1;
  void FormShow(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent*) { Close(); }
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  bool FRepair;
};

class TForm247 : public TUpkeepForm {
 public:
  explicit TForm247(rtl::TComponent* owner);
};

class TForm248 : public TUpkeepForm {
 public:
  explicit TForm248(rtl::TComponent* owner);
};

}  // namespace shell
