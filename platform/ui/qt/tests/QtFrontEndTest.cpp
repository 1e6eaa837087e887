// The Qt front end, offscreen: windows drawn through the modal driver and grabbed, input fed
// from Qt events into the model, boxes, charts, report pages as PDF and preview.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <filesystem>

#include "platform/data/DataSource.h"
#include "platform/report/TextMetrics.h"
#include "platform/report/tests/ReportLayout.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"
#include "platform/ui/qt/tests/DemoWindow.h"
#include "platform/ui/qt/tests/QtUiTest.h"

namespace ui::qt {
namespace {

using data::doubles::TMemoryDataSet;

// Files go into one fixed folder under the system's temporary directory, so each run overwrites
// the pictures and PDFs of the last. create_directories leaves an existing folder as it is, which
// lets tests call this as often as they like, in any order.
std::string OutputDir() {
  auto dir = std::filesystem::temp_directory_path() / "doz_qt_tests";
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Adds nothing to the fixture but the suite name. Its tests mostly follow one pattern: a callback
// is registered with Driver.OnWindow under the form's name, then ShowModal blocks while the
// callback inspects the live window. The callback has to be registered first, and it ends by
// setting the modal result, which is what lets ShowModal return.
class QtFrontEnd : public testing::QtUiTest {};

// The rectangle of a control in its window's client area.
TRect WindowRect(const TControl& control) {
  // Left and Top count from the parent, so the offsets of the containers are added up. The walk
  // stops before the form, whose own Left and Top are a place on the screen and not in the client
  // area. A control at (10, 20) in a panel at (100, 50) gives (110, 70).
  int left = control.Left(), top = control.Top();
  for (const TWinControl* p = control.Parent(); p && !dynamic_cast<const TCustomForm*>(p); p = p->Parent()) {
    left += p->Left();
    top += p->Top();
  }
  return Rect(left, top, left + control.Width(), top + control.Height());
}

QWidget* WidgetOf(const TUiComponent& component) {
  // Null comes back both for a component without a peer and for a peer without a widget. Callers
  // static_cast the result to the Qt class they expect, so a peer that changes its widget class
  // breaks those casts without a compile error.
  TQtPeer* peer = QtPeerOf(component);
  return peer ? peer->Widget() : nullptr;
}

// Input reaches the model through Qt's queue of posted events: handled here.
void Settle() { QCoreApplication::processEvents(); }

// Checks the drawing against the model from both sides: a showing control must have a peer at its
// computed place, and the count of peers must leave no room for an extra one.
TEST_F(QtFrontEnd, AWindowOfEveryControlKindIsDrawnAtItsModelPlaces) {
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  data::doubles::FillNumbers(*films, 5);
  TDemoWindow* window = MakeDemoWindow(&owner, films);
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    // The shot is a snapshot: its peers, texts and pixels are those of this moment, and a later
    // change to the model needs a new Grab.
    TScreenshot shot = Grab(form);
    shot.SavePng(rtl::FromUtf8(OutputDir() + "/demo_window.png"));
    EXPECT_EQ(shot.Width(), 640);
    // The window's main menu is drawn as a bar above the client area.
    ASSERT_NE(form.Menu(), nullptr);
    EXPECT_GT(shot.ClientTop, 10);
    // The picture is the 520 pixels of client area plus the height of the menu bar. ClientTop is
    // that height, and model coordinates must be shifted down by it to be found in the picture.
    EXPECT_EQ(shot.Height(), shot.ClientTop + 520);
    EXPECT_FALSE(shot.IsFlat());
    ASSERT_NE(shot.Peer(form.Menu()->Name()), nullptr);
    EXPECT_EQ(shot.Peer(form.Menu()->Name())->Class, "TMainMenu");
    int controls = 1;  // the menu bar
    for (int i = 0; i < form.ComponentCount(); ++i) {
      auto* control = dynamic_cast<TControl*>(form.Components(i));
      // Non-visual components are skipped, and so are controls that do not show, such as those on
      // a page that is not in front. They must have no drawn peer, which the total below confirms.
      if (!control || !control->Showing()) continue;
      ++controls;
      const TDrawnPeer* peer = shot.Peer(control->Name());
      ASSERT_NE(peer, nullptr) << rtl::ToUtf8(control->Name());
      const TRect want = WindowRect(*control);
      EXPECT_EQ(peer->Rect.Left, want.Left) << rtl::ToUtf8(control->Name());
      // Just the top is shifted, since the menu bar lies above the client area and not beside it.
      EXPECT_EQ(peer->Rect.Top, shot.ClientTop + want.Top) << rtl::ToUtf8(control->Name());
      EXPECT_EQ(peer->Rect.Width(), want.Width()) << rtl::ToUtf8(control->Name());
      EXPECT_EQ(peer->Rect.Height(), want.Height()) << rtl::ToUtf8(control->Name());
    }
    // The loop finds missing peers; this finds surplus ones, for example a hidden control that was
    // drawn all the same.
    EXPECT_EQ(static_cast<int>(shot.Peers.size()), controls);
    EXPECT_EQ(shot.Peer(u"Label1")->Class, "TLabel");
    EXPECT_EQ(shot.Peer(u"Label1")->Text, u"Cím:");
    EXPECT_EQ(shot.Peer(u"Button1")->Text, u"Tárol");
    EXPECT_EQ(shot.Peer(u"ListBox1")->Text, u"Első|Második|Harmadik");
    // The parts of a peer's text are joined with a bar, so a leading bar stands for an empty first
    // part.
    EXPECT_EQ(shot.Peer(u"ComboBox1")->Text, u"|DVD|VHS");
    EXPECT_EQ(shot.Peer(u"StringGrid1")->Text, u"A|B|1|2");
    EXPECT_EQ(shot.Peer(u"RadioGroup1")->Text, u"Egyik|Másik");
    EXPECT_EQ(shot.Peer(u"PageControl1")->Text, u"Adatok|Képek");
    EXPECT_EQ(shot.Peer(u"Label3")->Text, u"Az első lapon");
    EXPECT_EQ(shot.Peer(u"TabSheet2"), nullptr);  // the hidden page
    EXPECT_EQ(shot.Peer(u"ToolButton1")->Text, u"Eszköz");
    EXPECT_EQ(shot.Peer(u"Chart1")->Text, u"Megoszlás");
    EXPECT_GT(shot.ColorShare(shot.Peer(u"Chart1")->Rect, clBlue, 8), 0.005);
    // The grid shows the rows its window holds, each with its fields' texts.
    EXPECT_EQ(shot.Peer(u"DBGrid1")->Text.substr(0, 14), u"1|N001|2|N002|");
    EXPECT_EQ(shot.Peer(u"DBEdit1")->Text, u"N001");
    // The panel's own colour fills most of it.
    const TRect panel = shot.Peer(u"Panel1")->Rect;  // in the picture, below the menu bar
    // Three pixels are cut from each side to leave the panel's border out of the count. The
    // remaining share may be as low as 0.6 because the controls on the panel cover some of its
    // colour.
    EXPECT_GT(shot.ColorShare(Rect(panel.Left + 3, panel.Top + 3, panel.Right - 3, panel.Bottom - 3), clAqua, 8), 0.6);
    // The counterpart of the check above: the colour must stay on the panel and not spread over
    // the window.
    EXPECT_LT(shot.ColorShare(Rect(0, shot.ClientTop, 640, shot.ClientTop + 520), clAqua, 8), 0.2);
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
}

TEST_F(QtFrontEnd, ACaptionChangedWhileShownReachesThePeer) {
  rtl::TComponent owner;
  TDemoWindow* window = MakeDemoWindow(&owner, nullptr);
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    // Alignment is assigned directly, without a setter call, so it has to come before SetCaption,
    // whose update carries both to the label. In the opposite order this test would no longer show
    // that the caption brings the alignment along.
    window->Label1->Alignment = data::taRightJustify;  // read with the caption
    window->Label1->SetCaption(u"Eredeti cím:");
    window->Button1->SetCaption(u"Visszavon");
    TScreenshot shot = Grab(form);
    EXPECT_EQ(shot.Peer(u"Label1")->Text, u"Eredeti cím:");
    // The grabbed text and the widget's own text are both checked, so the mirror's record and what
    // Qt really holds cannot drift apart unnoticed.
    EXPECT_EQ(static_cast<QLabel*>(WidgetOf(*window->Label1))->text(), QString::fromUtf8("Eredeti cím:"));
    // Qt's alignment is a set of flags that can also hold a vertical part, so the one bit is
    // tested and not the whole value.
    EXPECT_TRUE(static_cast<QLabel*>(WidgetOf(*window->Label1))->alignment() & Qt::AlignRight);
    EXPECT_EQ(static_cast<QAbstractButton*>(WidgetOf(*window->Button1))->text(), QStringLiteral("Visszavon"));
    window->Panel1->SetVisible(false);
    // A fresh Grab is needed here, since the earlier shot still lists the panel.
    EXPECT_EQ(Grab(form).Peer(u"Panel1"), nullptr);
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
}

TEST(QtFonts, TheWindowsFontsMapToInstalledOnes) {
  // Outside the fixture a test must see to the application itself: Qt's font classes need a
  // QGuiApplication to exist before they are used.
  EnsureApplication(true);
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"MS Sans Serif", "DejaVu Sans"}, {u"Arial", "Nimbus Sans"}, {u"Times New Roman", "Nimbus Roman"},
      {u"DejaVu Serif", "DejaVu Serif"}};
  for (const auto& [name, family] : cases) {
    // The expected names are exact, so the test needs these font families installed on the machine
    // it runs on.
    EXPECT_EQ(InstalledFamily(name), QString::fromLatin1(family)) << rtl::ToUtf8(name);
    // Installed, so the font system draws that family and no fallback.
    EXPECT_TRUE(QFontInfo(ToQFont({.Name = name})).family().startsWith(QString::fromLatin1(family)))
        << rtl::ToUtf8(name) << " is drawn in " << QFontInfo(ToQFont({.Name = name})).family().toStdString();
  }
  // A negative Height gives a pixel size of the same magnitude: -19 becomes 19.
  const QFont font = ToQFont({.Name = u"Arial", .Height = -19, .Bold = true, .Italic = true, .Underline = true});
  EXPECT_EQ(font.pixelSize(), 19);
  EXPECT_TRUE(font.bold() && font.italic() && font.underline());
}

// What the report layouts measure is what Qt draws: the advance of a text in the drawn face.
TEST(QtFonts, ReportTextWidthsAreTheDrawnFacesAdvances) {
  EnsureApplication(true);
  for (bool bold : {false, true})
    for (double points : {9.0, 10.0, 14.0})
      for (const String text : {u"Visszavétel dátuma:", u"Bankszámla szám:", u"Elhalálozott: Őrző Űr", u"M. kiadó:"}) {
        report::TQRFont font;
        font.Height = report::TQRFont::Points(points);
        font.Bold = bold;
        QFont qfont(InstalledFamily(font.Name));
        // The text is measured at 100 pixels and scaled down to the font's Height, which keeps the
        // rounding of small sizes out of the reference. An advance of 400 at 100 pixels becomes 48
        // for a Height of 12.
        qfont.setPixelSize(100);
        qfont.setBold(bold);
        const double drawn = QFontMetricsF(qfont).horizontalAdvance(ToQString(text)) * font.Height / 100;
        const double measured = report::TextWidth(font, text, report::ruPixels);
        // The allowance is half a percent of the drawn width, so it grows with the text: 0.24 for
        // a width of 48.
        EXPECT_NEAR(measured, drawn, drawn * 0.005) << rtl::ToUtf8(text) << " " << points << (bold ? " bold" : "");
      }
}

TEST_F(QtFrontEnd, ControlsAreDrawnInTheirFontsAndColours) {
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  data::doubles::FillNumbers(*films, 5);
  TDemoWindow* window = MakeDemoWindow(&owner, films);
  auto* grid = dynamic_cast<TDBGrid*>(window->Form->FindComponent(u"DBGrid1"));
  ASSERT_NE(grid, nullptr);
  // The title and label fonts are set before the window is shown and the panel's font while it is
  // shown, so both the first mirroring and a later update are covered.
  grid->TitleFont.Color = clNavy;
  window->Label1->SetFont({.Name = u"Arial", .Height = -16, .Color = clRed, .Bold = true});
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    auto* label = static_cast<QLabel*>(WidgetOf(*window->Label1));
    EXPECT_EQ(label->font().family(), QStringLiteral("Nimbus Sans"));
    EXPECT_EQ(label->font().pixelSize(), 16);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    // A control without a font of its own: the default, in the standard text colour.
    QWidget* edit = WidgetOf(*window->Edit1);
    EXPECT_EQ(edit->font().family(), QStringLiteral("DejaVu Sans"));
    // Neither the test nor the font given to Label1 touches this edit, so its face and size of 11
    // pixels are the front end's default.
    EXPECT_EQ(edit->font().pixelSize(), 11);
    EXPECT_FALSE(edit->font().bold());
    EXPECT_EQ(edit->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
    auto* table = static_cast<QTableWidget*>(WidgetOf(*grid));
    // clNavy is half-bright blue, 0x80 in the blue channel. Qt paints header text with the
    // ButtonText role, hence the palette entry looked up here.
    EXPECT_EQ(table->horizontalHeader()->palette().color(QPalette::ButtonText), QColor(0, 0, 0x80));
    // The panel's font reaches the controls that take their parent's.
    window->Panel1->SetFont({.Color = clNavy, .Italic = true});
    EXPECT_TRUE(WidgetOf(*window->Panel1)->font().italic());
    TScreenshot shot = Grab(form);
    shot.SavePng(rtl::FromUtf8(OutputDir() + "/fonts.png"));
    // Text covers little of its rectangle and has smoothed edges, so the tolerance is wide (60)
    // and the share asked for is small. These bounds show that the colour arrived and say nothing
    // of how much ink there is.
    EXPECT_GT(shot.ColorShare(shot.Peer(u"Label1")->Rect, clRed, 60), 0.05);
    EXPECT_GT(shot.ColorShare(shot.Peer(u"Panel1")->Rect, clNavy, 60), 0.003);
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
}

// Clicks real widgets and looks for the effect in the model: one OnClick and a changed check box.
// A count of 2 would mean that one Qt click was passed on twice.
TEST_F(QtFrontEnd, AQtClickFiresOnClickOnce) {
  rtl::TComponent owner;
  TDemoWindow* window = MakeDemoWindow(&owner, nullptr);
  int clicks = 0;
  window->Button1->OnClick = [&](rtl::TComponent*) { ++clicks; };
  bool checked = false;
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    QTest::mouseClick(WidgetOf(*window->Button1), Qt::LeftButton);
    QTest::mouseClick(WidgetOf(*window->CheckBox1), Qt::LeftButton);
    // QTest delivers the clicks to the widgets at once, but the model hears of them through posted
    // events, so nothing may be read from the model before this.
    Settle();
    checked = window->CheckBox1->Checked();
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(checked);
  // The button is clicked first and the check box second; the test accepts the focus on either of
  // them and asks just that a click moved it there.
  EXPECT_TRUE(window->Button1->Focused() || window->CheckBox1->Focused());
}

// A person clicks into an edit and types at once, while the model has not yet handled an
// earlier input (the pointer crossing a button on the way): the keys go where the click put
// the focus, not back into the control the model still thinks focused.
TEST_F(QtFrontEnd, KeysTypedRightAfterAClickGoToTheClickedEditThoughEarlierInputIsQueued) {
  rtl::TComponent owner;
  TDemoWindow* window = MakeDemoWindow(&owner, nullptr);
  String typed, left;
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    window->Edit1->SetText(u"");
    window->MaskEdit1->SetFocus();
    // The focus is set on both sides, in the model and in Qt, and then settled, so the test starts
    // with the two in agreement on the masked edit.
    WidgetOf(*window->MaskEdit1)->setFocus();
    Settle();
    // The hover is queued first, the keys are delivered after it, the click's own input last.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // This event goes to the button directly, and the model's input made from it waits in the
    // queue ahead of the keys.
    QApplication::sendEvent(WidgetOf(*window->Button1), &enter);
    // The queued call runs when the loop next turns, after the mouse click below. The focus widget
    // is looked up at that moment and not now, so the keys go wherever the click, or a model that
    // wrongly took the focus back, has left it.
    QMetaObject::invokeMethod(
        qApp, [] { QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("42")); }, Qt::QueuedConnection);
    QTest::mouseClick(WidgetOf(*window->Edit1), Qt::LeftButton);
    Settle();
    // The keys are sent from within the first round and post input of their own; the second round
    // picks up whatever of it the first has left.
    Settle();
    typed = window->Edit1->Text();
    left = window->MaskEdit1->Text();
    form.SetModalResult(mrOk);
  });
  // Read before ShowModal, since the callback that types runs inside that call. An unchanged text
  // afterwards proves that no key landed in the masked edit.
  const String before = window->MaskEdit1->Text();
  window->Form->ShowModal();
  EXPECT_EQ(typed, u"42");
  EXPECT_EQ(left, before);
  EXPECT_TRUE(window->Edit1->Focused());
}

