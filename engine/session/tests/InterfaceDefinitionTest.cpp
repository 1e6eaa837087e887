// Tests of the flat interface's table definition, database services and relation functions on
// a managed directory database.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/access/DozAccessor.h"
#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/storage/DozSessionList.h"

namespace doz {
namespace {

using interfacetest::Field;
using interfacetest::Put;

class DefinitionInterfaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineShutdown();
    RegisterHandleInterfaceSteps();
    EngineStartup();
    Db = FDir.Path("db");
    Sess = DozSessCreate(Db.c_str());
    ASSERT_GE(Sess, 1);
    TDozLocalSession& Session = TDozLocalSession::GetLocalSession(Sess);
    InstallDefinitionServices(Session);
    // Every check here is "Price > 0" of the orders (Id, CustId, Price).
    Session.Services().SetOnCreateCondition(
        [](TDozExpressionSyntax, const String& Source) -> std::unique_ptr<TDozCondition> {
          TDozColumnDefs Defs;
          Defs.Add(TDozColumnDef::CreateColumnDef(u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0));
          Defs.Add(TDozColumnDef::CreateColumnDef(u"CustId", TDozDataType::GetDataType(kColumnTypeInteger, true, 6), 32));
          Defs.Add(TDozColumnDef::CreateColumnDef(u"Price", TDozDataType::GetDataType(kColumnTypeInteger, false, 6), 0));
          return std::make_unique<doubles::TColumnGreaterCondition>(
              Source, doubles::TColumnAt{Defs.GetColumnDef(2)->Position, Defs.GetColumnDef(2)->DataType}, 0);
        });
    ASSERT_EQ(DozSessCreateDatabase(Sess, 0, Db.c_str(), 1, 0, u""), 0) << LastError();
    ASSERT_EQ(DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0), 0) << LastError();
  }
  void TearDown() override {
    EngineShutdown();
    UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
    UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
  }
  std::string LastError() {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    DozSessGetLastError(Sess, Code, Msg, 255);
    return std::to_string(Code) + " " + rtl::ToUtf8(Msg);
  }
  int16_t LastCode() {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    DozSessGetLastError(Sess, Code, Msg, 255);
    return Code;
  }
  TDozTableInfo Info(const String& Name, int16_t Level = 6) {
    TDozTableInfo Table{};
    Put(Table.FileName, Name);
    Table.Level = Level;
    Table.EncryptionMethod = temDefault;
    Table.Capacity = 100;
    return Table;
  }
  int16_t CreateCustomers() {
    TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 30)};
    TDozKeySpec Key{};
    Key.IsPrimaryKey = true;
    Put(Key.Fields, u"Id");
    return DozSessCreateTable(Sess, Info(u"Customers"), u"", 2, Fields, 1, &Key, 0, nullptr, 0, nullptr);
  }
  int16_t CreateOrders(const String& Condition = u"Price > 0") {
    TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"CustId", kColumnTypeInteger, 0, 0x20),
                              Field(u"Price", kColumnTypeInteger)};
    TDozCheckSpec Check{};
    Put(Check.SearchCondition, Condition);
    TDozIntegrityRuleSpec Rule{};
    Put(Rule.MasterTable, u"Customers");
    Put(Rule.MasterIndexSpec, u"Id");
    Put(Rule.IndexSpec, u"CustId");
    Rule.UpdateAction = traCascade;
    Rule.DeleteAction = traCascade;
    return DozSessCreateTable(Sess, Info(u"Orders"), u"", 3, Fields, 0, nullptr, 1, &Check, 1, &Rule);
  }

  testdir::TempDirectory FDir{"dozdefinterface"};
  String Db;
  int16_t Sess = 0;
};

