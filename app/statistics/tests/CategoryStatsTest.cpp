// The category statistics driven headless: the input windows' validation and run over invoices
// and films (each member's rows equal a plain walk of its table), the order of Stat_tmp, the
// result windows' totals, pie and bar chart, and the bar chart's measures by its caption.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/statistics/BarChartWindow.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/CategoryStatsResults.h"
#include "app/statistics/PieWindow.h"
#include "app/statistics/StatisticsClasses.h"
#include "components/DozQuery.h"
#include "components/DozTable.h"
#include "platform/data/Params.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/os/OsFiles.h"
#include "platform/ui/Dialogs.h"

namespace statistics {
namespace {
using appbase::DataModule2;

// A Stat_tmp row.
struct TStatRow {
  // Szov is the category's text, "low - high" as read from the boxes, and Tar the number of
  // records in it. The other three are sums whose meaning depends on the table: net, VAT and gross
  // for invoices, but BAR, AR and ERT for films. Invoice windows therefore keep their net total in
  // the column called BAR.
  String Szov;
  int32_t Tar, Bar, Ar, Ert;
  bool operator==(const TStatRow&) const = default;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TStatRow. Without it a failed row comparison would print raw bytes instead of, say, "500 - 999
// 2/1400/350/1750".
std::ostream& operator<<(std::ostream& out, const TStatRow& r) {
  return out << rtl::ToUtf8(r.Szov) << " " << r.Tar << "/" << r.Bar << "/" << r.Ar << "/" << r.Ert;
}

// Field values of one record; an absent field stays empty.
using TRecord = std::map<String, String>;

// Drives the input windows from end to end: records go into the tables with Add, Run types the
// bounds and clicks through the windows, and StatRows reads what the run left in Stat_tmp. Windows
// open modally, so what happens in one has to be handed to Driver before the call that opens it.
class CategoryStats : public appbase::testing::AppFixture {
 protected:
  // Makes an instance of each registered class up front, since Window only looks instances up and
  // creates none. The data module is opened first, because the result windows' grids read from its
  // Stat_tmp source.
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    for (const appbase::TClassEntry& entry : StatisticsClasses()) entry.Make(ui::Application);
  }
  // Values are set as text and converted by the field. They are applied in the map's key order,
  // not in the order written in the test, so a record must not depend on one field being set
  // before another.
  static void Add(components::TDozTable& table, const TRecord& record) {
    table.Append();
    for (const auto& [field, value] : record) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }
  // Invoices whose net totals are given; VAT a quarter of it, gross the sum; dates in 2020.
  void AddInvoices(std::initializer_list<int> nets) {
    // n numbers the invoices within this call and doubles as the month, so a call can take at most
    // nine: the month is written as "0" plus one digit. A first net of 600 becomes SZ-1 of
    // 2020.01.15 with 150 VAT and 750 gross. The quarter is an integer division, so 4999 gives
    // 1249 VAT and 6248 gross.
    int n = 0;
    for (int net : nets) {
      ++n;
      Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Szállító"},
                                     {u"SZLASZ", u"SZ-" + rtl::IntToStr(n)},
                                     {u"SZLAKELET", u"2020.0" + rtl::IntToStr(n) + u".15"},
                                     {u"SUMNETT", rtl::IntToStr(net)},
                                     {u"SUMAFA", rtl::IntToStr(net / 4)},
                                     {u"SUMBR", rtl::IntToStr(net + net / 4)}});
    }
  }
  // Returns the very instance the program's own code opens, which lets a test look at a window
  // before, during and after its showing. The check is an EXPECT because the ASSERT macros return
  // without a value and cannot be used in a function that returns a reference.
  template <class T>
  static T& Window(const char16_t* className) {
    T* form = appbase::Find<T>(className);
    EXPECT_NE(form, nullptr) << rtl::ToUtf8(className);
    return *form;
  }
  // Reads the rows in the table's own order, without sorting, so comparing the result also checks
  // that order. The walk moves the table's cursor to the end; code that needs a particular current
  // row has to position the table again afterwards.
  static std::vector<TStatRow> StatRows() {
    std::vector<TStatRow> rows;
    components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
    for (stat.First(); !stat.Eof(); stat.Next())
      rows.push_back({stat.FieldByName(u"SZOV")->AsString(), stat.FieldByName(u"TAR")->AsInteger(),
                      stat.FieldByName(u"BAR")->AsInteger(), stat.FieldByName(u"AR")->AsInteger(),
                      stat.FieldByName(u"ERT")->AsInteger()});
    return rows;
  }
  // Types the pairs into the input window (low, high; empty texts are left untouched). A text
  // with blanks inside is put in as the box shows it, places skipped (the mask refuses a typed
  // blank).
  static void Enter(TCategoryInputForm& form, const std::vector<std::pair<String, String>>& pairs) {
    auto put = [](ui::TMaskEdit& edit, const String& text) {
      if (text.find(u' ') != String::npos)
        edit.SetText(text);
      else if (!text.empty())
        ui::TTestPlatform::Type(edit, text);
    };
    // Pair k fills the edits 2k and 2k+1, so the third pair goes to MaskEdits[4] and MaskEdits[5].
    // With ten edits, five pairs are the limit. An empty pair keeps its place, which lets a test
    // leave a gap between filled rows.
    for (size_t k = 0; k < pairs.size(); ++k) {
      put(*form.MaskEdits[2 * k], pairs[k].first);
      put(*form.MaskEdits[2 * k + 1], pairs[k].second);
    }
  }
  // The bound a run reads from the box after `typed`.
  static String Bound(const TCategoryMember& member, const String& typed) {
    // The mask pads the text with blanks and only the ends are trimmed, so blanks between the dots
    // stay. "2020" becomes "2020.  .  " and then "2020.  .", while the amount "500" comes back as
    // "500".
    return rtl::Trim(ui::TEditMask(member.DateVariant ? u"####.##.##;1; " : u"999999999;1; ").Format(typed));
  }
  // Opens the input window, types the pairs and runs; `result` acts on the result window when
  // it opens (none expected when not given).
  void Run(const char16_t* inputClass, const std::vector<std::pair<String, String>>& pairs,
           std::function<void(TCategoryResultForm&)> result = {}) {
    auto& input = Window<TCategoryInputForm>(inputClass);
    // Window names are the class names without the leading T, hence substr(1): "TForm188" opens as
    // "Form188". The script is registered before ShowModal, which returns only when the window has
    // been closed.
    Driver.OnWindow(String(inputClass).substr(1), [&](ui::TCustomForm&) {
      Enter(input, pairs);
      // The result window opens inside the click on BitBtn2 below, so its script must be in place
      // before that click. An empty lambda still counts as given; only a default-constructed
      // function means that no result window is expected.
      if (result)
        Driver.OnWindow(String(input.Member().ResultClass).substr(1), [&](ui::TCustomForm& f) {
          result(dynamic_cast<TCategoryResultForm&>(f));
          // Closing the result window is what lets the click on the input window's BitBtn2 return.
          // The second click on BitBtn1 then closes the input window, so Run comes back with both
          // closed and the rows still in Stat_tmp.
          ui::TTestPlatform::Click(*dynamic_cast<TCategoryResultForm&>(f).BitBtn1);
        });
      ui::TTestPlatform::Click(*input.BitBtn2);
      ui::TTestPlatform::Click(*input.BitBtn1);
    });
    input.ShowModal();
  }
};

