// Tests of the base table shared by several processes: concurrent appends through the lock file,
// and transactions of a process that dies, rolled back by the next open or by a session that
// finds the dead one while it waits for the table.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/tests/ChildProcess.h"
#include "engine/foundation/tests/TempDirectory.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CheckReportSupport.h"
#include "platform/os/OsFiles.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

// A storage_tableworker process; killed when the object goes, so no test leaves one behind.
class Worker : public testdir::ChildProcess {
 public:
  explicit Worker(std::vector<std::string> Args)
      : ChildProcess(std::string(DOZ_TEST_HELPER_DIR) + "/storage_tableworker", std::move(Args)) {}
};

class SharedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.Valid());
    InitLockSettings();
    CreateRelationList();
  }
  void TearDown() override {
    InitLockSettings();
    FreeRelationList();
  }

  String Path() const { return FDir.Path("films.tdbt"); }
  // Films 1..Count in a fresh table, closed again.
  void MakeFilms(int32_t Count) {
    ASSERT_EQ(0, CreateFilms(FSession, Path()));
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    for (int32_t no = 1; no <= Count; ++no) ASSERT_EQ(no, AppendFilm(*table, no));
  }
  // Films 1..5 as they were made, in records 1..5 of Records.
  void ExpectFormerFilms(TDozBaseTable& Table, const std::string& Where, int32_t Records = 5) {
    ASSERT_EQ(Records, Table.RecordCount()) << Where;
    for (int32_t no = 1; no <= 5; ++no) {
      const FilmRecord film = ReadFilm(Table, no);
      EXPECT_EQ(FilmTitle(no), film.Title) << Where << " record " << no;
      EXPECT_EQ(FilmNotes(no), film.Notes) << Where << " record " << no;
      EXPECT_EQ(FilmPic(no), film.Pic) << Where << " record " << no;
    }
  }
  bool LogExists() const { return std::filesystem::exists(FDir.Path8("films.tdbr")); }

  testdir::TempDirectory FDir{"dozsharedtable"};
  TableSession FSession{4711};
};

TEST_F(SharedTable, TwoProcessesAppendFiveHundredFilmsEach) {
  MakeFilms(0);
  const std::string path = rtl::ToUtf8(Path());
  Worker a({"append", path, "11", "1", "500"});
  Worker b({"append", path, "12", "501", "500"});
  EXPECT_EQ("done", a.Line(120));
  EXPECT_EQ("done", b.Line(120));
  EXPECT_EQ(0, a.Wait(10));
  EXPECT_EQ(0, b.Wait(10));
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(1000, table->RecordCount());
  std::set<int32_t> ids;
  for (int32_t recNo = 1; recNo <= 1000; ++recNo) ids.insert(ReadFilm(*table, recNo).Id);
  EXPECT_EQ(1000u, ids.size());
  EXPECT_EQ(1, *ids.begin());
  EXPECT_EQ(1000, *ids.rbegin());
  EXPECT_EQ(1001, table->ReadNextRecordId());
}

// Killed between the writes of its transaction or right after a redo-log append, before any
// flush, the process leaves the files as they were and no log (the log gets its file from the
// first flush; a process killed after one is rolled back below).
TEST_F(SharedTable, TransactionOfAKilledProcessIsRolledBackAtTheNextOpen) {
  const std::vector<std::string> points = {"after0",  "after1",  "after2",  "after3", "after4",
                                           "logged1", "logged2", "logged3", "logged4"};
  for (const std::string& point : points) {
    std::filesystem::remove_all(FDir.Path8());
    std::filesystem::create_directory(FDir.Path8());
    MakeFilms(5);
    Worker worker({"crash", rtl::ToUtf8(Path()), "21", point});
    EXPECT_EQ(128 + SIGKILL, worker.Wait(60)) << point;
    // Nothing was flushed: the log never got its file, and the files hold none of the changes.
    EXPECT_FALSE(LogExists()) << point;
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table) << point;
    ExpectFormerFilms(*table, point);
    EXPECT_FALSE(LogExists()) << point;
  }
}

TEST_F(SharedTable, SessionWaitingForTheTableRollsBackTheDeadWritersTransaction) {
  MakeFilms(5);
  SetLockPollCount(40);
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  UnlockHarness harness;
  TDozBaseTable* t = table.get();
  const int id = harness.Add([t](uint32_t Ticks) { t->CheckUnlock(Ticks); });
  Worker worker({"crash", rtl::ToUtf8(Path()), "22", "hold"});
  ASSERT_EQ("holding", worker.Line(60));
  // Dead (and reaped) before the wait begins: the lock file still counts its write lock, so the
  // session waits out its polls, then finds the dead entry. A kill timed to fall inside the
  // wait races the wait's end under load (the death of a process can take longer than the
  // whole wait).
  worker.Kill();
  const int32_t appended = AppendFilm(*table, 8);
  harness.Remove(id);
  EXPECT_EQ(6, appended) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_FALSE(LogExists());
  ASSERT_EQ(6, table->RecordCount());
  EXPECT_EQ(FilmTitle(8), ReadFilm(*table, 6).Title);
  EXPECT_EQ(FilmNotes(4), ReadFilm(*table, 4).Notes);
  EXPECT_EQ(FilmTitle(2), ReadFilm(*table, 2).Title);
}

