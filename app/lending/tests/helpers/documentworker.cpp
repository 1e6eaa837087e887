// documentworker: one document of the program that spans tables (or files) saved in a process
// of its own, for the kill test (DocumentKillTest.cpp). Arguments: the database directory, the
// document's name and the step after which the worker kills itself with SIGKILL (0: none; a step
// is a post or a delete of a table component). Before that kill it rests 200 ms: the engine
// gives a table's write lock back, and writes what was changed under it outside a transaction,
// some time after its last use (10 to 15 ms when nothing else reads the table), so the kill
// finds the tables as any slower moment between two steps of a save (a repaint, a busy machine)
// leaves them. Opens the application's tables in the directory
// as the program does, makes the document's window and prints "ready"; at the next line on its
// standard input it saves the document through the window as a person would (questions answered
// as scripted), prints "done <steps>" and ends. Anything that goes wrong is printed as a line
// "error: ...". The documents:
//   Lend            lends F03 to Kiss Anna on 2015.03.01, no sheet
//   Return          takes F02 back on 2015.03.01, no sheet
//   Dispose         the disposal run: value <= 100 or an open lending of >= 30 days, 2015.03.01
//   DeleteDisposed  deletes the disposed films with the lendings the runs closed
//   Withdraw        withdraws the disposal flags, reopening the lendings the runs closed
//   InvoiceStore    stores Videoland/S-1 again with the working tables' items and link
//   InvoiceDelete   deletes Videoland/S-1
//   FilmDelete      deletes P1 (picture and description) in the film delete window
//   PersonDelete    deletes Nagy Béla in the person delete window
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "app/base/DataModule.h"
#include "app/films/FilmEditWindows.h"
#include "app/lending/DisposalAftercare.h"
#include "app/lending/DisposalRun.h"
#include "app/lending/InvoiceStore.h"
#include "app/lending/LendingWindows.h"
#include "app/masterdata/MasterDataClasses.h"
#include "app/masterdata/RegistryEditWindows.h"
#include "components/DozDatabase.h"
#include "engine/session/DozEngine.h"
#include "engine/session/DozInterface.h"
#include "platform/runtime/DateTime.h"
#include "platform/ui/TestDriver.h"

namespace {
using appbase::DataModule2;
using components::TDozTable;
using rtl::String;
using ui::TTestPlatform;

int gSteps = 0;
int gKillStep = 0;

void Say(const std::string& line) { std::cout << line << std::endl; }

// Counts every post and delete of the data module's tables; the chosen one kills the process.
void CountSteps() {
  auto step = [] {
    if (++gSteps != gKillStep) return;
    usleep(200000);
    kill(getpid(), SIGKILL);
  };
  for (TDozTable* table : DataModule2->Tables()) {
    for (data::TDataSetNotifyEvent* event : {&table->AfterPost, &table->AfterDelete}) {
      data::TDataSetNotifyEvent before = *event;
      *event = [before, step](data::TDataSet* d) {
        if (before) before(d);
        step();
      };
    }
  }
}

void Locate(TDozTable& table, const char16_t* index, const String& key) {
  table.SetIndexName(index);
  if (!table.FindKey({data::Variant(key)})) throw rtl::Exception(u"not found: " + key);
}

// The window of the document, made before "ready"; the work done after the go.
struct TDocument {
  std::function<void()> Run;
};

TDocument Lend(TTestPlatform& driver) {
  auto* form = new lending::TForm48(ui::Application);
  return {[&driver, form] {
    driver.OnWindow(u"Form48", [&driver, form](ui::TCustomForm& f) {
      TTestPlatform::Type(*form->Edit1, u"F03");
      TTestPlatform::Click(*form->BitBtn3);
      const auto items = form->DBLookupComboBox1->Items();
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Text == u"Kiss Anna") form->DBLookupComboBox1->UserSelect(static_cast<int>(i));
      TTestPlatform::Type(*form->MaskEdit1, u"20150301");
      driver.AnswerBox(ui::IDNO);
      TTestPlatform::Click(*form->BitBtn2);
      f.Close();
    });
    form->ShowModal();
  }};
}

TDocument Return(TTestPlatform& driver) {
  auto* form = new lending::TForm51(ui::Application);
  return {[&driver, form] {
    driver.OnWindow(u"Form51", [&driver, form](ui::TCustomForm& f) {
      TTestPlatform::Type(*form->Edit1, u"F02");
      TTestPlatform::Click(*form->BitBtn3);
      TTestPlatform::Type(*form->MaskEdit1, u"20150301");
      driver.AnswerBox(ui::IDNO);
      TTestPlatform::Click(*form->BitBtn2);
      f.Close();
    });
    form->ShowModal();
  }};
}

