// DozBTree: the classic B-tree of order N over fixed-size items, the tree of index files of
// every table level and of full-text indexes. Page 0 holds the tree header at the owner's
// offset; pages 1 .. page count are nodes (the root is always page 1) of at most 2N items, each
// item slot a child page number followed by the item's bytes. Versions 1 to 3 (table levels 1
// to 3) use 16-bit fields and a 14-byte header; versions 4 to 6 32-bit page numbers and a
// 24-byte header. Released pages form a free chain (version 3 and up).
//
// Every page read from the file is checked before it is used (item count within the capacity,
// child page numbers within the tree, the depth within the height), so a damaged file gives an
// error and never a read outside a page. Not thread-safe: one tree object per thread.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/DozPageMan.h"
#include "engine/storage/DozTreeBase.h"

namespace doz {

// A tree page whose contents cannot be right (raised by Check and turned by the other
// operations into their own errors).
class EDozBTreeDamaged : public Exception {
 public:
  using Exception::Exception;
};

class TDozBTree : public TDozTreeBase {
 public:
  // Values of TreeError.
  static constexpr int16_t kTreeOk = 0;
  static constexpr int16_t kTreeBadPosition = 1;  // position beyond the capacity, or a page
                                                  // search that did not end
  static constexpr int16_t kTreeLoadFailed = 2;   // a page could not be loaded or is damaged
  static constexpr int16_t kTreeWriteFailed = 3;  // New or Flush failed
  static constexpr int16_t kTreeBadSize = 98;     // New: page or item size gives no order

  // Limits of the stored format.
  static constexpr int32_t kMaxLevels = 30;
  static constexpr int32_t kMinPageSize = 256;
  static constexpr int32_t kMaxPageSizeV1 = 16384;     // versions 1 to 3
  static constexpr int32_t kMaxPageSizeV4 = 16777216;  // versions 4 to 6
  static constexpr int32_t kMaxPageCountV1 = 32766;
  static constexpr int32_t kMaxPageCountV4 = 1073741822;
  static constexpr int16_t kHeaderSizeV1 = 14;
  static constexpr int16_t kHeaderSizeV4 = 24;

  // Storage is borrowed and must outlive the tree; Version is the owner's table level (1..6).
  TDozBTree(TDozClientStorage& Storage, uint16_t Version, int16_t Offset, TVglFun CompareFunc);
  ~TDozBTree() override;

  // The size of one item as the owner sees it; set before New.
  void SetItemSize(int32_t ItemSize);
  // CalcPageSize without an object.
  static int32_t PageSizeFor(uint16_t Version, int32_t MaxKeySize, int32_t Capacity);
  // Copy Size bytes between Data and page 0 at Offset + HeaderSize + the given offset.
  void ReadUserData(int32_t Offset, void* Data, int32_t Size);
  void WriteUserData(int32_t Offset, const void* Data, int32_t Size);

  bool IsOpen() const { return FHeaderPage != nullptr && FStorage->IsOpen(); }
  int16_t Order() const { return FOrder; }
  uint16_t PageCapacity() const { return FPageCapacity; }
  uint16_t KeySize() const { return FKeySize; }
  // The storage's page count × the page capacity.
  int64_t MaxItemCount();
  int16_t TreeError() const { return FTreeError; }
  // Pages 1 .. TreePageCount are the tree's (from the header).
  int32_t TreePageCount();
  // First page of the free chain, 0 for none (from the header).
  int32_t FreeHead();

