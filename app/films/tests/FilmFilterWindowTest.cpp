/*
 * Drives the film filter window as a user would and checks what it does to the shared film table.
 * Texts typed into the condition rows become memo lines, and the apply button turns the memo into
 * the table's filter text and state, or leaves the table unfiltered with a message box. The
 * fixture stores six films and makes the window, while its helpers type a row, read the memo and
 * count matching films separately. Run shows the window modally, so checks inside a script see it
 * open and checks after Run see what it left behind.
 */
#include "app/films/FilmFilterWindow.h"

#include "app/base/tests/AppTestSupport.h"
#include "app/films/tests/FilmTestSupport.h"

namespace films {
namespace {
using appbase::DataModule2;
using films::testing::AddFilm;
using rtl::String;
using ui::TTestPlatform;

class FilmFilter : public appbase::testing::AppFixture {
 protected:
  // The data module is opened before the films are added, because AddFilm writes straight into its
  // table.
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    // The values are picked so that conditions separate the films: four are from 1990 or later and
    // three run under 100 minutes. O'Brien is recent but long, and its title carries a quote.
    for (const auto& [title, year, minutes] : std::vector<std::tuple<String, String, String>>{
             {u"Alien", u"1979", u"117"}, {u"Brazil", u"1985", u"132"}, {u"Clerks", u"1994", u"92"},
             {u"Delicatessen", u"1991", u"99"}, {u"O'Brien", u"2001", u"150"}, {u"Fargo", u"1996", u"98"}})
      AddFilm({{u"CIM", title}, {u"KEV", year}, {u"JATEKI", minutes}});
    Form = new TForm165(ui::Application);
  }
  // Types the row's texts control by control, as the user does; leaving each rebuilds the memo.
  void TypeRow(int row, const appbase::TConditionRow& texts) {
    // Same order as the four controls of a row, so the index i serves both lists.
    const String values[] = {texts.Field, texts.Operator, texts.Value, texts.Conjunction};
    for (int i = 0; i < 4; ++i) {
      // RowControls is one flat list with four controls a row: the value of row 1 is 1 * 4 + 2 =
      // 6.
      ui::TWinControl& control = *Form->RowControls[static_cast<size_t>(row * 4 + i)];
      TTestPlatform::Focus(control);
      // An empty text types nothing, though the control is still entered and left.
      if (!values[i].empty()) TTestPlatform::Type(control, values[i]);
    }
    // Moves the focus off the row's conjunction so that its exit handler runs too. This needs a
    // row other than the last one, whose conjunction is this very control.
    TTestPlatform::Focus(*Form->RowControls.back());
  }
  std::vector<String> MemoLines() const {
    std::vector<String> lines;
    for (int i = 0; i < Form->Memo1->Lines().Count(); ++i) lines.push_back(Form->Memo1->Lines().Strings(i));
    return lines;
  }
  // Shows the window, runs `script` on it and closes it.
  void Run(const std::function<void()>& script) {
    // The handler has to be registered before ShowModal, which returns only once the window is
    // closed.
    Driver.OnWindow(u"Form165", [&](ui::TCustomForm&) {
      script();
      // Reached even when an ASSERT fails inside the script, since that returns from the script
      // alone; the modal window therefore still gets closed.
      TTestPlatform::Click(*Form->BitBtn1);
    });
    Form->ShowModal();
  }
  // Films that pass a filter, counted by the test through a cursor of its own.
  int Expected(const std::function<bool(components::TDozTable&)>& passes) {
    components::TDozTable t;
    t.Assign(*DataModule2->tbl_F_Data);
    // Switched off before opening, so the count does not depend on the filter the shared table has
    // in force.
    t.SetFiltered(false);
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) n += passes(t) ? 1 : 0;
    return n;
  }
  TForm165* Form = nullptr;
};

TEST_F(FilmFilter, RowsBuildTheMemoAndTheFilter) {
  Run([&] {
    TypeRow(0, {u"Kiadás éve", u">=", u"1990", u"And"});
    TypeRow(1, {u"Játék idő", u"<", u"100", u""});
    // The year is a text field and gets quotes, the running time is a number and gets none. The
    // second line ends in a blank because its conjunction is empty.
    EXPECT_EQ(MemoLines(), (std::vector<String>{u"KEV >= '1990' And", u"JATEKI < 100 "}));
    TTestPlatform::Click(*Form->RadioButton1);
    TTestPlatform::Click(*Form->BitBtn2);
    const components::TDozTable& films = *DataModule2->tbl_F_Data;
    // The memo lines are joined with one blank and the trailing blank is gone.
    EXPECT_EQ(films.Filter(), u"KEV >= '1990' And JATEKI < 100");
    EXPECT_TRUE(films.Filtered());
    EXPECT_EQ(Form->Label2->Caption(), appbase::SFilterOn);
  });
  const int expected = Expected([](components::TDozTable& t) {
    // Comparing years as text works here because each has four digits.
    return t.FieldByName(u"KEV")->AsString() >= u"1990" && t.FieldByName(u"JATEKI")->AsInteger() < 100;
  });
  // Clerks, Delicatessen and Fargo. Pinning the number keeps the next check from passing with two
  // equal but wrong counts.
  EXPECT_EQ(expected, 3);
  EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), expected);
  EXPECT_TRUE(Driver.Boxes().empty());
}

