// DisposalLog: the disposal log window and its date filter.
#include "app/lending/DisposalLog.h"

#include "app/base/DataModule.h"
#include "app/base/ClassRegistry.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/RegistryFields.h"
#include "components/DozTable.h"
#include "platform/data/DataSet.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Dialogs.h"

namespace lending {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;

namespace {

constexpr char16_t kOn[] = u"Bekapcsolva";
constexpr char16_t kOff[] = u"Kikapcsolva";

void SetUpForm(ui::TForm* form, const String& caption, int width, int height) {
  form->SetCaption(caption);
  form->BorderStyle = ui::bsSingle;
  form->Position = ui::poScreenCenter;
  form->SetClientWidth(width);
  form->SetClientHeight(height);
}

ui::TEdit* DayEdit(ui::TForm* form, ui::TWinControl* parent, const String& name, int left, int top) {
  auto* edit = new ui::TEdit(form);
  Place(edit, parent, name, left, top, 84, 21);
  edit->SetMaxLength(10);
  edit->EnterMovesFocus = true;
  return edit;
}

}  // namespace

String LogDateFilter(const String& start, const String& end) {
  return u"SDAT >= " + appbase::QuotedFilterText(start) + u"AND SDAT <= " + appbase::QuotedFilterText(end);
}

// ---- the log window ----

TForm227::TForm227(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm227") {
  SetUpForm(this, u" Selejtezési napló:", 940, 372);
  Edit1 = DayEdit(this, this, u"Edit1", 8, 9);
  Edit1->SetHint(u"Keresendő selejtezési dátum !");
  Edit1->SetShowHint(true);
  SpeedButton2 = appbase::MakeSpeedButton(this, this, u"SpeedButton2", u"Sz",
                                          u"Napló szűrése|Napló szűrése !", 104, 30);
  SpeedButton1 = appbase::MakeSpeedButton(this, this, u"SpeedButton1", u"Ny",
                                          u"Napló nyomtatása|Napló nyomtatása !", 138, 30);
  Label1 = MakeLabel(this, this, u"Label1", u"Tárolt selejtezési inf.-ók száma", 190, 12, 196);
  Label2 = MakeLabel(this, this, u"Label2", u"0", 390, 12, 60);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 832, 8, 100);
  DBGrid1 = masterdata::parts::Grid(this, this, u"DBGrid1", 8, 44, 924, 320,
                                    {{u"SDAT", u"Selejtezés dátuma", 124, true},
                                     {u"FELTA", u"Feltétel-1", 100},
                                     {u"FELTB", u"Feltétel-2", 100},
                                     {u"FELTC", u"Feltétel-3", 160},
                                     {u"EXPALL", u"Export állomány", 170},
                                     {u"DB", u"Selejtezve", 70, true},
                                     {u"BAR", u"Besz.-i ár", 70, true},
                                     {u"AR", u"Ár", 60, true},
                                     {u"ERT", u"Érték", 60, true}});
  if (DataModule2) DBGrid1->SetDataSource(DataModule2->dsr_S_Naplo);
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm227::FormShow(rtl::TComponent*) {
  Edit1->SetText(u"");
  Label2->SetCaption(masterdata::CountText(*DataModule2->tbl_S_Naplo));
}

void TForm227::Edit1Change(rtl::TComponent*) {
  masterdata::NearestSearch(*DataModule2->tbl_S_Naplo, u"SDAT", Edit1->Text(), u"Dátum keresés:");
}

void TForm227::SpeedButton1Click(rtl::TComponent*) { appbase::PreviewReport(u"TQuickReport228"); }

void TForm227::SpeedButton2Click(rtl::TComponent*) {
  if (auto* dialog = appbase::Find<ui::TForm>(u"TForm229")) dialog->ShowModal();
}

// ---- the date filter dialog ----

TForm229::TForm229(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm229") {
  SetUpForm(this, u" Selejtezési napló szűrése:", 460, 214);
  Label1 = MakeLabel(this, this, u"Label1", u"Szűrés", 8, 12, 50);
  Label2 = MakeLabel(this, this, u"Label2", kOff, 62, 12, 100);
  GroupBox1 = new ui::TGroupBox(this);
  Place(GroupBox1, this, u"GroupBox1", 8, 38, 444, 72);
  GroupBox1->SetCaption(u" Szűrési feltétel ");
  MakeLabel(this, GroupBox1, u"Label3", u"Kezdő dátum:", 12, 20, 90);
  MakeLabel(this, GroupBox1, u"Label4", u"<=", 104, 43, 20);
  MakeLabel(this, GroupBox1, u"Label5", u"Selejtezés dátuma", 130, 43, 190);
  MakeLabel(this, GroupBox1, u"Label6", u"<=", 254, 43, 20);
  MakeLabel(this, GroupBox1, u"Label7", u"Záró dátum:", 280, 20, 90);
  Edit1 = DayEdit(this, GroupBox1, u"Edit1", 12, 40);
  Edit2 = DayEdit(this, GroupBox1, u"Edit2", 280, 40);
  GroupBox2 = new ui::TGroupBox(this);
  Place(GroupBox2, this, u"GroupBox2", 8, 118, 444, 48);
  GroupBox2->SetCaption(u" Szűrés ");
  RadioButton1 = new ui::TRadioButton(this);
  Place(RadioButton1, GroupBox2, u"RadioButton1", 12, 20, 120, 17);
  RadioButton1->SetCaption(kOn);
  RadioButton2 = new ui::TRadioButton(this);
  Place(RadioButton2, GroupBox2, u"RadioButton2", 150, 20, 120, 17);
  RadioButton2->SetCaption(kOff);
  RadioButton2->SetChecked(true);
  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Beállít", u"Megadott szűrési feltétel beállítása !", 8, 178, 100);
  BitBtn3 = MakeBitBtn(this, this, u"BitBtn3", u"Alaphelyzet", u"Szűrési beállítások elvetése !", 116, 178, 100);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 352, 178, 100);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm229::FormShow(rtl::TComponent* sender) { BitBtn3Click(sender); }

void TForm229::BitBtn3Click(rtl::TComponent*) {
  Label2->SetCaption(DataModule2->tbl_S_Naplo->Filtered() ? kOn : kOff);
  Edit1->SetText(u"");
  Edit2->SetText(u"");
  RadioButton2->SetChecked(true);
}

void TForm229::BitBtn2Click(rtl::TComponent*) {
  components::TDozTable& log = *DataModule2->tbl_S_Naplo;
  log.SetFiltered(false);
  try {
    log.SetFilterText(LogDateFilter(Edit1->Text(), Edit2->Text()));
  } catch (const rtl::EDatabaseError&) {
    ui::MessageBox(u"Hibás a szűrési feltétel !!!", u"Szűrő beállítása:", ui::MB_OK);
  }
  const bool on = RadioButton1->Checked();
  log.SetFiltered(on);
  Label2->SetCaption(on ? kOn : kOff);
  if (auto* window = appbase::Find<ui::TForm>(u"TForm227"))
    if (auto* count = dynamic_cast<ui::TLabel*>(window->FindComponent(u"Label2")))
      count->SetCaption(masterdata::CountText(log));
}

}  // namespace lending
