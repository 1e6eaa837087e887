// DozBPlusTree: slotted pages, insertion with splits that copy (leaf) or move (inner) the middle
// key up, deletion with merges below 30 % (leaves) and 50 % (inner pages) fill, and the walks
// over the leaves. Every item offset is checked against the slot table where it is read, and
// every access goes through a page site that is bounded by the page, so a damaged page is
// reported and never read or written past.
#include "engine/storage/DozBPlusTree.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace {

// Engine error of New for a page size the format cannot use (an invalid index).
constexpr int16_t kErrBadPageSize = 98;
// Fill (percent) below which a page is merged with a sibling.
constexpr int32_t kLeafMergeFill = 30;
constexpr int32_t kInnerMergeFill = 50;

struct TPageNoBytes {
  explicit TPageNoBytes(int32_t PageNo) { TdwMemory::WriteInt32(Bytes, 0, PageNo); }
  uint8_t Bytes[4];
};

// Whether the n end offsets at Ends (E(n) first, E(1) last, as a slot table holds them) each lie
// at least MinSize after the one before (E(0) = Start) and at most at Limit (0 .. 65532).
// Every page read from the file passes this test, so eight ends are tested at a time where the
// processor offers it (the ends are 16-bit, so is every lane), the rest one by one.
bool SlotEndsSound(const uint8_t* Ends, int32_t n, int32_t Start, int32_t MinSize, int32_t Limit) {
  int32_t j = 0;  // ends 0 .. j - 1 tested
#if defined(__SSE2__)
  if (MinSize >= 0 && MinSize <= 0xFFFF) {
    const __m128i min = _mm_set1_epi16(static_cast<int16_t>(MinSize));
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(Limit));
    __m128i bad = _mm_setzero_si128();
    // Ends j .. j + 7 against the ends after them, j + 1 .. j + 8: an end is bad when the one
    // after it plus MinSize (saturated at 65535, beyond any limit) exceeds it, or it exceeds
    // the limit; the unsigned saturated differences are then not zero.
    for (; j + 8 < n; j += 8) {
      const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Ends + 2 * j));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Ends + 2 * j + 2));
      bad = _mm_or_si128(bad, _mm_subs_epu16(_mm_adds_epu16(before, min), end));
      bad = _mm_or_si128(bad, _mm_subs_epu16(end, limit));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) return false;
  }
#endif
  for (; j < n; ++j) {
    const int32_t end = TdwMemory::ReadUInt16(Ends, 2 * j);
    const int32_t before = j + 1 < n ? TdwMemory::ReadUInt16(Ends, 2 * j + 2) : Start;
    if (end < before + MinSize || end > Limit) return false;
  }
  return true;
}

}  // namespace

// ---- TDozBPlusPage ----

TDozBPlusPage::TDozBPlusPage(std::unique_ptr<TDozStoragePageSite> PageSite,
                             const TDozBPlusLess* OnIsLess, const void* IsLessParameter,
                             uint16_t ItemOffset, bool Leaf)
    : FOnIsLess(OnIsLess),
      FIsLessParameter(IsLessParameter),
      FStoragePage(std::move(PageSite)),
      FItemOffset(ItemOffset),
      FLeaf(Leaf) {}

TDozBPlusPage::~TDozBPlusPage() = default;

void TDozBPlusPage::CreatePage(int32_t PageNo) {
  FStoragePage->InitPage(PageNo);
  InitializePage();
}

void TDozBPlusPage::LoadPage(int32_t PageNo) {
  // A page checked while its unit had the same stamp is as it was then: no byte of the unit was
  // read in again from the file or changed since.
  // So is a page whose unit carries the note of such a check by any tree over the same file.
  FStoragePage->LoadPage(PageNo);
  const uint64_t stamp = FStoragePage->UnitStamp();
  if (PageNo == FCheckedPageNo && stamp == FCheckedStamp) return;
  if (!FStoragePage->IsNotedSound(SoundKind())) {
    CheckSlots(*FStoragePage);
    FStoragePage->NoteSound(SoundKind());
  }
  FCheckedPageNo = PageNo;
  FCheckedStamp = stamp;
}

uint32_t TDozBPlusPage::SoundKind() const {
  return IsLeaf() ? 1 : 0;
}

bool TDozBPlusPage::CheckedAsIs() const {
  return FStoragePage->IsBound() && FStoragePage->PageNo() == FCheckedPageNo &&
         FStoragePage->UnitStamp() == FCheckedStamp;
}

void TDozBPlusPage::KeepChecked() {
  if (!FStoragePage->IsBound() || FStoragePage->PageNo() != FCheckedPageNo) return;
  FCheckedStamp = FStoragePage->UnitStamp();
  FStoragePage->NoteSound(SoundKind());
}

void TDozBPlusPage::CheckSlots(TDozStoragePageSite& Site) {
  const int32_t pageSize = Site.PageSize();
  const int32_t n = CountOf(Site, FItemOffset);
  const int32_t limit = pageSize - 2 - 2 * n;
  const int32_t minSize = MinItemSize();
  const uint8_t* table = Site.GetAddress(limit, 2 * n);  // E(n) first, E(1) last
  if (!SlotEndsSound(table, n, FItemOffset, minSize, limit)) RaiseDamaged(Site);
}

void TDozBPlusPage::UnloadPage() {
  FStoragePage->UnloadPage();
}

void TDozBPlusPage::RaiseDamaged(TDozStoragePageSite& Site) {
  const String name = Site.ClientStorage() ? Site.ClientStorage()->Name() : String();
  throw EDozBPlusTreeDamaged(
      Format(u"B+ tree page %d of \"%s\" is damaged", {Site.PageNo(), name}));
}

int32_t TDozBPlusPage::CountOf(TDozStoragePageSite& Site, int32_t ItemStart) {
  const int32_t pageSize = Site.PageSize();
  const int32_t n = Site.ReadInt16(pageSize - 2);
  if (ItemStart + 2 * n + 2 > pageSize) RaiseDamaged(Site);
  return n;
}

int32_t TDozBPlusPage::EndOf(TDozStoragePageSite& Site, int32_t ItemStart, int32_t Index,
                             int32_t Count) {
  if (Index == 0) return ItemStart;
  const int32_t pageSize = Site.PageSize();
  if (Index < 0 || Index > Count) RaiseDamaged(Site);
  const int32_t end = Site.ReadInt16(pageSize - 2 - 2 * Index);
  // Items lie between the item start and the offset table.
  if (end < ItemStart || end > pageSize - 2 - 2 * Count) RaiseDamaged(Site);
  return end;
}

int32_t TDozBPlusPage::Count() {
  return CountOf(*FStoragePage, FItemOffset);
}

int32_t TDozBPlusPage::ItemEnd(int32_t Index) {
  return EndOf(*FStoragePage, FItemOffset, Index, Count());
}

int32_t TDozBPlusPage::FreeSpace() {
  const int32_t n = Count();
  return FStoragePage->PageSize() - 2 - 2 * n - EndOf(*FStoragePage, FItemOffset, n, n);
}

int32_t TDozBPlusPage::Fill() {
  const int32_t n = Count();
  const int64_t used = EndOf(*FStoragePage, FItemOffset, n, n) + 2 * n + 2;
  return static_cast<int32_t>(used * 100 / FStoragePage->PageSize());
}

// Inline in this unit (its only user): every probe of UpperBound reads an item's place.
[[gnu::always_inline]] inline const uint8_t* TDozBPlusPage::ItemInPage(
    const uint8_t* Page, int32_t PageSize, int32_t KeyIndex, int32_t n, int32_t& Size) {
  // E(KeyIndex + 1) and E(KeyIndex) are each checked as EndOf checks them (Count checked that
  // the table of n ends lies inside the page).
  const int32_t limit = PageSize - 2 - 2 * n;
  int32_t start = FItemOffset;
  if (KeyIndex > 0) {
    start = TdwMemory::ReadUInt16(Page, PageSize - 2 - 2 * KeyIndex);
    if (start < FItemOffset || start > limit) RaiseDamaged(*FStoragePage);
  }
  const int32_t end = TdwMemory::ReadUInt16(Page, PageSize - 4 - 2 * KeyIndex);
  if (end < FItemOffset || end > limit || end < start) RaiseDamaged(*FStoragePage);
  Size = end - start;
  return Page + start;
}

const uint8_t* TDozBPlusPage::ItemAddress(int32_t KeyIndex, int32_t& Size) {
  return ItemAddressIn(KeyIndex, Count(), Size);
}

const uint8_t* TDozBPlusPage::ItemAddressIn(int32_t KeyIndex, int32_t n, int32_t& Size) {
  TDozStoragePageSite& site = *FStoragePage;
  if (KeyIndex < 0 || KeyIndex >= n) RaiseDamaged(site);
  const int32_t pageSize = site.PageSize();
  return ItemInPage(site.GetAddress(0, pageSize), pageSize, KeyIndex, n, Size);
}

int32_t TDozBPlusPage::GetItem(int32_t KeyIndex, void* Item, int32_t MaxItemSize) {
  int32_t size = 0;
  const uint8_t* item = ItemAddress(KeyIndex, size);
  // The caller's buffer bounds the copy whatever the page says.
  const int32_t count = std::clamp(size, 0, std::max(MaxItemSize, 0));
  if (count > 0) std::copy_n(item, count, static_cast<uint8_t*>(Item));
  return count;
}

bool TDozBPlusPage::KeyIsLess(const void* Key, int32_t KeySize, int32_t KeyIndex) {
  int32_t size = 0;
  const uint8_t* item = ItemAddress(KeyIndex, size);
  return Less(Key, KeySize, item, size);
}

bool TDozBPlusPage::ItemIsLess(int32_t KeyIndex, const void* Key, int32_t KeySize) {
  int32_t size = 0;
  const uint8_t* item = ItemAddress(KeyIndex, size);
  return Less(item, size, Key, KeySize);
}

