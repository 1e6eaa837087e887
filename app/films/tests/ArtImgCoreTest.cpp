#include <gtest/gtest.h>

#include "app/films/ArtImgCore.h"
#include "app/films/tests/ArtImgTestUtil.h"
#include "platform/runtime/RtlRandom.h"

namespace films::artimg {
namespace {

using films::testing::FromGray;
using films::testing::FromTriples;
using films::testing::Grays;
using films::testing::Map;
using films::testing::Triples;
using ui::TBitmap;

TEST(ArtImgRules, ClampRoundAndGray) {
  EXPECT_EQ(Clamp(-7), 0);
  EXPECT_EQ(Clamp(0), 0);
  EXPECT_EQ(Clamp(1), 1);
  EXPECT_EQ(Clamp(254), 254);
  EXPECT_EQ(Clamp(255), 255);
  EXPECT_EQ(Clamp(70000), 255);
  EXPECT_EQ(RoundEven(2.5L), 2);
  EXPECT_EQ(RoundEven(3.5L), 4);
  EXPECT_EQ(RoundEven(-2.5L), -2);
  EXPECT_EQ(RoundEven(2.51L), 3);
  // The 0.3 weighs the first byte (blue), 0.11 the third (red).
  const uint8_t blue[3] = {100, 0, 0}, red[3] = {0, 0, 100}, mixed[3] = {10, 20, 30};
  EXPECT_EQ(Gray(blue), 30);
  EXPECT_EQ(Gray(red), 11);
  EXPECT_EQ(Gray(mixed), 18);  // 3 + 11.8 + 3.3
}

TEST(ArtImgRules, RandomOfZeroOrOneTakesNoNumber) {
  rtl::RandSeed(42);
  const uint32_t first = rtl::Random(1000);
  rtl::RandSeed(42);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(1), 0);
  EXPECT_EQ(Random(-5), 0);
  EXPECT_EQ(Random(1000), static_cast<int>(first));
}

// Which neighbour each single-1 kernel copies: (dx, dy) of the pixel read.
struct KernelMove {
  int Position;
  int Dx, Dy;
};

class KernelEngineMoves : public ::testing::TestWithParam<KernelMove> {};

TEST_P(KernelEngineMoves, ASingleOneCopiesItsNeighbourAndTheBorderRepeatsTheEdge) {
  const KernelMove move = GetParam();
  const TBitmap original = films::testing::NonFlat(4, 3);
  TBitmap picture = original;
  TKernel k = {};
  k[static_cast<size_t>(move.Position)] = 1;
  KernelEngine(picture, k, 1, 0, 0, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // The working copy's ring holds the edge pixels: reads beyond the edge stay on it.
      const int sx = std::clamp(x + move.Dx, 0, 3), sy = std::clamp(y + move.Dy, 0, 2);
      EXPECT_EQ(picture.Pixel(x, y), original.Pixel(sx, sy)) << "k" << move.Position << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPositions, KernelEngineMoves,
                         ::testing::Values(KernelMove{0, -1, -1}, KernelMove{1, 0, -1}, KernelMove{2, 1, -1},
                                           KernelMove{3, -1, 0}, KernelMove{4, 0, 0}, KernelMove{5, 1, 0},
                                           KernelMove{6, -1, 1}, KernelMove{7, 0, 1}, KernelMove{8, 1, 1}));

TEST(KernelEngine, DividesTowardZeroAddsPerColourAndClamps) {
  struct Case {
    TKernel K;
    int Divisor, AddR, AddG, AddB;
    std::vector<int> In, Out;  // one pixel: blue, green, red
  };
  const TKernel centre = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  const TKernel minusCentre = {0, 0, 0, 0, -1, 0, 0, 0, 0};
  const Case cases[] = {
      {centre, 3, 0, 0, 0, {100, 10, 20}, {33, 3, 6}},
      // -101 div 2 is -50 (toward zero), then the addend.
      {minusCentre, 2, 100, 100, 100, {101, 101, 101}, {50, 50, 50}},
      // The blue byte takes the blue addend; sums beyond the byte range clamp.
      {centre, 1, 10, -20, 300, {100, 0, 30}, {255, 0, 40}},
      // A divisor of 0 counts as 1.
      {centre, 0, 0, 0, 0, {7, 8, 9}, {7, 8, 9}},
      {centre, -1, 0, 0, 0, {7, 8, 9}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    TBitmap p = FromTriples(1, 1, c.In);
    KernelEngine(p, c.K, c.Divisor, c.AddR, c.AddG, c.AddB);
    EXPECT_EQ(Triples(p), c.Out) << "divisor " << c.Divisor;
  }
}

TEST(KernelEngine, ConvertsThirtyTwoBitPicturesAndLeavesEmptyOnes) {
  TBitmap p(2, 1, ui::pf32bit);
  p.SetPixel(0, 0, ui::RGB(1, 2, 3));
  KernelEngine(p, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 0, 0, 0);
  EXPECT_EQ(p.PixelFormat(), ui::pf24bit);
  EXPECT_EQ(p.Pixel(0, 0), ui::RGB(1, 2, 3));
  TBitmap empty;
  KernelEngine(empty, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 5, 5, 5);
  EXPECT_TRUE(empty.Empty());
}

TEST(Blend, MovesEachByteByThePercentRoundedHalfToEven) {
  struct Case {
    int Percent;
    std::vector<int> A, B, Out;
  };
  const Case cases[] = {
      // 0 counts as 1 per cent: 200 / 100 = 2 either way.
      {0, {0, 200, 100}, {200, 0, 101}, {2, 198, 100}},
      {-9, {0, 200, 100}, {200, 0, 101}, {2, 198, 100}},
      // 0.5 rounds to 0, 1.5 to 2.
      {50, {0, 1, 3}, {1, 0, 0}, {0, 1, 1}},
      {100, {0, 1, 3}, {9, 8, 7}, {9, 8, 7}},
      {250, {0, 1, 3}, {9, 8, 7}, {9, 8, 7}},
      {30, {10, 250, 0}, {20, 0, 255}, {13, 175, 76}},  // 3, 75, 76.5 -> 76
  };
  for (const Case& c : cases)
    EXPECT_EQ(Triples(Blend(FromTriples(1, 1, c.A), FromTriples(1, 1, c.B), c.Percent)), c.Out) << c.Percent;
}

TEST(Blend, KeepsTheSizeOfTheFirstPictureAndBlendsOnlyTheSharedArea) {
  TBitmap a = FromGray(3, 2, {0, 0, 0, 0, 0, 0});
  TBitmap b = FromGray(2, 1, {100, 100});
  TBitmap r = Blend(a, b, 50);
  EXPECT_EQ(Grays(r), std::vector<int>({50, 50, 0, 0, 0, 0}));
}

TEST(MaskBlend, BlackKeepsTheFirstWhiteGivesTheSecond) {
  const TBitmap a = FromTriples(4, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 200});
  const TBitmap b = FromTriples(4, 1, {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0});
  // Gray of the mask pixels: 0, 255, 30 (blue 100), 30.
  const TBitmap m = FromTriples(4, 1, {0, 0, 0, 255, 255, 255, 100, 0, 0, 100, 0, 0});
  // 200 - Round(200 x 30 / 255 = 23.5...) = 176.
  EXPECT_EQ(Triples(MaskBlend(a, b, m)), std::vector<int>({0, 0, 0, 255, 255, 255, 30, 30, 30, 176, 176, 176}));
}

TEST(ContrastAndPosterize, ByTheirFormulas) {
  struct Case {
    int Amount;
    bool Posterize;
    std::vector<int> Out;
  };
  // Bytes 100, 0, 10, 20, 30, 200, 150, 50, 255, 128.
  const std::vector<int> in = {100, 0, 10, 20, 30, 200, 150, 50, 255, 128};
  const Case cases[] = {
      // Contrast 10 works with 100: d = |127 - v| x 100 div 255.
      {10, false, {90, 0, 0, 0, 0, 228, 159, 20, 255, 128}},
      // Contrast -100: d is negative and truncated toward zero (-10.58 gives -10).
      {-100, false, {110, 49, 55, 61, 68, 172, 141, 80, 205, 128}},
      {0, false, in},
      // Posterize 100: 1.5 rounds to 2, 0.5 to 0, 2.55 to 3 (300 clamps).
      {100, true, {100, 0, 0, 0, 0, 200, 200, 0, 255, 100}},
      {255, true, {0, 0, 0, 0, 0, 255, 255, 0, 255, 255}},
      {0, true, in},
      {-40, true, in},  // Clamp(-40) = 0, at least 1
  };
  for (const Case& c : cases) {
    TBitmap p = FromGray(10, 1, in);
    if (c.Posterize)
      PosterizeCore(p, c.Amount);
    else
      ContrastCore(p, c.Amount);
    EXPECT_EQ(Grays(p), c.Out) << (c.Posterize ? "posterize " : "contrast ") << c.Amount;
  }
}

TEST(SplitBlur, ReadsItsOwnWritesAndFoldsAtTheFarEdges) {
  // Worked by hand: rows from the top, pixels from the left; at the bottom row the lower
  // neighbour is row H - y = 1, at the right column the right neighbour is column W - x = 1.
  TBitmap p = FromGray(3, 3, {0, 40, 80, 120, 160, 200, 240, 20, 60});
  SplitBlur(p, 1);
  EXPECT_EQ(Grays(p), std::vector<int>({80, 120, 140, 115, 130, 70, 122, 92, 130}));
}

TEST(SplitBlur, DistanceIsLimitedBySmallerSideAndZeroDoesNothing) {
  const TBitmap original = FromGray(3, 3, {0, 40, 80, 120, 160, 200, 240, 20, 60});
  TBitmap two = original, nine = original, zero = original;
  SplitBlur(two, 2);
  SplitBlur(nine, 9);
  SplitBlur(zero, 0);
  EXPECT_EQ(Grays(nine), Grays(two));
  EXPECT_NE(Grays(two), Grays(original));
  EXPECT_EQ(Grays(zero), Grays(original));
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 300}, std::pair{300, 1}}) {
    TBitmap thin = films::testing::NonFlat(w, h), before = thin;
    SplitBlur(thin, 50);  // limited to 0: four reads of the pixel itself
    EXPECT_EQ(thin, before);
  }
}

