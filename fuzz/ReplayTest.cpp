// Replays every file of each target's seed corpus and regressions through the target, so the
// ordinary test build guards every input that once broke a parser or reader without running the
// fuzzer. One test per target. Each input is also held to a bound of processor time and of
// growth of the process's peak memory: an input that once cost seconds or hundreds of
// megabytes (a small file declaring a huge picture) must not come back. The bounds are far
// above what any sound input costs under the sanitizers; they catch work that the input's size
// does not justify, they do not measure speed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace dozfuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const TFuzzTarget& target : FuzzTargets()) names.push_back(target.Name);
  return names;
}

// The files of one folder of the target, sorted by name (none when the folder is missing).
std::vector<fs::path> InputsOf(const std::string& folder, const std::string& target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(DOZ_FUZZ_DIR) / folder / target;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The bounds of one input's run.
constexpr double kMaxCpuSeconds = 5;
constexpr long kMaxPeakGrowthKiB = 128 * 1024;

struct TUsage {
  double CpuSeconds;
  long PeakKiB;
};
TUsage Usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, SeedsAndRegressionsPass) {
  const std::string& name = GetParam();
  TFuzzFunction function = nullptr;
  for (const TFuzzTarget& target : FuzzTargets())
    if (target.Name == name) function = target.Function;
  ASSERT_NE(function, nullptr);
  const std::vector<fs::path> seeds = InputsOf("corpus", name);
  EXPECT_FALSE(seeds.empty()) << "target " << name << " has no seed corpus";
  std::vector<fs::path> inputs = seeds;
  const std::vector<fs::path> regressions = InputsOf("regressions", name);
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  for (const fs::path& file : inputs) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const TUsage before = Usage();
    try {
      function(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const EFuzzPropertyFailed& e) {
      ADD_FAILURE() << "property failed: " << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped exception: " << e.what();
    }
    const TUsage after = Usage();
    EXPECT_LE(after.CpuSeconds - before.CpuSeconds, kMaxCpuSeconds) << "processor time of one input";
    EXPECT_LE(after.PeakKiB - before.PeakKiB, kMaxPeakGrowthKiB) << "peak memory growth of one input (KiB)";
  }
  ClearScratchDirectory();
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace dozfuzz