int32_t TDozBPlusPage::UpperBound(const void* Key, int32_t KeySize) {
  TDozStoragePageSite& site = *FStoragePage;
  const int32_t n = Count();
  if (n == 0) return 0;
  // The page is read in place once; each probed item's end offsets are checked.
  const int32_t pageSize = site.PageSize();
  const uint8_t* page = site.GetAddress(0, pageSize);
  int32_t lo = -1;
  int32_t hi = n;
  while (lo + 1 < hi) {
    const int32_t mid = (lo + hi) / 2;
    int32_t size = 0;
    const uint8_t* item = ItemInPage(page, pageSize, mid, n, size);
    if (Less(Key, KeySize, item, size))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

void TDozBPlusPage::DeleteKey(int32_t KeyIndex) {
  TDozStoragePageSite& site = *FStoragePage;
  const int32_t pageSize = site.PageSize();
  const int32_t n = Count();
  if (KeyIndex < 0 || KeyIndex >= n) RaiseDamaged(site);
  const int32_t start = EndOf(site, FItemOffset, KeyIndex, n);
  const int32_t end = EndOf(site, FItemOffset, KeyIndex + 1, n);
  const int32_t last = EndOf(site, FItemOffset, n, n);
  if (end < start || last < end) RaiseDamaged(site);
  const int32_t size = end - start;
  site.Copy(end, start, last - end);
  // End offsets KeyIndex + 1 .. n - 1 take those of KeyIndex + 2 .. n less the size, from the
  // bottom up, each read one checked as EndOf checks it (see MakeRoom).
  if (KeyIndex + 1 < n) {
    const int32_t tableStart = pageSize - 2 - 2 * n;
    uint8_t* table = site.GetWriteAddress(tableStart, 2 * n);
    const auto slot = [&](int32_t i) { return pageSize - 2 - 2 * i - tableStart; };
    for (int32_t i = KeyIndex + 1; i < n; ++i) {
      const int32_t following = TdwMemory::ReadUInt16(table, slot(i + 1));
      if (following < FItemOffset || following > pageSize - 2 - 2 * n) RaiseDamaged(site);
      TdwMemory::WriteUInt16(table, slot(i), static_cast<uint16_t>(following - size));
    }
  }
  site.WriteInt16(pageSize - 2, n - 1);
}

std::vector<uint8_t> TDozBPlusPage::KeyBytes(int32_t KeyIndex) {
  int32_t size = 0;
  const uint8_t* item = ItemAddress(KeyIndex, size);
  const int32_t keySize = GetKeySize(KeyIndex);
  return std::vector<uint8_t>(item, item + keySize);
}

uint16_t TDozBPlusPage::GetKeySize(int32_t) {
  return 0;
}

int32_t TDozBPlusPage::TailRange(int32_t From, int32_t& Start, int32_t& Last) {
  const int32_t n = Count();
  if (From < 0 || From > n) RaiseDamaged(*FStoragePage);
  Start = EndOf(*FStoragePage, FItemOffset, From, n);
  Last = EndOf(*FStoragePage, FItemOffset, n, n);
  if (Last < Start) RaiseDamaged(*FStoragePage);
  return n;
}

int32_t TDozBPlusPage::MakeRoom(int32_t KeyIndex, int32_t Size) {
  TDozStoragePageSite& site = *FStoragePage;
  const int32_t pageSize = site.PageSize();
  int32_t at = 0, last = 0;
  const int32_t n = TailRange(KeyIndex, at, last);
  // The item and its end offset must fit; the tree checks this before it changes anything,
  // so this only stops a write that would run into the offset table.
  if (pageSize - 2 - 2 * n - last < Size + 2) RaiseEngineError(TDozBPlusTree::kErrItemTooLarge);
  site.Copy(at, at + Size, last - at);
  // End offsets KeyIndex + 1 .. n + 1 take those of KeyIndex .. n plus Size, from the top down,
  // each read one checked as EndOf checks it: done on the table's bytes in one access, as the
  // same reads and writes one at a time would do them.
  const int32_t tableStart = pageSize - 2 - 2 * (n + 1);
  uint8_t* table = site.GetWriteAddress(tableStart, 2 * (n + 1));
  const auto slot = [&](int32_t i) { return pageSize - 2 - 2 * i - tableStart; };
  // Entry i lies at table offset 2 * (n + 1 - i): the entries read (KeyIndex .. n, entry 0 being
  // the item offset) are checked in one pass, then each moves 2 bytes down with Size added, in
  // the order of the loop below. A table with a bad entry takes that loop, which stops at it.
  const int32_t first = std::max(KeyIndex, 1);
  const int32_t limit = pageSize - 2 - 2 * n;
  // (How far each entry lies outside FItemOffset .. limit, gathered; 0 when none does.)
  const uint16_t low = FItemOffset;
  const auto high = static_cast<uint16_t>(std::clamp(limit, 0, 0xFFFF));
  uint16_t outside = limit == high ? 0 : 1;
  for (int32_t o = 2; o <= 2 * (n + 1 - first); o += 2) {
    const uint16_t v = TdwMemory::ReadUInt16(table, o);
    outside |= static_cast<uint16_t>(v > high ? v - high : 0) |
               static_cast<uint16_t>(v < low ? low - v : 0);
  }
  if (outside == 0) {
    for (int32_t o = 0; o <= 2 * (n - first); o += 2)
      TdwMemory::WriteUInt16(table, o,
                             static_cast<uint16_t>(TdwMemory::ReadUInt16(table, o + 2) + Size));
    if (KeyIndex == 0)
      TdwMemory::WriteUInt16(table, slot(1), static_cast<uint16_t>(FItemOffset + Size));
    site.WriteInt16(pageSize - 2, n + 1);
    return at;
  }
  for (int32_t i = n + 1; i > KeyIndex; --i) {
    int32_t previous = FItemOffset;
    if (i - 1 > 0) {
      previous = TdwMemory::ReadUInt16(table, slot(i - 1));
      if (previous < FItemOffset || previous > pageSize - 2 - 2 * n) RaiseDamaged(site);
    }
    TdwMemory::WriteUInt16(table, slot(i), static_cast<uint16_t>(previous + Size));
  }
  site.WriteInt16(pageSize - 2, n + 1);
  return at;
}

void TDozBPlusPage::MoveKeysTo(TDozStoragePageSite& PageSite, int32_t KeyIndex) {
  TDozStoragePageSite& site = *FStoragePage;
  const int32_t pageSize = site.PageSize();
  int32_t from = 0, last = 0;
  const int32_t n = TailRange(KeyIndex, from, last);
  PageSite.CopyFrom(site, from, last - from, FItemOffset);
  const int32_t moved = n - KeyIndex;
  for (int32_t j = 1; j <= moved; ++j) {
    const int32_t end = EndOf(site, FItemOffset, KeyIndex + j, n);
    if (end < from) RaiseDamaged(site);
    PageSite.WriteInt16(pageSize - 2 - 2 * j, end - from + FItemOffset);
  }
  PageSite.WriteInt16(pageSize - 2, moved);
  site.WriteInt16(pageSize - 2, KeyIndex);
}

void TDozBPlusPage::WriteItems(TDozStoragePageSite& Site,
                               const std::vector<std::vector<uint8_t>>& Items, size_t From,
                               size_t To) {
  const int32_t pageSize = Site.PageSize();
  int32_t end = FItemOffset;
  for (size_t i = From; i < To; ++i) {
    const auto size = static_cast<int32_t>(Items[i].size());
    if (size > 0) Site.CopyFrom(Items[i].data(), 0, size, end);
    end += size;
    Site.WriteInt16(pageSize - 2 - 2 * static_cast<int32_t>(i - From + 1), end);
  }
  Site.WriteInt16(pageSize - 2, static_cast<int32_t>(To - From));
}

void TDozBPlusPage::AppendKeysFrom(TDozStoragePageSite& PageSite) {
  TDozStoragePageSite& site = *FStoragePage;
  const int32_t pageSize = site.PageSize();
  const int32_t n = Count();
  const int32_t last = EndOf(site, FItemOffset, n, n);
  const int32_t m = CountOf(PageSite, FItemOffset);
  const int32_t bytes = EndOf(PageSite, FItemOffset, m, m) - FItemOffset;
  // The tree asks CanMerge first; this only stops a write into the offset table.
  if (last + bytes + 2 * (n + m) + 2 > pageSize) RaiseEngineError(TDozBPlusTree::kErrItemTooLarge);
  site.CopyFrom(PageSite, FItemOffset, bytes, last);
  for (int32_t j = 1; j <= m; ++j)
    site.WriteInt16(pageSize - 2 - 2 * (n + j),
                    EndOf(PageSite, FItemOffset, j, m) - FItemOffset + last);
  site.WriteInt16(pageSize - 2, n + m);
}

void TDozBPlusPage::InitializePage() {
  FStoragePage->WriteInt16(FStoragePage->PageSize() - 2, 0);
}

// ---- TDozBPlusInnerPage ----

TDozBPlusInnerPage::TDozBPlusInnerPage(std::unique_ptr<TDozStoragePageSite> PageSite,
                                       const TDozBPlusLess* OnIsLess, const void* IsLessParameter)
    : TDozBPlusPage(std::move(PageSite), OnIsLess, IsLessParameter, kItemStart, false) {}

int32_t TDozBPlusInnerPage::GetChildPageNo(int32_t KeyIndex) {
  if (KeyIndex == 0) return FStoragePage->ReadInt32(0);
  // The end of separator KeyIndex - 1, its ends checked as EndOf checks them.
  int32_t size = 0;
  const uint8_t* item = ItemAddress(KeyIndex - 1, size);
  // Every separator carries its child number.
  if (size < 4) RaiseDamaged(*FStoragePage);
  return TdwMemory::ReadInt32(item, size - 4);
}

void TDozBPlusInnerPage::SetChildPageNo(int32_t PageNo) {
  FStoragePage->WriteInt32(0, PageNo);
}

int32_t TDozBPlusInnerPage::FindFollowUpPage(const void* Key, int32_t KeySize) {
  return GetChildPageNo(UpperBound(Key, KeySize));
}

int32_t TDozBPlusInnerPage::ChildPosition(int32_t PageNo) {
  const int32_t n = Count();
  for (int32_t k = 0; k <= n; ++k)
    if (GetChildPageNo(k) == PageNo) return k;
  return -1;
}

uint16_t TDozBPlusInnerPage::GetKeySize(int32_t KeyIndex) {
  int32_t size = 0;
  ItemAddress(KeyIndex, size);
  if (size < 4) RaiseDamaged(*FStoragePage);
  return static_cast<uint16_t>(size - 4);
}

void TDozBPlusInnerPage::MoveKeysTo(TDozStoragePageSite& PageSite, int32_t KeyIndex) {
  // The new page's child 0 is the child that ended the item before the moved ones.
  if (KeyIndex < 1) RaiseDamaged(*FStoragePage);
  PageSite.WriteInt32(0, GetChildPageNo(KeyIndex));
  TDozBPlusPage::MoveKeysTo(PageSite, KeyIndex);
}

bool TDozBPlusInnerPage::CanInsert(int32_t KeySize) {
  return FreeSpace() >= KeySize + 6;
}

bool TDozBPlusInnerPage::CanMerge(int32_t ParentKeySize, TDozStoragePageSite& PageSite) {
  const int32_t n = Count();
  const int64_t left = EndOf(*FStoragePage, FItemOffset, n, n);
  const int32_t m = CountOf(PageSite, FItemOffset);
  const int64_t right = EndOf(PageSite, FItemOffset, m, m);
  return FStoragePage->PageSize() >= left + (ParentKeySize + 4) + (right - 4) + 2 * (n + 1 + m) + 2;
}

void TDozBPlusInnerPage::InsertKey(int32_t KeyIndex, const void* Key, const void* Data,
                                   int32_t KeySize) {
  const int32_t at = MakeRoom(KeyIndex, KeySize + 4);
  if (KeySize > 0) FStoragePage->CopyFrom(Key, 0, KeySize, at);
  FStoragePage->CopyFrom(Data, 0, 4, at + KeySize);
}

// ---- TDozBPlusLeafPage ----

TDozBPlusLeafPage::TDozBPlusLeafPage(std::unique_ptr<TDozStoragePageSite> PageSite,
                                     const TDozBPlusLess* OnIsLess, const void* IsLessParameter,
                                     uint16_t ValueSize)
    : TDozBPlusPage(std::move(PageSite), OnIsLess, IsLessParameter, kItemStart, true),
      FValueSize(ValueSize) {
  FWorkPageSite = FStoragePage->CreateSibling();
}

int32_t TDozBPlusLeafPage::GetKey(int32_t KeyIndex, void* Key, int32_t MaxKeySize) {
  // GetItem of at most GetKeySize bytes, the item's place read once.
  int32_t size = 0;
  const uint8_t* item = ItemAddress(KeyIndex, size);
  if (size < FValueSize) RaiseDamaged(*FStoragePage);
  const int32_t count = std::max(std::min<int32_t>(MaxKeySize, size - FValueSize), 0);
  if (count > 0) std::memcpy(Key, item, static_cast<size_t>(count));
  return count;
}

int32_t TDozBPlusLeafPage::PrevPage() {
  return FStoragePage->ReadInt32(kPrevLeaf);
}
int32_t TDozBPlusLeafPage::NextPage() {
  return FStoragePage->ReadInt32(kNextLeaf);
}
void TDozBPlusLeafPage::SetPrevPage(int32_t PageNo) {
  FStoragePage->WriteInt32(kPrevLeaf, PageNo);
}
void TDozBPlusLeafPage::SetNextPage(int32_t PageNo) {
  FStoragePage->WriteInt32(kNextLeaf, PageNo);
}

void TDozBPlusLeafPage::SetPrevPageOf(int32_t LeafPageNo, int32_t PageNo) {
  FWorkPageSite->LoadPage(LeafPageNo);
  FWorkPageSite->WriteInt32(kPrevLeaf, PageNo);
  FWorkPageSite->UnloadPage();
}

uint16_t TDozBPlusLeafPage::GetKeySize(int32_t KeyIndex) {
  int32_t size = 0;
  ItemAddress(KeyIndex, size);
  if (size < FValueSize) RaiseDamaged(*FStoragePage);
  return static_cast<uint16_t>(size - FValueSize);
}

bool TDozBPlusLeafPage::CanInsert(int32_t KeySize) {
  return FreeSpace() >= KeySize + FValueSize + 2;
}

bool TDozBPlusLeafPage::CanMerge(int32_t, TDozStoragePageSite& PageSite) {
  const int32_t n = Count();
  const int64_t left = EndOf(*FStoragePage, FItemOffset, n, n);
  const int32_t m = CountOf(PageSite, FItemOffset);
  const int64_t right = EndOf(PageSite, FItemOffset, m, m);
  return FStoragePage->PageSize() >= left + (right - kItemStart) + 2 * (n + m) + 2;
}

void TDozBPlusLeafPage::AppendKeysFrom(TDozStoragePageSite& PageSite) {
  TDozBPlusPage::AppendKeysFrom(PageSite);
  SetNextPage(PageSite.ReadInt32(kNextLeaf));
}

void TDozBPlusLeafPage::InitializePage() {
  TDozBPlusPage::InitializePage();
  SetPrevPage(0);
  SetNextPage(0);
}

void TDozBPlusLeafPage::InsertKey(int32_t KeyIndex, const void* Key, const void* Data,
                                  int32_t KeySize) {
  const int32_t at = MakeRoom(KeyIndex, KeySize + FValueSize);
  if (KeySize > 0) FStoragePage->CopyFrom(Key, 0, KeySize, at);
  if (FValueSize > 0) FStoragePage->CopyFrom(Data, 0, FValueSize, at + KeySize);
}

// ---- TDozBPlusTree: set-up and header ----

TDozBPlusTree::TDozBPlusTree(TDozClientStorage& Storage, uint16_t Version, int16_t Offset,
                             TVglFun CompareFunction)
    : TDozBPlusTree(
          Storage, Version, Offset,
          [f = std::move(CompareFunction)](const void* X, int32_t, const void* Y, int32_t,
                                           const void* Z, TStrCmpOptions Options,
                                           bool& Equal) { return f(X, Y, Z, Options, Equal); }) {}

TDozBPlusTree::TDozBPlusTree(TDozClientStorage& Storage, uint16_t, int16_t Offset,
                             TVglSizedFun CompareFunction)
    : FStorage(&Storage), FOffset(Offset), FOnIsLess{std::move(CompareFunction), {}} {}

TDozBPlusTree::TDozBPlusTree(TDozClientStorage& Storage, const TDozBPlusTree& Source)
    : FStorage(&Storage),
      FOffset(Source.FOffset),
      FOnIsLess(Source.FOnIsLess),
      FReservedPages(Source.FReservedPages) {}

TDozBPlusTree::~TDozBPlusTree() {
  Close();
}

std::unique_ptr<TDozTreeBase> TDozBPlusTree::Clone(TDozClientStorage& Storage) {
  return std::make_unique<TDozBPlusTree>(Storage, *this);
}

void TDozBPlusTree::SetReservedPages(int32_t Count) {
  FReservedPages = std::max(Count, 1);
}

void TDozBPlusTree::RequireOpen() {
  if (!FHeaderPageSite)
    throw EDozPageManager(Format(u"B+ tree of \"%s\" is not open", {FStorage->Name()}));
}

int32_t TDozBPlusTree::ReadHeader(int32_t Field) {
  if (Field == kHdrHeight) return FHeaderPageSite->ReadInt16(FOffset + Field);
  return FHeaderPageSite->ReadInt32(FOffset + Field);
}

void TDozBPlusTree::WriteHeader(int32_t Field, int32_t Value) {
  if (Field == kHdrHeight)
    FHeaderPageSite->WriteInt16(FOffset + Field, Value);
  else
    FHeaderPageSite->WriteInt32(FOffset + Field, Value);
}

void TDozBPlusTree::RaiseDamagedHeader() {
  throw EDozBPlusTreeDamaged(Format(u"B+ tree header of \"%s\" is damaged", {FStorage->Name()}));
}

void TDozBPlusTree::CheckHeader() {
  const int32_t pageSize = ReadHeader(kHdrPageSize);
  if (pageSize != FStorage->PageSize() || pageSize < kMinPageSize || pageSize > kMaxPageSize ||
      FOffset + kHeaderSize > pageSize)
    RaiseDamagedHeader();
  const int32_t pageCount = ReadHeader(kHdrPageCount);
  // The tree's own pages must exist in the file.
  if (pageCount < FReservedPages ||
      (pageCount > FReservedPages && pageCount > FStorage->PageCount()))
    RaiseDamagedHeader();
  const int32_t height = ReadHeader(kHdrHeight);
  if (height > pageCount - FReservedPages || ReadHeader(kHdrItemCount) < 0) RaiseDamagedHeader();
  if (height > 0) {
    const int32_t root = ReadHeader(kHdrRoot);
    if (root < FReservedPages || root >= pageCount) RaiseDamagedHeader();
  }
}

int16_t TDozBPlusTree::Height() {
  return FHeaderPageSite ? static_cast<int16_t>(ReadHeader(kHdrHeight)) : 0;
}
int32_t TDozBPlusTree::ItemCount() {
  return FHeaderPageSite ? ReadHeader(kHdrItemCount) : 0;
}
int32_t TDozBPlusTree::PageSize() {
  return FHeaderPageSite ? ReadHeader(kHdrPageSize) : 0;
}
int32_t TDozBPlusTree::TreePageCount() {
  return FHeaderPageSite ? ReadHeader(kHdrPageCount) : 0;
}
int32_t TDozBPlusTree::RootPage() {
  return FHeaderPageSite ? ReadHeader(kHdrRoot) : 0;
}
int32_t TDozBPlusTree::FreeHead() {
  return FHeaderPageSite ? ReadHeader(kHdrFreeHead) : 0;
}

void TDozBPlusTree::WriteHeight(int32_t Value) {
  WriteHeader(kHdrHeight, Value);
}

// ---- life cycle ----

void TDozBPlusTree::New(int32_t PageSize, const void* CompareParam) {
  if (PageSize < kMinPageSize || PageSize > kMaxPageSize || FOffset < 0 ||
      FOffset + kHeaderSize > PageSize)
    RaiseEngineError(kErrBadPageSize, FStorage->Name());
  Close();
  if (FStorage->PageSize() != PageSize) FStorage->SetPageSize(PageSize);
  {
    auto page0 = FStorage->CreatePageSite();
    page0->InitPage(0);
    page0->WriteInt32(FOffset + kHdrPageCount, FReservedPages);
    page0->WriteInt16(FOffset + kHdrHeight, 0);
    page0->WriteInt32(FOffset + kHdrRoot, 0);
    page0->WriteInt32(FOffset + kHdrFreeHead, 0);
    page0->WriteInt32(FOffset + kHdrPageSize, PageSize);
    page0->WriteInt32(FOffset + kHdrItemCount, 0);
    page0->UnloadPage();
  }
  FStorage->Flush();
  Open(CompareParam);
}

void TDozBPlusTree::Open(const void* CompareParam) {
  Close();
  FIsLessParam = CompareParam;
  FValueSize = 0;
  try {
    FWorkPageSite = FStorage->CreatePageSite();
    FHeaderPageSite = FStorage->CreatePageSite();
    FHeaderPageSite->LoadPage(0);
    // The storage takes the tree's page size (the owner may have read page 0 with another).
    const int32_t pageSize = ReadHeader(kHdrPageSize);
    if (pageSize != FStorage->PageSize() && pageSize >= kMinPageSize && pageSize <= kMaxPageSize) {
      FStorage->SetPageSize(pageSize);
      FHeaderPageSite->LoadPage(0);
    }
    CheckHeader();
  } catch (...) {
    Close();
    throw;
  }
}

void TDozBPlusTree::Close() {
  FreePages();
  FWorkPageSite.reset();
  FHeaderPageSite.reset();
}

void TDozBPlusTree::Preload() {
  RequireOpen();
  const int32_t pageCount = TreePageCount();
  for (int32_t page = FReservedPages; page < pageCount; ++page) FWorkPageSite->LoadPage(page);
  FWorkPageSite->UnloadPage();
}

void TDozBPlusTree::Flush() {
  FStorage->Flush();
  if (!FHeaderPageSite || FStorage->ReadOnly()) return;
  const int32_t pageCount = TreePageCount();
  if (FStorage->PageCount() != pageCount) {
    FStorage->SetPageCount(pageCount);
    FStorage->Flush();
  }
}

void TDozBPlusTree::Undo() {
  // The loaded path may name pages the undone changes made.
  FreePages();
  FStorage->Undo();
}

void TDozBPlusTree::Update() {
  RequireOpen();
  FWorkPageSite->UnloadPage();
  FHeaderPageSite->UnloadPage();
  FreePages();
  FStorage->Invalidate();
  FHeaderPageSite->LoadPage(0);
}

void TDozBPlusTree::UpdateDir() {
  FStorage->UpdateDir();
}

void TDozBPlusTree::Clear() {
  RequireOpen();
  FreePages();
  FWorkPageSite->UnloadPage();
  WriteHeight(0);
  WriteHeader(kHdrRoot, FReservedPages);
  WriteHeader(kHdrFreeHead, 0);
  WriteHeader(kHdrPageCount, FReservedPages);
  WriteHeader(kHdrItemCount, 0);
  FStorage->SetPageCount(FReservedPages);
}

// ---- page objects and the search path ----

void TDozBPlusTree::FreePages() {
  FPages.clear();
  FPositions.clear();
}

TDozBPlusPage& TDozBPlusTree::MakeLevel(int32_t L) {
  std::unique_ptr<TDozBPlusPage>& slot = FPages[static_cast<size_t>(L)];
  const bool leaf = L == static_cast<int32_t>(FPages.size()) - 1;
  if (!slot || slot->IsLeaf() != leaf) {
    if (leaf)
      slot = std::make_unique<TDozBPlusLeafPage>(FStorage->CreatePageSite(), &FOnIsLess,
                                                 FIsLessParam, FValueSize);
    else
      slot = std::make_unique<TDozBPlusInnerPage>(FStorage->CreatePageSite(), &FOnIsLess,
                                                  FIsLessParam);
  }
  return *slot;
}

TDozBPlusInnerPage& TDozBPlusTree::Inner(int32_t L) {
  return static_cast<TDozBPlusInnerPage&>(Level(L));
}

TDozBPlusLeafPage& TDozBPlusTree::Leaf() {
  return static_cast<TDozBPlusLeafPage&>(Level(static_cast<int32_t>(FPages.size()) - 1));
}

void TDozBPlusTree::CheckPageNo(int32_t PageNo, TDozStoragePageSite& Referrer) {
  if (PageNo < FReservedPages || PageNo >= TreePageCount()) TDozBPlusPage::RaiseDamaged(Referrer);
}

void TDozBPlusTree::LoadLevel(int32_t L, int32_t PageNo, TDozStoragePageSite& Referrer) {
  CheckPageNo(PageNo, Referrer);
  TDozBPlusPage& page = Level(L);
  page.LoadPage(PageNo);
  if (!page.IsLeaf()) page.PageSite().KeepAsUpperLevel();
}

void TDozBPlusTree::LoadRoot() {
  const int32_t height = Height();
  // The header may have changed since Open (another process, Update): a height no file of
  // this many pages can have is a damaged header, not a size for the path.
  if (height < 0 || height > TreePageCount() - FReservedPages) RaiseDamagedHeader();
  // A path of another height (another process, an undo) is dropped.
  if (static_cast<int32_t>(FPages.size()) != height) {
    FreePages();
    FPages.resize(height);
    FPositions.resize(height);
  }
  if (height > 0) LoadLevel(0, RootPage(), *FHeaderPageSite);
}

void TDozBPlusTree::Descend(const void* Key, int32_t KeySize) {
  LoadRoot();
  const int32_t height = static_cast<int32_t>(FPages.size());
  for (int32_t L = 0; L + 1 < height; ++L) {
    TDozBPlusInnerPage& inner = Inner(L);
    FPositions[L] = inner.UpperBound(Key, KeySize);
    LoadLevel(L + 1, inner.GetChildPageNo(FPositions[L]), inner.PageSite());
  }
}

int32_t TDozBPlusTree::LocateItem(const void* Item) {
  Descend(Item, kTreeItemSizeUnknown);
  TDozBPlusLeafPage& leaf = Leaf();
  const int32_t h = leaf.UpperBound(Item, kTreeItemSizeUnknown);
  if (h == 0) return StepBackToEqual(Item) ? Leaf().Count() : -1;
  // Item h - 1 does not sort after Item; it is equal unless it sorts before it.
  return leaf.ItemIsLess(h - 1, Item, kTreeItemSizeUnknown) ? -1 : h;
}

bool TDozBPlusTree::StepBackToEqual(const void* Item) {
  if (!PrevLeaf() || !SkipEmptyLeaves(false)) return false;
  TDozBPlusLeafPage& leaf = Leaf();
  const int32_t last = leaf.Count() - 1;
  return !leaf.ItemIsLess(last, Item, kTreeItemSizeUnknown) &&
         !leaf.KeyIsLess(Item, kTreeItemSizeUnknown, last);
}

void TDozBPlusTree::DescendEdge(int32_t FromLevel, bool Rightmost) {
  const int32_t height = static_cast<int32_t>(FPages.size());
  for (int32_t L = FromLevel; L + 1 < height; ++L) {
    TDozBPlusInnerPage& inner = Inner(L);
    FPositions[L] = Rightmost ? inner.Count() : 0;
    LoadLevel(L + 1, inner.GetChildPageNo(FPositions[L]), inner.PageSite());
  }
}

bool TDozBPlusTree::NextLeaf() {
  for (int32_t L = static_cast<int32_t>(FPages.size()) - 2; L >= 0; --L) {
    TDozBPlusInnerPage& inner = Inner(L);
    if (FPositions[L] < inner.Count()) {
      ++FPositions[L];
      LoadLevel(L + 1, inner.GetChildPageNo(FPositions[L]), inner.PageSite());
      DescendEdge(L + 1, false);
      return true;
    }
  }
  return false;
}

bool TDozBPlusTree::PrevLeaf() {
  for (int32_t L = static_cast<int32_t>(FPages.size()) - 2; L >= 0; --L) {
    TDozBPlusInnerPage& inner = Inner(L);
    if (FPositions[L] > 0) {
      --FPositions[L];
      LoadLevel(L + 1, inner.GetChildPageNo(FPositions[L]), inner.PageSite());
      DescendEdge(L + 1, true);
      return true;
    }
  }
  return false;
}

bool TDozBPlusTree::SkipEmptyLeaves(bool Forward) {
  // A leaf that could not be merged may stay empty; a damaged tree must not loop for ever.
  int32_t budget = TreePageCount();
  while (Leaf().Count() == 0) {
    if (--budget < 0) TDozBPlusPage::RaiseDamaged(Leaf().PageSite());
    if (!(Forward ? NextLeaf() : PrevLeaf())) return false;
  }
  return true;
}

int32_t TDozBPlusTree::AllocatePage() {
  const int32_t page = TreePageCount();
  WriteHeader(kHdrPageCount, page + 1);
  return page;
}

void TDozBPlusTree::ReleasePage(int32_t PageNo) {
  const int32_t pageCount = TreePageCount();
  if (PageNo == pageCount - 1) {
    WriteHeader(kHdrPageCount, pageCount - 1);
    FStorage->SetPageCount(pageCount - 1);
  } else {
    FWorkPageSite->LoadPage(PageNo);
    FWorkPageSite->WriteInt32(0, FreeHead());
    FWorkPageSite->UnloadPage();
    WriteHeader(kHdrFreeHead, PageNo);
  }
}

bool TDozBPlusTree::IsLess(const void* X, int32_t XSize, const void* Y, int32_t YSize) {
  bool equal = false;
  return FOnIsLess(X, XSize, Y, YSize, FIsLessParam, TStrCmpOptions{}, equal);
}

// ---- insertion ----

int32_t TDozBPlusTree::MaxItemSize(int32_t PageSize) {
  // Two items of this size (with their end offsets) fit a leaf's usable bytes U, and two
  // separators of its key an inner page's. Then a full page always splits: a leaf keeps the
  // longest run that fits (under U) and the rest is below the two largest items (at most U); an
  // inner page does the same, the separator after the run moving up, and holds at least two
  // separators when full, so each half keeps one (see PlanSplit).
  const int32_t leaf = (PageSize - TDozBPlusLeafPage::kItemStart - 2) / 2 - 2;
  const int32_t inner = (PageSize - TDozBPlusInnerPage::kItemStart - 2) / 2 - 2 - 4;
  return std::max(std::min(leaf, inner), 0);
}

int32_t TDozBPlusTree::PageSizeFor(uint16_t, int32_t MaxKeySize, int32_t) {
  for (int32_t p = 4096; p <= kMaxPageSize; p *= 2)
    if (MaxItemSize(p) >= MaxKeySize) return p;
  return 0;
}

int32_t TDozBPlusTree::RequirePageSize(int32_t MaxKeySize, const String& IndexName) {
  const int32_t p = PageSizeFor(kVersion, MaxKeySize, 0);
  if (p == 0) RaiseEngineError(kErrIndexDataTooLarge, IndexName);
  return p;
}

int32_t TDozBPlusTree::PlanSplit(bool Leaf, const std::vector<int32_t>& Sizes, int32_t PageSize) {
  const auto n = static_cast<int32_t>(Sizes.size());
  std::vector<int64_t> before(static_cast<size_t>(n) + 1, 0);  // bytes of items 0 .. i - 1
  for (int32_t i = 0; i < n; ++i) before[i + 1] = before[i] + Sizes[i];
  const int64_t start = Leaf ? TDozBPlusLeafPage::kItemStart : TDozBPlusInnerPage::kItemStart;
  const auto used = [&](int32_t from, int32_t to) {  // a page holding items from .. to - 1
    return start + (before[to] - before[from]) + 2 * (to - from) + 2;
  };
  // A leaf keeps items 0 .. t - 1 and its new right sibling t .. n - 1; an inner page keeps
  // 0 .. t - 1, item t moves up, t + 1 .. n - 1 go right (both halves keep a separator).
  int32_t best = -1;
  int64_t bestUse = 0;
  for (int32_t t = 1; t <= (Leaf ? n - 1 : n - 2); ++t) {
    const int64_t left = used(0, t);
    const int64_t right = Leaf ? used(t, n) : used(t + 1, n);
    if (left > PageSize || right > PageSize) continue;
    if (best < 0 || std::max(left, right) < bestUse) {
      best = t;
      bestUse = std::max(left, right);
    }
  }
  return best;
}

std::vector<int32_t> TDozBPlusTree::SizesWith(TDozBPlusPage& Page, int32_t P, int32_t ItemSize) {
  const int32_t n = Page.Count();
  if (P < 0 || P > n) TDozBPlusPage::RaiseDamaged(Page.PageSite());
  std::vector<int32_t> sizes;
  sizes.reserve(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; ++i) {
    if (i == P) sizes.push_back(ItemSize);
    int32_t size = 0;
    Page.ItemAddress(i, size);
    sizes.push_back(size);
  }
  if (P == n) sizes.push_back(ItemSize);
  return sizes;
}

int32_t TDozBPlusTree::SeparatorKeySize(bool Leaf, int32_t ItemSize) const {
  return ItemSize - (Leaf ? FValueSize : 4);
}

bool TDozBPlusTree::SplitsCanHold(int32_t L, int32_t P, int32_t ItemSize) {
  // Walks up the path deciding every split as InsertAt will, without changing anything: each
  // level's plan depends only on that page's present item sizes, the position and the size.
  const int32_t pageSize = PageSize();
  for (;;) {
    TDozBPlusPage& page = Level(L);
    if (page.FreeSpace() >= ItemSize + 2) return true;
    const std::vector<int32_t> sizes = SizesWith(page, P, ItemSize);
    const int32_t t = PlanSplit(page.IsLeaf(), sizes, pageSize);
    if (t < 0) return false;
    const int32_t keySize = SeparatorKeySize(page.IsLeaf(), sizes[t]);
    if (keySize < 0) TDozBPlusPage::RaiseDamaged(page.PageSite());
    ItemSize = keySize + 4;
    // A root split puts the separator into a new, empty inner page.
    if (L == 0) return TDozBPlusInnerPage::kItemStart + ItemSize + 2 + 2 <= pageSize;
    P = FPositions[L - 1];
    --L;
  }
}

void TDozBPlusTree::InsertAt(int32_t L, int32_t P, const uint8_t* Item, int32_t ItemSize) {
  const int32_t pageSize = PageSize();
  std::vector<uint8_t> separatorItem;  // the item a split hands up to the level above
  for (;;) {
    TDozBPlusPage& page = Level(L);
    const bool leaf = page.IsLeaf();
    const int32_t itemSize = ItemSize;
    const int32_t keySize = SeparatorKeySize(leaf, itemSize);
    if (page.FreeSpace() >= itemSize + 2) {
      page.InsertKey(P, Item, Item + keySize, keySize);
      return;
    }
    // The page's items with the new one, split where both halves fit best. The items go to
    // buffers the tree keeps from split to split (the first count of them), so that a split
    // allocates nothing once they have grown.
    std::vector<std::vector<uint8_t>>& items = FSplitItems;
    std::vector<int32_t>& sizes = FSplitSizes;
    const int32_t n = page.Count();
    const size_t count = static_cast<size_t>(n) + 1;
    if (items.size() < count) items.resize(count);
    sizes.clear();
    for (int32_t i = 0, k = 0; i <= n; ++i) {
      if (i == P) items[static_cast<size_t>(k++)].assign(Item, Item + itemSize);
      if (i == n) break;
      int32_t size = 0;
      const uint8_t* bytes = page.ItemAddress(i, size);
      items[static_cast<size_t>(k++)].assign(bytes, bytes + size);
    }
    for (size_t k = 0; k < count; ++k) sizes.push_back(static_cast<int32_t>(items[k].size()));
    const int32_t t = PlanSplit(leaf, sizes, pageSize);
    if (t < 0) RaiseEngineError(kErrItemTooLarge);  // SplitsCanHold refused it before
    if (L == 0) {
      const int32_t rootNo = AllocatePage();
      auto root = std::make_unique<TDozBPlusInnerPage>(FStorage->CreatePageSite(), &FOnIsLess,
                                                       FIsLessParam);
      root->CreatePage(rootNo);
      root->SetChildPageNo(FPages[0]->PageNo());
      FPages.insert(FPages.begin(), std::move(root));
      FPositions.insert(FPositions.begin(), 0);
      WriteHeight(static_cast<int32_t>(FPages.size()));
      WriteHeader(kHdrRoot, rootNo);
      L = 1;
    }
    TDozBPlusPage& half = Level(L);
    const int32_t rightNo = AllocatePage();
    const std::vector<uint8_t>& middle = items[static_cast<size_t>(t)];
    const int32_t separatorSize = SeparatorKeySize(leaf, static_cast<int32_t>(middle.size()));
    std::vector<uint8_t> separator(middle.begin(), middle.begin() + separatorSize);
    FWorkPageSite->InitPage(rightNo);
    if (leaf) {
      auto& left = static_cast<TDozBPlusLeafPage&>(half);
      const int32_t oldNext = left.NextPage();
      if (oldNext != 0) CheckPageNo(oldNext, left.PageSite());
      left.WriteItems(*FWorkPageSite, items, t, count);
      FWorkPageSite->WriteInt32(TDozBPlusLeafPage::kPrevLeaf, left.PageNo());
      FWorkPageSite->WriteInt32(TDozBPlusLeafPage::kNextLeaf, oldNext);
      FWorkPageSite->UnloadPage();
      left.WriteItems(left.PageSite(), items, 0, static_cast<size_t>(t));
      if (oldNext != 0) left.SetPrevPageOf(oldNext, rightNo);
      left.SetNextPage(rightNo);
    } else {
      // The middle separator moves up; its child becomes the right page's child 0.
      FWorkPageSite->WriteInt32(0, TdwMemory::ReadInt32(middle.data(), separatorSize));
      half.WriteItems(*FWorkPageSite, items, static_cast<size_t>(t) + 1, count);
      FWorkPageSite->UnloadPage();
      half.WriteItems(half.PageSite(), items, 0, static_cast<size_t>(t));
    }
    const TPageNoBytes child(rightNo);
    separator.insert(separator.end(), child.Bytes, child.Bytes + 4);
    separatorItem = std::move(separator);
    Item = separatorItem.data();
    ItemSize = static_cast<int32_t>(separatorItem.size());
    P = FPositions[L - 1];
    --L;
  }
}

bool TDozBPlusTree::Insert(const void* Item, int32_t ItemSize) {
  RequireOpen();
  if (ItemSize < FValueSize || ItemSize > MaxItemSize(PageSize()))
    RaiseEngineError(kErrItemTooLarge);
  const auto* bytes = static_cast<const uint8_t*>(Item);
  const int32_t keySize = ItemSize - FValueSize;
  if (Height() == 0) {
    FreePages();
    const int32_t pageNo = AllocatePage();
    FPages.resize(1);
    FPositions.resize(1);
    TDozBPlusPage& leaf = Level(0);
    leaf.CreatePage(pageNo);
    WriteHeight(1);
    WriteHeader(kHdrRoot, pageNo);
    leaf.InsertKey(0, bytes, bytes + keySize, keySize);
  } else {
    Descend(Item, ItemSize);
    const int32_t L = static_cast<int32_t>(FPages.size()) - 1;
    const int32_t P = Leaf().UpperBound(Item, ItemSize);
    // Refused before anything changes: only items of a damaged or foreign file can be too
    // large for the splits.
    if (!SplitsCanHold(L, P, ItemSize)) RaiseEngineError(kErrItemTooLarge);
    const uint64_t checked = CheckedLevels();
    InsertAt(L, P, bytes, ItemSize);
    WriteHeader(kHdrItemCount, ReadHeader(kHdrItemCount) + 1);
    KeepLevelsChecked(checked, L + 1);
    return true;
  }
  WriteHeader(kHdrItemCount, ReadHeader(kHdrItemCount) + 1);
  return true;
}

uint64_t TDozBPlusTree::CheckedLevels() const {
  uint64_t mask = 0;
  for (size_t L = 0; L < FPages.size() && L < 64; ++L)
    if (FPages[L] && FPages[L]->CheckedAsIs()) mask |= uint64_t{1} << L;
  return mask;
}

void TDozBPlusTree::KeepLevelsChecked(uint64_t Mask, int32_t HeightBefore) {
  // A new root moved every level down one: their pages are checked again when next loaded.
  if (static_cast<int32_t>(FPages.size()) != HeightBefore) return;
  for (size_t L = 0; L < FPages.size() && L < 64; ++L)
    if ((Mask >> L) & 1) FPages[L]->KeepChecked();
}

int32_t TDozBPlusTree::BulkLoad(const TDozTreeItemSource& Source, bool& Refused, bool Sorted) {
  RequireOpen();
  Refused = false;
  if (Height() != 0) throw Exception(String(u"B+ tree bulk load into a tree that holds items"));
  FreePages();
  const int32_t pageSize = PageSize();
  const int32_t maxItem = MaxItemSize(pageSize);
  // The pages of the level below and the key each begins with (its separator in the parent).
  struct TChild {
    int32_t PageNo;
    std::vector<uint8_t> Key;
  };
  std::vector<TChild> children;
  TDozBPlusLeafPage leaf(FStorage->CreatePageSite(), &FOnIsLess, FIsLessParam, FValueSize);
  std::vector<uint8_t> previous;
  int32_t stored = 0, used = 0, onPage = 0;
  int32_t itemsEnd = 0;  // where the leaf's items end
  const void* item = nullptr;
  int32_t size = 0;
  // A leaf's items and their end offsets are laid out here at the offsets they take in its page,
  // and written to the page in two copies when it is full: each write to a page marks it changed.
  std::vector<uint8_t> image(static_cast<size_t>(pageSize), 0);
  const auto writeLeaf = [&] {
    if (onPage == 0) return;
    TDozStoragePageSite& site = leaf.PageSite();
    site.CopyFrom(image.data(), TDozBPlusLeafPage::kItemStart, itemsEnd - TDozBPlusLeafPage::kItemStart,
                  TDozBPlusLeafPage::kItemStart);
    const int32_t slots = pageSize - 2 - 2 * onPage;  // the last item's end offset, then the count
    site.CopyFrom(image.data(), slots, pageSize - slots, slots);
  };
  // Leaves are filled in order and chained as they are made; an item goes after the leaf's last
  // one with its end offset, as WriteItems lays items out, not through the insert's room-making.
  while (Source(item, size)) {
    const auto* bytes = static_cast<const uint8_t*>(item);
    if (size < FValueSize || size > maxItem ||
        (!Sorted && stored > 0 &&
         IsLess(bytes, size, previous.data(), static_cast<int32_t>(previous.size())))) {
      Refused = true;
      break;
    }
    const int32_t keySize = size - FValueSize;
    if (stored == 0 || used + size + 2 > pageSize) {
      writeLeaf();
      const int32_t pageNo = AllocatePage();
      const int32_t before = stored == 0 ? 0 : leaf.PageNo();
      if (before != 0) leaf.SetNextPage(pageNo);
      leaf.CreatePage(pageNo);
      leaf.SetPrevPage(before);
      children.push_back({pageNo, std::vector<uint8_t>(bytes, bytes + keySize)});
      used = TDozBPlusLeafPage::kItemStart + 2;
      itemsEnd = TDozBPlusLeafPage::kItemStart;
      onPage = 0;
    }
    std::memcpy(image.data() + itemsEnd, bytes, static_cast<size_t>(size));
    itemsEnd += size;
    TdwMemory::WriteUInt16(image.data(), pageSize - 2 - 2 * (onPage + 1), static_cast<uint16_t>(itemsEnd));
    TdwMemory::WriteUInt16(image.data(), pageSize - 2, static_cast<uint16_t>(onPage + 1));
    used += size + 2;
    ++onPage;
    ++stored;
    if (!Sorted) previous.assign(bytes, bytes + size);
  }
  writeLeaf();
  leaf.UnloadPage();
  if (stored == 0) return 0;
  // Each inner level: pages filled in order with the pages below as children, every page with
  // two children at least (a last page left with one takes the last child of the one before).
  int32_t height = 1;
  TDozBPlusInnerPage inner(FStorage->CreatePageSite(), &FOnIsLess, FIsLessParam);
  while (children.size() > 1) {
    std::vector<size_t> starts;  // the first child of each page
    int32_t innerUsed = pageSize + 1;
    for (size_t c = 0; c < children.size(); ++c) {
      const auto itemSize = static_cast<int32_t>(children[c].Key.size()) + 4;
      if (innerUsed + itemSize + 2 > pageSize) {
        starts.push_back(c);
        innerUsed = TDozBPlusInnerPage::kItemStart + 2;
      } else {
        innerUsed += itemSize + 2;
      }
    }
    if (starts.size() > 1 && starts.back() == children.size() - 1) --starts.back();
    std::vector<TChild> parents;
    for (size_t p = 0; p < starts.size(); ++p) {
      const size_t from = starts[p], to = p + 1 < starts.size() ? starts[p + 1] : children.size();
      const int32_t pageNo = AllocatePage();
      inner.CreatePage(pageNo);
      inner.SetChildPageNo(children[from].PageNo);
      for (size_t c = from + 1; c < to; ++c) {
        const TPageNoBytes child(children[c].PageNo);
        inner.InsertKey(static_cast<int32_t>(c - from - 1), children[c].Key.data(), child.Bytes,
                        static_cast<int32_t>(children[c].Key.size()));
      }
      parents.push_back({pageNo, std::move(children[from].Key)});
    }
    children = std::move(parents);
    ++height;
  }
  inner.UnloadPage();
  WriteHeight(height);
  WriteHeader(kHdrRoot, children.front().PageNo);
  WriteHeader(kHdrItemCount, stored);
  return stored;
}

// ---- deletion ----

bool TDozBPlusTree::Delete(const void* Item) {
  RequireOpen();
  if (Height() == 0) return false;
  const int32_t h = LocateItem(Item);
  if (h < 0) return false;
  TDozBPlusLeafPage& leaf = Leaf();
  const uint64_t checked = CheckedLevels();
  leaf.DeleteKey(h - 1);
  const bool merge = leaf.Fill() < kLeafMergeFill;
  if (merge) Rebalance(static_cast<int32_t>(FPages.size()) - 1);
  WriteHeader(kHdrItemCount, ReadHeader(kHdrItemCount) - 1);
  // (A rebalance may free pages the path held: they are checked again when next loaded.)
  if (!merge) KeepLevelsChecked(checked, static_cast<int32_t>(FPages.size()));
  return true;
}

void TDozBPlusTree::Rebalance(int32_t L) {
  if (L == 0) {
    if (Level(0).Count() > 0) return;
    const int32_t rootNo = FPages[0]->PageNo();
    FPages.erase(FPages.begin());
    FPositions.erase(FPositions.begin());
    WriteHeight(static_cast<int32_t>(FPages.size()));
    WriteHeader(kHdrRoot, FPages.empty() ? 0 : FPages[0]->PageNo());
    ReleasePage(rootNo);
    return;
  }
  TDozBPlusInnerPage& parent = Inner(L - 1);
  const int32_t j = parent.ChildPosition(Level(L).PageNo());
  if (j < 0) TDozBPlusPage::RaiseDamaged(parent.PageSite());
  bool merged = false;
  if (j < parent.Count()) merged = MergeChildren(L, j);
  // Pages too full to merge stay underfilled; items are never moved between siblings.
  if (!merged && j > 0) MergeChildren(L, j - 1);
}

bool TDozBPlusTree::MergeChildren(int32_t L, int32_t A) {
  TDozBPlusInnerPage& parent = Inner(L - 1);
  const int32_t leftNo = parent.GetChildPageNo(A);
  const int32_t rightNo = parent.GetChildPageNo(A + 1);
  CheckPageNo(leftNo, parent.PageSite());
  CheckPageNo(rightNo, parent.PageSite());
  if (leftNo == rightNo) TDozBPlusPage::RaiseDamaged(parent.PageSite());
  TDozBPlusPage& page = Level(L);
  page.LoadPage(leftNo);
  FWorkPageSite->LoadPage(rightNo);
  page.CheckSlots(*FWorkPageSite);
  const int32_t separatorSize = parent.GetKeySize(A);
  if (!page.CanMerge(separatorSize, *FWorkPageSite)) {
    FWorkPageSite->UnloadPage();
    return false;
  }
  if (!page.IsLeaf()) {
    // The separator comes down in front of the right page's items, with its child 0.
    const std::vector<uint8_t> separator = parent.KeyBytes(A);
    const TPageNoBytes child(FWorkPageSite->ReadInt32(0));
    page.InsertKey(page.Count(), separator.data(), child.Bytes, separatorSize);
  }
  page.AppendKeysFrom(*FWorkPageSite);
  FWorkPageSite->UnloadPage();
  if (page.IsLeaf()) {
    // Keeps the chain whole in both directions: the page after the right one now follows
    // the left one.
    auto& leaf = static_cast<TDozBPlusLeafPage&>(page);
    const int32_t next = leaf.NextPage();
    if (next != 0) {
      CheckPageNo(next, leaf.PageSite());
      leaf.SetPrevPageOf(next, leftNo);
    }
  }
  ReleasePage(rightNo);
  parent.DeleteKey(A);
  FPositions[L - 1] = A;
  if (parent.Fill() < kInnerMergeFill) Rebalance(L - 1);
  return true;
}

// ---- navigation ----

int16_t TDozBPlusTree::CopyItem(TDozBPlusLeafPage& Leaf, int32_t KeyIndex, void* Dest,
                                int32_t DestSize) {
  ClearAfterItem(Dest, Leaf.GetItem(KeyIndex, Dest, DestSize), DestSize);
  return kTreeItemFound;
}

void TDozBPlusTree::ClearAfterItem(void* Dest, int32_t Copied, int32_t DestSize) {
  if (Copied < DestSize)
    std::memset(static_cast<uint8_t*>(Dest) + std::max(Copied, 0), 0,
                static_cast<size_t>(DestSize - std::max(Copied, 0)));
}

int16_t TDozBPlusTree::FindFirst(void* Item, int32_t MaxSize) {
  RequireOpen();
  if (Height() == 0) return kTreeNoItem;
  LoadRoot();
  DescendEdge(0, false);
  if (!SkipEmptyLeaves(true)) return kTreeNoItem;
  const int16_t result = CopyItem(Leaf(), 0, Item, MaxSize);
  RememberStep(0);
  return result;
}

int16_t TDozBPlusTree::FindLast(void* Item, int32_t MaxSize) {
  RequireOpen();
  if (Height() == 0) return kTreeNoItem;
  LoadRoot();
  DescendEdge(0, true);
  if (!SkipEmptyLeaves(false)) return kTreeNoItem;
  const int16_t result = CopyItem(Leaf(), Leaf().Count() - 1, Item, MaxSize);
  RememberStep(Leaf().Count() - 1);
  return result;
}

int16_t TDozBPlusTree::StepToNeighbour(const void* Item, bool Forward, void* Dest,
                                       int32_t DestSize) {
  // The walk's usual case, read straight from the remembered leaf: nothing of any file changed
  // since the step was answered, the path still ends on its leaf, and Item is the copy that
  // step handed out, byte for byte (RememberedEqualItem otherwise).
  if (FStepIndex < 0 || DestSize <= 0 || FPages.empty() || !FPages.back()) return -1;
  TDozBPlusPage& leaf = *FPages.back();
  const uint64_t change = PageContentsChangeCount();
  if (FStepChange != change || !leaf.IsLeaf()) return -1;
  TDozStoragePageSite& site = leaf.PageSite();
  if (!site.IsBound() || site.PageNo() != FStepLeaf) return -1;
  const int32_t n = leaf.Count();
  int32_t k = FStepIndex;
  if (k >= n) return -1;
  int32_t size = 0;
  const uint8_t* answered = leaf.ItemAddressIn(k, n, size);
  if (!(size > 0 && size <= FCallerItemSize && std::memcmp(answered, Item, size) == 0)) {
    k = RememberedEqualItem(Item);
    if (k < 0) return -1;
  }
  const int32_t neighbour = Forward ? k + 1 : k - 1;
  if (neighbour < 0 || neighbour >= n) return -1;
  // The answer goes into the caller's buffer (its bytes after the item's stay), so that the one
  // comparison below is the one CopyStep makes of what the caller hands back; the bytes it
  // overwrote are kept to put back when the step is not taken.
  const uint8_t* next = leaf.ItemAddressIn(neighbour, n, size);
  const auto count = static_cast<size_t>(std::clamp(size, 0, DestSize));
  auto* dest = static_cast<uint8_t*>(Dest);
  FStepCopy.assign(dest, dest + count);
  if (count > 0) std::memcpy(dest, next, count);
  // Items lie in order: the neighbour of an item equal to Item that lies strictly on the step's
  // side of Item is the answer. Equal neighbours (or a damaged page) leave it to the search.
  const bool after = Forward ? IsLess(Item, kTreeItemSizeUnknown, dest, kTreeItemSizeUnknown)
                             : IsLess(dest, kTreeItemSizeUnknown, Item, kTreeItemSizeUnknown);
  if (!after) {
    if (count > 0) std::memcpy(dest, FStepCopy.data(), count);
    return -1;
  }
  ClearAfterItem(Dest, static_cast<int32_t>(count), DestSize);
  FStepIndex = neighbour;  // the same leaf, and no page changed since the step it follows
  FStepChange = change;
  return kTreeItemFound;
}

int16_t TDozBPlusTree::FindNext(const void* Item, void* SuccItem, int32_t SuccSize) {
  RequireOpen();
  if (Height() == 0) return kTreeNoItem;
  // A walk steps to the next item of the leaf of its last answer with one comparison.
  if (StepToNeighbour(Item, true, SuccItem, SuccSize) == kTreeItemFound) return kTreeItemFound;
  int32_t h = StepAfterRemembered(Item);
  // StepAfterRemembered found Item sorting before item h itself: the step need not ask again.
  const bool ordered = h >= 0;
  if (h < 0) {
    // The item answered last, handed back, is in the tree: a search that misses it met damage
    // (a walk would end there as if at the end of the order).
    const bool answered = RememberedEqualItem(Item) >= 0;
    h = LocateItem(Item);
    if (h < 0 && answered) TDozBPlusPage::RaiseDamaged(Leaf().PageSite());
    if (h < 0) return kTreeNotInTree;
    if (h >= Leaf().Count()) {
      if (!NextLeaf() || !SkipEmptyLeaves(true)) return kTreeNoItem;
      h = 0;
    }
  }
  const int16_t result = CopyStep(Item, h, true, SuccItem, SuccSize, ordered);
  RememberStep(h);
  return result;
}

void TDozBPlusTree::RememberStep(int32_t KeyIndex) {
  FStepLeaf = Leaf().PageNo();
  FStepIndex = KeyIndex;
  FStepChange = PageContentsChangeCount();
}

int32_t TDozBPlusTree::RememberedEqualItem(const void* Item) {
  // Nothing of any file changed since the step was answered, and the path still ends on its
  // leaf: that leaf is as it was, checked when it was loaded.
  if (FStepIndex < 0 || FStepChange != PageContentsChangeCount()) return -1;
  if (FPages.empty() || !FPages.back() || !FPages.back()->IsLeaf()) return -1;
  TDozBPlusLeafPage& leaf = Leaf();
  if (!leaf.PageSite().IsBound() || leaf.PageNo() != FStepLeaf) return -1;
  const int32_t k = FStepIndex;
  if (k >= leaf.Count()) return -1;
  // Item must be the item answered (or equal to it). A walk hands back the copy it was
  // answered, byte for byte: that needs no comparison.
  int32_t size = 0;
  const uint8_t* answered = leaf.ItemAddress(k, size);
  const bool same = size > 0 && size <= FCallerItemSize && std::memcmp(answered, Item, size) == 0;
  if (!same && (leaf.ItemIsLess(k, Item, kTreeItemSizeUnknown) ||
                leaf.KeyIsLess(Item, kTreeItemSizeUnknown, k)))
    return -1;
  return k;
}

int32_t TDozBPlusTree::StepAfterRemembered(const void* Item) {
  const int32_t k = RememberedEqualItem(Item);
  if (k < 0) return -1;
  TDozBPlusLeafPage& leaf = Leaf();
  const int32_t n = leaf.Count();
  int32_t h = k + 1;
  while (h < n && !leaf.KeyIsLess(Item, kTreeItemSizeUnknown, h)) ++h;
  // At the leaf's end the equal items may go on in the next leaf: the search decides.
  return h < n ? h : -1;
}

int32_t TDozBPlusTree::StepBeforeRemembered(const void* Item) {
  const int32_t k = RememberedEqualItem(Item);
  if (k < 0) return -1;
  TDozBPlusLeafPage& leaf = Leaf();
  int32_t h = k;
  while (h > 0 && !leaf.ItemIsLess(h - 1, Item, kTreeItemSizeUnknown)) --h;
  // At the leaf's start the equal items may go on in the previous leaf: the search decides.
  return h > 0 ? h - 1 : -1;
}

int16_t TDozBPlusTree::FindPrev(const void* Item, void* PrevItem, int32_t PrevSize) {
  RequireOpen();
  if (Height() == 0) return kTreeNoItem;
  if (StepToNeighbour(Item, false, PrevItem, PrevSize) == kTreeItemFound) return kTreeItemFound;
  // A backward walk steps on from the leaf of its last answer, as a forward one does.
  const int32_t remembered = StepBeforeRemembered(Item);
  if (remembered >= 0) {
    // StepBeforeRemembered found item `remembered` sorting before Item itself.
    const int16_t result = CopyStep(Item, remembered, false, PrevItem, PrevSize, true);
    RememberStep(remembered);
    return result;
  }
  const bool answered = RememberedEqualItem(Item) >= 0;
  const int32_t h = LocateItem(Item);
  if (h < 0 && answered) TDozBPlusPage::RaiseDamaged(Leaf().PageSite());
  if (h < 0) return kTreeNotInTree;
  // Items equal to Item lie before the one LocateItem found: the answer is the last item before
  // them all, as FindNext answers the first one after them (otherwise a backward walk would
  // answer an equal item for ever).
  int32_t k = h - 1;
  for (;;) {
    while (k > 0 && !Leaf().ItemIsLess(k - 1, Item, kTreeItemSizeUnknown)) --k;
    if (k > 0) {
      const int16_t result = CopyStep(Item, k - 1, false, PrevItem, PrevSize);
      RememberStep(k - 1);
      return result;
    }
    if (!PrevLeaf() || !SkipEmptyLeaves(false)) return kTreeNoItem;
    k = Leaf().Count();
  }
}

int16_t TDozBPlusTree::CopyStep(const void* Item, int32_t KeyIndex, bool Forward, void* Dest,
                                int32_t DestSize, bool Ordered) {
  // A damaged page must not hand a walk an item behind the one it came from: FindNext answers
  // an item after Item (equal items lie before the one LocateItem found), FindPrev one before
  // it; otherwise the walk could run in a circle for ever.
  TDozBPlusLeafPage& leaf = Leaf();
  const bool inOrder = Ordered || (Forward ? leaf.KeyIsLess(Item, kTreeItemSizeUnknown, KeyIndex)
                                           : leaf.ItemIsLess(KeyIndex, Item, kTreeItemSizeUnknown));
  if (!inOrder) TDozBPlusPage::RaiseDamaged(leaf.PageSite());
  const int16_t result = CopyItem(leaf, KeyIndex, Dest, DestSize);
  // The copy is what the caller hands back for the next step, read as an item of unknown size:
  // it must lie on the same side of Item. A damaged item longer than that reading comes back as
  // an item equal to Item, and a walk would answer it for ever.
  if (Forward ? !IsLess(Item, kTreeItemSizeUnknown, Dest, kTreeItemSizeUnknown)
              : !IsLess(Dest, kTreeItemSizeUnknown, Item, kTreeItemSizeUnknown))
    TDozBPlusPage::RaiseDamaged(leaf.PageSite());
  return result;
}

int16_t TDozBPlusTree::Find(const void* Item, void* FoundItem, int32_t FoundSize) {
  RequireOpen();
  if (Height() == 0) return kTreeNoItem;
  Descend(Item, kTreeItemSizeUnknown);
  const int32_t h = Leaf().UpperBound(Item, kTreeItemSizeUnknown);
  if (h > 0 && !Leaf().ItemIsLess(h - 1, Item, kTreeItemSizeUnknown)) {
    ClearAfterItem(FoundItem, Leaf().GetKey(h - 1, FoundItem, FoundSize), FoundSize);
    return kTreeItemFound;
  }
  if (h == 0) {
    if (StepBackToEqual(Item)) {
      ClearAfterItem(FoundItem, Leaf().GetKey(Leaf().Count() - 1, FoundItem, FoundSize), FoundSize);
      return kTreeItemFound;
    }
    Descend(Item, kTreeItemSizeUnknown);  // back to the leaf the item would go to
  }
  if (h < Leaf().Count()) {
    ClearAfterItem(FoundItem, Leaf().GetKey(h, FoundItem, FoundSize), FoundSize);
    return kTreeItemFound;
  }
  if (!NextLeaf() || !SkipEmptyLeaves(true)) return kTreeNoItem;
  ClearAfterItem(FoundItem, Leaf().GetKey(0, FoundItem, FoundSize), FoundSize);
  return kTreeItemFound;
}

int32_t TDozBPlusTree::CalcItemSequenceNo(const void* Item) {
  RequireOpen();
  if (Height() == 0) return 0;
  LoadRoot();
  DescendEdge(0, false);
  int32_t counter = 1;
  // Leaves are visited through their parents, as every walk does; a walk longer than the file
  // has pages runs in a circle.
  int32_t budget = TreePageCount();
  do {
    if (--budget < 0) TDozBPlusPage::RaiseDamaged(Leaf().PageSite());
    TDozBPlusLeafPage& leaf = Leaf();
    const int32_t n = leaf.Count();
    for (int32_t j = 0; j < n; ++j, ++counter)
      if (!leaf.ItemIsLess(j, Item, kTreeItemSizeUnknown))
        return leaf.KeyIsLess(Item, kTreeItemSizeUnknown, j) ? 0 : counter;
  } while (NextLeaf());
  return 0;
}

int32_t TDozBPlusTree::KeyPosition(const void* Item) {
  RequireOpen();
  if (Height() == 0) return 0;
  const int32_t h = LocateItem(Item);
  if (h < 0) return 0;
  // The path ends on the leaf of the item; the leaves before it hang below the children left
  // of the path.
  int64_t before = h - 1;
  int64_t budget = TreePageCount();
  for (int32_t L = 0; L + 1 < static_cast<int32_t>(FPages.size()); ++L) {
    TDozBPlusInnerPage& inner = Inner(L);
    for (int32_t c = 0; c < FPositions[L]; ++c)
      before += SubtreeItems(L + 1, inner.GetChildPageNo(c), inner.PageSite(), budget);
  }
  return static_cast<int32_t>(std::min<int64_t>(before + 1, INT32_MAX));
}

int64_t TDozBPlusTree::SubtreeItems(int32_t L, int32_t PageNo, TDozStoragePageSite& Referrer,
                                    int64_t& Budget) {
  CheckPageNo(PageNo, Referrer);
  if (--Budget < 0) TDozBPlusPage::RaiseDamaged(Referrer);
  TDozStoragePageSite& site = *FWorkPageSite;
  site.LoadPage(PageNo);
  if (L + 1 == static_cast<int32_t>(FPages.size())) {
    const int64_t n = TDozBPlusPage::CountOf(site, TDozBPlusLeafPage::kItemStart);
    site.UnloadPage();
    return n;
  }
  // The children are read before the work site moves on to them.
  constexpr int32_t start = TDozBPlusInnerPage::kItemStart;
  const int32_t n = TDozBPlusPage::CountOf(site, start);
  std::vector<int32_t> children(static_cast<size_t>(n) + 1);
  children[0] = site.ReadInt32(0);
  CheckPageNo(children[0], site);
  for (int32_t i = 1, previous = start; i <= n; ++i) {
    const int32_t end = TDozBPlusPage::EndOf(site, start, i, n);
    // Every separator carries its child number.
    if (end - previous < 4) TDozBPlusPage::RaiseDamaged(site);
    previous = end;
    children[static_cast<size_t>(i)] = site.ReadInt32(end - 4);
    CheckPageNo(children[static_cast<size_t>(i)], site);
  }
  site.UnloadPage();
  int64_t total = 0;
  for (int32_t child : children) total += SubtreeItems(L + 1, child, Referrer, Budget);
  return total;
}

void TDozBPlusTree::Check(int32_t& ItemCount, int32_t& WrongSortCount) {
  RequireOpen();
  ItemCount = 0;
  WrongSortCount = 0;
  if (Height() == 0) return;
  LoadRoot();
  DescendEdge(0, false);
  std::vector<uint8_t> previous;  // the last item of the previous leaf
  bool havePrevious = false;
  // An item as a caller hands it back: copied out, followed by zeros, its size unknown.
  std::vector<uint8_t> handed(static_cast<size_t>(MaxItemSize(PageSize())), 0);
  size_t handedUsed = 0;
  int32_t previousLeaf = 0;
  int32_t budget = TreePageCount();
  do {
    TDozBPlusLeafPage& leaf = Leaf();
    if (--budget < 0) TDozBPlusPage::RaiseDamaged(leaf.PageSite());
    // The chain links both ways exactly as the parents order the leaves.
    if (leaf.PrevPage() != previousLeaf) TDozBPlusPage::RaiseDamaged(leaf.PageSite());
    if (previousLeaf != 0) {
      FWorkPageSite->LoadPage(previousLeaf);
      const int32_t next = FWorkPageSite->ReadInt32(TDozBPlusLeafPage::kNextLeaf);
      FWorkPageSite->UnloadPage();
      if (next != leaf.PageNo()) TDozBPlusPage::RaiseDamaged(leaf.PageSite());
    }
    previousLeaf = leaf.PageNo();
    const int32_t n = leaf.Count();
    for (int32_t j = 0; j < n; ++j) {
      ++ItemCount;
      int32_t size = 0;
      const uint8_t* item = leaf.ItemAddress(j, size);
      if (j == 0) {
        if (havePrevious &&
            !IsLess(previous.data(), static_cast<int32_t>(previous.size()), item, size))
          ++WrongSortCount;
      } else if (!leaf.ItemIsLess(j - 1, item, size)) {
        ++WrongSortCount;
      }
      // An item outside its separators' range is out of place: a search cannot reach it.
      if (!WithinSeparators(item, size)) ++WrongSortCount;
      // So is one that, handed back by a walk, compares unlike itself (a length inside it
      // damaged): the walk's next step would not find it again.
      std::fill_n(handed.begin(), handedUsed, uint8_t{0});
      handedUsed = std::min(handed.size(), static_cast<size_t>(std::max(size, 0)));
      std::copy_n(item, handedUsed, handed.begin());
      if (IsLess(handed.data(), kTreeItemSizeUnknown, item, size) ||
          IsLess(item, size, handed.data(), kTreeItemSizeUnknown))
        ++WrongSortCount;
      if (j == n - 1) {
        previous.assign(item, item + size);
        havePrevious = true;
      }
    }
  } while (NextLeaf());
  if (Leaf().NextPage() != 0) TDozBPlusPage::RaiseDamaged(Leaf().PageSite());
}

bool TDozBPlusTree::WithinSeparators(const uint8_t* Item, int32_t Size) {
  // Equal items may lie on both sides of a separator equal to them.
  for (int32_t L = 0; L + 1 < static_cast<int32_t>(FPages.size()); ++L) {
    TDozBPlusInnerPage& inner = Inner(L);
    const int32_t p = FPositions[L];
    if (p > 0 && inner.KeyIsLess(Item, Size, p - 1)) return false;
    if (p < inner.Count() && inner.ItemIsLess(p, Item, Size)) return false;
  }
  return true;
}

}  // namespace doz
