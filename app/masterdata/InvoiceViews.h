// InvoiceViews: the windows of this library over the lending and invoice tables: the lending
// record view (TForm137) with its print completed from the film and the borrower, the invoice
// record view (TForm146) and tabular view (TForm148) with the current invoice's items and film
// links, and the invoice search by linked film (TForm90). Both invoice views print through
// TQuickReport147, whose labels one function fills.
#pragma once
#include "app/masterdata/BrowseWindows.h"

namespace masterdata {

// Sets the labels of the single-invoice print from the current invoice (the address parts
// joined by single blanks).
void FillInvoicePrint();

class TForm137 : public appbase::TAppForm {
 public:
  explicit TForm137(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TDBNavigator* DBNavigator1;
  ui::TSpeedButton* SpeedButton1;
  ui::TSpeedButton* SpeedButton2;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TBitBtn* BitBtn1;
  std::vector<ui::TDBEdit*> Edits;  // CIM, KINEK, EDAT, VDAT
  std::vector<ui::TLabel*> FieldLabels;
  ui::TGroupBox* GroupBox1;  // " Selejtezve "
  ui::TDBText* DBText1;
  void FormShow(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
};

class TForm146 : public appbase::TAppForm {
 public:
  explicit TForm146(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TDBNavigator* DBNavigator1;
  ui::TSpeedButton* SpeedButton1;
  ui::TSpeedButton* SpeedButton2;
  ui::TBitBtn* BitBtn1;
  std::vector<ui::TDBEdit*> Edits;  // DBEdit1 .. DBEdit15
  std::vector<ui::TLabel*> FieldLabels;
  ui::TDBGrid* DBGrid1;  // items
  ui::TDBGrid* DBGrid2;  // film links
  std::vector<ui::TDBText*> Totals;  // DBText1 .. DBText3
  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void SpeedButton1Click(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
};

class TForm148 : public appbase::TAppForm {
 public:
  explicit TForm148(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TSpeedButton* SpeedButton1;
  ui::TSpeedButton* SpeedButton2;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TBitBtn* BitBtn1;
  ui::TDBNavigator* DBNavigator1;
  ui::TDBGrid* DBGrid1;
  ui::TDBGrid* DBGrid2;
  ui::TDBGrid* DBGrid3;
  ui::TPopupMenu* PopupMenu1;
  ui::TPopupMenu* PopupMenu2;
  void FormShow(rtl::TComponent* sender);
  void SpeedButton1Click(rtl::TComponent* sender);
  void SpeedButton2Click(rtl::TComponent* sender);
};

class TForm90 : public appbase::TAppForm {
 public:
  explicit TForm90(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TEdit* Edit1;
  ui::TBitBtn* BitBtn2;
  ui::TBitBtn* BitBtn1;
  ui::TDBGrid* DBGrid1;
  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void Edit1Change(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
};

}  // namespace masterdata