  // -- TDozTreeBase --
  uint16_t Version() override { return FVersion; }
  int16_t Height() override;
  // As MaxItemCount (index files keep the number of their entries themselves).
  int32_t ItemCount() override;
  int16_t Offset() override { return FOffset; }
  int16_t HeaderSize() override { return FVersion <= 3 ? kHeaderSizeV1 : kHeaderSizeV4; }
  int64_t Size() override { return FStorage->Size(); }
  int32_t PageSize() override { return FPageSize; }
  int32_t CalcPageSize(uint16_t Version, int32_t MaxKeySize, int32_t Capacity) override {
    return PageSizeFor(Version, MaxKeySize, Capacity);
  }
  int32_t CalcCapacity() override;
  std::unique_ptr<TDozTreeBase> Clone(TDozClientStorage& Storage) override;
  void SetDirectCompare(TVglDirect Direct) override { FDirect = Direct; }
  // Tree error 98 for a page size outside 256 .. the version's largest or an item that does
  // not fit twice; 3 when writing the header failed.
  void New(int32_t PageSize, const void* CompareParam) override;
  // Tree error 2 when the header cannot be read or is not consistent, or the file holds fewer
  // pages than the header says.
  void Open(const void* CompareParam) override;
  void Preload() override;
  // Raises the storage's write failure (tree error 3 when adjusting the length failed).
  void Flush() override;
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;
  // Raises EDozBTreeDamaged for a damaged page: an item count beyond the capacity, an empty
  // page other than the root of a one-level tree, a page named twice, a bad free chain (a link
  // out of range, a live page on it, a circle). Items out of order count as wrong.
  void Check(int32_t& ItemCount, int32_t& WrongSortCount) override;
  // Copy KeySize bytes (at most the buffer's size) into the caller's buffer. A damaged page
  // raises EDozBTreeDamaged; Find answers -1 instead. FindNext and FindPrev also raise it for a
  // neighbour that is not beyond the given item, so a walk over a damaged tree always ends.
  int16_t FindFirst(void* Item, int32_t MaxSize) override;
  int16_t FindLast(void* Item, int32_t MaxSize) override;
  int16_t FindNext(const void* Item, void* SuccItem, int32_t SuccSize) override;
  int16_t FindPrev(const void* Item, void* PrevItem, int32_t PrevSize) override;
  int16_t Find(const void* Item, void* FoundItem, int32_t FoundSize) override;
  // Exact up to 1000 pages (an absent item: the position it would take), estimated above;
  // 0 for an empty tree or a damaged page.
  int32_t CalcItemSequenceNo(const void* Item) override;
  // Exact at any size; 0 for an absent item, an empty tree or a damaged page.
  int32_t KeyPosition(const void* Item) override;
  // An item equal to one in the tree changes nothing and answers false. Raises Exception
  // "BTree error while inserting item in root page" / "BTree error while searching start node
  // for insertion", EDozEngine 90 when a split fails, 171 at the page limit; the pages the
  // splits take are checked before anything changes.
  bool Insert(const void* Item, int32_t ItemSize) override;
  // Raises EDozEngine 5 ("Cannot delete from index" with the file's name) when the search or a
  // step fails; the pages a deletion needs are checked before anything changes.
  bool Delete(const void* Item) override;
  void Clear() override;
  int32_t BulkLoad(const TDozTreeItemSource& Source, bool& Refused, bool Sorted = false) override;

 private:
  enum class TSearchResult { Error, Found, NotFound };
  struct TPathEntry {
    int32_t PageNo = 0;
    std::unique_ptr<TDozStoragePageSite> Site;
  };

  void CalcOffsets();
  void RequireOpen();
  void CreateSites();
  void UnloadPath();
  void SetHeight(int32_t Value);
  void SetTreePageCount(int32_t Value);
  void SetFreeHead(int32_t Value);
  int32_t MaxPageCount() const { return FVersion <= 3 ? kMaxPageCountV1 : kMaxPageCountV4; }
  int32_t ChildSize() const { return FVersion <= 3 ? 2 : 4; }

  // Node pages. LoadPage checks the item count: within the capacity, and for a page of the
  // tree (InTree) not 0 unless it is the root of a one-level tree.
  bool LoadPage(TDozStoragePageSite& Site, int32_t PageNo, bool InTree = true);
  bool LoadPath(int32_t Level, int32_t PageNo);
  [[noreturn]] void Damaged(int32_t PageNo);
  int32_t SlotOffset(int32_t Index) const { return FDataOffset + (Index - 1) * FItemSize; }
  int32_t Count(TDozStoragePageSite& Site);
  void SetCount(TDozStoragePageSite& Site, int32_t Value);
  int32_t Child(TDozStoragePageSite& Site, int32_t Index);
  void SetChild(TDozStoragePageSite& Site, int32_t Index, int32_t Value);
  int32_t FreeLink(TDozStoragePageSite& Site);  // the signed P0 of a page on the free chain
  const uint8_t* Key(TDozStoragePageSite& Site, int32_t Index);
  void ReadSlot(TDozStoragePageSite& Site, int32_t Index, uint8_t* Item);
  void WriteSlot(TDozStoragePageSite& Site, int32_t Index, const uint8_t* Item);
  void MoveSlots(TDozStoragePageSite& Site, int32_t From, int32_t To, int32_t Count);
  void CopySlots(TDozStoragePageSite& Source, int32_t From, TDozStoragePageSite& Dest, int32_t To,
                 int32_t Count);
  // The page after PageNo on the free chain (0 at its end); raises EDozBTreeDamaged unless
  // PageNo is a page that can be free (not the root, no items, its link in range).
  int32_t NextFreePage(int32_t PageNo);
  // Raises unless Count pages can be allocated: the first Count pages of the free chain are
  // checked, and the tree's page limit holds the rest (171).
  void RequireFreePages(int32_t Count);
  // Loads and checks every sibling the rebalancing after a deletion at Level could use.
  void CheckRebalancePath(int32_t Level);
  int32_t AllocatePage();
  void ReleasePage(TDozStoragePageSite& Site);

