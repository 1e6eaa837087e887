// InvoiceLinking: the window that ties one invoice item to the films it paid for (TForm54). The
// invoice entry and modification windows prepare it for the item current in their item grid
// and show it; each film chosen becomes a row of the working link table Szamla_Tet_Ftars_Tmp,
// which reaches the stored links only with the invoice. A film stands in at most one link of the
// whole database. Beside the list the item's gross price is compared with the sum of the linked
// films' purchase prices.
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

namespace lending {
using rtl::String;

class TForm54 : public appbase::TAppForm {
 public:
  explicit TForm54(rtl::TComponent* owner);

  ui::TLabel* Label1;  // "Számla tételhez társított könyvek száma"
  ui::TLabel* Label2;  // the item's link count
  ui::TBitBtn* BitBtn2;  // "Társít"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  std::vector<ui::TEdit*> ItemEdits;  // Edit1 .. Edit9: CIKKSZ, MEGNEV, MENNY .. BRAR, MEGJ
  ui::TLabel* Label12;
  ui::TDBLookupComboBox* DBLookupComboBox1;  // film titles
  ui::TDBGrid* DBGrid1;                      // the item's working links
  ui::TStaticText* StaticText1;
  ui::TStaticText* StaticText2;  // the item's gross price
  ui::TStaticText* StaticText3;  // ">", "<" or "="
  ui::TStaticText* StaticText4;
  ui::TStaticText* StaticText5;  // the linked films' purchase prices

  // Prepares the window for the current row of the working item table and shows it modally.
  // Afterwards the working link table stays filtered to that item.
  void ShowForCurrentItem();

  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);

 private:
  void LoadItem();
  void WriteLinkCount();
  void WriteSign();
  int FItem = 0;  // the item's number (TETSZ)
};

}  // namespace lending
