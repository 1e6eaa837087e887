// The relative-to-whole chart through its opening sequence: shares of rows (table-driven), the
// refusal of an empty whole, the four measures in film and invoice wording, a money whole of 0,
// the film wording given back after an invoice view, the chart's design settings, and the
// window drawn offscreen (with DOZ_SCREENSHOT_DIR set, written there as PNG).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/statistics/PieWindow.h"
#include "app/statistics/StatisticsClasses.h"
#include "platform/data/tests/MemoryDataSet.h"
#include "platform/runtime/Exceptions.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/tests/UiTest.h"

namespace statistics {
namespace {

// Holds one chart window per test. Open drives it through OpenRelativeToWhole, and since that
// function is not given the window, the tests read the results back from Form178.
class PieWindow : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    Form178 = dynamic_cast<TForm178*>(appbase::MakeFromTables({StatisticsClasses()}, u"TForm178", ui::Application));
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use Form178
    // without a check of their own.
    ASSERT_NE(Form178, nullptr);
  }
  // A film row of `part` films in a whole of `whole`, with sums that are not the count's.
  static TPieOpening FilmOpening(int32_t part, int32_t whole) {
    TPieOpening o;
    o.Kind = u"Dátum kategória:";
    o.SliceLabel = u"Dátum kat.";
    o.RowName = u"2014.01.01 - 2014.06.30";
    // The order is count, Bar, Ar, Ert. The sums give shares of 25, 50 and 25, so for 3 of 8,
    // which is 38, a measure that used the count's figures would be noticed.
    o.Whole = {whole, 4000, 6000, 8000};
    o.Row = {part, 1000, 3000, 2000};
    o.Titles = PieTitles(u"Dátum kategória", false);
    return o;
  }
  // Opens the chart for `opening`; `script` acts on it while it is shown.
  bool Open(const TPieOpening& opening, const std::function<void(TForm178&)>& script = {}) {
    // The closing click comes after the script, so a script may press the measure buttons but need
    // not close the window. This is meant for openings that do show the window; the refused one
    // calls OpenRelativeToWhole directly.
    Driver.OnWindow(u"Form178", [&](ui::TCustomForm&) {
      if (script) script(*Form178);
      ui::TTestPlatform::Click(*Form178->BitBtn1);
    });
    return OpenRelativeToWhole(opening);
  }
  std::vector<chart::TChartValue> Slices() const { return Form178->Series1->Values(); }
  // The button of the measure on show is disabled and the other three are enabled, so this vector
  // tells which measure is current.
  std::vector<bool> Enabled() const {
    return {Form178->Button1->Enabled(), Form178->Button2->Enabled(), Form178->Button3->Enabled(),
            Form178->Button4->Enabled()};
  }
  TForm178* Form178 = nullptr;
};

// 1 of 8 is 12.5 and shows 12, 3 of 8 is 37.5 and shows 38. The red slice is 100 minus the rounded
// share, 88 and 62, so the two add up to 100. The case with 30 million would leave the 32-bit
// range if the part were multiplied by 100 in that type.
TEST_F(PieWindow, TheRowsShareOfTheCountIsShownAndPlottedRoundedHalfToEven) {
  struct Case {
    int32_t part, whole;
    const char16_t* share;
    double blue, red;
  };
  const Case cases[] = {
      {1, 8, u"12", 12, 88},  {3, 8, u"38", 38, 62},   {0, 8, u"0", 0, 100},
      {8, 8, u"100", 100, 0}, {30'000'000, 60'000'000, u"50", 50, 50},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.part) + " of " + std::to_string(c.whole);
    ASSERT_TRUE(Open(FilmOpening(c.part, c.whole))) << what;
    EXPECT_EQ(Form178->Label1->Caption(), u"Dátum kategória:") << what;
    EXPECT_EQ(Form178->Label4->Caption(), u"2014.01.01 - 2014.06.30") << what;
    EXPECT_EQ(Form178->Label5->Caption(), rtl::IntToStr(c.part)) << what;
    // Label5 and Label6 describe the row by its count, Label11 to Label13 the measure on show. The
    // window opens on the count, so both places give the same share here.
    EXPECT_EQ(Form178->Label6->Caption(), c.share) << what;
    EXPECT_EQ(Form178->Label7->Caption(), u"Előfordulás") << what;
    EXPECT_EQ(Form178->Label11->Caption(), rtl::IntToStr(c.whole)) << what;
    EXPECT_EQ(Form178->Label12->Caption(), rtl::IntToStr(c.part)) << what;
    EXPECT_EQ(Form178->Label13->Caption(), c.share) << what;
    EXPECT_EQ(Slices(), (std::vector<chart::TChartValue>{{c.blue, u"Dátum kat.", ui::clBlue},
                                                         {c.red, u"Egyéb", ui::clRed}}))
        << what;
    EXPECT_EQ(Form178->Chart1->Title().Text(),
              std::vector<String>{u"Dátum kategória szerinti megoszlás /Előfordulás/"})
        << what;
    // The count's button is off at opening because its chart is the one on show.
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, true, true, true})) << what;
  }
  EXPECT_EQ(Driver.Windows().size(), std::size(cases));
}

