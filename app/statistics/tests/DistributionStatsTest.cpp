// The film and invoice distributions by a field value, one table of the seventeen members over
// one fixture each: the rows and counts the window lists and the totals it keeps equal a plain
// walk of the source table; the SUM columns read as plain integers, an empty sum as 0.
#include "app/statistics/DistributionStats.h"

#include "app/statistics/PieWindow.h"
#include "app/statistics/StatisticsClasses.h"
#include "app/statistics/tests/StatTestSupport.h"
#include "app/base/Share.h"
#include "platform/runtime/Format.h"

namespace statistics {
namespace {
using appbase::DataModule2;
using testing::AddRecord;

// The member at `index` of the film members followed by the invoice members.
const TDistributionMember& MemberAt(int index) {
  // An index below the film count picks a film member. From there on the film count is subtracted,
  // so the index equal to that count is the first invoice member.
  const auto films = FilmDistributionMembers();
  return index < static_cast<int>(films.size()) ? films[index] : InvoiceDistributionMembers()[index - films.size()];
}
// This has to equal the film and invoice member counts added together. A larger value would make
// MemberAt index past the invoice list, and a smaller one would silently leave the last members
// untested.
constexpr int kMemberCount = 17;

// Each test below runs once per member. The helpers choose table, amount fields and sample values
// from Member(), so one test body serves both film and invoice windows.
class DistributionStats : public testing::StatFixture, public ::testing::WithParamInterface<int> {
 protected:
  const TDistributionMember& Member() const { return MemberAt(GetParam()); }
  components::TDozTable& Source() const {
    return Member().Invoice ? *DataModule2->tbl_Szamla : *DataModule2->tbl_F_Data;
  }
  // The order matters: position i here matches position i of SumColumns, the i-th amount passed to
  // Add, and the form's Totals[i + 1], since Totals[0] holds the count.
  std::vector<String> SumFields() const {
    return Member().Invoice ? std::vector<String>{u"SUMNETT", u"SUMAFA", u"SUMBR"}
                            : std::vector<String>{u"BAR", u"AR", u"ERT"};
  }
  // These are the query's aliases for the sums, position by position with SumFields.
  std::vector<String> SumColumns() const {
    return Member().Invoice ? std::vector<String>{u"SNETT", u"SAFA", u"SBR"}
                            : std::vector<String>{u"SBAR", u"SAR", u"SERT"};
  }
  // Three values of the member's field, of its kind.
  std::vector<String> Values() const {
    // The position decides the role in AddFixture: the first value is stored twice, the second has
    // one null amount, and the third has no amounts. Keep the three distinct, or groups would
    // merge and the fixed sums in the tests would no longer hold.
    const String field = Member().Field;
    if (field == u"JATEKI") return {u"90", u"120", u"75"};
    if (field == u"KEV") return {u"2001", u"1999", u"2010"};
    return {u"Alfa", u"Béta", u"Gamma"};
  }
  // Stores one record of the source table: the field's value and the three amounts.
  void Add(int number, const String& value, const String& a, const String& b, const String& c) {
    const std::vector<String> sums = SumFields();
    testing::TValues values = {{sums[0], a}, {sums[1], b}, {sums[2], c}};
    if (Member().Invoice) {
      values.push_back({u"SZLASZ", u"SZ-" + rtl::IntToStr(number)});
      // The supplier text is a filler for members that group by another field. For the SZALL
      // member it is left out, because the record would otherwise list that field twice, once with
      // the filler and once with the value under test.
      if (String(Member().Field) != u"SZALL") values.push_back({u"SZALL", u"Szállító Kft."});
    } else {
      values.push_back({u"CIM", u"Film " + rtl::IntToStr(number)});
    }
    values.push_back({Member().Field, value});
    AddRecord(Source(), values);
  }
  // Five groups' worth: a twice (one sum beyond 21,474,836), b, c with no amounts at all, and
  // two records without a value.
  void AddFixture() {
    const std::vector<String> v = Values();
    // Records 1 and 3 form the first group: count 2 and sums 100 + 30,000,000 = 30,000,100, then
    // 200 + 1 = 201 and 300 + 1 = 301. The pie test expects exactly these figures.
    Add(1, v[0], u"100", u"200", u"300");
    Add(2, v[1], u"50", u"<null>", u"10");
    Add(3, v[0], u"30000000", u"1", u"1");
    // 21,474,836 is the largest whole number whose hundredfold still fits a signed 32-bit integer,
    // so this amount exposes a percentage computed in that width.
    Add(4, u"<null>", u"7", u"7", u"7");
    Add(5, v[2], u"<null>", u"<null>", u"<null>");
    // The JATEKI member gets no empty-text record, so its one record without a value is the null
    // one above.
    if (String(Member().Field) != u"JATEKI") Add(6, u"", u"9", u"9", u"9");
  }
  TDistributionForm* MakeForm() const {
    // The cast yields null if the class table makes something other than a distribution form,
    // which is why most tests assert on the result before using it.
    return dynamic_cast<TDistributionForm*>(
        appbase::MakeFromTables({StatisticsClasses()}, Member().ClassName, ui::Application));
  }
  void Show(TDistributionForm& form, const std::function<void()>& inside) {
    // The handler has to be registered before ShowModal, which does not return until the window
    // closes. A failed ASSERT in the callback leaves just that callback, so the closing click
    // still happens and the modal call ends.
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
      inside();
      ui::TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
  }
};

TEST_P(DistributionStats, DesignTextsAndQuery) {
  TDistributionForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  const String field = Member().Field;
  EXPECT_EQ(form->Caption(), Member().Caption);
  EXPECT_EQ(form->Label1->Caption(), Member().CountLabel);
  EXPECT_EQ(form->Label2->Caption(), u"0");
  EXPECT_EQ(form->BitBtn1->Caption(), u"Befejezés");
  EXPECT_EQ(form->BitBtn1->Hint(), u"Befejezés !");
  const std::vector<String> sums = SumFields(), columns = SumColumns();
  // The text is compared exactly, including the two blanks before COUNT. For a film field KEV it
  // begins "SELECT KEV,  COUNT(KEV) as CKEV, SUM(BAR) as SBAR".
  String select = u"SELECT " + field + u",  COUNT(" + field + u") as C" + field;
  for (size_t i = 0; i < 3; ++i) select += u", SUM(" + sums[i] + u") as " + columns[i];
  EXPECT_EQ(form->Query1->SQL().Text(), select + u"\r\nFROM " + (Member().Invoice ? u"Szamla" : u"Film") +
                                            u"\r\nGROUP BY " + field + u"\r\n");
  EXPECT_EQ(form->Query1->Filter(), Member().Filter);
  EXPECT_TRUE(form->Query1->Filtered());
  EXPECT_EQ(form->Query1->DatabaseName(), u"DozDatabase1");
  const std::vector<String> titles = testing::ColumnTitles(*form->DBGrid1);
  EXPECT_EQ(titles, Member().Invoice ? (std::vector<String>{Member().ValueTitle, u"Tárolva", u"Nettó összesen",
                                                            u"ÁFA összesen", u"Bruttó összesen"})
                                     : (std::vector<String>{Member().ValueTitle, u"Tárolva", u"Besz.-i ár", u"Ár",
                                                            u"Érték"}));
  EXPECT_EQ(form->DBGrid1->Columns()[0].Alignment, Member().ValueCentred ? data::taCenter : data::taLeftJustify);
  // The hint holds the same sentence twice, parted by a bar, and the second half alone ends in "
  // !".
  const String hint = u"Dupla click: " + String(Member().HintName) + u" az egészhez viszonyítva";
  EXPECT_EQ(form->DBGrid1->Hint(), hint + u"|" + hint + u" !");
}

TEST_P(DistributionStats, RowsCountsAndTotalsEqualAPlainWalk) {
  AddFixture();
  TDistributionForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  const String field = Member().Field;
  // The expected result maps each value to four figures, the count and then the sums in SumFields
  // order. That is the shape the listing is gathered in below, so the two maps can be compared
  // directly.
  auto groups = testing::WalkGroups(Source(), field, SumFields());
  // Members whose filter tests only the count (year, aspect ratio) list an empty value too.
  const bool emptyListed = String(Member().Filter).find(u"<> ''") == String::npos;
  // A filter containing <> '' hides the empty value, so the walk's group for it has to go as well
  // before comparing.
  if (!emptyListed) groups.erase(u"");
  const std::vector<String> columns = SumColumns();
  Show(*form, [&] {
    // The label counts groups, not records: three for the sample values, or four where the empty
    // value is listed too.
    EXPECT_EQ(form->Label2->Caption(), rtl::IntToStr(static_cast<int64_t>(groups.size())));
    std::map<String, std::vector<int64_t>> listed;
    int64_t totals[4] = {0, 0, 0, 0};
    for (form->Query1->First(); !form->Query1->Eof(); form->Query1->Next()) {
      // Figures are appended, so a value listed in two rows would end up with eight figures
      // instead of four and fail the comparison with the walk.
      std::vector<int64_t>& row = listed[form->Query1->FieldByName(field)->AsString()];
      row.push_back(FigureOf(form->Query1->FieldByName(u"C" + field)->AsString()));
      for (const String& column : columns) {
        const String text = form->Query1->FieldByName(column)->AsString();
        // A sum reads as a plain integer (or is empty over no amount).
        if (!text.empty()) {
          // Printing the parsed figure must give back the same text, so a sum shown as 100.00 or
          // 3E7 fails even though its value is right.
          EXPECT_EQ(rtl::IntToStr(FigureOf(text)), text) << rtl::ToUtf8(column);
        }
        row.push_back(FigureOf(text));
      }
      for (int i = 0; i < 4; ++i) totals[i] += row[i];
    }
    EXPECT_EQ(listed, groups);
    // The form's own totals are checked against the rows it lists, so records hidden by the
    // filter, such as the null one with amounts of 7, must not be in them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form->Totals[i], totals[i]) << i;
    // 100 + 50 + 30,000,000, nothing of the group without amounts, 9 of a listed empty value
    EXPECT_EQ(form->Totals[1], emptyListed && groups.count(u"") ? 30000159 : 30000150);
  });
  EXPECT_FALSE(form->Query1->Active());
}

TEST_P(DistributionStats, NoRowPassingShowsZeroAndRefusesTheDoubleClick) {
  // COUNT over a field skips nulls, so this record's group has a count of 0 and is filtered out,
  // although its amounts are not empty.
  Add(1, u"<null>", u"1", u"2", u"3");
  TDistributionForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  // The answer is queued before the window opens, because the message box appears during the
  // double click and has to be closed for the click to return.
  Driver.AnswerBox(ui::IDOK);
  Show(*form, [&] {
    EXPECT_EQ(form->Label2->Caption(), u"0");
    ui::TTestPlatform::DblClick(*form->DBGrid1);
  });
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Az eljárás nem hajtható végre !!!");
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Egészhez viszonyítás:");
  // The distribution window is the one window recorded, which shows that the refused double click
  // did not open the pie.
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{form->Name()}));
}

