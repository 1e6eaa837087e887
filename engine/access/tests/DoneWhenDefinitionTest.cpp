// Database-wide check over every table, an index file damaged on disk, and a restructure refused
// while a second process holds the table open.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/access/tests/DefinitionTestSupport.h"
#include "engine/foundation/tests/ChildProcess.h"

namespace doz {
namespace {

using namespace definitiontest;

// Customers and Orders with rows, and Names (Id, Name) with the index ByName over three names.
class WholeDatabaseFixture : public DefinitionFixture {
 protected:
  void SetUp() override {
    DefinitionFixture::SetUp();
    FSession.Services.SetPrivateDir(FDir.Path());
    ASSERT_EQ(CreateCustomers(), 0) << LastError();
    Customers = Open("Customers");
    ASSERT_GT(Customers, 0) << LastError();
    ASSERT_EQ(CreateOrders(), 0) << LastError();
    Orders = Open("Orders");
    ASSERT_GT(Orders, 0) << LastError();
    const int32_t Ann = AddCustomer(Customers, u"Ann");
    for (int32_t Price : {5, 7, 9}) ASSERT_EQ(AddOrder(Orders, Ann, Price), 0) << LastError();
    TDozColumnDefs Columns;
    Columns.Add(IdColumn(u"Id"));
    Columns.Add(TextColumn(u"Name", 20));
    TDozNamedDefs Indexes;
    Indexes.Add(std::make_unique<TDozSortDef>(u"ByName", u"Name", false, false));
    ASSERT_EQ(Definition.CreateTable(Path("Names"), String(), temDefault, String(), 6, 10, &Columns,
                                     nullptr, nullptr, nullptr, &Indexes, rfmAll, nullptr),
              0)
        << LastError();
    Names = Open("Names");
    ASSERT_GT(Names, 0) << LastError();
    for (const char16_t* Name : {u"Ann", u"Bob", u"Cid"}) AddCustomer(Names, Name);
  }
  // The rows of a check result as "kind|object|description", after closing (and so deleting) it.
  std::vector<std::string> Findings(TDozRltnIdx Results) {
    std::vector<std::string> Rows;
    EXPECT_GT(Results, 0) << LastError();
    if (Results <= 0) return Rows;
    {
      TDozAccessor A(*Catalog->GetRelation(Results), u"Test");
      for (int16_t Step = A.First(); Step == 0; Step = A.Next()) {
        String Kind, Object, Description;
        A.GetAsString(2, Kind);
        A.GetAsString(3, Object);
        A.GetAsString(5, Description);
        Rows.push_back(rtl::ToUtf8(Kind + u"|" + Object + u"|" + Description));
      }
    }
    EXPECT_EQ(Catalog->TryCloseRelation(Results, true, true), 0) << LastError();
    return Rows;
  }
  // The path of the file of the Names table that holds the index ByName.
  std::string ByNameFile() {
    TStringList Files;
    dynamic_cast<TDozBaseTable*>(Catalog->GetRelation(Names))->GetFileNames(Files);
    for (int32_t I = 0; I < Files.Count(); ++I) {
      const std::string File = rtl::ToUtf8(Files[I]);
      if (File.find("ByName") != std::string::npos) return File;
    }
    return std::string();
  }

