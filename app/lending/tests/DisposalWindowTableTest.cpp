// The disposal family's windows from one table: (class, control, caption, hint, start state)
// rows, checked on the windows the start-up's class tables make as each first shows; then the
// disposal window and the log window drawn offscreen with their texts. With DOZ_SCREENSHOT_DIR
// set, the pictures are written there as PNG.
#include <algorithm>
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/lending/DisposalRun.h"
#include "app/lending/LendingClasses.h"
#include "app/reports/ReportClasses.h"
#include "components/DozTable.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Mask.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace lending {
namespace {
using appbase::DataModule2;
using appbase::testing::LabelBeside;

// One expectation about one window, which CheckDisposalRow turns into comparisons while the window
// is showing. The members point at string literals, so the table is plain constant data. Captions
// are compared exactly, their leading and trailing blanks included.
struct TDisposalRow {
  const char16_t* Class;
  const char16_t* Control;  // empty: the window itself
  // An entry control with "" here gets no label check, as ComboBox1 of TForm223; for other
  // controls the control's own caption is compared even when it is "", as with ProgressBar1.
  const char16_t* Caption;  // an entry control: the label beside it ("" for none)
  // An empty hint is compared too, so a control that gains a hint fails its row; a given hint also
  // requires ShowHint. Where a hint has two parts, the whole text with its "|" is expected.
  const char16_t* Hint;
  // States splits this at blanks, so a value cannot hold one. The "columns" check reads the raw
  // text instead and must therefore be the first and last key of its row. A key without a branch
  // in CheckDisposalRow is passed over, so a new one needs a branch there.
  const char16_t* State;  // space-separated: enabled/disabled, checked/unchecked, hidden, "in:Group",
                          // "items:a,b", "text:T", "mask:M" (_ a blank), "max:N", "columns:F=T^,..." (^ centred)
};

// Label2 of TForm227 reads "1" because the fixture's SetUp stores one log record before the window
// shows. Rows of a class may stand in any order, since each is checked on its own.
const TDisposalRow kDisposalRows[] = {
    {u"TForm223", u"", u" Selejtezési eljárás:", u"", u""},
    {u"TForm223", u"BitBtn2", u"Indul", u"Selejtezés végrehajtása !", u"disabled"},
    {u"TForm223", u"BitBtn3", u"Alaphelyzet", u"Értékek alaphelyzetbe állítása !", u"enabled"},
    {u"TForm223", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm223", u"GroupBox1", u" Azon filmek selejtezése, melyek ", u"", u""},
    {u"TForm223", u"CheckBox1", u"Értéke", u"", u"unchecked enabled in:GroupBox1"},
    {u"TForm223", u"ComboBox1", u"", u"", u"disabled items:=,<=,< text:= in:GroupBox1"},
    {u"TForm223", u"MaskEdit1", u"", u"", u"disabled mask:999999;1;_ text:0 in:GroupBox1"},
    {u"TForm223", u"CheckBox2", u"Állapota", u"", u"unchecked in:GroupBox1"},
    {u"TForm223", u"ComboBox2", u"", u"", u"disabled items:=,<=,< text:= in:GroupBox1"},
    {u"TForm223", u"ComboBox3", u"", u"", u"disabled items:0,1,2,3,4,5,6,7,8,9 text:0 in:GroupBox1"},
    {u"TForm223", u"CheckBox3", u"Nyitott kölcsönzési idelye", u"", u"unchecked in:GroupBox1"},
    {u"TForm223", u"ComboBox4", u"", u"", u"disabled items:=,>=,> text:>= in:GroupBox1"},
    {u"TForm223", u"MaskEdit2", u"", u"", u"disabled mask:9999;1;_ text:365 in:GroupBox1"},
    {u"TForm223", u"GroupBox2", u" Export állomány ", u"", u""},
    {u"TForm223", u"SpeedButton1", u"...", u"Készítendő export állomány megadása !", u"disabled in:GroupBox2"},
    {u"TForm223", u"Label1", u"Nem készül.", u"", u"disabled in:GroupBox2"},
    {u"TForm223", u"GroupBox3", u" Eljárás ", u"", u""},
    {u"TForm223", u"Label2", u"Selejtezve:", u"", u"disabled in:GroupBox3"},
    {u"TForm223", u"Label3", u"0", u"", u"disabled in:GroupBox3"},
    {u"TForm223", u"Label4", u"Elkészült:", u"", u"disabled in:GroupBox3"},
    {u"TForm223", u"Label5", u"0%", u"", u"disabled in:GroupBox3"},
    {u"TForm223", u"ProgressBar1", u"", u"", u"disabled in:GroupBox3"},
    {u"TForm223", u"DBMemo1", u"", u"", u"hidden"},
    {u"TForm225", u"", u" Selejtezettként jelölt filmek törlése:", u"", u""},
    {u"TForm225", u"BitBtn2", u"Indul", u"Törlés végrehajtása !", u"enabled"},
    {u"TForm225", u"BitBtn3", u"Alaphelyzet", u"Értékek alaphelyzetbe állítása !", u"enabled"},
    {u"TForm225", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm225", u"GroupBox1", u" Kölcsönzés rekordok ", u"", u""},
    {u"TForm225", u"CheckBox1",
     u"A filmhez tartozó, selejtezéskor lezárásra került nyitott kölcsönzés adatok egyidejű törlése.", u"",
     u"checked in:GroupBox1"},
    {u"TForm225", u"GroupBox2", u" Eljárás ", u"", u""},
    {u"TForm225", u"Label1", u"Törölt film adatok:", u"", u"in:GroupBox2"},
    {u"TForm225", u"Label3", u"0", u"", u"in:GroupBox2"},
    {u"TForm225", u"Label2", u"Törölt kölcsönzés adatok:", u"", u"enabled in:GroupBox2"},
    {u"TForm225", u"Label4", u"0", u"", u"enabled in:GroupBox2"},
    {u"TForm225", u"Label5", u"Elkészült:", u"", u"in:GroupBox2"},
    {u"TForm225", u"Label6", u"0%", u"", u"in:GroupBox2"},
    {u"TForm225", u"ProgressBar1", u"", u"", u"in:GroupBox2"},
    {u"TForm226", u"", u" Selejtezett jelölés eltávolítása a filmekről:", u"", u""},
    {u"TForm226", u"BitBtn2", u"Indul", u"Jelölés eltávolítás végrehajtása !", u"enabled"},
    {u"TForm226", u"BitBtn3", u"Alaphelyzet", u"Értékek alaphelyzetbe állítása !", u"enabled"},
    {u"TForm226", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm226", u"GroupBox1", u" Kölcsönzés rekordok ", u"", u""},
    {u"TForm226", u"CheckBox1",
     u"A filmhez tartozó, selejtezéskor lezárásra került nyitott kölcsönzés adatok egyidejű visszaállítása.", u"",
     u"checked in:GroupBox1"},
    {u"TForm226", u"Label1", u"Törölt film adatok:", u"", u"in:GroupBox2"},
    {u"TForm226", u"Label2", u"Kölcsönzés adatok visszaállítva:", u"", u"enabled in:GroupBox2"},
    {u"TForm226", u"Label5", u"Elkészült:", u"", u"in:GroupBox2"},
    {u"TForm226", u"Label6", u"0%", u"", u"in:GroupBox2"},
    {u"TForm227", u"", u" Selejtezési napló:", u"", u""},
    {u"TForm227", u"Edit1", u"", u"Keresendő selejtezési dátum !", u"max:10 text:"},
    {u"TForm227", u"SpeedButton2", u"Sz", u"Napló szűrése|Napló szűrése !", u"enabled"},
    {u"TForm227", u"SpeedButton1", u"Ny", u"Napló nyomtatása|Napló nyomtatása !", u"enabled"},
    {u"TForm227", u"Label1", u"Tárolt selejtezési inf.-ók száma", u"", u""},
    {u"TForm227", u"Label2", u"1", u"", u""},
    {u"TForm227", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm227", u"DBGrid1", u"", u"",
     u"columns:SDAT=Selejtezés dátuma^,FELTA=Feltétel-1,FELTB=Feltétel-2,FELTC=Feltétel-3,EXPALL=Export állomány,"
     u"DB=Selejtezve^,BAR=Besz.-i ár^,AR=Ár^,ERT=Érték^"},
    {u"TForm229", u"", u" Selejtezési napló szűrése:", u"", u""},
    {u"TForm229", u"Label1", u"Szűrés", u"", u""},
    {u"TForm229", u"Label2", u"Kikapcsolva", u"", u""},
    {u"TForm229", u"BitBtn2", u"Beállít", u"Megadott szűrési feltétel beállítása !", u"enabled"},
    {u"TForm229", u"BitBtn3", u"Alaphelyzet", u"Szűrési beállítások elvetése !", u"enabled"},
    {u"TForm229", u"BitBtn1", u"Befejezés", u"Befejezés !", u"enabled"},
    {u"TForm229", u"GroupBox1", u" Szűrési feltétel ", u"", u""},
    {u"TForm229", u"Label3", u"Kezdő dátum:", u"", u"in:GroupBox1"},
    {u"TForm229", u"Label4", u"<=", u"", u"in:GroupBox1"},
    {u"TForm229", u"Label5", u"Selejtezés dátuma", u"", u"in:GroupBox1"},
    {u"TForm229", u"Label6", u"<=", u"", u"in:GroupBox1"},
    {u"TForm229", u"Label7", u"Záró dátum:", u"", u"in:GroupBox1"},
    {u"TForm229", u"Edit1", u"", u"", u"max:10 text: in:GroupBox1"},
    {u"TForm229", u"Edit2", u"", u"", u"max:10 text: in:GroupBox1"},
    {u"TForm229", u"GroupBox2", u" Szűrés ", u"", u""},
    {u"TForm229", u"RadioButton1", u"Bekapcsolva", u"", u"unchecked in:GroupBox2"},
    {u"TForm229", u"RadioButton2", u"Kikapcsolva", u"", u"checked in:GroupBox2"},
};

// The classes the first test opens. A row whose class is missing here is not checked, and a class
// listed here without a row fails the test's count.
const char16_t* const kDisposalWindows[] = {u"TForm223", u"TForm225", u"TForm226", u"TForm227", u"TForm229"};

class DisposalWindowTable : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    components::TDozTable& log = *DataModule2->tbl_S_Naplo;
    log.Append();
    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"SDAT", u"2014.06.15"}, {u"FELTA", u"Érték <= 0"}, {u"FELTC", u"Ny. Kölcs.-i idő >= 365"},
        {u"EXPALL", u"/home/kata/selejt.txt"}, {u"DB", u"2"}, {u"BAR", u"700"}, {u"AR", u"800"}, {u"ERT", u"1000"}};
    for (const auto& [field, value] : values) log.FieldByName(field)->SetAsString(value);
    log.Post();
  }
  // Makes a window or report by its class name from the lending and the report class tables.
  // ui::Application is the owner, so the tests do not delete what they get; they cast it to the
  // type they need and check for null.
  static rtl::TComponent* Make(const char16_t* name) {
    return appbase::MakeFromTables({LendingClasses(), reports::ReportClasses()}, name, ui::Application);
  }
};

