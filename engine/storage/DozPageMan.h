// DozPageMan: the process-wide page cache through which every paged engine file (data,
// memo, blob, index and full-text files) is read and written. One TDozStorage per open file
// shares the file's cached contents among all its users in the process; each user works
// through its own TDozClientStorage (its view of the file, with a page size) and reads and
// writes pages through TDozStoragePageSite cursors bound to one page at a time.
//
// The file is handled in tiles (the file system's block size, 8192 bytes for the operating
// system's files) and cached in units of one size per storage: a page that divides the tile lies
// inside a unit of one tile; any other page is a unit of its own (a multiple of the tile spans
// whole tiles, an odd size such as 1000 or 4097 bytes the tiles it overlaps). Unit n covers
// bytes n × unit size .. of the file. Encryption works per tile on the way to and from the file:
// a unit that does not start and end on tile borders is read, and written back, through the
// whole tiles it overlaps.
// A byte read (TDozStoragePageSite::ReadBytes) of a unit that is not cached while the cache is
// at its limit may take just those bytes from the file, without caching the unit.
// Changed units stay in memory until Flush writes them; Undo drops them; closing the last client
// without Flush drops them too. A thread can hold its flushes' file writes back in a batch
// (SetFlushCapture), so that its caller saves what they overwrite before any reaches a file. Also a registry of named file systems shared by the sessions.
//
// Threads: one re-entrant lock of the manager guards storages, tiles, pools, counters, hash
// chains and modified lists. The typed reads and writes of a bound page site take no lock; a
// page site belongs to one thread. Sits on the file systems and encryption of the foundation;
// used by the trees, the data, memo and blob files and the base table.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwEncryption.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

class TdwLog;
class TDozPageManager;
class TDozUnitPin;

// Bytes of changed units the cache may hold beyond its limit before their owners write back.
constexpr int64_t kWriteBackAllowance = 11 << 19;  // 5.5 MiB
// ... but no more than the limit itself, when that is smaller, down to this.
constexpr int64_t kSmallCacheAllowance = 2 << 20;
class TDozClientStorage;
class TDozStoragePageSite;
struct TDozRecordWindow;

// A storage's position in the manager's list plus one; 0 means no storage.
using TDozStorageHdl = int32_t;

// A number that grows whenever the cached contents of a bound page of any file of this process
// may change: a page written, changes undone, cached units invalidated or discarded, a file cut,
// closed or given another page size. A reader that remembers a position inside a page that its
// site has kept bound since may use it again while the number has not moved. (Loading a unit
// into the cache does not move it: no site is bound to a unit that is not cached, so a page
// loaded again after its site let it go must be treated as new.)
uint64_t PageContentsChangeCount();

// ---- errors ----

// I/O failures, bad page numbers, bad page accesses.
class EDozPageManager : public Exception {
 public:
  using Exception::Exception;
};
// Opening a file that does not exist.
class EDozPMStorageNotFound : public EDozPageManager {
 public:
  using EDozPageManager::EDozPageManager;
};
// Opening refused: exclusive conflict, wrong encryption, or the file system refused the open.
class EDozPMStorageAccessDenied : public EDozPageManager {
 public:
  using EDozPageManager::EDozPageManager;
};

// ---- internal objects of the manager (visible for page sites and tests) ----

// One cached unit: a tile, or a page that does not divide the tile. Owned by the manager:
// either linked into a storage's hash or held idle in a size-class pool.
class TDozStoragePage {
 public:
  // States of FClientHdl besides a positive client handle (modified by that client).
  static constexpr int32_t kClean = 0;
  static constexpr int32_t kInvalid = -1;

  TDozStoragePage(TDozPageManager* PageManager, int32_t Size);
  ~TDozStoragePage();
  TDozStoragePage(const TDozStoragePage&) = delete;
  TDozStoragePage& operator=(const TDozStoragePage&) = delete;

  uint8_t* Memory() const { return FMemory; }
  int32_t MemorySize() const { return FMemorySize; }
  int64_t UnitNo() const { return FUnitNo; }
  // Byte position of the unit in the file.
  int64_t Position() const { return FUnitNo * FMemorySize; }
  int32_t State() const { return FClientHdl.load(std::memory_order_acquire); }
  int32_t Locks() const { return FLocks; }

 private:
  friend class TDozPageManager;
  friend class TDozStoragePageSite;
  friend class TDozUnitPin;

