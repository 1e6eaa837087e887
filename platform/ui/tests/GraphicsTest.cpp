#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "platform/ui/BmpCodec.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Graphics.h"

namespace ui {
namespace {

uint32_t U32At(const uint8_t* p, size_t at) {
  return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

std::vector<uint8_t> Saved(const TBitmap& bitmap) {
  rtl::TMemoryStream stream;
  bitmap.SaveToStream(stream);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

TBitmap Loaded(const std::vector<uint8_t>& bytes) {
  TBitmap bitmap;
  ReadBmpBytes(bytes.data(), bytes.size(), bitmap);
  return bitmap;
}

// Paints every pixel of a bitmap with a colour of its own.
TBitmap Pattern(int width, int height, TPixelFormat format = pf24bit) {
  TBitmap bitmap(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel(x, y, RGB(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 50), static_cast<uint8_t>(x + y)));
  return bitmap;
}

// Counts the pixels of a bitmap that hold `color`.
int CountPixels(const TBitmap& bitmap, TColor color) {
  int count = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) count += bitmap.Pixel(x, y) == color;
  return count;
}

TEST(Colors, RedIsTheLowestByte) {
  EXPECT_EQ(RGB(1, 2, 3), 0x030201);
  EXPECT_EQ(clRed, 0x0000FF);
  EXPECT_EQ(GetBValue(clBlue), 255);
  EXPECT_EQ(ColorToRGB(clInfoBk), RGB(255, 255, 225));
  EXPECT_EQ(ColorToRGB(clNavy), clNavy);
}

TEST(Bitmap, RowsAreTopDownAndFourByteAligned) {
  TBitmap bitmap(2, 3);
  EXPECT_EQ(bitmap.RowBytes(), 8);
  EXPECT_EQ(TBitmap(3, 1, pf32bit).RowBytes(), 12);
  EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), 8);
  bitmap.SetPixel(1, 0, RGB(10, 20, 30));
  const uint8_t* top = bitmap.ScanLine(0);
  EXPECT_EQ(top[3], 30);  // blue, green, red
  EXPECT_EQ(top[4], 20);
  EXPECT_EQ(top[5], 10);
  EXPECT_THROW(bitmap.ScanLine(3), rtl::ERangeError);
  EXPECT_EQ(bitmap.Pixel(5, 0), -1);
  bitmap.SetSize(3, 1);  // keeps what stays inside, new pixels white
  EXPECT_EQ(bitmap.Pixel(1, 0), RGB(10, 20, 30));
  EXPECT_EQ(bitmap.Pixel(2, 0), clWhite);
  EXPECT_THROW(bitmap.SetSize(-1, 2), EInvalidGraphic);
}


// A decoded picture handed on by value is held once: its pixels move, the source is left empty.
TEST(Bitmap, AMoveTakesThePixelsOverWithoutACopy) {
  TBitmap source(300, 200, pf32bit);
  source.SetPixel(299, 199, clRed);
  const uint8_t* pixels = source.ScanLine(0);
  TBitmap moved(std::move(source));
  EXPECT_EQ(moved.ScanLine(0), pixels);
  EXPECT_EQ(moved.Pixel(299, 199), clRed);
  EXPECT_EQ(moved.PixelFormat(), pf32bit);
  EXPECT_TRUE(source.Empty());  // NOLINT(bugprone-use-after-move): a moved-from bitmap is empty
  TBitmap assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.ScanLine(0), pixels);
  EXPECT_TRUE(moved.Empty());  // NOLINT(bugprone-use-after-move)
  assigned.Canvas().Pen.Color = clBlue;  // the canvas draws on the bitmap that now holds the pixels
  assigned.Canvas().MoveTo(0, 0);
  assigned.Canvas().LineTo(0, 2);
  EXPECT_EQ(assigned.Pixel(0, 1), clBlue);
}
TEST(Bmp, TwoByThreeSavesTo78BytesAndReloads) {
  TBitmap bitmap = Pattern(2, 3);
  std::vector<uint8_t> bytes = Saved(bitmap);
  ASSERT_EQ(bytes.size(), 78u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(U32At(bytes.data(), 2), 78u);
  EXPECT_EQ(U32At(bytes.data(), 10), 54u);
  EXPECT_EQ(U32At(bytes.data(), 18), 2u);
  EXPECT_EQ(U32At(bytes.data(), 22), 3u);
  EXPECT_EQ(bytes[28], 24);
  // Written bottom-up: the last row of the picture comes first.
  EXPECT_EQ(bytes[54 + 2], bitmap.ScanLine(2)[2]);
  TBitmap back = Loaded(bytes);
  EXPECT_EQ(back, bitmap);
  EXPECT_EQ(back.PixelFormat(), pf24bit);
}

TEST(Bmp, ThirtyTwoBitsRoundTrip) {
  TBitmap bitmap = Pattern(3, 2, pf32bit);
  std::vector<uint8_t> bytes = Saved(bitmap);
  EXPECT_EQ(bytes.size(), 54u + 12 * 2);
  TBitmap back = Loaded(bytes);
  EXPECT_EQ(back.PixelFormat(), pf32bit);
  EXPECT_EQ(back, bitmap);
}

// A BMP file of `width` x `height` with a 40-byte header, built by hand.
std::vector<uint8_t> HandMade(int width, int height, int bits, const std::vector<uint8_t>& palette,
                              const std::vector<uint8_t>& pixels, uint32_t compression = 0,
                              uint32_t clrUsed = 0) {
  std::vector<uint8_t> b(54, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(10, static_cast<uint32_t>(54 + palette.size()));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  put32(30, compression);
  put32(46, clrUsed);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  put32(2, static_cast<uint32_t>(b.size()));
  return b;
}

TEST(Bmp, ReadsPalettesBitFieldsAndTopDownFiles) {
  // 8 bits, two palette entries (blue, green, red, 0), bottom-up: row 0 of the file is the bottom.
  std::vector<uint8_t> palette = {0, 0, 255, 0, 255, 0, 0, 0};
  TBitmap b8 = Loaded(HandMade(2, 2, 8, palette, {0, 1, 0, 0, 1, 1, 0, 0}, 0, 2));
  EXPECT_EQ(b8.Pixel(0, 1), clRed);
  EXPECT_EQ(b8.Pixel(1, 1), clBlue);
  EXPECT_EQ(b8.Pixel(0, 0), clBlue);
  // 1 bit: the highest bit is the leftmost pixel.
  TBitmap b1 = Loaded(HandMade(3, 1, 1, palette, {0b01000000, 0, 0, 0}, 0, 2));
  EXPECT_EQ(b1.Pixel(0, 0), clRed);
  EXPECT_EQ(b1.Pixel(1, 0), clBlue);
  // 4 bits, an index beyond the palette paints black.
  TBitmap b4 = Loaded(HandMade(2, 1, 4, palette, {0x1F, 0, 0, 0}, 0, 2));
  EXPECT_EQ(b4.Pixel(0, 0), clBlue);
  EXPECT_EQ(b4.Pixel(1, 0), clBlack);
  // 16 bits 5-5-5: pure red is 0x7C00.
  TBitmap b16 = Loaded(HandMade(1, 1, 16, {}, {0x00, 0x7C, 0, 0}));
  EXPECT_EQ(b16.Pixel(0, 0), clRed);
  // 16 bits with bit fields 5-6-5 after the header: pure green is 0x07E0.
  std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  TBitmap b565 = Loaded(HandMade(1, 1, 16, masks, {0xE0, 0x07, 0, 0}, 3));
  EXPECT_EQ(b565.Pixel(0, 0), clLime);
  // A negative height is a top-down file.
  std::vector<uint8_t> topDown = HandMade(1, 2, 24, {}, {0, 0, 255, 0, 255, 0, 0, 0});
  topDown[22] = 0xFE;
  topDown[23] = topDown[24] = topDown[25] = 0xFF;
  TBitmap td = Loaded(topDown);
  EXPECT_EQ(td.Pixel(0, 0), clRed);
  EXPECT_EQ(td.Pixel(0, 1), clBlue);
}

TEST(Bmp, FilesThatLieAboutTheirSizesAreRefused) {
  std::vector<uint8_t> good = Saved(Pattern(2, 3));
  auto refused = [](std::vector<uint8_t> bytes) {
    TBitmap bitmap;
    EXPECT_THROW(ReadBmpBytes(bytes.data(), bytes.size(), bitmap), EInvalidGraphic);
  };
  std::vector<uint8_t> wide = good;
  wide[19] = 0x7F;  // a width far beyond the pixel bytes
  refused(wide);
  std::vector<uint8_t> huge = good;
  huge[18] = huge[19] = 0xFF;  // 65535 x 65535: refused before anything is allocated
  huge[22] = huge[23] = 0xFF;
  refused(huge);
  std::vector<uint8_t> offset = good;
  offset[12] = 0x10;  // pixels said to start past the end
  refused(offset);
  refused(std::vector<uint8_t>(good.begin(), good.end() - 1));
  refused(std::vector<uint8_t>(good.begin(), good.begin() + 20));
  refused({});
  std::vector<uint8_t> rle = good;
  rle[30] = 1;
  refused(rle);
  // Through a stream the same checks hold, and the stream is left after the picture.
  rtl::TMemoryStream stream;
  stream.WriteBuffer(good.data(), static_cast<int64_t>(good.size()));
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(0);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), 78);
  rtl::TMemoryStream cut;
  cut.WriteBuffer(good.data(), 60);
  cut.SetPosition(0);
  EXPECT_THROW(bitmap.LoadFromStream(cut), EInvalidGraphic);
}


