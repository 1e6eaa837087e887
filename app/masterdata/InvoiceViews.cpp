// InvoiceViews: lending and invoice record views, the invoice tabular view and search by film.
#include "app/masterdata/InvoiceViews.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/ClassRegistry.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/RegistryFields.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"

namespace masterdata {
using appbase::DataModule2;
using appbase::Place;

namespace {

// Creates a captioned group box placed directly on the form. The form is also its owner, so
// callers need not delete it.
ui::TGroupBox* Group(ui::TForm* form, const String& name, const String& caption, int left, int top, int width,
                     int height) {
  auto* g = new ui::TGroupBox(form);
  Place(g, form, name, left, top, width, height);
  g->SetCaption(caption);
  return g;
}

// Labelled read-only edits in rows of `perRow`, numbered on from `edits`.
int EditRows(ui::TForm* form, ui::TWinControl* parent, const TFieldList& fields, int perRow, int top,
             std::vector<ui::TDBEdit*>& edits, std::vector<ui::TLabel*>& labels) {
  // `perRow` must not be zero. With 4 per row a cell is 235 wide, which leaves 225 for the label
  // and 221 for the edit.
  const int cell = 940 / perRow;
  int column = 0;
  for (const TFieldSpec& f : fields) {
    auto* label = new ui::TLabel(form);
    // Numbering starts at Label3 because Label1 and Label2 are the count labels in the panel. As
    // the number comes from the size of the list, a second call with the same vectors continues
    // it: in TForm146 the first group gets Label3 to Label9 and the second starts at Label10.
    Place(label, parent, u"Label" + rtl::IntToStr(static_cast<int>(labels.size()) + 3), 10 + column * cell, top,
          cell - 10, 16);
    label->SetCaption(f.Label);
    labels.push_back(label);
    auto* edit = new ui::TDBEdit(form);
    Place(edit, parent, u"DBEdit" + rtl::IntToStr(static_cast<int>(edits.size()) + 1), 10 + column * cell, top + 16,
          cell - 14, 21);
    edit->SetReadOnly(true);
    edit->SetDataField(f.Field);
    edits.push_back(edit);
    // A full row moves on by 44: 16 for the label, 21 for the edit and 7 of space.
    if (++column == perRow) {
      column = 0;
      top += 44;
    }
  }
  // Gives the top of the next free row. A partly filled last row still has to be added, while a
  // full one was already counted in the loop: from 18, seven fields at four per row end at 106,
  // and so do eight.
  return column ? top + 44 : top;
}

// Shared by the item grids of TForm146 and TForm148. The order matters: the captions of PopupMenu2
// in TForm148 are matched to these columns by rank, so a column moved or added here needs the same
// change there.
const std::vector<TGridColumn> kItemColumns = {
    {u"TETSZ", u"Tétel szám", 68, true}, {u"CIKKSZ", u"Cikkszám", 90},       {u"MEGNEV", u"Megnevezés", 200},
    {u"MENNY", u"Mennyiség", 64, true},  {u"EGYSAR", u"Egység ár", 64, true}, {u"NETTAR", u"Nettó ár", 64, true},
    {u"AFASZ", u"ÁFA %", 64, true},      {u"AFA", u"ÁFA", 64, true},          {u"BRAR", u"Bruttó ár", 64, true},
    {u"MEGJ", u"Megjegyzés", 200}};
// The item number ties a linked film to its invoice item, so it is shown beside the title in both
// invoice views.
const std::vector<TGridColumn> kLinkColumns = {{u"TETSZ", u"Tétel szám", 68, true}, {u"TFILM", u"Társított film", 522}};

// Does nothing when the filter window is not found. The callers renew their count and item rows
// right after this returns, which relies on the dialog being modal.
void ShowInvoiceFilter() {
  if (auto* filter = appbase::Find<ui::TForm>(u"TForm164")) filter->ShowModal();
}

}  // namespace

// Copies the current invoice into the labels of TQuickReport147. It reads the table and not the
// controls of a form, so the record view and the tabular view can share it; the invoice to print
// must be the current record when it is called.
void FillInvoicePrint() {
  components::TDozTable& invoice = *DataModule2->tbl_Szamla;
  auto text = [&](const char16_t* field) { return invoice.FieldByName(field)->AsString(); };
  // The label numbers are those of the report and follow no order of the fields, so a change in
  // the report's labels has to be repeated here. QRLabel9 is left out because it takes four fields
  // at once.
  static const std::pair<const char16_t*, const char16_t*> kLabels[] = {
      {u"QRLabel3", u"SZALL"},     {u"QRLabel7", u"ADOSZ"},     {u"QRLabel8", u"BANKSZLA"},
      {u"QRLabel15", u"SZLASZ"},   {u"QRLabel16", u"SZLAKELET"}, {u"QRLabel17", u"TKELET"},
      {u"QRLabel18", u"FIZHI"},    {u"QRLabel23", u"FIZMOD"},   {u"QRLabel24", u"RENDSZAM"},
      {u"QRLabel25", u"SZLEVSZ"},  {u"QRLabel26", u"KERESKAZ"}, {u"QRLabel45", u"SUMNETT"},
      {u"QRLabel47", u"SUMAFA"},   {u"QRLabel49", u"SUMBR"}};
  for (const auto& [label, field] : kLabels) appbase::SetReportLabel(u"TQuickReport147", label, text(field));
  // The address parts are joined with single spaces; an empty part still leaves its space.
  appbase::SetReportLabel(u"TQuickReport147", u"QRLabel9",
                          text(u"IRSZ") + u" " + text(u"TELEP") + u" " + text(u"UTCA") + u" " + text(u"HAZSZ"));
}

// ---- lending record view ----

TForm137::TForm137(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm137") {
  // The constructor builds and places the controls without touching the data module. The data
  // sources are attached in FormShow.
  parts::SetUpForm(this, u" Kölcsönzés adatok megjelenítése:");
  constexpr int width = 600;
  Panel1 = parts::TopPanel(this, width, 41);
  SpeedButton1 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton1", u"Sz",
                                          u"Szűrés|Kölcsönzés adatok szűrése !", 8, 30);
  SpeedButton2 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton2", u"Ny",
                                          u"Nyomtatás|Nyomtatás !", 42, 30);
  Label2 = parts::CountLabels(this, Panel1, 82, 3, &Label1);
  DBNavigator1 = parts::Navigator(this, Panel1, 236, 8, parts::kMoveButtons);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 8, 100);
  // The order fixes the meaning of the edits: Edits[0] is the film title and Edits[1] the
  // borrower. FormShow binds by this index, and the print handler searches and copies by it.
  const TFieldList fields = {{u"CIM", u"Cím", 35},
                             {u"KINEK", u"Kölcsönző személy", 25},
                             {u"EDAT", u"Elvitel dátuma", 10},
                             {u"VDAT", u"Visszavétel dátuma", 10}};
  // The rows begin 8 below the 41 high panel. The returned bottom edge sets the height of the
  // window, so an added field makes the form taller without further changes.
  const int bottom = parts::FieldRows(this, this, fields, 49, true, Edits, nullptr, FieldLabels);
  GroupBox1 = Group(this, u"GroupBox1", u" Selejtezve ", width - 120, 49, 100, 50);
  DBText1 = new ui::TDBText(this);
  Place(DBText1, GroupBox1, u"DBText1", 10, 22, 80, 16);
  DBText1->SetDataField(u"SELEJT");
  DBText1->Alignment = data::taCenter;
  DBText1->SetFont({.Bold = true});
  SetClientWidth(width);
  SetClientHeight(bottom + 8);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  // No count is renewed here, unlike in the invoice views: the entry of TForm163 in FilterMembers
  // names Label2 of this form as the label to refresh.
  SpeedButton1->OnClick = [](rtl::TComponent*) {
    if (auto* filter = appbase::Find<ui::TForm>(u"TForm163")) filter->ShowModal();
  };
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Attaches the controls to the lending table on each show and recounts its records, so the label
// is up to date when the window is opened again.
void TForm137::FormShow(rtl::TComponent*) {
  data::TDataSource* source = DataModule2->dsr_KOA_data;
  const char16_t* fields[] = {u"CIM", u"KINEK", u"EDAT", u"VDAT"};
  // The field list must have at least as many entries as Edits, here four, because the loop runs
  // by the number of edits.
  for (size_t i = 0; i < Edits.size(); ++i) {
    Edits[i]->SetDataSource(source);
    Edits[i]->SetDataField(fields[i]);
  }
  DBText1->SetDataSource(source);
  DBNavigator1->SetDataSource(source);
  Label2->SetCaption(CountText(*DataModule2->tbl_KOA_data));
}