// A closed dialog leaves the window below it active, as a window manager would: a program
// left without an active window has Qt close the next menu opened in it.
TEST_F(QtFrontEnd, TheWindowBelowAClosedDialogBecomesActive) {
  rtl::TComponent owner;
  TDemoWindow* below = MakeDemoWindow(&owner, nullptr);
  auto* dialog = new TForm(&owner);
  dialog->SetName(u"Dialog");
  dialog->SetBounds(100, 100, 200, 100);
  // Shown without being modal, so that control returns here and the dialog can be opened above it.
  below->Form->Show();
  QWidget* belowWindow = WidgetOf(*below->Form);
  Driver.OnWindow(u"Dialog", [&](TCustomForm& form) { form.SetModalResult(mrOk); });
  dialog->ShowModal();
  // Activation may arrive some turns of the event loop later, so it is polled for: 50 rounds of 10
  // ms wait about half a second at most, and the check after the loop reports a failure.
  for (int i = 0; i < 50 && QApplication::activeWindow() != belowWindow; ++i) {
    Settle();
    QTest::qWait(10);
  }
  EXPECT_EQ(QApplication::activeWindow(), belowWindow);
  below->Form->Hide();
}

TEST_F(QtFrontEnd, AScrollBarMovedInQtMovesTheModelsBar) {
  rtl::TComponent owner;
  TDemoWindow* window = MakeDemoWindow(&owner, nullptr);
  auto* bar = dynamic_cast<TScrollBar*>(window->Form->FindComponent(u"ScrollBar1"));
  ASSERT_NE(bar, nullptr);
  std::vector<int> changes;
  bar->OnChange = [&](rtl::TComponent*) { changes.push_back(bar->Position()); };
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    // setValue makes Qt emit the same value change as a moved slider, so the path from the widget
    // to the model is the real one.
    static_cast<QScrollBar*>(WidgetOf(*bar))->setValue(70);
    Settle();
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
  // Exactly one entry is expected. If the model's new position, mirrored back to the Qt bar, were
  // taken for fresh input, 70 would be listed twice or other values would follow.
  EXPECT_EQ(changes, std::vector<int>{70});
}