TEST_F(CategoryStats, AmountCategoriesAreListedInTextOrderAndDrawnAsBars) {
  AddInvoices({600, 800, 1200, 4999, 5000});
  // The expectations live in a callback that would be skipped silently if the result window did
  // not open. The flag, checked at the end, turns that into a failure; other tests here use the
  // same device.
  bool shown = false;
  Run(u"TForm188", {{u"500", u"999"}, {u"1000", u"4999"}}, [&](TCategoryResultForm& f) {
    // 600 and 800 fall into the first typed pair: net 1400, VAT 150 + 200 = 350, gross 1750. 1200
    // and 4999 fall into the second: 6199, 300 + 1249 = 1549, 7748. 5000 lies just above the upper
    // bound and counts nowhere. "1000" comes before "500" because the names are ordered as text.
    EXPECT_EQ(StatRows(), (std::vector<TStatRow>{{u"1000 - 4999", 2, 6199, 1549, 7748},
                                                 {u"500 - 999", 2, 1400, 350, 1750}}));
    EXPECT_EQ(f.Label2->Caption(), u"4");
    auto& diagram = Window<TForm183>(u"TForm183");
    Driver.OnWindow(u"Form183", [&](ui::TCustomForm&) {
      // The diagram opens on the record counts with a wording of its own, "összegkategória" and
      // the label "összeg kat.". Clicking Button1 later draws the same measure under the title
      // "kategória", so the two titles are checked separately.
      EXPECT_EQ(diagram.Chart1->Title().Text(),
                std::vector<String>{u"Nettó végösszeg összegkategória szerinti megoszlás /Előfordulás/"});
      // Bars are numbered by row of Stat_tmp, not by the order of typing. Bar 1 is therefore "1000
      // - 4999", which was typed second, as the 6199 shown after Button3 confirms.
      EXPECT_EQ(diagram.Series1->Values(), (std::vector<chart::TChartValue>{{2, u"1. összeg kat.", ui::clRed},
                                                                            {2, u"2. összeg kat.", ui::clRed}}));
      EXPECT_EQ(diagram.Button3->Caption(), u"Nettó összesen");
      ui::TTestPlatform::Click(*diagram.Button3);
      EXPECT_EQ(diagram.Chart1->Title().Text(),
                std::vector<String>{u"Nettó végösszeg kategória szerinti megoszlás /Nettó végösszeg/"});
      EXPECT_EQ(diagram.Series1->Values(), (std::vector<chart::TChartValue>{{6199, u"1. össz. kat.", ui::clRed},
                                                                            {1400, u"2. össz. kat.", ui::clRed}}));
      ui::TTestPlatform::Click(*diagram.Button1);
      EXPECT_EQ(diagram.Chart1->Title().Text(),
                std::vector<String>{u"Nettó végösszeg kategória szerinti megoszlás /Előfordulás/"});
      ui::TTestPlatform::Click(*diagram.BitBtn1);
    });
    ui::TTestPlatform::Click(*f.BitBtn2);
    // Closing resets the button texts but leaves the caption the opener set. The caption matters
    // beyond display: it is what tells the diagram which titles and labels to draw.
    EXPECT_EQ(diagram.Caption(), u"Számla adatok megoszlása /összeg kategóriák szerint-NVÖ/ - Diagram:");
    EXPECT_EQ(diagram.Button3->Caption(), u"Besz.-i Ár");  // the film wording back
    EXPECT_EQ(diagram.Button3->Hint(), u"Besz.-i Ár szerint !");
    shown = true;
  });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(Driver.Boxes().empty());
}

