// InvoiceWindows: invoice entry and modification.
#include "app/lending/InvoiceWindows.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "app/lending/InvoiceLinking.h"
#include "app/masterdata/RegistryFields.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"
#include "platform/ui/Dialogs.h"

namespace lending {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;
using components::TDozTable;

namespace {

// Collects an invoice's header in edit fields and its items in working tables, then stores both
// together on BitBtn2. One form serves two modes: entry starts with a blank header, modification
// loads the current row of tbl_Szamla with its items and links. FOldKey tells StoreInvoice which
// case it has: empty for a new invoice, the loaded key for a replacement. FormShow must save the
// stored tables' state before LoadInvoice filters them; FormClose empties the working tables and
// restores that state.
constexpr int kWidth = 960;
// Width of one cell. The left margin and three cells give 10 + 3 * 314 = 952, exactly the group
// width kWidth - 8, so a change of kWidth needs a matching change here.
constexpr int kColumn = 314;
// Nine digit places: the largest amount that can be typed, 999999999, fits the int32_t that
// BitBtn4Click writes.
constexpr char16_t kAmountMask[] = u"999999999;1; ";
// In the order of AmountEdits. Mdosts1Click and BitBtn4Click pair the two by index, so reordering
// one side alone would put amounts into the wrong fields.
const char16_t* const kAmountFields[] = {u"MENNY", u"EGYSAR", u"NETTAR", u"AFASZ", u"AFA", u"BRAR"};
// In the order of SupplierEdits, and valid for both the supplier table and tbl_Szamla:
// SupplierExit reads these fields from the first, LoadInvoice from the second.
const char16_t* const kSupplierFields[] = {u"ADOSZ", u"BANKSZLA", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ"};
const char16_t* const kReferenceFields[] = {u"RENDSZAM", u"SZLEVSZ", u"KERESKAZ"};

ui::TGroupBox* Group(ui::TForm* form, const String& name, const String& caption, int top, int height) {
  auto* g = new ui::TGroupBox(form);
  Place(g, form, name, 4, top, kWidth - 8, height);
  g->SetCaption(caption);
  return g;
}

// A control in a group's grid of three labelled cells per row, its label to its left.
template <class Control>
Control* Cell(ui::TForm* form, ui::TWinControl* group, const String& name, const String& labelName,
              const String& caption, int column, int row, int maxLength) {
  // Cell (2, 1) starts at left 10 + 2 * 314 = 638 and top 20 + 28 = 48. Its entry begins at 638 +
  // 118 = 756 and is 314 - 128 = 186 wide, so it ends at 942, inside the group's 952.
  const int left = 10 + column * kColumn, top = 20 + row * 28;
  MakeLabel(form, group, labelName, caption, left, top + 3, 114);
  auto* c = new Control(form);
  Place(c, group, name, left + 118, top, kColumn - 128, 21);
  // Length limit and Enter handling are set here for edit controls; the constructor sets them
  // itself for the combo boxes where needed. A maxLength of 0 leaves the length alone.
  if constexpr (std::is_base_of_v<ui::TCustomEdit, Control>) {
    if (maxLength) c->SetMaxLength(maxLength);
    c->EnterMovesFocus = true;
  }
  return c;
}

ui::TMaskEdit* Masked(ui::TMaskEdit* edit, const String& mask) {
  edit->SetEditMask(mask);
  edit->SetText(u"");
  return edit;
}

// The value of a numeric entry, or none when its trimmed text is empty; a text that is no
// number raises the conversion error.
std::optional<int64_t> Amount(const ui::TMaskEdit& edit) {
  // Unfilled places of the mask come back as blanks, so "12" followed by seven blanks has to be
  // trimmed before it converts to 12.
  const String text = rtl::Trim(edit.Text());
  if (text.empty()) return std::nullopt;
  return rtl::StrToInt(text);
}

ui::TMenuItem* MenuItem(ui::TForm* form, ui::TPopupMenu* menu, const String& name, const String& caption,
                        const String& hint) {
  auto* item = new ui::TMenuItem(form);
  item->SetName(name);
  item->SetCaption(caption);
  item->SetHint(hint);
  menu->Items()->Add(item);
  return item;
}

}  // namespace

TInvoiceForm::TInvoiceForm(rtl::TComponent* owner, TInvoiceMode mode)
    : appbase::TAppForm(owner, mode == TInvoiceMode::Entry ? u"TForm53" : u"TForm56"), FMode(mode) {
  const bool entry = mode == TInvoiceMode::Entry;
  SetCaption(entry ? u" Számla adatok felvétele:" : u" Számla adatok módosítása:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  // The last group ends at 623 + 50 = 673, below the client height of 600 set further down, so the
  // totals are reached by scrolling.
  SetAutoScroll(true);
  Panel1 = masterdata::parts::TopPanel(this, kWidth, 41);
  SpeedButton1 = new ui::TSpeedButton(this);
  Place(SpeedButton1, Panel1, u"SpeedButton1", 8, 8, 30, 25);
  SpeedButton1->SetCaption(u"SL");
  SpeedButton1->SetHint(u"Szállító törzs (felvétel)|Szállító törzs adatainak felvétele !");
  SpeedButton1->SetShowHint(true);
  Label2 = masterdata::parts::CountLabels(this, Panel1, 46, 3, &Label1, u"Label2", u"Tárolt számla adatok száma");
  BitBtn2 = entry ? MakeBitBtn(this, Panel1, u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", 600, 8, 100)
                  : MakeBitBtn(this, Panel1, u"BitBtn2", u"Módosítás", u"Számla adatok módosításának végrehajtása !",
                               600, 8, 100);
  BitBtn3 = MakeBitBtn(this, Panel1, u"BitBtn3", u"Alaphelyzet",
                       entry ? u"Megadott adatok elvetése !" : u"Módosított adatok elvetése !", 708, 8, 110);
  BitBtn1 = MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 826, 8, 100);

  auto* supplier = Group(this, u"GroupBox1", u" Szállító adatok ", 45, 112);
  DBLookupComboBox1 = Cell<ui::TDBLookupComboBox>(this, supplier, u"DBLookupComboBox1", u"Label3", u"Szállító", 0, 0, 0);
  // Key and displayed text are the same field, so the key value is the supplier's name itself.
  // ClearHeader and LoadInvoice rely on this when they set the key value from plain text.
  DBLookupComboBox1->KeyField = DBLookupComboBox1->ListField = u"SZALL";
  DBLookupComboBox1->EnterMovesFocus = true;
  const char16_t* supplierLabels[] = {u"Adószám", u"Bankszámla szám", u"Ir. sz.", u"Település", u"Utca", u"Ház szám"};
  // The combo box holds cell 0, so field i goes to cell i + 1: i = 0 gives column 1 of row 0, i =
  // 2 gives column 0 of row 1, and i = 5 gives column 0 of row 2.
  for (int i = 0; i < 6; ++i) {
    auto* e = Cell<ui::TEdit>(this, supplier, u"Edit" + rtl::IntToStr(i + 1), u"Label" + rtl::IntToStr(i + 4),
                              supplierLabels[i], (i + 1) % 3, (i + 1) / 3, 0);
    // Not typed by hand: SupplierExit fills these from the supplier table and LoadInvoice from the
    // stored invoice. Header reads them back, so an invoice keeps its own copy of the supplier's
    // details.
    e->SetReadOnly(true);
    SupplierEdits.push_back(e);
  }

  auto* invoice = Group(this, u"GroupBox2", u" Számla adatok ", 161, 112);
  Edit7 = Cell<ui::TEdit>(this, invoice, u"Edit7", u"Label10", entry ? u" Számla száma" : u"Számla száma", 0, 0, 20);
  MaskEdit1 = Masked(Cell<ui::TMaskEdit>(this, invoice, u"MaskEdit1", u"Label11", u"Számla kelte", 1, 0, 10), SDateMask);
  MaskEdit2 =
      Masked(Cell<ui::TMaskEdit>(this, invoice, u"MaskEdit2", u"Label12", u"Teljesítés kelte", 2, 0, 10), SDateMask);
  MaskEdit3 =
      Masked(Cell<ui::TMaskEdit>(this, invoice, u"MaskEdit3", u"Label13", u"Fizetési határidő", 0, 1, 10), SDateMask);
  ComboBox1 = Cell<ui::TComboBox>(this, invoice, u"ComboBox1", u"Label14", u"Fizetés módja", 1, 1, 0);
  ComboBox1->MaxLength = 20;
  ComboBox1->EnterMovesFocus = true;
  for (const char16_t* way : {u"Készpénz", u"Átutalás", u"Átutalás - 8 nap", u"Átutalás - 15 nap",
                              u"Átutalás - 30 nap", u"Postai utánvétel"})
    ComboBox1->Items().Add(way);
  // The numbers in the control names differ by mode: the references are Edit8 to Edit10 in entry
  // and Edit11 to Edit13 in modification, and the item's code follows as Edit11 or Edit14. Code
  // that serves both modes therefore has to go through the members and not through names.
  const int firstReference = entry ? 8 : 11;
  const char16_t* referenceLabels[] = {u"Rendelés szám", u"Szállítólevél szám", u"Kereskedő azonosító"};
  // The first reference continues the row that the deadline and the payment method began: i = 0
  // gives column 2 of row 1, i = 1 and i = 2 give columns 0 and 1 of row 2.
  for (int i = 0; i < 3; ++i)
    ReferenceEdits.push_back(Cell<ui::TEdit>(this, invoice, u"Edit" + rtl::IntToStr(firstReference + i),
                                             u"Label" + rtl::IntToStr(15 + i), referenceLabels[i], (i + 2) % 3,
                                             (i + 2) / 3 + 1, i == 2 ? 15 : 20));

  auto* items = Group(this, u"GroupBox3", u" Számla tételek rögzítése ", 277, 148);
  ItemCode = Cell<ui::TEdit>(this, items, entry ? u"Edit11" : u"Edit14", u"Label18", u"Cikkszám", 0, 0, 15);
  ItemName = Cell<ui::TEdit>(this, items, entry ? u"Edit12" : u"Edit15", u"Label19", u"Megnevezés", 1, 0, 40);
  const char16_t* amountLabels[] = {u"Mennyiség", u"Egység ár", u"Nettó ár", u"ÁFA %", u"ÁFA", u"Bruttó ár"};
  const char16_t* amountMasks[] = {u"999;1; ", kAmountMask, kAmountMask, u"99;1; ", kAmountMask, kAmountMask};
  // Code and name take the first two cells, so amount i goes to cell i + 2: the quantity to column
  // 2 of row 0, the gross price (i = 5) to column 1 of row 2, which leaves column 2 there for the
  // note.
  for (int i = 0; i < 6; ++i)
    AmountEdits.push_back(Masked(Cell<ui::TMaskEdit>(this, items, u"MaskEdit" + rtl::IntToStr(i + 4),
                                                     u"Label" + rtl::IntToStr(20 + i), amountLabels[i], (i + 2) % 3,
                                                     (i + 2) / 3, 0),
                                 amountMasks[i]));
  ItemNote = Cell<ui::TEdit>(this, items, entry ? u"Edit19" : u"Edit16", u"Label26", u"Megjegyzés", 2, 2, 20);
  BitBtn4 = MakeBitBtn(this, items, u"BitBtn4", u"Tárolás", u"Megadott számla tétel adatok tárolása !", 10, 110, 100);
  BitBtn5 = MakeBitBtn(this, items, u"BitBtn5", u"Elvetés", u"Megadott számla tétel adatok elvetése !", 118, 110, 100);
  MakeLabel(this, items, u"Label27", u"Aktuális tétel szám", 324, 114, 120);
  Label28 = MakeLabel(this, items, u"Label28", u"1", 448, 114, 60);
  MakeLabel(this, items, u"Label29", u"Számla tételeinek száma", 638, 114, 150);
  Label30 = MakeLabel(this, items, u"Label30", u"0", 792, 114, 60);

  auto* list = Group(this, u"GroupBox4", u" Rögzített számla tételek ", 429, 190);
  DBGrid1 = masterdata::parts::Grid(this, list, u"DBGrid1", 8, 18, kWidth - 24, 164,
                                    {{u"TETSZ", u"Tétel szám", 68, true},
                                     {u"CIKKSZ", entry ? u"Cikk szám" : u"Cikkszám", 90},
                                     {u"MEGNEV", u"Megnevezés", 190},
                                     {u"MENNY", u"Mennyiség", 64, true},
                                     {u"EGYSAR", u"Egység ár", 72, true},
                                     {u"NETTAR", u"Nettó ár", 72, true},
                                     {u"AFASZ", u"ÁFA %", 50, true},
                                     {u"AFA", u"ÁFA", 64, true},
                                     {u"BRAR", u"Bruttó ár", 72, true},
                                     {u"MEGJ", u"Megjegyzés", 140}});
  PopupMenu1 = new ui::TPopupMenu(this);
  PopupMenu1->SetName(u"PopupMenu1");
  Mdosts1 = MenuItem(this, PopupMenu1, u"Mdosts1", u"Módosítás", u"Számla tétel módosítása !");
  rls1 = MenuItem(this, PopupMenu1, u"rls1", u"Törlés", entry ? u"Számlatétel törlése !" : u"Számla tétel törlése !");
  MenuItem(this, PopupMenu1, u"N1", u"-", u"");
  FilmItem = MenuItem(this, PopupMenu1, entry ? u"Film1" : u"Filmekheztrsts1", u"Film (ek)-hez társítás",
                      entry ? u"Számlatétel film (ek)-hez társítása !" : u"Számla tétel film (ek)-hez társítása !");
  DBGrid1->SetPopupMenu(PopupMenu1);

  auto* totals = Group(this, u"GroupBox5", u" Számla végösszege ", 623, 50);
  MakeLabel(this, totals, u"Label32", u"Nettó összesen:", 10, 22, 110);
  Label31 = MakeLabel(this, totals, u"Label31", u"0", 124, 22, 150);
  MakeLabel(this, totals, u"Label34", u"ÁFA összesen:", 324, 22, 110);
  Label33 = MakeLabel(this, totals, u"Label33", u"0", 438, 22, 150);
  MakeLabel(this, totals, u"Label36", u"Bruttó összesen:", 638, 22, 110);
  Label35 = MakeLabel(this, totals, u"Label35", u"0", 752, 22, 150);
  SetClientWidth(kWidth);
  SetClientHeight(600);

  // Without a data module the form is still built, but its handlers use the module unchecked, so
  // it has to exist before the form is shown.
  if (DataModule2) {
    DBLookupComboBox1->SetListSource(DataModule2->dsr_SZALL_torzs);
    DBGrid1->SetDataSource(DataModule2->dsr_Szamla_tet_tmp);
  }
  SpeedButton1->OnClick = [](rtl::TComponent*) {
    if (auto* suppliers = appbase::Find<ui::TForm>(u"TForm34")) suppliers->ShowModal();
  };
  DBLookupComboBox1->OnExit = [this](rtl::TComponent* s) { SupplierExit(s); };
  // Leaving the code, name or note also completes the amounts, so the derived prices are brought
  // up to date from whichever item field the user leaves.
  for (ui::TWinControl* c : std::initializer_list<ui::TWinControl*>{ItemCode, ItemName, ItemNote})
    c->OnExit = [this](rtl::TComponent* s) { AmountsExit(s); };
  for (ui::TMaskEdit* e : AmountEdits) e->OnExit = [this](rtl::TComponent* s) { AmountsExit(s); };
  PopupMenu1->OnPopup = [this](rtl::TComponent* s) { PopupMenu1Popup(s); };
  Mdosts1->OnClick = [this](rtl::TComponent* s) { Mdosts1Click(s); };
  rls1->OnClick = [this](rtl::TComponent* s) { rls1Click(s); };
  FilmItem->OnClick = [this](rtl::TComponent* s) { FilmClick(s); };
  BitBtn4->OnClick = [this](rtl::TComponent* s) { BitBtn4Click(s); };
  BitBtn5->OnClick = [this](rtl::TComponent* s) { BitBtn5Click(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

String TInvoiceForm::MessageCaption() const {
  return FMode == TInvoiceMode::Entry ? u"Számla adatok felvétele:" : u"Számla adatok módosítása:";
}

// Leaves FOldKey as it is: the invoice being replaced does not depend on what the fields show.
void TInvoiceForm::ClearHeader() {
  DBLookupComboBox1->SetKeyValue(data::Variant(String()));
  for (ui::TEdit* e : SupplierEdits) e->SetText(u"");
  Edit7->SetText(u"");
  for (ui::TMaskEdit* e : {MaskEdit1, MaskEdit2, MaskEdit3}) e->SetText(u"");
  ComboBox1->SetText(u"");
  for (ui::TEdit* e : ReferenceEdits) e->SetText(u"");
}

void TInvoiceForm::ClearItem() {
  for (ui::TEdit* e : {ItemCode, ItemName, ItemNote}) e->SetText(u"");
  for (ui::TMaskEdit* e : AmountEdits) e->SetText(u"");
}

// Counterpart of Mdosts1Click, which disables the grid. Each way out of an item's modification has
// to come through here, or the grid would stay disabled and the next BitBtn4Click would overwrite
// the current row instead of appending.
void TInvoiceForm::EndModification() {
  FModifying = false;
  DBGrid1->SetEnabled(true);
  DBGrid1->Repaint();
}

void TInvoiceForm::WriteItemLabels() {
  const int rows = appbase::PassingCount(*DataModule2->tbl_Szamla_tet_tmp);
  // In entry the label announces the number that BitBtn4Click will give the next new item: with 3
  // rows it shows 4. In modification it shows 0 until Mdosts1Click puts the chosen item's number
  // there.
  Label28->SetCaption(FMode == TInvoiceMode::Entry ? rtl::IntToStr(rows + 1) : String(u"0"));
  Label30->SetCaption(rtl::IntToStr(rows));
}

void TInvoiceForm::WriteTotals() {
  // Added up again from the working rows on each call, so it has to follow any change to them; no
  // running sum is kept.
  const TInvoiceTotals totals = SumItems(*DataModule2->tbl_Szamla_tet_tmp);
  Label31->SetCaption(rtl::IntToStr(totals.Net));
  Label33->SetCaption(rtl::IntToStr(totals.Vat));
  Label35->SetCaption(rtl::IntToStr(totals.Gross));
}

// Expects the invoice to be modified as the current row of tbl_Szamla, where the search dialog or
// BitBtn3Click has put it. Fills the header fields and both working tables from the stored rows,
// which are only read here.
void TInvoiceForm::LoadInvoice() {
  TDozTable& invoices = *DataModule2->tbl_Szamla;
  auto text = [&](const char16_t* field) { return invoices.FieldByName(field)->AsString(); };
  // Kept apart from the fields because the user may change supplier or number. StoreInvoice needs
  // the key as stored to find the rows it replaces.
  FOldKey = TInvoiceKey{text(u"SZALL"), text(u"SZLASZ")};
  DBLookupComboBox1->SetKeyValue(data::Variant(FOldKey->Supplier));
  for (int i = 0; i < 6; ++i) SupplierEdits[i]->SetText(text(kSupplierFields[i]));
  Edit7->SetText(FOldKey->Number);
  MaskEdit1->SetText(text(u"SZLAKELET"));
  MaskEdit2->SetText(text(u"TKELET"));
  MaskEdit3->SetText(text(u"FIZHI"));
  ComboBox1->SetText(text(u"FIZMOD"));
  for (int i = 0; i < 3; ++i) ReferenceEdits[i]->SetText(text(kReferenceFields[i]));
  // The working tables hold this invoice alone: rows a failed run left are not merged in.
  TDozTable& workItems = *DataModule2->tbl_Szamla_tet_tmp;
  TDozTable& workLinks = *DataModule2->tbl_Szamla_tet_ftars_tmp;
  EmptyWorkingTable(workItems);
  EmptyWorkingTable(workLinks);
  const String filter = InvoiceKeyFilter(*FOldKey);
  auto copy = [&](TDozTable& from, TDozTable& to, std::initializer_list<const char16_t*> fields) {
    // The filter stays on the stored item and link tables after the copying; FormClose puts their
    // earlier state back.
    from.SetFilterText(filter);
    from.SetFiltered(true);
    for (from.First(); !from.Eof(); from.Next()) {
      to.Append();
      for (const char16_t* f : fields) to.FieldByName(f)->SetAsString(from.FieldByName(f)->AsString());
      to.Post();
    }
  };
  copy(*DataModule2->tbl_Szamla_tet, workItems,
       {u"SZALL", u"SZLASZ", u"TETSZ", u"CIKKSZ", u"MEGNEV", u"MENNY", u"EGYSAR", u"NETTAR", u"AFASZ", u"AFA", u"BRAR",
        u"MEGJ"});
  copy(*DataModule2->tbl_Szamla_tet_ftars, workLinks, {u"SZALL", u"SZLASZ", u"TETSZ", u"TFILM"});
  // After the copying the last appended row is current. This makes the first item current, which
  // is the one the menu commands and BitBtn4Click act on until the user picks another.
  workItems.First();
  // Narrows tbl_Szamla to the loaded invoice while the window works on it. The filter text was
  // built from the old key, so typing another number into Edit7 does not affect it.
  invoices.SetFilterText(filter);
  invoices.SetFiltered(true);
}

void TInvoiceForm::FormShow(rtl::TComponent*) {
  // Has to come before LoadInvoice, which sets filters on these three tables; saved later,
  // FormClose would restore those filters instead of the caller's state.
  FInvoices.Save(*DataModule2->tbl_Szamla);
  FItems.Save(*DataModule2->tbl_Szamla_tet);
  FLinks.Save(*DataModule2->tbl_Szamla_tet_ftars);
  // Counted before LoadInvoice narrows the table to one invoice, after which the count would no
  // longer be that of the caller's rows.
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*DataModule2->tbl_Szamla)));
  if (FMode == TInvoiceMode::Entry) {
    // An empty old key makes StoreInvoice treat the header as a new invoice and refuse a key that
    // is already stored.
    FOldKey.reset();
    ClearHeader();
    ClearItem();
  } else {
    LoadInvoice();
  }
  WriteItemLabels();
  // The totals are those of the rows shown, also of rows an earlier run left behind.
  WriteTotals();
  EndModification();
}

// Closing discards items and links that were not stored: the working tables are emptied without a
// question, while the stored tables just get back the state saved in FormShow.
void TInvoiceForm::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  EmptyWorkingTable(*DataModule2->tbl_Szamla_tet_tmp);
  EmptyWorkingTable(*DataModule2->tbl_Szamla_tet_ftars_tmp);
  FInvoices.Restore(*DataModule2->tbl_Szamla);
  FItems.Restore(*DataModule2->tbl_Szamla_tet);
  FLinks.Restore(*DataModule2->tbl_Szamla_tet_ftars);
}

void TInvoiceForm::SupplierExit(rtl::TComponent*) {
  TDozTable& suppliers = *DataModule2->tbl_SZALL_torzs;
  // The details below are read from the current row of the supplier table, so they are taken over
  // only when the search reports a match. Otherwise the fields keep their contents.
  if (appbase::SearchName(suppliers, u"SZALL", DBLookupComboBox1->Text(), u"Szállító keresés:") !=
      appbase::TNameFound::Yes)
    return;
  for (int i = 0; i < 6; ++i) SupplierEdits[i]->SetText(suppliers.FieldByName(kSupplierFields[i])->AsString());
}

void TInvoiceForm::AmountsExit(rtl::TComponent*) {
  // Blank entries arrive as no value, which lets CompleteItem tell a missing amount from a typed
  // 0.
  TItemAmounts item{Amount(*AmountEdits[0]), Amount(*AmountEdits[1]), Amount(*AmountEdits[2]),
                    Amount(*AmountEdits[3]), Amount(*AmountEdits[4]), Amount(*AmountEdits[5])};
  const TItemAmounts before = item;
  CompleteItem(item);
  const std::optional<int64_t>* after[] = {&item.Quantity, &item.UnitPrice, &item.Net, &item.Rate, &item.Vat, &item.Gross};
  const std::optional<int64_t>* was[] = {&before.Quantity, &before.UnitPrice, &before.Net, &before.Rate, &before.Vat, &before.Gross};
  // Starts at 2, the net price: quantity and unit price (0 and 1) are never overwritten. Of the
  // rest, a field is rewritten only when CompleteItem gave it a value different from the one read,
  // so an amount it leaves alone keeps its text.
  for (int i = 2; i < 6; ++i)
    if (*after[i] && *after[i] != *was[i]) AmountEdits[i]->SetText(rtl::IntToStr(**after[i]));
}

// The three fields that both saving an item and storing the invoice insist on. Blanks alone count
// as not given.
bool TInvoiceForm::HeaderGiven() const {
  return !rtl::Trim(DBLookupComboBox1->Text()).empty() && !rtl::Trim(Edit7->Text()).empty() &&
         !rtl::Trim(ComboBox1->Text()).empty();
}

void TInvoiceForm::PopupMenu1Popup(rtl::TComponent*) {
  // The three commands work on the current item, so with an empty list they are disabled before
  // the menu appears.
  const bool rows = appbase::PassingCount(*DataModule2->tbl_Szamla_tet_tmp) > 0;
  for (ui::TMenuItem* item : {Mdosts1, rls1, FilmItem}) item->SetEnabled(rows);
}

void TInvoiceForm::Mdosts1Click(rtl::TComponent*) {
  TDozTable& work = *DataModule2->tbl_Szamla_tet_tmp;
  // The item's values go to the edit fields, but BitBtn4Click later writes to whichever row is
  // current. Disabling the grid keeps the user from moving to another row in between;
  // EndModification enables it again.
  DBGrid1->SetEnabled(false);
  ItemCode->SetText(work.FieldByName(u"CIKKSZ")->AsString());
  ItemName->SetText(work.FieldByName(u"MEGNEV")->AsString());
  for (int i = 0; i < 6; ++i) AmountEdits[i]->SetText(work.FieldByName(kAmountFields[i])->AsString());
  ItemNote->SetText(work.FieldByName(u"MEGJ")->AsString());
  Label28->SetCaption(work.FieldByName(u"TETSZ")->AsString());
  // Makes BitBtn4Click rewrite the current row in entry mode too, where it would otherwise append
  // a new item.
  FModifying = true;
}

void TInvoiceForm::rls1Click(rtl::TComponent*) {
  TDozTable& work = *DataModule2->tbl_Szamla_tet_tmp;
  const int number = work.FieldByName(u"TETSZ")->AsInteger();
  const String question = String(u"Biztosan törli a kijelölt tételt és a hozzá társított film adatokat") +
                          (FMode == TInvoiceMode::Entry ? u"" : u" ") + u"(tétel szám: " + rtl::IntToStr(number) +
                          u") ?";
  if (ui::MessageBox(question, MessageCaption(), ui::MB_YESNO) != ui::IDYES) return;
  // Works on the two working tables alone. For an invoice being modified, the stored item and its
  // links remain until BitBtn2Click stores the whole invoice.
  DeleteItem(work, *DataModule2->tbl_Szamla_tet_ftars_tmp, number);
  WriteTotals();
  WriteItemLabels();
}

void TInvoiceForm::FilmClick(rtl::TComponent*) {
  // The linking window prepares itself from the current item, so there has to be one.
  if (appbase::PassingCount(*DataModule2->tbl_Szamla_tet_tmp) == 0) return;
  if (auto* linking = appbase::Find<TForm54>(u"TForm54")) linking->ShowForCurrentItem();
}

void TInvoiceForm::BitBtn4Click(rtl::TComponent*) {
  const String caption = MessageCaption();
  // The item row written below carries supplier and invoice number, so the header's required
  // fields must be filled in before the first item.
  if (!HeaderGiven())
    return static_cast<void>(ui::MessageBox(u"A szállító, a számla szám és a fizetés módja kötelezően megadandó !!!",
                                            caption, ui::MB_OK));
  // Code and note may stay blank; the name and the six amounts may not. A typed 0 counts as given,
  // since the test looks for blank text and not for the value.
  bool missing = rtl::Trim(ItemName->Text()).empty();
  for (ui::TMaskEdit* e : AmountEdits) missing = missing || rtl::Trim(e->Text()).empty();
  if (missing)
    return static_cast<void>(
        ui::MessageBox(u"Nincsenek megadva a számla tétel szükséges adatai !!!", caption, ui::MB_OK));
  // All six are converted before Edit or Append, so a text that raises the conversion error leaves
  // the working table untouched. The check above has ruled out blank entries, so Amount returns a
  // value for each.
  std::vector<int64_t> amounts;
  for (ui::TMaskEdit* e : AmountEdits) amounts.push_back(*Amount(*e));
  TDozTable& work = *DataModule2->tbl_Szamla_tet_tmp;
  const int rows = appbase::PassingCount(work);
  // The modification rewrites the current item; a new item, also into an empty list, gets n + 1.
  if (FModifying || (FMode == TInvoiceMode::Modify && rows > 0)) {
    work.Edit();
  } else {
    // With 3 items the new one gets number 4. This stays unique as long as the items are numbered
    // 1 to n without gaps.
    work.Append();
    work.FieldByName(u"TETSZ")->SetAsInteger(rows + 1);
  }
  // Supplier and number as they stand at this moment. A later change in the header does not reach
  // this row, and need not: StoreInvoice writes the header's key into the stored items.
  work.FieldByName(u"SZALL")->SetAsString(DBLookupComboBox1->Text());
  work.FieldByName(u"SZLASZ")->SetAsString(Edit7->Text());
  work.FieldByName(u"CIKKSZ")->SetAsString(ItemCode->Text());
  work.FieldByName(u"MEGNEV")->SetAsString(ItemName->Text());
  for (int i = 0; i < 6; ++i) work.FieldByName(kAmountFields[i])->SetAsInteger(static_cast<int32_t>(amounts[i]));
  work.FieldByName(u"MEGJ")->SetAsString(ItemNote->Text());
  work.Post();
  ClearItem();
  WriteTotals();
  WriteItemLabels();
  EndModification();
}

// Drops the typed values and leaves the working row as it was, because Mdosts1Click only copied it
// into the fields and did not start an edit on the table.
void TInvoiceForm::BitBtn5Click(rtl::TComponent*) {
  ClearItem();
  WriteItemLabels();
  EndModification();
}

TInvoiceHeader TInvoiceForm::Header() const {
  TInvoiceHeader h;
  h.Key = {DBLookupComboBox1->Text(), Edit7->Text()};
  // In the order of SupplierEdits, that is of kSupplierFields; the three lists have to be changed
  // together.
  String* supplier[] = {&h.TaxNumber, &h.BankAccount, &h.PostalCode, &h.Town, &h.Street, &h.HouseNumber};
  for (int i = 0; i < 6; ++i) *supplier[i] = SupplierEdits[i]->Text();
  h.InvoiceDate = MaskEdit1->Text();
  h.PerformanceDate = MaskEdit2->Text();
  h.PaymentDeadline = MaskEdit3->Text();
  h.PaymentMethod = ComboBox1->Text();
  h.OrderNumber = ReferenceEdits[0]->Text();
  h.DeliveryNote = ReferenceEdits[1]->Text();
  h.TraderId = ReferenceEdits[2]->Text();
  return h;
}

void TInvoiceForm::BitBtn2Click(rtl::TComponent*) {
  const String caption = MessageCaption();
  auto tell = [&](const String& text) { ui::MessageBox(text, caption, ui::MB_OK); };
  if (!HeaderGiven()) return tell(u"Nincsenek megadva a számla szükséges adatai !!!");
  const std::pair<ui::TMaskEdit*, const char16_t*> dates[] = {{MaskEdit1, u"Hibás a számla kelte !!!"},
                                                              {MaskEdit2, u"Hibás a teljesítés kelte !!!"},
                                                              {MaskEdit3, u"Hibás a fizetési határidő !!!"}};
  // A date may stay blank, which shows as the bare mask text. Otherwise a character other than a
  // digit or a dot refuses it: 2024.01.05 passes, while 2024. 1.05 fails on the blank left in the
  // mask.
  for (const auto& [edit, message] : dates) {
    const String date = edit->Text();
    if (date == SEmptyDate) continue;
    for (char16_t c : date)
      if (!(c >= u'0' && c <= u'9') && c != u'.') return tell(message);
  }
  // An invoice without items is refused here, before the store is called; StoreInvoice itself does
  // not check for it.
  if (appbase::PassingCount(*DataModule2->tbl_Szamla_tet_tmp) == 0)
    return tell(u"Nincs tétel rögzítve a számla adatokhoz !!!");
  // If the key is taken, nothing has been written and the fields and working rows are still there,
  // so the user can correct the number and try again. An error raised by the store likewise skips
  // the clearing below.
  if (StoreInvoice(Header(), FOldKey) == TStoreResult::KeyExists)
    return tell(u"Már szerepel ilyen számla az adatbázisban !!!");
  // StoreInvoice leaves the filter of tbl_Szamla off, so this counts the whole table, including
  // the invoice just written.
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*DataModule2->tbl_Szamla)));
  // The working tables were already emptied by StoreInvoice, so the labels and totals written next
  // show an empty list.
  ClearHeader();
  ClearItem();
  WriteItemLabels();
  WriteTotals();
  EndModification();
  // Entry stays open with blank fields for the next invoice. A modification is finished once
  // stored, and Close leads to FormClose, which restores the tables' earlier state.
  if (FMode == TInvoiceMode::Modify) {
    Label28->SetCaption(u"0");
    tell(u"A számla adatainak módosítása megtörtént !!!");
    Close();
  }
}

