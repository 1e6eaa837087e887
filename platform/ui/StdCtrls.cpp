/*
 * Holds the state of edits, memos, buttons, lists and scroll bars, and turns keys and mouse input
 * into changes of it. A setter compares first, stores the new value, tells the peer through
 * Changed and then runs handlers, so a handler finds the new state in place. In an edit, typing,
 * pasting and deleting meet in ReplaceSelection, which ends in AssignText, the same path SetText
 * takes from code. A memo stores no lines: WrapText works them out from its one text on each
 * request. Combo and list boxes extend SetItemIndex and ItemsChanged to keep their text or
 * selection marks in step with the index. The KeyDown handlers set the key to 0 once they have
 * used it.
 */
#include "platform/ui/StdCtrls.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/ui/Forms.h"

namespace ui {

namespace {

// Being noreturn, it lets callers use the index right after their range check without a return of
// their own.
[[noreturn]] void ListIndexError(int index) {
  throw rtl::EListError(u"List index out of bounds (" + rtl::AnsiToUnicode(std::to_string(index)) + u")");
}

String ApplyCase(const String& s, TEditCharCase charCase) {
  switch (charCase) {
    case ecUpperCase: return rtl::AnsiUpperCase(s);
    case ecLowerCase: return rtl::AnsiLowerCase(s);
    default: return s;
  }
}

}  // namespace

// ---- TCustomEdit ----

TCustomEdit::TCustomEdit(rtl::TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  EnterMovesFocus = true;
}

// The one place that stores FText. The old selection is cut to fit the new text before anyone is
// told: with characters 6 to 9 selected (start 6, length 3), a new text of 7 characters leaves
// start 6, length 1. SelText relies on this range. An equal text returns early, which also ends
// the recursion when an OnChange handler sets the same text again.
void TCustomEdit::AssignText(const String& value) {
  if (value == FText) return;
  FText = value;
  FSelStart = std::min(FSelStart, static_cast<int>(FText.size()));
  FSelLength = std::min(FSelLength, static_cast<int>(FText.size()) - FSelStart);
  Changed("Text");
  Change();
}

void TCustomEdit::SetText(const String& value) { AssignText(value); }

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// A negative limit is stored as 0, which ReplaceSelection takes as no limit. Text already longer
// than the new limit is not shortened; the limit is applied to the user's insertions.
void TCustomEdit::SetMaxLength(int value) {
  if (value == FMaxLength) return;
  FMaxLength = std::max(0, value);
  Changed("MaxLength");
}

void TCustomEdit::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  Changed("ReadOnly");
}

// The text already present is converted too, so OnChange fires if that alters it. FCharCase is
// stored first, so a handler sees the new mode together with the converted text.
void TCustomEdit::SetCharCase(TEditCharCase value) {
  if (value == FCharCase) return;
  FCharCase = value;
  Changed("CharCase");
  AssignText(ApplyCase(FText, value));
}

void TCustomEdit::SetSelStart(int value) {
  value = std::clamp(value, 0, static_cast<int>(FText.size()));
  if (value == FSelStart && FSelLength == 0) return;
  FSelStart = value;
  FSelLength = 0;
  FCaretAtStart = false;
  Changed("Selection");
}

// The length is limited by what follows FSelStart, so SelStart has to be set before SelLength;
// SetSelStart also resets the length to 0. A caret at the start counts as a difference even when
// the length is equal, because this call puts the caret at the end.
void TCustomEdit::SetSelLength(int value) {
  value = std::clamp(value, 0, static_cast<int>(FText.size()) - FSelStart);
  if (value == FSelLength && !FCaretAtStart) return;
  FSelLength = value;
  FCaretAtStart = false;
  Changed("Selection");
}

