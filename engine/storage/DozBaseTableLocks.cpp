// DozBaseTableLocks: see the header.
#include "engine/storage/DozBaseTableLocks.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/runtime/RtlRandom.h"

namespace doz {

namespace {
std::atomic<uint32_t> gTickOffset{0};
}  // namespace

uint32_t TableTickCount() { return CurrentTickCount() + gTickOffset.load(); }

uint32_t ReleaseTickCeiling() {
  // The coarse clock reads the monotonic clock of the last timer tick: at most its resolution
  // behind the monotonic clock TableTickCount reads.
  static const uint32_t kResolutionMs = [] {
    timespec r{};
    clock_getres(CLOCK_MONOTONIC_COARSE, &r);
    return static_cast<uint32_t>(r.tv_sec * 1000 + (r.tv_nsec + 999999) / 1000000);
  }();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const auto ms = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                        static_cast<uint64_t>(now.tv_nsec) / 1000000);
  return ms + kResolutionMs + 1 + gTickOffset.load(std::memory_order_relaxed);
}

void SetTableTickOffset(uint32_t Offset) { gTickOffset.store(Offset); }

namespace {
// A mark per thread: the address of a thread-local byte.
const void* ThreadMark() {
  thread_local char mark;
  return &mark;
}
}  // namespace

void TDozLockingSection::Enter() {
  const void* self = ThreadMark();
  if (FOwner.load(std::memory_order_relaxed) == self) {
    ++FDepth;
    return;
  }
  uint32_t state = 0;
  if (!FState.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
    // Held: announce the wait (2) and sleep until the holder gives the lock back.
    if (state != 2) state = FState.exchange(2, std::memory_order_acquire);
    while (state != 0) {
      FState.wait(2, std::memory_order_relaxed);
      state = FState.exchange(2, std::memory_order_acquire);
    }
  }
  FOwner.store(self, std::memory_order_relaxed);
  FDepth = 1;
}

void TDozLockingSection::Leave() {
  if (--FDepth > 0) return;
  FOwner.store(nullptr, std::memory_order_relaxed);
  if (FState.exchange(0, std::memory_order_release) == 2) FState.notify_one();
}

bool TDozLockingSection::TryEnter() {
  const void* self = ThreadMark();
  if (FOwner.load(std::memory_order_relaxed) == self) {
    ++FDepth;
    return true;
  }
  uint32_t state = 0;
  if (!FState.compare_exchange_strong(state, 1, std::memory_order_acquire)) return false;
  FOwner.store(self, std::memory_order_relaxed);
  FDepth = 1;
  return true;
}

TDozTableLocking::TDozTableLocking(TDozServices& Services, IDozTableLockHost& Host)
    : FServices(Services), FHost(Host) {}

TDozTableLocking::~TDozTableLocking() { LogOutLockFile(); }

void TDozTableLocking::SetLockFile(std::unique_ptr<TDozLockFile> LockFile) {
  MutexGuard guard(*this);
  FLockFile = std::move(LockFile);
}

void TDozTableLocking::LogOutLockFile() {
  MutexGuard guard(*this);
  if (!FLockFile) return;
  try {
    FLockFile->LogOut();
  } catch (const EDozEngine&) {
    // The handles close with the object; the entry of a dead session is cleared by the next one.
  }
  FLockFile.reset();
  FUnlockAction = tltNone;
}

void TDozTableLocking::EnterLockingMutex() {
  FLockingMutex.Enter();
  ++FLockingMutexCounter;
}

void TDozTableLocking::LeaveLockingMutex() {
  --FLockingMutexCounter;
  FLockingMutex.Leave();
}

bool TDozTableLocking::TryEnterLockingMutex() {
  if (!FLockingMutex.TryEnter()) return false;
  ++FLockingMutexCounter;
  return true;
}

TDozTableLockType TDozTableLocking::NeededLock() const {
  // A lock being granted counts before its counter does: the refresh that follows the grant
  // reads, and the End of such a read must not give the lock back under its Begin.
  if (FWriteLocks > 0 || FGranting == tltWrite) return tltWrite;
  if (FUpgradeLocks > 0 || FGranting == tltUpgrade) return tltUpgrade;
  if (FReadLocks > 0 || FGranting == tltRead) return tltRead;
  return tltNone;
}

int16_t TDozTableLocking::LockError(int16_t Code) {
  return FServices.SetLastError(Code, {FHost.LockErrorName()});
}

int16_t TDozTableLocking::ExceptionResult(const EDozEngine& E) {
  return FServices.SetLastError(E);
}

void TDozTableLocking::ApplyTableLock() {
  MutexGuard guard(*this);
  const TDozTableLockType held = FUnlockAction;
  const TDozTableLockType needed = NeededLock();
  if (needed >= held) return;
  if (held == tltWrite) {
    FHost.FlushTable();
    FHost.WriteLockEnding();
  }
  if (FLockFile) FLockFile->UnlockTable(held, needed);
  FUnlockAction = needed;
}

