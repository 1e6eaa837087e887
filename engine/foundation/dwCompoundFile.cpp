// dwCompoundFile: the stored format, allocation, the check, the tile caches, the locks and the
// background thread of the compound store. The directories' name operations are in
// dwCompoundFileIntf.cpp.
#include "engine/foundation/dwCompoundFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/foundation/dwMemory.h"
#include "platform/os/OsFiles.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlRandom.h"

namespace doz {
namespace {

constexpr int32_t T = kCompoundTileSize;
constexpr int32_t kLockByteAttempts = 100;  // write-lock attempts, and rounds over the read bytes
// LockPhysical returns 0 for success and one of these two codes otherwise; its callers in this
// file only test for zero.
constexpr int32_t kLockBusy = -32;
constexpr int32_t kLockUnsupported = -1000;
// A physical lock outlives the last client lock by roughly this long, so quick successive reads or
// writes reuse it instead of locking the file again.
constexpr auto kThreadPeriod = std::chrono::milliseconds(50);

// A random pause of 10 to 19 ms between two lock attempts.
void LockBackOff() {
  SleepMs(10 + Random(10));
}

// Fetches the system's last error itself, so it must be called straight after the failed read,
// before another system call replaces the code.
[[noreturn]] void RaiseReadError(int32_t TileNo) {
  throw EdwCompoundFileError(Format(u"Fatal compound file error: Cannot read page %d: %s",
                                    {TileNo, os::SystemErrorMessage(os::GetLastError())}));
}

}  // namespace

// ---- TdwVirtualFile ----

TdwVirtualFile::TdwVirtualFile(TdwCompoundFileImpl& CompoundFile, TdwVirtualDirectory* Directory,
                               int32_t DirIndex, int32_t StartPageNo, int64_t Size)
    : FCompoundFile(CompoundFile),
      FDirectory(Directory),
      FDirIndex(DirIndex),
      FStartPageNo(StartPageNo),
      FSize(Size) {}

// Reloads start tile and size from the directory entry. The master file and the root have no entry
// and return at once; their sizes come from the header tile. A negative start becomes -1 and a
// negative size 0, and the chain map goes because the start may have moved.
void TdwVirtualFile::RefreshFromEntry() {
  if (FDirectory == nullptr) return;
  const TdwVirtualDirectory::TEntry entry = FDirectory->ReadEntry(FDirIndex);
  FStartPageNo = entry.StartTile < 0 ? -1 : entry.StartTile;
  FSize = std::max<int64_t>(entry.Size, 0);
  FLastTileHint = -1;
  FChainMap.clear();
}

int32_t TdwVirtualFile::StartPageNo() {
  // FSize < 0 is the mark DropCache leaves for "reload first". FStartPageNo cannot serve as that
  // mark, since -1 is a proper value for an empty file.
  if (FSize < 0) RefreshFromEntry();
  return FStartPageNo;
}

int64_t TdwVirtualFile::Size() {
  if (FSize < 0) RefreshFromEntry();
  return FSize;
}

// Takes a slot from the unused list or appends one. FSlotIndex and FUnusedSlots hold pointers into
// FSlots, so that container must not move its elements when it grows. A reused slot still has its
// old flags, tile number and data; the caller sets all three.
TdwTileSlot& TdwVirtualFile::NewSlot(int64_t TileIndex) {
  TdwTileSlot* slot;
  if (!FUnusedSlots.empty()) {
    slot = FUnusedSlots.back();
    FUnusedSlots.pop_back();
  } else {
    FSlots.emplace_back();
    slot = &FSlots.back();
  }
  slot->StartPos = TileIndex * T;
  FSlotIndex[TileIndex] = slot;
  return *slot;
}

// Returns a slot for reuse without writing it, so changes that matter must be committed before.
// The first test keeps a slot from entering the unused list twice, which would later hand the same
// memory to two positions.
void TdwVirtualFile::GiveUp(TdwTileSlot& Slot) {
  if (Slot.Flags & fpfUnused) return;
  FSlotIndex.erase(Slot.StartPos / T);
  Slot.Flags = fpfUnused;
  Slot.TileNo = kCfNoTile;
  FUnusedSlots.push_back(&Slot);
}

// Finds the cached tile covering Pos, reads it in, or starts a new one when a write begins exactly
// at the end on a tile boundary. With a size of 2 * T, a write at 2 * T starts tile index 2; with
// a size of 100, a write at 100 still lands in the existing tile 0. The reference holds only until
// the slot is given up, which the next append can cause.
TdwTileSlot& TdwVirtualFile::GetTileSlot(bool ForWrite, int64_t Pos) {
  const int64_t size = Size();
  const int64_t index = Pos / T;
  if (Pos == size && Pos % T == 0) {
    if (!ForWrite) throw EInOutError(String(u"Invalid file position."));
    // Earlier changes first, so that new tiles are allocated in the order of their positions.
    CommitTiles(true);
    TdwTileSlot& slot = NewSlot(index);
    // The slot has no place in the file yet; CommitTile allocates one when it sees fpfNew. The
    // data is cleared because a reused slot still holds another tile's bytes.
    slot.TileNo = -1;
    slot.Flags = fpfNew;
    std::fill(slot.Data.begin(), slot.Data.end(), 0);
    return slot;
  }
  if (auto hit = FSlotIndex.find(index); hit != FSlotIndex.end()) return *hit->second;

  const int32_t tile = TileOfIndex(index);
  TdwTileSlot& slot = NewSlot(index);
  slot.TileNo = tile;
  slot.Flags = 0;
  FCompoundFile.ReadTile(tile, slot.Data.data());
  return slot;
}

// Translates a position in the file, counted in tiles, to a tile number of the store, following
// the allocation table and remembering each step in FChainMap. For a chain 5, 9, 12, index 2 takes
// two successor lookups and leaves the map as {5, 9, 12}, so later calls up to index 2 need none.
int32_t TdwVirtualFile::TileOfIndex(int64_t Index) {
  if (Index < static_cast<int64_t>(FChainMap.size())) return FChainMap[Index];
  const int32_t start = StartPageNo();
  // Tile 0 is the master file's first tile, which holds the tile count itself.
  if (FChainMap.empty() && start == 0 && this == FCompoundFile.MasterFile()) FChainMap.push_back(0);
  if (Index < static_cast<int64_t>(FChainMap.size())) return FChainMap[Index];
  // Walking the master file's chain needs entries of master tiles already known only; a walk
  // that needs one more means a damaged table.
  if (FExtendingChainMap) FCompoundFile.RaiseDamagedChain(start);
  // GetSuccessor reads through the master file, which comes back into this method for the master's
  // own tiles. The flag lets the test above stop an endless recursion.
  FExtendingChainMap = true;
  try {
    const int32_t count = FCompoundFile.TileCount();
    // A chain cannot have more tiles than the store, so this also bounds the walk below when the
    // table contains a cycle.
    if (Index >= count) FCompoundFile.RaiseDamagedChain(start);
    if (FChainMap.empty()) {
      if (start < 0 || start >= count) FCompoundFile.RaiseDamagedChain(start);
      FChainMap.push_back(start);
    }
    while (static_cast<int64_t>(FChainMap.size()) <= Index) {
      const int32_t next = FCompoundFile.GetSuccessor(FChainMap.back());
      if (next < 0 || next >= count) FCompoundFile.RaiseDamagedChain(start);
      FChainMap.push_back(next);
    }
  } catch (...) {
    // The flag must be lowered on failure too, or each later extension of this map would be
    // reported as damage. The map restarts from the start tile.
    FExtendingChainMap = false;
    FChainMap.clear();
    throw;
  }
  FExtendingChainMap = false;
  return FChainMap[Index];
}

// Copies tile by tile and returns the bytes delivered, cut off at the file's size: with size 100,
// reading 20 bytes at 90 returns 10. Positions outside the file give 0, not an exception.
int32_t TdwVirtualFile::ReadData(void* Data, int32_t Count, int64_t Pos) {
  if (Pos < 0 || Count <= 0 || Pos >= Size()) return 0;
  const int64_t end = std::min(Size(), Pos + Count);
  auto* out = static_cast<uint8_t*>(Data);
  int32_t done = 0;
  while (Pos < end) {
    TdwTileSlot& slot = GetTileSlot(false, Pos);
    const int32_t offset = static_cast<int32_t>(Pos % T);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(T - offset, end - Pos));
    std::memcpy(out + done, slot.Data.data() + offset, n);
    Pos += n;
    done += n;
  }
  return done;
}

