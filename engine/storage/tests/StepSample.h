// StepSample: which steps of a recorded run the fault matrices (power cuts, failed file calls)
// strike. The whole sweep takes every step; ctest takes a fixed sample that still holds every
// kind of step: the first and the last step of each kind and one other of it, chosen by a seed,
// so that a run of the same build strikes the same steps, and the steps a test names besides (a
// commit's boundaries, a failed commit's roll-back). A test's parts share the steps taken
// in turn. Test-only (tests and fuzz targets: no GoogleTest here).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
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

// The kinds of the steps Steps, each a sync (true) or a write and the name of its file.
inline std::vector<std::pair<bool, std::string>> KindsOf(
    const std::vector<std::pair<bool, std::string>>& Steps) {
  std::vector<std::pair<bool, std::string>> kinds;
  for (const auto& [sync, file] : Steps) kinds.emplace_back(sync, FileKind(file));
  return kinds;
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

// The steps of a failed commit's roll-back that a sample strikes besides the run's own sample.
// The roll-back runs from the step that failed (FailedAt, from 1: the commit point's sync) to
// the first step after it returned (RolledBackAt: the steps made by then): the group file is
// cut back where the commit began and synced again, and every table's journal rolls its part
// back. A cut there leaves a commit neither made nor yet undone, the state a roll-back made in
// the wrong order splits. Taken: its first two steps and its end, and of each kind of its steps
// the first, the last and one other chosen by Seed, as a run of its own; every step of it with
// Whole. None when nothing failed (FailedAt 0). Kinds as StepsToStrike's.
template <class Kind>
std::set<int> RollBackSteps(const std::vector<std::pair<bool, Kind>>& Kinds, int FailedAt,
                            int RolledBackAt, bool Whole, uint32_t Seed) {
  std::set<int> steps;
  if (FailedAt <= 0) return steps;
  const int last = std::min(RolledBackAt, static_cast<int>(Kinds.size()));
  std::vector<std::pair<bool, Kind>> inside;
  for (int n = FailedAt; n <= last; ++n) inside.push_back(Kinds[static_cast<size_t>(n) - 1]);
  for (int n : StepsToStrike(inside, Whole, Seed)) steps.insert(FailedAt + n - 1);
  steps.insert({FailedAt, FailedAt + 1, RolledBackAt, RolledBackAt + 1});
  return steps;
}

// The share of Steps that part Part of Parts takes: every Parts-th of them from the Part-th on.
inline std::vector<int> PartOf(const std::vector<int>& Steps, int Part, int Parts) {
  std::vector<int> mine;
  for (size_t i = static_cast<size_t>(Part); i < Steps.size(); i += static_cast<size_t>(Parts))
    mine.push_back(Steps[i]);
  return mine;
}

// A cut of a sampled matrix: before step Step (from 1), losing what What says.
template <class Loss>
struct TStrike {
  int Step;
  Loss What;
};

// Part Part of Parts of the cuts at Steps (StepsToStrike's, in order): with Whole every step
// with each of Losses; else every step with one of them, taken in turn, and each of Boundaries
// with all of them.
template <class Loss>
std::vector<TStrike<Loss>> StrikesOf(const std::vector<int>& Steps, const std::vector<Loss>& Losses,
                                     bool Whole, const std::set<int>& Boundaries = {}, int Part = 0,
                                     int Parts = 1) {
  std::vector<TStrike<Loss>> strikes;
  const std::vector<int> mine = PartOf(Steps, Part, Parts);
  for (size_t c = 0; c < mine.size(); ++c)
    for (size_t w = 0; w < Losses.size(); ++w)
      if (Whole || Boundaries.count(mine[c]) != 0 || (c + static_cast<size_t>(Part)) % Losses.size() == w)
        strikes.push_back({mine[c], Losses[w]});
  return strikes;
}

}  // namespace doz::storagetest
