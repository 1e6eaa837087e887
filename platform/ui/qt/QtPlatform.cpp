// QtPlatform: the platform service of the running program: loops, boxes, dialogs, timers, the
// cursor and the report preview, on Qt.
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <cerrno>
#include <exception>
#include <map>

#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"

namespace ui::qt {

// Builds the QApplication that the widgets, fonts and printer here depend on. If the process
// already has one, the early return leaves that application, its locale and its translators
// untouched, so repeated calls are harmless.
void EnsureApplication(bool offscreen) {
  if (QApplication::instance()) return;
  // Qt reads QT_QPA_PLATFORM while the QApplication is being built, so the variable has to be set
  // before that. A value already in the environment wins over the offscreen request.
  if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps referring to argc and argv for its whole life, so both are static; locals
  // would dangle once this function returned.
  static int argc = 1;
  static char* argv[] = {program_invocation_short_name, nullptr};  // named after the program until it has a title
  static QApplication* application = new QApplication(argc, argv);  // lives as long as the process
  (void)application;
  // The program is Hungarian, and so are Qt's own dialogs and buttons (the file dialogs' titles,
  // buttons and columns, the colour and printer dialogs) when Qt's translations are installed.
  const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
  QLocale::setDefault(hungarian);
  // installTranslator takes no ownership, so the translator is static as well. If the load fails,
  // nothing is installed and Qt's texts stay in their built-in English.
  static QTranslator qtTexts;
  if (qtTexts.load(hungarian, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtTexts);
}

namespace {

// The application's name is the program's title once it has one: the name Qt gives a window
// without a title of its own. (Not the display name, which X11 would append to every title.)
void FollowApplicationTitle() {
  // The title is read afresh on each call, ahead of a new peer, box or dialog, so a title set or
  // changed later takes effect with the next of these.
  const QString title = ToQString(Application->Title);
  if (!title.isEmpty() && QCoreApplication::applicationName() != title) QCoreApplication::setApplicationName(title);
}

// Runs a box or dialog's own loop; the program's end (Application->Terminate, from SIGTERM)
// closes it as its Cancel would, so that no box keeps the program alive.
int ExecUntilTerminated(QDialog& dialog) {
  // The timer ticks inside the dialog's own nested loop, where the callers' loops cannot test for
  // termination. As a local it stops when this function returns.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &dialog, [&dialog] {
    if (Application->Terminated()) dialog.reject();
  });
  watch.start(100);
  // Once the program is ending the dialog is not shown at all. Callers see an ordinary cancel and
  // must leave their results unchanged.
  if (Application->Terminated()) return QDialog::Rejected;
  const int result = dialog.exec();
  ActivateAfterClose();
  return result;
}

// How wide a window must be for a window manager's title bar to show its whole caption: the
// caption in the title's bold font, and room for the title bar's icon and three buttons.
constexpr int kTitleBarRoom = 120;
// A caption 200 pixels wide in the bold title font asks for 200 + 120 = 320 pixels. If no font is
// registered for that widget class, Qt hands back the application's default font.
int CaptionRoom(const QString& caption) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarRoom;
}

