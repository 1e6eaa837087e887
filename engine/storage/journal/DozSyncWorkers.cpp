// DozSyncWorkers: the threads that run a flush's syncs beside it, and a thread's flush state.
#include "engine/storage/journal/DozSyncWorkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

namespace doz {
namespace journal {

// The stack of a thread that syncs one file (a few calls deep; the sanitizers' builds need more
// than the bare calls).
constexpr size_t kSyncThreadStack = 1024 * 1024;

uint8_t* BufferOf(std::vector<uint8_t>& Buffer, size_t Size) {
  if (Buffer.size() < Size) Buffer.resize(Size);
  return Buffer.data();
}

// One sync of RunSyncs and what it answered.
struct TSyncRun {
  const std::function<bool()>* Sync;
  bool Result;
  bool Finished = false;  // under the workers' lock, for WaitFor
};

void ExecuteSync(TSyncRun& Run) {
  try {
    Run.Result = (*Run.Sync)();
  } catch (const std::exception&) {
    Run.Result = false;
  }
}

// The threads that run the syncs of a thread's flushes beside it, with small stacks: started
// when a flush first needs more of them and kept, waiting, for the next flushes. A thread made
// per sync and flush cost the system more than the syncs' own work once a table flushes every
// few hundred records (its stack mapped, every processor made to drop its address
// translations). The set stops and joins its threads when its own thread ends. A process made
// by fork has none of its parent's threads: its first flush starts a set of its own.
class TSyncWorkers {
 public:
  TSyncWorkers() = default;
  TSyncWorkers(const TSyncWorkers&) = delete;
  TSyncWorkers& operator=(const TSyncWorkers&) = delete;
  ~TSyncWorkers() {
    if (!FShared || FPid != getpid()) return;
    {
      std::lock_guard<std::mutex> guard(FShared->Lock);
      FShared->Stop = true;
    }
    FShared->Work.notify_all();
    for (pthread_t thread : FThreads) pthread_join(thread, nullptr);
    delete FShared;
    // A flush from a destructor that runs after this one (at the thread's or the process's
    // end) starts a set anew instead of reaching the freed one.
    FShared = nullptr;
    FThreads.clear();
  }

  // Runs Runs[0] on the calling thread and the others on the workers, all at once as far as
  // there are workers (those no worker took yet run here too); returns when every one has run.
  void RunAll(std::vector<TSyncRun>& Runs) {
    Ready();
    std::vector<TSyncRun*> others;
    for (size_t k = 1; k < Runs.size(); ++k) others.push_back(&Runs[k]);
    Post(others);
    ExecuteSync(Runs[0]);
    WaitAll();
  }

  // Makes the set ready for this process (a forked child's first set is its own). Called
  // before the posts of a round, not at each one (a system call).
  void Ready() {
    if (FShared && FPid != getpid()) Abandon();
    if (!FShared) {
      FShared = new TShared;
      FPid = getpid();
    }
  }

  // Hands Runs to the workers (started when too few are free) and returns at once; the runs
  // stay where they are until WaitAll returns. Ready comes first.
  void Post(const std::vector<TSyncRun*>& Runs) {
    if (Runs.empty()) return;
    size_t unfinished = 0;
    {
      std::lock_guard<std::mutex> guard(FShared->Lock);
      FShared->Queue.insert(FShared->Queue.end(), Runs.begin(), Runs.end());
      unfinished = FShared->Unfinished += Runs.size();
    }
    StartWorkers(unfinished);
    // As many workers woken as there are runs: the others would find nothing to take.
    for (size_t k = 0; k < Runs.size(); ++k) FShared->Work.notify_one();
  }

  // Runs here the posted runs no worker took yet, and returns when every posted run has run.
  void WaitAll() {
    if (!FShared) return;
    std::unique_lock<std::mutex> lock(FShared->Lock);
    while (!FShared->Queue.empty()) {
      TSyncRun* run = FShared->Queue.back();
      FShared->Queue.pop_back();
      RunHere(lock, *run);
    }
    FShared->Done.wait(lock, [this] { return FShared->Unfinished == 0; });
  }