TEST_F(CategoryStats, EachRefusalShowsItsMessageAndRunsNothing) {
  AddInvoices({600});
  // Leaves one known row in Stat_tmp. Each refusal below is then checked against it, which shows
  // that a refused run neither empties the table nor adds to it.
  Run(u"TForm188", {{u"1", u"10000"}}, [](TCategoryResultForm&) {});
  const std::vector<TStatRow> before = StatRows();
  ASSERT_EQ(before.size(), 1u);
  struct Case {
    const char16_t* input;
    std::vector<std::pair<String, String>> pairs;
    const char16_t* message;
  };
  // A pair with one side missing refuses the whole run even when the pairs around it are complete,
  // as in 1-5, 7-(empty), 8-9. Messages are compared letter by letter, and the amount and date
  // windows have different wordings for the same refusal.
  const Case cases[] = {
      {u"TForm188", {}, u"Nincs megadva összeg kategória !!!"},
      {u"TForm188", {{u"1", u"5"}, {u"7", u""}, {u"8", u"9"}},
       u"Az összeg kategória alsó és felso értékét is meg kell adni !!!"},
      {u"TForm188", {{u"", u"5"}}, u"Az összeg kategória alsó és felso értékét is meg kell adni !!!"},
      {u"TForm188", {{u"1000", u"500"}}, u"Az összeg kategória alsó értéke nem lehet nagyobb mint a felso érték !!!"},
      {u"TForm181", {}, u"Nincs megadva dátum kategória !!!"},
      {u"TForm181", {{u"    .12", u""}}, u"Nincs megadva dátum kategória !!!"},  // the month alone is empty
      {u"TForm181", {{u"2020.01.01", u""}}, u"A dátum kategória alsó és felső értékét is meg kell adni !!!"},
      {u"TForm181", {{u"2020.12.31", u"2020.01.01"}},
       u"A dátum kategória alsó értéke nem lehet nagyobb mint a felső érték !!!"},
  };
  // Driver keeps the boxes of the whole test, so the expected count grows by one with each case.
  // That checks for exactly one box per refusal, not merely at least one.
  size_t boxes = 0;
  for (const Case& c : cases) {
    // The answer is queued before the run because the box appears inside the click on BitBtn2 and
    // has to be answered there. No result script is passed, as no result window may open.
    Driver.AnswerBox(ui::IDOK);
    Run(c.input, c.pairs);
    ASSERT_EQ(Driver.Boxes().size(), ++boxes) << rtl::ToUtf8(c.message);
    EXPECT_EQ(Driver.Boxes().back().Text, c.message);
    EXPECT_EQ(Driver.Boxes().back().Caption, u"Hiba:");
    EXPECT_EQ(StatRows(), before) << rtl::ToUtf8(c.message);
  }
  // Only the input windows were shown after the first run.
  EXPECT_EQ(Driver.Windows().size(), 2 + std::size(cases));
}

TEST_F(CategoryStats, AnAmountBoundThatIsNoNumberStopsBeforeAnyQuery) {
  AddInvoices({600});
  auto& input = Window<TCategoryInputForm>(u"TForm188");
  Driver.OnWindow(u"Form188", [&](ui::TCustomForm&) {
    Enter(input, {{u"1 2", u"5"}});
    // The handler is called directly so that the exception reaches the test. Raised inside a
    // simulated click it would end in an error box, as the engine error test further down shows.
    EXPECT_THROW(input.BitBtn2Click(input.BitBtn2), rtl::EConvertError);
    ui::TTestPlatform::Click(*input.BitBtn1);
  });
  input.ShowModal();
  EXPECT_TRUE(StatRows().empty());
  // The query still has no text, so the bounds are converted to numbers before the SQL is built,
  // and Stat_tmp is untouched as well.
  EXPECT_EQ(input.Query1->SQL().Count(), 0);
}

