// CategoryStatsResults: the category result windows.
#include "app/statistics/CategoryStatsResults.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/RegistryFields.h"
#include "app/statistics/BarChartWindow.h"
#include "app/statistics/PieWindow.h"
#include "components/DozTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/runtime/Format.h"

namespace statistics {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;

namespace {

// Shows the rows a category run left in Stat_tmp and passes them on to the pie and the bar chart.
// The show handler walks the rows once to build the totals, and a double click later hands these
// to the pie together with the current row. Grid and handlers work on the same data set, so the
// row selected in the grid is the one the pie gets. The chart window TForm183 is shared by all
// members, so invoice members relabel its buttons for the time it is open.
constexpr char16_t kDateHint[] =
    u"Dupla click: Dátumkategória az egészhez viszonyítva|Dupla click: Dátumkategória az egészhez viszonyítva !";
// In a hint the part before the bar is the short text shown at the control and the part after it
// the long one; here they differ only in the closing mark.
constexpr char16_t kAmountHint[] =
    u"Dupla click: Összegkategória az egészhez viszonyítva|Dupla click: Összegkategória az egészhez viszonyítva !";

// The bar chart's money buttons: (button, invoice caption, invoice hint, film caption, film hint).
struct TBarButtonTexts {
  // A pointer to member names the button without needing a chart window, so the table can be
  // constant and is applied to whichever instance BitBtn2Click finds.
  ui::TButton* TForm183::*Button;
  const char16_t *InvoiceCaption, *InvoiceHint, *FilmCaption, *FilmHint;
};
// The rows run net, VAT, gross, which is Button3, Button2, Button4 and not the order of the button
// numbers.
const TBarButtonTexts kBarButtons[] = {
    {&TForm183::Button3, u"Nettó összesen", u"Nettó végösszeg szerint !", u"Besz.-i Ár", u"Besz.-i Ár szerint !"},
    {&TForm183::Button2, u"Áfa összesen", u"Áfa végösszeg szerint !", u"Ár", u"Ár szerint !"},
    {&TForm183::Button4, u"Bruttó összesen", u"Bruttó végösszeg szerint !", u"Érték", u"Érték szerint !"},
};

// Goes through the data module on each call, so DataModule2 and its source must exist before a
// handler runs.
data::TDataSet& StatRows() { return *DataModule2->dsr_Stat_tmp->DataSet(); }

}  // namespace

TCategoryResultForm::TCategoryResultForm(rtl::TComponent* owner, const TCategoryMember& member)
    : appbase::TAppForm(owner, member.ResultClass), FMember(member) {
  SetCaption(member.ResultCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(560);
  SetClientHeight(300);
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 560, 41);
  Label1 = MakeLabel(this, Panel1, u"Label1", member.CountLabel, 8, 12, 290);
  Label2 = MakeLabel(this, Panel1, u"Label2", u"0", 300, 12, 40);
  BitBtn2 = MakeBitBtn(this, Panel1, u"BitBtn2", u"Diagram", u"Diagram készítése az adatokról !", 344, 8, 100);
  BitBtn1 = MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 452, 8, 100);
  const bool invoice = member.Invoice;
  // Both kinds of member use the same Stat_tmp columns, and only the titles tell them apart: BAR
  // is the net sum for invoices and the purchase price for films.
  DBGrid1 = masterdata::parts::Grid(this, this, u"DBGrid1", 4, 45, 552, 251,
                                    {{u"SZOV", member.SzovTitle, 160},
                                     {u"TAR", u"Tárolva", 65, true},
                                     {u"BAR", invoice ? u"Nettó összesen" : u"Besz.-i ár", 95, true},
                                     {u"AR", invoice ? u"ÁFA összesen" : u"Ár", 95, true},
                                     {u"ERT", invoice ? u"Bruttó összesen" : u"Érték", 95, true}});
  DBGrid1->SetHint(member.DateVariant ? kDateHint : kAmountHint);
  // The window can be built without a data module; the grid then has no source.
  if (DataModule2) DBGrid1->SetDataSource(DataModule2->dsr_Stat_tmp);
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { DBGrid1DblClick(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TCategoryResultForm::FormShow(rtl::TComponent*) {
  // Reset first, because the same window can be shown again after another run and would otherwise
  // add to the old totals.
  Total = TotalBar = TotalAr = TotalErt = 0;
  data::TDataSet& rows = StatRows();
  rows.First();
  while (!rows.Eof()) {
    AddFigure(Total, FigureOf(rows.FieldByName(u"TAR")->AsString()));
    AddFigure(TotalAr, FigureOf(rows.FieldByName(u"AR")->AsString()));
    AddFigure(TotalBar, FigureOf(rows.FieldByName(u"BAR")->AsString()));
    AddFigure(TotalErt, FigureOf(rows.FieldByName(u"ERT")->AsString()));
    rows.Next();
  }
  // The walk ends behind the last row, so the cursor goes back to the first one, which a double
  // click then takes unless another row is chosen.
  rows.First();
  Label2->SetCaption(rtl::IntToStr(Total));
}

void TCategoryResultForm::DBGrid1DblClick(rtl::TComponent*) {
  data::TDataSet& rows = StatRows();
  TPieOpening opening;
  opening.Kind = FMember.PieKind;
  opening.SliceLabel = FMember.PieSlice;
  // The count is read back from Label2, where FormShow wrote it, while the three sums come from
  // the fields. All four follow the order count, BAR, AR, ERT, as does the row below.
  opening.Whole = {FigureOf(Label2->Caption()), TotalBar, TotalAr, TotalErt};
  // With a total count of 0 the row's name and figures are left as TPieOpening starts them, yet
  // the pie is still opened.
  if (opening.Whole.Elof != 0) {
    opening.RowName = rows.FieldByName(u"SZOV")->AsString();
    opening.Row = {FigureOf(rows.FieldByName(u"TAR")->AsString()), FigureOf(rows.FieldByName(u"BAR")->AsString()),
                   FigureOf(rows.FieldByName(u"AR")->AsString()), FigureOf(rows.FieldByName(u"ERT")->AsString())};
  }
  opening.Titles = PieTitles(FMember.PieStem, FMember.Invoice);
  opening.Invoice = FMember.Invoice;
  OpenRelativeToWhole(opening);
}

// Does nothing when no TForm183 is found. The bars are drawn from the counts before the window is
// shown.
void TCategoryResultForm::BitBtn2Click(rtl::TComponent*) {
  auto* diagram = appbase::Find<TForm183>(u"TForm183");
  if (!diagram) return;
  diagram->SetCaption(FMember.DiagramCaption);
  diagram->DrawBars(FMember.DiagramTitle, u"TAR", FMember.DiagramSuffix);
  // Film members change no texts and rely on the film captions already being on the buttons, which
  // is why invoice members have to put them back afterwards.
  if (FMember.Invoice)
    for (const TBarButtonTexts& b : kBarButtons) {
      (diagram->*b.Button)->SetCaption(b.InvoiceCaption);
      (diagram->*b.Button)->SetHint(b.InvoiceHint);
    }
  // Set on each opening, since the shared window may still hold the states from its last use.
  diagram->Button1->SetEnabled(false);
  diagram->Button2->SetEnabled(true);
  diagram->Button3->SetEnabled(true);
  diagram->Button4->SetEnabled(true);
  diagram->ShowModal();
  // ShowModal returns only when the chart is closed, so the film texts come back after the user
  // has finished with it.
  if (FMember.Invoice)
    for (const TBarButtonTexts& b : kBarButtons) {
      (diagram->*b.Button)->SetCaption(b.FilmCaption);
      (diagram->*b.Button)->SetHint(b.FilmHint);
    }
}

// The number here is that of a result class: 182 finds the row whose input window is TForm181, so
// both windows work from the same member.
#define DOZ_CATEGORY_RESULT(N) \
  TForm##N::TForm##N(rtl::TComponent* owner) : TCategoryResultForm(owner, *CategoryMemberOf(u"TForm" #N)) {}
DOZ_CATEGORY_RESULT(182)
DOZ_CATEGORY_RESULT(185)
DOZ_CATEGORY_RESULT(187)
DOZ_CATEGORY_RESULT(189)
DOZ_CATEGORY_RESULT(191)
DOZ_CATEGORY_RESULT(193)
DOZ_CATEGORY_RESULT(209)
DOZ_CATEGORY_RESULT(211)
DOZ_CATEGORY_RESULT(213)
DOZ_CATEGORY_RESULT(215)
#undef DOZ_CATEGORY_RESULT

}  // namespace statistics
