// DefinitionTestSupport: a catalog on a temporary directory with the customers-and-orders pair
// of tables that the table-definition, integrity and database-service tests share. Checks are
// "column > k" doubles, rebuilt from their source text when a table header is read.
// Test-only and header-only.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/access/DozCatalog.h"
#include "engine/access/DozDatabaseServices.h"
#include "engine/access/DozIntegrity.h"
#include "engine/access/DozTableDefinition.h"
#include "engine/foundation/tests/CalculationDoubles.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozSessionList.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz::definitiontest {

using basetabletest::TableSession;

// Columns of the two tables.
constexpr int16_t kCustId = 1, kCustName = 2;
constexpr int16_t kOrderId = 1, kOrderCustId = 2, kOrderPrice = 3;

inline std::unique_ptr<TDozColumnDef> IdColumn(const String& Name) {
  return std::make_unique<TDozRecordIdColumnDef>(
      Name, TDozDataType::GetDataType(kColumnTypeRecordId, false, 6), 0, String());
}
inline std::unique_ptr<TDozColumnDef> TextColumn(const String& Name, int32_t Length) {
  return TDozColumnDef::CreateStringColumnDef(
      Name, TDozDataType::GetStringType(kColumnTypeString, false, Length, String(), 6), 0, String());
}
inline std::unique_ptr<TDozColumnDef> IntColumn(const String& Name, bool Nullable) {
  return TDozColumnDef::CreateColumnDef(
      Name, TDozDataType::GetDataType(kColumnTypeInteger, Nullable, 6),
      Nullable ? static_cast<uint16_t>(kColumnNullable) : uint16_t(0));
}

class DefinitionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    CreateRelationList();
    CreateSessionList();
    // Storage finds the catalog through the session of the services' handle.
    std::unique_ptr<TDozSession> Session = std::make_unique<basetabletest::SessionDouble>(*Catalog);
    ASSERT_EQ(SessionList()->AddSession(Session), FSession.Services.SessionHdl());
    Catalog->SetLocation(FDir.Path());
    FSession.Services.SetOnFindRltnIdx([this](const String& Name) { return Catalog->FindRltnIdx(Name); });
    // Every check of these tests is "Price > 0" of the orders table.
    FSession.Services.SetOnCreateCondition(
        [this](TDozExpressionSyntax, const String& Source) -> std::unique_ptr<TDozCondition> {
          return std::make_unique<doubles::TColumnGreaterCondition>(Source, PriceAt(), 0);
        });
    InstallCatalogServices(*Catalog);
    Catalog->Open();
  }
  void TearDown() override {
    Catalog.reset();
    FreeSessionList();
    FreeRelationList();
  }

  String Path(const std::string& Name) const { return FDir.Path(Name); }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(FDir.Path8(Name)); }
  std::string LastError() const { return rtl::ToUtf8(FSession.Services.LastErrorMsg()); }

  static doubles::TColumnAt PriceAt() {
    TDozColumnDefs Defs;
    Defs.Add(IdColumn(u"Id"));
    Defs.Add(IntColumn(u"CustId", true));
    Defs.Add(IntColumn(u"Price", false));
    return {Defs.GetColumnDef(2)->Position, Defs.GetColumnDef(2)->DataType};
  }

  // Customers (Id, Name) with the primary key on Id.
  int16_t CreateCustomers() {
    TDozColumnDefs Columns;
    Columns.Add(IdColumn(u"Id"));
    Columns.Add(TextColumn(u"Name", 30));
    TDozCandidateKeyDefs Keys(true);
    Keys.Add(new TDozCandidateKeyDef(u"sys_Primary", u"Id", true));
    return Definition.CreateTable(Path("Customers"), String(), temDefault, String(), 6, 100,
                                  &Columns, &Keys, nullptr, nullptr, nullptr, rfmAll, nullptr);
  }
  // Orders (Id, CustId, Price) with an unnamed foreign key on CustId and the unnamed check
  // "Price > 0". Checks and foreign keys get their names in Checks and ForeignKeys.
  int16_t CreateOrders(TDozReferentialAction UpdateAction = traCascade,
                       TDozReferentialAction DeleteAction = traCascade) {
    TDozColumnDefs Columns;
    Columns.Add(IdColumn(u"Id"));
    Columns.Add(IntColumn(u"CustId", true));
    Columns.Add(IntColumn(u"Price", false));
    Checks.Clear();
    ForeignKeys.Clear();
    Checks.Add(std::make_unique<TDozCheckDef>(
        String(), std::make_unique<doubles::TColumnGreaterCondition>(u"Price > 0", PriceAt(), 0)));
    ForeignKeys.Add(new TDozForeignKeyDef(String(), u"CustId", u"Customers", u"Id", UpdateAction,
                                          DeleteAction));
    return Definition.CreateTable(Path("Orders"), String(), temDefault, String(), 6, 100,
                                  &Columns, nullptr, &Checks, &ForeignKeys, nullptr, rfmAll,
                                  nullptr);
  }
  TDozRltnIdx Open(const std::string& Name) {
    return Catalog->TryOpenTable(Path(Name), String(), kRightsAccessMask, true, false);
  }
  // Appends a customer; its record id.
  int32_t AddCustomer(TDozRltnIdx Customers, const String& Name) {
    TDozAccessor* A = Catalog->GetAccessor(Customers);
    EXPECT_EQ(A->Append(), 0);
    A->SetAsStringW(kCustName, Name, false);
    EXPECT_EQ(A->Post(), 0) << LastError();
    return A->GetRecordId();
  }
  // Appends an order; Post's result.
  int16_t AddOrder(TDozRltnIdx Orders, int32_t CustId, int32_t Price) {
    TDozAccessor* A = Catalog->GetAccessor(Orders);
    EXPECT_EQ(A->Append(), 0);
    A->WriteInt32(kOrderCustId, CustId, CustId == 0);
    A->WriteInt32(kOrderPrice, Price, false);
    return A->Post();
  }

  testdir::TempDirectory FDir{"dozdefinition"};
  TableSession FSession{4711};
  std::unique_ptr<TDozCatalog> Catalog = std::make_unique<TDozCatalog>(FSession.Services);
  TDozTableDefinition Definition{*Catalog};
  TDozNamedDefs Checks;
  TDozForeignKeyDefs ForeignKeys{true};
};

}  // namespace doz::definitiontest