// The selection is stored as start and length plus the side the caret is on. Select(5, 2) gives
// start 2, length 3 and FCaretAtStart true, so CaretPos answers 2 and SelAnchor 5, and a later
// Shift+arrow goes on from the right end.
void TCustomEdit::Select(int anchor, int caret) {
  const int length = static_cast<int>(FText.size());
  anchor = std::clamp(anchor, 0, length);
  caret = std::clamp(caret, 0, length);
  const int start = std::min(anchor, caret), selected = std::abs(caret - anchor);
  const bool caretAtStart = caret < anchor;
  if (start == FSelStart && selected == FSelLength && caretAtStart == FCaretAtStart) return;
  FSelStart = start;
  FSelLength = selected;
  FCaretAtStart = caretAtStart;
  Changed("Selection");
}

String TCustomEdit::SelText() const {
  return FText.substr(static_cast<size_t>(FSelStart), static_cast<size_t>(FSelLength));
}

void TCustomEdit::SelectAll() { Select(0, static_cast<int>(FText.size())); }

// With nothing selected the clipboard keeps what it held.
void TCustomEdit::CopyToClipboard() {
  if (FSelLength > 0 && !PasswordChar) Platform().SetClipboardText(SelText());
}

// A read-only box still copies but deletes nothing; a password box does neither. The copy must
// come before the deletion, which empties the selection.
void TCustomEdit::CutToClipboard() {
  if (FSelLength == 0 || PasswordChar) return;
  CopyToClipboard();
  if (!FReadOnly) DeleteSelection();
}

void TCustomEdit::PasteFromClipboard() {
  if (FReadOnly) return;
  String text = Platform().ClipboardText();
  // Without a line break find_first_of gives npos and substr keeps the whole text. A clipboard
  // that begins with a line break leaves nothing to paste.
  if (!MultiLine()) text = text.substr(0, text.find_first_of(u"\r\n"));
  // What typing cannot put in stays out: control characters and DEL (a NUL too, which would
  // end the stored text where the box shows more) are dropped; a memo's line breaks become
  // CR LF, whatever the clipboard's are.
  String typed;
  for (size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair is skipped and its LF writes the break; otherwise "a\r\nb" would be
    // pasted with two line breaks.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (text[i] == u'\n' || text[i] == u'\r')
      typed += u"\r\n";
    else if (!IsControlChar(text[i]))
      typed += text[i];
  }
  // When nothing usable is left the selection stays, instead of being replaced by an empty text.
  if (!typed.empty()) InsertText(typed);
}

void TCustomEdit::UserSelect(int anchor, int caret) {
  if (!CanFocus()) return;
  AsUserInput([&] { Select(anchor, caret); });
}

namespace {

// What a double-click takes as one word: letters and digits (the accented ones too).
bool IsWordChar(char16_t c) {
  if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
  // Above ASCII a character belongs to a word unless it is the no-break space or lies in one of
  // the two excluded ranges. Surrogate halves count as word characters too, so a run does not
  // split a pair.
  return c != 0xA0 && !(c >= 0x2000 && c <= 0x206F) && !(c >= 0x3000 && c <= 0x303F);
}

// 0: a word's character, 1: a blank, 2: any other.
int CharClass(char16_t c) { return IsWordChar(c) ? 0 : c == u' ' || c == u'\t' ? 1 : 2; }

}  // namespace

void TCustomEdit::UserSelectWord(int at) {
  if (!CanFocus()) return;
  AsUserInput([&] {
    const int length = static_cast<int>(FText.size());
    if (length == 0) return;
    // A click behind the last character takes the word it ends.
    int probe = std::clamp(at, 0, length - 1);
    if (at >= length || (probe > 0 && FText[static_cast<size_t>(probe)] == u'\r')) probe = std::max(0, probe - 1);
    // A position on a line break selects nothing and leaves the selection as it was.
    if (FText[static_cast<size_t>(probe)] == u'\n' || FText[static_cast<size_t>(probe)] == u'\r') return;
    const int kind = CharClass(FText[static_cast<size_t>(probe)]);
    // Line breaks need their own test: CharClass puts CR and LF in class 2 with punctuation, so a
    // run such as "!!" at a line's end would otherwise spread into the next line.
    auto same = [&](int i) {
      const char16_t c = FText[static_cast<size_t>(i)];
      return c != u'\r' && c != u'\n' && CharClass(c) == kind;
    };
    int start = probe, end = probe + 1;
    while (start > 0 && same(start - 1)) --start;
    while (end < length && same(end)) ++end;
    Select(start, end);
  });
}

