// DozPageMan: the page cache. See the header for the model; here the invariants the code
// keeps so that no change is ever lost or seen twice:
// - Every valid (not invalid) unit in a storage's hash has the storage's current unit size, and
//   no two valid units of one storage cover the same byte of the file.
// - A unit is in its storage's modified list exactly while its state is positive.
// - A unit with page sites or held writes bound to it (FLocks > 0) is never returned to a pool;
//   an unwanted locked unit is made invalid and goes to the pool when its last site lets go.
// - A unit is in one evictable list exactly while it is in a hash, clean and unlocked; over the
//   limit the cache gives up the least recently released of them, units of upper tree levels
//   after the others (no walk over every unit).
// - FCacheSize counts every buffer from its making to its freeing, so it is never recounted.
#include "engine/storage/DozPageMan.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwLog.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/journal/DozFlushJournal.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {
std::atomic<uint64_t> gPageContentsChangeCount{0};

// The memory of cached units. A unit of whole memory pages is cut from a block of 2 MiB that
// the kernel may back with one huge page: a fresh 8 KiB block of its own costs two page faults
// at its first touch, which on a busy or virtual machine cost more than reading the unit from
// the file (a first walk over a large table is mostly such faults). A unit given back is kept
// for the next unit of its size; the blocks stay for the life of the process, so the memory
// held is at most what the cache held at its fullest. Other sizes, and every unit under the
// address sanitizer (so that it sees a unit's overrun), are blocks of their own.
// A huge page is wanted only while the cache limit spans kHugeBlocks blocks: all of it is
// resident from its first touch, so that a small cache (a few MiB) with units of several sizes
// would hold a block of 2 MiB for each size it cuts from, several times the cache (the session
// bench's large transaction at 2,000 KiB held four of them); its blocks take ordinary pages
// that become resident as units are cut from them.
class TUnitMemory {
 public:
  static constexpr size_t kBlockSize = size_t{2} << 20;
  static constexpr int64_t kHugeBlocks = 8;

  // Huge: the block a new block of units takes asks for a huge page.
  static uint8_t* Take(size_t Size, bool Huge) {
    if (!FromBlocks(Size)) return static_cast<uint8_t*>(TdwMemory::AllocMemory(Size, false));
    TUnitMemory& memory = Instance();
    std::lock_guard<std::mutex> guard(memory.FLock);
    std::vector<uint8_t*>& free = memory.FFree[Size];
    if (!free.empty()) {
      uint8_t* unit = free.back();
      free.pop_back();
      return unit;
    }
    if (memory.FLeft < Size && !memory.NewBlock(Huge)) return static_cast<uint8_t*>(TdwMemory::AllocMemory(Size, false));
    uint8_t* unit = memory.FNext;
    memory.FNext += Size;
    memory.FLeft -= Size;
    memory.FCut.emplace(unit, Size);
    return unit;
  }

  static void Give(uint8_t* Unit, size_t Size) {
    if (Unit == nullptr) return;
    if (FromBlocks(Size)) {
      TUnitMemory& memory = Instance();
      std::lock_guard<std::mutex> guard(memory.FLock);
      // A unit made while no block could be had is a block of its own.
      if (memory.FCut.count(Unit) != 0) {
        memory.FFree[Size].push_back(Unit);
        return;
      }
    }
    TdwMemory::FreeMemory(Unit);
  }

 private:
  static constexpr size_t kPageSize = 4096;

  static bool FromBlocks(size_t Size) {
#if defined(__SANITIZE_ADDRESS__)
    (void)Size;
    return false;
#else
    return Size > 0 && Size % kPageSize == 0 && Size <= kBlockSize / 8;
#endif
  }

  // Made once, never freed: units handed out may be given back during the process's exit.
  static TUnitMemory& Instance() {
    static TUnitMemory* memory = new TUnitMemory;
    return *memory;
  }

  // A new block aligned on its size, so that the kernel can map it with one huge page (when
  // Huge); the rest of the current block is left unused.
  bool NewBlock(bool Huge) {
    void* raw = mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    auto* start = static_cast<uint8_t*>(raw);
    const auto address = reinterpret_cast<uintptr_t>(start);
    uint8_t* block = start + ((kBlockSize - address % kBlockSize) % kBlockSize);
    if (block > start) munmap(start, static_cast<size_t>(block - start));
    uint8_t* end = block + kBlockSize;
    if (end < start + 2 * kBlockSize) munmap(end, static_cast<size_t>(start + 2 * kBlockSize - end));
    // A hint: without huge pages the block still works.
    madvise(block, kBlockSize, Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    FNext = block;
    FLeft = kBlockSize;
    return true;
  }

  std::mutex FLock;
  uint8_t* FNext = nullptr;
  size_t FLeft = 0;
  std::map<size_t, std::vector<uint8_t*>> FFree;  // units given back, by size
  std::map<uint8_t*, size_t> FCut;                // every unit cut from a block
};
thread_local TDozWriteBatch* tFlushCapture = nullptr;

// The name for a write held in the capture batch: the one of the write before when that is of
// the same file (a file's writes follow each other), else a copy of Name.
TDozHeldFileName HeldName(TdwFileSystem* FileSystem, int32_t Handle, const String& Name) {
  if (!tFlushCapture->Writes.empty()) {
    const TDozHeldWrite& last = tFlushCapture->Writes.back();
    const String& lastName = last.FileName;
    // Asked for every unit a write-back holds: the names are compared as bytes in one go
    // rather than character by character.
    if (last.FileSystem == FileSystem && last.Handle == Handle &&
        lastName.size() == Name.size() &&
        std::memcmp(lastName.data(), Name.data(), Name.size() * sizeof(char16_t)) == 0)
      return last.FileName;
  }
  return TDozHeldFileName(Name);
}

// Writes Data, or holds it back in the capture batch: as a pin of Unit when the bytes are the
// whole unit as cached (Unit given), else as a copy.
bool WriteFileBytes(TdwFileSystem* FileSystem, int32_t Handle, const String& Name, int64_t Pos,
                    const uint8_t* Data, int32_t Size, TDozPageManager* Manager = nullptr,
                    TDozStoragePage* Unit = nullptr) {
  if (!tFlushCapture) {
    SettlePendingRetirements(FileSystem, Handle);
    return FileSystem->FileWrite(Handle, Pos, Data, Size) == Size;
  }
  TDozHeldWrite held;
  held.FileSystem = FileSystem;
  held.Handle = Handle;
  held.FileName = HeldName(FileSystem, Handle, Name);
  held.Pos = Pos;
  if (Unit)
    held.Unit = TDozUnitPin(*Manager, Unit);
  else
    held.Data.assign(Data, Data + Size);
  tFlushCapture->Writes.push_back(std::move(held));
  return true;
}

void SetFileLength(TdwFileSystem* FileSystem, int32_t Handle, const String& Name, int64_t Size) {
  if (!tFlushCapture) {
    SettlePendingRetirements(FileSystem, Handle);
    FileSystem->SetFileSize(Handle, Size);
    return;
  }
  TDozHeldWrite held;
  held.FileSystem = FileSystem;
  held.Handle = Handle;
  held.FileName = HeldName(FileSystem, Handle, Name);
  held.NewSize = Size;
  tFlushCapture->Writes.push_back(std::move(held));
}
void NoteContentsChange() {
  gPageContentsChangeCount.fetch_add(1, std::memory_order_acq_rel);
}
// Stamps of units' bytes, unique in the process.
std::atomic<uint64_t> gUnitStamps{0};
}  // namespace

void TDozStoragePage::NewStamp() {
  const uint64_t stamp = gUnitStamps.fetch_add(1, std::memory_order_relaxed) + 1;
  FWholeStamp.store(stamp, std::memory_order_release);
  FStamp.store(stamp, std::memory_order_release);
}

