// The lending distributions with their pie, and the lending-day figures, on lending records
// stored straight into the lending table.
#include "app/statistics/LendingStats.h"

#include "app/statistics/PieWindow.h"
#include "app/statistics/tests/StatTestSupport.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace statistics {
namespace {
using appbase::DataModule2;
using testing::AddRecord;

// An empty return date stands for a film still out. The text <null> is passed where a field is to
// hold null.
void AddLending(const String& title, const String& borrower, const String& taken = u"2014.01.10",
                const String& returned = u"") {
  AddRecord(*DataModule2->tbl_KOA_data, {{u"CIM", title}, {u"KINEK", borrower}, {u"EDAT", taken}, {u"VDAT", returned}});
}

// Parameter 0 tests TForm174, whose value is the title, and 1 tests TForm175, whose value is the
// borrower. The same index picks the expected texts from LendingMembers(), so the two orders have
// to agree.
class LendingDistribution : public testing::StatFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StatFixture::SetUp();
    // The form is never handed the pie, yet the tests read this pointer after a double click, so
    // the window that opens must be this very instance.
    Pie = new TForm176(ui::Application);
    Form = GetParam() == 0 ? static_cast<TLendingDistributionForm*>(new TForm174(ui::Application))
                           : static_cast<TLendingDistributionForm*>(new TForm175(ui::Application));
  }
  const TLendingMember& Member() const { return LendingMembers()[GetParam()]; }
  // Twelve lendings: the value "Harmadik" three times, "Negyedik" nine times with other partners.
  void AddTwelve() {
    // Rounds 0 to 2 store "Harmadik" and 3 to 11 "Negyedik", so the shares are 3 of 12 = 25% and 9
    // of 12 = 75%. The field not under test gets a different pattern, one borrower or twelve
    // titles, so grouping by the wrong field gives other counts.
    for (int i = 0; i < 12; ++i) {
      const String value = i < 3 ? u"Harmadik" : u"Negyedik";
      if (GetParam() == 0)
        AddLending(value, u"Kiss Anna");
      else
        AddLending(u"Film " + rtl::IntToStr(i), value);
    }
  }
  TForm176* Pie = nullptr;
  TLendingDistributionForm* Form = nullptr;
};

TEST_P(LendingDistribution, TextsTotalAndTheShareOfARowAsAPie) {
  AddTwelve();
  const String field = Member().Field;
  EXPECT_EQ(Form->Caption(), Member().Caption);
  EXPECT_EQ(Form->Label1->Caption(), u"Kölcsönzések száma összesen");
  EXPECT_EQ(Form->Query1->SQL().Text(),
            u"SELECT " + field + u",  COUNT(" + field + u") as C" + field + u"\r\nFROM KOA_data\r\nGROUP BY " + field + u"\r\n");
  // No filter here, unlike the duplicate windows: a value lent once is part of the distribution
  // too.
  EXPECT_FALSE(Form->Query1->Filtered());
  EXPECT_EQ(testing::ColumnTitles(*Form->DBGrid1), (std::vector<String>{Member().ValueTitle, u"Kölcs.-ek száma"}));
  Driver.OnWindow(Form->Name(), [&](ui::TCustomForm&) {
    EXPECT_EQ(Form->Label2->Caption(), u"12");
    // The double click charts the current row, so the cursor is first put on the value with 3 of
    // the 12 lendings.
    ASSERT_TRUE(testing::GoToRow(*Form->Query1, field, u"Harmadik"));
    // The pie's handler is registered while the outer window is open and before the double click,
    // because the pie opens from inside that window's handler.
    Driver.OnWindow(u"Form176", [&](ui::TCustomForm&) {
      EXPECT_EQ(Pie->Caption(), Member().PieCaption);
      EXPECT_EQ(Pie->Chart1->Title().Text(), (std::vector<String>{u"Kölcsönzések számának aránya - 25%"}));
      EXPECT_EQ(Pie->Series1->Values(), (std::vector<chart::TChartValue>{{25, Member().SliceLabel, ui::clBlue},
                                                                         {75, u"Egyéb:", ui::clRed}}));
      Pie->Close();
    });
    ui::TTestPlatform::DblClick(*Form->DBGrid1);
    ui::TTestPlatform::Click(*Form->BitBtn1);
  });
  Form->ShowModal();
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{Form->Name(), u"Form176"}));
  EXPECT_FALSE(Form->Query1->Active());
}

TEST_P(LendingDistribution, ASingleValueGivesAHundredAndAnEmptyOther) {
  // The same text goes in as title and borrower, so one record serves both members.
  AddLending(u"Egyetlen", u"Egyetlen");
  Driver.OnWindow(Form->Name(), [&](ui::TCustomForm&) {
    EXPECT_EQ(Form->Label2->Caption(), u"1");
    Driver.OnWindow(u"Form176", [&](ui::TCustomForm&) {
      ASSERT_EQ(Pie->Series1->Count(), 2);
      EXPECT_EQ(Pie->Series1->Values()[0].Value, 100);
      // The second slice is still there when it is empty; 1 of 1 gives the values 100 and 0.
      EXPECT_EQ(Pie->Series1->Values()[1].Value, 0);
      Pie->Close();
    });
    ui::TTestPlatform::DblClick(*Form->DBGrid1);
    ui::TTestPlatform::Click(*Form->BitBtn1);
  });
  Form->ShowModal();
}