TEST_F(CategoryStats, DatesCompareAsTextAYearAloneIsABoundAndEqualBoundsAreOneValue) {
  AddInvoices({100, 200, 300, 400});  // dated 2020.01.15 to 2020.04.15
  // A record with a net sum only. Its VAT and gross must arrive in Stat_tmp as 0, as the first
  // expected row shows with 1, 50, 0, 0.
  Add(*DataModule2->tbl_Szamla, {{u"SZALL", u"Más"}, {u"SZLASZ", u"X"}, {u"SZLAKELET", u"2013.08.01"},
                                 {u"SUMNETT", u"50"}});  // no VAT, no gross: empty sums
  Run(u"TForm181",
      {{u"2020.02.01", u"2020.03.31"}, {u"2013.07.01", u"2013.12.31"}, {u"", u""}, {u"2020", u"2020.01.15"},
       {u"2020.04.15", u"2020.04.15"}},
      [&](TCategoryResultForm& f) {
        // Five pairs give four rows because the blank third pair is skipped. "2020.  ." works as a
        // lower bound since a blank sorts before a digit, so it lies below "2020.01.15". February
        // and March add up to 200 + 300 = 500 net, and the bounds are inclusive, so the pair with
        // equal dates finds the one invoice of that day.
        EXPECT_EQ(StatRows(), (std::vector<TStatRow>{{u"2013.07.01 - 2013.12.31", 1, 50, 0, 0},
                                                     {u"2020.  . - 2020.01.15", 1, 100, 25, 125},
                                                     {u"2020.02.01 - 2020.03.31", 2, 500, 125, 625},
                                                     {u"2020.04.15 - 2020.04.15", 1, 400, 100, 500}}));
        EXPECT_EQ(f.Label2->Caption(), u"5");
      });
  // The query's text and parameters can still be read after the window has closed, although the
  // query itself is no longer open. The bounds are parameters, so the same four lines serve every
  // pair of a run.
  auto& input = Window<TCategoryInputForm>(u"TForm181");
  const auto lines = input.Query1->SQL().Lines();
  ASSERT_EQ(lines.Count(), 4);
  EXPECT_EQ(lines[2], u"WHERE (SZLAKELET >= :Kezd) AND (SZLAKELET <= :Zar)");
  ASSERT_EQ(input.Query1->ParamCount(), 2);
  EXPECT_EQ(input.Query1->Params().Items(0)->Name(), u"Kezd");
  EXPECT_EQ(input.Query1->Params().Items(1)->Name(), u"Zar");
  EXPECT_FALSE(input.Query1->Active());  // closed with the window
}

TEST_F(CategoryStats, RunningTwiceReplacesTheRowsAndTheEditsAreEmptiedOnEveryShowing) {
  AddInvoices({600, 800});
  auto& input = Window<TCategoryInputForm>(u"TForm188");
  int results = 0;
  Driver.OnWindow(u"Form188", [&](ui::TCustomForm&) {
    // Pairs may overlap and even repeat. Each one gets its own row, so the duplicated 300 - 900 is
    // stored twice and three rows result.
    Enter(input, {{u"100", u"500"}, {u"300", u"900"}, {u"300", u"900"}});
    for (int run = 0; run < 2; ++run) {
      Driver.OnWindow(u"Form189", [&](ui::TCustomForm& f) {
        ++results;
        f.Close();
      });
      ui::TTestPlatform::Click(*input.BitBtn2);
      if (run == 0) {
        EXPECT_EQ(StatRows().size(), 3u);
        // Clears the second and third pair between the two runs and keeps the first. If the second
        // run added to the table instead of replacing its rows, more than one row would be left
        // below.
        input.MaskEdits[2]->SetText(u"");
        input.MaskEdits[3]->SetText(u"");
        input.MaskEdits[4]->SetText(u"");
        input.MaskEdits[5]->SetText(u"");
      }
    }
    // A category without records is kept as a row of zeros, because neither 600 nor 800 lies
    // within 100 - 500.
    EXPECT_EQ(StatRows(), (std::vector<TStatRow>{{u"100 - 500", 0, 0, 0, 0}}));
    ui::TTestPlatform::Click(*input.BitBtn1);
  });
  input.ShowModal();
  EXPECT_EQ(results, 2);
  Driver.OnWindow(u"Form188", [&](ui::TCustomForm& f) {
    // The first pair was still filled in when the window closed, so blank edits here show that
    // opening clears them. Blank means nine spaces, one for each place of the amount mask, not an
    // empty string.
    for (const ui::TMaskEdit* edit : input.MaskEdits) EXPECT_EQ(edit->Text(), u"         ");
    f.Close();
  });
  input.ShowModal();
}