// One 6 x 3 picture of a four-colour palette (black, red, lime, blue), bottom row first: 1 1 1 2 3 1 / 0 0 2 1 2 1 /
// 3 2 1 0 3 3, the two leftmost pixels of the middle row skipped by a delta (palette entry 0).
const std::vector<uint8_t> kFourColours = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
std::vector<uint8_t> UncompressedTwin() {
  return HandMade(6, 3, 8, kFourColours, {1, 1, 1, 2, 3, 1, 0, 0, 0, 0, 2, 1, 2, 1, 0, 0, 3, 2, 1, 0, 3, 3, 0, 0}, 0, 4);
}
// Runs, absolute runs (one padded to 16 bits), ends of line, a delta and the end of bitmap.
const std::vector<uint8_t> kRle8 = {3, 1, 0, 3, 2, 3, 1, 0, 0, 0,     // run of 3, absolute 3 + pad, EOL
                                    0, 2, 2, 0, 0, 4, 2, 1, 2, 1, 0, 0,  // delta 2, absolute 4, EOL
                                    0, 4, 3, 2, 1, 0, 2, 3, 0, 1};       // absolute 4, run of 2, end
const std::vector<uint8_t> kRle4 = {3, 0x11, 0, 3, 0x23, 0x10, 0, 0,  // run of 3, absolute 3, EOL
                                    0, 2, 2, 0, 4, 0x21, 0, 0,        // delta 2, alternating run of 4, EOL
                                    0, 4, 0x32, 0x10, 2, 0x33, 0, 1}; // absolute 4, run of 2, end

