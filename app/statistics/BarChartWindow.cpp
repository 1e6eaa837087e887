// BarChartWindow: the category bar chart.
#include "app/statistics/BarChartWindow.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/statistics/PieWindow.h"
#include "components/DozTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Buttons.h"

namespace statistics {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::Place;

namespace {

// An opener as the measure buttons know it. The texts are the result windows' own, typos kept:
// the buttons draw under these stems and suffixes, which for four openers differ from those
// of the opener's first view.
struct TOpener {
  const char16_t* Caption;  // compared without surrounding blanks
  // Picks the measure's wording in ShowMeasure: InvoiceText when true, FilmText when false.
  bool Invoice;
  // Opens the chart title; ShowMeasure appends " szerinti megoszlás /", the measure's text and a
  // closing slash.
  const char16_t* Stem;
  // Begins with a full stop because DrawBars puts the row number straight in front of it, as in
  // "3. árkategória".
  const char16_t* Suffix;
};

// In the order tested.
const TOpener kOpeners[] = {
    {u"Film adatok megoszlása /árkategóriák szerint/ - Diagram:", false, u"Árkategória", u". árkategória"},
    {u"Film adatok megoszlása /dátumkategóriák szerint/ - Diagram:", false, u"Dátum kategória", u". dátum kat."},
    {u"Film adatok megoszlása /besz.-i árkategóriák szerint/ - Diagram:", false, u"Beszerzési árkategória",
     u". besz.-i árkat."},
    {u"Film adatok megoszlása /Érték kategóriák szerint/ - Diagram:", false, u"Érték kategória", u". ért. kat."},
    {u"Számla adatok megoszlása /dátum kategóriák szerint/ - Diagram:", true, u"Számla kelte dátum kategória",
     u". dátum kat."},
    {u"Számla adatok megoszlása /dátum kategóriák szerint-TK/ - Diagram:", true,
     u"Teljesítés kelte dátum kategória", u". dátum kat."},
    {u"Számla adatok megoszlása /dátum kategóriák szerint-FHI/ - Diagram:", true,
     u"Fizetési határido dátum kategória", u". dátum kat."},
    {u"Számla adatok megoszlása /összeg kategóriák szerint-NVÖ/ - Diagram:", true, u"Nettó végösszeg kategória",
     u". össz. kat."},
    {u"Számla adatok megoszlása /összeg kategóriák szerint-ÁVÖ/ - Diagram:", true, u"Áfa végösszeg kategória",
     u". össz. kat."},
    {u"Számla adatok megoszlása /összeg kategóriák szerint-BVÖ/ - Diagram:", true, u"Bruttó végösszeg kategória",
     u". össz. kat."},
};

// The measures in handler order (Button1 to Button4).
struct TBarMeasure {
  // Field of the scratch table that gives the bar heights; film and invoice openers read the same
  // one and differ only in the wording.
  const char16_t* Column;
  const char16_t* FilmText;
  const char16_t* InvoiceText;
};
// The position here is the index passed to ShowMeasure, so reordering the rows means changing the
// click handlers and the button array there too. Index 2 reads BAR and is titled "Besz.-i Ár" for
// films but "Nettó végösszeg" for invoices.
const TBarMeasure kBarMeasures[4] = {
    {u"TAR", u"Előfordulás", u"Előfordulás"},
    {u"AR", u"Ár", u"Áfa végösszeg"},
    {u"BAR", u"Besz.-i Ár", u"Nettó végösszeg"},
    {u"ERT", u"Érték", u"Bruttó végösszeg"},
};

// Puts the button on Panel1, so the constructor has to create that panel first.
ui::TButton* MeasureButton(TForm183* form, const String& name, const String& caption, const String& hint, int left) {
  auto* button = new ui::TButton(form);
  Place(button, form->Panel1, name, left, 8, 110, 25);
  button->SetCaption(caption);
  button->SetHint(hint);
  button->SetShowHint(true);
  return button;
}

}  // namespace

TForm183::TForm183(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm183") {
  // Matches no entry of kOpeners, which spell it "dátum kategóriák"; until an opener sets its own
  // caption, the measure buttons draw nothing.
  SetCaption(u" Számla adatok megoszlása /Dátumkategóriák szerint/ - Diagram:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(720);
  SetClientHeight(480);
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 720, 41);
  Button1 = MeasureButton(this, u"Button1", u"Előfordulás", u"Tárolt mennyiség szerint !", 8);
  // Button3 stands to the left of Button2, so the order on the panel differs from the measure
  // order. The lefts step by 114: a width of 110 and a gap of 4.
  Button3 = MeasureButton(this, u"Button3", u"Besz.-i ár", u"Besz.-i ár szerint !", 122);
  Button2 = MeasureButton(this, u"Button2", u"Ár", u"Ár szerint !", 236);
  Button4 = MeasureButton(this, u"Button4", u"Érték", u"Érték szerint !", 350);
  BitBtn1 = MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 606, 8, 106);
  Chart1 = new chart::TChart(this);
  // Fills the client area below the panel: 41 + 439 = 480.
  Place(Chart1, this, u"Chart1", 0, 41, 720, 439);
  Chart1->SetColor(ui::clWhite);
  Chart1->Legend.Visible = false;
  Chart1->Title().Bold = true;
  Chart1->View3D = true;
  Chart1->Chart3DPercent = 35;
  Chart1->AllowZoom = false;
  Series1 = new chart::TBarSeries(this);
  Series1->SetName(u"Series1");
  Series1->Marks.Visible = true;
  Series1->SetParentChart(Chart1);

