#include "platform/ui/BmpCodec.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// File header offsets.
constexpr size_t kFileType = 0;      // "BM"
constexpr size_t kFileSize = 2;      // 32-bit
constexpr size_t kFileOffBits = 10;  // 32-bit: where the pixels start
// Info header offsets (from the info header's start).
constexpr size_t kInfoSize = 0;
constexpr size_t kInfoWidth = 4;
constexpr size_t kInfoHeight = 8;
constexpr size_t kInfoPlanes = 12;
constexpr size_t kInfoBitCount = 14;
constexpr size_t kInfoCompression = 16;
constexpr size_t kInfoSizeImage = 20;
constexpr size_t kInfoClrUsed = 32;
constexpr size_t kInfoMasks = 40;  // red, green, blue masks of the longer headers
// The 12-byte core header.
constexpr size_t kCoreWidth = 4;
constexpr size_t kCoreHeight = 6;
constexpr size_t kCorePlanes = 8;
constexpr size_t kCoreBitCount = 10;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;

[[noreturn]] void Invalid() { throw EInvalidGraphic(SBitmapNotValid); }

// Little-endian reads bounded by the bytes at hand.
class TBytes {
 public:
  TBytes(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  size_t Size() const { return FSize; }
  uint16_t U16(size_t at) const {
    Need(at, 2);
    return static_cast<uint16_t>(FData[at] | FData[at + 1] << 8);
  }
  uint32_t U32(size_t at) const {
    Need(at, 4);
    return FData[at] | FData[at + 1] << 8 | FData[at + 2] << 16 | static_cast<uint32_t>(FData[at + 3]) << 24;
  }
  const uint8_t* At(size_t at, size_t count) const {
    Need(at, count);
    return FData + at;
  }

 private:
  void Need(size_t at, size_t count) const {
    if (at > FSize || count > FSize - at) Invalid();
  }
  const uint8_t* FData;
  size_t FSize;
};

void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A bit-field mask: where its bits are and how to scale them to 8 bits.
struct TMask {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  explicit TMask(uint32_t mask) : Mask(mask) {
    if (!mask) return;
    while (!((mask >> Shift) & 1u)) ++Shift;
    while (Shift + Bits < 32 && ((mask >> (Shift + Bits)) & 1u)) ++Bits;
  }
  uint8_t Apply(uint32_t pixel) const {
    if (!Bits) return 0;
    uint32_t v = (pixel & Mask) >> Shift;
    uint32_t max = Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
  }
};

struct THeader {
  int64_t Width = 0;
  int64_t Height = 0;
  bool TopDown = false;
  int BitCount = 0;
  uint32_t Compression = kBiRgb;
  uint32_t OffBits = 0;
  uint32_t SizeImage = 0;  // run-length encoded files: the bytes of the encoded pixels (0: unknown)
  std::vector<uint8_t> Palette;  // blue, green, red per entry
  uint32_t Masks[3] = {0, 0, 0};
};

// Reads the headers and palette from the first bytes of a file; checks every stated size.
THeader ReadHeaders(const TBytes& b) {
  THeader h;
  if (b.U16(kFileType) != 0x4D42) Invalid();
  h.OffBits = b.U32(kFileOffBits);
  size_t info = kBmpFileHeaderSize;
  uint32_t infoSize = b.U32(info + kInfoSize);
  bool core = infoSize == 12;
  if (!core && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
    Invalid();
  int planes;
  if (core) {
    h.Width = b.U16(info + kCoreWidth);
    h.Height = b.U16(info + kCoreHeight);
    planes = b.U16(info + kCorePlanes);
    h.BitCount = b.U16(info + kCoreBitCount);
  } else {
    h.Width = static_cast<int32_t>(b.U32(info + kInfoWidth));
    h.Height = static_cast<int32_t>(b.U32(info + kInfoHeight));
    planes = b.U16(info + kInfoPlanes);
    h.BitCount = b.U16(info + kInfoBitCount);
    h.Compression = b.U32(info + kInfoCompression);
    h.SizeImage = b.U32(info + kInfoSizeImage);
  }
  if (h.Height < 0) {
    h.TopDown = true;
    h.Height = -h.Height;
  }
  if (planes != 1 || h.Width <= 0 || h.Height <= 0 || h.Width > 0xFFFF || h.Height > 0xFFFF ||
      h.Width * h.Height > kBmpMaxPixels)
    Invalid();
  switch (h.BitCount) {
    case 4: case 8:
      // Run-length encoded files are stored bottom-up.
      if (h.Compression != kBiRgb && h.Compression != (h.BitCount == 8 ? kBiRle8 : kBiRle4)) Invalid();
      if (h.Compression != kBiRgb && h.TopDown) Invalid();
      break;
    case 1: case 24:
      if (h.Compression != kBiRgb) Invalid();
      break;
    case 16: case 32:
      if (h.Compression != kBiRgb && h.Compression != kBiBitFields) Invalid();
      break;
    default: Invalid();
  }
  size_t after = info + infoSize;
  if (h.Compression == kBiBitFields) {
    // The masks follow a 40-byte header; the longer headers hold them.
    size_t at = infoSize == 40 ? after : info + kInfoMasks;
    for (int i = 0; i < 3; ++i) h.Masks[i] = b.U32(at + 4 * static_cast<size_t>(i));
    if (infoSize == 40) after += 12;
  } else if (h.BitCount == 16) {
    h.Masks[0] = 0x7C00;
    h.Masks[1] = 0x03E0;
    h.Masks[2] = 0x001F;
  } else if (h.BitCount == 32) {
    h.Masks[0] = 0x00FF0000;
    h.Masks[1] = 0x0000FF00;
    h.Masks[2] = 0x000000FF;
  }
  if (h.BitCount <= 8) {
    uint32_t entries = core ? 0 : b.U32(info + kInfoClrUsed);
    uint32_t full = 1u << h.BitCount;
    if (entries == 0 || entries > full) entries = full;
    size_t entrySize = core ? 3 : 4;
    // A palette cut short by the pixel offset keeps the entries that are there.
    size_t available = h.OffBits > after ? (h.OffBits - after) / entrySize : 0;
    entries = static_cast<uint32_t>(std::min<size_t>(entries, available));
    const uint8_t* p = b.At(after, entries * entrySize);
    for (uint32_t i = 0; i < entries; ++i)
      h.Palette.insert(h.Palette.end(), p + i * entrySize, p + i * entrySize + 3);
  }
  return h;
}

int64_t StoredRowBytes(const THeader& h) { return (h.Width * h.BitCount + 31) / 32 * 4; }

bool RunLength(const THeader& h) { return h.Compression == kBiRle8 || h.Compression == kBiRle4; }

// Decodes RLE8 / RLE4 pixels starting at OffBits: encoded runs (a count and a value, RLE4's
// value holding two alternating pixels), absolute runs (padded to 16 bits), end of line, delta
// and end of bitmap. Pixels the file skips keep palette entry 0 (but the data must be long
// enough to paint every pixel with runs, see DecodePixels). A run past its row's end or
// past the image's last row, or data that ends before the end-of-bitmap mark, is invalid.
// Answers the encoded bytes read.
size_t DecodeRunLength(const THeader& h, const TBytes& b, TBitmap& result) {
  const bool four = h.Compression == kBiRle4;
  const size_t paletteEntries = h.Palette.size() / 3;
  auto put = [&](int64_t x, int64_t y, unsigned index) {
    uint8_t* out = result.ScanLine(static_cast<int>(h.Height - 1 - y)) + x * 3;
    if (index < paletteEntries) std::copy_n(&h.Palette[index * 3], 3, out);
    else std::fill_n(out, 3, 0);  // an index beyond the palette paints black
  };
  // Every row starts as palette entry 0: one row is painted and copied to the others.
  for (int64_t x = 0; x < h.Width; ++x) put(x, 0, 0);
  const uint8_t* first = result.ScanLine(static_cast<int>(h.Height - 1));
  for (int64_t y = 1; y < h.Height; ++y)
    std::copy_n(first, static_cast<size_t>(h.Width * 3), result.ScanLine(static_cast<int>(h.Height - 1 - y)));
  size_t at = h.OffBits;
  int64_t x = 0, y = 0;
  // A run of `count` pixels from the current place must stay on an existing row.
  auto room = [&](int64_t count) {
    if (y >= h.Height || x + count > h.Width) Invalid();
  };
  for (;;) {
    const uint8_t* pair = b.At(at, 2);
    at += 2;
    const unsigned count = pair[0], value = pair[1];
    if (count > 0) {
      room(count);
      for (unsigned i = 0; i < count; ++i)
        put(x++, y, four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return at - h.OffBits;
      case 2: {  // delta: right and up
        const uint8_t* delta = b.At(at, 2);
        at += 2;
        x += delta[0];
        y += delta[1];
        if (x > h.Width || y > h.Height) Invalid();
        break;
      }
      default: {  // absolute run of `value` pixels
        room(value);
        const size_t bytes = four ? (value + 1) / 2 : value;
        const uint8_t* p = b.At(at, bytes);
        for (unsigned i = 0; i < value; ++i)
          put(x++, y, four ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
        at += bytes + (bytes & 1);
        break;
      }
    }
  }
}

// Answers the bytes of pixel data read.
size_t DecodePixels(const THeader& h, const TBytes& b, TBitmap& bitmap) {
  if (RunLength(h)) {
    // Two encoded bytes paint at most 255 pixels: data that could not paint the picture it
    // declares (a few bytes claiming millions of pixels) is refused before the picture is
    // made, so the work stays bounded by the bytes at hand.
    size_t encoded = b.Size() > h.OffBits ? b.Size() - h.OffBits : 0;
    if (h.SizeImage != 0) encoded = std::min<size_t>(encoded, h.SizeImage);
    if (h.Width * h.Height > static_cast<int64_t>(encoded / 2) * 255) Invalid();
    TBitmap result(static_cast<int>(h.Width), static_cast<int>(h.Height), pf24bit);
    size_t read = DecodeRunLength(h, b, result);
    bitmap = result;
    return read;
  }
  int64_t rowBytes = StoredRowBytes(h);
  const uint8_t* pixels = b.At(h.OffBits, static_cast<size_t>(rowBytes * h.Height));
  TMask masks[3] = {TMask(h.Masks[0]), TMask(h.Masks[1]), TMask(h.Masks[2])};
  TBitmap result(static_cast<int>(h.Width), static_cast<int>(h.Height), h.BitCount == 32 ? pf32bit : pf24bit);
  int outBpp = result.BytesPerPixel();
  size_t paletteEntries = h.Palette.size() / 3;
  for (int64_t row = 0; row < h.Height; ++row) {
    const uint8_t* in = pixels + row * rowBytes;
    uint8_t* out = result.ScanLine(static_cast<int>(h.TopDown ? row : h.Height - 1 - row));
    for (int64_t x = 0; x < h.Width; ++x, out += outBpp) {
      switch (h.BitCount) {
        case 1: case 4: case 8: {
          int64_t bit = x * h.BitCount;
          unsigned index = (in[bit / 8] >> (8 - h.BitCount - bit % 8)) & ((1u << h.BitCount) - 1);
          if (index < paletteEntries) std::copy_n(&h.Palette[index * 3], 3, out);
          else std::fill_n(out, 3, 0);  // an index beyond the palette paints black
          break;
        }
        case 24: std::copy_n(in + x * 3, 3, out); break;
        case 16: case 32: {
          uint32_t v = h.BitCount == 16 ? static_cast<uint32_t>(in[x * 2] | in[x * 2 + 1] << 8)
                                        : in[x * 4] | in[x * 4 + 1] << 8 | in[x * 4 + 2] << 16 |
                                              static_cast<uint32_t>(in[x * 4 + 3]) << 24;
          out[0] = masks[2].Apply(v);
          out[1] = masks[1].Apply(v);
          out[2] = masks[0].Apply(v);
          if (outBpp == 4) out[3] = h.Compression == kBiRgb ? in[x * 4 + 3] : 0;
          break;
        }
      }
    }
  }
  bitmap = result;
  return static_cast<size_t>(rowBytes * h.Height);
}

}  // namespace

void ReadBmpBytes(const uint8_t* data, size_t size, TBitmap& bitmap) {
  TBytes bytes(data, size);
  THeader header = ReadHeaders(bytes);
  DecodePixels(header, bytes, bitmap);
}

void ReadBmp(rtl::TStream& stream, TBitmap& bitmap) {
  int64_t start = stream.Position();
  int64_t available = stream.Size() - start;
  // The headers (and a palette) sit in the first bytes; the pixels where OffBits says.
  std::vector<uint8_t> head(static_cast<size_t>(std::clamp<int64_t>(available, 0, 14 + 124 + 12 + 1024)));
  stream.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
  THeader header = ReadHeaders(TBytes(head.data(), head.size()));
  // Encoded pixels end at their end-of-bitmap mark: read what the file states, or the rest.
  int64_t end = RunLength(header)
                    ? (header.SizeImage ? std::min(available, int64_t{header.OffBits} + header.SizeImage) : available)
                    : int64_t{header.OffBits} + StoredRowBytes(header) * header.Height;
  if (end > available || end < 0) Invalid();
  std::vector<uint8_t> all(static_cast<size_t>(end));
  stream.SetPosition(start);
  stream.ReadBuffer(all.data(), end);
  size_t read = DecodePixels(header, TBytes(all.data(), all.size()), bitmap);
  stream.SetPosition(start + header.OffBits + static_cast<int64_t>(read));
}

void WriteBmp(rtl::TStream& stream, const TBitmap& bitmap) {
  int bpp = bitmap.BytesPerPixel();
  int rowBytes = bitmap.RowBytes();
  uint32_t imageSize = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(bitmap.Height());
  uint32_t offBits = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  std::vector<uint8_t> header(offBits, 0);
  PutU16(header, kFileType, 0x4D42);
  PutU32(header, kFileSize, offBits + imageSize);
  PutU32(header, kFileOffBits, offBits);
  size_t info = kBmpFileHeaderSize;
  PutU32(header, info + kInfoSize, kBmpInfoHeaderSize);
  PutU32(header, info + kInfoWidth, static_cast<uint32_t>(bitmap.Width()));
  PutU32(header, info + kInfoHeight, static_cast<uint32_t>(bitmap.Height()));
  PutU16(header, info + kInfoPlanes, 1);
  PutU16(header, info + kInfoBitCount, static_cast<uint16_t>(bpp * 8));
  PutU32(header, info + kInfoCompression, kBiRgb);
  PutU32(header, info + kInfoSizeImage, imageSize);
  stream.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  for (int y = bitmap.Height() - 1; y >= 0; --y) stream.WriteBuffer(bitmap.ScanLine(y), rowBytes);
}

}  // namespace ui