  TDozPageManager* FPageManager;
  uint8_t* FMemory;
  // 0 clean, > 0 modified (last client that changed it), -1 invalid. Atomic because the quick
  // path of a page site reads it without the manager's lock.
  std::atomic<int32_t> FClientHdl{kClean};
  TDozStorageHdl FStorageHdl = 0;
  int64_t FUnitNo = 0;  // the unit covers bytes FUnitNo × FMemorySize .. of the file
  int32_t FMemorySize;
  TDozStoragePage* FNextInHash = nullptr;
  int32_t FLocks = 0;  // page sites and held writes (pins) bound to it
  TDozStoragePage* FNextModified = nullptr;
  // Links of the manager's list of evictable units (cached, clean, no site bound), newest first.
  TDozStoragePage* FNewer = nullptr;
  TDozStoragePage* FOlder = nullptr;
  int8_t FEvictList = -1;  // the evictable list it is in (TDozPageManager::kOtherUnits, ...), -1: none
  // Set by a site that found an upper level of a tree in it (KeepAsUpperLevel), cleared when
  // the buffer leaves the storage. Atomic: the binding thread sets it without the lock.
  std::atomic<bool> FUpperLevel{false};
  // Draws a new stamp for the unit's bytes, all of them read in or replaced (FWholeStamp too).
  void NewStamp();
  // Draws a new stamp for a site's change of the page at Place in the unit: its note (below)
  // goes, the notes of the other pages stay.
  void NewPageStamp(int32_t Place);
  // Drawn anew (NewStamp, NewPageStamp) whenever the unit's bytes are read in or a site is about
  // to change them: equal stamps mean the same bytes.
  std::atomic<uint64_t> FStamp{0};
  // Drawn anew (NewStamp) only when the whole unit's bytes are read in or replaced.
  std::atomic<uint64_t> FWholeStamp{0};
  // TDozStoragePageSite::NoteSound's notes (0: none), each with the FWholeStamp it was taken at.
  std::array<std::atomic<uint64_t>, 4> FSoundNotes{};
};

// One open file, shared by every client that opened it.
class TDozStorage {
 public:
  TDozStorage() = default;
  TDozStorage(const TDozStorage&) = delete;
  TDozStorage& operator=(const TDozStorage&) = delete;

 private:
  friend class TDozPageManager;
  friend class TDozClientStorage;
  friend class TDozStoragePageSite;

  int32_t UnitSize() const;  // size of the units of the current page size, in bytes

  TDozStorageHdl FHandle = 0;  // its own handle
  String FName;                // as the first opener gave it
  String FFullName;  // as the file system expands it; two names of one file share a storage
  TdwFileSystem* FFileSystem = nullptr;  // borrowed
  int32_t FTileSize = 0;                 // the file system's block size
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FFileHdl = -1;
  std::unique_ptr<TDozEncryption> FEncryption;  // null: stored as it is
  // The file's logical length in tiles and the clients' page size (0 until set). Changed under
  // the manager's lock, read without it by the page sites' range checks and quick paths.
  std::atomic<int64_t> FTileCount{0};
  std::atomic<int32_t> FPageSize{0};
  // The shortest logical length in tiles since the last flush, -1 when nothing was cut: the
  // file's bytes beyond it are gone and read as zeros, also when the file grows again.
  int64_t FCutTileCount = -1;
  // After a held-back flush: the length its writes give the file (at least the file's length
  // once they are made: a length past the end leaves a file as it is), so that the next one need
  // not ask the file; -1 when not known (any other flush, an undo, an invalidation).
  int64_t FLengthAfterHeldFlush = -1;
  int32_t FRefCounter = 0;  // client storages that opened it
  // Hash chains, bucket = UnitNo mod size; grows with the number of linked units (memory only).
  std::vector<TDozStoragePage*> FCachedPages;
  int64_t FLinkedUnits = 0;  // units in the hash chains
  TDozStoragePage* FFirstModifiedPage = nullptr;
};

// A registered file system with its reference count; frees the file system with itself.
class TDozFileSystemEntry {
 public:
  TDozFileSystemEntry(const String& Name, std::unique_ptr<TdwFileSystem> FileSystem)
      : FName(Name), FFileSystem(std::move(FileSystem)) {}
  void AddReference() { ++FReferenceCounter; }
  // True when the count has dropped below 1.
  bool ReleaseReference() { return --FReferenceCounter < 1; }

  const String& Name() const { return FName; }
  TdwFileSystem* FileSystem() const { return FFileSystem.get(); }
  int32_t ReferenceCounter() const { return FReferenceCounter; }

 private:
  String FName;
  std::unique_ptr<TdwFileSystem> FFileSystem;
  int32_t FReferenceCounter = 0;
};

// ---- the manager ----

class TDozPageManager {
 public:
  TDozPageManager();
  // Frees pools, storages (closing their files; unflushed changes are lost), file systems.
  ~TDozPageManager();
  TDozPageManager(const TDozPageManager&) = delete;
  TDozPageManager& operator=(const TDozPageManager&) = delete;

  // -- set-up --
  // The log that gets the manager's entries (subsystem "Page Manager"); borrowed, null for none.
  void SetLog(TdwLog* Log);

  // -- cache limit --
  // Adds CacheSize kilobytes to the cache limit / takes them off again (never below 0) and
  // trims the cache when it is over the new limit. Without any registration the limit is 0 and
  // every load trims the cache: sessions register their cache size.
  void RegisterClient(int32_t ClientHdl, int32_t CacheSize);
  void UnregisterClient(int32_t ClientHdl, int32_t CacheSize);
  int64_t CacheLimit();
  // Bytes of tile memory the manager accounts for (cached and pooled).
  int64_t CacheSize();
  // Number of idle buffers in all pools.
  int32_t PooledTileCount();
  // True when the units the cache cannot give up (changed units, which only a flush of their
  // owners can make evictable, and units with a site bound) together with the upper tree levels
  // it keeps come within a sixteenth of the allowance of its limit plus the allowance
  // (AllowanceFor). The owners flush at the end of their next operation, which adds less
  // than that sixteenth for all but the largest records: memory stays within the limit plus the
  // allowance, and the upper levels stay cached while the changed units pile up.
  bool WantsWriteBack();
  // True when an open storage reaches its file Name through Handle of FileSystem (a handle of
  // a storage closed since may name another file now). Takes only FOpenFilesLock: a checkpoint
  // asks it under a group file's lock (see the lock order at FCriticalSection).
  bool HoldsFile(TdwFileSystem* FileSystem, int32_t Handle, const String& Name);
  // The allowance WantsWriteBack grants beyond the limit (kWriteBackAllowance unless set; no
  // more than the limit when that is smaller, see AllowanceFor).
  void SetWriteBackAllowance(int64_t Bytes) { FWriteBackAllowance = Bytes; }
  int64_t WriteBackAllowance() const { return FWriteBackAllowance; }

