// The accessor on a level-6 base table: records written through the accessor, the "ByName"
// index path with its range and delete reaction, long values, and a record edited by another
// process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/access/DozAccessor.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "platform/os/OsFiles.h"

namespace doz {
namespace {

using namespace basetabletest;

constexpr int16_t kName = 2, kNotes = 4, kPicture = 5;

class AccessorBaseTable : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateRelationList();
    TDozBaseTable Maker(FSession.Services);
    Maker.SetLevel(6);
    Maker.SetFileName(FilePath());
    ASSERT_EQ(Maker.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""), 0);
    ASSERT_EQ(Maker.AddColumn(u"Name", kColumnTypeWideString, 40, kColumnNullable, u"", u""), 0);
    ASSERT_EQ(Maker.AddColumn(u"Value", kColumnTypeFloat, 0, kColumnNullable, u"", u""), 0);
    ASSERT_EQ(Maker.AddColumn(u"Notes", kColumnTypeWideMemo, 0, 0, u"", u""), 0);
    ASSERT_EQ(Maker.AddColumn(u"Picture", kColumnTypeBlob, 0, 0, u"", u""), 0);
    Maker.OpenForTranslate();
    ASSERT_EQ(Maker.NewFile(FSession.Fs, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Maker.Close(), 0);
    int16_t Result = 0;
    Table = OpenFilms(FSession, FilePath(), 15, &Result);
    ASSERT_NE(Table, nullptr) << Result;
    ByName = static_cast<TDozIndexNo>(Table->CreateIndex(u"ByName", u"Name", false, 1000, {}));
    ASSERT_GE(ByName, 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    A = std::make_unique<TDozAccessor>(*Table, u"Test");
  }
  void TearDown() override {
    A.reset();
    Table.reset();
    FreeRelationList();
  }
  String FilePath() const { return FDir.Path("films6.tdbt"); }
  // Record n is named by a number running backwards, so the index order is the reverse of the
  // record order.
  void Fill(int32_t Count) {
    for (int32_t I = 1; I <= Count; ++I) {
      ASSERT_EQ(A->Append(), 0);
      ASSERT_EQ(A->SetAsStringW(kName, Format(u"Name%.5d", {Count - I}), false), 0);
      ASSERT_EQ(A->Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    }
  }
  String Name() {
    String S;
    A->GetAsString(kName, S);
    return S;
  }

  testdir::TempDirectory FDir{"dozaccessor6"};
  TableSession FSession{4711};
  std::unique_ptr<TDozBaseTable> Table;
  TDozIndexNo ByName = 0;
  std::unique_ptr<TDozAccessor> A;
};

TEST_F(AccessorBaseTable, ByNamePathRangeAndDeleteReaction) {
  Fill(1000);
  EXPECT_EQ(Table->RecordCount(), 1000);
  A->SetAccess(TDozSortNo(ByName), false);
  EXPECT_EQ(A->GetRecordCount(), 1000);
  ASSERT_EQ(A->First(), 0);
  EXPECT_EQ(Name(), u"Name00000");
  EXPECT_EQ(A->RecordNo(), 1000);
  ASSERT_EQ(A->Last(), 0);
  EXPECT_EQ(Name(), u"Name00999");
  A->SetRange(ByName, u"Name00100", u"Name00199", u';');
  int32_t Count = 0;
  for (int16_t R = A->First(); R == 0; R = A->Next()) ++Count;
  EXPECT_EQ(Count, 100);
  EXPECT_EQ(A->GetRecordCount(), 100);
  A->ClearRange();
  A->GotoRecord(500);  // Name00500
  EXPECT_EQ(Name(), u"Name00500");
  ASSERT_EQ(A->DeleteRecord(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ(Name(), u"Name00501");
  EXPECT_EQ(A->Next(), 0);
  EXPECT_EQ(Name(), u"Name00502");
}

// A walk that reads each record gets the next one read with its step: the fields stay those of
// the current record, also after a step that fails at the range's end.
TEST_F(AccessorBaseTable, IndexWalkReadingEachRecordReadsTheCurrentRecordUpToTheRangeEnds) {
  Fill(300);
  A->SetAccess(TDozSortNo(ByName), false);
  A->SetRange(ByName, u"Name00100", u"Name00199", u';');
  int32_t Expected = 100;
  for (int16_t R = A->First(); R == 0; R = A->Next())
    EXPECT_EQ(Name(), Format(u"Name%.5d", {Expected++}));
  EXPECT_EQ(Expected, 200);
  EXPECT_EQ(A->Next(), -19);
  EXPECT_EQ(Name(), u"Name00199");
  for (int16_t R = A->Last(); R == 0; R = A->Prior())
    EXPECT_EQ(Name(), Format(u"Name%.5d", {--Expected}));
  EXPECT_EQ(Expected, 100);
  EXPECT_EQ(Name(), u"Name00100");
  EXPECT_EQ(A->RecordNo(), 200);
}

// A record read with the step and then changed through another accessor is read again.
TEST_F(AccessorBaseTable, RecordChangedAfterTheStepThatReadItIsReadAsChanged) {
  Fill(10);
  A->SetAccess(TDozSortNo(ByName), false);
  ASSERT_EQ(A->First(), 0);
  EXPECT_EQ(Name(), u"Name00000");
  ASSERT_EQ(A->Next(), 0);
  TDozAccessor B(*Table, u"Other");
  ASSERT_EQ(B.GotoRecord(A->RecordNo()), 0);
  ASSERT_EQ(B.Edit(), 0);
  ASSERT_EQ(B.SetAsStringW(kName, u"Name00001b", false), 0);
  ASSERT_EQ(B.Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ(Name(), u"Name00001b");
}

// Another accessor, of this session or of a second session on the same files, moves the record
// an index walk stands on to another place in the index, or deletes it. The walk goes on from
// where the record stood: every record after that place is reached, in order, and the walk ends
// only at the end of its path (or range). A record moved ahead of the walk is reached again at
// its new place. A delete, also one in the other session (the record that fills the hole is
// announced as moved), puts the walker on the record that followed, so Next goes on after it.
TEST_F(AccessorBaseTable, WalkGoesOnWhenAnotherAccessorMovesOrDeletesItsRecord) {
  enum TChange { MovedForward, MovedBackward, Deleted };
  struct Case {
    const char* Label;
    TChange Change;
    bool OtherSession;
    bool Forward;
    bool Ranged;  // the range Name00002 .. Name00008
    std::vector<const char16_t*> Expected;  // the names the walk reaches after the change
    const char16_t* Start = u"Name00004";  // the record the walker stands on
  } Cases[] = {
      {"forward, Next", MovedForward, false, true, false,
       {u"Name00005", u"Name00006", u"Name00007", u"Name00007x", u"Name00008", u"Name00009"}},
      {"forward, Prior", MovedForward, false, false, false,
       {u"Name00003", u"Name00002", u"Name00001", u"Name00000"}},
      {"backward, Next", MovedBackward, false, true, false,
       {u"Name00005", u"Name00006", u"Name00007", u"Name00008", u"Name00009"}},
      {"backward, Prior", MovedBackward, false, false, false,
       {u"Name00003", u"Name00002", u"Name00001x", u"Name00001", u"Name00000"}},
      {"deleted, Next", Deleted, false, true, false,
       {u"Name00006", u"Name00007", u"Name00008", u"Name00009"}},
      {"deleted, Prior", Deleted, false, false, false,
       {u"Name00003", u"Name00002", u"Name00001", u"Name00000"}},
      {"other session, forward, Next", MovedForward, true, true, false,
       {u"Name00005", u"Name00006", u"Name00007", u"Name00007x", u"Name00008", u"Name00009"}},
      {"other session, backward, Prior", MovedBackward, true, false, false,
       {u"Name00003", u"Name00002", u"Name00001x", u"Name00001", u"Name00000"}},
      {"other session, deleted, Next", Deleted, true, true, false,
       {u"Name00006", u"Name00007", u"Name00008", u"Name00009"}},
      {"other session, deleted, Prior", Deleted, true, false, false,
       {u"Name00003", u"Name00002", u"Name00001", u"Name00000"}},
      {"range, forward, Next", MovedForward, false, true, true,
       {u"Name00005", u"Name00006", u"Name00007", u"Name00007x", u"Name00008"}},
      {"last moved backward, Prior", MovedBackward, false, false, false,
       {u"Name00008", u"Name00007", u"Name00006", u"Name00005", u"Name00004", u"Name00003",
        u"Name00002", u"Name00001x", u"Name00001", u"Name00000"},
       u"Name00009"},
      {"first moved forward, Next", MovedForward, true, true, false,
       {u"Name00001", u"Name00002", u"Name00003", u"Name00004", u"Name00005", u"Name00006",
        u"Name00007", u"Name00007x", u"Name00008", u"Name00009"},
       u"Name00000"},
      {"range, backward, Prior", MovedBackward, false, false, true,
       {u"Name00003", u"Name00002"}},
      {"range, other session, deleted, Next", Deleted, true, true, true,
       {u"Name00006", u"Name00007", u"Name00008"}},
      {"range, other session, forward, Prior", MovedForward, true, false, true,
       {u"Name00003", u"Name00002"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Label);
    TearDown();
    for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8()))
      std::filesystem::remove_all(Entry.path());
    SetUp();
    Fill(10);  // by name: Name00000 (record 10) .. Name00009 (record 1)
    TableSession Second{4712, 2};
    std::unique_ptr<TDozBaseTable> SecondTable;
    // The sessions give their idle table locks back to each other, as the catalogs' unlock
    // threads do; the harness stops before the tables go.
    UnlockHarness Unlocker;
    Unlocker.Add([T = Table.get()](uint32_t Ticks) { T->CheckUnlock(Ticks); });
    if (C.OtherSession) {
      int16_t Result = 0;
      SecondTable = OpenFilms(Second, FilePath(), 15, &Result);
      ASSERT_NE(SecondTable, nullptr) << Result;
      Unlocker.Add([T = SecondTable.get()](uint32_t Ticks) { T->CheckUnlock(Ticks); });
    }
    A->SetAccess(TDozSortNo(ByName), false);
    if (C.Ranged) A->SetRange(ByName, u"Name00002", u"Name00008", u';');
    ASSERT_EQ(A->First(), 0);
    while (Name() != C.Start) ASSERT_EQ(A->Next(), 0);
    const int32_t Walked = A->RecordNo();

    TDozAccessor B(C.OtherSession ? *SecondTable : *Table, u"Other");
    ASSERT_EQ(B.GotoRecord(Walked), 0);
    if (C.Change == Deleted) {
      ASSERT_EQ(B.DeleteRecord(), 0) << rtl::ToUtf8(B.Services().LastErrorMsg());
    } else {
      ASSERT_EQ(B.Edit(), 0);
      ASSERT_EQ(B.SetAsStringW(kName, C.Change == MovedForward ? u"Name00007x" : u"Name00001x",
                               false),
                0);
      ASSERT_EQ(B.Post(), 0) << rtl::ToUtf8(B.Services().LastErrorMsg());
    }

    std::vector<String> Reached;
    for (int16_t R = C.Forward ? A->Next() : A->Prior(); R == 0;
         R = C.Forward ? A->Next() : A->Prior())
      Reached.push_back(Name());
    EXPECT_EQ(Reached, std::vector<String>(C.Expected.begin(), C.Expected.end()));
  }
}

// A walk by record number under a held read lock reads its records in place from the cache
// while nothing changed there. Whatever this session does between two of its steps with the
// lock given back (a record ahead changed, also by a second session, the last record deleted,
// one appended) or kept
// (another accessor reading a record of another part of the file, so that the table's page
// moves), every record the walk reaches reads as the table stores it, and the walk ends on the
// last record the table then holds.
TEST_F(AccessorBaseTable, WalkReadingInPlaceReadsEachRecordAsStoredAfterChangesBetweenSteps) {
  enum TChange { EditAhead, DeleteLast, AppendOne, ReadFarAway, ReadFarAwayAndBack };
  const struct {
    const char* Label;
    TChange Change;
    bool OtherSession = false;
  } Cases[] = {{"edit ahead", EditAhead},
               {"edit ahead in another session", EditAhead, true},
               {"delete last", DeleteLast},
               {"delete last in another session", DeleteLast, true},
               {"append", AppendOne},
               {"read far away", ReadFarAway},
               {"read far away and back", ReadFarAwayAndBack}};
  constexpr int32_t kRecords = 2000, kChangeAt = 5;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TearDown();
    for (const auto& Entry : std::filesystem::directory_iterator(FDir.Path8()))
      std::filesystem::remove_all(Entry.path());
    SetUp();
    Fill(kRecords);
    TableSession Second{4712, 2};
    std::unique_ptr<TDozBaseTable> SecondTable;
    // The sessions give their idle table locks back to each other, as the catalogs' unlock
    // threads do; the harness stops before the tables go.
    UnlockHarness Unlocker;
    Unlocker.Add([T = Table.get()](uint32_t Ticks) { T->CheckUnlock(Ticks); });
    if (C.OtherSession) {
      int16_t Result = 0;
      SecondTable = OpenFilms(Second, FilePath(), 15, &Result);
      ASSERT_NE(SecondTable, nullptr) << Result;
      Unlocker.Add([T = SecondTable.get()](uint32_t Ticks) { T->CheckUnlock(Ticks); });
    }
    TDozAccessor B(C.OtherSession ? *SecondTable : *Table, u"Other");
    std::optional<TDozReadLock> Lock;
    const auto Hold = [&](bool Held) {
      A->SetReadLockHeld(false);
      Lock.reset();
      if (!Held) return;
      Lock.emplace(*Table);
      ASSERT_GE(Lock->Result(), 0);
      A->SetReadLockHeld(true);
    };
    Hold(true);
    std::vector<uint8_t> Stored(static_cast<size_t>(Table->GetRecordSize()));
    int32_t Steps = 0;
    for (int16_t R = A->First(); R == 0; R = A->Next()) {
      ++Steps;
      const int32_t No = A->RecordNo();
      ASSERT_EQ(No, Steps);
      const uint8_t* Read = A->GetRecordPtr();
      ASSERT_EQ(Table->ReadRecord(No, Stored.data()), 0);
      ASSERT_EQ(std::memcmp(Read, Stored.data(), Stored.size()), 0) << "record " << No;
      if (No != kChangeAt) continue;
      const bool Writes = C.Change == EditAhead || C.Change == DeleteLast || C.Change == AppendOne;
      if (Writes) Hold(false);
      switch (C.Change) {
        case EditAhead:
          ASSERT_EQ(B.GotoRecord(No + 1), 0);
          ASSERT_EQ(B.Edit(), 0);
          ASSERT_EQ(B.SetAsStringW(kName, u"Changed", false), 0);
          ASSERT_EQ(B.Post(), 0) << rtl::ToUtf8(B.Services().LastErrorMsg());
          break;
        case DeleteLast:
          ASSERT_EQ(B.GotoRecord(kRecords), 0);
          ASSERT_EQ(B.DeleteRecord(), 0) << rtl::ToUtf8(B.Services().LastErrorMsg());
          break;
        case AppendOne:
          ASSERT_EQ(B.Append(), 0);
          ASSERT_EQ(B.SetAsStringW(kName, u"Appended", false), 0);
          ASSERT_EQ(B.Post(), 0) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
          break;
        case ReadFarAway:
        case ReadFarAwayAndBack:
          ASSERT_EQ(B.GotoRecord(kRecords - 1), 0);
          B.GetRecordPtr();
          if (C.Change == ReadFarAwayAndBack) {
            ASSERT_EQ(B.GotoRecord(No + 2), 0);
            B.GetRecordPtr();
          }
          break;
      }
      if (Writes) Hold(true);
    }
    Hold(false);
    EXPECT_EQ(Steps, Table->RecordCount());
    EXPECT_EQ(Steps, C.Change == DeleteLast ? kRecords - 1 : C.Change == AppendOne ? kRecords + 1 : kRecords);
  }
}

TEST_F(AccessorBaseTable, LongValuesAreWrittenWithTheRecord) {
  ASSERT_EQ(A->Append(), 0);
  const int32_t Reserved = A->WorkRecordId();
  A->Cancel();
  ASSERT_EQ(A->Append(), 0);
  EXPECT_EQ(A->WorkRecordId(), Reserved);  // the cancelled append gave its id back
  const AnsiString Picture("\x09\x00" "jpeg", 6);
  ASSERT_EQ(A->SetBlob(kPicture, Picture), 0);
  ASSERT_EQ(A->SetWideMemo(kNotes, u"Árvíztűrő tükörfúrógép"), 0);
  ASSERT_EQ(A->Post(), 0);
  AnsiString Data;
  ASSERT_EQ(A->GetBlob(kPicture, Data, -1), 0);
  EXPECT_EQ(Data, Picture);
  EXPECT_EQ(A->GetBlobType(kPicture), 9);
  String Notes;
  EXPECT_EQ(A->GetAsString(kNotes, Notes), 1);
  EXPECT_EQ(Notes, u"Árvíztűrő tükörfúrógép");
  ASSERT_EQ(A->Edit(), 0);
  ASSERT_EQ(A->SetBlob(kPicture, AnsiString("x")), 0);
  ASSERT_EQ(A->Post(), 0);
  EXPECT_EQ(A->GetBlob(kPicture, Data, -1), 0);
  EXPECT_TRUE(Data.empty());
}

TEST_F(AccessorBaseTable, RecordEditedByAnotherProcessGives105AfterTheTimeOut) {
  Fill(3);
  // The worker opens the table first; this session reopens it once the worker edits.
  A.reset();
  Table.reset();
  const std::string Command = std::string(DOZ_TEST_HELPER_DIR) + "/access_editworker '" +
                              rtl::ToUtf8(FilePath()) + "' 2 3000";
  FILE* Worker = popen(Command.c_str(), "r");
  ASSERT_NE(Worker, nullptr);
  char Line[64] = {};
  ASSERT_NE(std::fgets(Line, sizeof Line, Worker), nullptr);
  EXPECT_EQ(std::string(Line), "EDITING\n");
  int16_t Result = 0;
  Table = OpenFilms(FSession, FilePath(), 15, &Result);
  ASSERT_NE(Table, nullptr) << Result;
  A = std::make_unique<TDozAccessor>(*Table, u"Test");
  FSession.Services.SetLockingTimeout(300);
  A->GotoRecord(2);
  const uint64_t Start = os::GetTickCount64();
  EXPECT_EQ(A->Edit(), -105);
  EXPECT_GE(os::GetTickCount64() - Start, 300u);
  A->GotoRecord(3);
  EXPECT_EQ(A->Edit(), 0);  // another record is free
  A->Cancel();
  EXPECT_EQ(pclose(Worker), 0);
  A->GotoRecord(2);
  EXPECT_EQ(A->Edit(), 0);  // the worker is gone
  A->Cancel();
}

}  // namespace
}  // namespace doz
