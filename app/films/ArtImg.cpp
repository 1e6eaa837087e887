/*
 * Applies picture effects to the bitmap of an image control: 3x3 kernels, colour changes, noise,
 * mirrors, stroke renderings and frames. An effect takes the bitmap from Bits, which first brings
 * it to 24 bits, changes it in place or assigns a blended result to it, and ends in Done, which
 * announces the change and repaints. Compound effects such as ai_Chalk call other effects in turn,
 * so each step works on the result of the one before. The renderings and frames build textures of
 * the picture's own size and combine them with it through a mask.
 */
#include "app/films/ArtImg.h"

#include <algorithm>
#include <utility>

namespace films {

using namespace artimg;
using ui::TBitmap;
using ui::TColor;

namespace {

// Only the centre weight is set, so with divisor 1 the pixel passes unchanged and just the added
// channel offsets take effect.
const TKernel kIdentity = {0, 0, 0, 0, 1, 0, 0, 0, 0};

// Each kernel has three -1 weights on the side or corner it is named after, -2 in the centre and 1
// elsewhere. The weights sum to 0, so an even area cancels out and only differences remain.
TKernel FindEdgesKernel(TaiDirection direction) {
  switch (direction) {
    case aiLeft: return {-1, 1, 1, -1, -2, 1, -1, 1, 1};
    case aiRight: return {1, 1, -1, 1, -2, -1, 1, 1, -1};
    case aiUp: return {-1, -1, -1, 1, -2, 1, 1, 1, 1};
    case aiDown: return {1, 1, 1, 1, -2, 1, -1, -1, -1};
    case aiUpLeft: return {-1, -1, 1, -1, -2, 1, 1, 1, 1};
    case aiUpRight: return {1, -1, -1, 1, -2, -1, 1, 1, 1};
    case aiDownLeft: return {1, 1, 1, -1, -2, 1, -1, -1, 1};
    case aiDownRight: return {1, 1, 1, 1, -2, -1, 1, -1, -1};
  }
  return kIdentity;
}

// The kernel positions of emboss's (+A, -A) pair by direction.
std::pair<int, int> EmbossPair(TaiDirection direction) {
  // The two positions of a pair always add up to 8, which places them opposite each other across
  // the centre, position 4.
  switch (direction) {
    case aiLeft: return {3, 5};
    case aiRight: return {5, 3};
    case aiUp: return {1, 7};
    case aiDown: return {7, 1};
    case aiUpLeft: return {0, 8};
    case aiUpRight: return {2, 6};
    case aiDownLeft: return {6, 2};
    case aiDownRight: return {8, 0};
  }
  return {3, 5};
}

TBitmap Filled(int width, int height, TColor color) {
  TBitmap result(width, height);
  result.Canvas().Brush.Color = color;
  result.Canvas().Brush.Style = ui::bsSolid;
  result.Canvas().FillRect(ui::Rect(0, 0, width, height));
  return result;
}

// ColorToRGB comes first because a system colour has no usable channel bytes. The sum is made in
// 64 bits, so 200 + 100 reaches Clamp as 300 instead of wrapping.
TColor AddToEachByte(TColor color, int delta) {
  color = ui::ColorToRGB(color);
  return ui::RGB(Clamp(int64_t{ui::GetRValue(color)} + delta), Clamp(int64_t{ui::GetGValue(color)} + delta),
                 Clamp(int64_t{ui::GetBValue(color)} + delta));
}

}  // namespace

TArtImg::TArtImg(rtl::TComponent* owner) : ui::TImage(owner) {}

// The loops below step three bytes per pixel, so they depend on this conversion. The result refers
// to the picture's own bitmap: writing to it edits the picture.
TBitmap& TArtImg::Bits() {
  TBitmap& bitmap = Picture().Bitmap();
  To24Bits(bitmap);
  return bitmap;
}

void TArtImg::Done() {
  Picture().Changed();
  Repaint();
}

void TArtImg::Kernel(const TKernel& kernel, int divisor, int addR, int addG, int addB) {
  KernelEngine(Bits(), kernel, divisor, addR, addG, addB);
  Done();
}

// ---- colours and kernels ----

void TArtImg::ai_ChangeRgb(int R, int G, int B) { Kernel(kIdentity, 1, R, G, B); }
void TArtImg::ai_Brightness(int Amount) { Kernel(kIdentity, 1, Amount, Amount, Amount); }
// The divisor equals the sum of the weights, here 4 * 1 + 4 = 8, which keeps the brightness of
// even areas. The other kernels here with fixed weights follow this rule, except ai_Laplace and
// ai_FindEdges.
void TArtImg::ai_AntiAlias() { Kernel({0, 1, 0, 1, 4, 1, 0, 1, 0}, 8); }
void TArtImg::ai_HiPass() { Kernel({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1); }
// These weights sum to 0, so even areas go to black and only edges stay visible.
void TArtImg::ai_Laplace() { Kernel({-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1); }
void TArtImg::ai_Sharpen() { Kernel({-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8); }
void TArtImg::ai_Soften() { Kernel({2, 2, 2, 2, 0, 2, 2, 2, 2}, 16); }
void TArtImg::ai_SoftenLess() { Kernel({0, 1, 0, 1, 2, 1, 0, 1, 0}, 6); }
void TArtImg::ai_Blur() { Kernel({3, 3, 3, 3, 8, 3, 3, 3, 3}, 32); }
void TArtImg::ai_EdgeEnhance() { Kernel({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1); }
void TArtImg::ai_DraftOutlines() { Kernel({3, 0, 3, 0, -10, 0, 3, 0, 3}, 2); }
void TArtImg::ai_CustomFilter(const TKernel& FilrerArray_3x3, int Divisor) { Kernel(FilrerArray_3x3, Divisor); }
void TArtImg::ai_FindEdges(TaiDirection Direction) { Kernel(FindEdgesKernel(Direction), 1); }

void TArtImg::ai_GrayScale() {
  TBitmap& b = Bits();
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    // Gray is evaluated before fill_n writes, so it still sees the pixel's three original bytes.
    for (int x = 0; x < b.Width() * 3; x += 3) std::fill_n(row + x, 3, Gray(row + x));
  }
  Done();
}

void TArtImg::ai_Invert() {
  TBitmap& b = Bits();
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int i = 0; i < b.Width() * 3; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
  }
  Done();
}

void TArtImg::ai_SplitBlur(uint8_t Amount) {
  SplitBlur(Bits(), Amount);
  Done();
}

void TArtImg::ai_GaussianBlur(uint8_t Amount) {
  // Gives 2 to 41 passes: an Amount of 0 counts as 1, and anything above 40 as 40.
  const int passes = std::clamp<int>(Amount, 1, 40) + 1;
  TBitmap& b = Bits();
  for (int i = 0; i < passes; ++i) SplitBlur(b, 3);
  Done();
}

// The order matters, since each step feeds the next: the outlines are blurred before the emboss,
// and the edges are searched in the embossed picture. The final grey step removes any colour left
// by the edge kernel.
void TArtImg::ai_Chalk() {
  ai_DraftOutlines();
  ai_SplitBlur(2);
  ai_Emboss(2, aiUpLeft, false);
  ai_FindEdges(aiUpLeft);
  ai_GrayScale();
}

// ---- emboss ----

void TArtImg::ai_Emboss(uint8_t Amount, TaiDirection Direction, bool isColor) {
  // The opposite weights cancel on even areas. In colour mode the centre weight of 1 keeps the
  // picture there; otherwise the offset of 125 gives mid-grey, with relief lighter or darker than
  // it. Amount 2 with aiUpLeft sets k[0] = 2 and k[8] = -2.
  TKernel k = {};
  k[4] = isColor ? 1 : 0;
  auto [plus, minus] = EmbossPair(Direction);
  k[static_cast<size_t>(plus)] = Amount;
  k[static_cast<size_t>(minus)] = -Amount;
  const int add = isColor ? 0 : 125;
  Kernel(k, 1, add, add, add);
  if (!isColor) ai_GrayScale();
}

void TArtImg::ai_RuggedRustyEmboss(TaiDirection Direction, int Amount, int Roughness, bool isRusty) {
  // Noise goes in first so that the emboss turns the grain into relief.
  ai_AddMonoNoise(Roughness);
  ai_Emboss(static_cast<uint8_t>(Amount), Direction, false);
  if (isRusty) ai_ChangeRgb(80, 20, -32);
}

void TArtImg::ai_TopographicalEmboss(TaiDirection Direction, bool isColor, int Amount, int Precision) {
  // Posterizing first leaves flat steps of tone, whose borders the emboss then raises like contour
  // lines.
  ai_Posterize(Precision);
  ai_Emboss(static_cast<uint8_t>(Amount), Direction, isColor);
}

// ---- adjustments ----

void TArtImg::ai_Contrast(int Amount) {
  ContrastCore(Bits(), Amount);
  Done();
}

void TArtImg::ai_Posterize(int Amount) {
  PosterizeCore(Bits(), Amount);
  Done();
}

void TArtImg::ai_AddColorNoise(int Amount) {
  TBitmap& b = Bits();
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    // Half of Amount is subtracted to spread the noise to both sides of zero. Each byte has its
    // own draw, so the channels drift apart and the noise is coloured.
    for (int i = 0; i < b.Width() * 3; ++i) row[i] = Clamp(int64_t{row[i]} + Random(Amount) - Amount / 2);
  }
  Done();
}

void TArtImg::ai_AddMonoNoise(int Amount) {
  TBitmap& b = Bits();
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width() * 3; x += 3) {
      // One draw per pixel, shared by its three bytes, so the noise changes brightness and not
      // hue, apart from clamping.
      const int64_t r = Random(Amount) - Amount / 2;
      for (int c = x; c < x + 3; ++c) row[c] = Clamp(row[c] + r);
    }
  }
  Done();
}

