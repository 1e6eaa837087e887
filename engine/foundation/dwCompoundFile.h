// dwCompoundFile: the compound single-file store (".tdbd"), which keeps every file of a
// single-file database inside one operating-system file of 8192-byte tiles. A tile allocation
// table in the master file links each stored file's tiles into a chain, free tiles form a free
// list, and a tree of 109-byte directory entries names the stored files.
//
// This unit holds the stored format and the per-process implementation object: tile input and
// output, allocation, the consistency check, the tile caches of the open stored files, the locks
// between clients of one process (a re-entrant critical section held from Begin* to End*) and
// between processes (byte-range locks on header bytes 768..777, taken through the OS file
// system's handle-owned locks), and the background thread that writes changes back and gives
// the physical write lock up once no client needs it. The file-system face over it is
// dwCompoundFileIntf.
//
// Every walk along a chain is bounded by the tile count: a damaged allocation table (a cycle, a
// tile number beyond the file) raises EdwCompoundFileError instead of looping or reading
// elsewhere. Touches only the compound file itself and the process-wide list of open stores.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwFileSystem.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- the stored format (never change these numbers) ----
constexpr int32_t kCompoundTileSize = 8192;
constexpr int32_t kCompoundMagic = 0x39E47581;
constexpr int32_t kCompoundVersion = 1;  // files of a higher version are refused
// Header fields, offsets in the master file (tile 0).
constexpr int32_t kCfHdrMagic = 0;
constexpr int32_t kCfHdrVersion = 4;
constexpr int32_t kCfHdrTileSize = 8;
constexpr int32_t kCfHdrTileCount = 12;
constexpr int32_t kCfHdrRootDirSize = 16;
constexpr int32_t kCfHdrFreeListHead = 20;
constexpr int32_t kCfHdrChangeCounter = 24;
constexpr int32_t kCfHeaderFieldBytes = 28;
// Bytes 768..777 are only ever locked, never read or written as data; 768..1023 of tile 0 are
// not read.
constexpr int32_t kCfLockBytesStart = 768;
constexpr int32_t kCfLockBytesCount = 10;
constexpr int32_t kCfSkippedEnd = 1024;
// The allocation table: the entry of tile t at master-file offset 1024 + 4 t.
constexpr int32_t kCfTableStart = 1024;
// Tile numbers: -1 ends a chain; 0x80000000 marks an empty entry's start and a tile taken out of
// the free list.
constexpr int32_t kCfEndOfChain = -1;
constexpr int32_t kCfNoTile = INT32_MIN;
// Directory entries (109 bytes): name (80, 8-bit code page 1250, zero-terminated), kind (bit 0:
// directory), size (64-bit), creation and modification time (doubles), start tile.
constexpr int32_t kCfEntrySize = 109;
constexpr int32_t kCfEntryName = 0;
constexpr int32_t kCfEntryNameBytes = 80;
constexpr int32_t kCfMaxNameLength = 79;
constexpr int32_t kCfEntryKind = 80;
constexpr int32_t kCfEntrySizeField = 81;
constexpr int32_t kCfEntryCreated = 89;
constexpr int32_t kCfEntryModified = 97;
constexpr int32_t kCfEntryStartTile = 105;

// A fatal fault of the store (a failed tile write, an unbalanced lock call, a damaged chain).
// After a fatal write error the store must be closed.
class EdwCompoundFileError : public Exception {
 public:
  using Exception::Exception;
};

class TdwCompoundFileImpl;
class TdwVirtualDirectory;

// ---- cached tiles ----

enum TdwFilePageFlag : uint8_t {
  fpfUnused = 1,    // the slot holds no tile (its buffer waits for reuse)
  fpfNew = 2,       // a tile at the end of the file that has no tile number yet
  fpfModified = 4,  // changed since it was read or committed
  fpfLocked = 8,    // never given up (tile 0 of the master file)
};

// One cached tile of a stored file.
struct TdwTileSlot {
  int32_t TileNo = kCfNoTile;  // -1 while new (not yet allocated)
  int64_t StartPos = 0;        // position of its first byte in the stored file
  uint8_t Flags = fpfUnused;
  std::vector<uint8_t> Data = std::vector<uint8_t>(kCompoundTileSize);
};

// ---- stored files ----

// One stored file while the store is open (also the base of the master file and of
// directories). Not locked: callers hold the store's read or write lock.
class TdwVirtualFile {
 public:
  TdwVirtualFile(TdwCompoundFileImpl& CompoundFile, TdwVirtualDirectory* Directory,
                 int32_t DirIndex, int32_t StartPageNo, int64_t Size);
  virtual ~TdwVirtualFile() = default;
  TdwVirtualFile(const TdwVirtualFile&) = delete;
  TdwVirtualFile& operator=(const TdwVirtualFile&) = delete;