// Changes only the cached tiles and marks them; CommitTiles brings them to the file. Returns
// Count, or 0 for a refused position or an empty write.
int32_t TdwVirtualFile::WriteData(const void* Data, int32_t Count, int64_t Pos) {
  if (Pos < 0 || Count <= 0 || Pos > Size()) return 0;  // writing never leaves a gap
  const auto* in = static_cast<const uint8_t*>(Data);
  int32_t done = 0;
  while (done < Count) {
    TdwTileSlot& slot = GetTileSlot(true, Pos);
    const int32_t offset = static_cast<int32_t>(Pos % T);
    const int32_t n = std::min(T - offset, Count - done);
    std::memcpy(slot.Data.data() + offset, in + done, n);
    slot.Flags |= fpfModified;
    Pos += n;
    done += n;
    // The size has to grow inside the loop, because GetTileSlot recognises an append by Pos being
    // equal to the size. Writing T + 10 bytes to an empty file makes the size T after the first
    // round, so the second round starts a new tile at T.
    if (Pos > FSize) FSize = Pos;
  }
  return Count;
}

// Writes every new or modified slot through CommitTile and, with Release, then gives up all slots
// not locked in the cache. Releasing waits until all writes have succeeded, so an exception leaves
// unwritten changes cached.
void TdwVirtualFile::CommitTiles(bool Release) {
  FCommitting = true;
  try {
    for (TdwTileSlot& slot : FSlots) {
      if ((slot.Flags & fpfUnused) || !(slot.Flags & (fpfNew | fpfModified))) continue;
      // CommitTile sets this copy when it allocates the first tile of an empty file; the line
      // after the call takes it over as the file's start.
      int32_t start = StartPageNo();
      FCompoundFile.CommitTile(slot, start, &FLastTileHint);
      if (FStartPageNo < 0) FStartPageNo = start;
    }
    if (Release)
      for (TdwTileSlot& slot : FSlots)
        if (!(slot.Flags & fpfLocked)) GiveUp(slot);
  } catch (...) {
    FCommitting = false;
    throw;
  }
  FCommitting = false;
}

void TdwVirtualFile::FlushFile() {
  // A flush arriving while this file is committing does not start a second commit. The entry is
  // written after the commit because only then is the start tile of a new file known. An FSize
  // below 0 means nothing has been loaded that could be stored.
  if (!FCommitting) CommitTiles(false);
  if (FDirectory != nullptr && FSize >= 0) FDirectory->UpdateEntry(FDirIndex, FStartPageNo, FSize);
}

// Discards all slots, including modified ones and those marked fpfLocked. Files with a directory
// entry reload their size on next use; the master file and the root keep theirs until
// ValidateCache sets them anew.
void TdwVirtualFile::DropCache() {
  for (TdwTileSlot& slot : FSlots) GiveUp(slot);
  if (FDirectory != nullptr) FSize = -1;
  FLastTileHint = -1;
  FChainMap.clear();
}

// Used when a chain gets shorter: slots at or beyond FirstTile are dropped unwritten, since their
// tiles are about to leave the file. The hint and the map may name such tiles and are cleared as
// well.
void TdwVirtualFile::DropSlotsFrom(int64_t FirstTile) {
  for (TdwTileSlot& slot : FSlots)
    if (!(slot.Flags & fpfUnused) && slot.StartPos / T >= FirstTile) GiveUp(slot);
  FLastTileHint = -1;
  FChainMap.clear();
}

// ---- TdwMasterFile ----

TdwMasterFile::TdwMasterFile(TdwCompoundFileImpl& CompoundFile, int64_t Size)
    : TdwVirtualFile(CompoundFile, nullptr, -1, 0, Size) {}

void TdwMasterFile::FlushFile() {
  // Committing can change entries of tiles already written, so twice.
  CommitTiles(false);
  CommitTiles(false);
}

// ---- TdwVirtualDirectory ----

void TdwVirtualDirectory::FlushFile() {
  if (IsRoot()) {
    // The root has no parent entry, so its size lives in the header tile. That tile belongs to the
    // master file, which therefore has to be flushed after the root.
    FCompoundFile.SetRootDirSize(static_cast<int32_t>(FSize));
    CommitTiles(false);
    return;
  }
  TdwVirtualFile::FlushFile();
}

int32_t TdwVirtualDirectory::EntryCount() {
  // An incomplete entry at the end of the directory is not counted.
  return static_cast<int32_t>(std::min<int64_t>(Size() / kCfEntrySize, INT32_MAX));
}

TdwVirtualDirectory::TEntry TdwVirtualDirectory::ReadEntry(int32_t Index) {
  uint8_t buffer[kCfEntrySize] = {};
  if (ReadData(buffer, kCfEntrySize, int64_t{Index} * kCfEntrySize) != kCfEntrySize)
    throw EdwCompoundFileError(Format(u"Compound file %s: directory entry %d cannot be read.",
                                      {FCompoundFile.FileName(), Index}));
  TEntry entry;
  entry.Name = TdwMemory::ReadZTAnsiString(buffer, kCfEntryName, kCfMaxNameLength);
  entry.Kind = TdwMemory::ReadUInt8(buffer, kCfEntryKind);
  entry.Size = TdwMemory::ReadInt64(buffer, kCfEntrySizeField);
  entry.Created = TdwMemory::ReadDouble(buffer, kCfEntryCreated);
  entry.Modified = TdwMemory::ReadDouble(buffer, kCfEntryModified);
  entry.StartTile = TdwMemory::ReadInt32(buffer, kCfEntryStartTile);
  return entry;
}

// Replaces a whole entry; bytes that no field covers are stored as zero. Index may equal
// EntryCount(), which appends an entry. A larger index raises, because WriteData refuses to leave
// a gap.
void TdwVirtualDirectory::WriteEntry(int32_t Index, const TEntry& Entry) {
  uint8_t buffer[kCfEntrySize] = {};
  TdwMemory::WriteZTAnsiString(buffer, kCfEntryName, Entry.Name, kCfMaxNameLength);
  TdwMemory::WriteUInt8(buffer, kCfEntryKind, Entry.Kind);
  TdwMemory::WriteInt64(buffer, kCfEntrySizeField, Entry.Size);
  TdwMemory::WriteDouble(buffer, kCfEntryCreated, Entry.Created);
  TdwMemory::WriteDouble(buffer, kCfEntryModified, Entry.Modified);
  TdwMemory::WriteInt32(buffer, kCfEntryStartTile, Entry.StartTile);
  if (WriteData(buffer, kCfEntrySize, int64_t{Index} * kCfEntrySize) != kCfEntrySize)
    throw EdwCompoundFileError(Format(u"Compound file %s: directory entry %d cannot be written.",
                                      {FCompoundFile.FileName(), Index}));
}

// Returns the first matching index at or after From, or -1. An empty Name looks for a free entry,
// a Name starting with '*' accepts any used entry, and other names are compared with SameText.
// Passing the last result plus one as From continues a listing.
int32_t TdwVirtualDirectory::FindEntry(const AnsiString& Name, int32_t From) {
  const bool any = !Name.empty() && Name[0] == '*';
  const int32_t count = EntryCount();
  for (int32_t i = std::max(From, 0); i < count; ++i) {
    const AnsiString entryName = ReadEntry(i).Name;
    if (Name.empty()) {
      if (entryName.empty()) return i;
    } else if (!entryName.empty() && (any || SameText(entryName, Name))) {
      return i;
    }
  }
  return -1;
}

// Reuses the first free entry and appends only when there is none. It does not look for an
// existing entry of the same name; that is left to the caller. Names longer than kCfMaxNameLength
// are cut.
int32_t TdwVirtualDirectory::AddEntry(const AnsiString& Name, uint8_t Kind, int32_t StartTile) {
  int32_t index = FindEntry(AnsiString(), 0);
  if (index < 0) index = EntryCount();
  TEntry entry;
  entry.Name = Name.substr(0, kCfMaxNameLength);
  entry.Kind = Kind;
  entry.Size = 0;
  entry.Created = entry.Modified = Now();
  entry.StartTile = StartTile;
  WriteEntry(index, entry);
  return index;
}

void TdwVirtualDirectory::FreeEntry(int32_t Index) {
  // An empty name is what marks an entry as free. The entry stays in place, so the indexes held by
  // open files remain right. Its tile chain is not released here.
  WriteEntry(Index, TEntry{});
}

void TdwVirtualDirectory::UpdateEntry(int32_t Index, int32_t StartTile, int64_t Size) {
  TEntry entry = ReadEntry(Index);
  // Without a change nothing is written, so flushing an untouched file neither alters its
  // modification time nor dirties the parent directory.
  if (entry.StartTile == StartTile && entry.Size == Size) return;
  entry.StartTile = StartTile;
  entry.Size = Size;
  entry.Modified = Now();
  WriteEntry(Index, entry);
}

void TdwVirtualDirectory::RenameEntry(int32_t Index, const AnsiString& Name) {
  TEntry entry = ReadEntry(Index);
  entry.Name = Name.substr(0, kCfMaxNameLength);
  WriteEntry(Index, entry);
}

bool TdwVirtualDirectory::IsEmpty() {
  return FindEntry(AnsiString("*"), 0) < 0;
}

// ---- TdwCompoundFileImpl: creating, opening, closing ----