void TArtImg::ai_Saturation(int Amount) {
  // The scale is in 128ths: Amount 0 gives 128/128 and changes nothing, while -128 gives 0 and
  // leaves plain grey. With Amount 64 the factor is 1.5, so bytes 200, 100, 60 with mean 120
  // become 240, 90, 30.
  const int64_t s = int64_t{Amount} + 128;
  TBitmap& b = Bits();
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width() * 3; x += 3) {
      const int64_t g = (row[x] + row[x + 1] + row[x + 2]) / 3;
      for (int c = x; c < x + 3; ++c) row[c] = Clamp(g + (row[c] - g) * s / 128);
    }
  }
  Done();
}

void TArtImg::ai_Mosaic(int Amount) {
  const int n = std::max(Amount, 1);
  TBitmap& b = Bits();
  const int w = b.Width(), h = b.Height();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    // Each pixel takes the value of its block's top left pixel: with n = 4, pixel (6, 9) copies
    // (4, 8). Working in place is sound because that corner only ever copies itself. The minimum
    // of 1 for n prevents a division by zero.
    const uint8_t* blockTop = b.ScanLine(y / n * n);
    for (int x = 0; x < w; ++x) std::copy_n(blockTop + x / n * n * 3, 3, row + x * 3);
  }
  Done();
}

