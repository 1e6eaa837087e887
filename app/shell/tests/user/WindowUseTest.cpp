// The windows a person uses most, used as a person does: the invoice entry with its item menu
// (modifying an item, linking it to films, deleting an item), the scanner window on SANE's test
// device, a statistics window's double-click that opens its pie, a 50-row grid scrolled with the
// wheel and its scroll bar, the hints of the toolbar and the menus, and the end of the program by
// SIGTERM while a modal window is open. Each scenario once crashed, hung or did nothing.
#include <chrono>
#include <csignal>
#include <thread>

#include "app/base/DataModule.h"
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