// A first, valid opening leaves known figures behind: 1 of 8, shown as 12. The refused one must
// return false before it writes to any of the fields checked below, so these still hold the first
// opening's values.
TEST_F(PieWindow, AWholeCountOfZeroIsRefusedAndLeavesTheWindowAsItWas) {
  ASSERT_TRUE(Open(FilmOpening(1, 8)));
  Driver.AnswerBox(ui::IDOK);
  EXPECT_FALSE(OpenRelativeToWhole(FilmOpening(0, 0)));
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Az eljárás nem hajtható végre !!!");
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Egészhez viszonyítás:");
  // The count is still the one from the first opening; the refusal showed a box and no chart.
  EXPECT_EQ(Driver.Windows().size(), 1u);
  EXPECT_EQ(Form178->Label6->Caption(), u"12");
  EXPECT_EQ(Form178->v_all_elof, 8);
}

TEST_F(PieWindow, EachMeasureButtonShowsItsFiguresTitleAndSlicesInFilmOrInvoiceWording) {
  struct Case {
    bool invoice;
    // Buttons are numbered from 1 as in their names, hence the minus one where the number indexes
    // an array or vector below.
    int button;
    const char16_t* name;
    const char16_t* whole;
    const char16_t* part;
    const char16_t* share;
    const char16_t* title;
  };
  const Case cases[] = {
      {false, 2, u"Besz.-i Ár", u"4000", u"1000", u"25", u"Dátum kategória szerinti megoszlás /Besz.-i ár összesen/"},
      {false, 3, u"Ár", u"6000", u"3000", u"50", u"Dátum kategória szerinti megoszlás /Ár összesen/"},
      {false, 4, u"Érték", u"8000", u"2000", u"25", u"Dátum kategória szerinti megoszlás /Érték összesen/"},
      {false, 1, u"Előfordulás", u"8", u"3", u"38", u"Dátum kategória szerinti megoszlás /Előfordulás/"},
      {true, 2, u"Nettó összesen", u"4000", u"1000", u"25", u"Dátum kategória szerinti megoszlás /Nettó összesen/"},
      {true, 3, u"Áfa összesen", u"6000", u"3000", u"50", u"Dátum kategória szerinti megoszlás /Áfa összesen/"},
      {true, 4, u"Bruttó összesen", u"8000", u"2000", u"25",
       u"Dátum kategória szerinti megoszlás /Bruttó összesen/"},
      {true, 1, u"Előfordulás", u"8", u"3", u"38", u"Dátum kategória szerinti megoszlás /Előfordulás/"},
  };
  for (const Case& c : cases) {
    const std::string what = (c.invoice ? "invoice button " : "film button ") + std::to_string(c.button);
    TPieOpening opening = FilmOpening(3, 8);
    opening.Invoice = c.invoice;
    opening.Titles = PieTitles(u"Dátum kategória", c.invoice);
    ASSERT_TRUE(Open(opening, [&](TForm178& f) {
      ui::TButton* buttons[] = {f.Button1, f.Button2, f.Button3, f.Button4};
      // At opening the count's own button is disabled, so another measure has to be shown before a
      // click on it can be tested.
      if (c.button == 1) ui::TTestPlatform::Click(*f.Button2);  // away from the count first
      ui::TTestPlatform::Click(*buttons[c.button - 1]);
      EXPECT_EQ(f.Label7->Caption(), c.name) << what;
      EXPECT_EQ(f.Label11->Caption(), c.whole) << what;
      EXPECT_EQ(f.Label12->Caption(), c.part) << what;
      EXPECT_EQ(f.Label13->Caption(), c.share) << what;
      EXPECT_EQ(f.Chart1->Title().Text(), std::vector<String>{c.title}) << what;
      // The expected slices are derived from the shown text: 38 gives a blue slice of 38 and a red
      // one of 62.
      const double share = rtl::StrToInt(String(c.share));
      EXPECT_EQ(Slices(), (std::vector<chart::TChartValue>{{share, u"Dátum kat.", ui::clBlue},
                                                           {100 - share, u"Egyéb", ui::clRed}}))
          << what;
      // All four buttons are expected to be enabled but the one just pressed.
      std::vector<bool> expected(4, true);
      expected[static_cast<size_t>(c.button - 1)] = false;
      EXPECT_EQ(Enabled(), expected) << what;
      // The upper panel stays the opener's.
      EXPECT_EQ(f.Label5->Caption(), u"3") << what;
      EXPECT_EQ(f.Label6->Caption(), u"38") << what;
    })) << what;
  }
}