void TArtImg::ai_Solarize(int Amount) {
  TBitmap& b = Bits();
  // Bright bytes are inverted in f, so 200 becomes 55, while b stays as the other half of the
  // blend. Amount is then turned from a 0 to 255 scale into a percentage: 128 gives 50.
  TBitmap f = b;
  for (int y = 0; y < f.Height(); ++y) {
    uint8_t* row = f.ScanLine(y);
    for (int i = 0; i < f.Width() * 3; ++i)
      if (row[i] >= 128) row[i] = static_cast<uint8_t>(255 - row[i]);
  }
  const int percent = static_cast<int>(RoundEven(static_cast<long double>(Amount) / 255 * 100));
  b = Blend(b, f, percent);
  Done();
}

// ---- renderings ----

void TArtImg::ai_PencilDrawing(uint8_t Density, uint8_t Inaccuracy) {
  TBitmap& b = Bits();
  const int w = b.Width(), h = b.Height();
  const int d = Density + 20;
  TBitmap s1 = StrokeTexture(ui::RGB(50, 50, 50), ui::clWhite, bsdLeft, d, 80, 0, 10, 80, 2, w, h);
  TBitmap s2 = StrokeTexture(ui::clWhite, ui::clWhite, bsdCross, d, 80, 0, 10, 80, 2, w, h);
  // Only the middle column has weights, so the strokes are smeared vertically; they sum to the
  // divisor 4, which keeps the tone.
  const TKernel smear = {0, 1, 0, 0, 2, 0, 0, 1, 0};
  KernelEngine(s1, smear, 4, 0, 0, 0);
  KernelEngine(s2, smear, 4, 0, 0, 0);
  // The mask is made from the picture itself, reduced to few tones, and decides where the
  // grey-stroked s1 and the white s2 show.
  TBitmap m = b;
  ContrastCore(m, 20);
  PosterizeCore(m, 15);
  PosterizeCore(m, Inaccuracy);
  b = MaskBlend(s1, s2, m);
  Done();
}

