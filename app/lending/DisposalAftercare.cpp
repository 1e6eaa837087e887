// DisposalAftercare: deleting disposed films and withdrawing their flags.
#include "app/lending/DisposalAftercare.h"

#include "app/base/DataModule.h"
#include "app/base/Share.h"
#include "app/base/WindowParts.h"
#include "app/lending/LendingWindows.h"
#include "app/lending/OneTransaction.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Dialogs.h"

namespace lending {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;
using components::TDozTable;

namespace {

// What a run changes for its work, given back when it ends: the hourglass, v_sez, the film
// table's filter, the lending table's filter and index.
class TAftercareRun {
 public:
  TAftercareRun()
      : FSez(DataModule2->v_sez), FFilmFilter(DataModule2->tbl_F_Data->Filter()),
        FFilmFiltered(DataModule2->tbl_F_Data->Filtered()) {
    ui::Screen->SetCursor(ui::crHourGlass);
    FLendings.Save(*DataModule2->tbl_KOA_data);
  }
  ~TAftercareRun() {
    try {
      DataModule2->v_sez = FSez;
      TDozTable& film = *DataModule2->tbl_F_Data;
      film.SetFilterText(FFilmFilter);
      film.SetFiltered(FFilmFiltered);
      FLendings.Restore(*DataModule2->tbl_KOA_data);
    } catch (...) {
      ui::Application->HandleException(std::current_exception());
    }
    ui::Screen->SetCursor(ui::crDefault);
  }
  TAftercareRun(const TAftercareRun&) = delete;
  TAftercareRun& operator=(const TAftercareRun&) = delete;