TdwCompoundFileImpl::TdwCompoundFileImpl(const String& FileName) : FFileName(FileName) {}

// Closes the handle without writing cached changes back; the flush happens in Close. The thread is
// stopped first because it works on the objects destroyed next.
TdwCompoundFileImpl::~TdwCompoundFileImpl() {
  if (!IsOpen()) return;
  StopThread();
  FVirtualFiles.clear();
  FOS.CloseFile(FHandle);
  FHandle = -1;
}

// A shared store opens without denying others anything; processes are kept apart by the byte locks
// of LockPhysical instead.
int32_t TdwCompoundFileImpl::FileMode() const {
  return (FReadOnly ? fmOpenRead : fmOpenReadWrite) | (FExclusive ? 0 : fmShareDenyNone);
}

// Creates an empty store, replacing a file of that name. Only the first directory entry of tile 1
// is written, so the file is shorter than two tiles; ReadTile supplies the rest as zeros.
void TdwCompoundFileImpl::NewFile() {
  os::ScopedFile file(os::CreateFile(FFileName, os::kAccessRead | os::kAccessWrite, 0,
                                     os::CreateDisposition::CreateAlways));
  if (!file.Valid()) throw EInOutError(Format(u"Cannot create file %s.", {FFileName}));
  std::vector<uint8_t> bytes(T + kCfEntrySize, 0);
  uint8_t* b = bytes.data();
  TdwMemory::WriteInt32(b, kCfHdrMagic, kCompoundMagic);
  TdwMemory::WriteInt32(b, kCfHdrVersion, kCompoundVersion);
  TdwMemory::WriteInt32(b, kCfHdrTileSize, T);
  TdwMemory::WriteInt32(b, kCfHdrTileCount, 2);
  TdwMemory::WriteInt32(b, kCfHdrRootDirSize, kCfEntrySize);
  TdwMemory::WriteInt32(b, kCfHdrFreeListHead, kCfNoTile);
  TdwMemory::WriteInt32(b, kCfHdrChangeCounter, 0);
  TdwMemory::WriteInt32(b, kCfTableStart, kCfEndOfChain);      // tile 0: the master file
  TdwMemory::WriteInt32(b, kCfTableStart + 4, kCfEndOfChain);  // tile 1: the root directory
  // The root directory's one free entry; only its start tile differs from zero.
  TdwMemory::WriteInt32(b, T + kCfEntryStartTile, kCfEndOfChain);
  const auto size = static_cast<int32_t>(bytes.size());
  if (os::WriteAt(file.Get(), 0, b, size) != size)
    throw EInOutError(Format(u"Cannot create file %s.", {FFileName}));
}

// Hands out client numbers from 1, reusing the first element whose counts are both -1. The first
// client makes the empty list grow to ten elements and gets number 1. Elements keep their index,
// so a client's number stays valid until it is removed.
int32_t TdwCompoundFileImpl::AddClient() {
  TdwCriticalSectionGuard guard(FCriticalSection);
  size_t index = 0;
  while (index < FLocks.size() &&
         !(FLocks[index].ReadLocks == -1 && FLocks[index].WriteLocks == -1))
    ++index;
  if (index == FLocks.size()) FLocks.resize(FLocks.size() + 10);
  FLocks[index].ReadLocks = 0;
  FLocks[index].WriteLocks = 0;
  return static_cast<int32_t>(index) + 1;
}

// The reference points into FLocks, so it must not be kept across AddClient, which may enlarge the
// vector.
TdwCompoundFileImpl::TLockElem& TdwCompoundFileImpl::Lock(int32_t Client) {
  CheckPrecondition(Client >= 1 && Client <= static_cast<int32_t>(FLocks.size()) &&
                        FLocks[Client - 1].ReadLocks >= 0,
                    u"unknown compound file client");
  return FLocks[Client - 1];
}

void TdwCompoundFileImpl::ReadHeaderAndCheck() {
  uint8_t header[kCfHeaderFieldBytes] = {};
  const int32_t got = FOS.FileRead(FHandle, 0, header, kCfHeaderFieldBytes);
  const bool valid =
      got == kCfHeaderFieldBytes && TdwMemory::ReadInt32(header, kCfHdrMagic) == kCompoundMagic;
  if (!valid)
    throw EInOutError(Format(u"File %s is not a valid veltrax Compound file.", {FFileName}));
  const int32_t version = TdwMemory::ReadInt32(header, kCfHdrVersion);
  if (version > kCompoundVersion)
    throw EInOutError(
        Format(u"Do not support veltrax Compound file version %d (%s).", {version, FFileName}));
  // A tile count below the two built-in tiles or beyond what the file holds (the allocation
  // table reaches the file before the header's count does), or a root directory larger than the
  // file, cannot be worked with.
  const int64_t fileTiles = FOS.GetFileSize(FHandle) / T + 2;
  const int32_t tileCount = TdwMemory::ReadInt32(header, kCfHdrTileCount);
  const int32_t rootSize = TdwMemory::ReadInt32(header, kCfHdrRootDirSize);
  // The two extra tiles allow for a file shorter than its count says: the file NewFile writes
  // holds one whole tile and part of another, giving 1 + 2 = 3, and passes with its count of 2.
  if (tileCount < 2 || tileCount > fileTiles || rootSize < 0 || rootSize > int64_t{tileCount} * T)
    throw EInOutError(Format(u"File %s is not a valid veltrax Compound file.", {FFileName}));
}

// Opens the handle, reads the header under a physical read lock, builds the master file and the
// root, and starts the thread last. Since the thread runs only once everything else has succeeded,
// the outer handler does not need to stop it.
void TdwCompoundFileImpl::Open(int32_t Client) {
  FHandle = FOS.OpenFile(FFileName, FileMode());
  if (FHandle < 0) {
    FHandle = -1;
    throw EInOutError(Format(u"Cannot open file %s.", {FFileName}));
  }
  try {
    if (LockPhysical(false) != 0) throw EInOutError(Format(u"Cannot lock file %s.", {FFileName}));
    FPhysicalLockType = pltRead;
    // The lock is entered by hand because BeginRead would call ValidateCache, which needs the
    // master file that does not exist yet.
    Lock(Client).ReadLocks = 1;
    try {
      ReadHeaderAndCheck();
      uint8_t header[kCfHeaderFieldBytes] = {};
      FOS.FileRead(FHandle, 0, header, kCfHeaderFieldBytes);
      const int32_t tileCount = TdwMemory::ReadInt32(header, kCfHdrTileCount);
      // TileCount() reads through the master file, so the size for creating that object has to
      // come from the raw header bytes.
      auto master = std::make_unique<TdwMasterFile>(*this, kCfTableStart + 4 * int64_t{tileCount});
      FMasterFile = master.get();
      // Registration order matters: the master file takes index 0 and the root index 1, and
      // FlushAll and HasOpenFiles start at index 2 to skip both.
      Register(std::move(master));
      // The header tile stays in the cache while the store is open, so CommitTiles(true) on the
      // master file cannot release it.
      FMasterFile->GetTileSlot(false, 0).Flags |= fpfLocked;
      auto root =
          std::make_unique<TdwVirtualDirectory>(*this, nullptr, -1, 1, int64_t{GetRootDirSize()});
      FRootDir = root.get();
      Register(std::move(root));
    } catch (...) {
      UnlockPhysical(false);
      Lock(Client).ReadLocks = 0;
      FPhysicalLockType = pltNone;
      throw;
    }
    UnlockPhysical(false);
    Lock(Client).ReadLocks = 0;
    FPhysicalLockType = pltNone;
    FStopThread = false;
    FThreadFailed = false;
    FThread = std::thread([this] { ThreadMain(); });
    std::this_thread::yield();
  } catch (...) {
    FVirtualFiles.clear();
    FMasterFile = nullptr;
    FRootDir = nullptr;
    FOS.CloseFile(FHandle);
    FHandle = -1;
    throw;
  }
}

// Returns true when Client was the last one, in which case the store has been closed and taken off
// the process-wide list.
bool TdwCompoundFileImpl::RemoveClient(int32_t Client) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  bool others = false;
  for (size_t i = 0; i < FLocks.size(); ++i)
    if (static_cast<int32_t>(i) + 1 != Client && FLocks[i].ReadLocks >= 0) others = true;
  if (!others) {
    if (IsOpen()) Close();  // raises (and leaves the client in place) while a lock is held
    RemoveOpenCompoundFile(this);
  }
  Lock(Client) = TLockElem{};
  return !others;
}