void TDozStoragePage::NewPageStamp(int32_t Place) {
  if (Place >= 0) FSoundNotes[static_cast<size_t>(Place & 3)].store(0, std::memory_order_release);
  FStamp.store(gUnitStamps.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

uint64_t PageContentsChangeCount() {
  return gPageContentsChangeCount.load(std::memory_order_acquire);
}

namespace {

// Buffers are pooled by size class: class k holds sizes s with s div 8192 = k.
constexpr int32_t kPoolClassSize = 8192;
// Open modes of the file systems: exclusive / shared, read only / read-write.
constexpr int32_t kModeExclusiveRead = 16;
constexpr int32_t kModeExclusiveReadWrite = 18;
constexpr int32_t kModeSharedRead = 64;
constexpr int32_t kModeSharedReadWrite = 66;
// Buckets of a storage's hash: the tile count div 10 rounded up to a power of two, at least
// this many.
constexpr size_t kMinHashBuckets = 64;

const String kSubSystem = u"Page Manager";

// The hash bucket of a unit; the bucket count is a power of two.
size_t BucketOf(int64_t UnitNo, size_t Buckets) {
  return static_cast<size_t>(UnitNo) & (Buckets - 1);
}

// The unit of a page size: pages dividing the tile share whole-tile units; every other page is
// a unit of its own, so no page ever runs across the end of its unit.
int32_t UnitSizeFor(int32_t tileSize, int32_t pageSize) {
  return pageSize <= tileSize && tileSize % pageSize == 0 ? tileSize : pageSize;
}

// Where page PageNo lies: its unit's number and size and the page's offset in it.
struct TPageGeometry {
  int64_t UnitNo;
  int32_t UnitSize;
  int32_t PageOffset;
};

TPageGeometry CalcGeometry(int32_t tileSize, int32_t pageSize, int64_t pageNo) {
  const int32_t unitSize = UnitSizeFor(tileSize, pageSize);
  const int64_t pos = pageNo * pageSize;
  return TPageGeometry{pos / unitSize, unitSize, static_cast<int32_t>(pos % unitSize)};
}

bool PageSizeFits(int32_t tileSize, int32_t pageSize) {
  return pageSize > 0 && tileSize > 0;
}

// Whether a client with `cryptor` may share a storage whose encryption is `stored`.
bool EncryptionMatches(TdwCryptor* cryptor, TDozEncryption* stored) {
  std::unique_ptr<TDozEncryption> mine = cryptor ? cryptor->CreateEncryption() : nullptr;
  if (!mine && !stored) return true;
  if (!mine || !stored) return false;
  if (cryptor->Encryption()) return cryptor->IsCorrectEncryption(stored);
  // An uninitialised cryptor: compare through a probe with the same method and key.
  TdwCryptor probe;
  probe.SetEncryptionMethod(cryptor->EncryptionMethod());
  probe.SetKey(cryptor->Key());
  return probe.Initialize() && probe.IsCorrectEncryption(stored);
}

}  // namespace

// ---- TDozStoragePage, TDozStorage ----

TDozStoragePage::TDozStoragePage(TDozPageManager* PageManager, int32_t Size)
    : FPageManager(PageManager),
      FMemory(TUnitMemory::Take(
          static_cast<size_t>(Size),
          PageManager != nullptr &&
              PageManager->FCacheLimit.load(std::memory_order_relaxed) >=
                  TUnitMemory::kHugeBlocks * static_cast<int64_t>(TUnitMemory::kBlockSize))),
      FMemorySize(Size) {}

TDozStoragePage::~TDozStoragePage() {
  TUnitMemory::Give(FMemory, static_cast<size_t>(FMemorySize));
}

int32_t TDozStorage::UnitSize() const {
  const int32_t p = FPageSize.load(std::memory_order_relaxed);
  return UnitSizeFor(FTileSize, p > 0 ? p : FTileSize);
}

// ---- TDozPageManager: set-up, limit, registry ----

TDozPageManager::TDozPageManager() = default;

TDozPageManager::~TDozPageManager() {
  NoteContentsChange();
  for (auto& storage : FStorages) {
    if (!storage) continue;
    ForEachTile(*storage, TileWalk::Release);
    storage->FFileSystem->CloseFile(storage->FFileHdl);
  }
  FStorages.clear();
  FTileCaches.clear();
  FFileSystems.clear();
}

void TDozPageManager::SetLog(TdwLog* Log) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  FLog = Log;
}

void TDozPageManager::RegisterClient(int32_t, int32_t CacheSize) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  FCacheLimit += static_cast<int64_t>(CacheSize) * 1024;
}

void TDozPageManager::UnregisterClient(int32_t, int32_t CacheSize) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  FCacheLimit -= static_cast<int64_t>(CacheSize) * 1024;
  if (FCacheLimit.load() < 0) FCacheLimit = 0;
  CheckCacheSize();
}

int64_t TDozPageManager::CacheLimit() {
  TdwCriticalSectionGuard guard(FCriticalSection);
  return FCacheLimit;
}

int64_t TDozPageManager::CacheSize() {
  TdwCriticalSectionGuard guard(FCriticalSection);
  return FCacheSize;
}

bool TDozPageManager::HoldsFile(TdwFileSystem* FileSystem, int32_t Handle, const String& Name) {
  // Not the manager's lock: asked under a group file's lock, which a write outside a flush
  // waits for while it holds the manager's lock.
  std::lock_guard<std::mutex> guard(FOpenFilesLock);
  for (const auto& storage : FStorages)
    if (storage && storage->FFileSystem == FileSystem && storage->FFileHdl == Handle)
      return storage->FName == Name;
  return false;
}

int64_t TDozPageManager::HeldBytes() const {
  return FCacheSize.load(std::memory_order_relaxed) -
         FEvictableBytes.load(std::memory_order_relaxed) -
         FPooledBytes.load(std::memory_order_relaxed);
}

int64_t TDozPageManager::AllowanceFor(int64_t Limit) const {
  return std::min(FWriteBackAllowance.load(std::memory_order_relaxed),
                  std::max(Limit, kSmallCacheAllowance));
}

bool TDozPageManager::WantsWriteBack() {
  // Only what no load can give up counts, and the upper levels kept: units a flush made clean
  // are reused by the next loads, or every operation after a write-back would flush again. Asked
  // at the end of every table operation, so it reads the counters without the lock.
  const int64_t limit = FCacheLimit.load(std::memory_order_relaxed);
  const int64_t allowance = AllowanceFor(limit);
  const int64_t upper = std::min(FEvictable[kUpperLevelUnits].Bytes.load(std::memory_order_relaxed),
                                 limit / 4 * kUpperLevelQuarters);
  // A write-back when the cache would pass its bound would leave it past the bound by the last
  // operation's units, so it comes a little before.
  return HeldBytes() + upper > limit + allowance - allowance / 16;
}

int32_t TDozPageManager::PooledTileCount() {
  TdwCriticalSectionGuard guard(FCriticalSection);
  size_t n = 0;
  for (const auto& pool : FTileCaches) n += pool.size();
  return static_cast<int32_t>(n);
}

bool TDozPageManager::AddFileSystem(const String& Name,
                                    std::unique_ptr<TdwFileSystem>& FileSystem) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  // A name registered already keeps its entry and its count: the caller keeps its object.
  for (const auto& entry : FFileSystems)
    if (CompareNames(entry->Name(), Name) == 0) return false;
  FFileSystems.push_back(std::make_unique<TDozFileSystemEntry>(Name, std::move(FileSystem)));
  return true;
}

TdwFileSystem* TDozPageManager::GetFileSystem(const String& Name) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  for (const auto& entry : FFileSystems) {
    if (CompareNames(entry->Name(), Name) == 0) {
      entry->AddReference();
      return entry->FileSystem();
    }
  }
  return nullptr;
}

void TDozPageManager::ReleaseFileSystem(TdwFileSystem* FileSystem) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  auto it = std::find_if(FFileSystems.begin(), FFileSystems.end(),
                         [&](const auto& entry) { return entry->FileSystem() == FileSystem; });
  if (it == FFileSystems.end())
    Fail(u"Releasing file system",
         Format(u"File system \"%s\" not fond",
                {FileSystem ? FileSystem->GetBaseDirectory() : String()}));
  if ((*it)->ReleaseReference()) {
    (*it)->FileSystem()->Close();
    FFileSystems.erase(it);
  }
}

// ---- logging and failures ----

void TDozPageManager::LogMessage(int16_t Severity, const String& Msg,
                                 std::initializer_list<FormatArg> Args) {
  // Failures of page sites are logged from outside the lock; SetLog may run meanwhile.
  TdwCriticalSectionGuard guard(FCriticalSection);
  if (!FLog) return;
  try {
    FLog->Log(Severity, kSubSystem, Msg, Args);
  } catch (const Exception&) {
    // A log that cannot be written must not break the cache; the operation goes on.
  }
}

void TDozPageManager::Fail(const String& Message, const String& Detail) {
  LogMessage(3, Message, {});
  throw EDozPageManager(Message + u": " + Detail);
}

// ---- opening and closing storages ----

TDozStorage& TDozPageManager::StorageOf(TDozStorageHdl StorageHdl) {
  if (StorageHdl < 1 || StorageHdl > static_cast<TDozStorageHdl>(FStorages.size()) ||
      !FStorages[StorageHdl - 1])
    throw EDozPageManager(Format(u"Storage handle %d is invalid", {StorageHdl}));
  return *FStorages[StorageHdl - 1];
}

void TDozPageManager::CheckPageSize(int32_t TileSize, int32_t PageSize, const String& Name) {
  if (PageSizeFits(TileSize, PageSize)) return;
  throw EDozPageManager(Format(u"Page size %d of storage \"%s\" is invalid (tile size %d)",
                               {PageSize, Name, TileSize}));
}

std::unique_ptr<TDozStorage> TDozPageManager::MakeStorage(const String& Name,
                                                          TdwFileSystem* FileSystem,
                                                          int32_t FileHdl, TdwCryptor* Cryptor) {
  auto storage = std::make_unique<TDozStorage>();
  storage->FFileHdl = FileHdl;
  try {
    storage->FName = Name;
    storage->FFullName = FileSystem->ExpandFileName(Name);
    storage->FFileSystem = FileSystem;
    storage->FTileSize = FileSystem->GetPageSize();
    if (storage->FTileSize <= 0)
      throw EDozPageManager(Format(u"Storage \"%s\" has no valid tile size", {Name}));
    storage->FEncryption = Cryptor ? Cryptor->CreateEncryption() : nullptr;
    const int64_t size = FileSystem->GetFileSize(FileHdl);
    const int64_t tiles = (size + storage->FTileSize - 1) / storage->FTileSize;
    storage->FTileCount = tiles;
    // A power of two, so that a bucket is a mask of the unit number.
    size_t buckets = kMinHashBuckets;
    while (static_cast<int64_t>(buckets) < tiles / 10) buckets *= 2;
    storage->FCachedPages.assign(buckets, nullptr);
  } catch (...) {
    FileSystem->CloseFile(FileHdl);
    throw;
  }
  return storage;
}

TDozStorageHdl TDozPageManager::PlaceStorage(std::unique_ptr<TDozStorage> Storage, bool Created) {
  std::unique_lock<std::mutex> files(FOpenFilesLock);
  // The highest empty slot is reused, so opening and closing files never grows the list.
  for (size_t i = FStorages.size(); i-- > 0;) {
    if (!FStorages[i]) {
      Storage->FHandle = static_cast<TDozStorageHdl>(i + 1);
      FStorages[i] = std::move(Storage);
      return static_cast<TDozStorageHdl>(i + 1);
    }
  }
  FStorages.push_back(std::move(Storage));
  const auto count = static_cast<TDozStorageHdl>(FStorages.size());
  FStorages.back()->FHandle = count;
  files.unlock();
  if (Created) LogMessage(2, u"There are %d open storages", {count});
  return count;
}

