// DemoWindow: a window holding one control of each kind, for the front end's tests and demo.
// Test-only and header-only.
#pragma once
#include "platform/data/DataSource.h"
#include "platform/data/tests/MemoryDataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"
#include "platform/ui/Mask.h"
#include "platform/ui/StdCtrls.h"

namespace ui::qt {

struct TDemoWindow {
  TForm* Form;
  TLabel* Label1;
  TEdit* Edit1;
  TMaskEdit* MaskEdit1;
  TButton* Button1;
  TCheckBox* CheckBox1;
  TPanel* Panel1;
};

template <class T>
T* Place(TWinControl* parent, rtl::TComponent* owner, const char16_t* name, int left, int top, int width, int height) {
  auto* control = new T(owner);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

// "DemoForm", 640 x 420, owned by `owner`; the data controls show `films` (numbered records:
// ID, NAME) when given.
inline TDemoWindow* MakeDemoWindow(rtl::TComponent* owner, data::TDataSet* films) {
  static TDemoWindow window;
  TForm* form = new TForm(owner);
  form->SetName(u"DemoForm");
  form->SetCaption(u" Minden vezérlő:");
  form->SetBounds(0, 0, 640, 420);
  window.Form = form;
  window.Label1 = Place<TLabel>(form, form, u"Label1", 10, 10, 60, 16);
  window.Label1->SetCaption(u"Cím:");
  window.Edit1 = Place<TEdit>(form, form, u"Edit1", 80, 8, 150, 21);
  window.MaskEdit1 = Place<TMaskEdit>(form, form, u"MaskEdit1", 240, 8, 90, 21);
  window.MaskEdit1->SetEditMask(u"9999.99.99;1; ");
  auto* memo = Place<TMemo>(form, form, u"Memo1", 10, 36, 220, 60);
  memo->SetText(u"Egy film leírása,\r\nkét sorban.");
  window.Button1 = Place<TButton>(form, form, u"Button1", 340, 8, 80, 25);
  window.Button1->SetCaption(u"Tárol");
  auto* bitBtn = Place<TBitBtn>(form, form, u"BitBtn1", 430, 8, 90, 25);
  bitBtn->SetCaption(u"Befejezés");
  bitBtn->ModalResult = mrOk;
  auto* speed = Place<TSpeedButton>(form, form, u"SpeedButton1", 530, 8, 25, 25);
  speed->SetCaption(u"S");
  window.CheckBox1 = Place<TCheckBox>(form, form, u"CheckBox1", 240, 36, 100, 17);
  window.CheckBox1->SetCaption(u"Kölcsönözve");
  auto* radio = Place<TRadioButton>(form, form, u"RadioButton1", 240, 58, 100, 17);
  radio->SetCaption(u"Selejtezve");
  auto* combo = Place<TComboBox>(form, form, u"ComboBox1", 340, 40, 120, 21);
  combo->Items().Add(u"DVD");
  combo->Items().Add(u"VHS");
  auto* list = Place<TListBox>(form, form, u"ListBox1", 470, 40, 160, 60);
  list->Items().Add(u"Első");
  list->Items().Add(u"Második");
  list->Items().Add(u"Harmadik");
  auto* group = Place<TGroupBox>(form, form, u"GroupBox1", 10, 104, 220, 60);
  group->SetCaption(u"Csoport");
  auto* inner = Place<TLabel>(group, form, u"Label2", 10, 24, 120, 16);
  inner->SetCaption(u"A csoportban");
  window.Panel1 = Place<TPanel>(form, form, u"Panel1", 240, 104, 120, 60);
  window.Panel1->SetCaption(u"Panel");
  window.Panel1->SetColor(clAqua);
  Place<TBevel>(form, form, u"Bevel1", 370, 104, 60, 60);
  auto* image = Place<TImage>(form, form, u"Image1", 440, 104, 60, 60);
  image->Stretch = true;
  TBitmap picture(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture.SetPixel(x, y, RGB(static_cast<uint8_t>(x * 16), 0, static_cast<uint8_t>(y * 16)));
  image->Picture().Assign(&picture);
  auto* radios = Place<TRadioGroup>(form, form, u"RadioGroup1", 510, 104, 120, 60);
  radios->SetCaption(u"Sorrend");
  radios->Items().Add(u"Egyik");
  radios->Items().Add(u"Másik");
  radios->SetItemIndex(0);
  auto* progress = Place<TProgressBar>(form, form, u"ProgressBar1", 10, 172, 220, 16);
  progress->SetPosition(40);
  auto* grid = Place<TStringGrid>(form, form, u"StringGrid1", 240, 172, 140, 60);
  grid->SetColCount(2);
  grid->SetRowCount(2);
  grid->SetFixedCols(0);
  grid->SetCells(0, 0, u"A");
  grid->SetCells(1, 0, u"B");
  grid->SetCells(0, 1, u"1");
  grid->SetCells(1, 1, u"2");
  auto* tree = Place<TTreeView>(form, form, u"TreeView1", 390, 172, 240, 60);
  TTreeNode* root = tree->AddChild(nullptr, u"Filmek");
  tree->AddChild(root, u"Casablanca");
  auto* status = Place<TStatusBar>(form, form, u"StatusBar1", 0, 400, 640, 20);
  status->SetSimpleText(u"Tárolt rekordok száma: 5");
  if (films) {
    auto* source = new data::TDataSource(form);
    source->SetDataSet(films);
    auto* dbGrid = Place<TDBGrid>(form, form, u"DBGrid1", 10, 240, 370, 150);
    dbGrid->SetDataSource(source);
    auto* dbEdit = Place<TDBEdit>(form, form, u"DBEdit1", 390, 240, 120, 21);
    dbEdit->SetDataSource(source);
    dbEdit->SetDataField(u"NAME");
    auto* dbText = Place<TDBText>(form, form, u"DBText1", 520, 242, 110, 17);
    dbText->SetDataSource(source);
    dbText->SetDataField(u"ID");
    auto* navigator = Place<TDBNavigator>(form, form, u"DBNavigator1", 390, 270, 240, 25);
    navigator->SetDataSource(source);
  }
  return &window;
}

}  // namespace ui::qt
