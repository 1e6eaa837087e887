// DozFileImage: what the files a live run of commit sections wrote hold now, as far as the run's
// own writes tell, so that the next section compares its writes with these bytes instead of
// reading the files back. Sits on the page manager's held writes; used by the commit journal and
// the group file (through the journal writer).
//
// Promises: a byte answered by Read is the byte the run's noted writes left there, and a length
// once known follows every noted write and cut. That is what the file holds only while nothing
// but the run's sections writes it (and a section's writes were all made before they are
// noted): the commit journal forgets the image whenever that may not hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/journal/DozJournalWriter.h"
#include "engine/storage/DozPageMan.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// Each file's length once known, and the whole sectors the run's writes put there (a sector
// written in part only when it was known before). At most kMaxSectors sectors are kept; the
// others are read. The sectors' room is taken a block at a time as the run needs it, never
// filled before it is written nor moved as it grows: most images live for a few commits.
class TDozFileImage {
 public:
  // Sector number -> slot: an open-addressed table in two arrays, so that a sector taken in
  // costs no allocation of its own (an image takes in every sector a commit writes whole).
  class TSectorSlots {
   public:
    static constexpr uint32_t kNone = UINT32_MAX;
    // The slot of Sector, or kNone.
    uint32_t Find(int64_t Sector) const {
      if (FCount == 0) return kNone;
      for (size_t at = Home(Sector);; at = (at + 1) & (FKeys.size() - 1)) {
        if (FKeys[at] == Sector) return FSlots[at];
        if (FKeys[at] == kEmpty) return kNone;
      }
    }
    // REQUIRES: Sector has no slot.
    void Insert(int64_t Sector, uint32_t Slot);
    // Keeps the sectors for which Keep(sector, slot) is true.
    template <typename KeepFn>
    void Filter(KeepFn Keep);
    template <typename Fn>
    void ForEach(Fn Each) const {
      for (size_t at = 0; at < FKeys.size(); ++at)
        if (FKeys[at] != kEmpty) Each(FKeys[at], FSlots[at]);
    }
    void Clear() {
      std::fill(FKeys.begin(), FKeys.end(), kEmpty);
      FCount = 0;
    }

   private:
    static constexpr int64_t kEmpty = -1;
    size_t Home(int64_t Sector) const {
      return static_cast<size_t>(static_cast<uint64_t>(Sector) * 0x9E3779B97F4A7C15ULL >> 32) &
             (FKeys.size() - 1);
    }
    std::vector<int64_t> FKeys;  // a power of two of them, kEmpty where none
    std::vector<uint32_t> FSlots;
    size_t FCount = 0;
  };

  struct TFile {
    String Name;             // the name the file was written under
    int64_t Size = -1;       // -1: not known
    TSectorSlots Sectors;    // sector number -> slot
    int64_t SectorsEnd = 0;  // the end of the last of them
  };

  // The image of the file Write goes to (a handle reused for another file starts afresh).
  TFile& Of(const TDozHeldWrite& Write);
  // Copies From .. To of File to Room when every sector it touches is known.
  bool Read(const TFile& File, int64_t From, int64_t To, uint8_t* Room) const;
  // The bytes of sector Sector of File (kSectorSize of them), or null when it is not known.
  // Valid until the image changes.
  const uint8_t* SectorBytes(const TFile& File, int64_t Sector) const {
    const uint32_t slot = File.Sectors.Find(Sector);
    return slot == kNoSlot ? nullptr : SlotBytes(slot);
  }
  // The names the entries of the journal JournalName give the files, kept from section to
  // section (the files' names do not change while the image knows them).
  journal::TEntryNames& EntryNames(const String& JournalName) {
    FNames.For(JournalName);
    return FNames;
  }
  // Takes in the writes of Batch, made in its order. A write's part of a sector marked
  // unchanged for this batch is not copied again: the image holds those bytes already.
  void Note(const TDozWriteBatch& Batch);
  // Starts the marks of Batch, whose section is about to be written (the last batch's go).
  void BeginMarks(const TDozWriteBatch& Batch);
  // Marks that write Write of the batch of BeginMarks leaves the bytes of Sector, a sector the
  // image knows, as the image holds them. Marked in the order of the writes, and of the sectors
  // within each write.
  void MarkUnchanged(size_t Write, int64_t Sector) { FUnchanged.emplace_back(Write, Sector); }
  // Forgets every file; the room stays for the next run.
  void Clear();

 private:
  // The sectors a journal's entries save: a sector the run wrote whole is known whole.
  static constexpr int64_t kSectorSize = journal::kSectorSize;
  static constexpr uint32_t kNoSlot = TSectorSlots::kNone;
  // 1 MiB: the commits of a person's work write far less; a large batch (a long transaction's
  // commit) is followed by few like it, and filling fresh memory for it costs more than reading.
  static constexpr size_t kMaxSectors = 2 * 1024;

  // The room of sectors in a block (32 KiB).
  static constexpr size_t kBlockSectors = 64;

  uint32_t Take();
  uint8_t* SlotBytes(uint32_t Slot) const {
    return FBlocks[Slot / kBlockSectors].get() + size_t{Slot % kBlockSectors} * kSectorSize;
  }
  void Forget(TFile& File);
  // The file cut to Size (a length past its end leaves it as it is): the sectors at and past
  // Size are no more (extended again, the file holds zeros there).
  void Cut(TFile& File, int64_t Size);

  std::map<std::pair<TdwFileSystem*, int32_t>, TFile> FFiles;
  // The batch of BeginMarks (its writes' place and count) and its marks, write by write.
  const TDozHeldWrite* FMarkedWrites = nullptr;
  size_t FMarkedCount = 0;
  std::vector<std::pair<size_t, int64_t>> FUnchanged;
  std::vector<std::unique_ptr<uint8_t[]>> FBlocks;  // kBlockSectors slots of kSectorSize bytes each
  size_t FUsed = 0;                                 // the slots taken from FBlocks so far
  std::vector<uint32_t> FFree;  // slots given back
  journal::TEntryNames FNames;
};

}  // namespace doz
