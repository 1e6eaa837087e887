// Tests of the B-tree: stored header and page layouts, insertion with splits, deletion with
// borrowing and merging, navigation, sequence numbers, the free chain, reopening, and damaged
// files giving errors instead of crashes.
#include "engine/storage/DozBTree.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/storage/tests/StorageTestSupport.h"
#include "platform/runtime/RtlMath.h"

namespace doz {
namespace {

// Items are 8-byte signed integers ordered by value.
bool LessInt64(const void* x, const void* y, const void*, TStrCmpOptions, bool& equal) {
  int64_t a, b;
  std::memcpy(&a, x, 8);
  std::memcpy(&b, y, 8);
  equal = a == b;
  return a < b;
}

class BTree : public storagetest::TempPageFiles {
 protected:
  BTree() : TempPageFiles("dozbt", 64 * 1024) {}
  void TearDown() override {
    FTree.reset();
    FStorage.reset();
  }

  // A new tree file "t.ind" of the given version, offset and page size over 8-byte items.
  void NewTree(uint16_t version, int16_t offset, int32_t pageSize) {
    FTree.reset();
    FStorage.reset();
    FVersion = version;
    FOffset = offset;
    FStorage = std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs);
    FStorage->SetName(u"t.ind");
    FStorage->SetPageSize(pageSize);
    FStorage->NewStorage();
    FTree = std::make_unique<TDozBTree>(*FStorage, version, offset, LessInt64);
    FTree->SetItemSize(8);
    FTree->New(pageSize, nullptr);
    ASSERT_EQ(FTree->TreeError(), 0);
  }
  // Flushes and closes, then opens the file again as its owner would (page size 4096 first).
  void Reopen() {
    FTree->Flush();
    FTree.reset();
    FStorage.reset();
    OpenTree();
  }
  void OpenTree() {
    FStorage = std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs);
    FStorage->SetName(u"t.ind");
    FStorage->SetPageSize(4096);
    FStorage->Open(false, false);
    FTree = std::make_unique<TDozBTree>(*FStorage, FVersion, FOffset, LessInt64);
    FTree->Open(nullptr);
  }
  bool Insert(int64_t key) { return FTree->Insert(&key, 8); }
  bool Delete(int64_t key) { return FTree->Delete(&key); }
  // The items in order, by FindFirst and FindNext.
  std::vector<int64_t> Walk() {
    std::vector<int64_t> keys;
    int64_t key = 0;
    for (int16_t r = FTree->FindFirst(&key, 8); r == 0; r = FTree->FindNext(&key, &key, 8))
      keys.push_back(key);
    return keys;
  }
  std::vector<int64_t> WalkBackwards() {
    std::vector<int64_t> keys;
    int64_t key = 0;
    for (int16_t r = FTree->FindLast(&key, 8); r == 0; r = FTree->FindPrev(&key, &key, 8))
      keys.push_back(key);
    std::reverse(keys.begin(), keys.end());
    return keys;
  }
  void ExpectSound(size_t count) {
    int32_t items = -1, wrong = -1;
    FTree->Check(items, wrong);
    EXPECT_EQ(items, static_cast<int32_t>(count));
    EXPECT_EQ(wrong, 0);
  }
  std::string ReadAll() { return FDir.ReadBytes("t.ind"); }
  // A flushed and closed tree of `items` keys whose file then gets `value` (little-endian,
  // `bytes` wide) at byte `pos`; opened again.
  void BuildAndDamage(int64_t items, size_t pos, int64_t value, int bytes) {
    NewTree(6, 6, 4096);
    for (int64_t key = 0; key < items; ++key) Insert(key);
    FTree->Flush();
    FTree.reset();
    FStorage.reset();
    std::fstream f(FDir.Path8("t.ind"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(pos));
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    f.close();
    OpenTree();
  }

  std::unique_ptr<TDozClientStorage> FStorage;
  std::unique_ptr<TDozBTree> FTree;
  uint16_t FVersion = 6;
  int16_t FOffset = 6;
};

// Little-endian bytes of a value.
void Put(std::string& out, int64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
int64_t Get(const std::string& in, size_t pos, int bytes) {
  int64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(in[pos + static_cast<size_t>(i)]);
  return value;
}

TEST_F(BTree, FirstSplitWritesTheStoredLayout) {
  struct Case {
    uint16_t version;
    int16_t offset;
  } cases[] = {{6, 6}, {4, 6}, {3, 0}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const int32_t pageSize = 4096;
    const bool old = c.version <= 3;
    const int childSize = old ? 2 : 4, countOffset = old ? 2 : 4, dataOffset = old ? 4 : 6;
    const int itemSize = 8 + childSize;
    const int n = ((pageSize - dataOffset) / itemSize) / 2;
    NewTree(c.version, c.offset, pageSize);
    EXPECT_EQ(FTree->Order(), n);
    const int heightAt = old ? 6 : c.offset + 8, pageCountAt = old ? 8 : c.offset + 10;
    // The first item makes page 1 a leaf root holding just that item.
    Insert(2 * n);
    FTree->Flush();
    const std::string first = ReadAll();
    ASSERT_EQ(first.size(), 2u * pageSize);
    EXPECT_EQ(Get(first, static_cast<size_t>(heightAt), 2), 1);
    EXPECT_EQ(Get(first, static_cast<size_t>(pageCountAt), old ? 2 : 4), 1);
    EXPECT_EQ(Get(first, pageSize, childSize), 0);
    EXPECT_EQ(Get(first, pageSize + countOffset, 2), 1);
    EXPECT_EQ(Get(first, pageSize + dataOffset, childSize), 0);
    EXPECT_EQ(Get(first, pageSize + dataOffset + childSize, 8), 2 * n);
    // The 2N+1-th item (2N - 1, behind N + 1 items) splits the root.
    for (int64_t key = 0; key < 2 * n; ++key) Insert(key);
    FTree->Flush();
    const std::string file = ReadAll();
    ASSERT_EQ(file.size(), 4u * pageSize);  // page 0 and three tree pages, whole tiles

    std::string header;
    if (old) {
      for (int64_t field : {pageSize, 8, itemSize, 2, 3, n, 2 * n}) Put(header, field, 2);
      EXPECT_EQ(file.substr(static_cast<size_t>(c.offset), 14), header);
      EXPECT_EQ(Get(file, pageSize - 2, 2), 0);  // free head at the page's end
    } else {
      Put(header, pageSize, 4);
      for (int64_t field : {8, itemSize, 2}) Put(header, field, 2);
      Put(header, 3, 4);
      Put(header, n, 2);
      Put(header, 2 * n, 2);
      Put(header, 0, 4);
      Put(header, 0, 2);  // not written
      EXPECT_EQ(file.substr(static_cast<size_t>(c.offset), 24), header);
    }
    // Root (page 1): P0 = page 3 holding the left half, one separator N with child page 2.
    const size_t root = pageSize;
    EXPECT_EQ(Get(file, root, childSize), 3);
    EXPECT_EQ(Get(file, root + countOffset, 2), 1);
    EXPECT_EQ(Get(file, root + dataOffset, childSize), 2);
    EXPECT_EQ(Get(file, root + dataOffset + childSize, 8), n);
    // Leaves: page 3 holds 0 .. N-1, page 2 holds N+1 .. 2N; N items each.
    for (int page : {2, 3}) {
      const size_t at = static_cast<size_t>(page) * pageSize;
      EXPECT_EQ(Get(file, at, childSize), 0);
      EXPECT_EQ(Get(file, at + countOffset, 2), n);
      const int64_t first = page == 3 ? 0 : n + 1;
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(Get(file, at + dataOffset + static_cast<size_t>(i * itemSize) + childSize, 8),
                  first + i);
    }
    FTree.reset();
    FStorage.reset();
  }
}

TEST_F(BTree, RandomInsertsDeletesAndReopenKeepOrder) {
  NewTree(6, 6, TDozBTree::PageSizeFor(6, 8, 100000));
  std::mt19937_64 random(20240607);
  std::set<int64_t> expected;
  std::vector<int64_t> keys;
  while (keys.size() < 100000) {
    const int64_t key = static_cast<int64_t>(random() % 10000000) - 5000000;
    if (expected.insert(key).second) keys.push_back(key);
  }
  for (int64_t key : keys) EXPECT_TRUE(Insert(key));
  EXPECT_FALSE(Insert(keys[17]));  // an equal item changes nothing and is not stored
  ExpectSound(expected.size());
  EXPECT_EQ(Walk(), std::vector<int64_t>(expected.begin(), expected.end()));

  std::shuffle(keys.begin(), keys.end(), random);
  for (size_t i = 0; i < 50000; ++i) {
    ASSERT_TRUE(Delete(keys[i])) << i;
    expected.erase(keys[i]);
  }
  EXPECT_FALSE(Delete(keys[0]));
  ExpectSound(expected.size());
  const std::vector<int64_t> remaining(expected.begin(), expected.end());
  EXPECT_EQ(Walk(), remaining);

  Reopen();
  ASSERT_EQ(FTree->TreeError(), 0);
  ExpectSound(expected.size());
  EXPECT_EQ(Walk(), remaining);
  EXPECT_EQ(WalkBackwards(), remaining);
  // Exact positions (the tree has fewer than 1000 pages).
  ASSERT_LE(FTree->TreePageCount(), 1000);
  for (size_t i : {size_t{0}, size_t{1}, size_t{12345}, remaining.size() - 1})
    EXPECT_EQ(FTree->CalcItemSequenceNo(&remaining[i]), static_cast<int32_t>(i + 1));
  const int64_t absent = remaining[500] + 1;
  ASSERT_FALSE(expected.count(absent));
  EXPECT_EQ(FTree->CalcItemSequenceNo(&absent), 502);  // the position it would take
}

TEST_F(BTree, AscendingDescendingAndInterleavedInsertsGiveOneOrder) {
  // Inserts try a page's last key first (ascending keys, such as record ids, then take one
  // comparison a level); keys that do not come after it take the search.
  struct Case {
    const char* Name;
    std::function<int64_t(int64_t)> Key;  // the i-th key inserted
  };
  const int64_t n = 20000;
  const Case cases[] = {
      {"ascending", [](int64_t i) { return i * 2; }},
      {"descending", [=](int64_t i) { return (n - 1 - i) * 2; }},
      {"ascending with every tenth key below the others",
       [](int64_t i) { return i % 10 == 9 ? -i : i * 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NewTree(6, 6, 4096);
    std::set<int64_t> expected;
    for (int64_t i = 0; i < n; ++i) {
      ASSERT_TRUE(Insert(c.Key(i)));
      expected.insert(c.Key(i));
    }
    EXPECT_FALSE(Insert(c.Key(n - 1)));  // the last key again: equal, not stored
    EXPECT_FALSE(Insert(c.Key(0)));
    ASSERT_GE(FTree->Height(), 2);
    ExpectSound(expected.size());
    EXPECT_EQ(Walk(), std::vector<int64_t>(expected.begin(), expected.end()));
  }
}

TEST_F(BTree, KeyPositionIsExactBeyondTheEstimatedSize) {
  NewTree(6, 6, 256);  // order 10: more than 1000 pages below
  std::vector<int64_t> keys;
  for (int64_t k = 0; k < 30000; ++k) keys.push_back(2 * k);
  std::mt19937 random(5);
  std::shuffle(keys.begin(), keys.end(), random);
  for (int64_t key : keys) ASSERT_TRUE(Insert(key));
  ASSERT_GT(FTree->TreePageCount(), 1000);
  for (int64_t position = 1; position <= 30000; position += 37) {
    const int64_t key = 2 * (position - 1);
    ASSERT_EQ(FTree->KeyPosition(&key), position);
  }
  const int64_t last = 2 * 29999;
  EXPECT_EQ(FTree->KeyPosition(&last), 30000);
  for (int64_t absent : {int64_t{-1}, int64_t{777}, int64_t{60000}}) {
    EXPECT_EQ(FTree->KeyPosition(&absent), 0) << absent;
  }
  FTree->Clear();
  EXPECT_EQ(FTree->KeyPosition(&last), 0);
}

TEST_F(BTree, FreedPagesAreReusedBeforeTheFileGrows) {
  NewTree(6, 6, 256);  // order 10
  for (int64_t key = 0; key < 2000; ++key) Insert(key);
  for (int64_t key = 0; key < 2000; key += 3) Delete(key);
  for (int64_t key = 1; key < 2000; key += 3) Delete(key);
  ExpectSound(666);
  const int32_t pages = FTree->TreePageCount();
  ASSERT_NE(FTree->FreeHead(), 0);
  int32_t reused = 0;
  for (int64_t key = 0; key < 2000 && FTree->FreeHead() != 0; key += 3) {
    const int32_t head = FTree->FreeHead();
    Insert(key);
    if (FTree->FreeHead() != head) ++reused;
  }
  EXPECT_GT(reused, 0);
  EXPECT_EQ(FTree->TreePageCount(), pages);  // no page was appended while free ones existed
  Reopen();
  int32_t items = 0, wrong = 0;
  FTree->Check(items, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Walk().size(), static_cast<size_t>(items));
}

TEST_F(BTree, OldVersionsInsertDeleteAndReopen) {
  for (uint16_t version : {1, 3}) {
    SCOPED_TRACE(version);
    NewTree(version, 0, 1024);
    std::vector<int64_t> keys(3000);
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int64_t>(i * 7919 % 3000);
    for (int64_t key : keys) Insert(key);
    for (int64_t key = 0; key < 3000; key += 2) ASSERT_TRUE(Delete(key));
    ExpectSound(1500);
    EXPECT_EQ(FTree->FreeHead() != 0, version == 3);  // versions 1 and 2 keep no free chain
    Reopen();
    ASSERT_EQ(FTree->TreeError(), 0);
    EXPECT_EQ(FTree->PageSize(), 1024);
    ExpectSound(1500);
    const std::vector<int64_t> walk = Walk();
    ASSERT_EQ(walk.size(), 1500u);
    EXPECT_EQ(walk.front(), 1);
    EXPECT_EQ(walk.back(), 2999);
    FTree.reset();
    FStorage.reset();
  }
}

TEST_F(BTree, BorrowThenMergeCollapsesTheRoot) {
  NewTree(6, 6, 256);  // N = 10, capacity 20
  ASSERT_EQ(FTree->Order(), 10);
  for (int64_t key = 1; key <= 21; ++key) Insert(key);  // root [11], leaves 1..10 and 12..21
  Insert(22);                                           // the right leaf holds 11 items
  ASSERT_EQ(FTree->Height(), 2);
  ASSERT_TRUE(Delete(3));  // left underflows; 9 + 11 is not below 2N: borrow
  EXPECT_EQ(FTree->Height(), 2);
  EXPECT_EQ(FTree->FreeHead(), 0);
  ExpectSound(21);
  ASSERT_TRUE(Delete(4));  // 9 + 10 < 20: merge, the root is left empty and collapses
  EXPECT_EQ(FTree->Height(), 1);
  EXPECT_EQ(FTree->TreePageCount(), 3);
  EXPECT_NE(FTree->FreeHead(), 0);
  ExpectSound(20);
  std::vector<int64_t> expected;
  for (int64_t key = 1; key <= 22; ++key)
    if (key != 3 && key != 4) expected.push_back(key);
  EXPECT_EQ(Walk(), expected);
  // Delete the other way round: an inner separator is replaced by its successor.
  for (int64_t key = 30; key <= 60; ++key) Insert(key);
  for (int64_t key = 60; key >= 1; key -= 2) Delete(key);
  int32_t items = 0, wrong = 0;
  FTree->Check(items, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Walk().size(), static_cast<size_t>(items));
}

TEST_F(BTree, AnUnderfullLeafBorrowsOneItemFromEitherSibling) {
  // Order 10: keys 1..21 make root [11] over leaves 1..10 and 12..21; one more key gives one
  // leaf 11 items. Deleting from the other leaf leaves it 9: 9 + 11 is not below 2N, so the
  // fuller sibling lends one item through the root instead of merging.
  struct Case {
    const char* what;
    int64_t extra, removed, separator;
  } cases[] = {
      {"right sibling lends its first item", 22, 3, 12},
      {"left sibling lends its last item", 0, 15, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewTree(6, 6, 256);
    ASSERT_EQ(FTree->Order(), 10);
    for (int64_t key = 1; key <= 21; ++key) Insert(key);
    Insert(c.extra);
    ASSERT_TRUE(Delete(c.removed));
    EXPECT_EQ(FTree->Height(), 2);
    EXPECT_EQ(FTree->TreePageCount(), 3);
    EXPECT_EQ(FTree->FreeHead(), 0);
    auto root = FStorage->ReadPage(1);
    EXPECT_EQ(root->ReadInt16(4), 1);
    EXPECT_EQ(root->ReadInt32(6 + 4), c.separator);
    for (int32_t slot : {0, 6}) {  // P0 and the separator's child: both leaves hold N items
      auto leaf = FStorage->ReadPage(root->ReadInt32(slot));
      EXPECT_EQ(leaf->ReadInt16(4), 10) << slot;
    }
    root.reset();
    std::vector<int64_t> expected;
    for (int64_t key = std::min<int64_t>(c.extra, 1); key <= std::max<int64_t>(c.extra, 21); ++key)
      if (key != c.removed) expected.push_back(key);
    EXPECT_EQ(Walk(), expected);
    EXPECT_EQ(WalkBackwards(), expected);
  }
}

TEST_F(BTree, NavigationEdgeCases) {
  NewTree(6, 6, 4096);
  int64_t out = 0, key = 5;
  EXPECT_EQ(FTree->FindFirst(&out, 8), 1);
  EXPECT_EQ(FTree->FindLast(&out, 8), 1);
  EXPECT_EQ(FTree->Find(&key, &out, 8), -1);  // the empty tree
  EXPECT_EQ(FTree->CalcItemSequenceNo(&key), 0);
  Insert(10);
  ASSERT_TRUE(Delete(10));  // the only item: page 1 stays with no item
  EXPECT_EQ(FTree->Height(), 1);
  EXPECT_EQ(FTree->FindFirst(&out, 8), 1);
  EXPECT_EQ(FTree->Find(&key, &out, 8), 1);

  NewTree(6, 6, 256);  // several levels
  for (int64_t k = 10; k <= 2000; k += 10) Insert(k);
  ASSERT_GE(FTree->Height(), 2);
  struct FindCase {
    int64_t key;
    int16_t result;
    int64_t found;
  } finds[] = {{10, 0, 10}, {11, 0, 20}, {-5, 0, 10}, {1995, 0, 2000}, {2001, 1, 0}};
  for (const FindCase& c : finds) {
    out = 0;
    EXPECT_EQ(FTree->Find(&c.key, &out, 8), c.result) << c.key;
    if (c.result == 0) {
      EXPECT_EQ(out, c.found) << c.key;
    }
  }
  // Every separator and leaf boundary: next and previous agree with the order.
  for (int64_t k = 10; k <= 2000; k += 10) {
    EXPECT_EQ(FTree->FindNext(&k, &out, 8), k == 2000 ? 1 : 0);
    if (k < 2000) {
      EXPECT_EQ(out, k + 10);
    }
    EXPECT_EQ(FTree->FindPrev(&k, &out, 8), k == 10 ? 1 : 0);
    if (k > 10) {
      EXPECT_EQ(out, k - 10);
    }
    EXPECT_EQ(FTree->CalcItemSequenceNo(&k), k / 10);
  }
  const int64_t absent = 15;
  EXPECT_EQ(FTree->FindNext(&absent, &out, 8), -1);
  EXPECT_EQ(FTree->FindPrev(&absent, &out, 8), -1);
  // A small caller buffer gets only what it holds.
  uint8_t small[4] = {0, 0, 0, 0};
  ASSERT_EQ(FTree->FindFirst(small, 3), 0);
  EXPECT_EQ(small[0], 10);
  EXPECT_EQ(small[3], 0);
}

TEST_F(BTree, WalksThatStepFromTheirLeafSeeChangesMadeBetweenSteps) {
  NewTree(6, 6, 256);  // several levels, a few items per leaf
  std::vector<int64_t> expected;
  for (int64_t k = 10; k <= 2000; k += 10) {
    Insert(k);
    expected.push_back(k);
  }
  ASSERT_GE(FTree->Height(), 2);
  FTree->SetCallerItemSize(8);  // walks hand back the item answered: steps start from the leaf
  EXPECT_EQ(Walk(), expected);
  EXPECT_EQ(WalkBackwards(), expected);
  // Changes next to the item just answered, made between two steps, are seen by the next step.
  std::vector<int64_t> seen;
  int64_t key = 0;
  for (int16_t r = FTree->FindFirst(&key, 8); r == 0; r = FTree->FindNext(&key, &key, 8)) {
    seen.push_back(key);
    if (key == 500) {
      Insert(505);
      ASSERT_TRUE(Delete(510));
    }
    if (key == 1200) {
      ASSERT_TRUE(Delete(1210));
    }
    if (key == 1500) Insert(1501);
  }
  std::vector<int64_t> changed;
  for (int64_t k : expected)
    if (k != 510 && k != 1210) changed.push_back(k);
  changed.insert(std::lower_bound(changed.begin(), changed.end(), 505), 505);
  changed.insert(std::lower_bound(changed.begin(), changed.end(), 1501), 1501);
  EXPECT_EQ(seen, changed);
  seen.clear();
  for (int16_t r = FTree->FindLast(&key, 8); r == 0; r = FTree->FindPrev(&key, &key, 8)) {
    seen.push_back(key);
    if (key == 800) {
      ASSERT_TRUE(Delete(790));
    }
  }
  std::reverse(seen.begin(), seen.end());
  changed.erase(std::find(changed.begin(), changed.end(), 790));
  EXPECT_EQ(seen, changed);
  ExpectSound(changed.size());
}

TEST_F(BTree, NewRefusesSizesWithoutAnOrder) {
  FStorage = std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs);
  FStorage->SetName(u"t.ind");
  FStorage->NewStorage();
  struct Case {
    uint16_t version;
    int32_t itemSize, pageSize;
    int16_t error;
  } cases[] = {
      {6, 8, 255, 98},   {6, 8, 16777217, 98}, {3, 8, 16385, 98},
      {6, 130, 256, 98}, {6, 121, 256, 0},     {6, 8, 1000, 0},  // pages of any size are served
  };
  for (const Case& c : cases) {
    TDozBTree tree(*FStorage, c.version, 0, LessInt64);
    tree.SetItemSize(c.itemSize);
    tree.New(c.pageSize, nullptr);
    EXPECT_EQ(tree.TreeError(), c.error) << c.itemSize << " " << c.pageSize;
  }
  EXPECT_EQ(TDozBTree::PageSizeFor(4, 20, 100000), 4096);
  EXPECT_EQ(TDozBTree::PageSizeFor(3, 20, 10000000), 8192);
  EXPECT_EQ(TDozBTree::PageSizeFor(6, 200, 1000), 8192);  // at least 39 items a page
}

TEST_F(BTree, FlushUndoClearAndUserData) {
  NewTree(6, 6, 4096);
  const char user[] = "owner data";
  FTree->WriteUserData(0, user, sizeof user);
  for (int64_t key = 0; key < 1000; ++key) Insert(key);
  FTree->Flush();
  for (int64_t key = 1000; key < 3000; ++key) Insert(key);
  FTree->Undo();
  ExpectSound(1000);
  char back[sizeof user] = {};
  FTree->ReadUserData(0, back, sizeof user);
  EXPECT_STREQ(back, user);
  EXPECT_EQ(ReadAll().substr(6 + 24, sizeof user - 1), "owner data");

  FTree->Clear();
  ExpectSound(0);
  FTree->Flush();  // the file shrinks to page 0 (one tile)
  EXPECT_EQ(ReadAll().size(), 8192u);
  Insert(7);
  Reopen();
  EXPECT_EQ(Walk(), std::vector<int64_t>{7});
}

struct Damage {
  const char* what;
  size_t pos;
  int64_t value;
  int bytes;
};

TEST_F(BTree, DamagedPagesGiveErrorsNotCrashes) {
  const size_t page = 4096;  // root page 1; after in-order inserts the leftmost leaf is page 3
  const Damage damages[] = {
      {"root count beyond capacity", page + 4, 0xFFFF, 2},
      {"root P0 beyond the tree", page + 0, 0x7FFFFFFF, 4},
      {"root P0 is the header page", page + 0, 0, 4},
      {"leftmost leaf count beyond capacity", 3 * page + 4, 400, 2},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    BuildAndDamage(1000, d.pos, d.value, d.bytes);
    ASSERT_EQ(FTree->TreeError(), 0);  // the header is sound
    int32_t items = 0, wrong = 0;
    EXPECT_THROW(FTree->Check(items, wrong), EDozBTreeDamaged);
    int64_t key = -1, out = 0;
    EXPECT_THROW(FTree->FindFirst(&out, 8), Exception);
    EXPECT_EQ(FTree->Find(&key, &out, 8), -1);
    EXPECT_EQ(storagetest::EngineErrorCode([&] { FTree->Delete(&key); }), 5);
    EXPECT_THROW(Insert(-1), Exception);
    EXPECT_EQ(FTree->CalcItemSequenceNo(&key), 0);
  }
}

// Order 10 (256-byte pages): keys 1..21 give root page 1 [11] over leaves page 3 (1..10) and
// page 2 (12..21); a page's item count is at +4, its first slot at +6 (12 bytes each).
TEST_F(BTree, WalksOfDamagedTreesEndAndChangesAreRefusedBeforeAnything) {
  constexpr size_t kP = 256;
  constexpr size_t kFreeHead = 6 + 18;
  enum class Then { WalkEnds, FindFirstRaises, DeleteRefused, InsertRefused };
  struct Case {
    const char* what;
    bool freePages;  // delete key 1 first: the leaves merge, pages 3 and 2 go to the free chain
    size_t pos;
    int64_t value;
    int bytes;
    Then then;
  } cases[] = {
      {"last leaf count raised by one", false, 2 * kP + 4, 11, 2, Then::WalkEnds},
      {"first leaf count raised by one", false, 3 * kP + 4, 11, 2, Then::WalkEnds},
      {"non-root leaf with no item", false, 3 * kP + 4, 0, 2, Then::FindFirstRaises},
      {"root with no item at height 2", false, 1 * kP + 4, 0, 2, Then::DeleteRefused},
      {"free head names a live leaf", false, kFreeHead, 2, 4, Then::InsertRefused},
      {"free head names the root", false, kFreeHead, 1, 4, Then::InsertRefused},
      {"free link of INT_MIN", true, 3 * kP + 0, INT32_MIN, 4, Then::InsertRefused},
      {"free link beyond the tree", true, 3 * kP + 0, -50, 4, Then::InsertRefused},
      {"free link to itself", true, 3 * kP + 0, -3, 4, Then::InsertRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewTree(6, 6, 256);
    std::set<int64_t> model;
    for (int64_t key = 1; key <= 21; ++key) {
      Insert(key);
      model.insert(key);
    }
    if (c.freePages) {
      ASSERT_TRUE(Delete(1));
      model.erase(1);
      ASSERT_EQ(FTree->Height(), 1);
      ASSERT_EQ(FTree->FreeHead(), 3);
    }
    FTree->Flush();
    FTree.reset();
    FStorage.reset();
    {
      std::fstream f(FDir.Path8("t.ind"), std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(c.pos));
      for (int i = 0; i < c.bytes; ++i) f.put(static_cast<char>((c.value >> (8 * i)) & 0xFF));
    }
    OpenTree();
    ASSERT_EQ(FTree->TreeError(), 0);
    // Check reports the damage: it raises, or counts an item out of order.
    int32_t items = 0, wrong = 0;
    bool raised = false;
    try {
      FTree->Check(items, wrong);
    } catch (const EDozBTreeDamaged&) {
      raised = true;
    }
    EXPECT_TRUE(raised || wrong > 0);
    const std::string before = ReadAll();
    switch (c.then) {
      case Then::WalkEnds: {
        // A walk of the items one after another ends, at the latest at an item out of order.
        for (bool forward : {true, false}) {
          int64_t key = 0;
          int32_t steps = 0;
          try {
            for (int16_t r = forward ? FTree->FindFirst(&key, 8) : FTree->FindLast(&key, 8);
                 r == 0 && steps < 100;
                 r = forward ? FTree->FindNext(&key, &key, 8) : FTree->FindPrev(&key, &key, 8))
              ++steps;
          } catch (const EDozBTreeDamaged&) {
          }
          EXPECT_LT(steps, 100) << forward;
        }
        break;
      }
      case Then::FindFirstRaises: {
        int64_t key = 0;
        EXPECT_THROW(FTree->FindFirst(&key, 8), EDozBTreeDamaged);
        break;
      }
      case Then::DeleteRefused: {
        int64_t key = 15;
        try {
          FTree->Delete(&key);
          ADD_FAILURE() << "not refused";
        } catch (const EDozEngine& e) {
          EXPECT_EQ(e.Code(), 5);
          EXPECT_EQ(e.Message(), u"Cannot delete from index \"t.ind\"");
        }
        break;
      }
      case Then::InsertRefused: {
        // The split needs pages: the chain's damage is found before anything changes.
        bool refused = false;
        for (int64_t key = 100; key < 140 && !refused; ++key) {
          try {
            Insert(key);
            model.insert(key);
          } catch (const EDozEngine& e) {
            EXPECT_EQ(e.Code(), 90);
            refused = true;
          }
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(Walk(), std::vector<int64_t>(model.begin(), model.end()));
        break;
      }
    }
    if (c.then != Then::InsertRefused) {
      FTree->Flush();
      EXPECT_EQ(ReadAll(), before);  // nothing changed
    }
  }
}

TEST_F(BTree, RandomlyDamagedFilesGiveErrorsAndEveryWalkEnds) {
  // Bytes of the tree's pages changed at random: every operation either works or raises, and
  // no walk runs longer than the tree has items.
  std::mt19937 random(4711);
  int32_t raised = 0;
  for (int32_t round = 0; round < 150; ++round) {
    NewTree(6, 6, 256);
    for (int64_t key = 1; key <= 400; key += 2) Insert(key * 3 % 401);
    if (round % 3 == 0)
      for (int64_t key = 1; key <= 400; key += 6) Delete(key * 3 % 401);  // a free chain
    FTree->Flush();
    FTree.reset();
    FStorage.reset();
    {
      std::fstream f(FDir.Path8("t.ind"), std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(0, std::ios::end);
      const auto size = static_cast<uint32_t>(f.tellg());
      for (uint32_t n = 1 + random() % 4; n > 0; --n) {
        f.seekp(static_cast<std::streamoff>(256 + random() % (size - 256)));
        f.put(static_cast<char>(random() % 3 == 0 ? 0 : random()));
      }
    }
    OpenTree();
    if (FTree->TreeError() != 0) continue;
    const auto attempt = [&](const std::function<void()>& operation) {
      try {
        operation();
      } catch (const Exception&) {
        ++raised;
      }
    };
    int32_t items = 0, wrong = 0;
    attempt([&] { FTree->Check(items, wrong); });
    for (bool forward : {true, false}) {
      int32_t steps = 0;
      attempt([&] {
        int64_t key = 0;
        for (int16_t r = forward ? FTree->FindFirst(&key, 8) : FTree->FindLast(&key, 8);
             r == 0 && steps <= 1000;
             r = forward ? FTree->FindNext(&key, &key, 8) : FTree->FindPrev(&key, &key, 8))
          ++steps;
      });
      ASSERT_LE(steps, 1000) << "round " << round;
    }
    for (int64_t key = 0; key < 420; key += 7) {
      int64_t out = 0;
      attempt([&] { FTree->Find(&key, &out, 8); });
      attempt([&] { FTree->CalcItemSequenceNo(&key); });
      attempt([&] { key % 2 == 0 ? (void)FTree->Insert(&key, 8) : (void)FTree->Delete(&key); });
    }
    attempt([&] { FTree->Check(items, wrong); });
  }
  EXPECT_GT(raised, 0);
}

TEST_F(BTree, DamagedHeadersAreRefusedByOpen) {
  const Damage damages[] = {
      {"page size beyond the largest", 6, 0x2000000, 4},
      {"page size too small", 6, 16, 4},
      {"item size", 6 + 6, 9, 2},
      {"order 0", 6 + 14, 0, 2},
      {"capacity", 6 + 16, 21, 2},
      {"height above 30", 6 + 8, 31, 2},
      {"more pages than the file", 6 + 10, 50, 4},
      {"free head beyond", 6 + 18, 9, 4},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    BuildAndDamage(400, d.pos, d.value, d.bytes);
    EXPECT_EQ(FTree->TreeError(), 2);
  }
}

TEST_F(BTree, PageLimitRaisesCapacityError) {
  NewTree(1, 0, 256);  // order 10 at most 32766 pages
  for (int64_t key = 0; key < 30; ++key) Insert(key);
  // Pretend the file is full: the next split must refuse.
  const uint16_t full = 32766;
  FTree->WriteUserData(8 - 14, &full, 2);  // the page count field lies at 8
  for (int64_t key = 30;; ++key) {
    try {
      Insert(key);
    } catch (const EDozEngine& e) {
      EXPECT_EQ(e.Code(), 171);
      EXPECT_EQ(e.Message(), u"The maximimum capacity for \"t.ind\" is reached");
      break;
    }
    ASSERT_LT(key, 100);
  }
}

TEST_F(BTree, PositionsInTreesOfMoreThan1000PagesAreEstimatedFromTheRoot) {
  NewTree(6, 6, 256);  // N = 10: in-order inserts leave half-full pages, over 1000 of them
  for (int64_t key = 0; key < 20000; ++key) Insert(key * 2);
  const int32_t pages = FTree->TreePageCount();
  ASSERT_GT(pages, 1000);
  // The estimate: 1.5 × page count × N × p / r, rounded, plus 1, where the key's position in the
  // root is p of r items (the last item before it, or the equal one).
  auto root = FStorage->ReadPage(1);
  const int32_t r = root->ReadInt16(4);
  ASSERT_GE(r, 2);
  auto rootItem = [&](int32_t i) { return int64_t{root->ReadInt32(6 + (i - 1) * 12 + 4)}; };
  auto estimate = [&](int32_t p) {
    return static_cast<int32_t>(Round(1.5L * pages * 10 * p / r) + 1);
  };
  struct Case {
    int64_t key;
    int32_t p;
  } cases[] = {{-1, 0}, {rootItem(1), 1}, {rootItem(1) + 1, 1}, {rootItem(r), r}, {99999, r}};
  for (const Case& c : cases) EXPECT_EQ(FTree->CalcItemSequenceNo(&c.key), estimate(c.p)) << c.key;
}

// A bulk load from the items in order: the tree holds what inserting them one by one would
// hold, every page but the root at least half full, at the boundary sizes of its shape, also
// when the source vouches for their order and no item is compared with the one before it.
TEST_F(BTree, BulkLoadHoldsWhatInsertsWouldHold) {
  for (const bool sorted : {false, true})
  for (const uint16_t version : {1, 6}) {
    NewTree(version, version <= 3 ? 0 : 6, 256);
    const int32_t c = FTree->PageCapacity();  // 2N
    // Empty, one item, one full root, one item more (two leaves), a full two-level tree and one
    // item more (three levels), and a tree of four levels.
    const int32_t full2 = c + (c + 1) * c;
    for (const int32_t count : {0, 1, c, c + 1, full2, full2 + 1, 20000}) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", " << count << " items"
                                      << (sorted ? ", sorted" : ""));
      NewTree(version, version <= 3 ? 0 : 6, 256);
      int64_t next = 0, key = 0;
      bool refused = true;
      const int32_t stored = FTree->BulkLoad(
          [&](const void*& item, int32_t& size) {
            if (next == count) return false;
            key = 2 * next++;
            item = &key;
            size = 8;
            return true;
          },
          refused, sorted);
      EXPECT_EQ(stored, count);
      EXPECT_FALSE(refused);
      ExpectSound(static_cast<size_t>(count));
      const int32_t expectedHeight = count == 0      ? 0
                                     : count <= c     ? 1
                                     : count <= full2 ? 2
                                     : count == full2 + 1 ? 3
                                                          : 4;
      EXPECT_EQ(FTree->Height(), expectedHeight);
      Reopen();
      ASSERT_EQ(FTree->TreeError(), 0);
      std::vector<int64_t> expected;
      for (int64_t i = 0; i < count; ++i) expected.push_back(2 * i);
      EXPECT_EQ(Walk(), expected);
      EXPECT_EQ(WalkBackwards(), expected);
      // The loaded pages take inserts and deletions as any others do.
      for (int64_t i = 0; i < count; i += 3) ASSERT_TRUE(Insert(2 * i + 1));
      for (int64_t i = 0; i < count; i += 2) ASSERT_TRUE(Delete(2 * i));
      std::set<int64_t> left;
      for (int64_t i = 0; i < count; ++i) {
        if (i % 3 == 0) left.insert(2 * i + 1);
        if (i % 2 != 0) left.insert(2 * i);
      }
      ExpectSound(left.size());
      EXPECT_EQ(Walk(), std::vector<int64_t>(left.begin(), left.end()));
    }
  }
}

TEST_F(BTree, BulkLoadKeepsOneOfEqualItemsAndStopsAtOneOutOfOrder) {
  NewTree(6, 6, 256);
  // Equal items: the first is kept, as Insert keeps it.
  std::vector<int64_t> items;
  for (int64_t i = 0; i < 300; ++i) items.push_back(i / 3);
  items.push_back(50);  // out of order: ends the load
  items.push_back(1000);
  size_t next = 0;
  bool refused = false;
  const auto source = [&](const void*& item, int32_t& size) {
    if (next == items.size()) return false;
    item = &items[next++];
    size = 8;
    return true;
  };
  EXPECT_EQ(FTree->BulkLoad(source, refused), 100);
  EXPECT_TRUE(refused);
  EXPECT_EQ(next, 301u);  // nothing was taken after the refused item
  ExpectSound(100);
  std::vector<int64_t> expected;
  for (int64_t i = 0; i < 100; ++i) expected.push_back(i);
  EXPECT_EQ(Walk(), expected);
  // Only an empty tree takes a bulk load.
  next = 0;
  EXPECT_THROW(FTree->BulkLoad(source, refused), Exception);
  EXPECT_EQ(next, 0u);
}

}  // namespace
}  // namespace doz
