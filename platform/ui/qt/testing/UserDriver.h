// UserDriver: tests that use the program as a person does. The program runs as it does for a
// user, in Qt's own event loop (modal windows and boxes in their real nested loops, no modal
// driver), and a scenario acts on it from a thread of its own, only through input events that
// Qt delivers to the widget under the pointer or to the focused one: clicks, double-clicks,
// right-clicks and menu picks, the wheel, hovering, keys and typed text. What the scenario
// checks it reads from the model and the widgets on the program's thread.
//   RunAsUser(shell::RunProgram, [](TUser& user) {
//     user.WaitWindow(u"Form1");
//     user.PickMenu(u"Form1", {u"Archiválás"});
//     user.WaitWindow(u"Form241");
//     user.Click(u"Form241", u"BitBtn2");
//     EXPECT_EQ(user.WaitBox(), u"Biztosan ...?");
//     user.AnswerBox(u"Igen");
//   });
// Each action is handed to the program's thread and the scenario goes on at once: an action
// that opens a modal window returns only when that window closes, which the scenario does next.
// A wait that the program does not answer within its time (a hang) fails the test and ends
// the process with what was on the screen. Test-only.
#pragma once
#include <QPoint>
#include <Qt>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/RtlString.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"

class QWidget;

namespace ui::qt::user {
using rtl::String;

// A scenario step that could not be done (a window that did not open, a control not shown):
// it ends the scenario and fails the test.
class EScenarioFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TUser {
 public:
  // How long a wait lasts before it fails; Gui calls give the program this long to answer.
  // The program's start (the data module and every window made) takes most of it: under
  // ASan on a machine busy with other tests it has taken over 30 s.
  std::chrono::milliseconds Patience{90000};

  // ---- reading (runs on the program's thread and waits for the answer) ----
  void Gui(const std::function<void()>& query);
  template <class T>
  T Read(const std::function<T()>& query) {
    T value{};
    Gui([&] { value = query(); });
    return value;
  }
  // Waits until `done` (run on the program's thread) answers true.
  void WaitUntil(const std::string& what, const std::function<bool()>& done);
  void WaitUntil(const std::string& what, const std::function<bool()>& done, std::chrono::milliseconds patience);
  // Waits until the program has handled everything handed to it so far.
  void Settle();

  // ---- windows ----
  // Waits until the form of that name is shown on the screen and is the window the user works in.
  void WaitWindow(const String& formName);
  // True when the form's window is drawn without a frame.
  bool IsFrameless(const String& formName);
  // Waits until it is gone from the screen.
  void WaitClosed(const String& formName);
  bool IsShown(const String& formName);
  // The window manager's close (the title bar's button, Alt+F4).
  void CloseWindow(const String& formName);

  // ---- boxes and dialogs (Qt's own windows) ----
  // Waits for a message box and answers its text.
  String WaitBox();
  // Clicks the button of the shown message box with that text ("Igen", "Nem", "OK", ...).
  void AnswerBox(const String& button);
  // Waits for a box, expects its text, answers it.
  void ExpectBox(const String& text, const String& button);
  // The shown file dialog: types the file name and presses Enter; an empty name cancels it
  // with Escape.
  void AnswerFileDialog(const String& fileName);
  // Waits for a report preview (answers its caption), and closes it with its close button.
  String WaitPreview();
  void ClosePreview();

  // ---- the mouse ----
  // On a control of a form; `at` is a point in the control (its middle when not given).
  void Click(const String& form, const String& control, std::optional<QPoint> at = {});
  void DoubleClick(const String& form, const String& control, std::optional<QPoint> at = {});
  void RightClick(const String& form, const String& control, std::optional<QPoint> at = {});
  void Hover(const String& form, const String& control);
  // Turns the wheel over the control by `notches` (positive: towards the user, down the list).
  void Wheel(const String& form, const String& control, int notches);
  // A grid's cell (row and column of the rows shown, title row not counted).
  void ClickCell(const String& form, const String& grid, int row, int column);
  void DoubleClickCell(const String& form, const String& grid, int row, int column);
  void RightClickCell(const String& form, const String& grid, int row, int column);
  // Presses the left button at `from` of a control, moves it held to `to` and releases it there.
  void Drag(const String& form, const String& control, QPoint from, QPoint to);
  // Drags the grid's scroll bar (the dataset's) to its end.
  void DragScrollBarToEnd(const String& form, const String& grid);
  // Drags the thumb of the grid's scroll bar by its middle to `fraction` (0: the top, 1: the end)
  // of the way it can travel.
  void DragScrollBar(const String& form, const String& grid, double fraction);
  // Opens a combo box's list with a click and clicks its item with that text.
  void ChooseComboItem(const String& form, const String& combo, const String& item);
  // Picks an item of the main menu bar of a form: the path of captions, each opened in turn.
  void PickMenu(const String& form, const std::vector<String>& path);
  // Picks an item of the popped-up (context) menu by its caption; waits for the menu.
  void PickPopupItem(const String& caption);
  // Hovers an item of the form's menu bar path (the last one is highlighted, not clicked).
  void HoverMenu(const String& form, const std::vector<String>& path);
  // Closes open menus with Escape.
  void EscapeMenus();

