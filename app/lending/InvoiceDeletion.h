// InvoiceDeletion: the window that shows the current invoice of tbl_Szamla read-only, with its
// items and film links, and deletes it (TForm58). The linked films themselves stay. The item
// and link tables are filtered to the invoice while the window is open and get their earlier
// filters back when it closes.
#pragma once
#include "app/base/ClassRegistry.h"
#include "app/lending/LendingWindows.h"

namespace lending {

class TForm58 : public appbase::TAppForm {
 public:
  explicit TForm58(rtl::TComponent* owner);
  ui::TLabel* Label1;  // "Tárolt számla adatok száma"
  ui::TLabel* Label2;  // the count of stored invoices
  ui::TBitBtn* BitBtn2;  // "Törlés"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  std::vector<ui::TEdit*> Edits;  // Edit1 .. Edit15: SZALL .. KERESKAZ
  ui::TDBGrid* DBGrid1;  // the items
  ui::TDBGrid* DBGrid2;  // the links
  ui::TLabel* Label18;   // net total
  ui::TLabel* Label20;   // VAT total
  ui::TLabel* Label22;   // gross total

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  TSavedView FItems, FLinks;
};

}  // namespace lending