// The words of a state text, each "key" or "key:value".
std::vector<std::pair<String, String>> States(const String& state) {
  std::vector<std::pair<String, String>> words;
  size_t start = 0;
  // For "max:10 text:" the first word ends at 6 and gives (max, 10); the second runs to the end of
  // the text at 12 and gives (text, ""). Then start is 13, past the size, and the loop ends. An
  // empty state gives no words.
  while (start < state.size()) {
    size_t end = state.find(u' ', start);
    if (end == String::npos) end = state.size();
    const String word = state.substr(start, end - start);
    const size_t colon = word.find(u':');
    // The split is at the first colon, and a word without one, such as "hidden", becomes a key
    // with an empty value.
    words.emplace_back(word.substr(0, colon), colon == String::npos ? String() : word.substr(colon + 1));
    start = end + 1;
  }
  return words;
}

// Joins the entries with commas and no blanks, the form the "items" key uses: the relations of
// ComboBox1 give "=,<=,<".
String Items(const ui::TCustomListControl& list) {
  String text;
  for (int i = 0; i < list.Items().Count(); ++i) text += (i ? u"," : u"") + list.Items()[i];
  return text;
}

// Checks one row on a window that is showing. A failed ASSERT leaves this function only, so the
// test goes on with the next row; every message carries "Class.Control" to tell which row failed.
void CheckDisposalRow(ui::TCustomForm& form, const TDisposalRow& row) {
  const std::string what = rtl::ToUtf8(String(row.Class) + u"." + row.Control);
  // A row for the window itself compares the title and stops; its hint and state are not looked
  // at.
  if (!*row.Control) {
    EXPECT_EQ(form.Caption(), row.Caption) << what;
    return;
  }
  auto* control = dynamic_cast<ui::TControl*>(form.FindComponent(row.Control));
  ASSERT_NE(control, nullptr) << what;
  auto* edit = dynamic_cast<ui::TCustomEdit*>(control);
  auto* combo = dynamic_cast<ui::TComboBox*>(control);
  if (edit || combo) {
    if (*row.Caption) {
      EXPECT_EQ(LabelBeside(form, *control), row.Caption) << what;
    }
  } else {
    EXPECT_EQ(control->Caption(), row.Caption) << what;
  }
  EXPECT_EQ(control->Hint(), row.Hint) << what;
  if (*row.Hint) {
    EXPECT_TRUE(control->ShowHint()) << what;
  }
  for (const auto& [key, value] : States(row.State)) {
    if (key == u"enabled" || key == u"disabled") {
      EXPECT_EQ(control->Enabled(), key == u"enabled") << what;
    }
    if (key == u"hidden") {
      EXPECT_FALSE(control->Visible()) << what;
    }
    if (key == u"checked" || key == u"unchecked") {
      bool checked = false;
      if (auto* box = dynamic_cast<ui::TCheckBox*>(control)) checked = box->Checked();
      if (auto* radio = dynamic_cast<ui::TRadioButton*>(control)) checked = radio->Checked();
      EXPECT_EQ(checked, key == u"checked") << what;
    }
    if (key == u"in") {
      EXPECT_EQ(control->Parent()->Name(), value) << what;
    }
    if (key == u"items") {
      ASSERT_NE(combo, nullptr) << what;
      EXPECT_EQ(Items(*combo), value) << what;
    }
    if (key == u"text") {
      // A masked entry can pad its text with blanks, as 365 does in the four places of "9999", and
      // the state text cannot hold a blank, so trimmed text is compared. Without a combo box, edit
      // has to be set: "text" belongs on entry controls.
      EXPECT_EQ(rtl::Trim(combo ? combo->Text() : edit->Text()), value) << what;
    }
    if (key == u"max") {
      EXPECT_EQ(rtl::IntToStr(edit->MaxLength()), value) << what;
    }
    if (key == u"mask") {
      auto* mask = dynamic_cast<ui::TMaskEdit*>(control);
      ASSERT_NE(mask, nullptr) << what;
      String blanked = value;  // "_" stands for the mask's blank
      // "999999;1;_" becomes "999999;1; ": written as a real blank, the last character would be
      // taken for the end of the word.
      std::replace(blanked.begin(), blanked.end(), u'_', u' ');
      EXPECT_EQ(mask->EditMask(), blanked) << what;
    }
    if (key == u"columns") {
      auto* grid = dynamic_cast<ui::TDBGrid*>(control);
      ASSERT_NE(grid, nullptr) << what;
      String columns;
      // Rebuilds the grid's visible columns in the table's notation, so that order, field, title
      // and centring are compared in one text; the first column gives "SDAT=Selejtezés dátuma^".
      for (const ui::TColumn& c : grid->VisibleColumns())
        columns += (columns.empty() ? u"" : u",") + c.FieldName + u"=" + c.Title +
                   (c.Alignment == data::taCenter ? u"^" : u"");
      // The state is split at blanks: the titles' blanks come back joined.
      String expected = row.State;
      // The first eight characters are "columns:"; what follows is taken whole, blanks included.
      EXPECT_EQ(columns, expected.substr(8)) << what;
      EXPECT_TRUE(grid->ReadOnly) << what;
      EXPECT_EQ(grid->DataSource(), DataModule2->dsr_S_Naplo) << what;
      // The remaining words are pieces of titles cut at their blanks, not keys, so the loop must
      // not go on to read them.
      break;
    }
  }
}

