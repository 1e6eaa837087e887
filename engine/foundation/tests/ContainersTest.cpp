/*
 * Runs the base containers and helpers through small traced scenarios: object lists, a re-entrant
 * lock, a growing memory stream, arrays of fixed-size items, a stack, a linked list with a current
 * node, stream encodings and GUID ordering. The list tests observe ownership through one shared
 * instance counter, which their fixture sets to zero before each of them. The array, stack and
 * linked list hold raw bytes, so items go in and come out through pointers or memcpy. Most
 * expectations rest on the state left by the lines before them, so the order of calls inside a
 * test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/foundation/dwContainers.h"
#include "engine/foundation/dwMemory.h"

namespace doz {
namespace {

// An object that counts its live instances, to see what a list frees.
struct Tracked {
  static inline std::atomic<int> Alive = 0;  // counted from several threads
  int Value;
  // Counting happens in this constructor, not in the implicit copy constructor. Tests therefore
  // pass pointers and do not copy a Tracked, whose copy would lower the count on destruction
  // without having raised it.
  explicit Tracked(int v = 0) : Value(v) { ++Alive; }
  ~Tracked() { --Alive; }
};

class ObjectListTest : public ::testing::Test {
 protected:
  // The counter is static and outlives a test, so leftovers of an earlier test would shift the
  // numbers expected here.
  void SetUp() override { Tracked::Alive = 0; }
};

TEST_F(ObjectListTest, OwningListFreesOnDeleteButNeverOnExtract) {
  {
    TdwObjectList<Tracked> list(true);
    Tracked* a = new Tracked(1);
    Tracked* b = new Tracked(2);
    Tracked* c = new Tracked(3);
    list.Add(a);
    list.Add(b);
    list.Add(c);
    // Frees a, which takes the count from 3 to 2 and leaves b at index 0 and c at index 1.
    list.Delete(0);
    EXPECT_EQ(Tracked::Alive, 2);
    EXPECT_EQ(list.Extract(b), b);
    // Extracting b has moved c down to index 0. Both extractions hand the object back to the test,
    // so the count stays at 2 although the list is now empty.
    EXPECT_EQ(list.ExtractAt(0), c);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Tracked::Alive, 2);
    // After extraction the test owns b and c. Without these two deletes the final count would be 2
    // instead of 0.
    delete b;
    delete c;
    // Lives on the stack and is not in the list, so a list that freed it by mistake would destroy
    // it twice.
    Tracked outsider;
    EXPECT_EQ(list.Remove(&outsider), -1);
    EXPECT_EQ(list.Extract(&outsider), &outsider);  // absent: returned, nothing changes
    // Left in the list on purpose. At the closing brace outsider is destroyed first, being
    // declared last, and then the list frees this object: 2, 1, 0.
    list.Add(new Tracked(4));
  }
  EXPECT_EQ(Tracked::Alive, 0);  // destroying the owning list freed the last item
}

TEST_F(ObjectListTest, SetCountFreesOrAppendsNulls) {
  TdwObjectList<Tracked> list(true);
  for (int i = 0; i < 3; ++i) list.Add(new Tracked(i));
  // Growing from 3 to 5 items fills indexes 3 and 4 with null pointers, so the later shrink to 0
  // has to cope with nulls as well as with the three real objects.
  list.SetCount(5);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.GetItem(4), nullptr);
  list.SetCount(0);
  EXPECT_EQ(Tracked::Alive, 0);
}

TEST_F(ObjectListTest, SetItemFreesTheFormerObjectButNotTheSameOne) {
  TdwObjectList<Tracked> list(true);
  Tracked* a = new Tracked(1);
  list.Add(a);
  list.SetItem(0, a);  // storing the held object again must not free it
  EXPECT_EQ(list.GetItem(0)->Value, 1);
  // Replacing a by another object frees a: the count goes to 2 when the new object is made and
  // back to 1 when the old one is released.
  list.SetItem(0, new Tracked(2));
  EXPECT_EQ(Tracked::Alive, 1);
  list.Clear();
  EXPECT_EQ(Tracked::Alive, 0);
}

TEST_F(ObjectListTest, NonOwningListFreesNothingAndIndexErrorsRaise) {
  // Stack objects, so a list that freed them would be a plain error; the count of 2 at the end
  // shows that neither was destroyed with the list.
  Tracked a(1), b(2);
  {
    TdwObjectList<Tracked> list(false);
    list.Add(&a);
    // Inserting at 0 pushes a to index 1, giving b, a; the exchange then turns that into a, b.
    list.Insert(0, &b);
    EXPECT_EQ(list.IndexOf(&a), 1);
    list.Exchange(0, 1);
    EXPECT_EQ(list[0], &a);
    // Remove returns the index the item had, here 0. One item is left, so index 1 equals the count
    // and is already out of range in the next line.
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_THROW(list.GetItem(1), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);
  }
  EXPECT_EQ(Tracked::Alive, 2);
}

TEST_F(ObjectListTest, SynchronizedListOwnsAndLocks) {
  {
    TdwSynchronizedObjectList<Tracked> list;
    EXPECT_TRUE(list.OwnsObjects());
    std::vector<std::thread> threads;
    // Four threads add 200 objects each without any lock of their own. A lost update inside Add
    // would show as a count below 800.
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&list] {
        for (int i = 0; i < 200; ++i) list.Add(new Tracked(i));
      });
    // The threads use the list by reference, so they must have ended before it is counted and
    // before it goes out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(list.Count(), 800);
    {
      // Keeps other threads out for the whole loop, while Count and GetItem take the same lock
      // again on this thread.
      TdwSynchronizedObjectList<Tracked>::Lock lock(list);
      int sum = 0;
      for (int i = 0; i < list.Count(); ++i) sum += list.GetItem(i)->Value;  // re-entrant
      // The order in which the threads got in is unknown, so the sum is compared: 0 to 199 adds up
      // to 19900, times four is 79600.
      EXPECT_EQ(sum, 4 * 199 * 200 / 2);
    }
    list.Delete(0);
    EXPECT_EQ(Tracked::Alive, 799);
  }
  EXPECT_EQ(Tracked::Alive, 0);
}

// Whether another thread can enter `cs` now (it leaves again at once).
bool OtherThreadCanEnter(TdwCriticalSection& cs) {
  // A plain bool is enough, because join makes the write in the other thread visible before the
  // value is read.
  bool entered = false;
  // The attempt needs a thread of its own: the calling thread may already hold the section, and as
  // its holder it would be let in again.
  std::thread([&] {
    entered = cs.TryEnter();
    // The thread that entered must also leave, otherwise the section would stay held after the
    // thread is gone.
    if (entered) cs.Leave();
  }).join();
  return entered;
}

TEST(CriticalSection, ReentrantAndTryEnterFailsForOtherThread) {
  TdwCriticalSection cs;
  {
    TdwCriticalSectionGuard outer(cs);
    TdwCriticalSectionGuard inner(cs);  // the holder may enter again
    EXPECT_FALSE(OtherThreadCanEnter(cs));
  }
  // Both guards have been left by now. Had the inner one released the section completely, the
  // check inside the block would already have failed.
  EXPECT_TRUE(OtherThreadCanEnter(cs));
}

TEST(CriticalSection, GuardReleasesOnException) {
  TdwCriticalSection cs;
  try {
    TdwCriticalSectionGuard guard(cs);
    // Stack unwinding destroys the guard before the handler runs, so the section is free again
    // although no line leaves it explicitly.
    throw EListError(String(u"boom"));
  } catch (const EListError&) {
  }
  EXPECT_TRUE(OtherThreadCanEnter(cs));
}

TEST(MemoryStream, GrowsInStepsOf4096) {
  TdwMemoryStream s;
  const uint8_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(s.Write(four, 4), 4);
  EXPECT_EQ(s.Capacity(), 4096);
  EXPECT_EQ(s.Size(), 4);
  // Asking for 100 bytes still gives one full step of 4096, which holds the 4 bytes written.
  s.SetCapacity(100);
  EXPECT_EQ(s.Capacity(), 4096);

  TdwMemoryStream big;
  std::vector<uint8_t> data(5000, 7);
  big.Write(data.data(), 5000);
  // 5000 bytes need two steps, 2 * 4096 = 8192.
  EXPECT_EQ(big.Capacity(), 8192);
  EXPECT_EQ(big.Size(), 5000);
  big.SetCapacity(100);  // a smaller capacity must not cut the size or the position either
  EXPECT_EQ(big.Capacity(), 8192);
  EXPECT_EQ(big.Size(), 5000);
  EXPECT_EQ(big.Position(), 5000);
}

TEST(MemoryStream, SeekFromEndAndReadPastEnd) {
  TdwMemoryStream s;
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  s.Write(ten, 10);
  // Counted back from the end: 10 - 4 = 6. The read of 10 bytes then gets bytes 6 to 9 and reports
  // 4, and the next read reports 0 without raising.
  EXPECT_EQ(s.Seek(-4, soEnd), 6);
  uint8_t buf[10] = {};
  EXPECT_EQ(s.Read(buf, 10), 4);
  EXPECT_EQ(buf[0], 6);
  EXPECT_EQ(s.Read(buf, 10), 0);
  EXPECT_EQ(s.Seek(2, soBeginning), 2);
  EXPECT_EQ(s.Seek(3, soCurrent), 5);
  // The position stands at 5, beyond the new size, so it is pulled back to 3, the new end, where
  // nothing is left to read.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Read(buf, 1), 0);
}

TEST(MemoryStream, WriteBeyondSizeAndTakeOverOrDetachMemory) {
  TdwMemoryStream s;
  // Seeking past the end of an empty stream is allowed and does not change the size; the write
  // that follows extends it to 6000 + 1 bytes.
  s.Seek(6000, soBeginning);
  const uint8_t one = 42;
  s.Write(&one, 1);
  EXPECT_EQ(s.Size(), 6001);
  EXPECT_EQ(s.Capacity(), 8192);
  // The gap before the written byte holds zeros, not what the allocator left there.
  const uint8_t* bytes = static_cast<const uint8_t*>(s.Memory());
  EXPECT_TRUE(std::all_of(bytes, bytes + 6000, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(bytes[6000], 42);

  // The stream takes this block over, so it comes from the same allocator that FreeMemory below
  // gives it back to.
  void* block = TdwMemory::AllocMemory(3, false);
  std::memcpy(block, "abc", 3);
  TdwMemoryStream over(block, 3);
  EXPECT_EQ(over.Size(), 3);
  char got[3];
  over.ReadBuffer(got, 3);
  EXPECT_EQ(std::memcmp(got, "abc", 3), 0);
  // The pointer has to be fetched before detaching, because Memory() is null afterwards and the
  // block could no longer be freed.
  void* mine = over.Memory();
  over.DetachMemory();
  EXPECT_EQ(over.Memory(), nullptr);
  EXPECT_EQ(over.Size(), 0);
  TdwMemory::FreeMemory(mine);
}

// Copies the values out instead of casting, so the items need no alignment, and compares instead
// of subtracting, because a difference such as INT_MIN - 1 would overflow.
int32_t CompareInts(const void* a, const void* b) {
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(DynArray, DuplicateInSortedArrayRaisesAndKeepsCount) {
  TDynArray a(10, 4);
  // The comparison and the order are set before the first insert, since a sorted insert has to
  // compare from the start.
  a.SetCompareProc(CompareInts);
  a.SetSortOrder(dasoAscending);
  for (int32_t v : {1, 3, 5, 7}) a.Insert(&v);
  const int32_t dup = 5;
  EXPECT_THAT([&] { a.Insert(&dup); },
              testing::ThrowsMessage<EListError>(testing::StrEq("Duplicates not allowed.")));
  EXPECT_EQ(a.Count(), 4);
  int32_t index = -1;
  const int32_t four = 4;
  EXPECT_FALSE(a.FindItem(index, &four));
  EXPECT_TRUE(a.FindItem(index, &dup));
  // The items are 1, 3, 5, 7, so 5 is found at index 2; the refused insert has shifted nothing.
  EXPECT_EQ(index, 2);
  a.SetDuplicates(true);
  a.Insert(&dup);
  EXPECT_EQ(a.Count(), 5);
}

TEST(DynArray, InsertDeleteAndUnsortedFind) {
  TDynArray a(0, 4);
  EXPECT_EQ(a.Capacity(), 0);
  a.SetCompareProc(CompareInts);
  for (int32_t v : {10, 30}) a.Insert(&v);
  const int32_t twenty = 20;
  // No sort order is set, so items stay where they are put: 10, 20, 30.
  a.InsertAt(1, &twenty);
  EXPECT_EQ(a.Capacity(), 4);  // 0 -> 1 -> 2 -> 4
  int32_t got = 0;
  a.GetItem(1, &got);
  EXPECT_EQ(got, 20);
  a.Delete(0);
  a.GetItem(0, &got);
  EXPECT_EQ(got, 20);
  int32_t index = -1;
  const int32_t absent = 99;
  EXPECT_FALSE(a.FindItem(index, &absent));
  // A failed search in an unsorted array gives the count as index, here 2, one past the last item.
  EXPECT_EQ(index, a.Count());
  EXPECT_EQ(a.IndexOf(&twenty), 0);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  // Clearing drops the items but keeps the memory for further inserts.
  EXPECT_EQ(a.Capacity(), 4);
}

TEST(DwStack, GrowsByDoubling) {
  TdwStack s(10, sizeof(int64_t));
  for (int64_t i = 0; i < 25; ++i) {
    // Push only makes room for one item; the caller then copies the value to Top(). With 25 items
    // the capacity goes from 10 to 20 to 40.
    s.Push();
    std::memcpy(s.Top(), &i, sizeof i);
  }
  EXPECT_EQ(s.Count(), 25);
  EXPECT_EQ(s.Capacity(), 40);
  for (int64_t i = 24; i >= 0; --i) {
    int64_t v;
    std::memcpy(&v, s.Top(), sizeof v);
    EXPECT_EQ(v, i);
    s.Pop();
  }
  EXPECT_THROW(s.Pop(), EListError);
}

// The list's leading 32-bit values, walked from the first node or, with `backward`, the last.
std::vector<int32_t> Walk(TDoubleLinkedList& list, bool backward = false) {
  std::vector<int32_t> out;
  // Walking moves the list's own current node. Afterwards there is none, so callers set the
  // position again before they insert or delete.
  backward ? list.Last() : list.First();
  while (list.Data()) {
    int32_t v;
    std::memcpy(&v, list.Data(), 4);
    out.push_back(v);
    backward ? list.Previous() : list.Next();
  }
  return out;
}

TEST(DoubleLinkedList, NextPastLastThenWrapsToFirst) {
  TDoubleLinkedList list(4);
  for (int32_t v : {1, 2, 3}) list.Insert(&v);
  // Without a current node an insert appends, and the position equals the count, here 3.
  EXPECT_EQ(list.Position(), 3);
  list.Last();
  list.Next();
  EXPECT_EQ(list.Data(), nullptr);
  EXPECT_EQ(list.Position(), 3);
  // Stepping on from past the end wraps to the first node. Walk relies on the stop in between:
  // without it the loop would not end.
  list.Next();
  ASSERT_NE(list.Data(), nullptr);
  EXPECT_EQ(list.Position(), 0);
  list.Previous();
  EXPECT_EQ(list.Data(), nullptr);
  EXPECT_EQ(list.Position(), 3);
}

TEST(DoubleLinkedList, InsertBeforeCurrentDeleteAndSetPosition) {
  TDoubleLinkedList list(4);
  for (int32_t v : {1, 3}) list.Insert(&v);
  list.SetPosition(1);
  const int32_t two = 2;
  list.Insert(&two);  // before 3, which stays current
  EXPECT_EQ(list.Position(), 2);
  EXPECT_EQ(Walk(list), (std::vector<int32_t>{1, 2, 3}));
  // The walk above left no current node, so the 2 to be deleted is selected again; its follower 3
  // then becomes current at the same position.
  list.SetPosition(1);
  list.Delete();
  EXPECT_EQ(list.Position(), 1);
  int32_t v;
  std::memcpy(&v, list.Data(), 4);
  EXPECT_EQ(v, 3);
  list.Delete();  // deleting the last leaves no current node
  EXPECT_EQ(list.Data(), nullptr);
  EXPECT_EQ(list.Position(), list.Count());
  list.Delete();  // without a current node nothing happens
  EXPECT_EQ(list.Count(), 1);
  EXPECT_THROW(list.SetPosition(5), EListError);
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

// Sorted by Key alone; Tag records the insertion order, which makes equal keys distinguishable.
struct Keyed {
  int32_t Key;
  int32_t Tag;
};

TEST(DoubleLinkedList, MergeSortIsStableWithConsistentBackLinks) {
  TDoubleLinkedList list(sizeof(Keyed));
  for (Keyed k : {Keyed{3, 0}, Keyed{1, 1}, Keyed{2, 2}, Keyed{1, 3}}) list.Insert(&k);
  // The callback answers whether a must come after b. The strict comparison says no for equal
  // keys, which leaves 1,1 before 1,3.
  list.Sort([](const void* a, const void* b) {
    return static_cast<const Keyed*>(a)->Key > static_cast<const Keyed*>(b)->Key;
  });
  EXPECT_EQ(list.Position(), 0);
  std::vector<std::pair<int, int>> forward;
  for (list.First(); list.Data(); list.Next()) {
    const auto* k = static_cast<const Keyed*>(list.Data());
    forward.emplace_back(k->Key, k->Tag);
  }
  EXPECT_EQ(forward, (std::vector<std::pair<int, int>>{{1, 1}, {1, 3}, {2, 2}, {3, 0}}));
  std::vector<int> back;
  for (list.Last(); list.Data(); list.Previous())
    back.push_back(static_cast<const Keyed*>(list.Data())->Key);
  EXPECT_EQ(back, (std::vector<int>{3, 2, 1, 1}));
}

TEST(DoubleLinkedList, MergeSortLargeStable) {
  TDoubleLinkedList list(sizeof(Keyed));
  for (int32_t i = 0; i < 1000; ++i) {
    // 7919 ends in 9, so the keys run 0, 9, 8, 7 and so on, and each of the ten keys occurs 100
    // times.
    Keyed k{(i * 7919) % 10, i};
    list.Insert(&k);
  }
  list.Sort([](const void* a, const void* b) {
    return static_cast<const Keyed*>(a)->Key > static_cast<const Keyed*>(b)->Key;
  });
  // Lower than any real key, so the first node passes the comparison too.
  Keyed prev{-1, -1};
  int count = 0;
  for (list.First(); list.Data(); list.Next(), ++count) {
    const Keyed k = *static_cast<const Keyed*>(list.Data());
    EXPECT_TRUE(prev.Key < k.Key || (prev.Key == k.Key && prev.Tag < k.Tag));
    prev = k;
  }
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(Walk(list, /*backward=*/true).size(), 1000u);
}