TEST_F(DefinitionInterfaceFixture, ManagedDatabaseRegistersNewTables) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  // The parent table is not open.
  EXPECT_EQ(CreateOrders(), -14);
  EXPECT_EQ(LastCode(), -88);
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0) << LastError();
  ASSERT_EQ(CreateOrders(), 0) << LastError();
  const int16_t Orders = DozSessOpenTable(Sess, u"Orders", u"", 15, true, false);
  ASSERT_GT(Orders, 0) << LastError();
  TDozCheckSpec Check{};
  ASSERT_EQ(DozRltnGetCheckCount(Orders), 1);
  ASSERT_EQ(DozRltnGetCheckSpec(Orders, 0, Check), 0);
  EXPECT_EQ(String(Check.Name), u"Check1");
  EXPECT_EQ(DozRltnGetCheckSpec(Orders, 1, Check), -16);
  TDozIntegrityRuleSpec Rule{};
  EXPECT_EQ(DozRltnGetIntegrityRuleSpec(Orders, 0, Rule), -10);
  ASSERT_EQ(DozRltnGetIntegrityRuleSpec(Orders, 1, Rule), 0);
  EXPECT_EQ(String(Rule.Name), u"FK1");
  EXPECT_EQ(Rule.InsertAction, Rule.UpdateAction);
  EXPECT_EQ(String(Rule.MasterTable), u"Customers");
  const int16_t Tables = DozSessFindRltnHdl(Sess, u"sys_UserTables");
  const int16_t Columns = DozSessFindRltnHdl(Sess, u"sys_UserColumns");
  ASSERT_GT(Tables, 0);
  ASSERT_GT(Columns, 0);
  EXPECT_EQ(DozRltnRecordCount(Tables), 2);
  EXPECT_EQ(DozRltnRecordCount(Columns), 5);
}

TEST_F(DefinitionInterfaceFixture, RestructureRefusesChecksAtLowLevelsAndConvertsBrackets) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 30)};
  Fields[0].No = 1;
  Fields[1].No = 2;
  TDozCheckSpec Check{};
  Put(Check.SearchCondition, u"Id > 0");
  EXPECT_EQ(DozRltnRestructure(Customers, Info(u"Customers.dat", 3), u"", 2, Fields, 0, nullptr, 1,
                               &Check, 0, nullptr, nullptr),
            -21);
  EXPECT_EQ(LastCode(), -117);
  EXPECT_EQ(ConvertConditionBrackets(u"{Price} > 0", 4, 6), u"[Price] > 0");
  EXPECT_EQ(ConvertConditionBrackets(u"[Price] > 0", 6, 4), u"{Price} > 0");
  EXPECT_EQ(ConvertConditionBrackets(u"{Price} > 0", 5, 6), u"{Price} > 0");
}

TEST_F(DefinitionInterfaceFixture, RestructureToLevelSixConvertsCheckBrackets) {
  TDozFieldSpec Fields[] = {Field(u"Id", kColumnTypeRecordId), Field(u"CustId", kColumnTypeInteger, 0, 0x20),
                            Field(u"Price", kColumnTypeInteger)};
  TDozCheckSpec Check{};
  Put(Check.SearchCondition, u"{Price} > 0");
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Orders.dat", 4), u"", 3, Fields, 0, nullptr, 1, &Check, 0, nullptr), 0)
      << LastError();
  const int16_t Orders = DozSessOpenTable(Sess, u"Orders", u"", 15, true, false);
  ASSERT_GT(Orders, 0) << LastError();
  TDozCatalog& Catalog = TDozLocalSession::GetLocalSession(Sess).Catalog();
  TDozAccessor* A = Catalog.GetAccessor(TDozCatalog::GetRltnIdx(Orders));
  for (int32_t Price : {5, 7}) {
    ASSERT_EQ(A->Append(), 0);
    A->WriteInt32(3, Price, false);
    ASSERT_EQ(A->Post(), 0) << LastError();
  }
  for (int16_t F = 0; F < 3; ++F) Fields[F].No = static_cast<int16_t>(F + 1);
  // A stop asked by the progress callback leaves the table as it was.
  const TDozProgressFunc Stop = [](int32_t, int32_t) -> int16_t { return 1; };
  const int16_t Rows = DozTableCreate(Orders, u"rows");
  ASSERT_GT(Rows, 0);
  EXPECT_EQ(DozRltnRestructure(Orders, Info(u"Orders", 6), u"", 3, Fields, 0, nullptr, 1, &Check, 0,
                               nullptr, Stop),
            -21);
  EXPECT_EQ(LastCode(), -114);
  TDozTableInfo Now{};
  ASSERT_EQ(DozRltnGetTableInfo(Orders, Now), 0);
  EXPECT_EQ(Now.Level, 4);
  ASSERT_EQ(DozRltnRestructure(Orders, Info(u"Orders", 6), u"", 3, Fields, 0, nullptr, 1, &Check, 0,
                               nullptr, nullptr),
            0)
      << LastError();
  ASSERT_EQ(DozRltnGetTableInfo(Orders, Now), 0);
  EXPECT_EQ(Now.Level, 6);
  TDozCheckSpec Stored{};
  ASSERT_EQ(DozRltnGetCheckSpec(Orders, 0, Stored), 0);
  EXPECT_EQ(String(Stored.SearchCondition), u"[Price] > 0");
  EXPECT_EQ(DozRltnRecordCount(Orders), 2);
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("db/Orders.tdbt")));
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("db/Orders.dat")));
  DozTableDelete(Rows);
}

