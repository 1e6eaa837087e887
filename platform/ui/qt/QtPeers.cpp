// QtPeers: the peer itself (what it mirrors and when), the input filter through which clicks
// and keys reach the model's entry points, and the windows with their menu bars. Widgets never
// change their own state from input: keys typed into an edit go to the model, which answers
// with the text the peer shows. The widgets of the controls are made in QtControls.
#include <cxxabi.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <typeinfo>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"

namespace ui::qt {

void SetBackground(QWidget* widget, TColor color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

String JoinTexts(const std::vector<String>& parts) {
  String s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? u"|" : u"") + parts[i];
  return s;
}

namespace {

std::set<TQtPeer*>& FormPeers() {
  static std::set<TQtPeer*> peers;
  return peers;
}


uint16_t VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default:
      if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
      return 0;
  }
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  return shift;
}

Qt::CursorShape CursorShape(TCursor cursor) {
  switch (cursor) {
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crNone: return Qt::BlankCursor;
    default: return Qt::ArrowCursor;
  }
}


// Where the last context menu was asked for: the popup menu opens there.
std::optional<QPoint>& PopupPlace() {
  static std::optional<QPoint> place;
  return place;
}

// Feeds keys, clicks, hovering and context menus of one widget to its control.
class TInputFilter : public QObject {
 public:
  TInputFilter(QObject* parent, TQtPeer& peer, bool ownsMouse, std::function<int(QPoint)> textPosition = {})
      : QObject(parent), FPeer(peer), FOwnsMouse(ownsMouse), FTextPosition(std::move(textPosition)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* control = dynamic_cast<TControl*>(&FPeer.Component());
    if (!control) return QObject::eventFilter(watched, event);
    auto* win = dynamic_cast<TWinControl*>(control);
    if (auto* edit = dynamic_cast<TCustomEdit*>(control); edit && FTextPosition && Selects(*edit, event))
      return true;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (win) {
          Key(*win, *static_cast<QKeyEvent*>(event));
          return true;
        }
        break;
      case QEvent::ShortcutOverride:
        if (win) {
          event->accept();  // every key goes to the model, none becomes a widget shortcut
          return true;
        }
        break;
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
        if (FOwnsMouse) {
          FPeer.Input([control] { control->UserClick(); });
          return true;
        }
        if (win && !win->Focused()) FPeer.Input([win] { win->UserFocus(); });
        break;
      case QEvent::MouseButtonDblClick:
        FPeer.Input([control] { control->UserDblClick(); });
        return FOwnsMouse;
      case QEvent::Enter:
        FPeer.Input([control] { control->UserHover(); });
        break;
      case QEvent::ContextMenu:
        PopupPlace() = static_cast<QContextMenuEvent*>(event)->globalPos();
        FPeer.Input([control] { control->UserContextMenu(); });
        return true;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The mouse in a text box selects in the model: a press in the focused box puts the caret
  // there (Shift: the selection reaches there), a press in another box gives it the focus, and
  // moving with the button held selects from where the press was. The widget never changes
  // its own text or selection (the middle button's paste of the X selection is refused too).
  bool Selects(TCustomEdit& edit, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
      return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::MiddleButton) return true;
    // A double-click selects the word under the mouse (and fires the box's double-click), a
    // third press soon after it at the same place the line, as a desktop edit box does.
    if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
      const int at = FTextPosition(mouse->position().toPoint());
      FDragFrom.reset();
      FDoubleClick.start();
      FDoubleClickAt = mouse->position().toPoint();
      FPeer.Input([&edit, at] {
        edit.UserSelectWord(at);
        edit.UserDblClick();
      });
      return true;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && FDoubleClick.isValid() &&
        FDoubleClick.elapsed() < QApplication::doubleClickInterval() &&
        (mouse->position().toPoint() - FDoubleClickAt).manhattanLength() <= QApplication::startDragDistance()) {
      FDoubleClick.invalidate();
      const int at = FTextPosition(mouse->position().toPoint());
      FPeer.Input([&edit, at] { edit.UserSelectLine(at); });
      return true;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
      FDoubleClick.invalidate();
      const int at = FTextPosition(mouse->position().toPoint());
      FDragFrom = at;
      if (!edit.Focused()) {
        FPeer.Input([&edit] { edit.UserClick(); });
      } else {
        const bool extend = mouse->modifiers() & Qt::ShiftModifier;
        if (extend) FDragFrom = edit.SelAnchor();
        FPeer.Input([&edit, at, from = *FDragFrom] {
          edit.UserClick();
          edit.UserSelect(from, at);
        });
      }
      return true;
    }
    if (type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
      // Held after a double-click the button drags nothing: the word stays selected.
      if (!FDragFrom) return true;
      const int at = FTextPosition(mouse->position().toPoint());
      FPeer.Input([&edit, at, from = *FDragFrom] { edit.UserSelect(from, at); });
      return true;
    }
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
      FDragFrom.reset();
      return true;
    }
    return false;
  }

  void Key(TWinControl& control, QKeyEvent& key) {
    const uint16_t vk = VirtualKey(key.key());
    const TShiftState shift = ShiftOf(key.modifiers());
    // A letter with Ctrl is a command (Ctrl+A, Ctrl+C, ...): its key goes down, nothing is typed.
    const uint16_t letter =
        key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z ? static_cast<uint16_t>('A' + (key.key() - Qt::Key_A)) : 0;
    FPeer.Input([&control, vk, letter, shift, text = key.text().toStdU16String()] {
      if (!control.Focused()) control.UserFocus();
      if (vk == VK_TAB) {
        if (TCustomForm* form = control.Form()) form->SelectNext(&control, !(shift & ssShift), true);
        return;
      }
      if (vk) {
        control.UserKeyDown(vk, shift);
        if (vk == VK_RETURN) control.UserKeyPress(u'\r');
        if (vk == VK_BACK) control.UserKeyPress(u'\b');
        if (vk == VK_ESCAPE) control.UserKeyPress(u'\x1b');
        return;
      }
      if (shift & ssCtrl) {
        if (letter) control.UserKeyDown(letter, shift);
        return;
      }
      for (char16_t c : text)
        if (!IsControlChar(c)) control.UserKeyPress(c);
    });
  }

  TQtPeer& FPeer;
  bool FOwnsMouse;
  std::function<int(QPoint)> FTextPosition;
  std::optional<int> FDragFrom;  // where the left button went down, while it is held
  QElapsedTimer FDoubleClick;     // since the last double-click, for a third click
  QPoint FDoubleClickAt;
};

}  // namespace

