// The duplicate-value windows of the five simple lists, one table of members over one fixture:
// a value stored three times and one stored twice are listed, a single and an empty one not.
#include "app/statistics/DuplicateStats.h"

#include "app/statistics/StatisticsClasses.h"
#include "app/statistics/tests/StatTestSupport.h"

namespace statistics {
namespace {
using testing::AddRecord;
using testing::RowsOf;

// The parameter is an index into DuplicateMembers() and also into the table array of List(), so
// one number selects both the window under test and the list it reads.
class DuplicateStats : public testing::StatFixture, public ::testing::WithParamInterface<int> {
 protected:
  const TDuplicateMember& Member() const { return DuplicateMembers()[GetParam()]; }
  components::TDozTable& List() const {
    // The order here has to follow DuplicateMembers(); with two entries swapped, records would go
    // into one list while the window counts another.
    components::TDozTable* tables[] = {appbase::DataModule2->tbl_T_torzs, appbase::DataModule2->tbl_Extr_torzs,
                                       appbase::DataModule2->tbl_MEDIA_torzs, appbase::DataModule2->tbl_Hangf_torzs,
                                       appbase::DataModule2->tbl_Videof_torzs};
    return *tables[GetParam()];
  }
  TDuplicateStatsForm* MakeForm() const {
    // The cast yields null when the class name produces no form of this type, which is why the
    // tests assert on the result before using it.
    return dynamic_cast<TDuplicateStatsForm*>(
        appbase::MakeFromTables({StatisticsClasses()}, Member().ClassName, ui::Application));
  }
  // Shows the window; `inside` reads it while it is open.
  void Show(TDuplicateStatsForm& form, const std::function<void()>& inside) {
    // The handler is registered before ShowModal, which returns once the click on BitBtn1 has
    // closed the window.
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
      inside();
      ui::TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
  }
};

TEST_P(DuplicateStats, ListsTheValuesStoredMoreThanOnceWithTheirCounts) {
  const String field = Member().Field;
  // The empty value is stored twice on purpose: its count would pass the "> 1" test, so the "<>
  // ''" half of the filter is what keeps it out.
  for (const char16_t* value : {u"Akció", u"Dráma", u"Akció", u"Vígjáték", u"", u"", u"Dráma", u"Akció"})
    AddRecord(List(), {{field, value}});
  TDuplicateStatsForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Caption(), Member().Caption);
  EXPECT_EQ(form->Label1->Caption(), Member().CountLabel);
  EXPECT_EQ(form->Query1->SQL().Text(), u"SELECT " + field + u",  COUNT(" + field + u") as C" + field + u"\r\nFROM " +
                                            Member().Table + u"\r\nGROUP BY " + field + u"\r\n");
  EXPECT_EQ(form->Query1->Filter(), field + u" <> '' and C" + field + u" > 1");
  EXPECT_EQ(testing::ColumnTitles(*form->DBGrid1), (std::vector<String>{Member().ValueTitle, u"Tárolva"}));
  Show(*form, [&] {
    EXPECT_EQ(form->Label2->Caption(), u"2");
    EXPECT_EQ(RowsOf(*form->Query1, {field, u"C" + field}), (std::vector<String>{u"Akció|3", u"Dráma|2"}));
  });
  EXPECT_FALSE(form->Query1->Active());

  // A duplicate deleted in the list is gone at the next showing.
  ASSERT_TRUE(testing::GoToRow(List(), field, u"Dráma"));
  // The answer is queued ahead of Delete, which asks for confirmation.
  Driver.AnswerBox(ui::IDYES);
  List().Delete();
  // One Dráma record is left, so its count falls from 2 to 1 and the filter drops the row.
  Show(*form, [&] {
    EXPECT_EQ(form->Label2->Caption(), u"1");
    EXPECT_EQ(RowsOf(*form->Query1, {field, u"C" + field}), (std::vector<String>{u"Akció|3"}));
  });
}

TEST_P(DuplicateStats, AListWithoutDuplicatesShowsNoRowAndZero) {
  for (const char16_t* value : {u"Akció", u"Dráma"}) AddRecord(List(), {{Member().Field, value}});
  TDuplicateStatsForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  Show(*form, [&] {
    EXPECT_EQ(form->Label2->Caption(), u"0");
    EXPECT_TRUE(RowsOf(*form->Query1, {Member().Field}).empty());
  });
}

// Range excludes its upper end, giving 0 to 4; it must not outgrow the five tables in List().
INSTANTIATE_TEST_SUITE_P(Members, DuplicateStats, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return rtl::ToUtf8(String(DuplicateMembers()[info.param].ClassName));
                         });

}  // namespace
}  // namespace statistics
