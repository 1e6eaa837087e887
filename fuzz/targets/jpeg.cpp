// JPEG pictures: any bytes read as a JPEG file give a 24-bit bitmap or EInvalidGraphic, never a
// read past the buffer or an allocation beyond the largest picture; what reads fits the frame
// after fitting.
// Input: the file's bytes.
#include <vector>

#include "app/films/PictureFile.h"
#include "app/films/PictureFit.h"
#include "fuzz/FuzzSupport.h"
#include "platform/ui/BmpCodec.h"

DOZ_FUZZ_TARGET(jpeg) {
  // Exactly the input's bytes, so that a byte read past them is reported.
  const std::vector<uint8_t> bytes(Data, Data + Size);
  ui::TBitmap bitmap;
  try {
    bitmap = films::DecodeJpegBytes(bytes.data(), bytes.size());
  } catch (const ui::EInvalidGraphic&) {
    return;
  }
  dozfuzz::Require(!bitmap.Empty(), "a JPEG that reads has pixels");
  dozfuzz::Require(static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= ui::kBmpMaxPixels,
                   "a JPEG read is no larger than the largest picture");
  dozfuzz::Require(bitmap.PixelFormat() == ui::pf24bit, "a JPEG reads as 24 bits");
  if (static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= 1 << 20) {
    const ui::TBitmap fit = films::FitWithin(bitmap, films::kFrameWidth, films::kFrameHeight);
    dozfuzz::Require(fit.Width() <= films::kFrameWidth && fit.Height() <= films::kFrameHeight,
                     "a fitted picture fits the frame");
  }
}