TEST(Bmp, RunLengthEncodedFilesReadEqualToTheirUncompressedTwins) {
  TBitmap twin = Loaded(UncompressedTwin());
  EXPECT_EQ(twin.Pixel(0, 2), clRed);  // the bottom row's first pixel: entry 1
  EXPECT_EQ(Loaded(HandMade(6, 3, 8, kFourColours, kRle8, 1, 4)), twin);
  EXPECT_EQ(Loaded(HandMade(6, 3, 4, kFourColours, kRle4, 2, 4)), twin);
  // Through a stream the picture ends at its end-of-bitmap mark.
  std::vector<uint8_t> file = HandMade(6, 3, 8, kFourColours, kRle8, 1, 4);
  rtl::TMemoryStream stream;
  stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(0);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(bitmap, twin);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(file.size()));
}

TEST(Bmp, RunLengthDataThatLeavesTheImageIsRefused) {
  struct TCase {
    const char* What;
    int Bits;
    std::vector<uint8_t> Data;
  };
  const std::vector<TCase> cases = {
      {"a run past the row's end", 8, {7, 1, 0, 1}},
      {"an absolute run past the row's end", 8, {2, 1, 0, 5, 1, 1, 1, 1, 1, 0, 0, 1}},
      {"a run past the image's last row", 8, {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
      {"a delta past the image", 8, {0, 2, 0, 4, 0, 1}},
      {"no end-of-bitmap mark", 8, {3, 1, 0, 0}},
      {"an absolute run cut short", 8, {0, 6, 1, 2}},
      {"a 4-bit run past the row's end", 4, {7, 0x11, 0, 1}},
      {"RLE8 on a 4-bit file", 4, kRle8},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> file = HandMade(6, 3, c.Bits, kFourColours, c.Data, c.Bits == 8 ? 1 : 2, 4);
    if (std::string(c.What) == "RLE8 on a 4-bit file") file[30] = 1;
    TBitmap bitmap;
    try {
      ReadBmpBytes(file.data(), file.size(), bitmap);
      ADD_FAILURE() << c.What << " was read";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), SBitmapNotValid) << c.What;
    }
  }
  // A run-length encoded file must be stored bottom-up.
  std::vector<uint8_t> topDown = HandMade(6, 3, 8, kFourColours, kRle8, 1, 4);
  topDown[22] = 0xFD;
  topDown[23] = topDown[24] = topDown[25] = 0xFF;
  TBitmap bitmap;
  EXPECT_THROW(ReadBmpBytes(topDown.data(), topDown.size(), bitmap), EInvalidGraphic);
}

