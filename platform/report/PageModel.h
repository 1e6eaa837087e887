// PageModel: what a laid-out report is: pages of positioned items (texts, pictures, picture
// frames, rich-text boxes, rules), independent of any printer or window system. Places are
// exact integers: one millimetre is 4800 units and one pixel at 96 dpi 1270 units, so a layout
// given in either unit fits or overflows a page exactly as its numbers say. The Qt front end
// draws these pages to the preview, a printer and PDF; tests compare Describe()'s text.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/RtlString.h"
#include "platform/ui/Graphics.h"

namespace report {

using rtl::String;

// Units of a page place (part of the page model's interface).
constexpr int64_t kUnitsPerMm = 4800;
constexpr int64_t kUnitsPerPixel = 1270;  // 25.4 mm / 96 * 4800

// The unit a report's layout is given in.
enum TReportUnits { ruPixels, ruMillimetres };
// A layout value (pixels or millimetres) as page units, rounded to the nearest unit.
int64_t ToPageUnits(double value, TReportUnits units);
// Page units as a value of the layout's unit.
double FromPageUnits(int64_t value, TReportUnits units);

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A report font: its height in pixels at 96 dpi (a point is 96/72 pixels).
struct TQRFont {
  String Name = u"Arial";
  double Height = 13;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  ui::TColor Color = ui::clBlack;
  static double Points(double points) { return points * 96.0 / 72.0; }
  bool operator==(const TQRFont&) const = default;
};

struct TPageRect {
  int64_t Left = 0, Top = 0, Width = 0, Height = 0;
  int64_t Right() const { return Left + Width; }
  int64_t Bottom() const { return Top + Height; }
  bool operator==(const TPageRect&) const = default;
};

enum TPageItemKind {
  pikText,       // Text in Font, aligned in Rect
  pikPicture,    // Picture stretched over Rect
  pikFrame,      // a picture place with nothing readable to show: an empty frame
  pikRichText,   // Lines, one under the other from the top of Rect, those that fit
  pikHorLine,    // a rule along the top of Rect
  pikVertLine,   // a rule along the left of Rect
  pikRectangle   // an outline of Rect
};

struct TPageItem {
  TPageItemKind Kind = pikText;
  String Band;  // the band's name
  String Name;  // the printed component's name
  TPageRect Rect;
  TQRFont Font;
  TAlignment Alignment = taLeftJustify;
  String Text;
  std::vector<String> Lines;
  std::shared_ptr<const ui::TBitmap> Picture;
};

struct TReportPage {
  std::vector<TPageItem> Items;
};

struct TReportDocument {
  String Title;  // the report's name, for the preview's caption
  TReportUnits Units = ruPixels;
  int64_t PageWidth = 210 * kUnitsPerMm;
  int64_t PageHeight = 297 * kUnitsPerMm;
  std::vector<TReportPage> Pages;
  // One line per item, page by page: "page <n>" then "<band> <name> <kind> x,y wxh ..." with
  // places in the layout's unit, the font, the alignment and the text or lines.
  String Describe() const;
};

// The line pitch of a rich-text box's font, in page units.
int64_t LinePitch(const TQRFont& font);
// The characters a line of a box `width` page units wide holds in `font` (an average glyph is
// taken as half the font's height wide).
int CharsPerLine(int64_t width, const TQRFont& font);

}  // namespace report
