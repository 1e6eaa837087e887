// Render: colours and bitmaps for Qt, report pages painted on any device (preview, printer,
// PDF), charts, and PNG files.
#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPdfWriter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"

namespace ui::qt {

// ColorToRGB comes first because a TColor may name a system colour, such as clWindowText, whose
// raw bits are not red, green and blue.
QColor ToQColor(TColor color) {
  TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QString InstalledFamily(const String& name) {
  // Metric-alike stand-ins, so that a text takes the room its design gave it; the default
  // control font keeps the family the windows were laid out in.
  static const std::pair<const char16_t*, const char*> kFamilies[] = {
      {u"MS Sans Serif", "DejaVu Sans"}, {u"Arial", "Nimbus Sans"}, {u"Times New Roman", "Nimbus Roman"}};
  // The match is exact, including case. A name not in the table is passed on unchanged, and Qt
  // then picks a substitute itself if the family is not installed.
  for (const auto& [windows, installed] : kFamilies)
    if (name == windows) return QString::fromLatin1(installed);
  return ToQString(name);
}

// Builds the Qt font for a control; report text goes through PageFont instead, which scales to the
// device.
QFont ToQFont(const TFont& font) {
  QFont qfont(InstalledFamily(font.Name));
  qfont.setStyleHint(font.Name == u"Times New Roman" ? QFont::Serif : QFont::SansSerif);
  // Height may be negative, as in Windows fonts, so its size alone counts: -13 gives 13 pixels.
  // The floor of 1 is there because Qt rejects a pixel size of 0.
  qfont.setPixelSize(std::max(1, std::abs(font.Height)));
  qfont.setBold(font.Bold);
  qfont.setItalic(font.Italic);
  qfont.setUnderline(font.Underline);
  return qfont;
}

// Sets font and text colour on a widget, touching it only where something differs, since setFont
// and setPalette send change events and can cause new layout and painting.
void ApplyFont(QWidget* widget, const TFont& font) {
  if (const QFont qfont = ToQFont(font); widget->font() != qfont) widget->setFont(qfont);
  // The text roles of the active and inactive groups; disabled text stays the style's grey.
  QPalette palette = widget->palette();
  const QPalette& standard = QApplication::palette();
  bool changed = false;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      // The default text colour is taken from the application's palette, so such text follows the
      // desktop's colours; other colours are applied as given.
      const QColor color = font.Color == clWindowText ? standard.color(group, role) : ToQColor(font.Color);
      if (palette.color(group, role) == color) continue;
      palette.setColor(group, role, color);
      changed = true;
    }
  if (changed) widget->setPalette(palette);
}

// Wraps the bitmap's own memory without copying, so the image is valid only while the bitmap lives
// and keeps its buffer. An empty bitmap gives a null image.
QImage WrapBitmap(const TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  // The row stride is passed explicitly because rows may be padded. Formats other than pf32bit are
  // read as three bytes per pixel in the order blue, green, red.
  return QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), bitmap.RowBytes(),
                bitmap.PixelFormat() == pf32bit ? QImage::Format_RGB32 : QImage::Format_BGR888);
}

// Copies the pixels, so unlike WrapBitmap's image the result does not depend on its source.
TBitmap ToBitmap(const QImage& image) {
  // Converting first makes a pixel four bytes, whatever the source format, which the row copy
  // below counts on.
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  TBitmap bitmap(rgb.width(), rgb.height(), pf32bit);
  // Rows are copied one by one, since the two buffers need not have the same stride.
  for (int y = 0; y < rgb.height(); ++y)
    std::memcpy(bitmap.ScanLine(y), rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 4);
  return bitmap;
}

// Throws EInOutError when the file cannot be written, and also for an empty picture, since a null
// image cannot be saved.
void SavePng(const TBitmap& picture, const String& fileName) {
  if (!WrapBitmap(picture).save(ToQString(fileName), "PNG"))
    throw rtl::EInOutError(u"Cannot write the picture \"" + fileName + u"\"");
}

// ---- report pages ----

