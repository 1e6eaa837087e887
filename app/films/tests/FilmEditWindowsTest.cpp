/*
 * Tests the windows that change films already stored: TForm45 edits them, TForm46 gives a new
 * title, TForm47 deletes; FilmModifyCheck is tried on its own. The fixture stores three films and
 * leaves the shared table on the first by title. The windows work on that same table, so its
 * index, position and state pass from test to window and back. A test registers its script and
 * shows the window, and the script presses BitBtn1 to end it; results are then read through a
 * second cursor.
 */
#include "app/films/FilmEditWindows.h"

#include "app/base/tests/AppTestSupport.h"
#include "app/films/FilmAddWindow.h"
#include "app/films/tests/FilmTestSupport.h"
#include "platform/ui/BmpCodec.h"

namespace films {
namespace {
using appbase::DataModule2;
using films::testing::AddFilm;
using ui::TTestPlatform;

// The three films differ in what the rules make of them: Alien has all its prices and a running
// time and passes the checks, Brazil has an empty price and is marked as lent, Clerks serves as a
// film free to delete and as a title already taken.
class FilmEdit : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    DataModule2->v_sez = true;  // as the main window sets it
    AddFilm({{u"CIM", u"Alien"}, {u"BAR", u"10"}, {u"AR", u"20"}, {u"ERT", u"30"}, {u"JATEKI", u"117"}});
    AddFilm({{u"CIM", u"Brazil"}, {u"BAR", u""}, {u"KOLCS", u"Y"}});
    AddFilm({{u"CIM", u"Clerks"}});
    DataModule2->tbl_F_Data->SetIndexName(u"CIM");
    DataModule2->tbl_F_Data->First();
  }
  components::TDozTable& Films() { return *DataModule2->tbl_F_Data; }
  String Title() { return Films().FieldByName(u"CIM")->AsString(); }
  String Stored(const String& title, const char16_t* field) {
    components::TDozTable t;
    t.Assign(Films());
    t.SetIndexName(u"CIM");
    t.Open();
    if (!t.FindKey({data::Variant(title)})) return u"<none>";
    return t.FieldByName(field)->AsString();
  }
  // Replaces the text of a data-aware edit as the user does.
  static void Retype(ui::TWinControl& control, const String& text) {
    // Keys are sent instead of setting the text, because it is the user's typing that puts the
    // table into edit. The reference cast throws if the control is not a TDBEdit.
    auto& edit = dynamic_cast<ui::TDBEdit&>(control);
    TTestPlatform::Focus(edit);
    edit.SelectAll();
    TTestPlatform::PressKey(edit, ui::VK_DELETE);
    if (!text.empty()) TTestPlatform::Type(edit, text);
  }
  std::vector<TTestPlatform::TBox> BoxesSince(size_t from) const {
    return {Driver.Boxes().begin() + static_cast<long>(from), Driver.Boxes().end()};
  }
};

// No window or table is needed: the check takes six texts and returns the first message that
// applies, or an empty one. The third case breaks all four rules at once and must report the
// prices.
TEST(FilmModifyCheck, FirstFailingCheckGivesItsMessage) {
  struct Case {
    const char* What;
    String Bar, Ar, Ert, All, Jateki, Tardat;
    String Message;
  };
  // The condition may be empty but is not trimmed: " 5" is refused, and so is "10". A date is
  // empty or has ten characters, digits with dots in fifth and eighth place: "2014.8.01" has nine
  // and fails, "2014.13.45" passes.
  const Case cases[] = {
      {"all good", u"1", u"2", u"3", u"5", u"90", u"2014.08.01", u""},
      {"empty date, empty condition", u"1", u"2", u"3", u"", u"90", u"", u""},
      {"blank price", u"1", u" ", u"3", u"x", u"", u"bad", SPricesRequired},
      {"condition 10", u"1", u"2", u"3", u"10", u"", u"", SConditionRange},
      {"condition blank padded", u"1", u"2", u"3", u" 5", u"90", u"", SConditionRange},
      {"no running time", u"1", u"2", u"3", u"", u" ", u"bad", SRunningTimeRequired},
      {"dashes", u"1", u"2", u"3", u"", u"90", u"2014-08-01", SBadStorageDate},
      {"one-digit month", u"1", u"2", u"3", u"", u"90", u"2014.8.01", SBadStorageDate},
      {"short", u"1", u"2", u"3", u"", u"90", u"2014.08.0", SBadStorageDate},
      {"not a calendar date", u"1", u"2", u"3", u"", u"90", u"2014.13.45", u""},
      {"letters", u"1", u"2", u"3", u"", u"90", u"2014.0a.01", SBadStorageDate},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilmModifyCheck(c.Bar, c.Ar, c.Ert, c.All, c.Jateki, c.Tardat), c.Message) << c.What;
}

