#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <random>
#include <utility>
#include <vector>

#include "engine/foundation/DozSorter.h"

namespace doz {
namespace {

bool AlwaysFalse(const void*, const void*, void*, uint16_t, bool&) {
  return false;
}

// Orders by the first 32-bit value of the entry.
bool ByKey(const void* X, const void* Y, void*, uint16_t, bool&) {
  int32_t x, y;
  std::memcpy(&x, X, 4);
  std::memcpy(&y, Y, 4);
  return x < y;
}

void Fill(TDozSorter& sorter, const std::vector<int32_t>& values) {
  for (int32_t v : values) sorter.ToSort(&v, sizeof v);
}

std::vector<int32_t> Drain(TDozSorter& sorter) {
  std::vector<int32_t> out;
  while (!sorter.SortEmpty()) {
    int32_t v = 0;
    EXPECT_EQ(sorter.FromSort(&v), 4);
    out.push_back(v);
  }
  return out;
}

TEST(Sorter, EmptySortReadsNothing) {
  TDozStack stack;
  TDozSorter sorter(&stack);
  sorter.InitSort();
  sorter.SortStart(0, ByKey);
  EXPECT_TRUE(sorter.SortEmpty());
  int32_t v = 0;
  EXPECT_EQ(sorter.FromSort(&v), -1);
  EXPECT_TRUE(sorter.GetSortError());
  sorter.ExitSort();
  EXPECT_EQ(stack.GetStackPosition(), nullptr);
}

TEST(Sorter, TiesFollowTheAlternatingSplit) {
  TDozSorter sorter(nullptr);
  sorter.InitSort();
  Fill(sorter, {1, 2, 3, 4, 5});
  sorter.SortStart(0, AlwaysFalse);
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{1, 5, 3, 2, 4}));
  sorter.ExitSort();
}

// The promised order written plainly on values: deal alternately, sort both halves, merge taking
// the second half's entry only when its key is smaller.
std::vector<std::pair<int32_t, int32_t>> ReferenceOrder(
    const std::vector<std::pair<int32_t, int32_t>>& Entries) {
  if (Entries.size() < 2) return Entries;
  std::vector<std::pair<int32_t, int32_t>> first, second;
  for (size_t i = 0; i < Entries.size(); ++i) (i % 2 == 0 ? first : second).push_back(Entries[i]);
  first = ReferenceOrder(first);
  second = ReferenceOrder(second);
  std::vector<std::pair<int32_t, int32_t>> out;
  size_t i = 0, j = 0;
  while (i < first.size() && j < second.size())
    out.push_back(second[j].first < first[i].first ? second[j++] : first[i++]);
  while (i < first.size()) out.push_back(first[i++]);
  while (j < second.size()) out.push_back(second[j++]);
  return out;
}

TEST(Sorter, RandomEntriesWithManyTiesComeOutInThePromisedOrder) {
  std::mt19937 random(11);
  for (int32_t count : {0, 1, 2, 3, 7, 64, 1000, 4097}) {
    for (int32_t keys : {2, 50, 1 << 30}) {
      std::vector<std::pair<int32_t, int32_t>> entries;
      for (int32_t tag = 0; tag < count; ++tag)
        entries.emplace_back(static_cast<int32_t>(random() % static_cast<uint32_t>(keys)), tag);
      TDozSorter sorter(nullptr);
      sorter.InitSort();
      for (const auto& e : entries) {
        int32_t bytes[2] = {e.first, e.second};
        sorter.ToSort(bytes, sizeof bytes);
      }
      sorter.SortStart(0, ByKey);
      std::vector<std::pair<int32_t, int32_t>> sorted;
      while (!sorter.SortEmpty()) {
        int32_t bytes[2] = {0, 0};
        ASSERT_EQ(sorter.FromSort(bytes), 8);
        sorted.emplace_back(bytes[0], bytes[1]);
      }
      EXPECT_EQ(sorted, ReferenceOrder(entries)) << count << " entries, " << keys << " keys";
      sorter.ExitSort();
    }
  }
}

TEST(Sorter, SortsByTheOrderingAndReadsAgainAfterToStart) {
  TDozSorter sorter(nullptr);
  sorter.InitSort();
  Fill(sorter, {42, -7, 13, 0, 13, 99, -100, 5});
  sorter.SortStart(0, ByKey);
  const std::vector<int32_t> sorted{-100, -7, 0, 5, 13, 13, 42, 99};
  EXPECT_EQ(Drain(sorter), sorted);
  sorter.ToStart();
  EXPECT_EQ(Drain(sorter), sorted);
  sorter.ExitSort();
}

