// Every window of the film add, simple list, launcher and registry add families from one table:
// (class, control, caption, hint, start state) rows, checked on the windows the start-up's class
// tables make.
#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/FilmAddWindow.h"
#include "app/films/FilmsClasses.h"
#include "app/masterdata/MasterDataClasses.h"
#include "app/masterdata/RegistryAddWindows.h"
#include "app/masterdata/SimpleListWindows.h"

namespace masterdata {
namespace {
using appbase::testing::LabelBeside;

// One expectation about one control of one window. What Caption is compared with depends on the
// kind of control: its own caption for a window, button, label or menu item, the column title for
// a grid, and the text of the label beside it for an entry control.
struct TRow {
  const char16_t* Class;
  const char16_t* Control;  // empty: the window itself
  const char16_t* Caption;
  // Compared for each control and menu item, so an empty text here demands that there is no hint.
  // The rows for a window itself do not have their hint compared.
  const char16_t* Hint;
  // The test also reads "enabled" (enabled and visible), "list F" (a lookup's list field), "items
  // ..." (the joined items of a combo box) and "size WxH".
  const char16_t* State;  // "" nothing more; "checked"/"unchecked"; "max N"; "mask M"; "column F"
};

// A control without a row is not looked at: DBLookupComboBox3 and 6 are listed, for example, while
// 4 and 5 are not. A class named here must also be in the test's class list, or its window is
// never made and the lookup by class fails. Leading blanks in window captions count, since
// captions are compared whole.
const TRow kRows[] = {
    // the film add window
    {u"TForm38", u"", u" Film adatok felvétele:", u"", u""},
    {u"TForm38", u"Label1", u"Tárolt rekordok száma", u"", u""},
    {u"TForm38", u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", u"enabled"},
    {u"TForm38", u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elvetése !", u"enabled"},
    {u"TForm38", u"BitBtn4", u"Törzsadat felvétel", u"Törzsadatok felvétele !", u"enabled"},
    {u"TForm38", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm38", u"Edit1", u"Cím", u"", u"max 35"},
    {u"TForm38", u"Edit2", u"Eredeti cím", u"", u"max 35"},
    {u"TForm38", u"DBLookupComboBox1", u"Producer", u"", u"list PRODUCER"},
    {u"TForm38", u"DBLookupComboBox2", u"Rendező", u"", u"list RENDEZ"},
    {u"TForm38", u"DBLookupComboBox3", u"Főszereplő - 1", u"", u"list FSZ"},
    {u"TForm38", u"DBLookupComboBox6", u"Főszereplő - 4", u"", u"list FSZ"},
    {u"TForm38", u"Edit3", u"Kiadás éve", u"", u"max 4"},
    {u"TForm38", u"MaskEdit1", u"Játékidő", u"", u"mask 999;1; "},
    {u"TForm38", u"DBLookupComboBox10", u"Zene", u"", u"list ZENESZ"},
    {u"TForm38", u"DBLookupComboBox7", u"Típus", u"", u"list TIP"},
    {u"TForm38", u"Edit7", u"Díjak - 1", u"", u"max 30"},
    {u"TForm38", u"Edit9", u"Díjak - 2", u"", u"max 30"},
    {u"TForm38", u"DBLookupComboBox8", u"Kiadó", u"", u"list KIADO"},
    {u"TForm38", u"DBLookupComboBox9", u"Magyar kiadó", u"", u"list MKIADO"},
    {u"TForm38", u"Edit11", u"Hang - 1", u"", u"max 20"},
    {u"TForm38", u"Edit12", u"Hang - 2", u"", u"max 20"},
    {u"TForm38", u"Edit13", u"Felirat - 1", u"", u"max 15"},
    {u"TForm38", u"Edit14", u"Felirat - 2", u"", u"max 15"},
    {u"TForm38", u"Memo1", u"Leírás", u"", u"max 0"},
    {u"TForm38", u"Edit4", u"Képarány", u"", u"max 10"},
    {u"TForm38", u"DBLookupComboBox14", u"Extra - 1", u"", u"list EXTRA"},
    {u"TForm38", u"DBLookupComboBox16", u"Extra - 3", u"", u"list EXTRA"},
    {u"TForm38", u"DBLookupComboBox17", u"Média típus", u"", u"list MEDIA"},
    {u"TForm38", u"DBLookupComboBox18", u"Video formátum", u"", u"list VIDEOF"},
    {u"TForm38", u"DBLookupComboBox19", u"Hang formátum", u"", u"list HANGF"},
    {u"TForm38", u"DBLookupComboBox20", u"Szállító", u"", u"list SZALL"},
    {u"TForm38", u"MaskEdit2", u"Besz.-i ár", u"", u"mask 999999;1; "},
    {u"TForm38", u"MaskEdit3", u"Ár", u"", u"mask 999999;1; "},
    {u"TForm38", u"MaskEdit4", u"Érték", u"", u"mask 999999;1; "},
    {u"TForm38", u"ComboBox1", u"Állapot", u"", u"items 0123456789"},
    {u"TForm38", u"Edit5", u"Megjegyzés", u"", u"max 25"},
    {u"TForm38", u"Edit6", u"Megtalálható", u"", u"max 20"},
    {u"TForm38", u"MaskEdit5", u"Tárolás dátuma", u"", u"mask 9999.99.99;1; "},
    {u"TForm38", u"Edit8", u"Felvevő", u"", u"max 25"},
    {u"TForm38", u"DBImage1", u"", u"Fotó műveletekhez használja a jobb egérgombot !", u"size 177x170"},
    {u"TForm38", u"Betltsfjlbl1", u"Betöltés fájlból", u"Fotó állomány betöltése !", u"unchecked"},
    {u"TForm38", u"Beolvassszkennerrl1", u"Beolvasás szkennerről", u"Fotó állomány beolvasása !", u"unchecked"},
    {u"TForm38", u"N1", u"-", u"", u"unchecked"},
    {u"TForm38", u"rls1", u"Törlés", u"Fotó törlése !", u"unchecked"},
    {u"TForm38", u"N2", u"-", u"", u"unchecked"},
    {u"TForm38", u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !", u"checked"},
    {u"TForm38", u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !", u"unchecked"},
    // the simple lists
    {u"TForm5", u"", u" Típus törzs karbantartás:", u"", u""},
    {u"TForm5", u"DBGrid1", u"Típus", u"", u"column TIP"},
    {u"TForm6", u"", u" Extra törzs karbantartás:", u"", u""},
    {u"TForm6", u"DBGrid1", u"Extra", u"", u"column EXTRA"},
    {u"TForm7", u"", u" Média törzs karbantartás:", u"", u""},
    {u"TForm7", u"DBGrid1", u"Média", u"", u"column MEDIA"},
    {u"TForm8", u"", u" Hangformátum törzs karbantartás:", u"", u""},
    {u"TForm8", u"DBGrid1", u"Hangformátum", u"", u"column HANGF"},
    {u"TForm9", u"", u" Videoformátum törzs karbantartás:", u"", u""},
    {u"TForm9", u"DBGrid1", u"Videoformátum", u"", u"column VIDEOF"},
    // the launcher
    {u"TForm39", u"", u"Törzsadat karbant.:", u"", u""},
    {u"TForm39", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm39", u"Button1", u"Típus törzs (karbantartás)", u"Filmtípusokat tartalmazó törzs karbantartása !", u"enabled"},
    {u"TForm39", u"Button2", u"Extra törzs (karbantartás)", u"Extrákat tartalmazó törzs adatainak karbantartása !", u"enabled"},
    {u"TForm39", u"Button3", u"Média törzs (karbantartás)", u"Média típusokat tartalmazó törzs karbantartása !", u"enabled"},
    {u"TForm39", u"Button4", u"Hangformátum törzs (karbantartás)",
     u"Hangformátumokat tartalmazó törzs adatainak karbantartása !", u"enabled"},
    {u"TForm39", u"Button5", u"Videoformátum törzs (karbantartás)",
     u"Videoformátumokat tartalmazó törzs adatainak karbantartása !", u"enabled"},
    {u"TForm39", u"Button6", u"Producer törzs (felvétel)", u"Producer adatok felvétele !", u"enabled"},
    {u"TForm39", u"Button7", u"Rendező törzs (felvétel)", u"Rendező adatok felvétele !", u"enabled"},
    {u"TForm39", u"Button8", u"Szereplő törzs (felvétel)", u"Szereplő adatok felvétele !", u"enabled"},
    {u"TForm39", u"Button9", u"Kiadó törzs (felvétel)", u"Kiadó adatok felvétele !", u"enabled"},
    {u"TForm39", u"Button10", u"Magyar kiadó törzs (felvétel)", u"Magyar kiadó adatok felvétele !", u"enabled"},
    {u"TForm39", u"Button11", u"Személy törzs (felvétel)", u"Személy adatok felvétele !", u"enabled"},
    {u"TForm39", u"Button12", u"Szállító törzs (felvétel)", u"Szállító adatok felvétele !", u"enabled"},
    {u"TForm39", u"Button13", u"Zeneszerző törzs (felvétel)", u"", u"enabled"},
    // the registry add windows
    {u"TForm10", u"", u" Producer adatok felvétele:", u"", u""},
    {u"TForm10", u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", u"enabled"},
    {u"TForm10", u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elvetése !", u"enabled"},
    {u"TForm10", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm10", u"Edit1", u"Producer", u"", u"max 25"},
    {u"TForm10", u"Edit2", u"Nemzetiség", u"", u"max 20"},
    {u"TForm10", u"Edit3", u"Született", u"", u"max 4"},
    {u"TForm10", u"Edit4", u"Elhalálozott", u"", u"max 4"},
    {u"TForm10", u"Memo1", u"Életrajz", u"", u"max 0"},
    {u"TForm14", u"", u" Rendező adatok felvétele:", u"", u""},
    {u"TForm14", u"Edit1", u"Rendező", u"", u"max 25"},
    {u"TForm18", u"", u" Szereplő adatok felvétele:", u"", u""},
    {u"TForm18", u"Edit1", u"Szereplő", u"", u"max 25"},
    {u"TForm41", u"", u" Zeneszerző adatok felvétele:", u"", u""},
    {u"TForm41", u"Edit1", u"Zeneszerző", u"", u"max 25"},
    {u"TForm22", u"", u" Kiadó adatok felvétele:", u"", u""},
    {u"TForm22", u"Edit1", u"Kiadó", u"", u"max 30"},
    {u"TForm22", u"Edit2", u"Cím", u"", u"max 60"},
    {u"TForm22", u"Edit3", u"Telefon", u"", u"max 15"},
    {u"TForm22", u"Edit4", u"Fax", u"", u"max 15"},
    {u"TForm22", u"Edit5", u"E-mail", u"", u"max 30"},
    {u"TForm22", u"Edit6", u"Internet", u"", u"max 40"},
    {u"TForm26", u"", u" Magyar kiadó adatok felvétele:", u"", u""},
    {u"TForm26", u"Edit1", u"Magyar kiadó", u"", u"max 30"},
    {u"TForm26", u"Edit2", u"Ir. szám", u"", u"max 4"},
    {u"TForm26", u"Edit3", u"Település", u"", u"max 40"},
    {u"TForm26", u"Edit4", u"Utca", u"", u"max 25"},
    {u"TForm26", u"Edit5", u"Ház szám", u"", u"max 10"},
    {u"TForm26", u"Edit6", u"Telefon", u"", u"max 15"},
    {u"TForm26", u"Edit7", u"Fax", u"", u"max 15"},
    {u"TForm26", u"Edit8", u"E-mail", u"", u"max 30"},
    {u"TForm26", u"Edit9", u"Internet", u"", u"max 40"},
    {u"TForm30", u"", u" Személy adatok felvétele:", u"", u""},
    {u"TForm30", u"Edit1", u"Név", u"", u"max 25"},
    {u"TForm30", u"Edit6", u"Telefon", u"", u"max 15"},
    {u"TForm30", u"Edit7", u"Egyéb A", u"", u"max 25"},
    {u"TForm30", u"Edit8", u"Egyéb B", u"", u"max 25"},
    {u"TForm30", u"Edit9", u"Egyéb C", u"", u"max 25"},
    {u"TForm34", u"", u" Szállító adatok felvétele:", u"", u""},
    {u"TForm34", u"Edit1", u"Szállító", u"", u"max 40"},
    {u"TForm34", u"MaskEdit1", u"Adószám", u"", u"mask 99999999-9-99;1; "},
    {u"TForm34", u"MaskEdit2", u"Bankszámlaszám", u"", u"mask 99999999-99999999-99999999;1; "},
    {u"TForm34", u"Edit2", u"Ir. szám", u"", u"max 4"},
    {u"TForm34", u"Edit3", u"Település", u"", u"max 40"},
    {u"TForm34", u"Edit9", u"Internet", u"", u"max 40"},
    {u"TForm34", u"BitBtn4", u"Címt.-ból átv.", u"Adatok címtárból átvétele !", u"enabled"},
};

// Uses the fixture as it is, without the Qt peers of the screenshot tests: the windows are made
// and their properties read, but none is shown.
class WindowTable : public appbase::testing::AppFixture {};

TEST_F(WindowTable, EveryWindowFromOneTable) {
  // Opened before any window is made, as the lookups are expected further down to have a list
  // source already.
  OpenDataModule();
  const char16_t* classes[] = {u"TForm38", u"TForm5",  u"TForm6",  u"TForm7",  u"TForm8",
                               u"TForm9",  u"TForm39", u"TForm10", u"TForm14", u"TForm18",
                               u"TForm41", u"TForm22", u"TForm26", u"TForm30", u"TForm34"};
  // All windows are made once, up front, with the application as owner, and the rows then find
  // them by class name. A null result means that neither class table can make the class.
  for (const char16_t* c : classes) {
    rtl::TComponent* made =
        appbase::MakeFromTables({films::FilmsClasses(), MasterDataClasses()}, c, ui::Application);
    ASSERT_NE(made, nullptr) << rtl::ToUtf8(c);
  }
  for (const TRow& row : kRows) {
    // Names the row in failure messages, such as "TForm38.Edit1"; for a window's own row the text
    // ends after the dot.
    const std::string what = rtl::ToUtf8(row.Class) + "." + rtl::ToUtf8(row.Control);
    auto* form = appbase::Find<appbase::TAppForm>(row.Class);
    ASSERT_NE(form, nullptr) << what;
    const String state = row.State;
    // A row without a control checks the window's caption and nothing else, so its hint and state
    // are not read.
    if (String(row.Control).empty()) {
      EXPECT_EQ(form->Caption(), row.Caption) << what;
      continue;
    }
    rtl::TComponent* component = form->FindComponent(row.Control);
    ASSERT_NE(component, nullptr) << what;
    // Menu items are handled before the cast to TControl, which every row that gets past this
    // branch has to pass.
    if (auto* item = dynamic_cast<ui::TMenuItem*>(component)) {
      EXPECT_EQ(item->Caption(), row.Caption) << what;
      EXPECT_EQ(item->Hint(), row.Hint) << what;
      // Works in both directions: any state other than "checked" demands an unchecked item,
      // separators included.
      EXPECT_EQ(item->Checked(), state == u"checked") << what;
      continue;
    }
    auto* control = dynamic_cast<ui::TControl*>(component);
    ASSERT_NE(control, nullptr) << what;
    EXPECT_EQ(control->Hint(), row.Hint) << what;
    // The grid's row stands for the whole simple list window: besides the column, it checks the
    // navigator and the record count label, which have no rows of their own.
    if (auto* grid = dynamic_cast<ui::TDBGrid*>(control)) {
      // Asserted rather than expected because the next lines index the first column.
      ASSERT_EQ(grid->Columns().size(), 1u) << what;
      EXPECT_EQ(grid->Columns()[0].Title, row.Caption) << what;
      // The state is rebuilt from the column, so the field TIP gives "column TIP" and is compared
      // with the row's text as a whole.
      EXPECT_EQ(u"column " + grid->Columns()[0].FieldName, state) << what;
      auto* nav = dynamic_cast<ui::TDBNavigator*>(form->FindComponent(u"DBNavigator1"));
      ASSERT_NE(nav, nullptr) << what;
      EXPECT_EQ(nav->VisibleButtons, ui::kAllNavButtons) << what;
      // With ConfirmDelete off, the navigator does not put its own question before it deletes a
      // record.
      EXPECT_FALSE(nav->ConfirmDelete) << what;
      // A hint holds two texts around the bar: the short one for the popup and the long one for
      // places such as a status line. Three buttons are checked as samples.
      EXPECT_EQ(nav->ButtonHint(ui::nbFirst), u"Első rekord|Első rekord !") << what;
      EXPECT_EQ(nav->ButtonHint(ui::nbRefresh), u"Frissítés|Frissítés !") << what;
      EXPECT_EQ(nav->ButtonHint(ui::nbEdit), u"Rekord szerkesztése|Rekord szerkesztése !") << what;
      auto* label1 = dynamic_cast<ui::TLabel*>(form->FindComponent(u"Label1"));
      ASSERT_NE(label1, nullptr);
      EXPECT_EQ(label1->Caption(), u"Tárolt rekordok száma");
      continue;
    }
    // Buttons and labels carry their caption themselves, so they leave here, before the search for
    // a label beside the control.
    if (dynamic_cast<ui::TButton*>(control) || dynamic_cast<ui::TLabel*>(control)) {
      EXPECT_EQ(control->Caption(), row.Caption) << what;
      // A label's row has an empty state and so skips this check.
      if (state == u"enabled") {
        EXPECT_TRUE(control->Enabled() && control->Visible()) << what;
      }
      continue;
    }
    // An entry control: the label beside it, and its limit.
    if (!String(row.Caption).empty()) {
      EXPECT_EQ(LabelBeside(*form, *control), row.Caption) << what;
    }
    // rfind from position 0 can match at the very start only, which makes it a test for the
    // prefix. A state that fits none of the prefixes in this chain is not compared for an entry
    // control, so a new kind of state needs a branch of its own.
    if (state.rfind(u"max ", 0) == 0) {
      auto* edit = dynamic_cast<ui::TCustomEdit*>(control);
      ASSERT_NE(edit, nullptr) << what;
      // substr(4) cuts off "max ", so "max 35" leaves "35" to compare with the limit written as
      // text. The memos have "max 0", which stands for no limit.
      EXPECT_EQ(rtl::IntToStr(edit->MaxLength()), state.substr(4)) << what;
      // A "max" row also demands that the control has no active mask. The dynamic_cast comes
      // first, so the static_cast is reached just for controls that are mask edits.
      EXPECT_FALSE(dynamic_cast<ui::TCustomMaskEdit*>(control) && static_cast<ui::TCustomMaskEdit*>(control)->IsMasked())
          << what;
    } else if (state.rfind(u"mask ", 0) == 0) {
      auto* edit = dynamic_cast<ui::TCustomMaskEdit*>(control);
      ASSERT_NE(edit, nullptr) << what;
      // The mask is compared with its tail: "1" keeps the literal characters in the text and the
      // last character, a blank, marks the empty places. The blank at the end of the row's text
      // therefore matters.
      EXPECT_EQ(edit->EditMask(), state.substr(5)) << what;
    } else if (state.rfind(u"list ", 0) == 0) {
      // ListField is the field shown in the drop-down list; without a list source the list would
      // have nothing to show.
      auto* lookup = dynamic_cast<ui::TDBLookupComboBox*>(control);
      ASSERT_NE(lookup, nullptr) << what;
      EXPECT_EQ(lookup->ListField, state.substr(5)) << what;
      EXPECT_NE(lookup->ListSource(), nullptr) << what;
    } else if (state.rfind(u"items ", 0) == 0) {
      auto* combo = dynamic_cast<ui::TComboBox*>(control);
      ASSERT_NE(combo, nullptr) << what;
      // The items are joined in order with nothing between them, so the ten states 0 to 9 become
      // "0123456789" and a changed order shows up as well.
      String items;
      for (int i = 0; i < combo->Items().Count(); ++i) items += combo->Items()[i];
      EXPECT_EQ(items, state.substr(6)) << what;
    } else if (state.rfind(u"size ", 0) == 0) {
      // Builds "177x170" from width and height, the form the row uses.
      EXPECT_EQ(rtl::IntToStr(control->Width()) + u"x" + rtl::IntToStr(control->Height()), state.substr(5)) << what;
    }
  }
}

}  // namespace
}  // namespace masterdata
