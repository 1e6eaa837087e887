/*
 * Computes new pixel bytes for 24-bit bitmaps, three per pixel in the order blue, green, red.
 * Clamp, RoundEven and Toward hold the byte arithmetic that the kernel engine, the blends and the
 * contrast and posterize cores draw on. The cores that take a non-const picture change it in
 * place, while the blends and generators return a new bitmap. GradientShape and StrokeTexture draw
 * through a canvas first; softening, masks and frame reliefs then send the drawn pixels through
 * KernelEngine. The process's random generator is the one state that lasts between calls, so the
 * order and number of Random calls decide how a stroke texture looks.
 */
#include "app/films/ArtImgCore.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/RtlRandom.h"

namespace films::artimg {

using ui::TBitmap;
using ui::TColor;

// The 64-bit parameter lets callers pass whole sums and products, which are limited here before
// they are narrowed to a byte.
uint8_t Clamp(int64_t v) {
  if (v < 1) return 0;
  if (v > 254) return 255;
  return static_cast<uint8_t>(v);
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundEven(long double v) {
  // nearbyint rounds in the default mode, to nearest with halves to even.
  return static_cast<int64_t>(std::nearbyint(v));
}

// The weights add up to 1, so equal bytes keep their value. Bytes 10, 20, 30 give 3 + 11.8 + 3.3 =
// 18.1, so 18.
uint8_t Gray(const uint8_t* pixel) {
  return Clamp(RoundEven(0.3L * pixel[0] + 0.59L * pixel[1] + 0.11L * pixel[2]));
}

// The test also keeps a negative n from turning into a huge unsigned range in the cast.
int Random(int n) { return n <= 1 ? 0 : static_cast<int>(rtl::Random(static_cast<uint32_t>(n))); }

void To24Bits(TBitmap& picture) { picture.SetPixelFormat(ui::pf24bit); }

namespace {

// Moves byte `a` toward `b` by num / den of their distance, rounding the step.
uint8_t Toward(int a, int b, long double num, long double den) {
  // Both branches round a positive step, so moving up and down are symmetric: by 25 / 100, 10
  // toward 20 gives 12 and 20 toward 10 gives 18. The result stays between a and b only while num
  // / den lies in 0..1.
  if (a < b) return static_cast<uint8_t>(a + RoundEven((b - a) * num / den));
  return static_cast<uint8_t>(a - RoundEven((a - b) * num / den));
}

TBitmap Copy24(const TBitmap& source) {
  TBitmap copy = source;
  To24Bits(copy);
  return copy;
}

}  // namespace

// Reads come from the bordered copy and writes go to the picture, so no result feeds into its
// neighbour's sum.
void KernelEngine(TBitmap& picture, const TKernel& k, int divisor, int addR, int addG, int addB) {
  To24Bits(picture);
  const int w = picture.Width(), h = picture.Height();
  if (w == 0 || h == 0) return;
  if (divisor == 0) divisor = 1;  // a zero divisor typed by the user never divides
  // The bordered copy: the picture in the middle and a one-pixel ring that repeats its edge
  // pixels (a stretched draw would put resampled, shifted edge rows there).
  TBitmap copy(w + 2, h + 2);
  // With h = 3 the copy's rows 0..4 take the picture's rows 0, 0, 1, 2, 2. The ring spares the
  // main loop any edge test.
  for (int cy = 0; cy < h + 2; ++cy) {
    const uint8_t* in = picture.ScanLine(std::clamp(cy - 1, 0, h - 1));
    uint8_t* out = copy.ScanLine(cy);
    std::copy_n(in, 3, out);
    std::copy_n(in, w * 3, out + 3);
    std::copy_n(in + (w - 1) * 3, 3, out + (w + 1) * 3);
  }
  // The addends are reordered to match the bytes of a pixel: blue first, red last.
  const int64_t add[3] = {addB, addG, addR};
  for (int y = 0; y < h; ++y) {
    const uint8_t* above = copy.ScanLine(y);
    const uint8_t* same = copy.ScanLine(y + 1);
    const uint8_t* below = copy.ScanLine(y + 2);
    uint8_t* out = picture.ScanLine(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The ring shifts the copy by one column, so picture column x sits at copy column x + 1.
        // For x = 2, c = 1 the offsets are 7, 10 and 13.
        const int l = x * 3 + c, m = l + 3, r = l + 6;  // columns x - 1, x, x + 1 of the picture
        // The products are 64-bit because custom kernels may hold large weights that would
        // overflow an int.
        int64_t s = int64_t{k[0]} * above[l] + int64_t{k[1]} * above[m] + int64_t{k[2]} * above[r] +
                    int64_t{k[3]} * same[l] + int64_t{k[4]} * same[m] + int64_t{k[5]} * same[r] +
                    int64_t{k[6]} * below[l] + int64_t{k[7]} * below[m] + int64_t{k[8]} * below[r];
        // The division truncates toward zero and comes before the addend: a sum of -7 with divisor
        // 2 and addend 128 gives -3 + 128 = 125.
        out[x * 3 + c] = Clamp(s / divisor + add[c]);
      }
  }
}

TBitmap Blend(const TBitmap& a, const TBitmap& b, int percent) {
  TBitmap result = Copy24(a);
  TBitmap other = Copy24(b);
  // A percentage of 0 acts as 1. At 1 per cent, bytes that differ by 50 or less stay as they are,
  // because the step rounds to 0.
  const int p = std::clamp(percent, 1, 100);
  // Outside the shared area the result keeps the pixels of `a`.
  const int w = std::min(result.Width(), other.Width()), h = std::min(result.Height(), other.Height());
  for (int y = 0; y < h; ++y) {
    uint8_t* out = result.ScanLine(y);
    const uint8_t* in = other.ScanLine(y);
    for (int i = 0; i < w * 3; ++i) out[i] = Toward(out[i], in[i], p, 100);
  }
  return result;
}

TBitmap MaskBlend(const TBitmap& a, const TBitmap& b, const TBitmap& mask) {
  TBitmap result = Copy24(a);
  TBitmap other = Copy24(b);
  TBitmap m = Copy24(mask);
  const int w = std::min({result.Width(), other.Width(), m.Width()});
  const int h = std::min({result.Height(), other.Height(), m.Height()});
  for (int y = 0; y < h; ++y) {
    uint8_t* out = result.ScanLine(y);
    const uint8_t* in = other.ScanLine(y);
    const uint8_t* weight = m.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // The divisor 255 makes the ends exact: gray 0 moves nothing and gray 255 lands on the byte
      // of `b`.
      const int g = Gray(weight + x * 3);
      for (int c = x * 3; c < x * 3 + 3; ++c) out[c] = Toward(out[c], in[c], g, 255);
    }
  }
  return result;
}

void ContrastCore(TBitmap& picture, int amount) {
  To24Bits(picture);
  // Positive amounts count tenfold, negative ones as given. Amount 10 gives a = 100, so byte 200
  // moves by 73 * 100 / 255 = 28 to 228 and byte 50 by 30 down to 20. Amount -255 brings every
  // byte to 127.
  const int64_t a = amount > 0 ? int64_t{10} * amount : amount;
  for (int y = 0; y < picture.Height(); ++y) {
    uint8_t* row = picture.ScanLine(y);
    for (int i = 0; i < picture.Width() * 3; ++i) {
      const int v = row[i];
      const int64_t d = std::abs(127 - v) * a / 255;
      row[i] = v > 127 ? Clamp(v + d) : Clamp(v - d);
    }
  }
}

void PosterizeCore(TBitmap& picture, int amount) {
  To24Bits(picture);
  // The lower limit of 1 prevents a division by zero. With amount 100, byte 149 becomes 100, byte
  // 150 becomes 200, and 255 rounds to 300, which Clamp cuts to 255.
  const int s = std::max<int>(Clamp(amount), 1);
  for (int y = 0; y < picture.Height(); ++y) {
    uint8_t* row = picture.ScanLine(y);
    for (int i = 0; i < picture.Width() * 3; ++i)
      row[i] = Clamp(s * RoundEven(static_cast<long double>(row[i]) / s));
  }
}

void SplitBlur(TBitmap& picture, int d) {
  To24Bits(picture);
  const int w = picture.Width(), h = picture.Height();
  if (d <= 0 || w == 0 || h == 0) return;
  // The limit keeps the edge rule's H - y and W - x inside the picture.
  d = std::min(d, std::min(w, h) - 1);
  for (int y = 0; y < h; ++y) {
    // With h = 10 and d = 3, row 8 takes row 5 as its upper row and row 10 - 8 = 2 as its lower
    // one; row 1 has no row three above and uses itself.
    const int top = y - d < 0 ? y : y - d;
    const int bottom = y + d >= h ? h - y : y + d;
    uint8_t* row = picture.ScanLine(y);
    const uint8_t* upper = picture.ScanLine(top);
    const uint8_t* lower = picture.ScanLine(bottom);
    // Rows and columns already passed hold averaged values, so changing the scan direction or
    // reading from a copy would change the effect.
    for (int x = 0; x < w; ++x) {
      const int left = (x - d < 0 ? x : x - d) * 3;
      const int right = (x + d >= w ? w - x : x + d) * 3;
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = static_cast<uint8_t>(
            (upper[left + c] + lower[left + c] + upper[right + c] + lower[right + c]) >> 2);
    }
  }
}

TBitmap Tile(const TBitmap& tile, int width, int height) {
  TBitmap result(width, height);
  // The loops below advance by the tile's own size, so an empty tile must leave here: a step of
  // zero would never end.
  if (tile.Empty()) return result;
  TBitmap t = Copy24(tile);
  for (int y = 0; y < height; y += t.Height())
    for (int x = 0; x < width; x += t.Width()) result.Canvas().Draw(x, y, t);
  return result;
}

// ---- gradient shapes ----

namespace {

// The largest number of steps a shape can take on a width x height picture (also the number
// it takes when not softened).
int ShapeSteps(TaiGradShape shape, int width, int height) {
  switch (shape) {
    case gsLeft:
    case gsRight: return width;
    case gsUp:
    case gsDown: return height;
    case gsRadUpLeft:
    case gsRadUpRight:
    case gsRadDownLeft:
    case gsRadDownRight: return std::min(width, height);
    // These shapes, gsRadUp, gsRadDown, gsRadLeft and gsRadRight among them, get half the shorter
    // side. A 100 x 60 picture gives 30 steps here, 60 for gsRadUpLeft and 100 for gsLeft.
    default: return std::min(width / 2, height / 2);
  }
}

// `m` is the inset: a larger m draws a smaller shape inside the previous one. Drawn with rising m,
// each shape leaves a rim of the one before it visible, which makes the gradient.
void DrawShape(ui::TCanvas& canvas, TaiGradShape shape, int m, int w, int h) {
  switch (shape) {
    case gsRect: canvas.Rectangle(m, m, w - m, h - m); break;
    case gsRoundRect: canvas.RoundRect(m, m, w - m, h - m, m, m); break;
    case gsEllipse: canvas.Ellipse(m, m, w - m, h - m); break;
    case gsHorizCenter: canvas.Rectangle(0, m, w, h - m); break;
    case gsVertCenter: canvas.Rectangle(m, 0, w - m, h); break;
    case gsLeft: canvas.Rectangle(m, 0, w, h); break;
    case gsRight: canvas.Rectangle(0, 0, w - m, h); break;
    case gsUp: canvas.Rectangle(0, m, w, h); break;
    case gsDown: canvas.Rectangle(0, 0, w, h - m); break;
    // The Rad shapes are ellipses that reach beyond the bitmap. This one is centred on the top
    // left corner, so a quarter of it shows.
    case gsRadUpLeft: canvas.Ellipse(m - w, m - h, w - m, h - m); break;
    case gsRadUp: canvas.Ellipse(m, m - h, w - m, h - m); break;
    case gsRadUpRight: canvas.Ellipse(m, m - h, 2 * w - m, h - m); break;
    case gsRadLeft: canvas.Ellipse(m - w, m, w - m, h - m); break;
    case gsRadRight: canvas.Ellipse(m, m, 2 * w - m, h - m); break;
    case gsRadDownLeft: canvas.Ellipse(m - w, m, w - m, 2 * h - m); break;
    case gsRadDown: canvas.Ellipse(m, m, w - m, 2 * h - m); break;
    case gsRadDownRight: canvas.Ellipse(m, m, 2 * w - m, 2 * h - m); break;
  }
}

// Pen and brush get the same colour, so a shape's outline belongs to its area.
void UseColor(ui::TCanvas& canvas, TColor color) {
  canvas.Pen.Color = color;
  canvas.Pen.Width = 1;
  canvas.Pen.Style = ui::psSolid;
  canvas.Brush.Color = color;
  canvas.Brush.Style = ui::bsSolid;
}

// k = 0 gives c1 and k = n gives c2 exactly; from 0 to 255, step 1 of 4 gives 63.75, so 64. n must
// not be 0.
uint8_t RampByte(int c1, int c2, int k, int n) {
  return Toward(c1, c2, static_cast<long double>(k) / n, 1);
}

// The five weights match the divisor 5 used with this kernel, so flat areas keep their colour.
const TKernel kSoftenKernel = {0, 1, 0, 1, 1, 1, 0, 1, 0};
// Averages the four direct neighbours without the pixel itself, with divisor 4: a black pixel with
// one white neighbour becomes 255 / 4 = 63.
const TKernel kMaskKernel = {0, 1, 0, 1, 0, 1, 0, 1, 0};

}  // namespace

TBitmap GradientShape(TColor c1, TColor c2, int width, int height, int steps, TaiGradShape shape, bool soften,
                      bool maskMode) {
  TBitmap result(std::max(width, 0), std::max(height, 0));
  if (result.Empty()) return result;
  c1 = ui::ColorToRGB(c1);
  c2 = ui::ColorToRGB(c2);
  const int limit = ShapeSteps(shape, width, height);
  // The limit first, then at least one step, so a picture too thin for the shape never
  // divides by zero steps.
  const int n = std::max(1, std::min(soften ? steps : limit, limit));
  ui::TCanvas& canvas = result.Canvas();
  UseColor(canvas, c1);
  canvas.FillRect(ui::Rect(0, 0, width, height));
  const int r1 = ui::GetRValue(c1), g1 = ui::GetGValue(c1), b1 = ui::GetBValue(c1);
  if (maskMode) {
    // Far from C1 in every byte, so softening never turns a shape pixel back into C1.
    UseColor(canvas, ui::RGB(r1 < 128 ? 255 : 0, g1 < 128 ? 255 : 0, b1 < 128 ? 255 : 0));
    // A mask needs one shape only, at the final inset.
    DrawShape(canvas, shape, n, width, height);
  } else {
    const int r2 = ui::GetRValue(c2), g2 = ui::GetGValue(c2), b2 = ui::GetBValue(c2);
    // Runs n + 1 times, so both end colours appear.
    for (int k = 0; k <= n; ++k) {
      UseColor(canvas, ui::RGB(RampByte(r1, r2, k, n), RampByte(g1, g2, k, n), RampByte(b1, b2, k, n)));
      DrawShape(canvas, shape, k, width, height);
    }
  }
  if (soften) KernelEngine(result, kSoftenKernel, 5, 0, 0, 0);
  if (maskMode) {
    const uint8_t key[3] = {static_cast<uint8_t>(b1), static_cast<uint8_t>(g1), static_cast<uint8_t>(r1)};
    for (int y = 0; y < height; ++y) {
      uint8_t* row = result.ScanLine(y);
      for (int x = 0; x < width * 3; x += 3) {
        // Whatever differs from C1 counts as shape. After softening this includes the one-pixel
        // rim that took on some of the shape's colour.
        const uint8_t v = std::equal(key, key + 3, row + x) ? 0 : 255;
        std::fill_n(row + x, 3, v);
      }
    }
    KernelEngine(result, kMaskKernel, 4, 0, 0, 0);
  }
  return result;
}

// ---- strokes ----

namespace {

// Step 4 of a stroke: its colour and pen width, with the random numbers in their order.
void StrokePen(ui::TCanvas& canvas, TColor c1, int fancyness, int clrDeviation, int maxPen) {
  // One shift shared by all three channels changes the brightness; the separate fancyness numbers
  // change the tint. A deviation of 70 gives -68..70. Each channel has a statement of its own
  // because C++ does not fix the order in which function arguments are evaluated.
  const int m = clrDeviation - 2 * Random(clrDeviation);
  const uint8_t red = Clamp(int64_t{fancyness} + ui::GetRValue(c1) + m - 2 * Random(fancyness));
  const uint8_t green = Clamp(int64_t{fancyness} + ui::GetGValue(c1) + m - 2 * Random(fancyness));
  const uint8_t blue = Clamp(int64_t{fancyness} + m + ui::GetBValue(c1) - 2 * Random(fancyness));
  canvas.Pen.Color = ui::RGB(red, green, blue);
  canvas.Pen.Width = Random(maxPen);  // 0 paints one pixel wide
}

}  // namespace

TBitmap StrokeTexture(TColor c1, TColor c2, TBrushStrokeDirection kind, int density, int length, int fancyness,
                      int dirDeviation, int clrDeviation, int maxPen, int width, int height) {
  TBitmap result(std::max(width, 0), std::max(height, 0));
  if (result.Empty()) return result;
  c1 = ui::ColorToRGB(c1);
  ui::TCanvas& canvas = result.Canvas();
  UseColor(canvas, ui::ColorToRGB(c2));
  canvas.FillRect(ui::Rect(0, 0, width, height));
  const int L = length;
  // Density counts strokes per 1000 pixels. A 200 x 100 bitmap at density 50 gives n = 1000, or
  // 500 for bsdCross, which draws two strokes a round. The loop runs n + 1 rounds, so even density
  // 0 draws.
  const int64_t n =
      int64_t{density} * std::max<int64_t>(int64_t{width} * height / 1000, 1) / (kind == bsdCross ? 2 : 1);
  for (int64_t round = 0; round <= n; ++round) {
    if (kind == bsdLeft || kind == bsdCross) {  // falling to the right
      // Starts lie between -L and the far edge, so strokes also enter from outside the left and
      // top sides.
      const int x0 = Random(L + width), y0 = Random(L + height), l = Random(L);
      canvas.MoveTo(x0 - L, y0 - L);
      // The pen's numbers are taken between those of the start and the end; moving this call
      // changes the texture that a seed gives.
      StrokePen(canvas, c1, fancyness, clrDeviation, maxPen);
      const int dy = Random(dirDeviation), dx = Random(dirDeviation);
      canvas.LineTo(x0 + l - L - dx, y0 + l - L - dy);
    }
    if (kind == bsdRight || kind == bsdCross) {  // falling to the left
      const int x0 = Random(L + width), y0 = Random(L + height), l = Random(L);
      canvas.MoveTo(x0, y0 - L);
      StrokePen(canvas, c1, fancyness, clrDeviation, maxPen);
      const int dy = Random(dirDeviation), dx = Random(dirDeviation);
      canvas.LineTo(x0 + dx - l, y0 + l - L - dy);
    }
  }
  return result;
}

// ---- artistic frames ----

namespace {

// Selects the kernel pass that follows the strokes; rfOneGray adds a gray pass to that of rfOne.
enum TRelief { rfNone, rfOne, rfOneGray, rfTwo };

struct TFrameTexture {
  TColor Stroke, Background;
  TBrushStrokeDirection Kind;
  int Density, Length, Fancyness, DirDeviation, ClrDeviation, MaxPen;
  TRelief After;
};

// Indexed by TaiFrameType; colours as (red, green, blue).
const TFrameTexture kFrameTextures[] = {
    {ui::RGB(0, 128, 0), ui::RGB(0, 128, 128), bsdCross, 200, 50, 10, 0, 70, 3, rfNone},            // ftForest
    {ui::RGB(128, 128, 128), ui::RGB(128, 128, 128), bsdCross, 255, 0, 0, 20, 20, 4, rfOneGray},    // ftAsphalt
    {ui::RGB(194, 226, 245), ui::RGB(255, 255, 255), bsdCross, 50, 30, 0, 50, 100, 5, rfNone},      // ftFrost
    {ui::RGB(255, 0, 0), ui::RGB(255, 128, 128), bsdCross, 100, 30, 160, 0, 50, 5, rfNone},         // ftRedChaos
    {ui::RGB(0, 0, 0), ui::RGB(255, 255, 255), bsdCross, 100, 30, 100, 0, 50, 5, rfNone},           // ftDarkChaos
    {ui::RGB(255, 255, 255), ui::RGB(255, 255, 255), bsdCross, 100, 30, 100, 0, 50, 5, rfNone},     // ftLightChaos
    {ui::RGB(255, 255, 255), ui::RGB(219, 238, 247), bsdCross, 255, 5, 0, 0, 5, 2, rfTwo},          // ftPaper
    {ui::RGB(255, 255, 255), ui::RGB(234, 234, 234), bsdCross, 255, 3, 0, 0, 10, 3, rfTwo},         // ftWall
    {ui::RGB(255, 128, 0), ui::RGB(255, 128, 64), bsdCross, 255, 5, 0, 0, 10, 10, rfTwo},           // ftOrangeSkin
    {ui::RGB(255, 255, 255), ui::RGB(0, 0, 0), bsdCross, 255, 20, 0, 0, 40, 1, rfOne},              // ftRugged
    {ui::RGB(255, 255, 255), ui::RGB(190, 222, 239), bsdCross, 255, 4, 0, 2, 15, 2, rfNone},        // ftSnow
    {ui::RGB(132, 132, 255), ui::RGB(198, 204, 244), bsdLeft, 255, 10, 0, 0, 70, 1, rfNone},        // ftRain
    {ui::RGB(132, 132, 255), ui::RGB(198, 204, 244), bsdCross, 255, 1, 50, 0, 70, 10, rfNone},      // ftColdPoints
    {ui::RGB(255, 128, 128), ui::RGB(255, 0, 0), bsdCross, 255, 1, 50, 0, 70, 10, rfNone},          // ftHotPoints
    {ui::RGB(255, 128, 128), ui::RGB(255, 128, 128), bsdCross, 255, 1, 0, 0, 10, 15, rfOne},        // ftRock
};

// The weights sum to 0, so flat areas give 0 and the caller adds 128 to centre them. Left 100 and
// right 110 give 20 + 128 = 148.
const TKernel kRelief1 = {0, 0, 0, -2, 0, 2, 0, 0, 0};
// The middle weight of 1 keeps the pixel's own colour, so no addend is needed.
const TKernel kRelief2 = {0, 0, 0, -2, 1, 2, 0, 0, 0};

}  // namespace

TBitmap FrameTexture(TaiFrameType type, int width, int height) {
  // The table is indexed by the enum value, so its rows must stay in the order of TaiFrameType. A
  // value out of range takes the first or last row.
  const TFrameTexture& t = kFrameTextures[std::clamp<int>(type, ftForest, ftRock)];
  TBitmap result = StrokeTexture(t.Stroke, t.Background, t.Kind, t.Density, t.Length, t.Fancyness,
                                 t.DirDeviation, t.ClrDeviation, t.MaxPen, width, height);
  switch (t.After) {
    case rfNone: break;
    case rfOne:
    case rfOneGray: KernelEngine(result, kRelief1, 1, 128, 128, 128); break;
    case rfTwo: KernelEngine(result, kRelief2, 1, 0, 0, 0); break;
  }
  if (t.After == rfOneGray)
    for (int y = 0; y < result.Height(); ++y) {
      uint8_t* row = result.ScanLine(y);
      // Gray is evaluated as an argument, before fill_n overwrites the bytes it reads.
      for (int x = 0; x < result.Width() * 3; x += 3) std::fill_n(row + x, 3, Gray(row + x));
    }
  return result;
}

}  // namespace films::artimg
