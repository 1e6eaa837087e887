// The accessor on a relation whose indexes live in index files: the path, its count and the
// sequence numbers come from the relation's index files.
#include <gtest/gtest.h>

#include "engine/access/DozAccessor.h"
#include "engine/storage/tests/MemoryRelation.h"
#include "engine/storage/tests/StorageTestSupport.h"

namespace doz {
namespace {

class AccessorIndexFile : public storagetest::TempPageFiles {
 protected:
  AccessorIndexFile() : TempPageFiles("accessorindex", 1 << 20) {}
  TDozServices FServices{1};
};

TEST_F(AccessorIndexFile, IndexPathWalksTheIndexFile) {
  relationtest::TMemoryRelation Films(FServices, u"Films.tdbt", 6);
  Films.AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeInteger, true, 6));
  Films.SetRights(kRightsAccessMask);
  Films.UseIndexFiles(FManager, FFs);
  ASSERT_EQ(Films.Open(false), 0);
  std::vector<uint8_t> Rec(static_cast<size_t>(Films.RecordSize()));
  for (int32_t I = 1; I <= 30; ++I) {
    Films.SetInt32(Rec.data(), 1, (I * 7) % 31, false);
    Films.AppendRecord(Rec.data(), {});
  }
  const int16_t Slot = Films.CreateIndex(u"ById", u"-$Id", false, 0, TDozProgressFunc());
  ASSERT_GE(Slot, 0);
  TDozAccessor A(Films, u"Test");
  A.SetAccess(TDozSortNo(Slot), false);
  EXPECT_EQ(A.GetRecordCount(), 30);
  std::vector<int32_t> Ids;
  for (int16_t R = A.First(); R == 0; R = A.Next()) {
    int32_t Id = 0;
    A.ReadInt32(1, Id);
    Ids.push_back(Id);
  }
  ASSERT_EQ(Ids.size(), 30u);
  EXPECT_TRUE(std::is_sorted(Ids.rbegin(), Ids.rend()));
  A.GotoRecord(3);  // Id 21: the 10th from the top
  EXPECT_EQ(A.SequenceNo(), 10);
  EXPECT_EQ(A.GotoSequenceNo(29), 18);  // Id 2 = 18 * 7 mod 31
  try {
    A.SetAccess(TDozSortNo(40), false);
    FAIL();
  } catch (const EDozEngine& E) {
    EXPECT_EQ(E.Code(), 95);
  }
}

}  // namespace
}  // namespace doz