// The way out when normal closing is not possible: it raises nothing and does not flush, so cached
// changes are lost. Returns true when no other client remained and the store was closed.
bool TdwCompoundFileImpl::AbandonClient(int32_t Client) noexcept {
  bool others = false;
  for (size_t i = 0; i < FLocks.size(); ++i)
    if (static_cast<int32_t>(i) + 1 != Client && FLocks[i].ReadLocks >= 0) others = true;
  if (Client >= 1 && Client <= static_cast<int32_t>(FLocks.size())) {
    // Locks the client still holds keep the critical section entered by this thread.
    TLockElem& me = FLocks[Client - 1];
    // BeginRead and BeginWrite each enter the critical section once per call, so 2 read locks and
    // 1 write lock need 3 calls of Leave. The -1 of an unused element counts as 0.
    for (int32_t n = std::max<int16_t>(me.ReadLocks, 0) + std::max<int16_t>(me.WriteLocks, 0);
         n > 0; --n)
      FCriticalSection.Leave();
    me = TLockElem{};
  }
  if (others) return false;
  StopThread();
  if (IsOpen()) {
    UnlockPhysical(FPhysicalLockType == pltWrite);
    FPhysicalLockType = pltNone;
    FVirtualFiles.clear();
    FMasterFile = nullptr;
    FRootDir = nullptr;
    FOS.CloseFile(FHandle);
    FHandle = -1;
  }
  RemoveOpenCompoundFile(this);
  return true;
}

void TdwCompoundFileImpl::Close() {
  TdwCriticalSectionGuard guard(FCriticalSection);
  // Joining the thread while holding the critical section cannot block for good, because the
  // thread only uses TryEnter on it.
  StopThread();
  // An error from the background thread surfaces here, once: the flag is cleared before raising,
  // so a further Close gets past this point.
  if (FThreadFailed) {
    FThreadFailed = false;
    throw EdwCompoundFileError(FThreadError);
  }
  // Writes pending changes and drops the physical lock if no client needs it. A lock remaining
  // after this belongs to a client that has not ended its read or write.
  ReleaseIdleLocks();
  if (FPhysicalLockType != pltNone)
    throw EInOutError(String(u"Closing compound file with active lock."));
  FVirtualFiles.clear();
  FMasterFile = nullptr;
  FRootDir = nullptr;
  FOS.CloseFile(FHandle);
  FHandle = -1;
}

void TdwCompoundFileImpl::CheckOpen(bool ForWrite) const {
  if (!IsOpen()) throw EInOutError(Format(u"Compound file \"%s\" not open.", {FFileName}));
  if (ForWrite && FReadOnly)
    throw EInOutError(Format(u"Compound file \"%s\" not open for writing.", {FFileName}));
}

bool TdwCompoundFileImpl::HasOpenFiles() const {
  for (size_t i = 2; i < FVirtualFiles.size(); ++i)
    if (FVirtualFiles[i] && FVirtualFiles[i]->RefCount() > 0) return true;
  return false;
}

// ---- the background thread ----

void TdwCompoundFileImpl::ThreadMain() {
  // Wakes every kThreadPeriod to release idle locks until FStopThread is set. The mutex guards the
  // stop flag and is given up during the work, so StopThread can set the flag meanwhile. After an
  // error the thread keeps the message for Close and ends.
  std::unique_lock<std::mutex> lock(FThreadMutex);
  for (;;) {
    if (FThreadWake.wait_for(lock, kThreadPeriod, [this] { return FStopThread; })) return;
    lock.unlock();
    bool failed = false;
    // Never waits: while a client works inside the store, this round is skipped.
    if (FCriticalSection.TryEnter()) {
      try {
        ReleaseIdleLocks();
      } catch (const Exception& e) {
        FThreadError = e.Message();
        failed = true;
      } catch (const std::exception& e) {
        FThreadError = FromUtf8(e.what());
        failed = true;
      }
      FCriticalSection.Leave();
    }
    lock.lock();
    if (failed) {
      FThreadFailed = true;
      return;
    }
  }
}

// Can be called repeatedly: once joined, the thread is no longer joinable. Setting the flag under
// the mutex ensures the waiting thread cannot miss it between testing the flag and going to sleep.
void TdwCompoundFileImpl::StopThread() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(FThreadMutex);
    FStopThread = true;
  }
  FThreadWake.notify_all();
  FThread.join();
}

// ---- locks ----

bool TdwCompoundFileImpl::AnyClientWrites() const {
  for (const TLockElem& e : FLocks)
    if (e.WriteLocks > 0) return true;
  return false;
}

bool TdwCompoundFileImpl::AnyClientLocks() const {
  for (const TLockElem& e : FLocks)
    if (e.WriteLocks > 0 || e.ReadLocks > 0) return true;
  return false;
}

int32_t TdwCompoundFileImpl::LockPhysical(bool Write) {
  // An exclusive store is opened without sharing, so byte locks are skipped both here and in
  // UnlockPhysical.
  if (FExclusive) return 0;
  if (Write) {
    // The writer needs the whole byte range and a reader one byte of it, so a writer and a reader
    // exclude each other. With 99 pauses of 10 to 19 ms, giving up takes about 1 to 1.9 seconds
    // plus the attempts themselves.
    for (int32_t attempt = 0; attempt < kLockByteAttempts; ++attempt) {
      const int32_t r =
          FOS.LockFile(FHandle, kCfLockBytesStart, kCfLockBytesStart + kCfLockBytesCount, true);
      if (r == 1) {
        FLockPosition = kCfLockBytesStart;
        return 0;
      }
      if (r != 0) return kLockUnsupported;
      if (attempt + 1 < kLockByteAttempts) LockBackOff();
    }
    return kLockBusy;
  }
  // The search starts at the byte that worked last time and runs to the end of the range; later
  // rounds begin at the first byte. FLockPosition remembers the byte obtained, because
  // UnlockPhysical must release exactly that one.
  int32_t position = FLockPosition;
  for (int32_t round = 0; round < kLockByteAttempts; ++round) {
    for (; position < kCfLockBytesStart + kCfLockBytesCount; ++position) {
      const int32_t r = FOS.LockFile(FHandle, position, position + 1, false);
      if (r == 1) {
        FLockPosition = position;
        return 0;
      }
      if (r != 0) return kLockUnsupported;
    }
    position = kCfLockBytesStart;
    if (round + 1 < kLockByteAttempts) LockBackOff();
  }
  return kLockBusy;
}

// Write must name the kind of lock actually held. FPhysicalLockType is not changed here; each
// caller updates it.
void TdwCompoundFileImpl::UnlockPhysical(bool Write) {
  if (FExclusive) return;
  if (Write)
    FOS.UnlockFile(FHandle, kCfLockBytesStart, kCfLockBytesStart + kCfLockBytesCount, true);
  else
    FOS.UnlockFile(FHandle, FLockPosition, FLockPosition + 1, false);
}

// On success the critical section stays entered until EndRead, so the same thread must end the
// lock and other threads wait meanwhile. On refusal or an exception it is left again and no count
// remains raised.
bool TdwCompoundFileImpl::BeginRead(int32_t Client) {
  FCriticalSection.Enter();
  try {
    TLockElem& me = Lock(Client);
    bool validate = false;
    bool granted;
    // This test must come first: AnyClientWrites also counts the client's own write lock, and a
    // nested read would otherwise be refused.
    if (me.ReadLocks > 0 || me.WriteLocks > 0) {
      granted = true;
    } else if (AnyClientWrites()) {
      granted = false;
    } else if (FPhysicalLockType != pltNone) {
      // While this process holds a physical lock no other process can write, so the cache is still
      // right and needs no validation.
      granted = true;
    } else {
      granted = LockPhysical(false) == 0;
      if (granted) FPhysicalLockType = pltRead;
      validate = granted;
    }
    if (!granted) {
      FCriticalSection.Leave();
      return false;
    }
    ++me.ReadLocks;
    if (validate) {
      try {
        ValidateCache();
      } catch (...) {
        // Takes back the count raised above; the outer handler then leaves the critical section.
        --me.ReadLocks;
        throw;
      }
    }
    return true;
  } catch (...) {
    FCriticalSection.Leave();
    throw;
  }
}

