// Tests of engine start-up and shutdown: the order of the steps and their clean-ups, running each
// step once, starting again after a shutdown, and the state the engine has after start-up.
#include "engine/session/DozEngine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "engine/foundation/DozServices.h"
#include "engine/foundation/dwCompoundFile.h"
#include "engine/foundation/dwDateTime.h"
#include "engine/foundation/dwFileSystem.h"
#include "engine/language/DataFuncs.h"
#include "engine/language/TplObjects.h"
#include "engine/session/DozInterface.h"
#include "engine/session/DozPrintAdapter.h"
#include "engine/storage/DozRelation.h"
#include "engine/storage/DozSessionList.h"

namespace {

using namespace doz;

constexpr TDozUpperStartupStep kUpperSteps[] = {
    TDozUpperStartupStep::DataFuncs,       TDozUpperStartupStep::TplLibrary,
    TDozUpperStartupStep::CursorHandles,   TDozUpperStartupStep::TplDatabase,
    TDozUpperStartupStep::HandleInterface, TDozUpperStartupStep::RamTextFiles,
    TDozUpperStartupStep::SystemLibrary,   TDozUpperStartupStep::PrintAdapter,
    TDozUpperStartupStep::DatabaseList};

// Records what the engine runs: every step through the observer, and the upper layers' steps
// through their own registrations.
class EngineSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineShutdown();
    SetEngineStepObserver(
        [this](int32_t step, bool startUp) { (startUp ? FStarted : FStopped).push_back(step); });
    for (TDozUpperStartupStep step : kUpperSteps)
      RegisterUpperStartupStep(
          step, [this, step] { FUpperStarted.push_back(static_cast<int>(step)); },
          [this, step] { FUpperStopped.push_back(static_cast<int>(step)); });
  }
  void TearDown() override {
    EngineShutdown();
    SetEngineStepObserver(nullptr);
    for (TDozUpperStartupStep step : kUpperSteps) UnregisterUpperStartupStep(step);
  }
  void Clear() {
    FStarted.clear();
    FStopped.clear();
    FUpperStarted.clear();
    FUpperStopped.clear();
  }
  static std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> steps;
    for (int32_t s = from; from <= to ? s <= to : s >= to; s += from <= to ? 1 : -1)
      steps.push_back(s);
    return steps;
  }

  std::vector<int32_t> FStarted, FStopped;
  std::vector<int> FUpperStarted, FUpperStopped;
};

TEST_F(EngineSteps, StartUpRunsTheStepsInOrderAndShutdownInReverse) {
  EngineStartup();
  EXPECT_EQ(FStarted, Range(1, 25));
  EXPECT_EQ(FUpperStarted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(SessionList(), nullptr);
  EXPECT_NE(RelationList(), nullptr);
  EXPECT_NE(MemoryFileSystem(), nullptr);
  EXPECT_TRUE(OpenCompoundFilesExist());
  EngineShutdown();
  EXPECT_EQ(FStopped, Range(25, 1));
  EXPECT_EQ(FUpperStopped, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(SessionList(), nullptr);
  EXPECT_EQ(RelationList(), nullptr);
  EXPECT_EQ(MemoryFileSystem(), nullptr);
  EXPECT_FALSE(OpenCompoundFilesExist());
}

TEST_F(EngineSteps, SecondStartUpChangesNothing) {
  EngineStartup();
  TSessionList* sessions = SessionList();
  Clear();
  EngineStartup();
  EXPECT_TRUE(FStarted.empty());
  EXPECT_TRUE(FUpperStarted.empty());
  EXPECT_EQ(SessionList(), sessions);
}

TEST_F(EngineSteps, StartedEngineHasItsTextsAndDateFormat) {
  SetDateTimeFormats(0, 0);
  EngineStartup();
  EXPECT_EQ(EDozEngine(94, {}).Message(), u"Cannot open more than 255 tables per session");
  EXPECT_EQ(FormatDateValue(EncodePackedDate(2014, 8, 1)), u"2014-08-01");
}

TEST_F(EngineSteps, StopAndStartWorkAgain) {
  EngineStartup();
  EngineShutdown();
  Clear();
  SetDateTimeFormats(0, 0);
  EngineStartup();
  EXPECT_EQ(FStarted, Range(1, 25));
  EXPECT_EQ(FUpperStarted.size(), 9u);
  EXPECT_NE(SessionList(), nullptr);
  EXPECT_EQ(FormatDateValue(EncodePackedDate(2014, 8, 1)), u"2014-08-01");
  EXPECT_EQ(EDozEngine(94, {}).Message(), u"Cannot open more than 255 tables per session");
}

TEST_F(EngineSteps, StepThatNeverRanDoesNotCleanUp) {
  bool fail = true;
  RegisterUpperStartupStep(
      TDozUpperStartupStep::TplLibrary,
      [&] {
        if (fail) throw std::runtime_error("library refused");
      },
      [this] { FUpperStopped.push_back(99); });
  EXPECT_THROW(EngineStartup(), std::runtime_error);
  EXPECT_EQ(FStarted, Range(1, 17));
  EXPECT_FALSE(EngineStepStarted(17));
  EXPECT_TRUE(EngineStepStarted(16));
  // The next start-up goes on from the failed step.
  fail = false;
  Clear();
  EngineStartup();
  EXPECT_EQ(FStarted, Range(17, 25));
  EngineShutdown();
  EXPECT_EQ(FStopped, Range(25, 1));
  EXPECT_EQ(FUpperStopped, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 99, 0}));
  // Failing again and shutting down: the clean-ups stop below the step that failed.
  fail = true;
  EXPECT_THROW(EngineStartup(), std::runtime_error);
  Clear();
  EngineShutdown();
  EXPECT_EQ(FStopped, Range(16, 1));
  EXPECT_EQ(FUpperStopped, (std::vector<int>{0}));
  // Shutdown again: nothing ran, nothing cleans up.
  Clear();
  EngineShutdown();
  EXPECT_TRUE(FStopped.empty());
}