TEST_F(DisposalWindowTable, EveryWindowShowsItsControlsAsGiven) {
  for (const char16_t* name : kDisposalWindows) {
    auto* form = dynamic_cast<ui::TForm*>(Make(name));
    ASSERT_NE(form, nullptr) << rtl::ToUtf8(name);
    int checked = 0;
    // The action has to be registered before ShowModal, which does not return until the window
    // closes. The driver knows the window by the class name without its "T": TForm223 is
    // "Form223".
    Driver.OnWindow(String(name).substr(1), [&](ui::TCustomForm& f) {
      // The class is compared as a String, since two char16_t pointers would be compared by
      // address.
      for (const TDisposalRow& row : kDisposalRows)
        if (String(row.Class) == name) {
          CheckDisposalRow(f, row);
          ++checked;
        }
      f.Close();
    });
    form->ShowModal();
    // Also fails when the action did not run at all, for instance because the name did not match;
    // otherwise the window's checks would be skipped unnoticed.
    EXPECT_GT(checked, 0) << rtl::ToUtf8(name);
  }
  for (const char16_t* report : {u"TQuickReport139", u"TQuickReport224", u"TQuickReport228"})
    EXPECT_NE(dynamic_cast<report::TQuickRep*>(Make(report)), nullptr) << rtl::ToUtf8(report);
}