// Grants the write only if no other client holds any lock, then turns the physical lock into a
// write lock when it is not one already. As in BeginRead, the critical section stays entered on
// success, here until EndWrite.
bool TdwCompoundFileImpl::BeginWrite(int32_t Client) {
  FCriticalSection.Enter();
  try {
    TLockElem& me = Lock(Client);
    bool granted = false;
    bool fresh = false;
    if (me.WriteLocks > 0) {
      granted = true;
    } else {
      bool others = false;
      for (size_t i = 0; i < FLocks.size(); ++i)
        if (static_cast<int32_t>(i) + 1 != Client &&
            (FLocks[i].ReadLocks > 0 || FLocks[i].WriteLocks > 0))
          others = true;
      if (others) {
        granted = false;
      } else if (FPhysicalLockType == pltWrite) {
        granted = true;
      } else {
        // The write lock covers the store's own read byte, so that byte is released first. Another
        // process can write in the gap, which is why the cache is validated both after a
        // successful upgrade and after falling back to reading.
        if (FPhysicalLockType == pltRead) {
          UnlockPhysical(false);
          FPhysicalLockType = pltNone;
        }
        granted = LockPhysical(true) == 0;
        if (granted) {
          FPhysicalLockType = pltWrite;
          fresh = true;
        } else if (me.ReadLocks > 0 && LockPhysical(false) == 0) {
          // The upgrade failed: the client keeps the read lock it had.
          FPhysicalLockType = pltRead;
          ValidateCache();
        }
      }
    }
    if (!granted) {
      FCriticalSection.Leave();
      return false;
    }
    ++me.WriteLocks;
    if (fresh) {
      try {
        // The order matters: validation first adopts the counter in the file, then the count is
        // raised. With 7 on disk and 5 cached, the cache is dropped, 7 is taken over and the
        // header becomes 8; a process that still has 7 cached later sees the difference and
        // reloads.
        ValidateCache();
        SetChangeCounter(GetChangeCounter() + 1);
      } catch (...) {
        --me.WriteLocks;
        throw;
      }
    }
    return true;
  } catch (...) {
    FCriticalSection.Leave();
    throw;
  }
}

// Only the client's count drops. The physical lock stays until ReleaseIdleLocks finds it idle,
// usually from the background thread.
void TdwCompoundFileImpl::EndRead(int32_t Client) {
  TLockElem& me = Lock(Client);
  if (me.ReadLocks <= 0) throw EdwCompoundFileError(String(u"EndRead without BeginRead called."));
  --me.ReadLocks;
  FCriticalSection.Leave();
}

// Ending a write does not write to the file: changes stay cached under the physical write lock
// until ReleaseIdleLocks or a flush stores them.
void TdwCompoundFileImpl::EndWrite(int32_t Client) {
  TLockElem& me = Lock(Client);
  if (me.WriteLocks <= 0)
    throw EdwCompoundFileError(String(u"EndWrite without BeginWrite called."));
  --me.WriteLocks;
  FCriticalSection.Leave();
}

// Compares the change counter in the file, read past the cache, with the cached one. When they
// differ another process has written, and all cached tiles and sizes are replaced. Requires a
// physical lock, or the file could change during the reload.
void TdwCompoundFileImpl::ValidateCache() {
  uint8_t counter[4] = {};
  if (FOS.FileRead(FHandle, kCfHdrChangeCounter, counter, 4) != 4) RaiseReadError(0);
  const int32_t onDisk = TdwMemory::ReadInt32(counter, 0);
  if (onDisk == GetChangeCounter()) return;
  for (auto& file : FVirtualFiles)
    if (file) file->DropCache();
  // DropCache gave up the header slot as well, so this call reads it afresh and it must be locked
  // in the cache again. The two sizes below depend on the new header and have to follow it.
  TdwTileSlot& header = FMasterFile->GetTileSlot(false, 0);
  header.Flags |= fpfLocked;
  FMasterFile->SetSizeField(kCfTableStart + 4 * int64_t{TileCount()});
  FRootDir->FSize = GetRootDirSize();
  TdwMemory::WriteInt32(header.Data.data(), kCfHdrChangeCounter, onDisk);  // not a change
}

// Runs inside the critical section. An idle write lock is flushed before it is released, so other
// processes see the complete change. If clients still hold read locks, it becomes a read lock;
// another process may write between the two, hence the validation.
void TdwCompoundFileImpl::ReleaseIdleLocks() {
  if (FPhysicalLockType == pltWrite && !AnyClientWrites()) {
    FlushAll();
    UnlockPhysical(true);
    FPhysicalLockType = pltNone;
    if (AnyClientLocks()) {
      if (LockPhysical(false) != 0)
        throw EdwCompoundFileError(String(u"Could not downgrade compound file locking"));
      FPhysicalLockType = pltRead;
      ValidateCache();
    }
  } else if (FPhysicalLockType == pltRead && !AnyClientLocks()) {
    UnlockPhysical(false);
    FPhysicalLockType = pltNone;
  }
}

bool TdwCompoundFileImpl::FlushToDisk() {
  if (!IsOpen()) return false;
  FlushAll();
  return os::FlushFile(FHandle);
}

void TdwCompoundFileImpl::FlushAll() {
  if (!IsOpen()) return;
  // Stored files first, then directories from the deepest up (each flush writes its entry into
  // its parent), the root, and the master file with the allocation table last.
  std::vector<std::pair<int32_t, TdwVirtualFile*>> directories;
  // Counts down from the last index to 2, leaving out the master file and the root, which are
  // flushed at the end.
  for (size_t i = FVirtualFiles.size(); i-- > 2;) {
    TdwVirtualFile* file = FVirtualFiles[i].get();
    if (file == nullptr) continue;
    if (!file->IsDirectory()) {
      file->FlushFile();
      continue;
    }
    // The depth is the number of parents: 1 for a directory in the root, 2 for one inside that.
    // The bound ends the walk even if the parent links formed a cycle.
    int32_t depth = 0;
    for (TdwVirtualDirectory* d = file->Directory();
         d != nullptr && depth <= static_cast<int32_t>(FVirtualFiles.size()); d = d->Directory())
      ++depth;
    directories.emplace_back(depth, file);
  }
  std::stable_sort(directories.begin(), directories.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [depth, directory] : directories) directory->FlushFile();
  FRootDir->FlushFile();
  FMasterFile->FlushFile();
  ValidateCache();
}

// ---- tiles ----

void TdwCompoundFileImpl::ReadTile(int32_t TileNo, uint8_t* Data) {
  std::memset(Data, 0, T);
  // A short read (a tile beyond the end of the file) is no error; the rest stays zero.
  if (TileNo == 0) {
    // Bytes 768..1023 are skipped: other processes may hold locks on them.
    if (FOS.FileRead(FHandle, 0, Data, kCfLockBytesStart) < 0 ||
        FOS.FileRead(FHandle, kCfSkippedEnd, Data + kCfSkippedEnd, T - kCfSkippedEnd) < 0)
      RaiseReadError(TileNo);
    return;
  }
  if (FOS.FileRead(FHandle, int64_t{TileNo} * T, Data, T) < 0) RaiseReadError(TileNo);
}

void TdwCompoundFileImpl::CommitTile(TdwTileSlot& Slot, int32_t& Start, int32_t* LastTileHint) {
  if (FTileSize < T)
    throw EdwCompoundFileError(
        String(u"Fatal compound file error: Memory corruption on variable FTileSize detected."));
  if (Start == 0 && Slot.TileNo == 0 && Slot.StartPos == 0 && Slot.Data[0] == 0)
    throw EdwCompoundFileError(
        String(u"Fatal compound file error: Writing corrupted header tile."));
  // A new slot first gets a tile, appended to the file's chain or starting one. For an empty file
  // AllocateTiles receives -1 and returns the first tile in last, which becomes Start.
  if (Slot.Flags & fpfNew) {
    int32_t last = -1;
    if (Start >= 0) {
      // The hint saves walking the chain for each appended tile. It is used only if it still names
      // a tile without a successor; otherwise LastTileOf finds the end.
      const bool hintValid = LastTileHint != nullptr && *LastTileHint >= 0 &&
                             *LastTileHint < TileCount() && GetSuccessor(*LastTileHint) < 0;
      last = hintValid ? *LastTileHint : LastTileOf(Start);
      Slot.TileNo = AllocateTiles(last, 1);
    } else {
      Slot.TileNo = AllocateTiles(last, 1);
      Start = last;
    }
    if (LastTileHint != nullptr) *LastTileHint = Slot.TileNo;
    // Cleared before the write, because the tile now belongs to the chain: a retry after a failed
    // write must not allocate a second one.
    Slot.Flags &= ~fpfNew;
  }
  if (FOS.FileWrite(FHandle, int64_t{Slot.TileNo} * T, Slot.Data.data(), T) != T)
    throw EdwCompoundFileError(
        Format(u"Fatal compound file error: Cannot commit page %d for file starting at page %d: %s",
               {Slot.TileNo, Start, os::SystemErrorMessage(os::GetLastError())}));
  // Cleared only once written: a failed write keeps the change for another attempt.
  Slot.Flags &= ~fpfModified;
}

// ---- header fields and the allocation table ----

TdwTileSlot& TdwCompoundFileImpl::HeaderTile() {
  return FMasterFile->GetTileSlot(false, 0);  // locked in the cache while open
}

int32_t TdwCompoundFileImpl::TileCount() {
  // Before the master file exists, the answer is the two built-in tiles, the master file's first
  // and the root directory's.
  if (FMasterFile == nullptr) return 2;
  return TdwMemory::ReadInt32(HeaderTile().Data.data(), kCfHdrTileCount);
}