  // -- file-system registry (names compared with CompareNames) --
  // Registers FileSystem under Name with no reference and takes it over (FileSystem becomes
  // null). False when the name is registered already; FileSystem then stays with the caller.
  bool AddFileSystem(const String& Name, std::unique_ptr<TdwFileSystem>& FileSystem);
  // The file system registered under Name with one reference added, or null.
  TdwFileSystem* GetFileSystem(const String& Name);
  // Drops one reference; at 0 the file system is closed and freed. A file system that is not
  // registered raises EDozPageManager "Releasing file system: File system \"<base>\" not fond".
  void ReleaseFileSystem(TdwFileSystem* FileSystem);

  // -- used by client storages and page sites (under the manager's lock) --
  // Unit UnitNo of UnitSize bytes, from the cache or read from the file.
  TDozStoragePage* ReadStorageTile(int32_t ClientHdl, TDozStorageHdl StorageHdl, int32_t UnitSize,
                                   int64_t UnitNo);
  // A new unit beyond the file's end (contents zero); the file's tile count grows to cover it.
  TDozStoragePage* NewStorageTile(int32_t ClientHdl, TDozStorageHdl StorageHdl, int32_t UnitSize,
                                  int64_t UnitNo);
  // Closes the storage's file handle and opens the file again, shared read-write.
  void UpdateStorageDir(TDozStorageHdl StorageHdl);

  TdwCriticalSection& CriticalSection() { return FCriticalSection; }

 private:
  friend class TDozUnitPin;
  friend class TDozClientStorage;
  friend class TDozStoragePage;  // reads the limit without the lock, for its memory's kind
  friend class TDozStoragePageSite;
  enum class TileWalk { Release, Discard, Invalidate, Undo, Truncate };

  // Opening and closing (under the lock).
  TDozStorageHdl OpenStorage(const String& Name, TdwFileSystem* FileSystem, TdwCryptor* Cryptor,
                             bool ReadOnly, bool Exclusive);
  TDozStorageHdl CreateStorage(const String& Name, TdwFileSystem* FileSystem, TdwCryptor* Cryptor);
  std::unique_ptr<TDozStorage> MakeStorage(const String& Name, TdwFileSystem* FileSystem,
                                           int32_t FileHdl, TdwCryptor* Cryptor);
  // Puts a storage into the highest empty slot, else appends it; a created file's append logs
  // the new number of storages.
  TDozStorageHdl PlaceStorage(std::unique_ptr<TDozStorage> Storage, bool Created);
  void CloseStorage(TDozStorageHdl StorageHdl);
  TDozStorage& StorageOf(TDozStorageHdl StorageHdl);

  // Storage-wide operations of the client storages (under the lock).
  void FlushStorage(TDozStorage& Storage);
  void UndoStorage(TDozStorage& Storage);
  void InvalidateStorage(TDozStorage& Storage);
  void TruncateStorage(TDozStorage& Storage, int64_t TileCount);
  void ChangePageSize(TDozStorage& Storage, int32_t PageSize);
  void ForEachTile(TDozStorage& Storage, TileWalk Walk, int64_t TileCount = 0);
  static void CheckPageSize(int32_t TileSize, int32_t PageSize, const String& Name);
  int64_t TileCountOfFile(TDozStorage& Storage);

  // Units.
  TDozStoragePage* FindTile(TDozStorage& Storage, int64_t UnitNo, int32_t Size);
  // ReadStorageTile for a caller that holds the lock and has the storage.
  TDozStoragePage* ReadUnitLocked(TDozStorage& Storage, int32_t UnitSize, int64_t UnitNo);
  void LinkTile(TDozStorage& Storage, TDozStoragePage* Tile);
  void UnlinkTile(TDozStorage& Storage, TDozStoragePage* Tile);
  // Doubles the hash while it holds more units than buckets.
  void GrowHash(TDozStorage& Storage);
  // Halves the hash while it holds fewer units than a quarter of its buckets (not below the
  // smallest hash).
  void ShrinkHash(TDozStorage& Storage);
  // Rehashes into Buckets chains (a power of two); every chain keeps its order.
  void ResizeHash(TDozStorage& Storage, size_t Buckets);
  void ReadUnit(TDozStorage& Storage, TDozStoragePage* Tile);
  // Count bytes at byte Pos of the file as a load sees them (zeros beyond its end and beyond an
  // unflushed cut), not decrypted; raises on a failed read. Answers the bytes the file gave.
  int32_t ReadFileBytes(TDozStorage& Storage, int64_t Pos, uint8_t* Dest, int32_t Count);
  // Whether a read of unit UnitNo, which is not cached, should take its bytes straight from the
  // file instead of caching the unit: the file is stored as it is, and the cache is at its
  // limit (a load would give up another unit), and the unit was not read so a moment ago (a
  // second read soon after caches it), and it is not every kCachedPassEvery-th such read.
  // Remembers the unit for that second read.
  bool ReadsPastCache(TDozStorage& Storage, int32_t UnitSize, int64_t UnitNo);
  // A site's read of bytes at Pos from unit UnitNo, Chunk of them in that unit and Rest in all:
  // when the unit is not cached and ReadsPastCache agrees, reads them straight from the file
  // (with the bytes of the following units that are not cached either, up to Rest) and answers
  // how many; 0 when the unit is to be loaded instead.
  int32_t ReadPastCache(TDozStorage& Storage, int32_t UnitSize, int64_t UnitNo, int64_t Pos,
                        uint8_t* Dest, int32_t Chunk, int32_t Rest);
  // Writes the unit to the file; false when the file system refused.
  bool WriteUnit(TDozStorage& Storage, TDozStoragePage* Tile);
  // Tiles the file needs to hold the unit.
  static int64_t TilesToCover(const TDozStorage& Storage, const TDozStoragePage* Tile);
  void MarkModified(TDozStorage& Storage, TDozStoragePage* Tile, int32_t ClientHdl);
  void ReleaseSiteLock(TDozStorage& Storage, TDozStoragePage* Tile);

