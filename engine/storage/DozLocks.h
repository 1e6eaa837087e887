// DozLocks: the lock file of a table (".tdbl"; ".net", ".rnt" below level 6) through which the
// sessions of all processes share it — table locks with priority for writers, served in turn
// (below), one record lock per session, the list of live sessions, a change counter — and the
// record-move file (".tdbv"; ".mov", ".rmv") through which a session publishes that it moved a
// record to another number.
// Sits on the file system's byte-range locks and engine streams; used by the base table.
//
// Every change of shared state happens under the enter lock, a byte-range lock on bytes 0..3 of
// the lock file. A session proves that it is alive by holding the lock on the last byte of its
// entry; an entry whose byte is free belongs to a dead session and is removed by the next
// session that looks. The last session to log out deletes both files, still under the enter
// lock, so that no session can join a file that is about to disappear.
//
// Turns of table-lock waits. A session waits "in the file" from the entry that shows its
// DesiredLock until that entry shows none again (one wait); each wait has a moment of its own
// under the enter lock when it began. A request from no lock lets go first every wait for a
// lock it conflicts with (a write request the waiting readers, a read request the waiting
// writers) that had begun when it asked: at its first try all of them, once waiting itself those
// it noted when its own wait began, for as long as each of those same waits lasts. Writers
// among themselves, and a request made while the session holds a lock on the table (an upgrade),
// let nobody go first: the latter only meets the lock rules, so a session holding a lock is never
// waited for by one it waits for in turn. So a reader that waits behind a writer is served before
// any writer that begins to wait after it, also one that just had the table and comes back.
// The waits noted are held as turn marks: byte-range locks beyond every byte of the file (so no
// stored byte changes), one per pair "entry i waits behind entry j", taken in the enter-lock step
// that began i's wait and saw j's, and given back when i sees j's wait over or i's own wait ends
// (or i's handle closes: a dead session's marks go with it, as its presence byte does).
// INVARIANT: a session begins a wait only while no turn mark names its entry as the one ahead.
// Hence a session that is let go first is so for the wait that was seen, never for a later one of
// its own that the waiter has not seen begin: every wait lets go first only waits that began
// before it, so no two waits (nor any ring of waits) let each other go first. A session whose
// earlier wait is still noted by another tries for the lock at each poll all the same, letting
// go first every conflicting wait, and begins its wait once the mark is gone (the other's next
// poll).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DozStreams.h"
#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The table lock of a session; the values are stored in the lock file.
enum TDozTableLockType : uint8_t { tltNone = 0, tltRead = 1, tltUpgrade = 2, tltWrite = 3 };

// ---- stored format (other programs read these files: never change) ----

constexpr uint32_t kLockFileTag = 0x834BCF55;
constexpr int16_t kLockFileVersion = 7;
constexpr int32_t kLockHeaderSize = 30;        // the header, TDozTableLockData
constexpr int32_t kSessionEntrySize = 56;      // one session entry, TDozSessionLockData
constexpr int32_t kSessionEntryDataSize = 55;  // what is read and written after log-in
constexpr int32_t kSessionNameCapacity = 40;   // characters of the stored session name
constexpr uint8_t kSessionVitalSign = 255;     // the presence byte's value, written at log-in
constexpr int32_t kRecordMoveSize = 8;         // int32 ToRecNo, int32 FromRecNo

// The header of the lock file.
struct TDozTableLockData {
  uint32_t Tag = kLockFileTag;
  int16_t Version = kLockFileVersion;
  int64_t ChangeCount = 0;   // incremented whenever an upgrade or write lock is released
  int16_t IndexCount = 0;    // stored by WriteIndexCount
  int16_t ReadLocks = 0;     // sessions holding a read lock
  int16_t UpgradeLocks = 0;  // 0 or 1
  int16_t WriteLocks = 0;    // 0 or 1
  int16_t LockWaiters = 0;   // sessions waiting for a table lock
  int16_t WriteWaiters = 0;  // sessions waiting for a write lock
  int16_t ItemCount = 0;     // session entries in the file
  int16_t SessionCount = 0;  // logged-in sessions
};

// One session's entry.
struct TDozSessionLockData {
  int64_t Id = 0;   // 0: a free entry
  AnsiString Name;  // at most kSessionNameCapacity bytes of the system code page
  uint8_t TableLock = tltNone;
  uint8_t DesiredLock = tltNone;  // the table lock the session waits for
  int32_t EditRecNo = 0;          // the record the session has locked, 0 for none
  uint8_t VitalSign = 0;
};

// ---- lock state for display ----

constexpr int32_t kMaxTableUsageUsers = 1000;