// Every member run on one fixture: its query, and its rows equal to a plain walk of its table.
TEST_F(CategoryStats, EveryMembersRowsEqualAPlainWalkOfItsTable) {
  AddInvoices({600, 800, 1200, 4999, 5000});
  components::TDozTable& invoices = *DataModule2->tbl_Szamla;
  int n = 0;
  // Gives each invoice its own TKELET, from 2021.01.01 to 2021.05.01. FIZHI becomes 2021.10.20,
  // 2021.11.20, nothing for the third, then 2021.13.20 and 2021.14.20. The last two are not
  // calendar dates, but as text they sort after 2021.12.31, so the range tested for TForm186 holds
  // two invoices.
  for (invoices.First(); !invoices.Eof(); invoices.Next(), ++n) {
    invoices.Edit();
    invoices.FieldByName(u"TKELET")->SetAsString(u"2021.0" + rtl::IntToStr(n + 1) + u".01");
    if (n != 2) invoices.FieldByName(u"FIZHI")->SetAsString(u"2021.1" + rtl::IntToStr(n) + u".20");
    invoices.Post();
  }
  // Each film except the first lacks one field, so missing values are met both as the category's
  // field and as a summed one. D has no TARDAT and belongs to no date category, and C counts in
  // 2020 with a BAR sum of 0.
  const TRecord films[] = {
      {{u"CIM", u"A"}, {u"TARDAT", u"2019.05.01"}, {u"BAR", u"1000"}, {u"AR", u"1500"}, {u"ERT", u"900"}},
      {{u"CIM", u"B"}, {u"TARDAT", u"2019.11.30"}, {u"BAR", u"2500"}, {u"AR", u"3000"}},
      {{u"CIM", u"C"}, {u"TARDAT", u"2020.01.10"}, {u"AR", u"800"}, {u"ERT", u"400"}},
      {{u"CIM", u"D"}, {u"BAR", u"700"}, {u"AR", u"1500"}, {u"ERT", u"2000"}},
  };
  for (const TRecord& film : films) Add(*DataModule2->tbl_F_Data, film);
  struct Case {
    const char16_t* input;
    std::vector<std::pair<String, String>> pairs;
    std::array<const char16_t*, 4> lines;
  };
  // The SQL groups by the field itself, so a result line stands for one distinct value and a
  // category's row is the sum of several lines. For 500 - 999 the lines for 600 and 800 together
  // make 2 and 1400. In the AR case 1500 - 1500 films A and D share one line with a count of 2.
  const Case cases[] = {
      {u"TForm181", {{u"2020.01.01", u"2020.02.28"}, {u"2020.03.01", u"2020.12.31"}},
       {u"SELECT SZLAKELET, COUNT(SZLAKELET) as CSZLAKELET, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR",
        u"FROM Szamla", u"WHERE (SZLAKELET >= :Kezd) AND (SZLAKELET <= :Zar)", u"GROUP BY SZLAKELET"}},
      {u"TForm184", {{u"2021.01.01", u"2021.03.01"}, {u"2021.04.01", u"2021.12.31"}},
       {u"SELECT TKELET, COUNT(TKELET) as CTKELET, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR",
        u"FROM Szamla", u"WHERE (TKELET >= :Kezd) AND (TKELET <= :Zar)", u"GROUP BY TKELET"}},
      {u"TForm186", {{u"2021.10.01", u"2021.12.31"}},
       {u"SELECT FIZHI, COUNT(FIZHI) as CFIZHI, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR",
        u"FROM Szamla", u"WHERE (FIZHI >= :Kezd) AND (FIZHI <= :Zar)", u"GROUP BY FIZHI"}},
      {u"TForm188", {{u"500", u"999"}, {u"1000", u"4999"}},
       {u"SELECT SUMNETT, COUNT(SUMNETT) as CSNETT, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR",
        u"FROM Szamla", u"WHERE (SUMNETT >= :Kezd) AND (SUMNETT <= :Zar)", u"GROUP BY SUMNETT"}},
      {u"TForm190", {{u"0", u"200"}, {u"300", u"2000"}},
       {u"SELECT SUMAFA, COUNT(SUMAFA) as CSAFA, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR",
        u"FROM Szamla", u"WHERE (SUMAFA >= :Kezd) AND (SUMAFA <= :Zar)", u"GROUP BY SUMAFA"}},
      {u"TForm192", {{u"1", u"1500"}, {u"1501", u"999999999"}},
       {u"SELECT SUMBR, COUNT(SUMBR) as CSBR, SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR",
        u"FROM Szamla", u"WHERE (SUMBR >= :Kezd) AND (SUMBR <= :Zar)", u"GROUP BY SUMBR"}},
      {u"TForm208", {{u"2019.01.01", u"2019.12.31"}, {u"2020", u"2020.12.31"}},
       {u"SELECT TARDAT, COUNT(TARDAT) as CTARDAT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT",
        u"FROM Film", u"WHERE (TARDAT >= :Kezd) AND (TARDAT <= :Zar)", u"GROUP BY TARDAT"}},
      {u"TForm210", {{u"0", u"999"}, {u"1000", u"5000"}},
       {u"SELECT BAR, COUNT(BAR) as CBAR, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT", u"FROM Film",
        u"WHERE (BAR >= :Kezd) AND (BAR <= :Zar)", u"GROUP BY BAR"}},
      {u"TForm212", {{u"1500", u"1500"}, {u"0", u"1000"}},
       {u"SELECT AR, COUNT(AR) as CAR, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT", u"FROM Film",
        u"WHERE (AR >= :Kezd) AND (AR <= :Zar)", u"GROUP BY AR"}},
      {u"TForm214", {{u"0", u"1000"}, {u"1001", u"3000"}},
       {u"SELECT ERT, COUNT(ERT) as CERT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT", u"FROM Film",
        u"WHERE (ERT >= :Kezd) AND (ERT <= :Zar)", u"GROUP BY ERT"}},
  };
  for (const Case& c : cases) {
    const std::string what = rtl::ToUtf8(c.input);
    // The walk takes its table, field and kind of comparison from the same member entry the window
    // uses. A wrong field in that entry would thus pass the row comparison; the literal SQL lines
    // of each case are what catches it.
    const TCategoryMember& m = *CategoryMemberOf(c.input);
    // The plain walk: every record whose field lies in the range, its money fields summed.
    components::TDozTable& table = m.Invoice ? *DataModule2->tbl_Szamla : *DataModule2->tbl_F_Data;
    const char16_t* money[3] = {u"SUMNETT", u"SUMAFA", u"SUMBR"};
    if (!m.Invoice) money[0] = u"BAR", money[1] = u"AR", money[2] = u"ERT";
    std::vector<TStatRow> expected;
    for (const auto& [typedLow, typedHigh] : c.pairs) {
      const String low = Bound(m, typedLow), high = Bound(m, typedHigh);
      TStatRow row{low + u" - " + high, 0, 0, 0, 0};
      for (table.First(); !table.Eof(); table.Next()) {
        data::TField* field = table.FieldByName(m.Field);
        // A record without the field is left out, as in SQL, where comparing with NULL is not true
        // and COUNT of a field ignores NULL.
        if (field->IsNull()) continue;
        // Dates are compared as text, so incomplete bounds such as "2020.  ." work without
        // parsing. Amounts must be compared as numbers: as text, 5000 would come before 999.
        const bool in = m.DateVariant ? (field->AsString() >= low && field->AsString() <= high)
                                      : (field->AsInteger() >= rtl::StrToInt(low) &&
                                         field->AsInteger() <= rtl::StrToInt(high));
        if (!in) continue;
        ++row.Tar;
        row.Bar += table.FieldByName(money[0])->AsInteger();
        row.Ar += table.FieldByName(money[1])->AsInteger();
        row.Ert += table.FieldByName(money[2])->AsInteger();
      }
      expected.push_back(row);
    }
    // Brings the rows from typing order into the text order of Stat_tmp. In the AR case 1500 -
    // 1500 is typed first but belongs after 0 - 1000.
    std::sort(expected.begin(), expected.end(), [](const TStatRow& a, const TStatRow& b) { return a.Szov < b.Szov; });
    bool shown = false;
    Run(c.input, c.pairs, [&](TCategoryResultForm& f) {
      EXPECT_EQ(StatRows(), expected) << what;
      int32_t total = 0;
      for (const TStatRow& r : expected) total += r.Tar;
      EXPECT_EQ(f.Label2->Caption(), rtl::IntToStr(total)) << what;
      // Keeps a case from passing on zeros alone, which would happen if its ranges matched no
      // record in either computation.
      EXPECT_GT(total, 0) << what;
      shown = true;
    });
    EXPECT_TRUE(shown) << what;
    auto& input = Window<TCategoryInputForm>(c.input);
    std::array<String, 4> lines;
    for (int i = 0; i < 4; ++i) lines[static_cast<size_t>(i)] = input.Query1->SQL()[i];
    EXPECT_EQ(lines, (std::array<String, 4>{c.lines[0], c.lines[1], c.lines[2], c.lines[3]})) << what;
  }
}