// Without registrations made beforehand, steps 16 and 17 create the language layer's registry of
// data functions and its library, and shutdown frees them.
TEST(EngineLanguageSteps, StartUpCreatesTheFunctionRegistryAndTheLibrary) {
  EngineShutdown();
  UnregisterUpperStartupStep(TDozUpperStartupStep::DataFuncs);
  UnregisterUpperStartupStep(TDozUpperStartupStep::TplLibrary);
  EngineStartup();
  EXPECT_EQ(DataFuncCount(), 28);
  const TDozDataFunc* MakeDate = nullptr;
  EXPECT_TRUE(TDozDataFunc::FindDataFunc(u"MakeDateTime", MakeDate));
  EXPECT_NE(GetTplLibrary(), nullptr);
  EngineShutdown();
  EXPECT_EQ(DataFuncCount(), 0);
  EXPECT_EQ(GetTplLibrary(), nullptr);
  // A second start-up creates them again.
  EngineStartup();
  EXPECT_EQ(DataFuncCount(), 28);
  EXPECT_NE(GetTplLibrary(), nullptr);
  EngineShutdown();
  UnregisterUpperStartupStep(TDozUpperStartupStep::DataFuncs);
  UnregisterUpperStartupStep(TDozUpperStartupStep::TplLibrary);
}

// Without registrations made beforehand, steps 18 and 21 set up the cursor handles and the flat
// interface's result texts, and shutdown frees them.
TEST(EngineInterfaceSteps, StartUpSetsUpTheFlatInterface) {
  EngineShutdown();
  UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
  UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
  EngineStartup();
  char16_t Text[40] = {};
  EXPECT_EQ(0, DozGetErrorMsg(-1, Text, 39));
  EXPECT_EQ(String(u"Cannot open table"), String(Text));
  EngineShutdown();
  EXPECT_EQ(0, DozGetErrorMsg(-1, Text, 39));
  EXPECT_EQ(String(u"Unknown error"), String(Text));
  UnregisterUpperStartupStep(TDozUpperStartupStep::CursorHandles);
  UnregisterUpperStartupStep(TDozUpperStartupStep::HandleInterface);
}

// Step 24 makes the print adapter, which keeps the host's procedures until shutdown.
TEST(EngineInterfaceSteps, PrintAdapterLivesFromStartUpToShutdown) {
  EngineShutdown();
  UnregisterUpperStartupStep(TDozUpperStartupStep::PrintAdapter);
  EngineStartup();
  ASSERT_NE(PrintAdapter(), nullptr);
  int32_t Pages = 0;
  PrintAdapter()->SetPrintCtlProcs(nullptr, [&] { return ++Pages; }, nullptr, nullptr);
  ASSERT_TRUE(PrintAdapter()->FBeginPageProc);
  EXPECT_EQ(PrintAdapter()->FBeginPageProc(), 1);
  EngineShutdown();
  EXPECT_EQ(PrintAdapter(), nullptr);
  UnregisterUpperStartupStep(TDozUpperStartupStep::PrintAdapter);
}

}  // namespace
