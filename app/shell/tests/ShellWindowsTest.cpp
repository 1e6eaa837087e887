// The shell's and the maintenance windows against their design in one table, the about box's
// behaviour.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/base/WindowParts.h"
#include "app/shell/AboutBox.h"
#include "app/shell/tests/StartupFixture.h"
#include "platform/os/OsShell.h"

namespace shell::testing {
namespace {
using ui::TTestPlatform;

// Checks the captions, hints and sizes of the shell's windows against a table, then works the
// about box as a user would. The fixture starts the program, which creates the windows, so that
// tests can look them up by class name without showing them. The about box is opened from the main
// menu, and its script on the driver does the clicking; what it caused is read afterwards from the
// driver's windows and boxes or from the shell recorder. The text functions are tested without the
// fixture, since they depend only on their arguments.
class ShellWindows : public StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    Start();
    ShowMain();
  }
};

TEST_F(ShellWindows, WindowsAsDesigned) {
  struct TRow {
    const char16_t* Class;
    const char16_t* Component;  // empty: the window itself
    const char16_t* Caption;
    const char16_t* Hint;
  };
  const TRow rows[] = {
      {u"TForm3", u"", u" Névjegy:", u""},
      {u"TForm3", u"Label1", u"Cinelda V2.0.1.0", u""},
      {u"TForm3", u"Label5", u"E-mail: info@cinelda.hu", u"E-mail küldése a készítőnek !"},
      {u"TForm3", u"Label17", u"Web: www.cinelda.hu", u"Cím behívása böngésző programba !"},
      {u"TForm3", u"Label6", u"Operációs rendszer:", u""},
      {u"TForm3", u"Label7", u"Processzor típusa:", u""},
      {u"TForm3", u"Label8", u"Processzor sebessége:", u""},
      {u"TForm3", u"Label9", u"Fizikai memória:", u""},
      {u"TForm3", u"Label10", u"Memória használatban:", u""},
      {u"TForm3", u"BitBtn1", u"MS Infó", u"Rendszerinformáció megjelenítése !"},
      {u"TForm3", u"BitBtn2", u"Befejezés", u"Befejezés !"},
      {u"TForm4", u"", u"", u""},
      {u"TForm242", u"", u" Mentés készítése az adatállományokról:", u""},
      {u"TForm242", u"Label2", u"Nem megadott.", u""},
      {u"TForm242", u"Label4", u"Nem megadott.", u""},
      {u"TForm242", u"Label8", u"-", u""},
      {u"TForm242", u"BitBtn1", u"Befejezés", u"Befejezés !"},
      {u"TForm242", u"BitBtn2", u"Indul", u"Mentés indítása !"},
      {u"TForm242", u"BitBtn3", u"Alaphelyzet", u"Alaphelyzet visszaállítása !"},
      {u"TForm243", u"", u" Mentett adatállományok visszaállítása:", u""},
      {u"TForm243", u"Label2", u"Nem megadott.", u""},
      {u"TForm243", u"BitBtn1", u"Befejezés", u"Befejezés !"},
      {u"TForm243", u"BitBtn2", u"Indul", u"Visszaállítás indítása !"},
      {u"TForm243", u"BitBtn3", u"Alaphelyzet", u"Alaphelyzet visszaállítása !"},
      {u"TForm244", u"", u" Mentési napló megtekintése:", u""},
      {u"TForm244", u"Label1", u"Napló sorainak száma", u""},
      {u"TForm244", u"BitBtn1", u"Befejezés", u"Befejezés !"},
      {u"TForm247", u"", u"Adatállományok újraindexelése:", u""},
      {u"TForm247", u"Label1", u"Adattáblák száma", u""},
      {u"TForm247", u"Label2", u"35", u""},
      {u"TForm247", u"BitBtn1", u"Befejezés", u"Befejezés !"},
      {u"TForm247", u"BitBtn2", u"Indul", u"Újraindexelési eljárás elindítása !"},
      {u"TForm248", u"", u"Adatállományok helyreállítása:", u""},
      {u"TForm248", u"Label2", u"35", u""},
      {u"TForm248", u"BitBtn2", u"Indul", u"Újraindexelési eljárás elindítása !"},
  };
  for (const TRow& row : rows) {
    // The window is not shown here, so the table holds the texts from before any code that runs on
    // show.
    auto* form = appbase::Find<appbase::TAppForm>(row.Class);
    ASSERT_NE(form, nullptr) << rtl::ToUtf8(row.Class);
    // An empty component name starts with the terminating zero, which selects the form itself. The
    // cast gives null for a component that is missing or is not a control, and the assertion below
    // then names the row.
    const ui::TControl* control = *row.Component ? dynamic_cast<ui::TControl*>(form->FindComponent(row.Component))
                                                 : form;
    ASSERT_NE(control, nullptr) << rtl::ToUtf8(row.Class) << "." << rtl::ToUtf8(row.Component);
    EXPECT_EQ(control->Caption(), row.Caption) << rtl::ToUtf8(row.Class) << "." << rtl::ToUtf8(row.Component);
    EXPECT_EQ(control->Hint(), row.Hint) << rtl::ToUtf8(row.Class) << "." << rtl::ToUtf8(row.Component);
  }
  auto* about = appbase::Find<TForm3>(u"TForm3");
  EXPECT_EQ(about->ClientWidth(), 274);
  EXPECT_EQ(about->ClientHeight(), 379);
  auto* author = appbase::Find<TForm4>(u"TForm4");
  // Without a border the client area is the whole window, which is why ScreenshotTest grabs a
  // picture of the same 145 x 179.
  EXPECT_EQ(author->BorderStyle, ui::bsNone);
  EXPECT_EQ(author->ClientWidth(), 145);
  EXPECT_EQ(author->ClientHeight(), 179);
  EXPECT_EQ(author->Image1->Width(), 128);
  EXPECT_EQ(author->Image1->Height(), 164);
}

