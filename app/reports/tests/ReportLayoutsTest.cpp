// The registry, list, address-book and lending card layouts from one table: each laid out over
// a one-record fixture (every item at its place to 0.1 mm, with its field's value), over an
// empty table (one page, header and footer), and the lists over many records (pages).
#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/reports/RegistryReports.h"
#include "app/reports/ReportClasses.h"
#include "components/DozTable.h"
#include "app/reports/tests/ReportTestSupport.h"

namespace reports {
namespace {

using reporttest::Item;
using appbase::DataModule2;

// The tolerance for positions and sizes, in page units. It leaves room for the rounding between
// millimetres and whole units.
constexpr int64_t kTenthMm = report::kUnitsPerMm / 10;

class LayoutReports : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  // Goes through ReportClasses by class name instead of constructing a TLayoutReport directly, so
  // the layout's entry in that table is tested along with it.
  static TLayoutReport& Make(const TReportLayout& layout) {
    auto* made = appbase::MakeFromTables({ReportClasses()}, layout.ClassName, ui::Application);
    EXPECT_NE(made, nullptr) << rtl::ToUtf8(layout.ClassName);
    return *dynamic_cast<TLayoutReport*>(made);
  }
  // Converts the expected millimetres to page units first and then compares, with the limit
  // included: for 12.1 mm expected, 12.15 passes and 12.3 fails.
  static bool Near(int64_t actual, double mm) { return std::llabs(actual - report::ToPageUnits(mm, report::ruMillimetres)) <= kTenthMm; }
};

// A field's fixture value: its name in lower case letters, so that every value differs.
String ValueOf(const String& field) { return u"v-" + rtl::LowerCase(field); }

TEST_F(LayoutReports, EveryLayoutPrintsItsRecordWhereItsTableSays) {
  // The count is fixed on purpose: adding or removing a layout has to be matched here, and a table
  // that came up short can't pass unnoticed.
  ASSERT_EQ(ReportLayouts().size(), 28u);
  for (const TReportLayout& layout : ReportLayouts()) {
    const std::string what = rtl::ToUtf8(layout.ClassName);
    TLayoutReport& report = Make(layout);
    // DataSet in the layout is a pointer to a member of the data module, so it yields a table only
    // through the open DataModule2.
    components::TDozTable& table = *(DataModule2->*layout.DataSet);
    EXPECT_EQ(report.DataSet(), &table) << what;
    table.Close();  // several layouts print one table
    // Removes the record of an earlier layout that shares the table. Without this the report would
    // print two records, and the items found by name could be the older one's.
    table.EmptyTable();
    table.Open();
    table.Append();
    // A label's Text is its caption, not a field name, so labels are skipped here, as are items
    // without a Text. All other styles name a field, which gets its own distinct value.
    for (const TLayoutItem& item : layout.Items)
      if (item.Style != TItemStyle::Label && item.Style != TItemStyle::UnderlinedLabel && item.Text)
        table.FieldByName(item.Text)->SetAsString(ValueOf(item.Text));
    table.Post();
    const report::TReportDocument doc = report.Prepare();
    ASSERT_EQ(doc.Pages.size(), 1u) << what;
    const report::TReportPage& page = doc.Pages[0];
    const report::TPageItem* title = Item(page, u"QRLabel1");
    ASSERT_NE(title, nullptr) << what;
    EXPECT_EQ(title->Text, layout.Title) << what;
    EXPECT_TRUE(title->Font.Bold && title->Font.Underline) << what;
    // The 10 is the page margin in millimetres. A title with a subtitle below it sits higher, at
    // 11.1 mm from the top of the page, and one without at 12.1 mm.
    EXPECT_TRUE(Near(title->Rect.Top, 10 + (layout.Subtitle ? 1.1 : 2.1))) << what;
    if (layout.Subtitle) {
      const report::TPageItem* subtitle = Item(page, u"QRLabel2");
      ASSERT_NE(subtitle, nullptr) << what;
      EXPECT_EQ(subtitle->Text, layout.Subtitle) << what;
    }
    // The detail items in order: labels and values at their places.
    const double detailTop = 10 + layout.HeaderHeight;
    // Detail labels continue the numbering of the header: the title is QRLabel1 and a subtitle
    // QRLabel2, so the first detail label is QRLabel3 with a subtitle and QRLabel2 without one.
    // Field texts count separately from QRDBText1.
    int labels = layout.Subtitle ? 2 : 1, texts = 0;
    for (const TLayoutItem& item : layout.Items) {
      String name, text;
      switch (item.Style) {
        case TItemStyle::Label:
        case TItemStyle::UnderlinedLabel:
          name = u"QRLabel" + rtl::IntToStr(++labels);
          text = item.Text;
          break;
        case TItemStyle::RichText:
          // The name is fixed, so this expects at most one rich text per layout. Its text stays
          // unset because the value is compared through Lines below.
          name = u"QRDBRichText1";
          break;
        default:
          // An item with a name of its own doesn't use up a QRDBText number, and it is expected to
          // print an empty text.
          name = item.Name ? String(item.Name) : u"QRDBText" + rtl::IntToStr(++texts);
          text = item.Name ? String() : table.FieldByName(item.Text)->AsString();
      }
      const report::TPageItem* printed = Item(page, name);
      ASSERT_NE(printed, nullptr) << what << " " << rtl::ToUtf8(name);
      EXPECT_TRUE(Near(printed->Rect.Left, 10 + item.Left)) << what << " " << rtl::ToUtf8(name);
      EXPECT_TRUE(Near(printed->Rect.Top, detailTop + item.Top)) << what << " " << rtl::ToUtf8(name);
      EXPECT_TRUE(Near(printed->Rect.Width, item.Width)) << what << " " << rtl::ToUtf8(name);
      // Rich text arrives as wrapped lines instead of a single text; the short fixture value has
      // to fit on one line.
      if (item.Style == TItemStyle::RichText)
        EXPECT_EQ(printed->Lines, std::vector<String>{ValueOf(item.Text)}) << what;
      else
        EXPECT_EQ(printed->Text, text) << what << " " << rtl::ToUtf8(name);
    }
    const report::TPageItem* pageNumber = Item(page, u"QRSysData2");
    ASSERT_NE(pageNumber, nullptr) << what;
    EXPECT_EQ(pageNumber->Text, u"1. oldal") << what;
    const report::TPageItem* product = Item(page, u"QRLabelFooter");
    ASSERT_NE(product, nullptr) << what;
    EXPECT_EQ(product->Text, SFooterText) << what;
    // Measured from the bottom of an A4 page, 297 mm high: minus the 10 mm margin and the footer's
    // height, plus 2 mm inside the band. A footer of 8 mm puts the text at 281 mm.
    EXPECT_TRUE(Near(product->Rect.Top, 297 - 10 - layout.FooterHeight + 2.0)) << what;
  }
}

TEST_F(LayoutReports, AnEmptyTablePrintsOnePageWithHeaderAndFooter) {
  for (const TReportLayout& layout : ReportLayouts()) {
    const report::TReportDocument doc = Make(layout).Prepare();
    ASSERT_EQ(doc.Pages.size(), 1u) << rtl::ToUtf8(layout.ClassName);
    // Without a record the detail band must not print even once, which would show as captions with
    // no values.
    for (const report::TPageItem& item : doc.Pages[0].Items)
      EXPECT_NE(item.Band, u"DetailBand1") << rtl::ToUtf8(layout.ClassName);
    EXPECT_NE(Item(doc.Pages[0], u"QRLabel1"), nullptr);
    EXPECT_NE(Item(doc.Pages[0], u"QRSysData1"), nullptr);
  }
}

TEST_F(LayoutReports, ListsFillTheirPages) {
  // The numbers of records are chosen for the page counts below: 52 types must need a second page,
  // and 13 address entries a third, which means five or six entries on a full page.
  for (int i = 0; i < 52; ++i)
    DataModule2->tbl_T_torzs->AppendRecord({data::Variant(u"Típus " + rtl::IntToStr(i))});
  for (int i = 0; i < 13; ++i) {
    DataModule2->tbl_Cimtar->Append();
    DataModule2->tbl_Cimtar->FieldByName(u"NEV")->SetAsString(u"Bolt " + rtl::IntToStr(i));
    DataModule2->tbl_Cimtar->Post();
  }
  const report::TReportDocument types = Make(ReportLayout(u"TQuickReport92")).Prepare();
  const report::TReportDocument book = Make(ReportLayout(u"TQuickReport235")).Prepare();
  EXPECT_EQ(types.Pages.size(), 2u);
  EXPECT_EQ(book.Pages.size(), 3u);
  // Stops the test here if there are no pages, because back() on an empty list is undefined.
  ASSERT_FALSE(book.Pages.empty());
  EXPECT_EQ(Item(book.Pages.back(), u"QRSysData2")->Text, u"3. oldal");
}

}  // namespace
}  // namespace reports
