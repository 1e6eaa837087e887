// LendingStats: the lending distributions, their pie and the lending-day figures.
#include "app/statistics/LendingStats.h"

#include <cmath>
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/Share.h"
#include "app/base/WindowParts.h"
#include "app/statistics/PieWindow.h"
#include "app/statistics/StatParts.h"
#include "components/DozTable.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"
#include "platform/ui/Dialogs.h"

namespace statistics {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;

namespace {

// Groups the lendings by film title or borrower, shows one group's share of the whole as a pie,
// and measures how long closed lendings lasted. For the distributions, showing the window adds up
// the group counts and writes the total to Label2, which a double click reads back to work out the
// share and fill TForm176. TForm173 uses no grouped query: on request it walks the lending records
// themselves and sorts each into open, closed or badly dated.
const TLendingMember kLendingMembers[] = {
    {u"TForm174", u"CIM", u" Kölcsönzés adatok megoszlása /Film címe szerint/:", u"Cím", u"Cím",
     u" Kölcsönzések száma /cím alapján/:", u"Cím:"},
    {u"TForm175", u"KINEK", u" Kölcsönzés adatok megoszlása /Kölcsönző személy szerint/:", u"Kölcsönző személy",
     u"Kölcsönző személy", u" Kölcsönzések száma /Személy alapján/:", u"Személy:"},
};

constexpr char16_t kDaysCaption[] = u" Kölcsönzési napok átlaga:";

}  // namespace

// TForm174 and TForm175 take entries 0 and 1, and each keeps a reference into this static table.
std::span<const TLendingMember> LendingMembers() { return kLendingMembers; }

// ---- the lending distributions ----

TLendingDistributionForm::TLendingDistributionForm(rtl::TComponent* owner, const TLendingMember& member)
    : appbase::TAppForm(owner, member.ClassName), FMember(member) {
  SetUpStatForm(this, member.Caption, 460, 360);
  const String field = member.Field;
  const std::vector<String> sql = GroupedSql(field, u"", u"KOA_data");
  // Unlike the film and invoice distributions, no filter is passed here, so the total built on
  // showing takes in each group of the query.
  Query1 = MakeQuery1(this, {sql[0], sql[1], sql[2]});
  DataSource1 = new data::TDataSource(this);
  DataSource1->SetName(u"DataSource1");
  DataSource1->SetDataSet(Query1);
  // Set before the grid is built, which takes a pointer to this text; showing and double click
  // read the count by the same name. For KINEK it is CKINEK.
  FCountColumn = u"C" + field;
  Label1 = MakeLabel(this, this, u"Label1", u"Kölcsönzések száma összesen", 8, 12, 200);
  Label2 = MakeLabel(this, this, u"Label2", u"0", 216, 12, 60);
  DBGrid1 = ResultGrid(this, u"DBGrid1", 8, 36, 444, 282,
                       {{member.Field, member.ValueTitle, 290}, {FCountColumn.c_str(), u"Kölcs.-ek száma", 110, true}},
                       DataSource1);
  const String hint = u"Dupla click: " + String(member.HintName) + u" az egészhez viszonyítva";
  DBGrid1->SetHint(hint + u"|" + hint + u" !");
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 352, 326, 100);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { DBGrid1DblClick(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Label2 gets the number of lendings, not of groups: three titles lent 2, 3 and 5 times give 10.
void TLendingDistributionForm::FormShow(rtl::TComponent*) {
  Query1->SetActive(true);
  // Cleared on each showing, otherwise a second showing would add to the first one's total.
  Total = 0;
  WithControlsDisabled(*Query1, [&] {
    // The field object follows the query's current row, so one lookup serves the whole walk.
    data::TField* count = Query1->FieldByName(FCountColumn);
    for (Query1->First(); !Query1->Eof(); Query1->Next()) AddFigure(Total, FigureOf(count->AsString()));
    // Leaves the grid on its first row, which is also the row a double click would use at once.
    Query1->First();
  });
  Label2->SetCaption(rtl::IntToStr(Total));
}

void TLendingDistributionForm::FormClose(rtl::TComponent*, ui::TCloseAction&) { Query1->SetActive(false); }

void TLendingDistributionForm::DBGrid1DblClick(rtl::TComponent*) {
  const int32_t total = FigureOf(Label2->Caption());
  // Stops before a share of zero is worked out; with no lendings there is also no current row to
  // read.
  if (total == 0) {
    ui::MessageBox(u"Az eljárás nem hajtható végre !!!", u"Egészhez viszonyítás:", ui::MB_OK);
    return;
  }
  // The grid and this read share Query1, so its current row is the one selected in the grid.
  const int32_t count = FigureOf(Query1->FieldByName(FCountColumn)->AsString());
  auto* pie = appbase::Find<TForm176>(u"TForm176");
  // The pie window must already exist to be found by name; without it the double click ends with
  // nothing shown.
  if (!pie) return;
  // Both distributions fill the same pie window, so caption and chart are set afresh each time,
  // before it is shown.
  pie->SetCaption(FMember.PieCaption);
  const int share = appbase::SharePercent(count, total);
  // The title and the slice use the same whole percentage, so they agree: 3 lendings of 12 give 25
  // in both.
  ShowShare(*pie->Chart1, u"Kölcsönzések számának aránya - " + rtl::IntToStr(share) + u"%", share,
            FMember.SliceLabel, u"Egyéb:");
  pie->ShowModal();
}

// ---- the lending pie ----

TForm176::TForm176(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm176") {
  SetUpStatForm(this, u"Form176", 338, 201);
  Panel1 = new ui::TPanel(this);
  appbase::Place(Panel1, this, u"Panel1", 0, 0, 338, 201);
  Panel1->BevelInner = ui::bvLowered;
  Chart1 = MakePieChart(this, Panel1, 4, 4, 330, 193);
  Chart1->Title().Add(u"DOZChart");
  Chart1->SetColor(ui::RGB(0x9C, 0xE6, 0x9C));  // the design's green background
  // The cast is not checked at run time, so it relies on MakePieChart giving the chart a pie
  // series.
  Series1 = static_cast<chart::TPieSeries*>(Chart1->Series());
}

// ---- the lending-day figures ----

bool LendingDays(const String& taken, const String& returned, int64_t& days) {
  rtl::TDateTime from = 0, to = 0;
  // Fixed settings make the reading of the stored texts independent of the user's regional
  // settings.
  const rtl::TFormatSettings& hungarian = rtl::TFormatSettings::Hungarian();
  // On failure days is left untouched, so a caller must test the result before using it.
  if (!rtl::TryStrToDate(rtl::Trim(taken), from, hungarian) || !rtl::TryStrToDate(rtl::Trim(returned), to, hungarian))
    return false;
  // The whole part of a TDateTime is its day number, so the floor drops any time of day: 100.75
  // and 103.25 are 3 days apart. The order of the dates does not matter, and a return on the same
  // day gives 0.
  days = std::llabs(static_cast<int64_t>(std::floor(to)) - static_cast<int64_t>(std::floor(from)));
  return true;
}

TForm173::TForm173(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm173") {
  SetUpStatForm(this, kDaysCaption, 360, 250);
  const char16_t* captions[] = {u"Tárolt kölcsönzés adatok száma:",  u"Nyitott kölcsönzés adatok száma:",
                                u"Lezárult kölcsönzés adatok száma:", u"Legkisebb kölcsönzési idő [nap]:",
                                u"Legnagyobb kölcsönzési idő [nap]:", u"Átlagos kölcsönzési idő [nap]:"};
  // The addresses of the members let the loop store each new label in its named field. Captions,
  // fixed labels and figures pair up by index, so the three lists must keep the same order.
  ui::TLabel** fixed[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6};
  ui::TLabel** values[] = {&Label7, &Label8, &Label9, &Label10, &Label11, &Label12};
  for (int i = 0; i < 6; ++i) {
    // Rows stand 24 apart, with 14 more from the fourth on: the third is at 60 and the fourth at
    // 98. Bevel1, at 80, fills that gap between the counts and the day figures.
    const int top = 12 + i * 24 + (i >= 3 ? 14 : 0);
    *fixed[i] = MakeLabel(this, this, u"Label" + rtl::IntToStr(i + 1), captions[i], 12, top, 230);
    *values[i] = MakeLabel(this, this, u"Label" + rtl::IntToStr(i + 7), u"0", 250, top, 96);
    (*values[i])->Alignment = data::taRightJustify;
  }
  Bevel1 = new ui::TBevel(this);
  appbase::Place(Bevel1, this, u"Bevel1", 12, 12 + 3 * 24 - 4, 334, 2);
  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Adatgyűjtés", u"Adatgyűjtés és elemzés !", 12, 212, 110);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 246, 212, 100);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm173::FormShow(rtl::TComponent*) {
  // Wipes the figures of an earlier run, as they are worked out only when the button is pressed.
  for (ui::TLabel* label : {Label7, Label8, Label9, Label10, Label11, Label12}) label->SetCaption(u"0");
  // With no lending passing, the button stays off and the zeros stand.
  BitBtn2->SetEnabled(appbase::PassingCount(*DataModule2->tbl_KOA_data) != 0);
}

void TForm173::BitBtn2Click(rtl::TComponent*) {
  data::TDataSet& lendings = *DataModule2->dsr_KOA_data->DataSet();
  const int count = appbase::PassingCount(lendings);
  int64_t open = 0, closed = 0, sum = 0, shortest = 0, longest = 0;
  int bad = 0;
  WithControlsDisabled(lendings, [&] {
    data::TField* taken = lendings.FieldByName(u"EDAT");
    data::TField* returnedField = lendings.FieldByName(u"VDAT");
    for (lendings.First(); !lendings.Eof(); lendings.Next()) {
      const String returned = returnedField->AsString();
      // An empty return date means the lending is still open. This test comes before the date
      // check, which would otherwise count it as a bad date.
      if (rtl::Trim(returned).empty()) {
        ++open;
        continue;
      }
      int64_t days = 0;
      if (!LendingDays(taken->AsString(), returned, days)) {
        ++bad;  // a stored date that is no date: left out of the figures, reported below
        continue;
      }
      // The first closed lending sets both limits; starting from 0, shortest could never rise
      // above 0. This has to run before closed is raised.
      if (closed == 0) shortest = longest = days;
      ++closed;
      sum += days;
      if (days < shortest) shortest = days;
      if (days > longest) longest = days;
    }
  });
  Label7->SetCaption(rtl::IntToStr(count));
  Label8->SetCaption(rtl::IntToStr(open));
  Label9->SetCaption(rtl::IntToStr(closed));
  Label10->SetCaption(rtl::IntToStr(shortest));
  Label11->SetCaption(rtl::IntToStr(longest));
  // Keeps the division away from a count of 0; a sum of 0 gives an average of 0 anyway.
  const bool average = closed != 0 && sum != 0;
  // In the default rounding mode halves go to the even number: 5 days over 2 lendings show 2, and
  // 7 over 2 show 4.
  Label12->SetCaption(rtl::IntToStr(average ? static_cast<int64_t>(std::nearbyint(static_cast<double>(sum) / closed)) : 0));
  // Reported after the labels are set, so the figures are already in place when the message
  // appears.
  if (bad > 0)
    ui::MessageBox(u"Hibás dátumú kölcsönzés adatok kihagyva: " + rtl::IntToStr(bad) + u" db !!!",
                   u"Kölcsönzési napok átlaga:", ui::MB_OK);
}

}  // namespace statistics
