// dwContainers: the engine's own containers and in-process locks, on which every engine layer
// stands: object lists that may own their items (and a locked variant for lists shared between
// threads), the re-entrant critical section with its guard, a memory byte stream, a growable array
// of fixed-size items with a stack on top, a doubly linked list with a current position and a
// stable merge sort, the stream helpers for counted strings and small integers, and the small
// system operations (tick counts, pauses, error-or-zero, GUID order, precondition checks).
// Knows nothing of tables or files. Only TdwCriticalSection and TdwSynchronizedObjectList lock;
// the other containers are locked by their owners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Guid.h"
#include "platform/runtime/RtlString.h"
#include "platform/runtime/Streams.h"

namespace doz {
using namespace rtl;

// Raised by CheckPrecondition when a caller broke an operation's precondition.
class EdwPreconditionFailed : public Exception {
 public:
  using Exception::Exception;
};

// Raises the list index error (EListError) for an index outside the list.
[[noreturn]] void RaiseListIndexError(std::ptrdiff_t Index);

// ---- Object lists ----

// A list of object pointers that may own them. When OwnsObjects is set the list deletes an item
// when it is deleted, replaced, cleared, cut off by SetCount, or when the list is destroyed.
// An index outside 0..Count-1 raises EListError. An owning list deletes through T*: T must be
// complete where the list frees, and a base class used as T needs a virtual destructor.
template <class T>
class TdwObjectList {
 public:
  explicit TdwObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  TdwObjectList(const TdwObjectList&) = delete;
  TdwObjectList& operator=(const TdwObjectList&) = delete;
  ~TdwObjectList() { Clear(); }

  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // Appends null items up to Value, or deletes items from the end (freeing owned ones).
  void SetCount(int32_t Value) {
    if (Value < 0) RaiseListIndexError(Value);
    while (Count() > Value) Delete(Count() - 1);
    if (Count() < Value) FList.resize(Value, nullptr);
  }
  int32_t Capacity() const { return static_cast<int32_t>(FList.capacity()); }
  void SetCapacity(int32_t Value) {
    if (Value > Capacity()) FList.reserve(Value);
  }
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  // Appends and returns the new index.
  int32_t Add(T* Item) {
    FList.push_back(Item);
    return Count() - 1;
  }
  // Inserts at Index (0..Count).
  void Insert(int32_t Index, T* AObject) {
    if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
    FList.insert(FList.begin() + Index, AObject);
  }
  // Index of the first slot holding Item, or -1.
  int32_t IndexOf(const T* Item) const {
    for (std::size_t i = 0; i < FList.size(); ++i)
      if (FList[i] == Item) return static_cast<int32_t>(i);
    return -1;
  }
  void Exchange(int32_t Index1, int32_t Index2) {
    Check(Index1);
    Check(Index2);
    std::swap(FList[Index1], FList[Index2]);
  }
  T* GetItem(int32_t Index) const {
    Check(Index);
    return FList[Index];
  }
  T* operator[](int32_t Index) const { return GetItem(Index); }
  // Stores Item at Index; an owning list frees the object held there first. Storing the object
  // the slot already holds changes nothing (it would otherwise be freed and kept).
  void SetItem(int32_t Index, T* Item) {
    Check(Index);
    T* old = FList[Index];
    if (old == Item) return;
    FList[Index] = Item;
    if (FOwnsObjects) delete old;
  }
  // Removes the slot; an owning list frees its object (the slot is nulled first, so the object's
  // destructor never sees itself in the list).
  void Delete(int32_t Index) {
    Check(Index);
    T* old = FList[Index];
    FList[Index] = nullptr;
    if (FOwnsObjects) delete old;
    FList.erase(FList.begin() + Index);
  }
  // Deletes the first slot holding Item; returns its former index or -1 (nothing changes).
  int32_t Remove(const T* Item) {
    const int32_t index = IndexOf(Item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Removes the first slot holding Item without freeing it; returns Item (also when absent).
  T* Extract(T* Item) {
    const int32_t index = IndexOf(Item);
    if (index >= 0) FList.erase(FList.begin() + index);
    return Item;
  }
  // Removes the slot at Index without freeing its object and returns the object.
  T* ExtractAt(int32_t Index) {
    Check(Index);
    T* item = FList[Index];
    FList.erase(FList.begin() + Index);
    return item;
  }
  // Nulls every slot (freeing owned objects), then empties the list.
  void Clear() {
    for (T*& slot : FList) {
      T* old = slot;
      slot = nullptr;
      if (FOwnsObjects) delete old;
    }
    FList.clear();
  }

  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  void Check(int32_t Index) const {
    if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  }

  std::vector<T*> FList;
  bool FOwnsObjects;
};

// ---- Locks ----

// A re-entrant critical section: the holding thread may enter it again; no time-out. The
// ForWriting flags are accepted and have no effect (no reader/writer distinction). Also usable
// with the standard lock templates (lock, unlock, try_lock).
class TdwCriticalSection {
 public:
  TdwCriticalSection() = default;
  TdwCriticalSection(const TdwCriticalSection&) = delete;
  TdwCriticalSection& operator=(const TdwCriticalSection&) = delete;

  void Enter(bool ForWriting = true);
  void Leave(bool ForWriting = true);
  // Enters only when no other thread holds the section; true on success. Never waits.
  bool TryEnter(bool ForWriting = true);

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FCriticalSection;
};

// Holds a critical section for its lifetime, so an exception never leaks the lock.
class TdwCriticalSectionGuard {
 public:
  explicit TdwCriticalSectionGuard(TdwCriticalSection& Section) : FSection(Section) {
    FSection.Enter();
  }
  ~TdwCriticalSectionGuard() { FSection.Leave(); }
  TdwCriticalSectionGuard(const TdwCriticalSectionGuard&) = delete;
  TdwCriticalSectionGuard& operator=(const TdwCriticalSectionGuard&) = delete;

 private:
  TdwCriticalSection& FSection;
};

// An object list shared between threads: every operation runs under one re-entrant lock. Callers
// that need several operations to be atomic (walking the list) hold Acquire ... Release around
// them, best through a TdwSynchronizedObjectList::Lock. Owning at creation.
template <class T>
class TdwSynchronizedObjectList {
 public:
  // Holds the list's lock for its lifetime.
  class Lock {
   public:
    explicit Lock(TdwSynchronizedObjectList& List) : FList(List) { FList.Acquire(); }
    ~Lock() { FList.Release(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    TdwSynchronizedObjectList& FList;
  };

  TdwSynchronizedObjectList() = default;
  TdwSynchronizedObjectList(const TdwSynchronizedObjectList&) = delete;
  TdwSynchronizedObjectList& operator=(const TdwSynchronizedObjectList&) = delete;

  void Acquire() { FCriticalSection.Enter(); }
  void Release() { FCriticalSection.Leave(); }

  int32_t Count() {
    TdwCriticalSectionGuard guard(FCriticalSection);
    return FObjectList.Count();
  }
  bool OwnsObjects() {
    TdwCriticalSectionGuard guard(FCriticalSection);
    return FObjectList.OwnsObjects();
  }
  void SetOwnsObjects(bool Value) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    FObjectList.SetOwnsObjects(Value);
  }
  int32_t Add(T* Item) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    return FObjectList.Add(Item);
  }
  void Insert(int32_t Index, T* AObject) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    FObjectList.Insert(Index, AObject);
  }
  void Delete(int32_t Index) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    FObjectList.Delete(Index);
  }
  T* Extract(T* Item) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    return FObjectList.Extract(Item);
  }
  int32_t Remove(const T* Item) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    return FObjectList.Remove(Item);
  }
  int32_t IndexOf(const T* Item) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    return FObjectList.IndexOf(Item);
  }
  T* GetItem(int32_t Index) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    return FObjectList.GetItem(Index);
  }
  void SetItem(int32_t Index, T* Item) {
    TdwCriticalSectionGuard guard(FCriticalSection);
    FObjectList.SetItem(Index, Item);
  }

 private:
  // Declared first so that it outlives the list (destruction does not take the lock).
  TdwCriticalSection FCriticalSection;
  TdwObjectList<T> FObjectList{true};
};

