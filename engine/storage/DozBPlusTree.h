// DozBPlusTree: the B+ tree over items of variable length, the tree of level-6 index files with
// variable-size keys and of the B+ tree data file. All items live in leaf pages, chained left to
// right (and right to left); inner pages hold separator keys and child page numbers. Pages are
// slotted: items are packed from the front of the page, a table of 16-bit end offsets grows from
// the back, so items need no headers of their own.
//
// Stored format (little-endian; part of the index and data files, do not change):
//   tree header in page 0 at the owner's offset, 22 bytes:
//     +0 page count (pages 0 .. count - 1 exist), +4 height (16-bit, 0 = empty), +6 root page,
//     +10 first free page (0 = none), +14 page size, +18 item count
//   every tree page, n items, page size P:
//     P - 2: n;  P - 2 - 2i (i = 1 .. n): E(i), the end of item i - 1 (E(0) = the item start)
//   inner page: bytes 0..3 child 0, item j = separator key j + child j + 1 (4 bytes); item start 4
//   leaf page: bytes 0..3 previous leaf, 4..7 next leaf (0 = none), item j = the item; start 8
//   a released page (not the last one): bytes 0..3 the next free page.
//
// Safety: every item offset read from a page is checked against the page's slot table before it
// is used, so a damaged page raises EDozBPlusTreeDamaged (a page error) instead of reading or
// writing outside it; every copy into a caller's buffer is bounded by that buffer. A full page
// splits where both halves fit best, an inner page keeping a separator on each side, so the tree
// takes every item up to MaxItemSize in any order; a larger one is refused with engine error 79
// before anything changes. Not thread-safe: one tree object per thread. Sits on the page manager.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/DozPageMan.h"
#include "engine/storage/DozTreeBase.h"

namespace doz {

// A tree page (or the tree header) whose contents cannot be right. A page error: owners that
// catch EDozPageManager for unreadable pages catch this too.
class EDozBPlusTreeDamaged : public EDozPageManager {
 public:
  using EDozPageManager::EDozPageManager;
};

// The tree's comparison: the owner's direct one when it gave one, else the sized callback.
struct TDozBPlusLess {
  TVglSizedFun Sized;
  TVglDirect Direct;
  bool operator()(const void* X, int32_t XSize, const void* Y, int32_t YSize, const void* Z,
                  TStrCmpOptions Options, bool& Equal) const {
    return Direct.Fn != nullptr ? Direct.Fn(Direct.Context, X, Y, Z, Options, Equal)
                                : Sized(X, XSize, Y, YSize, Z, Options, Equal);
  }
};

// ---- page objects: one page site each, bound to one tree page at a time ----

class TDozBPlusPage {
 public:
  TDozBPlusPage(std::unique_ptr<TDozStoragePageSite> PageSite, const TDozBPlusLess* OnIsLess,
                const void* IsLessParameter, uint16_t ItemOffset, bool Leaf);
  virtual ~TDozBPlusPage();
  TDozBPlusPage(const TDozBPlusPage&) = delete;
  TDozBPlusPage& operator=(const TDozBPlusPage&) = delete;

  // -- binding --
  // Binds to PageNo (created when beyond the file's end) and formats it as an empty page.
  void CreatePage(int32_t PageNo);
  // Binds to PageNo and checks its whole slot table (CheckSlots), unless this object checked
  // that page last and its unit's bytes were neither read in again nor changed since.
  void LoadPage(int32_t PageNo);
  void UnloadPage();
  int32_t PageNo() const { return FStoragePage->PageNo(); }
  uint16_t ItemOffset() const { return FItemOffset; }
  TDozStoragePageSite& PageSite() { return *FStoragePage; }

  // -- the slot table, checked against the page (EDozBPlusTreeDamaged when impossible) --
  int32_t Count();
  // E(Index) for Index 0 .. Count.
  int32_t ItemEnd(int32_t Index);
  // Bytes between the items and the offset table.
  int32_t FreeSpace();
  // Used bytes (items, offsets, count) in percent of the page.
  int32_t Fill();

