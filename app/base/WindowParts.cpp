// WindowParts: placing controls and making buttons.
#include "app/base/WindowParts.h"

namespace appbase {

void Place(ui::TControl* control, ui::TWinControl* parent, const String& name, int left, int top, int width,
           int height) {
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
}

ui::TBitBtn* MakeBitBtn(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                        const String& hint, int left, int top, int width, int height) {
  auto* button = new ui::TBitBtn(owner);
  Place(button, parent, name, left, top, width, height);
  button->SetCaption(caption);
  button->SetHint(hint);
  button->SetShowHint(true);
  return button;
}

ui::TLabel* MakeLabel(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                      int left, int top, int width) {
  auto* label = new ui::TLabel(owner);
  Place(label, parent, name, left, top, width, 16);
  label->SetCaption(caption);
  return label;
}

}  // namespace appbase
