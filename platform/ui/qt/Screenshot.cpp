// Screenshot: a shown window's picture and the peers drawn in it.
#include <QAction>
#include <QCoreApplication>
#include <QFontInfo>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>

#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/Menus.h"
#include "platform/ui/qt/QtInternal.h"

namespace ui::qt {

namespace {

// Renders a form to a bitmap, records what is drawn in it and answers questions about the result.
// Grab lets pending events run, paints the client area (below the menu bar when one is shown),
// then walks the control tree and notes the rectangle, text and font of the visible peers. Those
// rectangles end up in picture coordinates, the ones ColorShare reads its area in. The query
// methods work on the stored picture and peer list, not on the live widgets.
TFont DrawnFont(const QWidget& widget) {
  // QFontInfo describes the font Qt really matched, so a substituted family or size shows up here.
  const QFontInfo info(widget.font());
  const QColor text = widget.palette().color(QPalette::Active, QPalette::WindowText);
  // The height is negated, the Windows sign for character height: 13 pixels become -13.
  return {.Name = FromQString(info.family()),
          .Height = -info.pixelSize(),
          .Color = RGB(static_cast<uint8_t>(text.red()), static_cast<uint8_t>(text.green()),
                       static_cast<uint8_t>(text.blue())),
          .Bold = info.bold(),
          .Italic = info.italic(),
          .Underline = info.underline()};
}

// Recurses depth first, so a container stands before its children in the list.
void ListPeers(const TWinControl& parent, QWidget* client, std::vector<TDrawnPeer>& peers) {
  for (int i = 0; i < parent.ControlCount(); ++i) {
    TControl* control = parent.Controls(i);
    TQtPeer* peer = QtPeerOf(*control);
    // Skipping happens before the recursion, so a hidden container drops its whole subtree.
    if (!peer || !peer->Widget() || !peer->Widget()->isVisibleTo(client)) continue;
    QPoint at = peer->Widget()->mapTo(client, QPoint(0, 0));
    peers.push_back({peer->ClassName(), control->Name(),
                     Rect(at.x(), at.y(), at.x() + peer->Widget()->width(), at.y() + peer->Widget()->height()),
                     peer->VisibleText(), DrawnFont(*peer->Widget())});
    if (auto* win = dynamic_cast<TWinControl*>(control)) ListPeers(*win, client, peers);
  }
}

}  // namespace

TScreenshot Grab(TCustomForm& form) {
  TQtPeer* peer = QtPeerOf(form);
  if (!peer || !peer->Client())
    throw rtl::EInvalidOperation(u"The window \"" + form.Name() + u"\" is not drawn by the Qt front end");
  QCoreApplication::processEvents();
  QWidget* client = peer->Client();
  TScreenshot shot;
  // A window with a main menu is drawn with its menu bar above the client area.
  QMenuBar* bar = peer->Widget() ? peer->Widget()->findChild<QMenuBar*>() : nullptr;
  if (bar && bar->isVisibleTo(peer->Widget()) && form.Menu()) {
    // With a 22 pixel bar, a 400 x 300 client area gives a 400 x 322 picture.
    shot.ClientTop = bar->sizeHint().height();
    bar->setGeometry(0, 0, form.ClientWidth(), shot.ClientTop);
    QImage picture(form.ClientWidth(), shot.ClientTop + form.ClientHeight(), QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, bar->grab(QRect(0, 0, form.ClientWidth(), shot.ClientTop)));
    painter.drawPixmap(0, shot.ClientTop, client->grab(QRect(0, 0, form.ClientWidth(), form.ClientHeight())));
    // The painter must let go of the image before it is converted.
    painter.end();
    shot.Picture = ToBitmap(picture);
    String captions;
    for (QAction* action : bar->actions())
      captions += (captions.empty() ? u"" : u"|") + action->text().toStdU16String();
    shot.Peers.push_back({"TMainMenu", form.Menu()->Name(), Rect(0, 0, form.ClientWidth(), shot.ClientTop), captions,
                          DrawnFont(*bar)});
  } else {
    shot.Picture = ToBitmap(client->grab(QRect(0, 0, form.ClientWidth(), form.ClientHeight())).toImage());
  }
  // The menu bar's entry is already in picture coordinates, so the shift below starts after it.
  const size_t first = shot.Peers.size();
  ListPeers(form, client, shot.Peers);
  for (size_t i = first; i < shot.Peers.size(); ++i) {
    shot.Peers[i].Rect.Top += shot.ClientTop;
    shot.Peers[i].Rect.Bottom += shot.ClientTop;
  }
  return shot;
}

// An empty picture counts as flat.
bool TScreenshot::IsFlat() const {
  if (Picture.Empty()) return true;
  const TColor first = Picture.Pixel(0, 0);
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x)
      if (Picture.Pixel(x, y) != first) return false;
  return true;
}

// Clips the rectangle to the picture and returns a share from 0 to 1; 10 matches in a clipped 5 x
// 10 area give 0.2.
double TScreenshot::ColorShare(const TRect& rect, TColor color, int tolerance) const {
  const TColor want = ColorToRGB(color);
  const int left = std::max(0, rect.Left), top = std::max(0, rect.Top);
  const int right = std::min(Picture.Width(), rect.Right), bottom = std::min(Picture.Height(), rect.Bottom);
  // Nothing left after clipping: returning here avoids a division by zero.
  if (right <= left || bottom <= top) return 0;
  int64_t matching = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      TColor c = Picture.Pixel(x, y);
      // Tolerance applies per channel: with 8, a wanted 100 accepts 92 to 108.
      if (std::abs(GetRValue(c) - GetRValue(want)) <= tolerance && std::abs(GetGValue(c) - GetGValue(want)) <= tolerance &&
          std::abs(GetBValue(c) - GetBValue(want)) <= tolerance)
        ++matching;
    }
  return static_cast<double>(matching) / (static_cast<double>(right - left) * (bottom - top));
}

// The pointer leads into Peers and is valid while that vector is unchanged; the first match wins.
const TDrawnPeer* TScreenshot::Peer(const String& name) const {
  for (const TDrawnPeer& peer : Peers)
    if (peer.Name == name) return &peer;
  return nullptr;
}

void TScreenshot::SavePng(const String& fileName) const { qt::SavePng(Picture, fileName); }

}  // namespace ui::qt
