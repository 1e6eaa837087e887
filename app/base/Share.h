// Share: the one percentage rule of the program. The statistics windows, their pies, the
// progress labels of the long runs and the exports all show a part of a whole the same way:
// the part times 100, formed in 64 bits, divided by the whole in floating point, rounded to
// the nearest integer with halves to the even neighbour (12.5 gives 12, 37.5 gives 38).
#pragma once
#include <cstdint>

namespace appbase {

// The part's percentage of the whole. A whole of 0 (or below) has no percentage: it answers 0,
// so that a window shows "0" and a 0/100 pie instead of dividing by zero.
int SharePercent(std::int64_t part, std::int64_t whole);

}  // namespace appbase
