// The film modify window, the table view, the photo gallery with pictures, the filter window and
// the datasheet's page drawn offscreen by the Qt front end. With DOZ_SCREENSHOT_DIR set, each
// picture is written there as PNG ("film-modify.png", "film-table.png", "film-gallery.png",
// "film-filter.png", "film-datasheet.png").
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/FilmEditWindows.h"
#include "app/films/FilmFilterWindow.h"
#include "app/films/FilmGallery.h"
#include "app/films/FilmSearchWindows.h"
#include "app/films/FilmViewWindows.h"
#include "app/films/tests/FilmTestSupport.h"
#include "app/reports/FilmReports.h"
#include "platform/report/QuickRep.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace films {
namespace {
using appbase::DataModule2;
using films::testing::AddFilm;
using films::testing::ColorBmp;
using rtl::String;

class Screenshot : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
    OpenDataModule();
  }
  static bool HasText(const ui::qt::TScreenshot& shot, const String& text) {
    for (const ui::qt::TDrawnPeer& peer : shot.Peers)
      if (peer.Text.find(text) != String::npos) return true;
    return false;
  }
  static void Save(const ui::qt::TScreenshot& shot, const char* name) {
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR")) shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + name));
  }
  // Grabs the window of `form` while it is shown, runs `check` on the picture and saves it.
  void Shoot(ui::TCustomForm& form, const char* file, const std::function<void(const ui::qt::TScreenshot&)>& check) {
    bool seen = false;
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm& f) {
      const ui::qt::TScreenshot shot = ui::qt::Grab(f);
      EXPECT_FALSE(shot.IsFlat()) << file;
      check(shot);
      Save(shot, file);
      seen = true;
      f.Close();
    });
    form.ShowModal();
    EXPECT_TRUE(seen) << file;
  }
};

TEST_F(Screenshot, TheModifyWindowShowsTheFilmAndItsPicture) {
  AddFilm({{u"CIM", u"Casablanca"}, {u"RENDEZ", u"Curtiz"}, {u"TARDAT", u"2014.08.01"}},
          ColorBmp(ui::clRed, 160, 160));
  DataModule2->tbl_F_Data->First();
  auto* form = new TForm45(ui::Application);
  Shoot(*form, "film-modify.png", [&](const ui::qt::TScreenshot& shot) {
    for (const char16_t* text : {u"Törzsadat felvétel", u"Befejezés", u"Tárolt rekordok száma", u"Eredeti cím",
                                 u"Tárolás dátuma", u"Casablanca", u"2014.08.01", u"F"})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    EXPECT_NE(shot.Peer(u"DBNavigator1"), nullptr);
    const ui::qt::TDrawnPeer* frame = shot.Peer(u"DBImage1");
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(shot.ColorShare(frame->Rect, ui::clRed), 0.5);
  });
}

TEST_F(Screenshot, TheTableViewShowsItsColumnTitles) {
  AddFilm({{u"CIM", u"Casablanca"}, {u"ECIM", u"Casablanca EN"}});
  AddFilm({{u"CIM", u"Brazil"}});
  DataModule2->tbl_F_Data->First();
  auto* form = new TForm140(ui::Application);
  Shoot(*form, "film-table.png", [&](const ui::qt::TScreenshot& shot) {
    const ui::qt::TDrawnPeer* grid = shot.Peer(u"DBGrid1");
    ASSERT_NE(grid, nullptr);
    for (const char16_t* text : {u"Cím", u"Eredeti Cím", u"Producer", u"Casablanca", u"Brazil"})
      EXPECT_NE(grid->Text.find(text), String::npos) << rtl::ToUtf8(text);
    for (const char16_t* text : {u"Rendezettség", u"Cím", u"Normál", u"Befejezés", u"Tárolt rekordok száma"})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    ASSERT_NE(shot.Peer(u"Label4"), nullptr);
    EXPECT_EQ(shot.Peer(u"Label4")->Text, u"2");
    // The column titles are navy: the title row holds navy letters, the rows below none.
    const ui::TRect titles = ui::Rect(grid->Rect.Left, grid->Rect.Top, grid->Rect.Right, grid->Rect.Top + 20);
    const ui::TRect rows = ui::Rect(grid->Rect.Left, grid->Rect.Top + 24, grid->Rect.Right, grid->Rect.Top + 60);
    EXPECT_GT(shot.ColorShare(titles, ui::clNavy, 40), 0.005);
    EXPECT_EQ(shot.ColorShare(rows, ui::clNavy, 40), 0.0);
  });
}