void TCustomEdit::UserSelectLine(int at) {
  if (!CanFocus()) return;
  AsUserInput([&] {
    if (!MultiLine()) {
      SelectAll();
      return;
    }
    const size_t from = static_cast<size_t>(std::clamp(at, 0, static_cast<int>(FText.size())));
    // At position 0 the search is skipped, because from - 1 would wrap to the largest size_t and
    // search the whole text. In "ab\r\ncd" with at = 5 the break found is at 3, so the line starts
    // at 4; no break follows, so npos is cut to the size 6 and "cd" is selected.
    const size_t before = from == 0 ? String::npos : FText.find_last_of(u"\r\n", from - 1);
    const size_t start = before == String::npos ? 0 : before + 1;
    const size_t end = std::min(FText.find_first_of(u"\r\n", from), FText.size());
    Select(static_cast<int>(start), static_cast<int>(end));
  });
}

void TCustomEdit::DoEnter() {
  if (AutoSelect) SelectAll();
  TWinControl::DoEnter();
}

// The common end of typing, pasting and deleting. An empty `s` is a deletion and passes the length
// limit even when the text is already too long.
void TCustomEdit::ReplaceSelection(const String& s) {
  if (FReadOnly) return;
  String insert = ApplyCase(s, FCharCase);
  // What remains once the selection is gone decides the room. With MaxLength 10, 8 characters and
  // 3 of them selected, 5 are kept, so an insertion of 7 is cut to 5.
  int kept = static_cast<int>(FText.size()) - FSelLength;
  if (FMaxLength > 0 && kept + static_cast<int>(insert.size()) > FMaxLength) {
    insert.resize(static_cast<size_t>(std::max(0, FMaxLength - kept)));
    // A full box refuses the insertion here, before the selection is touched and before
    // BeginUserEdit is asked.
    if (insert.empty() && !s.empty()) return;
  }
  // Asked before FText is copied, so the replacement works on the text as BeginUserEdit leaves it.
  if (!BeginUserEdit()) return;
  String text = FText;
  text.replace(static_cast<size_t>(FSelStart), static_cast<size_t>(FSelLength), insert);
  // The caret goes behind the insertion before the text is told, so that what shows the box
  // shows it there.
  FSelStart += static_cast<int>(insert.size());
  FSelLength = 0;
  FCaretAtStart = false;
  // Set before AssignText so that an OnChange handler already finds it true.
  Modified = true;
  AssignText(text);
  // Needed separately: typing "a" over a selected "a" leaves the text equal, AssignText returns
  // without a word, and the caret has still moved.
  Changed("Selection");
}

void TCustomEdit::KeyPress(char16_t& key) {
  if (key == u'\b') {
    if (FSelLength == 0 && FSelStart > 0) {
      --FSelStart;
      FSelLength = 1;
    }
    if (FSelLength > 0) DeleteSelection();
  } else if (!IsControlChar(key)) {
    ReplaceSelection(String(1, key));
  }
}