void TArtImg::ai_MonoBrushDrawing(TColor BrushColor, TColor CanvasColor, uint8_t BrushWidth, uint8_t Density,
                                  uint8_t Noise) {
  TBitmap& b = Bits();
  const int w = b.Width(), h = b.Height();
  // The pen runs from 5 up to a ceiling of 20, reached at BrushWidth 15; the density below runs
  // from 10 to 95.
  const int pen = std::min(BrushWidth + 5, 20);
  const TColor dark = AddToEachByte(BrushColor, -100), light = AddToEachByte(BrushColor, 100);
  const int density = Density / 3 + 10;
  TBitmap s1 = StrokeTexture(dark, CanvasColor, bsdCross, density, 50, Noise, 7, 30, pen, w, h);
  TBitmap s2 = StrokeTexture(light, CanvasColor, bsdCross, density, 50, Noise, 7, 30, pen, w, h);
  const TKernel relief = {0, -2, 0, 0, 2, 0, 0, 2, 0};
  KernelEngine(s1, relief, 1, 0, 0, 0);
  KernelEngine(s2, relief, 1, 0, 0, 0);
  TBitmap m = b;
  KernelEngine(m, kIdentity, 1, 50, 50, 50);
  ContrastCore(m, 20);
  PosterizeCore(m, 100);
  b = MaskBlend(s1, s2, m);
  Done();
}

void TArtImg::ai_DrawBrushStrokes(TColor BrushColor, TColor BackgroundColor, int maxPenWidth, int ClrDeviation,
                                  int DirDeviation, int Fancyness, int Length, int Density,
                                  TBrushStrokeDirection bsDirection, uint8_t Alpha) {
  TBitmap& b = Bits();
  TBitmap s = StrokeTexture(BrushColor, BackgroundColor, bsDirection, Density, Length, Fancyness, DirDeviation,
                            ClrDeviation, maxPenWidth, b.Width(), b.Height());
  // Alpha is a percentage here: from 100 upwards the strokes replace the picture outright.
  b = Alpha < 100 ? Blend(b, s, Alpha) : s;
  Done();
}

void TArtImg::ai_AddAlphaGradient(TColor SColor, TColor DColor, uint8_t Alpha, TaiGradShape Shape) {
  TBitmap& b = Bits();
  b = Blend(b, GradientShape(SColor, DColor, b.Width(), b.Height(), 0, Shape, false, false), Alpha);
  Done();
}

void TArtImg::ai_Interlaced(TColor LineColor, uint8_t LineWidth, uint8_t Space, uint8_t Alpha) {
  TBitmap& b = Bits();
  const int w = b.Width(), h = b.Height();
  TBitmap lines = b;
  ui::TCanvas& canvas = lines.Canvas();
  canvas.Pen.Color = LineColor;
  canvas.Pen.Width = 1;
  canvas.Pen.Style = ui::psSolid;
  const int lw = std::max<int>(LineWidth, 1), sp = std::max<int>(Space, 1);
  int y = 0;
  // The extra round covers a partial group at the bottom. With h = 102 and groups of 5 rows, 102 /
  // 5 + 1 = 21 rounds, the last starting at row 100; lines past the edge fall outside the canvas.
  for (int i = 0; i < h / (lw + sp) + 1; ++i) {
    for (int row = y; row < y + lw; ++row) {
      canvas.MoveTo(0, row);
      canvas.LineTo(w, row);
    }
    y += lw + sp;
  }
  KernelEngine(lines, {0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0, 0, 0);
  b = Blend(b, lines, Alpha);
  Done();
}

void TArtImg::ai_Spray(uint8_t Amount) {
  TBitmap& b = Bits();
  // Pixels are read from c, so one already moved is not moved again. Column and row offsets are
  // drawn separately; a position off the bitmap is skipped, and pixels that nothing lands on keep
  // their value.
  const TBitmap c = b;
  const int w = b.Width(), h = b.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = Random(Amount);
      const int bx = Random(2 * r);
      const int by = Random(2 * r);
      const int sx = x + r - bx;
      if (sx < 0 || sx >= w) continue;
      const int ty = y + r - by;
      if (ty < 0 || ty >= h) continue;
      std::copy_n(c.ScanLine(y) + sx * 3, 3, b.ScanLine(ty) + x * 3);
    }
  Done();
}

