// FilmSearchWindows: finding and ordering films. TForm81 and TForm82 move the film table to the
// nearest title (original title) while the user types and list the films in a grid; TForm154
// sets the film table's sort order from one of its 16 indexes.
#pragma once
#include <array>

#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace films {
using rtl::String;

inline constexpr char16_t SSearchErrorCaption[] = u"Film keresés:";
inline constexpr char16_t SSortCaption[] = u" Film adatok rendezettsége:";

// The nearest-key search window of one index.
class TFilmSearchWindow : public appbase::TAppForm {
 public:
  ui::TPanel* Panel1;
  ui::TEdit* Edit1;       // the search text
  ui::TBitBtn* BitBtn2;   // "Megtekint"
  ui::TBitBtn* BitBtn1;   // "Befejezés"
  ui::TDBGrid* DBGrid1;
  String SavedIndexName;

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Edit1Change(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);  // also the grid's double click
  void BitBtn1Click(rtl::TComponent* sender);

 protected:
  TFilmSearchWindow(rtl::TComponent* owner, const String& className, const String& caption, const String& index,
                    const String& firstTitle);

 private:
  String FIndex;
};

class TForm81 : public TFilmSearchWindow {
 public:
  explicit TForm81(rtl::TComponent* owner);
};
class TForm82 : public TFilmSearchWindow {
 public:
  explicit TForm82(rtl::TComponent* owner);
};

// One choice of the sort-order window: radio button, caption and index.
struct TSortChoice {
  const char16_t* Button;
  const char16_t* Caption;
  const char16_t* Index;
};
// The 16 choices in the order "Beállít" tests them.
std::span<const TSortChoice> SortChoices();

class TForm154 : public appbase::TAppForm {
 public:
  explicit TForm154(rtl::TComponent* owner);
  ui::TGroupBox* GroupBox1;  // " Jelenlegi index "
  ui::TLabel* Label1;        // the current index's caption
  ui::TGroupBox* GroupBox2;  // " Kívánt rendezettség "
  std::array<ui::TRadioButton*, 16> RadioButtons{};  // in the order of SortChoices
  ui::TBitBtn* BitBtn2;  // "Beállít"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  // The radio button named `name` ("RadioButton7").
  ui::TRadioButton* RadioButton(const String& name) const;

  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn1Click(rtl::TComponent* sender);
};

}  // namespace films
