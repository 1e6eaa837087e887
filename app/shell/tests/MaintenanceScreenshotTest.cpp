// The backup and restore windows part-way through a run and the reindex window after one, drawn
// offscreen by the Qt front end.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/base/tests/AppTestSupport.h"
#include "app/shell/BackupWindows.h"
#include "app/shell/UpkeepWindows.h"
#include "platform/archive/Zip.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace shell {
namespace {

class MaintenanceScreenshot : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
};

void Save(const ui::qt::TScreenshot& shot, const char* name) {
  if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR")) shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + name));
}

// The platform of a run that grabs the window when the backup lets messages through for its
// 40th member.
class TGrabbingPlatform : public ui::TTestPlatform {
 public:
  std::function<void()> At40;
  void ProcessMessages() override {
    ui::TTestPlatform::ProcessMessages();
    if (ProcessMessagesCount() == 40 && At40) At40();
  }
};

// Runs a backup or restore window on `zip` through its buttons and grabs it at its 40th
// handling of messages (the member Koa_data.tdbt, bar at 39); answers the boxes shown.
std::vector<ui::TTestPlatform::TBox> RunArchiveWindowGrabbed(TArchiveForm& form, const std::filesystem::path& zip,
                                                             const char* picture) {
  TGrabbingPlatform platform;  // in place of the fixture's driver for this run
  platform.PeerFactory = ui::qt::QtPeerFactory;
  bool grabbed = false;
  platform.At40 = [&] {
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_FALSE(shot.IsFlat());
    EXPECT_EQ(form.ProgressBar1->Position(), 39);
    ASSERT_NE(shot.Peer(u"ProgressBar1"), nullptr);
    ASSERT_NE(shot.Peer(u"Label8"), nullptr);
    EXPECT_EQ(shot.Peer(u"Label8")->Text, u"Koa_data.tdbt");
    Save(shot, picture);
    grabbed = true;
  };
  platform.OnWindow(form.Name(), [&](ui::TCustomForm&) {
    platform.AnswerDialog([&](ui::TCommonDialog& d) {
      static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(zip.string());
      return true;
    });
    ui::TTestPlatform::Click(*form.SpeedButton1);
    platform.AnswerBox(ui::IDOK);
    ui::TTestPlatform::Click(*form.BitBtn2);
    ui::TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
  EXPECT_TRUE(grabbed);
  EXPECT_TRUE(platform.Failures().empty());
  return platform.Boxes();
}

TEST_F(MaintenanceScreenshot, TheBackupWindowWithItsBarPartlyFilled) {
  TForm242 form(ui::Application);
  RunArchiveWindowGrabbed(form, std::filesystem::path(Db8()) / "mentes.zip", "backup-window.png");
}

TEST_F(MaintenanceScreenshot, TheRestoreWindowWithItsBarPartlyFilled) {
  const std::filesystem::path zip = std::filesystem::path(Db8()) / "mentes.zip";
  {
    archive::TZipWriter writer(zip.string());
    for (const std::string& member : BackupMembers()) writer.AddFile(Db8() + "/" + member, member);
    writer.Close();
  }
  TForm243 form(ui::Application);
  const auto boxes = RunArchiveWindowGrabbed(form, zip, "restore-window.png");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().Text, SRestoreDone);
}

TEST_F(MaintenanceScreenshot, TheReindexWindowAfterARun) {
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
}  // namespace shell
