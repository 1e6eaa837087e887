// UserDriver: the scenario's thread hands every action and question to the program's thread
// through Qt's queue of posted events, which every loop of the program (the message loop,
// modal windows, boxes, menus) handles in order. Mouse and keys go in as the window system
// would bring them (QTest's window-level events, which Qt routes to the widget under the
// pointer, through modal blocking and popups); the wheel, which QTest lacks, is sent to the
// widget under the pointer and climbs to its parents as Qt's own wheel events do.
#include "platform/ui/qt/testing/UserDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/ui/qt/QtInternal.h"

namespace ui::qt::user {

namespace {

// Plays a person at the program's windows for scripted tests and reports what the screen holds.
// RunAsUser runs the program on the calling thread and the scenario on a second one. The scenario
// looks up widgets with blocking questions (Gui) and injects input with actions that return at
// once (Post). Both travel in one queue, so a question put after an action is answered once that
// action has finished or has entered a nested event loop. Waiting methods poll until a deadline
// and throw EScenarioFailure, which RunAsUser records as a test failure.
std::string Utf8(const String& s) { return rtl::ToUtf8(s); }
std::string Utf8(const QString& s) { return s.toStdString(); }

// A caption as shown, without the accelerator marks.
QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

// Passed around as a plain int. mkHover moves the pointer without pressing a button.
enum TMouseKind { mkClick, mkDoubleClick, mkRightClick, mkHover };

// The time stamp of the input: clicks meant apart lie further apart than a double-click's.
ulong NextStamp(ulong gap) {
  // The counter has no lock, so it must be used on the program's thread, where the posted actions
  // run. Two calls with a gap of 1000 give 2000 and then 3000.
  static ulong stamp = 1000;
  return stamp += gap;
}

// The last mouse buttons and keys and the objects that received them, in order, for a failure's
// message: where an input went when it had no effect.
class TInputJournal : public QObject {
 public:
  // The journal starts recording at the first call, which has to come from the program's thread:
  // Qt ignores an event filter living in another thread than the object it watches. The object is
  // not deleted, so the reference stays valid until the process ends.
  static TInputJournal& Instance() {
    static TInputJournal* journal = [] {
      auto* j = new TInputJournal;
      qApp->installEventFilter(j);
      return j;
    }();
    return *journal;
  }
  // Joins the kept lines, oldest first, or says "none" when nothing was recorded.
  std::string Text() const {
    std::string text;
    for (const std::string& line : FLines) text += (text.empty() ? "" : "; ") + line;
    return text.empty() ? "none" : text;
  }

 protected:
  // Watches the whole application. Each path returns false so that the event goes on to its
  // receiver; returning true would swallow the input being tested. One press can leave several
  // lines, because Qt offers it to the window and then to the widgets in it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const char* kind = nullptr;
    switch (event->type()) {
      case QEvent::MouseButtonPress: kind = "press"; break;
      case QEvent::MouseButtonRelease: kind = "release"; break;
      case QEvent::MouseButtonDblClick: kind = "double"; break;
      case QEvent::KeyPress: kind = "key"; break;
      // Menus shown, hidden and rebuilt: a menu that closed by itself.
      case QEvent::Show:
      case QEvent::Hide:
        // Show and hide events arrive for widgets of many kinds; recording them all would push the
        // input out of the short list.
        if (!qobject_cast<QMenu*>(watched)) return false;
        kind = event->type() == QEvent::Show ? "shown" : "hidden";
        break;
      case QEvent::FocusIn:
        if (!qobject_cast<QWidget*>(watched)) return false;
        kind = "focus";
        break;
      case QEvent::ActionRemoved:
        if (!qobject_cast<QMenuBar*>(watched)) return false;
        // Rebuilding a menu bar removes its actions one by one. A run of such events is folded
        // into the one "rebuilt" line already at the end.
        if (!FLines.empty() && FLines.back().rfind("rebuilt", 0) == 0) return false;
        kind = "rebuilt";
        break;
      default: return false;
    }
    std::string line = std::string(kind) + " " + watched->metaObject()->className();
    if (!watched->objectName().isEmpty()) line += "(" + watched->objectName().toStdString() + ")";
    if (auto* key = dynamic_cast<QKeyEvent*>(event)) line += " " + std::to_string(key->key());
    if (auto* mouse = dynamic_cast<QMouseEvent*>(event)) {
      // The position is relative to the object that received the event, so the same press can show
      // different numbers for a window and for a widget inside it.
      const QPoint at = mouse->position().toPoint();
      line += " " + std::to_string(at.x()) + "," + std::to_string(at.y());
    }
    FLines.push_back(std::move(line));
    // Holds the last 24 lines; the oldest goes first.
    if (FLines.size() > 24) FLines.pop_front();
    return false;
  }

 private:
  std::deque<std::string> FLines;
};

// One mouse event at `at` of a window, delivered as the window system delivers it (without
// handling other events before or after, which would run later actions first).
void MouseEvent(QWindow* window, QPoint at, Qt::MouseButtons buttons, Qt::MouseButton button, QEvent::Type type,
                ulong stamp) {
  // Makes sure the journal is installed before the event is sent, or the first input of a scenario
  // would be absent from it.
  TInputJournal::Instance();
  // `buttons` is what is held down after the event and `button` the one that changed: a left press
  // passes left and left, its release passes none and left, and a move passes none as the changed
  // button.
  qt_handleMouseEvent(window, at, window->mapToGlobal(at), buttons, button, type, Qt::NoModifier,
                      static_cast<int>(stamp));
}

// Sends a mouse action at `local` of `widget` through its window, as the window system does.
void SendMouse(QWidget* widget, QPoint local, int kind) {
  QWidget* top = widget->window();
  QWindow* window = top->windowHandle();
  if (!window) throw EScenarioFailure("the widget's window is not on the screen");
  const QPoint at = widget->mapTo(top, local);
  const ulong stamp = NextStamp(1000);
  // The pointer arrives before the button goes down, so that menus and other widgets that track
  // hovering are up to date when the press comes.
  MouseEvent(window, at, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, stamp);
  const Qt::MouseButton button = kind == mkRightClick ? Qt::RightButton : Qt::LeftButton;
  // A hover makes no press at all, so the loop below does not run for it.
  const int clicks = kind == mkDoubleClick ? 2 : kind == mkHover ? 0 : 1;
  // With a stamp of 5000, a double click is sent at 5001, 5002, 5003 and 5004, close enough for Qt
  // to pair the presses. The next action starts at 6000, too late to be paired with this one.
  for (int i = 0; i < clicks; ++i) {
    // A handler run by the event may destroy the window; QPointer then turns null, where a raw
    // pointer would dangle.
    QPointer<QWindow> alive(window);
    MouseEvent(window, at, button, button, QEvent::MouseButtonPress, stamp + 2 * i + 1);
    if (!alive) return;  // the press closed the window (a menu)
    MouseEvent(window, at, Qt::NoButton, button, QEvent::MouseButtonRelease, stamp + 2 * i + 2);
    if (!alive) return;
  }
}

// A key pressed and released in a window, delivered as the window system delivers it.
void SendKey(QWindow* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  TInputJournal::Instance();
  qt_handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
}

// The window keys go to: an open menu, else the topmost modal window, else the active form's.
QWindow* KeyWindow() {
  QWidget* target = QApplication::activePopupWidget();
  if (!target) target = QApplication::activeModalWidget();
  if (!target)
    if (ui::TCustomForm* form = Screen->ActiveForm())
      if (TQtPeer* peer = QtPeerOf(*form)) target = peer->Widget();
  if (!target) target = QApplication::activeWindow();
  return target ? target->window()->windowHandle() : nullptr;
}

// Qt's own windows shown now whose class is T (boxes, dialogs, previews), topmost last.
template <class T>
T* TopShown(const char* objectName = nullptr) {
  // `objectName` narrows the search to one named window; null accepts any window of the class.
  T* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* t = qobject_cast<T*>(w);
    if (!t || !t->isVisible()) continue;
    if (objectName && t->objectName() != QLatin1String(objectName)) continue;
    found = t;
  }
  // Qt gives no stacking order for its top-level widgets, so among several visible matches the
  // active modal one, which is the one that takes input, overrides the loop's pick.
  if (QWidget* modal = QApplication::activeModalWidget())
    if (auto* t = qobject_cast<T*>(modal); t && (!objectName || t->objectName() == QLatin1String(objectName)))
      found = t;
  return found;
}