// Two encoded bytes paint at most 255 pixels: 70 bytes that declare 2,054 x 16,387 pixels are
// refused before the picture is made (it took seconds and hundreds of megabytes), through a
// buffer and a stream; data just long enough for its picture reads.
TEST(Bmp, RunLengthDataTooShortForItsPictureIsRefusedBeforeItIsMade) {
  std::vector<uint8_t> runs;
  for (int i = 0; i < 34; ++i) runs.insert(runs.end(), {0, 0});  // ends of line
  runs.insert(runs.end(), {0, 1});
  const std::vector<uint8_t> huge = HandMade(2054, 16387, 8, kFourColours, runs, 1, 4);
  TBitmap bitmap;
  EXPECT_THROW(ReadBmpBytes(huge.data(), huge.size(), bitmap), EInvalidGraphic);
  rtl::TMemoryStream stream;
  stream.WriteBuffer(huge.data(), static_cast<int64_t>(huge.size()));
  stream.SetPosition(0);
  EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
  // 8 bytes for 4 x 255 pixels: a run of 255, an end of line, a run of 255, the end.
  const TBitmap read = Loaded(HandMade(255, 4, 8, kFourColours, {255, 1, 0, 0, 255, 2, 0, 1}, 1, 4));
  EXPECT_EQ(read.Pixel(254, 3), clRed);
  EXPECT_EQ(read.Pixel(0, 2), clLime);
  EXPECT_EQ(read.Pixel(0, 0), clBlack);
  EXPECT_THROW(Loaded(HandMade(256, 4, 8, kFourColours, {255, 1, 0, 0, 255, 2, 0, 1}, 1, 4)), EInvalidGraphic);
}

TEST(Bmp, EverySingleByteCorruptionGivesAnErrorOrAPicture) {
  std::vector<std::vector<uint8_t>> samples = {
      Saved(Pattern(2, 3)), Saved(Pattern(3, 2, pf32bit)),
      HandMade(3, 2, 4, {0, 0, 255, 0, 255, 0, 0, 0}, {0x01, 0x10, 0, 0, 0x11, 0x00, 0, 0}, 0, 2),
      HandMade(6, 3, 8, kFourColours, kRle8, 1, 4), HandMade(6, 3, 4, kFourColours, kRle4, 2, 4)};
  int pictures = 0, errors = 0;
  for (const std::vector<uint8_t>& sample : samples)
    for (size_t i = 0; i < sample.size(); ++i)
      for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(sample[i] ^ 0x80),
                            static_cast<uint8_t>(sample[i] + 1)}) {
        std::vector<uint8_t> bytes = sample;
        bytes[i] = value;
        TBitmap bitmap;
        try {
          ReadBmpBytes(bytes.data(), bytes.size(), bitmap);
          ++pictures;
        } catch (const EInvalidGraphic&) {
          ++errors;
        }
      }
  EXPECT_GT(pictures, 0);
  EXPECT_GT(errors, 0);
}

TEST(Bmp, ReadsTheTwelveByteCoreHeader) {
  // 2 x 1, 24 bits: file header, 12-byte header (16-bit sides), one row padded to 8 bytes.
  std::vector<uint8_t> b = {'B', 'M', 40, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0,
                            12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 24, 0,
                            0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TBitmap bitmap = Loaded(b);
  EXPECT_EQ(bitmap.Pixel(0, 0), clRed);
  EXPECT_EQ(bitmap.Pixel(1, 0), clBlue);
}

TEST(Bmp, RandomDamageNeverReadsPastTheBuffer) {
  std::vector<std::vector<uint8_t>> samples = {
      Saved(Pattern(5, 4)), Saved(Pattern(4, 3, pf32bit)),
      HandMade(4, 2, 8, {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0}, {0, 1, 2, 3, 2, 1, 0, 0}, 0, 3),
      HandMade(2, 2, 16, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8}, 3)};
  std::mt19937 random(20140315);
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes = samples[static_cast<size_t>(round) % samples.size()];
    int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    TBitmap bitmap;
    try {
      ReadBmpBytes(bytes.data(), bytes.size(), bitmap);
      EXPECT_LE(static_cast<int64_t>(bitmap.Width()) * bitmap.Height(), kBmpMaxPixels);
    } catch (const EInvalidGraphic&) {
    }
  }
}

