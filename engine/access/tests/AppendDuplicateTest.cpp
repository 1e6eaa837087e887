// AppendDuplicate copies the memo and blob values of the record it duplicates under the
// relation's read lock, and gives up without copying when that lock is refused.
#include <gtest/gtest.h>

#include "engine/access/tests/AccessTestSupport.h"

namespace doz {
namespace {

using namespace accesstest;

// The fixture table whose long values are read from numbered blocks; each read notes how many
// read locks the relation held then.
class TLongValueTable : public TIndexedRelation {
 public:
  using TIndexedRelation::TIndexedRelation;
  int16_t ReadBlobDataWide(int16_t, int32_t Block, String& S) override {
    LocksAtRead.push_back(CountReadLocks());
    S = u"Notes" + IntToStr(Block);
    return 0;
  }
  int16_t ReadBlobData(int16_t, int32_t Block, AnsiString& S) override {
    LocksAtRead.push_back(CountReadLocks());
    S = "Picture" + std::to_string(Block);
    return 0;
  }
  int16_t BeginRead(bool Wait) override {
    if (RefuseRead) return FServices.SetLastError(31, {});
    return TIndexedRelation::BeginRead(Wait);
  }
  std::vector<int16_t> LocksAtRead;
  bool RefuseRead = false;
};

class AppendDuplicate : public ::testing::Test {
 protected:
  void SetUp() override {
    Table = std::make_unique<TLongValueTable>(Services, u"/db/Films.tdbt");
    Table->AddColumn(u"Id", TDozDataType::GetDataType(kColumnTypeRecordId, false, 6));
    Table->AddColumn(u"Name", TDozDataType::GetStringType(kColumnTypeWideString, true, 40, String(), 6));
    Table->AddColumn(u"Value", TDozDataType::GetDataType(kColumnTypeFloat, true, 6));
    Table->AddColumn(u"Notes", TDozDataType::GetDataType(kColumnTypeWideMemo, true, 6));
    Table->AddColumn(u"Picture", TDozDataType::GetDataType(kColumnTypeBlob, true, 6));
    ASSERT_EQ(Table->Open(false), 0);
    Table->SetRights(kRightsAccessMask);
    std::vector<uint8_t> Buffer(static_cast<size_t>(Table->RecordSize()));
    Table->SetRecordId(Buffer.data(), 1);
    Table->SetWideString(Buffer.data(), kName, u"Egy", false);
    ASSERT_EQ(Table->SetBlockIdx(Buffer.data(), kNotes, 7), 0);
    ASSERT_EQ(Table->SetBlockIdx(Buffer.data(), kPicture, 9), 0);
    Table->AppendRecord(Buffer.data(), {});
    A = std::make_unique<TDozAccessor>(*Table, u"A");
    ASSERT_EQ(A->GotoRecord(1), 0);
  }

  TDozServices Services{1};
  std::unique_ptr<TLongValueTable> Table;
  std::unique_ptr<TDozAccessor> A;
};

TEST_F(AppendDuplicate, CopiesLongValuesUnderTheReadLock) {
  ASSERT_EQ(A->AppendDuplicate(), 0);
  // Both long columns were read, each while the read lock was held, and the lock is given back.
  EXPECT_EQ(Table->LocksAtRead, (std::vector<int16_t>{1, 1}));
  EXPECT_EQ(Table->CountReadLocks(), 0);
  String Notes;
  ASSERT_EQ(A->GetWideMemo(kNotes, Notes, -1), 0);
  EXPECT_EQ(Notes, u"Notes7");
  AnsiString Picture;
  ASSERT_EQ(A->GetBlob(kPicture, Picture, -1), 0);
  EXPECT_EQ(Picture, "Picture9");
  EXPECT_EQ(NameOf(*A), u"Egy");
  A->Cancel();
}

TEST_F(AppendDuplicate, RefusedReadLockCopiesNothing) {
  Table->RefuseRead = true;
  EXPECT_EQ(A->AppendDuplicate(), -31);
  EXPECT_TRUE(Table->LocksAtRead.empty());
  EXPECT_EQ(Table->CountReadLocks(), 0);
  A->Cancel();
}

}  // namespace
}  // namespace doz
