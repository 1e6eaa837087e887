// The main menu and toolbar against their golden listing, and every command on a filled and on
// an empty database; the commands with steps of their own (bulk deletions, filtered lists,
// help, backup log, update) one by one.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/tests/StartupFixture.h"
#include "components/DozTable.h"
#include "platform/archive/UUCode.h"
#include "platform/os/OsShell.h"
#include "platform/report/QuickRep.h"

namespace shell::testing {
namespace {
namespace fs = std::filesystem;
using ui::TTestPlatform;

// Drives the main window's menu and toolbar through the test driver, taking MainMenuRows() and
// ToolBarRows() as the list of what each command should do. Fill() gives the checked tables a
// record, and Click() turns one command into a comparable name by watching the driver's windows
// and the recorded previews. Answers and window scripts are queued on the driver before the click
// that needs them, because the command runs to its end inside that click. Where a state exists
// only while a command runs, a test swaps in its own report viewer or shell recorder to observe
// it.
std::string Utf8(const String& s) { return rtl::ToUtf8(s); }

// One line per item: indentation by depth, name, caption, hint; then one per toolbar button.
void Dump(const ui::TMenuItem& parent, int depth, std::ostringstream& out) {
  // The parent itself is not printed, so a call with the menu's root starts at the top-level
  // items. Children follow directly after their item, two spaces further in; an item without
  // children ends the recursion because its loop runs zero times.
  for (int i = 0; i < parent.Count(); ++i) {
    const ui::TMenuItem& item = *parent.Items(i);
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << Utf8(item.Name()) << " \"" << Utf8(item.Caption())
        << "\"";
    // A separator has no hint column, so its row ends after the quoted caption.
    if (!item.IsLine()) out << " | " << Utf8(item.Hint());
    out << "\n";
    Dump(item, depth + 1, out);
  }
}

// Each test begins with the program started and the main window shown, so Form1, DataModule2 and
// the driver can be used at once.
class MainMenu : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    Start();
    ShowMain();
  }
  // One record in every table a command checks.
  void Fill() {
    // Walks the commands rather than a list of tables, so the table of a new command is covered by
    // its row. Where several commands name one table, the first append makes its count 1 and the
    // later rows skip it; no table gets a second record here. Rows that yield no table are passed
    // over.
    for (const TMenuRow& row : MainMenuRows()) {
      components::TDozTable* table = DataModuleTable(row.Table);
      if (!table || PassingCount(*table) > 0) continue;
      table->Append();
      // The tests need the record to exist, not a particular value in it, so one field set between
      // Append() and Post() is enough.
      table->Fields(0)->SetAsString(u"x");
      table->Post();
    }
  }
  // The previews recorded so far.
  static int Previews() { return static_cast<int>(report::RecordedPreviews().size()); }
  // Clicks the item; answers what it opened: the window's name, the report's class, or "".
  String Click(const TMenuRow& row, bool scriptWindow = true) {
    // Windows and previews pile up over the whole test, so only growth past these two counts
    // belongs to this click.
    const size_t windows = Driver.Windows().size();
    const int previews = Previews();
    // The closing script must be in place before the click opens the window. Targets of these
    // kinds carry a leading letter that the window's name lacks: "TForm148" becomes "Form148".
    // Callers that expect a refusal pass false, so that no unused script is left behind.
    if (scriptWindow && (row.Kind == ckOpen || row.Kind == ckStatistics))
      Driver.OnWindow(row.Target.substr(1), [](ui::TCustomForm& form) { form.Close(); });
    Form1->MenuItem(row.Name)->Click();
    // A new window takes precedence over a preview. A refused command raises neither count and
    // falls through to the empty answer.
    if (Driver.Windows().size() > windows) return Driver.Windows().back();
    if (row.Kind == ckPreview && Previews() > previews) return row.Target;
    return u"";
  }
};

