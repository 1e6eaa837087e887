// Forms: windows (TCustomForm, TForm), the application object (Application) and the screen
// (Screen). A form is created once and hidden when it closes, so what it holds is there again
// at its next opening. ShowModal nests: each level runs the platform's modal loop until the
// form's ModalResult is set and its close handlers agree. Screen->ActiveForm is the window the
// user works in: the one shown last and not yet hidden.
#pragma once
#include <type_traits>
#include <exception>
#include <functional>
#include <vector>

#include "platform/ui/Controls.h"

namespace ui {

class TMainMenu;
class TStatusBar;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

using TCloseEvent = std::function<void(rtl::TComponent* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(rtl::TComponent* sender, bool& canClose)>;

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(rtl::TComponent* owner);
  ~TCustomForm() override;

  // ---- showing and closing ----
  // Shows the form without waiting (OnShow, first focus, activation).
  void SetVisible(bool value) override;
  // Shows the form modally and answers its modal result. Raises EInvalidOperation "Cannot
  // make a visible window modal" when it is already shown. Once the application is
  // terminated the loop ends at once with mrCancel (when no result was set), unasked.
  TModalResult ShowModal();
  bool Modal() const { return FModalLevel > 0; }
  TModalResult ModalResult() const { return FModalResult; }
  // Setting a result other than mrNone on a modal form ends its modal loop.
  void SetModalResult(TModalResult value);
  // Closes: a modal form gets mrCancel (its loop then asks OnCloseQuery and OnClose); another
  // asks OnCloseQuery and OnClose (caHide by default) now and hides unless refused (caNone).
  // Closing the main form terminates the application.
  void Close();
  // True when this form is Screen's active form.
  bool Active() const;

  // ---- focus ----
  // The control that has the focus on this form, nullptr when none.
  TWinControl* FocusedControl() const { return FFocused; }
  // The control to focus when the form is shown (and the focused one afterwards).
  TWinControl* ActiveControl() const { return FActiveControl; }
  // Moves the focus to `control` (firing OnExit of the old, OnEnter of the new) when the form
  // is shown; otherwise only remembers it.
  void SetActiveControl(TWinControl* control);
  // Moves the focus from `current` to the next (or previous) focusable control in tab order
  // (with TabStop set when checkTabStop), wrapping around.
  void SelectNext(TWinControl* current, bool forward, bool checkTabStop);
  TWinControl* FindNextControl(TWinControl* current, bool forward, bool checkTabStop) const;
  // Escape clicks the Cancel button, Enter the Default button (the first visible, enabled one
  // in tab order); answers whether one was clicked.
  bool DialogKey(uint16_t key);

  // ---- settings ----
  // A form's Width and Height are its client area; the front end adds the frame.
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientWidth(int value) { SetWidth(value); }
  void SetClientHeight(int value) { SetHeight(value); }
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* menu);
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool value);
  bool KeyPreview = false;
  TBorderStyle BorderStyle = bsSizeable;
  TPosition Position = poDesigned;

  // ---- events ----
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TControl;
  friend class TWinControl;
  void SetFocusedControl(TWinControl* control);
  void ControlLeaving(TControl* control);
  void DoShow();
  void DoHide();
  void FocusFirst();
  // Asks OnCloseQuery and OnClose; answers the close action (caNone: refused).
  TCloseAction CloseQuery();

  TWinControl* FFocused = nullptr;
  TWinControl* FActiveControl = nullptr;
  TMainMenu* FMenu = nullptr;
  TModalResult FModalResult = mrNone;
  int FModalLevel = 0;
  bool FShowing = false;  // between DoShow and DoHide
  bool FAutoScroll = true;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// A non-visual container of components (tables, data sources) that the application owns like a
// form; CreateForm makes it but never takes it for the main form. OnCreate runs at the end of
// the derived constructor (through DoCreate), OnDestroy at the start of the destructor.
class TDataModule : public rtl::TComponent {
 public:
  explicit TDataModule(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  TNotifyEvent OnCreate, OnDestroy;

 protected:
  void DoCreate() {
    if (OnCreate) OnCreate(this);
  }
  void DoDestroy() {
    if (OnDestroy) OnDestroy(this);
  }
};

using TExceptionEvent = std::function<void(rtl::TComponent* sender, const std::exception& error)>;

// The application: owns the forms CreateForm makes (the first is the main form), runs the
// message loop, turns exceptions escaping from user input into message boxes, and carries the
// hint of the control under the mouse.
class TApplication : public rtl::TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Creates a form or data module of class T owned by the application and sets `reference` to
  // it; the first form created is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if constexpr (std::is_base_of_v<TCustomForm, T>) FormCreated(reference);
  }
  TCustomForm* MainForm() const { return FMainForm; }
  // Shows the main form and runs the platform's message loop until Terminate or the main form
  // closes.
  void Run();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  void ProcessMessages();
  String Title;

  // The one place an escaped exception becomes a box: EAbort is silent, OnException handles
  // the rest when set, otherwise a box shows the message (caption: Title, MB_OK | MB_ICONERROR).
  // What is not an exception of this system (a test script's failure) is thrown on.
  void HandleException(std::exception_ptr error);
  TExceptionEvent OnException;

  // ---- hints ----
  const String& Hint() const { return FHint; }
  // Sets the hint (the long part of what is under the mouse) and tells OnHint and every status
  // bar with AutoHint.
  void SetHint(const String& value);
  TNotifyEvent OnHint;
  bool ShowHint = true;

  // Frees every form and resets the application to its state after start-up (tests).
  void Reset();

 private:
  friend class TStatusBar;
  void FormCreated(TCustomForm* form);
  void AddHintBar(TStatusBar* bar);
  void RemoveHintBar(TStatusBar* bar);
  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  String FHint;
  std::vector<TStatusBar*> FHintBars;
};

// The screen: the forms, the active form and the mouse cursor.
class TScreen {
 public:
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor value);
  // The window the user works in: the form shown or activated last and not hidden since.
  TCustomForm* ActiveForm() const { return FActive.empty() ? nullptr : FActive.back(); }
  // The active form's focused control.
  TWinControl* ActiveControl() const;
  int FormCount() const { return static_cast<int>(FForms.size()); }
  TCustomForm* Forms(int index) const { return FForms.at(static_cast<size_t>(index)); }
  void Reset();

 private:
  friend class TCustomForm;
  void AddForm(TCustomForm* form) { FForms.push_back(form); }
  void RemoveForm(TCustomForm* form);
  void Activate(TCustomForm* form);
  void Deactivate(TCustomForm* form);
  std::vector<TCustomForm*> FForms;
  std::vector<TCustomForm*> FActive;  // shown forms, last activated at the end
  TCursor FCursor = crDefault;
};

extern TApplication* const Application;
extern TScreen* const Screen;

}  // namespace ui
