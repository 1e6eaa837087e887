// FilmGallery: TForm142, the photo gallery: the pictures of the films eight at a time in the
// film table's current order and filter, films without a picture passed over. Pages walk the
// film table from the shown page's last film (next) or first film (prior), kept as bookmarks,
// so turning a page reads only the films it passes. A double click on a picture shows the
// film record view on that film.
#pragma once
#include <array>

#include "app/base/ClassRegistry.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"

namespace films {
using rtl::String;

inline constexpr char16_t SGalleryCaption[] = u" Film adatok megjelenítése - Fotók:";
inline constexpr char16_t SSlotHintTail[] = u"|Dupla click: Részletes adatok !";
inline constexpr char16_t SGalleryErrorCaption[] = u"Filmadat megjelenítés:";
inline constexpr char16_t SNotFound[] = u"Nincs meg a keresett adat !!!";
inline constexpr int kSlots = 8;

class TForm142 : public appbase::TAppForm {
 public:
  explicit TForm142(rtl::TComponent* owner);

  ui::TPanel* Panel1;
  ui::TSpeedButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4;  // first, prior, next, last page
  ui::TLabel *Label2, *Label3;  // "Megjelenített fotók:", first - last shown
  ui::TLabel *Label1, *Label4;  // "Fotók száma összesen:", films with a picture
  ui::TLabel *Label5, *Label7;  // "Rekordok száma összesen:", the record count
  ui::TLabel *Label6, *Label8;  // "Szűrő állapot:", the filter state
  ui::TBitBtn* BitBtn1;
  std::array<ui::TPanel*, kSlots> SlotPanels{};
  std::array<ui::TImage*, kSlots> Images{};  // Image1 .. Image8
  ui::TPopupMenu* PopupMenu1;
  ui::TMenuItem *Igaztskzpre1, *Kitlts1;

  // ---- state for the run ----
  std::array<String, kSlots> SlotTitles;
  int FirstShown = 0, LastShown = 0, PhotoCount = 0;
  int MouseSlot = 1;  // the slot (1 to 8) last double-clicked or right-clicked
  String SavedIndexName;

  // ---- handlers ----
  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void SpeedButton1Click(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
  void SpeedButton3Click(rtl::TComponent* sender);
  void SpeedButton4Click(rtl::TComponent* sender);
  void ImageDblClick(int slot);
  void PopupMenu1Popup(rtl::TComponent* sender);
  void Igaztskzpre1Click(rtl::TComponent* sender);
  void Kitlts1Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
  void ShowSlotDetails();

 private:
  void ClearSlots();
  void FillSlot(int slot);
  // Walks from the current film in the direction given and fills up to `count` slots with the
  // films that have a picture: forward into slots 1, 2, ..., backward into 8, 7, ...
  int FillFrom(bool forward, bool skipCurrent);
  void FirstPage();
  void LastPage();
  void AfterPage();
  // The film table onto the film of `title` through the title index; false when not found.
  bool Locate(const String& title);
  std::array<data::TBookmark, kSlots> FSlotMarks;
};

}  // namespace films