TEST_F(ShellWindows, TheAboutBoxMeasuresOnShowAndOpensItsLinksThroughTheShell) {
  // Keeps the two link clicks from launching anything; the starts are only recorded.
  os::TShellRecorder shell;
  auto* about = appbase::Find<TForm3>(u"TForm3");
  Driver.OnWindow(u"Form3", [&](ui::TCustomForm&) {
    EXPECT_EQ(about->Label11->Caption(), OperatingSystemText());
    // The measured values differ from machine to machine, so these checks look just for the fixed
    // parts of each text, its unit or separator.
    EXPECT_NE(about->Label11->Caption().find(u"  ("), String::npos);
    EXPECT_NE(about->Label14->Caption().find(u" KB"), String::npos);
    EXPECT_NE(about->Label15->Caption().find(u" %"), String::npos);
    EXPECT_NE(about->Label13->Caption().find(u" MHz"), String::npos);
    EXPECT_NE(about->Label12->Caption().find(u"  Rev. "), String::npos);
    EXPECT_FALSE(about->BitBtn1->Enabled());
    TTestPlatform::Click(*about->Label5);
    TTestPlatform::Click(*about->Label17);
    // Closes the picture at once; the script must exist before the double click that opens it.
    Driver.OnWindow(u"Form4", [&](ui::TCustomForm& popup) { popup.Close(); });
    TTestPlatform::DblClick(*about->Label2);
    TTestPlatform::Click(*about->BitBtn2);
  });
  // The list already holds the windows shown during the start, so only entries from this position
  // on belong to the menu command.
  const size_t before = Driver.Windows().size();
  Form1->MenuItem(u"Nvjegy1")->Click();
  EXPECT_EQ(std::vector<String>(Driver.Windows().begin() + static_cast<std::ptrdiff_t>(before), Driver.Windows().end()),
            (std::vector<String>{u"Form3", u"Form4"}));
  ASSERT_EQ(shell->Starts.size(), 2u);
  // The order follows the clicks: Label5 gives the mail address, Label17 the web address.
  EXPECT_EQ(shell->Starts[0].Arguments.back(), SMakerMail);
  EXPECT_EQ(shell->Starts[1].Arguments.back(), SMakerWeb);
}

TEST_F(ShellWindows, AnAboutBoxLinkWhoseHandlerCannotStartSaysSo) {
  // The system's service with no handler on the search path: the launch itself fails.
  const char* path = std::getenv("PATH");
  // Copied, because the text getenv() points to may change with the setenv() below; a null pointer
  // must not reach std::string either.
  const std::string saved = path ? path : "";
  // The process number keeps test processes running side by side from sharing, and removing, one
  // directory.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / ("no-handler-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  // Replaces the search path of the whole process with a directory that holds no programs, so
  // xdg-open cannot be found.
  setenv("PATH", empty.c_str(), 1);
  auto* about = appbase::Find<TForm3>(u"TForm3");
  Driver.OnWindow(u"Form3", [&](ui::TCustomForm&) {
    // The failed launch shows its box inside the click on the link, so the answer has to be queued
    // first.
    Driver.AnswerBox(ui::IDOK);
    TTestPlatform::Click(*about->Label17);
    TTestPlatform::Click(*about->BitBtn2);
  });
  Form1->MenuItem(u"Nvjegy1")->Click();
  // Put back ahead of the assertions, as a failing ASSERT leaves the test at once and later tests
  // would inherit the empty path.
  setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove(empty);
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0].Text,
            String(appbase::SOpenFailed) + SMakerWeb + u"\nCannot start \"xdg-open\": No such file or directory");
  EXPECT_EQ(Driver.Boxes()[0].Caption, appbase::SOpenFailedCaption);
}

TEST(AboutBoxTexts, ValuesInTheirTextForms) {
  // The argument is in bytes: dividing by 1024 gives 16318440, grouped in threes by spaces.
  EXPECT_EQ(PhysicalMemoryText(16318440ull * 1024), u"16 318 440 KB");
  // This is 2 to the power of 33, so the number of kilobytes itself, not only that of bytes, needs
  // more than 32 bits.
  EXPECT_EQ(PhysicalMemoryText(8589934592ull * 1024), u"8 589 934 592 KB");  // beyond 32 bits
  EXPECT_EQ(MemoryLoadText(45), u"45 %");
  // Two decimals with a comma whatever the input: 2893.4512 loses its last two digits, and a whole
  // number gets ",00".
  EXPECT_EQ(ProcessorSpeedText(2893.4512), u"2893,45 MHz");
  EXPECT_EQ(ProcessorSpeedText(9000.0), u"9000,00 MHz");  // no wrap at 8589.9 MHz
  EXPECT_EQ(ProcessorTypeText(6, 10), u"6  Rev. 10");
}

}  // namespace
}  // namespace shell::testing
