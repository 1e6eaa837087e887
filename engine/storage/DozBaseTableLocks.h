// DozBaseTableLocks: the table-lock machinery of a base table — nested read, upgrade, write and
// exclusive counters over one lock-file lock per session, the delayed unlock that the catalog's
// unlock thread performs, record edit locks, the refresh after another session changed the table
// and the write error a failed flush leaves for the next write lock. The base table owns one and
// answers the few questions it asks through IDozTableLockHost; tables without a lock file
// (exclusive or shared read-only use) only count.
//
// Callers rely on: only the Begin operations raise the lock-file lock and only ApplyTableLock
// lowers it; nested Begin/End pairs cost no lock-file access; a released lock stays in the lock
// file until the unlock thread finds it idle for kUnlockDelay milliseconds. Every counter change
// and every lock-file call runs inside one re-entrant critical section, which the unlock thread
// only tries (CheckUnlock never waits for it).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwContainers.h"
#include "engine/storage/DozLocks.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// Milliseconds a released table lock stays in the lock file; part of the lock protocol.
constexpr uint32_t kUnlockDelay = 10;
// One in this many End operations hands an idle lock back at once, so that sessions waiting in
// the lock file get in under continuous load.
constexpr uint32_t kEagerUnlockOdds = 3000;

// The tick count (milliseconds, wrapping at 2^32) the delayed unlock measures with: the system's
// tick count plus an offset that tests set to reach the wrap. Thread-safe.
uint32_t TableTickCount();
void SetTableTickOffset(uint32_t Offset);
// A table tick count from the coarse clock (a few nanoseconds to read) that is not before
// TableTickCount at the moment of the call and at most the clock's resolution plus 1 ms after.
uint32_t ReleaseTickCeiling();

// The re-entrant lock of a table's lock machinery, with try-enter: an atomic owner and a wait on
// an atomic word, so that an enter and a leave nobody waits for cost one atomic operation each
// (every record a walk reads takes and gives back a table lock inside it).
class TDozLockingSection {
 public:
  TDozLockingSection() = default;
  TDozLockingSection(const TDozLockingSection&) = delete;
  TDozLockingSection& operator=(const TDozLockingSection&) = delete;
  void Enter();
  void Leave();
  // Enters only when no other thread holds the lock; true on success. Never waits.
  bool TryEnter();

 private:
  std::atomic<uint32_t> FState{0};  // 0 free, 1 held, 2 held while another thread waits
  std::atomic<const void*> FOwner{nullptr};  // the holding thread's mark
  int32_t FDepth = 0;                        // entries of the holding thread
};

// What the lock machinery asks of its table.
class IDozTableLockHost {
 public:
  // Writes the table's cached changes; 0 or a negative engine error (a failure is kept by the
  // table for the next BeginWrite through SetWriteError).
  virtual int16_t FlushTable() = 0;
  // Writes the cached changes between two operations while the lock stays (the cache is over
  // its limit, or the odd flush of an End operation): the table may leave syncing them to its
  // next other flush. 0 or a negative engine error, kept as FlushTable's.
  virtual int16_t WriteBackTable() { return FlushTable(); }
  // True when the page cache holds more changed pages than it may; an End operation then
  // flushes the table (between operations, so the files get whole operations only).
  virtual bool CacheWantsWriteBack() { return false; }
  // Refreshes the table after another session changed it (the table's UpdateTable).
  virtual void RefreshTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) = 0;
  // Called each time the first write lock is granted; starts the transaction's redo log. 0 or a
  // negative engine error.
  virtual int16_t StartRedoLog() = 0;
  // The number of index slots the table has (last index number - first index number + 1).
  virtual int16_t TableIndexSlots() = 0;
  // The standard name errors are reported with.
  virtual String LockErrorName() = 0;
  // Called after the last flush under the lock file's write lock, right before it is given back.
  virtual void WriteLockEnding() {}
  // True while a crash would put back whatever a write-back between operations writes: a
  // transaction runs (a crash rolls it back whatever was flushed), or the table's write-backs
  // share one journal until the lock's own flush. The 1-in-kEagerUnlockOdds step of an End
  // operation that keeps the lock then writes nothing back: nobody else reads the table under
  // that lock, so the files would gain nothing before the lock goes.
  virtual bool CrashUndoesWriteBacks() { return false; }

 protected:
  ~IDozTableLockHost() = default;
};