// Follows one record through its refusals: a blank price stops the post, a corrected one is
// stored, two bad dates stop a move, and a cancel drops the date. The table must stay in edit
// after a refused post or move so that the typed text can be corrected.
TEST_F(FilmEdit, ARefusedPostStaysInEditAndACorrectedOneIsStored) {
  auto* form = new TForm45(ui::Application);
  // An index other than CIM, so that the switch on opening and the return on closing can both be
  // seen.
  Films().SetIndexName(u"JATEKI");
  Driver.OnWindow(u"Form45", [&](ui::TCustomForm&) {
    EXPECT_EQ(Films().IndexName(), u"CIM");
    EXPECT_EQ(form->Label2->Caption(), u"3");
    EXPECT_EQ(Films().FieldByName(u"CIM")->AsString(), u"Alien");
    Driver.AnswerBox(ui::IDOK);
    Retype(*form->Control(u"BAR"), u"");
    form->DBNavigator1->UserClickButton(ui::nbPost);
    EXPECT_EQ(Films().State(), data::dsEdit);
    EXPECT_FALSE(form->v_hiba);  // the before-post rule took it
    Retype(*form->Control(u"BAR"), u"1000");
    form->DBNavigator1->UserClickButton(ui::nbPost);
    EXPECT_EQ(Films().State(), data::dsBrowse);
    for (const char16_t* date : {u"2014-08-01", u"2014.8.01"}) {
      Driver.AnswerBox(ui::IDOK);
      Retype(*form->Control(u"TARDAT"), date);
      // Leaving a changed record posts it first; a refused post therefore also holds the table on
      // Alien.
      form->DBNavigator1->UserClickButton(ui::nbNext);  // refused: no move
      EXPECT_EQ(Films().FieldByName(u"CIM")->AsString(), u"Alien");
      EXPECT_EQ(Films().State(), data::dsEdit);
    }
    Driver.AnswerBox(ui::IDOK);  // the checks run before a cancel too; it discards all the same
    form->DBNavigator1->UserClickButton(ui::nbCancel);
    EXPECT_FALSE(form->v_hiba);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  EXPECT_EQ(Stored(u"Alien", u"BAR"), u"1000");
  EXPECT_EQ(Stored(u"Alien", u"TARDAT"), u"");
  // One box for the price, one for each bad date and one from the cancel, which still sees the
  // second bad date.
  const std::vector<TTestPlatform::TBox> expected = {
      {SPricesRequired, SModifyErrorCaption, ui::MB_OK},
      {SBadStorageDate, SModifyErrorCaption, ui::MB_OK},
      {SBadStorageDate, SModifyErrorCaption, ui::MB_OK},
      {SBadStorageDate, SModifyErrorCaption, ui::MB_OK}};
  EXPECT_EQ(Driver.Boxes(), expected);
  EXPECT_EQ(Films().IndexName(), u"JATEKI");
}

// A refused check followed by a text the field cannot take: the post stops at the conversion, before
// the rule that takes the refusal. The corrected values are stored by the next post all the same.
TEST_F(FilmEdit, APostCorrectedAfterARefusalAndAConversionErrorIsStoredAtOnce) {
  auto* form = new TForm45(ui::Application);
  Driver.OnWindow(u"Form45", [&](ui::TCustomForm&) {
    Retype(*form->Control(u"ERT"), u"100");
    Retype(*form->Control(u"ALL"), u"R");
    Retype(*form->Control(u"AR"), u"2500x");
    // Answers are used in the order given, so the one for the check's box has to come first.
    Driver.AnswerBox(ui::IDOK);  // the check
    Driver.AnswerBox(ui::IDOK);  // the conversion error
    form->DBNavigator1->UserClickButton(ui::nbPost);
    EXPECT_EQ(Films().State(), data::dsEdit);
    Retype(*form->Control(u"AR"), u"2600");
    Retype(*form->Control(u"ALL"), u"5");
    const size_t boxes = Driver.Boxes().size();
    // The first refusal was never taken up, as the conversion error came ahead of the before-post
    // rule. Were it still standing here, these good values would be vetoed.
    form->DBNavigator1->UserClickButton(ui::nbPost);
    EXPECT_EQ(Driver.Boxes().size(), boxes);
    EXPECT_EQ(Films().State(), data::dsBrowse);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  ASSERT_EQ(Driver.Boxes().size(), 2u);
  EXPECT_EQ(Driver.Boxes()[0], (TTestPlatform::TBox{SConditionRange, SModifyErrorCaption, ui::MB_OK}));
  EXPECT_NE(Driver.Boxes()[1].Text.find(u"2500x"), String::npos);
  EXPECT_EQ(Stored(u"Alien", u"AR"), u"2600");
  EXPECT_EQ(Stored(u"Alien", u"ALL"), u"5");
  EXPECT_EQ(Stored(u"Alien", u"ERT"), u"100");
}

// On a move without changes the check runs, but no post follows that could use up its refusal. The
// table is shared, so a refusal left standing could veto the next post made from another window.
TEST_F(FilmEdit, ARefusalBeforeAMoveWithoutEditVetoesNoLaterPost) {
  auto* form = new TForm45(ui::Application);
  Driver.OnWindow(u"Form45", [&](ui::TCustomForm&) {
    form->DBNavigator1->UserClickButton(ui::nbNext);  // Alien -> Brazil
    ASSERT_EQ(Films().FieldByName(u"CIM")->AsString(), u"Brazil");
    Driver.AnswerBox(ui::IDOK);
    form->DBNavigator1->UserClickButton(ui::nbNext);  // Brazil's stored price is empty
    EXPECT_EQ(Driver.Boxes().back().Text, SPricesRequired);
    EXPECT_FALSE(form->v_hiba);
    form->DBNavigator1->UserClickButton(ui::nbPrior);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  // Another window posts that film: it goes through.
  Films().SetIndexName(u"CIM");
  ASSERT_TRUE(Films().FindKey({data::Variant(u"Brazil")}));
  Films().Edit();
  Films().FieldByName(u"MEGJ")->SetAsString(u"posted");
  // Brazil's price is still empty; the post succeeds because the price check runs from the
  // window's navigator, which is not involved here.
  Films().Post();
  EXPECT_EQ(Stored(u"Brazil", u"MEGJ"), u"posted");
}

TEST_F(FilmEdit, AChangeLeftPendingAtCloseIsNotStored) {
  auto* form = new TForm45(ui::Application);
  Driver.OnWindow(u"Form45", [&](ui::TCustomForm&) {
    Retype(*form->Control(u"MEGJ"), u"pending");
    EXPECT_EQ(Films().State(), data::dsEdit);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  EXPECT_EQ(Films().State(), data::dsBrowse);
  // A fresh edit and post would write out any text still waiting in the record, so the empty field
  // read below shows that closing discarded it.
  Films().Edit();
  Films().Post();
  EXPECT_EQ(Stored(u"Alien", u"MEGJ"), u"");
}

TEST_F(FilmEdit, ThePictureItemsEditTheShownFilm) {
  // Zorro sorts behind the other titles, so nbLast reaches it.
  AddFilm({{u"CIM", u"Zorro"}}, films::testing::ColorBmp(ui::clRed, 30, 40));
  const std::string path = Db8() + "/../green.bmp";
  {
    ui::TBitmap green(50, 60);
    green.Canvas().Brush.Color = ui::clGreen;
    green.Canvas().FillRect(ui::Rect(0, 0, 50, 60));
    green.SaveToFile(rtl::FromUtf8(path));
  }
  auto* form = new TForm45(ui::Application);
  Driver.OnWindow(u"Form45", [&](ui::TCustomForm&) {
    form->DBNavigator1->UserClickButton(ui::nbLast);
    ASSERT_EQ(Title(), u"Zorro");
    EXPECT_FALSE(form->DBImage1->Picture().Bitmap().Empty());
    form->rls1->UserClick();
    EXPECT_EQ(Films().State(), data::dsEdit);
    EXPECT_TRUE(form->DBImage1->Picture().Graphic() == nullptr || form->DBImage1->Picture().Bitmap().Empty());
    form->DBNavigator1->UserClickButton(ui::nbCancel);
    EXPECT_FALSE(form->DBImage1->Picture().Bitmap().Empty());  // the stored picture again
    Driver.AnswerDialog([&](ui::TCommonDialog& d) {
      static_cast<ui::TOpenDialog&>(d).FileName = rtl::FromUtf8(path);
      return true;
    });
    form->Betltsfjlbl1->UserClick();
    EXPECT_EQ(Films().State(), data::dsEdit);
    form->DBNavigator1->UserClickButton(ui::nbPost);
    // The scanner window's store hands its picture over the same way.
    ui::TBitmap scanned(20, 30);
    form->TakeScannedPicture(scanned);
    EXPECT_EQ(Films().State(), data::dsEdit);
    EXPECT_EQ(form->DBImage1->Picture().Bitmap().Width(), 20);
    form->DBNavigator1->UserClickButton(ui::nbCancel);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  components::TDozTable t;
  t.Assign(Films());
  t.SetIndexName(u"CIM");
  t.Open();
  ASSERT_TRUE(t.FindKey({data::Variant(u"Zorro")}));
  const std::vector<uint8_t> bytes = static_cast<data::TBlobField*>(t.FieldByName(u"FOTO"))->AsBytes();
  ui::TBitmap stored;
  ui::ReadBmpBytes(bytes.data(), bytes.size(), stored);
  // The size tells the three pictures apart: 30 x 40 was there at first, 50 x 60 was loaded and
  // posted, 20 x 30 was scanned and cancelled.
  EXPECT_EQ(stored.Width(), 50);
  EXPECT_EQ(stored.Height(), 60);
}

TEST_F(FilmEdit, DeletingThePictureEmptiesTheStoredOne) {
  AddFilm({{u"CIM", u"Zorro"}}, films::testing::ColorBmp(ui::clRed, 30, 40));
  auto* form = new TForm45(ui::Application);
  Driver.OnWindow(u"Form45", [&](ui::TCustomForm&) {
    form->DBNavigator1->UserClickButton(ui::nbLast);
    ASSERT_EQ(Title(), u"Zorro");
    form->rls1->UserClick();
    form->DBNavigator1->UserClickButton(ui::nbPost);
    EXPECT_EQ(Films().State(), data::dsBrowse);
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  components::TDozTable t;
  t.Assign(Films());
  t.SetIndexName(u"CIM");
  t.Open();
  // Asserted apart from the picture, so that an empty result cannot come from a missing film.
  ASSERT_TRUE(t.FindKey({data::Variant(u"Zorro")}));
  EXPECT_TRUE(static_cast<data::TBlobField*>(t.FieldByName(u"FOTO"))->AsBytes().empty());
}

TEST_F(FilmEdit, TheNewTitleWindowRenamesAndRefuses) {
  auto* form = new TForm46(ui::Application);
  Driver.OnWindow(u"Form46", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Edit1->Text(), u"Alien");
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*form->BitBtn2);  // unchanged: the film finds itself
    EXPECT_EQ(Films().FieldByName(u"CIM")->AsString(), u"Alien");
    Driver.AnswerBox(ui::IDOK);
    form->Edit1->SetText(u"   ");
    TTestPlatform::Click(*form->BitBtn2);
    Driver.AnswerBox(ui::IDOK);
    form->Edit1->SetText(u"Clerks");
    TTestPlatform::Click(*form->BitBtn2);  // another film's title
    EXPECT_EQ(Films().FieldByName(u"CIM")->AsString(), u"Alien");
    form->Edit1->SetText(u"Aliens");
    TTestPlatform::Click(*form->BitBtn2);
    form->Edit1->SetText(u"xyz");
    TTestPlatform::Click(*form->BitBtn3);
    // Reset goes back to the title now stored, not to the one the window opened with.
    EXPECT_EQ(form->Edit1->Text(), u"Aliens");
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  const std::vector<TTestPlatform::TBox> expected = {{STitleStored, SStoreErrorCaption, ui::MB_OK},
                                                     {STitleMissing, SStoreErrorCaption, ui::MB_OK},
                                                     {STitleStored, SStoreErrorCaption, ui::MB_OK}};
  EXPECT_EQ(Driver.Boxes(), expected);
  // The price is found under the new title and the old title finds nothing: the record was
  // renamed, not copied.
  EXPECT_EQ(Stored(u"Aliens", u"AR"), u"20");
  EXPECT_EQ(Stored(u"Alien", u"AR"), u"<none>");
}

// The lent check comes before the confirmation: Brazil gives one error box and no question, while
// Clerks, which is not lent, gives the question and is deleted on yes.
TEST_F(FilmEdit, ALentFilmIsNotDeletedAndNoQuestionIsAsked) {
  auto* form = new TForm47(ui::Application);
  Driver.OnWindow(u"Form47", [&](ui::TCustomForm&) {
    EXPECT_EQ(form->Label2->Caption(), u"3");
    form->DBNavigator1->UserClickButton(ui::nbNext);  // Brazil, lent
    Driver.AnswerBox(ui::IDOK);
    form->DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_FALSE(form->v_kve);
    EXPECT_EQ(form->Label2->Caption(), u"3");
    form->DBNavigator1->UserClickButton(ui::nbNext);  // Clerks
    Driver.AnswerBox(ui::IDYES);
    form->DBNavigator1->UserClickButton(ui::nbDelete);
    EXPECT_EQ(form->Label2->Caption(), u"2");
    TTestPlatform::Click(*form->BitBtn1);
  });
  form->ShowModal();
  // Two boxes in all: a confirmation for Brazil would make it three.
  ASSERT_EQ(Driver.Boxes().size(), 2u);
  EXPECT_EQ(Driver.Boxes()[0], (TTestPlatform::TBox{SLentFilm, SDeleteErrorCaption, ui::MB_OK}));
  EXPECT_EQ(Driver.Boxes()[1].Text, appbase::SConfirmDelete);
  EXPECT_EQ(Stored(u"Brazil", u"CIM"), u"Brazil");
  EXPECT_EQ(Stored(u"Clerks", u"CIM"), u"<none>");
}

}  // namespace
}  // namespace films