// A zero whole is refused for the count only. Here the count is 2 of 8, so the window opens, and
// the measure whose whole is 0 shows a share of 0 with slices of 0 and 100 instead of dividing by
// zero.
TEST_F(PieWindow, AMoneyWholeOfZeroShowsZeroAndAZeroToHundredPie) {
  TPieOpening opening = FilmOpening(2, 8);
  opening.Whole.Bar = 0;
  opening.Row.Bar = 0;
  ASSERT_TRUE(Open(opening, [&](TForm178& f) {
    ui::TTestPlatform::Click(*f.Button2);
    EXPECT_EQ(f.Label11->Caption(), u"0");
    EXPECT_EQ(f.Label12->Caption(), u"0");
    EXPECT_EQ(f.Label13->Caption(), u"0");
    EXPECT_EQ(Slices(), (std::vector<chart::TChartValue>{{0, u"Dátum kat.", ui::clBlue}, {100, u"Egyéb", ui::clRed}}));
  }));
}

TEST_F(PieWindow, AnInvoiceViewUsesInvoiceButtonsWhileShownAndGivesTheFilmWordingBack) {
  struct Texts {
    String caption, hint;
  };
  // The lambda reads the buttons at each call, so the same expression gives the texts before,
  // during and after the invoice view.
  auto texts = [&] {
    return std::vector<std::pair<String, String>>{{Form178->Button2->Caption(), Form178->Button2->Hint()},
                                                  {Form178->Button3->Caption(), Form178->Button3->Hint()},
                                                  {Form178->Button4->Caption(), Form178->Button4->Hint()}};
  };
  using Pairs = std::vector<std::pair<String, String>>;
  EXPECT_EQ(texts(), (Pairs{{u"Besz.-i Ár", u"Diagram besz.-i ár szerint !"},
                            {u"Ár", u"Diagram ár szerint !"},
                            {u"Érték", u"Diagram érték szerint !"}}));
  TPieOpening opening = FilmOpening(3, 12);
  opening.Invoice = true;
  opening.Titles = PieTitles(u"Szállító", true);
  // The checks in the script count for nothing if it does not run; this flag proves that it did.
  bool seen = false;
  ASSERT_TRUE(Open(opening, [&](TForm178& f) {
    EXPECT_TRUE(f.v_szamla);
    EXPECT_EQ(texts(), (Pairs{{u"Nettó összesen", u"Diagram nettó végösszeg szerint !"},
                              {u"Áfa összesen", u"Diagram Áfa végösszeg szerint !"},
                              {u"Bruttó összesen", u"Diagram bruttó végösszeg szerint !"}}));
    EXPECT_EQ(f.v_t_bar, u"Szállító szerinti megoszlás /Nettó összesen/");
    seen = true;
  }));
  EXPECT_TRUE(seen);
  // The invoice flag is cleared by the time the opening returns, and not merely at the next
  // opening.
  EXPECT_FALSE(Form178->v_szamla);
  // The purchase price button gets its caption back, but its hint now spells out "beszerzési"
  // where the design had "besz.-i". Comparing with the texts read at the start would therefore
  // fail.
  EXPECT_EQ(texts(), (Pairs{{u"Besz.-i Ár", u"Diagram beszerzési ár szerint !"},
                            {u"Ár", u"Diagram ár szerint !"},
                            {u"Érték", u"Diagram érték szerint !"}}));
  // A film view after it shows the film names.
  ASSERT_TRUE(Open(FilmOpening(1, 4), [&](TForm178& f) {
    EXPECT_FALSE(f.v_szamla);
    ui::TTestPlatform::Click(*f.Button2);
    EXPECT_EQ(f.Label7->Caption(), u"Besz.-i Ár");
  }));
}

