/*
 * Supplies the low-level containers and helpers of the engine: a mutex wrapper, a growable memory
 * stream, an array of fixed-size untyped items with a stack on top, a doubly linked list with a
 * cursor, string input and output on streams, and GUID ordering. The containers own raw blocks
 * obtained through TdwMemory and copy items bytewise, so an item needs no constructor or
 * destructor call. Bad indexes and impossible sizes surface as exceptions, while cursor moves and
 * seeks wrap or clamp instead. The string readers mirror the writers, and both sides must agree on
 * the prefix width and, for fixed fields, on MaxLen.
 */
#include "engine/foundation/dwContainers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/foundation/dwMemory.h"
#include "platform/runtime/Format.h"

namespace doz {

// Does not return, so callers such as CheckIndex continue only with a valid index.
void RaiseListIndexError(std::ptrdiff_t Index) {
  throw EListError(Format(u"List index out of bounds (%d)", {static_cast<int64_t>(Index)}));
}

// ---- TdwCriticalSection ----

void TdwCriticalSection::Enter(bool /*ForWriting*/) {
  // The reading or writing intent is ignored: two readers exclude each other just as two writers
  // do.
  FCriticalSection.lock();
}

void TdwCriticalSection::Leave(bool /*ForWriting*/) {
  FCriticalSection.unlock();
}

bool TdwCriticalSection::TryEnter(bool /*ForWriting*/) {
  // Answers false instead of waiting when the lock cannot be taken; Leave is due only after true.
  return FCriticalSection.try_lock();
}

// ---- TdwObjectWithInterfaces ----

int32_t TdwObjectWithInterfaces::QueryInterface(const TGUID& /*IID*/, void** Obj) {
  // The result pointer is cleared on refusal so that a caller that tests the pointer instead of
  // the code sees no stale interface.
  if (Obj) *Obj = nullptr;
  return E_NOINTERFACE;
}

// ---- TdwMemoryStream ----

namespace {
constexpr int32_t kMemoryStreamStep = 4096;  // growth step of the memory stream
constexpr int64_t kMaxStreamSize = std::numeric_limits<int32_t>::max();
}  // namespace

// Takes over the block: the destructor frees it through TdwMemory, so it must come from that
// allocator. The whole block counts as content, with the position at its start.
TdwMemoryStream::TdwMemoryStream(void* Memory, int32_t ASize)
    : FMemory(Memory), FSize(ASize), FCapacity(ASize) {}

TdwMemoryStream::~TdwMemoryStream() {
  TdwMemory::FreeMemory(FMemory);
}

// Only grows; a smaller value leaves the block as it is. The request is rounded up to whole steps:
// 5000 becomes (5000 + 4095) / 4096 * 4096 = 8192.
void TdwMemoryStream::SetCapacity(int32_t Value) {
  if (Value <= FCapacity) return;
  const int64_t rounded =
      (static_cast<int64_t>(Value) + kMemoryStreamStep - 1) / kMemoryStreamStep * kMemoryStreamStep;
  // Rounding is done in 64 bits because a request near the 32-bit limit rounds up past it. The
  // largest capacity is therefore 2147479552, one step below 2^31.
  if (rounded > kMaxStreamSize) throw EWriteError(String(u"Stream write error"));
  TdwMemory::ReallocMemory(FMemory, static_cast<std::size_t>(rounded));
  // The new bytes start as zeros, so a write beyond the end or a larger size never exposes
  // whatever the allocator left there.
  TdwMemory::Fill(FMemory, FCapacity, static_cast<std::size_t>(rounded - FCapacity), 0);
  FCapacity = static_cast<int32_t>(rounded);
  FSize = std::min(FSize, FCapacity);
  FPosition = std::min(FPosition, FCapacity);
}

// Hands the block over to whoever holds its pointer. All fields go to zero, so the destructor no
// longer frees that block and later writes start a new one.
void TdwMemoryStream::DetachMemory() {
  FMemory = nullptr;
  FSize = 0;
  FPosition = 0;
  FCapacity = 0;
}

void TdwMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || NewSize > kMaxStreamSize) throw EStreamError(String(u"Stream write error"));
  SetCapacity(static_cast<int32_t>(NewSize));
  FSize = static_cast<int32_t>(NewSize);
  // Shrinking pulls the position back to the new end; the capacity is kept, so growing again
  // within it needs no reallocation.
  FPosition = std::min(FPosition, FSize);
}

// Returns fewer bytes than asked for near the end and 0 at or beyond it; a short read is not an
// error here.
int64_t TdwMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, FSize - FPosition));
  std::memcpy(Buffer, static_cast<uint8_t*>(FMemory) + FPosition, n);
  FPosition += n;
  return n;
}

