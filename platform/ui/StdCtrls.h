// StdCtrls: the standard controls: labels, edits, memos, buttons, check boxes, radio buttons,
// combo and list boxes, group boxes, static texts and scroll bars. Rules every one keeps:
// a property set to the value it holds changes nothing and tells the peer nothing; OnChange
// of an edit fires on every real change of its text, also from code; Checked set from code
// fires OnClick when it changes; Enter in an edit or combo box moves the focus on.
#pragma once
#include <vector>

#include "platform/data/DataTypes.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiStrings.h"

namespace ui {

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };
enum TScrollBarKind { sbHorizontal, sbVertical };

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(rtl::TComponent* owner) : TGraphicControl(owner) {}
  // Where the caption sits within the label's width.
  data::TAlignment Alignment = data::taLeftJustify;  // the dataset framework's, as fields have it
  // The control Alt+accelerator focuses.
  TWinControl* FocusControl = nullptr;
  bool Transparent = false;
  bool WordWrap = false;
};

// An edit's text with a cursor and a selection; what the user types replaces the selection.
class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(rtl::TComponent* owner);

  virtual String Text() const { return FText; }
  // Fires OnChange when the text changes.
  virtual void SetText(const String& value);
  // The text as the box shows it.
  const String& EditText() const { return FText; }
  void Clear() { SetText(String()); }
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase value);
  char16_t PasswordChar = 0;
  // The whole text is selected when the focus arrives.
  bool AutoSelect = true;
  // Set by the user's changes; code may clear it.
  bool Modified = false;

  // ---- selection (0-based) ----
  // A selection runs from its anchor to the caret; Shift with the arrows, Home and End moves
  // the caret and keeps the anchor.
  int SelStart() const { return FSelStart; }
  int SelLength() const { return FSelLength; }
  // Collapses the selection: the caret at `value`.
  void SetSelStart(int value);
  // Selects `value` characters from SelStart (the caret at their end).
  void SetSelLength(int value);
  String SelText() const;
  void SelectAll();
  // Selects from `anchor` to `caret` (either order; both kept within the text).
  void Select(int anchor, int caret);
  int CaretPos() const { return FCaretAtStart ? FSelStart : FSelStart + FSelLength; }
  int SelAnchor() const { return FCaretAtStart ? FSelStart + FSelLength : FSelStart; }

  // ---- clipboard (the platform's, the system clipboard when the program runs) ----
  // Copies the selection; a password box copies nothing.
  void CopyToClipboard();
  // Copies the selection and deletes it as Delete does.
  void CutToClipboard();
  // Puts the clipboard's text in place of the selection as typing would (a single-line box
  // takes its first line; the mask and the length limit hold).
  void PasteFromClipboard();

  // ---- input entry points ----
  // The mouse selects from `anchor` to `caret` (a click in the focused box, a drag).
  void UserSelect(int anchor, int caret);
  // A double-click at text position `at` selects the word there (a run of letters and digits,
  // or else the run of blanks or of other characters it falls on), the caret at its end.
  void UserSelectWord(int at);
  // A third click selects the line at `at`: a memo's between its line breaks, a one-line box's
  // whole text.
  void UserSelectLine(int at);

  TNotifyEvent OnChange;

 protected:
  void DoEnter() override;
  // The keys of a desktop edit box: Delete; the arrows, Home and End, with Shift selecting;
  // Ctrl+A selects all; Ctrl+C and Ctrl+Insert copy, Ctrl+X and Shift+Delete cut, Ctrl+V and
  // Shift+Insert paste.
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  // Fires OnChange.
  virtual void Change();
  // Asked before the user changes the text; false refuses the change (a data-aware edit puts
  // its dataset into edit state here).
  virtual bool BeginUserEdit() { return true; }
  // Replaces the selection with `s` as the user's change (MaxLength and CharCase applied).
  void ReplaceSelection(const String& s);
  // The user's deletion of the selection (Delete, Backspace, cut) and insertion of pasted text
  // in its place; a masked edit blanks and fills its places instead.
  virtual void DeleteSelection() { ReplaceSelection(String()); }
  virtual void InsertText(const String& s) { ReplaceSelection(s); }
  // Whether the box holds more than one line (a memo): a paste keeps its line breaks.
  virtual bool MultiLine() const { return false; }
  // Sets the text without the checks of the user's input.
  void AssignText(const String& value);

 private:
  String FText;
  int FMaxLength = 0;
  bool FReadOnly = false;
  TEditCharCase FCharCase = ecNormal;
  int FSelStart = 0;
  int FSelLength = 0;
  bool FCaretAtStart = false;  // the caret stands at SelStart, the anchor at its end
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

// Splits `text` into the lines a word-wrapping box of `maxChars` characters shows: a new line
// at every line break (CR LF, LF or CR) and, inside a long paragraph, before the word that no
// longer fits (the blanks at the break are dropped; a word longer than the box is cut). A last
// empty line is not counted, so an empty text has no lines. maxChars <= 0: no wrapping.
std::vector<String> WrapText(const String& text, int maxChars);

class TCustomMemo;

// The lines of a memo as its box shows them; changes go to the memo's text.
class TMemoLines {
 public:
  explicit TMemoLines(TCustomMemo& memo) : FMemo(memo) {}
  int Count() const;
  String Strings(int index) const;
  String operator[](int index) const { return Strings(index); }
  // Appends a line (a line break ends every added line).
  void Add(const String& line);
  void Clear();
  String Text() const;
  void SetText(const String& text);