  // Searching.
  bool IsLess(const void* X, const void* Y);
  // With AfterLastFirst, a Key after the page's last key is answered with one comparison
  // (inserts, whose keys often come in ascending order); other keys cost one comparison more.
  int32_t SearchPage(TDozStoragePageSite& Site, const void* Key, bool& Found,
                     bool AfterLastFirst = false);
  TSearchResult SearchPath(const void* Key, bool AfterLastFirst = false);
  // Searches Item (copied to v) for a step to its neighbour: true when found. A failed search
  // raises EDozBTreeDamaged.
  bool SearchForStep(const void* Item);
  // Copies item Index of Site as the step of FindNext (Forward) or FindPrev from From (v unless
  // given); raises EDozBTreeDamaged when it does not lie beyond From in that direction.
  int16_t CopyStep(TDozStoragePageSite& Site, int32_t Index, bool Forward, void* Dest,
                   int32_t DestSize, const uint8_t* From = nullptr);
  // Remembers that item Index of the current path's leaf was just answered.
  void RememberStep(int32_t Index);
  // When no page changed since the remembered answer, the path still ends on its leaf and Item
  // is that item byte for byte, the position of its neighbour on the same leaf (Forward: the
  // next one), with Leaf set to that leaf; else 0 (the caller searches).
  int32_t StepAfterRemembered(const void* Item, bool Forward, TDozStoragePageSite*& Leaf);
  // Loads the leftmost (or rightmost) path of the subtree at PageNo from Level down to the
  // leaf; raises EDozBTreeDamaged on a damaged page.
  void DescendFirst(int32_t Level, int32_t PageNo);
  void DescendLast(int32_t Level, int32_t PageNo);
  int16_t CopyOut(const uint8_t* Key, void* Dest, int32_t DestSize);
  int64_t SubtreeSize(int32_t Level, int32_t PageNo, int64_t& Budget);
  // The items before Key (v's key part), exact; Found when an item equals it. Raises
  // EDozBTreeDamaged for a damaged page or a search that fails.
  int64_t CountBefore(const void* Key, bool& Found);
  void CheckSubtree(int32_t Level, int32_t PageNo, std::vector<bool>& Live, int32_t& ItemCount,
                    int32_t& WrongSortCount);
  void SetItem(std::vector<uint8_t>& Work, int32_t Child, const void* Item, int32_t Size);
  static int32_t ItemChild(const std::vector<uint8_t>& Work);
  static void SetItemChild(std::vector<uint8_t>& Work, int32_t Child);

  int16_t FOffset;
  int16_t FHeightOffset = 0;
  int16_t FPageCountOffset = 0;
  int32_t FNextPageOffset = 0;  // may lie at the end of a 16 KiB page (versions 1 to 3)
  int32_t FPageSize = 0;
  uint16_t FKeySize = 0;
  uint16_t FItemSize = 0;
  int16_t FOrder = 0;
  uint16_t FPageCapacity = 0;
  uint16_t FVersion;
  int16_t FTreeError = kTreeOk;
  TDozClientStorage* FStorage;  // borrowed
  std::unique_ptr<TDozStoragePageSite> FHeaderPage;
  int32_t FItemCountOffset = 4;
  int32_t FDataOffset = 6;
  bool FUnique = false;
  // Work items: a 32-bit child page number followed by KeySize bytes.
  std::vector<uint8_t> u, v, w;
  TVglFun Less;
  TVglDirect FDirect;  // called instead of Less when set
  const void* FCompareParam = nullptr;
  // Entry 0: a sibling page; entries 1..30: the page of each level of the current path.
  std::array<TPathEntry, kMaxLevels + 1> FPath;
  std::unique_ptr<TDozStoragePageSite> FWorkPage;  // free-chain and root-copy pages
  int32_t FFoundLevel = 0;                         // where the last SearchPath ended
  int32_t FFoundPos = 0;
  int32_t FDamagedPage = 0;  // the page a failed SearchPath stopped at
  // The item a walk answered last: its leaf, its position and PageContentsChangeCount then.
  int32_t FStepPage = 0;
  int32_t FStepPos = 0;
  uint64_t FStepChange = 0;
};

}  // namespace doz
