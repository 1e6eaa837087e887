// GUID text and the process random generator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Guid.h"
#include "platform/runtime/RtlRandom.h"

namespace rtl {
namespace {

TEST(Guid, TextRoundTrip) {
  // The last eight bytes fill two groups of the text: the first two make 0123 and the other six
  // the final twelve digits.
  TGUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GUIDToString(g), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(StringToGUID(u"{01234567-89ab-cdef-0123-456789abcdef}"), g);
  TGUID out;
  // Braces and hyphens are required at their places and G is no hexadecimal digit; lower-case
  // digits, as read above, are fine.
  for (const char16_t* bad :
       {u"", u"01234567-89AB-CDEF-0123-456789ABCDEF", u"{01234567-89AB-CDEF-0123-456789ABCDEG}",
        u"{01234567-89AB-CDEF+0123-456789ABCDEF}"}) {
    EXPECT_FALSE(TryStringToGUID(bad, out));
  }
  EXPECT_THAT(
      [&] { StringToGUID(u"{x}"); },
      testing::ThrowsMessage<EConvertError>(testing::StrEq("'{x}' nem érvényes GUID érték")));
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  std::set<String> seen;
  for (int i = 0; i < 100; ++i) {
    TGUID g = CreateGUID();
    // The top four bits of D3 hold the version, and the top two bits of D4[0] the variant, binary
    // 10.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
    seen.insert(GUIDToString(g));
  }
  // The set drops repeats, so 100 entries mean that no two texts were equal.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(RtlRandom, SeedRepeatsTheSequenceAndRangesHold) {
  RandSeed(1234);
  uint32_t a = Random(1000000);
  double f = RandomFloat();
  RandSeed(1234);
  EXPECT_EQ(Random(1000000), a);
  EXPECT_EQ(RandomFloat(), f);
  EXPECT_EQ(Random(0), 0u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(Random(3), 3u);
    double x = RandomFloat();
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  // Leaves the fixed seed behind, so that later draws in this process do not continue its
  // sequence.
  Randomize();
}

// Threads drawing at once take their values from the one sequence: together they draw exactly
// the values one thread draws after the same seed, none twice and none lost.
TEST(RtlRandom, ConcurrentDrawsShareTheOneSequence) {
  constexpr int kThreads = 4, kDraws = 500;
  RandSeed(99);
  std::vector<uint32_t> expected(kThreads * kDraws);
  for (uint32_t& v : expected) v = Random(0xFFFFFFFFu);
  RandSeed(99);
  std::vector<std::vector<uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  // The outer vector already has its full size and each thread appends to its own inner one, so
  // the lists need no lock. The index is captured by value because the loop goes on changing it.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(Random(0xFFFFFFFFu));
    });
  for (std::thread& th : threads) th.join();
  std::vector<uint32_t> all;
  for (const auto& values : drawn) all.insert(all.end(), values.begin(), values.end());
  // Scheduling decides which thread gets which value, so both sides are sorted and compared
  // regardless of order.
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  Randomize();
}

}  // namespace
}  // namespace rtl