TEST_P(DistributionStats, ADoubleClickHandsTheRowAndTheTotalsToThePie) {
  AddFixture();
  // The pointer is kept because the pie's fields are read while it is open and again after it has
  // closed.
  auto* pie = dynamic_cast<TForm178*>(appbase::MakeFromTables({StatisticsClasses()}, u"TForm178", ui::Application));
  ASSERT_NE(pie, nullptr);
  TDistributionForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  const String field = Member().Field, name = Member().Name;
  const bool invoice = Member().Invoice;
  const std::vector<String> v = Values();
  Show(*form, [&] {
    // The whole is the sum of the listed counts: 2 + 1 + 1 = 4, or 5 with a listed empty value,
    // which makes the first group's share 50 or 40 percent.
    const int32_t whole = form->Totals[0];
    const String share = rtl::IntToStr(appbase::SharePercent(2, whole));
    ASSERT_TRUE(testing::GoToRow(*form->Query1, field, v[0]));
    // The pie opens inside the double click, so its handler has to be in place first. It also has
    // to close the pie, or the click would not return.
    Driver.OnWindow(u"Form178", [&](ui::TCustomForm&) {
      EXPECT_EQ(pie->Label1->Caption(), name + u":");
      EXPECT_EQ(pie->Label4->Caption(), v[0]);
      EXPECT_EQ(pie->Label5->Caption(), u"2");
      EXPECT_EQ(pie->Label6->Caption(), share);
      EXPECT_EQ(pie->v_dcsz, name);
      EXPECT_EQ((std::vector<int32_t>{pie->v_all_elof, pie->v_all_bar, pie->v_all_ar, pie->v_all_ert}),
                (std::vector<int32_t>{form->Totals[0], form->Totals[1], form->Totals[2], form->Totals[3]}));
      EXPECT_EQ((std::vector<int32_t>{pie->v_elof, pie->v_bar, pie->v_ar, pie->v_ert}),
                (std::vector<int32_t>{2, 30000100, 201, 301}));
      EXPECT_EQ(pie->v_t_elof, name + u" szerinti megoszlás /Előfordulás/");
      EXPECT_EQ(pie->v_t_bar, name + (invoice ? u" szerinti megoszlás /Nettó összesen/"
                                             : u" szerinti megoszlás /Besz.-i ár összesen/"));
      EXPECT_EQ(pie->Chart1->Title().Text(), (std::vector<String>{pie->v_t_elof}));
      // The second slice is 100 less the displayed whole-number share, so the two slices add up to
      // exactly 100.
      const double first = FigureOf(share);
      EXPECT_EQ(pie->Series1->Values(), (std::vector<chart::TChartValue>{{first, name, ui::clBlue},
                                                                         {100 - first, u"Egyéb", ui::clRed}}));
      EXPECT_EQ(pie->v_szamla, invoice);
      EXPECT_FALSE(pie->Button1->Enabled());
      EXPECT_EQ(pie->Button2->Caption(), invoice ? u"Nettó összesen" : u"Besz.-i Ár");
      ui::TTestPlatform::Click(*pie->Button2);
      EXPECT_EQ(pie->Label7->Caption(), invoice ? u"Nettó összesen" : u"Besz.-i Ár");
      EXPECT_EQ(pie->Label13->Caption(),
                rtl::IntToStr(appbase::SharePercent(30000100, form->Totals[1])));
      pie->Close();
    });
    ui::TTestPlatform::DblClick(*form->DBGrid1);
    // A group whose records hold no amounts: its sums are empty and count 0.
    ASSERT_TRUE(testing::GoToRow(*form->Query1, field, v[2]));
    // The same pie instance is opened a second time, so these figures also show that nothing of
    // the first group's amounts is left in it.
    Driver.OnWindow(u"Form178", [&](ui::TCustomForm&) {
      EXPECT_EQ((std::vector<int32_t>{pie->v_elof, pie->v_bar, pie->v_ar, pie->v_ert}),
                (std::vector<int32_t>{1, 0, 0, 0}));
      ui::TTestPlatform::Click(*pie->Button4);
      EXPECT_EQ(pie->Label12->Caption(), u"0");
      EXPECT_EQ(pie->Label13->Caption(), u"0");
      pie->Close();
    });
    ui::TTestPlatform::DblClick(*form->DBGrid1);
  });
  // The pie serves both kinds of window, so after an invoice window has used it the flag and the
  // button texts must be back to the film wording.
  EXPECT_FALSE(pie->v_szamla);
  EXPECT_EQ(pie->Button2->Caption(), u"Besz.-i Ár");
  if (invoice) {
    EXPECT_EQ(pie->Button2->Hint(), u"Diagram beszerzési ár szerint !");
  }
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{form->Name(), u"Form178", u"Form178"}));
}