// The first opening is left on the fourth measure with other figures, so a field or button state
// that the second opening did not rewrite would show up here.
TEST_F(PieWindow, EveryOpeningRewritesTheFieldsOfThePreviousOne) {
  ASSERT_TRUE(Open(FilmOpening(3, 8), [](TForm178& f) { ui::TTestPlatform::Click(*f.Button4); }));
  TPieOpening second;
  second.Kind = u"Producer:";
  second.SliceLabel = u"Producer";
  second.RowName = u"P1";
  // All eight numbers differ, apart from nothing but their place in the structure, so two fields
  // that were mixed up would be noticed.
  second.Whole = {8, 80, 160, 240};
  second.Row = {1, 10, 20, 30};
  second.Titles = PieTitles(u"Producer", false);
  ASSERT_TRUE(Open(second));
  const TForm178& f = *Form178;
  // The wholes come first and the row's figures after them, each in the order count, bar, ar, ert.
  EXPECT_EQ((std::vector<int32_t>{f.v_all_elof, f.v_all_bar, f.v_all_ar, f.v_all_ert, f.v_elof, f.v_bar, f.v_ar,
                                  f.v_ert}),
            (std::vector<int32_t>{8, 80, 160, 240, 1, 10, 20, 30}));
  EXPECT_EQ((std::vector<String>{f.v_t_elof, f.v_t_bar, f.v_t_ar, f.v_t_ert, f.v_dcsz}),
            (std::vector<String>{u"Producer szerinti megoszlás /Előfordulás/",
                                 u"Producer szerinti megoszlás /Besz.-i ár összesen/",
                                 u"Producer szerinti megoszlás /Ár összesen/",
                                 u"Producer szerinti megoszlás /Érték összesen/", u"Producer"}));
  EXPECT_EQ(f.Label1->Caption(), u"Producer:");
  EXPECT_EQ(f.Label4->Caption(), u"P1");
  EXPECT_EQ(f.Label7->Caption(), u"Előfordulás");
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, true, true, true}));
}

