// ReportFrame: what every report layout of the application shares: a report registered under
// its class name, A4 portrait with 10 mm margins in pixels at 96 dpi, the page header with the
// title QRLabel1 (centred, bold, underlined, 19 px) and the subtitle QRLabel2 (centred, bold
// italic, 15 px), and the page footer with the date and time of printing, the product line and
// the page number followed by ". oldal".
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/report/QuickRep.h"

namespace reports {
using rtl::String;

// The footer's product line (part of the interface).
inline constexpr char16_t SProductLine[] = u"Cinelda - Film nyilvántartó program - Orvandel";
inline constexpr char16_t SPageSuffix[] = u". oldal";
// The width of the printable area in pixels (190 mm).
inline constexpr double kPrintableWidth = 190.0 * 96.0 / 25.4;

// The room a caption takes before its value (in `units`): its width as printed in `font` and a
// gap of 4 pixels, so that the value begins after its last letter.
double CaptionWidth(const report::TQRFont& font, const String& caption, report::TReportUnits units);
// A rule of `c`: as many of them as fit across `width` (in `units`) in `font`.
String RuleOf(char16_t c, const report::TQRFont& font, double width, report::TReportUnits units);

class TAppReport : public report::TQuickRep {
 public:
  TAppReport(rtl::TComponent* owner, const String& className);
  const String& ClassName() const { return FClassName; }

  report::TQRBand* PageHeader = nullptr;
  report::TQRBand* PageFooter = nullptr;
  report::TQRLabel* QRLabel1 = nullptr;  // the title
  report::TQRLabel* QRLabel2 = nullptr;  // the subtitle

 protected:
  // Makes the page header of `height` with the title and subtitle, and the page footer.
  void MakeFrame(double headerHeight, const String& title, const String& subtitle, double footerHeight);
  // A text item of `band`.
  report::TQRLabel* AddLabel(report::TQRBand* band, const String& name, const String& caption, double left,
                             double top, double width, double height = 16);

 private:
  String FClassName;
  appbase::TClassRegistration FRegistration;
};

}  // namespace reports
