// Platform: the seam between the window model and whatever shows it. Every window, control and
// menu item (a TUiComponent) reports each change of its state to its peer, which the installed
// platform service creates when the window is first shown. Modal loops, the message loop,
// message boxes, input boxes, common dialogs, timers and the mouse cursor run on that one
// service. The Qt front end installs one that draws; tests install the modal driver
// (TestDriver.h); without either, the headless default shows nothing and refuses every window
// or box that waits for a user. Settings held in plain public fields (styles, options, widths
// of columns) are read by a peer when it is created: set them before the window is first shown.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/runtime/Component.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/RtlString.h"

namespace ui {

using rtl::String;

class TCommonDialog;
class TCustomForm;
class TTimer;
class TUiComponent;

using TNotifyEvent = std::function<void(rtl::TComponent* sender)>;

// Modal results (part of the interface: values as the platform's).
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;

// Message box buttons and icons, and the answers (values as the platform's).
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_RETRYCANCEL = 0x05;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Mouse cursors (values as the platform's).
enum TCursor : int {
  crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crHourGlass = -11,
  crHandPoint = -21
};

// What shows one component: told the name of every property that changed ("Caption", "Text",
// "Checked", ...) and asked to repaint. A peer never calls back into the model while told.
class TPeer {
 public:
  virtual ~TPeer() = default;
  virtual void PropertyChanged(std::string_view property) = 0;
};

// A component with a peer: windows, controls, menu items.
class TUiComponent : public rtl::TComponent {
 public:
  explicit TUiComponent(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  ~TUiComponent() override;
  TPeer* Peer() const { return FPeer.get(); }
  // Asks the platform for a peer when this component has none yet (the first show).
  void CreatePeer();
  bool HasPeer() const { return FPeer != nullptr; }

 protected:
  // Tells the peer (if any) that `property` changed.
  void Changed(std::string_view property) const;

 private:
  std::unique_ptr<TPeer> FPeer;
};

// The one service the model runs on. Each call may nest (a modal window opened from a modal
// window's handler runs a nested RunModal).
class TPlatformService {
 public:
  virtual ~TPlatformService() = default;
  // A peer for a component being shown for the first time; nullptr for none.
  virtual std::unique_ptr<TPeer> CreatePeer(TUiComponent& component) = 0;
  // Runs the modal loop of a shown form until its ModalResult is set; ShowModal calls it again
  // when the form's close handlers refuse to close.
  virtual void RunModal(TCustomForm& form) = 0;
  // Runs the application's message loop until it is terminated or the main form closes.
  virtual void RunMessageLoop(TCustomForm& mainForm) = 0;
  // Handles pending input and repaints.
  virtual void ProcessMessages() = 0;
  // Shows a message box; answers the IDxxx of the button chosen.
  virtual int MessageBox(const String& text, const String& caption, unsigned flags) = 0;
  // Shows an input box; true with the edited `value` when accepted.
  virtual bool InputQuery(const String& caption, const String& prompt, String& value) = 0;
  // Shows a common dialog; on acceptance fills its result properties and answers true.
  virtual bool ExecuteDialog(TCommonDialog& dialog) = 0;
  // A timer was started, stopped or given another interval.
  virtual void TimerChanged(TTimer& timer) = 0;
  // The screen's cursor changed.
  virtual void CursorChanged(TCursor cursor) = 0;
  // The system clipboard's text ("" when it holds none), and text put there (copy and cut of
  // the edit boxes). Without a window system the clipboard is the process's own.
  virtual String ClipboardText();
  virtual void SetClipboardText(const String& text);
};

// The installed service (the headless default when none is installed).
TPlatformService& Platform();
// Installs `service` (nullptr: the default); answers the one installed before. Not owned.
TPlatformService* InstallPlatform(TPlatformService* service);

}  // namespace ui