// Prints the shown lending record as a card. The film and the borrower are looked up for the
// details the lending record lacks, the shown texts go into the print twin as its single row, and
// the report is previewed. A film or borrower that is not found does not stop the print; its
// labels stay empty.
void TForm137::SpeedButton2Click(rtl::TComponent*) {
  constexpr char16_t kCaption[] = u"Kölcsönzés adatnyomtatás:";
  components::TDozTable& film = *DataModule2->tbl_F_Data;
  components::TDozTable& person = *DataModule2->tbl_KOSZ_torzs;
  // The searches also choose the records that the label code below reads, so nothing in between
  // may move the film or person table.
  const bool filmFound = appbase::SearchName(film, u"CIM", Edits[0]->Text(), kCaption) == appbase::TNameFound::Yes;
  const bool personFound =
      appbase::SearchName(person, u"NEV", Edits[1]->Text(), kCaption) == appbase::TNameFound::Yes;
  components::TDozTable& twin = *DataModule2->tbl_KOA_data_tmp;
  // The table is closed before it is emptied and opened again for the insert that follows.
  auto emptyTwin = [&twin] {
    twin.Close();
    twin.EmptyTable();
    twin.Open();
  };
  emptyTwin();  // a print that failed earlier left nothing behind
  // Empties the twin on each way out of the function from here on, including an exception from the
  // insert or the preview. Destructors are noexcept by default, so an error leaving this one would
  // end the program; it is swallowed instead, and the next print starts by emptying the twin
  // anyway.
  struct TEmptyAfter {
    std::function<void()> Empty;
    ~TEmptyAfter() {
      try {
        Empty();
      } catch (...) {  // the print's own error is already on its way
      }
    }
  } emptyAfter{emptyTwin};
  twin.Insert();
  const char16_t* fields[] = {u"CIM", u"KINEK", u"EDAT", u"VDAT"};
  // The values come from the controls and not from the lending table, so the card shows what the
  // user sees. SELEJT is shown in a DBText and not in an edit, hence its separate line.
  for (size_t i = 0; i < 4; ++i) twin.FieldByName(fields[i])->SetAsString(Edits[i]->Text());
  twin.FieldByName(u"SELEJT")->SetAsString(DBText1->Caption());
  twin.Post();
  static constexpr std::pair<const char16_t*, const char16_t*> kFilmLabels[] = {
      {u"QRLabel_PRODUCER", u"PRODUCER"}, {u"QRLabel_RENDEZ", u"RENDEZ"}, {u"QRLabel_KIADO", u"KIADO"},
      {u"QRLabel_MKIADO", u"MKIADO"},     {u"QRLabel_MEDIA", u"MEDIA"},   {u"QRLabel_JATEKI", u"JATEKI"},
      {u"QRLabel_VIDEOF", u"VIDEOF"},     {u"QRLabel_HANGF", u"HANGF"},   {u"QRLabel_AR", u"AR"},
      {u"QRLabel_ALL", u"ALL"}};
  // Labels are written even when the film was not found, with an empty text, so that nothing set
  // for an earlier card can remain on this one.
  for (const auto& [label, field] : kFilmLabels)
    appbase::SetReportLabel(u"TQuickReport138", label, filmFound ? film.FieldByName(field)->AsString() : String());
  // Follows the same pattern as the invoice address: postal code, town, street and house number
  // with single spaces. Without a matching person the whole text is empty, not a row of spaces.
  const String address = personFound ? person.FieldByName(u"IRSZ")->AsString() + u" " +
                                           person.FieldByName(u"TELEP")->AsString() + u" " +
                                           person.FieldByName(u"UTCA")->AsString() + u" " +
                                           person.FieldByName(u"HAZSZ")->AsString()
                                     : String();
  appbase::SetReportLabel(u"TQuickReport138", u"QRLabel_CIM", address);
  appbase::SetReportLabel(u"TQuickReport138", u"QRLabel_TEL",
                          personFound ? person.FieldByName(u"TEL")->AsString() : String());
  // Comes last, when the twin row is posted and the labels are set. The preview has to be done
  // with the twin when it returns, since the guard empties the table at the closing brace.
  appbase::PreviewReport(u"TQuickReport138");
}

