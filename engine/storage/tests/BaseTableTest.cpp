// Tests of the base table: new files and column definitions, opening and closing, the write
// roads with memo and blob values, record ids, flush errors, transactions and their roll-back.
#include "engine/storage/DozBaseTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/tests/MemoryRelation.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlRandom.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;
using relationtest::TRecordingListener;

// GoogleTest builds a new fixture object for each test, so a test starts with its own empty
// directory and its own session, and nothing carries over through files. The tables are locals of
// the test bodies and go before TearDown() frees the relation list. FDir is declared before
// FSession, so the session is destroyed while its directory object still exists.
class BaseTable : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a directory
  // that could not be made. The lock settings and the relation list are set up before a test opens
  // its first table.
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
    CreateRelationList();
  }
  // Faults are disarmed here as well as in the tests: an ASSERT that fails between arming and
  // disarming leaves the test body at once, and the fault would otherwise hit the files of a later
  // test.
  void TearDown() override {
    os::DisarmFileFaults();
    FreeRelationList();
  }

  String Path(const std::string& name = "films.tdbt") const {
    return FDir.Path(name);
  }
  // The names come back as a set because directory iteration has no defined order. Tests compare
  // the whole set, so a file left over fails them just as a missing one does. The walk is not
  // recursive and would list a subdirectory by its name.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FDir.Path8()))
      names.insert(entry.path().filename().string());
    return names;
  }
  // Films 1..Count in a fresh table, opened shared.
  std::unique_ptr<TDozBaseTable> Films(int32_t Count) {
    // This helper returns a value, so it cannot use ASSERT, which needs a void function. It
    // records failures with EXPECT and answers null when the open failed, which is why callers
    // assert on the pointer first. In a fresh table film n becomes record n, so the append's
    // answer is compared with the film number.
    EXPECT_EQ(0, CreateFilms(FSession, Path()));
    int16_t result = 0;
    auto table = OpenFilms(FSession, Path(), 15, &result);
    EXPECT_NE(nullptr, table) << result << " " << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    for (int32_t no = 1; table && no <= Count; ++no) EXPECT_EQ(no, AppendFilm(*table, no));
    return table;
  }
  // Record number and film number are separate parameters because a delete can move a film to
  // another record: after record 3 of 10 films is deleted, ExpectFilm(table, 3, 10) holds. Title,
  // notes and picture are compared together, which shows that a moved record took its memo and
  // blob values along.
  void ExpectFilm(TDozBaseTable& Table, int32_t RecNo, int32_t FilmNo) {
    const FilmRecord film = ReadFilm(Table, RecNo);
    EXPECT_EQ(FilmTitle(FilmNo), film.Title) << RecNo;
    EXPECT_EQ(FilmNotes(FilmNo), film.Notes) << RecNo;
    EXPECT_EQ(FilmPic(FilmNo), film.Pic) << RecNo;
  }

  // Streamed into an assertion, this is evaluated when that assertion has failed, so it gives the
  // error text as it stands at that moment. It reads the fixture's own session; tests with a
  // second session must ask that session's services instead.
  std::string Err() const { return rtl::ToUtf8(FSession.Services.LastErrorMsg()); }

  testdir::TempDirectory FDir{"dozbasetable"};
  TableSession FSession{4711};
};

TEST_F(BaseTable, NewTableTakesAThousandFilmsAndKeepsThemAcrossReopening) {
  {
    ASSERT_EQ(0, CreateFilms(FSession, Path()));
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    // Success is a slot number from 0 upwards and failure a negative code, hence ASSERT_LE(0, ...)
    // instead of a comparison with 0. The index exists before the first append here, so its
    // thousand entries are made one by one as films arrive.
    ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
    for (int32_t no = 1; no <= 1000; ++no) ASSERT_EQ(no, AppendFilm(*table, no)) << Err();
    EXPECT_EQ(1000, table->RecordCount());
    EXPECT_EQ(0, table->Close());
  }
  // The table is closed at this point, so the set holds the lasting files alone. While a table is
  // open at this level, films.tdbl and films.tdbv stand beside them, as the test of refused index
  // names shows.
  EXPECT_EQ((std::set<std::string>{"films.tdbt", "films.tdbm", "films.tdbb", "films!Title.tdbi",
                                   "films!sys_Inr.tdbi"}),
            Files());
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(1000, table->RecordCount());
  EXPECT_EQ(1001, table->ReadNextRecordId());
  for (int32_t no : {1, 2, 500, 999, 1000}) {
    ExpectFilm(*table, no, no);
    EXPECT_EQ(no, ReadFilm(*table, no).Id);
  }
  EXPECT_EQ(6, table->Level());
  EXPECT_EQ(u"films", table->Name());
  EXPECT_EQ(u"films.tdbt", table->FullName());
  // The titles walk in order through their index.
  const int16_t title = table->GetIndexNo(u"Title");
  ASSERT_LE(0, title);
  TDozLongIndexInfo entry;
  int32_t walked = 0;
  // A walk starts with the first entry and goes on as long as the answer is 0. The entry filled by
  // one call is handed to the next, so it must not be changed in between.
  for (int16_t r = table->FindFirstIndexInfo(static_cast<TDozIndexNo>(title), entry); r == 0;
       r = table->FindNextIndexInfo(static_cast<TDozIndexNo>(title), entry)) {
    ++walked;
    // The walk meets records 1, 2, 3 and so on because the films were appended in number order and
    // their titles sort in that order too. Another title scheme in FilmTitle() would break this
    // check without any fault in the index.
    ASSERT_EQ(walked, entry.DateiVerweis);
  }
  EXPECT_EQ(1000, walked);
  // A title that exists is refused and nothing changes.
  EXPECT_EQ(-30, AppendFilm(*table, 500));
  EXPECT_EQ(u"Records must be unique with respect to \"Title\"", FSession.Services.LastErrorMsg());
  EXPECT_EQ(1000, table->RecordCount());
  EXPECT_EQ(1002, table->ReadNextRecordId());  // the refused record had taken an id
  // Deleting record 3 moves film 1000 there; its chain is free for the next notes.
  TRecordingListener listener;
  table->AddAccessor(&listener);
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(3, rec.data()));
  ASSERT_EQ(0, table->DeleteRecord(rec.data(), 3));
  EXPECT_EQ(std::vector<std::string>{"Deleted(3,1000)"}, listener.Events);
  ExpectFilm(*table, 3, 1000);
  // Taken after the delete, when film 3's chain is already free. Film 3 is then appended again
  // with the same notes, so its memo fits the freed blocks and the last block must stay where it
  // is. The table holds 999 films by then, which makes the new record number 1000 again.
  const int32_t lastBlock = table->Memo()->LastBlock();
  EXPECT_EQ(1000, AppendFilm(*table, 3)) << Err();
  EXPECT_EQ(lastBlock, table->Memo()->LastBlock());
  // The listener is declared after the table and so is destroyed before it. It has to be taken out
  // by hand, or the table would still hold its address while it closes.
  table->RemoveAccessor(&listener);
}

// Follows a delete through the places it touches: the record that moves, the index entries, the
// memo chain and the listeners. The first number of a Deleted event is the record deleted, the
// second the former number of the record that took its place, or 0 when none moved.
TEST_F(BaseTable, DeleteMovesTheLastFilmWithItsOwnValuesAndTellsTheListeners) {
  auto table = Films(10);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  TRecordingListener listener;
  table->AddAccessor(&listener);
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(3, rec.data()));
  const int32_t lastBlock = table->Memo()->LastBlock();
  ASSERT_EQ(0, table->DeleteRecord(rec.data(), 3));
  EXPECT_EQ(std::vector<std::string>{"Deleted(3,10)"}, listener.Events);
  EXPECT_EQ(9, table->RecordCount());
  ExpectFilm(*table, 3, 10);
  // The index follows the move: film 10 is known under number 3, film 3 is gone.
  const TDozIndexNo title = static_cast<TDozIndexNo>(table->GetIndexNo(u"Title"));
  TDozLongIndexInfo entry;
  std::vector<int32_t> refs;
  for (int16_t r = table->FindFirstIndexInfo(title, entry); r == 0;
       r = table->FindNextIndexInfo(title, entry))
    refs.push_back(entry.DateiVerweis);
  // Film 10 keeps its place at the end of the title order and only its record number changes from
  // 10 to 3. Film 3's entry is gone, which leaves nine numbers with 3 as the last.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4, 5, 6, 7, 8, 9, 3}), refs);
  EXPECT_EQ(-30, AppendFilm(*table, 10));
  // The freed chain is used again: the memo file does not grow.
  EXPECT_EQ(10, AppendFilm(*table, 3)) << Err();
  EXPECT_EQ(lastBlock, table->Memo()->LastBlock());
  listener.Events.clear();
  ASSERT_EQ(0, table->ReadRecord(10, rec.data()));
  // Record 10 is the last one now, since film 3 was appended again after the first delete. Nothing
  // has to move into its place, so the event's second number is 0.
  ASSERT_EQ(0, table->DeleteRecord(rec.data(), 10));
  EXPECT_EQ(std::vector<std::string>{"Deleted(10,0)"}, listener.Events);
  // With nine records left, 0 lies below the valid numbers and 10 just past them. The call answers
  // the negative code while LastErrorCode() holds the same number without its sign, a pairing
  // other tests here rely on too.
  for (int32_t recNo : {0, 10}) {
    EXPECT_EQ(-19, table->DeleteRecord(rec.data(), recNo)) << recNo;
    EXPECT_EQ(19, FSession.Services.LastErrorCode());
  }
  table->RemoveAccessor(&listener);
}

TEST_F(BaseTable, ReplaceWritesTheRecordAndItsNewMemo) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  std::vector<uint8_t> before(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(2, before.data()));
  std::vector<uint8_t> after = before;
  table->SetAnsiString(after.data(), kFilmTitle, "Changed", false);
  // The list names the memo and blob fields that get a new value. Pic is not in it, so the replace
  // must leave the picture as it was; the check at the end would catch a replace that cleared
  // fields it was not given.
  TDozBlobDataList blobs(1);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = "short";
  // The replace takes the new record, the former one and the record number. The former image has
  // to be what the table holds now, which is why it is read just before and changed only in a
  // copy.
  ASSERT_EQ(0, table->ReplaceRecord(after.data(), before.data(), blobs, 2));
  const FilmRecord film = ReadFilm(*table, 2);
  EXPECT_EQ("Changed", film.Title);
  EXPECT_EQ("short", film.Notes);
  EXPECT_EQ(FilmPic(2), film.Pic);
}

