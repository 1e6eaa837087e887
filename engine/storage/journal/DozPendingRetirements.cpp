// DozPendingRetirements: journal retirements not on the disk yet, and the live commit journals.
#include "engine/storage/journal/DozPendingRetirements.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/storage/journal/DozCommitJournal.h"
#include "engine/storage/journal/DozSyncWorkers.h"

namespace doz {
namespace {
// The journals whose retirement is not on the disk yet, by file system and handle.
std::mutex gPendingLock;
std::vector<std::pair<TdwFileSystem*, int32_t>> gPending;
std::atomic<int32_t> gPendingCount{0};
// The commit journals of the process, and how many of them hold live sections. The lock comes
// after the page manager's and before the journals' (the lock order at
// TDozPageManager::FCriticalSection); gPendingLock is a leaf.
std::mutex gCommitJournalsLock;
std::vector<TDozCommitJournal*> gCommitJournals;
std::atomic<int32_t> gLiveCommitJournals{0};

// Takes the note of Handle out; true when there was one. REQUIRES: gPendingLock held.
bool TakePending(TdwFileSystem& FileSystem, int32_t Handle) {
  const auto found = std::find(gPending.begin(), gPending.end(), std::make_pair(&FileSystem, Handle));
  if (found == gPending.end()) return false;
  gPending.erase(found);
  gPendingCount.store(static_cast<int32_t>(gPending.size()), std::memory_order_release);
  return true;
}
}  // namespace

void NotePendingRetirement(TdwFileSystem& FileSystem, int32_t Handle) {
  std::lock_guard<std::mutex> guard(gPendingLock);
  if (std::find(gPending.begin(), gPending.end(), std::make_pair(&FileSystem, Handle)) != gPending.end())
    return;
  gPending.emplace_back(&FileSystem, Handle);
  gPendingCount.store(static_cast<int32_t>(gPending.size()), std::memory_order_release);
}

bool SettlePendingRetirement(TdwFileSystem& FileSystem, int32_t Handle) {
  if (gPendingCount.load(std::memory_order_acquire) == 0) return true;
  std::lock_guard<std::mutex> guard(gPendingLock);
  if (!TakePending(FileSystem, Handle)) return true;
  try {
    return FileSystem.FlushFileBuffers(Handle);
  } catch (const std::exception&) {
    return false;
  }
}

void ForgetPendingRetirement(TdwFileSystem& FileSystem, int32_t Handle) {
  if (gPendingCount.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> guard(gPendingLock);
  TakePending(FileSystem, Handle);
}

bool SettlePendingRetirements(TdwFileSystem* FileSystem, int32_t Handle) {
  // A live run replayed after a power cut would write its sections over this write. A journal
  // whose commit is being made (its lock held) is passed over: its table's files are written by
  // nobody else meanwhile, and its thread may be waiting for this list (a table's first commit).
  if (FileSystem != nullptr && gLiveCommitJournals.load(std::memory_order_acquire) > 0) {
    std::lock_guard<std::mutex> guard(gCommitJournalsLock);
    for (TDozCommitJournal* journal : gCommitJournals) {
      std::unique_lock<std::mutex> held(journal->Lock(), std::try_to_lock);
      if (held && journal->Wrote(FileSystem, Handle)) journal->Checkpoint();
    }
  }
  if (gPendingCount.load(std::memory_order_acquire) == 0) return true;
  std::lock_guard<std::mutex> guard(gPendingLock);
  std::vector<std::pair<TdwFileSystem*, int32_t>> pending;
  pending.swap(gPending);
  gPendingCount.store(0, std::memory_order_release);
  std::vector<std::function<bool()>> syncs;
  bool concurrently = true;
  for (const auto& [fs, handle] : pending) {
    syncs.emplace_back([fs = fs, h = handle] {
      try {
        return fs->FlushFileBuffers(h);
      } catch (const std::exception&) {
        return false;
      }
    });
    concurrently = concurrently && fs->SyncsConcurrently();
  }
  return RunSyncs(syncs, concurrently);
}

bool RetireFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, bool Sync, bool WithRun) {
  const uint8_t none[12] = {};
  const int32_t count = WithRun ? 12 : 4;
  try {
    if (FileSystem.FileWrite(Handle, 0, none, count) != count) return false;
    return !Sync || FileSystem.FlushFileBuffers(Handle);
  } catch (const std::exception&) {
    return false;
  }
}

namespace journal {

void ListCommitJournal(TDozCommitJournal& Journal) {
  std::lock_guard<std::mutex> guard(gCommitJournalsLock);
  gCommitJournals.push_back(&Journal);
}

void UnlistCommitJournal(TDozCommitJournal& Journal) {
  std::lock_guard<std::mutex> guard(gCommitJournalsLock);
  gCommitJournals.erase(std::find(gCommitJournals.begin(), gCommitJournals.end(), &Journal));
}

void CountLiveCommitJournal(bool Live) {
  gLiveCommitJournals.fetch_add(Live ? 1 : -1, std::memory_order_acq_rel);
}

}  // namespace journal
}  // namespace doz