TEST_F(MainMenu, ItemsAndButtonsMatchTheGoldenListing) {
  std::ostringstream out;
  Dump(*Form1->MainMenu1->Items(), 0, out);
  for (const TToolRow& row : ToolBarRows()) {
    if (row.IsSeparator()) continue;
    const ui::TSpeedButton* b = Form1->ToolButton(row.Name);
    ASSERT_NE(b, nullptr);
    // The left edge is part of the listing, so a moved button shows up as a difference just like a
    // renamed one.
    out << Utf8(b->Name()) << " \"" << Utf8(b->Caption()) << "\" | " << Utf8(b->Hint()) << " @" << b->Left()
        << " -> " << Utf8(row.SameAs) << "\n";
  }
  const std::string golden = std::string(DOZ_TEST_DATA_DIR) + "/main_menu.txt";
  // With DOZ_WRITE_GOLDEN set, the listing replaces the golden file and is then compared with
  // itself. The stream is a temporary and closes at the end of this statement, which has to happen
  // before the same file is opened for reading.
  if (std::getenv("DOZ_WRITE_GOLDEN")) std::ofstream(golden) << out.str();
  std::ifstream in(golden);
  std::stringstream want;
  // An unreadable golden file leaves the expected text empty, and the comparison fails.
  want << in.rdbuf();
  EXPECT_EQ(out.str(), want.str());
  // Left() has to be 974, since 974 + 23 = 997 = 999 - 2; 999 is also the width ScreenshotTest
  // expects of the main window.
  EXPECT_EQ(Form1->ToolButton(u"SpeedButton1")->Left() + 23, 999 - 2);  // the end button at the right edge
}

TEST_F(MainMenu, HighlightingAnItemShowsItsHintInTheStatusLine) {
  // The first hint is put together from two captions, the second is a text given to the item
  // itself; both must reach the status line by the same route.
  Form1->MenuItem(u"Felvtel1")->UserHighlight();
  EXPECT_EQ(Form1->StatusBar1->SimpleText(), u"Producer - Felvétel !");
  Form1->MenuItem(u"Frissts1")->UserHighlight();
  EXPECT_EQ(Form1->StatusBar1->SimpleText(), u"Frissítés keresése (internet kapcsolat szükséges) !");
}

TEST_F(MainMenu, ItemsWithHintsOfTheirOwnShowThemWordForWord) {
  // The number at the end belongs to the item's name: Producer2 has the export hint, while
  // Producer3 below gets the composed one.
  const struct {
    const char16_t* Name;
    const char16_t* Hint;
  } cases[] = {
      {u"Exportls1", u"Adatok exportálása TXT vagy CSV állományba !"},
      {u"rzsadatok1", u"Törzsadatok exportálása !"},
      {u"Producer2", u"Producer adatok exportálása !"},
      {u"Rendez2", u"Rendező adatok exportálása !"},
      {u"Szerepl2", u"Szereplő adatok exportálása !"},
      {u"Zeneszerz2", u"Zeneszerző adatok exportálása !"},
      {u"Kiad2", u"Kiadó adatok exportálása !"},
      {u"Magyarkiad2", u"Magyar kiadó adatok exportálása !"},
      {u"Szemly2", u"Személy adatok exportálása !"},
      {u"Szllt2", u"Szállító adatok exportálása !"},
      {u"Filmadatok1", u"Film adatok exportálása !"},
      {u"Klcsnzsadatok1", u"Kölcsönzés adatok exportálása !"},
      {u"Szmlaadatok1", u"Számla adatok exportálása !"},
      {u"Cmtradatok1", u"Címtár adatok exportálása !"},
      {u"Eltvoltsilista1", u"Selejtezett filmekről Tárolási hely + Cím szerinti lista !"},
  };
  for (const auto& c : cases) {
    ui::TMenuItem* item = Form1->MenuItem(c.Name);
    ASSERT_NE(item, nullptr) << Utf8(c.Name);
    item->UserHighlight();
    EXPECT_EQ(Form1->StatusBar1->SimpleText(), c.Hint) << Utf8(c.Name);
  }
  // Items without a hint of their own keep the rule: the menu's caption, " - ", the caption, " !".
  Form1->MenuItem(u"Producer3")->UserHighlight();
  EXPECT_EQ(Form1->StatusBar1->SimpleText(), u"Törzsadatok - Producer !");
}

