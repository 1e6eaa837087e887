// DozBaseTable: transactions. While the session's isolation level is not tilNone every write
// of a table is appended to its redo log after the change is made; commit erases the log,
// roll-back replays it backwards through the ordinary record writes, and a log a dead session
// left behind is rolled back at the next set-up or by the session that finds it dead.
//
// Write-ahead order: the log's actions stay in memory until the table flushes; a flush saves
// what its page writes overwrite in the flush journal and syncs it (with the directory when the
// journal or the log is new), then writes the actions and syncs the log, then writes the pages
// and syncs the files (all at once), and retires the journal in place (in a transaction it
// stays live until the commit retires it); the file is written again by the next flush, and
// goes before the write lock does. So the files hold exactly the changes of the actions the
// log holds, also after a kill or a power cut in the middle of a flush (the journal puts the
// flush back and cuts the log to match). A commit is the erasing of the log after its last
// flush, or, when the log never got its file, the sync of its section in the commit journal
// (replayed when found; the files those sections wrote are synced at the journal's checkpoint).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/dwPaths.h"
#include "engine/storage/DozBaseTable.h"
#include "engine/storage/journal/DozCommitRecord.h"
#include "engine/storage/DozFTIndex.h"
#include "engine/storage/journal/DozFlushJournal.h"
#include "engine/storage/journal/DozGroupJournal.h"
#include "engine/storage/DozIndexFile.h"
#include "engine/storage/journal/DozJournalFormat.h"

