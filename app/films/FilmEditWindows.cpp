// FilmEditWindows: the film modify, new-title and delete windows.
#include "app/films/FilmEditWindows.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "platform/ui/Dialogs.h"
#include "app/films/FilmAddWindow.h"
#include "app/films/PictureFile.h"

namespace films {
using appbase::DataModule2;
using appbase::MakeLabel;
using appbase::Place;

namespace {

// Changes and deletes stored films in place through three windows that share one film table, so
// the table's current record is the film each of them acts on. The modify window checks the texts
// its edits show before a navigator action and arms a flag by which the later post is aborted. It
// also opens the rename window, which searches for the new title before storing it. The delete
// window raises a similar flag when the film is lent out. Both flags are cleared when their window
// is shown, and neither handler stops an action by itself.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// The checks stop at the first failure, so a film with several bad texts gets one message at a
// time. Prices and running time only have to be non-blank; what they contain is not examined here.
String FilmModifyCheck(const String& purchasePrice, const String& price, const String& value,
                       const String& condition, const String& runningTime, const String& storageDate) {
  if (rtl::Trim(purchasePrice).empty() || rtl::Trim(price).empty() || rtl::Trim(value).empty())
    return SPricesRequired;
  // A blank condition passes, but anything else must be exactly one digit: "7" is accepted, while
  // " 7" and "10" are two characters long and are refused.
  if (!rtl::Trim(condition).empty() && !(condition.size() == 1 && IsDigit(condition[0]))) return SConditionRange;
  if (rtl::Trim(runningTime).empty()) return SRunningTimeRequired;
  // Only an empty date skips the check; one made of blanks fails at its first position. Positions
  // count from 0, so "2024.01.15" has its dots at 4 and 7 and passes, while "2024.1.15" has a
  // digit at 7 and is refused. Text after the tenth character is not looked at.
  if (!storageDate.empty())
    for (size_t i = 0; i < 10; ++i) {
      // The length test comes before the read, so a date shorter than ten characters is refused
      // instead of being indexed past its end.
      if (i >= storageDate.size()) return SBadStorageDate;
      const char16_t c = storageDate[i];
      if (!(IsDigit(c) || c == u'.') || ((i == 4 || i == 7) && c != u'.')) return SBadStorageDate;
    }
  return String();
}

// ---- TForm45 ----

TForm45::TForm45(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm45") {
  SetCaption(SFilmModifyCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  Panel1 = new ui::TPanel(this);
  DBNavigator1 = MakeFilmNavigator(this, Panel1,
                                   ui::NavButton(ui::nbFirst) | ui::NavButton(ui::nbPrior) | ui::NavButton(ui::nbNext) |
                                       ui::NavButton(ui::nbLast) | ui::NavButton(ui::nbPost) |
                                       ui::NavButton(ui::nbCancel),
                                   8, 8);
  DBNavigator1->BeforeAction = [this](rtl::TComponent* s, ui::TNavigateBtn b) { DBNavigator1BeforeAction(s, b); };
  SpeedButton1 = new ui::TSpeedButton(this);
  Place(SpeedButton1, Panel1, u"SpeedButton1", 170, 8, 25, 25);
  SpeedButton1->SetCaption(u"F");
  SpeedButton1->SetHint(u"Film címének módosítása|Film címének módosítása !");
  SpeedButton1->SetShowHint(true);
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  Label1 = MakeLabel(this, Panel1, u"Label1", SCountCaption, 210, 4, 130);
  Label2 = MakeLabel(this, Panel1, u"Label2", u"0", 210, 21, 130);
  BitBtn2 = appbase::MakeBitBtn(this, Panel1, u"BitBtn2", u"Törzsadat felvétel", u"Törzsadatok felvétele !", 350, 8, 140);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 500, 8, 140);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };

  // The parts are moved from this temporary into members, because ShownText, the picture handlers
  // and FormShow reach the controls through them.
  TFilmRecordBody body = MakeFilmRecordBody(*this, *Panel1, false);
  Data = std::move(body.Data);
  DBImage1 = body.DBImage1;
  PopupMenu1 = body.PopupMenu1;
  Betltsfjlbl1 = AddMenuItem(*PopupMenu1, u"Betltsfjlbl1", u"Betöltés fájlból", u"Fotó állomány betöltése !");
  Beolvassszkennerrl1 =
      AddMenuItem(*PopupMenu1, u"Beolvassszkennerrl1", u"Beolvasás szkennerről", u"Fotó állomány beolvasása !");
  // An item captioned "-" is drawn as a separator line, so it gets no click handler.
  N1 = AddMenuItem(*PopupMenu1, u"N1", u"-", u"");
  rls1 = AddMenuItem(*PopupMenu1, u"rls1", u"Törlés", u"Fotó törlése !");
  N2 = AddMenuItem(*PopupMenu1, u"N2", u"-", u"");
  const TFrameItems frameItems = AddFrameItems(*PopupMenu1, *DBImage1);
  Igaztskzpre1 = frameItems.Igaztskzpre1;
  Kitlts1 = frameItems.Kitlts1;
  Betltsfjlbl1->OnClick = [this](rtl::TComponent* s) { Betltsfjlbl1Click(s); };
  Beolvassszkennerrl1->OnClick = [this](rtl::TComponent* s) { Beolvassszkennerrl1Click(s); };
  rls1->OnClick = [this](rtl::TComponent* s) { rls1Click(s); };
  DBImage1->SetHint(u"Fotó műveletekhez használja a jobb egérgombot !");
  DBImage1->SetShowHint(true);
  OpenPictureDialog1 = new ui::TOpenPictureDialog(this);
  OpenPictureDialog1->SetName(u"OpenPictureDialog1");
  SetUpPictureDialog(*OpenPictureDialog1);

