// A table is opened by a third process while another holds it for writing after a writer was
// killed in its transaction (the survivor rolls the dead writer back under that lock): the open
// waits for the lock, as a lock wait does, and then opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/session/DozInterfaceDefinition.h"
#include "engine/session/DozLocalSession.h"
#include "engine/session/tests/InterfaceTestSupport.h"
#include "engine/storage/DozBaseTable.h"

namespace doz {
namespace {

using namespace interfacetest;

// A cursor on the names table of Db in a session of its own; the session's handle in Sess, 0
// when the open fails.
int16_t NamesCursor(const String& Db, int16_t& Sess) {
  Sess = DozSessCreate(Db.c_str());
  if (Sess < 1 || DozSessOpenDb(Sess, Db.c_str(), u"", u"", 0, 0) != 0) return 0;
  const int16_t Rltn = DozSessOpenTable(Sess, u"names", u"", 15, true, false);
  return Rltn > 0 ? DozTableCreate(Rltn, u"names") : 0;
}

TEST_F(InterfaceFixture, AnOpenWaitsWhileASurvivorHoldsTheTableToRollADeadWriterBack) {
  const String Db = FDir.Path("db");
  DozSessCloseDb(FSess);
  // A writer killed in its transaction, after a flush wrote part of it: its redo log and flush
  // journal stay beside the table.
  EXPECT_EQ(RunForked([&] {
              int16_t Sess = 0;
              const int16_t T = NamesCursor(Db, Sess);
              if (T <= 0) return 1;
              RecordImage Image(T);
              if (DozSessBeginTransaction(Sess) != 0) return 2;
              for (int32_t No = 1; No <= 3; ++No) {
                if (DozTableAppend(T) != 0 || DozTableGetRecord(T, Image.Data(), 0) != 0) return 3;
                Image.SetWide(kName, Format(u"N%.4d", {No}));
                if (DozTableSetRecord(T, Image.Data(), 0) != 0 || DozTableAppendConfirm(T) != 0) return 4;
              }
              TDozLocalSession& Session = TDozLocalSession::GetLocalSession(Sess);
              auto* Table = dynamic_cast<TDozBaseTable*>(
                  Session.Catalog().GetRelation(Session.Catalog().FindRltnIdx(u"names")));
              if (Table == nullptr || Table->Flush(false) != 0) return 5;
              raise(SIGKILL);
              return 6;
            }),
            99);
  // The survivor takes the table for writing (rolling the dead writer back) and keeps it for a
  // while; the opener starts meanwhile.
  int Held[2];
  ASSERT_EQ(pipe(Held), 0);
  const pid_t Survivor = fork();
  if (Survivor == 0) {
    close(Held[0]);
    int16_t Sess = 0;
    const int16_t T = NamesCursor(Db, Sess);
    if (T <= 0 || DozTableLock(T, 2, 1) != 0) _exit(1);
    char Byte = 'h';
    if (write(Held[1], &Byte, 1) != 1) _exit(2);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (DozTableUnlock(T, 2) != 0) _exit(3);
    DozSessDelete(Sess);
    _exit(0);
  }
  close(Held[1]);
  char Byte = 0;
  ASSERT_TRUE(ReadByteWithin(Held[0], Byte, std::chrono::seconds(60)));
  close(Held[0]);
  const auto Start = std::chrono::steady_clock::now();
  int16_t Sess = 0;
  const int16_t T = NamesCursor(Db, Sess);
  int16_t Code = 0;
  char16_t Msg[256] = {};
  if (Sess > 0) DozSessGetLastError(Sess, Code, Msg, 255);
  EXPECT_GT(T, 0) << Code << " " << rtl::ToUtf8(Msg);
  EXPECT_EQ(WaitForked(Survivor, std::chrono::seconds(60)), 0);
  std::printf("open took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - Start)
                                         .count()));
  // The dead writer's transaction is gone.
  if (T > 0) {
    EXPECT_EQ(DozTableGetRowCount(T), 0);
  }
}

}  // namespace
}  // namespace doz