TEST(Canvas, RectangleCoversItsAreaWithoutRightAndBottomEdges) {
  TBitmap bitmap(6, 5);
  bitmap.Canvas().Brush.Color = clRed;
  bitmap.Canvas().Pen.Color = clRed;
  bitmap.Canvas().Rectangle(0, 0, 4, 3);
  EXPECT_EQ(CountPixels(bitmap, clRed), 12);
  EXPECT_EQ(bitmap.Pixel(3, 2), clRed);
  EXPECT_EQ(bitmap.Pixel(4, 2), clWhite);
  EXPECT_EQ(bitmap.Pixel(3, 3), clWhite);
}

TEST(Canvas, PenOutlinesInsideTheArea) {
  TBitmap bitmap(8, 8);
  TCanvas& c = bitmap.Canvas();
  c.Pen.Color = clBlack;
  c.Pen.Width = 2;
  c.Brush.Color = clYellow;
  c.Rectangle(1, 1, 7, 7);  // 6 x 6: a ring two pixels wide around 2 x 2
  EXPECT_EQ(CountPixels(bitmap, clBlack), 32);
  EXPECT_EQ(CountPixels(bitmap, clYellow), 4);
  c.Brush.Style = bsClear;
  c.Pen.Width = 1;
  c.Pen.Color = clRed;
  c.Rectangle(0, 0, 8, 8);
  EXPECT_EQ(CountPixels(bitmap, clRed), 28);
  EXPECT_EQ(CountPixels(bitmap, clYellow), 4);
}

TEST(Canvas, FillRectIsClippedAndUsesTheBrush) {
  TBitmap bitmap(4, 4);
  bitmap.Canvas().Brush.Color = clGreen;
  bitmap.Canvas().FillRect(Rect(-2, 2, 10, 10));
  EXPECT_EQ(CountPixels(bitmap, clGreen), 8);
  bitmap.Canvas().FillRect(Rect(3, 3, 1, 1));  // an inverted rectangle paints nothing
  EXPECT_EQ(CountPixels(bitmap, clGreen), 8);
}

TEST(Canvas, EllipseFillsItsBoundingBox) {
  TBitmap bitmap(9, 7);
  TCanvas& c = bitmap.Canvas();
  c.Brush.Color = clBlue;
  c.Pen.Color = clBlue;
  c.Ellipse(0, 0, 9, 7);
  // It touches every side of the box and leaves the corners.
  EXPECT_EQ(bitmap.Pixel(4, 0), clBlue);
  EXPECT_EQ(bitmap.Pixel(4, 6), clBlue);
  EXPECT_EQ(bitmap.Pixel(0, 3), clBlue);
  EXPECT_EQ(bitmap.Pixel(8, 3), clBlue);
  EXPECT_EQ(bitmap.Pixel(0, 0), clWhite);
  EXPECT_EQ(bitmap.Pixel(8, 6), clWhite);
  // Symmetric in both directions.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(bitmap.Pixel(x, y), bitmap.Pixel(8 - x, y));
      EXPECT_EQ(bitmap.Pixel(x, y), bitmap.Pixel(x, 6 - y));
    }
  // A round rectangle lies between the rectangle and the ellipse.
  TBitmap rounded(9, 7);
  rounded.Canvas().Brush.Color = clBlue;
  rounded.Canvas().Pen.Color = clBlue;
  rounded.Canvas().RoundRect(0, 0, 9, 7, 4, 4);
  int r = CountPixels(rounded, clBlue);
  EXPECT_LT(r, 63);
  EXPECT_GT(r, CountPixels(bitmap, clBlue));
  EXPECT_EQ(rounded.Pixel(0, 0), clWhite);
  EXPECT_EQ(rounded.Pixel(4, 0), clBlue);
}

