/*
 * Ties an image's size to its picture, a radio group's index to its items and a timer to the
 * platform's clock.
 */
#include "platform/ui/ExtCtrls.h"

#include "platform/ui/Forms.h"

namespace ui {

TImage::TImage(rtl::TComponent* owner) : TGraphicControl(owner), FPicture(std::make_unique<TPicture>()) {
  // The picture calls back through `this`, which is sound because the control owns the picture.
  FPicture->OnChange = [this] { PictureChanged(); };
}

void TImage::SetAutoSize(bool value) {
  FAutoSize = value;
  if (value) PictureChanged();
}

void TImage::PictureChanged() {
  if (FAutoSize) SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
  Changed("Picture");
}

TRadioGroup::TRadioGroup(rtl::TComponent* owner)
    : TWinControl(owner), FItems([this] {
        // An index past the end of a shortened list drops to -1 without a Click: index 2 with two
        // items left is reset.
        if (FItemIndex >= FItems.Count()) FItemIndex = -1;
        Changed("Items");
      }) {
  SetTabStop(true);
}

void TRadioGroup::SetItemIndex(int value) {
  if (value < -1 || value >= FItems.Count()) value = -1;
  if (value == FItemIndex) return;
  FItemIndex = value;
  Changed("ItemIndex");
  Click();
}

void TRadioGroup::UserSelect(int index) {
  if (index < 0 || index >= FItems.Count()) return;
  AsFocusedInput([&] {
    SetItemIndex(index);
  });
}

TTimer::TTimer(rtl::TComponent* owner) : rtl::TComponent(owner) { Platform().TimerChanged(*this); }

TTimer::~TTimer() {
  // Disabled before the last call, so the platform finds a stopped timer and Timer() fires nothing
  // more.
  FEnabled = false;
  Platform().TimerChanged(*this);
}

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Platform().TimerChanged(*this);
}

void TTimer::SetInterval(int value) {
  if (value == FInterval) return;
  FInterval = value;
  Platform().TimerChanged(*this);
}

void TTimer::Timer() {
  if (FEnabled && OnTimer) OnTimer(this);
}

}  // namespace ui