  // Pools and accounting.
  // A buffer for a unit about to be loaded or created: at the limit one that is pooled or the
  // least recently released clean unit, else as CheckCacheSize and GetTileBuffer give it.
  TDozStoragePage* TakeTileBuffer(int32_t Size);
  // A pooled buffer of exactly Size bytes, or null.
  TDozStoragePage* TakePooledBuffer(int32_t Size);
  TDozStoragePage* GetTileBuffer(int32_t Size);
  // Clears a unit's state and links (it belongs to no storage afterwards).
  void ResetTile(TDozStoragePage* Tile);
  void ReturnTileToCache(TDozStoragePage* Tile);
  void CheckCacheSize();
  void TrimTileCaches();
  // Moves evictable units to the pools, in the order OldestToGiveUp gives them, until what
  // stays cached is below 70 % of the limit (or none is left).
  void EvictCleanTiles();
  // The evictable unit to give up first, or null: the least recently released of the units
  // that hold no upper level of a tree; one of those (the least recently released) only when
  // they hold more than kUpperLevelQuarters quarters of the limit, or when no other is left and
  // the units the cache cannot give up leave no room for them within the limit plus the
  // allowance. Every descent of a tree passes its upper levels, and a walk or a series of
  // lookups would otherwise push them out with leaves and records that are not read again, and
  // changed leaves piling up beyond the limit, one load after another, while they wait for
  // their write-back.
  TDozStoragePage* OldestToGiveUp() const;
  // Bytes of units the cache cannot give up: changed, or with a site bound.
  int64_t HeldBytes() const;
  // The allowance in force at Limit: the one set, but no more than Limit when that is smaller
  // (at least kSmallCacheAllowance), so that a small cache stays small.
  int64_t AllowanceFor(int64_t Limit) const;
  // Puts a cached unit at the newest end of its evictable list when it is clean with no site
  // bound, else takes it out of the list.
  void NoteEvictable(TDozStoragePage* Tile);
  void RemoveEvictable(TDozStoragePage* Tile);

  // Logging and failures.
  void LogMessage(int16_t Severity, const String& Msg, std::initializer_list<FormatArg> Args);
  [[noreturn]] void Fail(const String& Message, const String& Detail);

  std::vector<std::unique_ptr<TDozFileSystemEntry>> FFileSystems;
  std::vector<std::unique_ptr<TDozStorage>> FStorages;  // slot = handle - 1; null = empty
  // Pool k holds idle buffers whose size s has s div 8192 = k.
  std::vector<std::vector<std::unique_ptr<TDozStoragePage>>> FTileCaches;
  // The lock order of the storage layer, outermost first: this lock; the list of commit
  // journals (DozPendingRetirements); a commit journal's lock (only tried from under this one,
  // by SettlePendingRetirements before a write outside a flush, which passes over a journal
  // whose commit is being made); a group file's lock (which that write waits for, to learn
  // whether the group's run wrote the file); then the leaves: FOpenFilesLock and the pending
  // retirements' lock, under which nothing else is taken. So nothing that holds a commit
  // journal's or a group file's lock waits for this lock: a checkpoint that did (to ask
  // HoldsFile) would wait forever for a write outside a flush waiting for its group's lock.
  TdwCriticalSection FCriticalSection;
  // Guards the slots of FStorages and each storage's file handle against HoldsFile; taken
  // (under FCriticalSection) wherever they change.
  mutable std::mutex FOpenFilesLock;
  TdwLog* FLog = nullptr;
  // Changed under the lock; atomic so that WantsWriteBack, asked at the end of every table
  // operation, reads them without it.
  std::atomic<int64_t> FCacheLimit{0};
  std::atomic<int64_t> FCacheSize{0};  // every buffer made and not yet freed, cached or pooled
  std::atomic<int64_t> FEvictableBytes{0};  // of the units in the evictable list
  std::atomic<int64_t> FPooledBytes{0};     // of the buffers in the pools
  std::atomic<int64_t> FWriteBackAllowance{kWriteBackAllowance};
  // Units lately read past the cache, by a hash of storage and unit number (ReadsPastCache).
  struct TPassedUnit {
    TDozStorageHdl StorageHdl = 0;
    int64_t UnitNo = -1;
  };
  std::array<TPassedUnit, 64> FPassedUnits{};  // 64: the hash's top six bits pick the slot
  // Reads past the cache so far; every kCachedPassEvery-th caches its unit instead.
  static constexpr uint64_t kCachedPassEvery = 16;
  uint64_t FPassedReads = 0;
  // The evictable units, in two lists by release time: those of upper tree levels and the others.
  static constexpr int kOtherUnits = 0, kUpperLevelUnits = 1;
  // Share of the limit (in quarters) that evictable units of upper levels keep before they are
  // given up like the others.
  static constexpr int64_t kUpperLevelQuarters = 3;
  struct TEvictableList {
    TDozStoragePage* Newest = nullptr;
    TDozStoragePage* Oldest = nullptr;
    // Changed under the lock; atomic because WantsWriteBack reads the upper levels' without it.
    std::atomic<int64_t> Bytes{0};
  };
  std::array<TEvictableList, 2> FEvictable{};
  std::vector<uint8_t> FCipherBuffer;  // encrypted copy of a unit on its way to the file
  std::vector<uint8_t> FTileBuffer;    // the whole tiles around a unit off the tile borders
};