  // -- items --
  // Copies item KeyIndex, at most MaxItemSize bytes of it; answers the bytes copied.
  int32_t GetItem(int32_t KeyIndex, void* Item, int32_t MaxItemSize);
  // The address and size of item KeyIndex, checked to lie inside the page.
  const uint8_t* ItemAddress(int32_t KeyIndex, int32_t& Size);
  // The same on a page of Count items (as Count() answered it, the page unchanged since).
  const uint8_t* ItemAddressIn(int32_t KeyIndex, int32_t Count, int32_t& Size);
  // The same, on the page's bytes already in hand (KeyIndex within 0 .. Count - 1). Inline in
  // the tree's unit, for the tree's own use.
  inline const uint8_t* ItemInPage(const uint8_t* Page, int32_t PageSize, int32_t KeyIndex,
                                   int32_t Count, int32_t& Size);
  // The first item that Key (of KeySize bytes, or kTreeItemSizeUnknown) sorts before (Count
  // when none): equal items lie before it.
  int32_t UpperBound(const void* Key, int32_t KeySize);
  // True when item KeyIndex sorts before Key / Key sorts before item KeyIndex.
  bool ItemIsLess(int32_t KeyIndex, const void* Key, int32_t KeySize);
  bool KeyIsLess(const void* Key, int32_t KeySize, int32_t KeyIndex);
  // Removes item KeyIndex; later items and their end offsets move down.
  void DeleteKey(int32_t KeyIndex);
  // The key bytes of item KeyIndex (GetKeySize of them).
  std::vector<uint8_t> KeyBytes(int32_t KeyIndex);

  // Which of the two kinds the page is (not virtual: every step of a descent asks).
  bool IsLeaf() const { return FLeaf; }

  // -- the operations the two kinds of page define --
  // Stored size of an item with a key of KeySize bytes.
  virtual int32_t ItemSizeOf(int32_t KeySize) const = 0;
  virtual uint16_t GetKeySize(int32_t KeyIndex);
  // Moves items KeyIndex .. n - 1 into the page of PageSite (which this call formats); this
  // page keeps items 0 .. KeyIndex - 1.
  virtual void MoveKeysTo(TDozStoragePageSite& PageSite, int32_t KeyIndex);
  // Appends every item of the page of PageSite.
  virtual void AppendKeysFrom(TDozStoragePageSite& PageSite);
  // Formats the page of Site (this kind's item start) with Items From .. To - 1 as its items;
  // the bytes before the item start are left as they are.
  void WriteItems(TDozStoragePageSite& Site, const std::vector<std::vector<uint8_t>>& Items,
                  size_t From, size_t To);
  virtual bool CanInsert(int32_t KeySize) = 0;
  // Whether the page of PageSite and the parent's separator (inner pages) fit into this page.
  virtual bool CanMerge(int32_t ParentKeySize, TDozStoragePageSite& PageSite) = 0;
  virtual void InitializePage();
  // Inserts at KeyIndex the key (KeySize bytes) followed by Data (a child page number in an
  // inner page, the value part in a leaf). Raises engine error 79 when the page has no room.
  virtual void InsertKey(int32_t KeyIndex, const void* Key, const void* Data, int32_t KeySize) = 0;

  // Whether the page is the one LoadPage checked last, its unit unchanged since.
  bool CheckedAsIs() const;
  // After the tree's own writes, which keep every slot table sound (each checks what it moves):
  // the page, when still the one LoadPage checked last, counts as checked at its unit's new stamp.
  void KeepChecked();
  // What the page is checked as, in its unit's note (TDozStoragePageSite::NoteSound).
  uint32_t SoundKind() const;
  // Checks the slot table of the page of Site as one of this kind: the count, and every item
  // lying after the one before it, at least MinItemSize long, before the offset table. Raises
  // EDozBPlusTreeDamaged.
  void CheckSlots(TDozStoragePageSite& Site);
  // Smallest size of a sound item (an inner page's item ends with its child number).
  virtual int32_t MinItemSize() const = 0;
  // Slot-table reads of any page with this kind's item start (the sibling in a work site).
  static int32_t CountOf(TDozStoragePageSite& Site, int32_t ItemStart);
  static int32_t EndOf(TDozStoragePageSite& Site, int32_t ItemStart, int32_t Index, int32_t Count);
  [[noreturn]] static void RaiseDamaged(TDozStoragePageSite& Site);

