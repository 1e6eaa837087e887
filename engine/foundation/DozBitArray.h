// DozBitArray: the two containers that carry sets of records between the engine's layers.
// TDozBitArray is a growable bit set indexed from 0 (bit i stands for record number i + 1);
// TDozBookmarkList an ordered list of record numbers with cheap deletion: a deleted entry leaves a
// hole (0) that Compress removes later. Also the sixteen process-wide bit-array slots
// (ToSysBits / FromSysBits). Neither container is locked; the slots are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace doz {

class TDozBitArray {
 public:
  // Length bits, storage of (Length + 7) div 8 bytes, all clear. With AutoGrow, setting a bit at
  // or beyond Length grows the array.
  TDozBitArray(int32_t Length, bool AutoGrow);
  // CreateCopy: same length and growth flag; the copy of a wrapper wraps the same storage, any
  // other copy gets its own storage with the same bits.
  TDozBitArray(const TDozBitArray& Source);
  TDozBitArray& operator=(const TDozBitArray&) = delete;
  // Wraps foreign storage of (Length + 8) div 8 bytes as an array of Length + 1 bits, without
  // growth; the storage is never freed or reallocated by the array.
  static std::unique_ptr<TDozBitArray> CreateWrapper(int32_t Length, uint8_t* Data);
  // Frees the storage unless the array is a wrapper.
  ~TDozBitArray();
  std::unique_ptr<TDozBitArray> Clone() const;

  // Bits.
  // With AutoGrow and Index >= Length, Length first becomes max(2 * Length, Index + 1). Without
  // growth an Index outside the storage raises EdwPreconditionFailed (nothing is written).
  void SetBit(int32_t Index);
  void ResetBit(int32_t Index);
  void AssignBit(int32_t Index, bool Value);
  // The bit; false for an Index outside the storage (never grows).
  bool TestBit(int32_t Index) const;
  bool GetBit(int32_t Index) const { return TestBit(Index); }
  bool Bits(int32_t Index) const { return TestBit(Index); }

  int32_t Length() const { return FLength; }
  // Grows the storage (new bytes clear) when (Value + 7) div 8 bytes are more; never shrinks it.
  // A wrapper cannot grow its foreign storage: that raises EdwPreconditionFailed.
  void SetLength(int32_t Value);
  int32_t MaxBytes() const { return FByteCount; }
  bool AutoGrow() const { return FAutoGrow; }
  bool IsWrapper() const { return FWrapper; }
  const uint8_t* Data() const { return FData; }

  // Whole-array operations on the storage bytes.
  void Clear();
  // Every byte 0xFF, except that no bit at or beyond Length is set in the last byte.
  void Fill();
  // Flips every storage bit (spare bits of the last byte included).
  void InvertBits();
  // Number of set bits in the storage.
  int32_t nBits() const;

  // Set operations over the first n bytes, n the smaller byte count; bytes beyond stay unchanged.
  static void AssignBitArray(TDozBitArray& DestArray, const TDozBitArray& SrcArray);
  static void AndBitArray(TDozBitArray& B1, const TDozBitArray& B2);
  static void OrBitArray(TDozBitArray& B1, const TDozBitArray& B2);
  static void AndNotBitArray(TDozBitArray& B1, const TDozBitArray& B2);
  static void OrNotBitArray(TDozBitArray& B1, const TDozBitArray& B2);

  // Process-wide slots. ToSysBits stores a new copy (own storage, same length, no growth) in slot
  // n mod 16, freeing the slot's former array. FromSysBits copies slot n (0..15, filled; else
  // EdwPreconditionFailed) into this array as AssignBitArray does.
  void ToSysBits(int32_t n) const;
  void FromSysBits(int32_t n);

 private:
  TDozBitArray() = default;
  void GrowFor(int32_t Index);

  bool FAutoGrow = false;
  int32_t FLength = 0;
  uint8_t* FData = nullptr;  // bit i is bit (i mod 8) of byte (i div 8)
  int32_t FByteCount = 0;    // at least (FLength + 7) div 8; never shrinks
  bool FWrapper = false;     // the storage belongs to someone else
};

// Engine start-up: empties the sixteen slots. Engine shutdown: frees the arrays they hold.
void InitSysBits();
void FreeSysBits();

// An ordered list of record numbers (positive) in 32-bit slots; 0 marks a hole left by a deletion.
// Invariants: Count <= Size <= capacity; after a deletion the last used slot is never a hole.
class TDozBookmarkList {
 public:
  // Count and Size 0, then SetCapacity(Capacity).
  explicit TDozBookmarkList(int32_t Capacity);

  int32_t Count() const { return FCount; }  // live entries
  int32_t Size() const { return FSize; }    // used slots, holes included
  int32_t Capacity() const { return FCapacity; }
  // Nothing unless NewCapacity is above the capacity; then 1024 slots when there were none,
  // else NewCapacity slots.
  void SetCapacity(int32_t NewCapacity);
  // The capacity becomes Size.
  void Shrink();

  // Adding. A full list first doubles its capacity (1024 when it had none).
  void Append(int32_t RecNo);
  // Moves slots Index .. Size-1 up by one and writes RecNo at Index (Index in 0..Size).
  void InsertAt(int32_t Index, int32_t RecNo);

  // Removing.
  // DeleteAt(Find(RecNo)) when found.
  void Delete(int32_t RecNo);
  // Ignored for an Index outside 0..Size-1 or a hole; otherwise the slot becomes a hole, Count
  // drops and Size drops past every hole at the end.
  void DeleteAt(int32_t Index);
  // Deletes RecNo when present, else appends it.
  void Flip(int32_t RecNo);
  // Count and Size 0; the storage stays.
  void Clear();
  // Removes the holes keeping the order; Size := Count.
  void Compress();
  // Compress, then ascending order.
  void Sort();

  // Finding: slot indexes, -1 when none.
  // First slot holding RecNo; -1 for RecNo <= 0.
  int32_t Find(int32_t RecNo) const;
  int32_t FindFirst() const;
  int32_t FindLast() const;
  // The nearest live slot after / before Index; -1 when Index is outside 0..Size-1 or none.
  int32_t FindNext(int32_t Index) const;
  int32_t FindPrev(int32_t Index) const;
  // The 0-based position of RecNo among the live entries (holes not counted).
  int32_t FindSequence(int32_t RecNo) const;

  // The raw slot; Index within 0..Size-1 (else EListError).
  int32_t GetItem(int32_t Index) const;
  void SetItem(int32_t Index, int32_t Value);
  int32_t operator[](int32_t Index) const { return GetItem(Index); }

  // Copying.
  // Clear, then the live entries of Bookmarks in slot order.
  void CopyFrom(const TDozBookmarkList& Bookmarks);
  // Clear, then i + 1 for every set bit i below BitArray's Length, ascending.
  void CopyFromBitArray(const TDozBitArray& BitArray);
  // Deletes every live entry RecNo whose bit RecNo - 1 is clear in BitArray.
  void IntersectWithBitArray(const TDozBitArray& BitArray);
  // The live entries in slot order as 32-bit little-endian integers (4 * Count bytes).
  void WriteTo(void* Buffer) const;

 private:
  void GrowIfFull();
  void CheckIndex(int32_t Index) const;

  int32_t FCount = 0;
  int32_t FSize = 0;
  int32_t FCapacity = 0;
  std::vector<int32_t> FData;  // FCapacity slots (TDozLongIntArray)
};

}  // namespace doz