void FilterInput(TQtPeer& peer, QWidget* widget, bool ownsMouse) {
  widget->installEventFilter(new TInputFilter(widget, peer, ownsMouse));
}

void FilterTextInput(TQtPeer& peer, QWidget* widget, std::function<int(QPoint)> textPosition) {
  widget->setAcceptDrops(false);  // a drop would change the text behind the model's back
  widget->installEventFilter(new TInputFilter(widget, peer, true, std::move(textPosition)));
}

namespace {

// ---- forms ----

class TFormWindow : public QWidget {
 public:
  TFormWindow(TQtPeer& peer, TCustomForm& form) : FPeer(peer), FForm(form) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MenuBar = new QMenuBar(this);
    MenuBar->setVisible(false);
    layout->addWidget(MenuBar);
    Scroll = new QScrollArea(this);
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setWidgetResizable(false);
    ClientArea = new QWidget;
    Scroll->setWidget(ClientArea);
    layout->addWidget(Scroll);
  }
  QMenuBar* MenuBar;
  QScrollArea* Scroll;
  QWidget* ClientArea;
  bool MenuBuilt = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the model decides: its close handlers may refuse
    FPeer.Input([this] { FForm.Close(); });
  }

 private:
  TQtPeer& FPeer;
  TCustomForm& FForm;
};

// An item highlighted by the mouse or the keyboard shows its hint (submenus and menu bar
// titles included).
void ShowHintWhenHighlighted(TQtPeer& peer, QAction* action, TMenuItem* item) {
  QObject::connect(action, &QAction::hovered, [&peer, item] { peer.Input([item] { item->UserHighlight(); }); });
}

