// Tests of the flat interface through its functions alone: result texts and version, handle
// classification, opening a database and a table, appending and reading records, index order,
// locating, ranges, bookmark comparison, the 255 table slots, table names, marks, pending long
// values, and another process's edit and table locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/session/DozCursor.h"
#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozInterfaceSupport.h"
#include "engine/session/DozInterfaceWalk.h"
#include "engine/session/tests/InterfaceTestSupport.h"

namespace doz {
namespace {

using namespace interfacetest;

String ErrorMsg(int16_t Code, int16_t MaxLen = 255) {
  char16_t Buffer[256];
  EXPECT_EQ(DozGetErrorMsg(Code, Buffer, MaxLen), 0);
  return Buffer;
}

TEST_F(InterfaceFixture, ResultTextsVersionAndDefaultLevel) {
  EXPECT_EQ(ErrorMsg(-4, 5), u"Unkno");
  struct Case {
    int16_t Code;
    const char16_t* Text;
  } Cases[] = {
      {0, u"No error"},
      {1, u"Unknown error"},
      {5, u"Unknown error"},
      {-4, u"Unknown error"},
      {-11, u"The record does not exist"},
      {-59, u"The SQL command has an error at row %d, column %d"},
      {-101, u"The table handle is invalid"},
      {-105, u"The session handle is invalid"},
      {-203, u"Unspecified error"},
      {-205, u"Import failed"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ErrorMsg(C.Code), C.Text) << C.Code;
  EXPECT_EQ(DozGetVersion(), 8102);
  EXPECT_EQ(DozGetDefaultTableLevel(), 6);
}

TEST_F(InterfaceFixture, InvalidHandlesTouchNothing) {
  for (int16_t Hdl : {0, -1, 256, 300}) {
    EXPECT_EQ(DozTableFirst(Hdl), -101) << Hdl;
    EXPECT_EQ(DozTableAppend(Hdl), -101) << Hdl;
    EXPECT_EQ(DozTableDelete(Hdl), -101) << Hdl;
  }
  EXPECT_EQ(DozTableCreate(0, u"x"), -17);
  EXPECT_EQ(DozTableCreate(static_cast<int16_t>(FRltn + 1), u"x"), -17);
  EXPECT_EQ(DozSessIsSingleFile(77), -105);
  EXPECT_EQ(DozSessGetTableNames(77, nullptr, 0), -105);
}

TEST_F(InterfaceFixture, OpeningDatabasesAndTables) {
  EXPECT_EQ(DozSessIsSingleFile(FSess), 0);
  const int16_t Other = DozSessCreate(u"unused");
  ASSERT_GT(Other, FSess);
  EXPECT_EQ(DozSessOpenDb(Other, FDir.Path("db/missing.tdbd").c_str(), u"", u"", 0, 0), -58);
  EXPECT_EQ(DozSessOpenTable(FSess, u"nothere", u"", 15, true, false), -1);
  EXPECT_EQ(DozSessFindRltnHdl(FSess, u"NAMES"), FRltn);
  EXPECT_EQ(DozSessFindRltnHdl(FSess, u"nothere"), 0);
  EXPECT_EQ(DozSessExistsTable(FSess, u"names"), 1);
  EXPECT_EQ(DozSessDelete(Other), 0);
  EXPECT_EQ(DozSessDelete(Other), -105);
}

TEST_F(InterfaceFixture, AppendedRecordsInIndexOrderRangeAndLocate) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  ASSERT_GT(Tbl, 0);
  EXPECT_EQ(DozTableFirst(Tbl), -11);
  EXPECT_EQ(DozTableLast(Tbl), -11);
  int16_t Code = 0;
  DozSessGetLastError(FSess, Code, nullptr, 0);
  EXPECT_EQ(Code, -19);
  // Record n carries the name number 249 - (n - 1): index order is the reverse of record order.
  std::vector<int32_t> Numbers;
  for (int32_t I = 249; I >= 0; --I) Numbers.push_back(I);
  AppendNames(Tbl, Numbers);
  EXPECT_EQ(DozTableGetRowCount(Tbl), 250);
  EXPECT_EQ(DozTableFirst(Tbl), 1);
  EXPECT_EQ(DozTableGetRecNo(Tbl), 1);
  EXPECT_EQ(Name(Tbl), u"N0249");

  ASSERT_EQ(DozTableSetIndex(Tbl, u"ByName", false), 0);
  char16_t Access[64];
  ASSERT_EQ(DozTableGetAccess(Tbl, Access, 4), 0);
  EXPECT_EQ(String(Access), u"ByNa");
  EXPECT_EQ(DozTableFirst(Tbl), 1);
  EXPECT_EQ(Name(Tbl), u"N0000");
  EXPECT_EQ(DozTableGetRecNo(Tbl), 250);
  EXPECT_EQ(DozTableMoveBy(Tbl, 1), 0);
  EXPECT_EQ(Name(Tbl), u"N0001");

  RecordImage Key(Tbl);
  Key.SetWide(kName, u"N0123");
  bool Exact = true;
  EXPECT_EQ(DozTableLocateRec2(Tbl, u"ByName", Key.Data(), 1, Exact), 250 - 123);
  EXPECT_TRUE(Exact);
  EXPECT_EQ(Name(Tbl), u"N0123");
  EXPECT_EQ(DozTableLocateRec2(Tbl, u"NoSuchIndex", Key.Data(), 1, Exact), -16);

  RecordImage Lower(Tbl), Upper(Tbl);
  Lower.SetWide(kName, u"N0100");
  Upper.SetWide(kName, u"N0199");
  ASSERT_EQ(DozTableSetRange(Tbl, Lower.Data(), Upper.Data(), 0, 0, 0), 0);
  int32_t Rows = 0;
  for (int32_t R = DozTableFirst(Tbl); R == 1 || R == 0; R = DozTableMoveBy(Tbl, 1)) ++Rows;
  EXPECT_EQ(Rows, 100);
  EXPECT_EQ(DozTableGetRowCount(Tbl), 100);
  // A record outside the range is refused and the cursor stays.
  const int32_t Here = DozTableGetRecNo(Tbl);
  EXPECT_EQ(DozTableSetRecNo(Tbl, 1), -11);
  EXPECT_EQ(DozTableGetRecNo(Tbl), Here);
  EXPECT_EQ(DozTableClearRange(Tbl), 0);
  EXPECT_EQ(DozTableGetRowCount(Tbl), 250);

  // In index order record 5 (N0245) comes after record 9 (N0241).
  EXPECT_EQ(DozTableCompareBookmarks(Tbl, u"", 5, 9), 2);
  EXPECT_EQ(DozTableCompareBookmarks(Tbl, u"ByName", 9, 5), 0);
  EXPECT_EQ(DozTableCompareBookmarks(Tbl, u"NoSuchIndex", 5, 9), -16);
  EXPECT_EQ(DozTableSetIndex(Tbl, u"", false), 0);
  struct Case {
    int32_t A, B;
    int16_t Result;
  } Cases[] = {{5, 9, 0}, {9, 9, 1}, {9, 5, 2}};
  for (const Case& C : Cases) EXPECT_EQ(DozTableCompareBookmarks(Tbl, u"", C.A, C.B), C.Result);
  EXPECT_EQ(DozTableDelete(Tbl), 0);
}

// A search names its index: deleted and made again over another column (in another slot), the
// name leads to the new index; a deleted name is no index any more.
TEST_F(InterfaceFixture, LocateByNameFollowsAnIndexDeletedAndMadeAgain) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  ASSERT_GT(Tbl, 0);
  AppendNames(Tbl, {2, 0, 1});  // records 1..3: N0002, N0000, N0001
  ASSERT_EQ(DozRltnCreateIndex(FRltn, u"Spare", u"Name", false, 0, nullptr), 0) << LastError();
  ASSERT_EQ(DozRltnCreateIndex(FRltn, u"Key", u"Name", false, 0, nullptr), 0) << LastError();
  RecordImage Key(Tbl);
  Key.SetWide(kName, u"N0001");
  bool Exact = true;
  EXPECT_EQ(DozTableLocateRec2(Tbl, u"Key", Key.Data(), 1, Exact), 3);

