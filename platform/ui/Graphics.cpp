/*
 * Stores pixels, loads and saves pictures by file extension, and draws shapes in software. Pixel
 * rows lie in one buffer, and the canvas writes to it through SetPixel, which resolves system
 * colours and drops points outside the bitmap. Rectangles, rounded rectangles and ellipses share
 * one path: RoundRect or Ellipse supplies an inside test built on InRoundRect, and PaintShape uses
 * it to tell outline from fill. TPicture owns one graphic at a time, and replacing it through
 * SetGraphic fires OnChange.
 */
#include "platform/ui/Graphics.h"

#include <algorithm>
#include <map>

#include "platform/ui/BmpCodec.h"

namespace ui {

// A negative value is a system colour whose low byte selects the entry: 0x8000000F gives the
// button-face grey. Entries not listed come out black.
TColor ColorToRGB(TColor color) {
  if (color >= 0) return color;
  switch (static_cast<uint32_t>(color) & 0xFF) {
    case 0x05: return clWhite;                // window background
    case 0x08: return clBlack;                // window text
    case 0x0F: return RGB(0xF0, 0xF0, 0xF0);  // button face
    case 0x18: return RGB(0xFF, 0xFF, 0xE1);  // info-tip background
    default: return clBlack;
  }
}

// ---- TGraphic ----

void TGraphic::LoadFromFile(const String& fileName) {
  rtl::TFileStream stream(fileName, rtl::fmOpenRead);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const String& fileName) const {
  rtl::TFileStream stream(fileName, rtl::fmCreate);
  SaveToStream(stream);
}

// ---- TBitmap ----

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) : FFormat(format) { SetSize(width, height); }

// The canvas is not copied, because it is bound to the other bitmap; the copy makes its own on
// first use.
TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(), FWidth(other.FWidth), FHeight(other.FHeight), FFormat(other.FFormat), FPixels(other.FPixels) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  FWidth = other.FWidth;
  FHeight = other.FHeight;
  FFormat = other.FFormat;
  FPixels = other.FPixels;
  return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : TGraphic(), FWidth(other.FWidth), FHeight(other.FHeight), FFormat(other.FFormat),
      FPixels(std::move(other.FPixels)) {
  // The size must drop to zero along with the pixels, or the emptied bitmap would claim rows it no
  // longer has.
  other.FWidth = other.FHeight = 0;
  other.FPixels.clear();
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this == &other) return *this;
  FWidth = other.FWidth;
  FHeight = other.FHeight;
  FFormat = other.FFormat;
  FPixels = std::move(other.FPixels);
  other.FWidth = other.FHeight = 0;
  other.FPixels.clear();
  return *this;
}

TBitmap::~TBitmap() = default;

int TBitmap::RowBytesFor(int width, TPixelFormat format) {
  int bpp = format == pf32bit ? 4 : 3;
  // Rounds a row up to a multiple of four bytes: five 24-bit pixels take 15 bytes, and (15 + 3) /
  // 4 * 4 gives 16.
  return (width * bpp + 3) / 4 * 4;
}

void TBitmap::SetSize(int width, int height) {
  // Multiplied in 64 bits, since 70000 x 70000 would overflow an int and could slip past the
  // limit.
  if (width < 0 || height < 0 || int64_t{width} * height > kBmpMaxPixels)
    throw EInvalidGraphic(u"Invalid bitmap size");
  if (width == FWidth && height == FHeight) return;
  int newRow = RowBytesFor(width, FFormat);
  // Pixels gained by growing start white. The members change only after this allocation, so a
  // failure leaves the bitmap as it was.
  std::vector<uint8_t> pixels(static_cast<size_t>(newRow) * static_cast<size_t>(height), 0xFF);
  int keepRows = std::min(height, FHeight);
  // Row lengths differ between the old and new buffers, so rows are copied one by one: widening
  // 24-bit rows from 2 to 3 pixels copies 6 bytes from rows of 8 into rows of 12.
  int keepBytes = std::min(width, FWidth) * BytesPerPixel();
  for (int y = 0; y < keepRows; ++y)
    std::copy_n(&FPixels[static_cast<size_t>(y) * static_cast<size_t>(RowBytes())], keepBytes,
                &pixels[static_cast<size_t>(y) * static_cast<size_t>(newRow)]);
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FFormat) return;
  TBitmap converted(FWidth, FHeight, format);
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* in = ScanLine(y);
    uint8_t* out = converted.ScanLine(y);
    for (int x = 0; x < FWidth; ++x) {
      // Both formats begin a pixel with blue, green and red, so three bytes carry over unchanged.
      std::copy_n(in + x * BytesPerPixel(), 3, out + x * converted.BytesPerPixel());
      // The new buffer was filled with 0xFF, so the fourth byte has to be cleared explicitly.
      if (format == pf32bit) out[x * 4 + 3] = 0;
    }
  }
  *this = converted;
}

// The pointer is good until the buffer is replaced, as by SetSize or SetPixelFormat.
uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= FHeight) throw rtl::ERangeError(u"Scan line index out of range");
  return &FPixels[static_cast<size_t>(y) * static_cast<size_t>(RowBytes())];
}

