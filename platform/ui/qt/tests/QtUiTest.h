// QtUiTest: the fixture for tests that look at windows: the modal driver of UiTest with Qt
// peers, so a window a script receives is drawn offscreen and can be grabbed:
//   Driver.OnWindow(u"Form38", [&](TCustomForm& form) {
//     ui::qt::TScreenshot shot = ui::qt::Grab(form);
//     shot.SavePng(u"/tmp/form38.png");
//     EXPECT_GT(shot.ColorShare(ui::Rect(0, 0, 100, 20), ui::clBtnFace), 0.5);
//     ...
//   });
// A test library using it links ui_qt and passes TEST_ENVIRONMENT ${DOZ_QT_TEST_ENVIRONMENT}
// to doz_library (Qt's own allocations that live as long as the process are not leaks).
// Test-only and header-only.
#pragma once
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/tests/UiTest.h"

namespace ui::qt::testing {

class QtUiTest : public ui::testing::UiTest {
 protected:
  QtUiTest() {
    EnsureApplication(true);
    Driver.PeerFactory = QtPeerFactory;
  }
};

}  // namespace ui::qt::testing