  virtual bool IsDirectory() const { return false; }
  TdwVirtualDirectory* Directory() const { return FDirectory; }
  int32_t DirIndex() const { return FDirIndex; }
  int32_t StartPageNo();
  // The size; after another process wrote, read again from the directory entry.
  int64_t Size();
  int32_t RefCount() const { return FRefCount; }
  void AddRef() { ++FRefCount; }
  int32_t DropRef() { return --FRefCount; }

  // Copies up to Count bytes from Pos, not beyond the size; 0 for a position outside the file.
  int32_t ReadData(void* Data, int32_t Count, int64_t Pos);
  // Writes Count bytes at Pos (growing the file); 0 when Pos is negative or beyond the size.
  int32_t WriteData(const void* Data, int32_t Count, int64_t Pos);
  // Writes every new or changed tile; with Release the unlocked slots are given up afterwards.
  void CommitTiles(bool Release);
  // Writes this file back and records its start tile and size where they are kept.
  virtual void FlushFile();
  // Gives up every slot (another process wrote); a file with an entry forgets its size.
  void DropCache();
  // Gives up the slots from tile index FirstTile on (their changes are dropped).
  void DropSlotsFrom(int64_t FirstTile);

 protected:
  friend class TdwCompoundFileImpl;
  // The slot of the tile holding Pos: cached, read, or (writing at a tile boundary at the end)
  // a new one after the earlier changes were committed.
  TdwTileSlot& GetTileSlot(bool ForWrite, int64_t Pos);
  TdwTileSlot& NewSlot(int64_t TileIndex);
  void GiveUp(TdwTileSlot& Slot);
  // The tile that holds tile index Index of this file, walking the chain at most once.
  int32_t TileOfIndex(int64_t Index);
  void RefreshFromEntry();

  TdwCompoundFileImpl& FCompoundFile;
  TdwVirtualDirectory* FDirectory;  // holds the entry (borrowed); null for master and root
  int32_t FDirIndex;                // index of the entry, -1 without directory
  int32_t FStartPageNo;             // first tile; negative while the file has none
  int64_t FSize;                    // negative: read again from the entry
  bool FCommitting = false;
  int32_t FRefCount = 0;       // handles open on it
  int32_t FLastTileHint = -1;  // the chain's last tile when known (saves walking it)
  // The tiles of the chain's first positions as far as walked: tile index i is FChainMap[i].
  // Appending keeps it valid; cutting, dropping the cache and reloading the entry clear it.
  std::vector<int32_t> FChainMap;
  bool FExtendingChainMap = false;
  std::list<TdwTileSlot> FSlots;                         // oldest first
  std::unordered_map<int64_t, TdwTileSlot*> FSlotIndex;  // tile index (Pos div 8192) -> slot
  std::vector<TdwTileSlot*> FUnusedSlots;                // newest given-up slot last
};

// The master file: header and allocation table, the chain that starts at tile 0.
class TdwMasterFile : public TdwVirtualFile {
 public:
  TdwMasterFile(TdwCompoundFileImpl& CompoundFile, int64_t Size);
  void FlushFile() override;
  void SetSizeField(int64_t Value) { FSize = Value; }
};

// A directory: an array of 109-byte entries.
class TdwVirtualDirectory : public TdwVirtualFile {
 public:
  using TdwVirtualFile::TdwVirtualFile;
  bool IsDirectory() const override { return true; }
  void FlushFile() override;

  struct TEntry {
    AnsiString Name;  // empty: a free entry
    uint8_t Kind = 0;
    int64_t Size = 0;
    double Created = 0;
    double Modified = 0;
    int32_t StartTile = kCfNoTile;
  };
  int32_t EntryCount();
  TEntry ReadEntry(int32_t Index);
  void WriteEntry(int32_t Index, const TEntry& Entry);
  // The first used entry from From on whose name matches (ASCII letters without regard to case;
  // a pattern starting with '*' matches every used entry); an empty name finds the first free
  // entry. -1 when none.
  int32_t FindEntry(const AnsiString& Name, int32_t From);
  // The first free entry, else a new one at the end: name, kind, size 0, times now, start tile.
  int32_t AddEntry(const AnsiString& Name, uint8_t Kind, int32_t StartTile);
  // Frees the entry (empty name, kind 0, size 0, start 0x80000000).
  void FreeEntry(int32_t Index);
  // Writes start tile and size (and the modification time) when they differ from the entry's.
  void UpdateEntry(int32_t Index, int32_t StartTile, int64_t Size);
  void RenameEntry(int32_t Index, const AnsiString& Name);
  bool IsEmpty();
  // True for the root directory.
  bool IsRoot() const { return FDirectory == nullptr; }
};