TDocument Dispose(TTestPlatform& driver) {
  auto* form = new lending::TForm223(ui::Application);
  form->Clock = [] { return rtl::EncodeDate(2015, 3, 1) + rtl::EncodeTime(10, 20, 30, 0); };
  return {[&driver, form] {
    driver.OnWindow(u"Form223", [form](ui::TCustomForm&) {
      TTestPlatform::Click(*form->CheckBox1);
      form->ComboBox1->SetText(u"<=");
      form->MaskEdit1->SetText(u"100");
      TTestPlatform::Click(*form->CheckBox3);
      form->ComboBox4->SetText(u">=");
      form->MaskEdit2->SetText(u"30");
      TTestPlatform::Click(*form->BitBtn2);
      TTestPlatform::Click(*form->BitBtn1);
    });
    form->ShowModal();
  }};
}

template <class Form>
TDocument Aftercare(TTestPlatform& driver, const String& name) {
  auto* form = new Form(ui::Application);
  return {[&driver, form, name] {
    driver.OnWindow(name, [form](ui::TCustomForm&) {
      if (!form->CheckBox1->Checked()) TTestPlatform::Click(*form->CheckBox1);
      TTestPlatform::Click(*form->BitBtn2);
      TTestPlatform::Click(*form->BitBtn1);
    });
    form->ShowModal();
  }};
}

// The working tables hold the new items, as the test seeds them.
TDocument InvoiceStore() {
  return {[] {
    lending::TInvoiceHeader header;
    header.Key = {u"Videoland", u"S-1"};
    header.PaymentMethod = u"Átutalás";
    header.InvoiceDate = header.PerformanceDate = header.PaymentDeadline = lending::SEmptyDate;
    lending::StoreInvoice(header, header.Key);
  }};
}

TDocument InvoiceDelete() {
  DataModule2->tbl_Szamla->SetIndexName(u"SZLASZ");
  if (!DataModule2->tbl_Szamla->FindKey({data::Variant(String(u"S-1"))})) throw rtl::Exception(u"no invoice S-1");
  return {[] { lending::DeleteCurrentInvoice(); }};
}

TDocument FilmDelete(TTestPlatform& driver) {
  auto* form = new films::TForm47(ui::Application);
  Locate(*DataModule2->tbl_F_Data, u"CIM", u"P1");
  return {[&driver, form] {
    driver.OnWindow(u"Form47", [&driver, form](ui::TCustomForm&) {
      driver.AnswerBox(ui::IDYES);
      form->DBNavigator1->UserClickButton(ui::nbDelete);
      TTestPlatform::Click(*form->BitBtn1);
    });
    form->ShowModal();
  }};
}

TDocument PersonDelete(TTestPlatform& driver) {
  auto* form = dynamic_cast<masterdata::TRegistryDeleteWindow*>(
      appbase::MakeFromTables({masterdata::MasterDataClasses()}, u"TForm33", ui::Application));
  Locate(*DataModule2->tbl_KOSZ_torzs, u"NEV", u"Nagy Béla");
  return {[&driver, form] {
    driver.OnWindow(u"Form33", [&driver, form](ui::TCustomForm&) {
      driver.AnswerBox(ui::IDYES);
      form->DBNavigator1->UserClickButton(ui::nbDelete);
      TTestPlatform::Click(*form->BitBtn1);
    });
    form->ShowModal();
  }};
}

TDocument Make(const std::string& name, TTestPlatform& driver) {
  if (name == "Lend") return Lend(driver);
  if (name == "Return") return Return(driver);
  if (name == "Dispose") return Dispose(driver);
  if (name == "DeleteDisposed") return Aftercare<lending::TForm225>(driver, u"Form225");
  if (name == "Withdraw") return Aftercare<lending::TForm226>(driver, u"Form226");
  if (name == "InvoiceStore") return InvoiceStore();
  if (name == "InvoiceDelete") return InvoiceDelete();
  if (name == "FilmDelete") return FilmDelete(driver);
  if (name == "PersonDelete") return PersonDelete(driver);
  throw rtl::Exception(u"no document " + rtl::FromUtf8(name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || chdir(argv[1]) != 0) {
    Say("error: usage: documentworker <database directory> <document> <kill step>");
    return 2;
  }
  gKillStep = std::atoi(argv[3]);
  doz::RegisterHandleInterfaceSteps();
  components::RegisterComponentsStartupStep();
  doz::EngineStartup();
  int code = 0;
  {
    TTestPlatform driver;
    try {
      ui::Application->CreateForm(DataModule2);
      DataModule2->OpenTables();
      DataModule2->v_sez = true;  // as the main window sets it
      TDocument document = Make(argv[2], driver);
      CountSteps();
      Say("ready");
      std::string go;
      std::getline(std::cin, go);
      document.Run();
      Say("done " + std::to_string(gSteps));
    } catch (const rtl::Exception& e) {
      Say("error: " + rtl::ToUtf8(e.Message()));
      code = 1;
    } catch (const std::exception& e) {
      Say(std::string("error: ") + e.what());
      code = 1;
    }
    for (const std::string& failure : driver.Failures()) Say("error: " + failure);
    if (!driver.Failures().empty() || driver.PendingScripts() != 0) code = 1;
    ui::Application->Reset();
    delete DataModule2;
  }
  doz::EngineShutdown();
  return code;
}