// Tests the result windows apart from the input windows and the query: Fill writes Stat_tmp
// directly, so a test can choose rows and sums freely. Show and DoubleClickRow open the windows
// from there.
class CategoryResults : public CategoryStats {
 protected:
  // Stat_tmp as a run leaves it: rows of (name, count, sums).
  static void Fill(const std::vector<TStatRow>& rows) {
    components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
    for (const TStatRow& r : rows)
      Add(stat, {{u"SZOV", r.Szov}, {u"TAR", rtl::IntToStr(r.Tar)}, {u"BAR", rtl::IntToStr(r.Bar)},
                 {u"AR", rtl::IntToStr(r.Ar)}, {u"ERT", rtl::IntToStr(r.Ert)}});
  }
  // Shows the result window; `script` acts on it.
  void Show(const char16_t* resultClass, const std::function<void(TCategoryResultForm&)>& script) {
    // Closing a result window leaves Stat_tmp filled, which lets the tests call Fill once and then
    // show several windows over the same rows.
    auto& form = Window<TCategoryResultForm>(resultClass);
    Driver.OnWindow(String(resultClass).substr(1), [&](ui::TCustomForm&) {
      script(form);
      form.Close();
    });
    form.ShowModal();
  }
  // Moves Stat_tmp to row `index` (0-based) and double-clicks the grid; `pie` acts on the pie.
  void DoubleClickRow(TCategoryResultForm& form, int index, const std::function<void(TForm178&)>& pie) {
    // The grid shows this table, so moving the table's cursor is what selects the row. Each call
    // starts from First(), so the index does not depend on where an earlier step left the cursor.
    data::TDataSet& rows = *DataModule2->tbl_STAT_tmp;
    rows.First();
    for (int i = 0; i < index; ++i) rows.Next();
    auto& form178 = Window<TForm178>(u"TForm178");
    Driver.OnWindow(u"Form178", [&](ui::TCustomForm&) {
      pie(form178);
      form178.Close();
    });
    ui::TTestPlatform::DblClick(*form.DBGrid1);
  }
};

