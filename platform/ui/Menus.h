// Menus: menu items (TMenuItem), the form's main menu (TMainMenu) and context menus
// (TPopupMenu). An item whose caption is "-" is a separator. Items report their changes to
// their peers like controls.
#pragma once
#include <vector>

#include "platform/ui/Platform.h"

namespace ui {

class TControl;

class TMenuItem : public TUiComponent {
 public:
  explicit TMenuItem(rtl::TComponent* owner);
  ~TMenuItem() override;

  // ---- sub-items (owned by this item's owner, listed here) ----
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)); }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  TMenuItem* Parent() const { return FParent; }
  int MenuIndex() const;

  // ---- state ----
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value);
  bool IsLine() const { return FCaption == u"-"; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  // Clicking toggles Checked before OnClick.
  bool AutoCheck = false;
  // Items of one group with RadioItem set: checking one unchecks the others.
  bool RadioItem = false;
  int GroupIndex = 0;
  uint16_t ShortCut = 0;

  // Fires OnClick (a separator or an item with sub-items does nothing).
  void Click();
  TNotifyEvent OnClick;

  // ---- input entry points ----
  // The user chooses the item (enabled, visible, not a separator): AutoCheck, then OnClick.
  void UserClick();
  // The item is highlighted: its hint becomes Application's hint.
  void UserHighlight();

 private:
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;  // not owned
  String FCaption;
  String FHint;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
};

class TMenu : public TUiComponent {
 public:
  explicit TMenu(rtl::TComponent* owner);
  // The invisible root whose sub-items are the menu's top-level items; owned by the menu.
  TMenuItem* Items() const { return FItems; }

 private:
  TMenuItem* FItems;
};

class TMainMenu : public TMenu {
 public:
  using TMenu::TMenu;
};

class TPopupMenu : public TMenu {
 public:
  using TMenu::TMenu;
  // Shows the menu at a screen point: OnPopup runs first (to set items up).
  void Popup(int x, int y);
  TNotifyEvent OnPopup;
  // The control whose context menu the user asked for last (nullptr before).
  TControl* PopupComponent = nullptr;
  int PopupX() const { return FX; }
  int PopupY() const { return FY; }

 private:
  int FX = 0, FY = 0;
};

}  // namespace ui
