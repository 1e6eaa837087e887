// Buttons: the bitmap button (a push button with a glyph) and the speed button (a flat
// toolbar button that never takes the focus and may stay down, alone or in a group).
#pragma once
#include "platform/ui/Graphics.h"
#include "platform/ui/StdCtrls.h"

namespace ui {

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

class TBitBtn : public TButton {
 public:
  using TButton::TButton;
  TBitBtnKind Kind = bkCustom;
  TBitmap Glyph;
};

// With GroupIndex 0 a click only fires OnClick. With a GroupIndex, a click puts the button
// down and the others of its group (same parent) up; clicking a down button puts it up only
// when AllowAllUp.
class TSpeedButton : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  int GroupIndex = 0;
  bool AllowAllUp = false;
  bool Flat = false;
  TBitmap Glyph;
  bool Down() const { return FDown; }
  void SetDown(bool value);
  void Click() override;

 private:
  bool FDown = false;
};

}  // namespace ui