  // Focus starts on the second control of the list, so the record body must supply at least two.
  SetActiveControl(Data.Controls[1]);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Reads what the edit displays rather than the field's value, so typing not yet written to the
// record is checked too. A field without a TDBEdit yields an empty text, which FilmModifyCheck
// refuses for a price or the running time.
String TForm45::ShownText(const char16_t* field) const {
  ui::TWinControl* control = Control(field);
  if (auto* edit = dynamic_cast<ui::TDBEdit*>(control)) return edit->Text();
  return String();
}

void TForm45::FormShow(rtl::TComponent*) {
  SetAutoScroll(true);
  ApplyFieldLengths(Data);
  Label2->SetCaption(FilmCountText());
  // The previous index name is kept before switching to title order, since FormClose has to hand
  // the table back in the order it came in.
  FIndexName = Films().IndexName();
  Films().SetIndexName(u"CIM");
  v_hiba = false;
}

void TForm45::FormClose(rtl::TComponent*, ui::TCloseAction&) {
  // An edit left pending would be posted later by another window without these checks, and a
  // refusal left set would abort another window's post.
  Films().Cancel();
  v_hiba = false;
  Films().SetIndexName(FIndexName);
}

void TForm45::DBNavigator1BeforeAction(rtl::TComponent*, ui::TNavigateBtn button) {
  // Each action answers for itself: a refusal whose post then stopped before the before-post rule
  // (a text its field cannot take) would otherwise veto the next, corrected post silently.
  v_hiba = false;
  // The check runs for whichever button was pressed, so even a cancel on a film with a missing
  // price shows the message; only the veto further down depends on the button.
  const String message = FilmModifyCheck(ShownText(u"BAR"), ShownText(u"AR"), ShownText(u"ERT"), ShownText(u"ALL"),
                                         ShownText(u"JATEKI"), ShownText(u"TARDAT"));
  if (message.empty()) return;
  ui::MessageBox(message, SModifyErrorCaption, ui::MB_OK);
  // The veto is armed only for an action that posts: the post button, or a move away from an
  // edited film. Armed otherwise it would abort some later, unrelated post.
  components::TDozTable& films = Films();
  const bool editing = films.State() == data::dsEdit || films.State() == data::dsInsert;
  bool posts = editing && button == ui::nbPost;
  // This comparison relies on the enum placing first, prior, next and last ahead of the other
  // buttons.
  if (editing && button <= ui::nbLast) {
    // Pending control text is pushed into the record first, otherwise Modified would miss an edit
    // still being typed. A film opened for editing but not changed stays unmodified, so moving off
    // it arms nothing.
    films.UpdateRecord();
    posts = films.Modified();
  }
  if (posts) v_hiba = true;
}

// Windows are looked up by class name; if the rename window does not exist, the click does
// nothing.
void TForm45::SpeedButton1Click(rtl::TComponent*) {
  if (auto* window = appbase::Find<ui::TForm>(u"TForm46")) window->ShowModal();
}

void TForm45::BitBtn2Click(rtl::TComponent*) {
  if (auto* launcher = appbase::Find<ui::TForm>(u"TForm39")) launcher->ShowModal();
}

void TForm45::BitBtn1Click(rtl::TComponent*) { Close(); }

void TForm45::Betltsfjlbl1Click(rtl::TComponent*) {
  // Edit is handed over as a callback instead of being called here, so LoadFramePicture decides
  // when the film enters edit state.
  LoadFramePicture(*OpenPictureDialog1, DBImage1->Picture(), [] { Films().Edit(); });
}

void TForm45::Beolvassszkennerrl1Click(rtl::TComponent*) {
  if (auto* scanner = appbase::Find<ui::TForm>(u"TForm900")) scanner->ShowModal();
}

// The film is put into edit state before its picture is replaced, so that the change belongs to an
// open edit. Nothing is posted here: the picture is stored by a later post, and closing the window
// cancels it.
void TForm45::TakeScannedPicture(const ui::TBitmap& picture) {
  Films().Edit();
  DBImage1->Picture().Assign(&picture);
}

void TForm45::rls1Click(rtl::TComponent*) {
  Films().Edit();
  DBImage1->Picture().Clear();
}

// ---- TForm46 ----

TForm46::TForm46(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm46") {
  SetCaption(SNewTitleCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  Label1 = MakeLabel(this, this, u"Label1", u"Cím", 8, 12, 40);
  Edit1 = new ui::TEdit(this);
  Place(Edit1, this, u"Edit1", 8, 30, 400, 21);
  Edit1->SetMaxLength(35);
  Edit1->EnterMovesFocus = true;
  BitBtn2 = appbase::MakeBitBtn(this, this, u"BitBtn2", u"Beállít", u"Cím módosítása a megadottra !", 8, 64, 128);
  BitBtn3 = appbase::MakeBitBtn(this, this, u"BitBtn3", u"Alaphelyzet", u"Megadott cím elvetése !", 144, 64, 128);
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 280, 64, 128);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  SetClientWidth(416);
  SetClientHeight(100);
  SetActiveControl(Edit1);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// The title is remembered for two uses: the reset button restores it, and a refused rename
// searches for it to get back to this film.
void TForm46::FormShow(rtl::TComponent*) {
  FTitle = Films().FieldByName(u"CIM")->AsString();
  Edit1->SetText(FTitle);
}

void TForm46::BitBtn3Click(rtl::TComponent*) { Edit1->SetText(FTitle); }

void TForm46::BitBtn1Click(rtl::TComponent*) { Close(); }

void TForm46::BitBtn2Click(rtl::TComponent*) {
  const String title = Edit1->Text();
  // Trimming serves only the blank test; the title is searched for and stored exactly as typed.
  if (rtl::Trim(title).empty()) {
    ui::MessageBox(STitleMissing, SStoreErrorCaption, ui::MB_OK);
    return;
  }
  components::TDozTable& films = Films();
  // The search moves the table when it hits, so each outcome must settle which film is current
  // before anything is edited. An unchanged title finds the film itself and is refused as already
  // stored.
  switch (appbase::SearchName(films, u"CIM", title, STitleSearchCaption)) {
    case appbase::TNameFound::Yes:
      ui::MessageBox(STitleStored, SStoreErrorCaption, ui::MB_OK);
      // Back to the film that was to get the new title.
      appbase::SearchName(films, u"CIM", FTitle, STitleSearchCaption);
      return;
    case appbase::TNameFound::Failed:
      return;  // shown; a title that could not be checked is not stored
    case appbase::TNameFound::No:
      break;  // a miss leaves the table on the film that gets the new title
  }
  films.Edit();
  films.FieldByName(u"CIM")->SetAsString(title);
  films.Post();
  // Updated only once the post has succeeded; if Post raises, FTitle still names the film as it is
  // stored.
  FTitle = title;
}

// ---- TForm47 ----

TForm47::TForm47(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm47") {
  SetCaption(SFilmDeleteCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  Panel1 = new ui::TPanel(this);
  DBNavigator1 = MakeFilmNavigator(this, Panel1,
                                   ui::NavButton(ui::nbFirst) | ui::NavButton(ui::nbPrior) | ui::NavButton(ui::nbNext) |
                                       ui::NavButton(ui::nbLast) | ui::NavButton(ui::nbDelete),
                                   8, 8);
  // The navigator must not ask for confirmation itself, since it would do so even for a lent film;
  // the table's before-delete rule has to be able to refuse first.
  DBNavigator1->ConfirmDelete = false;
  DBNavigator1->BeforeAction = [this](rtl::TComponent* s, ui::TNavigateBtn b) { DBNavigator1BeforeAction(s, b); };
  Label1 = MakeLabel(this, Panel1, u"Label1", SCountCaption, 150, 4, 130);
  Label2 = MakeLabel(this, Panel1, u"Label2", u"0", 150, 21, 130);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 500, 8, 140);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  TFilmRecordBody body = MakeFilmRecordBody(*this, *Panel1, true);
  Data = std::move(body.Data);
  DBImage1 = body.DBImage1;
  PopupMenu1 = body.PopupMenu1;
  const TFrameItems frameItems = AddFrameItems(*PopupMenu1, *DBImage1);
  Igaztskzpre1 = frameItems.Igaztskzpre1;
  Kitlts1 = frameItems.Kitlts1;
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm47::FormShow(rtl::TComponent*) {
  SetAutoScroll(true);
  Label2->SetCaption(FilmCountText());
  // A flag left over from an earlier showing would make the table refuse the next delete,
  // whichever film it was for.
  v_kve = false;
}

void TForm47::DBNavigator1BeforeAction(rtl::TComponent*, ui::TNavigateBtn button) {
  // Only the exact value "Y" blocks the delete; an empty field or another value lets it go on.
  if (button != ui::nbDelete || Films().FieldByName(u"KOLCS")->AsString() != u"Y") return;
  // Showing the message does not stop the navigator, which carries on after this handler; the flag
  // is what makes the delete abort.
  v_kve = true;
  ui::MessageBox(SLentFilm, SDeleteErrorCaption, ui::MB_OK);
}

void TForm47::BitBtn1Click(rtl::TComponent*) { Close(); }

}  // namespace films