// Entries with sort keys compare by them; the ordering is asked only between equal keys or
// where a key is missing, and the entry's own bytes come back without the key.
TEST(Sorter, SortKeysDecideBeforeTheOrdering) {
  const std::vector<int32_t> values{31, 7, 12, 35, 18, 33, 5};
  int32_t asked[2] = {0, 0};
  for (const bool keyed : {false, true}) {
    TDozSorter sorter(nullptr);
    sorter.InitSort();
    // Key: the tens of the value as one byte (none for 7); the ordering sees the whole value.
    for (int32_t v : values) {
      const char key = static_cast<char>(v / 10);
      sorter.ToSort(&v, sizeof v, &key, keyed && v != 7 ? 1 : 0);
    }
    sorter.SortStart(0, [&](const void* X, const void* Y, void* Z, uint16_t O, bool& U) {
      ++asked[keyed];
      return ByKey(X, Y, Z, O, U);
    });
    EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{5, 7, 12, 18, 31, 33, 35}));
    sorter.ExitSort();
  }
  EXPECT_GT(asked[1], 0);
  EXPECT_LT(asked[1], asked[0]);
}

// Keys of 1 to 11 bytes drawn from {0, 1, 255}, many sharing a start or differing only after
// their eighth byte: the order is the keys' bytes (unsigned, a shorter key first on a common
// start), then the entry's number; input already in that order stays as it is.
TEST(Sorter, KeysOfAnyLengthOrderByTheirBytesThenByTheOrdering) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, int32_t>> entries;
  for (int32_t no = 0; no < 400; ++no) {
    std::string key(static_cast<size_t>(1 + random() % 11), '\0');
    for (char& c : key) c = static_cast<char>(std::vector<uint8_t>{0, 1, 255}[random() % 3]);
    entries.emplace_back(key, no);
  }
  auto expected = entries;
  std::sort(expected.begin(), expected.end(), [](const auto& X, const auto& Y) {
    const int c = std::memcmp(X.first.data(), Y.first.data(), std::min(X.first.size(), Y.first.size()));
    if (c != 0) return c < 0;
    if (X.first.size() != Y.first.size()) return X.first.size() < Y.first.size();
    return X.second < Y.second;
  });
  for (const auto* input : {&entries, &expected}) {
    TDozSorter sorter(nullptr);
    sorter.InitSort();
    for (const auto& [key, no] : *input)
      sorter.ToSort(&no, sizeof no, key.data(), static_cast<uint16_t>(key.size()));
    sorter.SortStart(0, ByKey);
    std::vector<int32_t> want;
    for (const auto& entry : expected) want.push_back(entry.second);
    EXPECT_EQ(Drain(sorter), want);
    sorter.ExitSort();
  }
}

TEST(Sorter, PassesContextAndOptions) {
  TDozSorter sorter(nullptr);
  sorter.InitSort();
  int descending = 1;
  sorter.InitSortVar(&descending);
  Fill(sorter, {2, 3, 1});
  bool sawOptions = true;
  sorter.SortStart(7, [&](const void* X, const void* Y, void* Z, uint16_t Options, bool& Unique) {
    sawOptions = sawOptions && Options == 7;
    Unique = true;  // the sorter never reads it
    return *static_cast<int*>(Z) ? ByKey(Y, X, nullptr, 0, Unique)
                                 : ByKey(X, Y, nullptr, 0, Unique);
  });
  EXPECT_TRUE(sawOptions);
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{3, 2, 1}));
  sorter.ExitSort();
}

TEST(Sorter, NestedSortLeavesOuterSortAsItWas) {
  TDozStack stack;
  TDozSorter sorter(&stack);
  sorter.InitSort();
  int outerContext = 0;
  sorter.InitSortVar(&outerContext);
  Fill(sorter, {30, 10, 20});
  sorter.SortStart(0, ByKey);
  int32_t v = 0;
  sorter.FromSort(&v);
  EXPECT_EQ(v, 10);

  // A complete inner sort in the middle of reading the outer one.
  sorter.InitSort();
  EXPECT_NE(sorter.GetSortVar(), &outerContext);
  EXPECT_TRUE(sorter.SortEmpty());
  Fill(sorter, {3, 1, 2});
  sorter.SortStart(0, ByKey);
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{1, 2, 3}));
  sorter.FromSort(&v);
  EXPECT_TRUE(sorter.GetSortError());
  sorter.ExitSort();

  EXPECT_EQ(sorter.GetSortVar(), &outerContext);
  EXPECT_FALSE(sorter.GetSortError());
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{20, 30}));
  sorter.ExitSort();
  EXPECT_EQ(stack.GetStackPosition(), nullptr);
}