bool TDozTableLocking::TableChanged() {
  if (!FLockFile) return false;
  return FLockFile->TableChangeCount() > FLockFile->SessionChangeCount() ||
         FLockFile->TableIndexCount() > FHost.TableIndexSlots();
}

TDozTableLocking::GrantScope::GrantScope(TDozTableLocking& Owner, TDozTableLockType Granted)
    : FOwner(Owner), FOuter(Owner.FGranting) {
  FOwner.FGranting = std::max(FOuter, Granted);
}

TDozTableLocking::GrantScope::~GrantScope() { FOwner.FGranting = FOuter; }

void TDozTableLocking::AfterLockGranted() {
  if (TableChanged())
    FHost.RefreshTable(FLockFile->TableChangeCount(), FLockFile->TableRecordCount(),
                       FLockFile->TableIndexCount());
}

int16_t TDozTableLocking::BeginRead(bool Wait) {
  try {
    MutexGuard guard(*this);
    if (FReadLocks == 0 && FUpgradeLocks == 0 && FWriteLocks == 0 && FUnlockAction == tltNone) {
      if (FLockFile) {
        if (!FLockFile->LockTable(tltNone, tltRead, !Wait)) return LockError(104);
        FUnlockAction = tltRead;
        GrantScope granting(*this, tltRead);
        AfterLockGranted();
      } else {
        FUnlockAction = tltRead;
      }
    }
    ++FReadLocks;
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::BeginUpgrade(bool Wait) {
  if (FWriteLocks == 0 && FUpgradeLocks == 0 && FReadLocks > 0) return LockError(104);
  try {
    MutexGuard guard(*this);
    if (FUpgradeLocks == 0 && FWriteLocks == 0 && FUnlockAction <= tltRead) {
      if (FLockFile) {
        bool granted = false;
        if (Wait && FUnlockAction == tltRead) {
          granted = FLockFile->LockTable(tltRead, tltUpgrade, true);
          if (!granted) ApplyTableLock();
        }
        if (!granted && Wait) granted = FLockFile->LockTable(FUnlockAction, tltUpgrade, false);
        if (!granted) return LockError(104);
        FUnlockAction = tltUpgrade;
        GrantScope granting(*this, tltUpgrade);
        AfterLockGranted();
      } else {
        FUnlockAction = tltUpgrade;
      }
    }
    ++FUpgradeLocks;
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::TakeWriteError() {
  if (FWriteError <= 0) return 0;
  const int16_t code = FWriteError;
  FWriteError = 0;
  return LockError(code);
}

int16_t TDozTableLocking::BeginWrite(bool Wait) {
  if (const int16_t failed = TakeWriteError(); failed < 0) return failed;
  if (FWriteLocks == 0 && FUpgradeLocks == 0 && FReadLocks > 0) return LockError(104);
  try {
    MutexGuard guard(*this);
    if (FWriteLocks == 0) {
      const bool raise = FUnlockAction < tltWrite && FLockFile;
      if (raise) {
        bool granted = false;
        if (FUnlockAction == tltRead) {
          granted = FLockFile->LockTable(tltRead, tltWrite, true);
          if (!granted) ApplyTableLock();
        }
        if (!granted) granted = FLockFile->LockTable(FUnlockAction, tltWrite, !Wait);
        if (!granted) return LockError(104);
      }
      FUnlockAction = tltWrite;
      // Also the roll-back of a dead writer's log that starting the redo log may do runs
      // inside the grant.
      GrantScope granting(*this, tltWrite);
      if (raise) AfterLockGranted();
      const int16_t started = FHost.StartRedoLog();
      if (started < 0) return started;
    }
    ++FWriteLocks;
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::BeginExclusive() {
  try {
    MutexGuard guard(*this);
    if (FExclusiveLocks == 0) {
      if (FLockFile && !FLockFile->LockExclusive()) return LockError(103);
      try {
        if (FLockFile) {
          GrantScope granting(*this, FUnlockAction);
          AfterLockGranted();
        }
        StopUnlockTimer();
        ApplyTableLock();
      } catch (...) {
        // Not granted after all: the lock file's enter lock, which every other session waits
        // for, must not stay with a session that counts no exclusive lock.
        if (FLockFile) FLockFile->UnlockExclusive();
        StartUnlockTimer();
        throw;
      }
    }
    ++FExclusiveLocks;
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

bool TDozTableLocking::LockWaitersNow() {
  if (!FLockFile) return false;
  try {
    return FLockFile->ReadLockWaiters() > 0;
  } catch (const std::exception&) {
    return true;  // unknown: the lock goes back, as it always did
  }
}

bool TDozTableLocking::EagerStepDue() {
  // Each End operation is the 1 in kEagerUnlockOdds with the same chance as a draw per operation
  // would give, but the generator (and its lock) is asked once per step taken: the number of
  // operations up to the next one is drawn from the geometric distribution.
  if (FOperationsToEagerStep == 0) {
    const double u = 1.0 - rtl::RandomFloat();  // in (0, 1]
    const double gap = std::floor(std::log(u) / std::log1p(-1.0 / kEagerUnlockOdds));
    FOperationsToEagerStep = static_cast<int64_t>(std::min(gap, 1e15)) + 1;
  }
  return --FOperationsToEagerStep == 0;
}

void TDozTableLocking::EagerUnlockStep(int32_t FlushWhile) {
  const bool due = EagerStepDue();
  if (due && FlushWhile > 0 && !FHost.CrashUndoesWriteBacks()) {
    // The lock stays: the step flushes instead, so the files hold the table as of this
    // operation should the process end.
    FHost.WriteBackTable();
    return;
  }
  if (!due || FlushWhile > 0) {
    // Changed pages the cache cannot hold go to the files between two operations. Only a table
    // that holds the lock file's write lock has changes that no flush wrote yet (giving that lock
    // back flushes). A step under a kept lock whose write-back a crash would undo writes nothing
    // more: nobody else reads the table under that lock, and the lock's own flush writes the
    // changes at once (one journal and one sync of each file, and each changed unit written
    // once instead of once per step).
    if (FUnlockAction.load(std::memory_order_relaxed) == tltWrite && FHost.CacheWantsWriteBack()) {
      ++FWriteBacks;
      FHost.WriteBackTable();
    }
    return;
  }
  const TDozTableLockType held = FUnlockAction;
  ++FEagerReleases;
  // A write lock nobody waits for stays: giving it back would write the table through to the
  // disk (its journal and every file synced) for no one. A session that starts waiting later is
  // seen by the next step, as it would be by the next release.
  if (held == tltWrite && !LockWaitersNow()) return;
  ApplyTableLock();
  // The pause lets sessions that wait in the lock file take what was just given back. Nobody
  // can take anything when nothing was given back, and a session that starts waiting later
  // finds the lock free at its first try: then the pause would only stall every reader.
  if (FLockFile && FUnlockAction < held && FLockFile->KnownLockWaiters() > 0) {
    ++FEagerPauses;
    SleepMs(static_cast<uint32_t>(LockPollInterval()));
  }
}

int16_t TDozTableLocking::EndRead() {
  try {
    MutexGuard guard(*this);
    const bool keep = FReadLocks == 1 && FWriteLocks == 0 && FLockFile &&
                      FServices.IsolationLevel() == tilRepeatableRead;
    if (!keep && FReadLocks > 0) --FReadLocks;
    EagerUnlockStep(0);
    NoteRelease();
    return 0;
  } catch (const EDozEngine& E) {
    NoteRelease();
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::EndUpgrade() {
  try {
    MutexGuard guard(*this);
    if (FUpgradeLocks == 1 && FWriteLocks == 0 && FLockFile &&
        FServices.IsolationLevel() == tilRepeatableRead)
      ++FReadLocks;
    if (FUpgradeLocks > 0) --FUpgradeLocks;
    EagerUnlockStep(FUpgradeLocks);
    NoteRelease();
    return 0;
  } catch (const EDozEngine& E) {
    NoteRelease();
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::EndWrite() {
  try {
    MutexGuard guard(*this);
    bool keep = false;
    if (FWriteLocks == 1 && FLockFile) {
      switch (FServices.IsolationLevel()) {
        case tilDirtyRead:
          ++FReadLocks;
          break;
        case tilReadCommited:
        case tilRepeatableRead:
          keep = true;  // held until the transaction ends
          break;
        default:
          break;
      }
    }
    if (!keep && FWriteLocks > 0) --FWriteLocks;
    EagerUnlockStep(FWriteLocks);
    NoteRelease();
    return 0;
  } catch (const EDozEngine& E) {
    NoteRelease();
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::BetweenOperations() {
  try {
    MutexGuard guard(*this);
    EagerUnlockStep(FWriteLocks);
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::EndExclusive() {
  try {
    MutexGuard guard(*this);
    if (FExclusiveLocks == 1) {
      FHost.FlushTable();
      if (FLockFile) FLockFile->UnlockExclusive();
      StartUnlockTimer();
    }
    if (FExclusiveLocks > 0) --FExclusiveLocks;
    return 0;
  } catch (const EDozEngine& E) {
    if (FExclusiveLocks > 0) --FExclusiveLocks;
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::CheckEdit(int32_t RecordNo, bool EditedByOther, bool UseEditLocks) {
  if (!UseEditLocks) {
    ++FEditLocks;
    return 0;
  }
  if (EditedByOther) return FServices.SetLastError(105, {});
  try {
    MutexGuard guard(*this);
    if (FEditLocks > 0) {
      if (FLockFile && FLockFile->GetLockedRecord() != RecordNo)
        return FServices.SetLastError(105, {});
    } else if (FLockFile && !FLockFile->LockRecord(RecordNo)) {
      return FServices.SetLastError(105, {});
    }
    ++FEditLocks;
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::EndEdit(int32_t RecordNo, bool UseEditLocks) {
  try {
    MutexGuard guard(*this);
    if (FEditLocks == 1 && UseEditLocks && FLockFile) FLockFile->UnlockRecord(RecordNo);
    if (FEditLocks > 0) --FEditLocks;
    return 0;
  } catch (const EDozEngine& E) {
    if (FEditLocks > 0) --FEditLocks;
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
  try {
    MutexGuard guard(*this);
    if (FLockFile) FLockFile->SwitchRecordLock(RecNoFrom, RecNoTo);
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

void TDozTableLocking::NoteRelease() {
  FReleaseTicks.store(ReleaseTickCeiling(), std::memory_order_relaxed);
  FUsedSinceStamp.store(true, std::memory_order_release);
}

void TDozTableLocking::StartUnlockTimer() {
  FUsedSinceStamp = false;
  FUnlockTime = TableTickCount();
  FUnlockActive = true;
}

uint32_t TDozTableLocking::UnlockTime() {
  if (FUsedSinceStamp.exchange(false)) TakeReleaseTime(TableTickCount());
  return FUnlockTime.load();
}

void TDozTableLocking::TakeReleaseTime(uint32_t Ticks) {
  // The noted time is not before the release; one after Ticks (the clock's resolution) is Ticks.
  const uint32_t noted = FReleaseTicks.load(std::memory_order_relaxed);
  FUnlockTime = static_cast<int32_t>(Ticks - noted) < 0 ? Ticks : noted;
}

void TDozTableLocking::StopUnlockTimer() { FUnlockActive = false; }

void TDozTableLocking::CheckUnlock(uint32_t Ticks, const std::function<bool()>& Pause) {
  if (!FUnlockActive || FUnlockAction == tltNone) return;
  // A release since the last visit: its noted time (never before it) starts the rest.
  if (FUsedSinceStamp.exchange(false)) TakeReleaseTime(Ticks);
  if (static_cast<uint32_t>(Ticks - FUnlockTime.load()) < kUnlockDelay) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      if (!Pause)
        SleepMs(5);
      else if (!Pause())
        return;
    }
    if (!TryEnterLockingMutex()) continue;
    try {
      // Used again meanwhile: the next visit takes that release's time.
      if (!FUsedSinceStamp.load()) ApplyTableLock();
    } catch (const std::exception&) {
      // The unlock thread ignores failures; the next call tries again.
    }
    LeaveLockingMutex();
    return;
  }
}

int16_t TDozTableLocking::CheckUpdate() {
  if (!FLockFile) return 0;
  try {
    MutexGuard guard(*this);
    if (!FLockFile->CheckUpdate()) return 0;
    FHost.RefreshTable(FLockFile->TableChangeCount(), FLockFile->TableRecordCount(),
                       FLockFile->TableIndexCount());
    return 1;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::NetUsers() {
  if (!FLockFile) return 0;
  try {
    MutexGuard guard(*this);
    TDozTableUsage usage;
    FLockFile->GetLockInfo(usage);
    return static_cast<int16_t>(usage.UserCount);
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

int16_t TDozTableLocking::GetUsage(TDozTableUsage& TableUsage) {
  TableUsage = TDozTableUsage();
  if (!FLockFile) {
    TableUsage.UserCount = 1;
    return 0;
  }
  try {
    MutexGuard guard(*this);
    FLockFile->GetLockInfo(TableUsage);
    return 0;
  } catch (const EDozEngine& E) {
    return ExceptionResult(E);
  }
}

void TDozTableLocking::ReleaseAll() {
  MutexGuard guard(*this);
  StopUnlockTimer();
  try {
    if (FEditLocks > 0) {
      const int32_t locked = FLockFile ? FLockFile->GetLockedRecord() : 0;
      if (FLockFile && locked > 0) FLockFile->UnlockRecord(locked);
    }
  } catch (const EDozEngine&) {
    // Logging out clears the record lock with the entry.
  }
  FEditLocks = 0;
  while (FExclusiveLocks > 0) EndExclusive();
  // A transaction's write lock and a repeatable read's read lock never count down by their End
  // operations; the table is closing, so every counter goes.
  FWriteLocks = 0;
  FUpgradeLocks = 0;
  FReadLocks = 0;
  try {
    ApplyTableLock();
  } catch (const EDozEngine&) {
    // Logging out releases the lock-file lock with the entry.
  }
}

}  // namespace doz
