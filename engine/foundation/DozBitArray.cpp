/*
 * Implements a bit set over raw bytes and a list of record numbers whose deletions leave zeros as
 * holes. Every bit write goes through one growth and bounds check, while reads outside the storage
 * just give false; the set operations work byte by byte over the shorter of two arrays. Sixteen
 * locked slots pass bit arrays around the process by copying, never by sharing. The list turns a
 * bit array into record numbers, bit i becoming i + 1, and its searches skip the holes until
 * compressing or sorting removes them.
 */
#include "engine/foundation/DozBitArray.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"

namespace doz {

namespace {

// Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2. The sum is done in 64 bits, as a length
// near the int32_t maximum would overflow when 7 is added.
int32_t BytesFor(int32_t Bits) {
  return Bits <= 0 ? 0 : static_cast<int32_t>((int64_t{Bits} + 7) / 8);
}

// The constructor does not clear its bits itself; it relies on the true passed here for zeroed
// memory.
uint8_t* NewStorage(int32_t Bytes) {
  return static_cast<uint8_t*>(TdwMemory::AllocMemory(static_cast<std::size_t>(Bytes), true));
}

// The sixteen process-wide slots and their lock.
std::mutex gSysBitsLock;
std::array<std::unique_ptr<TDozBitArray>, 16> gSysBits;

}  // namespace

// ---- TDozBitArray ----

TDozBitArray::TDozBitArray(int32_t Length, bool AutoGrow)
    : FAutoGrow(AutoGrow), FLength(std::max(Length, 0)) {
  FByteCount = BytesFor(FLength);
  FData = NewStorage(FByteCount);
}

TDozBitArray::TDozBitArray(const TDozBitArray& Source)
    : FAutoGrow(Source.FAutoGrow),
      FLength(Source.FLength),
      FByteCount(Source.FByteCount),
      FWrapper(Source.FWrapper) {
  // Both arrays then work on one storage: a write through either shows in the other, and the
  // storage must outlive both.
  if (FWrapper) {
    FData = Source.FData;
  } else {
    FData = NewStorage(FByteCount);
    if (FByteCount > 0) std::memcpy(FData, Source.FData, FByteCount);
  }
}

std::unique_ptr<TDozBitArray> TDozBitArray::CreateWrapper(int32_t Length, uint8_t* Data) {
  // make_unique cannot reach the private default constructor, hence the plain new.
  std::unique_ptr<TDozBitArray> a(new TDozBitArray());
  // One bit more than Length, so the last valid index is Length itself. For Length 8 that is 9
  // bits, and Data must have 2 bytes.
  a->FLength = std::max(Length, 0) + 1;
  a->FByteCount = BytesFor(a->FLength);
  a->FData = Data;
  a->FWrapper = true;
  return a;
}

TDozBitArray::~TDozBitArray() {
  if (!FWrapper) TdwMemory::FreeMemory(FData);
}

std::unique_ptr<TDozBitArray> TDozBitArray::Clone() const {
  return std::make_unique<TDozBitArray>(*this);
}

// Must run before every write. With growth, Length 10 and Index 12 give max(20, 13) = 20, and
// Index 50 gives 51. Without growth the limit is the storage, not the length: 10 bits occupy 2
// bytes, so Index 15 passes and 16 raises.
void TDozBitArray::GrowFor(int32_t Index) {
  CheckPrecondition(Index >= 0, u"Negative bit index");
  if (FAutoGrow && Index >= FLength) {
    // In 64 bits: doubling a long array or reaching the last index would overflow int32_t. The
    // largest length still has storage for the bit at the largest index.
    const int64_t wanted = std::max<int64_t>(2 * int64_t{FLength}, int64_t{Index} + 1);
    SetLength(static_cast<int32_t>(std::min<int64_t>(wanted, std::numeric_limits<int32_t>::max())));
  }
  // Without growth a write beyond the storage would corrupt memory.
  CheckPrecondition(Index / 8 < FByteCount, u"Bit index beyond the bit array");
}

void TDozBitArray::SetBit(int32_t Index) {
  GrowFor(Index);
  FData[Index / 8] |= static_cast<uint8_t>(1u << (Index % 8));
}

// Grows or raises just as SetBit does, even though a bit beyond the end would already read as
// clear.
void TDozBitArray::ResetBit(int32_t Index) {
  GrowFor(Index);
  FData[Index / 8] &= static_cast<uint8_t>(~(1u << (Index % 8)));
}

void TDozBitArray::AssignBit(int32_t Index, bool Value) {
  if (Value)
    SetBit(Index);
  else
    ResetBit(Index);
}

bool TDozBitArray::TestBit(int32_t Index) const {
  if (Index < 0 || Index / 8 >= FByteCount) return false;
  return (FData[Index / 8] >> (Index % 8)) & 1;
}

// A smaller value only lowers the length; the storage and the bits past the new end stay as they
// are. A wrapper may change its length too, as long as its bytes suffice.
void TDozBitArray::SetLength(int32_t Value) {
  Value = std::max(Value, 0);
  const int32_t bytes = BytesFor(Value);
  if (bytes > FByteCount) {
    CheckPrecondition(!FWrapper, u"A wrapped bit array cannot grow");
    void* p = FData;
    TdwMemory::ReallocMemory(p, static_cast<std::size_t>(bytes));
    FData = static_cast<uint8_t*>(p);
    // Clears only the added bytes, so FByteCount must still hold the old count here and is updated
    // afterwards.
    std::memset(FData + FByteCount, 0, bytes - FByteCount);
    FByteCount = bytes;
  }
  FLength = Value;
}

void TDozBitArray::Clear() {
  if (FByteCount > 0) std::memset(FData, 0, FByteCount);
}

void TDozBitArray::Fill() {
  // Without storage there is no last byte, and the index FByteCount - 1 below would be -1.
  if (FByteCount == 0) return;
  std::memset(FData, 0xFF, FByteCount);
  // With Length 10 in 2 bytes, 10 % 8 = 2 and 0xFF >> 6 = 0x03, which leaves just bits 8 and 9 set
  // in the last byte.
  if (FLength % 8 != 0) FData[FByteCount - 1] = static_cast<uint8_t>(0xFF >> (8 - FLength % 8));
}

void TDozBitArray::InvertBits() {
  for (int32_t i = 0; i < FByteCount; ++i) FData[i] = static_cast<uint8_t>(~FData[i]);
}

// Counts the spare bits of the last byte as well: a clear array of 10 bits gives 16 after
// InvertBits, not 10.
int32_t TDozBitArray::nBits() const {
  int32_t n = 0;
  for (int32_t i = 0; i < FByteCount; ++i) n += std::popcount(FData[i]);
  return n;
}

namespace {
// The operands are promoted to int, so ~b has all its upper bits set; the cast back to a byte
// drops them. With n = 0 neither pointer is touched.
template <class Op>
void Combine(uint8_t* B1, const uint8_t* B2, int32_t n, Op op) {
  for (int32_t i = 0; i < n; ++i) B1[i] = static_cast<uint8_t>(op(B1[i], B2[i]));
}
}  // namespace

void TDozBitArray::AssignBitArray(TDozBitArray& DestArray, const TDozBitArray& SrcArray) {
  const int32_t n = std::min(DestArray.FByteCount, SrcArray.FByteCount);
  // memmove, because two wrappers may cover overlapping parts of the same storage.
  if (n > 0 && DestArray.FData != SrcArray.FData) std::memmove(DestArray.FData, SrcArray.FData, n);
}

void TDozBitArray::AndBitArray(TDozBitArray& B1, const TDozBitArray& B2) {
  Combine(B1.FData, B2.FData, std::min(B1.FByteCount, B2.FByteCount),
          [](uint8_t a, uint8_t b) { return a & b; });
}

void TDozBitArray::OrBitArray(TDozBitArray& B1, const TDozBitArray& B2) {
  Combine(B1.FData, B2.FData, std::min(B1.FByteCount, B2.FByteCount),
          [](uint8_t a, uint8_t b) { return a | b; });
}

void TDozBitArray::AndNotBitArray(TDozBitArray& B1, const TDozBitArray& B2) {
  Combine(B1.FData, B2.FData, std::min(B1.FByteCount, B2.FByteCount),
          [](uint8_t a, uint8_t b) { return a & ~b; });
}

void TDozBitArray::OrNotBitArray(TDozBitArray& B1, const TDozBitArray& B2) {
  Combine(B1.FData, B2.FData, std::min(B1.FByteCount, B2.FByteCount),
          [](uint8_t a, uint8_t b) { return a | ~b; });
}

void TDozBitArray::ToSysBits(int32_t n) const {
  // Not the copy constructor, which would let the copy of a wrapper share foreign storage that may
  // be gone when the slot is read. The copy is made before the lock is taken, to hold the lock
  // briefly.
  auto copy = std::make_unique<TDozBitArray>(FLength, false);
  AssignBitArray(*copy, *this);
  std::lock_guard<std::mutex> lock(gSysBitsLock);
  // The double remainder also folds negative numbers into the range: -1 gives 15, and 17 gives 1.
  gSysBits[((n % 16) + 16) % 16] = std::move(copy);
}

void TDozBitArray::FromSysBits(int32_t n) {
  // Held during the copying too, so that no other thread can replace and free the slot's array
  // meanwhile.
  std::lock_guard<std::mutex> lock(gSysBitsLock);
  CheckPrecondition(n >= 0 && n < 16 && gSysBits[n] != nullptr, u"Bit-array slot is empty");
  AssignBitArray(*this, *gSysBits[n]);
}

void InitSysBits() {
  std::lock_guard<std::mutex> lock(gSysBitsLock);
  for (auto& slot : gSysBits) slot.reset();
}

void FreeSysBits() {
  InitSysBits();
}

// ---- TDozBookmarkList ----

namespace {
constexpr int32_t kFirstBookmarkCapacity = 1024;  // every first allocation
}  // namespace

TDozBookmarkList::TDozBookmarkList(int32_t Capacity) {
  SetCapacity(Capacity);
}

void TDozBookmarkList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity <= FCapacity) return;
  // A first request gets 1024 slots whatever it asks for, and GrowIfFull supplies the rest as
  // entries arrive: after a request for 5000 the steps are 1024, 2048, 4096 and 8192.
  FCapacity = FCapacity == 0 ? kFirstBookmarkCapacity : NewCapacity;
  FData.resize(FCapacity);
}

