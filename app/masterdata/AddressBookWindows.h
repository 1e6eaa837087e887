// AddressBookWindows: the postal-code finder (TForm240), whose grid follows a typed postal code
// or settlement, and the address transfer (TForm245), which copies the chosen address-book
// entry into the supplier add window's edits. The address book's add, modify, rename, type
// and delete windows belong to the registry families.
#pragma once
#include "app/masterdata/RegistryFields.h"

namespace masterdata {

class TForm240 : public appbase::TAppForm {
 public:
  explicit TForm240(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TLabel* Label1;
  ui::TEdit* Edit1;
  ui::TRadioButton* RadioButton1;  // "Ir. szám"
  ui::TRadioButton* RadioButton2;  // "Település"
  ui::TBitBtn* BitBtn1;
  ui::TDBGrid* DBGrid1;
  void FormShow(rtl::TComponent* sender);
  void RadioButton1Click(rtl::TComponent* sender);
  void RadioButton2Click(rtl::TComponent* sender);
  void Edit1Change(rtl::TComponent* sender);

 private:
  void Mode(bool byCode);
};

class TForm245 : public appbase::TAppForm {
 public:
  explicit TForm245(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  ui::TBitBtn* BitBtn3;  // "Átadás"
  ui::TBitBtn* BitBtn2;  // "Normál"
  ui::TBitBtn* BitBtn1;
  ui::TEdit* Edit1;
  ui::TDBGrid* DBGrid1;
  void FormShow(rtl::TComponent* sender);
  void Edit1Change(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
};

}  // namespace masterdata
