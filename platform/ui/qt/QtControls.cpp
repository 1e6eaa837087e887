// QtControls: the widget of each kind of control and how it mirrors the model; clicks and
// choices reach the model's entry points (keys go through the peer's input filter).
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <memory>

#include "platform/chart/Chart.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/qt/QtInternal.h"

namespace ui::qt {

namespace {

// ---- pictures and charts ----

class TPictureWidget : public QFrame {
 public:
  // Holds the model's picture by reference and asks `placement` at every paint, so a change of
  // picture or placement needs no more than an update(). The picture must outlive the widget.
  TPictureWidget(TPicture& picture, std::function<void(bool&, bool&, bool&)> placement)
      : FPicture(picture), FPlacement(std::move(placement)) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    const TGraphic* graphic = FPicture.Graphic();
    if (!graphic || graphic->Empty()) return;
    // Declared outside the branch because `bitmap` may point at it until the image is drawn at the
    // end. Any graphic that is not already a TBitmap is rendered into it at its natural size.
    TBitmap copy;
    const TBitmap* bitmap = dynamic_cast<const TBitmap*>(graphic);
    if (!bitmap) {
      copy.SetSize(graphic->Width(), graphic->Height());
      graphic->Draw(copy.Canvas(), Rect(0, 0, graphic->Width(), graphic->Height()));
      bitmap = &copy;
    }
    bool stretch = false, center = false, proportional = false;
    FPlacement(stretch, center, proportional);
    QRect target(0, 0, bitmap->Width(), bitmap->Height());
    const QRect area = contentsRect();
    if (stretch) {
      target = area;
    } else if (proportional && (target.width() > area.width() || target.height() > area.height())) {
      // Reached only when the picture is larger than the area, so proportional shrinks and does
      // not enlarge: 400x200 in a 100x100 area becomes 100x50, while 50x20 keeps its size.
      QSize size = target.size().scaled(area.size(), Qt::KeepAspectRatio);
      target = QRect(QPoint(0, 0), size);
    }
    // Without this the picture stands at the widget's top left corner. A stretched one already
    // fills the area, so there is nothing left to center.
    if (center && !stretch) target.moveCenter(area.center());
    QPainter painter(this);
    painter.drawImage(target, WrapBitmap(*bitmap));
  }

 private:
  TPicture& FPicture;
  std::function<void(bool&, bool&, bool&)> FPlacement;
};

// Draws straight from the model at each paint and keeps no copy of the chart, so its mirror only
// has to ask for a repaint. The chart must outlive the widget.
class TChartWidget : public QWidget {
 public:
  explicit TChartWidget(const chart::TChart& chart) : FChart(chart) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintChart(painter, FChart, rect());
  }

 private:
  const chart::TChart& FChart;
};

// ---- memos ----

// A memo's text as its widget holds it: one line break for each CR LF (a lone CR or LF is one
// already), and positions between the model's text and the widget's.
QString ShownMemoText(const String& text) {
  // Only the CR of a CR LF pair is dropped; the LF stays and stands for the break. "A\r\nB", four
  // units long, is shown as "A\nB" with three.
  String shown;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) shown += text[i];
  return ToQString(shown);
}

// Counts the units before `position` that the widget also holds. In "A\r\nB" the model position 3,
// before the B, becomes 2; position 2, between CR and LF, becomes 1, the same as position 1. A
// negative position gives 0, and one past the end gives the length of the shown text.
int ShownPosition(const String& text, int position) {
  int shown = 0;
  for (int i = 0; i < position && i < static_cast<int>(text.size()); ++i)
    if (!(text[static_cast<size_t>(i)] == u'\r' && i + 1 < static_cast<int>(text.size()) &&
          text[static_cast<size_t>(i) + 1] == u'\n'))
      ++shown;
  return shown;
}

// The way back: walks the model's text until `shown` visible units are used up, passing over the
// CR of each pair without counting it. In "A\r\nB" shown 2 gives 3 and shown 1 gives 1. The result
// never falls between a CR and its LF, so text inserted there cannot split a pair.
int ModelPosition(const String& text, int shown) {
  int i = 0;
  for (; i < static_cast<int>(text.size()) && shown > 0; ++i)
    if (!(text[static_cast<size_t>(i)] == u'\r' && i + 1 < static_cast<int>(text.size()) &&
          text[static_cast<size_t>(i) + 1] == u'\n'))
      --shown;
  return i;
}

// ---- grids ----