TEST(Canvas, LinesLeaveTheirEndPointAndWidePensPaintSquares) {
  TBitmap bitmap(10, 10);
  TCanvas& c = bitmap.Canvas();
  c.Pen.Color = clBlack;
  c.MoveTo(1, 1);
  c.LineTo(5, 1);
  EXPECT_EQ(CountPixels(bitmap, clBlack), 4);
  EXPECT_EQ(bitmap.Pixel(5, 1), clWhite);
  EXPECT_EQ(c.PenPos().X, 5);
  c.LineTo(5, 5);  // continues from the pen position
  EXPECT_EQ(bitmap.Pixel(5, 1), clBlack);
  EXPECT_EQ(bitmap.Pixel(5, 5), clWhite);
  TBitmap wide(10, 10);
  wide.Canvas().Pen.Width = 3;
  wide.Canvas().MoveTo(2, 5);
  wide.Canvas().LineTo(6, 5);  // four points, each a 3 x 3 square: 6 x 3 pixels
  EXPECT_EQ(CountPixels(wide, clBlack), 18);
  TBitmap diagonal(5, 5);
  diagonal.Canvas().MoveTo(0, 0);
  diagonal.Canvas().LineTo(4, 4);
  EXPECT_EQ(CountPixels(diagonal, clBlack), 4);
}

TEST(Canvas, DrawAndStretchDraw) {
  TBitmap source = Pattern(2, 2);
  TBitmap target(6, 6);
  target.Canvas().Draw(4, 4, source);
  EXPECT_EQ(target.Pixel(5, 5), source.Pixel(1, 1));
  target.Canvas().Draw(5, 5, source);  // clipped at the edge
  EXPECT_EQ(target.Pixel(5, 5), source.Pixel(0, 0));
  TBitmap stretched(4, 4);
  stretched.Canvas().StretchDraw(Rect(0, 0, 4, 4), source);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(stretched.Pixel(x, y), source.Pixel(x / 2, y / 2));
  TBitmap shrunk(1, 1);
  shrunk.Canvas().StretchDraw(Rect(0, 0, 1, 1), stretched);
  EXPECT_EQ(shrunk.Pixel(0, 0), source.Pixel(0, 0));
}

// A picture format of its own: one colour over its whole size.
class TPlainGraphic : public TGraphic {
 public:
  int Width() const override { return 3; }
  int Height() const override { return 2; }
  void LoadFromStream(rtl::TStream&) override {}
  void SaveToStream(rtl::TStream&) const override {}
  void Draw(TCanvas& canvas, const TRect& dest) const override {
    canvas.Brush.Color = clTeal;
    canvas.FillRect(dest);
  }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TPlainGraphic>(); }
};

TEST(Picture, OtherFormatsRegisterAndBecomeBitmapsWhenAsked) {
  TPicture::RegisterFileFormat(u"plain", [] { return std::make_unique<TPlainGraphic>(); });
  std::string name = (std::filesystem::temp_directory_path() / ("ui_picture_" + std::to_string(getpid()) + ".PLAIN")).string();
  { rtl::TFileStream create(rtl::FromUtf8(name), rtl::fmCreate); }
  TPicture picture;
  picture.LoadFromFile(rtl::FromUtf8(name));
  std::remove(name.c_str());
  EXPECT_NE(dynamic_cast<TPlainGraphic*>(picture.Graphic()), nullptr);
  TBitmap& bitmap = picture.Bitmap();
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(CountPixels(bitmap, clTeal), 6);
  EXPECT_EQ(picture.Graphic(), &bitmap);
}

TEST(Picture, FilesByExtensionAndTheBitmapView) {
  std::string name = (std::filesystem::temp_directory_path() / ("ui_picture_" + std::to_string(getpid()) + ".BmP")).string();
  Pattern(3, 3).SaveToFile(rtl::FromUtf8(name));
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&] { ++changes; };
  picture.LoadFromFile(rtl::FromUtf8(name));
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Bitmap(), Pattern(3, 3));
  EXPECT_EQ(changes, 1);
  std::remove(name.c_str());
  EXPECT_THROW(picture.LoadFromFile(u"/tmp/x.png"), EInvalidGraphic);
  TPicture empty;
  EXPECT_TRUE(empty.Bitmap().Empty());
  TImage image(nullptr);
  image.Picture().Assign(picture);
  EXPECT_EQ(image.Picture().Bitmap(), picture.Bitmap());
}

}  // namespace
}  // namespace ui