TDozStorageHdl TDozPageManager::OpenStorage(const String& Name, TdwFileSystem* FileSystem,
                                            TdwCryptor* Cryptor, bool ReadOnly, bool Exclusive) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  const String fullName = FileSystem->ExpandFileName(Name);
  for (auto& storage : FStorages) {
    if (!storage || storage->FFileSystem != FileSystem ||
        CompareNames(storage->FFullName, fullName) != 0)
      continue;
    if (Exclusive || storage->FExclusive)
      throw EDozPMStorageAccessDenied(Format(
          u"Cannot open storage \"%s\": May not be opened twice if one is exclusive", {Name}));
    if (!EncryptionMatches(Cryptor, storage->FEncryption.get()))
      throw EDozPMStorageAccessDenied(String(u"Wrong encryption"));
    ++storage->FRefCounter;
    return storage->FHandle;
  }
  if (!FileSystem->FileExists(Name))
    throw EDozPMStorageNotFound(Format(u"Storage \"%s\" not found", {Name}));
  const int32_t mode = Exclusive ? (ReadOnly ? kModeExclusiveRead : kModeExclusiveReadWrite)
                                 : (ReadOnly ? kModeSharedRead : kModeSharedReadWrite);
  const int32_t hdl = FileSystem->OpenFile(Name, mode);
  if (!TdwFileSystem::IsValidHandle(hdl))
    throw EDozPMStorageAccessDenied(
        Format(u"Cannot open storage \"%s\": %s",
               {Name, FileSystem->GetErrorMessage(FileSystem->GetLastError())}));
  auto storage = MakeStorage(Name, FileSystem, hdl, Cryptor);
  storage->FReadOnly = ReadOnly;
  storage->FExclusive = Exclusive;
  storage->FRefCounter = 1;
  LogMessage(1, u"Storage \"%s\" opened.", {Name});
  return PlaceStorage(std::move(storage), false);
}

TDozStorageHdl TDozPageManager::CreateStorage(const String& Name, TdwFileSystem* FileSystem,
                                              TdwCryptor* Cryptor) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  const int32_t hdl = FileSystem->CreateFile(Name);
  if (!TdwFileSystem::IsValidHandle(hdl))
    Fail(u"Cannot create storage " + Name, u"Error " + UIntToStr(FileSystem->GetLastError()));
  auto storage = MakeStorage(Name, FileSystem, hdl, Cryptor);
  storage->FRefCounter = 1;
  return PlaceStorage(std::move(storage), true);
}

void TDozPageManager::CloseStorage(TDozStorageHdl StorageHdl) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  NoteContentsChange();
  TDozStorage& storage = StorageOf(StorageHdl);
  if (--storage.FRefCounter > 0) return;
  ForEachTile(storage, TileWalk::Release);
  std::lock_guard<std::mutex> files(FOpenFilesLock);
  storage.FFileSystem->CloseFile(storage.FFileHdl);
  FStorages[StorageHdl - 1].reset();
}

void TDozPageManager::UpdateStorageDir(TDozStorageHdl StorageHdl) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  TDozStorage& storage = StorageOf(StorageHdl);
  std::lock_guard<std::mutex> files(FOpenFilesLock);
  storage.FFileSystem->CloseFile(storage.FFileHdl);
  storage.FFileHdl = storage.FFileSystem->OpenFile(storage.FName, kModeSharedReadWrite);
  if (!TdwFileSystem::IsValidHandle(storage.FFileHdl))
    throw EDozPMStorageAccessDenied(
        Format(u"Cannot open storage \"%s\": %s",
               {storage.FName,
                storage.FFileSystem->GetErrorMessage(storage.FFileSystem->GetLastError())}));
}

// ---- units ----

TDozStoragePage* TDozPageManager::FindTile(TDozStorage& Storage, int64_t UnitNo, int32_t Size) {
  const auto bucket = BucketOf(UnitNo, Storage.FCachedPages.size());
  for (TDozStoragePage* tile = Storage.FCachedPages[bucket]; tile; tile = tile->FNextInHash)
    if (tile->FUnitNo == UnitNo && tile->FMemorySize == Size &&
        tile->State() != TDozStoragePage::kInvalid)
      return tile;
  return nullptr;
}

void TDozPageManager::LinkTile(TDozStorage& Storage, TDozStoragePage* Tile) {
  const auto bucket = BucketOf(Tile->FUnitNo, Storage.FCachedPages.size());
  TDozStoragePage** link = &Storage.FCachedPages[bucket];
  while (*link) link = &(*link)->FNextInHash;
  Tile->FNextInHash = nullptr;
  *link = Tile;
  ++Storage.FLinkedUnits;
  NoteEvictable(Tile);
  GrowHash(Storage);
}

void TDozPageManager::UnlinkTile(TDozStorage& Storage, TDozStoragePage* Tile) {
  const auto bucket = BucketOf(Tile->FUnitNo, Storage.FCachedPages.size());
  for (TDozStoragePage** link = &Storage.FCachedPages[bucket]; *link;
       link = &(*link)->FNextInHash) {
    if (*link == Tile) {
      *link = Tile->FNextInHash;
      Tile->FNextInHash = nullptr;
      --Storage.FLinkedUnits;
      RemoveEvictable(Tile);
      return;
    }
  }
}

void TDozPageManager::GrowHash(TDozStorage& Storage) {
  // A file that grows after opening would otherwise search ever longer chains.
  if (Storage.FLinkedUnits <= static_cast<int64_t>(Storage.FCachedPages.size())) return;
  ResizeHash(Storage, Storage.FCachedPages.size() * 2);
}

void TDozPageManager::ShrinkHash(TDozStorage& Storage) {
  // Walks over every bucket (undo, invalidation, truncation, closing) would otherwise cost
  // what the file once held rather than what is cached now.
  size_t buckets = Storage.FCachedPages.size();
  while (buckets > kMinHashBuckets && Storage.FLinkedUnits * 4 < static_cast<int64_t>(buckets))
    buckets /= 2;
  if (buckets != Storage.FCachedPages.size()) ResizeHash(Storage, buckets);
}

void TDozPageManager::ResizeHash(TDozStorage& Storage, size_t Buckets) {
  std::vector<TDozStoragePage*> chains(Buckets, nullptr);
  std::vector<TDozStoragePage**> ends(chains.size());
  for (size_t b = 0; b < chains.size(); ++b) ends[b] = &chains[b];
  for (TDozStoragePage* head : Storage.FCachedPages) {
    while (TDozStoragePage* tile = head) {
      head = tile->FNextInHash;
      const auto bucket = BucketOf(tile->FUnitNo, chains.size());
      tile->FNextInHash = nullptr;
      *ends[bucket] = tile;  // chains keep their order
      ends[bucket] = &tile->FNextInHash;
    }
  }
  Storage.FCachedPages = std::move(chains);
}

int64_t TDozPageManager::TilesToCover(const TDozStorage& Storage, const TDozStoragePage* Tile) {
  return (Tile->Position() + Tile->FMemorySize + Storage.FTileSize - 1) / Storage.FTileSize;
}

int32_t TDozPageManager::ReadFileBytes(TDozStorage& Storage, int64_t Pos, uint8_t* Dest,
                                       int32_t Count) {
  // Bytes beyond an unflushed cut are not read: they were cut off.
  const int32_t wanted =
      Storage.FCutTileCount < 0
          ? Count
          : static_cast<int32_t>(std::clamp<int64_t>(
                Storage.FCutTileCount * Storage.FTileSize - Pos, 0, Count));
  const int32_t n =
      wanted > 0 ? Storage.FFileSystem->FileRead(Storage.FFileHdl, Pos, Dest, wanted) : 0;
  if (n < 0) Fail(u"Loading tile", u"Cannot read tile from storage");
  // Beyond the file's end the bytes read as zeros, never as stale memory.
  if (n < Count) TdwMemory::Fill(Dest, n, Count - n, 0);
  return n;
}

void TDozPageManager::ReadUnit(TDozStorage& Storage, TDozStoragePage* Tile) {
  Tile->NewStamp();
  // The file may hold other bytes than when this unit was last cached (another process), but
  // the unit is a fresh buffer no site is bound to: readers only trust pages they kept bound.
  const int32_t tileSize = Storage.FTileSize;
  const int64_t pos = Tile->Position();
  const int32_t size = Tile->FMemorySize;
  if (!Storage.FEncryption || (pos % tileSize == 0 && size % tileSize == 0)) {
    const int32_t n = ReadFileBytes(Storage, pos, Tile->FMemory, size);
    if (Storage.FEncryption) {
      const int32_t blocks = (n + tileSize - 1) / tileSize;
      for (int32_t b = 0; b < blocks; ++b)
        Storage.FEncryption->DecryptBlock(Tile->FMemory + static_cast<size_t>(b) * tileSize,
                                          tileSize);
    }
    return;
  }
  // Encrypted, off the tile borders: the whole tiles around the unit are read and decrypted.
  const int64_t first = pos / tileSize;
  const int64_t tiles = TilesToCover(Storage, Tile) - first;
  FTileBuffer.resize(static_cast<size_t>(tiles * tileSize));
  const int32_t n = ReadFileBytes(Storage, first * tileSize, FTileBuffer.data(),
                                  static_cast<int32_t>(FTileBuffer.size()));
  for (int32_t off = 0; off < n; off += tileSize)
    Storage.FEncryption->DecryptBlock(FTileBuffer.data() + off, tileSize);
  std::fill(FTileBuffer.begin() + std::min<int64_t>(((n + tileSize - 1) / tileSize) * tileSize,
                                                    static_cast<int64_t>(FTileBuffer.size())),
            FTileBuffer.end(), 0);
  std::memcpy(Tile->FMemory, FTileBuffer.data() + (pos - first * tileSize),
              static_cast<size_t>(size));
}

