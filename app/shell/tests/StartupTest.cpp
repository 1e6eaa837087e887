/*
 * Runs the program's start, first show, commands and end headless on a temporary database
 * directory and compares each stage with its designed result. Start() has to come before
 * ShowMain(): the first creates the data module with its tables closed, the second opens them.
 * Tests that need the splash itself or a damaged directory write out the steps of Start()
 * themselves. Answers to message boxes and handlers of windows are registered with Driver before
 * the call that brings the box or window up, because they are used inside that call.
 */
#include "app/shell/Startup.h"

#include "app/base/Schema.h"
#include "app/export/ExportClasses.h"
#include "app/films/FilmsClasses.h"
#include "app/lending/LendingClasses.h"
#include "app/masterdata/MasterDataClasses.h"
#include "app/reports/ReportClasses.h"
#include "app/statistics/StatisticsClasses.h"
#include "app/shell/ShellClasses.h"
#include "app/shell/tests/StartupFixture.h"
#include "components/DozTable.h"

namespace shell::testing {
namespace {

TEST_F(StartupFixture, TheSplashStaysFiveSecondsThenAllObjectsAreCreatedInOrder) {
  Start();
  // The clock is virtual and Start() moves it by 5000 while the splash is up, so exactly 5000 here
  // means that no object was created before the splash's time had passed.
  EXPECT_EQ(FirstCreationAt, 5000);
  // A wrong count ends the test here, because the fixed positions below reach up to index 243.
  ASSERT_EQ(Created.size(), 244u);
  EXPECT_EQ(Created, CreationOrder());
  EXPECT_EQ(Created[0], u"TForm1");
  EXPECT_EQ(Created[1], u"TForm900");
  EXPECT_EQ(Created[10], u"TDataModule2");
  EXPECT_EQ(Created[43], u"TQuickReport40");
  EXPECT_EQ(Created[116], u"TQuickReport115");
  EXPECT_EQ(Created[222], u"TQuickReport224");
  EXPECT_EQ(Created[243], u"TForm245");
  int reports = 0;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: "TQuickReport40" adds 1 and "TForm1" adds 0.
  for (const String& name : Created) reports += name.rfind(u"TQuickReport", 0) == 0;
  EXPECT_EQ(reports, 40);
  EXPECT_EQ(ui::Application->MainForm(), Form1);
  ASSERT_NE(DataModule2, nullptr);
  // Creation alone opens no table; that is left to the main window's first show.
  for (components::TDozTable* table : DataModule2->Tables()) EXPECT_FALSE(table->Active());
  // Every window and report layout besides the main window and the data module comes from the
  // class table of its library and is found by its class name.
  const size_t listed = films::FilmsClasses().size() + masterdata::MasterDataClasses().size() +
                        lending::LendingClasses().size() + statistics::StatisticsClasses().size() +
                        exporting::ExportClasses().size() + reports::ReportClasses().size() +
                        ShellClasses().size();
  // 244 created objects less the main window and the data module, which the loop below leaves out
  // for the same reason.
  EXPECT_EQ(listed, 242u);
  for (const String& name : Created)
    if (name != u"TForm1" && name != u"TDataModule2") {
      EXPECT_NE(appbase::FindInstance(name), nullptr) << rtl::ToUtf8(name);
    }
  EXPECT_EQ(ui::Application->FindComponent(u"Form246"), nullptr);  // the splash is freed
}

TEST_F(StartupFixture, TheSplashWindowAsDesigned) {
  // Built directly, without an owner and without being shown, so the values are those of the
  // design and the local variable alone decides when the window goes away.
  TForm246 splash(nullptr);
  EXPECT_EQ(splash.BorderStyle, ui::bsNone);
  EXPECT_EQ(splash.ClientWidth(), 281);
  EXPECT_EQ(splash.ClientHeight(), 129);
  EXPECT_EQ(splash.Label1->Caption(), u"Cinelda");
  EXPECT_EQ(splash.Label2->Caption(), u"Film nyilvántartó program");
  EXPECT_EQ(splash.Label3->Caption(), u"V2.0.1.0");
  EXPECT_EQ(splash.ProgressBar1->Min(), 0);
  // One step for each created object except the main window: 244 - 1 = 243.
  EXPECT_EQ(splash.ProgressBar1->Max(), 243);
  EXPECT_EQ(splash.Timer1->Interval(), 5000);
  EXPECT_TRUE(splash.Timer1->Enabled());
}

// Writes out Start() by hand to get hold of the splash window. The pointer is stored in the
// window's handler but read later, during the creations, so the test relies on the splash living
// until the last object has been reported.
TEST_F(StartupFixture, TheProgressReaches243) {
  EnterDb();
  TForm246* splash = nullptr;
  Driver.OnWindow(u"Form246", [&](ui::TCustomForm& form) {
    Driver.Advance(5000);
    splash = static_cast<TForm246*>(&form);
  });
  std::vector<int> positions;
  // The callback reads the bar after the reported object has made its step, which is why the
  // second object already finds 1 and the last one 243.
  CreateApplicationObjects([&](const String&) { positions.push_back(splash->ProgressBar1->Position()); });
  ASSERT_EQ(positions.size(), 244u);
  EXPECT_EQ(positions[0], 0);  // the main window does not step it
  EXPECT_EQ(positions[1], 1);
  EXPECT_EQ(positions.back(), 243);
}

TEST_F(StartupFixture, TheMainWindowOpensEveryTableInOrderOnTheWorkingDirectory) {
  MakesNewDatabase = true;  // the program itself makes the new database in the empty directory
  Start();
  std::vector<String> opened;
  // The hooks have to be set between Start(), which creates the tables, and ShowMain(), which
  // opens them. Each one adds its table's component name, so the list records the real order of
  // opening, to be compared with the order of the schema.
  for (components::TDozTable* table : DataModule2->Tables())
    table->AfterOpen = [&opened](data::TDataSet* d) { opened.push_back(static_cast<components::TDozTable*>(d)->Name()); };
  ShowMain();
  std::vector<String> expected;
  for (const TTableSchema& schema : ApplicationTables()) expected.push_back(schema.Component);
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(Form1->v_prdir, Db);
  EXPECT_TRUE(DataModule2->v_sez);
  for (const TTableSchema& schema : ApplicationTables())  // held open: the lock files exist
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Db8()) / (rtl::ToUtf8(schema.TableName) + ".tdbl")))
        << rtl::ToUtf8(schema.TableName);
}