 protected:
  // The byte range [Start, Last) of items From .. n - 1 (From may be n); answers n.
  int32_t TailRange(int32_t From, int32_t& Start, int32_t& Last);
  // Opens a gap of Size bytes at item KeyIndex and shifts the end offsets; answers its offset.
  int32_t MakeRoom(int32_t KeyIndex, int32_t Size);
  // Inline: every probe of a search goes through it.
  bool Less(const void* X, int32_t XSize, const void* Y, int32_t YSize) {
    bool equal = false;
    return (*FOnIsLess)(X, XSize, Y, YSize, FIsLessParameter, TStrCmpOptions{}, equal);
  }

  const TDozBPlusLess* FOnIsLess;  // the tree's comparison
  const void* FIsLessParameter;
  std::unique_ptr<TDozStoragePageSite> FStoragePage;
  uint16_t FItemOffset;  // where the first item starts
  bool FLeaf;            // a leaf page, else an inner page
  // The page LoadPage checked last and the stamp of its unit's bytes then.
  int32_t FCheckedPageNo = -1;
  uint64_t FCheckedStamp = 0;
};

class TDozBPlusInnerPage : public TDozBPlusPage {
 public:
  static constexpr uint16_t kItemStart = 4;  // stored format
  TDozBPlusInnerPage(std::unique_ptr<TDozStoragePageSite> PageSite, const TDozBPlusLess* OnIsLess,
                     const void* IsLessParameter);

  // Child KeyIndex (0 .. Count): the 32-bit number ending at E(KeyIndex).
  int32_t GetChildPageNo(int32_t KeyIndex);
  // Writes child 0.
  void SetChildPageNo(int32_t PageNo);
  // The child to descend into for Key (the upper bound's child).
  int32_t FindFollowUpPage(const void* Key, int32_t KeySize);
  // The position of child PageNo, -1 when it is no child of this page.
  int32_t ChildPosition(int32_t PageNo);

  int32_t MinItemSize() const override { return 4; }
  int32_t ItemSizeOf(int32_t KeySize) const override { return KeySize + 4; }
  uint16_t GetKeySize(int32_t KeyIndex) override;
  void MoveKeysTo(TDozStoragePageSite& PageSite, int32_t KeyIndex) override;
  bool CanInsert(int32_t KeySize) override;
  bool CanMerge(int32_t ParentKeySize, TDozStoragePageSite& PageSite) override;
  void InsertKey(int32_t KeyIndex, const void* Key, const void* Data, int32_t KeySize) override;
};

class TDozBPlusLeafPage : public TDozBPlusPage {
 public:
  static constexpr uint16_t kItemStart = 8;  // stored format
  static constexpr int32_t kPrevLeaf = 0;
  static constexpr int32_t kNextLeaf = 4;
  TDozBPlusLeafPage(std::unique_ptr<TDozStoragePageSite> PageSite, const TDozBPlusLess* OnIsLess,
                    const void* IsLessParameter, uint16_t ValueSize);

  // Copies the key part of item KeyIndex, at most MaxKeySize bytes; answers the bytes copied.
  int32_t GetKey(int32_t KeyIndex, void* Key, int32_t MaxKeySize);
  int32_t PrevPage();
  int32_t NextPage();
  void SetPrevPage(int32_t PageNo);
  void SetNextPage(int32_t PageNo);
  // Sets the previous-leaf field of another leaf (through the sibling site).
  void SetPrevPageOf(int32_t LeafPageNo, int32_t PageNo);

  int32_t MinItemSize() const override { return FValueSize; }
  int32_t ItemSizeOf(int32_t KeySize) const override { return KeySize + FValueSize; }
  uint16_t GetKeySize(int32_t KeyIndex) override;
  bool CanInsert(int32_t KeySize) override;
  bool CanMerge(int32_t ParentKeySize, TDozStoragePageSite& PageSite) override;
  // Also takes over the right page's next-leaf link.
  void AppendKeysFrom(TDozStoragePageSite& PageSite) override;
  void InitializePage() override;
  void InsertKey(int32_t KeyIndex, const void* Key, const void* Data, int32_t KeySize) override;