TEST_F(BaseTable, ReplaceWithoutModifyRightIsRefused) {
  ASSERT_EQ(0, CreateFilms(FSession, Path()));
  // Opened with rights 1, where the other tests use 15. The append still succeeds and the replace
  // is refused with 160, although the record handed in is unchanged: the right is checked whether
  // or not there is a difference to write.
  auto table = OpenFilms(FSession, Path(), 1);
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(1, AppendFilm(*table, 1)) << Err();
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(1, rec.data()));
  EXPECT_EQ(-160, table->ReplaceRecord(rec.data(), rec.data(), TDozBlobDataList(), 1));
  EXPECT_EQ(160, FSession.Services.LastErrorCode());
  EXPECT_EQ(u"Write permission for table films.tdbt is missing", FSession.Services.LastErrorMsg());
}

TEST_F(BaseTable, ColumnDefinitionsAreCheckedInOrder) {
  // One row is one AddColumn call on an empty table, with the error expected of it; 0 means the
  // column is accepted. Pairs of rows show rules that depend on the level: a string of 300 is
  // refused at level 3 and accepted at level 4, and the name with a space is refused at level 3
  // and accepted at level 6.
  struct Case {
    int16_t Level;
    String Name;
    int8_t Type;
    int32_t Size;
    uint16_t Options;
    String Spec;
    int16_t Error;
  } cases[] = {
      {6, u"A", 0, 1, 0, u"", 117},        {6, u"A", 14, 1, 0, u"", 117},
      {6, u"A", 15, 1, 0, u"", 117},       {6, u"A", 22, 1, 0, u"", 117},
      {3, u"two words", 1, 10, 0, u"", 173}, {3, u"9a", 1, 10, 0, u"", 173},
      {6, u"two words", 1, 10, 0, u"", 0}, {3, u"S", 1, 300, 0, u"", 117},
      {4, u"S", 1, 300, 0, u"", 0},        {6, u"S", 1, 0, 0, u"", 143},
      {5, u"E", 8, 0, 0, u"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", 117},
      {6, u"R", 9, 0, 0, u"", 117},        {6, u"L", 10, 0, 0, u"", 65},
      {6, u"M", 7, 0, 0, u"NoSuchCollation", 138},
  };
  // A new table for each row keeps the rows independent: the column count can only be 1 or 0, and
  // an earlier column cannot cause a clash of names or use up space in the record.
  for (const Case& c : cases) {
    TDozBaseTable table(FSession.Services);
    table.SetLevel(c.Level);
    const int16_t result = table.AddColumn(c.Name, c.Type, c.Size, c.Options, c.Spec, u"");
    EXPECT_EQ(c.Error == 0 ? 0 : -9999, result) << rtl::ToUtf8(c.Name) << " " << int(c.Type);
    // A refused column answers -9999 whatever the reason, and the reason is in LastErrorCode().
    // For an accepted column the code is not read, because the session is shared by the rows and
    // the test says nothing about what a success leaves there.
    EXPECT_EQ(c.Error, c.Error == 0 ? 0 : FSession.Services.LastErrorCode())
        << rtl::ToUtf8(c.Name) << " " << int(c.Type);
    EXPECT_EQ(c.Error == 0 ? 1 : 0, table.ColumnCount()) << rtl::ToUtf8(c.Name);
  }
  TDozBaseTable table(FSession.Services);
  ASSERT_EQ(0, table.AddColumn(u"Name", kColumnTypeString, 10, 0, u"", u""));
  // Column names are compared without regard to case, so NAME clashes with Name and gives 71,
  // although the types differ.
  EXPECT_EQ(-9999, table.AddColumn(u"NAME", kColumnTypeInteger, 0, 0, u"", u""));
  EXPECT_EQ(71, FSession.Services.LastErrorCode());
  ASSERT_EQ(0, table.AddColumn(u"Big", kColumnTypeString, 32000, 0, u"", u""));
  // This refusal concerns the record as a whole: strings of 10 and 32000 fit together, and 800
  // more bring error 59. The count stays at 2, so neither the refused duplicate nor the refused
  // long column left anything behind.
  EXPECT_EQ(-9999, table.AddColumn(u"More", kColumnTypeString, 800, 0, u"", u""));
  EXPECT_EQ(59, FSession.Services.LastErrorCode());
  EXPECT_EQ(2, table.ColumnCount());
}

TEST_F(BaseTable, TimePrecisionFollowsTheLevel) {
  for (int16_t level : {3, 4}) {
    TDozBaseTable table(FSession.Services);
    table.SetLevel(level);
    ASSERT_EQ(0, table.AddColumn(u"T", kColumnTypeTime, 0, 0, u"", u""));
    // Columns are numbered from 1 here. The time column was declared with size 0, so the size
    // comes from its type and the table's level: 2 bytes at level 3 and 4 at level 4.
    EXPECT_EQ(level >= 4 ? 4 : 2, table.GetFieldSize(1)) << level;
  }
}

TEST_F(BaseTable, FailedNewFileLeavesNoFilesBehind) {
  // The fault is set on the blob file alone, so creation can get as far as making other files of
  // the table before it fails. The empty directory afterwards shows that a failed creation removes
  // what it had made, including the file that could not be written.
  os::ArmFileFault(u"films.tdbb", os::FileOperation::Write, 1, os::FaultKind::DiskFull, true);
  EXPECT_GT(0, CreateFilms(FSession, Path()));
  os::DisarmFileFaults();
  EXPECT_TRUE(Files().empty());
}

TEST_F(BaseTable, OpeningReportsMissingFilesAndWrongKeys) {
  int16_t result = 0;
  // OpenFilms() answers null on failure and gives the code through its last parameter. A missing
  // table gives -37, while further down a table whose memo file is missing gives -31, so a caller
  // can tell the two apart.
  EXPECT_EQ(nullptr, OpenFilms(FSession, Path("nothing.tdbt"), 15, &result));
  EXPECT_EQ(-37, result) << Err();
  ASSERT_EQ(0, CreateFilms(FSession, Path()));
  {
    // The inner block ends the table's life, so it is closed before its memo file is removed from
    // the directory.
    auto table = OpenFilms(FSession, Path());
    ASSERT_EQ(1, AppendFilm(*table, 1));
  }
  std::filesystem::remove(FDir.Path8("films.tdbm"));
  EXPECT_EQ(nullptr, OpenFilms(FSession, Path(), 15, &result));
  EXPECT_EQ(-31, result);
  TDozBaseTable forced(FSession.Services);
  forced.SetRights(15);
  forced.SetFileName(Path());
  // A forced open accepts the missing memo file and leaves Memo() null, while the records can
  // still be counted. Code that works on a table opened this way has to test Memo() before using
  // it.
  EXPECT_EQ(0, forced.Open(true));
  EXPECT_EQ(nullptr, forced.Memo());
  EXPECT_EQ(1, forced.RecordCount());
}

TEST_F(BaseTable, WrongBlowfishKeyIsRefused) {
  {
    TDozBaseTable table(FSession.Services);
    table.SetLevel(6);
    table.SetFileName(Path());
    ASSERT_EQ(0, table.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Title", kColumnTypeString, 60, 0, u"", u""));
    // The tables these tests build by hand follow one order: level and file name, columns,
    // OpenForTranslate(), then NewFile(). The encryption method and key go in before NewFile(),
    // since that call creates the files they apply to. The table can be used right after
    // NewFile(), without an Open().
    table.OpenForTranslate();
    table.SetEncryptionMethod(temBlowfish);
    table.SetKey(u"right key");
    ASSERT_EQ(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr));
    std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
    ASSERT_EQ(0, table.InitRecord(rec.data(), true));
    table.SetAnsiString(rec.data(), 2, "secret", false);
    ASSERT_EQ(1, table.AppendRecord(rec.data(), TDozBlobDataList()));
    ASSERT_EQ(0, table.Close());
  }
  TDozBaseTable table(FSession.Services);
  table.SetRights(15);
  table.SetFileName(Path());
  table.SetKey(u"wrong key");
  // A wrong key is reported by Open() itself with -38, not later by unreadable records. The table
  // stays inactive and the same object can try again: after SetKey() with the right key the next
  // Open() succeeds.
  EXPECT_EQ(-38, table.Open(false));
  EXPECT_FALSE(table.Active());
  table.SetKey(u"right key");
  ASSERT_EQ(0, table.Open(false));
  std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
  ASSERT_EQ(0, table.ReadRecord(1, rec.data()));
  AnsiString title;
  table.GetAnsiString(rec.data(), 2, title);
  EXPECT_EQ("secret", title);
  // No method was set on this second object, so the answer comes from the file.
  EXPECT_EQ(temBlowfish, table.GetEncryptionMethod());
}

// Films appended under a write lock kept outside a transaction reach the files when the lock
// goes, and before only through the write-back of a full cache: a crash would put back any
// write-back made meanwhile, so the 1-in-3000 step of their End operations writes nothing.
TEST_F(BaseTable, AppendsUnderAKeptWriteLockReachTheFilesWhenTheLockGoes) {
  constexpr int32_t kFilms = 12000;  // two End operations a film: eight 1-in-3000 steps expected
  // A fixed seed makes the random steps fall the same way in each run. With 24000 draws at 1 in
  // 3000, a run without a single such step has a chance of about e to the power -8, or 0.0003, so
  // the loop does exercise the case it is about.
  rtl::RandSeed(7);
  auto table = Films(0);
  ASSERT_NE(nullptr, table);
  int32_t flushSteps = 0;
  // The hook counts flush steps and ignores which step it is told of. It captures a local by
  // reference, so it is cleared further down before the table is closed and reopened.
  table->AfterFlushStepForTests = [&](const char*) { ++flushSteps; };
  ASSERT_EQ(0, table->BeginWrite(true));
  int32_t writeBacks = 0, stepsBefore = 0;
  for (int32_t no = 1; no <= kFilms; ++no) {
    ASSERT_EQ(no, AppendFilm(*table, no)) << Err();
    // If the count of write-backs did not change during this append, the cache still had room, and
    // no flush step may have run. When it did change, the steps belong to that write-back and are
    // allowed; both counters are then taken as the new starting point.
    if (table->Locking().WriteBacks() == writeBacks)
      ASSERT_EQ(stepsBefore, flushSteps) << "a write-back of film " << no << " with room left";
    writeBacks = table->Locking().WriteBacks();
    stepsBefore = flushSteps;
  }
  EXPECT_EQ(tltWrite, table->Locking().UnlockAction());
  table->EndWrite();
  // EndWrite() gives back the counted lock, and applying the table lock carries out the release
  // that was put off. The flush steps must have gone up after the two, because that is when the
  // films still in the cache are written.
  table->Locking().ApplyTableLock();  // what the delayed unlock does
  EXPECT_LT(stepsBefore, flushSteps);
  table->AfterFlushStepForTests = nullptr;
  ASSERT_EQ(0, table->Close());
  table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(kFilms, table->RecordCount());
  for (int32_t no : {1, 2999, 6001, kFilms}) ExpectFilm(*table, no, no);
}

