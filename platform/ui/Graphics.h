// Graphics: colours, bitmaps, pictures and the canvas that paints on a bitmap, with pixels
// that are the same on every machine. A bitmap's rows are addressed top-down (ScanLine(0) is
// the top row), each three or four bytes per pixel in the order blue, green, red (, unused)
// and padded to a multiple of 4 bytes, so a front end can wrap the rows unconverted. Shapes
// cover the pixels from their left/top edge up to, not including, their right/bottom edge.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"

namespace ui {

using rtl::String;

// A colour: red in the lowest byte, then green, then blue (part of the interface). Values
// with the top bit set are system colours, resolved by ColorToRGB.
using TColor = int32_t;
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | b << 16; }
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>(c >> 16); }
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clWindow = static_cast<TColor>(0x80000005);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
constexpr TColor clInfoBk = static_cast<TColor>(0x80000018);
// A system colour as the fixed RGB value this program paints it with; others unchanged.
TColor ColorToRGB(TColor color);

struct TPoint {
  int X = 0, Y = 0;
};
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// A picture that cannot be read or written.
class EInvalidGraphic : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TCanvas;
class TBitmap;

// A picture of some format.
class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() == 0 || Height() == 0; }
  // Reads the picture from the stream's position / writes it at the stream's position.
  virtual void LoadFromStream(rtl::TStream& stream) = 0;
  virtual void SaveToStream(rtl::TStream& stream) const = 0;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;
  // Paints the picture stretched over `dest` of a canvas.
  virtual void Draw(TCanvas& canvas, const TRect& dest) const = 0;
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
};

enum TPixelFormat { pf24bit, pf32bit };

class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf24bit);
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  // A move takes the pixels over without copying them (a decoded picture of hundreds of
  // megabytes is never held twice) and leaves `other` empty; each bitmap keeps its own canvas.
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  ~TBitmap() override;

  // ---- size and format ----
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Resizes, keeping the pixels that stay inside; new pixels are white. Raises
  // EInvalidGraphic for negative or too large sizes.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }
  TPixelFormat PixelFormat() const { return FFormat; }
  // Converts the pixels (the fourth byte of 32 bits becomes 0).
  void SetPixelFormat(TPixelFormat format);
  int BytesPerPixel() const { return FFormat == pf32bit ? 4 : 3; }
  // Bytes of one row: the pixels' bytes rounded up to a multiple of 4.
  int RowBytes() const { return RowBytesFor(FWidth, FFormat); }
  static int RowBytesFor(int width, TPixelFormat format);

  // ---- pixels ----
  // Row y (0 the top); raises ERangeError "Scan line index out of range" outside.
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  // The colour of a pixel; -1 outside the bitmap.
  TColor Pixel(int x, int y) const;
  // Sets a pixel; outside the bitmap nothing happens.
  void SetPixel(int x, int y, TColor color);
  bool operator==(const TBitmap& other) const;
  TCanvas& Canvas();

  // ---- streams (BMP) ----
  void LoadFromStream(rtl::TStream& stream) override;
  void SaveToStream(rtl::TStream& stream) const override;
  void Draw(TCanvas& canvas, const TRect& dest) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }

 private:
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FFormat = pf24bit;
  std::vector<uint8_t> FPixels;  // rows top-down, RowBytes() each
  std::unique_ptr<TCanvas> FCanvas;  // made on first use, bound to this bitmap
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// A picture of any registered format. Asking for Bitmap() makes it a bitmap.
class TPicture {
 public:
  TPicture() = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  TGraphic* Graphic() const { return FGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  // A copy of `graphic` (nullptr clears).
  void Assign(const TGraphic* graphic);
  void Assign(const TPicture& other) { Assign(other.Graphic()); }
  // The picture as a bitmap: another format is painted into a new bitmap of its size; no
  // picture gives an empty bitmap.
  TBitmap& Bitmap();
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }
  void Clear() { SetGraphic(nullptr); }
  // The picture's pixels or stream form changed (through Bitmap() or its canvas, tell it).
  void Changed();

  // Files are read by the upper-cased extension ("BMP" and whatever is registered);
  // an unknown one raises EInvalidGraphic "Unknown picture file extension (.<ext>)".
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;
  // Registers a format for its extension (without the dot, any case).
  static void RegisterFileFormat(const String& extension, TGraphicFactory factory);

  std::function<void()> OnChange;

 private:
  std::unique_ptr<TGraphic> FGraphic;
};

enum TPenStyle { psSolid, psClear };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  int Width = 1;  // 0 paints as 1
  TPenStyle Style = psSolid;
};
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};
// A font by the name a window's design gives it; the front end draws it in the installed font
// that name maps to. Height is the characters' height in pixels, negative as the platform
// gives it (-11: the 8-point default at 96 dpi).
struct TFont {
  String Name = u"MS Sans Serif";
  int Height = -11;
  TColor Color = clWindowText;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // The height of a size given in points, at 96 dpi (8 points: -11).
  static constexpr int PointHeight(int points) { return -(points * 96 + 36) / 72; }
  bool operator==(const TFont&) const = default;
};

// Paints on a bitmap with integer pixel rules: filled shapes cover [left, right) x [top,
// bottom); the pen outlines inside that area, Width pixels thick; an ellipse fills its
// bounding box (a pixel belongs to it when its centre lies inside); a line covers its start
// and not its end, a pen wider than 1 painting a square of Width pixels around each point.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& bitmap) : FBitmap(bitmap) {}
  TPen Pen;
  TBrush Brush;
  TFont Font;

  TColor Pixel(int x, int y) const { return FBitmap.Pixel(x, y); }
  void SetPixel(int x, int y, TColor color) { FBitmap.SetPixel(x, y, color); }
  TPoint PenPos() const { return FPenPos; }
  void MoveTo(int x, int y) { FPenPos = {x, y}; }
  void LineTo(int x, int y);
  // The brush over the rectangle (no outline).
  void FillRect(const TRect& rect);
  void Rectangle(int x1, int y1, int x2, int y2);
  void RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight);
  void Ellipse(int x1, int y1, int x2, int y2);
  // The picture unscaled with its top left at (x, y) / stretched over `dest` (nearest pixel).
  void Draw(int x, int y, const TGraphic& graphic);
  void StretchDraw(const TRect& dest, const TGraphic& graphic);
  // Copies `bitmap` stretched over `dest` (what TBitmap::Draw does).
  void StretchBitmap(const TRect& dest, const TBitmap& bitmap);

 private:
  void PaintPenPoint(int x, int y);
  // Fills and outlines the shape whose inside test is `inside(inset)` at inset 0 (the area)
  // and inset Pen.Width (inside the outline).
  void PaintShape(const TRect& area, const std::function<bool(int x, int y, int inset)>& inside);
  TBitmap& FBitmap;
  TPoint FPenPos;
};

}  // namespace ui
