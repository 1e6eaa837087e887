// FilmGallery: the photo gallery.
#include "app/films/FilmGallery.h"

#include <algorithm>

#include "app/base/DataModule.h"
#include "app/base/NameSearch.h"
#include "app/base/WindowParts.h"
#include "platform/ui/Dialogs.h"
#include "app/films/FilmViewWindows.h"
#include "platform/runtime/Format.h"
#include "platform/ui/BmpCodec.h"

namespace films {
using appbase::DataModule2;
using appbase::MakeLabel;
using appbase::Place;

namespace {

// Shows the films' photos a page of eight at a time by walking the shared film table and skipping
// films without a picture. Showing the window counts the pictures first, since page numbers and
// button states are worked out from that total. Each filled slot keeps its film's title and
// bookmark: paging resumes from the bookmark of the first or last slot, while a double click finds
// the film again by title and opens the record view on it. Slots are numbered from 1 in the
// interface and stored from 0.
constexpr int kHeaderHeight = 49;
constexpr int kSlotWidth = 180, kSlotHeight = 185, kSlotGap = 8;

// A null field and an empty blob both count as no picture. The total and the page filling use this
// same test; if they differed, the page numbers would drift from what is shown. The cast requires
// FOTO to be a blob field.
bool HasPicture(components::TDozTable& films) {
  auto* picture = static_cast<data::TBlobField*>(films.FieldByName(u"FOTO"));
  return !picture->IsNull() && picture->BlobSize() > 0;
}

// Other windows' data-aware controls stay still while the gallery walks the film table.
class TControlsHeld {
 public:
  TControlsHeld() { Films().DisableControls(); }
  // Enabling in the destructor keeps the calls paired even when a step of the walk raises;
  // otherwise the other windows would stay frozen.
  ~TControlsHeld() { Films().EnableControls(); }
  TControlsHeld(const TControlsHeld&) = delete;
  TControlsHeld& operator=(const TControlsHeld&) = delete;
};

}  // namespace

TForm142::TForm142(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm142") {
  SetCaption(SGalleryCaption);
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  // Four slots and five gaps: 4 * 180 + 5 * 8 = 760.
  const int width = 4 * kSlotWidth + 5 * kSlotGap;
  Panel1 = new ui::TPanel(this);
  Place(Panel1, this, u"Panel1", 0, 0, width, kHeaderHeight);
  // Pointers to the members let one loop create the four buttons and still fill the named fields
  // that the handlers use.
  ui::TSpeedButton** buttons[] = {&SpeedButton1, &SpeedButton2, &SpeedButton3, &SpeedButton4};
  const char16_t* hints[] = {u"Első rekord", u"Előző rekord", u"Következő rekord", u"Utolsó rekord"};
  const char16_t* captions[] = {u"|<", u"<", u">", u">|"};
  for (int i = 0; i < 4; ++i) {
    auto* button = new ui::TSpeedButton(this);
    Place(button, Panel1, u"SpeedButton" + rtl::IntToStr(i + 1), 8 + 28 * i, 12, 25, 25);
    button->SetCaption(captions[i]);
    button->SetHint(NavHint(hints[i]));
    button->SetShowHint(true);
    *buttons[i] = button;
  }
  SpeedButton1->OnClick = [this](rtl::TComponent* s) { SpeedButton1Click(s); };
  SpeedButton2->OnClick = [this](rtl::TComponent* s) { SpeedButton2Click(s); };
  SpeedButton3->OnClick = [this](rtl::TComponent* s) { SpeedButton3Click(s); };
  SpeedButton4->OnClick = [this](rtl::TComponent* s) { SpeedButton4Click(s); };
  Label2 = MakeLabel(this, Panel1, u"Label2", u"Megjelenített fotók:", 130, 6, 140);
  Label3 = MakeLabel(this, Panel1, u"Label3", u"0 - 0", 130, 26, 140);
  Label1 = MakeLabel(this, Panel1, u"Label1", u"Fotók száma összesen:", 274, 6, 148);
  Label4 = MakeLabel(this, Panel1, u"Label4", u"0", 274, 26, 148);
  Label5 = MakeLabel(this, Panel1, u"Label5", u"Rekordok száma összesen:", 424, 6, 150);
  Label7 = MakeLabel(this, Panel1, u"Label7", u"0", 424, 26, 150);
  // With a width of 760 this gives min(100, 78) = 78, so the labels end at 656, just before the
  // close button at 660.
  const int stateWidth = std::min(100, width - 104 - 578);  // up to the close button
  Label6 = MakeLabel(this, Panel1, u"Label6", u"Szűrő állapot:", 578, 6, stateWidth);
  Label8 = MakeLabel(this, Panel1, u"Label8", u"Kikapcsolva", 578, 26, stateWidth);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 100, 12, 92);
  BitBtn1->OnClick = [this](rtl::TComponent* s) { BitBtn1Click(s); };