// ---- the implementation object ----

enum TdwPhysicalLockType { pltNone, pltRead, pltWrite };

// Reports one defect of the check: the path of the chain concerned and the message.
using TdwCompoundFileDefectEvent = std::function<void(const String& FilePath, const String& Msg)>;

// One open compound file of this process, shared by its clients. The client operations that
// take a lock hold the critical section until the matching release.
class TdwCompoundFileImpl {
 public:
  explicit TdwCompoundFileImpl(const String& FileName);
  // Closes a store that is still open (a destructor cannot raise; callers close first).
  ~TdwCompoundFileImpl();
  TdwCompoundFileImpl(const TdwCompoundFileImpl&) = delete;
  TdwCompoundFileImpl& operator=(const TdwCompoundFileImpl&) = delete;

  // -- properties --
  const String& FileName() const { return FFileName; }
  int32_t PageSize() const { return FTileSize; }
  void SetPageSize(int32_t Value) { FTileSize = Value; }
  bool IsOpen() const { return FHandle != -1; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  // Read and write (2) unless read-only (0), shared with all (0x40) unless exclusive.
  int32_t FileMode() const;
  TdwCriticalSection& CriticalSection() { return FCriticalSection; }

  // -- creating and opening --
  // Creates (replacing) the file: header, allocation entries of tiles 0 and 1, an empty root
  // directory of one free entry; 8301 bytes. EInOutError "Cannot create file %s.".
  void NewFile();
  // A new client (its handle, from 1).
  int32_t AddClient();
  // Opens the file, reads and checks the header and starts the background thread.
  void Open(int32_t Client);
  // Leaves the store; the last client closes it. Answers true when the object is to be freed.
  bool RemoveClient(int32_t Client);
  // Stops the thread, writes everything back, gives the locks up and closes the file.
  void Close();
  // The client leaves without writing anything back (after Close failed, for a fatal error):
  // its element is freed, and the last client closes the file as it is. True when the object
  // is to be freed. Never raises.
  bool AbandonClient(int32_t Client) noexcept;
  // A closed store raises "Compound file \"%s\" not open."; ForWrite and read-only "Compound
  // file \"%s\" not open for writing." (EInOutError).
  void CheckOpen(bool ForWrite) const;
  // True when a stored file has open handles.
  bool HasOpenFiles() const;

  // -- locks --
  bool BeginRead(int32_t Client);
  bool BeginWrite(int32_t Client);
  void EndRead(int32_t Client);
  void EndWrite(int32_t Client);
  // Writes back and gives up the physical locks no client needs.
  void ReleaseIdleLocks();
  // Every registered file written back (stored files, then directories from the deepest, the
  // root, the master file), then the cache validated.
  void FlushAll();
  // FlushAll, then the store's file written through to the disk. False when that fails.
  bool FlushToDisk();
  // Drops every cache when another process changed the file (change counter at byte 24).
  void ValidateCache();
  // 0, -32 when never granted, -1000 when the lock call fails.
  int32_t LockPhysical(bool Write);
  void UnlockPhysical(bool Write);

  // -- tiles and chains --
  void ReadTile(int32_t TileNo, uint8_t* Data);
  // Writes the slot of a file whose chain starts at Start (allocating a new tile first).
  // LastTileHint (may be null) names the chain's last tile when known and receives the new one.
  void CommitTile(TdwTileSlot& Slot, int32_t& Start, int32_t* LastTileHint);
  int32_t GetSuccessor(int32_t Tile);
  void SetSuccessor(int32_t Tile, int32_t Next);
  int32_t GetFreeListHead();
  void SetFreeListHead(int32_t Value);
  int32_t TileCount();
  void SetTileCount(int32_t Value);
  int32_t GetRootDirSize();
  void SetRootDirSize(int32_t Value);
  int32_t GetChangeCounter();
  void SetChangeCounter(int32_t Value);
  // Extends the chain ending at Last (negative: a new chain, whose first tile Last receives) by
  // Count tiles; answers the new last tile.
  int32_t AllocateTiles(int32_t& Last, int32_t Count);
  void FreeChain(int32_t Start);
  // Cuts or grows the chain to Count tiles, cuts free tiles off the end, sets the file length.
  void ResizeChain(int32_t& Start, int32_t Count);
  // Takes the free tiles at the end of the file off the free list and out of the tile count.
  void CutFreeEnd();
  int32_t FreePagesCount();
  // The last tile of the chain from Start (Start itself when negative).
  int32_t LastTileOf(int32_t Start);
  // Raises EdwCompoundFileError for a chain that runs past the tile count or leaves the file.
  [[noreturn]] void RaiseDamagedChain(int32_t Start);

  // -- stored files --
  TdwMasterFile* MasterFile() const { return FMasterFile; }
  TdwVirtualDirectory* RootDir() const { return FRootDir; }
  int32_t Register(std::unique_ptr<TdwVirtualFile> File);
  // Removes and frees a registered object (and the objects below a directory).
  void Unregister(TdwVirtualFile* File);
  // The registered object of that directory entry, or null.
  TdwVirtualFile* FindRegistered(TdwVirtualDirectory* Directory, int32_t DirIndex) const;
  bool IsRegistered(const TdwVirtualFile* File) const;
  // The registered objects below Directory (at any depth).
  std::vector<TdwVirtualFile*> RegisteredBelow(TdwVirtualDirectory* Directory) const;
  // Lowers the handle count; the last handle writes the file back and removes its object.
  void ReleaseFile(TdwVirtualFile* File);
  // The size in whole tiles becomes ceil(Size / 8192); the entry and the root are updated.
  void SetSize(TdwVirtualFile& File, int64_t Size);

  // -- names (dwCompoundFileIntf.cpp): 0 or a negated error code --
  // Splits a path into its names (either delimiter; empty names dropped).
  static std::vector<String> SplitPath(const String& Path);
  TdwVirtualDirectory* FindDirectory(const std::vector<String>& Names, size_t Count);
  TdwVirtualFile* FindFile(const std::vector<String>& Names);
  TdwVirtualFile* FindFile(const String& Path) { return FindFile(SplitPath(Path)); }
  int32_t CreateFile(int32_t Client, const String& FilePath);
  int32_t CreateDir(int32_t Client, const String& DirPath);
  int32_t RemoveDir(int32_t Client, const String& DirPath);
  int32_t DeleteFile(int32_t Client, const String& FileName);
  int32_t RenameFile(int32_t Client, const String& OldName, const String& NewName);
  // Copies a stored file to an operating-system file.
  void ExportFile(int32_t Client, const String& FilePath, const String& Target);
  void ExportFiles(int32_t Client, const String& Mask, const String& DirName, bool Recurse);

  // -- the check (on a store that is not open) --
  int32_t PerformCheck(const TdwCompoundFileDefectEvent& OnCompoundFileDefect);

 private:
  struct TLockElem {
    int16_t ReadLocks = -1;
    int16_t WriteLocks = -1;
  };
  void ReadHeaderAndCheck();
  TdwTileSlot& HeaderTile();
  void ThreadMain();
  void StopThread();
  bool AnyClientWrites() const;
  bool AnyClientLocks() const;
  TLockElem& Lock(int32_t Client);

  String FFileName;
  int32_t FTileSize = kCompoundTileSize;
  os::FileHandle FHandle = -1;
  TdwOSFileSystem FOS;                      // the physical file and its byte-range locks
  TdwMasterFile* FMasterFile = nullptr;     // registered at 0 while open
  TdwVirtualDirectory* FRootDir = nullptr;  // registered at 1 while open
  std::vector<std::unique_ptr<TdwVirtualFile>> FVirtualFiles;  // an empty slot is reused
  std::vector<TLockElem> FLocks;
  int32_t FLockPosition = kCfLockBytesStart;
  TdwPhysicalLockType FPhysicalLockType = pltNone;
  bool FReadOnly = false;
  bool FExclusive = false;
  TdwCriticalSection FCriticalSection;
  // The background thread and its stop signal.
  std::thread FThread;
  std::mutex FThreadMutex;
  std::condition_variable FThreadWake;
  bool FStopThread = false;
  String FThreadError;  // the message of an exception that ended the thread
  bool FThreadFailed = false;
};

// ---- the process-wide list of stores opened with shared access ----
// Engine start-up and shutdown; each runs once (again only after the other ran). The list does
// not own the stores. A store opened before start-up creates the list.
void CreateOpenCompoundFiles();
void FreeOpenCompoundFiles();
bool OpenCompoundFilesExist();
// The open store of that file name, or null.
TdwCompoundFileImpl* FindOpenCompoundFile(const String& FileName);
void AddOpenCompoundFile(TdwCompoundFileImpl* Impl);
void RemoveOpenCompoundFile(TdwCompoundFileImpl* Impl);
// Serialises opening and closing of shared stores.
std::mutex& OpenCompoundFilesMutex();

}  // namespace doz
