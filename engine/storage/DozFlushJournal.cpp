// DozFlushJournal: the all-or-nothing flush of a table's files.
#include "engine/storage/DozFlushJournal.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/foundation/dwPaths.h"
#include "platform/runtime/Streams.h"

namespace doz {
namespace {

constexpr int32_t kSharedReadWrite = rtl::fmOpenReadWrite | rtl::fmShareDenyNone;
constexpr size_t kHeadSize = 4 + 8 + 4;
constexpr size_t kSumSize = 8;
// The most bytes one journal entry saves, and one write of units that meet carries, when several
// writes of a file are taken together.
constexpr size_t kMaxRunBytes = 256 * 1024;

// The sum of a journal of the first format ("DZJ1"), still read: FNV-1a, a byte at a time.
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ULL;

uint64_t Fnv1a(const uint8_t* Data, size_t Size, uint64_t Sum = kFnvStart) {
  for (size_t i = 0; i < Size; ++i) {
    Sum ^= Data[i];
    Sum *= 0x100000001B3ULL;
  }
  return Sum;
}

// The running CRC-32 of a journal written now ("DZJ2").
uint32_t Crc32(const uint8_t* Data, size_t Size, uint32_t Crc) {
  return static_cast<uint32_t>(crc32_z(Crc, Data, Size));
}

// The stored sum of a "DZJ2" journal: the CRC-32 of the Length bytes before it in the low half,
// Length in the high half.
uint64_t JournalSum(uint32_t Crc, uint64_t Length) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(Length)) << 32) | Crc;
}

String DirectoryOf(const String& Name) {
  String dir, base, ext;
  SplitFileName(Name, dir, base, ext);
  return dir;
}

// Writes a journal to its file as it is made, a block at a time, summing what it wrote: a
// flush holds no second copy of the bytes it saves.
class TJournalWriter {
 public:
  TJournalWriter(TdwFileSystem& FileSystem, int32_t Handle) : FFileSystem(FileSystem), FHandle(Handle) {}
  void PutInt16(uint16_t V) { TdwMemory::WriteUInt16(Room(2), 0, V); }
  void PutInt32(int32_t V) { TdwMemory::WriteInt32(Room(4), 0, V); }
  void PutInt64(int64_t V) { TdwMemory::WriteInt64(Room(8), 0, V); }
  // Room for Size more bytes at the end, to be filled by the caller.
  uint8_t* Room(size_t Size) {
    if (FLength + Size > kBlockSize) Drain();
    // The buffer only grows (zero-filled then); bytes handed out again are not cleared first.
    if (FLength + Size > FBuffer.size()) FBuffer.resize(FLength + Size);
    FLength += Size;
    return FBuffer.data() + FLength - Size;
  }
  // Writes what is buffered and then the sum of everything before it; false when a write failed.
  bool Finish() {
    FCrc = Crc32(FBuffer.data(), FLength, FCrc);
    FSummed = FLength;
    PutInt64(static_cast<int64_t>(JournalSum(FCrc, static_cast<uint64_t>(FPos) + FSummed)));
    Drain();
    return FWritten;
  }
  // The length written.
  int64_t Length() const { return FPos; }

 private:
  static constexpr size_t kBlockSize = 256 * 1024;
  void Drain() {
    if (FLength == 0) return;
    if (FSummed < FLength) FCrc = Crc32(FBuffer.data() + FSummed, FLength - FSummed, FCrc);
    FSummed = 0;
    const auto size = static_cast<int32_t>(FLength);
    FWritten = FWritten && FFileSystem.FileWrite(FHandle, FPos, FBuffer.data(), size) == size;
    FPos += size;
    FLength = 0;
  }
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  int64_t FPos = 0;
  uint32_t FCrc = 0;
  size_t FSummed = 0;  // leading bytes of the buffer already in FSum
  bool FWritten = true;
  std::vector<uint8_t> FBuffer;
  size_t FLength = 0;  // bytes of the buffer in use
};

struct TSaved {
  String Name;
  int64_t OldSize = 0;
  int64_t Pos = 0;
  std::vector<uint8_t> Bytes;
};