TEST_F(QtFrontEnd, KeysTypedIntoTheMaskedEditFollowTheMask) {
  rtl::TComponent owner;
  TDemoWindow* window = MakeDemoWindow(&owner, nullptr);
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    auto* line = static_cast<QLineEdit*>(WidgetOf(*window->MaskEdit1));
    // The four digits fill the year and the letter is dropped without using up a place, so "20x24"
    // ends as 2024 and not as "20 2".
    QTest::keyClicks(line, QStringLiteral("20x24"));  // the letter falls on a digit place
    Settle();
    // The text keeps its full length from the start: the dots belong to the mask and the open
    // places are blanks. The widget's line must show the very same string as the model.
    EXPECT_EQ(window->MaskEdit1->Text(), u"2024.  .  ");
    EXPECT_EQ(line->text(), QStringLiteral("2024.  .  "));
    // Typing goes on after the year and steps over the fixed dots by itself: 03 lands between the
    // dots and 15 after the second one.
    QTest::keyClicks(line, QStringLiteral("0315"));
    Settle();
    EXPECT_EQ(window->MaskEdit1->Text(), u"2024.03.15");
    // Backspace blanks the last place and does not shorten the text, so 2024.03.15 becomes
    // 2024.03.1 with a blank at the end.
    QTest::keyClick(line, Qt::Key_Backspace);
    Settle();
    EXPECT_EQ(window->MaskEdit1->Text(), u"2024.03.1 ");
    QTest::keyClicks(static_cast<QLineEdit*>(WidgetOf(*window->Edit1)), QStringLiteral("Casablanca"));
    Settle();
    EXPECT_EQ(window->Edit1->Text(), u"Casablanca");
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
}