int64_t TdwMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Room is reserved from the farther of end and position, which covers a write after a seek past
  // the end. It can exceed the need: with size 100, position 10 and Count 5, 105 bytes are
  // required though the data ends at 15.
  const int64_t base = std::max(FSize, FPosition);
  if (base + Count > kMaxStreamSize) throw EWriteError(String(u"Stream write error"));
  if (base + Count > FCapacity) SetCapacity(static_cast<int32_t>(base + Count));
  // Bytes between the old end and a position beyond it keep what the block held (zeros when
  // they were never written).
  std::memcpy(static_cast<uint8_t*>(FMemory) + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition += static_cast<int32_t>(Count);
  // Overwriting inside the content leaves the size alone; only a write that passes the old end
  // extends it.
  FSize = std::max(FSize, FPosition);
  return Count;
}

int64_t TdwMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target;
  switch (Origin) {
    case soBeginning:
      target = Offset;
      break;
    case soCurrent:
      target = FPosition + Offset;
      break;
    case soEnd:
      target = FSize + Offset;
      break;
    default:
      // An unknown origin leaves the position unchanged.
      return FPosition;
  }
  // A position before the start or beyond 32 bits would make later reads and writes unsafe.
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(target, 0, kMaxStreamSize));
  return FPosition;
}

// ---- TDynArray ----

TDynArray::TDynArray(int32_t ACapacity, int32_t AItemSize) : FItemSize(AItemSize) {
  SetCapacity(ACapacity);
}

TDynArray::~TDynArray() {
  TdwMemory::FreeMemory(FList);
}

void TDynArray::SetCapacity(int32_t Value) {
  // Capacity never falls below the items in use, so a small or negative value merely trims the
  // spare slots, and on an empty array frees the block.
  Value = std::max(Value, FCount);
  if (Value == 0) {
    TdwMemory::FreeMemory(FList);
    FList = nullptr;
  } else {
    TdwMemory::ReallocMemory(FList, static_cast<std::size_t>(Value) * FItemSize);
  }
  FCapacity = Value;
}

void TDynArray::Grow() {
  // Doubling (0, 1, 2, 4, 8...) keeps the number of reallocations low when items are added one by
  // one. Growth may move the block, which invalidates addresses from GetItemAddr.
  if (FCount == FCapacity) SetCapacity(FCapacity == 0 ? 1 : 2 * FCapacity);
}

// Only reserves the slot and returns its index; the caller fills it. Neither the sort order nor
// the ban on duplicates is looked at here.
int32_t TDynArray::Append() {
  Grow();
  return FCount++;
}

void TDynArray::InsertAt(int32_t Index, const void* Item) {
  // Index equal to FCount is allowed and adds at the end, hence no CheckIndex, which would refuse
  // it.
  if (Index < 0 || Index > FCount) RaiseListIndexError(Index);
  Grow();
  uint8_t* base = static_cast<uint8_t*>(FList);
  std::memmove(base + static_cast<std::size_t>(Index + 1) * FItemSize,
               base + static_cast<std::size_t>(Index) * FItemSize,
               static_cast<std::size_t>(FCount - Index) * FItemSize);
  // The count must rise before PutItem, whose index check would otherwise reject an item added at
  // the end.
  ++FCount;
  PutItem(Index, Item);
}

void TDynArray::Insert(const void* Item) {
  if (FSortOrder != dasoNone && !FDuplicates) {
    int32_t index;
    if (FindItem(index, Item)) throw EListError(String(u"Duplicates not allowed."));
  }
  InsertAt(FCount, Item);
}

void TDynArray::Delete(int32_t Index) {
  CheckIndex(Index);
  uint8_t* base = static_cast<uint8_t*>(FList);
  // Closes the gap by moving the later items down: deleting index 1 of 5 moves 3 items. The
  // capacity is kept.
  std::memmove(base + static_cast<std::size_t>(Index) * FItemSize,
               base + static_cast<std::size_t>(Index + 1) * FItemSize,
               static_cast<std::size_t>(FCount - Index - 1) * FItemSize);
  --FCount;
}

void TDynArray::GetItem(int32_t Index, void* Item) const {
  CheckIndex(Index);
  std::memcpy(Item, GetItemAddr(Index), FItemSize);
}

void TDynArray::PutItem(int32_t Index, const void* Item) {
  CheckIndex(Index);
  std::memmove(GetItemAddr(Index), Item, FItemSize);
}

