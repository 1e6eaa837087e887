// The invoice print and the three invoice lists against their golden page models over one
// invoice (title, every caption with its value in band order, the footer); the full list over
// two invoices printing under each only its own items and links; an invoice without links; and
// the full list's page rendered.
#include "app/reports/InvoiceReports.h"

#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/reports/ReportClasses.h"
#include "components/DozTable.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "app/reports/tests/ReportTestSupport.h"

namespace reports {
namespace {
using appbase::DataModule2;
using rtl::String;

// Appends one record and fills it by field name with text values. The assignments have to stand
// between Append and Post, because Append opens the new record for editing and Post stores it.
void Add(components::TDozTable& table, std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
  table.Append();
  for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
  table.Post();
}

// Only the supplier, the number and the three totals vary; every other field is a constant that
// kSupplier, kListAddress and kInvoiceData repeat, so a change here needs the same change there.
// SZALL and SZLASZ together identify the invoice, and AddItem and AddLink must be given the same
// pair. FIZHI holds a date mask without digits, which the layouts are expected to print exactly as
// stored.
void AddInvoice(const char16_t* supplier, const char16_t* number, const char16_t* net, const char16_t* vat,
                const char16_t* gross) {
  Add(*DataModule2->tbl_Szamla,
      {{u"SZALL", supplier}, {u"ADOSZ", u"12345678-1-42"}, {u"BANKSZLA", u"11111111-22222222-33333333"},
       {u"IRSZ", u"1011"}, {u"TELEP", u"Budapest"}, {u"UTCA", u"Fő utca"}, {u"HAZSZ", u"1"}, {u"SZLASZ", number},
       {u"SZLAKELET", u"2014.01.10"}, {u"TKELET", u"2014.01.11"}, {u"FIZHI", u"    .  .  "},
       {u"FIZMOD", u"Készpénz"}, {u"RENDSZAM", u"R-7"}, {u"SZLEVSZ", u"L-8"}, {u"KERESKAZ", u"K-9"},
       {u"SUMNETT", net}, {u"SUMAFA", vat}, {u"SUMBR", gross}});
}

// The amounts agree with each other: 3 pieces at 1500 make 4500 net, 27 % of that is 1215, and the
// gross is 5715. They are stored as given, not computed here. MEGJ is filled although kItemLine
// lacks it, so a layout that began to print it would fail the golden comparison.
void AddItem(const char16_t* supplier, const char16_t* number, const char16_t* item, const char16_t* name) {
  Add(*DataModule2->tbl_Szamla_tet,
      {{u"SZALL", supplier}, {u"SZLASZ", number}, {u"TETSZ", item}, {u"CIKKSZ", u"C-1"}, {u"MEGNEV", name},
       {u"MENNY", u"3"}, {u"EGYSAR", u"1500"}, {u"NETTAR", u"4500"}, {u"AFASZ", u"27"}, {u"AFA", u"1215"},
       {u"BRAR", u"5715"}, {u"MEGJ", u"nem nyomtatott"}});
}

// Ties a film to one item through supplier, invoice number and item number. One item may have
// several links, as item 1 of M-2 has in the second test.
void AddLink(const char16_t* supplier, const char16_t* number, const char16_t* item, const char16_t* film) {
  Add(*DataModule2->tbl_Szamla_tet_ftars, {{u"SZALL", supplier}, {u"SZLASZ", number}, {u"TETSZ", item}, {u"TFILM", film}});
}

using reporttest::Item;

// The printed texts of the bands between header and footer, in order, bold ones marked "[b]",
// rules of hyphens and equals signs shown as "---" and "===", lines as "___".
std::vector<String> Body(const report::TReportDocument& document) {
  // Collects the texts of all pages into one list, in the order the page items were produced, so a
  // comparison checks the sequence of bands as well as their content.
  std::vector<String> texts;
  for (const report::TReportPage& page : document.Pages)
    for (const report::TPageItem& item : page.Items) {
      // Header and footer texts are left out because the first test looks those items up by name;
      // the expected lists hold the bands between them.
      if (item.Band == u"PageHeaderBand1" || item.Band == u"PageFooterBand1") continue;
      // A line item carries no text to compare, so a marker stands for it and its place in the
      // order is still checked.
      if (item.Kind == report::pikHorLine) {
        texts.push_back(u"___");
        continue;
      }
      if (item.Kind != report::pikText) continue;
      String text = item.Text;
      // The length test does two jobs: it keeps short runs of hyphens as they are, and it keeps an
      // empty text from counting as a rule, since find_first_not_of gives npos for an empty string
      // too.
      if (text.size() > 50 && text.find_first_not_of(u'-') == String::npos) text = u"---";
      if (text.size() > 50 && text.find_first_not_of(u'=') == String::npos) text = u"===";
      // The mark is added after the rules are shortened, so a bold rule would come out as "---[b]"
      // and not match the plain "---" expected below.
      texts.push_back(item.Font.Bold ? text + u"[b]" : text);
    }
  return texts;
}

const std::vector<String> kSupplier = {u"Szállító:[b]", u"Videoland", u"Adószám:[b]", u"12345678-1-42",
                                       u"Bankszámla szám:[b]", u"11111111-22222222-33333333"};
// The lists print the address as four captioned values, while the print has a single address label
// that joins them into "1011 Budapest Fő utca 1".
const std::vector<String> kListAddress = {u"Ir. szám:[b]", u"1011", u"Település:[b]", u"Budapest",
                                          u"Utca:[b]",     u"Fő utca", u"Ház szám:[b]", u"1"};
const std::vector<String> kInvoiceData = {
    u"---", u"Számla száma[b]", u"S-1", u"Számla kelte[b]", u"2014.01.10", u"Teljesítés kelte[b]", u"2014.01.11",
    u"Fizetési határidő[b]", u"    .  .  ", u"Fizetés módja[b]", u"Készpénz", u"Rendelés szám[b]", u"R-7",
    u"Szállítólevél szám[b]", u"L-8", u"Kereskedő azonosító[b]", u"K-9"};
// The nine column captions after the line stand in the same order as the nine values of kItemLine,
// from T. sz. with "1" to Bruttó ár with "5715".
const std::vector<String> kItemHead = {u"Számla tételek[b]", u"___", u"T. sz.[b]", u"Cikkszám[b]", u"Megnevezés[b]",
                                       u"Menny.[b]", u"Egys. ár[b]", u"Nettó ár[b]", u"ÁFA %[b]", u"ÁFA[b]",
                                       u"Bruttó ár[b]"};
const std::vector<String> kItemLine = {u"1", u"C-1", u"DVD", u"3", u"1500", u"4500", u"27", u"1215", u"5715"};
// The heading, the line and the two column captions come first; the last two entries are the one
// link's item number and film.
const std::vector<String> kLinks = {u"Számla tételekhez társított filmek[b]", u"___", u"T. sz.[b]",
                                    u"Társított film[b]", u"1", u"Casablanca"};
const std::vector<String> kTotals = {u"Nettó össz.:[b]", u"4500", u"ÁFA össz.:[b]", u"1215", u"Bruttó össz.:[b]",
                                     u"5715"};

// Concatenates the parts in the order given, so each expected page reads as a sequence of bands. A
// part may be a named list or a braced one such as {u"---"}, which becomes a list of one text.
std::vector<String> Join(std::initializer_list<std::vector<String>> parts) {
  std::vector<String> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The data module has to be open before a test adds records or makes a layout, since the Add
// helpers write through DataModule2.
class InvoiceReports : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  static TInvoiceReport& Make(const char16_t* className) {
    auto* made = dynamic_cast<TInvoiceReport*>(appbase::MakeFromTables({ReportClasses()}, className, ui::Application));
    // The cast gives null both for a class name the table doesn't hold and for a report of another
    // type. A function returning a reference can't use the ASSERT macros, so it throws, which ends
    // the test with the class name in the message.
    if (!made) throw std::logic_error("no layout " + rtl::ToUtf8(className));
    // A fixed clock, 2015-03-01 10:20:30, makes the printed date predictable; the first test looks
    // for "2015.03.01" in QRSysData1.
    made->Clock = [] { return rtl::EncodeDate(2015, 3, 1) + rtl::EncodeTime(10, 20, 30, 0); };
    return *made;
  }
  // Prepares a list as the main window previews it: with the print flag set.
  static report::TReportDocument PrepareList(TInvoiceReport& list) {
    // The flag is set only around Prepare and cleared again, so that a later Prepare in the same
    // test, such as that of the invoice print, starts without it.
    DataModule2->v_qr150 = true;
    report::TReportDocument document = list.Prepare();
    DataModule2->v_qr150 = false;
    return document;
  }
};

TEST_F(InvoiceReports, EachLayoutPrintsItsGoldenPageOverOneInvoice) {
  AddInvoice(u"Videoland", u"S-1", u"4500", u"1215", u"5715");
  AddItem(u"Videoland", u"S-1", u"1", u"DVD");
  AddLink(u"Videoland", u"S-1", u"1", u"Casablanca");
  // The print: its window has filtered the items and links and set the labels.
  DataModule2->SelectInvoiceItems();
  // These values repeat by hand what AddInvoice stored, because this layout gets its invoice data
  // through labels. QRLabel9 takes the whole address as one text.
  const std::pair<const char16_t*, const char16_t*> labels[] = {
      {u"QRLabel3", u"Videoland"}, {u"QRLabel7", u"12345678-1-42"}, {u"QRLabel8", u"11111111-22222222-33333333"},
      {u"QRLabel9", u"1011 Budapest Fő utca 1"}, {u"QRLabel15", u"S-1"}, {u"QRLabel16", u"2014.01.10"},
      {u"QRLabel17", u"2014.01.11"}, {u"QRLabel18", u"    .  .  "}, {u"QRLabel23", u"Készpénz"},
      {u"QRLabel24", u"R-7"}, {u"QRLabel25", u"L-8"}, {u"QRLabel26", u"K-9"}, {u"QRLabel45", u"4500"},
      {u"QRLabel47", u"1215"}, {u"QRLabel49", u"5715"}};
  // The layout must exist before its labels can be set, as SetReportLabel addresses it by class
  // name. The loop below looks up this same instance.
  Make(u"TQuickReport147");
  for (const auto& [label, value] : labels) EXPECT_TRUE(appbase::SetReportLabel(u"TQuickReport147", label, value));
  struct Case {
    const char16_t* Class;
    const char16_t* Title;
    const char16_t* Subtitle;  // nullptr: none printed
    std::vector<String> Body;
  };
  // The four layouts differ in which blocks they print. The simple list has no items, only a rule
  // before the totals; the middle one adds the items; the full one adds the links as well. The
  // invoice print has one address line, and unlike the lists it doesn't close with the rule of
  // equals signs.
  const Case cases[] = {
      {u"TQuickReport147", u"Tárolt számla adatai", nullptr,
       Join({kSupplier, {u"Cím:[b]", u"1011 Budapest Fő utca 1"}, kInvoiceData, kItemHead, kItemLine, kLinks,
             {u"Számla végösszege[b]", u"___"}, kTotals})},
      {u"TQuickReport149", u"Számla adatok listája", u" /Egyszerűsített lista/",
       Join({kSupplier, kListAddress, kInvoiceData, {u"---"}, kTotals, {u"==="}})},
      {u"TQuickReport150", u"Számla adatok listája", u" /Középszerű lista/",
       Join({kSupplier, kListAddress, kInvoiceData, kItemHead, kItemLine, {u"Számla végösszege[b]", u"___"}, kTotals,
             {u"==="}})},
      {u"TQuickReport151", u"Számla adatok listája", u" /Teljes lista/",
       Join({kSupplier, kListAddress, kInvoiceData, kItemHead, kItemLine, kLinks, {u"Számla végösszege[b]", u"___"},
             kTotals, {u"==="}})},
  };
  for (const Case& c : cases) {
    const std::string what = rtl::ToUtf8(c.Class);
    // An existing instance is reused so that TQuickReport147 keeps the labels set above; a newly
    // made one would lack them. The lists haven't been made yet and come from Make.
    TInvoiceReport* made = appbase::Find<TInvoiceReport>(c.Class);
    TInvoiceReport& layout = made ? *made : Make(c.Class);
    const report::TReportDocument document =
        String(c.Class) == u"TQuickReport147" ? layout.Prepare() : PrepareList(layout);
    ASSERT_EQ(document.Pages.size(), 1u) << what;
    const report::TReportPage& page = document.Pages[0];
    ASSERT_NE(Item(page, u"QRLabel1"), nullptr) << what;
    EXPECT_EQ(Item(page, u"QRLabel1")->Text, c.Title) << what;
    EXPECT_TRUE(Item(page, u"QRLabel1")->Font.Bold && Item(page, u"QRLabel1")->Font.Underline) << what;
    if (c.Subtitle)
      EXPECT_EQ(Item(page, u"QRLabel2")->Text, c.Subtitle) << what;
    else
      EXPECT_EQ(Item(page, u"QRLabel2"), nullptr) << what;
    // Compares the whole sequence at once, so a missing, extra, misplaced or wrongly bold text
    // fails the layout.
    EXPECT_EQ(Body(document), c.Body) << what;
    ASSERT_NE(Item(page, u"QRSysData1"), nullptr) << what;
    // Only the date is searched for within the text, so whatever else the item prints beside it is
    // left open.
    EXPECT_NE(Item(page, u"QRSysData1")->Text.find(u"2015.03.01"), String::npos) << what;
    EXPECT_EQ(Item(page, u"QRLabelProduct")->Text, SProductLine) << what;
    EXPECT_EQ(Item(page, u"QRSysData2")->Text, u"1. oldal") << what;
  }
}

TEST_F(InvoiceReports, TheFullListPrintsUnderEachInvoiceOnlyItsOwnItemsAndLinks) {
  // The totals cover the two items added below: 2 x 4500 = 9000 net, 2 x 1215 = 2430 VAT and 11430
  // gross. The invoices are added as S-1, M-2, T-3, which differs from the index order, so
  // printing them in insertion order would fail.
  AddInvoice(u"Videoland", u"S-1", u"9000", u"2430", u"11430");
  AddInvoice(u"Mozi", u"M-2", u"4500", u"1215", u"5715");
  AddInvoice(u"Tár", u"T-3", u"0", u"0", u"0");
  AddItem(u"Videoland", u"S-1", u"1", u"Első");
  AddItem(u"Videoland", u"S-1", u"2", u"Második");
  // Item number 1 exists under both S-1 and M-2, so items or links matched by item number alone
  // would turn up under the wrong invoice.
  AddItem(u"Mozi", u"M-2", u"1", u"Harmadik");
  AddLink(u"Videoland", u"S-1", u"2", u"Casablanca");
  AddLink(u"Mozi", u"M-2", u"1", u"Summer Rain");
  AddLink(u"Mozi", u"M-2", u"1", u"Summer");
  // Only what the invoice table shows, in its index order (SZLASZ: M-2, S-1, T-3); T-3 has
  // neither items nor links but prints the links' headings.
  TInvoiceReport& list = Make(u"TQuickReport151");
  const std::vector<String> body = Body(PrepareList(list));
  std::vector<String> owned;  // invoice number, then its item descriptions and linked films
  for (size_t i = 0; i < body.size(); ++i) {
    // The value follows its caption directly in the body, as in kInvoiceData, so the next text is
    // the invoice number. The "#" sets it apart from item and film names.
    if (body[i] == u"Számla száma[b]") owned.push_back(u"#" + body[i + 1]);
    for (const char16_t* text : {u"Első", u"Második", u"Harmadik", u"Casablanca", u"Summer Rain", u"Summer",
                                 u"Számla tételekhez társított filmek[b]"})
      if (body[i] == text) owned.push_back(body[i]);
  }
  const String links = u"Számla tételekhez társított filmek[b]";
  // The links' heading appears once per invoice, after all of its items, and not once per item.
  // "Summer" is the beginning of "Summer Rain", so the comparison above uses whole texts to keep
  // the two films apart.
  EXPECT_EQ(owned, (std::vector<String>{u"#M-2", u"Harmadik", links, u"Summer Rain", u"Summer", u"#S-1", u"Első",
                                        u"Második", links, u"Casablanca", u"#T-3", links}));
  DataModule2->tbl_Szamla->SetFilterText(u"SZALL='Mozi'");
  DataModule2->tbl_Szamla->SetFiltered(true);
  const std::vector<String> filtered = Body(PrepareList(Make(u"TQuickReport149")));
  // The caption is printed once per invoice, so a count of 1 shows that the filter held back the
  // other two; the next check shows that M-2 is the one left.
  EXPECT_EQ(std::count(filtered.begin(), filtered.end(), u"Számla száma[b]"), 1);
  EXPECT_NE(std::find(filtered.begin(), filtered.end(), u"M-2"), filtered.end());
}

TEST_F(InvoiceReports, AnEmptyInvoiceTableGivesTheFrameAndTheFullListsPageRenders) {
  const report::TReportDocument empty = PrepareList(Make(u"TQuickReport150"));
  ASSERT_EQ(empty.Pages.size(), 1u);
  // With no invoice there is not even a heading or a rule between header and footer, yet the page
  // itself and its page number are still produced.
  EXPECT_TRUE(Body(empty).empty());
  EXPECT_NE(Item(empty.Pages[0], u"QRSysData2"), nullptr);

  // Drawing text needs a Qt application, which the checks on the document model above do without.
  ui::qt::EnsureApplication(true);
  AddInvoice(u"Videoland", u"S-1", u"4500", u"1215", u"5715");
  AddItem(u"Videoland", u"S-1", u"1", u"DVD");
  AddLink(u"Videoland", u"S-1", u"1", u"Casablanca");
  const report::TReportDocument document = PrepareList(Make(u"TQuickReport151"));
  ASSERT_EQ(document.Pages.size(), 1u);
  const ui::TBitmap page = ui::qt::RenderPage(document, 0, 48);
  bool flat = true;
  // Samples every third pixel across and down against the top left corner and stops at the first
  // difference. The page counts as flat only when all samples have one colour, meaning nothing
  // visible was drawn.
  for (int y = 0; y < page.Height() && flat; y += 3)
    for (int x = 0; x < page.Width() && flat; x += 3) flat = page.Pixel(x, y) == page.Pixel(0, 0);
  EXPECT_FALSE(flat);
  // The picture is written only when the variable names a directory; an ordinary run leaves no
  // file behind.
  if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
    ui::qt::SavePng(page, rtl::FromUtf8(std::string(dir) + "/tquickreport151.png"));
}

}  // namespace
}  // namespace reports
