// DozFlushJournal: the all-or-nothing flush of a table's files.
#include "engine/storage/DozFlushJournal.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pthread.h>
#include <unistd.h>
#include <zlib.h>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozChecksum.h"
#include "engine/storage/DozGroupJournal.h"
#include "engine/storage/DozJournalParts.h"
#include "platform/runtime/Streams.h"

namespace doz {
namespace {

using journal::BareName;
using journal::DirectoryOf;
using journal::EndRun;
using journal::EntryPath;
using journal::HoldsFile;
using journal::JournalSum;
using journal::kHeadSize;
using journal::kSharedReadWrite;
using journal::kSumSize;
using journal::NextRunNumber;
using journal::NoteFiles;
using journal::ReadWholeFile;
using journal::Replay;
using journal::TRedo;
using journal::TWrittenFiles;
using journal::WriteCommitSection;
// The most bytes one journal entry saves, and one write of units that meet carries, when several
// writes of a file are taken together.
constexpr size_t kMaxRunBytes = 64 * 1024;
// A flush saves the old bytes of the sectors its writes change, in sectors of this size at
// their place in the file (a sector is the most a torn write can spoil), and changed sectors up
// to kEntryGap bytes apart in one entry (an entry's own fields take about as much).
constexpr int64_t kSectorSize = 512;
constexpr size_t kEntryGap = 512;
constexpr int64_t kChunkSize = 64 * 1024;
// The stack of a thread that syncs one file (a few calls deep; the sanitizers' builds need more
// than the bare calls).
constexpr size_t kSyncThreadStack = 1024 * 1024;

// The sum of a journal of the first format ("DZJ1"), still read: FNV-1a, a byte at a time.
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ULL;

}  // namespace

// What the files a run of commit sections wrote hold now, as far as the run's own writes tell:
// each file's length once known, and the whole sectors the writes put there (a sector written
// in part only when it was known before). Nothing but the run's sections writes those files
// while the run is live, so a section compares its writes with these bytes instead of reading
// them back. At most kMaxSectors sectors are kept; the others are read.
class TDozFileImage {
 public:
  struct TFile {
    String Name;                                    // the name the file was written under
    int64_t Size = -1;                              // -1: not known
    std::unordered_map<int64_t, uint32_t> Sectors;  // sector number -> slot
    int64_t SectorsEnd = 0;                         // the end of the last of them
  };

  // The image of the file Write goes to (a handle reused for another file starts afresh).
  TFile& Of(const TDozHeldWrite& Write) {
    TFile& file = FFiles[{Write.FileSystem, Write.Handle}];
    const String& name = Write.FileName;
    if (file.Name != name) {
      Forget(file);
      file.Name = name;
    }
    return file;
  }

  // Copies From .. To of File to Room when every sector it touches is known.
  bool Read(const TFile& File, int64_t From, int64_t To, uint8_t* Room) const {
    for (int64_t at = From; at < To;) {
      const auto slot = File.Sectors.find(at / kSectorSize);
      if (slot == File.Sectors.end()) return false;
      const int64_t end = std::min(To, (at / kSectorSize + 1) * kSectorSize);
      std::memcpy(
          Room, &FSlots[size_t{slot->second} * kSectorSize + static_cast<size_t>(at % kSectorSize)],
          static_cast<size_t>(end - at));
      Room += end - at;
      at = end;
    }
    return true;
  }

  // Takes in the writes of Batch, made in its order.
  void Note(const TDozWriteBatch& Batch) {
    TFile* file = nullptr;
    const TDozHeldWrite* last = nullptr;
    for (const TDozHeldWrite& w : Batch.Writes) {
      if (last == nullptr || last->FileSystem != w.FileSystem || last->Handle != w.Handle)
        file = &Of(w);
      last = &w;
      if (w.NewSize >= 0) {
        Cut(*file, w.NewSize);
        continue;
      }
      if (w.Size() == 0) continue;  // writes nothing: the file keeps its length
      const int64_t end = w.Pos + static_cast<int64_t>(w.Size());
      for (int64_t at = w.Pos; at < end;) {
        const int64_t sector = at / kSectorSize;
        const int64_t sectorEnd = (sector + 1) * kSectorSize;
        const int64_t stop = std::min(end, sectorEnd);
        auto slot = file->Sectors.find(sector);
        if (slot == file->Sectors.end() && at == sector * kSectorSize && stop == sectorEnd) {
          const uint32_t taken = Take();
          if (taken != kNoSlot) {
            slot = file->Sectors.emplace(sector, taken).first;
            file->SectorsEnd = std::max(file->SectorsEnd, sectorEnd);
          }
        }
        if (slot != file->Sectors.end())
          std::memcpy(&FSlots[size_t{slot->second} * kSectorSize +
                              static_cast<size_t>(at - sector * kSectorSize)],
                      w.Bytes() + (at - w.Pos), static_cast<size_t>(stop - at));
        at = stop;
      }
      if (file->Size >= 0) file->Size = std::max(file->Size, end);
    }
  }

  // Forgets every file; the room stays for the next run.
  void Clear() {
    FFiles.clear();
    FFree.clear();
    FUsed = 0;
  }

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  // 1 MiB: the commits of a person's work write far less; a large batch (a long transaction's
  // commit) is followed by few like it, and filling fresh memory for it costs more than reading.
  static constexpr size_t kMaxSectors = 2 * 1024;

  uint32_t Take() {
    if (!FFree.empty()) {
      const uint32_t slot = FFree.back();
      FFree.pop_back();
      return slot;
    }
    if (FUsed >= kMaxSectors) return kNoSlot;
    if (FSlots.size() < (FUsed + 1) * kSectorSize)
      FSlots.resize(std::min(std::max(FSlots.size() * 2, size_t{64} * kSectorSize),
                             kMaxSectors * kSectorSize));
    return static_cast<uint32_t>(FUsed++);
  }
  void Forget(TFile& File) {
    for (const auto& [sector, slot] : File.Sectors) FFree.push_back(slot);
    File.Sectors.clear();
    File.SectorsEnd = 0;
    File.Size = -1;
  }
  // The file cut to Size (a length past its end leaves it as it is): the sectors at and past
  // Size are no more (extended again, the file holds zeros there).
  void Cut(TFile& File, int64_t Size) {
    if (File.Size > Size) File.Size = Size;
    if (File.SectorsEnd <= Size) return;
    File.SectorsEnd = 0;
    for (auto at = File.Sectors.begin(); at != File.Sectors.end();) {
      if ((at->first + 1) * kSectorSize > Size) {
        FFree.push_back(at->second);
        at = File.Sectors.erase(at);
      } else {
        File.SectorsEnd = std::max(File.SectorsEnd, (at->first + 1) * kSectorSize);
        ++at;
      }
    }
  }

  std::map<std::pair<TdwFileSystem*, int32_t>, TFile> FFiles;
  std::vector<uint8_t> FSlots;  // kSectorSize bytes each
  size_t FUsed = 0;             // the slots taken from FSlots so far
  std::vector<uint32_t> FFree;  // slots given back
};

namespace {

uint64_t Fnv1a(const uint8_t* Data, size_t Size, uint64_t Sum = kFnvStart) {
  for (size_t i = 0; i < Size; ++i) {
    Sum ^= Data[i];
    Sum *= 0x100000001B3ULL;
  }
  return Sum;
}

}  // namespace

namespace journal {
// The stored sum of a "DZJ2" journal: the CRC-32 of the Length bytes before it in the low half,
// Length in the high half.
uint64_t JournalSum(uint32_t Crc, uint64_t Length) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(Length)) << 32) | Crc;
}
}  // namespace journal

namespace {


// Buffers a thread's flushes use again and again (each at most a block or a chunk, plus an
// entry's head): made once, never cleared (every byte handed out is written before it is
// used), and never given back between flushes, where freeing them would shrink the heap and
// the next flush grow it again.
struct TFlushBuffers {
  std::vector<uint8_t> Journal;  // the journal block being made
  std::vector<uint8_t> Old;      // old bytes of a chunk of a run
};

// At least Size bytes of Buffer (which only grows).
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

void Execute(TSyncRun& Run) {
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
    Execute(Runs[0]);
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
    Execute(Run);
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
      Execute(*run);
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

// The calling thread's state for one flush step: the thread's own while it lives, else one made
// for the step alone.
class TFlushStateLease {
 public:
  TFlushStateLease() {
    if (tFlushStateEnded) {
      FOwn = std::make_unique<TThreadFlushState>();
      return;
    }
    if (!tFlushState) {
      (void)&tFlushStateOwner;  // constructed with the thread's first flush, to free the state
      tFlushState = new TThreadFlushState;
    }
  }
  TFlushBuffers& Buffers() { return FOwn ? FOwn->Buffers : tFlushState->Buffers; }
  // Null after the thread's end: the syncs run one after the other on the calling thread.
  TSyncWorkers* Workers() { return FOwn ? nullptr : &tFlushState->Workers; }

 private:
  std::unique_ptr<TThreadFlushState> FOwn;
};

}  // namespace

namespace journal {
String DirectoryOf(const String& Name) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir;
}

String WithExtension(const String& Name, const String& Ext) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir + base + Ext;
}
}  // namespace journal