// A message box sizes itself to its text; a strut as wide as its caption needs keeps it from
// being narrower (a short text under a long caption showed "Szűrő ...lítása:").
void KeepCaptionWhole(QMessageBox& box) {
  // The width comes from the box's own title, so the title must be set before this call. The strut
  // has no height and spans the columns of a new last row; the layout owns it.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(CaptionRoom(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// The printer the printer set-up dialog chose; the preview prints on it.
QPrinter& ChosenPrinter() {
  // Built on first use, because a QPrinter needs the application to exist. The set-up dialog and
  // the preview's print dialog share this object, so what is chosen in one is still set in the
  // other.
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

// One page of a report, drawn at a fixed zoom.
class TPageView : public QWidget {
 public:
  // Keeps a reference, so the document must outlive the widget; ShowPreview meets this by blocking
  // until its dialog closes. At 96 dpi an A4 page of 210 x 297 mm becomes 793 x 1122 pixels,
  // fractions dropped.
  TPageView(const report::TReportDocument& document) : FDocument(document) {
    setFixedSize(static_cast<int>(document.PageWidth * kZoom / report::kUnitsPerMm),
                 static_cast<int>(document.PageHeight * kZoom / report::kUnitsPerMm));
  }
  // Zero-based index of the page to draw. Setting it repaints nothing by itself: the caller has to
  // call update() afterwards.
  int Page = 0;
  static constexpr double kZoom = 96 / 25.4;  // pixels per millimetre: 100 %

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // A document without pages shows a blank sheet. Without this test PaintPage would throw from
    // its checked page lookup, inside a Qt paint event.
    if (Page < static_cast<int>(FDocument.Pages.size())) PaintPage(painter, FDocument, Page, kZoom);
  }

 private:
  const report::TReportDocument& FDocument;
};

// Sends the pages to the printer in order through the same PaintPage the preview uses, so the two
// differ in scale only. Throws EInOutError if the printer cannot be started.
void PrintDocument(const report::TReportDocument& document, QPrinter& printer) {
  // Puts the origin at the corner of the paper instead of the printable area, since item positions
  // are measured from the page's edge. This and the page size are set before the painter begins.
  printer.setFullPage(true);
  printer.setPageSize(QPageSize(QSizeF(document.PageWidth / double(report::kUnitsPerMm),
                                       document.PageHeight / double(report::kUnitsPerMm)),
                                QPageSize::Millimeter));
  QPainter painter;
  if (!painter.begin(&printer)) throw rtl::EInOutError(u"The printer could not be opened");
  // The scale follows the printer's resolution: 600 dpi gives 600 / 25.4 = 23.6 pixels per
  // millimetre.
  const double pixelsPerMm = printer.resolution() / 25.4;
  for (size_t p = 0; p < document.Pages.size(); ++p) {
    // begin() has already opened the first sheet, so a new page is asked for only from the second
    // one on.
    if (p > 0) printer.newPage();
    PaintPage(painter, document, static_cast<int>(p), pixelsPerMm);
  }
}

// Shows the report in a modal dialog and returns when it closes. The handlers capture locals by
// reference, which holds because the dialog's loop runs inside this function.
void ShowPreview(const report::TReportDocument& document) {
  QDialog dialog(OwnerWindow());
  dialog.setObjectName(QStringLiteral("ReportPreview"));
  dialog.setWindowTitle(ToQString(document.Title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* bar = new QHBoxLayout;
  auto button = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, &dialog);
    b->setObjectName(QString::fromUtf8(name));
    bar->addWidget(b);
    return b;
  };
  QPushButton* first = button("PreviewFirst", QStringLiteral("|<"));
  QPushButton* prior = button("PreviewPrior", QStringLiteral("<"));
  QPushButton* next = button("PreviewNext", QStringLiteral(">"));
  QPushButton* last = button("PreviewLast", QStringLiteral(">|"));
  auto* pageLabel = new QLabel(&dialog);
  pageLabel->setObjectName(QStringLiteral("PreviewPage"));
  bar->addWidget(pageLabel);
  bar->addStretch();
  QPushButton* print = button("PreviewPrint", QString::fromUtf8("Nyomtatás"));
  QPushButton* close = button("PreviewClose", QString::fromUtf8("Bezárás"));
  layout->addLayout(bar);
  auto* scroll = new QScrollArea(&dialog);
  auto* view = new TPageView(document);
  // The scroll area takes ownership of the view, and the dialog owns the scroll area.
  scroll->setWidget(view);
  scroll->setAlignment(Qt::AlignHCenter);
  layout->addWidget(scroll);
  const int count = static_cast<int>(document.Pages.size());
  // The single place that changes the page: it sets the index, the label and the four buttons,
  // then repaints. Handlers may pass a page out of range and rely on the clamp here.
  auto show = [&](int page) {
    // With 5 pages, a request for page 7 becomes index 4, labelled 5. The inner max keeps the
    // upper bound at 0 for an empty document, as std::clamp requires a low bound not above the
    // high one.
    view->Page = std::clamp(page, 0, std::max(0, count - 1));
    pageLabel->setText(QString::fromUtf8("%1. oldal / %2").arg(view->Page + 1).arg(count));
    prior->setEnabled(view->Page > 0);
    first->setEnabled(view->Page > 0);
    next->setEnabled(view->Page + 1 < count);
    last->setEnabled(view->Page + 1 < count);
    view->update();
  };
  QObject::connect(first, &QPushButton::clicked, [&] { show(0); });
  QObject::connect(prior, &QPushButton::clicked, [&] { show(view->Page - 1); });
  QObject::connect(next, &QPushButton::clicked, [&] { show(view->Page + 1); });
  QObject::connect(last, &QPushButton::clicked, [&] { show(count - 1); });
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(print, &QPushButton::clicked, [&] {
    QPrintDialog printDialog(&ChosenPrinter(), &dialog);
    if (ExecUntilTerminated(printDialog) != QDialog::Accepted) return;
    // A printing error is reported here over the preview, which stays open; an exception must not
    // travel out of a slot through Qt's event loop.
    try {
      PrintDocument(document, ChosenPrinter());
    } catch (const rtl::Exception& error) {
      QMessageBox::critical(&dialog, dialog.windowTitle(), QString::fromUtf8(error.what()));
    }
  });
  // Sets the label and button states for the first page before the dialog appears.
  show(0);
  dialog.resize(view->width() + 90, 760);
  ExecUntilTerminated(dialog);
}

}  // namespace

