// RegistryFields: what the registry and address-book window families share — the fields of
// each table with the labels the windows show, and the parts every browse window is built
// of: the top bar with the record count, the navigator with its hints, a column of labelled
// data-aware edits, a read-only grid with its columns. Windows bind to the data module's
// sources when shown, since they are made before it.
#pragma once
#include <vector>

#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace data {
class TDataSource;
}
namespace components {
class TDozTable;
}
namespace appbase {
class TDataModule2;
}

namespace masterdata {
using rtl::String;

using TSourceMember = data::TDataSource* appbase::TDataModule2::*;
using TTableMember = components::TDozTable* appbase::TDataModule2::*;

// One field of a table as a window shows it: its label and width; the biography is a memo.
struct TFieldSpec {
  const char16_t* Field;
  const char16_t* Label;
  int Length = 0;
  bool Memo = false;
};
using TFieldList = std::vector<TFieldSpec>;

// The fields of the person registries (name, nationality, years, biography).
TFieldList PersonFields(const char16_t* nameField, const char16_t* nameLabel);
TFieldList PublisherFields();
TFieldList HungarianPublisherFields();
TFieldList PersonRegistryFields();  // KOSZ_torzs
// `accountLabel`: "Bankszámlaszám" in the entry windows, "Bankszámla szám" in the views.
TFieldList SupplierFields(const char16_t* accountLabel);
TFieldList AddressBookFields();

// One grid column: field, title, width in pixels (0: the default 64), centred.
struct TGridColumn {
  const char16_t* Field;
  const char16_t* Title;
  int Width = 0;
  bool Centred = false;
};

// The navigator hints, "short|long", in button order.
extern const std::vector<String> kNavigatorHintList;

// Building blocks of the family windows.
namespace parts {
// The navigator buttons that move through the records.
inline constexpr ui::TNavButtonSet kMoveButtons =
    ui::NavButton(ui::nbFirst) | ui::NavButton(ui::nbPrior) | ui::NavButton(ui::nbNext) | ui::NavButton(ui::nbLast);
// Gives a family window its caption, a fixed border and the screen's centre.
void SetUpForm(ui::TForm* form, const String& caption);
// A bitmap button 100 wide, its hint shown.
ui::TBitBtn* Button(ui::TForm* form, ui::TWinControl* parent, const char16_t* name,
                    const char16_t* caption, const char16_t* hint, int left, int top = 8);
// A top panel across the form.
ui::TPanel* TopPanel(ui::TForm* form, int width, int height);
// "Tárolt rekordok száma" over the count label (named `countName`, design text "0").
ui::TLabel* CountLabels(ui::TForm* form, ui::TWinControl* parent, int left, int top, ui::TLabel** label1,
                        const String& countName = u"Label2", const String& title = u"Tárolt rekordok száma");
// A navigator showing `buttons`, with the family's hints.
ui::TDBNavigator* Navigator(ui::TForm* form, ui::TWinControl* parent, int left, int top, ui::TNavButtonSet buttons);
// Label + data-aware edit (memo) per field from `top` down; returns the bottom.
int FieldRows(ui::TForm* form, ui::TWinControl* parent, const TFieldList& fields, int top, bool readOnly,
              std::vector<ui::TDBEdit*>& edits, ui::TDBMemo** memo, std::vector<ui::TLabel*>& labels);
// A read-only grid with titles, indicator, resizable columns and lines.
ui::TDBGrid* Grid(ui::TForm* form, ui::TWinControl* parent, const String& name, int left, int top, int width,
                  int height, const std::vector<TGridColumn>& columns);
// The width a window needs for its field rows.
int FieldRowsWidth(const TFieldList& fields);
}  // namespace parts

// Binds the edits and memo of a form, made on their fields, to `source`.
void BindFields(data::TDataSource* source, const TFieldList& fields, std::vector<ui::TDBEdit*>& edits,
                ui::TDBMemo* memo);

// Looks a postal code (`fromCode`) or a settlement up in the postal-code table, exactly as
// typed, and leaves the table on the row found. A settlement looked up with a typed code that
// stands beside it in the table keeps that code's row rather than the settlement's first. A
// database error shows "Hiba történt !!!" (caption "Irányítószám keresés:") and finds nothing.
bool PostalFind(bool fromCode, const String& code, const String& settlement);

// The incremental search of the search windows: chooses `index` and moves to the first key at
// or after `text` (one key value, untrimmed). A database error shows "Hiba történt !!!" with
// `errorCaption`; the table stays where the failed call left it.
void NearestSearch(components::TDozTable& table, const String& index, const String& text, const String& errorCaption);

// The table's record count under its filter, as text.
String CountText(components::TDozTable& table);

}  // namespace masterdata
