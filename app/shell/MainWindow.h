// MainWindow: TForm1, the application's main window. Opens every table of the data module when
// it is first shown and records the start-up directory; closing it or the end-of-program
// command ends the program after one question. Carries the ten top-level menus, the toolbar
// with its end button and the status line; the commands behind the menus follow the rules of
// RunCommand.
#pragma once
#include <functional>

#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace components {
class TDozTable;
}

namespace shell {
using rtl::String;

inline constexpr char16_t SMainCaption[] = u" Cinelda V2.0.1.0";
inline constexpr char16_t SEndStatus[] = u"Program használatának befejezése !";
inline constexpr char16_t SEndQuestion[] = u"Biztosan be kívánja fejezni a program használatát ?";
inline constexpr char16_t SEndCaption[] = u"Program vége:";

class TForm1 : public ui::TForm {
 public:
  explicit TForm1(rtl::TComponent* owner);

  ui::TToolBar* ToolBar1;
  ui::TSpeedButton* SpeedButton1;  // end of program, the rightmost button
  ui::TImage* Image1;
  ui::TLabel* Label1;
  ui::TStatusBar* StatusBar1;
  ui::TMainMenu* MainMenu1;
  ui::TMenuItem* Vge1;
  ui::TMenuItem* Programbefejezse1;

  String v_prdir;  // the start-up directory, without a trailing "/"

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Programbefejezse1Click(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender) { Programbefejezse1Click(sender); }

  // The rule every menu command follows: with `table`, a count of 0 shows `emptyMessage` with
  // `caption` and an OK button and opens nothing; with `toStartDirectory`, v_prdir becomes the
  // current directory; then `open` shows the window modally or previews the report.
  // Returns whether `open` ran.
  bool RunCommand(components::TDozTable* table, const String& emptyMessage, const String& caption,
                  bool toStartDirectory, const std::function<void()>& open);

 private:
  bool FShownOnce = false;
};

extern TForm1* Form1;

// The directory as the platform reports it: no trailing "/" except for the root.
String CurrentDirectory();

}  // namespace shell