// Reads a whole journal; false when it is not one, or not finished. The sum follows the last
// entry; bytes after it (of a longer journal the file held before) are not the journal's.
bool ReadJournal(const std::vector<uint8_t>& File, int64_t& LogLength, std::vector<TSaved>& Out) {
  if (File.size() < kHeadSize + kSumSize) return false;
  const size_t body = File.size() - kSumSize;  // the entries end at the latest here
  const auto magic = static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), 0));
  if (magic != kFlushJournalMagic && magic != kFlushJournalMagicFnv) return false;
  LogLength = TdwMemory::ReadInt64(File.data(), 4);
  const int32_t count = TdwMemory::ReadInt32(File.data(), 12);
  size_t at = kHeadSize;
  const auto fits = [&](size_t Size) { return at <= body && Size <= body - at; };
  for (int32_t i = 0; i < count; ++i) {
    TSaved saved;
    if (!fits(2)) return false;
    const size_t nameLength = TdwMemory::ReadUInt16(File.data(), static_cast<std::ptrdiff_t>(at));
    at += 2;
    if (!fits(nameLength * 2 + 20)) return false;
    for (size_t k = 0; k < nameLength; ++k)
      saved.Name.push_back(static_cast<char16_t>(
          TdwMemory::ReadUInt16(File.data(), static_cast<std::ptrdiff_t>(at + 2 * k))));
    at += nameLength * 2;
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
  const auto sum =
      static_cast<uint64_t>(TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(at)));
  return sum == (magic == kFlushJournalMagicFnv ? Fnv1a(File.data(), at)
                                                : JournalSum(Crc32(File.data(), at, 0), at));
}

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

}  // namespace

String DozFlushJournalFileName(const String& TableName) {
  String dir, base, ext;
  SplitFileName(TableName, dir, base, ext);
  return dir + base + u".tdbj";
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
  std::vector<char> results(Syncs.size(), 0);
  std::vector<std::thread> threads;
  threads.reserve(Syncs.size() - 1);
  try {
    for (size_t k = 1; k < Syncs.size(); ++k)
      threads.emplace_back([&, k] { results[k] = Syncs[k]() ? 1 : 0; });
  } catch (const std::system_error&) {
    // No thread to be had: the rest run here, one after the other.
    for (size_t k = threads.size() + 1; k < Syncs.size(); ++k) results[k] = Syncs[k]() ? 1 : 0;
  }
  results[0] = Syncs[0]() ? 1 : 0;
  for (std::thread& t : threads) t.join();
  return std::all_of(results.begin(), results.end(), [](char r) { return r != 0; });
}

int16_t WriteFlushJournalTo(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                            const TDozWriteBatch& Batch, int64_t LogLength) {
  TJournalWriter out(FileSystem, Handle);
  bool written = true;
  try {
    out.PutInt32(static_cast<int32_t>(kFlushJournalMagic));
    out.PutInt64(LogLength);
    // One entry per write, except that writes of one file that follow each other in the batch
    // and meet in the file share one entry (the flush writes a file's units in their order):
    // fewer, longer reads of the old bytes.
    struct TEntry {
      const TDozHeldWrite* Write;  // the first write of the entry
      int64_t OldSize, From, To;   // the old bytes saved: From .. To (none when To <= From)
    };
    std::vector<TEntry> entries;
    // The length each file has on the disk now, before any write of the batch.
    std::map<std::pair<TdwFileSystem*, int32_t>, int64_t> oldSizes;
    for (const TDozHeldWrite& w : Batch.Writes) {
      const auto key = std::make_pair(w.FileSystem, w.Handle);
      auto found = oldSizes.find(key);
      if (found == oldSizes.end())
        found = oldSizes.emplace(key, w.FileSystem->GetFileSize(w.Handle)).first;
      const int64_t oldSize = found->second;
      // A write saves the old bytes it covers; a cut saves what it cuts off.
      const int64_t from = w.NewSize >= 0 ? w.NewSize : w.Pos;
      const int64_t to =
          std::min(oldSize, w.NewSize >= 0 ? oldSize : w.Pos + static_cast<int64_t>(w.Size()));
      if (!entries.empty()) {
        TEntry& last = entries.back();
        if (w.NewSize < 0 && last.Write->NewSize < 0 && last.Write->FileSystem == w.FileSystem &&
            last.Write->Handle == w.Handle && last.To == from && to > from &&
            to - last.From <= static_cast<int64_t>(kMaxRunBytes)) {
          last.To = to;
          continue;
        }
      }
      entries.push_back({&w, oldSize, from, to});
    }
    out.PutInt32(static_cast<int32_t>(entries.size()));
    for (const TEntry& e : entries) {
      const TDozHeldWrite& w = *e.Write;
      const auto oldLength = static_cast<int32_t>(std::max<int64_t>(0, e.To - e.From));
      // Files beside the journal are named without their directory, so that a directory moved
      // or copied after a crash still recovers.
      String name = w.FileName;
      String dir, base, ext;
      SplitFileName(name, dir, base, ext);
      if (CompareNames(dir, DirectoryOf(JournalName)) == 0) name = base + ext;
      out.PutInt16(static_cast<uint16_t>(name.size()));
      for (char16_t c : name) out.PutInt16(static_cast<uint16_t>(c));
      out.PutInt64(e.OldSize);
      out.PutInt64(e.From);
      out.PutInt32(oldLength);
      if (oldLength > 0 &&
          w.FileSystem->FileRead(w.Handle, e.From, out.Room(static_cast<size_t>(oldLength)),
                                 oldLength) != oldLength) {
        written = false;
        break;
      }
    }
    // The tail of a longer journal the file held stays behind the sum: the reader stops at the
    // sum, and the file's length stays as it is (no change of it to write through).
    written = written && out.Finish();
  } catch (const std::exception&) {
    written = false;
  }
  return written ? 0 : -3;
}

