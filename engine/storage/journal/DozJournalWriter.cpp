// DozJournalWriter: the writing of journals, their entries and commit sections.
#include "engine/storage/journal/DozJournalWriter.h"

#include <cassert>
#include <cstring>
#include <exception>
#include <map>
#include <utility>

#include <zlib.h>

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozChecksum.h"
#include "engine/storage/journal/DozFileImage.h"

namespace doz {
namespace journal {

bool TJournalWriter::Finish(int64_t LogLength, int32_t EntryCount, uint32_t Magic) {
  uint8_t head[kHeadSize];
  TdwMemory::WriteInt32(head, 0, static_cast<int32_t>(Magic));
  TdwMemory::WriteInt64(head, 4, LogLength);
  TdwMemory::WriteInt32(head, 12, EntryCount);
  const auto bodyLength = static_cast<uint64_t>(FPos - FBase) + FLength - kHeadSize;
  uint32_t crc;
  if (FPos == FBase + static_cast<int64_t>(kHeadSize)) {
    // Nothing written yet (FCrc is of no bytes): the head and the block are summed in one go.
    crc = Crc32(Crc32(0, head, kHeadSize), FBuffer.data(), FLength);
  } else {
    FCrc = Crc32(FCrc, FBuffer.data(), FLength);
    crc = static_cast<uint32_t>(crc32_combine64(Crc32(0, head, kHeadSize), FCrc,
                                                static_cast<z_off64_t>(bodyLength)));
  }
  FSummed = FLength;
  FSumAt = FPos + static_cast<int64_t>(FSummed);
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

void TJournalWriter::Drain() {
  if (FLength == 0) return;
  if (FSummed < FLength) FCrc = Crc32(FCrc, FBuffer.data() + FSummed, FLength - FSummed);
  FSummed = 0;
  const auto size = static_cast<int32_t>(FLength);
  FWritten = FWritten && FFileSystem.FileWrite(FHandle, FPos, FBuffer.data(), size) == size;
  FPos += size;
  FLength = 0;
}

void TEntryNames::For(const String& JournalName) {
  FNamed = nullptr;
  if (SameCodeUnits(JournalName, FJournal)) return;
  const String dir = DirectoryOf(JournalName);
  if (!SameCodeUnits(dir, FJournalDir)) FMade.clear();
  FJournal = JournalName;
  FJournalDir = dir;
}

const String& TEntryNames::Of(const String& FileName) {
  if (&FileName == FNamed) return *FLast;
  FNamed = &FileName;
  for (const auto& [file, entry] : FMade)
    if (SameCodeUnits(file, FileName)) return *(FLast = &entry);
  if (FMade.size() >= kMaxMade) FMade.clear();
  String name = FileName;
  String dir, base, ext;
  SplitFileName(name, dir, base, ext);
  if (CompareNames(dir, FJournalDir) == 0) name = base + ext;
  FMade.emplace_back(FileName, std::move(name));
  return *(FLast = &FMade.back().second);
}

void PutName(TJournalWriter& Out, const String& Name) {
  uint8_t* room = Out.Room(2 * (Name.size() + 1));
  TdwMemory::WriteUInt16(room, 0, static_cast<uint16_t>(Name.size()));
  for (size_t k = 0; k < Name.size(); ++k)
    TdwMemory::WriteUInt16(room, static_cast<int32_t>(2 * (k + 1)), static_cast<uint16_t>(Name[k]));
}

uint8_t* PutEntry(TJournalWriter& Out, const String& Name, int64_t OldSize, int64_t Pos,
                  int32_t Size) {
  PutName(Out, Name);
  Out.PutInt64(OldSize);
  Out.PutInt64(Pos);
  Out.PutInt32(Size);
  return Size > 0 ? Out.Room(static_cast<size_t>(Size)) : nullptr;
}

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

namespace {

// Writes the entries of a commit section for Batch, in its order: each length it sets, and what
// each write changes: the sectors that differ from what the file holds now (the state the
// sections before left, which their replay makes again), changed sectors a few bytes apart
// together, everything past the file's end (or past a length the batch set); a write over an
// earlier one of the batch is compared with the state the earlier writes leave. A byte no section changed is the same in every state since the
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
  Image.BeginMarks(Batch);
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
    // A write over an earlier one of the batch is compared with what the file holds with the
    // batch's earlier writes laid over it (as the replay of the entries before leaves it): an
    // entry never leaves every sector it covers as the files held them before the batch, so a
    // reader that finds a section's first write of a file in that file knows the writes began.
    const bool over = from < file.WrittenEnd;
    const int64_t compared = std::max(from, std::min(to, file.Size));
    file.WrittenEnd = std::max(file.WrittenEnd, to);
    // Lays the batch's writes before this run, of its file, over Old (the bytes From .. To).
    const auto layEarlierWrites = [&](uint8_t* Old, int64_t From, int64_t To) {
      for (size_t j = 0; j < k; ++j) {
        const TDozHeldWrite& e = writes[j];
        if (e.NewSize >= 0 || e.FileSystem != w.FileSystem || e.Handle != w.Handle) continue;
        const int64_t a = std::max(From, e.Pos);
        const int64_t b = std::min(To, e.Pos + static_cast<int64_t>(e.Size()));
        if (a < b) std::memcpy(Old + (a - From), e.Bytes() + (a - e.Pos), static_cast<size_t>(b - a));
      }
    };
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
      // Mostly the bytes lie in the write compared last.
      const TDozHeldWrite& held = writes[part];
      if (At >= held.Pos && End <= held.Pos + static_cast<int64_t>(held.Size()))
        return std::memcmp(Old, held.Bytes() + (At - held.Pos), static_cast<size_t>(End - At)) != 0;
      return HeldWritesDiffer(writes, part, At, End, Old);
    };
    int64_t changedFrom = -1, changedTo = -1;
    size_t marked = k;  // the first write of the run that may reach the sector compared next
    for (int64_t chunk = from; chunk < compared;) {
      const int64_t chunkEnd = std::min(compared, (chunk / kChunkSize + 1) * kChunkSize);
      // Old holds the chunk from read on as the file holds it, read when first needed: with no
      // earlier write of the batch under the run, a sector the image knows is compared in the
      // image.
      int64_t read = chunkEnd;
      bool known = false;  // with over: the image held the whole chunk
      const auto readChunk = [&](int64_t From) {
        if (read <= From) return true;
        read = From;
        const auto size = static_cast<int32_t>(chunkEnd - From);
        return w.FileSystem->FileRead(w.Handle, From, old + (From - chunk), size) == size;
      };
      if (over) {
        known = Image.Read(*file.Known, chunk, chunkEnd, old);
        if (known) {
          read = chunk;
#ifndef NDEBUG
          const auto length = static_cast<int32_t>(chunkEnd - chunk);
          std::vector<uint8_t> held(static_cast<size_t>(length));
          assert(w.FileSystem->FileRead(w.Handle, chunk, held.data(), length) == length &&
                 std::memcmp(held.data(), old, held.size()) == 0 &&
                 w.FileSystem->GetFileSize(w.Handle) == file.Known->Size);
#endif
        } else if (!readChunk(chunk)) {
          return false;
        }
        layEarlierWrites(old, chunk, chunkEnd);
      }
      for (int64_t at = chunk; at < chunkEnd;) {
        const int64_t sector = at / kSectorSize;
        const int64_t end = std::min(chunkEnd, (sector + 1) * kSectorSize);
        const uint8_t* was = nullptr;  // the bytes at .. end before this run
        bool sectorKnown = known;
        if (!over) {
          if (const uint8_t* held = Image.SectorBytes(*file.Known, sector)) {
            was = held + (at - sector * kSectorSize);
            sectorKnown = true;
          }
        }
        if (was == nullptr) {
          if (!readChunk(at)) return false;
          was = old + (at - chunk);
        }
#ifndef NDEBUG
        if (sectorKnown && !over) {
          std::vector<uint8_t> held(static_cast<size_t>(end - at));
          assert(w.FileSystem->FileRead(w.Handle, at, held.data(), static_cast<int32_t>(held.size())) ==
                     static_cast<int32_t>(held.size()) &&
                 std::memcmp(held.data(), was, held.size()) == 0 &&
                 w.FileSystem->GetFileSize(w.Handle) == file.Known->Size);
        }
#endif
        if (differs(at, end, was)) {
          if (changedFrom >= 0 && at - changedTo > static_cast<int64_t>(kEntryGap)) {
            emit(changedFrom, changedTo);
            changedFrom = -1;
          }
          if (changedFrom < 0) changedFrom = at;
          changedTo = end;
        } else if (sectorKnown && !over && end == std::min(to, (sector + 1) * kSectorSize)) {
          // The run's every byte in a sector the image holds is as it holds it: the image
          // need not take them in again.
          while (writes[marked].Pos + static_cast<int64_t>(writes[marked].Size()) <= at) ++marked;
          for (size_t j = marked; j <= last && writes[j].Pos < end; ++j)
            Image.MarkUnchanged(j, sector);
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

int64_t WriteCommitSection(TdwFileSystem& FileSystem, int32_t Handle, const String& Name,
                           int64_t At, int64_t Run, const String* Owner,
                           const TDozWriteBatch& Batch, TDozFileImage& Image, uint64_t* Sum,
                           bool* Unchanged) {
  assert(!Unchanged || !Owner);
  TJournalWriter out(FileSystem, Handle, TJournalWriter::TAt{At});
  TEntryNames& names = Image.EntryNames(Name);
  int32_t count = 0;
  try {
    if (Owner) PutName(out, *Owner);
    if (!PutChanges(out, names, Batch, count, Image)) return -1;
    // No entry has been put (nothing of the section is written before its Finish).
    if (Unchanged) *Unchanged = count == 0;
    if (Unchanged && *Unchanged) return At;
    if (out.Finish(Run, count, Owner ? kFlushJournalMagicGroup : kFlushJournalMagicCommits)) {
      if (Sum) *Sum = out.Sum();
      return out.SumAt() + static_cast<int64_t>(kSumSize);
    }
  } catch (const std::exception&) {
  }
  return -1;
}

}  // namespace journal
}  // namespace doz
