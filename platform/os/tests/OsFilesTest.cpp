// Tests of the OS file layer: Windows lock and sharing semantics between handles and processes,
// error numbers, names without regard to case, wildcard search and fault injection; threads
// sharing the process's handle and lock tables.
#include "platform/os/OsFiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using os::CreateDisposition;
using rtl::String;

constexpr uint32_t kRW = os::kAccessRead | os::kAccessWrite;
constexpr uint32_t kShareAll = os::kShareRead | os::kShareWrite;

// A running os_lockholder: a second process that answers one line per command and holds its
// handles until Finish (its input closed) or Kill. An unprivileged one runs as the user nobody
// when the tests run as root, so that file permissions bind it.
class HelperProcess {
 public:
  explicit HelperProcess(bool unprivileged = false) {
    signal(SIGPIPE, SIG_IGN);  // a helper that died answers "no answer", not a dead test run
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return;
    if (pipe(fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    std::string program = std::string(DOZ_TEST_HELPER_DIR) + "/os_lockholder";
    std::string option = "--unprivileged";
    char* argv[] = {program.data(), unprivileged ? option.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    FStdin = toChild[1];
    FStdout = fdopen(fromChild[0], "r");
  }
  ~HelperProcess() {
    Finish();
    if (FStdout) fclose(FStdout);
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Sends one command and answers the helper's line ("ok", "ok <handle>", "fail <error>").
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (FStdin < 0 || write(FStdin, line.data(), line.size()) != ssize_t(line.size()))
      return "no answer";
    char answer[128] = {};
    if (FStdout == nullptr || fgets(answer, sizeof answer, FStdout) == nullptr) return "no answer";
    std::string s(answer);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Opens a file in the helper; answers its handle, or -1.
  int Open(const std::string& path, uint32_t access, uint32_t share) {
    const std::string answer =
        Ask("open " + std::to_string(access) + " " + std::to_string(share) + " " + path);
    return answer.rfind("ok ", 0) == 0 ? std::stoi(answer.substr(3)) : -1;
  }
  std::string Lock(int handle, int64_t offset, int64_t length) {
    return Ask("lock " + std::to_string(handle) + " " + std::to_string(offset) + " " +
               std::to_string(length));
  }
  // Lets the helper end normally (its handles close as it exits).
  void Finish() {
    if (FStdin >= 0) close(FStdin);
    FStdin = -1;
    Reap();
  }
  // Ends the helper without letting it close anything itself.
  void Kill() {
    if (FPid > 0) kill(FPid, SIGKILL);
    if (FStdin >= 0) close(FStdin);
    FStdin = -1;
    Reap();
  }

 private:
  void Reap() {
    if (FPid > 0) waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  pid_t FPid = -1;
  int FStdin = -1;
  FILE* FStdout = nullptr;
};

class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = rtl::ToUtf8(os::GetTempPath()) + "osfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    FDir = tmpl;
  }
  void TearDown() override {
    os::DisarmFileFaults();
    std::filesystem::remove_all(FDir);
  }
  String Path(const std::string& name) const { return rtl::FromUtf8(FDir + "/" + name); }
  std::string Path8(const std::string& name) const { return FDir + "/" + name; }
  void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(Path8(name), std::ios::binary) << text;
  }
  os::FileHandle Open(const std::string& name, uint32_t access = kRW, uint32_t share = kShareAll) {
    return os::CreateFile(Path(name), access, share, CreateDisposition::OpenExisting);
  }
  std::string FDir;
};

// The lock protocols of the engine rest on this: a held range is refused to every other
// requester — another process, another handle of the holder's process, the holder's own handle
// for an overlapping range — and is freed when the holder's process dies.
TEST_F(OsFiles, RangeHeldByOneProcessIsRefusedEverywhereElseAndDiesWithIt) {
  WriteText("lock.tdbl", "0123456789");
  HelperProcess holder;
  const int held = holder.Open(Path8("lock.tdbl"), kRW, kShareAll);
  ASSERT_GE(held, 0);
  ASSERT_EQ(holder.Lock(held, 10, 10), "ok");
  EXPECT_EQ(holder.Lock(held, 15, 2), "fail 33");   // its own handle, overlapping
  EXPECT_EQ(holder.Lock(held, 10, 10), "fail 33");  // its own handle, the same range
  const int second = holder.Open(Path8("lock.tdbl"), kRW, kShareAll);
  ASSERT_GE(second, 0);
  EXPECT_EQ(holder.Lock(second, 19, 1), "fail 33");  // another handle of its process

  os::ScopedFile h(Open("lock.tdbl"));
  ASSERT_TRUE(h.Valid());
  EXPECT_FALSE(os::LockRange(h.Get(), 15, 10));  // another process
  EXPECT_EQ(os::GetLastError(), os::kErrorLockViolation);
  EXPECT_FALSE(os::LockRange(h.Get(), 0, 11));
  EXPECT_TRUE(os::LockRange(h.Get(), 0, 10));  // the free ranges on either side
  EXPECT_TRUE(os::LockRange(h.Get(), 20, 5));
  // And the other way round: what this process holds, the helper cannot have.
  EXPECT_EQ(holder.Lock(second, 9, 1), "fail 33");
  EXPECT_EQ(holder.Lock(second, 25, 1), "ok");

  EXPECT_EQ(holder.Ask("unlock " + std::to_string(held) + " 10 10"), "ok");
  EXPECT_TRUE(os::LockRange(h.Get(), 10, 2));
  EXPECT_TRUE(os::UnlockRange(h.Get(), 10, 2));
  ASSERT_EQ(holder.Lock(held, 10, 10), "ok");
  holder.Kill();  // no unlock, no close: the process just dies
  EXPECT_TRUE(os::LockRange(h.Get(), 10, 10));
  EXPECT_TRUE(os::LockRange(h.Get(), 25, 1));
}

TEST_F(OsFiles, RangeIsRefusedToSecondHandleAndToOverlapThroughOwnHandle) {
  WriteText("lock.tdbl", "");
  os::ScopedFile h1(Open("lock.tdbl"));
  os::ScopedFile h2(Open("lock.tdbl"));
  ASSERT_TRUE(os::LockRange(h1.Get(), 0, 4));
  EXPECT_FALSE(os::LockRange(h2.Get(), 2, 1));
  EXPECT_EQ(os::GetLastError(), os::kErrorLockViolation);
  EXPECT_FALSE(os::LockRange(h1.Get(), 3, 2));  // overlaps its own lock
  EXPECT_EQ(os::GetLastError(), os::kErrorLockViolation);
  EXPECT_FALSE(os::LockRange(h1.Get(), 0, 4));  // the very same range again
  EXPECT_TRUE(os::LockRange(h1.Get(), 4, 1));
  EXPECT_FALSE(os::UnlockRange(h2.Get(), 0, 4));  // not its lock
  EXPECT_EQ(os::GetLastError(), os::kErrorNotLocked);
  EXPECT_TRUE(os::UnlockRange(h1.Get(), 0, 4));
  EXPECT_TRUE(os::LockRange(h2.Get(), 2, 1));
  EXPECT_FALSE(os::LockRange(h1.Get(), 2, 1));
}

TEST_F(OsFiles, ClosingAHandleReleasesItsLocks) {
  WriteText("lock.tdbl", "");
  os::ScopedFile h2(Open("lock.tdbl"));
  {
    os::ScopedFile h1(Open("lock.tdbl"));
    ASSERT_TRUE(os::LockRange(h1.Get(), 0, 1));
    EXPECT_FALSE(os::LockRange(h2.Get(), 0, 1));
  }
  EXPECT_TRUE(os::LockRange(h2.Get(), 0, 1));
}

// Threads of one process, each with its own handle, take turns under one byte lock while
// handles of other files come and go: the lock alone keeps the read-modify-write of the file's
// counter whole, so no increment is lost.
TEST_F(OsFiles, ByteLockExcludesTheHandlesOfOtherThreads) {
  constexpr int kThreads = 3, kRounds = 200;
  WriteText("lock.tdbl", std::string(4, '\0'));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      os::ScopedFile h(Open("lock.tdbl"));
      ASSERT_TRUE(h.Valid());
      const String scratch = Path("scratch" + std::to_string(t));
      for (int r = 0; r < kRounds; ++r) {
        os::ScopedFile other(os::CreateFile(scratch, kRW, 0, CreateDisposition::CreateAlways));
        ASSERT_TRUE(other.Valid());
        while (!os::LockRange(h.Get(), 0, 1)) {
          ASSERT_EQ(os::GetLastError(), os::kErrorLockViolation);
          std::this_thread::yield();
        }
        int32_t count = 0;
        ASSERT_EQ(os::ReadAt(h.Get(), 0, &count, 4), 4);
        ++count;
        ASSERT_EQ(os::WriteAt(h.Get(), 0, &count, 4), 4);
        ASSERT_TRUE(os::UnlockRange(h.Get(), 0, 1));
      }
    });
  for (std::thread& th : threads) th.join();
  os::ScopedFile h(Open("lock.tdbl"));
  int32_t count = 0;
  ASSERT_EQ(os::ReadAt(h.Get(), 0, &count, 4), 4);
  EXPECT_EQ(count, kThreads * kRounds);
}

