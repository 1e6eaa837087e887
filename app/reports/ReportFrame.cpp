// ReportFrame: the page frame of the application's report layouts.
#include "app/reports/ReportFrame.h"

#include "platform/report/TextMetrics.h"

namespace reports {

// Text and gap are added in page units and converted once, so the gap is the same 4 pixels
// whichever `units` the caller works in.
double CaptionWidth(const report::TQRFont& font, const String& caption, report::TReportUnits units) {
  return report::FromPageUnits(report::TextWidth(font, caption) + 4 * report::kUnitsPerPixel, units);
}

// Measures a single `c` and divides the width by it in page units; the cast drops the remainder,
// so the rule never exceeds `width`. With 1000 units of room and a character 30 wide, that gives
// 33 characters, not 34. `c` must have a width above zero in `font`, and `width` must not be
// negative.
String RuleOf(char16_t c, const report::TQRFont& font, double width, report::TReportUnits units) {
  const int64_t one = report::TextWidth(font, String(1, c));
  return String(static_cast<size_t>(report::ToPageUnits(width, units) / one), c);
}

// The component name is the class name without its first letter: TQuickReport139 becomes
// QuickReport139, so `className` must not be empty. The band and label pointers stay null until
// MakeFrame runs.
TAppReport::TAppReport(rtl::TComponent* owner, const String& className)
    : report::TQuickRep(owner), FClassName(className), FRegistration(this, className) {
  SetName(className.substr(1));
  Units = report::ruPixels;
  Page = report::TQRPage{};
}

report::TQRLabel* TAppReport::AddLabel(report::TQRBand* band, const String& name, const String& caption, double left,
                                       double top, double width, double height) {
  auto* label = new report::TQRLabel(band);
  label->SetName(name);
  label->Caption = caption;
  label->Left = left;
  label->Top = top;
  label->Width = width;
  label->Height = height;
  return label;
}

void TAppReport::MakeFrame(double headerHeight, const String& title, const String& subtitle, double footerHeight) {
  PageHeader = new report::TQRBand(this, report::rbPageHeader);
  PageHeader->SetName(u"PageHeaderBand1");
  PageHeader->Height = headerHeight;
  // The title takes 8 to 32 px and the subtitle 34 to 52 px, so a header needs at least 52 px to
  // hold both.
  QRLabel1 = AddLabel(PageHeader, u"QRLabel1", title, 0, 8, kPrintableWidth, 24);
  QRLabel1->Alignment = report::taCenter;
  QRLabel1->Font.Height = 19;
  QRLabel1->Font.Bold = QRLabel1->Font.Underline = true;
  QRLabel2 = AddLabel(PageHeader, u"QRLabel2", subtitle, 0, 34, kPrintableWidth, 18);
  QRLabel2->Alignment = report::taCenter;
  QRLabel2->Font.Height = 15;
  QRLabel2->Font.Bold = QRLabel2->Font.Italic = true;

  PageFooter = new report::TQRBand(this, report::rbPageFooter);
  PageFooter->SetName(u"PageFooterBand1");
  PageFooter->Height = footerHeight;
  // Footer items hang from the bottom edge: a footer of 30 px puts them at 8 to 24, leaving 6 px
  // below.
  const double top = footerHeight - 22;
  auto* printed = new report::TQRSysData(PageFooter);
  printed->SetName(u"QRSysData1");
  printed->Data = report::qrsDateTime;
  printed->Left = 0;
  printed->Top = top;
  printed->Width = 150;
  printed->Height = 16;
  // The product line fills what the two outer columns of 150 px leave: 150 to about 568 of the 718
  // px.
  report::TQRLabel* product = AddLabel(PageFooter, u"QRLabelProduct", SProductLine, 150, top, kPrintableWidth - 300);
  product->Alignment = report::taCenter;
  product->Font.Bold = true;
  auto* page = new report::TQRSysData(PageFooter);
  page->SetName(u"QRSysData2");
  page->Data = report::qrsPageNumber;
  page->Suffix = SPageSuffix;
  page->Left = kPrintableWidth - 150;
  page->Top = top;
  page->Width = 150;
  page->Height = 16;
  page->Alignment = report::taRightJustify;
  page->Font.Bold = page->Font.Italic = true;
}

}  // namespace reports
