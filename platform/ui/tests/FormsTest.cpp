/*
 * Runs forms, focus, modal windows, menus, dialogs, hints and timers against a scripted platform
 * instead of a real screen. TTestPlatform's static calls play the user, while Driver holds what
 * has been prepared: actions for windows by name, answers for boxes and dialogs, and a virtual
 * clock moved with Advance. ShowModal and Run do not return until their window is closed, so
 * whatever should happen inside them is registered first with OnWindow, and one of those actions
 * must lead to the closing. Afterwards the tests compare what Driver, the peers or the form's own
 * log recorded.
 */
#include <gtest/gtest.h>

#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/tests/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

// A form with three edits and a button, in tab order Edit1, Edit2, Button1, Edit3.
class TEntryForm : public TForm {
 public:
  explicit TEntryForm(rtl::TComponent* owner) : TForm(owner) {
    SetName(u"EntryForm");
    // No tab order is set explicitly; it follows the order in which Make attaches the controls, so
    // moving these lines changes what the focus tests see.
    Edit1 = Make<TEdit>(u"Edit1");
    Edit2 = Make<TEdit>(u"Edit2");
    Button1 = Make<TButton>(u"Button1");
    Edit3 = Make<TEdit>(u"Edit3");
    for (TWinControl* c : std::initializer_list<TWinControl*>{Edit1, Edit2, Button1, Edit3}) {
      // The name comes from the sender, so the same two handlers serve all four controls.
      c->OnEnter = [this](rtl::TComponent* s) { Log.push_back("enter " + rtl::ToUtf8(s->Name())); };
      c->OnExit = [this](rtl::TComponent* s) { Log.push_back("exit " + rtl::ToUtf8(s->Name())); };
    }
    Button1->OnClick = [this](rtl::TComponent*) { Log.push_back("click Button1"); };
  }
  // The form owns what is made here and frees it, so the members below are plain pointers.
  template <class T>
  T* Make(const String& name) {
    T* c = new T(this);
    c->SetName(name);
    c->SetParent(this);
    return c;
  }
  TEdit *Edit1, *Edit2, *Edit3;
  TButton* Button1;
  std::vector<std::string> Log;
};

// The name matters because Driver.OnWindow finds its window by it.
class TNamedForm : public TForm {
 public:
  TNamedForm(rtl::TComponent* owner, const String& name) : TForm(owner) { SetName(name); }
};

TEST_F(UiTest, EnterMovesFocusInTabOrderFiringExitThenEnter) {
  TEntryForm form(nullptr);
  TTestPlatform::Focus(*form.Edit1);
  // Focusing Edit1 has already logged an enter; clearing leaves just the events caused by the
  // Enter keys.
  form.Log.clear();
  TTestPlatform::PressEnter(*form.Edit1);
  EXPECT_TRUE(form.Edit2->Focused());
  TTestPlatform::PressEnter(*form.Edit2);  // onto the button
  EXPECT_TRUE(form.Button1->Focused());
  EXPECT_EQ(form.Log, (std::vector<std::string>{"exit Edit1", "enter Edit2", "exit Edit2", "enter Button1"}));
  // Enter on the focused button clicks it; it does not move on.
  form.Log.clear();
  TTestPlatform::PressEnter(*form.Button1);
  EXPECT_EQ(form.Log, (std::vector<std::string>{"click Button1"}));
  // A disabled control is skipped; the order wraps around.
  form.Edit3->SetEnabled(false);
  TTestPlatform::Focus(*form.Edit2);
  // The search starts from the control passed in, not from the focused one: from Edit2 it would
  // end on Button1. After Button1 comes the disabled Edit3, then the order wraps to Edit1.
  form.SelectNext(form.Button1, true, true);
  EXPECT_TRUE(form.Edit1->Focused());
}