TEST(Tile, CoversFromTheTopLeft) {
  const TBitmap tile = FromGray(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(Grays(Tile(tile, 5, 3)), std::vector<int>({1, 2, 1, 2, 1, 3, 4, 3, 4, 3, 1, 2, 1, 2, 1}));
  EXPECT_EQ(Tile(TBitmap(), 2, 2).Width(), 2);
}

// ---- gradient shapes ----

TEST(GradientShape, RectangleRingsStepFromFirstToSecondColour) {
  // 8 x 6: N = min(4, 3) = 3; rings 0, 1, 2 in 0, 85, 170; ring 3 is empty.
  const TBitmap g = GradientShape(ui::clBlack, ui::clWhite, 8, 6, 0, gsRect, false, false);
  EXPECT_EQ(Grays(g), Map({"00000000", "01111110", "01222210", "01222210", "01111110", "00000000"}, {0, 85, 170}));
}

TEST(GradientShape, EllipseRingsCoverPixelsByTheirCentres) {
  // 6 x 6 circles of radius 3, 2, 1: a pixel is in when its centre is.
  const TBitmap g = GradientShape(ui::clBlack, ui::RGB(90, 90, 90), 6, 6, 0, gsEllipse, false, false);
  EXPECT_EQ(Grays(g), Map({"000000", "001100", "012210", "012210", "001100", "000000"}, {0, 30, 60}));
}

TEST(GradientShape, EdgeAndCornerShapes) {
  const ui::TColor gray200 = ui::RGB(200, 200, 200);
  // gsLeft: N = width; column x keeps the colour of step x.
  EXPECT_EQ(Grays(GradientShape(ui::clBlack, gray200, 4, 2, 0, gsLeft, false, false)),
            std::vector<int>({0, 50, 100, 150, 0, 50, 100, 150}));
  // gsDown: N = height; row y keeps step H - 1 - y.
  EXPECT_EQ(Grays(GradientShape(ui::clBlack, gray200, 1, 4, 0, gsDown, false, false)),
            std::vector<int>({150, 100, 50, 0}));
  // gsRadDownRight on 4 x 4: circles round (4, 4) of radius 4 - k; (0, 0) lies in none.
  const TBitmap rad = GradientShape(ui::clBlack, gray200, 4, 4, 0, gsRadDownRight, false, false);
  EXPECT_EQ(rad.Pixel(0, 0), ui::clBlack);
  EXPECT_EQ(rad.Pixel(3, 3), ui::RGB(150, 150, 150));
  EXPECT_EQ(rad.Pixel(2, 3), ui::RGB(100, 100, 100));
  EXPECT_EQ(rad.Pixel(1, 1), ui::clBlack);
  // The ramp goes down as well as up, per byte.
  const TBitmap down = GradientShape(ui::RGB(200, 0, 10), ui::RGB(0, 200, 10), 4, 1, 0, gsLeft, false, false);
  EXPECT_EQ(down.Pixel(1, 0), ui::RGB(150, 50, 10));
}

TEST(GradientShape, RectangleMaskIsSoftenedThresholdedAndBlurred) {
  // Shape at inset 2 on 8 x 8, softened (grows by one pixel, corners of the growth left
  // out), black/white, then the average of the four neighbours (0, 63, 127, 191, 255).
  const TBitmap m = GradientShape(ui::clBlack, ui::clWhite, 8, 8, 2, gsRect, true, true);
  EXPECT_EQ(Grays(m), Map({"00111100", "02233220", "12444421", "13444431", "13444431", "12444421", "02233220",
                           "00111100"},
                          {0, 63, 127, 191, 255}));
}

TEST(GradientShape, EllipseMaskMatchesTheHandMadeFixture) {
  const TBitmap m = GradientShape(ui::clBlack, ui::clWhite, 6, 6, 1, gsEllipse, true, true);
  EXPECT_EQ(Grays(m), Map({"023320", "224422", "344443", "344443", "224422", "023320"}, {0, 63, 127, 191, 255}));
}

TEST(GradientShape, StepsStayWithinTheShapeAndThinPicturesWork) {
  // Softened, a given N beyond the limit is cut to it: N = 99 on 8 x 8 acts as N = 4.
  EXPECT_EQ(GradientShape(ui::clBlack, ui::clWhite, 8, 8, 99, gsRect, true, false),
            GradientShape(ui::clBlack, ui::clWhite, 8, 8, 4, gsRect, true, false));
  for (int shape = gsRect; shape <= gsRadDownRight; ++shape)
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 300}, std::pair{300, 1}}) {
      const TBitmap g = GradientShape(ui::clRed, ui::clBlue, w, h, 0, static_cast<TaiGradShape>(shape), false, false);
      EXPECT_EQ(g.Width(), w);
      EXPECT_EQ(g.Height(), h);
      GradientShape(ui::clBlack, ui::clWhite, w, h, 20, static_cast<TaiGradShape>(shape), true, true);
    }
  EXPECT_TRUE(GradientShape(ui::clBlack, ui::clWhite, 0, 5, 0, gsRect, false, false).Empty());
}

