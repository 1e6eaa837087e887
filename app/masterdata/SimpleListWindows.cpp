// SimpleListWindows: the simple list windows and the master-data launcher.
#include "app/masterdata/SimpleListWindows.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "platform/runtime/Format.h"

namespace masterdata {
using appbase::TDataModule2;

// Defines the windows that maintain one-column lists and the launcher that opens the master-data
// windows, both driven by constant tables. Each row here configures one TSimpleListWindow, whose
// constructor builds a navigator over a grid without touching the data module. The row names its
// source by pointer to member, which FormShow resolves against the live data module and binds on
// showing. TForm39 makes one button per kLauncherButtons row, and a click looks the target window
// up by class name and shows it modally.
const TSimpleList kSimpleLists[5] = {
    {u"TForm5", u" Típus törzs karbantartás:", &TDataModule2::dsr_T_torzs, u"TIP", u"Típus", true},
    {u"TForm6", u" Extra törzs karbantartás:", &TDataModule2::dsr_Extr_torzs, u"EXTRA", u"Extra", true},
    {u"TForm7", u" Média törzs karbantartás:", &TDataModule2::dsr_MEDIA_torzs, u"MEDIA", u"Média", false},
    {u"TForm8", u" Hangformátum törzs karbantartás:", &TDataModule2::dsr_Hangf_torzs, u"HANGF", u"Hangformátum",
     true},
    {u"TForm9", u" Videoformátum törzs karbantartás:", &TDataModule2::dsr_Videof_torzs, u"VIDEOF",
     u"Videoformátum", true},
};

// The position is the navigator's button number, so the order must not change: entry 5 is the hint
// for deleting. The text before the bar is the short hint, the text after it the long one. The
// registry windows copy this array too.
const char16_t* const kNavigatorHints[10] = {
    u"Első rekord|Első rekord !",       u"Előző rekord|Előző rekord !",   u"Következő rekord|Következő rekord !",
    u"Utolsó rekord|Utolsó rekord !",   u"Új rekord|Új rekord !",         u"Rekord törlése|Rekord törlése !",
    u"Rekord szerkesztése|Rekord szerkesztése !", u"Rekord tárolása|Rekord tárolása !", u"Elvetés|Elvetés !",
    u"Frissítés|Frissítés !",
};

// Row order gives the button names, Button1 to Button13. The last member is matched as text at run
// time, so the compiler does not notice a misspelt class name. A further row also needs the count
// of 13 raised in TForm39's loop and in its two height calculations.
const TLauncherButton kLauncherButtons[13] = {
    {u"Típus törzs (karbantartás)", u"Filmtípusokat tartalmazó törzs karbantartása !", u"TForm5"},
    {u"Extra törzs (karbantartás)", u"Extrákat tartalmazó törzs adatainak karbantartása !", u"TForm6"},
    {u"Média törzs (karbantartás)", u"Média típusokat tartalmazó törzs karbantartása !", u"TForm7"},
    {u"Hangformátum törzs (karbantartás)", u"Hangformátumokat tartalmazó törzs adatainak karbantartása !", u"TForm8"},
    {u"Videoformátum törzs (karbantartás)", u"Videoformátumokat tartalmazó törzs adatainak karbantartása !",
     u"TForm9"},
    {u"Producer törzs (felvétel)", u"Producer adatok felvétele !", u"TForm10"},
    {u"Rendező törzs (felvétel)", u"Rendező adatok felvétele !", u"TForm14"},
    {u"Szereplő törzs (felvétel)", u"Szereplő adatok felvétele !", u"TForm18"},
    {u"Kiadó törzs (felvétel)", u"Kiadó adatok felvétele !", u"TForm22"},
    {u"Magyar kiadó törzs (felvétel)", u"Magyar kiadó adatok felvétele !", u"TForm26"},
    {u"Személy törzs (felvétel)", u"Személy adatok felvétele !", u"TForm30"},
    {u"Szállító törzs (felvétel)", u"Szállító adatok felvétele !", u"TForm34"},
    {u"Zeneszerző törzs (felvétel)", u"", u"TForm41"},
};

using appbase::Place;

TSimpleListWindow::TSimpleListWindow(rtl::TComponent* owner, const TSimpleList& list)
    : appbase::TAppForm(owner, list.ClassName), FList(list) {
  SetCaption(list.Caption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(330);
  SetClientHeight(360);
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 330, 65);
  Panel1->SetAlign(ui::alTop);
  Label1 = new ui::TLabel(this);
  Place(Label1, Panel1, u"Label1", 8, 6, 140, 16);
  Label1->SetCaption(u"Tárolt rekordok száma");
  Label2 = new ui::TLabel(this);
  Place(Label2, Panel1, u"Label2", 160, 6, 60, 16);
  Label2->SetCaption(u"0");
  DBNavigator1 = new ui::TDBNavigator(this);
  Place(DBNavigator1, Panel1, u"DBNavigator1", 8, 28, 310, 28);
  // The navigator deletes without putting a question of its own.
  DBNavigator1->ConfirmDelete = false;
  DBNavigator1->Hints.assign(std::begin(kNavigatorHints), std::end(kNavigatorHints));
  DBNavigator1->SetShowHint(true);
  DBGrid1 = new ui::TDBGrid(this);
  Place(DBGrid1, this, u"DBGrid1", 0, 65, 330, 295);
  // The panel's 65 pixels and the grid's 295 add up to the client height of 360; the alignment
  // then lets the grid fill whatever the panel leaves.
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->Columns().push_back({list.Field, list.Title, 280});
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TSimpleListWindow::FormShow(rtl::TComponent*) {
  // The data module must exist by the first show, since its pointer is followed here without a
  // test.
  data::TDataSource* source = appbase::DataModule2->*FList.Source;
  // Grid and navigator are bound together, so checking the grid covers both. Showing the window
  // again leaves the binding alone, while a different source object rebinds both.
  if (DBGrid1->DataSource() != source) {
    DBGrid1->SetDataSource(source);
    DBNavigator1->SetDataSource(source);
  }
  // The count is taken afresh at each show, and the source must have a dataset by then. The TForm7
  // list has the flag off, so this method leaves its label as it was.
  if (FList.CountOnShow) Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*source->DataSet())));
}

