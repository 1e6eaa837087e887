// Windows over windows, used as a person does under a window manager: a dialog opened from a
// modal window, and a message box from it, stay above the windows that opened them when the
// person clicks the main window; a message box is wide enough for its caption.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <algorithm>
#include <tuple>

#include "app/base/DataModule.h"
#include "app/base/FilterDialog.h"
#include "app/films/FilmAddWindow.h"
#include "app/shell/tests/user/UserFixture.h"

namespace shell::testing {
namespace {
using appbase::DataModule2;
using ui::qt::user::TWindowManager;

// Whether `below` lies under `above` in the X server's stacking order.
bool Below(const std::vector<String>& stacking, const String& below, const String& above) {
  const auto lower = std::find(stacking.begin(), stacking.end(), below);
  const auto upper = std::find(stacking.begin(), stacking.end(), above);
  return lower != stacking.end() && upper != stacking.end() && lower < upper;
}

std::string Names(const std::vector<String>& stacking) {
  std::string text;
  for (const String& name : stacking) text += (text.empty() ? "" : " < ") + rtl::ToUtf8(name);
  return text;
}

TEST_F(UserScenario, ADialogOverAModalWindowKeepsBothAboveTheMainWindowWhenItIsClicked) {
  TWindowManager manager;
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.Gui([] {
      Add(*DataModule2->tbl_F_Data,
          {{u"CIM", u"Casablanca"}, {u"BAR", u"1000"}, {u"AR", u"1200"}, {u"ERT", u"900"}, {u"JATEKI", u"100"}});
    });
    user.Click(u"Form1", u"SpeedButton3");  // the toolbar's "Módosítás"
    user.WaitWindow(u"Form45");
    user.Click(u"Form45", u"SpeedButton1");  // "F": "Film címének módosítása:"
    user.WaitWindow(u"Form46");
    // A click on the main window's free area: the window manager raises the main window, and
    // with it the windows it owns.
    user.ServerClick(user.FreePoint(u"Form1"));
    std::vector<String> stacking = user.Stacking();
    EXPECT_TRUE(Below(stacking, u"Form1", u"Form45")) << Names(stacking);
    EXPECT_TRUE(Below(stacking, u"Form45", u"Form46")) << Names(stacking);
    user.Click(u"Form46", u"BitBtn1");
    user.WaitWindow(u"Form45");

    // A message box of the modify window: a refused post (the running time is required).
    user.Click(u"Form45", EditOf(user, u"Form45", u"JATEKI"));
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Key(Qt::Key_Delete);
    ClickNavigator(user, u"Form45", u"DBNavigator1", QStringLiteral("\u2713"));
    EXPECT_EQ(user.WaitBox(), films::SRunningTimeRequired);
    user.ServerClick(user.FreePoint(u"Form1"));
    stacking = user.Stacking();
    EXPECT_TRUE(Below(stacking, u"Form1", u"Form45")) << Names(stacking);
    EXPECT_TRUE(Below(stacking, u"Form45", u"MessageBox")) << Names(stacking);
    user.AnswerBox(u"OK");
    user.WaitWindow(u"Form45");
    user.Click(u"Form45", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

TEST_F(UserScenario, AMessageBoxIsAsWideAsItsCaptionNeeds) {
  Run([&](TUser& user) {
    user.WaitWindow(u"Form1");
    user.PickMenu(u"Form1", {u"Beállítások", u"Szűrés", u"Filmek"});
    user.WaitWindow(u"Form165");
    // A condition the filter cannot read: its box has a short text under a long caption.
    user.Click(u"Form165", u"RadioButton1");  // "Bekapcsolva"
    user.Click(u"Form165", u"Memo1");
    user.Key(Qt::Key_A, Qt::ControlModifier);
    user.Type(u"CIM = ");
    user.Click(u"Form165", u"BitBtn2");  // "Beállít"
    EXPECT_EQ(user.WaitBox(), appbase::SBadFilter);
    const auto [caption, width, needed] = user.Read<std::tuple<QString, int, int>>([] {
      QWidget* box = QApplication::activeModalWidget();
      // A window manager's title bar shows the caption in a bold font beside its icon and
      // three buttons, each about 24 pixels wide.
      QFont title = QApplication::font("QMdiSubWindowTitleBar");
      title.setBold(true);
      return std::tuple{box->windowTitle(), box->width(), QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 4 * 24};
    });
    EXPECT_EQ(caption.toStdU16String(), appbase::SBadFilterCaption);
    EXPECT_GE(width, needed);
    user.AnswerBox(u"OK");
    user.WaitWindow(u"Form165");
    user.Click(u"Form165", u"BitBtn1");
    user.WaitWindow(u"Form1");
  });
}

}  // namespace
}  // namespace shell::testing
