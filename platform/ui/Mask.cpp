/*
 * Parses an edit mask into one slot per shown character, either a literal or a place, and runs an
 * edit box on those slots. A value reaches the box through Format and is read back through Strip.
 * Position i of the box's text belongs to slot i, so masked typing and deleting overwrite
 * characters instead of shifting them. Without a mask the box behaves as a plain TCustomEdit.
 */
#include "platform/ui/Mask.h"

#include <algorithm>

namespace ui {

namespace {

bool IsPlaceChar(char16_t c) {
  switch (c) {
    case u'0': case u'9': case u'#': case u'L': case u'l': case u'A': case u'a': case u'C': case u'c':
      return true;
    default:
      return false;
  }
}

// A letter is a character whose upper and lower case differ, so caseless characters do not count.
bool IsLetter(char16_t c) { return rtl::AnsiUpperChar(c) != rtl::AnsiLowerChar(c); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

TEditMask::TEditMask(const String& mask) {
  // The mask field ends at the first ";" that no "\" escapes.
  size_t end = 0;
  while (end < mask.size() && mask[end] != u';') end += mask[end] == u'\\' ? 2 : 1;
  // A mask ending in a lone "\" takes the scan one past its size.
  end = std::min(end, mask.size());
  if (end < mask.size()) {
    size_t second = mask.find(u';', end + 1);
    // For "99.99;0;*" end is 5 and second is 7, so save is "0" and the blank becomes "*". Any
    // other second field, even an empty one, keeps the literals.
    String save = mask.substr(end + 1, second == String::npos ? String::npos : second - end - 1);
    FSaveLiterals = save != u"0";
    if (second != String::npos && second + 1 < mask.size()) FBlank = mask[second + 1];
  }
  int caseMode = 0;
  for (size_t i = 0; i < end; ++i) {
    char16_t c = mask[i];
    // Tested before the single signs, or "<>" would be read as lower case and then upper case.
    if (c == u'<' && i + 1 < end && mask[i + 1] == u'>') {
      caseMode = 0;
      ++i;
    } else if (c == u'>') {
      caseMode = 1;
    } else if (c == u'<') {
      caseMode = -1;
    } else if (c == u'!') {
      // Blank trimming of unfilled places: the box shows the same either way.
    } else if (c == u'\\') {
      if (++i < end) FSlots.push_back({0, mask[i], 0});
    } else if (c == u'_') {
      FSlots.push_back({0, u' ', 0});
    } else if (IsPlaceChar(c)) {
      FSlots.push_back({c, 0, caseMode});
    } else {
      FSlots.push_back({0, c, 0});
    }
  }
}

bool TEditMask::Admits(int position, char16_t& c) const {
  const Slot& slot = FSlots.at(static_cast<size_t>(position));
  bool ok = false;
  switch (slot.Place) {
    case u'0': case u'9': ok = IsDigit(c); break;
    case u'#': ok = IsDigit(c) || c == u'+' || c == u'-'; break;
    case u'L': case u'l': ok = IsLetter(c); break;
    case u'A': case u'a': ok = IsLetter(c) || IsDigit(c); break;
    case u'C': case u'c': ok = !IsControlChar(c); break;
    default: return false;
  }
  // Only an admitted character is converted; a refused one goes back to the caller unchanged.
  if (ok && slot.Case > 0) c = rtl::AnsiUpperChar(c);
  if (ok && slot.Case < 0) c = rtl::AnsiLowerChar(c);
  return ok;
}

String TEditMask::BlankText() const { return Format(String()); }

// With the mask "99.99" and blank "_", both "1234" and "12.34" give "12.34", while "1x34" gives
// "1_.34": a refused character is still used up, so the later ones keep their places. Surplus
// characters are dropped.
String TEditMask::Format(const String& value) const {
  String text;
  size_t next = 0;
  for (int i = 0; i < Length(); ++i) {
    const Slot& slot = FSlots[static_cast<size_t>(i)];
    if (!slot.Place) {
      if (next < value.size() && value[next] == slot.Literal) ++next;
      text += slot.Literal;
      continue;
    }
    char16_t c = FBlank;
    if (next < value.size()) {
      char16_t candidate = value[next++];
      if (Admits(i, candidate)) c = candidate;
    }
    text += c;
  }
  return text;
}

String TEditMask::Strip(const String& editText) const {
  if (FSaveLiterals) return editText;
  String text;
  for (int i = 0; i < Length() && i < static_cast<int>(editText.size()); ++i)
    if (!IsLiteral(i)) text += editText[static_cast<size_t>(i)];
  return text;
}

// ---- TCustomMaskEdit ----

TCustomMaskEdit::TCustomMaskEdit(rtl::TComponent* owner) : TCustomEdit(owner) {}

void TCustomMaskEdit::SetEditMask(const String& mask) {
  if (mask == FMaskText) return;
  // Read before FMask is replaced, since Text strips the literals by the old mask.
  String value = Text();
  FMaskText = mask;
  FMask = TEditMask(mask);
  Changed("EditMask");
  SetText(value);
}

String TCustomMaskEdit::Text() const { return IsMasked() ? FMask.Strip(EditText()) : EditText(); }

void TCustomMaskEdit::SetText(const String& value) {
  AssignText(IsMasked() ? FMask.Format(value) : value);
}

String TCustomMaskEdit::BlankSelection(const String& text) const {
  String result = text;
  for (int i = SelStart(); i < SelStart() + SelLength() && i < FMask.Length(); ++i)
    if (!FMask.IsLiteral(i)) result[static_cast<size_t>(i)] = FMask.Blank();
  return result;
}

void TCustomMaskEdit::SetUserText(const String& text, int cursor) {
  // An unchanged text only moves the cursor, without asking BeginUserEdit or setting Modified.
  if (text != EditText()) {
    if (!BeginUserEdit()) return;
    Modified = true;
    AssignText(text);
  }
  SetSelStart(cursor);
}

void TCustomMaskEdit::KeyPress(char16_t& key) {
  if (!IsMasked()) {
    TCustomEdit::KeyPress(key);
    return;
  }
  if (ReadOnly() || (IsControlChar(key) && key != u'\b')) return;
  String text = EditText();
  int length = FMask.Length();
  if (key == u'\b') {
    if (SelLength() > 0) {
      SetUserText(BlankSelection(text), SelStart());
      return;
    }
    // Backspace looks left past literals: in "12.34" with the cursor at 3 it skips the dot, blanks
    // the "2" and leaves the cursor at 1.
    int pos = SelStart() - 1;
    while (pos >= 0 && FMask.IsLiteral(pos)) --pos;
    if (pos < 0) return;
    text[static_cast<size_t>(pos)] = FMask.Blank();
    SetUserText(text, pos);
    return;
  }
  int pos = SelStart();
  // Past literals: typing the literal itself just steps over it.
  while (pos < length && FMask.IsLiteral(pos)) {
    if (key == text[static_cast<size_t>(pos)]) {
      SetSelStart(pos + 1);
      return;
    }
    ++pos;
  }
  char16_t c = key;
  // Checked before the selection is blanked, so a refused key does not cost the user the selected
  // text.
  if (pos >= length || !FMask.Admits(pos, c)) return;  // refused: the box stays as it was
  text = BlankSelection(text);
  text[static_cast<size_t>(pos)] = c;
  int cursor = pos + 1;
  while (cursor < length && FMask.IsLiteral(cursor)) ++cursor;
  SetUserText(text, cursor);
}

void TCustomMaskEdit::DeleteSelection() {
  if (!IsMasked()) return TCustomEdit::DeleteSelection();
  if (!ReadOnly()) SetUserText(BlankSelection(EditText()), SelStart());
}

// Since KeyPress already steps over literals, inserting "12.34" into an empty "99.99" box works:
// after "2" the cursor is past the dot, the typed dot is refused, and "3" and "4" fill the rest.
void TCustomMaskEdit::InsertText(const String& s) {
  if (!IsMasked()) return TCustomEdit::InsertText(s);
  for (char16_t c : s) {
    char16_t key = c;
    KeyPress(key);
  }
}

void TCustomMaskEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (IsMasked() && key == VK_DELETE && !(shift & (ssShift | ssCtrl))) {
    // The key is used up even when the box is read-only or the cursor stands on a literal, so the
    // base class does not delete a character and shift the rest.
    key = 0;
    if (ReadOnly()) return;
    String text = EditText();
    if (SelLength() > 0) {
      DeleteSelection();
    } else if (SelStart() < FMask.Length() && !FMask.IsLiteral(SelStart())) {
      text[static_cast<size_t>(SelStart())] = FMask.Blank();
      SetUserText(text, SelStart());
    }
    return;
  }
  TCustomEdit::KeyDown(key, shift);
}

}  // namespace ui
