// MainWindow: the main window, its opening and closing of the tables and the end of the program.
#include "app/shell/MainWindow.h"

#include <filesystem>

#include "app/base/DataModule.h"
#include "components/DozTable.h"
#include "platform/ui/Dialogs.h"

namespace shell {
using namespace appbase;

TForm1* Form1 = nullptr;

namespace {
struct TTopMenu {
  const char16_t* Name;
  const char16_t* Caption;
  const char16_t* Hint;
};
constexpr TTopMenu kTopMenus[] = {
    {u"Adatokkarbantartsa1", u"Adatbázis karbantartás", u"Adatbázis karbantartási műveletek !"},
    {u"Keress1", u"Keresés", u"Adatok keresése !"},
    {u"Listzs1", u"Listázás", u"Listázási műveletek !"},
    {u"Belltsok1", u"Beállítások", u"Programmal kapcsolatos beállítások !"},
    {u"Statisztika1", u"Statisztika", u"Adatokkal kapcsolatos jelentések, kimutatások !"},
    {u"Selejtezs1", u"Selejtezés", u"Filmek selejtezésével kapcsolatos műveletek !"},
    {u"Cmtr1", u"Címtár", u"Cím adatok kezelése !"},
    {u"Archivls1", u"Archiválás", u"Adatállományokról biztonsági mentés készítése !"},
    {u"Informci1", u"Információ", u"Program használatával kapcsolatos információk !"},
    {u"Vge1", u"Vége", u"Program használatának befejezése !"},
};
}  // namespace

String CurrentDirectory() {
  String dir = rtl::FromUtf8(std::filesystem::current_path().string());
  while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  return dir;
}

TForm1::TForm1(rtl::TComponent* owner) : ui::TForm(owner) {
  SetName(u"Form1");
  SetCaption(SMainCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(999);
  SetClientHeight(591);

  ToolBar1 = new ui::TToolBar(this);
  ToolBar1->SetName(u"ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetBounds(0, 0, 999, 29);
  SpeedButton1 = new ui::TSpeedButton(this);
  SpeedButton1->SetName(u"SpeedButton1");
  SpeedButton1->SetParent(ToolBar1);
  SpeedButton1->SetBounds(999 - 2 - 23, 2, 23, 22);
  SpeedButton1->SetHint(u"Program vége|Program használatának befejezése !");
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };

  Image1 = new ui::TImage(this);
  Image1->SetName(u"Image1");
  Image1->SetParent(this);
  Image1->SetBounds(0, 29, 999, 543);
  Image1->Stretch = true;

  Label1 = new ui::TLabel(this);
  Label1->SetName(u"Label1");
  Label1->SetParent(this);
  Label1->SetCaption(u" Cinelda V2.0.1.0 ");
  Label1->Transparent = true;
  Label1->SetBounds(860, 548, 130, 16);

  StatusBar1 = new ui::TStatusBar(this);
  StatusBar1->SetName(u"StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SimplePanel = true;
  StatusBar1->SetAutoHint(true);
  StatusBar1->SetBounds(0, 591 - 19, 999, 19);

  MainMenu1 = new ui::TMainMenu(this);
  MainMenu1->SetName(u"MainMenu1");
  for (const TTopMenu& top : kTopMenus) {
    auto* item = new ui::TMenuItem(this);
    item->SetName(top.Name);
    item->SetCaption(top.Caption);
    item->SetHint(top.Hint);
    MainMenu1->Items()->Add(item);
  }
  Vge1 = static_cast<ui::TMenuItem*>(FindComponent(u"Vge1"));
  Programbefejezse1 = new ui::TMenuItem(this);
  Programbefejezse1->SetName(u"Programbefejezse1");
  Programbefejezse1->SetCaption(u"Program vége");
  Programbefejezse1->SetHint(u"Program használatának befejezése !");
  Programbefejezse1->OnClick = [this](rtl::TComponent* s) { Programbefejezse1Click(s); };
  Vge1->Add(Programbefejezse1);
  SetMenu(MainMenu1);

  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& action) { FormClose(s, action); };
}

void TForm1::FormShow(rtl::TComponent*) {
  if (FShownOnce) return;
  FShownOnce = true;
  // Recorded before the opening, so that a failed open leaves the start-up directory usable.
  v_prdir = CurrentDirectory();
  DataModule2->v_sez = true;
  DataModule2->OpenTables();
}

void TForm1::FormClose(rtl::TComponent*, ui::TCloseAction& action) {
  StatusBar1->SetSimpleText(SEndStatus);
  if (ui::MessageBox(SEndQuestion, SEndCaption, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) {
    action = ui::caNone;
    return;
  }
  for (components::TDozTable* table : DataModule2->Tables()) table->Close();
  StatusBar1->SetSimpleText(u"");
}

void TForm1::Programbefejezse1Click(rtl::TComponent*) {
  StatusBar1->SetSimpleText(SEndStatus);
  if (ui::MessageBox(SEndQuestion, SEndCaption, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
    ui::Application->Terminate();
  StatusBar1->SetSimpleText(u"");
}

bool TForm1::RunCommand(components::TDozTable* table, const String& emptyMessage, const String& caption,
                        bool toStartDirectory, const std::function<void()>& open) {
  if (table && PassingCount(*table) == 0) {
    ui::MessageBox(emptyMessage, caption, ui::MB_OK);
    return false;
  }
  if (toStartDirectory) std::filesystem::current_path(rtl::ToUtf8(v_prdir));
  open();
  return true;
}

}  // namespace shell
