// DozFileImage: the image of the files a live run of commit sections wrote.
#include "engine/storage/journal/DozFileImage.h"

#include <algorithm>
#include <cstring>

namespace doz {

// Keeps in memory the whole sectors and the lengths that a run of held writes leaves in its files,
// one record per file system and handle. Note walks a batch in order: Of finds the record, Cut
// handles a length change, and data goes into slots from Take, which the sector table maps.
// BeginMarks comes before a batch's marks and Note after them. Slots given up go to one free list
// the files share.
void TDozFileImage::TSectorSlots::Insert(int64_t Sector, uint32_t Slot) {
  // At most half full: a probe ends soon at an empty place.
  if (2 * (FCount + 1) > FKeys.size()) {
    // Doubling keeps the size a power of two, as the probe's mask needs: the first insert makes 64
    // places, the 33rd entry (2 * 33 > 64) makes 128.
    std::vector<int64_t> keys(std::max<size_t>(64, 2 * FKeys.size()), kEmpty);
    std::vector<uint32_t> slots(keys.size());
    keys.swap(FKeys);
    slots.swap(FSlots);
    FCount = 0;
    for (size_t at = 0; at < keys.size(); ++at)
      if (keys[at] != kEmpty) Insert(keys[at], slots[at]);
  }
  size_t at = Home(Sector);
  while (FKeys[at] != kEmpty) at = (at + 1) & (FKeys.size() - 1);
  FKeys[at] = Sector;
  FSlots[at] = Slot;
  ++FCount;
}

// Keep runs once per sector, before the table is emptied, so it may give back the slot it refuses.
template <typename KeepFn>
void TDozFileImage::TSectorSlots::Filter(KeepFn Keep) {
  // Put in again, those kept: a removal in place would break the probes past it.
  std::vector<std::pair<int64_t, uint32_t>> kept;
  ForEach([&](int64_t sector, uint32_t slot) {
    if (Keep(sector, slot)) kept.emplace_back(sector, slot);
  });
  Clear();
  for (const auto& [sector, slot] : kept) Insert(sector, slot);
}

TDozFileImage::TFile& TDozFileImage::Of(const TDozHeldWrite& Write) {
  TFile& file = FFiles[{Write.FileSystem, Write.Handle}];
  const String& name = Write.FileName;
  if (!journal::SameCodeUnits(file.Name, name)) {
    Forget(file);
    file.Name = name;
  }
  return file;
}

bool TDozFileImage::Read(const TFile& File, int64_t From, int64_t To, uint8_t* Room) const {
  // One sector per step: with 512-byte sectors, 700 .. 1100 copies 324 bytes from offset 188 of
  // sector 1, then 76 of sector 2.
  for (int64_t at = From; at < To;) {
    const uint32_t slot = File.Sectors.Find(at / kSectorSize);
    // Room may be partly filled by now: its bytes count only when the result is true.
    if (slot == TSectorSlots::kNone) return false;
    const int64_t end = std::min(To, (at / kSectorSize + 1) * kSectorSize);
    std::memcpy(Room, SlotBytes(slot) + static_cast<size_t>(at % kSectorSize),
                static_cast<size_t>(end - at));
    Room += end - at;
    at = end;
  }
  return true;
}

void TDozFileImage::BeginMarks(const TDozWriteBatch& Batch) {
  // Kept only to recognise the batch in Note, never read through.
  FMarkedWrites = Batch.Writes.data();
  FMarkedCount = Batch.Writes.size();
  FUnchanged.clear();
}

void TDozFileImage::Note(const TDozWriteBatch& Batch) {
  TFile* file = nullptr;
  const TDozHeldWrite* last = nullptr;
  // The marks hold for the batch they were made for, and only over sectors known before it.
  const bool marked = FMarkedWrites == Batch.Writes.data() && FMarkedCount == Batch.Writes.size();
  size_t mark = 0;
  for (size_t k = 0; k < Batch.Writes.size(); ++k) {
    const TDozHeldWrite& w = Batch.Writes[k];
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
      if (marked) {
        // Marked: the image holds these bytes already (or, its sector cut off by an earlier
        // write of the batch, knows nothing of it).
        const std::pair<size_t, int64_t> here{k, sector};
        while (mark < FUnchanged.size() && FUnchanged[mark] < here) ++mark;
        // Marks and parts both ascend by write, then sector, so one forward pass pairs them.
        if (mark < FUnchanged.size() && FUnchanged[mark] == here) {
          at = stop;
          continue;
        }
      }
      uint32_t slot = file->Sectors.Find(sector);
      // An unknown sector is taken in only when written whole: a write of 500 .. 1100 adds sector
      // 1 but not 0 or 2, whose other bytes are unknown.
      if (slot == TSectorSlots::kNone && at == sector * kSectorSize && stop == sectorEnd) {
        slot = Take();
        if (slot != TSectorSlots::kNone) {
          file->Sectors.Insert(sector, slot);
          file->SectorsEnd = std::max(file->SectorsEnd, sectorEnd);
        }
      }
      if (slot != TSectorSlots::kNone)
        std::memcpy(SlotBytes(slot) + static_cast<size_t>(at - sector * kSectorSize),
                    w.Bytes() + (at - w.Pos), static_cast<size_t>(stop - at));
      at = stop;
    }
    // An unknown length stays unknown, since the end of a write shows only the least it can be.
    if (file->Size >= 0) file->Size = std::max(file->Size, end);
  }
}

void TDozFileImage::Clear() {
  FMarkedWrites = nullptr;
  FMarkedCount = 0;
  FUnchanged.clear();
  FFiles.clear();
  // Goes together with FUsed = 0: numbering restarts over the blocks kept, and a slot left here
  // would be handed out twice.
  FFree.clear();
  FUsed = 0;
}

uint32_t TDozFileImage::Take() {
  if (!FFree.empty()) {
    const uint32_t slot = FFree.back();
    FFree.pop_back();
    return slot;
  }
  if (FUsed >= kMaxSectors) return kNoSlot;
  // After Clear the old blocks are used up before a new one is made.
  if (FUsed == FBlocks.size() * kBlockSectors)
    FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kBlockSectors * kSectorSize));
  return static_cast<uint32_t>(FUsed++);
}

void TDozFileImage::Forget(TFile& File) {
  File.Sectors.ForEach([this](int64_t, uint32_t slot) { FFree.push_back(slot); });
  File.Sectors.Clear();
  File.SectorsEnd = 0;
  File.Size = -1;
}

void TDozFileImage::Cut(TFile& File, int64_t Size) {
  if (File.Size > Size) File.Size = Size;
  if (File.SectorsEnd <= Size) return;
  File.SectorsEnd = 0;
  File.Sectors.Filter([&](int64_t sector, uint32_t slot) {
    // A sector cut through goes too: at Size 1000, sector 1 (512 .. 1024) is dropped and
    // SectorsEnd becomes at most 512.
    if ((sector + 1) * kSectorSize > Size) {
      FFree.push_back(slot);
      return false;
    }
    File.SectorsEnd = std::max(File.SectorsEnd, (sector + 1) * kSectorSize);
    return true;
  });
}

}  // namespace doz