// A writer killed while it gives the table back, after its films reached the files: the
// session that writes next must read them instead of its cached pages of before, which it
// would write over them.
TEST_F(SharedTable, FilmsOfAWriterKilledWhileGivingTheTableBackStay) {
  MakeFilms(5);
  SetLockPollCount(40);
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  UnlockHarness harness;
  TDozBaseTable* t = table.get();
  const int id = harness.Add([t](uint32_t Ticks) { t->CheckUnlock(Ticks); });
  ExpectFormerFilms(*table, "before");  // the pages are in this session's cache now
  Worker worker({"tornrelease", rtl::ToUtf8(Path()), "24", "6", "3"});
  ASSERT_EQ("released", worker.Line(60));
  worker.Kill();
  const int32_t appended = AppendFilm(*table, 9);
  harness.Remove(id);
  EXPECT_EQ(9, appended) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  EXPECT_EQ(0, table->Close());
  TableSession fresh(4713);
  auto reopened = OpenFilms(fresh, Path());
  ASSERT_NE(nullptr, reopened);
  ExpectFormerFilms(*reopened, "after", 9);
  for (int32_t no = 6; no <= 9; ++no) EXPECT_EQ(FilmTitle(no), ReadFilm(*reopened, no).Title);
  CheckReport report(fresh.Services);
  EXPECT_EQ(0, reopened->Check(report.Relation(), nullptr));
  EXPECT_EQ(report.Rows(), std::vector<std::string>{});
}

// A read-only session that finds a dead writer's log at its open has it rolled back first (by a
// writing session of its own), so it never shows the dead transaction's changes; the writer that
// takes the table next finds nothing left and its own log takes the name.
TEST_F(SharedTable, DeadWriterFoundByAReaderIsRolledBackBeforeTheReaderReads) {
  MakeFilms(5);
  SetLockPollCount(40);
  auto writer = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, writer);
  UnlockHarness harness;
  TDozBaseTable* w = writer.get();
  const int id = harness.Add([w](uint32_t Ticks) { w->CheckUnlock(Ticks); });
  Worker worker({"crash", rtl::ToUtf8(Path()), "23", "flushed"});
  ASSERT_EQ("holding", worker.Line(60));
  worker.Kill();
  EXPECT_TRUE(LogExists());
  {
    TableSession readerSession(4712);
    auto reader = OpenFilms(readerSession, Path(), 0);
    ASSERT_NE(nullptr, reader);
    EXPECT_FALSE(LogExists()) << "a read-only open has the dead writer rolled back first";
    ExpectFormerFilms(*reader, "seen by the reader", 5);
    reader->Close();
  }
  FSession.Services.SetIsolationLevel(tilReadCommited);
  const int32_t appended = AppendFilm(*writer, 8);
  FSession.Services.SetIsolationLevel(tilNone);
  EXPECT_EQ(0, writer->CommitModifications());
  writer->EndWrite();
  harness.Remove(id);
  EXPECT_EQ(6, appended) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
  writer->Close();
  TableSession fresh(4713);
  auto table = OpenFilms(fresh, Path());
  ASSERT_NE(nullptr, table);
  ExpectFormerFilms(*table, "after the next writer", 6);
  EXPECT_EQ(FilmTitle(8), ReadFilm(*table, 6).Title);
}

