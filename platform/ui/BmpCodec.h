// BmpCodec: the BMP stream form of a bitmap. Reads BMP files of 1, 4, 8, 16, 24 and 32 bits
// per pixel (palettes, bit-field masks, run-length encoded 8- and 4-bit pixels, bottom-up and
// top-down rows; the 12-byte and the 40-, 52-, 56-, 108- and 124-byte info headers) and
// writes 24- or 32-bit bottom-up files with a 40-byte info header. Every size a file states is checked against the
// bytes it has before anything is read or allocated: a damaged file raises EInvalidGraphic
// SBitmapNotValid, never reads past its buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/runtime/Streams.h"
#include "platform/ui/Graphics.h"

namespace ui {

// Stored format constants (part of the file format).
constexpr int kBmpFileHeaderSize = 14;
constexpr int kBmpInfoHeaderSize = 40;
// The error of a damaged file, as a person is told it (part of the interface).
inline constexpr char16_t SBitmapNotValid[] = u"A bitkép hibás, nem tölthető be !!!";
// The largest picture read: bigger ones are refused rather than allocated.
constexpr int64_t kBmpMaxPixels = int64_t{1} << 26;

// Reads a BMP from the stream's position into `bitmap` (24 bits, or 32 for a 32-bit file);
// the stream is left after the pixel data.
void ReadBmp(rtl::TStream& stream, TBitmap& bitmap);
// Writes `bitmap` as a BMP at the stream's position.
void WriteBmp(rtl::TStream& stream, const TBitmap& bitmap);
// Reads a BMP held in memory (the fuzzing entry point).
void ReadBmpBytes(const uint8_t* data, size_t size, TBitmap& bitmap);

}  // namespace ui
