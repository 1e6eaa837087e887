// Tests of the referential-integrity handlers: the foreign-key check, restricting and
// cascading delete and update rules, set-null and set-default rules.
#include <gtest/gtest.h>

#include "engine/access/tests/DefinitionTestSupport.h"

namespace doz {
namespace {

using namespace definitiontest;

// Checks what happens to child rows when a parent key changes or disappears, and which child rows
// are refused on entry. Build must run first, since it creates both tables under the chosen rules
// and sets the indexes that the helpers use; a parent has to be added before its kids. Helpers
// that write kids or change a parent return the code of Post, so a test can expect a refusal as
// well as a success. KidCodes then reads back what the rules left. The last test runs the same
// kind of rules on Customers and Orders instead.
class IntegrityFixture : public DefinitionFixture {
 protected:
  // Parents (Code, primary key) and Kids (Id, Code) with a foreign key on Code. WithAmounts:
  // Kids also have a FLOAT Amount, and the foreign key finds them through an index on
  // Code, Amount.
  void Build(TDozReferentialAction UpdateAction, TDozReferentialAction DeleteAction,
             bool WithAmounts = false) {
    TDozColumnDefs ParentColumns;
    ParentColumns.Add(IntColumn(u"Code", false));
    TDozCandidateKeyDefs Keys(true);
    Keys.Add(new TDozCandidateKeyDef(u"sys_Primary", u"Code", true));
    ASSERT_EQ(Definition.CreateTable(Path("Parents"), String(), temDefault, String(), 6, 10,
                                     &ParentColumns, &Keys, nullptr, nullptr, nullptr, rfmAll,
                                     nullptr),
              0)
        << LastError();
    // Parents is created and opened before Kids, whose foreign key refers to it by name.
    Parents = Open("Parents");
    ASSERT_GT(Parents, 0) << LastError();
    TDozColumnDefs KidColumns;
    KidColumns.Add(IdColumn(u"Id"));
    KidColumns.Add(IntColumn(u"Code", true));
    TDozNamedDefs Indexes;
    if (WithAmounts) {
      KidColumns.Add(TDozColumnDef::CreateColumnDef(
          u"Amount", TDozDataType::GetDataType(kColumnTypeFloat, false, 6), 0));
      // Code is the leading level, so the kids of one parent lie together in the index, ordered by
      // Amount among themselves.
      Indexes.Add(std::make_unique<TDozSortDef>(u"ByCodeAmount", u"Code,Amount", false, false));
    }
    TDozForeignKeyDefs Fks(true);
    Fks.Add(new TDozForeignKeyDef(u"KidsOfParent", u"Code", u"Parents", u"Code", UpdateAction,
                                  DeleteAction));
    ASSERT_EQ(Definition.CreateTable(Path("Kids"), String(), temDefault, String(), 6, 10,
                                     &KidColumns, nullptr, nullptr, &Fks, &Indexes, rfmAll,
                                     nullptr),
              0)
        << LastError();
    Kids = Open("Kids");
    ASSERT_GT(Kids, 0) << LastError();
  }
  void AddParent(int32_t Code) {
    TDozAccessor* A = Catalog->GetAccessor(Parents);
    ASSERT_EQ(A->Append(), 0);
    A->WriteInt32(1, Code, false);
    ASSERT_EQ(A->Post(), 0) << LastError();
  }
  // With Null set, the column is written as null whatever Code holds.
  int16_t AddKid(int32_t Code, bool Null = false) {
    TDozAccessor* A = Catalog->GetAccessor(Kids);
    EXPECT_EQ(A->Append(), 0);
    A->WriteInt32(2, Code, Null);
    return A->Post();
  }
  // Needs a table built WithAmounts, since column 3 does not exist otherwise.
  int16_t AddKidWithAmount(int32_t Code, double Amount) {
    TDozAccessor* A = Catalog->GetAccessor(Kids);
    EXPECT_EQ(A->Append(), 0);
    A->WriteInt32(2, Code, false);
    const TDozDataType& Type = *A->GetDataType(3);
    TDozDataValue Value;
    Type.SetDouble(Value, Amount);
    EXPECT_EQ(A->SetValue(3, Value, Type), 0);
    // The value was filled through the column's type and is released through it too, after
    // SetValue has used it.
    Type.DoneValue(Value);
    return A->Post();
  }
  // The codes of the kids in record order; -1 for a null code.
  std::vector<int32_t> KidCodes() {
    std::vector<int32_t> Codes;
    TDozAccessor* A = Catalog->GetAccessor(Kids);
    for (int16_t R = A->First(); R == 0; R = A->Next()) {
      int32_t Code = 0;
      String Text;
      A->GetAsString(2, Text);
      // Null is recognised by its empty text. Otherwise the comma operator runs the read first and
      // then yields Code, so a kid of 7 followed by a null one gives {7, -1}.
      Codes.push_back(Text.empty() ? -1 : (A->ReadInt32(2, Code), Code));
    }
    return Codes;
  }
  // Positions the parents' accessor on the parent of that code.
  TDozAccessor& ParentOf(int32_t Code) {
    // Scans from the first record and stops on the match, leaving the accessor there for the
    // caller's edit or delete. Without a match the test is marked as failed, and the accessor is
    // returned only because a reference is required.
    TDozAccessor* A = Catalog->GetAccessor(Parents);
    for (int16_t R = A->First(); R == 0; R = A->Next()) {
      int32_t Value = 0;
      A->ReadInt32(1, Value);
      if (Value == Code) return *A;
    }
    ADD_FAILURE() << "no parent " << Code;
    return *A;
  }
  int16_t ChangeParent(int32_t From, int32_t To) {
    TDozAccessor& A = ParentOf(From);
    EXPECT_EQ(A.Edit(), 0);
    A.WriteInt32(1, To, false);
    const int16_t Result = A.Post();
    // A refused change is dropped, so the accessor is not left in the middle of an edit for the
    // next helper.
    if (Result < 0) A.Cancel();
    return Result;
  }

