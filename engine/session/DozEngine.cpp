// DozEngine: the table of start-up steps and the routines that run it.
#include "engine/session/DozEngine.h"

#include <exception>

#include "engine/foundation/DozBitArray.h"
#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozData.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwCompoundFile.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/foundation/dwUtils.h"
#include "engine/language/LanguageStartup.h"
#include "engine/procedural/TplSystemLibrary.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozPrintAdapter.h"
#include "engine/storage/DozLocks.h"
#include "engine/storage/DozPageMan.h"
#include "engine/storage/DozRelation.h"
#include "engine/storage/DozSessionList.h"

namespace doz {
namespace {

using TStepProc = void (*)();

// One step: its start-up and clean-up (null: nothing to do), or an upper layer's registered step
// with the layer's own registration, used when nobody registered the step before start-up.
struct TEngineStep {
  TStepProc StartUp;
  TStepProc ShutDown;
  bool Upper;
  TDozUpperStartupStep UpperStep;
  TStepProc DefaultRegistration;
};

constexpr TEngineStep Own(TStepProc StartUp, TStepProc ShutDown) {
  return TEngineStep{StartUp, ShutDown, false, TDozUpperStartupStep::DataFuncs, nullptr};
}
constexpr TEngineStep Upper(TDozUpperStartupStep Step, TStepProc DefaultRegistration = nullptr) {
  return TEngineStep{nullptr, nullptr, true, Step, DefaultRegistration};
}

// The order of the engine's modules; never reorder (later steps rely on earlier ones).
constexpr TEngineStep kSteps[kEngineStepCount] = {
    /* 1 locale strings */ Own(InitInvariantFormatSettings, DoneInvariantFormatSettings),
    /* 2 object lists, system operations: no state */ Own(nullptr, nullptr),
    /* 3 page and block encryption: no state */ Own(nullptr, nullptr),
    /* 4 message table */ Own(LoadEngineMessages, FreeEngineMessages),
    /* 5 relation-index set {1..254} */ Own([] { AllRltnIdxSet(); }, nullptr),
    /* 6 dates and times: yyyy-mm-dd */ Own([] { SetDateTimeFormats(3, 3); }, nullptr),
    /* 7 paths and file names: no state */ Own(nullptr, nullptr),
    /* 8 open compound files */ Own(CreateOpenCompoundFiles, FreeOpenCompoundFiles),
    /* 9 value types */ Own(StartDataTypeRegistry, StopDataTypeRegistry),
    /* 10 bit arrays */ Own(InitSysBits, nullptr),
    /* 11 page manager (created on first use) */ Own(nullptr, FreePageManager),
    /* 12 relation handle table */ Own(CreateRelationList, FreeRelationList),
    /* 13 sessions */ Own(CreateSessionList, FreeSessionList),
    /* 14 lock waits: 5 ms, 4000 polls */ Own(InitLockSettings, nullptr),
    /* 15 in-memory file system */ Own(CreateMemoryFileSystem, FreeMemoryFileSystem),
    /* 16 built-in data functions */
    Upper(TDozUpperStartupStep::DataFuncs, RegisterLanguageStartupSteps),
    /* 17 procedural-language library */
    Upper(TDozUpperStartupStep::TplLibrary, RegisterLanguageStartupSteps),
    /* 18 cursor handles */ Upper(TDozUpperStartupStep::CursorHandles, RegisterHandleInterfaceSteps),
    /* 19 database library classes */ Upper(TDozUpperStartupStep::TplDatabase),
    /* 20 SQL parser: constant texts only */ Own(nullptr, nullptr),
    /* 21 flat handle interface */
    Upper(TDozUpperStartupStep::HandleInterface, RegisterHandleInterfaceSteps),
    /* 22 procedural-language files */ Upper(TDozUpperStartupStep::RamTextFiles, RegisterProceduralStartupSteps),
    /* 23 procedural-language system library */ Upper(TDozUpperStartupStep::SystemLibrary, RegisterProceduralStartupSteps),
    /* 24 procedure jobs */ Upper(TDozUpperStartupStep::PrintAdapter, RegisterPrintAdapterStep),
    /* 25 data-access components (a list that does not own its items) */
    Upper(TDozUpperStartupStep::DatabaseList),
};

// Plain values: constant-initialised, no static constructor.
bool gStarted[kEngineStepCount] = {};
TDozEngineStepObserver* gObserver = nullptr;

void Notify(int32_t Step, bool StartUp) {
  if (gObserver != nullptr && *gObserver) (*gObserver)(Step, StartUp);
}

}  // namespace

void EngineStartup() {
  for (int32_t i = 0; i < kEngineStepCount; ++i) {
    if (gStarted[i]) continue;
    Notify(i + 1, true);
    const TEngineStep& step = kSteps[i];
    if (step.Upper) {
      if (!RunUpperStartupStep(step.UpperStep) && step.DefaultRegistration != nullptr) {
        step.DefaultRegistration();
        RunUpperStartupStep(step.UpperStep);
      }
    } else if (step.StartUp != nullptr) {
      step.StartUp();
    }
    gStarted[i] = true;  // only once the step has run through
  }
}

void EngineShutdown() {
  std::exception_ptr first;
  for (int32_t i = kEngineStepCount; i-- > 0;) {
    if (!gStarted[i]) continue;
    gStarted[i] = false;
    Notify(i + 1, false);
    const TEngineStep& step = kSteps[i];
    try {
      if (step.Upper)
        RunUpperShutdownStep(step.UpperStep);
      else if (step.ShutDown != nullptr)
        step.ShutDown();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

bool EngineStepStarted(int32_t Step) {
  return Step >= 1 && Step <= kEngineStepCount && gStarted[Step - 1];
}

void SetEngineStepObserver(TDozEngineStepObserver Observer) {
  delete gObserver;
  gObserver = Observer ? new TDozEngineStepObserver(std::move(Observer)) : nullptr;
}

}  // namespace doz
