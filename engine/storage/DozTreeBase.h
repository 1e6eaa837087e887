// DozTreeBase: the one interface of the engine's ordered page trees (the B-tree over fixed-size
// items and the B+ tree over variable-size items). A tree lives in one client storage of the
// page manager: page 0 holds the tree header at an offset its owner chooses (the owner's magic
// number before it, the owner's data after it); the tree's pages follow. A tree never
// interprets its items: it orders them with the owner's comparison callback. Used by index
// files, full-text indexes and the B+ tree data file.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/foundation/dwLocale.h"

namespace doz {

class TDozClientStorage;

// The comparison callback: true when X sorts before Y. Z is the tree's compare parameter (the
// pointer given to New or Open), Options a string-compare option set (the trees pass none).
// The callback may set Equal; the trees do not rely on it. Two items are equal for a tree when
// neither sorts before the other.
using TVglFun = std::function<bool(const void* X, const void* Y, const void* Z,
                                   TStrCmpOptions Options, bool& Equal)>;

// The comparison callback of trees over variable-size items: X and Y with their sizes in bytes.
// A tree hands every item of a page with its size as the page's slot table bounds it, so a
// comparison that reads a length stored inside an item can check it against the size instead of
// reading past the item. The caller's own item of an operation that is given no size (Find,
// FindNext, Delete, ...) comes with kTreeItemSizeUnknown: the caller vouches for it.
using TVglSizedFun = std::function<bool(const void* X, int32_t XSize, const void* Y, int32_t YSize,
                                        const void* Z, TStrCmpOptions Options, bool& Equal)>;
constexpr int32_t kTreeItemSizeUnknown = -1;

// The comparison as a plain function over its owner's context, for owners whose comparison runs
// at every step of every walk (index files): a tree given one calls it directly, not through the
// callback object. Same meaning as TVglFun; a tree without one uses its callback.
struct TVglSearchRoom;
struct TVglDirect {
  bool (*Fn)(void* Context, const void* X, const void* Y, const void* Z, TStrCmpOptions Options,
             bool& Equal) = nullptr;
  void* Context = nullptr;
  // Optional: makes in Room the comparison of one search for Key, which reads Key's own part of
  // each comparison once and answers as Fn does. It holds while Room lives, Key's bytes and the
  // definition behind Z stay as they are (one search). Returns it, or this one when it makes none.
  TVglDirect (*Prepare)(void* Context, const void* Key, const void* Z,
                        TVglSearchRoom& Room) = nullptr;
};

// Room for the comparison of one search (TVglDirect::Prepare), on the searcher's stack.
struct TVglSearchRoom {
  alignas(16) unsigned char Bytes[1024];
};

// Where a bulk load takes its items: the address and size of the next item (valid until the next
// call), or false when there are no more.
using TDozTreeItemSource = std::function<bool(const void*& Item, int32_t& Size)>;

// Results of the navigation operations (FindFirst .. Find).
constexpr int16_t kTreeItemFound = 0;   // an item was copied into the caller's buffer
constexpr int16_t kTreeNoItem = 1;      // none: empty tree or end of the order
constexpr int16_t kTreeNotInTree = -1;  // the given item is absent (FindNext/FindPrev), or
                                        // the search failed (Find)

class TDozTreeBase {
 public:
  virtual ~TDozTreeBase();

  // -- format and size --
  virtual uint16_t Version() = 0;    // format version of the tree
  virtual int16_t Height() = 0;      // number of levels, 0 for an empty tree
  virtual int32_t ItemCount() = 0;   // see each class
  virtual int16_t Offset() = 0;      // byte offset of the tree header in page 0
  virtual int16_t HeaderSize() = 0;  // the owner's data starts at Offset + HeaderSize
  virtual int64_t Size() = 0;        // size of the file
  virtual int32_t PageSize() = 0;
  // Page size to use for items of at most MaxKeySize bytes and Capacity expected items (a
  // class operation; each class also offers it without an object).
  virtual int32_t CalcPageSize(uint16_t Version, int32_t MaxKeySize, int32_t Capacity) = 0;
  // Largest number of items the tree can hold.
  virtual int32_t CalcCapacity() = 0;

