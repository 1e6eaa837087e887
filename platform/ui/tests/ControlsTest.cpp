/*
 * Checks the behaviour of the ui controls: masked and plain edits, memos, lists, bars, pages,
 * trees, grids, menus, fonts and images. A test builds a form, puts controls on it, acts on them
 * and reads their state and counted events back. Setters stand for code, while TTestPlatform's
 * keys and clicks and the controls' User... methods stand for a person; the two can differ in the
 * events they fire, so the tests keep them apart. Tests that need a shown window register a
 * handler with Driver.OnWindow before ShowModal; the handler acts while the window is up and
 * brings about the modal result that ends it.
 */
#include <gtest/gtest.h>

#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Mask.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/tests/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

// A form holding the controls of one test, each parented to the form.
class TTestForm : public TForm {
 public:
  // Driver.OnWindow finds a window by this name, so the font test can catch the form as
  // "TestForm".
  TTestForm() : TForm(nullptr) { SetName(u"TestForm"); }
  // Makes a control with the form as both owner and parent. The tests do not delete what they get
  // from it.
  template <class T>
  T* Add(const String& name = String()) {
    T* c = new T(this);
    // A control left without a name cannot be picked out of the peer log, so a test that reads the
    // log passes one.
    if (!name.empty()) c->SetName(name);
    c->SetParent(this);
    return c;
  }
};

// One mask, the keys typed into an empty box, and the text that must result. A mask has three
// parts split by semicolons: the places, then 1 to keep the literals in Text or 0 to drop them,
// then the character that shows an unfilled place.
struct MaskCase {
  const char16_t* Mask;
  const char16_t* Typed;
  const char16_t* Expected;
};

class MaskTyping : public UiTest, public ::testing::WithParamInterface<MaskCase> {};

// Typing starts on an empty box, so the first accepted key lands in the first place. Text gives
// unfilled places as blanks, not as a shorter string.
TEST_P(MaskTyping, TypedKeyByKey) {
  TTestForm form;
  auto* edit = form.Add<TMaskEdit>();
  edit->SetEditMask(GetParam().Mask);
  TTestPlatform::Type(*edit, GetParam().Typed);
  EXPECT_EQ(edit->Text(), GetParam().Expected);
  // Trailing blanks are hard to tell apart in a printed text; here a difference in them shows as a
  // number.
  EXPECT_EQ(edit->Text().size(), std::u16string_view(GetParam().Expected).size());
}

// A refused key uses up no place: "20x4" puts 2, 0 and 4 in the first three, giving "204 " before
// the dot. Literals are jumped without being typed, so eleven digits in "99999999-9-99" come out
// as "12345678-9-01". In the last row ">" turns letters to upper case, and the 0 in the second
// part leaves the dash out of Text.
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTyping,
    ::testing::Values(MaskCase{u"9999.99.99;1; ", u"", u"    .  .  "},
                      MaskCase{u"####.##.##;1; ", u"", u"    .  .  "},
                      MaskCase{u"9999.99.99;1; ", u"2014", u"2014.  .  "},
                      MaskCase{u"####.##.##;1; ", u"2014", u"2014.  .  "},
                      MaskCase{u"9999.99.99;1; ", u"20140315", u"2014.03.15"},
                      MaskCase{u"9999.99.99;1; ", u"2014.03.15", u"2014.03.15"},  // typed dots step over
                      MaskCase{u"9999.99.99;1; ", u"20x4", u"204 .  .  "},        // the letter is refused
                      MaskCase{u"####.##.##;1; ", u"-12", u"-12 .  .  "},         // "#" takes a sign
                      MaskCase{u"9999.99.99;1; ", u"-12", u"12  .  .  "},         // "9" does not
                      MaskCase{u"99999999-9-99;1; ", u"", u"        - -  "},
                      MaskCase{u"99999999-9-99;1; ", u"12345678901", u"12345678-9-01"},
                      MaskCase{u"99999999-99999999-99999999;1; ", u"", u"        -        -        "},
                      MaskCase{u"999;1; ", u"1234", u"123"},                      // nothing past the end
                      MaskCase{u"999;1;_", u"7", u"7__"},
                      MaskCase{u">LL-00;0; ", u"ab12", u"AB12"}));

TEST_F(UiTest, MaskEditTextFromCodeAndItsChanges) {
  TTestForm form;
  auto* edit = form.Add<TMaskEdit>();
  edit->SetEditMask(u"9999.99.99;1; ");
  int changes = 0;
  edit->OnChange = [&](rtl::TComponent*) { ++changes; };
  edit->SetText(u"2014.03.15");
  EXPECT_EQ(edit->Text(), u"2014.03.15");
  // Setting the text the box already has fires no OnChange, so the count stays at 1.
  edit->SetText(u"2014.03.15");
  EXPECT_EQ(changes, 1);
  // An empty text does not empty the box: the places turn blank and the literals stay. It still
  // counts as a change, since the date is gone.
  edit->SetText(u"");
  EXPECT_EQ(edit->Text(), u"    .  .  ");
  EXPECT_EQ(changes, 2);
  // Text from code may leave the literals out; the digits are spread over the places, and what
  // they do not reach stays blank.
  edit->SetText(u"201403");
  EXPECT_EQ(edit->Text(), u"2014.03.  ");
  // Backspace blanks the place before the cursor and skips literals.
  TTestPlatform::Focus(*edit);
  // Position 8 is just behind the second dot. Backspace steps over that dot at index 7 and blanks
  // the 3 at index 6, so "2014.03." becomes "2014.0 .".
  edit->SetSelStart(8);
  edit->UserKeyPress(u'\b');
  EXPECT_EQ(edit->Text(), u"2014.0 .  ");
  // A refused key changes nothing and fires nothing.
  changes = 0;
  edit->UserKeyPress(u'x');
  EXPECT_EQ(changes, 0);
  // Four, two and two places plus two dots make 10 characters, however many places are filled.
  EXPECT_EQ(edit->Text().size(), 10u);
}

