// The windows a person uses most, used as a person does: the invoice entry with its item menu
// (modifying an item, linking it to films, deleting an item), the scanner window on SANE's test
// device, a statistics window's double-click that opens its pie, a 50-row grid scrolled with the
// wheel and its scroll bar, the hints of the toolbar and the menus, a film filter joined by "Xor",
// the photo gallery's pop-up menu on one picture, and the end of the program by SIGTERM while a
// modal window is open. Each scenario once crashed, hung, did nothing or acted on the wrong thing.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "app/base/DataModule.h"
#include "app/films/FilmGallery.h"
#include "app/films/tests/FilmTestSupport.h"
#include "app/shell/tests/user/UserFixture.h"
#include "platform/scanner/tests/SaneTestSupport.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

// SANE's test backend keeps a reader buffer when its reader is cancelled at work.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace shell::testing {
namespace {
using appbase::DataModule2;

int GridRows(TUser& user, const String& form, const String& grid) {
  return user.Read<int>([&] { return static_cast<ui::TDBGrid*>(user.Control(form, grid))->RowCount(); });
}

String Caption(TUser& user, const String& form, const String& control) {
  return user.Read<String>([&] { return user.Control(form, control)->Caption(); });
}

// One item typed into the entry window, then "Tárolás".
void EnterItem(TUser& user, const String& name, const String& quantity, const String& price) {
  UserScenario::Enter(user, u"Form53", u"Edit12", name);
  UserScenario::Enter(user, u"Form53", u"MaskEdit4", quantity);
  UserScenario::Enter(user, u"Form53", u"MaskEdit5", price);
  UserScenario::Enter(user, u"Form53", u"MaskEdit7", u"27");
  user.Click(u"Form53", u"Edit19");
  user.Click(u"Form53", u"BitBtn4");
}

TEST_F(UserScenario, AnInvoiceItemIsLinkedToAFilmAndDeletedThroughItsContextMenu) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      Add(*DataModule2->tbl_SZALL_torzs, {{u"SZALL", u"Videoland Kft."}, {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}});
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Casablanca"}, {u"BAR", u"1000"}});
    });
    user.PickMenu(u"Form1", {u"Adatbázis karbantartás", u"Számla", u"Felvétel"});
    user.WaitWindow(u"Form53");
    user.ChooseComboItem(u"Form53", u"DBLookupComboBox1", u"Videoland Kft.");
    user.Click(u"Form53", u"Edit7");
    user.Type(u"SZ-2026/1");
    user.ChooseComboItem(u"Form53", u"ComboBox1", u"Készpénz");
    EnterItem(user, u"DVD lemez", u"1", u"1000");
    user.WaitUntil("the first item in the grid", [&] { return GridRows(user, u"Form53", u"DBGrid1") == 1; });
    EnterItem(user, u"Tok", u"2", u"150");
    user.WaitUntil("the second item in the grid", [&] { return GridRows(user, u"Form53", u"DBGrid1") == 2; });
    user.SavePicture({u"Form53"}, "invoice-entry.png");

    // The first item's "Módosítás" puts it into the entry fields; "Elvetés" leaves it unchanged.
    user.ClickCell(u"Form53", u"DBGrid1", 0, 2);
    user.RightClickCell(u"Form53", u"DBGrid1", 0, 2);
    user.PickPopupItem(u"Módosítás");
    user.WaitUntil("the item in the entry fields", [&] {
      return static_cast<ui::TEdit*>(user.Control(u"Form53", u"Edit12"))->Text() == u"DVD lemez";
    });
    EXPECT_FALSE(user.Read<bool>([&] { return user.Control(u"Form53", u"DBGrid1")->Enabled(); }));
    user.Click(u"Form53", u"BitBtn5");
    user.WaitUntil("the grid in use again", [&] { return user.Control(u"Form53", u"DBGrid1")->Enabled(); });

    // The first item's menu opens the linking window; it closes with "Befejezés".
    user.ClickCell(u"Form53", u"DBGrid1", 0, 2);
    user.RightClickCell(u"Form53", u"DBGrid1", 0, 2);
    user.PickPopupItem(u"Film (ek)-hez társítás");
    user.WaitWindow(u"Form54");
    user.ChooseComboItem(u"Form54", u"DBLookupComboBox1", u"Casablanca");
    user.Click(u"Form54", u"BitBtn2");
    user.WaitUntil("the film linked", [&] { return Caption(user, u"Form54", u"Label2") == u"1"; });
    user.Click(u"Form54", u"BitBtn1");
    user.WaitWindow(u"Form53");

    // The second item's "Törlés" asks; "Nem" keeps it, "Igen" deletes it.
    user.ClickCell(u"Form53", u"DBGrid1", 1, 2);
    user.RightClickCell(u"Form53", u"DBGrid1", 1, 2);
    user.PickPopupItem(u"Törlés");
    user.ExpectBox(u"Biztosan törli a kijelölt tételt és a hozzá társított film adatokat(tétel szám: 2) ?", u"Nem");
    user.WaitWindow(u"Form53");
    EXPECT_EQ(GridRows(user, u"Form53", u"DBGrid1"), 2);
    user.RightClickCell(u"Form53", u"DBGrid1", 1, 2);
    user.PickPopupItem(u"Törlés");
    user.ExpectBox(u"Biztosan törli a kijelölt tételt és a hozzá társított film adatokat(tétel szám: 2) ?", u"Igen");
    user.WaitUntil("one item left", [&] { return GridRows(user, u"Form53", u"DBGrid1") == 1; });

    user.Click(u"Form53", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The program lives on after the windows it opened from a menu closed.
    user.PickMenu(u"Form1", {u"Adatbázis karbantartás", u"Számla", u"Felvétel"});
    user.WaitWindow(u"Form53");
    user.CloseWindow(u"Form53");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, AFilmPictureIsScannedFromSanesTestDeviceAndTheWindowsClose) {
  scanner::testing::Config().WriteTestConf("");
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Click(u"Form1", u"SpeedButton2");  // the toolbar's "Felvétel"
    user.WaitWindow(u"Form38");
    user.RightClick(u"Form38", u"DBImage1");
    user.PickPopupItem(u"Beolvasás szkennerről");
    ScanWithTheFirstDevice(user);
    user.WaitWindow(u"Form38");
    user.Click(u"Form38", u"Edit1");
    user.Type(u"Az őrült nők ligája");
    user.SavePicture({u"Form38"}, "film-add.png");
    // The crash came a moment after the scanner window closed.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    user.Settle();
    user.Click(u"Form38", u"BitBtn1");  // "Befejezés"
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, AStatisticsRowDoubleClickedOpensItsPieAndTheGridScrollsToItsLastRow) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      for (int i = 1; i <= 50; ++i) {
        const String n = (i < 10 ? u"0" : u"") + rtl::IntToStr(i);
        Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Film " + n}, {u"PRODUCER", u"Producer " + n}, {u"BAR", u"100"}});
      }
    });
    user.PickMenu(u"Form1", {u"Statisztika", u"Film adatok", u"Megoszlás", u"Producer"});
    user.WaitWindow(u"Form194");
    EXPECT_EQ(Caption(user, u"Form194", u"Label2"), u"50");
    auto current = [&] {
      return user.Read<String>([&] {
        return static_cast<ui::TDBGrid*>(user.Control(u"Form194", u"DBGrid1"))->ColumnField(0)->AsString();
      });
    };
    // The wheel moves down the rows; the scroll bar dragged to its end reaches the last.
    const String first = current();
    user.Wheel(u"Form194", u"DBGrid1", 3);
    EXPECT_NE(current(), first);
    user.DragScrollBarToEnd(u"Form194", u"DBGrid1");
    user.WaitUntil("the last producer", [&] { return current() == u"Producer 50"; });
    // A double-click on a row opens its share of the whole.
    const int rows = GridRows(user, u"Form194", u"DBGrid1");
    user.DoubleClickCell(u"Form194", u"DBGrid1", rows - 1, 0);
    user.WaitWindow(u"Form178");
    user.SavePicture({u"Form194", u"Form178"}, "statistics-pie.png");
    user.CloseWindow(u"Form178");
    user.WaitWindow(u"Form194");
    user.Click(u"Form194", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, AFilmFilterJoinedByXorKeepsTheFilmsThatMeetExactlyOneCondition) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Rövid régi"}, {u"JATEKI", u"90"}, {u"KEV", u"1985"}});
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Hosszú új"}, {u"JATEKI", u"120"}, {u"KEV", u"1995"}});
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Rövid új"}, {u"JATEKI", u"90"}, {u"KEV", u"1995"}});
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Hosszú régi"}, {u"JATEKI", u"120"}, {u"KEV", u"1980"}});
    });
    user.PickMenu(u"Form1", {u"Beállítások", u"Szűrés", u"Filmek"});
    user.WaitWindow(u"Form165");
    // Shorter than 100 minutes Xor released in 1990 or later.
    user.ChooseComboItem(u"Form165", u"ComboBox1", u"Játék idő");
    user.ChooseComboItem(u"Form165", u"ComboBox2", u"<");
    user.Click(u"Form165", u"Edit1");
    user.Type(u"100");
    user.ChooseComboItem(u"Form165", u"ComboBox3", u"Xor");
    user.ChooseComboItem(u"Form165", u"ComboBox4", u"Kiadás éve");
    user.ChooseComboItem(u"Form165", u"ComboBox5", u">=");
    user.Click(u"Form165", u"Edit2");
    user.Type(u"1990");
    user.Click(u"Form165", u"RadioButton1");  // "Bekapcsolva"
    user.WaitUntil("the memo built from the rows",
                   [&] { return user.ShownText(u"Form165", u"Memo1").find(u"Xor") != String::npos; });
    user.Click(u"Form165", u"BitBtn2");  // "Beállít"
    user.WaitUntil("the filter on", [&] { return Caption(user, u"Form165", u"Label2") == u"Bekapcsolva"; });
    const std::vector<String> titles = user.Read<std::vector<String>>([] {
      std::vector<String> shown;
      components::TDozTable& films = *DataModule2->tbl_F_Data;
      for (films.First(); !films.Eof(); films.Next()) shown.push_back(films.FieldByName(u"CIM")->AsString());
      std::sort(shown.begin(), shown.end());
      return shown;
    });
    EXPECT_EQ(titles, (std::vector<String>{u"Hosszú új", u"Rövid régi"}));
    user.Click(u"Form165", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, TheGalleryPopupChangesOnlyThePictureItWasOpenedOn) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      const ui::TColor colours[] = {ui::clRed, ui::clLime, ui::clBlue, ui::clYellow, ui::clAqua};
      for (int i = 0; i < 5; ++i)
        films::testing::AddFilm({{u"CIM", u"Fotó " + rtl::IntToStr(i + 1)}}, films::testing::ColorBmp(colours[i]));
    });
    user.PickMenu(u"Form1", {u"Listázás", u"Filmek", u"Áttekintés - Fotók"});
    user.WaitWindow(u"Form142");
    // Which pictures are stretched and which centred, from the first to the fifth.
    auto fits = [&] {
      return user.Read<std::vector<std::pair<bool, bool>>>([&] {
        auto* gallery = static_cast<films::TForm142*>(user.Form(u"Form142"));
        std::vector<std::pair<bool, bool>> states;
        for (int i = 0; i < 5; ++i) states.emplace_back(gallery->Images[i]->Stretch, gallery->Images[i]->Center);
        return states;
      });
    };
    const auto before = fits();
    // The mouse passes over the fifth picture, then the third picture's menu stretches the third.
    user.Hover(u"Form142", u"Image5");
    user.RightClick(u"Form142", u"Image3");
    user.PickPopupItem(u"Kitöltés");
    user.WaitUntil("the third picture stretched", [&] { return fits()[2].first; });
    auto expected = before;
    expected[2].first = true;
    EXPECT_EQ(fits(), expected);
    // The first picture's menu centres the first one and leaves the third as it is.
    user.RightClick(u"Form142", u"Image1");
    user.PickPopupItem(u"Igazítás középre");
    user.WaitUntil("the first picture centred", [&] { return fits()[0].second != before[0].second; });
    expected[0].second = !before[0].second;
    EXPECT_EQ(fits(), expected);
    user.Click(u"Form142", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, HoveringToolbarButtonsAndMenuItemsShowsTheirHints) {
  Run([&](TUser& user) {
    // The splash has no frame.
    user.WaitWindow(u"Form246");
    EXPECT_TRUE(user.IsFrameless(u"Form246"));
    user.WaitWindow(u"Form1");
    user.Hover(u"Form1", u"SpeedButton7");
    user.WaitUntil("the button's hint in the status line",
                   [&] { return user.ShownText(u"Form1", u"StatusBar1") == u"Meglévő film kölcsönzése !"; });
    EXPECT_EQ(user.ShownToolTip(u"Form1", u"SpeedButton7"), u"Kölcsönzés");
    user.HoverMenu(u"Form1", {u"Archiválás", u"Mentés készítése"});
    user.WaitUntil("the menu item's hint in the status line",
                   [&] { return user.ShownText(u"Form1", u"StatusBar1") == u"Archiválás - Mentés készítése !"; });
    user.EscapeMenus();
  });
}