void AddMenuItems(TQtPeer& peer, QMenu* menu, TMenuItem& parent) {
  for (int i = 0; i < parent.Count(); ++i) {
    TMenuItem* item = parent.Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      menu->addSeparator();
    } else if (item->Count() > 0) {
      QMenu* sub = menu->addMenu(ToQString(item->Caption()));
      sub->setEnabled(item->Enabled());
      ShowHintWhenHighlighted(peer, sub->menuAction(), item);
      AddMenuItems(peer, sub, *item);
    } else {
      QAction* action = menu->addAction(ToQString(item->Caption()));
      action->setEnabled(item->Enabled());
      action->setCheckable(item->AutoCheck || item->RadioItem || item->Checked());
      action->setChecked(item->Checked());
      QObject::connect(action, &QAction::triggered, [&peer, item] { peer.Input([item] { item->UserClick(); }); });
      ShowHintWhenHighlighted(peer, action, item);
    }
  }
}

void BuildMenuBar(TQtPeer& peer, TFormWindow& window, TCustomForm& form) {
  QMenuBar* bar = window.MenuBar;
  for (QAction* action : bar->actions()) {
    bar->removeAction(action);
    if (QMenu* menu = action->menu())
      menu->deleteLater();
    else
      action->deleteLater();
  }
  TMainMenu* menu = form.Menu();
  bar->setVisible(menu != nullptr);
  if (!menu) return;
  TMenuItem& root = *menu->Items();
  for (int i = 0; i < root.Count(); ++i) {
    TMenuItem* item = root.Items(i);
    if (!item->Visible() || item->IsLine()) continue;
    if (item->Count() == 0) {
      QAction* action = bar->addAction(ToQString(item->Caption()));
      action->setEnabled(item->Enabled());
      QObject::connect(action, &QAction::triggered, [&peer, item] { peer.Input([item] { item->UserClick(); }); });
      ShowHintWhenHighlighted(peer, action, item);
      continue;
    }
    QMenu* sub = bar->addMenu(ToQString(item->Caption()));
    sub->setEnabled(item->Enabled());
    ShowHintWhenHighlighted(peer, sub->menuAction(), item);
    AddMenuItems(peer, sub, *item);
  }
}

// Menus change while their own actions run: the bars are rebuilt once the event is handled,
// and not while the user has a menu open (it would vanish under the mouse).
void ScheduleMenuRebuild(int delay = 0) {
  static bool scheduled = false;
  if (scheduled) return;
  scheduled = true;
  QTimer::singleShot(delay, [] {
    scheduled = false;
    if (QApplication::activePopupWidget()) return ScheduleMenuRebuild(100);
    for (TQtPeer* peer : FormPeers()) peer->PropertyChanged("Menu");
  });
}

// The screen area where windows go (without panels the desktop keeps for itself).
QRect ScreenArea(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}

// Where a window opens, as its Position says: centred on the screen, on the main window or on
// its owner's window, or at its own Left and Top; always wholly on the screen when it fits.
void Place(QWidget& window, TCustomForm& form, const QRect& screen) {
  QRect frame(QPoint(form.Left(), form.Top()), window.size());
  auto centreOn = [&](const QRect& area) { frame.moveCenter(area.center()); };
  auto windowOf = [](TCustomForm* other) -> QWidget* {
    TQtPeer* peer = other ? QtPeerOf(*other) : nullptr;
    return peer && peer->Widget() && peer->Widget()->isVisible() ? peer->Widget() : nullptr;
  };
  switch (form.Position) {
    case poScreenCenter: centreOn(screen); break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
      TCustomForm* over = form.Position == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(form.Owner()) : nullptr;
      if (!windowOf(over)) over = Application->MainForm();
      if (QWidget* other = over != &form ? windowOf(over) : nullptr)
        centreOn(other->frameGeometry());
      else
        centreOn(screen);
      break;
    }
    case poDefault: return;  // where the window system puts it
    case poDesigned: break;
  }
  frame.moveLeft(std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - frame.width())));
  frame.moveTop(std::max(screen.top(), std::min(frame.top(), screen.bottom() + 1 - frame.height())));
  window.move(frame.topLeft());
}

}  // namespace

