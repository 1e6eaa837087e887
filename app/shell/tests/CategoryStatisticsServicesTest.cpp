// What the main window relies on of the category statistics windows, on the started program:
// each command shows the built input window with its caption, the start-up directory current
// and one query Query1 on "DozDatabase1"; and a run there reaches the program's database,
// fills Stat_tmp and leads on to the result window, the pie and the bar chart.
#include "app/shell/tests/StartupFixture.h"
#include "app/statistics/BarChartWindow.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/CategoryStatsResults.h"
#include "app/statistics/PieWindow.h"
#include "components/DozQuery.h"
#include "components/DozTable.h"

namespace shell::testing {
namespace {
using components::TDozTable;
using ui::TTestPlatform;

// Starts the program and shows the main window before each test, because the tests click commands
// through Form1 and write rows through DataModule2.
class CategoryStatisticsServices : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    Start();
    ShowMain();
  }
  // Derives the other fields from net with integer division: 600 gives number SZ-600, SUMAFA 150
  // and SUMBR 750, while 4999 gives 1249 and 6248. Since the number comes from net too, pass a
  // different net for each invoice to keep the numbers distinct.
  static void AddInvoice(int net) {
    TDozTable& invoices = *DataModule2->tbl_Szamla;
    invoices.Append();
    invoices.FieldByName(u"SZLASZ")->SetAsString(u"SZ-" + rtl::IntToStr(net));
    invoices.FieldByName(u"SZLAKELET")->SetAsString(u"2020.03.01");
    invoices.FieldByName(u"SUMNETT")->SetAsInteger(net);
    invoices.FieldByName(u"SUMAFA")->SetAsInteger(net / 4);
    invoices.FieldByName(u"SUMBR")->SetAsInteger(net + net / 4);
    invoices.Post();
  }
};

TEST_F(CategoryStatisticsServices, TheCommandsShowTheBuiltInputWindowsWithTheStartDirectoryCurrent) {
  AddInvoice(600);
  TDozTable& films = *DataModule2->tbl_F_Data;
  films.Append();
  films.FieldByName(u"CIM")->SetAsString(u"A1");
  films.Post();
  const std::pair<const char16_t*, const char16_t*> commands[] = {
      {u"Szmlakelte1", u"TForm181"}, {u"eljestskelte1", u"TForm184"}, {u"Fizetsihatrid1", u"TForm186"},
      {u"Nettsszesen1", u"TForm188"}, {u"fasszesen1", u"TForm190"},   {u"Bruttsszesen1", u"TForm192"},
      {u"rolsdtuma1", u"TForm208"},  {u"Beszir1", u"TForm210"},      {u"r1", u"TForm212"},
      {u"rtk1", u"TForm214"}};
  for (const auto& [item, className] : commands) {
    const std::string what = rtl::ToUtf8(item);
    // Four of the ten windows ask for date ranges and the other six for amounts, so a new entry in
    // the list must also fit this choice.
    const String expected = String(className) == u"TForm181" || String(className) == u"TForm184" ||
                                    String(className) == u"TForm186" || String(className) == u"TForm208"
                                ? u" Dátumkategóriák megadása:"
                                : u" Összegkategóriák megadása:";
    bool shown = false;
    // Dropping the first letter turns the class name into the instance name, TForm181 into
    // Form181. The handler has to be in place before the click, as it runs while the command shows
    // the window.
    Driver.OnWindow(String(className).substr(1), [&](ui::TCustomForm& form) {
      EXPECT_EQ(form.Caption(), expected) << what;
      EXPECT_EQ(CurrentDirectory(), Form1->v_prdir) << what;
      auto* query = dynamic_cast<components::TDozQuery*>(form.FindComponent(u"Query1"));
      // A failed ASSERT leaves just this lambda, so shown stays false and the check after the
      // click fails as well.
      ASSERT_NE(query, nullptr) << what;
      EXPECT_EQ(query->DatabaseName(), u"DozDatabase1") << what;
      shown = true;
      form.Close();
    });
    Form1->MenuItem(item)->Click();
    EXPECT_TRUE(shown) << what;
  }
}

TEST_F(CategoryStatisticsServices, ARunOnTheProgramsDatabaseLeadsToTheResultThePieAndTheBars) {
  // With the ranges typed below, 600 and 800 fall in 500 - 999, 1200 and 4999 in 1000 - 4999, and
  // 5000 lies just past the upper bound. That gives 4 invoices in the result and a 50 percent
  // share for the second range.
  for (int net : {600, 800, 1200, 4999, 5000}) AddInvoice(net);
  auto& input = *appbase::Find<statistics::TCategoryInputForm>(u"TForm188");
  auto& result = *appbase::Find<statistics::TCategoryResultForm>(u"TForm189");
  auto& pie = *appbase::Find<statistics::TForm178>(u"TForm178");
  auto& bars = *appbase::Find<statistics::TForm183>(u"TForm183");
  Driver.OnWindow(u"Form188", [&](ui::TCustomForm& f) {
    TTestPlatform::Type(*input.MaskEdits[0], u"500");
    TTestPlatform::Type(*input.MaskEdits[1], u"999");
    TTestPlatform::Type(*input.MaskEdits[2], u"1000");
    TTestPlatform::Type(*input.MaskEdits[3], u"4999");
    // Each handler is registered inside the one for the window before it, just ahead of the click
    // that opens the next window: input, result, then pie and bars in turn.
    Driver.OnWindow(u"Form189", [&](ui::TCustomForm& r) {
      EXPECT_EQ(result.Label2->Caption(), u"4");
      Driver.OnWindow(u"Form178", [&](ui::TCustomForm& p) {
        EXPECT_EQ(pie.Label4->Caption(), u"1000 - 4999");
        EXPECT_EQ(pie.Label6->Caption(), u"50");
        EXPECT_EQ(pie.Button2->Caption(), u"Nettó összesen");
        p.Close();
      });
      TTestPlatform::DblClick(*result.DBGrid1);
      Driver.OnWindow(u"Form183", [&](ui::TCustomForm& b) {
        // One bar for each of the two ranges typed in.
        ASSERT_EQ(bars.Series1->Count(), 2);
        EXPECT_EQ(bars.Series1->Values()[0].Label, u"1. összeg kat.");
        b.Close();
      });
      TTestPlatform::Click(*result.BitBtn2);
      r.Close();
    });
    TTestPlatform::Click(*input.BitBtn2);
    f.Close();
  });
  Form1->MenuItem(u"Nettsszesen1")->Click();
  // While the pie was open this button read "Nettó összesen"; after the run it must carry the
  // purchase price caption and hint.
  EXPECT_EQ(pie.Button2->Caption(), u"Besz.-i Ár");
  EXPECT_EQ(pie.Button2->Hint(), u"Diagram beszerzési ár szerint !");
  EXPECT_TRUE(Driver.Boxes().empty());
}

}  // namespace
}  // namespace shell::testing
