// Every caption of every report layout, measured in the face it prints in (as Qt draws it):
// it fits its box across and down, and nothing else printed on its line (a value, the next
// caption) begins before it ends.
#include <QFont>
#include <QFontMetricsF>
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/reports/ReportClasses.h"
#include "platform/report/QuickRep.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"

namespace reports {
namespace {
using rtl::String;

// A printed text's ink and advance in its font as drawn at a resolution, in page units.
struct TMeasured {
  int64_t Advance;
  int64_t InkTop, InkBottom;  // from the top of the box the text is drawn from
};

TMeasured Measure(const report::TQRFont& font, const String& text, int dpi) {
  const double pixelsPerMm = dpi / 25.4;
  const QFont qfont = ui::qt::PageFont(font, pixelsPerMm);
  const QFontMetricsF metrics(qfont);
  const QRectF ink = metrics.tightBoundingRect(ui::qt::ToQString(text));
  const double baseline = ui::qt::PageBaseline(qfont);
  const double units = report::kUnitsPerMm / pixelsPerMm * ui::qt::PageFontScale(font, pixelsPerMm);
  return {
      static_cast<int64_t>(std::ceil(metrics.horizontalAdvance(ui::qt::ToQString(text)) * units)),
      static_cast<int64_t>(std::floor((baseline + ink.top()) * units)),
      static_cast<int64_t>(std::ceil((baseline + ink.bottom()) * units))};
}

// The preview's and the PDF's resolutions.
constexpr int kResolutions[] = {96, 300};
// Qt's slack: a box is clipped a device pixel beyond its edges (at the coarser resolution).
constexpr int64_t kSlack = report::kUnitsPerPixel;

struct TBox {
  const report::TQRPrintable* Item;
  int64_t Left, Top, Right, Bottom;
};

TBox BoxOf(const report::TQRPrintable& item, report::TReportUnits units) {
  const int64_t left = report::ToPageUnits(item.Left, units),
                top = report::ToPageUnits(item.Top, units);
  return {&item, left, top, left + report::ToPageUnits(item.Width, units),
          top + report::ToPageUnits(item.Height, units)};
}

std::string NameOf(const report::TQRPrintable& item) {
  return rtl::ToUtf8(item.Name());
}

// What is wrong with the captions of one band.
std::vector<std::string> CaptionProblems(const report::TQRBand& band, report::TReportUnits units) {
  std::vector<std::string> problems;
  std::vector<TBox> printed;
  for (const report::TQRPrintable* item : band.Items())
    if (!dynamic_cast<const report::TQRShape*>(item)) printed.push_back(BoxOf(*item, units));
  for (const TBox& box : printed) {
    const auto* label = dynamic_cast<const report::TQRLabel*>(box.Item);
    if (!label || label->Caption.empty()) continue;  // a value, or a label a window fills
    const std::string what = NameOf(*label) + " \"" + rtl::ToUtf8(label->Caption) + "\"";
    const int64_t width = box.Right - box.Left;
    for (int dpi : kResolutions) {
      const TMeasured text = Measure(label->Font, label->Caption, dpi);
      const std::string at = " at " + std::to_string(dpi) + " dpi";
      if (text.Advance > width)
        problems.push_back(what + at + " needs " + std::to_string(text.Advance) + " units, has " +
                           std::to_string(width));
      if (text.InkBottom > box.Bottom - box.Top + kSlack || text.InkTop < -kSlack)
        problems.push_back(what + at + " is cut: its letters reach from " +
                           std::to_string(text.InkTop) + " to " + std::to_string(text.InkBottom) +
                           " units below its top, its box is " +
                           std::to_string(box.Bottom - box.Top) + " high");
      // Where the caption's letters stand across.
      int64_t left = box.Left;
      if (label->Alignment == report::taCenter) left += (width - text.Advance) / 2;
      if (label->Alignment == report::taRightJustify) left = box.Right - text.Advance;
      const int64_t right = left + text.Advance;
      for (const TBox& other : printed) {
        if (other.Item == label || other.Bottom <= box.Top || other.Top >= box.Bottom) continue;
        if (other.Left < right && other.Right > left)
          problems.push_back(what + at + " runs into " + NameOf(*other.Item));
      }
    }
  }
  return problems;
}

class ReportLabels : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ui::qt::EnsureApplication(true);
    OpenDataModule();
  }
};