void ActivateAfterClose() {
  QMetaObject::invokeMethod(
      qApp,
      [] {
        QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible()) return;
        TCustomForm* next = Screen->ActiveForm();
        TQtPeer* nextPeer = next ? QtPeerOf(*next) : nullptr;
        if (QWidget* w = nextPeer ? nextPeer->Widget() : nullptr; w && w->isVisible()) w->activateWindow();
      },
      Qt::QueuedConnection);
}

QWidget* OwnerWindow(const QWidget* except) {
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner || owner == except || !owner->isVisible()) {
    owner = nullptr;
    auto shownWindow = [except](TCustomForm* form) -> QWidget* {
      TQtPeer* peer = form ? QtPeerOf(*form) : nullptr;
      return peer && peer->Widget() && peer->Widget() != except && peer->Widget()->isVisible() ? peer->Widget()
                                                                                             : nullptr;
    };
    // The window whose input opens it (whichever window Qt or the model holds active), else the
    // window the user works in: the one the model opened last and has not hidden since.
    owner = shownWindow(InputForm());
    if (!owner) owner = shownWindow(Screen->ActiveForm());
  }
  if (!owner)
    if (QWidget* active = QApplication::activeWindow(); active && active != except && active->isVisible())
      owner = active;
  return owner ? owner->window() : nullptr;
}

namespace {

void MakeForm(TQtPeer& peer, TCustomForm& form) {
  auto* window = new TFormWindow(peer, form);
  peer.FWidget = window;
  peer.FClient = window->ClientArea;
  FormPeers().insert(&peer);
  peer.SyncKind = [&peer, &form, window] {
    window->setWindowTitle(ToQString(form.Caption()));
    SetBackground(window->ClientArea, form.Color());
    if (peer.LastProperty == "Menu" || !window->MenuBuilt) {
      window->MenuBuilt = true;
      BuildMenuBar(peer, *window, form);
    }
    // The client area holds every child and grows to their extent; with AutoScroll what does
    // not fit on the screen scrolls.
    int width = form.ClientWidth(), height = form.ClientHeight();
    for (int i = 0; i < form.ControlCount(); ++i) {
      TControl* c = form.Controls(i);
      if (!c->Visible()) continue;
      width = std::max(width, c->Left() + c->Width());
      height = std::max(height, c->Top() + c->Height());
    }
    window->ClientArea->resize(width, height);
    const Qt::ScrollBarPolicy policy = form.AutoScroll() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    window->Scroll->setHorizontalScrollBarPolicy(policy);
    window->Scroll->setVerticalScrollBarPolicy(policy);
    const int menuHeight = window->MenuBar->isVisible() ? window->MenuBar->sizeHint().height() : 0;
    // A window is as large as its controls need (its client size, or the children's extent
    // where they reach beyond it), within the screen; what still does not fit scrolls.
    const QRect screen = ScreenArea(window);
    window->resize(std::min(std::max(form.ClientWidth(), width), screen.width()),
                   std::min(std::max(form.ClientHeight(), height) + menuHeight, screen.height()));
    if (form.Visible() && !window->isVisible()) {
      // A modal window is a dialog owned by the window that opened it (on X11 its
      // WM_TRANSIENT_FOR), so that the window manager keeps it above its owner: a click on the
      // main window brings that up with the modal windows over it, in the order they opened.
      Qt::WindowFlags flags = window->windowFlags() & ~Qt::WindowType_Mask;
      flags |= form.Modal() ? Qt::Dialog : Qt::Window;
      flags.setFlag(Qt::FramelessWindowHint, form.BorderStyle == bsNone);
      if (flags != window->windowFlags()) window->setWindowFlags(flags);
      window->setWindowModality(form.Modal() ? Qt::ApplicationModal : Qt::NonModal);
      QWidget* owner = form.Modal() ? OwnerWindow(window) : nullptr;
      window->winId();  // the native window, told its owner before it is mapped
      if (QWindow* handle = window->windowHandle()) handle->setTransientParent(owner ? owner->windowHandle() : nullptr);
      Place(*window, form, screen);
      window->show();
      if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        window->raise();
        window->activateWindow();
      }
    } else if (!form.Visible() && window->isVisible()) {
      window->hide();
      ActivateAfterClose();
    }
    if (form.ModalResult() != mrNone)
      if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
  };
  peer.TextOfKind = [&form] { return form.Caption(); };
}

