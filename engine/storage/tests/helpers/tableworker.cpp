// tableworker: another process for the base-table tests, sharing the films table of a test.
//   storage_tableworker append <table> <station> <first> <count>
//     Appends films first .. first + count - 1 (each with a new record id); prints "done" or
//     "fail <code> <message>".
//   storage_tableworker crash <table> <station> <point>
//     Under tilReadCommited: inserts films 6 and 7, changes the notes of record 4, deletes
//     record 2, and never commits. Point "after<k>" kills the process right after action k
//     (0: after the write lock was taken), "logged<k>" right after the redo-log append of action
//     k, before the table is flushed; "hold" prints "holding" after the last action and waits
//     to be killed with the transaction's write lock; "flushed" does the same after flushing
//     the table, so that the files and the log on the disk hold the whole transaction.
//   storage_tableworker tornrelease <table> <station> <first> <count>
//     Appends films first .. first + count - 1, then gives the write lock back as a process
//     killed after the first write of that release to the lock file would (every later write
//     of the lock file fails); prints "released" and waits to be killed.
//   storage_tableworker tempindex <table> <station> <mode>
//     Makes a temporary index over the titles (as a query's order does). Mode "transaction":
//     after appending film 6 under tilReadCommited, keeping the transaction and its write lock;
//     "plain": outside a transaction, then gives the write lock back. Prints "holding" and waits
//     to be killed.
//   storage_tableworker refill <table> <station>
//     Opens the table and, for each line "<first> <count>" read from its standard input, empties
//     it outside a transaction, appends films first .. first + count - 1 and gives the table
//     back; prints "refilled" or "fail <code> <message>". Ends at the end of its input.
//   storage_tableworker hold <file>
//     Opens (or makes) the file for reading and writing, sharing both, as the engine opens its
//     files; prints "holding" and waits to be killed.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

int Fail(TableSession& Session, int32_t Code) {
  std::printf("fail %d %s\n", Code, rtl::ToUtf8(Session.Services.LastErrorMsg()).c_str());
  std::fflush(stdout);
  return 1;
}

void Say(const char* Text) {
  std::printf("%s\n", Text);
  std::fflush(stdout);
}

int Append(const String& Path, uint32_t Station, int32_t First, int32_t Count) {
  TableSession session(Station);
  int16_t result = 0;
  auto table = OpenFilms(session, Path, 15, &result);
  if (!table) return Fail(session, result);
  UnlockHarness harness;
  TDozBaseTable* t = table.get();
  const int id = harness.Add([t](uint32_t Ticks) { t->CheckUnlock(Ticks); });
  for (int32_t no = First; no < First + Count; ++no) {
    const int32_t r = AppendFilm(*table, no);
    if (r < 0) {
      harness.Remove(id);
      return Fail(session, r);
    }
  }
  harness.Remove(id);
  table->Close();
  Say("done");
  return 0;
}

int Crash(const String& Path, uint32_t Station, const std::string& Point) {
  TableSession session(Station);
  int16_t result = 0;
  auto table = OpenFilms(session, Path, 15, &result);
  if (!table) return Fail(session, result);
  int action = 0;
  const auto killAt = [&](const std::string& Where) {
    if (Point == Where + std::to_string(action)) raise(SIGKILL);
  };
  table->AfterLogAppendForTests = [&] { killAt("logged"); };
  session.Services.SetIsolationLevel(tilReadCommited);
  if (table->BeginWrite(true) < 0) return Fail(session, -1);
  table->EndWrite();
  killAt("after");
  std::vector<uint8_t> before(static_cast<size_t>(table->RecordSize()));
  std::vector<uint8_t> after;
  ++action;
  if (AppendFilm(*table, 6) < 0) return Fail(session, 1);
  killAt("after");
  ++action;
  if (AppendFilm(*table, 7) < 0) return Fail(session, 2);
  killAt("after");
  ++action;
  if (table->ReadRecord(4, before.data()) < 0) return Fail(session, 3);
  after = before;
  TDozBlobDataList blobs(1);
  blobs[0].FieldNo = kFilmNotes;
  blobs[0].AnsiData = "changed by a transaction that never ends";
  if (table->ReplaceRecord(after.data(), before.data(), blobs, 4) < 0) return Fail(session, 3);
  killAt("after");
  ++action;
  if (table->ReadRecord(2, before.data()) < 0) return Fail(session, 4);
  if (table->DeleteRecord(before.data(), 2) < 0) return Fail(session, 4);
  killAt("after");
  if (Point == "flushed" && table->Flush(false) < 0) return Fail(session, 5);
  if (Point == "hold" || Point == "flushed") {
    Say("holding");
    for (;;) pause();
  }
  Say("done");
  return 0;
}

