// The lending and invoice windows from one table: (class, control, caption, hint, start state)
// rows, checked on the windows the start-up's class tables make, shown on a fixture with one
// lendable film, no open lending and one invoice; and the lending windows drawn offscreen with
// their texts, the lending sheet's page rendered. With DOZ_SCREENSHOT_DIR set, the pictures are
// written there as PNG.
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/lending/LendingClasses.h"
#include "app/lending/LendingWindows.h"
#include "app/reports/LendingSheet.h"
#include "platform/report/TextMetrics.h"
#include "app/reports/ReportClasses.h"
#include "components/DozTable.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace lending {
namespace {
using appbase::DataModule2;
using appbase::testing::LabelBeside;

// One expectation about a window or one of its controls. CheckRow reads the fields: Control
// decides whether the window or a component is meant, and the prefix of State selects the extra
// check. An empty State adds none.
struct TRow {
  const char16_t* Class;
  const char16_t* Control;  // empty: the window itself
  // For controls that are neither edits nor lookup boxes, this is compared with the control's own
  // caption, so an empty text here demands an empty caption.
  const char16_t* Caption;  // an entry control: the label beside it
  const char16_t* Hint;
  const char16_t* State;  // "enabled"/"disabled"; "readonly"; "max N"; "mask M"; "columns F:T,...";
                          // "list F"; "buttons N"
};

// Shared by the invoice grids of TForm55 and TForm57, which must show the same columns. After the
// "columns " prefix the text has exactly the form that Columns() builds, so field names, titles
// and order all count.
constexpr char16_t kInvoiceColumns[] =
    u"columns SZLASZ:Számla szám,SZALL:Szállító,SZLAKELET:Számla kelte,TKELET:Teljesítés kelte,"
    u"FIZHI:Fizetési határidő,FIZMOD:Fizetési mód,RENDSZAM:Rendelés szám,SZLEVSZ:Szállítólevél szám,"
    u"KERESKAZ:Kereskedő azonosító,SUMNETT:Nettó ár összesen,SUMAFA:ÁFA összesen,SUMBR:Bruttó ár összesen";

// Some values follow from the fixture's data: TForm48 counts its one film, TForm51 and TForm52
// count 0 lendings, and TForm58 shows the invoice's 300, 81 and 381. Changing the records in SetUp
// means changing these rows. "(none)" is what LabelBeside is expected to give for an edit without
// a label.
const TRow kRows[] = {
    {u"TForm48", u"", u" Kölcsönzött film adatainak felvétele:", u"", u""},
    {u"TForm48", u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", u"enabled"},
    {u"TForm48", u"BitBtn3", u"Kiválaszt", u"Film kiválasztása !", u"enabled"},
    {u"TForm48", u"Button1", u"KSZ", u"Személy adatok felvétele !", u"enabled"},
    {u"TForm48", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm48", u"Label3", u" Kölcsönözhető filmek száma", u"", u""},
    {u"TForm48", u"Label4", u"1", u"", u""},
    {u"TForm48", u"Edit1", u"Cím keresés", u"", u"max 35"},
    {u"TForm48", u"DBGrid1", u"", u"Dupla click: Film adatainak részletes megjelenítése !",
     u"columns CIM:Cím,PRODUCER:Producer,RENDEZ:Rendező"},
    {u"TForm48", u"Edit2", u"Cím", u"", u"readonly"},
    {u"TForm48", u"DBLookupComboBox1", u"Kölcsönző személy", u"", u"list NEV"},
    {u"TForm48", u"MaskEdit1", u"Elvitel dátuma", u"", u"mask 9999.99.99;1; "},
    {u"TForm51", u"", u" Visszavett film adatainak felvétele:", u"", u""},
    {u"TForm51", u"BitBtn2", u"Tárol", u"Megadott adatok tárolása !", u"enabled"},
    {u"TForm51", u"BitBtn3", u"Kiválaszt", u"Film kiválasztása !", u"disabled"},
    {u"TForm51", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm51", u"Label1", u"Nyitott kölcsönzés adatok száma", u"", u""},
    {u"TForm51", u"Label2", u"0", u"", u""},
    {u"TForm51", u"Edit1", u"Cím keresés", u"", u"max 35"},
    {u"TForm51", u"DBGrid1", u"", u"Dupla click: Film adatainak részletes megjelenítése !",
     u"columns CIM:Cím,KINEK:Kölcsönző személy,EDAT:Elvitel dátuma"},
    {u"TForm51", u"Edit2", u"Cím", u"", u"readonly"},
    {u"TForm51", u"Edit3", u"Kölcsönző személy", u"", u"readonly"},
    {u"TForm51", u"Edit4", u"Elvitel dátuma", u"", u"readonly"},
    {u"TForm51", u"MaskEdit1", u"Visszavétel dátuma", u"", u"mask 9999.99.99;1; "},
    {u"TForm52", u"", u" Kölcsönzés adatok törlése:", u"", u""},
    {u"TForm52", u"DBNavigator1", u"", u"", u"buttons 5"},
    {u"TForm52", u"Label1", u"Kölcsönzés adatok száma", u"", u""},
    {u"TForm52", u"Label2", u"0", u"", u""},
    {u"TForm52", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm52", u"Edit1", u"Cím keresés", u"", u"max 35"},
    {u"TForm52", u"DBGrid1", u"", u"",
     u"columns CIM:Cím,KINEK:Kölcsönző személy,EDAT:Elvitel dátuma,VDAT:Visszavétel dátuma"},
    {u"TForm52", u"DBEdit1", u"Cím", u"", u"readonly"},
    {u"TForm52", u"DBEdit2", u"Kölcsönző személy", u"", u"readonly"},
    {u"TForm52", u"DBEdit3", u"Elvitel dátuma", u"", u"readonly"},
    {u"TForm52", u"DBEdit4", u"Visszavétel dátuma", u"", u"readonly"},
    {u"TForm54", u"", u" Számla tétel film (ek)-hez társaítása:", u"", u""},
    {u"TForm54", u"Label1", u"Számla tételhez társított könyvek száma", u"", u""},
    {u"TForm54", u"Label2", u"0", u"", u""},
    {u"TForm54", u"BitBtn2", u"Társít", u"Kiválasztott film társítása a számla tételhez !", u"enabled"},
    {u"TForm54", u"BitBtn3", u"Alaphelyzet", u"Megadott adatok elveteése !", u"enabled"},
    {u"TForm54", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm54", u"GroupBox1", u" Számla tétel adatai ", u"", u""},
    {u"TForm54", u"Edit1", u"Cikkszám", u"", u"readonly"},
    {u"TForm54", u"Edit2", u"Megnevezés", u"", u"readonly"},
    {u"TForm54", u"Edit3", u"Mennyiség", u"", u"readonly"},
    {u"TForm54", u"Edit4", u"Egység ár", u"", u"readonly"},
    {u"TForm54", u"Edit5", u"Nettó ár", u"", u"readonly"},
    {u"TForm54", u"Edit6", u"ÁFA %", u"", u"readonly"},
    {u"TForm54", u"Edit7", u"ÁFA", u"", u"readonly"},
    {u"TForm54", u"Edit8", u"Bruttó ár", u"", u"readonly"},
    {u"TForm54", u"Edit9", u"Megjegyzés", u"", u"readonly"},
    {u"TForm54", u"GroupBox2", u" Számla tétel film (ek)-hez társítása ", u"", u""},
    {u"TForm54", u"Label12", u"Társítandó film", u"", u""},
    {u"TForm54", u"DBLookupComboBox1", u"Társítandó film", u"", u"list CIM"},
    {u"TForm54", u"GroupBox3", u" Számla tételhez társított filmek ", u"", u""},
    {u"TForm54", u"DBGrid1", u"", u"", u"columns TETSZ:Tétel szám,TFILM:Társított film"},
    {u"TForm54", u"StaticText1", u"Számla tétel bruttó ára:", u"", u""},
    {u"TForm54", u"StaticText4", u"Társított filmek beszerzési ára:", u"", u""},
    {u"TForm55", u"", u" Számla keresése módosításhoz:", u"", u""},
    {u"TForm55", u"Edit1", u"(none)", u"Keresendő számla számának megadása !", u"max 20"},
    {u"TForm55", u"BitBtn2", u"Módosítás", u"Kiválasztott számla módosítása !", u"enabled"},
    {u"TForm55", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm55", u"DBGrid1", u"", u"Dupla click: kiválasztott számla módosítása|Dupla click: kiválasztott számla módosítása !", kInvoiceColumns},
    {u"TForm57", u"", u" Számla keresése törléshez:", u"", u""},
    {u"TForm57", u"Edit1", u"(none)", u"Keresendő számla számának megadása !", u"max 20"},
    {u"TForm57", u"BitBtn2", u"Törlés", u"Kiválasztott számla törlése !", u"enabled"},
    {u"TForm57", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm57", u"DBGrid1", u"", u"Dupla click: kiválasztott számla törlése|Dupla click: kiválasztott számla törlése !", kInvoiceColumns},
    {u"TForm58", u"", u" Számla adatok törlése:", u"", u""},
    {u"TForm58", u"Label1", u"Tárolt számla adatok száma", u"", u""},
    {u"TForm58", u"Label2", u"1", u"", u""},
    {u"TForm58", u"BitBtn2", u"Törlés", u"Számla adatainak törlése az adatbázisból !", u"enabled"},
    {u"TForm58", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm58", u"GroupBox1", u" Szállító adatok ", u"", u""},
    {u"TForm58", u"Edit1", u"Szállító", u"", u"readonly"},
    {u"TForm58", u"Edit2", u"Adószám", u"", u"readonly"},
    {u"TForm58", u"Edit3", u"Bankszámla szám", u"", u"readonly"},
    {u"TForm58", u"Edit4", u"Ir. sz.", u"", u"readonly"},
    {u"TForm58", u"Edit5", u"Település", u"", u"readonly"},
    {u"TForm58", u"Edit6", u"Utca", u"", u"readonly"},
    {u"TForm58", u"Edit7", u"Ház szám", u"", u"readonly"},
    {u"TForm58", u"GroupBox2", u" Számla adatok ", u"", u""},
    {u"TForm58", u"Edit8", u"Számla száma", u"", u"readonly"},
    {u"TForm58", u"Edit9", u"Számla kelte", u"", u"readonly"},
    {u"TForm58", u"Edit10", u"Teljesítés kelte", u"", u"readonly"},
    {u"TForm58", u"Edit11", u"Fizetési határidő", u"", u"readonly"},
    {u"TForm58", u"Edit12", u"Fizetés módja", u"", u"readonly"},
    {u"TForm58", u"Edit13", u"Rendelés szám", u"", u"readonly"},
    {u"TForm58", u"Edit14", u"Szállítólevél szám", u"", u"readonly"},
    {u"TForm58", u"Edit15", u"Kereskedő azonosító", u"", u"readonly"},
    {u"TForm58", u"GroupBox3", u" Számla tételek ", u"", u""},
    {u"TForm58", u"DBGrid1", u"", u"",
     u"columns TETSZ:Tétel szám,CIKKSZ:Cikkszám,MEGNEV:Megnevezés,MENNY:Mennyiség,EGYSAR:Egység ár,NETTAR:Nettó ár,"
     u"AFASZ:ÁFA %,AFA:ÁFA,BRAR:Bruttó ár,MEGJ:Megjegyzés"},
    {u"TForm58", u"GroupBox4", u" Számla tételekhez társított könyvek ", u"", u""},
    {u"TForm58", u"DBGrid2", u"", u"", u"columns TETSZ:Tétel szám,TFILM:Társított film"},
    {u"TForm58", u"GroupBox5", u" Számla végösszege ", u"", u""},
    {u"TForm58", u"Label17", u"Nettó összesen:", u"", u""},
    {u"TForm58", u"Label18", u"300", u"", u""},
    {u"TForm58", u"Label19", u"ÁFA összesen:", u"", u""},
    {u"TForm58", u"Label20", u"81", u"", u""},
    {u"TForm58", u"Label21", u"Bruttó összesen:", u"", u""},
    {u"TForm58", u"Label22", u"381", u"", u""},
};

// The table test shows only the windows listed here, so rows added to kRows for another class are
// not checked until that class is added too.
const char16_t* const kWindows[] = {u"TForm48", u"TForm51", u"TForm52", u"TForm54",
                                    u"TForm55", u"TForm57", u"TForm58"};

// Stores one film and one invoice and no lending, so the windows have known counts and totals to
// show. The screenshot fixture builds on it and adds an open lending.
class LendingWindowTable : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    components::TDozTable& film = *DataModule2->tbl_F_Data;
    film.Append();
    film.FieldByName(u"CIM")->SetAsString(u"Casablanca");
    film.FieldByName(u"RENDEZ")->SetAsString(u"Curtiz");
    // Both marks are set to an empty text; with them the film is counted as lendable by TForm48,
    // whose Label4 is expected to be 1.
    film.FieldByName(u"KOLCS")->SetAsString(u"");
    film.FieldByName(u"SELEJT")->SetAsString(u"");
    film.Post();
    components::TDozTable& invoice = *DataModule2->tbl_Szamla;
    invoice.Append();
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // others can then be plain braces. The amounts agree with each other: 300 + 81 = 381.
    for (const auto& [f, v] : {std::pair{u"SZALL", u"Videoland"}, {u"SZLASZ", u"S-1"}, {u"SUMNETT", u"300"},
                               {u"SUMAFA", u"81"}, {u"SUMBR", u"381"}})
      invoice.FieldByName(f)->SetAsString(v);
    invoice.Post();
  }
  // Makes a component by class name from the lending and report class tables, with the Application
  // as its owner. The result has only the base type, so callers cast it and check the cast, which
  // also shows that the name leads to the right kind of class.
  static rtl::TComponent* Make(const char16_t* name) {
    return appbase::MakeFromTables({LendingClasses(), reports::ReportClasses()}, name, ui::Application);
  }
};

// Turns the visible columns into "FIELD:Title" pairs joined by commas, for instance
// "CIM:Cím,PRODUCER:Producer,RENDEZ:Rendező". Hidden columns are left out, and the order is that
// of the grid.
String Columns(const ui::TDBGrid& grid) {
  String text;
  for (const ui::TColumn& c : grid.VisibleColumns()) text += (text.empty() ? u"" : u",") + c.FieldName + u":" + c.Title;
  return text;
}

// Checks one row against the shown window. A failed ASSERT leaves only this function, so the
// remaining rows are still checked, and each message names the class and control.
void CheckRow(ui::TCustomForm& form, const TRow& row) {
  const std::string what = rtl::ToUtf8(String(row.Class) + u"." + row.Control);
  // A row for the window itself compares just the caption; its hint and state are not read.
  if (!*row.Control) {
    EXPECT_EQ(form.Caption(), row.Caption) << what;
    return;
  }
  auto* control = dynamic_cast<ui::TControl*>(form.FindComponent(row.Control));
  ASSERT_NE(control, nullptr) << what;
  const String state = row.State;
  auto* edit = dynamic_cast<ui::TCustomEdit*>(control);
  // The lookup box is cast separately because it has to be compared by its label too, though it is
  // not handled as an edit.
  auto* lookup = dynamic_cast<ui::TDBLookupComboBox*>(control);
  if (edit || lookup)
    EXPECT_EQ(LabelBeside(form, *control), row.Caption) << what;
  else
    EXPECT_EQ(control->Caption(), row.Caption) << what;
  EXPECT_EQ(control->Hint(), row.Hint) << what;
  // A hint appears to the user only with ShowHint on, so a row with a hint demands both. Rows
  // without one say nothing about the flag.
  if (*row.Hint) {
    EXPECT_TRUE(control->ShowHint()) << what;
  }
  if (state == u"enabled" || state == u"disabled") {
    EXPECT_EQ(control->Enabled(), state == u"enabled") << what;
  }
  if (state == u"readonly") {
    ASSERT_NE(edit, nullptr) << what;
    EXPECT_TRUE(edit->ReadOnly()) << what;
  }
  // The number starts after the four characters of the prefix: "max 35" leaves "35". The edit is
  // used without a null check, so this state belongs only on rows whose control is an edit.
  if (state.starts_with(u"max ")) {
    EXPECT_EQ(rtl::IntToStr(edit->MaxLength()), state.substr(4)) << what;
  }
  // Besides the mask, the box must start out as a blank date, so a window that filled in a date
  // when shown would fail here.
  if (state.starts_with(u"mask ")) {
    auto* mask = dynamic_cast<ui::TMaskEdit*>(control);
    ASSERT_NE(mask, nullptr) << what;
    EXPECT_EQ(mask->EditMask(), state.substr(5)) << what;
    EXPECT_EQ(mask->Text(), SEmptyDate) << what;
  }
  if (state.starts_with(u"columns ")) {
    auto* grid = dynamic_cast<ui::TDBGrid*>(control);
    ASSERT_NE(grid, nullptr) << what;
    EXPECT_EQ(Columns(*grid), state.substr(8)) << what;
    // Each grid given with columns must also be read-only, although its row does not say so.
    EXPECT_TRUE(grid->ReadOnly) << what;
  }
  if (state.starts_with(u"list ")) {
    ASSERT_NE(lookup, nullptr) << what;
    EXPECT_EQ(lookup->ListField, state.substr(5)) << what;
    // The list field decides which source is expected: CIM must come from the film table, and any
    // other field, such as NEV, from the persons' table.
    EXPECT_EQ(lookup->ListSource(), lookup->ListField == u"CIM" ? DataModule2->dsr_F_data : DataModule2->dsr_KOSZ_torzs)
        << what;
  }
  // The number after the prefix is not read. A navigator row is held to exactly these five
  // buttons: first, previous, next, last and delete, with no insert, edit or post.
  if (state.starts_with(u"buttons ")) {
    auto* nav = dynamic_cast<ui::TDBNavigator*>(control);
    ASSERT_NE(nav, nullptr) << what;
    // The navigator's own question before deleting must be switched off.
    EXPECT_FALSE(nav->ConfirmDelete) << what;
    EXPECT_EQ(nav->VisibleButtons, ui::NavButton(ui::nbFirst) | ui::NavButton(ui::nbPrior) |
                                       ui::NavButton(ui::nbNext) | ui::NavButton(ui::nbLast) |
                                       ui::NavButton(ui::nbDelete))
        << what;
  }
}

// Makes, shows and closes the windows one after the other. The checks run inside the script, while
// the window is open, because counts and start states are those of a shown window.
TEST_F(LendingWindowTable, EveryWindowShowsItsControlsAsGiven) {
  for (const char16_t* name : kWindows) {
    auto* form = dynamic_cast<ui::TForm*>(Make(name));
    ASSERT_NE(form, nullptr) << rtl::ToUtf8(name);
    // Dropping the first letter turns the class name "TForm48" into the window name "Form48",
    // under which the driver looks up the script.
    Driver.OnWindow(String(name).substr(1), [&](ui::TCustomForm& f) {
      for (const TRow& row : kRows)
        if (String(row.Class) == name) CheckRow(f, row);
      // Without this the modal loop would not be ended by the script, and the next window would
      // not get its turn.
      f.Close();
    });
    form->ShowModal();
  }
  // The reports are only made, not shown or filled. The check is that their names are known to the
  // class tables and lead to the expected types.
  auto* sheet = Make(u"TQuickReport49");
  EXPECT_NE(dynamic_cast<reports::TQuickReport49*>(sheet), nullptr);
  for (const char16_t* report : {u"TQuickReport147", u"TQuickReport149", u"TQuickReport150", u"TQuickReport151"})
    EXPECT_NE(dynamic_cast<report::TQuickRep*>(Make(report)), nullptr) << rtl::ToUtf8(report);
}

// Draws with Qt instead of headless and adds a lending, so that the return and deletion windows
// have a row to show.
class LendingScreenshot : public LendingWindowTable {
 protected:
  void SetUp() override {
    LendingWindowTable::SetUp();
    // The application is set up before the factory that makes Qt peers, and both before a test
    // makes its windows.
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
    components::TDozTable& koa = *DataModule2->tbl_KOA_data;
    koa.Append();
    for (const auto& [f, v] : {std::pair{u"CIM", u"Casablanca"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"},
                               {u"VDAT", u""}, {u"SELEJT", u""}})
      koa.FieldByName(f)->SetAsString(v);
    koa.Post();
  }
  // Does nothing unless DOZ_SCREENSHOT_DIR is set. The file name is the class name in lower case,
  // so TForm48 becomes tform48.png in that directory, which the code does not create.
  static void Save(const ui::qt::TScreenshot& shot, const char16_t* name) {
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + rtl::ToUtf8(rtl::LowerCase(name)) + ".png"));
  }
};

// Two parts: the three lending windows are drawn and searched for their texts and fonts, then the
// lending sheet is filled, laid out and rendered without a window.
TEST_F(LendingScreenshot, EachWindowIsDrawnWithItsTextsAndTheSheetRenders) {
  struct TShot {
    const char16_t* Name;
    std::vector<const char16_t*> Texts;
    const char16_t* Bold;  // the label drawn in bold ("Visszavétel dátuma"), nullptr: none
  };
  const TShot shots[] = {
      {u"TForm48",
       {u"Tárol", u"Kiválaszt", u"KSZ", u"Befejezés", u" Kölcsönözhető filmek száma", u"Cím keresés",
        u"Kölcsönző személy", u"Elvitel dátuma", u"Casablanca"},
       nullptr},
      {u"TForm51",
       {u"Tárol", u"Kiválaszt", u"Nyitott kölcsönzés adatok száma", u"Visszavétel dátuma", u"Kiss Anna"},
       u"Label7"},
      {u"TForm52",
       {u"Befejezés", u"Kölcsönzés adatok száma", u"Visszavétel dátuma", u"Kiss Anna", u"2014.01.10"},
       u"Label7"},
  };
  for (const auto& [name, texts, bold] : shots) {
    const std::string what = rtl::ToUtf8(name);
    auto* form = dynamic_cast<ui::TForm*>(Make(name));
    ASSERT_NE(form, nullptr) << what;
    // Set at the end of the script. Without it, a window whose script was not run would pass, as
    // all the other checks are inside the script.
    bool seen = false;
    Driver.OnWindow(String(name).substr(1), [&](ui::TCustomForm& f) {
      const ui::qt::TScreenshot shot = ui::qt::Grab(f);
      EXPECT_FALSE(shot.IsFlat()) << what;
      for (const char16_t* text : texts) {
        bool found = false;
        for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text.find(text) != String::npos;
        // Column titles are looked up in the grid itself as a second source, and only for grids
        // that have a drawn peer. Here the whole title must match, while peer texts may merely
        // contain the text.
        for (int i = 0; i < f.ComponentCount(); ++i)
          if (auto* grid = dynamic_cast<ui::TDBGrid*>(f.Components(i)); grid && shot.Peer(grid->Name()))
            for (const ui::TColumn& column : grid->VisibleColumns()) found = found || column.Title == text;
        EXPECT_TRUE(found) << what << ": " << rtl::ToUtf8(text);
      }
      // Only "Visszavétel dátuma" is bold, in the windows' own face and height.
      for (const ui::qt::TDrawnPeer& peer : shot.Peers) {
        if (peer.Class != "TLabel") continue;
        // With no bold label given, the left side is false and the name is not compared, so every
        // label of that window must be plain. Otherwise exactly the named label must be bold.
        EXPECT_EQ(peer.Font.Bold, bold && peer.Name == bold) << what << " " << rtl::ToUtf8(peer.Name);
        EXPECT_EQ(peer.Font.Name, u"DejaVu Sans") << what << " " << rtl::ToUtf8(peer.Name);
        EXPECT_EQ(peer.Font.Height, -11) << what << " " << rtl::ToUtf8(peer.Name);
      }
      if (bold) {
        // Ties the control name to its text, so the bold label is known to be the return date and
        // not another one called Label7.
        EXPECT_EQ(shot.Peer(bold)->Text, u"Visszavétel dátuma") << what;
      }
      Save(shot, name);
      seen = true;
      f.Close();
    });
    form->ShowModal();
    EXPECT_TRUE(seen) << what;
  }
  auto* sheet = dynamic_cast<reports::TQuickReport49*>(Make(u"TQuickReport49"));
  ASSERT_NE(sheet, nullptr);
  reports::TLendingSheet values;
  values.Borrower = values.Name = u"Kiss Anna";
  values.Title = u"Casablanca";
  values.Director = u"Curtiz";
  values.Address = u"1011 Budapest Fő utca 1";
  values.TakenOn = u"2014.01.10";
  values.ReturnedOn = u"2014.01.13";
  // Selects the return form of the sheet, whose title is checked below as "Visszavételezési lap".
  values.Return = true;
  sheet->Fill(values);
  // The values must be filled in before this call, since the page items checked below are taken
  // from the document it returns.
  const report::TReportDocument document = sheet->Prepare();
  // Stops the test on any other page count, as the lookup below reads the first page without
  // checking that it exists.
  ASSERT_EQ(document.Pages.size(), 1u);
  // The return sheet: its title bold and underlined, the name under it bold, the status large
  // and bold, and "Visszavétel dátuma:" ending before its date begins.
  auto item = [&](const String& name) -> const report::TPageItem& {
    // Returns a reference into the document, which outlives its uses here. The first item of a
    // given name wins.
    for (const report::TPageItem& i : document.Pages[0].Items)
      if (i.Name == name) return i;
    // A missing item ends the test with its name in the message, so the checks below can use the
    // result without testing it.
    throw rtl::Exception(u"no " + name);
  };
  EXPECT_EQ(item(u"QRLabel1").Text, u"Visszavételezési lap");
  EXPECT_TRUE(item(u"QRLabel1").Font.Bold && item(u"QRLabel1").Font.Underline);
  EXPECT_TRUE(item(u"QRLabel_NEV0").Font.Bold);
  EXPECT_TRUE(item(u"QRLabel_STATUS").Font.Bold);
  EXPECT_GT(item(u"QRLabel_STATUS").Font.Height, item(u"QRLabel_CIM").Font.Height);
  const report::TPageItem& caption = item(u"QRCaption_VDAT");
  // The caption's right end is its left edge plus the measured width of its text in its own font.
  // It may touch the date's left edge but not pass it, or the two would overlap on paper.
  EXPECT_LE(caption.Rect.Left + report::TextWidth(caption.Font, caption.Text), item(u"QRLabel_VDAT").Rect.Left);
  EXPECT_EQ(item(u"QRLabel_VDAT").Text, u"2014.01.13");
  const ui::TBitmap page = ui::qt::RenderPage(document, 0, 48);
  // Every third pixel across and down is compared with the corner pixel, and the loops stop at the
  // first difference. The page counts as flat only if all the sampled pixels match, that is, if
  // nothing visible was drawn at those points.
  bool flat = true;
  for (int y = 0; y < page.Height() && flat; y += 3)
    for (int x = 0; x < page.Width() && flat; x += 3) flat = page.Pixel(x, y) == page.Pixel(0, 0);
  EXPECT_FALSE(flat);
  if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
    ui::qt::SavePng(page, rtl::FromUtf8(std::string(dir) + "/tquickreport49.png"));
}

}  // namespace
}  // namespace lending