// Unchecked; callers validate the index first. The address holds only until the block is
// reallocated or items shift.
void* TDynArray::GetItemAddr(int32_t Index) const {
  return static_cast<uint8_t*>(FList) + static_cast<std::ptrdiff_t>(Index) * FItemSize;
}

int32_t TDynArray::IndexOf(const void* Item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FCompareProc(GetItemAddr(i), Item) == 0) return i;
  return -1;
}

// On failure Index still gets a usable value: FCount for an unsorted array, the insertion point
// for a sorted one. The binary search relies on the items standing in FCompareProc's order, and
// among equal items it may return any of them.
bool TDynArray::FindItem(int32_t& Index, const void* Item) const {
  if (FSortOrder == dasoNone) {
    Index = IndexOf(Item);
    if (Index >= 0) return true;
    Index = FCount;
    return false;
  }
  int32_t lo = 0;
  int32_t hi = FCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = FCompareProc(GetItemAddr(mid), Item);
    if (c == 0) {
      Index = mid;
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  // For 10, 20, 30 and a search for 25, lo goes from 0 to 2, then hi drops to 1, so Index is 2,
  // the slot before 30.
  Index = lo;
  return false;
}

void TDynArray::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FCount) RaiseListIndexError(Index);
}

// ---- TdwStack ----

void TdwStack::Pop() {
  // An empty stack has no index to report, so the error carries -1.
  if (Count() == 0) RaiseListIndexError(-1);
  Delete(Count() - 1);
}

void* TdwStack::Top() const {
  if (Count() == 0) RaiseListIndexError(-1);
  return GetItemAddr(Count() - 1);
}

// ---- TDoubleLinkedList ----

namespace {
// Links `node` after `last` as the chain's new end (its first node too when the chain is empty).
template <class Node>
void LinkAtEnd(Node*& first, Node*& last, Node* node) {
  node->Prev = last;
  node->Next = nullptr;
  if (last)
    last->Next = node;
  else
    first = node;
  last = node;
}
}  // namespace

TDoubleLinkedList::TDoubleLinkedList(int32_t AItemSize) : FItemSize(AItemSize) {}

TDoubleLinkedList::~TDoubleLinkedList() {
  Clear();
}

void* TDoubleLinkedList::NodeData(TNode* Node) {
  // The item's bytes follow the node header in the same allocation, so freeing the node frees the
  // item too.
  return reinterpret_cast<uint8_t*>(Node + 1);
}

void* TDoubleLinkedList::Data() const {
  return FCurrent ? NodeData(FCurrent) : nullptr;
}

void TDoubleLinkedList::First() {
  FCurrent = FFirst;
  FPosition = 0;
}

void TDoubleLinkedList::Last() {
  FCurrent = FLast;
  FPosition = FCount > 0 ? FCount - 1 : 0;
}

// The cursor moves in a ring with one extra place past the end, where FCurrent is null and
// FPosition equals FCount. Stepping off the last node lands there, and the next step returns to
// the first.
void TDoubleLinkedList::Next() {
  if (FPosition >= FCount || !FCurrent) {
    First();
    return;
  }
  FCurrent = FCurrent->Next;
  ++FPosition;
}

void TDoubleLinkedList::Previous() {
  if (FPosition >= FCount || !FCurrent) {
    Last();
    return;
  }
  FCurrent = FCurrent->Prev;
  if (FCurrent)
    --FPosition;
  else
    FPosition = FCount;
}

void TDoubleLinkedList::SetPosition(int32_t Value) {
  if (Value == FPosition) return;
  // FCount itself is a valid target and means past the end.
  if (Value < 0 || Value > FCount) RaiseListIndexError(Value);
  if (Value == 0) {
    First();
  } else if (Value == FCount - 1) {
    Last();
  } else if (Value > FPosition || FPosition >= FCount) {
    // From "past the end" the walk starts at the first node.
    if (FPosition >= FCount) First();
    while (FPosition != Value) Next();
  } else {
    while (FPosition != Value) Previous();
  }
}

// Puts the item before the current one, which stays current, so its position rises by one. Past
// the end the item is appended and the cursor remains past the end.
void TDoubleLinkedList::Insert(const void* Item) {
  TNode* node =
      static_cast<TNode*>(TdwMemory::AllocMemory(sizeof(TNode) + FItemSize, /*Init=*/false));
  std::memcpy(NodeData(node), Item, FItemSize);
  if (FCurrent) {
    node->Prev = FCurrent->Prev;
    node->Next = FCurrent;
    if (FCurrent->Prev)
      FCurrent->Prev->Next = node;
    else
      FFirst = node;
    FCurrent->Prev = node;
    ++FCount;
    ++FPosition;
  } else {
    LinkAtEnd(FFirst, FLast, node);
    ++FCount;
    FPosition = FCount;
  }
}