// The table has 4 bytes per tile, so the master file's size follows the count: 100 tiles give
// kCfTableStart + 400. Raise the count before writing a new tile's entry, since SetSuccessor
// rejects tiles at or above it.
void TdwCompoundFileImpl::SetTileCount(int32_t Value) {
  TdwTileSlot& header = HeaderTile();
  TdwMemory::WriteInt32(header.Data.data(), kCfHdrTileCount, Value);
  header.Flags |= fpfModified;
  FMasterFile->SetSizeField(kCfTableStart + 4 * int64_t{Value});
}

int32_t TdwCompoundFileImpl::GetRootDirSize() {
  return TdwMemory::ReadInt32(HeaderTile().Data.data(), kCfHdrRootDirSize);
}

void TdwCompoundFileImpl::SetRootDirSize(int32_t Value) {
  // Skipping an equal value keeps a flush of an unchanged root from marking the header tile as
  // modified.
  if (GetRootDirSize() == Value) return;
  TdwTileSlot& header = HeaderTile();
  TdwMemory::WriteInt32(header.Data.data(), kCfHdrRootDirSize, Value);
  header.Flags |= fpfModified;
}

int32_t TdwCompoundFileImpl::GetFreeListHead() {
  return TdwMemory::ReadInt32(HeaderTile().Data.data(), kCfHdrFreeListHead);
}

void TdwCompoundFileImpl::SetFreeListHead(int32_t Value) {
  TdwTileSlot& header = HeaderTile();
  TdwMemory::WriteInt32(header.Data.data(), kCfHdrFreeListHead, Value);
  header.Flags |= fpfModified;
}

int32_t TdwCompoundFileImpl::GetChangeCounter() {
  return TdwMemory::ReadInt32(HeaderTile().Data.data(), kCfHdrChangeCounter);
}

void TdwCompoundFileImpl::SetChangeCounter(int32_t Value) {
  TdwTileSlot& header = HeaderTile();
  TdwMemory::WriteInt32(header.Data.data(), kCfHdrChangeCounter, Value);
  header.Flags |= fpfModified;
}

void TdwCompoundFileImpl::RaiseDamagedChain(int32_t Start) {
  throw EdwCompoundFileError(Format(
      u"Compound file %s is damaged: the tile chain starting at tile %d leaves the file or runs "
      u"in a cycle.",
      {FFileName, Start}));
}

// Returns the entry as stored. A negative value ends the chain; a value beyond the last tile is
// passed on, so callers that follow it check the upper limit.
int32_t TdwCompoundFileImpl::GetSuccessor(int32_t Tile) {
  if (Tile < 0 || Tile >= TileCount()) RaiseDamagedChain(Tile);
  uint8_t entry[4];
  if (FMasterFile->ReadData(entry, 4, kCfTableStart + 4 * int64_t{Tile}) != 4)
    RaiseDamagedChain(Tile);
  return TdwMemory::ReadInt32(entry, 0);
}

// Changes the cached table only; the master file must be flushed for it to reach the disk.
void TdwCompoundFileImpl::SetSuccessor(int32_t Tile, int32_t Next) {
  if (Tile < 0 || Tile >= TileCount()) RaiseDamagedChain(Tile);
  uint8_t entry[4];
  TdwMemory::WriteInt32(entry, 0, Next);
  if (FMasterFile->WriteData(entry, 4, kCfTableStart + 4 * int64_t{Tile}) != 4)
    RaiseDamagedChain(Tile);
}

// Follows the chain to the tile whose entry is negative. A sound chain visits each tile at most
// once, so needing as many steps as there are tiles means a cycle. A negative Start is returned
// unchanged.
int32_t TdwCompoundFileImpl::LastTileOf(int32_t Start) {
  if (Start < 0) return Start;
  const int32_t count = TileCount();
  int32_t tile = Start;
  for (int32_t steps = 0;; ++steps) {
    if (steps >= count) RaiseDamagedChain(Start);
    const int32_t next = GetSuccessor(tile);
    if (next < 0) return tile;
    if (next >= count) RaiseDamagedChain(Start);
    tile = next;
  }
}

// Appends Count tiles after Last and returns the new end; with Last < 0 it starts a chain and sets
// Last to its first tile. Example: Last = -1, Count = 3, free list 7, 4, 20 tiles in the store and
// room in the table. Tiles 7 and 4 are taken, then tile 20 is added, giving the chain 7, 4, 20;
// Last becomes 7 and 20 is returned.
int32_t TdwCompoundFileImpl::AllocateTiles(int32_t& Last, int32_t Count) {
  int32_t current = Last;
  int32_t first = -1;
  auto link = [&](int32_t tile) {
    if (current >= 0)
      SetSuccessor(current, tile);
    else
      first = tile;
    current = tile;
  };
  // 1. Free tiles first, in the order of the free list.
  int32_t taken = 0;
  while (taken < Count) {
    const int32_t head = GetFreeListHead();
    if (head < 0) break;
    if (head >= TileCount()) RaiseDamagedChain(head);
    // The successor is read before linking, because the next link overwrites the entry of head.
    const int32_t next = GetSuccessor(head);
    link(head);
    SetFreeListHead(next);
    ++taken;
  }
  const int32_t missing = Count - taken;
  if (missing > 0) {
    // 2. Room in the master file for the entries of the tiles to come: master tiles are added
    //    at the end of the file first, so master and data tiles interleave.
    const int64_t masterSize = kCfTableStart + 4 * int64_t{TileCount()};
    // M(k) is the number of master tiles needed for a table with k more entries, rounded up. Added
    // master tiles need entries too, so the loop compares with added + missing + 1. If the table
    // exactly fills its tiles and one tile is missing, M(2) is one more than M(0); one master tile
    // is added, and the loop ends as M(3) asks for no further one.
    auto M = [&](int64_t k) { return (masterSize + 4 * k + T - 1) / T; };
    if (M(0) < M(missing + 1)) {
      int32_t lastMaster = LastTileOf(0);
      int64_t added = 0;
      do {
        const int32_t tile = TileCount();
        // The count goes up first, which also enlarges the master file, so entries in the new
        // master tile count as existing data. Linking the tile then lets TileOfIndex find it when
        // those entries are written.
        SetTileCount(tile + 1);
        SetSuccessor(lastMaster, tile);
        lastMaster = tile;
        ++added;
      } while (M(0) + added < M(added + missing + 1));
      SetSuccessor(lastMaster, kCfEndOfChain);
    }
    // 3. New tiles at the end of the file.
    for (int32_t i = 0; i < missing; ++i) {
      const int32_t tile = TileCount();
      // link() writes only the entry of the tile before, which is already counted. The new tile's
      // own entry follows in the next link or in step 4, after the count has been raised.
      link(tile);
      SetTileCount(tile + 1);
    }
  }
  // 4. The new end of the chain.
  SetSuccessor(current, kCfEndOfChain);
  if (Last < 0) Last = first;
  return current;
}

// Puts the whole chain in front of the free list: freeing 5, 6 with 9 on the list gives 5, 6, 9.
// The file keeps its length, and the caller must remove whatever still refers to Start.
void TdwCompoundFileImpl::FreeChain(int32_t Start) {
  if (Start < 0) return;
  SetSuccessor(LastTileOf(Start), GetFreeListHead());
  SetFreeListHead(Start);
}

int32_t TdwCompoundFileImpl::FreePagesCount() {
  const int32_t count = TileCount();
  int32_t tile = GetFreeListHead();
  int32_t n = 0;
  for (; tile >= 0; ++n) {
    // The list cannot be longer than the number of tiles, so reaching that length means a cycle.
    if (n >= count || tile >= count) RaiseDamagedChain(GetFreeListHead());
    tile = GetSuccessor(tile);
  }
  return n;
}

void TdwCompoundFileImpl::CutFreeEnd() {
  for (;;) {
    // The free tiles are marked in one walk, and those at the end leave the list in another, so
    // that releasing a large file costs two walks of the free list, not one per tile.
    const int32_t count = TileCount();
    std::vector<bool> isFree(count, false);
    int32_t tile = GetFreeListHead();
    for (int32_t steps = 0; tile >= 0; ++steps) {
      if (steps >= count || tile >= count) RaiseDamagedChain(GetFreeListHead());
      isFree[tile] = true;
      tile = GetSuccessor(tile);
    }
    // The two built-in tiles are never cut off.
    int32_t newCount = count;
    while (newCount > 2 && isFree[newCount - 1]) --newCount;
    if (newCount < count) {
      int32_t previous = -1;
      tile = GetFreeListHead();
      while (tile >= 0) {
        const int32_t next = GetSuccessor(tile);
        // Example: with 12 tiles and the free list 11, 4, 10, newCount is 10. Tile 11 goes and the
        // head becomes 4; tile 10 goes and 4 ends the list.
        if (tile >= newCount) {
          if (previous < 0)
            SetFreeListHead(next);
          else
            SetSuccessor(previous, next);
          SetSuccessor(tile, kCfNoTile);
        } else {
          previous = tile;
        }
        tile = next;
      }
      // Lowered only after the entries of the removed tiles are cleared, because SetSuccessor
      // refuses tiles beyond the count.
      SetTileCount(newCount);
    }
    // A master tile left at the end that the shorter table no longer needs goes too (the master
    // file would otherwise keep more tiles than its size), and the free tiles before it after it.
    std::vector<int32_t> master{0};
    for (int32_t next = GetSuccessor(0); next >= 0; next = GetSuccessor(next)) {
      if (static_cast<int32_t>(master.size()) >= newCount || next >= newCount) RaiseDamagedChain(0);
      master.push_back(next);
    }
    // Counts the master tiles the table would need with one tile fewer, that is, after the master
    // tile at the end has itself been removed. It goes only if the rest of the chain can hold that
    // table.
    const int64_t needed = (kCfTableStart + 4 * int64_t{newCount - 1} + T - 1) / T;
    if (master.size() < 2 || master.back() != newCount - 1 ||
        needed >= static_cast<int64_t>(master.size()))
      return;
    SetSuccessor(master[master.size() - 2], kCfEndOfChain);
    SetSuccessor(master.back(), kCfNoTile);
    SetTileCount(newCount - 1);
    // The cached copy of the removed master tile is dropped so that a later commit cannot write it
    // beyond the new end. The next round then looks for free tiles this has exposed.
    FMasterFile->DropSlotsFrom(static_cast<int64_t>(master.size()) - 1);
  }
}

