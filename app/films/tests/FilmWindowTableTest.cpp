// Every film window of this library from one table: (class, control, caption, hint, start state)
// rows checked on the windows the start-up's class table makes, then the table view's columns
// and pop-up items, the two sort caption tables and the gallery's slots.
#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/base/FilterDialog.h"
#include "app/films/FilmGallery.h"
#include "app/films/FilmSearchWindows.h"
#include "app/films/FilmViewWindows.h"
#include "app/films/FilmsClasses.h"
#include "app/reports/ReportClasses.h"
#include "platform/report/QuickRep.h"

namespace films {
namespace {
using rtl::String;

// One expected control or window. The state text does more than describe: its first word picks the
// branch of the test that checks the row, and so decides which of the other texts are compared. An
// empty control name stands for the window, of which only the caption is checked.
struct TRow {
  const char16_t* Class;
  const char16_t* Control;  // empty: the window itself
  const char16_t* Caption;  // an entry control's: the label beside or above it
  const char16_t* Hint;
  // Two more forms are in use below: "max N" for the longest text an edit accepts, and "columns
  // FIELD title width|..." for a grid.
  const char16_t* State;  // "", "enabled", "disabled", "checked", "unchecked", "field F", "ro F", "size WxH",
                          // "nav <first letters of the buttons>", "items a|b|..."
};

// Rows are independent, so their order does not matter, and a window need not have all its
// controls listed. Texts are compared exactly, including the leading blank of the window titles
// and the bar that separates the short hint from the long one. A hint is checked even where it is
// empty, so such a row states that the control has none.
const TRow kRows[] = {
    {u"TForm45", u"", u" Film adatok módosítása:", u"", u""},
    {u"TForm45", u"DBNavigator1", u"", u"", u"nav FPNLSC"},
    {u"TForm45", u"SpeedButton1", u"F", u"Film címének módosítása|Film címének módosítása !", u"enabled"},
    {u"TForm45", u"Label1", u"Tárolt rekordok száma", u"", u""},
    {u"TForm45", u"BitBtn2", u"Törzsadat felvétel", u"Törzsadatok felvétele !", u"enabled"},
    {u"TForm45", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm45", u"DBEdit1", u"Cím", u"", u"ro CIM"},
    {u"TForm45", u"DBEdit2", u"Eredeti cím", u"", u"field ECIM"},
    {u"TForm45", u"DBEdit3", u"Kiadás éve", u"", u"field KEV"},
    {u"TForm45", u"DBEdit4", u"Játékidő", u"", u"field JATEKI"},
    {u"TForm45", u"DBEdit5", u"Díjak - 1", u"", u"field DIJA"},
    {u"TForm45", u"DBEdit6", u"Díjak - 2", u"", u"field DIJB"},
    {u"TForm45", u"DBLookupComboBox1", u"Producer", u"", u"field PRODUCER"},
    {u"TForm45", u"DBLookupComboBox2", u"Rendező", u"", u"field RENDEZ"},
    {u"TForm45", u"DBLookupComboBox3", u"Főszereplő - 1", u"", u"field FSZA"},
    {u"TForm45", u"DBLookupComboBox6", u"Főszereplő - 4", u"", u"field FSZD"},
    {u"TForm45", u"DBLookupComboBox7", u"Zene", u"", u"field ZENE"},
    {u"TForm45", u"DBLookupComboBox8", u"Típus", u"", u"field TIP"},
    {u"TForm45", u"DBLookupComboBox9", u"Kiadó", u"", u"field KIADO"},
    {u"TForm45", u"DBLookupComboBox10", u"Magyar kiadó", u"", u"field MKIADO"},
    {u"TForm45", u"DBEdit7", u"Hang - 1", u"", u"field HANGA"},
    {u"TForm45", u"DBEdit10", u"Felirat - 2", u"", u"field FELIRB"},
    {u"TForm45", u"DBMemo1", u"Leírás", u"", u"field LEIRAS"},
    {u"TForm45", u"DBEdit11", u"Képarány", u"", u"field KEPA"},
    {u"TForm45", u"DBLookupComboBox11", u"Extra - 1", u"", u"field EXTRAA"},
    {u"TForm45", u"DBLookupComboBox13", u"Extra - 3", u"", u"field EXTRAC"},
    {u"TForm45", u"DBLookupComboBox14", u"Média típus", u"", u"field MEDIA"},
    {u"TForm45", u"DBLookupComboBox17", u"Szállító", u"", u"field SZALL"},
    {u"TForm45", u"DBEdit12", u"Besz.-i ár", u"", u"field BAR"},
    {u"TForm45", u"DBEdit13", u"Ár", u"", u"field AR"},
    {u"TForm45", u"DBEdit14", u"Érték", u"", u"field ERT"},
    {u"TForm45", u"DBEdit15", u"Állapot", u"", u"field ALL"},
    {u"TForm45", u"DBEdit16", u"Megjegyzés", u"", u"field MEGJ"},
    {u"TForm45", u"DBEdit18", u"Tárolás dátuma", u"", u"field TARDAT"},
    {u"TForm45", u"DBEdit19", u"Felvevő", u"", u"field FELVEV"},
    {u"TForm45", u"DBImage1", u"", u"Fotó műveletekhez használja a jobb egérgombot !", u"size 166x170"},
    {u"TForm45", u"Betltsfjlbl1", u"Betöltés fájlból", u"Fotó állomány betöltése !", u"unchecked"},
    {u"TForm45", u"Beolvassszkennerrl1", u"Beolvasás szkennerről", u"Fotó állomány beolvasása !", u"unchecked"},
    {u"TForm45", u"rls1", u"Törlés", u"Fotó törlése !", u"unchecked"},
    {u"TForm45", u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !", u"checked"},
    {u"TForm45", u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !", u"unchecked"},
    {u"TForm46", u"", u" Film címének módosítása:", u"", u""},
    {u"TForm46", u"Label1", u"Cím", u"", u""},
    {u"TForm46", u"BitBtn2", u"Beállít", u"Cím módosítása a megadottra !", u"enabled"},
    {u"TForm46", u"BitBtn3", u"Alaphelyzet", u"Megadott cím elvetése !", u"enabled"},
    {u"TForm46", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm47", u"", u" Film adatok törlése:", u"", u""},
    {u"TForm47", u"DBNavigator1", u"", u"", u"nav FPNLD"},
    {u"TForm47", u"Label1", u"Tárolt rekordok száma", u"", u""},
    {u"TForm47", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm47", u"DBEdit1", u"Cím", u"", u"ro CIM"},
    {u"TForm47", u"DBEdit12", u"Besz.-i ár", u"", u"ro BAR"},
    {u"TForm47", u"DBImage1", u"", u"", u"size 166x170"},
    {u"TForm47", u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !", u"checked"},
    {u"TForm47", u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !", u"unchecked"},
    {u"TForm50", u"", u" Filmadat megjelenítés:", u"", u""},
    {u"TForm50", u"DBNavigator1", u"", u"", u"nav FPNL"},
    {u"TForm50", u"SpeedButton1", u"Sz", u"Szűrés|Film adatok szűrése !", u"enabled"},
    {u"TForm50", u"SpeedButton2", u"Ny", u"Nyomtatás|Nyomtatás !", u"enabled"},
    {u"TForm50", u"Label3", u"Kölcsönözve", u"", u""},
    {u"TForm50", u"Label4", u"Selejtezve", u"", u""},
    {u"TForm50", u"Label1", u"Tárolt rekordok száma", u"", u""},
    {u"TForm50", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm50", u"DBEdit2", u"Eredeti cím", u"", u"ro ECIM"},
    {u"TForm50", u"DBMemo1", u"Leírás", u"", u"ro LEIRAS"},
    {u"TForm50", u"DBImage1", u"", u"", u"size 166x170"},
    {u"TForm50", u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !", u"checked"},
    {u"TForm81", u"", u" Film keresés /cím alapján/:", u"", u""},
    {u"TForm81", u"Edit1", u"", u"Keresési feltétel megadása !", u"max 35"},
    {u"TForm81", u"BitBtn2", u"Megtekint", u"Kiválasztott rekord megtekintése !", u"enabled"},
    {u"TForm81", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm81", u"DBGrid1", u"", u"Dupla click: rekord megtekintése|Dupla click: rekord megtekintése !",
     u"columns CIM Cím 350|KIADO Kiadó 300|PRODUCER Producer 260|RENDEZ Rendező 260"},
    {u"TForm82", u"", u" Film keresés /eredeti cím alapján/:", u"", u""},
    {u"TForm82", u"DBGrid1", u"", u"Dupla click: rekord megtekintése|Dupla click: rekord megtekintése !",
     u"columns ECIM Eredeti cím 350|KIADO Kiadó 300|PRODUCER Producer 260|RENDEZ Rendező 260"},
    {u"TForm140", u"", u" Film adatok megjelenítése - Táblázatos:", u"", u""},
    {u"TForm140", u"DBNavigator1", u"", u"", u"nav FPNL"},
    {u"TForm140", u"Label1", u"Rendezettség", u"", u""},
    {u"TForm140", u"Label3", u"", u"", u""},
    {u"TForm140", u"Label2", u"Tárolt rekordok száma", u"", u""},
    {u"TForm140", u"Label4", u"0", u"", u""},
    {u"TForm140", u"BitBtn2", u"Normál", u"Váltás normál nézetre !", u"enabled"},
    {u"TForm140", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm141", u"", u" Film adatok megjelenítése:", u"", u""},
    {u"TForm141", u"DBNavigator1", u"", u"", u"nav FPNL"},
    {u"TForm141", u"SpeedButton1", u"Sz", u"Szűrés|Film adatok szűrése !", u"enabled"},
    {u"TForm141", u"SpeedButton2", u"Ny", u"Nyomtatás|Nyomtatás !", u"enabled"},
    {u"TForm141", u"Label1", u"Rendezettség", u"", u""},
    {u"TForm141", u"Label2", u"Cím", u"", u""},
    {u"TForm141", u"Label3", u"Tárolt rekordok száma", u"", u""},
    {u"TForm141", u"Label4", u"0", u"", u""},
    {u"TForm141", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm141", u"DBEdit1", u"Cím", u"", u"ro CIM"},
    {u"TForm141", u"DBEdit2", u"Producer", u"", u"ro PRODUCER"},
    {u"TForm141", u"DBEdit10", u"Játékidő", u"", u"ro JATEKI"},
    {u"TForm141", u"DBEdit29", u"Besz.-i Ár", u"", u"ro BAR"},
    {u"TForm141", u"DBEdit36", u"Felvevő", u"", u"ro FELVEV"},
    {u"TForm141", u"DBMemo1", u"Leírás", u"", u"ro LEIRAS"},
    {u"TForm141", u"DBImage1", u"", u"Használja a jobb egér gombot|Műveletekhez használja a jobb egér gombot !",
     u"size 166x170"},
    {u"TForm141", u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !", u"checked"},
    {u"TForm141", u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !", u"unchecked"},
    {u"TForm142", u"", u" Film adatok megjelenítése - Fotók:", u"", u""},
    {u"TForm142", u"SpeedButton1", u"|<", u"Első rekord|Első rekord !", u"enabled"},
    {u"TForm142", u"SpeedButton2", u"<", u"Előző rekord|Előző rekord !", u"enabled"},
    {u"TForm142", u"SpeedButton3", u">", u"Következő rekord|Következő rekord !", u"enabled"},
    {u"TForm142", u"SpeedButton4", u">|", u"Utolsó rekord|Utolsó rekord !", u"enabled"},
    {u"TForm142", u"Label2", u"Megjelenített fotók:", u"", u""},
    {u"TForm142", u"Label1", u"Fotók száma összesen:", u"", u""},
    {u"TForm142", u"Label5", u"Rekordok száma összesen:", u"", u""},
    {u"TForm142", u"Label6", u"Szűrő állapot:", u"", u""},
    {u"TForm142", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm142", u"Igaztskzpre1", u"Igazítás középre", u"Fotó igazítása a mező közepére !", u"unchecked"},
    {u"TForm142", u"Kitlts1", u"Kitöltés", u"Fotó kitöltése az egész mezőre !", u"unchecked"},
    {u"TForm154", u"", u" Film adatok rendezettsége:", u"", u""},
    {u"TForm154", u"GroupBox1", u" Jelenlegi index ", u"", u""},
    {u"TForm154", u"Label1", u"Label1", u"", u""},
    {u"TForm154", u"GroupBox2", u" Kívánt rendezettség ", u"", u""},
    {u"TForm154", u"BitBtn2", u"Beállít", u"Kiválasztott index beállítása !", u"enabled"},
    {u"TForm154", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm165", u"", u" Film adatok szűrése:", u"", u""},
    {u"TForm165", u"Label1", u"Szűrés", u"", u""},
    {u"TForm165", u"BitBtn2", u"Beállít", u"Megadott szűrési feltétel beállítása !", u"enabled"},
    {u"TForm165", u"BitBtn3", u"Alaphelyzet", u"Szűrési beállítások elvetése !", u"enabled"},
    {u"TForm165", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm165", u"GroupBox1", u" Szűrési feltétel ", u"", u""},
    {u"TForm165", u"RadioButton1", u"Bekapcsolva", u"", u"unchecked"},
    {u"TForm165", u"RadioButton2", u"Kikapcsolva", u"", u"checked"},
};

// The caption of the label beside an entry control (left of it, on its line) or right above it.
String LabelOf(ui::TCustomForm& form, ui::TControl& control) {
  // Holds the nearest label found so far to the left of the control; a label right above ends the
  // search at once and takes precedence.
  const ui::TLabel* best = nullptr;
  for (int i = 0; i < form.ComponentCount(); ++i) {
    auto* label = dynamic_cast<ui::TLabel*>(form.Components(i));
    // Positions are relative to the parent, so a label on another panel cannot be compared with
    // the control.
    if (!label || label->Parent() != control.Parent()) continue;
    // The label may start up to 16 pixels higher or 10 lower than the control. For a control at
    // top 100 that accepts label tops from 84 to 110.
    const bool beside = label->Left() < control.Left() && label->Top() <= control.Top() + 10 &&
                        label->Top() + 16 >= control.Top();
    // Exact on purpose in both directions: the same left edge and a top 17 pixels higher, so 83
    // for a control at 100. That is one pixel outside the range accepted for a label beside it.
    const bool above = label->Left() == control.Left() && label->Top() + 17 == control.Top();
    if (above) return label->Caption();
    // Among several labels on the line the one furthest right wins, as it is the closest to the
    // control.
    if (beside && (!best || label->Left() > best->Left())) best = label;
  }
  // A control without a fitting label yields a text that no row expects, so the comparison fails
  // with something readable.
  return best ? best->Caption() : String(u"(none)");
}

// Turns the navigator's set of visible buttons into letters. The letters come out in the order of
// the list below, whatever the order in the set, so the expected text must follow it: first,
// previous, next, last, delete and post give "FPNLDS".
String NavButtons(const ui::TDBNavigator& nav) {
  // Post is S and Cancel is C, so neither clashes with P for the previous button.
  const std::pair<ui::TNavigateBtn, char16_t> letters[] = {
      {ui::nbFirst, u'F'},  {ui::nbPrior, u'P'}, {ui::nbNext, u'N'},   {ui::nbLast, u'L'},   {ui::nbInsert, u'I'},
      {ui::nbDelete, u'D'}, {ui::nbEdit, u'E'},  {ui::nbPost, u'S'},   {ui::nbCancel, u'C'}, {ui::nbRefresh, u'R'}};
  String shown;
  for (const auto& [button, letter] : letters)
    if (nav.VisibleButtons & ui::NavButton(button)) shown += letter;
  return shown;
}

// Makes the windows and reports through the class tables, as the start-up does, instead of
// constructing them directly. The tests then look them up by class name, which checks the tables
// along with the windows.
class FilmWindowTable : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    // The data module is already open at this point, so the windows are made with its tables and
    // data sources in place.
    for (const appbase::TClassEntry& e : FilmsClasses()) {
      rtl::TComponent* made = appbase::MakeFromTables({FilmsClasses()}, e.ClassName, ui::Application);
      // A fatal failure in SetUp keeps the test body from running, so a class that cannot be made
      // is reported here and not as a string of failed lookups.
      ASSERT_NE(made, nullptr);
    }
    // The results are not looked at here; the first test below finds each report by name.
    for (const appbase::TClassEntry& e : reports::ReportClasses())
      appbase::MakeFromTables({reports::ReportClasses()}, e.ClassName, ui::Application);
  }
};

// The names are written out instead of taken from the class tables. A class dropped from a table
// would otherwise vanish from the loop as well and go unnoticed.
TEST_F(FilmWindowTable, EveryFilmWindowAndReportIsBuilt) {
  for (const char16_t* c : {u"TForm45", u"TForm46", u"TForm47", u"TForm50", u"TForm81", u"TForm82", u"TForm140",
                            u"TForm141", u"TForm142", u"TForm154", u"TForm165"})
    EXPECT_NE(appbase::Find<appbase::TAppForm>(c), nullptr) << rtl::ToUtf8(c);
  for (const char16_t* c : {u"TQuickReport40", u"TQuickReport143", u"TQuickReport144", u"TQuickReport145"})
    EXPECT_NE(appbase::Find<report::TQuickRep>(c), nullptr) << rtl::ToUtf8(c);
}

// Each row runs through a chain of branches, and the first that fits checks it and moves on to the
// next row. The order matters: menu items come before the cast to a control, and controls
// recognised by type or state come before the plain caption check at the end, which would compare
// the wrong text for them.
TEST_F(FilmWindowTable, EveryControlFromOneTable) {
  for (const TRow& row : kRows) {
    // Added to the failure messages, for instance "TForm45.DBEdit1", since all rows share the same
    // lines of code.
    const std::string what = rtl::ToUtf8(row.Class) + "." + rtl::ToUtf8(row.Control);
    auto* form = appbase::Find<appbase::TAppForm>(row.Class);
    // Fatal because the lines below use the window; it ends the whole test, not just this row.
    ASSERT_NE(form, nullptr) << what;
    const String state = row.State;
    if (String(row.Control).empty()) {
      EXPECT_EQ(form->Caption(), row.Caption) << what;
      continue;
    }
    rtl::TComponent* component = form->FindComponent(row.Control);
    ASSERT_NE(component, nullptr) << what;
    // A menu item is a component but not a control, so it has to be handled before the cast below,
    // which would stop the test.
    if (auto* item = dynamic_cast<ui::TMenuItem*>(component)) {
      EXPECT_EQ(item->Caption(), row.Caption) << what;
      EXPECT_EQ(item->Hint(), row.Hint) << what;
      // Any state other than "checked" means the item must be off.
      EXPECT_EQ(item->Checked(), state == u"checked") << what;
      continue;
    }
    auto* control = dynamic_cast<ui::TControl*>(component);
    ASSERT_NE(control, nullptr) << what;
    // Done once for all controls, ahead of the branches, so none of them needs to repeat it.
    EXPECT_EQ(control->Hint(), row.Hint) << what;
    // The caption in a navigator row is not compared; its buttons, their hints and its data source
    // are.
    if (auto* nav = dynamic_cast<ui::TDBNavigator*>(control)) {
      EXPECT_EQ(u"nav " + NavButtons(*nav), state) << what;
      // Shared by all navigators, so the rows need not repeat the texts. A button that is made
      // visible in a window but is missing here would have its hint unchecked.
      const std::pair<ui::TNavigateBtn, const char16_t*> hints[] = {
          {ui::nbFirst, u"Első rekord|Első rekord !"},         {ui::nbPrior, u"Előző rekord|Előző rekord !"},
          {ui::nbNext, u"Következő rekord|Következő rekord !"}, {ui::nbLast, u"Utolsó rekord|Utolsó rekord !"},
          {ui::nbDelete, u"Rekord törlése|Rekord törlése !"},   {ui::nbPost, u"Rekord tárolása|Rekord tárolása !"},
          {ui::nbCancel, u"Elvetés|Elvetés !"}};
      for (const auto& [button, hint] : hints)
        if (nav->VisibleButtons & ui::NavButton(button)) {
          EXPECT_EQ(nav->ButtonHint(button), hint) << what;
        }
      // All the navigators must move the one shared film table, otherwise the windows would not
      // stand on the same film.
      EXPECT_EQ(nav->DataSource(), appbase::DataModule2->dsr_F_data) << what;
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "size 166x170" leaves "166x170" after its five characters. The caption of such a row is not
    // compared.
    if (state.rfind(u"size ", 0) == 0) {
      EXPECT_EQ(rtl::IntToStr(control->Width()) + u"x" + rtl::IntToStr(control->Height()), state.substr(5)) << what;
      continue;
    }
    // The grid is written out in the form used by the state text and compared as a whole, so a
    // missing, extra or misplaced column fails as well as a wrong title or width.
    if (auto* grid = dynamic_cast<ui::TDBGrid*>(control)) {
      String columns;
      // The first column puts the word "columns" in front and the others a bar: "columns CIM Cím
      // 350|KIADO Kiadó 300".
      for (const ui::TColumn& c : grid->Columns())
        columns += (columns.empty() ? u"columns " : u"|") + c.FieldName + u" " + c.Title + u" " + rtl::IntToStr(c.Width);
      EXPECT_EQ(columns, state) << what;
      // The search windows are for finding a film, so their grids must not allow editing.
      EXPECT_TRUE(grid->ReadOnly) << what;
      continue;
    }
    // Comes before the plain caption check, because a radio button also has a checked state to
    // compare.
    if (auto* radio = dynamic_cast<ui::TRadioButton*>(control)) {
      EXPECT_EQ(radio->Caption(), row.Caption) << what;
      EXPECT_EQ(radio->Checked(), state == u"checked") << what;
      continue;
    }
    if (state.rfind(u"field ", 0) == 0 || state.rfind(u"ro ", 0) == 0) {
      const bool readOnly = state.rfind(u"ro ", 0) == 0;
      // Cuts off the prefix, three characters for "ro " and six for "field ": "ro CIM" gives
      // "CIM", "field ECIM" gives "ECIM".
      const String field = state.substr(readOnly ? 3 : 6);
      // An entry control has no caption of its own to compare, so the row holds that of the label
      // next to it. This also catches a control that was moved away from its label.
      EXPECT_EQ(LabelOf(*form, *control), row.Caption) << what;
      // Each kind of data control is asked through its own class for its field and read-only flag,
      // since the test has only a plain control pointer here.
      if (auto* edit = dynamic_cast<ui::TDBEdit*>(control)) {
        EXPECT_EQ(edit->DataField(), field) << what;
        EXPECT_EQ(edit->ReadOnly(), readOnly) << what;
      } else if (auto* memo = dynamic_cast<ui::TDBMemo*>(control)) {
        EXPECT_EQ(memo->DataField(), field) << what;
        EXPECT_EQ(memo->ReadOnly(), readOnly) << what;
      } else if (auto* lookup = dynamic_cast<ui::TDBLookupComboBox*>(control)) {
        EXPECT_EQ(lookup->DataField(), field) << what;
        EXPECT_EQ(lookup->ReadOnly, readOnly) << what;
        // A lookup box needs a second source for the list it offers, besides the field it writes.
        EXPECT_NE(lookup->ListSource(), nullptr) << what;
      } else {
        // Reached when a row claims a field for a control of another kind. The failure is recorded
        // and the remaining rows are still checked.
        ADD_FAILURE() << what << " is no data-aware control";
      }
      EXPECT_TRUE(control->EnabledChain()) << what;
      continue;
    }
    // The caption is not compared here: the search box stands without a label text in its row.
    // "max 35" leaves "35".
    if (state.rfind(u"max ", 0) == 0) {
      auto* edit = dynamic_cast<ui::TCustomEdit*>(control);
      ASSERT_NE(edit, nullptr) << what;
      EXPECT_EQ(rtl::IntToStr(edit->MaxLength()), state.substr(4)) << what;
      continue;
    }
    // Labels, group boxes and buttons end up here. A state that fits no branch above does too, and
    // then only the hint and caption are compared.
    EXPECT_EQ(control->Caption(), row.Caption) << what;
    // A row with an empty state makes no claim about the control being enabled or visible.
    if (state == u"enabled") {
      EXPECT_TRUE(control->Enabled() && control->Visible()) << what;
    }
  }
}

// The grid's columns and the pop-up items that show or hide them are two lists tied together by
// position alone. The test walks both with one index, so an entry added to or moved in just one of
// them is caught.
TEST_F(FilmWindowTable, TheTableViewHas38ColumnsAnd38SelfCheckingItems) {
  // Title, width (0: the field's own), item caption, in column order.
  const std::tuple<const char16_t*, const char16_t*, int, const char16_t*> columns[] = {
      {u"CIM", u"Cím", 240, u"Cím"},
      {u"ECIM", u"Eredeti Cím", 64, u"Eredeti cím"},
      {u"PRODUCER", u"Producer", 64, u"Producer"},
      {u"RENDEZ", u"Rendező", 64, u"Rendező"},
      {u"FSZA", u"Főszereplő - 1", 64, u"Főszereplő - 1"},
      {u"FSZB", u"Főszereplő - 2", 64, u"Főszereplő - 2"},
      {u"FSZC", u"Főszereplő - 3", 64, u"Főszereplő - 3"},
      {u"FSZD", u"Főszereplő - 4", 64, u"Főszereplő - 4"},
      {u"ZENE", u"Zeneszerző", 64, u"Zeneszerző"},
      {u"KEV", u"Kiadás éve", 64, u"Kiadás éve"},
      {u"JATEKI", u"Játék idő", 0, u"Játék idő"},
      {u"TIP", u"Típus", 64, u"Típus"},
      {u"DIJA", u"Díjak - 1", 64, u"Díjak -1"},
      {u"DIJB", u"Díjak - 2", 64, u"Díjak -2"},
      {u"KIADO", u"Kiadó", 64, u"Kiadó"},
      {u"MKIADO", u"Magyar kiadó", 64, u"Magyar kiadó"},
      {u"HANGA", u"Hang - 1", 64, u"Hang -1"},
      {u"HANGB", u"Hang - 2", 64, u"Hang -2"},
      {u"FELIRA", u"Felirat - 1", 64, u"Felirat - 1"},
      {u"FELIRB", u"Felirat - 2", 64, u"Felirat - 2"},
      {u"KEPA", u"Képarány", 0, u"Képarány"},
      {u"EXTRAA", u"Extra - 1", 64, u"Extra - 1"},
      {u"EXTRAB", u"Extra - 2", 64, u"Extra - 2"},
      {u"EXTRAC", u"Extra - 3", 64, u"Extra - 3"},
      {u"MEDIA", u"Média típus", 64, u"Média típus"},
      {u"VIDEOF", u"Video formátum", 64, u"Video formátum"},
      {u"HANGF", u"Hang formátum", 64, u"Hang formátum"},
      {u"SZALL", u"Szállító", 64, u"Szállító"},
      {u"BAR", u"Besz.-i Ár", 0, u"Besz.-i Ár"},
      {u"AR", u"Ár", 0, u"Ár"},
      {u"ERT", u"Érték", 0, u"Érték"},
      {u"ALL", u"Állapot", 64, u"Állapot"},
      {u"MEGJ", u"Megjegyzés", 64, u"Megjegyzés"},
      {u"MEGT", u"Megtalálható", 64, u"Megtalálható"},
      {u"TARDAT", u"Tárolás dátuma", 64, u"Tárolás dátuma"},
      {u"FELVEV", u"Felvevő", 64, u"Felvevő"},
      {u"KOLCS", u"Kölcsönözve", 64, u"Kölcsönözve"},
      {u"SELEJT", u"Selejtezve", 80, u"Selejtezve"}};
  auto* view = appbase::Find<TForm140>(u"TForm140");
  ASSERT_NE(view, nullptr);
  // Both sizes are checked fatally before the loop, which indexes the two lists and the table
  // above up to 37.
  ASSERT_EQ(view->DBGrid1->Columns().size(), 38u);
  ASSERT_EQ(view->ColumnItems.size(), 38u);
  EXPECT_EQ(view->DBGrid1->Hint(),
            u"Használja a jobb egér gombot|Oszlopok megjelenítéséhez és elrejtéséhez használja a jobb egér gombot !");
  for (size_t i = 0; i < 38; ++i) {
    // The title and the item caption are separate because they are not always the same text:
    // "Díjak - 1" heads the column while its item reads "Díjak -1".
    const auto& [field, title, width, item] = columns[i];
    const ui::TColumn& column = view->DBGrid1->Columns()[i];
    EXPECT_EQ(column.FieldName, field) << i;
    EXPECT_EQ(column.Title, title) << i;
    // Five rows have width 0: JATEKI, KEPA, BAR, AR and ERT. They take their width from the field,
    // so no number is fixed for them.
    if (width) {
      EXPECT_EQ(column.Width, width) << i;
    }
    // All columns start out visible and all items checked, so the menu agrees with the grid before
    // the user has switched anything.
    EXPECT_TRUE(column.Visible) << i;
    EXPECT_EQ(view->ColumnItems[i]->Caption(), item) << i;
    // An item with this flag flips its own check mark when clicked, so the mark can follow the
    // column's visibility.
    EXPECT_TRUE(view->ColumnItems[i]->AutoCheck) << i;
    EXPECT_TRUE(view->ColumnItems[i]->Checked()) << i;
  }
  // Separator lines after these items (1-based).
  std::vector<int> separatorsAfter;
  // Counts real items only, so each separator is recorded by the number of items before it and not
  // by its position in the menu.
  int items = 0;
  for (int i = 0; i < view->PopupMenu1->Items()->Count(); ++i) {
    // A caption of a single dash is how a menu marks a separator line.
    if (view->PopupMenu1->Items()->Items(i)->Caption() == u"-")
      separatorsAfter.push_back(items);
    else
      ++items;
  }
  EXPECT_EQ(items, 38);
  // The first separator follows the two titles, the next comes after the fourth item, RENDEZ, and
  // the third after the eighth, the last of the FSZ fields. No separator follows the final item.
  EXPECT_EQ(separatorsAfter,
            (std::vector<int>{2, 4, 8, 9, 10, 11, 12, 14, 16, 18, 20, 21, 24, 27, 28, 32, 33, 36}));
}

// An index has one caption in the views and another in the sort window, and the two differ in
// places: MEDIA is "Média" in the first and "Média típus" in the second, ZENE is "Zeneszerző" and
// "Zene". Each table is therefore checked against its own list.
TEST_F(FilmWindowTable, BothSortCaptionTables) {
  const std::pair<const char16_t*, const char16_t*> views[] = {
      {u"CIM", u"Cím"},          {u"ECIM", u"Eredeti cím"},     {u"FELIRA", u"Felirat - 1"},
      {u"FSZA", u"Főszereplő -1"}, {u"HANGA", u"Hang - 1"},     {u"HANGF", u"Hang formátum"},
      {u"JATEKI", u"Játék idő"}, {u"KEV", u"Kiadás éve"},       {u"KIADO", u"Kiadó"},
      {u"MEDIA", u"Média"},      {u"MEGT", u"Megtalálható"},    {u"MKIADO", u"Magyar kiadó"},
      {u"RENDEZ", u"Rendező"},   {u"SZALL", u"Szállító"},       {u"VIDEOF", u"Video formátum"},
      {u"ZENE", u"Zeneszerző"}};
  for (const auto& [index, caption] : views) EXPECT_EQ(String(ViewSortCaption(index)), caption);
  // An index without a caption gives a null pointer, not an empty text, so a caller has to test
  // the result before making a string of it.
  EXPECT_EQ(ViewSortCaption(u"TIP"), nullptr);
  // Button name, its caption and the index it selects, in the order of SortChoices. The button
  // numbers do not follow that order: RadioButton16 is fourth and RadioButton11 last.
  const std::tuple<const char16_t*, const char16_t*, const char16_t*> sorts[] = {
      {u"RadioButton1", u"Cím", u"CIM"},          {u"RadioButton2", u"Eredeti cím", u"ECIM"},
      {u"RadioButton3", u"Rendező", u"RENDEZ"},   {u"RadioButton16", u"Főszereplő - 1", u"FSZA"},
      {u"RadioButton4", u"Zene", u"ZENE"},        {u"RadioButton5", u"Kiadás éve", u"KEV"},
      {u"RadioButton6", u"Játék idő", u"JATEKI"}, {u"RadioButton7", u"Kiadó", u"KIADO"},
      {u"RadioButton8", u"Magyar kiadó", u"MKIADO"}, {u"RadioButton9", u"Hang - 1", u"HANGA"},
      {u"RadioButton10", u"Felirat - 1", u"FELIRA"}, {u"RadioButton12", u"Média típus", u"MEDIA"},
      {u"RadioButton13", u"Video formátum", u"VIDEOF"}, {u"RadioButton14", u"Hang formátum", u"HANGF"},
      {u"RadioButton15", u"Szállító", u"SZALL"},  {u"RadioButton11", u"Megtalálható", u"MEGT"}};
  auto* sort = appbase::Find<TForm154>(u"TForm154");
  ASSERT_NE(sort, nullptr);
  // Fatal, because the loop reads 16 entries from SortChoices by position.
  ASSERT_EQ(SortChoices().size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    const auto& [button, caption, index] = sorts[i];
    // The pointers are wrapped in strings so that the texts are compared and not the addresses.
    EXPECT_EQ(String(SortChoices()[i].Button), button);
    EXPECT_EQ(String(SortChoices()[i].Index), index);
    // The button is looked up by name in the window, so an entry in SortChoices that has no button
    // there stops the test before the pointer is used.
    ASSERT_NE(sort->RadioButton(button), nullptr) << rtl::ToUtf8(button);
    EXPECT_EQ(sort->RadioButton(button)->Caption(), caption);
    // The windows have only been made, not shown; the button for the current index gets selected
    // when the sort window opens.
    EXPECT_FALSE(sort->RadioButton(button)->Checked());
  }
}

// Checks the order in which two windows keep their repeated controls. Other code reaches a filter
// row's controls and a gallery slot by index, so a wrong order would mix up fields or films
// without any error.
TEST_F(FilmWindowTable, TheFilterRowsAndTheGallerySlots) {
  // Looked up as the general filter dialog, since the row controls are reached through that type
  // here.
  auto* filter = appbase::Find<appbase::TFilterDialog>(u"TForm165");
  ASSERT_NE(filter, nullptr);
  // Five condition rows of four controls each.
  ASSERT_EQ(filter->RowControls.size(), 20u);
  // Listed row by row as field, operator, value and conjunction. The value is an edit with its own
  // numbering, so the second row reads ComboBox4, ComboBox5, Edit2, ComboBox6.
  const char16_t* names[] = {u"ComboBox1",  u"ComboBox2",  u"Edit1", u"ComboBox3",  u"ComboBox4",
                             u"ComboBox5",  u"Edit2",      u"ComboBox6", u"ComboBox7",  u"ComboBox8",
                             u"Edit3",      u"ComboBox9",  u"ComboBox10", u"ComboBox11", u"Edit4",
                             u"ComboBox12", u"ComboBox13", u"ComboBox14", u"Edit5",      u"ComboBox15"};
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(filter->RowControls[i]->Name(), names[i]);
    // Entering and leaving a control are the events that keep the memo in step with the rows, so a
    // control lacking either handler would be left out.
    EXPECT_TRUE(filter->RowControls[i]->OnEnter && filter->RowControls[i]->OnExit) << i;
    auto* combo = dynamic_cast<ui::TComboBox*>(filter->RowControls[i]);
    // The value column is made of edits, which have no list to check; these are the positions
    // where i % 4 is 2.
    if (!combo) continue;
    String items;
    // Joined with a bar after each item, including the last, so the expected texts end in a bar
    // too and the order counts.
    for (int k = 0; k < combo->Items().Count(); ++k) items += combo->Items()[k] + u"|";
    // The position within the row tells the kind of list: 0 is the field, 1 the operator, and what
    // is left after the edits is the conjunction. Index 7, for example, gives 3, the conjunction
    // of the second row.
    if (i % 4 == 0) {
      EXPECT_EQ(combo->Items().Count(), 38) << i;
      EXPECT_EQ(combo->Items()[35], u"Felveveő");
    } else if (i % 4 == 1) {
      EXPECT_EQ(items, u"<|>|=|<=|>=|<>|") << i;
    } else {
      EXPECT_EQ(items, u"And|Or|Xor|") << i;
    }
  }
  auto* gallery = appbase::Find<TForm142>(u"TForm142");
  ASSERT_NE(gallery, nullptr);
  // Slots count from 0 while the image names count from 1, so slot 0 holds Image1.
  for (size_t i = 0; i < kSlots; ++i) {
    // The panel is larger than the 166 by 170 image it belongs to, which leaves 14 pixels across
    // and 15 down for the frame.
    EXPECT_EQ(gallery->SlotPanels[i]->Width(), 180);
    EXPECT_EQ(gallery->SlotPanels[i]->Height(), 185);
    EXPECT_EQ(gallery->Images[i]->Name(), u"Image" + rtl::IntToStr(int(i) + 1));
    EXPECT_EQ(gallery->Images[i]->Width(), 166);
    EXPECT_EQ(gallery->Images[i]->Height(), 170);
    EXPECT_TRUE(gallery->Images[i]->Center);
    EXPECT_FALSE(gallery->Images[i]->Stretch);
    // One menu serves all slots, so its settings are not kept separately for each image.
    EXPECT_EQ(gallery->Images[i]->PopupMenu(), gallery->PopupMenu1);
  }
  // Two rows of four, left to right.
  EXPECT_LT(gallery->SlotPanels[0]->Left(), gallery->SlotPanels[3]->Left());
  // Slots 0 and 3 share a top edge, and slot 4 below starts the second row.
  EXPECT_EQ(gallery->SlotPanels[0]->Top(), gallery->SlotPanels[3]->Top());
  EXPECT_LT(gallery->SlotPanels[3]->Top(), gallery->SlotPanels[4]->Top());
}

}  // namespace
}  // namespace films
