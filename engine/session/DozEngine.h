// DozEngine: the engine's public face for the process as a whole — the start-up that creates the
// engine's process-wide state (texts, formats, registries, lists, locks) before the first session,
// and the shutdown that frees it after the last one. Each of the 25 steps belongs to one engine
// module and runs at most once; shutdown runs the clean-ups of the steps that ran, in reverse
// order, and a later start-up runs everything again. Nothing is created by static constructors.
//
// Steps 16 to 25 belong to the layers above the storage layer and run through the registration
// points of DozServices (RegisterUpperStartupStep); step 20 (the SQL parser) has nothing to do.
// Steps 16 and 17 (data functions, procedural-language library) use the language layer's own
// registration when nobody registered them before start-up; a registration made beforehand (a
// test's double) is run instead. Start-up and shutdown run on the main thread while no other
// engine thread exists; they take no lock.
#pragma once
#include <cstdint>
#include <functional>

namespace doz {

// The number of start-up steps (part of the engine's documented order).
constexpr int32_t kEngineStepCount = 25;

// Runs, in order, every step that has not run yet. A step that raises is not counted as run:
// the exception is passed on, the steps before it stay started, and the next call goes on from
// it. A second call after a complete start-up changes nothing.
void EngineStartup();
// Runs the clean-ups of the steps that ran, from the last to the first; a step that never ran
// does not clean up. Every clean-up runs even when an earlier one raised; the first exception is
// passed on at the end.
void EngineShutdown();

// True while step Step (1..25) counts as run.
bool EngineStepStarted(int32_t Step);

// Called with the step number and true before each step's start-up, false before its clean-up
// (for diagnostics and tests). An empty function removes the observer.
using TDozEngineStepObserver = std::function<void(int32_t Step, bool StartUp)>;
void SetEngineStepObserver(TDozEngineStepObserver Observer);

}  // namespace doz