// A grid's table. The mouse reaches a table at its viewport, so that is where its clicks,
// double-clicks and context menus are watched. A data grid shows only the rows around the
// current record, so its vertical scroll bar is its own: it stands at the current record among
// all of the dataset's, and it and the wheel move the dataset, not the shown rows.
class TGridTable : public QTableWidget {
 public:
  TGridTable() {
    // Qt's own cell editors stay off because editing belongs to the model: the cell being edited
    // is mirrored from the grid's EditorText like the text of other cells.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setVisible(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
  }
  // Gives the table the dataset's scroll bar; `scrollBy` takes wheel notches as rows (down
  // positive), `scrollTo` the bar's dragged position.
  void UseRecordScrollBar(std::function<void(int)> scrollBy, std::function<void(int)> scrollTo) {
    // Storing this callback is also what switches wheelEvent from scrolling the table to moving
    // the records. A table that never gets this call, such as a string grid's, keeps Qt's own
    // wheel and scroll bar.
    FScrollBy = std::move(scrollBy);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Records = new QScrollBar(Qt::Vertical, this);
    Records->setObjectName(QStringLiteral("RecordScrollBar"));
    Records->hide();
    QObject::connect(Records, &QScrollBar::valueChanged, this, [this, scrollTo = std::move(scrollTo)](int value) {
      // Tells the user's drag from the mirror's own changes, which also raise valueChanged.
      if (!FSettingBar) scrollTo(value);
    });
  }
  // Shows the record scroll bar at `position` of 0..`maximum` (hidden when `shown` is false).
  void SetRecordScrollBar(bool shown, int position, int maximum, int page) {
    if (!Records) return;
    // The flag covers setRange as well as setValue, because a narrower range can pull the value in
    // and raise valueChanged too. Without it, showing the model's position would come back to the
    // model as a request to scroll.
    FSettingBar = true;
    Records->setRange(0, std::max(0, maximum));
    Records->setPageStep(std::max(1, page));
    Records->setValue(position);
    FSettingBar = false;
    // Whether the bar is to be shown, not whether it is on the screen: before the window is first
    // shown no child is visible, and a bar taken for hidden then was never placed.
    if (shown == Records->isHidden()) {
      Records->setVisible(shown);
      // The viewport gives up the bar's width, so the bar stands beside the cells and does not
      // cover them.
      setViewportMargins(0, 0, shown ? Records->sizeHint().width() : 0, 0);
    }
    // Must follow setVisible, as placing does nothing while the bar is hidden.
    PlaceRecordScrollBar();
  }
  QScrollBar* Records = nullptr;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (!FScrollBy) return QTableWidget::wheelEvent(event);
    // Qt counts 120 units to a notch, and fine wheels and touchpads send less at a time, so the
    // remainder is kept. Two events of 60 make one notch: the first leaves FWheel at 60, the
    // second brings it to 120 and calls FScrollBy(-1). The sign turns because a positive delta
    // means up, while rows count down as positive.
    FWheel += event->angleDelta().y();
    const int notches = FWheel / 120;
    FWheel -= notches * 120;
    if (notches != 0) FScrollBy(-notches);
    // Accepted even when no whole notch came together, so that the event does not go on to scroll
    // a parent.
    event->accept();
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    PlaceRecordScrollBar();
  }

 private:
  void PlaceRecordScrollBar() {
    if (!Records || Records->isHidden()) return;
    const QRect area = contentsRect();
    const int width = Records->sizeHint().width();
    // The bar ends above the horizontal scroll bar when that is showing, so the two do not overlap
    // in the corner.
    const int bottom = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    // QRect::right() is the last pixel inside, hence the + 1: with an area of 0..199 and a bar 16
    // wide, the bar starts at 184 and covers 184 to 199.
    Records->setGeometry(area.right() - width + 1, area.top(), width, area.height() - bottom);
  }
  std::function<void(int)> FScrollBy;
  int FWheel = 0;
  bool FSettingBar = false;
};

// The row indicator's width in pixels and the mark of the current row in it.
constexpr int kIndicatorWidth = 12;
const QString kCurrentRowMark = QStringLiteral("\u25B6");

// Shows the pattern the other Make functions follow: create the widget, hand it to the peer, send
// the user's actions to the model through peer.Input, and leave SyncKind to copy the model to the
// widget and TextOfKind to give its text. The lambdas hold the peer and the control by reference
// or pointer, so both must live as long as the widget can call them.
void MakeDBGrid(TQtPeer& peer, TDBGrid& grid) {
  auto* table = new TGridTable;
  peer.FWidget = table;
  FilterInput(peer, table, false);
  FilterInput(peer, table->viewport(), false);
  table->UseRecordScrollBar([&peer, &grid](int rows) { peer.Input([&grid, rows] { grid.UserScrollBy(rows); }); },
                            [&peer, &grid](int position) {
                              peer.Input([&grid, position] { grid.UserScrollTo(position); });
                            });
  QObject::connect(table, &QTableWidget::cellClicked, [&peer, &grid](int row, int column) {
    peer.Input([&grid, row, column] { grid.UserClickCell(row, column); });
  });
  peer.SyncKind = [&grid, table] {
    std::vector<TColumn> columns = grid.VisibleColumns();
    table->setColumnCount(static_cast<int>(columns.size()));
    table->horizontalHeader()->setVisible(grid.Options & DBGridOption(dgTitles));
    // The row indicator: a narrow column left of the cells whose current row bears the mark.
    const bool indicator = grid.Options & DBGridOption(dgIndicator);
    table->verticalHeader()->setVisible(indicator);
    if (indicator) {
      table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      table->verticalHeader()->setFixedWidth(kIndicatorWidth);
    }
    ApplyFont(table->horizontalHeader(), grid.TitleFont);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
      String title = columns[static_cast<size_t>(c)].Title;
      // A column without a title of its own takes the display label of its field; with no field
      // either, the heading stays empty.
      if (title.empty())
        if (data::TField* field = grid.ColumnField(c)) title = field->DisplayLabel();
      // The table owns the items it is given and deletes the one it held in that place, so making
      // new ones at each sync does not leak.
      table->setHorizontalHeaderItem(c, new QTableWidgetItem(ToQString(title)));
      table->setColumnWidth(c, columns[static_cast<size_t>(c)].Width);
    }
    table->setRowCount(grid.RowCount());
    for (int r = 0; r < grid.RowCount(); ++r) {
      table->setRowHeight(r, grid.DefaultRowHeight);
      if (indicator) {
        // Rows other than the current one get an empty item on purpose: where a header item is
        // missing, Qt shows the row number instead.
        auto* mark = new QTableWidgetItem(r == grid.Row() ? kCurrentRowMark : QString());
        mark->setTextAlignment(Qt::AlignCenter);
        table->setVerticalHeaderItem(r, mark);
      }
      for (int c = 0; c < table->columnCount(); ++c) {
        // The cell being edited shows the editor's text, which may differ from what CellText gives
        // until the edit ends.
        String text = grid.EditorMode() && r == grid.Row() && c == grid.SelectedIndex() ? grid.EditorText()
                                                                                         : grid.CellText(r, c);
        auto* item = new QTableWidgetItem(ToQString(text));
        const data::TAlignment alignment = columns[static_cast<size_t>(c)].Alignment;
        item->setTextAlignment(Qt::AlignVCenter | (alignment == data::taCenter         ? Qt::AlignHCenter
                                                   : alignment == data::taRightJustify ? Qt::AlignRight
                                                                                       : Qt::AlignLeft));
        table->setItem(r, c, item);
      }
    }
    // cellClicked comes from the mouse alone, so moving the current cell here does not return to
    // the model as a click. An empty grid has no cell to make current.
    if (grid.RowCount() > 0) table->setCurrentCell(grid.Row(), grid.SelectedIndex());
    // The bar shows when the dataset holds more records than the grid shows; a dataset that
    // cannot tell where it stands now shows none rather than failing the mirror.
    try {
      // `last` is the highest position counted from 0, so last + 1 is the number of records. With
      // 50 records and 10 rows the bar runs 0..49 in pages of 10; with 8 records it is hidden.
      const int last = grid.ScrollMax();
      table->SetRecordScrollBar(last + 1 > grid.RowCount() && grid.RowCount() > 0, grid.ScrollPosition(), last,
                                grid.RowCount());
    } catch (const rtl::Exception&) {
      table->SetRecordScrollBar(false, 0, 0, 1);
    }
  };
  // Reads the model and not the table, so the result does not depend on the last sync. It uses
  // CellText throughout, so text still in the editor is not part of it.
  peer.TextOfKind = [&grid] {
    std::vector<String> cells;
    for (int r = 0; r < grid.RowCount(); ++r)
      for (int c = 0; c < static_cast<int>(grid.VisibleColumns().size()); ++c) cells.push_back(grid.CellText(r, c));
    // The shown column titles follow the cells.
    if (grid.Options & DBGridOption(dgTitles)) {
      const std::vector<TColumn> columns = grid.VisibleColumns();
      for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        String title = columns[static_cast<size_t>(c)].Title;
        if (title.empty())
          if (data::TField* field = grid.ColumnField(c)) title = field->DisplayLabel();
        cells.push_back(title);
      }
    }
    return JoinTexts(cells);
  };
}