TEST_F(BaseTable, FailedFlushIsReportedByTheNextWriteLockAndByClose) {
  auto table = Films(1);
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(2, AppendFilm(*table, 2));
  os::ArmFileFault(u"films.tdbt", os::FileOperation::Write, 1, os::FaultKind::IoError, true);
  // The failed flush answers -3 at once and is also remembered. The next BeginWrite() reports it
  // again and grants no lock, so it has no matching EndWrite(); reporting clears it, and the
  // BeginWrite() after that succeeds.
  EXPECT_EQ(-3, table->Flush(false)) << Err();
  os::DisarmFileFaults();
  EXPECT_EQ(-3, table->BeginWrite(true));
  EXPECT_EQ(3, FSession.Services.LastErrorCode());
  ASSERT_EQ(0, table->BeginWrite(true));
  table->EndWrite();
  os::ArmFileFault(u"films.tdbt", os::FileOperation::Write, 1, os::FaultKind::IoError, true);
  // Close() still has to write to the data file and meets the new fault there, so it is the last
  // call that can tell the caller about the loss. Its result should not be ignored by code that
  // needs to know its changes arrived.
  EXPECT_EQ(-3, table->Close());
  os::DisarmFileFaults();
}

TEST_F(BaseTable, InitRecordGivesDatesTheirFirstDayAndRecordIdsFollowEachOther) {
  auto table = Films(0);
  ASSERT_NE(nullptr, table);
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->InitRecord(rec.data(), false));
  // Starts at a value no record would hold, so the 0 below shows that GetRecordId() really wrote
  // it.
  int32_t id = -5;
  table->GetRecordId(rec.data(), id);
  EXPECT_EQ(0, id);
  String bought;
  EXPECT_EQ(0, table->GetAsStringW(rec.data(), kFilmBought, bought));  // nullable: stays null
  // Two draws give 1 and then 2, and the second overwrites the first in the same buffer. Handing
  // back 2, the id drawn last, lets the next draw give 2 again instead of leaving a gap.
  ASSERT_EQ(0, table->SetAutoNum(rec.data()));
  ASSERT_EQ(0, table->SetAutoNum(rec.data()));
  table->GetRecordId(rec.data(), id);
  EXPECT_EQ(2, id);
  table->CancelAutoNum(2);
  ASSERT_EQ(0, table->SetAutoNum(rec.data()));
  table->GetRecordId(rec.data(), id);
  EXPECT_EQ(2, id);
  // An id set from outside pushes the counter only upwards: 40 makes the next id 41, and the lower
  // 7 leaves it at 41. Otherwise later appends would draw ids that are already in use.
  table->SetRecordId(rec.data(), 40);
  table->AdjustRecordId(rec.data());
  EXPECT_EQ(41, table->ReadNextRecordId());
  table->SetRecordId(rec.data(), 7);
  table->AdjustRecordId(rec.data());
  EXPECT_EQ(41, table->ReadNextRecordId());
}

// The bytes of a file of the test directory.
std::string FileBytes(const std::string& Path8) {
  // A file that cannot be opened gives an empty string and no error, so a comparison of two files
  // must also check that the content is not empty.
  std::ifstream in(Path8, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first: 05 00 00 00 gives 5. A string too short for them gives -1, which
// no count or next id equals. The cast to uint8_t comes first because char may be signed; a byte
// from 0x80 up would otherwise be widened with ones and spoil the higher bytes.
int32_t Int32At(const std::string& Bytes, size_t Pos) {
  if (Bytes.size() < Pos + 4) return -1;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[Pos + i])) << (8 * i);
  return static_cast<int32_t>(value);
}

TEST_F(BaseTable, RunOfAppendsStoresTheSameBytesAsAppendsOneByOne) {
  // The same films into two new tables under the write lock an import holds: one record after
  // the other, and as one run.
  for (const char* way : {"single", "run"}) {
    // Each way gets a directory of its own, so the two tables can have the same file names. The
    // files can then be compared pair by pair, and a difference cannot come from the name.
    std::filesystem::create_directories(FDir.Path8() + "/" + way);
    const String path = Path(std::string(way) + "/films.tdbt");
    ASSERT_EQ(0, CreateFilms(FSession, path));
    auto table = OpenFilms(FSession, path);
    ASSERT_NE(nullptr, table);
    ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
    const bool run = std::string(way) == "run";
    ASSERT_EQ(0, table->BeginWrite(true));
    if (run) {
      ASSERT_EQ(0, table->BeginAppendRun());
    }
    for (int32_t no = 1; no <= 300; ++no) ASSERT_EQ(no, AppendFilm(*table, no)) << Err();
    // A refused record keeps the id it drew, inside the run as outside.
    EXPECT_EQ(-30, AppendFilm(*table, 7));
    if (run) {
      ASSERT_EQ(0, table->EndAppendRun());
    }
    table->EndWrite();
    EXPECT_EQ(300, table->RecordCount());
    // Films 1 to 300 took the ids 1 to 300 and the refused film drew 301, so the next is 302 in
    // both ways. If a run gave the id back, the headers of the two data files would differ.
    EXPECT_EQ(302, table->ReadNextRecordId());
    ASSERT_EQ(0, table->Close());
  }
  for (const char* file : {"films.tdbt", "films.tdbm", "films.tdbb", "films!Title.tdbi", "films!sys_Inr.tdbi"}) {
    std::string single = FileBytes(FDir.Path8() + "/single/" + file);
    std::string run = FileBytes(FDir.Path8() + "/run/" + file);
    // Two missing files would both read as empty and compare equal, so the content is checked
    // first.
    EXPECT_FALSE(single.empty()) << file;
    // The data file's header stream (from 4529 to the records at 16384) holds a scrambled
    // pass word that differs from one new file to the next.
    if (std::string(file) == "films.tdbt" && single.size() > 16384 && run.size() > 16384) {
      // The same stretch is cut from both strings, 11855 bytes, and what lies before and after it
      // is still compared. The size check above keeps erase() from being called with a start
      // beyond the end of a short file.
      single.erase(4529, 16384 - 4529);
      run.erase(4529, 16384 - 4529);
    }
    // The strings are compared inside EXPECT_TRUE, so a mismatch prints the file's name and not
    // the whole binary content of both.
    EXPECT_TRUE(single == run) << file;
  }
}

TEST_F(BaseTable, RunOfAppendsPutsItsCountAndNextIdIntoEveryFlushAndFailsAfterAFailedOne) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(0, table->BeginWrite(true));
  ASSERT_EQ(0, table->BeginAppendRun());
  // A run holds its write lock to its end; one begun inside it only counts.
  EXPECT_EQ(2, table->CountWriteLocks());
  ASSERT_EQ(0, table->BeginAppendRun());
  ASSERT_EQ(0, table->EndAppendRun());
  EXPECT_EQ(2, table->CountWriteLocks());
  for (int32_t no = 3; no <= 5; ++no) ASSERT_EQ(no, AppendFilm(*table, no)) << Err();
  // Films 1 to 5 are stored at this point, so the flush in the middle of the run must write 5 as
  // the record count and 6 as the next id. A header written without them would describe fewer
  // records than the file holds.
  ASSERT_EQ(0, table->Flush(false)) << Err();
  // Record count at 7, next record id at 15 of the header.
  const std::string header = FileBytes(FDir.Path8() + "/films.tdbt");
  EXPECT_EQ(5, Int32At(header, 7));
  EXPECT_EQ(6, Int32At(header, 15));
  // A flush that fails is reported by the next append of the run, as by the next write lock.
  ASSERT_EQ(6, AppendFilm(*table, 6)) << Err();
  os::ArmFileFault(u"films.tdbt", os::FileOperation::Write, 1, os::FaultKind::IoError, true);
  EXPECT_EQ(-3, table->Flush(false));
  os::DisarmFileFaults();
  // The append meets the remembered error of the flush and stores nothing, so film 7 can be
  // appended again and becomes record 7. The error is reported once, as with BeginWrite().
  EXPECT_EQ(-3, AppendFilm(*table, 7));
  EXPECT_EQ(3, FSession.Services.LastErrorCode());
  EXPECT_EQ(7, AppendFilm(*table, 7)) << Err();
  ASSERT_EQ(0, table->EndAppendRun());
  EXPECT_EQ(1, table->CountWriteLocks());
  table->EndWrite();
  ASSERT_EQ(0, table->Close());
  auto reopened = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, reopened);
  EXPECT_EQ(7, reopened->RecordCount());
  // Seven films used the ids 1 to 7. The append that only reported the failed flush drew none,
  // unlike an append refused for a duplicate title, which keeps the id it drew.
  EXPECT_EQ(8, reopened->ReadNextRecordId());
  ExpectFilm(*reopened, 7, 7);
}

TEST_F(BaseTable, ClearDatEmptiesTheTableAndStartsTheIdsAgain) {
  auto table = Films(5);
  ASSERT_NE(nullptr, table);
  TRecordingListener listener;
  table->AddAccessor(&listener);
  // The answer is the number of records removed, so 0 from this call would mean an empty table and
  // not simply success. Listeners get a single Emptied event in place of one Deleted event for
  // each record.
  EXPECT_EQ(5, table->ClearDat());
  EXPECT_EQ(0, table->RecordCount());
  EXPECT_EQ(1, table->ReadNextRecordId());
  EXPECT_EQ(std::vector<std::string>{"Emptied"}, listener.Events);
  table->RemoveAccessor(&listener);
}

TEST_F(BaseTable, RollBackRestoresTheFormerRecordsWithTheirValues) {
  auto table = Films(5);
  ASSERT_NE(nullptr, table);
  // The level alone starts nothing; the first change after it opens the transaction, as
  // InTransaction() shows below. From then on the table keeps a write lock that the test did not
  // ask for and has to give back with EndWrite().
  FSession.Services.SetIsolationLevel(tilReadCommited);
  EXPECT_EQ(6, AppendFilm(*table, 6));
  EXPECT_EQ(7, AppendFilm(*table, 7));
  EXPECT_TRUE(table->InTransaction());
  std::vector<uint8_t> before(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(4, before.data()));
  std::vector<uint8_t> after = before;
  TDozBlobDataList blobs(1);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = "changed in the transaction";
  ASSERT_EQ(0, table->ReplaceRecord(after.data(), before.data(), blobs, 4));
  ASSERT_EQ(0, table->ReadRecord(2, before.data()));
  // Seven films are in the table now, so the delete moves film 7 to record 2. The roll-back has to
  // put film 2 back in its place, restore film 4's notes and drop films 6 and 7; undoing the steps
  // in any order but the reverse would mix up the record numbers.
  ASSERT_EQ(0, table->DeleteRecord(before.data(), 2));
  // The log is held in memory until a flush writes it, before the changes it undoes.
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbr")));
  ASSERT_EQ(0, table->Flush(false));
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("films.tdbr")));
  // The session ends the transaction: level none, roll back, release the kept write lock.
  FSession.Services.SetIsolationLevel(tilNone);
  EXPECT_EQ(0, table->UndoModifications());
  table->EndWrite();
  EXPECT_EQ(0, table->CountWriteLocks());
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbr")));
  ASSERT_EQ(5, table->RecordCount());
  for (int32_t no = 1; no <= 5; ++no) ExpectFilm(*table, no, no);
}

