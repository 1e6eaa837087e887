// LanguageStartup: hooks the language layer's process-wide objects into the engine's start-up
// and shutdown: the data-function registry (step DataFuncs) and the procedural-language library
// (step TplLibrary). The engine runs them in its order and frees them in the reverse order.
#pragma once

namespace doz {

// Registers both steps (replacing earlier registrations). Call before the engine starts.
void RegisterLanguageStartupSteps();

}  // namespace doz