bool TDozPageManager::ReadsPastCache(TDozStorage& Storage, int32_t UnitSize, int64_t UnitNo) {
  // Encrypted files decrypt whole tiles: they are always loaded.
  if (Storage.FEncryption) return false;
  if (FCacheSize - FPooledBytes + UnitSize <= FCacheLimit) return false;
  const uint64_t key = static_cast<uint64_t>(UnitNo) * 131 + static_cast<uint64_t>(Storage.FHandle);
  TPassedUnit& passed = FPassedUnits[(key * 0x9E3779B97F4A7C15ull) >> 58];
  if (passed.StorageHdl == Storage.FHandle && passed.UnitNo == UnitNo) {
    passed = TPassedUnit{};
    return false;
  }
  // Every kCachedPassEvery-th of the other reads caches its unit after all, so that the cache
  // follows what is read: a walk over a file larger than the cache, in an order that comes back
  // to its units, finds a share of them cached instead of none.
  if (++FPassedReads % kCachedPassEvery == 0) return false;
  passed = TPassedUnit{Storage.FHandle, UnitNo};
  return true;
}

int32_t TDozPageManager::ReadPastCache(TDozStorage& Storage, int32_t UnitSize, int64_t UnitNo,
                                       int64_t Pos, uint8_t* Dest, int32_t Chunk, int32_t Rest) {
  if (FindTile(Storage, UnitNo, UnitSize) || !ReadsPastCache(Storage, UnitSize, UnitNo)) return 0;
  // The bytes that run on into the next units come in the same read while those units are not
  // cached either (a record across a unit border costs one read, not two).
  int32_t span = Chunk;
  for (int64_t next = UnitNo + 1; span < Rest && !FindTile(Storage, next, UnitSize); ++next)
    span += std::min(UnitSize, Rest - span);
  ReadFileBytes(Storage, Pos, Dest, span);
  return span;
}

bool TDozPageManager::WriteUnit(TDozStorage& Storage, TDozStoragePage* Tile) {
  const int32_t tileSize = Storage.FTileSize;
  const int64_t pos = Tile->Position();
  const int32_t size = Tile->FMemorySize;
  if (!Storage.FEncryption)
    return WriteFileBytes(Storage.FFileSystem, Storage.FFileHdl, Storage.FName, pos, Tile->FMemory,
                          size, this, Tile);
  if (pos % tileSize == 0 && size % tileSize == 0) {
    // Encrypted into a copy: readers of the unit never see cipher text.
    FCipherBuffer.assign(Tile->FMemory, Tile->FMemory + size);
    for (int32_t off = 0; off < size; off += tileSize)
      Storage.FEncryption->EncryptBlock(FCipherBuffer.data() + off, tileSize);
    return WriteFileBytes(Storage.FFileSystem, Storage.FFileHdl, Storage.FName, pos,
                          FCipherBuffer.data(), size);
  }
  // Off the tile borders: the tiles around the unit are read, the unit laid over them, and the
  // whole tiles encrypted and written, so neighbouring units keep their bytes.
  const int64_t first = pos / tileSize;
  const int64_t tiles = TilesToCover(Storage, Tile) - first;
  FCipherBuffer.assign(static_cast<size_t>(tiles * tileSize), 0);
  const int32_t n =
      Storage.FFileSystem->FileRead(Storage.FFileHdl, first * tileSize, FCipherBuffer.data(),
                                    static_cast<int32_t>(FCipherBuffer.size()));
  if (n < 0) return false;
  for (int32_t off = 0; off < n; off += tileSize)
    Storage.FEncryption->DecryptBlock(FCipherBuffer.data() + off, tileSize);
  std::memcpy(FCipherBuffer.data() + (pos - first * tileSize), Tile->FMemory,
              static_cast<size_t>(size));
  for (size_t off = 0; off < FCipherBuffer.size(); off += static_cast<size_t>(tileSize))
    Storage.FEncryption->EncryptBlock(FCipherBuffer.data() + off, tileSize);
  const auto bytes = static_cast<int32_t>(FCipherBuffer.size());
  return WriteFileBytes(Storage.FFileSystem, Storage.FFileHdl, Storage.FName, first * tileSize,
                        FCipherBuffer.data(), bytes);
}

TDozStoragePage* TDozPageManager::ReadStorageTile(int32_t, TDozStorageHdl StorageHdl,
                                                  int32_t UnitSize, int64_t UnitNo) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  return ReadUnitLocked(StorageOf(StorageHdl), UnitSize, UnitNo);
}

TDozStoragePage* TDozPageManager::ReadUnitLocked(TDozStorage& storage, int32_t UnitSize,
                                                 int64_t UnitNo) {
  const int32_t size = UnitSize;
  if (TDozStoragePage* tile = FindTile(storage, UnitNo, size)) return tile;
  TDozStoragePage* tile = TakeTileBuffer(size);
  tile->FStorageHdl = storage.FHandle;
  tile->FUnitNo = UnitNo;
  try {
    ReadUnit(storage, tile);
  } catch (...) {
    ReturnTileToCache(tile);
    throw;
  }
  LinkTile(storage, tile);
  return tile;
}

TDozStoragePage* TDozPageManager::NewStorageTile(int32_t, TDozStorageHdl StorageHdl,
                                                 int32_t UnitSize, int64_t UnitNo) {
  TdwCriticalSectionGuard guard(FCriticalSection);
  NoteContentsChange();
  TDozStorage& storage = StorageOf(StorageHdl);
  const int32_t size = UnitSize;
  // A unit of that number may still be cached (a page created but never written): one unit per
  // tile, so it is taken instead of a second copy.
  TDozStoragePage* tile = FindTile(storage, UnitNo, size);
  if (!tile) {
    tile = TakeTileBuffer(size);
    TdwMemory::Fill(tile->FMemory, 0, static_cast<size_t>(size), 0);
    tile->NewStamp();
    tile->FStorageHdl = StorageHdl;
    tile->FUnitNo = UnitNo;
    LinkTile(storage, tile);
  }
  storage.FTileCount = std::max(storage.FTileCount.load(), TilesToCover(storage, tile));
  return tile;
}

void TDozPageManager::MarkModified(TDozStorage& Storage, TDozStoragePage* Tile, int32_t ClientHdl) {
  if (Tile->State() == TDozStoragePage::kClean) {
    Tile->FNextModified = Storage.FFirstModifiedPage;
    Storage.FFirstModifiedPage = Tile;
  }
  Tile->FClientHdl.store(ClientHdl, std::memory_order_release);
}

void TDozPageManager::ReleaseSiteLock(TDozStorage& Storage, TDozStoragePage* Tile) {
  --Tile->FLocks;
  const int32_t state = Tile->State();
  if (Tile->FLocks > 0 || state > 0) return;
  if (state == TDozStoragePage::kInvalid || Tile->FMemorySize != Storage.UnitSize()) {
    UnlinkTile(Storage, Tile);
    ReturnTileToCache(Tile);
  } else {
    NoteEvictable(Tile);
  }
}

// ---- walks over a storage's units ----

void TDozPageManager::ForEachTile(TDozStorage& Storage, TileWalk Walk, int64_t TileCount) {
  constexpr int32_t kClean = TDozStoragePage::kClean;
  constexpr int32_t kInvalid = TDozStoragePage::kInvalid;
  std::vector<TDozStoragePage*> released;
  for (TDozStoragePage*& head : Storage.FCachedPages) {
    TDozStoragePage** link = &head;
    while (TDozStoragePage* tile = *link) {
      const int32_t state = tile->State();
      const bool locked = tile->FLocks > 0;
      bool remove = false;
      switch (Walk) {
        case TileWalk::Release:
          remove = true;
          break;
        case TileWalk::Discard:  // every unit, modified or not (its contents live elsewhere)
          if (locked)
            tile->FClientHdl = kInvalid;
          else
            remove = true;
          break;
        case TileWalk::Invalidate:
          // Unflushed changes of this process stay: dropping them would lose data.
          if (state > 0) break;
          if (locked)
            tile->FClientHdl = kInvalid;
          else
            remove = true;
          break;
        case TileWalk::Undo:
          if (state > 0) {
            if (locked)
              tile->FClientHdl = kInvalid;
            else
              remove = true;
          } else if (state == kInvalid && !locked) {
            remove = true;
          }
          break;
        case TileWalk::Truncate:
          if (tile->Position() < TileCount * Storage.FTileSize) break;
          if (locked)
            tile->FClientHdl = kInvalid;
          else
            remove = true;
          break;
      }
      if (remove) {
        *link = tile->FNextInHash;
        tile->FNextInHash = nullptr;
        --Storage.FLinkedUnits;
        tile->FClientHdl = kClean;
        released.push_back(tile);
      } else {
        link = &tile->FNextInHash;
      }
    }
  }
  // The modified list keeps exactly the units that are still modified.
  for (TDozStoragePage** link = &Storage.FFirstModifiedPage; *link;) {
    TDozStoragePage* tile = *link;
    if (tile->State() > 0) {
      link = &tile->FNextModified;
    } else {
      *link = tile->FNextModified;
      tile->FNextModified = nullptr;
    }
  }
  for (TDozStoragePage* tile : released) ReturnTileToCache(tile);
  if (!released.empty()) ShrinkHash(Storage);
}

int64_t TDozPageManager::TileCountOfFile(TDozStorage& Storage) {
  const int64_t size = Storage.FFileSystem->GetFileSize(Storage.FFileHdl);
  return (size + Storage.FTileSize - 1) / Storage.FTileSize;
}

// ---- storage-wide operations ----

