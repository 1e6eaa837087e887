// Tests of transactions, backup, compaction and check over a catalog.
#include <gtest/gtest.h>

#include "engine/access/tests/DefinitionTestSupport.h"
#include "engine/foundation/dwCompoundFileIntf.h"

namespace doz {
namespace {

using namespace definitiontest;

// Exercises the functions that act on a whole catalog, using real files in a temporary directory.
// Each test starts with Customers open and holding the single row Ann, so a count of 1 means that
// nothing else was kept. Transaction calls report a refusal as a negative code and leave its
// absolute value in the session services, while BackupDatabase throws instead. The index in
// Customers belongs to one opening of the table; a test that removes the table has to fetch a new
// one with Open before it counts again.
class ServicesFixture : public DefinitionFixture {
 protected:
  // The base goes first because it opens the catalog that the calls below work through. A fatal
  // failure here makes GoogleTest skip the test body, so tests can rely on a valid index.
  void SetUp() override {
    DefinitionFixture::SetUp();
    ASSERT_EQ(CreateCustomers(), 0) << LastError();
    Customers = Open("Customers");
    ASSERT_GT(Customers, 0) << LastError();
    AddCustomer(Customers, u"Ann");
  }
  int32_t Count() { return Catalog->GetRelation(Customers)->GetRecordCount(); }

  TDozRltnIdx Customers = 0;
};

TEST_F(ServicesFixture, SecondBeginIsRefusedAndTheFirstGoesOn) {
  // Ending without a running transaction is accepted, not reported as an error.
  EXPECT_EQ(EndTransaction(*Catalog, true), 0);
  ASSERT_EQ(BeginTransaction(*Catalog), 0);
  // The refusal must leave the running transaction alone: Bob is still added and committed under
  // it, giving Ann + Bob = 2.
  EXPECT_EQ(BeginTransaction(*Catalog), -183);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 183);
  EXPECT_NE(FSession.Services.IsolationLevel(), tilNone);
  AddCustomer(Customers, u"Bob");
  EXPECT_EQ(EndTransaction(*Catalog, true), 0) << LastError();
  EXPECT_EQ(FSession.Services.IsolationLevel(), tilNone);
  EXPECT_EQ(Count(), 2);
}

TEST_F(ServicesFixture, CancelRestoresTheRecords) {
  ASSERT_EQ(BeginTransaction(*Catalog), 0);
  AddCustomer(Customers, u"Bob");
  AddCustomer(Customers, u"Cid");
  // The transaction sees its own appends before they are committed: Ann plus two.
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(EndTransaction(*Catalog, false), 0) << LastError();
  EXPECT_EQ(Count(), 1);
  // Rolling back has to release the table's write locks as well as drop the records.
  EXPECT_EQ(Catalog->GetRelation(Customers)->CountWriteLocks(), 0);
}

TEST_F(ServicesFixture, ProcessDyingInATransactionLeavesNoRecords) {
  // The fixture's own table goes first, so the Customers opened further down is the one the worker
  // left behind.
  ASSERT_EQ(Definition.RemoveTable(u"Customers"), 0);
  // popen hands the command to a shell; the quotes keep a path with spaces in one argument.
  const std::string Command = std::string(DOZ_TEST_HELPER_DIR) + "/access_transactionworker '" +
                              FDir.Path8() + "'";
  FILE* Worker = popen(Command.c_str(), "r");
  ASSERT_NE(Worker, nullptr);
  char Line[64] = {};
  ASSERT_NE(std::fgets(Line, sizeof Line, Worker), nullptr);
  EXPECT_EQ(std::string(Line), "APPENDED\n");
  // pclose waits for the worker to end, so the table is opened only once that process is gone.
  pclose(Worker);
  Customers = Open("Customers");
  ASSERT_GT(Customers, 0) << LastError();
  EXPECT_EQ(Count(), 1);
}

TEST_F(ServicesFixture, HeldReadLockKeepsTheTransactionRunning) {
  ASSERT_EQ(BeginTransaction(*Catalog), 0);
  AddCustomer(Customers, u"Bob");
  TDozRelation* R = Catalog->GetRelation(Customers);
  ASSERT_EQ(R->WaitRead(), 0);
  // The read lock makes the commit fail but does not end the transaction. The later rollback still
  // removes Bob, which shows that it was alive until then.
  EXPECT_EQ(EndTransaction(*Catalog, true), -170);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 170);
  EXPECT_NE(FSession.Services.IsolationLevel(), tilNone);
  R->EndRead();
  EXPECT_EQ(EndTransaction(*Catalog, false), 0) << LastError();
  EXPECT_EQ(Count(), 1);
}