 private:
  bool FSez;
  String FFilmFilter;
  bool FFilmFiltered;
  TSavedView FLendings;
};

// The lending table on the lendings a disposal run closed for the current film.
TDozTable& ClosedLendingsOfCurrentFilm() {
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  koa.SetFilterText(ClosedByDisposalFilter(DataModule2->tbl_F_Data->FieldByName(u"CIM")->AsString()));
  koa.SetFiltered(true);
  return koa;
}

}  // namespace

String ClosedByDisposalFilter(const String& title) {
  return u"CIM = " + appbase::QuotedFilterText(title) + u" AND SELEJT = " + appbase::QuotedFilterText(u"Y");
}

TAftercareForm::TAftercareForm(rtl::TComponent* owner, const String& className, const TTexts& texts, bool withdraw)
    : appbase::TAppForm(owner, className), FTexts(texts), FWithdraw(withdraw) {
  SetCaption(texts.Caption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(640);
  SetClientHeight(230);
  GroupBox1 = new ui::TGroupBox(this);
  Place(GroupBox1, this, u"GroupBox1", 8, 8, 624, 52);
  GroupBox1->SetCaption(u" Kölcsönzés rekordok ");
  CheckBox1 = new ui::TCheckBox(this);
  Place(CheckBox1, GroupBox1, u"CheckBox1", 12, 22, 604, 17);
  CheckBox1->SetCaption(texts.CheckCaption);
  CheckBox1->SetChecked(true);
  GroupBox2 = new ui::TGroupBox(this);
  Place(GroupBox2, this, u"GroupBox2", 8, 68, 624, 116);
  GroupBox2->SetCaption(u" Eljárás ");
  Label1 = MakeLabel(this, GroupBox2, u"Label1", u"Törölt film adatok:", 12, 22, 180);
  Label3 = MakeLabel(this, GroupBox2, u"Label3", u"0", 196, 22, 80);
  Label2 = MakeLabel(this, GroupBox2, u"Label2", texts.LendingsLabel, 12, 44, 180);
  Label4 = MakeLabel(this, GroupBox2, u"Label4", u"0", 196, 44, 80);
  Label5 = MakeLabel(this, GroupBox2, u"Label5", u"Elkészült:", 12, 66, 180);
  Label6 = MakeLabel(this, GroupBox2, u"Label6", u"0%", 196, 66, 80);
  ProgressBar1 = new ui::TProgressBar(this);
  Place(ProgressBar1, GroupBox2, u"ProgressBar1", 12, 90, 600, 16);
  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Indul", texts.RunHint, 8, 196, 100);
  BitBtn3 = MakeBitBtn(this, this, u"BitBtn3", u"Alaphelyzet", u"Értékek alaphelyzetbe állítása !", 116, 196, 100);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 532, 196, 100);
  CheckBox1->OnClick = [this](rtl::TComponent* s) { CheckBox1Click(s); };
  CheckBox1->OnKeyPress = [this](rtl::TComponent*, char16_t& key) {
    if (key != u'\r') return;
    key = 0;
    CheckBox1->SetChecked(!CheckBox1->Checked());
  };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TAftercareForm::FormShow(rtl::TComponent* sender) { BitBtn3Click(sender); }

void TAftercareForm::BitBtn3Click(rtl::TComponent*) {
  CheckBox1->SetChecked(true);
  Label2->SetEnabled(true);
  Label4->SetEnabled(true);
  Label3->SetCaption(u"0");
  Label4->SetCaption(u"0");
  Label6->SetCaption(u"0%");
  ProgressBar1->SetPosition(0);
}

void TAftercareForm::CheckBox1Click(rtl::TComponent*) {
  Label2->SetEnabled(CheckBox1->Checked());
  Label4->SetEnabled(CheckBox1->Checked());
}

void TAftercareForm::ShowProgress(int films, int lendings, int total) {
  Label3->SetCaption(rtl::IntToStr(films));
  Label4->SetCaption(rtl::IntToStr(lendings));
  Label6->SetCaption(rtl::IntToStr(appbase::SharePercent(films, total)) + u"%");
  ProgressBar1->SetPosition(films);
  for (ui::TControl* control : std::initializer_list<ui::TControl*>{Label3, Label4, Label6, ProgressBar1})
    control->Repaint();
}

int TAftercareForm::DeleteFilm() {
  int lendings = 0;
  if (CheckBox1->Checked()) {
    TDozTable& koa = ClosedLendingsOfCurrentFilm();
    for (koa.First(); !koa.IsEmpty(); koa.First()) {
      koa.Delete();
      ++lendings;
    }
  }
  DataModule2->tbl_F_Data->Delete();
  return lendings;
}

int TAftercareForm::WithdrawFlag() {
  TDozTable& film = *DataModule2->tbl_F_Data;
  int lendings = 0;
  if (CheckBox1->Checked()) {
    TDozTable& koa = ClosedLendingsOfCurrentFilm();
    if (!koa.IsEmpty()) {
      koa.Last();  // the latest closing day, on the VDAT index
      koa.Edit();
      koa.FieldByName(u"VDAT")->SetAsString(u"");
      koa.FieldByName(u"SELEJT")->SetAsString(u"");
      koa.Post();
      film.Edit();
      film.FieldByName(u"KOLCS")->SetAsString(u"Y");
      film.Post();
      lendings = 1;
    }
  }
  film.Edit();
  film.FieldByName(u"SELEJT")->SetAsString(u"");
  film.Post();
  return lendings;
}

void TAftercareForm::BitBtn2Click(rtl::TComponent*) {
  TAftercareRun run;
  TDozTable& film = *DataModule2->tbl_F_Data;
  if (FWithdraw) DataModule2->tbl_KOA_data->SetIndexName(u"VDAT");
  film.SetFilterText(SDisposedFilmsFilter);
  film.SetFiltered(true);
  if (film.IsEmpty()) {
    ui::MessageBox(u"Nincsenek selejtezettként megjelölt filmek !!!", FTexts.EmptyCaption, ui::MB_OK);
    return;
  }
  DataModule2->v_sez = true;
  // Counted by a walk when the table cannot tell the count under its filter.
  const int total = appbase::PassingCount(film);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(total);
  int films = 0, lendings = 0;
  // The whole run is one transaction: an error or a crash leaves every flagged film with its
  // lendings as they were. Each film leaves the flagged set, so the next one is always the first.
  InOneTransaction({&film, DataModule2->tbl_KOA_data}, [&] {
    for (film.First(); !film.IsEmpty(); film.First()) {
      lendings += FWithdraw ? WithdrawFlag() : DeleteFilm();
      ++films;
      ShowProgress(films, lendings, total);
    }
  });
}

TForm225::TForm225(rtl::TComponent* owner)
    : TAftercareForm(owner, u"TForm225",
                     {u" Selejtezettként jelölt filmek törlése:", u"Törlés végrehajtása !",
                      u"A filmhez tartozó, selejtezéskor lezárásra került nyitott kölcsönzés adatok egyidejű törlése.",
                      u"Törölt kölcsönzés adatok:", u"Selejtezett filmek törlése:"},
                     false) {}

TForm226::TForm226(rtl::TComponent* owner)
    : TAftercareForm(owner, u"TForm226",
                     {u" Selejtezett jelölés eltávolítása a filmekről:", u"Jelölés eltávolítás végrehajtása !",
                      u"A filmhez tartozó, selejtezéskor lezárásra került nyitott kölcsönzés adatok egyidejű "
                      u"visszaállítása.",
                      u"Kölcsönzés adatok visszaállítva:", u"Selejtezett jelölés eltávolítása:"},
                     true) {}

}  // namespace lending