// ---- strokes ----

TEST(StrokeTexture, DrawsWithTheRandomNumbersInTheirOrder) {
  // 6 x 5, density 1: n = 1 x max(30 div 1000, 1) div 2 = 0 for bsdCross, so one round with
  // one stroke of each kind. The expected picture is drawn here from the same draws.
  const int w = 6, h = 5, L = 4, F = 2, DD = 2, CD = 3, maxPen = 3;
  const ui::TColor c1 = ui::RGB(100, 150, 200), c2 = ui::RGB(1, 2, 3);
  rtl::RandSeed(1234);
  TBitmap expected(w, h);
  ui::TCanvas& canvas = expected.Canvas();
  canvas.Brush.Color = c2;
  canvas.FillRect(ui::Rect(0, 0, w, h));
  auto pen = [&] {
    const int m = CD - 2 * static_cast<int>(rtl::Random(CD));
    const int red = 100 + F + m - 2 * static_cast<int>(rtl::Random(F));
    const int green = 150 + F + m - 2 * static_cast<int>(rtl::Random(F));
    const int blue = 200 + F + m - 2 * static_cast<int>(rtl::Random(F));
    canvas.Pen.Color = ui::RGB(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
    canvas.Pen.Width = static_cast<int>(rtl::Random(maxPen));
  };
  for (int stroke = 0; stroke < 2; ++stroke) {
    const int x0 = static_cast<int>(rtl::Random(L + w)), y0 = static_cast<int>(rtl::Random(L + h));
    const int l = static_cast<int>(rtl::Random(L));
    canvas.MoveTo(stroke == 0 ? x0 - L : x0, y0 - L);
    pen();
    const int dy = static_cast<int>(rtl::Random(DD)), dx = static_cast<int>(rtl::Random(DD));
    if (stroke == 0)
      canvas.LineTo(x0 + l - L - dx, y0 + l - L - dy);
    else
      canvas.LineTo(x0 + dx - l, y0 + l - L - dy);
  }
  const uint32_t next = rtl::Random(1u << 30);

  rtl::RandSeed(1234);
  const TBitmap s = StrokeTexture(c1, c2, bsdCross, 1, L, F, DD, CD, maxPen, w, h);
  EXPECT_EQ(s, expected);
  EXPECT_EQ(rtl::Random(1u << 30), next) << "the texture took another number of draws";
}

TEST(StrokeTexture, CountsRoundsByDensityAndArea) {
  // 100 x 20 = 2000 pixels: n = density x 2 (div 2 for bsdCross); n + 1 rounds of
  // (x0, y0, l, colour deviation, pen) with L = 2 and everything else 0: 4 draws per stroke.
  struct Case {
    TBrushStrokeDirection Kind;
    int Density, Strokes;
  };
  for (const Case& c : {Case{bsdLeft, 3, 7}, Case{bsdRight, 3, 7}, Case{bsdCross, 3, 2 * 4}, Case{bsdCross, 0, 2}}) {
    rtl::RandSeed(99);
    StrokeTexture(ui::clBlack, ui::clWhite, c.Kind, c.Density, 2, 0, 0, 5, 0, 100, 20);
    const uint32_t after = rtl::Random(1u << 30);
    rtl::RandSeed(99);
    for (int i = 0; i < c.Strokes * 4; ++i) rtl::Random(7);  // the range does not change the count
    EXPECT_EQ(rtl::Random(1u << 30), after) << "kind " << c.Kind << " density " << c.Density;
  }
}

TEST(FrameTexture, AsphaltIsGrayAndEveryTypeFillsItsSize) {
  rtl::RandSeed(5);
  const TBitmap asphalt = FrameTexture(ftAsphalt, 20, 10);
  Grays(asphalt);  // fails for a pixel that is not gray
  for (int t = ftForest; t <= ftRock; ++t) {
    const TBitmap f = FrameTexture(static_cast<TaiFrameType>(t), 17, 9);
    EXPECT_EQ(f.Width(), 17);
    EXPECT_EQ(f.Height(), 9);
  }
  // Rain strokes fall one way only, on its pale blue background.
  rtl::RandSeed(5);
  const TBitmap rain = FrameTexture(ftRain, 30, 30);
  int background = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) background += rain.Pixel(x, y) == ui::RGB(198, 204, 244);
  EXPECT_GT(background, 0);
  EXPECT_LT(background, 900);
}

}  // namespace
}  // namespace films::artimg
