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
// File (little-endian). Sections ("DZJ6"): uint32 magic 0x364A5A44, int64 the run's number,
// int32 the entry count, uint16 owner name length, the UTF-16 code units of the owning table's
// journal name (without its directory), the entries (as a table's "DZJ4" section: uint16 name
// length, the name's code units, int64 the file's new length (-1: a write of bytes), int64
// position, int32 byte count, the bytes), then uint64 the section's sum (CRC-32 of everything
// before it in the section in the low half, its length in the high half). A commit record
// ("DZJ8") follows the last section of each commit: uint32 magic 0x384A5A44, int64 the run,
// int64 where the commit's first section begins, int32 the number of its sections, uint32 the
// CRC-32 of their stored sums (8 bytes each, in order), then uint64 the record's sum (as a
// section's). A run begins at the file's start and is read up to the first thing that is not a
// whole section or a whole, agreeing commit record of the run; sections after the last commit
// record read are dropped (their commit never reached its commit point).
//
// Links, in a table's journal file from its start: uint32 magic, int64 the run's number, int64
// where in the group file the table's sections of the link begin, uint16 name length, the group
// file's name (UTF-16, without its directory), then uint64 the sum of what came before. "DZJ7"
// (0x374A5A44) links to a run of closed commits, as this build writes; "DZJ5" (0x354A5A44),
// from an older build, links to a run without commit records, whose every whole section of the
// link's table counts. A live "DZJ7" link whose group file is gone, or whose run holds a closed
// commit after a place where it cannot be read, fails its table's open (the journal stays),
// as the lost or damaged file would otherwise keep a transaction in some of its tables only.
// Sits on the engine's file-system interface and the commit journals of DozFlushJournal; used by
// the base table's commit of several tables.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/storage/DozFlushJournal.h"
#include "engine/storage/DozJournalParts.h"

namespace doz {

// ---- stored format (never change) ----
constexpr uint32_t kFlushJournalMagicClosedLink = 0x374A5A44;  // written and read: a link to closed commits
constexpr uint32_t kFlushJournalMagicCommitEnd = 0x384A5A44;   // written and read: a commit record

// The group file of tables committed together whose first is the table file TableName: its
// extension replaced by ".tdbg".
String DozGroupJournalFileName(const String& TableName);

// Reads the link the journal JournalName holds (as File). False when it holds none; otherwise
// Out receives the entries of the journal's table's sections of the closed commits of the
// link's run (for an older build's link: of its whole sections), and Sections their count.
// Raises EDozEngine 2 naming TableName (else the journal) when a link to closed commits finds
// its group file gone or its run damaged before a later closed commit.
bool ReadGroupLinkedSections(TdwFileSystem& FileSystem, const String& JournalName,
                             const std::vector<uint8_t>& File, std::vector<journal::TRedo>& Out,
                             int32_t& Sections, const String& TableName);

// The group file of tables whose commits share one sync. A table's journal joins (JoinGroup).
// Each commit of the group, under Lock: BeginCommit; Link for every table (the links of tables
// new to the run are written, their syncs added to the caller's, which runs them, and every
// directory sync for files made for the commit, before anything else); Append of every table's
// section; EndCommit (the commit record); Sync (the commit point); then each table's files are
// written and noted (NoteWritten). A checkpoint syncs the files of every linked table, retires
// their links in place without a sync (each a pending retirement of its table's journal) and
// begins the next run at the file's start; one comes when the run grows past its bound (Bound,
// before the next commit), and when the group ends (Close: the retirements are synced, then the
// group file goes). A table leaving the group (its own journal's Checkpoint) has only its own
// files synced and its link retired. Lock is taken after the tables' journal locks and never
// before them; a commit holds it from BeginCommit to its last NoteWritten, so no checkpoint
// comes between a section and its writes.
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
  // A checkpoint first when the run has grown past Bound, or when a journal of Joining left the
  // run (it comes back in a run of its own); false when that failed (the group is closed).
  bool Bound(int64_t Bound, const std::vector<TDozCommitJournal*>& Joining);
  // Begins a commit (and a run, when none is live).
  void BeginCommit();
  // Writes Member's link to the live run when it has none yet, and adds its sync to LinkSyncs,
  // which must all succeed before the commit's sections count. 0, or -3 (Member is left out).
  int16_t Link(TDozCommitJournal& Member, std::vector<std::function<bool()>>& LinkSyncs);
  // Writes the section of Batch owned by Member (linked). 0, or -3 (nothing of the section
  // counts, and Member is left out of the commit).
  int16_t Append(TDozCommitJournal& Member, const TDozWriteBatch& Batch);
  // Writes the commit record of the sections appended since BeginCommit, then syncs the group
  // file: the commit point of all of them. False when either failed: the commit does not count
  // and the run takes no further commit (the group is closed, its file kept for the replays).
  bool EndCommit();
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
  // Member leaves: its checkpoint, then it is forgotten. REQUIRES Lock.
  bool Leave(const TDozCommitJournal& Member);
  bool Wrote(const TDozCommitJournal& Member, TdwFileSystem* FileSystem, int32_t Handle);
  // No further commit of the run; the file stays for the replays.
  void Keep();
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  String FName;
  std::mutex FLock;
  int64_t FEnd = 0;  // where the next section goes (0: no run is live)
  int64_t FRun = 0;
  // The commit being made: where its first section begins, its sections, their sums' CRC-32.
  int64_t FCommitStart = 0;
  int32_t FCommitSections = 0;
  uint32_t FCommitSums = 0;
  std::atomic<bool> FClosed{false};
  bool FKept = false;  // the file stays at Close: a replay needs it
  std::vector<std::unique_ptr<TMember>> FMembers;
  std::set<String> FLeft;  // the owners that left the live run
};

}  // namespace doz