// ---- invoice record view ----

TForm146::TForm146(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm146") {
  // Stacks five group boxes under the panel, each 3 below the one before: the supplier box runs
  // from 45 to 155, the invoice box starts at 158, and the totals end at 592 in a window 600 high.
  // A change in one height means moving the boxes below it.
  parts::SetUpForm(this, u" Számla adatok megjelenítése:");
  constexpr int width = 960;
  Panel1 = parts::TopPanel(this, width, 41);
  SpeedButton1 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton1", u"Sz",
                                          u"Szűrés|Számla adatok szűrése !", 8, 30);
  SpeedButton2 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton2", u"Ny",
                                          u"Nyomtatás|Nyomtatás !", 42, 30);
  Label2 = parts::CountLabels(this, Panel1, 82, 3, &Label1, u"Label2", u"Tárolt számla adatok száma");
  DBNavigator1 = parts::Navigator(this, Panel1, 280, 8, parts::kMoveButtons);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 8, 100);
  auto* supplier = Group(this, u"GroupBox1", u" Szállító adatok ", 4, 45, width - 8, 110);
  // Both EditRows calls append to the same Edits vector, so their order sets the index: the
  // supplier takes 0 to 6 and the invoice 7 to 14. FormShow binds the columns by this index.
  EditRows(this, supplier, {{u"SZALL", u"Szállító"}, {u"ADOSZ", u"Adószám"}, {u"BANKSZLA", u"Bankszámla szám"},
                            {u"IRSZ", u"Ir. sz."}, {u"TELEP", u"Település"}, {u"UTCA", u"Utca"},
                            {u"HAZSZ", u"Ház szám"}},
           4, 18, Edits, FieldLabels);
  auto* invoice = Group(this, u"GroupBox2", u" Számla adatok ", 4, 158, width - 8, 110);
  EditRows(this, invoice, {{u"SZLASZ", u"Számla száma"}, {u"SZLAKELET", u"Számla kelte"},
                           {u"TKELET", u"Teljesítés kelte"}, {u"FIZHI", u"Fizetési határidő"},
                           {u"FIZMOD", u"Fizetés módja"}, {u"RENDSZAM", u"Rendelés szám"},
                           {u"SZLEVSZ", u"Szállítólevél szám"}, {u"KERESKAZ", u"Kereskedő azonosító"}},
           4, 18, Edits, FieldLabels);
  auto* items = Group(this, u"GroupBox3", u" Számla tételek ", 4, 271, width - 8, 150);
  DBGrid1 = parts::Grid(this, items, u"DBGrid1", 8, 18, width - 24, 124, kItemColumns);
  auto* links = Group(this, u"GroupBox4", u" Számla tételekhez társított filmek ", 4, 424, width - 8, 120);
  DBGrid2 = parts::Grid(this, links, u"DBGrid2", 8, 18, width - 24, 94, kLinkColumns);
  auto* totals = Group(this, u"GroupBox5", u" Számla végösszege ", 4, 547, width - 8, 45);
  const char16_t* totalCaptions[] = {u"Nettó összesen:", u"ÁFA összesen:", u"Bruttó összesen:"};
  // Totals is filled in the order net, VAT, gross, which FormShow relies on. The captions are
  // named Label30 to Label32, clear of Label3 to Label17 used by the edits.
  for (int i = 0; i < 3; ++i) {
    auto* label = new ui::TLabel(this);
    Place(label, totals, u"Label" + rtl::IntToStr(30 + i), 10 + 300 * i, 20, 110, 16);
    label->SetCaption(totalCaptions[i]);
    auto* value = new ui::TDBText(this);
    Place(value, totals, u"DBText" + rtl::IntToStr(i + 1), 125 + 300 * i, 20, 120, 16);
    Totals.push_back(value);
  }
  SetClientWidth(width);
  SetClientHeight(600);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  // Moving to another invoice selects the item rows again, so that the grids below belong to the
  // invoice now shown.
  DBNavigator1->OnClick = [](rtl::TComponent*, ui::TNavigateBtn) { DataModule2->SelectInvoiceItems(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// kFields must list the columns in the order the constructor created the edits, 15 in both places.
// A field added to one of the groups needs its entry at the same position here, or the edits after
// it show the wrong column and the last index runs past the array.
void TForm146::FormShow(rtl::TComponent*) {
  static constexpr const char16_t* kFields[] = {u"SZALL",  u"ADOSZ",     u"BANKSZLA", u"IRSZ",   u"TELEP",
                                                u"UTCA",   u"HAZSZ",     u"SZLASZ",   u"SZLAKELET", u"TKELET",
                                                u"FIZHI",  u"FIZMOD",    u"RENDSZAM", u"SZLEVSZ", u"KERESKAZ"};
  data::TDataSource* source = DataModule2->dsr_Szamla;
  for (size_t i = 0; i < Edits.size(); ++i) {
    Edits[i]->SetDataSource(source);
    Edits[i]->SetDataField(kFields[i]);
  }
  const char16_t* totals[] = {u"SUMNETT", u"SUMAFA", u"SUMBR"};
  for (size_t i = 0; i < 3; ++i) {
    Totals[i]->SetDataSource(source);
    Totals[i]->SetDataField(totals[i]);
  }
  DBNavigator1->SetDataSource(source);
  DBGrid1->SetDataSource(DataModule2->dsr_Szamla_tet);
  DBGrid2->SetDataSource(DataModule2->dsr_Szamla_tet_ftars);
  Label2->SetCaption(CountText(*DataModule2->tbl_Szamla));
  // Needed on opening as well: TForm90 moves the invoice table to the chosen record before it
  // shows this window, and no navigator click follows.
  DataModule2->SelectInvoiceItems();
}

// The link table is shared with TForm90, which lists and searches it as a whole. A filter left on
// after this window closes would hide rows from that search.
void TForm146::FormClose(rtl::TComponent*, ui::TCloseAction&) { DataModule2->tbl_Szamla_tet_ftars->SetFiltered(false); }

// The entry of TForm164 names no count labels, so the count is renewed here. Filtering can also
// change the current invoice, hence the new selection of its items.
void TForm146::SpeedButton1Click(rtl::TComponent*) {
  ShowInvoiceFilter();
  Label2->SetCaption(CountText(*DataModule2->tbl_Szamla));
  DataModule2->SelectInvoiceItems();
}

// The labels are filled first because the preview shows what they hold at that moment.
void TForm146::SpeedButton2Click(rtl::TComponent*) {
  FillInvoicePrint();
  appbase::PreviewReport(u"TQuickReport147");
}

// ---- invoice tabular view ----

TForm148::TForm148(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm148") {
  // The same data as TForm146, but with the invoices themselves in a grid: invoices on top, the
  // items in the middle and the linked films at the bottom.
  parts::SetUpForm(this, u" Számla adatok megjelenítése - Táblázatos:");
  constexpr int width = 960;
  Panel1 = parts::TopPanel(this, width, 41);
  SpeedButton1 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton1", u"Sz",
                                          u"Szűrés|Számla adatok szűrése !", 8, 30);
  SpeedButton2 = appbase::MakeSpeedButton(this, Panel1, u"SpeedButton2", u"Ny",
                                          u"Nyomtatás|Nyomtatás !", 42, 30);
  Label2 = parts::CountLabels(this, Panel1, 82, 3, &Label1, u"Label2", u"Tárolt számla adatok száma");
  DBNavigator1 = parts::Navigator(this, Panel1, 280, 8, parts::kMoveButtons);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 8, 100);
  auto* invoices = Group(this, u"GroupBox1", u" Számla adatok ", 4, 45, width - 8, 200);
  // The 18 columns must stay in step with the captions of PopupMenu1 below, which finds its column
  // by rank and not by field name.
  DBGrid1 = parts::Grid(this, invoices, u"DBGrid1", 8, 18, width - 24, 174,
                        {{u"SZALL", u"Szállító", 200},
                         {u"ADOSZ", u"Adószám"},
                         {u"BANKSZLA", u"Bankszámla szám"},
                         {u"IRSZ", u"Ir. sz.", 64, true},
                         {u"TELEP", u"Település"},
                         {u"UTCA", u"Utca"},
                         {u"HAZSZ", u"Ház szám", 64, true},
                         {u"SZLASZ", u"Számla száma"},
                         {u"SZLAKELET", u"Számla kelte", 64, true},
                         {u"TKELET", u"Teljesítés kelte", 64, true},
                         {u"FIZHI", u"Fizetési határidő", 64, true},
                         {u"FIZMOD", u"Fizetés módja"},
                         {u"RENDSZAM", u"Rendelés szám"},
                         {u"SZLEVSZ", u"Szállítólevél szám"},
                         {u"KERESKAZ", u"Kereskedő azonosító"},
                         {u"SUMNETT", u"Nettó összesen", 64, true},
                         {u"SUMAFA", u"ÁFA összesen", 64, true},
                         {u"SUMBR", u"Bruttó összesen", 100, true}});
  auto* items = Group(this, u"GroupBox2", u" Számla tételek ", 4, 248, width - 8, 160);
  DBGrid2 = parts::Grid(this, items, u"DBGrid2", 8, 18, width - 24, 134, kItemColumns);
  auto* links = Group(this, u"GroupBox3", u" Számla tételekhez társított filmek ", 4, 411, width - 8, 130);
  DBGrid3 = parts::Grid(this, links, u"DBGrid3", 8, 18, width - 24, 104, kLinkColumns);
  DBGrid1->SetHint(SColumnMenuHint);
  DBGrid2->SetHint(SColumnMenuHint);
  PopupMenu1 = new ui::TPopupMenu(this);
  PopupMenu1->SetName(u"PopupMenu1");
  // Separators do not count in the rank. "Számla szám" is the eleventh entry, but three separators
  // stand before it, so it shows or hides the eighth column, SZLASZ. A caption may differ from the
  // column title, as "Irányító szám" does, since the text is not compared.
  ColumnMenu(this, PopupMenu1, DBGrid1,
             {u"Szállító", u"-", u"Adószám", u"Bankszámla szám", u"-", u"Irányító szám", u"Település", u"Utca",
              u"Ház szám", u"-", u"Számla szám", u"-", u"Számla kelte", u"Teljesítés kelte", u"Fizetési határidő", u"-",
              u"Fizetés módja", u"-", u"Rendelés szám", u"Szállítólevél szám", u"Kereskedő azonosító", u"-",
              u"Nettó összesen", u"ÁFA összesen", u"Bruttó összesen"});
  DBGrid1->SetPopupMenu(PopupMenu1);
  PopupMenu2 = new ui::TPopupMenu(this);
  PopupMenu2->SetName(u"PopupMenu2");
  // Matches the ten columns of kItemColumns in the same way: "Mennyiség" is the sixth entry after
  // two separators and so belongs to the fourth column, MENNY. The link grid has no such menu.
  ColumnMenu(this, PopupMenu2, DBGrid2,
             {u"Tétel szám", u"-", u"Cikkszám", u"Megnevezés", u"-", u"Mennyiség", u"Egység ár", u"Nettó ár", u"ÁFA %",
              u"ÁFA", u"Bruttó ár", u"-", u"Megjegyzés"});
  DBGrid2->SetPopupMenu(PopupMenu2);
  SetClientWidth(width);
  SetClientHeight(548);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// The three grids and the navigator use the same data sources as TForm146, so both windows work on
// the same current invoice. The items are selected last, once the grids are attached.
void TForm148::FormShow(rtl::TComponent*) {
  DBNavigator1->SetDataSource(DataModule2->dsr_Szamla);
  DBGrid1->SetDataSource(DataModule2->dsr_Szamla);
  DBGrid2->SetDataSource(DataModule2->dsr_Szamla_tet);
  DBGrid3->SetDataSource(DataModule2->dsr_Szamla_tet_ftars);
  Label2->SetCaption(CountText(*DataModule2->tbl_Szamla));
  DataModule2->SelectInvoiceItems();
}

// Renews the count and the items itself, for the same reason as in TForm146.
void TForm148::SpeedButton1Click(rtl::TComponent*) {
  ShowInvoiceFilter();
  Label2->SetCaption(CountText(*DataModule2->tbl_Szamla));
  DataModule2->SelectInvoiceItems();
}

// Prints the invoice that is current in the upper grid, through the same report as the record
// view.
void TForm148::SpeedButton2Click(rtl::TComponent*) {
  FillInvoicePrint();
  appbase::PreviewReport(u"TQuickReport147");
}

// ---- invoice search by linked film ----

TForm90::TForm90(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm90") {
  // Builds the search window: a text box in the panel and a grid of linked films, each with the
  // supplier, invoice number and item number that lead back to its invoice.
  parts::SetUpForm(this, u" Számla keresés /társított film alapján/:");
  constexpr int width = 760;
  Panel1 = parts::TopPanel(this, width, 41);
  Edit1 = new ui::TEdit(this);
  Place(Edit1, Panel1, u"Edit1", 8, 10, 300, 21);
  Edit1->SetMaxLength(35);
  Edit1->SetHint(u"Keresési feltétel megadása !");
  Edit1->SetShowHint(true);
  BitBtn2 = appbase::MakeBitBtn(this, Panel1, u"BitBtn2", u"Megtekint", u"Kiválasztott rekord megtekintése !",
                                width - 212, 8, 100);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 8, 100);
  DBGrid1 = parts::Grid(this, this, u"DBGrid1", 0, 41, width, 320,
                        {{u"TFILM", u"Társított film", 300}, {u"SZALL", u"Szállító", 220},
                         {u"SZLASZ", u"Számla szám", 120}, {u"TETSZ", u"Tétel szám", 80}});
  // The grid fills the space below the panel, so the height of 320 passed above matters just until
  // the alignment takes effect.
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->SetHint(u"Dupla click: rekord megtekintése|Dupla click: rekord megtekintése !");
  // The text box has the focus on opening, so the user can start typing at once.
  SetActiveControl(Edit1);
  SetClientWidth(width);
  SetClientHeight(361);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Switches the shared link table to the order of film titles, which the search in Edit1Change
// needs. FormClose must undo this.
void TForm90::FormShow(rtl::TComponent*) {
  DBGrid1->SetDataSource(DataModule2->dsr_Szamla_tet_ftars);
  DataModule2->tbl_Szamla_tet_ftars->SetIndexName(u"TFILM");
}

// Gives back the item number order in which the invoice views show the linked films.
void TForm90::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  DataModule2->tbl_Szamla_tet_ftars->SetIndexName(u"TETSZ");
}

