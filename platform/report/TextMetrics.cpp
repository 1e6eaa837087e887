// TextMetrics: the advance widths of the report face.
#include "platform/report/TextMetrics.h"

#include <cmath>

namespace report {

namespace {

// Advance widths (thousandths of the height) of U+0020..U+007E, then U+00A0..U+00FF.
constexpr int kGlyphs = 191;
// Advance indexes both tables the same way, so they must keep one order and length: U+0054 is
// entry 0x54 - 0x20 = 52, 611 wide here. A forgotten entry would still compile, move the later
// ones down a slot and leave a zero width at the end.
constexpr int16_t kRegular[kGlyphs] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 278,
    333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333, 400,
    584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611, 667,
    667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278, 722,
    722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611, 556,
    556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278, 556,
    556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
};
// Bold needs widths of its own rather than a factor on the regular ones: the digits stay at 556,
// U+003A grows from 278 to 333 and U+0040 shrinks from 1015 to 975.
constexpr int16_t kBold[kGlyphs] = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
    333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 278,
    333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333, 400,
    584, 333, 333, 333, 611, 556, 278, 333, 333, 365, 556, 834, 834, 834, 611, 722,
    722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278, 722,
    722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611, 556,
    556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278, 611,
    611, 611, 611, 611, 611, 611, 584, 611, 611, 611, 611, 611, 556, 611, 556,
};
// A character outside the table is taken as wide as the font is high, never narrower than it prints.
constexpr int kUnknown = 1000;

int Advance(char16_t c, const int16_t* widths) {
  // The double-acute letters take the widths of their umlaut siblings (Ő Ö, ő ö, Ű Ü, ű ü).
  switch (c) {
    // Without this step U+0150 would fall through to kUnknown and count 1000 instead of the 778 of
    // U+00D6.
    case u'\u0150': c = u'\u00D6'; break;
    case u'\u0151': c = u'\u00F6'; break;
    case u'\u0170': c = u'\u00DC'; break;
    case u'\u0171': c = u'\u00FC'; break;
    default: break;
  }
  if (c >= 0x20 && c <= 0x7E) return widths[c - 0x20];
  // The second block follows the 0x5F entries of the first, so U+00A0 is entry 95 and U+00D6 is
  // entry 54 + 95 = 149.
  if (c >= 0xA0 && c <= 0xFF) return widths[c - 0xA0 + 0x5F];
  // Control characters, a line feed among them, end here too, so a text of several lines measures
  // as one long line.
  return kUnknown;
}

}  // namespace

int64_t TextWidth(const TQRFont& font, const String& text) {
  const int16_t* widths = font.Bold ? kBold : kRegular;
  int64_t thousandths = 0;
  for (char16_t c : text) thousandths += Advance(c, widths);
  // Rounding up once, after the sum, keeps the error below one page unit, and a caption is not
  // given less room than it needs.
  return static_cast<int64_t>(std::ceil(static_cast<double>(thousandths) * font.Height * kUnitsPerPixel / 1000.0));
}

double TextWidth(const TQRFont& font, const String& text, TReportUnits units) {
  return FromPageUnits(TextWidth(font, text), units);
}

}  // namespace report
