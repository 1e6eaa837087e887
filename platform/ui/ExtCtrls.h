// ExtCtrls: panels, bevels, images, radio groups and timers. A timer runs on the platform's
// clock (under test, the driver's virtual clock).
#pragma once
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UiStrings.h"

namespace ui {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;
  TBevelCut BevelOuter = bvRaised;
  TBevelCut BevelInner = bvNone;
};

class TBevel : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
};

// A picture control. Stretch fills the control; Center and Proportional place the picture.
// With AutoSize the control takes its picture's size whenever the picture changes (0 x 0 when
// it is emptied).
class TImage : public TGraphicControl {
 public:
  explicit TImage(rtl::TComponent* owner);
  TPicture& Picture() { return *FPicture; }
  const TPicture& Picture() const { return *FPicture; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  bool Stretch = false;
  bool Center = false;
  bool Proportional = false;
  bool Transparent = false;

 private:
  void PictureChanged();
  std::unique_ptr<TPicture> FPicture;
  bool FAutoSize = false;
};

// Radio buttons for the Items; ItemIndex set from code fires OnClick when it changes.
class TRadioGroup : public TWinControl {
 public:
  explicit TRadioGroup(rtl::TComponent* owner);
  TStrings& Items() { return FItems; }
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int value);
  int Columns = 1;
  // The user clicks the button of an item.
  void UserSelect(int index);

 private:
  TStrings FItems;
  int FItemIndex = -1;
};

class TTimer : public rtl::TComponent {
 public:
  explicit TTimer(rtl::TComponent* owner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  // Milliseconds; 0 stops the timer.
  int Interval() const { return FInterval; }
  void SetInterval(int value);
  TNotifyEvent OnTimer;
  // Fires OnTimer (the platform calls it when an interval elapsed).
  void Timer();

 private:
  bool FEnabled = true;
  int FInterval = 1000;
};

}  // namespace ui
