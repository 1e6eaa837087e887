// LendingWindows: lending, return and deletion of lending records.
#include "app/lending/LendingWindows.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/ClassRegistry.h"
#include "app/base/WindowParts.h"
#include "app/lending/OneTransaction.h"
#include "app/masterdata/RegistryFields.h"
#include "app/reports/LendingSheet.h"
#include "components/DozTable.h"
#include "platform/runtime/RtlString.h"
#include "platform/ui/Dialogs.h"

namespace lending {
using appbase::DataModule2;
using appbase::MakeBitBtn;
using appbase::MakeLabel;
using appbase::Place;
using components::TDozTable;

namespace {

// Runs three windows over the shared tables of DataModule2: TForm48 opens a lending, TForm51
// closes it and TForm52 browses the records for deletion. The first two have the user fix a record
// with BitBtn3, then check the input, offer a printed sheet and change the film and its lending in
// one transaction. Since the tables and their current records are shared, showing a window saves
// the view settings it changes and binds its controls, and closing it unbinds them and puts the
// settings back. Searches also work by moving a table's current record, so their order matters.
constexpr char16_t kLendCaption[] = u"Kölcsönzés adatfelvétel:";
constexpr char16_t kReturnCaption[] = u"Kölcsönzés visszavétel:";
constexpr char16_t kDeleteCaption[] = u"Kölcsönzés törlés:";
constexpr char16_t kGridHint[] = u"Dupla click: Film adatainak részletes megjelenítése !";
constexpr char16_t kNoSuchFilm[] = u"Nem szerepel a film adatbázisban ilyen című film !!!";

// Returns nothing, so that a handler can show its message and leave in one statement, as in
// "return Tell(...)".
void Tell(const String& text, const String& caption) { ui::MessageBox(text, caption, ui::MB_OK); }

void SetUpForm(ui::TForm* form, const String& caption, int width, int height) {
  form->SetCaption(caption);
  form->BorderStyle = ui::bsSingle;
  form->Position = ui::poScreenCenter;
  form->SetClientWidth(width);
  form->SetClientHeight(height);
}

// A labelled edit: the label at `left`, the box at `boxLeft`, Enter moving on.
template <class Edit>
Edit* LabelledEdit(ui::TForm* form, const String& name, const String& labelName, const String& caption, int left,
                   int boxLeft, int top, int width, int maxLength) {
  // The label sits 3 lower than the box to line up with its text and ends 4 short of it: left 8
  // and boxLeft 100 give a label 88 wide.
  MakeLabel(form, form, labelName, caption, left, top + 3, boxLeft - left - 4);
  auto* edit = new Edit(form);
  Place(edit, form, name, boxLeft, top, width, 21);
  edit->SetMaxLength(maxLength);
  edit->EnterMovesFocus = true;
  return edit;
}

// Gives the box the fixed name MaskEdit1, so a form can use this for one date only. The length of
// 10 is the one DateCharactersValid demands.
ui::TMaskEdit* DateEdit(ui::TForm* form, const String& labelName, const String& caption, int boxLeft, int top) {
  auto* edit = LabelledEdit<ui::TMaskEdit>(form, u"MaskEdit1", labelName, caption, 8, boxLeft, top, 90, 10);
  edit->SetEditMask(SDateMask);
  edit->SetText(u"");
  return edit;
}

// The film display window on the film table's current record, its filter button held off
// while it shows when `holdFilter`.
void ShowFilm(bool holdFilter) {
  // Without a window of this name nothing is shown and the caller isn't told. ShowModal returns
  // only once the window is closed, so the filter button stays off for the whole showing.
  auto* window = appbase::Find<ui::TForm>(u"TForm50");
  if (!window) return;
  auto* filter = dynamic_cast<ui::TControl*>(window->FindComponent(u"SpeedButton1"));
  if (holdFilter && filter) filter->SetEnabled(false);
  window->ShowModal();
  if (holdFilter && filter) filter->SetEnabled(true);
}

// Shows the film of the current lending record, or tells that there is none.
void ShowLentFilm(const String& caption) {
  // The search makes the lent film the current record of tbl_F_Data, which is the record ShowFilm
  // then displays. The film table therefore stays on that film afterwards.
  const String title = DataModule2->tbl_KOA_data->FieldByName(u"CIM")->AsString();
  if (appbase::SearchName(*DataModule2->tbl_F_Data, u"CIM", title, caption) == appbase::TNameFound::Yes)
    ShowFilm(false);
  else
    Tell(kNoSuchFilm, caption);
}

// Data-aware controls follow their table only while their window shows: a closed window's
// grid bound to the table would be redrawn at every step of another window's walk over it.
template <class... Controls>
void Bind(data::TDataSource* source, Controls*... controls) {
  (controls->SetDataSource(source), ...);
}

// The filter of a table switched off while it lives, so that a look-up by key sees every record.
class TFilterSuspended {
 public:
  // The old state is read before the filter goes off. The filter text isn't touched, so switching
  // the filter on again is enough to restore the view.
  explicit TFilterSuspended(TDozTable& table) : FTable(table), FFiltered(table.Filtered()) {
    FTable.SetFiltered(false);
  }
  // Runs on every way out of the block, an exception included, so an early exit can't leave the
  // shared table unfiltered.
  ~TFilterSuspended() { FTable.SetFiltered(FFiltered); }
  // A copy would restore the filter a second time, when its own life ends, so copying is ruled
  // out.
  TFilterSuspended(const TFilterSuspended&) = delete;
  TFilterSuspended& operator=(const TFilterSuspended&) = delete;