TEST_F(UiTest, AnEnterHandlerThatMovesTheFocusItselfMovesItOnce) {
  TEntryForm form(nullptr);
  form.Edit1->OnKeyPress = [&](rtl::TComponent*, char16_t& key) {
    // The key stays '\r', so the built-in move to the next control could follow the handler's own.
    // A second move would end on Button1, not Edit2.
    if (key == u'\r') form.SelectNext(form.Edit1, true, true);  // the key is passed on
  };
  form.Edit2->OnKeyPress = [&](rtl::TComponent*, char16_t& key) {
    // Setting the key to 0 consumes it, and the built-in move does not happen.
    if (key == u'\r') key = 0;  // a handler may also keep the focus where it is
  };
  TTestPlatform::PressEnter(*form.Edit1);
  EXPECT_TRUE(form.Edit2->Focused());
  TTestPlatform::PressEnter(*form.Edit2);
  EXPECT_TRUE(form.Edit2->Focused());
}

TEST_F(UiTest, ClickOnButtonFiresEditsExitBeforeTheButtonsClick) {
  TEntryForm form(nullptr);
  TTestPlatform::Type(*form.Edit1, u"abc");
  form.Log.clear();
  TTestPlatform::Click(*form.Button1);
  // The exit comes first, so a handler that checks or stores the edit's text has run by the time
  // the button's click handler needs it.
  EXPECT_EQ(form.Log, (std::vector<std::string>{"exit Edit1", "enter Button1", "click Button1"}));
  EXPECT_EQ(form.Edit1->Text(), u"abc");
}

