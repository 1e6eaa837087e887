// DozSorter: sorts byte entries of varying size in memory with a caller-supplied ordering
// function, then hands them back in sorted order (temporary indexes, record lists ordered by an
// index expression, full-text entries). Sorts nest: InitSort saves the whole state of the sort in
// progress on the value stack and ExitSort restores it, so a sort may run while another is being
// filled or read. The merge sort is stable in a fixed way (see SortStart). Not locked: one sorter
// per services object.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/foundation/DozValueStack.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// One entry: its bytes and its places in the two chains.
struct TDozSortElement {
  uint8_t* Inhalt = nullptr;        // the owned copy of the entry's bytes (same block)
  uint16_t Size = 0;                // bytes in Inhalt
  uint16_t KeySize = 0;             // bytes of its sort key, kept after Inhalt's (0: none)
  uint64_t KeyHead = 0;             // the key's first 8 bytes big-endian, zeros after a shorter key
  TDozSortElement* Rest = nullptr;  // next in reading order (insertion order until sorted)
  TDozSortElement* Next = nullptr;  // next in insertion order; never changed by sorting
};

// The sort's chains; all null when empty. Saved as bytes on the value stack.
struct SList {
  TDozSortElement* Start = nullptr;         // first element in insertion order
  TDozSortElement* Anfang = nullptr;        // first element in reading order
  TDozSortElement* Aktuell = nullptr;       // the element the next read returns
  TDozSortElement* Ende = nullptr;          // last element in reading order
  TDozSortElement* LastInserted = nullptr;  // last element in insertion order (end of Next)
  // The elements live in blocks taken from the heap a few at a time, each block's first bytes
  // pointing to the block taken before it; the newest block has BlockFree bytes left from
  // BlockNext on.
  uint8_t* Block = nullptr;
  uint8_t* BlockNext = nullptr;
  size_t BlockFree = 0;
};

// The ordering function: true when entry X orders before entry Y. Z is the caller's context
// (SortVar), Options the value given to SortStart; Unique is a flag the function may set and the
// sorter never reads. The function carries its own bound object (a relation, for index entries).
using TCompareFunction =
    std::function<bool(const void* X, const void* Y, void* Z, uint16_t Options, bool& Unique)>;

class TDozSorter {
 public:
  // Stack (borrowed, may be null: then sorts cannot nest) keeps the states of enclosing sorts.
  explicit TDozSorter(TDozStack* Stack);
  // Frees the elements of the sort in progress; the owner ends every sort with ExitSort first.
  ~TDozSorter();
  TDozSorter(const TDozSorter&) = delete;
  TDozSorter& operator=(const TDozSorter&) = delete;

  // Starting and ending.
  // Starts a new (possibly nested) sort: saves the current state on the stack, then empties the
  // list, clears SortError and sets SortVar to the list itself. Without a stack the previous
  // sort's elements are freed instead (they could never be restored).
  void InitSort();
  // SortVar := V (the context handed to the ordering function).
  void InitSortVar(void* V) { SortVar = V; }
  // ClearSort, then restores the enclosing sort from the stack (if any) exactly as it was.
  void ExitSort();
  // Frees every element with its bytes (their blocks), empties the chains and clears SortError.
  void ClearSort();

  // Filling: append at the end of both chains.
  // A copy of Size bytes from V.
  void ToSort(const void* V, uint16_t Size);
  // The same with a sort key of KeySize bytes (0: none) that orders the entry before the
  // ordering function is asked: see SortStart.
  void ToSort(const void* V, uint16_t Size, const void* Key, uint16_t KeySize);
  // A 16-bit code-unit count, then the code units (2 * length + 2 bytes).
  // REQUIRES: length <= 32766 (else EdwPreconditionFailed).
  void WStrToSort(std::u16string_view WStr);

  // Sorting: a merge sort of the reading chain. Elements are dealt alternately into two chains,
  // each sorted recursively, then merged; an element of the second chain goes first only when
  // Less(second, first) is true, so equal entries keep an order fixed by that rule alone.
  // Two elements that both carry sort keys compare by those bytes first (unsigned, a shorter key
  // first on a common start); Less decides only between equal keys or where a key is missing.
  // So a key must order as Less does wherever two keys differ: precomputed keys spare the
  // ordering function its work on most pairs without changing the result. Where every entry
  // has a key and no two keys share their first 8 bytes, the order is the one order of those
  // bytes, and it is found without the merge.
  // The first sorted element becomes current.
  void SortStart(uint16_t Options, const TCompareFunction& Less);

  // Reading.
  // Copies the current element's bytes to V (room for its Size bytes), advances and returns the
  // Size; -1 with SortError set when no element is left.
  int32_t FromSort(void* V);
  // Reads an element written by WStrToSort into WStr and advances; when none is left, sets
  // SortError and leaves WStr unchanged.
  void WStrFromSort(String& WStr);
  // True when no element is left to read.
  bool SortEmpty() const { return SortList.Aktuell == nullptr; }
  // Reads again from the first element.
  void ToStart() { SortList.Aktuell = SortList.Anfang; }

  bool GetSortError() const { return SortError; }
  void* GetSortVar() const { return SortVar; }
  int32_t SortReserve = 20000;  // kept for callers; the sorter itself does not consult it

 private:
  TDozSortElement* NewElement(uint16_t Size, uint16_t KeySize);
  void AppendElement(TDozSortElement* Element);

  TDozStack* FStack;  // borrowed
  SList SortList;
  void* SortVar = nullptr;
  bool SortError = false;
};

}  // namespace doz
