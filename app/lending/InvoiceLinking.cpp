// InvoiceLinking: linking an invoice item to films.
#include "app/lending/InvoiceLinking.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/RegistryFields.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"
#include "platform/ui/Dialogs.h"

namespace lending {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeGroupBox;
using appbase::MakeLabel;
using appbase::Place;
using components::TDozTable;

namespace {

constexpr int kLinkingWidth = 620;
constexpr char16_t kLinkCaption[] = u"Számla tétel film (ek)-hez társítása:";
// Read by index in LoadItem: entry i goes into ItemEdits[i], whose label is captions[i] in the
// constructor. The three must keep the same order and the same length of nine.
const char16_t* const kItemFields[] = {u"CIKKSZ", u"MEGNEV", u"MENNY", u"EGYSAR", u"NETTAR",
                                       u"AFASZ",  u"AFA",    u"BRAR",  u"MEGJ"};


ui::TStaticText* Static(ui::TForm* form, const String& name, const String& caption, int left, int top, int width) {
  auto* t = new ui::TStaticText(form);
  Place(t, form, name, left, top, width, 17);
  t->SetCaption(caption);
  return t;
}

// The purchase price of the film of that title, 0 when the film table does not hold it (or the
// search failed, which the search has shown).
int64_t PurchasePrice(const String& title) {
  // The price is read from the row the search made current, so a call moves the shared tbl_F_Data
  // and does not put its position back.
  TDozTable& films = *DataModule2->tbl_F_Data;
  if (appbase::SearchName(films, u"CIM", title, u"Film keresés:") != appbase::TNameFound::Yes) return 0;
  return films.FieldByName(u"BAR")->AsInteger();
}

// Item 3 gives "TETSZ=3". ShowForCurrentItem and BitBtn2Click both build the work table's filter
// here, so they select the same rows.
String ItemFilter(int item) { return u"TETSZ=" + rtl::IntToStr(item); }

}  // namespace

TForm54::TForm54(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm54") {
  SetCaption(u" Számla tétel film (ek)-hez társaítása:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  auto* panel = masterdata::parts::TopPanel(this, kLinkingWidth, 41);
  Label2 = masterdata::parts::CountLabels(this, panel, 8, 3, &Label1, u"Label2",
                                          u"Számla tételhez társított könyvek száma");
  Label1->SetWidth(276);
  BitBtn2 = MakeBitBtn(this, panel, u"BitBtn2", u"Társít", u"Kiválasztott film társítása a számla tételhez !", 292, 8,
                       100);
  BitBtn3 = MakeBitBtn(this, panel, u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elveteése !", 400, 8, 104);
  BitBtn1 = MakeBitBtn(this, panel, u"BitBtn1", u"Befejezés", u"Befejezés !", 512, 8, 100);

  auto* item = MakeGroupBox(this, this, u"GroupBox1", u" Számla tétel adatai ", 4, 45, kLinkingWidth - 8, 132);
  const char16_t* captions[] = {u"Cikkszám", u"Megnevezés", u"Mennyiség", u"Egység ár", u"Nettó ár",
                                u"ÁFA %",    u"ÁFA",        u"Bruttó ár", u"Megjegyzés"};
  constexpr int column = 202;
  for (int i = 0; i < 9; ++i) {
    // Three cells a row: i = 5 falls in column 2 of row 1, giving left 10 + 2 * 202 = 414 and top
    // 20 + 36 = 56.
    const int left = 10 + (i % 3) * column, top = 20 + (i / 3) * 36;
    MakeLabel(this, item, u"Label" + rtl::IntToStr(i + 3), captions[i], left, top + 3, 76);
    auto* e = new ui::TEdit(this);
    Place(e, item, u"Edit" + rtl::IntToStr(i + 1), left + 78, top, column - 88, 21);
    e->SetReadOnly(true);
    e->EnterMovesFocus = true;
    ItemEdits.push_back(e);
  }

  auto* choose = MakeGroupBox(this, this, u"GroupBox2", u" Számla tétel film (ek)-hez társítása ", 4, 181,
                              kLinkingWidth - 8, 52);
  Label12 = MakeLabel(this, choose, u"Label12", u"Társítandó film", 10, 23, 100);
  DBLookupComboBox1 = new ui::TDBLookupComboBox(this);
  Place(DBLookupComboBox1, choose, u"DBLookupComboBox1", 114, 20, 300, 21);
  // Key and displayed text are both the title, and a link stores that title in TFILM, so films are
  // matched by title throughout this window.
  DBLookupComboBox1->KeyField = DBLookupComboBox1->ListField = u"CIM";
  DBLookupComboBox1->EnterMovesFocus = true;

  auto* links = MakeGroupBox(this, this, u"GroupBox3", u" Számla tételhez társított filmek ", 4, 237, kLinkingWidth - 8,
                             170);
  DBGrid1 = masterdata::parts::Grid(this, links, u"DBGrid1", 8, 18, kLinkingWidth - 24, 144,
                                    {{u"TETSZ", u"Tétel szám", 68, true}, {u"TFILM", u"Társított film", 470}});

  StaticText1 = Static(this, u"StaticText1", u"Számla tétel bruttó ára:", 8, 415, 150);
  // This caption and that of StaticText5 are also where the two amounts are kept: WriteSign parses
  // them back and BitBtn2Click adds to the second. They must stay bare numbers, without unit or
  // digit grouping.
  StaticText2 = Static(this, u"StaticText2", u"0", 160, 415, 90);
  StaticText3 = Static(this, u"StaticText3", u">", 256, 415, 20);
  StaticText4 = Static(this, u"StaticText4", u"Társított filmek beszerzési ára:", 282, 415, 200);
  StaticText5 = Static(this, u"StaticText5", u"0", 484, 415, 90);
  SetClientWidth(kLinkingWidth);
  SetClientHeight(440);

  if (DataModule2) {
    DBLookupComboBox1->SetListSource(DataModule2->dsr_F_data);
    DBGrid1->SetDataSource(DataModule2->dsr_Szamla_tet_ftars_tmp);
  }
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
}

void TForm54::LoadItem() {
  TDozTable& items = *DataModule2->tbl_Szamla_tet_tmp;
  for (int i = 0; i < 9; ++i) ItemEdits[i]->SetText(items.FieldByName(kItemFields[i])->AsString());
  // Drops the film chosen earlier, so that it is not linked by accident to the item now loaded.
  DBLookupComboBox1->SetKeyValue(data::Variant(String()));
  StaticText2->SetCaption(items.FieldByName(u"BRAR")->AsString());
}

// Counts correctly only while the work table is filtered to FItem, so callers set that filter
// first.
void TForm54::WriteLinkCount() {
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(*DataModule2->tbl_Szamla_tet_ftars_tmp)));
}

// The sign reads from left to right between the two amounts: a gross price of 5000 against films
// worth 3200 gives ">". A caption that is not a number, such as an empty BRAR, counts as 0.
void TForm54::WriteSign() {
  const int64_t gross = rtl::StrToInt64Def(StaticText2->Caption(), 0);
  const int64_t films = rtl::StrToInt64Def(StaticText5->Caption(), 0);
  StaticText3->SetCaption(films < gross ? u">" : gross < films ? u"<" : u"=");
}

// Needs the wanted item to be current in the working item table. FItem keeps its number for the
// later button clicks. All figures are written before ShowModal, which returns only when the
// window closes; the filter set here is not taken off afterwards.
void TForm54::ShowForCurrentItem() {
  FItem = DataModule2->tbl_Szamla_tet_tmp->FieldByName(u"TETSZ")->AsInteger();
  LoadItem();
  TDozTable& work = *DataModule2->tbl_Szamla_tet_ftars_tmp;
  work.SetFilterText(ItemFilter(FItem));
  work.SetFiltered(true);
  WriteLinkCount();
  std::vector<String> titles;
  for (work.First(); !work.Eof(); work.Next()) titles.push_back(work.FieldByName(u"TFILM")->AsString());
  int64_t sum = 0;
  // A linked title that the film table does not hold adds 0, so the sum can be lower than the
  // films' real cost.
  for (const String& title : titles) sum += PurchasePrice(title);
  StaticText5->SetCaption(rtl::IntToStr(sum));
  WriteSign();
  ShowModal();
}

// A film may be linked only once, so the title is looked for among the stored links and then among
// the working links of this invoice. Only when both searches let it through is a row added.
void TForm54::BitBtn2Click(rtl::TComponent*) {
  const String title = DBLookupComboBox1->Text();
  // No film chosen: nothing to link (an empty title would stand in for every film).
  if (rtl::Trim(title).empty()) return;
  TDozTable& stored = *DataModule2->tbl_Szamla_tet_ftars;
  const bool filtered = stored.Filtered();
  // With a filter left on, a link belonging to another invoice could be missed. The earlier state
  // is put back right after the search, before any return.
  stored.SetFiltered(false);
  const appbase::TNameFound inStored = appbase::SearchName(stored, u"TFILM", title, u"Társított film keresés:");
  stored.SetFiltered(filtered);
  auto refuse = [] { ui::MessageBox(u"Ez a film már lett társítva számlához !!!", kLinkCaption, ui::MB_OK); };
  if (inStored == appbase::TNameFound::Yes) return refuse();
  TDozTable& work = *DataModule2->tbl_Szamla_tet_ftars_tmp;
  // The filter comes off so that links of the other items of this invoice are searched too.
  work.SetFiltered(false);
  // The whole title must match: a title that merely begins a linked one is another film.
  const bool inInvoice = work.Locate(u"TFILM", data::Variant(title), {});
  // Set again before the refusal, not after it, so that on either path the grid goes back to this
  // item's links alone.
  work.SetFilterText(ItemFilter(FItem));
  work.SetFiltered(true);
  if (inInvoice) return refuse();
  work.Append();
  // The row must carry FItem, otherwise it would fall outside the filter and be missing from the
  // grid and the count.
  work.FieldByName(u"TETSZ")->SetAsInteger(FItem);
  work.FieldByName(u"TFILM")->SetAsString(title);
  work.Post();
  WriteLinkCount();
  // Adds the new film to the displayed sum without going through the links again: 3200 shown and a
  // price of 1500 give 4700.
  StaticText5->SetCaption(rtl::IntToStr(rtl::StrToInt64Def(StaticText5->Caption(), 0) + PurchasePrice(title)));
  WriteSign();
}

// Any answer but Yes leaves the links and the chosen film as they are.
void TForm54::BitBtn3Click(rtl::TComponent*) {
  if (ui::MessageBox(u"A számla tételhez társított film adatok el fognak veszni ! Biztosan folytatja ?",
                     u"Adatok elvetése:", ui::MB_YESNO) != ui::IDYES)
    return;
  LoadItem();
  StaticText5->SetCaption(u"0");
  // The work table is still filtered to FItem, so the loop deletes this item's links and spares
  // those of the other items. It goes back to the first passing row each time and ends when none
  // is left, which is why the sum above can simply be 0.
  TDozTable& work = *DataModule2->tbl_Szamla_tet_ftars_tmp;
  while (work.First(), !work.Eof()) work.Delete();
  WriteLinkCount();
  WriteSign();
}

}  // namespace lending