TEST_F(PieWindow, TheWindowIsLaidOutAsDesigned) {
  const TForm178& f = *Form178;
  EXPECT_EQ(f.Caption(), u" Egészhez viszonyítás:");
  EXPECT_EQ(f.Name(), u"Form178");
  // These captions are there before any opening. The labels that an opening fills, such as Label1
  // and Label4 to Label6, are left out of the list.
  const std::pair<ui::TControl*, const char16_t*> fixed[] = {
      {f.Label2, u"Előfordulás:"}, {f.Label3, u"Egészhez viszonyítva [%]:"}, {f.Label8, u"Össz.:"},
      {f.Label9, u"Akt.:"},        {f.Label10, u"Eg. v. [%]:"},              {f.Button1, u"Előfordulás"},
      {f.Button2, u"Besz.-i Ár"},  {f.Button3, u"Ár"},                       {f.Button4, u"Érték"},
      {f.BitBtn1, u"Befejezés"}};
  for (const auto& [control, caption] : fixed) EXPECT_EQ(control->Caption(), caption) << rtl::ToUtf8(caption);
  EXPECT_EQ(f.Button1->Hint(), u"Diagram előfordulás szerint !");
  EXPECT_EQ(f.BitBtn1->Hint(), u"Befejezés !");
  EXPECT_EQ(f.Label7->Alignment, data::taCenter);
  const chart::TChart& c = *f.Chart1;
  // The chart is a fixed picture: no legend, axes, zooming or panning, so the slices are named by
  // their marks alone.
  EXPECT_TRUE(c.View3D);
  EXPECT_EQ(c.Chart3DPercent, 35);
  EXPECT_FALSE(c.Legend.Visible);
  EXPECT_FALSE(c.AxisVisible);
  EXPECT_FALSE(c.AllowZoom);
  EXPECT_FALSE(c.AllowPanning);
  EXPECT_TRUE(c.Title().Bold && c.Title().Underline);
  EXPECT_EQ(c.Series(), f.Series1);
  EXPECT_EQ(f.Series1->Kind(), chart::skPie);
  EXPECT_TRUE(f.Series1->Marks.Visible && f.Series1->Marks.Arrow);
}

// Blank text counts as 0 and surrounding spaces are ignored, but a text with a stray letter raises
// an error. For the total, 2,000,000,000 + 147,483,647 is exactly 2,147,483,647, the largest
// 32-bit value; adding 1 more raises an overflow and leaves the total as it was.
TEST(PieFigures, AnEmptySumCountsZeroAndATotalNeverWrapsRound) {
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"12", 12}, {u"  1200 ", 1200}, {u"", 0}, {u"   ", 0}, {u"-5", -5}, {u"2147483647", 2147483647}};
  for (const auto& [text, value] : cases) EXPECT_EQ(FigureOf(text), value) << rtl::ToUtf8(text);
  EXPECT_THROW(FigureOf(u"12x"), rtl::EConvertError);
  int32_t total = 2'000'000'000;
  AddFigure(total, 147'483'647);
  EXPECT_EQ(total, 2147483647);
  EXPECT_THROW(AddFigure(total, 1), rtl::EIntOverflow);
  EXPECT_EQ(total, 2147483647);
}

// A column's figures read from its field's value are what FigureOf reads from its text, for
// every kind of field a result column may have: nulls, the 32-bit edges, a sum beyond them and a
// text that is no number (both raise).
TEST(PieFigures, AFieldsFigureIsWhatItsTextReads) {
  data::doubles::TMemoryDataSet rows;
  rows.AddFieldDef(u"SI", data::ftSmallint);
  rows.AddFieldDef(u"I", data::ftInteger);
  rows.AddFieldDef(u"L", data::ftLargeint);
  rows.AddFieldDef(u"F", data::ftFloat);
  rows.AddFieldDef(u"S", data::ftString, 12);
  rows.SetActive(true);
  // Each inner vector is one record, with its values in the order of the field definitions above.
  // The values that must raise are 12.5, 12x and those outside the 32-bit range: 2147483648 and
  // -9000000000.
  const std::vector<std::vector<String>> values = {
      {u"", u"", u"", u"", u""},
      {u"-5", u"2147483647", u"-2147483648", u"12", u" 7 "},
      {u"32767", u"-2147483648", u"2147483648", u"12.5", u"2147483648"},
      {u"0", u"0", u"-9000000000", u"-0", u"12x"}};
  for (const auto& row : values) {
    rows.Append();
    for (size_t i = 0; i < row.size(); ++i) {
      // A skipped field is left unset, which is how the first record gets its nulls.
      if (row[i].empty()) continue;
      // The float column is set as a number, so the text compared later is the one the field
      // itself produces.
      if (i == 3)
        rows.Fields(3)->SetAsFloat(std::stod(rtl::ToUtf8(row[i])));
      else
        rows.Fields(static_cast<int>(i))->SetAsString(row[i]);
    }
    rows.Post();
  }
  int checked = 0;
  for (rows.First(); !rows.Eof(); rows.Next())
    for (int i = 0; i < rows.FieldCount(); ++i) {
      const data::TField& field = *rows.Fields(i);
      // The reader is built outside the throw check below, so an expected error has to come from
      // Read and not from the construction.
      const TFigureReader reader(field);
      const String where = field.FieldName() + u" " + field.AsString();
      // FigureOf on the field's text is the reference. The value stays empty when it raises, and
      // then the reader has to raise the same type of error; otherwise both must give the same
      // number.
      std::optional<int32_t> expected;
      try {
        expected = FigureOf(field.AsString());
      } catch (const rtl::EConvertError&) {
      }
      if (expected) {
        EXPECT_EQ(reader.Read(), *expected) << rtl::ToUtf8(where);
      } else {
        EXPECT_THROW(reader.Read(), rtl::EConvertError) << rtl::ToUtf8(where);
      }
      ++checked;
    }
  // Four records of five fields make 20 checks; a loop that ended early or never started would
  // otherwise pass unnoticed.
  EXPECT_EQ(checked, 20);
}