void MakeStringGrid(TQtPeer& peer, TStringGrid& grid) {
  auto* table = new TGridTable;
  // The headings of a string grid are its own fixed rows and columns, mirrored as ordinary cells,
  // so Qt's header would only add a second line of titles.
  table->horizontalHeader()->setVisible(false);
  peer.FWidget = table;
  FilterInput(peer, table, false);
  FilterInput(peer, table->viewport(), false);
  QObject::connect(table, &QTableWidget::cellClicked, [&peer, &grid](int row, int column) {
    // The order turns round here: Qt reports row and column, while TStringGrid takes the column
    // first, as it does in Cells. The data grid's UserClickCell takes the row first.
    peer.Input([&grid, row, column] { grid.UserClickCell(column, row); });
  });
  peer.SyncKind = [&grid, table] {
    table->setColumnCount(grid.ColCount());
    table->setRowCount(grid.RowCount());
    for (int r = 0; r < grid.RowCount(); ++r) {
      table->setRowHeight(r, grid.DefaultRowHeight);
      for (int c = 0; c < grid.ColCount(); ++c) {
        bool editing = grid.EditorMode() && c == grid.Col() && r == grid.Row();
        auto* item = new QTableWidgetItem(ToQString(editing ? grid.EditorText() : grid.Cells(c, r)));
        // Fixed cells get the button face color to stand out as headings. The item is new at each
        // sync, so a cell that is no longer fixed falls back to the default background.
        if (c < grid.FixedCols() || r < grid.FixedRows()) item->setBackground(ToQColor(clBtnFace));
        table->setItem(r, c, item);
      }
    }
    for (int c = 0; c < grid.ColCount(); ++c) table->setColumnWidth(c, grid.DefaultColWidth);
    // Qt takes row before column here, against the model's order. It comes after the counts are
    // set, as the cell must exist to become current.
    table->setCurrentCell(grid.Row(), grid.Col());
  };
  peer.TextOfKind = [&grid] {
    std::vector<String> cells;
    for (int r = 0; r < grid.RowCount(); ++r)
      for (int c = 0; c < grid.ColCount(); ++c) cells.push_back(grid.Cells(c, r));
    return JoinTexts(cells);
  };
}

// ---- the other controls ----

void MakeNavigator(TQtPeer& peer, TDBNavigator& navigator) {
  auto* bar = new QWidget;
  peer.FWidget = bar;
  // Indexed by the TNavigateBtn value, so the order must follow the enum from nbFirst to
  // nbRefresh. `buttons` below is filled and read by the same index, so an entry added to one must
  // be matched in the others.
  static const char* const glyphs[] = {"|<", "<", ">", ">|", "+", "-", "^", "\u2713", "x", "\u21bb"};
  std::vector<QToolButton*> buttons;
  for (int b = nbFirst; b <= nbRefresh; ++b) {
    auto* button = new QToolButton(bar);
    button->setText(QString::fromUtf8(glyphs[b]));
    auto kind = static_cast<TNavigateBtn>(b);
    QObject::connect(button, &QToolButton::clicked, [&peer, &navigator, kind] {
      peer.Input([&navigator, kind] { navigator.UserClickButton(kind); });
    });
    buttons.push_back(button);
  }
  // The lambda keeps its own copy of the vector; the buttons themselves belong to `bar` and go
  // with it.
  peer.SyncKind = [&navigator, buttons] {
    std::vector<QToolButton*> shown;
    for (int b = nbFirst; b <= nbRefresh; ++b) {
      QToolButton* button = buttons[static_cast<size_t>(b)];
      bool visible = navigator.VisibleButtons & NavButton(static_cast<TNavigateBtn>(b));
      button->setVisible(visible);
      // Hidden buttons take no part in the layout, so the shown ones share the full width.
      if (!visible) continue;
      button->setEnabled(navigator.ButtonEnabled(static_cast<TNavigateBtn>(b)));
      button->setToolTip(ToQString(GetShortHint(navigator.ButtonHint(static_cast<TNavigateBtn>(b)))));
      shown.push_back(button);
    }
    const int n = static_cast<int>(shown.size());
    for (int i = 0; i < n; ++i) {
      // Both edges are computed from the full width, so rounding does not add up and no gap is
      // left: a width of 100 and three buttons give 0..33, 33..66 and 66..100. With no button
      // shown the loop does not run, so nothing is divided by zero.
      int left = navigator.Width() * i / n, right = navigator.Width() * (i + 1) / n;
      shown[static_cast<size_t>(i)]->setGeometry(left, 0, right - left, navigator.Height());
    }
  };
}