TEST_F(MainMenu, OnAFilledDatabaseEveryCommandOpensItsTarget) {
  // A command refuses with a box when its table is empty, so without the records both the targets
  // and the check for no boxes would fail.
  Fill();
  int opened = 0;
  for (const TMenuRow& row : MainMenuRows()) {
    // These are the kinds whose result Click() can name: a window for ckOpen and ckStatistics, a
    // report for ckPreview.
    if (row.Kind != ckOpen && row.Kind != ckPreview && row.Kind != ckStatistics) continue;
    const String want = row.Kind == ckPreview ? row.Target : row.Target.substr(1);
    EXPECT_EQ(Click(row), want) << Utf8(row.Name);
    if (row.Kind == ckStatistics) {
      // A statistics command that goes ahead makes v_prdir the current directory; the test on the
      // empty database checks that a refused one does not.
      EXPECT_EQ(CurrentDirectory(), Form1->v_prdir) << Utf8(row.Name);
    }
    ++opened;
  }
  // The count notices a row that drops out of the loop, for instance because its kind changed. It
  // has to be adjusted when a command of these kinds is added or removed.
  EXPECT_EQ(opened, 189);  // every command item but those with steps of their own
  EXPECT_TRUE(Driver.Boxes().empty());
  // Each toolbar button does what its menu item does.
  for (const TToolRow& t : ToolBarRows()) {
    // Segtsg1 ends in a box or a shell start, which neither of the counts compared below would
    // see.
    if (t.IsSeparator() || t.SameAs == u"Programbefejezse1" || t.SameAs == u"Segtsg1") continue;
    const TMenuRow* row = nullptr;
    // The pointer is used after this loop, so MainMenuRows() has to refer to storage that lasts,
    // not to a temporary.
    for (const TMenuRow& r : MainMenuRows())
      if (r.Name == t.SameAs) row = &r;
    ASSERT_NE(row, nullptr) << Utf8(t.SameAs);
    const size_t windows = Driver.Windows().size();
    const int previews = Previews();
    // The click goes to the button here, not to the menu item, so the scripting and counting of
    // Click() are repeated. A row of another kind than ckOpen is taken to be a preview.
    if (row->Kind == ckOpen) Driver.OnWindow(row->Target.substr(1), [](ui::TCustomForm& f) { f.Close(); });
    TTestPlatform::Click(*Form1->ToolButton(t.Name));
    if (row->Kind == ckOpen)
      EXPECT_EQ(Driver.Windows().size(), windows + 1) << Utf8(t.Name);
    else
      EXPECT_EQ(Previews(), previews + 1) << Utf8(t.Name);
  }
}

TEST_F(MainMenu, OnAnEmptyDatabaseEachRefusingCommandShowsOnlyItsMessage) {
  const fs::path elsewhere = fs::path(Db8()) / "elsewhere";
  fs::create_directories(elsewhere);
  // Moves away from the program's directory first; otherwise a refused command that changed to it
  // could not be told from one that stayed.
  fs::current_path(elsewhere);
  int refused = 0;
  for (const TMenuRow& row : MainMenuRows()) {
    if (row.Table.empty() || row.Kind == ckSpecial) continue;
    Driver.AnswerBox(ui::IDOK);
    EXPECT_EQ(Click(row, false), u"") << Utf8(row.Name);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(Driver.Boxes().empty());
    EXPECT_EQ(Driver.Boxes().back(), (TTestPlatform::TBox{row.EmptyMessage, row.RefusalCaption, ui::MB_OK}))
        << Utf8(row.Name);
    EXPECT_EQ(fs::current_path(), elsewhere) << Utf8(row.Name);  // a refused statistics command stays
    ++refused;
  }
  // One box per refusal: a command showing two could still pass the check of the last box, but
  // would break this equality.
  EXPECT_EQ(static_cast<int>(Driver.Boxes().size()), refused);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Üres a producer adatbázis !!!");
}

