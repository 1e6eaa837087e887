// Small pictures for the image-effect tests: built from byte lists or gray maps, and read
// back as bytes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Graphics.h"

namespace films::testing {

// A 24-bit picture from (blue, green, red) triples, rows from the top.
inline ui::TBitmap FromTriples(int width, int height, const std::vector<int>& bgr) {
  ui::TBitmap b(width, height);
  EXPECT_EQ(bgr.size(), static_cast<size_t>(width * height * 3));
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width * 3; ++i) b.ScanLine(y)[i] = static_cast<uint8_t>(bgr[static_cast<size_t>(y * width * 3 + i)]);
  return b;
}

// A gray picture: every pixel's three bytes hold its value.
inline ui::TBitmap FromGray(int width, int height, const std::vector<int>& values) {
  std::vector<int> bgr;
  for (int v : values) bgr.insert(bgr.end(), {v, v, v});
  return FromTriples(width, height, bgr);
}

// The picture's (blue, green, red) bytes, rows from the top, without row padding.
inline std::vector<int> Triples(const ui::TBitmap& b) {
  std::vector<int> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      for (int c = 0; c < 3; ++c) out.push_back(b.ScanLine(y)[x * b.BytesPerPixel() + c]);
  return out;
}

// The first byte of every pixel (for gray pictures), rows from the top; fails for a pixel
// that is not gray.
inline std::vector<int> Grays(const ui::TBitmap& b) {
  std::vector<int> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.ScanLine(y) + x * b.BytesPerPixel();
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << x << "," << y << " is not gray";
      out.push_back(p[0]);
    }
  return out;
}

// A gray map written as rows of characters: each character is looked up in `levels`
// ('0' -> levels[0], '1' -> levels[1], ...).
inline std::vector<int> Map(const std::vector<std::string>& rows, const std::vector<int>& levels) {
  std::vector<int> out;
  for (const std::string& row : rows)
    for (char ch : row) out.push_back(levels.at(static_cast<size_t>(ch - '0')));
  return out;
}

// An 8 x 6 picture in which no two neighbouring bytes are equal.
inline ui::TBitmap NonFlat(int width = 8, int height = 6) {
  ui::TBitmap b(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixel(x, y, ui::RGB(static_cast<uint8_t>(20 + 29 * x + 7 * y), static_cast<uint8_t>(200 - 23 * y + 3 * x),
                               static_cast<uint8_t>((x * 53 + y * 31) % 256)));
  return b;
}

}  // namespace films::testing
