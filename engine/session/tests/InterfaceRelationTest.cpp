// Tests of the flat interface's relation functions on the names table.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using namespace interfacetest;

// Returns the relation's index names as one string, so callers search it for a name. The buffer
// starts zeroed and the call is told 511 of its 512 characters, which keeps a terminator at the
// end. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
String IndexNames(int16_t Rltn) {
  char16_t Buffer[512] = {};
  EXPECT_EQ(DozRltnGetIndexNames(Rltn, Buffer, 511), 0);
  return Buffer;
}

TEST_F(InterfaceFixture, RelationDescribesItsIndexesAndChangesThem) {
  char16_t Text[256] = {};
  EXPECT_EQ(DozRltnGetName(FRltn, Text, 255, false), 0);
  EXPECT_EQ(String(Text), u"names");
  TDozTableInfo Info{};
  ASSERT_EQ(DozRltnGetTableInfo(FRltn, Info), 0);
  EXPECT_EQ(Info.Level, 6);
  EXPECT_NE(String(Info.FileName).find(u"names.tdbt"), String::npos);
  EXPECT_NE(IndexNames(FRltn).find(u"ByName"), String::npos);
  EXPECT_EQ(DozRltnGetIndexDesc(FRltn, u"ByName", Text, 255, true, false), 0);
  EXPECT_EQ(String(Text), u"Name");
  // An unknown index name gives -16, while a found one gives 0 or 1: ByName gives 0 above and
  // ByValue gives 1 below, so a positive result is no error.
  EXPECT_EQ(DozRltnGetIndexDesc(FRltn, u"Nope", Text, 255, true, false), -16);
  EXPECT_EQ(DozRltnRefreshIndex(FRltn, nullptr, nullptr), 0) << LastError();
  ASSERT_EQ(DozRltnCreateIndex(FRltn, u"ByValue", u"Value", true, 0, nullptr), 0) << LastError();
  EXPECT_EQ(DozRltnGetIndexDesc(FRltn, u"ByValue", Text, 255, true, false), 1);
  EXPECT_EQ(DozRltnRefreshIndex(FRltn, u"ByValue", nullptr), 0) << LastError();
  EXPECT_EQ(DozRltnRefreshIndex(FRltn, u"Nope", nullptr), -16);
  EXPECT_EQ(DozRltnDeleteIndex(FRltn, u"ByValue"), 0) << LastError();
  EXPECT_EQ(IndexNames(FRltn).find(u"ByValue"), String::npos);
  // Deleting the same name again gives -16, which shows that the first call really removed the
  // index.
  EXPECT_EQ(DozRltnDeleteIndex(FRltn, u"ByValue"), -16);
  EXPECT_EQ(DozRltnGetRealIndexName(FRltn, u"ByName", Text, 255), 0);
  EXPECT_EQ(DozRltnGetCheckCount(FRltn), 0);
  TDozCheckSpec Check{};
  // With a count of 0, even position 0 is past the end.
  EXPECT_EQ(DozRltnGetCheckSpec(FRltn, 0, Check), -16);
  EXPECT_EQ(DozRltnGetIntegrityRuleCount(FRltn), 0);
  char16_t Parent[64] = {}, Child[64] = {};
  EXPECT_EQ(DozRltnGetParentRltn(FRltn, Parent, Child, 63, 63), 0);
  EXPECT_EQ(DozRltnActivateEditLocks(FRltn, true), 0);
}

// The code for a bad handle depends on the function: -17, -101 or -105.
TEST_F(InterfaceFixture, InvalidRelationHandlesGiveTheirCodes) {
  char16_t Text[16] = {};
  const int16_t Invalid = 9999;
  EXPECT_EQ(DozRltnGetIndexNames(Invalid, Text, 15), -17);
  EXPECT_EQ(DozRltnRecordCount(Invalid), -101);
  EXPECT_EQ(DozRltnActivateEditLocks(Invalid, true), -105);
  // The second handle is valid, so the error comes from the first.
  EXPECT_EQ(DozRltnGetMasterLink(Invalid, FRltn, Text, Text, 15, 15), -105);
  EXPECT_EQ(DozRltnClose(Invalid), -17);
}

TEST_F(InterfaceFixture, RestructureRenamesAColumnAndKeepsTheRecords) {
  const int16_t Tbl = DozTableCreate(FRltn, u"t");
  ASSERT_GT(Tbl, 0);
  AppendNames(Tbl, {3, 1, 2});
  DozTableDelete(Tbl);
  // Field numbers start at 1 and the vector at 0, so field 5 goes to slot 4.
  std::vector<TDozFieldSpec> Fields(5);
  for (int16_t F = 1; F <= 5; ++F) {
    TDozFieldSpec Spec{};
    // The current description, kept under its own number.
    const int16_t Probe = DozTableCreate(FRltn, u"probe");
    ASSERT_EQ(DozTableGetFieldSpec(Probe, F, Spec), 0);
    DozTableDelete(Probe);
    Spec.No = F;
    Fields[static_cast<size_t>(F - 1)] = Spec;
  }
  // Slot 1 is field 2, the column that ByName is built on.
  Put(Fields[1].Name, u"Title");
  TDozTableInfo Info{};
  ASSERT_EQ(DozRltnGetTableInfo(FRltn, Info), 0);
  // The lists after the fields are empty, yet ByName must survive and describe the renamed column.
  ASSERT_EQ(DozRltnRestructure(FRltn, Info, u"", 5, Fields.data(), 0, nullptr, 0, nullptr, 0,
                               nullptr, nullptr),
            0)
      << LastError();
  EXPECT_EQ(DozRltnRecordCount(FRltn), 3);
  char16_t Desc[64] = {};
  EXPECT_EQ(DozRltnGetIndexDesc(FRltn, u"ByName", Desc, 63, true, false), 0);
  EXPECT_EQ(String(Desc), u"Title");
  // rfind with position 0 returns 0 only for a name that starts with "~", so no such file may
  // remain.
  for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8("db")))
    EXPECT_NE(Entry.path().filename().string().rfind("~", 0), 0u) << Entry.path();
}

}  // namespace
}  // namespace doz
