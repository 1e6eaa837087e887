// WindowParts: the few steps every window of the application takes to lay out its controls in
// code: a control named, placed in its parent at pixel bounds; a bitmap button with caption and
// hint (shown as a tooltip); the hourglass cursor for the length of a run; a document or link
// opened through the shell service.
#pragma once
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace appbase {
using rtl::String;

// Names `control`, puts it into `parent` and gives it its bounds.
void Place(ui::TControl* control, ui::TWinControl* parent, const String& name, int left, int top, int width,
           int height);
// A new label owned by `owner`, placed in `parent` (16 pixels high), with its caption.
ui::TLabel* MakeLabel(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                      int left, int top, int width);
// A new group box owned by `owner`, placed in `parent`, with its caption.
ui::TGroupBox* MakeGroupBox(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                            int left, int top, int width, int height);
// A new bitmap button owned by `owner`, placed in `parent`, with its caption and hint shown.
ui::TBitBtn* MakeBitBtn(rtl::TComponent* owner, ui::TWinControl* parent, const String& name, const String& caption,
                        const String& hint, int left, int top, int width, int height = 25);
// A new speed button of a window's tool row (8 pixels down, 25 high), owned by `owner`, placed in
// `parent`, with its caption and hint shown.
ui::TSpeedButton* MakeSpeedButton(rtl::TComponent* owner, ui::TWinControl* parent,
                                  const String& name, const String& caption, const String& hint,
                                  int left, int width);

// Opens a document, "mailto:" link or web address through the shell service; when the desktop's
// handler cannot be started, a message box says so (SOpenFailed, the target and the reason), so
// a click that opens nothing is never silent. Answers whether it started.
bool OpenDocumentOrSay(const String& target);
inline constexpr char16_t SOpenFailed[] = u"Nem sikerült megnyitni: ";
inline constexpr char16_t SOpenFailedCaption[] = u"Hiba:";

// What the name and type labels of the archive and export windows show before a file is chosen.
inline constexpr char16_t SNotGiven[] = u"Nem megadott.";

// The hourglass while a run works, the normal cursor once it ends, however it ends.
class THourGlass {
 public:
  THourGlass() { ui::Screen->SetCursor(ui::crHourGlass); }
  ~THourGlass() { ui::Screen->SetCursor(ui::crDefault); }
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;
};

}  // namespace appbase
