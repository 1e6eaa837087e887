// LentFilmStats: TForm221 compares the films out on loan with the whole collection (count and
// the sums of purchase price, price and value, each with the lent share in per cent) through
// two queries on Film; each share can be shown as a two-slice pie in TForm222, which has no
// code of its own.
#pragma once
#include "app/base/ClassRegistry.h"
#include "components/DozQuery.h"
#include "platform/chart/Chart.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/StdCtrls.h"

namespace statistics {
using rtl::String;

class TForm222 : public appbase::TAppForm {
 public:
  explicit TForm222(rtl::TComponent* owner);
  chart::TChart* Chart1;
  chart::TPieSeries* Series1;
};

class TForm221 : public appbase::TAppForm {
 public:
  explicit TForm221(rtl::TComponent* owner);
  components::TDozQuery* Query1;
  data::TDataSource* DataSource1;
  // Fixed captions: Label1-6, Label13, 15, 17, 19, 21, 23; figures: Label7-12, 14, 16, 18, 20,
  // 22, 24 (see the .cpp's table).
  ui::TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
      *Label12, *Label13, *Label14, *Label15, *Label16, *Label17, *Label18, *Label19, *Label20, *Label21, *Label22,
      *Label23, *Label24;
  ui::TBitBtn* BitBtn2;  // quantity pie
  ui::TBitBtn* BitBtn3;  // purchase price pie
  ui::TBitBtn* BitBtn4;  // price pie
  ui::TBitBtn* BitBtn5;  // value pie
  ui::TBitBtn* BitBtn1;  // "Befejezés"

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void BitBtn2Click(rtl::TComponent* sender);
  void BitBtn3Click(rtl::TComponent* sender);
  void BitBtn4Click(rtl::TComponent* sender);
  void BitBtn5Click(rtl::TComponent* sender);

 private:
  // Runs the query on `lines` and writes its four columns into the labels (count, SBAR, SAR, SERT).
  void ReadFigures(std::initializer_list<String> lines, const char16_t* countColumn, ui::TLabel* count,
                   ui::TLabel* purchase, ui::TLabel* price, ui::TLabel* value);
  void ShowPie(const String& caption, const String& title, ui::TLabel* share);
};

}  // namespace statistics
