// Mask: the masked edit (TMaskEdit) and its edit masks. A mask "9999.99.99;1; " has three
// fields: the mask, whether the literals are kept in Text ("1") or left out ("0"), and the
// character shown in an unfilled place (blank here). Places: "0" digit (required), "9" digit,
// "#" digit or sign, "L"/"l" letter, "A"/"a" letter or digit, "C"/"c" any character; ">"
// and "<" turn what follows to upper / lower case, "<>" ends that; "\" makes the next
// character a literal; "_" is a literal blank; every other character is a literal. The box
// always shows the whole mask: its literals, and the blank character in every unfilled place.
#pragma once
#include <vector>

#include "platform/ui/StdCtrls.h"

namespace ui {

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const String& mask);
  bool Empty() const { return FSlots.empty(); }
  int Length() const { return static_cast<int>(FSlots.size()); }
  bool SaveLiterals() const { return FSaveLiterals; }
  char16_t Blank() const { return FBlank; }
  bool IsLiteral(int position) const { return FSlots.at(static_cast<size_t>(position)).Place == 0; }
  // Whether `c` may stand in the place at `position`; answers it case-converted in `c`.
  bool Admits(int position, char16_t& c) const;
  // The text of an empty box: the literals and a blank in every place.
  String BlankText() const;
  // The box's text for a value: each character of `value` goes into the next place, a
  // literal of the value matching the mask's literal is taken as that literal, a character a
  // place does not admit leaves it blank.
  String Format(const String& value) const;
  // The text a masked edit reports: the box's text, or only its places without SaveLiterals.
  String Strip(const String& editText) const;

 private:
  struct Slot {
    char16_t Place = 0;    // the mask character of a place, 0 for a literal
    char16_t Literal = 0;  // the literal's character
    int Case = 0;          // 1 upper, -1 lower
  };
  std::vector<Slot> FSlots;
  bool FSaveLiterals = true;
  char16_t FBlank = u'_';
};

class TCustomMaskEdit : public TCustomEdit {
 public:
  explicit TCustomMaskEdit(rtl::TComponent* owner);
  const String& EditMask() const { return FMaskText; }
  // Sets the mask and shows the present text through it.
  void SetEditMask(const String& mask);
  bool IsMasked() const { return !FMask.Empty(); }
  // The whole box's text (the literals left out when the mask does not keep them).
  String Text() const override;
  // "" gives the blank box; otherwise the value formatted through the mask.
  void SetText(const String& value) override;

 protected:
  void KeyPress(char16_t& key) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // Masked: blanks the places of the selection.
  void DeleteSelection() override;
  // Masked: each character goes in as if typed (a character a place refuses is left out).
  void InsertText(const String& s) override;

 private:
  // Blanks the places of the selection; answers the changed text.
  String BlankSelection(const String& text) const;
  void SetUserText(const String& text, int cursor);
  TEditMask FMask;
  String FMaskText;
};

class TMaskEdit : public TCustomMaskEdit {
 public:
  using TCustomMaskEdit::TCustomMaskEdit;
};

}  // namespace ui