TEST_F(UiTest, EscapeClicksTheCancelButtonAndEnterTheDefaultOne) {
  // Owned by Application, which frees it; the test shows the same form twice.
  auto* form = new TEntryForm(Application);
  form->Button1->ModalResult = mrOk;
  form->Button1->Default = true;
  auto* cancel = form->Make<TButton>(u"Cancel1");
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  auto* check = form->Make<TCheckBox>(u"Check1");
  // Escape is pressed in an edit, not on the button, so the form has to find the button marked
  // Cancel. Its ModalResult then ends the modal loop.
  Driver.OnWindow(u"EntryForm", [&](TCustomForm&) { TTestPlatform::PressKey(*form->Edit2, VK_ESCAPE); });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  // The first action was used up by the first showing, so the second one needs its own.
  Driver.OnWindow(u"EntryForm", [&](TCustomForm& f) {
    TTestPlatform::PressEnter(*form->Edit1);  // an edit moves the focus on
    // The edit took Enter for moving the focus, so the default button was not clicked and the
    // window is still open.
    EXPECT_EQ(f.ModalResult(), mrNone);
    EXPECT_TRUE(form->Edit2->Focused());
    TTestPlatform::PressEnter(*check);  // a check box leaves Enter to the Default button
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  // Enter went to the default button without toggling the box on its way.
  EXPECT_FALSE(check->Checked());
}

TEST_F(UiTest, TabOrderCanBeChanged) {
  TEntryForm form(nullptr);
  // Putting Edit3 first pushes the others back by one, so Edit1 goes from 0 to 1.
  form.Edit3->SetTabOrder(0);
  EXPECT_EQ(form.Edit3->TabOrder(), 0);
  EXPECT_EQ(form.Edit1->TabOrder(), 1);
  TTestPlatform::Focus(*form.Edit3);
  TTestPlatform::PressEnter(*form.Edit3);
  EXPECT_TRUE(form.Edit1->Focused());
}

TEST_F(UiTest, NestedModalWindowsAndTheActiveForm) {
  auto* a = new TNamedForm(Application, u"FormA");
  auto* b = new TNamedForm(Application, u"FormB");
  std::vector<String> seen;
  // Runs inside FormA's modal loop and opens FormB from there, so the inner window has to close
  // before this action goes on.
  Driver.OnWindow(u"FormA", [&](TCustomForm& form) {
    seen.push_back(Screen->ActiveForm()->Name());
    EXPECT_EQ(b->ShowModal(), mrOk);
    seen.push_back(Screen->ActiveForm()->Name());
    form.SetModalResult(mrYes);
  });
  // Registered before FormA is shown, because FormB opens while the outer ShowModal is still
  // running.
  Driver.OnWindow(u"FormB", [&](TCustomForm& form) {
    seen.push_back(Screen->ActiveForm()->Name());
    form.SetModalResult(mrOk);
  });
  EXPECT_EQ(a->ShowModal(), mrYes);
  // The third entry shows that FormA becomes the active form again once FormB has closed.
  EXPECT_EQ(seen, (std::vector<String>{u"FormA", u"FormB", u"FormA"}));
  EXPECT_FALSE(a->Visible());
  EXPECT_EQ(Screen->ActiveForm(), nullptr);
  EXPECT_EQ(Driver.Windows(), (std::vector<String>{u"FormA", u"FormB"}));
}

TEST_F(UiTest, CloseHandlerCanVetoAndTheFormIsOnlyHidden) {
  auto* form = new TNamedForm(Application, u"Form2");
  int shows = 0;
  form->OnShow = [&](rtl::TComponent*) { ++shows; };
  bool allow = false;
  // Setting caNone refuses the close; leaving the action alone lets the form close.
  form->OnClose = [&](rtl::TComponent*, TCloseAction& action) {
    if (!allow) action = caNone;
  };
  // The refusal leaves the window open, so the next action queued for Form2 runs in the same
  // showing.
  Driver.OnWindow(u"Form2", [&](TCustomForm& f) { f.Close(); });  // refused
  Driver.OnWindow(u"Form2", [&](TCustomForm& f) {
    EXPECT_TRUE(f.Visible());
    allow = true;
    f.Close();
  });
  // Closing a modal form without setting a result gives mrCancel.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  Driver.OnWindow(u"Form2", [&](TCustomForm& f) { f.SetModalResult(mrOk); });
  EXPECT_EQ(form->ShowModal(), mrOk);  // the same window again
  // One for each ShowModal; the refused close does not count as a new showing.
  EXPECT_EQ(shows, 2);
}

TEST_F(UiTest, UnscriptedWindowsAndBoxesFailByName) {
  auto* form = new TNamedForm(Application, u"Form9");
  form->SetCaption(u" Lost:");
  EXPECT_THROW(form->ShowModal(), EScriptFailure);
  // The failure must not leave the window standing: it is hidden again although no action closed
  // it.
  EXPECT_FALSE(form->Visible());
  EXPECT_THROW(MessageBox(u"Biztosan törli ?", u"Törlés:", MB_YESNO), EScriptFailure);
  // Taking the failures also empties the list, which is why the last check finds 1 and not 3.
  std::vector<std::string> failures = Driver.TakeFailures();
  ASSERT_EQ(failures.size(), 2u);
  // The message names the window by its Name, not its caption, as that is what a script has to
  // use.
  EXPECT_NE(failures[0].find("Form9"), std::string::npos);
  EXPECT_NE(failures[1].find("Biztosan törli ?"), std::string::npos);
  // A script that leaves its window open fails too.
  Driver.OnWindow(u"Form9", [](TCustomForm&) {});
  EXPECT_THROW(form->ShowModal(), EScriptFailure);
  EXPECT_EQ(Driver.TakeFailures().size(), 1u);
}

TEST_F(UiTest, ExceptionsFromUserInputBecomeBoxesButAbortStaysSilent) {
  TEntryForm form(nullptr);
  Application->Title = u"Cinelda";
  // Abort means "stop quietly": the click ends and no box appears, so none has to be answered.
  form.Button1->OnClick = [](rtl::TComponent*) { rtl::Abort(); };
  TTestPlatform::Click(*form.Button1);
  EXPECT_TRUE(Driver.Boxes().empty());
  form.Button1->OnClick = [](rtl::TComponent*) { throw rtl::EConvertError(u"'x' is not a valid integer value"); };
  // The box opens during the click, so its answer has to be waiting by then.
  Driver.AnswerBox(IDOK);
  TTestPlatform::Click(*form.Button1);
  ASSERT_EQ(Driver.Boxes().size(), 1u);
  EXPECT_EQ(Driver.Boxes()[0], (TTestPlatform::TBox{u"'x' is not a valid integer value", u"Cinelda", MB_OK | MB_ICONERROR}));
  // From code the exception goes to the caller.
  EXPECT_THROW(form.Button1->Click(), rtl::EConvertError);
}

TEST_F(UiTest, PeerSeesOneChangePerRealChange) {
  auto* form = new TNamedForm(Application, u"Form3");
  auto* label = new TLabel(form);
  label->SetName(u"Label1");
  label->SetParent(form);
  auto* edit = new TEdit(form);
  edit->SetName(u"Edit1");
  edit->SetParent(form);
  auto* check = new TCheckBox(form);
  check->SetName(u"CheckBox1");
  check->SetParent(form);
  label->SetCaption(u"before show");  // no peer yet
  Driver.OnWindow(u"Form3", [&](TCustomForm& f) {
    // Drops whatever was logged while the window was being shown, so the logs hold just the calls
    // below.
    PeerLog.clear();
    label->SetCaption(u"a");
    // Setting the same value again must not reach the peer; the same goes for the repeated calls
    // on the edit and the check box.
    label->SetCaption(u"a");
    edit->SetText(u"x");
    edit->SetText(u"x");
    check->SetChecked(true);
    check->SetChecked(true);
    f.SetModalResult(mrOk);
  });
  form->ShowModal();
  EXPECT_EQ(PeerLogOf("Label1"), (std::vector<std::string>{"Label1.Caption"}));
  EXPECT_EQ(PeerLogOf("Edit1"), (std::vector<std::string>{"Edit1.Text"}));
  EXPECT_EQ(PeerLogOf("CheckBox1"), (std::vector<std::string>{"CheckBox1.Checked"}));
  // A control added to a shown window gets its peer at once.
  auto* late = new TEdit(form);
  late->SetName(u"Late");
  late->SetParent(form);
  // The peer is there as soon as the parent is set; the form need not be shown again.
  EXPECT_NE(late->Peer(), nullptr);
}

TEST_F(UiTest, CheckedFromCodeFiresOnClickOnlyWhenItChanges) {
  TForm form(nullptr);
  // Declared after the form, so it is destroyed before it; in the opposite order the form would
  // try to free a control on the stack.
  TCheckBox box(&form);
  box.SetParent(&form);
  int clicks = 0;
  box.OnClick = [&](rtl::TComponent*) { ++clicks; };
  box.SetChecked(true);
  box.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  // A user's click toggles the box, so it goes from checked to unchecked and the count from 1 to
  // 2.
  TTestPlatform::Click(box);
  EXPECT_FALSE(box.Checked());
  EXPECT_EQ(clicks, 2);
  // Radio buttons of one parent exclude each other.
  TRadioButton r1(&form), r2(&form);
  r1.SetParent(&form);
  r2.SetParent(&form);
  r1.SetChecked(true);
  // Checking r2 has to clear r1, which the test does not touch itself.
  TTestPlatform::Click(r2);
  EXPECT_FALSE(r1.Checked());
  EXPECT_TRUE(r2.Checked());
}

TEST_F(UiTest, MainFormRunAndTerminate) {
  TForm* main = nullptr;
  TForm* other = nullptr;
  // The first form created this way becomes the main form, so the order of these two calls
  // matters.
  Application->CreateForm(main);
  Application->CreateForm(other);
  main->SetName(u"Form1");
  EXPECT_EQ(Application->MainForm(), main);
  bool closeAllowed = false;
  // Asks before closing and runs once per attempt, so closeAllowed holds the outcome of the latest
  // one.
  main->OnClose = [&](rtl::TComponent*, TCloseAction& action) {
    if (MessageBox(u"Biztosan be kívánja fejezni a program használatát ?", u"Program vége:", MB_YESNO) == IDNO)
      action = caNone;
    closeAllowed = action != caNone;
  };
  // Answers are used in the order they are queued: the first close is refused, the second goes
  // through.
  Driver.AnswerBox(IDNO);
  Driver.AnswerBox(IDYES);
  Driver.OnWindow(u"Form1", [&](TCustomForm& f) {
    f.Close();
    EXPECT_TRUE(f.Visible());
    EXPECT_FALSE(Application->Terminated());
    // Closing the main form ends the application, which is what lets Run return.
    f.Close();
  });
  Application->Run();
  EXPECT_TRUE(closeAllowed);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(main->Visible());
  EXPECT_EQ(Driver.Boxes().size(), 2u);
}

TEST_F(UiTest, HintsSplitAtTheBar) {
  EXPECT_EQ(GetShortHint(u"Tárol|Megadott adatok tárolása !"), u"Tárol");
  EXPECT_EQ(GetLongHint(u"Tárol|Megadott adatok tárolása !"), u"Megadott adatok tárolása !");
  // Without a bar the whole text serves as both the short and the long hint.
  EXPECT_EQ(GetShortHint(u"Befejezés !"), u"Befejezés !");
  EXPECT_EQ(GetLongHint(u"Befejezés !"), u"Befejezés !");
  TForm form(nullptr);
  TStatusBar bar(&form);
  bar.SetParent(&form);
  bar.SimplePanel = true;
  // Makes the bar show the application's hint by itself; no handler in the test copies it there.
  bar.SetAutoHint(true);
  TSpeedButton button(&form);
  button.SetParent(&form);
  button.SetHint(u"Új|Új film felvétele");
  button.SetShowHint(true);
  EXPECT_EQ(button.TooltipText(), u"Új");
  int hints = 0;
  Application->OnHint = [&](rtl::TComponent*) { ++hints; };
  // One hover uses both halves: the tooltip takes the part before the bar, the status bar the part
  // after it.
  button.UserHover();
  EXPECT_EQ(bar.SimpleText(), u"Új film felvétele");
  EXPECT_EQ(Application->Hint(), u"Új film felvétele");
  EXPECT_EQ(hints, 1);
  TMainMenu menu(&form);
  auto* item = new TMenuItem(&form);
  item->SetHint(u"Adatok keresése !");
  menu.Items()->Add(item);
  // Menu items pass their hints on by the same way as controls, so the status bar follows them
  // too.
  item->UserHighlight();
  EXPECT_EQ(bar.SimpleText(), u"Adatok keresése !");
}

TEST_F(UiTest, ScreenCursorGoesToThePlatform) {
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(Driver.LastCursor(), crHourGlass);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(Driver.LastCursor(), crDefault);
}

TEST_F(UiTest, TimersRunOnTheVirtualClock) {
  TForm form(nullptr);
  TTimer timer(&form);
  std::vector<int64_t> fired;
  timer.OnTimer = [&](rtl::TComponent*) { fired.push_back(Driver.Now()); };
  timer.SetInterval(300);
  Driver.Advance(1000);
  // In 1000 units a period of 300 fits three times; the remaining 100 are not enough for a fourth
  // call.
  EXPECT_EQ(fired, (std::vector<int64_t>{300, 600, 900}));
  timer.SetEnabled(false);
  Driver.Advance(1000);
  EXPECT_EQ(fired.size(), 3u);
  // The clock stands at 2000, and the 100 left over from before are not carried on, so the next
  // call is due at 2000 + 300 = 2300.
  timer.SetEnabled(true);  // counts from now
  Driver.Advance(299);
  EXPECT_EQ(fired.size(), 3u);
  Driver.Advance(1);
  EXPECT_EQ(fired.back(), 2300);
}

TEST_F(UiTest, ATimerClosesAWindowInsideItsModalLoop) {
  auto* splash = new TNamedForm(Application, u"Form2");
  auto* timer = new TTimer(splash);
  timer->SetInterval(5000);
  timer->OnTimer = [&](rtl::TComponent*) { splash->Close(); };
  // Time has to pass while the window is open, so the clock is moved from inside the modal loop.
  // At 4999 nothing has happened yet; the last step fires the timer, whose Close ends the loop.
  Driver.OnWindow(u"Form2", [&](TCustomForm& f) {
    Driver.Advance(4999);
    EXPECT_EQ(f.ModalResult(), mrNone);
    Driver.Advance(1);
  });
  EXPECT_EQ(splash->ShowModal(), mrCancel);
  EXPECT_EQ(Driver.Now(), 5000);
}

TEST_F(UiTest, MenusAutoCheckPopupAndSeparators) {
  TForm form(nullptr);
  TPopupMenu popup(&form);
  auto* a = new TMenuItem(&form);
  a->SetCaption(u"Szűrés");
  a->AutoCheck = true;
  auto* line = new TMenuItem(&form);
  line->SetCaption(u"-");
  popup.Items()->Add(a);
  popup.Items()->Add(line);
  int clicks = 0, popups = 0;
  // The check mark changes before the handler runs: on the first click clicks is 0 and the item is
  // already checked, on the second it is 1 and the item is unchecked.
  a->OnClick = [&](rtl::TComponent*) { EXPECT_TRUE(a->Checked() == (clicks % 2 == 0)); ++clicks; };
  // A separator ignores clicks, so this must not run; otherwise the total would be 3 and not 2.
  line->OnClick = [&](rtl::TComponent*) { ++clicks; };
  popup.OnPopup = [&](rtl::TComponent*) { ++popups; };
  TEdit edit(&form);
  edit.SetParent(&form);
  edit.SetPopupMenu(&popup);
  edit.UserContextMenu();
  EXPECT_EQ(popups, 1);
  a->UserClick();
  a->UserClick();
  line->UserClick();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(line->IsLine());
}

TEST_F(UiTest, MessageAndInputBoxes) {
  Application->Title = u"Cinelda";
  Driver.AnswerBox(IDOK);
  ShowMessage(u"Kész.");
  Driver.AnswerInput(true, u"új név");
  EXPECT_EQ(InputBox(u"Átnevezés:", u"Név", u"régi"), u"új név");
  // False stands for a cancelled input box, in which case InputBox returns the default it was
  // given.
  Driver.AnswerInput(false);
  EXPECT_EQ(InputBox(u"Átnevezés:", u"Név", u"régi"), u"régi");
  EXPECT_EQ(Driver.Boxes()[0], (TTestPlatform::TBox{u"Kész.", u"Cinelda", MB_OK}));
  EXPECT_EQ(Driver.Inputs().size(), 2u);
}

TEST_F(UiTest, FileDialogFiltersAndTheKeptFilterIndex) {
  TForm form(nullptr);
  TSaveDialog dialog(&form);
  dialog.SetName(u"SaveDialog1");
  // The filter is a list of description and pattern pairs separated by bars, so four parts make
  // two filters; one pattern may hold several masks separated by semicolons.
  dialog.Filter = u"CSV file (*.csv)|*.csv|Text file (*.txt)|*.txt;*.lst";
  dialog.DefaultExt = u"csv";
  ASSERT_EQ(dialog.FilterItems().size(), 2u);
  EXPECT_EQ(dialog.FilterItems()[1].Description, u"Text file (*.txt)");
  // Plays the user inside Execute: it changes the dialog's own fields, and its return value tells
  // whether the dialog was accepted.
  Driver.AnswerDialog([](TCommonDialog& d) {
    auto& save = static_cast<TSaveDialog&>(d);
    save.FilterIndex = 2;
    // The extension comes from DefaultExt, not from the chosen filter, so the name ends in .csv
    // although the second filter is selected.
    save.FileName = save.WithDefaultExt(u"/tmp/lista");
    return true;
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, u"/tmp/lista.csv");
  EXPECT_EQ(dialog.FilterIndex, 2);
  // FilterIndex counts from 1, so 2 means the text filter. Its *.lst accepts the name regardless
  // of case, while .csv belongs to the first filter and is refused.
  EXPECT_TRUE(dialog.MatchesFilter(u"/x/REPORT.LST"));
  EXPECT_FALSE(dialog.MatchesFilter(u"/x/report.csv"));
  Driver.AnswerDialog([](TCommonDialog&) { return false; });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FilterIndex, 2);  // kept for the next run
  // The cancelled run is recorded as well as the accepted one.
  EXPECT_EQ(Driver.Dialogs(), (std::vector<String>{u"SaveDialog1", u"SaveDialog1"}));
  TOpenPictureDialog pictures(&form);
  pictures.FilterIndex = 1;
  EXPECT_TRUE(pictures.MatchesFilter(u"a.JPG"));
  EXPECT_FALSE(pictures.MatchesFilter(u"a.png"));
}

TEST_F(UiTest, FreeingAControlMovesTheFocusOff) {
  TEntryForm form(nullptr);
  TTestPlatform::Focus(*form.Edit2);
  // A control may be deleted before its form; it then takes itself off the form, which will not
  // free it again.
  delete form.Edit2;
  // The focus is dropped, not handed on to the next control, and the form can give it out again
  // afterwards.
  EXPECT_EQ(form.FocusedControl(), nullptr);
  TTestPlatform::Focus(*form.Edit1);
  EXPECT_TRUE(form.Edit1->Focused());
}

}  // namespace
}  // namespace ui