  ASSERT_EQ(DozRltnDeleteIndex(FRltn, u"Key"), 0) << LastError();
  ASSERT_EQ(DozRltnDeleteIndex(FRltn, u"Spare"), 0) << LastError();
  ASSERT_EQ(DozRltnCreateIndex(FRltn, u"Key", u"Id", false, 0, nullptr), 0) << LastError();
  Key.SetInt32(kId, 1);
  EXPECT_EQ(DozTableLocateRec2(Tbl, u"Key", Key.Data(), 1, Exact), 1);
  EXPECT_EQ(Name(Tbl), u"N0002");
  EXPECT_EQ(DozTableLocateRec2(Tbl, u"Spare", Key.Data(), 1, Exact), -16);
}

// The one-call walk step gives what the separate calls give, in record and in index order,
// forwards and backwards, and reads nothing where the move fails or no buffer is given.
TEST_F(InterfaceFixture, FetchRecordStepsAndReadsAsTheSeparateCalls) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  const int16_t Probe = DozTableCreate(FRltn, u"names");
  ASSERT_GT(Tbl, 0);
  ASSERT_GT(Probe, 0);
  std::vector<int32_t> Numbers;
  for (int32_t I = 39; I >= 0; --I) Numbers.push_back(I);
  AppendNames(Tbl, Numbers);
  RecordImage Fetched(Tbl), Expected(Probe);
  const int32_t Size = DozTableGetRecordSize(Tbl);
  for (const char16_t* Index : {u"", u"ByName"}) {
    ASSERT_EQ(DozTableSetIndex(Tbl, Index, false), 0);
    ASSERT_EQ(DozTableSetIndex(Probe, Index, false), 0);
    for (const int32_t Delta : {1, -1}) {
      int32_t Rows = 0;
      int32_t RecNo = 0;
      int16_t Read = 0;
      int32_t Moved = DozTableFetchRecord(Tbl, Delta, true, Fetched.Data(), Size, RecNo, Read);
      int32_t Step = Delta > 0 ? DozTableFirst(Probe) : DozTableLast(Probe);
      while (Step >= 0) {
        ASSERT_EQ(Moved, Step);
        ASSERT_EQ(Read, 0);
        ASSERT_EQ(DozTableGetRecord(Probe, Expected.Data(), Size), 0);
        EXPECT_EQ(RecNo, DozTableGetRecNo(Probe));
        EXPECT_EQ(Fetched.GetWide(kName), Expected.GetWide(kName));
        ++Rows;
        Moved = DozTableFetchRecord(Tbl, Delta, false, Fetched.Data(), Size, RecNo, Read);
        Step = DozTableMoveBy(Probe, Delta);
      }
      EXPECT_EQ(Rows, 40);
      // Off the end: the move's result, nothing read, the record number left as it was.
      EXPECT_EQ(Moved, -11);
      RecNo = 12345;
      Read = 7;
      EXPECT_EQ(DozTableFetchRecord(Tbl, Delta, false, Fetched.Data(), Size, RecNo, Read), -11);
      EXPECT_EQ(RecNo, 12345);
      EXPECT_EQ(Read, 0);
    }
  }
  // Without a buffer only the move happens; a buffer too small for the record is refused.
  int32_t RecNo = 0;
  int16_t Read = 7;
  EXPECT_EQ(DozTableFetchRecord(Tbl, 1, true, nullptr, 0, RecNo, Read), 1);
  EXPECT_EQ(RecNo, 0);
  EXPECT_EQ(Read, 0);
  EXPECT_EQ(DozTableFetchRecord(Tbl, 0, false, Fetched.Data(), Size - 1, RecNo, Read), 0);
  EXPECT_EQ(Read, -103);
  EXPECT_EQ(DozTableFetchRecord(0, 1, false, Fetched.Data(), Size, RecNo, Read), -101);
  EXPECT_EQ(DozTableDelete(Probe), 0);
  EXPECT_EQ(DozTableDelete(Tbl), 0);
}