// Makes the chain exactly Count tiles long, freeing the surplus or allocating what is missing. For
// the chain 5, 6, 8 and Count 2, the loop stops with kept = 6 and tile 8 is freed; with Count 5 it
// stops at n = 3, kept = 8, and two tiles are added after 8. Start changes only when the chain
// becomes empty or gets its first tile.
void TdwCompoundFileImpl::ResizeChain(int32_t& Start, int32_t Count) {
  const int32_t count = TileCount();
  int32_t kept = -1;
  int32_t tile = Start;
  int32_t n = 0;
  while (n < Count && tile >= 0) {
    if (tile >= count || n >= count) RaiseDamagedChain(Start);
    kept = tile;
    if (++n < Count) tile = GetSuccessor(tile);
  }
  if (n == Count) {
    const int32_t rest = Count == 0 ? Start : GetSuccessor(kept);
    if (rest >= 0) {
      FreeChain(rest);
      if (kept >= 0)
        SetSuccessor(kept, kCfEndOfChain);
      else
        Start = -1;
      CutFreeEnd();
    }
  } else {
    int32_t last = kept;
    AllocateTiles(last, Count - n);
    // For a chain that was empty, AllocateTiles has left its first tile in last.
    if (kept < 0) Start = last;
  }
  // The file's length follows the tile count in both directions; the header and the table are then
  // written to agree with it.
  if (!SetFileSizeTo(FHandle, int64_t{TileCount()} * T))
    throw EdwCompoundFileError(Format(u"Fatal compound file error: Cannot set the length of %s: %s",
                                      {FFileName, os::SystemErrorMessage(os::GetLastError())}));
  FMasterFile->FlushFile();
}

// ---- stored files ----

int32_t TdwCompoundFileImpl::Register(std::unique_ptr<TdwVirtualFile> File) {
  // Holes left by Unregister are filled first, so an index may later belong to another file.
  for (size_t i = 0; i < FVirtualFiles.size(); ++i)
    if (!FVirtualFiles[i]) {
      FVirtualFiles[i] = std::move(File);
      return static_cast<int32_t>(i);
    }
  FVirtualFiles.push_back(std::move(File));
  return static_cast<int32_t>(FVirtualFiles.size()) - 1;
}

bool TdwCompoundFileImpl::IsRegistered(const TdwVirtualFile* File) const {
  for (const auto& file : FVirtualFiles)
    if (file.get() == File) return true;
  return false;
}

// Collects the registered objects at any depth below Directory by following each one's parents
// upwards. Directory itself is left out, and the depth limit ends the walk on a cycle of parents.
std::vector<TdwVirtualFile*> TdwCompoundFileImpl::RegisteredBelow(
    TdwVirtualDirectory* Directory) const {
  std::vector<TdwVirtualFile*> below;
  for (const auto& file : FVirtualFiles) {
    if (!file || file.get() == Directory) continue;
    size_t depth = 0;
    for (TdwVirtualDirectory* d = file->Directory(); d != nullptr && depth <= FVirtualFiles.size();
         d = d->Directory(), ++depth)
      if (d == Directory) {
        below.push_back(file.get());
        break;
      }
  }
  return below;
}

// Destroys the object along with its cached tiles; pointers to it, and to files below a directory,
// are invalid afterwards.
void TdwCompoundFileImpl::Unregister(TdwVirtualFile* File) {
  // Objects below a directory point at it: they go with it.
  if (File->IsDirectory())
    for (TdwVirtualFile* below : RegisteredBelow(static_cast<TdwVirtualDirectory*>(File)))
      for (auto& slot : FVirtualFiles)
        if (slot.get() == below) slot.reset();
  for (auto& slot : FVirtualFiles)
    if (slot.get() == File) slot.reset();
}

TdwVirtualFile* TdwCompoundFileImpl::FindRegistered(TdwVirtualDirectory* Directory,
                                                    int32_t DirIndex) const {
  for (const auto& file : FVirtualFiles)
    if (file && file->Directory() == Directory && file->DirIndex() == DirIndex) return file.get();
  return nullptr;
}

void TdwCompoundFileImpl::ReleaseFile(TdwVirtualFile* File) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  if (File->DropRef() > 0) return;
  // Under a write lock another client still holds, the idle-lock release writes nothing back:
  // the file's own changes are written before its object goes.
  if (FPhysicalLockType == pltWrite) File->FlushFile();
  // Must precede Unregister: the flush in here reaches registered files only, and the file's last
  // changes may still be cached.
  ReleaseIdleLocks();
  Unregister(File);
}

void TdwCompoundFileImpl::SetSize(TdwVirtualFile& File, int64_t Size) {
  // A new tile still in the cache gets its place first, so that the chain resized below is the
  // whole chain.
  File.CommitTiles(false);
  // Rounds up to whole tiles: Size 0 needs none, T needs one and T + 1 needs two.
  const int64_t tiles = (Size + T - 1) / T;
  if (Size < 0 || tiles > INT32_MAX)
    throw EInOutError(
        Format(u"Invalid size %d for a file of compound file %s.", {Size, FFileName}));
  // Slots behind the new end go before their tiles are freed, or a later commit would write into
  // tiles that may belong to another file by then.
  File.DropSlotsFrom(tiles);
  int32_t start = File.StartPageNo();
  ResizeChain(start, static_cast<int32_t>(tiles));
  File.FStartPageNo = Size == 0 ? -1 : start;
  File.FSize = Size;
  File.FLastTileHint = -1;
  File.FChainMap.clear();
  if (File.Directory() != nullptr)
    File.Directory()->UpdateEntry(File.DirIndex(), File.FStartPageNo, Size);
  FRootDir->FlushFile();
}

// ---- the check ----

