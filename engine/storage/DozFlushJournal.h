// DozFlushJournal: makes one flush of a table all-or-nothing across its data, memo, blob and
// index files. The flush's writes are held back (SetFlushCapture of the page manager); before
// any of them reaches a file, the bytes they change (whole 512-byte sectors) and each file's
// length are saved in the journal beside the table and written through to the disk, with the
// length the redo log had before the flush. A journal found later (a process killed or a power cut
// in the middle of a flush) puts the files back as they were before that flush and cuts the redo
// log back to that length, so the log always describes exactly what the files hold.
//
// File (little-endian): uint32 magic 0x324A5A44 ("DZJ2"), int64 the redo log's length before
// the flush (-1: no transaction), int32 the entry count, the entries: uint16 name length, the
// name's UTF-16 code units, int64 the file's length before the flush, int64 position, int32
// byte count, the bytes; then uint64 the sum of everything before it: its CRC-32 (zlib's) in
// the low 32 bits, its length in bytes in the high 32 bits. A journal with the magic 0x314A5A44
// ("DZJ1", left by an older build) is the same but for its sum, the 64-bit FNV-1a of everything
// before it; it is read (and put back) as before, and never written any more. Bytes after the
// sum are not the journal's (a journal file is written again in place, over a longer one). A
// journal whose sum is wrong was never finished, so the flush had not begun writing: it is
// dropped; so is one whose magic was overwritten with zeros (retired: its flush finished).
//
// A journal with the magic 0x334A5A44 ("DZJ3") is a "DZJ2" one whose entries are followed (before
// the sum) by what the files hold once its flush is over: int32 the check count, the checks:
// uint16 name length, the name's UTF-16 code units, int64 the file's length after the flush,
// int64 position, int32 byte count, uint32 the CRC-32 of the bytes the flush wrote there. Found
// with every check holding, its flush had finished and reached the disk: nothing is put back.
// So a commit whose files were synced stands after a power cut before its journal's retirement
// reached the disk, and that retirement needs no sync of its own at the commit.
//
// A journal with the magic 0x344A5A44 ("DZJ4") is a run of commit sections, one after the other
// from the file's start; each section is a commit through the journal alone, and holds what its
// commit changes, not what it overwrites (the 512-byte sectors of its writes that differ from
// what the files held before it, everything it writes past a file's end or over its own
// earlier writes, the lengths it sets): uint32 magic "DZJ4", int64 the run's number (the same in
// every section of a run), int32 the entry count, the entries: uint16 name length, the name's
// UTF-16 code units, int64 the file's new length (-1: a write of bytes), int64 position, int32
// byte count, the bytes; then uint64 the sum of the section (CRC-32 and length, as "DZJ2"), its
// commit mark. The next section follows the sum. A run is read from the start up to the first
// section that is not whole, not summed right or of another run: every section before it is
// replayed in order (its bytes written again, its lengths set: the same files whatever part of
// the writes had been made), the rest is dropped (its writes never started: they follow the
// section's sync). The section's sync is its commit's point; its files are synced later, all
// at once, at a checkpoint (TDozCommitJournal), after which the run is retired in place and the
// next section starts a new run at the file's start.
//
// Tables that commit together share one sync: their sections go to one group file beside them
// (the first table's name with the extension ".tdbg"), one after the other from its start, and
// each table's own journal holds only a link to the group's run. A group section ("DZJ6") is a
// "DZJ4" section whose head is followed by its owner: uint16 name length, the UTF-16 code units
// of the owning table's journal name (without its directory); its entries, sum and the rule
// that ends a run are those of "DZJ4". A link ("DZJ5"): uint32 magic 0x354A5A44, int64 the run's
// number, int64 where in the group file the owner's sections of the link begin, uint16 name
// length, the group file's name (UTF-16, without its directory), then uint64 the sum of what
// came before (as "DZJ2"). A link found later replays the owner's sections of its run from that
// place on (and nothing of the other tables': each table replays its own, under its own write
// lock); a link whose run the group file no longer holds (a checkpoint synced its files and
// began another run) replays nothing. Links are written and synced once per run, when a table
// joins it, before its first section there; after that a commit of the group is one sync of
// the group file.
// Sits on the engine's file-system interface and the page manager's held writes; used by the
// base table.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/storage/DozPageMan.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- stored format (never change) ----
constexpr uint32_t kFlushJournalMagic = 0x324A5A44;     // written and read
constexpr uint32_t kFlushJournalMagicFnv = 0x314A5A44;  // read only
constexpr uint32_t kFlushJournalMagicChecked = 0x334A5A44;  // written and read: with checks
constexpr uint32_t kFlushJournalMagicCommits = 0x344A5A44;  // written and read: commit sections
constexpr uint32_t kFlushJournalMagicLink = 0x354A5A44;     // written and read: a group link
constexpr uint32_t kFlushJournalMagicGroup = 0x364A5A44;    // written and read: group sections

