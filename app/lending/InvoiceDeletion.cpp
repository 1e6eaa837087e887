// InvoiceDeletion: deleting a stored invoice.
#include "app/lending/InvoiceDeletion.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/lending/InvoiceStore.h"
#include "app/masterdata/RegistryFields.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Dialogs.h"

namespace lending {
using appbase::DataModule2;
using appbase::MakeGroupBox;
using appbase::MakeLabel;
using appbase::Place;

namespace {

// The layout is derived from this width: the group boxes take kWidth - 8, the grids inside them
// kWidth - 24, and both buttons are placed back from the right edge. The cell columns further down
// have their own fixed step and do not follow it.
constexpr int kWidth = 960;
// The position in this array ties three things together: kCaptions[i] labels the field, Edits[i]
// shows it, and the first seven entries land in the supplier box. A field added or moved here
// needs the same change in kCaptions, in the split at 7 and in both loops that run to 15.
const char16_t* const kFields[] = {u"SZALL",     u"ADOSZ",  u"BANKSZLA", u"IRSZ",     u"TELEP",
                                   u"UTCA",      u"HAZSZ",  u"SZLASZ",   u"SZLAKELET", u"TKELET",
                                   u"FIZHI",     u"FIZMOD", u"RENDSZAM", u"SZLEVSZ",   u"KERESKAZ"};
const char16_t* const kCaptions[] = {u"Szállító",          u"Adószám",       u"Bankszámla szám",    u"Ir. sz.",
                                     u"Település",         u"Utca",          u"Ház szám",           u"Számla száma",
                                     u"Számla kelte",      u"Teljesítés kelte", u"Fizetési határidő", u"Fizetés módja",
                                     u"Rendelés szám",     u"Szállítólevél szám", u"Kereskedő azonosító"};


}  // namespace

TForm58::TForm58(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm58") {
  SetCaption(u" Számla adatok törlése:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  // The totals box ends at 585 + 50 = 635, below the client height of 600 set at the end, so the
  // form must be able to scroll to show it whole.
  SetAutoScroll(true);
  auto* panel = masterdata::parts::TopPanel(this, kWidth, 41);
  Label2 = masterdata::parts::CountLabels(this, panel, 8, 3, &Label1, u"Label2", u"Tárolt számla adatok száma");
  BitBtn2 = appbase::MakeBitBtn(this, panel, u"BitBtn2", u"Törlés", u"Számla adatainak törlése az adatbázisból !",
                                kWidth - 216, 8, 100);
  BitBtn1 = appbase::MakeBitBtn(this, panel, u"BitBtn1", u"Befejezés", u"Befejezés !", kWidth - 108, 8, 100);

  // Seven supplier fields, then eight invoice fields, three labelled cells a row.
  ui::TGroupBox* groups[] = {MakeGroupBox(this, this, u"GroupBox1", u" Szállító adatok ", 4, 45, kWidth - 8, 112),
                             MakeGroupBox(this, this, u"GroupBox2", u" Számla adatok ", 4, 161, kWidth - 8, 112)};
  constexpr int column = 314;
  for (int i = 0; i < 15; ++i) {
    // The cell number restarts at 0 for the invoice box. For i = 9 the cell is 2, giving left 10 +
    // 2 * 314 = 638 and top 20; for i = 14 it is 7, giving left 324 and top 20 + 2 * 28 = 76.
    const int cell = i < 7 ? i : i - 7;
    const int left = 10 + (cell % 3) * column, top = 20 + (cell / 3) * 28;
    ui::TGroupBox* group = groups[i < 7 ? 0 : 1];
    // The numbering starts at 23 because Label17 to Label22 are used by the totals box.
    MakeLabel(this, group, u"Label" + rtl::IntToStr(23 + i), kCaptions[i], left, top + 3, 114);
    auto* edit = new ui::TEdit(this);
    Place(edit, group, u"Edit" + rtl::IntToStr(i + 1), left + 118, top, column - 128, 21);
    // The edits hold text copied in by FormShow and are not bound to the table, so nothing in them
    // can reach the stored invoice.
    edit->SetReadOnly(true);
    edit->EnterMovesFocus = true;
    Edits.push_back(edit);
  }

  auto* items = MakeGroupBox(this, this, u"GroupBox3", u" Számla tételek ", 4, 277, kWidth - 8, 170);
  DBGrid1 = masterdata::parts::Grid(this, items, u"DBGrid1", 8, 18, kWidth - 24, 144,
                                    {{u"TETSZ", u"Tétel szám", 68, true},
                                     {u"CIKKSZ", u"Cikkszám", 90},
                                     {u"MEGNEV", u"Megnevezés", 190},
                                     {u"MENNY", u"Mennyiség", 64, true},
                                     {u"EGYSAR", u"Egység ár", 72, true},
                                     {u"NETTAR", u"Nettó ár", 72, true},
                                     {u"AFASZ", u"ÁFA %", 50, true},
                                     {u"AFA", u"ÁFA", 64, true},
                                     {u"BRAR", u"Bruttó ár", 72, true},
                                     {u"MEGJ", u"Megjegyzés", 140}});
  auto* links = MakeGroupBox(this, this, u"GroupBox4", u" Számla tételekhez társított könyvek ", 4, 451, kWidth - 8,
                             130);
  DBGrid2 = masterdata::parts::Grid(this, links, u"DBGrid2", 8, 18, kWidth - 24, 104,
                                    {{u"TETSZ", u"Tétel szám", 68, true}, {u"TFILM", u"Társított film", 500}});
  auto* totals = MakeGroupBox(this, this, u"GroupBox5", u" Számla végösszege ", 4, 585, kWidth - 8, 50);
  MakeLabel(this, totals, u"Label17", u"Nettó összesen:", 10, 22, 110);
  Label18 = MakeLabel(this, totals, u"Label18", u"0", 124, 22, 150);
  MakeLabel(this, totals, u"Label19", u"ÁFA összesen:", 324, 22, 110);
  Label20 = MakeLabel(this, totals, u"Label20", u"0", 438, 22, 150);
  MakeLabel(this, totals, u"Label21", u"Bruttó összesen:", 638, 22, 110);
  Label22 = MakeLabel(this, totals, u"Label22", u"0", 752, 22, 150);
  SetClientWidth(kWidth);
  SetClientHeight(600);

  // The window can be built without the data module, but not shown: FormShow uses DataModule2
  // unchecked.
  if (DataModule2) {
    DBGrid1->SetDataSource(DataModule2->dsr_Szamla_tet);
    DBGrid2->SetDataSource(DataModule2->dsr_Szamla_tet_ftars);
  }
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Works on whichever row of tbl_Szamla is current, so the caller has to position the table before
// showing the window. The two views are saved before the filters change, since FormClose can only
// put back what was saved here.
void TForm58::FormShow(rtl::TComponent*) {
  components::TDozTable& invoice = *DataModule2->tbl_Szamla;
  FItems.Save(*DataModule2->tbl_Szamla_tet);
  FLinks.Save(*DataModule2->tbl_Szamla_tet_ftars);
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(invoice)));
  for (int i = 0; i < 15; ++i) Edits[i]->SetText(invoice.FieldByName(kFields[i])->AsString());
  // Supplier and invoice number together identify the invoice. The one filter text serves both
  // tables, so items and links each have to carry these two fields.
  const String filter =
      InvoiceKeyFilter({invoice.FieldByName(u"SZALL")->AsString(), invoice.FieldByName(u"SZLASZ")->AsString()});
  for (components::TDozTable* t : {DataModule2->tbl_Szamla_tet, DataModule2->tbl_Szamla_tet_ftars}) {
    t->SetFilterText(filter);
    t->SetFiltered(true);
  }
  // The totals are the sums stored with the invoice; they are not added up from the item rows
  // shown in the grid.
  Label18->SetCaption(invoice.FieldByName(u"SUMNETT")->AsString());
  Label20->SetCaption(invoice.FieldByName(u"SUMAFA")->AsString());
  Label22->SetCaption(invoice.FieldByName(u"SUMBR")->AsString());
}

// Both ways out, the close button and a finished deletion, go through Close(), so the restoring is
// done in this one place.
void TForm58::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  FItems.Restore(*DataModule2->tbl_Szamla_tet);
  FLinks.Restore(*DataModule2->tbl_Szamla_tet_ftars);
}

void TForm58::BitBtn2Click(rtl::TComponent*) {
  // Takes no argument and so relies on the same current row that FormShow displayed; moving
  // tbl_Szamla while the window is open would change what is deleted. An exception leaving this
  // call skips everything below, the success message included.
  DeleteCurrentInvoice();
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*DataModule2->tbl_Szamla)));
  // The edits are emptied by hand because, being plain copies, they would go on showing the
  // deleted invoice behind the message box.
  for (ui::TEdit* e : Edits) e->SetText(u"");
  ui::MessageBox(u"A számla adatainak törlése megtörtént !!!", u"Számla adatok törlése:", ui::MB_OK);
  Close();
}

}  // namespace lending
