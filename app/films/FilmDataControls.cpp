// FilmDataControls: the controls the film modify, delete and display windows share.
#include "app/films/FilmDataControls.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "platform/runtime/Format.h"

namespace films {
using appbase::DataModule2;
using appbase::TDataModule2;

namespace {

// One data-aware control: its field, label, name, and for a lookup list its source and key.
struct TDataControl {
  // The struct is filled by position in the table below, so the order of these members must match
  // the order of the values in EDIT, LOOKUP and the one row written out in full.
  const char16_t* Field;
  const char16_t* Label;
  const char16_t* Name;
  // A pointer to a member rather than to a data source, so the constant table needs no data
  // module; it is resolved against DataModule2 when the control is made. Null marks a row without
  // a list.
  data::TDataSource* TDataModule2::*ListSource;
  const char16_t* ListField;
  bool NewColumn;  // starts the right-hand column
};

#define EDIT(field, label, name) {field, label, name, kNoList, nullptr, false}
// `key` serves as both key field and list field, so the text picked from the list is itself the
// value that goes into the film's field. FSZA to FSZD can thus share one list keyed by FSZ.
#define LOOKUP(field, label, name, source, key) {field, label, name, &TDataModule2::source, key, false}

// The row order is the tab order, the top-to-bottom layout and the index into
// TFilmDataControls::Controls at once. Moving a row changes all three. FELIRA is written out
// because EDIT fixes NewColumn to false; the 18 rows before it fill the left column.
const TDataControl kControls[] = {
    EDIT(u"CIM", u"Cím", u"DBEdit1"),
    EDIT(u"ECIM", u"Eredeti cím", u"DBEdit2"),
    LOOKUP(u"PRODUCER", u"Producer", u"DBLookupComboBox1", dsr_PROD_torzs, u"PRODUCER"),
    LOOKUP(u"RENDEZ", u"Rendező", u"DBLookupComboBox2", dsr_RENDEZ_torzs, u"RENDEZ"),
    LOOKUP(u"FSZA", u"Főszereplő - 1", u"DBLookupComboBox3", dsr_Szerepl_torzs, u"FSZ"),
    LOOKUP(u"FSZB", u"Főszereplő - 2", u"DBLookupComboBox4", dsr_Szerepl_torzs, u"FSZ"),
    LOOKUP(u"FSZC", u"Főszereplő - 3", u"DBLookupComboBox5", dsr_Szerepl_torzs, u"FSZ"),
    LOOKUP(u"FSZD", u"Főszereplő - 4", u"DBLookupComboBox6", dsr_Szerepl_torzs, u"FSZ"),
    EDIT(u"KEV", u"Kiadás éve", u"DBEdit3"),
    EDIT(u"JATEKI", u"Játékidő", u"DBEdit4"),
    LOOKUP(u"ZENE", u"Zene", u"DBLookupComboBox7", dsr_Zenesz_torzs, u"ZENESZ"),
    LOOKUP(u"TIP", u"Típus", u"DBLookupComboBox8", dsr_T_torzs, u"TIP"),
    EDIT(u"DIJA", u"Díjak - 1", u"DBEdit5"),
    EDIT(u"DIJB", u"Díjak - 2", u"DBEdit6"),
    LOOKUP(u"KIADO", u"Kiadó", u"DBLookupComboBox9", dsr_Kiad_torzs, u"KIADO"),
    LOOKUP(u"MKIADO", u"Magyar kiadó", u"DBLookupComboBox10", dsr_MKIAD_torzs, u"MKIADO"),
    EDIT(u"HANGA", u"Hang - 1", u"DBEdit7"),
    EDIT(u"HANGB", u"Hang - 2", u"DBEdit8"),
    {u"FELIRA", u"Felirat - 1", u"DBEdit9", kNoList, nullptr, true},
    EDIT(u"FELIRB", u"Felirat - 2", u"DBEdit10"),
    EDIT(u"LEIRAS", u"Leírás", u"DBMemo1"),
    EDIT(u"KEPA", u"Képarány", u"DBEdit11"),
    LOOKUP(u"EXTRAA", u"Extra - 1", u"DBLookupComboBox11", dsr_Extr_torzs, u"EXTRA"),
    LOOKUP(u"EXTRAB", u"Extra - 2", u"DBLookupComboBox12", dsr_Extr_torzs, u"EXTRA"),
    LOOKUP(u"EXTRAC", u"Extra - 3", u"DBLookupComboBox13", dsr_Extr_torzs, u"EXTRA"),
    LOOKUP(u"MEDIA", u"Média típus", u"DBLookupComboBox14", dsr_MEDIA_torzs, u"MEDIA"),
    LOOKUP(u"VIDEOF", u"Video formátum", u"DBLookupComboBox15", dsr_Videof_torzs, u"VIDEOF"),
    LOOKUP(u"HANGF", u"Hang formátum", u"DBLookupComboBox16", dsr_Hangf_torzs, u"HANGF"),
    LOOKUP(u"SZALL", u"Szállító", u"DBLookupComboBox17", dsr_SZALL_torzs, u"SZALL"),
    EDIT(u"BAR", u"Besz.-i ár", u"DBEdit12"),
    EDIT(u"AR", u"Ár", u"DBEdit13"),
    EDIT(u"ERT", u"Érték", u"DBEdit14"),
    EDIT(u"ALL", u"Állapot", u"DBEdit15"),
    EDIT(u"MEGJ", u"Megjegyzés", u"DBEdit16"),
    EDIT(u"MEGT", u"Megtalálható", u"DBEdit17"),
    EDIT(u"TARDAT", u"Tárolás dátuma", u"DBEdit18"),
    EDIT(u"FELVEV", u"Felvevő", u"DBEdit19"),
};
#undef EDIT
#undef LOOKUP

}  // namespace

using appbase::Place;

// Dereferences DataModule2 without a test, so it may only be called once the data module exists;
// the functions that build controls do test it.
components::TDozTable& Films() { return *DataModule2->tbl_F_Data; }

String NavHint(const char16_t* text) { return String(text) + u"|" + text + u" !"; }

ui::TDBNavigator* MakeFilmNavigator(rtl::TComponent* owner, ui::TWinControl* parent, ui::TNavButtonSet buttons,
                                    int left, int top) {
  auto* navigator = new ui::TDBNavigator(owner);
  // The width follows from the buttons shown: each set bit up to nbRefresh adds 25 pixels, so a
  // set of four buttons gives a navigator 100 wide.
  int shown = 0;
  for (unsigned b = 0; b <= ui::nbRefresh; ++b) shown += (buttons >> b) & 1u;
  Place(navigator, parent, u"DBNavigator1", left, top, 25 * shown, 25);
  navigator->VisibleButtons = buttons;
  // One hint for each button position, hidden buttons included, so the list stays the same
  // whatever `buttons` holds.
  navigator->Hints = {NavHint(u"Első rekord"),     NavHint(u"Előző rekord"), NavHint(u"Következő rekord"),
                      NavHint(u"Utolsó rekord"),   NavHint(u"Új rekord"),    NavHint(u"Rekord törlése"),
                      NavHint(u"Rekord módosítása"), NavHint(u"Rekord tárolása"), NavHint(u"Elvetés"),
                      NavHint(u"Frissítés")};
  navigator->SetShowHint(true);
  if (DataModule2) navigator->SetDataSource(DataModule2->dsr_F_data);
  return navigator;
}

// Relies on Controls running parallel to kControls, which holds for a result of
// MakeFilmDataControls; a default-made, empty struct must not be searched for a known field. The
// field name has to match exactly.
ui::TWinControl* TFilmDataControls::ForField(const String& field) const {
  for (size_t i = 0; i < std::size(kControls); ++i)
    if (field == kControls[i].Field) return Controls[i];
  return nullptr;
}

TFilmDataControls MakeFilmDataControls(appbase::TAppForm& form, int top, bool readOnly) {
  TFilmDataControls made;
  int column = 0, row = 0;
  for (const TDataControl& c : kControls) {
    // The right-hand column restarts at `top`. With a column width of 310, its labels begin at 8 +
    // 310 = 318.
    if (c.NewColumn) column = 1, row = 0;
    const int left = 8 + column * kFilmColumnWidth, rowTop = top + row * kFilmRowHeight;
    auto* label = new ui::TLabel(&form);
    Place(label, &form, (String(u"Label_") + c.Field).c_str(), left, rowTop + 3, kFilmLabelWidth, 16);
    label->SetCaption(c.Label);
    made.Labels.push_back(label);
    ui::TWinControl* control = nullptr;
    int height = 21;
    if (c.ListSource) {
      auto* lookup = new ui::TDBLookupComboBox(&form);
      lookup->KeyField = c.ListField;
      lookup->ListField = c.ListField;
      lookup->ReadOnly = readOnly;
      // Without a data module the controls are still made and named, but stay unbound.
      if (DataModule2) {
        lookup->SetListSource(DataModule2->*c.ListSource);
        lookup->SetDataSource(DataModule2->dsr_F_data);
      }
      lookup->SetDataField(c.Field);
      control = lookup;
    } else if (String(c.Name) == u"DBMemo1") {
      auto* memo = new ui::TDBMemo(&form);
      memo->ScrollBars = ui::ssVertical;
      if (DataModule2) memo->SetDataSource(DataModule2->dsr_F_data);
      memo->SetDataField(c.Field);
      memo->SetReadOnly(readOnly);
      // Three rows of 24 less 3 give 69, which leaves the same gap of 3 below the memo as below a
      // control 21 high.
      height = kFilmMemoRows * kFilmRowHeight - 3;
      // Adds the two extra rows the memo covers; the common ++row adds the third. The memo in row
      // 2 is therefore followed by KEPA in row 5.
      row += kFilmMemoRows - 1;
      control = memo;
    } else {
      auto* edit = new ui::TDBEdit(&form);
      if (DataModule2) edit->SetDataSource(DataModule2->dsr_F_data);
      edit->SetDataField(c.Field);
      // The title stays locked even in an editable window, and its colour sets it apart from the
      // fields that can be typed into.
      const bool title = String(c.Field) == u"CIM";
      edit->SetReadOnly(readOnly || title);
      if (title) edit->SetColor(ui::clInfoBk);
      control = edit;
    }
    Place(control, &form, c.Name, left + kFilmLabelWidth, rowTop, kFilmControlWidth, height);
    control->EnterMovesFocus = true;  // Enter in every control moves the focus on
    // Exactly one control is pushed for each table row, with no row skipped; ForField depends on
    // this.
    made.Controls.push_back(control);
    // The maximum is kept over both columns, as they differ in length: the left one ends at top +
    // 429, the right one at top + 501.
    made.Bottom = std::max(made.Bottom, rowTop + height);
    made.Right = std::max(made.Right, left + kFilmLabelWidth + kFilmControlWidth);
    ++row;
  }
  return made;
}

void ApplyFieldLengths(const TFilmDataControls& controls) {
  // Only TDBEdit controls bound to an existing text field get a limit. Fields of other types are
  // passed over, since their size is no count of characters.
  for (ui::TWinControl* control : controls.Controls)
    if (auto* edit = dynamic_cast<ui::TDBEdit*>(control))
      if (data::TField* field = edit->Field();
          field && (field->DataType() == data::ftString || field->DataType() == data::ftWideString))
        edit->SetMaxLength(field->Size());
}

ui::TDBImage* MakeFilmPictureFrame(appbase::TAppForm& form, int left, int top, bool readOnly) {
  auto* frame = new ui::TDBImage(&form);
  Place(frame, &form, u"DBImage1", left, top, 166, 170);
  if (DataModule2) frame->SetDataSource(DataModule2->dsr_F_data);
  frame->SetDataField(u"FOTO");
  frame->ReadOnly = readOnly;
  frame->Center = true;
  frame->Stretch = false;
  return frame;
}

TFilmRecordBody MakeFilmRecordBody(appbase::TAppForm& form, ui::TWinControl& topBar, bool readOnly) {
  TFilmRecordBody body;
  // The order matters: the frame is placed from Data.Right, and the window width from the frame.
  // Here Right is 613, so the frame starts at 625 and the window becomes 625 + 166 + 8 = 799 wide.
  body.Data = MakeFilmDataControls(form, kFilmTopBarHeight + 8, readOnly);
  body.DBImage1 = MakeFilmPictureFrame(form, body.Data.Right + 12, kFilmTopBarHeight + 8, readOnly);
  body.PopupMenu1 = new ui::TPopupMenu(&form);
  body.PopupMenu1->SetName(u"PopupMenu1");
  body.DBImage1->SetPopupMenu(body.PopupMenu1);
  const int width = body.DBImage1->Left() + body.DBImage1->Width() + 8;
  Place(&topBar, &form, u"Panel1", 0, 0, width, kFilmTopBarHeight);
  form.SetClientWidth(width);
  // The taller of the two parts decides the height, so the picture frame still fits if rows are
  // taken out of the table.
  form.SetClientHeight(std::max(body.Data.Bottom, body.DBImage1->Top() + body.DBImage1->Height()) + 8);
  return body;
}

ui::TMenuItem* AddMenuItem(ui::TPopupMenu& menu, const char16_t* name, const char16_t* caption, const char16_t* hint) {
  // The item gets the menu's owner, not the menu, as its owner; for a menu from MakeFilmRecordBody
  // that is the form. Items appear in the order of the calls.
  auto* item = new ui::TMenuItem(menu.Owner());
  item->SetName(name);
  item->SetCaption(caption);
  item->SetHint(hint);
  menu.Items()->Add(item);
  return item;
}

TFrameItems AddFrameItems(ui::TPopupMenu& menu, ui::TDBImage& frame) {
  TFrameItems items;
  items.Igaztskzpre1 =
      AddMenuItem(menu, u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !");
  items.Kitlts1 = AddMenuItem(menu, u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !");
  items.Igaztskzpre1->AutoCheck = items.Kitlts1->AutoCheck = true;
  // Matches the Center = true set by MakeFilmPictureFrame. The frame itself is not touched here,
  // so a change to one default needs the same change to the other.
  items.Igaztskzpre1->SetChecked(true);
  ui::TMenuItem* center = items.Igaztskzpre1;
  ui::TMenuItem* stretch = items.Kitlts1;
  // AutoCheck flips the mark, so the handler only copies it to the frame. The item pointer is
  // captured by value because `items` is a local; `frame` is captured by reference and must live
  // as long as the menu items can be clicked.
  center->OnClick = [center, &frame](rtl::TComponent*) {
    frame.Center = center->Checked();
    frame.Repaint();
  };
  // Independent of centring: both marks can be set at the same time, and neither handler changes
  // the other's item.
  stretch->OnClick = [stretch, &frame](rtl::TComponent*) {
    frame.Stretch = stretch->Checked();
    frame.Repaint();
  };
  return items;
}

// Needs an existing data module, like Films(). The count is taken anew at each call, so a caller
// showing it must ask again after records change.
String FilmCountText() { return rtl::IntToStr(appbase::PassingCount(*DataModule2->tbl_F_Data)); }

}  // namespace films