// What the platform must undo when it goes: the services it replaced, the running timers and the
// cursor override.
struct TQtPlatform::TState {
  TPlatformService* PreviousPlatform = nullptr;
  report::TReportViewer* PreviousViewer = nullptr;
  // Keyed by the TTimer's address, with an entry for a timer that is running. The tick handler
  // holds a reference to the TTimer, so its entry must be gone before the TTimer is destroyed.
  std::map<TTimer*, std::unique_ptr<QTimer>> Timers;
  // True while one cursor of ours lies on Qt's override stack, so that it is popped exactly once.
  bool CursorOverridden = false;
};

// The application is made first, before this object is reachable as platform and report viewer.
// The services it displaces are kept for the destructor to put back.
TQtPlatform::TQtPlatform() : FState(std::make_unique<TState>()) {
  EnsureApplication();
  FState->PreviousPlatform = InstallPlatform(this);
  FState->PreviousViewer = report::InstallReportViewer(this);
}

// Timers go first, so none can tick while the services are being swapped back. Nested platforms
// must be destroyed in reverse order of creation, as each reinstalls the one it found.
TQtPlatform::~TQtPlatform() {
  FState->Timers.clear();
  if (FState->CursorOverridden) QApplication::restoreOverrideCursor();
  report::InstallReportViewer(FState->PreviousViewer);
  InstallPlatform(FState->PreviousPlatform);
}

std::unique_ptr<TPeer> TQtPlatform::CreatePeer(TUiComponent& component) {
  FollowApplicationTitle();
  return QtPeerFactory(component);
}

// Termination ends the loop too, with ModalResult possibly still mrNone, so a caller cannot take a
// set result for granted.
void TQtPlatform::RunModal(TCustomForm& form) {
  RunLoopUntil([&] { return form.ModalResult() != mrNone || Application->Terminated(); });
}

// Hiding the main form ends the loop just as terminating the application does.
void TQtPlatform::RunMessageLoop(TCustomForm& mainForm) {
  RunLoopUntil([&] { return Application->Terminated() || !mainForm.Visible(); });
}

void TQtPlatform::ProcessMessages() { QCoreApplication::processEvents(); }

// Translates Windows-style flags into a Qt box: the low four bits pick the buttons, the next four
// the icon, and MB_DEFBUTTON2 the default button. Returns the ID of the chosen button.
int TQtPlatform::MessageBox(const String& text, const String& caption, unsigned flags) {
  FollowApplicationTitle();
  QMessageBox box(OwnerWindow());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowTitle(ToQString(caption));
  box.setText(ToQString(text));
  KeepCaptionWhole(box);
  // The icon field is compared whole, not bit by bit: Windows' warning value 0x30 contains the
  // bits of both error (0x10) and question (0x20).
  switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  std::map<QAbstractButton*, int> answers;
  // Buttons in the order they were added. The map is sorted by pointer and Qt arranges buttons by
  // role, so neither can tell which one is second.
  std::vector<QAbstractButton*> order;
  auto add = [&](const char* text, QMessageBox::ButtonRole role, int answer) {
    QAbstractButton* button = box.addButton(QString::fromUtf8(text), role);
    answers[button] = answer;
    order.push_back(button);
    return button;
  };
  // Stays null for MB_YESNO, which has no cancelling answer among its buttons.
  QAbstractButton* escape = nullptr;
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      add("OK", QMessageBox::AcceptRole, IDOK);
      escape = add("Mégse", QMessageBox::RejectRole, IDCANCEL);
      break;
    case MB_ABORTRETRYIGNORE:
      escape = add("Megszakítás", QMessageBox::RejectRole, IDABORT);
      add("Ismét", QMessageBox::AcceptRole, IDRETRY);
      add("Kihagyás", QMessageBox::AcceptRole, IDIGNORE);
      break;
    case MB_YESNOCANCEL:
      add("Igen", QMessageBox::YesRole, IDYES);
      add("Nem", QMessageBox::NoRole, IDNO);
      escape = add("Mégse", QMessageBox::RejectRole, IDCANCEL);
      break;
    case MB_YESNO:
      add("Igen", QMessageBox::YesRole, IDYES);
      add("Nem", QMessageBox::NoRole, IDNO);
      break;
    case MB_RETRYCANCEL:
      add("Ismét", QMessageBox::AcceptRole, IDRETRY);
      escape = add("Mégse", QMessageBox::RejectRole, IDCANCEL);
      break;
    default:
      escape = add("OK", QMessageBox::AcceptRole, IDOK);
      break;
  }
  if (escape) box.setEscapeButton(escape);
  // MB_YESNO with MB_DEFBUTTON2 makes "Nem" the default. The size test covers a box with a single
  // button, where index 1 does not exist.
  const size_t preferred = (flags & MB_DEFBUTTON2) ? 1 : 0;
  if (preferred < order.size()) box.setDefaultButton(static_cast<QPushButton*>(order[preferred]));
  ExecUntilTerminated(box);
  // A box closed without a button (its window closed) answers like its escape button.
  auto chosen = answers.find(box.clickedButton());
  // Without a clicked button or an escape button, as when termination closes an MB_YESNO box, the
  // answer is IDCANCEL. Callers should therefore test for IDYES and not assume that IDNO is the
  // sole alternative.
  return chosen != answers.end() ? chosen->second : escape ? answers[escape] : IDCANCEL;
}

