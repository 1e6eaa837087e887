// LendingStats: the statistics of the lending records. TForm174 and TForm175 show how the
// lendings divide by the lent film's title and by the borrower (grouped in `Query1`, with the
// total of all lendings), and a double click shows the current row's share of that total as a
// two-slice pie in TForm176, which the two fill. TForm173 counts the open and closed lendings
// and measures the closed ones' lending times in days.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"
#include "components/DozQuery.h"
#include "platform/chart/Chart.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace statistics {
using rtl::String;

// One of the two lending distributions.
struct TLendingMember {
  const char16_t* ClassName;
  const char16_t* Field;
  const char16_t* Caption;
  const char16_t* ValueTitle;
  const char16_t* HintName;     // the grid's hint names it
  const char16_t* PieCaption;   // TForm176's caption
  const char16_t* SliceLabel;   // the first slice
};
std::span<const TLendingMember> LendingMembers();

class TLendingDistributionForm : public appbase::TAppForm {
 public:
  TLendingDistributionForm(rtl::TComponent* owner, const TLendingMember& member);
  const TLendingMember& Member() const { return FMember; }
  components::TDozQuery* Query1;
  data::TDataSource* DataSource1;
  ui::TDBGrid* DBGrid1;
  ui::TLabel* Label1;  // "Kölcsönzések száma összesen"
  ui::TLabel* Label2;  // the total of the counts
  ui::TBitBtn* BitBtn1;
  int32_t Total = 0;

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void DBGrid1DblClick(rtl::TComponent* sender);

 private:
  const TLendingMember& FMember;
  String FCountColumn;
};

class TForm174 : public TLendingDistributionForm {
 public:
  explicit TForm174(rtl::TComponent* owner) : TLendingDistributionForm(owner, LendingMembers()[0]) {}
};
class TForm175 : public TLendingDistributionForm {
 public:
  explicit TForm175(rtl::TComponent* owner) : TLendingDistributionForm(owner, LendingMembers()[1]) {}
};

// The lending pie: no code of its own; the distributions set its caption and chart.
class TForm176 : public appbase::TAppForm {
 public:
  explicit TForm176(rtl::TComponent* owner);
  ui::TPanel* Panel1;
  chart::TChart* Chart1;
  chart::TPieSeries* Series1;
};

// The lending-day figures.
class TForm173 : public appbase::TAppForm {
 public:
  explicit TForm173(rtl::TComponent* owner);
  ui::TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;  // fixed captions
  ui::TLabel *Label7, *Label8, *Label9, *Label10, *Label11, *Label12;  // the figures
  ui::TBevel* Bevel1;
  ui::TBitBtn* BitBtn2;  // "Adatgyűjtés"
  ui::TBitBtn* BitBtn1;  // "Befejezés"

  void FormShow(rtl::TComponent* sender);
  void BitBtn2Click(rtl::TComponent* sender);
};

// The whole days between two date texts yyyy.mm.dd, without sign; false when either is no date.
bool LendingDays(const String& taken, const String& returned, int64_t& days);

}  // namespace statistics