  // Returns once each of Runs (posted since the last WaitAll) has run: one no worker took yet
  // runs here.
  void WaitFor(const std::vector<TSyncRun*>& Runs) {
    if (!FShared) return;
    std::unique_lock<std::mutex> lock(FShared->Lock);
    for (TSyncRun* run : Runs) {
      const auto queued = std::find(FShared->Queue.begin(), FShared->Queue.end(), run);
      if (queued == FShared->Queue.end()) {
        FShared->Done.wait(lock, [run] { return run->Finished; });
        continue;
      }
      FShared->Queue.erase(queued);
      RunHere(lock, *run);
    }
  }

 private:
  struct TShared {
    std::mutex Lock;
    std::condition_variable Work;  // runs were queued, or the workers are to stop
    std::condition_variable Done;  // a queued run finished
    std::vector<TSyncRun*> Queue;  // runs no thread took yet
    size_t Unfinished = 0;         // runs queued and not finished
    bool Stop = false;
    TShared* NextAbandoned = nullptr;
  };
  // The shared state of worker sets whose threads were the parent's of a fork, in the child:
  // never freed (a lock or wait its threads were in may look taken for ever), only kept.
  static inline std::atomic<TShared*> sAbandoned{nullptr};

  void StartWorkers(size_t Wanted) {
    if (FThreads.size() >= Wanted) return;
    pthread_attr_t attributes;
    const bool attributed = pthread_attr_init(&attributes) == 0;
    if (attributed) pthread_attr_setstacksize(&attributes, kSyncThreadStack);
    while (FThreads.size() < Wanted) {
      pthread_t thread;
      // No thread to be had: the runs it would take run on the calling thread.
      if (pthread_create(&thread, attributed ? &attributes : nullptr, Main, FShared) != 0) break;
      FThreads.push_back(thread);
    }
    if (attributed) pthread_attr_destroy(&attributes);
  }

  // Runs Run, taken off the queue, on this thread. REQUIRES: Lock holds FShared->Lock.
  void RunHere(std::unique_lock<std::mutex>& Lock, TSyncRun& Run) {
    Lock.unlock();
    ExecuteSync(Run);
    Lock.lock();
    Finish(*FShared, Run);
  }

  // Notes that Run has run. REQUIRES: Shared.Lock held.
  static void Finish(TShared& Shared, TSyncRun& Run) {
    Run.Finished = true;
    --Shared.Unfinished;
    Shared.Done.notify_all();
  }

  static void* Main(void* Shared) {
    auto* shared = static_cast<TShared*>(Shared);
    std::unique_lock<std::mutex> lock(shared->Lock);
    for (;;) {
      shared->Work.wait(lock, [shared] { return shared->Stop || !shared->Queue.empty(); });
      if (shared->Queue.empty()) return nullptr;
      TSyncRun* run = shared->Queue.back();
      shared->Queue.pop_back();
      lock.unlock();
      ExecuteSync(*run);
      lock.lock();
      Finish(*shared, *run);
    }
  }

  void Abandon() {
    FShared->NextAbandoned = sAbandoned.load();
    sAbandoned = FShared;
    FShared = nullptr;
    FThreads.clear();
  }

