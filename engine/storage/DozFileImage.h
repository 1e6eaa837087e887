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
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/storage/DozJournalWriter.h"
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
  struct TFile {
    String Name;                                    // the name the file was written under
    int64_t Size = -1;                              // -1: not known
    std::unordered_map<int64_t, uint32_t> Sectors;  // sector number -> slot
    int64_t SectorsEnd = 0;                         // the end of the last of them
  };

  // The image of the file Write goes to (a handle reused for another file starts afresh).
  TFile& Of(const TDozHeldWrite& Write);
  // Copies From .. To of File to Room when every sector it touches is known.
  bool Read(const TFile& File, int64_t From, int64_t To, uint8_t* Room) const;
  // Takes in the writes of Batch, made in its order.
  void Note(const TDozWriteBatch& Batch);
  // Forgets every file; the room stays for the next run.
  void Clear();

 private:
  // The sectors a journal's entries save: a sector the run wrote whole is known whole.
  static constexpr int64_t kSectorSize = journal::kSectorSize;
  static constexpr uint32_t kNoSlot = UINT32_MAX;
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
  std::vector<std::unique_ptr<uint8_t[]>> FBlocks;  // kBlockSectors slots of kSectorSize bytes each
  size_t FUsed = 0;                                 // the slots taken from FBlocks so far
  std::vector<uint32_t> FFree;  // slots given back
};

}  // namespace doz
