// CrashCommitSupport: what the killed-commit test (CrashCommitTest.cpp) and its worker program
// (storage_crashcommitworker) share: the tables of a run (2 or 3 films tables in one
// directory), the transactions over them and what each writes, the kinds of commit a run makes,
// and a file system that counts its steps and kills its own process at a chosen one. No
// GoogleTest here: the worker includes it too.
//
// Transaction k of a run appends film FilmOf(t, k) to each table t it holds and gives record 1
// of that table the title, notes and picture of film UpdateOf(t, k); in a run of the kind
// Flushed it also appends BulkFilms films BulkOf(k, i) to the first table, more than the small
// cache the worker sets holds, so that they are written back before the commit.
//
// Worker lines: "ready"; per transaction "S <k> <step>" before its commit, then "C <k> <step>"
// once it returned committed, or "F <k> <step>" once it failed and its roll-back returned; in a
// Flushed run "flushed <k>" when the first table's redo log was on the disk before the commit;
// at the end "steps <count>". A line "fail ..." is an error.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/dwFileSystem.h"
#include "engine/storage/tests/BaseTableTestSupport.h"

namespace doz::crashcommit {

using basetabletest::TableSession;

// How the transactions of a run reach their commit.
enum class Kind {
  Group,       // small: every table's changes wait for the commit (one group file)
  Flushed,     // the first table outgrows the cache: written back before the commit
  Deferred,    // the last table defers its syncs
  NoGroupFile, // a directory stands in the way of every group file's name
  FailedSync,  // the sync of the group file fails in transaction kFailedTransaction
};
inline constexpr const char* kKindNames[] = {"group", "flushed", "deferred", "nogroup",
                                             "failedsync"};
inline const char* KindName(Kind What) { return kKindNames[static_cast<int>(What)]; }
// The kind named Name; false when there is none.
inline bool KindNamed(const std::string& Name, Kind& Out) {
  for (int k = 0; k < 5; ++k)
    if (Name == kKindNames[k]) {
      Out = static_cast<Kind>(k);
      return true;
    }
  return false;
}

inline constexpr int kFailedTransaction = 1;
inline constexpr int32_t kBulkFilms = 6;

// The table files of a run of Count (2 or 3) tables, without directory.
inline std::vector<std::string> TableNames(int Count) {
  std::vector<std::string> names = {"films.tdbt", "others.tdbt", "thirds.tdbt"};
  names.resize(static_cast<size_t>(Count));
  return names;
}
// The tables each transaction of a run over Count tables holds.
inline std::vector<std::vector<int>> Transactions(int Count) {
  if (Count == 2) return {{0, 1}, {1, 0}, {0, 1}};
  return {{0, 1, 2}, {0, 1}, {0, 1, 2}, {1, 2}};
}
inline int32_t FilmOf(int Table, int K) { return 50 + 10 * Table + K; }
inline int32_t UpdateOf(int Table, int K) { return 150 + 10 * Table + K; }
inline int32_t BulkOf(int K, int32_t I) { return 1000 + 100 * K + I; }

// Makes the tables of a run of Count tables in Dir: films 1 to 5 each, a unique index on the
// title. 0 or the error.
inline int16_t MakeTables(TableSession& Session, const std::string& Dir, int Count) {
  for (const std::string& name : TableNames(Count)) {
    const String path = rtl::FromUtf8(Dir + "/" + name);
    int16_t r = basetabletest::CreateFilms(Session, path);
    if (r < 0) return r;
    auto table = basetabletest::OpenFilms(Session, path, 15, &r);
    if (!table) return r;
    if (table->CreateUserIndex(u"ByTitle", u"Title", true, 0, nullptr) < 0) return -1;
    for (int32_t no = 1; no <= 5; ++no)
      if (basetabletest::AppendFilm(*table, no) < 0) return -1;
    if ((r = table->Close()) < 0) return r;
  }
  return 0;
}

// The operating system's file system, counting its steps: every write, size change, sync of a
// file or a directory and deletion of a file. At the step KillAt (from 1; 0: never) the process
// kills itself with SIGKILL before the step is made, as a crash there would leave the files.
class CountingFileSystem : public TdwOSFileSystem {
 public:
  explicit CountingFileSystem(int64_t KillAt) : FKillAt(KillAt) {}
  int64_t Steps() const { return FSteps.load(); }

  int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
    Step();
    return TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
  }
  void SetFileSize(int32_t Handle, int64_t Size) override {
    Step();
    TdwOSFileSystem::SetFileSize(Handle, Size);
  }
  bool FlushFileBuffers(int32_t Handle) override {
    Step();
    return TdwOSFileSystem::FlushFileBuffers(Handle);
  }
  bool SyncDirectory(const String& DirPath) override {
    Step();
    return TdwOSFileSystem::SyncDirectory(DirPath);
  }
  bool DeleteFile(const String& FileName) override {
    Step();
    return TdwOSFileSystem::DeleteFile(FileName);
  }
  bool DeleteOpenFile(int32_t Handle, const String& FileName) override {
    Step();
    return TdwOSFileSystem::DeleteOpenFile(Handle, FileName);
  }

 private:
  void Step() {
    if (++FSteps == FKillAt) ::kill(::getpid(), SIGKILL);
  }
  int64_t FKillAt;
  std::atomic<int64_t> FSteps{0};
};

}  // namespace doz::crashcommit
