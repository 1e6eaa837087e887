// DozFileImage: the image of the files a live run of commit sections wrote.
#include "engine/storage/DozFileImage.h"

#include <algorithm>
#include <cstring>

namespace doz {

// Keeps copies of whole sectors of written files in memory, so that Read can serve a range without
// the file if all its sectors are held. Note carries each batch into the image in write order, and
// sector bytes live in numbered slots that Take hands out and Forget and Cut give back. Files are
// keyed by file system and handle; when a handle turns up with another name, its old content is
// dropped.
TDozFileImage::TFile& TDozFileImage::Of(const TDozHeldWrite& Write) {
  TFile& file = FFiles[{Write.FileSystem, Write.Handle}];
  const String& name = Write.FileName;
  if (file.Name != name) {
    Forget(file);
    file.Name = name;
  }
  return file;
}

bool TDozFileImage::Read(const TFile& File, int64_t From, int64_t To, uint8_t* Room) const {
  for (int64_t at = From; at < To;) {
    const auto slot = File.Sectors.find(at / kSectorSize);
    if (slot == File.Sectors.end()) return false;
    const int64_t end = std::min(To, (at / kSectorSize + 1) * kSectorSize);
    std::memcpy(Room, SlotBytes(slot->second) + static_cast<size_t>(at % kSectorSize),
                static_cast<size_t>(end - at));
    Room += end - at;
    at = end;
  }
  return true;
}

void TDozFileImage::Note(const TDozWriteBatch& Batch) {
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
      // A new slot is taken only for a piece that covers the whole sector, as the rest of its
      // bytes would be unknown; a sector already held is patched by any piece. If Take has no
      // slot, the sector stays out and Read returns false for it.
      if (slot == file->Sectors.end() && at == sector * kSectorSize && stop == sectorEnd) {
        const uint32_t taken = Take();
        if (taken != kNoSlot) {
          slot = file->Sectors.emplace(sector, taken).first;
          file->SectorsEnd = std::max(file->SectorsEnd, sectorEnd);
        }
      }
      if (slot != file->Sectors.end())
        std::memcpy(SlotBytes(slot->second) + static_cast<size_t>(at - sector * kSectorSize),
                    w.Bytes() + (at - w.Pos), static_cast<size_t>(stop - at));
      at = stop;
    }
    if (file->Size >= 0) file->Size = std::max(file->Size, end);
  }
}

void TDozFileImage::Clear() {
  FFiles.clear();
  FFree.clear();
  // The blocks stay allocated and are filled again from slot 0. The free list has to be emptied
  // too, or a slot could be handed out twice.
  FUsed = 0;
}

// The slot still holds old or uninitialised bytes, so the caller must overwrite all of it.
uint32_t TDozFileImage::Take() {
  if (!FFree.empty()) {
    const uint32_t slot = FFree.back();
    FFree.pop_back();
    return slot;
  }
  if (FUsed >= kMaxSectors) return kNoSlot;
  if (FUsed == FBlocks.size() * kBlockSectors)
    FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kBlockSectors * kSectorSize));
  return static_cast<uint32_t>(FUsed++);
}

void TDozFileImage::Forget(TFile& File) {
  for (const auto& [sector, slot] : File.Sectors) FFree.push_back(slot);
  File.Sectors.clear();
  File.SectorsEnd = 0;
  File.Size = -1;
}

void TDozFileImage::Cut(TFile& File, int64_t Size) {
  if (File.Size > Size) File.Size = Size;
  if (File.SectorsEnd <= Size) return;
  File.SectorsEnd = 0;
  for (auto at = File.Sectors.begin(); at != File.Sectors.end();) {
    // A sector the new end cuts through is dropped as well: a cut to one and a half sectors keeps
    // sector 0 and frees sector 1.
    if ((at->first + 1) * kSectorSize > Size) {
      FFree.push_back(at->second);
      at = File.Sectors.erase(at);
    } else {
      File.SectorsEnd = std::max(File.SectorsEnd, (at->first + 1) * kSectorSize);
      ++at;
    }
  }
}

}  // namespace doz
