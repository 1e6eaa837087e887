// ArtImgCore: the pixel rules and building blocks that the image effects of TArtImg share:
// clamping, rounding, the gray weight, the effects' random numbers, the 3x3 kernel engine,
// blends, the contrast and posterize cores, split blur, tiling, the gradient shape generator,
// the stroke texture generator and the artistic frame textures.
// Pictures are 24-bit bitmaps (blue, green, red per pixel, row 0 at the top); every core that
// takes a picture converts it to 24 bits first. Shapes and lines go through the bitmap's
// canvas only, so the pixels never depend on a rendering library's anti-aliasing.
#pragma once
#include <array>
#include <cstdint>

#include "platform/ui/Graphics.h"

namespace films {

enum TaiDirection { aiLeft, aiRight, aiUp, aiDown, aiUpLeft, aiUpRight, aiDownLeft, aiDownRight };
enum TaiGradShape {
  gsRect, gsRoundRect, gsEllipse, gsHorizCenter, gsVertCenter, gsLeft, gsRight, gsUp, gsDown,
  gsRadUpLeft, gsRadUp, gsRadUpRight, gsRadLeft, gsRadRight, gsRadDownLeft, gsRadDown, gsRadDownRight
};
enum TBrushStrokeDirection { bsdLeft, bsdRight, bsdCross };
enum TaiFrameType {
  ftForest, ftAsphalt, ftFrost, ftRedChaos, ftDarkChaos, ftLightChaos, ftPaper, ftWall,
  ftOrangeSkin, ftRugged, ftSnow, ftRain, ftColdPoints, ftHotPoints, ftRock
};

// A 3x3 kernel k0..k8 written by rows: k0..k2 weigh the row above, k6..k8 the row below.
using TKernel = std::array<int, 9>;

namespace artimg {

// ---- shared rules ----
// 0 below 1, 255 above 254, the value otherwise.
uint8_t Clamp(int64_t v);
// Rounds half to the even neighbour, in extended precision.
int64_t RoundEven(long double v);
// Round(0.3 x byte 0 + 0.59 x byte 1 + 0.11 x byte 2) of a 24-bit pixel (0.3 weighs blue).
uint8_t Gray(const uint8_t* pixel);
// 0 .. n - 1 from the process's one seedable generator; n <= 1 gives 0 and takes no number.
int Random(int n);
// Converts a picture to 24 bits per pixel in place.
void To24Bits(ui::TBitmap& picture);

// ---- the cores ----
// The 3x3 kernel over a (W + 2) x (H + 2) copy whose border ring repeats the edge pixels;
// each byte becomes Clamp(sum div divisor + addend). A divisor of 0 counts as 1.
void KernelEngine(ui::TBitmap& picture, const TKernel& kernel, int divisor, int addR, int addG, int addB);
// A 24-bit copy of `a` whose bytes move `percent` per cent (limited to 1..100) toward `b`'s,
// over the area both share.
ui::TBitmap Blend(const ui::TBitmap& a, const ui::TBitmap& b, int percent);
// A 24-bit copy of `a` whose bytes move toward `b` by the gray of `mask` (black keeps `a`,
// white gives `b`), over the area all three share.
ui::TBitmap MaskBlend(const ui::TBitmap& a, const ui::TBitmap& b, const ui::TBitmap& mask);
void ContrastCore(ui::TBitmap& picture, int amount);
void PosterizeCore(ui::TBitmap& picture, int amount);
// Averages four pixels `d` away diagonally, in place (reads see the values written).
void SplitBlur(ui::TBitmap& picture, int d);
// A new 24-bit bitmap of the given size covered with copies of `tile` from the top left.
ui::TBitmap Tile(const ui::TBitmap& tile, int width, int height);

// The gradient shape generator: `steps` shapes from c1 toward c2, or in mask mode a
// black-and-white mask whose black lies outside the shape at inset `steps`.
ui::TBitmap GradientShape(ui::TColor c1, ui::TColor c2, int width, int height, int steps,
                          TaiGradShape shape, bool soften, bool maskMode);
// The stroke texture generator: strokes of `c1` on `c2`, drawn with the random numbers taken
// in a fixed order (so a fixed seed gives a fixed texture).
ui::TBitmap StrokeTexture(ui::TColor c1, ui::TColor c2, TBrushStrokeDirection kind, int density, int length,
                          int fancyness, int dirDeviation, int clrDeviation, int maxPen, int width, int height);
// The texture of an artistic frame.
ui::TBitmap FrameTexture(TaiFrameType type, int width, int height);

}  // namespace artimg
}  // namespace films