namespace {


// Writes a journal to its file as it is made, a block at a time, summing what it wrote: a
// flush holds no second copy of the bytes it saves. The head (magic, log length, entry count)
// is written last, in its place before the entries, once the count is known; its sum is
// combined with the entries' running one.
class TJournalWriter {
 public:
  TJournalWriter(TdwFileSystem& FileSystem, int32_t Handle)
      : FFileSystem(FileSystem), FHandle(Handle), FBuffer(FState.Buffers().Journal) {}
  // Goes on after the entries of a journal whose sum lies at SumAt, EntriesCrc their CRC-32:
  // the new entries take the sum's place.
  TJournalWriter(TdwFileSystem& FileSystem, int32_t Handle, int64_t SumAt, uint32_t EntriesCrc)
      : FFileSystem(FileSystem), FHandle(Handle), FPos(SumAt), FCrc(EntriesCrc),
        FBuffer(FState.Buffers().Journal) {}
  // A journal (a commit section) whose head goes at Base instead of the file's start.
  struct TAt {
    int64_t Base;
  };
  TJournalWriter(TdwFileSystem& FileSystem, int32_t Handle, TAt At)
      : FFileSystem(FileSystem), FHandle(Handle), FBase(At.Base),
        FPos(At.Base + static_cast<int64_t>(kHeadSize)), FBuffer(FState.Buffers().Journal) {}
  // A block grown for a long entry (the bytes a cut cuts off) is not kept.
  ~TJournalWriter() {
    if (FBuffer.size() > 2 * kBlockSize) std::vector<uint8_t>().swap(FBuffer);
  }
  TJournalWriter(const TJournalWriter&) = delete;
  TJournalWriter& operator=(const TJournalWriter&) = delete;
  void PutInt16(uint16_t V) { TdwMemory::WriteUInt16(Room(2), 0, V); }
  void PutInt32(int32_t V) { TdwMemory::WriteInt32(Room(4), 0, V); }
  void PutInt64(int64_t V) { TdwMemory::WriteInt64(Room(8), 0, V); }
  // Room for Size more bytes at the end, to be filled by the caller.
  uint8_t* Room(size_t Size) {
    if (FLength + Size > kBlockSize) Drain();
    // The buffer only grows; bytes handed out again are not cleared first.
    BufferOf(FBuffer, std::max(FLength + Size, kBlockSize));
    FLength += Size;
    return FBuffer.data() + FLength - Size;
  }
  // Writes what is buffered, the sum of the head and everything after it, and then the head;
  // false when a write failed.
  bool Finish(int64_t LogLength, int32_t EntryCount, uint32_t Magic = kFlushJournalMagic) {
    uint8_t head[kHeadSize];
    TdwMemory::WriteInt32(head, 0, static_cast<int32_t>(Magic));
    TdwMemory::WriteInt64(head, 4, LogLength);
    TdwMemory::WriteInt32(head, 12, EntryCount);
    FCrc = Crc32(FCrc, FBuffer.data(), FLength);
    FSummed = FLength;
    FEntriesCrc = FCrc;
    FSumAt = FPos + static_cast<int64_t>(FSummed);
    const auto bodyLength = static_cast<uint64_t>(FPos - FBase) + FSummed - kHeadSize;
    const auto crc = static_cast<uint32_t>(crc32_combine64(
        Crc32(0, head, kHeadSize), FCrc, static_cast<z_off64_t>(bodyLength)));
    FSum = JournalSum(crc, kHeadSize + bodyLength);
    PutInt64(static_cast<int64_t>(FSum));
    if (FPos == FBase + static_cast<int64_t>(kHeadSize)) {
      // Everything after the head is still in the block: one write of both.
      const os::WritePart parts[2] = {{head, static_cast<int32_t>(kHeadSize)},
                                      {FBuffer.data(), static_cast<int32_t>(FLength)}};
      const auto size = static_cast<int32_t>(kHeadSize + FLength);
      FWritten = FWritten && FFileSystem.FileWriteGather(FHandle, FBase, parts, 2) == size;
      FPos += static_cast<int64_t>(FLength);
      FLength = 0;
      return FWritten;
    }
    Drain();
    FWritten = FWritten && FFileSystem.FileWrite(FHandle, FBase, head, static_cast<int32_t>(kHeadSize)) ==
                              static_cast<int32_t>(kHeadSize);
    return FWritten;
  }
  // After Finish: where the sum lies, and the CRC-32 of the entries before it.
  int64_t SumAt() const { return FSumAt; }
  uint32_t EntriesCrc() const { return FEntriesCrc; }
  uint64_t Sum() const { return FSum; }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  void Drain() {
    if (FLength == 0) return;
    if (FSummed < FLength) FCrc = Crc32(FCrc, FBuffer.data() + FSummed, FLength - FSummed);
    FSummed = 0;
    const auto size = static_cast<int32_t>(FLength);
    FWritten = FWritten && FFileSystem.FileWrite(FHandle, FPos, FBuffer.data(), size) == size;
    FPos += size;
    FLength = 0;
  }
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  int64_t FBase = 0;         // where the head goes
  int64_t FPos = kHeadSize;  // the entries follow the head's place
  uint32_t FCrc = 0;         // of the entries written and summed so far
  size_t FSummed = 0;        // leading bytes of the buffer already in FCrc
  bool FWritten = true;
  int64_t FSumAt = 0;
  uint32_t FEntriesCrc = 0;
  uint64_t FSum = 0;  // the stored sum Finish wrote
  TFlushStateLease FState;        // before FBuffer, which lies in it
  std::vector<uint8_t>& FBuffer;  // the thread's journal block
  size_t FLength = 0;             // bytes of the buffer in use
};

// The names journal entries give their files: a file beside the journal without its
// directory, so that a directory moved or copied after a crash still recovers. Made again only
// when the file changes (the writes of one file share one name and follow each other).
class TEntryNames {
 public:
  explicit TEntryNames(const String& JournalName) : FJournalDir(DirectoryOf(JournalName)) {}
  const String& Of(const String& FileName) {
    if (&FileName == FNamed) return FName;
    FName = FileName;
    String dir, base, ext;
    SplitFileName(FName, dir, base, ext);
    if (CompareNames(dir, FJournalDir) == 0) FName = base + ext;
    FNamed = &FileName;
    return FName;
  }

