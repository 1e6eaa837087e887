// crashopenworker: processes for opening a table while a dead writer's long transaction is
// rolled back (the films table of BaseTableTestSupport.h).
//   storage_crashopenworker dirty <table> <station> <films>
//     Makes the table when it does not exist and appends <films> films; then, in one
//     transaction, gives each of them new notes and a new picture (its redo log holds their old
//     values, some MB for some thousand films), flushes it (its log and flush journal on the
//     disk) and kills itself: the next open rolls the transaction back.
//   storage_crashopenworker open <table> <station> <rights> <milliseconds>
//     Opens and sets up the table with <rights> (0: read-only), reads its record count and
//     closes it, again and again for <milliseconds>. Prints "fail <ms> <code> <message>" for
//     each open that failed (<ms>: how long it took), "dirty <record>" for a film found with
//     the dead transaction's notes, "ok <ms> <records>" for the first and the slowest open, and
//     at the end "opens <n> fails <n> slowest <ms>".
//   storage_crashopenworker walk <table>[,<table>...] <station> [<wait>]
//     Until it is killed, with lock waits of <wait> ms (the engine's 20 s by default): opens
//     the tables (the crash test's, CrashTestSupport.h), read-only and writing in turn, walks
//     each in record order as a cursor does (each record, then its notes and picture, each read
//     under a lock of its own) and closes it. Prints "walked <pass> <records>" after each pass,
//     and "fail <what> <table> <at> <ms> <code> <message>" for each open or read that failed
//     ("slow ..." for one that took a second or more; <what>: open, record, notes or picture;
//     <at>: when the call began, in ms of the monotonic clock all processes share; <ms>: how
//     long it took). A value whose record another session changed after it was read is read
//     again with its record under one lock; only a lock error (104) counts before that.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/CrashTestSupport.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

int Dirty(const String& Path, uint32_t Station, int32_t Films) {
  TableSession session(Station);
  if (!session.Fs.FileExists(Path) && CreateFilms(session, Path) < 0) {
    std::printf("fail make\n");
    return 1;
  }
  int16_t result = 0;
  auto table = OpenFilms(session, Path, 15, &result);
  if (!table) {
    std::printf("fail open %d\n", result);
    return 1;
  }
  for (int32_t no = 1; no <= Films; ++no)
    if (AppendFilm(*table, no) < 0) {
      std::printf("fail append %d\n", no);
      return 1;
    }
  session.Services.SetIsolationLevel(tilReadCommited);
  if (table->BeginWrite(true) < 0) return 1;
  std::vector<uint8_t> before(static_cast<size_t>(table->RecordSize()));
  for (int32_t no = 1; no <= Films; ++no) {
    if (table->ReadRecord(no, before.data()) < 0) return 1;
    std::vector<uint8_t> after = before;
    TDozBlobDataList blobs(2);
    blobs[0].FieldNo = kFilmNotes;
    blobs[0].AnsiData = FilmNotes(no + Films);
    blobs[1].FieldNo = kFilmPic;
    blobs[1].AnsiData = FilmPic(no + Films);
    if (table->ReplaceRecord(after.data(), before.data(), blobs, no) < 0) {
      std::printf("fail update %d\n", no);
      return 1;
    }
  }
  if (table->Flush(false) < 0) return 1;
  std::printf("flushed\n");
  std::fflush(stdout);
  raise(SIGKILL);
  return 1;
}

int Open(const String& Path, uint32_t Station, uint16_t Rights, int64_t Milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(Milliseconds);
  int64_t opens = 0, fails = 0, slowest = -1;
  do {
    TableSession session(Station);
    const auto start = Clock::now();
    int16_t result = 0;
    auto table = OpenFilms(session, Path, Rights, &result);
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ++opens;
    if (!table) {
      ++fails;
      std::printf("fail %lld %d %s\n", static_cast<long long>(ms), result,
                  rtl::ToUtf8(session.Services.LastErrorMsg()).c_str());
    } else {
      // The dead writer's transaction never shows: every film has the notes it was made with.
      const int32_t count = table->GetRecordCount();
      for (const int32_t no : {1, count / 2, count})
        if (no > 0 && table->BeginRead(true) >= 0) {
          const FilmRecord film = ReadFilm(*table, no);
          table->EndRead();
          if (film.Notes != FilmNotes(no)) {
            ++fails;
            std::printf("dirty %d\n", no);
          }
        }
      if (ms > slowest)
        std::printf("ok %lld %d\n", static_cast<long long>(ms), table->GetRecordCount());
      table->Close();
    }
    slowest = std::max(slowest, ms);
    std::fflush(stdout);
  } while (Clock::now() < end);
  std::printf("opens %lld fails %lld slowest %lld\n", static_cast<long long>(opens),
              static_cast<long long>(fails), static_cast<long long>(slowest));
  return fails == 0 ? 0 : 3;
}