struct TDozUserInfo {
  AnsiString UserName;    // the session name
  int32_t SessionNo = 0;  // the low 32 bits of the session id
  bool Active = false;    // the entry is in use
  int32_t LockKind = 0;   // 0 none, 1 read, 2 upgrade, -1 write
  int32_t Reserved = 0;
  int32_t EditRecNo = 0;
};

struct TDozTableUsage {
  int32_t ItemCount = 0;
  int32_t UserCount = 0;
  int32_t ReadCount = 0;
  int32_t UpgradeCount = 0;
  int32_t WriteCount = 0;
  int32_t WaitCount = 0;
  int32_t WaitWriteCount = 0;
  int32_t UpdateCount = 0;             // the low 32 bits of the change count
  std::vector<TDozUserInfo> UserInfo;  // one per entry in file order, at most 1000
};

// ---- file names ----

// The lock file of the table whose path without extension is BaseFileName.
String DozLockFileName(const String& BaseFileName, int32_t TableLevel, bool IsRelTable);
// The record-move file of that table.
String DozRecordMoveFileName(const String& BaseFileName, int32_t TableLevel, bool IsRelTable);

// ---- process-wide wait settings ----

// The pause between two polls of a lock wait in milliseconds (slept as a random 2..6 ms for 5)
// and the number of polls of a table-lock wait before dead sessions are searched.
int32_t LockPollInterval();
int32_t LockPollCount();
void SetLockPollInterval(int32_t Value);
void SetLockPollCount(int32_t Value);
// Engine start-up: interval 5, count 20000 div 5 = 4000.
void InitLockSettings();

class TDozLockFile;

// Called (when set) after each step of a session's table lock in the lock file, with the header
// as the session left it: "wait", "grant", "refused" (a wait ran out), "release", "dead" (a recount
// removed dead sessions). A test's helper program records the lock file's history with it.
extern std::function<void(const TDozLockFile& File, const char* Event)> LockEventForTests;

// ---- the lock file ----

// One session's view of one table's lock file. Sessions of one process each have their own
// object and handle, so they exclude each other exactly like processes do. Not thread-safe: the
// owning base table serialises the calls.
class TDozLockFile {
 public:
  using TCheckRollbackEvent = std::function<int16_t()>;
  using THijackEvent = std::function<void()>;

  // No files open. The file system is borrowed and must outlive the object.
  explicit TDozLockFile(TdwFileSystem& FileSystem);
  // Logs out (an error of the log-out is dropped; the handles are closed in any case).
  ~TDozLockFile();
  TDozLockFile(const TDozLockFile&) = delete;
  TDozLockFile& operator=(const TDozLockFile&) = delete;

  // -- logging in and out --
  // Opens (or creates) the lock file and the record-move file of the table whose path without
  // extension is BaseFileName, removes dead sessions and enters this session. A session logged
  // in already is logged out first. Raises EDozEngine 115 when the lock file cannot be created,
  // 185 when it is not a lock file of this version, 106 when it or the record-move file cannot
  // be opened (also after a bounded number of retries while others keep it busy).
  void LogIn(const String& BaseFileName, int32_t TableLevel, bool IsRelTable);
  // Leaves the table: clears this session's entry and closes both files; the last session
  // deletes them. Nothing when not logged in.
  void LogOut();
  bool LoggedIn() const { return FNetFile != nullptr; }

  // -- table locks --
  // Raises this session's table lock from FromLock to ToLock. Without Immediate, waits up to
  // LockPollCount polls; each poll that is refused removes dead sessions, recounts the locks and
  // tries again, so that only live sessions make the wait run out. Waits are served in turn
  // (above). True when granted.
  // REQUIRES: logged in.
  bool LockTable(TDozTableLockType FromLock, TDozTableLockType ToLock, bool Immediate);
  // Releases FromLock and takes ToLock without checks when it is tltRead or tltUpgrade (for
  // releasing and downgrading). Releasing an upgrade or write lock counts as a change of the
  // table, but not for this session.
  void UnlockTable(TDozTableLockType FromLock, TDozTableLockType ToLock);
  // UnlockTable only while another session waits for a table lock; true when it did.
  bool UnlockTableIfRequired(TDozTableLockType FromLock, TDozTableLockType ToLock);
  // True when this session is the table's only one; then every other session blocks until
  // UnlockExclusive.
  bool LockExclusive();
  void UnlockExclusive();

  // -- record locks (one per session; a new one replaces the old) --
  // False when another live session has locked RecordNo, or holds the write lock. While this
  // session holds the write lock and found no other session's record lock under it, its own
  // record locks are kept in memory until its entry is written next (at the latest when the
  // write lock goes): no other session can take one meanwhile, so none needs to see them.
  bool LockRecord(int32_t RecordNo);
  void UnlockRecord(int32_t RecordNo);
  // Moves every session's lock on FromRecNo to ToRecNo (the record changed its number).
  void SwitchRecordLock(int32_t FromRecNo, int32_t ToRecNo);
  int32_t GetLockedRecord() const { return FSessionLockData.EditRecNo; }