// Builds the widget of `component` and its mirror.
void Build(TQtPeer& peer) {
  TUiComponent& c = peer.Component();
  if (auto* form = dynamic_cast<TCustomForm*>(&c)) return MakeForm(peer, *form);
  if (auto* popup = dynamic_cast<TPopupMenu*>(&c)) {
    // Shown where the mouse is when the model pops it up.
    peer.SyncKind = [&peer, popup] {
      if (peer.LastProperty != "Popup") return;
      // The menu frees itself once closed; its items' clicks are posted (TQtPeer::Input), so
      // no window they open runs its loop while the menu is still handling the click.
      auto* menu = new QMenu;
      menu->setObjectName(QStringLiteral("PopupMenu"));
      menu->setAttribute(Qt::WA_DeleteOnClose);
      AddMenuItems(peer, menu, *popup->Items());
      menu->popup(PopupPlace().value_or(QCursor::pos()));
      PopupPlace().reset();
    };
    return;
  }
  if (dynamic_cast<TMenuItem*>(&c) || dynamic_cast<TMenu*>(&c)) {
    peer.SyncKind = [] { ScheduleMenuRebuild(); };
    return;
  }
  BuildControl(peer);
}

}  // namespace

// ---- the peer ----

TQtPeer::TQtPeer(TUiComponent& component) : FComponent(component) {}

TQtPeer::~TQtPeer() {
  FormPeers().erase(this);
  delete FWidget.data();
}

TQtPeer* QtPeerOf(const TUiComponent& component) { return dynamic_cast<TQtPeer*>(component.Peer()); }

std::string TQtPeer::ClassName() const {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(FComponent).name(), nullptr, nullptr, &status),
                                               std::free);
  std::string s = status == 0 ? name.get() : typeid(FComponent).name();
  size_t colon = s.rfind("::");
  return colon == std::string::npos ? s : s.substr(colon + 2);
}

String TQtPeer::VisibleText() const { return TextOfKind ? TextOfKind() : String(); }

namespace {
// Peers mirroring now. Mirroring only reads the model, yet a read may walk a dataset (a lookup
// list) whose data events tell other peers of changes. What a peer is told while another
// mirrors is mirrored once that mirror has ended, not inside it: mirrors started inside each
// other's data events would nest as deep as the peers on one dataset, each walking it again.
int gMirroring = 0;
}  // namespace

int MirrorDepth() { return gMirroring; }

void TQtPeer::PropertyChanged(std::string_view property) {
  if (FSyncing) return;
  if (gMirroring > 0) {
    if (!FDeferred.insert(std::string(property)).second) return;
    std::weak_ptr<bool> alive = FAlive;
    QMetaObject::invokeMethod(
        qApp,
        [this, alive, told = std::string(property)] {
          if (alive.expired()) return;
          FDeferred.erase(told);
          PropertyChanged(told);
        },
        Qt::QueuedConnection);
    return;
  }
  // Every change mirrors the whole (small) state of the component.
  LastProperty = property;
  SyncAll();
  LastProperty.clear();
}

void TQtPeer::Attach() {
  auto* control = dynamic_cast<TControl*>(&FComponent);
  if (!control || !FWidget || dynamic_cast<TCustomForm*>(control)) return;
  TWinControl* parent = control->Parent();
  TQtPeer* parentPeer = parent ? QtPeerOf(*parent) : nullptr;
  QWidget* client = parentPeer ? parentPeer->Client() : nullptr;
  if (FWidget->parentWidget() != client) FWidget->setParent(client);
}