  // -- life cycle --
  // A new tree object of the same class over another client storage.
  virtual std::unique_ptr<TDozTreeBase> Clone(TDozClientStorage& Storage) = 0;
  // The comparison to call instead of the callback (see TVglDirect); clones keep it.
  virtual void SetDirectCompare(TVglDirect Direct) = 0;
  // Creates an empty tree in a new, empty storage.
  virtual void New(int32_t PageSize, const void* CompareParam) = 0;
  // Opens the tree of an existing file.
  virtual void Open(const void* CompareParam) = 0;
  // Reads every page once, to fill the page cache.
  virtual void Preload() = 0;
  // Writes changes and adjusts the file's length.
  virtual void Flush() = 0;
  // Drops unflushed changes.
  virtual void Undo() = 0;
  // Drops cached state after another process changed the file.
  virtual void Update() = 0;
  // Reopens the file handle.
  virtual void UpdateDir() = 0;
  // Frees the tree's page sites and buffers.
  virtual void Close() = 0;
  // Counts the items and the items out of order. Raises on a damaged tree.
  virtual void Check(int32_t& ItemCount, int32_t& WrongSortCount) = 0;

  // -- navigation (results kTreeItemFound, kTreeNoItem, kTreeNotInTree) --
  virtual int16_t FindFirst(void* Item, int32_t MaxSize) = 0;
  virtual int16_t FindLast(void* Item, int32_t MaxSize) = 0;
  // The item after / before Item.
  virtual int16_t FindNext(const void* Item, void* SuccItem, int32_t SuccSize) = 0;
  virtual int16_t FindPrev(const void* Item, void* PrevItem, int32_t PrevSize) = 0;
  // The first item not before Item.
  virtual int16_t Find(const void* Item, void* FoundItem, int32_t FoundSize) = 0;
  // 1-based position of Item.
  virtual int32_t CalcItemSequenceNo(const void* Item) = 0;
  // 1-based position of the item equal to Item (the last of several equal ones), exact whatever
  // the tree's size: the items before it are counted page by page from the page counts, without
  // comparing them. 0 when no item equals Item.
  virtual int32_t KeyPosition(const void* Item) = 0;

  // The caller vouches that every item it hands to FindNext and FindPrev holds at least Size
  // bytes (0, the default: no promise). A tree may then know the item it answered last by its
  // bytes, without comparing.
  void SetCallerItemSize(int32_t Size) { FCallerItemSize = Size; }

  // -- changes --
  // Stores Item (ItemSize bytes); answers whether it was stored (false: the tree keeps one item
  // per key and already holds one equal to it). Callers count stored items by this answer.
  virtual bool Insert(const void* Item, int32_t ItemSize) = 0;
  // Deletes the item equal to Item; false when there is none.
  virtual bool Delete(const void* Item) = 0;
  virtual void Clear() = 0;
  // Fills an empty tree with the items Source hands out in ascending order, page by page and
  // level by level, without searching: the same items in the same order as inserting them one
  // by one, in fuller pages. An item that sorts before the one before it, or that the tree
  // cannot hold, ends the load without being stored and sets Refused: the caller inserts it
  // (Insert then decides about it) and whatever follows. An item equal to the one before it is
  // kept as Insert would keep it. Answers the number of items stored. Raises Exception for a
  // tree that is not empty. Sorted: the source vouches that its items come in the tree's
  // order, as a sort by the tree's own comparison hands them out, and that no two of them are
  // equal by it (index entries of different records: equal levels go by record number); a
  // tree may then leave out comparing each item with the one before it.
  virtual int32_t BulkLoad(const TDozTreeItemSource& Source, bool& Refused, bool Sorted = false) = 0;

 protected:
  int32_t FCallerItemSize = 0;
};

}  // namespace doz
