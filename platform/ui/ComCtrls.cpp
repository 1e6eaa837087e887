/*
 * Holds the state behind status bars, progress bars, tool buttons, tabbed pages and trees, and
 * reports changes to it. Setters return early when the value stays the same, so repeated calls
 * cause no notification. A page and its page control point at each other, and InsertPage and
 * RemovePage keep both sides in step. A tree view owns its nodes through a hidden root node.
 * UserSelectPage and UserSelect wrap the plain setters for input that comes from the user.
 */
#include "platform/ui/ComCtrls.h"

#include <algorithm>

#include "platform/ui/Forms.h"

namespace ui {

// ---- TStatusBar ----

TStatusBar::TStatusBar(rtl::TComponent* owner) : TWinControl(owner) {}

TStatusBar::~TStatusBar() {
  BeginDestroy();
  // Done even if AutoHint is off, so the application keeps no pointer to a destroyed bar.
  Application->RemoveHintBar(this);
}

void TStatusBar::SetSimpleText(const String& value) {
  if (value == FSimpleText) return;
  FSimpleText = value;
  Changed("SimpleText");
}

void TStatusBar::AddPanel(const String& text, int width) {
  FPanels.push_back({text, width});
  Changed("Panels");
}

void TStatusBar::SetPanelText(int index, const String& value) {
  // An index outside the panels throws std::out_of_range; a negative one becomes a huge size_t and
  // throws too.
  TStatusPanel& panel = FPanels.at(static_cast<size_t>(index));
  if (panel.Text == value) return;
  panel.Text = value;
  Changed("Panels");
}

void TStatusBar::SetAutoHint(bool value) {
  if (value == FAutoHint) return;
  FAutoHint = value;
  if (value)
    Application->AddHintBar(this);
  else
    Application->RemoveHintBar(this);
}

void TStatusBar::ShowApplicationHint(const String& hint) {
  if (SimplePanel || FPanels.empty())
    SetSimpleText(hint);
  else
    SetPanelText(0, hint);
}

// ---- TProgressBar ----

void TProgressBar::SetMin(int value) {
  if (value == FMin) return;
  FMin = value;
  Changed("Range");
  SetPosition(FPosition);
}

void TProgressBar::SetMax(int value) {
  if (value == FMax) return;
  FMax = value;
  Changed("Range");
  // Fits the position to the new range: at position 80, lowering the maximum to 50 moves it to 50.
  SetPosition(FPosition);
}

void TProgressBar::SetPosition(int value) {
  // std::clamp needs ordered bounds, so a maximum below the minimum counts as the minimum: with 10
  // and 5 the position becomes 10.
  value = std::clamp(value, FMin, std::max(FMin, FMax));
  if (value == FPosition) return;
  FPosition = value;
  Changed("Position");
}

double TProgressBar::Fraction() const {
  // An empty or reversed range gives 0 instead of a division by zero. Otherwise, position 100 in
  // 50 to 250 gives 50 / 200 = 0.25.
  if (FMax <= FMin) return 0.0;
  return static_cast<double>(FPosition - FMin) / (static_cast<double>(FMax) - FMin);
}

// ---- TToolButton ----

void TToolButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  Changed("Down");
}

void TToolButton::Click() {
  if (Style == tbsSeparator || Style == tbsDivider) return;
  // Toggled before the inherited click, so whatever that triggers sees the new state.
  if (Style == tbsCheck) SetDown(!FDown);
  TGraphicControl::Click();
}

// ---- pages ----

TTabSheet::~TTabSheet() {
  BeginDestroy();
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* control) {
  if (control == FPageControl) return;
  // Leaves the old control first, since a page belongs to one control at a time; a null control
  // just detaches it.
  if (FPageControl) FPageControl->RemovePage(this);
  SetParent(control);
  if (control) control->InsertPage(this);
}

void TTabSheet::SetTabVisible(bool value) {
  if (value == FTabVisible) return;
  FTabVisible = value;
  Changed("TabVisible");
}

int TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  const auto& pages = FPageControl->FPages;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

