// Customers and orders of a managed database through the flat interface alone: the foreign key's
// refusals and cascades as the interface reports them, a column renamed under an open cursor, and
// a commit refused for an extra read lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using interfacetest::Field;
using interfacetest::Put;
using interfacetest::RecordImage;

// Field numbers in an order record start at 1, and the record id takes 1. The rename test gives
// the third column another name but leaves its place alone, so kPrice also finds Amount.
constexpr int16_t kCustId = 2, kPrice = 3;

// The checks read column 3 of the orders: "Price > 0", or "Amount > 0" after the rename.
class ManagedOrdersFixture : public interfacetest::ManagedDatabaseFixture {
 protected:
  ManagedOrdersFixture() : ManagedDatabaseFixture("dozdonewhendef") {}
  // Asks the session for an existing handle first and opens the table only when that lookup gives
  // nothing positive, so a table already open keeps its handle.
  int16_t Opened(const char16_t* Name) {
    const int16_t Hdl = DozSessFindRltnHdl(Sess, Name);
    return Hdl > 0 ? Hdl : DozSessOpenTable(Sess, Name, u"", 15, true, false);
  }
  // Customers (record id, Name, primary key) and Orders (record id, CustId, Price) with an
  // unnamed foreign key of the given rules and the check "Price > 0"; both opened, each with a
  // cursor.
  void Build(int16_t Rules) {
    TDozFieldSpec CustomerFields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 30)};
    TDozKeySpec Key{};
    Key.IsPrimaryKey = true;
    Put(Key.Fields, u"Id");
    // Customers has to exist and be open before Orders is created, because the rule passed with
    // Orders names Customers as its master table and the primary key column Id as the master's
    // index.
    ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Customers"), u"", 2, CustomerFields, 1, &Key, 0, nullptr, 0, nullptr), 0)
        << LastError();
    Customers = Opened(u"Customers");
    ASSERT_GT(Customers, 0) << LastError();
    // Orders gets no key of its own here (0, nullptr). It does get one check and one foreign key,
    // each passed as a count followed by a pointer.
    ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Orders"), u"", 3, OrderFields, 0, nullptr, 1, &PriceCheck, 1,
                                 &Rule(Rules)),
              0)
        << LastError();
    Orders = Opened(u"Orders");
    ASSERT_GT(Orders, 0) << LastError();
    CustomerCursor = DozTableCreate(Customers, u"customers");
    OrderCursor = DozTableCreate(Orders, u"orders");
    ASSERT_GT(CustomerCursor, 0);
    ASSERT_GT(OrderCursor, 0);
  }
  // Fills a member and returns a reference to it, so that callers can write &Rule(...) inside an
  // argument list and the pointer outlives the call. A second call overwrites what the first one
  // returned.
  const TDozIntegrityRuleSpec& Rule(int16_t Rules) {
    FRule = TDozIntegrityRuleSpec{};
    Put(FRule.MasterTable, u"Customers");
    Put(FRule.MasterIndexSpec, u"Id");
    Put(FRule.IndexSpec, u"CustId");
    // One value serves both updates and deletes: with traCascade the orders go along with their
    // customer, with traNone deleting the customer is refused.
    FRule.UpdateAction = static_cast<TDozReferentialAction>(Rules);
    FRule.DeleteAction = static_cast<TDozReferentialAction>(Rules);
    return FRule;
  }
  // Appends a customer; its record id.
  int32_t AddCustomer() {
    // No field is filled in before the confirmation. The record is read back afterwards because
    // the caller needs the id the new customer received, found in field 1.
    RecordImage Image(CustomerCursor);
    EXPECT_EQ(DozTableAppend(CustomerCursor), 0);
    EXPECT_EQ(DozTableAppendConfirm(CustomerCursor), 0) << LastError();
    EXPECT_EQ(DozTableGetRecord(CustomerCursor, Image.Data(), 0), 0);
    return Image.Int32At(1);
  }
  // Appends an order (CustId 0: null); the confirmation's answer.
  int16_t AddOrder(int32_t CustId, int32_t Price) {
    RecordImage Image(OrderCursor);
    EXPECT_EQ(DozTableAppend(OrderCursor), 0);
    // The image is loaded from the freshly appended record, so that writing it back changes CustId
    // and Price and leaves the other bytes as the append set them.
    EXPECT_EQ(DozTableGetRecord(OrderCursor, Image.Data(), 0), 0);
    Image.SetInt32(kCustId, CustId, CustId == 0);
    Image.SetInt32(kPrice, Price);
    EXPECT_EQ(DozTableSetRecord(OrderCursor, Image.Data(), 0), 0);
    const int16_t Result = DozTableAppendConfirm(OrderCursor);
    // A refused confirmation leaves the append pending. Cancelling it frees the cursor, so a test
    // can go on with the next AddOrder after an expected refusal.
    if (Result < 0) DozTableAppendCancel(OrderCursor);
    return Result;
  }
  // Moves the customers' cursor onto that customer.
  void GoToCustomer(int32_t Id) {
    RecordImage Image(CustomerCursor);
    // A negative record number ends the walk. Returning from inside the loop is what leaves the
    // cursor standing on the customer found, which the delete that follows depends on.
    for (int32_t R = DozTableFirst(CustomerCursor); R >= 0; R = DozTableMoveBy(CustomerCursor, 1)) {
      ASSERT_EQ(DozTableGetRecord(CustomerCursor, Image.Data(), 0), 0);
      if (Image.Int32At(1) == Id) return;
    }
    FAIL() << "no customer " << Id;
  }

  int16_t Customers = 0, Orders = 0, CustomerCursor = 0, OrderCursor = 0;
  TDozFieldSpec OrderFields[3] = {Field(u"Id", kColumnTypeRecordId), Field(u"CustId", kColumnTypeInteger, 0, 0x20),
                                  Field(u"Price", kColumnTypeInteger)};
  // A lambda called on the spot, because Put needs an existing object to write the condition into.
  TDozCheckSpec PriceCheck = [] {
    TDozCheckSpec Check{};
    Put(Check.SearchCondition, u"Price > 0");
    return Check;
  }();
  TDozIntegrityRuleSpec FRule{};
};

