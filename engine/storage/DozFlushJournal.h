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
// Tables that commit together share one sync through a group file (DozGroupJournal): each
// table's journal then holds only a link to the group's run ("DZJ5", "DZJ7").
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
  // The files are read again before the next section: the last one's writes may not all
  // have been made.
  void ForgetImage();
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

// Makes the journal open as Handle no journal any more, in place: its magic (WithRun: and the
// run number after it, as a group link's retirement does, so that a new link torn over it never
// names the run it named) is overwritten with zeros (with Sync, written through to the disk).
// The file stays for the next flush. False when the write or the sync failed.
bool RetireFlushJournal(TdwFileSystem& FileSystem, int32_t Handle, bool Sync, bool WithRun = false);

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
// one whose commit is being made: nobody else writes that table's files meanwhile). True when
// every sync succeeded.
bool SettlePendingRetirements(TdwFileSystem* FileSystem = nullptr, int32_t Handle = -1);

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
// when one was); a link to a group file's run replays its table's sections of the commits closed
// there. The journal is erased in every case. Raises EDozEngine 3 when a file cannot be put back,
// and 2 naming TableName (else the journal) when the journal itself cannot be read (it could be a
// committed transaction's only record) or a link's run cannot be read whole (a group file lost
// or damaged): the journal stays for the next try in every such case.
TDozJournalRecovery RecoverFlushJournal(TdwFileSystem& FileSystem, const String& JournalName,
                                        const String& LogName, bool Sync,
                                        const String& TableName = String());

}  // namespace doz