TEST_F(ReportLabels, EveryCaptionOfEveryLayoutFitsAndEndsBeforeWhatFollowsIt) {
  ASSERT_EQ(ReportClasses().size(), 40u);
  int captions = 0;
  for (const appbase::TClassEntry& entry : ReportClasses()) {
    auto* report = dynamic_cast<report::TQuickRep*>(
        appbase::MakeFromTables({ReportClasses()}, entry.ClassName, ui::Application));
    ASSERT_NE(report, nullptr) << rtl::ToUtf8(entry.ClassName);
    for (const report::TQRBand* band : report->Bands()) {
      for (const report::TQRPrintable* item : band->Items())
        if (auto* label = dynamic_cast<const report::TQRLabel*>(item);
            label && !label->Caption.empty())
          ++captions;
      for (const std::string& problem : CaptionProblems(*band, report->Units))
        ADD_FAILURE() << rtl::ToUtf8(entry.ClassName) << " " << rtl::ToUtf8(band->Name()) << ": "
                      << problem;
    }
  }
  EXPECT_GT(captions, 400);
}

// Three pages as printed: the title bold and underlined, the captions bold, the values plain
// (the film's title bold italic), the picture saved for a look.
TEST_F(ReportLabels, TheCardsAndTheDatasheetPrintInTheirFonts) {
  for (const char16_t* name : {u"TQuickReport136", u"TQuickReport105", u"TQuickReport40"}) {
    const std::string what = rtl::ToUtf8(name);
    auto* report = dynamic_cast<report::TQuickRep*>(
        appbase::MakeFromTables({ReportClasses()}, name, ui::Application));
    ASSERT_NE(report, nullptr) << what;
    data::TDataSet& table = *report->DataSet();
    table.Append();
    for (int i = 0; i < table.FieldCount(); ++i)
      if (data::TField* field = table.Fields(i); field->DataType() == data::ftString)
        field->SetAsString(u"v-" + rtl::LowerCase(field->FieldName()));
    table.Post();
    const report::TReportDocument document = report->Prepare();
    ASSERT_EQ(document.Pages.size(), 1u) << what;
    int captions = 0, values = 0;
    for (const report::TPageItem& item : document.Pages[0].Items) {
      if (item.Kind != report::pikText || item.Text.empty()) continue;
      const std::string text =
          what + " " + rtl::ToUtf8(item.Name) + " \"" + rtl::ToUtf8(item.Text) + "\"";
      if (item.Name == u"QRLabel1") {
        EXPECT_TRUE(item.Font.Bold && item.Font.Underline) << text;
      } else if (item.Band == u"DetailBand1" && item.Text.back() == u':') {
        EXPECT_TRUE(item.Font.Bold) << text;
        ++captions;
      } else if (item.Band == u"DetailBand1" && item.Text.starts_with(u"v-")) {
        EXPECT_EQ(item.Font.Bold, item.Text == u"v-cim") << text;
        ++values;
      }
    }
    EXPECT_GE(captions, 4) << what;
    EXPECT_GE(values, 4) << what;
    const ui::TBitmap page = ui::qt::RenderPage(document, 0, 96);
    const std::string dir = std::getenv("DOZ_SCREENSHOT_DIR") ? std::getenv("DOZ_SCREENSHOT_DIR")
                                                              : ::testing::TempDir();
    ui::qt::SavePng(page, rtl::FromUtf8(dir + "/" + rtl::ToUtf8(rtl::LowerCase(name)) + ".png"));
  }
}

}  // namespace
}  // namespace reports