// ---- Interface support without reference counting ----

// Result codes of QueryInterface (the platform's interface convention).
constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// Base of objects that hand out interfaces but are freed by their owner: adding and releasing
// a reference both answer -1 and never free the object. A derived class answers the interfaces
// it implements by overriding QueryInterface; the base knows none.
class TdwObjectWithInterfaces {
 public:
  virtual ~TdwObjectWithInterfaces() = default;
  // 0 (S_OK) with the interface in Obj, or E_NOINTERFACE with Obj null.
  virtual int32_t QueryInterface(const TGUID& IID, void** Obj);
  int32_t _AddRef() { return -1; }
  int32_t _Release() { return -1; }
};

// ---- Memory stream ----

// A byte stream over one block of the engine's memory manager, growing in steps of 4096 bytes.
// Position, size and capacity are 32-bit byte counts. Not locked.
class TdwMemoryStream : public TStream {
 public:
  // An empty stream (no memory; position, size and capacity 0).
  TdwMemoryStream() = default;
  // Works over Memory (from TdwMemory::AllocMemory), which the stream takes over and frees:
  // capacity and size ASize, position 0.
  TdwMemoryStream(void* Memory, int32_t ASize);
  ~TdwMemoryStream() override;
  TdwMemoryStream(const TdwMemoryStream&) = delete;
  TdwMemoryStream& operator=(const TdwMemoryStream&) = delete;

