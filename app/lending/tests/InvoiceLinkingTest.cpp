// The linking window driven headless over one working item of gross price 5000: films linked
// with their purchase prices summed against it, a whole-title match within the invoice, a film
// of a stored link refused, an empty choice ignored, the reset; opened from the entry window's
// item menu; and drawn offscreen.
#include "app/lending/InvoiceLinking.h"

#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/lending/InvoiceWindows.h"
#include "components/DozTable.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "app/lending/tests/LendingTestSupport.h"

namespace lending {
namespace {
using appbase::DataModule2;
using ui::TTestPlatform;

// Drives the linking window over working items and checks the running sum, the count and the rows
// written to the working link table. SetUp stores three films and two items, and
// ShowForCurrentItem opens the window for whichever item is current in tbl_Szamla_tet_tmp, so the
// cursor must be set before the window is opened. Handlers registered with Driver.OnWindow use
// Choose and button clicks while the window is open and read the result through Shown, whereas
// WorkLinks reads the table itself, independent of the filter the window puts on it.
constexpr char16_t kRefused[] = u"Ez a film már lett társítva számlához !!!";
constexpr char16_t kLinkCaption[] = u"Számla tétel film (ek)-hez társítása:";

using lendingtest::Add;

class InvoiceLinking : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    // 2000 + 3000 is exactly the item's gross price of 5000, which gives the = sign, and Summer is
    // the beginning of Summer Rain, so a match on part of a title would refuse it.
    for (const auto& [title, price] : {std::pair{u"Summer Rain", u"2000"}, {u"Summer", u"3000"}, {u"Casablanca", u"1000"}})
      Add(*DataModule2->tbl_F_Data, {{u"CIM", title}, {u"BAR", price}});
    // The items are alike except for TETSZ and CIKKSZ, so C-1 or C-2 in the window tells which
    // item it was opened for.
    for (const char16_t* number : {u"1", u"2"})
      Add(*DataModule2->tbl_Szamla_tet_tmp, {{u"TETSZ", number}, {u"CIKKSZ", u"C-" + String(number)}, {u"MEGNEV", u"DVD"},
                                             {u"MENNY", u"2"}, {u"EGYSAR", u"1969"}, {u"NETTAR", u"3938"},
                                             {u"AFASZ", u"27"}, {u"AFA", u"1062"}, {u"BRAR", u"5000"}, {u"MEGJ", u"m"}});
    // Adding rows moves the cursor, so item 1 is made current for the tests that open the window
    // directly.
    DataModule2->tbl_Szamla_tet_tmp->First();
    Linking = new TForm54(ui::Application);
  }
  void Choose(const String& title) {
    const auto items = Linking->DBLookupComboBox1->Items();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Text == title) return Linking->DBLookupComboBox1->UserSelect(static_cast<int>(i));
    ADD_FAILURE() << "no film " << rtl::ToUtf8(title);
  }
  // The item's sum, sign and count as shown: "5000 > 2000 (1)".
  String Shown() const {
    return Linking->StaticText2->Caption() + u" " + Linking->StaticText3->Caption() + u" " +
           Linking->StaticText5->Caption() + u" (" + Linking->Label2->Caption() + u")";
  }
  static std::vector<String> WorkLinks() {
    components::TDozTable& work = *DataModule2->tbl_Szamla_tet_ftars_tmp;
    // The window filters this table to its item; the filter is lifted to see the other items'
    // links too, and the flag is put back because a test checks it after this call.
    const bool filtered = work.Filtered();
    work.SetFiltered(false);
    std::vector<String> rows;
    for (work.First(); !work.Eof(); work.Next())
      rows.push_back(work.FieldByName(u"TETSZ")->AsString() + u"/" + work.FieldByName(u"TFILM")->AsString());
    work.SetFiltered(filtered);
    return rows;
  }
  TForm54* Linking;
};

TEST_F(InvoiceLinking, FilmsAreSummedAgainstTheGrossPriceAndMatchedByWholeTitle) {
  // This link belongs to another invoice in the stored table and has the same item number as the
  // working item, so the later refusal of Casablanca comes from the stored links and not from the
  // working ones.
  Add(*DataModule2->tbl_Szamla_tet_ftars, {{u"SZALL", u"Mozi"}, {u"SZLASZ", u"M-1"}, {u"TETSZ", u"1"}, {u"TFILM", u"Casablanca"}});
  Driver.OnWindow(u"Form54", [&](ui::TCustomForm& f) {
    EXPECT_EQ(Shown(), u"5000 > 0 (0)");
    EXPECT_EQ(Linking->ItemEdits[0]->Text(), u"C-1");
    EXPECT_EQ(Linking->ItemEdits[8]->Text(), u"m");
    TTestPlatform::Click(*Linking->BitBtn2);  // no film chosen: nothing happens
    EXPECT_EQ(Shown(), u"5000 > 0 (0)");
    Choose(u"Summer Rain");
    TTestPlatform::Click(*Linking->BitBtn2);
    EXPECT_EQ(Shown(), u"5000 > 2000 (1)");
    EXPECT_EQ(Linking->DBGrid1->RowCount(), 1);
    Choose(u"Summer");  // begins the linked title, but is another film
    TTestPlatform::Click(*Linking->BitBtn2);
    EXPECT_EQ(Shown(), u"5000 = 5000 (2)");
    EXPECT_EQ(Linking->DBGrid1->RowCount(), 2);
    EXPECT_EQ(Linking->DBGrid1->CellText(1, 1), u"Summer");
    Driver.AnswerBox(ui::IDOK);
    Choose(u"Summer Rain");
    TTestPlatform::Click(*Linking->BitBtn2);
    Driver.AnswerBox(ui::IDOK);
    Choose(u"Casablanca");  // linked by a stored invoice
    TTestPlatform::Click(*Linking->BitBtn2);
    // Adding either refused film would have changed the sum: Summer Rain to 7000, Casablanca to
    // 6000.
    EXPECT_EQ(Shown(), u"5000 = 5000 (2)");
    f.Close();
  });
  Linking->ShowForCurrentItem();
  // Exactly two boxes: the click without a chosen film raised none.
  ASSERT_EQ(Driver.Boxes().size(), 2u);
  for (const auto& box : Driver.Boxes()) EXPECT_EQ(box, (TTestPlatform::TBox{kRefused, kLinkCaption, ui::MB_OK}));
  EXPECT_EQ(WorkLinks(), (std::vector<String>{u"1/Summer Rain", u"1/Summer"}));
  EXPECT_TRUE(DataModule2->tbl_Szamla_tet_ftars_tmp->Filtered()) << "left filtered to the item";
  EXPECT_FALSE(DataModule2->tbl_Szamla_tet_ftars->Filtered()) << "the stored links' flag put back";
}

