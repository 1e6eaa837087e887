// Controls: the base of every control. TControl holds position, caption, enabled and visible
// state, hint and the click events; TWinControl adds children, tab order, focus and keyboard
// input. Controls are owned by their owner (usually the form) and shown inside their parent;
// destroying a parent detaches its children, it does not free them.
//
// Input reaches the model through the User* entry points (what the front end calls for the
// user's clicks and keys, and what the test helpers call): an exception escaping an event
// handler there goes to Application->HandleException, as in a message loop. The same events
// raised from code (Click, SetChecked, SetText, SetFocus) let exceptions through.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/Graphics.h"
#include "platform/ui/Platform.h"

namespace ui {

class TCustomForm;
class TPopupMenu;
class TWinControl;

// Keys (virtual-key codes, values as the platform's).
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;
constexpr uint16_t VK_NEXT = 34;
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_INSERT = 45;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_F1 = 112;

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

// A control character, which no text control takes as typed or pasted text: the C0 controls and
// DEL (U+007F), which would be stored while the box shows a box for it. Backspace, Enter and
// Escape act as keys.
constexpr bool IsControlChar(char16_t c) { return c < u' ' || c == u'\x7f'; }

using TKeyPressEvent = std::function<void(rtl::TComponent* sender, char16_t& key)>;
using TKeyEvent = std::function<void(rtl::TComponent* sender, uint16_t& key, TShiftState shift)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Hints hold a short part (the tooltip) and a long part (the status line) separated by "|";
// a hint without "|" is both.
String GetShortHint(const String& hint);
String GetLongHint(const String& hint);

class TControl : public TUiComponent {
 public:
  explicit TControl(rtl::TComponent* owner);
  ~TControl() override;

  // ---- place ----
  TWinControl* Parent() const { return FParent; }
  // Moves the control into `parent` (nullptr: out of any); it gets a peer at once when the
  // parent has one. The form's focus leaves a control that moves out of it.
  void SetParent(TWinControl* parent);
  // The form this control is on (itself for a form), nullptr when none.
  TCustomForm* Form() const;
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
  void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
  void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
  void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
  virtual void SetBounds(int left, int top, int width, int height);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign value);

  // ---- state ----
  const String& Caption() const { return FCaption; }
  virtual void SetCaption(const String& value);
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool value);
  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and every parent up to the form visible too (the form itself not asked).
  bool Showing() const;
  // Enabled, and every parent up to the form enabled too.
  bool EnabledChain() const;
  const String& Hint() const { return FHint; }
  void SetHint(const String& value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool value);
  // The tooltip the front end shows: the hint's short part while ShowHint, else empty.
  String TooltipText() const { return FShowHint ? GetShortHint(FHint) : String(); }
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor value);
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* menu);

  // ---- font ----
  // The font the control's text is drawn in: its own, or while ParentFont its parent's (the
  // default font when it has no parent).
  const TFont& Font() const;
  // Gives the control a font of its own (ParentFont becomes false); the controls inside it
  // that take their parent's font change with it.
  void SetFont(const TFont& value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool value);

  // ---- painting ----
  // Asks the peer to repaint at once ("Repaint"); Invalidate asks for a later repaint.
  void Repaint() const { Changed("Repaint"); }
  void Refresh() const { Repaint(); }
  void Update() const { Repaint(); }
  void Invalidate() const { Changed("Invalidate"); }

  // ---- events ----
  // Fires OnClick (descendants add their own click behaviour first).
  virtual void Click();
  virtual void DblClick();
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

  // ---- input entry points ----
  // A mouse click: a focusable control takes the focus first (firing OnExit of the control
  // that had it, then its own OnEnter); a disabled or hidden control ignores it.
  void UserClick();
  void UserDblClick();
  // The mouse rests over the control: the hint's long part becomes Application's hint.
  void UserHover();
  // The context menu is asked for: the popup menu's OnPopup runs.
  void UserContextMenu();

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  // The click a user makes, after the focus moved (descendants: toggling, choosing).
  virtual void UserClickAction() { Click(); }
  // Runs `action` as input from the user to this control: an escaping exception goes to
  // HandleException. While it runs, InputForm() is this control's form.
  void AsUserInput(const std::function<void()>& action);
  // Whether the control can take the focus when clicked.
  virtual bool TakesFocusOnClick() const { return false; }

 private:
  friend class TWinControl;
  TWinControl* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = alNone;
  String FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  String FHint;
  bool FShowHint = false;
  TColor FColor = clBtnFace;
  TCursor FCursor = crDefault;
  TPopupMenu* FPopupMenu = nullptr;
  TFont FFont;
  bool FParentFont = true;
  // Tells the peers of this control and of the controls that take its font.
  void FontChanged() const;
};

// A control drawn on its parent (labels, speed buttons, images); never takes the focus.
class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(rtl::TComponent* owner);
  ~TWinControl() override;

  // ---- children ----
  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }
  // Gives every child (recursively) a peer when this control has one.
  void CreateChildPeers();

  // ---- tab order ----
  // The place among the parent's focusable children; setting it moves the others along.
  int TabOrder() const;
  void SetTabOrder(int value);
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool value);
  // The focusable children in tab order, each followed by its own (depth first).
  void GetTabOrderList(std::vector<TWinControl*>& list) const;

  // ---- focus ----
  // Showing and enabled along the chain; the form itself need not be shown.
  virtual bool CanFocus() const;
  bool Focused() const;
  // Raises EInvalidOperation "Cannot focus a disabled or invisible window" when it cannot.
  virtual void SetFocus();
  // Enter in this control moves the focus to the next control in tab order (after OnKeyPress,
  // unless a handler cleared the key or moved the focus itself). Edits, combo and lookup boxes
  // start with it set.
  bool EnterMovesFocus = false;

  // ---- keyboard events ----
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // ---- input entry points ----
  // A key goes down (OnKeyDown, then the control's own handling of the key); Escape then
  // clicks the form's Cancel button and Enter its Default button (see WantsReturn).
  void UserKeyDown(uint16_t key, TShiftState shift = 0);
  // A character is typed (OnKeyPress, then the control's own handling, then Enter's move).
  void UserKeyPress(char16_t key);
  // The user moves the focus here (Tab, a click).
  void UserFocus();

 protected:
  friend class TCustomForm;
  // Fired by the form when the focus arrives / leaves.
  virtual void DoEnter();
  virtual void DoExit();
  // Whether the control uses Enter itself (buttons, memos, grids); otherwise Enter in it
  // clicks the form's Default button, when there is one.
  virtual bool WantsReturn() const { return EnterMovesFocus; }
  // The control's own handling of keys and characters (key 0 when consumed).
  virtual void KeyDown(uint16_t& key, TShiftState shift) { (void)key; (void)shift; }
  virtual void KeyPress(char16_t& key) { (void)key; }
  bool TakesFocusOnClick() const override { return true; }
  // Runs `action` as the user's input after moving the focus here (not when an OnExit kept
  // the focus elsewhere).
  void AsFocusedInput(const std::function<void()>& action);

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  std::vector<TControl*> FControls;    // children, in insertion order (not owned)
  std::vector<TWinControl*> FTabList;  // windowed children in tab order
  bool FTabStop = false;
};

// The form of the control whose user input is being handled now (the innermost), nullptr
// outside the user's input: the opener of a box or modal window opened now, which owns it.
TCustomForm* InputForm();

}  // namespace ui
