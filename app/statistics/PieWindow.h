// PieWindow: the relative-to-whole chart TForm178 that every distribution and category window
// opens for one of its rows: the row against the whole of its distribution as figures and as a
// two-slice pie, for four measures (the record count and three money sums; for invoices net,
// VAT and gross). Openers do not fill the window by hand: they describe the row in a
// TPieOpening and call OpenRelativeToWhole, which runs the whole opening sequence (refusal of
// an empty whole, every label, field, button, title and slice, the modal show and, for
// invoices, the film wording given back afterwards). The window's own code only switches
// between the measures. Shares come from appbase::SharePercent.
#pragma once
#include <cstdint>

#include "app/base/ClassRegistry.h"
#include "platform/chart/Chart.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace ui {
class TBitBtn;
}

namespace data {
class TField;
class TIntegerField;
}

namespace statistics {
using rtl::String;

// The four measures of a row or of a whole: the count and the three sums (purchase price,
// price, value; for invoices net, VAT, gross). 32-bit, as the stored figures are.
struct TPieFigures {
  int32_t Elof = 0;
  int32_t Bar = 0;
  int32_t Ar = 0;
  int32_t Ert = 0;
};

// The chart titles of the four measures.
struct TPieTitles {
  String Elof, Bar, Ar, Ert;
};

// The titles every opener builds from its stem: stem + " szerinti megoszlás /" + the measure's
// name + "/", with the film names (Előfordulás, Besz.-i ár összesen, Ár összesen, Érték összesen)
// or the invoice names (Előfordulás, Nettó összesen, Áfa összesen, Bruttó összesen).
TPieTitles PieTitles(const String& stem, bool invoice);

// What an opener tells the chart about its chosen row.
struct TPieOpening {
  String Kind;        // Label1: the kind of the row, ending in ":" ("Dátum kategória:")
  String SliceLabel;  // v_dcsz: the label of the row's slice ("Dátum kat.")
  String RowName;     // Label4: the row's name
  TPieFigures Whole;  // the wholes of the four measures
  TPieFigures Row;    // the row's part of each
  TPieTitles Titles;
  bool Invoice = false;  // net, VAT and gross instead of purchase price, price and value
};

// A figure of a result column read as text: blanks around it ignored, an empty text (an empty
// sum) counts 0. Raises EConvertError for any other text that is not a 32-bit integer.
int32_t FigureOf(const String& text);
// Reads the figures of one result column's field, row after row, as FigureOf reads its text, but
// a whole number in the 32-bit range straight from its value: a walk over many rows takes no
// detour through the text.
class TFigureReader {
 public:
  explicit TFigureReader(const data::TField& field);
  int32_t Read() const;

 private:
  const data::TField& FField;
  const data::TIntegerField* FWholeNumber;
};
// Adds `value` to a running 32-bit total; a total beyond the 32-bit range raises EIntOverflow
// ("Integer overflow") instead of wrapping round to a wrong figure.
void AddFigure(int32_t& total, int32_t value);

// The opening sequence: with a whole count of 0, shows "Az eljárás nem hajtható végre !!!"
// (caption "Egészhez viszonyítás:") and answers false; otherwise fills the live TForm178 from
// `opening` on its count view, shows it modally, and after it closes sets v_szamla False and,
// for invoices, gives the money buttons back their film captions and hints. Answers true when
// the chart was shown.
bool OpenRelativeToWhole(const TPieOpening& opening);

class TForm178 : public appbase::TAppForm {
 public:
  explicit TForm178(rtl::TComponent* owner);

  // ---- public fields, written by the opener and read by the measure buttons ----
  int32_t v_all_elof = 0, v_all_bar = 0, v_all_ar = 0, v_all_ert = 0;
  int32_t v_elof = 0, v_bar = 0, v_ar = 0, v_ert = 0;
  String v_t_elof, v_t_bar, v_t_ar, v_t_ert;
  String v_dcsz;
  bool v_szamla = false;

  // ---- controls ----
  ui::TPanel* Panel1;  // upper panel: the chosen row
  ui::TLabel* Label1;  // the row's kind
  ui::TLabel* Label4;  // the row's name
  ui::TLabel* Label2;  // "Előfordulás:"
  ui::TLabel* Label5;  // the row's count
  ui::TLabel* Label3;  // "Egészhez viszonyítva [%]:"
  ui::TLabel* Label6;  // the count's share
  chart::TChart* Chart1;
  chart::TPieSeries* Series1;
  ui::TPanel* Panel2;  // side panel: the measure shown
  ui::TLabel* Label7;  // the measure's name
  ui::TLabel* Label8;  // "Össz.:"
  ui::TLabel* Label11;  // the whole
  ui::TLabel* Label9;  // "Akt.:"
  ui::TLabel* Label12;  // the part
  ui::TLabel* Label10;  // "Eg. v. [%]:"
  ui::TLabel* Label13;  // the part's share
  ui::TButton* Button1;  // count
  ui::TButton* Button2;  // purchase price / net
  ui::TButton* Button3;  // price / VAT
  ui::TButton* Button4;  // value / gross
  ui::TBitBtn* BitBtn1;  // "Befejezés"

  // ---- the measure buttons ----
  void Button1Click(rtl::TComponent* sender);
  void Button2Click(rtl::TComponent* sender);
  void Button3Click(rtl::TComponent* sender);
  void Button4Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);

  // ---- the opening sequence's steps on this window (OpenRelativeToWhole runs them) ----
  // Steps 3 to 11: every label, field, button, title and slice, on the count view.
  void Fill(const TPieOpening& opening);
  // Step 13 for invoices: v_szamla False, the money buttons' film captions and hints.
  void GiveBackFilmWording();

 private:
  // Shows measure `index` (0 count, 1 to 3 the sums): its name, figures, title and slices, and
  // disables its button.
  void ShowMeasure(int index);
  // The two slices of a share: the row's in blue, "Egyéb" in red.
  void DrawSlices(int share);
};

}  // namespace statistics
