// MainWindow: TForm1, the application's main window. Opens every table of the data module when
// it is first shown and records the start-up directory; closing it or the end-of-program
// command ends the program after one question. Its menu and toolbar are built from the rows of
// MainMenuTable; every command follows the rules of RunCommand (modal opening, empty-table
// refusal, start-up directory). The commands with steps of their own — bulk deletions, the
// filtered lists, help, printer set-up, backup log, update — are its handlers below.
#pragma once
#include <functional>

#include "app/shell/MainMenuTable.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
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
inline constexpr char16_t SHelpMissing[] = u"Nem található a Leírás.pdf állomány !!!";
inline constexpr char16_t SLogMissing[] =
    u"Nem található az M_Naplo.txt nevű fájl (lehet, hogy nem volt még archiválási művelet) !!!";
inline constexpr char16_t SErrorCaption[] = u"Hiba:";
inline constexpr char16_t SAllDeleted[] = u"Összes rekord törölve !!!";
inline constexpr char16_t SDisposedTitle[] = u"Selejtezett filmek listája";
inline constexpr char16_t SFilmListTitle[] = u"Film adatok listája";
inline constexpr char16_t SDisposedFilter[] = u"SELEJT = 'Y'";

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
  ui::TPrinterSetupDialog* PrinterSetupDialog1;

  String v_prdir;  // the start-up directory, without a trailing "/"

  // The menu item or toolbar button of that name; nullptr when none.
  ui::TMenuItem* MenuItem(const String& name) const;
  ui::TSpeedButton* ToolButton(const String& name) const;

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Programbefejezse1Click(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender) { Programbefejezse1Click(sender); }

  // ---- commands with steps of their own ----
  // Bulk deletion of one registry or the address book (the nine "Összes adat törlése" items).
  void BulkDelete(components::TDozTable& table, const String& firstPart, const String& caption);
  void sszesadattrlse9Click(rtl::TComponent* sender);  // every invoice, item and film link
  void ttekintsTblzatos2Click(rtl::TComponent* sender);
  void Kzp3Click(rtl::TComponent* sender);
  void eljes6Click(rtl::TComponent* sender);
  void Egyszer7Click(rtl::TComponent* sender);
  void Kzp2Click(rtl::TComponent* sender);
  void eljes7Click(rtl::TComponent* sender);
  void Eltvoltsilista1Click(rtl::TComponent* sender);
  void Segtsg1Click(rtl::TComponent* sender);
  void Nyomtat1Click(rtl::TComponent* sender);
  void Mentsinapl1Click(rtl::TComponent* sender);
  void Keress3Click(rtl::TComponent* sender);  // update hand-off (Updater.cpp)

  // The rule every menu command follows: with `table`, a count of 0 shows `emptyMessage` with
  // `caption` and an OK button and opens nothing; with `toStartDirectory`, v_prdir becomes the
  // current directory; then `open` shows the window modally or previews the report.
  // Returns whether `open` ran.
  bool RunCommand(components::TDozTable* table, const String& emptyMessage, const String& caption,
                  bool toStartDirectory, const std::function<void()>& open);

 private:
  void BuildMenu();
  void BuildToolBar();
  void RunRow(const TMenuRow& row);
  bool RefusedOrRun(const TMenuRow& row, const std::function<void()>& open);
  void InvoiceList(const String& name, const String& report);
  void DisposalList(const String& report);
  bool FShownOnce = false;
};

extern TForm1* Form1;

// The directory as the platform reports it: no trailing "/" except for the root.
String CurrentDirectory();

// The data module's table component of that name; nullptr when none.
components::TDozTable* DataModuleTable(const String& name);

// The eleven plain lines of "update.nfo" and the file written in `directory` (each line UU
// encoded, CR LF). Raises rtl::EInOutError when the file cannot be written.
std::vector<std::string> UpdateInfoLines();
void WriteUpdateInfo(const String& directory);

}  // namespace shell
