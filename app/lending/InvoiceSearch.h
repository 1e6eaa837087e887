// InvoiceSearch: the two dialogs that pick a stored invoice by its number, one class in two
// modes: for modification (TForm55, which opens TForm56) and for deletion (TForm57, which
// opens TForm58). Typing moves tbl_Szamla to the first invoice whose number is not less than
// the text; the table's index comes back when the dialog closes.
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

namespace lending {
using rtl::String;

enum class TInvoiceChoice { Modify, Delete };

class TInvoiceSearchForm : public appbase::TAppForm {
 public:
  TInvoiceSearchForm(rtl::TComponent* owner, TInvoiceChoice choice);
  ui::TEdit* Edit1;    // the invoice number searched
  ui::TDBGrid* DBGrid1;
  ui::TBitBtn* BitBtn2;  // "Módosítás" / "Törlés"
  ui::TBitBtn* BitBtn1;  // "Befejezés"

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Edit1Change(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  TInvoiceChoice FChoice;
  String FIndexName;  // tbl_Szamla's index while the dialog is open
};

class TForm55 : public TInvoiceSearchForm {
 public:
  explicit TForm55(rtl::TComponent* owner) : TInvoiceSearchForm(owner, TInvoiceChoice::Modify) {}
};

class TForm57 : public TInvoiceSearchForm {
 public:
  explicit TForm57(rtl::TComponent* owner) : TInvoiceSearchForm(owner, TInvoiceChoice::Delete) {}
};

}  // namespace lending
