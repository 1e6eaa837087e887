// DozCommitRecord: the commit record of a transaction over several tables (see the header).
#include "engine/storage/journal/DozCommitRecord.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozChecksum.h"
#include "engine/storage/journal/DozCommitJournal.h"
#include "engine/storage/journal/DozJournalFormat.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/Streams.h"

namespace doz {

namespace {

constexpr size_t kMagicAt = 0;
constexpr size_t kCountAt = 4;
constexpr size_t kFilesAt = 8;
constexpr size_t kFileTail = 8 + 4;  // after a name: its length, its CRC-32
// A record names a few tables' logs and journals; a count past this is damage.
constexpr int32_t kMostUndoFiles = 4096;
constexpr int32_t kReadChunk = 1 << 16;

// The magics of the journals a record names, which their retirement zeroes.
constexpr uint32_t kRetiredMagics[] = {
    kFlushJournalMagic,          kFlushJournalMagicFnv,         kFlushJournalMagicChecked,
    kFlushJournalMagicCommits,   kFlushJournalMagicLink,        kFlushJournalMagicClosedLink,
    kFlushJournalMagicVoidingLink, kFlushJournalMagicParts};

// True when Bytes are the journal File names with its magic zeroed, in whole or in part: the
// journal retired in place after the commit point (the way a table holding its journal file
// drops it), its retirement on the disk or torn by a power cut.
bool RetiredAsNamed(const std::vector<uint8_t>& Bytes, const TDozUndoFile& File) {
  if (static_cast<int64_t>(Bytes.size()) != File.Size || Bytes.size() < 4) return false;
  for (const uint32_t magic : kRetiredMagics) {
    uint8_t head[4];
    TdwMemory::WriteInt32(head, 0, static_cast<int32_t>(magic));
    bool zeroed = true;
    for (size_t b = 0; b < 4; ++b) zeroed = zeroed && (Bytes[b] == 0 || Bytes[b] == head[b]);
    if (zeroed && Crc32(Crc32(0, head, 4), Bytes.data() + 4, Bytes.size() - 4) == File.Crc)
      return true;
  }
  return false;
}

// True when Bytes are the file File names, as it names it.
bool AsNamed(const std::vector<uint8_t>& Bytes, const TDozUndoFile& File) {
  return static_cast<int64_t>(Bytes.size()) == File.Size &&
         Crc32(0, Bytes.data(), Bytes.size()) == File.Crc;
}

// The records in Directory, by full name.
std::vector<String> RecordsIn(TdwFileSystem& FileSystem, const String& Directory) {
  std::vector<String> names;
  TdwFindFileRec rec;
  const uint32_t files = faAnyFile & ~faDirectory;
  for (bool found = FileSystem.FindFirstFile(Directory + u"*" + kCommitRecordExtension, files, rec);
       found; found = FileSystem.FindNextFile(rec))
    names.push_back(Directory + rec.Name);
  FileSystem.FindFileClose(rec);
  return names;
}

// Reads the entry at Pos of a record whose entries end by Room into File (its name prefixed
// with Directory), Pos then past it; false when none reads there.
bool ReadRecordEntry(const std::vector<uint8_t>& Record, size_t Room, const String& Directory,
                     size_t& Pos, TDozUndoFile& File) {
  const uint8_t* base = Record.data();
  size_t pos = Pos;
  if (pos + 2 > Room) return false;
  const size_t length = TdwMemory::ReadUInt16(base, static_cast<std::ptrdiff_t>(pos));
  pos += 2;
  if (length == 0 || length * 2 + kFileTail > Room - pos) return false;
  String name;
  for (size_t c = 0; c < length; ++c)
    name.push_back(static_cast<char16_t>(
        TdwMemory::ReadUInt16(base, static_cast<std::ptrdiff_t>(pos + 2 * c))));
  pos += length * 2;
  // A name with a directory of its own, or with a character no file name holds (the file
  // system would cut it at a zero and name another file), is no name this engine writes.
  if (name.find(u'/') != String::npos || name.find(u'\\') != String::npos ||
      std::any_of(name.begin(), name.end(), [](char16_t C) { return C < u' '; }))
    return false;
  File.Name = Directory + name;
  File.Size = TdwMemory::ReadInt64(base, static_cast<std::ptrdiff_t>(pos));
  File.Crc = static_cast<uint32_t>(TdwMemory::ReadInt32(base, static_cast<std::ptrdiff_t>(pos + 8)));
  if (File.Size < 0) return false;
  Pos = pos + kFileTail;
  return true;
}

// Reads as many entries as the record's count says, ending by Room, into Out, and End where
// they end; false when its count is none a record holds or an entry does not read.
bool ReadCountedEntries(const std::vector<uint8_t>& File, size_t Room, const String& Directory,
                        std::vector<TDozUndoFile>& Out, size_t& End) {
  const int32_t count = TdwMemory::ReadInt32(File.data(), kCountAt);
  if (count < 0 || count > kMostUndoFiles) return false;
  size_t pos = kFilesAt;
  for (int32_t k = 0; k < count; ++k) {
    TDozUndoFile file;
    if (!ReadRecordEntry(File, Room, Directory, pos, file)) return false;
    Out.push_back(std::move(file));
  }
  End = pos;
  return true;
}

// Reads the entries of a record up to its declared end: Out receives them and End where its
// sum begins. False when the count, an entry or the length does not agree with the file (a
// record cut as it was written never does: it is one write, short or ending in zeros). The
// magic and the sum are not looked at.
bool ReadRecordEntries(const std::vector<uint8_t>& File, const String& Directory,
                       std::vector<TDozUndoFile>& Out, size_t& End) {
  Out.clear();
  if (File.size() < kFilesAt + journal::kSumSize) return false;
  const size_t room = File.size() - journal::kSumSize;
  return ReadCountedEntries(File, room, Directory, Out, End) && End == room;
}

// The sum a record's bytes before End should end with, and the one they end with.
uint64_t RightSum(const std::vector<uint8_t>& File, size_t End) {
  return journal::JournalSum(Crc32(0, File.data(), End), End);
}
uint64_t StoredSum(const std::vector<uint8_t>& File, size_t End) {
  return static_cast<uint64_t>(TdwMemory::ReadInt64(File.data(), static_cast<std::ptrdiff_t>(End)));
}

// Reads a record as it stands: its magic, its entries and its sum all right.
bool ReadRecordAsItStands(const std::vector<uint8_t>& File, const String& Directory,
                          std::vector<TDozUndoFile>& Out) {
  size_t end = 0;
  if (File.size() < kFilesAt + journal::kSumSize ||
      static_cast<uint32_t>(TdwMemory::ReadInt32(File.data(), kMagicAt)) != kCommitRecordMagic ||
      !ReadRecordEntries(File, Directory, Out, end))
    return false;
  return StoredSum(File, end) == RightSum(File, end);
}

}  // namespace

bool DescribeUndoFile(const String& Name, int64_t Size, const TDozUndoFileReader& Read,
                      TDozUndoFile& Out) {
  Out.Name = Name;
  Out.Size = Size;
  Out.Crc = 0;
  if (Size < 0) return false;
  try {
    std::vector<uint8_t> chunk(static_cast<size_t>(kReadChunk));
    for (int64_t at = 0; at < Size;) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(kReadChunk, Size - at));
      if (!Read(at, n, chunk.data())) return false;
      Out.Crc = Crc32(Out.Crc, chunk.data(), static_cast<size_t>(n));
      at += n;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ReadCommitRecord(const std::vector<uint8_t>& File, const String& Directory,
                      std::vector<TDozUndoFile>& Out) {
  if (ReadRecordAsItStands(File, Directory, Out)) return true;
  // A record is never retired in place (it is deleted), so a magic alone hit is only damage:
  // the sum covers the magic with everything after it, and the record is the one written.
  return journal::MagicAloneHit(File.data(), File.size(), kCommitRecordMagic,
                                [&](const std::vector<uint8_t>& Mended) {
                                  return ReadRecordAsItStands(Mended, Directory, Out);
                                });
}

namespace {

// True when File, a record that does not read whole, was damaged after it was written.
bool CommitRecordDamaged(const std::vector<uint8_t>& File) {
  std::vector<TDozUndoFile> named;
  if (ReadCommitRecord(File, String(), named)) return false;
  size_t end = 0;
  if (File.size() < kFilesAt + journal::kSumSize || !ReadRecordEntries(File, String(), named, end))
    return false;
  // Written whole up to its declared end. Cut as it was written, its last bytes are zeros in
  // place of the right ones: a stored sum that is the right one's first bytes followed by zeros
  // (all zeros when the cut came before it). Any other wrong sum, or a wrong magic before the
  // right sum, was damaged after the record was written.
  const uint64_t stored = StoredSum(File, end);
  const uint64_t right = RightSum(File, end);
  for (int kept = 0; kept <= 8; ++kept) {
    const uint64_t mask = kept == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * kept)) - 1;
    if (stored == (right & mask)) return stored == right;
  }
  return true;
}

}  // namespace

