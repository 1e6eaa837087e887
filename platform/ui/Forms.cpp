/*
 * Runs the life of a window: showing, modal loops, closing, keyboard focus and the
 * application-wide state around them. DoShow and DoHide make the visible changes and tell Screen,
 * whose list of active forms decides which window is current. ShowModal alternates between the
 * platform's loop and CloseQuery until a result is accepted, so Close on a modal form merely sets
 * a result. Forms, menus and controls are linked by plain pointers, which Notification,
 * ControlLeaving and the destructor clear.
 */
#include "platform/ui/Forms.h"

#include <algorithm>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace ui {

// Nothing here deletes these two, so a form destroyed late can still reach Screen.
TApplication* const Application = new TApplication();
TScreen* const Screen = new TScreen();

// ---- TCustomForm ----

TCustomForm::TCustomForm(rtl::TComponent* owner) : TWinControl(owner) {
  // Calls the base setter, because the form's own override could run DoHide and its handlers
  // during construction.
  TControl::SetVisible(false);
  Screen->AddForm(this);
}

TCustomForm::~TCustomForm() {
  BeginDestroy();
  // Both of Screen's lists hold plain pointers, so the form must leave them before its memory
  // goes.
  Screen->Deactivate(this);
  Screen->RemoveForm(this);
}

void TCustomForm::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  // The form does not own its menu; the notification requested in SetMenu lets it forget a menu
  // that is freed first.
  if (operation == rtl::TOperation::opRemove && component == FMenu) FMenu = nullptr;
  TWinControl::Notification(component, operation);
}

void TCustomForm::SetMenu(TMainMenu* menu) {
  if (menu == FMenu) return;
  if (FMenu) RemoveFreeNotification(FMenu);
  FMenu = menu;
  if (menu) FreeNotification(menu);
  Changed("Menu");
}

void TCustomForm::SetAutoScroll(bool value) {
  if (value == FAutoScroll) return;
  FAutoScroll = value;
  Changed("AutoScroll");
}

bool TCustomForm::Active() const { return Screen->ActiveForm() == this; }

void TCustomForm::SetVisible(bool value) {
  if (value == Visible()) {
    // Showing a form that is already visible just brings it to the front of the active order;
    // OnShow does not run again.
    if (value) Screen->Activate(this);
    return;
  }
  if (value)
    DoShow();
  else
    DoHide();
}

void TCustomForm::DoShow() {
  // Peers first, so the front end shows the window as its show handler leaves it.
  CreatePeer();
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TUiComponent*>(Components(i))) c->CreatePeer();
  CreateChildPeers();
  TControl::SetVisible(true);
  // Set before OnShow, so a handler calling SetActiveControl moves the focus at once; FocusFirst
  // then keeps that choice while it can take the focus.
  FShowing = true;
  if (OnShow) OnShow(this);
  Screen->Activate(this);
  if (OnActivate) OnActivate(this);
  FocusFirst();
}

void TCustomForm::DoHide() {
  FShowing = false;
  TControl::SetVisible(false);
  Screen->Deactivate(this);
  if (OnHide) OnHide(this);
}

void TCustomForm::FocusFirst() {
  if (FFocused && FFocused->CanFocus()) return;
  TWinControl* target = FActiveControl && FActiveControl->CanFocus()
                            ? FActiveControl
                            : FindNextControl(nullptr, true, true);
  if (target) SetFocusedControl(target);
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || FModalLevel > 0)
    throw rtl::EInvalidOperation(u"Cannot make a visible window modal");
  FModalResult = mrNone;
  ++FModalLevel;
  // Undoes the modal state on every way out, including an exception from a handler or the
  // platform's loop, which would otherwise leave the form visible and modal.
  struct Leave {
    TCustomForm* form;
    ~Leave() {
      --form->FModalLevel;
      if (form->Visible()) form->DoHide();
    }
  } leave{this};
  DoShow();
  for (;;) {
    // A result already set by a show handler skips the platform's loop and goes straight to the
    // closing questions.
    if (FModalResult == mrNone) Platform().RunModal(*this);
    // The program is ending (SIGTERM): every modal window gives way without asking.
    if (Application->Terminated()) {
      if (FModalResult == mrNone) FModalResult = mrCancel;
      break;
    }
    if (FModalResult == mrNone) continue;
    if (CloseQuery() != caNone) break;
    // Closing was refused, so the result is cleared and the loop runs again: mrOk with a refusing
    // OnCloseQuery returns to mrNone and the window stays open.
    FModalResult = mrNone;
  }
  return FModalResult;
}

void TCustomForm::SetModalResult(TModalResult value) {
  if (value == FModalResult) return;
  FModalResult = value;
  Changed("ModalResult");
}

TCloseAction TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return caNone;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  return action;
}

void TCustomForm::Close() {
  if (FModalLevel > 0) {
    // The handlers are not asked here, because ShowModal's loop asks them once it sees the result.
    SetModalResult(mrCancel);
    return;
  }
  if (CloseQuery() == caNone) return;
  if (Application->MainForm() == this) Application->Terminate();
  if (Visible()) DoHide();
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control && control->Form() != this)
    throw rtl::EInvalidOperation(u"Cannot focus a control of another window");
  FActiveControl = control;
  if (FShowing && control) {
    if (!control->CanFocus())
      throw rtl::EInvalidOperation(u"Cannot focus a disabled or invisible window");
    SetFocusedControl(control);
  }
}