void TCustomEdit::KeyDown(uint16_t& key, TShiftState shift) {
  const int length = static_cast<int>(FText.size());
  const bool extend = shift & ssShift;
  // The caret goes to `caret`; with Shift the selection follows it from its anchor.
  auto moveTo = [&](int caret) {
    if (extend)
      Select(SelAnchor(), caret);
    else
      SetSelStart(caret);
  };
  // Ctrl is looked at first, so Ctrl+Shift+Insert copies rather than pastes. Ctrl with a key not
  // listed here falls through to the second switch, where Ctrl+Left acts as Left.
  if (shift & ssCtrl) {
    switch (key) {
      case 'A': SelectAll(); key = 0; return;
      case 'C':
      case VK_INSERT: CopyToClipboard(); key = 0; return;
      case 'X': CutToClipboard(); key = 0; return;
      case 'V': PasteFromClipboard(); key = 0; return;
      default: break;
    }
  }
  switch (key) {
    case VK_DELETE:
      if (extend) {
        CutToClipboard();
        break;
      }
      if (FSelLength == 0 && FSelStart < length) FSelLength = 1;
      if (FSelLength > 0) DeleteSelection();
      break;
    case VK_INSERT:
      // Plain Insert is left in `key` as not handled.
      if (!extend) return;
      PasteFromClipboard();
      break;
    case VK_LEFT:
      // Without Shift an existing selection collapses to its left end instead of moving: with 2 to
      // 5 selected, Left puts the caret at 2 and Right at 5. Stepping beyond the text needs no
      // check, as Select and SetSelStart clamp.
      if (extend) moveTo(CaretPos() - 1);
      else SetSelStart(FSelLength > 0 ? FSelStart : FSelStart - 1);
      break;
    case VK_RIGHT:
      if (extend) moveTo(CaretPos() + 1);
      else SetSelStart(FSelLength > 0 ? FSelStart + FSelLength : FSelStart + 1);
      break;
    case VK_HOME: moveTo(0); break;
    case VK_END: moveTo(length); break;
    default: return;
  }
  key = 0;
}

// ---- word wrap and memos ----

std::vector<String> WrapText(const String& text, int maxChars) {
  std::vector<String> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(u"\r\n", pos);
    String paragraph = text.substr(pos, end == String::npos ? String::npos : end - pos);
    // Soft breaks inside the paragraph.
    size_t start = 0;
    bool broken = false;
    while (maxChars > 0 && paragraph.size() - start > static_cast<size_t>(maxChars)) {
      size_t limit = start + static_cast<size_t>(maxChars);
      // A blank right at the limit means the word before it just fits.
      size_t blank = paragraph.rfind(u' ', limit);
      size_t cut = limit, next = limit;  // a word longer than the box is cut
      if (blank != String::npos && blank > start) {
        // This `end` belongs to the paragraph and hides the outer one, which still marks the line
        // break in `text` and is needed after the loop. It steps back over several blanks so that
        // the line carries none at its end.
        size_t end = blank;
        while (end > start && paragraph[end - 1] == u' ') --end;
        // If only blanks stand before the break, the cut at the limit remains; breaking at the
        // blank would give an empty line.
        if (end > start) {
          cut = end;
          next = blank;
          while (next < paragraph.size() && paragraph[next] == u' ') ++next;
        }
      }
      lines.push_back(paragraph.substr(start, cut - start));
      broken = true;
      start = next;
    }
    // A paragraph never broken is added even when empty, which keeps blank lines: "a\r\n\r\nb"
    // gives "a", "" and "b". After a soft break an empty rest is dropped, so "abc " at 3
    // characters is one line.
    if (start < paragraph.size() || !broken) lines.push_back(paragraph.substr(start));
    if (end == String::npos) break;
    pos = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
  return lines;
}

// FLines just stores the reference to this memo, so handing it over during construction is fine.
// The two settings undo the defaults of an edit: Enter here makes a line break.
TCustomMemo::TCustomMemo(rtl::TComponent* owner) : TCustomEdit(owner), FLines(*this) {
  EnterMovesFocus = false;
  AutoSelect = false;
}

int TCustomMemo::CharsPerLine() const {
  if (!WordWrap || Width() <= 0) return 0;
  bool vertical = ScrollBars == ssVertical || ScrollBars == ssBoth;
  // A width of 185 with a vertical bar leaves 160 pixels, which at CharWidth 7 is 22 characters.
  // The result is at least 1 for a very narrow box, since WrapText would take 0 as no wrapping;
  // the divisor is kept at 1 or more as well.
  int usable = Width() - 8 - (vertical ? 17 : 0);
  return std::max(1, usable / std::max(1, CharWidth));
}

