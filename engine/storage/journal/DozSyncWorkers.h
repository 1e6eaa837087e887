// DozSyncWorkers: runs the syncs of a flush or a commit at the same time, so that the disk writes
// them through together, on threads each calling thread keeps for its next flushes; and the
// buffers a thread's flushes use again and again. Sits on the C++ and POSIX threads alone; used by
// the journal units and the base table.
//
// Promises: RunSyncs, TDozSyncRound::Wait and WaitFor return only once every sync they cover has
// run, so nothing the caller does after them comes before any of those syncs; a sync that throws
// counts as failed. A thread's workers stop and are joined when the thread ends; a flush that runs
// after its thread's state is gone (from an atexit handler or a global object's destructor) runs
// its syncs on its own thread and never reaches freed memory; a child made by fork starts
// workers of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace doz {

// ---- syncs at the same time ----

// Runs Syncs (each answers whether it succeeded), all at the same time when Concurrently, so
// that the disk can write them through together; true when every one succeeded. The threads
// that run them beside the caller are kept for the caller's next call, and stop when the
// calling thread ends.
bool RunSyncs(const std::vector<std::function<bool()>>& Syncs, bool Concurrently);

// The syncs of one round, started as soon as they are known instead of all at the end: syncs
// that may run beside others go to the calling thread's sync threads at once, while the caller
// goes on making the next ones; the others run, in their order, on the calling thread in Wait.
// Wait returns once every sync of the round has run, so nothing the caller does after it comes
// before any of them.
class TDozSyncRound {
 public:
  TDozSyncRound();
  TDozSyncRound(const TDozSyncRound&) = delete;
  TDozSyncRound& operator=(const TDozSyncRound&) = delete;
  ~TDozSyncRound();  // waits for the syncs still running
  // Takes Syncs (left empty); answers the mark WaitFor waits for them (and those before) by.
  size_t Add(std::vector<std::function<bool()>>& Syncs, bool Concurrently);
  // Returns once every sync added up to Mark has run (the others go on running).
  void WaitFor(size_t Mark);
  // True when every sync added since the last Wait succeeded.
  bool Wait();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

namespace journal {

// ---- a thread's flush state (for the journal units) ----

// Buffers a thread's flushes use again and again (each at most a block or a chunk, plus an
// entry's head): made once, never cleared (every byte handed out is written before it is
// used), and never given back between flushes, where freeing them would shrink the heap and
// the next flush grow it again.
struct TFlushBuffers {
  std::vector<uint8_t> Journal;  // the journal block being made
  std::vector<uint8_t> Old;      // old bytes of a chunk of a run
};

// At least Size bytes of Buffer (which only grows).
uint8_t* BufferOf(std::vector<uint8_t>& Buffer, size_t Size);

class TSyncWorkers;
struct TThreadFlushState;

// The calling thread's state for one flush step: the thread's own while it lives, else one made
// for the step alone.
class TFlushStateLease {
 public:
  TFlushStateLease();
  ~TFlushStateLease();
  TFlushStateLease(const TFlushStateLease&) = delete;
  TFlushStateLease& operator=(const TFlushStateLease&) = delete;
  TFlushBuffers& Buffers();
  // Null after the thread's end: the syncs run one after the other on the calling thread.
  TSyncWorkers* Workers();

 private:
  std::unique_ptr<TThreadFlushState> FOwn;
};

}  // namespace journal
}  // namespace doz
