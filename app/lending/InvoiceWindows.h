// InvoiceWindows: the invoice entry window (TForm53) and the invoice modification window
// (TForm56), one class in two modes. The invoice is put together in the working tables
// Szamla_Tet_Tmp and Szamla_Tet_Ftars_Tmp: the header in plain controls, the items one by one
// with their arithmetic, the film links through the linking window; "Tárol" / "Módosítás"
// writes it all in one transaction (InvoiceStore.h). The modification loads the current invoice
// of tbl_Szamla into emptied working tables and replaces it under its old key.
#pragma once
#include <optional>

#include "app/base/ClassRegistry.h"
#include "app/lending/InvoiceStore.h"
#include "app/lending/LendingWindows.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"

namespace lending {

enum class TInvoiceMode { Entry, Modify };

class TInvoiceForm : public appbase::TAppForm {
 public:
  TInvoiceForm(rtl::TComponent* owner, TInvoiceMode mode);
  TInvoiceMode Mode() const { return FMode; }

  ui::TPanel* Panel1;
  ui::TSpeedButton* SpeedButton1;  // "SL"
  ui::TLabel* Label1;
  ui::TLabel* Label2;   // stored invoices
  ui::TBitBtn* BitBtn2;  // "Tárol" / "Módosítás"
  ui::TBitBtn* BitBtn3;  // "Alaphelyzet"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TDBLookupComboBox* DBLookupComboBox1;
  std::vector<ui::TEdit*> SupplierEdits;  // Edit1 .. Edit6: ADOSZ .. HAZSZ
  ui::TEdit* Edit7;                       // SZLASZ
  ui::TMaskEdit* MaskEdit1;
  ui::TMaskEdit* MaskEdit2;
  ui::TMaskEdit* MaskEdit3;
  ui::TComboBox* ComboBox1;                // FIZMOD
  std::vector<ui::TEdit*> ReferenceEdits;  // RENDSZAM, SZLEVSZ, KERESKAZ (Edit8..10 / Edit11..13)
  ui::TEdit* ItemCode;                     // CIKKSZ (Edit11 / Edit14)
  ui::TEdit* ItemName;                     // MEGNEV (Edit12 / Edit15)
  std::vector<ui::TMaskEdit*> AmountEdits;  // MaskEdit4 .. MaskEdit9: MENNY .. BRAR
  ui::TEdit* ItemNote;                      // MEGJ (Edit19 / Edit16)
  ui::TBitBtn* BitBtn4;  // "Tárolás"
  ui::TBitBtn* BitBtn5;  // "Elvetés"
  ui::TLabel* Label28;   // current item number
  ui::TLabel* Label30;   // item count
  ui::TDBGrid* DBGrid1;
  ui::TPopupMenu* PopupMenu1;
  ui::TMenuItem* Mdosts1;
  ui::TMenuItem* rls1;
  ui::TMenuItem* FilmItem;  // Film1 / Filmekheztrsts1
  ui::TLabel* Label31;      // net total
  ui::TLabel* Label33;      // VAT total
  ui::TLabel* Label35;      // gross total
  bool Modifying() const { return FModifying; }

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void SupplierExit(rtl::TComponent* sender);
  void AmountsExit(rtl::TComponent* sender);
  void PopupMenu1Popup(rtl::TComponent* sender);
  void Mdosts1Click(rtl::TComponent* sender);
  void rls1Click(rtl::TComponent* sender);
  void FilmClick(rtl::TComponent* sender);
  void BitBtn4Click(rtl::TComponent* sender);
  void BitBtn5Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);

 private:
  String MessageCaption() const;
  void ClearHeader();
  void ClearItem();
  void EndModification();
  void WriteItemLabels();
  void WriteTotals();
  void LoadInvoice();
  TInvoiceHeader Header() const;
  bool HeaderGiven() const;
  TInvoiceMode FMode;
  bool FModifying = false;
  TSavedView FInvoices, FItems, FLinks;
  std::optional<TInvoiceKey> FOldKey;
};

class TForm53 : public TInvoiceForm {
 public:
  explicit TForm53(rtl::TComponent* owner) : TInvoiceForm(owner, TInvoiceMode::Entry) {}
};

class TForm56 : public TInvoiceForm {
 public:
  explicit TForm56(rtl::TComponent* owner) : TInvoiceForm(owner, TInvoiceMode::Modify) {}
};

}  // namespace lending
