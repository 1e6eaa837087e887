#include "engine/foundation/DozSorter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"

namespace doz {

static_assert(std::is_trivially_copyable_v<SList>, "the sort state is saved as bytes");

namespace {

constexpr uint16_t kMaxSortedWideChars = 32766;  // 2 + 2n bytes must fit the 16-bit size

// The elements' blocks: each starts with the address of the block before it, then elements,
// each rounded up to the element's alignment. An element larger than a block gets one its size.
constexpr size_t kSortBlockBytes = 64 * 1024;
constexpr size_t kBlockHead = (sizeof(uint8_t*) + alignof(TDozSortElement) - 1) /
                              alignof(TDozSortElement) * alignof(TDozSortElement);

struct TChain {
  TDozSortElement* First = nullptr;
  TDozSortElement* Last = nullptr;
  void Append(TDozSortElement* e) {
    e->Rest = nullptr;
    if (Last)
      Last->Rest = e;
    else
      First = e;
    Last = e;
  }
};

// The order of two sort keys: their heads, then their bytes, then the shorter first; 0 when the
// keys are the same. Heads that differ differ where the keys' bytes first differ (the zeros after
// a shorter key order it first, as the shorter key goes first on a common start).
int CompareKeys(const TDozSortElement* X, const TDozSortElement* Y) {
  if (X->KeyHead != Y->KeyHead) return X->KeyHead < Y->KeyHead ? -1 : 1;
  const int c = std::memcmp(X->Inhalt + X->Size, Y->Inhalt + Y->Size,
                            std::min(X->KeySize, Y->KeySize));
  if (c != 0) return c;
  return X->KeySize == Y->KeySize ? 0 : X->KeySize < Y->KeySize ? -1 : 1;
}

// The sort's order of two elements: their sort keys where both have one and they differ,
// else the ordering function.
struct TElementOrder {
  const TCompareFunction& Less;
  void* Z;
  uint16_t Options;
  bool operator()(const TDozSortElement* X, const TDozSortElement* Y) const {
    if (X->KeySize > 0 && Y->KeySize > 0)
      if (const int c = CompareKeys(X, Y); c != 0) return c < 0;
    bool unique = false;
    return Less(X->Inhalt, Y->Inhalt, Z, Options, unique);
  }
};

// Sorts the N elements of A, using Tmp (N places) as scratch. The order is the one every stored
// sort relies on: deal the elements alternately (1, 3, 5, ... and 2, 4, 6, ...), sort both
// halves the same way, merge taking the second half's element only when it sorts before the
// first half's. Arrays rather than the chain keep the work off the elements' memory.
void SortRange(TDozSortElement** A, TDozSortElement** Tmp, size_t N, const TElementOrder& Less) {
  if (N < 2) return;
  const size_t n1 = (N + 1) / 2;
  for (size_t i = 0; i < N; ++i) Tmp[i % 2 == 0 ? i / 2 : n1 + i / 2] = A[i];
  SortRange(Tmp, A, n1, Less);
  SortRange(Tmp + n1, A + n1, N - n1, Less);
  size_t i = 0, j = n1, k = 0;
  while (i < n1 && j < N) {
    if (Less(Tmp[j], Tmp[i]))
      A[k++] = Tmp[j++];
    else
      A[k++] = Tmp[i++];
  }
  while (i < n1) A[k++] = Tmp[i++];
  while (j < N) A[k++] = Tmp[j++];
}

// Where every element carries a sort key and no two keys are the same, the keys alone order the
// elements and no two are equal: any sort then gives the one order the merge gives. They are
// sorted by their heads, and by their keys where heads meet (each as a (head, element) pair, in
// one block of memory); false (Items untouched) where a key is missing or two keys are the same.
bool SortByDistinctKeys(std::vector<TDozSortElement*>& Items) {
  std::vector<std::pair<uint64_t, TDozSortElement*>> heads;
  heads.reserve(Items.size());
  for (TDozSortElement* e : Items) {
    if (e->KeySize == 0) return false;
    heads.emplace_back(e->KeyHead, e);
  }
  std::sort(heads.begin(), heads.end(), [](const auto& X, const auto& Y) {
    return X.first != Y.first ? X.first < Y.first : CompareKeys(X.second, Y.second) < 0;
  });
  for (size_t i = 1; i < heads.size(); ++i)
    if (heads[i - 1].first == heads[i].first && CompareKeys(heads[i - 1].second, heads[i].second) == 0)
      return false;
  for (size_t i = 0; i < heads.size(); ++i) Items[i] = heads[i].second;
  return true;
}

// Sorts the chain linked by Rest; the result's first and last elements.
TChain MergeSort(TDozSortElement* head, const TCompareFunction& Less, void* Z, uint16_t Options) {
  std::vector<TDozSortElement*> items;
  for (TDozSortElement* e = head; e; e = e->Rest) items.push_back(e);
  const TElementOrder order{Less, Z, Options};
  // Elements that already come in strictly ascending order (no two of them equal) stay as they
  // are whatever the merge would deal: a run read in its sort order costs one pass.
  bool ascending = true;
  for (size_t i = 1; i < items.size() && ascending; ++i) ascending = order(items[i - 1], items[i]);
  if (!ascending && !SortByDistinctKeys(items)) {
    std::vector<TDozSortElement*> scratch(items.size());
    SortRange(items.data(), scratch.data(), items.size(), order);
  }
  TChain result;
  for (TDozSortElement* e : items) result.Append(e);
  return result;
}

}  // namespace

TDozSorter::TDozSorter(TDozStack* Stack) : FStack(Stack) {}

TDozSorter::~TDozSorter() {
  ClearSort();
}

void TDozSorter::InitSort() {
  if (FStack) {
    FStack->Push(&SortList, sizeof(SortList));
    FStack->Push(&SortVar, sizeof(SortVar));
    FStack->Push(&SortError, sizeof(SortError));
  } else {
    // Nothing can restore the previous sort: free its elements rather than lose them.
    ClearSort();
  }
  SortList = SList{};
  SortError = false;
  SortVar = &SortList;
}

void TDozSorter::ExitSort() {
  ClearSort();
  if (FStack) {
    FStack->Pop(&SortError, sizeof(SortError));
    FStack->Pop(&SortVar, sizeof(SortVar));
    FStack->Pop(&SortList, sizeof(SortList));
  }
}

void TDozSorter::ClearSort() {
  for (uint8_t* block = SortList.Block; block;) {
    uint8_t* before = nullptr;
    std::memcpy(&before, block, sizeof(before));
    TdwMemory::FreeMemory(block);
    block = before;
  }
  SortList = SList{};
  SortError = false;
}

TDozSortElement* TDozSorter::NewElement(uint16_t Size, uint16_t KeySize) {
  // The element, its bytes and its sort key lie together, one after the other in a block: no
  // allocation per entry, and the elements read in their order lie side by side.
  constexpr size_t align = alignof(TDozSortElement);
  const size_t bytes = (sizeof(TDozSortElement) + Size + KeySize + align - 1) / align * align;
  if (SortList.Block == nullptr || SortList.BlockFree < bytes) {
    const size_t blockBytes = std::max(kSortBlockBytes, kBlockHead + bytes);
    auto* block = static_cast<uint8_t*>(TdwMemory::AllocMemory(blockBytes, /*Init=*/false));
    std::memcpy(block, &SortList.Block, sizeof(SortList.Block));
    SortList.Block = block;
    SortList.BlockNext = block + kBlockHead;
    SortList.BlockFree = blockBytes - kBlockHead;
  }
  uint8_t* at = SortList.BlockNext;
  SortList.BlockNext += bytes;
  SortList.BlockFree -= bytes;
  auto* e = new (at) TDozSortElement;
  e->Inhalt = at + sizeof(TDozSortElement);
  e->Size = Size;
  e->KeySize = KeySize;
  return e;
}

void TDozSorter::AppendElement(TDozSortElement* Element) {
  if (SortList.Ende) {
    SortList.Ende->Rest = Element;
  } else {
    SortList.Anfang = Element;
    SortList.Aktuell = Element;
  }
  SortList.Ende = Element;
  if (SortList.LastInserted)
    SortList.LastInserted->Next = Element;
  else
    SortList.Start = Element;
  SortList.LastInserted = Element;
}

void TDozSorter::ToSort(const void* V, uint16_t Size) {
  ToSort(V, Size, nullptr, 0);
}

void TDozSorter::ToSort(const void* V, uint16_t Size, const void* Key, uint16_t KeySize) {
  TDozSortElement* e = NewElement(Size, KeySize);
  if (Size > 0) std::memcpy(e->Inhalt, V, Size);
  if (KeySize > 0) {
    std::memcpy(e->Inhalt + Size, Key, KeySize);
    const auto* bytes = static_cast<const uint8_t*>(Key);
    for (uint16_t i = 0; i < 8; ++i)
      e->KeyHead = (e->KeyHead << 8) | (i < KeySize ? bytes[i] : uint8_t{0});
  }
  AppendElement(e);
}

void TDozSorter::WStrToSort(std::u16string_view WStr) {
  CheckPrecondition(WStr.size() <= kMaxSortedWideChars, u"Text too long for the sorter");
  const uint16_t n = static_cast<uint16_t>(WStr.size());
  TDozSortElement* e = NewElement(static_cast<uint16_t>(2 * n + 2), 0);
  TdwMemory::WriteUInt16(e->Inhalt, 0, n);
  TdwMemory::Copy(WStr.data(), e->Inhalt + 2, 2 * static_cast<std::size_t>(n));
  AppendElement(e);
}

void TDozSorter::SortStart(uint16_t Options, const TCompareFunction& Less) {
  const TChain sorted = MergeSort(SortList.Anfang, Less, SortVar, Options);
  SortList.Anfang = sorted.First;
  SortList.Ende = sorted.Last;
  SortList.Aktuell = SortList.Anfang;
}

int32_t TDozSorter::FromSort(void* V) {
  TDozSortElement* e = SortList.Aktuell;
  if (!e) {
    SortError = true;
    return -1;
  }
  if (e->Size > 0) std::memcpy(V, e->Inhalt, e->Size);
  SortList.Aktuell = e->Rest;
  return e->Size;
}

void TDozSorter::WStrFromSort(String& WStr) {
  TDozSortElement* e = SortList.Aktuell;
  if (!e) {
    SortError = true;
    return;
  }
  // The stored count never reads beyond the element.
  const std::size_t room = e->Size >= 2 ? (e->Size - 2) / 2 : 0;
  const std::size_t n =
      e->Size >= 2 ? std::min<std::size_t>(TdwMemory::ReadUInt16(e->Inhalt, 0), room) : 0;
  WStr.assign(n, u'\0');
  if (n > 0) std::memcpy(WStr.data(), e->Inhalt + 2, 2 * n);
  SortList.Aktuell = e->Rest;
}

}  // namespace doz