namespace {
// The font's height in device pixels (it is given in pixels at 96 dpi).
double DevicePixels(const report::TQRFont& font, double pixelsPerMm) { return font.Height * pixelsPerMm * 25.4 / 96; }
}  // namespace

// Qt fonts take whole pixels, so the size is rounded here and PageFontScale gives the correction.
// A height of 13 at 300 dpi is 13 * 300 / 96 = 40.625 pixels, rounded to 41.
QFont PageFont(const report::TQRFont& font, double pixelsPerMm) {
  QFont qfont(InstalledFamily(font.Name));
  qfont.setStyleHint(font.Name == u"Times New Roman" ? QFont::Serif : QFont::SansSerif);
  qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(DevicePixels(font, pixelsPerMm)))));
  qfont.setBold(font.Bold);
  qfont.setItalic(font.Italic);
  qfont.setUnderline(font.Underline);
  return qfont;
}

// Distance from the top of a line to its baseline, in the pixels of the given font; the caller
// still has to apply PageFontScale.
double PageBaseline(const QFont& font) {
  // Arial's ascent (1854 of its 2048 units), or lower where the face's accented capitals stand
  // taller: the layouts' boxes were sized for Arial, and the stand-in face's own ascent is so
  // tall that it would push the descenders out of their boxes.
  const double accents = -QFontMetricsF(font).tightBoundingRect(QString::fromUtf16(u"ÁÉŐÚ")).top();
  // For a 41-pixel font the first term is 41 * 1854 / 2048 = 37.1 pixels. The larger value wins,
  // so that accents are not cut off at the top of the box.
  return std::max(font.pixelSize() * 1854.0 / 2048.0, accents);
}

// Exact size divided by rounded size: 40.625 / 41 = 0.991. Without it, rounding would make text
// widths drift between preview, printer and PDF.
double PageFontScale(const report::TQRFont& font, double pixelsPerMm) {
  return DevicePixels(font, pixelsPerMm) / PageFont(font, pixelsPerMm).pixelSize();
}

namespace {

// Draws one line of text from the top of `rect`, aligned across it, on the report face's
// baseline, scaled from the whole pixels of its Qt font to its exact height.
void DrawPageLine(QPainter& painter, const QRectF& rect, const report::TQRFont& font, double pixelsPerMm,
                  report::TAlignment alignment, const QString& text) {
  const QFont qfont = PageFont(font, pixelsPerMm);
  const double scale = PageFontScale(font, pixelsPerMm);
  // Measured with the rounded font and then scaled, as the drawing is, so that centred and
  // right-aligned text lands where it is measured.
  const double advance = QFontMetricsF(qfont).horizontalAdvance(text) * scale;
  double x = rect.left();
  // In a box 200 wide, text 150 wide starts 25 in. Text wider than its box starts to the left of
  // it, and PaintPage's clip cuts both ends.
  if (alignment == report::taCenter) x += (rect.width() - advance) / 2;
  if (alignment == report::taRightJustify) x = rect.right() - advance;
  painter.save();
  painter.setFont(qfont);
  // Moves to the baseline before scaling; the other way round the position would be scaled too.
  // The text is then drawn at the origin.
  painter.translate(x, rect.top() + PageBaseline(qfont) * scale);
  painter.scale(scale, scale);
  painter.drawText(QPointF(0, 0), text);
  painter.restore();
}

}  // namespace