// A temporary index (a query's order) lives in a file of its own ("films!tmp001.tdbi"), which a
// process killed while it had one leaves behind. The dead transaction that made it never wrote
// the table's name list, so nothing named it and nothing removed it: each later one took the
// next free name. The next open removes such a file, and the table checks clean. A file a live
// process holds open stays: the session that makes a temporary index holds its file open from
// its making on.
TEST_F(SharedTable, ADeadProcesssTemporaryIndexFileGoesAtTheNextOpen) {
  SetLockPollCount(40);
  MakeFilms(5);
  // Opens the table, checks it and closes it; whether File was there once the table was open.
  const auto openAndCheck = [&](const std::string& File, const std::string& Where) {
    auto table = OpenFilms(FSession, Path());
    EXPECT_NE(nullptr, table) << Where;
    if (!table) return false;
    const bool there = std::filesystem::exists(File);
    ExpectFormerFilms(*table, Where);
    CheckReport report(FSession.Services);
    EXPECT_EQ(0, table->Check(report.Relation(), nullptr)) << Where;
    EXPECT_EQ(report.Rows(), std::vector<std::string>{}) << Where;
    EXPECT_EQ(0, table->Close()) << Where;
    return there;
  };
  const std::string first = FDir.Path8("films!tmp001.tdbi");
  {
    auto table = OpenFilms(FSession, Path());
    ASSERT_NE(nullptr, table);
    std::unique_ptr<TDozSortDef> def;
    ASSERT_EQ(0, table->CalcIndexDefinition(u"Title", false, def));
    ASSERT_LE(0, table->CreateTempIndex(std::move(def))) << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    const os::FileHandle alone = os::CreateFile(rtl::FromUtf8(first), os::kAccessRead, 0,
                                                os::CreateDisposition::OpenExisting);
    EXPECT_EQ(os::kInvalidHandle, alone) << "the maker holds its temporary index's file open";
    if (alone != os::kInvalidHandle) os::CloseFile(alone);
    ASSERT_EQ(0, table->Close());
    ASSERT_FALSE(std::filesystem::exists(first)) << "a closed table's temporary index goes";
  }
  {
    Worker worker({"tempindex", rtl::ToUtf8(Path()), "31", "transaction"});
    ASSERT_EQ("holding", worker.Line(60));
    worker.Kill();
    ASSERT_TRUE(std::filesystem::exists(first));
    EXPECT_FALSE(openAndCheck(first, "after a process died in its transaction"))
        << "the dead process's file goes at the open";
  }
  {
    const std::string held = FDir.Path8("films!tmp002.tdbi");
    Worker worker({"hold", held});
    ASSERT_EQ("holding", worker.Line(60));
    EXPECT_TRUE(openAndCheck(held, "beside a live process")) << "a file held open stays";
    EXPECT_TRUE(std::filesystem::exists(held));
    worker.Kill();
    EXPECT_FALSE(openAndCheck(held, "after its holder died")) << "once nobody holds it, it goes";
  }
}

// Another process empties the table and fills it again between a record read here and the read
// of its notes and picture: the block numbers of that record are out of date (beyond the end of
// the emptied files, or inside other values' chains). Whatever such a read answers, it is no
// damage of the files: the table reads what the other process wrote, its check is clean and it
// takes writes. A read that marked the files damaged made every later write fail with 112 ("Memo
// storage of tables "films" is damaged") and the check report "Storage file is corrupt".
TEST_F(SharedTable, AnotherProcessEmptyingAndRefillingTheTableIsNoDamage) {
  MakeFilms(20);
  auto table = OpenFilms(FSession, Path());
  ASSERT_NE(nullptr, table);
  Worker worker({"refill", rtl::ToUtf8(Path()), "23"});
  // Fewer films than before (the files shorter), more (blocks used by other chains), fewer.
  struct Refill {
    int32_t First, Count;
  };
  std::vector<uint8_t> rec(static_cast<size_t>(table->RecordSize()));
  for (const Refill r : {Refill{100, 3}, Refill{200, 30}, Refill{300, 2}}) {
    const std::string where = "refilled with " + std::to_string(r.Count) + " films";
    ASSERT_EQ(0, table->ReadRecord(table->RecordCount(), rec.data())) << where;
    int32_t notes = 0, pic = 0;
    table->GetBlockIdx(rec.data(), kFilmNotes, notes);
    table->GetBlockIdx(rec.data(), kFilmPic, pic);
    // The table is given back as the unlock thread does once it is idle.
    table->CheckUnlock(TableTickCount() + 60000);
    worker.Send(std::to_string(r.First) + " " + std::to_string(r.Count));
    ASSERT_EQ("refilled", worker.Line(60)) << where;
    ASSERT_EQ(0, table->BeginRead(true)) << where;
    AnsiString stale;
    table->ReadMemoString(kFilmNotes, notes, -1, false, stale);
    table->ReadBlobData(kFilmPic, pic, stale);
    ASSERT_EQ(r.Count, table->RecordCount()) << where;
    for (int32_t no = 1; no <= r.Count; ++no) {
      const FilmRecord film = ReadFilm(*table, no);
      EXPECT_EQ(FilmTitle(r.First + no - 1), film.Title) << where;
      EXPECT_EQ(FilmNotes(r.First + no - 1), film.Notes) << where;
      EXPECT_EQ(FilmPic(r.First + no - 1), film.Pic) << where;
    }
    table->EndRead();
    CheckReport report(FSession.Services);
    EXPECT_EQ(0, table->Check(report.Relation(), nullptr)) << where;
    EXPECT_EQ(report.Rows(), std::vector<std::string>{}) << where;
    EXPECT_EQ(r.Count + 1, AppendFilm(*table, r.First + r.Count))
        << where << ": " << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    EXPECT_EQ(0, UpdateFilm(*table, 1, r.First + 50))
        << where << ": " << rtl::ToUtf8(FSession.Services.LastErrorMsg());
    table->CheckUnlock(TableTickCount() + 60000);
  }
}

}  // namespace