// The text in value is the starting entry. It is overwritten on OK alone, so after a cancel or
// termination the caller still has the old text.
bool TQtPlatform::InputQuery(const String& caption, const String& prompt, String& value) {
  FollowApplicationTitle();
  QInputDialog dialog(OwnerWindow());
  dialog.setObjectName(QStringLiteral("InputQuery"));
  dialog.setWindowTitle(ToQString(caption));
  dialog.setMinimumWidth(CaptionRoom(dialog.windowTitle()));
  dialog.setLabelText(ToQString(prompt));
  dialog.setTextValue(ToQString(value));
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QString::fromUtf8("Mégse"));
  if (ExecUntilTerminated(dialog) != QDialog::Accepted) return false;
  value = FromQString(dialog.textValue());
  return true;
}

// Finds the kind of dialog by dynamic_cast, runs its Qt counterpart and copies the choice back
// after acceptance. Returning false leaves the dialog's fields as they were.
bool TQtPlatform::ExecuteDialog(TCommonDialog& dialog) {
  FollowApplicationTitle();
  if (auto* open = dynamic_cast<TOpenDialog*>(&dialog)) {
    // A save dialog is also a TOpenDialog, so it arrives in this branch and needs a second cast to
    // be told apart.
    const bool save = dynamic_cast<TSaveDialog*>(open) != nullptr;
    QFileDialog files(OwnerWindow());
    files.setObjectName(QStringLiteral("FileDialog"));
    files.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    files.setFileMode(save ? QFileDialog::AnyFile
                           : open->HasOption(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                 : QFileDialog::ExistingFile);
    // A dialog without a title of its own keeps Qt's ("Megnyitás", "Mentés másként").
    if (!open->Title.empty()) files.setWindowTitle(ToQString(open->Title));
    if (!open->HasOption(ofOverwritePrompt)) files.setOption(QFileDialog::DontConfirmOverwrite);
    if (!open->InitialDir.empty()) files.setDirectory(ToQString(open->InitialDir));
    if (!open->DefaultExt.empty()) files.setDefaultSuffix(ToQString(open->DefaultExt));
    // "description|pattern" pairs become "description (mask mask)" name filters.
    QStringList filters;
    // Qt separates masks by spaces, Windows by semicolons: "Text" with "*.txt;*.csv" becomes "Text
    // (*.txt *.csv)".
    for (const TOpenDialog::FilterItem& item : open->FilterItems())
      filters << ToQString(item.Description) + QStringLiteral(" (") +
                     ToQString(item.Pattern).replace(QLatin1Char(';'), QLatin1Char(' ')) + QStringLiteral(")");
    if (!filters.isEmpty()) {
      files.setNameFilters(filters);
      // FilterIndex counts from 1, so 2 selects filters[1]. A value out of range leaves Qt's own
      // initial choice.
      if (open->FilterIndex >= 1 && open->FilterIndex <= filters.size()) files.selectNameFilter(filters[open->FilterIndex - 1]);
    }
    if (!open->FileName.empty()) files.selectFile(ToQString(open->FileName));
    if (ExecUntilTerminated(files) != QDialog::Accepted || files.selectedFiles().isEmpty()) return false;
    open->Files.Clear();
    for (const QString& file : files.selectedFiles()) open->Files.Add(FromQString(file));
    open->FileName = FromQString(files.selectedFiles().front());
    // Turns the position back into a 1-based index. If the selected filter is not in the list,
    // indexOf gives -1 and FilterIndex keeps its value.
    if (int index = static_cast<int>(filters.indexOf(files.selectedNameFilter())); index >= 0) open->FilterIndex = index + 1;
    return true;
  }
  if (auto* colours = dynamic_cast<TColorDialog*>(&dialog)) {
    QColorDialog picker(ToQColor(colours->Color), OwnerWindow());
    picker.setObjectName(QStringLiteral("ColorDialog"));
    if (!colours->Title.empty()) picker.setWindowTitle(ToQString(colours->Title));
    if (ExecUntilTerminated(picker) != QDialog::Accepted) return false;
    const QColor chosen = picker.selectedColor();
    if (!chosen.isValid()) return false;
    // The result is stored as plain red, green and blue, even if Color held a system colour
    // before.
    colours->Color = RGB(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                         static_cast<uint8_t>(chosen.blue()));
    return true;
  }
  if (auto* setup = dynamic_cast<TPrinterSetupDialog*>(&dialog)) {
    QPrintDialog printDialog(&ChosenPrinter(), OwnerWindow());
    if (!setup->Title.empty()) printDialog.setWindowTitle(ToQString(setup->Title));
    if (ExecUntilTerminated(printDialog) != QDialog::Accepted) return false;
    setup->PrinterName = FromQString(ChosenPrinter().printerName());
    setup->Landscape = ChosenPrinter().pageLayout().orientation() == QPageLayout::Landscape;
    setup->Copies = ChosenPrinter().copyCount();
    return true;
  }
  throw rtl::EInvalidOperation(u"No dialog to show \"" + dialog.Name() + u"\"");
}

// Brings the Qt timer in line with the TTimer's state: disabled or without a positive interval it
// is destroyed, otherwise it is created if needed and started.
void TQtPlatform::TimerChanged(TTimer& timer) {
  auto it = FState->Timers.find(&timer);
  if (!timer.Enabled() || timer.Interval() <= 0) {
    if (it != FState->Timers.end()) FState->Timers.erase(it);
    return;
  }
  if (it == FState->Timers.end()) {
    auto qtimer = std::make_unique<QTimer>();
    // The connection belongs to the QTimer, so erasing the map entry also ends the calls into the
    // captured TTimer.
    QObject::connect(qtimer.get(), &QTimer::timeout, [&timer] {
      // Exceptions from the program's handler go to the application's handler, because they must
      // not pass through Qt's event loop.
      try {
        timer.Timer();
      } catch (...) {
        Application->HandleException(std::current_exception());
      }
    });
    it = FState->Timers.emplace(&timer, std::move(qtimer)).first;
  }
  // Starting a QTimer that is already running restarts its countdown, so a change of interval
  // counts from now.
  it->second->start(timer.Interval());
}

// Keeps at most one override on Qt's stack. Hourglass, then cross, then default means set, change,
// restore; pushing twice would leave the hourglass behind after the single restore.
void TQtPlatform::CursorChanged(TCursor cursor) {
  if (cursor == crDefault) {
    if (FState->CursorOverridden) QApplication::restoreOverrideCursor();
    FState->CursorOverridden = false;
    return;
  }
  // Cursors without a counterpart in this list are shown as the arrow.
  QCursor shape(cursor == crHourGlass ? Qt::WaitCursor
                : cursor == crHandPoint ? Qt::PointingHandCursor
                : cursor == crIBeam     ? Qt::IBeamCursor
                : cursor == crCross     ? Qt::CrossCursor
                                        : Qt::ArrowCursor);
  if (FState->CursorOverridden)
    QApplication::changeOverrideCursor(shape);
  else
    QApplication::setOverrideCursor(shape);
  FState->CursorOverridden = true;
}

void TQtPlatform::Preview(const report::TReportDocument& document) { ShowPreview(document); }

String TQtPlatform::ClipboardText() { return FromQString(QGuiApplication::clipboard()->text()); }

void TQtPlatform::SetClipboardText(const String& text) { QGuiApplication::clipboard()->setText(ToQString(text)); }

}  // namespace ui::qt
