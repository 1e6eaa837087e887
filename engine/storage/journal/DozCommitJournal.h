// DozCommitJournal: the commits of a table through its kept journal file, one sync each: the
// commit sections ("DZJ4", DozJournalFormat.h) a table appends, their checkpoint, and the link
// that puts a table's commits into a group file's run instead (DozGroupJournal). Also what the
// runs of sections share with the group file: run numbers, the files a run wrote and the end of
// a run. Sits on the journal writer, the pending retirements and the page manager; used by the
// base table and the group file.
//
// The write order kept here: a section is on the disk (synced: the commit point) before any
// write it stands for reaches a file; a run stays on the disk until every file its sections
// wrote is synced (the checkpoint), and only then is it retired, in place and without a sync of
// its own (a pending retirement, DozPendingRetirements).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "engine/storage/journal/DozJournalFormat.h"
#include "engine/storage/DozPageMan.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;
class TDozFileImage;
class TDozGroupJournal;

// ---- a journal of commits, one sync each ----

// The commit sections ("DZJ4") a table appends to its kept journal file, one per commit through
// the journal alone: the section is written and synced (the commit point), then the files are
// written without a sync. A commit whose writes leave the files as the run's replay does (a
// record written again as it was) needs no commit point: it appends no section and syncs
// nothing, but never begins a run. The files the sections wrote are synced at a checkpoint, which retires
// the run; until then the run must stay on the disk, so a checkpoint comes before the file goes,
// before any other flush or write of those files, and when the run grows past a bound. A write
// of the process outside a flush to a file a live run wrote makes that run's checkpoint first
// (SettlePendingRetirements).
class TDozCommitJournal {
 public:
  // The journal file JournalName, open as Handle (the table's; not closed here).
  TDozCommitJournal(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName);
  ~TDozCommitJournal();
  TDozCommitJournal(const TDozCommitJournal&) = delete;
  TDozCommitJournal& operator=(const TDozCommitJournal&) = delete;
  // Held by a commit from the writing of its section until its files are written, and by a
  // checkpoint. Taken before a group file's lock, and never waited for under the page
  // manager's lock; nothing under it waits for the page manager's lock (the lock order at
  // TDozPageManager::FCriticalSection).
  std::mutex& Lock() { return FLock; }
  // Where the next section goes; 0 when no section is live. REQUIRES Lock.
  int64_t End() const { return FEnd; }
  // Writes the section of Batch after the live ones (at the file's start, a new run, when none
  // is live); nothing is synced. 0, or -3 (the section does not count: the next goes there).
  // With MaySkip, a batch that changes nothing the live sections leave in the files writes no
  // section and returns 1: its writes leave the files as the run's replay does, so the commit
  // needs no commit point of its own (never the first section of a run, which must take the
  // place of what the file held before). REQUIRES Lock.
  int16_t Append(const TDozWriteBatch& Batch, bool MaySkip = false);
  // Notes the files Batch wrote once its section was synced and its writes made: the next
  // checkpoint syncs them. REQUIRES Lock (and, linked to a group, the group's Lock).
  void NoteWritten(const TDozWriteBatch& Batch);
  // Syncs every file the live sections wrote (at once), then retires the run in place without a
  // sync (NotePendingRetirement): nothing is live after. True when nothing was live; false when
  // a sync or the retirement failed (the sections stay live). REQUIRES Lock.
  bool Checkpoint();
  // True when a live section wrote the file Handle of FileSystem. REQUIRES Lock.
  bool Wrote(TdwFileSystem* FileSystem, int32_t Handle) const;
  // The group whose run this journal links to, or null. REQUIRES Lock.
  const std::shared_ptr<TDozGroupJournal>& Group() const { return FGroup; }
  // Links this journal to Group's run: its own live sections are checkpointed first, and it
  // leaves a group it was linked to before. The link itself is written by the group's next
  // Append of this journal. False when a checkpoint failed. REQUIRES Lock.
  bool JoinGroup(const std::shared_ptr<TDozGroupJournal>& Group);
  // The redo log LogName (as Log describes it), of a transaction flushed before its commit, is
  // voided by this journal's live link (its commit passed its commit point): its erasure reaches
  // the disk before the link goes (DropVoidedLog, at the link's checkpoint). REQUIRES Lock.
  void NoteVoidedLog(const String& LogName, const TDozVoidedLog& Log) {
    FVoidedLogName = LogName;
    FVoidedLog = Log;
  }
  // The voided log gone (deleted when still there, journal::DropVoidedLog) and its directory
  // synced; true when nothing was left to do, false when that failed (the link must stay).
  // Until then nothing may roll the log back. REQUIRES Lock.
  bool DropVoidedLog();

 private:
  friend class TDozGroupJournal;
  // The files are read again before the next section: the last one's writes may not all
  // have been made.
  void ForgetImage();
  // Live: sections of its own, or a link to a group's run.
  void SetLive(bool Live);
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  String FJournalName;
  std::mutex FLock;  // see Lock: after the page manager's lock, before a group file's
  int64_t FEnd = 0;
  int64_t FRun = 0;
  // The files the live sections wrote, with the name each was written under.
  std::set<std::tuple<TdwFileSystem*, int32_t, String>> FFiles;
  // What those files hold now, as far as the live sections' writes tell; the next section
  // compares its writes with it instead of reading the files back.
  std::unique_ptr<TDozFileImage> FImage;
  bool FWriting = false;  // a section was appended and its writes are not noted yet
  bool FSkipped = false;  // the last Append wrote no section: its batch changed nothing
  bool FLive = false;     // counted among the process's live commit journals
  std::shared_ptr<TDozGroupJournal> FGroup;
  // See NoteVoidedLog; FVoidedLog.Voids while the log's erasure is not known on the disk.
  String FVoidedLogName;
  TDozVoidedLog FVoidedLog;
};

// ---- the files a run wrote ----

// Syncs the files Files names (at once where their file systems allow), each through the handle
// it was written with while the page manager holds that handle under its name, else opened again
// by its name (a file gone since needs none), and the syncs Also with them. True when every sync
// succeeded. Waits for no lock but the page manager's open-files lock: it runs under commit
// journals' and group files' locks.
bool SyncWrittenFiles(const std::set<std::tuple<TdwFileSystem*, int32_t, String>>& Files,
                      const std::vector<std::function<bool()>>& Also = {});

namespace journal {
// ---- runs (for the commit journal and the group file) ----

// A new run's number: unlike any other run this or another process starts.
int64_t NextRunNumber();

using TWrittenFiles = std::set<std::tuple<TdwFileSystem*, int32_t, String>>;
// Adds the files Batch writes to Files, each with the name it is written under.
void NoteFiles(const TDozWriteBatch& Batch, TWrittenFiles& Files);
bool HoldsFile(const TWrittenFiles& Files, TdwFileSystem* FileSystem, int32_t Handle);
// The end of a run: the files it wrote synced, then the journal Handle retired in place without
// a sync (a pending retirement; a Link's with its run number). False when a sync or the
// retirement failed.
bool EndRun(const TWrittenFiles& Files, TdwFileSystem& FileSystem, int32_t Handle,
            bool Link = false);
}  // namespace journal

}  // namespace doz
