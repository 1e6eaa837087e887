// System values: the kernel's texts parsed, 64-bit sizes, and the live values in their ranges.
#include <gtest/gtest.h>

#include "platform/os/SystemInfo.h"

namespace os {
namespace {

TEST(SystemInfo, MemInfoGivesSizesInBytesWithoutWrapping) {
  TMemoryStatus status;
  // MemFree sits between the two wanted lines to prove it is not taken for the available size. The
  // load is the used share: 16318440 - 4079610 = 12238830 kB, exactly 75 percent.
  ASSERT_TRUE(ParseMemInfo("MemTotal:       16318440 kB\nMemFree:  100 kB\nMemAvailable:    4079610 kB\n", status));
  EXPECT_EQ(status.TotalBytes, 16318440ull * 1024);
  EXPECT_EQ(status.AvailableBytes, 4079610ull * 1024);
  EXPECT_EQ(status.LoadPercent(), 75);
  // 8 TiB: beyond 32 bits of bytes and of kilobytes.
  ASSERT_TRUE(ParseMemInfo("MemTotal: 8589934592 kB\nMemAvailable: 4294967296 kB\n", status));
  EXPECT_EQ(status.TotalBytes, 8589934592ull * 1024);
  EXPECT_EQ(status.LoadPercent(), 50);
  // Refused in turn: no text, no MemAvailable, a value that is no number, a key that only begins
  // with MemTotal, and a total of about 10^20, past the 64-bit limit of about 1.8 * 10^19.
  for (const char* bad : {"", "MemTotal: 100 kB\n", "MemTotal: x kB\nMemAvailable: 1 kB\n",
                          "MemTotalX: 1 kB\nMemAvailable: 1 kB\n", "MemTotal: 99999999999999999999 kB\nMemAvailable: 1\n"})
    EXPECT_FALSE(ParseMemInfo(bad, status)) << bad;
}

TEST(SystemInfo, CpuInfoGivesTheFirstProcessorsFamilyAndStepping) {
  TProcessorInfo info;
  ASSERT_TRUE(ParseCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                           "stepping\t: 10\n\nprocessor\t: 1\ncpu family\t: 7\nstepping\t: 3\n",
                           info));
  // The second processor carries 7 and 3, so a parser that let later blocks overwrite the first
  // would fail here.
  EXPECT_EQ(info.Family, 6);
  EXPECT_EQ(info.Stepping, 10);
  // A text with neither family nor stepping is a failure, not a processor with zeros.
  EXPECT_FALSE(ParseCpuInfo("processor : 0\n", info));
}

// These values differ from machine to machine, so only bounds are checked.
TEST(SystemInfo, LiveValuesAreSensible) {
  EXPECT_FALSE(SystemName().empty());
  EXPECT_FALSE(SystemRelease().empty());
  const TMemoryStatus memory = MemoryStatus();
  EXPECT_GT(memory.TotalBytes, 0u);
  EXPECT_LE(memory.LoadPercent(), 100);
  EXPECT_GT(ProcessorSpeedMHz(), 1.0);
}

}  // namespace
}  // namespace os
