// MainCommands: the main window's commands that do more than open a window — bulk deletions,
// the invoice view and lists around the print flag, the disposal and removal lists around the
// film table's filter, help, printer set-up and the backup log. What a list command changes
// on a table is put back by a guard, also when the preview raises.
#include <filesystem>

#include "app/base/ClassRegistry.h"
#include "app/base/DataModule.h"
#include "app/shell/MainWindow.h"
#include "components/DozTable.h"
#include "app/base/WindowParts.h"
#include "platform/report/QuickRep.h"

namespace shell {
using namespace appbase;
using components::TDozTable;

namespace {

const TMenuRow& RowOf(const String& name) {
  for (const TMenuRow& row : MainMenuRows())
    if (row.Name == name) return row;
  throw rtl::EInvalidOperation(u"No menu item " + name);
}

String Decimal(int value) { return rtl::FromUtf8(std::to_string(value)); }

// Puts a table's filter text, Filtered flag and (when asked) index name back when it ends.
class TTableStateGuard {
 public:
  explicit TTableStateGuard(TDozTable& table, bool withIndex = false)
      : FTable(table), FFilter(table.Filter()), FFiltered(table.Filtered()), FWithIndex(withIndex),
        FIndex(table.IndexName()) {}
  ~TTableStateGuard() {
    try {
      if (FWithIndex) FTable.SetIndexName(FIndex);
      FTable.SetFilterText(FFilter);
      FTable.SetFiltered(FFiltered);
    } catch (...) {
      ui::Application->HandleException(std::current_exception());
    }
  }
  TTableStateGuard(const TTableStateGuard&) = delete;
  TTableStateGuard& operator=(const TTableStateGuard&) = delete;

 private:
  TDozTable& FTable;
  String FFilter;
  bool FFiltered;
  bool FWithIndex;
  String FIndex;
};

// Sets a value for its lifetime and puts the old one back.
template <class T>
class TValueGuard {
 public:
  TValueGuard(T& place, T value) : FPlace(place), FOld(place) { FPlace = value; }
  ~TValueGuard() { FPlace = FOld; }
  TValueGuard(const TValueGuard&) = delete;
  TValueGuard& operator=(const TValueGuard&) = delete;