 private:
  TDozTable& FTable;
  bool FFiltered;
};

// The sheet's film and person values from the current film and person records.
void FillSheet(reports::TLendingSheet& sheet) {
  // Reads whatever records are current, so the caller must first have found both the film and the
  // person. Borrower, TakenOn, ReturnedOn and Return are left for the caller to set.
  TDozTable& film = *DataModule2->tbl_F_Data;
  TDozTable& person = *DataModule2->tbl_KOSZ_torzs;
  auto f = [&](const char16_t* field) { return film.FieldByName(field)->AsString(); };
  auto p = [&](const char16_t* field) { return person.FieldByName(field)->AsString(); };
  sheet.Title = f(u"CIM");
  sheet.Producer = f(u"PRODUCER");
  sheet.Director = f(u"RENDEZ");
  sheet.Publisher = f(u"KIADO");
  sheet.HungarianPublisher = f(u"MKIADO");
  sheet.Media = f(u"MEDIA");
  sheet.PlayingTime = rtl::IntToStr(film.FieldByName(u"JATEKI")->AsInteger());
  sheet.VideoFormat = f(u"VIDEOF");
  sheet.SoundFormat = f(u"HANGF");
  sheet.Price = rtl::IntToStr(film.FieldByName(u"AR")->AsInteger());
  sheet.Condition = f(u"ALL");
  sheet.Name = p(u"NEV");
  // The four address parts are joined by single blanks, postcode field first; an empty part still
  // leaves its blank.
  sheet.Address = p(u"IRSZ") + u" " + p(u"TELEP") + u" " + p(u"UTCA") + u" " + p(u"HAZSZ");
  sheet.Phone = p(u"TEL");
}

void PreviewSheet(const reports::TLendingSheet& sheet) {
  // Filling must come before the preview. If no report of this class is found, PreviewReport gets
  // the bare name and the sheet's values aren't passed on.
  if (auto* report = appbase::Find<reports::TQuickReport49>(u"TQuickReport49")) {
    report->Fill(sheet);
    report->Preview();
  } else {
    appbase::PreviewReport(u"TQuickReport49");
  }
}

}  // namespace

// Tests the form dddd.dd.dd alone, not whether the day exists in the calendar. The handlers
// compare with SEmptyDate first, so that a missing date gets its own message.
bool DateCharactersValid(const String& date) {
  if (date.size() != 10) return false;
  for (size_t i = 0; i < date.size(); ++i) {
    const char16_t c = date[i];
    if (!(c >= u'0' && c <= u'9') && c != u'.') return false;
    // The two sides must agree: a dot at positions 4 and 7 and nowhere else. "2024.03.15" passes,
    // while "20.24.0315" fails at position 2, where a dot stands in a digit's place.
    if ((i == 4 || i == 7) != (c == u'.')) return false;
  }
  return true;
}

// Must run before the window sets its own index and filter, or Restore would bring those back
// instead of the view found on opening.
void TSavedView::Save(TDozTable& table) {
  IndexName = table.IndexName();
  Filter = table.Filter();
  Filtered = table.Filtered();
}

// Sets the filter text before the switch, so that a filter that was on ends up active with its own
// text.
void TSavedView::Restore(TDozTable& table) const {
  table.SetIndexName(IndexName);
  table.SetFilterText(Filter);
  table.SetFiltered(Filtered);
}

// While a record is chosen, the search box and the grid are disabled, so the user can't move the
// table off it with them. TForm51 depends on this, as it later edits the current lending record
// without searching for it again.
void TChoosingForm::SetChosen(bool chosen) {
  FChosen = chosen;
  BitBtn3->SetCaption(chosen ? u"Visszavon" : u"Kiválaszt");
  Edit1->SetEnabled(!chosen);
  DBGrid1->SetEnabled(!chosen);
}

// Counts the records that pass the table's present filter, so the filter must be set first. At 0
// there is nothing to choose and BitBtn3 is disabled.
void TChoosingForm::WriteCount(TDozTable& table, ui::TLabel& label) {
  const int count = appbase::PassingCount(table);
  label.SetCaption(rtl::IntToStr(count));
  BitBtn3->SetEnabled(count > 0);
}

// ---- lending ----

TForm48::TForm48(rtl::TComponent* owner) : TChoosingForm(owner, u"TForm48") {
  SetUpForm(this, u" Kölcsönzött film adatainak felvétele:", 640, 436);
  Label3 = MakeLabel(this, this, u"Label3", u" Kölcsönözhető filmek száma", 8, 8, 180);
  Label4 = MakeLabel(this, this, u"Label4", u"0", 192, 8, 80);
  Edit1 = LabelledEdit<ui::TEdit>(this, u"Edit1", u"Label1", u"Cím keresés", 8, 100, 30, 300, 35);
  DBGrid1 = masterdata::parts::Grid(this, this, u"DBGrid1", 8, 58, 624, 200,
                                    {{u"CIM", u"Cím", 260}, {u"PRODUCER", u"Producer", 160},
                                     {u"RENDEZ", u"Rendező", 160}});
  DBGrid1->SetHint(kGridHint);
  BitBtn3 = MakeBitBtn(this, this, u"BitBtn3", u"Kiválaszt", u"Film kiválasztása !", 8, 266, 100);
  Edit2 = LabelledEdit<ui::TEdit>(this, u"Edit2", u"Label2", u"Cím", 8, 140, 300, 300, 35);
  Edit2->SetReadOnly(true);
  MakeLabel(this, this, u"Label5", u"Kölcsönző személy", 8, 331, 128);
  DBLookupComboBox1 = new ui::TDBLookupComboBox(this);
  Place(DBLookupComboBox1, this, u"DBLookupComboBox1", 140, 328, 250, 21);
  // Key and shown text are the same field, so the box's text can be stored in KINEK as it is and
  // later looked up in the registry by NEV.
  DBLookupComboBox1->KeyField = DBLookupComboBox1->ListField = u"NEV";
  DBLookupComboBox1->EnterMovesFocus = true;
  Button1 = new ui::TButton(this);
  Place(Button1, this, u"Button1", 396, 326, 40, 25);
  Button1->SetCaption(u"KSZ");
  Button1->SetHint(u"Személy adatok felvétele !");
  Button1->SetShowHint(true);
  MaskEdit1 = DateEdit(this, u"Label6", u"Elvitel dátuma", 140, 356);
  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", 8, 400, 100);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 532, 400, 100);
  // The window can be built before the data module exists; the list then simply gets no source
  // here. The handlers use DataModule2 without such a test.
  if (DataModule2) DBLookupComboBox1->SetListSource(DataModule2->dsr_KOSZ_torzs);
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { DBGrid1DblClick(s); };
  Button1->OnClick = [](rtl::TComponent*) {
    if (auto* person = appbase::Find<ui::TForm>(u"TForm30")) person->ShowModal();
  };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

void TForm48::FormShow(rtl::TComponent*) {
  SetChosen(false);
  TDozTable& film = *DataModule2->tbl_F_Data;
  // Saved before the index and filter change below, for FormClose to restore.
  FSaved.Save(film);
  film.SetIndexName(u"CIM");
  // Both conditions must hold for a film to be offered. KOLCS is the field BitBtn2Click sets to Y
  // when a film is lent and TForm51 resets on its return.
  film.SetFilterText(u"KOLCS = " + appbase::QuotedFilterText(u"") + u" and" + u" SELEJT" + u" = " +
                     appbase::QuotedFilterText(u""));
  film.SetFiltered(true);
  Bind(DataModule2->dsr_F_data, DBGrid1);
  WriteCount(*DataModule2->tbl_F_Data, *Label4);
  DBLookupComboBox1->SetKeyValue(data::Variant(String()));
  Edit1->SetText(u"");
  Edit2->SetText(u"");
  MaskEdit1->SetText(u"");
}

void TForm48::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  // Unbound first, so that the closing window's grid no longer follows the table while its index
  // and filter are put back.
  Bind(nullptr, DBGrid1);
  FSaved.Restore(*DataModule2->tbl_F_Data);
}

void TForm48::Edit1Change(rtl::TComponent*) {
  masterdata::NearestSearch(*DataModule2->tbl_F_Data, u"CIM", Edit1->Text(), kLendCaption);
}

void TForm48::BitBtn3Click(rtl::TComponent*) {
  // Reads FChosen before SetChosen flips it: a first click copies the current film's title, a
  // second one clears it.
  Edit2->SetText(FChosen ? String() : DataModule2->tbl_F_Data->FieldByName(u"CIM")->AsString());
  SetChosen(!FChosen);
}

void TForm48::DBGrid1DblClick(rtl::TComponent*) { ShowFilm(true); }

// Checks borrower, film and date in turn and stops at the first failure with its own message,
// before anything is printed or stored.
void TForm48::BitBtn2Click(rtl::TComponent*) {
  const String borrower = DBLookupComboBox1->Text();
  const String date = MaskEdit1->Text();
  if (rtl::Trim(borrower).empty()) return Tell(u"Nincs megadva a kölcsönző személy !!!", kLendCaption);
  if (rtl::Trim(Edit2->Text()).empty()) return Tell(u"Nincs kiválasztva a kölcsönzött film !!!", kLendCaption);
  if (date == SEmptyDate) return Tell(u"Nincs megadva az elvitel dátuma !!!", kLendCaption);
  if (!DateCharactersValid(date)) return Tell(u"Hibás az elvitel dátuma !!!", kLendCaption);
  TDozTable& film = *DataModule2->tbl_F_Data;
  // Brings the film table back to the chosen title, since the edit below changes the current
  // record. A search result other than Yes is still accepted if the current record already bears
  // exactly that title.
  if (appbase::SearchName(film, u"CIM", Edit2->Text(), kLendCaption) != appbase::TNameFound::Yes &&
      film.FieldByName(u"CIM")->AsString() != Edit2->Text())
    return Tell(u"Nincsenek meg a kiválasztott film adatok !!!", kLendCaption);
  // The sheet is offered before storing, and answering no skips only the sheet.
  if (ui::MessageBox(u"Kiván kölcsönzési lapot nyomtatni ?", kLendCaption, ui::MB_YESNO) == ui::IDYES) {
    // The borrower box makes the chosen person the registry's current record.
    appbase::SearchName(*DataModule2->tbl_KOSZ_torzs, u"NEV", borrower, kLendCaption);
    reports::TLendingSheet sheet;
    FillSheet(sheet);
    // The borrower's name on the sheet comes from the registry record just searched for, not from
    // the text of the box.
    sheet.Borrower = sheet.Name;
    sheet.TakenOn = date;
    PreviewSheet(sheet);
  }
  // The film's flag and its open lending are stored together or not at all.
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  InOneTransaction({&film, &koa}, [&] {
    film.Edit();
    film.FieldByName(u"KOLCS")->SetAsString(u"Y");
    film.Post();
    koa.Append();
    koa.FieldByName(u"KINEK")->SetAsString(borrower);
    koa.FieldByName(u"CIM")->SetAsString(Edit2->Text());
    koa.FieldByName(u"EDAT")->SetAsString(date);
    koa.FieldByName(u"VDAT")->SetAsString(u"");
    koa.FieldByName(u"SELEJT")->SetAsString(u"");
    koa.Post();
  });
  // Counted again because KOLCS, a field of this window's filter, has just changed.
  WriteCount(*DataModule2->tbl_F_Data, *Label4);
  DBLookupComboBox1->SetKeyValue(data::Variant(String()));
  Edit1->SetText(u"");
  Edit2->SetText(u"");
  MaskEdit1->SetText(u"");
  // Opens the search box and the grid again for the next lending.
  SetChosen(false);
}

// ---- return ----

TForm51::TForm51(rtl::TComponent* owner) : TChoosingForm(owner, u"TForm51") {
  SetUpForm(this, u" Visszavett film adatainak felvétele:", 640, 464);
  Label1 = MakeLabel(this, this, u"Label1", u"Nyitott kölcsönzés adatok száma", 8, 8, 200);
  Label2 = MakeLabel(this, this, u"Label2", u"0", 212, 8, 80);
  Edit1 = LabelledEdit<ui::TEdit>(this, u"Edit1", u"Label3", u"Cím keresés", 8, 100, 30, 300, 35);
  DBGrid1 = masterdata::parts::Grid(this, this, u"DBGrid1", 8, 58, 624, 200,
                                    {{u"CIM", u"Cím", 260}, {u"KINEK", u"Kölcsönző személy", 190},
                                     {u"EDAT", u"Elvitel dátuma", 110}});
  DBGrid1->SetHint(kGridHint);
  BitBtn3 = MakeBitBtn(this, this, u"BitBtn3", u"Kiválaszt", u"Film kiválasztása !", 8, 266, 100);
  Edit2 = LabelledEdit<ui::TEdit>(this, u"Edit2", u"Label4", u"Cím", 8, 140, 300, 300, 35);
  Edit3 = LabelledEdit<ui::TEdit>(this, u"Edit3", u"Label5", u"Kölcsönző személy", 8, 140, 328, 250, 25);
  Edit4 = LabelledEdit<ui::TEdit>(this, u"Edit4", u"Label6", u"Elvitel dátuma", 8, 140, 356, 90, 10);
  for (ui::TEdit* e : {Edit2, Edit3, Edit4}) e->SetReadOnly(true);
  MaskEdit1 = DateEdit(this, u"Label7", u"Visszavétel dátuma", 140, 384);
  // DateEdit hands back only the box, so its label is fetched by name. The name must match the one
  // passed to DateEdit, as the result is used without a test.
  dynamic_cast<ui::TLabel*>(FindComponent(u"Label7"))->SetFont({.Bold = true});
  BitBtn2 = MakeBitBtn(this, this, u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", 8, 428, 100);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 532, 428, 100);
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { DBGrid1DblClick(s); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

void TForm51::FormShow(rtl::TComponent*) {
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  FSaved.Save(koa);
  koa.SetIndexName(u"CIM");
  // VDAT is the return date, which BitBtn2Click fills in when a lending is closed.
  koa.SetFilterText(u"VDAT = " + appbase::QuotedFilterText(u""));
  koa.SetFiltered(true);
  Bind(DataModule2->dsr_KOA_data, DBGrid1);
  SetChosen(false);
  WriteCount(koa, *Label2);
  for (ui::TEdit* e : {Edit1, Edit2, Edit3, Edit4}) e->SetText(u"");
  MaskEdit1->SetText(u"");
}

void TForm51::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  Bind(nullptr, DBGrid1);
  FSaved.Restore(*DataModule2->tbl_KOA_data);
}

void TForm51::Edit1Change(rtl::TComponent*) {
  masterdata::NearestSearch(*DataModule2->tbl_KOA_data, u"CIM", Edit1->Text(), kReturnCaption);
}

void TForm51::BitBtn3Click(rtl::TComponent*) {
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  const char16_t* fields[] = {u"CIM", u"KINEK", u"EDAT"};
  ui::TEdit* edits[] = {Edit2, Edit3, Edit4};
  // The two arrays run in step: CIM goes to Edit2, KINEK to Edit3 and EDAT to Edit4. FChosen still
  // holds the old state here, so a second click clears all three.
  for (int i = 0; i < 3; ++i) edits[i]->SetText(FChosen ? String() : koa.FieldByName(fields[i])->AsString());
  SetChosen(!FChosen);
}

void TForm51::DBGrid1DblClick(rtl::TComponent*) { ShowLentFilm(kReturnCaption); }

void TForm51::BitBtn2Click(rtl::TComponent*) {
  const String date = MaskEdit1->Text();
  if (date == SEmptyDate) return Tell(u"Nincsenek megadva a szükséges adatok !!!", kReturnCaption);
  if (!DateCharactersValid(date)) return Tell(u"Hibás a visszavétel dátuma !!!", kReturnCaption);
  if (!FChosen) return Tell(u"Nincs kiválasztva rekord !!!", kReturnCaption);
  // Comparing as text works because year, month and day stand in that order at fixed widths:
  // "2024.03.09" is greater than "2024.02.28". Equal dates pass, so a film may come back on the
  // day it was taken.
  if (Edit4->Text() > date)
    return Tell(u"Elvitel dátuma nem lehet későbbi, mint a visszavétel dátuma !!!", kReturnCaption);
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  TDozTable& film = *DataModule2->tbl_F_Data;
  if (ui::MessageBox(u"Kiván visszavételezési lapot nyomtatni ?", kReturnCaption, ui::MB_YESNO) == ui::IDYES) {
    constexpr char16_t kNoSheet[] = u"Visszavételezési lap nam nyomtatható !!!";
    const String title = koa.FieldByName(u"CIM")->AsString();
    const String borrower = koa.FieldByName(u"KINEK")->AsString();
    reports::TLendingSheet sheet;
    sheet.Return = true;
    sheet.Borrower = borrower;
    bool found;
    {
      // A film hidden by the film filter still gets its sheet.
      TFilterSuspended unfiltered(film);
      // The person is looked up only if the film was found. Both searches leave the lending table
      // on its record, from which the dates are read later.
      found = appbase::SearchName(film, u"CIM", title, kReturnCaption) == appbase::TNameFound::Yes &&
              appbase::SearchName(*DataModule2->tbl_KOSZ_torzs, u"NEV", borrower, kReturnCaption) ==
                  appbase::TNameFound::Yes;
      // Filled inside the block, while the found film is still current; once the filter is back,
      // the table need not stay on a film it hides.
      if (found) FillSheet(sheet);
    }
    // A missing sheet is only reported; the return itself is still stored below.
    if (!found) {
      Tell(kNoSheet, kReturnCaption);
    } else {
      sheet.TakenOn = koa.FieldByName(u"EDAT")->AsString();
      sheet.ReturnedOn = date;
      PreviewSheet(sheet);
    }
  }
  {
    // A film hidden by the film filter is still given back; else it would stay lent for ever.
    TFilterSuspended unfiltered(film);
    // Searched before the transaction starts, so that inside it the film is already the current
    // record and only the writing remains.
    const bool found =
        appbase::SearchName(film, u"CIM", Edit2->Text(), kReturnCaption) == appbase::TNameFound::Yes;
    // The closed lending and the film's cleared flag are stored together or not at all.
    InOneTransaction({&koa, &film}, [&] {
      koa.Edit();
      koa.FieldByName(u"VDAT")->SetAsString(date);
      koa.Post();
      // Leaves only the lambda. The lending has been closed by then, so a return is recorded even
      // when its film is no longer in the film table.
      if (!found) return;
      film.Edit();
      film.FieldByName(u"KOLCS")->SetAsString(u"");
      film.Post();
    });
    if (!found) Tell(u"A film adatai már törölve lettek az adatbázisból !!!", kReturnCaption);
  }
  WriteCount(koa, *Label2);
  SetChosen(false);
  for (ui::TEdit* e : {Edit2, Edit3, Edit4}) e->SetText(u"");
  MaskEdit1->SetText(u"");
}

// ---- deleting lending records ----

TForm52::TForm52(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm52") {
  SetUpForm(this, u" Kölcsönzés adatok törlése:", 640, 420);
  // Moving and deleting are the only actions offered; there is no button for inserting or editing.
  constexpr ui::TNavButtonSet buttons = ui::NavButton(ui::nbFirst) | ui::NavButton(ui::nbPrior) |
                                        ui::NavButton(ui::nbNext) | ui::NavButton(ui::nbLast) |
                                        ui::NavButton(ui::nbDelete);
  DBNavigator1 = masterdata::parts::Navigator(this, this, 8, 8, buttons);
  // Switches off the navigator's own question before a delete.
  DBNavigator1->ConfirmDelete = false;
  Label1 = MakeLabel(this, this, u"Label1", u"Kölcsönzés adatok száma", 170, 4, 160);
  Label2 = MakeLabel(this, this, u"Label2", u"0", 170, 21, 80);
  BitBtn1 = MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 532, 8, 100);
  Edit1 = LabelledEdit<ui::TEdit>(this, u"Edit1", u"Label3", u"Cím keresés", 8, 100, 44, 300, 35);
  DBGrid1 = masterdata::parts::Grid(this, this, u"DBGrid1", 8, 72, 624, 200,
                                    {{u"CIM", u"Cím", 220},
                                     {u"KINEK", u"Kölcsönző személy", 160},
                                     {u"EDAT", u"Elvitel dátuma", 100, true},
                                     {u"VDAT", u"Visszavétel dátuma", 110, true}});
  const std::pair<const char16_t*, const char16_t*> fields[] = {
      {u"CIM", u"Cím"}, {u"KINEK", u"Kölcsönző személy"}, {u"EDAT", u"Elvitel dátuma"},
      {u"VDAT", u"Visszavétel dátuma"}};
  int top = 284;
  for (const auto& [field, caption] : fields) {
    // Taken before the new edit is added, so n runs from 0 to 3: labels Label4 to Label7, edits
    // DBEdit1 to DBEdit4. The first two boxes are 300 wide, the two dates 90, and the rows stand
    // at 284, 312, 340 and 368.
    const int n = static_cast<int>(DBEdits.size());
    ui::TLabel* label = MakeLabel(this, this, u"Label" + rtl::IntToStr(n + 4), caption, 8, top + 3, 128);
    if (String(field) == u"VDAT") label->SetFont({.Bold = true});
    auto* edit = new ui::TDBEdit(this);
    Place(edit, this, u"DBEdit" + rtl::IntToStr(n + 1), 140, top, n < 2 ? 300 : 90, 21);
    edit->SetReadOnly(true);
    edit->SetDataField(field);
    edit->EnterMovesFocus = true;
    DBEdits.push_back(edit);
    top += 28;
  }
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { DBGrid1DblClick(s); };
  DBNavigator1->BeforeAction = [this](rtl::TComponent* s, ui::TNavigateBtn b) { DBNavigator1BeforeAction(s, b); };
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

void TForm52::FormShow(rtl::TComponent*) {
  TDozTable& koa = *DataModule2->tbl_KOA_data;
  Label2->SetCaption(rtl::IntToStr(appbase::PassingCount(koa)));
  // Only the index name is saved, as this window changes the order but leaves the filter as it
  // finds it. The count above therefore follows any filter already active.
  FIndexName = koa.IndexName();
  koa.SetIndexName(u"CIM");
  BindControls(DataModule2->dsr_KOA_data);
  v_lzva = true;
}

void TForm52::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  BindControls(nullptr);
  DataModule2->tbl_KOA_data->SetIndexName(FIndexName);
}

// Called with the lending source on showing and with null on closing; a new data-aware control
// belongs here, so that both ends treat it alike.
void TForm52::BindControls(data::TDataSource* source) {
  Bind(source, DBGrid1, DBNavigator1);
  for (ui::TDBEdit* edit : DBEdits) Bind(source, edit);
}

void TForm52::Edit1Change(rtl::TComponent*) {
  masterdata::NearestSearch(*DataModule2->tbl_KOA_data, u"CIM", Edit1->Text(), kDeleteCaption);
}

void TForm52::DBGrid1DblClick(rtl::TComponent*) { ShowLentFilm(kDeleteCaption); }

void TForm52::DBNavigator1BeforeAction(rtl::TComponent*, ui::TNavigateBtn button) {
  // The other navigator buttons pass without a check.
  if (button != ui::nbDelete) return;
  // An empty VDAT marks a lending that is still open. For such a record v_lzva, set to true in
  // FormShow, becomes false and the user is told to close the lending first.
  if (DataModule2->tbl_KOA_data->FieldByName(u"VDAT")->AsString().empty()) {
    v_lzva = false;
    Tell(u"Nyitott kölcsönzés adat nem törölhető (előbb zárja le) !!!", u"Törlési hiba:");
  }
}

}  // namespace lending
