/*
 * Implements the down state of speed buttons. SetDown finds the other members of a group by
 * scanning the parent's controls for the same GroupIndex, and Click turns a click into a SetDown
 * call before the inherited click runs.
 */
#include "platform/ui/Buttons.h"

namespace ui {

void TSpeedButton::SetDown(bool value) {
  if (GroupIndex == 0) value = false;
  if (value == FDown) return;
  if (!value && !AllowAllUp) {
    // The last down button of a group stays down unless the group allows all up.
    bool otherDown = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->GroupIndex == GroupIndex && b->FDown)
          otherDown = true;
    if (!otherDown) return;
  }
  FDown = value;
  Changed("Down");
  if (value && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->GroupIndex == GroupIndex && b->FDown) {
        b->FDown = false;
        b->Changed("Down");
      }
}

void TSpeedButton::Click() {
  // For a down button without AllowAllUp this passes true again, so SetDown changes nothing.
  if (GroupIndex != 0) SetDown(!FDown || !AllowAllUp ? true : false);
  TGraphicControl::Click();
}

}  // namespace ui
