// WindowParts: placing controls and making buttons.
#include "app/base/WindowParts.h"

#include "platform/os/OsShell.h"
#include "platform/ui/Dialogs.h"

namespace appbase {

// The Make functions below all go through here, so name, parent and bounds are set in one order
// for every control they create.
void Place(ui::TControl* control, ui::TWinControl* parent, const String& name, int left, int top, int width,
           int height) {
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
}

// `owner` takes over the new button, so the caller must not delete it; `parent` only decides where
// it appears. The hint needs SetShowHint as well to come up as a tooltip.
ui::TBitBtn* MakeBitBtn(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                        const String& hint, int left, int top, int width, int height) {
  auto* button = new ui::TBitBtn(owner);
  Place(button, parent, name, left, top, width, height);
  button->SetCaption(caption);
  button->SetHint(hint);
  button->SetShowHint(true);
  return button;
}

// Top and height are fixed, so the buttons of a tool row line up and end at pixel 33; the caller
// chooses only left and width.
ui::TSpeedButton* MakeSpeedButton(rtl::TComponent* owner, ui::TWinControl* parent,
                                  const String& name, const String& caption, const String& hint,
                                  int left, int width) {
  auto* button = new ui::TSpeedButton(owner);
  Place(button, parent, name, left, 8, width, 25);
  button->SetCaption(caption);
  button->SetHint(hint);
  button->SetShowHint(true);
  return button;
}

// A label gets no hint, unlike the buttons.
ui::TLabel* MakeLabel(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                      int left, int top, int width) {
  auto* label = new ui::TLabel(owner);
  Place(label, parent, name, left, top, width, 16);
  label->SetCaption(caption);
  return label;
}

// Returns the box so that the caller can go on to fill it.
ui::TGroupBox* MakeGroupBox(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                            int left, int top, int width, int height) {
  auto* group = new ui::TGroupBox(owner);
  Place(group, parent, name, left, top, width, height);
  group->SetCaption(caption);
  return group;
}

// `error` is filled by the shell service and is used only on failure, on a second line below the
// target. The box is shown before false is returned, so a caller need not report the failure
// again.
bool OpenDocumentOrSay(const String& target) {
  String error;
  if (os::Shell().OpenDocument(target, error)) return true;
  ui::MessageBox(SOpenFailed + target + u"\n" + error, SOpenFailedCaption, ui::MB_OK | ui::MB_ICONERROR);
  return false;
}

}  // namespace appbase