// A cached unit held in place by a held write: while pinned it is neither given up nor its
// buffer reused, so the write can take its bytes from the cache instead of a copy. Move-only;
// lets the unit go when destroyed (under the manager's lock).
class TDozUnitPin {
 public:
  TDozUnitPin() = default;
  // Pins Tile (REQUIRES: the manager's lock is held).
  TDozUnitPin(TDozPageManager& PageManager, TDozStoragePage* Tile);
  TDozUnitPin(TDozUnitPin&& Other) noexcept
      : FPageManager(Other.FPageManager), FTile(Other.FTile) {
    Other.FTile = nullptr;
  }
  TDozUnitPin& operator=(TDozUnitPin&& Other) noexcept;
  ~TDozUnitPin() { Release(); }
  explicit operator bool() const { return FTile != nullptr; }
  const uint8_t* Memory() const { return FTile->Memory(); }
  size_t Size() const { return static_cast<size_t>(FTile->MemorySize()); }
  void Release();

 private:
  TDozPageManager* FPageManager = nullptr;
  TDozStoragePage* FTile = nullptr;
};

// One file write (or, with NewSize 0 or more, a change of the file's length) held back from a
// flush of this thread while a capture batch is set; applied later in order by the caller. Its
// bytes are Data, or those of the pinned Unit when the unit is written as it lies in the cache
// (no copy: the flush's memory stays that of the cache).
// The name of a held write's file, one copy shared by the writes of one file in a batch (a
// flush holds thousands of writes).
class TDozHeldFileName {
 public:
  TDozHeldFileName() = default;
  TDozHeldFileName(const String& Name) : FName(std::make_shared<const String>(Name)) {}  // NOLINT
  operator const String&() const { return FName ? *FName : Empty(); }                    // NOLINT

 private:
  static const String& Empty() {
    static const String empty;
    return empty;
  }
  std::shared_ptr<const String> FName;
};
struct TDozHeldWrite {
  TdwFileSystem* FileSystem = nullptr;  // borrowed: the storage's
  int32_t Handle = -1;                  // the storage's file handle
  TDozHeldFileName FileName;            // the name the storage was opened with
  int64_t Pos = 0;
  std::vector<uint8_t> Data;
  int64_t NewSize = -1;
  TDozUnitPin Unit;

  const uint8_t* Bytes() const { return Unit ? Unit.Memory() : Data.data(); }
  size_t Size() const { return Unit ? Unit.Size() : Data.size(); }
  // Copies a pinned unit's bytes into Data and lets the unit go (for a write kept beyond the
  // flush, when the unit may change again).
  void Keep() {
    if (!Unit) return;
    Data.assign(Bytes(), Bytes() + Size());
    Unit.Release();
  }
};
struct TDozWriteBatch {
  std::vector<TDozHeldWrite> Writes;
  void Keep() {
    for (TDozHeldWrite& w : Writes) w.Keep();
  }
};
// Makes the flushes of this thread add their writes to Batch instead of writing them (nullptr:
// write again). The units count as written at once; the caller must apply the batch before
// anyone reads the files, and answers for what is lost when it cannot. Returns the batch set
// before.
TDozWriteBatch* SetFlushCapture(TDozWriteBatch* Batch);

TDozPageManager& GetPageManager();
// Frees it at engine shutdown; a later GetPageManager creates a new one.
void FreePageManager();

// ---- a client's view of one file ----

class TDozClientStorage {
 public:
  // Cryptor (borrowed, may be null) encrypts the files this client creates or opens first, and
  // must match the encryption of a file another client has open. ClientHdl is the owner's
  // session handle. FileSystem is borrowed.
  TDozClientStorage(TDozPageManager& PageManager, TdwCryptor* Cryptor, int32_t ClientHdl,
                    TdwFileSystem* FileSystem);
  // A closed client storage with the same manager, file system and client handle.
  std::unique_ptr<TDozClientStorage> CreateSibling() const;
  // Closes an open storage; page sites still alive become detached.
  ~TDozClientStorage();
  TDozClientStorage(const TDozClientStorage&) = delete;
  TDozClientStorage& operator=(const TDozClientStorage&) = delete;