void TDozPageManager::FlushStorage(TDozStorage& Storage) {
  const int32_t tileSize = Storage.FTileSize;
  // The file's length covers every unit about to be written.
  int64_t tileCount = Storage.FTileCount;
  for (TDozStoragePage* tile = Storage.FFirstModifiedPage; tile; tile = tile->FNextModified)
    tileCount = std::max(tileCount, TilesToCover(Storage, tile));
  Storage.FTileCount = tileCount;
  if (!Storage.FReadOnly) {
    // Cut bytes leave the file first, so that a file grown again holds zeros beyond the cut.
    if (!tFlushCapture) {
      Storage.FLengthAfterHeldFlush = -1;
      SettlePendingRetirements(Storage.FFileSystem, Storage.FFileHdl);
      if (Storage.FCutTileCount >= 0 && Storage.FCutTileCount < TileCountOfFile(Storage))
        Storage.FFileSystem->SetFileSize(Storage.FFileHdl, Storage.FCutTileCount * tileSize);
      Storage.FFileSystem->SetFileSize(Storage.FFileHdl, tileCount * tileSize);
    } else if (Storage.FFirstModifiedPage || Storage.FCutTileCount >= 0) {
      // A length the last held-back flush set may be past the file's end (then the file is
      // shorter): the decisions below only make length writes that change nothing more.
      const int64_t fileSize = Storage.FLengthAfterHeldFlush >= 0
                                   ? Storage.FLengthAfterHeldFlush
                                   : Storage.FFileSystem->GetFileSize(Storage.FFileHdl);
      assert(fileSize >= Storage.FFileSystem->GetFileSize(Storage.FFileHdl));
      const bool cut = Storage.FCutTileCount >= 0 &&
                       Storage.FCutTileCount < (fileSize + tileSize - 1) / tileSize;
      if (cut)
        SetFileLength(Storage.FFileSystem, Storage.FFileHdl, Storage.FName,
                      Storage.FCutTileCount * tileSize);
      // Only a change of length is a write (a held-back flush that changes nothing writes
      // nothing).
      if (cut || fileSize != tileCount * tileSize)
        SetFileLength(Storage.FFileSystem, Storage.FFileHdl, Storage.FName, tileCount * tileSize);
      Storage.FLengthAfterHeldFlush = tileCount * tileSize;
    }
    Storage.FCutTileCount = -1;
  }
  // Units go out in the order of their place in the file (distinct units never overlap), so
  // that neighbours reach the file, and a journal, as one run.
  if (Storage.FFirstModifiedPage && Storage.FFirstModifiedPage->FNextModified) {
    std::vector<TDozStoragePage*> units;
    for (TDozStoragePage* tile = Storage.FFirstModifiedPage; tile; tile = tile->FNextModified)
      units.push_back(tile);
    std::sort(units.begin(), units.end(), [](const TDozStoragePage* A, const TDozStoragePage* B) {
      return A->Position() < B->Position();
    });
    for (size_t k = 0; k + 1 < units.size(); ++k) units[k]->FNextModified = units[k + 1];
    units.back()->FNextModified = nullptr;
    Storage.FFirstModifiedPage = units.front();
  }
  while (TDozStoragePage* tile = Storage.FFirstModifiedPage) {
    if (tile->State() > 0) {
      // The failing unit and the ones after it stay modified and listed.
      if (!WriteUnit(Storage, tile)) Fail(u"Saving tile", u"Cannot write tile to storage");
      tile->FClientHdl = TDozStoragePage::kClean;
      NoteEvictable(tile);
    }
    Storage.FFirstModifiedPage = tile->FNextModified;
    tile->FNextModified = nullptr;
  }
}

void TDozPageManager::UndoStorage(TDozStorage& Storage) {
  NoteContentsChange();
  Storage.FLengthAfterHeldFlush = -1;
  ForEachTile(Storage, TileWalk::Undo);
  Storage.FCutTileCount = -1;  // the file still holds what a cut dropped
  Storage.FTileCount = TileCountOfFile(Storage);
  // Clean units created beyond the restored end go too.
  ForEachTile(Storage, TileWalk::Truncate, Storage.FTileCount);
}

void TDozPageManager::InvalidateStorage(TDozStorage& Storage) {
  NoteContentsChange();
  Storage.FLengthAfterHeldFlush = -1;
  ForEachTile(Storage, TileWalk::Invalidate);
  int64_t tileCount = TileCountOfFile(Storage);
  for (TDozStoragePage* tile = Storage.FFirstModifiedPage; tile; tile = tile->FNextModified)
    tileCount = std::max(tileCount, TilesToCover(Storage, tile));
  Storage.FTileCount = tileCount;
}

void TDozPageManager::TruncateStorage(TDozStorage& Storage, int64_t TileCount) {
  NoteContentsChange();
  Storage.FTileCount = TileCount;
  if (TileCount < TileCountOfFile(Storage) &&
      (Storage.FCutTileCount < 0 || TileCount < Storage.FCutTileCount))
    Storage.FCutTileCount = TileCount;
  ForEachTile(Storage, TileWalk::Truncate, TileCount);
}

void TDozPageManager::ChangePageSize(TDozStorage& Storage, int32_t PageSize) {
  NoteContentsChange();
  const int32_t oldUnitSize = Storage.UnitSize();
  const int32_t newUnitSize = UnitSizeFor(Storage.FTileSize, PageSize);
  if (oldUnitSize != newUnitSize) {
    // Unflushed changes are carried over into units of the new size: each new unit is read
    // from the file and the changed bytes are laid over it.
    std::vector<TDozStoragePage*> units;
    try {
      for (TDozStoragePage* tile = Storage.FFirstModifiedPage; tile; tile = tile->FNextModified) {
        if (tile->State() <= 0) continue;
        const int64_t from = tile->Position();
        const int64_t to = from + tile->FMemorySize;
        for (int64_t unitNo = from / newUnitSize; unitNo * newUnitSize < to; ++unitNo) {
          auto it = std::find_if(units.begin(), units.end(),
                                 [&](TDozStoragePage* u) { return u->FUnitNo == unitNo; });
          TDozStoragePage* unit = it != units.end() ? *it : nullptr;
          if (!unit) {
            unit = GetTileBuffer(newUnitSize);
            unit->FStorageHdl = Storage.FHandle;
            unit->FUnitNo = unitNo;
            units.push_back(unit);
            ReadUnit(Storage, unit);
          }
          const int64_t start = std::max(from, unit->Position());
          const int64_t end = std::min(to, unit->Position() + newUnitSize);
          std::memcpy(unit->FMemory + (start - unit->Position()), tile->FMemory + (start - from),
                      static_cast<size_t>(end - start));
          unit->NewStamp();
          unit->FClientHdl = tile->State();
        }
      }
    } catch (...) {
      for (TDozStoragePage* unit : units) ReturnTileToCache(unit);
      throw;
    }
    ForEachTile(Storage, TileWalk::Discard);
    int64_t tileCount = Storage.FTileCount;
    for (TDozStoragePage* unit : units) {
      LinkTile(Storage, unit);
      unit->FNextModified = Storage.FFirstModifiedPage;
      Storage.FFirstModifiedPage = unit;
      tileCount = std::max(tileCount, TilesToCover(Storage, unit));
    }
    Storage.FTileCount = tileCount;
  }
  Storage.FPageSize = PageSize;
}

// ---- pools and accounting ----

TDozStoragePage* TDozPageManager::TakeTileBuffer(int32_t Size) {
  // At the limit a buffer is used again rather than freed and made anew (the allocation and the
  // first touch of fresh memory cost more than the load itself): a pooled one of the size, else
  // the least recently released clean unit when it has the size.
  if (FCacheSize + Size > FCacheLimit) {
    TDozStoragePage* pooled = TakePooledBuffer(Size);
    // The other pooled buffers are freed as at any load over the limit.
    TrimTileCaches();
    if (pooled) return pooled;
    TDozStoragePage* tile = OldestToGiveUp();
    if (tile && tile->FMemorySize == Size) {
      UnlinkTile(StorageOf(tile->FStorageHdl), tile);
      ResetTile(tile);
      return tile;
    }
    // Upper levels kept while changed units wait for their write-back: a buffer made anew, within
    // the bound the write-back test keeps.
    if (!tile && FEvictable[kUpperLevelUnits].Oldest) return GetTileBuffer(Size);
  }
  CheckCacheSize();
  return GetTileBuffer(Size);
}

TDozStoragePage* TDozPageManager::TakePooledBuffer(int32_t Size) {
  const auto k = static_cast<size_t>(Size / kPoolClassSize);
  if (k >= FTileCaches.size()) return nullptr;
  auto& pool = FTileCaches[k];
  // Last in, first out among buffers of exactly this size: never a smaller one.
  for (size_t i = pool.size(); i-- > 0;) {
    if (pool[i]->FMemorySize == Size) {
      TDozStoragePage* tile = pool[i].release();
      pool.erase(pool.begin() + static_cast<ptrdiff_t>(i));
      FPooledBytes -= Size;
      tile->FClientHdl = TDozStoragePage::kClean;
      return tile;
    }
  }
  return nullptr;
}

TDozStoragePage* TDozPageManager::GetTileBuffer(int32_t Size) {
  if (TDozStoragePage* tile = TakePooledBuffer(Size)) return tile;
  auto tile = std::make_unique<TDozStoragePage>(this, Size);
  FCacheSize += Size;
  return tile.release();
}

void TDozPageManager::ResetTile(TDozStoragePage* Tile) {
  RemoveEvictable(Tile);
  Tile->FClientHdl = TDozStoragePage::kClean;
  Tile->FStorageHdl = 0;
  Tile->FUnitNo = 0;
  Tile->FNextInHash = nullptr;
  Tile->FLocks = 0;
  Tile->FNextModified = nullptr;
  Tile->FUpperLevel.store(false, std::memory_order_relaxed);
}

void TDozPageManager::ReturnTileToCache(TDozStoragePage* Tile) {
  ResetTile(Tile);
  const auto k = static_cast<size_t>(Tile->FMemorySize / kPoolClassSize);
  if (FTileCaches.size() <= k) FTileCaches.resize(k + 1);
  FTileCaches[k].emplace_back(Tile);
  FPooledBytes += Tile->FMemorySize;
}

void TDozPageManager::CheckCacheSize() {
  if (FCacheSize < FCacheLimit) return;
  TrimTileCaches();
  if (FCacheSize < FCacheLimit) return;
  EvictCleanTiles();
  TrimTileCaches();
  if (FCacheSize >= FCacheLimit)
    LogMessage(2, u"Cache size is over limit (%d) but cannot be reduced", {FCacheLimit.load()});
}