int TornRelease(const String& Path, uint32_t Station, int32_t First, int32_t Count) {
  TableSession session(Station);
  int16_t result = 0;
  auto table = OpenFilms(session, Path, 15, &result);
  if (!table) return Fail(session, result);
  for (int32_t no = First; no < First + Count; ++no)
    if (const int32_t r = AppendFilm(*table, no); r < 0) return Fail(session, r);
  // The write lock is still held (the delayed unlock gives it back): its release flushes the
  // films and then writes the lock file, where the process dies.
  os::ArmFileFault(u"films.tdbl", os::FileOperation::Write, 2, os::FaultKind::IoError, true);
  table->CheckUnlock(TableTickCount() + 60000);
  Say("released");
  for (;;) pause();
}

int TempIndex(const String& Path, uint32_t Station, const std::string& Mode) {
  TableSession session(Station);
  int16_t result = 0;
  auto table = OpenFilms(session, Path, 15, &result);
  if (!table) return Fail(session, result);
  const bool transaction = Mode == "transaction";
  if (transaction) {
    session.Services.SetIsolationLevel(tilReadCommited);
    if (AppendFilm(*table, 6) < 0) return Fail(session, 1);
  }
  std::unique_ptr<TDozSortDef> def;
  if (table->CalcIndexDefinition(u"Title", false, def) < 0) return Fail(session, 2);
  if (table->CreateTempIndex(std::move(def)) < 0) return Fail(session, 3);
  if (!transaction) table->CheckUnlock(TableTickCount() + 60000);
  Say("holding");
  for (;;) pause();
}

int Refill(const String& Path, uint32_t Station) {
  TableSession session(Station);
  int16_t result = 0;
  auto table = OpenFilms(session, Path, 15, &result);
  if (!table) return Fail(session, result);
  int32_t first = 0, count = 0;
  while (std::scanf("%d %d", &first, &count) == 2) {
    if (const int32_t emptied = table->ClearDat(); emptied < 0) return Fail(session, emptied);
    for (int32_t no = first; no < first + count; ++no)
      if (const int32_t r = AppendFilm(*table, no); r < 0) return Fail(session, r);
    // Given back as the unlock thread does once the table is idle.
    table->CheckUnlock(TableTickCount() + 60000);
    Say("refilled");
  }
  table->Close();
  return 0;
}

int Hold(const String& File) {
  if (os::CreateFile(File, os::kAccessRead | os::kAccessWrite, os::kShareRead | os::kShareWrite,
                     os::CreateDisposition::OpenAlways) == os::kInvalidHandle) {
    std::printf("fail %u\n", os::GetLastError());
    return 1;
  }
  Say("holding");
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "append")
    return Append(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])),
                  std::stoi(args[3]), std::stoi(args[4]));
  if (args.size() == 5 && args[0] == "tornrelease")
    return TornRelease(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])),
                       std::stoi(args[3]), std::stoi(args[4]));
  if (args.size() == 3 && args[0] == "refill")
    return Refill(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])));
  if (args.size() == 2 && args[0] == "hold") return Hold(rtl::FromUtf8(args[1]));
  if (args.size() == 4 && args[0] == "tempindex")
    return TempIndex(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])), args[3]);
  if (args.size() == 4 && args[0] == "crash")
    return Crash(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])), args[3]);
  std::printf("fail usage\n");
  return 2;
}