// Accelerator marks are dropped on both sides, so "File" finds "&File". Separators are passed
// over, the first match wins, and null means there is none.
QAction* ActionOf(const QList<QAction*>& actions, const String& caption) {
  const QString wanted = Plain(ToQString(caption));
  for (QAction* action : actions)
    if (!action->isSeparator() && Plain(action->text()) == wanted) return action;
  return nullptr;
}

}  // namespace

// ---- reading ----

void TUser::Post(std::function<void()> action) {
  // Returns without waiting for the action. A click that opens a modal window does not come back
  // until that window closes, and it is the scenario that must close it, so waiting for the action
  // here would block both threads.
  QMetaObject::invokeMethod(
      qApp,
      [action = std::move(action)] {
        // An exception must not escape into Qt's event loop. It is recorded as a test failure with
        // the windows shown, and the scenario carries on; it does not see the exception.
        try {
          action();
        } catch (const std::exception& error) {
          ADD_FAILURE() << "a scenario's action failed: " << error.what() << "; windows: " << ShownWindows();
        }
      },
      Qt::QueuedConnection);
}

// Called from the scenario's thread when the program's thread no longer answers. The time printed
// is the wait used by Gui, twice Patience: a Patience of 10 seconds would be reported as 20000 ms.
void TUser::Hang(const std::string& what) {
  std::fprintf(stderr, "FAILED: the program did not answer for %lld ms (%s): it hangs\n",
               static_cast<long long>(2 * Patience.count()), what.c_str());
  std::fflush(stderr);
  // Leaves without running destructors or exit handlers, since a normal exit could wait for the
  // very thread that is stuck. The message is flushed by hand for the same reason.
  std::_Exit(3);
}