int32_t TdwCompoundFileImpl::PerformCheck(const TdwCompoundFileDefectEvent& OnCompoundFileDefect) {
  if (IsOpen())
    throw EInOutError(
        Format(u"Compound file %s must not be open in order to perform check.", {FFileName}));
  // Exclusive and read-only opening means no byte locks are taken and the file is not written
  // while checking. Both flags stay set on this object.
  FExclusive = true;
  FReadOnly = true;
  const int32_t client = AddClient();
  Open(client);
  int32_t defects = 0;
  // Defects are counted even when no callback is given.
  auto report = [&](const String& path, const String& message) {
    ++defects;
    if (OnCompoundFileDefect) OnCompoundFileDefect(path, message);
  };
  struct TRecord {
    // kCfNoTile stands for "not reached yet" in both links; a tile whose Predecessor keeps it is
    // the head of a chain.
    int32_t Successor = kCfNoTile;
    int32_t Predecessor = kCfNoTile;
    String Name;
    int64_t Size = -1;
  };
  try {
    BeginRead(client);
    try {
      const int32_t count = TileCount();
      std::vector<int32_t> table(count);
      // The later steps follow this copy of the table, so a damaged link can be reported instead
      // of raising in GetSuccessor.
      for (int32_t t = 0; t < count; ++t) table[t] = GetSuccessor(t);
      std::vector<TRecord> records(count);
      records[0].Name = u"<FAT>";
      records[0].Size = kCfTableStart + 4 * int64_t{count};
      records[1].Name = u"\\";
      records[1].Size = GetRootDirSize();
      const int32_t freeHead = GetFreeListHead();
      // The free list gets a name so that it does not count as a chain without an entry. Its size
      // of 0 means nothing, and step 6 leaves it out of the size comparison.
      if (freeHead >= 0 && freeHead < count) {
        records[freeHead].Name = u"<Free list>";
        records[freeHead].Size = 0;
      }

      // The bytes of a chain up to Size, read along the table; a broken chain gives fewer.
      std::vector<uint8_t> tile(T);
      auto readChain = [&](int32_t start, int64_t size) {
        std::vector<uint8_t> bytes;
        int32_t t = start;
        for (int32_t steps = 0;
             static_cast<int64_t>(bytes.size()) < size && t >= 0 && t < count && steps < count;
             ++steps) {
          ReadTile(t, tile.data());
          const auto n = static_cast<size_t>(std::min<int64_t>(T, size - bytes.size()));
          bytes.insert(bytes.end(), tile.begin(), tile.begin() + n);
          t = table[t];
        }
        return bytes;
      };

      // 4. The directory tree names the start tiles.
      std::function<void(int32_t, int64_t, const String&, int32_t)> walk =
          [&](int32_t start, int64_t size, const String& path, int32_t depth) {
            const std::vector<uint8_t> bytes = readChain(start, size);
            for (size_t at = 0; at + kCfEntrySize <= bytes.size(); at += kCfEntrySize) {
              const uint8_t* entry = bytes.data() + at;
              const AnsiString name =
                  TdwMemory::ReadZTAnsiString(entry, kCfEntryName, kCfMaxNameLength);
              if (name.empty()) continue;
              const int32_t entryStart = TdwMemory::ReadInt32(entry, kCfEntryStartTile);
              // A file without tiles has no chain to check.
              if (entryStart < 0) continue;
              const String entryPath = path + AnsiToUnicode(name) + u"\\";
              const int64_t entrySize = TdwMemory::ReadInt64(entry, kCfEntrySizeField);
              if (entryStart >= count) {
                report(entryPath,
                       Format(u"Directory entry starts at tile %d beyond the last tile (%d).",
                              {entryStart, count - 1}));
                continue;
              }
              const bool named = !records[entryStart].Name.empty();
              if (named)
                report(String(), String(u"Two directory entries use the same start page."));
              records[entryStart].Name = entryPath;
              records[entryStart].Size = entrySize;
              // A start tile met twice is not descended into again: the tree may be a cycle.
              if ((TdwMemory::ReadUInt8(entry, kCfEntryKind) & 1) && !named && depth < count)
                walk(entryStart, entrySize, entryPath, depth + 1);
            }
          };
      walk(1, GetRootDirSize(), u"\\", 0);

      // 5. The chains, each tile's predecessor recorded once.
      for (int32_t t = 0; t < count; ++t) {
        if (records[t].Successor != kCfNoTile) continue;
        records[t].Successor = table[t];
        int32_t current = t;
        for (int32_t steps = 0; steps < count; ++steps) {
          const int32_t next = records[current].Successor;
          if (next < 0 || next >= count || records[next].Predecessor != kCfNoTile) break;
          records[next].Predecessor = current;
          if (records[next].Successor == kCfNoTile) records[next].Successor = table[next];
          current = next;
        }
      }
      // Walks back along the predecessors to the head and returns its name, so a defect inside a
      // chain is reported under the file that owns it.
      auto chainName = [&](int32_t t) {
        int32_t head = t;
        for (int32_t steps = 0; steps < count; ++steps) {
          const int32_t previous = records[head].Predecessor;
          if (previous == kCfNoTile) return records[head].Name;
          head = previous;
        }
        return records[t].Name;  // a chain without head: a cycle
      };

      // 6. Every head: a directory entry, shared tiles, the size.
      std::vector<int32_t> visitedBy(count, -1);
      int32_t unassigned = 0;
      for (int32_t t = 0; t < count; ++t) {
        if (records[t].Predecessor != kCfNoTile) continue;
        if (records[t].Name.empty()) {
          records[t].Name = Format(u"<UnassignedFile%d>", {++unassigned});
          report(records[t].Name,
                 Format(u"Tile chain starting at tile no %d has no corresponding directory entry.",
                        {t}));
        }
        const String& name = records[t].Name;
        int64_t n = 1;
        visitedBy[t] = t;
        for (int32_t current = t;;) {
          const int32_t next = records[current].Successor;
          if (next < 0) break;  // -1, or the 0x80000000 an emptied free list ends with
          if (next >= count) {
            report(name, Format(u"Tile %d links to tile %d outside the file.", {current, next}));
            break;
          }
          // visitedBy holds the head that last passed through a tile. Meeting the same head again
          // means the chain returns into itself: for 5, 6, 7 and back to 6, the second visit to 6
          // is reported.
          if (visitedBy[next] == t) {
            report(name, Format(u"Tile chain starting at tile no %d runs into a cycle at tile %d.",
                                {t, next}));
            break;
          }
          if (records[next].Predecessor != current)
            report(name, Format(u"File shares tile %d with file %s.", {next, chainName(next)}));
          visitedBy[next] = t;
          ++n;
          current = next;
        }
        // A chain of n tiles fits sizes above (n - 1) * T up to n * T, so three tiles fit 2 * T +
        // 1 to 3 * T. A chain without a directory entry keeps size -1 and is therefore reported
        // here too.
        if (t != freeHead && (records[t].Size > n * T || records[t].Size <= (n - 1) * T))
          report(name, Format(u"File size is different for directory (%d) and FAT (%d).",
                              {records[t].Size, n * T}));
      }
      // 7. A named tile inside another chain.
      for (int32_t t = 0; t < count; ++t)
        if (records[t].Predecessor != kCfNoTile && !records[t].Name.empty())
          report(records[t].Name, Format(u"File starts within file %s.", {chainName(t)}));
      // Tiles no head reaches lie on a cycle of their own: reported once per cycle.
      for (int32_t t = 0; t < count; ++t) {
        if (visitedBy[t] != -1) continue;
        int32_t current = t;
        String name;
        for (int32_t steps = 0;
             steps <= count && current >= 0 && current < count && visitedBy[current] == -1;
             ++steps) {
          // The tile count serves as a mark that differs from every head number, so each tile of
          // the cycle is visited once.
          visitedBy[current] = count;
          if (name.empty()) name = records[current].Name;
          current = records[current].Successor;
        }
        report(name, Format(u"Tile chain through tile %d runs in a cycle.", {t}));
      }
    } catch (...) {
      EndRead(client);
      throw;
    }
    EndRead(client);
  } catch (...) {
    // An error while removing the client is swallowed so that the exception that ended the check
    // reaches the caller.
    try {
      RemoveClient(client);
    } catch (...) {
    }
    throw;
  }
  RemoveClient(client);
  return defects;
}

// ---- the process-wide list of shared stores ----

namespace {
std::mutex gOpenCompoundFilesMutex;  // constant-initialised: no static constructor
// Holds plain pointers and does not own the stores; freeing the list destroys none of them.
std::vector<TdwCompoundFileImpl*>* gOpenCompoundFiles = nullptr;

bool SameFileName(const String& a, const String& b) {
  // Comparing full paths makes a relative and an absolute name of one file match, so both find the
  // same store.
  return os::GetFullPathName(a) == os::GetFullPathName(b);
}
}  // namespace

std::mutex& OpenCompoundFilesMutex() {
  return gOpenCompoundFilesMutex;
}

void CreateOpenCompoundFiles() {
  std::lock_guard<std::mutex> lock(gOpenCompoundFilesMutex);
  if (gOpenCompoundFiles == nullptr) gOpenCompoundFiles = new std::vector<TdwCompoundFileImpl*>();
}

void FreeOpenCompoundFiles() {
  std::lock_guard<std::mutex> lock(gOpenCompoundFilesMutex);
  delete gOpenCompoundFiles;
  gOpenCompoundFiles = nullptr;
}

bool OpenCompoundFilesExist() {
  std::lock_guard<std::mutex> lock(gOpenCompoundFilesMutex);
  return gOpenCompoundFiles != nullptr;
}

// The three below are called with OpenCompoundFilesMutex held.
TdwCompoundFileImpl* FindOpenCompoundFile(const String& FileName) {
  if (gOpenCompoundFiles == nullptr) return nullptr;
  for (TdwCompoundFileImpl* impl : *gOpenCompoundFiles)
    if (SameFileName(impl->FileName(), FileName)) return impl;
  return nullptr;
}

// Creates the list if CreateOpenCompoundFiles has not run. Duplicates are not checked, so look the
// name up with FindOpenCompoundFile before adding.
void AddOpenCompoundFile(TdwCompoundFileImpl* Impl) {
  if (gOpenCompoundFiles == nullptr) gOpenCompoundFiles = new std::vector<TdwCompoundFileImpl*>();
  gOpenCompoundFiles->push_back(Impl);
}

void RemoveOpenCompoundFile(TdwCompoundFileImpl* Impl) {
  if (gOpenCompoundFiles == nullptr) return;
  auto& list = *gOpenCompoundFiles;
  // Removing a store that is not in the list changes nothing.
  list.erase(std::remove(list.begin(), list.end(), Impl), list.end());
}

}  // namespace doz
