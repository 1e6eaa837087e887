// The film windows' context menus and double-clicks, used as a person does on a small database:
// the picture menus of the add, modify and delete windows and of the record view (load from a
// file, scan, delete, centre, fill), the 38 column items of the film table view, the photo
// gallery's menu and double-click, the film searches' double-click, and the datasheet the record
// view prints; the film table view's scroll bar dragged through a long list.
#include <QScrollBar>

#include "app/base/DataModule.h"
#include "app/shell/tests/user/UserFixture.h"
#include "platform/data/Fields.h"
#include "platform/scanner/tests/SaneTestSupport.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Graphics.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;

// A small picture file of the kind the picture menus load.
String WritePicture(const std::filesystem::path& dir) {
  ui::TBitmap picture(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) picture.SetPixel(x, y, x < 30 ? ui::clRed : ui::clBlue);
  const String file = rtl::FromUtf8((dir / "kep.bmp").string());
  picture.SaveToFile(file);
  return file;
}

ui::TDBImage& Frame(TUser& user, const String& form) { return *static_cast<ui::TDBImage*>(user.Control(form, u"DBImage1")); }

bool HasPicture(TUser& user, const String& form) {
  return user.Read<bool>([&] {
    const ui::TGraphic* graphic = Frame(user, form).Picture().Graphic();
    return graphic && !graphic->Empty();
  });
}

// "Kitöltés" stretches the picture and "Igazítás középre" takes its centring away, each from a
// right-click on the frame.
void FillAndCentreFromTheMenu(TUser& user, const String& form) {
  user.RightClick(form, u"DBImage1");
  user.PickPopupItem(u"Kitöltés");
  user.WaitUntil("the picture stretched", [&] { return Frame(user, form).Stretch; });
  user.RightClick(form, u"DBImage1");
  user.PickPopupItem(u"Igazítás középre");
  user.WaitUntil("the picture no longer centred", [&] { return !Frame(user, form).Center; });
  user.WaitWindow(form);
}

// Loads the picture file, deletes it again, and scans one, each through the frame's menu.
void LoadDeleteAndScanFromTheMenu(TUser& user, const String& form, const String& file) {
  user.RightClick(form, u"DBImage1");
  user.PickPopupItem(u"Betöltés fájlból");
  user.AnswerFileDialog(file);
  user.WaitUntil("the loaded picture", [&] { return HasPicture(user, form); });
  user.WaitWindow(form);
  user.RightClick(form, u"DBImage1");
  user.PickPopupItem(u"Törlés");
  user.WaitUntil("the picture deleted", [&] { return !HasPicture(user, form); });
  user.RightClick(form, u"DBImage1");
  user.PickPopupItem(u"Beolvasás szkennerről");
  UserScenario::ScanWithTheFirstDevice(user);
  user.WaitWindow(form);
  user.WaitUntil("the scanned picture", [&] { return HasPicture(user, form); });
}