void TQtPeer::SyncAll() {
  // A widget goes with its parent's: a control outliving its window's widget shows nothing.
  if (!FWidget && !dynamic_cast<TMenuItem*>(&FComponent) && !dynamic_cast<TMenu*>(&FComponent)) return;
  FSyncing = true;
  ++gMirroring;
  struct TReset {
    bool& Flag;
    ~TReset() {
      Flag = false;
      --gMirroring;
    }
  } reset{FSyncing};
  auto* control = dynamic_cast<TControl*>(&FComponent);
  if (FWidget) ApplyFont(FWidget, control ? control->Font() : TFont());
  Attach();
  if (control && FWidget && !dynamic_cast<TCustomForm*>(control)) {
    if (auto* sheet = dynamic_cast<TTabSheet*>(control);
        sheet && sheet->PageControl() && (sheet->Width() <= 0 || sheet->Height() <= 0)) {
      // A sheet without bounds of its own fills its page control below the tabs.
      TPageControl& pages = *sheet->PageControl();
      const int top = 24;
      FWidget->setGeometry(0, top, pages.Width(), std::max(0, pages.Height() - top));
      FWidget->setVisible(sheet->Visible());
    } else {
      FWidget->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
      FWidget->setVisible(control->Visible() && FWidget->parentWidget());
    }
    FWidget->setEnabled(control->Enabled());
    FWidget->setToolTip(ToQString(control->TooltipText()));
    if (control->Cursor() != crDefault) FWidget->setCursor(CursorShape(control->Cursor()));
    if (auto* win = dynamic_cast<TWinControl*>(control))
      for (int i = 0; i < win->ControlCount(); ++i)
        if (TQtPeer* child = QtPeerOf(*win->Controls(i)); child && child->FWidget &&
                                                          child->FWidget->parentWidget() != Client())
          child->SyncAll();
    if (TCustomForm* form = control->Form(); form && control->Parent() == form)
      if (TQtPeer* formPeer = QtPeerOf(*form); formPeer && formPeer != this && !formPeer->FSyncing) formPeer->SyncAll();
  }
  if (auto* form = dynamic_cast<TCustomForm*>(&FComponent))
    for (int i = 0; i < form->ControlCount(); ++i)
      if (TQtPeer* child = QtPeerOf(*form->Controls(i)); child && child->FWidget &&
                                                          child->FWidget->parentWidget() != Client())
        child->SyncAll();
  if (SyncKind && FWidget) {
    QSignalBlocker block(FWidget);
    SyncKind();
  } else if (SyncKind) {
    SyncKind();
  }
}

namespace {
// Input posted to the model and not yet handled there.
int gInputsPending = 0;

// Gives Qt's focus to the model's focused control.
void SyncFocus() {
  TWinControl* focused = Screen->ActiveControl();
  if (!focused) return;
  if (TQtPeer* peer = QtPeerOf(*focused); peer && peer->FWidget && !peer->FWidget->hasFocus())
    peer->FWidget->setFocus(Qt::OtherFocusReason);
}
}  // namespace

void TQtPeer::Input(const std::function<void()>& action) {
  // The model's answer to input may open a modal window, whose loop would otherwise run
  // inside the Qt handler that delivered the input (a menu's triggered signal, a button's
  // release, an event filter) and free or reuse objects that handler still uses when it
  // resumes. Posted, the input runs once that handler has returned; posted events keep their
  // order, so keys and clicks reach the model in the order they were made.
  // The model's focus is given back to Qt only once every input made so far has reached the
  // model: before that, Qt's focus is the newer one (a click into an edit whose focus input is
  // still queued behind a hover), and giving it the model's would send the keys typed next
  // into the control the user had left.
  ++gInputsPending;
  std::weak_ptr<bool> alive = FAlive;
  QMetaObject::invokeMethod(
      qApp,
      [alive, action] {
        --gInputsPending;
        if (!alive.expired()) {  // else the control went away before its input was handled
          try {
            action();
          } catch (...) {
            Application->HandleException(std::current_exception());
          }
        }
        if (gInputsPending == 0) SyncFocus();
      },
      Qt::QueuedConnection);
}

std::unique_ptr<TPeer> QtPeerFactory(TUiComponent& component) {
  auto peer = std::make_unique<TQtPeer>(component);
  Build(*peer);
  // Named as its control, so that what Qt reports of a widget says which control it is.
  if (peer->FWidget && peer->FWidget->objectName().isEmpty()) peer->FWidget->setObjectName(ToQString(component.Name()));
  peer->SyncAll();
  return peer;
}

void RunLoopUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace ui::qt