// The journal of the table file TableName: its extension replaced by ".tdbj".
String DozFlushJournalFileName(const String& TableName);
// The group file of tables committed together whose first is the table file TableName: its
// extension replaced by ".tdbg".
String DozGroupJournalFileName(const String& TableName);

// Saves what Batch will change (read from the files now) with LogLength, as JournalName on
// FileSystem. With Sync, the journal and (unless the caller syncs it next, SyncDirectory false)
// its directory are written through to the disk. 0, or -3 when the journal cannot be written
// (nothing of Batch is applied then).
int16_t WriteFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                          const TDozWriteBatch& Batch, int64_t LogLength, bool Sync,
                          bool SyncDirectory = true);

// The same into the journal file JournalName already open as Handle (kept from an earlier
// flush): written from its start, over what it held; nothing is synced. With Checked given,
// the journal also holds the checks of what the files hold after Batch ("DZJ3") where Batch
// allows them (no write of a file over another, no cut after a write), and Checked tells
// whether it does. 0, or -3.
int16_t WriteFlushJournalTo(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                            const TDozWriteBatch& Batch, int64_t LogLength,
                            bool* Checked = nullptr);

// What a journal kept across several flushes undoes: per file (by its file system and name),
// the file's length when the journal began and the byte ranges whose bytes of then it holds.
// Putting the journal back undoes a later write of such a file when the write lies past that
// length or inside those ranges; ExtendFlushJournal saves what lies outside.
class TDozJournalCover {
 public:
  bool Empty() const { return FFiles.empty(); }
  void Clear();
  // True when putting the journal back undoes every write of Batch.
  bool Covers(const TDozWriteBatch& Batch) const;
  // True when Batch makes a file shorter than the length the journal gives it (a file the
  // journal does not know: its length now), which ExtendFlushJournal cannot save.
  bool CutsBelowBase(const TDozWriteBatch& Batch) const;

 private:
  friend int16_t ExtendFlushJournal(TdwFileSystem&, int32_t, const String&, const TDozWriteBatch&,
                                    TDozJournalCover&);
  struct TFile {
    TdwFileSystem* FileSystem = nullptr;
    int64_t BaseSize = 0;
    std::map<int64_t, int64_t> Saved;  // from -> to, apart from each other
    // True when From .. To lies in one saved range.
    bool Holds(int64_t From, int64_t To) const;
    // The end of the saved range At lies in, or At; the start of the next one after At.
    int64_t SavedEnd(int64_t At) const;
    int64_t NextSaved(int64_t At) const;
    void Add(int64_t From, int64_t To);
  };
  const TFile* Find(const TDozHeldWrite& Write) const;
  std::map<String, TFile, std::less<>> FFiles;  // by the name the storage was opened with
  int64_t FSumAt = 0;        // where the sum follows the entries (0: no journal yet)
  int32_t FCount = 0;        // the entries the journal holds
  uint32_t FEntriesCrc = 0;  // the CRC-32 of those entries
};

// Adds to the journal open as Handle what Cover does not undo of Batch (a cut of Batch must
// not reach below a file's kept length: CutsBelowBase): each file new to it with its length
// now, and every byte of Batch's writes below a file's kept length that Cover holds no old
// bytes of, read from the file now. The entries follow those Cover says the journal holds (an
// empty Cover: the journal is written from its start), and the sum and head are written
// anew. Cover then undoes Batch too. Nothing is synced; the journal is whole only once this
// answers 0. 0, or -3 (Cover is unchanged then, and the journal may be torn).
int16_t ExtendFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, const String& JournalName,
                           const TDozWriteBatch& Batch, TDozJournalCover& Cover);

// Syncs the files Files names (at once where their file systems allow), each through the handle
// it was written with while the page manager holds that handle under its name, else opened again
// by its name (a file gone since needs none). True when every sync succeeded.
bool SyncWrittenFiles(const std::set<std::tuple<TdwFileSystem*, int32_t, String>>& Files);

// ---- a journal of commits, one sync each ----
class TDozFileImage;
class TDozGroupJournal;

