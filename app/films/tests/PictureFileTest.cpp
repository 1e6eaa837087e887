#include "app/films/PictureFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/films/PictureFit.h"
#include "app/films/tests/PictureWriters.h"
#include "platform/ui/tests/UiTest.h"

namespace films {
namespace {
using namespace films::testing;

// The message a frame picture's read raises; empty when it reads.
String MessageOfRead(const String& fileName) {
  try {
    ReadFramePicture(fileName);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return String();
}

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

// A top-down bitmap stores a negative height and its rows from the top: the same picture as
// the bottom-up file, small or fitted into the frame.
TEST_F(PictureFile, TopDownAndBottomUpBmpsLoadAlike) {
  for (const auto& [w, h] : {std::pair{40, 30}, std::pair{3, 5}, std::pair{300, 200}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const ui::TBitmap source = MarkedPicture(w, h, ui::clGreen, ui::clRed);
    source.SaveToFile(Name("up.bmp"));
    const std::vector<uint8_t> up = ReadFileBytes(Path("up.bmp"));
    const size_t offBits = up[10] | up[11] << 8, row = static_cast<size_t>(w * 3 + 3) / 4 * 4;
    ASSERT_EQ(up.size(), offBits + row * static_cast<size_t>(h));
    std::vector<uint8_t> down(up.begin(), up.begin() + static_cast<long>(offBits));
    const uint32_t negative = static_cast<uint32_t>(-h);
    for (int i = 0; i < 4; ++i) down[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(negative >> (8 * i));
    for (int y = h - 1; y >= 0; --y) {
      const auto from = up.begin() + static_cast<long>(offBits + row * static_cast<size_t>(y));
      down.insert(down.end(), from, from + static_cast<long>(row));
    }
    WriteFileBytes(Path("down.bmp"), down);
    const std::optional<ui::TBitmap> fromUp = ReadFramePicture(Name("up.bmp"));
    const std::optional<ui::TBitmap> fromDown = ReadFramePicture(Name("down.bmp"));
    ASSERT_TRUE(fromUp && fromDown);
    EXPECT_EQ(fromDown->Width(), fromUp->Width());
    EXPECT_EQ(fromDown->Height(), fromUp->Height());
    EXPECT_TRUE(*fromDown == *fromUp);
    EXPECT_EQ(fromDown->Pixel(0, 0), fromUp->Pixel(0, 0));
  }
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
  // Every refusal a person sees is in the program's words.
  struct Case {
    const char* File;
    String Message;
  };
  const Case cases[] = {
      {"truncated.jpg", rtl::Format(SJpegNotValid, {u"az állomány a kép vége előtt véget ér"})},
      {"notjpeg.jpg", rtl::Format(SJpegNotValid, {u"az állomány nem JPEG kép"})},
      {"damaged.tif", rtl::Format(STiffOpenFailedShown, {Name("damaged.tif")})},
      {"missing.tif", rtl::Format(STiffOpenFailedShown, {Name("missing.tif")})},
      {"lying.bmp", ui::SBitmapNotValid},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOfRead(Name(c.File)), c.Message) << c.File;
  // The decoder itself keeps its own texts.
  try {
    DecodeTiff(Name("damaged.tif"));
    ADD_FAILURE() << "damaged.tif was read";
  } catch (const ui::EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), u"Unable to open file '" + Name("damaged.tif") + u"'");
  }
  EXPECT_THROW(ReadFramePicture(Name("missing.jpg")), rtl::EFOpenError);
}

// A TIFF of one 8-bit grey strip: the header and its ten tags (134 bytes), then `stored` bytes
// of strip data, which the strip's byte count declares; `offset` moves the strip elsewhere.
std::vector<uint8_t> OneStripTiff(uint32_t width, uint32_t height, uint16_t compression, uint32_t stored,
                                  uint32_t offset = 134, uint16_t bitsPerSample = 8) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 10, 0};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](uint16_t id, uint16_t type, uint32_t value) {
    put(id, 2), put(type, 2), put(1, 4), put(value, 4);
  };
  tag(256, 4, width), tag(257, 4, height), tag(258, 3, bitsPerSample), tag(259, 3, compression), tag(262, 3, 1);
  tag(273, 4, offset), tag(277, 3, 1), tag(278, 4, height), tag(279, 4, stored), tag(284, 3, 1);
  put(0, 4);
  b.resize(b.size() + stored, 0);
  return b;
}

