// AddressBookWindows: the postal-code finder and the address transfer.
#include "app/masterdata/AddressBookWindows.h"

#include "app/base/DataModule.h"
#include "app/base/WindowParts.h"
#include "app/masterdata/RegistryAddWindows.h"
#include "app/base/NameSearch.h"
#include "components/DozTable.h"
#include "platform/ui/Dialogs.h"

namespace masterdata {
using appbase::DataModule2;
using appbase::Place;

// ---- postal-code finder ----

TForm240::TForm240(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm240") {
  SetCaption(u" Irányítószám kereső:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  constexpr int width = 520;
  Panel1 = parts::TopPanel(this, width, 41);
  Label1 = new ui::TLabel(this);
  Place(Label1, Panel1, u"Label1", 8, 13, 70, 16);
  Label1->SetCaption(u"Ir. szám:");
  Edit1 = new ui::TEdit(this);
  Place(Edit1, Panel1, u"Edit1", 80, 10, 150, 21);
  Edit1->SetMaxLength(4);
  RadioButton1 = new ui::TRadioButton(this);
  Place(RadioButton1, Panel1, u"RadioButton1", 240, 12, 80, 19);
  RadioButton1->SetCaption(u"Ir. szám");
  RadioButton1->SetChecked(true);
  RadioButton2 = new ui::TRadioButton(this);
  Place(RadioButton2, Panel1, u"RadioButton2", 320, 12, 85, 19);
  RadioButton2->SetCaption(u"Település");
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 8, 100);
  DBGrid1 = parts::Grid(this, this, u"DBGrid1", 0, 41, width, 300,
                        {{u"IRSZ", u"Ir. szám", 70, true}, {u"TELEP", u"Település", 300}, {u"TELK", u"Tel. körz.", 80, true}});
  DBGrid1->SetAlign(ui::alClient);
  SetActiveControl(Edit1);
  SetClientWidth(width);
  SetClientHeight(341);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  RadioButton1->OnClick = [this](rtl::TComponent* s) { RadioButton1Click(s); };
  RadioButton2->OnClick = [this](rtl::TComponent* s) { RadioButton2Click(s); };
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

void TForm240::Mode(bool byCode) {
  (byCode ? RadioButton1 : RadioButton2)->SetChecked(true);
  try {
    DataModule2->tbl_Irsz->SetIndexName(byCode ? u"IRSZ" : u"TELEP");
  } catch (const rtl::EDatabaseError&) {
    ui::MessageBox(appbase::SSearchFailed, u"Irányítószám keresés:", ui::MB_OK);
  }
  Label1->SetCaption(byCode ? u"Ir. szám:" : u"Település:");
  Edit1->SetText(u"");
  Edit1->SetMaxLength(byCode ? 4 : 40);
}

void TForm240::FormShow(rtl::TComponent*) {
  DBGrid1->SetDataSource(DataModule2->dsr_Irsz);
  Mode(true);
}

void TForm240::RadioButton1Click(rtl::TComponent*) { Mode(true); }

void TForm240::RadioButton2Click(rtl::TComponent*) { Mode(false); }

void TForm240::Edit1Change(rtl::TComponent*) {
  NearestSearch(*DataModule2->tbl_Irsz, RadioButton1->Checked() ? u"IRSZ" : u"TELEP", Edit1->Text(),
                u"Irányítószám keresés:");
}

// ---- address transfer ----

TForm245::TForm245(rtl::TComponent* owner) : appbase::TAppForm(owner, u"TForm245") {
  SetCaption(u" Címtár adatok átadása a szállító törzs részére:");
  BorderStyle = ui::bsSingle;
  Position = ui::poScreenCenter;
  const std::vector<TGridColumn> columns = {{u"NEV", u"Név", 250},
                                            {u"TELEP", u"Település", 150},
                                            {u"TEL", u"Telefon", 100},
                                            {u"EMAIL", u"E-mail", 180},
                                            {u"WWW", u"Internet cím", 220}};
  constexpr int width = 940;
  Panel1 = parts::TopPanel(this, width, 41);
  Edit1 = new ui::TEdit(this);
  Place(Edit1, Panel1, u"Edit1", 8, 10, 320, 21);
  Edit1->SetMaxLength(40);
  Edit1->SetHint(u"Keresési feltétel megadása !");
  Edit1->SetShowHint(true);
  BitBtn3 = appbase::MakeBitBtn(this, Panel1, u"BitBtn3", u"Átadás", u"Rekord átadása a szállító törzs részére !",
                                width - 316, 8, 100);
  BitBtn2 = appbase::MakeBitBtn(this, Panel1, u"BitBtn2", u"Normál", u"Váltás normál nézetre !", width - 212, 8, 100);
  BitBtn1 = appbase::MakeBitBtn(this, Panel1, u"BitBtn1", u"Befejezés", u"Befejezés !", width - 108, 8, 100);
  DBGrid1 = parts::Grid(this, this, u"DBGrid1", 0, 41, width, 320, columns);
  DBGrid1->SetAlign(ui::alClient);
  DBGrid1->SetHint(u"Dupla click: adatok megtekintése|Dupla click: adatok megtekintése normál nézetben !");
  SetClientWidth(width);
  SetClientHeight(361);
  BitBtn1->OnClick = [this](rtl::TComponent*) { Close(); };
  BitBtn2->OnClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  BitBtn3->OnClick = [this](rtl::TComponent* s) { BitBtn3Click(s); };
  DBGrid1->OnDblClick = [this](rtl::TComponent* s) { BitBtn2Click(s); };
  Edit1->OnChange = [this](rtl::TComponent* s) { Edit1Change(s); };
  OnShow = [this](rtl::TComponent* s) { FormShow(s); };
}

// Binds the grid only: the window keeps the search text and the address book its record.
void TForm245::FormShow(rtl::TComponent*) { DBGrid1->SetDataSource(DataModule2->dsr_Cimtar); }

void TForm245::Edit1Change(rtl::TComponent*) {
  NearestSearch(*DataModule2->tbl_Cimtar, u"NEV", Edit1->Text(), u"Címtár keresés:");
}

void TForm245::BitBtn3Click(rtl::TComponent*) {
  auto* supplier = appbase::Find<TRegistryAddWindow>(u"TForm34");
  if (!supplier) return;
  components::TDozTable& book = *DataModule2->tbl_Cimtar;
  static constexpr const char16_t* kFields[] = {u"NEV", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ",
                                                u"TEL", u"FAX",  u"EMAIL", u"WWW"};
  for (int i = 0; i < 9; ++i) {
    const String value = book.IsEmpty() ? String() : book.FieldByName(kFields[i])->AsString();
    supplier->Edit(i + 1)->SetText(value);
  }
}

void TForm245::BitBtn2Click(rtl::TComponent*) {
  if (auto* view = appbase::Find<ui::TForm>(u"TForm236")) view->ShowModal();
}

}  // namespace masterdata