void TCustomForm::SetFocusedControl(TWinControl* control) {
  if (control == FFocused) return;
  TWinControl* old = FFocused;
  if (old) {
    old->DoExit();
    if (FFocused != old) return;  // the exit handler moved the focus itself
  }
  FFocused = control;
  if (control) FActiveControl = control;
  if (old) old->Invalidate();
  if (control) control->DoEnter();
}

// Walks up from the focused and remembered controls, so taking out a panel also clears a focus
// held by something inside it. No exit event fires.
void TCustomForm::ControlLeaving(TControl* control) {
  auto inside = [control](const TControl* c) {
    for (; c; c = c->Parent())
      if (c == control) return true;
    return false;
  };
  if (inside(FFocused)) FFocused = nullptr;
  if (inside(FActiveControl)) FActiveControl = nullptr;
}

TWinControl* TCustomForm::FindNextControl(TWinControl* current, bool forward,
                                          bool checkTabStop) const {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  int n = static_cast<int>(list.size());
  int start = static_cast<int>(std::find(list.begin(), list.end(), current) - list.begin());
  // When `current` is not in the list, the start is placed so that the first step lands on an end:
  // with four controls, forward gives (3 + 1) % 4 = 0 and backward (0 - 1 + 4) % 4 = 3.
  if (start == n) start = forward ? n - 1 : 0;
  for (int step = 1; step <= n; ++step) {
    int i = forward ? (start + step) % n : (start - step + n) % n;
    TWinControl* c = list[static_cast<size_t>(i)];
    if (c == current) break;
    if (c->CanFocus() && (!checkTabStop || c->TabStop())) return c;
  }
  return nullptr;
}

bool TCustomForm::DialogKey(uint16_t key) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  for (TWinControl* c : list) {
    auto* button = dynamic_cast<TButton*>(c);
    if (!button || !button->CanFocus()) continue;
    if ((key == VK_ESCAPE && button->Cancel) || (key == VK_RETURN && button->Default)) {
      // Returns right after the click, so `list` is not read again once a handler may have freed
      // controls.
      button->Click();
      return true;
    }
  }
  return false;
}

void TCustomForm::SelectNext(TWinControl* current, bool forward, bool checkTabStop) {
  if (TWinControl* next = FindNextControl(current, forward, checkTabStop)) next->SetFocus();
}

// ---- TApplication ----

TApplication::TApplication() : rtl::TComponent(nullptr) {}

TApplication::~TApplication() { BeginDestroy(); }

void TApplication::FormCreated(TCustomForm* form) {
  if (!FMainForm) FMainForm = form;
}

void TApplication::Run() {
  if (!FMainForm) return;
  FMainForm->Show();
  // A show handler may already have called Terminate, in which case the message loop is not
  // entered.
  if (!FTerminated) Platform().RunMessageLoop(*FMainForm);
}

void TApplication::ProcessMessages() { Platform().ProcessMessages(); }

void TApplication::HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const rtl::EAbort&) {
  } catch (const rtl::Exception& e) {
    if (OnException)
      OnException(this, e);
    else
      Platform().MessageBox(e.Message(), Title, MB_OK | MB_ICONERROR);
  }
}

void TApplication::SetHint(const String& value) {
  // Stored before OnHint runs, so a handler that reads Hint() gets the new text.
  FHint = value;
  if (OnHint) OnHint(this);
  for (TStatusBar* bar : FHintBars) bar->ShowApplicationHint(value);
}

void TApplication::AddHintBar(TStatusBar* bar) { FHintBars.push_back(bar); }
void TApplication::RemoveHintBar(TStatusBar* bar) { std::erase(FHintBars, bar); }

// Deletes from the last component back and relies on each one leaving the list as it is destroyed.
// Form destructors use Screen, so it is reset last.
void TApplication::Reset() {
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  FMainForm = nullptr;
  FTerminated = false;
  FHint.clear();
  OnHint = nullptr;
  OnException = nullptr;
  Title.clear();
  Screen->Reset();
}

// ---- TScreen ----

void TScreen::SetCursor(TCursor value) {
  if (value == FCursor) return;
  FCursor = value;
  Platform().CursorChanged(value);
}

TWinControl* TScreen::ActiveControl() const {
  TCustomForm* form = ActiveForm();
  return form ? form->FocusedControl() : nullptr;
}

void TScreen::RemoveForm(TCustomForm* form) { std::erase(FForms, form); }

void TScreen::Activate(TCustomForm* form) {
  // Erasing first keeps a form in the list once: activating A in (A, B) gives (B, A), and hiding A
  // then makes B active again.
  std::erase(FActive, form);
  FActive.push_back(form);
}

void TScreen::Deactivate(TCustomForm* form) { std::erase(FActive, form); }

// FForms is left alone, since a form removes itself in its destructor.
void TScreen::Reset() {
  FActive.clear();
  FCursor = crDefault;
}

}  // namespace ui