struct SharingCase {
  const char* name;
  uint32_t heldAccess, heldShare, newAccess, newShare;
  bool granted;
};

TEST_F(OsFiles, SharingModesBetweenHandlesOfThisProcess) {
  const SharingCase cases[] = {
      {"shared readers", os::kAccessRead, kShareAll, os::kAccessRead, kShareAll, true},
      {"shared read-write", kRW, kShareAll, kRW, kShareAll, true},
      {"exclusive after shared", kRW, kShareAll, kRW, 0, false},
      {"exclusive reader after a shared reader", os::kAccessRead, kShareAll, os::kAccessRead, 0,
       false},
      {"shared after exclusive", os::kAccessRead, 0, os::kAccessRead, kShareAll, false},
      {"writer where only reading is shared", os::kAccessRead, os::kShareRead, kRW, kShareAll,
       false},
      {"reader that denies writing to a writer", kRW, kShareAll, os::kAccessRead, os::kShareRead,
       false},
      {"reader beside a read-sharing reader", os::kAccessRead, os::kShareRead, os::kAccessRead,
       kShareAll, true},
  };
  WriteText("t.tdbt", "x");
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    os::ScopedFile held(Open("t.tdbt", c.heldAccess, c.heldShare));
    ASSERT_TRUE(held.Valid());
    os::ScopedFile second(Open("t.tdbt", c.newAccess, c.newShare));
    EXPECT_EQ(second.Valid(), c.granted);
    if (!c.granted) {
      EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
    }
  }
}

