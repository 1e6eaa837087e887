// The item arithmetic from one table of cases, the totals and the renumbering of the working
// item and link tables after an item is deleted.
#include "app/lending/InvoiceItems.h"

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"

namespace lending {
namespace {
using appbase::DataModule2;
using V = std::optional<int64_t>;
using rtl::String;

struct TArithmeticCase {
  TItemAmounts Given;
  TItemAmounts Expected;
};

TEST(ItemArithmetic, CompletesTheItemAsTheEntryWindowsDo) {
  const V _;
  const TArithmeticCase cases[] = {
      // quantity and unit price give the net price, the rate the VAT and the gross price
      {{3, 1500, _, 27, _, _}, {3, 1500, 4500, 27, 1215, 5715}},
      // the rate / 100 is formed first in long double: 58.5 comes out just above the half
      {{_, _, 325, 18, _, _}, {_, _, 325, 18, 59, 384}},
      {{1, 325, 7, 18, _, _}, {1, 325, 325, 18, 59, 384}},
      // VAT given: the rate and the gross price
      {{_, _, 1000, _, 270, _}, {_, _, 1000, 27, 270, 1270}},
      // gross given: the rate and the VAT
      {{_, _, 1000, _, _, 1180}, {_, _, 1000, 18, 180, 1180}},
      // a filled rate wins over a typed VAT and gross price
      {{_, _, 1000, 5, 270, 9999}, {_, _, 1000, 5, 50, 1050}},
      // halves to even: 250 at 1 % is 2.5
      {{_, _, 250, 1, _, _}, {_, _, 250, 1, 2, 252}},
      {{_, _, 350, 1, _, _}, {_, _, 350, 1, 4, 354}},
      // nothing to compute
      {{3, _, _, 27, 5, _}, {3, _, _, 27, 5, _}},
      // a zero net price derives nothing from the VAT or the gross price
      {{_, _, 0, _, 10, 20}, {_, _, 0, _, 10, 20}},
      {{_, _, 0, 27, _, _}, {_, _, 0, 27, 0, 0}},
  };
  for (const TArithmeticCase& c : cases) {
    TItemAmounts item = c.Given;
    CompleteItem(item);
    const auto text = [](const TItemAmounts& a) {
      std::string s;
      for (const V& v : {a.Quantity, a.UnitPrice, a.Net, a.Rate, a.Vat, a.Gross})
        s += (v ? std::to_string(*v) : std::string("-")) + " ";
      return s;
    };
    EXPECT_EQ(text(item), text(c.Expected)) << "given " << text(c.Given);
  }
}

TEST(ItemArithmetic, DoublePrecisionWouldRoundTheOtherWay) {
  // The reason for long double: in double, 325 x 0.18 is exactly the half, and goes to 58.
  EXPECT_EQ(325.0 * (18.0 / 100.0), 58.5);
  EXPECT_GT(325.0L * (18.0L / 100.0L), 58.5L);
}

class WorkingItems : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  static void Item(int number, int net) {
    components::TDozTable& t = *DataModule2->tbl_Szamla_tet_tmp;
    t.Append();
    t.FieldByName(u"TETSZ")->SetAsInteger(number);
    t.FieldByName(u"NETTAR")->SetAsInteger(net);
    t.FieldByName(u"AFA")->SetAsInteger(net / 4);
    t.FieldByName(u"BRAR")->SetAsInteger(net + net / 4);
    t.Post();
  }
  static void Link(int number, const String& film) {
    components::TDozTable& t = *DataModule2->tbl_Szamla_tet_ftars_tmp;
    t.Append();
    t.FieldByName(u"TETSZ")->SetAsInteger(number);
    t.FieldByName(u"TFILM")->SetAsString(film);
    t.Post();
  }
  static std::vector<String> Rows(components::TDozTable& t, const char16_t* second) {
    std::vector<String> rows;
    for (t.First(); !t.Eof(); t.Next())
      rows.push_back(t.FieldByName(u"TETSZ")->AsString() + u":" + t.FieldByName(second)->AsString());
    return rows;
  }
};

TEST_F(WorkingItems, DeletingItemTwoOfThreeMovesItemThreesLinksToTwo) {
  Item(1, 100);
  Item(2, 200);
  Item(3, 300);
  Link(1, u"A1");
  Link(2, u"B2");
  Link(3, u"C3");
  Link(3, u"D3");
  DeleteItem(*DataModule2->tbl_Szamla_tet_tmp, *DataModule2->tbl_Szamla_tet_ftars_tmp, 2);
  EXPECT_EQ(Rows(*DataModule2->tbl_Szamla_tet_tmp, u"NETTAR"), (std::vector<String>{u"1:100", u"2:300"}));
  std::vector<String> links = Rows(*DataModule2->tbl_Szamla_tet_ftars_tmp, u"TFILM");
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<String>{u"1:A1", u"2:C3", u"2:D3"}));
  EXPECT_FALSE(DataModule2->tbl_Szamla_tet_ftars_tmp->Filtered());
  const TInvoiceTotals totals = SumItems(*DataModule2->tbl_Szamla_tet_tmp);
  EXPECT_EQ(totals.Net, 400);
  EXPECT_EQ(totals.Vat, 25 + 75);
  EXPECT_EQ(totals.Gross, 500);
}

}  // namespace
}  // namespace lending
