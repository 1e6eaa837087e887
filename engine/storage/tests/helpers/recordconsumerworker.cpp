// recordconsumerworker: a second writer for the commit-record consumer tests, in a process of
// its own so that the files it holds are another process's.
//   storage_recordconsumerworker commitandflush <table> <station> <second> <third>
//     Says "ready" and waits for a line "go" on its standard input. Then opens the films table
//     for writing (consuming a commit record that names it, as every writer does), commits a
//     transaction that appends film <second> and gives record 2 the title, notes and picture of
//     film <second> + 100, begins one that appends film <third> and gives record 3 those of
//     film <third> + 100, and flushes it (its redo log and flush journal on the disk); says
//     "flushed" and waits to be killed with that transaction open. "fail <what> <code>
//     <message>" is an error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/DozBaseTable.h"
#include "engine/storage/tests/BaseTableTestSupport.h"
#include "engine/storage/tests/WorkerReport.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;
using namespace doz::basetabletest;

int CommitAndFlush(const String& Path, uint32_t Station, int32_t Second, int32_t Third) {
  TableSession session(Station);
  Say("ready");
  char line[16] = {};
  if (!std::fgets(line, sizeof line, stdin) || std::strcmp(line, "go\n") != 0) return 2;
  int16_t result = 0;
  auto table = OpenFilms(session, Path, 15, &result);
  if (!table) return Fail(session, "open", result);
  session.Services.SetIsolationLevel(tilReadCommited);
  if (const int32_t r = AppendFilm(*table, Second); r < 0) return Fail(session, "append", r);
  if (const int16_t r = UpdateFilm(*table, 2, Second + 100); r < 0)
    return Fail(session, "update", r);
  session.Services.SetIsolationLevel(tilNone);
  if (const int16_t r = table->CommitModifications(); r < 0) return Fail(session, "commit", r);
  table->EndWrite();  // the transaction's write lock: the next one starts its own redo log
  session.Services.SetIsolationLevel(tilReadCommited);
  if (const int32_t r = AppendFilm(*table, Third); r < 0) return Fail(session, "append", r);
  if (const int16_t r = UpdateFilm(*table, 3, Third + 100); r < 0)
    return Fail(session, "update", r);
  if (const int16_t r = table->Flush(false); r < 0) return Fail(session, "flush", r);
  Say("flushed");
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "commitandflush")
    return CommitAndFlush(rtl::FromUtf8(args[1]), static_cast<uint32_t>(std::stoul(args[2])),
                          std::stoi(args[3]), std::stoi(args[4]));
  std::printf("fail usage\n");
  return 2;
}