 private:
  String FJournalDir;
  const String* FNamed = nullptr;
  String FName;
};

// Writes a file's name as entries and checks hold it: its length, its UTF-16 code units.
void PutName(TJournalWriter& Out, const String& Name) {
  Out.PutInt16(static_cast<uint16_t>(Name.size()));
  for (char16_t c : Name) Out.PutInt16(static_cast<uint16_t>(c));
}

// Writes an entry's fields before its bytes, and answers room for those (none when Size is 0).
uint8_t* PutEntry(TJournalWriter& Out, const String& Name, int64_t OldSize, int64_t Pos,
                  int32_t Size) {
  PutName(Out, Name);
  Out.PutInt64(OldSize);
  Out.PutInt64(Pos);
  Out.PutInt32(Size);
  return Size > 0 ? Out.Room(static_cast<size_t>(Size)) : nullptr;
}

struct TSaved {
  String Name;
  int64_t OldSize = 0;
  int64_t Pos = 0;
  std::vector<uint8_t> Bytes;
};

// What a file holds once a flush is over: its length, and the CRC-32 of Size bytes at Pos.
struct TCheck {
  String Name;
  int64_t NewSize = 0;
  int64_t Pos = 0;
  int32_t Size = 0;
  uint32_t Crc = 0;
};
// The most bytes one check sums (a run of writes that meet is split beyond it).
constexpr int64_t kMaxCheckBytes = int64_t{1} << 26;

// Reads a whole journal; false when it is not one, or not finished. The sum follows the last
// entry (or check); bytes after it (of a longer journal the file held before) are not the
// journal's. Checks, when given, receives the checks of a "DZJ3" journal (none of another).
bool ReadJournal(const std::vector<uint8_t>& File, int64_t& LogLength, std::vector<TSaved>& Out,
                 std::vector<TCheck>* Checks = nullptr) {
  if (File.size() < kHeadSize + kSumSize) return false;
  const size_t body = File.size() - kSumSize;  // the entries end at the latest here
  const auto magic = static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), 0));
  if (magic != kFlushJournalMagic && magic != kFlushJournalMagicFnv &&
      magic != kFlushJournalMagicChecked)
    return false;
  LogLength = TdwMemory::ReadInt64(File.data(), 4);
  const int32_t count = TdwMemory::ReadInt32(File.data(), 12);
  size_t at = kHeadSize;
  const auto fits = [&](size_t Size) { return at <= body && Size <= body - at; };
  // A name and the Fields bytes after it: false when they do not fit.
  const auto readName = [&](String& Name, size_t Fields) {
    if (!fits(2)) return false;
    const size_t nameLength = TdwMemory::ReadUInt16(File.data(), static_cast<std::ptrdiff_t>(at));
    at += 2;
    if (!fits(nameLength * 2 + Fields)) return false;
    for (size_t k = 0; k < nameLength; ++k)
      Name.push_back(static_cast<char16_t>(
          TdwMemory::ReadUInt16(File.data(), static_cast<std::ptrdiff_t>(at + 2 * k))));
    at += nameLength * 2;
    return true;
  };
  for (int32_t i = 0; i < count; ++i) {
    TSaved saved;
    if (!readName(saved.Name, 20)) return false;
    saved.OldSize = TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(at));
    saved.Pos = TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(at + 8));
    const int32_t size = TdwMemory::ReadInt32(File.data(), static_cast<std::ptrdiff_t>(at + 16));
    at += 20;
    if (size < 0 || saved.Pos < 0 || saved.OldSize < 0 || !fits(static_cast<size_t>(size)))
      return false;
    saved.Bytes.assign(File.begin() + static_cast<std::ptrdiff_t>(at),
                       File.begin() + static_cast<std::ptrdiff_t>(at) + size);
    at += static_cast<size_t>(size);
    Out.push_back(std::move(saved));
  }
  if (count < 0) return false;
  if (magic == kFlushJournalMagicChecked) {
    if (!fits(4)) return false;
    const int32_t checks = TdwMemory::ReadInt32(File.data(), static_cast<std::ptrdiff_t>(at));
    at += 4;
    if (checks < 0) return false;
    for (int32_t i = 0; i < checks; ++i) {
      TCheck check;
      if (!readName(check.Name, 24)) return false;
      check.NewSize = TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(at));
      check.Pos = TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(at + 8));
      check.Size = TdwMemory::ReadInt32(File.data(), static_cast<std::ptrdiff_t>(at + 16));
      check.Crc = static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), static_cast<std::ptrdiff_t>(at + 20)));
      at += 24;
      if (check.NewSize < 0 || check.Pos < 0 || check.Size < 0 ||
          check.Pos > check.NewSize - check.Size)
        return false;
      if (Checks) Checks->push_back(std::move(check));
    }
  }
  const auto sum =
      static_cast<uint64_t>(TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(at)));
  return sum == (magic == kFlushJournalMagicFnv ? Fnv1a(File.data(), at)
                                                : JournalSum(Crc32(0, File.data(), at), at));
}

}  // namespace

namespace journal {
// The whole file Name, or false when it cannot be read.
bool ReadWholeFile(TdwFileSystem& FileSystem, const String& Name, std::vector<uint8_t>& Out) {
  const int32_t handle = FileSystem.OpenFile(Name, kSharedReadWrite);
  if (!TdwFileSystem::IsValidHandle(handle)) return false;
  bool read = false;
  try {
    const int64_t size = FileSystem.GetFileSize(handle);
    if (size >= 0 && size < (int64_t{1} << 31)) {
      Out.resize(static_cast<size_t>(size));
      read = size == 0 ||
             FileSystem.FileRead(handle, 0, Out.data(), static_cast<int32_t>(size)) == size;
    }
  } catch (const std::exception&) {
    read = false;
  }
  FileSystem.CloseFile(handle);
  return read;
}

// The path of a file a journal entry or check names (without its directory: beside the journal).
String EntryPath(const String& JournalName, const String& Name) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir.empty() ? DirectoryOf(JournalName) + Name : Name;
}
}  // namespace journal

namespace {


// True when the files hold everything Checks (at least one) say their flush left in them.
bool ChecksHold(TdwFileSystem& FileSystem, const String& JournalName,
                const std::vector<TCheck>& Checks) {
  if (Checks.empty()) return false;
  std::map<String, std::vector<const TCheck*>> byFile;
  for (const TCheck& c : Checks) byFile[c.Name].push_back(&c);
  std::vector<uint8_t> bytes;
  for (const auto& [name, checks] : byFile) {
    const String path = EntryPath(JournalName, name);
    if (!FileSystem.FileExists(path)) return false;
    const int32_t handle = FileSystem.OpenFile(path, kSharedReadWrite);
    if (!TdwFileSystem::IsValidHandle(handle)) return false;
    bool hold = true;
    try {
      const int64_t size = FileSystem.GetFileSize(handle);
      for (const TCheck* c : checks) {
        if (!(hold = size == c->NewSize)) break;
        if (c->Size == 0) continue;
        bytes.resize(static_cast<size_t>(c->Size));
        hold = FileSystem.FileRead(handle, c->Pos, bytes.data(), c->Size) == c->Size &&
               Crc32(0, bytes.data(), bytes.size()) == c->Crc;
        if (!hold) break;
      }
    } catch (const std::exception&) {
      hold = false;
    }
    FileSystem.CloseFile(handle);
    if (!hold) return false;
  }
  return true;
}

}  // namespace

namespace journal {

bool ReadSection(const uint8_t* Base, size_t Available, uint32_t Magic, TSection& Out) {
  if (Available < kHeadSize + kSumSize ||
      static_cast<uint32_t>(TdwMemory::ReadInt32(Base, 0)) != Magic)
    return false;
  Out.Run = TdwMemory::ReadInt64(Base, 4);
  const int32_t count = TdwMemory::ReadInt32(Base, 12);
  if (count < 0) return false;
  const size_t room = Available - kSumSize;  // the entries end here at the latest
  size_t pos = kHeadSize;
  const auto fits = [&](size_t Size) { return pos <= room && Size <= room - pos; };
  const auto read64 = [&](size_t At) {
    return TdwMemory::ReadInt64(Base, static_cast<std::ptrdiff_t>(At));
  };
  const auto readName = [&](String& Name) {
    if (!fits(2)) return false;
    const size_t nameLength = TdwMemory::ReadUInt16(Base, static_cast<std::ptrdiff_t>(pos));
    pos += 2;
    if (!fits(nameLength * 2)) return false;
    Name.clear();
    for (size_t k = 0; k < nameLength; ++k)
      Name.push_back(static_cast<char16_t>(
          TdwMemory::ReadUInt16(Base, static_cast<std::ptrdiff_t>(pos + 2 * k))));
    pos += nameLength * 2;
    return true;
  };
  Out.Owner.clear();
  Out.Entries.clear();
  if (Magic == kFlushJournalMagicGroup && !readName(Out.Owner)) return false;
  for (int32_t i = 0; i < count; ++i) {
    TRedo entry;
    if (!readName(entry.Name) || !fits(20)) return false;
    entry.NewSize = read64(pos);
    entry.Pos = read64(pos + 8);
    const int32_t size = TdwMemory::ReadInt32(Base, static_cast<std::ptrdiff_t>(pos + 16));
    pos += 20;
    if (size < 0 || entry.Pos < 0 || entry.NewSize < -1 || (entry.NewSize >= 0 && size != 0) ||
        !fits(static_cast<size_t>(size)))
      return false;
    entry.Bytes.assign(Base + pos, Base + pos + size);
    pos += static_cast<size_t>(size);
    Out.Entries.push_back(std::move(entry));
  }
  if (!fits(0)) return false;
  Out.Sum = static_cast<uint64_t>(read64(pos));
  if (Out.Sum != JournalSum(Crc32(0, Base, pos), pos)) return false;
  Out.Size = pos + kSumSize;
  return true;
}

String BareName(const String& File) {
  String dir, base, ext;
  SplitFileName(File, dir, base, ext);
  return base + ext;
}

}  // namespace journal

