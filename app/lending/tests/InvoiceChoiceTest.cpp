// The invoice search dialogs (for modification and for deletion) and the deletion window driven
// headless over two stored invoices: the search by number, the empty table refused under each
// dialog's caption, the deletion of exactly the invoice's header, items and links with the
// tables' filters and index given back, a deletion that fails midway changing nothing, leaving
// without deleting; and the dialog and the deletion window drawn offscreen.
#include <cstdlib>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "app/lending/InvoiceDeletion.h"
#include "app/lending/InvoiceSearch.h"
#include "app/lending/InvoiceWindows.h"
#include "components/DozTable.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "app/lending/tests/LendingTestSupport.h"

namespace lending {
namespace {
using appbase::DataModule2;
using components::TDozTable;
using ui::TTestPlatform;

using lendingtest::Add;
using lendingtest::StoredRows;

// Runs the invoice dialogs and the windows they lead to against the shared tables of DataModule2,
// without a user. A typical test stores invoices with AddInvoice, gives the tables recognisable
// settings with SetEarlierViews and registers a handler per window name with Driver.OnWindow. The
// handlers must be registered before ShowModal, because that call returns only after the modal
// window has ended; they type, click and read the controls while it is up. Afterwards the stored
// rows and the table settings are compared with the earlier ones.
class InvoiceChoice : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
    Search = new TForm57(ui::Application);
    Modify = new TForm55(ui::Application);
    Deletion = new TForm58(ui::Application);
    Editing = new TForm56(ui::Application);
  }
  // Adds 1 + items + links rows to the count of Stored. The header sums stay 300, 81 and 381
  // whatever the item count; they agree with the items' net prices of 100 only when there are
  // three items.
  static void AddInvoice(const String& supplier, const String& number, int items, int links) {
    Add(*DataModule2->tbl_Szamla, {{u"SZALL", supplier}, {u"ADOSZ", u"12345678-1-42"}, {u"TELEP", u"Budapest"},
                                   {u"SZLASZ", number}, {u"SZLAKELET", u"2014.01.10"}, {u"FIZMOD", u"Készpénz"},
                                   {u"KERESKAZ", u"K-" + number}, {u"SUMNETT", u"300"}, {u"SUMAFA", u"81"},
                                   {u"SUMBR", u"381"}});
    for (int i = 1; i <= items; ++i)
      Add(*DataModule2->tbl_Szamla_tet, {{u"SZALL", supplier}, {u"SZLASZ", number}, {u"TETSZ", rtl::IntToStr(i)},
                                         {u"MEGNEV", u"DVD " + rtl::IntToStr(i)}, {u"NETTAR", u"100"}});
    for (int i = 1; i <= links; ++i)
      Add(*DataModule2->tbl_Szamla_tet_ftars, {{u"SZALL", supplier}, {u"SZLASZ", number}, {u"TETSZ", rtl::IntToStr(i)},
                                               {u"TFILM", number + u" film " + rtl::IntToStr(i)}});
  }
  // The count must not depend on the current views: with the link filter TETSZ=2 switched on, both
  // links of an invoice still have to be counted.
  static size_t Stored() {
    return StoredRows(*DataModule2->tbl_Szamla, {u"SZALL"}).size() + StoredRows(*DataModule2->tbl_Szamla_tet, {u"SZALL"}).size() +
           StoredRows(*DataModule2->tbl_Szamla_tet_ftars, {u"SZALL"}).size();
  }
  // Earlier settings of the shared tables that the windows must give back.
  static void SetEarlierViews() {
    // This index differs from SZLASZ, which the search dialog selects, so an index that is not put
    // back shows up in ExpectEarlierViews.
    DataModule2->tbl_Szamla->SetIndexName(u"SZALL");
    DataModule2->tbl_Szamla_tet->SetFilterText(u"TETSZ=1");
    // The items keep a filter text with the flag off, while the links below have both set;
    // switching the flag on whenever there is a text would fail for the items.
    DataModule2->tbl_Szamla_tet->SetFiltered(false);
    DataModule2->tbl_Szamla_tet_ftars->SetFilterText(u"TETSZ=2");
    DataModule2->tbl_Szamla_tet_ftars->SetFiltered(true);
  }
  static void ExpectEarlierViews() {
    EXPECT_EQ(DataModule2->tbl_Szamla->IndexName(), u"SZALL");
    EXPECT_EQ(DataModule2->tbl_Szamla_tet->Filter(), u"TETSZ=1");
    EXPECT_FALSE(DataModule2->tbl_Szamla_tet->Filtered());
    EXPECT_EQ(DataModule2->tbl_Szamla_tet_ftars->Filter(), u"TETSZ=2");
    EXPECT_TRUE(DataModule2->tbl_Szamla_tet_ftars->Filtered());
  }
  TForm57* Search;
  TForm55* Modify;
  TForm58* Deletion;
  TForm56* Editing;
};

