// TextMetrics: how wide a text prints in a report font, so that a layout can give a caption the
// room it takes and start its value after it. Report texts print in Arial (drawn in its
// metric-alike stand-in); the widths are that face's advance widths, in thousandths of the
// font's height, for its regular and bold styles (italic takes its upright style's widths).
#pragma once
#include <cstdint>

#include "platform/report/PageModel.h"

namespace report {

// The advance width of `text` in `font`, in page units.
int64_t TextWidth(const TQRFont& font, const String& text);
// The same in the layout's unit.
double TextWidth(const TQRFont& font, const String& text, TReportUnits units);

}  // namespace report