TEST_F(InvoiceLinking, PreparationCountsTheItemsOwnLinksAndTheResetRemovesThem) {
  // Item 1 has Summer at 3000 and Gone, which has no film row, hence 3000 with a count of 2; the
  // 2000 of Summer Rain belongs to item 2 and stays out of the sum.
  for (const auto& [item, film] : {std::pair{u"1", u"Summer"}, {u"2", u"Summer Rain"}, {u"1", u"Gone"}})
    Add(*DataModule2->tbl_Szamla_tet_ftars_tmp, {{u"TETSZ", item}, {u"TFILM", film}});
  Driver.OnWindow(u"Form54", [&](ui::TCustomForm& f) {
    EXPECT_EQ(Shown(), u"5000 > 3000 (2)") << "a film no longer stored adds nothing";
    Driver.AnswerBox(ui::IDNO);
    TTestPlatform::Click(*Linking->BitBtn3);
    EXPECT_EQ(Shown(), u"5000 > 3000 (2)");
    Driver.AnswerBox(ui::IDYES);
    TTestPlatform::Click(*Linking->BitBtn3);
    EXPECT_EQ(Shown(), u"5000 > 0 (0)");
    f.Close();
  });
  Linking->ShowForCurrentItem();
  EXPECT_EQ(Driver.Boxes().back(),
            (TTestPlatform::TBox{u"A számla tételhez társított film adatok el fognak veszni ! Biztosan folytatja ?",
                                 u"Adatok elvetése:", ui::MB_YESNO}));
  // The reset deletes the current item's links alone; item 2 keeps its own.
  EXPECT_EQ(WorkLinks(), (std::vector<String>{u"2/Summer Rain"}));
}

TEST_F(InvoiceLinking, TheEntryWindowsItemMenuOpensItForTheCurrentItem) {
  auto* entry = new TForm53(ui::Application);
  Driver.OnWindow(u"Form53", [&](ui::TCustomForm& f) {
    // The entry window keeps rows an earlier run left: item 2 is made current.
    DataModule2->tbl_Szamla_tet_tmp->Last();
    entry->PopupMenu1->Popup(0, 0);
    ASSERT_TRUE(entry->FilmItem->Enabled());
    entry->FilmItem->UserClick();
    f.Close();
  });
  Driver.OnWindow(u"Form54", [&](ui::TCustomForm& f) {
    // C-2 shows that the window follows the cursor as moved in the entry window's handler, and not
    // the item 1 set in SetUp.
    EXPECT_EQ(Linking->ItemEdits[0]->Text(), u"C-2");
    Choose(u"Summer");
    TTestPlatform::Click(*Linking->BitBtn2);
    EXPECT_EQ(WorkLinks(), (std::vector<String>{u"2/Summer"}));
    f.Close();
  });
  entry->ShowModal();
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{u"Form53", u"Form54"}));
}

TEST_F(InvoiceLinking, TheWindowIsDrawnWithItsTextsAndLinks) {
  ui::qt::EnsureApplication(true);
  Driver.PeerFactory = ui::qt::QtPeerFactory;
  Driver.OnWindow(u"Form54", [&](ui::TCustomForm& f) {
    // A film is linked before the grab so that there is a sum of 2000 and a grid row to draw.
    Choose(u"Summer Rain");
    TTestPlatform::Click(*Linking->BitBtn2);
    const ui::qt::TScreenshot shot = ui::qt::Grab(f);
    EXPECT_FALSE(shot.IsFlat());
    for (const char16_t* text : {u"Társít", u"Alaphelyzet", u"Befejezés", u" Számla tétel adatai ", u"Társítandó film",
                                 u"Számla tétel bruttó ára:", u"Társított filmek beszerzési ára:", u"5000", u"2000",
                                 u"Summer Rain", u"C-1"}) {
      bool found = false;
      for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text.find(text) != String::npos;
      EXPECT_TRUE(found) << rtl::ToUtf8(text);
    }
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR"))
      shot.SavePng(rtl::FromUtf8(std::string(dir) + "/tform54.png"));
    f.Close();
  });
  Linking->ShowForCurrentItem();
}

}  // namespace
}  // namespace lending
