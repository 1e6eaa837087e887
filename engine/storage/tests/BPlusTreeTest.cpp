// Tests of the B+ tree: the stored page layouts, growth to several levels and shrinking back to
// an empty tree with every page accounted for, navigation, the refusal of items no split can
// hold, bounded copies into small buffers and damaged pages that must give errors.
#include "engine/storage/DozBPlusTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/dwMemory.h"
#include "engine/storage/tests/StorageTestSupport.h"
#include "platform/os/OsFiles.h"

namespace doz {
namespace {

constexpr int32_t kPage = 4096;
constexpr int16_t kOffset = 6;  // where index files put the tree header

// A test item: a 32-bit key, then a payload whose length and bytes follow from the key (or are
// given), so that every item read back can be checked against its key.
int32_t KeyOf(const void* item) {
  return TdwMemory::ReadInt32(item, 0);
}
int32_t PayloadOf(int32_t key) {
  return static_cast<int32_t>((key * 7919u) % 200);
}
uint8_t PayloadByte(int32_t key, int32_t i) {
  return static_cast<uint8_t>(key * 31 + i);
}

std::vector<uint8_t> MakeItem(int32_t key, int32_t payload) {
  std::vector<uint8_t> item(4 + payload);
  TdwMemory::WriteInt32(item.data(), 0, key);
  for (int32_t i = 0; i < payload; ++i) item[4 + i] = PayloadByte(key, i);
  return item;
}
std::vector<uint8_t> MakeItem(int32_t key) {
  return MakeItem(key, PayloadOf(key));
}

bool KeyLess(const void* x, const void* y, const void*, TStrCmpOptions, bool&) {
  return KeyOf(x) < KeyOf(y);
}

// A small deterministic generator (the same sequence on every platform).
struct TLcg {
  uint32_t State;
  uint32_t Next(uint32_t bound) {
    State = State * 1664525u + 1013904223u;
    return (State >> 8) % bound;
  }
};

std::vector<int32_t> Shuffled(int32_t count, uint32_t seed) {
  std::vector<int32_t> keys(count);
  for (int32_t i = 0; i < count; ++i) keys[i] = i * 3 + 1;
  TLcg rng{seed};
  for (int32_t i = count - 1; i > 0; --i) std::swap(keys[i], keys[rng.Next(i + 1)]);
  return keys;
}

class BPlusTree : public storagetest::TempPageFiles {
 protected:
  BPlusTree() : TempPageFiles("dozbpt", 64 * 1024) {}
  void TearDown() override {
    FTree.reset();
    FStorage.reset();
  }

  void MakeStorage() {
    FStorage = std::make_unique<TDozClientStorage>(FManager, nullptr, 1, &FFs);
    FStorage->SetName(u"t.tdbi");
    FStorage->SetPageSize(kPage);
  }
  void CreateTree(int32_t reservedPages = 1) {
    MakeStorage();
    FStorage->NewStorage();
    FTree = std::make_unique<TDozBPlusTree>(*FStorage, 6, kOffset, KeyLess);
    FTree->SetReservedPages(reservedPages);
    FTree->New(kPage, nullptr);
  }
  // Flushes (the tree, or only the storage's cached pages as they are) and opens the file anew.
  void Reopen(bool flushTree = true) {
    if (flushTree) FTree->Flush();
    FTree.reset();
    FStorage->Flush();
    FStorage->Close();
    MakeStorage();
    FStorage->Open(false, false);
    FTree = std::make_unique<TDozBPlusTree>(*FStorage, 6, kOffset, KeyLess);
    FTree->Open(nullptr);
  }
  void Insert(int32_t key) { Insert(MakeItem(key)); }
  bool Insert(const std::vector<uint8_t>& item) {
    return FTree->Insert(item.data(), static_cast<int32_t>(item.size()));
  }
  bool Delete(int32_t key) { return FTree->Delete(MakeItem(key, 0).data()); }
  std::string ReadAll() { return FDir.ReadBytes("t.tdbi"); }
  static int32_t At32(const std::string& bytes, size_t pos) {
    return TdwMemory::ReadInt32(bytes.data(), static_cast<std::ptrdiff_t>(pos));
  }
  static int32_t At16(const std::string& bytes, size_t pos) {
    return TdwMemory::ReadUInt16(bytes.data(), static_cast<std::ptrdiff_t>(pos));
  }

  // Checks the whole file from the pages themselves: slot tables, key ranges under every
  // separator, item contents, equal depth of the leaves, the leaf chain in both directions,
  // and every page either in the tree or on the free chain. Answers the first problem.
  std::string Verify() {
    auto site = FStorage->CreatePageSite();
    std::set<int32_t> seen;
    std::vector<int32_t> leaves;
    int64_t items = 0;
    std::string problem;
    const int32_t height = FTree->Height();
    const int32_t pageCount = FTree->TreePageCount();
    auto fail = [&](const std::string& what, int32_t page) {
      if (problem.empty()) problem = what + " on page " + std::to_string(page);
    };
    std::function<void(int32_t, int32_t, std::optional<int32_t>, std::optional<int32_t>)> walk =
        [&](int32_t pageNo, int32_t level, std::optional<int32_t> lo, std::optional<int32_t> hi) {
          if (!problem.empty()) return;
          if (pageNo < FTree->ReservedPages() || pageNo >= pageCount || !seen.insert(pageNo).second)
            return fail("bad or repeated page number", pageNo);
          site->LoadPage(pageNo);
          const bool leaf = level == height - 1;
          const int32_t start = leaf ? 8 : 4;
          const int32_t page = site->PageSize();
          const int32_t n = site->ReadInt16(page - 2);
          std::vector<int32_t> ends{start};
          for (int32_t i = 1; i <= n; ++i) ends.push_back(site->ReadInt16(page - 2 - 2 * i));
          for (int32_t i = 1; i <= n; ++i)
            if (ends[i] < ends[i - 1]) return fail("end offsets out of order", pageNo);
          if (ends[n] > page - 2 - 2 * n) return fail("items run into the offset table", pageNo);
          if (leaf) {
            leaves.push_back(pageNo);
            std::optional<int32_t> prevKey;
            for (int32_t j = 0; j < n; ++j) {
              std::vector<uint8_t> item(ends[j + 1] - ends[j]);
              site->CopyTo(ends[j], item.data(), static_cast<int32_t>(item.size()), 0);
              const int32_t key = KeyOf(item.data());
              if (item.size() < 4 || item != MakeItem(key, static_cast<int32_t>(item.size()) - 4))
                return fail("item contents wrong", pageNo);
              if ((lo && key < *lo) || (hi && key >= *hi) || (prevKey && key <= *prevKey))
                return fail("item out of order", pageNo);
              prevKey = key;
              ++items;
            }
            return;
          }
          if (n == 0) return fail("inner page without a separator", pageNo);
          std::vector<int32_t> children{site->ReadInt32(0)};
          std::vector<int32_t> separators;
          for (int32_t j = 0; j < n; ++j) {
            if (ends[j + 1] - ends[j] < 8) return fail("separator too short", pageNo);
            separators.push_back(site->ReadInt32(ends[j]));
            children.push_back(site->ReadInt32(ends[j + 1] - 4));
          }
          for (int32_t k = 0; k <= n; ++k) {
            walk(children[k], level + 1, k == 0 ? lo : separators[k - 1],
                 k == n ? hi : separators[k]);
          }
        };
    if (height > 0) walk(FTree->RootPage(), 0, std::nullopt, std::nullopt);
    if (!problem.empty()) return problem;
    if (items != FTree->ItemCount()) return "item count differs from the header";
    for (size_t i = 0; i < leaves.size(); ++i) {
      site->LoadPage(leaves[i]);
      if (site->ReadInt32(0) != (i == 0 ? 0 : leaves[i - 1])) return "broken previous-leaf link";
      if (site->ReadInt32(4) != (i + 1 == leaves.size() ? 0 : leaves[i + 1]))
        return "broken next-leaf link";
    }
    for (int32_t free = FTree->FreeHead(); free != 0;) {
      if (free < FTree->ReservedPages() || free >= pageCount || !seen.insert(free).second)
        return "bad free chain";
      site->LoadPage(free);
      free = site->ReadInt32(0);
    }
    if (static_cast<int32_t>(seen.size()) != pageCount - FTree->ReservedPages())
      return "pages neither in the tree nor free";
    return "";
  }

  // Check counts every item in order, and the pages say the same.
  void ExpectClean(int32_t expectedItems) {
    int32_t count = -1, wrong = -1;
    FTree->Check(count, wrong);
    EXPECT_EQ(count, expectedItems);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(FTree->ItemCount(), expectedItems);
    EXPECT_EQ(Verify(), "");
  }