 private:
  TCustomMemo& FMemo;
};

// A multi-line edit. Its lines are wrapped at the box's width by a fixed character width:
// (Width - 8, less 17 for a vertical scroll bar) / CharWidth characters per line.
class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(rtl::TComponent* owner);
  TMemoLines& Lines() { return FLines; }
  const TMemoLines& Lines() const { return FLines; }
  bool WordWrap = true;
  TScrollStyle ScrollBars = ssNone;
  int CharWidth = 7;  // pixels per character of the box's font
  // Characters per line (0 while WordWrap is off or the box has no width).
  int CharsPerLine() const;
  std::vector<String> WrappedLines() const { return WrapText(EditText(), CharsPerLine()); }

 protected:
  void KeyPress(char16_t& key) override;
  bool WantsReturn() const override { return true; }
  bool MultiLine() const override { return true; }

 private:
  TMemoLines FLines;
};

class TMemo : public TCustomMemo {
 public:
  using TCustomMemo::TCustomMemo;
};

class TButtonControl : public TWinControl {
 public:
  explicit TButtonControl(rtl::TComponent* owner);
};

// A push button; clicking sets the form's ModalResult to the button's before OnClick.
class TButton : public TButtonControl {
 public:
  using TButtonControl::TButtonControl;
  TModalResult ModalResult = mrNone;
  bool Default = false;  // Enter in the form clicks it
  bool Cancel = false;   // Escape in the form clicks it
  void Click() override;

 protected:
  void KeyPress(char16_t& key) override;
  bool WantsReturn() const override { return true; }
};

class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(rtl::TComponent* owner) : TButtonControl(owner) {}
  bool Checked() const { return FState == cbChecked; }
  // Fires OnClick when the state changes.
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState value);
  bool AllowGrayed = false;

 protected:
  void UserClickAction() override;
  void KeyPress(char16_t& key) override;

 private:
  TCheckBoxState FState = cbUnchecked;
};

// Checking one radio button unchecks the others of its parent.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(rtl::TComponent* owner) : TButtonControl(owner) {}
  bool Checked() const { return FChecked; }
  // Fires OnClick when it becomes checked.
  void SetChecked(bool value);

 protected:
  void UserClickAction() override { SetChecked(true); }

 private:
  bool FChecked = false;
};

// The common part of combo and list boxes: Items and ItemIndex (-1: none).
class TCustomListControl : public TWinControl {
 public:
  explicit TCustomListControl(rtl::TComponent* owner);
  TStrings& Items() { return FItems; }
  const TStrings& Items() const { return FItems; }
  int ItemIndex() const { return FItemIndex; }
  // Selects from code (no OnClick / OnChange); out of range raises EListError.
  virtual void SetItemIndex(int value);
  bool Sorted() const { return FItems.Sorted(); }
  void SetSorted(bool value) { FItems.SetSorted(value); }

 protected:
  virtual void ItemsChanged();

 private:
  TStrings FItems;
  int FItemIndex = -1;
};

class TComboBox : public TCustomListControl {
 public:
  explicit TComboBox(rtl::TComponent* owner);
  TComboBoxStyle Style = csDropDown;
  int DropDownCount = 8;
  int MaxLength = 0;
  TEditCharCase CharCase = ecNormal;
  // The text of the edit part (csDropDownList: the chosen item's text).
  const String& Text() const { return FText; }
  // From code: no OnChange. In a drop-down list only an item's text (or "") is taken.
  void SetText(const String& value);
  void SetItemIndex(int value) override;
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;

  // ---- input entry points ----
  // The user picks an item from the list: ItemIndex, Text, OnChange, OnSelect, OnClick.
  void UserSelect(int index);
  void UserDropDown();
  // Whether the edit part's whole text is selected (the focus arrived, or Ctrl+A): what is
  // typed next replaces it.
  bool TextSelected() const { return FTextSelected; }

 protected:
  void DoEnter() override;
  void KeyPress(char16_t& key) override;
  // Up and Down choose the item before or after; Ctrl+A selects the edit part's text.
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void ItemsChanged() override;

 private:
  void SetTextQuiet(const String& value);
  String FText;
  bool FTextSelected = false;  // the focus arrived: what is typed first replaces the text
};

class TListBox : public TCustomListControl {
 public:
  explicit TListBox(rtl::TComponent* owner);
  bool MultiSelect = false;
  bool Selected(int index) const;
  void SetSelected(int index, bool value);
  int SelCount() const;
  void SetItemIndex(int value) override;

  // The user clicks an item: selection, then OnClick.
  void UserSelect(int index);

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void ItemsChanged() override;

 private:
  std::vector<bool> FSelected;
};

class TGroupBox : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

class TStaticText : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

class TScrollBar : public TWinControl {
 public:
  explicit TScrollBar(rtl::TComponent* owner);
  TScrollBarKind Kind = sbHorizontal;
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  // Positions are kept within Min..Max; OnChange fires when the position changes.
  void SetParams(int position, int min, int max);
  void SetPosition(int value) { SetParams(value, FMin, FMax); }
  void SetMin(int value) { SetParams(FPosition, value, FMax); }
  void SetMax(int value) { SetParams(FPosition, FMin, value); }
  int SmallChange = 1;
  int LargeChange = 1;
  TNotifyEvent OnChange;

  // The user drags the thumb to `position` (kept within Min..Max): OnChange when it moved.
  void UserScroll(int position);

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  int FMin = 0, FMax = 100, FPosition = 0;
};

}  // namespace ui