// Clicks the button of that text in the modal box once it shows.
void ClickInBoxWhenShown(const QString& text) {
  // Has to be called before the call that opens the box, as that one blocks. The zero timer fires
  // once the box runs its event loop. The text is captured by value because this function has long
  // returned by then.
  QTimer::singleShot(0, [text] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    // The text must match exactly, including any & that marks a shortcut letter. The return ends
    // the lambda at the first match, so a click that closes the box is not followed by a further
    // look at its buttons.
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
      if (button->text() == text) return button->click();
    ADD_FAILURE() << "no button " << text.toStdString();
  });
}


TEST_F(QtFrontEnd, HintsMenusAndGridClicksReachTheModel) {
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  data::doubles::FillNumbers(*films, 5);
  TDemoWindow* window = MakeDemoWindow(&owner, films);
  // One hint serves two places: the part before the bar becomes the widget's tooltip, the part
  // after it is what Application shows as its hint while the pointer is on the control.
  window->Button1->SetHint(u"Tárol|Megadott adatok tárolása !");
  window->Button1->SetShowHint(true);
  int quits = 0;
  static_cast<TMenuItem*>(window->Form->FindComponent(u"Kilps1"))->OnClick = [&](rtl::TComponent*) { ++quits; };
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    QWidget* button = WidgetOf(*window->Button1);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Tárol"));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    Settle();
    EXPECT_EQ(Application->Hint(), u"Megadott adatok tárolása !");
    // The main menu's items are the window's menu bar.
    QMenuBar* bar = QtPeerOf(form)->Widget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->text(), QString::fromUtf8("&Fájl"));
    QMenu* file = bar->actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    // trigger does what picking the entry would do, without opening the menu. The count of quits
    // after the window closes shows that it reached OnClick once.
    file->actions()[0]->trigger();
    Settle();
    // A click on a grid row moves the dataset there.
    auto* grid = static_cast<QTableWidget*>(WidgetOf(*static_cast<TControl*>(form.FindComponent(u"DBGrid1"))));
    // Row index 2 is the third row, counting from zero, and so the record with ID 3. visualRect
    // answers in viewport coordinates, which is why the click goes to the viewport and not to the
    // table itself.
    QRect cell = grid->visualRect(grid->model()->index(2, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    Settle();
    EXPECT_EQ(films->FieldByName(u"ID")->AsInteger(), 3);
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
  EXPECT_EQ(quits, 1);
}

TEST_F(QtFrontEnd, TheGridsRowIndicatorMarksTheCurrentRowWhereTheGridHasOne) {
  // Both cases build their own owner, dataset and window, so no option or mirrored state passes
  // from the first round to the second.
  for (const bool withIndicator : {true, false}) {
    rtl::TComponent owner;
    auto* films = new TMemoryDataSet(&owner);
    data::doubles::FillNumbers(*films, 5);
    TDemoWindow* window = MakeDemoWindow(&owner, films);
    auto* grid = static_cast<TDBGrid*>(window->Form->FindComponent(u"DBGrid1"));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->Options & DBGridOption(dgIndicator));  // a grid's default
    if (!withIndicator) grid->Options &= ~DBGridOption(dgIndicator);
    Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
      auto* table = static_cast<QTableWidget*>(WidgetOf(*grid));
      auto marks = [&] {
        // The table's header lags behind the dataset until the mirror is refreshed, so each
        // reading grabs first. Rows without a header item are read as empty texts, which keeps the
        // list as long as the table.
        Grab(form);  // the mirror is up to date
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
          texts << (table->verticalHeaderItem(r) ? table->verticalHeaderItem(r)->text() : QString());
        return texts;
      };
      const QString mark = QStringLiteral("\u25B6");
      EXPECT_EQ(!table->verticalHeader()->isHidden(), withIndicator);
      if (withIndicator) {
        EXPECT_EQ(table->verticalHeader()->width(), 12);
        QStringList expected(table->rowCount(), QString());
        expected[0] = mark;
        EXPECT_EQ(marks(), expected);
        // The dataset moves from the first record to the third. The new mark must appear in row 2
        // and the old one in row 0 must go, so the whole list is compared and not just one row.
        films->MoveBy(2);
        expected[0] = QString();
        expected[2] = mark;
        EXPECT_EQ(marks(), expected);
      } else {
        EXPECT_FALSE(marks().contains(mark));
      }
      form.SetModalResult(mrOk);
    });
    window->Form->ShowModal();
  }
}

TEST_F(QtFrontEnd, AContextMenuPopsUpThePopupMenuWhoseItemsClickTheModel) {
  rtl::TComponent owner;
  TDemoWindow* window = MakeDemoWindow(&owner, nullptr);
  auto* popup = new TPopupMenu(window->Form);
  auto* item = new TMenuItem(window->Form);
  item->SetCaption(u"Másolás");
  popup->Items()->Add(item);
  window->Edit1->SetPopupMenu(popup);
  int popups = 0, clicks = 0;
  popup->OnPopup = [&](rtl::TComponent*) { ++popups; };
  item->OnClick = [&](rtl::TComponent*) { ++clicks; };
  Driver.OnWindow(u"DemoForm", [&](TCustomForm& form) {
    QWidget* edit = WidgetOf(*window->Edit1);
    // The event carries the same point twice, in the widget's coordinates and in the screen's. It
    // is sent straight to the edit, as no real mouse takes part in an offscreen run.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &event);
    Settle();
    QMenu* shown = nullptr;
    // A popup menu is a top-level widget of its own and not a child of the edit. Visibility tells
    // it from the window's main menu entries, which are QMenu objects too but are not open.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) shown = menu;
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->actions().size(), 1);
    EXPECT_EQ(shown->actions()[0]->text(), QString::fromUtf8("Másolás"));
    shown->actions()[0]->trigger();
    Settle();
    // Triggering an action from code does not close its menu, so it is closed here before the
    // window ends.
    shown->close();
    form.SetModalResult(mrOk);
  });
  window->Form->ShowModal();
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(clicks, 1);
}

