// Every command of the main menu and every toolbar button, used as a person does on a small
// database (one record in every table a command asks for): the command is picked with the
// mouse, whatever it opens (a window, a box, a report preview, a file dialog) is looked at and
// closed again the way a person closes it, and the main window is the active one again. Each
// window drawn on the way is checked to fit the screen, with its controls on it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <chrono>
#include <set>
#include <thread>

#include "app/base/DataModule.h"
#include "app/shell/MainMenuTable.h"
#include "app/shell/tests/user/UserFixture.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;

// Commands that leave the program (help, the update) or end it are not crawled.
const std::set<String> kNotCrawled = {u"Segtsg1", u"Keress3", u"Programbefejezse1"};

// The paths of captions of the commands under one top-level menu.
std::vector<std::pair<TMenuRow, std::vector<String>>> Commands(const String& top) {
  std::vector<std::pair<TMenuRow, std::vector<String>>> commands;
  std::vector<String> path;
  bool inside = false;
  for (const TMenuRow& row : MainMenuRows()) {
    if (row.Kind == ckSeparator) continue;
    path.resize(static_cast<size_t>(row.Depth));
    path.push_back(row.Caption);
    if (row.Depth == 0) inside = row.Caption == top;
    if (!inside || row.Kind == ckSubmenu || kNotCrawled.count(row.Name)) continue;
    commands.emplace_back(row, path);
  }
  return commands;
}

// What the screen shows on top of the main window, closed the way a person closes it, until
// the main window is the one the user works in again.
void CloseEverythingOpened(TUser& user, const std::string& command) {
  for (int round = 0; round < 12; ++round) {
    user.Settle();
    const std::string top = user.Read<std::string>([&]() -> std::string {
      if (QApplication::activePopupWidget()) return "menu";
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return ui::Screen->ActiveForm() && ui::Screen->ActiveForm()->Name() == u"Form1" ? "main" : "wait";
      if (qobject_cast<QMessageBox*>(modal)) return "box";
      if (qobject_cast<QFileDialog*>(modal)) return "file";
      if (modal->objectName() == QLatin1String("ReportPreview")) return "preview";
      if (qobject_cast<QDialog*>(modal)) return "dialog";
      return "window";
    });
    if (top == "main") return;
    if (top == "menu") {
      user.EscapeMenus();
    } else if (top == "box") {
      // A question is answered "Nem" (nothing is deleted or ended), a message "OK".
      auto offers = [&](const char* text) {
        return user.Read<bool>([text] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (box)
            for (QAbstractButton* b : box->buttons())
              if (b->text() == QString::fromUtf8(text)) return true;
          return false;
        });
      };
      user.AnswerBox(offers("Nem") ? u"Nem" : offers("OK") ? u"OK" : u"Mégse");
    } else if (top == "file" || top == "dialog") {
      user.Key(Qt::Key_Escape);
    } else if (top == "preview") {
      const String title = user.WaitPreview();
      EXPECT_EQ(title.rfind(u"QuickReport", 0), String::npos) << command << ": the preview is titled by its component";
      EXPECT_FALSE(title.empty()) << command;
      user.ClosePreview();
    } else if (top == "window") {
      const String form = user.Read<String>([] { return ui::Screen->ActiveForm() ? ui::Screen->ActiveForm()->Name() : String(); });
      for (const std::string& problem : user.LayoutProblems(form)) ADD_FAILURE() << command << ": " << problem;
      user.CloseWindow(form);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(top == "wait" ? 200 : 50));
  }
  ADD_FAILURE() << command << ": the main window did not come back; windows: " << user.Read<std::string>(ui::qt::user::ShownWindows);
}

class MenuCrawl : public UserScenario, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(MenuCrawl, EveryCommandOpensWhatItShowsAndItClosesAgain) {
  const String top = GetParam();
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillRefusalTables);
    for (const auto& [row, path] : Commands(top)) {
      const std::string command = rtl::ToUtf8(row.Name);
      SCOPED_TRACE(command);
      // A moment for the window system to settle after the last window closed (a person takes longer).
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      user.Settle();
      // The item highlighted by the mouse shows its hint in the status line; then it is clicked.
      user.HoverMenu(u"Form1", path);
      user.WaitUntil(command + "'s hint", [&] { return user.ShownText(u"Form1", u"StatusBar1") == row.Hint; });
      user.PickPopupItem(path.back());
      if (row.Kind == ckSpecial) {
        // Some open nothing (a printer set-up without printers, a log not yet written).
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      } else {
        // A window opens: the command's own, its report's preview, or the box that refuses it.
        const String form = row.Target.substr(1);
        user.WaitUntil(command + " to open its window", [&] {
          QWidget* modal = QApplication::activeModalWidget();
          if (!modal) return false;
          if (qobject_cast<QMessageBox*>(modal) || modal->objectName() == QLatin1String("ReportPreview")) return true;
          ui::TCustomForm* active = ui::Screen->ActiveForm();
          return active && active->Name() == form;
        });
      }
      CloseEverythingOpened(user, command);
      user.WaitWindow(u"Form1");
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuCrawl,
                         ::testing::Values(u"Adatbázis karbantartás", u"Keresés", u"Listázás", u"Beállítások",
                                           u"Statisztika", u"Selejtezés", u"Címtár", u"Archiválás", u"Információ",
                                           u"Vége"),
                         [](const ::testing::TestParamInfo<const char16_t*>& info) {
                           return "Menu" + std::to_string(info.index);
                         });

// The lists whose commands have steps of their own (the crawl only clicks those): each shows
// its report's preview, which closes again.
TEST_F(UserScenario, EveryListWithStepsOfItsOwnIsPreviewedAndClosed) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillRefusalTables);
    for (const char16_t* command : {u"Kzp3", u"eljes6", u"Egyszer7", u"Kzp2", u"eljes7", u"Eltvoltsilista1"}) {
      SCOPED_TRACE(rtl::ToUtf8(command));
      user.PickMenu(u"Form1", MenuPathTo(command));
      const String title = user.WaitPreview();
      EXPECT_EQ(title.rfind(u"QuickReport", 0), String::npos) << rtl::ToUtf8(title);
      user.ClosePreview();
      user.WaitWindow(u"Form1");
    }
  });
}

TEST_F(UserScenario, EveryToolbarButtonOpensItsWindowAndItClosesAgain) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui(FillRefusalTables);
    for (const TToolRow& row : ToolBarRows()) {
      if (row.IsSeparator() || row.SameAs == u"Programbefejezse1") continue;
      const std::string command = rtl::ToUtf8(row.Name);
      SCOPED_TRACE(command);
      // Under the mouse the button shows its hint's short part as its tooltip, the long part
      // in the status line.
      const size_t bar = row.Hint.find(u'|');
      user.Hover(u"Form1", row.Name);
      user.WaitUntil(command + "'s hint", [&] {
        return user.ShownText(u"Form1", u"StatusBar1") == row.Hint.substr(bar + 1);
      });
      EXPECT_EQ(rtl::ToUtf8(user.ShownToolTip(u"Form1", row.Name)), rtl::ToUtf8(row.Hint.substr(0, bar)));
      user.Click(u"Form1", row.Name);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      CloseEverythingOpened(user, command);
      user.WaitWindow(u"Form1");
    }
  });
}

}  // namespace
}  // namespace shell::testing
