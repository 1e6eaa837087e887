// The splash and the main window drawn offscreen by the Qt front end. With DOZ_SCREENSHOT_DIR
// set, the main window's picture is written there as "main-window.png" (the README's picture:
// DOZ_SCREENSHOT_DIR=docs build/app/shell/shell_tests --gtest_filter=Screenshot*).
#include <cstdlib>

#include "app/shell/tests/StartupFixture.h"
#include <QAction>
#include <QMenuBar>
#include <QWidget>

#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"

namespace shell::testing {
namespace {

class Screenshot : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
  static bool HasText(const ui::qt::TScreenshot& shot, const String& text) {
    for (const ui::qt::TDrawnPeer& peer : shot.Peers)
      if (peer.Text.find(text) != String::npos) return true;
    return false;
  }
};

TEST_F(Screenshot, TheSplashAndTheMainWindowAreDrawn) {
  EnterDb();
  bool splashSeen = false, mainSeen = false;
  Driver.OnWindow(u"Form246", [&](ui::TCustomForm& form) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_EQ(shot.Width(), 281);
    EXPECT_EQ(shot.Height(), 129);
    EXPECT_GT(shot.ColorShare(ui::Rect(0, 0, 281, 4), 0xF0CAA6), 0.9);  // sky blue around the panels
    for (const char16_t* text : {u"Cinelda", u"Film nyilvántartó program", u"V2.0.1.0"})
      EXPECT_TRUE(HasText(shot, text)) << rtl::ToUtf8(text);
    splashSeen = true;
    Driver.Advance(5000);
  });
  CreateApplicationObjects();
  Driver.OnWindow(u"Form1", [&](ui::TCustomForm& form) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_EQ(shot.Width(), 999);
    EXPECT_FALSE(shot.IsFlat());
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
    ui::Application->Terminate();
  });
  ui::Application->Run();
  EXPECT_TRUE(splashSeen);
  EXPECT_TRUE(mainSeen);
}

}  // namespace
}  // namespace shell::testing
