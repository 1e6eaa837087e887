// PieWindow: the relative-to-whole chart and its opening sequence.
#include "app/statistics/PieWindow.h"

#include <cstdint>

#include "app/base/Share.h"
#include "app/base/WindowParts.h"
#include "platform/data/Fields.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"

namespace statistics {
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;

namespace {

// Shows a chosen row against its whole, as figures and as a two-slice pie, for one of four
// measures at a time. OpenRelativeToWhole leads the sequence: it refuses a zero count, finds the
// live TForm178, lets Fill copy the opening into the form's fields, and waits in the modal show.
// Meanwhile the measure buttons call ShowMeasure, which picks the fields through kMeasures and
// redraws. The form is used again for later openings, so invoice wording has to be taken back
// after the show. Separate helpers turn result columns into 32-bit figures and add them up with a
// range check.
constexpr char16_t kOther[] = u"Egyéb";

// One measure of the chart: its names, its button's texts, and where its figures and title live.
struct TMeasure {
  const char16_t* FilmName;
  const char16_t* InvoiceName;
  const char16_t* FilmCaption;  // the button's caption and hint after any invoice view
  const char16_t* FilmHint;
  const char16_t* InvoiceHint;
  // Pointers to members name a field without a form; ShowMeasure applies them to itself, so the
  // constant table always leads to the values the last Fill stored.
  int32_t TForm178::*Whole;
  int32_t TForm178::*Part;
  String TForm178::*Title;
};

// The position is the measure number used by ShowMeasure and the button handlers: 0 for the count,
// 1 to 3 for the sums. Fill and GiveBackFilmWording reword only entries 1 to 3, so the empty
// invoice hint of entry 0 is not used.
const TMeasure kMeasures[4] = {
    {u"Előfordulás", u"Előfordulás", u"Előfordulás", u"Diagram előfordulás szerint !", u"",
     &TForm178::v_all_elof, &TForm178::v_elof, &TForm178::v_t_elof},
    {u"Besz.-i Ár", u"Nettó összesen", u"Besz.-i Ár", u"Diagram beszerzési ár szerint !",
     u"Diagram nettó végösszeg szerint !", &TForm178::v_all_bar, &TForm178::v_bar, &TForm178::v_t_bar},
    {u"Ár", u"Áfa összesen", u"Ár", u"Diagram ár szerint !", u"Diagram Áfa végösszeg szerint !",
     &TForm178::v_all_ar, &TForm178::v_ar, &TForm178::v_t_ar},
    {u"Érték", u"Bruttó összesen", u"Érték", u"Diagram érték szerint !", u"Diagram bruttó végösszeg szerint !",
     &TForm178::v_all_ert, &TForm178::v_ert, &TForm178::v_t_ert},
};

// Panel2 must exist before this is called, as it becomes the button's parent; the form is the
// owner.
ui::TButton* MeasureButton(TForm178* form, const String& name, const String& caption, const String& hint, int top) {
  auto* button = new ui::TButton(form);
  Place(button, form->Panel2, name, 10, top, 128, 25);
  button->SetCaption(caption);
  button->SetHint(hint);
  button->SetShowHint(true);
  return button;
}

}  // namespace

// The braces fill TPieTitles by position, so the order must stay count, Bar, Ar, Ert. The stem
// "Dátum" gives "Dátum szerinti megoszlás /Előfordulás/" as the first title.
TPieTitles PieTitles(const String& stem, bool invoice) {
  const String head = stem + u" szerinti megoszlás /";
  if (invoice)
    return {head + u"Előfordulás/", head + u"Nettó összesen/", head + u"Áfa összesen/", head + u"Bruttó összesen/"};
  return {head + u"Előfordulás/", head + u"Besz.-i ár összesen/", head + u"Ár összesen/", head + u"Érték összesen/"};
}

int32_t FigureOf(const String& text) {
  const String trimmed = rtl::Trim(text);
  return trimmed.empty() ? 0 : rtl::StrToInt(trimmed);
}

// The field's type is tested once here, not at every record. The reader keeps only a reference, so
// the field must outlive it.
TFigureReader::TFigureReader(const data::TField& field)
    : FField(field), FWholeNumber(dynamic_cast<const data::TIntegerField*>(&field)) {}

int32_t TFigureReader::Read() const {
  if (FWholeNumber != nullptr) {
    int64_t value = 0;
    // A field that yields no value counts as 0, just as FigureOf counts an empty text.
    if (!FWholeNumber->ReadValue(value)) return 0;
    // A value outside the range, such as 2147483648, is not cut down to 32 bits but falls through
    // to the text path, where FigureOf raises its conversion error.
    if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
  }
  return FigureOf(FField.AsString());
}

void AddFigure(int32_t& total, int32_t value) {
  // The sum of two 32-bit numbers always fits in 64 bits, so the test below sees the true result:
  // 2147483647 + 1 gives 2147483648 and raises. `total` is assigned only after the test and keeps
  // its old value when this throws.
  const int64_t sum = static_cast<int64_t>(total) + value;
  if (sum < INT32_MIN || sum > INT32_MAX) throw rtl::EIntOverflow(String(u"Integer overflow"));
  total = static_cast<int32_t>(sum);
}

bool OpenRelativeToWhole(const TPieOpening& opening) {
  // Only the count decides on refusal. A money sum of 0 with a count above 0 is let through, and
  // ShowMeasure copes with it.
  if (opening.Whole.Elof == 0) {
    ui::MessageBox(u"Az eljárás nem hajtható végre !!!", u"Egészhez viszonyítás:", ui::MB_OK);
    return false;
  }
  auto* form = appbase::Find<TForm178>(u"TForm178");
  // Without a live form the answer is also false, but no message appears.
  if (!form) return false;
  form->Fill(opening);
  form->ShowModal();
  // ShowModal returns only once the window is closed, so the wording changes after the user has
  // finished with it.
  form->v_szamla = false;
  if (opening.Invoice) form->GiveBackFilmWording();
  return true;
}

// Builds the window with its film wording; the captions left empty here are set by Fill and
// ShowMeasure at each opening.
TForm178::TForm178(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm178") {
  SetCaption(u" Egészhez viszonyítás:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(640);
  SetClientHeight(440);

  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 640, 56);
  Label1 = MakeLabel(this, Panel1, u"Label1", u"", 8, 8, 170);
  Label4 = MakeLabel(this, Panel1, u"Label4", u"", 180, 8, 450);
  Label2 = MakeLabel(this, Panel1, u"Label2", u"Előfordulás:", 8, 32, 80);
  Label5 = MakeLabel(this, Panel1, u"Label5", u"", 90, 32, 90);
  Label3 = MakeLabel(this, Panel1, u"Label3", u"Egészhez viszonyítva [%]:", 180, 32, 160);
  Label6 = MakeLabel(this, Panel1, u"Label6", u"", 342, 32, 60);

  // Apart from the white colour, the chart and its series get the same settings as in
  // MakePieChart, so a change of the common look concerns both places.
  Chart1 = new chart::TChart(this);
  Place(Chart1, this, u"Chart1", 0, 56, 488, 384);
  Chart1->SetColor(ui::clWhite);
  Chart1->Legend.Visible = false;
  Chart1->View3D = true;
  Chart1->Chart3DPercent = 35;
  Chart1->AxisVisible = false;
  Chart1->AllowZoom = false;
  Chart1->AllowPanning = false;
  Chart1->Title().Bold = true;
  Chart1->Title().Underline = true;
  Series1 = new chart::TPieSeries(this);
  Series1->SetName(u"Series1");
  Series1->Marks.Visible = true;
  Series1->Marks.Arrow = true;
  Series1->SetParentChart(Chart1);

  Panel2 = new ui::TPanel(this);
  Place(Panel2, this, u"Panel2", 488, 56, 152, 384);
  Label7 = MakeLabel(this, Panel2, u"Label7", u"", 6, 10, 140);
  Label7->Alignment = data::taCenter;
  Label7->SetFont({.Bold = true});
  Label8 = MakeLabel(this, Panel2, u"Label8", u"Össz.:", 10, 40, 70);
  Label11 = MakeLabel(this, Panel2, u"Label11", u"", 80, 40, 66);
  Label9 = MakeLabel(this, Panel2, u"Label9", u"Akt.:", 10, 62, 70);
  Label12 = MakeLabel(this, Panel2, u"Label12", u"", 80, 62, 66);
  Label10 = MakeLabel(this, Panel2, u"Label10", u"Eg. v. [%]:", 10, 84, 70);
  Label13 = MakeLabel(this, Panel2, u"Label13", u"", 80, 84, 66);
  Button1 = MeasureButton(this, u"Button1", u"Előfordulás", u"Diagram előfordulás szerint !", 130);
  // This hint is worded differently from the FilmHint in kMeasures, which takes its place once an
  // invoice view has been closed.
  Button2 = MeasureButton(this, u"Button2", u"Besz.-i Ár", u"Diagram besz.-i ár szerint !", 162);
  Button3 = MeasureButton(this, u"Button3", u"Ár", u"Diagram ár szerint !", 194);
  Button4 = MeasureButton(this, u"Button4", u"Érték", u"Diagram érték szerint !", 226);
  BitBtn1 = MakeBitBtn(this, Panel2, u"BitBtn1", u"Befejezés", u"Befejezés !", 10, 346, 128);

  Button1->OnClick = [this](rtl::TComponent* s) { Button1Click(s); };
  Button2->OnClick = [this](rtl::TComponent* s) { Button2Click(s); };
  Button3->OnClick = [this](rtl::TComponent* s) { Button3Click(s); };
  Button4->OnClick = [this](rtl::TComponent* s) { Button4Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
}

// The number passed is the index into kMeasures and must match the button's place in the array in
// ShowMeasure.
void TForm178::Button1Click(rtl::TComponent*) { ShowMeasure(0); }
void TForm178::Button2Click(rtl::TComponent*) { ShowMeasure(1); }
void TForm178::Button3Click(rtl::TComponent*) { ShowMeasure(2); }
void TForm178::Button4Click(rtl::TComponent*) { ShowMeasure(3); }
void TForm178::BitBtn1Click(rtl::TComponent*) { Close(); }

void TForm178::Fill(const TPieOpening& opening) {
  // This is the share of the count for the upper panel, which stays as it is while the buttons
  // switch the measure below.
  const int share = appbase::SharePercent(opening.Row.Elof, opening.Whole.Elof);
  Label1->SetCaption(opening.Kind);
  v_dcsz = opening.SliceLabel;
  Label4->SetCaption(opening.RowName);
  Label5->SetCaption(rtl::IntToStr(opening.Row.Elof));
  Label6->SetCaption(rtl::IntToStr(share));
  v_all_elof = opening.Whole.Elof;
  v_all_bar = opening.Whole.Bar;
  v_all_ar = opening.Whole.Ar;
  v_all_ert = opening.Whole.Ert;
  v_elof = opening.Row.Elof;
  v_bar = opening.Row.Bar;
  v_ar = opening.Row.Ar;
  v_ert = opening.Row.Ert;
  // The order matches entries 1 to 3 of kMeasures, hence the i + 1. For films nothing is reworded,
  // which relies on the buttons still bearing the film captions from the constructor or from
  // GiveBackFilmWording.
  ui::TButton* money[] = {Button2, Button3, Button4};
  if (opening.Invoice)
    for (int i = 0; i < 3; ++i) money[i]->SetCaption(kMeasures[i + 1].InvoiceName);
  v_t_elof = opening.Titles.Elof;
  v_t_bar = opening.Titles.Bar;
  v_t_ar = opening.Titles.Ar;
  v_t_ert = opening.Titles.Ert;
  v_szamla = opening.Invoice;
  // Must come after the assignments above: it reads the figures, the title, v_dcsz for the slice
  // label, and v_szamla to choose between the film and the invoice name.
  ShowMeasure(0);
  if (opening.Invoice)
    for (int i = 0; i < 3; ++i) money[i]->SetHint(kMeasures[i + 1].InvoiceHint);
}

void TForm178::GiveBackFilmWording() {
  v_szamla = false;
  ui::TButton* money[] = {Button2, Button3, Button4};
  for (int i = 0; i < 3; ++i) {
    money[i]->SetCaption(kMeasures[i + 1].FilmCaption);
    money[i]->SetHint(kMeasures[i + 1].FilmHint);
  }
}

void TForm178::ShowMeasure(int index) {
  // The index is not checked and must be 0 to 3.
  const TMeasure& m = kMeasures[index];
  const int32_t whole = this->*m.Whole;
  const int32_t part = this->*m.Part;
  // A money whole of 0 has no share: SharePercent answers 0, so the view shows "0" and a 0/100
  // pie instead of dividing by zero.
  const int share = appbase::SharePercent(part, whole);
  Label7->SetCaption(v_szamla ? m.InvoiceName : m.FilmName);
  Label11->SetCaption(rtl::IntToStr(whole));
  Label12->SetCaption(rtl::IntToStr(part));
  Label13->SetCaption(rtl::IntToStr(share));
  Chart1->Title().Clear();
  Chart1->Title().Add(this->*m.Title);
  Chart1->Repaint();
  DrawSlices(share);
  ui::TButton* buttons[] = {Button1, Button2, Button3, Button4};
  // Disables the button of the measure on view and enables the other three again, including the
  // one disabled by the previous call.
  for (int i = 0; i < 4; ++i) buttons[i]->SetEnabled(i != index);
}

void TForm178::DrawSlices(int share) {
  // Without clearing, the slices of the previous measure would stay in the pie. The two new ones
  // add up to 100: a share of 25 leaves 75 for the rest.
  Series1->Clear();
  Series1->Add(share, v_dcsz, ui::clBlue);
  Series1->Add(100 - share, kOther, ui::clRed);
}

}  // namespace statistics
