// LentFilmStats: the lent-film figures and their pie.
#include "app/statistics/LentFilmStats.h"

#include <tuple>

#include "app/base/Share.h"
#include "app/base/WindowParts.h"
#include "app/statistics/PieWindow.h"
#include "app/statistics/StatParts.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace statistics {
using appbase::MakeBitBtn;
using appbase::MakeLabel;

// Compares the lent films with the whole collection on TForm221 and draws one chosen share as a
// pie on TForm222. Showing TForm221 runs two statements one after the other through the single
// Query1, writes their figures into labels as text, and then works out four percentages from that
// text. The labels are the only store of the results: a measure button takes its percentage back
// from a label and hands it to the live TForm222. FormShow therefore has to run before the buttons
// have real figures to show; until then the figure labels hold the "0" they are built with.
TForm222::TForm222(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm222") {
  SetUpStatForm(this, u"Form222", 400, 250);
  Chart1 = MakePieChart(this, this, 0, 0, 400, 250);
  // The unchecked cast rests on MakePieChart, which attaches one series to the chart and creates
  // it as a TPieSeries.
  Series1 = static_cast<chart::TPieSeries*>(Chart1->Series());
}

TForm221::TForm221(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm221") {
  SetUpStatForm(this, u" Kölcsönzött filmek adatai:", 520, 420);
  // The query starts without SQL, because ReadFigures puts in its own statement before each
  // opening.
  Query1 = MakeQuery1(this, {});
  DataSource1 = new data::TDataSource(this);
  DataSource1->SetName(u"DataSource1");
  DataSource1->SetDataSet(Query1);
  // Holds the addresses of the label members, not their values: the members are still unset here,
  // and the loop below assigns the new controls through these pointers.
  struct TRow {
    ui::TLabel** Fixed;
    const char16_t* FixedName;
    const char16_t* Caption;
    ui::TLabel** Value;
    const char16_t* ValueName;
  };
  // The order of the rows is the order on screen, in three blocks of four: lent films, all films,
  // shares. Within a block the order is count, purchase price, price, value. The label numbers do
  // not follow it, so find a label by its row here.
  const TRow rows[] = {
      {&Label1, u"Label1", u"Kölcsönzött filmek száma:", &Label7, u"Label7"},
      {&Label13, u"Label13", u"Kölcsönzött filmek besz.-i ára:", &Label14, u"Label14"},
      {&Label2, u"Label2", u"Kölcsönzött filmek ára:", &Label8, u"Label8"},
      {&Label15, u"Label15", u"Kölcsönzött filmek értéke:", &Label16, u"Label16"},
      {&Label3, u"Label3", u"Filmek száma összesen:", &Label9, u"Label9"},
      {&Label17, u"Label17", u"Filmek besz.-i ára összesen:", &Label18, u"Label18"},
      {&Label4, u"Label4", u"Filmek ára összesen:", &Label10, u"Label10"},
      {&Label19, u"Label19", u"Filmek értéke összesen:", &Label20, u"Label20"},
      {&Label5, u"Label5", u"Kölcsönzött filmek mennyiségének aránya [%]:", &Label11, u"Label11"},
      {&Label21, u"Label21", u"Kölcsönzött filmek besz.-i árának aránya [%]:", &Label22, u"Label22"},
      {&Label6, u"Label6", u"Kölcsönzött filmek árának aránya [%]:", &Label12, u"Label12"},
      {&Label23, u"Label23", u"Kölcsönzött filmek értékének aránya (%):", &Label24, u"Label24"},
  };
  for (int i = 0; i < 12; ++i) {
    // Rows are 24 apart, and the integer division adds 12 more before each new block of four: row
    // 3 lies at 84, row 4 at 12 + 96 + 12 = 120, row 11 at 12 + 264 + 24 = 300.
    const int top = 12 + i * 24 + (i / 4) * 12;
    *rows[i].Fixed = MakeLabel(this, this, rows[i].FixedName, rows[i].Caption, 12, top, 290);
    *rows[i].Value = MakeLabel(this, this, rows[i].ValueName, u"0", 304, top, 86);
    (*rows[i].Value)->Alignment = data::taRightJustify;
  }
  for (int line = 1; line <= 2; ++line) {
    auto* bevel = new ui::TBevel(this);
    // Each line lies 8 above the first row of the next block: 12 + 108 - 8 = 112 for row 4 at 120,
    // and 220 for row 8 at 228. A change of the row spacing above has to be made here too.
    appbase::Place(bevel, this, u"Bevel" + rtl::IntToStr(line), 12, 12 + line * (4 * 24 + 12) - 8, 378, 2);
  }
  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Mennyiség",
                       u"Kölcsönzött filmek mennyiségének viszonyítása az összes mennyiséghez !", 404, 12, 108);
  BitBtn3 = MakeBitBtn(this, this, u"BitBtn3", u"   Besz.-i ár",
                       u"Kölcsönzött filmek besz.-i árának viszonyítása az összes besz.-i árhoz !", 404, 44, 108);
  BitBtn4 = MakeBitBtn(this, this, u"BitBtn4", u"              Ár",
                       u"Kölcsönzött filmek árának viszonyítása az összes árhoz !", 404, 76, 108);
  BitBtn5 = MakeBitBtn(this, this, u"BitBtn5", u"          Érték",
                       u"Kölcsönzött filmek értékének viszonyítása az összes értékhez !", 404, 108, 108);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 404, 384, 108);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn4->OnClick = [this](rtl::TComponent* s) { BitBtn4Click(s); };
  BitBtn5->OnClick = [this](rtl::TComponent* s) { BitBtn5Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Both statements are aggregates without GROUP BY and so give a single record, which is why no
// loop over records is needed. The statement must name its sums SBAR, SAR and SERT; only the name
// of the count column is passed in.
void TForm221::ReadFigures(std::initializer_list<String> lines, const char16_t* countColumn, ui::TLabel* count,
                           ui::TLabel* purchase, ui::TLabel* price, ui::TLabel* value) {
  Query1->SetActive(false);
  Query1->SQL().BeginUpdate();
  Query1->SQL().Clear();
  for (const String& line : lines) Query1->SQL().Add(line);
  Query1->SQL().EndUpdate();
  Query1->ExecSQL();
  Query1->SetActive(true);
  // A sum over no film is empty: it shows as 0.
  const std::pair<const char16_t*, ui::TLabel*> figures[] = {
      {countColumn, count}, {u"SBAR", purchase}, {u"SAR", price}, {u"SERT", value}};
  // Going through FigureOf turns an empty text into 0, so each label ends up with a plain integer
  // that FormShow and ShowPie can parse again.
  for (const auto& [column, label] : figures) label->SetCaption(rtl::IntToStr(FigureOf(Query1->FieldByName(column)->AsString())));
}

void TForm221::FormShow(rtl::TComponent*) {
  ReadFigures({u"SELECT COUNT(KOLCS) as CKOLCS, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT", u"FROM Film",
               u"WHERE KOLCS = 'Y'"},
              u"CKOLCS", Label7, Label14, Label8, Label16);
  // COUNT(CIM) counts the records in which CIM is not null.
  ReadFigures({u"SELECT COUNT(CIM) as CCIM, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT", u"FROM Film"}, u"CCIM",
              Label9, Label18, Label10, Label20);
  const std::tuple<ui::TLabel*, ui::TLabel*, ui::TLabel*> shares[] = {
      {Label11, Label7, Label9}, {Label22, Label14, Label18}, {Label12, Label8, Label10}, {Label24, Label16, Label20}};
  // Runs last because it reads the captions both queries have just written. With 30 lent films out
  // of 120, Label7 holds "30", Label9 "120", and Label11 becomes "25".
  for (const auto& [share, part, whole] : shares)
    share->SetCaption(
        rtl::IntToStr(appbase::SharePercent(FigureOf(part->Caption()), FigureOf(whole->Caption()))));
}

void TForm221::FormClose(rtl::TComponent*, ui::TCloseAction&) { Query1->SetActive(false); }

// Does nothing if no TForm222 is found. The same window serves all four measures, so its caption,
// title and slices are replaced before each show. A share label of "25" gives a title ending in
// "25%" and slices of 25 and 75.
void TForm221::ShowPie(const String& caption, const String& title, ui::TLabel* share) {
  auto* pie = appbase::Find<TForm222>(u"TForm222");
  if (!pie) return;
  pie->SetCaption(caption);
  ShowShare(*pie->Chart1, title + share->Caption() + u"%", FigureOf(share->Caption()),
            u"Kölcsönözve", u"Egyéb");
  pie->ShowModal();
}

// The four handlers differ only in their texts and in the share label they pass, which must belong
// to the same measure as the texts.
void TForm221::BitBtn2Click(rtl::TComponent*) {
  ShowPie(u" Kölcsönzött filmek mennyisége:", u"Kölcsönzött filmek mennyiségének aránya - ", Label11);
}
void TForm221::BitBtn3Click(rtl::TComponent*) {
  ShowPie(u" Kölcsönzött filmek besz.-i ára:", u"Kölcsönzött filmek besz.-i árának aránya - ", Label22);
}
void TForm221::BitBtn4Click(rtl::TComponent*) {
  ShowPie(u" Kölcsönzött filmek ára:", u"Kölcsönzött filmek árának aránya - ", Label12);
}
void TForm221::BitBtn5Click(rtl::TComponent*) {
  ShowPie(u" Kölcsönzött filmek értéke:", u"Kölcsönzött filmek értékének aránya - ", Label24);
}

}  // namespace statistics
