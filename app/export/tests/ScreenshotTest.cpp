// The backup window part-way through a run and the reindex window after one, drawn offscreen by
// the Qt front end.
#include <cstdlib>

#include "app/base/tests/AppTestSupport.h"
#include "app/export/BackupWindows.h"
#include "app/export/UpkeepWindows.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace exporting {
namespace {

class Screenshot : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
  static void Save(const ui::qt::TScreenshot& shot, const char* name) {
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR")) shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + name));
  }
};

TEST_F(Screenshot, TheBackupWindowWithItsBarPartlyFilled) {
  TForm242 form(ui::Application);
  Driver.OnWindow(u"Form242", [&](ui::TCustomForm&) {
    // The state a run shows at its 40th member.
    form.Label2->SetCaption(u"/home/film/mentes.zip");
    form.Label4->SetCaption(u"ZIP állomány.");
    form.Label8->SetCaption(rtl::FromUtf8(BackupMembers()[39]));
    form.ProgressBar1->SetPosition(40);
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_FALSE(shot.IsFlat());
    const ui::qt::TDrawnPeer* bar = shot.Peer(u"ProgressBar1");
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(shot.Peer(u"Label8"), nullptr);
    EXPECT_EQ(shot.Peer(u"Label8")->Text, u"Koa_data.tdbt");
    Save(shot, "backup-window.png");
    form.Close();
  });
  form.ShowModal();
}

TEST_F(Screenshot, TheReindexWindowAfterARun) {
  TForm247 form(ui::Application);
  Driver.OnWindow(u"Form247", [&](ui::TCustomForm&) {
    ui::TTestPlatform::Click(*form.BitBtn2);
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_FALSE(shot.IsFlat());
    ASSERT_NE(shot.Peer(u"Memo1"), nullptr);
    EXPECT_NE(shot.Peer(u"Memo1")->Text.find(u"Típus törzs újraindexelése..."), String::npos);
    EXPECT_NE(shot.Peer(u"Memo1")->Text.find(u"Fellépett hibák száma: 0"), String::npos);
    Save(shot, "reindex-window.png");
    ui::TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
}

}  // namespace
}  // namespace exporting