TEST_P(LendingDistribution, NullValuesFormARowOfZeroAndATotalOfZeroRefuses) {
  // COUNT of a field skips nulls while GROUP BY still forms a group for them, so the single record
  // gives one row with count 0. The total is then 0 as well and no share can be computed from it.
  AddLending(u"<null>", u"<null>");
  Driver.AnswerBox(ui::IDOK);
  Driver.OnWindow(Form->Name(), [&](ui::TCustomForm&) {
    EXPECT_EQ(testing::RowsOf(*Form->Query1, {u"C" + String(Member().Field)}), (std::vector<String>{u"0"}));
    EXPECT_EQ(Form->Label2->Caption(), u"0");
    ui::TTestPlatform::DblClick(*Form->DBGrid1);
    ui::TTestPlatform::Click(*Form->BitBtn1);
  });
  Form->ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0], (ui::TTestPlatform::TBox{u"Az eljárás nem hajtható végre !!!", u"Egészhez viszonyítás:",
                                                        ui::MB_OK}));
  // The pie is missing from the list of shown windows: the message box came in its place.
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{Form->Name()}));
}

INSTANTIATE_TEST_SUITE_P(Members, LendingDistribution, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return rtl::ToUtf8(String(LendingMembers()[info.param].ClassName));
                         });

// The day count is the absolute distance between the dates, so a return three days before the
// lending also gives 3. 2012 is a leap year, so 28 February to 1 March is 2 days. A month 13, a
// blank date mask or plain text makes the function return false.
TEST(LendingDaysRule, CalendarDaysWithoutSign) {
  const struct {
    const char16_t *Taken, *Returned;
    bool Valid;
    int64_t Days;
  } cases[] = {{u"2014.01.10", u"2014.01.10", true, 0}, {u"2014.01.10", u"2014.01.13", true, 3},
               {u"2012.02.28", u"2012.03.01", true, 2}, {u"2014.01.31", u"2014.02.01", true, 1},
               {u"2014.01.13", u"2014.01.10", true, 3}, {u"2014.13.45", u"2014.01.10", false, 0},
               {u"2014.01.10", u"    .  .  ", false, 0}, {u"abc", u"2014.01.10", false, 0}};
  for (const auto& c : cases) {
    // No expected day count is negative, so a call that returns true without writing the result is
    // caught by the -1.
    int64_t days = -1;
    EXPECT_EQ(LendingDays(c.Taken, c.Returned, days), c.Valid) << rtl::ToUtf8(c.Taken) << " " << rtl::ToUtf8(c.Returned);
    if (c.Valid) {
      EXPECT_EQ(days, c.Days);
    }
  }
}

// The underscore keeps the fixture's name apart from the function LendingDays, which the rule test
// above calls.
class LendingDays_ : public testing::StatFixture {
 protected:
  void SetUp() override {
    StatFixture::SetUp();
    Form = new TForm173(ui::Application);
  }
  std::vector<String> Figures() const {
    std::vector<String> figures;
    // The labels hold, in this order, all lendings, open ones, closed ones, then the shortest,
    // longest and average number of days of the closed ones. The expected vectors below rely on
    // it.
    for (ui::TLabel* label : {Form->Label7, Form->Label8, Form->Label9, Form->Label10, Form->Label11, Form->Label12})
      figures.push_back(label->Caption());
    return figures;
  }
  // Shows the window, reads it, collects and reads it again.
  void Collect(std::vector<String>& before, std::vector<String>& after) {
    // The figures are not computed on opening: they are read once before BitBtn2 starts the
    // collecting and once after it. BitBtn1 then closes the window so that ShowModal can return.
    Driver.OnWindow(u"Form173", [&](ui::TCustomForm&) {
      before = Figures();
      ui::TTestPlatform::Click(*Form->BitBtn2);
      after = Figures();
      ui::TTestPlatform::Click(*Form->BitBtn1);
    });
    Form->ShowModal();
  }
  TForm173* Form = nullptr;
};

// The closed lendings took 0 and 3 days; their average of 1.5 is shown as 2. The open one counts
// in the total but not in the days.
TEST_F(LendingDays_, OneOpenAndTwoClosedLendings) {
  AddLending(u"A", u"Kiss Anna", u"2014.01.10", u"");
  AddLending(u"B", u"Kiss Anna", u"2014.01.10", u"2014.01.10");
  AddLending(u"C", u"Kiss Anna", u"2014.01.10", u"2014.01.13");
  std::vector<String> before, after;
  Collect(before, after);
  EXPECT_EQ(before, (std::vector<String>(6, u"0")));
  EXPECT_EQ(after, (std::vector<String>{u"3", u"1", u"2", u"0", u"3", u"2"}));
  EXPECT_TRUE(Driver.Boxes().empty());
}