// Ten lookup boxes over one list: the window opens with at most one read of the list (each
// read by one box told the others, whose mirrors read it again, nesting as deep as the boxes:
// a window opened after a long session hung for minutes); opening a box reads it once.
TEST_F(QtFrontEnd, LookupBoxesReadTheirListOnlyWhenOpenedAndOnce) {
  rtl::TComponent owner;
  auto* list = new TMemoryDataSet(&owner);
  data::doubles::FillNumbers(*list, 30);
  auto* listSource = new data::TDataSource(&owner);
  listSource->SetDataSet(list);
  int walks = 0;  // records stepped over in the list
  // AfterScroll fires as the dataset moves to another record, which makes it a measure of how much
  // the list is read without looking into the boxes.
  list->AfterScroll = [&](data::TDataSet*) { ++walks; };
  auto* form = new TForm(&owner);
  form->SetName(u"Form9");
  form->SetBounds(0, 0, 300, 320);
  std::vector<TDBLookupComboBox*> boxes;
  for (int i = 0; i < 10; ++i) {
    const String name = u"DBLookupComboBox" + rtl::IntToStr(i + 1);
    auto* box = Place<TDBLookupComboBox>(form, form, name.c_str(), 10, 10 + 30 * i, 200, 21);
    box->KeyField = u"ID";
    box->ListField = u"NAME";
    box->SetListSource(listSource);
    // Box i holds the key i + 1, so its text can be foretold: boxes[2] shows N003 and boxes[4]
    // shows N005.
    box->SetKeyValue(data::Variant(i + 1));
    boxes.push_back(box);
  }
  Driver.OnWindow(u"Form9", [&](TCustomForm& f) {
    // At most the focused box's own read (a walk steps over the 30 records and back, 32 steps).
    Grab(f);
    EXPECT_LE(walks, 32);
    // The box shows the name for its key although the list has not been read through for each box;
    // the bound on walks just above is what proves it.
    EXPECT_EQ(static_cast<QComboBox*>(WidgetOf(*boxes[2]))->currentText(), QStringLiteral("N003"));
    // Counting starts anew from here, so the steps made while the window opened are not charged to
    // the opening of the box.
    const int before = walks;
    auto* box = static_cast<QComboBox*>(WidgetOf(*boxes[4]));
    box->showPopup();
    Settle();
    // The popup must hold the full list of 30 records, so the low count of steps below cannot come
    // from a list that was left unfilled.
    EXPECT_EQ(box->count(), 30);
    EXPECT_EQ(box->currentText(), QStringLiteral("N005"));
    EXPECT_LE(walks - before, 32);
    box->hidePopup();
    f.SetModalResult(mrOk);
  });
  form->ShowModal();
}

TEST_F(QtFrontEnd, AWindowGrowsToItsControlsAndScrollsWhatTheScreenCannotHold) {
  rtl::TComponent owner;
  auto* form = new TForm(&owner);
  form->SetName(u"Form9");
  form->SetBounds(0, 0, 200, 100);
  // The near label ends at 280 + 16 = 296, below the designed height of 100 but within what a
  // screen can hold. The far one ends at 4000 + 16 = 4016, which calls for scrolling.
  auto* near = Place<TLabel>(form, form, u"Label1", 10, 280, 60, 16);
  near->SetCaption(u"Lent");
  auto* far = Place<TLabel>(form, form, u"Label2", 10, 4000, 60, 16);
  far->SetCaption(u"Messze");
  Driver.OnWindow(u"Form9", [&](TCustomForm& f) {
    TScreenshot shot = Grab(f);
    QWidget* window = QtPeerOf(f)->Widget();
    EXPECT_EQ(shot.Height(), 100);  // the picture of the client area as designed
    EXPECT_GT(window->height(), 296);  // the window holds the near label
    // Growth stops at the available height of the screen, which leaves out space taken by panels.
    // What does not fit is reached through the scroll area.
    EXPECT_LE(window->height(), window->screen()->availableGeometry().height());
    // The client widget reaches to the bottom of the farthest control, 4016, however small the
    // window around it stays.
    EXPECT_EQ(QtPeerOf(f)->Client()->height(), 4016);
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    f.SetModalResult(mrOk);
  });
  form->ShowModal();
}

TEST(QtPlatform, AnInputBoxAndAFileDialogAnswerThroughTheModel) {
  EnsureApplication(true);
  TQtPlatform platform;
  // Set up before the blocking call: the lambda runs inside the dialog's own event loop, fills in
  // the answer and accepts, after which InputQuery returns.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), QString::fromUtf8("Új cím:"));
    dialog->setTextValue(QStringLiteral("Casablanca"));
    dialog->accept();
  });
  String value = u"régi";
  EXPECT_TRUE(InputQuery(u"Új cím", u"Új cím:", value));
  EXPECT_EQ(value, u"Casablanca");
  // "description|pattern" filters; the chosen filter is kept in FilterIndex.
  TOpenDialog open(nullptr);
  open.Filter = u"Bitkép (*.bmp)|*.bmp|Képek (*.jpg;*.tif)|*.jpg;*.tif";
  // FilterIndex counts from one, while Qt's list counts from zero: 2 selects filters.value(1).
  // Choosing filters.value(0) in the dialog must accordingly come back as 1.
  open.FilterIndex = 2;
  open.InitialDir = rtl::FromUtf8(OutputDir());
  const std::string chosen = OutputDir() + "/choice.bmp";
  // An open dialog accepts existing files, so a small bitmap is written first for it to choose.
  TBitmap(2, 2).SaveToFile(rtl::FromUtf8(chosen));
  QStringList filters;
  QString selected;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    selected = dialog->selectedNameFilter();
    dialog->selectNameFilter(filters.value(0));
    dialog->selectFile(QString::fromStdString(chosen));
    // accept is protected in QFileDialog but public in QDialog. It is virtual, so calling it
    // through the base still runs the file dialog's own version with its checks of the chosen
    // file.
    static_cast<QDialog*>(dialog)->accept();
  });
  const bool accepted = open.Execute();
  // Qt takes patterns from the last parentheses, separated by spaces, so each description is kept
  // whole and its pattern is appended with the semicolons turned into spaces.
  EXPECT_EQ(filters, (QStringList{QString::fromUtf8("Bitkép (*.bmp) (*.bmp)"), QString::fromUtf8("Képek (*.jpg;*.tif) (*.jpg *.tif)")}));
  EXPECT_EQ(selected, filters.value(1));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(open.FilterIndex, 1);
  EXPECT_EQ(open.FileName, rtl::FromUtf8(chosen));
}