TForm39::TForm39(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm39") {
  SetCaption(u"Törzsadat karbant.:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(300);
  // The bar of 41 and the button area of 13 * 30 + 10 = 400 make 441. The last button starts at 6
  // + 30 * 12 = 366 and ends at 391, inside that area.
  SetClientHeight(41 + 13 * 30 + 10);
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 300, 41);
  Panel1->SetAlign(ui::alTop);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 8, 8, 284);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  Panel2 = new ui::TPanel(this);
  Place(Panel2, this, u"Panel2", 0, 41, 300, 13 * 30 + 10);
  Panel2->SetAlign(ui::alClient);
  for (int i = 0; i < 13; ++i) {
    Buttons[i] = new ui::TButton(this);
    Place(Buttons[i], Panel2, u"Button" + rtl::IntToStr(i + 1), 8, 6 + 30 * i, 284, 25);
    Buttons[i]->SetCaption(kLauncherButtons[i].Caption);
    Buttons[i]->SetHint(kLauncherButtons[i].Hint);
    Buttons[i]->SetShowHint(true);
    // `i` is captured by value, so each button keeps its own row number after the loop has ended.
    Buttons[i]->OnClick = [this, i](rtl::TComponent*) { ButtonClick(i); };
  }
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Scroll bars appear when the buttons do not fit the client area.
void TForm39::FormShow(rtl::TComponent*) { SetAutoScroll(true); }

void TForm39::BitBtn1Click(rtl::TComponent*) { Close(); }

void TForm39::ButtonClick(int index) {
  // The window is looked up, not created, and is not freed afterwards, so a later click can meet
  // the same instance with its earlier state. If no window has that name the click does nothing.
  // ShowModal returns only when the window closes, which keeps the launcher blocked until then.
  if (auto* window = appbase::Find<ui::TForm>(kLauncherButtons[index].Opens)) window->ShowModal();
}

}  // namespace masterdata