void MakeRadioGroup(TQtPeer& peer, TRadioGroup& group) {
  auto* box = new QGroupBox;
  peer.FWidget = box;
  // Shared because SyncKind is held in a std::function, which may be copied, and each copy must
  // see the same buttons. A QPointer turns null when Qt deletes its button, so the delete below
  // cannot hit one twice.
  auto buttons = std::make_shared<std::vector<QPointer<QRadioButton>>>();
  peer.SyncKind = [&peer, &group, box, buttons] {
    box->setTitle(ToQString(group.Caption()));
    const int count = group.Items().Count();
    // Buttons are made anew only when their number changes; changed captions are written to the
    // existing ones. This works because a button stands for an index and not for a certain item.
    if (static_cast<int>(buttons->size()) != count) {
      for (auto& b : *buttons) delete b.data();
      buttons->clear();
      for (int i = 0; i < count; ++i) {
        auto* button = new QRadioButton(box);
        // Qt refuses to uncheck the checked button of an exclusive set, so with ItemIndex at -1
        // the old choice would stay visible. Here the model alone decides which one is checked.
        button->setAutoExclusive(false);
        QObject::connect(button, &QRadioButton::clicked, [&peer, &group, i] { peer.Input([&group, i] { group.UserSelect(i); }); });
        // A child added to a parent already on the screen stays hidden until it is shown
        // explicitly.
        button->show();
        buttons->push_back(button);
      }
    }
    const int columns = std::max(1, group.Columns);
    // Rounds up, and items fill a column from top to bottom before the next begins: 5 items in 2
    // columns give 3 rows, so item 3 stands in column 1, row 0.
    const int rows = (count + columns - 1) / std::max(1, columns);
    // Keeps 16 pixels for the title and 4 at the bottom. A group 100 high leaves 80, so three rows
    // start at 16, 42 and 69, each 26 high.
    const int top = 16, height = std::max(1, group.Height() - top - 4);
    for (int i = 0; i < count; ++i) {
      QRadioButton* button = (*buttons)[static_cast<size_t>(i)];
      button->setText(ToQString(group.Items()[i]));
      button->setChecked(i == group.ItemIndex());
      int column = i / std::max(1, rows), row = i % std::max(1, rows);
      int width = (group.Width() - 16) / columns;
      button->setGeometry(8 + column * width, top + row * height / std::max(1, rows), width,
                          std::max(14, height / std::max(1, rows)));
    }
  };
  peer.TextOfKind = [&group] {
    std::vector<String> items;
    for (int i = 0; i < group.Items().Count(); ++i) items.push_back(group.Items()[i]);
    return JoinTexts(items);
  };
}

void MakePageControl(TQtPeer& peer, TPageControl& pages) {
  auto* widget = new QWidget;
  auto* tabs = new QTabBar(widget);
  peer.FWidget = widget;
  // Maps a tab to its page, because a sheet with TabVisible off has no tab. With three pages and
  // the middle one hidden, tabs 0 and 1 stand for pages 0 and 2. Shared between the click handler
  // and the sync, which refills it.
  auto pageOfTab = std::make_shared<std::vector<int>>();
  QObject::connect(tabs, &QTabBar::tabBarClicked, [&peer, &pages, pageOfTab](int tab) {
    // Qt passes -1 for a click on the bar beside the tabs.
    if (tab >= 0 && tab < static_cast<int>(pageOfTab->size()))
      peer.Input([&pages, page = (*pageOfTab)[static_cast<size_t>(tab)]] { pages.UserSelectPage(page); });
  });
  peer.SyncKind = [&pages, tabs, pageOfTab] {
    // Taking the tabs out and adding them again moves the current tab several times; the blocker
    // keeps the bar from announcing these steps as changes.
    QSignalBlocker block(tabs);
    while (tabs->count() > 0) tabs->removeTab(0);
    pageOfTab->clear();
    for (int i = 0; i < pages.PageCount(); ++i) {
      TTabSheet* sheet = pages.Pages(i);
      if (!sheet->TabVisible()) continue;
      tabs->addTab(ToQString(sheet->Caption()));
      pageOfTab->push_back(i);
      // Must follow addTab: the new tab is the last one, so its index is the count less one, which
      // differs from `i` once a hidden page was passed over.
      if (sheet == pages.ActivePage()) tabs->setCurrentIndex(tabs->count() - 1);
    }
    tabs->setGeometry(0, 0, pages.Width(), tabs->sizeHint().height());
    // The sheets have peers of their own, which are synced along with the tabs so that both follow
    // the same active page. A sheet without a peer is passed over.
    for (int i = 0; i < pages.PageCount(); ++i)
      if (TQtPeer* sheet = QtPeerOf(*pages.Pages(i))) sheet->SyncAll();
  };
  peer.TextOfKind = [&pages] {
    std::vector<String> captions;
    // Takes in the captions of pages whose tab is hidden, which the tab bar leaves out.
    for (int i = 0; i < pages.PageCount(); ++i) captions.push_back(pages.Pages(i)->Caption());
    return JoinTexts(captions);
  };
}