// A fill of an emptied table (a scratch table refilled): its index that admits equal titles
// takes no entry per append, and is built once from all the records — at the fill's end, at a
// flush before it, or before a roll-back — so that it always holds every record the files do.
class AppendFill : public BaseTable {
 protected:
  // An empty film table with a non-unique index on the title.
  std::unique_ptr<TDozBaseTable> EmptyWithTitleIndex(const std::string& name = "films.tdbt") {
    EXPECT_EQ(0, CreateFilms(FSession, Path(name)));
    int16_t result = 0;
    auto table = OpenFilms(FSession, Path(name), 15, &result);
    EXPECT_NE(nullptr, table) << result << " " << Err();
    if (!table) return nullptr;
    EXPECT_LE(0, table->CreateUserIndex(u"Title", u"$Title", false, 0, nullptr)) << Err();
    // The slot is kept for the helpers below, so they work on the table this function opened last.
    // Calling it for a second table replaces the number.
    FTitle = static_cast<TDozIndexNo>(table->GetIndexNo(u"Title"));
    return table;
  }
  // Films whose titles repeat (1..7), appended out of title order.
  static void AppendRepeatingFilms(TDozBaseTable& Table, int32_t From, int32_t To) {
    // The numbers run downwards and start over: film numbers 6, 5, 4, 3, 2, 1, 7 for 1 to 7, then
    // 6 again for 8. Appends therefore arrive out of title order and with equal titles. The
    // results are not checked here; the callers count the entries or records.
    for (int32_t no = From; no <= To; ++no) AppendFilm(Table, 7 - no % 7);
  }
  int32_t TitleEntries(TDozBaseTable& Table) {
    // An index file may not be open yet, so it is opened on demand before its item count is read.
    // The count comes from the index itself and not from the records, which lets the tests see
    // entries that were put off.
    EXPECT_TRUE(Table.CheckIndexOpen(FTitle, false));
    return Table.GetIndexFile(FTitle)->ItemCount();
  }
  // Check() answers 0 when it could do its work, whatever it found; the findings are rows in the
  // report's relation. An empty list therefore means that records and index agree.
  std::vector<std::string> CheckRows(TDozBaseTable& Table) {
    CheckReport report(FSession.Services);
    EXPECT_EQ(0, Table.Check(report.Relation(), nullptr));
    return report.Rows();
  }
  // The record numbers in the order of the title index.
  std::vector<int32_t> TitleOrder(TDozBaseTable& Table) {
    std::vector<int32_t> order;
    auto info = std::make_unique<TDozLongIndexInfo>();
    for (int16_t found = Table.FindFirstIndexInfo(FTitle, *info); found == 0;
         found = Table.FindNextIndexInfo(FTitle, *info))
      order.push_back(info->DateiVerweis);
    return order;
  }
  TDozIndexNo FTitle = -1;
};

TEST_F(AppendFill, BuildsTheIndexOnceInTheOrderEntryByEntryGives) {
  std::vector<int32_t> expected;
  {
    // The same appends with the index kept entry by entry.
    auto table = EmptyWithTitleIndex("kept.tdbt");
    ASSERT_NE(nullptr, table);
    // This table gives the order to compare with. Sixty films share seven titles, eight or nine
    // films to a title, so the order of records with equal titles matters as much as the order of
    // the titles.
    AppendRepeatingFilms(*table, 1, 60);
    expected = TitleOrder(*table);
    ASSERT_EQ(60u, expected.size());
    ASSERT_EQ(0, table->Close());
  }
  auto table = EmptyWithTitleIndex();
  ASSERT_NE(nullptr, table);
  FSession.Services.SetIsolationLevel(tilReadCommited);
  table->BeginAppendFill();
  AppendRepeatingFilms(*table, 1, 60);
  // The records are stored but the index has not heard of them yet. EndAppendFill() builds it in
  // one go, and the result must match the entry-by-entry order, equal titles included.
  EXPECT_EQ(0, TitleEntries(*table));
  ASSERT_EQ(0, table->EndAppendFill()) << Err();
  EXPECT_EQ(60, TitleEntries(*table));
  EXPECT_EQ(expected, TitleOrder(*table));
  FSession.Services.SetIsolationLevel(tilNone);
  // A transaction ends in three steps here: the level goes back to none, the changes are
  // committed, and EndWrite() releases the write lock the transaction kept.
  ASSERT_EQ(0, table->CommitModifications()) << Err();
  table->EndWrite();
  // Appends after the fill keep the index entry by entry again.
  AppendRepeatingFilms(*table, 61, 62);
  EXPECT_EQ(62, TitleEntries(*table));
  EXPECT_EQ(CheckRows(*table), std::vector<std::string>{});
  ASSERT_EQ(0, table->Close());
  int16_t result = 0;
  auto reopened = OpenFilms(FSession, Path(), 15, &result);
  ASSERT_NE(nullptr, reopened) << result;
  EXPECT_EQ(62, reopened->RecordCount());
  EXPECT_EQ(CheckRows(*reopened), std::vector<std::string>{});
}

TEST_F(AppendFill, AFlushOrAChangeOtherThanAnAppendBuildsTheIndexFirst) {
  auto table = EmptyWithTitleIndex();
  ASSERT_NE(nullptr, table);
  table->BeginAppendFill();
  // A flush of the empty table needs nothing built.
  ASSERT_EQ(0, table->Flush(false));
  AppendRepeatingFilms(*table, 1, 20);
  // Still no entries, so the flush of the empty table did not end the fill. The next flush finds
  // 20 records and builds the index before it writes; otherwise the files would hold records their
  // index lacks.
  EXPECT_EQ(0, TitleEntries(*table));
  ASSERT_EQ(0, table->Flush(false)) << Err();
  EXPECT_EQ(20, TitleEntries(*table));
  EXPECT_EQ(CheckRows(*table), std::vector<std::string>{});
  ASSERT_EQ(20, table->ClearDat());
  table->BeginAppendFill();
  AppendRepeatingFilms(*table, 1, 10);
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(3, rec.data()));
  // A delete has to take an entry out of the index, so the ten entries put off are built first and
  // one is then removed, which leaves nine. A delete against the unbuilt index would find nothing
  // to remove.
  ASSERT_EQ(0, table->DeleteRecord(rec.data(), 3)) << Err();
  EXPECT_EQ(9, TitleEntries(*table));
  EXPECT_EQ(CheckRows(*table), std::vector<std::string>{});
}

TEST_F(AppendFill, RollBackLeavesTheTableAndItsIndexEmpty) {
  auto table = EmptyWithTitleIndex();
  ASSERT_NE(nullptr, table);
  FSession.Services.SetIsolationLevel(tilReadCommited);
  table->BeginAppendFill();
  AppendRepeatingFilms(*table, 1, 30);
  FSession.Services.SetIsolationLevel(tilNone);
  // The fill is still open when the roll-back starts; EndAppendFill() is not called. Undoing
  // thirty appends takes their entries away, and both the records and the index must end at 0.
  EXPECT_EQ(0, table->UndoModifications()) << Err();
  table->EndWrite();
  EXPECT_EQ(0, table->RecordCount());
  EXPECT_EQ(0, TitleEntries(*table));
  EXPECT_EQ(CheckRows(*table), std::vector<std::string>{});
}

TEST_F(AppendFill, PutsOffNothingOnATableThatHoldsRecords) {
  auto table = EmptyWithTitleIndex();
  ASSERT_NE(nullptr, table);
  AppendRepeatingFilms(*table, 1, 3);
  // The table already holds three films with index entries, so beginning a fill changes nothing
  // and the two further appends add their entries at once, five in all. EndAppendFill() may still
  // be called and answers 0, so a caller need not know whether the fill took effect.
  table->BeginAppendFill();
  AppendRepeatingFilms(*table, 4, 5);
  EXPECT_EQ(5, TitleEntries(*table));
  EXPECT_EQ(0, table->EndAppendFill());
}

TEST_F(BaseTable, CommitKeepsTheChangesAndErasesTheLog) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(0, table->CommitModifications());  // no transaction: nothing
  FSession.Services.SetIsolationLevel(tilReadCommited);
  EXPECT_EQ(3, AppendFilm(*table, 3));
  FSession.Services.SetIsolationLevel(tilNone);
  EXPECT_EQ(0, table->CommitModifications());
  // The commit leaves the write lock of the transaction in place; it is released separately, as
  // after a roll-back.
  table->EndWrite();
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbr")));
  EXPECT_EQ(3, table->RecordCount());
  ExpectFilm(*table, 3, 3);
}