namespace {

// Reads the run of commit sections ("DZJ4") a table's own journal File holds from its start. A
// run ends at the first section that is not whole, not summed right or of another run; Out
// receives the entries of every section before it in their order. Answers the sections read.
int32_t ReadCommitSections(const std::vector<uint8_t>& File, std::vector<TRedo>& Out) {
  int32_t sections = 0;
  int64_t run = 0;
  size_t at = 0;
  journal::TSection section;
  while (at < File.size() && journal::ReadSection(File.data() + at, File.size() - at,
                                                  kFlushJournalMagicCommits, section)) {
    if (sections > 0 && section.Run != run) break;
    for (TRedo& entry : section.Entries) Out.push_back(std::move(entry));
    run = section.Run;
    ++sections;
    at += section.Size;
  }
  return sections;
}

// The entries of the commits the journal JournalName (read as File) holds: its own run of
// commit sections, or its table's sections of the closed commits of its link's run (Linked
// tells whether it holds a link). The sections found. Raises EDozEngine 2 naming TableName when
// a link's run cannot be read whole.
int32_t ReadCommitRun(TdwFileSystem& FileSystem, const String& JournalName,
                      const std::vector<uint8_t>& File, std::vector<TRedo>& Out,
                      const String& TableName, bool* Linked = nullptr) {
  if (Linked) *Linked = false;
  const int32_t sections = ReadCommitSections(File, Out);
  if (sections > 0) return sections;
  int32_t linked = 0;
  const bool link = ReadGroupLinkedSections(FileSystem, JournalName, File, Out, linked, TableName);
  if (Linked) *Linked = link;
  return linked;
}

}  // namespace

namespace journal {

// Makes the writes and lengths of Redo again in their files, in order, and with Sync syncs
// every file written. Raises EDozEngine 3 when a file cannot be opened, written or synced.
void Replay(TdwFileSystem& FileSystem, const String& JournalName, const std::vector<TRedo>& Redo,
            bool Sync) {
  std::map<String, int32_t> handles;
  const String* failed = nullptr;
  try {
    for (const TRedo& r : Redo) {
      auto found = handles.find(r.Name);
      if (found == handles.end()) {
        const int32_t handle = FileSystem.OpenFile(EntryPath(JournalName, r.Name), kSharedReadWrite);
        if (!TdwFileSystem::IsValidHandle(handle)) {
          failed = &r.Name;
          break;
        }
        found = handles.emplace(r.Name, handle).first;
      }
      const auto size = static_cast<int32_t>(r.Bytes.size());
      if (r.NewSize >= 0)
        FileSystem.SetFileSize(found->second, r.NewSize);
      else if (size > 0 && FileSystem.FileWrite(found->second, r.Pos, r.Bytes.data(), size) != size)
        failed = &r.Name;
      if (failed) break;
    }
    for (const auto& [name, handle] : handles)
      if (!failed && Sync && !FileSystem.FlushFileBuffers(handle)) failed = &name;
  } catch (const std::exception&) {
    if (!failed) failed = &JournalName;
  }
  for (const auto& [name, handle] : handles) FileSystem.CloseFile(handle);
  if (failed) RaiseEngineError(3, *failed);
}

}  // namespace journal

namespace {


// True when the old bytes Old of At .. End differ from what the batch's writes put there; Part is
// the write that holds At, and moves on with the comparison (calls for later ranges go on from it).
bool HeldWritesDiffer(const std::vector<TDozHeldWrite>& Writes, size_t& Part, int64_t At,
                      int64_t End, const uint8_t* Old) {
  while (At < End) {
    while (Writes[Part].Pos + static_cast<int64_t>(Writes[Part].Size()) <= At) ++Part;
    const TDozHeldWrite& held = Writes[Part];
    const int64_t stop = std::min(End, held.Pos + static_cast<int64_t>(held.Size()));
    if (std::memcmp(Old, held.Bytes() + (At - held.Pos), static_cast<size_t>(stop - At)) != 0)
      return true;
    Old += stop - At;
    At = stop;
  }
  return false;
}

// Writes the entries of a commit section for Batch, in its order: each length it sets, and what
// each write changes: the sectors that differ from what the file holds now (the state the
// sections before left, which their replay makes again), changed sectors a few bytes apart
// together, everything past the file's end (or past a length the batch set) and a write over an
// earlier one of the batch whole. A byte no section changed is the same in every state since the
// last checkpoint, so the disk holds it whatever writes a power cut lost. False when a file
// could not be read.
bool PutChanges(TJournalWriter& Out, TEntryNames& Names, const TDozWriteBatch& Batch,
                int32_t& Count, TDozFileImage& Image) {
  struct TFileState {
    int64_t Size;        // the bytes the file holds now that the batch has not cut away
    int64_t WrittenEnd;  // the end of the batch's writes so far
    const TDozFileImage::TFile* Known;
  };
  std::map<std::pair<TdwFileSystem*, int32_t>, TFileState> files;
  TFlushStateLease state;
  uint8_t* const old = BufferOf(state.Buffers().Old, static_cast<size_t>(kChunkSize));
  const std::vector<TDozHeldWrite>& writes = Batch.Writes;
  for (size_t k = 0; k < writes.size(); ++k) {
    const TDozHeldWrite& w = writes[k];
    const auto key = std::make_pair(w.FileSystem, w.Handle);
    auto found = files.find(key);
    if (found == files.end()) {
      TDozFileImage::TFile& known = Image.Of(w);
      if (known.Size < 0) known.Size = w.FileSystem->GetFileSize(w.Handle);
      found = files.emplace(key, TFileState{known.Size, 0, &known}).first;
    }
    TFileState& file = found->second;
    const String& name = Names.Of(w.FileName);
    if (w.NewSize >= 0) {
      PutEntry(Out, name, w.NewSize, 0, 0);
      ++Count;
      file.Size = std::min(file.Size, w.NewSize);
      continue;
    }
    // The writes that follow and meet in the file: one run, compared a chunk at a time.
    size_t last = k;
    int64_t to = w.Pos + static_cast<int64_t>(w.Size());
    while (last + 1 < writes.size() && writes[last + 1].NewSize < 0 &&
           writes[last + 1].FileSystem == w.FileSystem && writes[last + 1].Handle == w.Handle &&
           writes[last + 1].Pos == to && to - w.Pos < static_cast<int64_t>(kMaxRunBytes)) {
      ++last;
      to += static_cast<int64_t>(writes[last].Size());
    }
    const int64_t from = w.Pos;
    const int64_t compared =
        from < file.WrittenEnd ? from : std::max(from, std::min(to, file.Size));
    file.WrittenEnd = std::max(file.WrittenEnd, to);
    // Copies the run's bytes From .. To to Room.
    const auto copy = [&](uint8_t* Room, int64_t From, int64_t To) {
      for (size_t j = k; j <= last && From < To; ++j) {
        const TDozHeldWrite& part = writes[j];
        const int64_t end = part.Pos + static_cast<int64_t>(part.Size());
        if (end <= From) continue;
        const int64_t stop = std::min(To, end);
        std::memcpy(Room, part.Bytes() + (From - part.Pos), static_cast<size_t>(stop - From));
        Room += stop - From;
        From = stop;
      }
    };
    const auto emit = [&](int64_t From, int64_t To) {
      if (From >= To) return;
      const auto size = static_cast<int32_t>(To - From);
      copy(PutEntry(Out, name, -1, From, size), From, To);
      ++Count;
    };
    size_t part = k;  // the write that holds the byte compared next
    const auto differs = [&](int64_t At, int64_t End, const uint8_t* Old) {
      return HeldWritesDiffer(writes, part, At, End, Old);
    };
    int64_t changedFrom = -1, changedTo = -1;
    for (int64_t chunk = from; chunk < compared;) {
      const int64_t chunkEnd = std::min(compared, (chunk / kChunkSize + 1) * kChunkSize);
      const auto length = static_cast<int32_t>(chunkEnd - chunk);
      const bool known = Image.Read(*file.Known, chunk, chunkEnd, old);
      if (!known && w.FileSystem->FileRead(w.Handle, chunk, old, length) != length) return false;
#ifndef NDEBUG
      if (known) {
        std::vector<uint8_t> held(static_cast<size_t>(length));
        assert(w.FileSystem->FileRead(w.Handle, chunk, held.data(), length) == length &&
               std::memcmp(held.data(), old, held.size()) == 0 &&
               w.FileSystem->GetFileSize(w.Handle) == file.Known->Size);
      }
#endif
      for (int64_t at = chunk; at < chunkEnd;) {
        const int64_t end = std::min(chunkEnd, (at / kSectorSize + 1) * kSectorSize);
        if (differs(at, end, old + (at - chunk))) {
          if (changedFrom >= 0 && at - changedTo > static_cast<int64_t>(kEntryGap)) {
            emit(changedFrom, changedTo);
            changedFrom = -1;
          }
          if (changedFrom < 0) changedFrom = at;
          changedTo = end;
        }
        at = end;
      }
      chunk = chunkEnd;
    }
    // What lies past the compared bytes goes whole, with the changes just before it.
    if (changedFrom >= 0 && compared - changedTo <= static_cast<int64_t>(kEntryGap) && compared < to)
      changedTo = to;
    emit(changedFrom, changedTo);
    emit(std::max(compared, changedTo), to);
    k = last;
  }
  return true;
}

}  // namespace