 private:
  T& FPlace;
  T FOld;
};

// The title label of a film list layout.
report::TQRLabel& FilmListTitle(const String& reportClass) {
  if (auto* layout = Find<report::TQuickRep>(reportClass))
    for (report::TQRBand* band : layout->Bands())  // the label belongs to its band
      for (report::TQRPrintable* item : band->Items())
        if (auto* label = dynamic_cast<report::TQRLabel*>(item); label && label->Name() == u"QRLabel1") return *label;
  throw rtl::EInvalidOperation(u"No title label in the report layout " + reportClass);
}

void EmptyAndReopen(TDozTable& table) {
  table.SetActive(false);
  table.EmptyTable();
  table.SetActive(true);
}

}  // namespace

void TForm1::BulkDelete(TDozTable& table, const String& firstPart, const String& caption) {
  const String question = firstPart + Decimal(PassingCount(table)) +
                          u" rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?";
  if (ui::MessageBox(question, caption, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) return;
  EmptyAndReopen(table);
  ui::MessageBox(SAllDeleted, caption, ui::MB_OK);
}

void TForm1::sszesadattrlse9Click(rtl::TComponent*) {
  TDozTable* tables[] = {DataModule2->tbl_Szamla, DataModule2->tbl_Szamla_tet, DataModule2->tbl_Szamla_tet_ftars};
  const bool filtered[] = {tables[0]->Filtered(), tables[1]->Filtered(), tables[2]->Filtered()};
  struct TRestore {  // the flags come back whatever the answer, also after an error
    TDozTable** Tables;
    const bool* Filtered;
    ~TRestore() {
      for (int i = 0; i < 3; ++i) Tables[i]->SetFiltered(Filtered[i]);
    }
  } restore{tables, filtered};
  for (TDozTable* table : tables) table->SetFiltered(false);
  const String question = u"Számlák száma: " + Decimal(PassingCount(*tables[0])) + u". Számla tételek száma: " +
                          Decimal(PassingCount(*tables[1])) + u". Számla tételekhez társított filmek száma: " +
                          Decimal(PassingCount(*tables[2])) +
                          u".  Biztosan törli a számla adatokat (a törlés nem visszaállítható) ?";
  if (ui::MessageBox(question, u"Számla adatok törlése:", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) return;
  for (TDozTable* table : tables) EmptyAndReopen(*table);
}

void TForm1::ttekintsTblzatos2Click(rtl::TComponent*) {
  RefusedOrRun(RowOf(u"ttekintsTblzatos2"), [] {
    struct TLinkFilterOff {
      ~TLinkFilterOff() { DataModule2->tbl_Szamla_tet_ftars->SetFiltered(false); }
    } off;
    if (auto* form = Find<ui::TCustomForm>(u"TForm148")) form->ShowModal();
  });
}

void TForm1::InvoiceList(const String& name, const String& report) {
  RefusedOrRun(RowOf(name), [&] {
    struct TLinkFilterOff {
      ~TLinkFilterOff() { DataModule2->tbl_Szamla_tet_ftars->SetFiltered(false); }
    } off;
    TValueGuard<bool> printing(DataModule2->v_qr150, true);
    PreviewReport(report);
  });
}

void TForm1::Kzp3Click(rtl::TComponent*) { InvoiceList(u"Kzp3", u"TQuickReport150"); }
void TForm1::eljes6Click(rtl::TComponent*) { InvoiceList(u"eljes6", u"TQuickReport151"); }

void TForm1::DisposalList(const String& report) {
  TDozTable& films = *DataModule2->tbl_F_Data;
  TTableStateGuard filmState(films);
  films.SetFilterText(SDisposedFilter);
  films.SetFiltered(true);
  report::TQRLabel& title = FilmListTitle(report);
  struct TTitleBack {
    report::TQRLabel& Title;
    ~TTitleBack() { Title.Caption = SFilmListTitle; }
  } titleBack{title};
  title.Caption = SDisposedTitle;
  PreviewReport(report);
}

void TForm1::Egyszer7Click(rtl::TComponent*) { DisposalList(u"TQuickReport145"); }
void TForm1::Kzp2Click(rtl::TComponent*) { DisposalList(u"TQuickReport144"); }
void TForm1::eljes7Click(rtl::TComponent*) { DisposalList(u"TQuickReport143"); }

void TForm1::Eltvoltsilista1Click(rtl::TComponent*) {
  TDozTable& films = *DataModule2->tbl_F_Data;
  TTableStateGuard filmState(films, true);
  films.SetIndexName(u"MEGT");
  films.SetFilterText(SDisposedFilter);
  films.SetFiltered(true);
  PreviewReport(u"TQuickReport224");
}

void TForm1::Segtsg1Click(rtl::TComponent*) {
  const String document = v_prdir + u"/Leírás.pdf";
  if (!std::filesystem::exists(rtl::ToUtf8(document))) {
    ui::MessageBox(SHelpMissing, SErrorCaption, ui::MB_OK);
    return;
  }
  appbase::OpenDocumentOrSay(document);
}

void TForm1::Nyomtat1Click(rtl::TComponent*) { PrinterSetupDialog1->Execute(); }

void TForm1::Mentsinapl1Click(rtl::TComponent*) {
  // The backup writes its log beside the database, so that is where it is looked for.
  const String log = DataModule2->DozDatabase1->Location() + u"/M_Naplo.txt";
  if (!std::filesystem::exists(rtl::ToUtf8(log))) {
    ui::MessageBox(SLogMissing, SErrorCaption, ui::MB_OK);
    return;
  }
  if (auto* viewer = Find<ui::TCustomForm>(u"TForm244")) viewer->ShowModal();
}

}  // namespace shell