// A table whose first column is a record id named "_XXX" keeps its records in a B+ tree under
// their ids: a delete leaves a gap, and rolling it back inserts the record again.
TEST_F(BaseTable, RecordIdTreeTableDeletesInPlaceAndRollsBack) {
  {
    TDozBaseTable table(FSession.Services);
    table.SetLevel(6);
    table.SetFileName(Path("tree.tdbt"));
    ASSERT_EQ(0, table.AddColumn(u"_XXX", kColumnTypeRecordId, 1, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Title", kColumnTypeString, 60, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Notes", kColumnTypeMemo, 0, 0, u"", u""));
    table.OpenForTranslate();
    // The first column's name and type together with the level decide how the records are stored,
    // and this can be asked before a file exists.
    EXPECT_FALSE(table.UsesHeapDataFile(6));
    ASSERT_EQ(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr)) << Err();
    ASSERT_EQ(0, table.Close());
  }
  auto table = std::make_unique<TDozBaseTable>(FSession.Services);
  table->SetRights(15);
  table->SetFileName(Path("tree.tdbt"));
  ASSERT_EQ(0, table->Open(false)) << Err();
  ASSERT_EQ(0, table->Setup(false)) << Err();
  EXPECT_TRUE(table->DataFile()->CanDelete());
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  for (int32_t no = 1; no <= 5; ++no) {
    ASSERT_EQ(0, table->InitRecord(rec.data(), true));
    table->SetAnsiString(rec.data(), 2, FilmTitle(no), false);
    TDozBlobDataList blobs(1);
    blobs[0].FieldNo = 3;
    blobs[0].AnsiData = FilmNotes(no);
    ASSERT_EQ(no, table->AppendRecord(rec.data(), blobs)) << Err();
  }
  TRecordingListener listener;
  table->AddAccessor(&listener);
  FSession.Services.SetIsolationLevel(tilReadCommited);
  ASSERT_EQ(0, table->ReadRecord(2, rec.data()));
  ASSERT_EQ(0, table->DeleteRecord(rec.data(), 2));
  // The second number is 0 although record 2 was not the last, since no record moves in a tree.
  // The numbers 1, 3, 4 and 5 stay valid, so a loop from 1 to RecordCount() would miss a record
  // here and hit the gap.
  EXPECT_EQ(std::vector<std::string>{"Deleted(2,0)"}, listener.Events);
  EXPECT_EQ(4, table->RecordCount());
  // Number 2 is not above the record count of 4, but it is the gap, so deleting it again answers
  // -19. In this kind of table a number below the count is no proof that the record exists.
  EXPECT_EQ(-19, table->DeleteRecord(rec.data(), 2));
  FSession.Services.SetIsolationLevel(tilNone);
  EXPECT_EQ(0, table->UndoModifications()) << Err();
  table->EndWrite();
  table->RemoveAccessor(&listener);
  ASSERT_EQ(5, table->RecordCount());
  ASSERT_EQ(0, table->ReadRecord(2, rec.data()));
  AnsiString title, notes;
  table->GetAnsiString(rec.data(), 2, title);
  EXPECT_EQ(FilmTitle(2), title);
  int32_t block = 0;
  // The record holds only the number of the first block of its memo, so the text is read in two
  // steps. Checking it shows that the roll-back brought back the chain as well as the record.
  table->GetBlockIdx(rec.data(), 3, block);
  table->ReadMemoString(3, block, -1, false, notes);
  EXPECT_EQ(FilmNotes(2), notes);
}

TEST_F(BaseTable, NewIndexRefusesNamesAndDefinitionsBeforeBuildingAnything) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", false, 0, nullptr)) << Err();
  // Index names are compared without regard to case, so "title" clashes with "Title" and gives
  // -23. The next two names are refused with -176, one for its 45 characters and one for its sys_
  // beginning.
  EXPECT_EQ(-23, table->CreateUserIndex(u"title", u"$Id", false, 0, nullptr));
  const String longName(45, u'n');
  EXPECT_EQ(-176, table->CreateUserIndex(longName, u"$Id", false, 0, nullptr));
  EXPECT_EQ(-176, table->CreateUserIndex(u"sys_Mine", u"$Id", false, 0, nullptr));
  // A file already stands where the new index would go. The call must refuse it with -22 and not
  // overwrite it, so the file is still in the set compared below and no other new file has
  // appeared.
  std::ofstream(FDir.Path8("films!Taken.tdbi")) << "x";
  EXPECT_EQ(-22, table->CreateUserIndex(u"Taken", u"$Id", false, 0, nullptr));
  EXPECT_EQ((std::set<std::string>{"films.tdbt", "films.tdbm", "films.tdbb", "films!Title.tdbi",
                                   "films!sys_Inr.tdbi", "films!Taken.tdbi", "films.tdbl",
                                   "films.tdbv"}),
            Files());
  // The native order answers -1 where an index search includes it.
  TDozSortDef native(u"Native");
  bool reverse = false;
  EXPECT_EQ(-1, table->FindIndex(native, TDozIndexFindOptions{tifoIncludeSpecial}, reverse));
}

TEST_F(BaseTable, ReplacingARecordWithItsOwnUniqueKeySucceeds) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  std::vector<uint8_t> before(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(2, before.data()));
  std::vector<uint8_t> after = before;
  // The record's title is already in the unique index, but under its own number, and that does not
  // count as a duplicate. With film 3's title the entry belongs to another record, so the replace
  // answers -30 and the stored title stays as it was.
  EXPECT_EQ(0, table->ReplaceRecord(after.data(), before.data(), TDozBlobDataList(), 2)) << Err();
  table->SetAnsiString(after.data(), kFilmTitle, FilmTitle(3), false);
  EXPECT_EQ(-30, table->ReplaceRecord(after.data(), before.data(), TDozBlobDataList(), 2));
  EXPECT_EQ(FilmTitle(2), ReadFilm(*table, 2).Title);
}

// Two sessions of one process share the table through the lock file: a delete in one reaches
// the listeners of the other as a record move when it next takes a lock.
TEST_F(BaseTable, AnotherSessionsDeleteArrivesAsARecordMove) {
  auto table = Films(10);
  ASSERT_NE(nullptr, table);
  UnlockHarness harness;
  TDozBaseTable* t = table.get();
  // The harness calls CheckUnlock() for the registered tables, and that is how a delayed unlock
  // gets done in this test. The functions hold plain pointers, and the second table is destroyed
  // before the harness, so both are removed by hand before the test ends.
  const int first = harness.Add([t](uint32_t Ticks) { t->CheckUnlock(Ticks); });
  TableSession second(4712, 2);
  auto other = OpenFilms(second, Path());
  ASSERT_NE(nullptr, other);
  TRecordingListener listener;
  other->AddAccessor(&listener);
  TDozBaseTable* o = other.get();
  const int ids[] = {first, harness.Add([o](uint32_t Ticks) { o->CheckUnlock(Ticks); })};
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(3, rec.data()));
  ASSERT_EQ(0, table->DeleteRecord(rec.data(), 3)) << Err();
  // The first session keeps its lock for a while after the delete. The test waits until nothing is
  // left to unlock, since only then can the other session take its lock and learn of the change.
  ASSERT_TRUE(WaitFor([&] { return table->Locking().UnlockAction() == tltNone; }));
  // Taking the read lock makes the second table catch up: it tells its listeners of the move and
  // reports nine records. No data has to be read under the lock for this, so it is released at
  // once.
  ASSERT_EQ(0, other->BeginRead(true)) << rtl::ToUtf8(second.Services.LastErrorMsg());
  other->EndRead();
  for (int id : ids) harness.Remove(id);
  EXPECT_EQ((std::vector<std::string>{"Deleted(3,10)", "RelationChanged"}), listener.Events);
  EXPECT_EQ(9, other->RecordCount());
  EXPECT_EQ(FilmTitle(10), ReadFilm(*other, 3).Title);
  other->RemoveAccessor(&listener);
}

TEST_F(BaseTable, AnotherSessionsNewIndexIsLoadedAtItsNextLock) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  UnlockHarness harness;
  TDozBaseTable* t = table.get();
  const int first = harness.Add([t](uint32_t Ticks) { t->CheckUnlock(Ticks); });
  TableSession second(4712, 2);
  auto other = OpenFilms(second, Path());
  ASSERT_NE(nullptr, other);
  TDozBaseTable* o = other.get();
  const int ids[] = {first, harness.Add([o](uint32_t Ticks) { o->CheckUnlock(Ticks); })};
  const int16_t before = other->IndexCount();
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  ASSERT_TRUE(WaitFor([&] { return table->Locking().UnlockAction() == tltNone; }));
  // Both tables must have let go of their locks. If the second one still held its own, BeginRead()
  // could be answered from the lock it has, and it would not look for changes.
  ASSERT_TRUE(WaitFor([&] { return other->Locking().UnlockAction() == tltNone; }));
  ASSERT_EQ(0, other->BeginRead(true));
  other->EndRead();
  for (int id : ids) harness.Remove(id);
  EXPECT_EQ(before + 1, other->IndexCount());
  EXPECT_LE(0, other->GetIndexNo(u"Title"));
  // The other session's appends keep the new index: a title that exists is refused there too.
  EXPECT_EQ(-30, AppendFilm(*other, 2));
}

TEST_F(BaseTable, LevelFiveTableNamesItsFilesTheOldWay) {
  const String path = Path("films.dat");
  {
    TDozBaseTable table(FSession.Services);
    table.SetLevel(5);
    table.SetFileName(path);
    ASSERT_EQ(0, table.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Title", kColumnTypeString, 60, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Notes", kColumnTypeMemo, 0, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Pic", kColumnTypeBlob, 0, 0, u"", u""));
    table.OpenForTranslate();
    ASSERT_EQ(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr)) << Err();
    ASSERT_EQ(0, table.Close());
  }
  auto table = std::make_unique<TDozBaseTable>(FSession.Services);
  table->SetRights(15);
  table->SetFileName(path);
  ASSERT_EQ(0, table->Open(false)) << Err();
  ASSERT_EQ(0, table->Setup(false)) << Err();
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  EXPECT_EQ(1, AppendFilm(*table, 1)) << Err();
  // The table is still open, so films.net and films.mov are in the set; they stand where a level 6
  // table has films.tdbl and films.tdbv. The index files carry the table's name before the
  // exclamation mark, as at level 6, and only the endings differ.
  EXPECT_EQ((std::set<std::string>{"films.dat", "films.mmo", "films.blb", "films!Title.ind",
                                   "films!sys_Inr.ind", "films.net", "films.mov"}),
            Files());
  EXPECT_EQ(5, table->Level());
  EXPECT_EQ(u"films", table->StdName());
}

// The record cannot be stored: the index entries and block chains the append made go again, so
// the same film can be appended once the file can be written.
TEST_F(BaseTable, FailedInsertLeavesNoIndexEntriesOrChainsBehind) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  // The changes so far go to the files first, so that dropping the cached pages below loses
  // nothing and the failure concerns the new record alone.
  ASSERT_EQ(0, table->Flush(false));
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->InitRecord(rec.data(), true));
  table->SetAnsiString(rec.data(), kFilmTitle, FilmTitle(4), false);
  TDozBlobDataList blobs(2);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = FilmNotes(4);
  blobs[1].FieldNo = kFilmPic;
  blobs[1].AnsiData = FilmPic(4);
  const int32_t memoBlocks = table->Memo()->LastBlock();
  // The record's page must come from the file, which cannot be read now.
  table->DataFile()->Invalidate();
  os::ArmFileFault(u"films.tdbt", os::FileOperation::Read, 1, os::FaultKind::IoError, true);
  // The memo chain and the index entry are made before the record is stored, and the record's page
  // then cannot be read. The append must answer a negative code and take both back, or the index
  // would name a record that does not exist.
  EXPECT_GT(0, table->AppendRecord(rec.data(), blobs));
  os::DisarmFileFaults();
  EXPECT_EQ(3, table->RecordCount());
  const int32_t afterFailure = table->Memo()->LastBlock();
  EXPECT_GT(afterFailure, memoBlocks);  // the chain was written, then freed
  EXPECT_EQ(4, AppendFilm(*table, 5)) << Err();
  EXPECT_EQ(afterFailure, table->Memo()->LastBlock());  // the freed chain is used again
  ExpectFilm(*table, 4, 5);
  const TDozIndexNo title = static_cast<TDozIndexNo>(table->GetIndexNo(u"Title"));
  TDozLongIndexInfo entry;
  int32_t entries = 0;
  for (int16_t r = table->FindFirstIndexInfo(title, entry); r == 0;
       r = table->FindNextIndexInfo(title, entry))
    ++entries;
  // Films 1, 2, 3 and 5 are in the table. A fifth entry would be film 4's title left behind by the
  // failed append, and a later append of film 4 would be refused as a duplicate.
  EXPECT_EQ(4, entries);
}

