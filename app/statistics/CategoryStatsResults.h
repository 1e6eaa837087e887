// CategoryStatsResults: the ten category result windows (TForm182 to TForm215), one template.
// Each lists Stat_tmp through dsr_Stat_tmp in SZOV order with the total of its counts, opens
// the relative-to-whole pie for the double-clicked row and fills and opens the bar chart
// TForm183 with the counts. Invoice members show net, VAT and gross; film members purchase
// price, price and value.
#pragma once
#include <cstdint>

#include "app/base/ClassRegistry.h"
#include "app/statistics/CategoryStats.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace statistics {

class TCategoryResultForm : public appbase::TAppForm {
 public:
  TCategoryResultForm(rtl::TComponent* owner, const TCategoryMember& member);
  const TCategoryMember& Member() const { return FMember; }

  ui::TPanel* Panel1;
  ui::TLabel* Label1;  // the kind of records counted
  ui::TLabel* Label2;  // their total number
  ui::TBitBtn* BitBtn2;  // "Diagram"
  ui::TBitBtn* BitBtn1;  // "Befejezés"
  ui::TDBGrid* DBGrid1;

  // The totals over all rows, from the show handler on.
  int32_t Total = 0, TotalBar = 0, TotalAr = 0, TotalErt = 0;

  void FormShow(rtl::TComponent* sender);
  void DBGrid1DblClick(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);

 private:
  const TCategoryMember& FMember;
};

#define DOZ_CATEGORY_RESULT(N)                    \
  class TForm##N : public TCategoryResultForm {   \
   public:                                        \
    explicit TForm##N(rtl::TComponent* owner);    \
  };
DOZ_CATEGORY_RESULT(182)
DOZ_CATEGORY_RESULT(185)
DOZ_CATEGORY_RESULT(187)
DOZ_CATEGORY_RESULT(189)
DOZ_CATEGORY_RESULT(191)
DOZ_CATEGORY_RESULT(193)
DOZ_CATEGORY_RESULT(209)
DOZ_CATEGORY_RESULT(211)
DOZ_CATEGORY_RESULT(213)
DOZ_CATEGORY_RESULT(215)
#undef DOZ_CATEGORY_RESULT

}  // namespace statistics