// Runs `query` on the program's thread and returns when it is done. What the query throws is
// carried back and thrown again here, in the asking thread. Nested event loops answer too, so a
// question works while a modal window or a menu is open.
void TUser::Gui(const std::function<void()>& query) {
  // A question asked on the program's thread (inside another question) is answered there.
  if (QThread::currentThread() == qApp->thread()) return query();
  // What the two threads share for one question. The mutex guards the flag and the error.
  struct TState {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Error;
  };
  // Owned by the posted call as well as by this frame, so the answering thread can finish its
  // notification even when the asking thread has already woken and left.
  auto state = std::make_shared<TState>();
  // `query` is captured by reference. That holds because this function stays here until the query
  // has run; on a timeout Hang ends the process instead of returning.
  QMetaObject::invokeMethod(
      qApp,
      [state, &query] {
        std::exception_ptr error;
        try {
          query();
        } catch (...) {
          error = std::current_exception();
        }
        // The lock is taken after the query has run, so it is held just long enough to publish the
        // result.
        std::lock_guard<std::mutex> lock(state->Mutex);
        state->Error = error;
        state->Finished = true;
        state->Done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(state->Mutex);
  // The predicate covers both a spurious wake-up and an answer that came before the wait began.
  if (!state->Done.wait_for(lock, 2 * Patience, [&] { return state->Finished; })) Hang("a question to the program");
  if (state->Error) std::rethrow_exception(state->Error);
}

void TUser::WaitUntil(const std::string& what, const std::function<bool()>& done) { WaitUntil(what, done, Patience); }

// `done` is evaluated on the program's thread through a question, so it may touch widgets directly
// and can write to the caller's locals, as the caller is blocked meanwhile.
void TUser::WaitUntil(const std::string& what, const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (Read<bool>(done)) return;
    // The deadline is looked at after the condition, so the condition is tested at least once even
    // with a patience of zero.
    if (std::chrono::steady_clock::now() > deadline)
      throw EScenarioFailure("waited " + std::to_string(patience.count()) + " ms for " + what +
                             "; windows shown: " + Read<std::string>(ShownWindows));
    // The pause between two looks leaves the program time to do its own work.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// An empty question queues behind the actions already posted, so its answer means that they have
// run or are waiting in a nested event loop. It does not wait for timers or for anything the
// program does later.
void TUser::Settle() {
  if (!ProgramEnded) Gui([] {});
}

// Polls the flag that RunAsUser sets once the program has returned. The questions put by a failing
// wait are still answered then, because RunAsUser keeps handling events until the scenario is
// over.
void TUser::WaitProgramEnd() {
  const auto deadline = std::chrono::steady_clock::now() + Patience;
  while (!ProgramEnded) {
    if (std::chrono::steady_clock::now() > deadline)
      throw EScenarioFailure("the program did not end within " + std::to_string(Patience.count()) +
                             " ms; windows shown: " + Read<std::string>(ShownWindows));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- the program's state ----

ui::TCustomForm* TUser::Form(const String& name) {
  // Reads the program's own list of forms, so this and the lookups built on it belong on the
  // program's thread, inside a question or an action.
  for (int i = 0; i < Screen->FormCount(); ++i)
    if (Screen->Forms(i)->Name() == name) return Screen->Forms(i);
  return nullptr;
}

// An empty name or the form's own name stands for the form itself. A component that is not a
// control gives null, as does an unknown name.
ui::TControl* TUser::Control(const String& form, const String& name) {
  ui::TCustomForm* f = Form(form);
  if (!f) return nullptr;
  if (name.empty() || name == form) return f;
  return dynamic_cast<ui::TControl*>(f->FindComponent(name));
}

// Null covers a missing form, a missing control, a control without a peer and a peer without a
// widget, so callers need one check.
QWidget* TUser::WidgetOf(const String& form, const String& control) {
  ui::TControl* c = Control(form, control);
  TQtPeer* peer = c ? QtPeerOf(*c) : nullptr;
  return peer ? peer->Widget() : nullptr;
}

// A label is read from the Qt widget itself; other controls give the text their peer reports. A
// control that is not found gives an empty string.
String TUser::ShownText(const String& form, const String& control) {
  return Read<String>([&] {
    QWidget* w = WidgetOf(form, control);
    if (auto* label = qobject_cast<QLabel*>(w)) return FromQString(label->text());
    ui::TControl* c = Control(form, control);
    TQtPeer* peer = c ? QtPeerOf(*c) : nullptr;
    return peer ? peer->VisibleText() : String();
  });
}

// Reads the tip set on the widget; no pointer movement is needed, and a missing widget gives an
// empty string.
String TUser::ShownToolTip(const String& form, const String& control) {
  return Read<String>([&] {
    QWidget* w = WidgetOf(form, control);
    return w ? FromQString(w->toolTip()) : String();
  });
}

// Collects one readable line per problem and returns an empty list when there is none. A window
// that is missing or hidden also gives an empty list, so wait for the window before asking.
std::vector<std::string> TUser::LayoutProblems(const String& formName) {
  return Read<std::vector<std::string>>([&] {
    std::vector<std::string> problems;
    ui::TCustomForm* form = Form(formName);
    TQtPeer* peer = form ? QtPeerOf(*form) : nullptr;
    QWidget* window = peer ? peer->Widget() : nullptr;
    if (!window || !window->isVisible()) return problems;
    const std::string name = Utf8(formName);
    // The frame geometry includes the title bar and borders of the window manager, so those count
    // towards the size and position checks too.
    const QRect frame = window->frameGeometry();
    if (frame.width() > 1280 || frame.height() > 1024)
      problems.push_back(name + " is " + std::to_string(frame.width()) + " x " + std::to_string(frame.height()) +
                         ", larger than a 1280 x 1024 screen");
    if (QScreen* screen = window->screen(); screen && !screen->geometry().contains(frame))
      problems.push_back(name + " is not wholly on the screen");
    if (QScreen* screen = window->screen(); screen && form->Position == ui::poScreenCenter) {
      // Both centres are rounded to whole pixels, so a distance of up to 2 in either direction
      // still counts as centred.
      const QPoint off = frame.center() - screen->availableGeometry().center();
      if (std::abs(off.x()) > 2 || std::abs(off.y()) > 2)
        problems.push_back(name + " is not centred on the screen");
    }
    // Every shown control of the form, by its parent.
    std::map<const ui::TWinControl*, std::vector<ui::TControl*>> children;
    // Goes over the components the form owns. Grouping them by parent matters because Left and Top
    // are relative to the parent: two controls can be compared by their rectangles just when they
    // share one.
    for (int i = 0; i < form->ComponentCount(); ++i) {
      auto* control = dynamic_cast<ui::TControl*>(form->Components(i));
      if (!control || !control->Showing() || !control->Parent()) continue;
      children[control->Parent()].push_back(control);
    }
    for (const auto& [parent, controls] : children) {
      const QRect inside(0, 0, parent->Width(), parent->Height());
      for (size_t i = 0; i < controls.size(); ++i) {
        ui::TControl* c = controls[i];
        const QRect r(c->Left(), c->Top(), c->Width(), c->Height());
        const std::string what = name + "." + Utf8(c->Name());
        // Controls placed directly on the form are left out of this check; it covers those inside
        // nested containers.
        if (!inside.contains(r) && parent != form)
          problems.push_back(what + " lies outside " + Utf8(parent->Name()));
        // Starting after i compares a pair of siblings once, so an overlap is reported a single
        // time.
        for (size_t j = i + 1; j < controls.size(); ++j) {
          ui::TControl* d = controls[j];
          const QRect other(d->Left(), d->Top(), d->Width(), d->Height());
          // A control lying wholly inside its sibling is accepted. At equal heights, one spanning
          // 0 to 99 and another spanning 90 to 189 are reported.
          if (r.intersects(other) && !r.contains(other) && !other.contains(r))
            problems.push_back(what + " overlaps " + Utf8(d->Name()));
        }
        TQtPeer* cp = QtPeerOf(*c);
        if (auto* label = qobject_cast<QLabel*>(cp ? cp->Widget() : nullptr);
            label && !label->wordWrap() && !label->text().isEmpty() && !label->text().contains(QLatin1Char('\n'))) {
          // Applies to single-line labels without word wrap, whose text would be cut off. Text 95
          // pixels wide with a frame of 1 needs 97, so a label 90 wide is reported.
          const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->frameWidth();
          if (needed > label->width())
            problems.push_back(what + " \"" + Utf8(label->text()) + "\" needs " + std::to_string(needed) +
                               " pixels, has " + std::to_string(label->width()));
        }
      }
    }
    return problems;
  });
}

// Does nothing unless DOZ_SCREENSHOT_DIR names a folder. The folder has to exist already, since
// saving a picture does not create it.
void TUser::SavePicture(const std::vector<String>& formNames, const std::string& fileName) {
  const char* folder = std::getenv("DOZ_SCREENSHOT_DIR");
  if (!folder || !*folder) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last paint reaches the screen
  Settle();
  // The area is the smallest rectangle round the frames of the named windows. It is copied from
  // the screen, so whatever lies over or between those windows is in the picture as well. Names
  // without a widget are passed over, and if none is left the picture counts as not written.
  const bool saved = Read<bool>([&] {
    QRect area;
    for (const String& name : formNames)
      if (QWidget* window = WidgetOf(name, name)) area |= window->frameGeometry();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (area.isEmpty() || !screen) return false;
    const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return picture.save(QString::fromStdString(std::string(folder) + "/" + fileName), "PNG");
  });
  // Recorded as a failure without stopping the scenario.
  if (!saved) ADD_FAILURE() << "the picture " << fileName << " was not written";
}

// Builds the description that failure messages carry, for example: "Main", "Confirm" (box: Delete
// it?); modal: and so on. It reads widgets, so from the scenario it is called through a question.
std::string ShownWindows() {
  std::string list;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (!list.empty()) list += ", ";
    list += "\"" + Utf8(w->windowTitle()) + "\"";
    if (auto* box = qobject_cast<QMessageBox*>(w)) list += " (box: " + Utf8(box->text()) + ")";
  }
  if (list.empty()) list = "none";
  // Where input goes now, and where it went last.
  auto name = [](QObject* o) {
    // Gives the class and, when set, the object name, since many of Qt's inner widgets have no
    // name of their own.
    if (!o) return std::string("none");
    std::string n = o->metaObject()->className();
    if (!o->objectName().isEmpty()) n += "(" + o->objectName().toStdString() + ")";
    return n;
  };
  list += "; modal: " + name(QApplication::activeModalWidget()) + ", mouse grabber: " + name(QWidget::mouseGrabber()) +
          ", keyboard grabber: " + name(QWidget::keyboardGrabber()) + ", focus: " + name(QApplication::focusWidget()) +
          ", buttons down: " + std::to_string(QGuiApplication::mouseButtons().toInt()) +
          ", mirrors running: " + std::to_string(MirrorDepth()) +
          "; last input: " + TInputJournal::Instance().Text();
  return list;
}

// ---- windows ----

bool TUser::IsShown(const String& formName) {
  // Asks for more than Qt's visible flag, which is set before the window system has shown the
  // window; an exposed window is one that can really be drawn.
  return Read<bool>([&] {
    ui::TCustomForm* form = Form(formName);
    TQtPeer* peer = form ? QtPeerOf(*form) : nullptr;
    QWidget* w = peer ? peer->Widget() : nullptr;
    return form && form->Visible() && w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
  });
}

void TUser::WaitWindow(const String& formName) {
  // Written on the program's thread and read here, without a lock: each look is a blocking
  // question, so the two threads do not touch it at the same time.
  std::string missing;  // what the last look did not find, for the failure's message
  try {
    WaitUntil("the window " + Utf8(formName), [&] {
      ui::TCustomForm* form = Form(formName);
      TQtPeer* peer = form ? QtPeerOf(*form) : nullptr;
      QWidget* w = peer ? peer->Widget() : nullptr;
      // Goes from the outermost condition inwards, so the message names the first one that failed.
      missing = !form ? "no such form" : !form->Visible() ? "the form is hidden" : !w ? "no window"
                : !w->isVisible() ? "the window is hidden" : !w->windowHandle() || !w->windowHandle()->isExposed()
                    ? "the window is not exposed" : "";
      if (!missing.empty()) return false;
      // The window the user works in: nothing modal above it.
      QWidget* modal = QApplication::activeModalWidget();
      // Being visible is not enough to receive input. The form must be the active one, and if some
      // window is modal it must be this one.
      ui::TCustomForm* active = Screen->ActiveForm();
      // The second test also catches a form that counts as modal while Qt has no modal window yet;
      // the wait goes on until both agree.
      if (active != form) missing = "the active form is " + (active ? Utf8(active->Name()) : std::string("none"));
      else if (modal ? modal != w : form->Modal())
        missing = "modal above it: " + (modal ? Utf8(modal->windowTitle()) : std::string("none, yet the form is modal"));
      return missing.empty();
    });
  } catch (const EScenarioFailure& failure) {
    // The timeout alone would not tell which condition was unmet, so the last reason is added.
    throw EScenarioFailure(std::string(failure.what()) + " (" + missing + ")");
  }
}

// Gives false for a window that does not exist, too.
bool TUser::IsFrameless(const String& formName) {
  return Read<bool>([&] {
    QWidget* w = WidgetOf(formName, formName);
    return w && w->windowFlags().testFlag(Qt::FramelessWindowHint);
  });
}

// One sign of closing is enough: the form is gone, hidden, without a widget, or its widget is no
// longer visible. A form that was not shown in the first place passes at once.
void TUser::WaitClosed(const String& formName) {
  WaitUntil("the window " + Utf8(formName) + " to close", [&] {
    ui::TCustomForm* form = Form(formName);
    TQtPeer* peer = form ? QtPeerOf(*form) : nullptr;
    return !form || !form->Visible() || !peer || !peer->Widget() || !peer->Widget()->isVisible();
  });
}

void TUser::CloseWindow(const String& formName) {
  // QPointer notices when the window is destroyed between this lookup and the posted call below.
  QPointer<QWidget> window = Read<QWidget*>([&] { return WidgetOf(formName, formName); });
  if (!window) throw EScenarioFailure("no window " + Utf8(formName) + " to close");
  // close() sends a close event that the program may refuse or answer with a question box, so the
  // call returns without waiting; use WaitClosed or WaitBox next.
  Post([window] {
    if (window) window->close();
  });
}

// ---- boxes and dialogs ----

String TUser::WaitBox() {
  // Returns the box's text and leaves the box open; AnswerBox closes it.
  String text;
  WaitUntil("a message box", [&] {
    QMessageBox* box = TopShown<QMessageBox>();
    // A box counts once its window is exposed, so that the picture and the clicks that follow find
    // it on the screen.
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return false;
    text = FromQString(box->text());
    return true;
  });
  return text;
}

// Does not wait for the box to appear, so WaitBox comes first. The caption is compared without
// accelerator marks: "Yes" finds "&Yes".
void TUser::AnswerBox(const String& button) {
  QPointer<QAbstractButton> target = Read<QAbstractButton*>([&]() -> QAbstractButton* {
    QMessageBox* box = TopShown<QMessageBox>();
    if (!box) return nullptr;
    for (QAbstractButton* b : box->buttons())
      if (Plain(b->text()) == Plain(ToQString(button))) return b;
    return nullptr;
  });
  // Thrown in the scenario's thread, which stops the scenario here instead of at a later step that
  // depends on the answer.
  if (!target) throw EScenarioFailure("no button \"" + Utf8(button) + "\" in a shown box; windows: " + Read<std::string>(ShownWindows));
  Post([target] {
    if (target) SendMouse(target, target->rect().center(), mkClick);
  });
  Settle();
}

// The comparison does not stop on a difference, so the box is still answered and the program's
// modal loop can end.
void TUser::ExpectBox(const String& text, const String& button) {
  const String shown = WaitBox();
  EXPECT_EQ(Utf8(shown), Utf8(text));
  AnswerBox(button);
}

// An empty name cancels the dialog with Escape. Otherwise the name is typed into the field and
// confirmed with Return, as a person would do it.
void TUser::AnswerFileDialog(const String& fileName) {
  WaitUntil("a file dialog", [] {
    QFileDialog* dialog = TopShown<QFileDialog>();
    return dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed();
  });
  if (fileName.empty()) {
    Key(Qt::Key_Escape);
    return;
  }
  // Finds the name field by the object name it has in Qt's own file dialog, so the dialog must be
  // drawn by Qt and not by the desktop.
  QPointer<QLineEdit> edit = Read<QLineEdit*>([] {
    QFileDialog* dialog = TopShown<QFileDialog>();
    return dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  });
  if (!edit) throw EScenarioFailure("the file dialog has no file name field");
  Post([edit] {
    if (edit) SendMouse(edit, edit->rect().center(), mkClick);
  });
  // Selects what the field already holds, so that the typed name replaces it instead of being
  // added to it.
  Key(Qt::Key_A, Qt::ControlModifier);
  Type(fileName);
  Key(Qt::Key_Return);
  Settle();
}

// Recognises the preview by its object name and returns its window title, leaving it open for
// ClosePreview.
String TUser::WaitPreview() {
  String title;
  WaitUntil("a report preview", [&] {
    QDialog* preview = TopShown<QDialog>("ReportPreview");
    if (!preview || !preview->windowHandle() || !preview->windowHandle()->isExposed()) return false;
    title = FromQString(preview->windowTitle());
    return true;
  });
  return title;
}

void TUser::ClosePreview() {
  // Looks once without waiting, so the preview has to be open already.
  QPointer<QAbstractButton> close = Read<QAbstractButton*>([] {
    QDialog* preview = TopShown<QDialog>("ReportPreview");
    return preview ? preview->findChild<QAbstractButton*>(QStringLiteral("PreviewClose")) : nullptr;
  });
  if (!close) throw EScenarioFailure("no report preview to close");
  Post([close] {
    if (close) SendMouse(close, close->rect().center(), mkClick);
  });
  Settle();
}

// ---- the mouse ----

void TUser::Mouse(const String& form, const String& control, std::optional<QPoint> at, int kind) {
  // The lookup is made before anything is posted, so that a control that is missing or hidden
  // stops the scenario here. The posted action checks the pointer again, as the widget may be gone
  // by its turn.
  QPointer<QWidget> widget = Read<QWidget*>([&]() -> QWidget* {
    QWidget* w = WidgetOf(form, control);
    return w && w->isVisible() ? w : nullptr;
  });
  if (!widget)
    throw EScenarioFailure("the control " + Utf8(form) + "." + Utf8(control) + " is not on the screen; windows: " +
                           Read<std::string>(ShownWindows));
  Post([widget, at, kind] {
    // `at` is in the widget's coordinates. The default middle is worked out when the action runs,
    // so a resize caused by an earlier action is taken into account.
    if (widget) SendMouse(widget, at.value_or(widget->rect().center()), kind);
  });
}

// Returns before the click is handled. The next question waits behind it in the queue, so a
// separate Settle is seldom needed.
void TUser::Click(const String& form, const String& control, std::optional<QPoint> at) { Mouse(form, control, at, mkClick); }
void TUser::DoubleClick(const String& form, const String& control, std::optional<QPoint> at) {
  Mouse(form, control, at, mkDoubleClick);
}
void TUser::RightClick(const String& form, const String& control, std::optional<QPoint> at) {
  Mouse(form, control, at, mkRightClick);
}
void TUser::Hover(const String& form, const String& control) {
  Mouse(form, control, {}, mkHover);
  // Hovering is followed by a wait, so the effects of the move itself can be read straight away; a
  // tool tip that comes by a timer needs its own wait.
  Settle();
}

// Positive notches scroll down. Qt counts 120 units to a notch with down as negative, so 2 notches
// send -240.
void TUser::Wheel(const String& form, const String& control, int notches) {
  QPointer<QWidget> widget = Read<QWidget*>([&] { return WidgetOf(form, control); });
  if (!widget) throw EScenarioFailure("the control " + Utf8(control) + " is not on the screen");
  Post([widget, notches] {
    if (!widget) return;
    QWidget* top = widget->window();
    const QPoint at = widget->mapTo(top, widget->rect().center());
    // Moves the pointer to the spot first, so that the program's idea of what lies under it
    // matches the wheel event that follows.
    if (QWindow* window = top->windowHandle()) MouseEvent(window, at, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, NextStamp(1000));
    // The middle of the control may be covered by a child such as a viewport; that child gets the
    // event, and the window itself does when no child is there.
    QWidget* under = top->childAt(at);
    if (!under) under = top;
    const QPoint local = under->mapFrom(top, at);
    QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(under, &wheel);
  });
  Settle();
}

namespace {
// A cell's middle in the grid's viewport.
QPoint CellPoint(QTableWidget* table, int row, int column) {
  // The rectangle is in viewport coordinates, which differ from the table's own by its headers and
  // frame. MouseOnCell therefore sends the click to the viewport.
  return table->visualRect(table->model()->index(row, column)).center();
}
}  // namespace

// Rows and columns count from 0 without the headers. Nothing here scrolls, so the cell has to be
// in view already.
void TUser::MouseOnCell(const String& form, const String& grid, int row, int column, int kind) {
  QPointer<QTableWidget> table = Read<QTableWidget*>([&] { return qobject_cast<QTableWidget*>(WidgetOf(form, grid)); });
  if (!table) throw EScenarioFailure("no grid " + Utf8(grid));
  // The cell's place is computed when the action runs, so scrolling done by an earlier action is
  // already reflected.
  Post([table, row, column, kind] {
    if (table) SendMouse(table->viewport(), CellPoint(table, row, column), kind);
  });
}

void TUser::ClickCell(const String& form, const String& grid, int row, int column) {
  MouseOnCell(form, grid, row, column, mkClick);
}
void TUser::DoubleClickCell(const String& form, const String& grid, int row, int column) {
  MouseOnCell(form, grid, row, column, mkDoubleClick);
}
void TUser::RightClickCell(const String& form, const String& grid, int row, int column) {
  MouseOnCell(form, grid, row, column, mkRightClick);
}

// Both points are in the control's coordinates. The whole drag is one posted action, so no other
// queued action comes between its press and its release.
void TUser::Drag(const String& form, const String& control, QPoint from, QPoint to) {
  QPointer<QWidget> widget = Read<QWidget*>([&]() -> QWidget* {
    QWidget* w = WidgetOf(form, control);
    return w && w->isVisible() ? w : nullptr;
  });
  if (!widget) throw EScenarioFailure("the control " + Utf8(form) + "." + Utf8(control) + " is not on the screen");
  Post([widget, from, to] {
    if (!widget) return;
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    if (!window) return;
    // Both ends are turned into window coordinates before the press, so a control that moves while
    // being dragged does not shift the path.
    const QPoint start = widget->mapTo(top, from), end = widget->mapTo(top, to);
    ulong stamp = NextStamp(1000);
    MouseEvent(window, start, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, stamp);
    MouseEvent(window, start, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, ++stamp);
    // Several moves with the button held, 20 ms apart, look like a hand's movement. From x = 0 to
    // x = 100 they stop at 25, 50, 75 and 100.
    for (int step = 1; step <= 4; ++step)
      MouseEvent(window, start + (end - start) * step / 4, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove,
                 stamp += 20);
    MouseEvent(window, end, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, ++stamp);
  });
  Settle();
}

void TUser::DragScrollBarToEnd(const String& form, const String& grid) { DragScrollBar(form, grid, 1.0); }

// `fraction` is the place along the bar's length: 0 for the start, 1 for the end. Values outside
// that range act like the nearer end.
void TUser::DragScrollBar(const String& form, const String& grid, double fraction) {
  // Takes the bar named "RecordScrollBar" inside the grid's widget, not whichever scroll bar Qt
  // may have made for it.
  QPointer<QScrollBar> bar = Read<QScrollBar*>([&]() -> QScrollBar* {
    QWidget* table = WidgetOf(form, grid);
    auto* found = table ? table->findChild<QScrollBar*>(QStringLiteral("RecordScrollBar")) : nullptr;
    return found && found->isVisible() ? found : nullptr;
  });
  if (!bar) throw EScenarioFailure("the grid " + Utf8(grid) + " shows no scroll bar");
  Post([bar, fraction] {
    if (!bar) return;
    // The style works out where the thumb is from these values. They are filled in by hand because
    // the scroll bar's own way of doing it is protected.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    // The press has to hit the thumb: a press elsewhere in the groove would page or jump instead
    // of starting a drag.
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    QWidget* top = bar->window();
    QWindow* window = top->windowHandle();
    QPoint at = bar->mapTo(top, handle.center());
    const QPoint start = at;
    ulong stamp = NextStamp(1000);
    MouseEvent(window, at, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, stamp);
    MouseEvent(window, at, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, ++stamp);
    // The thumb's middle goes to `fraction` of the way its middle can travel along the groove;
    // the start and the end drag on to the bar's first and last pixel.
    const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    // How far the thumb can move: the groove's length less its own. Heights are used, so this is
    // for a vertical bar.
    const int travel = groove.height() - handle.height();
    // With a groove starting at 16 and 200 long and a thumb of 40, travel is 160; a fraction of
    // 0.5 gives 16 + 20 + 80 = 116 for the thumb's middle. Adding 0.5 rounds to the nearest pixel.
    const int y = fraction >= 1   ? bar->height() - 1
                  : fraction <= 0 ? 0
                                  : groove.top() + handle.height() / 2 + static_cast<int>(fraction * travel + 0.5);
    const QPoint end = bar->mapTo(top, QPoint(handle.center().x(), y));
    // Eight even steps; the last one lands exactly on the end, so the release adds no movement.
    for (int step = 1; step <= 8; ++step) {
      at.setY(start.y() + (end.y() - start.y()) * step / 8);
      MouseEvent(window, at, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove, stamp += 20);
    }
    MouseEvent(window, end, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, ++stamp);
  });
  Settle();
}

void TUser::ChooseComboItem(const String& form, const String& combo, const String& item) {
  // The list opens at the arrow on the box's right (an editable box takes a click elsewhere
  // into its text).
  const QPoint arrow = Read<QPoint>([&] {
    // 8 pixels from the right edge at half height falls on the arrow. A missing widget gives a
    // null point, and the click below then reports the missing control.
    QWidget* w = WidgetOf(form, combo);
    return w ? QPoint(w->width() - 8, w->height() / 2) : QPoint();
  });
  Click(form, combo, arrow);
  // Waits for the item and not just for the list, since the program may fill the list as it opens.
  // The text has to match exactly.
  WaitUntil("the list of " + Utf8(combo) + " with \"" + Utf8(item) + "\"", [&] {
    QWidget* popup = QApplication::activePopupWidget();
    auto* view = popup ? popup->findChild<QAbstractItemView*>() : nullptr;
    if (!view || !view->isVisible()) return false;
    return !view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, ToQString(item), 1, Qt::MatchExactly).isEmpty();
  });
  Post([item] {
    // The popup is looked up again because it may have closed or been replaced since the wait; the
    // pointers from the wait are not kept.
    QWidget* popup = QApplication::activePopupWidget();
    auto* view = popup ? popup->findChild<QAbstractItemView*>() : nullptr;
    // Thrown inside a posted action, so it is recorded as a failure by Post and does not stop the
    // scenario.
    if (!view) throw EScenarioFailure("the list closed");
    const QModelIndexList found =
        view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, ToQString(item), 1, Qt::MatchExactly);
    if (found.isEmpty()) throw EScenarioFailure("no item \"" + Utf8(item) + "\" in the list");
    // A long list shows just some of its items. Scrolling first puts the item inside the viewport;
    // its rectangle, taken afterwards, is then a point that can be clicked.
    view->scrollTo(found.front());
    SendMouse(view->viewport(), view->visualRect(found.front()).center(), mkClick);
  });
  Settle();
}

// HoverMenu opens the menus down to the last caption and highlights it; the click then goes to
// that item in the popup shown now. The call returns without waiting, since the item may open a
// modal window.
void TUser::PickMenu(const String& form, const std::vector<String>& path) {
  if (path.empty()) return;
  HoverMenu(form, path);
  Post([caption = path.back()] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* action = menu ? ActionOf(menu->actions(), caption) : nullptr;
    if (!action) throw EScenarioFailure("no menu item \"" + Utf8(caption) + "\"");
    SendMouse(menu, menu->actionGeometry(action).center(), mkClick);
  });
}

// Leaves the last item highlighted and its menu open. For the path "File", "Export", "Text" it
// clicks File, clicks Export and hovers over Text. An empty path does nothing.
void TUser::HoverMenu(const String& form, const std::vector<String>& path) {
  if (path.empty()) return;
  QPointer<QMenuBar> bar = Read<QMenuBar*>([&]() -> QMenuBar* {
    QWidget* window = WidgetOf(form, form);
    return window ? window->findChild<QMenuBar*>() : nullptr;
  });
  if (!bar) throw EScenarioFailure("the window " + Utf8(form) + " has no menu bar");
  // Opens (or, the last, highlights) the path's i-th caption: the title in the menu bar, then
  // each an item of the shown menu holding it; submenus are opened by a click.
  auto use = [&](size_t i) {
    const bool last = i + 1 == path.size();
    if (i == 0) {
      Post([bar, title = path.front()] {
        QAction* action = bar ? ActionOf(bar->actions(), title) : nullptr;
        if (!action) throw EScenarioFailure("no menu \"" + Utf8(title) + "\" in the menu bar");
        // A title without a menu is hovered over, since a click would already trigger it.
        SendMouse(bar, bar->actionGeometry(action).center(), action->menu() ? mkClick : mkHover);
      });
      return;
    }
    Post([caption = path[i], last] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QAction* action = menu ? ActionOf(menu->actions(), caption) : nullptr;
      if (!action) throw EScenarioFailure("no menu item \"" + Utf8(caption) + "\"");
      // The path's last item is not clicked even if it has a submenu, and neither is an item
      // without one, so walking a path triggers no command.
      SendMouse(menu, menu->actionGeometry(action).center(), last || !action->menu() ? mkHover : mkClick);
    });
  };
  auto shows = [&](const String& caption) {
    // Tests the innermost open menu, which is the active popup. While a submenu is still on its
    // way that is its parent, which normally lacks the caption.
    return Read<bool>([&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu && menu->isVisible() && ActionOf(menu->actions(), caption) != nullptr;
    });
  };
  use(0);
  for (size_t i = 1; i < path.size(); ++i) {
    // A submenu that did not open (the click came while the menus were still moving, as a busy
    // machine makes them) is opened again from the menus shown, as a person clicks again.
    for (int attempt = 0; attempt < 4 && !shows(path[i]); ++attempt) {
      // One attempt gives the submenu 3 seconds to appear before the menus are closed and opened
      // again. Up to four attempts are made for each level.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!shows(path[i]) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (shows(path[i])) break;
      // Begins from no open menu at all: a click on the title of a menu that is already open would
      // close it.
      EscapeMenus();
      for (size_t j = 0; j < i; ++j) {
        use(j);
        // Waits between the levels being reopened so that the next click finds its menu. The last
        // level is left out here because the enclosing loop looks for it.
        if (j + 1 < i)
          for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
               !shows(path[j + 1]) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    try {
      // The deciding check: if the attempts did not help, this wait runs out and the failure is
      // thrown with what the screen held.
      WaitUntil("the menu holding \"" + Utf8(path[i]) + "\"", [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible() && ActionOf(menu->actions(), path[i]) != nullptr;
      });
    } catch (const EScenarioFailure& failure) {
      // What the screen held instead, for the failure's message.
      const std::string seen = Read<std::string>([&] {
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* active = QApplication::activeWindow();
        QAction* title = bar ? ActionOf(bar->actions(), path.front()) : nullptr;
        const QRect at = title ? bar->actionGeometry(title) : QRect();
        return std::string("popup: ") + (popup ? popup->metaObject()->className() : "none") +
               ", active window: " + (active ? Utf8(active->windowTitle()) : std::string("none")) +
               ", the title at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " " +
               std::to_string(at.width()) + "x" + std::to_string(at.height()) + " of a bar " +
               std::to_string(bar ? bar->width() : 0) + " wide";
      });
      throw EScenarioFailure(std::string(failure.what()) + " (" + seen + ")");
    }
    // The caption is on the screen now, so it can be opened or, if it is the last, highlighted.
    use(i);
  }
  Settle();
}

// For a context menu that something else has opened, such as a right click; it waits for the menu
// holding the caption and clicks the item. It does not open submenus.
void TUser::PickPopupItem(const String& caption) {
  WaitUntil("a context menu with \"" + Utf8(caption) + "\"", [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() && ActionOf(menu->actions(), caption) != nullptr;
  });
  Post([caption] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* action = menu ? ActionOf(menu->actions(), caption) : nullptr;
    if (!action) throw EScenarioFailure("no context menu item \"" + Utf8(caption) + "\"");
    SendMouse(menu, menu->actionGeometry(action).center(), mkClick);
  });
}

void TUser::EscapeMenus() {
  // Escape closes the innermost popup, so nested menus take one round each. The limit of 8 keeps a
  // popup that ignores Escape from holding the scenario here for good.
  for (int i = 0; i < 8 && Read<bool>([] { return QApplication::activePopupWidget() != nullptr; }); ++i) {
    Key(Qt::Key_Escape);
    Settle();
  }
}

// ---- the keyboard ----

void TUser::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  Post([key, modifiers] {
    // The window is chosen when the action runs, not when it is posted, so a key sent after a
    // click goes to the window which that click opened.
    QWindow* window = KeyWindow();
    if (!window) throw EScenarioFailure("no window takes keys");
    // These keys carry the control character a window system would deliver with them; other keys
    // sent this way have no text and insert nothing.
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r")
                         : key == Qt::Key_Escape ? QStringLiteral("\x1b")
                         : key == Qt::Key_Backspace ? QStringLiteral("\b")
                         : key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
    SendKey(window, key, modifiers, text);
  });
}