TEST_F(InterfaceFixture, UnreachableRecordHasNoPlaceInTheIndexOrder) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  AppendNames(Tbl, {3, 1, 2});
  ASSERT_EQ(DozTableSetIndex(Tbl, u"ByName", false), 0);
  ASSERT_EQ(DozTableSetRecNo(Tbl, 2), 2);
  EXPECT_EQ(DozTableCompareBookmarks(Tbl, u"", 2, 999), -11);
  EXPECT_EQ(DozTableCompareBookmarks(Tbl, u"", 999, 2), -11);
  EXPECT_EQ(DozTableGetRecNo(Tbl), 2);  // back where it was
  EXPECT_EQ(DozTableCompareBookmarks(Tbl, u"", 2, 3), 0);
}

TEST_F(InterfaceFixture, TwoHundredFiftyFiveTableSlots) {
  std::vector<int16_t> Handles;
  for (int I = 0; I < 255; ++I) {
    const int16_t Hdl = DozTableCreate(FRltn, u"names");
    ASSERT_EQ(Hdl, I + 1);
    Handles.push_back(Hdl);
  }
  EXPECT_EQ(DozTableCreate(FRltn, u"names"), -2);
  EXPECT_EQ(DozTableDelete(17), 0);
  EXPECT_EQ(DozTableFirst(17), -101);
  EXPECT_EQ(DozTableCreate(FRltn, u"names"), 17);
  // Deleting the session frees all its handles.
  EXPECT_EQ(DozSessDelete(FSess), 0);
  for (int16_t Hdl : {1, 17, 255}) EXPECT_EQ(DozTableFirst(Hdl), -101) << Hdl;
  EXPECT_EQ(DozSessOpenTable(FSess, u"names", u"", 15, true, false), -105);
}

