/*
 * Pins down how TDozBitArray and TDozBookmarkList behave through their public calls. The bit array
 * tests set bits, then compare the length, the byte count and the raw bytes, because length and
 * storage can differ. The list tests follow two sizes: Size() counts positions including the holes
 * that deletions leave, Count() only the live records. Both types meet in the conversions, where
 * bit i stands for record i + 1. The system slots outlive a single array, so their test creates
 * them first and frees them at its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/DozBitArray.h"
#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"

namespace doz {
namespace {

// Holes come out as 0, so a comparison shows the raw layout and not just the live records.
std::vector<int32_t> Slots(const TDozBookmarkList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list.GetItem(i));
  return out;
}

TEST(BitArray, FillOfTenBitsLeavesSpareBitsClear) {
  TDozBitArray a(10, false);
  a.Fill();
  EXPECT_EQ(a.MaxBytes(), 2);
  EXPECT_EQ(a.Data()[0], 0xFF);
  EXPECT_EQ(a.Data()[1], 0x03);
  EXPECT_EQ(a.nBits(), 10);
  // The bytes FF 03 become 00 FC, and nBits() counts the stored bits rather than stopping at
  // Length().
  a.InvertBits();
  EXPECT_EQ(a.nBits(), 6);  // the spare bits of the last byte flip too
  a.Clear();
  EXPECT_EQ(a.nBits(), 0);
}

TEST(BitArray, AutoGrowDoublesOrReachesTheIndex) {
  const struct {
    // The new length is the larger of twice the old one and index + 1: 8 gives max(16, 101) = 101,
    // 80 gives max(160, 101) = 160. Length 0 cannot grow by doubling, so index + 1 decides.
    int32_t length, index, expected;
  } cases[] = {{8, 100, 101}, {80, 100, 160}, {0, 0, 1}};
  for (const auto& c : cases) {
    TDozBitArray a(c.length, true);
    a.SetBit(c.index);
    EXPECT_EQ(a.Length(), c.expected);
    EXPECT_TRUE(a.TestBit(c.index));
    EXPECT_EQ(a.nBits(), 1);
    EXPECT_GE(a.MaxBytes(), (c.expected + 7) / 8);
  }
}

TEST(BitArray, AutoGrowNearTheLargestIndexStopsAtTheLargestLength) {
  // Neither the doubled length nor the last index plus one fits int32_t: the length stops at the
  // largest value, whose storage still holds the bit at the largest index.
  const struct {
    int32_t length, index;
  } cases[] = {{(1 << 30) + 8, (1 << 30) + 8}, {0, INT32_MAX}};
  for (const auto& c : cases) {
    TDozBitArray a(c.length, true);
    a.SetBit(c.index);
    EXPECT_EQ(a.Length(), INT32_MAX);
    // INT32_MAX bits round up to 2^28 bytes, so each case allocates 256 MiB; the largest index is
    // the top bit of the last byte.
    EXPECT_EQ(a.MaxBytes(), 1 << 28);
    EXPECT_TRUE(a.TestBit(c.index));
    EXPECT_FALSE(a.TestBit(c.index - 1));
  }
}

TEST(BitArray, TestBeyondStorageIsFalseAndNeverGrows) {
  TDozBitArray a(8, true);
  EXPECT_FALSE(a.TestBit(1000));
  EXPECT_FALSE(a.TestBit(-1));
  EXPECT_EQ(a.Length(), 8);
  EXPECT_EQ(a.MaxBytes(), 1);
  // Without growth a write beyond the storage is refused instead of corrupting memory.
  TDozBitArray fixed(8, false);
  // One byte holds bits 0 to 7, so 8 is the first index refused.
  EXPECT_THROW(fixed.SetBit(8), EdwPreconditionFailed);
  fixed.SetBit(7);
  EXPECT_TRUE(fixed.GetBit(7));
  fixed.ResetBit(7);
  EXPECT_FALSE(fixed.Bits(7));
}

TEST(BitArray, SetLengthNeverShrinksTheStorage) {
  TDozBitArray a(100, false);
  a.SetBit(99);
  a.SetLength(3);
  EXPECT_EQ(a.Length(), 3);
  EXPECT_EQ(a.MaxBytes(), 13);
  // Reads are bounded by the storage, not by the length, so bit 99 is still visible after the cut
  // to 3.
  EXPECT_TRUE(a.TestBit(99));
  a.SetLength(200);
  EXPECT_EQ(a.MaxBytes(), 25);
  // Bit 150 lies in byte 18, past the old 13 bytes, so growth has to clear what it adds.
  EXPECT_FALSE(a.TestBit(150));
}

TEST(BitArray, CopiesAndWrappers) {
  uint8_t foreign[2] = {0x01, 0x00};
  auto wrapper = TDozBitArray::CreateWrapper(15, foreign);
  EXPECT_EQ(wrapper->Length(), 16);
  EXPECT_EQ(wrapper->MaxBytes(), 2);
  EXPECT_TRUE(wrapper->TestBit(0));
  auto shared = wrapper->Clone();
  shared->SetBit(9);
  EXPECT_EQ(foreign[1], 0x02);  // the copy of a wrapper wraps the same storage
  // 100 bits need 13 bytes, and a wrapper cannot enlarge the two it borrows.
  EXPECT_THROW(wrapper->SetLength(100), EdwPreconditionFailed);

  TDozBitArray own(16, true);
  own.SetBit(3);
  // Copying an array that owns its storage duplicates the bytes and carries the growth setting
  // over.
  TDozBitArray copy(own);
  copy.SetBit(4);
  EXPECT_FALSE(own.TestBit(4));
  EXPECT_TRUE(copy.TestBit(3));
  EXPECT_TRUE(copy.AutoGrow());
}

TEST(BitArray, SetOperationsOverTheCommonBytes) {
  TDozBitArray b1(16, false), b2(8, false);
  for (int i : {0, 1, 9}) b1.SetBit(i);
  for (int i : {1, 2}) b2.SetBit(i);
  // Byte 0 is 0x03 in b1 and 0x06 in b2, so and-not gives 0x03 & 0xF9 = 0x01 and or-not gives 0x03
  // | 0xF9 = 0xFB.
  const struct {
    void (*op)(TDozBitArray&, const TDozBitArray&);
    uint8_t byte0;
  } cases[] = {
      {TDozBitArray::AndBitArray, 0x02},    {TDozBitArray::OrBitArray, 0x07},
      {TDozBitArray::AndNotBitArray, 0x01}, {TDozBitArray::OrNotBitArray, 0xFB},
      {TDozBitArray::AssignBitArray, 0x06},
  };
  for (const auto& c : cases) {
    TDozBitArray x(b1);
    c.op(x, b2);
    EXPECT_EQ(x.Data()[0], c.byte0);
    EXPECT_EQ(x.Data()[1], 0x02);  // beyond the smaller array: unchanged
  }
}

TEST(BitArray, SystemSlots) {
  InitSysBits();
  TDozBitArray a(20, true);
  a.SetBit(17);
  a.ToSysBits(19);  // slot 3
  TDozBitArray b(20, false);
  b.FromSysBits(3);
  EXPECT_TRUE(b.TestBit(17));
  // Nothing was stored in slot 4, and loading from it throws instead of yielding an empty array.
  EXPECT_THROW(b.FromSysBits(4), EdwPreconditionFailed);
  FreeSysBits();
  EXPECT_THROW(b.FromSysBits(3), EdwPreconditionFailed);
}

TEST(BookmarkList, DeletingTheLastDropsTrailingHoles) {
  TDozBookmarkList list(100);
  for (int32_t r : {7, 3, 9}) list.Append(r);
  list.Delete(9);
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list.Count(), 2);

  TDozBookmarkList other(100);
  for (int32_t r : {7, 3, 9}) other.Append(r);
  // The layout becomes 0, 3, 9. FindSequence() numbers the live records from 0, so 9 is number 1,
  // while FindFirst() and FindNext() return positions with holes included.
  other.Delete(7);
  EXPECT_EQ(other.Size(), 3);
  EXPECT_EQ(other.Count(), 2);
  EXPECT_EQ(other.FindSequence(9), 1);
  EXPECT_EQ(other.FindSequence(7), -1);
  EXPECT_EQ(other.FindFirst(), 1);
  EXPECT_EQ(other.FindPrev(1), -1);
  EXPECT_EQ(other.FindNext(1), 2);
  other.Delete(3);
  EXPECT_EQ(other.Size(), 3);
  other.Delete(9);  // the end falls back past every hole
  EXPECT_EQ(other.Size(), 0);
  EXPECT_EQ(other.FindLast(), -1);
}

TEST(BookmarkList, HolesAreIgnoredAndFlipToggles) {
  TDozBookmarkList list(10);
  for (int32_t r : {4, 5, 6}) list.Append(r);
  list.DeleteAt(1);
  list.DeleteAt(1);  // already a hole
  list.DeleteAt(17);
  EXPECT_EQ(list.Count(), 2);
  // Position 1 holds 0 as its hole mark, which must not be found as a record.
  EXPECT_EQ(list.Find(0), -1);
  EXPECT_EQ(list.Find(-3), -1);
  list.Flip(4);
  EXPECT_EQ(list.Find(4), -1);
  list.Flip(8);
  EXPECT_EQ(list.Find(8), 3);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{0, 0, 6, 8}));
  list.InsertAt(0, 1);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{1, 0, 0, 6, 8}));
  EXPECT_THROW(list.InsertAt(9, 2), EListError);
  EXPECT_THROW(list.GetItem(5), EListError);
}

TEST(BookmarkList, SortCompressesThenOrders) {
  TDozBookmarkList list(10);
  for (int32_t r : {5, 1, 2, 5}) list.Append(r);
  list.DeleteAt(1);  // 5, hole, 2, 5
  // Without the compression the hole would sort as 0 ahead of the records; duplicates stay.
  list.Sort();
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{2, 5, 5}));
  EXPECT_EQ(list.Size(), 3);
  EXPECT_EQ(list.Count(), 3);
}

TEST(BookmarkList, CapacityStartsAt1024ThenDoubles) {
  TDozBookmarkList list(5000);
  EXPECT_EQ(list.Capacity(), 1024);
  for (int32_t i = 1; i <= 1024; ++i) list.Append(i);
  EXPECT_EQ(list.Capacity(), 1024);
  list.Append(1025);
  EXPECT_EQ(list.Capacity(), 2048);
  list.SetCapacity(3000);
  EXPECT_EQ(list.Capacity(), 3000);
  list.Shrink();
  EXPECT_EQ(list.Capacity(), 1025);
  // A list created with 0 starts without storage, and its first append goes straight to 1024.
  TDozBookmarkList none(0);
  EXPECT_EQ(none.Capacity(), 0);
  none.Append(3);
  EXPECT_EQ(none.Capacity(), 1024);
}

TEST(BookmarkList, BitArrayConversions) {
  TDozBitArray bits(8, false);
  bits.SetBit(0);
  bits.SetBit(4);
  TDozBookmarkList list(10);
  list.Append(99);
  list.CopyFromBitArray(bits);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{1, 5}));

  TDozBookmarkList marks(10);
  for (int32_t r : {5, 2, 1, 7}) marks.Append(r);
  // Records 2 and 7 have clear bits 1 and 6: 2 turns into a hole, while 7 was last and is dropped,
  // which leaves 5, 0, 1.
  marks.IntersectWithBitArray(bits);  // keeps records 1 and 5
  EXPECT_EQ(Slots(marks), (std::vector<int32_t>{5, 0, 1}));
  EXPECT_EQ(marks.Count(), 2);

  TDozBookmarkList copy(10);
  copy.CopyFrom(marks);
  EXPECT_EQ(Slots(copy), (std::vector<int32_t>{5, 1}));
  uint8_t buffer[8];
  // Only live records are written, four bytes each, so the buffer needs 4 * Count() bytes.
  marks.WriteTo(buffer);
  EXPECT_EQ(TdwMemory::ReadInt32(buffer, 0), 5);
  EXPECT_EQ(TdwMemory::ReadInt32(buffer, 4), 1);
  marks.Clear();
  EXPECT_EQ(marks.Size(), 0);
  EXPECT_EQ(marks.Capacity(), 1024);
}

}  // namespace
}  // namespace doz
