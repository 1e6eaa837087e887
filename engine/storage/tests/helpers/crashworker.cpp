// crashworker: the process the crash test kills. Runs random transactions on the crash test's
// table (see CrashTestSupport.h) and reports each action and each commit after it returned.
//   storage_crashworker <table> <station> <seed> [transactions]
// Without a count it runs until it is killed. A table that does not exist is made first. It inserts, updates (new title, new memo and blob
// values of random length) and deletes only films whose title starts with "W<station>-".
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CrashTestSupport.h"
#include "engine/storage/tests/WorkerReport.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;
using namespace doz::crashtest;

class Worker {
 public:
  Worker(TableSession& Session, TDozBaseTable& Table, uint32_t Station, uint32_t Seed)
      : FSession(Session), FTable(Table), FPrefix("W" + std::to_string(Station) + "-"),
        FSeed(Seed), FRandom(Seed), FRec(static_cast<size_t>(Table.RecordSize())),
        FOrig(FRec.size()) {}

  // One transaction; false (after reporting) when something failed.
  bool Transaction() {
    FSession.Services.SetIsolationLevel(tilReadCommited);
    // The write lock is kept until the commit: the records found now stay where they are.
    // A table busy beyond the wait (another worker rolling back a dead one's log on a loaded
    // machine) is asked for again, as a user's program would.
    int16_t locked = FTable.BeginWrite(true);
    for (int tries = 0; locked == -104 && tries < 30; ++tries) locked = FTable.BeginWrite(true);
    if (locked < 0) return Fail("lock");
    FTable.EndWrite();
    Say("B");
    const int actions = 1 + static_cast<int>(FRandom() % 4);
    for (int a = 0; a < actions; ++a) {
      const std::vector<std::pair<std::string, int32_t>> own = OwnFilms();
      const uint32_t pick = FRandom() % 100;
      bool done = false;
      if (own.empty() || (own.size() < 150 && pick < 45))
        done = Insert();
      else if (pick < 75)
        done = Update(own[FRandom() % own.size()]);
      else
        done = Delete(own[FRandom() % own.size()]);
      if (!done) return false;
    }
    FSession.Services.SetIsolationLevel(tilNone);
    if (FTable.CommitModifications() < 0) return Fail("commit");
    FTable.EndWrite();
    Say("C");
    // A pause longer than the delayed unlock (10 ms, seen by the unlock thread up to 5 ms late),
    // as a user's program has: another worker gets the table in between. A shorter one lets the
    // next transaction take the lock still held, and a session waiting for it waits on.
    std::this_thread::sleep_for(std::chrono::milliseconds(16 + FRandom() % 10));
    return true;
  }

 private:
  bool Fail(const std::string& What) {
    ::Fail(FSession, What, FSession.Services.LastErrorCode());
    return false;
  }

  // Titles and record numbers of this worker's films.
  std::vector<std::pair<std::string, int32_t>> OwnFilms() {
    std::vector<std::pair<std::string, int32_t>> own;
    for (int32_t no = 1; no <= FTable.RecordCount(); ++no) {
      if (FTable.ReadRecord(no, FRec.data()) < 0) continue;
      AnsiString title;
      FTable.GetAnsiString(FRec.data(), kFilmTitle, title);
      if (title.rfind(FPrefix, 0) == 0) own.emplace_back(title, no);
    }
    return own;
  }

  std::string NewTitle() {
    return FPrefix + std::to_string(FSeed) + "-" + std::to_string(++FCount);
  }

