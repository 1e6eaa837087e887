// Tests of the accessor's edit state machine, auto numbers and pending memo and blob data.
#include <gtest/gtest.h>

#include "engine/access/tests/AccessTestSupport.h"
#include "platform/os/OsFiles.h"

namespace doz {
namespace {

using namespace accesstest;

// Drives accessors through Edit, Append, Post and Cancel on a ten-record memory table and checks
// return codes, edit state and record ids. Failed calls return the negated error code, while the
// services keep it as a positive number. The table's id logs show what became of each reserved
// number.
class AccessorEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The accessor refers to the table, so it goes before the table is replaced; one test calls
    // SetUp again for each of its cases.
    A.reset();
    Table = MakeFixtureTable(Services, 10);
    A = std::make_unique<TDozAccessor>(*Table, u"A");
  }
  // Declared in order of dependence: members are destroyed in reverse, so the accessor goes first
  // and the services last.
  TDozServices Services{1};
  std::unique_ptr<TIndexedRelation> Table;
  std::unique_ptr<TDozAccessor> A;
};

TEST_F(AccessorEdit, SecondEditWaitsForTheLockingTimeoutThenGives105) {
  TDozAccessor B(*Table, u"B");
  A->GotoRecord(3);
  ASSERT_EQ(A->Edit(), 0);
  EXPECT_EQ(A->EditState(), esEdit);
  Services.SetLockingTimeout(250);
  B.GotoRecord(3);
  const uint64_t Start = os::GetTickCount64();
  EXPECT_EQ(B.Edit(), -105);
  EXPECT_GE(os::GetTickCount64() - Start, 250u);
  EXPECT_EQ(B.EditState(), esBrowse);
  EXPECT_EQ(Services.LastErrorCode(), 105);
  // Another record is free; once A is done, record 3 is too.
  B.GotoRecord(4);
  EXPECT_EQ(B.Edit(), 0);
  // Ending A's edit is what frees record 3 for B.
  A->Cancel();
  B.GotoRecord(3);
  EXPECT_EQ(B.Edit(), 0);
}

TEST_F(AccessorEdit, EditAndPostReplaceTheRecord) {
  A->GotoRecord(2);
  ASSERT_EQ(A->Edit(), 0);
  ASSERT_EQ(A->SetAsStringW(kName, u"Árvíztűrő", false), 0);
  ASSERT_EQ(A->Post(), 0);
  EXPECT_EQ(A->EditState(), esBrowse);
  EXPECT_EQ(NameOf(*A), u"Árvíztűrő");
  EXPECT_EQ(A->Post(), -19);  // nothing to post in browse state
}

TEST_F(AccessorEdit, PostAfterMovingAwayGives19AndKeepsTheEdit) {
  A->GotoRecord(2);
  ASSERT_EQ(A->Edit(), 0);
  A->GotoRecord(5);
  // Moving away does not end the edit, but Post needs the edited record to be the current one.
  // Back on record 2 the same edit is posted.
  EXPECT_EQ(A->Post(), -19);
  EXPECT_EQ(Services.LastErrorCode(), 19);
  EXPECT_EQ(A->EditState(), esEdit);
  A->GotoRecord(2);
  EXPECT_EQ(A->Post(), 0);
}

TEST_F(AccessorEdit, RightsAreChecked) {
  Table->SetRights(0);
  A->GotoRecord(1);
  EXPECT_EQ(A->Append(), -34);
  EXPECT_EQ(A->Edit(), -160);
  EXPECT_EQ(A->EditState(), esBrowse);
}

TEST_F(AccessorEdit, CancelledAppendGivesItsIdBackAndReturns) {
  A->GotoRecord(7);
  ASSERT_EQ(A->Append(), 0);
  EXPECT_EQ(A->EditState(), esAppend);
  EXPECT_EQ(A->RecordNo(), 0);
  const int32_t Reserved = A->WorkRecordId();
  // The fixture used ids 1 to 10, so the append reserves 11.
  EXPECT_EQ(Reserved, 11);
  A->Cancel();
  EXPECT_EQ(Table->CancelledIds, std::vector<int32_t>{11});
  EXPECT_EQ(A->RecordNo(), 7);
  EXPECT_EQ(Table->ReadNextRecordId(), 11);
}