TEST_F(MainMenu, BulkDeletionAsksWithTheCountAndEmptiesOnYes) {
  // The first round runs on empty tables: the deletion still asks, with the count 0, and still
  // reports success. The two answers are used in order, Yes for the question and OK for the
  // closing message.
  Driver.AnswerBox(ui::IDYES);
  Driver.AnswerBox(ui::IDOK);
  Form1->MenuItem(u"sszesadattrlse1")->Click();
  ASSERT_EQ(Driver.Boxes().size(), 2u);
  EXPECT_EQ(Driver.Boxes()[0].Text,
            u"A Producer adatbázisban 0 rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?");
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Producer adatbázis adatainak törlése:");
  EXPECT_EQ(Driver.Boxes()[1].Text, u"Összes rekord törölve !!!");
  // In the second round tbl_Cimtar holds one record, so the question must say 1. The boxes of the
  // first round stay in the list at 0 and 1, which puts this question at 2.
  Fill();
  Driver.AnswerBox(ui::IDYES);
  Driver.AnswerBox(ui::IDOK);
  Form1->MenuItem(u"sszes1")->Click();
  EXPECT_EQ(Driver.Boxes()[2].Text,
            u"A címtár adatbázisban 1 rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?");
  EXPECT_EQ(PassingCount(*DataModule2->tbl_Cimtar), 0);
  // The deletion has to leave the table open for the commands that follow.
  EXPECT_TRUE(DataModule2->tbl_Cimtar->Active());
}

TEST_F(MainMenu, InvoiceBulkDeletionPutsTheFilteredFlagsBackOnNo) {
  // Only this table is filtered, while tbl_Szamla is not. With different flags, putting one value
  // back on both tables would be noticed.
  DataModule2->tbl_Szamla_tet->SetFilterText(u"SZALL = 'a'");
  DataModule2->tbl_Szamla_tet->SetFiltered(true);
  Driver.AnswerBox(ui::IDNO);
  Form1->MenuItem(u"sszesadattrlse9")->Click();
  EXPECT_EQ(Driver.Boxes()[0].Text,
            u"Számlák száma: 0. Számla tételek száma: 0. Számla tételekhez társított filmek száma: 0.  Biztosan törli "
            u"a számla adatokat (a törlés nem visszaállítható) ?");
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Számla adatok törlése:");
  EXPECT_FALSE(DataModule2->tbl_Szamla->Filtered());
  EXPECT_TRUE(DataModule2->tbl_Szamla_tet->Filtered());
  EXPECT_EQ(DataModule2->tbl_Szamla_tet->Filter(), u"SZALL = 'a'");
}