TPageControl::TPageControl(rtl::TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

TPageControl::~TPageControl() {
  BeginDestroy();
  // Pages that outlive the control must not call RemovePage on it from their own destructors.
  for (TTabSheet* page : FPages) page->FPageControl = nullptr;
}

void TPageControl::InsertPage(TTabSheet* page) {
  FPages.push_back(page);
  page->FPageControl = this;
  // A page added while none is active becomes the active one and is shown; otherwise it starts
  // hidden.
  page->SetVisible(FActivePage == nullptr);
  if (!FActivePage) FActivePage = page;
  Changed("Pages");
}

void TPageControl::RemovePage(TTabSheet* page) {
  std::erase(FPages, page);
  page->FPageControl = nullptr;
  if (FActivePage == page) {
    // Cleared first so that SetActivePage does not touch the departing page, which may be in its
    // destructor.
    FActivePage = nullptr;
    if (!FPages.empty()) SetActivePage(FPages.front());
  }
  Changed("Pages");
}

void TPageControl::SetActivePage(TTabSheet* page) {
  if (page == FActivePage) return;
  // Thrown before anything changes, so the current page stays active.
  if (page && page->FPageControl != this) throw rtl::EInvalidOperation(u"The page is not in this page control");
  if (FActivePage) FActivePage->SetVisible(false);
  FActivePage = page;
  if (page) page->SetVisible(true);
  Changed("ActivePage");
}

int TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int index) {
  // An index out of range leaves no page active.
  SetActivePage(index >= 0 && index < PageCount() ? FPages[static_cast<size_t>(index)] : nullptr);
}

void TPageControl::UserSelectPage(int index) {
  if (!CanFocus() || index < 0 || index >= PageCount() || index == ActivePageIndex()) return;
  if (!FPages[static_cast<size_t>(index)]->TabVisible()) return;
  AsUserInput([&] {
    bool allow = true;
    // OnChanging may veto the switch by clearing allow. Both events fire only on this path, not
    // when code sets the page.
    if (OnChanging) OnChanging(this, allow);
    if (!allow) return;
    SetActivePageIndex(index);
    if (OnChange) OnChange(this);
  });
}

// ---- tree ----

void TTreeNode::SetText(const String& value) {
  if (value == FText) return;
  FText = value;
  if (FTree) FTree->NodeChanged();
}

int TTreeNode::Index() const {
  if (!FParent) return -1;
  for (int i = 0; i < FParent->Count(); ++i)
    if (FParent->Item(i) == this) return i;
  return -1;
}

int TTreeNode::Level() const {
  // Starts at -1 because the hidden root counts as a parent: a top-level node gets 0, its child 1.
  int level = -1;
  for (const TTreeNode* n = FParent; n; n = n->FParent) ++level;
  return level;
}

void TTreeNode::SetExpanded(bool value) {
  if (value == FExpanded) return;
  FExpanded = value;
  if (FTree) FTree->NodeChanged();
}

TTreeView::TTreeView(rtl::TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  FRoot.FTree = this;
}

TTreeView::~TTreeView() = default;

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const String& text) {
  TTreeNode* owner = parent ? parent : &FRoot;
  auto node = std::make_unique<TTreeNode>();
  node->FTree = this;
  node->FParent = owner;
  node->FText = text;
  owner->FChildren.push_back(std::move(node));
  NodeChanged();
  // Nodes are held by unique_ptr, so this pointer stays valid as siblings are added, until the
  // node is deleted or the tree cleared.
  return owner->FChildren.back().get();
}

void TTreeView::Delete(TTreeNode* node) {
  if (!node || node == &FRoot) return;
  // Erasing a node frees its whole subtree, so the selection is dropped if it is the node or lies
  // below it. OnChange is not fired.
  for (const TTreeNode* n = FSelected; n; n = n->Parent())
    if (n == node) {
      FSelected = nullptr;
      break;
    }
  std::erase_if(node->FParent->FChildren, [&](const std::unique_ptr<TTreeNode>& p) { return p.get() == node; });
  NodeChanged();
}

void TTreeView::Clear() {
  FSelected = nullptr;
  FRoot.FChildren.clear();
  NodeChanged();
}

// Lists each parent before its children, collapsed branches included: A with child B, then C,
// gives A, B, C.
std::vector<TTreeNode*> TTreeView::AllNodes() const {
  std::vector<TTreeNode*> nodes;
  std::function<void(const TTreeNode&)> walk = [&](const TTreeNode& n) {
    for (const auto& child : n.FChildren) {
      nodes.push_back(child.get());
      walk(*child);
    }
  };
  walk(FRoot);
  return nodes;
}

void TTreeView::SetSelected(TTreeNode* node) {
  if (node == FSelected) return;
  FSelected = node;
  Changed("Selected");
  // Fires for selections made by code as well; node is null when the selection is cleared.
  if (OnChange) OnChange(this, node);
}

void TTreeView::UserSelect(TTreeNode* node) {
  AsFocusedInput([&] {
    SetSelected(node);
  });
}

}  // namespace ui
