// QtFrontEnd: the desktop front end of the window model, drawn by Qt 6 Widgets; the only part
// of the program that includes Qt, and this header does not. It offers
//  - TQtPlatform, the platform service of the running program: widget peers for windows,
//    controls and menus, modal and message loops, message and input boxes, common dialogs,
//    timers and the cursor; it also shows report previews;
//  - the peer factory alone (QtPeerFactory), which tests plug into the modal driver so that a
//    scripted window is drawn (under QT_QPA_PLATFORM=offscreen without a display) and grabbed;
//  - Grab and TScreenshot: a shown window's picture and the peers drawn in it, with the checks
//    that tests make on it (never pixel-exact);
//  - report pages written as PDF or painted to a bitmap, and charts painted to a bitmap or PNG.
// The model stays the truth: a peer mirrors what PropertyChanged names and feeds the user's
// input back only through the model's User* entry points.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/chart/Chart.h"
#include "platform/report/QuickRep.h"
#include "platform/ui/Forms.h"

namespace ui::qt {

// Makes the Qt application object when there is none (once per process; it lives until the
// process ends), in the Hungarian locale with Qt's own texts (dialogs, their buttons) translated.
// With `offscreen`, QT_QPA_PLATFORM is set to "offscreen" first unless the environment already
// names a platform.
void EnsureApplication(bool offscreen = false);

// ---- the platform service ----

class TQtPlatform : public TPlatformService, public report::TReportViewer {
 public:
  // Installs itself as the platform and the report viewer; the destructor puts back the ones
  // installed before.
  TQtPlatform();
  ~TQtPlatform() override;
  TQtPlatform(const TQtPlatform&) = delete;
  TQtPlatform& operator=(const TQtPlatform&) = delete;

  std::unique_ptr<TPeer> CreatePeer(TUiComponent& component) override;
  void RunModal(TCustomForm& form) override;
  void RunMessageLoop(TCustomForm& mainForm) override;
  void ProcessMessages() override;
  int MessageBox(const String& text, const String& caption, unsigned flags) override;
  bool InputQuery(const String& caption, const String& prompt, String& value) override;
  bool ExecuteDialog(TCommonDialog& dialog) override;
  void TimerChanged(TTimer& timer) override;
  void CursorChanged(TCursor cursor) override;
  void Preview(const report::TReportDocument& document) override;
  String ClipboardText() override;
  void SetClipboardText(const String& text) override;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// A Qt widget peer for `component` (windows, controls, menus, charts); what the test driver's
// PeerFactory takes. Needs EnsureApplication first.
std::unique_ptr<TPeer> QtPeerFactory(TUiComponent& component);

// ---- screenshots ----

// A peer drawn in a grabbed window: its model class ("TEdit"; "TMainMenu" for the menu bar),
// its rectangle in the picture, its visible text (caption, text, items or shown grid cells and
// then their column titles, "|"-separated) and the font its widget draws that text in (the
// installed family, the height in pixels, the style and the text colour).
struct TDrawnPeer {
  std::string Class;
  String Name;
  TRect Rect;
  String Text;
  TFont Font;
};

struct TScreenshot {
  TBitmap Picture;  // 32 bits: the menu bar (when the window has one) above the client area
  int ClientTop = 0;  // the client area's first row in Picture (the menu bar's height)
  std::vector<TDrawnPeer> Peers;
  int Width() const { return Picture.Width(); }
  int Height() const { return Picture.Height(); }
  // True when every pixel has one colour.
  bool IsFlat() const;
  // The share (0..1) of the rectangle's pixels whose red, green and blue each lie within
  // `tolerance` of `color`'s.
  double ColorShare(const TRect& rect, TColor color, int tolerance = 24) const;
  // The drawn peer of that component name, nullptr when none.
  const TDrawnPeer* Peer(const String& name) const;
  void SavePng(const String& fileName) const;
};

// Draws a shown form whose peers are Qt peers (after pending events are handled) and lists
// its peers.
TScreenshot Grab(TCustomForm& form);

// ---- reports and charts ----

// Writes the pages as a PDF of their page size.
void WritePdf(const report::TReportDocument& document, const String& fileName);
// Paints one page at `dpi` dots per inch (white paper).
TBitmap RenderPage(const report::TReportDocument& document, int page, int dpi);
// Paints the chart at the given size, as its peer draws it.
TBitmap RenderChart(const chart::TChart& chart, int width, int height);
// Writes a picture as PNG.
void SavePng(const TBitmap& picture, const String& fileName);

}  // namespace ui::qt
