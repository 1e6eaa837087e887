/*
 * Converts layout values to and from the integer page units, estimates how much text a box holds,
 * and writes a finished document as plain text. Layout code goes through ToPageUnits once per
 * value and then adds and compares integers, so no rounding error builds up along a page. Describe
 * goes the other way: it walks pages and items in stored order and turns places back into the
 * layout's unit with two decimals, which makes the result stable enough to compare.
 */
#include "platform/report/PageModel.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace report {

// Halves round away from zero. 10 mm gives 48000 units and 6.5 pixels give 8255.
int64_t ToPageUnits(double value, TReportUnits units) {
  return std::llround(value * static_cast<double>(units == ruPixels ? kUnitsPerPixel : kUnitsPerMm));
}

double FromPageUnits(int64_t value, TReportUnits units) {
  return static_cast<double>(value) / static_cast<double>(units == ruPixels ? kUnitsPerPixel : kUnitsPerMm);
}

// Lines are 1.2 font heights apart: the default height 13 gives 15.6 pixels, or 19812 units.
int64_t LinePitch(const TQRFont& font) { return ToPageUnits(font.Height * 1.2, ruPixels); }

// The division drops a part character: at height 13 a glyph is 8255 units, so a box of 100 pixels
// (127000 units) holds 15. A height of zero or less answers 0 instead of dividing by it.
int CharsPerLine(int64_t width, const TQRFont& font) {
  int64_t glyph = ToPageUnits(font.Height / 2, ruPixels);
  return glyph > 0 ? static_cast<int>(width / glyph) : 0;
}

namespace {

// A value with at most two decimals, without trailing zeros ("37.8", "51", "718.11").
std::string Number(int64_t value, TReportUnits units) {
  char text[32];
  // Two decimals are written even for whole numbers, so the zero stripping below stops at the
  // point at the latest: "10.00" becomes "10." and then "10", never "1".
  std::snprintf(text, sizeof text, "%.2f", FromPageUnits(value, units));
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A tiny negative place such as -1 unit prints as "-0.00" and is stripped to "-0".
  if (s == "-0") s = "0";
  return s;
}

const char* KindName(TPageItemKind kind) {
  switch (kind) {
    case pikText: return "text";
    case pikPicture: return "picture";
    case pikFrame: return "frame";
    case pikRichText: return "richtext";
    case pikHorLine: return "hline";
    case pikVertLine: return "vline";
    case pikRectangle: return "rectangle";
  }
  return "?";
}

std::string FontText(const TQRFont& font) {
  char height[32];
  // %g keeps six significant digits and no trailing zeros: 13 gives "13", 10 points give
  // "13.3333".
  std::snprintf(height, sizeof height, "%g", font.Height);
  std::string s = rtl::ToUtf8(font.Name) + " " + height;
  if (font.Bold) s += " bold";
  if (font.Italic) s += " italic";
  if (font.Underline) s += " underline";
  return s;
}

const char* AlignmentName(TAlignment alignment) {
  switch (alignment) {
    case taLeftJustify: return "left";
    case taRightJustify: return "right";
    case taCenter: return "center";
  }
  return "?";
}

}  // namespace

String TReportDocument::Describe() const {
  std::string out;
  for (size_t p = 0; p < Pages.size(); ++p) {
    out += "page " + std::to_string(p + 1) + "\n";
    for (const TPageItem& item : Pages[p].Items) {
      out += rtl::ToUtf8(item.Band) + " " + rtl::ToUtf8(item.Name) + " " + KindName(item.Kind) + " " +
             Number(item.Rect.Left, Units) + "," + Number(item.Rect.Top, Units) + " " +
             Number(item.Rect.Width, Units) + "x" + Number(item.Rect.Height, Units);
      switch (item.Kind) {
        case pikText:
          out += " [" + FontText(item.Font) + "] " + AlignmentName(item.Alignment) + " \"" +
                 rtl::ToUtf8(item.Text) + "\"";
          break;
        case pikRichText:
          out += " [" + FontText(item.Font) + "] " + std::to_string(item.Lines.size()) + " lines";
          // front() and back() need at least one line. A single line is shown twice, as first and
          // as last.
          if (!item.Lines.empty())
            out += " \"" + rtl::ToUtf8(item.Lines.front()) + "\"..\"" + rtl::ToUtf8(item.Lines.back()) + "\"";
          break;
        case pikPicture:
          // Picture is dereferenced unchecked, so whoever sets pikPicture must set a bitmap with
          // it.
          out += " " + std::to_string(item.Picture->Width()) + "x" + std::to_string(item.Picture->Height()) + " px";
          break;
        default:
          break;
      }
      out += "\n";
    }
  }
  return rtl::FromUtf8(out);
}

}  // namespace report
