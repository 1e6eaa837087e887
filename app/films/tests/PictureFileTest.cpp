#include "app/films/PictureFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/films/PictureFit.h"
#include "app/films/tests/PictureWriters.h"
#include "platform/ui/tests/UiTest.h"

namespace films {
namespace {
using namespace films::testing;

class PictureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::path(::testing::TempDir()) /
          ("picture-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::string Path(const std::string& name) const { return (Dir / name).string(); }
  String Name(const std::string& name) const { return rtl::FromUtf8(Path(name)); }
  std::filesystem::path Dir;
};

TEST_F(PictureFile, JpegAndTiffAreFittedIntoTheFrame) {
  struct Case {
    const char* File;
    int W, H, OutW, OutH;
    ui::TPixelFormat Format;
  };
  const Case cases[] = {
      {"a.jpg", 333, 340, 166, 170, ui::pf24bit},  // 166.5 gives the even 166
      {"b.JPG", 167, 100, 166, 99, ui::pf24bit},   // 99.4 gives 99
      {"c.jpg", 100, 120, 100, 120, ui::pf24bit},  // small: unchanged
      {"d.jpg", 166, 170, 166, 170, ui::pf24bit},  // the frame's size: unchanged
      {"e.tif", 300, 200, 166, 111, ui::pf24bit},  // fitted pictures are 24 bits
      {"f.TIF", 2, 2, 2, 2, ui::pf32bit},          // TIFF is read as 32 bits
  };
  for (const Case& c : cases) {
    const ui::TBitmap source = MarkedPicture(c.W, c.H, ui::clGreen, ui::clGreen);
    const std::string ext = UpperExtension(rtl::FromUtf8(c.File)) == u".JPG" ? "jpg" : "tif";
    if (ext == "jpg")
      WriteJpegFile(Path(c.File), source);
    else
      WriteTiffFile(Path(c.File), source);
    const std::optional<ui::TBitmap> picture = ReadFramePicture(Name(c.File));
    ASSERT_TRUE(picture.has_value()) << c.File;
    EXPECT_EQ(picture->Width(), c.OutW) << c.File;
    EXPECT_EQ(picture->Height(), c.OutH) << c.File;
    EXPECT_EQ(picture->PixelFormat(), c.Format) << c.File;
  }
}

TEST_F(PictureFile, TiffIsUprightWithRedAndBlueInPlace) {
  WriteTiffFile(Path("red.tif"), MarkedPicture(2, 3, ui::clBlue, ui::clRed));
  const ui::TBitmap b = DecodeTiff(Name("red.tif"));
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), ui::pf32bit);
  const uint8_t* top = b.ScanLine(0);
  EXPECT_EQ((std::vector<int>{top[0], top[1], top[2], top[3]}), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(b.Pixel(1, 0), ui::clBlue);
  EXPECT_EQ(b.Pixel(0, 2), ui::clBlue);
}

TEST_F(PictureFile, JpegKeepsItsColours) {
  WriteJpegFile(Path("p.jpg"), MarkedPicture(16, 16, ui::RGB(200, 30, 40), ui::RGB(200, 30, 40)));
  const ui::TBitmap b = DecodeJpeg(Name("p.jpg"));
  const ui::TColor c = b.Pixel(8, 8);
  EXPECT_NEAR(ui::GetRValue(c), 200, 4);
  EXPECT_NEAR(ui::GetGValue(c), 30, 4);
  EXPECT_NEAR(ui::GetBValue(c), 40, 4);
}

TEST_F(PictureFile, OnlyTheThreeShortExtensionsLoad) {
  WriteJpegFile(Path("x.jpeg"), MarkedPicture(4, 4, ui::clRed, ui::clRed));
  WriteTiffFile(Path("x.tiff"), MarkedPicture(4, 4, ui::clRed, ui::clRed));
  WriteJpegFile(Path("x.png"), MarkedPicture(4, 4, ui::clRed, ui::clRed));
  WriteJpegFile(Path("noext"), MarkedPicture(4, 4, ui::clRed, ui::clRed));
  for (const char* name : {"x.jpeg", "x.tiff", "x.png", "noext"})
    EXPECT_FALSE(ReadFramePicture(Name(name)).has_value()) << name;
  EXPECT_EQ(UpperExtension(u"dir.jpg/file"), u"");
  EXPECT_EQ(UpperExtension(u"a.b.Tif"), u".TIF");
}

TEST_F(PictureFile, DamagedFilesRaiseTheirErrors) {
  WriteJpegFile(Path("whole.jpg"), MarkedPicture(64, 64, ui::clRed, ui::clBlue));
  std::vector<uint8_t> jpeg = ReadFileBytes(Path("whole.jpg"));
  jpeg.resize(jpeg.size() / 2);
  WriteFileBytes(Path("truncated.jpg"), jpeg);
  WriteFileBytes(Path("damaged.tif"), {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
  WriteFileBytes(Path("notjpeg.jpg"), {'h', 'e', 'l', 'l', 'o'});
  // A BMP whose header claims a 1000 x 1000 picture but holds four pixels.
  ui::TBitmap small(2, 2);
  small.SaveToFile(Name("small.bmp"));
  std::vector<uint8_t> bmp = ReadFileBytes(Path("small.bmp"));
  bmp[18] = 0xE8, bmp[19] = 0x03, bmp[22] = 0xE8, bmp[23] = 0x03;
  WriteFileBytes(Path("lying.bmp"), bmp);
  struct Case {
    const char* File;
    String Message;  // empty: any message
  };
  const Case cases[] = {
      {"truncated.jpg", u""},
      {"notjpeg.jpg", u""},
      {"damaged.tif", u"Unable to open file '" + Name("damaged.tif") + u"'"},
      {"missing.tif", u"Unable to open file '" + Name("missing.tif") + u"'"},
      {"lying.bmp", u"Bitmap image is not valid"},
  };
  for (const Case& c : cases) {
    try {
      ReadFramePicture(Name(c.File));
      ADD_FAILURE() << c.File << " was read";
    } catch (const rtl::Exception& e) {
      if (!c.Message.empty()) {
        EXPECT_EQ(e.Message(), c.Message) << c.File;
      }
      EXPECT_FALSE(e.Message().empty()) << c.File;
    }
  }
  EXPECT_THROW(ReadFramePicture(Name("missing.jpg")), rtl::EFOpenError);
}

TEST_F(PictureFile, TiffTooLargeForABitmapIsRefusedBeforeReading) {
  TIFF* tif = TIFFOpen(Path("huge.tif").c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000u);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<uint8_t> row(300000, 0);
  TIFFWriteScanline(tif, row.data(), 0, 0);
  TIFFClose(tif);
  try {
    DecodeTiff(Name("huge.tif"));
    ADD_FAILURE() << "read";
  } catch (const ui::EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), STiffBufferFailed);
  }
}

class PictureDialog : public ui::testing::UiTest {};

TEST_F(PictureDialog, ChoosingAFileLoadsItAndAFailureKeepsTheFrame) {
  const std::string dir = ::testing::TempDir();
  WriteJpegFile(dir + "/dialog-ok.jpg", MarkedPicture(10, 10, ui::clRed, ui::clRed));
  WriteFileBytes(dir + "/dialog-bad.jpg", {1, 2, 3});
  ui::TOpenPictureDialog dialog(nullptr);
  SetUpPictureDialog(dialog);
  EXPECT_EQ(dialog.Filter,
            u"JPEG állományok|*.jpg|TIFF állományok|*.tif|Bitmap állományok|*.bmp|Minden fotó állomány|*.jpg; "
            u"*.tif; *.bmp|Minden állomány|*.*");
  EXPECT_EQ(dialog.FilterIndex, 1);
  ui::TPicture frame;
  int chosen = 0;
  String seenName = u"unset";
  Driver.AnswerDialog([&](ui::TCommonDialog& d) {
    seenName = static_cast<ui::TOpenDialog&>(d).FileName;
    static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(dir + "/dialog-ok.jpg");
    return true;
  });
  dialog.FileName = u"left over";
  EXPECT_TRUE(LoadFramePicture(dialog, frame, [&] { ++chosen; }));
  EXPECT_EQ(seenName, u"");
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(frame.Width(), 10);
  Driver.AnswerDialog([&](ui::TCommonDialog& d) {
    static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(dir + "/dialog-bad.jpg");
    return true;
  });
  EXPECT_THROW(LoadFramePicture(dialog, frame, [&] { ++chosen; }), ui::EInvalidGraphic);
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(frame.Width(), 10);
  Driver.AnswerDialog([](ui::TCommonDialog&) { return false; });
  EXPECT_FALSE(LoadFramePicture(dialog, frame, [&] { ++chosen; }));
  EXPECT_EQ(chosen, 2);
  EXPECT_EQ(frame.Width(), 10);
}

}  // namespace
}  // namespace films