TEST_F(CategoryResults, TheDoubleClickedRowIsComparedWithTheWholeOnThePie) {
  Fill({{u"2013.07.01 - 2013.12.31", 2, 100, 200, 300}, {u"2014.01.01 - 2014.06.30", 0, 0, 0, 0},
        {u"2014.07.01 - 2014.12.31", 6, 300, 0, 900}});
  struct Case {
    const char16_t* result;
    const char16_t* kind;
    const char16_t* button2;
    const char16_t* barTitle;
  };
  // TForm182 stands for the invoice windows and the other three for films. The difference shows in
  // the second measure, which is the net total for invoices and the purchase price for films,
  // though both are read from column BAR.
  const Case cases[] = {
      {u"TForm182", u"Dátum kategória:", u"Nettó összesen", u"Dátum kategória szerinti megoszlás /Nettó összesen/"},
      {u"TForm209", u"Dátum kategória:", u"Besz.-i Ár", u"Dátum kategória szerinti megoszlás /Besz.-i ár összesen/"},
      {u"TForm213", u"Összeg kategória:", u"Besz.-i Ár",
       u"Összeg kategória szerinti megoszlás /Besz.-i ár összesen/"},
      {u"TForm215", u"Érték kategória:", u"Besz.-i Ár", u"Érték kategória szerinti megoszlás /Besz.-i ár összesen/"},
  };
  for (const Case& c : cases) {
    const std::string what = rtl::ToUtf8(c.result);
    Show(c.result, [&](TCategoryResultForm& f) {
      EXPECT_EQ(f.Label2->Caption(), u"8") << what;
      // Label2 is the total over the rows, 2 + 0 + 6 = 8, yet the table stands on its first row
      // when the window is shown.
      EXPECT_EQ(DataModule2->tbl_STAT_tmp->FieldByName(u"SZOV")->AsString(), u"2013.07.01 - 2013.12.31") << what;
      // A category without records still opens the pie as long as the whole is not zero: 0 of 8
      // gives the slices 0 and 100. Row 0 below gives 2 of 8, that is 25 and 75, and by the BAR
      // sums 100 of 400.
      DoubleClickRow(f, 1, [&](TForm178& pie) {
        EXPECT_EQ(pie.Label1->Caption(), c.kind) << what;
        EXPECT_EQ(pie.Label4->Caption(), u"2014.01.01 - 2014.06.30") << what;
        EXPECT_EQ(pie.Label5->Caption(), u"0") << what;
        EXPECT_EQ(pie.Label6->Caption(), u"0") << what;
        EXPECT_EQ(pie.Series1->Values()[0].Value, 0) << what;
        EXPECT_EQ(pie.Series1->Values()[1].Value, 100) << what;
      });
      DoubleClickRow(f, 0, [&](TForm178& pie) {
        EXPECT_EQ(pie.Label6->Caption(), u"25") << what;
        EXPECT_EQ(pie.Series1->Values()[1].Value, 75) << what;
        EXPECT_EQ(pie.Button2->Caption(), c.button2) << what;
        ui::TTestPlatform::Click(*pie.Button2);
        EXPECT_EQ(pie.Label7->Caption(), c.button2) << what;
        EXPECT_EQ(pie.Label11->Caption(), u"400") << what;
        EXPECT_EQ(pie.Label12->Caption(), u"100") << what;
        EXPECT_EQ(pie.Chart1->Title().Text(), std::vector<String>{c.barTitle}) << what;
      });
    });
  }
  auto& pie = Window<TForm178>(u"TForm178");
  EXPECT_EQ(pie.Button2->Caption(), u"Besz.-i Ár");
  EXPECT_FALSE(pie.v_szamla);
}

TEST_F(CategoryResults, AllCategoriesEmptyGiveZeroARefusedPieAndBarsOfZero) {
  // With every count at zero there is no whole to take a share of. The double click is answered
  // with a message and the pie does not open, while the bar chart still draws its zero bars.
  Fill({{u"1 - 5", 0, 0, 0, 0}, {u"6 - 9", 0, 0, 0, 0}});
  Show(u"TForm211", [&](TCategoryResultForm& f) {
    EXPECT_EQ(f.Label2->Caption(), u"0");
    Driver.AnswerBox(ui::IDOK);
    ui::TTestPlatform::DblClick(*f.DBGrid1);
    ASSERT_EQ(Driver.Boxes().size(), 1u);
    EXPECT_EQ(Driver.Boxes()[0].Text, u"Az eljárás nem hajtható végre !!!");
    EXPECT_EQ(Driver.Boxes()[0].Caption, u"Egészhez viszonyítás:");
    auto& diagram = Window<TForm183>(u"TForm183");
    Driver.OnWindow(u"Form183", [&](ui::TCustomForm& d) {
      EXPECT_EQ(diagram.Series1->Values(), (std::vector<chart::TChartValue>{{0, u"1. besz.-i árkat.", ui::clRed},
                                                                            {0, u"2. besz.-i árkat.", ui::clRed}}));
      d.Close();
    });
    ui::TTestPlatform::Click(*f.BitBtn2);
    // After a diagram Stat_tmp stands on its last row.
    EXPECT_EQ(DataModule2->tbl_STAT_tmp->FieldByName(u"SZOV")->AsString(), u"6 - 9");
  });
  EXPECT_EQ(std::count(Driver.Windows().begin(), Driver.Windows().end(), u"Form178"), 0);
}

