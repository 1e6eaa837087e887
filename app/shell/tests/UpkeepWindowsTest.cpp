// Reindex and repair run headless on a new database: their memo lines, error counts and the
// windows' layout.
#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/shell/UpkeepWindows.h"
#include "components/DozTable.h"

namespace shell {
namespace {
using appbase::DataModule2;
using ui::TTestPlatform;

// Opens the data module without the splash or the main window; the upkeep windows work on its
// tables directly.
class UpkeepWindows : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  // Shows the window, starts its work with BitBtn2, copies the memo and closes with BitBtn1. The
  // handler must be registered before ShowModal(), which returns only once the window is closed. A
  // form serves for one run, since the memo must be empty and the button enabled at the beginning,
  // and the button is disabled afterwards.
  std::vector<String> RunOnce(TUpkeepForm& form) {
    std::vector<String> lines;
    Driver.OnWindow(form.Name(), [&](ui::TCustomForm&) {
      EXPECT_EQ(form.Memo1->Lines().Count(), 0);
      EXPECT_TRUE(form.BitBtn2->Enabled());
      TTestPlatform::Click(*form.BitBtn2);
      EXPECT_FALSE(form.BitBtn2->Enabled());
      for (int i = 0; i < form.Memo1->Lines().Count(); ++i) lines.push_back(form.Memo1->Lines()[i]);
      TTestPlatform::Click(*form.BitBtn1);
    });
    form.ShowModal();
    return lines;
  }
};

TEST_F(UpkeepWindows, ReindexWritesFortySevenLinesAndRebuildsEveryIndex) {
  TForm247 form(ui::Application);
  const std::vector<String> lines = RunOnce(form);
  // 44 lines of the steps, two blank lines and the error count: 44 + 2 + 1 = 47.
  ASSERT_EQ(lines.size(), 47u);
  EXPECT_EQ(lines[0], u"Típus törzs újraindexelése...");
  EXPECT_EQ(lines[1], u"Típus törzs újraindexelése rendben megtörtént.");
  EXPECT_EQ(lines[44], u"");
  EXPECT_EQ(lines[45], u"");
  EXPECT_EQ(lines[46], u"Fellépett hibák száma: 0");
  EXPECT_EQ(form.Label2->Caption(), u"35");
  size_t updates = 0;
  // Sums the list of steps rather than the memo, so an index left out of the list is noticed even
  // if the run reports no error.
  for (const TUpkeepStep& step : ReindexSteps()) updates += step.Indexes.size();
  EXPECT_EQ(updates, 49u);  // every index file of the database, the film table's "SZALL" too
}

TEST_F(UpkeepWindows, AFailedFilmIndexEndsItsStepAndIsCountedOnce) {
  // The index is gone from the table, so its update fails in the engine.
  components::TDozTable& film = *DataModule2->tbl_F_Data;
  // The table is closed while its index is deleted and opened again for the run.
  film.Close();
  film.DeleteIndex(u"FELIRA");
  film.Open();
  TForm247 form(ui::Application);
  const std::vector<String> lines = RunOnce(form);
  ASSERT_EQ(lines.size(), 47u);
  EXPECT_EQ(lines[30], u"Film adatok újraindexelése...");
  EXPECT_EQ(lines[31], u"Hiba történt a film adatok újraindexelése közben !");
  EXPECT_EQ(lines[33], u"Címtár adattábla újraindexelése rendben megtörtént.");
  EXPECT_EQ(lines[46], u"Fellépett hibák száma: 1");
}

TEST_F(UpkeepWindows, RepairWritesSeventySevenLinesAndLeavesTablesOpen) {
  TForm248 form(ui::Application);
  const std::vector<String> lines = RunOnce(form);
  ASSERT_EQ(lines.size(), 77u);
  EXPECT_EQ(lines[0], u"Típus törzs helyreállítása...");
  EXPECT_EQ(lines[9], u"Szállító törzs helyreállítása rendben megtörtént.");
  EXPECT_EQ(lines[37], u"Szállító törzs helyreállítása rendben megtörtént.");
  EXPECT_EQ(lines[72], u"15. segéd adattábla helyreállítása...");
  EXPECT_EQ(lines[76], u"Fellépett hibák száma: 0");
  for (components::TDozTable* t : DataModule2->Tables()) EXPECT_TRUE(t->Active()) << rtl::ToUtf8(t->Name());
}

}  // namespace
}  // namespace shell