// A memo write that fails may have freed the old chain already: the field then points at
// nothing, never into the free list.
TEST_F(BaseTable, FailedMemoWriteLeavesTheFieldEmpty) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(0, table->Flush(false));
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(1, rec.data()));
  int32_t block = 0;
  table->GetBlockIdx(rec.data(), kFilmNotes, block);
  ASSERT_LT(0, block);
  table->Memo()->Storage().Invalidate();
  os::ArmFileFault(u"films.tdbm", os::FileOperation::Read, 1, os::FaultKind::IoError, true);
  // The call changes the block number in the record buffer, not in the stored record, so the check
  // below looks at the same buffer. A caller that writes this buffer back after a failure stores
  // an empty field, not a link to blocks another record may take.
  EXPECT_GT(0, table->WriteMemoString(rec.data(), kFilmNotes, FilmNotes(7)));
  os::DisarmFileFaults();
  table->GetBlockIdx(rec.data(), kFilmNotes, block);
  EXPECT_EQ(0, block);
}

// The record is written before its index entries: when an index cannot follow, the record stays
// written and the replace says so.
TEST_F(BaseTable, ReplaceReportsAnIndexThatCouldNotFollow) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  const int16_t title = table->CreateUserIndex(u"Title", u"$Title", false, 0, nullptr);
  ASSERT_LE(0, title) << Err();
  TDozLongIndexInfo entry;
  ASSERT_EQ(0, table->FindFirstIndexInfo(static_cast<TDozIndexNo>(title), entry));  // opens it
  ASSERT_EQ(0, table->Flush(false));
  std::vector<uint8_t> before(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(2, before.data()));
  std::vector<uint8_t> after = before;
  table->SetAnsiString(after.data(), kFilmTitle, "Renamed", false);
  table->GetIndexFile(static_cast<TDozIndexNo>(title))->Storage().Invalidate();
  os::ArmFileFault(u"films!Title.tdbi", os::FileOperation::Read, 1, os::FaultKind::IoError, true);
  // A read fault in the index file gives -4, where the write faults in the other tests give -3.
  // The code does not mean that nothing happened: the new title is stored, and only the index is
  // behind.
  EXPECT_EQ(-4, table->ReplaceRecord(after.data(), before.data(), TDozBlobDataList(), 2));
  os::DisarmFileFaults();
  EXPECT_EQ(4, FSession.Services.LastErrorCode());
  EXPECT_EQ("Renamed", ReadFilm(*table, 2).Title);
}

TEST_F(BaseTable, SmallAnswersOfTheTable) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  // Two built-in names answer negative numbers, which cannot be mistaken for columns numbered from
  // 1. The spellings in small and capital letters show that case does not matter.
  EXPECT_EQ(-1, table->DecodeAccessName(u"nummer"));
  EXPECT_EQ(-2, table->DecodeAccessName(u"MARKIERUNG"));
  EXPECT_EQ(String(), table->GetRealIndexName(u"sys_Primary"));  // no primary key
  EXPECT_EQ(u"sys_Inr", table->GetRealIndexName(u"sys_Inr"));
  EXPECT_EQ(u"Mine", table->GetRealIndexName(u"Mine"));
  // A bare name matches whatever its case, and a full path matches when directory and ending agree
  // too. The same file name in another directory and the same name with another ending are both
  // refused.
  EXPECT_TRUE(table->IsSameTableName(u"FILMS"));
  EXPECT_TRUE(table->IsSameTableName(FDir.Path("films.tdbt")));
  EXPECT_FALSE(table->IsSameTableName(u"/elsewhere/films.tdbt"));
  EXPECT_FALSE(table->IsSameTableName(u"films.dat"));
  String text = u"x";
  // An unknown link answers -98 and empties the text, so the old content "x" cannot be taken for a
  // result.
  EXPECT_EQ(-98, table->DoGetLinkString(77, text));
  EXPECT_EQ(String(), text);
  // Five bytes of blob read as wide text give two characters.
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->ReadRecord(1, rec.data()));
  ASSERT_EQ(0, table->WriteBlobData(rec.data(), kFilmPic, AnsiString("abcde")));
  int32_t block = 0;
  table->GetBlockIdx(rec.data(), kFilmPic, block);
  String wide;
  ASSERT_LE(0, table->ReadBlobDataWide(kFilmPic, block, wide));
  EXPECT_EQ(2u, wide.size());
  // Closing releases every lock still counted.
  ASSERT_EQ(0, table->BeginRead(true));
  ASSERT_EQ(0, table->BeginRead(true));
  // Two read locks are open and were not ended by the test. The count is 0 after Close(), and the
  // lock file is gone with the last user of the table.
  EXPECT_EQ(0, table->Close());
  EXPECT_EQ(0, table->CountReadLocks());
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbl")));
}

TEST_F(BaseTable, IndexSlotsMoveAndRunOutAtTheLevelsLimit) {
  TDozBaseTable table(FSession.Services);
  table.SetLevel(3);
  table.SetFileName(Path("old.dat"));
  ASSERT_EQ(0, table.AddColumn(u"Name", kColumnTypeString, 20, 0, u"", u""));
  table.OpenForTranslate();
  std::unique_ptr<TDozSortDef> def;
  ASSERT_EQ(0, table.CalcIndexDefinition(u"$Name", false, def));
  // One definition serves all fifteen slots and gets a new name before each AddIndex(), which
  // answers the slot used, counting from 0. The sixteenth call fails with 67, the limit at level
  // 3.
  for (int16_t k = 0; k < 15; ++k) {
    def->SetName(u"i" + rtl::FromUtf8(std::to_string(k)) + u".ind");
    ASSERT_EQ(k, table.AddIndex(*def)) << Err();
  }
  EXPECT_EQ(-67, table.AddIndex(*def));
  EXPECT_EQ(67, FSession.Services.LastErrorCode());
  std::vector<TDozIndexFile*> before;
  for (int16_t k = 0; k < 15; ++k) before.push_back(table.GetIndexFile(static_cast<TDozIndexNo>(k)));
  // The index is taken out of slot 5 and put in at slot 2, and those between move up by one: 2
  // goes to 3, 3 to 4 and 4 to 5. Slot 6 lies outside the stretch and stays. Slot numbers held by
  // a caller across a move may then mean another index.
  table.MoveIndex(5, 2);
  EXPECT_EQ(before[5], table.GetIndexFile(2));
  EXPECT_EQ(before[2], table.GetIndexFile(3));
  EXPECT_EQ(before[3], table.GetIndexFile(4));
  EXPECT_EQ(before[4], table.GetIndexFile(5));
  EXPECT_EQ(before[6], table.GetIndexFile(6));
}

TEST_F(BaseTable, PrimaryKeyGetsItsSystemIndexAndRefusesDuplicates) {
  {
    TDozBaseTable table(FSession.Services);
    table.SetLevel(6);
    table.SetFileName(Path("keyed.tdbt"));
    ASSERT_EQ(0, table.AddColumn(u"Code", kColumnTypeInteger, 0, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Name", kColumnTypeString, 20, 0, u"", u""));
    table.OpenForTranslate();
    TDozCandidateKeyDefs keys(true);
    keys.Add(new TDozCandidateKeyDef(u"", u"Code", true));
    // The key definitions are given at creation. The reopened table below is told nothing about
    // the key and still has its primary index, so the definition is kept in the table's files.
    ASSERT_EQ(0, table.NewFile(FSession.Fs, nullptr, &keys, nullptr)) << Err();
    ASSERT_EQ(0, table.Close());
  }
  TDozBaseTable table(FSession.Services);
  table.SetRights(15);
  table.SetFileName(Path("keyed.tdbt"));
  ASSERT_EQ(0, table.Open(false)) << Err();
  ASSERT_EQ(0, table.Setup(false)) << Err();
  ASSERT_LE(0, table.PrimIndexNo());
  EXPECT_EQ(u"sys_Primary", table.GetRealIndexName(u"sys_Primary"));
  std::vector<uint8_t> rec(static_cast<size_t>(table.RecordSize()));
  ASSERT_EQ(0, table.InitRecord(rec.data(), false));
  table.SetInt32(rec.data(), 1, 17, false);
  EXPECT_EQ(1, table.AppendRecord(rec.data(), TDozBlobDataList())) << Err();
  // The same buffer is appended again and refused, since Code is still 17. After the change to 18
  // the append answers 2, so the refused attempt used up no record number.
  EXPECT_EQ(-30, table.AppendRecord(rec.data(), TDozBlobDataList()));
  table.SetInt32(rec.data(), 1, 18, false);
  EXPECT_EQ(2, table.AppendRecord(rec.data(), TDozBlobDataList())) << Err();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("keyed!sys_Primary.tdbi")));
}

TEST_F(BaseTable, RenamedIndexKeepsItsEntriesUnderItsNewFile) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  const int16_t title = table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr);
  ASSERT_LE(0, title) << Err();
  const TDozIndexNo no = static_cast<TDozIndexNo>(title);
  ASSERT_EQ(0, table->RenameIndex(no, u"Titles")) << Err();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("films!Titles.tdbi")));
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films!Title.tdbi")));
  // The slot number stays the same under the new name, so code that holds the number need not look
  // it up again.
  EXPECT_EQ(title, table->GetIndexNo(u"Titles"));
  EXPECT_EQ(-30, AppendFilm(*table, 2));  // it opens again and still knows the titles
  // Only the user's index is listed by name in the data file; the system index sys_Inr, which has
  // its own file, is not counted.
  EXPECT_EQ(1, table->DataFile()->IndexNames().Count());
  EXPECT_EQ(u"Titles", table->DataFile()->IndexNames()[0]);
  // Only the link indexes of a relation table take the related record's number.
  EXPECT_EQ(-13, table->CreateFastRelIndex(no, 0));
}

