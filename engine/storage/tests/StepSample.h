// StepSample: which steps of a recorded run the fault matrices (power cuts, failed file calls)
// strike. The whole sweep takes every step; ctest takes a fixed sample that still holds every
// kind of step: the first and the last step of each kind and one other of it, chosen by a seed,
// so that a run of the same build strikes the same steps. A test's parts share the steps taken
// in turn. Test-only (tests and fuzz targets: no GoogleTest here).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace doz::storagetest {

// Whether the environment variable Name asks for the whole sweep (set, and not "0").
inline bool WholeSweep(const char* Name) {
  const char* all = std::getenv(Name);
  return all != nullptr && *all != '\0' && !(all[0] == '0' && all[1] == '\0');
}

// The kind of a file a step writes or syncs: its extension (a table's data, an index, a
// journal, a group file, a commit record, ...), or its whole name when it has none ("directory").
inline std::string FileKind(const std::string& Name) {
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? Name : Name.substr(dot);
}

// The steps (from 1) to strike of a run whose step n is of the kind Kinds[n - 1]: every one
// with Whole, else the first and the last of each kind and one other of it chosen by Seed, and
// the steps Also (each counted once, in order).
template <class Kind>
std::vector<int> StepsToStrike(const std::vector<Kind>& Kinds, bool Whole, uint32_t Seed,
                               const std::set<int>& Also = {}) {
  std::set<int> picked;
  if (Whole) {
    for (size_t n = 1; n <= Kinds.size(); ++n) picked.insert(static_cast<int>(n));
  } else {
    std::map<Kind, std::vector<int>> byKind;
    for (size_t n = 1; n <= Kinds.size(); ++n) byKind[Kinds[n - 1]].push_back(static_cast<int>(n));
    std::mt19937 random(Seed);
    for (const auto& [kind, steps] : byKind) {
      picked.insert(steps.front());
      picked.insert(steps.back());
      picked.insert(steps[random() % steps.size()]);
    }
  }
  picked.insert(Also.begin(), Also.end());
  return {picked.begin(), picked.end()};
}

// The share of Steps that part Part of Parts takes: every Parts-th of them from the Part-th on.
inline std::vector<int> PartOf(const std::vector<int>& Steps, int Part, int Parts) {
  std::vector<int> mine;
  for (size_t i = static_cast<size_t>(Part); i < Steps.size(); i += static_cast<size_t>(Parts))
    mine.push_back(Steps[i]);
  return mine;
}

}  // namespace doz::storagetest