TEST_F(Screenshot, TheSearchWindowsTextIsTealOverNavyTitles) {
  AddFilm({{u"CIM", u"Casablanca"}, {u"KIADO", u"Warner"}});
  auto* form = new TForm81(ui::Application);
  Shoot(*form, "film-search.png", [&](const ui::qt::TScreenshot& shot) {
    const ui::qt::TDrawnPeer* edit = shot.Peer(u"Edit1");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Font.Color, ui::clTeal);
    const ui::qt::TDrawnPeer* grid = shot.Peer(u"DBGrid1");
    ASSERT_NE(grid, nullptr);
    EXPECT_GT(shot.ColorShare(ui::Rect(grid->Rect.Left, grid->Rect.Top, grid->Rect.Right, grid->Rect.Top + 20),
                              ui::clNavy, 40),
              0.005);
  });
}

TEST_F(Screenshot, TheGalleryShowsEightPictures) {
  const ui::TColor colors[] = {ui::clRed, ui::clGreen, ui::clBlue, ui::clYellow, ui::clRed, ui::clGreen,
                               ui::clBlue, ui::clYellow, ui::clRed};
  for (int i = 0; i < 9; ++i)
    AddFilm({{u"CIM", rtl::Format(u"Film %d", {i + 1})}}, ColorBmp(colors[i], 120, 150));
  auto* form = new TForm142(ui::Application);
  Shoot(*form, "film-gallery.png", [&](const ui::qt::TScreenshot& shot) {
    for (int slot = 1; slot <= kSlots; ++slot) {
      const ui::qt::TDrawnPeer* image = shot.Peer(u"Image" + rtl::IntToStr(slot));
      ASSERT_NE(image, nullptr) << slot;
      EXPECT_GT(shot.ColorShare(image->Rect, colors[slot - 1]), 0.4) << slot;
    }
    for (const char16_t* text : {u"Megjelenített fotók:", u"1 - 8", u"Fotók száma összesen:", u"9", u"Befejezés"})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
  });
}

TEST_F(Screenshot, TheFilterWindowShowsItsRowsAndCondition) {
  auto* form = new TForm165(ui::Application);
  form->SetRowTexts(0, {u"Kiadás éve", u">=", u"1990", u"And"});
  form->SetRowTexts(1, {u"Játék idő", u"<", u"100", u""});
  form->BuildCondition();
  Shoot(*form, "film-filter.png", [&](const ui::qt::TScreenshot& shot) {
    for (const char16_t* text : {u"Szűrés", u"Beállít", u"Alaphelyzet", u"Befejezés", u"Bekapcsolva", u"Kikapcsolva",
                                 u"Kiadás éve", u"Játék idő", u"KEV >= '1990' And", u"1.", u"5."})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    for (const char16_t* name : {u"ComboBox1", u"ComboBox15", u"Edit1", u"Edit5", u"Memo1"})
      EXPECT_NE(shot.Peer(name), nullptr) << rtl::ToUtf8(name);
  });
}

TEST_F(Screenshot, TheDatasheetPageShowsTheFilmAndItsPicture) {
  AddFilm({{u"CIM", u"Casablanca"}, {u"RENDEZ", u"Curtiz"}, {u"LEIRAS", u"Egy rövid leírás."}},
          ColorBmp(ui::clBlue, 160, 160));
  DataModule2->tbl_F_Data->First();
  new reports::TQuickReport40(ui::Application);
  auto* view = new TForm141(ui::Application);
  report::RecordedPreviews().clear();
  view->SpeedButton2Click(nullptr);
  ASSERT_EQ(report::RecordedPreviews().size(), 1u);
  const report::TReportDocument document = report::RecordedPreviews()[0];
  report::RecordedPreviews().clear();
  ASSERT_EQ(document.Pages.size(), 1u);
  ui::qt::TScreenshot page;
  constexpr int kDpi = 96;
  page.Picture = ui::qt::RenderPage(document, 0, kDpi);
  EXPECT_FALSE(page.IsFlat());
  for (const report::TPageItem& item : document.Pages[0].Items)
    if (item.Kind == report::pikPicture) {
      auto px = [](int64_t units) { return static_cast<int>(units * kDpi / (report::kUnitsPerMm * 254 / 10)); };
      const ui::TRect rect = ui::Rect(px(item.Rect.Left), px(item.Rect.Top), px(item.Rect.Right()),
                                      px(item.Rect.Bottom()));
      EXPECT_GT(page.ColorShare(rect, ui::clBlue), 0.5);
    }
  if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
    ui::qt::SavePng(page.Picture, rtl::FromUtf8(std::string(dir) + "/film-datasheet.png"));
}

}  // namespace
}  // namespace films
