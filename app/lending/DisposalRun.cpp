// DisposalRun: the disposal window and its run.
#include "app/lending/DisposalRun.h"

#include <cmath>
#include <filesystem>

#include "app/base/DataModule.h"
#include "app/base/RecordCard.h"
#include "app/base/Share.h"
#include "app/base/WindowParts.h"
#include "app/lending/LendingWindows.h"
#include "app/lending/OneTransaction.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"

namespace lending {
using appbase::DataModule2;
using appbase::THourGlass;
using appbase::MakeBitBtn;
using appbase::MakeGroupBox;
using appbase::MakeLabel;
using appbase::Place;
using components::TDozTable;

namespace {

constexpr char16_t kValueRelations[] = u"=|<=|<";
constexpr char16_t kDaysRelations[] = u"=|>=|>";

bool OneOf(const String& text, std::u16string_view choices) {
  size_t start = 0;
  while (start <= choices.size()) {
    size_t end = choices.find(u'|', start);
    if (end == std::u16string_view::npos) end = choices.size();
    if (choices.substr(start, end - start) == text) return true;
    start = end + 1;
  }
  return false;
}

bool AllDigits(const String& text) {
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

ui::TComboBox* RelationBox(ui::TForm* form, ui::TWinControl* parent, const String& name, std::u16string_view items,
                           int left, int top) {
  auto* box = new ui::TComboBox(form);
  Place(box, parent, name, left, top, 52, 21);
  size_t start = 0;
  while (start <= items.size()) {
    size_t end = items.find(u'|', start);
    if (end == std::u16string_view::npos) end = items.size();
    box->Items().Add(String(items.substr(start, end - start)));
    start = end + 1;
  }
  return box;
}

ui::TCheckBox* CriterionBox(ui::TForm* form, ui::TWinControl* parent, const String& name, const String& caption,
                            int top) {
  auto* box = new ui::TCheckBox(form);
  Place(box, parent, name, 12, top, 196, 17);
  box->SetCaption(caption);
  // Enter toggles the box instead of moving on.
  box->OnKeyPress = [box](rtl::TComponent*, char16_t& key) {
    if (key != u'\r') return;
    key = 0;
    box->SetChecked(!box->Checked());
  };
  return box;
}

void Repainted(ui::TLabel& label, const String& caption) {
  label.SetCaption(caption);
  label.Repaint();
}

}  // namespace

// What one run changes of the tables for its work and gives back when it ends, also by an
// error; and what it has counted, which the log row records.
class TForm223::TRun {
 public:
  explicit TRun(TForm223& form) : FForm(form) {
    FLendings.Save(*DataModule2->tbl_KOA_data);
    FFilmsFiltered = DataModule2->tbl_F_Data->Filtered();
  }
  ~TRun() {
    FForm.FCardFile.reset();
    try {
      FLendings.Restore(*DataModule2->tbl_KOA_data);
      DataModule2->tbl_F_Data->SetFiltered(FFilmsFiltered);
    } catch (...) {
      ui::Application->HandleException(std::current_exception());
    }
  }
  TRun(const TRun&) = delete;
  TRun& operator=(const TRun&) = delete;

  int64_t Count = 0, PurchasePrices = 0, Prices = 0, Values = 0;
  void Add(TDozTable& film) {
    ++Count;
    PurchasePrices += film.FieldByName(u"BAR")->AsInteger();
    Prices += film.FieldByName(u"AR")->AsInteger();
    Values += film.FieldByName(u"ERT")->AsInteger();
  }

