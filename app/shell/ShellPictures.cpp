// ShellPictures: pictures drawn with the canvas.
#include "app/shell/ShellPictures.h"

#include <cmath>

namespace shell {
namespace {
using ui::TColor;

// Draws the program's pictures in code: the main window's background, the toolbar glyphs, and the
// about and author pictures. Small helpers set the brush or pen they need and draw one shape, so
// callers need not restore canvas state between calls. Later shapes cover earlier ones, which
// makes the drawing order part of each picture. Colours are packed with red in the low byte, then
// green, then blue. The background is made once and shared, while the other pictures are drawn
// afresh at each call.
constexpr TColor Rgb(int r, int g, int b) { return static_cast<TColor>(r | g << 8 | b << 16); }
constexpr TColor kFace = Rgb(240, 240, 240);  // the toolbar's face, behind each glyph

// Blends each channel separately, from `a` at t = 0 to `b` at t = 1; red 18 and 120 at 0.5 give
// 69. Keep t within 0 to 1, because Rgb does not mask its arguments and a channel outside 0 to 255
// would spill into its neighbours.
TColor Mix(TColor a, TColor b, double t) {
  auto channel = [&](int shift) {
    const int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    return static_cast<int>(std::lround(x + (y - x) * t));
  };
  return Rgb(channel(0), channel(8), channel(16));
}

void Fill(ui::TCanvas& c, TColor color, int l, int t, int r, int b) {
  c.Brush.Color = color;
  c.FillRect(ui::Rect(l, t, r, b));
}
void Line(ui::TCanvas& c, TColor color, int x1, int y1, int x2, int y2, int width = 1) {
  c.Pen.Color = color;
  c.Pen.Width = width;
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}
void Disc(ui::TCanvas& c, TColor fill, TColor edge, int l, int t, int r, int b) {
  c.Brush.Color = fill;
  c.Pen.Color = edge;
  c.Pen.Width = 1;
  c.Ellipse(l, t, r, b);
}
void Frame(ui::TCanvas& c, TColor fill, TColor edge, int l, int t, int r, int b) {
  c.Brush.Color = fill;
  c.Pen.Color = edge;
  c.Pen.Width = 1;
  c.Rectangle(l, t, r, b);
}

// A film reel: a disc with five holes round a hub.
void Reel(ui::TCanvas& c, int cx, int cy, int radius, TColor body, TColor hole) {
  Disc(c, body, Mix(body, Rgb(0, 0, 0), 0.4), cx - radius, cy - radius, cx + radius, cy + radius);
  // Integer arithmetic: radius 95 gives holes of radius 28. Their centres lie 52 pixels out, so
  // they span 24 to 80 and clear both the hub, which reaches 15, and the rim at 95.
  const int h = radius * 3 / 10;
  for (int i = 0; i < 5; ++i) {
    const double a = i * 2 * M_PI / 5;
    const int x = cx + static_cast<int>(std::lround(std::cos(a) * radius * 0.55));
    const int y = cy + static_cast<int>(std::lround(std::sin(a) * radius * 0.55));
    Disc(c, hole, hole, x - h, y - h, x + h, y + h);
  }
  Disc(c, hole, hole, cx - h / 2, cy - h / 2, cx + h / 2 + 1, cy + h / 2 + 1);
}

ui::TBitmap MakeBackground() {
  constexpr int W = 999, H = 543;
  ui::TBitmap bmp(W, H);
  const TColor top = Rgb(18, 32, 74), bottom = Rgb(120, 150, 196);
  for (int y = 0; y < H; ++y) {
    // Dividing by H - 1 makes the last row, 542, reach exactly the bottom colour. The gradient
    // writes every pixel, so it has to come before the strip and reels.
    const TColor row = Mix(top, bottom, static_cast<double>(y) / (H - 1));
    for (int x = 0; x < W; ++x) bmp.SetPixel(x, y, row);
  }
  ui::TCanvas& c = bmp.Canvas();
  // A strip of film across the lower third, its frames lit.
  constexpr int stripTop = 330, stripBottom = 430;
  Fill(c, Rgb(24, 20, 18), 0, stripTop, W, stripBottom);
  // Perforations 12 wide repeat every 24 pixels, in two rows that each sit 7 pixels inside an edge
  // of the strip.
  for (int x = 6; x < W; x += 24) {
    Fill(c, Rgb(210, 205, 190), x, stripTop + 7, x + 12, stripTop + 16);
    Fill(c, Rgb(210, 205, 190), x, stripBottom - 16, x + 12, stripBottom - 7);
  }
  // Frames are 110 wide with gaps of 12. The condition drops a frame that would not fit whole:
  // eight are drawn, the last from 866 to 976. Their light runs through four steps, 0, 1/3, 2/3
  // and 1, then starts again; the divisor 3.0 avoids integer division, which would leave just 0
  // and 1.
  for (int x = 12, i = 0; x + 110 < W; x += 122, ++i) {
    const TColor light = Mix(Rgb(250, 214, 120), Rgb(140, 190, 235), (i % 4) / 3.0);
    Fill(c, light, x, stripTop + 24, x + 110, stripBottom - 24);
  }
  // Two reels above the strip.
  Reel(c, 820, 190, 95, Rgb(170, 176, 186), Rgb(30, 44, 88));
  // Both reels end at y = 285 (190 + 95 and 225 + 60), 45 pixels above the strip, and 25 pixels
  // lie between them.
  Reel(c, 640, 225, 60, Rgb(150, 156, 168), Rgb(34, 50, 96));
  return bmp;
}

}  // namespace

// The static picture is drawn on the first call and lives until the program ends, so callers may
// keep the reference.
const ui::TBitmap& MainBackground() {
  static const ui::TBitmap picture = MakeBackground();
  return picture;
}

// Chooses the drawing by button name, so a renamed button must be renamed here too. BuildToolBar
// asks for a glyph when a row has no caption; a name without a drawing gets an empty bitmap, not a
// blank face.
ui::TBitmap ToolGlyph(const rtl::String& name) {
  ui::TBitmap bmp(16, 16);
  ui::TCanvas& c = bmp.Canvas();
  Fill(c, kFace, 0, 0, 16, 16);
  const TColor ink = Rgb(0, 0, 128), film = Rgb(60, 60, 60), paper = Rgb(255, 255, 255);
  const TColor green = Rgb(0, 150, 0), red = Rgb(200, 0, 0), gold = Rgb(230, 170, 0);
  // The shared base of the add, modify and delete glyphs. It must be drawn before their coloured
  // marks, which overlap its lower right part.
  auto filmFrame = [&] {
    Fill(c, film, 1, 2, 12, 14);
    for (int y = 3; y < 13; y += 3) {
      Fill(c, paper, 2, y, 3, y + 1);
      Fill(c, paper, 10, y, 11, y + 1);
    }
  };
  if (name == u"SpeedButton2") {  // add a film
    filmFrame();
    Line(c, green, 12, 9, 12, 16, 2);
    Line(c, green, 9, 12, 16, 12, 2);
  } else if (name == u"SpeedButton3") {  // modify
    filmFrame();
    Line(c, gold, 15, 4, 6, 13, 2);
    Line(c, ink, 6, 13, 4, 15, 1);
  } else if (name == u"SpeedButton4") {  // delete
    filmFrame();
    Line(c, red, 8, 8, 15, 15, 2);
    Line(c, red, 15, 8, 8, 15, 2);
  } else if (name == u"SpeedButton7") {  // lend: out of the box
    Frame(c, gold, film, 1, 6, 8, 14);
    Line(c, green, 6, 8, 15, 8, 2);
    Line(c, green, 12, 5, 15, 8, 2);
    Line(c, green, 12, 11, 15, 8, 2);
  } else if (name == u"SpeedButton8") {  // take back: into the box
    Frame(c, gold, film, 8, 6, 15, 14);
    Line(c, ink, 1, 8, 10, 8, 2);
    Line(c, ink, 7, 5, 10, 8, 2);
    Line(c, ink, 7, 11, 10, 8, 2);
  } else if (name == u"SpeedButton22" || name == u"SpeedButton23") {  // search
    Disc(c, paper, ink, 1, 1, 10, 10);
    Line(c, name == u"SpeedButton22" ? ink : red, 9, 9, 15, 15, 3);
  } else if (name == u"SpeedButton24") {  // table view
    Frame(c, paper, ink, 1, 2, 15, 14);
    for (int y = 5; y < 14; y += 3) Line(c, ink, 1, y, 15, y);
    Line(c, ink, 6, 2, 6, 14);
  } else if (name == u"SpeedButton25") {  // record view
    Frame(c, paper, ink, 2, 1, 14, 15);
    Fill(c, Rgb(120, 160, 220), 4, 3, 8, 8);
    for (int y = 10; y < 14; y += 2) Line(c, film, 4, y, 12, y);
  } else if (name == u"SpeedButton26") {  // photos
    Frame(c, Rgb(150, 200, 250), film, 1, 2, 15, 14);
    Disc(c, gold, gold, 9, 4, 13, 8);
    Line(c, green, 2, 12, 6, 7, 2);
    Line(c, green, 6, 7, 10, 12, 2);
  } else if (name == u"SpeedButton27") {  // list
    Frame(c, paper, film, 3, 1, 13, 15);
    for (int y = 4; y < 14; y += 2) Line(c, ink, 5, y, 11, y);
  } else if (name == u"SpeedButton28") {  // sort order
    Line(c, ink, 4, 2, 4, 14, 2);
    Line(c, ink, 1, 5, 4, 2, 2);
    Line(c, ink, 11, 2, 11, 14, 2);
    Line(c, ink, 14, 11, 11, 14, 2);
  } else if (name == u"SpeedButton29") {  // filter: a funnel
    // Each row loses one pixel at both ends, from 1 to 15 at y = 2 down to 7 to 9 at y = 8, where
    // the spout of the same width takes over.
    for (int y = 2; y < 9; ++y) Line(c, ink, 1 + (y - 2), y, 15 - (y - 2), y);
    Fill(c, ink, 7, 9, 9, 15);
  } else if (name == u"SpeedButton30") {  // help
    Disc(c, Rgb(255, 255, 200), ink, 1, 1, 15, 15);
    Line(c, ink, 6, 5, 8, 4, 2);
    Line(c, ink, 8, 4, 10, 6, 2);
    Line(c, ink, 10, 6, 8, 9, 2);
    Fill(c, ink, 7, 11, 9, 13);
  } else if (name == u"SpeedButton31") {  // about
    Disc(c, Rgb(200, 220, 255), ink, 1, 1, 15, 15);
    Fill(c, ink, 7, 4, 9, 6);
    Fill(c, ink, 7, 7, 9, 12);
  } else if (name == u"SpeedButton1") {  // end of program: a door
    Frame(c, Rgb(160, 100, 50), film, 3, 1, 13, 15);
    Fill(c, gold, 10, 8, 12, 10);
  } else {
    return ui::TBitmap();
  }
  return bmp;
}

ui::TBitmap AboutPicture() {
  ui::TBitmap bmp(64, 64);
  ui::TCanvas& c = bmp.Canvas();
  Fill(c, kFace, 0, 0, 64, 64);
  // Radius 30 around the centre leaves a margin of 2 pixels. Holes in the face colour look cut
  // through to the background.
  Reel(c, 32, 32, 30, Rgb(90, 110, 160), kFace);
  return bmp;
}

ui::TBitmap AuthorPicture() {
  ui::TBitmap bmp(128, 164);
  for (int y = 0; y < 164; ++y)
    for (int x = 0; x < 128; ++x) bmp.SetPixel(x, y, Mix(Rgb(60, 80, 130), Rgb(200, 210, 230), y / 163.0));
  ui::TCanvas& c = bmp.Canvas();
  Disc(c, Rgb(230, 190, 160), Rgb(120, 90, 70), 40, 28, 88, 84);  // the head
  // The ellipse runs down to 200, past the picture's height of 164, so the lower edge cuts it off
  // and just the upper curve shows.
  Disc(c, Rgb(40, 60, 100), Rgb(30, 40, 70), 18, 92, 110, 200);   // the shoulders
  return bmp;
}

}  // namespace shell