// Runs on each change of the text, so the search moves on with the typing. It depends on the TFILM
// index set in FormShow.
void TForm90::Edit1Change(rtl::TComponent*) {
  NearestSearch(*DataModule2->tbl_Szamla_tet_ftars, u"TFILM", Edit1->Text(), u"Számla keresés:");
}

// Opens the invoice of the selected link row in TForm146. The button and a double click on the
// grid both come here.
void TForm90::BitBtn2Click(rtl::TComponent*) {
  components::TDozTable& links = *DataModule2->tbl_Szamla_tet_ftars;
  const String supplier = links.FieldByName(u"SZALL")->AsString(), number = links.FieldByName(u"SZLASZ")->AsString();
  // Supplier and number are matched together, so the same number issued by another supplier is not
  // taken. Case is ignored, but without the partial key option the values must match in full.
  DataModule2->tbl_Szamla->Locate(u"SZALL;SZLASZ", data::VarArrayOf({supplier, number}),
                                  data::TLocateOptions{data::loCaseInsensitive});
  // TForm146 shows the same link table, so it gets the item number order while it is open. The
  // title order returns once the modal window is closed; without it the next typed letter would
  // search under the wrong index.
  links.SetIndexName(u"TETSZ");
  if (auto* view = appbase::Find<ui::TForm>(u"TForm146")) view->ShowModal();
  links.SetIndexName(u"TFILM");
}

}  // namespace masterdata