  // -- opening and closing --
  // Creates the file Name (replacing one) and opens it; a page size of 0 becomes the tile size.
  // Raises EDozPageManager "Cannot create storage <name>: Error <n>".
  void NewStorage();
  // Opens the file Name. Raises EDozPMStorageNotFound "Storage \"<name>\" not found",
  // EDozPMStorageAccessDenied "Cannot open storage \"<name>\": May not be opened twice if one is
  // exclusive", "Wrong encryption" or "Cannot open storage \"<name>\": <system text>".
  void Open(bool ReadOnly, bool Exclusive);
  // Unbinds this client's page sites and releases the storage; at the last client the file is
  // closed and unflushed changes are dropped.
  void Close();
  bool IsOpen() const { return FStorageHdl != 0; }

  // -- whole-file operations (no effect while closed) --
  // None may run while another thread writes pages of this file (the table's locks keep writers
  // apart): a write racing a flush could be marked clean without reaching the file.

  // Writes every modified unit of the file, whichever client changed it, and sets the file's
  // length. A failed write raises "Saving tile: Cannot write tile to storage"; that unit and
  // the ones not yet written stay modified.
  void Flush();
  // Flush, then the file written through to the disk. Raises EDozPageManager "Syncing storage:
  // Cannot write storage to disk" when that fails.
  void Sync();
  // The file system and handle the open file is written through (null and -1 while closed).
  // A sync through them after Flush is Sync without the page manager's lock held, so that the
  // syncs of several files can run at once.
  std::pair<TdwFileSystem*, int32_t> FileToSync() const;
  // Drops every change since the last flush; bound sites reload on their next access.
  void Undo();
  // Drops the cached clean contents (another process may have changed the file). Unflushed
  // changes of this process are kept.
  void Invalidate();
  // Sets the file's logical length; pages beyond it are dropped. The file follows at Flush.
  void SetPageCount(int64_t PageCount);
  // Sets the page size (of the storage too when open). Changes of the old geometry are carried
  // over. Any positive size is served (block files use sizes up to 65,768 bytes); 0 or less
  // raises.
  void SetPageSize(int32_t PageSize);
  // Reopens the file handle in shared read-write mode.
  void UpdateDir();

  // -- pages --
  std::unique_ptr<TDozStoragePageSite> CreatePageSite();
  // A site bound with InitPage / LoadPage.
  std::unique_ptr<TDozStoragePageSite> NewPage(int32_t PageNo);
  std::unique_ptr<TDozStoragePageSite> ReadPage(int32_t PageNo);
  // Reads / writes Size bytes at byte Pos of the file, bypassing the cache; answers the file
  // system's result.
  int32_t ReadDirect(void* Buffer, int32_t Size, int64_t Pos);
  int32_t WriteDirect(const void* Buffer, int32_t Size, int64_t Pos);

  // -- properties --
  TDozPageManager& PageManager() const { return *FPageManager; }
  TdwFileSystem* FileSystem() const { return FFileSystem; }
  TdwCryptor* Cryptor() const { return FCryptor; }
  int32_t ClientHdl() const { return FPageManClientHdl; }
  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  TDozStorageHdl StorageHdl() const { return FStorageHdl; }
  // While open the storage's page size (shared by all its clients), else the client's own.
  int32_t PageSize() const {
    return FStorage ? FStorage->FPageSize.load(std::memory_order_relaxed) : FPageSize;
  }
  bool ReadOnly() const;
  bool Exclusive() const;
  // Tile count × tile size; 0 while closed.
  int64_t Size() const;
  // The bytes the file holds: its length on the disk (Size() counts whole tiles) when no changed
  // unit of it waits in the cache, else Size(), as changes may lie beyond the disk's end.
  int64_t ContentSize() const;
  // Size divided by the page size, rounded up.
  int64_t PageCount() const;
  // The file system's tile size.
  int32_t TileSize() const { return FFileSystem->GetPageSize(); }

 private:
  friend class TDozStoragePageSite;
  void AttachSite(TDozStoragePageSite* Site);
  void DetachSite(TDozStoragePageSite* Site);
  void UnbindSites();

  TDozPageManager* FPageManager;
  TdwFileSystem* FFileSystem;
  TdwCryptor* FCryptor;
  int32_t FPageSize = 0;
  int32_t FPageManClientHdl;
  TDozStorageHdl FStorageHdl = 0;
  TDozStorage* FStorage = nullptr;  // the open storage (held by one reference), null while closed
  String FName;
  std::unique_ptr<TDozStoragePageSite> FWorkPage;  // for internal copies
  std::vector<TDozStoragePageSite*> FSites;        // every live site of this client
};

// ---- a cursor on one page ----

// Offsets are byte offsets of the page. Every access is bounded by the page size: an access
// outside the page raises EDozPageManager instead of touching memory beyond it. Write
// operations record the unit as modified before they write.
class TDozStoragePageSite {
 public:
  explicit TDozStoragePageSite(TDozClientStorage& ClientStorage);
  // Unbinds under the lock.
  ~TDozStoragePageSite();
  TDozStoragePageSite(const TDozStoragePageSite&) = delete;
  TDozStoragePageSite& operator=(const TDozStoragePageSite&) = delete;