void TDozPageManager::TrimTileCaches() {
  while (static_cast<long double>(FCacheSize.load()) >=
         0.7L * static_cast<long double>(FCacheLimit.load())) {
    size_t best = FTileCaches.size();
    for (size_t k = 0; k < FTileCaches.size(); ++k)
      if (!FTileCaches[k].empty() &&
          (best == FTileCaches.size() || FTileCaches[k].size() > FTileCaches[best].size()))
        best = k;
    if (best == FTileCaches.size()) return;
    auto& pool = FTileCaches[best];
    const size_t keep = pool.size() / 2;
    for (size_t i = pool.size(); i-- > keep;) {
      FCacheSize -= pool[i]->FMemorySize;
      FPooledBytes -= pool[i]->FMemorySize;
    }
    pool.resize(keep);
  }
}

void TDozPageManager::EvictCleanTiles() {
  const long double target = 0.7L * static_cast<long double>(FCacheLimit.load());
  while (static_cast<long double>(FCacheSize - FPooledBytes) >= target) {
    TDozStoragePage* tile = OldestToGiveUp();
    if (!tile) return;
    UnlinkTile(StorageOf(tile->FStorageHdl), tile);
    ReturnTileToCache(tile);
  }
}

TDozStoragePage* TDozPageManager::OldestToGiveUp() const {
  const TEvictableList& upper = FEvictable[kUpperLevelUnits];
  const TEvictableList& other = FEvictable[kOtherUnits];
  if (!upper.Oldest) return other.Oldest;
  const int64_t limit = FCacheLimit.load();
  if (upper.Bytes * 4 > limit * kUpperLevelQuarters) return upper.Oldest;
  if (other.Oldest) return other.Oldest;
  // Only upper levels are left: a load takes a new buffer instead, while the write-back test
  // (which counts them) keeps the whole within the limit plus the allowance.
  return HeldBytes() + upper.Bytes > limit + AllowanceFor(limit) ? upper.Oldest : nullptr;
}

void TDozPageManager::NoteEvictable(TDozStoragePage* Tile) {
  RemoveEvictable(Tile);
  if (Tile->FLocks > 0 || Tile->State() != TDozStoragePage::kClean) return;
  const int8_t which = Tile->FUpperLevel.load(std::memory_order_relaxed) ? kUpperLevelUnits : kOtherUnits;
  TEvictableList& list = FEvictable[static_cast<size_t>(which)];
  Tile->FOlder = list.Newest;
  Tile->FNewer = nullptr;
  if (list.Newest)
    list.Newest->FNewer = Tile;
  else
    list.Oldest = Tile;
  list.Newest = Tile;
  list.Bytes += Tile->FMemorySize;
  Tile->FEvictList = which;
  FEvictableBytes += Tile->FMemorySize;
}

void TDozPageManager::RemoveEvictable(TDozStoragePage* Tile) {
  if (Tile->FEvictList < 0) return;
  TEvictableList& list = FEvictable[static_cast<size_t>(Tile->FEvictList)];
  (Tile->FNewer ? Tile->FNewer->FOlder : list.Newest) = Tile->FOlder;
  (Tile->FOlder ? Tile->FOlder->FNewer : list.Oldest) = Tile->FNewer;
  Tile->FNewer = Tile->FOlder = nullptr;
  Tile->FEvictList = -1;
  list.Bytes -= Tile->FMemorySize;
  FEvictableBytes -= Tile->FMemorySize;
}

// ---- the process-wide instance ----

namespace {
std::mutex gPageManagerLock;
std::unique_ptr<TDozPageManager> gPageManager;
std::atomic<TDozPageManager*> gPageManagerMade{nullptr};  // gPageManager's, once made
}  // namespace

TDozUnitPin::TDozUnitPin(TDozPageManager& PageManager, TDozStoragePage* Tile)
    : FPageManager(&PageManager), FTile(Tile) {
  ++FTile->FLocks;
  FPageManager->RemoveEvictable(FTile);
}

TDozUnitPin& TDozUnitPin::operator=(TDozUnitPin&& Other) noexcept {
  if (this != &Other) {
    Release();
    FPageManager = Other.FPageManager;
    FTile = Other.FTile;
    Other.FTile = nullptr;
  }
  return *this;
}

void TDozUnitPin::Release() {
  if (!FTile) return;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  // A held write never outlives its storage (a flush applies or copies its batch before any
  // file can close); a storage gone all the same took the unit with it.
  const TDozStorageHdl hdl = FTile->FStorageHdl;
  auto& storages = FPageManager->FStorages;
  if (hdl >= 1 && hdl <= static_cast<TDozStorageHdl>(storages.size()) && storages[hdl - 1])
    FPageManager->ReleaseSiteLock(*storages[hdl - 1], FTile);
  FTile = nullptr;
}

TDozWriteBatch* SetFlushCapture(TDozWriteBatch* Batch) {
  TDozWriteBatch* before = tFlushCapture;
  tFlushCapture = Batch;
  return before;
}

TDozPageManager& GetPageManager() {
  // Asked at the end of every lock: the mutex is taken only while there is none yet.
  if (TDozPageManager* made = gPageManagerMade.load(std::memory_order_acquire)) return *made;
  std::lock_guard<std::mutex> guard(gPageManagerLock);
  if (!gPageManager) {
    gPageManager = std::make_unique<TDozPageManager>();
    gPageManagerMade.store(gPageManager.get(), std::memory_order_release);
  }
  return *gPageManager;
}

void FreePageManager() {
  std::lock_guard<std::mutex> guard(gPageManagerLock);
  gPageManagerMade.store(nullptr, std::memory_order_release);
  gPageManager.reset();
}

// ---- TDozClientStorage ----

TDozClientStorage::TDozClientStorage(TDozPageManager& PageManager, TdwCryptor* Cryptor,
                                     int32_t ClientHdl, TdwFileSystem* FileSystem)
    : FPageManager(&PageManager),
      FFileSystem(FileSystem),
      FCryptor(Cryptor),
      FPageManClientHdl(ClientHdl) {}

std::unique_ptr<TDozClientStorage> TDozClientStorage::CreateSibling() const {
  return std::make_unique<TDozClientStorage>(*FPageManager, nullptr, FPageManClientHdl,
                                             FFileSystem);
}

TDozClientStorage::~TDozClientStorage() {
  try {
    Close();
  } catch (const Exception&) {
    // Closing releases memory and a handle only; nothing to report from a destructor.
  }
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  for (TDozStoragePageSite* site : FSites) site->FClientStorage = nullptr;
  FSites.clear();
}

bool TDozClientStorage::ReadOnly() const {
  return FStorage && FStorage->FReadOnly;
}

bool TDozClientStorage::Exclusive() const {
  return FStorage && FStorage->FExclusive;
}

int64_t TDozClientStorage::Size() const {
  return FStorage ? FStorage->FTileCount.load(std::memory_order_relaxed) * FStorage->FTileSize : 0;
}

int64_t TDozClientStorage::ContentSize() const {
  if (!FStorage) return 0;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  const int64_t size = Size();
  if (FStorage->FFirstModifiedPage != nullptr) return size;
  const int64_t stored = FStorage->FFileSystem->GetFileSize(FStorage->FFileHdl);
  return stored < 0 ? size : std::min(size, stored);
}

int64_t TDozClientStorage::PageCount() const {
  const int32_t p = PageSize();
  return p > 0 ? (Size() + p - 1) / p : 0;
}

void TDozClientStorage::NewStorage() {
  if (IsOpen()) Close();
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  const int32_t tileSize = FFileSystem->GetPageSize();
  const int32_t pageSize = FPageSize != 0 ? FPageSize : tileSize;
  FPageManager->CheckPageSize(tileSize, pageSize, FName);
  FStorageHdl = FPageManager->CreateStorage(FName, FFileSystem, FCryptor);
  FStorage = &FPageManager->StorageOf(FStorageHdl);
  FPageSize = pageSize;
  FStorage->FPageSize = pageSize;
  FWorkPage = CreatePageSite();
}

void TDozClientStorage::Open(bool ReadOnly, bool Exclusive) {
  if (IsOpen()) Close();
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  const TDozStorageHdl hdl =
      FPageManager->OpenStorage(FName, FFileSystem, FCryptor, ReadOnly, Exclusive);
  TDozStorage& storage = FPageManager->StorageOf(hdl);
  if (storage.FPageSize == 0) {
    const int32_t pageSize = FPageSize != 0 ? FPageSize : storage.FTileSize;
    if (!PageSizeFits(storage.FTileSize, pageSize)) {
      FPageManager->CloseStorage(hdl);
      FPageManager->CheckPageSize(storage.FTileSize, pageSize, FName);
    }
    storage.FPageSize = pageSize;
  }
  FPageSize = storage.FPageSize;
  FStorageHdl = hdl;
  FStorage = &storage;
  FWorkPage = CreatePageSite();
}

void TDozClientStorage::Close() {
  FWorkPage.reset();
  if (!IsOpen()) return;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  UnbindSites();
  const TDozStorageHdl hdl = FStorageHdl;
  FStorageHdl = 0;
  FStorage = nullptr;
  FPageManager->CloseStorage(hdl);
}

void TDozClientStorage::Flush() {
  if (!IsOpen()) return;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  FPageManager->FlushStorage(*FStorage);
}

void TDozClientStorage::Sync() {
  if (!IsOpen()) return;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  FPageManager->FlushStorage(*FStorage);
  if (!FStorage->FFileSystem->FlushFileBuffers(FStorage->FFileHdl))
    FPageManager->Fail(u"Syncing storage", u"Cannot write storage to disk");
}

std::pair<TdwFileSystem*, int32_t> TDozClientStorage::FileToSync() const {
  if (!IsOpen()) return {nullptr, -1};
  return {FStorage->FFileSystem, FStorage->FFileHdl};
}

void TDozClientStorage::Undo() {
  if (!IsOpen()) return;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  FPageManager->UndoStorage(*FStorage);
}