TEST_F(BaseTable, EnumerationsHoldUpTo255NamesOf40CharactersAtLevel6) {
  String names;
  for (int k = 0; k < 255; ++k) {
    if (k > 0) names += u',';
    // A name is 39 small letters and one capital, 40 characters in all. The letters repeat after
    // 26, so k = 0 and k = 26 give the same name; the column is accepted all the same, and the
    // test is about number and length alone.
    names += String(39, static_cast<char16_t>(u'a' + k % 26)) + static_cast<char16_t>(u'A' + k % 26);
  }
  TDozBaseTable table(FSession.Services);
  table.SetLevel(6);
  EXPECT_EQ(0, table.AddColumn(u"E", kColumnTypeEnum, 0, 0, names, u"")) << Err();
  // The 256th name brings 117, the code for an unsuitable definition. A single name of 41
  // characters brings 173, the code that unsuitable column names get at level 3.
  EXPECT_EQ(-9999, table.AddColumn(u"F", kColumnTypeEnum, 0, 0, names + u",x", u""));
  EXPECT_EQ(117, FSession.Services.LastErrorCode());
  EXPECT_EQ(-9999, table.AddColumn(u"G", kColumnTypeEnum, 0, 0, String(41, u'z'), u""));
  EXPECT_EQ(173, FSession.Services.LastErrorCode());
}

TEST_F(BaseTable, LevelThreeTableNamesItsIndexFilesAfterTheIndexes) {
  const String path = Path("films.dat");
  {
    TDozBaseTable table(FSession.Services);
    table.SetLevel(3);
    table.SetFileName(path);
    ASSERT_EQ(0, table.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Title", kColumnTypeString, 60, 0, u"", u""));
    ASSERT_EQ(0, table.AddColumn(u"Notes", kColumnTypeMemo, 0, 0, u"", u""));
    table.OpenForTranslate();
    ASSERT_EQ(0, table.NewFile(FSession.Fs, nullptr, nullptr, nullptr)) << Err();
    ASSERT_EQ(0, table.Close());
  }
  {
    auto table = std::make_unique<TDozBaseTable>(FSession.Services);
    table->SetRights(15);
    table->SetFileName(path);
    ASSERT_EQ(0, table->Open(false)) << Err();
    ASSERT_EQ(0, table->Setup(false)) << Err();
    ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    for (int32_t no = 1; no <= 3; ++no) {
      ASSERT_EQ(0, table->InitRecord(rec.data(), true));
      table->SetAnsiString(rec.data(), 2, FilmTitle(no), false);
      TDozBlobDataList blobs(1);
      blobs[0].FieldNo = 3;
      blobs[0].AnsiData = FilmNotes(no);
      ASSERT_EQ(no, table->AppendRecord(rec.data(), blobs)) << Err();
    }
    ASSERT_EQ(0, table->Close());
  }
  // At this level an index file is named after its index alone, without the table's name, and the
  // index on record ids takes the table's name with its own ending. The table is closed, so no
  // lock files are in the set.
  EXPECT_EQ((std::set<std::string>{"films.dat", "films.mmo", "Title.ind", "films.inr"}), Files());
  auto table = std::make_unique<TDozBaseTable>(FSession.Services);
  table->SetRights(15);
  table->SetFileName(path);
  ASSERT_EQ(0, table->Open(false)) << Err();
  ASSERT_EQ(0, table->Setup(false)) << Err();
  EXPECT_EQ(3, table->Level());
  EXPECT_EQ(3, table->RecordCount());
  EXPECT_LE(0, table->GetIndexNo(u"Title")) << Err();
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  ASSERT_EQ(0, table->InitRecord(rec.data(), true));
  table->SetAnsiString(rec.data(), 2, FilmTitle(2), false);
  // The refusal shows that the index was found again by its file name after reopening and still
  // holds the titles of the three films.
  EXPECT_EQ(-30, table->AppendRecord(rec.data(), TDozBlobDataList()));
}

// A commit flushed before writes the table's journal and log, then its files through to the
// disk before it erases them; a commit through the journal alone syncs only its section of the
// journal, and its files at the journal's checkpoint. When a sync the commit waits for fails, the
// commit fails, the files are as before it and the transaction stays (with its log when it has
// one); the next commit writes everything. A file's sync failing at the checkpoint fails no
// commit: the journal stays, and the next flush or open replays it.
TEST_F(BaseTable, CommitFailsAndKeepsTheLogWhenTheFilesCannotBeWrittenThrough) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  // One row says which file's sync fails, whether the transaction was flushed before the commit,
  // and whether the commit must then fail. The data file appears twice with opposite results: its
  // sync is put off to the checkpoint in the first row and awaited in the fourth.
  struct Case {
    std::u16string File;
    bool FlushedBefore;
    bool Fails;  // the failing sync is one the commit waits for
  };
  const Case cases[] = {{u"films.tdbt", false, false},
                        {u"films.tdbm", false, false},
                        {u"films.tdbj", false, true},
                        {u"films.tdbt", true, true},
                        {u"films.tdbr", true, true}};
  int32_t no = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.File) + (c.FlushedBefore ? ", flushed before" : ""));
    FSession.Services.SetIsolationLevel(tilReadCommited);
    ++no;
    EXPECT_EQ(no, AppendFilm(*table, no)) << Err();
    if (c.FlushedBefore) {
      ASSERT_EQ(0, table->Flush(false));
      // A second film after the flush gives the commit changes that are not yet in the files, next
      // to those the flush has written. Each flushed row therefore adds two films and each other
      // row one.
      ++no;
      EXPECT_EQ(no, AppendFilm(*table, no)) << Err();
    }
    FSession.Services.SetIsolationLevel(tilNone);
    // Read just before the commit, after any flush of this row, so the comparison shows what the
    // commit itself did to the data file.
    const std::string before = testdir::ReadWholeFile(FDir.Path8("films.tdbt"));
    os::ArmFileFault(c.File, os::FileOperation::Flush, 1, os::FaultKind::IoError, true);
    EXPECT_EQ(c.Fails ? -3 : 0, table->CommitModifications());
    os::DisarmFileFaults();
    if (c.Fails) {
      EXPECT_EQ(before, testdir::ReadWholeFile(FDir.Path8("films.tdbt")));
      EXPECT_TRUE(table->InTransaction());
      EXPECT_EQ(c.FlushedBefore, std::filesystem::exists(FDir.Path8("films.tdbr")));
    }
    // After a failed commit this one writes everything and ends the transaction. After a
    // successful one there is no transaction left and the call answers 0 without doing anything,
    // so both kinds of row can share the line.
    EXPECT_EQ(0, table->CommitModifications()) << Err();
    table->EndWrite();
    EXPECT_FALSE(table->InTransaction());
    EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbr")));
    // The journal file stays for the next flush while the table holds its write lock: retired,
    // or holding the sections of commits whose files wait for the checkpoint.
    const std::string journal = std::filesystem::exists(FDir.Path8("films.tdbj"))
                                    ? testdir::ReadWholeFile(FDir.Path8("films.tdbj"))
                                    : std::string();
    EXPECT_TRUE(journal.empty() || journal.substr(0, 4) == std::string(4, '\0') ||
                journal.substr(0, 4) == "DZJ4");
  }
  // The checkpoint as the table closes cannot sync the data file: the journal stays, and the
  // next open replays it.
  FSession.Services.SetIsolationLevel(tilReadCommited);
  ++no;
  EXPECT_EQ(no, AppendFilm(*table, no)) << Err();
  FSession.Services.SetIsolationLevel(tilNone);
  ASSERT_EQ(0, table->CommitModifications()) << Err();
  table->EndWrite();
  // The failing sync now comes from Close(). Its result is not checked; what counts is that the
  // journal stays on the disk, because it still holds what the data file may lack.
  os::ArmFileFault(u"films.tdbt", os::FileOperation::Flush, 1, os::FaultKind::IoError, true);
  table->Close();
  os::DisarmFileFaults();
  EXPECT_TRUE(std::filesystem::exists(FDir.Path8("films.tdbj")));
  table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(0, table->Close());
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbj")));
  auto again = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, again);
  // The number is 10 here: two films at the start, three rows with one film, two rows with two,
  // and one film after the loop. A journal that was not replayed, or replayed twice, would show in
  // the count or in the films compared below.
  ASSERT_EQ(no, again->RecordCount());
  for (int32_t k = 1; k <= no; ++k) ExpectFilm(*again, k, k);
}

TEST_F(BaseTable, ImplausibleFirstRecordIsTakenForAWrongKey) {
  {
    auto table = Films(1);
    ASSERT_NE(nullptr, table);
    std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
    ASSERT_EQ(0, table->ReadRecord(1, rec.data()));
    const int32_t pos = table->GetFieldPos(kFilmTitle);
    // A stored string starts with its length, after a null byte if the column has one. The
    // position is worked out from the column, so the test does not depend on where the title lies
    // in the record.
    const int32_t lengthAt = pos + (table->GetHasNullByte(kFilmTitle) ? 1 : 0);
    rec[static_cast<size_t>(lengthAt)] = 200;  // more than the column's 60 characters
    // The record goes straight to the data file, past the checks and the index upkeep of the
    // table. That is what puts a length of 200 into a column of 60, which the table's own setters
    // are not used for here.
    ASSERT_EQ(0, table->DataFile()->WriteRecord(1, rec.data()));
    ASSERT_EQ(0, table->Close());
  }
  int16_t result = 0;
  EXPECT_EQ(nullptr, OpenFilms(FSession, Path(), 15, &result));
  EXPECT_EQ(-38, result);
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("films.tdbl")));  // no session left behind
}

TEST_F(BaseTable, RecordIdTreeIsChosenOnlyForRecordsItsPagesHold) {
  TDozBaseTable table(FSession.Services);
  table.SetLevel(6);
  ASSERT_EQ(0, table.AddColumn(u"_XXX", kColumnTypeRecordId, 1, 0, u"", u""));
  ASSERT_EQ(0, table.AddColumn(u"Short", kColumnTypeString, 100, 0, u"", u""));
  EXPECT_FALSE(table.UsesHeapDataFile(6));
  EXPECT_TRUE(table.UsesHeapDataFile(5));
  ASSERT_EQ(0, table.AddColumn(u"Long", kColumnTypeString, 8000, 0, u"", u""));
  EXPECT_TRUE(table.UsesHeapDataFile(6));  // within 16,384 bytes, beyond a tree page
  TDozBaseTable other(FSession.Services);
  other.SetLevel(6);
  ASSERT_EQ(0, other.AddColumn(u"Id", kColumnTypeRecordId, 1, 0, u"", u""));
  // The level and the type fit, but the first column is named Id, so the table keeps its records
  // in a heap file. This is why the film table's deletes move its last record.
  EXPECT_TRUE(other.UsesHeapDataFile(6));
}