void TArtImg::ai_HorizontalMirror() {
  // Swaps rows, turning the picture upside down; the middle row of an odd height stays put.
  TBitmap& b = Bits();
  const size_t bytes = static_cast<size_t>(b.Width()) * 3;
  for (int y = 0; y < b.Height() / 2; ++y)
    std::swap_ranges(b.ScanLine(y), b.ScanLine(y) + bytes, b.ScanLine(b.Height() - 1 - y));
  Done();
}

void TArtImg::ai_VerticalMirror() {
  TBitmap& b = Bits();
  const int w = b.Width();
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    // Stops at half the width, as going on would swap the pixels back. With w = 5, 0 trades with
    // 4, 1 with 3, and 2 stays.
    for (int x = 0; x < w / 2; ++x) std::swap_ranges(row + x * 3, row + x * 3 + 3, row + (w - 1 - x) * 3);
  }
  Done();
}

// ---- frames ----

void TArtImg::Frame(const TBitmap& frame, int frmWidth, uint8_t Alpha, TaiGradShape frmShape, bool maskMode) {
  // Shared last stage of the frame effects. The mask decides where the frame covers the picture,
  // and Alpha then sets how strongly that composite shows. The frame must already have the
  // picture's size, which is why callers read Bits first.
  TBitmap& b = Bits();
  TBitmap mask = GradientShape(ui::clBlack, ui::clWhite, b.Width(), b.Height(), frmWidth, frmShape, true, maskMode);
  TBitmap composite = MaskBlend(frame, b, mask);
  b = Blend(b, composite, Alpha);
  Done();
}

void TArtImg::ai_AddSimpleFrame(int frmWidth, uint8_t Alpha, TColor frmColor, TaiGradShape frmShape) {
  const TBitmap& b = Bits();
  Frame(Filled(b.Width(), b.Height(), frmColor), frmWidth, Alpha, frmShape, true);
}

void TArtImg::ai_AddGradientFrame(int frmWidth, uint8_t Alpha, TColor SrcColor, TColor DestColor,
                                  TaiGradShape frmShape, bool Feathering) {
  const TBitmap& b = Bits();
  TBitmap frame = GradientShape(SrcColor, DestColor, b.Width(), b.Height(), frmWidth, frmShape, true, false);
  // Feathering is passed on inverted, as the mask mode of Frame; ai_AddSimpleFrame has no such
  // choice and always passes true.
  Frame(frame, frmWidth, Alpha, frmShape, !Feathering);
}

void TArtImg::ai_AddArtisticFrame(int frmWidth, uint8_t Alpha, TaiGradShape frmShape, TaiFrameType FrameType,
                                  bool Feathering) {
  const TBitmap& b = Bits();
  Frame(FrameTexture(FrameType, b.Width(), b.Height()), frmWidth, Alpha, frmShape, !Feathering);
}

void TArtImg::ai_AddBitmapFrame(const TBitmap& Bitmap, int frmWidth, uint8_t Alpha, TaiGradShape frmShape,
                                bool Feathering) {
  const TBitmap& b = Bits();
  Frame(Tile(Bitmap, b.Width(), b.Height()), frmWidth, Alpha, frmShape, !Feathering);
}

// ---- other bitmaps ----

void TArtImg::ai_AlphaBlend(const TBitmap& Bitmap, uint8_t Alpha) {
  TBitmap& b = Bits();
  b = Blend(b, Bitmap, Alpha);
  Done();
}

void TArtImg::ai_TileBitmap(TBitmap& OutputBmp, const TBitmap& InputBmp) {
  // OutputBmp keeps its size, which is read before the assignment. The control's own picture is
  // not touched, so there is no Done.
  OutputBmp = Tile(InputBmp, OutputBmp.Width(), OutputBmp.Height());
}

}  // namespace films