TEST_F(MainMenu, DisposalListsSeeOnlyFlaggedFilmsAndPutTheFilterBack) {
  components::TDozTable& film = *DataModule2->tbl_F_Data;
  // Two of the three films are flagged Y, so a preview under the disposal filter counts 2 and one
  // without it would count 3.
  for (const char16_t* flag : {u"Y", u"N", u"Y"}) {
    film.Append();
    film.FieldByName(u"CIM")->SetAsString(u"Film");
    film.FieldByName(u"SELEJT")->SetAsString(flag);
    film.Post();
  }
  // The state to be restored is a filter text that is present but switched off, so text and flag
  // must each be put back by themselves.
  film.SetFilterText(u"CIM = 'Film'");
  film.SetFiltered(false);
  const String index = film.IndexName();
  for (const char16_t* item : {u"Egyszer7", u"Kzp2", u"eljes7", u"Eltvoltsilista1"}) {
    const TMenuRow* row = nullptr;
    String report = String(item) == u"Egyszer7" ? u"TQuickReport145"
                    : String(item) == u"Kzp2"   ? u"TQuickReport144"
                    : String(item) == u"eljes7" ? u"TQuickReport143"
                                                : u"TQuickReport224";
    (void)row;
    // No count can be -1, so a check that never ran fails the comparison with 2 below.
    int seen = -1;
    auto check = [&] {
      EXPECT_EQ(film.Filter(), SDisposedFilter);
      EXPECT_TRUE(film.Filtered());
      // Only the removal list is expected to switch the index; the saved name is compared for all
      // four lists afterwards.
      if (String(item) == u"Eltvoltsilista1") {
        EXPECT_EQ(film.IndexName(), u"MEGT");
      }
      seen = PassingCount(film);
      throw rtl::Exception(u"the preview failed");  // the state still comes back
    };
    // The layout runs the check through the viewer.
    struct TCheckingViewer : report::TReportViewer {
      std::function<void()> Check;
      String Title;  // the printed title label
      void Preview(const report::TReportDocument& document) override {
        for (const report::TPageItem& printed : document.Pages.at(0).Items)
          if (printed.Name == u"QRLabel1") Title = printed.Text;
        // Comes last because it throws; the title has to be stored by then.
        Check();
      }
    } viewer;
    viewer.Check = check;
    // The viewer replaced here must be put back before the local one goes out of scope, or the
    // installed pointer would dangle. EXPECT_THROW catches the exception, so the line that
    // restores it is reached.
    report::TReportViewer* previous = report::InstallReportViewer(&viewer);
    EXPECT_THROW(Form1->MenuItem(item)->Click(), rtl::Exception) << Utf8(item);
    report::InstallReportViewer(previous);
    // The removal list keeps its own title; the film lists show the disposal title.
    EXPECT_EQ(viewer.Title, report == u"TQuickReport224" ? u"Selejtezett filmek eltávolítási listája"
                                                        : u"Selejtezett filmek listája")
        << Utf8(item);
    EXPECT_EQ(seen, 2) << Utf8(item);
    EXPECT_EQ(film.Filter(), u"CIM = 'Film'") << Utf8(item);
    EXPECT_FALSE(film.Filtered()) << Utf8(item);
    EXPECT_EQ(film.IndexName(), index) << Utf8(item);
  }
}

TEST_F(MainMenu, InvoiceListsSetThePrintFlagOnlyDuringThePreview) {
  Fill();
  // Switched on beforehand, so that the off state found after the first click is the command's
  // doing.
  DataModule2->tbl_Szamla_tet_ftars->SetFiltered(true);
  struct TFlagViewer : report::TReportViewer {
    bool During = false;
    // Samples the flag while the preview is running; once Click() has returned it is already false
    // again.
    void Preview(const report::TReportDocument&) override { During = DataModule2->v_qr150; }
  } viewer;
  report::TReportViewer* previous = report::InstallReportViewer(&viewer);
  for (const char16_t* item : {u"Kzp3", u"eljes6"}) {
    // Without the reset, the value left by the first item would satisfy the check for the second.
    viewer.During = false;
    Form1->MenuItem(item)->Click();
    EXPECT_TRUE(viewer.During) << Utf8(item);
    EXPECT_FALSE(DataModule2->v_qr150) << Utf8(item);
    EXPECT_FALSE(DataModule2->tbl_Szamla_tet_ftars->Filtered()) << Utf8(item);
  }
  report::InstallReportViewer(previous);
  // The tabular invoice view also leaves the link filter off.
  DataModule2->tbl_Szamla_tet_ftars->SetFiltered(true);
  Driver.OnWindow(u"Form148", [](ui::TCustomForm& f) { f.Close(); });
  Form1->MenuItem(u"ttekintsTblzatos2")->Click();
  EXPECT_EQ(Driver.Windows().back(), u"Form148");
  EXPECT_FALSE(DataModule2->tbl_Szamla_tet_ftars->Filtered());
}