namespace journal {

// A new run's number: unlike any other run this or another process starts.
int64_t NextRunNumber() {
  static std::atomic<uint64_t> next{[] {
    std::random_device random;
    return (static_cast<uint64_t>(random()) << 32) ^ random();
  }()};
  const uint64_t number = next.fetch_add(0x9E3779B97F4A7C15ULL) ^
                          (static_cast<uint64_t>(getpid()) << 40);
  return static_cast<int64_t>(number);
}

}  // namespace journal

namespace {


// The checks of what Batch leaves in its files, OldSize giving each file's length before it;
// false when Batch writes a file over its own earlier write or cuts one after a write (a batch
// of two flushes), where the last write of each byte would have to be found.
struct TCheckRun {
  const TDozHeldWrite* First;  // names the file
  int64_t Pos, Size;
  uint32_t Crc;
};
struct TFileChecks {
  const TDozHeldWrite* First = nullptr;
  int64_t Length = 0;  // after the writes so far
  int64_t End = 0;     // the end of the last data write
  std::vector<TCheckRun> Runs;
};
bool MakeChecks(const TDozWriteBatch& Batch,
                const std::map<std::pair<TdwFileSystem*, int32_t>, int64_t>& OldSizes,
                std::vector<TFileChecks>& Out) {
  std::map<std::pair<TdwFileSystem*, int32_t>, size_t> at;
  for (const TDozHeldWrite& w : Batch.Writes) {
    const auto key = std::make_pair(w.FileSystem, w.Handle);
    auto found = at.find(key);
    if (found == at.end()) {
      found = at.emplace(key, Out.size()).first;
      TFileChecks file;
      file.First = &w;
      file.Length = OldSizes.at(key);
      Out.push_back(std::move(file));
    }
    TFileChecks& f = Out[found->second];
    if (w.NewSize >= 0) {
      if (w.NewSize < f.End) return false;
      f.Length = w.NewSize;
      continue;
    }
    const int64_t size = static_cast<int64_t>(w.Size());
    if (w.Pos < f.End) return false;
    if (!f.Runs.empty() && f.Runs.back().Pos + f.Runs.back().Size == w.Pos &&
        f.Runs.back().Size + size <= kMaxCheckBytes) {
      TCheckRun& run = f.Runs.back();
      run.Crc = Crc32(run.Crc, w.Bytes(), w.Size());
      run.Size += size;
    } else {
      if (size > kMaxCheckBytes) return false;
      f.Runs.push_back({&w, w.Pos, size, Crc32(0, w.Bytes(), w.Size())});
    }
    f.End = w.Pos + size;
    f.Length = std::max(f.Length, f.End);
  }
  return true;
}

}  // namespace

String DozFlushJournalFileName(const String& TableName) {
  return journal::WithExtension(TableName, u".tdbj");
}

int16_t WriteFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                          const TDozWriteBatch& Batch, int64_t LogLength, bool Sync,
                          bool SyncDirectory) {
  const int32_t handle = FileSystem.CreateFile(JournalName);
  if (!TdwFileSystem::IsValidHandle(handle)) return -3;
  bool written = WriteFlushJournalTo(FileSystem, handle, JournalName, Batch, LogLength) == 0;
  // The journal's bytes and its name reach the disk together: either alone is no journal.
  if (written && Sync) {
    std::vector<std::function<bool()>> syncs{
        [&] { return FileSystem.FlushFileBuffers(handle); }};
    if (SyncDirectory)
      syncs.emplace_back([&] { return FileSystem.SyncDirectory(DirectoryOf(JournalName)); });
    written = RunSyncs(syncs, FileSystem.SyncsConcurrently());
  }
  FileSystem.CloseFile(handle);
  return written ? 0 : -3;
}

bool RunSyncs(const std::vector<std::function<bool()>>& Syncs, bool Concurrently) {
  if (!Concurrently || Syncs.size() < 2) {
    bool synced = true;
    for (const auto& sync : Syncs) synced = sync() && synced;
    return synced;
  }
  TFlushStateLease state;
  TSyncWorkers* workers = state.Workers();
  if (!workers) return RunSyncs(Syncs, false);
  std::vector<TSyncRun> runs(Syncs.size());
  for (size_t k = 0; k < Syncs.size(); ++k) runs[k] = {&Syncs[k], false};
  workers->RunAll(runs);
  return std::all_of(runs.begin(), runs.end(), [](const TSyncRun& r) { return r.Result; });
}

// TImpl is only ever made and used in this file, so its fields may be of this file's own types
// (compiled in a batch with other sources, GCC would otherwise warn that they are).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
struct TDozSyncRound::TImpl {
  TFlushStateLease State;
  std::deque<std::function<bool()>> Syncs;  // every sync added, where its run points
  std::deque<TSyncRun> Runs;                // the runs handed to the sync threads
  std::vector<size_t> RunSync;              // the sync of each run
  std::vector<size_t> Deferred;             // the syncs that run in Wait, in their order
  size_t DeferredRun = 0;                   // how many of them ran already (WaitFor)
  bool DeferredResult = true;               // whether those succeeded
  size_t RunsWaited = 0;                    // the first runs WaitFor waited for
  bool Posted = false;
};
#pragma GCC diagnostic pop

TDozSyncRound::TDozSyncRound() : F(std::make_unique<TImpl>()) {}

TDozSyncRound::~TDozSyncRound() {
  if (F->Posted) F->State.Workers()->WaitAll();
}

size_t TDozSyncRound::Add(std::vector<std::function<bool()>>& Syncs, bool Concurrently) {
  TSyncWorkers* workers = Concurrently ? F->State.Workers() : nullptr;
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
  std::vector<TSyncRun*> runs;  // a deque's elements stay where they are as it grows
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
  std::vector<TSyncRun*> runs;
  for (; F->RunsWaited < F->Runs.size() && F->RunSync[F->RunsWaited] < Mark; ++F->RunsWaited)
    runs.push_back(&F->Runs[F->RunsWaited]);
  F->State.Workers()->WaitFor(runs);
}