// Holes count towards Size and keep their slots. An empty list ends with capacity 0, so its next
// Append starts at 1024 again.
void TDozBookmarkList::Shrink() {
  FCapacity = FSize;
  FData.resize(FCapacity);
  FData.shrink_to_fit();
}

void TDozBookmarkList::GrowIfFull() {
  if (FSize < FCapacity) return;
  FCapacity = FCapacity == 0 ? kFirstBookmarkCapacity : 2 * FCapacity;
  FData.resize(FCapacity);
}

void TDozBookmarkList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FSize) RaiseListIndexError(Index);
}

void TDozBookmarkList::Append(int32_t RecNo) {
  GrowIfFull();
  FData[FSize++] = RecNo;
  ++FCount;
}

void TDozBookmarkList::InsertAt(int32_t Index, int32_t RecNo) {
  if (Index < 0 || Index > FSize) RaiseListIndexError(Index);
  // Before any iterator is taken, since the resize may move the slots. The copy then runs
  // backwards because source and target overlap.
  GrowIfFull();
  std::copy_backward(FData.begin() + Index, FData.begin() + FSize, FData.begin() + FSize + 1);
  FData[Index] = RecNo;
  ++FSize;
  ++FCount;
}

void TDozBookmarkList::Delete(int32_t RecNo) {
  const int32_t index = Find(RecNo);
  if (index >= 0) DeleteAt(index);
}

