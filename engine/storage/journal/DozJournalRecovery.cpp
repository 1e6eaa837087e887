// DozJournalRecovery: putting back and replaying the journals a flush or commit left behind.
#include "engine/storage/journal/DozJournalRecovery.h"

#include <algorithm>
#include <exception>
#include <map>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozChecksum.h"
#include "engine/storage/journal/DozGroupJournal.h"
#include "engine/storage/DozRedoLog.h"

namespace doz {
namespace journal {
namespace {

// True when the files hold everything Checks (at least one) say their flush left in them.
bool ChecksHold(TdwFileSystem& FileSystem, const String& JournalName,
                const std::vector<TCheck>& Checks) {
  if (Checks.empty()) return false;
  std::map<String, std::vector<const TCheck*>> byFile;
  for (const TCheck& c : Checks) byFile[c.Name].push_back(&c);
  std::vector<uint8_t> bytes;
  for (const auto& [name, checks] : byFile) {
    const String path = EntryPath(JournalName, name);
    if (!FileSystem.FileExists(path)) return false;
    const int32_t handle = FileSystem.OpenFile(path, kSharedReadWrite);
    if (!TdwFileSystem::IsValidHandle(handle)) return false;
    bool hold = true;
    try {
      const int64_t size = FileSystem.GetFileSize(handle);
      for (const TCheck* c : checks) {
        if (!(hold = size == c->NewSize)) break;
        if (c->Size == 0) continue;
        bytes.resize(static_cast<size_t>(c->Size));
        hold = FileSystem.FileRead(handle, c->Pos, bytes.data(), c->Size) == c->Size &&
               Crc32(0, bytes.data(), bytes.size()) == c->Crc;
        if (!hold) break;
      }
    } catch (const std::exception&) {
      hold = false;
    }
    FileSystem.CloseFile(handle);
    if (!hold) return false;
  }
  return true;
}

// The entries of the commits the journal JournalName (read as File) holds: its own run of
// commit sections, or its table's sections of the closed commits of its link's run (Linked
// tells whether it holds a link). The sections found. Raises EDozEngine 2 naming TableName when
// a link's run cannot be read whole.
int32_t ReadCommitRun(TdwFileSystem& FileSystem, const String& JournalName,
                      const std::vector<uint8_t>& File, std::vector<TRedo>& Out,
                      const String& TableName, TDozVoidedLog& Voided, bool* Linked = nullptr) {
  if (Linked) *Linked = false;
  Voided = TDozVoidedLog();
  const int32_t sections = ReadCommitSections(File, Out);
  if (sections > 0) return sections;
  int32_t linked = 0;
  const bool link =
      ReadGroupLinkedSections(FileSystem, JournalName, File, Out, linked, TableName, &Voided);
  if (Linked) *Linked = link;
  return linked;
}

// A journal file that does not read as it stands but whose magic alone was hit gets its magic
// back (MendJournalMagic): it is the journal it was written as. Zeros over part of a magic are
// also what a retirement torn by a power cut leaves, and that journal read again finds its files
// as it leaves them (it was retired only once they were synced, and nothing else wrote them
// before the retirement was on the disk). Zeros after a magic's first bytes are left as they are
// (MagicAloneHit): a head torn over a retired journal leaves them.
void MendHitMagic(std::vector<uint8_t>& File) {
  int64_t logLength = -1;
  std::vector<TSaved> saved;
  std::vector<TRedo> redo;
  if (!ReadJournal(File, logLength, saved) && ReadCommitSections(File, redo) == 0)
    MendJournalMagic(File);
}

// Puts the saved bytes back, then each file's old length.
void PutBack(TdwFileSystem& FileSystem, const String& JournalName,
             const std::vector<TSaved>& Saved, bool Sync) {
  std::map<String, int64_t> oldSizes;
  std::vector<String> order;
  for (const TSaved& s : Saved)
    if (oldSizes.emplace(s.Name, s.OldSize).second) order.push_back(s.Name);
  for (const String& name : order) {
    const String path = EntryPath(JournalName, name);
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

void DropVoidedLog(TdwFileSystem& FileSystem, const String& LogName, const TDozVoidedLog& Log,
                   bool Sync, const String& TableName) {
  if (!Log.Voids || LogName.empty()) return;
  if (FileSystem.FileExists(LogName)) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(FileSystem, LogName, bytes))
      RaiseEngineError(2, (TableName.empty() ? LogName : TableName) + u", " + LogName);
    const bool named = static_cast<int64_t>(bytes.size()) == Log.Size &&
                       Crc32(0, bytes.data(), bytes.size()) == Log.Crc;
    if (!named && bytes.size() > static_cast<size_t>(kRedoLogHeaderSize))
      RaiseEngineError(2, (TableName.empty() ? LogName : TableName) + u", " + LogName);
    if (!FileSystem.DeleteFile(LogName) && FileSystem.FileExists(LogName))
      RaiseEngineError(3, LogName);
  }
  // Also when it is gone already: its erasure may not be on the disk yet.
  if (Sync && !FileSystem.SyncDirectory(DirectoryOf(LogName))) RaiseEngineError(3, LogName);
}

void Replay(TdwFileSystem& FileSystem, const String& JournalName, const std::vector<TRedo>& Redo,
            bool Sync) {
  std::map<String, int32_t> handles;
  const String* failed = nullptr;
  try {
    for (const TRedo& r : Redo) {
      auto found = handles.find(r.Name);
      if (found == handles.end()) {
        const int32_t handle = FileSystem.OpenFile(EntryPath(JournalName, r.Name), kSharedReadWrite);
        if (!TdwFileSystem::IsValidHandle(handle)) {
          failed = &r.Name;
          break;
        }
        found = handles.emplace(r.Name, handle).first;
      }
      const auto size = static_cast<int32_t>(r.Bytes.size());
      if (r.NewSize >= 0)
        FileSystem.SetFileSize(found->second, r.NewSize);
      else if (size > 0 && FileSystem.FileWrite(found->second, r.Pos, r.Bytes.data(), size) != size)
        failed = &r.Name;
      if (failed) break;
    }
    for (const auto& [name, handle] : handles)
      if (!failed && Sync && !FileSystem.FlushFileBuffers(handle)) failed = &name;
  } catch (const std::exception&) {
    if (!failed) failed = &JournalName;
  }
  for (const auto& [name, handle] : handles) FileSystem.CloseFile(handle);
  if (failed) RaiseEngineError(3, *failed);
}

}  // namespace journal

int64_t PutBackFlushJournal(TdwFileSystem& FileSystem, const String& JournalName, bool Sync,
                            const String& LogName) {
  using journal::PutBack;
  using journal::ReadCommitRun;
  using journal::ReadJournal;
  using journal::ReadWholeFile;
  using journal::Replay;
  using journal::TRedo;
  using journal::TSaved;
  std::vector<uint8_t> file;
  int64_t logLength = -1;
  std::vector<TSaved> saved;
  if (!ReadWholeFile(FileSystem, JournalName, file)) RaiseEngineError(2, JournalName);
  // Retired (its magic zeros) by a group checkpoint that synced its files and then failed over
  // another table: it puts nothing back.
  if (file.size() >= 4 && std::all_of(file.begin(), file.begin() + 4, [](uint8_t B) { return B == 0; }))
    return -1;
  journal::MendHitMagic(file);
  std::vector<TRedo> redo;
  bool linked = false;
  TDozVoidedLog voided;
  if (ReadCommitRun(FileSystem, JournalName, file, redo, String(), voided, &linked) > 0 || linked) {
    Replay(FileSystem, JournalName, redo, Sync);
    journal::DropVoidedLog(FileSystem, LogName, voided, Sync, String());
    return -1;
  }
  if (!ReadJournal(file, logLength, saved)) RaiseEngineError(2, JournalName);
  PutBack(FileSystem, JournalName, saved, Sync);
  return logLength;
}

TDozJournalRecovery RecoverFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                                        const String& LogName, bool Sync,
                                        const String& TableName) {
  using journal::ChecksHold;
  using journal::kSharedReadWrite;
  using journal::PutBack;
  using journal::ReadCommitRun;
  using journal::ReadJournal;
  using journal::ReadWholeFile;
  using journal::Replay;
  using journal::TCheck;
  using journal::TRedo;
  using journal::TSaved;
  if (!FileSystem.FileExists(JournalName)) return TDozJournalRecovery::None;
  std::vector<uint8_t> file;
  int64_t logLength = -1;
  std::vector<TSaved> saved;
  std::vector<TCheck> checks;
  std::vector<TRedo> redo;
  // A journal that exists but cannot be read (no handle to be had, an I/O error) may be the
  // only record of a committed transaction: it stays, and the open fails.
  if (!ReadWholeFile(FileSystem, JournalName, file))
    RaiseEngineError(2, TableName.empty() ? JournalName : TableName);
  journal::MendHitMagic(file);
  constexpr bool read = true;
  // A run of commit sections: their commits stand, whatever their writes had reached. A link
  // stands for its table's sections of a group's run.
  TDozVoidedLog voided;
  const bool replay =
      read && ReadCommitRun(FileSystem, JournalName, file, redo, TableName, voided) > 0;
  if (replay) {
    Replay(FileSystem, JournalName, redo, Sync);
    journal::DropVoidedLog(FileSystem, LogName, voided, Sync, TableName);
  }
  const bool whole = read && !replay && ReadJournal(file, logLength, saved, &checks);
  const bool restore = whole && (logLength < 0 || FileSystem.FileExists(LogName)) &&
                       !ChecksHold(FileSystem, JournalName, checks);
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
  if (Sync) FileSystem.SyncDirectory(journal::DirectoryOf(JournalName));
  return restore || replay ? TDozJournalRecovery::Restored : TDozJournalRecovery::Dropped;
}

}  // namespace doz