 private:
  uint16_t FValueSize;
  std::unique_ptr<TDozStoragePageSite> FWorkPageSite;  // for linking neighbours
};

// ---- the tree ----

class TDozBPlusTree : public TDozTreeBase {
 public:
  // Stored format.
  static constexpr int16_t kHeaderSize = 22;
  static constexpr int32_t kHdrPageCount = 0, kHdrHeight = 4, kHdrRoot = 6, kHdrFreeHead = 10,
                           kHdrPageSize = 14, kHdrItemCount = 18;
  static constexpr uint16_t kVersion = 6;
  // Page sizes the 16-bit end offsets can address.
  static constexpr int32_t kMinPageSize = 256;
  static constexpr int32_t kMaxPageSize = 65536;
  // Engine error of an item no split can make room for ("Not enough space on page").
  static constexpr int16_t kErrItemTooLarge = 79;
  // Engine error of an index whose keys no page size can hold ("Index data too large: %s").
  static constexpr int16_t kErrIndexDataTooLarge = 11;

  // Storage is borrowed and must outlive the tree. The version is not stored (Version is 6).
  TDozBPlusTree(TDozClientStorage& Storage, uint16_t Version, int16_t Offset,
                TVglFun CompareFunction);
  // The same with a comparison that is given every item's size (see TVglSizedFun).
  TDozBPlusTree(TDozClientStorage& Storage, uint16_t Version, int16_t Offset,
                TVglSizedFun CompareFunction);
  // A tree over Storage with Source's offset, comparison and reserved pages.
  TDozBPlusTree(TDozClientStorage& Storage, const TDozBPlusTree& Source);
  ~TDozBPlusTree() override;

  // Pages 0 .. Count - 1 belong to the owner (page 0 holds the header; an owner may keep more
  // of its own data after it); New and Clear start the tree's page count there. Default 1.
  // Set before New, Open and Clear.
  void SetReservedPages(int32_t Count);
  int32_t ReservedPages() const { return FReservedPages; }
  bool IsOpen() const { return FHeaderPageSite != nullptr; }
  bool IsEmpty() { return Height() == 0; }
  // From the header: pages 0 .. TreePageCount - 1 exist; the root page; the free-chain head.
  int32_t TreePageCount();
  int32_t RootPage();
  int32_t FreeHead();
  // The largest item a tree of PageSize takes, in any order and beside any other items:
  // (PageSize - 6) div 2 - 6 bytes (2,039 for 4,096-byte pages, 32,759 for 65,536).
  static int32_t MaxItemSize(int32_t PageSize);
  // CalcPageSize without an object: the smallest page size of 4,096 .. 65,536 (powers of two)
  // whose MaxItemSize holds MaxKeySize; 0 when none does.
  static int32_t PageSizeFor(uint16_t Version, int32_t MaxKeySize, int32_t Capacity);
  // PageSizeFor for an index about to be created; raises engine error 11 naming IndexName when
  // no page size holds its keys.
  static int32_t RequirePageSize(int32_t MaxKeySize, const String& IndexName);

