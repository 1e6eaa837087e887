// BarChartWindow: the category bar chart TForm183, one red bar per row of the statistics scratch
// table Stat_tmp (through dsr_Stat_tmp, in SZOV order): the row's count or one of its three
// sums. A category result window fills the first view (the counts) and sets the window's
// caption; the measure buttons then know their opener only by that caption, compared without
// surrounding blanks with the ten texts of the result windows, and draw with that opener's
// title stem and bar-label suffix.
#pragma once
#include "app/base/ClassRegistry.h"
#include "platform/chart/Chart.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace ui {
class TBitBtn;
}

namespace statistics {
using rtl::String;

class TForm183 : public appbase::TAppForm {
 public:
  explicit TForm183(rtl::TComponent* owner);

  ui::TPanel* Panel1;
  ui::TButton* Button1;  // count (TAR)
  ui::TButton* Button3;  // purchase price or net (BAR)
  ui::TButton* Button2;  // price or VAT (AR)
  ui::TButton* Button4;  // value or gross (ERT)
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  chart::TChart* Chart1;
  chart::TBarSeries* Series1;

  void Button1Click(rtl::TComponent* sender);
  void Button2Click(rtl::TComponent* sender);
  void Button3Click(rtl::TComponent* sender);
  void Button4Click(rtl::TComponent* sender);

  // Title lines cleared and `title` added, the chart repainted, the series cleared; then one red
  // bar per Stat_tmp row from its first to its end: the row's `column` as an integer, labelled
  // with its number from 1 followed by `suffix`. Leaves Stat_tmp on its end.
  void DrawBars(const String& title, const String& column, const String& suffix);

 private:
  // Draws measure `index` (0 count, 1 price or VAT, 2 purchase price or net, 3 value or
  // gross) for the opener the caption names, and disables that measure's button.
  void ShowMeasure(int index);
};

}  // namespace statistics
