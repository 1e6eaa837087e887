/*
 * Runs the name search against the producer table of a new application database. One test covers
 * the match, which is exact down to leading and trailing blanks; the other makes the file system
 * fail and expects a message box and a result of its own instead of an exception.
 */
#include "app/base/NameSearch.h"

#include "app/base/tests/AppTestSupport.h"
#include "platform/os/OsFiles.h"

namespace appbase {
namespace {

class NameSearch : public testing::AppFixture {
 protected:
  void TearDown() override {
    // Repeated here for a test that ended before its own disarming, so that no armed fault reaches
    // the base tear-down or the next test.
    os::DisarmFileFaults();
    AppFixture::TearDown();
  }
};

TEST_F(NameSearch, FindsExactlyTheUntrimmedName) {
  OpenDataModule();
  components::TDozTable& producers = *DataModule2->tbl_PROD_torzs;
  for (const char16_t* name : {u"Spielberg", u"Lucas "}) producers.AppendRecord({data::Variant(name)});
  struct Case {
    const char16_t* Name;
    TNameFound Found;
  };
  const Case cases[] = {{u"Spielberg", TNameFound::Yes}, {u" Spielberg", TNameFound::No},
                        {u"Spielber", TNameFound::No},   {u"Lucas ", TNameFound::Yes},
                        {u"Lucas", TNameFound::No},      {u"", TNameFound::No}};
  for (const Case& c : cases) {
    // Cleared before each search, so the check below proves that the search selects the index
    // itself, even when the name is not found.
    producers.SetIndexName(u"");
    EXPECT_EQ(SearchName(producers, u"PRODUCER", c.Name, u"x"), c.Found) << rtl::ToUtf8(c.Name);
    EXPECT_EQ(producers.IndexName(), u"PRODUCER");
    if (c.Found == TNameFound::Yes) {
      EXPECT_EQ(producers.FieldByName(u"PRODUCER")->AsString(), c.Name);
    }
  }
  EXPECT_TRUE(Driver.Boxes().empty());
}

TEST_F(NameSearch, ADatabaseErrorIsShownAndAnsweredAsFailed) {
  OpenDataModule();
  // The search gets a table object of its own instead of the module's, which is already open.
  components::TDozTable producers;
  producers.Assign(*DataModule2->tbl_PROD_torzs);
  // Armed after OpenDataModule, whose own opening of the tables would otherwise run into the
  // fault.
  os::ArmFileFault(u"Prod_torzs.tdbl", os::FileOperation::Lock, 1, os::FaultKind::IoError, true);
  Driver.AnswerBox(ui::IDOK);
  EXPECT_EQ(SearchName(producers, u"PRODUCER", u"Spielberg", u"Producer adatok keresése:"), TNameFound::Failed);
  os::DisarmFileFaults();
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text, u"Hiba történt !!!");
  EXPECT_EQ(Driver.Boxes()[0].Caption, u"Producer adatok keresése:");
  EXPECT_EQ(Driver.Boxes()[0].Flags, ui::MB_OK);
}

}  // namespace
}  // namespace appbase