TEST_F(OsFiles, ExclusiveOpenConflictsWithAnotherProcess) {
  WriteText("t.tdbt", "x");
  {
    HelperProcess shared;
    ASSERT_GE(shared.Open(Path8("t.tdbt"), kRW, kShareAll), 0);
    EXPECT_FALSE(os::ScopedFile(Open("t.tdbt", kRW, 0)).Valid());
    EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
    EXPECT_TRUE(os::ScopedFile(Open("t.tdbt", kRW, kShareAll)).Valid());
  }
  {
    HelperProcess exclusive;
    ASSERT_GE(exclusive.Open(Path8("t.tdbt"), kRW, 0), 0);
    EXPECT_FALSE(os::ScopedFile(Open("t.tdbt", os::kAccessRead, kShareAll)).Valid());
    EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
    exclusive.Kill();
    EXPECT_TRUE(os::ScopedFile(Open("t.tdbt", kRW, 0)).Valid());
  }
  os::ScopedFile mine(Open("t.tdbt", kRW, 0));
  ASSERT_TRUE(mine.Valid());
  HelperProcess refused;
  EXPECT_EQ(refused.Ask("open 1 3 " + Path8("t.tdbt")), "fail 32");
}

// A file that opens only for reading (a read-only medium, a file the user may not write) or only
// for writing keeps every byte-range lock exclusive and every open's sharing visible, between
// processes and against this process's handles.
TEST_F(OsFiles, LocksAndSharingHoldForFilesThatOpenOnlyForReadingOrWriting) {
  ASSERT_EQ(chmod(FDir.c_str(), 0755), 0);  // the unprivileged helpers must reach the files
  WriteText("ro.tdbl", "0123456789");
  WriteText("wo.tdbl", "0123456789");
  ASSERT_EQ(chmod(Path8("ro.tdbl").c_str(), 0444), 0);
  ASSERT_EQ(chmod(Path8("wo.tdbl").c_str(), 0222), 0);
  HelperProcess a(true), b(true);
  const int readerA = a.Open(Path8("ro.tdbl"), os::kAccessRead, kShareAll);
  const int readerB = b.Open(Path8("ro.tdbl"), os::kAccessRead, kShareAll);
  ASSERT_GE(readerA, 0);
  ASSERT_GE(readerB, 0);
  EXPECT_EQ(b.Ask("open 3 3 " + Path8("ro.tdbl")), "fail 5");  // it really cannot write
  EXPECT_EQ(a.Lock(readerA, 0, 4), "ok");
  EXPECT_EQ(b.Lock(readerB, 2, 1), "fail 33");
  os::ScopedFile mine(Open("ro.tdbl", os::kAccessRead, kShareAll));
  ASSERT_TRUE(mine.Valid());
  EXPECT_FALSE(os::LockRange(mine.Get(), 3, 1));
  EXPECT_EQ(os::GetLastError(), os::kErrorLockViolation);
  EXPECT_TRUE(os::LockRange(mine.Get(), 4, 1));
  EXPECT_EQ(b.Lock(readerB, 4, 1), "fail 33");
  EXPECT_EQ(b.Lock(readerB, 5, 1), "ok");
  EXPECT_EQ(b.Ask("open 1 0 " + Path8("ro.tdbl")), "fail 32");

  const int writerA = a.Open(Path8("wo.tdbl"), os::kAccessWrite, 0);
  ASSERT_GE(writerA, 0);
  EXPECT_EQ(b.Ask("open 2 3 " + Path8("wo.tdbl")), "fail 32");
  EXPECT_FALSE(os::ScopedFile(Open("wo.tdbl", os::kAccessWrite, kShareAll)).Valid());
  EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  EXPECT_FALSE(os::DeleteFile(Path("wo.tdbl")));
  EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  EXPECT_EQ(a.Lock(writerA, 0, 1), "ok");
  a.Kill();
  const int writerB = b.Open(Path8("wo.tdbl"), os::kAccessWrite, kShareAll);
  ASSERT_GE(writerB, 0);
  EXPECT_EQ(b.Lock(writerB, 0, 1), "ok");
  os::ScopedFile other(Open("wo.tdbl", os::kAccessWrite, kShareAll));
  ASSERT_TRUE(other.Valid());
  EXPECT_FALSE(os::LockRange(other.Get(), 0, 1));
  EXPECT_EQ(os::GetLastError(), os::kErrorLockViolation);
  EXPECT_EQ(b.Lock(readerB, 0, 4), "ok") << "the reader's range died with the other process";
}

