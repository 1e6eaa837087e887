// TIFF pictures: any bytes read as a TIFF file give a 32-bit bitmap or EInvalidGraphic, never a
// read past the buffer or an allocation beyond the largest picture; a bitmap that reads writes
// as a BMP that reads back to the same bitmap.
// Input: the file's bytes.
#include <vector>

#include "app/films/PictureFile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/BmpCodec.h"

DOZ_FUZZ_TARGET(tiff) {
  // Exactly the input's bytes, so that a byte read past them is reported.
  const std::vector<uint8_t> bytes(Data, Data + Size);
  ui::TBitmap bitmap;
  try {
    bitmap = films::DecodeTiffBytes(bytes.data(), bytes.size(), u"fuzz.tif");
  } catch (const ui::EInvalidGraphic&) {
    return;
  }
  dozfuzz::Require(!bitmap.Empty(), "a TIFF that reads has pixels");
  dozfuzz::Require(static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= ui::kBmpMaxPixels,
                   "a TIFF read is no larger than the largest picture");
  dozfuzz::Require(bitmap.PixelFormat() == ui::pf32bit, "a TIFF reads as 32 bits");
  if (static_cast<int64_t>(bitmap.Width()) * bitmap.Height() <= 1 << 16) {
    rtl::TMemoryStream stream;
    ui::WriteBmp(stream, bitmap);
    stream.SetPosition(0);
    ui::TBitmap again;
    ui::ReadBmp(stream, again);
    dozfuzz::Require(again == bitmap, "a TIFF's bitmap reads back from its BMP");
  }
}