// CR has to be caught here, because the inherited KeyPress drops control characters.
void TCustomMemo::KeyPress(char16_t& key) {
  if (key == u'\r')
    ReplaceSelection(u"\r\n");
  else
    TCustomEdit::KeyPress(key);
}

// Counts lines as displayed, so the number and the indexes can change with the box's width. The
// whole text is wrapped anew on each call, as in Strings; a loop over many lines does better to
// take WrappedLines once.
int TMemoLines::Count() const { return static_cast<int>(FMemo.WrappedLines().size()); }

String TMemoLines::Strings(int index) const {
  std::vector<String> lines = FMemo.WrappedLines();
  if (index < 0 || index >= static_cast<int>(lines.size()))
    ListIndexError(index);
  return lines[static_cast<size_t>(index)];
}

void TMemoLines::Add(const String& line) {
  String text = FMemo.EditText();
  // An unfinished last line is closed first: adding "b" to "a" gives "a\r\nb\r\n". Each Add goes
  // through SetText, so it can fire OnChange.
  if (!text.empty() && text.back() != u'\n' && text.back() != u'\r') text += u"\r\n";
  FMemo.SetText(text + line + u"\r\n");
}

void TMemoLines::Clear() { FMemo.SetText(String()); }

// Soft breaks come out as real ones: "abcdef" wrapped at 3 reads "abc\r\ndef\r\n". EditText gives
// the text without them.
String TMemoLines::Text() const {
  String text;
  for (const String& line : FMemo.WrappedLines()) text += line + u"\r\n";
  return text;
}

void TMemoLines::SetText(const String& text) { FMemo.SetText(text); }

// ---- buttons ----

TButtonControl::TButtonControl(rtl::TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

void TButton::Click() {
  // mrNone leaves the form's result alone, and a button without a form just clicks.
  if (ModalResult != mrNone)
    if (TCustomForm* form = Form()) form->SetModalResult(ModalResult);
  TButtonControl::Click();
}

void TButton::KeyPress(char16_t& key) {
  if (key == u'\r' || key == u' ') {
    key = 0;
    Click();
  }
}

// Calls Click itself, so UserClickAction must not call it again. The equality test also stops a
// handler that sets the same state from looping.
void TCheckBox::SetState(TCheckBoxState value) {
  if (value == FState) return;
  FState = value;
  Changed("Checked");
  Click();
}

void TCheckBox::UserClickAction() {
  switch (FState) {
    case cbUnchecked: SetState(cbChecked); break;
    // With AllowGrayed the clicks go round unchecked, checked, grayed. A grayed state set from
    // code leads to unchecked whether or not AllowGrayed is set.
    case cbChecked: SetState(AllowGrayed ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
  }
}

void TCheckBox::KeyPress(char16_t& key) {
  if (key == u' ') {
    key = 0;
    UserClickAction();
  }
}

void TRadioButton::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  Changed("Checked");
  // Ends the calls made below for the other buttons: they are cleared without a Click and without
  // a sweep of their own. Clearing a button from code can leave its parent with none checked.
  if (!value) return;
  if (TWinControl* parent = Parent())
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TRadioButton*>(parent->Controls(i)); other && other != this)
        other->SetChecked(false);
  // Comes after the sweep, so a handler finds the other buttons already unchecked.
  Click();
}

// ---- list controls ----

TCustomListControl::TCustomListControl(rtl::TComponent* owner)
    : TWinControl(owner), FItems([this] { ItemsChanged(); }) {
  SetTabStop(true);
}

void TCustomListControl::SetItemIndex(int value) {
  if (value < -1 || value >= FItems.Count())
    ListIndexError(value);
  if (value == FItemIndex) return;
  FItemIndex = value;
  Changed("ItemIndex");
}

void TCustomListControl::ItemsChanged() {
  // An index beyond the end is dropped; one still in range keeps its number, whatever item now
  // stands there.
  if (FItemIndex >= FItems.Count()) FItemIndex = -1;
  Changed("Items");
}