TEST_F(UserScenario, ThePictureMenusOfTheAddModifyAndDeleteWindows) {
  scanner::testing::Config().WriteTestConf("");
  const String file = WritePicture(Dir);
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] { Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Casablanca"}, {u"JATEKI", u"100"}}); });
    // The add window.
    user.Click(u"Form1", u"SpeedButton2");
    user.WaitWindow(u"Form38");
    LoadDeleteAndScanFromTheMenu(user, u"Form38", file);
    FillAndCentreFromTheMenu(user, u"Form38");
    user.CloseWindow(u"Form38");
    user.WaitWindow(u"Form1");
    // The modify window: a picture changed puts the film into editing; closing cancels it.
    user.Click(u"Form1", u"SpeedButton3");
    user.WaitWindow(u"Form45");
    LoadDeleteAndScanFromTheMenu(user, u"Form45", file);
    EXPECT_EQ(user.Read<int>([] { return static_cast<int>(DataModule2->tbl_F_Data->State()); }),
              static_cast<int>(data::dsEdit));
    FillAndCentreFromTheMenu(user, u"Form45");
    user.Click(u"Form45", u"BitBtn1");
    user.WaitWindow(u"Form1");
    EXPECT_TRUE(user.Read<bool>([] { return DataModule2->tbl_F_Data->FieldByName(u"FOTO")->IsNull(); }));
    // The delete window shows the picture read-only: only its frame's menu.
    user.Click(u"Form1", u"SpeedButton4");
    user.WaitWindow(u"Form47");
    FillAndCentreFromTheMenu(user, u"Form47");
    user.Click(u"Form47", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, TheFilmViewsMenusDoubleClicksAndDatasheet) {
  const String file = WritePicture(Dir);
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([&] {
      Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Casablanca"}, {u"ECIM", u"Casablanca"}, {u"JATEKI", u"100"}});
      DataModule2->tbl_F_Data->Edit();
      static_cast<data::TBlobField*>(DataModule2->tbl_F_Data->FieldByName(u"FOTO"))->LoadFromFile(file);
      DataModule2->tbl_F_Data->Post();
    });
    // The record view: its picture menu, and its datasheet previewed and closed.
    OpenFromMenu(user, u"TForm141");
    FillAndCentreFromTheMenu(user, u"Form141");
    user.Click(u"Form141", u"SpeedButton2");
    EXPECT_FALSE(user.WaitPreview().empty());
    user.ClosePreview();
    user.WaitWindow(u"Form141");
    user.Click(u"Form141", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The table view: every column item hides its column.
    OpenFromMenu(user, u"TForm140");
    EveryColumnItemHidesItsColumn(user, u"Form140", u"DBGrid1");
    user.Click(u"Form140", u"BitBtn1");
    user.WaitWindow(u"Form1");
    // The gallery: the first slot's menu, and its double-click shows the film in the record view.
    OpenFromMenu(user, u"TForm142");
    auto slot = [&] { return static_cast<ui::TImage*>(user.Control(u"Form142", u"Image1")); };
    user.RightClick(u"Form142", u"Image1");
    user.PickPopupItem(u"Kitöltés");
    user.WaitUntil("the slot's picture stretched", [&] { return slot()->Stretch; });
    user.RightClick(u"Form142", u"Image1");
    user.PickPopupItem(u"Igazítás középre");
    user.WaitUntil("the slot's picture no longer centred", [&] { return !slot()->Center; });
    user.DoubleClick(u"Form142", u"Image1");
    user.WaitWindow(u"Form141");
    EXPECT_EQ(user.Read<String>([] { return DataModule2->tbl_F_Data->FieldByName(u"CIM")->AsString(); }), u"Casablanca");
    user.Click(u"Form141", u"BitBtn1");
    user.WaitWindow(u"Form142");
    user.CloseWindow(u"Form142");
    user.WaitWindow(u"Form1");
    // The searches by title and by original title: a double-click on the found film shows it.
    for (const char16_t* search : {u"TForm81", u"TForm82"}) {
      SCOPED_TRACE(rtl::ToUtf8(search));
      const String form = OpenFromMenu(user, search);
      user.DoubleClickCell(form, u"DBGrid1", 0, 0);
      user.WaitWindow(u"Form141");
      user.Click(u"Form141", u"BitBtn1");
      user.WaitWindow(form);
      user.Click(form, u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
  });
}

// The record scroll bar of a grid as the screen shows it.
struct TRecordBar {
  int Minimum = 0, Maximum = 0, Page = 0, Value = 0;
};
TRecordBar RecordBarOf(TUser& user, const String& form, const String& grid) {
  return user.Read<TRecordBar>([&] {
    QWidget* table = user.WidgetOf(form, grid);
    auto* bar = table ? table->findChild<QScrollBar*>(QStringLiteral("RecordScrollBar")) : nullptr;
    if (!bar || !bar->isVisible()) return TRecordBar{};
    return TRecordBar{bar->minimum(), bar->maximum(), bar->pageStep(), bar->value()};
  });
}

// A person drags the scroll bar of the film table view to get somewhere in a long list: the bar
// has a place for every film (its thumb as large as the rows shown), stands at the current film,
// and a drag takes the list to the middle, the end and back to the start.
TEST_F(UserScenario, TheFilmTableViewsScrollBarReachesTheMiddleAndTheEndOfALongList) {
  constexpr int kFilms = 1000;
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      for (int i = 1; i <= kFilms; ++i) Add(*DataModule2->tbl_F_Data, {{u"CIM", rtl::Format(u"Film %.4d", {i})}});
    });
    OpenFromMenu(user, u"TForm140");
    // The number of the current film ("Film 0042" is 42).
    auto current = [&] {
      return user.Read<int>([] { return rtl::StrToInt(DataModule2->tbl_F_Data->FieldByName(u"CIM")->AsString().substr(5)); });
    };
    const int rows = user.Read<int>([&] { return static_cast<ui::TDBGrid*>(user.Control(u"Form140", u"DBGrid1"))->RowCount(); });
    ASSERT_GT(rows, 5);
    const TRecordBar start = RecordBarOf(user, u"Form140", u"DBGrid1");
    EXPECT_EQ(start.Maximum - start.Minimum + 1, kFilms);
    EXPECT_EQ(start.Page, rows);
    EXPECT_EQ(start.Value, current() - 1);
    user.DragScrollBar(u"Form140", u"DBGrid1", 0.5);
    user.WaitUntil("a film in the middle of the list", [&] {
      const int film = current();
      return film > kFilms * 2 / 5 && film < kFilms * 3 / 5;
    });
    EXPECT_EQ(RecordBarOf(user, u"Form140", u"DBGrid1").Value, current() - 1);
    user.DragScrollBarToEnd(u"Form140", u"DBGrid1");
    user.WaitUntil("the last film", [&] { return current() == kFilms; });
    EXPECT_EQ(RecordBarOf(user, u"Form140", u"DBGrid1").Value, kFilms - 1);
    user.DragScrollBar(u"Form140", u"DBGrid1", 0.0);
    user.WaitUntil("the first film", [&] { return current() == 1; });
    user.Click(u"Form140", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

}  // namespace
}  // namespace shell::testing
