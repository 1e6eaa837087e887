// The splash and the main window drawn offscreen by the Qt front end. With DOZ_SCREENSHOT_DIR
// set, the main window's picture is written there as "main-window.png" (the README's picture:
// DOZ_SCREENSHOT_DIR=$PWD/docs build/app/shell/shell_tests --gtest_filter=Screenshot.TheSplash*).
#include <cstdlib>

#include "app/shell/AboutBox.h"
#include "app/shell/tests/StartupFixture.h"
#include <QAction>
#include <QMenuBar>
#include <QWidget>

#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"

namespace shell::testing {
namespace {

// Shows windows through the Qt front end and checks what was drawn: sizes, colour shares and the
// texts of the drawn controls. The fixture plugs the Qt peer factory into the test driver before
// the program's windows are shown. Each window is grabbed inside its OnWindow script, while it is
// on show, and the script also has to end it, by the driver's clock, a click or Terminate(), so
// that the call that showed it returns.
class Screenshot : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    // Qt needs its application object before the first widget is made, so this precedes any window
    // that uses the factory.
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
  static bool HasText(const ui::qt::TScreenshot& shot, const String& text) {
    // A part of a peer's text is enough, so a caption inside a longer text counts as drawn.
    for (const ui::qt::TDrawnPeer& peer : shot.Peers)
      if (peer.Text.find(text) != String::npos) return true;
    return false;
  }
};

TEST_F(Screenshot, TheSplashAndTheMainWindowAreDrawn) {
  EnterDb();
  bool splashSeen = false, mainSeen = false;
  // Registered before CreateApplicationObjects(), which shows the splash; a script set later would
  // miss it.
  Driver.OnWindow(u"Form246", [&](ui::TCustomForm& form) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_EQ(shot.Width(), 281);
    EXPECT_EQ(shot.Height(), 129);
    // Looks only at the top four rows of pixels. The colour is written blue, green, red: F0 is the
    // blue part and A6 the red.
    EXPECT_GT(shot.ColorShare(ui::Rect(0, 0, 281, 4), 0xF0CAA6), 0.9);  // sky blue around the panels
    for (const char16_t* text : {u"Cinelda", u"Film nyilvántartó program", u"V2.0.1.0"})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    splashSeen = true;
    // The splash waits on the driver's clock, so moving it on by 5000 ends the splash without a
    // real delay.
    Driver.Advance(5000);
  });
  CreateApplicationObjects();
  Driver.OnWindow(u"Form1", [&](ui::TCustomForm& form) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_EQ(shot.Width(), 999);
    EXPECT_GT(shot.ClientTop, 10);  // the menu bar is drawn above the client area
    // The height of the menu bar depends on Qt's style and font, so it is taken from the picture;
    // only the 591 of the client area are fixed.
    EXPECT_EQ(shot.Height(), shot.ClientTop + 591);
    EXPECT_FALSE(shot.IsFlat());
    ASSERT_NE(shot.Peer(u"MainMenu1"), nullptr);
    EXPECT_EQ(shot.Peer(u"MainMenu1")->Text,
              u"Adatbázis karbantartás|Keresés|Listázás|Beállítások|Statisztika|Selejtezés|Címtár|Archiválás|"
              u"Információ|Vége");
    // The background picture shows its film strip: dark below the sky.
    EXPECT_GT(shot.ColorShare(ui::Rect(0, shot.ClientTop + 29 + 335, 999, shot.ClientTop + 29 + 340), 0x12141A, 16),
              0.5);
    EXPECT_NE(shot.Peer(u"SpeedButton2"), nullptr);
    EXPECT_NE(shot.Peer(u"ToolBar1"), nullptr);
    EXPECT_NE(shot.Peer(u"StatusBar1"), nullptr);
    // The menu bar sits above the client area: its captions are read from the window.
    QMenuBar* bar = ui::qt::QtPeerOf(form)->Widget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    std::vector<String> captions;
    for (QAction* action : bar->actions()) captions.push_back(action->text().toStdU16String());
    EXPECT_EQ(captions, (std::vector<String>{u"Adatbázis karbantartás", u"Keresés", u"Listázás", u"Beállítások",
                                             u"Statisztika", u"Selejtezés", u"Címtár", u"Archiválás", u"Információ",
                                             u"Vége"}));
    EXPECT_TRUE(HasText(shot, u" Cinelda V2.0.1.0 "));
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/main-window.png"));
    mainSeen = true;
    // Makes Run() return once the script is done.
    ui::Application->Terminate();
  });
  ui::Application->Run();
  // The expectations in a script count only if it ran; these flags fail the test when a window was
  // never shown.
  EXPECT_TRUE(splashSeen);
  EXPECT_TRUE(mainSeen);
}

TEST_F(Screenshot, TheAboutBoxAndTheAuthorsPicture) {
  Start();
  auto* about = appbase::Find<TForm3>(u"TForm3");
  auto* author = appbase::Find<TForm4>(u"TForm4");
  ASSERT_NE(about, nullptr);
  ASSERT_NE(author, nullptr);
  Driver.OnWindow(u"Form3", [&](ui::TCustomForm& form) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_EQ(shot.Width(), 274);
    EXPECT_EQ(shot.Height(), 379);
    EXPECT_FALSE(shot.IsFlat());
    // These values describe the machine and differ between runs, so each drawn text is compared
    // with its label's caption instead of a fixed one.
    for (const ui::TLabel* value : {about->Label11, about->Label12, about->Label13, about->Label14, about->Label15}) {
      EXPECT_FALSE(value->Caption().empty());
      EXPECT_TRUE(HasText(shot, value->Caption())) << rtl::ToUtf8(value->Caption());
    }
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR")) shot.SavePng(rtl::FromUtf8(std::string(dir) + "/about-box.png"));
    // Set from inside the about box's script, ahead of the double click on Label2 that opens the
    // picture.
    Driver.OnWindow(u"Form4", [&](ui::TCustomForm& popup) {
      const ui::qt::TScreenshot picture = ui::qt::Grab(popup);
      EXPECT_EQ(picture.Width(), 145);
      EXPECT_EQ(picture.Height(), 179);
      EXPECT_FALSE(picture.IsFlat());
      if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
        picture.SavePng(rtl::FromUtf8(std::string(dir) + "/author-picture.png"));
      ui::TTestPlatform::Click(*author->Image1);  // a click on the picture closes it
    });
    ui::TTestPlatform::DblClick(*about->Label2);
    // Follows the double click, when the picture has closed, and ends the about box's own
    // ShowModal().
    ui::TTestPlatform::Click(*about->BitBtn2);
  });
  about->ShowModal();
}

}  // namespace
}  // namespace shell::testing