// Other entries keep their slots, so indexes held by a caller stay valid. In 4, 0, 7, deleting the
// 7 lowers Size from 3 to 1, as the hole before it goes too.
void TDozBookmarkList::DeleteAt(int32_t Index) {
  if (Index < 0 || Index >= FSize || FData[Index] == 0) return;
  FData[Index] = 0;
  --FCount;
  while (FSize > 0 && FData[FSize - 1] == 0) --FSize;
}

void TDozBookmarkList::Flip(int32_t RecNo) {
  const int32_t index = Find(RecNo);
  if (index >= 0)
    DeleteAt(index);
  else
    Append(RecNo);
}

void TDozBookmarkList::Clear() {
  FCount = 0;
  FSize = 0;
}

// Moves the live entries together, so slot indexes obtained earlier no longer hold: 3, 0, 7
// becomes 3, 7.
void TDozBookmarkList::Compress() {
  const auto end = std::remove(FData.begin(), FData.begin() + FSize, 0);
  FSize = static_cast<int32_t>(end - FData.begin());
  FCount = FSize;
}

void TDozBookmarkList::Sort() {
  // Otherwise the zeros of the holes would be sorted in among the record numbers.
  Compress();
  std::sort(FData.begin(), FData.begin() + FSize);
}

int32_t TDozBookmarkList::Find(int32_t RecNo) const {
  // A search for 0 would otherwise find a hole.
  if (RecNo <= 0) return -1;
  for (int32_t i = 0; i < FSize; ++i)
    if (FData[i] == RecNo) return i;
  return -1;
}

