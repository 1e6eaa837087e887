// Tests of the registry helpers and the generated system tables of an unmanaged database.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/DozSystemTables.h"
#include "engine/access/tests/DefinitionTestSupport.h"

namespace doz {
namespace {

using namespace definitiontest;

// Lists the tables of a small database through the engine's generated system tables and compares
// the rows with fixed texts. SetUp makes Customers and Orders in a temporary directory that also
// serves as the private directory. Rows opens one system table, turns its records into sorted text
// lines and leaves it open, so the first test can count the open snapshots and see them go with
// CloseSystemTables. Customers has to be open before Orders is made, because the foreign key of
// Orders needs its parent open.
class SystemTablesFixture : public DefinitionFixture {
 protected:
  void SetUp() override {
    DefinitionFixture::SetUp();
    // Table names are listed from the data file system's directory.
    static_cast<TdwOSFileSystem*>(FSession.Services.DataFileSystem())->SetBaseDirectory(FDir.Path());
    FSession.Services.SetPrivateDir(FDir.Path());
    ASSERT_EQ(CreateCustomers(), 0) << LastError();
    ASSERT_GT(Open("Customers"), 0);
    ASSERT_EQ(CreateOrders(), 0) << LastError();
    ASSERT_GT(Open("Orders"), 0);
  }
  // The rows of a snapshot, each as its column texts joined by "|", sorted.
  std::vector<std::string> Rows(const String& SystemName) {
    const TDozRltnIdx R = OpenSystemTable(*Catalog, SystemName);
    EXPECT_GT(R, 0) << LastError();
    std::vector<std::string> Result;
    if (R <= 0) return Result;
    TDozAccessor A(*Catalog->GetRelation(R), u"Test");
    for (int16_t Step = A.First(); Step == 0; Step = A.Next()) {
      std::string Line;
      for (int16_t F = 1; F <= Catalog->GetRelation(R)->GetColumnCount(); ++F) {
        String Text;
        A.GetAsString(F, Text);
        // The separator goes before every column but the first, so an empty last column shows as a
        // trailing "|", as in "Customers|<path>|".
        Line += (F > 1 ? "|" : "") + rtl::ToUtf8(Text);
      }
      Result.push_back(Line);
    }
    // Sorting makes the result independent of the snapshot's record order; expected lists must be
    // in byte order, capitals first: "Check1", "FK1", "sys_Primary".
    std::sort(Result.begin(), Result.end());
    return Result;
  }
};

TEST_F(SystemTablesFixture, SnapshotsDescribeTheTables) {
  const std::string Dir = FDir.Path8();
  struct Case {
    const char16_t* Name;
    std::vector<std::string> Rows;
  } Cases[] = {
      {u"sys_UserTables", {"Customers|" + Dir + "/Customers.tdbt|", "Orders|" + Dir + "/Orders.tdbt|"}},
      {u"sys_UserColumns",
       {"Customers|Id|1|9|False||0||", "Customers|Name|2|1|False|30|0||", "Orders|CustId|2|16|True||0||",
        "Orders|Id|1|9|False||0||", "Orders|Price|3|16|False||0||"}},
      {u"sys_UserTableConstraints",
       {"Check1|Orders|Check", "FK1|Orders|ForeignKey", "sys_Primary|Customers|PrimaryKey"}},
      {u"sys_UserKeyColumns",
       {"Customers|sys_Inr|Id|1", "Customers|sys_Primary|Id|1", "Orders|sys_Inr|Id|1"}},
      {u"sys_UserCheckConstraints", {"Orders|Check1|Price > 0"}},
      {u"sys_UserReferentialConstraints", {"Orders|FK1|Customers|sys_Primary|Cascade|Cascade"}},
      {u"sys_UserIndexes",
       {"Customers|sys_Primary|Hierarchical|True", "Orders|sys_FKFK1|Hierarchical|False",
        "Orders|sys_Inr|Hierarchical|False"}},
      {u"sys_UserIndexColumns",
       {"Customers|sys_Primary|Id|1|Ascending", "Orders|sys_FKFK1|CustId|1|Ascending",
        "Orders|sys_Inr|Id|1|Ascending"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(Rows(C.Name), C.Rows) << rtl::ToUtf8(C.Name);
  // Every snapshot is a temporary table; the next change of the registry closes and deletes them.
  const int32_t Before = Catalog->GetRelationCount();
  // Two user tables plus one snapshot for each of the eight cases, since Rows closes none of them.
  EXPECT_EQ(Before, 2 + 8);
  CloseSystemTables(*Catalog);
  EXPECT_EQ(Catalog->GetRelationCount(), 2);
  for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8()))
    EXPECT_NE(Entry.path().filename().string().rfind("sys_", 0), 0u) << Entry.path();
}

TEST_F(SystemTablesFixture, UnknownSystemNameIsNotFound) {
  EXPECT_EQ(OpenSystemTable(*Catalog, u"sys_Nothing"), -37);
  // The directory, the extension and the letter case do not matter; "system" below fails because
  // the prefix includes the underscore.
  EXPECT_TRUE(IsSystemTableName(u"/db/SYS_userTables.tdbt"));
  EXPECT_FALSE(IsSystemTableName(u"system"));
}

}  // namespace
}  // namespace doz