const uint8_t* TBitmap::ScanLine(int y) const { return const_cast<TBitmap*>(this)->ScanLine(y); }

TColor TBitmap::Pixel(int x, int y) const {
  // -1 cannot be mistaken for a pixel, because RGB of three bytes is not negative.
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return -1;
  const uint8_t* p = ScanLine(y) + x * BytesPerPixel();
  return RGB(p[2], p[1], p[0]);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  // Points outside are ignored, and PaintPenPoint relies on this to clip lines.
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  color = ColorToRGB(color);
  uint8_t* p = ScanLine(y) + x * BytesPerPixel();
  p[0] = GetBValue(color);
  p[1] = GetGValue(color);
  p[2] = GetRValue(color);
}

// Compares colours rather than bytes, so a 24-bit and a 32-bit bitmap can be equal; row padding
// and the fourth byte do not count.
bool TBitmap::operator==(const TBitmap& other) const {
  if (FWidth != other.FWidth || FHeight != other.FHeight) return false;
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x)
      if (Pixel(x, y) != other.Pixel(x, y)) return false;
  return true;
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
  return *FCanvas;
}

void TBitmap::LoadFromStream(rtl::TStream& stream) { ReadBmp(stream, *this); }
void TBitmap::SaveToStream(rtl::TStream& stream) const { WriteBmp(stream, *this); }
void TBitmap::Draw(TCanvas& canvas, const TRect& dest) const { canvas.StretchBitmap(dest, *this); }

// ---- TPicture ----

namespace {

std::map<String, TGraphicFactory>& Formats() {
  // Built at the first call, so a format can be registered during static initialisation, whatever
  // the order.
  static std::map<String, TGraphicFactory> formats{{u"BMP", [] { return std::make_unique<TBitmap>(); }}};
  return formats;
}

String Extension(const String& fileName) {
  size_t dot = fileName.rfind(u'.');
  size_t slash = fileName.find_last_of(u"/\\");
  // A dot before the last slash belongs to a folder: "a.b/photo" has no extension.
  if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
  return rtl::AnsiUpperCase(fileName.substr(dot + 1));
}

}  // namespace

void TPicture::RegisterFileFormat(const String& extension, TGraphicFactory factory) {
  Formats()[rtl::AnsiUpperCase(extension)] = std::move(factory);
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  FGraphic = std::move(graphic);
  Changed();
}

// The picture keeps a clone, so the caller's graphic stays its own. Null empties the picture and
// still fires OnChange.
void TPicture::Assign(const TGraphic* graphic) { SetGraphic(graphic ? graphic->Clone() : nullptr); }

// Turns a graphic of another kind into a bitmap for good by drawing it at its own size; an empty
// picture gets a 0 x 0 bitmap.
TBitmap& TPicture::Bitmap() {
  if (auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get())) return *bitmap;
  auto bitmap = std::make_unique<TBitmap>();
  if (FGraphic) {
    bitmap->SetSize(FGraphic->Width(), FGraphic->Height());
    FGraphic->Draw(bitmap->Canvas(), Rect(0, 0, bitmap->Width(), bitmap->Height()));
  }
  TBitmap& result = *bitmap;
  SetGraphic(std::move(bitmap));
  return result;
}

void TPicture::Changed() {
  if (OnChange) OnChange();
}

void TPicture::LoadFromFile(const String& fileName) {
  String ext = Extension(fileName);
  auto it = Formats().find(ext);
  if (it == Formats().end()) throw EInvalidGraphic(u"Unknown picture file extension (." + ext + u")");
  // Loaded into a new graphic first, so a file that fails to load leaves the present picture in
  // place and OnChange silent.
  std::unique_ptr<TGraphic> graphic = it->second();
  graphic->LoadFromFile(fileName);
  SetGraphic(std::move(graphic));
}

void TPicture::SaveToFile(const String& fileName) const {
  if (FGraphic) FGraphic->SaveToFile(fileName);
}

// ---- TCanvas ----

void TCanvas::PaintPenPoint(int x, int y) {
  int w = std::max(1, Pen.Width);
  // Centres a square of w pixels on the point: width 3 covers -1 to 1, while width 2 covers -1 to
  // 0.
  int from = -(w / 2);
  for (int dy = from; dy < from + w; ++dy)
    for (int dx = from; dx < from + w; ++dx) FBitmap.SetPixel(x + dx, y + dy, Pen.Color);
}

void TCanvas::LineTo(int x, int y) {
  if (Pen.Style != psClear) {
    int x0 = FPenPos.X, y0 = FPenPos.Y;
    int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    // Bresenham's line: `err` decides whether x, y or both advance. From (0, 0) to (3, 1) it
    // starts at 3 - 1 = 2 and paints (0, 0), (1, 0) and (2, 1).
    int err = dx + dy;
    while (x0 != x || y0 != y) {  // the end point is not painted
      PaintPenPoint(x0, y0);
      int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // The position moves even when the pen is clear, so a following line starts from here.
  FPenPos = {x, y};
}

void TCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear) return;
  int left = std::max(rect.Left, 0), right = std::min(rect.Right, FBitmap.Width());
  int top = std::max(rect.Top, 0), bottom = std::min(rect.Bottom, FBitmap.Height());
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) FBitmap.SetPixel(x, y, Brush.Color);
}