int32_t TDozBookmarkList::FindFirst() const {
  for (int32_t i = 0; i < FSize; ++i)
    if (FData[i] != 0) return i;
  return -1;
}

int32_t TDozBookmarkList::FindLast() const {
  for (int32_t i = FSize - 1; i >= 0; --i)
    if (FData[i] != 0) return i;
  return -1;
}

int32_t TDozBookmarkList::FindNext(int32_t Index) const {
  if (Index < 0 || Index >= FSize) return -1;
  for (int32_t i = Index + 1; i < FSize; ++i)
    if (FData[i] != 0) return i;
  return -1;
}

int32_t TDozBookmarkList::FindPrev(int32_t Index) const {
  if (Index < 0 || Index >= FSize) return -1;
  for (int32_t i = Index - 1; i >= 0; --i)
    if (FData[i] != 0) return i;
  return -1;
}

// In the slots 5, 0, 9 the number 9 has index 2 but sequence 1.
int32_t TDozBookmarkList::FindSequence(int32_t RecNo) const {
  if (RecNo <= 0) return -1;
  int32_t sequence = 0;
  for (int32_t i = 0; i < FSize; ++i) {
    if (FData[i] == RecNo) return sequence;
    if (FData[i] != 0) ++sequence;
  }
  return -1;
}

int32_t TDozBookmarkList::GetItem(int32_t Index) const {
  CheckIndex(Index);
  return FData[Index];
}

// Count is not adjusted, so this is for replacing one live entry by another record number;
// deleting goes through DeleteAt.
void TDozBookmarkList::SetItem(int32_t Index, int32_t Value) {
  CheckIndex(Index);
  FData[Index] = Value;
}

void TDozBookmarkList::CopyFrom(const TDozBookmarkList& Bookmarks) {
  if (&Bookmarks == this) {
    Compress();  // copying a list onto itself keeps its live entries
    return;
  }
  Clear();
  for (int32_t i = 0; i < Bookmarks.FSize; ++i)
    if (Bookmarks.FData[i] != 0) Append(Bookmarks.FData[i]);
}

void TDozBookmarkList::CopyFromBitArray(const TDozBitArray& BitArray) {
  Clear();
  for (int32_t i = 0; i < BitArray.Length(); ++i)
    if (BitArray.TestBit(i)) Append(i + 1);
}

// Deleting inside the loop is fine, as DeleteAt moves no entry and at most lowers the FSize tested
// next. Record 9 is looked up as bit 8; a negative entry is deleted before the subtraction, which
// could overflow.
void TDozBookmarkList::IntersectWithBitArray(const TDozBitArray& BitArray) {
  for (int32_t i = 0; i < FSize; ++i)
    if (FData[i] != 0 && (FData[i] < 0 || !BitArray.TestBit(FData[i] - 1))) DeleteAt(i);
}

void TDozBookmarkList::WriteTo(void* Buffer) const {
  // Advances only for entries written, so the holes leave no gaps in Buffer, which the caller must
  // provide with 4 bytes per live entry.
  std::ptrdiff_t offset = 0;
  for (int32_t i = 0; i < FSize; ++i) {
    if (FData[i] == 0) continue;
    TdwMemory::WriteInt32(Buffer, offset, FData[i]);
    offset += 4;
  }
}

}  // namespace doz
