// MainWindow: the main window, its menu and toolbar, its opening and closing of the tables and
// the end of the program.
#include "app/shell/MainWindow.h"

#include <filesystem>

#include "app/base/ClassRegistry.h"
#include "app/base/DataModule.h"
#include "app/shell/ShellPictures.h"
#include "components/DozTable.h"

namespace shell {
using namespace appbase;

// Builds the main window's controls, fills its menu and toolbar from the row tables, and runs the
// commands behind them. A menu click goes to RunRow, which picks an opening, a preview or a
// handler; openings and previews then pass RunCommand's empty-table check. A toolbar button has no
// command of its own: it clicks the menu item its row names. The first FormShow records v_prdir
// before it opens the tables, and the statistics commands later return to that directory.
// FormClose asks first and closes the tables after a yes.
TForm1* Form1 = nullptr;

// The size test stops the stripping at a lone "/", so the root survives while "/a/" becomes "/a".
String CurrentDirectory() {
  String dir = rtl::FromUtf8(std::filesystem::current_path().string());
  while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  return dir;
}

// The cast also gives nullptr for a component that is not a TDozTable. RefusedOrRun takes nullptr
// as "no check", but RunRow dereferences the result for bulk deletions, so the names in
// kBulkDeletions must match real table components.
components::TDozTable* DataModuleTable(const String& name) {
  if (!DataModule2 || name.empty()) return nullptr;
  return dynamic_cast<components::TDozTable*>(DataModule2->FindComponent(name));
}

// The bands fill the client height exactly: 29 for the toolbar, 543 for the picture and 19 for the
// status bar make 591, so a change to one must be balanced in the others. ToolBar1 needs its
// bounds before BuildToolBar runs, because the wide separator is computed from its width.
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

  Image1 = new ui::TImage(this);
  Image1->SetName(u"Image1");
  Image1->SetParent(this);
  Image1->SetBounds(0, 29, 999, 543);
  Image1->Stretch = true;
  Image1->Picture().Assign(&MainBackground());

  Label1 = new ui::TLabel(this);
  Label1->SetName(u"Label1");
  Label1->SetParent(this);
  Label1->SetCaption(u" Cinelda V2.0.1.0 ");
  Label1->Transparent = true;
  Label1->SetFont({.Name = u"Times New Roman", .Height = -13, .Bold = true, .Italic = true});
  Label1->SetBounds(860, 548, 130, 16);

  StatusBar1 = new ui::TStatusBar(this);
  StatusBar1->SetName(u"StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SimplePanel = true;
  StatusBar1->SetAutoHint(true);
  StatusBar1->SetBounds(0, 591 - 19, 999, 19);

  PrinterSetupDialog1 = new ui::TPrinterSetupDialog(this);
  PrinterSetupDialog1->SetName(u"PrinterSetupDialog1");

  BuildMenu();
  BuildToolBar();
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& action) { FormClose(s, action); };
}

void TForm1::BuildMenu() {
  MainMenu1 = new ui::TMainMenu(this);
  MainMenu1->SetName(u"MainMenu1");
  std::vector<ui::TMenuItem*> parents{MainMenu1->Items()};
  for (const TMenuRow& row : MainMenuRows()) {
    auto* item = new ui::TMenuItem(this);
    item->SetName(row.Name);
    item->SetCaption(row.Caption);
    item->SetHint(row.Hint);
    // `parents` holds the menu root, then the open item at each depth. Cutting it to Depth + 1
    // entries leaves this row's parent last: after a row of depth 2 there are four entries, and a
    // row of depth 1 cuts them to two, the root and the latest top-level menu. A row may go at
    // most one level deeper than the row before it, or the resize would add null parents.
    parents.resize(static_cast<size_t>(row.Depth) + 1);
    parents.back()->Add(item);
    parents.push_back(item);
    // The handler keeps a reference to the row, so the vector behind MainMenuRows must stay alive
    // and unchanged as long as the menu does.
    if (row.Kind != ckSubmenu && row.Kind != ckSeparator)
      item->OnClick = [this, &row](rtl::TComponent*) { RunRow(row); };
  }
  Vge1 = MenuItem(u"Vge1");
  Programbefejezse1 = MenuItem(u"Programbefejezse1");
  SetMenu(MainMenu1);
}