TEST_F(InterfaceFixture, TableNamesAreQuotedAndSeparatedBySemicolons) {
  ASSERT_EQ(CreateNamesTable(FDir.Path("db/my table.tdbt")), 0);
  const int32_t Length = DozSessGetTableNames(FSess, nullptr, 0);
  char16_t Buffer[256];
  std::fill(std::begin(Buffer), std::end(Buffer), u'#');
  ASSERT_EQ(DozSessGetTableNames(FSess, Buffer, 255), Length);
  EXPECT_EQ(String(Buffer), u"\"my table\";names");
  EXPECT_EQ(Length, 16);
  ASSERT_EQ(DozSessGetTableNames(FSess, Buffer, 3), Length);
  EXPECT_EQ(String(Buffer), u"\"my");
}

TEST_F(InterfaceFixture, MarksAndGotoMark) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  AppendNames(Tbl, {0, 1, 2, 3, 4, 5});
  EXPECT_EQ(DozTableAddMark(Tbl, 2), 0);
  EXPECT_EQ(DozTableAddMark(Tbl, 5), 0);
  EXPECT_EQ(DozTableAddMark(Tbl, 7), -100);  // no such record: engine error 19 recorded
  int16_t Code = 0;
  DozSessGetLastError(FSess, Code, nullptr, 0);
  EXPECT_EQ(Code, -19);
  EXPECT_EQ(DozTableIsMarked(Tbl, 5), 1);
  EXPECT_EQ(DozTableIsMarked(Tbl, 4), 0);
  EXPECT_EQ(DozTableGotoMark(Tbl, 1, true), 1);
  EXPECT_EQ(DozTableGetRecNo(Tbl), 2);
  EXPECT_EQ(DozTableGotoMark(Tbl, 1, false), 1);
  EXPECT_EQ(DozTableGetRecNo(Tbl), 5);
  EXPECT_EQ(DozTableGotoMark(Tbl, 1, false), -11);
  EXPECT_EQ(DozTableGotoMark(Tbl, -1, true), 1);
  EXPECT_EQ(DozTableGetRecNo(Tbl), 5);
  EXPECT_EQ(DozTableRemoveMark(Tbl, 5), 0);
  EXPECT_EQ(DozTableDeleteMarkedRecs(Tbl, nullptr, false), 0);
  EXPECT_EQ(DozTableGetRowCount(Tbl), 5);
  EXPECT_EQ(DozTableUnmark(Tbl), 0);
  EXPECT_EQ(DozTableGotoMark(Tbl, 1, true), -11);
}

TEST_F(InterfaceFixture, PendingMemoShowsMinusOneAndIsStoredAsZero) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  RecordImage Image(Tbl);
  ASSERT_EQ(DozTableAppend(Tbl), 0);
  const String Notes = u"Árvíztűrő tükörfúrógép";
  ASSERT_EQ(DozTableSetBlob(Tbl, kNotes, Notes.data(), static_cast<uint32_t>(Notes.size() * 2)), 0);
  EXPECT_EQ(DozTableSetBlob(Tbl, kNotes, Notes.data(), 3), -10);  // odd size of a wide memo
  ASSERT_EQ(DozTableGetRecord(Tbl, Image.Data(), 0), 0);
  EXPECT_EQ(Image.Int32At(kNotes), -1);
  EXPECT_EQ(Image.Int32At(kPicture), 0);  // nothing pending there
  Image.SetWide(kName, u"memo");
  ASSERT_EQ(DozTableSetRecord(Tbl, Image.Data(), 0), 0);
  int32_t Stored = 0;
  std::memcpy(&Stored, GetCursor(Tbl)->GetRecordPtr() + Image.Spec(kNotes).InternalPosition, 4);
  EXPECT_EQ(Stored, 0);
  ASSERT_EQ(DozTableAppendConfirm(Tbl), 0);
  EXPECT_EQ(DozTableAppendConfirm(Tbl), -57);
  int16_t Type = 0;
  const int32_t Size = DozTableInitGetBlob(Tbl, kNotes, -1, Type);
  ASSERT_EQ(Size, static_cast<int32_t>(Notes.size() * 2));
  String Read(Notes.size(), u'\0');
  ASSERT_EQ(DozTablePerformGetBlob(Tbl, Read.data(), Size), 0);
  EXPECT_EQ(Read, Notes);
  EXPECT_EQ(Name(Tbl), u"memo");
}

