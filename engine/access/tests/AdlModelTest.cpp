// Tests of the link model: links and back links through link columns, joins through static
// links, outer relations, and the refusals of static links.
#include <gtest/gtest.h>

#include "engine/access/DozCatalog.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/tests/MemoryRelation.h"
#include "engine/storage/tests/StorageTestSupport.h"

namespace doz {
namespace {

using relationtest::TMemoryRelation;

// A memory relation that finds an index covering a definition among its slots, creating a
// temporary one when asked to (as a base table does).
class TJoinRelation : public TMemoryRelation {
 public:
  using TMemoryRelation::TMemoryRelation;
  using TDozRelation::FindIndex;
  // Answers the first slot whose index covers the wanted definition, with Reverse as Covers sets
  // it. Without tifoCreate a miss is -1. With it a temporary index is made from a copy of the
  // definition, so the caller's definition need not outlive the call.
  TDozSortNo FindIndex(const TDozSortDef& IndexDef, TDozIndexFindOptions Options,
                       bool& Reverse) override {
    Reverse = false;
    for (int16_t I = 0; I <= LastIndexNo(); ++I) {
      const TDozIndexNo Slot = static_cast<TDozIndexNo>(I);
      // A slot may be empty or hold an index that does not open, and neither can be asked for its
      // definition.
      if (GetIndexFile(Slot) == nullptr || !CheckIndexOpen(Slot, true)) continue;
      if (GetIndexFile(Slot)->IndexDef()->Covers(IndexDef, false, Reverse)) return I;
    }
    if (!Options.Contains(tifoCreate)) return -1;
    return CreateTempIndex(std::make_unique<TDozSortDef>(IndexDef));
  }
};

// Gives each test an empty catalog to which Add puts tables with index files. The tests then
// choose a primary relation and read the links from the catalog's link model.
class AdlModel : public storagetest::TempPageFiles {
 protected:
  AdlModel() : TempPageFiles("adlmodel", 1 << 20) {}
  void SetUp() override {
    TempPageFiles::SetUp();
    CreateRelationList();
  }
  void TearDown() override {
    // The catalog owns relations that are entered in the global relation list, so it has to be
    // freed before the list.
    Catalog.reset();
    FreeRelationList();
  }
  // A table with an integer Id, an integer CustomerId and, when Linked is given, a link column
  // "Customer" to that table with an index on it.
  TDozRltnIdx Add(const String& Name, const String& Linked = String()) {
    // The columns are numbered from 1 in the order they are added: Id is 1, CustomerId 2 and the
    // link column 3. The link data and field number 3 expected below are that link column.
    auto R = std::make_unique<TJoinRelation>(FServices, FDir.Path(rtl::ToUtf8(Name) + ".tdbt"), 6);
    R->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    R->AddColumn(u"CustomerId", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
    if (!Linked.empty()) {
      R->AddColumn(std::make_unique<TDozAdlColumnDef>(
          u"Customer", TDozDataType::GetDataType(kColumnTypeLink, true, 6), 0, Linked));
    }
    R->SetRights(kRightsAccessMask);
    R->UseIndexFiles(FManager, FFs);
    EXPECT_EQ(R->Open(false), 0);
    // The first index takes slot 0, the number the tests expect as the own link index.
    if (!Linked.empty()) {
      EXPECT_GE(R->CreateIndex(u"ByCustomer", u"Customer", false, 0, {}), 0);
    }
    return Catalog->AddRelation(std::move(R));
  }

  TDozServices FServices{1};
  std::unique_ptr<TDozCatalog> Catalog = std::make_unique<TDozCatalog>(FServices);
};

TEST_F(AdlModel, LinkColumnGivesLinkOneWayAndBackLinkTheOther) {
  const TDozRltnIdx Customers = Add(u"Customers");
  const TDozRltnIdx Orders = Add(u"Orders", u"Customers");
  Catalog->CheckFiles(1);
  TDozAdlModel& M = Catalog->AdlModel();
  ASSERT_EQ(M.SetPrimaryRltnIdx(Customers), 0);
  EXPECT_EQ(M.GetParentRltnIdx(Orders), Customers);
  EXPECT_EQ(M.GetLinkType(Orders), ltLink);
  EXPECT_EQ(M.GetLinkData(Orders), 3);
  EXPECT_EQ(M.GetOwnLinkIndexNo(Orders), 0);
  // The same link is now seen from the other end. Customers hangs below Orders through column 3 of
  // Orders, and the new root has no link type.
  ASSERT_EQ(M.SetPrimaryRltnIdx(Orders), 0);
  EXPECT_EQ(M.GetParentRltnIdx(Customers), Orders);
  EXPECT_EQ(M.GetLinkType(Customers), ltBackLink);
  EXPECT_EQ(M.GetLinkData(Customers), 3);
  EXPECT_EQ(M.GetOwnLinkIndexNo(Customers), 0);
  EXPECT_EQ(M.GetParentLinkIndexVector(Customers)->Items[0].FieldNo, 3);
  EXPECT_EQ(M.GetLinkType(Orders), ltNone);
}

TEST_F(AdlModel, StaticLinkJoinsAndOuterRelationsReachTheRoot) {
  const TDozRltnIdx Customers = Add(u"Customers");
  const TDozRltnIdx Orders = Add(u"Orders");
  const TDozRltnIdx Items = Add(u"Items");
  TDozAdlModel& M = Catalog->AdlModel();
  ASSERT_EQ(M.SetPrimaryRltnIdx(Customers), 0);
  // Each link is written with the child on the left. The second one hangs Items below Orders,
  // which gives the chain Customers, Orders, Items.
  ASSERT_EQ(M.AppendStaticLink(u"Orders[CustomerId]=Customers[Id]"), 0);
  ASSERT_EQ(M.AppendStaticLink(u"Items[CustomerId]=Orders[Id]"), 0);
  EXPECT_EQ(M.GetLinkType(Orders), ltJoin);
  EXPECT_EQ(M.GetParentRltnIdx(Orders), Customers);
  EXPECT_EQ(M.GetLinkData(Orders), 1);
  EXPECT_EQ(M.GetParentRltnIdx(Items), Orders);
  EXPECT_EQ(M.GetStaticLinkStr(1), u"$Orders[CustomerId]=$Customers[Id]");
  TDozRltnIdxSet Outer;
  IncludeRltnIdx(Outer, Items);
  // Only Items is named. The model adds its parent Orders and the root Customers.
  M.SetOuterRelations(Outer);
  EXPECT_TRUE(RltnIdxInSet(M.OuterRelations(), Orders));
  EXPECT_TRUE(RltnIdxInSet(M.OuterRelations(), Customers));
  TDozRltnIdxSet Fw;
  IncludeRltnIdx(Fw, Items);
  const TDozRltnIdxSet All = Catalog->AllFiles(M, Fw);
  EXPECT_TRUE(RltnIdxInSet(All, Orders));
  EXPECT_FALSE(RltnIdxInSet(All, Customers));  // the root has no parent itself
  // Released back to the mark: no links, no joins.
  M.ReleaseLinks(0);
  EXPECT_EQ(M.StaticLinkCount(), 0);
  // Recalc derives the links anew, and without the static links nothing connects Orders to the
  // root any more.
  M.Recalc();
  EXPECT_EQ(M.GetLinkType(Orders), ltNone);
}

TEST_F(AdlModel, RelationColumnReachesItsRelationTableAndTheRelatedTable) {
  auto Films = std::make_unique<TJoinRelation>(FServices, FDir.Path("Films.tdbt"), 6);
  Films->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  Films->AddColumn(std::make_unique<TDozAdlColumnDef>(
      u"Actors", TDozDataType::GetDataType(kColumnTypeRelation, true, 6), 0, u"Persons"));
  ASSERT_EQ(Films->Open(false), 0);
  // The relation table gets the file name that Films works out for its column. Films has to be
  // asked before the next line moves it into the catalog.
  const String RelName = Films->CalcRelTableFileName(u"Actors");
  const TDozRltnIdx P = Catalog->AddRelation(std::move(Films));
  auto Rel = std::make_unique<TJoinRelation>(FServices, FDir.Path(rtl::ToUtf8(RelName)), 6);
  Rel->AddColumn(std::make_unique<TDozAdlColumnDef>(
      u"Film", TDozDataType::GetDataType(kColumnTypeLink, true, 6), 0, u"Films"));
  Rel->AddColumn(std::make_unique<TDozAdlColumnDef>(
      u"Person", TDozDataType::GetDataType(kColumnTypeLink, true, 6), 0, u"Persons"));
  ASSERT_EQ(Rel->Open(false), 0);
  const TDozRltnIdx T = Catalog->AddRelation(std::move(Rel));
  const TDozRltnIdx U = Add(u"Persons");
  Catalog->CheckFiles(1);
  TDozAdlModel& M = Catalog->AdlModel();
  // From Films the path runs through column 1 of the relation table and on through its column 2 to
  // Persons, so the first step is a link and the second a back link.
  ASSERT_EQ(M.SetPrimaryRltnIdx(P), 0);
  EXPECT_EQ(M.GetParentRltnIdx(T), P);
  EXPECT_EQ(M.GetLinkType(T), ltLink);
  EXPECT_EQ(M.GetLinkData(T), 1);
  EXPECT_EQ(M.GetParentRltnIdx(U), T);
  EXPECT_EQ(M.GetLinkType(U), ltBackLink);
  EXPECT_EQ(M.GetLinkData(U), 2);
}

TEST_F(AdlModel, StaticLinksThatDoNotFitAreRefused) {
  Add(u"Customers");
  Add(u"Orders");
  TDozAdlModel& M = Catalog->AdlModel();
  // Two columns on the left against one on the right are refused, and the error is recorded as the
  // last one.
  EXPECT_EQ(M.SetStaticLink(u"Orders[CustomerId,Id]=Customers[Id]", false), -146);
  EXPECT_EQ(FServices.LastErrorCode(), 146);
  EXPECT_EQ(M.SetStaticLink(u"Nowhere[Id]=Customers[Id]", false), -37);
  EXPECT_EQ(M.SetStaticLink(u"Orders[Id]=Customers[Id]", true), 0);
  EXPECT_EQ(M.StaticLinkCount(), 0);  // a test adds nothing
}

}  // namespace
}  // namespace doz