bool TDozSyncRound::Wait() {
  bool synced = F->DeferredResult;
  for (; F->DeferredRun < F->Deferred.size(); ++F->DeferredRun)
    synced = F->Syncs[F->Deferred[F->DeferredRun]]() && synced;
  if (F->Posted) F->State.Workers()->WaitAll();
  for (const TSyncRun& run : F->Runs) synced = run.Result && synced;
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

int16_t WriteFlushJournalTo(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                            const TDozWriteBatch& Batch, int64_t LogLength, bool* Checked) {
  if (Checked) *Checked = false;
  TJournalWriter out(FileSystem, Handle);
  bool written = true;
  int32_t count = 0;
  try {
    // Writes of one file that follow each other in the batch and meet in the file are read
    // together (the flush writes a file's units in their order): fewer, longer reads of the
    // old bytes.
    struct TRun {
      size_t First, Last;         // the batch's writes First .. Last
      int64_t OldSize, From, To;  // the old bytes they overwrite: From .. To (none when To <= From)
    };
    std::vector<TRun> runs;
    // The length each file has on the disk now, before any write of the batch.
    std::map<std::pair<TdwFileSystem*, int32_t>, int64_t> oldSizes;
    // Where the old bytes a cut of the batch saved begin, per file: they run to its old end.
    std::map<std::pair<TdwFileSystem*, int32_t>, int64_t> cutFrom;
    const std::vector<TDozHeldWrite>& writes = Batch.Writes;
    for (size_t k = 0; k < writes.size(); ++k) {
      const TDozHeldWrite& w = writes[k];
      const auto key = std::make_pair(w.FileSystem, w.Handle);
      auto found = oldSizes.find(key);
      if (found == oldSizes.end())
        found = oldSizes.emplace(key, w.FileSystem->GetFileSize(w.Handle)).first;
      const int64_t oldSize = found->second;
      // A write saves the old bytes it covers; a cut saves what it cuts off. Old bytes an
      // earlier cut saved are not saved again (a cut and the length that follows it, a cut
      // grown back and written).
      const int64_t from = w.NewSize >= 0 ? w.NewSize : w.Pos;
      int64_t to =
          std::min(oldSize, w.NewSize >= 0 ? oldSize : w.Pos + static_cast<int64_t>(w.Size()));
      if (const auto cut = cutFrom.find(key); cut != cutFrom.end()) {
        to = std::min(to, cut->second);
        if (w.NewSize >= 0) cut->second = std::min(cut->second, from);
      } else if (w.NewSize >= 0) {
        cutFrom.emplace(key, from);
      }
      if (!runs.empty()) {
        TRun& last = runs.back();
        const TDozHeldWrite& lw = writes[last.Last];
        if (w.NewSize < 0 && lw.NewSize < 0 && lw.FileSystem == w.FileSystem &&
            lw.Handle == w.Handle && last.To == from && to > from &&
            to - last.From <= static_cast<int64_t>(kMaxRunBytes)) {
          last.To = to;
          last.Last = k;
          continue;
        }
      }
      runs.push_back({k, k, oldSize, from, to});
    }
    // Each run saves only the sectors its writes change: a sector written with the bytes it
    // holds needs nothing put back. A write past a file's old end saves nothing; the file's old
    // length, which puts such writes back, goes with the first entry of the file.
    std::set<std::pair<TdwFileSystem*, int32_t>> sized;
    TFlushStateLease state;
    uint8_t* const old = BufferOf(state.Buffers().Old, static_cast<size_t>(kChunkSize));
    TEntryNames names(JournalName);
    const auto putEntry = [&](const TDozHeldWrite& w, int64_t OldSize, int64_t Pos,
                              const uint8_t* Bytes, int32_t Size) -> uint8_t* {
      // Room for the saved bytes: filled from Bytes, or by the caller when there are none.
      uint8_t* room = PutEntry(out, names.Of(w.FileName), OldSize, Pos, Size);
      if (room && Bytes) std::copy(Bytes, Bytes + Size, room);
      sized.emplace(w.FileSystem, w.Handle);
      ++count;
      return room;
    };
    for (const TRun& r : runs) {
      const TDozHeldWrite& w = writes[r.First];
      const int64_t length = std::max<int64_t>(0, r.To - r.From);
      const TDozHeldWrite& lastWrite = writes[r.Last];
      const bool grows = lastWrite.NewSize < 0 &&
                         lastWrite.Pos + static_cast<int64_t>(lastWrite.Size()) > r.OldSize;
      // The old length of a file the run makes longer (saved before the run's other entries).
      if (grows && sized.count({w.FileSystem, w.Handle}) == 0)
        putEntry(w, r.OldSize, r.From, nullptr, 0);
      if (length == 0) continue;
      if (w.NewSize >= 0) {  // a cut: everything it cuts off
        uint8_t* room = putEntry(w, r.OldSize, r.From, nullptr, static_cast<int32_t>(length));
        if (w.FileSystem->FileRead(w.Handle, r.From, room, static_cast<int32_t>(length)) !=
            length) {
          written = false;
          break;
        }
        continue;
      }
      // The old bytes are read and compared a chunk at a time: a flush holds no more than a
      // chunk of them beside the journal's block.
      size_t part = r.First;  // the write that holds the byte compared next
      const auto differs = [&](int64_t At, int64_t End, const uint8_t* Old) {
        return HeldWritesDiffer(writes, part, At, End, Old);
      };
      for (int64_t chunk = r.From; written && chunk < r.To;) {
        const int64_t chunkEnd = std::min(r.To, (chunk / kChunkSize + 1) * kChunkSize);
        if (w.FileSystem->FileRead(w.Handle, chunk, old,
                                   static_cast<int32_t>(chunkEnd - chunk)) != chunkEnd - chunk) {
          written = false;
          break;
        }
        // Changed sectors next to each other (or a few apart) share one entry.
        int64_t changedFrom = -1, changedTo = -1;
        const auto emit = [&] {
          if (changedFrom < 0) return;
          putEntry(w, r.OldSize, changedFrom, old + (changedFrom - chunk),
                   static_cast<int32_t>(changedTo - changedFrom));
          changedFrom = -1;
        };
        for (int64_t at = chunk; at < chunkEnd;) {
          const int64_t end = std::min(chunkEnd, (at / kSectorSize + 1) * kSectorSize);
          if (differs(at, end, old + (at - chunk))) {
            if (changedFrom >= 0 && at - changedTo > static_cast<int64_t>(kEntryGap)) emit();
            if (changedFrom < 0) changedFrom = at;
            changedTo = end;
          }
          at = end;
        }
        emit();
        chunk = chunkEnd;
      }
      if (!written) break;
    }
    // What the files hold after the flush, when the batch lets it be told.
    std::vector<TFileChecks> checks;
    const bool checked =
        written && Checked && MakeChecks(Batch, oldSizes, checks) && !checks.empty();
    if (checked) {
      int32_t checkCount = 0;
      for (const TFileChecks& f : checks) checkCount += std::max<int32_t>(1, static_cast<int32_t>(f.Runs.size()));
      out.PutInt32(checkCount);
      const auto putCheck = [&](const TFileChecks& F, int64_t Pos, int64_t Size, uint32_t Crc) {
        PutName(out, names.Of(F.First->FileName));
        out.PutInt64(F.Length);
        out.PutInt64(Pos);
        out.PutInt32(static_cast<int32_t>(Size));
        out.PutInt32(static_cast<int32_t>(Crc));
      };
      for (const TFileChecks& f : checks) {
        if (f.Runs.empty()) putCheck(f, 0, 0, 0);
        for (const TCheckRun& r : f.Runs) putCheck(f, r.Pos, r.Size, r.Crc);
      }
    }
    // The tail of a longer journal the file held stays behind the sum: the reader stops at the
    // sum, and the file's length stays as it is (no change of it to write through).
    written = written &&
              out.Finish(LogLength, count, checked ? kFlushJournalMagicChecked : kFlushJournalMagic);
    if (Checked) *Checked = written && checked;
  } catch (const std::exception&) {
    written = false;
  }
  return written ? 0 : -3;
}

// ---- a journal kept across flushes ----

bool TDozJournalCover::TFile::Holds(int64_t From, int64_t To) const {
  if (From >= To) return true;
  auto found = Saved.upper_bound(From);
  if (found == Saved.begin()) return false;
  --found;
  return found->second >= To;
}

int64_t TDozJournalCover::TFile::SavedEnd(int64_t At) const {
  auto found = Saved.upper_bound(At);
  if (found == Saved.begin()) return At;
  --found;
  return std::max(At, found->second);
}

int64_t TDozJournalCover::TFile::NextSaved(int64_t At) const {
  const auto found = Saved.upper_bound(At);
  return found == Saved.end() ? INT64_MAX : found->first;
}

void TDozJournalCover::TFile::Add(int64_t From, int64_t To) {
  if (From >= To) return;
  auto next = Saved.upper_bound(From);
  if (next != Saved.begin()) {
    const auto before = std::prev(next);
    if (before->second >= From) {
      From = before->first;
      To = std::max(To, before->second);
      next = Saved.erase(before);
    }
  }
  while (next != Saved.end() && next->first <= To) {
    To = std::max(To, next->second);
    next = Saved.erase(next);
  }
  Saved.emplace(From, To);
}

void TDozJournalCover::Clear() {
  FFiles.clear();
  FSumAt = 0;
  FCount = 0;
  FEntriesCrc = 0;
}

const TDozJournalCover::TFile* TDozJournalCover::Find(const TDozHeldWrite& Write) const {
  const auto found = FFiles.find(static_cast<const String&>(Write.FileName));
  return found != FFiles.end() && found->second.FileSystem == Write.FileSystem ? &found->second
                                                                              : nullptr;
}

bool TDozJournalCover::Covers(const TDozWriteBatch& Batch) const {
  const String* named = nullptr;  // the writes of one file follow each other
  const TFile* file = nullptr;
  for (const TDozHeldWrite& w : Batch.Writes) {
    const String& name = w.FileName;
    if (&name != named || file == nullptr || file->FileSystem != w.FileSystem) {
      file = Find(w);
      named = &name;
    }
    if (file == nullptr) return false;
    if (w.NewSize >= 0) {
      if (w.NewSize < file->BaseSize) return false;
      continue;
    }
    if (!file->Holds(w.Pos, std::min(file->BaseSize, w.Pos + static_cast<int64_t>(w.Size()))))
      return false;
  }
  return true;
}

bool TDozJournalCover::CutsBelowBase(const TDozWriteBatch& Batch) const {
  for (const TDozHeldWrite& w : Batch.Writes) {
    if (w.NewSize < 0) continue;
    const TFile* file = Find(w);
    if (w.NewSize < (file ? file->BaseSize : w.FileSystem->GetFileSize(w.Handle))) return true;
  }
  return false;
}

int16_t ExtendFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                           const TDozWriteBatch& Batch, TDozJournalCover& Cover) {
  using TFile = TDozJournalCover::TFile;
  const bool fresh = Cover.FSumAt == 0;
  TJournalWriter out(FileSystem, Handle, fresh ? static_cast<int64_t>(kHeadSize) : Cover.FSumAt,
                     fresh ? 0 : Cover.FEntriesCrc);
  TDozJournalCover work = Cover;  // becomes Cover once the journal is whole
  int32_t count = fresh ? 0 : Cover.FCount;
  TEntryNames names(JournalName);
  bool written = true;
  try {
    // Bytes to save that meet in one file go out as one entry, read straight into its room.
    const TDozHeldWrite* runWrite = nullptr;
    int64_t runFrom = 0, runTo = 0, runBase = 0;
    const auto emit = [&] {
      if (runWrite == nullptr) return;
      const auto size = static_cast<int32_t>(runTo - runFrom);
      uint8_t* room = PutEntry(out, names.Of(runWrite->FileName), runBase, runFrom, size);
      ++count;
      if (runWrite->FileSystem->FileRead(runWrite->Handle, runFrom, room, size) != size)
        written = false;
      runWrite = nullptr;
    };
    for (const TDozHeldWrite& w : Batch.Writes) {
      auto found = work.FFiles.find(static_cast<const String&>(w.FileName));
      if (found != work.FFiles.end() && found->second.FileSystem != w.FileSystem) return -3;
      if (found == work.FFiles.end()) {
        // A file new to the journal: its length now, which puts back what it gains.
        TFile file;
        file.FileSystem = w.FileSystem;
        file.BaseSize = w.FileSystem->GetFileSize(w.Handle);
        found = work.FFiles.emplace(static_cast<const String&>(w.FileName), std::move(file)).first;
        emit();
        PutEntry(out, names.Of(w.FileName), found->second.BaseSize, found->second.BaseSize, 0);
        ++count;
      }
      TFile& file = found->second;
      // A cut at or past the kept length is undone by putting the length back.
      if (w.NewSize >= 0) continue;
      const int64_t end = std::min(file.BaseSize, w.Pos + static_cast<int64_t>(w.Size()));
      for (int64_t at = w.Pos; at < end && written;) {
        const int64_t savedTo = file.SavedEnd(at);
        if (savedTo > at) {
          at = savedTo;
          continue;
        }
        const int64_t to = std::min({end, file.NextSaved(at), at + static_cast<int64_t>(kMaxRunBytes)});
        if (runWrite == nullptr || runWrite->FileSystem != w.FileSystem ||
            runWrite->Handle != w.Handle || runTo != at ||
            to - runFrom > static_cast<int64_t>(kMaxRunBytes)) {
          emit();
          runWrite = &w;
          runFrom = at;
          runBase = file.BaseSize;
        }
        runTo = to;
        file.Add(at, to);
        at = to;
      }
      if (!written) break;
    }
    emit();
    written = written && out.Finish(-1, count);
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) return -3;
  work.FSumAt = out.SumAt();
  work.FCount = count;
  work.FEntriesCrc = out.EntriesCrc();
  Cover = std::move(work);
  return 0;
}