TComboBox::TComboBox(rtl::TComponent* owner) : TCustomListControl(owner) { EnterMovesFocus = true; }

void TComboBox::SetTextQuiet(const String& value) {
  if (value == FText) return;
  FText = value;
  Changed("Text");
}

void TComboBox::SetText(const String& value) {
  int index = Items().IndexOf(value);
  if (Style == csDropDownList && index < 0 && !value.empty()) return;
  // The inherited version is called on purpose: the combo box's own SetItemIndex would set the
  // text to "" for index -1 and so lose a free text that matches no item.
  TCustomListControl::SetItemIndex(index);
  SetTextQuiet(value);
}

void TComboBox::SetItemIndex(int value) {
  TCustomListControl::SetItemIndex(value);
  SetTextQuiet(value >= 0 ? Items()[value] : String());
}

void TComboBox::ItemsChanged() {
  TCustomListControl::ItemsChanged();
  // A drop-down list may not show a text that belongs to no item; the other styles keep what was
  // typed.
  if (Style == csDropDownList && ItemIndex() < 0) SetTextQuiet(String());
}

void TComboBox::UserSelect(int index) {
  if (index < 0 || index >= Items().Count()) return;
  AsFocusedInput([&] {
    // Worked out before SetItemIndex overwrites both values. It decides about OnChange alone:
    // picking the current item again still fires OnSelect and Click.
    bool changed = Items()[index] != FText || index != ItemIndex();
    SetItemIndex(index);
    FTextSelected = true;
    if (changed && OnChange) OnChange(this);
    if (OnSelect) OnSelect(this);
    Click();
  });
}

void TComboBox::UserDropDown() {
  if (!CanFocus()) return;
  AsUserInput([this] {
    if (OnDropDown) OnDropDown(this);
  });
}

void TComboBox::DoEnter() {
  FTextSelected = true;
  TCustomListControl::DoEnter();
}

void TComboBox::KeyPress(char16_t& key) {
  if (IsControlChar(key) && key != u'\b') return;
  // Reading the flag also clears it, so just the first key replaces the text: with "abc" selected,
  // "x" gives "x", and a "y" after it gives "xy". Backspace then starts from an empty text and
  // clears the box.
  String text = std::exchange(FTextSelected, false) ? String() : FText;
  if (Style == csDropDownList) {
    // Typing chooses the first item beginning with the character.
    for (int i = 0; i < Items().Count(); ++i)
      if (!Items()[i].empty() && rtl::AnsiUpperChar(Items()[i][0]) == rtl::AnsiUpperChar(key)) {
        bool changed = i != ItemIndex();
        SetItemIndex(i);
        if (changed && OnChange) OnChange(this);
        break;
      }
    return;
  }
  if (key == u'\b') {
    if (!text.empty()) text.pop_back();
    if (text == FText) return;
  } else {
    if (MaxLength > 0 && static_cast<int>(text.size()) >= MaxLength) return;
    text += ApplyCase(String(1, key), CharCase);
  }
  // As in SetText, the inherited version keeps the typed text; the index becomes the matching
  // item's, or -1.
  TCustomListControl::SetItemIndex(Items().IndexOf(text));
  SetTextQuiet(text);
  if (OnChange) OnChange(this);
}

void TComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  if ((shift & ssCtrl) && key == 'A') {
    key = 0;
    // A drop-down list has no text to select, but the key still counts as used.
    if (Style == csDropDownList || FTextSelected) return;
    FTextSelected = true;
    Changed("Selection");
    return;
  }
  int target = ItemIndex();
  if (key == VK_DOWN) target = std::min(Items().Count() - 1, target + 1);
  else if (key == VK_UP) target = std::max(0, target - 1);
  else return;
  key = 0;
  if (target >= 0 && target != ItemIndex()) {
    SetItemIndex(target);
    if (OnChange) OnChange(this);
    if (OnSelect) OnSelect(this);
  }
}

TListBox::TListBox(rtl::TComponent* owner) : TCustomListControl(owner) {}