TEST_F(UiTest, EditTypingMaxLengthCharCaseAndOnChange) {
  TTestForm form;
  auto* edit = form.Add<TEdit>();
  std::vector<String> seen;
  edit->OnChange = [&](rtl::TComponent*) { seen.push_back(edit->Text()); };
  edit->SetMaxLength(3);
  edit->SetCharCase(ecUpperCase);
  // The first three keys are accepted and the fourth runs into the length limit. OnChange fires
  // once for an accepted key, with the new text already in place, and not for the refused "d".
  TTestPlatform::Type(*edit, u"abcd");
  EXPECT_EQ(edit->Text(), u"ABC");
  EXPECT_EQ(seen, (std::vector<String>{u"A", u"AB", u"ABC"}));
  EXPECT_TRUE(edit->Modified);
  TTestPlatform::Type(*edit, u"\b");
  EXPECT_EQ(edit->Text(), u"AB");
  // A text set from code fires OnChange too, but keeps its case: "xy" is not raised to "XY"
  // although the box is ecUpperCase.
  edit->SetText(u"xy");  // from code
  EXPECT_EQ(seen.back(), u"xy");
  // Focus arriving selects all; typing replaces it.
  TTestPlatform::Focus(*form.Add<TEdit>());
  TTestPlatform::Type(*edit, u"q");
  EXPECT_EQ(edit->Text(), u"Q");
  // Read-only stops the typed key only; the text that was there stays.
  edit->SetReadOnly(true);
  TTestPlatform::Type(*edit, u"z");
  EXPECT_EQ(edit->Text(), u"Q");
}

// One step of a person editing a box: a key with its modifiers, or typed text.
struct EditStep {
  uint16_t Key = 0;
  TShiftState Shift = 0;
  // When this is set the key and its modifiers are ignored, as the test's loop asks for it first.
  // Backspace is given here as the character \b, not as a key.
  const char16_t* Typed = nullptr;
};
EditStep Press(uint16_t key, TShiftState shift = 0) { return {key, shift, nullptr}; }
EditStep Typed(const char16_t* text) { return {0, 0, text}; }

// Password and read-only boxes are plain TEdit controls with one property set; only the memo and
// the mask are classes of their own.
enum EditKind { ekEdit, ekMemo, ekMasked, ekPassword, ekReadOnly };

// The rows fill the fields by position, so a new field belongs at the end with a default, as
// Changes has, or every row must be changed.
struct EditKeysCase {
  const char* What;
  EditKind Kind;
  int MaxLength;
  const char16_t* Start;      // the box's text before (the caret at its end)
  // A String and not a pointer, so that a row can hold a NUL inside the text; a pointer's text
  // would end at the first one.
  String Clipboard;  // the clipboard's before
  std::vector<EditStep> Steps;
  const char16_t* Text;  // the box's text after
  // SelStart is the lower end of the selection whichever way it was made: two Shift+Left from the
  // end of "abcd" give start 2 and length 2, with the caret at 2.
  int SelStart, SelLength;
  String ClipboardAfter;
  int Changes = -1;  // the change events the steps fire, and Modified when any (-1: not checked)
};

class EditKeys : public UiTest, public ::testing::WithParamInterface<EditKeysCase> {};

// Sets the box up as the row says, plays the steps, then compares text, selection and clipboard.
// The order of the setup matters, because arriving focus and the start text both leave traces that
// would pass for results of the steps.
TEST_P(EditKeys, DoWhatADesktopEditBoxDoes) {
  const EditKeysCase& c = GetParam();
  TTestForm form;
  TCustomEdit* edit = nullptr;
  switch (c.Kind) {
    case ekMemo: edit = form.Add<TMemo>(); break;
    case ekMasked: {
      auto* masked = form.Add<TMaskEdit>();
      masked->SetEditMask(u"9999.99.99;1; ");
      edit = masked;
      break;
    }
    default: edit = form.Add<TEdit>(); break;
  }
  if (c.Kind == ekPassword) edit->PasswordChar = u'*';
  edit->SetMaxLength(c.MaxLength);
  edit->SetText(c.Start);
  edit->SetReadOnly(c.Kind == ekReadOnly);
  // Focus comes before the caret is placed, because arriving focus selects the whole text. The
  // other way round, the first typed key would replace the start text.
  TTestPlatform::Focus(*edit);
  edit->SetSelStart(static_cast<int>(edit->Text().size()));
  Platform().SetClipboardText(c.Clipboard);
  // Cleared after the start text is set, and the handler is attached later still, so the checks
  // below see the steps alone.
  edit->Modified = false;
  int changes = 0;
  edit->OnChange = [&](rtl::TComponent*) { ++changes; };
  // The box holds the focus already, so Type does not select everything again between steps, and
  // the caret carries over from one step to the next.
  for (const EditStep& step : c.Steps)
    if (step.Typed)
      TTestPlatform::Type(*edit, step.Typed);
    else
      TTestPlatform::PressKey(*edit, step.Key, step.Shift);
  EXPECT_EQ(edit->Text(), c.Text);
  EXPECT_EQ(edit->SelStart(), c.SelStart);
  EXPECT_EQ(edit->SelLength(), c.SelLength);
  EXPECT_EQ(Platform().ClipboardText(), c.ClipboardAfter);
  if (c.Changes >= 0) {
    EXPECT_EQ(changes, c.Changes);
    // Modified has to agree with the events: set when the steps changed something, clear when they
    // were all refused.
    EXPECT_EQ(edit->Modified, c.Changes > 0);
  }
}