// The commit sections ("DZJ4") a table appends to its kept journal file, one per commit through
// the journal alone: the section is written and synced (the commit point), then the files are
// written without a sync. The files the sections wrote are synced at a checkpoint, which retires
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
  // checkpoint.
  std::mutex& Lock() { return FLock; }
  // Where the next section goes; 0 when no section is live. REQUIRES Lock.
  int64_t End() const { return FEnd; }
  // Writes the section of Batch after the live ones (at the file's start, a new run, when none
  // is live); nothing is synced. 0, or -3 (the section does not count: the next goes there).
  // REQUIRES Lock.
  int16_t Append(const TDozWriteBatch& Batch);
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

 private:
  friend class TDozGroupJournal;
  // Live: sections of its own, or a link to a group's run.
  void SetLive(bool Live);
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  String FJournalName;
  std::mutex FLock;
  int64_t FEnd = 0;
  int64_t FRun = 0;
  // The files the live sections wrote, with the name each was written under.
  std::set<std::tuple<TdwFileSystem*, int32_t, String>> FFiles;
  // What those files hold now, as far as the live sections' writes tell; the next section
  // compares its writes with it instead of reading the files back.
  std::unique_ptr<TDozFileImage> FImage;
  bool FWriting = false;  // a section was appended and its writes are not noted yet
  bool FLive = false;     // counted among the process's live commit journals
  std::shared_ptr<TDozGroupJournal> FGroup;
};

// The group file of tables whose commits share one sync. A table's journal joins (JoinGroup),
// and each commit of the group appends every table's section (Append: a table linked for the
// first time in the run has its link written, its sync added to the caller's), then syncs the
// group file once (Sync), then writes each table's files and notes them (NoteWritten). A checkpoint
// syncs the files of every linked table, retires their links in place without a sync (each a
// pending retirement of its table's journal) and begins the next run at the file's start; one
// comes when the run grows past its bound (Bound, before the next Append), and when the group
// ends (Close: the group file goes). A table leaving the group (its own journal's Checkpoint)
// has only its own files synced and its link retired. The group's state is guarded by Lock,
// which is taken after the tables' journal locks and never before them; a commit holds it from
// its Append to its last NoteWritten, so no checkpoint comes between a section and its writes.
class TDozGroupJournal {
 public:
  // Opens (or makes) the group file Name beside the tables on FileSystem. Null when it cannot
  // be opened, or when it holds a run still linked from a table's journal (a process that died
  // left it, and that table has not been opened since): it stays for that table's replay.
  // Created tells whether the file is new (its directory then needs a sync).
  static std::shared_ptr<TDozGroupJournal> Open(TdwFileSystem& FileSystem, const String& Name,
                                                bool& Created);
  ~TDozGroupJournal();
  TDozGroupJournal(const TDozGroupJournal&) = delete;
  TDozGroupJournal& operator=(const TDozGroupJournal&) = delete;
  std::mutex& Lock() { return FLock; }
  const String& FileName() const { return FName; }
  // True once Close ran: the journals linked to it leave it at their next commit.
  bool Closed() const { return FClosed.load(std::memory_order_acquire); }
  // A checkpoint first when the run has grown past Bound; false when that failed (the group is
  // closed). REQUIRES Lock.
  bool Bound(int64_t Bound);
  // Writes the section of Batch owned by Member (joined): when Member is not linked to the
  // run yet, its link goes first to its journal file, whose sync is added to LinkSyncs (with
  // the directory's when that file is new, the caller's to add); they must succeed with the
  // group's sync for the section to count. 0, or -3 (nothing of the section counts). REQUIRES
  // Lock and Member's lock.
  int16_t Append(TDozCommitJournal& Member, const TDozWriteBatch& Batch,
                 std::vector<std::function<bool()>>& LinkSyncs);
  // The group file's sync (the commit point of every section appended since the last one).
  bool Sync();
  // As TDozCommitJournal::NoteWritten, for Member's files. REQUIRES Lock.
  void NoteWritten(TDozCommitJournal& Member, const TDozWriteBatch& Batch);
  // Member's writes failed after its section was synced: it leaves the group with its link in
  // place (its journal is put back from the group file, which this run keeps), and the group
  // begins no new run until that is done: it is closed. REQUIRES Lock.
  void Abandon(TDozCommitJournal& Member);
  // Checkpoints every linked journal, then the group file goes (when every checkpoint held;
  // otherwise it stays for the replays). Later Appends fail.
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
  TdwFileSystem& FFileSystem;
  int32_t FHandle;
  String FName;
  std::mutex FLock;
  int64_t FEnd = 0;  // where the next section goes (0: no run is live)
  int64_t FRun = 0;
  std::atomic<bool> FClosed{false};
  bool FKept = false;  // the file stays at Close: a replay needs it
  std::vector<std::unique_ptr<TMember>> FMembers;
};

