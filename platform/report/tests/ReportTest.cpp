/*
 * Checks the report engine by the laid-out pages it returns. The page tests fill a memory dataset,
 * build a layout over it, call Prepare and compare the texts, item kinds or positions of the
 * pages; the others cover text widths, unit conversion and Preview. A TComponent on the stack owns
 * the datasets and reports, so they need no delete. Page capacity rests on one sum: header,
 * details and footer share a body of 277 mm, which is 1046.93 px. Recorded previews are state
 * shared between tests, so the test that reads them clears them before and after.
 */
#include <gtest/gtest.h>

#include "platform/report/TextMetrics.h"
#include "platform/report/tests/ReportLayout.h"
#include "platform/ui/BmpCodec.h"
#include "platform/ui/TestDriver.h"

namespace report {
namespace {

using data::doubles::TMemoryDataSet;
using testing::FillFilms;
using testing::MakeList;
using testing::TextsOf;

// One layout and the pages it must give. Header, Detail and Footer are heights in Units;
// DetailsPerPage holds one entry per expected page, and its entries add up to Records.
struct TBandCase {
  const char* Name;
  TReportUnits Units;
  double Header, Detail, Footer;
  int Records;
  std::vector<int> DetailsPerPage;
};

class BandArithmetic : public ::testing::TestWithParam<TBandCase> {};

// The band heights of the film and registry layouts decide how many records a page holds.
TEST_P(BandArithmetic, RecordsPerPageFollowTheBandHeights) {
  const TBandCase& c = GetParam();
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  FillFilms(*films, c.Records);
  TQuickRep* report = MakeList(&owner, films, c.Units, c.Header, c.Detail, c.Footer).Report;
  TReportDocument document = report->Prepare();
  ASSERT_EQ(document.Pages.size(), c.DetailsPerPage.size());
  // Counts on across the pages, so a record lost or printed twice at a page break shifts the texts
  // that follow and fails there.
  int record = 0;
  for (size_t p = 0; p < document.Pages.size(); ++p) {
    const TReportPage& page = document.Pages[p];
    std::vector<String> details = TextsOf(page, u"QRDBText1");
    ASSERT_EQ(static_cast<int>(details.size()), c.DetailsPerPage[p]) << "page " << p + 1;
    for (const String& text : details) EXPECT_EQ(text, rtl::Format(u"Film %.3d", {++record}));
    EXPECT_EQ(TextsOf(page, u"QRLabel1").size(), 1u) << "header on page " << p + 1;
    EXPECT_EQ(TextsOf(page, u"QRSysData2"), std::vector<String>{rtl::Format(u"%d. oldal", {int(p) + 1})});
  }
  EXPECT_EQ(record, c.Records);
}

// Details per page are the body less header and footer, divided by the detail height and rounded
// down. SimpleList: (1046.93 - 51 - 40) / 187 = 5.1, so 12 records fall 5, 5, 2. The registry
// list: (277 - 13.5 - 8.5) / 5 = 51 exactly, so record 52 opens a second page. AddressBookList:
// 255 / 42.3 = 6.03 gives 6. An empty dataset still gives one page.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BandArithmetic,
    ::testing::Values(TBandCase{"SimpleList", ruPixels, 51, 187, 40, 12, {5, 5, 2}},
                      TBandCase{"MediumList", ruPixels, 67, 384, 40, 12, {2, 2, 2, 2, 2, 2}},
                      TBandCase{"FullListFitsExactly", ruPixels, 51, 955, 40, 12, std::vector<int>(12, 1)},
                      TBandCase{"DatasheetTallerThanPage", ruPixels, 67, 964, 32, 12, std::vector<int>(12, 1)},
                      TBandCase{"RegistrySimpleList51", ruMillimetres, 13.5, 5.0, 8.5, 51, {51}},
                      TBandCase{"RegistrySimpleList52", ruMillimetres, 13.5, 5.0, 8.5, 52, {51, 1}},
                      TBandCase{"AddressBookList", ruMillimetres, 11.4, 42.3, 10.6, 13, {6, 6, 1}},
                      TBandCase{"EmptyDataSet", ruPixels, 51, 187, 40, 0, {0}}),
    [](const auto& info) { return std::string(info.param.Name); });

// 67 + 964 + 32 = 1063 px do not fit the 277 mm (1046.93 px) body: the detail prints alone on
// each page, cut where the footer begins, and the walk goes on.
TEST(TextMetrics, WidthsFollowTheStyleAndScaleWithTheHeight) {
  TQRFont regular;
  TQRFont bold = regular;
  bold.Bold = true;
  TQRFont italic = regular;
  italic.Italic = true;
  TQRFont twice = regular;
  twice.Height *= 2;
  for (const String text : {u"Visszavétel dátuma:", u"Bankszámla szám:", u"Ház szám:", u"Nemzetiség:"}) {
    const int64_t width = TextWidth(regular, text);
    EXPECT_GT(width, 0);
    // Strictly wider holds because no letter here is narrower in bold and the closing colon alone
    // grows from 278 to 333.
    EXPECT_GT(TextWidth(bold, text), width) << rtl::ToUtf8(text);
    EXPECT_EQ(TextWidth(italic, text), width) << rtl::ToUtf8(text);
    // Each width is rounded up by itself, so twice the rounded width can exceed the width at
    // double height by a unit.
    EXPECT_NEAR(TextWidth(twice, text), 2 * width, 2) << rtl::ToUtf8(text);
    EXPECT_NEAR(TextWidth(regular, text, ruPixels), width / static_cast<double>(kUnitsPerPixel), 1e-9);
  }
  // The double-acute letters are as wide as the umlaut ones; text is the sum of its letters.
  EXPECT_EQ(TextWidth(regular, u"Ő ő Ű ű"), TextWidth(regular, u"Ö ö Ü ü"));
  // Rounding the parts adds up: at height 13 and 1270 units to the pixel, T gives 10088 and ab
  // 18360, together 28448, where Tab gives 28447.
  EXPECT_NEAR(TextWidth(regular, u"Tab"), TextWidth(regular, u"T") + TextWidth(regular, u"ab"), 1);
  // A letter the table lacks counts as wide as the font is high.
  EXPECT_EQ(TextWidth(regular, u"\u4E00"), ToPageUnits(regular.Height, ruPixels));
  EXPECT_EQ(TextWidth(regular, u""), 0);
}

// Header and footer leave 1046.93 - 67 - 32 = 947.93 px for a detail of 964, so it does not fit
// even on a fresh page. The engine still has to place it once per record and go on, rather than
// look for a page with room.
TEST(Report, BandTallerThanThePagePrintsAloneAndCut) {
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  FillFilms(*films, 2);
  auto l = MakeList(&owner, films, ruPixels, 67, 964, 32);
  auto* bottom = new TQRLabel(l.Detail);
  bottom->SetName(u"Below");
  bottom->Caption = u"under the cut";
  // At 950 the label starts below the 947.93 px left to the detail, so it must be missing from
  // both pages.
  bottom->Top = 950;
  bottom->Width = 100;
  bottom->Height = 14;
  TReportDocument document = l.Report->Prepare();
  ASSERT_EQ(document.Pages.size(), 2u);
  for (const TReportPage& page : document.Pages) {
    EXPECT_TRUE(TextsOf(page, u"Below").empty());
    const TPageItem* footer = nullptr;
    for (const TPageItem& item : page.Items)
      if (item.Name == u"QRSysData2") footer = &item;
    ASSERT_NE(footer, nullptr);
    // The footer band stands at the bottom of the printable area: 287 mm - 32 px, plus 8 px.
    EXPECT_EQ(footer->Rect.Top, 287 * kUnitsPerMm - 32 * kUnitsPerPixel + 8 * kUnitsPerPixel);
  }
}

TEST(Report, EmptyDataSetPrintsHeaderAndFooterOnOnePage) {
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  FillFilms(*films, 0);
  TReportDocument document = MakeList(&owner, films, ruPixels, 51, 187, 40).Report->Prepare();
  ASSERT_EQ(document.Pages.size(), 1u);
  EXPECT_EQ(TextsOf(document.Pages[0], u"QRLabel1").size(), 1u);
  // The text is fixed because MakeList replaces the report's clock; the real time would differ
  // from run to run.
  EXPECT_EQ(TextsOf(document.Pages[0], u"QRSysData1"), std::vector<String>{u"2024.03.05 14:07:09"});
  EXPECT_EQ(TextsOf(document.Pages[0], u"QRSysData2"), std::vector<String>{u"1. oldal"});
  EXPECT_TRUE(TextsOf(document.Pages[0], u"QRDBText1").empty());
}

// Without a dataset there is no record to walk, and the detail band prints as if there were a
// single one, which suits a form of fixed texts.
TEST(Report, WithoutDataSetTheDetailPrintsOnce) {
  rtl::TComponent owner;
  auto l = MakeList(&owner, nullptr, ruPixels, 51, 187, 40);
  auto* label = new TQRLabel(l.Detail);
  label->SetName(u"QRLabel3");
  label->Caption = u"Kölcsönzési lap";
  delete l.Cim;  // no dataset: no data text
  TReportDocument document = l.Report->Prepare();
  ASSERT_EQ(document.Pages.size(), 1u);
  EXPECT_EQ(TextsOf(document.Pages[0], u"QRLabel3"), std::vector<String>{u"Kölcsönzési lap"});
}

// A BMP of 2 x 2 red pixels.
std::vector<uint8_t> RedBmp() {
  ui::TBitmap bitmap(2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) bitmap.SetPixel(x, y, ui::clRed);
  rtl::TMemoryStream stream;
  ui::WriteBmp(stream, bitmap);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Writes the field of the record the cursor stands on, so callers move the cursor first. The cast
// to TBlobField is unchecked: the field must be a blob, such as FOTO or LEIRAS.
void SetBlob(TMemoryDataSet& films, const String& field, const std::vector<uint8_t>& bytes) {
  films.Edit();
  rtl::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  static_cast<data::TBlobField*>(films.FieldByName(field))->LoadFromStream(stream);
  films.Post();
}

// Covers three states of a picture field, one per record: whole, cut short and not set. Only the
// first prints a picture; the other two print a frame, and the names of the three records still
// come out.
TEST(Report, DamagedPictureBlobPrintsAnEmptyFrameAndTheReportGoesOn) {
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  FillFilms(*films, 3);
  std::vector<uint8_t> good = RedBmp();
  std::vector<uint8_t> damaged = good;
  damaged.resize(good.size() - 5);  // shorter than its pixel data
  SetBlob(*films, u"FOTO", good);
  films->Next();
  SetBlob(*films, u"FOTO", damaged);
  auto l = MakeList(&owner, films, ruPixels, 51, 187, 40);
  auto* foto = new TQRDBImage(l.Detail);
  foto->SetName(u"QRDBImage1");
  foto->SetDataSet(films);
  foto->DataField = u"FOTO";
  foto->Left = 500;
  foto->Width = 166;
  foto->Height = 170;
  TReportDocument document = l.Report->Prepare();
  ASSERT_EQ(document.Pages.size(), 1u);
  std::vector<TPageItemKind> kinds;
  for (const TPageItem& item : document.Pages[0].Items)
    if (item.Name == u"QRDBImage1") kinds.push_back(item.Kind);
  EXPECT_EQ(kinds, (std::vector<TPageItemKind>{pikPicture, pikFrame, pikFrame}));
  EXPECT_EQ(TextsOf(document.Pages[0], u"QRDBText1").size(), 3u);
}

// Every item kind, with its band, place, size, font, alignment and text.
TEST(Report, GoldenPageModelOfEveryItemKind) {
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  FillFilms(*films, 1);
  String text;
  for (int i = 1; i <= 60; ++i) text += rtl::Format(u"Sor %d\r\n", {i});
  // Narrowing each UTF-16 unit to a byte keeps the text intact because it is plain ASCII.
  SetBlob(*films, u"LEIRAS", std::vector<uint8_t>(text.begin(), text.end()));
  SetBlob(*films, u"FOTO", RedBmp());
  auto l = MakeList(&owner, films, ruPixels, 51, 955, 40);
  auto* subtitle = new TQRLabel(l.Header);
  subtitle->SetName(u"QRLabel2");
  subtitle->Caption = u"/Teljes lista/";
  // A disabled item must leave no trace, so QRLabel2 is absent from the expected text.
  subtitle->Enabled = false;
  auto* caption = new TQRLabel(l.Detail);
  caption->SetName(u"QRLabel3");
  caption->Caption = u"Cím:";
  caption->Width = 50;
  caption->Height = 16;
  caption->Font.Bold = true;
  auto* foto = new TQRDBImage(l.Detail);
  foto->SetName(u"QRDBImage1");
  foto->SetDataSet(films);
  foto->DataField = u"FOTO";
  foto->Left = 540;
  foto->Width = 166;
  foto->Height = 170;
  auto* leiras = new TQRRichText(l.Detail);
  leiras->SetName(u"QRRichText1");
  leiras->SetDataSet(films);
  leiras->DataField = u"LEIRAS";
  leiras->Top = 200;
  leiras->Width = 689;
  leiras->Height = 369;
  auto* rule = new TQRShape(l.Footer);
  rule->SetName(u"QRShape1");
  rule->Width = 718;
  rule->Height = 1;
  TReportDocument document = l.Report->Prepare();
  // Positions are pixels from the page corner and include the 10 mm margin, 37.8 px. The detail
  // starts at 37.8 + 51 = 88.8; the footer's date stands at 287 mm = 1084.72 px, less 40 plus 8,
  // which is 1052.72. Within a band the items follow the order of their creation.
  EXPECT_EQ(rtl::ToUtf8(document.Describe()),
            "page 1\n"
            "PageHeaderBand1 QRLabel1 text 37.8,41.8 718x22 [Arial 19 bold underline] center "
            "\"Film adatok listája – ő és ű\"\n"
            "DetailBand1 QRDBText1 text 97.8,90.8 300x16 [Arial 13] left \"Film 001\"\n"
            "DetailBand1 QRLabel3 text 37.8,88.8 50x16 [Arial 13 bold] left \"Cím:\"\n"
            "DetailBand1 QRDBImage1 picture 577.8,88.8 166x170 2x2 px\n"
            "DetailBand1 QRRichText1 richtext 37.8,288.8 689x369 [Arial 13] 23 lines \"Sor 1\"..\"Sor 23\"\n"
            "PageFooterBand1 QRSysData1 text 37.8,1052.72 160x16 [Arial 13] left \"2024.03.05 14:07:09\"\n"
            "PageFooterBand1 QRSysData2 text 637.8,1052.72 110x16 [Arial 13 bold italic] right \"1. oldal\"\n"
            "PageFooterBand1 QRShape1 hline 37.8,1044.72 718x1\n");
}

// A master walked with First / Next: its AfterScroll filters the sub-detail to the master's
// rows before they print, and the child band follows the detail once per master.
TEST(Report, SubDetailPrintsTheRowsTheMastersAfterScrollLeaves) {
  rtl::TComponent owner;
  auto* masters = new TMemoryDataSet(&owner);
  data::doubles::FillNumbers(*masters, 3);
  auto* items = new TMemoryDataSet(&owner);
  items->AddFieldDef(u"MID", data::ftInteger);
  items->AddFieldDef(u"LINE", data::ftString, 20);
  items->Open();
  // The rows go in with the masters reversed, so the printed order can only come from the filter
  // following the master.
  for (int m = 3; m >= 1; --m)
    for (int i = 1; i <= 2; ++i) items->AppendRecord({m, rtl::Format(u"item %d.%d", {m, i})});
  int current = 0, scrolls = 0, scrollsOnRecord = 0;
  items->SetOnFilterRecord([&](data::TDataSet* ds, bool& accept) {
    accept = ds->FieldByName(u"MID")->AsInteger() == current;
  });
  // current is still 0 here and no row has that MID, so the items stay hidden until the first
  // scroll.
  items->SetFiltered(true);
  masters->AfterScroll = [&](data::TDataSet* ds) {
    ++scrolls;
    if (ds->Eof()) return;
    ++scrollsOnRecord;
    current = ds->FieldByName(u"ID")->AsInteger();
    // The filter reads current through a captured reference, which the dataset cannot see change;
    // First walks the rows again under the new value.
    items->First();
  };
  auto* report = new TQuickRep(&owner);
  report->SetDataSet(masters);
  auto* detail = new TQRBand(report, rbDetail);
  detail->SetName(u"Detail");
  detail->Height = 20;
  auto* name = new TQRDBText(detail);
  name->SetName(u"Master");
  name->SetDataSet(masters);
  name->DataField = u"NAME";
  auto* sub = new TQRBand(report, rbSubDetail);
  sub->SetName(u"Items");
  sub->SetDataSet(items);
  sub->Height = 20;
  auto* line = new TQRDBText(sub);
  line->SetName(u"Line");
  line->SetDataSet(items);
  line->DataField = u"LINE";
  auto* child = new TQRBand(report, rbChild);
  child->SetName(u"Child");
  // The child was created after the sub-detail but prints before it, since its place follows from
  // ParentBand.
  child->ParentBand = detail;
  child->Height = 10;
  auto* rule = new TQRLabel(child);
  rule->SetName(u"Rule");
  rule->Caption = u"----";
  TReportDocument document = report->Prepare();
  ASSERT_EQ(document.Pages.size(), 1u);
  std::vector<String> printed;
  for (const TPageItem& item : document.Pages[0].Items) printed.push_back(item.Text);
  EXPECT_EQ(printed, (std::vector<String>{u"N001", u"----", u"item 1.1", u"item 1.2", u"N002", u"----", u"item 2.1",
                                          u"item 2.2", u"N003", u"----", u"item 3.1", u"item 3.2"}));
  // First and two Next moves stand on records; the last Next reaches the end.
  EXPECT_EQ(scrollsOnRecord, 3);
  EXPECT_EQ(scrolls, 4);
  EXPECT_TRUE(masters->Eof());
}

TEST(Report, SubDetailWithoutDataSetPrintsOncePerMaster) {
  rtl::TComponent owner;
  auto* masters = new TMemoryDataSet(&owner);
  data::doubles::FillNumbers(*masters, 2);
  auto* report = new TQuickRep(&owner);
  report->SetDataSet(masters);
  auto* detail = new TQRBand(report, rbDetail);
  detail->Height = 20;
  auto* name = new TQRDBText(detail);
  name->SetDataSet(masters);
  name->DataField = u"NAME";
  auto* totals = new TQRBand(report, rbSubDetail);
  totals->Height = 20;
  auto* caption = new TQRLabel(totals);
  caption->Caption = u"Számla végösszege";
  TReportDocument document = report->Prepare();
  std::vector<String> printed;
  for (const TPageItem& item : document.Pages.at(0).Items) printed.push_back(item.Text);
  EXPECT_EQ(printed, (std::vector<String>{u"N001", u"Számla végösszege", u"N002", u"Számla végösszege"}));
}

TEST(Report, PreviewUnderTheTestDriverRecordsThePages) {
  // The driver has to exist while Preview runs; without a window system the call throws, as the
  // next test shows.
  ui::TTestPlatform driver;
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  FillFilms(*films, 12);
  RecordedPreviews().clear();
  MakeList(&owner, films, ruPixels, 51, 187, 40).Report->Preview();
  ASSERT_EQ(RecordedPreviews().size(), 1u);
  EXPECT_EQ(RecordedPreviews()[0].Pages.size(), 3u);
  EXPECT_EQ(RecordedPreviews()[0].Title, u"Film adatok listája – ő és ű");  // the title band's heading
  RecordedPreviews().clear();
}

TEST(Report, PreviewWithoutAWindowSystemIsRefused) {
  rtl::TComponent owner;
  auto l = MakeList(&owner, nullptr, ruPixels, 51, 187, 40);
  delete l.Cim;
  EXPECT_THROW(l.Report->Preview(), rtl::EInvalidOperation);
}

TEST(Report, ExactUnitsMakeMillimetresAndPixelsMeet) {
  // A millimetre is 4800 units and a pixel 1270, both whole numbers, so heights in either unit add
  // up without loss.
  EXPECT_EQ(ToPageUnits(277, ruMillimetres), 1329600);
  EXPECT_LT(ToPageUnits(51 + 955 + 40, ruPixels), ToPageUnits(277, ruMillimetres));
  EXPECT_GT(ToPageUnits(67 + 964 + 32, ruPixels), ToPageUnits(277, ruMillimetres));
  // 64800 + 40800 + 51 * 24000 = 1329600. In floating point a stray last digit could push the 51st
  // record to the next page.
  EXPECT_EQ(ToPageUnits(13.5, ruMillimetres) + ToPageUnits(8.5, ruMillimetres) + 51 * ToPageUnits(5.0, ruMillimetres),
            ToPageUnits(277, ruMillimetres));
}

}  // namespace
}  // namespace report
