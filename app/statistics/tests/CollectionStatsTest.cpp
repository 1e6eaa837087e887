// The distributions of the multi-valued film fields: the per-film rule of distinct values, and
// the five windows over one fixture each, compared with a plain walk of the film table.
#include "app/statistics/CollectionStats.h"

#include <algorithm>
#include <set>

#include "app/statistics/PieWindow.h"
#include "app/statistics/StatisticsClasses.h"
#include "app/statistics/tests/StatTestSupport.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Format.h"

namespace statistics {
namespace {
using appbase::DataModule2;
using testing::AddRecord;

TEST(DistinctValuesRule, EachTrimmedValueOncePerFilmCaseCounting) {
  const struct {
    std::vector<String> Texts, Values;
  } cases[] = {
      {{u"angol", u"angol "}, {u"angol"}},
      {{u"", u"angol"}, {u"angol"}},
      {{u"német", u""}, {u"német"}},
      {{u" angol", u"angol"}, {u" angol"}},
      {{u"Angol", u"angol"}, {u"Angol", u"angol"}},
      {{u"A", u"B", u"A"}, {u"A", u"B"}},
      {{u"P", u"Q", u"R", u"Q"}, {u"P", u"Q", u"R"}},
      {{u"", u"", u"\t"}, {}},
      {{u"", u"x", u"x "}, {u"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DistinctValues(c.Texts), c.Values);
}

class CollectionStats : public testing::StatFixture, public ::testing::WithParamInterface<int> {
 protected:
  const TCollectionMember& Member() const { return CollectionMembers()[GetParam()]; }
  TCollectionForm* MakeForm() const {
    return dynamic_cast<TCollectionForm*>(
        appbase::MakeFromTables({StatisticsClasses()}, Member().ClassName, ui::Application));
  }
  // A film with these values in the member's fields, in order (missing ones stay null).
  void AddFilm(const String& title, const std::vector<String>& values) {
    testing::TValues record = {{u"CIM", title}};
    for (size_t i = 0; i < values.size() && i < Member().Fields.size(); ++i)
      record.push_back({Member().Fields[i], values[i]});
    AddRecord(*DataModule2->tbl_F_Data, record);
  }
  // For each trimmed value, the number of films of the film table's view that hold it; values
  // of one film that differ in letter case are each written, and the grouping of the engine's
  // text compares without regard to case, so the counts are kept by the lower-case value.
  std::map<String, int> PlainWalk() const {
    std::map<String, int> counts;
    components::TDozTable& films = *DataModule2->tbl_F_Data;
    for (films.First(); !films.Eof(); films.Next()) {
      std::set<String> held;
      for (const char16_t* field : Member().Fields)
        if (String v = rtl::Trim(films.FieldByName(field)->AsString()); !v.empty()) held.insert(v);
      for (const String& v : held) ++counts[rtl::AnsiLowerCase(v)];
    }
    return counts;
  }
  // Shows the window, collects and reads the grid's rows as value -> count.
  std::map<String, int> Collect(TCollectionForm& form, String& label) {
    std::map<String, int> rows;
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
      EXPECT_EQ(form.Label2->Caption(), u"0");
      EXPECT_TRUE(form.BitBtn2->Enabled());
      ui::TTestPlatform::Click(*form.BitBtn2);
      EXPECT_FALSE(form.BitBtn2->Enabled());
      label = form.Label2->Caption();
      for (form.Query1->First(); !form.Query1->Eof(); form.Query1->Next())
        rows[rtl::AnsiLowerCase(rtl::Trim(form.Query1->FieldByName(u"SZOV")->AsString()))] +=
            FigureOf(form.Query1->FieldByName(u"CSZOV")->AsString());
      ui::TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
    EXPECT_FALSE(form.Query1->Active());
    return rows;
  }
};

TEST_P(CollectionStats, DesignTexts) {
  TCollectionForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Caption(), Member().Caption);
  EXPECT_EQ(form->Label1->Caption(), Member().CountLabel);
  EXPECT_EQ(form->Query1->SQL().Text(), u"SELECT SZOV,  COUNT(SZOV) as CSZOV\r\nFROM Stat_tmp\r\nGROUP BY SZOV\r\n");
  EXPECT_EQ(form->Query1->Filter(), Member().Filter);
  EXPECT_TRUE(form->Query1->Filtered());
  EXPECT_EQ(testing::ColumnTitles(*form->DBGrid1), (std::vector<String>{Member().ValueTitle, u"Filmek száma"}));
  EXPECT_EQ(form->BitBtn2->Caption(), u"Adatgyűjtés");
  EXPECT_EQ(form->BitBtn2->Hint(), u"Szükséges adatok kigyűjtése, a statisztika elkészítése !");
}

TEST_P(CollectionStats, CountsEachValueOncePerFilmAsAPlainWalkDoes) {
  AddFilm(u"F1", {u"angol", u"angol ", u"német", u"angol"});
  AddFilm(u"F2", {u"", u"angol", u"", u""});
  AddFilm(u"F3", {u"német", u"", u"angol", u"francia"});
  AddFilm(u"F4", {u"Angol", u"angol", u"olasz", u"<null>"});
  AddFilm(u"F5", {u"<null>", u"<null>", u"<null>", u"<null>"});
  TCollectionForm* form = MakeForm();
  ASSERT_NE(form, nullptr);
  String label;
  const std::map<String, int> rows = Collect(*form, label);
  const std::map<String, int> walk = PlainWalk();
  EXPECT_EQ(rows, walk);
  EXPECT_EQ(label, rtl::IntToStr(static_cast<int64_t>(walk.size())));
  // F4's "Angol" and "angol" are both written, and both count in the one group.
  EXPECT_EQ(rows.at(u"angol"), Member().Fields.size() >= 3 ? 5 : 4);
  // The walk leaves the film table on its last film.
  EXPECT_TRUE(DataModule2->tbl_F_Data->Eof());
}

TEST_P(CollectionStats, TheScratchRowsAreEachFilmsDistinctValuesInTheOrderOfTheWalk) {
  // Added out of title order, so that the walk (on the title index) differs from the order of
  // storing; repeated, blank, padded, null and case-differing values.
  AddFilm(u"F3", {u"német", u"", u"angol", u"francia"});
  AddFilm(u"F1", {u"angol", u"angol ", u"német", u"angol"});
  AddFilm(u"F5", {u"<null>", u"<null>", u"<null>", u"<null>"});
  AddFilm(u"F2", {u"", u" angol", u"", u""});
  AddFilm(u"F4", {u"Angol", u"angol", u"olasz", u"<null>"});
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  std::vector<String> expected;
  for (films.First(); !films.Eof(); films.Next()) {
    std::vector<String> texts;
    for (const char16_t* field : Member().Fields) texts.push_back(films.FieldByName(field)->AsString());
    for (const String& value : DistinctValues(texts)) expected.push_back(value + u"|||");
  }
  TCollectionForm* form = MakeForm();
  String label;
  Collect(*form, label);
  EXPECT_TRUE(films.Eof());
  // The rows in the order they were written (no index), with only SZOV set.
  components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
  EXPECT_EQ(stat.IndexName(), u"SZOV");
  stat.SetIndexName(u"");
  const std::vector<String> written = testing::RowsOf(stat, {u"SZOV", u"TAR", u"BAR", u"AR"});
  stat.SetIndexName(u"SZOV");
  EXPECT_EQ(written, expected);
  EXPECT_EQ(stat.RecordCount(), static_cast<int>(expected.size()));
}

TEST_P(CollectionStats, OnlyTheFilmsPassingTheFilmFilterCount) {
  AddFilm(u"F1", {u"angol", u"német"});
  AddFilm(u"F2", {u"angol", u""});
  AddFilm(u"F3", {u"olasz", u""});
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  films.SetFilterText(u"CIM <> 'F3'");
  films.SetFiltered(true);
  TCollectionForm* form = MakeForm();
  String label;
  const std::map<String, int> rows = Collect(*form, label);
  EXPECT_EQ(rows, (std::map<String, int>{{u"angol", 2}, {u"német", 1}}));
  EXPECT_EQ(label, u"2");
  films.SetFiltered(false);
}

TEST_P(CollectionStats, NoValueAnywhereGivesAnEmptyGridAndZero) {
  AddFilm(u"F1", {u"", u""});
  TCollectionForm* form = MakeForm();
  String label;
  EXPECT_TRUE(Collect(*form, label).empty());
  EXPECT_EQ(label, u"0");
  EXPECT_EQ(DataModule2->tbl_STAT_tmp->RecordCount(), 0);
}

TEST_P(CollectionStats, EachCollectionReplacesTheScratchRows) {
  AddFilm(u"F1", {u"angol", u"német"});
  TCollectionForm* form = MakeForm();
  String label;
  Collect(*form, label);
  Collect(*form, label);
  EXPECT_EQ(DataModule2->tbl_STAT_tmp->RecordCount(), 2);
  EXPECT_EQ(label, u"2");
}

INSTANTIATE_TEST_SUITE_P(Members, CollectionStats, ::testing::Range(0, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return rtl::ToUtf8(String(CollectionMembers()[info.param].ClassName));
                         });

class SoundLanguages : public testing::StatFixture {};

TEST_F(SoundLanguages, OfThreeFilms) {
  for (const auto& [a, b] : std::vector<std::pair<String, String>>{{u"angol", u"angol "}, {u"", u"angol"}, {u"német", u""}})
    AddRecord(*DataModule2->tbl_F_Data, {{u"CIM", u"Film"}, {u"HANGA", a}, {u"HANGB", b}});
  auto* form = new TForm216(ui::Application);
  Driver.OnWindow(u"Form216", [&](ui::TCustomForm&) {
    ui::TTestPlatform::Click(*form->BitBtn2);
    EXPECT_EQ(form->Label2->Caption(), u"2");
    EXPECT_EQ(testing::RowsOf(*form->Query1, {u"SZOV", u"CSZOV"}), (std::vector<String>{u"angol|2", u"német|1"}));
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
}

TEST_F(SoundLanguages, AFailedWriteOfTheScratchTableReachesTheErrorReportAndOpensNoResult) {
  for (const char16_t* language : {u"angol", u"német", u"olasz"})
    AddRecord(*DataModule2->tbl_F_Data, {{u"CIM", u"Film"}, {u"HANGA", language}});
  components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
  // The disk fills up once the first value is stored: the commit's journal cannot be written
  // (a write refused after it, once the journal holds the rows, is owed, not an error).
  stat.AfterPost = [](data::TDataSet*) {
    os::ArmFileFault(u"Stat_tmp.tdbj", os::FileOperation::Write, 1, os::FaultKind::DiskFull, true);
  };
  auto* form = new TForm216(ui::Application);
  Driver.OnWindow(u"Form216", [&](ui::TCustomForm&) {
    Driver.AnswerBox(ui::IDOK);
    ui::TTestPlatform::Click(*form->BitBtn2);
    os::DisarmFileFaults();
    stat.AfterPost = nullptr;
    EXPECT_FALSE(form->BitBtn2->Enabled());
    EXPECT_EQ(form->Label2->Caption(), u"0");
    EXPECT_FALSE(form->Query1->Active());
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_NE(Driver.Boxes()[0].Text.find(u"Stat_tmp"), String::npos) << rtl::ToUtf8(Driver.Boxes()[0].Text);
  EXPECT_EQ(stat.State(), data::dsBrowse);
  EXPECT_FALSE(DataModule2->DozDatabase1->InTransaction());
}

TEST_F(SoundLanguages, AFailedWriteLeavesTheScratchTableInItsOwnOrder) {
  // The walk (by title) meets the languages against their order.
  for (const auto& [title, language] : std::vector<std::pair<String, String>>{{u"F1", u"olasz"}, {u"F2", u"német"}, {u"F3", u"angol"}})
    AddRecord(*DataModule2->tbl_F_Data, {{u"CIM", title}, {u"HANGA", language}});
  components::TDozTable& stat = *DataModule2->tbl_STAT_tmp;
  int posts = 0;
  stat.AfterPost = [&posts](data::TDataSet*) {
    if (++posts == 2) os::ArmFileFault(u"Stat_tmp.tdbj", os::FileOperation::Write, 1, os::FaultKind::DiskFull, true);
  };
  auto* form = new TForm216(ui::Application);
  Driver.OnWindow(u"Form216", [&](ui::TCustomForm&) {
    Driver.AnswerBox(ui::IDOK);
    ui::TTestPlatform::Click(*form->BitBtn2);
    os::DisarmFileFaults();
    stat.AfterPost = nullptr;
    ui::TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  EXPECT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(stat.IndexName(), u"SZOV");
  // Whatever rows the table holds, they are read in the order of their values again.
  const std::vector<String> rows = testing::RowsOf(stat, {u"SZOV"});
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
}

}  // namespace
}  // namespace statistics
