// TestDriver: the platform service tests install in place of a window system. It is the modal
// driver (each window shown modally runs the script queued for its name, which acts on it and
// closes it), the scripted dialog service (each box is recorded as text, caption and buttons
// and answered from the queue), a virtual clock for timers, and the input helpers that type,
// click and move the focus through the model's entry points. An unscripted window or box, or
// a window its script leaves open, is recorded as a failure naming it and thrown as
// EScriptFailure, which no handler of the model catches. Install one per test (the destructor
// puts the previous service back). A test of a window reads:
//   driver.OnWindow(u"Form38", [&](TCustomForm&) {
//     TTestPlatform::Type(*Form38->Edit1, u"Casablanca");
//     TTestPlatform::Click(*Form38->BitBtn2);  // shows a box, answered below
//     TTestPlatform::Click(*Form38->BitBtn1);  // closes the window
//   });
//   driver.AnswerBox(IDOK);
//   Form38->ShowModal();
//   EXPECT_EQ(driver.Boxes()[0].Text, u"...");
#pragma once
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace ui {

class TTimer;

// A test script went wrong: the test fails with this text.
class EScriptFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class TTestPlatform : public TPlatformService {
 public:
  TTestPlatform();
  ~TTestPlatform() override;
  TTestPlatform(const TTestPlatform&) = delete;
  TTestPlatform& operator=(const TTestPlatform&) = delete;

  // ---- scripts ----
  using TWindowScript = std::function<void(TCustomForm& form)>;
  // Queues the script for the next modal showing of the form named `formName` (the main form's
  // script runs as Application->Run's message loop). Scripts of different windows may be
  // queued in any order; those of one window run in queue order.
  void OnWindow(const String& formName, TWindowScript script);
  // Queues the answer (IDxxx) of the next message box.
  void AnswerBox(int answer);
  // Queues the answer of the next input box: accepted with `value`, or cancelled.
  void AnswerInput(bool accept, const String& value = String());
  // Queues the next common dialog's answer: the script fills the dialog's result properties
  // and answers whether the user accepted.
  void AnswerDialog(std::function<bool(TCommonDialog& dialog)> script);
  // Scripts still queued (a test usually expects none).
  int PendingScripts() const;

  // ---- records ----
  struct TBox {
    String Text;
    String Caption;
    unsigned Flags;
    bool operator==(const TBox&) const = default;
  };
  const std::vector<TBox>& Boxes() const { return FBoxes; }
  // Input boxes and dialogs shown: their captions / component names.
  const std::vector<String>& Inputs() const { return FInputs; }
  const std::vector<String>& Dialogs() const { return FDialogs; }
  // The forms shown modally, by name, in the order shown.
  const std::vector<String>& Windows() const { return FWindows; }
  // Every failure of the scripts (a test fixture fails the test on each).
  const std::vector<std::string>& Failures() const { return FFailures; }
  // Answers the failures recorded so far and forgets them (for tests that expect one).
  std::vector<std::string> TakeFailures() { return std::exchange(FFailures, {}); }
  int ProcessMessagesCount() const { return FProcessMessages; }
  TCursor LastCursor() const { return FCursor; }

  // ---- peers ----
  // Makes the peers of shown components (none when not set).
  std::function<std::unique_ptr<TPeer>(TUiComponent& component)> PeerFactory;

  // ---- virtual clock ----
  int64_t Now() const { return FNow; }
  // Moves the clock forward, firing every due timer in time order (a timer fires once per
  // interval elapsed); exceptions from OnTimer go to Application->HandleException.
  void Advance(int64_t milliseconds);

  // ---- input helpers ----
  static void Focus(TWinControl& control) { control.UserFocus(); }
  // Focuses the control (when it has not the focus) and types `text` key by key.
  static void Type(TWinControl& control, std::u16string_view text);
  static void PressKey(TWinControl& control, uint16_t key, TShiftState shift = 0);
  // Enter: the key goes down and the carriage return is typed.
  static void PressEnter(TWinControl& control);
  static void Click(TControl& control) { control.UserClick(); }
  static void DblClick(TControl& control);

  // ---- the service ----
  std::unique_ptr<TPeer> CreatePeer(TUiComponent& component) override;
  void RunModal(TCustomForm& form) override;
  void RunMessageLoop(TCustomForm& mainForm) override;
  void ProcessMessages() override { ++FProcessMessages; }
  int MessageBox(const String& text, const String& caption, unsigned flags) override;
  bool InputQuery(const String& caption, const String& prompt, String& value) override;
  bool ExecuteDialog(TCommonDialog& dialog) override;
  void TimerChanged(TTimer& timer) override;
  void CursorChanged(TCursor cursor) override { FCursor = cursor; }

 private:
  [[noreturn]] void Fail(const std::string& message);
  void RunScriptFor(TCustomForm& form, bool modal);
  struct TWindowEntry {
    String Name;
    TWindowScript Script;
  };
  struct TInputAnswer {
    bool Accept;
    String Value;
  };
  struct TTimerEntry {
    TTimer* Timer;
    int64_t Due;
  };
  TPlatformService* FPrevious;
  std::deque<TWindowEntry> FWindowScripts;
  std::deque<int> FBoxAnswers;
  std::deque<TInputAnswer> FInputAnswers;
  std::deque<std::function<bool(TCommonDialog&)>> FDialogAnswers;
  std::vector<TBox> FBoxes;
  std::vector<String> FInputs;
  std::vector<String> FDialogs;
  std::vector<String> FWindows;
  std::vector<std::string> FFailures;
  std::vector<TTimerEntry> FTimers;
  int64_t FNow = 0;
  int FProcessMessages = 0;
  TCursor FCursor = crDefault;
};

}  // namespace ui