namespace doz {

namespace {

using journal::DirectoryOf;

// How long a dead writer's files may stay open after its locks were given back.
constexpr int32_t kDeadWriterFileWaitMs = 2000;

// The length of the commit journal past which the next commit makes a checkpoint first.
constexpr int64_t kCommitJournalBound = int64_t{4} << 20;

// Windows error number of an open refused by another handle's sharing mode.
constexpr uint32_t kSharingViolation = 32;

}  // namespace

std::unique_ptr<TDozRedoLog> TDozBaseTable::MakeRedoLog() {
  return std::make_unique<TDozRedoLog>(*GetIndexFileSystem(tikUser), GetRedoLogName(), FLevel,
                                       IsRelFile, GetRecordSize());
}

String TDozBaseTable::FlushJournalName() {
  if (FFileSystem && FServices.DatabaseType() == dbtDbDirectory) return DirectoryTableNames().FlushJournalName;
  return DozFlushJournalFileName(GetRedoLogName());
}

String TDozBaseTable::FlushJournalDirectory() {
  if (FFileSystem && FServices.DatabaseType() == dbtDbDirectory)
    return DirectoryTableNames().FlushJournalDirectory;
  return DirectoryOf(FlushJournalName());
}

int16_t TDozBaseTable::StartRedoLog() {
  // A commit in doubt is decided by the next open alone: nothing is written before it.
  if (FCommitInDoubt) return Fail(3, {FStdName});
  // A dead session's log must be rolled back before this session's log takes its name, also
  // when another session found it dead and could not roll it back itself: a new log would
  // overwrite it and make the dead transaction's changes permanent.
  if (GetActive() && !Temporary && FServices.IsolationLevel() != tilNone && !FRedoLog &&
      !FRollingBack && FSetUp && DeadLeftoversExist())
    FRecoveryPending = true;
  const int16_t recovered = RecoverIfHijacked();
  if (recovered < 0) return recovered;
  if (!GetActive() || Temporary || FServices.IsolationLevel() == tilNone || FRedoLog ||
      FRollingBack)
    return 0;
  // Changes made before the transaction are not its own: they reach the files in a flush of
  // their own, so that no journal of the transaction holds them and no roll-back undoes them.
  if (FlushFiles(false) < 0) return -3;
  // The log's file is made by the first flush that needs it.
  FRedoLog = MakeRedoLog();
  FRedoLog->NewInMemory();
  FRedoLogDurable = false;
  return 0;
}

bool TDozBaseTable::SyncsFiles() const {
  return !FThrowaway && !Temporary && FServices.DatabaseType() == dbtDbDirectory && FFileSystem;
}

int16_t TDozBaseTable::FlushFiles(bool Commit, bool WriteBack) {
  // The indexes a fill put off are built first: no flush writes a record an index lacks (while
  // the table holds none, as at a transaction's first write lock, they lack nothing).
  if (!FFillIndexes.empty() && FDataFile && !FRollingBack && GetRecordCount() != 0 &&
      EndAppendFill() < 0)
    return -3;
  TDozTableLocking::MutexGuard section(FLocking);
  if (!FDataFile || FRollingBack) return 0;
  const bool updateDirs = !WriteBack && ((FRights & kRightsDeepFlush) != 0 ||
                                         FFlushCounter >= kFlushesPerDirectoryUpdate);
  const auto failed = [this] {
    FServices.SetLastError(3, {FStdName});
    FLocking.SetWriteError(3);
    return int16_t{-3};
  };
  if (FCommitInDoubt) return failed();
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  const bool sync = SyncsFiles();
  // A commit record a commit of this table left goes before the table takes new undo files.
  if (!SettleOwedRecord()) return failed();
  // A flush whose writes failed part of the way is put back first (the journal it kept), so
  // that its writes can be tried again with this one's.
  if (FTornFlush) {
    const String journal = FlushJournalName();
    try {
      const int64_t logLength = PutBackFlushJournal(fs, journal, sync, RedoLogFileName());
      if (FRedoLog && logLength >= 0 && FRedoLog->Unwrite(logLength) != 0) return failed();
      fs.DeleteFile(journal);
      FJournalKept = false;
      FJournalLive = false;
      FTornFlush = false;
    } catch (const EDozEngine&) {
      return failed();
    }
  }
  // Writes that could not be made before come first, in their order.
  const bool heldBefore = !FHeldBatch.Writes.empty();
  TDozWriteBatch batch = std::move(FHeldBatch);
  FHeldBatch = TDozWriteBatch();
  if (batch.Writes.empty()) batch.Writes.swap(FSpareWrites);  // the last flush's room
  bool flushed = CaptureFlushes(batch);
  const bool logged = FRedoLog && FRedoLog->HasPending();
  // The commits before, whose files are not synced yet, reach the disk before this flush writes
  // anything or uses the journal file: its journal would end their run.
  if ((!batch.Writes.empty() || logged || FSyncDeferred) && !SettleCommitJournal()) {
    batch.Keep();
    FHeldBatch = std::move(batch);
    return failed();
  }
  // A work table nobody relies on yet: its writes go straight out, synced when the deferral ends.
  if (FSyncDeferred && !logged) {
    if (!batch.Writes.empty() && TdwFileSystem::IsValidHandle(FJournalHandle) &&
        !SettlePendingRetirement(fs, FJournalHandle))
      flushed = false;
    for (const TDozHeldWrite& w : batch.Writes) FUnsyncedFiles.emplace(w.FileSystem, w.Handle);
    if (ApplyWriteBatch(batch, false) < 0) flushed = false;
    batch.Writes.clear();
  }
  // Write-backs of a table held for writing share one journal and leave their syncs to the
  // next other flush; any other flush ends them, and so do a transaction and a cut the shared
  // journal cannot save (before this flush journals on its own). A transaction's write-backs
  // (the spills of a transaction larger than the cache) share one journal of their own, which
  // also cuts its log back: any other flush of the transaction (its commit's too) is the last
  // of them.
  const bool sharing = sync && !FSyncDeferred && !FTornFlush && HoldsTableForWriting() &&
                       (WriteBack || !FWriteBackCover.Empty()) && (FRedoLog || !Commit) &&
                       !FWriteBackCover.CutsBelowBase(batch);
  if (sharing) {
    if (WriteBackShared(batch, !WriteBack) < 0) flushed = false;
  } else if (FRedoLog && !FWriteBackCover.Empty() && heldBefore) {
    // A transaction's write-back whose writes failed part of the way is written again under its
    // journal before its files are synced with the log (which holds its actions); one that
    // cannot be (with a cut below what the journal saves) fails the flush, and the journal puts
    // the files back at the next flush or open.
    batch.Keep();
    FHeldBatch = std::move(batch);
    flushed = false;
  } else if (!FWriteBackCover.Empty() && !EndSharedJournal()) {
    // Their files could not be synced: their journal stays, and this flush's writes wait.
    batch.Keep();
    FHeldBatch = std::move(batch);
    flushed = false;
  } else if (!batch.Writes.empty() || logged) {
    const String journal = FlushJournalName();
    const String dir = DirectoryOf(journal);
    int16_t written = 0;
    // A transaction whose log never reached its file commits through the journal alone: its
    // retirement on the disk is the commit point, and a cut before puts back the files as they
    // were before the transaction. Otherwise the log's file is made before the journal, so that one directory
    // sync names both.
    const bool journalOnly =
        Commit && FRedoLog && !FRedoLog->HasFile() && !batch.Writes.empty();
    const bool withLog = FRedoLog && !journalOnly;
    if (withLog && !FRedoLog->HasFile()) {
      ForgetNoLeftovers();
      if (FRedoLog->MakeFile() != 0) written = -3;
    }
    // The undo of the batch's page writes: the journal, with its bytes and its name on the disk,
    // and the name of a new log with it. The journal file stays from one flush to the next while
    // this session holds the write lock (its name needs no further directory sync).
    if (written == 0 && !batch.Writes.empty()) {
      const bool created = OpenKeptJournal(fs, journal);
      // A commit's journal tells what its files hold after it, so that the commit stands
      // once they are synced.
      FJournalChecked = false;
      written = TdwFileSystem::IsValidHandle(FJournalHandle)
                    ? WriteFlushJournalTo(fs, FJournalHandle, journal, batch,
                                          withLog ? FRedoLog->WrittenSize() : -1,
                                          journalOnly && !FCommitByRecord ? &FJournalChecked
                                                                          : nullptr)
                    : int16_t{-3};
      // Written part of the way, it may already pass for a journal: it is retired below.
      FJournalLive = FJournalLive || TdwFileSystem::IsValidHandle(FJournalHandle);
      if (written == 0 && sync) {
        std::vector<std::function<bool()>> syncs{
            [&] { return fs.FlushFileBuffers(FJournalHandle); }};
        if (created || (withLog && !FRedoLogDurable))
          syncs.emplace_back([&] { return fs.SyncDirectory(dir); });
        if (!RunSyncs(syncs, fs.SyncsConcurrently())) written = -3;
      }
      // On the disk, this journal stands for the one before, whose retirement may be unsynced.
      if (written == 0 && sync) ForgetPendingRetirement(fs, FJournalHandle);
      if (written == 0 && withLog) FRedoLogDurable = true;
    } else if (written == 0 && sync && withLog && !FRedoLogDurable) {
      written = fs.SyncDirectory(dir) ? int16_t{0} : int16_t{-3};
      if (written == 0) FRedoLogDurable = true;
    }
    if (written == 0) FlushStep("journal");
    // The actions that undo the batch are on the disk before any of its writes, and after the
    // journal that cuts them off again should the writes not finish.
    if (written == 0 && withLog) {
      if (logged) written = FRedoLog->WritePending(sync);
      if (written == 0) FlushStep("log");
    }
    if (written == 0) {
      written = ApplyWriteBatch(batch, sync, [this] { FlushStep("write"); });
      if (written == 0) {
        FlushStep("files");
        // Outside a transaction the flush is over: its journal is retired (not synced: a
        // journal whose flush finished puts back only a state the files held before it, and
        // the next flush writes it anew, synced, before it writes anything). One that can be
        // neither retired nor deleted would put the flush back at the next open or lock: the
        // flush failed.
        if (!FRedoLog && !RetireFlushJournal(false)) written = -3;
        FlushStep("done");
      } else {
        // Torn: the files go back as they were (now, or at the next flush when that fails
        // too), and the writes are tried again with the next flush.
        FTornFlush = true;
        batch.Keep();  // the units may change before the next flush
        FHeldBatch = std::move(batch);
        CloseFlushJournal();
        try {
          const int64_t logLength = PutBackFlushJournal(fs, journal, sync, RedoLogFileName());
          if (!FRedoLog || logLength < 0 || FRedoLog->Unwrite(logLength) == 0) {
            fs.DeleteFile(journal);
            FJournalKept = false;
            FJournalLive = false;
            FTornFlush = false;
          }
        } catch (const EDozEngine&) {
          // The journal stays for the next flush, or the next open.
        }
      }
    } else {
      // Nothing of the batch was written: a journal written part of the way is no use.
      if (!batch.Writes.empty()) RetireFlushJournal(false);
      batch.Keep();  // the units may change before the next flush
      FHeldBatch = std::move(batch);
    }
    if (written < 0) flushed = false;
  }
  batch.Writes.clear();  // lets the cached units it wrote from go
  if (batch.Writes.capacity() > FSpareWrites.capacity()) FSpareWrites.swap(batch.Writes);
  // Another session may write as soon as this one gives its lock back: the journal file goes
  // before, and stays between flushes only while the table is this session's to write (a
  // commit's journal goes after it is retired).
  if (!Commit && !HoldsTableForWriting()) ReleaseFlushJournal();
  if (!flushed) return failed();
  return EndFlush(updateDirs, WriteBack);
}

int16_t TDozBaseTable::EndFlush(bool UpdateDirs, bool WriteBack) {
  try {
    if (UpdateDirs) {
      FDataFile->UpdateDir();
      if (FBlob && FBlob->IsOpen()) FBlob->UpdateDir();
      if (FMemo && FMemo->IsOpen()) FMemo->UpdateDir();
      FlushIndexes(true);
    }
  } catch (const std::exception&) {
    FServices.SetLastError(3, {FStdName});
    FLocking.SetWriteError(3);
    return -3;
  }
  if (!WriteBack) FFlushCounter = UpdateDirs ? 0 : FFlushCounter + 1;
  FLocking.SetWriteError(0);
  return 0;
}

int16_t TDozBaseTable::WriteBackShared(TDozWriteBatch& Batch, bool End) {
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  const String journal = FlushJournalName();
  int16_t written = 0;
  if (!Batch.Writes.empty() && !FWriteBackCover.Covers(Batch)) {
    // The journal grows by a part holding the old bytes of what the write-backs have not
    // changed yet: a part torn as it is written leaves the parts before it whole, so the files
    // they wrote need no sync first.
    // A transaction's log gets its file with the journal's first part (one directory sync names
    // both); the journal cuts it back to its length then, as it puts the files back as they were.
    if (FRedoLog && FWriteBackCover.Empty()) {
      if (!FRedoLog->HasFile()) {
        ForgetNoLeftovers();
        if (FRedoLog->MakeFile() != 0) written = -3;
      }
      FWriteBackCover.SetLogLength(FRedoLog->WrittenSize());
    }
    const bool created = written == 0 && OpenKeptJournal(fs, journal);
    if (written == 0) {
      FJournalChecked = false;
      written = TdwFileSystem::IsValidHandle(FJournalHandle)
                    ? ExtendFlushJournal(fs, FJournalHandle, journal, Batch, FWriteBackCover)
                    : int16_t{-3};
      // Written part of the way, it may already pass for a journal.
      FJournalLive = FJournalLive || TdwFileSystem::IsValidHandle(FJournalHandle);
    }
    if (written == 0) {
      const String dir = DirectoryOf(journal);
      std::vector<std::function<bool()>> syncs{
          [&] { return fs.FlushFileBuffers(FJournalHandle); }};
      if (created || (FRedoLog && !FRedoLogDurable))
        syncs.emplace_back([&] { return fs.SyncDirectory(dir); });
      if (!RunSyncs(syncs, fs.SyncsConcurrently())) written = -3;
    }
    if (written == 0) ForgetPendingRetirement(fs, FJournalHandle);
    if (written == 0 && FRedoLog) FRedoLogDurable = true;
    if (written < 0 && FWriteBackFiles.empty()) {
      // The files hold on the disk what the last write-back left: the journal, torn or not
      // on the disk, goes, and the next write-back begins one anew.
      FWriteBackCover.Clear();
      RetireFlushJournal(false);
    }
    if (written == 0) FlushStep("journal");
  }
  // A transaction's actions that undo the writes go before them, unsynced as they are: until
  // the write-backs end, the journal puts the files back and cuts the log off before them.
  if (written == 0 && FRedoLog && FRedoLog->HasFile() && FRedoLog->HasPending() &&
      (End || !Batch.Writes.empty())) {
    written = FRedoLog->WritePending(false);
    if (written == 0) FlushStep("log");
  }
  if (written == 0 && !Batch.Writes.empty()) {
    const TDozHeldWrite* last = nullptr;
    for (const TDozHeldWrite& w : Batch.Writes) {
      if (last == nullptr || last->FileSystem != w.FileSystem || last->Handle != w.Handle ||
          &static_cast<const String&>(last->FileName) != &static_cast<const String&>(w.FileName))
        FWriteBackFiles.emplace(w.FileSystem, w.Handle, static_cast<const String&>(w.FileName));
      last = &w;
    }
    written = ApplyWriteBatch(Batch, false, [this] { FlushStep("write"); });
  }
  if (written < 0) {
    // The journal undoes what reached the files; the writes are tried again by the next flush.
    Batch.Keep();  // the units may change before the next flush
    FHeldBatch = std::move(Batch);
    return -3;
  }
  if (!End) return 0;
  // The end of the write-backs: what they and this flush wrote reaches the disk, and their
  // journal is no journal any more.
  if (!EndSharedJournal()) return -3;
  FlushStep("done");
  return 0;
}

bool TDozBaseTable::EndSharedJournal() {
  if (!SyncWriteBackFiles()) return false;
  FWriteBackCover.Clear();
  // A transaction's stays live: it puts the files and the log back to a state they held
  // together, as the journal of a flush does, until the transaction's next flush or its end.
  if (FRedoLog) return true;
  // Written through: left on the disk it would put back every write-back it covers.
  RetireFlushJournal(true);
  return true;
}

void TDozBaseTable::AddWriteBackSyncs(std::set<std::tuple<TdwFileSystem*, int32_t, String>>& Files,
                                     std::vector<std::function<bool()>>& Also) {
  // In a transaction the log, which undoes their writes without the journal, goes with them.
  if (FRedoLog && FRedoLog->HasFile() && !FWriteBackCover.Empty())
    Also.emplace_back([this] { return FRedoLog->Sync() == 0; });
  Files.insert(FWriteBackFiles.begin(), FWriteBackFiles.end());
}

bool TDozBaseTable::SyncWriteBackFiles() {
  std::set<std::tuple<TdwFileSystem*, int32_t, String>> files;
  std::vector<std::function<bool()>> log;
  AddWriteBackSyncs(files, log);
  if (!SyncWrittenFiles(files, log)) return false;
  FWriteBackFiles.clear();
  return true;
}

void TDozBaseTable::EndSpills(const std::vector<TDozBaseTable*>& Tables) {
  std::set<std::tuple<TdwFileSystem*, int32_t, String>> files;
  std::vector<std::function<bool()>> logs;
  std::vector<TDozBaseTable*> spilled;
  // A table whose write-back failed part of the way ends them with its commit's flush, which
  // writes them again first.
  for (TDozBaseTable* table : Tables)
    if (table != nullptr && table->FRedoLog && !table->FWriteBackCover.Empty() &&
        table->FHeldBatch.Writes.empty() &&
        std::find(spilled.begin(), spilled.end(), table) == spilled.end()) {
      spilled.push_back(table);
      table->AddWriteBackSyncs(files, logs);
    }
  // When a sync fails each table's own flush tries again (and fails its commit).
  if (spilled.empty() || !SyncWrittenFiles(files, logs)) return;
  // Each journal stays live, as EndSharedJournal keeps a transaction's.
  for (TDozBaseTable* table : spilled) {
    TDozTableLocking::MutexGuard section(table->FLocking);
    table->FWriteBackFiles.clear();
    table->FWriteBackCover.Clear();
  }
}

int16_t TDozBaseTable::EndWriteBacks() {
  return FWriteBackCover.Empty() ? int16_t{0} : FlushFiles(false);
}

int16_t TDozBaseTable::EndDeferredSyncing() {
  const int16_t result = FlushFiles(false);
  FSyncDeferred = false;
  std::set<std::pair<TdwFileSystem*, int32_t>> files;
  files.swap(FUnsyncedFiles);
  const std::vector<TDozIndexNo> indexes = std::move(FUnsyncedIndexes);
  FUnsyncedIndexes.clear();
  const bool directory = std::exchange(FUnsyncedDirectory, false);
  if (result < 0 || !SyncsFiles()) return result;
  // The built indexes' pages go to their files here; each file is then synced once, however
  // often it was written, and all of them, with the directory that names the files made, at
  // once: none relies on another, and all are on the disk before this answers (and so before
  // the old table's files go).
  std::map<std::pair<TdwFileSystem*, int32_t>, String> named;  // each file once, with its name
  for (const auto& file : files) named.emplace(file, FStdName);
  for (const TDozIndexNo no : indexes) {
    TDozIndexFile* index = GetIndexFile(no);
    if (index == nullptr) continue;
    try {
      if (!CheckIndexOpen(no, false)) return Fail(3, {index->FileName()});
      index->Storage().Flush();
      const auto file = index->Storage().FileToSync();
      if (file.first != nullptr) named[file] = index->FileName();
    } catch (const std::exception&) {
      return Fail(3, {index->FileName()});
    }
  }
  std::vector<String> names;
  std::vector<std::function<bool()>> syncs;
  bool concurrently = true;
  for (const auto& [file, name] : named) {
    names.push_back(name);
    syncs.emplace_back([fs = file.first, h = file.second] { return fs->FlushFileBuffers(h); });
    concurrently = concurrently && file.first->SyncsConcurrently();
  }
  TdwFileSystem* fs = GetIndexFileSystem(tikUser);
  const String dir = DirectoryOf(FFileName);
  if (directory && fs != nullptr) {
    names.push_back(FStdName);
    syncs.emplace_back([fs, &dir] { return fs->SyncDirectory(dir); });
    concurrently = concurrently && fs->SyncsConcurrently();
  }
  std::vector<char> synced(syncs.size(), 0);
  std::vector<std::function<bool()>> runs;
  for (size_t k = 0; k < syncs.size(); ++k)
    runs.emplace_back([&, k] { return (synced[k] = syncs[k]() ? 1 : 0) != 0; });
  if (RunSyncs(runs, concurrently)) return 0;
  // The first that failed names the failure: a file of the table, a built index, or the table.
  size_t failed = 0;
  while (failed + 1 < names.size() && synced[failed] != 0) ++failed;
  return Fail(3, {names.empty() ? FStdName : names[failed]});
}

int16_t TDozBaseTable::StartDeferredWriteBack() {
  if (!FSyncDeferred || !SyncsFiles()) return 0;
  const int16_t flushed = FlushFiles(false);
  for (const auto& [fileSystem, handle] : FUnsyncedFiles) fileSystem->StartWriteBack(handle);
  return flushed;
}

bool TDozBaseTable::TakesIndexSync(TDozIndexNo IndexNo, bool MadeFile) {
  if (!FSyncDeferred) return false;
  // A file made meanwhile is named by the directory, synced at the end with the rest.
  if (MadeFile) FUnsyncedDirectory = true;
  if (std::find(FUnsyncedIndexes.begin(), FUnsyncedIndexes.end(), IndexNo) == FUnsyncedIndexes.end())
    FUnsyncedIndexes.push_back(IndexNo);
  return true;
}

int16_t TDozBaseTable::SyncFilesAndDirectory() {
  const bool sync = SyncsFiles();
  TdwFileSystem* fs = sync ? GetIndexFileSystem(tikUser) : nullptr;
  const String dir = DirectoryOf(FFileName);
  if (fs && !fs->SyncDirectory(dir)) return Fail(3, {FStdName});
  if (FlushFiles(false) < 0) return -3;
  // The files of the commits before reach the disk too (their checkpoint).
  if (!SettleCommitJournal()) return Fail(3, {FStdName});
  // The journal file goes, so that the directory's sync makes the flush final (a retired
  // journal's retirement is not written through).
  if (!FRedoLog) ReleaseFlushJournal();
  if (fs && !fs->SyncDirectory(dir)) return Fail(3, {FStdName});
  return 0;
}

bool TDozBaseTable::OpenKeptJournal(TdwFileSystem& FileSystem, const String& Journal) {
  if (TdwFileSystem::IsValidHandle(FJournalHandle)) return false;
  FJournalHandle = FileSystem.CreateFile(Journal);
  FJournalKept = TdwFileSystem::IsValidHandle(FJournalHandle);
  FJournalName = Journal;
  return FJournalKept;
}

bool TDozBaseTable::SettleCommitJournal() {
  if (!FCommitJournal) return true;
  {
    std::lock_guard<std::mutex> section(FCommitJournal->Lock());
    if (FTornFlush || FCommitJournal->Checkpoint()) return true;
  }
  // Its sections stay on the disk for a replay, which comes before anything else is written.
  FTornFlush = true;
  CloseFlushJournal();
  return false;
}

void TDozBaseTable::CloseLedGroup() {
  // The others linked to it are checkpointed first (and commit through a group of their own
  // next).
  if (!FLedGroup) return;
  FLedGroup->Close();
  FLedGroup.reset();
}

void TDozBaseTable::CloseFlushJournal() {
  const bool deleted = std::exchange(FJournalDeleted, false);
  if (!TdwFileSystem::IsValidHandle(FJournalHandle)) {
    CloseLedGroup();
    return;
  }
  // Live commit sections are made final first (a torn flush's journal stays as it is).
  if (FCommitJournal && !FTornFlush) SettleCommitJournal();
  FCommitJournal.reset();
  // The group file this table made goes with its journal.
  CloseLedGroup();
  if (!TdwFileSystem::IsValidHandle(FJournalHandle)) return;
  // A retirement left unsynced is made final while the handle is there to sync it.
  SettlePendingRetirement(*GetIndexFileSystem(tikUser), FJournalHandle);
  GetIndexFileSystem(tikUser)->CloseFile(FJournalHandle);
  FJournalHandle = -1;
  FNoLeftoversUnder = -1;
  // A journal file closed and not deleted stays for whoever writes the table next.
  if (!deleted) ForgetNoLeftovers();
}

void TDozBaseTable::ForgetNoLeftovers() {
  if (TDozLockFile* lockFile = FLocking.LockFile()) lockFile->ForgetWritersMark();
}

void TDozBaseTable::DropFlushJournal() {
  SettleCommitJournal();
  if (!FJournalKept || FTornFlush) {
    CloseFlushJournal();
    return;
  }
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  // A retirement left unsynced is made final before the file goes: its deletion is not synced,
  // and the next writer may change the files without a journal over this one.
  if (TdwFileSystem::IsValidHandle(FJournalHandle)) SettlePendingRetirement(fs, FJournalHandle);
  // The name it was made under (the table may have been renamed since).
  const String journal = FJournalName.empty() ? FlushJournalName() : FJournalName;
  // Through its own handle: no second open of the file (and of its lock companion) to delete it.
  const bool deleted =
      TdwFileSystem::IsValidHandle(FJournalHandle) && fs.DeleteOpenFile(FJournalHandle, journal);
  if (!deleted) {
    CloseFlushJournal();
    fs.DeleteFile(journal);
  }
  FJournalDeleted = deleted;
  CloseFlushJournal();
  FJournalKept = false;
  FJournalLive = false;
}

void TDozBaseTable::EraseFlushJournal() {
  const bool kept = FJournalKept && !FTornFlush;
  DropFlushJournal();
  if (kept && SyncsFiles())
    GetIndexFileSystem(tikUser)->SyncDirectory(FlushJournalDirectory());
}

bool TDozBaseTable::RetireFlushJournal(bool Sync) {
  const bool sync = Sync && SyncsFiles();
  if (!FJournalLive || FTornFlush) {
    if (sync && TdwFileSystem::IsValidHandle(FJournalHandle))
      return SettlePendingRetirement(*GetIndexFileSystem(tikUser), FJournalHandle);
    return true;
  }
  if (TdwFileSystem::IsValidHandle(FJournalHandle) &&
      doz::RetireFlushJournal(*GetIndexFileSystem(tikUser), FJournalHandle, sync)) {
    FJournalLive = false;
    if (sync) ForgetPendingRetirement(*GetIndexFileSystem(tikUser), FJournalHandle);
    return true;
  }
  // The file cannot be written: it goes instead, for good when asked.
  const bool kept = FJournalKept;
  const String journal = FJournalName.empty() ? FlushJournalName() : FJournalName;
  DropFlushJournal();
  // Neither retired nor gone, it still undoes its flush.
  if (GetIndexFileSystem(tikUser)->FileExists(journal)) return false;
  if (kept && sync) return GetIndexFileSystem(tikUser)->SyncDirectory(DirectoryOf(journal));
  return true;
}

void TDozBaseTable::RetireCommitJournal() {
  if (!FJournalChecked || !SyncsFiles() || FTornFlush || !FJournalLive) {
    RetireFlushJournal(true);
    return;
  }
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  if (TdwFileSystem::IsValidHandle(FJournalHandle) &&
      doz::RetireFlushJournal(fs, FJournalHandle, false)) {
    FJournalLive = false;
    NotePendingRetirement(fs, FJournalHandle);
    return;
  }
  RetireFlushJournal(true);  // the file cannot be written: erased, with its directory synced
}

void TDozBaseTable::ReleaseFlushJournal() {
  if (!TdwFileSystem::IsValidHandle(FJournalHandle)) {
    CloseLedGroup();
    return;
  }
  // The write-backs' journal goes only once their files are on the disk. When they cannot be
  // synced it stays, closed, for whoever opens the table next to put back.
  if (!FWriteBackCover.Empty() && !EndSharedJournal()) {
    CloseFlushJournal();
    FJournalKept = false;
    FJournalLive = false;
    FWriteBackCover.Clear();
    FWriteBackFiles.clear();
    return;
  }
  DropFlushJournal();
}

bool TDozBaseTable::ForeignJournalExists() {
  // The journal file this session keeps open lies there only while no other session can write.
  if (TdwFileSystem::IsValidHandle(FJournalHandle)) return false;
  return GetIndexFileSystem(tikUser)->FileExists(FlushJournalName());
}

bool TDozBaseTable::HoldsTableForWriting() const {
  return !FLocking.LockFile() || FLocking.UnlockAction() == tltWrite;
}

void TDozBaseTable::DropCachedState() {
  if (!GetActive()) return;
  FDataFile->Invalidate();
  UpdateIndexes();
  if (FMemo && FMemo->IsOpen()) FMemo->Update();
  if (FBlob && FBlob->IsOpen()) FBlob->Update();
  for (auto& index : FFullTextIndexes)
    if (index && index->IsOpen()) index->Update();
}

void TDozBaseTable::RecoverTornFlush(bool Wait) {
  TdwFileSystem* fs = FFileSystem ? GetIndexFileSystem(tikUser) : nullptr;
  if (!fs || GetReadOnly() || FRedoLog) return;
  const String journal = FlushJournalName();
  // A commit record that names the table is consumed before the table is written again.
  if (!ForeignJournalExists() && !CommitRecordsBeside(*fs, journal)) return;
  // Nobody else writes while the write lock is held: a journal found then is a dead writer's.
  if (FLocking.BeginWrite(Wait) < 0) return;
  struct Release {
    TDozTableLocking& L;
    ~Release() { L.EndWrite(); }
  } release{FLocking};
  // Before the data file is open the level is not known yet: the log has one of its names.
  String logName = RedoLogFileName();
  for (const auto& [level, isRel] : {std::pair{6, false}, std::pair{2, false}, std::pair{2, true}})
    if (!fs->FileExists(logName)) logName = DozRedoLogFileName(GetRedoLogName(), level, isRel);
  // A journal or log still held by a dying writer could be neither read nor cut: it would be
  // taken for an unfinished one and dropped.
  if (!WaitForDeadWriterFiles(logName)) return;
  // A commit record naming them: the dead writer's transaction committed in every table.
  if (DropCommittedUndo(logName)) return;
  if (!fs->FileExists(journal)) return;
  const TDozJournalRecovery found =
      RecoverFlushJournal(*fs, journal, logName, SyncsFiles(), FFileName);
  if (found == TDozJournalRecovery::Restored) DropCachedState();
  // This session's own torn flush (a roll-back that could not finish) is put back too.
  if (FTornFlush && !fs->FileExists(journal)) FTornFlush = false;
}

void TDozBaseTable::LogModification(TDozTableActionKind Kind, int32_t RecordNo,
                                    const TDozBlobDataList& Blobs, const uint8_t* RecBuffer) {
  if (Temporary || FRollingBack || FServices.IsolationLevel() == tilNone || !FRedoLog) return;
  switch (Kind) {
    case takInsert:
      FRedoLog->LogInsert(RecordNo);
      break;
    case takUpdate:
      FRedoLog->LogUpdate(RecordNo, RecBuffer, Blobs);
      break;
    case takDelete:
      FRedoLog->LogDelete(RecordNo, RecBuffer, Blobs);
      break;
    default:
      return;
  }
  if (AfterLogAppendForTests) AfterLogAppendForTests();
}

// ---- commits made together ----
// A commit through the journal alone is one round of syncs: its section appended to the
// table's commit journal, with what it writes, and synced (the commit point: found after a
// power cut or a kill, a whole section is replayed); the files are then written without a sync,
// and synced at the journal's next checkpoint. The tables of one transaction sync their
// sections in one round, each table keeping its own order, so a transaction that wrote several
// tables waits for one round, not one per table.

bool TDozBaseTable::CommitsThroughJournalAlone() const {
  return FRedoLog && !FRedoLog->HasFile() && FDataFile && !FRollingBack && SyncsFiles() &&
         !FSyncDeferred && !FTornFlush && !FRecordOwed && FWriteBackCover.Empty() &&
         FHeldBatch.Writes.empty();
}

bool TDozBaseTable::CommitsThroughGroupAfterFlushes() const {
  return FRedoLog && FRedoLog->HasFile() && FRedoLogDurable && FDataFile && !FRollingBack &&
         SyncsFiles() && !FSyncDeferred && !FTornFlush && !FRecordOwed &&
         FWriteBackCover.Empty() && FHeldBatch.Writes.empty();
}

bool TDozBaseTable::DescribeLogFile(TDozUndoFile& Out) {
  if (!FRedoLog || !FRedoLog->HasFile()) return false;
  TDozRedoLog& log = *FRedoLog;
  return DescribeUndoFile(
      log.FileName(), log.FileSize(),
      [&log](int64_t Pos, int32_t Count, uint8_t* Data) { return log.ReadFileBytes(Pos, Count, Data); },
      Out);
}

bool TDozBaseTable::CaptureFlushes(TDozWriteBatch& Batch) {
  TDozWriteBatch* outer = SetFlushCapture(&Batch);
  bool captured = true;
  try {
    if (FDataFile->Flush() < 0) captured = false;
    if (FBlob && FBlob->IsOpen()) FBlob->Flush();
    if (FMemo && FMemo->IsOpen()) FMemo->Flush();
    if (FlushIndexes(false) < 0) captured = false;
  } catch (const std::exception&) {
    captured = false;
  }
  SetFlushCapture(outer);
  return captured;
}

bool TDozBaseTable::TakeCommitBatch(TGroupCommit& Commit) {
  Commit.UpdateDirs =
      (FRights & kRightsDeepFlush) != 0 || FFlushCounter >= kFlushesPerDirectoryUpdate;
  TDozWriteBatch& batch = Commit.Batch;
  batch.Writes.swap(FSpareWrites);  // the last flush's room
  // A transaction flushed whole before its commit still needs its section: that its commit
  // closed is what voids its log.
  bool taken = CaptureFlushes(batch) && (!batch.Writes.empty() || Commit.Voids.Voids);
  if (taken) {
    TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
    const String journal = FlushJournalName();
    Commit.NewJournal = OpenKeptJournal(fs, journal);
    taken = TdwFileSystem::IsValidHandle(FJournalHandle);
    if (taken && !FCommitJournal)
      FCommitJournal = std::make_unique<TDozCommitJournal>(fs, FJournalHandle, journal);
  }
  if (taken) {
    Commit.Section = std::unique_lock<std::mutex>(FCommitJournal->Lock());
    // A journal of an earlier flush the file holds is over (its flush finished): what this
    // commit writes there takes its place.
    FJournalLive = false;
  } else {
    // Nothing of the batch is written: an ordinary commit writes it (or fails as it would).
    HoldGroupBatch(Commit);
  }
  return taken;
}

bool TDozBaseTable::WriteGroupJournal(TGroupCommit& Commit,
                                      std::vector<std::function<bool()>>& Syncs) {
  if (!TakeCommitBatch(Commit)) return false;
  // A link to a group goes once the table has left it.
  bool written = !FCommitJournal->Group() || FCommitJournal->Checkpoint();
  written =
      written && (FCommitJournal->End() < kCommitJournalBound || FCommitJournal->Checkpoint());
  Commit.AtStart = FCommitJournal->End() == 0;
  // A commit that changes nothing the files hold (a record written again as it was) has no
  // commit point to sync; one whose journal file is new still syncs its directory with a section.
  const int16_t appended =
      written ? FCommitJournal->Append(Commit.Batch, !Commit.NewJournal && !Commit.Voids.Voids)
              : int16_t{-3};
  if (appended < 0) {
    HoldGroupBatch(Commit);
    return false;
  }
  if (appended > 0) return true;
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  Syncs.emplace_back([&fs, h = FJournalHandle] { return fs.FlushFileBuffers(h); });
  if (Commit.NewJournal)
    Syncs.emplace_back(
        [&fs, dir = FlushJournalDirectory()] { return fs.SyncDirectory(dir); });
  return true;
}

bool TDozBaseTable::WriteGroupFiles(TGroupCommit& Commit, bool Synced,
                                    std::vector<std::function<bool()>>& /*Syncs*/) {
  TDozWriteBatch& batch = Commit.Batch;
  if (!Synced) {
    // The section is not on the disk: nothing of the batch may be written yet. The ordinary
    // commit makes the checkpoint first, which ends the run with this section.
    HoldGroupBatch(Commit);
    return false;
  }
  // On the disk, a section at the file's start stands for the journal before, whose retirement
  // may be unsynced.
  if (Commit.AtStart) ForgetPendingRetirement(*GetIndexFileSystem(tikUser), FJournalHandle);
  FlushStep("journal");
  const bool applied = ApplyWriteBatch(batch, false, [this] { FlushStep("write"); }) == 0;
  if (applied) FCommitJournal->NoteWritten(batch);
  Commit.Section.unlock();
  if (applied) return true;
  // Torn after its commit point: the ordinary commit replays the journal (this section with
  // the others, or through its link its sections in the group file, which the group keeps for
  // that) and writes the batch again.
  FTornFlush = true;
  HoldGroupBatch(Commit);
  // Committed all the same: the table ends it owing its writes, never as a failed commit (its
  // section is replayed whatever the next flush does).
  Commit.Torn = true;
  if (const std::shared_ptr<TDozGroupJournal>& group = FCommitJournal->Group()) {
    // The caller holds the group's lock: the journal closes once it is given back.
    group->Abandon(*FCommitJournal);
  } else {
    CloseFlushJournal();
  }
  return false;
}

void TDozBaseTable::HoldGroupBatch(TGroupCommit& Commit) {
  if (Commit.Section.owns_lock()) Commit.Section.unlock();
  FHeldBatch = std::move(Commit.Batch);
  Commit.Batch = TDozWriteBatch();
  // The units may change before that flush.
  if (!Commit.UnderGroupLock) FHeldBatch.Keep();
}

std::shared_ptr<TDozGroupJournal> TDozBaseTable::GroupFor(const std::vector<TDozBaseTable*>& Tables,
                                                          bool& Created) {
  Created = false;
  if (Tables.empty()) return nullptr;
  TdwFileSystem* fs = Tables.front()->GetIndexFileSystem(tikUser);
  const String dir = Tables.front()->FlushJournalDirectory();
  std::shared_ptr<TDozGroupJournal> linked;
  for (TDozBaseTable* table : Tables) {
    if (table->GetIndexFileSystem(tikUser) != fs ||
        CompareNames(table->FlushJournalDirectory(), dir) != 0)
      return nullptr;
    if (!linked && table->FCommitJournal) {
      std::lock_guard<std::mutex> section(table->FCommitJournal->Lock());
      const auto& group = table->FCommitJournal->Group();
      if (group && !group->Closed()) linked = group;
    }
  }
  if (linked) return linked;
  if (Tables.size() < 2) return nullptr;
  // The group file is named after the first table whose own is free: one a dead process left,
  // still linked from a table not opened since, stays for that table's replay.
  for (TDozBaseTable* lead : Tables) {
    if (!lead->FLedGroup || lead->FLedGroup->Closed())
      lead->FLedGroup =
          TDozGroupJournal::Open(*fs, DozGroupJournalFileName(lead->FFileName), Created);
    if (lead->FLedGroup) return lead->FLedGroup;
  }
  return nullptr;
}

bool TDozBaseTable::JoinGroupCommit(TGroupCommit& Commit,
                                    const std::shared_ptr<TDozGroupJournal>& Group) {
  // Flushed before its commit: its flushes' writes and its log are on the disk (the log rolls
  // them back until the commit point), and its link, which takes the place of the last flush's
  // journal, voids the log from the commit point on.
  Commit.Voids = TDozVoidedLog();
  if (FRedoLog && FRedoLog->HasFile()) {
    TDozUndoFile log;
    if (!CommitsThroughGroupAfterFlushes() || !DescribeLogFile(log)) return false;
    Commit.Voids = {true, log.Size, log.Crc};
  }
  if (!TakeCommitBatch(Commit)) return false;
  // The link to the group takes the place of the journal the file held.
  if (FCommitJournal->JoinGroup(Group)) return true;
  HoldGroupBatch(Commit);
  return false;
}

void TDozBaseTable::EndTornGroupWrite() {
  CloseFlushJournal();
}

bool TDozBaseTable::RetireGroupJournal(TGroupCommit& Commit, bool /*Synced*/,
                                       std::vector<std::function<bool()>>& /*Syncs*/) {
  TDozWriteBatch& batch = Commit.Batch;
  FlushStep("files");
  FlushStep("done");
  batch.Writes.clear();  // lets the cached units it wrote from go
  if (batch.Writes.capacity() > FSpareWrites.capacity()) FSpareWrites.swap(batch.Writes);
  // A log the link voids goes now; its erasure reaches the disk at the link's checkpoint
  // (before the link), which also deletes it when it could not go here.
  if (Commit.Voids.Voids && FRedoLog) {
    FlushStep("voided");
    FRedoLog->Erase();
  }
  FRedoLog.reset();
  return true;
}

int16_t TDozBaseTable::EndGroupCommit(TGroupCommit& Commit, bool /*Synced*/) {
  const int16_t ended = EndFlush(Commit.UpdateDirs, false);
  if (!HoldsTableForWriting()) ReleaseFlushJournal();
  return ended;
}

int16_t TDozBaseTable::CommitTogether(const std::vector<TDozBaseTable*>& Tables) {
  // Whatever failed in the commit is answered by it, not again by the next write lock.
  AnsweredWriteErrors answered(Tables);
  int16_t result = 0;
  const auto note = [&result](int16_t Done) {
    if (Done < 0 && result == 0) result = Done;
  };
  struct TEntry {
    explicit TEntry(TDozBaseTable& T) : Table(T), Section(T.FLocking) {}
    TDozBaseTable& Table;
    TDozTableLocking::MutexGuard Section;  // held from the first round to the last
    TGroupCommit Commit;
    bool Grouped = true;
    std::atomic<bool> Synced{true};
  };
  // A fill's put-off indexes are built before any table takes its commit batch; when one cannot
  // be, nothing commits.
  for (TDozBaseTable* table : Tables)
    if (table != nullptr && !table->FFillIndexes.empty())
      if (const int16_t built = table->EndAppendFill(); built < 0) return built;
  // A transaction's spills reach the disk first, every table's files and log in one round: each
  // such table then commits as one flushed before its commit.
  EndSpills(Tables);
  // One commit point for the transaction whatever path each table takes: when any table that
  // changed cannot commit through the journal alone, every one commits through a commit
  // record, never one after the other.
  std::vector<TDozBaseTable*> unique;
  std::vector<TDozBaseTable*> changed;
  bool journalAlone = true;
  {
    std::set<TDozBaseTable*> seen;
    for (TDozBaseTable* table : Tables) {
      if (table == nullptr || !seen.insert(table).second) continue;
      unique.push_back(table);
      if (!table->HasTransactionChanges()) continue;
      changed.push_back(table);
      journalAlone = journalAlone && (table->CommitsThroughJournalAlone() ||
                                      table->CommitsThroughGroupAfterFlushes());
    }
  }
  const auto byRecord = [&] {
    int16_t done = CommitByRecord(changed);
    // The tables that changed nothing end their transactions as ever.
    for (TDozBaseTable* table : unique)
      if (std::find(changed.begin(), changed.end(), table) == changed.end()) {
        const int16_t alone = table->CommitAlone();
        if (done == 0) done = alone;
      }
    return done;
  };
  if (changed.size() > 1 && !journalAlone) return byRecord();
  // A table flushed before the commit goes through a group file only (its link voids its
  // log), never through its own journal.
  std::vector<std::unique_ptr<TEntry>> group;
  for (TDozBaseTable* table : unique) {
    if (table->CommitsThroughJournalAlone() ||
        (changed.size() > 1 && table->CommitsThroughGroupAfterFlushes()))
      group.push_back(std::make_unique<TEntry>(*table));
    else
      note(table->CommitAlone());
  }
  // One round: each grouped table's step, its syncs started as soon as the step has asked for
  // them (the next table's step runs while they do), and the round's end waits for all of them;
  // a table learns whether its own syncs all succeeded. A table whose step fails leaves the
  // group.
  // The first round goes on with each table's next step (its file writes) as soon as that
  // table's own syncs are over, while the later tables' syncs still run.
  using TStep = bool (TDozBaseTable::*)(TGroupCommit&, bool, std::vector<std::function<bool()>>&);
  const auto round = [&group](const std::function<bool(TEntry&, std::vector<std::function<bool()>>&)>& Step,
                              TStep Next) {
    TDozSyncRound syncs;
    std::vector<std::pair<TEntry*, size_t>> started;
    for (auto& entry : group) {
      TEntry& e = *entry;
      if (!e.Grouped) continue;
      std::vector<std::function<bool()>> own;
      if (!Step(e, own)) {
        e.Grouped = false;
        continue;
      }
      e.Synced = true;
      bool concurrently = e.Table.GetIndexFileSystem(tikUser)->SyncsConcurrently();
      for (const TDozHeldWrite& w : e.Commit.Batch.Writes)
        concurrently = concurrently && w.FileSystem->SyncsConcurrently();
      for (auto& sync : own)
        sync = [&e, sync = std::move(sync)] {
          if (sync()) return true;
          e.Synced = false;
          return false;
        };
      started.emplace_back(&e, syncs.Add(own, concurrently));
    }
    if (Next != nullptr) {
      for (const auto& [e, mark] : started) {
        syncs.WaitFor(mark);
        std::vector<std::function<bool()>> none;  // the next steps ask for no sync
        if (!(e->Table.*Next)(e->Commit, e->Synced, none)) e->Grouped = false;
      }
    }
    syncs.Wait();
  };
  const auto step = [](TStep Step) {
    return [Step](TEntry& E, std::vector<std::function<bool()>>& Syncs) {
      return (E.Table.*Step)(E.Commit, E.Synced, Syncs);
    };
  };
  std::vector<TDozBaseTable*> tables;
  for (auto& entry : group) tables.push_back(&entry->Table);
  bool madeGroupFile = false;
  const std::shared_ptr<TDozGroupJournal> shared = GroupFor(tables, madeGroupFile);
  // No group file to be had (a dead process's still linked, tables in two directories): the
  // tables would commit one after the other.
  if (!shared && changed.size() > 1) {
    group.clear();  // their locks' sections go first
    return byRecord();
  }
  // A table left out of the group before the commit point leaves the whole commit to a record.
  bool leftOut = false;
  bool groupSyncFailed = false;
  bool inDoubt = false;
  if (shared) {
    // One sync for all: each table's section goes to the group file (its link to the group's
    // run first, when it has none yet), the group file is synced (with the new links), and
    // each table's files are written under the group's lock.
    TdwFileSystem& fs = *tables.front()->GetIndexFileSystem(tikUser);
    std::vector<TEntry*> joined;
    for (auto& entry : group) {
      entry->Grouped = entry->Table.JoinGroupCommit(entry->Commit, shared);
      if (entry->Grouped)
        joined.push_back(entry.get());
      else if (entry->Table.HasTransactionChanges())
        leftOut = true;
    }
    if (!joined.empty()) {
      // What HoldGroupBatch leaves pinned under the group's lock is copied once that lock is
      // given back (at the end of this block, also when the commit throws).
      struct TKeepHeldAfterGroup {
        std::vector<TEntry*>& Joined;
        ~TKeepHeldAfterGroup() {
          for (TEntry* e : Joined) {
            e->Commit.UnderGroupLock = false;
            e->Table.FHeldBatch.Keep();
          }
        }
      } keepHeld{joined};
      for (TEntry* e : joined) e->Commit.UnderGroupLock = true;
      std::unique_lock<std::mutex> groupLock(shared->Lock());
      const auto leave = [&leftOut](TEntry& E) {
        E.Table.HoldGroupBatch(E.Commit);
        E.Grouped = false;
        leftOut = true;
      };
      const bool bounded = shared->CheckpointPastBound(kCommitJournalBound);
      // First the files made for this commit (the group file and the tables' journals lie in
      // one directory: one sync of it names them all), then the links of the tables new to the
      // group's run: all on the disk before the commit point, a table whose link were lost
      // never replaying its part of a commit the others keep, and no link on the disk before
      // the group file it names (a link whose group file is gone fails its table's open).
      bool newFile = madeGroupFile;
      for (const TEntry* e : joined) newFile = newFile || e->Commit.NewJournal;
      const bool named = bounded && (!newFile || fs.SyncDirectory(DirectoryOf(shared->FileName())));
      std::vector<std::function<bool()>> syncs;
      if (named) shared->BeginCommit();
      for (TEntry* e : joined)
        if (!named || shared->Link(*e->Table.FCommitJournal, syncs, e->Commit.Voids) != 0)
          leave(*e);
      const bool linked = named && (syncs.empty() || RunSyncs(syncs, fs.SyncsConcurrently()));
      // Then every table's section, closed by the commit record, and one sync: the commit point
      // of all of them. A table left out commits alone.
      bool appended = false;
      for (TEntry* e : joined) {
        if (!e->Grouped) continue;
        if (!leftOut && linked && shared->Append(*e->Table.FCommitJournal, e->Commit.Batch) == 0)
          appended = true;
        else
          leave(*e);
      }
      // Without the left-out tables' sections the record would commit the others alone.
      if (named && leftOut) shared->DropCommit();
      const bool synced = appended && !leftOut && shared->EndCommit();
      groupSyncFailed = appended && !leftOut && !synced;
      inDoubt = groupSyncFailed && shared->CommitInDoubt();
      // Past the commit point a log a link voids must not be rolled back; it goes before its
      // link does (the commit journals' locks are held from their sections on).
      if (synced)
        for (TEntry* e : joined)
          if (e->Grouped && e->Commit.Voids.Voids && e->Table.FRedoLog)
            e->Table.FCommitJournal->NoteVoidedLog(e->Table.FRedoLog->FileName(), e->Commit.Voids);
      std::vector<std::function<bool()>> none;  // the file writes ask for no sync
      for (TEntry* e : joined)
        if (e->Grouped && !e->Table.WriteGroupFiles(e->Commit, synced, none)) e->Grouped = false;
      groupLock.unlock();
      for (TEntry* e : joined)
        if (e->Commit.Torn) e->Table.EndTornGroupWrite();
    }
  } else {
    round(
        [](TEntry& E, std::vector<std::function<bool()>>& Syncs) {
          return E.Table.WriteGroupJournal(E.Commit, Syncs);
        },
        &TDozBaseTable::WriteGroupFiles);
  }
  round(step(&TDozBaseTable::RetireGroupJournal), nullptr);
  if (inDoubt) {
    // Also a table committing alone through a group's run: made again through its own
    // journal, the transaction could be stored twice.
    for (auto& entry : group) entry->Grouped = false;
    group.clear();
    for (TDozBaseTable* table : changed) table->EndInDoubt();
    for (TDozBaseTable* table : changed) table->FServices.SetLastError(3, {table->FStdName});
    return kCommitInDoubt;
  }
  if (changed.size() > 1 && (leftOut || groupSyncFailed)) {
    // Nothing of it reached a commit point that the tables would keep apart: either every
    // table's batch is held again, or the record's sync failed.
    for (auto& entry : group) entry->Grouped = false;
    group.clear();
    if (groupSyncFailed) {
      // Its record, cut off again, is not on the disk; still the commit is not made again
      // another way (the replays would write the group's sections over it): it fails, the
      // transaction kept.
      for (TDozBaseTable* table : changed) table->FServices.SetLastError(3, {table->FStdName});
      return -3;
    }
    return byRecord();
  }
  bool owed = false;
  for (auto& entry : group) {
    TEntry& e = *entry;
    if (e.Commit.Torn) {
      // Written in part after its commit point (the group's, or its own journal's section):
      // committed all the same.
      owed = e.Table.EndCommitOwingWrites() != 0 || owed;
    } else if (e.Grouped) {
      // Past the commit point a failure is a write owed, never a failed commit.
      if (e.Table.EndGroupCommit(e.Commit, e.Synced) < 0) {
        e.Table.FServices.SetLastError(3, {e.Table.FStdName});
        owed = true;
      }
    } else {
      // A table that left the group before its commit point commits alone: its writes are
      // held.
      note(e.Table.CommitAlone());
    }
  }
  if (result < 0) return result;
  return owed ? kCommittedWritesOwed : 0;
}

void TDozBaseTable::EndInDoubt() {
  // Rolled back, the tables' links would be retired one by one beside a record a replay may
  // still find; made again, the transaction could be stored twice. What the files hold is left
  // to the next open (its journal, its log, the group file), which finds the commit whole or
  // absent; nothing of it stays in this session.
  FCommitInDoubt = true;
  FHeldBatch = TDozWriteBatch();
  Undo();
  FRedoLog.reset();
  FTornFlush = true;  // the journal file (its link) stays at the close
}

bool TDozBaseTable::HasTransactionChanges() const {
  return FRedoLog && (FRedoLog->HasFile() || FRedoLog->HasPending());
}

bool TDozBaseTable::DropUndoAfterCommit() {
  if (!FRedoLog) return true;
  // Synced: a journal of the last flush that came back after a power cut would find the next
  // transaction's new log under the same name and put this commit's last flush back.
  const bool retired = RetireFlushJournal(true);
  const bool erased = !FRedoLog->HasFile() || FRedoLog->Erase() == 0;
  // The transaction is over whatever stays: the record that names a file left is its commit.
  FRedoLog.reset();
  return retired && erased;
}

int16_t TDozBaseTable::EndCommitOwingWrites() {
  // The group file holds this table's part of the commit: nothing of it may be undone now.
  FRedoLog.reset();
  if (FlushFiles(true) < 0) {
    FServices.SetLastError(3, {FStdName});
    return kCommittedWritesOwed;
  }
  if (!HoldsTableForWriting()) ReleaseFlushJournal();
  return 0;
}

bool TDozBaseTable::SettleOwedRecord() {
  if (!FRecordOwed) return true;
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  // The journal file this session holds may be one the record names: it goes with the record's
  // other files, through the consumption, which syncs their erasure before the record's.
  CloseFlushJournal();
  try {
    DropCommittedUndo(RedoLogFileName());
  } catch (const EDozEngine&) {
    return false;
  }
  // A record deleted whose directory sync failed is found by no consumption, which then syncs
  // nothing: lost with a power cut, it would come back beside the new undo files of its names.
  if (SyncsFiles() && !fs.SyncDirectory(FlushJournalDirectory())) return false;
  FJournalKept = false;
  FJournalLive = false;
  FRecordOwed = false;
  return true;
}

int16_t TDozBaseTable::CommitByRecord(const std::vector<TDozBaseTable*>& Tables) {
  if (Tables.empty()) return 0;
  if (Tables.size() == 1) return Tables.front()->CommitAlone();
  // A record names undo files beside it: tables in other directories or on other file
  // systems commit one after the other, as they always did.
  TdwFileSystem* const leadFs = Tables.front()->GetIndexFileSystem(tikUser);
  const String leadDir = Tables.front()->FlushJournalDirectory();
  for (TDozBaseTable* table : Tables)
    if (table->GetIndexFileSystem(tikUser) != leadFs ||
        CompareNames(table->FlushJournalDirectory(), leadDir) != 0) {
      int16_t result = 0;
      for (TDozBaseTable* each : Tables)
        if (const int16_t done = each->CommitAlone(); done < 0 && result == 0) result = done;
      return result;
    }
  // Every table's files at the transaction's end, each behind its undo files on the disk.
  for (TDozBaseTable* table : Tables) {
    table->FCommitByRecord = true;
    const int16_t flushed = table->FlushFiles(true);
    table->FCommitByRecord = false;
    if (flushed < 0) return table->Fail(3, {table->FStdName});
  }
  // The record names every table's journal first, in the order they are retired after the
  // commit point, then the logs: a record cut or hit since its sync still names, as far as it
  // reads, the journal retired first, and that retirement shows it was a commit point.
  std::vector<TDozUndoFile> undo;
  bool sync = false;
  for (TDozBaseTable* table : Tables) {
    TdwFileSystem& fs = *table->GetIndexFileSystem(tikUser);
    sync = sync || table->SyncsFiles();
    TDozUndoFile file;
    if (table->FJournalLive && TdwFileSystem::IsValidHandle(table->FJournalHandle)) {
      const int32_t handle = table->FJournalHandle;
      const bool read = DescribeUndoFile(
          table->FlushJournalName(), fs.GetFileSize(handle),
          [&fs, handle](int64_t Pos, int32_t Count, uint8_t* Data) {
            return fs.FileRead(handle, Pos, Data, Count) == Count;
          },
          file);
      if (!read) return table->Fail(3, {table->FStdName});
      undo.push_back(file);
    }
  }
  for (TDozBaseTable* table : Tables) {
    TDozUndoFile file;
    if (table->FRedoLog && table->FRedoLog->HasFile()) {
      if (!table->DescribeLogFile(file)) return table->Fail(3, {table->FStdName});
      undo.push_back(file);
    }
  }
  TDozBaseTable& lead = *Tables.front();
  TdwFileSystem& fs = *lead.GetIndexFileSystem(tikUser);
  String record;
  bool unsynced = false;
  if (!undo.empty()) {
    for (TDozBaseTable* table : Tables) table->FlushStep("undo");
    record = WriteCommitRecord(fs, lead.FFileName, undo, sync, &unsynced);
    if (record.empty()) return lead.Fail(3, {lead.FStdName});
    for (TDozBaseTable* table : Tables) table->FlushStep("record");
  }
  // The commit point is passed: the undo files go, their erasure on the disk before the
  // record's, and the record's before any of the tables takes new undo files (which could be
  // the same bytes as these). What cannot go stays with the record, which each table then
  // consumes before its next undo files (or the next writer of one of them does).
  // Every journal is retired (each synced) before any log goes, in the record's order.
  bool dropped = true;
  for (TDozBaseTable* table : Tables)
    dropped = (!table->FRedoLog || table->RetireFlushJournal(true)) && dropped;
  for (TDozBaseTable* table : Tables) dropped = table->DropUndoAfterCommit() && dropped;
  bool recordGone = record.empty();
  if (!recordGone && dropped && (!sync || fs.SyncDirectory(DirectoryOf(record))) &&
      (fs.DeleteFile(record) || !fs.FileExists(record)))
    recordGone = !sync || fs.SyncDirectory(DirectoryOf(record));
  for (TDozBaseTable* table : Tables) {
    table->FlushStep("committed");
    table->FRecordOwed = table->FRecordOwed || !recordGone;
    if (!table->HoldsTableForWriting()) table->ReleaseFlushJournal();
  }
  if (recordGone && !unsynced) return 0;
  for (TDozBaseTable* table : Tables) table->FServices.SetLastError(3, {table->FStdName});
  return kCommittedWritesOwed;
}

bool TDozBaseTable::DropCommittedUndo(const String& LogName) {
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  if (!CommitRecordsBeside(fs, LogName)) return false;
  return ConsumeCommitRecords(fs, {LogName, FlushJournalName()}, SyncsFiles(), FFileName);
}

int16_t TDozBaseTable::CommitModifications() {
  if (CommitsThroughJournalAlone()) return CommitTogether({this});
  return CommitAlone();
}

int16_t TDozBaseTable::CommitAlone() {
  if (!FRedoLog) return 0;
  // Every logged change reaches the disk before the log that could undo it goes; when it cannot,
  // the transaction stays open (its log kept) and the commit fails.
  if (FlushFiles(true) < 0) {
    EraseFlushJournal();
    return Fail(3, {FStdName});
  }
  const String name = FRedoLog->FileName();
  if (!FRedoLog->HasFile()) {
    // Committed through the journal alone: its files on the disk (with checks in the journal)
    // or its retirement on the disk is the commit point. The file stays for the next flush
    // while the table is this session's to write.
    FRedoLog.reset();
    RetireCommitJournal();
    if (!HoldsTableForWriting()) ReleaseFlushJournal();
    return 0;
  }
  // The journal is retired, then the log goes, and one directory sync makes the erasure final
  // (the commit point). Either alone leaves a whole state: a journal whose log is gone belongs
  // to a finished commit and is dropped; a log without its journal rolls back what the files
  // hold, which is exactly what it logged. The retirement is synced: left to chance, the
  // journal could come back after a power cut beside the next transaction's new log, which
  // takes the same name, and put this commit's last flush back.
  RetireFlushJournal(true);
  bool durable = true;
  if (FRedoLog->Erase() != 0) {
    // A log that cannot be deleted is emptied in place: a log of no action rolls nothing back.
    // Left whole (and open), the commit point was not reached: the transaction is kept for its
    // roll-back, which the log without its journal makes whole.
    const int16_t emptied = FRedoLog->Empty(SyncsFiles());
    if (emptied == -1) return Fail(3, {FStdName});
    durable = emptied == 0;
  } else {
    durable = !SyncsFiles() || GetIndexFileSystem(tikUser)->SyncDirectory(DirectoryOf(name));
  }
  FRedoLog.reset();
  if (!HoldsTableForWriting()) ReleaseFlushJournal();
  if (durable) return 0;
  FServices.SetLastError(3, {FStdName});
  return kCommittedWritesOwed;
}

int16_t TDozBaseTable::UndoModifications() {
  // A commit in doubt cannot be undone: its next open decides it.
  if (!FRedoLog) return FCommitInDoubt ? Fail(3, {FStdName}) : 0;
  // An earlier flush's failure stops no roll-back (which writes everything anew), and this
  // one's is answered here: neither is reported again by the next write lock.
  AnsweredWriteErrors answered({this});
  // The files and the log agree before the replay: the held actions and their changes reach the
  // files together. When they cannot, the changes not flushed are dropped instead (the files
  // never held them), and what was flushed before, behind the log on the disk (and a torn
  // flush's journal), is rolled back by the next lock: left in the cache, the next flush or the
  // close would write them without their log, or a next transaction would commit them.
  if (FlushFiles(false) < 0) {
    FHeldBatch = TDozWriteBatch();
    Undo();
    DropCachedState();
    // The journal of the transaction's last flush (a commit's that went no further, or a torn
    // one, or its write-backs') puts that flush's writes back first: at the next flush, or the
    // next open.
    if (FJournalLive) FTornFlush = true;
    FWriteBackCover.Clear();
    FWriteBackFiles.clear();
    if (FTornFlush) CloseFlushJournal();
    if (FRedoLog->HasFile()) {
      FRedoLog->DropPending();
      FRedoLog->Close();
      FRecoveryPending = true;
    }
    FRedoLog.reset();
    return -3;
  }
  const int16_t locked = FLocking.BeginWrite(true);
  if (locked < 0) return locked;
  int16_t result = 0;
  const int32_t size = GetRecordSize();
  std::vector<uint8_t> logged(static_cast<size_t>(size));
  std::vector<uint8_t> current(static_cast<size_t>(size));
  TDozRedoLog& log = *FRedoLog;
  FRollingBack = true;
  try {
    while (result >= 0 && log.ReadPriorAction()) {
      const int32_t recNo = log.LastActionRecordNo();
      // An action whose change never reached the files (their flush journal lost with its
      // flush) is undone already: an insert whose record is not there, an update of a record
      // that is not there (its insert is next), a delete whose record still is.
      switch (log.LastActionKind()) {
        case takInsert:
          if (!RecordExists(recNo)) break;
          result = ReadRecord(recNo, current.data());
          if (result >= 0) result = DeleteRecord(current.data(), recNo);
          break;
        case takUpdate: {
          if (!RecordExists(recNo)) break;
          std::memcpy(logged.data(), log.LastActionRecBuffer(), logged.size());
          result = ReadRecord(recNo, current.data());
          if (result < 0) break;
          // The old values are written over the chains the record holds now.
          for (int16_t no = 1; no <= GetColumnCount(); ++no) {
            if (!IsChainColumnType(GetDataType(no))) continue;
            int32_t block = 0;
            GetBlockIdx(current.data(), no, block);
            SetBlockIdx(logged.data(), no, block);
          }
          result = ReplaceRecord(logged.data(), current.data(), log.LastActionBlobs(), recNo);
          break;
        }
        case takDelete: {
          std::memcpy(logged.data(), log.LastActionRecBuffer(), logged.size());
          if (RecordExists(recNo)) {
            result = ReadRecord(recNo, current.data());
            if (result < 0) break;
            if (current == logged) break;
          }
          for (int16_t no = 1; no <= GetColumnCount(); ++no)
            if (IsChainColumnType(GetDataType(no))) SetBlockIdx(logged.data(), no, 0);
          // No record holds the number when the file deletes in place or the last one went.
          if (FDataFile->CanDelete() || GetRecordCount() < recNo) {
            const int32_t appended = AppendRecord(logged.data(), log.LastActionBlobs());
            result = appended < 0 ? static_cast<int16_t>(appended) : 0;
            break;
          }
          result = ReadRecord(recNo, current.data());
          if (result < 0) break;
          ReplaceRecord(logged.data(), current.data(), log.LastActionBlobs(), recNo);
          const int32_t appended = AppendRecord(current.data(), TDozBlobDataList());
          result = appended < 0 ? static_cast<int16_t>(appended) : 0;
          break;
        }
        default:
          break;
      }
    }
  } catch (const EDozEngine& E) {
    result = Caught(E);
  }
  FRollingBack = false;
  // The whole replay reaches the files as one flush; then the log goes, then the journal.
  const bool flushed = result >= 0 && FlushFiles(false) == 0;
  if (!flushed) {
    // Unfinished: nothing of the replay reaches the files (a torn flush's journal puts back
    // what did, and its held writes go), so the files stay as the log was written for, and the
    // log stays for a later roll-back, which replays it whole. The session's writes wait for
    // that (see RecoverIfHijacked): a log replayed over later changes would undo them.
    if (result >= 0) FHeldBatch = TDozWriteBatch();
    Undo();
    DropCachedState();
    FRedoLog->Close();
    FRedoLog.reset();
    FRecoveryPending = true;
    FLocking.EndWrite();
    return Fail(2, {FStdName});
  }
  const String name = FRedoLog->FileName();
  if (FRedoLog->Erase() != 0 && FRedoLog->Empty(SyncsFiles()) != 0) {
    // Neither deleted nor emptied, the log would undo its actions again: until it goes
    // (replayed once more, which changes nothing now), the session writes nothing.
    FRedoLog->Close();
    FRedoLog.reset();
    FRecoveryPending = true;
    FLocking.EndWrite();
    return Fail(3, {FStdName});
  }
  FRedoLog.reset();
  if (SyncsFiles()) GetIndexFileSystem(tikUser)->SyncDirectory(DirectoryOf(name));
  EraseFlushJournal();
  FLocking.EndWrite();
  return result;
}

int16_t TDozBaseTable::RecoverFromRedoLog() {
  return RecoverLeftovers(true);
}

int16_t TDozBaseTable::RecoverLeftovers(bool Wait) {
  if (!GetActive() || FRedoLog || GetReadOnly()) return 0;
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  if (!ForeignJournalExists() &&
      !fs.FileExists(RedoLogFileName()))
    return 0;
  const TDozIsolationLevel level = FServices.IsolationLevel();
  FServices.SetIsolationLevel(tilNone);
  // A writer that holds the table now is alive: what it left is its own, not a dead one's.
  int16_t result = FLocking.BeginWrite(Wait);
  if (result < 0) {
    // Taken by another writer: the next lock rolls back (nothing failed).
    FServices.SetIsolationLevel(level);
    FRecoveryPending = true;
    return 0;
  }
  try {
    // A log still held by a dying writer would be taken for no log at all.
    WaitForDeadWriterFiles(RedoLogFileName());
    RecoverTornFlush(true);
    // Against what the files hold: a dead writer may have changed them behind this session's
    // cached pages, headers, record count and free lists.
    DropCachedState();
    DropCommittedUndo(RedoLogFileName());
    // The log this session's live link voids is a committed transaction's: it goes, unrolled.
    if (FCommitJournal) {
      std::lock_guard<std::mutex> section(FCommitJournal->Lock());
      if (!FCommitJournal->DropVoidedLog()) RaiseEngineError(3, FStdName);
    }
    auto log = MakeRedoLog();
    if (log->Open() == 0) {
      FRedoLog = std::move(log);
      result = UndoModifications();
    }
  } catch (const EDozEngine& E) {
    result = Caught(E);
  }
  FLocking.EndWrite();
  FServices.SetIsolationLevel(level);
  return result;
}

bool TDozBaseTable::DeadLeftoversExist() {
  if (!FFileSystem || GetReadOnly()) return false;
  // Nobody else wrote since this session last found none: it has held the write lock since.
  const bool held = TdwFileSystem::IsValidHandle(FJournalHandle);
  if (held && FNoLeftoversUnder == FJournalHandle) return false;
  // Or it gave the lock back and took it again, and the lock file counts no other writer
  // since: a log or journal is only made under the upgrade or write lock, and a writer that
  // died with one is counted (as it is removed) before anybody else gets either lock. This
  // session's own log and journal files, which it leaves behind only on a failure, forget the
  // mark as they are made or closed without their deletion.
  TDozLockFile* lockFile = FLocking.LockFile();
  const bool writing = lockFile && FLocking.UnlockAction() == tltWrite;
  if (writing && lockFile->NoOtherWriterSinceMark()) return false;
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  if (ForeignJournalExists()) return true;
  const String log = RedoLogFileName();
  if (!fs.FileExists(log)) {
    if (held) FNoLeftoversUnder = FJournalHandle;
    if (writing) lockFile->MarkWriters();
    return false;
  }
  // A live writer keeps its log open, not shared, and holds the write lock while it does; this
  // session holds the write lock now, so a log held open is a dying writer's.
  return WaitForDeadWriterFiles(log) && fs.FileExists(log);
}

bool TDozBaseTable::WaitForDeadWriterFiles(const String& Log) {
  // A killed process gives its lock-file locks back while the system is still closing its
  // other files: the write lock can come to this session while the dead writer's log and
  // journal are still open, for a moment.
  TdwFileSystem& fs = *GetIndexFileSystem(tikUser);
  const String journal = FlushJournalName();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadWriterFileWaitMs);
  for (;;) {
    bool held = false;
    for (const String* name : {&journal, &Log}) {
      // The journal this session keeps open is its own.
      if (name == &journal && TdwFileSystem::IsValidHandle(FJournalHandle)) continue;
      if (!fs.FileExists(*name)) continue;
      const int32_t handle = fs.OpenFile(*name, rtl::fmOpenReadWrite | rtl::fmShareExclusive);
      if (TdwFileSystem::IsValidHandle(handle))
        fs.CloseFile(handle);
      else if (fs.GetLastError() == kSharingViolation)
        held = true;
    }
    if (!held) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(LockPollInterval()));
  }
}