TEST_F(InvoiceChoice, DeletingAnInvoiceOfThreeItemsAndTwoLinksRemovesExactlySixRows) {
  AddInvoice(u"Videoland", u"S-1", 3, 2);
  AddInvoice(u"Mozi", u"A-9", 1, 1);
  SetEarlierViews();
  // Videoland's invoice has 1 + 3 + 2 = 6 rows and Mozi's 1 + 1 + 1 = 3, so this is 9 and 3 must
  // remain.
  const size_t before = Stored();
  Driver.OnWindow(u"Form57", [&](ui::TCustomForm& f) {
    EXPECT_EQ(DataModule2->tbl_Szamla->IndexName(), u"SZLASZ");
    TTestPlatform::Type(*Search->Edit1, u"R");  // the first number not less than "R"
    EXPECT_EQ(DataModule2->tbl_Szamla->FieldByName(u"SZLASZ")->AsString(), u"S-1");
    TTestPlatform::Click(*Search->BitBtn2);
    f.Close();
  });
  Driver.OnWindow(u"Form58", [&](ui::TCustomForm&) {
    EXPECT_EQ(Deletion->Label2->Caption(), u"2");
    EXPECT_EQ(Deletion->Edits[0]->Text(), u"Videoland");
    EXPECT_EQ(Deletion->Edits[7]->Text(), u"S-1");
    EXPECT_EQ(Deletion->Edits[14]->Text(), u"K-S-1");
    EXPECT_EQ(Deletion->Label22->Caption(), u"381");
    // While the window is open both tables are filtered to the chosen invoice: 3 of the 4 stored
    // items and 2 of the 3 links pass.
    EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_Szamla_tet), 3);
    EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_Szamla_tet_ftars), 2);
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*Deletion->BitBtn2);
    EXPECT_EQ(Deletion->Label2->Caption(), u"1");
    EXPECT_EQ(Deletion->Edits[0]->Text(), u"");
  });
  Search->ShowModal();
  EXPECT_EQ(Driver.Boxes().back(),
            (TTestPlatform::TBox{u"A számla adatainak törlése megtörtént !!!", u"Számla adatok törlése:", ui::MB_OK}));
  EXPECT_EQ(before - Stored(), 6u);
  EXPECT_EQ(StoredRows(*DataModule2->tbl_Szamla_tet, {u"SZALL", u"TETSZ"}), (std::vector<String>{u"Mozi/1"}));
  EXPECT_EQ(StoredRows(*DataModule2->tbl_Szamla_tet_ftars, {u"TFILM"}), (std::vector<String>{u"A-9 film 1"}));
  ExpectEarlierViews();
}

TEST_F(InvoiceChoice, ADeletionFailingMidwayOrLeftUndoneChangesNothing) {
  AddInvoice(u"Videoland", u"S-1", 2, 2);
  SetEarlierViews();
  const auto links = StoredRows(*DataModule2->tbl_Szamla_tet_ftars, {u"SZALL", u"TETSZ", u"TFILM"});
  // The window is opened here without the search dialog and works on the current record of
  // tbl_Szamla, so the cursor has to stand on the invoice first.
  DataModule2->tbl_Szamla->First();
  int deleted = 0;
  // The hook lets the first link go and throws on the second, so a row is already deleted when the
  // failure comes; only undoing that deletion brings back all 1 + 2 + 2 = 5 rows.
  DataModule2->tbl_Szamla_tet_ftars->BeforeDelete = [&](data::TDataSet*) {
    if (++deleted == 2) throw rtl::EDatabaseError(u"disk full");
  };
  Driver.OnWindow(u"Form58", [&](ui::TCustomForm& f) {
    // The handler is called directly so that the exception arrives at EXPECT_THROW; no box answer
    // is queued, as the completion message is not reached.
    EXPECT_THROW(Deletion->BitBtn2Click(Deletion->BitBtn2), rtl::EDatabaseError);
    f.Close();
  });
  Deletion->ShowModal();
  // The hook refers to the local counter, so it must be off before the test body ends.
  DataModule2->tbl_Szamla_tet_ftars->BeforeDelete = nullptr;
  EXPECT_EQ(Stored(), 5u);
  EXPECT_EQ(StoredRows(*DataModule2->tbl_Szamla_tet_ftars, {u"SZALL", u"TETSZ", u"TFILM"}), links);
  EXPECT_FALSE(DataModule2->DozDatabase1->InTransaction());
  Driver.OnWindow(u"Form58", [&](ui::TCustomForm&) { TTestPlatform::Click(*Deletion->BitBtn1); });
  Deletion->ShowModal();
  EXPECT_FALSE(Deletion->Showing());
  EXPECT_EQ(Stored(), 5u);
  ExpectEarlierViews();
}