TEST_F(AccessorEdit, PostedAutoNumbersAreGivenBackOrAdjusted) {
  struct Case {
    int32_t SetId;
    std::vector<int32_t> Cancelled, Adjusted;
  } Cases[] = {{0, {}, {}}, {50, {}, {50}}, {5, {11}, {}}};
  for (const Case& C : Cases) {
    SetUp();
    ASSERT_EQ(A->Append(), 0);
    // 0 stands for keeping the reserved id 11. Setting 50 goes beyond it, so the table is told to
    // adjust; setting 5 leaves 11 unused, so it is given back.
    if (C.SetId != 0) A->SetRecordId(C.SetId);
    ASSERT_EQ(A->Post(), 0);
    EXPECT_EQ(A->RecordNo(), 11);
    EXPECT_EQ(Table->CancelledIds, C.Cancelled) << C.SetId;
    EXPECT_EQ(Table->AdjustedIds, C.Adjusted) << C.SetId;
  }
}

TEST_F(AccessorEdit, PendingBlobsKeepTheirTypeAndShortOnesReadEmpty) {
  ASSERT_EQ(A->Append(), 0);
  // The first two bytes hold the type, low byte first. The literal is split because a, b and c
  // would be read as more hex digits of the escape, and the length is given because of the zero
  // byte.
  const AnsiString WithType("\x07\x00" "abc", 5);
  ASSERT_EQ(A->SetBlob(kPicture, WithType), 0);
  EXPECT_TRUE(A->HasPendingBlob(kPicture));
  int16_t Type = -1;
  // Returns 3, the data without the type, while GetBlobSize below counts all 5 bytes.
  EXPECT_EQ(A->InitGetBlob(kPicture, 0, Type), 3);
  A->DoneGetBlob();
  EXPECT_EQ(Type, 7);
  EXPECT_EQ(A->GetBlobType(kPicture), 7);
  EXPECT_EQ(A->GetBlobSize(kPicture), 5);
  AnsiString Data;
  ASSERT_EQ(A->GetBlob(kPicture, Data, -1), 0);
  EXPECT_EQ(Data, WithType);
  // The limit counts the type too: 3 bytes are the type and one byte of data.
  ASSERT_EQ(A->GetBlob(kPicture, Data, 3), 0);
  EXPECT_EQ(Data, AnsiString("\x07\x00" "a", 3));
  // One byte: shorter than the type itself.
  ASSERT_EQ(A->SetBlob(kPicture, AnsiString("x")), 0);
  EXPECT_EQ(A->GetBlob(kPicture, Data, -1), 0);
  EXPECT_TRUE(Data.empty());
  EXPECT_EQ(A->GetBlobType(kPicture), 0);
  // Wide memo, and a column that takes no long data.
  ASSERT_EQ(A->SetWideMemo(kNotes, u"Megjegyzés"), 0);
  String Memo;
  ASSERT_EQ(A->GetWideMemo(kNotes, Memo, 4), 0);
  EXPECT_EQ(Memo, u"Megj");
  EXPECT_EQ(A->GetAsString(kNotes, Memo), 1);
  EXPECT_EQ(Memo, u"Megjegyzés");
  EXPECT_EQ(A->InitSetBlob(kName, 4), -168);
  A->Cancel();
  EXPECT_TRUE(A->PendingBlobs().empty());
}

TEST_F(AccessorEdit, AppendDuplicateCopiesAllButTheRecordId) {
  A->GotoRecord(4);
  ASSERT_EQ(A->AppendDuplicate(), 0);
  // Record 4 is named by 10 - 4; its copy has the new id 11 instead of 4.
  EXPECT_EQ(NameOf(*A), u"Name00006");
  EXPECT_EQ(A->GetRecordId(), 11);
  ASSERT_EQ(A->Post(), 0);
  EXPECT_EQ(Table->RecordCount(), 11);
}

TEST_F(AccessorEdit, AssignRecordFromCopiesFieldByField) {
  TDozAccessor Source(*Table, u"Source");
  Source.GotoRecord(2);
  A->GotoRecord(9);
  ASSERT_EQ(A->Edit(), 0);
  ASSERT_EQ(A->AssignRecordFrom(Source, false), 0);
  ASSERT_EQ(A->Post(), 0);
  // The name comes from record 2 (10 - 2 = 8), while record 9 keeps its own id.
  EXPECT_EQ(NameOf(*A), u"Name00008");
  EXPECT_EQ(A->GetRecordId(), 9);
}

}  // namespace
}  // namespace doz