TEST_F(ServicesFixture, BackupCopiesEveryFileOnceAndSkipsTemporaryTables) {
  TDozColumnDefs Columns;
  Columns.Add(IntColumn(u"A", false));
  // The private directory is the database directory itself, so a backup that failed to skip
  // temporary tables would have their files within reach.
  FSession.Services.SetPrivateDir(FDir.Path());
  const TDozRltnIdx Temp = Definition.CreateAndOpenTempTable(u"Scratch", Columns);
  ASSERT_GT(Temp, 0) << LastError();
  const String TempName = Catalog->GetRelation(Temp)->StdName();
  const std::string Target = FDir.Path8("backup");
  ASSERT_NO_THROW(BackupDatabase(*Catalog, dbtDbDirectory, rtl::FromUtf8(Target)));
  TStringList Files;
  dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Customers))->GetFileNames(Files);
  ASSERT_GE(Files.Count(), 2);
  int32_t Copies = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Target)) {
    const std::string Name = Entry.path().filename().string();
    EXPECT_EQ(Name.find(rtl::ToUtf8(TempName)), std::string::npos) << Name;
    // Comparing bytes catches altered or stray files; the count after the loop catches missing
    // ones.
    EXPECT_EQ(testdir::ReadWholeFile(Entry.path().string()), FDir.ReadBytes(Name)) << Name;
    ++Copies;
  }
  EXPECT_EQ(Copies, Files.Count());
  // An earlier backup must not be overwritten. ADD_FAILURE is reached only if nothing was thrown.
  try {
    BackupDatabase(*Catalog, dbtDbDirectory, rtl::FromUtf8(Target));
    ADD_FAILURE() << "a second backup into the same directory";
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 72);
  }
}

TEST_F(ServicesFixture, SingleFileBackupGetsItsExtension) {
  ASSERT_NO_THROW(BackupDatabase(*Catalog, dbtSingleFile, Path("copy")));
  ASSERT_TRUE(Exists("copy.tdbd"));
  TdwCompoundFileIntf Compound;
  Compound.SetFileName(Path("copy.tdbd"));
  Compound.Open();
  EXPECT_TRUE(Compound.FileExists(u"Customers.tdbt"));
  Compound.Close();
  EXPECT_THROW(BackupDatabase(*Catalog, dbtSingleFile, Path("copy")), EDozEngine);
}

TEST_F(ServicesFixture, CheckResultsGoIntoATemporaryTable) {
  FSession.Services.SetPrivateDir(FDir.Path());
  // With no relation at that index, the result is 0, meaning no result table, rather than a
  // negative code.
  EXPECT_EQ(CheckTable(*Catalog, 200, nullptr), 0);
  const TDozRltnIdx Results = CheckTable(*Catalog, Customers, nullptr);
  ASSERT_GT(Results, 0) << LastError();
  TDozRelation* R = Catalog->GetRelation(Results);
  EXPECT_TRUE(R->Temporary);
  const char16_t* Names[] = {u"TableName", u"ObjectType", u"ObjectName", u"Severity", u"Description"};
  ASSERT_EQ(R->GetColumnCount(), 5);
  // Columns are numbered from 1, the array from 0.
  for (int16_t No = 1; No <= 5; ++No) EXPECT_EQ(R->GetColumnDef(No)->Name, Names[No - 1]);
  EXPECT_EQ(R->GetColumnDef(2)->ColumnType(), kColumnTypeEnum);
  // Read now, because the relation is gone after the close.
  const String File = dynamic_cast<TDozBaseTable*>(R)->FileName();
  EXPECT_EQ(R->StdName().rfind(u"CheckResults_", 0), 0u);
  // Closing a temporary table deletes it.
  EXPECT_EQ(Catalog->TryCloseRelation(Results, true, true), 0) << LastError();
  EXPECT_FALSE(std::filesystem::exists(rtl::ToUtf8(File)));
}

TEST_F(ServicesFixture, CheckFindsNothingInAHealthyTableAndReportsADamagedIndex) {
  FSession.Services.SetPrivateDir(FDir.Path());
  const TDozRltnIdx Healthy = CheckTable(*Catalog, Customers, nullptr);
  ASSERT_GT(Healthy, 0) << LastError();
  // A clean check still yields a result table, only an empty one, so a positive index does not
  // signal a finding.
  EXPECT_EQ(Catalog->GetRelation(Healthy)->GetRecordCount(), 0);
  EXPECT_EQ(Catalog->TryCloseRelation(Healthy, true, true), 0) << LastError();
  // An entry taken out of the table's first index behind its back.
  auto* Table = dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Customers));
  ASSERT_NE(Table, nullptr);
  const auto No = static_cast<TDozIndexNo>(Table->GetFirstIndexNo());
  ASSERT_TRUE(Table->CheckIndexOpen(No, false));
  TDozIndexFile* Index = Table->GetIndexFile(No);
  ASSERT_NE(Index, nullptr);
  TDozLongIndexInfo Info{};
  // Ann is the only customer, so her record stays in the table while its index entry disappears.
  ASSERT_EQ(Index->Erster_Index(&Info), 0);
  ASSERT_EQ(Index->Loesche_Index(&Info), 0);
  const TDozRltnIdx Damaged = CheckTable(*Catalog, Customers, nullptr);
  ASSERT_GT(Damaged, 0) << LastError();
  TDozRelation* Report = Catalog->GetRelation(Damaged);
  ASSERT_GT(Report->GetRecordCount(), 0);
  TDozAccessor* Rows = Catalog->GetAccessor(Damaged);
  ASSERT_NE(Rows, nullptr);
  ASSERT_EQ(Rows->First(), 0);
  String Kind;
  // Column 2 is the enum ObjectType; read as a string it gives the name of the value.
  ASSERT_GE(Rows->GetAsString(2, Kind), 0);
  EXPECT_EQ(Kind, u"Index");
}

TEST_F(ServicesFixture, CompressingADirectoryDatabaseDoesNothing) {
  EXPECT_EQ(CompressDatabase(*Catalog), 0);
}

}  // namespace
}  // namespace doz
