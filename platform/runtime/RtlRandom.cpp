// RtlRandom: a mutex-guarded 64-bit Mersenne twister shared by the process.
#include "platform/runtime/RtlRandom.h"

#include <chrono>
#include <mutex>
#include <random>

namespace rtl {
namespace {

// Holds one engine and its mutex for the whole process; each draw and each reseeding locks it for
// that one step, so threads drawing at once share a single sequence. Until RandSeed or Randomize
// runs, the sequence starts from the constant here.
struct Generator {
  std::mutex Lock;
  std::mt19937_64 Engine{0x5DEECE66DULL};
};

// Built at the first call, which the language makes safe against concurrent first use.
Generator& TheGenerator() {
  static Generator generator;
  return generator;
}

}  // namespace

void RandSeed(uint64_t seed) {
  Generator& g = TheGenerator();
  std::lock_guard<std::mutex> guard(g.Lock);
  g.Engine.seed(seed);
}

// Collects the seed before RandSeed takes the lock; the mutex is not recursive, so it must not be
// held here.
void Randomize() {
  std::random_device device;
  uint64_t seed =
      (static_cast<uint64_t>(device()) << 32) ^ device() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  RandSeed(seed);
}

uint32_t Random(uint32_t range) {
  // Without this, range - 1 would wrap to 0xFFFFFFFF. The engine does not advance.
  if (range == 0) return 0;
  Generator& g = TheGenerator();
  std::lock_guard<std::mutex> guard(g.Lock);
  // Both bounds of the distribution are inclusive, hence range - 1.
  std::uniform_int_distribution<uint32_t> dist(0, range - 1);
  return dist(g.Engine);
}

double RandomFloat() {
  Generator& g = TheGenerator();
  std::lock_guard<std::mutex> guard(g.Lock);
  // 53 random bits scaled into [0, 1).
  return static_cast<double>(g.Engine() >> 11) * 0x1.0p-53;
}

}  // namespace rtl
