// FilmSearchWindows: the film search windows and the sort-order window.
#include "app/films/FilmSearchWindows.h"

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "app/films/FilmDataControls.h"
#include "platform/ui/Dialogs.h"
#include "platform/runtime/Format.h"

namespace films {
using appbase::DataModule2;
using appbase::Place;

namespace {

// Three windows steer the one film table behind Films(), and its active index name is the state
// they share. A search window notes that name when shown, switches to its own index, seeks on each
// change of the text and puts the noted name back on closing. The sort window has no such restore,
// so the order set there stays. Its button array runs parallel to the choice table below: the same
// position stands for button, caption and index in the constructor, on show and on setting.
const TSortChoice kSortChoices[] = {
    {u"RadioButton1", u"Cím", u"CIM"},
    {u"RadioButton2", u"Eredeti cím", u"ECIM"},
    {u"RadioButton3", u"Rendező", u"RENDEZ"},
    {u"RadioButton16", u"Főszereplő - 1", u"FSZA"},
    {u"RadioButton4", u"Zene", u"ZENE"},
    {u"RadioButton5", u"Kiadás éve", u"KEV"},
    {u"RadioButton6", u"Játék idő", u"JATEKI"},
    {u"RadioButton7", u"Kiadó", u"KIADO"},
    {u"RadioButton8", u"Magyar kiadó", u"MKIADO"},
    {u"RadioButton9", u"Hang - 1", u"HANGA"},
    {u"RadioButton10", u"Felirat - 1", u"FELIRA"},
    {u"RadioButton12", u"Média típus", u"MEDIA"},
    {u"RadioButton13", u"Video formátum", u"VIDEOF"},
    {u"RadioButton14", u"Hang formátum", u"HANGF"},
    {u"RadioButton15", u"Szállító", u"SZALL"},
    {u"RadioButton11", u"Megtalálható", u"MEGT"},
};
// The three columns of the layout, top to bottom, by radio button number.
const int kSortColumns[3][6] = {{1, 2, 3, 16, 4, 0}, {5, 6, 7, 8, 9, 11}, {10, 12, 13, 14, 15, 0}};

}  // namespace

// ---- search windows ----

TFilmSearchWindow::TFilmSearchWindow(rtl::TComponent* owner, const String& className, const String& caption,
                                     const String& index, const String& firstTitle)
    : appbase::TAppForm(owner, className), FIndex(index) {
  SetCaption(caption);
  Position = ui::poScreenCenter;
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, 800, 45);
  Panel1->SetAlign(ui::alTop);
  Edit1 = new ui::TEdit(this);
  Place(Edit1, Panel1, u"Edit1", 8, 12, 350, 21);
  Edit1->SetMaxLength(35);
  Edit1->SetFont({.Color = ui::clTeal});
  Edit1->SetHint(u"Keresési feltétel megadása !");
  Edit1->SetShowHint(true);
  Edit1->EnterMovesFocus = true;
  // Ties the seek to text changes, so the grid follows the typing and needs no search button.
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  BitBtn2 = appbase::MakeBitBtn(this, Panel1, u"BitBtn2", u"Megtekint", u"Kiválasztott rekord megtekintése !", 500,
                                10, 140);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", 650, 10, 140);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  DBGrid1 = new ui::TDBGrid(this);
  Place(DBGrid1, this, u"DBGrid1", 0, 45, 800, 400);
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->ReadOnly = true;
  DBGrid1->Options = ui::DBGridOption(ui::dgTitles) | ui::DBGridOption(ui::dgIndicator) |
                     ui::DBGridOption(ui::dgColLines) | ui::DBGridOption(ui::dgRowLines);
  DBGrid1->SetHint(u"Dupla click: rekord megtekintése|Dupla click: rekord megtekintése !");
  DBGrid1->TitleFont.Color = ui::clNavy;
  DBGrid1->SetShowHint(true);
  // The index name doubles as the field name of the first column, so this window works only for an
  // index named like its field: CIM gives the column of field CIM. The list is written straight
  // into the grid's column vector, hence the ColumnsChanged call after it.
  DBGrid1->Columns() = {ui::TColumn{index, firstTitle, 350}, ui::TColumn{u"KIADO", u"Kiadó", 300},
                        ui::TColumn{u"PRODUCER", u"Producer", 260}, ui::TColumn{u"RENDEZ", u"Rendező", 260}};
  DBGrid1->ColumnsChanged();
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  // Without a data module the grid stays unbound, but the window can still be built.
  if (DataModule2) DBGrid1->SetDataSource(DataModule2->dsr_F_data);
  SetClientWidth(800);
  SetClientHeight(445);
  SetActiveControl(Edit1);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

void TFilmSearchWindow::FormShow(rtl::TComponent*) {
  // The name must be read before the switch; the other way round FormClose would put back this
  // window's own index.
  SavedIndexName = Films().IndexName();
  Films().SetIndexName(FIndex);
}

// Puts back only the sort order. Nothing here returns to the film that was current before the
// search.
void TFilmSearchWindow::FormClose(rtl::TComponent*, ui::TCloseAction&) { Films().SetIndexName(SavedIndexName); }

void TFilmSearchWindow::Edit1Change(rtl::TComponent*) {
  try {
    // FindNearest compares with the key of the active index, so the index is set again before each
    // seek. Doing it inside the try also covers a database error from the switch itself.
    Films().SetIndexName(FIndex);
    // Lands on the first key equal to or after the typed text: with the titles Acél and Amadeus,
    // typing "Al" moves to Amadeus.
    Films().FindNearest({data::Variant(Edit1->Text())});
  } catch (const rtl::EDatabaseError&) {
    // Only database errors end here; other exceptions pass on. The typed text stays, and the next
    // change seeks again.
    ui::MessageBox(appbase::SSearchFailed, SSearchErrorCaption, ui::MB_OK);
  }
}

void TFilmSearchWindow::BitBtn2Click(rtl::TComponent*) {
  // The record view is looked up by class name and bound to the same film table, so it opens on
  // the grid's current film. If the lookup gives null, the click does nothing.
  if (auto* view = appbase::Find<ui::TForm>(u"TForm141")) view->ShowModal();
}

void TFilmSearchWindow::BitBtn1Click(rtl::TComponent*) { Close(); }

// The two search windows differ only in caption, index and first column title; the behaviour is in
// the base class.
TForm81::TForm81(rtl::TComponent* owner)
    : TFilmSearchWindow(owner, u"TForm81", u" Film keresés /cím alapján/:", u"CIM", u"Cím") {}
TForm82::TForm82(rtl::TComponent* owner)
    : TFilmSearchWindow(owner, u"TForm82", u" Film keresés /eredeti cím alapján/:", u"ECIM", u"Eredeti cím") {}

// ---- sort-order window ----

std::span<const TSortChoice> SortChoices() { return kSortChoices; }

TForm154::TForm154(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm154") {
  SetCaption(SSortCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  GroupBox1 = new ui::TGroupBox(this);
  Place(GroupBox1, this, u"GroupBox1", 8, 8, 520, 50);
  GroupBox1->SetCaption(u" Jelenlegi index ");
  Label1 = new ui::TLabel(this);
  Place(Label1, GroupBox1, u"Label1", 16, 22, 300, 16);
  Label1->SetCaption(u"Label1");
  GroupBox2 = new ui::TGroupBox(this);
  Place(GroupBox2, this, u"GroupBox2", 8, 66, 520, 190);
  GroupBox2->SetCaption(u" Kívánt rendezettség ");
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 6; ++row) {
      // A zero marks an empty place in a column shorter than six.
      const int number = kSortColumns[column][row];
      if (!number) continue;
      for (size_t i = 0; i < std::size(kSortChoices); ++i)
        if (String(kSortChoices[i].Button) == u"RadioButton" + rtl::IntToStr(number)) {
          // Column 2, row 0 holds number 10: "RadioButton10" is entry 10 of kSortChoices, counted
          // from 0, and goes to left 16 + 2 * 170 = 356, top 22.
          auto* button = new ui::TRadioButton(this);
          Place(button, GroupBox2, kSortChoices[i].Button, 16 + column * 170, 22 + row * 27, 160, 20);
          button->SetCaption(kSortChoices[i].Caption);
          // Stored by position in kSortChoices, not by button number: RadioButton16 lands in slot
          // 3. FormShow and BitBtn2Click use the slots without a null check, so a new choice also
          // needs its number in kSortColumns and room in the array.
          RadioButtons[i] = button;
        }
    }
  BitBtn2 = appbase::MakeBitBtn(this, this, u"BitBtn2", u"Beállít", u"Kiválasztott index beállítása !", 8, 266, 140);
  BitBtn1 = appbase::MakeBitBtn(this, this, u"BitBtn1", u"Befejezés", u"Befejezés !", 388, 266, 140);
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };
  SetClientWidth(536);
  SetClientHeight(300);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Translates a name to its slot through kSortChoices; an unknown name gives null.
ui::TRadioButton* TForm154::RadioButton(const String& name) const {
  for (size_t i = 0; i < std::size(kSortChoices); ++i)
    if (name == kSortChoices[i].Button) return RadioButtons[i];
  return nullptr;
}

void TForm154::FormShow(rtl::TComponent*) {
  // Read at each show, because the index may have been changed elsewhere meanwhile. A name not in
  // the table leaves label and buttons as they were.
  const String index = Films().IndexName();
  for (size_t i = 0; i < std::size(kSortChoices); ++i)
    if (index == kSortChoices[i].Index) {
      Label1->SetCaption(kSortChoices[i].Caption);
      RadioButtons[i]->SetChecked(true);
    }
}

// The buttons share one group box, so at most one is checked, and the search stops there. With
// none checked the index stays. The label is changed after the index, so it keeps the old caption
// if the switch throws.
void TForm154::BitBtn2Click(rtl::TComponent*) {
  for (size_t i = 0; i < std::size(kSortChoices); ++i)
    if (RadioButtons[i]->Checked()) {
      Films().SetIndexName(kSortChoices[i].Index);
      Label1->SetCaption(kSortChoices[i].Caption);
      return;
    }
}

void TForm154::BitBtn1Click(rtl::TComponent*) { Close(); }

}  // namespace films
