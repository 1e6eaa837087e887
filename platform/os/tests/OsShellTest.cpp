/*
 * Tests starting programs and opening documents through Shell(), mostly by running real scripts
 * and comparing what they received. In the fixture tests a recorder script is written to a scratch
 * directory and started, and its output file is then polled for, as the script may still be
 * running when the start call returns. The last test starts nothing and puts a TShellRecorder in
 * the service's place for one scope.
 */
#include "platform/os/OsShell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace os {
namespace {

namespace fs = std::filesystem;

// A scratch directory holding a script that writes its arguments, one a line, to "args.txt"
// beside it and then renames it into place, so that a reader sees all lines or none.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("doz-shell-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A leftover args.txt under the same name would end the wait in RecordedArguments at once,
    // with old content.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    OldDir = fs::current_path();
  }
  void TearDown() override {
    // Leave Dir before deleting it: a process whose current directory is gone makes current_path()
    // throw in the next SetUp.
    fs::current_path(OldDir);
    fs::remove_all(Dir);
  }
  void WriteRecorder(const fs::path& path) {
    // The quoted "$@" keeps an argument with spaces on one line.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (Dir / "args.tmp").string()
                        << "\"\nmv \"" << (Dir / "args.tmp").string() << "\" \"" << (Dir / "args.txt").string() << "\"\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  // The recorded arguments, once the started program has written them (bounded wait).
  std::string RecordedArguments() {
    // At most 2000 waits of 5 ms, about 10 seconds. After that the file cannot be opened and the
    // result is empty, so the caller's comparison fails instead of hanging.
    for (int i = 0; i < 2000 && !fs::exists(Dir / "args.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(Dir / "args.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path Dir, OldDir;
};

TEST_F(ShellTest, ProgramOfTheCurrentDirectoryGetsEachArgumentWhole) {
  WriteRecorder(Dir / "Update.exe");
  fs::current_path(Dir);
  String error;
  // Text a shell would expand or split reaches the program unchanged.
  ASSERT_TRUE(Shell().StartProgram(u"Update.exe", {u"update.nfo", u"a b; $(touch evil) `x` 'q'"}, error))
      << rtl::ToUtf8(error);
  EXPECT_EQ(RecordedArguments(), "update.nfo\na b; $(touch evil) `x` 'q'\n");
  // Dir is the current directory, so a shell running the touch would have created the file here.
  EXPECT_FALSE(fs::exists(Dir / "evil"));
}

TEST_F(ShellTest, MissingOrNonExecutableProgramIsReported) {
  fs::current_path(Dir);
  // A file created by a stream has no execute permission, hence the second reason below.
  std::ofstream(Dir / "plain.txt") << "x";
  struct Case {
    const char16_t* Program;
    const char* Reason;
  };
  for (const Case& c : {Case{u"Update.exe", "No such file or directory"}, Case{u"plain.txt", "Permission denied"}}) {
    String error;
    EXPECT_FALSE(Shell().StartProgram(c.Program, {u"update.nfo"}, error)) << rtl::ToUtf8(c.Program);
    EXPECT_EQ(rtl::ToUtf8(error), "Cannot start \"" + rtl::ToUtf8(c.Program) + "\": " + c.Reason);
  }
}

TEST_F(ShellTest, DocumentsAndLinksOpenThroughXdgOpen) {
  WriteRecorder(Dir / "xdg-open");
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  // Dir comes first so that the recorder is found before an installed xdg-open.
  setenv("PATH", (Dir.string() + ":" + saved).c_str(), 1);
  String error;
  bool started = Shell().OpenDocument(u"mailto:info@example.hu?subject=a b", error);
  // Restored before the assertion, which leaves the test on failure.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(started) << rtl::ToUtf8(error);
  EXPECT_EQ(RecordedArguments(), "mailto:info@example.hu?subject=a b\n");
}

TEST(ShellService, RecorderReplacesTheServiceAndAnswersItsFailure) {
  TShellService* system = &Shell();
  {
    TShellRecorder shell;
    String error;
    EXPECT_TRUE(Shell().StartProgram(u"Update.exe", {u"update.nfo"}, error));
    shell->Failure = u"no way";
    EXPECT_FALSE(Shell().OpenDocument(u"http://example.hu", error));
    EXPECT_EQ(error, u"no way");
    // The failed call is recorded too, as a start of xdg-open with the address as its one
    // argument.
    const std::vector<TShellStart> expected{{u"Update.exe", {u"update.nfo"}}, {u"xdg-open", {u"http://example.hu"}}};
    EXPECT_EQ(shell->Starts, expected);
  }
  EXPECT_EQ(&Shell(), system);
}

}  // namespace
}  // namespace os