String WriteCommitRecord(TdwFileSystem& FileSystem, const String& LeadTable,
                         const std::vector<TDozUndoFile>& Files, bool Sync, bool* Unsynced) {
  if (Unsynced) *Unsynced = false;
  std::vector<uint8_t> bytes(kFilesAt);
  TdwMemory::WriteInt32(bytes.data(), kMagicAt, static_cast<int32_t>(kCommitRecordMagic));
  TdwMemory::WriteInt32(bytes.data(), kCountAt, static_cast<int32_t>(Files.size()));
  for (const TDozUndoFile& file : Files) {
    const String name = journal::BareName(file.Name);
    size_t pos = bytes.size();
    bytes.resize(pos + 2 + name.size() * 2 + kFileTail);
    TdwMemory::WriteUInt16(bytes.data(), static_cast<std::ptrdiff_t>(pos), static_cast<uint16_t>(name.size()));
    pos += 2;
    for (char16_t c : name) {
      TdwMemory::WriteUInt16(bytes.data(), static_cast<std::ptrdiff_t>(pos), static_cast<uint16_t>(c));
      pos += 2;
    }
    TdwMemory::WriteInt64(bytes.data(), static_cast<std::ptrdiff_t>(pos), file.Size);
    TdwMemory::WriteInt32(bytes.data(), static_cast<std::ptrdiff_t>(pos + 8), static_cast<int32_t>(file.Crc));
  }
  const size_t end = bytes.size();
  bytes.resize(end + journal::kSumSize);
  TdwMemory::WriteInt64(bytes.data(), static_cast<std::ptrdiff_t>(end),
                        static_cast<int64_t>(journal::JournalSum(Crc32(0, bytes.data(), end), end)));

  // A name never used before: a record a dead process left stays for the tables it names.
  static const char16_t kHex[] = u"0123456789abcdef";
  String run;
  for (uint64_t v = static_cast<uint64_t>(journal::NextRunNumber()), k = 0; k < 16; ++k, v >>= 4)
    run.insert(run.begin(), kHex[v & 15]);
  const String name = journal::WithExtension(LeadTable, u"-" + run + kCommitRecordExtension);
  if (FileSystem.FileExists(name)) return String();
  const int32_t handle = FileSystem.CreateFile(name);
  if (!TdwFileSystem::IsValidHandle(handle)) return String();
  bool whole = false;
  bool written = false;
  try {
    whole = FileSystem.FileWrite(handle, 0, bytes.data(), static_cast<int32_t>(bytes.size())) ==
            static_cast<int32_t>(bytes.size());
    written = whole && (!Sync || FileSystem.FlushFileBuffers(handle));
  } catch (const std::exception&) {
    written = false;
  }
  FileSystem.CloseFile(handle);
  if (written && (!Sync || FileSystem.SyncDirectory(journal::DirectoryOf(name)))) return name;
  // Not the commit point: it must never be taken for one.
  if (!FileSystem.DeleteFile(name) && FileSystem.FileExists(name) && whole) {
    // Whole and there to stay, it is the commit point all the same (a crash now finds it):
    // one not known to be on the disk.
    if (Unsynced) *Unsynced = true;
    return name;
  }
  if (Sync) FileSystem.SyncDirectory(journal::DirectoryOf(name));
  return String();
}