// Walks Paths again and again until it is killed (see the head of the file).
int Walk(const std::vector<String>& Paths, uint32_t Station) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  UnlockHarness harness;  // gives idle locks back, as the catalog's unlock thread does
  for (int64_t pass = 1;; ++pass) {
    const uint16_t rights = pass % 2 == 1 ? 0 : 15;
    int64_t records = 0;
    TableSession session(Station);
    for (const String& path : Paths) {
      const std::string name = rtl::ToUtf8(ExtractFileBaseName(path));
      // Runs one open or read; says when it failed (with Every, else only with the lock
      // error), or took a second or more, and how long it took. Its result.
      const auto timed = [&](const char* What, const std::function<int16_t()>& Call,
                             bool Every = true) {
        const auto start = Clock::now();
        const int16_t code = Call();
        const auto at = std::chrono::duration_cast<milliseconds>(start.time_since_epoch()).count();
        const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        if ((code < 0 && (Every || code == -104)) || (code >= 0 && ms >= 1000)) {
          std::printf("%s %s %s %lld %lld %d %s\n", code < 0 ? "fail" : "slow", What,
                      name.c_str(), static_cast<long long>(at), static_cast<long long>(ms), code,
                      code < 0 ? rtl::ToUtf8(session.Services.LastErrorMsg()).c_str() : "");
          std::fflush(stdout);
        }
        return code;
      };
      std::unique_ptr<TDozBaseTable> table;
      if (timed("open", [&] {
            int16_t result = 0;
            table = OpenFilms(session, path, rights, &result);
            return result;
          }) < 0)
        continue;
      TDozBaseTable& t = *table;
      const int id = harness.Add([&t](uint32_t Ticks) { t.CheckUnlock(Ticks); });
      std::vector<uint8_t> rec(static_cast<size_t>(t.RecordSize()));
      // The value of Field of the record read last, under a read lock of its own.
      const auto value = [&](int16_t Field) {
        int32_t block = 0;
        t.GetBlockIdx(rec.data(), Field, block);
        if (block <= 0) return int16_t{0};
        const int16_t locked = t.BeginRead(true);
        if (locked < 0) return locked;
        AnsiString text;
        const int16_t read = Field == kFilmNotes
                                 ? t.ReadMemoString(Field, block, -1, false, text)
                                 : t.ReadBlobData(Field, block, text);
        t.EndRead();
        return read;
      };
      for (int32_t no = 1; no <= t.RecordCount(); ++no) {
        if (timed("record", [&] { return t.ReadRecord(no, rec.data()); }) < 0) continue;
        // A delete moved the table's last record into a gap meanwhile: the walk has ended.
        if (no > t.RecordCount()) break;
        bool whole = true;
        for (const auto& [what, field] : {std::pair{"notes", kFilmNotes}, {"picture", kFilmPic}}) {
          // A value another session changed or dropped after its record was read is read again
          // with its record, under one lock: only a failure then is one.
          const int16_t read = timed(what, [&] { return value(field); }, false);
          if (read >= 0 || read == -104) {
            whole = whole && read >= 0;
            continue;
          }
          whole = timed(what, [&] {
                    const int16_t locked = t.BeginRead(true);
                    if (locked < 0) return locked;
                    int16_t again = t.ReadRecord(no, rec.data());
                    // Gone with a delete that moved the last record: nothing to read.
                    if (again >= 0 && no <= t.RecordCount()) again = value(field);
                    t.EndRead();
                    return again;
                  }) >= 0 && whole;
        }
        records += whole ? 1 : 0;
      }
      harness.Remove(id);
      t.Close();
    }
    std::printf("walked %lld %lld\n", static_cast<long long>(pass), static_cast<long long>(records));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "dirty")
    return Dirty(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])),
                 std::stoi(args[3]));
  if (args.size() == 5 && args[0] == "open")
    return Open(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])),
                static_cast<uint16_t>(std::stoul(args[3])), std::stoll(args[4]));
  if ((args.size() == 3 || args.size() == 4) && args[0] == "walk") {
    InitLockSettings();
    crashtest::RecordLockHistory();
    if (args.size() == 4) SetLockPollCount(std::stoi(args[3]) / LockPollInterval());
    CreateRelationList();
    return Walk(crashtest::TablePaths(args[1]), static_cast<uint32_t>(std::stoul(args[2])));
  }
  std::printf("fail usage\n");
  return 2;
}