int16_t ApplyWriteBatch(const TDozWriteBatch& Batch, bool Sync,
                        const std::function<void()>& AfterWrite,
                        std::vector<std::function<bool()>>* Syncs) {
  std::set<std::pair<TdwFileSystem*, int32_t>> touched;
  // Writes of one file that follow each other in the batch and meet in the file go out as one
  // write (of at most kMaxRunBytes) from the units where they lie: a write of the system per
  // run, not per unit, and no copy.
  std::vector<os::WritePart> parts;
  const auto meets = [](const TDozHeldWrite& A, const TDozHeldWrite& B) {
    return A.NewSize < 0 && B.NewSize < 0 && A.FileSystem == B.FileSystem &&
           A.Handle == B.Handle && A.Pos + static_cast<int64_t>(A.Size()) == B.Pos;
  };
  try {
    const std::vector<TDozHeldWrite>& writes = Batch.Writes;
    for (size_t k = 0; k < writes.size(); ++k) {
      const TDozHeldWrite& w = writes[k];
      touched.emplace(w.FileSystem, w.Handle);
      if (w.NewSize >= 0) {
        w.FileSystem->SetFileSize(w.Handle, w.NewSize);
      } else {
        size_t last = k;
        size_t bytes = w.Size();
        while (last + 1 < writes.size() && meets(writes[last], writes[last + 1]) &&
               bytes + writes[last + 1].Size() <= kMaxRunBytes)
          bytes += writes[++last].Size();
        parts.clear();
        for (size_t j = k; j <= last; ++j)
          parts.push_back({writes[j].Bytes(), static_cast<int32_t>(writes[j].Size())});
        k = last;
        const auto size = static_cast<int32_t>(bytes);
        if (w.FileSystem->FileWriteGather(w.Handle, w.Pos, parts.data(),
                                          static_cast<int32_t>(parts.size())) != size)
          return -3;
      }
      if (AfterWrite) AfterWrite();
    }
  } catch (const std::exception&) {
    return -3;
  }
  if (Sync) {
    std::vector<std::function<bool()>> syncs;
    bool concurrently = true;
    for (const auto& [fileSystem, handle] : touched) {
      syncs.emplace_back([fs = fileSystem, h = handle] { return fs->FlushFileBuffers(h); });
      concurrently = concurrently && fileSystem->SyncsConcurrently();
    }
    if (Syncs != nullptr) {
      for (auto& sync : syncs) Syncs->push_back(std::move(sync));
      return 0;
    }
    if (!RunSyncs(syncs, concurrently)) return -3;
  }
  return 0;
}

namespace {

// Puts the saved bytes back, then each file's old length.
void PutBack(TdwFileSystem& FileSystem, const String& JournalName,
             const std::vector<TSaved>& Saved, bool Sync) {
  std::map<String, int64_t> oldSizes;
  std::vector<String> order;
  for (const TSaved& s : Saved)
    if (oldSizes.emplace(s.Name, s.OldSize).second) order.push_back(s.Name);
  for (const String& name : order) {
    const String path = EntryPath(JournalName, name);
    const int32_t handle = FileSystem.OpenFile(path, kSharedReadWrite);
    if (!TdwFileSystem::IsValidHandle(handle)) RaiseEngineError(3, name);
    bool put = true;
    try {
      for (const TSaved& s : Saved) {
        if (s.Name != name || s.Bytes.empty()) continue;
        const auto size = static_cast<int32_t>(s.Bytes.size());
        put = put && FileSystem.FileWrite(handle, s.Pos, s.Bytes.data(), size) == size;
      }
      if (put && FileSystem.GetFileSize(handle) > oldSizes[name])
        FileSystem.SetFileSize(handle, oldSizes[name]);
      if (put && Sync) put = FileSystem.FlushFileBuffers(handle);
    } catch (const std::exception&) {
      put = false;
    }
    FileSystem.CloseFile(handle);
    if (!put) RaiseEngineError(3, path);
  }
}

}  // namespace