// Runs the same window with real drawing: after the base has created the form, the Qt application
// is made ready and the driver gets the Qt peer factory.
class PieScreenshot : public PieWindow {
 protected:
  void SetUp() override {
    PieWindow::SetUp();
    ui::qt::EnsureApplication(true);
    Driver.PeerFactory = ui::qt::QtPeerFactory;
  }
};

TEST_F(PieScreenshot, ThePieShowsTheRowInBlueAndTheRestInRed) {
  // 1 of 4 gives slices of 25 and 75, sizes far enough apart to be compared by their coloured
  // area.
  TPieOpening opening = FilmOpening(1, 4);
  opening.Kind = u"Producer:";
  opening.SliceLabel = u"Producer";
  opening.RowName = u"P1";
  opening.Titles = PieTitles(u"Producer", false);
  ASSERT_TRUE(Open(opening, [&](TForm178& f) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(f);
    EXPECT_FALSE(shot.IsFlat());
    const ui::qt::TDrawnPeer* chart = shot.Peer(u"Chart1");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->Text, u"Producer szerinti megoszlás /Előfordulás/");
    const double blue = shot.ColorShare(chart->Rect, ui::clBlue, 40);
    const double red = shot.ColorShare(chart->Rect, ui::clRed, 40);
    // The lower bound matters for the next check, since red would also exceed blue if the blue
    // slice were not drawn at all.
    EXPECT_GT(blue, 0.005);
    EXPECT_GT(red, blue);  // the row's quarter is the smaller slice
    for (const char16_t* text : {u"Producer:", u"P1", u"Előfordulás:", u"Egészhez viszonyítva [%]:", u"25",
                                 u"Össz.:", u"Akt.:", u"Eg. v. [%]:", u"Besz.-i Ár", u"Befejezés"}) {
      bool found = false;
      // The drawn texts are searched by content, not by control name, so this shows that each text
      // appears somewhere in the window.
      for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text == text;
      EXPECT_TRUE(found) << rtl::ToUtf8(text);
    }
    // The measure's name heads the side panel in bold; the fixed captions under it are plain.
    ASSERT_NE(shot.Peer(u"Label7"), nullptr);
    EXPECT_TRUE(shot.Peer(u"Label7")->Font.Bold);
    EXPECT_FALSE(shot.Peer(u"Label8")->Font.Bold);
    EXPECT_EQ(shot.Peer(u"Label8")->Text, u"Össz.:");
    // Without the variable getenv returns null, which must not reach std::string; in that case the
    // test writes no file.
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/form178.png"));
  }));
}

}  // namespace
}  // namespace statistics