// `inside` is asked twice: at inset 0 for the whole shape, then at the pen's width for what lies
// within the outline. With a pen of 1 on a rectangle from 0 to 4, columns 0 and 3 are outline, 1
// and 2 fill.
void TCanvas::PaintShape(const TRect& area, const std::function<bool(int, int, int)>& inside) {
  int w = Pen.Style == psClear ? 0 : std::max(1, Pen.Width);
  int left = std::max(area.Left, 0), right = std::min(area.Right, FBitmap.Width());
  int top = std::max(area.Top, 0), bottom = std::min(area.Bottom, FBitmap.Height());
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      if (!inside(x, y, 0)) continue;
      if (w > 0 && !inside(x, y, w))
        FBitmap.SetPixel(x, y, Pen.Color);
      else if (Brush.Style != bsClear)
        FBitmap.SetPixel(x, y, Brush.Color);
    }
}

namespace {

TRect Normalized(int x1, int y1, int x2, int y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Whether the centre of pixel (x, y) lies in the rounded rectangle `r` shrunk by `inset`, with
// corner ellipses of radii (rx, ry) shrunk likewise (in doubled coordinates, so exact).
bool InRoundRect(const TRect& r, int inset, int64_t rx2, int64_t ry2, int x, int y) {
  int64_t left = 2 * int64_t{r.Left + inset}, right = 2 * int64_t{r.Right - inset};
  int64_t top = 2 * int64_t{r.Top + inset}, bottom = 2 * int64_t{r.Bottom - inset};
  // A pixel's centre is odd in doubled units: for edges 0 and 4, pixel 3 has centre 7, within 8,
  // and pixel 4 has 9, outside.
  int64_t px = 2 * int64_t{x} + 1, py = 2 * int64_t{y} + 1;
  // Once the inset uses up the shape nothing is inside, so a thick pen paints all of it as
  // outline.
  if (px < left || px > right || py < top || py > bottom || left >= right || top >= bottom) return false;
  // The doubled radius equals the corner's full width; it is capped at half the doubled side so
  // that opposite corners cannot overlap.
  rx2 = std::min(rx2 - 2 * inset, (right - left) / 2);
  ry2 = std::min(ry2 - 2 * inset, (bottom - top) / 2);
  if (rx2 <= 0 || ry2 <= 0) return true;
  // Finds the nearest corner centre; between corners the difference becomes 0 and the test below
  // passes.
  int64_t cx = std::clamp(px, left + rx2, right - rx2);
  int64_t cy = std::clamp(py, top + ry2, bottom - ry2);
  int64_t dx = px - cx, dy = py - cy;
  // The ellipse equation multiplied out to avoid division. In a 4 x 4 ellipse, pixel (0, 0) gives
  // 144 + 144 = 288, above 256 and outside; pixel (1, 0) gives 16 + 144 = 160, inside.
  return dx * dx * ry2 * ry2 + dy * dy * rx2 * rx2 <= rx2 * rx2 * ry2 * ry2;
}

}  // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) { RoundRect(x1, y1, x2, y2, 0, 0); }

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight) {
  TRect r = Normalized(x1, y1, x2, y2);
  // Radii in doubled units: a corner ellipse of width w has radius w / 2.
  int64_t rx2 = std::max(0, cornerWidth), ry2 = std::max(0, cornerHeight);
  PaintShape(r, [&](int x, int y, int inset) { return InRoundRect(r, inset, rx2, ry2, x, y); });
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  TRect r = Normalized(x1, y1, x2, y2);
  PaintShape(r, [&](int x, int y, int inset) {
    // Corners as large as the whole shape meet in the middle, leaving a pure ellipse.
    return InRoundRect(r, inset, r.Width(), r.Height(), x, y);
  });
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic& graphic) { graphic.Draw(*this, dest); }

void TCanvas::StretchBitmap(const TRect& dest, const TBitmap& bitmap) {
  int w = dest.Width(), h = dest.Height();
  if (w <= 0 || h <= 0 || bitmap.Empty()) return;
  // A copy first, so a bitmap drawn onto itself reads unchanged pixels.
  TBitmap source = bitmap;
  // Starts at the first row on the canvas: a Top of -3 begins at dy = 3, which keeps the scaling
  // unchanged.
  for (int dy = std::max(0, -dest.Top); dy < h && dest.Top + dy < FBitmap.Height(); ++dy) {
    // Takes the source row by rounding down: two rows stretched to five give 0, 0, 0, 1, 1. As dy
    // < h, the result stays below the source height.
    int sy = static_cast<int>(int64_t{dy} * source.Height() / h);
    for (int dx = std::max(0, -dest.Left); dx < w && dest.Left + dx < FBitmap.Width(); ++dx) {
      int sx = static_cast<int>(int64_t{dx} * source.Width() / w);
      FBitmap.SetPixel(dest.Left + dx, dest.Top + dy, source.Pixel(sx, sy));
    }
  }
}

}  // namespace ui
