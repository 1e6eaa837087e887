#include "app/films/PictureFit.h"

#include <gtest/gtest.h>

namespace films {
namespace {

TEST(PictureFit, SizesStayInTheBoxAndRoundHalvesToEven) {
  struct Case {
    int W, H, BoxW, BoxH, OutW, OutH;
  };
  const Case cases[] = {
      {167, 100, 166, 170, 166, 99},   // 99.4
      {333, 340, 166, 170, 166, 170},  // 166.5 gives the even 166
      {331, 340, 166, 170, 166, 170},  // 165.5 gives the even 166
      {300, 200, 166, 170, 166, 111},  // 110.67
      {300, 301, 166, 170, 166, 167},  // 169.4 would leave the box: fit by the width
      {400, 350, 204, 153, 175, 153},  // 178.5 would leave the box: fit by the height
      {800, 600, 204, 153, 204, 153},
      {200, 200, 166, 170, 166, 166},  // a square takes the smaller side
      {200, 200, 204, 153, 153, 153},
      {100, 120, 204, 153, 128, 153},  // 127.5 gives 128
      {5000, 1, 166, 170, 166, 1},     // never thinner than one pixel
      {0, 10, 166, 170, 0, 0},
  };
  for (const Case& c : cases) {
    const TFitSize s = FittedSize(c.W, c.H, c.BoxW, c.BoxH);
    EXPECT_EQ(s.Width, c.OutW) << c.W << "x" << c.H;
    EXPECT_EQ(s.Height, c.OutH) << c.W << "x" << c.H;
  }
}

TEST(PictureFit, DrawsTheWholeSourceStretched) {
  ui::TBitmap source(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) source.SetPixel(x, y, x < 2 ? ui::clRed : ui::clBlue);
  source.SetPixelFormat(ui::pf32bit);
  const ui::TBitmap fit = FitToBox(source, 2, 2);
  ASSERT_EQ(fit.Width(), 2);
  ASSERT_EQ(fit.Height(), 1);
  EXPECT_EQ(fit.PixelFormat(), ui::pf24bit);
  EXPECT_EQ(fit.Pixel(0, 0), ui::clRed);
  EXPECT_EQ(fit.Pixel(1, 0), ui::clBlue);
  EXPECT_TRUE(FitToBox(ui::TBitmap(), 166, 170).Empty());
}

}  // namespace
}  // namespace films
