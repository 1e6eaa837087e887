// InvoiceSearch: choosing an invoice to modify or delete.
#include "app/lending/InvoiceSearch.h"

#include <algorithm>

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/RegistryFields.h"
#include "components/DozTable.h"
#include "platform/ui/Dialogs.h"

namespace lending {
using appbase::DataModule2;

namespace {

// Lets the user pick a stored invoice and hands it to the window that modifies or deletes it.
// Typing in Edit1 and moving in the grid both act on the current row of the shared tbl_Szamla, and
// that row is the whole hand-over: BitBtn2Click passes no key to the window it opens. FormShow and
// FormClose work as a pair around the table's index, so the search order lasts as long as the
// dialog is shown. The mode given to the constructor selects the texts and the window to open.
const std::vector<masterdata::TGridColumn> kColumns = {
    {u"SZLASZ", u"Számla szám", 110},         {u"SZALL", u"Szállító", 200},
    {u"SZLAKELET", u"Számla kelte", 84},      {u"TKELET", u"Teljesítés kelte", 100},
    {u"FIZHI", u"Fizetési határidő", 110},    {u"FIZMOD", u"Fizetési mód", 120},
    {u"RENDSZAM", u"Rendelés szám", 110},     {u"SZLEVSZ", u"Szállítólevél szám", 120},
    {u"KERESKAZ", u"Kereskedő azonosító", 130}, {u"SUMNETT", u"Nettó ár összesen", 110},
    {u"SUMAFA", u"ÁFA összesen", 90},   {u"SUMBR", u"Bruttó ár összesen", 120}};

}  // namespace

TInvoiceSearchForm::TInvoiceSearchForm(rtl::TComponent* owner, TInvoiceChoice choice)
    : appbase::TAppForm(owner, choice == TInvoiceChoice::Modify ? u"TForm55" : u"TForm57"), FChoice(choice) {
  const bool modify = choice == TInvoiceChoice::Modify;
  SetCaption(modify ? u" Számla keresése módosításhoz:" : u" Számla keresése törléshez:");
  BorderStyle = ui::bsSizeable;
  Position = ui::poScreenCenter;
  constexpr int width = 900;
  auto* panel = masterdata::parts::TopPanel(this, width, 41);
  Edit1 = new ui::TEdit(this);
  appbase::Place(Edit1, panel, u"Edit1", 8, 10, 180, 21);
  Edit1->SetMaxLength(20);
  Edit1->SetHint(u"Keresendő számla számának megadása !");
  Edit1->SetShowHint(true);
  Edit1->EnterMovesFocus = true;
  BitBtn2 = modify ? appbase::MakeBitBtn(this, panel, u"BitBtn2", u"Módosítás", u"Kiválasztott számla módosítása !",
                                         width - 216, 8, 100)
                   : appbase::MakeBitBtn(this, panel, u"BitBtn2", u"Törlés", u"Kiválasztott számla törlése !",
                                         width - 216, 8, 100);
  BitBtn1 = appbase::MakeBitBtn(this, panel, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 8, 100);
  DBGrid1 = masterdata::parts::Grid(this, this, u"DBGrid1", 0, 41, width, 320, kColumns);
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->SetHint(modify ? u"Dupla click: kiválasztott számla módosítása|Dupla click: kiválasztott számla módosítása !"
                          : u"Dupla click: kiválasztott számla törlése|Dupla click: kiválasztott számla törlése !");
  DBGrid1->SetShowHint(true);
  SetActiveControl(Edit1);
  SetClientWidth(width);
  SetClientHeight(361);
  // The form can be built before the data module exists. FormShow binds the grid again and does
  // need the module.
  if (DataModule2) DBGrid1->SetDataSource(DataModule2->dsr_Szamla);
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  // Shares the button's handler, so a double click goes through the same check for an empty table.
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

void TInvoiceSearchForm::FormShow(rtl::TComponent*) {
  DBGrid1->SetDataSource(DataModule2->dsr_Szamla);
  // Read before the next line replaces it, because FormClose puts exactly this index back. The
  // search in Edit1Change works on SZLASZ, so the rows have to stand in that order while the user
  // types.
  FIndexName = DataModule2->tbl_Szamla->IndexName();
  DataModule2->tbl_Szamla->SetIndexName(u"SZLASZ");
}

void TInvoiceSearchForm::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  DataModule2->tbl_Szamla->SetIndexName(FIndexName);
}

void TInvoiceSearchForm::Edit1Change(rtl::TComponent*) {
  masterdata::NearestSearch(*DataModule2->tbl_Szamla, u"SZLASZ", Edit1->Text(), u"Számla keresés:");
}

void TInvoiceSearchForm::BitBtn2Click(rtl::TComponent*) {
  const bool modify = FChoice == TInvoiceChoice::Modify;
  // With no row passing the table's filter there is no current invoice for the next window to work
  // on.
  if (appbase::PassingCount(*DataModule2->tbl_Szamla) == 0) {
    ui::MessageBox(u"Üres a számla adatbázis !!!", modify ? u"Számla módosítás:" : u"Számla törlés:", ui::MB_OK);
    return;
  }
  // ShowModal returns when that window is closed, and this dialog is still open then for choosing
  // another invoice. If no such window is found, the click has no effect.
  if (auto* window = appbase::Find<ui::TForm>(modify ? u"TForm56" : u"TForm58")) window->ShowModal();
}

}  // namespace lending