// Makes the journal open as Handle no journal any more, in place: its magic is overwritten with
// zeros (with Sync, written through to the disk). The file stays for the next flush. False when
// the write or the sync failed.
bool RetireFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, bool Sync);

// ---- retirements not on the disk yet ----
// A journal with checks whose flush finished (its files synced) may be retired in place without
// a sync: found again after a power cut, its checks hold. That holds only while nothing but a
// later journaled flush changes its files, so such a retirement is noted here, and is synced
// before the journal file goes (another writer may come next) and before any write of the
// process made outside a journaled flush (SettlePendingRetirements).

// Notes that the retirement of the journal open as Handle is not on the disk yet.
void NotePendingRetirement(TdwFileSystem& FileSystem, int32_t Handle);
// Syncs the journal open as Handle when its retirement is noted as not on the disk, and
// forgets the note. False when that sync failed.
bool SettlePendingRetirement(TdwFileSystem& FileSystem, int32_t Handle);
// Forgets the note without a sync: the journal file holds a later journal, on the disk now.
void ForgetPendingRetirement(TdwFileSystem& FileSystem, int32_t Handle);
// Syncs every noted retirement. Cheap when there is none. Given a file about to be written
// outside a flush, first makes the checkpoint of every live commit journal that wrote it (but
// one whose commit is being made: nobody else writes that table's files meanwhile).
void SettlePendingRetirements(TdwFileSystem* FileSystem = nullptr, int32_t Handle = -1);

// Runs Syncs (each answers whether it succeeded), all at the same time when Concurrently, so
// that the disk can write them through together; true when every one succeeded. The threads
// that run them beside the caller are kept for the caller's next call, and stop when the
// calling thread ends.
bool RunSyncs(const std::vector<std::function<bool()>>& Syncs, bool Concurrently);

// The syncs of one round, started as soon as they are known instead of all at the end: syncs
// that may run beside others go to the calling thread's sync threads at once, while the caller
// goes on making the next ones; the others run, in their order, on the calling thread in Wait.
// Wait returns once every sync of the round has run, so nothing the caller does after it comes
// before any of them.
class TDozSyncRound {
 public:
  TDozSyncRound();
  TDozSyncRound(const TDozSyncRound&) = delete;
  TDozSyncRound& operator=(const TDozSyncRound&) = delete;
  ~TDozSyncRound();  // waits for the syncs still running
  // Takes Syncs (left empty); answers the mark WaitFor waits for them (and those before) by.
  size_t Add(std::vector<std::function<bool()>>& Syncs, bool Concurrently);
  // Returns once every sync added up to Mark has run (the others go on running).
  void WaitFor(size_t Mark);
  // True when every sync added since the last Wait succeeded.
  bool Wait();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Applies Batch in order (calling AfterWrite, when given, after each write; writes of one file
// that follow each other and meet in the file are made as one write) and, with Sync,
// writes every file it touched through to the disk (at the same time where the file systems
// allow it), or, given Syncs, adds those syncs to it for the caller to run. 0, or -3 at the
// first write that fails.
int16_t ApplyWriteBatch(const TDozWriteBatch& Batch, bool Sync,
                        const std::function<void()>& AfterWrite = nullptr,
                        std::vector<std::function<bool()>>* Syncs = nullptr);

// Puts the files of a journal this process wrote back as they were before its flush (whose
// writes failed part of the way), keeps the journal, and answers the redo log length it
// holds. A run of commit sections is replayed instead (their commits stand: their sections
// were synced before any write), the files synced with Sync, and -1 answered. Raises
// EDozEngine 3 when a file cannot be put back, and 2 when the journal is no whole one.
int64_t PutBackFlushJournal(TdwFileSystem& FileSystem, const String& JournalName, bool Sync);

// What RecoverFlushJournal found.
enum class TDozJournalRecovery { None, Dropped, Restored };

// Puts back a journal left behind: when JournalName holds a whole journal, the saved bytes go
// back into their files, each file gets its old length, and the redo log LogName is cut back to
// the saved length. A journal of a transaction whose log is gone belongs to a flush that
// finished (the commit or roll-back erased the log after it): it is only dropped, as is a
// journal that was never finished and one whose checks all hold (its flush reached the disk).
// A run of commit sections is replayed up to its first section that is not whole (Restored
// when one was). The journal is erased in every case. Raises EDozEngine 3 when a file cannot
// be put back (the journal stays for the next try).
TDozJournalRecovery RecoverFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                                        const String& LogName, bool Sync);

}  // namespace doz