// Adds the nodes below `node`, depth first; the node itself must already have its item, passed as
// `parent`. `selected` is compared by address, so two nodes with the same text are told apart.
void AddTreeNodes(QTreeWidgetItem* parent, QTreeWidget* tree, TTreeNode* node, TTreeNode* selected) {
  for (int i = 0; i < node->Count(); ++i) {
    TTreeNode* child = node->Item(i);
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, ToQString(child->Text()));
    // The item carries the address of its node, which the click handler turns back into a pointer.
    // It holds only while the node lives, so the tree must be synced after nodes are deleted and
    // before the next click.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(child)));
    AddTreeNodes(item, tree, child, selected);
    item->setExpanded(child->Expanded());
    if (child == selected) tree->setCurrentItem(item);
  }
}

void MakeTreeView(TQtPeer& peer, TTreeView& view) {
  auto* tree = new QTreeWidget;
  tree->setHeaderHidden(true);
  peer.FWidget = tree;
  FilterInput(peer, tree, false);
  QObject::connect(tree, &QTreeWidget::itemClicked, [&peer, &view](QTreeWidgetItem* item, int) {
    auto* node = reinterpret_cast<TTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>());
    peer.Input([&view, node] { view.UserSelect(node); });
  });
  peer.SyncKind = [&view, tree] {
    // Deletes all items, and with them the stored node addresses. The whole tree is then built
    // from the model, so expansion and selection have to be set again on each item.
    tree->clear();
    for (int i = 0; i < view.TopCount(); ++i) {
      TTreeNode* top = view.TopItem(i);
      auto* item = new QTreeWidgetItem(tree);
      item->setText(0, ToQString(top->Text()));
      item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(top)));
      // The top nodes get their items here because the view hands them out itself through TopItem;
      // deeper nodes are reached only through their parent.
      AddTreeNodes(item, tree, top, view.Selected());
      item->setExpanded(top->Expanded());
      if (top == view.Selected()) tree->setCurrentItem(item);
    }
  };
  peer.TextOfKind = [&view] {
    std::vector<String> texts;
    for (TTreeNode* node : view.AllNodes()) texts.push_back(node->Text());
    return JoinTexts(texts);
  };
}

// F4, Alt+Down and Alt+Up open a combo box's list, as a desktop combo box does (the other keys
// go to the model). Installed after the model's filter, so it sees them first.
class TDropDownKeys : public QObject {
 public:
  // The box is passed as the QObject parent, so it deletes the filter along with itself.
  TDropDownKeys(QComboBox* box, std::function<void()> dropped) : QObject(box), FBox(box), FDropped(std::move(dropped)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends ShortcutOverride ahead of a key press. Accepting it claims the key for the box, so
    // a shortcut on the same key does not take it and the KeyPress follows.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool alt = key->modifiers() & Qt::AltModifier;
      if (key->key() == Qt::Key_F4 || (alt && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up))) {
        event->accept();
        // Opens on the real press only, or the list would open twice for one key. The callback
        // runs before showPopup, so the drop-down is reported ahead of the list appearing. With
        // the list already open the key is swallowed without effect.
        if (event->type() == QEvent::KeyPress && !FBox->view()->isVisible()) {
          FDropped();
          FBox->showPopup();
        }
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QComboBox* FBox;
  std::function<void()> FDropped;
};

void AddDropDownKeys(TQtPeer& peer, QComboBox* box, std::function<void()> dropped) {
  auto* filter = new TDropDownKeys(box, [&peer, dropped = std::move(dropped)] { peer.Input(dropped); });
  box->installEventFilter(filter);
  // In an editable box the line edit has the focus and gets the keys, so the filter has to watch
  // it as well as the box.
  if (box->lineEdit()) box->lineEdit()->installEventFilter(filter);
}

void MakeCombo(TQtPeer& peer, TComboBox& combo) {
  auto* box = new QComboBox;
  // Decided once, when the widget is built. A csDropDownList box has no line edit, which is why
  // the code below tests lineEdit() before using it.
  box->setEditable(combo.Style != csDropDownList);
  peer.FWidget = box;
  FilterInput(peer, box, false);
  if (box->lineEdit()) FilterInput(peer, box->lineEdit(), true);
  AddDropDownKeys(peer, box, [&combo] { combo.UserDropDown(); });
  // `activated` is sent for a choice by the user and not for setCurrentIndex, so the sync below
  // raises no selection in the model.
  QObject::connect(box, QOverload<int>::of(&QComboBox::activated), [&peer, &combo](int index) {
    peer.Input([&combo, index] { combo.UserSelect(index); });
  });
  peer.SyncKind = [&combo, box] {
    // The list is rebuilt only when its items changed: a rebuild closes an open list (the focus
    // arriving with the click that opened it would close it again at once).
    QStringList items;
    for (int i = 0; i < combo.Items().Count(); ++i) items.push_back(ToQString(combo.Items()[i]));
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) shown.push_back(box->itemText(i));
    if (items != shown) {
      box->clear();
      box->addItems(items);
    }
    // Comes before the text, because changing the index also rewrites the line edit. With index -1
    // and the free text "abc", the other order would leave the box empty.
    if (box->currentIndex() != combo.ItemIndex()) box->setCurrentIndex(combo.ItemIndex());
    if (QLineEdit* line = box->lineEdit()) {
      // Written only when it differs, as setting the text again would needlessly disturb the line
      // edit. The model tells only whether its text is selected, so the cursor otherwise goes to
      // the end.
      if (line->text() != ToQString(combo.Text())) box->setEditText(ToQString(combo.Text()));
      if (combo.TextSelected())
        line->selectAll();
      else
        line->end(false);
    }
  };
  peer.TextOfKind = [&combo] {
    std::vector<String> items{combo.Text()};
    for (int i = 0; i < combo.Items().Count(); ++i) items.push_back(combo.Items()[i]);
    return JoinTexts(items);
  };
}