TEST_F(InterfaceFixture, ShutdownClosesACursorLeftOpen) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  ASSERT_EQ(DozTableAppend(Tbl), 0);  // even one in the middle of an append
  EngineShutdown();
  EXPECT_EQ(GetCursor(Tbl), nullptr);
  EngineStartup();
  EXPECT_EQ(DozTableFirst(Tbl), -101);
}

TEST_F(InterfaceFixture, AnotherProcessMeetsTheEditLockAndTheWriteLock) {
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  AppendNames(Tbl, {0, 1, 2});
  ASSERT_EQ(DozTableSetRecNo(Tbl, 2), 2);
  ASSERT_EQ(DozTableEdit(Tbl), 0);
  const String Db = FDir.Path("db");
  // The child opens the database in its own session, so its locks are its own.
  const auto ChildTable = [&Db](int16_t& Sess) -> int16_t {
    Sess = DozSessCreate(Db.c_str());
    if (Sess < 1 || DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0) != 0) return 0;
    const int16_t Rltn = DozSessOpenTable(Sess, u"names", u"", 15, true, false);
    return Rltn > 0 ? DozTableCreate(Rltn, u"names") : 0;
  };
  EXPECT_EQ(RunForked([&] {
              int16_t Sess = 0;
              const int16_t T = ChildTable(Sess);
              if (T <= 0) return 1;
              if (DozTableSetRecNo(T, 2) != 2) return 2;
              if (DozTableEdit(T) != -31) return 3;
              int16_t Code = 0;
              DozSessGetLastError(Sess, Code, nullptr, 0);
              return Code == -105 ? 0 : 4;
            }),
            0);
  ASSERT_EQ(DozTableEditCancel(Tbl), 0);
  // The child opens its cursor first (opening reads the table), then the parent takes the write
  // lock, then the child asks for it without waiting.
  int Ready[2], Locked[2];
  ASSERT_EQ(pipe(Ready), 0);
  ASSERT_EQ(pipe(Locked), 0);
  const pid_t Pid = fork();
  if (Pid == 0) {
    int16_t Sess = 0;
    const int16_t T = ChildTable(Sess);
    char Byte = 'r';
    if (write(Ready[1], &Byte, 1) != 1 || read(Locked[0], &Byte, 1) != 1) _exit(5);
    if (T <= 0) _exit(1);
    const auto Start = std::chrono::steady_clock::now();
    if (DozTableLock(T, 2, 0) != -47) _exit(2);
    _exit(std::chrono::steady_clock::now() - Start < std::chrono::seconds(2) ? 0 : 3);
  }
  char Byte = 0;
  // Every wait is bounded: a child that never gets ready fails the test instead of hanging it.
  const bool ChildReady = ReadByteWithin(Ready[0], Byte, std::chrono::seconds(60));
  EXPECT_TRUE(ChildReady);
  // Waiting: the child's idle read lock is given back by its catalog's unlock thread.
  if (ChildReady) {
    EXPECT_EQ(DozTableLock(Tbl, 2, 1), 0);
  }
  EXPECT_EQ(write(Locked[1], &Byte, 1), 1);
  EXPECT_EQ(WaitForked(Pid, std::chrono::seconds(60)), 0);
  for (int Fd : {Ready[0], Ready[1], Locked[0], Locked[1]}) close(Fd);
  if (!ChildReady) return;
  EXPECT_EQ(DozTableUnlock(Tbl, 2), 0);
}