TEST_F(PictureFile, SoundTiffsOfEveryLayoutReadWhole) {
  struct Case {
    const char* Name;
    uint16_t Compression;
    uint32_t RowsPerStrip;
  };
  const Case cases[] = {{"none_rows", COMPRESSION_NONE, 1},       {"none_one_strip", COMPRESSION_NONE, 400},
                        {"packbits", COMPRESSION_PACKBITS, 400},   {"lzw", COMPRESSION_LZW, 400},
                        {"deflate", COMPRESSION_ADOBE_DEFLATE, 400}, {"lzw_strips", COMPRESSION_LZW, 7}};
  // One colour all over (what compresses best) but for the top left pixel.
  const ui::TBitmap source = MarkedPicture(300, 200, ui::clGreen, ui::clRed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTiffFile(Path(std::string(c.Name) + ".tif"), source, c.Compression, c.RowsPerStrip);
    const ui::TBitmap b = DecodeTiff(Name(std::string(c.Name) + ".tif"));
    ASSERT_EQ(b.Width(), 300);
    ASSERT_EQ(b.Height(), 200);
    EXPECT_EQ(b.Pixel(0, 0), ui::clRed);
    EXPECT_EQ(b.Pixel(1, 0), ui::clGreen);
    EXPECT_EQ(b.Pixel(299, 199), ui::clGreen);
  }
}