void TDoubleLinkedList::Delete() {
  TNode* node = FCurrent;
  if (!node) return;
  if (node->Prev)
    node->Prev->Next = node->Next;
  else
    FFirst = node->Next;
  if (node->Next)
    node->Next->Prev = node->Prev;
  else
    FLast = node->Prev;
  // The successor takes over the deleted node's number, so FPosition stays. After the last node is
  // deleted FCurrent is null and FPosition equals the reduced FCount, which is the past-the-end
  // state.
  FCurrent = node->Next;
  --FCount;
  TdwMemory::FreeMemory(node);
}

void TDoubleLinkedList::Clear() {
  // Starting at the first node matters: Delete moves on to the successor, so the loop reaches
  // every node.
  First();
  while (FCurrent) Delete();
  FPosition = 0;
}

// Recursive merge sort that relinks nodes without copying items. Count must match the chain's
// length, since the cut is found by counting. Less answering true means its first argument belongs
// after its second, so a callback testing a > b yields ascending order.
TDoubleLinkedList::TNode* TDoubleLinkedList::SortChain(TNode* Chain, int32_t Count,
                                                       const TDoubleLinkedListCompareFunc& Less) {
  if (Count < 2) return Chain;
  // Cut after node Count div 2.
  const int32_t half = Count / 2;
  TNode* lastOfA = Chain;
  for (int32_t i = 1; i < half; ++i) lastOfA = lastOfA->Next;
  TNode* b = lastOfA->Next;
  lastOfA->Next = nullptr;
  b->Prev = nullptr;
  TNode* a = SortChain(Chain, half, Less);
  b = SortChain(b, Count - half, Less);
  // Merge: B's node goes first only when A's belongs after it, so equal items keep their order.
  TNode* head = nullptr;
  TNode* tail = nullptr;
  while (a || b) {
    TNode* taken;
    if (!a || (b && Less(NodeData(a), NodeData(b)))) {
      taken = b;
      // The chain head advances before LinkAtEnd, which overwrites the taken node's Next.
      b = b->Next;
    } else {
      taken = a;
      a = a->Next;
    }
    LinkAtEnd(head, tail, taken);
  }
  return head;
}

void TDoubleLinkedList::Sort(const TDoubleLinkedListCompareFunc& CompareFunc) {
  if (!FFirst) return;
  FLast = nullptr;
  FFirst = SortChain(FFirst, FCount, CompareFunc);
  // SortChain returns only the head, so the new last node is found by walking the chain.
  TNode* node = FFirst;
  for (int32_t i = 1; i < FCount; ++i) node = node->Next;
  FLast = node;
  First();
}

// ---- Stream helpers ----

namespace {

// Raises EReadError unless Bytes more bytes can be read from the stream, so that a corrupt
// count never makes a reader allocate a huge buffer.
void CheckRemaining(TStream& Stream, int64_t Bytes) {
  if (Bytes > Stream.Size() - Stream.Position()) throw EReadError(String(u"Stream read error"));
}

String ReadUnits(TStream& Stream, int64_t Count) {
  // A zero or negative stored count gives an empty string. Count is 64 bits wide so that doubling
  // a large 32-bit prefix cannot overflow.
  if (Count <= 0) return String();
  CheckRemaining(Stream, 2 * Count);
  String s(static_cast<std::size_t>(Count), u'\0');
  Stream.ReadBuffer(s.data(), 2 * Count);
  return s;
}

}  // namespace

void WriteByteToStream(TStream& Stream, uint8_t Value) {
  Stream.WriteBuffer(&Value, 1);
}

void WriteWordToStream(TStream& Stream, uint16_t Value) {
  uint8_t b[2];
  TdwMemory::WriteUInt16(b, 0, Value);
  Stream.WriteBuffer(b, 2);
}

void WriteIntToStream(TStream& Stream, int32_t Value) {
  uint8_t b[4];
  TdwMemory::WriteInt32(b, 0, Value);
  Stream.WriteBuffer(b, 4);
}

uint16_t ReadWordFromStream(TStream& Stream) {
  uint8_t b[2];
  Stream.ReadBuffer(b, 2);
  return TdwMemory::ReadUInt16(b, 0);
}

// Writes a 32-bit count of UTF-16 units, not bytes, and then the units without a terminator: "ab"
// takes 4 + 4 = 8 bytes.
void WriteStringToStream(TStream& Stream, std::u16string_view S) {
  WriteIntToStream(Stream, static_cast<int32_t>(S.size()));
  if (!S.empty()) Stream.WriteBuffer(S.data(), 2 * static_cast<int64_t>(S.size()));
}

