// DozJournalWriter: writes the engine's journals to their files as they are made, a block at a
// time, summing what it wrote (a flush holds no second copy of the bytes it saves): the entries
// and names of a table's flush journal, and the commit sections of a table's commit journal and
// of a group file. Internal to the storage layer; sits on the engine's file-system interface, the
// page manager's held writes and the calling thread's flush buffers (DozSyncWorkers). The
// layouts it writes are in DozJournalFormat.h.
//
// Promises: a journal or section is whole on the file only once Finish (or WriteCommitSection)
// answered success, and its head is written last, so one torn by a failed write or a crash never
// reads as whole. A commit section holds every byte its commit changes, so replaying the sections
// of a run in order gives the files their state after the run, whatever part of the writes had
// reached the disk. Nothing here syncs: the caller syncs a journal or section before any write it
// stands for.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "engine/foundation/dwMemory.h"
#include "engine/storage/journal/DozJournalFormat.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/journal/DozSyncWorkers.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;
class TDozFileImage;

namespace journal {

// ---- how journals are made ----
// The most bytes one journal entry saves, and one write of units that meet carries, when several
// writes of a file are taken together.
constexpr size_t kMaxRunBytes = 64 * 1024;
// A flush saves the old bytes of the sectors its writes change, in sectors of this size at
// their place in the file (a sector is the most a torn write can spoil), and changed sectors up
// to kEntryGap bytes apart in one entry (an entry's own fields take about as much).
constexpr int64_t kSectorSize = 512;
constexpr size_t kEntryGap = 512;
// Old bytes are read and compared a chunk of this size at a time.
constexpr int64_t kChunkSize = 64 * 1024;

// ---- writing ----

// Writes a journal to its file as it is made, a block at a time, summing what it wrote: a
// flush holds no second copy of the bytes it saves. The head (magic, log length, entry count)
// is written last, in its place before the entries, once the count is known; its sum is
// combined with the entries' running one.
class TJournalWriter {
 public:
  TJournalWriter(TdwFileSystem& FileSystem, int32_t Handle)
      : FFileSystem(FileSystem), FHandle(Handle), FBuffer(FState.Buffers().Journal) {}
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
  bool Finish(int64_t LogLength, int32_t EntryCount, uint32_t Magic = kFlushJournalMagic);
  // After Finish: where the sum lies.
  int64_t SumAt() const { return FSumAt; }
  uint64_t Sum() const { return FSum; }

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  // Writes and sums what is buffered.
  void Drain();
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  int64_t FBase = 0;         // where the head goes
  int64_t FPos = kHeadSize;  // the entries follow the head's place
  uint32_t FCrc = 0;         // of the entries written and summed so far
  size_t FSummed = 0;        // leading bytes of the buffer already in FCrc
  bool FWritten = true;
  int64_t FSumAt = 0;
  uint64_t FSum = 0;  // the stored sum Finish wrote
  TFlushStateLease FState;        // before FBuffer, which lies in it
  std::vector<uint8_t>& FBuffer;  // the thread's journal block
  size_t FLength = 0;             // bytes of the buffer in use
};

// The names journal entries give their files: a file beside the journal without its
// directory, so that a directory moved or copied after a crash still recovers. Each is made once
// for the journal it is asked for (kept by an owner across that journal's sections, they are
// made once for its files); the writes of one file share one name and follow each other.
class TEntryNames {
 public:
  TEntryNames() = default;
  explicit TEntryNames(const String& JournalName) { For(JournalName); }
  // The names of the entries of the journal JournalName from now on: those made for a journal
  // in another directory are forgotten.
  void For(const String& JournalName);
  // A reference valid until the next call. FileName stays as it is until the next For (the
  // held writes' names of one batch do): asked for again, it is known by its place.
  const String& Of(const String& FileName);

 private:
  // More files than a table has are not remembered, lest a long-lived owner grow.
  static constexpr size_t kMaxMade = 32;
  String FJournal;
  String FJournalDir;
  const String* FNamed = nullptr;  // the file name last asked for, until the next For
  const String* FLast = nullptr;   // its entry name
  std::deque<std::pair<String, String>> FMade;  // file name, entry name
};

// Writes a file's name as entries and checks hold it: its length, its UTF-16 code units.
void PutName(TJournalWriter& Out, const String& Name);

// Writes an entry's fields before its bytes, and answers room for those (none when Size is 0).
uint8_t* PutEntry(TJournalWriter& Out, const String& Name, int64_t OldSize, int64_t Pos,
                  int32_t Size);

// True when the old bytes Old of At .. End differ from what the batch's writes put there; Part is
// the write that holds At, and moves on with the comparison (calls for later ranges go on from it).
bool HeldWritesDiffer(const std::vector<TDozHeldWrite>& Writes, size_t& Part, int64_t At,
                      int64_t End, const uint8_t* Old);

// ---- commit sections ----
// Writes the commit section of Batch at At of the file Handle (named Name) in run Run: a
// journal's own ("DZJ4"), or, given an Owner, a group file's ("DZJ6"). Image tells what the
// files hold. The end of the section (its sum stored in Sum when given), or -1 when it could not
// be written. Given Unchanged (a journal's own section only), a batch that changes nothing the
// files hold writes no section: *Unchanged is set and At returned.
int64_t WriteCommitSection(TdwFileSystem& FileSystem, int32_t Handle, const String& Name,
                           int64_t At, int64_t Run, const String* Owner,
                           const TDozWriteBatch& Batch, TDozFileImage& Image,
                           uint64_t* Sum = nullptr, bool* Unchanged = nullptr);

}  // namespace journal
}  // namespace doz