class TDozTableLocking {
 public:
  TDozTableLocking(TDozServices& Services, IDozTableLockHost& Host);
  // Logs the lock-file session out when one is still set.
  ~TDozTableLocking();
  TDozTableLocking(const TDozTableLocking&) = delete;
  TDozTableLocking& operator=(const TDozTableLocking&) = delete;

  // ---- the lock file ----
  // Takes over a logged-in lock-file session (null: the table works without one).
  void SetLockFile(std::unique_ptr<TDozLockFile> LockFile);
  TDozLockFile* LockFile() const { return FLockFile.get(); }
  // Logs the session out and frees it; an error of the log-out is dropped.
  void LogOutLockFile();

  // ---- table locks (codes: 0 or the negated engine error, recorded) ----
  // Wait: wait in the lock file up to its time-out; else try once.
  int16_t BeginRead(bool Wait);
  // -104 at once while only read locks are counted (a read lock cannot be upgraded).
  int16_t BeginUpgrade(bool Wait);
  // -3 once after a failed flush; -104 while only read locks are counted.
  int16_t BeginWrite(bool Wait);
  int16_t BeginExclusive();
  int16_t EndRead();
  int16_t EndUpgrade();
  int16_t EndWrite();
  int16_t EndExclusive();
  // Between two operations of a run that keeps its write lock throughout (a batch of appends,
  // each without a bracket of its own): what an End operation does for the files (the
  // write-back of a full cache, the odd write-back), without a lock change; a failed
  // write-back leaves its write error as at an End operation. REQUIRES: a write lock counted.
  int16_t BetweenOperations();
  // The write error a failed flush left (what BeginWrite answers first), answered and cleared;
  // 0 when there is none.
  int16_t TakeWriteError();
  // Counted locks, low 16 bits.
  int16_t CountReadLocks() const { return static_cast<int16_t>(FReadLocks); }
  int16_t CountUpgradeLocks() const { return static_cast<int16_t>(FUpgradeLocks); }
  int16_t CountWriteLocks() const { return static_cast<int16_t>(FWriteLocks); }
  int32_t ExclusiveLocks() const { return FExclusiveLocks; }
  // The lock this session holds in the lock file.
  TDozTableLockType UnlockAction() const { return FUnlockAction.load(); }
  // Whether a lock is being granted: the refresh after the grant runs.
  bool Granting() const { return FGranting != tltNone; }
  // How often the 1-in-kEagerUnlockOdds step of a release was taken (it gives the lock file's
  // lock back, but for a write lock nobody waits for), and how often it then paused for
  // sessions waiting in the lock file.
  int32_t EagerReleases() const { return FEagerReleases; }
  int32_t EagerPauses() const { return FEagerPauses; }
  // How often an End operation flushed because the page cache held too many changed pages.
  int32_t WriteBacks() const { return FWriteBacks; }

