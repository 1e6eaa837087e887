// The journal's CRC-32 answers what zlib's crc32 answers, for every length and alignment and
// continued from any earlier sum.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "engine/storage/DozChecksum.h"

namespace doz {
namespace {

uint32_t ZlibCrc(uint32_t Crc, const uint8_t* Data, size_t Size) {
  return static_cast<uint32_t>(crc32_z(Crc, Data, Size));
}

TEST(Checksum, EqualsZlibForEveryLengthAndAlignment) {
  std::mt19937 random(20261213);
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t size = 0; size <= 300; ++size)
      ASSERT_EQ(Crc32(0, bytes.data() + offset, size), ZlibCrc(0, bytes.data() + offset, size))
          << "offset " << offset << " size " << size;
  for (const size_t size : {4095, 4096, 8192, 65536, 69999})
    EXPECT_EQ(Crc32(0, bytes.data() + 1, size), ZlibCrc(0, bytes.data() + 1, size)) << size;
}

TEST(Checksum, ContinuesAnEarlierSum) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(9000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  // Split anywhere, the two parts summed one after the other give the whole one's sum.
  const uint32_t whole = ZlibCrc(0, bytes.data(), bytes.size());
  for (const size_t split : {0, 1, 63, 64, 100, 4097}) {
    const uint32_t first = Crc32(0, bytes.data(), split);
    EXPECT_EQ(Crc32(first, bytes.data() + split, bytes.size() - split), whole) << split;
  }
  // No bytes leave a sum as it was, wherever they lie (a write of no bytes in a journal's
  // checks, whose data has no address).
  EXPECT_EQ(Crc32(whole, nullptr, 0), whole);
  EXPECT_EQ(Crc32(whole, bytes.data(), 0), whole);
  for (int k = 0; k < 200; ++k) {
    const auto start = static_cast<uint32_t>(random());
    const size_t size = 64 + random() % 2000;
    EXPECT_EQ(Crc32(start, bytes.data(), size), ZlibCrc(start, bytes.data(), size));
  }
}

TEST(Checksum, KnownValues) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(0, digits, sizeof digits), 0xCBF43926u);
  const std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(Crc32(0, zeros.data(), zeros.size()), ZlibCrc(0, zeros.data(), zeros.size()));
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
}

}  // namespace
}  // namespace doz