void TDozClientStorage::Invalidate() {
  if (!IsOpen()) return;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  FPageManager->InvalidateStorage(*FStorage);
}

void TDozClientStorage::SetPageCount(int64_t PageCount) {
  if (!IsOpen()) return;
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  const int64_t pageSize = PageSize();
  const int64_t tileSize = FStorage->FTileSize;
  // 0 pages still keep one tile.
  const int64_t tileCount = (std::max<int64_t>(PageCount, 0) * pageSize - 1) / tileSize + 1;
  if (tileCount == FStorage->FTileCount) return;
  if (FWorkPage) FWorkPage->Unbind();
  FPageManager->TruncateStorage(*FStorage, tileCount);
}

void TDozClientStorage::SetPageSize(int32_t PageSize) {
  if (IsOpen()) {
    TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
    FPageManager->CheckPageSize(FStorage->FTileSize, PageSize, FName);
    FPageManager->ChangePageSize(*FStorage, PageSize);
  }
  FPageSize = PageSize;
}

void TDozClientStorage::UpdateDir() {
  if (!IsOpen()) return;
  FPageManager->UpdateStorageDir(FStorageHdl);
}

std::unique_ptr<TDozStoragePageSite> TDozClientStorage::CreatePageSite() {
  return std::make_unique<TDozStoragePageSite>(*this);
}

std::unique_ptr<TDozStoragePageSite> TDozClientStorage::NewPage(int32_t PageNo) {
  auto site = CreatePageSite();
  site->InitPage(PageNo);
  return site;
}

std::unique_ptr<TDozStoragePageSite> TDozClientStorage::ReadPage(int32_t PageNo) {
  auto site = CreatePageSite();
  site->LoadPage(PageNo);
  return site;
}

int32_t TDozClientStorage::ReadDirect(void* Buffer, int32_t Size, int64_t Pos) {
  if (!FStorage) return -1;
  // Under the lock: another client's UpdateDir may be replacing the shared handle.
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  return FFileSystem->FileRead(FStorage->FFileHdl, Pos, Buffer, Size);
}

int32_t TDozClientStorage::WriteDirect(const void* Buffer, int32_t Size, int64_t Pos) {
  if (!FStorage) return -1;
  NoteContentsChange();
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  SettlePendingRetirements(FFileSystem, FStorage->FFileHdl);
  return FFileSystem->FileWrite(FStorage->FFileHdl, Pos, Buffer, Size);
}

void TDozClientStorage::AttachSite(TDozStoragePageSite* Site) {
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  FSites.push_back(Site);
}

void TDozClientStorage::DetachSite(TDozStoragePageSite* Site) {
  TdwCriticalSectionGuard guard(FPageManager->FCriticalSection);
  auto it = std::find(FSites.begin(), FSites.end(), Site);
  if (it != FSites.end()) FSites.erase(it);
}

void TDozClientStorage::UnbindSites() {
  for (TDozStoragePageSite* site : FSites) site->Unbind();
}

// ---- TDozStoragePageSite ----

TDozStoragePageSite::TDozStoragePageSite(TDozClientStorage& ClientStorage)
    : FClientStorage(&ClientStorage) {
  ClientStorage.AttachSite(this);
}

TDozStoragePageSite::~TDozStoragePageSite() {
  if (!FClientStorage) return;
  TdwCriticalSectionGuard guard(FClientStorage->FPageManager->FCriticalSection);
  Unbind();
  FClientStorage->DetachSite(this);
}

std::unique_ptr<TDozStoragePageSite> TDozStoragePageSite::CreateSibling() {
  if (!FClientStorage) RaiseInvalidPage(FPageNo);
  return FClientStorage->CreatePageSite();
}

void TDozStoragePageSite::RaiseInvalidPage(int32_t PageNo) {
  if (!FClientStorage)
    throw EDozPageManager(Format(u"Loading page %d: Page no is invalid", {PageNo}));
  FClientStorage->FPageManager->Fail(
      Format(u"Loading page %d of storage \"%s\"", {PageNo, FClientStorage->Name()}),
      u"Page no is invalid");
}

void TDozStoragePageSite::RaiseOutOfPage(int32_t Offset, int32_t Count) {
  throw EDozPageManager(
      Format(u"Access to %d bytes at offset %d is outside page %d of storage \"%s\"",
             {Count, Offset, FPageNo, FClientStorage ? FClientStorage->Name() : String()}));
}

void TDozStoragePageSite::BindTile(bool Create) {
  TDozStorage* storage = FClientStorage ? FClientStorage->FStorage : nullptr;
  if (!storage || FPageNo < 0) RaiseInvalidPage(FPageNo);
  const int32_t pageSize = storage->FPageSize.load(std::memory_order_relaxed);
  const TPageGeometry g = CalcGeometry(storage->FTileSize, pageSize, FPageNo);
  TDozStoragePage* tile = FStorageTile;
  if (tile && tile->State() != TDozStoragePage::kInvalid && tile->FUnitNo == g.UnitNo &&
      tile->FMemorySize == g.UnitSize && FTileOffset == g.PageOffset && FBoundPageSize == pageSize)
    return;
  TDozPageManager& manager = *FClientStorage->FPageManager;
  TdwCriticalSectionGuard guard(manager.FCriticalSection);
  if (tile && (tile->FUnitNo != g.UnitNo || tile->FMemorySize != g.UnitSize ||
               tile->State() == TDozStoragePage::kInvalid)) {
    manager.ReleaseSiteLock(*storage, tile);
    FStorageTile = nullptr;
  }
  if (!FStorageTile) {
    const int32_t client = FClientStorage->FPageManClientHdl;
    if (g.UnitNo * g.UnitSize < storage->FTileCount * storage->FTileSize)
      FStorageTile = manager.ReadUnitLocked(*storage, g.UnitSize, g.UnitNo);
    else if (Create)
      FStorageTile = manager.NewStorageTile(client, storage->FHandle, g.UnitSize, g.UnitNo);
    if (FStorageTile) {
      ++FStorageTile->FLocks;
      manager.NoteEvictable(FStorageTile);  // bound: no longer evictable
    }
  }
  FTileOffset = g.PageOffset;
  FBoundPageSize = pageSize;
  FBoundTileSize = storage->FTileSize;
  FBoundUnitNo = g.UnitNo;
  FBoundUnitSize = g.UnitSize;
}

bool TDozStoragePageSite::HoldsPage(int32_t PageNo) const {
  const TDozStorage* storage = FClientStorage ? FClientStorage->FStorage : nullptr;
  const TDozStoragePage* tile = FStorageTile;
  if (!storage || !tile || PageNo < 0 || PageNo != FPageNo || tile->State() == TDozStoragePage::kInvalid)
    return false;
  const int32_t pageSize = storage->FPageSize.load(std::memory_order_relaxed);
  // The same page and sizes give the geometry the binding chose: BindTile would keep the unit
  // while it is still that one.
  return pageSize == FBoundPageSize && storage->FTileSize == FBoundTileSize &&
         tile->FUnitNo == FBoundUnitNo && tile->FMemorySize == FBoundUnitSize;
}

void TDozStoragePageSite::Unbind() {
  if (FStorageTile) {
    TDozStorage* storage = FClientStorage ? FClientStorage->FStorage : nullptr;
    if (storage) {
      TdwCriticalSectionGuard guard(FClientStorage->FPageManager->FCriticalSection);
      FClientStorage->FPageManager->ReleaseSiteLock(*storage, FStorageTile);
    }
    FStorageTile = nullptr;
  }
  FPageNo = -1;
  FBoundPageSize = 0;
}

void TDozStoragePageSite::InitPage(int32_t PageNo) {
  if (PageNo < 0) RaiseInvalidPage(PageNo);
  FPageNo = PageNo;
  BindTile(true);
}

void TDozStoragePageSite::LoadPage(int32_t PageNo) {
  if (!FClientStorage || PageNo < 0 || PageNo >= FClientStorage->PageCount())
    RaiseInvalidPage(PageNo);
  FPageNo = PageNo;
  BindTile(false);
  if (!FStorageTile) RaiseInvalidPage(PageNo);
}

void TDozStoragePageSite::UnloadPage() {
  Unbind();
}

void TDozStoragePageSite::ReadBytes(int64_t Pos, void* Dest, int32_t Count) {
  TDozStorage* storage = FClientStorage ? FClientStorage->FStorage : nullptr;
  if (!storage) RaiseInvalidPage(FPageNo);
  if (Count <= 0) return;
  const int32_t pageSize = storage->FPageSize.load(std::memory_order_relaxed);
  if (Pos < 0) RaiseInvalidPage(static_cast<int32_t>(Pos / pageSize - 1));
  // Bytes within the storage's size lie on its pages: only a read that reaches past it asks
  // which page it ends on (a record read of a walk divides nothing).
  if (Pos + Count > FClientStorage->Size()) {
    const int64_t pageCount = FClientStorage->PageCount();
    if ((Pos + Count - 1) / pageSize >= pageCount)
      RaiseInvalidPage(static_cast<int32_t>(std::max(Pos / pageSize, pageCount)));
  }
  // Record reads of a walk come one after another with the same sizes: no division per read.
  if (FReadTileSize != storage->FTileSize || FReadPageSize != pageSize) {
    FReadUnitSize = UnitSizeFor(storage->FTileSize, pageSize);
    FReadTileSize = storage->FTileSize;
    FReadPageSize = pageSize;
  }
  const int32_t unitSize = FReadUnitSize;
  auto* out = static_cast<uint8_t*>(Dest);
  for (int32_t done = 0; done < Count;) {
    const int64_t at = Pos + done;
    TDozStoragePage* tile = FStorageTile;
    // The bound unit places a byte it holds without a division.
    const int64_t boundStart = tile ? tile->FUnitNo * unitSize : -1;
    const bool inBound = tile && at >= boundStart && at - boundStart < unitSize;
    const int64_t unitNo = inBound ? tile->FUnitNo : at / unitSize;
    const auto inUnit = static_cast<int32_t>(inBound ? at - boundStart : at % unitSize);
    const int32_t chunk = std::min(unitSize - inUnit, Count - done);
    if (!tile || tile->State() == TDozStoragePage::kInvalid || tile->FUnitNo != unitNo ||
        tile->FMemorySize != unitSize) {
      TDozPageManager& manager = *FClientStorage->FPageManager;
      TdwCriticalSectionGuard guard(manager.FCriticalSection);
      // A walk in file order (the site left on the unit next to this one) caches its units.
      const bool follows = tile && tile->State() != TDozStoragePage::kInvalid &&
                           tile->FMemorySize == unitSize &&
                           (tile->FUnitNo == unitNo - 1 || tile->FUnitNo == unitNo + 1);
      if (!follows) {
        if (const int32_t n =
                manager.ReadPastCache(*storage, unitSize, unitNo, at, out + done, chunk, Count - done)) {
          done += n;
          continue;
        }
      }
      FPageNo = static_cast<int32_t>(at / pageSize);
      BindTile(false);
      tile = FStorageTile;
      if (!tile) RaiseInvalidPage(FPageNo);
    }
    std::memcpy(out + done, tile->FMemory + inUnit, static_cast<size_t>(chunk));
    done += chunk;
  }
}