// Records appended outside a transaction, each answered 0, are not undone when a transaction
// begun after them is rolled back after a crash, also when the transaction's flush wrote them.
TEST_F(InterfaceFixture, WritesBeforeATransactionSurviveItsCrash) {
  const String Db = FDir.Path("db");
  const int Status = RunForked([&] {
    const int16_t Sess = DozSessCreate(Db.c_str());
    if (Sess < 1 || DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0) != 0) return 1;
    const int16_t Rltn = DozSessOpenTable(Sess, u"names", u"", 15, true, false);
    const int16_t T = Rltn > 0 ? DozTableCreate(Rltn, u"names") : 0;
    if (T <= 0) return 2;
    RecordImage Image(T);
    for (int32_t No = 1; No <= 4; ++No) {
      if (DozTableAppend(T) != 0 || DozTableGetRecord(T, Image.Data(), 0) != 0) return 3;
      Image.SetWide(kName, Format(u"N%.4d", {No}));
      if (DozTableSetRecord(T, Image.Data(), 0) != 0 || DozTableAppendConfirm(T) != 0) return 4;
    }
    if (DozSessBeginTransaction(Sess) != 0) return 5;
    if (DozTableFirst(T) < 0 || DozTableDeleteRecord(T) != 0) return 6;
    // The transaction's flush (a write-back of a full cache, or the odd flush of a lock).
    TDozLocalSession& Session = TDozLocalSession::GetLocalSession(Sess);
    auto* Table = dynamic_cast<TDozBaseTable*>(
        Session.Catalog().GetRelation(Session.Catalog().FindRltnIdx(u"names")));
    if (Table == nullptr || Table->Flush(false) != 0) return 7;
    raise(SIGKILL);
    return 8;
  });
  EXPECT_EQ(Status, 99);  // killed
  // The next open (the parent's session keeps the table open too).
  const int16_t Tbl = OpenInNewSession();
  ASSERT_GT(Tbl, 0);
  EXPECT_EQ(DozTableGetRowCount(Tbl), 4);
  ASSERT_GE(DozTableFirst(Tbl), 0);
  EXPECT_EQ(Name(Tbl), u"N0001");
}

// A session deleted by an atexit handler (after the main thread's thread-locals are gone)
// while its table holds changes flushes them through the journal without reaching freed memory
// (the sanitizers fail the child otherwise), and they are in the table afterwards.
TEST_F(InterfaceFixture, SessionDeletedAtExitFlushesItsChanges) {
  static String Db;
  static int16_t ExitSess;
  Db = FDir.Path("db");
  EXPECT_EQ(RunForked([] {
              ExitSess = DozSessCreate(Db.c_str());
              if (ExitSess < 1 || DozSessOpenDb(ExitSess, Db.c_str(), u"", u"", 0, 0) != 0) return 1;
              const int16_t Rltn = DozSessOpenTable(ExitSess, u"names", u"", 15, true, false);
              const int16_t T = Rltn > 0 ? DozTableCreate(Rltn, u"names") : 0;
              // Held, the write lock keeps the changes in the cache until the session goes.
              if (T <= 0 || DozTableLock(T, 2, 1) != 0) return 2;
              RecordImage Image(T);
              for (int32_t No = 1; No <= 3; ++No) {
                if (DozTableAppend(T) != 0 || DozTableGetRecord(T, Image.Data(), 0) != 0) return 3;
                Image.SetWide(kName, Format(u"N%.4d", {No}));
                if (DozTableSetRecord(T, Image.Data(), 0) != 0 || DozTableAppendConfirm(T) != 0) return 4;
              }
              std::atexit([] { DozSessDelete(ExitSess); });
              std::exit(0);
            }),
            0);
  const int16_t Tbl = OpenInNewSession();
  ASSERT_GT(Tbl, 0);
  EXPECT_EQ(DozTableGetRowCount(Tbl), 3);
  ASSERT_GE(DozTableLast(Tbl), 0);
  EXPECT_EQ(Name(Tbl), u"N0003");
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

using namespace interfacetest;

// A statement of the statement list that counts how many exist. The count is shared, so a
// statement the list frees after the test body (at shutdown) still counts down a live object.
class CountedStatement : public TDozInterfaceStatement {
 public:
  explicit CountedStatement(int16_t SessHdl, std::shared_ptr<int> Live)
      : FSessHdl(SessHdl), FLive(std::move(Live)) {
    ++*FLive;
  }
  ~CountedStatement() override { --*FLive; }
  int16_t SessionHdl() const override { return FSessHdl; }

 private:
  int16_t FSessHdl;
  std::shared_ptr<int> FLive;
};

TEST_F(InterfaceFixture, StatementPositionsEndAt255AndAreReused) {
  auto Live = std::make_shared<int>(0);
  for (int I = 1; I <= 255; ++I)
    ASSERT_EQ(AddStatement(std::make_unique<CountedStatement>(FSess, Live)), I);
  // A 256th local handle would be read as a remote session's.
  EXPECT_EQ(AddStatement(std::make_unique<CountedStatement>(FSess, Live)), -2);
  EXPECT_EQ(*Live, 255);
  EXPECT_EQ(ClassifyStmtHdl(255), hcLocal);
  EXPECT_EQ(ClassifyStmtHdl(256), hcInvalid);
  FreeStatement(17);
  EXPECT_EQ(ClassifyStmtHdl(17), hcInvalid);
  EXPECT_EQ(AddStatement(std::make_unique<CountedStatement>(FSess, Live)), 17);
  EXPECT_EQ(GetStmtSessionHdl(17), FSess);
}

TEST_F(InterfaceFixture, DeletingASessionFreesItsStatements) {
  auto Live = std::make_shared<int>(0);
  const int16_t Other = DozSessCreate(u"other");
  ASSERT_EQ(AddStatement(std::make_unique<CountedStatement>(FSess, Live)), 1);
  ASSERT_EQ(AddStatement(std::make_unique<CountedStatement>(Other, Live)), 2);
  EXPECT_EQ(DozSessDelete(FSess), 0);
  EXPECT_EQ(*Live, 1);
  EXPECT_EQ(ClassifyStmtHdl(1), hcInvalid);
  EXPECT_EQ(ClassifyStmtHdl(2), hcLocal);
  EXPECT_EQ(DozSessCloseDb(Other), 0);
  EXPECT_EQ(*Live, 0);
}

}  // namespace
}  // namespace doz