  TDozRltnIdx Parents = 0;
  TDozRltnIdx Kids = 0;
};

TEST_F(IntegrityFixture, UnknownKeysAreRefusedAndNullKeysPass) {
  Build(traNone, traNone);
  AddParent(7);
  EXPECT_EQ(AddKid(7), 0) << LastError();
  EXPECT_EQ(AddKid(8), -179);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 179);
  // A null key refers to no parent, so there is nothing to look up. The refused 8 leaves no row:
  // only 7 and the null remain.
  EXPECT_EQ(AddKid(0, true), 0) << LastError();
  EXPECT_EQ(KidCodes(), (std::vector<int32_t>{7, -1}));
}

TEST_F(IntegrityFixture, RestrictingRulesKeepTheParent) {
  Build(traNone, traNone);
  AddParent(7);
  AddParent(9);
  ASSERT_EQ(AddKid(7), 0);
  EXPECT_EQ(ParentOf(7).DeleteRecord(), -180);
  EXPECT_EQ(FSession.Services.LastErrorCode(), 180);
  // Changing the key would orphan the kid just as deleting would, so both give the same code.
  EXPECT_EQ(ChangeParent(7, 8), -180);
  EXPECT_EQ(Catalog->GetRelation(Parents)->GetRecordCount(), 2);
  // A parent without children goes.
  EXPECT_EQ(ParentOf(9).DeleteRecord(), 0) << LastError();
  EXPECT_EQ(Catalog->GetRelation(Parents)->GetRecordCount(), 1);
}

TEST_F(IntegrityFixture, CascadingDeleteRemovesEveryChild) {
  Build(traCascade, traCascade);
  AddParent(7);
  AddParent(9);
  // Several kids make sure the cascade goes on after the first one; the kid of 9 shows that it
  // stops at the key's end.
  for (int I = 0; I < 5; ++I) ASSERT_EQ(AddKid(7), 0) << LastError();
  ASSERT_EQ(AddKid(9), 0);
  ASSERT_EQ(ParentOf(7).DeleteRecord(), 0) << LastError();
  EXPECT_EQ(KidCodes(), (std::vector<int32_t>{9}));
}

TEST_F(IntegrityFixture, CascadingUpdateCarriesTheNewKey) {
  Build(traCascade, traCascade);
  AddParent(7);
  // The cascade rewrites the very key it searches by, so each updated kid drops out of the set
  // still to be found. Three kids show that none is passed over on the way.
  for (int I = 0; I < 3; ++I) ASSERT_EQ(AddKid(7), 0);
  ASSERT_EQ(ChangeParent(7, 8), 0) << LastError();
  EXPECT_EQ(KidCodes(), (std::vector<int32_t>{8, 8, 8}));
}

TEST_F(IntegrityFixture, SetNullRulesClearTheChildren) {
  Build(traSetNull, traSetNull);
  AddParent(7);
  AddParent(9);
  ASSERT_EQ(AddKid(7), 0);
  ASSERT_EQ(AddKid(9), 0);
  ASSERT_EQ(ChangeParent(7, 8), 0) << LastError();
  // The kid of 7 gets null, not the new key 8, and the kid of 9 is untouched. Deleting parent 9
  // then clears that kid but keeps its row.
  EXPECT_EQ(KidCodes(), (std::vector<int32_t>{-1, 9}));
  ASSERT_EQ(ParentOf(9).DeleteRecord(), 0) << LastError();
  EXPECT_EQ(KidCodes(), (std::vector<int32_t>{-1, -1}));
}

// The children of a parent are found through an index whose further level is a FLOAT, whatever
// its value: also past the float type's largest and smallest values (+-1E16).
TEST_F(IntegrityFixture, ChildrenAreFoundWhateverTheirFloatLevelHolds) {
  Build(traCascade, traCascade, true);
  const TDozForeignKeyDef& Rule = *Catalog->GetRelation(Kids)->GetIntegrityRule(0);
  ASSERT_GE(Rule.ChildIndexNo, 0);
  // Two levels show that the rule uses the index on Code, Amount. With an index on Code alone, the
  // amounts would play no part in the search.
  ASSERT_EQ(Catalog->GetRelation(Kids)->GetIndexFile(Rule.ChildIndexNo)->IndexDef()->LevelCount, 2);
  // Ordinary values, the limits themselves, values just past them such as 1.1E16, and values far
  // beyond, each with both signs.
  const std::vector<double> kAmounts = {0,      -1.5,    2.5,   1E16,  -1E16,  1.1E16,
                                        -1.1E16, 2E16,   -2E16, 1E17,  -1E17,  1E300, -1E300};
  AddParent(7);
  AddParent(9);
  // A kid of another parent, itself with an amount past the limit, must survive both cascades.
  ASSERT_EQ(AddKidWithAmount(9, 1E17), 0) << LastError();
  for (const double Amount : kAmounts) ASSERT_EQ(AddKidWithAmount(7, Amount), 0) << LastError();
  // 13 amounts plus the kid of 9 make 14 rows. That kid was added first, so it comes first in
  // record order.
  std::vector<int32_t> Expected(kAmounts.size() + 1, 8);
  Expected[0] = 9;
  ASSERT_EQ(ChangeParent(7, 8), 0) << LastError();
  EXPECT_EQ(KidCodes(), Expected);
  // The kids have to be found a second time, now under the key 8 that the update gave them.
  ASSERT_EQ(ParentOf(8).DeleteRecord(), 0) << LastError();
  EXPECT_EQ(KidCodes(), (std::vector<int32_t>{9}));
}

TEST_F(IntegrityFixture, UnboundRuleRefusesWithTheParentsName) {
  Build(traNone, traNone);
  AddParent(7);
  TDozForeignKeyDef& Rule = *Catalog->GetRelation(Kids)->GetIntegrityRule(0);
  // Cuts the rule's tie to the open parent table. The kid is then refused although parent 7
  // exists, and the message still names the table.
  Rule.ParentRltnIdx = 0;
  EXPECT_EQ(AddKid(7), -88);
  EXPECT_NE(LastError().find("Parents"), std::string::npos) << LastError();
}

TEST_F(DefinitionFixture, OrdersOfCustomersFollowTheirCustomer) {
  ASSERT_EQ(CreateCustomers(), 0) << LastError();
  const TDozRltnIdx Customers = Open("Customers");
  ASSERT_EQ(CreateOrders(), 0) << LastError();
  const TDozRltnIdx Orders = Open("Orders");
  ASSERT_GT(Orders, 0) << LastError();
  const int32_t Ann = AddCustomer(Customers, u"Ann");
  const int32_t Bob = AddCustomer(Customers, u"Bob");
  for (int I = 0; I < 5; ++I) ASSERT_EQ(AddOrder(Orders, Ann, 10 + I), 0) << LastError();
  ASSERT_EQ(AddOrder(Orders, Bob, 3), 0);
  // Only two customers exist, so this id belongs to nobody.
  EXPECT_EQ(AddOrder(Orders, Bob + 10, 3), -179);
  // The check "Price > 0".
  EXPECT_LT(AddOrder(Orders, Bob, 0), 0);
  // Five orders for Ann and one for Bob; the two refused ones left nothing behind.
  EXPECT_EQ(Catalog->GetRelation(Orders)->GetRecordCount(), 6);
  TDozAccessor* A = Catalog->GetAccessor(Customers);
  ASSERT_EQ(A->First(), 0);
  // Makes sure the delete hits Ann: her five orders go with her and Bob's one remains.
  ASSERT_EQ(A->GetRecordId(), Ann);
  ASSERT_EQ(A->DeleteRecord(), 0) << LastError();
  EXPECT_EQ(Catalog->GetRelation(Orders)->GetRecordCount(), 1);
}

}  // namespace
}  // namespace doz
