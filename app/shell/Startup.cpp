// Startup: the splash window and the creation of the application's objects.
#include "app/shell/Startup.h"

#include <atomic>
#include <csignal>

#include "app/base/DataModule.h"
#include "app/export/ExportClasses.h"
#include "app/films/FilmsClasses.h"
#include "app/lending/LendingClasses.h"
#include "app/masterdata/MasterDataClasses.h"
#include "app/reports/ReportClasses.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ShellClasses.h"
#include "app/statistics/StatisticsClasses.h"

#include "components/DozDatabase.h"
#include "components/external/ExternalTableFactory.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"

namespace shell {
using namespace appbase;
namespace {
// Runs the program from engine start to engine stop. RunProgram starts the engine, has
// CreateApplicationObjects build everything listed by CreationOrder behind the splash window,
// enters the message loop and then takes all of it down in the opposite order. The application's
// objects live strictly inside the engine's lifetime, because releasing them closes the tables. A
// termination signal only sets a flag, which a timer and RunProgram itself read.
constexpr ui::TColor clSkyBlue = 0xF0CAA6;
constexpr ui::TColor clMoneyGreen = 0xC0DCC0;

// Both ends are included: 5 to 9 adds five names, and equal ends add one.
void AddRange(std::vector<String>& order, const char16_t* kind, int from, int to) {
  for (int no = from; no <= to; ++no) order.push_back(String(kind) + rtl::FromUtf8(std::to_string(no)));
}

std::vector<String> BuildOrder() {
  std::vector<String> o;
  const char16_t* F = u"TForm";
  const char16_t* Q = u"TQuickReport";
  AddRange(o, F, 1, 1);
  AddRange(o, F, 900, 900);
  AddRange(o, F, 247, 248);
  AddRange(o, F, 5, 9);
  AddRange(o, F, 148, 148);
  o.push_back(u"TDataModule2");
  AddRange(o, F, 3, 4);
  AddRange(o, F, 10, 39);
  AddRange(o, Q, 40, 40);
  AddRange(o, F, 41, 48);
  AddRange(o, Q, 49, 49);
  AddRange(o, F, 50, 70);
  AddRange(o, F, 73, 91);
  AddRange(o, Q, 92, 92);
  AddRange(o, F, 93, 98);
  AddRange(o, Q, 99, 105);
  AddRange(o, F, 106, 106);
  AddRange(o, Q, 107, 107);
  AddRange(o, F, 108, 108);
  AddRange(o, Q, 109, 110);
  // After 113 and 118 a second report follows, and the extra increment skips its number: 113 adds
  // TForm113, TQuickReport114 and TQuickReport115, then the loop goes on at 116. The last pair is
  // 137 and 138.
  for (int no = 111; no <= 138; no += 2) {  // a window and its report layout, in turn
    AddRange(o, F, no, no);
    AddRange(o, Q, no + 1, no + 1);
    if (no == 113 || no == 118) {
      AddRange(o, Q, no + 2, no + 2);
      ++no;
    }
  }
  AddRange(o, Q, 139, 139);
  AddRange(o, F, 140, 142);
  AddRange(o, Q, 143, 145);
  AddRange(o, F, 146, 146);
  AddRange(o, Q, 147, 147);
  AddRange(o, Q, 149, 151);
  AddRange(o, F, 152, 165);
  AddRange(o, F, 168, 223);
  AddRange(o, Q, 224, 224);
  AddRange(o, F, 225, 227);
  AddRange(o, Q, 228, 228);
  AddRange(o, F, 229, 234);
  AddRange(o, Q, 235, 235);
  AddRange(o, F, 236, 236);
  AddRange(o, Q, 237, 237);
  AddRange(o, F, 238, 245);
  return o;
}
}  // namespace

TForm246::TForm246(rtl::TComponent* owner) : ui::TForm(owner) {
  SetName(u"Form246");
  BorderStyle = ui::bsNone;
  Position = ui::poScreenCenter;
  // The panels leave a margin of 4 all round: 4 + 273 + 4 is 281 across, and 4 + 89 + 4 + 28 + 4
  // is 129 down.
  SetClientWidth(281);
  SetClientHeight(129);
  SetColor(clSkyBlue);
  Panel1 = new ui::TPanel(this);
  Panel1->SetName(u"Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(4, 4, 273, 89);
  Panel1->SetColor(ui::clInfoBk);
  Image1 = new ui::TImage(this);
  Image1->SetName(u"Image1");
  Image1->SetParent(Panel1);
  Image1->SetBounds(8, 16, 57, 58);
  Image1->Center = true;
  const char16_t* texts[] = {u"Cinelda", u"Film nyilvántartó program", u"V2.0.1.0"};
  // Pointers to the members let the loop fill Label1 to Label3 itself; their tops come out at 10,
  // 36 and 62.
  ui::TLabel** labels[] = {&Label1, &Label2, &Label3};
  for (int i = 0; i < 3; ++i) {
    *labels[i] = new ui::TLabel(this);
    (*labels[i])->SetName(u"Label" + rtl::FromUtf8(std::to_string(i + 1)));
    (*labels[i])->SetParent(Panel1);
    (*labels[i])->SetCaption(texts[i]);
    (*labels[i])->SetBounds(72, 10 + 26 * i, 196, 22);
    (*labels[i])->Alignment = data::taCenter;
  }
  Label1->SetFont({.Name = u"Arial", .Height = -19, .Color = ui::clBlue, .Bold = true});
  Label2->SetFont({.Name = u"Arial", .Height = -13, .Color = ui::clNavy});
  Panel2 = new ui::TPanel(this);
  Panel2->SetName(u"Panel2");
  Panel2->SetParent(this);
  Panel2->SetBounds(4, 97, 273, 28);
  Panel2->SetColor(clMoneyGreen);
  ProgressBar1 = new ui::TProgressBar(this);
  ProgressBar1->SetName(u"ProgressBar1");
  ProgressBar1->SetParent(Panel2);
  ProgressBar1->SetBounds(6, 6, 261, 16);
  ProgressBar1->SetMin(0);
  // One less than the 244 names in CreationOrder, since the first object does not step the bar.
  // Change it together with the list.
  ProgressBar1->SetMax(243);
  ProgressBar1->Step = 1;
  Timer1 = new ui::TTimer(this);
  Timer1->SetName(u"Timer1");
  Timer1->SetInterval(5000);
  Timer1->OnTimer = [this](rtl::TComponent* s) { Timer1Timer(s); };
  Timer1->SetEnabled(true);
}

const std::vector<String>& CreationOrder() {
  // Built at the first call and kept, so the reference stays valid for callers.
  static const std::vector<String> order = BuildOrder();
  return order;
}

void CreateApplicationObjects(const std::function<void(const String& className)>& created) {
  // The unique_ptr frees the splash on return and also when an exception leaves the loop.
  auto splash = std::make_unique<TForm246>(ui::Application);
  // Returns once the timer has closed the window. The splash is then shown again without blocking,
  // so that it stays visible during the creation, and Repaint draws it before the loop, which
  // handles no messages itself, takes over.
  splash->ShowModal();
  splash->Show();
  splash->Repaint();
  bool first = true;
  for (const String& name : CreationOrder()) {
    // These two are created into their own variables, Form1 and DataModule2; the other names are
    // looked up in the class tables.
    if (name == u"TForm1") {
      ui::Application->CreateForm(Form1);
    } else if (name == u"TDataModule2") {
      ui::Application->CreateForm(DataModule2);
    } else if (!MakeFromTables({shell::ShellClasses(), films::FilmsClasses(), masterdata::MasterDataClasses(),
                                lending::LendingClasses(), statistics::StatisticsClasses(), exporting::ExportClasses(),
                                reports::ReportClasses()},
                               name, ui::Application)) {
      // A name that no table knows ends the start here, so an entry added to BuildOrder also needs
      // its class in one of the tables.
      throw rtl::EInvalidOperation(u"No window or report layout of the class " + name);
    }
    if (!first) splash->ProgressBar1->StepIt();
    first = false;
    if (created) created(name);
  }
  splash->Close();
}

namespace {
std::atomic<bool> gTerminateRequested{false};
// A signal handler may do very little, so it only sets the flag; the timer in RunProgram calls
// Terminate from ordinary code.
extern "C" void OnTerminateSignal(int) { gTerminateRequested = true; }
}  // namespace

void StartEngine() {
  // The steps and the external tables are registered first, so that they are in place when
  // EngineStartup runs.
  doz::RegisterHandleInterfaceSteps();
  components::RegisterComponentsStartupStep();
  components::external::InstallExternalTables();
  doz::EngineStartup();
}

void StopEngine() {
  // The engine shuts down while its steps are still registered; only then are they taken away.
  doz::EngineShutdown();
  components::external::RemoveExternalTables();
  doz::UnregisterUpperStartupStep(doz::TDozUpperStartupStep::DatabaseList);
  doz::UnregisterUpperStartupStep(doz::TDozUpperStartupStep::CursorHandles);
  doz::UnregisterUpperStartupStep(doz::TDozUpperStartupStep::HandleInterface);
}

int RunProgram() {
  StartEngine();
  ui::Application->Title = u"Cinelda";
  // SIGTERM ends the run as the end-of-program command does after Yes: the message loop stops
  // and the release of the data module closes the tables.
  gTerminateRequested = false;
  std::signal(SIGTERM, OnTerminateSignal);
  // Without an owner the timer is not among the application's objects; it lives on this stack
  // frame and looks at the flag ten times a second.
  ui::TTimer terminateWatch(nullptr);
  terminateWatch.SetInterval(100);
  terminateWatch.OnTimer = [](rtl::TComponent*) {
    if (gTerminateRequested) ui::Application->Terminate();
  };
  terminateWatch.SetEnabled(true);
  try {
    CreateApplicationObjects();
    // A signal that came during the creation is caught here, and the message loop is not entered
    // at all.
    if (!gTerminateRequested) ui::Application->Run();
  } catch (...) {
    // An error from the creation or the loop is reported, and the shutdown below still takes
    // place.
    ui::Application->HandleException(std::current_exception());
  }
  terminateWatch.SetEnabled(false);
  // Releases the application's objects, which needs the engine still running, so it comes before
  // StopEngine.
  ui::Application->Reset();
  StopEngine();
  return 0;
}

}  // namespace shell