TEST_F(DefinitionInterfaceFixture, TransactionsBackupAndTableNames) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  EXPECT_EQ(DozSessBeginTransaction(Sess), 0);
  EXPECT_EQ(DozSessBeginTransaction(Sess), -63);
  EXPECT_EQ(DozSessCancelTransaction(Sess), 0) << LastError();
  EXPECT_EQ(DozSessInTransaction(Sess), 0);
  const String Target = FDir.Path("backup");
  EXPECT_EQ(DozSessBackupDatabase(Sess, 0, Target.c_str()), 0) << LastError();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("backup/Customers.tdbt")));
  EXPECT_EQ(DozSessBackupDatabase(Sess, 0, Target.c_str()), -100);
  EXPECT_EQ(LastCode(), -72);
  char16_t Name[64] = {};
  EXPECT_EQ(DozRltnGetName(Customers, Name, 63, true), 0);
  EXPECT_EQ(String(Name), u"Customers.tdbt");
  TDozDatabaseInfo Db{};
  EXPECT_EQ(DozSessGetDbInfo(Sess, Db), 0);
  EXPECT_EQ(Db.ManagementLevel, tmlManaged);
}

TEST_F(DefinitionInterfaceFixture, SingleFileBackupOpensWithTheSameRows) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  TDozAccessor* A =
      TDozLocalSession::GetLocalSession(Sess).Catalog().GetAccessor(TDozCatalog::GetRltnIdx(Customers));
  for (const char16_t* Name : {u"Ann", u"Bob"}) {
    ASSERT_EQ(A->Append(), 0);
    A->SetAsStringW(2, Name, false);
    ASSERT_EQ(A->Post(), 0) << LastError();
  }
  const String Target = FDir.Path("copy");
  ASSERT_EQ(DozSessBackupDatabase(Sess, 1, Target.c_str()), 0) << LastError();
  ASSERT_TRUE(std::filesystem::exists(FDir.Path8("copy.tdbd")));
  const String Copy = FDir.Path("copy.tdbd");
  const int16_t Other = DozSessCreate(Copy.c_str());
  ASSERT_GE(Other, 1);
  ASSERT_EQ(DozSessOpenDb(Other, Copy.c_str(), u"", u"", 0, 0), 0);
  // The copy is a managed database too: its tables open with it.
  const int16_t Copied = DozSessFindRltnHdl(Other, u"Customers");
  ASSERT_GT(Copied, 0) << [&] {
    int16_t Code = 0;
    char16_t Msg[256] = {};
    DozSessGetLastError(Other, Code, Msg, 255);
    return std::to_string(Code) + " " + rtl::ToUtf8(Msg);
  }();
  EXPECT_EQ(DozRltnRecordCount(Copied), 2);
  EXPECT_EQ(DozSessIsSingleFile(Other), 1);
  // Compaction closes the tables it may and rewrites the file.
  EXPECT_EQ(DozRltnClose(Copied), 0);
  EXPECT_EQ(DozSessCompressDatabase(Other), 0) << LastError();
  EXPECT_EQ(DozSessCompressDatabase(Sess), 0);
  DozSessDelete(Other);
}