// A lookup list is read (a walk of its dataset) only when the user opens it: closed, the box
// shows the current text alone.
class TLookupBox : public QComboBox {
 public:
  explicit TLookupBox(TDBLookupComboBox& combo) : FCombo(combo) {}
  // Fills the closed box with a single item, or with none at index -1 when the text is empty.
  // Signals are blocked because clearing and refilling changes the current index.
  void ShowCurrent() {
    QSignalBlocker block(this);
    clear();
    const String text = FCombo.Text();
    if (!text.empty()) addItem(ToQString(text));
    setCurrentIndex(text.empty() ? -1 : 0);
  }
  void showPopup() override {
    {
      // Read first: the read may have the box mirrored anew, and only then is the list filled.
      const std::vector<TDBLookupComboBox::TItem> items = FCombo.Items();
      const String text = FCombo.Text();
      QSignalBlocker block(this);
      clear();
      int current = -1;
      for (const TDBLookupComboBox::TItem& item : items) {
        // If several items bear the same text, the last one becomes current. Each item is still
        // added, duplicates too, because the row chosen is passed to UserSelect as an index into
        // Items().
        if (item.Text == text) current = count();
        addItem(ToQString(item.Text));
      }
      setCurrentIndex(current);
    }
    // Outside the inner block, so the signal blocker is gone before the list opens and the user's
    // choice can be reported.
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // A choice (activated) is posted to the model, which answers with the text to show.
    QMetaObject::invokeMethod(this, [this] { ShowCurrent(); }, Qt::QueuedConnection);
  }

 private:
  TDBLookupComboBox& FCombo;
};

void MakeLookupCombo(TQtPeer& peer, TDBLookupComboBox& combo) {
  auto* box = new TLookupBox(combo);
  peer.FWidget = box;
  FilterInput(peer, box, false);
  // The callback is empty because showPopup itself reads the list, whether it is opened by key or
  // by mouse.
  AddDropDownKeys(peer, box, [] {});
  QObject::connect(box, QOverload<int>::of(&QComboBox::activated), [&peer, &combo](int index) {
    peer.Input([&combo, index] { combo.UserSelect(index); });
  });
  peer.SyncKind = [box] {
    // ShowCurrent would empty the list under the user's hand, so an open one is left alone;
    // hidePopup brings the text up to date afterwards.
    if (!box->view()->isVisible()) box->ShowCurrent();
  };
  peer.TextOfKind = [&combo] { return combo.Text(); };
}

void MakeListBox(TQtPeer& peer, TListBox& list) {
  auto* widget = new QListWidget;
  peer.FWidget = widget;
  FilterInput(peer, widget, false);
  QObject::connect(widget, &QListWidget::clicked, [&peer, &list](const QModelIndex& index) {
    peer.Input([&list, row = index.row()] { list.UserSelect(row); });
  });
  peer.SyncKind = [&list, widget] {
    // Rebuilt in full at each sync, so the selection has to be set again item by item.
    widget->clear();
    for (int i = 0; i < list.Items().Count(); ++i) {
      widget->addItem(ToQString(list.Items()[i]));
      widget->item(i)->setSelected(list.Selected(i));
    }
    // An ItemIndex below 0 means no current item, and the freshly filled list is then left as it
    // is. The handler above listens to `clicked`, which only the mouse raises, so this does not
    // select anything in the model.
    if (list.ItemIndex() >= 0) widget->setCurrentRow(list.ItemIndex());
  };
  peer.TextOfKind = [&list] {
    std::vector<String> items;
    for (int i = 0; i < list.Items().Count(); ++i) items.push_back(list.Items()[i]);
    return JoinTexts(items);
  };
}

// Shared by all button kinds: `sync` adds what is special to one, such as its checked or default
// state, and runs after the caption is set. The captured `control` must outlive the button.
void MakeButton(TQtPeer& peer, TControl& control, QAbstractButton* button, std::function<void()> sync) {
  peer.FWidget = button;
  // Keys (windowed buttons) and hovering (every button: its hint goes to the status line).
  FilterInput(peer, button, false);
  // Qt toggles a checkable button by itself before it sends `clicked`. The model gets the click
  // and decides the state, which the kind's `sync` then sets over Qt's own.
  QObject::connect(button, &QAbstractButton::clicked, [&peer, &control] { peer.Input([&control] { control.UserClick(); }); });
  peer.SyncKind = [&control, button, sync = std::move(sync)] {
    button->setText(ToQString(control.Caption()));
    if (sync) sync();
  };
  peer.TextOfKind = [&control] { return control.Caption(); };
}

QToolButton* MakeToolButton(const TBitmap* glyph) {
  auto* button = new QToolButton;
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // copy() makes the icon's image independent of the bitmap's pixels. A null or empty glyph leaves
  // a button with text alone.
  if (glyph && !glyph->Empty()) button->setIcon(QPixmap::fromImage(WrapBitmap(*glyph).copy()));
  return button;
}

Qt::Alignment HorizontalAlignment(data::TAlignment alignment) {
  return alignment == data::taRightJustify ? Qt::AlignRight
         : alignment == data::taCenter     ? Qt::AlignHCenter
                                           : Qt::AlignLeft;
}

// Makes the widget and a text source but no SyncKind, which each caller sets for its own kind. A
// caller may also replace TextOfKind, as the status bar does.
QLabel* MakeLabel(TQtPeer& peer, TControl& control) {
  auto* label = new QLabel;
  peer.FWidget = label;
  FilterInput(peer, label, true);
  peer.TextOfKind = [&control] { return control.Caption(); };
  return label;
}

}  // namespace

