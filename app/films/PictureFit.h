// PictureFit: fitting a picture into a box (the film picture frame, 166 x 170; the scanner
// window's preview, 204 x 153), keeping its aspect ratio and never leaving the box.
#pragma once
#include "platform/ui/Graphics.h"

namespace films {

// The film picture frame's box (every stored picture fits it) and the scanner preview's box.
constexpr int kFrameWidth = 166;
constexpr int kFrameHeight = 170;
constexpr int kPreviewWidth = 204;
constexpr int kPreviewHeight = 153;

struct TFitSize {
  int Width = 0;
  int Height = 0;
};

// The size a width x height picture takes in a boxWidth x boxHeight box: the larger side meets
// its bound and the other is scaled (rounded half to even, exactly); when that other side
// would leave the box, the fit goes by it instead; a square takes the box's smaller side.
// Every side of a picture that is not empty is at least 1; an empty picture stays 0 x 0.
TFitSize FittedSize(int width, int height, int boxWidth, int boxHeight);

// A new 24-bit bitmap of FittedSize with the whole source drawn stretched over it.
ui::TBitmap FitToBox(const ui::TBitmap& source, int boxWidth, int boxHeight);
// The source unchanged (format too) when it fits the box, otherwise FitToBox of it.
ui::TBitmap FitWithin(const ui::TBitmap& source, int boxWidth, int boxHeight);

}  // namespace films