  Button1->OnClick = [this](rtl::TComponent* s) { Button1Click(s); };
  Button2->OnClick = [this](rtl::TComponent* s) { Button2Click(s); };
  Button3->OnClick = [this](rtl::TComponent* s) { Button3Click(s); };
  Button4->OnClick = [this](rtl::TComponent* s) { Button4Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
}

void TForm183::Button1Click(rtl::TComponent*) { ShowMeasure(0); }
void TForm183::Button2Click(rtl::TComponent*) { ShowMeasure(1); }
void TForm183::Button3Click(rtl::TComponent*) { ShowMeasure(2); }
void TForm183::Button4Click(rtl::TComponent*) { ShowMeasure(3); }

void TForm183::DrawBars(const String& title, const String& column, const String& suffix) {
  Chart1->Title().Clear();
  Chart1->Title().Add(title);
  Chart1->Repaint();
  Series1->Clear();
  data::TDataSet& rows = *DataModule2->dsr_Stat_tmp->DataSet();
  // An earlier drawing leaves the table on its end, so without this step the next measure would
  // get no bars.
  rows.First();
  // The number counts rows read, not a stored value; an empty table leaves just the title.
  for (int n = 1; !rows.Eof(); ++n) {
    Series1->Add(FigureOf(rows.FieldByName(column)->AsString()), rtl::IntToStr(n) + suffix, ui::clRed);
    rows.Next();
  }
}

void TForm183::ShowMeasure(int index) {
  const TBarMeasure& m = kBarMeasures[index];
  // Captions may carry a leading blank, as the constructor's does, while the table's texts have
  // none.
  const String caption = rtl::Trim(Caption());
  for (const TOpener& opener : kOpeners) {
    if (caption != opener.Caption) continue;
    // For the "NVÖ" invoice opener and index 1 the title becomes "Nettó végösszeg kategória
    // szerinti megoszlás /Áfa végösszeg/", with bars from AR labelled "1. össz. kat." and so on.
    DrawBars(String(opener.Stem) + u" szerinti megoszlás /" + (opener.Invoice ? m.InvoiceText : m.FilmText) + u"/",
             m.Column, opener.Suffix);
    // DrawBars repaints before it adds the bars, so the chart is repainted once more with them in
    // place.
    Chart1->Repaint();
    break;
  }
  // Listed by measure index, not by place on the panel.
  ui::TButton* buttons[] = {Button1, Button2, Button3, Button4};
  // Runs even when no caption matched; the one disabled button marks the measure last chosen, and
  // the other three become available again.
  for (int i = 0; i < 4; ++i) buttons[i]->SetEnabled(i != index);
}

}  // namespace statistics