// Builds the widget of a control and its mirror.
void BuildControl(TQtPeer& peer) {
  // The casts are tried in order and the first match wins. A dynamic_cast also accepts derived
  // classes, so a kind derived from another must be tested before its base, or it would get the
  // base's widget.
  TUiComponent& c = peer.Component();
  if (auto* chart = dynamic_cast<chart::TChart*>(&c)) {
    peer.FWidget = new TChartWidget(*chart);
    // Nothing is copied: update() only schedules a repaint, and the paint reads the chart as it is
    // then.
    peer.SyncKind = [&peer] { peer.Widget()->update(); };
    peer.TextOfKind = [chart] { return JoinTexts(chart->Title().Text()); };
    return;
  }
  if (auto* grid = dynamic_cast<TDBGrid*>(&c)) return MakeDBGrid(peer, *grid);
  if (auto* grid = dynamic_cast<TStringGrid*>(&c)) return MakeStringGrid(peer, *grid);
  if (auto* navigator = dynamic_cast<TDBNavigator*>(&c)) return MakeNavigator(peer, *navigator);
  if (auto* lookup = dynamic_cast<TDBLookupComboBox*>(&c)) return MakeLookupCombo(peer, *lookup);
  if (auto* combo = dynamic_cast<TComboBox*>(&c)) return MakeCombo(peer, *combo);
  if (auto* list = dynamic_cast<TListBox*>(&c)) return MakeListBox(peer, *list);
  if (auto* group = dynamic_cast<TRadioGroup*>(&c)) return MakeRadioGroup(peer, *group);
  if (auto* pages = dynamic_cast<TPageControl*>(&c)) return MakePageControl(peer, *pages);
  if (auto* tree = dynamic_cast<TTreeView*>(&c)) return MakeTreeView(peer, *tree);
  if (auto* memo = dynamic_cast<TCustomMemo*>(&c)) {
    auto* edit = new QPlainTextEdit;
    edit->setLineWrapMode(memo->WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    peer.FWidget = edit;
    // Text dropped on the widget would change it without the model knowing, and the next sync
    // would wipe it out.
    edit->setAcceptDrops(false);
    FilterTextInput(peer, edit->viewport(), [memo, edit](QPoint at) {
      // Qt answers in positions of the shown text, where a CR LF counts as one, so the position is
      // converted before the model sees it.
      return ModelPosition(memo->EditText(), edit->cursorForPosition(at).position());
    });
    FilterInput(peer, edit, true);
    peer.SyncKind = [memo, edit] {
      const String& text = memo->EditText();
      const QString shown = ShownMemoText(text);
      // setPlainText resets the cursor, the scroll position and the undo history, so it is called
      // only when the text really differs.
      if (edit->toPlainText() != shown) edit->setPlainText(shown);
      QTextCursor cursor = edit->textCursor();
      // The anchor is set first and the caret then moved with KeepAnchor, which keeps the
      // direction of a selection made backwards. Both are converted with the same text that was
      // just shown.
      cursor.setPosition(ShownPosition(text, memo->SelAnchor()));
      cursor.setPosition(ShownPosition(text, memo->CaretPos()), QTextCursor::KeepAnchor);
      edit->setTextCursor(cursor);
    };
    peer.TextOfKind = [memo] { return memo->EditText(); };
    return;
  }
  if (auto* edit = dynamic_cast<TCustomEdit*>(&c)) {
    auto* line = new QLineEdit;
    peer.FWidget = line;
    // A single line is shown unit for unit as the model holds it, so positions need no conversion
    // here, unlike in the memo.
    FilterTextInput(peer, line, [line](QPoint at) { return line->cursorPositionAt(at); });
    peer.SyncKind = [edit, line] {
      // The text goes in first because setText moves the cursor to the end and drops the
      // selection, which are then set again.
      line->setText(ToQString(edit->EditText()));
      line->setEchoMode(edit->PasswordChar ? QLineEdit::Password : QLineEdit::Normal);
      // The length is signed, so the caret ends on the right side: anchor 5 and caret 2 give
      // setSelection(5, -3), which selects 2 to 5 with the cursor at 2.
      if (edit->SelLength() > 0)
        line->setSelection(edit->SelAnchor(), edit->CaretPos() - edit->SelAnchor());
      else
        line->setCursorPosition(edit->SelStart());
    };
    peer.TextOfKind = [edit] { return edit->EditText(); };
    return;
  }
  if (auto* button = dynamic_cast<TButton*>(&c)) {
    auto* push = new QPushButton;
    // A TBitBtn differs here only by its glyph, so it shares the push button and needs no branch
    // of its own.
    if (auto* bit = dynamic_cast<TBitBtn*>(button); bit && !bit->Glyph.Empty())
      push->setIcon(QPixmap::fromImage(WrapBitmap(bit->Glyph).copy()));
    return MakeButton(peer, *button, push, [button, push] { push->setDefault(button->Default); });
  }
  if (auto* check = dynamic_cast<TCheckBox*>(&c)) {
    auto* box = new QCheckBox;
    box->setTristate(check->AllowGrayed);
    return MakeButton(peer, *check, box, [check, box] {
      box->setCheckState(check->State() == cbChecked   ? Qt::Checked
                         : check->State() == cbGrayed ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
    });
  }
  if (auto* radio = dynamic_cast<TRadioButton*>(&c)) {
    auto* button = new QRadioButton;
    // As in the radio group, Qt's exclusion among sibling buttons is off, so that the model alone
    // clears the others and a set with none checked can be shown.
    button->setAutoExclusive(false);
    return MakeButton(peer, *radio, button, [radio, button] { button->setChecked(radio->Checked()); });
  }
  if (auto* speed = dynamic_cast<TSpeedButton*>(&c)) {
    QToolButton* button = MakeToolButton(&speed->Glyph);
    button->setAutoRaise(speed->Flat);
    // A button with GroupIndex 0 does not stay down. Qt ignores setChecked on a button that is not
    // checkable, so the sync below has no effect on it.
    button->setCheckable(speed->GroupIndex != 0);
    return MakeButton(peer, *speed, button, [speed, button] { button->setChecked(speed->Down()); });
  }
  if (auto* tool = dynamic_cast<TToolButton*>(&c)) {
    QToolButton* button = MakeToolButton(nullptr);
    button->setAutoRaise(true);
    button->setCheckable(tool->Style == tbsCheck);
    return MakeButton(peer, *tool, button, [tool, button] { button->setChecked(tool->Down()); });
  }
  if (auto* image = dynamic_cast<TImage*>(&c)) {
    // Hands the three settings over through a callback because TPictureWidget serves two kinds of
    // image that do not share all of them.
    peer.FWidget = new TPictureWidget(image->Picture(), [image](bool& s, bool& ce, bool& p) {
      s = image->Stretch, ce = image->Center, p = image->Proportional;
    });
    FilterInput(peer, peer.Widget(), true);
    peer.SyncKind = [&peer] { peer.Widget()->update(); };
    return;
  }
  if (auto* image = dynamic_cast<TDBImage*>(&c)) {
    auto* widget = new TPictureWidget(image->Picture(), [image](bool& s, bool& ce, bool& p) {
      // This kind is never shrunk in proportion. Its sunken frame also narrows contentsRect, so a
      // stretched picture stays inside the border.
      s = image->Stretch, ce = image->Center, p = false;
    });
    widget->setFrameShape(QFrame::Panel);
    widget->setFrameShadow(QFrame::Sunken);
    peer.FWidget = widget;
    FilterInput(peer, widget, true);
    peer.SyncKind = [&peer] { peer.Widget()->update(); };
    return;
  }
  if (auto* panel = dynamic_cast<TPanel*>(&c)) {
    // A label serves as the panel because it gives a centered caption and a frame in one widget.
    QLabel* label = MakeLabel(peer, *panel);
    label->setAlignment(Qt::AlignCenter);
    peer.SyncKind = [panel, label] {
      label->setText(ToQString(panel->Caption()));
      label->setFrameShape(panel->BevelOuter == bvNone ? QFrame::NoFrame : QFrame::Panel);
      // Every bevel but bvLowered counts as raised; with bvNone the shape set above is NoFrame, so
      // the shadow does not show.
      label->setFrameShadow(panel->BevelOuter == bvLowered ? QFrame::Sunken : QFrame::Raised);
      SetBackground(label, panel->Color());
    };
    return;
  }
  if (auto* group = dynamic_cast<TGroupBox*>(&c)) {
    auto* box = new QGroupBox;
    peer.FWidget = box;
    peer.SyncKind = [group, box] { box->setTitle(ToQString(group->Caption())); };
    peer.TextOfKind = [group] { return group->Caption(); };
    return;
  }
  if (auto* bar = dynamic_cast<TStatusBar*>(&c)) {
    QLabel* label = MakeLabel(peer, *bar);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    peer.SyncKind = [bar, label] {
      std::vector<String> texts;
      for (int i = 0; i < bar->PanelCount(); ++i) texts.push_back(bar->Panels(i).Text);
      // SimpleText counts only when the bar has no panels; with panels, their texts are joined
      // into one label.
      label->setText(ToQString(bar->PanelCount() ? JoinTexts(texts) : bar->SimpleText()));
    };
    // Taken from the label and not from the model, so it gives the line as last mirrored, whether
    // it came from the panels or from SimpleText.
    peer.TextOfKind = [label] { return FromQString(label->text()); };
    return;
  }
  if (auto* progress = dynamic_cast<TProgressBar*>(&c)) {
    auto* widget = new QProgressBar;
    widget->setTextVisible(false);
    peer.FWidget = widget;
    peer.SyncKind = [progress, widget] {
      // A maximum not above the minimum shows empty.
      widget->setRange(0, 1000);
      // The model's fraction is shown in thousandths, so the widget needs neither its minimum nor
      // its maximum: 0.375 becomes 375 of 1000.
      widget->setValue(static_cast<int>(progress->Fraction() * 1000));
    };
    return;
  }
  if (auto* scroll = dynamic_cast<TScrollBar*>(&c)) {
    auto* widget = new QScrollBar(scroll->Kind == sbVertical ? Qt::Vertical : Qt::Horizontal);
    peer.FWidget = widget;
    QObject::connect(widget, &QScrollBar::valueChanged,
                     [&peer, scroll](int value) { peer.Input([scroll, value] { scroll->UserScroll(value); }); });
    peer.SyncKind = [scroll, widget] {
      widget->setRange(scroll->Min(), scroll->Max());
      widget->setValue(scroll->Position());
    };
    return;
  }
  if (auto* bevel = dynamic_cast<TBevel*>(&c)) {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    peer.FWidget = frame;
    (void)bevel;
    return;
  }
  if (auto* label = dynamic_cast<TLabel*>(&c)) {
    QLabel* widget = MakeLabel(peer, *label);
    peer.SyncKind = [label, widget] {
      widget->setText(ToQString(label->Caption()));
      widget->setWordWrap(label->WordWrap);
      widget->setAlignment(HorizontalAlignment(label->Alignment) | Qt::AlignVCenter);
      // Only an opaque label with a color of its own gets a background; others let the parent show
      // through.
      if (!label->Transparent && label->Color() != clBtnFace) SetBackground(widget, label->Color());
    };
    return;
  }
  if (auto* text = dynamic_cast<TDBText*>(&c)) {
    QLabel* widget = MakeLabel(peer, *text);
    peer.SyncKind = [text, widget] {
      widget->setText(ToQString(text->Caption()));
      widget->setAlignment(HorizontalAlignment(text->Alignment) | Qt::AlignVCenter);
    };
    return;
  }
  if (auto* text = dynamic_cast<TStaticText*>(&c)) {
    QLabel* widget = MakeLabel(peer, *text);
    peer.SyncKind = [text, widget] { widget->setText(ToQString(text->Caption())); };
    return;
  }
  if (auto* bar = dynamic_cast<TToolBar*>(&c)) {
    auto* frame = new QFrame;
    peer.FWidget = frame;
    peer.SyncKind = [bar, frame] { SetBackground(frame, bar->Color()); };
    return;
  }
  // Any other control: a plain area that holds its children (tab sheets and the like).
  peer.FWidget = new QWidget;
  // A component that is not a TControl has no caption to give, so its TextOfKind stays unset.
  if (auto* control = dynamic_cast<TControl*>(&c)) peer.TextOfKind = [control] { return control->Caption(); };
}

}  // namespace ui::qt