  // Random values, written into Blobs; their report in Text.
  void MakeValues(TDozBlobDataList& Blobs, std::string& Text) {
    const uint32_t notesSeed = FRandom(), picSeed = FRandom();
    // Up to a few blocks, sometimes none.
    const uint32_t notesLength = FRandom() % 5 == 0 ? 0 : FRandom() % 3000;
    const uint32_t picLength = FRandom() % 5 == 0 ? 0 : FRandom() % 9000;
    Blobs.assign(2, TDozBlobData());
    Blobs[0].FieldNo = kFilmNotes;
    Blobs[0].AnsiData = MadeValue(notesSeed, notesLength);
    Blobs[1].FieldNo = kFilmPic;
    Blobs[1].AnsiData = MadeValue(picSeed, picLength);
    Text = std::to_string(notesSeed) + " " + std::to_string(notesLength) + " " +
           std::to_string(picSeed) + " " + std::to_string(picLength);
  }

  bool Insert() {
    if (FTable.InitRecord(FRec.data(), true) < 0) return Fail("init");
    const std::string title = NewTitle();
    FTable.SetAnsiString(FRec.data(), kFilmTitle, title, false);
    TDozBlobDataList blobs;
    std::string values;
    MakeValues(blobs, values);
    if (FTable.AppendRecord(FRec.data(), blobs) < 0) return Fail("insert");
    Say("I " + title + " " + values);
    return true;
  }

  bool Update(const std::pair<std::string, int32_t>& Film) {
    if (FTable.ReadRecord(Film.second, FOrig.data()) < 0) return Fail("read");
    FRec = FOrig;
    const std::string title = NewTitle();
    FTable.SetAnsiString(FRec.data(), kFilmTitle, title, false);
    TDozBlobDataList blobs;
    std::string values;
    MakeValues(blobs, values);
    if (FTable.ReplaceRecord(FRec.data(), FOrig.data(), blobs, Film.second) < 0)
      return Fail("update");
    Say("U " + Film.first + " " + title + " " + values);
    return true;
  }

  bool Delete(const std::pair<std::string, int32_t>& Film) {
    if (FTable.ReadRecord(Film.second, FRec.data()) < 0) return Fail("read");
    if (FTable.DeleteRecord(FRec.data(), Film.second) < 0) return Fail("delete");
    Say("D " + Film.first);
    return true;
  }

  TableSession& FSession;
  TDozBaseTable& FTable;
  std::string FPrefix;
  uint32_t FSeed;
  std::mt19937 FRandom;
  std::vector<uint8_t> FRec, FOrig;
  uint32_t FCount = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: storage_crashworker <table> <station> <seed> [transactions]\n");
    return 2;
  }
  const String path = rtl::FromUtf8(argv[1]);
  const auto station = static_cast<uint32_t>(std::stoul(argv[2]));
  const auto seed = static_cast<uint32_t>(std::stoul(argv[3]));
  const long count = argc > 4 ? std::stol(argv[4]) : -1;
  InitLockSettings();
  // A dead writer is looked for after 1 s of waiting for the table instead of 20 s.
  SetLockPollCount(1000 / LockPollInterval());
  CreateRelationList();
  int rc = 0;
  {
    TableSession session(station);
    int16_t result = 0;
    // Run by hand on a new file, the worker makes the table first.
    if (!session.Fs.FileExists(path) && (result = CreateCrashTable(session, path)) < 0)
      return Fail(session, "create", result);
    // The wait for the table is short here (to find dead writers fast): a table another worker
    // keeps busy beyond it is asked for again, as a user's program would.
    auto table = OpenFilms(session, path, 15, &result);
    for (int tries = 0; !table && result == -104 && tries < 30; ++tries)
      table = OpenFilms(session, path, 15, &result);
    if (!table) return Fail(session, "open", result);
    UnlockHarness harness;
    TDozBaseTable* t = table.get();
    const int id = harness.Add([t](uint32_t Ticks) { t->CheckUnlock(Ticks); });
    Say("ready");
    Worker worker(session, *table, station, seed);
    for (long n = 0; count < 0 || n < count; ++n)
      if (!worker.Transaction()) {
        rc = 1;
        break;
      }
    harness.Remove(id);
    table->Close();
  }
  FreeRelationList();
  if (rc == 0) Say("done");
  return rc;
}