// A picture reader's work and memory follow what the file holds: a file whose strip cannot
// supply the pixels it declares is refused before the picture is made, and a picture beyond
// the stated size is refused with the program's message.
TEST_F(PictureFile, APictureTheFileCannotHoldOrBeyondTheLimitIsRefusedBeforeItIsMade) {
  const String tooLarge8192 = rtl::Format(SPictureTooLarge, {8192, 8192});
  EXPECT_EQ(tooLarge8192, u"A kép túl nagy (8192 x 8192 képpont), legfeljebb 50 millió képpontos kép tölthető be !!!");
  struct Case {
    const char* File;
    std::vector<uint8_t> Bytes;
    String Message;
  };
  const Case cases[] = {
      {"a.tif", OneStripTiff(4096, 4096, COMPRESSION_NONE, 4), STiffNotValid},
      {"b.tif", OneStripTiff(4096, 4096, COMPRESSION_PACKBITS, 4), STiffNotValid},
      {"c.tif", OneStripTiff(4096, 4096, COMPRESSION_LZW, 4), STiffNotValid},
      {"d.tif", OneStripTiff(4096, 4096, COMPRESSION_ADOBE_DEFLATE, 4), STiffNotValid},
      {"e.tif", OneStripTiff(4096, 4096, COMPRESSION_CCITTFAX4, 4), STiffNotValid},
      {"f.tif", OneStripTiff(16, 16, COMPRESSION_NONE, 256, 5000), STiffNotValid},  // strip past the end
      {"g.tif", OneStripTiff(16, 16, COMPRESSION_NONE, 200), STiffNotValid},       // 56 bytes short
      {"h.tif", OneStripTiff(8192, 8192, COMPRESSION_NONE, 4), tooLarge8192},
      {"i.tif", OneStripTiff(100000, 100000, COMPRESSION_NONE, 4), rtl::Format(SPictureTooLarge, {100000, 100000})},
      {"j.tif", OneStripTiff(7072, 7072, COMPRESSION_NONE, 4), rtl::Format(SPictureTooLarge, {7072, 7072})},
      // A bilevel strip gives at most eight rows a byte: 128 bytes are not 6100 rows.
      {"k.tif", OneStripTiff(8192, 6100, COMPRESSION_CCITTFAX4, 128, 134, 1), STiffNotValid},
      {"l.tif", OneStripTiff(8192, 6100, COMPRESSION_CCITTFAX3, 128, 134, 1), STiffNotValid},
      {"m.tif", OneStripTiff(8192, 6100, COMPRESSION_CCITTRLE, 128, 134, 1), STiffNotValid},
      // 2400 bytes of LZW are at most 2133 codes, the k-th of at most k bytes: 2.3 million bytes,
      // not the 9 million of 3000 x 3000 grey pixels.
      {"q.tif", OneStripTiff(3000, 3000, COMPRESSION_LZW, 2400), STiffNotValid},
      // Compressions without a known bound are refused, whatever their bytes.
      {"n.tif", OneStripTiff(64, 64, COMPRESSION_NEXT, 1024, 134, 2), STiffUnsupported},
      {"o.tif", OneStripTiff(64, 64, COMPRESSION_THUNDERSCAN, 2048, 134, 4), STiffUnsupported},
      {"p.tif", OneStripTiff(64, 64, 60000, 4096), STiffUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    WriteFileBytes(Path(c.File), c.Bytes);
    try {
      DecodeTiff(Name(c.File));
      ADD_FAILURE() << "read";
    } catch (const ui::EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // A strip that holds its pixels reads, at the largest size allowed too.
  WriteFileBytes(Path("whole.tif"), OneStripTiff(16, 16, COMPRESSION_NONE, 256));
  EXPECT_EQ(DecodeTiff(Name("whole.tif")).Width(), 16);
  // Sound bilevel pages read, also the emptiest: rows that repeat the one above cost a bit each,
  // eight rows a byte, where the bound lies.
  for (const uint16_t compression : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTRLE}) {
    SCOPED_TRACE(compression);
    WriteBilevelTiffFile(Path("white.tif"), 2000, 3000, compression, [](uint32_t, uint32_t) { return false; });
    WriteBilevelTiffFile(Path("mark.tif"), 300, 200, compression, [](uint32_t x, uint32_t y) { return x + y == 0; });
    const ui::TBitmap white = DecodeTiff(Name("white.tif"));
    EXPECT_EQ(white.Height(), 3000);
    EXPECT_EQ(white.Pixel(1999, 2999), ui::clWhite);
    const ui::TBitmap mark = DecodeTiff(Name("mark.tif"));
    EXPECT_EQ(mark.Pixel(0, 0), ui::clBlack);
    EXPECT_EQ(mark.Pixel(1, 0), ui::clWhite);
  }
}

// The same for JPEG (its header's size patched) and BMP (its info header's).
TEST_F(PictureFile, JpegAndBmpDeclaringMoreThanTheyHoldOrBeyondTheLimitAreRefused) {
  WriteJpegFile(Path("small.jpg"), MarkedPicture(16, 16, ui::clRed, ui::clBlue));
  const std::vector<uint8_t> jpeg = ReadFileBytes(Path("small.jpg"));
  auto withSize = [&](uint16_t width, uint16_t height) {
    std::vector<uint8_t> b = jpeg;
    for (size_t i = 0; i + 9 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {  // the frame header: height, then width
        b[i + 5] = static_cast<uint8_t>(height >> 8), b[i + 6] = static_cast<uint8_t>(height);
        b[i + 7] = static_cast<uint8_t>(width >> 8), b[i + 8] = static_cast<uint8_t>(width);
        break;
      }
    return b;
  };
  WriteFileBytes(Path("short.jpg"), withSize(4096, 4096));
  WriteFileBytes(Path("huge.jpg"), withSize(8192, 8192));
  try {
    DecodeJpeg(Name("short.jpg"));
    ADD_FAILURE() << "short.jpg read";
  } catch (const ui::EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), rtl::Format(SJpegNotValid, {u"az állomány túl rövid 4096 x 4096 képponthoz"}));
  }
  EXPECT_EQ(MessageOfRead(Name("huge.jpg")), rtl::Format(SPictureTooLarge, {8192, 8192}));
  ui::TBitmap small(2, 2);
  small.SaveToFile(Name("small.bmp"));
  std::vector<uint8_t> bmp = ReadFileBytes(Path("small.bmp"));
  bmp[18] = 0x10, bmp[19] = 0x27, bmp[22] = 0x10, bmp[23] = 0x27;  // 10000 x 10000
  WriteFileBytes(Path("huge.bmp"), bmp);
  EXPECT_EQ(MessageOfRead(Name("huge.bmp")), rtl::Format(SPictureTooLarge, {10000, 10000}));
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