int16_t ApplyWriteBatch(const TDozWriteBatch& Batch, bool Sync,
                        const std::function<void()>& AfterWrite) {
  std::set<std::pair<TdwFileSystem*, int32_t>> touched;
  // Writes of one file that follow each other in the batch and meet in the file go out as one
  // write (of at most kMaxRunBytes), through one buffer: a write of the system per run, not per
  // unit.
  std::vector<uint8_t> run;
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
        const uint8_t* data = w.Bytes();
        if (last > k) {
          run.resize(bytes);
          size_t at = 0;
          for (size_t j = k; j <= last; ++j) {
            std::copy(writes[j].Bytes(), writes[j].Bytes() + writes[j].Size(), run.data() + at);
            at += writes[j].Size();
          }
          data = run.data();
          k = last;
        }
        const auto size = static_cast<int32_t>(bytes);
        if (w.FileSystem->FileWrite(w.Handle, w.Pos, data, size) != size) return -3;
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
    String dir, base, ext;
    SplitFileName(name, dir, base, ext);
    const String path = dir.empty() ? DirectoryOf(JournalName) + name : name;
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

bool RetireFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, bool Sync) {
  const uint8_t none[4] = {0, 0, 0, 0};
  try {
    if (FileSystem.FileWrite(Handle, 0, none, 4) != 4) return false;
    return !Sync || FileSystem.FlushFileBuffers(Handle);
  } catch (const std::exception&) {
    return false;
  }
}

int64_t PutBackFlushJournal(TdwFileSystem& FileSystem, const String& JournalName, bool Sync) {
  std::vector<uint8_t> file;
  int64_t logLength = -1;
  std::vector<TSaved> saved;
  if (!ReadWholeFile(FileSystem, JournalName, file) || !ReadJournal(file, logLength, saved))
    RaiseEngineError(2, JournalName);
  PutBack(FileSystem, JournalName, saved, Sync);
  return logLength;
}

TDozJournalRecovery RecoverFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                                        const String& LogName, bool Sync) {
  if (!FileSystem.FileExists(JournalName)) return TDozJournalRecovery::None;
  std::vector<uint8_t> file;
  int64_t logLength = -1;
  std::vector<TSaved> saved;
  const bool whole = ReadWholeFile(FileSystem, JournalName, file) &&
                     ReadJournal(file, logLength, saved);
  const bool restore = whole && (logLength < 0 || FileSystem.FileExists(LogName));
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
  return restore ? TDozJournalRecovery::Restored : TDozJournalRecovery::Dropped;
}

}  // namespace doz