  // -- table state --
  // True when another session changed the table since this one last looked.
  bool CheckUpdate();
  int16_t ReadLockWaiters();
  void WriteIndexCount(int16_t IndexCount);
  void GetLockInfo(TDozTableUsage& TableUsage);

  // -- record moves --
  // Publishes that the record FromRecNo now has the number ToRecNo. Raises EDozEngine 3 when
  // the move cannot be written. REQUIRES: the caller holds the lock that allows moving records.
  void AddRecordMove(int32_t FromRecNo, int32_t ToRecNo);
  // The next move another session published since the last call; false when there is none.
  // Raises EDozEngine 2 when the file cannot be read.
  bool ReadRecordMove(int32_t& FromRecNo, int32_t& ToRecNo);

  // -- accessors --
  int64_t SessionId() const { return FSessionId; }
  void SetSessionId(int64_t Value) { FSessionId = Value; }
  const String& SessionName() const { return FSessionName; }
  void SetSessionName(const String& Value) { FSessionName = Value; }
  int64_t SessionChangeCount() const { return FChangeCount; }
  void SetSessionChangeCount(int64_t Value) { FChangeCount = Value; }

  // -- writers since a mark --
  // Marks the table change count of the header read at this session's last entry. Until
  // ForgetWritersMark or the log-out, NoOtherWriterSinceMark tells whether every upgrade or
  // write lock given back since was this session's: each release counts a change, and so does
  // the removal of a dead session whose entry shows either lock, which comes before any other
  // session can take one. A file or log that only a writer makes and that was not there at the
  // mark can then only be this session's.
  // REQUIRES (both): the session holds the write lock (no other can hold either lock meanwhile).
  void MarkWriters() { FWritersMark = FTableLockData.ChangeCount; }
  void ForgetWritersMark() { FWritersMark = -1; }
  bool NoOtherWriterSinceMark() const {
    return FWritersMark >= 0 && FWritersMark == FTableLockData.ChangeCount;
  }
  TDozTableLockType TableLock() const { return FTableLock; }
  // From the copy of the header read at the last entry, without entering.
  int64_t TableChangeCount() const { return FTableLockData.ChangeCount; }
  int16_t TableIndexCount() const { return FTableLockData.IndexCount; }
  int32_t TableRecordCount() const { return 0; }
  int16_t SessionCount() const { return FTableLockData.SessionCount; }
  // Sessions waiting for a table lock, as the header read at this session's last entry counted.
  int16_t KnownLockWaiters() const { return FTableLockData.LockWaiters; }
  // The header as read at this session's last entry, with this session's changes.
  const TDozTableLockData& KnownHeader() const { return FTableLockData; }
  const String& LockFileName() const { return FNetFileName; }
  const String& RecordMoveFileName() const { return FMovFileName; }

  const TCheckRollbackEvent& OnCheckRollback() const { return FOnCheckRollback; }
  void SetOnCheckRollback(TCheckRollbackEvent Value) { FOnCheckRollback = std::move(Value); }
  // Called when dead sessions were removed (their locks are gone; their changes may be torn).
  const THijackEvent& OnHijack() const { return FOnHijack; }
  void SetOnHijack(THijackEvent Value) { FOnHijack = std::move(Value); }

 private:
  class EnterGuard;

  // Opens the lock file shared, creating it when missing. False when it should be tried again
  // (another session is creating it).
  bool OpenLockFile();
  // Opens the existing lock file shared into FNetFile; false when that open fails.
  bool OpenLockFileShared();
  // Opens the record-move file, creating it when missing (bounded retries).
  void OpenRecordMoveFile();
  // Closes the lock file, which drops every byte-range lock of this session at once.
  void CloseLockFile();

  // Takes the enter lock (waiting for it) and reads the header and this session's entry;
  // nested calls only count. Raises EDozEngine 104 when another session keeps the enter lock
  // for LockPollCount polls.
  void Enter();
  void Leave();

  // Removes the entries of dead sessions and repairs the counters; true when it removed one.
  bool CheckSessions();
  bool TryLockTable(TDozTableLockType FromLock, TDozTableLockType ToLock);

