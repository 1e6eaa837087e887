// BMP pictures: any bytes read as a BMP file give a bitmap or EInvalidGraphic, never a read past
// the buffer or an allocation beyond the largest picture; a bitmap that reads writes as a BMP
// that reads back to the same bitmap, and a film's picture loading reads it the same (or refuses
// it as too large only when it is beyond a film picture's limit).
// Input: the file's bytes.
#include <vector>

#include "app/films/PictureFile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/BmpCodec.h"

DOZ_FUZZ_TARGET(bmp) {
  // Exactly the input's bytes, so that a byte read past them is reported.
  const std::vector<uint8_t> bytes(Data, Data + Size);
  ui::TBitmap bitmap;
  try {
    ui::ReadBmpBytes(bytes.data(), bytes.size(), bitmap);
  } catch (const ui::EInvalidGraphic&) {
    return;
  }
  dozfuzz::Require(static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= ui::kBmpMaxPixels,
                   "a bitmap read is no larger than the largest picture");
  const int64_t pixels = static_cast<int64_t>(bitmap.Width()) * bitmap.Height();
  try {
    const ui::TBitmap picture = films::DecodeBmpBytes(bytes.data(), bytes.size());
    dozfuzz::Require(picture == bitmap, "a film's picture loading reads a bitmap as the platform does");
  } catch (const ui::EInvalidGraphic&) {
    dozfuzz::Require(pixels > films::kPictureMaxPixels, "a film's picture loading refuses only a too large bitmap");
  }
  rtl::TMemoryStream stream;
  ui::WriteBmp(stream, bitmap);
  stream.SetPosition(0);
  ui::TBitmap again;
  ui::ReadBmp(stream, again);
  dozfuzz::Require(again == bitmap, "a bitmap read back from its BMP is the same");
}