// Rows without a last number leave the change events unchecked. In the cut row, two Shift+Left
// select "cd", the cut leaves "ab", and pasting at Home gives "cdab" with the caret at 2. In the
// Insert row the paste makes "abcdabcd", then Shift+Left and Shift+Delete move the last "d" to the
// clipboard. A paste of several characters is one change, while typing counts by key: "a", DEL,
// "b" gives 2, as the DEL is refused.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditKeys,
    ::testing::Values(
        EditKeysCase{"Ctrl+A selects all, typing replaces it", ekEdit, 0, u"old", u"",
                     {Press('A', ssCtrl), Typed(u"new")}, u"new", 3, 0, u""},
        EditKeysCase{"Ctrl+A and Backspace empty a memo before typing", ekMemo, 0, u"TIP = 'Western'", u"",
                     {Press('A', ssCtrl), Typed(u"\b"), Typed(u"JATEKI > 'abc'")}, u"JATEKI > 'abc'", 14, 0, u""},
        EditKeysCase{"Shift+Left selects behind the caret", ekEdit, 0, u"abcd", u"",
                     {Press(VK_LEFT, ssShift), Press(VK_LEFT, ssShift)}, u"abcd", 2, 2, u""},
        EditKeysCase{"Shift+Right takes back from the anchor", ekEdit, 0, u"abcd", u"",
                     {Press(VK_LEFT, ssShift), Press(VK_LEFT, ssShift), Press(VK_RIGHT, ssShift), Typed(u"X")},
                     u"abcX", 4, 0, u""},
        EditKeysCase{"Shift+Home and Shift+End select to either end", ekEdit, 0, u"abcd", u"",
                     {Press(VK_LEFT), Press(VK_HOME, ssShift)}, u"abcd", 0, 3, u""},
        EditKeysCase{"Shift+End from Home", ekEdit, 0, u"abcd", u"",
                     {Press(VK_HOME), Press(VK_RIGHT), Press(VK_END, ssShift), Press(VK_DELETE)}, u"a", 1, 0, u""},
        EditKeysCase{"Left ends a selection at its start", ekEdit, 0, u"abcd", u"",
                     {Press(VK_HOME, ssShift), Press(VK_LEFT)}, u"abcd", 0, 0, u""},
        EditKeysCase{"Ctrl+C copies the selection", ekEdit, 0, u"abcd", u"x",
                     {Press(VK_LEFT, ssShift), Press('C', ssCtrl)}, u"abcd", 3, 1, u"d"},
        EditKeysCase{"Ctrl+X cuts, Ctrl+V pastes at the caret", ekEdit, 0, u"abcd", u"",
                     {Press(VK_LEFT, ssShift), Press(VK_LEFT, ssShift), Press('X', ssCtrl), Press(VK_HOME),
                      Press('V', ssCtrl)},
                     u"cdab", 2, 0, u"cd"},
        EditKeysCase{"Ctrl+Insert copies, Shift+Delete cuts, Shift+Insert pastes", ekEdit, 0, u"abcd", u"",
                     {Press(VK_HOME, ssShift), Press(VK_INSERT, ssCtrl), Press(VK_END), Press(VK_INSERT, ssShift),
                      Press(VK_LEFT, ssShift), Press(VK_DELETE, ssShift)},
                     u"abcdabc", 7, 0, u"d"},
        EditKeysCase{"a paste replaces the selection", ekEdit, 0, u"abcd", u"XY",
                     {Press('A', ssCtrl), Press('V', ssCtrl)}, u"XY", 2, 0, u"XY"},
        EditKeysCase{"a paste keeps to the length limit", ekEdit, 5, u"abc", u"12345",
                     {Press('V', ssCtrl)}, u"abc12", 5, 0, u"12345"},
        EditKeysCase{"a single-line box takes the clipboard's first line", ekEdit, 0, u"", u"one\ntwo",
                     {Press('V', ssCtrl)}, u"one", 3, 0, u"one\ntwo"},
        EditKeysCase{"a memo takes every line, broken by CR LF", ekMemo, 0, u"", u"one\ntwo",
                     {Press('V', ssCtrl)}, u"one\r\ntwo", 8, 0, u"one\ntwo"},
        EditKeysCase{"a paste into a mask fills its places and drops what they refuse", ekMasked, 0, u"", u"2014x0315",
                     {Press('A', ssCtrl), Press('V', ssCtrl)}, u"2014.03.15", 10, 0, u"2014x0315"},
        EditKeysCase{"a cut from a mask blanks its places", ekMasked, 0, u"20140315", u"",
                     {Press('A', ssCtrl), Press('X', ssCtrl)}, u"    .  .  ", 0, 0, u"2014.03.15"},
        EditKeysCase{"a password box gives nothing to the clipboard", ekPassword, 0, u"secret", u"x",
                     {Press('A', ssCtrl), Press('C', ssCtrl), Press('X', ssCtrl)}, u"secret", 0, 6, u"x"},
        EditKeysCase{"a paste drops the control characters typing cannot give", ekEdit, 0, u"", u"a\x01" u"b\tc\x08" u"d",
                     {Press('V', ssCtrl)}, u"abcd", 4, 0, u"a\x01" u"b\tc\x08" u"d", 1},
        EditKeysCase{"a pasted NUL is dropped: what shows is what is stored", ekEdit, 0, u"",
                     String(u"a\0b\0c", 5), {Press('V', ssCtrl)}, u"abc", 3, 0, String(u"a\0b\0c", 5), 1},
        EditKeysCase{"a memo keeps a paste's line breaks and drops its other control characters", ekMemo, 0, u"",
                     u"one\ttwo\r\nthree\x1b", {Press('V', ssCtrl)}, u"onetwo\r\nthree", 13, 0,
                     u"one\ttwo\r\nthree\x1b", 1},
        EditKeysCase{"a paste of control characters alone changes nothing", ekEdit, 0, u"abc", u"\x01\x02",
                     {Press('V', ssCtrl)}, u"abc", 3, 0, u"\x01\x02", 0},
        EditKeysCase{"a pasted DEL is dropped: what shows is what is stored", ekEdit, 0, u"", u"a\x7f" u"b\x7f",
                     {Press('V', ssCtrl)}, u"ab", 2, 0, u"a\x7f" u"b\x7f", 1},
        EditKeysCase{"a memo drops a pasted DEL and keeps the line breaks", ekMemo, 0, u"", u"one\x7f\r\ntwo",
                     {Press('V', ssCtrl)}, u"one\r\ntwo", 8, 0, u"one\x7f\r\ntwo", 1},
        EditKeysCase{"a paste of DEL alone changes nothing", ekEdit, 0, u"abc", u"\x7f",
                     {Press('V', ssCtrl)}, u"abc", 3, 0, u"\x7f", 0},
        EditKeysCase{"a typed DEL is no character", ekEdit, 0, u"", u"",
                     {Typed(u"a\x7f" u"b")}, u"ab", 2, 0, u"", 2},
        EditKeysCase{"Backspace at the start with nothing selected changes nothing", ekEdit, 0, u"abc", u"",
                     {Press(VK_HOME), Typed(u"\b")}, u"abc", 0, 0, u"", 0},
        EditKeysCase{"Backspace at a memo's start changes nothing", ekMemo, 0, u"abc", u"",
                     {Press(VK_HOME), Typed(u"\b")}, u"abc", 0, 0, u"", 0},
        EditKeysCase{"Backspace at a mask's start changes nothing", ekMasked, 0, u"20140315", u"",
                     {Press(VK_HOME), Typed(u"\b")}, u"2014.03.15", 0, 0, u"", 0},
        EditKeysCase{"a read-only box copies and changes nothing", ekReadOnly, 0, u"fixed", u"",
                     {Press('A', ssCtrl), Press('X', ssCtrl), Press('V', ssCtrl), Typed(u"z")}, u"fixed", 0, 5,
                     u"fixed"}),
    [](const ::testing::TestParamInfo<EditKeysCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(UiTest, TheMouseSelectsAndTypingReplacesWhatItSelected) {
  TTestForm form;
  auto* edit = form.Add<TEdit>();
  edit->SetText(u"Casablanca");
  TTestPlatform::Focus(*edit);
  // The first argument is the fixed end, the second where the caret ends up. From 8 back to 4 the
  // selection covers indexes 4 to 7, "blan", and the caret stays at 4.
  edit->UserSelect(8, 4);  // dragged from behind "bla" back to its start
  EXPECT_EQ(edit->SelText(), u"blan");
  EXPECT_EQ(edit->CaretPos(), 4);
  TTestPlatform::Type(*edit, u"-");
  EXPECT_EQ(edit->Text(), u"Casa-ca");
  // The dash took the place of the four letters at index 4, so the caret stands behind it at 5.
  EXPECT_EQ(edit->SelStart(), 5);
}

// A double-click selects the word under the mouse, a third click the line (a one-line box's
// whole text); typing then replaces what was selected.
TEST_F(UiTest, ADoubleClickSelectsAWordAndATripleClickTheLine) {
  struct Case {
    const char* What;
    bool Memo;
    const char16_t* Text;
    // An index into the text, not a pixel. It may equal the length, as 14 does for the 14
    // characters of "Az ötödik elem".
    int At;
    bool Triple;
    const char16_t* Selected;
  };
  // A word is a run of letters, digits and underscores, accented letters included; blanks form
  // runs of their own. In the memo rows the line break counts as two characters, so "második"
  // starts at 10, and neither index 12 nor 14 may select anything of the first line or of the
  // break.
  const Case cases[] = {
      {"a word", false, u"Az ötödik elem", 5, false, u"ötödik"},
      {"at a word's first letter", false, u"Az ötödik elem", 3, false, u"ötödik"},
      {"behind the last word", false, u"Az ötödik elem", 14, false, u"elem"},
      {"digits and letters", false, u"Film_2014 (HU)", 2, false, u"Film_2014"},
      {"the blanks between words", false, u"egy   kettő", 4, false, u"   "},
      {"punctuation alone", false, u"a.b@c.hu", 1, false, u"."},
      {"a memo's word stays on its line", true, u"első sor\r\nmásodik sor", 12, false, u"második"},
      {"a memo's line", true, u"első sor\r\nmásodik sor\r\nharmadik", 14, true, u"második sor"},
      {"a box's whole text", false, u"Az ötödik elem", 5, true, u"Az ötödik elem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TTestForm form;
    TCustomEdit* edit = c.Memo ? static_cast<TCustomEdit*>(form.Add<TMemo>()) : form.Add<TEdit>();
    edit->SetText(c.Text);
    // Arriving focus selects the whole text, so it has to come before the click; otherwise it
    // would overwrite the selection under test.
    TTestPlatform::Focus(*edit);
    if (c.Triple)
      edit->UserSelectLine(c.At);
    else
      edit->UserSelectWord(c.At);
    EXPECT_EQ(edit->SelText(), c.Selected);
    // The caret ends behind the selection, unlike after a drag backwards.
    EXPECT_EQ(edit->CaretPos(), edit->SelStart() + edit->SelLength());
    // Selecting is not editing, so it must not mark the box as modified.
    EXPECT_FALSE(edit->Modified);
  }
  TTestForm form;
  auto* edit = form.Add<TEdit>();
  edit->SetText(u"Casablanca 1942");
  TTestPlatform::Focus(*edit);
  // Index 12 lies inside "1942", which spans 11 to 14. The first typed digit replaces the whole
  // number, the other three follow it.
  edit->UserSelectWord(12);
  TTestPlatform::Type(*edit, u"1943");
  EXPECT_EQ(edit->Text(), u"Casablanca 1943");
}

// Width is counted in characters, and 0 means no wrapping: the text then splits at its line breaks
// only.
struct WrapCase {
  const char16_t* Text;
  int Width;
  std::vector<String> Lines;
};

// With width 9, "one two" fits, but "one two three" would need 13, and "three four" needs 10, so
// each of those words gets its own line. Blanks at a wrap are dropped, and a word longer than the
// width is cut: twelve letters at 5 give 5, 5 and 2. A break at the very end adds no empty line,
// but an empty line between two others is kept. CR LF, LF and CR each end a line.
TEST(WrapText, Table) {
  std::vector<WrapCase> cases = {
      {u"", 10, {}},
      {u"abc", 10, {u"abc"}},
      {u"abc\r\n", 10, {u"abc"}},
      {u"abc\r\n\r\ndef", 10, {u"abc", u"", u"def"}},
      {u"one two three four", 9, {u"one two", u"three", u"four"}},
      {u"exactly9 next", 8, {u"exactly9", u"next"}},
      {u"abcdefghijkl", 5, {u"abcde", u"fghij", u"kl"}},
      {u"a\nb\rc", 0, {u"a", u"b", u"c"}},
      {u"word   spaced", 6, {u"word", u"spaced"}},
  };
  for (const WrapCase& c : cases) EXPECT_EQ(WrapText(c.Text, c.Width), c.Lines) << rtl::ToUtf8(c.Text);
}

TEST_F(UiTest, MemoLinesWrapAtTheBoxWidth) {
  TTestForm form;
  auto* memo = form.Add<TMemo>();
  // The text area is the width less 8 pixels, at 7 pixels a character: 78 gives 10.
  memo->SetWidth(8 + 7 * 10);  // ten characters
  EXPECT_EQ(memo->CharsPerLine(), 10);
  // A vertical scroll bar takes its room from the text, which costs three characters here.
  memo->ScrollBars = ssVertical;
  EXPECT_EQ(memo->CharsPerLine(), 7);
  memo->ScrollBars = ssNone;
  memo->SetText(u"alma korte szilva\r\nbarack");
  // Lines counts the lines as wrapped, not as entered. "alma korte" fills the ten characters
  // exactly, "szilva" moves to the next line, and "barack" follows its own break.
  ASSERT_EQ(memo->Lines().Count(), 3);
  EXPECT_EQ(memo->Lines()[1], u"szilva");
  memo->Lines().Clear();
  EXPECT_EQ(memo->Lines().Count(), 0);
  memo->Lines().Add(u"egy");
  memo->Lines().Add(u"ketto");
  // Add puts a line break behind every line, the last included, and that closing break does not
  // count as a third line.
  EXPECT_EQ(memo->Text(), u"egy\r\nketto\r\n");
  EXPECT_EQ(memo->Lines().Count(), 2);
  TTestPlatform::Type(*memo, u"\r");  // Enter stays in a memo
  EXPECT_TRUE(memo->Focused());
}

TEST_F(UiTest, ComboBoxSelectionTextAndEvents) {
  TTestForm form;
  auto* combo = form.Add<TComboBox>();
  combo->Items().SetCommaText(u"=,>=,<=");
  int changes = 0, selects = 0;
  combo->OnChange = [&](rtl::TComponent*) { ++changes; };
  combo->OnSelect = [&](rtl::TComponent*) { ++selects; };
  // The text is looked up among the items, so ItemIndex follows it to 1.
  combo->SetText(u">=");  // from code: no events
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->SetItemIndex(2);
  EXPECT_EQ(combo->Text(), u"<=");
  EXPECT_EQ(changes, 0);
  // A choice by the user fires both OnChange and OnSelect, where SetItemIndex above fired no
  // OnChange.
  combo->UserSelect(0);
  EXPECT_EQ(combo->Text(), u"=");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(selects, 1);
  TTestPlatform::Type(*combo, u">");  // the chosen text is selected: typing replaces it
  EXPECT_EQ(combo->Text(), u">");
  TTestPlatform::Type(*combo, u"=");  // csDropDown: typing edits the text
  EXPECT_EQ(combo->Text(), u">=");
  EXPECT_EQ(combo->ItemIndex(), 1);
  // The focus has to leave the combo first, as its text is selected when focus arrives, not on
  // each call to Type.
  TTestPlatform::Focus(*form.Add<TEdit>());
  TTestPlatform::Type(*combo, u"<");  // focus arriving selects the text: typing replaces it
  EXPECT_EQ(combo->Text(), u"<");
  // The "=" makes "<=", and the two backspaces then take the characters off one by one.
  TTestPlatform::Type(*combo, u"=\b\b");
  EXPECT_EQ(combo->Text(), u"");
  // "=>" is a valid text for csDropDown but matches no item, hence the index of -1.
  TTestPlatform::Type(*combo, u"=>");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_FALSE(combo->TextSelected());
  TTestPlatform::PressKey(*combo, 'A', ssCtrl);  // Ctrl+A selects the text: typing replaces it
  EXPECT_TRUE(combo->TextSelected());
  EXPECT_EQ(combo->Text(), u"=>");
  TTestPlatform::Type(*combo, u"<");
  EXPECT_EQ(combo->Text(), u"<");
  TTestPlatform::PressKey(*combo, 'A', ssCtrl);
  TTestPlatform::Type(*combo, u"\b");  // and Backspace deletes it all
  EXPECT_EQ(combo->Text(), u"");
  TTestPlatform::Type(*combo, u"=>");
  combo->Style = csDropDownList;
  combo->SetText(u"nincs");  // not an item: refused
  EXPECT_EQ(combo->Text(), u"=>");
  // Clearing the items also clears the text, even one that was never an item.
  combo->Items().Clear();
  EXPECT_EQ(combo->Text(), u"");
  EXPECT_THROW(combo->SetItemIndex(0), rtl::EListError);
}

TEST_F(UiTest, ListBoxAndRadioGroup) {
  TTestForm form;
  auto* list = form.Add<TListBox>();
  list->Items().SetCommaText(u"a,b,c");
  int clicks = 0;
  list->OnClick = [&](rtl::TComponent*) { ++clicks; };
  // Selecting from code fires no OnClick for a list box; the radio group below does fire it.
  list->SetItemIndex(1);
  EXPECT_EQ(clicks, 0);
  list->UserSelect(2);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  // Deleting the selected item leaves nothing selected; the selection does not move to a
  // neighbour.
  list->Items().Delete(2);
  EXPECT_EQ(list->ItemIndex(), -1);
  // With MultiSelect a second choice adds to the first instead of replacing it.
  list->MultiSelect = true;
  list->UserSelect(0);
  list->UserSelect(1);
  EXPECT_EQ(list->SelCount(), 2);

  auto* group = form.Add<TRadioGroup>();
  group->Items().SetCommaText(u"Bekapcsolva,Kikapcsolva");
  int groupClicks = 0;
  group->OnClick = [&](rtl::TComponent*) { ++groupClicks; };
  // A new index set from code counts as a click for a radio group. The repeated call changes
  // nothing and fires nothing, so the count is 1.
  group->SetItemIndex(1);
  group->SetItemIndex(1);
  EXPECT_EQ(groupClicks, 1);
  group->UserSelect(0);
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_EQ(groupClicks, 2);
}

TEST_F(UiTest, ProgressBarAcceptsAMaximumOfMinusOne) {
  TTestForm form;
  auto* bar = form.Add<TProgressBar>();
  // A negative maximum is accepted without an exception. The position is then held at 0, and
  // Fraction gives 0 instead of a quotient.
  bar->SetMax(-1);
  bar->SetPosition(5);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_EQ(bar->Fraction(), 0.0);
  bar->SetMax(200);
  bar->SetPosition(50);
  EXPECT_DOUBLE_EQ(bar->Fraction(), 0.25);
  bar->SetPosition(500);
  EXPECT_EQ(bar->Position(), 200);
  // Lowering the maximum pulls a position beyond it down as well, from 200 to 100.
  bar->SetMax(100);
  EXPECT_EQ(bar->Position(), 100);
}

TEST_F(UiTest, ScrollBarKeepsItsPositionInRange) {
  TTestForm form;
  auto* bar = form.Add<TScrollBar>();
  int changes = 0;
  bar->OnChange = [&](rtl::TComponent*) { ++changes; };
  // The position is brought into the range first, 150 to 100, and the whole call fires one
  // OnChange.
  bar->SetParams(150, 0, 100);
  EXPECT_EQ(bar->Position(), 100);
  // The bar already stands at 100, so this fires nothing.
  bar->SetPosition(100);
  EXPECT_EQ(changes, 1);
  TTestPlatform::PressKey(*bar, VK_HOME);
  EXPECT_EQ(bar->Position(), 0);
  // A maximum below the minimum is refused with an exception, unlike a position outside the range,
  // which is merely clamped.
  EXPECT_THROW(bar->SetParams(0, 10, 5), rtl::EInvalidOperation);
}

TEST_F(UiTest, SpeedButtonGroups) {
  TTestForm form;
  auto* a = form.Add<TSpeedButton>();
  auto* b = form.Add<TSpeedButton>();
  // Buttons with the same nonzero GroupIndex exclude one another: pressing one releases the other.
  a->GroupIndex = b->GroupIndex = 1;
  TTestPlatform::Click(*a);
  EXPECT_TRUE(a->Down());
  TTestPlatform::Click(*b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  TTestPlatform::Click(*b);  // the last down button stays down
  EXPECT_TRUE(b->Down());
  // With AllowAllUp a click on the button that is down releases it, leaving the group with none
  // down.
  b->AllowAllUp = true;
  TTestPlatform::Click(*b);
  EXPECT_FALSE(b->Down());
  // A speed button never takes the focus.
  auto* edit = form.Add<TEdit>();
  TTestPlatform::Focus(*edit);
  TTestPlatform::Click(*a);
  EXPECT_TRUE(edit->Focused());
}

TEST_F(UiTest, PageControlPagesAndTheirControls) {
  TTestForm form;
  auto* pages = form.Add<TPageControl>();
  auto* p1 = new TTabSheet(&form);
  // The first sheet put into the control becomes its active page; the second does not displace it.
  p1->SetPageControl(pages);
  auto* p2 = new TTabSheet(&form);
  p2->SetPageControl(pages);
  auto* edit = new TEdit(&form);
  edit->SetParent(p2);
  EXPECT_EQ(pages->ActivePage(), p1);
  EXPECT_FALSE(edit->CanFocus());  // on a hidden page
  bool allow = false;
  int changes = 0;
  // The handler reads allow through its reference at the time of the call, so changing the
  // variable later turns the refusal into consent.
  pages->OnChanging = [&](rtl::TComponent*, bool& a) { a = allow; };
  pages->OnChange = [&](rtl::TComponent*) { ++changes; };
  // A refused change leaves the page as it was and fires no OnChange, which is why the count
  // further down is 1 and not 2.
  pages->UserSelectPage(1);
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  allow = true;
  pages->UserSelectPage(1);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(edit->CanFocus());
  // The sheet is deleted while it is the active page: it has to leave the control's list, and the
  // remaining page becomes active.
  delete p2;
  EXPECT_EQ(pages->PageCount(), 1);
  EXPECT_EQ(pages->ActivePage(), p1);
}

TEST_F(UiTest, TreeViewNodes) {
  TTestForm form;
  auto* tree = form.Add<TTreeView>();
  TTreeNode* root = tree->AddChild(nullptr, u"Filmek");
  TTreeNode* child = tree->AddChild(root, u"Vígjáték");
  tree->AddChild(root, u"Dráma");
  EXPECT_EQ(child->Level(), 1);
  EXPECT_EQ(root->Count(), 2);
  std::vector<String> seen;
  // A null node would be recorded as "-", so the check at the end also proves that no change to
  // "nothing selected" was reported.
  tree->OnChange = [&](rtl::TComponent*, TTreeNode* n) { seen.push_back(n ? n->Text() : u"-"); };
  tree->UserSelect(child);
  // Deleting a node takes its children along. The selected child goes with the root, so the
  // selection turns null without an OnChange, and neither pointer may be used afterwards.
  tree->Delete(root);
  EXPECT_EQ(tree->Selected(), nullptr);
  EXPECT_EQ(tree->TopCount(), 0);
  EXPECT_EQ(seen, (std::vector<String>{u"Vígjáték"}));
}

TEST_F(UiTest, StringGridCellsAndInPlaceEditing) {
  TTestForm form;
  auto* grid = form.Add<TStringGrid>();
  grid->SetColCount(3);
  grid->SetRowCount(4);
  grid->SetCells(0, 0, u"Név");
  grid->SetCells(2, 3, u"x");
  grid->SetRowCount(3);  // the last row goes
  // Cells are addressed by column, then row. With three rows left, row 3 is out of range and
  // raises an exception instead of giving an empty text.
  EXPECT_THROW(grid->Cells(2, 3), rtl::EListError);
  EXPECT_EQ(grid->Cells(0, 0), u"Név");
  EXPECT_FALSE(grid->SelectCell(0, 1));  // a fixed cell
  // The handler can refuse a cell that the grid itself would allow; here it closes column 2.
  grid->OnSelectCell = [](rtl::TComponent*, int col, int, bool& can) { can = col != 2; };
  EXPECT_FALSE(grid->SelectCell(2, 1));
  grid->UserClickCell(1, 2);
  EXPECT_EQ(grid->Row(), 2);
  TTestPlatform::Type(*grid, u"ab");
  EXPECT_EQ(grid->Cells(1, 2), u"");  // not editable
  // In-place editing is off until goEditing is set, which is why the keys typed before had no
  // effect.
  grid->Options |= GridOption(goEditing);
  // Enter stores the edited text in the cell.
  TTestPlatform::Type(*grid, u"ab\r");
  EXPECT_EQ(grid->Cells(1, 2), u"ab");
  TTestPlatform::Type(*grid, u"c");
  // Escape drops the edit begun with "c", so the cell keeps the "ab" stored before.
  TTestPlatform::PressKey(*grid, VK_ESCAPE);
  EXPECT_EQ(grid->Cells(1, 2), u"ab");
}

TEST_F(UiTest, ToolButtonsAndStatusPanels) {
  TTestForm form;
  auto* bar = form.Add<TToolBar>();
  auto* check = new TToolButton(&form);
  check->SetParent(bar);
  check->Style = tbsCheck;
  auto* separator = new TToolButton(&form);
  separator->SetParent(bar);
  separator->Style = tbsSeparator;
  int clicks = 0;
  // Both buttons share one counter, so a total of 1 shows that the separator ignored its click.
  check->OnClick = separator->OnClick = [&](rtl::TComponent*) { ++clicks; };
  TTestPlatform::Click(*check);
  TTestPlatform::Click(*separator);
  EXPECT_TRUE(check->Down());
  EXPECT_EQ(clicks, 1);
  auto* status = form.Add<TStatusBar>();
  status->AddPanel(u"", 200);
  status->SetAutoHint(true);
  // The part before the bar is the short hint, the part behind it the long one. The status bar
  // shows the long one.
  check->SetHint(u"Szűrés|Film adatok szűrése !");
  check->UserHover();
  // As the bar has a panel, the hint goes to the first panel and SimpleText stays empty.
  EXPECT_EQ(status->Panels(0).Text, u"Film adatok szűrése !");
  EXPECT_EQ(status->SimpleText(), u"");
}

// The heights are the points times 96/72, rounded and made negative: 8 gives 10.67 and so -11, 10
// gives 13.33 and so -13. A default font has the height of 8 points.
TEST(Font, PointSizesAsPixelHeights) {
  EXPECT_EQ(TFont::PointHeight(8), -11);
  EXPECT_EQ(TFont::PointHeight(10), -13);
  EXPECT_EQ(TFont::PointHeight(14), -19);
  EXPECT_EQ(TFont().Height, TFont::PointHeight(8));
}

TEST_F(UiTest, ControlsTakeTheirParentsFontUntilGivenTheirOwn) {
  auto* form = new TTestForm;
  auto* panel = form->Add<TPanel>(u"Panel1");
  auto* inherits = new TLabel(form);
  inherits->SetName(u"Label1");
  inherits->SetParent(panel);
  auto* own = new TLabel(form);
  own->SetName(u"Label2");
  own->SetParent(panel);
  // Setting a font on the control switches ParentFont off, so the panel's later fonts do not reach
  // this label.
  own->SetFont({.Italic = true});
  EXPECT_EQ(inherits->Font(), TFont());
  EXPECT_FALSE(own->ParentFont());

  const TFont navyBold{.Color = clNavy, .Bold = true};
  Driver.OnWindow(u"TestForm", [&](TCustomForm& f) {
    // Emptied once the window is up, so that the log holds only what the font change below causes.
    PeerLog.clear();
    panel->SetFont(navyBold);
    panel->SetFont(navyBold);  // unchanged: nobody is told
    f.SetModalResult(mrOk);
  });
  form->ShowModal();
  EXPECT_EQ(inherits->Font(), navyBold);
  EXPECT_EQ(own->Font(), (TFont{.Italic = true}));
  // One entry for two calls: the second font equals the first, so the peer is not told again.
  EXPECT_EQ(PeerLogOf("Panel1"), (std::vector<std::string>{"Panel1.Font"}));
  // The inheriting label's own peer is told too, though SetFont was called on the panel alone.
  EXPECT_EQ(PeerLogOf("Label1"), (std::vector<std::string>{"Label1.Font"}));
  EXPECT_TRUE(PeerLogOf("Label2").empty());

  // Given its own, a label keeps the font it showed; its parent's later fonts pass it by.
  inherits->SetParentFont(false);
  panel->SetFont({.Underline = true});
  EXPECT_EQ(inherits->Font(), navyBold);
  // Going back to the parent's font drops the label's italic one and takes the panel's present
  // font at once.
  own->SetParentFont(true);
  EXPECT_EQ(own->Font(), (TFont{.Underline = true}));
  delete form;
}

TEST_F(UiTest, MainMenuItemsGetPeersWhenTheWindowIsShown) {
  auto* form = new TForm(Application);
  form->SetName(u"Form1");
  auto* menu = new TMainMenu(form);
  form->SetMenu(menu);
  auto* item = new TMenuItem(form);
  item->SetName(u"Vge1");
  menu->Items()->Add(item);
  // The changes are made while the window is shown, as the item has a peer to report them to by
  // then.
  Driver.OnWindow(u"Form1", [&](TCustomForm& f) {
    item->SetCaption(u"Vége");
    item->SetChecked(true);
    f.SetModalResult(mrOk);
  });
  form->ShowModal();
  EXPECT_EQ(PeerLogOf("Vge1"), (std::vector<std::string>{"Vge1.Caption", "Vge1.Checked"}));
  // The form must let go of a deleted menu, or it would keep a pointer to freed memory.
  delete menu;
  EXPECT_EQ(form->Menu(), nullptr);
}

TEST_F(UiTest, ModalResultOfAButtonClosesItsWindow) {
  auto* form = new TForm(Application);
  form->SetName(u"Form5");
  auto* ok = new TBitBtn(form);
  ok->SetParent(form);
  // The click on this button ends ShowModal with mrOk; the handler below sets no result itself.
  ok->ModalResult = mrOk;
  int clicks = 0;
  ok->OnClick = [&](rtl::TComponent*) { ++clicks; };
  Driver.OnWindow(u"Form5", [&](TCustomForm&) { TTestPlatform::Click(*ok); });
  EXPECT_EQ(form->ShowModal(), mrOk);
  // OnClick still fires, once, for a button that closes its window.
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, AnAutoSizedImageTakesItsPicturesSize) {
  TTestForm form;
  auto* image = form.Add<TImage>(u"Image1");
  image->SetBounds(5, 6, 17, 17);
  TBitmap picture(40, 30);
  image->Picture().Assign(&picture);
  EXPECT_EQ(image->Width(), 17) << "without AutoSize the control keeps its size";
  // Switching AutoSize on takes the size of the picture already loaded, without waiting for the
  // next one.
  image->SetAutoSize(true);
  EXPECT_EQ(image->Width(), 40);
  EXPECT_EQ(image->Height(), 30);
  picture.SetSize(8, 9);
  // With AutoSize on, a new picture changes the size by itself, while the corner set by SetBounds
  // stays where it was.
  image->Picture().Assign(&picture);
  EXPECT_EQ(image->Width(), 8);
  EXPECT_EQ(image->Left(), 5);
  // An empty picture shrinks the control to 0 by 0 instead of leaving the last size.
  image->Picture().Clear();
  EXPECT_EQ(image->Width(), 0);
  EXPECT_EQ(image->Height(), 0);
}

TEST_F(UiTest, AScrollBarDraggedByTheUserFiresOnChangeWithinItsRange) {
  TTestForm form;
  auto* bar = form.Add<TScrollBar>(u"ScrollBar1");
  bar->SetParams(0, -5, 5);
  std::vector<int> changes;
  bar->OnChange = [&](rtl::TComponent*) { changes.push_back(bar->Position()); };
  // Of the three moves two count: the second 3 is no change, and 99 is cut to the maximum of 5
  // before the handler reads it.
  bar->UserScroll(3);
  bar->UserScroll(3);
  bar->UserScroll(99);
  EXPECT_EQ(changes, (std::vector<int>{3, 5}));
  bar->SetEnabled(false);
  // The value -5 lies within the range, so only the disabled state can hold the bar at 5.
  bar->UserScroll(-5);
  EXPECT_EQ(bar->Position(), 5) << "a disabled bar ignores the user";
}

}  // namespace
}  // namespace ui