// What a shown file dialog says: its title and its two buttons.
struct TDialogTexts {
  QString Title, Accept, Cancel;
  // Memberwise comparison lets a test check all three texts with a single EXPECT_EQ.
  bool operator==(const TDialogTexts&) const = default;
};
// GoogleTest finds this through argument-dependent lookup and uses it to print values in failure
// messages, so it must stay in the namespace of TDialogTexts.
void PrintTo(const TDialogTexts& t, std::ostream* out) {
  *out << t.Title.toStdString() << " / " << t.Accept.toStdString() << " / " << t.Cancel.toStdString();
}

// Executes the dialog and reads what it says before it is cancelled.
TDialogTexts ShownTexts(TOpenDialog& dialog) {
  TDialogTexts texts;
  // The reference to the local is good for as long as it is needed: Execute does not return before
  // the lambda has rejected the dialog.
  QTimer::singleShot(0, [&texts] {
    auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    texts.Title = shown->windowTitle();
    auto* buttons = shown->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // A button box returns null for a standard button it does not have, so one helper serves save
    // dialogs and open dialogs alike.
    QPushButton* accept = buttons->button(QDialogButtonBox::Save);
    if (!accept) accept = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    texts.Accept = accept->text();
    texts.Cancel = buttons->button(QDialogButtonBox::Cancel)->text();
    shown->reject();
  });
  EXPECT_FALSE(dialog.Execute());
  return texts;
}

TEST(QtPlatform, FileDialogsSpeakHungarianWithTheirOwnTitlesUnderTheProgramsName) {
  EnsureApplication(true);
  TQtPlatform platform;
  // Application outlives the single test, so its title is put back at the end and later tests do
  // not see this one.
  const String formerTitle = Application->Title;
  Application->Title = u"Cinelda";
  TSaveDialog save(nullptr);
  save.Title = u"Export állomány:";
  save.Filter = u"Text állomány|*.txt|Minden állomány|*.*";
  // The & inside a label marks the shortcut letter and is part of the text Qt returns, so it has
  // to stand in the expected value.
  EXPECT_EQ(ShownTexts(save), (TDialogTexts{QString::fromUtf8("Export állomány:"), QString::fromUtf8("Menté&s"),
                                            QString::fromUtf8("Mégse")}));
  // Without a title of its own a dialog keeps Qt's, in Hungarian.
  TOpenDialog open(nullptr);
  open.Filter = u"ZIP állomány|*.zip";
  EXPECT_EQ(ShownTexts(open), (TDialogTexts{QString::fromUtf8("Megnyitás"), QString::fromUtf8("&Megnyitás"),
                                            QString::fromUtf8("Mégse")}));
  // Checked after the dialogs have been shown: the program's title has by then become Qt's
  // application name as well.
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Cinelda"));
  Application->Title = formerTitle;
}

TEST(QtPlatform, TimersRunOnQtTimersAndTheCursorIsAnOverrideCursor) {
  EnsureApplication(true);
  TQtPlatform platform;
  TTimer timer(nullptr);
  timer.SetInterval(1);
  int ticks = 0;
  timer.OnTimer = [&](rtl::TComponent*) {
    // The timer is switched off from inside its own handler, so exactly three ticks are expected
    // when the loop ends.
    if (++ticks == 3) timer.SetEnabled(false);
  };
  bool gaveUp = false;
  QTimer::singleShot(20000, [&] { gaveUp = true; });  // a bound, never reached when timers work
  RunLoopUntil([&] { return ticks >= 3 || gaveUp; });
  EXPECT_EQ(ticks, 3);
  Screen->SetCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(crDefault);
  // Going back to the default cursor must remove the override and not set an arrow over it. Qt
  // returns null just when its stack of override cursors is empty.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtPlatform, AYesClickedInABoxGivesIdYes) {
  EnsureApplication(true);
  TQtPlatform platform;
  // One helper call answers one box, so it is repeated before each MessageBox. The buttons are
  // looked up by their Hungarian texts, which checks the translation along with the result code.
  ClickInBoxWhenShown(QStringLiteral("Igen"));
  EXPECT_EQ(MessageBox(u"Valóban törli?", u"Törlés:", MB_YESNO | MB_ICONQUESTION), IDYES);
  ClickInBoxWhenShown(QString::fromUtf8("Mégse"));
  EXPECT_EQ(MessageBox(u"Folytatja?", u"Kérdés:", MB_YESNOCANCEL), IDCANCEL);
}

// A box or a modal window opened by a click in one window belongs to that window, though
// another, shown after it, is the active one (in Qt and in the model).
TEST(QtPlatform, ABoxOrModalWindowOpenedFromASecondWindowIsOwnedByItsOpener) {
  EnsureApplication(true);
  TQtPlatform platform;
  rtl::TComponent owner;
  auto makeWindow = [&](const char16_t* name, int left) {
    auto* form = new TForm(&owner);
    form->SetName(name);
    form->SetBounds(left, 100, 300, 150);
    return form;
  };
  TForm* opener = makeWindow(u"Opener", 50);
  TForm* other = makeWindow(u"Other", 400);
  auto* button = new TSpeedButton(opener);
  button->SetName(u"SpeedButton1");
  button->SetParent(opener);
  button->SetBounds(10, 10, 80, 25);
  TForm* dialog = makeWindow(u"Dialog", 200);
  QWidget* boxOwner = nullptr;
  QWindow* dialogOwner = nullptr;
  button->OnClick = [&](rtl::TComponent*) {
    // Posted before MessageBox blocks, so it runs while the box is the active modal widget. The
    // owner is noted first, as the click that follows closes the box.
    QTimer::singleShot(0, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        boxOwner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) b->click();
      }
    });
    MessageBox(u"Kész.", u"Eljárás:", MB_OK);
    // The first timer has been used up by the box, so the dialog needs one of its own, set between
    // the two blocking calls.
    QTimer::singleShot(0, [&] {
      // The native window handle exists only once the widget has been realised, so each link is
      // tested before it is followed. The owner is read from the QWindow, whose transient parent
      // is what a window manager goes by.
      if (TQtPeer* peer = QtPeerOf(*dialog); peer && peer->Widget() && peer->Widget()->windowHandle())
        dialogOwner = peer->Widget()->windowHandle()->transientParent();
      // Outside the condition above, so that the dialog closes even when no owner could be read;
      // dialogOwner then stays null and the check at the end fails.
      dialog->SetModalResult(mrOk);
    });
    dialog->ShowModal();
  };
  opener->Show();
  other->Show();
  QWidget* openerWindow = QtPeerOf(*opener)->Widget();
  QWidget* otherWindow = QtPeerOf(*other)->Widget();
  otherWindow->activateWindow();
  QCoreApplication::processEvents();
  // The precondition that gives the test its meaning: were the opener still active, the right
  // owner would also be found by merely taking the active window.
  ASSERT_EQ(Screen->ActiveForm(), other);
  // The click runs the handler to its end, with the box and the dialog opened and closed one after
  // the other. Both owners are therefore known when this returns.
  button->UserClick();
  EXPECT_EQ(boxOwner, openerWindow);
  EXPECT_NE(boxOwner, otherWindow);
  EXPECT_EQ(dialogOwner, openerWindow->windowHandle());
  EXPECT_EQ(InputForm(), nullptr);  // outside the click again
  other->Hide();
  opener->Hide();
}

