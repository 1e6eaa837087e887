// DataModule: the data module's components and table rules.
#include "app/base/DataModule.h"

#include <filesystem>

#include "app/base/Schema.h"
#include "app/base/ClassRegistry.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"

namespace appbase {
using namespace components;
using data::TDataSet;

// Builds the database component and a table with its data source for each schema row, then hooks
// table events to handlers that ask, veto, recount or refilter. The handlers reach windows by
// class name through the registry, so a window that does not exist simply drops out of the rule. A
// veto is an rtl::Abort raised from a Before event, which stops the delete or post. The
// constructor creates the components, binds the named members and wires the events in that order;
// OpenTables comes later and relies on the location set during creation.
TDataModule2* DataModule2 = nullptr;

int PassingCount(TDataSet& dataSet) {
  const int count = dataSet.RecordCount();
  // A negative count means unknown: on a closed dataset it becomes 0, on an open one the records
  // are walked.
  if (count >= 0 || !dataSet.Active()) return std::max(count, 0);
  // The walk must not run the table's scroll rules nor repaint its grids.
  const data::TDataSetNotifyEvent before = dataSet.BeforeScroll, after = dataSet.AfterScroll;
  // The count labels are themselves refreshed from scroll events, so with the handlers left in
  // place each step of the walk would start another count.
  dataSet.BeforeScroll = nullptr;
  dataSet.AfterScroll = nullptr;
  dataSet.DisableControls();
  int walked = 0;
  try {
    const data::TBookmark here = dataSet.GetBookmark();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) ++walked;
    // Goes back before the handlers are restored, so this jump raises no scroll rule either. An
    // empty or no longer valid bookmark leaves the dataset where the walk ended.
    if (!here.empty() && dataSet.BookmarkValid(here)) dataSet.GotoBookmark(here);
  } catch (...) {
    // Without this the failed walk would leave the grids frozen and the table without its scroll
    // rules.
    dataSet.EnableControls();
    dataSet.BeforeScroll = before;
    dataSet.AfterScroll = after;
    throw;
  }
  dataSet.EnableControls();
  dataSet.BeforeScroll = before;
  dataSet.AfterScroll = after;
  return walked;
}

// Doubles each inner quote so that the text cannot end early: O'Brien becomes 'O''Brien', and an
// empty text becomes ''.
String QuotedFilterText(const String& text) {
  String quoted = u"'";
  for (char16_t c : text) {
    quoted += c;
    if (c == u'\'') quoted += c;
  }
  return quoted + u"'";
}