// Draws one page at the given scale for preview, printer, PDF or bitmap alike. The index is
// zero-based, and one outside the document throws std::out_of_range. The background is left to the
// caller.
void PaintPage(QPainter& painter, const report::TReportDocument& document, int page, double pixelsPerMm) {
  const double scale = pixelsPerMm / static_cast<double>(report::kUnitsPerMm);
  auto rectOf = [scale](const report::TPageRect& r) {
    return QRectF(r.Left * scale, r.Top * scale, r.Width * scale, r.Height * scale);
  };
  painter.save();
  // Turned off so that frames and rules come out as crisp lines.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const report::TPageItem& item : document.Pages.at(static_cast<size_t>(page)).Items) {
    const QRectF rect = rectOf(item.Rect);
    // Saved for each item so that its clip, pen and brush do not carry over to the next.
    painter.save();
    // Content that overflows its box is cut. The extra pixel leaves room for lines drawn along the
    // box's edge.
    painter.setClipRect(rect.adjusted(-1, -1, 1, 1));
    QPen pen(ToQColor(item.Font.Color));
    // Lines are a quarter of a millimetre wide but at least one pixel: 2.95 pixels at 300 dpi,
    // while at 96 dpi the 0.94 is raised to 1.
    pen.setWidthF(std::max(1.0, pixelsPerMm / 4));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (item.Kind) {
      case report::pikText: {
        DrawPageLine(painter, rect, item.Font, pixelsPerMm, item.Alignment, ToQString(item.Text));
        break;
      }
      case report::pikRichText: {
        // LinePitch is in report units, so it is scaled like the rectangles. The lines arrive
        // already broken: nothing is wrapped here, and those below the box are clipped.
        const double pitch = report::LinePitch(item.Font) * scale;
        double y = rect.top();
        for (const String& line : item.Lines) {
          DrawPageLine(painter, QRectF(rect.left(), y, rect.width(), pitch), item.Font, pixelsPerMm,
                       report::taLeftJustify, ToQString(line));
          y += pitch;
        }
        break;
      }
      case report::pikPicture:
        // The picture is stretched to fill the box without keeping its proportions. An item of
        // this kind must have a Picture, as the pointer is followed unchecked.
        painter.drawImage(rect, WrapBitmap(*item.Picture));
        break;
      case report::pikFrame:
      case report::pikRectangle:
        painter.drawRect(rect);
        break;
      case report::pikHorLine:
        painter.drawLine(rect.topLeft(), rect.topRight());
        break;
      case report::pikVertLine:
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        break;
    }
    painter.restore();
  }
  painter.restore();
}

// Writes the pages into one PDF file. Failure to open the file or to finish it throws EInOutError
// with its name.
void WritePdf(const report::TReportDocument& document, const String& fileName) {
  QPdfWriter writer(ToQString(fileName));
  const double widthMm = document.PageWidth / static_cast<double>(report::kUnitsPerMm);
  const double heightMm = document.PageHeight / static_cast<double>(report::kUnitsPerMm);
  QPageSize size = widthMm == 210 && heightMm == 297 ? QPageSize(QPageSize::A4)
                                                     : QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter);
  writer.setPageSize(size);
  // Without margins the origin is the corner of the paper, matching the items' page coordinates.
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // The resolution and the 300 / 25.4 passed to PaintPage below belong together; changing one
  // alone would draw the pages at the wrong size.
  writer.setResolution(300);
  writer.setTitle(ToQString(document.Title));
  QPainter painter;
  if (!painter.begin(&writer)) throw rtl::EInOutError(u"Cannot write the PDF file \"" + fileName + u"\"");
  for (size_t p = 0; p < document.Pages.size(); ++p) {
    if (p > 0) writer.newPage();
    PaintPage(painter, document, static_cast<int>(p), 300 / 25.4);
  }
  // Ended explicitly instead of by the destructor, so that a failure at the close of the file is
  // noticed.
  if (!painter.end()) throw rtl::EInOutError(u"Cannot write the PDF file \"" + fileName + u"\"");
}

// Renders one page into a new bitmap. At 96 dpi an A4 page comes out as 793 x 1122 pixels,
// fractions dropped.
TBitmap RenderPage(const report::TReportDocument& document, int page, int dpi) {
  const double pixelsPerMm = dpi / 25.4;
  QImage image(static_cast<int>(document.PageWidth * pixelsPerMm / report::kUnitsPerMm),
               static_cast<int>(document.PageHeight * pixelsPerMm / report::kUnitsPerMm), QImage::Format_RGB32);
  // A new QImage has undefined contents and PaintPage paints no background, so the paper is filled
  // first.
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintPage(painter, document, page, pixelsPerMm);
  painter.end();
  return ToBitmap(image);
}

// ---- charts ----