// Adds real drawing to the fixture: with QtPeerFactory set before a window shows, its controls get
// Qt peers whose texts the test can read.
class DisposalScreenshot : public DisposalWindowTable {
 protected:
  void SetUp() override {
    DisposalWindowTable::SetUp();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
};

TEST_F(DisposalScreenshot, TheRunAndTheLogWindowAreDrawnWithTheirTexts) {
  const std::pair<const char16_t*, std::vector<const char16_t*>> shots[] = {
      {u"TForm223", {u"Indul", u"Alaphelyzet", u"Befejezés", u" Azon filmek selejtezése, melyek ", u"Értéke",
                     u"Állapota", u"Nyitott kölcsönzési idelye", u" Export állomány ", u"Nem készül.", u"Selejtezve:",
                     u"Elkészült:", u"<=", u"365"}},
      {u"TForm227", {u"Befejezés", u"Tárolt selejtezési inf.-ók száma", u"Selejtezés dátuma", u"Export állomány",
                     u"2014.06.15", u"Érték <= 0", u"/home/kata/selejt.txt"}},
  };
  for (const auto& [name, texts] : shots) {
    const std::string what = rtl::ToUtf8(name);
    auto* form = dynamic_cast<ui::TForm*>(Make(name));
    ASSERT_NE(form, nullptr) << what;
    bool seen = false;
    Driver.OnWindow(String(name).substr(1), [&](ui::TCustomForm& f) {
      // The cast fits the run window alone; the log window is drawn as it opens. ComboBox1 starts
      // at "=", so the "<=" looked for is the one set here, while 365 is the starting text of
      // MaskEdit2.
      if (auto* run = dynamic_cast<TForm223*>(&f)) {  // a criterion ticked, as the user would start
        ui::TTestPlatform::Click(*run->CheckBox1);
        run->ComboBox1->SetText(u"<=");
        ui::TTestPlatform::Click(*run->CheckBox3);
      }
      const ui::qt::TScreenshot shot = ui::qt::Grab(f);
      EXPECT_FALSE(shot.IsFlat()) << what;
      for (const char16_t* text : texts) {
        // A text counts as found when a drawn control's text contains it, or when it equals a
        // visible column title of a grid that was drawn; titles are looked up on the grid's
        // columns themselves.
        bool found = false;
        for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text.find(text) != String::npos;
        for (int i = 0; i < f.ComponentCount(); ++i)
          if (auto* grid = dynamic_cast<ui::TDBGrid*>(f.Components(i)); grid && shot.Peer(grid->Name()))
            for (const ui::TColumn& column : grid->VisibleColumns()) found = found || column.Title == text;
        EXPECT_TRUE(found) << what << ": " << rtl::ToUtf8(text);
      }
      // With the variable set to /tmp the run window's picture goes to /tmp/tform223.png; unset,
      // nothing is written.
      if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
        shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + rtl::ToUtf8(rtl::LowerCase(name)) + ".png"));
      seen = true;
      f.Close();
    });
    form->ShowModal();
    EXPECT_TRUE(seen) << what;
  }
}

}  // namespace
}  // namespace lending