String ReadStringFromStream(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  return ReadUnits(Stream, TdwMemory::ReadInt32(b, 0));
}

void WriteWPStringToStream(TStream& Stream, std::u16string_view S) {
  // The 16-bit prefix can count at most 65535 units, so longer text is cut rather than letting the
  // count wrap.
  const std::size_t n = std::min<std::size_t>(S.size(), 65535);
  WriteWordToStream(Stream, static_cast<uint16_t>(n));
  if (n > 0) Stream.WriteBuffer(S.data(), 2 * static_cast<int64_t>(n));
}

String ReadWPStringFromStream(TStream& Stream) {
  return ReadUnits(Stream, ReadWordFromStream(Stream));
}

void WriteFixedWPString(TStream& Stream, std::u16string_view S, int32_t MaxLen) {
  MaxLen = std::clamp(MaxLen, 0, 65535);
  // A longer text is cut, so the field keeps its fixed size.
  const std::u16string_view text = S.substr(0, static_cast<std::size_t>(MaxLen));
  WriteWPStringToStream(Stream, text);
  // Zero units fill the field to 2 + 2 * MaxLen bytes: with MaxLen 10, "abc" takes 2 + 6 bytes and
  // 14 of padding, 22 in all.
  const String padding(static_cast<std::size_t>(MaxLen) - text.size(), u'\0');
  if (!padding.empty())
    Stream.WriteBuffer(padding.data(), 2 * static_cast<int64_t>(padding.size()));
}

String ReadFixedWPString(TStream& Stream, int32_t MaxLen) {
  MaxLen = std::clamp(MaxLen, 0, 65535);
  // The end is computed before the prefix is read, because reading moves the position. With MaxLen
  // 10 a field at 100 ends at 122; "abc" stops at 108 and the final SetPosition skips the padding.
  const int64_t fieldEnd = Stream.Position() + 2 + 2 * static_cast<int64_t>(MaxLen);
  // A stored count beyond the field is cut to it: the read never leaves the field.
  const int32_t n = std::min<int32_t>(ReadWordFromStream(Stream), MaxLen);
  String s = ReadUnits(Stream, n);
  Stream.SetPosition(fieldEnd);
  return s;
}

// ---- System operations ----

uint32_t CurrentTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The value wraps after 2^32 ms, about 49.7 days. Measure intervals by unsigned subtraction,
  // which survives one wrap: 0x10 - 0xFFFFFFF0 gives 32.
  return static_cast<uint32_t>(ms.count());
}

void SleepMs(uint32_t Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

void PauseMs(uint32_t Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// All zeros is the smallest value under CompareGuids, and MaxGuid gives the largest, so the two
// bound any range of GUIDs.
void ClearGuid(TGUID& G) {
  G.D1 = 0;
  G.D2 = 0;
  G.D3 = 0;
  std::memset(G.D4, 0, sizeof(G.D4));
}

void MaxGuid(TGUID& G) {
  G.D1 = 0xFFFFFFFFu;
  G.D2 = 0xFFFF;
  G.D3 = 0xFFFF;
  std::memset(G.D4, 0xFF, sizeof(G.D4));
}

namespace {
template <class T>
int32_t Order(T a, T b) {
  // Compares instead of subtracting, since the difference of two 32-bit unsigned values may not
  // fit the signed result.
  return a < b ? -1 : (a > b ? 1 : 0);
}
}  // namespace

int32_t CompareGuids(const TGUID& G1, const TGUID& G2) {
  if (int32_t c = Order(G1.D1, G2.D1)) return c;
  if (int32_t c = Order(G1.D2, G2.D2)) return c;
  if (int32_t c = Order(G1.D3, G2.D3)) return c;
  // Bytes 8 and 9 of the GUID as one little-endian 16-bit value.
  const uint16_t w1 = static_cast<uint16_t>(G1.D4[0] | (G1.D4[1] << 8));
  const uint16_t w2 = static_cast<uint16_t>(G2.D4[0] | (G2.D4[1] << 8));
  if (int32_t c = Order(w1, w2)) return c;
  // The last six bytes count from the end: D4[7] outweighs D4[2]. This differs from the order of
  // the GUID's text form, and anything sorted with this function depends on it.
  for (int i = 7; i >= 2; --i)
    if (int32_t c = Order(G1.D4[i], G2.D4[i])) return c;
  return 0;
}

void CheckPrecondition(bool Condition, std::u16string_view Msg) {
  if (!Condition) throw EdwPreconditionFailed(String(Msg));
}

}  // namespace doz