int16_t TDozBaseTable::RecoverIfHijacked() {
  if (!FRecoveryPending || FRollingBack || !GetActive() || !FSetUp) return 0;
  FRecoveryPending = false;
  const int16_t result = RecoverFromRedoLog();
  // A dead writer's log that could not be rolled back stays, and so does the need: the next
  // lock tries again, and nothing is written over the log's changes meanwhile.
  if (result < 0) FRecoveryPending = true;
  return result;
}

int16_t TDozBaseTable::BeginRead(bool Wait) {
  int16_t result = FLocking.BeginRead(Wait);
  // Until Setup ends, which rolls back what it finds, the open reads only the files' headers.
  if (result < 0 || !FRecoveryPending || FRollingBack || !FSetUp) return result;
  // The roll-back writes, which a read lock would not let it: an outermost read gives its lock
  // back for it and takes it again after. A read inside another lock of this session, or inside
  // the refresh of a lock being granted, never gives back a lock it does not own: the roll-back
  // waits for the next outermost lock.
  if (FUpdating || FLocking.Granting() || FLocking.CountReadLocks() != 1 ||
      FLocking.CountUpgradeLocks() > 0 || FLocking.CountWriteLocks() > 0)
    return result;
  FLocking.EndRead();
  // A reading session rolls back through a writing session of its own, as its open does; the
  // read lock it kept for its next read would keep that session waiting.
  if (GetReadOnly()) FLocking.ApplyTableLock();
  const int16_t recovered = GetReadOnly() ? RecoverForReader() : RecoverIfHijacked();
  if (recovered < 0) return recovered;
  if (GetReadOnly()) FRecoveryPending = false;
  // The roll-back waited for the table as long as a lock does and others held it all along:
  // the files hold the dead transaction's changes, which no read may see. A log a live writer
  // holds open is its own, and the read goes on as before.
  if (FRecoveryPending && DeadLeftoversUnderRead()) return Fail(104, {FStdName});
  return FLocking.BeginRead(Wait);
}

