// The film and invoice export windows after a run, drawn offscreen by the Qt front end.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/base/tests/AppTestSupport.h"
#include "app/export/ExportWindows.h"
#include "components/DozTable.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace exporting {
namespace {

// Fixture for both tests. On top of AppFixture it opens the data module, so the tests can append
// rows, and sets a Qt peer factory, so forms are drawn by Qt and can be grabbed.
class Screenshot : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    // Qt needs its application object before anything is drawn, so this runs ahead of the forms
    // that the tests build.
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
};

// Writes the PNG only when DOZ_SCREENSHOT_DIR is set; without it the tests still make their checks
// and leave no picture behind.
void Save(const ui::qt::TScreenshot& shot, const char* name) {
  if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR")) shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + name));
}

// Runs an export window on its table into `file` (CSV by its name) and grabs it before it closes.
void GrabAfterRun(ui::TTestPlatform& driver, TExportForm& form, const std::filesystem::path& file,
                  const std::function<void(const ui::qt::TScreenshot&)>& check) {
  // Registered before ShowModal below, because that call blocks until the window closes, so the
  // clicks and checks have to run from inside this handler.
  driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
    // Set before the clicks, so the answer is ready when the save dialog opens; returning true
    // accepts it with FileName filled in.
    driver.AnswerDialog([&](ui::TCommonDialog& d) {
      static_cast<ui::TSaveDialog&>(d).FileName = rtl::FromUtf8(file.string());
      return true;
    });
    ui::TTestPlatform::Click(*form.SpeedButton1);
    ui::TTestPlatform::Click(*form.BitBtn2);
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    EXPECT_FALSE(shot.IsFlat());
    check(shot);
    // Closes the window so that ShowModal can return. A failed ASSERT in check leaves only that
    // lambda, so this click is still reached.
    ui::TTestPlatform::Click(*form.BitBtn1);
  });
  form.ShowModal();
}

TEST_F(Screenshot, TheFilmExportWindowAfterARun) {
  components::TDozTable& films = *appbase::DataModule2->tbl_F_Data;
  for (const char16_t* title : {u"Casablanca", u"Zorro", u"Amadeus"}) {
    films.Append();
    films.FieldByName(u"CIM")->SetAsString(title);
    films.Post();
  }
  TForm69 form(ui::Application);
  const std::filesystem::path file = std::filesystem::path(Db8()) / "filmek.csv";
  GrabAfterRun(Driver, form, file, [&](const ui::qt::TScreenshot& shot) {
    struct Expected {
      const char16_t* Name;
      String Text;
    };
    // The three appended films give the 3 in Label4 and Label10, and the .csv ending of the file
    // gives the CSV text in Label7.
    for (const Expected& e : {Expected{u"Label1", u"Szűrő állapot:"}, Expected{u"Label3", u"Kikapcsolva."},
                              Expected{u"Label4", u"3"}, Expected{u"Label8", rtl::FromUtf8(file.string())},
                              Expected{u"Label7", u"CSV állomány."}, Expected{u"Label10", u"3"},
                              Expected{u"Label12", u"100 %"}, Expected{u"BitBtn2", u"Indul"},
                              Expected{u"BitBtn3", u"Alaphelyzet"}, Expected{u"BitBtn1", u"Befejezés"},
                              Expected{u"GroupBox2", u" Létrehozandó állomány "}}) {
      const ui::qt::TDrawnPeer* peer = shot.Peer(e.Name);
      ASSERT_NE(peer, nullptr) << rtl::ToUtf8(e.Name);
      EXPECT_EQ(peer->Text, e.Text) << rtl::ToUtf8(e.Name);
    }
    ASSERT_NE(shot.Peer(u"ProgressBar1"), nullptr);
    EXPECT_EQ(shot.Peer(u"DBMemo1"), nullptr);  // hidden
    Save(shot, "film-export-window.png");
  });
}

TEST_F(Screenshot, TheInvoiceExportWindowWithItsLabelsSwapped) {
  components::TDozTable& invoices = *appbase::DataModule2->tbl_Szamla;
  invoices.Append();
  invoices.FieldByName(u"SZALL")->SetAsString(u"Alma Bt");
  invoices.FieldByName(u"SZLASZ")->SetAsString(u"A-001");
  invoices.Post();
  TForm70 form(ui::Application);
  const std::filesystem::path file = std::filesystem::path(Db8()) / "szamla.txt";
  GrabAfterRun(Driver, form, file, [&](const ui::qt::TScreenshot& shot) {
    // Compared with the film window, Label3 and Label4 trade contents, and so do Label7 and
    // Label8: the path is now in Label7 and the file type in Label8.
    ASSERT_NE(shot.Peer(u"Label4"), nullptr);
    EXPECT_EQ(shot.Peer(u"Label4")->Text, u"Kikapcsolva.");
    EXPECT_EQ(shot.Peer(u"Label3")->Text, u"1");
    EXPECT_EQ(shot.Peer(u"Label7")->Text, rtl::FromUtf8(file.string()));
    EXPECT_EQ(shot.Peer(u"Label8")->Text, u"TEXT állomány.");
    // The filter state stands beside its caption, above the count.
    EXPECT_LT(shot.Peer(u"Label4")->Rect.Top, shot.Peer(u"Label3")->Rect.Top);
    Save(shot, "invoice-export-window.png");
  });
}

}  // namespace
}  // namespace exporting
