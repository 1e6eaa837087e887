// ComCtrls: status bars, progress bars, toolbars, page controls and tree views.
#pragma once
#include <memory>
#include <vector>

#include "platform/ui/Controls.h"

namespace ui {

struct TStatusPanel {
  String Text;
  int Width = 50;
};

// With SimplePanel it shows SimpleText; otherwise its Panels. With AutoHint it shows
// Application's hint (the long part of the hint under the mouse) as it changes.
class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(rtl::TComponent* owner);
  ~TStatusBar() override;
  bool SimplePanel = false;
  const String& SimpleText() const { return FSimpleText; }
  void SetSimpleText(const String& value);
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  const TStatusPanel& Panels(int index) const { return FPanels.at(static_cast<size_t>(index)); }
  void AddPanel(const String& text, int width);
  void SetPanelText(int index, const String& value);
  bool AutoHint() const { return FAutoHint; }
  void SetAutoHint(bool value);

 private:
  friend class TApplication;
  // Shows a hint: in SimpleText when SimplePanel or no panels, else in the first panel.
  void ShowApplicationHint(const String& hint);
  String FSimpleText;
  std::vector<TStatusPanel> FPanels;
  bool FAutoHint = false;
};

// Position runs from Min to Max. A maximum not above the minimum (a count that reads -1)
// shows an empty bar instead of failing.
class TProgressBar : public TWinControl {
 public:
  using TWinControl::TWinControl;
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetMin(int value);
  void SetMax(int value);
  // Kept within Min..Max (Min when the range is empty).
  void SetPosition(int value);
  int Step = 10;
  void StepIt() { SetPosition(FPosition + Step); }
  void StepBy(int delta) { SetPosition(FPosition + delta); }
  bool Smooth = false;
  // The part of the bar shown filled, 0 to 1.
  double Fraction() const;

 private:
  int FMin = 0, FMax = 100, FPosition = 0;
};

class TToolBar : public TWinControl {
 public:
  using TWinControl::TWinControl;
  bool ShowCaptions = false;
  bool Flat = false;
};

enum TToolButtonStyle { tbsButton, tbsCheck, tbsSeparator, tbsDivider };

// A toolbar button: tbsCheck buttons toggle Down on each click.
class TToolButton : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  TToolButtonStyle Style = tbsButton;
  int ImageIndex = -1;
  bool Down() const { return FDown; }
  void SetDown(bool value);
  void Click() override;

 private:
  bool FDown = false;
};

class TPageControl;

// A page of a page control; its parent is the page control.
class TTabSheet : public TWinControl {
 public:
  using TWinControl::TWinControl;
  ~TTabSheet() override;
  TPageControl* PageControl() const { return FPageControl; }
  void SetPageControl(TPageControl* control);
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool value);
  int PageIndex() const;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
};

using TTabChangingEvent = std::function<void(rtl::TComponent* sender, bool& allowChange)>;

// Pages; only the active page's controls show. Changing the page from code fires nothing; the
// user's choice asks OnChanging, then fires OnChange.
class TPageControl : public TWinControl {
 public:
  explicit TPageControl(rtl::TComponent* owner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(FPages.size()); }
  TTabSheet* Pages(int index) const { return FPages.at(static_cast<size_t>(index)); }
  TTabSheet* ActivePage() const { return FActivePage; }
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);
  TNotifyEvent OnChange;
  TTabChangingEvent OnChanging;
  // The user clicks a tab.
  void UserSelectPage(int index);

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
};

class TTreeView;

class TTreeNode {
 public:
  const String& Text() const { return FText; }
  void SetText(const String& value);
  intptr_t Data = 0;
  TTreeNode* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeNode* Item(int index) const { return FChildren.at(static_cast<size_t>(index)).get(); }
  int Index() const;
  int Level() const;
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  bool HasChildren() const { return !FChildren.empty(); }

 private:
  friend class TTreeView;
  TTreeView* FTree = nullptr;
  TTreeNode* FParent = nullptr;
  String FText;
  bool FExpanded = false;
  std::vector<std::unique_ptr<TTreeNode>> FChildren;
};

using TTVChangedEvent = std::function<void(rtl::TComponent* sender, TTreeNode* node)>;

class TTreeView : public TWinControl {
 public:
  explicit TTreeView(rtl::TComponent* owner);
  ~TTreeView() override;
  // A node after the last child of `parent` (nullptr: a top-level node).
  TTreeNode* AddChild(TTreeNode* parent, const String& text);
  // Deletes a node with its children (the selection moves off it, nullptr).
  void Delete(TTreeNode* node);
  void Clear();
  int TopCount() const { return FRoot.Count(); }
  TTreeNode* TopItem(int index) const { return FRoot.Item(index); }
  // Every node, depth first in display order.
  std::vector<TTreeNode*> AllNodes() const;
  TTreeNode* Selected() const { return FSelected; }
  // Selecting from code fires OnChange too, as the platform's tree does.
  void SetSelected(TTreeNode* node);
  TTVChangedEvent OnChange;
  void UserSelect(TTreeNode* node);

 private:
  friend class TTreeNode;
  void NodeChanged() { Changed("Items"); }
  TTreeNode FRoot;
  TTreeNode* FSelected = nullptr;
};

}  // namespace ui