void TForm1::BuildToolBar() {
  constexpr int kTop = 2, kHeight = 22;
  int left = 0;
  const std::vector<TToolRow>& rows = ToolBarRows();
  int fixedWidth = 0;  // everything but the wide separator
  // The separator of width 0 adds nothing to this sum and later takes what is left of the toolbar
  // less 2 pixels: with 600 used of 999 it gets 397. There is room for one such separator, since a
  // second would claim the same rest again.
  for (const TToolRow& row : rows) fixedWidth += row.Width;
  for (const TToolRow& row : rows) {
    if (row.IsSeparator()) {
      left += row.Width ? row.Width : ToolBar1->Width() - 2 - fixedWidth;
      continue;
    }
    auto* button = new ui::TSpeedButton(this);
    button->SetName(row.Name);
    button->SetParent(ToolBar1);
    button->SetBounds(left, kTop, row.Width, kHeight);
    button->SetCaption(row.Caption);
    button->SetHint(row.Hint);
    button->SetShowHint(true);  // the hint's short part is the button's tooltip
    button->Flat = true;
    if (row.Caption.empty())
      button->Glyph = ToolGlyph(row.Name);
    else
      button->SetFont({.Color = ui::clNavy, .Bold = true});  // the registry buttons' letters
    const String sameAs = row.SameAs;
    // The menu item is looked up at the click, not here, so SameAs must name an existing item by
    // then. Going through its Click gives the button the same refusal and directory rules as the
    // menu.
    button->OnClick = [this, sameAs](rtl::TComponent*) { MenuItem(sameAs)->Click(); };
    left += row.Width;
  }
  SpeedButton1 = ToolButton(u"SpeedButton1");
}

ui::TMenuItem* TForm1::MenuItem(const String& name) const {
  return dynamic_cast<ui::TMenuItem*>(FindComponent(name));
}

ui::TSpeedButton* TForm1::ToolButton(const String& name) const {
  return dynamic_cast<ui::TSpeedButton*>(FindComponent(name));
}

void TForm1::FormShow(rtl::TComponent*) {
  // Later shows must neither reopen the tables nor overwrite v_prdir, as the current directory may
  // have changed since. The flag is set before the opening, so a failed open is not retried by
  // another show.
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
    // caNone cancels the close, and the early return keeps the tables open for the window that
    // stays in use.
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
  // The count is taken at each call, so a table filled since the last refusal is accepted at once.
  // A null table skips the check.
  if (table && PassingCount(*table) == 0) {
    ui::MessageBox(emptyMessage, caption, ui::MB_OK);
    return false;
  }
  // This comes after the refusal, so a refused command leaves the current directory alone. If
  // v_prdir no longer exists, current_path throws and `open` does not run.
  if (toStartDirectory) std::filesystem::current_path(rtl::ToUtf8(v_prdir));
  open();
  return true;
}

bool TForm1::RefusedOrRun(const TMenuRow& row, const std::function<void()>& open) {
  return RunCommand(DataModuleTable(row.Table), row.EmptyMessage, row.RefusalCaption, row.Kind == ckStatistics,
                    open);
}