  TDozRltnIdx Customers = 0, Orders = 0, Names = 0;
};

TEST_F(WholeDatabaseFixture, CheckOfAHealthyDatabaseFindsNothing) {
  EXPECT_EQ(Findings(CheckTable(*Catalog, 0, nullptr)), std::vector<std::string>{});
}

TEST_F(WholeDatabaseFixture, CheckReportsAnIndexFileDamagedOnDisk) {
  Catalog->GetRelation(Names)->CheckIndexOpen(
      static_cast<TDozIndexNo>(Catalog->GetRelation(Names)->GetIndexNo(u"ByName")));
  const std::string File = ByNameFile();
  ASSERT_FALSE(File.empty());
  ASSERT_EQ(Catalog->CloseRelation(Names, true, true), 0) << LastError();
  // Out of order by hand: the key "Bob" becomes "Zob", between "Ann" and "Cid".
  std::string Bytes = testdir::ReadWholeFile(File);
  const size_t At = Bytes.find("Bob");
  ASSERT_NE(At, std::string::npos);
  ASSERT_EQ(Bytes.find("Bob", At + 1), std::string::npos);
  Bytes[At] = 'Z';
  std::ofstream(File, std::ios::binary | std::ios::trunc).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  Names = Open("Names");
  ASSERT_GT(Names, 0) << LastError();
  const std::vector<std::string> Rows = Findings(CheckTable(*Catalog, 0, nullptr));
  EXPECT_NE(std::find(Rows.begin(), Rows.end(), "Index|ByName|Index has unordered sequence"), Rows.end());
  for (const std::string& Row : Rows) EXPECT_EQ(Row.rfind("Index|ByName|", 0), 0u) << Row;
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

using namespace definitiontest;

// Customers, open, with the given names; the restructure renames Name to Title.
class RenameNameFixture : public DefinitionFixture {
 protected:
  void Fill(std::initializer_list<const char16_t*> Names) {
    ASSERT_EQ(CreateCustomers(), 0) << LastError();
    Customers = Open("Customers");
    ASSERT_GT(Customers, 0) << LastError();
    for (const char16_t* Name : Names) AddCustomer(Customers, Name);
  }
  int16_t RenameName() {
    TDozColumnDefs Columns;
    Columns.Add(IdColumn(u"Id"));
    Columns.Add(TextColumn(u"Title", 30));
    TDozTransferVector Transfer;
    Transfer.Size = 2;
    for (int16_t K = 0; K < 2; ++K) Transfer.FieldNos[0][K] = Transfer.FieldNos[1][K] = static_cast<int16_t>(K + 1);
    return Definition.AlterTable(Customers, String(), temDefault, String(), 6, 100, &Columns, nullptr, nullptr,
                                 nullptr, Transfer, nullptr);
  }

  TDozRltnIdx Customers = 0;
};

TEST_F(RenameNameFixture, RestructureIsRefusedWhileAnotherProcessHasTheTableOpen) {
  Fill({u"Ann", u"Bob"});
  const auto FileBytes = [&] {
    std::vector<std::string> Bytes;
    for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8()))
      // The lock file records who has the table open; it is not part of the table's content.
      if (Entry.path().extension() != ".tdbl")
        Bytes.push_back(Entry.path().filename().string() + ":" + testdir::ReadWholeFile(Entry.path().string()));
    std::sort(Bytes.begin(), Bytes.end());
    return Bytes;
  };
  Catalog->GetRelation(Customers)->Flush(true);
  testdir::ChildProcess Holder(std::string(DOZ_TEST_HELPER_DIR) + "/access_tableholder",
                               {FDir.Path8("Customers.tdbt")});
  ASSERT_TRUE(Holder.Started());
  ASSERT_EQ(Holder.Line(20), "OPEN");
  const std::vector<std::string> Before = FileBytes();
  EXPECT_LT(RenameName(), 0);
  EXPECT_NE(FSession.Services.LastErrorCode(), 0);
  TDozRelation* R = Catalog->GetRelation(Customers);
  ASSERT_NE(R, nullptr);
  EXPECT_TRUE(R->Active());
  EXPECT_EQ(R->GetColumnDef(2)->Name, u"Name");
  EXPECT_EQ(R->GetRecordCount(), 2);
  R->Flush(true);
  EXPECT_EQ(FileBytes(), Before);
  Holder.Send("close");
  EXPECT_EQ(Holder.Wait(20), 0);
  // With the other process gone, the same call succeeds.
  EXPECT_EQ(RenameName(), 0) << LastError();
  EXPECT_EQ(Catalog->GetRelation(Customers)->GetColumnDef(2)->Name, u"Title");
  EXPECT_EQ(Catalog->GetRelation(Customers)->GetRecordCount(), 2);
}

TEST_F(RenameNameFixture, IndexAddedToAnOpenTableSurvivesARestructure) {
  Fill({u"Cid", u"Ann", u"Bob"});
  // Created on the open table and not used since: its definition is not loaded yet.
  ASSERT_GE(Catalog->GetRelation(Customers)->CreateIndex(u"ByName", u"Name", false, 0, nullptr), 0) << LastError();
  ASSERT_EQ(RenameName(), 0) << LastError();
  TDozRelation* R = Catalog->GetRelation(Customers);
  const int16_t ByName = R->GetIndexNo(u"ByName");
  ASSERT_GE(ByName, 0) << LastError();
  EXPECT_EQ(R->GetIndexSpecification(static_cast<TDozIndexNo>(ByName), true, false, 0, false), u"Title");
  TDozAccessor* A = Catalog->GetAccessor(Customers);
  A->SetAccess(tatIndex, static_cast<TDozIndexNo>(ByName), false);
  std::vector<String> Titles;
  for (int16_t Step = A->First(); Step == 0; Step = A->Next()) {
    String Title;
    A->GetAsString(2, Title);
    Titles.push_back(Title);
  }
  EXPECT_EQ(Titles, (std::vector<String>{u"Ann", u"Bob", u"Cid"}));
}

}  // namespace
}  // namespace doz
