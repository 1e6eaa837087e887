/*
 * Plays both the user and the window system for a test, from queues of prepared answers. Each
 * window, box or dialog shown is first logged, then matched with a queued entry; when there is
 * none, the failure is recorded and thrown. Windows are looked up by form name, while boxes,
 * inputs and dialogs are answered strictly in queue order. Time stands still except in Advance,
 * which works through the timer list that TimerChanged keeps.
 */
#include "platform/ui/TestDriver.h"

#include <algorithm>

#include "platform/ui/ExtCtrls.h"

namespace ui {

TTestPlatform::TTestPlatform() : FPrevious(InstallPlatform(this)) {}

TTestPlatform::~TTestPlatform() { InstallPlatform(FPrevious); }

void TTestPlatform::Fail(const std::string& message) {
  // Recorded before the throw, so the failure is still listed if something on the way catches the
  // exception.
  FFailures.push_back(message);
  throw EScriptFailure(message);
}

void TTestPlatform::OnWindow(const String& formName, TWindowScript script) {
  FWindowScripts.push_back({formName, std::move(script)});
}

void TTestPlatform::AnswerBox(int answer) { FBoxAnswers.push_back(answer); }

void TTestPlatform::AnswerInput(bool accept, const String& value) {
  FInputAnswers.push_back({accept, value});
}

void TTestPlatform::AnswerDialog(std::function<bool(TCommonDialog&)> script) {
  FDialogAnswers.push_back(std::move(script));
}

int TTestPlatform::PendingScripts() const {
  return static_cast<int>(FWindowScripts.size() + FBoxAnswers.size() + FInputAnswers.size() +
                          FDialogAnswers.size());
}

std::unique_ptr<TPeer> TTestPlatform::CreatePeer(TUiComponent& component) {
  return PeerFactory ? PeerFactory(component) : nullptr;
}

void TTestPlatform::RunScriptFor(TCustomForm& form, bool modal) {
  FWindows.push_back(form.Name());
  // The first match in the queue wins and case is ignored, so `form38` also serves Form38.
  auto it = std::find_if(FWindowScripts.begin(), FWindowScripts.end(),
                         [&](const TWindowEntry& e) { return rtl::SameText(e.Name, form.Name()); });
  if (it == FWindowScripts.end())
    Fail("unscripted window \"" + rtl::ToUtf8(form.Name()) + "\" (caption \"" +
         rtl::ToUtf8(form.Caption()) + "\")");
  // The entry leaves the queue before its script runs: the script may show further windows, which
  // search and change the same deque and would invalidate `it`.
  TWindowScript script = std::move(it->Script);
  FWindowScripts.erase(it);
  script(form);
  if (modal && form.ModalResult() == mrNone)
    Fail("the script of window \"" + rtl::ToUtf8(form.Name()) + "\" left it open");
}

void TTestPlatform::RunModal(TCustomForm& form) { RunScriptFor(form, true); }

void TTestPlatform::RunMessageLoop(TCustomForm& mainForm) { RunScriptFor(mainForm, false); }

int TTestPlatform::MessageBox(const String& text, const String& caption, unsigned flags) {
  FBoxes.push_back({text, caption, flags});
  if (FBoxAnswers.empty())
    Fail("unscripted message box \"" + rtl::ToUtf8(text) + "\" (caption \"" + rtl::ToUtf8(caption) + "\")");
  int answer = FBoxAnswers.front();
  FBoxAnswers.pop_front();
  return answer;
}

bool TTestPlatform::InputQuery(const String& caption, const String& prompt, String& value) {
  FInputs.push_back(caption);
  if (FInputAnswers.empty())
    Fail("unscripted input box \"" + rtl::ToUtf8(caption) + "\" (prompt \"" + rtl::ToUtf8(prompt) + "\")");
  TInputAnswer answer = FInputAnswers.front();
  FInputAnswers.pop_front();
  // On a cancelled answer `value` keeps what the caller passed in.
  if (answer.Accept) value = answer.Value;
  return answer.Accept;
}

bool TTestPlatform::ExecuteDialog(TCommonDialog& dialog) {
  FDialogs.push_back(dialog.Name());
  if (FDialogAnswers.empty()) Fail("unscripted dialog \"" + rtl::ToUtf8(dialog.Name()) + "\"");
  auto script = std::move(FDialogAnswers.front());
  FDialogAnswers.pop_front();
  return script(dialog);
}

void TTestPlatform::TimerChanged(TTimer& timer) {
  // Dropping the old entry first means any change restarts the countdown from FNow, and a timer
  // that is disabled or has no interval simply stays out of the list.
  std::erase_if(FTimers, [&](const TTimerEntry& e) { return e.Timer == &timer; });
  if (timer.Enabled() && timer.Interval() > 0)
    FTimers.push_back({&timer, FNow + timer.Interval()});
}

void TTestPlatform::Advance(int64_t milliseconds) {
  int64_t target = FNow + milliseconds;
  for (;;) {
    auto next = std::min_element(FTimers.begin(), FTimers.end(),
                                 [](const TTimerEntry& a, const TTimerEntry& b) { return a.Due < b.Due; });
    if (next == FTimers.end() || next->Due > target) break;
    FNow = next->Due;
    TTimer* timer = next->Timer;
    // Set before the handler runs, since the handler may change FTimers and invalidate `next`.
    // With an interval of 100, Advance(250) from 0 fires at 100 and 200, leaving 300 due and the
    // clock at 250.
    next->Due += timer->Interval();
    try {
      timer->Timer();
    } catch (const EScriptFailure&) {
      throw;
    } catch (...) {
      Application->HandleException(std::current_exception());
    }
  }
  FNow = target;
}

void TTestPlatform::Type(TWinControl& control, std::u16string_view text) {
  if (!control.Focused()) control.UserFocus();
  for (char16_t c : text) control.UserKeyPress(c);
}

void TTestPlatform::PressKey(TWinControl& control, uint16_t key, TShiftState shift) {
  if (!control.Focused()) control.UserFocus();
  control.UserKeyDown(key, shift);
}

void TTestPlatform::PressEnter(TWinControl& control) {
  if (!control.Focused()) control.UserFocus();
  control.UserKeyDown(VK_RETURN);
  control.UserKeyPress(u'\r');
}

void TTestPlatform::DblClick(TControl& control) {
  control.UserClick();
  control.UserDblClick();
}

}  // namespace ui