TEST_F(StartupFixture, CloseBoxAsksAndClosesTheTablesInOrderOnYes) {
  Start();
  ShowMain();
  // With No the window stays, the status text of the question remains and the tables are still
  // open.
  Driver.AnswerBox(ui::IDNO);
  Form1->Close();
  EXPECT_TRUE(Form1->Visible());
  EXPECT_EQ(Form1->StatusBar1->SimpleText(), SEndStatus);
  for (components::TDozTable* table : DataModule2->Tables()) EXPECT_TRUE(table->Active());

  std::vector<String> closed;
  // Set only after the refused close, so the list holds just what the second close does.
  for (components::TDozTable* table : DataModule2->Tables())
    table->AfterClose = [&closed](data::TDataSet* d) { closed.push_back(static_cast<components::TDozTable*>(d)->Name()); };
  Driver.AnswerBox(ui::IDYES);
  Form1->Close();
  EXPECT_FALSE(Form1->Visible());
  EXPECT_EQ(Form1->StatusBar1->SimpleText(), u"");
  // Checked before the loop, which indexes both lists up to 34.
  ASSERT_EQ(closed.size(), 35u);
  for (size_t i = 0; i < 35; ++i) EXPECT_EQ(closed[i], ApplicationTables()[i].Component);
  // Driver keeps the boxes of both attempts, so the second question is at index 1.
  ASSERT_EQ(Driver.Boxes().size(), 2u);
  EXPECT_EQ(Driver.Boxes()[1], (ui::TTestPlatform::TBox{SEndQuestion, SEndCaption, ui::MB_YESNO | ui::MB_ICONQUESTION}));
}

TEST_F(StartupFixture, EndOfProgramAsksOnceAndLeavesTheTablesToTheRelease) {
  Start();
  // Run() shows the main window itself, so the end of the program has to be started from the
  // window's own handler. The answer is queued before the click because the question comes up
  // during the click.
  Driver.OnWindow(u"Form1", [this](ui::TCustomForm&) {
    Driver.AnswerBox(ui::IDYES);
    ui::TTestPlatform::Click(*Form1->SpeedButton1);
  });
  ui::Application->Run();
  EXPECT_TRUE(ui::Application->Terminated());
  EXPECT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Form1->StatusBar1->SimpleText(), u"");
  // Unlike the close box, this way out leaves the tables open; they close when Reset() destroys
  // the data module, which also clears the DataModule2 pointer.
  for (components::TDozTable* table : DataModule2->Tables()) EXPECT_TRUE(table->Active());
  ui::Application->Reset();  // the release closes them
  EXPECT_EQ(DataModule2, nullptr);
  EXPECT_EQ(FilesIn(Db8()).size(), 96u + 1);
}

TEST_F(StartupFixture, AMissingTableIsNamedAndTheOpeningFails) {
  EnterDb();
  {
    // The database object lives only in this block, so it is gone before a file is removed and
    // before the program opens the same directory under its own database.
    components::TDozDatabase database;
    database.SetDatabaseName(u"Prepare");
    database.SetLocation(Db);
    CreateApplicationTables(u"Prepare");
  }
  std::filesystem::remove(std::filesystem::path(Db8()) / "Irsz.tdbt");
  Driver.OnWindow(u"Form246", [this](ui::TCustomForm&) { Driver.Advance(5000); });
  CreateApplicationObjects();
  Driver.AnswerBox(ui::IDOK);
  // ShowMain() calls CopyNewDatabase() here too. The test depends on that call leaving a directory
  // that already has files as it is; otherwise the removed file would come back and nothing would
  // fail.
  EXPECT_ANY_THROW(ShowMain());
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, MissingTablesMessage({u"Irsz"}));
  EXPECT_EQ(Form1->v_prdir, Db);  // recorded before the opening failed
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Db8()) / "Irsz.tdbt"));
}

