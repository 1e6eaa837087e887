#include "app/films/PictureFit.h"

#include <algorithm>
#include <cstdint>

namespace films {

namespace {

// num / den rounded half to even, for num >= 0 and den > 0.
int64_t RoundedQuotient(int64_t num, int64_t den) {
  int64_t q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && q % 2 != 0)) ++q;
  return q;
}

}  // namespace

TFitSize FittedSize(int width, int height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0) return {};
  const int64_t w = width, h = height, bw = std::max(boxWidth, 1), bh = std::max(boxHeight, 1);
  int64_t rw, rh;
  if (h > w) {
    rh = bh;
    rw = RoundedQuotient(w * bh, h);
    if (rw > bw) {  // the box is narrower than the picture's shape: fit by the width
      rw = bw;
      rh = RoundedQuotient(h * bw, w);
    }
  } else if (w > h) {
    rw = bw;
    rh = RoundedQuotient(h * bw, w);
    if (rh > bh) {  // the box is lower than the picture's shape: fit by the height
      rh = bh;
      rw = RoundedQuotient(w * bh, h);
    }
  } else {
    rw = rh = std::min(bw, bh);
  }
  return {static_cast<int>(std::max<int64_t>(rw, 1)), static_cast<int>(std::max<int64_t>(rh, 1))};
}

ui::TBitmap FitToBox(const ui::TBitmap& source, int boxWidth, int boxHeight) {
  const TFitSize size = FittedSize(source.Width(), source.Height(), boxWidth, boxHeight);
  ui::TBitmap result(size.Width, size.Height);
  result.Canvas().StretchDraw(ui::Rect(0, 0, size.Width, size.Height), source);
  return result;
}

ui::TBitmap FitWithin(const ui::TBitmap& source, int boxWidth, int boxHeight) {
  if (source.Width() <= boxWidth && source.Height() <= boxHeight) return source;
  return FitToBox(source, boxWidth, boxHeight);
}

}  // namespace films