TEST_F(OsFiles, CreateAlwaysOfAnOpenFileKeepsItsData) {
  WriteText("t.tdbt", "precious");
  os::ScopedFile held(Open("t.tdbt", os::kAccessRead, os::kShareRead));
  EXPECT_EQ(os::CreateFile(Path("t.tdbt"), kRW, 0, CreateDisposition::CreateAlways),
            os::kInvalidHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  EXPECT_EQ(std::filesystem::file_size(Path8("t.tdbt")), 8u);
}

TEST_F(OsFiles, MissingNamesGiveTheirErrorNumbers) {
  EXPECT_EQ(Open("missing.tdbt"), os::kInvalidHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  EXPECT_EQ(Open("nodir/missing.tdbt"), os::kInvalidHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);
  EXPECT_EQ(os::CreateFile(Path("nodir/new.tdbt"), kRW, 0, CreateDisposition::CreateAlways),
            os::kInvalidHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);
  EXPECT_FALSE(os::DeleteFile(Path("missing.tdbt")));
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  EXPECT_EQ(os::GetFileAttributes(Path("missing.tdbt")), os::kInvalidFileAttributes);
  WriteText("there.tdbt", "");
  EXPECT_EQ(os::CreateFile(Path("there.tdbt"), kRW, 0, CreateDisposition::CreateNew),
            os::kInvalidHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorFileExists);
  EXPECT_EQ(Open("", kRW), os::kInvalidHandle);  // the directory itself
  EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
}

TEST_F(OsFiles, RenameNeverReplacesAnExistingFile) {
  WriteText("a.tdbt", "A");
  WriteText("b.tdbt", "B");
  EXPECT_FALSE(os::MoveFile(Path("a.tdbt"), Path("b.tdbt")));
  EXPECT_EQ(os::GetLastError(), os::kErrorAlreadyExists);
  EXPECT_FALSE(os::MoveFile(Path("a.tdbt"), Path("B.TDBT")));  // the same name, other case
  EXPECT_EQ(os::GetLastError(), os::kErrorAlreadyExists);
  EXPECT_EQ(std::filesystem::file_size(Path8("b.tdbt")), 1u);
  EXPECT_TRUE(os::MoveFile(Path("a.tdbt"), Path("c.tdbt")));
  EXPECT_TRUE(std::filesystem::exists(Path8("c.tdbt")));
  EXPECT_FALSE(std::filesystem::exists(Path8("a.tdbt")));
  EXPECT_TRUE(os::MoveFile(Path("c.tdbt"), Path("C.tdbt")));  // only the spelling changes
  EXPECT_TRUE(std::filesystem::exists(Path8("C.tdbt")));
  EXPECT_FALSE(std::filesystem::exists(Path8("c.tdbt")));
}

TEST_F(OsFiles, OpenFilesCannotBeDeletedOrRenamed) {
  WriteText("t.tdbt", "x");
  {
    os::ScopedFile h(Open("t.tdbt", os::kAccessRead));
    EXPECT_FALSE(os::DeleteFile(Path("t.tdbt")));
    EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
    EXPECT_FALSE(os::MoveFile(Path("t.tdbt"), Path("u.tdbt")));
    EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  }
  {
    HelperProcess other;
    ASSERT_GE(other.Open(Path8("t.tdbt"), os::kAccessRead, kShareAll), 0);
    EXPECT_FALSE(os::DeleteFile(Path("t.tdbt")));
    EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  }
  EXPECT_TRUE(os::DeleteFile(Path("t.tdbt")));
  EXPECT_FALSE(std::filesystem::exists(Path8("t.tdbt")));
}

TEST_F(OsFiles, OwnOpenFileIsDeletedOnlyWhenNoOtherHandleHasIt) {
  WriteText("t.tdbl", "x");
  os::ScopedFile own(Open("t.tdbl"));
  ASSERT_TRUE(own.Valid());
  EXPECT_TRUE(os::IsSameLinkedFile(own.Get(), Path("T.tdbl")));
  {
    os::ScopedFile other(Open("t.tdbl"));
    EXPECT_FALSE(os::DeleteOpenFile(own.Get(), Path("t.tdbl")));
    EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  }
  {
    HelperProcess other;
    ASSERT_GE(other.Open(Path8("t.tdbl"), os::kAccessRead, kShareAll), 0);
    EXPECT_FALSE(os::DeleteOpenFile(own.Get(), Path("t.tdbl")));
    EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  }
  ASSERT_TRUE(os::DeleteOpenFile(own.Get(), Path("t.tdbl")));
  EXPECT_FALSE(std::filesystem::exists(Path8("t.tdbl")));
  EXPECT_FALSE(os::IsSameLinkedFile(own.Get(), Path("t.tdbl")));
  EXPECT_EQ(os::WriteAt(own.Get(), 0, "y", 1), 1);  // the handle stays usable
  // A new file of the same name is another file.
  WriteText("t.tdbl", "z");
  EXPECT_FALSE(os::IsSameLinkedFile(own.Get(), Path("t.tdbl")));
  EXPECT_FALSE(os::DeleteOpenFile(own.Get(), Path("t.tdbl")));
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  EXPECT_TRUE(std::filesystem::exists(Path8("t.tdbl")));
}

TEST_F(OsFiles, NamesResolveWithoutRegardToCase) {
  os::ScopedFile created(
      os::CreateFile(Path("Film.tdbt"), kRW, kShareAll, CreateDisposition::CreateNew));
  ASSERT_TRUE(created.Valid());
  ASSERT_EQ(os::WriteAt(created.Get(), 0, "film", 4), 4);
  os::ScopedFile reopened(Open("film.TDBT"));
  ASSERT_TRUE(reopened.Valid());
  char buf[4];
  EXPECT_EQ(os::ReadAt(reopened.Get(), 0, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "film");
  EXPECT_EQ(os::ResolveName(Path("FILM.tdbt")), Path("Film.tdbt"));
  // A new file keeps the caller's spelling; directories resolve too.
  std::filesystem::create_directory(Path8("Data"));
  os::ScopedFile fresh(
      os::CreateFile(Path("DATA/Új.tdbt"), kRW, kShareAll, CreateDisposition::CreateNew));
  ASSERT_TRUE(fresh.Valid());
  EXPECT_TRUE(std::filesystem::exists(Path8("Data/Új.tdbt")));
  EXPECT_TRUE(os::ScopedFile(Open("data\\úJ.TDBT")).Valid());  // accents, backslashes
  EXPECT_EQ(os::GetFileAttributes(Path("data")), os::kAttrDirectory);
}

// Under a registered private prefix a name is taken as spelt: a file of another letter case is
// not found (and a new one is made beside it) until the last registration ends; wildcard
// searches and a prefix whose directory is spelt in another case resolve as always.
TEST_F(OsFiles, NamesUnderAPrivatePrefixAreTakenAsSpelt) {
  WriteText("RES_ab.TDBT", "12");
  const String Exact = Path("Res_ab.tdbt");
  os::AddPrivateNamePrefix(Path("Res_ab"));
  os::AddPrivateNamePrefix(Path("Res_ab"));
  os::RemovePrivateNamePrefix(Path("Res_ab"));  // one registration is left
  os::RemovePrivateNamePrefix(Path("Other"));   // never registered: ignored
  os::FindData data;
  EXPECT_EQ(os::FindFirstFile(Exact, data), os::kInvalidFindHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  EXPECT_EQ(os::ResolveName(Exact), Exact);
  EXPECT_FALSE(os::ScopedFile(Open("Res_ab.tdbt")).Valid());
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  {
    os::ScopedFile made(os::CreateFile(Exact, kRW, kShareAll, CreateDisposition::CreateNew));
    ASSERT_TRUE(made.Valid());
    ASSERT_EQ(os::WriteAt(made.Get(), 0, "abc", 3), 3);
  }
  EXPECT_TRUE(std::filesystem::exists(Path8("RES_ab.TDBT")));
  os::FindHandle search = os::FindFirstFile(Exact, data);
  ASSERT_NE(search, os::kInvalidFindHandle);
  EXPECT_EQ(data.Name, u"Res_ab.tdbt");
  EXPECT_EQ(data.Size, 3);
  EXPECT_FALSE(os::FindNextFile(search, data));
  os::FindClose(search);
  std::vector<String> found;
  search = os::FindFirstFile(Path("res_AB.*"), data);
  ASSERT_NE(search, os::kInvalidFindHandle);
  do found.push_back(data.Name);
  while (os::FindNextFile(search, data));
  os::FindClose(search);
  EXPECT_EQ(found.size(), 2u);
  EXPECT_TRUE(os::DeleteFile(Exact));
  EXPECT_TRUE(std::filesystem::exists(Path8("RES_ab.TDBT")));
  // A prefix in a directory spelt in another letter case resolves without regard to case.
  std::filesystem::create_directory(Path8("Data"));
  WriteText("Data/Res_cd.tdbt", "");
  os::AddPrivateNamePrefix(Path("DATA/Res_cd"));
  EXPECT_EQ(os::ResolveName(Path("DATA/Res_cd.tdbt")), Path("Data/Res_cd.tdbt"));
  os::RemovePrivateNamePrefix(Path("DATA/Res_cd"));
  // The last registration ended: the other spelling is found again.
  os::RemovePrivateNamePrefix(Path("Res_ab"));
  EXPECT_EQ(os::ResolveName(Exact), Path("RES_ab.TDBT"));
  EXPECT_TRUE(os::ScopedFile(Open("Res_ab.tdbt")).Valid());
}

// A private file keeps its locks and sharing marks on itself: no companion lock file is made
// for it, while the handles of the process still exclude each other as for any file.
TEST_F(OsFiles, PrivateFilesAreLockedWithoutACompanion) {
  // A companion is named after its file's device and inode, and one left by a process that
  // died before it could remove it stays: a new file given that inode again finds it. Only a
  // companion changed since shortly before this test's files were made counts (file times lag
  // the clock by up to a tick).
  const time_t since = time(nullptr) - 2;
  const auto CompanionExists = [since](const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    const std::string name = std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
    for (const std::string& companion : {"/run/lock/doz-locks/" + name,
                                         rtl::ToUtf8(os::GetTempPath()) + "doz-locks/" + name}) {
      struct stat made;
      if (stat(companion.c_str(), &made) == 0 && made.st_ctime >= since) return true;
    }
    return false;
  };
  os::AddPrivateNamePrefix(Path("Own_"));
  os::ScopedFile own(os::CreateFile(Path("Own_x.tdbt"), kRW, 0, CreateDisposition::CreateNew));
  os::ScopedFile shared(os::CreateFile(Path("Shared.tdbt"), kRW, 0, CreateDisposition::CreateNew));
  ASSERT_TRUE(own.Valid());
  ASSERT_TRUE(shared.Valid());
  EXPECT_FALSE(CompanionExists(Path8("Own_x.tdbt")));
  EXPECT_TRUE(CompanionExists(Path8("Shared.tdbt")));
  EXPECT_FALSE(os::ScopedFile(Open("Own_x.tdbt")).Valid());
  EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  EXPECT_FALSE(os::DeleteFile(Path("Own_x.tdbt")));
  EXPECT_EQ(os::GetLastError(), os::kErrorSharingViolation);
  EXPECT_TRUE(os::LockRange(own.Get(), 0, 4));
  EXPECT_FALSE(os::LockRange(own.Get(), 2, 4));
  EXPECT_EQ(os::GetLastError(), os::kErrorLockViolation);
  EXPECT_TRUE(os::UnlockRange(own.Get(), 0, 4));
  os::CloseFile(own.Release());
  EXPECT_TRUE(os::ScopedFile(Open("Own_x.tdbt")).Valid());
  EXPECT_TRUE(os::DeleteFile(Path("Own_x.tdbt")));
  os::RemovePrivateNamePrefix(Path("Own_"));
}

TEST_F(OsFiles, WildcardSearchListsMatchingEntriesInNameOrder) {
  WriteText("b.TDBT", "12");
  WriteText("a.tdbt", "1");
  WriteText("c.txt", "");
  WriteText("noext", "");
  std::vector<String> found;
  os::FindData data;
  os::FindHandle search = os::FindFirstFile(Path("*.tdbt"), data);
  ASSERT_NE(search, os::kInvalidFindHandle);
  do found.push_back(data.Name);
  while (os::FindNextFile(search, data));
  EXPECT_EQ(os::GetLastError(), os::kErrorNoMoreFiles);
  os::FindClose(search);
  EXPECT_EQ(found, (std::vector<String>{u"a.tdbt", u"b.TDBT"}));

  search = os::FindFirstFile(Path("B.tdbt"), data);
  ASSERT_NE(search, os::kInvalidFindHandle);
  EXPECT_EQ(data.Size, 2);
  EXPECT_EQ(data.Attributes, os::kAttrArchive);
  os::FindClose(search);

  // ASCII names and names with other letters fold alike, also where a letter outside ASCII
  // (the Kelvin sign) folds to an ASCII one, in a name or in a pattern.
  WriteText("új.TDBT", "");
  WriteText("\u212Aép.dat", "");
  WriteText("kodak.txt", "");
  for (const auto& [pattern, name] :
       {std::pair{"ÚJ.tdbt", u"új.TDBT"}, std::pair{"KÉP.DAT", u"\u212Aép.dat"},
        std::pair{"\u212AODAK.*", u"kodak.txt"}}) {
    search = os::FindFirstFile(Path(pattern), data);
    ASSERT_NE(search, os::kInvalidFindHandle) << pattern;
    EXPECT_EQ(data.Name, name) << pattern;
    EXPECT_FALSE(os::FindNextFile(search, data)) << pattern;
    os::FindClose(search);
  }

  EXPECT_EQ(os::FindFirstFile(Path("*.xyz"), data), os::kInvalidFindHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  EXPECT_EQ(os::FindFirstFile(Path("nodir/*.*"), data), os::kInvalidFindHandle);
  EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);
}

TEST(OsWildcard, MatchesLikeWindows) {
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"film.tdbt", u"*.tdbt", true},
      {u"FILM.TDBT", u"film.*", true},
      {u"film", u"*.*", true},
      {u"film.tdbt", u"f?lm.tdbt", true},
      {u"flm.tdbt", u"f?lm.tdbt", false},
      {u"a!idx.tdbi", u"a!*.tdbi", true},
      {u"ab", u"a*b*c", false},
      {u"Főcím", u"FŐCÍM", true},
      {u"x.tdbt", u"*.tdbi", false},
      {u"", u"*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(os::MatchesWildcard(c.name, c.pattern), c.match)
        << rtl::ToUtf8(c.name) << " ~ " << rtl::ToUtf8(c.pattern);
}

TEST_F(OsFiles, PositionalReadsAndWrites) {
  os::ScopedFile h(os::CreateFile(Path("t.dat"), kRW, 0, CreateDisposition::CreateAlways));
  ASSERT_TRUE(h.Valid());
  EXPECT_EQ(os::WriteAt(h.Get(), 10, "abc", 3), 3);
  EXPECT_EQ(os::GetFileSize(h.Get()), 13);
  char buf[8] = {};
  EXPECT_EQ(os::ReadAt(h.Get(), 11, buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(os::ReadAt(h.Get(), 13, buf, 8), 0);
  EXPECT_EQ(os::ReadAt(h.Get(), -1, buf, 1), -1);
  EXPECT_EQ(os::GetLastError(), os::kErrorNegativeSeek);
  EXPECT_TRUE(os::SetFileSize(h.Get(), 4));
  EXPECT_EQ(os::GetFileSize(h.Get()), 4);
  EXPECT_TRUE(os::FlushFile(h.Get()));
  os::ScopedFile reader(Open("t.dat", os::kAccessRead, kShareAll));
  EXPECT_FALSE(reader.Valid());  // the creator shares nothing
}

TEST_F(OsFiles, GatheredWriteWritesItsPartsJoinedAsOneWrite) {
  os::ScopedFile h(os::CreateFile(Path("t.dat"), kRW, 0, CreateDisposition::CreateAlways));
  ASSERT_TRUE(h.Valid());
  // More parts than fit the few kept without allocation, an empty one among them.
  std::vector<std::string> texts;
  for (int k = 0; k < 20; ++k)
    texts.push_back(k == 3 ? ""
                           : std::string(static_cast<size_t>(k + 1), static_cast<char>('a' + k)));
  std::vector<os::WritePart> parts;
  std::string joined;
  for (const std::string& t : texts) {
    parts.push_back({t.data(), static_cast<int32_t>(t.size())});
    joined += t;
  }
  ASSERT_EQ(os::WriteAtGather(h.Get(), 5, parts.data(), static_cast<int32_t>(parts.size())),
            static_cast<int32_t>(joined.size()));
  std::string back(joined.size(), '\0');
  ASSERT_EQ(os::ReadAt(h.Get(), 5, back.data(), static_cast<int32_t>(back.size())),
            static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, joined);
  EXPECT_EQ(os::GetFileSize(h.Get()), static_cast<int64_t>(5 + joined.size()));
  // An armed fault counts the gathered write as one write and writes none of it.
  os::ArmFileFault(u"t.dat", os::FileOperation::Write, 1, os::FaultKind::IoError);
  EXPECT_EQ(os::WriteAtGather(h.Get(), 0, parts.data(), 2), -1);
  EXPECT_EQ(os::GetLastError(), os::kErrorWriteFault);
  os::DisarmFileFaults();
  char first = 0;
  EXPECT_EQ(os::ReadAt(h.Get(), 0, &first, 1), 1);
  EXPECT_EQ(first, 0);
  const os::WritePart bad{"x", -1};
  EXPECT_EQ(os::WriteAtGather(h.Get(), 0, &bad, 1), -1);
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidParameter);
}

TEST_F(OsFiles, AccessModeOfAHandleIsEnforced) {
  WriteText("t.dat", "abc");
  os::ScopedFile reader(Open("t.dat", os::kAccessRead));
  EXPECT_EQ(os::WriteAt(reader.Get(), 0, "x", 1), -1);
  EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
  os::ScopedFile writer(Open("t.dat", os::kAccessWrite));
  char c;
  EXPECT_EQ(os::ReadAt(writer.Get(), 0, &c, 1), -1);
  EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
  EXPECT_FALSE(os::CloseFile(12345));
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

TEST_F(OsFiles, ArmedFaultsFailTheNthOperation) {
  WriteText("t.dat", "abcdef");
  os::ScopedFile h(Open("t.dat"));
  os::ArmFileFault(u"T.DAT", os::FileOperation::Write, 2, os::FaultKind::IoError);
  EXPECT_EQ(os::WriteAt(h.Get(), 0, "1", 1), 1);
  EXPECT_EQ(os::WriteAt(h.Get(), 1, "2", 1), -1);
  EXPECT_EQ(os::GetLastError(), os::kErrorWriteFault);
  EXPECT_EQ(os::WriteAt(h.Get(), 2, "3", 1), 1);  // once only

  os::ArmFileFault(u"t.dat", os::FileOperation::Write, 1, os::FaultKind::DiskFull, true);
  EXPECT_EQ(os::WriteAt(h.Get(), 0, "x", 1), -1);
  EXPECT_EQ(os::GetLastError(), os::kErrorDiskFull);
  EXPECT_EQ(os::WriteAt(h.Get(), 0, "x", 1), -1);  // sticky
  os::DisarmFileFaults();

  struct Case {
    os::FileOperation op;
    uint32_t error;
  } cases[] = {{os::FileOperation::Read, os::kErrorReadFault},
               {os::FileOperation::SetSize, os::kErrorGenFailure},
               {os::FileOperation::Flush, os::kErrorGenFailure},
               {os::FileOperation::Lock, os::kErrorGenFailure}};
  for (const Case& c : cases) {
    os::ArmFileFault(u"t.dat", c.op, 1, os::FaultKind::IoError);
    char buf[3];
    bool ok = true;
    switch (c.op) {
      case os::FileOperation::Read:
        ok = os::ReadAt(h.Get(), 0, buf, 3) == 3;
        break;
      case os::FileOperation::SetSize:
        ok = os::SetFileSize(h.Get(), 2);
        break;
      case os::FileOperation::Flush:
        ok = os::FlushFile(h.Get());
        break;
      case os::FileOperation::Lock:
        ok = os::LockRange(h.Get(), 0, 1);
        break;
      default:
        break;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(os::GetLastError(), c.error);
  }
  // Nothing stored was touched by the failed operations.
  char buf[6];
  ASSERT_EQ(os::ReadAt(h.Get(), 0, buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "1b3def");
  // Another file is not affected.
  WriteText("other.dat", "");
  os::ArmFileFault(u"t.dat", os::FileOperation::Write, 1, os::FaultKind::IoError);
  os::ScopedFile other(Open("other.dat"));
  EXPECT_EQ(os::WriteAt(other.Get(), 0, "x", 1), 1);
}

TEST_F(OsFiles, DirectoriesAndAttributes) {
  EXPECT_TRUE(os::CreateDirectory(Path("sub")));
  EXPECT_FALSE(os::CreateDirectory(Path("SUB")));
  EXPECT_EQ(os::GetLastError(), os::kErrorAlreadyExists);
  EXPECT_FALSE(os::CreateDirectory(Path("x/y")));
  EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);
  WriteText("sub/f", "");
  EXPECT_FALSE(os::RemoveDirectory(Path("sub")));
  EXPECT_EQ(os::GetLastError(), os::kErrorDirNotEmpty);
  EXPECT_FALSE(os::DeleteFile(Path("sub")));
  EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
  EXPECT_TRUE(os::DeleteFile(Path("SUB/F")));
  EXPECT_TRUE(os::RemoveDirectory(Path("Sub")));
  EXPECT_EQ(os::GetFileAttributes(Path("sub")), os::kInvalidFileAttributes);
}

TEST(OsNames, FullPathAndTempPath) {
  EXPECT_EQ(os::GetFullPathName(u"/a/b/../c/./d"), u"/a/c/d");
  EXPECT_EQ(os::GetFullPathName(u"\\a\\b\\"), u"/a/b/");
  EXPECT_EQ(os::GetTempPath().back(), u'/');
  EXPECT_EQ(os::SystemErrorMessage(2), u"The system cannot find the file specified.");
  const uint64_t t0 = os::GetTickCount64();
  os::Sleep(5);
  EXPECT_GE(os::GetTickCount64() - t0, 5u);
}

}  // namespace