const uint8_t* TDozStoragePageSite::CachedBytes(int64_t Pos, int32_t Count) const {
  const TDozStoragePage* tile = FStorageTile;
  const TDozStorage* storage = FClientStorage ? FClientStorage->FStorage : nullptr;
  if (!tile || !storage || Count <= 0 || Pos < 0) return nullptr;
  // The unit size ReadBytes worked out still holds, and the bytes lie within the storage's size
  // (past it ReadBytes raises).
  const int32_t unitSize = FReadUnitSize;
  if (FReadTileSize != storage->FTileSize ||
      FReadPageSize != storage->FPageSize.load(std::memory_order_relaxed) ||
      tile->FMemorySize != unitSize || tile->State() == TDozStoragePage::kInvalid)
    return nullptr;
  const int64_t inUnit = Pos - tile->FUnitNo * unitSize;
  if (inUnit < 0 || inUnit > unitSize - Count || Pos + Count > FClientStorage->Size()) return nullptr;
  return tile->FMemory + inUnit;
}

bool TDozStoragePageSite::WindowOfRecords(int64_t Start, int32_t RecordSize, int32_t RecNo, int32_t Count,
                                          TDozRecordWindow& Window) const {
  const TDozStoragePage* tile = FStorageTile;
  if (!tile || !FClientStorage || !FClientStorage->FStorage || RecordSize <= 0 || Start < 0 ||
      tile->State() == TDozStoragePage::kInvalid)
    return false;
  const int64_t unitStart = tile->FUnitNo * tile->FMemorySize;
  const int64_t unitEnd = std::min<int64_t>(unitStart + tile->FMemorySize, FClientStorage->Size());
  // Record k occupies Start + (k - 1) × RecordSize up to Start + k × RecordSize.
  const int64_t firstNo = unitStart <= Start ? 1 : (unitStart - Start + RecordSize - 1) / RecordSize + 1;
  const int64_t lastNo = std::min<int64_t>(Count, unitEnd < Start ? 0 : (unitEnd - Start) / RecordSize);
  if (RecNo < firstNo || RecNo > lastNo) return false;
  Window.Site = this;
  Window.Tile = tile;
  Window.UnitNo = tile->FUnitNo;
  Window.Offset = static_cast<int32_t>(Start + (firstNo - 1) * RecordSize - unitStart);
  Window.RecordSize = RecordSize;
  Window.FirstNo = static_cast<int32_t>(firstNo);
  Window.LastNo = static_cast<int32_t>(lastNo);
  Window.Change = PageContentsChangeCount();
  return true;
}

void TDozStoragePageSite::MovePage(int32_t PageNo) {
  if (PageNo == FPageNo) return;
  if (!FClientStorage || FPageNo < 0 || !FClientStorage->FWorkPage) RaiseInvalidPage(FPageNo);
  TdwCriticalSectionGuard guard(FClientStorage->FPageManager->FCriticalSection);
  TDozStoragePageSite& work = *FClientStorage->FWorkPage;
  work.InitPage(FPageNo);
  InitPage(PageNo);
  const int32_t size = PageSize();
  CopyFrom(work, 0, size, 0);
}

void TDozStoragePageSite::Modify() {
  TDozStoragePage* tile = FStorageTile;
  const int32_t client = FClientStorage ? std::max(FClientStorage->FPageManClientHdl, 1) : 1;
  // Already recorded for this client: the unit is in the modified list.
  if (tile && tile->State() == client) {
    tile->NewPageStamp(PlaceInUnit());
    return;
  }
  if (!FClientStorage || !FClientStorage->FStorage) RaiseInvalidPage(FPageNo);
  TdwCriticalSectionGuard guard(FClientStorage->FPageManager->FCriticalSection);
  if (!tile || tile->State() == TDozStoragePage::kInvalid) {
    if (!tile) RaiseInvalidPage(FPageNo);
    BindTile(false);
    tile = FStorageTile;
    if (!tile) RaiseInvalidPage(FPageNo);
  }
  FClientStorage->FPageManager->MarkModified(*FClientStorage->FStorage, tile, client);
  tile->NewPageStamp(PlaceInUnit());
}

uint8_t* TDozStoragePageSite::AccessSlow(int32_t Offset, int32_t Count) {
  TDozStoragePage* tile = FStorageTile;
  if (!tile) RaiseInvalidPage(FPageNo);
  if (tile->State() == TDozStoragePage::kInvalid) {
    BindTile(false);
    tile = FStorageTile;
    if (!tile) RaiseInvalidPage(FPageNo);
  }
  if (Offset < 0 || Count < 0 || Offset > FBoundPageSize - Count) RaiseOutOfPage(Offset, Count);
  return tile->FMemory + FTileOffset + Offset;
}

uint8_t* TDozStoragePageSite::WriteAccess(int32_t Offset, int32_t Count) {
  NoteContentsChange();
  Modify();
  return Access(Offset, Count);
}

uint8_t* TDozStoragePageSite::Memory() {
  return Access(0, 0);
}

uint8_t* TDozStoragePageSite::GetWriteAddress(int32_t Offset, int32_t Count) {
  return WriteAccess(Offset, Count);
}

void TDozStoragePageSite::WriteInt8(int32_t Offset, int32_t Value) {
  TdwMemory::WriteUInt8(WriteAccess(Offset, 1), 0, static_cast<uint8_t>(Value));
}

void TDozStoragePageSite::WriteInt16(int32_t Offset, int32_t Value) {
  TdwMemory::WriteUInt16(WriteAccess(Offset, 2), 0, static_cast<uint16_t>(Value));
}

void TDozStoragePageSite::WriteInt32(int32_t Offset, int32_t Value) {
  TdwMemory::WriteInt32(WriteAccess(Offset, 4), 0, Value);
}

AnsiString TDozStoragePageSite::ReadWPAnsiString(int32_t Offset) {
  const uint8_t* p = Access(Offset, 2);
  return TdwMemory::ReadWPAnsiString(p, 0, FBoundPageSize - Offset - 2);
}

String TDozStoragePageSite::ReadWPWideString(int32_t Offset) {
  const uint8_t* p = Access(Offset, 2);
  return TdwMemory::ReadWPWideString(p, 0, (FBoundPageSize - Offset - 2) / 2);
}

void TDozStoragePageSite::WriteWPAnsiString(int32_t Offset, const AnsiString& Value) {
  const auto len = static_cast<int32_t>(std::min<size_t>(Value.size(), 65535));
  TdwMemory::WriteWPAnsiString(WriteAccess(Offset, len + 2), 0, Value, len);
}

void TDozStoragePageSite::WriteWPWideString(int32_t Offset, const String& Value) {
  const auto len = static_cast<int32_t>(std::min<size_t>(Value.size(), 65535));
  TdwMemory::WriteWPWideString(WriteAccess(Offset, 2 * len + 2), 0, Value, len);
}

void TDozStoragePageSite::WriteWPAnsiString(int32_t* Offset, const AnsiString& Value) {
  WriteWPAnsiString(*Offset, Value);
  *Offset += static_cast<int32_t>(std::min<size_t>(Value.size(), 65535)) + 2;
}

void TDozStoragePageSite::WriteWPWideString(int32_t* Offset, const String& Value) {
  WriteWPWideString(*Offset, Value);
  *Offset += 2 * static_cast<int32_t>(std::min<size_t>(Value.size(), 65535)) + 2;
}

void TDozStoragePageSite::Copy(int32_t OffsetFrom, int32_t OffsetTo, int32_t Count) {
  uint8_t* to = WriteAccess(OffsetTo, Count);
  const uint8_t* from = Access(OffsetFrom, Count);
  std::memmove(to, from, static_cast<size_t>(Count));
}

void TDozStoragePageSite::CopyFrom(const void* Source, int32_t OffsetFrom, int32_t Count,
                                   int32_t OffsetTo) {
  uint8_t* dest = WriteAccess(OffsetTo, Count);
  std::memmove(dest, static_cast<const uint8_t*>(Source) + OffsetFrom, static_cast<size_t>(Count));
}

void TDozStoragePageSite::CopyFrom(TDozStoragePageSite& Source, int32_t OffsetFrom, int32_t Count,
                                   int32_t OffsetTo) {
  uint8_t* dest = WriteAccess(OffsetTo, Count);
  const uint8_t* src = Source.Access(OffsetFrom, Count);
  std::memmove(dest, src, static_cast<size_t>(Count));
}

void TDozStoragePageSite::CopyTo(int32_t OffsetFrom, void* Dest, int32_t Count, int32_t OffsetTo) {
  const uint8_t* src = Access(OffsetFrom, Count);
  std::memmove(static_cast<uint8_t*>(Dest) + OffsetTo, src, static_cast<size_t>(Count));
}

}  // namespace doz
