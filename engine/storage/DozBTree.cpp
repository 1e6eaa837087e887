// DozBTree: insertion with split, deletion with borrow or merge, searches and walks over the
// page layout described in the header. All page access goes through page sites, whose accesses
// are bounded by the page; on top of that every page is checked as it is loaded (LoadPage), so
// the slot arithmetic below never leaves a page of a damaged file.
#include "engine/storage/DozBTree.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlMath.h"

namespace doz {

namespace {

// Engine errors raised by the tree.
constexpr int16_t kErrDeleteFromIndex = 5;
constexpr int16_t kErrWriteIndex = 90;
constexpr int16_t kErrCapacityReached = 171;

// Header fields, relative to the tree's offset in page 0 (stored format).
constexpr int32_t kHdrPageSize = 0;
constexpr int32_t kHdrKeySizeV4 = 4, kHdrItemSizeV4 = 6, kHdrHeightV4 = 8, kHdrPageCountV4 = 10,
                  kHdrOrderV4 = 14, kHdrCapacityV4 = 16, kHdrFreeHeadV4 = 18;
constexpr int32_t kHdrKeySizeV1 = 2, kHdrItemSizeV1 = 4, kHdrHeightV1 = 6, kHdrPageCountV1 = 8,
                  kHdrOrderV1 = 10, kHdrCapacityV1 = 12;
// A page search ends after this many halvings at the latest.
constexpr int32_t kMaxSearchRounds = 100;
// Up to this many pages CalcItemSequenceNo counts exactly.
constexpr int32_t kExactSequencePages = 1000;
// The order is stored in 16 bits and the capacity 2N as well.
constexpr int32_t kMaxOrder = 32767;

int32_t MaxPageSizeOf(uint16_t version) {
  return version <= 3 ? TDozBTree::kMaxPageSizeV1 : TDozBTree::kMaxPageSizeV4;
}

// Capacity of a tree with `perPage` items per page, as CalcCapacity counts it.
int64_t CapacityFor(uint16_t version, int64_t perPage) {
  if (version <= 3) return perPage * 65535;
  return perPage > 0 ? 2147483647 : 0;
}

}  // namespace

TDozBTree::TDozBTree(TDozClientStorage& Storage, uint16_t Version, int16_t Offset,
                     TVglFun CompareFunc)
    : FOffset(Offset), FVersion(Version), FStorage(&Storage), Less(std::move(CompareFunc)) {}

TDozBTree::~TDozBTree() {
  Close();
}

void TDozBTree::SetItemSize(int32_t ItemSize) {
  FKeySize = static_cast<uint16_t>(std::clamp(ItemSize, 0, 65531));
}

int32_t TDozBTree::PageSizeFor(uint16_t Version, int32_t MaxKeySize, int32_t Capacity) {
  const int64_t s = static_cast<int64_t>(MaxKeySize) + (Version <= 3 ? 2 : 4);
  const int64_t maxPage = MaxPageSizeOf(Version);
  const int64_t header = Version <= 3 ? 4 : 6;
  int64_t p = 4096;
  while (p < s + 8) p *= 2;
  while (p / s + 1 < 40 && maxPage >= 2 * p) p *= 2;
  while (CapacityFor(Version, (p - header) / s) < 2 * static_cast<int64_t>(Capacity) &&
         maxPage >= 2 * p)
    p *= 2;
  return static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
}

int32_t TDozBTree::CalcCapacity() {
  return static_cast<int32_t>(std::min<int64_t>(CapacityFor(FVersion, FPageCapacity), INT32_MAX));
}

std::unique_ptr<TDozTreeBase> TDozBTree::Clone(TDozClientStorage& Storage) {
  auto tree = std::make_unique<TDozBTree>(Storage, FVersion, FOffset, Less);
  tree->SetItemSize(FKeySize);
  tree->SetDirectCompare(FDirect);
  return tree;
}

// ---- header ----

void TDozBTree::CalcOffsets() {
  if (FVersion <= 3) {
    FHeightOffset = static_cast<int16_t>(FOffset + kHdrHeightV1);
    FPageCountOffset = static_cast<int16_t>(FOffset + kHdrPageCountV1);
    FNextPageOffset = FPageSize - 2;
  } else {
    FHeightOffset = static_cast<int16_t>(FOffset + kHdrHeightV4);
    FPageCountOffset = static_cast<int16_t>(FOffset + kHdrPageCountV4);
    FNextPageOffset = FOffset + kHdrFreeHeadV4;
  }
}

void TDozBTree::RequireOpen() {
  if (!FHeaderPage || u.empty()) throw Exception(String(u"BTree is not open"));
}

void TDozBTree::CreateSites() {
  if (!FHeaderPage) FHeaderPage = FStorage->CreatePageSite();
  if (!FWorkPage) FWorkPage = FStorage->CreatePageSite();
  for (TPathEntry& entry : FPath) {
    if (!entry.Site) entry.Site = FStorage->CreatePageSite();
    entry.Site->UnloadPage();
    entry.PageNo = 0;
  }
}

void TDozBTree::UnloadPath() {
  for (TPathEntry& entry : FPath) {
    if (entry.Site) entry.Site->UnloadPage();
    entry.PageNo = 0;
  }
  if (FWorkPage) FWorkPage->UnloadPage();
}

int16_t TDozBTree::Height() {
  RequireOpen();
  return static_cast<int16_t>(FHeaderPage->ReadInt16(FHeightOffset));
}

void TDozBTree::SetHeight(int32_t Value) {
  FHeaderPage->WriteInt16(FHeightOffset, Value);
}

int32_t TDozBTree::TreePageCount() {
  RequireOpen();
  return FVersion <= 3 ? FHeaderPage->ReadInt16(FPageCountOffset)
                       : FHeaderPage->ReadInt32(FPageCountOffset);
}

void TDozBTree::SetTreePageCount(int32_t Value) {
  if (FVersion <= 3)
    FHeaderPage->WriteInt16(FPageCountOffset, Value);
  else
    FHeaderPage->WriteInt32(FPageCountOffset, Value);
}

int32_t TDozBTree::FreeHead() {
  RequireOpen();
  if (FVersion < 3) return 0;
  return FVersion == 3 ? FHeaderPage->ReadInt16(FNextPageOffset)
                       : FHeaderPage->ReadInt32(FNextPageOffset);
}

void TDozBTree::SetFreeHead(int32_t Value) {
  if (FVersion < 3) return;
  if (FVersion == 3)
    FHeaderPage->WriteInt16(FNextPageOffset, Value);
  else
    FHeaderPage->WriteInt32(FNextPageOffset, Value);
}

int64_t TDozBTree::MaxItemCount() {
  return FStorage->PageCount() * FPageCapacity;
}

int32_t TDozBTree::ItemCount() {
  return static_cast<int32_t>(std::min<int64_t>(MaxItemCount(), INT32_MAX));
}

void TDozBTree::ReadUserData(int32_t Offset, void* Data, int32_t Size) {
  RequireOpen();
  FHeaderPage->CopyTo(FOffset + HeaderSize() + Offset, Data, Size, 0);
}

void TDozBTree::WriteUserData(int32_t Offset, const void* Data, int32_t Size) {
  RequireOpen();
  FHeaderPage->CopyFrom(Data, 0, Size, FOffset + HeaderSize() + Offset);
}

// ---- life cycle ----

void TDozBTree::New(int32_t PageSize, const void* CompareParam) {
  UnloadPath();
  FCompareParam = CompareParam;
  if (PageSize < kMinPageSize || PageSize > MaxPageSizeOf(FVersion)) {
    FTreeError = kTreeBadSize;
    return;
  }
  FItemCountOffset = FVersion <= 3 ? 2 : 4;
  FDataOffset = FVersion <= 3 ? 4 : 6;
  const int32_t itemSize = FKeySize + ChildSize();
  const int32_t order = std::min(((PageSize - FDataOffset) / itemSize) / 2, kMaxOrder);
  if (order <= 0 || itemSize > 65535) {
    FTreeError = kTreeBadSize;
    return;
  }
  try {
    FPageSize = PageSize;
    FItemSize = static_cast<uint16_t>(itemSize);
    FOrder = static_cast<int16_t>(order);
    FPageCapacity = static_cast<uint16_t>(2 * order);
    CalcOffsets();
    if (FStorage->PageSize() != PageSize) FStorage->SetPageSize(PageSize);
    FStorage->SetPageCount(1);
    CreateSites();
    FHeaderPage->InitPage(0);
    u.assign(4 + FKeySize, 0);
    v.assign(4 + FKeySize, 0);
    w.assign(4 + FKeySize, 0);
    TDozStoragePageSite& h = *FHeaderPage;
    if (FVersion <= 3) {
      h.WriteInt16(FOffset + kHdrPageSize, PageSize);
      h.WriteInt16(FOffset + kHdrKeySizeV1, FKeySize);
      h.WriteInt16(FOffset + kHdrItemSizeV1, FItemSize);
      h.WriteInt16(FOffset + kHdrOrderV1, FOrder);
      h.WriteInt16(FOffset + kHdrCapacityV1, FPageCapacity);
      h.WriteInt16(FNextPageOffset, 0);
    } else {
      h.WriteInt32(FOffset + kHdrPageSize, PageSize);
      h.WriteInt16(FOffset + kHdrKeySizeV4, FKeySize);
      h.WriteInt16(FOffset + kHdrItemSizeV4, FItemSize);
      h.WriteInt16(FOffset + kHdrOrderV4, FOrder);
      h.WriteInt16(FOffset + kHdrCapacityV4, FPageCapacity);
      SetFreeHead(0);
    }
    SetHeight(0);
    SetTreePageCount(0);
    FTreeError = kTreeOk;
  } catch (const Exception&) {
    FTreeError = kTreeWriteFailed;
  }
}

void TDozBTree::Open(const void* CompareParam) {
  FCompareParam = CompareParam;
  FTreeError = kTreeOk;
  try {
    CreateSites();
    FHeaderPage->LoadPage(0);
    TDozStoragePageSite& h = *FHeaderPage;
    int32_t pageSize, keySize, itemSize, order, capacity;
    if (FVersion <= 3) {
      pageSize = h.ReadInt16(FOffset + kHdrPageSize);
      keySize = h.ReadInt16(FOffset + kHdrKeySizeV1);
      itemSize = h.ReadInt16(FOffset + kHdrItemSizeV1);
      order = static_cast<int16_t>(h.ReadInt16(FOffset + kHdrOrderV1));
      capacity = h.ReadInt16(FOffset + kHdrCapacityV1);
      FItemCountOffset = 2;
      FDataOffset = 4;
    } else {
      pageSize = h.ReadInt32(FOffset + kHdrPageSize);
      keySize = h.ReadInt16(FOffset + kHdrKeySizeV4);
      itemSize = h.ReadInt16(FOffset + kHdrItemSizeV4);
      order = static_cast<int16_t>(h.ReadInt16(FOffset + kHdrOrderV4));
      capacity = h.ReadInt16(FOffset + kHdrCapacityV4);
      FItemCountOffset = 4;
      FDataOffset = 6;
    }
    // A header that does not describe a usable tree is refused before anything relies on it.
    const bool consistent = pageSize >= kMinPageSize && pageSize <= MaxPageSizeOf(FVersion) &&
                            itemSize == keySize + ChildSize() && order >= 1 &&
                            capacity == 2 * order &&
                            FDataOffset + static_cast<int64_t>(capacity) * itemSize <= pageSize &&
                            FOffset + HeaderSize() <= pageSize;
    if (!consistent) {
      FTreeError = kTreeLoadFailed;
      return;
    }
    FPageSize = pageSize;
    FKeySize = static_cast<uint16_t>(keySize);
    FItemSize = static_cast<uint16_t>(itemSize);
    FOrder = static_cast<int16_t>(order);
    FPageCapacity = static_cast<uint16_t>(capacity);
    if (FStorage->PageSize() != pageSize) FStorage->SetPageSize(pageSize);
    CalcOffsets();
    FHeaderPage->LoadPage(0);
    u.assign(4 + FKeySize, 0);
    v.assign(4 + FKeySize, 0);
    w.assign(4 + FKeySize, 0);
    const int32_t height = Height();
    const int32_t pageCount = TreePageCount();
    const int32_t freeHead = FreeHead();
    if (height < 0 || height > kMaxLevels || pageCount < 0 || pageCount > MaxPageCount() ||
        (height > 0 && pageCount < 1) || freeHead < 0 || freeHead > pageCount ||
        (pageCount >= 1 && FStorage->PageCount() < static_cast<int64_t>(pageCount) + 1))
      FTreeError = kTreeLoadFailed;
  } catch (const Exception&) {
    FTreeError = kTreeLoadFailed;
  }
}

void TDozBTree::Close() {
  FTreeError = kTreeOk;
  for (TPathEntry& entry : FPath) {
    entry.Site.reset();
    entry.PageNo = 0;
  }
  FWorkPage.reset();
  FHeaderPage.reset();
  u.clear();
  v.clear();
  w.clear();
}

void TDozBTree::Preload() {
  RequireOpen();
  const int32_t pageCount = TreePageCount();
  try {
    for (int32_t p = 1; p <= pageCount; ++p) FHeaderPage->LoadPage(p);
  } catch (...) {
    FHeaderPage->LoadPage(0);
    throw;
  }
  FHeaderPage->LoadPage(0);
}

void TDozBTree::Flush() {
  if (FStorage->ReadOnly()) return;
  FStorage->Flush();
  if (FTreeError == kTreeOk && FHeaderPage) {
    try {
      // The file keeps the tree's pages only.
      const int64_t pages = static_cast<int64_t>(TreePageCount()) + 1;
      if (FStorage->PageCount() != pages) {
        FStorage->SetPageCount(pages);
        FStorage->Flush();
      }
    } catch (const Exception&) {
      FTreeError = kTreeWriteFailed;
      throw;  // the owner reports it: a failed write is never taken for success
    }
  }
  FTreeError = kTreeOk;
}

void TDozBTree::Undo() {
  FStorage->Undo();
}

void TDozBTree::Update() {
  UnloadPath();
  FStorage->Invalidate();
}

void TDozBTree::UpdateDir() {
  FStorage->UpdateDir();
}

void TDozBTree::Clear() {
  RequireOpen();
  UnloadPath();
  SetTreePageCount(0);
  SetHeight(0);
  SetFreeHead(0);
}

// ---- node pages ----

void TDozBTree::Damaged(int32_t PageNo) {
  throw EDozBTreeDamaged(Format(u"BTree page %d of \"%s\" is damaged", {PageNo, FStorage->Name()}));
}

bool TDozBTree::LoadPage(TDozStoragePageSite& Site, int32_t PageNo, bool InTree) {
  if (PageNo < 1 || PageNo > TreePageCount()) {
    FTreeError = kTreeLoadFailed;
    return false;
  }
  try {
    Site.LoadPage(PageNo);
  } catch (const EDozPageManager&) {
    FTreeError = kTreeLoadFailed;
    return false;
  }
  const int32_t count = Count(Site);
  // Only the root of a one-level tree may be empty; an empty page anywhere else would stop
  // the walks and the rebalancing.
  if (count > FPageCapacity || (InTree && count == 0 && (PageNo != 1 || Height() > 1))) {
    FTreeError = kTreeBadPosition;
    return false;
  }
  return true;
}

bool TDozBTree::LoadPath(int32_t Level, int32_t PageNo) {
  if (Level < 1 || Level > kMaxLevels) {
    FTreeError = kTreeLoadFailed;
    return false;
  }
  // The root is page 1 and only the root.
  if ((Level == 1) != (PageNo == 1)) {
    FTreeError = kTreeLoadFailed;
    return false;
  }
  if (!LoadPage(*FPath[Level].Site, PageNo)) return false;
  FPath[Level].PageNo = PageNo;
  return true;
}

int32_t TDozBTree::Count(TDozStoragePageSite& Site) {
  return Site.ReadInt16(FItemCountOffset);
}

void TDozBTree::SetCount(TDozStoragePageSite& Site, int32_t Value) {
  Site.WriteInt16(FItemCountOffset, Value);
}

int32_t TDozBTree::Child(TDozStoragePageSite& Site, int32_t Index) {
  const int32_t offset = Index == 0 ? 0 : SlotOffset(Index);
  return FVersion <= 3 ? Site.ReadInt16(offset) : Site.ReadInt32(offset);
}

void TDozBTree::SetChild(TDozStoragePageSite& Site, int32_t Index, int32_t Value) {
  const int32_t offset = Index == 0 ? 0 : SlotOffset(Index);
  if (FVersion <= 3)
    Site.WriteInt16(offset, Value);
  else
    Site.WriteInt32(offset, Value);
}

int32_t TDozBTree::FreeLink(TDozStoragePageSite& Site) {
  return FVersion <= 3 ? static_cast<int16_t>(Site.ReadInt16(0)) : Site.ReadInt32(0);
}

const uint8_t* TDozBTree::Key(TDozStoragePageSite& Site, int32_t Index) {
  return Site.GetAddress(SlotOffset(Index) + ChildSize(), FKeySize);
}

void TDozBTree::ReadSlot(TDozStoragePageSite& Site, int32_t Index, uint8_t* Item) {
  TdwMemory::WriteInt32(Item, 0, Child(Site, Index));
  Site.CopyTo(SlotOffset(Index) + ChildSize(), Item, FKeySize, 4);
}

void TDozBTree::WriteSlot(TDozStoragePageSite& Site, int32_t Index, const uint8_t* Item) {
  SetChild(Site, Index, TdwMemory::ReadInt32(Item, 0));
  Site.CopyFrom(Item, 4, FKeySize, SlotOffset(Index) + ChildSize());
}

void TDozBTree::MoveSlots(TDozStoragePageSite& Site, int32_t From, int32_t To, int32_t Count) {
  if (Count > 0) Site.Copy(SlotOffset(From), SlotOffset(To), Count * FItemSize);
}

void TDozBTree::CopySlots(TDozStoragePageSite& Source, int32_t From, TDozStoragePageSite& Dest,
                          int32_t To, int32_t Count) {
  if (Count > 0) Dest.CopyFrom(Source, SlotOffset(From), Count * FItemSize, SlotOffset(To));
}

int32_t TDozBTree::NextFreePage(int32_t PageNo) {
  // A page on the free chain is never the root, holds no item and links to a page in range:
  // a live page named by the chain would be handed out twice.
  const int32_t pageCount = TreePageCount();
  if (PageNo < 2 || !LoadPage(*FWorkPage, PageNo, false) || Count(*FWorkPage) != 0) Damaged(PageNo);
  const int32_t link = FreeLink(*FWorkPage);  // stored negated
  FWorkPage->UnloadPage();
  if (link > 0 || link < -pageCount || -link == PageNo) Damaged(PageNo);
  return -link;
}

void TDozBTree::RequireFreePages(int32_t Count) {
  int32_t available = MaxPageCount() - TreePageCount();
  int32_t page = FreeHead();
  // Each page the insertion takes from the chain is checked before anything changes.
  for (int32_t taken = 0; taken < Count && page != 0; ++taken) {
    page = NextFreePage(page);
    ++available;
  }
  if (available < Count) throw EDozEngine(kErrCapacityReached, {FStorage->Name()});
}

int32_t TDozBTree::AllocatePage() {
  const int32_t pageCount = TreePageCount();
  const int32_t head = FreeHead();
  if (head != 0) {
    SetFreeHead(NextFreePage(head));
    return head;
  }
  if (pageCount >= MaxPageCount()) throw EDozEngine(kErrCapacityReached, {FStorage->Name()});
  SetTreePageCount(pageCount + 1);
  return pageCount + 1;
}

void TDozBTree::ReleasePage(TDozStoragePageSite& Site) {
  SetCount(Site, 0);
  if (FVersion < 3) return;  // no free chain: the page stays out of use
  SetChild(Site, 0, -FreeHead());
  SetFreeHead(Site.PageNo());
}

void TDozBTree::SetItem(std::vector<uint8_t>& Work, int32_t Child, const void* Item, int32_t Size) {
  TdwMemory::WriteInt32(Work.data(), 0, Child);
  const int32_t n = std::clamp(Size, 0, static_cast<int32_t>(FKeySize));
  if (n > 0) std::memcpy(Work.data() + 4, Item, static_cast<size_t>(n));
  if (n < FKeySize) std::memset(Work.data() + 4 + n, 0, static_cast<size_t>(FKeySize - n));
}

int32_t TDozBTree::ItemChild(const std::vector<uint8_t>& Work) {
  return TdwMemory::ReadInt32(Work.data(), 0);
}

void TDozBTree::SetItemChild(std::vector<uint8_t>& Work, int32_t Child) {
  TdwMemory::WriteInt32(Work.data(), 0, Child);
}

// ---- searching ----

bool TDozBTree::IsLess(const void* X, const void* Y) {
  bool equal = false;
  const bool less = FDirect.Fn != nullptr
                        ? FDirect.Fn(FDirect.Context, X, Y, FCompareParam, 0, equal)
                        : Less(X, Y, FCompareParam, 0, equal);
  FUnique = equal;
  return less;
}

int32_t TDozBTree::SearchPage(TDozStoragePageSite& Site, const void* K, bool& Found,
                              bool AfterLastFirst) {
  Found = false;
  const int32_t m = Count(Site);
  if (m == 0) return 0;
  // The slots 1 .. m in one checked range: the search then addresses keys directly.
  const uint8_t* keys =
      Site.GetAddress(SlotOffset(1) + ChildSize(), (m - 1) * FItemSize + FKeySize);
  const auto key = [&](int32_t Index) { return keys + static_cast<size_t>(Index - 1) * FItemSize; };
  // After every key of the page: the search below would answer m as well.
  if (AfterLastFirst && IsLess(key(m), K)) return m;
  int32_t lo = 1, hi = m;
  for (int32_t round = 0; hi > lo; ++round) {
    if (round >= kMaxSearchRounds) {
      FTreeError = kTreeBadPosition;
      return 0;
    }
    const int32_t mid = (lo + hi) / 2;
    if (IsLess(key(mid), K))
      lo = mid + 1;
    else
      hi = mid;
  }
  const int32_t p = hi;
  if (IsLess(K, key(p))) return p - 1;
  if (!IsLess(key(p), K)) {
    Found = true;
    return p;
  }
  return p;
}

TDozBTree::TSearchResult TDozBTree::SearchPath(const void* K, bool AfterLastFirst) {
  FTreeError = kTreeOk;
  const int32_t height = Height();
  if (height < 0 || height > kMaxLevels) {
    FTreeError = kTreeLoadFailed;
    return TSearchResult::Error;
  }
  FFoundLevel = 0;
  FFoundPos = 0;
  int32_t page = 1;
  for (int32_t level = 1; level <= height; ++level) {
    FDamagedPage = page;
    if (!LoadPath(level, page)) return TSearchResult::Error;
    TDozStoragePageSite& site = *FPath[level].Site;
    bool found = false;
    const int32_t pos = SearchPage(site, K, found, AfterLastFirst);
    if (FTreeError != kTreeOk) return TSearchResult::Error;
    FFoundLevel = level;
    FFoundPos = pos;
    if (level < height) site.KeepAsUpperLevel();
    if (found) return TSearchResult::Found;
    if (level < height) page = Child(site, pos);
  }
  return TSearchResult::NotFound;
}

void TDozBTree::DescendFirst(int32_t Level, int32_t PageNo) {
  const int32_t height = Height();
  for (int32_t level = Level; level <= height; ++level) {
    if (!LoadPath(level, PageNo)) Damaged(PageNo);
    if (level < height) {
      FPath[level].Site->KeepAsUpperLevel();
      PageNo = Child(*FPath[level].Site, 0);
    }
  }
}

void TDozBTree::DescendLast(int32_t Level, int32_t PageNo) {
  const int32_t height = Height();
  for (int32_t level = Level; level <= height; ++level) {
    if (!LoadPath(level, PageNo)) Damaged(PageNo);
    TDozStoragePageSite& site = *FPath[level].Site;
    if (level < height) {
      site.KeepAsUpperLevel();
      PageNo = Child(site, Count(site));
    }
  }
}

int16_t TDozBTree::CopyOut(const uint8_t* K, void* Dest, int32_t DestSize) {
  const int32_t n = std::clamp(DestSize, 0, static_cast<int32_t>(FKeySize));
  if (n > 0) std::memcpy(Dest, K, static_cast<size_t>(n));
  return kTreeItemFound;
}

// ---- changes ----

bool TDozBTree::Insert(const void* Item, int32_t ItemSize) {
  RequireOpen();
  SetItem(u, 0, Item, ItemSize);
  if (Height() == 0) {
    try {
      FTreeError = kTreeOk;
      SetHeight(1);
      SetTreePageCount(1);
      TDozStoragePageSite& root = *FPath[1].Site;
      root.InitPage(1);
      FPath[1].PageNo = 1;
      SetChild(root, 0, 0);
      SetCount(root, 1);
      WriteSlot(root, 1, u.data());
    } catch (const EDozPageManager&) {
      FTreeError = kTreeLoadFailed;
      throw Exception(String(u"BTree error while inserting item in root page"));
    }
    return true;
  }
  // The descent compares with the caller's own item when it holds the whole key (the same
  // bytes as the copy): an owner's comparison prepared for that item then serves every step.
  const TSearchResult result =
      SearchPath(ItemSize >= FKeySize ? Item : static_cast<const void*>(u.data() + 4), true);
  if (result == TSearchResult::Error)
    throw Exception(String(u"BTree error while searching start node for insertion"));
  if (result == TSearchResult::Found) return false;

  const int32_t n = FOrder;
  int32_t level = FFoundLevel;
  int32_t k = FFoundPos;
  try {
    // The pages the splits take, and the tree's growth, are checked before anything changes.
    int32_t splits = 0;
    bool rootSplits = false;
    for (int32_t l = level; l >= 1 && Count(*FPath[l].Site) >= 2 * n; --l) {
      splits += l == 1 ? 2 : 1;
      rootSplits = l == 1;
    }
    if (rootSplits && Height() >= kMaxLevels)
      throw EDozEngine(kErrCapacityReached, {FStorage->Name()});
    RequireFreePages(splits);
    for (;;) {
      TDozStoragePageSite& page = *FPath[level].Site;
      const int32_t m = Count(page);
      if (m < 2 * n) {
        MoveSlots(page, k + 1, k + 2, m - k);
        WriteSlot(page, k + 1, u.data());
        SetCount(page, m + 1);
        return true;
      }
      // Split: the page keeps N items, a new right page takes N, the middle one goes up.
      const int32_t rightNo = AllocatePage();
      TDozStoragePageSite& right = *FPath[0].Site;
      right.InitPage(rightNo);
      FPath[0].PageNo = rightNo;
      if (k > n) {
        ReadSlot(page, n + 1, v.data());
        CopySlots(page, n + 2, right, 1, k - n - 1);
        WriteSlot(right, k - n, u.data());
        CopySlots(page, k + 1, right, k - n + 1, 2 * n - k);
      } else if (k == n) {
        v = u;
        CopySlots(page, n + 1, right, 1, n);
      } else {
        ReadSlot(page, n, v.data());
        CopySlots(page, n + 1, right, 1, n);
        MoveSlots(page, k + 1, k + 2, n - 1 - k);
        WriteSlot(page, k + 1, u.data());
      }
      SetCount(page, n);
      SetCount(right, n);
      SetChild(right, 0, ItemChild(v));
      SetItemChild(v, rightNo);
      u = v;
      if (level == 1) {
        // The root splits: its left half moves to a new page and page 1 becomes the new root.
        const int32_t leftNo = AllocatePage();
        FWorkPage->InitPage(leftNo);
        FWorkPage->CopyFrom(page, 0, FPageSize, 0);
        FWorkPage->UnloadPage();
        SetHeight(Height() + 1);
        SetChild(page, 0, leftNo);
        SetCount(page, 1);
        WriteSlot(page, 1, u.data());
        UnloadPath();  // the path no longer describes the tree
        return true;
      }
      --level;
      bool found = false;
      k = SearchPage(*FPath[level].Site, u.data() + 4, found);
      if (FTreeError != kTreeOk) throw EDozEngine(kErrWriteIndex, {});
    }
  } catch (const EDozPageManager&) {
    FTreeError = kTreeLoadFailed;
    throw EDozEngine(kErrWriteIndex, {});
  } catch (const EDozBTreeDamaged&) {
    FTreeError = kTreeLoadFailed;
    throw EDozEngine(kErrWriteIndex, {});
  }
}

int32_t TDozBTree::BulkLoad(const TDozTreeItemSource& Source, bool& Refused, bool Sorted) {
  // Unsorted items are compared with the one before each: equal ones are left out here, as
  // Insert leaves them out. Sorted items come in order, no two alike (see TDozTreeBase).
  RequireOpen();
  Refused = false;
  if (Height() != 0) throw Exception(String(u"BTree bulk load into a tree that holds items"));
  // The items are gathered first: the shape of the tree follows from their number.
  std::vector<uint8_t> items;
  int64_t count = 0;
  const void* item = nullptr;
  int32_t size = 0;
  while (Source(item, size)) {
    SetItem(u, 0, item, size);
    // An item above the last one takes one comparison; an item not above it takes a second.
    if (!Sorted && count > 0) {
      const uint8_t* last = items.data() + (count - 1) * FKeySize;
      if (!IsLess(last, u.data() + 4)) {
        if (IsLess(u.data() + 4, last)) {
          Refused = true;
          break;
        }
        continue;  // equal: Insert would not store it either
      }
    }
    items.insert(items.end(), u.begin() + 4, u.end());
    ++count;
  }
  if (count == 0) return 0;
  // Pages per level, leaves first. A level of P pages holding I items passes P - 1 separators
  // up; the fewest pages that hold their share (at most 2N items each) leave every page but the
  // root at least N items when the items are dealt out evenly.
  const int64_t capacity = FPageCapacity;
  std::vector<int64_t> pages, held;
  int64_t total = 0;
  {
    // Leaves: P pages hold count - (P - 1) items, so P is at least (count + 1) / (2N + 1);
    // an inner level over C children: P pages of at most 2N + 1 children hold C - P separators.
    int64_t p = (count + capacity + 1) / (capacity + 1);
    pages.push_back(p);
    held.push_back(count - (p - 1));
    while (p > 1) {
      const int64_t c = p;
      p = (c + capacity) / (capacity + 1);
      pages.push_back(p);
      held.push_back(c - p);
    }
    for (const int64_t n : pages) total += n;
  }
  const auto height = static_cast<int32_t>(pages.size());
  if (height > kMaxLevels || total > MaxPageCount())
    throw EDozEngine(kErrCapacityReached, {FStorage->Name()});
  try {
    UnloadPath();
    SetTreePageCount(static_cast<int32_t>(total));
    SetHeight(height);
    // Pages are written depth first in the items' order; the root is page 1, the others are
    // numbered as they are begun. Level l of the tree (1 the root) is pages[height - l].
    std::vector<int64_t> begun(static_cast<size_t>(height), 0);
    int32_t nextPage = 2;
    int64_t next = 0;
    const auto share = [&](size_t Index, int64_t Page) {
      return held[Index] / pages[Index] + (Page < held[Index] % pages[Index] ? 1 : 0);
    };
    // A page's slots are laid out in its level's image and written to the page at once: each
    // write to a page marks it changed.
    std::vector<std::vector<uint8_t>> images(static_cast<size_t>(height) + 1);
    std::function<int32_t(int32_t)> fill = [&](int32_t Level) -> int32_t {
      const auto index = static_cast<size_t>(height - Level);
      const int32_t pageNo = Level == 1 ? 1 : nextPage++;
      const auto n = static_cast<int32_t>(share(index, begun[index]++));
      TDozStoragePageSite& site = *FPath[Level].Site;
      site.InitPage(pageNo);
      SetChild(site, 0, Level < height ? fill(Level + 1) : 0);
      std::vector<uint8_t>& image = images[static_cast<size_t>(Level)];
      image.resize(static_cast<size_t>(n) * FItemSize);
      for (int32_t k = 1; k <= n; ++k) {
        const uint8_t* key = items.data() + next++ * FKeySize;
        // The subtree right of this item comes first: its page number goes into the slot.
        const int32_t child = Level < height ? fill(Level + 1) : 0;
        uint8_t* slot = image.data() + static_cast<size_t>(k - 1) * FItemSize;
        // As SetChild writes a child into a slot.
        if (FVersion <= 3)
          TdwMemory::WriteUInt16(slot, 0, static_cast<uint16_t>(child));
        else
          TdwMemory::WriteInt32(slot, 0, child);
        std::memcpy(slot + ChildSize(), key, FKeySize);
      }
      if (n > 0) site.CopyFrom(image.data(), 0, n * FItemSize, SlotOffset(1));
      SetCount(site, n);
      site.UnloadPage();
      return pageNo;
    };
    fill(1);
    if (next != count || nextPage - 1 != total)
      throw EDozBTreeDamaged(String(u"BTree bulk load did not place every item"));
  } catch (const EDozPageManager&) {
    FTreeError = kTreeLoadFailed;
    throw EDozEngine(kErrWriteIndex, {});
  }
  return static_cast<int32_t>(count);
}

bool TDozBTree::Delete(const void* Item) {
  RequireOpen();
  SetItem(u, 0, Item, FKeySize);
  // The caller's item holds the key the copy holds (see Insert).
  const TSearchResult result = SearchPath(Item);
  if (result == TSearchResult::Error) throw EDozEngine(kErrDeleteFromIndex, {FStorage->Name()});
  if (result == TSearchResult::NotFound) return false;
  try {
    const int32_t n = FOrder;
    const int32_t height = Height();
    int32_t level = FFoundLevel;
    int32_t k = FFoundPos;
    ReadSlot(*FPath[level].Site, k, u.data());
    if (level < height) {
      // An inner item is replaced by its successor, the first item of the right subtree; the
      // successor is then removed from its leaf.
      TDozStoragePageSite& inner = *FPath[level].Site;
      DescendFirst(level + 1, Child(inner, k));
      TDozStoragePageSite& leaf = *FPath[height].Site;
      leaf.CopyTo(SlotOffset(1) + ChildSize(), u.data(), FKeySize, 4);
      CheckRebalancePath(height);
      WriteSlot(inner, k, u.data());
      level = height;
      k = 1;
    } else {
      CheckRebalancePath(level);
    }
    {
      TDozStoragePageSite& page = *FPath[level].Site;
      const int32_t m = Count(page);
      MoveSlots(page, k + 1, k, m - k);
      SetCount(page, m - 1);
    }
    while (level > 1 && Count(*FPath[level].Site) < n) {
      TDozStoragePageSite& page = *FPath[level].Site;
      TDozStoragePageSite& parent = *FPath[level - 1].Site;
      bool found = false;
      int32_t j = SearchPage(parent, u.data() + 4, found);
      if (FTreeError != kTreeOk || Child(parent, j) != FPath[level].PageNo)
        Damaged(FPath[level - 1].PageNo);
      const bool siblingIsRight = j == 0;
      int32_t siblingNo;
      if (j == 0) {
        j = 1;
        siblingNo = Child(parent, 1);
      } else {
        siblingNo = Child(parent, j - 1);
      }
      if (j > Count(parent) || !LoadPage(*FPath[0].Site, siblingNo))
        Damaged(FPath[level - 1].PageNo);
      FPath[0].PageNo = siblingNo;
      TDozStoragePageSite& sibling = *FPath[0].Site;
      TDozStoragePageSite& left = siblingIsRight ? page : sibling;
      TDozStoragePageSite& right = siblingIsRight ? sibling : page;
      const int32_t pageCount = Count(page);
      const int32_t siblingCount = Count(sibling);
      if (pageCount + siblingCount < 2 * n) {
        // Merge: the separator and the right page's items join the left page.
        const int32_t leftCount = Count(left);
        const int32_t rightCount = Count(right);
        ReadSlot(parent, j, w.data());
        SetItemChild(w, Child(right, 0));
        WriteSlot(left, leftCount + 1, w.data());
        CopySlots(right, 1, left, leftCount + 2, rightCount);
        SetCount(left, leftCount + 1 + rightCount);
        ReleasePage(right);
        const int32_t parentCount = Count(parent);
        MoveSlots(parent, j + 1, j, parentCount - j);
        SetCount(parent, parentCount - 1);
        if (level - 1 == 1 && parentCount - 1 == 0) {
          // The root lost its last item: its only child becomes the root.
          const int32_t childNo = Child(parent, 0);
          if (!LoadPage(*FWorkPage, childNo)) Damaged(childNo);
          parent.CopyFrom(*FWorkPage, 0, FPageSize, 0);
          ReleasePage(*FWorkPage);
          FWorkPage->UnloadPage();
          SetHeight(height - 1);
          break;
        }
        --level;
      } else if (siblingIsRight) {
        // Borrow the right sibling's first item through the parent.
        const int32_t siblingP0 = Child(sibling, 0);
        ReadSlot(sibling, 1, w.data());
        SetChild(sibling, 0, ItemChild(w));
        ReadSlot(parent, j, v.data());
        SetItemChild(v, siblingP0);
        WriteSlot(page, pageCount + 1, v.data());
        SetCount(page, pageCount + 1);
        SetItemChild(w, Child(parent, j));
        WriteSlot(parent, j, w.data());
        MoveSlots(sibling, 2, 1, siblingCount - 1);
        SetCount(sibling, siblingCount - 1);
        break;
      } else {
        // Borrow the left sibling's last item through the parent.
        ReadSlot(sibling, siblingCount, w.data());
        const int32_t movedChild = ItemChild(w);
        ReadSlot(parent, j, v.data());
        SetItemChild(w, ItemChild(v));
        WriteSlot(parent, j, w.data());
        SetItemChild(v, Child(page, 0));
        MoveSlots(page, 1, 2, pageCount);
        WriteSlot(page, 1, v.data());
        SetCount(page, pageCount + 1);
        SetChild(page, 0, movedChild);
        SetCount(sibling, siblingCount - 1);
        break;
      }
    }
  } catch (const EDozPageManager&) {
    FTreeError = kTreeLoadFailed;
    throw EDozEngine(kErrDeleteFromIndex, {FStorage->Name()});
  } catch (const EDozBTreeDamaged&) {
    FTreeError = kTreeLoadFailed;
    throw EDozEngine(kErrDeleteFromIndex, {FStorage->Name()});
  }
  return true;
}

void TDozBTree::CheckRebalancePath(int32_t Level) {
  // Every sibling the rebalancing may borrow from or merge with, up the levels whose page may
  // fall below N items, is loaded and checked while nothing has changed yet.
  for (int32_t level = Level; level > 1 && Count(*FPath[level].Site) <= FOrder; --level) {
    TDozStoragePageSite& parent = *FPath[level - 1].Site;
    bool found = false;
    const int32_t j = SearchPage(parent, u.data() + 4, found);
    if (FTreeError != kTreeOk || Child(parent, j) != FPath[level].PageNo)
      Damaged(FPath[level - 1].PageNo);
    const int32_t siblingNo = Child(parent, j == 0 ? 1 : j - 1);
    if (Count(parent) < 1 || siblingNo == FPath[level].PageNo ||
        !LoadPage(*FPath[0].Site, siblingNo))
      Damaged(FPath[level - 1].PageNo);
    FPath[0].Site->UnloadPage();
  }
}

// ---- navigation ----

int16_t TDozBTree::FindFirst(void* Item, int32_t MaxSize) {
  RequireOpen();
  const int32_t height = Height();
  if (height == 0) return kTreeNoItem;
  if (height < 0 || height > kMaxLevels) Damaged(0);
  DescendFirst(1, 1);
  TDozStoragePageSite& leaf = *FPath[height].Site;
  if (Count(leaf) == 0) return kTreeNoItem;  // the empty root of a one-level tree
  RememberStep(1);
  return CopyOut(Key(leaf, 1), Item, MaxSize);
}

int16_t TDozBTree::FindLast(void* Item, int32_t MaxSize) {
  RequireOpen();
  const int32_t height = Height();
  if (height == 0) return kTreeNoItem;
  if (height < 0 || height > kMaxLevels) Damaged(0);
  DescendLast(1, 1);
  TDozStoragePageSite& leaf = *FPath[height].Site;
  const int32_t m = Count(leaf);
  if (m == 0) return kTreeNoItem;
  RememberStep(m);
  return CopyOut(Key(leaf, m), Item, MaxSize);
}

int16_t TDozBTree::Find(const void* Item, void* FoundItem, int32_t FoundSize) {
  RequireOpen();
  SetItem(w, 0, Item, FKeySize);
  const TSearchResult result = SearchPath(w.data() + 4);
  if (result == TSearchResult::Error) return kTreeNotInTree;
  if (result == TSearchResult::NotFound && Height() < 1) return kTreeNotInTree;
  TDozStoragePageSite& page = *FPath[FFoundLevel].Site;
  if (result == TSearchResult::Found) return CopyOut(Key(page, FFoundPos), FoundItem, FoundSize);
  const int32_t m = Count(page);
  const int32_t k = FFoundPos;
  if (k < m) return CopyOut(Key(page, k + 1), FoundItem, FoundSize);
  if (m == 0) return kTreeNoItem;
  // Past the leaf's last item: the successor lies above.
  page.CopyTo(SlotOffset(m) + ChildSize(), w.data(), FKeySize, 4);
  try {
    return FindNext(w.data() + 4, FoundItem, FoundSize);
  } catch (const Exception&) {
    return kTreeNotInTree;
  }
}

bool TDozBTree::SearchForStep(const void* Item) {
  RequireOpen();
  SetItem(v, 0, Item, FKeySize);
  const TSearchResult result = SearchPath(v.data() + 4);
  if (result == TSearchResult::Error) Damaged(FDamagedPage);
  return result == TSearchResult::Found;
}

int16_t TDozBTree::CopyStep(TDozStoragePageSite& Site, int32_t Index, bool Forward, void* Dest,
                            int32_t DestSize, const uint8_t* From) {
  // Each step of a walk must move on in the order: a damaged page that hands back an item out
  // of order would otherwise let a FindNext (FindPrev) walk run in a circle for ever.
  if (From == nullptr) From = v.data() + 4;
  const uint8_t* key = Key(Site, Index);
  if (!(Forward ? IsLess(From, key) : IsLess(key, From))) Damaged(Site.PageNo());
  return CopyOut(key, Dest, DestSize);
}

void TDozBTree::RememberStep(int32_t Index) {
  FStepPage = FPath[Height()].PageNo;
  FStepPos = Index;
  FStepChange = PageContentsChangeCount();
}

int32_t TDozBTree::StepAfterRemembered(const void* Item, bool Forward,
                                       TDozStoragePageSite*& Leaf) {
  // Nothing of any file changed since the answer, and the path's leaf is still bound to the
  // page it came from: that page is as it was, checked when it was loaded. Inside a leaf the
  // neighbours of an item are its neighbours in the tree.
  if (FStepPos < 1 || FStepChange != PageContentsChangeCount() || FCallerItemSize < FKeySize)
    return 0;
  const int32_t height = Height();
  if (height < 1 || height > kMaxLevels) return 0;
  TDozStoragePageSite& leaf = *FPath[height].Site;
  if (!leaf.IsBound() || leaf.PageNo() != FStepPage || FPath[height].PageNo != FStepPage) return 0;
  const int32_t m = Count(leaf);
  const int32_t next = Forward ? FStepPos + 1 : FStepPos - 1;
  if (FStepPos > m || next < 1 || next > m) return 0;
  if (std::memcmp(Key(leaf, FStepPos), Item, FKeySize) != 0) return 0;
  Leaf = &leaf;
  return next;
}

int16_t TDozBTree::FindNext(const void* Item, void* SuccItem, int32_t SuccSize) {
  RequireOpen();
  // Item holds the remembered item's key bytes (and at least as many bytes as an item): the
  // step's order is checked against it as against a copy.
  TDozStoragePageSite* leaf = nullptr;
  if (const int32_t next = StepAfterRemembered(Item, true, leaf); next > 0) {
    const int16_t result =
        CopyStep(*leaf, next, true, SuccItem, SuccSize, static_cast<const uint8_t*>(Item));
    FStepPos = next;
    return result;
  }
  FStepPos = 0;
  if (!SearchForStep(Item)) return kTreeNotInTree;
  const int32_t height = Height();
  const int32_t level = FFoundLevel;
  const int32_t k = FFoundPos;
  TDozStoragePageSite& page = *FPath[level].Site;
  if (level < height) {
    DescendFirst(level + 1, Child(page, k));
    const int16_t result = CopyStep(*FPath[height].Site, 1, true, SuccItem, SuccSize);
    RememberStep(1);
    return result;
  }
  if (k < Count(page)) {
    const int16_t result = CopyStep(page, k + 1, true, SuccItem, SuccSize);
    RememberStep(k + 1);
    return result;
  }
  for (int32_t up = level - 1; up >= 1; --up) {
    TDozStoragePageSite& site = *FPath[up].Site;
    bool found = false;
    const int32_t pos = SearchPage(site, v.data() + 4, found) + 1;
    if (FTreeError != kTreeOk) Damaged(FPath[up].PageNo);
    if (pos <= Count(site)) return CopyStep(site, pos, true, SuccItem, SuccSize);
  }
  return kTreeNoItem;
}

int16_t TDozBTree::FindPrev(const void* Item, void* PrevItem, int32_t PrevSize) {
  RequireOpen();
  TDozStoragePageSite* leaf = nullptr;
  if (const int32_t prev = StepAfterRemembered(Item, false, leaf); prev > 0) {
    const int16_t result =
        CopyStep(*leaf, prev, false, PrevItem, PrevSize, static_cast<const uint8_t*>(Item));
    FStepPos = prev;
    return result;
  }
  FStepPos = 0;
  if (!SearchForStep(Item)) return kTreeNotInTree;
  const int32_t height = Height();
  const int32_t level = FFoundLevel;
  const int32_t k = FFoundPos;
  TDozStoragePageSite& page = *FPath[level].Site;
  if (level < height) {
    DescendLast(level + 1, Child(page, k - 1));
    TDozStoragePageSite& leaf = *FPath[height].Site;
    const int32_t m = Count(leaf);
    const int16_t result = CopyStep(leaf, m, false, PrevItem, PrevSize);
    RememberStep(m);
    return result;
  }
  if (k >= 2) {
    const int16_t result = CopyStep(page, k - 1, false, PrevItem, PrevSize);
    RememberStep(k - 1);
    return result;
  }
  for (int32_t up = level - 1; up >= 1; --up) {
    TDozStoragePageSite& site = *FPath[up].Site;
    bool found = false;
    const int32_t pos = SearchPage(site, v.data() + 4, found);
    if (FTreeError != kTreeOk) Damaged(FPath[up].PageNo);
    if (pos >= 1) return CopyStep(site, pos, false, PrevItem, PrevSize);
  }
  return kTreeNoItem;
}

int64_t TDozBTree::SubtreeSize(int32_t Level, int32_t PageNo, int64_t& Budget) {
  if (--Budget < 0 || !LoadPath(Level, PageNo)) Damaged(PageNo);
  TDozStoragePageSite& site = *FPath[Level].Site;
  const int32_t m = Count(site);
  int64_t total = m;
  if (Level < Height())
    for (int32_t c = 0; c <= m; ++c) total += SubtreeSize(Level + 1, Child(site, c), Budget);
  return total;
}

int32_t TDozBTree::CalcItemSequenceNo(const void* Item) {
  RequireOpen();
  const int32_t pageCount = TreePageCount();
  const int32_t height = Height();
  if (pageCount <= 0 || height <= 0) return 0;
  SetItem(w, 0, Item, FKeySize);
  const void* key = w.data() + 4;
  try {
    if (pageCount > kExactSequencePages) {
      if (!LoadPath(1, 1)) return 0;
      TDozStoragePageSite& root = *FPath[1].Site;
      const int32_t r = Count(root);
      bool found = false;
      const int32_t p = SearchPage(root, key, found);
      if (r == 0) return 1;
      const long double estimate = 1.5L * pageCount * FOrder * p / r;
      return static_cast<int32_t>(std::min<int64_t>(Round(estimate) + 1, INT32_MAX));
    }
    bool found = false;
    const int64_t before = CountBefore(key, found);
    return static_cast<int32_t>(std::min<int64_t>(before + 1, INT32_MAX));
  } catch (const EDozPageManager&) {
    return 0;
  } catch (const EDozBTreeDamaged&) {
    return 0;
  }
}

int64_t TDozBTree::CountBefore(const void* Key, bool& Found) {
  // The items of the pages on the path that precede the key, plus the whole subtrees left of
  // the path, counted page by page.
  const int32_t height = Height();
  int64_t before = 0;
  int64_t budget = TreePageCount();
  int32_t page = 1;
  Found = false;
  for (int32_t level = 1; level <= height; ++level) {
    if (--budget < 0 || !LoadPath(level, page)) Damaged(page);
    TDozStoragePageSite& site = *FPath[level].Site;
    const int32_t pos = SearchPage(site, Key, Found);
    if (FTreeError != kTreeOk) Damaged(page);
    before += Found ? pos - 1 : pos;
    if (level < height) {
      for (int32_t c = 0; c < pos; ++c) before += SubtreeSize(level + 1, Child(site, c), budget);
    }
    if (Found) break;
    if (level < height) page = Child(site, pos);
  }
  return before;
}

int32_t TDozBTree::KeyPosition(const void* Item) {
  RequireOpen();
  if (TreePageCount() <= 0 || Height() <= 0) return 0;
  SetItem(w, 0, Item, FKeySize);
  try {
    bool found = false;
    const int64_t before = CountBefore(w.data() + 4, found);
    return found ? static_cast<int32_t>(std::min<int64_t>(before + 1, INT32_MAX)) : 0;
  } catch (const EDozPageManager&) {
    return 0;
  } catch (const EDozBTreeDamaged&) {
    return 0;
  }
}

void TDozBTree::CheckSubtree(int32_t Level, int32_t PageNo, std::vector<bool>& Live,
                             int32_t& ItemCount, int32_t& WrongSortCount) {
  // Every page is visited once at most: a damaged child link cannot make the walk endless, and
  // a page named twice would hold items a search cannot reach.
  if (!LoadPath(Level, PageNo) || Live[static_cast<size_t>(PageNo)]) Damaged(PageNo);
  Live[static_cast<size_t>(PageNo)] = true;
  TDozStoragePageSite& site = *FPath[Level].Site;
  const int32_t m = Count(site);
  const bool inner = Level < Height();
  for (int32_t i = 0; i <= m; ++i) {
    if (inner) CheckSubtree(Level + 1, Child(site, i), Live, ItemCount, WrongSortCount);
    if (i == m) break;
    const uint8_t* key = Key(site, i + 1);
    if (ItemCount > 0 && !IsLess(w.data() + 4, key)) ++WrongSortCount;
    std::memcpy(w.data() + 4, key, FKeySize);
    ++ItemCount;
  }
}

void TDozBTree::Check(int32_t& ItemCount, int32_t& WrongSortCount) {
  RequireOpen();
  ItemCount = 0;
  WrongSortCount = 0;
  const int32_t height = Height();
  if (height == 0) return;
  if (height < 0 || height > kMaxLevels) Damaged(0);
  const int32_t pageCount = TreePageCount();
  std::vector<bool> live(static_cast<size_t>(std::max(pageCount, 0)) + 1, false);
  CheckSubtree(1, 1, live, ItemCount, WrongSortCount);
  // The free chain: pages in range, none of them live, no circle.
  int32_t steps = 0;
  for (int32_t page = FreeHead(); page != 0;) {
    if (page < 0 || page > pageCount || live[static_cast<size_t>(page)] || ++steps > pageCount)
      Damaged(page);
    live[static_cast<size_t>(page)] = true;
    page = NextFreePage(page);
  }
}

}  // namespace doz