  // -- turns of table-lock waits (see the top of this file) --
  // Another session's wait that this one lets go first: its entry and id.
  struct TWaitAhead {
    int32_t Item;
    int64_t Id;
  };
  // The other sessions' waits that a request for ToLock from FromLock lets go first when it
  // begins: none unless FromLock is tltNone; for a read lock the write waits, for a write lock the
  // read waits.
  std::vector<TWaitAhead> ConflictingWaits(TDozTableLockType FromLock, TDozTableLockType ToLock);
  // Whether a wait to let go first is still under way: not yet begun (RegisteredWait false, all
  // conflicting waits), or those noted at this session's wait that still last (the marks of the
  // others are given back).
  bool LetsWaitsGoFirst(TDozTableLockType FromLock, TDozTableLockType ToLock, bool RegisteredWait);
  // Takes ToLock unless a wait goes first (LetsWaitsGoFirst) or the lock rules refuse it.
  bool TryTurn(TDozTableLockType FromLock, TDozTableLockType ToLock, bool RegisteredWait);
  // Begins this session's wait for ToLock in the file with the waits it lets go first marked;
  // false, changing nothing, while another session's turn mark still names this session's entry.
  bool BeginWait(TDozTableLockType FromLock, TDozTableLockType ToLock);
  // Gives back every turn mark of this session.
  void DropTurnMarks();
  bool TryLockRecord(int32_t RecordNo);
  // Takes RecordNo (0: none) as this session's record lock in memory alone when others lock
  // no record under its write lock (FOthersLockNoRecord); false when the file must be entered.
  bool KeepsRecordLockInMemory(int32_t RecordNo);
  // Releases FromLock in the header copy and takes ToLock when it is tltRead or tltUpgrade.
  void ChangeTableLock(TDozTableLockType FromLock, TDozTableLockType ToLock);

  // Reads the whole file (header and entries) into the image and decodes the header; starts a
  // file without a whole header afresh while logging in. Raises EDozEngine 2 or 185.
  void ReadLockHeader();
  void WriteLockHeader();
  // From the image while it holds the entry, else from the file.
  void ReadSessionEntry(int32_t Item, TDozSessionLockData& Data);
  void WriteSessionEntry(int32_t Item, const TDozSessionLockData& Data, bool WithVitalSign = false);
  void ReadNet(int64_t Pos, void* Data, int32_t Count);
  // Writes through to the file and into the image.
  void WriteNet(int64_t Pos, const void* Data, int32_t Count);
  // Reads the file from its start into FNetImage, in one call while it fits; answers the bytes
  // read (the file's length, unless it is longer than any lock file), or -1 when a read failed.
  int64_t ReadNetImage();
  // The file's length: known from the image while entered, else asked of the file.
  int64_t NetSize();
  // Sets the file's length to NewSize (the image follows a cut; after a longer length the file
  // is read again).
  void SetNetSize(int64_t NewSize);
  // Applies bytes just written at Pos to the image that held the file's Known first bytes.
  void KeepInImage(int64_t Known, int64_t Pos, const void* Data, int64_t Count);
  bool LockNet(int64_t Pos, int64_t Length);
  static void WaitRandom(int32_t Range);
  // Tells LockEventForTests (when set) of Event.
  void Tell(const char* Event) const;

  TdwFileSystem* FFileSystem;  // borrowed
  int64_t FSessionId = 0;
  String FSessionName;
  std::unique_ptr<TdwFileSystemStream> FNetFile;     // the open lock file
  std::unique_ptr<TdwFileSystemDozStream> FMovFile;  // the open record-move file
  int64_t FChangeCount = 0;                          // the table change count this session saw
  // The change count of MarkWriters, moved on by this session's own releases while no other
  // change came between; -1 for none.
  int64_t FWritersMark = -1;
  TDozTableLockData FTableLockData;                  // copy of the header, read on every entry
  TDozTableLockType FTableLock = tltNone;
  int32_t FSessionDataPos = -1;  // index of this session's entry, -1 while logged out
  TDozSessionLockData FSessionLockData;
  // Under this session's write lock: no other entry showed a record lock when this session last
  // read them all (none can take one while the write lock stays), so this session locks and
  // unlocks records without entering. Dropped with the write lock.
  bool FOthersLockNoRecord = false;
  // FSessionLockData.EditRecNo is not yet in this session's entry in the file.
  bool FRecordLockUnwritten = false;
  // The waits this session's current wait lets go first, each with its turn mark held; empty
  // outside LockTable.
  std::vector<TWaitAhead> FWaitsAhead;
  int64_t FMovePos = 0;  // read position in the record-move file
  int16_t FEntered = 0;  // nesting count of Enter
  // The lock file as this session knows it under the enter lock: read whole at the outer Enter,
  // with this session's own writes applied since. Nobody else writes the file while the enter
  // lock is held, so it is what the others wrote. FNetImage[0, FNetLength) is the file;
  // FNetLength -1 when unknown (not entered, a write failed, or the file is longer than any
  // lock file): then the file is read.
  std::vector<uint8_t> FNetImage;
  int64_t FNetLength = -1;
  TCheckRollbackEvent FOnCheckRollback;
  THijackEvent FOnHijack;
  String FNetFileName;
  String FMovFileName;
};

}  // namespace doz