TEST(QtPlatform, APreviewShowsItsPagesAndItsNextButtonTurnsThePage) {
  EnsureApplication(true);
  TQtPlatform platform;
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  report::testing::FillFilms(*films, 12);
  auto list = report::testing::MakeList(&owner, films, report::ruPixels, 51, 187, 40);
  QString before, after;
  QTimer::singleShot(0, [&] {
    QWidget* preview = QApplication::activeModalWidget();
    ASSERT_NE(preview, nullptr);
    // The label and the buttons are found by their object names, so these names must be kept when
    // the preview is changed.
    before = preview->findChild<QLabel*>(QStringLiteral("PreviewPage"))->text();
    // A click from code runs its slots before it returns, so the page label can be read again at
    // once without settling.
    preview->findChild<QAbstractButton*>(QStringLiteral("PreviewNext"))->click();
    after = preview->findChild<QLabel*>(QStringLiteral("PreviewPage"))->text();
    preview->grab().save(QString::fromStdString(OutputDir() + "/preview_page2.png"));
    preview->findChild<QAbstractButton*>(QStringLiteral("PreviewClose"))->click();
  });
  // Blocks until the timer's lambda has clicked the close button; both labels are filled in by
  // then.
  list.Report->Preview();
  EXPECT_EQ(before, QStringLiteral("1. oldal / 3"));
  EXPECT_EQ(after, QStringLiteral("2. oldal / 3"));
}

// The output of a command.
std::string RunCommand(const std::string& command) {
  std::string out;
  // A pipe that cannot be opened gives an empty string, and the exit code is not looked at.
  // Callers search the output and print it on failure, so a command that cannot run shows up as a
  // failed check.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(ReportPdf, TheSimpleListIsThreeA4PagesWithItsTextIntact) {
  EnsureApplication(true);
  rtl::TComponent owner;
  auto* films = new TMemoryDataSet(&owner);
  report::testing::FillFilms(*films, 12);
  report::TReportDocument document =
      report::testing::MakeList(&owner, films, report::ruPixels, 51, 187, 40).Report->Prepare();
  const std::string file = OutputDir() + "/simple_list.pdf";
  WritePdf(document, rtl::FromUtf8(file));
  const std::string info = RunCommand("pdfinfo '" + file + "'");
  // The search text copies pdfinfo's own spacing, and the newline after the 3 keeps a count such
  // as 30 from matching. The test needs the tools pdfinfo and pdftotext installed.
  EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  // Limits the text to page 3 and writes it to the standard output, the final dash standing for
  // that in place of a file name.
  const std::string page3 = RunCommand("pdftotext -f 3 -l 3 -layout '" + file + "' -");
  EXPECT_NE(page3.find("3. oldal"), std::string::npos) << page3;
  EXPECT_NE(page3.find("Film adatok listája – ő és ű"), std::string::npos) << page3;
  EXPECT_NE(page3.find("Film 011"), std::string::npos) << page3;
  // Film 011 present and Film 010 absent fixes where the page breaks, not just how many pages
  // there are.
  EXPECT_EQ(page3.find("Film 010"), std::string::npos) << page3;
  TBitmap first = RenderPage(document, 0, 48);
  SavePng(first, rtl::FromUtf8(OutputDir() + "/simple_list_page1.png"));
  // 210 / 25.4 * 48 is 396.85, and the fraction is cut off, not rounded.
  EXPECT_EQ(first.Width(), 396);  // 210 mm at 48 dpi
}

// A page of every item kind painted at 96 dpi: one page unit rectangle per item, in millimetres.
TEST(ReportPage, EveryItemKindIsPaintedInItsRectangle) {
  EnsureApplication(true);
  using namespace report;
  // Places are given in millimetres for reading and turned into page units here, the unit in which
  // an item keeps its rectangle.
  auto mm = [](double left, double top, double width, double height) {
    return TPageRect{ToPageUnits(left, ruMillimetres), ToPageUnits(top, ruMillimetres),
                     ToPageUnits(width, ruMillimetres), ToPageUnits(height, ruMillimetres)};
  };
  TReportDocument document;
  document.Pages.emplace_back();
  auto& items = document.Pages[0].Items;
  TPageItem title;
  title.Rect = mm(10, 10, 190, 8);
  title.Text = u"Tárolt film adatai";
  title.Font.Height = 19;
  title.Font.Bold = title.Font.Underline = true;
  title.Alignment = taCenter;
  items.push_back(title);
  // A bitmap of 4 by 4 pixels is stretched over 40 mm, about 151 pixels at 96 dpi, so a nearly
  // full red area shows that it was scaled and not just placed in the corner.
  auto red = std::make_shared<TBitmap>(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) red->SetPixel(x, y, clRed);
  TPageItem picture;
  picture.Kind = pikPicture;
  picture.Rect = mm(150, 30, 40, 40);
  picture.Picture = red;
  items.push_back(picture);
  TPageItem frame;
  frame.Kind = pikFrame;
  frame.Rect = mm(150, 80, 40, 40);
  items.push_back(frame);
  TPageItem rich;
  rich.Kind = pikRichText;
  rich.Rect = mm(10, 30, 120, 40);
  rich.Lines = {u"Első sor", u"Második sor"};
  items.push_back(rich);
  TPageItem rule;
  rule.Kind = pikHorLine;
  rule.Rect = mm(10, 130, 190, 1);
  items.push_back(rule);
  TBitmap page = RenderPage(document, 0, 96);
  SavePng(page, rtl::FromUtf8(OutputDir() + "/every_item_kind.png"));
  // Serves here just for its colour counting: the rendered page is put in as the picture, and no
  // window or peer is involved.
  TScreenshot shot;
  shot.Picture = page;
  const double px = 96 / 25.4;
  // Both edges are scaled from the page's corner and then cut to whole pixels, so thin strips stay
  // usable. For the frame's outline the top is 80 * 3.78 = 302 and the bottom 80.3 * 3.78 = 303,
  // one row of pixels.
  auto area = [&](double left, double top, double width, double height) {
    return Rect(int(left * px), int(top * px), int((left + width) * px), int((top + height) * px));
  };
  // The area is drawn in by 1 mm on each side, so that pixels on the edge do not count against the
  // share.
  EXPECT_GT(shot.ColorShare(area(151, 31, 38, 38), clRed, 8), 0.95);
  EXPECT_GT(shot.ColorShare(area(151, 81, 38, 38), clWhite, 8), 0.99);  // an empty frame
  EXPECT_GT(shot.ColorShare(area(150, 80, 40, 0.3), clBlack, 60), 0.9);  // its outline
  EXPECT_GT(shot.ColorShare(area(10, 30, 120, 10), clBlack, 100), 0.01);  // the lines' text
  EXPECT_GT(shot.ColorShare(area(10, 130, 190, 0.3), clBlack, 60), 0.9);
}