namespace {
// The journals whose retirement is not on the disk yet, by file system and handle.
std::mutex gPendingLock;
std::vector<std::pair<TdwFileSystem*, int32_t>> gPending;
std::atomic<int32_t> gPendingCount{0};
// The commit journals of the process, and how many of them hold live sections.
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

int64_t PutBackFlushJournal(TdwFileSystem& FileSystem, const String& JournalName, bool Sync) {
  std::vector<uint8_t> file;
  int64_t logLength = -1;
  std::vector<TSaved> saved;
  if (!ReadWholeFile(FileSystem, JournalName, file)) RaiseEngineError(2, JournalName);
  std::vector<TRedo> redo;
  bool linked = false;
  if (ReadCommitRun(FileSystem, JournalName, file, redo, String(), &linked) > 0 || linked) {
    Replay(FileSystem, JournalName, redo, Sync);
    return -1;
  }
  if (!ReadJournal(file, logLength, saved)) RaiseEngineError(2, JournalName);
  PutBack(FileSystem, JournalName, saved, Sync);
  return logLength;
}

TDozJournalRecovery RecoverFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                                        const String& LogName, bool Sync,
                                        const String& TableName) {
  if (!FileSystem.FileExists(JournalName)) return TDozJournalRecovery::None;
  std::vector<uint8_t> file;
  int64_t logLength = -1;
  std::vector<TSaved> saved;
  std::vector<TCheck> checks;
  std::vector<TRedo> redo;
  // A journal that exists but cannot be read (no handle to be had, an I/O error) may be the
  // only record of a committed transaction: it stays, and the open fails.
  if (!ReadWholeFile(FileSystem, JournalName, file))
    RaiseEngineError(2, TableName.empty() ? JournalName : TableName);
  constexpr bool read = true;
  // A run of commit sections: their commits stand, whatever their writes had reached. A link
  // stands for its table's sections of a group's run.
  const bool replay = read && ReadCommitRun(FileSystem, JournalName, file, redo, TableName) > 0;
  if (replay) Replay(FileSystem, JournalName, redo, Sync);
  const bool whole = read && !replay && ReadJournal(file, logLength, saved, &checks);
  const bool restore = whole && (logLength < 0 || FileSystem.FileExists(LogName)) &&
                       !ChecksHold(FileSystem, JournalName, checks);
  if (restore) {
    PutBack(FileSystem, JournalName, saved, Sync);
    if (logLength >= 0) {
      const int32_t handle = FileSystem.OpenFile(LogName, kSharedReadWrite);
      if (!TdwFileSystem::IsValidHandle(handle)) RaiseEngineError(3, LogName);
      bool cut = true;
      try {
        if (FileSystem.GetFileSize(handle) > logLength) FileSystem.SetFileSize(handle, logLength);
        if (Sync) cut = FileSystem.FlushFileBuffers(handle);
      } catch (const std::exception&) {
        cut = false;
      }
      FileSystem.CloseFile(handle);
      if (!cut) RaiseEngineError(3, LogName);
    }
  }
  FileSystem.DeleteFile(JournalName);
  if (Sync) FileSystem.SyncDirectory(DirectoryOf(JournalName));
  return restore || replay ? TDozJournalRecovery::Restored : TDozJournalRecovery::Dropped;
}

bool SyncWrittenFiles(const std::set<std::tuple<TdwFileSystem*, int32_t, String>>& Files) {
  if (Files.empty()) return true;
  std::vector<std::function<bool()>> syncs;
  bool concurrently = true;
  for (const auto& [fileSystem, handle, name] : Files) {
    TdwFileSystem* fs = fileSystem;
    concurrently = concurrently && fs->SyncsConcurrently();
    if (GetPageManager().HoldsFile(fs, handle, name)) {
      syncs.emplace_back([fs, h = handle] { return fs->FlushFileBuffers(h); });
      continue;
    }
    // Closed since: synced through a handle of its own, unless it is gone.
    syncs.emplace_back([fs, &file = name] {
      if (!fs->FileExists(file)) return true;
      const int32_t h = fs->OpenFile(file, kSharedReadWrite);
      if (!TdwFileSystem::IsValidHandle(h)) return false;
      const bool synced = fs->FlushFileBuffers(h);
      fs->CloseFile(h);
      return synced;
    });
  }
  return RunSyncs(syncs, concurrently);
}

// ---- a journal of commits ----

TDozCommitJournal::TDozCommitJournal(TdwFileSystem& FileSystem, int32_t Handle,
                                     const String& JournalName)
    : FFileSystem(FileSystem),
      FHandle(Handle),
      FJournalName(JournalName),
      FImage(std::make_unique<TDozFileImage>()) {
  std::lock_guard<std::mutex> guard(gCommitJournalsLock);
  gCommitJournals.push_back(this);
}

TDozCommitJournal::~TDozCommitJournal() {
  // Still linked here, its table's flush is torn: the group keeps its file for the replay.
  if (FGroup) {
    std::lock_guard<std::mutex> group(FGroup->Lock());
    FGroup->Abandon(*this);
  }
  std::lock_guard<std::mutex> guard(gCommitJournalsLock);
  gCommitJournals.erase(std::find(gCommitJournals.begin(), gCommitJournals.end(), this));
  SetLive(false);
}

namespace journal {
int64_t WriteCommitSection(TdwFileSystem& FileSystem, int32_t Handle, const String& Name,
                           int64_t At, int64_t Run, const String* Owner,
                           const TDozWriteBatch& Batch, TDozFileImage& Image, uint64_t* Sum) {
  TJournalWriter out(FileSystem, Handle, TJournalWriter::TAt{At});
  TEntryNames names(Name);
  int32_t count = 0;
  try {
    if (Owner) PutName(out, *Owner);
    if (PutChanges(out, names, Batch, count, Image) &&
        out.Finish(Run, count, Owner ? kFlushJournalMagicGroup : kFlushJournalMagicCommits)) {
      if (Sum) *Sum = out.Sum();
      return out.SumAt() + static_cast<int64_t>(kSumSize);
    }
  } catch (const std::exception&) {
  }
  return -1;
}
}  // namespace journal

void TDozCommitJournal::ForgetImage() {
  FImage->Clear();
  FWriting = false;
}

void TDozCommitJournal::SetLive(bool Live) {
  if (Live == FLive) return;
  FLive = Live;
  gLiveCommitJournals.fetch_add(Live ? 1 : -1, std::memory_order_acq_rel);
}

int16_t TDozCommitJournal::Append(const TDozWriteBatch& Batch) {
  const bool fresh = FEnd == 0;
  const int64_t run = fresh ? NextRunNumber() : FRun;
  // The writes of the last section may not all have been made: the files are read again.
  if (fresh || FWriting) FImage->Clear();
  FWriting = false;
  const int64_t end =
      WriteCommitSection(FFileSystem, FHandle, FJournalName, FEnd, run, nullptr, Batch, *FImage);
  if (end < 0) return -3;
  if (fresh) {
    FRun = run;
    SetLive(true);
  }
  FEnd = end;
  FWriting = true;
  return 0;
}

namespace journal {
void NoteFiles(const TDozWriteBatch& Batch, TWrittenFiles& Files) {
  const TDozHeldWrite* last = nullptr;  // the writes of one file follow each other
  for (const TDozHeldWrite& w : Batch.Writes) {
    if (last == nullptr || last->FileSystem != w.FileSystem || last->Handle != w.Handle ||
        &static_cast<const String&>(last->FileName) != &static_cast<const String&>(w.FileName))
      Files.emplace(w.FileSystem, w.Handle, static_cast<const String&>(w.FileName));
    last = &w;
  }
}

bool HoldsFile(const TWrittenFiles& Files, TdwFileSystem* FileSystem, int32_t Handle) {
  for (const auto& [fs, handle, name] : Files)
    if (fs == FileSystem && handle == Handle) return true;
  return false;
}
}  // namespace journal

void TDozCommitJournal::NoteWritten(const TDozWriteBatch& Batch) {
  if (FGroup) {
    FGroup->NoteWritten(*this, Batch);
  } else {
    NoteFiles(Batch, FFiles);
  }
  if (FWriting) FImage->Note(Batch);
  FWriting = false;
}

namespace journal {
// Found again after a power cut, the run would only write what the files hold now, until
// anything else writes them: the retirement is synced before that, or before the file goes
// (NotePendingRetirement).
bool EndRun(const TWrittenFiles& Files, TdwFileSystem& FileSystem, int32_t Handle, bool Link) {
  if (!SyncWrittenFiles(Files) || !RetireFlushJournal(FileSystem, Handle, false, Link))
    return false;
  NotePendingRetirement(FileSystem, Handle);
  return true;
}
}  // namespace journal

bool TDozCommitJournal::Checkpoint() {
  if (FGroup) {
    const std::shared_ptr<TDozGroupJournal> group = FGroup;
    std::lock_guard<std::mutex> guard(group->Lock());
    if (!group->Leave(*this)) return false;
    FGroup.reset();
    FImage->Clear();
    FWriting = false;
    SetLive(false);
    return true;
  }
  if (FEnd == 0) return true;
  if (!EndRun(FFiles, FFileSystem, FHandle)) return false;
  FEnd = 0;
  FFiles.clear();
  FImage->Clear();
  SetLive(false);
  return true;
}

bool TDozCommitJournal::Wrote(TdwFileSystem* FileSystem, int32_t Handle) const {
  if (FGroup) {
    std::lock_guard<std::mutex> group(FGroup->Lock());
    return FGroup->Wrote(*this, FileSystem, Handle);
  }
  return HoldsFile(FFiles, FileSystem, Handle);
}

bool TDozCommitJournal::JoinGroup(const std::shared_ptr<TDozGroupJournal>& Group) {
  if (FGroup == Group) return true;
  // Its own run, or its link to another group, ends first: the link takes the file's start.
  if (!Checkpoint()) return false;
  FGroup = Group;
  FImage->Clear();
  FWriting = false;
  SetLive(true);
  return true;
}

}  // namespace doz
