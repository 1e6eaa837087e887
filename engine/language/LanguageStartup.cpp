// LanguageStartup: the language layer's start-up steps.
#include "engine/language/LanguageStartup.h"

#include "engine/foundation/DozServices.h"
#include "engine/language/DataFuncs.h"
#include "engine/language/TplObjects.h"

namespace doz {

// Passes each step's create and free functions as a pair; GetTplLibrary stays null until the
// engine runs CreateTplLibrary.
void RegisterLanguageStartupSteps() {
  RegisterUpperStartupStep(TDozUpperStartupStep::DataFuncs, RegisterDataFuncs, FreeDataFuncs);
  RegisterUpperStartupStep(TDozUpperStartupStep::TplLibrary, CreateTplLibrary, FreeTplLibrary);
}

}  // namespace doz
