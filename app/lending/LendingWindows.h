// LendingWindows: lending a film (TForm48), taking it back (TForm51) and deleting closed lending
// records (TForm52), over the lending table Koa_data, the film table and the person registry.
// A lending refers to its film by title and to its borrower by name; the film's KOLCS is "Y"
// while it has an open lending. Both entry windows may print the lending sheet TQuickReport49.
#pragma once
#include "app/base/ClassRegistry.h"
#include "components/DozTable.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

namespace lending {
using rtl::String;

// The text of an empty date box (part of the interface: stored as such by the invoices).
inline constexpr char16_t SEmptyDate[] = u"    .  .  ";
// The date box's mask.
inline constexpr char16_t SDateMask[] = u"9999.99.99;1; ";

// A date typed as yyyy.mm.dd: ten characters, digits and "." only, "." at positions 5 and 8.
// The values of year, month and day are not tested.
bool DateCharactersValid(const String& date);

// What a window changes of a shared table for its own work and puts back when it closes.
struct TSavedView {
  String IndexName, Filter;
  bool Filtered = false;
  void Save(components::TDozTable& table);
  void Restore(components::TDozTable& table) const;
};

// The lending and the return window: a title search over a grid whose current record the
// "Kiválaszt" button chooses; while chosen, the search and the grid are off and the button reads
// "Visszavon".
class TChoosingForm : public appbase::TAppForm {
 public:
  using appbase::TAppForm::TAppForm;
  ui::TEdit* Edit1 = nullptr;  // title search
  ui::TDBGrid* DBGrid1 = nullptr;
  ui::TBitBtn* BitBtn3 = nullptr;  // "Kiválaszt" / "Visszavon"
  ui::TMaskEdit* MaskEdit1 = nullptr;
  ui::TBitBtn* BitBtn2 = nullptr;  // "Tárol"
  ui::TBitBtn* BitBtn1 = nullptr;  // "Befejezés"
  bool Chosen() const { return FChosen; }

 protected:
  void SetChosen(bool chosen);
  // The count label gets the table's passing count; "Kiválaszt" is enabled when it is above 0.
  void WriteCount(components::TDozTable& table, ui::TLabel& label);
  bool FChosen = false;
  TSavedView FSaved;
};

class TForm48 : public TChoosingForm {
 public:
  explicit TForm48(rtl::TComponent* owner);
  ui::TLabel* Label3;  // " Kölcsönözhető filmek száma"
  ui::TLabel* Label4;  // the count of lendable films
  ui::TEdit* Edit2;      // the chosen film's title
  ui::TDBLookupComboBox* DBLookupComboBox1;
  ui::TButton* Button1;  // "KSZ"

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Edit1Change(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void DBGrid1DblClick(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
};

class TForm51 : public TChoosingForm {
 public:
  explicit TForm51(rtl::TComponent* owner);
  ui::TLabel* Label1;  // "Nyitott kölcsönzés adatok száma"
  ui::TLabel* Label2;  // the count of open lendings
  ui::TEdit* Edit2;      // title
  ui::TEdit* Edit3;      // borrower
  ui::TEdit* Edit4;      // date taken

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Edit1Change(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void DBGrid1DblClick(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
};

class TForm52 : public appbase::TAppForm {
 public:
  explicit TForm52(rtl::TComponent* owner);
  ui::TDBNavigator* DBNavigator1;
  ui::TLabel* Label1;  // "Kölcsönzés adatok száma"
  ui::TLabel* Label2;  // the count (the data module rewrites it after a delete)
  ui::TBitBtn* BitBtn1;
  ui::TEdit* Edit1;  // title search
  ui::TDBGrid* DBGrid1;
  std::vector<ui::TDBEdit*> DBEdits;  // CIM, KINEK, EDAT, VDAT
  // Allows a delete; false between a refused navigator delete and the data module's abort.
  bool v_lzva = true;
  bool* Flag(std::u16string_view name) override { return name == u"v_lzva" ? &v_lzva : nullptr; }

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Edit1Change(rtl::TComponent* sender);
  void DBGrid1DblClick(rtl::TComponent* sender);
  void DBNavigator1BeforeAction(rtl::TComponent* sender, ui::TNavigateBtn button);

 private:
  // The grid, the navigator and the edits on the lendings while shown; on nothing while closed.
  void BindControls(data::TDataSource* source);
  String FIndexName;
};

}  // namespace lending
