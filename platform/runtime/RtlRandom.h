// RtlRandom: the one seedable process-wide pseudo-random generator (station ids, temporary
// names, back-off). Thread-safe; a fixed seed gives a repeatable sequence.
#pragma once
#include <cstdint>

namespace rtl {

// Restarts the sequence from `seed`.
void RandSeed(uint64_t seed);
// Seeds from the clock and the operating system's entropy.
void Randomize();
// A value in [0, range); 0 when range is 0.
uint32_t Random(uint32_t range);
// A value in [0, 1).
double RandomFloat();

}  // namespace rtl
