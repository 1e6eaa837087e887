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

// Distinct keys in a shuffled order come out in the keys' order (here also the values'), and
// keys that differ within their first 8 bytes need no ordering function at all; two keys
// sharing those bytes, or an entry without a key, still sort right.
TEST(Sorter, DistinctKeysOrderWithoutTheOrdering) {
  struct Case {
    const char* What;
    bool SharedHead;  // two keys alike in their first 8 bytes
    bool Keyless;     // one entry without a key
  };
  for (const Case& c : {Case{"distinct heads", false, false}, Case{"a shared head", true, false},
                        Case{"a keyless entry", false, true}}) {
    SCOPED_TRACE(c.What);
    // Value v's key: 8 bytes of v * 3 big-endian, then one byte (the shared head: 0 and 1 for
    // the values 10 and 11, whose first 8 bytes are made alike).
    std::vector<int32_t> values(3000);
    for (int32_t v = 0; v < 3000; ++v) values[static_cast<size_t>(v)] = v;
    std::shuffle(values.begin(), values.end(), std::mt19937(11));
    int32_t asked = 0;
    TDozSorter sorter(nullptr);
    sorter.InitSort();
    for (const int32_t v : values) {
      uint8_t key[9] = {};
      const uint64_t head = static_cast<uint64_t>(c.SharedHead && v == 11 ? 10 : v) * 3;
      for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(head >> (56 - 8 * i));
      key[8] = static_cast<uint8_t>(v == 11 ? 1 : 0);
      sorter.ToSort(&v, sizeof v, key, c.Keyless && v == 1500 ? 0 : 9);
    }
    sorter.SortStart(0, [&](const void* X, const void* Y, void* Z, uint16_t O, bool& U) {
      ++asked;
      return ByKey(X, Y, Z, O, U);
    });
    std::vector<int32_t> want(3000);
    for (int32_t v = 0; v < 3000; ++v) want[static_cast<size_t>(v)] = v;
    EXPECT_EQ(Drain(sorter), want);
    if (!c.SharedHead && !c.Keyless) EXPECT_EQ(asked, 0);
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

// Entries of every size, also larger than the blocks the sorter keeps its entries in, and
// with and without keys, keep all their bytes, while an outer sort's entries stay as they were.
TEST(Sorter, EntriesOfAnySizeKeepTheirBytes) {
  struct Case {
    uint16_t Size, KeySize;
  };
  const Case cases[] = {{4, 0}, {5, 0}, {40000, 0}, {4, 8}, {65535, 65535}, {7, 3}, {65535, 0},
                        {6, 65535}, {4, 1}};
  TDozStack stack;
  TDozSorter sorter(&stack);
  sorter.InitSort();
  Fill(sorter, {2, 1});
  sorter.InitSort();
  std::vector<std::vector<uint8_t>> entries;
  for (size_t k = 0; k < std::size(cases); ++k) {
    std::vector<uint8_t> entry(cases[k].Size);
    for (size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<uint8_t>(i * 31 + k);
    const int32_t order = static_cast<int32_t>(std::size(cases) - k);  // read back reversed
    std::memcpy(entry.data(), &order, 4);
    const std::vector<uint8_t> key(cases[k].KeySize, static_cast<uint8_t>(order));
    sorter.ToSort(entry.data(), cases[k].Size, key.data(), cases[k].KeySize);
    entries.push_back(std::move(entry));
  }
  sorter.SortStart(0, ByKey);
  for (size_t k = std::size(cases); k-- > 0;) {
    SCOPED_TRACE(k);
    std::vector<uint8_t> read(65535);
    ASSERT_EQ(sorter.FromSort(read.data()), cases[k].Size);
    read.resize(cases[k].Size);
    EXPECT_TRUE(read == entries[k]);
  }
  EXPECT_TRUE(sorter.SortEmpty());
  sorter.ExitSort();
  EXPECT_EQ(Drain(sorter), (std::vector<int32_t>{2, 1}));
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
