// DistributionStats: how the films divide by one field's value (TForm194 to TForm207) and how
// the invoices divide by supplier, payment method and trader (TForm177, TForm179, TForm180).
// Each window groups its table by the field in `Query1` (count and three money sums per value),
// shows the rows that pass its design filter with their count and keeps the totals over them;
// a double click hands the current row and the totals to the pie window TForm178, in its
// invoice mode for the invoice windows.
#pragma once
#include <cstdint>
#include <span>

#include "app/base/ClassRegistry.h"
#include "components/DozQuery.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

namespace statistics {
using rtl::String;

// One window of the two families: what differs between them.
struct TDistributionMember {
  const char16_t* ClassName;
  const char16_t* Field;
  const char16_t* Caption;
  const char16_t* CountLabel;  // Label1
  const char16_t* Name;        // the row's kind in the pie window, its titles and first slice
  const char16_t* Filter;
  const char16_t* ValueTitle;  // the grid's first column
  bool ValueCentred;
  const char16_t* HintName;  // the name the grid's hint gives
  bool Invoice;              // over Szamla (net, VAT, gross) rather than Film (purchase price, price, value)
};
// The fourteen film members (TForm194 to TForm207) and the three invoice members (TForm177,
// TForm179, TForm180).
std::span<const TDistributionMember> FilmDistributionMembers();
std::span<const TDistributionMember> InvoiceDistributionMembers();

class TDistributionForm : public appbase::TAppForm {
 public:
  TDistributionForm(rtl::TComponent* owner, const TDistributionMember& member);
  const TDistributionMember& Member() const { return FMember; }
  components::TDozQuery* Query1;
  data::TDataSource* DataSource1;
  ui::TDBGrid* DBGrid1;
  ui::TLabel* Label1;
  ui::TLabel* Label2;  // the number of rows
  ui::TBitBtn* BitBtn1;

  // The totals over the rows that pass the filter: count and the three sums, in column order.
  int32_t Totals[4] = {0, 0, 0, 0};

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
  void DBGrid1DblClick(rtl::TComponent* sender);

 private:
  const TDistributionMember& FMember;
  String FColumns[4];  // the count column and the three sums
};

#define STATISTICS_DISTRIBUTION_FORM(N, MEMBERS, I)                                                   \
  class TForm##N : public TDistributionForm {                                                         \
   public:                                                                                            \
    explicit TForm##N(rtl::TComponent* owner) : TDistributionForm(owner, MEMBERS()[I]) {}            \
  };
STATISTICS_DISTRIBUTION_FORM(194, FilmDistributionMembers, 0)
STATISTICS_DISTRIBUTION_FORM(195, FilmDistributionMembers, 1)
STATISTICS_DISTRIBUTION_FORM(196, FilmDistributionMembers, 2)
STATISTICS_DISTRIBUTION_FORM(197, FilmDistributionMembers, 3)
STATISTICS_DISTRIBUTION_FORM(198, FilmDistributionMembers, 4)
STATISTICS_DISTRIBUTION_FORM(199, FilmDistributionMembers, 5)
STATISTICS_DISTRIBUTION_FORM(200, FilmDistributionMembers, 6)
STATISTICS_DISTRIBUTION_FORM(201, FilmDistributionMembers, 7)
STATISTICS_DISTRIBUTION_FORM(202, FilmDistributionMembers, 8)
STATISTICS_DISTRIBUTION_FORM(203, FilmDistributionMembers, 9)
STATISTICS_DISTRIBUTION_FORM(204, FilmDistributionMembers, 10)
STATISTICS_DISTRIBUTION_FORM(205, FilmDistributionMembers, 11)
STATISTICS_DISTRIBUTION_FORM(206, FilmDistributionMembers, 12)
STATISTICS_DISTRIBUTION_FORM(207, FilmDistributionMembers, 13)
STATISTICS_DISTRIBUTION_FORM(177, InvoiceDistributionMembers, 0)
STATISTICS_DISTRIBUTION_FORM(179, InvoiceDistributionMembers, 1)
STATISTICS_DISTRIBUTION_FORM(180, InvoiceDistributionMembers, 2)
#undef STATISTICS_DISTRIBUTION_FORM

}  // namespace statistics
