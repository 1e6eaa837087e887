// DozGroupJournal: the group file through which the tables of one transaction commit together,
// all or nothing, with one sync. Each commit writes every table's section (what the commit
// changes in that table's files, as a table's own commit journal holds it) one after the other
// to one file beside the tables, named after the table that leads the group ("films.tdbg"), and
// closes them with a commit record: the commit counts, in every table, only once that record is
// whole and agrees with every section before it, so a process killed or a power cut in the
// middle of a commit leaves it in none of its tables. The record's sync is the commit point; the
// tables' files are written after it without a sync, and synced at the group's checkpoint.
//
// Each table's own journal holds a link to the group's run, made durable before the first commit
// point of the table in that run (the first commit of a run costs one more sync round: the
// links and any file made for it; each later commit is the one sync of the group file). A table
// recovers (at its open, under its own write lock) its own sections of the closed commits of
// its link's run, from the place its link names on; the other tables replay theirs at their own
// open, from the same file, which stays until no table's journal links to its run.
//
// The group file's sections ("DZJ6"), commit records ("DZJ8") and the tables' links ("DZJ7",
// and "DZJ5" from an older build) are laid out as DozJournalFormat.h gives them. A run is read
// from the file's start; sections after the last commit record read are dropped (their commit
// never reached its commit point). A "DZJ7" link counts its table's sections of the closed
// commits from the place it names on; a "DZJ5" link every whole section of its table. A live
// "DZJ7" link whose group file is gone, or whose run holds a closed commit after a place where it
// cannot be read, fails its table's open (the journal stays), as the lost or damaged file would
// otherwise keep a transaction in some of its tables only.
//
// The write order kept here: the group file is on the disk before any link that names it; a
// table's link before the first commit point of that table in the run; a commit's sections and
// record (synced: the commit point) before any of its writes; and a group file's name or space is
// reused (a new run from its start, or the file deleted) only once every link naming its run is
// retired on the disk.
//
// Sits on the engine's file-system interface, the journal writer and the commit journals
// (DozCommitJournal); used by the base table's commit of several tables.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/storage/journal/DozCommitJournal.h"
#include "engine/storage/journal/DozJournalFormat.h"
#include "engine/storage/DozPageMan.h"
#include "platform/runtime/RtlString.h"

namespace doz {

// The group file of tables committed together whose first is the table file TableName: its
// extension replaced by ".tdbg".
String DozGroupJournalFileName(const String& TableName);

// Reads the link the journal JournalName holds (as File). False when it holds none; otherwise
// Out receives the entries of the journal's table's sections of the closed commits of the
// link's run (for an older build's link: of its whole sections), and Sections their count;
// Voided, when given, the redo log a "DZJ9" link voids once such a section counts (its
// transaction, flushed before its commit, is committed: the log goes, unrolled). Raises
// EDozEngine 2 naming TableName (else the journal) when a link to closed commits finds its group
// file gone or its run damaged before a later closed commit.
bool ReadGroupLinkedSections(TdwFileSystem& FileSystem, const String& JournalName,
                             const std::vector<uint8_t>& File, std::vector<journal::TRedo>& Out,
                             int32_t& Sections, const String& TableName,
                             TDozVoidedLog* Voided = nullptr);

// The group file of tables whose commits share one sync. A table's journal joins (JoinGroup).
// Each commit of the group, under Lock: BeginCommit; Link for every table (the links of tables
// new to the run are written, their syncs added to the caller's, which runs them, and every
// directory sync for files made for the commit, before anything else); Append of every table's
// section; EndCommit (the commit record); Sync (the commit point); then each table's files are
// written and noted (NoteWritten). A checkpoint syncs the files of every linked table, retires
// their links in place without a sync (each a pending retirement of its table's journal) and
// begins the next run at the file's start; one comes when the run grows past its bound
// (CheckpointPastBound, before the next commit), and when the group ends (Close: the
// retirements are synced, then the group file goes). A table leaving the group (its own
// journal's Checkpoint) ends the run with a checkpoint too (its commits must never stand for
// some of their tables alone), and comes back in a run of its own. Lock is taken after
// the tables' journal locks and never before them; a commit holds it from BeginCommit to its
// last NoteWritten, so no checkpoint comes between a section and its writes. A write outside a
// flush waits for it under the page manager's lock (SettlePendingRetirements), so nothing
// under it waits for that lock (the lock order at TDozPageManager::FCriticalSection).
class TDozGroupJournal {
 public:
  // Opens (or makes) the group file Name beside the tables on FileSystem. Null when it cannot
  // be opened, or when it holds a run still linked from a table's journal (a process that died
  // left it, and that table has not been opened since): it stays for that table's replay.
  // Created tells whether the file is new (its directory then needs a sync before the commit
  // point).
  static std::shared_ptr<TDozGroupJournal> Open(TdwFileSystem& FileSystem, const String& Name,
                                                bool& Created);
  ~TDozGroupJournal();
  TDozGroupJournal(const TDozGroupJournal&) = delete;
  TDozGroupJournal& operator=(const TDozGroupJournal&) = delete;
  std::mutex& Lock() { return FLock; }
  const String& FileName() const { return FName; }
  // True once Close ran: the journals linked to it leave it at their next commit.
  bool Closed() const { return FClosed.load(std::memory_order_acquire); }