  std::unique_ptr<TDozClientStorage> FStorage;
  std::unique_ptr<TDozBPlusTree> FTree;
};

TEST_F(BPlusTree, FirstItemMakesRootLeafPageOneAndLastDeleteEmptiesTheFile) {
  CreateTree();
  const std::vector<uint8_t> item = MakeItem(42, 10);
  Insert(item);
  FTree->Flush();
  std::string bytes = ReadAll();
  // Header at the owner's offset: page count, height, root, free head, page size, item count.
  EXPECT_EQ(At32(bytes, kOffset + 0), 2);
  EXPECT_EQ(At16(bytes, kOffset + 4), 1);
  EXPECT_EQ(At32(bytes, kOffset + 6), 1);
  EXPECT_EQ(At32(bytes, kOffset + 10), 0);
  EXPECT_EQ(At32(bytes, kOffset + 14), kPage);
  EXPECT_EQ(At32(bytes, kOffset + 18), 1);
  // Leaf page 1: no neighbours, the item at 8, the count and one end offset at the back.
  const size_t leaf = kPage;
  EXPECT_EQ(At32(bytes, leaf + 0), 0);
  EXPECT_EQ(At32(bytes, leaf + 4), 0);
  EXPECT_EQ(bytes.substr(leaf + 8, item.size()), std::string(item.begin(), item.end()));
  EXPECT_EQ(At16(bytes, leaf + kPage - 2), 1);
  EXPECT_EQ(At16(bytes, leaf + kPage - 4), 8 + static_cast<int32_t>(item.size()));

  EXPECT_TRUE(Delete(42));
  EXPECT_EQ(FTree->Height(), 0);
  EXPECT_EQ(FTree->RootPage(), 0);
  EXPECT_EQ(FTree->TreePageCount(), 1);
  FTree->Flush();
  bytes = ReadAll();
  EXPECT_EQ(bytes.size(), 8192u);  // page 1 was the last page: the file shrank to one tile
  EXPECT_EQ(At32(bytes, kOffset + 18), 0);
}

TEST_F(BPlusTree, LeafSplitCopiesTheRightLeafsFirstKeyIntoANewRoot) {
  CreateTree();
  // 100-byte items: 40 fit a leaf (40 × 102 + 10 <= 4096); the 41st splits it.
  for (int32_t key = 1; key <= 41; ++key) Insert(MakeItem(key, 96));
  EXPECT_EQ(FTree->Height(), 2);
  EXPECT_EQ(FTree->RootPage(), 2);  // allocated before the new right leaf (page 3)
  FTree->Flush();
  const std::string bytes = ReadAll();
  const size_t root = 2 * kPage, left = kPage, right = 3 * kPage;
  ASSERT_EQ(At16(bytes, root + kPage - 2), 1);
  EXPECT_EQ(At32(bytes, root + 0), 1);  // child 0: the old leaf
  const int32_t separatorEnd = At16(bytes, root + kPage - 4);
  EXPECT_EQ(separatorEnd, 4 + 100 + 4);  // the whole first item of the right leaf, then child 1
  EXPECT_EQ(At32(bytes, root + separatorEnd - 4), 3);
  const int32_t leftCount = At16(bytes, left + kPage - 2);
  const int32_t rightCount = At16(bytes, right + kPage - 2);
  EXPECT_EQ(leftCount + rightCount, 41);
  EXPECT_EQ(At32(bytes, root + 4), leftCount + 1);  // the separator is the right's first key
  EXPECT_EQ(At32(bytes, right + 8), leftCount + 1);
  EXPECT_EQ(At32(bytes, left + 4), 3);   // left.next
  EXPECT_EQ(At32(bytes, right + 0), 1);  // right.previous
  ExpectClean(41);
}

TEST_F(BPlusTree, InnerSplitMovesItsMiddleSeparatorUp) {
  // 1000-byte items: separators are whole items, so an inner page holds four (4 + 4 × 1004 +
  // 2 × 4 + 2 leaves 66 bytes, less than a fifth needs) and the fifth splits it. The separator
  // that goes up to the new root must leave both halves.
  CreateTree();
  int32_t count = 0;
  while (FTree->Height() < 3 && count < 100) Insert(MakeItem(++count, 996));
  ASSERT_EQ(FTree->Height(), 3);
  FTree->Flush();
  const std::string bytes = ReadAll();
  auto page = [](int32_t pageNo) { return static_cast<size_t>(pageNo) * kPage; };
  auto endOf = [&](size_t at, int32_t i) { return At16(bytes, at + kPage - 2 - 2 * i); };
  const size_t root = page(FTree->RootPage());
  ASSERT_EQ(At16(bytes, root + kPage - 2), 1);
  ASSERT_EQ(endOf(root, 1), 4 + 1000 + 4);
  const int32_t separator = At32(bytes, root + 4);
  const std::string separatorItem = bytes.substr(root + 4, 1000);
  const std::vector<uint8_t> expected = MakeItem(separator, 996);
  EXPECT_EQ(separatorItem, std::string(expected.begin(), expected.end()));
  int32_t separators = 0;
  for (int32_t child = 0; child < 2; ++child) {
    const size_t inner = page(At32(bytes, root + (child == 0 ? 0 : endOf(root, 1) - 4)));
    const int32_t n = At16(bytes, inner + kPage - 2);
    separators += n;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t start = j == 0 ? 4 : endOf(inner, j);  // E(0), the item start, is not stored
      const int32_t key = At32(bytes, inner + static_cast<size_t>(start));
      EXPECT_TRUE(child == 0 ? key < separator : key > separator) << key;
    }
    if (child == 1) {  // the separator is the first key of the right half's leftmost leaf
      EXPECT_EQ(At32(bytes, page(At32(bytes, inner)) + 8), separator);
    }
  }
  EXPECT_EQ(separators + 1, 5);  // the full page's four and the one being added
  ExpectClean(count);
}

// A forward walk answers, at every step, the first item after the one it stands on in the tree
// as it is then: whether the pages stayed as they were since the last step, or another tree
// object over the same file inserted and deleted around the walk's position in between.
TEST_F(BPlusTree, ForwardWalkFollowsChangesMadeBetweenItsSteps) {
  CreateTree();
  std::multiset<int32_t> keys;
  for (int32_t key : Shuffled(3000, 5)) {
    Insert(key);
    keys.insert(key);
  }
  // Runs of equal keys, one of them longer than a leaf holds.
  for (int32_t copy = 0; copy < 3; ++copy) {
    Insert(MakeItem(301, 10));
    keys.insert(301);
  }
  for (int32_t copy = 0; copy < 60; ++copy) {
    Insert(MakeItem(4501, 150));
    keys.insert(4501);
  }
  std::unique_ptr<TDozTreeBase> other = FTree->Clone(*FStorage);
  other->Open(nullptr);
  FTree->SetCallerItemSize(300);  // the walk's buffers: a step may know its item by its bytes
  TLcg rng{17};
  std::vector<uint8_t> item(300), next(300);
  ASSERT_EQ(FTree->FindFirst(item.data(), 300), kTreeItemFound);
  EXPECT_EQ(KeyOf(item.data()), *keys.begin());
  int32_t steps = 0;
  for (;;) {
    const int32_t current = KeyOf(item.data());
    // Every fourth step on average the other object changes the tree near the position.
    switch (rng.Next(8)) {
      case 0: {
        const std::vector<uint8_t> added = MakeItem(current + 1, static_cast<int32_t>(rng.Next(120)));
        ASSERT_TRUE(other->Insert(added.data(), static_cast<int32_t>(added.size())));
        keys.insert(current + 1);
        break;
      }
      case 1: {
        const auto after = keys.upper_bound(current);
        if (after != keys.end()) {
          const int32_t gone = *after;
          ASSERT_TRUE(other->Delete(MakeItem(gone, 0).data()));
          keys.erase(keys.find(gone));
        }
        break;
      }
      default:
        break;
    }
    const int16_t result = FTree->FindNext(item.data(), next.data(), 300);
    const auto expected = keys.upper_bound(current);
    if (expected == keys.end()) {
      EXPECT_EQ(result, kTreeNoItem) << "after " << current;
      break;
    }
    ASSERT_EQ(result, kTreeItemFound) << "after " << current;
    ASSERT_EQ(KeyOf(next.data()), *expected) << "after " << current << ", step " << steps;
    item.swap(next);
    ++steps;
  }
  EXPECT_GT(steps, 2000);
  int32_t count = 0, wrong = 0;
  FTree->Check(count, wrong);
  EXPECT_EQ(count, static_cast<int32_t>(keys.size()));
  // Check counts an item equal to its predecessor as not sorted after it.
  const std::set<int32_t> distinct(keys.begin(), keys.end());
  EXPECT_EQ(wrong, static_cast<int32_t>(keys.size() - distinct.size()));
}

// Units of another file loaded into the cache (and dropped again) between the steps of a walk
// leave the walk's own bound leaf as it was: the walk answers every item once, in order, and a
// step from an item the walk did not answer last searches as before.
TEST_F(BPlusTree, WalkBetweenLoadsOfOtherFilesAnswersEveryItemInOrder) {
  CreateTree();
  std::set<int32_t> keys;
  for (int32_t key : Shuffled(4000, 9)) {
    Insert(key);
    keys.insert(key);
  }
  FTree->Flush();
  TDozClientStorage other(FManager, nullptr, 1, &FFs);
  other.SetName(u"other.tdbi");
  other.SetPageSize(kPage);
  other.NewStorage();
  constexpr int32_t kOtherPages = 64;  // more than the cache holds next to the tree
  for (int32_t p = 0; p < kOtherPages; ++p) other.NewPage(p)->WriteInt32(0, p);
  other.Flush();
  auto reader = other.CreatePageSite();
  TLcg rng{23};
  std::vector<uint8_t> item(300), next(300);
  ASSERT_EQ(FTree->FindFirst(item.data(), 300), kTreeItemFound);
  size_t answered = 1;
  for (auto expected = std::next(keys.begin()); expected != keys.end(); ++expected) {
    const int32_t page = static_cast<int32_t>(rng.Next(kOtherPages));
    reader->LoadPage(page);
    ASSERT_EQ(reader->ReadInt32(0), page);
    reader->UnloadPage();
    // Now and then a step from an item answered earlier: the search path, not the remembered one.
    if (rng.Next(50) == 0 && expected != std::next(keys.begin())) {
      const int32_t earlier = *std::prev(expected, 2);
      const std::vector<uint8_t> from = MakeItem(earlier);
      ASSERT_EQ(FTree->FindNext(from.data(), next.data(), 300), kTreeItemFound);
      ASSERT_EQ(KeyOf(next.data()), *std::prev(expected)) << "after " << earlier;
    }
    ASSERT_EQ(FTree->FindNext(item.data(), next.data(), 300), kTreeItemFound);
    ASSERT_EQ(KeyOf(next.data()), *expected);
    item.swap(next);
    ++answered;
  }
  EXPECT_EQ(FTree->FindNext(item.data(), next.data(), 300), kTreeNoItem);
  EXPECT_EQ(answered, keys.size());
}

TEST_F(BPlusTree, BackwardWalkAnswersEveryItemInReverseAcrossLeavesAndChanges) {
  // A backward walk steps on from the leaf of its last answer; a step from an item answered
  // earlier, a forward step in between and an insert in between all give the same answers.
  CreateTree();
  std::set<int32_t> keys;
  for (int32_t key : Shuffled(3000, 5)) {
    Insert(key);
    keys.insert(key);
  }
  ASSERT_GE(FTree->Height(), 2);
  TLcg rng{31};
  std::vector<uint8_t> item(300), prev(300);
  ASSERT_EQ(FTree->FindLast(item.data(), 300), kTreeItemFound);
  std::vector<int32_t> answered = {KeyOf(item.data())};
  for (;;) {
    const int32_t current = KeyOf(item.data());
    switch (rng.Next(40)) {
      case 0: {  // a new item below the walk's position: the walk still comes to it
        const int32_t below = current - 2;
        if (below > 0 && !keys.count(below)) {
          Insert(below);
          keys.insert(below);
        }
        break;
      }
      case 1: {  // a forward step from the same item, then on backwards
        std::vector<uint8_t> next(300);
        const int16_t r = FTree->FindNext(item.data(), next.data(), 300);
        if (current != *keys.rbegin()) {
          ASSERT_EQ(r, kTreeItemFound);
          EXPECT_EQ(KeyOf(next.data()), *keys.upper_bound(current));
        }
        break;
      }
      case 2:  // a search elsewhere moves the path off the remembered leaf
        ASSERT_EQ(FTree->Find(MakeItem(*keys.begin(), 0).data(), prev.data(), 300), kTreeItemFound);
        break;
      default: break;
    }
    const int16_t r = FTree->FindPrev(item.data(), prev.data(), 300);
    if (r == kTreeNoItem) break;
    ASSERT_EQ(r, kTreeItemFound) << "before " << current;
    ASSERT_EQ(std::vector<uint8_t>(prev.begin(), prev.begin() + 4 + PayloadOf(KeyOf(prev.data()))),
              MakeItem(KeyOf(prev.data())));
    answered.push_back(KeyOf(prev.data()));
    item.swap(prev);
  }
  EXPECT_EQ(answered, std::vector<int32_t>(keys.rbegin(), keys.rend()));
}

TEST_F(BPlusTree, TwentyThousandVariableItemsInsertedThenDeleted) {
  CreateTree();
  constexpr int32_t kCount = 20000;
  const std::vector<int32_t> keys = Shuffled(kCount, 7);
  for (int32_t i = 0; i < kCount; ++i) {
    Insert(keys[i]);
    if ((i + 1) % 5000 == 0) {
      SCOPED_TRACE(i + 1);
      ExpectClean(i + 1);
    }
  }
  EXPECT_GE(FTree->Height(), 3);
  Reopen();
  ExpectClean(kCount);

  // The order, forwards and backwards, and positions along it.
  std::vector<uint8_t> item(300), next(300);
  ASSERT_EQ(FTree->FindFirst(item.data(), 300), kTreeItemFound);
  for (int32_t i = 0; i < kCount - 1; ++i) {
    ASSERT_EQ(FTree->FindNext(item.data(), next.data(), 300), kTreeItemFound);
    ASSERT_EQ(KeyOf(next.data()), KeyOf(item.data()) + 3);
    item.swap(next);
  }
  EXPECT_EQ(FTree->FindNext(item.data(), next.data(), 300), kTreeNoItem);
  ASSERT_EQ(FTree->FindLast(item.data(), 300), kTreeItemFound);
  EXPECT_EQ(KeyOf(item.data()), 3 * (kCount - 1) + 1);
  for (int32_t i = 0; i < 500; ++i) {
    ASSERT_EQ(FTree->FindPrev(item.data(), next.data(), 300), kTreeItemFound);
    ASSERT_EQ(KeyOf(next.data()), KeyOf(item.data()) - 3);
    item.swap(next);
  }
  for (int32_t position : {1, 777, kCount}) {
    EXPECT_EQ(FTree->CalcItemSequenceNo(MakeItem(3 * (position - 1) + 1, 0).data()), position);
  }
  // Positions counted page by page agree with the order everywhere, and an absent key has none.
  for (int32_t position = 1; position <= kCount; position += 97) {
    ASSERT_EQ(FTree->KeyPosition(MakeItem(3 * (position - 1) + 1, 0).data()), position);
  }
  EXPECT_EQ(FTree->KeyPosition(MakeItem(3 * (kCount - 1) + 1, 0).data()), kCount);
  EXPECT_EQ(FTree->KeyPosition(MakeItem(3 * 500 + 2, 0).data()), 0);
  EXPECT_EQ(FTree->KeyPosition(MakeItem(0, 0).data()), 0);
  EXPECT_EQ(FTree->KeyPosition(MakeItem(3 * kCount + 1, 0).data()), 0);

  const std::vector<int32_t> order = Shuffled(kCount, 99);
  for (int32_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(Delete(order[i])) << order[i];
    if ((i + 1) % 5000 == 0) {
      SCOPED_TRACE(i + 1);
      ExpectClean(kCount - i - 1);
    }
  }
  EXPECT_EQ(FTree->Height(), 0);
  EXPECT_EQ(FTree->RootPage(), 0);
  EXPECT_EQ(FTree->ItemCount(), 0);
  EXPECT_EQ(FTree->FindFirst(item.data(), 300), kTreeNoItem);
}

TEST_F(BPlusTree, NavigationAtTheEdgesAndWithAbsentOrEqualItems) {
  CreateTree();
  for (int32_t key : {10, 20, 30}) Insert(key);
  EXPECT_TRUE(Insert(MakeItem(20, 5)));  // equal to 20: stored after it
  std::vector<uint8_t> out(300);
  struct Case {
    const char* what;
    std::function<int16_t()> call;
    int16_t result;
    int32_t key;
    int32_t size;
  } cases[] = {
      {"next of absent", [&] { return FTree->FindNext(MakeItem(15, 0).data(), out.data(), 300); },
       kTreeNotInTree, -1, -1},
      {"prev of absent", [&] { return FTree->FindPrev(MakeItem(15, 0).data(), out.data(), 300); },
       kTreeNotInTree, -1, -1},
      {"next of last", [&] { return FTree->FindNext(MakeItem(30, 0).data(), out.data(), 300); },
       kTreeNoItem, -1, -1},
      {"prev of first", [&] { return FTree->FindPrev(MakeItem(10, 0).data(), out.data(), 300); },
       kTreeNoItem, -1, -1},
      {"find between", [&] { return FTree->Find(MakeItem(25, 0).data(), out.data(), 300); },
       kTreeItemFound, 30, 4 + PayloadOf(30)},
      {"find equal: the later one",
       [&] { return FTree->Find(MakeItem(20, 0).data(), out.data(), 300); }, kTreeItemFound, 20, 9},
      {"find beyond", [&] { return FTree->Find(MakeItem(31, 0).data(), out.data(), 300); },
       kTreeNoItem, -1, -1},
      {"next skips equals",
       [&] { return FTree->FindNext(MakeItem(20, 0).data(), out.data(), 300); }, kTreeItemFound, 30,
       4 + PayloadOf(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(c.call(), c.result);
    if (c.key >= 0) {
      EXPECT_EQ(KeyOf(out.data()), c.key);
      const std::vector<uint8_t> expected = MakeItem(c.key, c.size - 4);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    }
  }
  EXPECT_FALSE(Delete(15));
  EXPECT_EQ(FTree->ItemCount(), 4);
  EXPECT_EQ(FTree->CalcItemSequenceNo(MakeItem(30, 0).data()), 4);
  EXPECT_EQ(FTree->CalcItemSequenceNo(MakeItem(15, 0).data()), 0);

  FTree->Clear();
  EXPECT_EQ(FTree->ItemCount(), 0);
  EXPECT_EQ(FTree->Height(), 0);
  EXPECT_EQ(FTree->RootPage(), 1);
  FTree->Flush();
  EXPECT_EQ(ReadAll().size(), 8192u);  // page 0 alone
  Insert(5);                           // an emptied tree starts again at page 1
  EXPECT_EQ(FTree->RootPage(), 1);
  ExpectClean(1);
}

TEST_F(BPlusTree, ReservedPagesStayOutOfTheTree) {
  CreateTree(3);
  EXPECT_EQ(FTree->TreePageCount(), 3);
  for (int32_t key = 1; key <= 200; ++key) Insert(key);
  EXPECT_EQ(Verify(), "");  // no page below 3 in the tree
  FTree->Clear();
  EXPECT_EQ(FTree->TreePageCount(), 3);
}

// Inserts items of the given sizes in the given key order into a new tree; answers the keys.
enum class TOrder { Ascending, Descending, Random };

TEST_F(BPlusTree, SplitsTakeEveryItemUpToTheMaximumInAnyOrder) {
  const int32_t max = TDozBPlusTree::MaxItemSize(kPage);
  ASSERT_EQ(max, 2039);
  ASSERT_GE(max, (kPage - 10) / 4);  // at least a quarter of a page's usable bytes
  struct Case {
    const char* what;
    int32_t minSize, maxSize;  // item sizes drawn from this range
    TOrder order;
    int32_t count;
  } cases[] = {
      {"largest items ascending", max, max, TOrder::Ascending, 496},
      {"largest items descending", max, max, TOrder::Descending, 300},
      {"largest items random", max, max, TOrder::Random, 300},
      {"1,200-byte items ascending", 1200, 1200, TOrder::Ascending, 300},
      {"1,358 to 1,361 bytes ascending", 1358, 1361, TOrder::Ascending, 496},
      {"1,361 to 1,400 bytes random", 1361, 1400, TOrder::Random, 400},
      {"small beside the largest, random", 4, max, TOrder::Random, 1500},
      {"117 to the largest, ascending", 117, max, TOrder::Ascending, 800},
      {"700-byte items random", 700, 700, TOrder::Random, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateTree();
    std::vector<int32_t> keys(static_cast<size_t>(c.count));
    for (int32_t i = 0; i < c.count; ++i) keys[i] = i * 2 + 1;
    if (c.order == TOrder::Descending) std::reverse(keys.begin(), keys.end());
    if (c.order == TOrder::Random) keys = Shuffled(c.count, 77);
    TLcg rng{static_cast<uint32_t>(c.count)};
    std::set<int32_t> model;
    for (int32_t key : keys) {
      const int32_t size = c.minSize + static_cast<int32_t>(rng.Next(c.maxSize - c.minSize + 1));
      ASSERT_NO_THROW(Insert(MakeItem(key, size - 4))) << "key " << key << " size " << size;
      model.insert(key);
    }
    // Every leaf and every inner page holds at least one item: the height grows with the
    // logarithm of the item count, never with the count itself.
    int32_t bound = 2;
    for (int32_t n = c.count; n > 1; n /= 2) ++bound;
    EXPECT_LE(FTree->Height(), bound);
    EXPECT_LE(FTree->TreePageCount(), 2 * c.count + 2);
    ExpectClean(c.count);
    std::vector<uint8_t> out(static_cast<size_t>(max));
    std::vector<int32_t> walked;
    for (int16_t r = FTree->FindFirst(out.data(), max); r == kTreeItemFound;
         r = FTree->FindNext(std::vector<uint8_t>(out).data(), out.data(), max))
      walked.push_back(KeyOf(out.data()));
    EXPECT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
    FTree.reset();
    FStorage.reset();
  }
}

TEST_F(BPlusTree, ItemsAboveTheMaximumAreRefusedWithoutAnyChange) {
  const int32_t max = TDozBPlusTree::MaxItemSize(kPage);
  struct Case {
    const char* what;
    std::vector<int32_t> before;  // keys of the largest items inserted first
    int32_t key, size;
    bool refused;
  } cases[] = {
      {"larger than a page", {}, 1, 5000, true},
      {"one byte above the maximum, empty tree", {}, 1, max + 1, true},
      {"one byte above the maximum, full leaf", {1, 2, 3}, 4, max + 1, true},
      {"the maximum, empty tree", {}, 1, max, false},
      {"the maximum after a full leaf", {1, 2, 3}, 4, max, false},
      {"the maximum in front of a full leaf", {1, 2, 3}, 0, max, false},
      {"the maximum in the middle of a full leaf", {1, 3, 5}, 2, max, false},
      {"shorter than the value part", {}, 1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateTree();
    for (int32_t key : c.before) Insert(MakeItem(key, max - 4));
    FTree->Flush();
    const std::string file = ReadAll();
    const std::vector<uint8_t> item = MakeItem(c.key, std::max(c.size - 4, 0));
    const int32_t size = c.size < 0 ? c.size : static_cast<int32_t>(item.size());
    if (c.refused) {
      EXPECT_EQ(storagetest::EngineErrorCode([&] { FTree->Insert(item.data(), size); }),
                TDozBPlusTree::kErrItemTooLarge);
      FTree->Flush();
      EXPECT_EQ(ReadAll(), file);  // not one byte changed
    } else {
      EXPECT_TRUE(Insert(item));
      std::vector<uint8_t> out(c.size);
      EXPECT_EQ(FTree->Find(item.data(), out.data(), c.size), kTreeItemFound);
      EXPECT_EQ(out, item);
    }
    ExpectClean(static_cast<int32_t>(c.before.size()) + (c.refused ? 0 : 1));
    FTree.reset();
    FStorage.reset();
  }
}

TEST_F(BPlusTree, IndexPageSizesHoldTheirLargestKey) {
  struct Case {
    int32_t maxKeySize, pageSize;
  } cases[] = {{4, 4096},      {2039, 4096},   {2040, 8192}, {4087, 8192}, {4088, 16384},
               {10000, 32768}, {32759, 65536}, {32760, 0},   {32767, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxKeySize);
    EXPECT_EQ(TDozBPlusTree::PageSizeFor(6, c.maxKeySize, 0), c.pageSize);
    if (c.pageSize != 0) {
      EXPECT_GE(TDozBPlusTree::MaxItemSize(c.pageSize), c.maxKeySize);
      if (c.pageSize > 4096) {
        EXPECT_LT(TDozBPlusTree::MaxItemSize(c.pageSize / 2), c.maxKeySize);
      }
      EXPECT_EQ(TDozBPlusTree::RequirePageSize(c.maxKeySize, u"byTitle"), c.pageSize);
    } else {
      try {
        TDozBPlusTree::RequirePageSize(c.maxKeySize, u"byTitle");
        ADD_FAILURE() << "not refused";
      } catch (const EDozEngine& e) {
        EXPECT_EQ(e.Code(), TDozBPlusTree::kErrIndexDataTooLarge);
        EXPECT_EQ(e.Message(), u"Index data too large: byTitle");
      }
    }
  }
  // A tree of the largest page size takes keys of its maximum, and stores the page size.
  MakeStorage();
  FStorage->SetPageSize(65536);
  FStorage->NewStorage();
  FTree = std::make_unique<TDozBPlusTree>(*FStorage, 6, kOffset, KeyLess);
  FTree->New(65536, nullptr);
  const int32_t max = TDozBPlusTree::MaxItemSize(65536);
  for (int32_t key = 40; key > 0; --key) ASSERT_TRUE(Insert(MakeItem(key, max - 4)));
  FTree->Flush();
  FTree.reset();
  FStorage->Close();
  MakeStorage();  // opened with 4,096-byte pages: the header's page size wins
  FStorage->Open(false, false);
  FTree = std::make_unique<TDozBPlusTree>(*FStorage, 6, kOffset, KeyLess);
  FTree->Open(nullptr);
  EXPECT_EQ(FTree->PageSize(), 65536);
  int32_t count = 0, wrong = 0;
  FTree->Check(count, wrong);
  EXPECT_EQ(count, 40);
  EXPECT_EQ(wrong, 0);
}

TEST_F(BPlusTree, LargeItemsAreEitherStoredWholeOrRefused) {
  // Items up to half a page, mixed with small ones and with deletions: every item up to
  // the maximum is stored intact, every larger one refused with nothing changed, and the pages
  // stay sound throughout.
  CreateTree();
  const int32_t max = TDozBPlusTree::MaxItemSize(kPage);
  TLcg rng{12345};
  std::set<int32_t> stored;
  int32_t refused = 0;
  for (int32_t i = 0; i < 3000; ++i) {
    const int32_t key = static_cast<int32_t>(rng.Next(5000));
    if (stored.count(key)) {
      if (rng.Next(2) == 0) {
        ASSERT_TRUE(Delete(key));
        stored.erase(key);
      }
      continue;
    }
    const int32_t size = 4 + static_cast<int32_t>(rng.Next(rng.Next(3) == 0 ? 2100 : 40));
    try {
      Insert(MakeItem(key, size - 4));
      ASSERT_LE(size, max);
      stored.insert(key);
    } catch (const EDozEngine& e) {
      ASSERT_EQ(e.Code(), TDozBPlusTree::kErrItemTooLarge);
      ASSERT_GT(size, max);
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(stored.size(), 500u);
  ExpectClean(static_cast<int32_t>(stored.size()));
  std::vector<uint8_t> out(2200);
  std::set<int32_t> seen;
  for (int16_t r = FTree->FindFirst(out.data(), 2200); r == kTreeItemFound;
       r = FTree->FindNext(std::vector<uint8_t>(out).data(), out.data(), 2200))
    seen.insert(KeyOf(out.data()));
  EXPECT_EQ(seen, stored);
  for (int32_t key : stored) ASSERT_TRUE(Delete(key));
  ExpectClean(0);
  EXPECT_EQ(FTree->Height(), 0);
}

TEST_F(BPlusTree, CopiesStopAtTheCallersBuffer) {
  CreateTree();
  for (int32_t key : {1, 2, 3}) Insert(MakeItem(key, 150));
  constexpr int32_t kSmall = 16;
  using Call = std::function<int16_t(void*)>;
  const std::vector<uint8_t> two = MakeItem(2, 0);
  struct Case {
    const char* what;
    Call call;
    int32_t key;
  } cases[] = {
      {"FindFirst", [&](void* b) { return FTree->FindFirst(b, kSmall); }, 1},
      {"FindLast", [&](void* b) { return FTree->FindLast(b, kSmall); }, 3},
      {"FindNext", [&](void* b) { return FTree->FindNext(two.data(), b, kSmall); }, 3},
      {"FindPrev", [&](void* b) { return FTree->FindPrev(two.data(), b, kSmall); }, 1},
      {"Find", [&](void* b) { return FTree->Find(two.data(), b, kSmall); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> buffer(64, 0xCC);
    EXPECT_EQ(c.call(buffer.data()), kTreeItemFound);
    const std::vector<uint8_t> item = MakeItem(c.key, 150);
    EXPECT_TRUE(std::equal(item.begin(), item.begin() + kSmall, buffer.begin()));
    EXPECT_TRUE(
        std::all_of(buffer.begin() + kSmall, buffer.end(), [](uint8_t b) { return b == 0xCC; }));
  }
  // The page object itself answers how much it copied.
  TDozBPlusLess less{[](const void* x, int32_t, const void* y, int32_t, const void* z,
                        TStrCmpOptions o, bool& e) { return KeyLess(x, y, z, o, e); },
                     {}};
  TDozBPlusLeafPage leaf(FStorage->CreatePageSite(), &less, nullptr, 0);
  leaf.LoadPage(FTree->RootPage());
  std::vector<uint8_t> buffer(8, 0xCC);
  EXPECT_EQ(leaf.GetItem(0, buffer.data(), 5), 5);
  EXPECT_EQ(buffer[5], 0xCC);
  EXPECT_EQ(leaf.GetItem(0, buffer.data(), 0), 0);
  EXPECT_EQ(leaf.GetItem(1, nullptr, -1), 0);
}

TEST_F(BPlusTree, EmptyLeavesArePassedOver) {
  // A leaf that no sibling could take in stays empty; the walks go past it.
  CreateTree();
  for (int32_t key = 1; key <= 120; ++key) Insert(MakeItem(key, 96));
  ASSERT_EQ(FTree->Height(), 2);
  auto root = FStorage->ReadPage(FTree->RootPage());
  ASSERT_GE(root->ReadInt16(kPage - 2), 2);
  const int32_t firstLeaf = root->ReadInt32(0);
  auto first = FStorage->ReadPage(firstLeaf);
  auto middle = FStorage->ReadPage(first->ReadInt32(4));
  const int32_t lastOfFirst = KeyOf(
      first->GetAddress(first->ReadInt16(kPage - 2 - 2 * (first->ReadInt16(kPage - 2) - 1)), 4));
  const int32_t firstOfThird = lastOfFirst + middle->ReadInt16(kPage - 2) + 1;
  middle->WriteInt16(kPage - 2, 0);
  std::vector<uint8_t> out(300);
  EXPECT_EQ(FTree->FindNext(MakeItem(lastOfFirst, 0).data(), out.data(), 300), kTreeItemFound);
  EXPECT_EQ(KeyOf(out.data()), firstOfThird);
  EXPECT_EQ(FTree->FindPrev(MakeItem(firstOfThird, 0).data(), out.data(), 300), kTreeItemFound);
  EXPECT_EQ(KeyOf(out.data()), lastOfFirst);
  first->WriteInt16(kPage - 2, 0);
  middle.reset();
  EXPECT_EQ(FTree->FindFirst(out.data(), 300), kTreeItemFound);
  EXPECT_EQ(KeyOf(out.data()), firstOfThird);
}

TEST_F(BPlusTree, DamagedPagesGiveAPageErrorNotAnOverRead) {
  using Site = TDozStoragePageSite;
  struct Case {
    const char* what;
    std::function<void(Site& root, Site& leaf)> damage;
    std::function<void(TDozBPlusTree&)> operation;
  } cases[] = {
      {"leaf count beyond the page", [](Site&, Site& leaf) { leaf.WriteInt16(kPage - 2, 3000); },
       [](TDozBPlusTree& t) {
         std::vector<uint8_t> b(8);
         t.FindFirst(b.data(), 8);
       }},
      {"item end inside the offset table",
       [](Site&, Site& leaf) { leaf.WriteInt16(kPage - 4, kPage - 3); },
       [](TDozBPlusTree& t) {
         std::vector<uint8_t> b(kPage);
         t.FindFirst(b.data(), kPage);
       }},
      {"item ends out of order", [](Site&, Site& leaf) { leaf.WriteInt16(kPage - 6, 9); },
       [](TDozBPlusTree& t) {
         int32_t c, w;
         t.Check(c, w);
       }},
      {"insert into a leaf whose count is wrong",
       [](Site&, Site& leaf) { leaf.WriteInt16(kPage - 2, 2100); },
       [](TDozBPlusTree& t) {
         const auto item = MakeItem(2, 50);
         t.Insert(item.data(), 54);
       }},
      {"child beyond the file", [](Site& root, Site&) { root.WriteInt32(0, 99999); },
       [](TDozBPlusTree& t) {
         std::vector<uint8_t> b(8);
         t.FindFirst(b.data(), 8);
       }},
      {"child in the header page", [](Site& root, Site&) { root.WriteInt32(0, 0); },
       [](TDozBPlusTree& t) { t.Delete(MakeItem(1, 0).data()); }},
      {"separator too short for its child",
       [](Site& root, Site&) {
         root.WriteInt16(kPage - 2, 1);
         root.WriteInt16(kPage - 4, 6);
       },
       [](TDozBPlusTree& t) { t.Delete(MakeItem(250, 0).data()); }},
      {"item ends out of order, seen by a walk",
       [](Site&, Site& leaf) { leaf.WriteInt16(kPage - 6, 9); },
       [](TDozBPlusTree& t) {
         std::vector<uint8_t> b(8);
         t.FindFirst(b.data(), 8);
       }},
      {"last item end beyond the offset table, seen by a search",
       [](Site&, Site& leaf) {
         const int32_t n = leaf.ReadInt16(kPage - 2);
         leaf.WriteInt16(kPage - 2 - 2 * n, kPage - 2 * n);
       },
       [](TDozBPlusTree& t) {
         std::vector<uint8_t> b(8);
         t.Find(MakeItem(1, 0).data(), b.data(), 8);
       }},
      {"separator without its child number",
       [](Site& root, Site&) { root.WriteInt16(kPage - 4, 6); },
       [](TDozBPlusTree& t) {
         std::vector<uint8_t> b(8);
         t.FindLast(b.data(), 8);
       }},
      // The walks go through the parents; Check compares the chain with them.
      {"leaf chain in a circle, Check",
       [](Site&, Site& leaf) { leaf.WriteInt32(4, leaf.PageNo()); },
       [](TDozBPlusTree& t) {
         int32_t c, w;
         t.Check(c, w);
       }},
      {"next link skips a leaf, Check",
       [](Site& root, Site& leaf) {
         leaf.WriteInt32(4, root.ReadInt32(root.ReadInt16(kPage - 6) - 4));
       },
       [](TDozBPlusTree& t) {
         int32_t c, w;
         t.Check(c, w);
       }},
      {"next link cut, Check", [](Site&, Site& leaf) { leaf.WriteInt32(4, 0); },
       [](TDozBPlusTree& t) {
         int32_t c, w;
         t.Check(c, w);
       }},
      {"previous link to a later leaf, Check",
       [](Site&, Site& leaf) { leaf.WriteInt32(0, leaf.ReadInt32(4)); },
       [](TDozBPlusTree& t) {
         int32_t c, w;
         t.Check(c, w);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateTree();
    for (int32_t key = 1; key <= 300; ++key) Insert(key);
    ASSERT_EQ(FTree->Height(), 2);
    auto root = FStorage->ReadPage(FTree->RootPage());
    auto leaf = FStorage->ReadPage(root->ReadInt32(0));
    c.damage(*root, *leaf);
    EXPECT_THROW(c.operation(*FTree), EDozBPlusTreeDamaged);
    root.reset();
    leaf.reset();
    FTree.reset();
    FStorage.reset();
  }
}

// The slot check of a page read anew finds an end out of place wherever it lies in the table
// (before the one before it, or inside the table itself), and takes the table back once mended.
TEST_F(BPlusTree, SlotCheckFindsADamagedEndAtEveryPlace) {
  CreateTree();
  for (int32_t key = 1; key <= 300; ++key) Insert(key);
  ASSERT_EQ(FTree->Height(), 2);
  auto root = FStorage->ReadPage(FTree->RootPage());
  auto leaf = FStorage->ReadPage(root->ReadInt32(0));
  const int32_t n = leaf->ReadInt16(kPage - 2);
  ASSERT_GE(n, 17);  // ends checked eight at a time and one by one
  std::vector<uint8_t> b(8);
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t at = kPage - 2 - 2 * i;  // E(i)
    const int32_t end = leaf->ReadInt16(at);
    const int32_t before = i == 1 ? TDozBPlusLeafPage::kItemStart : leaf->ReadInt16(at + 2);
    for (const int32_t damaged : {before - 1, kPage - 2 - 2 * n + 1}) {
      SCOPED_TRACE(testing::Message() << "E(" << i << ") = " << damaged);
      leaf->WriteInt16(at, static_cast<int16_t>(damaged));
      EXPECT_THROW(FTree->FindFirst(b.data(), 8), EDozBPlusTreeDamaged);
      leaf->WriteInt16(at, static_cast<int16_t>(end));
      EXPECT_EQ(FTree->FindFirst(b.data(), 8), kTreeItemFound);
    }
  }
}

// A page found sound by one tree is taken as sound by every tree over the same file only
// while no site changed it: a leaf damaged after another tree read it, or after that tree's own
// insert into it, is found damaged; a neighbour in the same unit changed meanwhile is no damage.
TEST_F(BPlusTree, APageOneTreeFoundSoundIsCheckedAgainOnceASiteChangedIt) {
  struct Case {
    const char* what;
    bool insertFirst;     // the first tree inserts into the leaf after reading it
    bool damageLeaf;      // the leaf itself is damaged (else only a neighbour page changes)
  } cases[] = {
      {"read, leaf damaged", false, true},
      {"own insert, leaf damaged", true, true},
      {"own insert, neighbour changed", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateTree();
    for (int32_t key = 1; key <= 600; ++key) Insert(key);
    ASSERT_EQ(FTree->Height(), 2);
    std::unique_ptr<TDozTreeBase> other = FTree->Clone(*FStorage);
    other->Open(nullptr);
    std::vector<uint8_t> b(8);
    ASSERT_EQ(FTree->FindFirst(b.data(), 8), kTreeItemFound);  // the first leaf found sound
    if (c.insertFirst) Insert(0);
    auto root = FStorage->ReadPage(FTree->RootPage());
    const int32_t leafNo = root->ReadInt32(0);
    auto site = FStorage->ReadPage(c.damageLeaf ? leafNo : root->PageNo());
    if (c.damageLeaf)
      site->WriteInt16(kPage - 6, 9);  // item ends out of order: only the slot check sees it
    else
      site->WriteInt16(kPage - 2, site->ReadInt16(kPage - 2));  // the root rewritten as it is
    if (c.damageLeaf) {
      EXPECT_THROW(other->FindFirst(b.data(), 8), EDozBPlusTreeDamaged);
      EXPECT_THROW(FTree->FindFirst(b.data(), 8), EDozBPlusTreeDamaged);
    } else {
      EXPECT_EQ(other->FindFirst(b.data(), 8), kTreeItemFound);
      EXPECT_EQ(KeyOf(b.data()), 0);
    }
    site.reset();
    root.reset();
    other.reset();
    FTree.reset();
    FStorage.reset();
  }
}

// Items of a key, a length byte L and L bytes, compared by a comparison that reads L bytes: it
// is given every page item's size and refuses a length running past it.
std::vector<uint8_t> LengthItem(int32_t key, int32_t length) {
  std::vector<uint8_t> item(5 + length);
  TdwMemory::WriteInt32(item.data(), 0, key);
  item[4] = static_cast<uint8_t>(length);
  for (int32_t i = 0; i < length; ++i) item[5 + i] = static_cast<uint8_t>(key + i);
  return item;
}

class EItemLength : public Exception {
 public:
  using Exception::Exception;
};

TEST_F(BPlusTree, DamagedItemsReachTheComparisonWithTheirSizes) {
  int32_t unknownSizes = 0;
  const auto payload = [&](const void* item, int32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(item);
    if (size == kTreeItemSizeUnknown) {
      ++unknownSizes;  // the caller's own item
    } else if (size < 5 || bytes[4] > size - 5) {
      throw EItemLength(String(u"item length beyond its size"));
    }
    return std::vector<uint8_t>(bytes + 5, bytes + 5 + bytes[4]);
  };
  const TVglSizedFun less = [&](const void* x, int32_t xs, const void* y, int32_t ys, const void*,
                                TStrCmpOptions, bool&) {
    const std::vector<uint8_t> px = payload(x, xs), py = payload(y, ys);
    if (KeyOf(x) != KeyOf(y)) return KeyOf(x) < KeyOf(y);
    return px < py;
  };
  using Site = TDozStoragePageSite;
  struct Case {
    const char* what;
    std::function<void(Site& leaf)> damage;
    std::function<void(TDozBPlusTree&)> operation;
  } cases[] = {
      {"length byte raised, FindNext",
       [](Site& leaf) { leaf.WriteInt8(8 + 4, 255); },  // item 0 of the leaf
       [](TDozBPlusTree& t) {
         std::vector<uint8_t> b(300);
         const auto item = LengthItem(1, 1);
         t.FindNext(item.data(), b.data(), 300);
       }},
      {"length byte raised, Check", [](Site& leaf) { leaf.WriteInt8(8 + 4, 255); },
       [](TDozBPlusTree& t) {
         int32_t c, w;
         t.Check(c, w);
       }},
      {"end offset moved into the item, Check",
       [](Site& leaf) { leaf.WriteInt16(kPage - 4, leaf.ReadInt16(kPage - 4) - 2); },
       [](TDozBPlusTree& t) {
         int32_t c, w;
         t.Check(c, w);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeStorage();
    FStorage->NewStorage();
    FTree = std::make_unique<TDozBPlusTree>(*FStorage, 6, kOffset, less);
    FTree->New(kPage, nullptr);
    for (int32_t key = 1; key <= 300; ++key) {
      const auto item = LengthItem(key, key % 40);
      ASSERT_TRUE(FTree->Insert(item.data(), static_cast<int32_t>(item.size())));
    }
    int32_t count = 0, wrong = 0;
    FTree->Check(count, wrong);
    EXPECT_EQ(count, 300);
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(FTree->Height(), 2);
    {
      auto root = FStorage->ReadPage(FTree->RootPage());
      auto leaf = FStorage->ReadPage(root->ReadInt32(0));
      c.damage(*leaf);
    }
    EXPECT_THROW(c.operation(*FTree), EItemLength);
    FTree.reset();
    FStorage.reset();
  }
  EXPECT_GT(unknownSizes, 0);  // only the callers' own items came without a size
}

// A length inside an item damaged to reach beyond the item's slot: stored, the item compares
// as before (its size bounds the reading), but handed back by a walk it compares unlike itself
// and the walk's next step cannot find it again. The check counts it, and a walk raises the
// page error there instead of ending as if the order ended.
TEST_F(BPlusTree, AnItemThatComparesUnlikeItselfIsCountedAndEndsAWalkWithAnError) {
  const TVglSizedFun less = [](const void* x, int32_t xs, const void* y, int32_t ys, const void*,
                               TStrCmpOptions, bool&) {
    // The payload's length byte, bounded by the item's size when the tree gives it.
    const auto payload = [](const void* item, int32_t size) {
      const auto* bytes = static_cast<const uint8_t*>(item);
      int32_t length = bytes[4];
      if (size != kTreeItemSizeUnknown) length = std::clamp(length, 0, size - 5);
      return std::vector<uint8_t>(bytes + 5, bytes + 5 + length);
    };
    if (KeyOf(x) != KeyOf(y)) return KeyOf(x) < KeyOf(y);
    return payload(x, xs) < payload(y, ys);
  };
  MakeStorage();
  FStorage->NewStorage();
  FTree = std::make_unique<TDozBPlusTree>(*FStorage, 6, kOffset, less);
  FTree->New(kPage, nullptr);
  FTree->SetCallerItemSize(300);  // a walk hands back the buffers it was answered in
  for (int32_t key = 1; key <= 300; ++key) {
    const auto item = LengthItem(key, key % 40);
    ASSERT_TRUE(FTree->Insert(item.data(), static_cast<int32_t>(item.size())));
  }
  ASSERT_EQ(FTree->Height(), 2);
  int32_t lastKey = 0;  // of the first leaf, whose length byte is damaged
  {
    auto root = FStorage->ReadPage(FTree->RootPage());
    auto leaf = FStorage->ReadPage(root->ReadInt32(0));
    const int32_t n = leaf->ReadInt16(kPage - 2);
    const int32_t start = n == 1 ? 8 : leaf->ReadInt16(kPage - 2 - 2 * (n - 1));
    lastKey = leaf->ReadInt32(start);
    leaf->WriteInt8(start + 4, 255);
  }
  int32_t count = 0, wrong = 0;
  FTree->Check(count, wrong);
  EXPECT_EQ(count, 300);
  EXPECT_EQ(wrong, 1);
  std::vector<uint8_t> current(300), next(300);
  ASSERT_EQ(FTree->FindFirst(current.data(), 300), kTreeItemFound);
  int32_t walkedTo = KeyOf(current.data());
  EXPECT_THROW(
      {
        while (FTree->FindNext(current.data(), next.data(), 300) == kTreeItemFound) {
          walkedTo = KeyOf(next.data());
          current.swap(next);
        }
      },
      EDozBPlusTreeDamaged);
  EXPECT_EQ(walkedTo, lastKey);
}

TEST_F(BPlusTree, CheckCountsItemsASearchCannotReach) {
  // Lowering the first separator by 5 puts the last items of the first leaf beyond it: a search
  // for them goes to the second leaf. The leaves alone are still in order.
  CreateTree();
  for (int32_t key = 1; key <= 300; ++key) Insert(key);
  ASSERT_EQ(FTree->Height(), 2);
  const int32_t separator = FStorage->ReadPage(FTree->RootPage())->ReadInt32(4);
  FStorage->ReadPage(FTree->RootPage())->WriteInt32(4, separator - 5);
  int32_t count = 0, wrong = 0;
  FTree->Check(count, wrong);
  EXPECT_EQ(count, 300);
  EXPECT_EQ(wrong, 4);  // separator - 4 .. separator - 1
  std::vector<uint8_t> out(300);
  EXPECT_EQ(FTree->FindNext(MakeItem(separator - 2, 0).data(), out.data(), 300), kTreeNotInTree);
}

TEST_F(BPlusTree, RandomlyDamagedFilesGiveErrorsAndEveryWalkEnds) {
  // Bytes of the tree's pages changed at random: every operation either works or raises, and
  // no walk runs longer than the tree has items.
  TLcg rng{99};
  int32_t raised = 0;
  for (int32_t round = 0; round < 120; ++round) {
    CreateTree();
    for (int32_t key : Shuffled(400, static_cast<uint32_t>(round))) Insert(key);
    if (round % 3 == 0)
      for (int32_t key = 1; key < 1200; key += 9) Delete(key);
    Reopen();
    FTree.reset();
    FStorage->Close();
    {
      std::fstream f(FDir.Path8("t.tdbi"), std::ios::binary | std::ios::in | std::ios::out);
      f.seekg(0, std::ios::end);
      const auto size = static_cast<uint32_t>(f.tellg());
      for (uint32_t n = 1 + rng.Next(4); n > 0; --n) {
        // Mostly the slot tables and links at the pages' ends and starts.
        const uint32_t page = 1 + rng.Next(size / kPage - 1);
        const uint32_t at = rng.Next(2) == 0 ? kPage - 1 - rng.Next(64) : rng.Next(kPage);
        f.seekp(static_cast<std::streamoff>(page * kPage + at));
        f.put(static_cast<char>(rng.Next(3) == 0 ? 0 : rng.Next(256)));
      }
    }
    MakeStorage();
    FStorage->Open(false, false);
    FTree = std::make_unique<TDozBPlusTree>(*FStorage, 6, kOffset, KeyLess);
    FTree->Open(nullptr);
    const auto attempt = [&](const std::function<void()>& operation) {
      try {
        operation();
      } catch (const Exception&) {
        ++raised;
      }
    };
    int32_t items = 0, wrong = 0;
    attempt([&] { FTree->Check(items, wrong); });
    std::vector<uint8_t> out(300);
    for (bool forward : {true, false}) {
      int32_t steps = 0;
      attempt([&] {
        for (int16_t r = forward ? FTree->FindFirst(out.data(), 300)
                                 : FTree->FindLast(out.data(), 300);
             r == kTreeItemFound && steps <= 1000;
             r = forward ? FTree->FindNext(std::vector<uint8_t>(out).data(), out.data(), 300)
                         : FTree->FindPrev(std::vector<uint8_t>(out).data(), out.data(), 300))
          ++steps;
      });
      ASSERT_LE(steps, 1000) << "round " << round;
    }
    for (int32_t key = 0; key < 1210; key += 23) {
      attempt([&] { FTree->Find(MakeItem(key, 0).data(), out.data(), 300); });
      attempt([&] { FTree->CalcItemSequenceNo(MakeItem(key, 0).data()); });
      attempt([&] { key % 2 == 0 ? (void)Insert(key) : (void)Delete(key); });
    }
    attempt([&] { FTree->Check(items, wrong); });
    FTree.reset();
    FStorage.reset();
  }
  EXPECT_GT(raised, 0);
}

TEST_F(BPlusTree, DamagedHeaderIsRefusedAtOpen) {
  struct Case {
    const char* what;
    int32_t field, value;
    bool wide;
  } cases[] = {
      {"height above the page count", TDozBPlusTree::kHdrHeight, 300, false},
      {"root beyond the file", TDozBPlusTree::kHdrRoot, 5000, true},
      {"more pages than the file", TDozBPlusTree::kHdrPageCount, 5000, true},
      {"page size the offsets cannot address", TDozBPlusTree::kHdrPageSize, 1 << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateTree();
    for (int32_t key = 1; key <= 100; ++key) Insert(key);
    FTree->Flush();
    {
      auto page0 = FStorage->ReadPage(0);
      if (c.wide)
        page0->WriteInt32(kOffset + c.field, c.value);
      else
        page0->WriteInt16(kOffset + c.field, c.value);
    }
    EXPECT_THROW(Reopen(false), EDozBPlusTreeDamaged);
    EXPECT_FALSE(FTree->IsOpen());
    FTree.reset();
    FStorage.reset();
  }
}

TEST_F(BPlusTree, EqualItemsSplitAcrossLeavesAreAllFoundAndDeleted) {
  // 100 equal items of 100 bytes fill several leaves: the splits put equal items on both sides
  // of separators equal to them, where a descent for the key does not arrive. The large items
  // after them keep the last leaf from being merged away when its equal items are gone.
  CreateTree();
  for (int32_t key : {1, 2, 3}) Insert(key);
  for (int32_t key : {9, 10, 11}) Insert(MakeItem(key, 500));
  for (int32_t i = 0; i < 100; ++i) Insert(MakeItem(7, 96));
  ASSERT_EQ(FTree->Height(), 2);
  std::vector<uint8_t> out(300);
  const std::vector<uint8_t> seven = MakeItem(7, 0);
  for (int32_t left = 100; left > 0; --left) {
    SCOPED_TRACE(left);
    ASSERT_EQ(FTree->Find(seven.data(), out.data(), 300), kTreeItemFound);
    EXPECT_EQ(KeyOf(out.data()), 7);
    ASSERT_EQ(FTree->FindNext(seven.data(), out.data(), 300), kTreeItemFound);
    EXPECT_EQ(KeyOf(out.data()), 9);
    // Both steps leave all equal items behind, so that walks over them end.
    ASSERT_EQ(FTree->FindPrev(seven.data(), out.data(), 300), kTreeItemFound);
    EXPECT_EQ(KeyOf(out.data()), 3);
    ASSERT_TRUE(Delete(7));
  }
  EXPECT_FALSE(Delete(7));
  EXPECT_EQ(FTree->FindNext(seven.data(), out.data(), 300), kTreeNotInTree);
  ASSERT_EQ(FTree->Find(seven.data(), out.data(), 300), kTreeItemFound);
  EXPECT_EQ(KeyOf(out.data()), 9);
  ExpectClean(6);
}

TEST_F(BPlusTree, WalksFromEachAnswerPassRunsOfEqualItemsOnOneComparisonAStep) {
  // A step from the item answered last goes to its neighbour on the same leaf with one
  // comparison; a neighbour equal to it (a run of equal items) leaves the step to the search,
  // which passes the whole run in both directions.
  int32_t compares = 0;
  MakeStorage();
  FStorage->NewStorage();
  FTree = std::make_unique<TDozBPlusTree>(
      *FStorage, 6, kOffset,
      [&](const void* x, const void* y, const void*, TStrCmpOptions, bool&) {
        ++compares;
        return KeyOf(x) < KeyOf(y);
      });
  FTree->New(kPage, nullptr);
  std::set<int32_t> keys;
  for (int32_t key : Shuffled(2000, 11)) {
    Insert(key);
    if (key % 7 == 0) Insert(key), Insert(key);  // runs of three equal items
    keys.insert(key);
  }
  ASSERT_GE(FTree->Height(), 2);
  std::vector<uint8_t> item(300), next(300);
  FTree->SetCallerItemSize(300);  // the walk hands back the buffers it was answered in
  std::vector<int32_t> forward, backward;
  int32_t steps = 0;
  compares = 0;
  for (int16_t r = FTree->FindFirst(item.data(), 300); r == kTreeItemFound;
       r = FTree->FindNext(item.data(), next.data(), 300), item.swap(next))
    forward.push_back(KeyOf(item.data()));
  const int32_t forwardCompares = compares;
  for (int16_t r = FTree->FindLast(item.data(), 300); r == kTreeItemFound;
       r = FTree->FindPrev(item.data(), next.data(), 300), item.swap(next))
    backward.push_back(KeyOf(item.data()));
  EXPECT_EQ(forward, std::vector<int32_t>(keys.begin(), keys.end()));
  EXPECT_EQ(backward, std::vector<int32_t>(keys.rbegin(), keys.rend()));
  // Without the runs, a step within a leaf takes one comparison (it took two before the step
  // to the neighbour); only the steps across leaves search.
  for (int32_t key : keys)
    if (key % 7 == 0) {
      ASSERT_TRUE(Delete(key) && Delete(key));
    }
  compares = 0;
  steps = 0;
  for (int16_t r = FTree->FindFirst(item.data(), 300); r == kTreeItemFound;
       r = FTree->FindNext(item.data(), next.data(), 300), item.swap(next))
    ++steps;
  EXPECT_EQ(steps, static_cast<int32_t>(keys.size()));
  EXPECT_LT(compares, steps * 2);
  EXPECT_GT(forwardCompares, compares);
}

TEST_F(BPlusTree, HeaderDamagedAfterOpenGivesAPageError) {
  // Another process (or a bad sector) changes the header under an open tree.
  struct Case {
    const char* what;
    int32_t height;
  } cases[] = {{"height 0xFFFF", 0xFFFF}, {"height above the page count", 400}};
  using Operation = std::function<void(TDozBPlusTree&)>;
  const Operation operations[] = {
      [](TDozBPlusTree& t) {
        std::vector<uint8_t> b(8);
        t.FindFirst(b.data(), 8);
      },
      [](TDozBPlusTree& t) {
        const auto item = MakeItem(5000, 10);
        t.Insert(item.data(), 14);
      },
      [](TDozBPlusTree& t) { t.Delete(MakeItem(5, 0).data()); },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateTree();
    for (int32_t key = 1; key <= 300; ++key) Insert(key);
    FStorage->ReadPage(0)->WriteInt16(kOffset + TDozBPlusTree::kHdrHeight, c.height);
    for (const Operation& operation : operations)
      EXPECT_THROW(operation(*FTree), EDozBPlusTreeDamaged);
    FTree.reset();
    FStorage.reset();
  }
}

// Bulk loads: the items in the order inserts would keep them, in pages that pass every check,
// at the boundary sizes of the tree's shape; the same whether each item's order is checked or
// the source vouches for it.
TEST_F(BPlusTree, BulkLoadHoldsWhatInsertsWouldHold) {
  // The items of one full leaf: 8 bytes of links, the count, each item with its end offset.
  int32_t oneLeaf = 0;
  for (int32_t used = 8 + 2; used + static_cast<int32_t>(MakeItem(3 * oneLeaf + 1).size()) + 2 <= kPage;
       ++oneLeaf)
    used += static_cast<int32_t>(MakeItem(3 * oneLeaf + 1).size()) + 2;
  for (const bool sorted : {false, true}) {
    for (const int32_t count : {0, 1, oneLeaf, oneLeaf + 1, 20000}) {
      SCOPED_TRACE(testing::Message() << count << (sorted ? " sorted" : " checked"));
      CreateTree();
      int32_t next = 0;
      std::vector<uint8_t> item;
      bool refused = true;
      const int32_t stored = FTree->BulkLoad(
          [&](const void*& bytes, int32_t& size) {
            if (next == count) return false;
            item = MakeItem(3 * next++ + 1);
            bytes = item.data();
            size = static_cast<int32_t>(item.size());
            return true;
          },
          refused, sorted);
      EXPECT_EQ(stored, count);
      EXPECT_FALSE(refused);
      ExpectClean(count);
      EXPECT_EQ(FTree->Height(), count == 0 ? 0 : count <= oneLeaf ? 1 : count == oneLeaf + 1 ? 2 : 3);
      Reopen();
      ExpectClean(count);
      std::vector<uint8_t> out(300), after(300);
      int32_t walked = 0;
      for (int16_t r = FTree->FindFirst(out.data(), 300); r == kTreeItemFound;
           r = FTree->FindNext(out.data(), after.data(), 300), out.swap(after))
        ASSERT_EQ(KeyOf(out.data()), 3 * walked++ + 1);
      EXPECT_EQ(walked, count);
      if (count > 0) {
        ASSERT_EQ(FTree->Find(MakeItem(3 * (count / 2) + 1, 0).data(), out.data(), 300),
                  kTreeItemFound);
        EXPECT_EQ(KeyOf(out.data()), 3 * (count / 2) + 1);
      }
      // The loaded pages take inserts and deletions as any others do.
      for (int32_t i = 0; i < count; i += 3) Insert(3 * i + 2);
      for (int32_t i = 0; i < count; i += 2) ASSERT_TRUE(Delete(3 * i + 1));
      ExpectClean(count - (count + 1) / 2 + (count + 2) / 3);
    }
  }
}

TEST_F(BPlusTree, BulkLoadKeepsEqualItemsInTheirOrderAndStopsAtARefusedItem) {
  // 400 items of one key, told apart by their payload length, over several leaves.
  CreateTree();
  std::vector<std::vector<uint8_t>> items{MakeItem(1)};
  for (int32_t i = 0; i < 400; ++i) items.push_back(MakeItem(7, i % 100));
  items.push_back(MakeItem(8));
  items.push_back(MakeItem(5));  // out of order: ends the load
  items.push_back(MakeItem(9));
  size_t next = 0;
  bool refused = false;
  const auto source = [&](const void*& bytes, int32_t& size) {
    if (next == items.size()) return false;
    bytes = items[next].data();
    size = static_cast<int32_t>(items[next++].size());
    return true;
  };
  EXPECT_EQ(FTree->BulkLoad(source, refused), 402);
  EXPECT_TRUE(refused);
  EXPECT_EQ(next, 403u);
  EXPECT_GE(FTree->Height(), 2);
  // The leaves from left to right hold the items as they came, as inserting them leaves them.
  const auto leafItems = [&]() {
    std::vector<std::vector<uint8_t>> all;
    auto site = FStorage->CreatePageSite();
    int32_t page = FTree->RootPage();
    for (int32_t level = 1; level < FTree->Height(); ++level) {
      site->LoadPage(page);
      page = site->ReadInt32(0);
    }
    while (page != 0) {
      site->LoadPage(page);
      const int32_t n = site->ReadInt16(kPage - 2);
      for (int32_t j = 1, start = 8; j <= n; ++j) {
        const int32_t end = site->ReadInt16(kPage - 2 - 2 * j);
        all.emplace_back(static_cast<size_t>(end - start));
        site->CopyTo(start, all.back().data(), end - start, 0);
        start = end;
      }
      page = site->ReadInt32(4);
    }
    return all;
  };
  const std::vector<std::vector<uint8_t>> expected(items.begin(), items.begin() + 402);
  EXPECT_EQ(leafItems(), expected);
  Reopen();
  EXPECT_EQ(leafItems(), expected);
  CreateTree();
  for (const auto& item : expected) Insert(item);
  EXPECT_EQ(leafItems(), expected);
  CreateTree();
  next = 0;
  EXPECT_EQ(FTree->BulkLoad(source, refused), 402);
  for (int32_t i = 0; i < 400; ++i) ASSERT_TRUE(Delete(7));
  EXPECT_FALSE(Delete(7));
  ExpectClean(2);

  // An item larger than the tree takes ends the load too, for Insert to refuse.
  CreateTree();
  items = {MakeItem(1), MakeItem(2, TDozBPlusTree::MaxItemSize(kPage) - 3), MakeItem(3)};
  next = 0;
  EXPECT_EQ(FTree->BulkLoad(source, refused), 1);
  EXPECT_TRUE(refused);
  EXPECT_EQ(next, 2u);
  EXPECT_THROW(Insert(items[1]), EDozEngine);
  ExpectClean(1);
  next = 0;
  EXPECT_THROW(FTree->BulkLoad(source, refused), Exception);
  EXPECT_EQ(next, 0u);
}

// The direct comparison takes the place of the callback for every step, in clones too, and
// orders the items the same.
TEST_F(BPlusTree, DirectComparisonReplacesTheCallback) {
  static int callbackCalls = 0;
  callbackCalls = 0;
  MakeStorage();
  FStorage->NewStorage();
  FTree = std::make_unique<TDozBPlusTree>(
      *FStorage, 6, kOffset,
      [](const void* x, const void* y, const void* z, TStrCmpOptions o, bool& e) {
        ++callbackCalls;
        return KeyLess(x, y, z, o, e);
      });
  int directCalls = 0;
  TVglDirect direct;
  direct.Fn = [](void* context, const void* x, const void* y, const void* z, TStrCmpOptions o,
                 bool& e) {
    ++*static_cast<int*>(context);
    return KeyLess(x, y, z, o, e);
  };
  direct.Context = &directCalls;
  FTree->SetDirectCompare(direct);
  FTree->New(kPage, nullptr);
  const std::vector<int32_t> keys = Shuffled(3000, 11);
  for (int32_t key : keys) Insert(key);
  for (size_t i = 0; i < keys.size(); i += 3) ASSERT_TRUE(Delete(keys[i]));
  std::set<int32_t> model;
  for (size_t i = 0; i < keys.size(); ++i)
    if (i % 3 != 0) model.insert(keys[i]);
  std::unique_ptr<TDozTreeBase> clone = FTree->Clone(*FStorage);
  const int beforeClone = directCalls;
  std::vector<uint8_t> out(300);
  std::vector<int32_t> walked;
  for (int16_t r = FTree->FindFirst(out.data(), 300); r == kTreeItemFound;
       r = FTree->FindNext(std::vector<uint8_t>(out).data(), out.data(), 300))
    walked.push_back(KeyOf(out.data()));
  EXPECT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
  clone->Open(nullptr);
  const int beforeFind = directCalls;
  EXPECT_EQ(clone->Find(MakeItem(*model.rbegin(), 0).data(), out.data(), 300), kTreeItemFound);
  EXPECT_GT(directCalls, beforeFind);
  EXPECT_GT(beforeClone, 0);
  EXPECT_EQ(callbackCalls, 0);
  clone.reset();
}

}  // namespace
}  // namespace doz