  TShared* FShared = nullptr;  // owned while FPid is this process
  pid_t FPid = 0;              // the process that started the threads
  std::vector<pthread_t> FThreads;
};

// A thread's flush buffers and sync workers. They live on the heap behind trivially destructible
// thread-locals and are freed by an owner object at the thread's end; a flush that runs after
// that (a session deleted by an atexit handler or a global object's destructor, after the main
// thread's thread-locals are gone) gets a state of its own, freed when the flush ends, and runs
// its syncs on its own thread: it never reaches freed memory.
struct TThreadFlushState {
  TFlushBuffers Buffers;
  TSyncWorkers Workers;
};

namespace {
thread_local TThreadFlushState* tFlushState = nullptr;
thread_local bool tFlushStateEnded = false;
struct TThreadFlushStateOwner {
  ~TThreadFlushStateOwner() {
    delete tFlushState;
    tFlushState = nullptr;
    tFlushStateEnded = true;
  }
};
thread_local TThreadFlushStateOwner tFlushStateOwner;
}  // namespace

TFlushStateLease::TFlushStateLease() {
  if (tFlushStateEnded) {
    FOwn = std::make_unique<TThreadFlushState>();
    return;
  }
  if (!tFlushState) {
    (void)&tFlushStateOwner;  // constructed with the thread's first flush, to free the state
    tFlushState = new TThreadFlushState;
  }
}

TFlushStateLease::~TFlushStateLease() = default;

TFlushBuffers& TFlushStateLease::Buffers() { return FOwn ? FOwn->Buffers : tFlushState->Buffers; }

TSyncWorkers* TFlushStateLease::Workers() { return FOwn ? nullptr : &tFlushState->Workers; }

}  // namespace journal

bool RunSyncs(const std::vector<std::function<bool()>>& Syncs, bool Concurrently) {
  if (!Concurrently || Syncs.size() < 2) {
    bool synced = true;
    for (const auto& sync : Syncs) synced = sync() && synced;
    return synced;
  }
  journal::TFlushStateLease state;
  journal::TSyncWorkers* workers = state.Workers();
  if (!workers) return RunSyncs(Syncs, false);
  std::vector<journal::TSyncRun> runs(Syncs.size());
  for (size_t k = 0; k < Syncs.size(); ++k) runs[k] = {&Syncs[k], false};
  workers->RunAll(runs);
  return std::all_of(runs.begin(), runs.end(), [](const journal::TSyncRun& r) { return r.Result; });
}

struct TDozSyncRound::TImpl {
  journal::TFlushStateLease State;
  std::deque<std::function<bool()>> Syncs;  // every sync added, where its run points
  std::deque<journal::TSyncRun> Runs;       // the runs handed to the sync threads
  std::vector<size_t> RunSync;              // the sync of each run
  std::vector<size_t> Deferred;             // the syncs that run in Wait, in their order
  size_t DeferredRun = 0;                   // how many of them ran already (WaitFor)
  bool DeferredResult = true;               // whether those succeeded
  size_t RunsWaited = 0;                    // the first runs WaitFor waited for
  bool Posted = false;
};

TDozSyncRound::TDozSyncRound() : F(std::make_unique<TImpl>()) {}

TDozSyncRound::~TDozSyncRound() {
  if (F->Posted) F->State.Workers()->WaitAll();
}

size_t TDozSyncRound::Add(std::vector<std::function<bool()>>& Syncs, bool Concurrently) {
  journal::TSyncWorkers* workers = Concurrently ? F->State.Workers() : nullptr;
  const size_t first = F->Runs.size();
  for (auto& sync : Syncs) {
    F->Syncs.push_back(std::move(sync));
    if (workers) {
      F->Runs.push_back({&F->Syncs.back(), false});
      F->RunSync.push_back(F->Syncs.size() - 1);
    } else
      F->Deferred.push_back(F->Syncs.size() - 1);
  }
  Syncs.clear();
  const size_t mark = F->Syncs.size();
  if (!workers || F->Runs.size() == first) return mark;
  if (!F->Posted) workers->Ready();
  std::vector<journal::TSyncRun*> runs;  // a deque's elements stay where they are as it grows
  for (size_t k = first; k < F->Runs.size(); ++k) runs.push_back(&F->Runs[k]);
  workers->Post(runs);
  F->Posted = true;
  return mark;
}

void TDozSyncRound::WaitFor(size_t Mark) {
  bool synced = true;
  for (; F->DeferredRun < F->Deferred.size() && F->Deferred[F->DeferredRun] < Mark; ++F->DeferredRun)
    synced = F->Syncs[F->Deferred[F->DeferredRun]]() && synced;
  F->DeferredResult = F->DeferredResult && synced;
  if (!F->Posted) return;
  // The runs follow the order of their syncs: those before Mark are the first ones.
  std::vector<journal::TSyncRun*> runs;
  for (; F->RunsWaited < F->Runs.size() && F->RunSync[F->RunsWaited] < Mark; ++F->RunsWaited)
    runs.push_back(&F->Runs[F->RunsWaited]);
  F->State.Workers()->WaitFor(runs);
}

bool TDozSyncRound::Wait() {
  bool synced = F->DeferredResult;
  for (; F->DeferredRun < F->Deferred.size(); ++F->DeferredRun)
    synced = F->Syncs[F->Deferred[F->DeferredRun]]() && synced;
  if (F->Posted) F->State.Workers()->WaitAll();
  for (const journal::TSyncRun& run : F->Runs) synced = run.Result && synced;
  F->Syncs.clear();
  F->Runs.clear();
  F->RunSync.clear();
  F->RunsWaited = 0;
  F->Deferred.clear();
  F->DeferredRun = 0;
  F->DeferredResult = true;
  F->Posted = false;
  return synced;
}

}  // namespace doz