TEST_F(InvoiceChoice, EachDialogRefusesAnEmptyTableUnderItsCaption) {
  const std::pair<TInvoiceSearchForm*, const char16_t*> dialogs[] = {{Modify, u"Számla módosítás:"},
                                                                     {Search, u"Számla törlés:"}};
  for (const auto& [dialog, caption] : dialogs) {
    Driver.OnWindow(dialog->Name(), [&](ui::TCustomForm& f) {
      Driver.AnswerBox(ui::IDOK);
      dialog->DBGrid1->UserDblClick();
      f.Close();
    });
    dialog->ShowModal();
    EXPECT_EQ(Driver.Boxes().back(), (TTestPlatform::TBox{u"Üres a számla adatbázis !!!", caption, ui::MB_OK}));
  }
  // Neither Form56 nor Form58 is in the list, so a refused choice opens no further window.
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{u"Form55", u"Form57"}));
}

TEST_F(InvoiceChoice, TheModificationDialogOpensTheChosenInvoiceAndKeepsItWhenLeft) {
  AddInvoice(u"Videoland", u"S-1", 2, 1);
  AddInvoice(u"Mozi", u"A-9", 1, 0);
  SetEarlierViews();
  Driver.OnWindow(u"Form55", [&](ui::TCustomForm& f) {
    TTestPlatform::Type(*Modify->Edit1, u"S");
    TTestPlatform::Click(*Modify->BitBtn2);
    EXPECT_EQ(appbase::PassingCount(*DataModule2->tbl_Szamla), 2) << "the invoice filter is given back";
    f.Close();
  });
  Driver.OnWindow(u"Form56", [&](ui::TCustomForm& f) {
    EXPECT_EQ(Editing->Edit7->Text(), u"S-1");
    EXPECT_EQ(Editing->Label30->Caption(), u"2");
    f.Close();
  });
  Modify->ShowModal();
  // (1 + 2 + 1) + (1 + 1 + 0) = 6: opening and closing the editing window removes no row.
  EXPECT_EQ(Stored(), 6u);
  ExpectEarlierViews();
}

TEST_F(InvoiceChoice, TheDialogAndTheDeletionWindowAreDrawnWithTheirTexts) {
  ui::qt::EnsureApplication(true);
  Driver.PeerFactory = ui::qt::QtPeerFactory;
  AddInvoice(u"Videoland", u"S-1", 2, 1);
  auto check = [](ui::TCustomForm& f, const char* file, std::initializer_list<const char16_t*> texts) {
    const ui::qt::TScreenshot shot = ui::qt::Grab(f);
    EXPECT_FALSE(shot.IsFlat()) << file;
    for (const char16_t* text : texts) {
      bool found = false;
      // A text counts as found when it is part of a peer's text, so S-1 is also met by K-S-1; the
      // check does not tell which control shows it.
      for (const ui::qt::TDrawnPeer& peer : shot.Peers) found = found || peer.Text.find(text) != String::npos;
      EXPECT_TRUE(found) << file << ": " << rtl::ToUtf8(text);
    }
    if (const char* dir = std::getenv("DOZ_SCREENSHOT_DIR")) shot.SavePng(rtl::FromUtf8(std::string(dir) + "/" + file));
  };
  Driver.OnWindow(u"Form57", [&](ui::TCustomForm& f) {
    check(f, "tform57.png", {u"Törlés", u"Befejezés", u"Számla szám", u"Bruttó ár összesen", u"Videoland", u"S-1"});
    TTestPlatform::Click(*Search->BitBtn2);
    f.Close();
  });
  Driver.OnWindow(u"Form58", [&](ui::TCustomForm& f) {
    // The invoice has two items of net 100, yet 381 is expected: the sum comes from the header
    // row, not from the items.
    check(f, "tform58.png", {u"Tárolt számla adatok száma", u" Szállító adatok ", u"Kereskedő azonosító",
                             u" Számla tételekhez társított könyvek ", u"Bruttó összesen:", u"381", u"DVD 2",
                             u"S-1 film 1"});
    f.Close();
  });
  Search->ShowModal();
}

}  // namespace
}  // namespace lending
