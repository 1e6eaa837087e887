// FilmDataControls: what the film modify, delete and display windows share: the data-aware
// controls of one film on the film table's data source (labelled with the field labels of the
// film add window), the film navigator with its hints, and the picture frame's two check items
// that centre or stretch the picture.
#pragma once
#include <vector>

#include "app/base/ClassRegistry.h"
#include "app/base/DataModule.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace films {
using rtl::String;

// The film table (tbl_F_Data of the data module).
components::TDozTable& Films();

// The rows of the film add window, which the data controls follow: two columns of a label and
// a control each, the memo three rows high.
inline constexpr int kFilmRowHeight = 24;
inline constexpr int kFilmMemoRows = 3;
inline constexpr int kFilmLabelWidth = 105;
inline constexpr int kFilmControlWidth = 190;
inline constexpr int kFilmColumnWidth = kFilmLabelWidth + kFilmControlWidth + 15;
// A data control without a lookup list.
inline constexpr data::TDataSource* appbase::TDataModule2::*kNoList = nullptr;

// The navigator hints "<text>|<text> !" in button order (part of the interface).
String NavHint(const char16_t* text);
// A navigator on the film table's data source showing `buttons`, with the film windows' hints,
// placed in `parent`.
ui::TDBNavigator* MakeFilmNavigator(rtl::TComponent* owner, ui::TWinControl* parent, ui::TNavButtonSet buttons,
                                    int left, int top);

// The data-aware film controls, made on `form` from `top` down in two columns, all bound to the
// film table's data source; read-only ones in the delete and display windows. CIM's DBEdit1 is
// always read-only (the title changes only through the new-title window). Names: DBEdit1 to
// DBEdit19, DBLookupComboBox1 to 17, DBMemo1. Answers the controls in tab order and the
// bottom of the last row.
struct TFilmDataControls {
  std::vector<ui::TWinControl*> Controls;
  std::vector<ui::TLabel*> Labels;
  int Bottom = 0;
  int Right = 0;
  // The control bound to `field`, or nullptr.
  ui::TWinControl* ForField(const String& field) const;
};
TFilmDataControls MakeFilmDataControls(appbase::TAppForm& form, int top, bool readOnly);
// Gives the text controls the length limits of their fields (the fields exist once the film
// table is open; windows call it when shown).
void ApplyFieldLengths(const TFilmDataControls& controls);

// The body of the film modify, delete and display windows below their top bar: the data
// controls, the picture frame DBImage1 at their right with an empty pop-up menu PopupMenu1, the
// window sized to hold them and the top bar as wide as the window.
inline constexpr int kFilmTopBarHeight = 41;
struct TFilmRecordBody {
  TFilmDataControls Data;
  ui::TDBImage* DBImage1;
  ui::TPopupMenu* PopupMenu1;
};
TFilmRecordBody MakeFilmRecordBody(appbase::TAppForm& form, ui::TWinControl& topBar, bool readOnly);

// The picture frame DBImage1 on FOTO, 166 x 170, centred and not stretched.
ui::TDBImage* MakeFilmPictureFrame(appbase::TAppForm& form, int left, int top, bool readOnly);

// The two self-checking items of the picture frames: "Igazítás középre" (checked) and
// "Kitöltés"; clicking one centres (stretches) `frame`'s picture as its check mark says.
struct TFrameItems {
  ui::TMenuItem* Igaztskzpre1;
  ui::TMenuItem* Kitlts1;
};
TFrameItems AddFrameItems(ui::TPopupMenu& menu, ui::TDBImage& frame);
// A pop-up item with caption and hint added to `menu`.
ui::TMenuItem* AddMenuItem(ui::TPopupMenu& menu, const char16_t* name, const char16_t* caption, const char16_t* hint);

// The film table's passing record count as text.
String FilmCountText();

}  // namespace films