  // -- binding --
  // Binds to PageNo without a range check; beyond the file's end the unit is created.
  void InitPage(int32_t PageNo);
  // Binds to an existing page. Raises EDozPageManager "Loading page %d of storage \"%s\": Page
  // no is invalid" unless 0 <= PageNo < PageCount.
  void LoadPage(int32_t PageNo);
  // True when the site is bound to PageNo as InitPage or LoadPage of it would bind it now (its
  // unit valid, the storage's page and tile sizes those of the binding): then either call would
  // change nothing. A run of writes to one page binds it once.
  bool HoldsPage(int32_t PageNo) const;
  void UnloadPage();
  // Copies Count bytes at byte Pos of the file into Dest, across pages and units, as LoadPage
  // and CopyTo of each page would (a page beyond the file's end raises as LoadPage does). A unit
  // that is not cached while the cache is at its limit is not loaded: its bytes come straight
  // from the file, so that a walk touching each unit once in a while does not push what is in
  // use out of the cache; a second read of that unit soon after, a read of the unit next to
  // the one the site is bound to (a walk in file order) and every kCachedPassEvery-th such read
  // cache it after all. Bytes running on into further units that are not cached come in the
  // same read. Changed units are always read from the cache. The site stays bound to the last
  // unit it read from the cache.
  void ReadBytes(int64_t Pos, void* Dest, int32_t Count);
  // Where the Count bytes at byte Pos of the file lie in the cache when the unit the site is
  // bound to holds them all and is valid (the next record of a walk in file order): what
  // ReadBytes would copy, read in place. Null in every other case, and then the caller reads
  // them with ReadBytes. Valid until the next call that binds this site or changes the cache.
  const uint8_t* CachedBytes(int64_t Pos, int32_t Count) const;
  // Fills Window with the records of RecordSize bytes stored one after another from byte Start
  // on (record 1 there) that lie wholly in the bound, valid unit and within the storage's size,
  // up to record Count. False, and Window left alone, when record RecNo is not among them.
  bool WindowOfRecords(int64_t Start, int32_t RecordSize, int32_t RecNo, int32_t Count,
                       TDozRecordWindow& Window) const;
  // The memory of the bound unit while the site is still bound to Tile holding unit UnitNo;
  // else null.
  const uint8_t* BoundUnitMemory(const TDozStoragePage* Tile, int64_t UnitNo) const {
    const TDozStoragePage* tile = FStorageTile;
    return tile != nullptr && tile == Tile && tile->FUnitNo == UnitNo ? tile->FMemory : nullptr;
  }
  // Copies the whole current page to PageNo (created when needed) and stays on PageNo.
  void MovePage(int32_t PageNo);
  // Records the bound unit as modified by this client.
  void Modify();
  // Tells the cache that the bound page is an upper level of a tree (an inner page, which
  // every descent through it reads): over the limit its unit is given up after the units of
  // leaves and records, for as long as it stays cached.
  void KeepAsUpperLevel() {
    if (FStorageTile && !FStorageTile->FUpperLevel.load(std::memory_order_relaxed))
      FStorageTile->FUpperLevel.store(true, std::memory_order_relaxed);
  }

  // -- typed access --
  uint8_t ReadInt8(int32_t Offset) { return TdwMemory::ReadUInt8(Access(Offset, 1), 0); }
  uint16_t ReadInt16(int32_t Offset) { return TdwMemory::ReadUInt16(Access(Offset, 2), 0); }
  int32_t ReadInt32(int32_t Offset) { return TdwMemory::ReadInt32(Access(Offset, 4), 0); }
  void WriteInt8(int32_t Offset, int32_t Value);
  void WriteInt16(int32_t Offset, int32_t Value);
  void WriteInt32(int32_t Offset, int32_t Value);
  // A 16-bit length L, then L bytes / L UTF-16 code units; a length running past the page is
  // cut at the page's end.
  AnsiString ReadWPAnsiString(int32_t Offset);
  String ReadWPWideString(int32_t Offset);
  void WriteWPAnsiString(int32_t Offset, const AnsiString& Value);
  void WriteWPWideString(int32_t Offset, const String& Value);
  // The same, advancing *Offset past what was written (L + 2 or 2L + 2 bytes).
  void WriteWPAnsiString(int32_t* Offset, const AnsiString& Value);
  void WriteWPWideString(int32_t* Offset, const String& Value);
  // Moves Count bytes inside the page (ranges may overlap).
  void Copy(int32_t OffsetFrom, int32_t OffsetTo, int32_t Count);
  // From Source + OffsetFrom into the page at OffsetTo.
  void CopyFrom(const void* Source, int32_t OffsetFrom, int32_t Count, int32_t OffsetTo);
  void CopyFrom(TDozStoragePageSite& Source, int32_t OffsetFrom, int32_t Count, int32_t OffsetTo);
  // From the page at OffsetFrom into Dest + OffsetTo.
  void CopyTo(int32_t OffsetFrom, void* Dest, int32_t Count, int32_t OffsetTo);
  // The address of byte Offset; Count bytes from there must lie inside the page.
  const uint8_t* GetAddress(int32_t Offset, int32_t Count = 1) { return Access(Offset, Count); }
  // The same for writing (records the unit as modified).
  uint8_t* GetWriteAddress(int32_t Offset, int32_t Count);

