// DozFlushJournal: the all-or-nothing flush of a table's files: its journal, and its writes.
#include "engine/storage/journal/DozFlushJournal.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "engine/storage/DozChecksum.h"
#include "engine/storage/journal/DozJournalWriter.h"

namespace doz {
namespace journal {
namespace {

// The most bytes one check sums (a run of writes that meet is split beyond it).
constexpr int64_t kMaxCheckBytes = int64_t{1} << 26;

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
}  // namespace journal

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
      syncs.emplace_back(
          [&] { return FileSystem.SyncDirectory(journal::DirectoryOf(JournalName)); });
    written = RunSyncs(syncs, FileSystem.SyncsConcurrently());
  }
  FileSystem.CloseFile(handle);
  return written ? 0 : -3;
}

int16_t WriteFlushJournalTo(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                            const TDozWriteBatch& Batch, int64_t LogLength, bool* Checked) {
  using journal::BufferOf;
  using journal::HeldWritesDiffer;
  using journal::kChunkSize;
  using journal::kEntryGap;
  using journal::kMaxRunBytes;
  using journal::kSectorSize;
  using journal::MakeChecks;
  using journal::PutEntry;
  using journal::PutName;
  using journal::TCheckRun;
  using journal::TEntryNames;
  using journal::TFileChecks;
  using journal::TFlushStateLease;
  using journal::TJournalWriter;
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

int16_t ApplyWriteBatch(const TDozWriteBatch& Batch, bool Sync,
                        const std::function<void()>& AfterWrite,
                        std::vector<std::function<bool()>>* Syncs) {
  using journal::kMaxRunBytes;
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

}  // namespace doz
