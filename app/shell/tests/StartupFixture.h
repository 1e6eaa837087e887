// StartupFixture: the program's start run headless on a temporary database directory, the one
// every window test of the application builds on. Start() shows the splash for its five
// virtual seconds and creates the 244 objects, recording the creation order and the virtual
// time of the first creation; ShowMain() runs the main window's first show, which opens the
// tables (an empty directory gets the new database first).
#pragma once
#include "app/base/DataModule.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Startup.h"
#include "app/base/tests/AppTestSupport.h"

namespace shell::testing {
using namespace appbase;
using namespace appbase::testing;

class StartupFixture : public appbase::testing::AppFixture {
 protected:
  void Start() {
    EnterDb();
    Driver.OnWindow(u"Form246", [this](ui::TCustomForm&) { Driver.Advance(5000); });
    CreateApplicationObjects([this](const String& name) {
      if (Created.empty()) FirstCreationAt = Driver.Now();
      Created.push_back(name);
    });
  }
  // The main window's first show, as the message loop makes it; an empty database directory
  // gets the files of a new database first, unless the test is about making them.
  void ShowMain() {
    if (!MakesNewDatabase) CopyNewDatabase();
    Form1->Show();
  }
  bool MakesNewDatabase = false;

  std::vector<String> Created;
  int64_t FirstCreationAt = -1;
};

}  // namespace shell::testing