// The upper bound of Range is exclusive, so the indexes run from 0 to 16. The class name becomes
// part of the test name, and GoogleTest requires those names to be unique.
INSTANTIATE_TEST_SUITE_P(Members, DistributionStats, ::testing::Range(0, kMemberCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return rtl::ToUtf8(String(MemberAt(info.param).ClassName));
                         });

}  // namespace
}  // namespace statistics

namespace statistics {
namespace {

// The producers P1 once, P2 three times and P3 four times among eight films.
class ProducerPie : public testing::StatFixture {};

TEST_F(ProducerPie, OneOfEightIsTwelveAndTheMeasureButtonsSwitch) {
  const char16_t* producers[] = {u"P1", u"P2", u"P2", u"P2", u"P3", u"P3", u"P3", u"P3"};
  for (int i = 0; i < 8; ++i)
    AddRecord(*DataModule2->tbl_F_Data, {{u"CIM", u"Film " + rtl::IntToStr(i)}, {u"PRODUCER", producers[i]},
                                         {u"BAR", u"100"}, {u"AR", u"200"}, {u"ERT", u"300"}});
  auto* pie = dynamic_cast<TForm178*>(appbase::MakeFromTables({StatisticsClasses()}, u"TForm178", ui::Application));
  auto* form = new TForm194(ui::Application);
  Driver.OnWindow(u"Form194", [&](ui::TCustomForm&) {
    // Eight films fall into three producer groups, and the label shows the groups.
    EXPECT_EQ(form->Label2->Caption(), u"3");
    ASSERT_TRUE(testing::GoToRow(*form->Query1, u"PRODUCER", u"P1"));
    Driver.OnWindow(u"Form178", [&](ui::TCustomForm&) {
      // One of eight is 12.5 percent and is shown as 12. The other slice below is therefore 88,
      // not 87.5.
      EXPECT_EQ(pie->Label6->Caption(), u"12");
      EXPECT_EQ(pie->Chart1->Title().Text(), (std::vector<String>{u"Producer szerinti megoszlás /Előfordulás/"}));
      EXPECT_EQ(pie->Series1->Values(), (std::vector<chart::TChartValue>{{12, u"Producer", ui::clBlue},
                                                                         {88, u"Egyéb", ui::clRed}}));
      ui::TTestPlatform::Click(*pie->Button2);
      EXPECT_EQ(pie->Label7->Caption(), u"Besz.-i Ár");
      // The whole is 8 films at 100 each, and P1's single film contributes 100 of it.
      EXPECT_EQ(pie->Label11->Caption(), u"800");
      EXPECT_EQ(pie->Label12->Caption(), u"100");
      pie->Close();
    });
    ui::TTestPlatform::DblClick(*form->DBGrid1);
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

}  // namespace
}  // namespace statistics
