// The lent-film figures and their pies over films stored straight into the film table.
#include "app/statistics/LentFilmStats.h"

#include "app/statistics/tests/StatTestSupport.h"
#include "platform/runtime/Format.h"

namespace statistics {
namespace {
using appbase::DataModule2;
using testing::AddRecord;

// Both windows are built afresh for each test; the pie is read through its own pointer, since the
// form is not told about it here.
class LentFilms : public testing::StatFixture {
 protected:
  void SetUp() override {
    StatFixture::SetUp();
    Pie = new TForm222(ui::Application);
    Form = new TForm221(ui::Application);
  }
  // A film is lent when KOLCS holds Y; an empty text means it is at home. The amounts are passed
  // as text so that <null> can stand for a missing one.
  void AddFilm(int number, bool lent, const String& bar, const String& ar, const String& ert) {
    AddRecord(*DataModule2->tbl_F_Data, {{u"CIM", u"Film " + rtl::IntToStr(number)},
                                         {u"KOLCS", lent ? u"Y" : u""},
                                         {u"BAR", bar},
                                         {u"AR", ar},
                                         {u"ERT", ert}});
  }
  // The twelve figures in the order count, purchase price, price, value of the lent films, of
  // all films, and the four shares.
  std::vector<String> Figures() const {
    std::vector<String> figures;
    // The label numbers do not follow the order of the figures, so the expected vectors depend on
    // this list and not on the numbering.
    for (ui::TLabel* label : {Form->Label7, Form->Label14, Form->Label8, Form->Label16, Form->Label9, Form->Label18,
                              Form->Label10, Form->Label20, Form->Label11, Form->Label22, Form->Label12, Form->Label24})
      figures.push_back(label->Caption());
    return figures;
  }
  TForm222* Pie = nullptr;
  TForm221* Form = nullptr;
};

// The null price of film 4 adds nothing, so the prices sum to 600 while the count stays 4. The
// shares are 1 of 4 = 25, 100 of 400 = 25, 200 of 600 = 33 after rounding, and 300 of 1000 = 30.
TEST_F(LentFilms, FiguresOfOneLentFilmOfFourAndItsQuantityPie) {
  AddFilm(1, true, u"100", u"200", u"300");
  AddFilm(2, false, u"100", u"200", u"300");
  AddFilm(3, false, u"100", u"200", u"300");
  AddFilm(4, false, u"100", u"<null>", u"100");
  Driver.OnWindow(u"Form221", [&](ui::TCustomForm&) {
    EXPECT_EQ(Figures(), (std::vector<String>{u"1", u"100", u"200", u"300", u"4", u"400", u"600", u"1000", u"25",
                                              u"25", u"33", u"30"}));
    Driver.OnWindow(u"Form222", [&](ui::TCustomForm&) {
      EXPECT_EQ(Pie->Caption(), u" Kölcsönzött filmek mennyisége:");
      EXPECT_EQ(Pie->Chart1->Title().Text(), (std::vector<String>{u"Kölcsönzött filmek mennyiségének aránya - 25%"}));
      EXPECT_EQ(Pie->Series1->Values(), (std::vector<chart::TChartValue>{{25, u"Kölcsönözve", ui::clBlue},
                                                                         {75, u"Egyéb", ui::clRed}}));
      Pie->Close();
    });
    ui::TTestPlatform::Click(*Form->BitBtn2);
    ui::TTestPlatform::Click(*Form->BitBtn1);
  });
  Form->ShowModal();
  EXPECT_FALSE(Form->Query1->Active());
}

// The amounts give each measure a telling share: 1 of 2 films is 50, 1 of 8 is 12.5 and shows 12,
// 3 of 8 is 37.5 and shows 38. For 30,000,000 of 60,000,000, multiplying by 100 first would pass
// the 32-bit range, yet the share must be 50.
TEST_F(LentFilms, EachPieButtonShowsItsShare) {
  AddFilm(1, true, u"30000000", u"1", u"3");
  AddFilm(2, false, u"30000000", u"7", u"5");
  const struct {
    // A pointer to member lets the table name the button; it is applied to the live form at the
    // click below.
    ui::TBitBtn* TForm221::*Button;
    const char16_t *Caption, *Title;
    int Share;
  } cases[] = {
      {&TForm221::BitBtn2, u" Kölcsönzött filmek mennyisége:", u"Kölcsönzött filmek mennyiségének aránya - ", 50},
      {&TForm221::BitBtn3, u" Kölcsönzött filmek besz.-i ára:", u"Kölcsönzött filmek besz.-i árának aránya - ", 50},
      {&TForm221::BitBtn4, u" Kölcsönzött filmek ára:", u"Kölcsönzött filmek árának aránya - ", 12},
      {&TForm221::BitBtn5, u" Kölcsönzött filmek értéke:", u"Kölcsönzött filmek értékének aránya - ", 38},
  };
  Driver.OnWindow(u"Form221", [&](ui::TCustomForm&) {
    for (const auto& c : cases) {
      // The handler is registered anew for each case because the expected texts change with the
      // button.
      Driver.OnWindow(u"Form222", [&](ui::TCustomForm&) {
        EXPECT_EQ(Pie->Caption(), c.Caption);
        EXPECT_EQ(Pie->Chart1->Title().Text(), (std::vector<String>{c.Title + rtl::IntToStr(c.Share) + u"%"}));
        EXPECT_EQ(Pie->Series1->Values(), (std::vector<chart::TChartValue>{{double(c.Share), u"Kölcsönözve", ui::clBlue},
                                                                           {double(100 - c.Share), u"Egyéb", ui::clRed}}));
        Pie->Close();
      });
      ui::TTestPlatform::Click(*(Form->*c.Button));
    }
    ui::TTestPlatform::Click(*Form->BitBtn1);
  });
  Form->ShowModal();
}

// Shares ending in a half go to the even neighbour: 12.5 becomes 12 and 37.5 becomes 38. All films
// lent and no film lent mark the two ends, 100 and 0.
TEST_F(LentFilms, SharesTableDriven) {
  const struct {
    int Films, Lent;
    const char16_t* Share;
  } cases[] = {{8, 1, u"12"}, {8, 3, u"38"}, {4, 4, u"100"}, {3, 0, u"0"}};
  for (const auto& c : cases) {
    // Each case needs exactly its own films, so the previous case's records are removed before new
    // ones are stored.
    DataModule2->tbl_F_Data->SetActive(false);
    DataModule2->tbl_F_Data->EmptyTable();
    DataModule2->tbl_F_Data->SetActive(true);
    // The first c.Lent films are the lent ones; with 8 and 3 these are films 0 to 2.
    for (int i = 0; i < c.Films; ++i) AddFilm(i, i < c.Lent, u"10", u"10", u"10");
    Driver.OnWindow(u"Form221", [&](ui::TCustomForm&) {
      EXPECT_EQ(Form->Label11->Caption(), c.Share);
      EXPECT_EQ(Form->Label7->Caption(), rtl::IntToStr(c.Lent));
      EXPECT_EQ(Form->Label9->Caption(), rtl::IntToStr(c.Films));
      ui::TTestPlatform::Click(*Form->BitBtn1);
    });
    Form->ShowModal();
  }
}

// Two films without amounts still count as 2, while the sums are 0. A share of a zero sum is shown
// as 0, and its pie opens with 0 and 100, where the lending distribution refuses a total of 0.
TEST_F(LentFilms, NoAmountsAnywhereShowZeroAndAZeroToHundredPie) {
  AddFilm(1, false, u"<null>", u"<null>", u"<null>");
  AddFilm(2, false, u"<null>", u"<null>", u"<null>");
  Driver.OnWindow(u"Form221", [&](ui::TCustomForm&) {
    EXPECT_EQ(Figures(), (std::vector<String>{u"0", u"0", u"0", u"0", u"2", u"0", u"0", u"0", u"0", u"0", u"0", u"0"}));
    Driver.OnWindow(u"Form222", [&](ui::TCustomForm&) {
      EXPECT_EQ(Pie->Series1->Values(), (std::vector<chart::TChartValue>{{0, u"Kölcsönözve", ui::clBlue},
                                                                         {100, u"Egyéb", ui::clRed}}));
      Pie->Close();
    });
    ui::TTestPlatform::Click(*Form->BitBtn3);
    ui::TTestPlatform::Click(*Form->BitBtn1);
  });
  Form->ShowModal();
}

}  // namespace
}  // namespace statistics