  void* Memory() const { return FMemory; }
  int32_t Capacity() const { return FCapacity; }
  // Never shrinks; a larger value is rounded up to a multiple of 4096 and the block reallocated
  // (the added bytes zero); size and position are then cut to the capacity.
  void SetCapacity(int32_t Value);
  // Forgets the block without freeing it (memory null, size and position 0); the caller owns it.
  void DetachMemory();

  int64_t Size() override { return FSize; }
  // SetCapacity(NewSize), then size := NewSize; the position is cut to it.
  void SetSize(int64_t NewSize) override;
  // Copies min(Count, Size - Position) bytes and advances; returns the number copied.
  int64_t Read(void* Buffer, int64_t Count) override;
  // Grows the block as needed, copies, advances, raises the size to the position; returns Count.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // From the beginning, the current position or the end; returns the new position.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

 private:
  void* FMemory = nullptr;
  int32_t FPosition = 0;
  int32_t FSize = 0;
  int32_t FCapacity = 0;
};

// ---- Growable array and stack ----

// Orders two items of a TDynArray (their addresses): negative, 0 or positive.
using TDynArrayCompareProc = int32_t (*)(const void* Item1, const void* Item2);

enum TDynArraySortOrder { dasoNone, dasoAscending, dasoDescending };

// A growable array of items of one fixed size, stored back to back in one block; grows by
// doubling. It does not sort: with a sort order the callers append in order, and FindItem then
// searches it binarily with CompareProc. Not locked.
class TDynArray {
 public:
  TDynArray(int32_t ACapacity, int32_t AItemSize);
  virtual ~TDynArray();
  TDynArray(const TDynArray&) = delete;
  TDynArray& operator=(const TDynArray&) = delete;

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  int32_t Capacity() const { return FCapacity; }
  // Reallocates the block to Value items; Count is kept (callers never go below it).
  void SetCapacity(int32_t Value);
  TDynArrayCompareProc CompareProc() const { return FCompareProc; }
  void SetCompareProc(TDynArrayCompareProc Value) { FCompareProc = Value; }
  int32_t Count() const { return FCount; }
  bool Duplicates() const { return FDuplicates; }
  void SetDuplicates(bool Value) { FDuplicates = Value; }
  int32_t ItemSize() const { return FItemSize; }
  void* List() const { return FList; }
  TDynArraySortOrder SortOrder() const { return FSortOrder; }
  void SetSortOrder(TDynArraySortOrder Value) { FSortOrder = Value; }

  // Adds one unfilled slot at the end and returns its index.
  int32_t Append();
  // Moves the items from Index (0..Count) one slot up and copies Item in.
  void InsertAt(int32_t Index, const void* Item);
  // With a sort order and no duplicates allowed, an item that FindItem finds equal raises
  // EListError "Duplicates not allowed." and changes nothing; otherwise appends the item.
  virtual void Insert(const void* Item);
  // Moves the later items one slot down.
  virtual void Delete(int32_t Index);
  // Count := 0; the block stays allocated.
  void Clear() { FCount = 0; }
  void GetItem(int32_t Index, void* Item) const;
  void PutItem(int32_t Index, const void* Item);
  // Address of item Index (Index in 0..Count-1, or Count for the slot after the last).
  void* GetItemAddr(int32_t Index) const;
  // First index whose CompareProc result is 0, else -1.
  virtual int32_t IndexOf(const void* Item) const;
  // dasoNone: IndexOf; absent gives Index = Count and false. Otherwise a binary search; true with
  // the index of an equal item, false when none is equal.
  bool FindItem(int32_t& Index, const void* Item) const;

 protected:
  void CheckIndex(int32_t Index) const;
  void Grow();

 private:
  bool FAutoSize = true;
  int32_t FCapacity = 0;
  TDynArrayCompareProc FCompareProc = nullptr;
  int32_t FCount = 0;
  bool FDuplicates = false;
  int32_t FItemSize;
  void* FList = nullptr;
  TDynArraySortOrder FSortOrder = dasoNone;
};

// A stack of fixed-size items; grows by doubling like TDynArray.
class TdwStack : public TDynArray {
 public:
  TdwStack(int32_t ACapacity, int32_t AItemSize) : TDynArray(ACapacity, AItemSize) {}
  // Adds one slot on top; the caller fills it through Top.
  void Push() { Append(); }
  // Removes the top slot. REQUIRES: Count > 0 (else EListError).
  void Pop();
  // Address of the top item. REQUIRES: Count > 0 (else EListError).
  void* Top() const;
};

// ---- Doubly linked list ----

// True when Data1 belongs after Data2.
using TDoubleLinkedListCompareFunc = std::function<bool(const void* Data1, const void* Data2)>;