TEST(Sorter, WideStringsRoundTrip) {
  TDozSorter sorter(nullptr);
  sorter.InitSort();
  sorter.WStrToSort(u"\u0151sz");
  sorter.WStrToSort(u"");
  sorter.WStrToSort(u"alma");
  sorter.SortStart(0, [](const void* X, const void* Y, void*, uint16_t, bool&) {
    const uint16_t nx = *static_cast<const uint16_t*>(X);
    const uint16_t ny = *static_cast<const uint16_t*>(Y);
    return nx < ny;
  });
  String s = u"x";
  sorter.WStrFromSort(s);
  EXPECT_EQ(s, u"");
  sorter.WStrFromSort(s);
  EXPECT_EQ(s, u"\u0151sz");
  sorter.WStrFromSort(s);
  EXPECT_EQ(s, u"alma");
  sorter.WStrFromSort(s);
  EXPECT_EQ(s, u"alma");
  EXPECT_TRUE(sorter.GetSortError());
  sorter.ExitSort();
}

TEST(Sorter, ManyEntriesOfVaryingSize) {
  TDozSorter sorter(nullptr);
  sorter.InitSort();
  for (int32_t i = 0; i < 5000; ++i) {
    uint8_t entry[12] = {};
    const int32_t key = (i * 7919) % 5000;
    std::memcpy(entry, &key, 4);
    sorter.ToSort(entry, static_cast<uint16_t>(4 + i % 9));
  }
  sorter.SortStart(0, ByKey);
  int32_t previous = -1;
  int n = 0;
  while (!sorter.SortEmpty()) {
    uint8_t entry[12];
    const int32_t size = sorter.FromSort(entry);
    EXPECT_GE(size, 4);
    int32_t key;
    std::memcpy(&key, entry, 4);
    EXPECT_GT(key, previous);
    previous = key;
    ++n;
  }
  EXPECT_EQ(n, 5000);
  sorter.ExitSort();
}

// The inner sort ends with its own error flag cleared; the outer one must get its set flag back.
TEST(Sorter, NestedSortRestoresTheOuterErrorFlag) {
  TDozStack stack;
  TDozSorter sorter(&stack);
  sorter.InitSort();
  Fill(sorter, {8});
  sorter.SortStart(0, ByKey);
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{8}));
  int32_t v = 0;
  EXPECT_EQ(sorter.FromSort(&v), -1);
  ASSERT_TRUE(sorter.GetSortError());

  sorter.InitSort();
  EXPECT_FALSE(sorter.GetSortError());
  Fill(sorter, {1});
  sorter.SortStart(0, ByKey);
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{1}));
  sorter.ExitSort();

  EXPECT_TRUE(sorter.GetSortError());
  EXPECT_TRUE(sorter.SortEmpty());
  sorter.ToStart();
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{8}));
  sorter.ExitSort();
  EXPECT_EQ(stack.GetStackPosition(), nullptr);
}

// LeakSanitizer proves that no element is lost in these two.
TEST(Sorter, WithoutStackANewSortFreesThePreviousOne) {
  TDozSorter sorter(nullptr);
  sorter.InitSort();
  Fill(sorter, {1, 2});
  sorter.InitSort();
  EXPECT_TRUE(sorter.SortEmpty());
  Fill(sorter, {3});
  sorter.SortStart(0, ByKey);
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{3}));
  sorter.ExitSort();
}

TEST(Sorter, EntriesAddedAfterSortingAreStillFreed) {
  TDozSorter sorter(nullptr);
  sorter.InitSort();
  Fill(sorter, {5, 4, 6});
  sorter.SortStart(0, ByKey);
  Fill(sorter, {1});
  sorter.ToStart();
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{4, 5, 6, 1}));
}

}  // namespace
}  // namespace doz
