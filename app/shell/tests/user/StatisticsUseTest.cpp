// The statistics windows' double-clicks, used as a person does on a small database (one film,
// one lending, one invoice): every distribution window and every category result window opens
// its share of the whole as a pie on a double-click of its row, and the pie closes again.
#include "app/base/DataModule.h"
#include "app/shell/tests/user/UserFixture.h"
#include "app/statistics/CategoryStats.h"
#include "app/statistics/DistributionStats.h"
#include "app/statistics/LendingStats.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Mask.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;

// One record in every table, its dates inside the categories the scenario gives.
void FillStatisticsTables() {
  UserScenario::FillRefusalTables();
  for (auto [table, fields] : {std::pair{DataModule2->tbl_F_Data, std::vector<const char16_t*>{u"TARDAT"}},
                               std::pair{DataModule2->tbl_Szamla, std::vector<const char16_t*>{u"SZLAKELET", u"TKELET", u"FIZHI"}}}) {
    table->First();
    table->Edit();
    for (const char16_t* field : fields) table->FieldByName(field)->SetAsString(u"2026.01.15");
    table->Post();
  }
}

// The text of a grid's first column in its current row.
String FirstColumn(TUser& user, const String& form) {
  return user.Read<String>([&] {
    return static_cast<ui::TDBGrid*>(user.Control(form, u"DBGrid1"))->ColumnField(0)->AsString();
  });
}

// Double-clicks the grid's first row and expects the pie of `pieForm` with the row's whole
// share; closes it with its window's close button.
void DoubleClickOpensThePie(TUser& user, const String& form, const String& pieForm) {
  user.DoubleClickCell(form, u"DBGrid1", 0, 0);
  user.WaitWindow(pieForm);
  user.CloseWindow(pieForm);
  user.WaitWindow(form);
}

using StatisticsHalf = UserScenarioHalves;

TEST_P(StatisticsHalf, EveryFilmDistributionRowDoubleClickedOpensItsPie) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillStatisticsTables);
    for (const statistics::TDistributionMember& member : Half(statistics::FilmDistributionMembers())) {
      SCOPED_TRACE(rtl::ToUtf8(member.ClassName));
      const String form = OpenFromMenu(user, member.ClassName);
      EXPECT_EQ(user.ShownText(form, u"Label2"), u"1");
      const String value = FirstColumn(user, form);
      user.DoubleClickCell(form, u"DBGrid1", 0, 0);
      user.WaitWindow(u"Form178");
      // The one film is the whole.
      EXPECT_EQ(user.ShownText(u"Form178", u"Label4"), value);
      EXPECT_EQ(user.ShownText(u"Form178", u"Label6"), u"100");
      user.Click(u"Form178", u"BitBtn1");
      user.WaitWindow(form);
      user.Click(form, u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
  });
}

TEST_F(UserScenario, EveryInvoiceAndLendingDistributionRowDoubleClickedOpensItsPie) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillStatisticsTables);
    for (const statistics::TDistributionMember& member : statistics::InvoiceDistributionMembers()) {
      SCOPED_TRACE(rtl::ToUtf8(member.ClassName));
      const String form = OpenFromMenu(user, member.ClassName);
      const String value = FirstColumn(user, form);
      user.DoubleClickCell(form, u"DBGrid1", 0, 0);
      user.WaitWindow(u"Form178");
      EXPECT_EQ(user.ShownText(u"Form178", u"Label4"), value);
      EXPECT_EQ(user.ShownText(u"Form178", u"Label6"), u"100");
      // The invoice wording of the measure buttons.
      EXPECT_EQ(user.Read<String>([&] { return user.Control(u"Form178", u"Button2")->Caption(); }), u"Nettó összesen");
      user.Click(u"Form178", u"BitBtn1");
      user.WaitWindow(form);
      user.CloseWindow(form);
      user.WaitWindow(u"Form1");
    }
    for (const statistics::TLendingMember& member : statistics::LendingMembers()) {
      SCOPED_TRACE(rtl::ToUtf8(member.ClassName));
      const String form = OpenFromMenu(user, member.ClassName);
      EXPECT_EQ(user.ShownText(form, u"Label2"), u"1");
      DoubleClickOpensThePie(user, form, u"Form176");
      EXPECT_EQ(user.Read<String>([] { return ui::Screen->ActiveForm()->Name(); }), form);
      user.Click(form, u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
  });
}

