// lockworker: another process for the lock-file tests, sharing a table through its lock file.
//   storage_lockworker count <table base> <counter file> <iterations> <churn 0|1>
//     Increments the int32 in the counter file `iterations` times, each time under the table's
//     write lock. With churn 1 every increment logs in and out again (so the lock file is often
//     deleted by a last session while others are opening it). Prints "done" or "fail <reason>".
//   storage_lockworker hold <table base>
//     Logs in, takes the write lock, prints "locked" and waits to be killed.
//   storage_lockworker wait|waitread <table base>
//     Logs in, prints "waiting" and waits for the write lock (the read lock), which another
//     session holds, until it is killed.
//   storage_lockworker torn <table base> release|login <writes>
//     release: logs in, takes the write lock and gives it back; login: logs in (removing dead
//     sessions on the way). Either as a process killed after the first `writes` writes of that
//     step to the lock file would: every later write fails. Prints "cut" and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/storage/DozLocks.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/RtlRandom.h"
#include "platform/runtime/RtlString.h"

namespace {

using namespace doz;

int Fail(const std::string& reason) {
  std::printf("fail %s\n", reason.c_str());
  std::fflush(stdout);
  return 1;
}

void LogIn(TDozLockFile& lockFile, const String& base) {
  lockFile.SetSessionId(static_cast<int64_t>(getpid()) * 1000 + Random(1000) + 1);
  lockFile.SetSessionName(rtl::FromUtf8("worker" + std::to_string(getpid())));
  lockFile.LogIn(base, 6, false);
}

// Read, pause, write: an increment that loses counts whenever two processes overlap.
bool Increment(TdwFileSystem& fs, int32_t counter) {
  uint8_t bytes[4];
  if (fs.FileRead(counter, 0, bytes, 4) != 4) return false;
  int32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value * 256 + bytes[i];
  if (Random(4) == 0) usleep(Random(200));
  ++value;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return fs.FileWrite(counter, 0, bytes, 4) == 4;
}

int Count(const String& base, const String& counterFile, int iterations, bool churn) {
  TdwOSFileSystem fs;
  const int32_t counter = fs.OpenFile(counterFile, 0x42);
  if (counter < 0) return Fail("counter file");
  TDozLockFile lockFile(fs);
  if (!churn) LogIn(lockFile, base);
  for (int i = 0; i < iterations; ++i) {
    if (churn) LogIn(lockFile, base);
    if (!lockFile.LockTable(tltNone, tltWrite, false)) return Fail("write lock not granted");
    const bool ok = Increment(fs, counter);
    lockFile.UnlockTable(tltWrite, tltNone);
    if (!ok) return Fail("counter i/o");
    if (churn) lockFile.LogOut();
  }
  lockFile.LogOut();
  fs.CloseFile(counter);
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}

int Hold(const String& base) {
  TdwOSFileSystem fs;
  TDozLockFile lockFile(fs);
  LogIn(lockFile, base);
  if (!lockFile.LockTable(tltNone, tltWrite, false)) return Fail("write lock not granted");
  std::printf("locked\n");
  std::fflush(stdout);
  for (;;) pause();
}

int WaitFor(const String& base, TDozTableLockType lock) {
  TdwOSFileSystem fs;
  TDozLockFile lockFile(fs);
  LogIn(lockFile, base);
  std::printf("waiting\n");
  std::fflush(stdout);
  SetLockPollCount(INT32_MAX);
  lockFile.LockTable(tltNone, lock, false);
  return Fail("lock granted");
}

int Torn(const String& base, const std::string& step, int writes) {
  TdwOSFileSystem fs;
  TDozLockFile lockFile(fs);
  const auto cut = [&] {
    const String name = DozLockFileName(base, 6, false);
    os::ArmFileFault(rtl::FromUtf8(std::filesystem::path(rtl::ToUtf8(name)).filename().string()),
                     os::FileOperation::Write, writes + 1, os::FaultKind::IoError, true);
  };
  try {
    if (step == "login") {
      cut();
      LogIn(lockFile, base);
    } else {
      LogIn(lockFile, base);
      if (!lockFile.LockTable(tltNone, tltWrite, false)) return Fail("write lock not granted");
      cut();
      lockFile.UnlockTable(tltWrite, tltNone);
    }
  } catch (const EDozEngine&) {
    // The write that failed is where the process died.
  }
  std::printf("cut\n");
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  rtl::Randomize();
  InitLockSettings();
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "count" && argc == 6)
      return Count(rtl::FromUtf8(argv[2]), rtl::FromUtf8(argv[3]), std::atoi(argv[4]),
                   std::atoi(argv[5]) != 0);
    if (command == "hold" && argc == 3) return Hold(rtl::FromUtf8(argv[2]));
    if (command == "wait" && argc == 3) return WaitFor(rtl::FromUtf8(argv[2]), tltWrite);
    if (command == "waitread" && argc == 3) return WaitFor(rtl::FromUtf8(argv[2]), tltRead);
    if (command == "torn" && argc == 5)
      return Torn(rtl::FromUtf8(argv[2]), argv[3], std::atoi(argv[4]));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  std::fprintf(stderr, "usage: storage_lockworker count|hold|wait|waitread|torn ...\n");
  return 2;
}