TEST_F(FilmFilter, ARejectedFilterLeavesTheTableUnfilteredAndSaysSo) {
  struct Case {
    appbase::TConditionRow Row;
  };
  // The first condition ends in a conjunction with nothing after it, the second compares the
  // numeric running time with letters.
  const Case cases[] = {{{u"Kiadás éve", u">=", u"1990", u"and"}}, {{u"Játék idő", u"=", u"abc", u""}}};
  for (const Case& c : cases) {
    // The answer is queued beforehand because the message box opens in the middle of the script.
    Driver.AnswerBox(ui::IDOK);
    Run([&] {
      // A filter in force first, so the state label reads "Bekapcsolva" before the attempt.
      Form->BitBtn3->Click();
      TypeRow(0, {u"Cím", u"=", u"Alien", u""});
      TTestPlatform::Click(*Form->RadioButton1);
      TTestPlatform::Click(*Form->BitBtn2);
      // Without a filter in force here, the later checks for the off state would prove nothing.
      ASSERT_EQ(Form->Label2->Caption(), appbase::SFilterOn);
      TypeRow(0, c.Row);
      TTestPlatform::Click(*Form->BitBtn2);
      EXPECT_FALSE(DataModule2->tbl_F_Data->Filtered()) << rtl::ToUtf8(c.Row.Value);
      EXPECT_EQ(Form->Label2->Caption(), appbase::SFilterOff);
    });
    // Stops before back() would read an empty list; back() is then the box of the current case.
    ASSERT_FALSE(Driver.Boxes().empty());
    EXPECT_EQ(Driver.Boxes().back(), (TTestPlatform::TBox{appbase::SBadFilter, appbase::SBadFilterCaption, ui::MB_OK}));
    // All six films pass again, so the earlier Alien condition is not left in force either.
    EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_F_Data), 6);
  }
}

// The value contains the character that delimits text in a condition, so it must be both accepted
// and matched.
TEST_F(FilmFilter, AQuoteInAValueIsFound) {
  Run([&] {
    TypeRow(0, {u"Cím", u"=", u"O'Brien", u""});
    TTestPlatform::Click(*Form->RadioButton1);
    TTestPlatform::Click(*Form->BitBtn2);
  });
  EXPECT_TRUE(Driver.Boxes().empty());
  components::TDozTable& films = *DataModule2->tbl_F_Data;
  EXPECT_EQ(appbase::PassingCount(films), 1);
  // Puts the cursor on the first film that passes, so the title read next belongs to the match.
  films.First();
  EXPECT_EQ(films.FieldByName(u"CIM")->AsString(), u"O'Brien");
}

TEST_F(FilmFilter, ResetThenApplySwitchesOffAndTheStateShowsOnReopen) {
  Run([&] {
    TypeRow(0, {u"Cím", u"=", u"Alien", u""});
    TTestPlatform::Click(*Form->RadioButton1);
    TTestPlatform::Click(*Form->BitBtn2);
  });
  // Reopened with the radio buttons changed: the state label follows the table.
  Form->RadioButton2->SetChecked(true);
  Run([&] {
    EXPECT_EQ(Form->Label2->Caption(), appbase::SFilterOn);
    // Text typed into the memo is applied as it stands while no row control was entered.
    Form->Memo1->Lines().Clear();
    Form->Memo1->Lines().Add(u"CIM = 'Brazil'");
    Form->RadioButton1->SetChecked(true);
    Form->BitBtn2->Click();
    EXPECT_EQ(DataModule2->tbl_F_Data->Filter(), u"CIM = 'Brazil'");
    TTestPlatform::Click(*Form->BitBtn3);
    // A default row has four empty texts, so this checks the whole row at once.
    EXPECT_EQ(Form->RowTexts(0), appbase::TConditionRow{});
    EXPECT_EQ(Form->Memo1->Lines().Count(), 0);
    EXPECT_TRUE(Form->RadioButton2->Checked());
    EXPECT_EQ(Form->Label2->Caption(), appbase::SFilterOn);  // untouched until applied
    // Reset has selected the off button, so applying now switches the filter off and empties its
    // text, as the checks after the window closes confirm.
    TTestPlatform::Click(*Form->BitBtn2);
    EXPECT_EQ(Form->Label2->Caption(), appbase::SFilterOff);
  });
  EXPECT_FALSE(DataModule2->tbl_F_Data->Filtered());
  EXPECT_EQ(DataModule2->tbl_F_Data->Filter(), u"");
}

}  // namespace
}  // namespace films