namespace doz {
namespace {

using namespace interfacetest;

TEST_F(InterfaceFixture, SettingsAndNetworkParameters) {
  TDozLocalSession& S = static_cast<TDozLocalSession&>(*GetSessionByHdl(FSess));
  EXPECT_EQ(DozSessSetSettings(FSess, true, true, false, 1500), 0);
  EXPECT_TRUE(S.Services().CaseSensitive());
  EXPECT_FALSE(S.Services().AutoCreateIndexes());
  EXPECT_EQ(S.Services().LockingTimeout(), 1500);
  EXPECT_EQ(DozSessSetSystemSettings(FSess, 8192, 1024), 0);
  EXPECT_EQ(S.Services().DefIndPageSize, 8192);
  EXPECT_EQ(S.Services().DefBlobBlockSize, 1024);
  EXPECT_EQ(DozSessInTransaction(FSess), 0);

  TDozNetParams Params;
  std::memset(&Params, 0x55, sizeof(Params));
  ASSERT_EQ(DozSessGetDefaultNetParams(FSess, Params), 0);
  EXPECT_EQ(String(Params.NetDirs), u"AUTO");
  EXPECT_EQ(String(Params.PrivateDir), u"");
  EXPECT_EQ(String(Params.StationName), u"Undefined");
  EXPECT_EQ(String(Params.ReadOnlyDirs), u"");
  EXPECT_LE(Params.StationNo, 2147483646u);
  EXPECT_EQ(Params.ServerTimeout, 20000);

  Params.StationNo = 1234;
  CopyApiText(u"Pult 7", Params.StationName, 40);
  CopyApiText(FDir.Path("private/"), Params.PrivateDir, 255);
  CopyApiText(u"ro", Params.ReadOnlyDirs, 255);
  ASSERT_EQ(DozSessSetNetParams(FSess, Params), 0);
  EXPECT_EQ(S.Services().StationId(), 1234u);
  EXPECT_EQ(S.ConnectionId(), 1234);
  EXPECT_EQ(S.Services().StationName(), u"Pult 7");
  EXPECT_EQ(S.Services().GetCD(), u"ro");
  EXPECT_EQ(S.Services().NetDrv(), u"AUTO");
  EXPECT_TRUE(std::filesystem::is_directory(FDir.Path8("private")));
}

TEST_F(InterfaceFixture, PasswordCallbackAndLastError) {
  int Calls = 0;
  ASSERT_EQ(DozSessSetPasswordCallback(FSess,
                                       [&](int16_t Sess, const char16_t* Table, char16_t* Key) {
                                         ++Calls;
                                         EXPECT_EQ(Sess, FSess);
                                         EXPECT_EQ(String(Table), u"names");
                                         CopyApiText(u"secret", Key, 80);
                                         return 0;
                                       }),
            0);
  String Key;
  TDozLocalSession& S = static_cast<TDozLocalSession&>(*GetSessionByHdl(FSess));
  ASSERT_TRUE(S.Services().PasswordCallback());
  EXPECT_EQ(S.Services().PasswordCallback()(FSess, u"names", Key), 0);
  EXPECT_EQ(Key, u"secret");
  EXPECT_EQ(Calls, 1);

  S.Services().SetLastErrorPos(44, u"x", 3, u"a\tb = 1", false);
  char16_t Line[16];
  EXPECT_EQ(DozSessGetLastErrorPos(FSess, Line, 3), 3);
  EXPECT_EQ(String(Line), u"a b");
  int16_t Code = 0;
  char16_t Msg[4];
  EXPECT_EQ(DozSessGetLastError(FSess, Code, Msg, 3), 0);
  EXPECT_EQ(Code, -44);
  EXPECT_EQ(std::char_traits<char16_t>::length(Msg), 3u);
}

TEST_F(InterfaceFixture, ExclusiveTableInASingleFileIsRefused) {
  const int16_t Single = DozSessCreate(u"single");
  const String Path = FDir.Path("single");
  ASSERT_EQ(DozSessCreateDatabase(Single, 1, Path.c_str(), 0, temNone, u""), 0);
  EXPECT_EQ(DozSessCreateDatabase(Single, 1, Path.c_str(), 0, temNone, u""), -54);
  ASSERT_EQ(DozSessOpenDb(Single, Path.c_str(), u"", u"", 0, 0), 0);
  EXPECT_EQ(DozSessIsSingleFile(Single), 1);
  EXPECT_EQ(DozSessOpenTable(Single, u"films", u"", 256 | 15, true, false), -100);
  int16_t Code = 0;
  char16_t Msg[256];
  DozSessGetLastError(Single, Code, Msg, 255);
  EXPECT_EQ(Code, -117);
  EXPECT_NE(String(Msg).find(u"Exlusive"), String::npos) << rtl::ToUtf8(Msg);
  EXPECT_EQ(DozSessCloseDb(Single), 0);
  EXPECT_EQ(DozSessIsSingleFile(Single), -105);
  EXPECT_EQ(DozSessDeleteDatabase(Single, (Path + u".tdbd").c_str(), u""), 0);
  EXPECT_FALSE(std::filesystem::exists(FDir.Path8("single.tdbd")));
}

TEST_F(InterfaceFixture, StartUpStepsEighteenAndTwentyOneLoadAndReleaseTheInterface) {
  EXPECT_TRUE(EngineStepStarted(18));
  EXPECT_TRUE(EngineStepStarted(21));
  EXPECT_EQ(ErrorMsg(-101), u"The table handle is invalid");
  const int16_t Tbl = DozTableCreate(FRltn, u"names");
  ASSERT_EQ(Tbl, 1);
  EngineShutdown();
  EXPECT_EQ(ErrorMsg(-101), u"Unknown error");  // the texts are released
  EXPECT_EQ(GetCursor(Tbl), nullptr);
  EngineStartup();
  EXPECT_EQ(ErrorMsg(-101), u"The table handle is invalid");
  EXPECT_EQ(DozSessIsSingleFile(FSess), -105);  // the sessions went with the shutdown
}

TEST_F(InterfaceFixture, SessionListHoldsAHundredSessions) {
  std::vector<int16_t> Created;
  for (int16_t Hdl = DozSessCreate(u"x"); Hdl > 0; Hdl = DozSessCreate(u"x")) Created.push_back(Hdl);
  EXPECT_EQ(Created.size(), 99u);  // with the fixture's own
  EXPECT_EQ(DozSessCreate(u"x"), -53);
  EXPECT_EQ(DozSessDelete(Created[10]), 0);
  EXPECT_EQ(DozSessCreate(u"x"), Created[10]);
}

}  // namespace
}  // namespace doz