// The bar chart's measures, by the caption its opener set: title, column and suffix.
TEST_F(CategoryResults, TheBarChartKnowsItsOpenerByItsCaptionAlone) {
  // All eight numbers differ, so the values of the bars show which column was drawn.
  Fill({{u"1 - 5", 3, 10, 20, 30}, {u"6 - 9", 4, 40, 50, 60}});
  struct Case {
    const char16_t* result;
    int button;
    const char16_t* title;
    const char16_t* suffix;
    double first, second;
  };
  // The button numbers do not follow the columns: Button1 draws TAR, Button2 AR, Button3 BAR and
  // Button4 ERT. Invoices and films share this mapping and differ in titles and labels only.
  const Case cases[] = {
      {u"TForm213", 2, u"Árkategória szerinti megoszlás /Ár/", u". árkategória", 20, 50},
      {u"TForm213", 3, u"Árkategória szerinti megoszlás /Besz.-i Ár/", u". árkategória", 10, 40},
      {u"TForm209", 4, u"Dátum kategória szerinti megoszlás /Érték/", u". dátum kat.", 30, 60},
      {u"TForm211", 1, u"Beszerzési árkategória szerinti megoszlás /Előfordulás/", u". besz.-i árkat.", 3, 4},
      {u"TForm215", 3, u"Érték kategória szerinti megoszlás /Besz.-i Ár/", u". ért. kat.", 10, 40},
      {u"TForm182", 2, u"Számla kelte dátum kategória szerinti megoszlás /Áfa végösszeg/", u". dátum kat.", 20, 50},
      {u"TForm185", 4, u"Teljesítés kelte dátum kategória szerinti megoszlás /Bruttó végösszeg/", u". dátum kat.",
       30, 60},
      {u"TForm187", 1, u"Fizetési határido dátum kategória szerinti megoszlás /Előfordulás/", u". dátum kat.", 3, 4},
      {u"TForm191", 2, u"Áfa végösszeg kategória szerinti megoszlás /Áfa végösszeg/", u". össz. kat.", 20, 50},
      {u"TForm193", 1, u"Bruttó végösszeg kategória szerinti megoszlás /Előfordulás/", u". össz. kat.", 3, 4},
  };
  auto& diagram = Window<TForm183>(u"TForm183");
  for (const Case& c : cases) {
    const std::string what = rtl::ToUtf8(c.result) + " button " + std::to_string(c.button);
    Show(c.result, [&](TCategoryResultForm& f) {
      Driver.OnWindow(u"Form183", [&](ui::TCustomForm&) {
        ui::TButton* buttons[] = {diagram.Button1, diagram.Button2, diagram.Button3, diagram.Button4};
        // The diagram already opens on the record counts, with its opening title. Going to Button2
        // first makes the click on Button1 a real change, so that the title checked is the one
        // Button1 draws.
        if (c.button == 1) ui::TTestPlatform::Click(*diagram.Button2);
        ui::TTestPlatform::Click(*buttons[c.button - 1]);
        EXPECT_EQ(diagram.Chart1->Title().Text(), std::vector<String>{c.title}) << what;
        EXPECT_EQ(diagram.Series1->Values(),
                  (std::vector<chart::TChartValue>{{c.first, u"1" + String(c.suffix), ui::clRed},
                                                   {c.second, u"2" + String(c.suffix), ui::clRed}}))
            << what;
        // The button of the measure on show is disabled and the other three are enabled, so the
        // buttons also tell which measure is drawn.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i]->Enabled(), i != c.button - 1) << what;
        diagram.Close();
      });
      ui::TTestPlatform::Click(*f.BitBtn2);
    });
  }
  // A caption none of the openers sets leaves the chart; the buttons still switch.
  const std::vector<chart::TChartValue> before = diagram.Series1->Values();
  diagram.SetCaption(u" Számla adatok megoszlása /Dátumkategóriák szerint/ - Diagram:");
  // Called directly because the window is closed at this point. With an unknown caption the bars
  // of the last case stay as they are, while Button4 still becomes the disabled one.
  diagram.Button4Click(diagram.Button4);
  EXPECT_EQ(diagram.Series1->Values(), before);
  EXPECT_FALSE(diagram.Button4->Enabled());
  EXPECT_TRUE(diagram.Button1->Enabled());
  // After the invoice diagrams the money buttons read as for films.
  EXPECT_EQ((std::vector<String>{diagram.Button3->Caption(), diagram.Button2->Caption(), diagram.Button4->Caption()}),
            (std::vector<String>{u"Besz.-i Ár", u"Ár", u"Érték"}));
}


TEST_F(CategoryStats, AnEngineErrorInTheRunReachesTheErrorReportAndOpensNoResult) {
  AddInvoices({600, 800});
  auto& input = Window<TCategoryInputForm>(u"TForm188");
  components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
  // The disk fills up once the first category's row is stored: the commit's journal cannot be
  // written (a write refused after it, once the journal holds the rows, is owed, not an error).
  stat.AfterPost = [](data::TDataSet*) {
    os::ArmFileFault(u"Stat_tmp.tdbj", os::FileOperation::Write, 1, os::FaultKind::DiskFull, true);
  };
  Driver.OnWindow(u"Form188", [&](ui::TCustomForm&) {
    Enter(input, {{u"100", u"700"}, {u"701", u"900"}, {u"1", u"2"}});
    Driver.AnswerBox(ui::IDOK);
    ui::TTestPlatform::Click(*input.BitBtn2);
    // The fault and the handler are removed before the input window closes, so that later writes
    // to Stat_tmp succeed and no further post arms the fault again.
    os::DisarmFileFaults();
    stat.AfterPost = nullptr;
    ui::TTestPlatform::Click(*input.BitBtn1);
  });
  input.ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_NE(Driver.Boxes()[0].Text.find(u"Error while writing to file \"Stat_tmp\""), String::npos);
  // Windows lists each window that was shown, so Form188 alone proves that the result window
  // stayed away after the failed commit.
  EXPECT_EQ(Driver.Windows(), std::vector<String>{u"Form188"});
  // The rows were written in one transaction: it has ended, and the table is browsed again.
  EXPECT_EQ(stat.State(), data::dsBrowse);
  EXPECT_FALSE(DataModule2->DozDatabase1->InTransaction());
}

}  // namespace
}  // namespace statistics