TEST_F(StartupFixture, ATableFileCutShortGivesTheEnginesErrorInABox) {
  EnterDb();
  {
    components::TDozDatabase database;
    database.SetDatabaseName(u"Prepare");
    database.SetLocation(Db);
    CreateApplicationTables(u"Prepare");
  }
  // Ten bytes are left, so the file is present and the check for missing tables does not apply;
  // the failure comes from opening the table.
  std::filesystem::resize_file(std::filesystem::path(Db8()) / "Film.tdbt", 10);
  Driver.OnWindow(u"Form246", [this](ui::TCustomForm&) { Driver.Advance(5000); });
  CreateApplicationObjects();
  Driver.AnswerBox(ui::IDOK);
  try {
    ShowMain();
    // Records a failure if ShowMain() returns normally, in which case the handler below is not
    // entered.
    ADD_FAILURE() << "the damaged table opened";
  } catch (...) {
    // ShowMain() is called directly here, without Run() around it, so the test passes the
    // exception on by hand. std::current_exception() gives the exception only while the catch
    // block is handling it.
    ui::Application->HandleException(std::current_exception());  // as the program's run does
  }
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_NE(Driver.Boxes()[0].Text.find(u"Film"), String::npos) << rtl::ToUtf8(Driver.Boxes()[0].Text);
  EXPECT_EQ(Driver.Boxes()[0].Flags, ui::MB_OK | ui::MB_ICONERROR);
  EXPECT_FALSE(DataModule2->tbl_F_Data->Active());
}

TEST_F(StartupFixture, TheMainWindowAsDesigned) {
  Start();
  EXPECT_EQ(Form1->Caption(), u" Cinelda V2.0.1.0");
  EXPECT_EQ(Form1->ClientWidth(), 999);
  EXPECT_EQ(Form1->ClientHeight(), 591);
  EXPECT_EQ(Form1->BorderStyle, ui::bsSingle);
  EXPECT_EQ(Form1->Label1->Caption(), u" Cinelda V2.0.1.0 ");
  EXPECT_TRUE(Form1->StatusBar1->SimplePanel);
  EXPECT_TRUE(Form1->StatusBar1->AutoHint());
  const std::vector<std::pair<String, String>> menus = {
      {u"Adatbázis karbantartás", u"Adatbázis karbantartási műveletek !"},
      {u"Keresés", u"Adatok keresése !"},
      {u"Listázás", u"Listázási műveletek !"},
      {u"Beállítások", u"Programmal kapcsolatos beállítások !"},
      {u"Statisztika", u"Adatokkal kapcsolatos jelentések, kimutatások !"},
      {u"Selejtezés", u"Filmek selejtezésével kapcsolatos műveletek !"},
      {u"Címtár", u"Cím adatok kezelése !"},
      {u"Archiválás", u"Adatállományokról biztonsági mentés készítése !"},
      {u"Információ", u"Program használatával kapcsolatos információk !"},
      {u"Vége", u"Program használatának befejezése !"}};
  ui::TMenuItem* items = Form1->MainMenu1->Items();
  // The loop below indexes ten items, so a wrong count ends the test first.
  ASSERT_EQ(items->Count(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(items->Items(i)->Caption(), menus[i].first);
    EXPECT_EQ(items->Items(i)->Hint(), menus[i].second);
  }
  // Two texts divided by a bar; the second is the same as the hint of the last menu item, "Vége".
  EXPECT_EQ(Form1->SpeedButton1->Hint(), u"Program vége|Program használatának befejezése !");
}

TEST_F(StartupFixture, CommandsRefuseAnEmptyTableAndReturnToTheStartDirectory) {
  Start();
  ShowMain();
  int opened = 0;
  Driver.AnswerBox(ui::IDOK);
  // The film table is still empty, so the command shows the given text and caption in a box,
  // returns false and does not call the function.
  EXPECT_FALSE(Form1->RunCommand(DataModule2->tbl_F_Data, u"Üres a film adatbázis !!!", u"Végrehajthatóság:", true,
                                 [&] { ++opened; }));
  EXPECT_EQ(Driver.Boxes().back(), (ui::TTestPlatform::TBox{u"Üres a film adatbázis !!!", u"Végrehajthatóság:", ui::MB_OK}));
  // Moves away from the start directory on purpose, so that the last check can tell that the
  // command went back to it.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  DataModule2->tbl_F_Data->Append();
  DataModule2->tbl_F_Data->FieldByName(u"CIM")->SetAsString(u"Film");
  DataModule2->tbl_F_Data->Post();
  // With one record in the table the refusal texts are not needed and may be empty.
  EXPECT_TRUE(Form1->RunCommand(DataModule2->tbl_F_Data, u"", u"", true, [&] { ++opened; }));
  // Counts both calls: 0 from the refused command and 1 from this one.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(CurrentDirectory(), Db);
}

}  // namespace
}  // namespace shell::testing