namespace {
bool Confirmed() {
  return ui::MessageBox(SConfirmDelete, SConfirmDeleteCaption, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
}
bool IsActiveWindow(const ui::TCustomForm* form) { return form && ui::Screen->ActiveForm() == form; }
}  // namespace

TDataModule2::TDataModule2(rtl::TComponent* owner) : ui::TDataModule(owner) {
  SetName(u"DataModule2");
  DozDatabase1 = new TDozDatabase(this);
  DozDatabase1->SetName(u"DozDatabase1");
  DozDatabase1->SetDatabaseName(u"DozDatabase1");
  DozDatabase1->SetDatabaseType(dbtDirectory);
  DozDatabase1->SetExclusive(false);
  DozDatabase1->SetReadOnly(false);
  DozDatabase1->SetIndexPageSize(4096);
  DozDatabase1->SetBlobBlockSize(512);
  // The order of the schema rows becomes the order of FTables, and with it the opening and closing
  // order.
  for (const TTableSchema& schema : ApplicationTables()) {
    auto* table = new TDozTable(this);
    table->SetName(schema.Component);
    table->SetDatabaseName(u"DozDatabase1");
    table->SetTableName(schema.TableName);
    if (*schema.IndexName) table->SetIndexName(schema.IndexName);
    auto* source = new data::TDataSource(this);
    source->SetName(schema.DataSource);
    source->SetDataSet(table);
    FTables.push_back(table);
  }
#define SHELL_BIND_TABLE(table, source)                             \
  table = static_cast<TDozTable*>(FindComponent(u## #table));       \
  source = static_cast<data::TDataSource*>(FindComponent(u## #source));
  // Members are found by component name, so the names in the macro list must match those of the
  // schema. This has to precede WireEvents, which dereferences the members.
  SHELL_DATA_MODULE_TABLES(SHELL_BIND_TABLE)
#undef SHELL_BIND_TABLE
  WireEvents();
  // Set before DoCreate, so that the handler is in place when creation is announced.
  OnCreate = [this](rtl::TComponent* sender) { DataModuleCreate(sender); };
  DoCreate();
}

TDataModule2::~TDataModule2() {
  BeginDestroy();
  DoDestroy();
  // Releasing the module closes what is still open, in the opening order.
  for (TDozTable* table : FTables) table->Close();
  // Clears the global only if it still points at this module, so another instance stays reachable.
  if (DataModule2 == this) DataModule2 = nullptr;
}

void TDataModule2::OpenTables() {
  // Must run before the first Open, since the tables of a new database have to exist by then.
  PrepareDatabase(DozDatabase1->Location(), DozDatabase1->DatabaseName());
  for (TDozTable* table : FTables) table->Open();
}

void TDataModule2::DataModuleCreate(rtl::TComponent*) {
  // The working directory is read once here; a later change of directory does not move the
  // database.
  DozDatabase1->SetLocation(rtl::FromUtf8(std::filesystem::current_path().string()));
}

// Each row of the table below turns into event handlers. tbl_T_torzs (false, true, true) recounts
// after edit, insert and post and around scrolls, but not before insert; tbl_PROD_torzs (three
// times false) recounts after a delete alone.
void TDataModule2::WireEvents() {
  struct TCountRule {
    TDozTable* Table;
    const char16_t* Window;
    bool BeforeInsert, AfterEdit, ScrollAndInsert;
  };
  // The simple lists count on inserts, posts and scrolls too; the registries only on deletes.
  const TCountRule rules[] = {
      {tbl_T_torzs, u"TForm5", false, true, true},       {tbl_Extr_torzs, u"TForm6", true, false, true},
      {tbl_MEDIA_torzs, u"TForm7", true, false, true},   {tbl_Hangf_torzs, u"TForm8", true, true, true},
      {tbl_Videof_torzs, u"TForm9", true, false, true},  {tbl_PROD_torzs, u"TForm13", false, false, false},
      {tbl_RENDEZ_torzs, u"TForm17", false, false, false}, {tbl_Szerepl_torzs, u"TForm21", false, false, false},
      {tbl_Kiad_torzs, u"TForm25", false, false, false}, {tbl_MKIAD_torzs, u"TForm29", false, false, false},
      {tbl_KOSZ_torzs, u"TForm33", false, false, false}, {tbl_SZALL_torzs, u"TForm37", false, false, false},
      {tbl_Zenesz_torzs, u"TForm44", false, false, false}, {tbl_Cimtar, u"TForm234", false, false, false},
  };
  for (const TCountRule& rule : rules) {
    // Copied into the handler by value, because the rules array is gone once this method returns.
    const String window = rule.Window;
    const data::TDataSetNotifyEvent count = [this, window](TDataSet* d) { WriteCountLabel(d, window); };
    rule.Table->BeforeDelete = [this](TDataSet* d) { PlainBeforeDelete(d); };
    rule.Table->AfterDelete = count;
    if (rule.BeforeInsert) rule.Table->BeforeInsert = count;
    if (rule.AfterEdit) rule.Table->AfterEdit = count;
    if (rule.ScrollAndInsert) {
      rule.Table->AfterInsert = count;
      rule.Table->AfterPost = count;
      rule.Table->BeforeScroll = count;
      rule.Table->AfterScroll = count;
    }
  }
  tbl_F_Data->BeforePost = [this](TDataSet* d) { tbl_F_dataBeforePost(d); };
  tbl_F_Data->BeforeDelete = [this](TDataSet* d) { tbl_F_dataBeforeDelete(d); };
  tbl_F_Data->AfterDelete = [this](TDataSet* d) { WriteCountLabel(d, u"TForm47"); };
  tbl_KOA_data->BeforeDelete = [this](TDataSet* d) { tbl_KOA_dataBeforeDelete(d); };
  tbl_KOA_data->AfterDelete = [this](TDataSet* d) { WriteCountLabel(d, u"TForm52"); };
  tbl_Szamla->AfterScroll = [this](TDataSet* d) { tbl_SzamlaAfterScroll(d); };
}

void TDataModule2::PlainBeforeDelete(TDataSet*) {
  if (!Confirmed()) rtl::Abort();
}

// v_kve is a one-shot veto: the delete it stops also resets it, so the next attempt goes on to the
// questions. A missing window or flag counts as no veto.
void TDataModule2::tbl_F_dataBeforeDelete(TDataSet*) {
  if (bool* v_kve = FormFlag(u"TForm47", u"v_kve"); v_kve && *v_kve) {
    *v_kve = false;
    rtl::Abort();
  }
  auto* form47 = Find<ui::TCustomForm>(u"TForm47");
  if (form47 && form47->Showing() && !Confirmed()) rtl::Abort();
  if (!v_sez && !Confirmed()) rtl::Abort();
}

// v_hiba works once as well: it cancels this post and is reset, so a corrected record can be
// posted next time.
void TDataModule2::tbl_F_dataBeforePost(TDataSet*) {
  if (bool* v_hiba = FormFlag(u"TForm45", u"v_hiba"); v_hiba && *v_hiba) {
    *v_hiba = false;
    rtl::Abort();
  }
}

void TDataModule2::tbl_KOA_dataBeforeDelete(TDataSet*) {
  bool* v_lzva = FormFlag(u"TForm52", u"v_lzva");
  // The flag works the other way round here: while false it stops the delete and turns true, so
  // the next delete gets through to the question. It applies just while TForm52 is the active
  // window.
  if (v_lzva && IsActiveWindow(Find<ui::TCustomForm>(u"TForm52")) && !*v_lzva) {
    *v_lzva = true;
    rtl::Abort();
  }
  if (!v_sez && !Confirmed()) rtl::Abort();
}

void TDataModule2::tbl_SzamlaAfterScroll(TDataSet*) {
  // Other scrolling of the invoices leaves the item filters alone; v_qr150 lets them follow when
  // another window, such as a preview, is active.
  if (!IsActiveWindow(Find<ui::TCustomForm>(u"TForm148")) && !v_qr150) return;
  SelectInvoiceItems();
}

void TDataModule2::SelectInvoiceItems() {
  // Supplier O'Neil with number 12 gives SZALL='O''Neil' and SZLASZ='12'. Both item tables get the
  // same text, so both need these two fields.
  const String filter = u"SZALL=" + QuotedFilterText(tbl_Szamla->FieldByName(u"SZALL")->AsString()) +
                        u" and SZLASZ=" + QuotedFilterText(tbl_Szamla->FieldByName(u"SZLASZ")->AsString());
  for (TDozTable* table : {tbl_Szamla_tet, tbl_Szamla_tet_ftars}) {
    table->SetFilterText(filter);
    table->SetFiltered(true);
  }
}

void TDataModule2::WriteCountLabel(TDataSet* dataSet, const String& windowClass) {
  // The count is taken after window and label are found, so a possible walk over the records is
  // spared when there is nowhere to show it.
  if (auto* window = Find<ui::TCustomForm>(windowClass))
    if (auto* label = dynamic_cast<ui::TLabel*>(window->FindComponent(u"Label2")))
      label->SetCaption(rtl::IntToStr(PassingCount(*dataSet)));
}

}  // namespace appbase