int16_t TDozBaseTable::BeginUpgrade(bool Wait) {
  const int16_t result = FLocking.BeginUpgrade(Wait);
  if (result < 0) return result;
  int16_t recovered = RecoverIfHijacked();
  // As for a read (see BeginRead): the roll-back's wait for the readers ran out.
  if (recovered >= 0 && FRecoveryPending && DeadLeftoversUnderRead())
    recovered = Fail(104, {FStdName});
  if (recovered < 0) FLocking.EndUpgrade();
  return recovered < 0 ? recovered : result;
}

int16_t TDozBaseTable::BeginWrite(bool Wait) {
  const int16_t result = FLocking.BeginWrite(Wait);
  if (result < 0) return result;
  const int16_t recovered = RecoverIfHijacked();
  if (recovered < 0) FLocking.EndWrite();
  return recovered < 0 ? recovered : result;
}

int16_t TDozBaseTable::BeginExclusive() {
  const int16_t result = FLocking.BeginExclusive();
  if (result >= 0) RecoverIfHijacked();
  // What an exclusive phase does to files (closes, renames, deletes, cuts them) finds no
  // write-backs waiting for a sync.
  if (result >= 0) EndWriteBacks();
  if (result >= 0) SettleCommitJournal();
  return result;
}

}  // namespace doz
