// UserFixture: the whole program, as `cinelda` runs it, started on an empty directory for each
// test and used through its windows by a scenario (platform/ui/qt/testing/UserDriver.h). The
// tests run on an X server of their own (ctest wraps them in UnderXvfb.sh). Test-only.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "app/base/DataModule.h"
#include "app/shell/Startup.h"
#include "components/DozTable.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/testing/UserDriver.h"

namespace shell::testing {
using rtl::String;
using ui::qt::user::TUser;

class UserScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    Dir = std::filesystem::temp_directory_path() / ("cinelda-user-" + std::to_string(random()));
    std::filesystem::create_directories(Dir);
    FOld = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    ui::qt::EnsureApplication();
    FPlatform = std::make_unique<ui::qt::TQtPlatform>();
  }
  void TearDown() override {
    FPlatform.reset();
    std::filesystem::current_path(FOld);
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }

  // Starts the program and runs the scenario on it; the program ends when the scenario does
  // (or before, when the scenario ends it).
  void Run(const std::function<void(TUser&)>& scenario) {
    ui::qt::user::RunAsUser([] { return RunProgram(); }, scenario);
  }

  // Records added as set-up, on the program's thread, through the program's own tables.
  static void Add(components::TDozTable& table, std::initializer_list<std::pair<const char16_t*, String>> values) {
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
    table.Post();
  }

  std::filesystem::path Dir;

 private:
  std::filesystem::path FOld;
  std::unique_ptr<ui::qt::TQtPlatform> FPlatform;
};

}  // namespace shell::testing
