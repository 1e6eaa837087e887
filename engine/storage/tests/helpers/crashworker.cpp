// crashworker: the process the crash test kills. Runs random transactions on the crash test's
// table (see CrashTestSupport.h) and reports each action and each commit after it returned.
//   storage_crashworker <table>[,<table>...] <station> <seed> [transactions [pause [wait]]]
// Without a count (or with -1) it runs until it is killed. Between two transactions it pauses
// 16 ms and a random part of <pause> ms (10 by default); its lock waits last <wait> ms (1000 by
// default). A table that does not exist is made first. It inserts, updates (new title, new memo
// and blob values of random length) and deletes only films whose title starts with
// "W<station>-".
// Given several tables, each transaction makes each action in every one of them (the same
// film, found by its title) and commits them together: the tables hold the same films.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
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
  Worker(TableSession& Session, const std::vector<TDozBaseTable*>& Tables, uint32_t Station,
         uint32_t Seed, uint32_t Pause)
      : FSession(Session), FTables(Tables), FPrefix("W" + std::to_string(Station) + "-"),
        FSeed(Seed), FPause(std::max(Pause, 1u)), FRandom(Seed),
        FRec(static_cast<size_t>(Tables[0]->RecordSize())), FOrig(FRec.size()) {}

  // One transaction; false (after reporting) when something failed.
  bool Transaction() {
    FSession.Services.SetIsolationLevel(tilReadCommited);
    // The write locks are kept until the commit: the records found now stay where they are.
    // A table busy beyond the wait (another worker rolling back a dead one's log on a loaded
    // machine) is asked for again, as a user's program would. Every worker takes the tables in
    // the same order.
    for (TDozBaseTable* table : FTables) {
      int16_t locked = table->BeginWrite(true);
      for (int tries = 0; locked == -104 && tries < 30; ++tries) locked = table->BeginWrite(true);
      if (locked < 0) return Fail("lock");
      table->EndWrite();
    }
    Say("B");
    const int actions = 1 + static_cast<int>(FRandom() % 4);
    for (int a = 0; a < actions; ++a) {
      const std::vector<std::pair<std::string, int32_t>> own = OwnFilms(*FTables[0]);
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
    const int16_t committed = FTables.size() == 1 ? FTables[0]->CommitModifications()
                                                  : TDozBaseTable::CommitTogether(FTables);
    if (committed < 0) return Fail("commit");
    for (TDozBaseTable* table : FTables) table->EndWrite();
    Say("C");
    // A pause longer than the delayed unlock (10 ms, seen by the unlock thread up to 5 ms late),
    // as a user's program has: another worker gets the table in between. A shorter one lets the
    // next transaction take the lock still held, and a session waiting for it waits on. A
    // longer one lets readers in, whom a writer waiting for the table holds off.
    std::this_thread::sleep_for(std::chrono::milliseconds(16 + FRandom() % FPause));
    return true;
  }

 private:
  bool Fail(const std::string& What) {
    ::Fail(FSession, What, FSession.Services.LastErrorCode());
    return false;
  }

  // Titles and record numbers of this worker's films in Table.
  std::vector<std::pair<std::string, int32_t>> OwnFilms(TDozBaseTable& Table) {
    std::vector<std::pair<std::string, int32_t>> own;
    for (int32_t no = 1; no <= Table.RecordCount(); ++no) {
      if (Table.ReadRecord(no, FRec.data()) < 0) continue;
      AnsiString title;
      Table.GetAnsiString(FRec.data(), kFilmTitle, title);
      if (title.rfind(FPrefix, 0) == 0) own.emplace_back(title, no);
    }
    return own;
  }

  // The record number of Film in the table numbered Table (the first table's is known already);
  // 0 after reporting when it is not there: the tables no longer hold the same films.
  int32_t RecordOf(size_t Table, const std::pair<std::string, int32_t>& Film) {
    if (Table == 0) return Film.second;
    for (const auto& [title, no] : OwnFilms(*FTables[Table]))
      if (title == Film.first) return no;
    Fail("split " + Film.first);
    return 0;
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
    const std::string title = NewTitle();
    TDozBlobDataList blobs;
    std::string values;
    MakeValues(blobs, values);
    for (TDozBaseTable* table : FTables) {
      if (table->InitRecord(FRec.data(), true) < 0) return Fail("init");
      table->SetAnsiString(FRec.data(), kFilmTitle, title, false);
      if (table->AppendRecord(FRec.data(), blobs) < 0) return Fail("insert");
    }
    Say("I " + title + " " + values);
    return true;
  }

  bool Update(const std::pair<std::string, int32_t>& Film) {
    const std::string title = NewTitle();
    TDozBlobDataList blobs;
    std::string values;
    MakeValues(blobs, values);
    for (size_t t = 0; t < FTables.size(); ++t) {
      TDozBaseTable& table = *FTables[t];
      const int32_t no = RecordOf(t, Film);
      if (no == 0) return false;
      if (table.ReadRecord(no, FOrig.data()) < 0) return Fail("read");
      FRec = FOrig;
      table.SetAnsiString(FRec.data(), kFilmTitle, title, false);
      if (table.ReplaceRecord(FRec.data(), FOrig.data(), blobs, no) < 0) return Fail("update");
    }
    Say("U " + Film.first + " " + title + " " + values);
    return true;
  }

  bool Delete(const std::pair<std::string, int32_t>& Film) {
    for (size_t t = 0; t < FTables.size(); ++t) {
      TDozBaseTable& table = *FTables[t];
      const int32_t no = RecordOf(t, Film);
      if (no == 0) return false;
      if (table.ReadRecord(no, FRec.data()) < 0) return Fail("read");
      if (table.DeleteRecord(FRec.data(), no) < 0) return Fail("delete");
    }
    Say("D " + Film.first);
    return true;
  }

  TableSession& FSession;
  std::vector<TDozBaseTable*> FTables;
  std::string FPrefix;
  uint32_t FSeed;
  uint32_t FPause;
  std::mt19937 FRandom;
  std::vector<uint8_t> FRec, FOrig;
  uint32_t FCount = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: storage_crashworker <table>[,<table>...] <station> <seed> "
                         "[transactions [pause [wait]]]\n");
    return 2;
  }
  const std::vector<String> paths = TablePaths(argv[1]);
  const auto station = static_cast<uint32_t>(std::stoul(argv[2]));
  const auto seed = static_cast<uint32_t>(std::stoul(argv[3]));
  const long count = argc > 4 ? std::stol(argv[4]) : -1;
  const auto pause = static_cast<uint32_t>(argc > 5 ? std::stoul(argv[5]) : 10);
  const int32_t wait = argc > 6 ? std::stoi(argv[6]) : 1000;
  InitLockSettings();
  RecordLockHistory();
  // A wait for a table lasts 1 s instead of 20 s, unless told otherwise.
  SetLockPollCount(wait / LockPollInterval());
  CreateRelationList();
  int rc = 0;
  {
    TableSession session(station);
    std::vector<std::unique_ptr<TDozBaseTable>> tables;
    std::vector<TDozBaseTable*> open;
    for (const String& path : paths) {
      int16_t result = 0;
      // Run by hand on a new file, the worker makes the table first.
      if (!session.Fs.FileExists(path) && (result = CreateCrashTable(session, path)) < 0)
        return Fail(session, "create", result);
      // The wait for the table is short by default (to find dead writers fast): a table another
      // worker keeps busy beyond it is asked for again, as a user's program would.
      auto table = OpenFilms(session, path, 15, &result);
      for (int tries = 0; !table && result == -104 && tries < 30; ++tries)
        table = OpenFilms(session, path, 15, &result);
      if (!table) return Fail(session, "open", result);
      open.push_back(table.get());
      tables.push_back(std::move(table));
    }
    UnlockHarness harness;
    std::vector<int> ids;
    for (TDozBaseTable* t : open)
      ids.push_back(harness.Add([t](uint32_t Ticks) { t->CheckUnlock(Ticks); }));
    Say("ready");
    Worker worker(session, open, station, seed, pause);
    for (long n = 0; count < 0 || n < count; ++n)
      if (!worker.Transaction()) {
        rc = 1;
        break;
      }
    for (const int id : ids) harness.Remove(id);
    for (TDozBaseTable* t : open) t->Close();
  }
  FreeRelationList();
  if (rc == 0) Say("done");
  return rc;
}