TEST_F(ManagedOrdersFixture, UnknownCustomerGives25AndNullCustomerPasses) {
  Build(traCascade);
  const int32_t Ann = AddCustomer();
  // Ann is the sole customer, so Ann + 5 is an id that no customer has. The price 10 passes the
  // check, which leaves the foreign key as the reason for the refusal.
  EXPECT_EQ(AddOrder(Ann + 5, 10), -25);
  EXPECT_EQ(LastCode(), -179);
  EXPECT_EQ(AddOrder(0, 10), 0) << LastError();
  EXPECT_EQ(AddOrder(Ann, 10), 0) << LastError();
  // Two orders remain, the one with a null customer and Ann's. The refused one was cancelled in
  // AddOrder and left no record.
  EXPECT_EQ(DozRltnRecordCount(Orders), 2);
}

TEST_F(ManagedOrdersFixture, DeletingACustomerRemovesItsFiveOrders) {
  Build(traCascade);
  const int32_t Ann = AddCustomer();
  const int32_t Bob = AddCustomer();
  for (int32_t Price = 1; Price <= 5; ++Price) ASSERT_EQ(AddOrder(Ann, Price), 0) << LastError();
  ASSERT_EQ(AddOrder(Bob, 9), 0) << LastError();
  GoToCustomer(Ann);
  EXPECT_EQ(DozTableDeleteRecord(CustomerCursor), 0) << LastError();
  EXPECT_EQ(DozRltnRecordCount(Customers), 1);
  EXPECT_EQ(DozRltnRecordCount(Orders), 1);
  RecordImage Image(OrderCursor);
  ASSERT_GE(DozTableFirst(OrderCursor), 0);
  ASSERT_EQ(DozTableGetRecord(OrderCursor, Image.Data(), 0), 0);
  // A count of 1 would also fit if the wrong orders had gone, so the survivor is checked to be
  // Bob's.
  EXPECT_EQ(Image.Text(kCustId), IntToStr(Bob));
}