  // ---- record edit locks ----
  // EditedByOther: another client of the table edits the record (-105). UseEditLocks false
  // only counts.
  int16_t CheckEdit(int32_t RecordNo, bool EditedByOther, bool UseEditLocks);
  int16_t EndEdit(int32_t RecordNo, bool UseEditLocks);
  int16_t SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo);
  int32_t EditLocks() const { return FEditLocks; }

  // ---- the delayed unlock ----
  // Called by the unlock thread: once Ticks is kUnlockDelay past the last release (unsigned
  // 32-bit arithmetic), gives back what no counter needs; tries the critical section three
  // times, 5 ms apart, and otherwise leaves it to the next call. Never raises. Pause, when
  // given, waits the 5 ms between the tries and answers false when the thread is asked to stop
  // (the tries end there), so that closing never waits out a pause.
  void CheckUnlock(uint32_t Ticks, const std::function<bool()>& Pause = {});
  // Arms the delayed unlock (the release time becomes now) / disarms it.
  void StartUnlockTimer();
  void StopUnlockTimer();
  // The tick count of the last release. An End operation notes it from the coarse clock, and
  // the next look (this call, or CheckUnlock with its Ticks) takes it, never later than the look.
  uint32_t UnlockTime();
  bool UnlockActive() const { return FUnlockActive.load(); }
  // Lowers the lock-file lock to what the counters need, flushing first when a write lock goes.
  // Raises EDozEngine when the lock file cannot be written.
  void ApplyTableLock();

  // ---- refresh, flush errors, usage ----
  // 1 when another session changed the table (then refreshed through the host); 0 otherwise.
  int16_t CheckUpdate();
  // Whether another session changed the table since the last refresh, or added an index.
  bool TableChanged();
  // Engine error number of a failed flush (3), reported at the next BeginWrite; 0 clears it.
  void SetWriteError(int16_t Code) { FWriteError = Code; }
  int16_t WriteError() const { return FWriteError; }
  int16_t NetUsers();
  // Without a lock file all zero but UserCount 1.
  int16_t GetUsage(TDozTableUsage& TableUsage);

  // ---- closing ----
  // Disarms the delayed unlock, ends every edit and every counted lock (also a write lock that
  // a transaction keeps) and gives the lock-file lock back. Never raises.
  void ReleaseAll();

  // ---- the critical section ----
  void EnterLockingMutex();
  void LeaveLockingMutex();
  bool TryEnterLockingMutex();
  // Holds the critical section for its lifetime, so an exception never leaks it.
  class MutexGuard {
   public:
    explicit MutexGuard(TDozTableLocking& Owner) : FOwner(Owner) { FOwner.EnterLockingMutex(); }
    ~MutexGuard() { FOwner.LeaveLockingMutex(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

   private:
    TDozTableLocking& FOwner;
  };

 private:
  TDozTableLockType NeededLock() const;
  // While a Begin operation takes its lock and refreshes the table after it, the lock counts as
  // needed (NeededLock) before its counter does: nothing the refresh does (the End operations
  // of its reads, their 1-in-kEagerUnlockOdds release, a dead writer's roll-back) gives back
  // the lock being granted.
  class GrantScope {
   public:
    GrantScope(TDozTableLocking& Owner, TDozTableLockType Granted);
    ~GrantScope();
    GrantScope(const GrantScope&) = delete;
    GrantScope& operator=(const GrantScope&) = delete;

   private:
    TDozTableLocking& FOwner;
    TDozTableLockType FOuter;
  };
  // After a lock-file lock was granted: refreshes when the table changed.
  void AfterLockGranted();
  // The 1-in-kEagerUnlockOdds step of the End operations; FlushWhile: the counter that, while
  // above 0, makes the step a flush instead of a release (no flush while a crash would undo it).
  void EagerUnlockStep(int32_t FlushWhile);
  // Whether a session waits in the lock file for a table lock now (the lock file's header read
  // under its enter lock); false without a lock file.
  bool LockWaitersNow();
  // Whether this End operation is the 1 in kEagerUnlockOdds.
  bool EagerStepDue();
  int16_t LockError(int16_t Code);
  int16_t ExceptionResult(const EDozEngine& E);

  TDozServices& FServices;
  IDozTableLockHost& FHost;
  std::unique_ptr<TDozLockFile> FLockFile;
  // Marks a release for the delayed unlock with a time from the coarse clock that is not before
  // the release (ReleaseTickCeiling); CheckUnlock takes it as the release time at its next visit.
  void NoteRelease();
  // Takes the noted release time as FUnlockTime, Ticks when the note lies after Ticks.
  void TakeReleaseTime(uint32_t Ticks);

  TDozLockingSection FLockingMutex;
  std::atomic<int32_t> FLockingMutexCounter{0};
  int32_t FReadLocks = 0;
  int32_t FUpgradeLocks = 0;
  int32_t FWriteLocks = 0;
  int32_t FExclusiveLocks = 0;
  int32_t FEditLocks = 0;
  std::atomic<TDozTableLockType> FUnlockAction{tltNone};
  std::atomic<bool> FUnlockActive{false};
  std::atomic<uint32_t> FUnlockTime{0};
  std::atomic<bool> FUsedSinceStamp{false};  // released since FUnlockTime was stamped
  std::atomic<uint32_t> FReleaseTicks{0};     // the last release's ReleaseTickCeiling
  int16_t FWriteError = 0;
  TDozTableLockType FGranting = tltNone;
  int32_t FEagerReleases = 0;
  int32_t FEagerPauses = 0;
  int32_t FWriteBacks = 0;
  int64_t FOperationsToEagerStep = 0;  // End operations up to the next eager step; 0: not drawn
};

}  // namespace doz