// The actors' distribution collected twice with "Adatgyűjtés" as a person clicks it: the film's
// actors once each (a repeated one counts once, an empty field not at all), and Stat_tmp in its
// SZOV order afterwards, the second collection replacing the first.
TEST_F(UserScenario, TheActorsDistributionCollectsEachActorOnceEveryTime) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      UserScenario::FillRefusalTables();
      data::TDataSet& films = *DataModule2->tbl_F_Data;
      films.First();
      films.Edit();
      for (auto [field, actor] : {std::pair{u"FSZA", u"Őze Lajos"}, std::pair{u"FSZB", u"Bodrogi Gyula"},
                                  std::pair{u"FSZC", u"Őze Lajos"}, std::pair{u"FSZD", u""}})
        films.FieldByName(field)->SetAsString(actor);
      films.Post();
    });
    const String form = OpenFromMenu(user, u"TForm220");
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("collection " + std::to_string(round));
      user.Click(form, u"BitBtn2");
      user.WaitUntil("the actors counted", [&] { return user.ShownText(form, u"Label2") == u"2"; });
      EXPECT_EQ(FirstColumn(user, form), u"Bodrogi Gyula");
      const std::vector<String> stored = user.Read<std::vector<String>>([] {
        std::vector<String> texts;
        data::TDataSet& rows = *DataModule2->tbl_STAT_tmp;
        for (rows.First(); !rows.Eof(); rows.Next()) texts.push_back(rows.FieldByName(u"SZOV")->AsString());
        return texts;
      });
      EXPECT_EQ(stored, (std::vector<String>{u"Bodrogi Gyula", u"Őze Lajos"}));
      if (round == 1) user.SavePicture({form}, "actors-distribution.png");
      user.Click(form, u"BitBtn1");
      user.WaitWindow(u"Form1");
      if (round == 1) OpenFromMenu(user, u"TForm220");
    }
  });
}

TEST_P(StatisticsHalf, EveryCategoryResultRowDoubleClickedOpensItsPie) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillStatisticsTables);
    for (const statistics::TCategoryMember& member : Half(statistics::CategoryMembers())) {
      SCOPED_TRACE(rtl::ToUtf8(member.InputClass));
      const String input = OpenFromMenu(user, member.InputClass);
      // One category holding the one record: typed into the first pair of fields.
      if (member.DateVariant) {
        Enter(user, input, u"MaskEdit1", u"20260101", u"2026.01.01");
        Enter(user, input, u"MaskEdit2", u"20261231", u"2026.12.31");
      } else {
        Enter(user, input, u"MaskEdit1", u"0");
        Enter(user, input, u"MaskEdit2", u"99999");
      }
      user.Click(input, u"BitBtn2");  // "Elkészít"
      const String result = String(member.ResultClass).substr(1);
      user.WaitWindow(result);
      EXPECT_EQ(user.ShownText(result, u"Label2"), u"1");
      user.DoubleClickCell(result, u"DBGrid1", 0, 0);
      user.WaitWindow(u"Form178");
      EXPECT_EQ(user.ShownText(u"Form178", u"Label6"), u"100");
      user.Click(u"Form178", u"BitBtn1");
      user.WaitWindow(result);
      user.Click(result, u"BitBtn1");
      user.WaitWindow(input);
      user.Click(input, u"BitBtn1");
      user.WaitWindow(u"Form1");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Halves, StatisticsHalf, ::testing::Values(0, 1));

}  // namespace
}  // namespace shell::testing