TEST_F(ManagedOrdersFixture, RestrictingRuleGives20AndKeepsTheCustomer) {
  Build(traNone);
  const int32_t Ann = AddCustomer();
  ASSERT_EQ(AddOrder(Ann, 3), 0) << LastError();
  GoToCustomer(Ann);
  EXPECT_EQ(DozTableDeleteRecord(CustomerCursor), -20);
  // The session's code tells the two foreign key refusals apart: -180 for deleting a customer who
  // still has orders, -179 for an order without a matching customer.
  EXPECT_EQ(LastCode(), -180);
  EXPECT_EQ(DozRltnRecordCount(Customers), 1);
  EXPECT_EQ(DozRltnRecordCount(Orders), 1);
}

TEST_F(ManagedOrdersFixture, RenamedPriceKeepsRecordsHandleIndexAndOpenCursor) {
  Build(traCascade);
  const int32_t Ann = AddCustomer();
  // The prices go in out of order, so record order gives 30, 10, 20 and a later reading of 10, 20,
  // 30 can come only from the index.
  for (int32_t Price : {30, 10, 20}) ASSERT_EQ(AddOrder(Ann, Price), 0) << LastError();
  ASSERT_EQ(DozRltnCreateIndex(Orders, u"ByPrice", u"Price", false, 0, nullptr), 0) << LastError();
  ASSERT_GE(DozTableFirst(OrderCursor), 0);
  TDozFieldSpec Fields[3];
  for (int16_t F = 0; F < 3; ++F) {
    Fields[F] = OrderFields[F];
    // The new definition numbers its columns like the old one. The third carries No 3 under the
    // name Amount, and its old values are expected to survive.
    Fields[F].No = static_cast<int16_t>(F + 1);
  }
  Put(Fields[2].Name, u"Amount");
  // The check has to be rewritten together with the column, since "Price > 0" would name a column
  // the new definition lacks.
  TDozCheckSpec Check{};
  Put(Check.SearchCondition, u"Amount > 0");
  ASSERT_EQ(DozRltnRestructure(Orders, Info(u"Orders"), u"", 3, Fields, 0, nullptr, 1, &Check, 1,
                               &Rule(traCascade), nullptr),
            0)
      << LastError();
  // The same relation handle, the records, and the index now over Amount.
  EXPECT_EQ(DozSessFindRltnHdl(Sess, u"Orders"), Orders);
  EXPECT_EQ(DozRltnRecordCount(Orders), 3);
  char16_t Desc[64] = {};
  ASSERT_EQ(DozRltnGetIndexDesc(Orders, u"ByPrice", Desc, 63, true, false), 0) << LastError();
  EXPECT_EQ(String(Desc), u"Amount");
  // The cursor opened before reads the new table, also in the order of the index.
  EXPECT_EQ(DozTableGetFieldNo(OrderCursor, u"Amount"), kPrice);
  ASSERT_EQ(DozTableSetIndex(OrderCursor, u"ByPrice", false), 0) << LastError();
  std::vector<String> Amounts;
  RecordImage Image(OrderCursor);
  for (int32_t R = DozTableFirst(OrderCursor); R >= 0; R = DozTableMoveBy(OrderCursor, 1)) {
    ASSERT_EQ(DozTableGetRecord(OrderCursor, Image.Data(), 0), 0);
    Amounts.push_back(Image.Text(kPrice));
    // Stops after eleven amounts, so that a cursor that never reaches its end fails the comparison
    // below instead of hanging the test.
    if (Amounts.size() > 10) break;
  }
  EXPECT_EQ(Amounts, (std::vector<String>{u"10", u"20", u"30"}));
  // The check and the foreign key still hold.
  EXPECT_EQ(AddOrder(Ann + 5, 10), -25);
  // Here the customer exists and the amount 0 breaks "Amount > 0". The confirmation answers -25
  // for a failed check just as for a failed foreign key.
  EXPECT_EQ(AddOrder(Ann, 0), -25);
  // rfind with position 0 matches only at the start of a name, so this asks that the restructuring
  // left no file beginning with "~" in the database directory.
  for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8("db")))
    EXPECT_NE(Entry.path().filename().string().rfind("~", 0), 0u) << Entry.path();
}

