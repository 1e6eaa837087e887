/*
 * Runs the TArtImg effects on small bitmaps and compares the resulting bytes with values worked by
 * hand or rebuilt from the artimg functions. A bitmap goes in through Picture().Assign, an ai_
 * method changes it, and Triples or Grays reads it back. Effects that draw random numbers share
 * one generator, so a test that rebuilds the picture seeds before the effect, seeds again with the
 * same number, and then makes the same draws in the same order. Parameterized tables cover neutral
 * settings and per-pixel formulas, single tests cover effects with several steps, and a final
 * sweep runs the whole list from AllEffects on ordinary, thin and empty pictures.
 */
#include "app/films/ArtImg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/films/tests/ArtImgTestUtil.h"
#include "platform/runtime/RtlRandom.h"

namespace films {
namespace {

using films::testing::FromGray;
using films::testing::FromTriples;
using films::testing::Grays;
using films::testing::Map;
using films::testing::NonFlat;
using films::testing::Triples;
using ui::TBitmap;

// The four hand-checked pixels (blue, green, red) of the 2 x 2 picture below.
const std::vector<int> kFour = {100, 0, 0, 10, 20, 30, 200, 150, 50, 255, 128, 0};

// Pairs a callable with the name that gtest appends to the test's own name. In a parameterized
// suite such names must be unique and hold only letters, digits or underscores, or gtest refuses
// them when the tests are registered.
struct Effect {
  std::string Name;
  std::function<void(TArtImg&)> Apply;
};

// gtest prints a failing parameter through this operator; without it the report would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Effect& e) { return os << e.Name; }

// gtest builds a new fixture for each TEST_F, so no picture carries over between tests. Within one
// test the effects work in place, which is why a second effect on the same input needs another
// Load first.
class ArtImgTest : public ::testing::Test {
 protected:
  TArtImg Img{nullptr};
  void Load(const TBitmap& b) { Img.Picture().Assign(&b); }
  // Returns a reference to the live bitmap: a test that needs a result after the next Load has to
  // copy it.
  TBitmap& Pic() { return Img.Picture().Bitmap(); }
};

// ---- settings that leave the picture as it was ----

class IdentitySettings : public ::testing::TestWithParam<Effect> {};

// Each setting must be neutral for arbitrary bytes, hence a non-flat picture: on a flat one a blur
// or a mosaic would pass at strong settings too.
TEST_P(IdentitySettings, LeaveEveryByte) {
  TArtImg img(nullptr);
  const TBitmap original = NonFlat();
  img.Picture().Assign(&original);
  // Keeps the run repeatable for the noise and spray entries; the expected bytes do not depend on
  // which seed is used.
  rtl::RandSeed(3);
  GetParam().Apply(img);
  EXPECT_EQ(Triples(img.Picture().Bitmap()), Triples(original));
}

// Index 4 is the middle of the 3 x 3 kernel stored row by row, so each pixel is replaced by
// itself. Divisor 0 counts as 1, which makes both filter entries below neutral.
const TKernel kCentre = {0, 0, 0, 0, 1, 0, 0, 0, 0};

// Amount 1 is neutral where the formula collapses: mosaic blocks are one pixel wide (x / 1 * 1 =
// x), posterize rounds to multiples of 1, and noise adds Random(1) - 1 div 2 = 0. Posterize 0 is
// raised to 1. Inverting twice gives 255 - (255 - v) = v.
INSTANTIATE_TEST_SUITE_P(
    ArtImg, IdentitySettings,
    ::testing::Values(Effect{"ChangeRgb000", [](TArtImg& i) { i.ai_ChangeRgb(0, 0, 0); }},
                      Effect{"Brightness0", [](TArtImg& i) { i.ai_Brightness(0); }},
                      Effect{"Contrast0", [](TArtImg& i) { i.ai_Contrast(0); }},
                      Effect{"Mosaic0", [](TArtImg& i) { i.ai_Mosaic(0); }},
                      Effect{"Mosaic1", [](TArtImg& i) { i.ai_Mosaic(1); }},
                      Effect{"Saturation0", [](TArtImg& i) { i.ai_Saturation(0); }},
                      Effect{"ColorNoise0", [](TArtImg& i) { i.ai_AddColorNoise(0); }},
                      Effect{"ColorNoise1", [](TArtImg& i) { i.ai_AddColorNoise(1); }},
                      Effect{"MonoNoise0", [](TArtImg& i) { i.ai_AddMonoNoise(0); }},
                      Effect{"Posterize0", [](TArtImg& i) { i.ai_Posterize(0); }},
                      Effect{"Posterize1", [](TArtImg& i) { i.ai_Posterize(1); }},
                      Effect{"SplitBlur0", [](TArtImg& i) { i.ai_SplitBlur(0); }},
                      Effect{"Spray0", [](TArtImg& i) { i.ai_Spray(0); }},
                      Effect{"CentreFilter", [](TArtImg& i) { i.ai_CustomFilter(kCentre, 1); }},
                      Effect{"CentreFilterDivisor0", [](TArtImg& i) { i.ai_CustomFilter(kCentre, 0); }},
                      Effect{"InvertTwice", [](TArtImg& i) { i.ai_Invert(); i.ai_Invert(); }},
                      Effect{"HorizontalMirrorTwice", [](TArtImg& i) { i.ai_HorizontalMirror(); i.ai_HorizontalMirror(); }},
                      Effect{"VerticalMirrorTwice", [](TArtImg& i) { i.ai_VerticalMirror(); i.ai_VerticalMirror(); }},
                      Effect{"AlphaBlendWithItself", [](TArtImg& i) {
                               // A separate copy, so the blend does not read from the bitmap it is
                               // changing. At 100 per cent each byte moves fully toward an equal
                               // byte and stays put.
                               TBitmap same = i.Picture().Bitmap();
                               i.ai_AlphaBlend(same, 100);
                             }}),
    [](const ::testing::TestParamInfo<Effect>& info) { return info.param.Name; });

// ---- per-pixel colour effects, by hand on four pixels ----

struct PixelCase {
  std::string Name;
  std::function<void(TArtImg&)> Apply;
  // Expected bytes in the layout of kFour: blue, green, red for each pixel, upper row first, left
  // to right.
  std::vector<int> Out;
};

std::ostream& operator<<(std::ostream& os, const PixelCase& c) { return os << c.Name; }

class PixelEffects : public ::testing::TestWithParam<PixelCase> {};

// The picture is built anew for each case, so a case can be added or moved without affecting the
// others.
TEST_P(PixelEffects, GiveTheHandComputedBytes) {
  TArtImg img(nullptr);
  const TBitmap four = FromTriples(2, 2, kFour);
  img.Picture().Assign(&four);
  GetParam().Apply(img);
  EXPECT_EQ(Triples(img.Picture().Bitmap()), GetParam().Out);
}

// Saturation scales the distance from the average by (amount + 128) / 128: at 128 the first blue
// byte gives 33 + 67 x 256 div 128 = 167, and the zeros give 33 - 66, clamped to 0. Mind the
// mirror names: ai_HorizontalMirror exchanges the upper and lower rows, while ai_VerticalMirror
// exchanges left and right.
INSTANTIATE_TEST_SUITE_P(
    ArtImg, PixelEffects,
    ::testing::Values(
        // (100, 0, 0) gives 30; 3 + 11.8 + 3.3 = 18.1; 60 + 88.5 + 5.5 = 154; 76.5 + 75.52 = 152.02.
        PixelCase{"GrayScale", [](TArtImg& i) { i.ai_GrayScale(); }, {30, 30, 30, 18, 18, 18, 154, 154, 154, 152, 152, 152}},
        PixelCase{"Invert", [](TArtImg& i) { i.ai_Invert(); }, {155, 255, 255, 245, 235, 225, 55, 105, 205, 0, 127, 255}},
        // S = 0: every byte becomes (b + g + r) div 3.
        PixelCase{"SaturationMinus128", [](TArtImg& i) { i.ai_Saturation(-128); }, {33, 33, 33, 20, 20, 20, 133, 133, 133, 127, 127, 127}},
        // S = 64: 33 + 67 x 64 div 128 = 33 + 33; 33 + (-33 x 64) div 128 = 33 - 16 (toward zero,
        // as -41.5 gives -41 and -63.5 gives -63).
        PixelCase{"SaturationMinus64", [](TArtImg& i) { i.ai_Saturation(-64); }, {66, 17, 17, 15, 20, 25, 166, 141, 92, 191, 127, 64}},
        PixelCase{"Saturation128", [](TArtImg& i) { i.ai_Saturation(128); }, {167, 0, 0, 0, 20, 40, 255, 167, 0, 255, 129, 0}},
        PixelCase{"Posterize255", [](TArtImg& i) { i.ai_Posterize(255); }, {0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 255, 0}},
        PixelCase{"Posterize100", [](TArtImg& i) { i.ai_Posterize(100); }, {100, 0, 0, 0, 0, 0, 200, 200, 0, 255, 100, 0}},
        PixelCase{"Contrast10", [](TArtImg& i) { i.ai_Contrast(10); }, {90, 0, 0, 0, 0, 0, 228, 159, 20, 255, 128, 0}},
        // ChangeRgb adds R to the third byte and B to the first.
        PixelCase{"ChangeRgb", [](TArtImg& i) { i.ai_ChangeRgb(10, -20, 300); }, {255, 0, 10, 255, 0, 40, 255, 130, 60, 255, 108, 10}},
        PixelCase{"Brightness", [](TArtImg& i) { i.ai_Brightness(-60); }, {40, 0, 0, 0, 0, 0, 140, 90, 0, 195, 68, 0}},
        // Amount 255: 100 per cent toward the copy whose bytes from 128 up are mirrored.
        PixelCase{"Solarize255", [](TArtImg& i) { i.ai_Solarize(255); }, {100, 0, 0, 10, 20, 30, 55, 105, 50, 0, 127, 0}},
        // Amount 0: 1 per cent; 200 - Round(1.45) = 199, 150 - Round(0.45) = 150, 255 - Round(2.55) = 252.
        PixelCase{"Solarize0", [](TArtImg& i) { i.ai_Solarize(0); }, {100, 0, 0, 10, 20, 30, 199, 150, 50, 252, 128, 0}},
        // The pixel to the left and the right of each, the ring repeating the edge:
        // 3 x 3 with the single 1 at k3 moves every pixel one to the right.
        PixelCase{"CustomFilterLeft", [](TArtImg& i) { i.ai_CustomFilter({0, 0, 0, 1, 0, 0, 0, 0, 0}, 1); }, {100, 0, 0, 100, 0, 0, 200, 150, 50, 200, 150, 50}},
        PixelCase{"HorizontalMirror", [](TArtImg& i) { i.ai_HorizontalMirror(); }, {200, 150, 50, 255, 128, 0, 100, 0, 0, 10, 20, 30}},
        PixelCase{"VerticalMirror", [](TArtImg& i) { i.ai_VerticalMirror(); }, {10, 20, 30, 100, 0, 0, 255, 128, 0, 200, 150, 50}}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return info.param.Name; });

TEST_F(ArtImgTest, CustomFilterWithTheOneAboveMovesRowsDownAndKeepsTheTopRow) {
  const TBitmap original = NonFlat();
  Load(original);
  // Index 1 reads the pixel above, so row 3 ends up with the original row 2. Row 0 reads the
  // border ring, which repeats row 0 itself.
  Img.ai_CustomFilter({0, 1, 0, 0, 0, 0, 0, 0, 0}, 1);
  // NonFlat() without arguments is 8 wide and 6 high; the loop bounds here rely on that.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pic().Pixel(x, y), original.Pixel(x, y == 0 ? 0 : y - 1));
}

TEST_F(ArtImgTest, EmbossOfAFlatPictureIs125AndRustyShiftsIt) {
  Load(FromGray(4, 3, std::vector<int>(12, 77)));
  // The two opposite neighbours carry opposite signs and cancel on a flat picture, at the border
  // too because the ring repeats 77. What remains is the addend 125, whatever the input gray,
  // amount or direction.
  Img.ai_Emboss(1, aiLeft, false);
  EXPECT_EQ(Grays(Pic()), std::vector<int>(12, 125));
  Load(FromGray(4, 3, std::vector<int>(12, 77)));
  Img.ai_RuggedRustyEmboss(aiUp, 3, 0, true);  // no noise, emboss 125, then (80, 20, -32)
  // 125 + 80, 125 + 20 and 125 - 32, in the order red, green, blue.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Pic().Pixel(i % 4, i / 4), ui::RGB(205, 145, 93));
  Load(FromGray(4, 3, std::vector<int>(12, 77)));
  Img.ai_TopographicalEmboss(aiDownRight, false, 5, 0);
  EXPECT_EQ(Grays(Pic()), std::vector<int>(12, 125));
}

TEST_F(ArtImgTest, EmbossInColourKeepsTheCentreAndWeighsTheDirectionPair) {
  struct Case {
    TaiDirection Direction;
    std::vector<int> Out;
  };
  // Row 10, 50, 90; aiRight: -c(x-1) + c(x) + c(x+1); aiLeft: c(x-1) + c(x) - c(x+1).
  for (const Case& c : {Case{aiRight, {50, 130, 130}}, Case{aiLeft, {0, 0, 50}}, Case{aiUp, {10, 50, 90}}}) {
    Load(FromGray(3, 1, {10, 50, 90}));
    // With colour kept there is no addend, so negative sums clamp to 0: aiLeft at x = 0 gives 10 +
    // 10 - 50 = -30. For aiUp the rows above and below a one-row picture are the repeated row
    // itself; they cancel and the centre is left.
    Img.ai_Emboss(1, c.Direction, true);
    EXPECT_EQ(Grays(Pic()), c.Out) << c.Direction;
  }
  // Amount 2 and no colour: 125 + 2 x (c(x-1) - c(x+1)), then gray.
  Load(FromGray(3, 1, {10, 50, 90}));
  Img.ai_Emboss(2, aiLeft, false);
  // Without colour the centre pixel drops out: 125 + 2 x (10 - 50) = 45, then 125 + 2 x (10 - 90)
  // = -35, clamped to 0, then 125 + 2 x (50 - 90) = 45.
  EXPECT_EQ(Grays(Pic()), std::vector<int>({45, 0, 45}));
}

TEST_F(ArtImgTest, FindEdgesUsesTheKernelOfItsDirection) {
  // A column of 100 between zeros, 3 x 3 gray. aiLeft: -1 1 1 / -1 -2 1 / -1 1 1.
  Load(FromGray(3, 3, {0, 100, 0, 0, 100, 0, 0, 100, 0}));
  // The weights add up to 0, so flat areas turn black and a change of brightness along the chosen
  // direction shows. The left column's sum of 300 clamps to 255.
  Img.ai_FindEdges(aiLeft);
  // Centre column: 100 + 100 - 200 = 0; left column: 3 x 100 (the right neighbours); right
  // column: -300 + 2 x 0 ... clamps to 0.
  EXPECT_EQ(Grays(Pic()), std::vector<int>({255, 0, 0, 255, 0, 0, 255, 0, 0}));
  Load(FromGray(3, 3, {0, 0, 0, 100, 100, 100, 0, 0, 0}));
  Img.ai_FindEdges(aiUp);  // -1 -1 -1 / 1 -2 1 / 1 1 1: the row above the band sees it below
  // In the band itself 100 - 200 + 100 = 0, with the ring supplying 100 at both ends. The row
  // below sees the band above it with weight -1 three times, and -300 clamps to 0.
  EXPECT_EQ(Grays(Pic()), std::vector<int>({255, 255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ArtImgTest, MosaicGivesEachBlockItsTopLeftColour) {
  const TBitmap original = NonFlat(5, 3);
  // 5 x 3 divides evenly by neither 2 nor 30, so cut-off blocks at the right and bottom are
  // covered. With 30 the whole picture takes the colour of pixel (0, 0).
  for (int n : {2, 3, 30}) {
    Load(original);
    Img.ai_Mosaic(n);
    // Integer division finds the block's origin: for n = 3, x = 4 gives 4 / 3 * 3 = 3.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(Pic().Pixel(x, y), original.Pixel(x / n * n, y / n * n)) << n;
  }
}

TEST_F(ArtImgTest, GaussianBlurIsAmountPlusOneSplitBlursStoppingAtForty) {
  const TBitmap original = NonFlat(12, 10);
  Load(original);
  Img.ai_GaussianBlur(50);
  // A copy, because the next Load and blur overwrite the bitmap that Pic() refers to.
  const TBitmap fifty = Pic();
  Load(original);
  Img.ai_GaussianBlur(40);
  EXPECT_EQ(Triples(Pic()), Triples(fifty));
  // Amount 0 counts as 1; each pass is a split blur of distance 3.
  for (auto [amount, passes] : {std::pair{0, 2}, std::pair{1, 2}, std::pair{2, 3}, std::pair{50, 41}}) {
    Load(original);
    Img.ai_GaussianBlur(static_cast<uint8_t>(amount));
    TBitmap expected = original;
    // Passes equal the amount, held between 1 and 40, plus one: 0 gives 2, 2 gives 3 and 50 gives
    // 41. Each pass works on the result of the one before, so the count shows in the bytes.
    for (int i = 0; i < passes; ++i) artimg::SplitBlur(expected, 3);
    EXPECT_EQ(Triples(Pic()), Triples(expected)) << amount;
  }
}

TEST_F(ArtImgTest, NoiseTakesOneNumberPerByteOrPerPixel) {
  const std::vector<int> in = {100, 0, 250, 7, 8, 9};
  Load(FromTriples(2, 1, in));
  rtl::RandSeed(77);
  Img.ai_AddColorNoise(20);
  rtl::RandSeed(77);
  std::vector<int> colour;
  // Random(20) yields 0 to 19, so the shift runs from -10 to 9. The draws follow the byte order
  // blue, green, red, pixel by pixel; another order would give other bytes for the same seed. The
  // cast to int comes before the subtraction so that small draws turn negative.
  for (int v : in) colour.push_back(std::clamp(v + static_cast<int>(rtl::Random(20)) - 10, 0, 255));
  EXPECT_EQ(Triples(Pic()), colour);

  Load(FromTriples(2, 1, in));
  rtl::RandSeed(78);
  Img.ai_AddMonoNoise(21);
  rtl::RandSeed(78);
  std::vector<int> mono;
  for (int pixel = 0; pixel < 2; ++pixel) {
    // One draw serves all three bytes of the pixel, so its channels shift together, by -10 to 10
    // for amount 21, and differ afterwards only where a byte clamps.
    const int r = static_cast<int>(rtl::Random(21)) - 10;
    for (int c = 0; c < 3; ++c) mono.push_back(std::clamp(in[static_cast<size_t>(pixel * 3 + c)] + r, 0, 255));
  }
  EXPECT_EQ(Triples(Pic()), mono);
}

TEST_F(ArtImgTest, SprayMovesPixelsByItsDrawsInOrder) {
  const TBitmap original = NonFlat(6, 5);
  Load(original);
  rtl::RandSeed(2024);
  Img.ai_Spray(4);
  rtl::RandSeed(2024);
  TBitmap expected = original;
  // Mirrors the rule that a range of 0 or 1 takes no number from the generator. When r is 0 both
  // later ranges are 0, and drawing anyway would shift each number that follows.
  auto draw = [](int n) { return n <= 1 ? 0 : static_cast<int>(rtl::Random(static_cast<uint32_t>(n))); };
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      // Declarators are evaluated from left to right, so the radius is drawn before the two
      // offsets that depend on it. With r = 3 the offsets are 0 to 5, and r - bx runs from 3 down
      // to -2.
      const int r = draw(4), bx = draw(2 * r), by = draw(2 * r);
      const int sx = x + r - bx, ty = y + r - by;
      // Column sx of row y is written to row ty, column x. Reading from the untouched original
      // keeps moved pixels from being moved again; a later write to the same target wins. A pixel
      // that would leave the picture is skipped, but its numbers are already used up.
      if (sx >= 0 && sx < 6 && ty >= 0 && ty < 5) expected.SetPixel(x, ty, original.Pixel(sx, y));
    }
  EXPECT_EQ(Pic(), expected);
}

TEST_F(ArtImgTest, AlphaGradientAtFullAlphaIsTheGradient) {
  Load(NonFlat());
  Img.ai_AddAlphaGradient(ui::clBlack, ui::clWhite, 100, gsRect);
  // At 100 per cent nothing of the loaded picture is left. The three rings of an 8 x 6 picture
  // step by 255 / 3 = 85, so the innermost is 170 and pure white is not reached.
  EXPECT_EQ(Grays(Pic()), Map({"00000000", "01111110", "01222210", "01222210", "01111110", "00000000"}, {0, 85, 170}));
}

TEST_F(ArtImgTest, InterlacedLinesAreSoftenedAndBlended) {
  // White 2 x 4, black lines on rows 0 and 2; then 0 1 0 / 1 4 1 / 0 1 0 div 8:
  // row 0: 255 / 8; row 1: (1020 + 510) / 8; row 2: 510 / 8; row 3: (255 + 510 + 1020) / 8.
  Load(FromGray(2, 4, std::vector<int>(8, 255)));
  Img.ai_Interlaced(ui::clBlack, 1, 1, 100);
  // The ring repeats the border rows: above row 0 lies black, below row 3 lies white. The weights
  // add up to 8, so an all-white neighbourhood would stay 255, and the divisions drop the fraction
  // (255 / 8 = 31).
  EXPECT_EQ(Grays(Pic()), std::vector<int>({31, 31, 191, 191, 63, 63, 223, 223}));
  // Alpha 50: half way from white, 255 - Round(224 / 2) = 143 on row 0.
  Load(FromGray(2, 4, std::vector<int>(8, 255)));
  Img.ai_Interlaced(ui::clBlack, 1, 1, 50);
  EXPECT_EQ(Pic().Pixel(0, 0), ui::RGB(143, 143, 143));
}

TEST_F(ArtImgTest, SimpleFrameFollowsTheMask) {
  // Frame colour black over a gray 200 picture at full alpha: each byte is
  // Round(200 x m / 255) of the mask (0, 63, 127, 191, 255 give 0, 49, 100, 150, 200).
  Load(FromGray(8, 8, std::vector<int>(64, 200)));
  Img.ai_AddSimpleFrame(2, 100, ui::clBlack, gsRect);
  // The mask is white inside, which selects the picture, and dark at the corners, which selects
  // the frame colour. As that colour is black, the result is the mask scaled to 200.
  EXPECT_EQ(Grays(Pic()), Map({"00111100", "02233220", "12444421", "13444431", "13444431", "12444421", "02233220",
                               "00111100"},
                              {0, 49, 100, 150, 200}));
  // Alpha 0 moves 1 per cent toward that.
  Load(FromGray(8, 8, std::vector<int>(64, 200)));
  Img.ai_AddSimpleFrame(2, 0, ui::clBlack, gsRect);
  // The full-strength frame is 0 here, so one per cent takes off Round(200 / 100) = 2. The middle
  // already equals its target and does not move.
  EXPECT_EQ(Pic().Pixel(0, 0), ui::RGB(198, 198, 198));
  EXPECT_EQ(Pic().Pixel(4, 4), ui::RGB(200, 200, 200));
}

TEST_F(ArtImgTest, GradientBitmapAndArtisticFramesKeepTheInsideAndPaintTheEdge) {
  const TBitmap inside = FromGray(8, 8, std::vector<int>(64, 200));
  // Gradient frame: the corner is the source colour (soften keeps it: its cross is ring 0).
  Load(inside);
  Img.ai_AddGradientFrame(2, 100, ui::RGB(10, 20, 30), ui::clWhite, gsRect, false);
  EXPECT_EQ(Pic().Pixel(0, 0), ui::RGB(10, 20, 30));
  EXPECT_EQ(Pic().Pixel(4, 4), ui::RGB(200, 200, 200));
  // Bitmap frame: the tile at the corner, the picture inside, blends between.
  const TBitmap tile = FromTriples(2, 1, {0, 0, 255, 255, 0, 0});
  Load(inside);
  Img.ai_AddBitmapFrame(tile, 2, 100, gsRect, false);
  // The tile's first pixel is stored as blue 0, green 0, red 255, and tiling starts at the top
  // left corner.
  EXPECT_EQ(Pic().Pixel(0, 0), ui::clRed);
  EXPECT_EQ(Pic().Pixel(4, 4), ui::RGB(200, 200, 200));
  // (2, 0) has mask 63 over tile pixel 0 (red): 255 - Round(55 x 63 / 255) = 241 and
  // Round(200 x 63 / 255) = 49.
  EXPECT_EQ(Pic().Pixel(2, 0), ui::RGB(241, 49, 49));
  // Artistic frame: the texture at the corner (drawn from the same seed), the picture inside.
  Load(inside);
  rtl::RandSeed(11);
  Img.ai_AddArtisticFrame(2, 100, gsRect, ftForest, false);
  rtl::RandSeed(11);
  // Matches because the frame draws its texture at the full size of the picture, starting from the
  // freshly seeded generator. A draw made before the texture would break this comparison.
  const TBitmap texture = artimg::FrameTexture(ftForest, 8, 8);
  EXPECT_EQ(Pic().Pixel(0, 0), texture.Pixel(0, 0));
  EXPECT_EQ(Pic().Pixel(7, 7), texture.Pixel(7, 7));
  EXPECT_EQ(Pic().Pixel(4, 4), ui::RGB(200, 200, 200));
}

TEST_F(ArtImgTest, FeatheringRampsTheMaskAcrossTheFrame) {
  const TBitmap inside = FromGray(12, 12, std::vector<int>(144, 200));
  Load(inside);
  // A one-pixel black tile makes the frame uniformly black, so each byte is the mask's share of
  // 200 and the ramp can be read straight from the picture.
  Img.ai_AddBitmapFrame(FromGray(1, 1, {0}), 4, 100, gsRect, true);
  // Along row 6 the picture fades in from the edge: strictly rising up to the middle.
  for (int x = 0; x < 4; ++x) EXPECT_LT(ui::GetRValue(Pic().Pixel(x, 6)), ui::GetRValue(Pic().Pixel(x + 1, 6))) << x;
  EXPECT_EQ(Pic().Pixel(6, 6), ui::RGB(200, 200, 200));
}

TEST_F(ArtImgTest, BrushStrokesAtFullAlphaAreTheTexture) {
  Load(NonFlat());
  rtl::RandSeed(8);
  Img.ai_DrawBrushStrokes(ui::clRed, ui::clWhite, 3, 10, 5, 4, 6, 20, bsdRight, 100);
  rtl::RandSeed(8);
  // The method takes its numbers in the reverse order of StrokeTexture: 3, 10, 5, 4, 6, 20 arrive
  // there as 20, 6, 4, 5, 10, 3. All six differ, so two swapped arguments would show up here.
  EXPECT_EQ(Pic(), artimg::StrokeTexture(ui::clRed, ui::clWhite, bsdRight, 20, 6, 4, 5, 10, 3, 8, 6));
  // Below 100, a blend toward it.
  Load(NonFlat());
  rtl::RandSeed(8);
  // The same seed gives the same texture, so the one difference from the run above is the alpha.
  Img.ai_DrawBrushStrokes(ui::clRed, ui::clWhite, 3, 10, 5, 4, 6, 20, bsdRight, 99);
  rtl::RandSeed(8);
  const TBitmap s = artimg::StrokeTexture(ui::clRed, ui::clWhite, bsdRight, 20, 6, 4, 5, 10, 3, 8, 6);
  EXPECT_EQ(Pic(), artimg::Blend(NonFlat(), s, 99));
}

TEST_F(ArtImgTest, PencilDrawingTakesTheDarkStrokesWhereThePictureIsBlackAndWhiteElsewhere) {
  // Black stays black through contrast and both posterizes, so the mask gives the first
  // texture: gray strokes falling right, smeared by 0 1 0 / 0 2 0 / 0 1 0 div 4.
  Load(FromGray(20, 12, std::vector<int>(240, 0)));
  rtl::RandSeed(17);
  Img.ai_PencilDrawing(10, 150);
  rtl::RandSeed(17);
  // The zero after 80 is the deviation per colour channel. With it at 0 the three channels of a
  // stroke vary together, which keeps the strokes gray.
  TBitmap s1 = artimg::StrokeTexture(ui::RGB(50, 50, 50), ui::clWhite, bsdLeft, 30, 80, 0, 10, 80, 2, 20, 12);
  // The weights add up to the divisor 4, so flat areas keep their brightness while strokes are
  // smeared up and down but not sideways.
  artimg::KernelEngine(s1, {0, 1, 0, 0, 2, 0, 0, 1, 0}, 4, 0, 0, 0);
  EXPECT_EQ(Pic(), s1);
  // White stays white (posterize 150 of 255 gives 300, clamped), so the second texture shows:
  // white strokes darkened by up to the colour deviation, on white.
  Load(FromGray(20, 12, std::vector<int>(240, 255)));
  rtl::RandSeed(17);
  Img.ai_PencilDrawing(10, 150);
  rtl::RandSeed(17);
  // Drawn for its random numbers alone and then dropped: the effect makes the dark texture first,
  // so the second one starts where this call leaves the generator.
  artimg::StrokeTexture(ui::RGB(50, 50, 50), ui::clWhite, bsdLeft, 30, 80, 0, 10, 80, 2, 20, 12);
  TBitmap s2 = artimg::StrokeTexture(ui::clWhite, ui::clWhite, bsdCross, 30, 80, 0, 10, 80, 2, 20, 12);
  artimg::KernelEngine(s2, {0, 1, 0, 0, 2, 0, 0, 1, 0}, 4, 0, 0, 0);
  EXPECT_EQ(Pic(), s2);
  // Guards the comparison above: if the strokes came out pure white, both pictures would be blank
  // and would match without showing anything.
  EXPECT_NE(Grays(Pic()), std::vector<int>(240, 255));
}

TEST_F(ArtImgTest, MonoBrushDrawingTakesTheDarkBrushOnBlackAndTheLightOnWhite) {
  const ui::TColor brush = 12615680;  // red 0, green 128, blue 192
  // The weights add up to 2 with divisor 1, so a flat area doubles in brightness (92 becomes 184)
  // and clamps at 255, while horizontal edges stand out as relief.
  const TKernel relief = {0, -2, 0, 0, 2, 0, 0, 2, 0};
  // Black: 0 + 50, then contrast 20 (d = 77 x 200 div 255 = 60) gives 0: the dark texture.
  Load(FromGray(20, 12, std::vector<int>(240, 0)));
  rtl::RandSeed(23);
  Img.ai_MonoBrushDrawing(brush, ui::clWhite, 3, 30, 40);
  rtl::RandSeed(23);
  // The dark brush is the given colour less 100 per channel: red clamps at 0, 128 gives 28 and 192
  // gives 92. It has to be drawn before the light one, as in the effect, because both use the same
  // run of random numbers.
  TBitmap dark = artimg::StrokeTexture(ui::RGB(0, 28, 92), ui::clWhite, bsdCross, 20, 50, 40, 7, 30, 8, 20, 12);
  // The light brush adds 100 per channel instead; blue would be 292 and clamps to 255.
  TBitmap light = artimg::StrokeTexture(ui::RGB(100, 228, 255), ui::clWhite, bsdCross, 20, 50, 40, 7, 30, 8, 20, 12);
  artimg::KernelEngine(dark, relief, 1, 0, 0, 0);
  artimg::KernelEngine(light, relief, 1, 0, 0, 0);
  EXPECT_EQ(Pic(), dark);
  // White stays white: the light texture.
  Load(FromGray(20, 12, std::vector<int>(240, 255)));
  rtl::RandSeed(23);
  Img.ai_MonoBrushDrawing(brush, ui::clWhite, 3, 30, 40);
  // The light texture computed above still applies, because this run starts from the same seed and
  // draws the dark texture before it.
  EXPECT_EQ(Pic(), light);
}

TEST_F(ArtImgTest, TileBitmapFillsTheOutputAndLeavesThePicture) {
  Load(NonFlat());
  TBitmap out(5, 3);
  // The size of the output decides the area to fill; the 2 x 2 tile is cut off at the right and
  // bottom of 5 x 3.
  Img.ai_TileBitmap(out, FromGray(2, 2, {1, 2, 3, 4}));
  EXPECT_EQ(Grays(out), std::vector<int>({1, 2, 1, 2, 1, 3, 4, 3, 4, 3, 1, 2, 1, 2, 1}));
  EXPECT_EQ(Pic(), NonFlat());
}

TEST_F(ArtImgTest, EffectsMakeThirtyTwoBitPicturesTwentyFourBitAndTellThePicture) {
  TBitmap wide = NonFlat();
  wide.SetPixelFormat(ui::pf32bit);
  Load(wide);
  int changes = 0;
  // Set after Load, so that assigning the picture is not counted as a change made by the effect.
  Img.Picture().OnChange = [&] { ++changes; };
  // Adding zero leaves the colours alone, so the checks below isolate the change of pixel format
  // and the notification.
  Img.ai_ChangeRgb(0, 0, 0);
  EXPECT_EQ(Pic().PixelFormat(), ui::pf24bit);
  EXPECT_EQ(Pic(), NonFlat());
  // A lower bound, which leaves open how often one effect reports a change.
  EXPECT_GE(changes, 1);
}

// ---- every method, on any picture ----

// All 42 methods at a setting that changes a non-flat picture.
std::vector<Effect> AllEffects() {
  // Static, so the lambdas below can use it without a capture and it is still there when they run
  // after this function has returned.
  static const TBitmap frame = FromTriples(2, 2, {0, 0, 255, 0, 255, 0, 255, 0, 0, 9, 9, 9});
  return {
      {"ChangeRgb", [](TArtImg& i) { i.ai_ChangeRgb(30, -40, 50); }},
      {"AntiAlias", [](TArtImg& i) { i.ai_AntiAlias(); }},
      {"GrayScale", [](TArtImg& i) { i.ai_GrayScale(); }},
      {"Laplace", [](TArtImg& i) { i.ai_Laplace(); }},
      {"HiPass", [](TArtImg& i) { i.ai_HiPass(); }},
      {"Sharpen", [](TArtImg& i) { i.ai_Sharpen(); }},
      {"Soften", [](TArtImg& i) { i.ai_Soften(); }},
      {"SoftenLess", [](TArtImg& i) { i.ai_SoftenLess(); }},
      {"FindEdges", [](TArtImg& i) { i.ai_FindEdges(aiUp); }},
      {"Blur", [](TArtImg& i) { i.ai_Blur(); }},
      {"GaussianBlur", [](TArtImg& i) { i.ai_GaussianBlur(3); }},
      {"SplitBlur", [](TArtImg& i) { i.ai_SplitBlur(2); }},
      {"EdgeEnhance", [](TArtImg& i) { i.ai_EdgeEnhance(); }},
      {"DraftOutlines", [](TArtImg& i) { i.ai_DraftOutlines(); }},
      {"Invert", [](TArtImg& i) { i.ai_Invert(); }},
      {"Chalk", [](TArtImg& i) { i.ai_Chalk(); }},
      {"Emboss", [](TArtImg& i) { i.ai_Emboss(2, aiUpRight, false); }},
      {"RuggedRustyEmboss", [](TArtImg& i) { i.ai_RuggedRustyEmboss(aiLeft, 1, 50, true); }},
      {"TopographicalEmboss", [](TArtImg& i) { i.ai_TopographicalEmboss(aiLeft, true, 1, 50); }},
      {"CustomFilter", [](TArtImg& i) { i.ai_CustomFilter({1, 2, 1, 2, 4, 2, 1, 2, 1}, 16); }},
      {"Contrast", [](TArtImg& i) { i.ai_Contrast(40); }},
      {"Brightness", [](TArtImg& i) { i.ai_Brightness(40); }},
      {"AddColorNoise", [](TArtImg& i) { i.ai_AddColorNoise(60); }},
      {"AddMonoNoise", [](TArtImg& i) { i.ai_AddMonoNoise(60); }},
      {"Saturation", [](TArtImg& i) { i.ai_Saturation(-100); }},
      {"Mosaic", [](TArtImg& i) { i.ai_Mosaic(3); }},
      {"Solarize", [](TArtImg& i) { i.ai_Solarize(200); }},
      {"Posterize", [](TArtImg& i) { i.ai_Posterize(64); }},
      {"PencilDrawing", [](TArtImg& i) { i.ai_PencilDrawing(255, 150); }},
      {"MonoBrushDrawing", [](TArtImg& i) { i.ai_MonoBrushDrawing(12615680, ui::clWhite, 1, 255, 255); }},
      {"DrawBrushStrokes", [](TArtImg& i) { i.ai_DrawBrushStrokes(ui::clRed, ui::clWhite, 3, 10, 5, 4, 6, 20, bsdCross, 60); }},
      {"AddAlphaGradient", [](TArtImg& i) { i.ai_AddAlphaGradient(ui::clBlack, ui::clWhite, 50, gsRoundRect); }},
      {"Interlaced", [](TArtImg& i) { i.ai_Interlaced(ui::clBlack, 1, 1, 50); }},
      {"Spray", [](TArtImg& i) { i.ai_Spray(5); }},
      {"HorizontalMirror", [](TArtImg& i) { i.ai_HorizontalMirror(); }},
      {"VerticalMirror", [](TArtImg& i) { i.ai_VerticalMirror(); }},
      {"AddSimpleFrame", [](TArtImg& i) { i.ai_AddSimpleFrame(2, 50, ui::clBlack, gsRoundRect); }},
      {"AddGradientFrame", [](TArtImg& i) { i.ai_AddGradientFrame(2, 50, ui::clBlack, ui::clWhite, gsRoundRect, true); }},
      {"AddArtisticFrame", [](TArtImg& i) { i.ai_AddArtisticFrame(2, 50, gsRoundRect, ftAsphalt, false); }},
      {"AddBitmapFrame", [](TArtImg& i) { i.ai_AddBitmapFrame(frame, 2, 50, gsRoundRect, false); }},
      {"AlphaBlend", [](TArtImg& i) { i.ai_AlphaBlend(frame, 50); }},
      {"TileBitmap", [](TArtImg& i) {
         // Tiles into a copy of the picture that then becomes the picture.
         TBitmap out = i.Picture().Bitmap();
         i.ai_TileBitmap(out, frame);
         // Tiling leaves the picture alone, so without this step the sweep would find it unchanged
         // and fail. The output starts as a copy of the picture and therefore keeps the width and
         // height the later test checks.
         i.Picture().Assign(&out);
       }},
  };
}

TEST(ArtImgAll, FortyTwoMethodsEachChangeANonFlatPicture) {
  const std::vector<Effect> effects = AllEffects();
  // Catches an entry dropped from or added to the list; a new effect needs this number changed
  // along with it.
  EXPECT_EQ(effects.size(), 42u);
  const TBitmap original = NonFlat();
  for (const Effect& e : effects) {
    TArtImg img(nullptr);
    img.Picture().Assign(&original);
    // Seeding for each effect keeps its result independent of its place in the list and of how
    // many numbers the earlier ones drew.
    rtl::RandSeed(5);
    e.Apply(img);
    EXPECT_NE(Triples(img.Picture().Bitmap()), Triples(original)) << e.Name;
  }
}

TEST(ArtImgAll, FixedSeedRepeatsAndThinOrEmptyPicturesStayInside) {
  // The one-pixel sides force neighbour reads onto the border ring and cut distances and frame
  // widths down to almost nothing; 0 x 0 covers pictures without any pixels.
  for (auto [w, h] : {std::pair{64, 48}, std::pair{1, 1}, std::pair{1, 300}, std::pair{300, 1}, std::pair{0, 0}}) {
    const TBitmap original = NonFlat(w, h);
    for (const Effect& e : AllEffects()) {
      std::vector<int> runs[2];
      for (auto& run : runs) {
        // A new object for each run, so equal results show that the outcome depends on the picture
        // and the seed, not on state left by the first run.
        TArtImg img(nullptr);
        img.Picture().Assign(&original);
        rtl::RandSeed(31);
        e.Apply(img);
        EXPECT_EQ(img.Picture().Width(), w) << e.Name;
        EXPECT_EQ(img.Picture().Height(), h) << e.Name;
        run = Triples(img.Picture().Bitmap());
      }
      EXPECT_EQ(runs[0], runs[1]) << e.Name << " on " << w << "x" << h;
    }
  }
}

}  // namespace
}  // namespace films
