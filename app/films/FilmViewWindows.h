// FilmViewWindows: the windows that show stored films without changing them. TForm50 shows one
// film at a time with its lent and disposed flags and prints its datasheet; TForm140 shows the
// film table as a grid whose 38 columns a pop-up menu shows and hides; TForm141 shows the
// current film with its picture and description, opens the film filter and prints the
// datasheet. They follow the film table's current order and filter.
#pragma once
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/films/FilmDataControls.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"

namespace films {

inline constexpr char16_t SFilmDisplayCaption[] = u" Filmadat megjelenítés:";
inline constexpr char16_t SFilmTableViewCaption[] = u" Film adatok megjelenítése - Táblázatos:";
inline constexpr char16_t SFilmRecordViewCaption[] = u" Film adatok megjelenítése:";
inline constexpr char16_t SSortHeading[] = u"Rendezettség";

// The caption the table and record views show for the film table's index; nullptr for an
// index they do not know (the label then stays as it was).
const char16_t* ViewSortCaption(const String& indexName);

// One column of the film table view: field, title, width (0: the field's display width),
// centred, the pop-up item's caption and name, and whether a separator follows the item.
struct TFilmColumn {
  const char16_t* Field;
  const char16_t* Title;
  int Width;
  bool Centred;
  const char16_t* ItemCaption;
  const char16_t* ItemName;
  bool SeparatorAfter;
};
std::span<const TFilmColumn> FilmColumns();

class TForm50 : public appbase::TAppForm {
 public:
  explicit TForm50(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TDBNavigator* DBNavigator1;
  ui::TSpeedButton* SpeedButton1;  // filter (disabled by the lending windows while they show this)
  ui::TSpeedButton* SpeedButton2;  // print
  ui::TLabel *Label3, *Label4;     // "Kölcsönözve", "Selejtezve"
  ui::TDBText *DBText1, *DBText2;  // KOLCS, SELEJT
  ui::TLabel* Label1;              // "Tárolt rekordok száma"
  ui::TLabel* Label2;              // the count
  ui::TBitBtn* BitBtn1;
  TFilmDataControls Data;
  ui::TDBImage* DBImage1;
  ui::TPopupMenu* PopupMenu1;
  ui::TMenuItem *Igaztskzpre1, *Kitlts1;

  void FormShow(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
};

class TForm140 : public appbase::TAppForm {
 public:
  explicit TForm140(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TDBNavigator* DBNavigator1;
  ui::TLabel *Label1, *Label3;  // "Rendezettség", the sort order
  ui::TLabel *Label2, *Label4;  // "Tárolt rekordok száma", the count
  ui::TBitBtn* BitBtn2;         // "Normál"
  ui::TBitBtn* BitBtn1;         // "Befejezés"
  ui::TDBGrid* DBGrid1;
  ui::TPopupMenu* PopupMenu1;
  // The 38 items in column order (separators not counted).
  std::vector<ui::TMenuItem*> ColumnItems;

  void FormShow(rtl::TComponent* sender);
  // Every item's handler: the column of the item is shown while the item is checked.
  void ColumnItemClick(size_t column);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
};

class TForm141 : public appbase::TAppForm {
 public:
  explicit TForm141(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TDBNavigator* DBNavigator1;
  ui::TSpeedButton* SpeedButton1;  // filter
  ui::TSpeedButton* SpeedButton2;  // print
  ui::TLabel *Label1, *Label2;     // "Rendezettség", the sort order
  ui::TLabel *Label3, *Label4;     // "Tárolt rekordok száma", the count
  ui::TBitBtn* BitBtn1;
  std::vector<ui::TLabel*> FieldLabels;
  std::vector<ui::TWinControl*> FieldControls;  // DBEdit1 .. in row order, then DBMemo1
  ui::TDBImage* DBImage1;
  ui::TDBMemo* DBMemo1;
  ui::TPopupMenu* PopupMenu1;
  ui::TMenuItem *Igaztskzpre1, *Kitlts1;

  void FormShow(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
};

}  // namespace films
