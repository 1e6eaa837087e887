// PictureWriters: small JPEG and TIFF files written through libjpeg and libtiff for the picture
// tests (and the fuzz seeds). Test-only, header-only.
#pragma once
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Graphics.h"

namespace films::testing {

// A width x height picture of one colour with a different top-left pixel.
inline ui::TBitmap MarkedPicture(int width, int height, ui::TColor fill, ui::TColor topLeft) {
  ui::TBitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.SetPixel(x, y, fill);
  b.SetPixel(0, 0, topLeft);
  return b;
}

// Row y of `picture` as red, green, blue bytes.
inline std::vector<uint8_t> RgbRow(const ui::TBitmap& picture, int y) {
  std::vector<uint8_t> row(static_cast<size_t>(picture.Width()) * 3);
  for (int x = 0; x < picture.Width(); ++x) {
    const ui::TColor c = picture.Pixel(x, y);
    row[3 * x] = ui::GetRValue(c);
    row[3 * x + 1] = ui::GetGValue(c);
    row[3 * x + 2] = ui::GetBValue(c);
  }
  return row;
}

// Writes `picture` as a baseline RGB JPEG.
inline void WriteJpegFile(const std::string& path, const ui::TBitmap& picture, int quality = 95) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = static_cast<JDIMENSION>(picture.Width());
  info.image_height = static_cast<JDIMENSION>(picture.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < picture.Height(); ++y) {
    std::vector<uint8_t> row = RgbRow(picture, y);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

// Writes `picture` as an uncompressed 8-bit RGB TIFF, top row first.
inline void WriteTiffFile(const std::string& path, const ui::TBitmap& picture, uint16_t compression = COMPRESSION_NONE,
                          uint32_t rowsPerStrip = 1) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot create " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.Width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.Height()));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  for (int y = 0; y < picture.Height(); ++y) {
    std::vector<uint8_t> row = RgbRow(picture, y);
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tif);
}

// Writes a bilevel TIFF (white is 0) of one strip under a CCITT compression; `black(x, y)` says
// which pixels are black.
template <class TBlack>
inline void WriteBilevelTiffFile(const std::string& path, uint32_t width, uint32_t height, uint16_t compression,
                                 TBlack black) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot create " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<uint8_t> row((width + 7) / 8);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < width; ++x)
      if (black(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace films::testing