TEST_F(DefinitionInterfaceFixture, KeywordTablesAreListedWithZeros) {
  TDozFieldSpec People[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Name", kColumnTypeString, 30)};
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"People"), u"", 2, People, 0, nullptr, 0, nullptr, 0, nullptr), 0)
      << LastError();
  TDozFieldSpec Films[] = {Field(u"Id", kColumnTypeRecordId), Field(u"Actors", kColumnTypeRelation)};
  Put(Films[1].SelectOrLink, u"People");
  ASSERT_EQ(DozSessCreateTable(Sess, Info(u"Films"), u"", 2, Films, 0, nullptr, 0, nullptr, 0, nullptr), 0)
      << LastError();
  const auto Opened = [&](const char16_t* Name) {
    const int16_t Hdl = DozSessFindRltnHdl(Sess, Name);
    return Hdl > 0 ? Hdl : DozSessOpenTable(Sess, Name, u"", 15, true, false);
  };
  const int16_t PeopleHdl = Opened(u"People");
  const int16_t FilmsHdl = Opened(u"Films");
  ASSERT_GT(PeopleHdl, 0);
  ASSERT_GT(FilmsHdl, 0) << LastError();
  char16_t Buffer[32];
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(DozRltnFullTextIndexGetIndexNames(FilmsHdl, Buffer, 31), 0);
  EXPECT_EQ(String(Buffer, 8), String(u"People\0\0", 8));
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(DozRltnFullTextIndexGetIndexNames(FilmsHdl, Buffer, 4), 0);
  EXPECT_EQ(String(Buffer, 5), String(u"Peo\0x", 5));
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(DozRltnFullTextIndexGetRelationNames(FilmsHdl, PeopleHdl, Buffer, 31), 0);
  EXPECT_EQ(String(Buffer, 8), String(u"Actors\0x", 8));
}

TEST_F(DefinitionInterfaceFixture, CheckOpensItsResultAsATableHandle) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const int16_t Customers = DozSessFindRltnHdl(Sess, u"Customers") > 0
                                ? DozSessFindRltnHdl(Sess, u"Customers")
                                : DozSessOpenTable(Sess, u"Customers", u"", 15, true, false);
  ASSERT_GT(Customers, 0);
  TDozNetParams Params{};
  ASSERT_EQ(DozSessGetDefaultNetParams(Sess, Params), 0);
  Put(Params.PrivateDir, FDir.Path());
  ASSERT_EQ(DozSessSetNetParams(Sess, Params), 0);
  const int16_t Result = DozSessCheckTable(Sess, Customers, nullptr);
  ASSERT_GT(Result, 0) << LastError();
  EXPECT_EQ(DozTableDelete(Result), 0);
  EXPECT_EQ(DozSessCheckTable(Sess + 50, Customers, nullptr), -105);
}

TEST_F(DefinitionInterfaceFixture, RenameAndDeleteThroughTheInterface) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  EXPECT_EQ(DozSessRenameTable(Sess, u"Customers", u"Clients", u""), 0) << LastError();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("db/Clients.tdbt")));
  EXPECT_EQ(DozSessDeleteTable(Sess, u"Clients", u""), 0) << LastError();
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("db/Clients.tdbt")));
  EXPECT_EQ(DozSessDeleteTable(Sess, u"Clients", u""), -51);
  // The registry rows went with the table.
  EXPECT_EQ(DozRltnRecordCount(DozSessFindRltnHdl(Sess, u"sys_UserTables")), 0);
  EXPECT_EQ(DozRltnRecordCount(DozSessFindRltnHdl(Sess, u"sys_UserColumns")), 0);
  EXPECT_EQ(DozRltnRecordCount(4000), -101);
}

}  // namespace
}  // namespace doz