void TUser::Type(const String& text) {
  Post([text] {
    // The window is looked up for each character, as one of them may open or close a window. The
    // whole text is one action, so other posted input does not mix with it.
    for (char16_t c : text) {
      QWindow* window = KeyWindow();
      if (!window) throw EScenarioFailure("no window takes keys");
      const QChar ch(c);
      // Letters carry their key code where Qt has one (Latin-1), others only their text.
      const QChar upper = ch.toUpper();
      // Qt's codes for these keys equal the capital letter's code: "a" is sent as 0x41, while a
      // Cyrillic letter, above 0xFF, goes as an unknown key with its text.
      const Qt::Key key = upper.unicode() < 0x100 && upper.unicode() >= 0x20 ? static_cast<Qt::Key>(upper.unicode())
                                                                             : Qt::Key_unknown;
      // No Shift is sent for capitals; the text itself holds the case.
      SendKey(window, key, Qt::NoModifier, QString(ch));
    }
  });
}

// ---- the X server and its window manager ----

namespace {

// A connection of the scenario's own to the X server (the program's is Qt's): fake input and
// the window manager's properties go through it, from any thread.
class TXConnection {
 public:
  // Null arguments take the display from the DISPLAY variable. The root window is that of the
  // server's first screen.
  TXConnection() : FConnection(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(FConnection)) throw EScenarioFailure("no connection to the X server");
    Root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
  }
  ~TXConnection() { xcb_disconnect(FConnection); }
  // Copying is ruled out because the destructor closes the connection, and two owners would close
  // it twice.
  TXConnection(const TXConnection&) = delete;
  TXConnection& operator=(const TXConnection&) = delete;
  xcb_connection_t* operator*() const { return FConnection; }
  // Turns a name into the server's number for it. The 0 argument lets the server create an atom
  // that does not exist yet. xcb hands out replies allocated with malloc, so they are released
  // with free.
  xcb_atom_t Atom(const char* name) const {
    std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> reply(
        xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  // The root window's property of window ids (empty when it has none).
  std::vector<xcb_window_t> Windows(const char* property) const {
    // The length is counted in 32-bit units, so up to 4096 window ids are read.
    std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> reply(
        xcb_get_property_reply(FConnection,
                               xcb_get_property(FConnection, 0, Root, Atom(property), XCB_ATOM_WINDOW, 0, 4096),
                               nullptr),
        std::free);
    std::vector<xcb_window_t> windows;
    // An absent property comes back with format 0, and ids are stored as 32-bit values, so another
    // format means that there is nothing to read.
    if (!reply || reply->format != 32) return windows;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The value's length is in bytes: 12 bytes are 3 windows. The ids are copied before the reply
    // that holds them is released.
    windows.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
    return windows;
  }
  // Waits until the server has handled every request sent so far.
  void Sync() const { std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }
  xcb_window_t Root = 0;

 private:
  xcb_connection_t* FConnection;
};

}  // namespace

// Starts openbox as a child process and returns once it manages the screen. The object owns that
// process, and its destructor ends it.
TWindowManager::TWindowManager() {
  const pid_t pid = fork();
  if (pid < 0) throw EScenarioFailure("the window manager could not be started");
  if (pid == 0) {
    // Returns just when the program could not be started; otherwise the child has become openbox.
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    // The child is a copy of the test process, so it must leave without running that process's
    // exit handlers. 127 is the shell's usual code for a command not found.
    std::_Exit(127);
  }
  FPid = pid;
  // It has taken the screen once it names its check window on the root.
  TXConnection x;
  // Up to 300 looks 50 ms apart, about 15 seconds.
  for (int i = 0; i < 300; ++i) {
    if (!x.Windows("_NET_SUPPORTING_WM_CHECK").empty()) return;
    int status = 0;
    // Looks without blocking whether the child has ended, so that a failed start is reported at
    // once instead of after the full wait.
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // The process has been collected and its number may be used again, so it must not be
      // signalled later.
      FPid = -1;
      throw EScenarioFailure("the window manager (openbox) ended at its start; is it installed?");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw EScenarioFailure("the window manager did not take the screen");
}

// Waits after the signal, so that the process is collected and has left the screen before a
// following window manager starts.
TWindowManager::~TWindowManager() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  int status = 0;
  waitpid(FPid, &status, 0);
}

// `global` is in screen coordinates. The click enters at the X server, so the window manager sees
// it too and can raise or focus windows, which input given straight to Qt does not reach.
void TUser::ServerClick(QPoint global) {
  Settle();
  TXConnection x;
  // The 0 after the event type makes the coordinates absolute. The press and release that follow
  // carry none and happen where the pointer now is; 1 is the left button.
  xcb_test_fake_input(*x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.Root, static_cast<int16_t>(global.x()),
                      static_cast<int16_t>(global.y()), 0);
  xcb_test_fake_input(*x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(*x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // Requests are buffered on this side; the round trip makes sure the server has taken them before
  // the connection closes.
  x.Sync();
  // The window manager and the program answer the click on their own time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Settle();
}

// Finds a screen point of the form that no other visible window of this program covers, for
// ServerClick. Stacking is not considered: a window lying below this one also counts as covering
// it.
QPoint TUser::FreePoint(const String& formName) {
  const std::optional<QPoint> point = Read<std::optional<QPoint>>([&]() -> std::optional<QPoint> {
    ui::TCustomForm* form = Form(formName);
    TQtPeer* peer = form ? QtPeerOf(*form) : nullptr;
    QWidget* window = peer ? peer->Widget() : nullptr;
    if (!window || !window->isVisible()) return std::nullopt;
    // The area inside the window's frame, so a point found here does not fall on the title bar.
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    std::vector<QRect> covered;
    for (QWidget* other : QApplication::topLevelWidgets())
      if (other != window && other->isVisible()) covered.push_back(other->frameGeometry());
    // Tries points 16 pixels apart, 8 in from the edges, from the bottom row upwards. A window
    // whose rows run from 0 to 299 is tried at 291, then 275, and so on.
    for (int y = area.bottom() - 8; y > area.top(); y -= 16)
      for (int x = area.left() + 8; x < area.right(); x += 16) {
        const QPoint at(x, y);
        if (std::none_of(covered.begin(), covered.end(), [&](const QRect& r) { return r.contains(at); })) return at;
      }
    return std::nullopt;
  });
  if (!point) throw EScenarioFailure("no free point of " + Utf8(formName) + " on the screen");
  return *point;
}

// Lists the program's visible windows from bottom to top, as the window manager keeps them on the
// root window. It needs a running window manager; without one the property is missing and the
// result is empty.
std::vector<String> TUser::Stacking() {
  TXConnection x;
  // Read on the scenario's own connection before the question, so the program's thread is not held
  // up by the server.
  const std::vector<xcb_window_t> order = x.Windows("_NET_CLIENT_LIST_STACKING");
  return Read<std::vector<String>>([&] {
    std::map<xcb_window_t, String> names;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->internalWinId()) {
        // Windows that belong to no form, such as boxes, are listed under their Qt object name.
        String name = FromQString(window->objectName());
        for (int i = 0; i < Screen->FormCount(); ++i)
          if (TQtPeer* peer = QtPeerOf(*Screen->Forms(i)); peer && peer->Widget() == window) name = Screen->Forms(i)->Name();
        names[static_cast<xcb_window_t>(window->internalWinId())] = name;
      }
    std::vector<String> stacking;
    // The server's list decides the order. Windows of other programs have no entry in the map and
    // are left out.
    for (xcb_window_t id : order)
      if (auto found = names.find(id); found != names.end()) stacking.push_back(found->second);
    return stacking;
  });
}

// ---- running ----

void RunAsUser(const std::function<int()>& program, const std::function<void(TUser&)>& scenario) {
  // To be called on the thread that owns the Qt application object, which must exist already: the
  // scenario may post to it before the program's loop runs, and those events then wait in the
  // queue.
  TUser user;
  std::atomic<bool> scenarioDone{false};
  // Exceptions are caught inside the thread, since one leaving it would end the whole process.
  std::thread actor([&] {
    try {
      scenario(user);
    } catch (const EScenarioFailure& failure) {
      ADD_FAILURE() << failure.what();
      // The screen as it was, where DOZ_FAILURE_PICTURE names a file for it.
      if (const char* file = std::getenv("DOZ_FAILURE_PICTURE"); file && *file && !user.ProgramEnded)
        user.Gui([file] {
          if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(QString::fromUtf8(file), "PNG");
        });
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the scenario stopped: " << error.what();
    }
    // A program still running at the end of its scenario ends as SIGTERM ends it.
    QMetaObject::invokeMethod(qApp, [] { Application->Terminate(); }, Qt::QueuedConnection);
    // Set last, after the request to terminate is queued, because the other thread stops answering
    // questions once it sees this.
    scenarioDone = true;
  });
  // Runs on this thread until the program's own loop ends, either by the scenario's doing or by
  // the request queued above.
  user.ExitCode = program();
  // The exit code is stored before the flag, so a scenario that returns from WaitProgramEnd finds
  // it in place.
  user.ProgramEnded = true;
  // The scenario may still be asking; the loop answers it until it ends.
  while (!scenarioDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Joined after the loop above has seen the scenario finish; joining earlier would block this
  // thread while the scenario still waits for it to answer.
  actor.join();
  // Handles what the scenario queued just before it ended, such as the request to terminate, so
  // that it does not reach a program run later in the same process.
  QCoreApplication::processEvents();
}

}  // namespace ui::qt::user