// D has a month 13 and E a 31 February. Both stay in the total of 5 but count neither as open nor
// as closed, so 1 + 2 falls short of it by the 2 that the message reports. The day figures are the
// same as without them.
TEST_F(LendingDays_, AnUnreadableDateIsSkippedAndReportedOnce) {
  AddLending(u"A", u"Kiss Anna", u"2014.01.10", u"");
  AddLending(u"B", u"Kiss Anna", u"2014.01.10", u"2014.01.10");
  AddLending(u"C", u"Kiss Anna", u"2014.01.10", u"2014.01.13");
  AddLending(u"D", u"Kiss Anna", u"2014.13.45", u"2014.01.13");
  AddLending(u"E", u"Kiss Anna", u"2014.01.10", u"2014.02.31");
  Driver.AnswerBox(ui::IDOK);
  std::vector<String> before, after;
  Collect(before, after);
  EXPECT_EQ(after, (std::vector<String>{u"5", u"1", u"2", u"0", u"3", u"2"}));
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Hibás dátumú kölcsönzés adatok kihagyva: 2 db !!!");
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Kölcsönzési napok átlaga:");
}

// Returns after 2 and 3 days average 2.5 and show 2; after 3 and 4 days they average 3.5 and show
// 4. Rounding halves up would give 3 in the first case, so that case tells the two rules apart.
TEST_F(LendingDays_, AveragesRoundHalfToEven) {
  const struct {
    const char16_t *FirstReturn, *SecondReturn, *Average;
  } cases[] = {{u"2014.01.12", u"2014.01.13", u"2"}, {u"2014.01.13", u"2014.01.14", u"4"}};
  for (const auto& c : cases) {
    // The table is closed for the emptying and opened again, so that the second round does not
    // average over the first round's lendings as well.
    DataModule2->tbl_KOA_data->SetActive(false);
    DataModule2->tbl_KOA_data->EmptyTable();
    DataModule2->tbl_KOA_data->SetActive(true);
    AddLending(u"A", u"Kiss Anna", u"2014.01.10", c.FirstReturn);
    AddLending(u"B", u"Kiss Anna", u"2014.01.10", c.SecondReturn);
    std::vector<String> before, after;
    Collect(before, after);
    EXPECT_EQ(after[5], c.Average);
  }
}

// A return date of ten spaces counts as open, just like an empty one. With no closed lending there
// is nothing to average, and the three day figures stay 0.
TEST_F(LendingDays_, OnlyOpenLendingsAndABlankReturnCountOpen) {
  AddLending(u"A", u"Kiss Anna", u"2014.01.10", u"");
  AddLending(u"B", u"Kiss Anna", u"2014.01.10", u"          ");
  std::vector<String> before, after;
  Collect(before, after);
  EXPECT_EQ(after, (std::vector<String>{u"2", u"2", u"0", u"0", u"0", u"0"}));
}

TEST_F(LendingDays_, TheWalkHoldsTheControlsAndGivesThemBackAfterAnError) {
  for (const char16_t* title : {u"A", u"B", u"C"}) AddLending(title, u"Kiss Anna", u"2014.01.10", u"2014.01.12");
  components::TDozTable& lendings = *DataModule2->tbl_KOA_data;
  std::vector<bool> held;
  for (const bool fail : {false, true}) {
    held.clear();
    // Each step of the walk notes whether the grids on the lendings are held; the failing
    // round's second step raises an error.
    lendings.AfterScroll = [&held, fail](data::TDataSet* d) {
      // The note is taken before the throw, so the failing round ends with two entries and not
      // one.
      held.push_back(d->ControlsDisabled());
      if (fail && held.size() == 2) throw rtl::Exception(u"the lending table cannot be read");
    };
    // The error reaches the user as a message box, so an answer is queued for the failing round
    // alone.
    if (fail) Driver.AnswerBox(ui::IDOK);
    std::vector<String> before, after;
    Collect(before, after);
    // The handler refers to the local vector, so it has to come off the table before that vector
    // is gone.
    lendings.AfterScroll = nullptr;
    // The full walk over three records raises the scroll event four times and the broken one
    // twice, with the controls held at each of them.
    EXPECT_EQ(held, std::vector<bool>(fail ? 2 : 4, true)) << fail;
    EXPECT_FALSE(lendings.ControlsDisabled()) << fail;
    const std::vector<String> figures = {u"3", u"0", u"3", u"2", u"2", u"2"};
    // After the error all six figures are still 0, although one record had been reached without
    // trouble: no partial result is shown.
    EXPECT_EQ(after, fail ? std::vector<String>(6, u"0") : figures) << fail;
  }
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"the lending table cannot be read");
}

TEST_F(LendingDays_, AnEmptyTableLeavesTheButtonOff) {
  Driver.OnWindow(u"Form173", [&](ui::TCustomForm&) {
    // With no lendings the collecting cannot be started, so the figures keep their opening zeros.
    EXPECT_FALSE(Form->BitBtn2->Enabled());
    EXPECT_EQ(Figures(), (std::vector<String>(6, u"0")));
    ui::TTestPlatform::Click(*Form->BitBtn1);
  });
  Form->ShowModal();
}

}  // namespace
}  // namespace statistics