  // -- properties --
  int32_t PageNo() const { return FPageNo; }
  int32_t PageSize() const { return FClientStorage ? FClientStorage->PageSize() : 0; }
  bool IsBound() const { return FStorageTile != nullptr; }
  // The page's first byte; raises when unbound.
  uint8_t* Memory();
  // The stamp of the bound unit's bytes (0 when none is bound): while it stays the same, no byte
  // of the unit was read in again or changed.
  uint64_t UnitStamp() const {
    return FStorageTile ? FStorageTile->FStamp.load(std::memory_order_acquire) : 0;
  }
  // A note kept with the bound unit by whoever found this page sound, checked as Kind (0 or 1).
  // The unit keeps four notes (a page takes the one of its place modulo 4), so that every site
  // of any client reading the same bytes can skip the same check. A note goes when a site
  // changes its page and when the unit's bytes are read in or replaced; none is kept for a unit
  // of more than 256 pages.
  void NoteSound(uint32_t Kind) {
    const int32_t key = SoundKey(Kind);
    if (key >= 0)
      FStorageTile->FSoundNotes[key & 3].store(
          SoundNote(key, FStorageTile->FWholeStamp.load(std::memory_order_acquire)),
          std::memory_order_release);
  }
  bool IsNotedSound(uint32_t Kind) const {
    const int32_t key = SoundKey(Kind);
    return key >= 0 &&
           FStorageTile->FSoundNotes[key & 3].load(std::memory_order_acquire) ==
               SoundNote(key, FStorageTile->FWholeStamp.load(std::memory_order_acquire));
  }
  TDozClientStorage* ClientStorage() const { return FClientStorage; }
  std::unique_ptr<TDozStoragePageSite> CreateSibling();

 private:
  friend class TDozClientStorage;
  friend class TDozPageManager;
  // Key and stamp in one word (one atomic store: a note never pairs one's key with another's
  // stamp); stamps are drawn from 1 up and never reach 2^55.
  static uint64_t SoundNote(int32_t Key, uint64_t Stamp) {
    return Stamp == 0 ? 0 : (Stamp << 9) | static_cast<uint64_t>(Key);
  }
  // The page's place in its unit with Kind above it, or -1 (no unit, or a place past 255).
  int32_t SoundKey(uint32_t Kind) const {
    const int32_t place = PlaceInUnit();
    return FStorageTile && place >= 0 && place < 256
               ? static_cast<int32_t>(place | ((Kind & 1) << 8))
               : -1;
  }
  // Which page of its unit the bound page is (counted in pages from the unit's start).
  int32_t PlaceInUnit() const { return FBoundPageSize > 0 ? FTileOffset / FBoundPageSize : -1; }
  void BindTile(bool Create);
  void Unbind();
  uint8_t* WriteAccess(int32_t Offset, int32_t Count);
  // Rebinds when the unit became invalid; raises when nothing can be bound. The bound, valid
  // unit and an access inside the page are answered here, every other case by AccessSlow.
  uint8_t* Access(int32_t Offset, int32_t Count) {
    TDozStoragePage* tile = FStorageTile;
    if (tile && tile->State() != TDozStoragePage::kInvalid && Offset >= 0 && Count >= 0 &&
        Offset <= FBoundPageSize - Count)
      return tile->FMemory + FTileOffset + Offset;
    return AccessSlow(Offset, Count);
  }
  uint8_t* AccessSlow(int32_t Offset, int32_t Count);
  [[noreturn]] void RaiseInvalidPage(int32_t PageNo);
  [[noreturn]] void RaiseOutOfPage(int32_t Offset, int32_t Count);

  TDozClientStorage* FClientStorage;  // null once the client storage is gone
  int32_t FPageNo = -1;
  int32_t FTileOffset = 0;
  int32_t FBoundPageSize = 0;  // page size the binding was computed with; bounds every access
  int32_t FBoundTileSize = 0;  // tile size the binding was computed with
  int64_t FBoundUnitNo = -1;   // the unit the binding chose (with FBoundPageSize's geometry)
  int32_t FBoundUnitSize = 0;
  TDozStoragePage* FStorageTile = nullptr;
  // The unit size ReadBytes last worked out, and the tile and page sizes it came from.
  int32_t FReadTileSize = 0, FReadPageSize = 0, FReadUnitSize = 0;
};

// Stored records of one table lying one after another in one cached unit, read in place by
// whoever holds the table's read or write lock (a walk's next records): the page site that read
// them must still be bound to the unit, and no cached contents of any file may have changed
// since (PageContentsChangeCount: a write, an undo, an invalidation, a close), or the window
// holds nothing. Numbers inside a window follow one another, and every one is a stored record.
struct TDozRecordWindow {
  const TDozStoragePageSite* Site = nullptr;
  const TDozStoragePage* Tile = nullptr;
  int64_t UnitNo = 0;
  int32_t Offset = 0;  // of record FirstNo in the unit
  int32_t RecordSize = 0;
  int32_t FirstNo = 0, LastNo = -1;
  uint64_t Change = 0;

  // The bytes of record RecNo (RecordSize of them) when the window still holds it; else null.
  const uint8_t* Record(int32_t RecNo) const {
    if (RecNo < FirstNo || RecNo > LastNo || Change != PageContentsChangeCount()) return nullptr;
    const uint8_t* memory = Site->BoundUnitMemory(Tile, UnitNo);
    return memory != nullptr ? memory + Offset + static_cast<int64_t>(RecNo - FirstNo) * RecordSize : nullptr;
  }
  void Clear() { *this = TDozRecordWindow(); }
};

}  // namespace doz
