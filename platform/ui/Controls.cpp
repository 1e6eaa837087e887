/*
 * Keeps the tree of controls and turns the user's input into events. SetParent, InsertControl and
 * RemoveControl keep a child's parent pointer and the parent's two lists in step, and the form is
 * told when a control leaves so that the focus can leave with it. Most setters return early on an
 * unchanged value and otherwise notify through Changed. Clicks and keys pass a visible-and-enabled
 * check, then run inside AsUserInput, which records the form and catches what the handlers throw.
 * The focus is held by the form, which each control finds by walking up its parents.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <utility>

#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

namespace ui {

String GetShortHint(const String& hint) {
  size_t bar = hint.find(u'|');
  return bar == String::npos ? hint : hint.substr(0, bar);
}

String GetLongHint(const String& hint) {
  size_t bar = hint.find(u'|');
  // Splits at the first bar: "Save|Saves the file" gives "Saves the file", and a further bar stays
  // in the long part.
  return bar == String::npos ? hint : hint.substr(bar + 1);
}

// ---- TControl ----

TControl::TControl(rtl::TComponent* owner) : TUiComponent(owner) {}

TControl::~TControl() {
  if (FParent) FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (parent == this) throw rtl::EInvalidOperation(u"A control cannot have itself as its parent");
  // RemoveControl also clears FParent, so with a null parent the control ends up detached. A move
  // into a new parent appends it, which makes it last in that parent's tab order.
  if (FParent) FParent->RemoveControl(this);
  if (parent) {
    parent->InsertControl(this);
    FParent = parent;
    if (parent->HasPeer()) {
      CreatePeer();
      if (auto* win = dynamic_cast<TWinControl*>(this)) win->CreateChildPeers();
    }
  }
  Changed("Parent");
}

TCustomForm* TControl::Form() const {
  const TControl* c = this;
  while (c->FParent) c = c->FParent;
  // The topmost control need not be a form: a control in a detached panel gets nullptr here, so
  // callers must test the result.
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  Changed("Bounds");
}

void TControl::SetAlign(TAlign value) {
  if (value == FAlign) return;
  FAlign = value;
  Changed("Align");
}

void TControl::SetCaption(const String& value) {
  if (value == FCaption) return;
  FCaption = value;
  Changed("Caption");
}

void TControl::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  if (!value)
    if (TCustomForm* form = Form()) form->ControlLeaving(this);
  Changed("Enabled");
}

void TControl::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  // A form that hides itself is left out, because no control is leaving it.
  if (!value)
    if (TCustomForm* form = Form(); form && form != this) form->ControlLeaving(this);
  Changed("Visible");
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->FParent) {
    if (!c->FParent) return c == this ? c->FVisible : true;  // the form itself is not asked
    if (!c->FVisible) return false;
  }
  return true;
}

bool TControl::EnabledChain() const {
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

void TControl::SetHint(const String& value) {
  if (value == FHint) return;
  FHint = value;
  Changed("Hint");
}

void TControl::SetShowHint(bool value) {
  if (value == FShowHint) return;
  FShowHint = value;
  Changed("ShowHint");
}

void TControl::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed("Color");
}

// Climbs while a control takes its parent's font and stops at the first with its own. When even
// the topmost one has none, the shared default is returned. The result is a reference into
// whichever control supplied it, so it follows later changes there.
const TFont& TControl::Font() const {
  static const TFont kDefault;
  const TControl* c = this;
  while (c->FParentFont && c->FParent) c = c->FParent;
  return c->FParentFont ? kDefault : c->FFont;
}

void TControl::SetFont(const TFont& value) {
  // An equal value still counts while ParentFont is set, since the call also cuts the control
  // loose from its parent's font.
  if (!FParentFont && value == FFont) return;
  FFont = value;
  FParentFont = false;
  FontChanged();
}

void TControl::SetParentFont(bool value) {
  if (value == FParentFont) return;
  // Must come before the flag changes: once FParentFont is false, Font() stops at this control and
  // would return the old FFont.
  if (!value) FFont = Font();  // keeps the font it showed, now as its own
  FParentFont = value;
  FontChanged();
}

void TControl::FontChanged() const {
  Changed("Font");
  if (auto* win = dynamic_cast<const TWinControl*>(this))
    for (const TControl* child : win->FControls)
      if (child->FParentFont) child->FontChanged();
}

void TControl::SetCursor(TCursor value) {
  if (value == FCursor) return;
  FCursor = value;
  Changed("Cursor");
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  if (menu == FPopupMenu) return;
  if (FPopupMenu) RemoveFreeNotification(FPopupMenu);
  FPopupMenu = menu;
  // The notification lets Notification clear the pointer when the menu is destroyed first.
  if (menu) FreeNotification(menu);
  Changed("PopupMenu");
}

void TControl::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  if (operation == rtl::TOperation::opRemove && component == FPopupMenu) FPopupMenu = nullptr;
  TUiComponent::Notification(component, operation);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

namespace {
TCustomForm* GInputForm = nullptr;  // see InputForm
}  // namespace

TCustomForm* InputForm() { return GInputForm; }

void TControl::AsUserInput(const std::function<void()>& action) {
  // The previous form is kept so that input nested inside a handler, such as a click in a modal
  // window it opened, gives InputForm its outer value back afterwards. The restore follows the
  // catch, so HandleException still sees this control's form.
  TCustomForm* const outer = std::exchange(GInputForm, Form());
  try {
    action();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
  GInputForm = outer;
}

void TControl::UserClick() {
  if (!Showing() || !EnabledChain()) return;
  AsUserInput([this] {
    if (TakesFocusOnClick()) {
      // The cast relies on TakesFocusOnClick being true for windowed controls alone; an override
      // in a plain TControl must not return true.
      auto* self = static_cast<TWinControl*>(this);
      if (self->CanFocus()) {
        self->SetFocus();
        if (!self->Focused()) return;  // an OnExit kept the focus elsewhere
      }
    }
    UserClickAction();
  });
}

void TControl::UserDblClick() {
  if (!Showing() || !EnabledChain()) return;
  AsUserInput([this] { DblClick(); });
}

void TControl::UserHover() { Application->SetHint(GetLongHint(FHint)); }

void TControl::UserContextMenu() {
  if (!FPopupMenu) return;
  // Set before the menu pops up, so that an OnPopup handler can tell which control asked when
  // several share one menu.
  FPopupMenu->PopupComponent = this;
  AsUserInput([this] { FPopupMenu->Popup(FLeft, FTop); });
}

// ---- TWinControl ----

TWinControl::TWinControl(rtl::TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  BeginDestroy();
  if (TCustomForm* form = Form(); form && form != this) form->ControlLeaving(this);
  // Children may outlive this control. Without a parent pointer, their destructors do not call
  // RemoveControl on a destroyed object.
  for (TControl* child : FControls) child->FParent = nullptr;
  FControls.clear();
  FTabList.clear();
}

void TWinControl::InsertControl(TControl* control) {
  FControls.push_back(control);
  if (auto* win = dynamic_cast<TWinControl*>(control)) FTabList.push_back(win);
}

void TWinControl::RemoveControl(TControl* control) {
  // Comes first, while the control's parent chain still leads to the form.
  if (TCustomForm* form = Form()) form->ControlLeaving(control);
  std::erase(FControls, control);
  // Compared as plain TControl pointers because ~TControl also calls this, when the control's
  // TWinControl part is already gone.
  std::erase(FTabList, static_cast<TControl*>(control));
  control->FParent = nullptr;
}

void TWinControl::CreateChildPeers() {
  if (!HasPeer()) return;
  for (TControl* child : FControls) {
    child->CreatePeer();
    if (auto* win = dynamic_cast<TWinControl*>(child)) win->CreateChildPeers();
  }
}

int TWinControl::TabOrder() const {
  if (!Parent()) return 0;
  const auto& list = Parent()->FTabList;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
  if (!Parent()) return;
  auto& list = Parent()->FTabList;
  int current = TabOrder();
  // With tabs A, B, C, D, moving B to 9 clamps to 3; erasing B leaves A, C, D and inserting at 3
  // gives A, C, D, B. The clamp keeps the insert position within the shortened list.
  value = std::clamp(value, 0, static_cast<int>(list.size()) - 1);
  if (value == current) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + value, this);
  Changed("TabOrder");
}

void TWinControl::SetTabStop(bool value) {
  if (value == FTabStop) return;
  FTabStop = value;
  Changed("TabStop");
}

// Appends to the list without clearing it, and does not filter by TabStop, visibility or enabled
// state; that is left to the caller.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const {
  for (TWinControl* child : FTabList) {
    list.push_back(child);
    child->GetTabOrderList(list);
  }
}

bool TWinControl::CanFocus() const { return Showing() && EnabledChain() && Form() != nullptr; }

bool TWinControl::Focused() const {
  TCustomForm* form = Form();
  return form && form->FocusedControl() == this;
}

void TWinControl::SetFocus() {
  TCustomForm* form = Form();
  // A form is refused as its own focused control even when CanFocus holds for it.
  if (!CanFocus() || !form || form == this)
    throw rtl::EInvalidOperation(u"Cannot focus a disabled or invisible window");
  form->SetFocusedControl(this);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::AsFocusedInput(const std::function<void()>& action) {
  if (!CanFocus()) return;
  AsUserInput([&] {
    if (!Focused()) SetFocus();
    if (Focused()) action();
  });
}

void TWinControl::UserFocus() {
  if (!CanFocus()) return;
  AsUserInput([this] { SetFocus(); });
}

// The key passes through the form's preview, OnKeyDown and KeyDown by reference. Whoever sets it
// to 0 stops the later steps, including the form's Cancel or Default button.
void TWinControl::UserKeyDown(uint16_t key, TShiftState shift) {
  if (!CanFocus()) return;
  AsUserInput([&] {
    TCustomForm* form = Form();
    if (form && form != this && form->KeyPreview && form->OnKeyDown) form->OnKeyDown(form, key, shift);
    if (key && OnKeyDown) OnKeyDown(this, key, shift);
    if (key) KeyDown(key, shift);
    if (form && form != this && (key == VK_ESCAPE || (key == VK_RETURN && !WantsReturn())))
      form->DialogKey(key);
  });
}

void TWinControl::UserKeyPress(char16_t key) {
  if (!CanFocus()) return;
  AsUserInput([&] {
    TCustomForm* form = Form();
    if (form && form != this && form->KeyPreview && form->OnKeyPress) form->OnKeyPress(form, key);
    if (key && OnKeyPress) OnKeyPress(this, key);
    // WantsReturn returns EnterMovesFocus unless overridden, so controls whose Enter moves the
    // focus get past this test.
    if (key == u'\r' && !WantsReturn()) return;  // a Default button took it at key down
    if (key == u'\r' && EnterMovesFocus) {
      // A handler that moved the focus itself has done the move.
      if (form && form != this && Focused()) form->SelectNext(this, true, true);
      return;
    }
    if (key) KeyPress(key);
  });
}

}  // namespace ui