// A doubly linked list of fixed-size items with a current node. Position is the 0-based index of
// the current node, or Count when there is none (past the end). One block per node. Not locked.
class TDoubleLinkedList {
 public:
  explicit TDoubleLinkedList(int32_t AItemSize);
  virtual ~TDoubleLinkedList();
  TDoubleLinkedList(const TDoubleLinkedList&) = delete;
  TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;

  // The current node's data; null without a current node.
  void* Data() const;
  int32_t ItemSize() const { return FItemSize; }
  bool Empty() const { return FFirst == nullptr; }
  int32_t Count() const { return FCount; }
  int32_t Position() const { return FPosition; }
  // Moves to node Value (0..Count; Count leaves no current node). Outside that range raises
  // EListError (walking towards it would never arrive).
  void SetPosition(int32_t Value);

  void First();
  void Last();
  // Without a current node behaves as First; stepping past the last node leaves none current.
  void Next();
  // Without a current node behaves as Last; stepping before the first leaves none current.
  void Previous();
  // Links a copy of ItemSize bytes of Item before the current node (which stays current), or at
  // the end when there is none.
  void Insert(const void* Item);
  // Unlinks and frees the current node; the following node becomes current at the same
  // Position. Without a current node nothing happens.
  void Delete();
  void Clear();
  // Stable merge sort by CompareFunc (true = belongs after); afterwards the first node is current.
  void Sort(const TDoubleLinkedListCompareFunc& CompareFunc);

 private:
  struct TNode {
    TNode* Prev;
    TNode* Next;
    // ItemSize bytes of data follow in the same block.
  };
  static void* NodeData(TNode* Node);
  static TNode* SortChain(TNode* Chain, int32_t Count, const TDoubleLinkedListCompareFunc& Less);

  int32_t FItemSize;
  TNode* FFirst = nullptr;
  TNode* FLast = nullptr;
  TNode* FCurrent = nullptr;
  int32_t FCount = 0;
  int32_t FPosition = 0;
};

// ---- Stream helpers (little-endian) ----

void WriteByteToStream(TStream& Stream, uint8_t Value);
void WriteWordToStream(TStream& Stream, uint16_t Value);
void WriteIntToStream(TStream& Stream, int32_t Value);
uint16_t ReadWordFromStream(TStream& Stream);
// A signed 32-bit count n of UTF-16 code units, then 2n bytes; a count of 0 or less reads as the
// empty string. A count beyond the stream's remaining bytes raises EReadError before allocating.
void WriteStringToStream(TStream& Stream, std::u16string_view S);
String ReadStringFromStream(TStream& Stream);
// An unsigned 16-bit count n, then 2n bytes.
void WriteWPStringToStream(TStream& Stream, std::u16string_view S);
String ReadWPStringFromStream(TStream& Stream);
// A fixed field of 2 + 2 * MaxLen bytes: the WP form of S (cut to MaxLen), then zero code units.
// The reader reads at most MaxLen characters and leaves the stream after the field.
void WriteFixedWPString(TStream& Stream, std::u16string_view S, int32_t MaxLen);
String ReadFixedWPString(TStream& Stream, int32_t MaxLen);

// ---- System operations ----

// Free the object held in the variable (nothing for null) and set the variable to null.
template <class T>
void FreeAndNilObject(T*& Obj) {
  T* old = Obj;
  Obj = nullptr;
  delete old;
}
template <class T>
void FreeAndNilCompat(T*& Obj) {
  FreeAndNilObject(Obj);
}

// Milliseconds since an arbitrary fixed start (32-bit, wrapping).
uint32_t CurrentTickCount();
// Suspend the calling thread: SleepMs in polling loops, PauseMs while waiting for locks.
void SleepMs(uint32_t Ms);
void PauseMs(uint32_t Ms);

// The result when negative (an engine error code), else 0.
constexpr int32_t ErrorOrZero(int32_t Result) {
  return Result < 0 ? Result : 0;
}
constexpr int32_t ResultErrorCode(int32_t Result) {
  return ErrorOrZero(Result);
}

// All 16 bytes 0 / all 16 bytes 255.
void ClearGuid(TGUID& G);
void MaxGuid(TGUID& G);
// -1, 0 or 1 by D1, D2, D3 (unsigned), bytes 8..9 as one little-endian 16-bit value, then bytes
// 15, 14, 13, 12, 11, 10 one by one.
int32_t CompareGuids(const TGUID& G1, const TGUID& G2);

// Does nothing (kept where the engine documents an assumption).
inline void DebugAssert(bool /*Condition*/, std::u16string_view /*Message*/) {}
// Raises EdwPreconditionFailed with Msg when Condition is false.
void CheckPrecondition(bool Condition, std::u16string_view Msg);

}  // namespace doz
