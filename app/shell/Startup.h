// Startup: the program's start. The splash window TForm246 shows for five seconds (its timer
// closes it), then every window, report layout and the data module are created once, in their
// fixed order, from the window libraries' class tables, while the splash's progress bar advances.
// The message loop then shows the main window, which opens the tables.
#pragma once
#include <functional>
#include <vector>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace shell {
using rtl::String;

class TForm246 : public ui::TForm {
 public:
  explicit TForm246(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TImage* Image1;
  ui::TLabel *Label1, *Label2, *Label3;
  ui::TPanel* Panel2;
  ui::TProgressBar* ProgressBar1;
  ui::TTimer* Timer1;
  void Timer1Timer(rtl::TComponent*) { Close(); }
};

// The 244 classes in their order of creation (the main window first).
const std::vector<String>& CreationOrder();

// Steps 1 to 6 of the start: splash, creation of every object (each class name goes to
// `created` once it is made and the bar stepped), splash freed. The tables stay closed.
void CreateApplicationObjects(const std::function<void(const String& className)>& created = nullptr);

// The engine with the flat interface and the components' start-up step, and its shutdown.
void StartEngine();
void StopEngine();

// The whole run: start, message loop, release of every object. Answers the exit status.
int RunProgram();

}  // namespace shell
