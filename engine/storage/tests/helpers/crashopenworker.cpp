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
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "dirty")
    return Dirty(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])),
                 std::stoi(args[3]));
  if (args.size() == 5 && args[0] == "open")
    return Open(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])),
                static_cast<uint16_t>(std::stoul(args[3])), std::stoll(args[4]));
  std::printf("fail usage\n");
  return 2;
}
