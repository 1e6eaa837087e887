// QtInternal: what the front end's units share and nothing else sees: text and colour
// conversion, bitmaps wrapped as Qt images, the widget peer, and the painters of report pages
// and charts.
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/chart/Chart.h"
#include "platform/report/PageModel.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

namespace ui::qt {

inline QString ToQString(const String& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
inline String FromQString(const QString& s) { return s.toStdU16String(); }
QColor ToQColor(TColor color);

// The bitmap's rows as a Qt image, unconverted (the image borrows the bitmap's memory).
QImage WrapBitmap(const TBitmap& bitmap);
// A 32-bit copy of an image.
TBitmap ToBitmap(const QImage& image);

// The peer of every window, control and menu: one widget (none for menus), mirrored from the
// model on every change it is told of, and the user's input fed back through the model's
// entry points.
class TQtPeer : public TPeer {
 public:
  explicit TQtPeer(TUiComponent& component);
  ~TQtPeer() override;
  void PropertyChanged(std::string_view property) override;
  TUiComponent& Component() const { return FComponent; }
  // The control's widget (a form's window); nullptr for menus.
  QWidget* Widget() const { return FWidget; }
  // Where the children's widgets go (a form's client area).
  QWidget* Client() const { return FClient ? FClient.data() : FWidget.data(); }
  // The model class's name ("TEdit").
  std::string ClassName() const;
  // What the peer shows as text (caption, text, items, shown cells), "|"-separated.
  String VisibleText() const;
  // Mirrors the whole state of the component.
  void SyncAll();
  // Runs the user's input once the Qt handler delivering it has returned (posted, in order),
  // then mirrors the model's answer (focus included). Input for a peer gone by then is dropped.
  void Input(const std::function<void()>& action);

  // How one kind of component is shown (set up by the peer factory).
  std::function<void()> SyncKind;
  std::function<String()> TextOfKind;
  std::string LastProperty;  // the property being told, while PropertyChanged mirrors it
  QPointer<QWidget> FWidget;
  QPointer<QWidget> FClient;

 private:
  void Attach();
  TUiComponent& FComponent;
  bool FSyncing = false;
  std::set<std::string> FDeferred;  // properties told while another peer mirrored, mirrored next
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);  // expires with the peer: posted input checks it
};

// How many peers are mirroring now (0 when the event loop runs outside every mirror).
int MirrorDepth();

// The Qt peer of a component, nullptr when it has none or is not a Qt peer.
TQtPeer* QtPeerOf(const TUiComponent& component);

// ---- fonts ----
// The installed family a design's font name is drawn in: the Windows fonts the windows and
// reports name map to metric-alike installed ones; any other name goes to the font system as
// it is. Windows and reports both draw through this one table.
QString InstalledFamily(const String& name);
// A control's font as Qt's (its height in pixels).
QFont ToQFont(const TFont& font);
// Gives the widget the font and its colour as the text colour (labels, edits, buttons).
void ApplyFont(QWidget* widget, const TFont& font);

// ---- what the peers' units share ----
void SetBackground(QWidget* widget, TColor color);
// Texts joined by "|".
String JoinTexts(const std::vector<String>& parts);
// Sends the widget's keys (and, with `ownsMouse`, its clicks) to the peer's control.
void FilterInput(TQtPeer& peer, QWidget* widget, bool ownsMouse);
// As FilterInput for a text box's widget (or its viewport, which gets its mouse): the mouse's
// presses and drags select in the model, at the text positions `textPosition` answers for a
// point of `widget`.
void FilterTextInput(TQtPeer& peer, QWidget* widget, std::function<int(QPoint)> textPosition);
// Makes the widget and mirror of a control (not a window or menu).
void BuildControl(TQtPeer& peer);

// A report font as drawn at `pixelsPerMm` (its height in whole device pixels).
QFont PageFont(const report::TQRFont& font, double pixelsPerMm);
// Its exact height over the whole pixels of that font: texts are drawn scaled by it.
double PageFontScale(const report::TQRFont& font, double pixelsPerMm);
// How far below the top of its box a report text's baseline stands, before that scale.
double PageBaseline(const QFont& font);
// Paints a report page scaled to `pixelsPerMm` at the painter's origin.
void PaintPage(QPainter& painter, const report::TReportDocument& document, int page, double pixelsPerMm);
// Paints the chart into `area`.
void PaintChart(QPainter& painter, const chart::TChart& chart, const QRect& area);

// The window a window, box or dialog opening now belongs to (its owner, which the window
// manager keeps below it): the topmost modal window, else the model's active form's window,
// else Qt's active window; never `except`, nullptr when none is shown.
QWidget* OwnerWindow(const QWidget* except = nullptr);

// Once a window, box or dialog has closed: the window the model goes on with becomes the active
// one when none is, as a window manager makes the window below a closed dialog active; else the
// program is left with no active window (no focus for the keys, and Qt closes the next menu
// opened there as soon as it notices).
void ActivateAfterClose();

// The modal loop of the front end: handles events until `done` answers true.
void RunLoopUntil(const std::function<bool()>& done);

}  // namespace ui::qt