bool CommitRecordsBeside(TdwFileSystem& FileSystem, const String& Name) {
  TdwFindFileRec rec;
  const bool found = FileSystem.FindFirstFile(
      journal::DirectoryOf(Name) + u"*" + kCommitRecordExtension, faAnyFile & ~faDirectory, rec);
  FileSystem.FindFileClose(rec);
  return found;
}

namespace {

// How long a consumer waits for a record another consumer (or its committer) holds open.
constexpr int32_t kRecordWaitMs = 5000;

// An open file that is closed when the object goes.
struct TOpenFile {
  TOpenFile(TdwFileSystem& FileSystem, const String& Name, int32_t Handle)
      : Fs(FileSystem), Name(Name), Handle(Handle) {}
  ~TOpenFile() {
    if (TdwFileSystem::IsValidHandle(Handle)) Fs.CloseFile(Handle);
  }
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  TdwFileSystem& Fs;
  String Name;
  int32_t Handle;
};

// Opens Name for this process alone: no other handle has it open meanwhile, and no other
// process can make a file of that name while it is held (a new file replaces none held open).
// Invalid with the system's error when it cannot be opened.
int32_t OpenAlone(TdwFileSystem& FileSystem, const String& Name) {
  return FileSystem.OpenFile(Name, rtl::fmOpenReadWrite | rtl::fmShareExclusive);
}

// The bytes of the file Handle has open; false when they cannot be read.
bool ReadThrough(TdwFileSystem& FileSystem, int32_t Handle, std::vector<uint8_t>& Out) {
  try {
    const int64_t size = FileSystem.GetFileSize(Handle);
    if (size < 0 || size >= (int64_t{1} << 31)) return false;
    Out.resize(static_cast<size_t>(size));
    return size == 0 ||
           FileSystem.FileRead(Handle, 0, Out.data(), static_cast<int32_t>(size)) == size;
  } catch (const std::exception&) {
    return false;
  }
}

// Deletes the file Held has open, through its handle where the file system can (the handle then
// closed); by its name otherwise. False when it stays.
bool DeleteHeld(TOpenFile& Held) {
  if (Held.Fs.DeleteOpenFile(Held.Handle, Held.Name)) return true;
  if (Held.Fs.GetLastError() != os::kErrorNotSupported) return false;
  Held.Fs.CloseFile(Held.Handle);
  Held.Handle = -1;
  return Held.Fs.DeleteFile(Held.Name) || !Held.Fs.FileExists(Held.Name);
}

// Reads every entry of a record cut only in its sum (its count and every entry whole, then the
// sum's first bytes and zeros or nothing) into Out; false otherwise.
bool EntriesBeforeItsSum(const std::vector<uint8_t>& File, const String& Directory,
                         std::vector<TDozUndoFile>& Out) {
  Out.clear();
  size_t pos = 0;
  if (File.size() < kFilesAt || !ReadCountedEntries(File, File.size(), Directory, Out, pos))
    return false;
  // What follows is its sum as a cut leaves it (its first bytes, then zeros or nothing): where an
  // entry was misread, it is not.
  const size_t left = File.size() - pos;
  if (left > journal::kSumSize) return false;
  uint8_t right[journal::kSumSize];
  TdwMemory::WriteInt64(right, 0, static_cast<int64_t>(RightSum(File, pos)));
  size_t kept = 0;
  while (kept < left && File[pos + kept] == right[kept]) ++kept;
  return std::all_of(File.begin() + static_cast<std::ptrdiff_t>(pos + kept), File.end(),
                     [](uint8_t B) { return B == 0; });
}

// True when a file beside Record (one that does not read whole) that it names is there retired
// in place since it was named: its bytes as named but for a magic zeroed in whole or in part. A
// committer retires the journals its record names, the first it names first, only after the
// record's sync, and a record cut before its sync goes before any table it names takes new undo
// files (which could be the same bytes); so the record was whole on the disk, and was cut or
// hit since. The record names the file where the CRC-32 of its bytes as named (its magic put
// back) follows its name and an 8-byte length, or follows its length: a byte of the name, of
// the length, or anything before the entry hit (a count, a name's length) still leaves one of
// the two, and the walk from entry to entry is not needed.
bool NamesAFileRetiredSince(TdwFileSystem& FileSystem, const std::vector<uint8_t>& Record,
                            const String& Directory) {
  std::vector<uint8_t> contents;
  TdwFindFileRec rec;
  bool found = false;
  const uint32_t files = faAnyFile & ~faDirectory;
  for (bool more = FileSystem.FindFirstFile(Directory + u"*.tdbj", files, rec); more && !found;
       more = FileSystem.FindNextFile(rec)) {
    const String name = Directory + rec.Name;
    if (rec.Size < 4 || rec.Size > (int64_t{1} << 30) || !FileSystem.FileExists(name) ||
        !journal::ReadWholeFile(FileSystem, name, contents) || contents.size() < 4)
      continue;
    std::vector<uint8_t> nameBytes;
    for (char16_t c : rec.Name) {
      nameBytes.push_back(static_cast<uint8_t>(c & 0xFF));
      nameBytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    uint8_t size[8];
    TdwMemory::WriteInt64(size, 0, static_cast<int64_t>(contents.size()));
    for (const uint32_t magic : kRetiredMagics) {
      uint8_t head[4];
      TdwMemory::WriteInt32(head, 0, static_cast<int32_t>(magic));
      bool zeroed = true, whole = true;
      for (size_t b = 0; b < 4; ++b) {
        zeroed = zeroed && (contents[b] == 0 || contents[b] == head[b]);
        whole = whole && contents[b] == head[b];
      }
      if (!zeroed || whole) continue;
      uint8_t crc[4];
      TdwMemory::WriteInt32(crc, 0, static_cast<int32_t>(Crc32(Crc32(0, head, 4), contents.data() + 4,
                                                                contents.size() - 4)));
      for (size_t at = kFilesAt + 2 + 8; at + 4 <= Record.size() && !found; ++at) {
        if (!std::equal(crc, crc + 4, Record.begin() + static_cast<std::ptrdiff_t>(at))) continue;
        const auto length = Record.begin() + static_cast<std::ptrdiff_t>(at - 8);
        found = std::equal(size, size + 8, length) ||
                (at >= kFilesAt + 2 + 8 + nameBytes.size() && !nameBytes.empty() &&
                 std::equal(nameBytes.begin(), nameBytes.end(),
                            length - static_cast<std::ptrdiff_t>(nameBytes.size())));
      }
      if (found) break;
    }
  }
  FileSystem.FindFileClose(rec);
  return found;
}

}  // namespace

std::function<void(const String& Record)> AfterUndoFilesDescribedForTests;

bool ConsumeCommitRecords(TdwFileSystem& FileSystem, const std::vector<String>& Undo, bool Sync,
                          const String& TableName) {
  if (Undo.empty()) return false;
  const String directory = journal::DirectoryOf(Undo.front());
  const auto fail = [&TableName](const String& Name) {
    RaiseEngineError(2, TableName.empty() ? Name : TableName + u" (" + Name + u")");
  };
  const auto failWrite = [&TableName](const String& Name) {
    RaiseEngineError(3, TableName.empty() ? Name : TableName);
  };
  bool droppedOwn = false;
  for (const String& recordName : RecordsIn(FileSystem, directory)) {
    // A record is consumed once: it is held open by its consumer alone from its reading to its
    // deletion, so that a second process that holds another of its tables waits, then finds it
    // gone (and never deletes a file of the record's name that a later transaction made).
    int32_t handle = OpenAlone(FileSystem, recordName);
    for (const auto deadline = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(kRecordWaitMs);
         !TdwFileSystem::IsValidHandle(handle) &&
         FileSystem.GetLastError() == os::kErrorSharingViolation &&
         std::chrono::steady_clock::now() < deadline;
         handle = OpenAlone(FileSystem, recordName))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!TdwFileSystem::IsValidHandle(handle)) {
      if (!FileSystem.FileExists(recordName)) continue;  // consumed meanwhile
      fail(recordName);
    }
    TOpenFile record(FileSystem, recordName, handle);
    std::vector<uint8_t> bytes;
    if (!ReadThrough(FileSystem, record.Handle, bytes)) fail(recordName);
    std::vector<TDozUndoFile> named;
    if (!ReadCommitRecord(bytes, directory, named)) {
      // Whole up to its end but not as written: damaged since. Which undo files it named, and
      // so which tables keep its transaction, cannot be told; skipped, a table whose undo files
      // the committer had already dropped would keep the transaction while one whose undo files
      // are still there rolls it back.
      if (CommitRecordDamaged(bytes)) fail(recordName);
      // A journal it names retired since proves it was whole on the disk: cut or hit since,
      // it can no longer tell which tables keep the transaction (a table whose journal the
      // committer retired keeps it; one whose undo files are still there would roll it back).
      // Only a table that syncs its files knows its records were synced before that.
      if (Sync && NamesAFileRetiredSince(FileSystem, bytes, directory)) {
        // Harmless only when all its entries still read and the committer had dropped every
        // file they name (deleted, or a journal retired): then no table rolls its part back.
        if (!EntriesBeforeItsSum(bytes, directory, named) ||
            std::any_of(named.begin(), named.end(), [&](const TDozUndoFile& File) {
              std::vector<uint8_t> contents;
              return FileSystem.FileExists(File.Name) &&
                     (!journal::ReadWholeFile(FileSystem, File.Name, contents) ||
                      !RetiredAsNamed(contents, File) || AsNamed(contents, File));
            }))
          fail(recordName);
      }
      // Otherwise cut short before its sync by a committer that is gone (a live one holds it
      // open while it writes it): never a commit point, and every table it names rolls its
      // part back. It goes at once, before any of them takes new undo files: a transaction
      // made again after its roll-back writes the same journal, whose retirement must never
      // be taken for the proof above.
      if (DeleteHeld(record) && Sync) FileSystem.SyncDirectory(directory);
      continue;
    }
    bool ours = false;
    for (const TDozUndoFile& file : named)
      for (const String& own : Undo)
        ours = ours || CompareNames(journal::BareName(file.Name), journal::BareName(own)) == 0;
    if (!ours) continue;
    // The record stands: every undo file still as it names it belongs to its committed
    // transaction. All are read before any goes, each through a handle of this process alone
    // that is kept until it is deleted: a file is deleted only while it is the one described.
    std::vector<std::unique_ptr<TOpenFile>> live;
    std::vector<uint8_t> contents;
    for (const TDozUndoFile& file : named) {
      const int32_t own = OpenAlone(FileSystem, file.Name);
      if (!TdwFileSystem::IsValidHandle(own)) {
        const uint32_t error = FileSystem.GetLastError();
        // Gone: dropped by its committer. Held open by another process: a live session's own
        // file of that name, made after this record's transaction (a dead committer's undo
        // files are open nowhere once its locks are given back).
        if (error == os::kErrorFileNotFound || error == os::kErrorSharingViolation || !FileSystem.FileExists(file.Name))
          continue;
        fail(file.Name);
      }
      auto opened = std::make_unique<TOpenFile>(FileSystem, file.Name, own);
      if (!ReadThrough(FileSystem, own, contents)) fail(file.Name);
      if (AsNamed(contents, file) || RetiredAsNamed(contents, file)) {
        live.push_back(std::move(opened));
      } else if (Sync) {
        // Not as named (nor retired). A table that syncs its files wrote the record synced,
        // and its undo files and their erasure on the disk before and after it: nothing but
        // that erasure (a deletion, or a journal's retirement in place) writes a file the
        // record names between its sync and its going, and the record's going is on the disk
        // before a table it names takes new undo files. So such a file was damaged since, and
        // skipping it would let its table roll its part back while the others keep theirs.
        // The record does not say whether it was synced, nor can a log tell a later log of its
        // name from itself damaged (neither holds a run number or a sum), so the table's own
        // way of writing decides: a table that syncs wrote a synced record, as every table of
        // a database directory does. One that does not (a temporary or throwaway table, a
        // database in one file) may meet a record whose going was lost with a power cut
        // beside a later transaction's undo files of the same names: those are not its, and
        // are left alone.
        fail(file.Name);
      }
    }
    if (AfterUndoFilesDescribedForTests) AfterUndoFilesDescribedForTests(recordName);
    for (const auto& file : live) {
      if (!DeleteHeld(*file)) failWrite(file->Name);
      for (const String& own : Undo)
        droppedOwn = droppedOwn || CompareNames(journal::BareName(file->Name), journal::BareName(own)) == 0;
    }
    live.clear();
    // The record goes only once the erasure of its undo files is on the disk; left, the next
    // writer of one of its tables consumes it.
    if (Sync && !FileSystem.SyncDirectory(directory)) failWrite(recordName);
    if (!DeleteHeld(record)) failWrite(recordName);
    if (Sync && !FileSystem.SyncDirectory(directory)) failWrite(recordName);
  }
  return droppedOwn;
}

}  // namespace doz
