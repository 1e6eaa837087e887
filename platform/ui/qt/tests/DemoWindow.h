// DemoWindow: a window holding one control of each kind, for the front end's tests and demo.
// Test-only and header-only.
#pragma once
#include "platform/chart/Chart.h"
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
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace ui::qt {

// Builds one form with a sample of many kinds of control and hands back pointers to the few that
// callers reach directly. MakeDemoWindow creates the form, passes the controls through Place,
// which names, parents and positions them, and then sets their contents. Controls not held in the
// struct can still be found by the names they are given. The struct owns nothing: the components
// belong to the form and the form to the caller's owner, so the pointers are good only while the
// form lives.
struct TDemoWindow {
  TForm* Form;
  TLabel* Label1;
  TEdit* Edit1;
  TMaskEdit* MaskEdit1;
  TButton* Button1;
  TCheckBox* CheckBox1;
  TPanel* Panel1;
};

// Owner and parent are separate because they differ for nested controls: the owner governs
// lifetime, the parent where the control is drawn. Left and top count from the parent, so Label2
// at (10, 24) in GroupBox1, itself at (10, 104), lies at about (20, 128) on the form. T needs a
// constructor that takes the owner.
template <class T>
T* Place(TWinControl* parent, rtl::TComponent* owner, const char16_t* name, int left, int top, int width, int height) {
  auto* control = new T(owner);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

// "DemoForm", 640 x 520 with a main menu, owned by `owner`; the data controls show `films` (numbered records:
// ID, NAME) when given.
inline TDemoWindow* MakeDemoWindow(rtl::TComponent* owner, data::TDataSet* films) {
  // One static struct serves every call: a second call overwrites the pointers that the first
  // caller still sees through its result. Copy the struct to keep two windows apart.
  static TDemoWindow window;
  TForm* form = new TForm(owner);
  form->SetName(u"DemoForm");
  form->SetCaption(u" Minden vezérlő:");
  form->SetBounds(0, 0, 640, 520);
  auto* menu = new TMainMenu(form);
  menu->SetName(u"MainMenu1");
  auto* file = new TMenuItem(form);
  file->SetName(u"Fjl1");
  file->SetCaption(u"&Fájl");
  menu->Items()->Add(file);
  auto* quit = new TMenuItem(form);
  quit->SetName(u"Kilps1");
  quit->SetCaption(u"&Kilépés");
  file->Add(quit);
  form->SetMenu(menu);
  window.Form = form;
  window.Label1 = Place<TLabel>(form, form, u"Label1", 10, 10, 60, 16);
  window.Label1->SetCaption(u"Cím:");
  window.Edit1 = Place<TEdit>(form, form, u"Edit1", 80, 8, 150, 21);
  window.MaskEdit1 = Place<TMaskEdit>(form, form, u"MaskEdit1", 240, 8, 90, 21);
  // The mask has three parts split by semicolons: the pattern, 1 to keep the literal periods in
  // the text, and a space as the blank character.
  window.MaskEdit1->SetEditMask(u"9999.99.99;1; ");
  auto* memo = Place<TMemo>(form, form, u"Memo1", 10, 36, 220, 60);
  memo->SetText(u"Egy film leírása,\r\nkét sorban.");
  window.Button1 = Place<TButton>(form, form, u"Button1", 340, 8, 80, 25);
  window.Button1->SetCaption(u"Tárol");
  auto* bitBtn = Place<TBitBtn>(form, form, u"BitBtn1", 430, 8, 90, 25);
  bitBtn->SetCaption(u"Befejezés");
  // When the form is shown modally, a click on this button closes it with mrOk.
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
  // Red grows with x and blue with y, so a wrongly flipped or scaled picture is visible. The
  // largest value is 15 * 16 = 240, which fits uint8_t; pixel (1, 2) gets RGB(16, 0, 32).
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
  // Cells are addressed column first, then row: (1, 0) is "B" in the top row and (0, 1) is "1"
  // below "A".
  grid->SetCells(0, 0, u"A");
  grid->SetCells(1, 0, u"B");
  grid->SetCells(0, 1, u"1");
  grid->SetCells(1, 1, u"2");
  auto* tree = Place<TTreeView>(form, form, u"TreeView1", 390, 172, 240, 60);
  TTreeNode* root = tree->AddChild(nullptr, u"Filmek");
  tree->AddChild(root, u"Casablanca");
  auto* scroll = Place<TScrollBar>(form, form, u"ScrollBar1", 10, 194, 220, 16);
  // The arguments are position, minimum and maximum.
  scroll->SetParams(30, 0, 100);
  auto* staticText = Place<TStaticText>(form, form, u"StaticText1", 10, 214, 100, 17);
  staticText->SetCaption(u"Statikus");
  auto* toolBar = Place<TToolBar>(form, form, u"ToolBar1", 120, 212, 110, 24);
  auto* toolButton = Place<TToolButton>(toolBar, form, u"ToolButton1", 2, 1, 60, 22);
  toolButton->SetCaption(u"Eszköz");
  auto* pages = Place<TPageControl>(form, form, u"PageControl1", 390, 300, 240, 95);
  // The sheet starts 24 below the top of the page control, leaving room for the tabs: 24 + 71 =
  // 95, its full height.
  auto* sheet1 = Place<TTabSheet>(pages, form, u"TabSheet1", 0, 24, 240, 71);
  sheet1->SetPageControl(pages);
  sheet1->SetCaption(u"Adatok");
  auto* onSheet = Place<TLabel>(sheet1, form, u"Label3", 8, 8, 120, 16);
  onSheet->SetCaption(u"Az első lapon");
  auto* sheet2 = Place<TTabSheet>(pages, form, u"TabSheet2", 0, 24, 240, 71);
  sheet2->SetPageControl(pages);
  sheet2->SetCaption(u"Képek");
  // Done once both sheets are attached, so that the first is the one in front.
  pages->SetActivePage(sheet1);
  auto* chart1 = Place<chart::TChart>(form, form, u"Chart1", 10, 400, 300, 95);
  chart1->Legend.Visible = false;
  chart1->Title().Add(u"Megoszlás");
  auto* series1 = new chart::TPieSeries(form);
  series1->SetName(u"Series1");
  // A series is not a control and cannot go through Place; this call ties it to its chart, while
  // the form owns it.
  series1->SetParentChart(chart1);
  series1->Marks.Visible = false;
  // The values add up to 100, so the slices are 12% and 88% of the pie.
  series1->Add(12, u"Producer", clBlue);
  series1->Add(88, u"Egyéb", clRed);
  auto* status = Place<TStatusBar>(form, form, u"StatusBar1", 0, 500, 640, 20);
  status->SetSimpleText(u"Tárolt rekordok száma: 5");
  if (films) {
    // All four data controls share this source, so a move with the navigator shows in the grid,
    // the edit and the text together. The form owns the source, but the dataset stays the
    // caller's.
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