namespace {

// A factor of 150 divides the brightness by 1.5, so 240 becomes 160.
QColor Darker(const QColor& color) { return color.darker(150); }

// Draws a label box centred on a point, optionally with an arrow to the anchor. The line starts at
// the box's centre and the box is painted over it afterwards, so it seems to leave from the edge.
// Without an arrow the anchor is ignored.
void DrawMark(QPainter& painter, const QString& text, QPointF anchor, QPointF at, bool arrow) {
  QFontMetricsF metrics(painter.font());
  QRectF box(0, 0, metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
  box.moveCenter(at);
  if (arrow) {
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(anchor, box.center());
    // The arrow head at the slice.
    QLineF line(box.center(), anchor);
    // The head's two strokes are 6 pixels long and turned 150 degrees from the line's direction,
    // so they point back at 30 degrees on either side of the shaft.
    QLineF head1 = QLineF::fromPolar(6, line.angle() + 150).translated(anchor);
    QLineF head2 = QLineF::fromPolar(6, line.angle() - 150).translated(anchor);
    painter.drawLine(anchor, head1.p2());
    painter.drawLine(anchor, head2.p2());
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(QColor(255, 255, 225));
  painter.drawRect(box);
  painter.drawText(box, Qt::AlignCenter, text);
}

// 3.0 gives "3" and 2.5 gives "2.5"; fractions keep six significant digits, so 1234.5678 gives
// "1234.57".
QString ValueText(double value) {
  return std::floor(value) == value ? QString::number(static_cast<long long>(value)) : QString::number(value, 'g', 6);
}

void PaintPie(QPainter& painter, const chart::TChart& chart, const chart::TChartSeries& series, QRectF plot) {
  double total = 0;
  // Negative values count as zero here and in the spans below. If nothing positive is left the pie
  // is not drawn, which also avoids dividing by zero.
  for (const chart::TChartValue& v : series.Values()) total += std::max(0.0, v.Value);
  if (total <= 0) return;
  const bool marks = series.Marks.Visible;
  const double margin = marks ? 60 : 10;
  // With marks and 3-D, a plot of 400 x 300 gives min(280, 180 / 0.7) = 257. The ellipse is then
  // 154 high, and at 15 percent the wall adds 12, which fits in the 180 available.
  double diameter = std::min(plot.width() - 2 * margin, (plot.height() - 2 * margin) / (chart.View3D ? 0.7 : 1.0));
  diameter = std::max(10.0, diameter);
  const double height = chart.View3D ? diameter * 0.6 : diameter;
  const double depth = chart.View3D ? diameter * chart.Chart3DPercent / 100.0 * 0.3 : 0;
  QRectF ellipse(0, 0, diameter, height);
  // Raised by half the wall's depth, so that top and wall together are centred in the plot.
  ellipse.moveCenter(QPointF(plot.center().x(), plot.center().y() - depth / 2));
  // Slices run clockwise from twelve o'clock; the side wall is drawn first, below the top.
  auto forEachSlice = [&](const std::function<void(const chart::TChartValue&, int start, int span)>& paint) {
    double angle = 90;
    for (const chart::TChartValue& v : series.Values()) {
      double span = std::max(0.0, v.Value) / total * 360;
      // Qt counts sixteenths of a degree counterclockwise from three o'clock, so a clockwise slice
      // is given by its far end and a positive span. For values 1 and 3 the first slice is start
      // 0, span 1440, and the second start -4320, span 4320.
      paint(v, static_cast<int>(std::lround((angle - span) * 16)), static_cast<int>(std::lround(span * 16)));
      angle -= span;
    }
  };
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The wall is built from copies of the pie one pixel apart, lowest first; the top face then
  // covers the uppermost.
  for (int d = static_cast<int>(depth); d > 0; --d)
    forEachSlice([&](const chart::TChartValue& v, int start, int span) {
      QColor side = Darker(ToQColor(v.Color));
      painter.setPen(side);
      painter.setBrush(side);
      painter.drawPie(ellipse.translated(0, d), start, span);
    });
  forEachSlice([&](const chart::TChartValue& v, int start, int span) {
    painter.setPen(QPen(Qt::black, 0.5));
    painter.setBrush(ToQColor(v.Color));
    painter.drawPie(ellipse, start, span);
  });
  // Marks get a pass of their own after the slices, so that no slice is painted over a label.
  if (!marks) return;
  double angle = 90;
  for (const chart::TChartValue& v : series.Values()) {
    double span = std::max(0.0, v.Value) / total * 360;
    // The middle of the slice in radians. The sine is subtracted below because y grows downwards
    // on the screen.
    double middle = qDegreesToRadians(angle - span / 2);
    angle -= span;
    QPointF centre = ellipse.center();
    QPointF edge(centre.x() + std::cos(middle) * diameter / 2, centre.y() - std::sin(middle) * height / 2);
    QPointF label(centre.x() + std::cos(middle) * (diameter / 2 + 40), centre.y() - std::sin(middle) * (height / 2 + 30));
    DrawMark(painter, ToQString(v.Label), edge, label, series.Marks.Arrow);
  }
}

// Draws the bars, then axes, labels and marks. Space for marks, labels, tick texts and 3-D depth
// is taken off the plot first, and the bars share what is left.
void PaintBars(QPainter& painter, const chart::TChart& chart, const chart::TChartSeries& series, QRectF plot) {
  const auto& values = series.Values();
  // Whole ticks for whole values, in steps of 1, 2 or 5 times a power of ten.
  const chart::TValueAxis axis = chart::ValueAxisOf(values);
  // Rounded because the quotient may fall just short of a whole number. A top of 10 with step 2
  // gives 5 steps and thus 6 ticks, counting zero.
  const int steps = static_cast<int>(std::lround(axis.Top / axis.Step));
  QFontMetricsF metrics(painter.font());
  const double labelsHeight = metrics.height() + 6;
  // The axis is as wide as its widest tick label.
  double axisWidth = 4;
  if (chart.AxisVisible)
    for (int tick = 0; tick <= steps; ++tick)
      axisWidth = std::max(axisWidth, metrics.horizontalAdvance(ValueText(axis.Step * tick)) + 12);
  const double marksHeight = series.Marks.Visible ? metrics.height() + 8 : 4;
  const int n = static_cast<int>(values.size());
  double depth = chart.View3D ? std::min(plot.width(), plot.height()) * chart.Chart3DPercent / 100.0 * 0.3 : 0;
  QRectF area(plot.left() + axisWidth, plot.top() + marksHeight + depth, plot.width() - axisWidth - depth - 4,
              plot.height() - marksHeight - depth - labelsHeight);
  if (area.width() <= 0 || area.height() <= 0) return;
  // An area 300 wide with 3 values gives slots of 100, bars of 60 and gaps of 40, so the depth is
  // held to 40.
  const double slot = n > 0 ? area.width() / n : area.width();
  const double width = slot * 0.6;
  // A bar's 3-D side stays within the gap to the next bar, so no bar reaches another's place.
  depth = std::min(depth, slot - width);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Kept for the last loop, which places the marks by the finished bars.
  std::vector<QRectF> bars;
  for (int i = 0; i < n; ++i) {
    const chart::TChartValue& v = values[static_cast<size_t>(i)];
    const double left = area.left() + slot * i + (slot - width) / 2;
    // Scaled so that the axis top fills the area, and rounded to whole pixels. A negative value
    // gives a bar of no height, which gets no 3-D faces either.
    const double height = std::round(area.height() * std::max(0.0, v.Value) / axis.Top);
    const QRectF bar(left, area.bottom() - height, width, height);
    bars.push_back(bar);
    const QColor colour = ToQColor(v.Color);
    if (depth > 0 && height > 0) {
      // The top and the right side of the 3D bar, in a darker tone.
      QPolygonF topFace({bar.topLeft(), bar.topLeft() + QPointF(depth, -depth), bar.topRight() + QPointF(depth, -depth),
                         bar.topRight()});
      QPolygonF sideFace({bar.topRight(), bar.topRight() + QPointF(depth, -depth),
                          bar.bottomRight() + QPointF(depth, -depth), bar.bottomRight()});
      painter.setPen(Qt::NoPen);
      painter.setBrush(Darker(colour));
      painter.drawPolygon(topFace);
      painter.drawPolygon(sideFace);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRect(bar);
  }
  // The axes and every label come after the bars, so no bar covers them.
  painter.setPen(QPen(Qt::black, 1));
  if (chart.AxisVisible) {
    painter.drawLine(area.bottomLeft(), area.topLeft());
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    for (int tick = 0; tick <= steps; ++tick) {
      // Tick 0 lies on the base line and the last tick at the top of the area, the same scale as
      // the bars.
      const double y = area.bottom() - area.height() * tick / steps;
      painter.drawLine(QPointF(area.left() - 4, y), QPointF(area.left(), y));
      painter.drawText(QRectF(plot.left(), y - metrics.height() / 2, axisWidth - 6, metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter, ValueText(axis.Step * tick));
    }
  }
  for (int i = 0; i < n; ++i) {
    const chart::TChartValue& v = values[static_cast<size_t>(i)];
    painter.setPen(QPen(Qt::black, 1));
    painter.drawText(QRectF(area.left() + slot * i, area.bottom() + 3, slot, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, ToQString(v.Label));
    const QRectF& bar = bars[static_cast<size_t>(i)];
    if (series.Marks.Visible)
      DrawMark(painter, ValueText(v.Value), QPointF(), QPointF(bar.center().x(), bar.top() - depth - metrics.height() / 2 - 4),
               false);
  }
}

}  // namespace

// Works from the top down: background, title lines, legend, then the pie or bars in the space
// left. Without a series only the background and title appear. The painter's state is restored at
// the end.
void PaintChart(QPainter& painter, const chart::TChart& chart, const QRect& area) {
  painter.save();
  painter.fillRect(area, ToQColor(chart.Color()));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  QFont titleFont = font;
  titleFont.setBold(chart.Title().Bold);
  titleFont.setUnderline(chart.Title().Underline);
  titleFont.setPixelSize(13);
  painter.setFont(titleFont);
  painter.setPen(Qt::black);
  double y = area.top() + 4;
  const double lineHeight = QFontMetricsF(titleFont).height();
  for (const String& line : chart.Title().Text()) {
    painter.drawText(QRectF(area.left(), y, area.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, ToQString(line));
    // Each title line pushes y down, and the plot starts below the last one.
    y += lineHeight;
  }
  painter.setFont(font);
  QRectF plot(area.left() + 4, y + 4, area.width() - 8, area.bottom() - y - 8);
  const chart::TChartSeries* series = chart.Series();
  if (series && chart.Legend.Visible && series->Count() > 0) {
    QFontMetricsF metrics(font);
    double width = 0;
    for (const chart::TChartValue& v : series->Values()) width = std::max(width, metrics.horizontalAdvance(ToQString(v.Label)));
    // The 28 pixels hold the colour square and the gaps around it: text starts 20 from the left
    // edge, leaving 8 on the right.
    width += 28;
    QRectF legend(plot.right() - width, plot.top(), width, metrics.height() * series->Count() + 8);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(legend);
    double ly = legend.top() + 4;
    for (const chart::TChartValue& v : series->Values()) {
      painter.setBrush(ToQColor(v.Color));
      painter.drawRect(QRectF(legend.left() + 4, ly + 2, 12, metrics.height() - 4));
      painter.drawText(QRectF(legend.left() + 20, ly, width - 22, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       ToQString(v.Label));
      ly += metrics.height();
    }
    // The plot ends 6 pixels before the legend, so the chart cannot run under it.
    plot.setRight(legend.left() - 6);
  }
  if (series && plot.width() > 0 && plot.height() > 0) {
    if (series->Kind() == chart::skPie)
      PaintPie(painter, chart, *series, plot);
    else
      PaintBars(painter, chart, *series, plot);
  }
  painter.restore();
}

// The image needs no fill of its own, since PaintChart begins by painting the whole area. The
// painter is ended before the pixels are copied.
TBitmap RenderChart(const chart::TChart& chart, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  PaintChart(painter, chart, QRect(0, 0, width, height));
  painter.end();
  return ToBitmap(image);
}

}  // namespace ui::qt
