/*
 * Checks the four film layouts by filling the film table, preparing a report and comparing the
 * resulting page model with expected rows. The rows hold caption and field name pairs; Flatten
 * turns them into texts by looking the fields up in kFilledFilm, the same values that are stored
 * as the film, so record and expectation cannot drift apart. Further tests count pages, read a
 * written PDF back through an outside program, and check that a long description stays inside its
 * box. All of them need the data module that the fixture opens in SetUp.
 */
#include "app/reports/FilmReports.h"

#include <cstdio>
#include <filesystem>

#include "app/base/tests/AppTestSupport.h"
#include "app/films/tests/FilmTestSupport.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "app/reports/tests/ReportTestSupport.h"

namespace reports {
namespace {
using appbase::DataModule2;
using films::testing::AddFilm;
using films::testing::ColorBmp;
using rtl::String;

// One film with every printed field filled, its values telling the fields apart.
const films::testing::TFilmValues kFilledFilm = {
    {u"CIM", u"Casablanca"}, {u"ECIM", u"Casablanca EN"}, {u"PRODUCER", u"Wallis"}, {u"RENDEZ", u"Curtiz"},
    {u"FSZA", u"Bogart"}, {u"FSZB", u"Bergman"}, {u"FSZC", u"Henreid"}, {u"FSZD", u"Rains"},
    {u"KEV", u"1942"}, {u"JATEKI", u"102"}, {u"ZENE", u"Steiner"}, {u"TIP", u"Dráma"}, {u"DIJA", u"Oscar"},
    {u"DIJB", u"Golden"}, {u"KIADO", u"Warner"}, {u"MKIADO", u"Intercom"}, {u"HANGA", u"angol"},
    {u"HANGB", u"magyar"}, {u"FELIRA", u"felirat1"}, {u"FELIRB", u"felirat2"}, {u"KEPA", u"4:3"},
    {u"EXTRAA", u"extra1"}, {u"EXTRAB", u"extra2"}, {u"EXTRAC", u"extra3"}, {u"MEDIA", u"DVD"},
    {u"VIDEOF", u"PAL"}, {u"HANGF", u"DD 5.1"}, {u"SZALL", u"Szállító Kft"}, {u"BAR", u"1000"},
    {u"AR", u"2000"}, {u"ERT", u"3000"}, {u"ALL", u"5"}, {u"MEGJ", u"megjegyzés"}, {u"MEGT", u"polc"},
    {u"TARDAT", u"2014.08.01"}, {u"FELVEV", u"Kata"}, {u"LEIRAS", u"Egy rövid leírás."}};

using Rows = std::vector<std::vector<std::pair<String, String>>>;

// The detail rows each layout prints, caption and field, from top to bottom.
const Rows kSheetHead = {
    {{u"Cím:", u"CIM"}},
    {{u"Eredeti cím:", u"ECIM"}},
    {{u"Producer:", u"PRODUCER"}, {u"Rendező:", u"RENDEZ"}},
    {{u"Főszer.-1:", u"FSZA"}, {u"Főszer.-2:", u"FSZB"}},
    {{u"Főszer.-3:", u"FSZC"}, {u"Főszer.-4:", u"FSZD"}},
    {{u"Zene:", u"ZENE"}, {u"Kiadás éve:", u"KEV"}, {u"Játék idő:", u"JATEKI"}},
    {{u"Kiadó:", u"KIADO"}, {u"M. kiadó:", u"MKIADO"}},
    {{u"Típus:", u"TIP"}, {u"Díj-1:", u"DIJA"}, {u"Díj-2:", u"DIJB"}}};
// The rows below the description box. The data sheet and the full list differ here in a single
// caption, "Állapot:" with a colon against "Állapot" without, so that caption is passed in and the
// rest is shared.
Rows SheetTail(const String& condition) {
  return {{{u"Hang-1:", u"HANGA"}, {u"Hang-2:", u"HANGB"}},
          {{u"Felirat-1:", u"FELIRA"}, {u"Felirat-2:", u"FELIRB"}},
          {{u"Extra-1:", u"EXTRAA"}, {u"Extra-2:", u"EXTRAB"}},
          {{u"Extra-3:", u"EXTRAC"}, {u"Képarány:", u"KEPA"}},
          {{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}},
          {{u"Média típus:", u"MEDIA"}},
          {{u"Szállító:", u"SZALL"}},
          {{u"Besz.-i ár:", u"BAR"}, {u"Ár:", u"AR"}, {u"Érték:", u"ERT"}, {condition, u"ALL"}},
          {{u"Megjegyzés:", u"MEGJ"}, {u"Megtalálható:", u"MEGT"}},
          {{u"Tárolás dátuma:", u"TARDAT"}, {u"Felvevő:", u"FELVEV"}}};
}
// The first eight rows equal kSheetHead; after them the medium list packs the fields closer, with
// the three extras on one row and the note beside the prices. It has no description row, so LEIRAS
// is not expected.
const Rows kMedium = {
    {{u"Cím:", u"CIM"}},
    {{u"Eredeti cím:", u"ECIM"}},
    {{u"Producer:", u"PRODUCER"}, {u"Rendező:", u"RENDEZ"}},
    {{u"Főszer.-1:", u"FSZA"}, {u"Főszer.-2:", u"FSZB"}},
    {{u"Főszer.-3:", u"FSZC"}, {u"Főszer.-4:", u"FSZD"}},
    {{u"Zene:", u"ZENE"}, {u"Kiadás éve:", u"KEV"}, {u"Játék idő:", u"JATEKI"}},
    {{u"Kiadó:", u"KIADO"}, {u"M. kiadó:", u"MKIADO"}},
    {{u"Típus:", u"TIP"}, {u"Díj-1:", u"DIJA"}, {u"Díj-2:", u"DIJB"}},
    {{u"Hang-1:", u"HANGA"}, {u"Hang-2:", u"HANGB"}},
    {{u"Felirat-1:", u"FELIRA"}, {u"Felirat-2:", u"FELIRB"}},
    {{u"Extra-1:", u"EXTRAA"}, {u"Extra-2:", u"EXTRAB"}, {u"Extra-3:", u"EXTRAC"}},
    {{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}, {u"Média típus:", u"MEDIA"}},
    {{u"Szállító:", u"SZALL"}},
    {{u"Besz.-i ár:", u"BAR"}, {u"Ár:", u"AR"}, {u"Érték:", u"ERT"}, {u"Állapot:", u"ALL"}, {u"Megjegyzés:", u"MEGJ"}},
    {{u"Megtalálható:", u"MEGT"}, {u"Tárolás dátuma:", u"TARDAT"}, {u"Felvevő:", u"FELVEV"}}};
// Leaves out the original title, music, publishers, prizes, extras and supplier, and of the money
// fields keeps only AR.
const Rows kSimplified = {
    {{u"Cím:", u"CIM"}},
    {{u"Producer:", u"PRODUCER"}, {u"Rendező:", u"RENDEZ"}},
    {{u"Főszer.-1:", u"FSZA"}, {u"Főszer.-2:", u"FSZB"}},
    {{u"Főszer.-3:", u"FSZC"}, {u"Főszer.-4:", u"FSZD"}},
    {{u"Típus:", u"TIP"}, {u"Játék idő:", u"JATEKI"}, {u"Ár:", u"AR"}},
    {{u"Hang-1:", u"HANGA"}, {u"Hang-2:", u"HANGB"}},
    {{u"Felirat-1:", u"FELIRA"}, {u"Felirat-2:", u"FELIRB"}},
    {{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}, {u"Média típus:", u"MEDIA"}}};

// Gives caption, value, caption, value in reading order; the grouping into rows is lost, so the
// comparison does not check which items share a line. The row {"Cím:", CIM} becomes "Cím:",
// "Casablanca". A field name that kFilledFilm lacks makes at() throw, so a typing error in the
// tables fails the test instead of adding an empty value.
std::vector<String> Flatten(const Rows& rows) {
  std::vector<String> texts;
  for (const auto& row : rows)
    for (const auto& [caption, field] : row) {
      texts.push_back(caption);
      texts.push_back(kFilledFilm.at(field));
    }
  return texts;
}

using reporttest::Item;

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is not passed on: a command that cannot run gives an empty string, which the caller sees as
// texts not found.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class FilmReports : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  // The number is padded to two digits, "Film 01" to "Film 12", so that sorting by title gives the
  // same order as counting.
  void AddTwelve() {
    for (int i = 1; i <= 12; ++i) AddFilm({{u"CIM", rtl::Format(u"Film %.2d", {i})}});
  }
};

// The page counts fix how many films each layout puts on a page: 12 films on 3, 6 and 12 pages
// mean four, two and one per page.
TEST_F(FilmReports, TwelveFilmsFillThreeSixAndTwelvePages) {
  AddTwelve();
  TQuickReport145 simple(ui::Application);
  TQuickReport144 medium(ui::Application);
  TQuickReport143 full(ui::Application);
  EXPECT_EQ(simple.Prepare().Pages.size(), 3u);
  EXPECT_EQ(medium.Prepare().Pages.size(), 6u);
  EXPECT_EQ(full.Prepare().Pages.size(), 12u);
}

TEST_F(FilmReports, ThePdfOfTheSimpleListNamesPageAndList) {
  ui::qt::EnsureApplication(true);
  AddTwelve();
  TQuickReport145 simple(ui::Application);
  const report::TReportDocument document = simple.Prepare();
  const auto file = std::filesystem::temp_directory_path() / "doz_film_simple_list.pdf";
  ui::qt::WritePdf(document, rtl::FromUtf8(file.string()));
  // Extracts page 3 alone, so a match cannot come from another page. At four films a page it holds
  // numbers 9 to 12, which is why "Film 11" is looked for. The path is quoted because the shell
  // splits the command at spaces.
  const std::string page3 = RunCommand("pdftotext -f 3 -l 3 -layout '" + file.string() + "' -");
  EXPECT_NE(page3.find("3. oldal"), std::string::npos) << page3;
  EXPECT_NE(page3.find("Film adatok listája"), std::string::npos) << page3;
  EXPECT_NE(page3.find("/Egyszerűsített lista/"), std::string::npos) << page3;
  EXPECT_NE(page3.find("Film 11"), std::string::npos) << page3;
  // The checks above are all non-fatal, so this line is reached and the file removed even when a
  // text is missing.
  std::filesystem::remove(file);
}

// Prints one fully filled film with each layout and compares title, subtitle, detail texts,
// picture and footer. The film is stored in the main table and again in tbl_F_data_tmp before the
// reports are prepared.
TEST_F(FilmReports, EachLayoutPrintsItsGoldenRowsOverOneFilm) {
  AddFilm(kFilledFilm, ColorBmp(ui::clRed));
  components::TDozTable& twin = *DataModule2->tbl_F_data_tmp;
  twin.Append();
  // Copies the current film into the twin. Fields are matched by name, so the two tables may order
  // them differently, but the twin must have a field for each name.
  for (int i = 0; i < DataModule2->tbl_F_Data->FieldCount(); ++i) {
    data::TField* from = DataModule2->tbl_F_Data->Fields(i);
    // Blob contents are copied as bytes, because a picture would not survive the trip through
    // text. The cast relies on the twin's field of that name being a blob as well.
    if (auto* blob = dynamic_cast<data::TBlobField*>(from))
      static_cast<data::TBlobField*>(twin.FieldByName(from->FieldName()))->SetAsBytes(blob->AsBytes());
    else
      twin.FieldByName(from->FieldName())->SetAsString(from->AsString());
  }
  twin.Post();
  Rows sheet = kSheetHead, full = kSheetHead;
  for (const auto& row : SheetTail(u"Állapot:")) sheet.push_back(row);
  for (const auto& row : SheetTail(u"Állapot")) full.push_back(row);
  // "Leírás:" goes between head and tail as a caption without a value. The description is printed
  // by a rich text box, while the comparison below collects plain text items only.
  std::vector<String> sheetTexts = Flatten(kSheetHead), fullTexts = Flatten(kSheetHead);
  sheetTexts.push_back(u"Leírás:");
  fullTexts.push_back(u"Leírás:");
  for (const String& t : Flatten(SheetTail(u"Állapot:"))) sheetTexts.push_back(t);
  for (const String& t : Flatten(SheetTail(u"Állapot"))) fullTexts.push_back(t);

  struct Case {
    std::unique_ptr<TFilmReport> Report;
    String Title, Subtitle;  // empty subtitle: none printed
    std::vector<String> Texts;
    bool Picture;
  };
  Case cases[] = {
      {std::make_unique<TQuickReport40>(ui::Application), SDatasheetTitle, u"", sheetTexts, true},
      {std::make_unique<TQuickReport143>(ui::Application), SFilmListTitle, u" /Teljes lista/", fullTexts, true},
      {std::make_unique<TQuickReport144>(ui::Application), SFilmListTitle, u" /Középszerű lista/", Flatten(kMedium),
       false},
      {std::make_unique<TQuickReport145>(ui::Application), SFilmListTitle, u" /Egyszerűsített lista/",
       Flatten(kSimplified), false},
  };
  for (Case& c : cases) {
    const std::string name = rtl::ToUtf8(c.Report->ClassName());
    // A fixed clock gives the footer a known date, 2024.05.06; the time is not checked.
    c.Report->Clock = [] { return rtl::EncodeDate(2024, 5, 6) + rtl::EncodeTime(7, 8, 9, 0); };
    const report::TReportDocument document = c.Report->Prepare();
    ASSERT_EQ(document.Pages.size(), 1u) << name;
    const report::TReportPage& page = document.Pages[0];
    ASSERT_NE(Item(page, u"QRLabel1"), nullptr) << name;
    EXPECT_EQ(Item(page, u"QRLabel1")->Text, c.Title) << name;
    if (c.Subtitle.empty())
      EXPECT_EQ(Item(page, u"QRLabel2"), nullptr) << name;
    else
      EXPECT_EQ(Item(page, u"QRLabel2")->Text, c.Subtitle) << name;
    // Position in this list follows the order of the page items, so a caption that is no longer
    // followed by its value makes the comparison fail.
    std::vector<String> texts;
    for (const report::TPageItem& item : page.Items)
      if (item.Band == u"DetailBand1" && item.Kind == report::pikText) texts.push_back(item.Text);
    EXPECT_EQ(texts, c.Texts) << name;
    const report::TPageItem* picture = Item(page, u"QRDBImage1");
    // Checked in both directions: the data sheet and the full list must have the picture, the
    // medium and simplified lists must not.
    EXPECT_EQ(picture != nullptr, c.Picture) << name;
    if (picture) {
      EXPECT_EQ(picture->Kind, report::pikPicture) << name;
      // Page items are measured in page units, so the 166 by 170 pixels of the box are multiplied
      // by the units per pixel.
      EXPECT_EQ(picture->Rect.Width, 166 * report::kUnitsPerPixel) << name;
      EXPECT_EQ(picture->Rect.Height, 170 * report::kUnitsPerPixel) << name;
    }
    ASSERT_NE(Item(page, u"QRSysData1"), nullptr) << name;
    EXPECT_NE(Item(page, u"QRSysData1")->Text.find(u"2024.05.06"), String::npos)
        << rtl::ToUtf8(Item(page, u"QRSysData1")->Text);
    EXPECT_EQ(Item(page, u"QRLabelProduct")->Text, SProductLine) << name;
    EXPECT_EQ(Item(page, u"QRSysData2")->Text, u"1. oldal") << name;
  }
}

// Compares a film whose description has 60 lines with one that has a single letter. Box and
// following rows must stand in the same place on both pages, so a description may neither stretch
// its box nor push anything down.
TEST_F(FilmReports, ALongDescriptionIsCutAtItsBoxAndMovesNoRow) {
  String description;
  for (int i = 1; i <= 60; ++i) description += rtl::Format(u"Sor %d\r\n", {i});
  AddFilm({{u"CIM", u"Short"}, {u"LEIRAS", u"x"}});
  AddFilm({{u"CIM", u"Long"}, {u"LEIRAS", description}});
  TQuickReport143 full(ui::Application);
  const report::TReportDocument document = full.Prepare();
  ASSERT_EQ(document.Pages.size(), 2u);
  // The pages come in title order, not in the order of adding: "Long" was added second but is on
  // page 0, and "Short" is on page 1.
  const report::TPageItem* shortBox = Item(document.Pages[1], u"QRDBRichText1");
  const report::TPageItem* longBox = Item(document.Pages[0], u"QRDBRichText1");
  ASSERT_NE(longBox, nullptr);
  ASSERT_NE(shortBox, nullptr);
  EXPECT_EQ(longBox->Rect, shortBox->Rect);
  EXPECT_EQ(longBox->Rect.Height, 369 * report::kUnitsPerPixel);
  // Makes sure the text really was cut; if all 60 lines fitted, the test would prove nothing about
  // long descriptions.
  EXPECT_LT(longBox->Lines.size(), 60u);
  // Only whole lines are kept, since the division drops the remainder. If a line took 16 pixels,
  // the box of 369 would hold 23 lines and leave one pixel empty.
  EXPECT_EQ(static_cast<int64_t>(longBox->Lines.size()), longBox->Rect.Height / report::LinePitch(longBox->Font));
  // The rows below the box stand where they stand for a one-line description.
  for (const char16_t* below : {u"QRDBText30", u"QRDBText34"})
    EXPECT_EQ(Item(document.Pages[0], below)->Rect, Item(document.Pages[1], below)->Rect) << rtl::ToUtf8(below);
}

}  // namespace
}  // namespace reports