// Pixels of the picture within `tolerance` of the colour.
int CountColor(const QImage& image, QColor color, int tolerance = 8) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      // Each channel is compared by itself. With the small default tolerance the blended pixels
      // along an edge are left out, so the count stands for plainly coloured area.
      if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
          std::abs(c.blue() - color.blue()) <= tolerance)
        ++count;
    }
  return count;
}

TEST(ChartRender, APieWritesAPngWhoseBlueSliceIsTheSmaller) {
  EnsureApplication(true);
  chart::TChart chart(nullptr);
  chart::TPieSeries series(nullptr);
  series.SetParentChart(&chart);
  // A legend would show the slice colours a second time and add to the counts taken below.
  chart.Legend.Visible = false;
  chart.AxisVisible = false;
  chart.Chart3DPercent = 35;
  series.Marks.Arrow = true;
  chart.Title().Underline = true;
  chart.Title().Add(u"Producer szerinti megoszlás");
  series.Add(12, u"Producer", clBlue);
  series.Add(88, u"Egyéb", clRed);
  const std::string file = OutputDir() + "/pie.png";
  SavePng(RenderChart(chart, 400, 300), rtl::FromUtf8(file));
  // The file is read back through Qt, so the counts cover the writing of the PNG as well as the
  // drawing.
  QImage png(QString::fromStdString(file));
  ASSERT_FALSE(png.isNull());
  const int blue = CountColor(png, Qt::blue), red = CountColor(png, Qt::red);
  EXPECT_GT(blue, 500);
  // By value the slices stand at 88 to 12, about 7.3 to 1. Asking for 4 leaves a margin for the
  // tilted view and for the pixels along the edges.
  EXPECT_GT(red, 4 * blue);
}

// The height of the longest vertical run of red pixels in a column.
int RedRun(const TBitmap& picture, int x) {
  int best = 0, run = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    // Any other pixel starts the run again, so separate red spots are not added up: red, red,
    // white, red gives 2. The comparison is exact, without a tolerance.
    run = picture.Pixel(x, y) == clRed ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

TEST(ChartRender, BarsStandInTheRatioOfTheirValues) {
  EnsureApplication(true);
  chart::TChart chart(nullptr);
  chart::TBarSeries series(nullptr);
  series.SetParentChart(&chart);
  chart.Legend.Visible = false;
  chart.Chart3DPercent = 35;
  chart.Title().Add(u"Árkategória szerinti megoszlás /Előfordulás/");
  // Counts whose quarters are fractions (230.5, 691.5): the axis steps by 200 up to 1000.
  series.Add(461, u"1. árkategória", clRed);
  series.Add(922, u"2. árkategória", clRed);
  TBitmap picture = RenderChart(chart, 400, 300);
  SavePng(picture, rtl::FromUtf8(OutputDir() + "/bars.png"));
  std::vector<int> heights;
  int previous = 0;
  for (int x = 0; x < picture.Width(); ++x) {
    int h = RedRun(picture, x);
    // A bar is noted at its first red column, where the column before had none. Runs of 0, 90, 90,
    // 0, 180 give the heights 90 and 180. This relies on a column without red between the two
    // bars.
    if (h > 0 && previous == 0) heights.push_back(h);
    previous = h;
  }
  ASSERT_EQ(heights.size(), 2u);
  // 922 is twice 461, so the bars must keep that ratio if the axis starts at zero. Two pixels are
  // allowed for rounding to whole rows.
  EXPECT_NEAR(heights[1], 2 * heights[0], 2);
  // Keeps the ratio from passing on bars of just a few pixels, where the allowance of 2 would hide
  // a wrong scale.
  EXPECT_GT(heights[0], 40);
}

TEST_F(QtFrontEnd, AChartOnAWindowIsDrawnByItsPeer) {
  rtl::TComponent owner;
  auto* form = new TForm(&owner);
  form->SetName(u"Form178");
  form->SetBounds(0, 0, 300, 200);
  auto* chart1 = new chart::TChart(form);
  chart1->SetName(u"Chart1");
  chart1->SetParent(form);
  chart1->SetBounds(0, 0, 300, 200);
  chart1->Legend.Visible = false;
  auto* series1 = new chart::TPieSeries(form);
  series1->SetParentChart(chart1);
  Driver.OnWindow(u"Form178", [&](TCustomForm& f) {
    series1->Add(50, u"Producer", clBlue);
    series1->Add(50, u"Egyéb", clRed);
    // The slices are added while the window is already shown, so the chart is told to paint itself
    // again before the picture is taken.
    chart1->Repaint();
    TScreenshot shot = Grab(f);
    // Two halves: as much blue as red.
    const double blue = shot.ColorShare(Rect(0, 0, 300, 200), clBlue, 8);
    const double red = shot.ColorShare(Rect(0, 0, 300, 200), clRed, 8);
    EXPECT_GT(blue, 0.02);
    // Both shares are taken over the same rectangle, so their quotient compares the areas
    // directly; equal values of 50 may differ by a fifth once drawn.
    EXPECT_NEAR(blue / red, 1.0, 0.2);
    EXPECT_EQ(shot.Peer(u"Chart1")->Class, "TChart");
    f.SetModalResult(mrOk);
  });
  form->ShowModal();
}

}  // namespace
}  // namespace ui::qt