 private:
  TForm223& FForm;
  TSavedView FLendings;
  bool FFilmsFiltered;
};

TForm223::TForm223(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm223") {
  SetCaption(u" Selejtezési eljárás:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  SetClientWidth(460);
  SetClientHeight(338);

  GroupBox1 = MakeGroupBox(this, this, u"GroupBox1", u" Azon filmek selejtezése, melyek ", 8, 8, 444, 112);
  CheckBox1 = CriterionBox(this, GroupBox1, u"CheckBox1", u"Értéke", 26);
  ComboBox1 = RelationBox(this, GroupBox1, u"ComboBox1", kValueRelations, 212, 24);
  MaskEdit1 = new ui::TMaskEdit(this);
  Place(MaskEdit1, GroupBox1, u"MaskEdit1", 272, 24, 64, 21);
  MaskEdit1->SetEditMask(u"999999;1; ");
  CheckBox2 = CriterionBox(this, GroupBox1, u"CheckBox2", u"Állapota", 54);
  ComboBox2 = RelationBox(this, GroupBox1, u"ComboBox2", kValueRelations, 212, 52);
  ComboBox3 = RelationBox(this, GroupBox1, u"ComboBox3", u"0|1|2|3|4|5|6|7|8|9", 272, 52);
  CheckBox3 = CriterionBox(this, GroupBox1, u"CheckBox3", u"Nyitott kölcsönzési idelye", 82);
  ComboBox4 = RelationBox(this, GroupBox1, u"ComboBox4", kDaysRelations, 212, 80);
  MaskEdit2 = new ui::TMaskEdit(this);
  Place(MaskEdit2, GroupBox1, u"MaskEdit2", 272, 80, 48, 21);
  MaskEdit2->SetEditMask(u"9999;1; ");
  for (ui::TMaskEdit* edit : {MaskEdit1, MaskEdit2}) edit->EnterMovesFocus = true;

  GroupBox2 = MakeGroupBox(this, this, u"GroupBox2", u" Export állomány ", 8, 128, 444, 52);
  SpeedButton1 = new ui::TSpeedButton(this);
  Place(SpeedButton1, GroupBox2, u"SpeedButton1", 12, 18, 25, 25);
  SpeedButton1->SetCaption(u"...");
  SpeedButton1->SetHint(u"Készítendő export állomány megadása !");
  SpeedButton1->SetShowHint(true);
  Label1 = MakeLabel(this, GroupBox2, u"Label1", SNoCardFile, 44, 23, 390);
  SaveDialog1 = new ui::TSaveDialog(this);
  SaveDialog1->SetName(u"SaveDialog1");
  SaveDialog1->Title = u"Export állomány:";
  SaveDialog1->Filter = u"Text állomány|*.txt|Minden állomány|*.*";

  GroupBox3 = MakeGroupBox(this, this, u"GroupBox3", u" Eljárás ", 8, 188, 444, 104);
  Label2 = MakeLabel(this, GroupBox3, u"Label2", u"Selejtezve:", 12, 22, 80);
  Label3 = MakeLabel(this, GroupBox3, u"Label3", u"0", 96, 22, 80);
  Label4 = MakeLabel(this, GroupBox3, u"Label4", u"Elkészült:", 12, 46, 80);
  Label5 = MakeLabel(this, GroupBox3, u"Label5", u"0%", 96, 46, 80);
  ProgressBar1 = new ui::TProgressBar(this);
  Place(ProgressBar1, GroupBox3, u"ProgressBar1", 12, 74, 420, 18);

  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Indul", u"Selejtezés végrehajtása !", 8, 304, 100);
  BitBtn3 = MakeBitBtn(this, this, u"BitBtn3", u"Alaphelyzet", u"Értékek alaphelyzetbe állítása !", 116, 304, 100);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 352, 304, 100);

  DBMemo1 = new ui::TDBMemo(this);
  Place(DBMemo1, this, u"DBMemo1", 8, 8, 345, 89);
  DBMemo1->SetVisible(false);
  DBMemo1->SetReadOnly(true);
  DBMemo1->SetDataField(u"LEIRAS");
  if (DataModule2) DBMemo1->SetDataSource(DataModule2->dsr_F_data);

  for (ui::TCheckBox* box : {CheckBox1, CheckBox2, CheckBox3})
    box->OnClick = [this](rtl::TComponent* s) { CheckBoxClick(s); };
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  BitBtn3Click(this);
}

TForm223::~TForm223() = default;

void TForm223::FormShow(rtl::TComponent* sender) { BitBtn3Click(sender); }

void TForm223::BitBtn3Click(rtl::TComponent*) {
  for (ui::TCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) box->SetChecked(false);
  for (ui::TControl* control : std::initializer_list<ui::TControl*>{
           ComboBox1, ComboBox2, ComboBox3, ComboBox4, MaskEdit1, MaskEdit2, SpeedButton1, Label1, Label2, Label3,
           Label4, Label5, ProgressBar1})
    control->SetEnabled(false);
  ComboBox1->SetText(u"=");
  ComboBox2->SetText(u"=");
  ComboBox4->SetText(u">=");
  ComboBox3->SetText(u"0");
  MaskEdit1->SetText(u"0");
  MaskEdit2->SetText(u"365");
  Label1->SetCaption(SNoCardFile);
  Label3->SetCaption(u"0");
  Label4->SetCaption(u"Elkészült:");
  ProgressBar1->SetPosition(0);
  Label5->SetCaption(u"0%");
  UpdateRunControls();
}

void TForm223::CheckBoxClick(rtl::TComponent* sender) {
  struct TPair {
    ui::TCheckBox* Box;
    ui::TWinControl* Relation;
    ui::TWinControl* Value;
  };
  for (const TPair& p : {TPair{CheckBox1, ComboBox1, MaskEdit1}, TPair{CheckBox2, ComboBox2, ComboBox3},
                         TPair{CheckBox3, ComboBox4, MaskEdit2}}) {
    if (p.Box != sender) continue;
    p.Relation->SetEnabled(p.Box->Checked());
    p.Value->SetEnabled(p.Box->Checked());
  }
  UpdateRunControls();
}

void TForm223::UpdateRunControls() {
  const bool any = CheckBox1->Checked() || CheckBox2->Checked() || CheckBox3->Checked();
  for (ui::TControl* control : std::initializer_list<ui::TControl*>{SpeedButton1, Label1, Label2, Label3, Label4,
                                                                    Label5, ProgressBar1, BitBtn2})
    control->SetEnabled(any);
}

void TForm223::SpeedButton1Click(rtl::TComponent*) {
  SaveDialog1->FileName = u"";
  if (!SaveDialog1->Execute() || SaveDialog1->FileName.empty()) {
    Label1->SetCaption(SNoCardFile);
    return;
  }
  const String name = SaveDialog1->FileName;
  const String extension = rtl::FromUtf8(std::filesystem::path(rtl::ToUtf8(name)).extension().string());
  if (rtl::Trim(extension).empty() && SaveDialog1->FilterIndex == 1 && !rtl::Trim(name).empty())
    Label1->SetCaption(name + u".txt");
  else
    Label1->SetCaption(name);
}

String TForm223::ValidationError() const {
  struct TCheck {
    bool Ticked;
    String Relation, Value;
    std::u16string_view Relations;
    const char16_t* Name;
  };
  const TCheck checks[] = {
      {CheckBox1->Checked(), ComboBox1->Text(), rtl::Trim(MaskEdit1->Text()), kValueRelations, u"Érték"},
      {CheckBox2->Checked(), ComboBox2->Text(), rtl::Trim(ComboBox3->Text()), kValueRelations, u"Állapot"},
      {CheckBox3->Checked(), ComboBox4->Text(), rtl::Trim(MaskEdit2->Text()), kDaysRelations, u"Kölcsönzési idő"},
  };
  const String start = u"Hibás selejtezési feltétel (";
  for (const TCheck& c : checks) {
    if (!c.Ticked) continue;
    if (!OneOf(c.Relation, c.Relations)) return start + c.Name + u" reláció) !!!";
    if (c.Value.empty()) return start + c.Name + u" nincs megadva) !!!";
    if (!AllDigits(c.Value)) return start + c.Name + u") !!!";
  }
  return String();
}

bool TForm223::Holds(const String& relation, int64_t value, int64_t bound) const {
  if (relation == u"=") return value == bound;
  if (relation == u"<=") return value <= bound;
  if (relation == u"<") return value < bound;
  if (relation == u">=") return value >= bound;
  return value > bound;  // ">"
}

void TForm223::CloseOpenLending(const String& title, const String& today) {
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  if (koa.IsEmpty() || !koa.FindKey({data::Variant(title)})) return;
  koa.Edit();
  koa.FieldByName(u"VDAT")->SetAsString(today);
  koa.FieldByName(u"SELEJT")->SetAsString(u"Y");
  koa.Post();
  TDozTable& film = *DataModule2->tbl_F_Data;
  film.Edit();
  film.FieldByName(u"KOLCS")->SetAsString(u"");
  film.Post();
}

void TForm223::WriteDisposalCard() {
  if (!FCardFile) return;
  const rtl::AnsiString card = appbase::RecordCardText(*DataModule2->tbl_F_Data, DBMemo1->CharsPerLine());
  FCardFile->WriteBuffer(card.data(), static_cast<int64_t>(card.size()));
}

void TForm223::BitBtn2Click(rtl::TComponent*) {
  THourGlass busy;
  if (const String error = ValidationError(); !error.empty()) {
    ui::MessageBox(error, SDisposalErrorCaption, ui::MB_OK);
    return;
  }
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  TDozTable& film = *DataModule2->tbl_F_Data;
  const String fileName = Label1->Caption();
  const bool cards = fileName != SNoCardFile;
  if (cards) {
    const bool exists = std::filesystem::exists(rtl::ToUtf8(fileName));
    if (!exists || ui::MessageBox(u"A megadott export állománynév már létezik !  Felülírható?", u"Felülírás:",
                                  ui::MB_YESNO) == ui::IDYES) {
      // The file is made before anything changes: a name that cannot be written ends the run here.
      try {
        FCardFile = std::make_unique<rtl::TFileStream>(fileName, rtl::fmCreate);
      } catch (const rtl::Exception& e) {
        ui::MessageBox(e.Message(), SDisposalErrorCaption, ui::MB_OK);
        return;
      }
    }
  }
  const bool exporting = FCardFile != nullptr;
  TRun run(*this);
  koa.SetIndexName(u"CIM");
  koa.SetFilterText(u"VDAT =" + appbase::QuotedFilterText(u""));
  koa.SetFiltered(true);
  film.SetFiltered(false);

  const rtl::TDateTime now = Clock();
  const String today = rtl::FormatDateTime(u"yyyy.mm.dd", now);
  const int64_t day = static_cast<int64_t>(std::floor(now));
  const int64_t amount = CheckBox1->Checked() ? rtl::StrToInt(rtl::Trim(MaskEdit1->Text())) : 0;
  const int64_t condition = CheckBox2->Checked() ? rtl::StrToInt(rtl::Trim(ComboBox3->Text())) : 0;
  const int64_t days = CheckBox3->Checked() ? rtl::StrToInt(rtl::Trim(MaskEdit2->Text())) : 0;
  const int total = appbase::PassingCount(film);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(total);
  ProgressBar1->SetPosition(0);
  Repainted(*Label3, u"0");
  Repainted(*Label5, u"0%");

  auto writeLog = [&] {
    TDozTable& log = *DataModule2->tbl_S_Naplo;
    log.Append();
    auto set = [&](const char16_t* field, const String& value) { log.FieldByName(field)->SetAsString(value); };
    set(u"SDAT", today);
    set(u"FELTA", CheckBox1->Checked() ? u"Érték " + rtl::Trim(ComboBox1->Text()) + u" " + rtl::Trim(MaskEdit1->Text())
                                       : String());
    set(u"FELTB", CheckBox2->Checked()
                      ? u"Állapot " + rtl::Trim(ComboBox2->Text()) + u" " + rtl::Trim(ComboBox3->Text())
                      : String());
    set(u"FELTC", CheckBox3->Checked()
                      ? u"Ny. Kölcs.-i idő " + rtl::Trim(ComboBox4->Text()) + u" " + rtl::Trim(MaskEdit2->Text())
                      : String());
    set(u"EXPALL", exporting ? fileName : String(SNoCardFileLogged));
    log.FieldByName(u"DB")->SetAsInteger(static_cast<int32_t>(run.Count));
    log.FieldByName(u"BAR")->SetAsInteger(static_cast<int32_t>(run.PurchasePrices));
    log.FieldByName(u"AR")->SetAsInteger(static_cast<int32_t>(run.Prices));
    log.FieldByName(u"ERT")->SetAsInteger(static_cast<int32_t>(run.Values));
    log.Post();
  };

  // The whole run, its log row included, is one transaction: an error or a crash leaves no
  // film flagged, no lending closed and no row logged, and a new run starts from the same films.
  try {
    InOneTransaction({&film, &koa, DataModule2->tbl_S_Naplo}, [&] {
      film.First();
      for (int position = 1; !film.Eof(); ++position) {
        if (film.FieldByName(u"SELEJT")->AsString() != u"Y") {
          const String title = film.FieldByName(u"CIM")->AsString();
          bool byLending = false;
          const bool byFilm =
              (CheckBox1->Checked() && Holds(ComboBox1->Text(), film.FieldByName(u"ERT")->AsInteger(), amount)) ||
              (CheckBox2->Checked() && Holds(ComboBox2->Text(), film.FieldByName(u"ALL")->AsInteger(), condition));
          if (!byFilm && CheckBox3->Checked() && !koa.IsEmpty() && koa.FindKey({data::Variant(title)})) {
            const rtl::TDateTime taken =
                rtl::StrToDate(koa.FieldByName(u"EDAT")->AsString(), rtl::TFormatSettings::Hungarian());
            const int64_t age = std::llabs(day - static_cast<int64_t>(std::floor(taken)));
            byLending = Holds(ComboBox4->Text(), age, days);
          }
          if (byFilm) {
            film.Edit();
            film.FieldByName(u"SELEJT")->SetAsString(u"Y");
            film.Post();
            run.Add(film);
            CloseOpenLending(title, today);
          } else if (byLending) {
            film.Edit();
            film.FieldByName(u"SELEJT")->SetAsString(u"Y");
            film.FieldByName(u"KOLCS")->SetAsString(u"");
            film.Post();
            koa.Edit();
            koa.FieldByName(u"VDAT")->SetAsString(today);
            koa.FieldByName(u"SELEJT")->SetAsString(u"Y");
            koa.Post();
            run.Add(film);
          }
          if (byFilm || byLending) {
            if (cards) WriteDisposalCard();
            Repainted(*Label3, rtl::IntToStr(run.Count));
          }
        }
        Repainted(*Label5, rtl::IntToStr(appbase::SharePercent(position, total)) + u"%");
        ProgressBar1->SetPosition(position);
        ProgressBar1->Repaint();
        film.Next();
      }
      // The card file is closed before the run is stored.
      FCardFile.reset();
      writeLog();
    });
  } catch (...) {
    // Nothing was flagged: the count and the card file say so too.
    Repainted(*Label3, u"0");
    if (exporting) {
      try {
        FCardFile = std::make_unique<rtl::TFileStream>(fileName, rtl::fmCreate);
      } catch (...) {
        // The run's own error is the one reported; the file keeps the cards written.
      }
    }
    FCardFile.reset();
    throw;
  }
}

}  // namespace lending