void TInvoiceForm::BitBtn3Click(rtl::TComponent*) {
  const String question =
      FMode == TInvoiceMode::Entry
          ? u"A számla eddig tárolt minden adata elfog veszni (a rögzített tételek és a társított filmek is). "
            u"Biztosan folytatja ?"
          : u"A számla eddig módosított minden adata elfog veszni (a rögzített tételek és a társított filmek "
            u"módosításai is). Biztosan folytatja ?";
  if (ui::MessageBox(question, u"Adatok elvetése:", ui::MB_YESNO) != ui::IDYES) return;
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*DataModule2->tbl_Szamla)));
  if (FMode == TInvoiceMode::Entry) {
    // In entry the working rows are the sole copy of the items and links, so after the user's yes
    // they are gone for good.
    EmptyWorkingTable(*DataModule2->tbl_Szamla_tet_tmp);
    EmptyWorkingTable(*DataModule2->tbl_Szamla_tet_ftars_tmp);
    ClearHeader();
    ClearItem();
  } else {
    // LoadInvoice reads the current row, so tbl_Szamla is first narrowed to the invoice under its
    // old key. The stored rows have not changed since the window opened, and loading them again
    // undoes the edits to header, items and links.
    DataModule2->tbl_Szamla->SetFilterText(InvoiceKeyFilter(*FOldKey));
    DataModule2->tbl_Szamla->SetFiltered(true);
    LoadInvoice();
  }
  // Needed after both branches, because the working rows behind the labels and totals have been
  // replaced; an item modification that was under way ends here as well.
  WriteItemLabels();
  WriteTotals();
  EndModification();
}

}  // namespace lending