  // -- TDozTreeBase --
  uint16_t Version() override { return kVersion; }
  int16_t Height() override;
  int32_t ItemCount() override;
  int16_t Offset() override { return FOffset; }
  int16_t HeaderSize() override { return kHeaderSize; }
  int64_t Size() override { return 0; }  // not tracked
  int32_t PageSize() override;
  int32_t CalcPageSize(uint16_t Version, int32_t MaxKeySize, int32_t Capacity) override {
    return PageSizeFor(Version, MaxKeySize, Capacity);
  }
  int32_t CalcCapacity() override { return 2147483647; }
  std::unique_ptr<TDozTreeBase> Clone(TDozClientStorage& Storage) override;
  void SetDirectCompare(TVglDirect Direct) override { FOnIsLess.Direct = Direct; }
  // Writes an empty tree into page 0 (the storage's page size becomes PageSize), flushes and
  // opens it. A page size outside kMinPageSize .. kMaxPageSize, or one too small for the header
  // at its offset, raises engine error 98.
  void New(int32_t PageSize, const void* CompareParam) override;
  // Opens the tree in page 0; the storage takes the header's page size. A header that cannot be
  // right raises EDozBPlusTreeDamaged.
  void Open(const void* CompareParam) override;
  void Preload() override;
  void Flush() override;
  // Drops every change since the last flush (and the loaded search path).
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;
  // Visits every leaf in order through the parents; counts the items, and as wrong every item
  // its predecessor does not sort before and every item outside its separators' range. Raises
  // EDozBPlusTreeDamaged for a damaged page, a leaf chain link that differs from that order, or
  // a walk longer than the file has pages.
  void Check(int32_t& ItemCount, int32_t& WrongSortCount) override;
  // Navigation copies the whole item, at most the given buffer size, and zeroes the rest of
  // that size (an item is the same bytes whatever the buffer held); results kTreeItemFound,
  // kTreeNoItem, kTreeNotInTree as in the interface. Find answers the last item equal to Item,
  // else the first after it.
  int16_t FindFirst(void* Item, int32_t MaxSize) override;
  int16_t FindLast(void* Item, int32_t MaxSize) override;
  int16_t FindNext(const void* Item, void* SuccItem, int32_t SuccSize) override;
  int16_t FindPrev(const void* Item, void* PrevItem, int32_t PrevSize) override;
  int16_t Find(const void* Item, void* FoundItem, int32_t FoundSize) override;
  // 1-based position of Item in the order; 0 when empty or absent.
  int32_t CalcItemSequenceNo(const void* Item) override;
  // Raises EDozBPlusTreeDamaged for a damaged page.
  int32_t KeyPosition(const void* Item) override;
  // Inserts after the items equal to it and answers true (equal items are all kept). Raises
  // engine error 79 (and changes nothing) for an item larger than MaxItemSize, or one the
  // splits of a damaged or foreign file's pages could not hold.
  bool Insert(const void* Item, int32_t ItemSize) override;
  bool Delete(const void* Item) override;
  // Empties the tree; the file keeps only the reserved pages.
  void Clear() override;
  int32_t BulkLoad(const TDozTreeItemSource& Source, bool& Refused, bool Sorted = false) override;

 private:
  // Header fields.
  int32_t ReadHeader(int32_t Field);
  void WriteHeader(int32_t Field, int32_t Value);
  void WriteHeight(int32_t Value);
  void RequireOpen();
  void CheckHeader();
  [[noreturn]] void RaiseDamagedHeader();

  // Pages and the search path.
  void FreePages();
  // The page object of level L, made anew when missing or of the other kind (inline: every
  // step of a descent asks for one).
  TDozBPlusPage& Level(int32_t L) {
    TDozBPlusPage* page = FPages[static_cast<size_t>(L)].get();
    if (page != nullptr && page->IsLeaf() == (L == static_cast<int32_t>(FPages.size()) - 1))
      return *page;
    return MakeLevel(L);
  }
  TDozBPlusPage& MakeLevel(int32_t L);
  TDozBPlusInnerPage& Inner(int32_t L);
  TDozBPlusLeafPage& Leaf();
  void LoadLevel(int32_t L, int32_t PageNo, TDozStoragePageSite& Referrer);
  void CheckPageNo(int32_t PageNo, TDozStoragePageSite& Referrer);
  void LoadRoot();
  void Descend(const void* Key, int32_t KeySize);
  // Bit L set: level L holds the page it checked last, its unit unchanged since.
  uint64_t CheckedLevels() const;
  // After the tree's own writes: the levels of Mask count as checked at their units' new stamps
  // (nothing when the height is no longer HeightBefore).
  void KeepLevelsChecked(uint64_t Mask, int32_t HeightBefore);
  // Descends for Item; the leaf's upper bound for it, or -1 when no item equals it. The path
  // ends on the leaf of the last item equal to Item.
  int32_t LocateItem(const void* Item);
  // Equal items can straddle a leaf split, and the separator then equals items left of it that
  // a descent passes by. Moves the path back to the previous non-empty leaf: true when its last
  // item equals Item.
  bool StepBackToEqual(const void* Item);
  void DescendEdge(int32_t FromLevel, bool Rightmost);
  bool NextLeaf();
  bool PrevLeaf();
  // Moves on over leaves left empty; false at the end of the order.
  bool SkipEmptyLeaves(bool Forward);
  // Remembers that the current leaf's item KeyIndex was just answered by a step.
  void RememberStep(int32_t KeyIndex);
  // When no page changed since the remembered step and Item equals the item it answered, the
  // position of the item after Item on the same leaf, found without a search; -1 otherwise.
  int32_t StepAfterRemembered(const void* Item);
  // Likewise the position of the last item before every item equal to Item, when it lies on
  // the same leaf as the answered one; -1 otherwise.
  int32_t StepBeforeRemembered(const void* Item);
  // When the remembered step holds, the neighbour of its item on the same leaf (after it when
  // Forward, else before it) is copied into Dest as the step's answer and kTreeItemFound is
  // answered, provided that the copy, read as an item of unknown size, lies strictly on that
  // side of Item. Otherwise -1, and Dest is as it was.
  int16_t StepToNeighbour(const void* Item, bool Forward, void* Dest, int32_t DestSize);
  // The remembered step's leaf and item when the step still holds and that item equals Item;
  // -1 otherwise.
  int32_t RememberedEqualItem(const void* Item);
  // The items of the subtree at PageNo (a page of level L, named by Referrer), read from the
  // page counts through the work site; each page visited costs one of Budget.
  int64_t SubtreeItems(int32_t L, int32_t PageNo, TDozStoragePageSite& Referrer, int64_t& Budget);
  int32_t AllocatePage();
  void ReleasePage(int32_t PageNo);

