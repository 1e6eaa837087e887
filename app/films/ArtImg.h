// ArtImg: the picture control that applies image effects to its own picture: colour
// adjustments, 3x3 convolution filters, emboss variants, blurs, noise, mosaic, spray,
// mirroring, pencil and brush-stroke renderings, alpha gradients, interlacing lines and four
// kinds of frames. Each effect changes the picture's bitmap in place (converted to 24 bits)
// and repaints the control; effects chain, and the result depends on their order. Effects
// with random numbers take them from the process's one seedable generator (rtl::RandSeed).
// The scanner window shows its edited picture in one such control.
#pragma once
#include "app/films/ArtImgCore.h"
#include "platform/ui/ExtCtrls.h"

namespace films {

class TArtImg : public ui::TImage {
 public:
  explicit TArtImg(rtl::TComponent* owner);

  // ---- colours ----
  // Adds (R, G, B) to every pixel (0, 0, 0 changes no colour, only makes the picture 24-bit).
  void ai_ChangeRgb(int R, int G, int B);
  void ai_AntiAlias();
  // Every pixel's three bytes become its gray (0.3 weighing blue, 0.11 red).
  void ai_GrayScale();
  void ai_Laplace();
  void ai_HiPass();
  void ai_Sharpen();
  void ai_Soften();
  void ai_SoftenLess();
  void ai_FindEdges(TaiDirection Direction);
  void ai_Blur();
  // `Amount` limited to 1..40, then Amount + 1 split blurs of distance 3.
  void ai_GaussianBlur(uint8_t Amount);
  void ai_SplitBlur(uint8_t Amount);
  void ai_EdgeEnhance();
  void ai_DraftOutlines();
  void ai_Invert();
  void ai_Chalk();

  // ---- emboss and custom kernels ----
  void ai_Emboss(uint8_t Amount, TaiDirection Direction, bool isColor);
  void ai_RuggedRustyEmboss(TaiDirection Direction, int Amount, int Roughness, bool isRusty);
  void ai_TopographicalEmboss(TaiDirection Direction, bool isColor, int Amount, int Precision);
  // The nine values k0..k8 by rows (k1 weighs the pixel above); a divisor of 0 counts as 1.
  void ai_CustomFilter(const TKernel& FilrerArray_3x3, int Divisor);

  // ---- adjustments ----
  void ai_Contrast(int Amount);
  void ai_Brightness(int Amount);
  void ai_AddColorNoise(int Amount);
  void ai_AddMonoNoise(int Amount);
  // -128 makes the picture gray, 0 leaves it.
  void ai_Saturation(int Amount);
  void ai_Mosaic(int Amount);
  void ai_Solarize(int Amount);
  void ai_Posterize(int Amount);

  // ---- renderings ----
  void ai_PencilDrawing(uint8_t Density, uint8_t Inaccuracy);
  void ai_MonoBrushDrawing(ui::TColor BrushColor, ui::TColor CanvasColor, uint8_t BrushWidth, uint8_t Density,
                           uint8_t Noise);
  void ai_DrawBrushStrokes(ui::TColor BrushColor, ui::TColor BackgroundColor, int maxPenWidth, int ClrDeviation,
                           int DirDeviation, int Fancyness, int Length, int Density,
                           TBrushStrokeDirection bsDirection, uint8_t Alpha);
  void ai_AddAlphaGradient(ui::TColor SColor, ui::TColor DColor, uint8_t Alpha, TaiGradShape Shape);
  void ai_Interlaced(ui::TColor LineColor, uint8_t LineWidth, uint8_t Space, uint8_t Alpha);
  void ai_Spray(uint8_t Amount);
  // Turns the picture upside down.
  void ai_HorizontalMirror();
  // Exchanges left and right.
  void ai_VerticalMirror();

  // ---- frames ----
  void ai_AddSimpleFrame(int frmWidth, uint8_t Alpha, ui::TColor frmColor, TaiGradShape frmShape);
  void ai_AddGradientFrame(int frmWidth, uint8_t Alpha, ui::TColor SrcColor, ui::TColor DestColor,
                           TaiGradShape frmShape, bool Feathering);
  void ai_AddArtisticFrame(int frmWidth, uint8_t Alpha, TaiGradShape frmShape, TaiFrameType FrameType,
                           bool Feathering);
  void ai_AddBitmapFrame(const ui::TBitmap& Bitmap, int frmWidth, uint8_t Alpha, TaiGradShape frmShape,
                         bool Feathering);

  // ---- other bitmaps ----
  void ai_AlphaBlend(const ui::TBitmap& Bitmap, uint8_t Alpha);
  // `OutputBmp` keeps its size and is covered with copies of `InputBmp`.
  void ai_TileBitmap(ui::TBitmap& OutputBmp, const ui::TBitmap& InputBmp);

 private:
  // The picture's bitmap, converted to 24 bits.
  ui::TBitmap& Bits();
  // Tells the picture its pixels changed and repaints.
  void Done();
  void Kernel(const TKernel& kernel, int divisor, int addR = 0, int addG = 0, int addB = 0);
  // The frame steps shared by the four frames: mask, composite, fade in.
  void Frame(const ui::TBitmap& frame, int frmWidth, uint8_t Alpha, TaiGradShape frmShape, bool maskMode);
};

}  // namespace films
