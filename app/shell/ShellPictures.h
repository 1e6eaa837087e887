// ShellPictures: the pictures stored with the shell's windows — the main window's background,
// the toolbar buttons' glyphs and the about box's pictures — drawn in code, so that they live
// with the program and need no file beside it.
#pragma once
#include "platform/ui/Graphics.h"

namespace shell {

// The main window's background (999 x 543): a dusk sky over a strip of film.
const ui::TBitmap& MainBackground();
// The 16 x 16 glyph of a toolbar button by its name; an empty bitmap when it has none.
ui::TBitmap ToolGlyph(const rtl::String& buttonName);
// The about box's picture (a film reel) and the author's picture of the popup.
ui::TBitmap AboutPicture();
ui::TBitmap AuthorPicture();

}  // namespace shell