TEST_F(ManagedOrdersFixture, ExtraReadLockRefusesTheCommitAndTheTransactionGoesOn) {
  Build(traCascade);
  AddCustomer();
  ASSERT_EQ(DozSessBeginTransaction(Sess), 0) << LastError();
  // Transactions do not nest: a second begin is refused and the first one stays open. The refused
  // commit below gives the same -63, so LastCode is what separates the two cases.
  EXPECT_EQ(DozSessBeginTransaction(Sess), -63);
  EXPECT_EQ(LastCode(), -183);
  AddCustomer();
  AddCustomer();
  EXPECT_EQ(DozRltnRecordCount(Customers), 3);
  ASSERT_EQ(DozTableLock(CustomerCursor, 1, 0), 0);
  EXPECT_EQ(DozSessEndTransaction(Sess), -63);
  EXPECT_EQ(LastCode(), -170);
  // The refused commit neither ends the transaction nor undoes it, which is why it can still be
  // cancelled below.
  EXPECT_GT(DozSessInTransaction(Sess), 0);
  ASSERT_EQ(DozTableUnlock(CustomerCursor, 1), 0);
  EXPECT_EQ(DozSessCancelTransaction(Sess), 0) << LastError();
  EXPECT_EQ(DozSessInTransaction(Sess), 0);
  // Of the three customers counted inside the transaction, the two appended there are gone and the
  // one added before it remains.
  EXPECT_EQ(DozRltnRecordCount(Customers), 1);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

TEST_F(ManagedOrdersFixture, BackupCopiesEveryTableFileByteForByteAndSkipsTemporaryTables) {
  Build(traCascade);
  const int32_t Ann = AddCustomer();
  for (int32_t Price : {4, 5}) ASSERT_EQ(AddOrder(Ann, Price), 0) << LastError();
  // A check result: a temporary table, in the database's own directory.
  TDozNetParams Params{};
  ASSERT_EQ(DozSessGetDefaultNetParams(Sess, Params), 0);
  // Pointing the private directory at the database places the temporary check result among the
  // real table files, where the backup has to tell them apart.
  Put(Params.PrivateDir, Db);
  ASSERT_EQ(DozSessSetNetParams(Sess, Params), 0);
  const int16_t Results = DozSessCheckTable(Sess, 0, nullptr);
  ASSERT_GT(Results, 0) << LastError();
  ASSERT_EQ(DozSessBackupDatabase(Sess, 0, FDir.Path("backup").c_str()), 0) << LastError();
  std::vector<std::string> Copied, Skipped;
  for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8("db"))) {
    const std::string Name = Entry.path().filename().string();
    const std::string Copy = FDir.Path8("backup/" + Name);
    // A file counts as skipped when the backup holds none of that name. The two lists are then
    // checked separately, one for exact names, the other for permitted kinds.
    if (!std::filesystem::exists(Copy)) {
      Skipped.push_back(Name);
      continue;
    }
    EXPECT_EQ(testdir::ReadWholeFile(Copy), testdir::ReadWholeFile(Entry.path().string())) << Name;
    Copied.push_back(Name);
  }
  // A directory iterator promises no order, so the names are sorted before they are compared with
  // the fixed list.
  std::sort(Copied.begin(), Copied.end());
  EXPECT_EQ(Copied, (std::vector<std::string>{"Customers!sys_Primary.tdbi", "Customers.tdbt", "Orders!sys_FKFK1.tdbi",
                                              "Orders!sys_Inr.tdbi", "Orders.tdbt", "sys_UserColumns.tdbt",
                                              "sys_UserTables.tdbt"}));
  // Left behind: lock and record-move files, the database's control file, the check result and a
  // flush journal that stays until the delayed unlock gives the table's write lock back.
  for (const std::string& Name : Skipped) {
    const std::string Extension = std::filesystem::path(Name).extension().string();
    EXPECT_TRUE(Extension == ".tdbl" || Extension == ".tdbv" || Extension == ".tdbj" || Name == "db.tdbd" ||
                Name.rfind("CheckResults_", 0) == 0)
        << Name;
  }
  // The loop above starts from the database's files and would miss a surplus file in the backup.
  // Equal counts rule that out.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir.Path8("backup")), std::filesystem::directory_iterator()),
            static_cast<std::ptrdiff_t>(Copied.size()));
  // A second backup into the same directory, which now holds the copies, is refused.
  EXPECT_EQ(DozSessBackupDatabase(Sess, 0, FDir.Path("backup").c_str()), -100);
  EXPECT_EQ(LastCode(), -72);
  EXPECT_EQ(DozTableDelete(Results), 0);
}

}  // namespace
}  // namespace doz