TEST_F(BaseTable, RenameMovesEveryFileAndTheTableReopensWithItsRecords) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  // The new name is given without directory or ending, and the table stays open under it. The
  // later checks compare the whole directory, so a file left under the old name would be found.
  ASSERT_EQ(0, table->Rename(u"movies")) << Err();
  EXPECT_EQ(u"movies", table->GetName());
  EXPECT_EQ(3, table->GetRecordCount());
  ExpectFilm(*table, 3, 3);
  ASSERT_EQ(0, table->Close());
  EXPECT_EQ(Files(), (std::set<std::string>{"movies.tdbt", "movies.tdbm", "movies.tdbb",
                                            "movies!Title.tdbi", "movies!sys_Inr.tdbi"}));
  auto again = OpenFilms(FSession, Path("movies.tdbt"));
  ASSERT_NE(nullptr, again) << Err();
  EXPECT_EQ(3, again->GetRecordCount());
  ExpectFilm(*again, 2, 2);
  TStringList files;
  again->GetFileNames(files);
  EXPECT_EQ(5, files.Count());
}

TEST_F(BaseTable, RenameOntoAnExistingFileUndoesEveryRenameAndKeepsTheTable) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  { std::ofstream(FDir.Path8("movies.tdbm")) << "someone else's"; }
  // The memo file's new name is already taken, so the rename cannot be completed. Files renamed
  // before that point must get their old names back, and the table goes on working as films; the
  // foreign file is compared by content to show that it was not overwritten.
  EXPECT_EQ(-3, table->Rename(u"movies"));
  EXPECT_EQ(3, FSession.Services.LastErrorCode());
  EXPECT_EQ(u"films", table->GetName());
  EXPECT_TRUE(table->GetActive());
  ExpectFilm(*table, 2, 2);
  ASSERT_EQ(0, table->Close());
  EXPECT_EQ(Files(), (std::set<std::string>{"films.tdbt", "films.tdbm", "films.tdbb",
                                            "films!Title.tdbi", "films!sys_Inr.tdbi",
                                            "movies.tdbm"}));
  EXPECT_EQ(testdir::ReadWholeFile(FDir.Path8("movies.tdbm")), "someone else's");
  auto again = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, again) << Err();
  EXPECT_EQ(2, again->GetRecordCount());
}

TEST_F(BaseTable, HasRelTableKnowsOnlyItsOwnRelationColumns) {
  auto table = Films(0);
  ASSERT_NE(nullptr, table);
  EXPECT_FALSE(table->HasRelTable(u"films!rel_Title.tdbt"));
}


TEST_F(BaseTable, CheckOfACleanTableReportsNothingAndChangesNothing) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  ASSERT_EQ(0, table->Flush(false));
  const std::string before = testdir::ReadWholeFile(FDir.Path8("films.tdbm"));
  CheckReport report(FSession.Services);
  EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
  EXPECT_EQ(report.Rows(), std::vector<std::string>{});
  // Closed before the file is read again, so that anything Check() had changed in the cache would
  // have been written by now and would show.
  ASSERT_EQ(0, table->Close());
  EXPECT_EQ(before, testdir::ReadWholeFile(FDir.Path8("films.tdbm")));
}

TEST_F(BaseTable, CheckReportsAnIndexEntryRemovedBehindTheTablesBack) {
  auto table = Films(3);
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", true, 0, nullptr)) << Err();
  const auto no = static_cast<TDozIndexNo>(table->GetIndexNo(u"Title"));
  TDozIndexFile* index = table->GetIndexFile(no);
  ASSERT_TRUE(table->CheckIndexOpen(no, false));
  TDozLongIndexInfo info{};
  // The first entry is fetched and deleted through the index file itself, so the table does not
  // notice. Two entries then stand against three records, and Check() reports it twice: once for
  // the count and once for the record without an entry.
  ASSERT_EQ(0, index->Erster_Index(&info));
  ASSERT_EQ(0, index->Loesche_Index(&info));
  CheckReport report(FSession.Services);
  EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
  EXPECT_EQ(report.Rows(),
            (std::vector<std::string>{"films|3|Title|2|Index has wrong number of items",
                                      "films|3|Title|1|Index does not include all table records"}));
}

TEST_F(BaseTable, CheckReportsAMemoBlockThatTwoRecordsShare) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  std::vector<uint8_t> first(static_cast<size_t>(table->RecordSize())), second(first.size());
  ASSERT_EQ(0, table->ReadRecord(1, first.data()));
  ASSERT_EQ(0, table->ReadRecord(2, second.data()));
  int32_t block = 0;
  table->GetBlockIdx(first.data(), kFilmNotes, block);
  // Record 2 gets the block number of record 1's notes, and the changed buffer is written straight
  // to the data file. The table would not make such a pair itself, since it stores each memo in a
  // chain of its own.
  table->SetBlockIdx(second.data(), kFilmNotes, block);
  ASSERT_EQ(0, table->DataFile()->WriteRecord(2, second.data()));
  CheckReport report(FSession.Services);
  EXPECT_EQ(0, table->Check(report.Relation(), nullptr));
  const auto rows = report.Rows();
  // Checked with ASSERT because rows[0] is read next. The number of further rows depends on how
  // many blocks record 2's notes took, so the loop compares their text and not their number.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "films|4|Memo|2|Record 2, field Notes - Block is used twice.");
  // The blocks of record 2's own notes are now neither used nor free.
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i], "films|4|Memo|1|Unused block not in freelist");
}

TEST_F(BaseTable, CheckStoppedByItsProgressFunctionLeavesOneRow) {
  auto table = Films(2);
  ASSERT_NE(nullptr, table);
  CheckReport report(FSession.Services);
  // A progress function that answers something other than 0 ends the check early. Check() still
  // returns 0, so a caller learns of the stop from the row in the report and not from the result.
  EXPECT_EQ(0, table->Check(report.Relation(), [](int32_t, int32_t) -> int16_t { return 1; }));
  EXPECT_EQ(report.Rows(),
            (std::vector<std::string>{"films|4|Memo|0|user terminated table analysis"}));
}

}  // namespace

namespace doz {
namespace {

TEST_F(BaseTable, EmptyingRebuildsAUserIndexNotOpenedSinceReopening) {
  {
    auto table = Films(5);
    ASSERT_NE(nullptr, table);
    ASSERT_LE(0, table->CreateUserIndex(u"Title", u"$Title", false, 0, nullptr)) << Err();
  }
  int16_t result = 0;
  auto table = OpenFilms(FSession, Path(), 15, &result);
  ASSERT_NE(nullptr, table) << Err();
  // The index's definition is still only in its file when the table is emptied.
  EXPECT_EQ(5, table->ClearDat()) << Err();
  // The rebuild needs the index's definition, so emptying the table must have kept it although the
  // index had not been opened. The append after it shows that the index takes entries again.
  EXPECT_EQ(0, table->RegenIndex(nullptr)) << Err();
  EXPECT_EQ(1, AppendFilm(*table, 1)) << Err();
}

// An index entry a walk answers is the key its record makes, byte for byte, whichever buffer the
// walk reads into and whatever the record's buffer held before its title: a shorter title after
// a longer one (in the index order, or in the record's buffer) brings none of the longer one's
// characters along.
TEST_F(BaseTable, TitleIndexEntriesAreTheKeysTheirRecordsMake) {
  ASSERT_EQ(0, CreateFilms(FSession, Path()));
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  ASSERT_LE(0, table->CreateUserIndex(u"Title", u"Title", false, 0, nullptr)) << Err();
  // Titles of different lengths (accented ones in the code page's bytes), two of them equal.
  const std::vector<AnsiString> titles = {"Egri csillagok", "A", "Az \xf6t\xf6" "dik pecs\xe9t", "", "Szindb\xe1" "d",
                                          "Egri csillagok", "\xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p", "Ab"};
  // One buffer serves all the records, so what a former title left in it is still there when the
  // next one is set. The longer title written first for even i makes sure that there are such
  // remains.
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  for (size_t i = 0; i < titles.size(); ++i) {
    ASSERT_LE(0, table->InitRecord(rec.data(), true));
    // The buffer held a longer title first, as an edit box's record does when a title is
    // shortened before it is stored.
    if (i % 2 == 0) table->SetAnsiString(rec.data(), kFilmTitle, "A working title that fills most of the field", false);
    table->SetAnsiString(rec.data(), kFilmTitle, titles[i], false);
    ASSERT_LT(0, table->AppendRecord(rec.data(), TDozBlobDataList())) << Err();
  }
  // A stored title shortened in place.
  ASSERT_EQ(0, table->ReadRecord(1, rec.data()));
  // The replace needs the record as it was stored, so it is copied before the title is shortened
  // from "Egri csillagok" to "Eger" in the same buffer.
  std::vector<uint8_t> former = rec;
  table->SetAnsiString(rec.data(), kFilmTitle, "Eger", false);
  ASSERT_EQ(0, table->ReplaceRecord(rec.data(), former.data(), TDozBlobDataList(), 1)) << Err();

  const TDozIndexNo title = static_cast<TDozIndexNo>(table->GetIndexNo(u"Title"));
  ASSERT_LE(0, title);
  const TDozSortDef& def = *table->GetIndexFile(title)->IndexDef();
  // Only this many bytes belong to a key of this index. The rest of the entry structure is not
  // part of the comparison.
  const auto size = static_cast<size_t>(def.Size());
  auto expectTheKeyOfItsRecord = [&](const TDozLongIndexInfo& entry) {
    ASSERT_EQ(0, table->ReadRecord(entry.DateiVerweis, rec.data()));
    TDozLongIndexInfo made;
    // With this filling, a byte the key calculation leaves unset stands out as 0xAB and fails the
    // comparison. With a zeroed buffer such a byte could agree by chance.
    std::memset(&made, 0xAB, sizeof made);  // what a reused buffer may hold
    ASSERT_LE(0, table->CalcIndexInfo(rec.data(), def, entry.DateiVerweis, made));
    EXPECT_EQ(0, std::memcmp(&made, &entry, size)) << "record " << entry.DateiVerweis;
  };
  // Walking both ways brings each entry after a different neighbour, so a shorter title follows a
  // longer one in one direction or the other. Both walks must meet eight entries, one for each
  // title, with the two equal titles counted separately.
  for (const bool forward : {true, false}) {
    TDozLongIndexInfo entry;
    size_t walked = 0;
    for (int16_t r = forward ? table->FindFirstIndexInfo(title, entry) : table->FindLastIndexInfo(title, entry); r == 0;
         r = forward ? table->FindNextIndexInfo(title, entry) : table->FindPrevIndexInfo(title, entry), ++walked)
      expectTheKeyOfItsRecord(entry);
    EXPECT_EQ(titles.size(), walked);
  }
}

}  // namespace
}  // namespace doz
