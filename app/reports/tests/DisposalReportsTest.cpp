// The lending list, the removal list and the disposal log over one record each, against their
// golden page models: title and subtitle, each caption with its value and type style in order,
// and the footer.
#include "app/reports/DisposalReports.h"

#include <cstdlib>

#include "app/base/tests/AppTestSupport.h"
#include "app/films/tests/FilmTestSupport.h"
#include "components/DozTable.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "app/reports/tests/ReportTestSupport.h"

namespace reports {
namespace {
using appbase::DataModule2;
using rtl::String;

// Writes one record through Append, the field values and Post, in that order; the values can only
// be set while the new record is open, and Post stores it. All values go in as text, dates and
// numbers too, and the field converts them. Fields left out of the list are not touched.
void AddRecord(components::TDozTable& table, std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
  table.Append();
  for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
  table.Post();
}

using reporttest::Item;

// A printed text with its style: "[b]" bold, "[bi]" bold italic, "[bu]" bold underlined.
String Styled(const report::TPageItem& item) {
  // The letters are added in the fixed order b, i, u, so an expected text must say "[bu]" and not
  // "[ub]". Plain text stays without brackets: a bold italic Casablanca reads "Casablanca[bi]", a
  // plain one "Casablanca".
  String style;
  if (item.Font.Bold) style += u"b";
  if (item.Font.Italic) style += u"i";
  if (item.Font.Underline) style += u"u";
  return style.empty() ? item.Text : item.Text + u"[" + style + u"]";
}

class DisposalReports : public appbase::testing::AppFixture {
 protected:
  // The base set-up comes first, then the data module is opened, because each test writes to the
  // tables of DataModule2 before it prepares a report.
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
};

// Fills one record for each of the three reports, then runs them through the same checks. The
// comparison covers text, type style and order of the detail items, but not their positions.
TEST_F(DisposalReports, EachListPrintsItsGoldenPageOverOneRecord) {
  AddRecord(*DataModule2->tbl_KOA_data,
            {{u"CIM", u"Casablanca"}, {u"KINEK", u"Kiss Anna"}, {u"EDAT", u"2014.01.10"}, {u"VDAT", u""}});
  // FSZC and SELEJT are filled but appear nowhere in the texts expected of TQuickReport224, so the
  // comparison would also fail if the simplified list began to print them.
  films::testing::AddFilm({{u"CIM", u"Casablanca"}, {u"MEGT", u"Polc 3"}, {u"PRODUCER", u"Wallis"},
                           {u"RENDEZ", u"Curtiz"}, {u"FSZA", u"Bogart"}, {u"FSZB", u"Bergman"}, {u"FSZC", u"Henreid"},
                           {u"VIDEOF", u"PAL"}, {u"HANGF", u"DD 5.1"}, {u"MEDIA", u"DVD"}, {u"SELEJT", u"Y"}});
  // FELTB is left empty on purpose: the expected row is the caption "Feltétel-2:[b]" followed by
  // an empty text, so an empty field must still give an item.
  AddRecord(*DataModule2->tbl_S_Naplo, {{u"SDAT", u"2015.03.01"}, {u"FELTA", u"Érték <= 0"}, {u"FELTB", u""},
                                        {u"FELTC", u"Ny. Kölcs.-i idő >= 365"}, {u"EXPALL", u"Nem készült"},
                                        {u"DB", u"2"}, {u"BAR", u"700"}, {u"AR", u"800"}, {u"ERT", u"1000"}});
  struct Case {
    std::unique_ptr<TListReport> Report;
    String Title, Subtitle;  // empty subtitle: none printed
    std::vector<String> Detail;
  };
  Case cases[] = {
      {std::make_unique<TQuickReport139>(ui::Application), u"Kölcsönzés adatok listája", u"",
       {u"Cím:[b]", u"Casablanca[bi]", u"Kölcsönző személy:[b]", u"Kiss Anna", u"Elvitel dátuma:[b]", u"2014.01.10",
        u"Visszavétel dátuma:[b]", u""}},
      {std::make_unique<TQuickReport224>(ui::Application), u"Selejtezett filmek eltávolítási listája",
       u" /Egyszerűsített lista/",
       {u"Cím:[bu]", u"Casablanca[bi]", u"Megtalálható:[bu]", u"Polc 3[bi]", u"Producer:[b]", u"Wallis",
        u"Rendező:[b]", u"Curtiz", u"Főszer.-1:[b]", u"Bogart", u"Főszer.-2:[b]", u"Bergman",
        u"Video formátum:[b]", u"PAL", u"Hang formátum:[b]", u"DD 5.1", u"Média típus:[b]", u"DVD"}},
      {std::make_unique<TQuickReport228>(ui::Application), u"Selejtezési napló", u"",
       {u"Selejtezés dátuma:[b]", u"2015.03.01", u"Feltétel-1:[b]", u"Érték <= 0", u"Feltétel-2:[b]", u"",
        u"Feltétel-3:[b]", u"Ny. Kölcs.-i idő >= 365", u"Sel.-ve [db]:[b]", u"2", u"Besz.-i ár:[b]", u"700",
        u"Ár:[b]", u"800", u"Érték:[b]", u"1000", u"Export állomány:[b]", u"Nem készült"}},
  };
  for (Case& c : cases) {
    const std::string name = rtl::ToUtf8(c.Report->ClassName());
    // The clock is fixed before Prepare, which makes the print date in the footer predictable.
    // Only the date part is looked for below, so the test does not depend on how the time is
    // written.
    c.Report->Clock = [] { return rtl::EncodeDate(2015, 3, 1) + rtl::EncodeTime(10, 20, 30, 0); };
    const report::TReportDocument document = c.Report->Prepare();
    // A fatal check, because the next line takes page 0. It ends the whole test, so the cases
    // after a failing one do not run.
    ASSERT_EQ(document.Pages.size(), 1u) << name;
    const report::TReportPage& page = document.Pages[0];
    ASSERT_NE(Item(page, u"QRLabel1"), nullptr) << name;
    EXPECT_EQ(Styled(*Item(page, u"QRLabel1")), c.Title + u"[bu]") << name;
    // A report without a subtitle must give no QRLabel2 item at all, whereas an empty field value
    // in the detail band does keep its item.
    if (c.Subtitle.empty())
      EXPECT_EQ(Item(page, u"QRLabel2"), nullptr) << name;
    else
      EXPECT_EQ(Styled(*Item(page, u"QRLabel2")), c.Subtitle + u"[bi]") << name;
    // Keeps the texts of the detail band in page order, leaving out header, footer and other kinds
    // of item. Comparing whole lists also catches a missing, extra or swapped item.
    std::vector<String> detail;
    for (const report::TPageItem& item : page.Items)
      if (item.Band == u"DetailBand1" && item.Kind == report::pikText) detail.push_back(Styled(item));
    EXPECT_EQ(detail, c.Detail) << name;
    ASSERT_NE(Item(page, u"QRSysData1"), nullptr) << name;
    EXPECT_NE(Item(page, u"QRSysData1")->Text.find(u"2015.03.01"), String::npos) << name;
    EXPECT_EQ(Item(page, u"QRLabelProduct")->Text, SProductLine) << name;
    EXPECT_EQ(Item(page, u"QRSysData2")->Text, u"1. oldal") << name;
  }
}

// Covers two things: a report prints only the records its table's filter lets through, and a
// report with no records still gives one page with the title but no detail item.
TEST_F(DisposalReports, ListsPrintWhatTheTablesLetThroughAndAnEmptyOneItsFrame) {
  for (const char16_t* title : {u"A", u"B", u"C"})
    AddRecord(*DataModule2->tbl_KOA_data, {{u"CIM", title}, {u"EDAT", u"2014.01.10"}, {u"VDAT", u"2014.02.01"}});
  // Of the titles A, B and C only B passes. The filter has to be on before Prepare is called,
  // since that is when the records are read.
  DataModule2->tbl_KOA_data->SetFilterText(u"CIM = 'B'");
  DataModule2->tbl_KOA_data->SetFiltered(true);
  TQuickReport139 lendings(ui::Application);
  // No film is added in this test, so this report has nothing to list.
  TQuickReport224 removal(ui::Application);
  const report::TReportDocument printed = lendings.Prepare();
  std::vector<String> titles;
  for (const report::TPageItem& item : printed.Pages.at(0).Items)
    if (item.Name == u"QRDBText1") titles.push_back(item.Text);
  EXPECT_EQ(titles, std::vector<String>{u"B"});
  const report::TReportDocument empty = removal.Prepare();
  ASSERT_EQ(empty.Pages.size(), 1u);
  EXPECT_NE(Item(empty.Pages[0], u"QRLabel1"), nullptr);
  EXPECT_EQ(Item(empty.Pages[0], u"QRDBText1"), nullptr);
}

TEST_F(DisposalReports, TheLogPageRendersWithItsTexts) {
  // Qt needs its application object before it can lay out fonts and paint, so this comes before
  // the page is rendered.
  ui::qt::EnsureApplication(true);
  AddRecord(*DataModule2->tbl_S_Naplo, {{u"SDAT", u"2015.03.01"}, {u"FELTA", u"Érték <= 0"},
                                        {u"FELTC", u"Ny. Kölcs.-i idő >= 365"}, {u"EXPALL", u"/home/kata/selejt.txt"},
                                        {u"DB", u"2"}, {u"BAR", u"700"}, {u"AR", u"800"}, {u"ERT", u"1000"}});
  TQuickReport228 log(ui::Application);
  const report::TReportDocument document = log.Prepare();
  ASSERT_EQ(document.Pages.size(), 1u);
  const ui::TBitmap page = ui::qt::RenderPage(document, 0, 48);
  // Samples every third pixel in both directions and stops at the first one that differs from the
  // top left corner. A blank page would stay flat. This shows that something was drawn, not which
  // texts.
  bool flat = true;
  for (int y = 0; y < page.Height() && flat; y += 3)
    for (int x = 0; x < page.Width() && flat; x += 3) flat = page.Pixel(x, y) == page.Pixel(0, 0);
  EXPECT_FALSE(flat);
  // The picture is saved only when the variable is set, for looking at the page by eye; an
  // ordinary run writes no file.
  if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
    ui::qt::SavePng(page, rtl::FromUtf8(std::string(dir) + "/tquickreport228.png"));
}

}  // namespace
}  // namespace reports
