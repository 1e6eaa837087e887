// The front end's demo: a window holding every control kind, shown through the real platform
// service; its "Tárol" button previews the simple film list of 12 records. With --auto the
// demo drives itself: it clicks the button, turns the preview to its next page, checks that
// page 2 shows, closes the preview and the window, and ends with status 0 (1 on a failure).
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "platform/report/tests/ReportLayout.h"
#include "platform/ui/qt/QtFrontEnd.h"
#include "platform/ui/qt/QtInternal.h"
#include "platform/ui/qt/tests/DemoWindow.h"

namespace {

bool gFailed = false;

void Check(bool condition, const char* what) {
  std::fprintf(stderr, "%s: %s\n", condition ? "ok" : "FAILED", what);
  if (!condition) gFailed = true;
}

template <class T>
T* Find(QWidget* parent, const char* name) {
  return parent ? parent->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}

// Steps through the preview once it shows: next page, check, close.
void DrivePreview() {
  QTimer::singleShot(0, [] {
    QWidget* preview = QApplication::activeModalWidget();
    Check(preview && preview->objectName() == QStringLiteral("ReportPreview"), "the preview is shown");
    auto* page = Find<QLabel>(preview, "PreviewPage");
    Check(page && page->text() == QStringLiteral("1. oldal / 3"), "the preview starts on page 1 of 3");
    if (auto* next = Find<QAbstractButton>(preview, "PreviewNext")) next->click();
    Check(page && page->text() == QStringLiteral("2. oldal / 3"), "its next page shows page 2");
    if (auto* close = Find<QAbstractButton>(preview, "PreviewClose")) close->click();
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool automatic = argc > 1 && std::strcmp(argv[1], "--auto") == 0;
  ui::qt::EnsureApplication();
  ui::qt::TQtPlatform platform;
  rtl::TComponent owner;
  auto* numbers = new data::doubles::TMemoryDataSet(&owner);
  data::doubles::FillNumbers(*numbers, 5);
  auto* films = new data::doubles::TMemoryDataSet(&owner);
  report::testing::FillFilms(*films, 12);
  report::TQuickRep* list = report::testing::MakeList(&owner, films, report::ruPixels, 51, 187, 40).Report;
  ui::qt::TDemoWindow* window = ui::qt::MakeDemoWindow(&owner, numbers);
  int previews = 0;
  window->Button1->OnClick = [&](rtl::TComponent*) {
    if (automatic) DrivePreview();
    list->Preview();
    ++previews;
  };
  if (automatic)
    QTimer::singleShot(0, [&] {
      ui::qt::TQtPeer* form = ui::qt::QtPeerOf(*window->Form);
      Check(form && form->Widget()->isVisible(), "the window is shown");
      ui::qt::TScreenshot shot = ui::qt::Grab(*window->Form);
      Check(!shot.IsFlat() && shot.Width() == 640, "the window is drawn");
      if (auto* button = static_cast<QAbstractButton*>(ui::qt::QtPeerOf(*window->Button1)->Widget())) button->click();
      QCoreApplication::processEvents();  // the click reaches the model as a posted event
      Check(previews == 1, "the button previewed the list");
      window->Form->Close();
    });
  ui::TModalResult result = window->Form->ShowModal();
  std::fprintf(stderr, "closed with modal result %d\n", result);
  return gFailed ? 1 : 0;
}