TEST(StreamHelpers, FixedWPStringField) {
  TdwMemoryStream s;
  WriteFixedWPString(s, u"ab", 5);
  // A 2-byte length and room for 5 characters of 2 bytes: 2 + 10 = 12, with the unused characters
  // written as zeros.
  EXPECT_EQ(s.Size(), 12);
  const uint8_t* m = static_cast<const uint8_t*>(s.Memory());
  const std::vector<uint8_t> image(m, m + 12);
  EXPECT_EQ(image, (std::vector<uint8_t>{2, 0, 'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0}));
  WriteIntToStream(s, 99);
  s.SetPosition(0);
  EXPECT_EQ(ReadFixedWPString(s, 5), u"ab");
  // Reading consumes the whole field, not just the two characters in use, so the integer 99 is
  // next.
  EXPECT_EQ(s.Position(), 12);
}

TEST(StreamHelpers, CountedStringsAndSmallIntegers) {
  TdwMemoryStream s;
  WriteByteToStream(s, 0xAB);
  WriteWordToStream(s, 0x1234);
  WriteStringToStream(s, u"h\u0151");
  WriteStringToStream(s, u"");
  WriteWPStringToStream(s, u"xyz");
  // In order: the byte, the word, a 4-byte count with two UTF-16 units, a 4-byte count of zero,
  // and a 2-byte count with three units, 23 bytes together.
  EXPECT_EQ(s.Size(), 1 + 2 + 4 + 4 + 4 + 2 + 6);
  s.SetPosition(1);
  EXPECT_EQ(ReadWordFromStream(s), 0x1234);
  EXPECT_EQ(ReadStringFromStream(s), u"h\u0151");
  EXPECT_EQ(ReadStringFromStream(s), u"");
  EXPECT_EQ(ReadWPStringFromStream(s), u"xyz");
}

TEST(StreamHelpers, CorruptCountsNeverReadPastTheStream) {
  TdwMemoryStream s;
  WriteIntToStream(s, 0x7FFFFFFF);  // a count far beyond the stream
  s.SetPosition(0);
  EXPECT_THROW(ReadStringFromStream(s), EReadError);
  TdwMemoryStream negative;
  WriteIntToStream(negative, -5);
  negative.SetPosition(0);
  EXPECT_EQ(ReadStringFromStream(negative), u"");
  // A fixed field whose stored count exceeds MaxLen reads at most MaxLen characters.
  TdwMemoryStream field;
  WriteWordToStream(field, 9);
  // The string object leaves out the terminating zero that iterating over the literal itself would
  // include.
  for (char16_t c : std::u16string(u"abc")) WriteWordToStream(field, c);
  field.SetPosition(0);
  EXPECT_EQ(ReadFixedWPString(field, 3), u"abc");
  // 2 bytes of length and 3 * 2 bytes of text; the stored count of 9 does not move the position
  // further.
  EXPECT_EQ(field.Position(), 8);
}

TEST(Guids, CompareOrderAndExtremes) {
  TGUID a, b;
  ClearGuid(a);
  ClearGuid(b);
  EXPECT_EQ(CompareGuids(a, b), 0);
  for (int i = 2; i <= 6; ++i) a.D4[i] = 0xFF;  // bytes 10..14 larger
  b.D4[7] = 1;                                  // byte 15 larger
  EXPECT_EQ(CompareGuids(b, a), 1);
  EXPECT_EQ(CompareGuids(a, b), -1);
  TGUID c, d;
  ClearGuid(c);
  ClearGuid(d);
  c.D4[1] = 1;  // byte 9 is the high byte of the 16-bit value of bytes 8..9
  d.D4[0] = 0xFF;
  // Read as one number, c holds 0x0100 = 256 and d holds 0x00FF = 255. A byte by byte comparison
  // from byte 8 would give the opposite answer.
  EXPECT_EQ(CompareGuids(c, d), 1);
  c.D2 = 0x8000;  // unsigned
  EXPECT_EQ(CompareGuids(c, d), 1);
  TGUID m;
  MaxGuid(m);
  EXPECT_EQ(m.D1, 0xFFFFFFFFu);
  EXPECT_EQ(m.D4[7], 0xFF);
  EXPECT_EQ(CompareGuids(m, c), 1);
}

TEST(SystemOperations, ErrorOrZeroAndPrecondition) {
  // Negative values pass through as errors, while results such as 7 become 0.
  EXPECT_EQ(ErrorOrZero(-12), -12);
  EXPECT_EQ(ErrorOrZero(7), 0);
  EXPECT_EQ(ResultErrorCode(-9999), -9999);
  EXPECT_NO_THROW(CheckPrecondition(true, u"fine"));
  EXPECT_THAT([] { CheckPrecondition(false, u"Invalid thing"); },
              testing::ThrowsMessage<EdwPreconditionFailed>(testing::StrEq("Invalid thing")));
  Tracked* t = new Tracked(1);
  FreeAndNilObject(t);
  EXPECT_EQ(t, nullptr);
  const uint32_t before = CurrentTickCount();
  SleepMs(2);
  // The unsigned difference stays right when the tick counter wraps. The limit is 1 rather than 2
  // to allow for the granularity of the ticks.
  EXPECT_GE(static_cast<uint32_t>(CurrentTickCount() - before), 1u);
}

TEST(ObjectWithInterfaces, NoReferenceCounting) {
  TdwObjectWithInterfaces o;
  EXPECT_EQ(o._AddRef(), -1);
  EXPECT_EQ(o._Release(), -1);
  // Starts as a valid pointer, so the null expected below proves that the refusing call cleared
  // it.
  void* itf = &o;
  EXPECT_EQ(o.QueryInterface(TGUID{}, &itf), E_NOINTERFACE);
  EXPECT_EQ(itf, nullptr);
}

}  // namespace
}  // namespace doz
