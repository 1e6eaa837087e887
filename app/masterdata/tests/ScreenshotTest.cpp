// The film add window with a picture, the type list with two rows and the supplier add window
// drawn offscreen by the Qt front end. With DOZ_SCREENSHOT_DIR set, each picture is written
// there as PNG ("film-add.png", "type-list.png", "supplier-add.png").
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/films/FilmAddWindow.h"
#include "app/masterdata/RegistryAddWindows.h"
#include "app/masterdata/SimpleListWindows.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace masterdata {
namespace {
using appbase::DataModule2;

// Each test makes a window, registers a handler under the form's name and then calls ShowModal.
// The grab has to happen inside the handler, while the window is up, and the handler closes the
// window so that ShowModal can return.
class Screenshot : public appbase::testing::AppFixture {
 protected:
  // The Qt application comes before the peer factory because Qt needs an application object before
  // it can make widgets. Both are in place before any test makes its window, so the windows get Qt
  // peers.
  void SetUp() override {
    AppFixture::SetUp();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
    OpenDataModule();
  }
  // Finds the text anywhere inside a peer's text, and the match is case-sensitive: "Cím" is not
  // satisfied by "Eredeti cím", but it would be by "Címt.-ból átv.".
  static bool HasText(const ui::qt::TScreenshot& shot, const String& text) {
    for (const ui::qt::TDrawnPeer& peer : shot.Peers)
      if (peer.Text.find(text) != String::npos) return true;
    return false;
  }
  // Does nothing when the variable is unset, so a plain test run writes no files.
  static void Save(const ui::qt::TScreenshot& shot, const char* name) {
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + name));
  }
};

TEST_F(Screenshot, TheFilmAddWindowShowsItsPicture) {
  auto* form = new films::TForm38(ui::Application);
  // Set inside the handler and checked after ShowModal; without it the test would pass with none
  // of its expectations run if the handler were never called.
  bool seen = false;
  Driver.OnWindow(u"Form38", [&](ui::TCustomForm&) {
    ui::TBitmap picture(120, 150);
    picture.Canvas().Brush.Color = ui::clRed;
    picture.Canvas().FillRect(ui::Rect(0, 0, 120, 150));
    form->DBImage1->Picture().Assign(&picture);
    form->Edit1->SetText(u"Casablanca");
    const ui::qt::TScreenshot shot = ui::qt::Grab(*form);
    EXPECT_FALSE(shot.IsFlat());
    for (const char16_t* text : {u"Tárol", u"Alaphelyzet", u"Törzsadat felvétel", u"Befejezés", u"Cím",
                                 u"Eredeti cím", u"Tárolás dátuma", u"Casablanca", u"Tárolt rekordok száma"})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    const ui::qt::TDrawnPeer* frame = shot.Peer(u"DBImage1");
    ASSERT_NE(frame, nullptr);
    // Drawn at its own size, the 120x150 picture covers 18000 of the 30090 pixels of a 177x170
    // control, about 0.6, so 0.4 leaves room for a frame.
    EXPECT_GT(shot.ColorShare(frame->Rect, ui::clRed), 0.4);
    Save(shot, "film-add.png");
    seen = true;
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  EXPECT_TRUE(seen);
}

TEST_F(Screenshot, TheTypeListShowsItsTwoRows) {
  DataModule2->tbl_T_torzs->AppendRecord({data::Variant(u"Dráma")});
  DataModule2->tbl_T_torzs->AppendRecord({data::Variant(u"Vígjáték")});
  // Appending leaves the cursor on the new record, so it goes back to the first before the window
  // opens.
  DataModule2->tbl_T_torzs->First();
  auto* form = new TForm5(ui::Application);
  Driver.OnWindow(u"Form5", [&](ui::TCustomForm& f) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(f);
    EXPECT_FALSE(shot.IsFlat());
    for (const char16_t* text : {u"Dráma", u"Vígjáték", u"Tárolt rekordok száma"})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    ASSERT_NE(shot.Peer(u"Label2"), nullptr);
    EXPECT_EQ(shot.Peer(u"Label2")->Text, u"2");
    EXPECT_NE(shot.Peer(u"DBNavigator1"), nullptr);
    Save(shot, "type-list.png");
    f.Close();
  });
  form->ShowModal();
}

TEST_F(Screenshot, TheSupplierAddWindowShowsItsMasks) {
  auto* form = new TForm34(ui::Application);
  Driver.OnWindow(u"Form34", [&](ui::TCustomForm& f) {
    form->Edit(1)->SetText(u"Videoland Kft.");
    const ui::qt::TScreenshot shot = ui::qt::Grab(f);
    EXPECT_FALSE(shot.IsFlat());
    // The last two texts are the empty masks: blanks stand for the missing digits while the
    // hyphens stay, in groups of 8-1-2 for the tax number and 8-8-8 for the account.
    for (const char16_t* text : {u"Szállító", u"Adószám", u"Bankszámlaszám", u"Címt.-ból átv.", u"Videoland Kft.",
                                 u"        - -  ", u"        -        -        "})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    Save(shot, "supplier-add.png");
    form->BitBtn1->UserClick();
  });
  form->ShowModal();
}

}  // namespace
}  // namespace masterdata