  // ---- the keyboard (to the focused widget of the active window) ----
  void Type(const String& text);
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  // ---- the X server and its window manager (see TWindowManager) ----
  // A left click that the X server itself delivers at a point of the screen, so that the
  // window manager sees it first (and raises the window clicked, as it does for a person).
  void ServerClick(QPoint global);
  // A point of a form's window, on the screen, that no other shown window of the program
  // covers; fails when there is none.
  QPoint FreePoint(const String& formName);
  // The program's shown windows in the X server's stacking order, bottom first, as the window
  // manager reports it: forms by name, Qt's own windows by their object name ("MessageBox").
  std::vector<String> Stacking();

  // ---- how a window is drawn ----
  // What is wrong with the drawn window of a form: the window larger than a 1280 x 1024
  // screen or off it, a control outside its parent, two sibling controls overlapping, a label
  // whose caption does not fit its width in the drawn font. Empty when nothing is.
  std::vector<std::string> LayoutProblems(const String& formName);

  // Writes the drawn window of a form (with what is open above it in its area: menus, lists)
  // as a PNG into the folder DOZ_SCREENSHOT_DIR names; does nothing when it names none.
  // With several forms, the picture covers all of their windows.
  void SavePicture(const std::vector<String>& formNames, const std::string& fileName);

  // ---- the program's end ----
  // Waits until the program has ended (its run returned); fails after the patience.
  void WaitProgramEnd();
  std::atomic<bool> ProgramEnded{false};
  std::atomic<int> ExitCode{-1};

  // ---- the program's state ----
  ui::TCustomForm* Form(const String& name);  // program thread only
  ui::TControl* Control(const String& form, const String& name);  // program thread only
  QWidget* WidgetOf(const String& form, const String& control);  // program thread only
  // The status line's text of the main window's status bar as shown.
  String ShownText(const String& form, const String& control);
  // The tooltip the control's widget shows.
  String ShownToolTip(const String& form, const String& control);

 private:
  friend void RunAsUser(const std::function<int()>&, const std::function<void(TUser&)>&);
  // Hands `action` to the program's thread without waiting for it.
  void Post(std::function<void()> action);
  // Runs a mouse action at a control's point on the program's thread (posted).
  void Mouse(const String& form, const String& control, std::optional<QPoint> at, int kind);
  void MouseOnCell(const String& form, const String& grid, int row, int column, int kind);
  [[noreturn]] void Hang(const std::string& what);
};

// A window manager (openbox) on the test's X server, for what only one does: framing the
// windows, stacking them, raising the one a person clicks and keeping owned windows above their
// owners. Start it before the program; it ends with this object.
class TWindowManager {
 public:
  TWindowManager();  // throws EScenarioFailure when it does not take the screen
  ~TWindowManager();
  TWindowManager(const TWindowManager&) = delete;
  TWindowManager& operator=(const TWindowManager&) = delete;

 private:
  int FPid = -1;
};

// Runs `program` on this (the Qt application's) thread and `scenario` on a thread of its own.
// When the scenario ends and the program still runs, the program is ended as SIGTERM ends it.
// Failures of the scenario (EScenarioFailure, exceptions) fail the running test.
void RunAsUser(const std::function<int()>& program, const std::function<void(TUser&)>& scenario);

// The names of the windows shown now, topmost last (for failure messages).
std::string ShownWindows();

}  // namespace ui::qt::user