TEST_F(UserScenario, TheKeyboardTypesHungarianLettersAndMovesTheFocus) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Click(u"Form1", u"SpeedButton2");
    user.WaitWindow(u"Form38");
    auto focused = [&] {
      return user.Read<String>([] { return ui::Screen->ActiveControl() ? ui::Screen->ActiveControl()->Name() : String(); });
    };
    user.Click(u"Form38", u"Edit1");
    user.WaitUntil("the title field focused", [&] { return focused() == u"Edit1"; });
    user.Type(u"Árvíztűrő tükörfúrógép");
    user.WaitUntil("the title typed", [&] {
      return static_cast<ui::TEdit*>(user.Control(u"Form38", u"Edit1"))->Text() == u"Árvíztűrő tükörfúrógép";
    });
    EXPECT_EQ(rtl::ToUtf8(user.ShownText(u"Form38", u"Edit1")), "Árvíztűrő tükörfúrógép");
    // Tab and Enter move the focus on; the window manager's close asks nothing of an unsaved film.
    user.Key(Qt::Key_Tab);
    user.WaitUntil("the focus moved by Tab", [&] { return focused() != u"Edit1"; });
    const String afterTab = focused();
    user.Key(Qt::Key_Return);
    user.WaitUntil("the focus moved by Enter", [&] { return focused() != afterTab; });
    user.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    user.WaitUntil("the focus moved back by Shift+Tab", [&] { return focused() == afterTab; });
    user.CloseWindow(u"Form38");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, SigtermEndsTheProgramWhileAModalWindowIsOpen) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.PickMenu(u"Form1", {u"Információ", u"Névjegy"});
    user.WaitWindow(u"Form3");
    std::raise(SIGTERM);
    user.WaitProgramEnd();
    EXPECT_EQ(user.ExitCode, 0);
  });
  // Every table was closed: no lock file is left.
  for (const auto& entry : std::filesystem::directory_iterator(Dir))
    EXPECT_NE(entry.path().extension(), ".tdbl") << entry.path();
}

}  // namespace
}  // namespace shell::testing
