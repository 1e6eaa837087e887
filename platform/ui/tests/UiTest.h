// UiTest: the fixture for tests of windows: installs the modal driver (TTestPlatform) with a
// recording peer factory, and after each test fails it for every script failure and every
// script left unused, then frees the application's forms. Test-only and header-only: the
// window tests of every layer above include it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/TestDriver.h"

namespace ui::testing {

// Records "<component name>.<property>" for each change a peer is told.
class TRecordingPeer : public TPeer {
 public:
  TRecordingPeer(std::vector<std::string>& log, TUiComponent& component)
      : FLog(log), FComponent(component) {}
  void PropertyChanged(std::string_view property) override {
    FLog.push_back(rtl::ToUtf8(FComponent.Name()) + "." + std::string(property));
  }

 private:
  std::vector<std::string>& FLog;
  TUiComponent& FComponent;
};

class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    Driver.PeerFactory = [this](TUiComponent& c) { return std::make_unique<TRecordingPeer>(PeerLog, c); };
  }
  void TearDown() override {
    for (const std::string& failure : Driver.Failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(Driver.PendingScripts(), 0) << "scripts left unused";
    Application->Reset();
  }
  // The peer log entries of one component.
  std::vector<std::string> PeerLogOf(const std::string& name) const {
    std::vector<std::string> entries;
    for (const std::string& e : PeerLog)
      if (e.rfind(name + ".", 0) == 0) entries.push_back(e);
    return entries;
  }
  TTestPlatform Driver;
  std::vector<std::string> PeerLog;
};

}  // namespace ui::testing
