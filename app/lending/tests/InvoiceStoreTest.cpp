// Storing invoices from the working tables: a new one, a refused second one of a stored key, a
// modification under a new supplier, a modification whose third write fails (rolled back), and
// the rows an invoice consists of.
#include "app/lending/InvoiceStore.h"

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "platform/runtime/Exceptions.h"
#include "app/lending/tests/LendingTestSupport.h"

namespace lending {
namespace {

using lendingtest::StoredRows;
using appbase::DataModule2;
using rtl::String;

// Fills the working item and link tables, calls StoreInvoice and compares what then stands in the
// three stored tables. A null old key means a new invoice, while a given one means that the
// invoice of that key is replaced by the header and the working rows. A successful store empties
// the working tables, so the next WorkItem calls start a fresh invoice; a refusal or an exception
// leaves them filled. Invoices, Items and Links give each row as its fields joined with slashes,
// which lets whole tables be compared at once.
class InvoiceStore : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
  static void WorkItem(int number, int quantity, int unitPrice, int rate) {
    // CompleteItem fills the blank amounts: 3 at 1500 with rate 27 gives net 4500, VAT 1215 and
    // gross 5715. The results are dereferenced below, so quantity, unit price and rate must all be
    // given.
    TItemAmounts amounts{quantity, unitPrice, {}, rate, {}, {}};
    CompleteItem(amounts);
    components::TDozTable& t = *DataModule2->tbl_Szamla_tet_tmp;
    t.Append();
    t.FieldByName(u"TETSZ")->SetAsInteger(number);
    t.FieldByName(u"MEGNEV")->SetAsString(u"tétel " + rtl::IntToStr(number));
    t.FieldByName(u"MENNY")->SetAsInteger(quantity);
    t.FieldByName(u"EGYSAR")->SetAsInteger(unitPrice);
    t.FieldByName(u"NETTAR")->SetAsInteger(static_cast<int32_t>(*amounts.Net));
    t.FieldByName(u"AFASZ")->SetAsInteger(rate);
    t.FieldByName(u"AFA")->SetAsInteger(static_cast<int32_t>(*amounts.Vat));
    t.FieldByName(u"BRAR")->SetAsInteger(static_cast<int32_t>(*amounts.Gross));
    t.Post();
  }
  static void WorkLink(int number, const String& film) {
    components::TDozTable& t = *DataModule2->tbl_Szamla_tet_ftars_tmp;
    t.Append();
    t.FieldByName(u"TETSZ")->SetAsInteger(number);
    t.FieldByName(u"TFILM")->SetAsString(film);
    t.Post();
  }
  static TInvoiceHeader Header(const String& supplier, const String& number) {
    TInvoiceHeader h;
    h.Key = {supplier, number};
    h.PaymentMethod = u"Készpénz";
    // A date left empty is the mask with blanks; StoreInvoice accepts it, and the invoice date is
    // stored as it stands.
    h.InvoiceDate = h.PerformanceDate = h.PaymentDeadline = u"    .  .  ";
    return h;
  }
  static std::vector<String> Invoices() {
    return StoredRows(*DataModule2->tbl_Szamla, {u"SZALL", u"SZLASZ", u"SUMNETT", u"SUMAFA", u"SUMBR", u"SZLAKELET"});
  }
  static std::vector<String> Items() { return StoredRows(*DataModule2->tbl_Szamla_tet, {u"SZALL", u"SZLASZ", u"TETSZ", u"NETTAR"}); }
  static std::vector<String> Links() { return StoredRows(*DataModule2->tbl_Szamla_tet_ftars, {u"SZALL", u"SZLASZ", u"TETSZ", u"TFILM"}); }
  void StoreFirst() {
    WorkItem(1, 3, 1500, 27);
    WorkItem(2, 1, 325, 18);
    WorkItem(3, 1, 100, 0);
    WorkLink(1, u"A1");
    WorkLink(3, u"A3");
    // ASSERT_EQ leaves StoreFirst only, so a calling test would go on after a failure here.
    ASSERT_EQ(StoreInvoice(Header(u"Videoland", u"S-1"), std::nullopt), TStoreResult::Stored);
  }
};

TEST_F(InvoiceStore, ANewInvoiceStoresItsTotalsItemsAndLinks) {
  WorkItem(1, 3, 1500, 27);
  WorkItem(2, 1, 325, 18);
  WorkLink(2, u"A2");
  ASSERT_EQ(StoreInvoice(Header(u"Videoland", u"S-1"), std::nullopt), TStoreResult::Stored);
  // Net 4500 + 325 = 4825, VAT 1215 + 59 = 1274, gross 5715 + 384 = 6099.
  EXPECT_EQ(Invoices(), (std::vector<String>{u"Videoland/S-1/4825/1274/6099/    .  .  "}));
  EXPECT_EQ(Items(), (std::vector<String>{u"Videoland/S-1/1/4500", u"Videoland/S-1/2/325"}));
  EXPECT_EQ(Links(), (std::vector<String>{u"Videoland/S-1/2/A2"}));
  EXPECT_EQ(DataModule2->tbl_Szamla_tet_tmp->RecordCount(), 0);
  EXPECT_EQ(DataModule2->tbl_Szamla_tet_ftars_tmp->RecordCount(), 0);
}

TEST_F(InvoiceStore, ASecondInvoiceOfAStoredKeyIsRefusedAndWritesNothing) {
  StoreFirst();
  WorkItem(1, 1, 999, 27);
  EXPECT_EQ(StoreInvoice(Header(u"Videoland", u"S-1"), std::nullopt), TStoreResult::KeyExists);
  EXPECT_EQ(Items().size(), 3u);
  EXPECT_EQ(Invoices().size(), 1u);
  EXPECT_EQ(DataModule2->tbl_Szamla_tet_tmp->RecordCount(), 1) << "the entries stay";
}

TEST_F(InvoiceStore, AChangedSupplierLeavesNoRowOfTheOldKey) {
  StoreFirst();
  WorkItem(1, 2, 100, 27);
  WorkLink(1, u"A1");
  // The old key names the rows to remove and the header's key the rows to write; the three old
  // items give way to one of 2 x 100 = 200 with VAT 54.
  ASSERT_EQ(StoreInvoice(Header(u"Mozi Kft", u"S-1"), TInvoiceKey{u"Videoland", u"S-1"}), TStoreResult::Stored);
  EXPECT_EQ(Invoices(), (std::vector<String>{u"Mozi Kft/S-1/200/54/254/    .  .  "}));
  EXPECT_EQ(Items(), (std::vector<String>{u"Mozi Kft/S-1/1/200"}));
  EXPECT_EQ(Links(), (std::vector<String>{u"Mozi Kft/S-1/1/A1"}));
}

TEST_F(InvoiceStore, AModificationWhoseThirdWriteFailsLeavesTheInvoiceAsItWas) {
  StoreFirst();
  const auto invoices = Invoices();
  const auto items = Items();
  const auto links = Links();
  WorkItem(1, 2, 100, 27);
  WorkItem(2, 2, 200, 27);
  int writes = 0;
  // The hook sits on the item table and does not count the header, so a count of 2 is the second
  // item and the third write overall.
  DataModule2->tbl_Szamla_tet->BeforePost = [&](data::TDataSet*) {
    if (++writes == 2) throw rtl::EDatabaseError(u"disk full");  // header, item 1, item 2
  };
  // Both keys are the same here, and storing an invoice over itself is not refused as KeyExists.
  EXPECT_THROW(StoreInvoice(Header(u"Videoland", u"S-1"), TInvoiceKey{u"Videoland", u"S-1"}), rtl::EDatabaseError);
  DataModule2->tbl_Szamla_tet->BeforePost = nullptr;
  EXPECT_EQ(Invoices(), invoices);
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(Links(), links);
  EXPECT_FALSE(DataModule2->DozDatabase1->InTransaction());
  EXPECT_EQ(DataModule2->tbl_Szamla_tet_tmp->RecordCount(), 2) << "the modification stays in the working tables";
}

TEST_F(InvoiceStore, DeletingAnInvoiceRemovesExactlyItsRows) {
  StoreFirst();
  WorkItem(1, 1, 50, 27);
  WorkLink(1, u"B1");
  ASSERT_EQ(StoreInvoice(Header(u"Mozi Kft", u"M-9"), std::nullopt), TStoreResult::Stored);
  const size_t before = Invoices().size() + Items().size() + Links().size();
  const String filter = InvoiceKeyFilter({u"Videoland", u"S-1"});
  for (components::TDozTable* t : {DataModule2->tbl_Szamla, DataModule2->tbl_Szamla_tet, DataModule2->tbl_Szamla_tet_ftars})
    DeleteWhere(*t, filter);
  // StoreFirst stored 1 + 3 + 2 = 6 rows; the 3 rows of Mozi Kft remain.
  EXPECT_EQ(before - (Invoices().size() + Items().size() + Links().size()), 6u);
  EXPECT_EQ(Items(), (std::vector<String>{u"Mozi Kft/M-9/1/50"}));
}

TEST(InvoiceKey, QuotesAreDoubledInTheFilter) {
  EXPECT_EQ(InvoiceKeyFilter({u"O'Hara", u"1"}), u"SZALL='O''Hara' and SZLASZ='1'");
}

}  // namespace
}  // namespace lending