TEST_F(MainMenu, HelpAndBackupLogReportMissingFiles) {
  // Takes the place of the system's shell while the test runs, so launches are recorded in Starts
  // and can be counted.
  os::TShellRecorder shell;
  Driver.AnswerBox(ui::IDOK);
  Form1->MenuItem(u"Segtsg1")->Click();
  EXPECT_EQ(Driver.Boxes().back(), (TTestPlatform::TBox{SHelpMissing, SErrorCaption, ui::MB_OK}));
  EXPECT_TRUE(shell->Starts.empty());
  // The file only has to exist for the command to go ahead. The temporary stream closes it before
  // the next click.
  std::ofstream(fs::path(Db8()) / "Leírás.pdf") << "%PDF";
  Form1->MenuItem(u"Segtsg1")->Click();
  ASSERT_EQ(shell->Starts.size(), 1u);
  EXPECT_EQ(shell->Starts[0].Arguments.back(), Form1->v_prdir + u"/Leírás.pdf");
  Driver.AnswerBox(ui::IDOK);
  Form1->MenuItem(u"Mentsinapl1")->Click();
  EXPECT_EQ(Driver.Boxes().back(), (TTestPlatform::TBox{SLogMissing, SErrorCaption, ui::MB_OK}));
  Driver.AnswerDialog([](ui::TCommonDialog&) { return true; });
  Form1->MenuItem(u"Nyomtat1")->Click();
  EXPECT_EQ(Driver.Dialogs().back(), u"PrinterSetupDialog1");
}

TEST_F(MainMenu, UpdateWritesElevenEncodedLinesStartsTheUpdaterAndEnds) {
  os::TShellRecorder shell;
  fs::current_path(fs::temp_directory_path());  // another window made another directory current
  Form1->MenuItem(u"Keress3")->Click();
  // The command has to return to this directory, because Update.exe and update.nfo are passed as
  // bare names.
  EXPECT_EQ(CurrentDirectory(), Form1->v_prdir);
  std::ifstream in(fs::path(Db8()) / "update.nfo", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  // Every line must end in CR LF, the last one too: leftover text without the pair makes find()
  // answer npos and stops the test.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 11u);
  // The plain line has 25 characters. UU coding writes one length character and four characters
  // for each group of three bytes: 1 + 9 * 4 = 37.
  EXPECT_EQ(lines[0].size(), 37u);
  // The length character is 32 + 25 = 57, which is "9"; "PRO" then becomes "4%)/" and "GRA" starts
  // with "1U)".
  EXPECT_EQ(lines[0].substr(0, 8), "94%)/1U)");
  const std::vector<std::string> plain = UpdateInfoLines();
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(archive::UUDecodeLine(lines[i]), plain[i]);
  EXPECT_EQ(plain[0], "PROGRAM NAME    : Cinelda");
  EXPECT_EQ(plain[1], "PROGRAM VERSION : 2.0.1.0");
  EXPECT_EQ(shell->Starts, (std::vector<os::TShellStart>{{u"Update.exe", {u"update.nfo"}}}));
  EXPECT_TRUE(ui::Application->Terminated());
}

TEST_F(MainMenu, AnUpdaterThatCannotStartIsReportedAndTheProgramRunsOn) {
  os::TShellRecorder shell;
  // Makes the recorder refuse the start with this text, which the command must show unchanged in
  // its box.
  shell->Failure = u"Update.exe: No such file or directory";
  Driver.AnswerBox(ui::IDOK);
  Form1->MenuItem(u"Keress3")->Click();
  EXPECT_EQ(Driver.Boxes().back().Text, u"Update.exe: No such file or directory");
  EXPECT_FALSE(ui::Application->Terminated());
  Driver.AnswerBox(ui::IDOK);
  Form1->MenuItem(u"Keress3")->Click();  // again: the file is replaced, still eleven lines
  std::ifstream in(fs::path(Db8()) / "update.nfo", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Appending to the old file instead of replacing it would give 22.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

}  // namespace
}  // namespace shell::testing
