// DozCommitRecord: the commit record of a transaction over several tables (see the header).
#include "engine/storage/DozCommitRecord.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/DozChecksum.h"
#include "engine/storage/DozCommitJournal.h"
#include "engine/storage/DozJournalFormat.h"

namespace doz {

namespace {

constexpr size_t kMagicAt = 0;
constexpr size_t kCountAt = 4;
constexpr size_t kFilesAt = 8;
constexpr size_t kFileTail = 8 + 4;  // after a name: its length, its CRC-32
// A record names a few tables' logs and journals; a count past this is damage.
constexpr int32_t kMostUndoFiles = 4096;
constexpr int32_t kReadChunk = 1 << 16;

// The length and CRC-32 of the file Name as it is now; false when it does not exist or cannot
// be read (Missing tells which).
bool DescribeByName(TdwFileSystem& FileSystem, const String& Name, TDozUndoFile& Out,
                    bool& Missing, std::vector<uint8_t>& Bytes) {
  Missing = !FileSystem.FileExists(Name);
  if (Missing) return false;
  if (!journal::ReadWholeFile(FileSystem, Name, Bytes)) return false;
  Out.Name = Name;
  Out.Size = static_cast<int64_t>(Bytes.size());
  Out.Crc = Crc32(0, Bytes.data(), Bytes.size());
  return true;
}

// True when Bytes are the journal File names with its magic zeroed, in whole or in part: the
// journal retired in place after the commit point (the way a table holding its journal file
// drops it), its retirement on the disk or torn by a power cut.
bool RetiredAsNamed(const std::vector<uint8_t>& Bytes, const TDozUndoFile& File) {
  if (static_cast<int64_t>(Bytes.size()) != File.Size || Bytes.size() < 4) return false;
  for (const uint32_t magic :
       {kFlushJournalMagic, kFlushJournalMagicFnv, kFlushJournalMagicChecked,
        kFlushJournalMagicCommits, kFlushJournalMagicLink, kFlushJournalMagicClosedLink}) {
    uint8_t head[4];
    TdwMemory::WriteInt32(head, 0, static_cast<int32_t>(magic));
    bool zeroed = true;
    for (size_t b = 0; b < 4; ++b) zeroed = zeroed && (Bytes[b] == 0 || Bytes[b] == head[b]);
    if (zeroed && Crc32(Crc32(0, head, 4), Bytes.data() + 4, Bytes.size() - 4) == File.Crc)
      return true;
  }
  return false;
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

// Reads the entries of a record up to its declared end: Out receives them and End where its
// sum begins. False when the count, an entry or the length does not agree with the file (a
// record cut as it was written never does: it is one write, short or ending in zeros). The
// magic and the sum are not looked at.
bool ReadRecordEntries(const std::vector<uint8_t>& File, const String& Directory,
                       std::vector<TDozUndoFile>& Out, size_t& End) {
  Out.clear();
  const size_t size = File.size();
  if (size < kFilesAt + journal::kSumSize) return false;
  const uint8_t* base = File.data();
  const int32_t count = TdwMemory::ReadInt32(base, kCountAt);
  if (count < 0 || count > kMostUndoFiles) return false;
  const size_t room = size - journal::kSumSize;
  size_t pos = kFilesAt;
  for (int32_t k = 0; k < count; ++k) {
    if (pos + 2 > room) return false;
    const size_t length = TdwMemory::ReadUInt16(base, static_cast<std::ptrdiff_t>(pos));
    pos += 2;
    if (length == 0 || length * 2 + kFileTail > room - pos) return false;
    TDozUndoFile file;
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
    file.Name = Directory + name;
    file.Size = TdwMemory::ReadInt64(base, static_cast<std::ptrdiff_t>(pos));
    file.Crc = static_cast<uint32_t>(TdwMemory::ReadInt32(base, static_cast<std::ptrdiff_t>(pos + 8)));
    pos += kFileTail;
    if (file.Size < 0) return false;
    Out.push_back(std::move(file));
  }
  End = pos;
  return pos == room;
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
                         const std::vector<TDozUndoFile>& Files, bool Sync) {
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
  bool written = false;
  try {
    written = FileSystem.FileWrite(handle, 0, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                  static_cast<int32_t>(bytes.size()) &&
              (!Sync || FileSystem.FlushFileBuffers(handle));
  } catch (const std::exception&) {
    written = false;
  }
  FileSystem.CloseFile(handle);
  if (written && (!Sync || FileSystem.SyncDirectory(journal::DirectoryOf(name)))) return name;
  // Not the commit point: it must never be taken for one.
  FileSystem.DeleteFile(name);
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

bool ConsumeCommitRecords(TdwFileSystem& FileSystem, const std::vector<String>& Undo, bool Sync,
                          const String& TableName) {
  if (Undo.empty()) return false;
  const String directory = journal::DirectoryOf(Undo.front());
  const auto fail = [&TableName](const String& Name) {
    RaiseEngineError(2, TableName.empty() ? Name : TableName + u" (" + Name + u")");
  };
  bool droppedOwn = false;
  for (const String& recordName : RecordsIn(FileSystem, directory)) {
    std::vector<uint8_t> bytes;
    if (!journal::ReadWholeFile(FileSystem, recordName, bytes)) fail(recordName);
    std::vector<TDozUndoFile> named;
    if (!ReadCommitRecord(bytes, directory, named)) {
      // Whole up to its end but not as written: damaged since. Which undo files it named, and
      // so which tables keep its transaction, cannot be told; skipped, a table whose undo files
      // the committer had already dropped would keep the transaction while one whose undo files
      // are still there rolls it back.
      if (CommitRecordDamaged(bytes)) fail(recordName);
      // Otherwise cut short before its sync (its committer may still be writing it).
      continue;
    }
    bool ours = false;
    for (const TDozUndoFile& file : named)
      for (const String& own : Undo)
        ours = ours || CompareNames(journal::BareName(file.Name), journal::BareName(own)) == 0;
    if (!ours) continue;
    // The record stands: every undo file still as it names it belongs to its committed
    // transaction. All are read before any goes.
    std::vector<const TDozUndoFile*> live;
    std::vector<uint8_t> contents;
    for (const TDozUndoFile& file : named) {
      TDozUndoFile now;
      bool missing = false;
      if (DescribeByName(FileSystem, file.Name, now, missing, contents)) {
        if ((now.Size == file.Size && now.Crc == file.Crc) || RetiredAsNamed(contents, file)) {
          live.push_back(&file);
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
      } else if (!missing) {
        fail(file.Name);
      }
    }
    for (const TDozUndoFile* file : live) {
      if (!FileSystem.DeleteFile(file->Name) && FileSystem.FileExists(file->Name))
        RaiseEngineError(3, TableName.empty() ? file->Name : TableName);
      for (const String& own : Undo)
        droppedOwn = droppedOwn || CompareNames(journal::BareName(file->Name), journal::BareName(own)) == 0;
    }
    if (Sync && !live.empty() && !FileSystem.SyncDirectory(directory))
      RaiseEngineError(3, TableName.empty() ? recordName : TableName);
    FileSystem.DeleteFile(recordName);
    if (Sync && !FileSystem.SyncDirectory(directory))
      RaiseEngineError(3, TableName.empty() ? recordName : TableName);
  }
  return droppedOwn;
}

}  // namespace doz