  // Changes.
  // Where a full page with items of Sizes (the new one among them) splits: the first item of
  // the right half (a leaf) or the separator that moves up (an inner page); the point whose
  // fuller half is smallest; -1 when no point lets both halves fit.
  static int32_t PlanSplit(bool Leaf, const std::vector<int32_t>& Sizes, int32_t PageSize);
  // The item sizes of Page with an item of ItemSize at P.
  static std::vector<int32_t> SizesWith(TDozBPlusPage& Page, int32_t P, int32_t ItemSize);
  int32_t SeparatorKeySize(bool Leaf, int32_t ItemSize) const;
  // Whether the stored item of ItemSize fits at level L, position P, with the splits it causes.
  bool SplitsCanHold(int32_t L, int32_t P, int32_t ItemSize);
  // Inserts the stored item at level L, position P, splitting pages up the path as needed.
  void InsertAt(int32_t L, int32_t P, const uint8_t* Item, int32_t ItemSize);
  void Rebalance(int32_t L);
  bool MergeChildren(int32_t L, int32_t A);

  bool IsLess(const void* X, int32_t XSize, const void* Y, int32_t YSize);
  // Whether Item lies within the separators above the current leaf on the path.
  bool WithinSeparators(const uint8_t* Item, int32_t Size);
  int16_t CopyItem(TDozBPlusLeafPage& Leaf, int32_t KeyIndex, void* Dest, int32_t DestSize);
  // Zeroes Dest's bytes after the Copied of an item, up to DestSize.
  static void ClearAfterItem(void* Dest, int32_t Copied, int32_t DestSize);
  // CopyItem of the current leaf's item KeyIndex as the step of FindNext (Forward) or FindPrev
  // from Item; raises EDozBPlusTreeDamaged when it, or the copy read back as an item of unknown
  // size, does not lie strictly on that side of Item. Ordered: the caller has just found item
  // KeyIndex on that side of Item by the same comparison, on the same unchanged page.
  int16_t CopyStep(const void* Item, int32_t KeyIndex, bool Forward, void* Dest, int32_t DestSize,
                   bool Ordered = false);

  TDozClientStorage* FStorage;  // borrowed
  int16_t FOffset;
  TDozBPlusLess FOnIsLess;
  const void* FIsLessParam = nullptr;
  std::unique_ptr<TDozStoragePageSite> FHeaderPageSite;  // on page 0 while open
  std::unique_ptr<TDozStoragePageSite> FWorkPageSite;    // new and sibling pages
  uint16_t FValueSize = 0;  // value part of a leaf item; 0: the item is its key
  int32_t FReservedPages = 1;
  // The search path: one page object per level (0 = root), and at each inner level the
  // position of the child taken below it.
  std::vector<std::unique_ptr<TDozBPlusPage>> FPages;
  std::vector<int32_t> FPositions;
  // A split's items and their sizes, kept for the next split (InsertAt).
  std::vector<std::vector<uint8_t>> FSplitItems;
  std::vector<int32_t> FSplitSizes;
  // The last step answered: its leaf, the item's position and PageContentsChangeCount then.
  int32_t FStepLeaf = 0;
  int32_t FStepIndex = -1;
  uint64_t FStepChange = 0;
  std::vector<uint8_t> FStepCopy;  // StepToNeighbour's answer before it is handed out
};

}  // namespace doz