bool TListBox::Selected(int index) const {
  if (!MultiSelect) return index >= 0 && index == ItemIndex();
  // An index beyond the marks held so far reads as not selected.
  return index >= 0 && index < static_cast<int>(FSelected.size()) && FSelected[static_cast<size_t>(index)];
}

void TListBox::SetSelected(int index, bool value) {
  if (index < 0 || index >= Items().Count())
    ListIndexError(index);
  if (!MultiSelect) {
    if (value) SetItemIndex(index);
    else if (ItemIndex() == index) SetItemIndex(-1);
    return;
  }
  FSelected.resize(static_cast<size_t>(Items().Count()), false);
  if (FSelected[static_cast<size_t>(index)] == value) return;
  FSelected[static_cast<size_t>(index)] = value;
  Changed("Selected");
}

int TListBox::SelCount() const {
  if (!MultiSelect) return ItemIndex() >= 0 ? 1 : 0;
  return static_cast<int>(std::count(FSelected.begin(), FSelected.end(), true));
}

void TListBox::SetItemIndex(int value) {
  TCustomListControl::SetItemIndex(value);
  // With MultiSelect this adds a mark; marks on other items stay, and -1 removes none.
  if (MultiSelect && value >= 0) SetSelected(value, true);
}

void TListBox::ItemsChanged() {
  // Marks go by position and would sit on the wrong items after an insertion or a sort, so any
  // change of the list clears them. This comes before the inherited call, which tells the peer.
  FSelected.assign(static_cast<size_t>(Items().Count()), false);
  TCustomListControl::ItemsChanged();
}

void TListBox::UserSelect(int index) {
  if (index < 0 || index >= Items().Count()) return;
  AsFocusedInput([&] {
    if (MultiSelect) SetSelected(index, !Selected(index));
    SetItemIndex(index);
    Click();
  });
}

void TListBox::KeyDown(uint16_t& key, TShiftState) {
  int target = ItemIndex();
  if (key == VK_DOWN) target = std::min(Items().Count() - 1, target + 1);
  else if (key == VK_UP) target = std::max(0, target - 1);
  else return;
  key = 0;
  if (target >= 0 && target != ItemIndex()) {
    SetItemIndex(target);
    Click();
  }
}

// ---- scroll bar ----

TScrollBar::TScrollBar(rtl::TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

void TScrollBar::SetParams(int position, int min, int max) {
  // Thrown before anything is stored. As SetMin and SetMax pass through here, moving 0..100 to
  // 200..300 has to raise Max first or set both in one SetParams call.
  if (max < min) throw rtl::EInvalidOperation(u"Scroll bar property out of range");
  position = std::clamp(position, min, max);
  bool rangeChanged = min != FMin || max != FMax;
  bool moved = position != FPosition;
  FMin = min;
  FMax = max;
  FPosition = position;
  // The range is told before the position. With the thumb at 80, SetMax(50) stores 50 for both,
  // reports "Range", then "Position", and fires OnChange.
  if (rangeChanged) Changed("Range");
  if (moved) {
    Changed("Position");
    if (OnChange) OnChange(this);
  }
}

void TScrollBar::UserScroll(int position) {
  if (!EnabledChain() || !Showing()) return;
  AsFocusedInput([&] { SetPosition(position); });
}

// Steps may overshoot the range because SetPosition clamps them. At an end nothing fires, yet the
// key is used up.
void TScrollBar::KeyDown(uint16_t& key, TShiftState) {
  switch (key) {
    case VK_LEFT: case VK_UP: SetPosition(FPosition - SmallChange); break;
    case VK_RIGHT: case VK_DOWN: SetPosition(FPosition + SmallChange); break;
    case VK_PRIOR: SetPosition(FPosition - LargeChange); break;
    case VK_NEXT: SetPosition(FPosition + LargeChange); break;
    case VK_HOME: SetPosition(FMin); break;
    case VK_END: SetPosition(FMax); break;
    default: return;
  }
  key = 0;
}

}  // namespace ui
