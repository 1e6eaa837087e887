// The film windows' context menus and double-clicks, used as a person does on a small database:
// the picture menus of the add, modify and delete windows and of the record view (load from a
// file, scan, delete, centre, fill), the 38 column items of the film table view, the photo
// gallery's menu and double-click, the film searches' double-click, and the datasheet the record
// view prints; the film table view's scroll bar dragged through a long list of titles of every
// length.
#include <QScrollBar>
#include <QTableWidget>

#include <map>
#include <vector>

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

// The film title search opened for the first time in a session: its grid's record scroll bar
// stands along the grid's right edge from the top down, not as a small bar over the row
// indicators in its top-left corner until something is typed.
TEST_F(UserScenario, TheFilmTitleSearchShowsItsScrollBarAlongTheGridAtItsFirstOpening) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      for (int i = 1; i <= 60; ++i) Add(*DataModule2->tbl_F_Data, {{u"CIM", u"Film " + rtl::IntToStr(100 + i)}});
      DataModule2->tbl_F_Data->First();
    });
    const String form = OpenFromMenu(user, u"TForm81");
    user.Settle();
    const auto [bar, area] = user.Read<std::pair<QRect, QRect>>([&] {
      auto* table = qobject_cast<QTableWidget*>(user.WidgetOf(form, u"DBGrid1"));
      auto* records = table ? table->findChild<QScrollBar*>(QStringLiteral("RecordScrollBar")) : nullptr;
      if (!records || !records->isVisible()) return std::pair{QRect(), table ? table->contentsRect() : QRect()};
      return std::pair{records->geometry(), table->contentsRect()};
    });
    ASSERT_TRUE(bar.isValid()) << "no record scroll bar shown";
    EXPECT_EQ(bar.right(), area.right());
    EXPECT_EQ(bar.top(), area.top());
    EXPECT_GT(bar.height(), area.height() * 3 / 4);
    EXPECT_GT(RecordBarOf(user, form, u"DBGrid1").Maximum, 0);
    user.Click(form, u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

// Titles of a collection, of every length, with accents; a film's title is one of them with its
// own number, so the titles are of different lengths all through the order.
const char16_t* const kCollectionTitles[] = {
    u"Édes Anna", u"A tanú", u"Szindbád", u"Ő", u"Üvegtigris", u"Az ötödik pecsét", u"Egri csillagok",
    u"Ábel a rengetegben", u"Kincskereső kisködmön", u"Valahol Európában", u"A Pál utcai fiúk",
    u"Macskafogó", u"Hyppolit, a lakáj", u"Régi idők focija", u"Indul a bakterház", u"Körhinta",
    u"Árvíztűrő tükörfúrógép", u"Szegénylegények", u"Az én XX. századom", u"Mephisto"};

// A person looks a film up by its title, then opens the film table view and drags its scroll
// bar to get somewhere in a long list of films with titles of every length: each grid's bar has
// a place for every film (its thumb as large as the rows shown) and stands at the film found,
// and a drag takes the list to the middle of the title order, to its end, back into it and to
// the start; the grid shows the film the bar stands at.
TEST_F(UserScenario, TheFilmTableViewsScrollBarReachesEveryPartOfAListOfTitlesOfEveryLength) {
  constexpr int kFilms = 2000;
  constexpr int kKinds = static_cast<int>(std::size(kCollectionTitles));
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    // The films as the program stores them; every seventh was first entered under a longer
    // working title and renamed, as the modify window renames a film.
    std::vector<String> order;  // the titles in the title index's order
    user.Gui([&] {
      components::TDozTable& films = *DataModule2->tbl_F_Data;
      for (int i = 0; i < kFilms; ++i) {
        const String title = String(kCollectionTitles[i % kKinds]) + u" " + rtl::IntToStr(i / kKinds + 1);
        if (i % 7 == 0) {
          Add(films, {{u"CIM", title + u" (munkacím, rendezői változat)"}});
          films.Edit();
          films.FieldByName(u"CIM")->SetAsString(title);
          films.Post();
        } else {
          Add(films, {{u"CIM", title}});
        }
      }
      films.DisableControls();
      for (films.First(); !films.Eof(); films.Next()) order.push_back(films.FieldByName(u"CIM")->AsString());
      films.First();
      films.EnableControls();
    });
    ASSERT_EQ(static_cast<int>(order.size()), kFilms);
    std::map<String, int> place;  // a title's place in the order, 1..kFilms
    for (int p = 0; p < kFilms; ++p) place[order[static_cast<size_t>(p)]] = p + 1;
    ASSERT_EQ(static_cast<int>(place.size()), kFilms);
    // The current film's place, and the title in the current row of a grid on the screen.
    auto current = [&] {
      const auto found = place.find(user.Read<String>([] { return DataModule2->tbl_F_Data->FieldByName(u"CIM")->AsString(); }));
      return found == place.end() ? 0 : found->second;
    };
    auto shown = [&](const String& form) {
      return user.Read<String>([&] {
        auto* table = qobject_cast<QTableWidget*>(user.WidgetOf(form, u"DBGrid1"));
        QTableWidgetItem* cell = table ? table->item(table->currentRow(), 0) : nullptr;
        return cell ? cell->text().toStdU16String() : String();
      });
    };
    // A grid's bar as it stands at the current film: a place for every film, its thumb the rows
    // shown, the film in the grid's current row.
    auto expectBarAtTheCurrentFilm = [&](const String& form, const char* where) {
      SCOPED_TRACE(where);
      const int rows = user.Read<int>([&] { return static_cast<ui::TDBGrid*>(user.Control(form, u"DBGrid1"))->RowCount(); });
      EXPECT_GT(rows, 5);
      const int film = current();
      ASSERT_GT(film, 0);
      const TRecordBar bar = RecordBarOf(user, form, u"DBGrid1");
      EXPECT_EQ(bar.Maximum - bar.Minimum + 1, kFilms);
      EXPECT_EQ(bar.Page, rows);
      EXPECT_EQ(bar.Value, film - 1);
      EXPECT_EQ(shown(form), order[static_cast<size_t>(film - 1)]);
    };

    // The title search: the film typed is found, and the search's own list stands at it.
    const int sought = kFilms * 7 / 10;
    OpenFromMenu(user, u"TForm81");
    user.Type(order[static_cast<size_t>(sought - 1)]);
    user.WaitUntil("the film sought", [&] { return current() == sought; });
    expectBarAtTheCurrentFilm(u"Form81", "the film found");
    user.Click(u"Form81", u"BitBtn1");
    user.WaitWindow(u"Form1");

    // The film table view opens at the film found and its bar takes the list everywhere.
    OpenFromMenu(user, u"TForm140");
    auto dragTo = [&](double fraction, int from, int to) {
      user.DragScrollBar(u"Form140", u"DBGrid1", fraction);
      user.WaitUntil("a film between places " + std::to_string(from) + " and " + std::to_string(to), [&] {
        const int film = current();
        return film >= from && film <= to;
      });
    };
    EXPECT_EQ(current(), sought);
    expectBarAtTheCurrentFilm(u"Form140", "the film found");
    dragTo(0.5, kFilms * 2 / 5, kFilms * 3 / 5);
    expectBarAtTheCurrentFilm(u"Form140", "the middle");
    user.SavePicture({u"Form140"}, "film-table-scroll-bar.png");
    user.DragScrollBarToEnd(u"Form140", u"DBGrid1");
    user.WaitUntil("the last film", [&] { return current() == kFilms; });
    expectBarAtTheCurrentFilm(u"Form140", "the last film");
    dragTo(0.25, kFilms / 5, kFilms * 3 / 10);
    expectBarAtTheCurrentFilm(u"Form140", "a quarter of the way");
    user.DragScrollBar(u"Form140", u"DBGrid1", 0.0);
    user.WaitUntil("the first film", [&] { return current() == 1; });
    expectBarAtTheCurrentFilm(u"Form140", "the first film");
    user.Click(u"Form140", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

}  // namespace
}  // namespace shell::testing