  PopupMenu1 = new ui::TPopupMenu(this);
  PopupMenu1->SetName(u"PopupMenu1");
  Igaztskzpre1 = AddMenuItem(*PopupMenu1, u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !");
  Kitlts1 = AddMenuItem(*PopupMenu1, u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !");
  // A self-checking item flips its mark before its click handler runs, so the handlers can read
  // Checked as the newly chosen state.
  Igaztskzpre1->AutoCheck = Kitlts1->AutoCheck = true;
  Igaztskzpre1->OnClick = [this](rtl::TComponent* s) { Igaztskzpre1Click(s); };
  Kitlts1->OnClick = [this](rtl::TComponent* s) { Kitlts1Click(s); };
  PopupMenu1->OnPopup = [this](rtl::TComponent* s) { PopupMenu1Popup(s); };

  // Slots run left to right in two rows of four. Slot 5 lies in column 1 of the second row: left 8
  // + 188 = 196, top 49 + 8 + 193 = 250. Panel names start at 2 because Panel1 is the header.
  for (int slot = 0; slot < kSlots; ++slot) {
    const int left = kSlotGap + (slot % 4) * (kSlotWidth + kSlotGap);
    const int top = kHeaderHeight + kSlotGap + (slot / 4) * (kSlotHeight + kSlotGap);
    auto* panel = new ui::TPanel(this);
    Place(panel, this, u"Panel" + rtl::IntToStr(slot + 2), left, top, kSlotWidth, kSlotHeight);
    panel->SetColor(ui::clWhite);
    panel->BevelOuter = ui::bvLowered;
    auto* image = new ui::TImage(this);
    Place(image, panel, u"Image" + rtl::IntToStr(slot + 1), (kSlotWidth - 166) / 2, (kSlotHeight - 170) / 2, 166,
          170);
    image->Center = true;
    image->Stretch = false;
    image->SetShowHint(true);
    image->SetPopupMenu(PopupMenu1);
    // The slot number is captured by value, as the loop variable is gone by the time of the click.
    image->OnDblClick = [this, slot](rtl::TComponent*) { ImageDblClick(slot + 1); };
    SlotPanels[static_cast<size_t>(slot)] = panel;
    Images[static_cast<size_t>(slot)] = image;
  }
  SetClientWidth(width);
  SetClientHeight(kHeaderHeight + 2 * (kSlotHeight + kSlotGap) + kSlotGap);
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
  OnClose = [this](rtl::TComponent* s, ui::TCloseAction& a) { FormClose(s, a); };
}

// Clears the bookmarks as well, so a caller that wants to continue from one must copy it
// beforehand. An empty hint or title marks a slot as unused.
void TForm142::ClearSlots() {
  for (size_t i = 0; i < kSlots; ++i) {
    Images[i]->Picture().Clear();
    Images[i]->SetHint(u"");
    SlotTitles[i].clear();
    FSlotMarks[i].clear();
  }
}

// Takes the table's current record, which the caller has already found to have a picture; slot
// counts from 1.
void TForm142::FillSlot(int slot) {
  components::TDozTable& films = Films();
  const size_t i = static_cast<size_t>(slot - 1);
  const std::vector<uint8_t> bytes = static_cast<data::TBlobField*>(films.FieldByName(u"FOTO"))->AsBytes();
  ui::TBitmap picture;
  try {
    ui::ReadBmpBytes(bytes.data(), bytes.size(), picture);
    Images[i]->Picture().Assign(&picture);
  } catch (const rtl::Exception&) {
    // A picture that cannot be read leaves its slot empty; the film stays reachable by its hint.
    Images[i]->Picture().Clear();
  }
  SlotTitles[i] = films.FieldByName(u"CIM")->AsString();
  const String director = films.FieldByName(u"RENDEZ")->AsString();
  // A film without a director shows its title alone, since a blank name would leave a bare colon
  // on the first line.
  Images[i]->SetHint(rtl::Trim(director).empty() ? SlotTitles[i] + SSlotHintTail
                                                 : director + u":\r\n" + SlotTitles[i] + SSlotHintTail);
  FSlotMarks[i] = films.GetBookmark();
}

// Fills up to eight slots from the current record on and returns how many it filled. With
// skipCurrent it first steps off that record, which the page being left already shows. Slots it
// does not reach keep their content, so callers clear them first.
int TForm142::FillFrom(bool forward, bool skipCurrent) {
  components::TDozTable& films = Films();
  TControlsHeld held;
  // Steps one record in the chosen direction and reports whether there was one to step to.
  auto move = [&] {
    if (forward) {
      films.Next();
      return !films.Eof();
    }
    films.Prior();
    return !films.Bof();
  };
  int filled = 0;
  bool more = !films.IsEmpty();
  if (more && skipCurrent) more = move();
  while (more && filled < kSlots) {
    if (HasPicture(films)) {
      ++filled;
      // Going backwards, the first film found takes slot 8 and the next slot 7, so the page still
      // reads in table order.
      FillSlot(forward ? filled : kSlots + 1 - filled);
    }
    // The step is also taken after the eighth picture, so the table ends up beyond the last film
    // shown; that is why paging returns to a bookmark instead of relying on the current record.
    more = move();
  }
  return filled;
}

void TForm142::FirstPage() {
  ClearSlots();
  Films().First();
  const int filled = FillFrom(true, false);
  // Without any picture the range reads 0 - 0; with three it reads 1 - 3.
  FirstShown = filled ? 1 : 0;
  LastShown = filled;
}

// Fills backwards from the end so that the last page is full too: 20 pictures give 13 - 20. The
// numbering needs at least eight pictures, and the buttons leading here are disabled when the
// first page already shows them all.
void TForm142::LastPage() {
  ClearSlots();
  Films().Last();
  FillFrom(false, false);
  FirstShown = PhotoCount - 7;
  LastShown = PhotoCount;
}

void TForm142::AfterPage() {
  Label3->SetCaption(rtl::IntToStr(FirstShown) + u" - " + rtl::IntToStr(LastShown));
  // With 20 pictures and 9 - 16 shown, 16 differs from 20 and 9 from 1, so paging is possible both
  // ways.
  const bool more = LastShown != PhotoCount;
  SpeedButton3->SetEnabled(more);
  SpeedButton4->SetEnabled(more);
  if (PhotoCount <= kSlots)
    for (ui::TSpeedButton* button : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
      button->SetEnabled(false);
  const bool before = FirstShown != 1;
  SpeedButton1->SetEnabled(before);
  SpeedButton2->SetEnabled(before);
}

void TForm142::FormShow(rtl::TComponent*) {
  ui::Screen->SetCursor(ui::crHourGlass);
  components::TDozTable& films = Films();
  SavedIndexName = films.IndexName();
  ClearSlots();
  PhotoCount = FirstShown = LastShown = 0;
  {
    // The inner block ends the hold after the count, before FirstPage moves the table again.
    TControlsHeld held;
    for (films.First(); !films.Eof(); films.Next())
      if (HasPicture(films)) ++PhotoCount;
  }
  Label4->SetCaption(rtl::IntToStr(PhotoCount));
  Label7->SetCaption(rtl::IntToStr(appbase::PassingCount(films)));
  Label8->SetCaption(films.Filtered() ? u"Bekapcsolva" : u"Kikapcsolva");
  FirstPage();
  AfterPage();
  ui::Screen->SetCursor(ui::crDefault);
}

void TForm142::FormClose(rtl::TComponent*, ui::TCloseAction&) { Films().SetIndexName(SavedIndexName); }

void TForm142::SpeedButton1Click(rtl::TComponent*) {
  FirstPage();
  AfterPage();
}

void TForm142::SpeedButton2Click(rtl::TComponent*) {
  // With no more than eight pictures before this page, the first page is shown instead,
  // overlapping the old one: from 5 - 12 the step leads to 1 - 8.
  if (FirstShown <= kSlots) {
    FirstPage();
  } else {
    // Copied before ClearSlots wipes the marks.
    const data::TBookmark first = FSlotMarks[0];
    ClearSlots();
    Films().GotoBookmark(first);
    FillFrom(false, true);
    // LastShown is derived from the old FirstShown, so it must be set first: from 13 - 20 it
    // becomes 12, and FirstShown then 5.
    LastShown = FirstShown - 1;
    FirstShown = LastShown - 7;
  }
  AfterPage();
}

void TForm142::SpeedButton3Click(rtl::TComponent*) {
  // When eight or fewer remain, the last full page is shown: 20 pictures at 9 - 16 leave 4, so the
  // page becomes 13 - 20. From 1 - 8, 12 remain and the step is a plain one to 9 - 16.
  if (PhotoCount - LastShown <= kSlots) {
    LastPage();
  } else {
    const data::TBookmark last = FSlotMarks[kSlots - 1];
    ClearSlots();
    Films().GotoBookmark(last);
    FillFrom(true, true);
    FirstShown = LastShown + 1;
    LastShown = FirstShown + 7;
  }
  AfterPage();
}

void TForm142::SpeedButton4Click(rtl::TComponent*) {
  LastPage();
  AfterPage();
}

void TForm142::ImageDblClick(int slot) {
  MouseSlot = slot;
  // The hint is tested rather than the picture, because a film whose picture could not be read
  // still has one and can be opened.
  if (!Images[static_cast<size_t>(slot - 1)]->Hint().empty()) ShowSlotDetails();
}

void TForm142::PopupMenu1Popup(rtl::TComponent*) {
  // The one menu serves every image, so the slot it was opened on is noted here for the item
  // handlers. The marks are then set from that image, since the items toggle from whatever they
  // show.
  for (int slot = 0; slot < kSlots; ++slot)
    if (PopupMenu1->PopupComponent == Images[static_cast<size_t>(slot)]) MouseSlot = slot + 1;
  const ui::TImage& image = *Images[static_cast<size_t>(MouseSlot - 1)];
  Igaztskzpre1->SetChecked(image.Center);
  Kitlts1->SetChecked(image.Stretch);
}

// Affects only the image the menu was opened on; the setting stays with the slot when the page
// changes.
void TForm142::Igaztskzpre1Click(rtl::TComponent*) {
  ui::TImage& image = *Images[static_cast<size_t>(MouseSlot - 1)];
  image.Center = Igaztskzpre1->Checked();
  image.Repaint();
}

void TForm142::Kitlts1Click(rtl::TComponent*) {
  ui::TImage& image = *Images[static_cast<size_t>(MouseSlot - 1)];
  image.Stretch = Kitlts1->Checked();
  image.Repaint();
}

void TForm142::BitBtn1Click(rtl::TComponent*) { Close(); }

bool TForm142::Locate(const String& title) {
  Films().First();
  // A miss and a failed search both come back as false.
  return appbase::SearchName(Films(), u"CIM", title, SGalleryErrorCaption) == appbase::TNameFound::Yes;
}

void TForm142::ShowSlotDetails() {
  if (!Locate(SlotTitles[static_cast<size_t>(MouseSlot - 1)])) {
    ui::MessageBox(SNotFound, SGalleryErrorCaption, ui::MB_OK);
    return;
  }
  if (auto* view = appbase::Find<TForm141>(u"TForm141")) {
    // The record view is shared with other callers, so its navigation has to be enabled again even
    // if ShowModal raises. While it is open from here, it is disabled to keep the view on the
    // chosen film.
    struct TEnableAgain {
      TForm141& View;
      ~TEnableAgain() {
        View.DBNavigator1->SetEnabled(true);
        View.SpeedButton1->SetEnabled(true);
      }
    } enableAgain{*view};
    view->DBNavigator1->SetEnabled(false);
    view->SpeedButton1->SetEnabled(false);
    view->ShowModal();
  }
  // Afterwards the table is placed on the film of the highest occupied slot: with three slots
  // filled, that is slot 3.
  for (int slot = kSlots; slot >= 1; --slot)
    if (!SlotTitles[static_cast<size_t>(slot - 1)].empty()) {
      Locate(SlotTitles[static_cast<size_t>(slot - 1)]);
      break;
    }
}

}  // namespace films
