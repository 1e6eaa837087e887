/*
 * Keeps menu items in a tree where an item's FParent and its parent's FItems are changed together,
 * and reports changes through Changed. A user's click goes through UserClick, which checks that
 * the item is usable, toggles AutoCheck and calls Click; a direct Click skips the enabled and
 * visible tests.
 */
#include "platform/ui/Menus.h"

#include <algorithm>

#include "platform/ui/Forms.h"

namespace ui {

TMenuItem::TMenuItem(rtl::TComponent* owner) : TUiComponent(owner) {}

TMenuItem::~TMenuItem() {
  BeginDestroy();
  if (FParent) FParent->Remove(this);
  // Items below are only detached, not deleted, so none keeps a pointer to this one.
  for (TMenuItem* item : FItems) item->FParent = nullptr;
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item->FParent) throw rtl::EInvalidOperation(u"Menu inserted twice");
  // An index outside the list is moved to the nearest end: 99 among 3 items appends at 3.
  index = std::clamp(index, 0, Count());
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
  if (HasPeer()) item->CreatePeer();
  Changed("Items");
}

void TMenuItem::Remove(TMenuItem* item) {
  if (item->FParent != this) return;
  std::erase(FItems, item);
  item->FParent = nullptr;
  Changed("Items");
}

int TMenuItem::MenuIndex() const {
  if (!FParent) return -1;
  const auto& items = FParent->FItems;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TMenuItem::SetCaption(const String& value) {
  if (value == FCaption) return;
  FCaption = value;
  Changed("Caption");
}

void TMenuItem::SetHint(const String& value) {
  if (value == FHint) return;
  FHint = value;
  Changed("Hint");
}

void TMenuItem::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  // Checking a radio item first unchecks the others of its group; those nested calls pass false
  // and so go no further. Unchecking one checks no other.
  if (value && RadioItem && FParent)
    for (TMenuItem* other : FParent->FItems)
      if (other != this && other->RadioItem && other->GroupIndex == GroupIndex) other->SetChecked(false);
  Changed("Checked");
}

void TMenuItem::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Changed("Enabled");
}

void TMenuItem::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  Changed("Visible");
}

void TMenuItem::Click() {
  if (IsLine() || !FItems.empty()) return;
  if (OnClick) OnClick(this);
}

void TMenuItem::UserClick() {
  if (!FEnabled || !FVisible || IsLine()) return;
  try {
    // Toggled before Click, so OnClick sees the new state.
    if (AutoCheck && FItems.empty()) SetChecked(!FChecked);
    Click();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
}

void TMenuItem::UserHighlight() { Application->SetHint(GetLongHint(FHint)); }

TMenu::TMenu(rtl::TComponent* owner) : TUiComponent(owner), FItems(new TMenuItem(this)) {}

void TPopupMenu::Popup(int x, int y) {
  // The position is stored first, and OnPopup runs before the change is reported, so the handler
  // can still adjust the items.
  FX = x;
  FY = y;
  if (OnPopup) OnPopup(this);
  Changed("Popup");
}

}  // namespace ui
