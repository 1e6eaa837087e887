// A new user's first session, drawn by the Qt front end (offscreen, or on the X server of
// xvfb-run when the ctest entry "new_user_under_xvfb" runs it): the program starts on an empty
// directory, a producer and a film with a JPEG picture are entered through their windows, the
// program ends, and after a new start both are there with the picture.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <cstdio>
#include <vector>

#include "app/films/FilmAddWindow.h"
#include "app/masterdata/RegistryAddWindows.h"
#include "app/shell/tests/StartupFixture.h"
#include "components/DozTable.h"
#include "platform/ui/BmpCodec.h"
#include "platform/ui/qt/QtFrontEnd.h"

namespace shell::testing {
namespace {

// A 400 x 300 JPEG of one colour, written as a camera would leave it in the user's folder.
void WriteJpeg(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = 400;
  info.image_height = 300;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(400 * 3);
  for (size_t x = 0; x < 400; ++x) row[3 * x] = 200, row[3 * x + 1] = 40, row[3 * x + 2] = 30;
  for (int y = 0; y < 300; ++y) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

class NewUser : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
  // The start as the program makes it, on the working directory.
  void StartAgain() {
    Driver.OnWindow(u"Form246", [this](ui::TCustomForm&) { Driver.Advance(5000); });
    CreateApplicationObjects();
    ShowMain();
  }
};

TEST_F(NewUser, EntersAProducerAndAFilmWithAPictureThatOutliveARestart) {
  const std::string picture = Db8() + "/../poster.jpg";
  WriteJpeg(picture);
  Start();
  ShowMain();
  auto* producer = Find<masterdata::TRegistryAddWindow>(u"TForm10");
  auto* film = Find<films::TForm38>(u"TForm38");
  ASSERT_NE(producer, nullptr);
  ASSERT_NE(film, nullptr);
  Driver.OnWindow(u"Form10", [&](ui::TCustomForm&) {
    ui::TTestPlatform::Type(*producer->Edit(1), u"Spielberg");
    ui::TTestPlatform::Click(*producer->BitBtn2);
    ui::TTestPlatform::Click(*producer->BitBtn1);
  });
  producer->ShowModal();
  Driver.OnWindow(u"Form38", [&](ui::TCustomForm& form) {
    ui::TTestPlatform::Type(*film->Edit1, u"Cápa");
    ASSERT_EQ(film->DBLookupComboBox1->Items().size(), 1u);
    film->DBLookupComboBox1->UserSelect(0);
    ui::TTestPlatform::Type(*film->MaskEdit1, u"124");
    Driver.AnswerDialog([&](ui::TCommonDialog& d) {
      static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(picture);
      return true;
    });
    film->DBImage1->UserContextMenu();
    film->Betltsfjlbl1->UserClick();
    const ui::qt::TScreenshot shot = ui::qt::Grab(form);
    const ui::qt::TDrawnPeer* frame = shot.Peer(u"DBImage1");
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(shot.ColorShare(frame->Rect, ui::RGB(200, 40, 30)), 0.4);
    ui::TTestPlatform::Click(*film->BitBtn2);
    EXPECT_EQ(film->Label2->Caption(), u"1");
    ui::TTestPlatform::Click(*film->BitBtn1);
  });
  film->ShowModal();
  EXPECT_TRUE(Driver.Boxes().empty());

  // The program ends (every object released, the tables closed) and starts again.
  ui::Application->Reset();
  StartAgain();
  components::TDozTable& producers = *DataModule2->tbl_PROD_torzs;
  producers.First();
  ASSERT_EQ(producers.RecordCount(), 1);
  EXPECT_EQ(producers.FieldByName(u"PRODUCER")->AsString(), u"Spielberg");
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  films.First();
  ASSERT_EQ(films.RecordCount(), 1);
  EXPECT_EQ(films.FieldByName(u"CIM")->AsString(), u"Cápa");
  EXPECT_EQ(films.FieldByName(u"PRODUCER")->AsString(), u"Spielberg");
  EXPECT_EQ(films.FieldByName(u"JATEKI")->AsInteger(), 124);
  const std::vector<uint8_t> foto = static_cast<data::TBlobField*>(films.FieldByName(u"FOTO"))->AsBytes();
  ui::TBitmap stored;
  ui::ReadBmpBytes(foto.data(), foto.size(), stored);
  EXPECT_EQ(stored.Width(), 166);  // 400 x 300 fitted into 166 x 170
  EXPECT_EQ(stored.Height(), 124);  // 124.5 rounds to the even 124
  const ui::TColor middle = stored.Pixel(80, 60);
  EXPECT_NEAR(ui::GetRValue(middle), 200, 6);
  EXPECT_NEAR(ui::GetGValue(middle), 40, 6);
}

}  // namespace
}  // namespace shell::testing