namespace {
void ShowWindow(const String& className) {
  // When no form is found under the name nothing is shown, yet RunCommand still returns true
  // because `open` ran.
  if (auto* form = Find<ui::TCustomForm>(className)) form->ShowModal();
}

// The handlers of the items marked special, by item name.
using THandler = void (TForm1::*)(rtl::TComponent*);
const std::pair<const char16_t*, THandler> kSpecialHandlers[] = {
    {u"sszesadattrlse9", &TForm1::sszesadattrlse9Click},
    {u"ttekintsTblzatos2", &TForm1::ttekintsTblzatos2Click},
    {u"Kzp3", &TForm1::Kzp3Click},
    {u"eljes6", &TForm1::eljes6Click},
    {u"Egyszer7", &TForm1::Egyszer7Click},
    {u"Kzp2", &TForm1::Kzp2Click},
    {u"eljes7", &TForm1::eljes7Click},
    {u"Eltvoltsilista1", &TForm1::Eltvoltsilista1Click},
    {u"Segtsg1", &TForm1::Segtsg1Click},
    {u"Nyomtat1", &TForm1::Nyomtat1Click},
    {u"Mentsinapl1", &TForm1::Mentsinapl1Click},
    {u"Keress3", &TForm1::Keress3Click},
    {u"Programbefejezse1", &TForm1::Programbefejezse1Click},
};

// The bulk deletions of one table: item, table, first part of the question, caption.
struct TBulkDeletion {
  const char16_t *Item, *Table, *FirstPart, *Caption;
};
constexpr TBulkDeletion kBulkDeletions[] = {
    {u"sszesadattrlse1", u"tbl_PROD_torzs", u"A Producer adatbázisban ", u"Producer adatbázis adatainak törlése:"},
    {u"sszesadattrlse2", u"tbl_RENDEZ_torzs", u"A Rendező adatbázisban ", u"Rendező adatbázis adatainak törlése:"},
    {u"sszesadattrlse3", u"tbl_Szerepl_torzs", u"A Szereplő adatbázisban ", u"Szereplő adatbázis adatainak törlése:"},
    {u"sszesadattrlse8", u"tbl_Zenesz_torzs", u"A Zeneszerző adatbázisban ",
     u"Zeneszerző adatbázis adatainak törlése:"},
    {u"sszesadattrlse4", u"tbl_Kiad_torzs", u"A Kiadó adatbázisban ", u"Kiadó adatbázis adatainak törlése:"},
    {u"sszesadattrlse5", u"tbl_MKIAD_torzs", u"A Magyar kiadó adatbázisban ",
     u"Magyar kiadó adatbázis adatainak törlése:"},
    {u"sszesadattrlse6", u"tbl_KOSZ_torzs", u"A Személy adatbázisban ", u"Személy adatbázis adatainak törlése:"},
    {u"sszesadattrlse7", u"tbl_SZALL_torzs", u"A Szállító adatbázisban ", u"Szállító adatbázis adatainak törlése:"},
    {u"sszes1", u"tbl_Cimtar", u"A címtár adatbázisban ", u"Címtár adatbázis adatainak törlése:"},
};
}  // namespace

// The lambdas capture by reference, which holds because RunCommand calls them before it returns.
// BuildMenu gives submenus and separators no click handler, so their cases just complete the
// switch.
void TForm1::RunRow(const TMenuRow& row) {
  switch (row.Kind) {
    case ckOpen:
    case ckStatistics:
      RefusedOrRun(row, [&] { ShowWindow(row.Target); });
      return;
    case ckPreview:
      RefusedOrRun(row, [&] { PreviewReport(row.Target); });
      return;
    case ckSpecial:
      // Bulk deletions share one method and differ by their table row, so they are matched first;
      // the other names then go to their own handlers. A special name in neither table does
      // nothing, so a new special item needs an entry in one of them.
      for (const TBulkDeletion& bulk : kBulkDeletions)
        if (row.Name == bulk.Item) return BulkDelete(*DataModuleTable(bulk.Table), bulk.FirstPart, bulk.Caption);
      for (const auto& [name, handler] : kSpecialHandlers)
        if (row.Name == name) return (this->*handler)(MenuItem(row.Name));
      return;
    case ckSubmenu:
    case ckSeparator:
      return;
  }
}

}  // namespace shell