  // ---- one commit (REQUIRES Lock) ----
  // A checkpoint first when the run has grown past Bound; false when that failed (the group is
  // closed).
  bool CheckpointPastBound(int64_t Bound);
  // Begins a commit (and a run, when none is live).
  void BeginCommit();
  // Writes Member's link to the live run when it has none yet, and adds its sync to LinkSyncs,
  // which must all succeed before the commit's sections count. With Voids, the link voids that
  // redo log (a "DZJ9" link; refused when Member is linked already). 0, or -3 (Member is left
  // out).
  int16_t Link(TDozCommitJournal& Member, std::vector<std::function<bool()>>& LinkSyncs,
               const TDozVoidedLog& Voids = TDozVoidedLog());
  // Writes the section of Batch owned by Member (linked). 0, or -3 (nothing of the section
  // counts, and Member is left out of the commit).
  int16_t Append(TDozCommitJournal& Member, const TDozWriteBatch& Batch);
  // Writes the commit record of the sections appended since BeginCommit, then syncs the group
  // file: the commit point of all of them. False when either failed: the commit does not count
  // (the file is cut back where the commit began, so no replay finds it), and the run takes no
  // further commit (the group is closed, its file kept for the replays).
  bool EndCommit();
  // After EndCommit failed: its record could be neither cut off nor overwritten, so a replay
  // may still find it (a dead device): the commit is in doubt, not failed.
  bool CommitInDoubt() const { return FInDoubt; }
  // Drops the commit begun: no record will close it (a table was left out after others'
  // sections were written). The next commit's sections go where this one's began, so that no
  // section without its record stands before a later commit (a reader would take the run for
  // damaged there, failing the opens of its tables).
  void DropCommit();
  // As TDozCommitJournal::NoteWritten, for Member's files.
  void NoteWritten(TDozCommitJournal& Member, const TDozWriteBatch& Batch);
  // Member's writes failed after the commit point: it leaves the group with its link in place
  // (its journal is put back from the group file, which this run keeps), and the group begins
  // no new run until that is done: it is closed.
  void Abandon(TDozCommitJournal& Member);

  // ---- the end ----
  // Checkpoints every linked journal, syncs their retirements, then the group file goes (when
  // all of that held; otherwise it stays for the replays). Later commits fail.
  void Close();

 private:
  friend class TDozCommitJournal;
  struct TMember;
  TDozGroupJournal(TdwFileSystem& FileSystem, int32_t Handle, const String& Name);
  std::vector<std::unique_ptr<TMember>>::iterator Position(const TDozCommitJournal& Member);
  TMember* Find(const TDozCommitJournal& Member);
  // Syncs Member's files and retires its link (pending). REQUIRES Lock.
  bool CheckpointMember(TMember& Member);
  // Every member's; the next section begins a new run at the file's start. REQUIRES Lock.
  bool Checkpoint();
  // Member leaves: the run's checkpoint, then it is forgotten. REQUIRES Lock.
  bool Leave(const TDozCommitJournal& Member);
  bool Wrote(const TDozCommitJournal& Member, TdwFileSystem* FileSystem, int32_t Handle);
  // Closes the group: no further commit of the run, and the file stays for the replays.
  void CloseKeepingFile();
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  String FName;
  std::mutex FLock;  // see the class comment: after the journals' locks and the page manager's
  int64_t FEnd = 0;  // where the next section goes (0: no run is live)
  int64_t FRun = 0;
  // The commit being made: where its first section begins, its sections, their sums' CRC-32.
  int64_t FCommitStart = 0;
  int32_t FCommitSections = 0;
  uint32_t FCommitSums = 0;
  std::atomic<bool> FClosed{false};
  bool FKept = false;  // the file stays at Close: a replay needs it
  bool FInDoubt = false;  // EndCommit failed and its record may still be replayed
  std::vector<std::unique_ptr<TMember>> FMembers;
};

}  // namespace doz
