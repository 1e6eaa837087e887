// DuplicateStats: TForm168 to TForm172, the values stored more than once in the simple lists
// (types, extras, media, sound and video formats). Each window groups its list by the value in
// `Query1`, lets only values stored at least twice through its filter and shows how many such
// values there are. They only read.
#pragma once
#include <span>

#include "app/base/ClassRegistry.h"
#include "components/DozQuery.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/StdCtrls.h"

namespace statistics {
using rtl::String;

// One window of the family: what differs between the five.
struct TDuplicateMember {
  const char16_t* ClassName;
  const char16_t* Table;
  const char16_t* Field;
  const char16_t* Caption;
  const char16_t* CountLabel;  // Label1
  const char16_t* ValueTitle;  // the grid's first column
};
// The five members, TForm168 first.
std::span<const TDuplicateMember> DuplicateMembers();

class TDuplicateStatsForm : public appbase::TAppForm {
 public:
  TDuplicateStatsForm(rtl::TComponent* owner, const TDuplicateMember& member);
  components::TDozQuery* Query1;
  data::TDataSource* DataSource1;
  ui::TDBGrid* DBGrid1;
  ui::TLabel* Label1;
  ui::TLabel* Label2;  // the number of values stored more than once
  ui::TBitBtn* BitBtn1;

  void FormShow(rtl::TComponent* sender);
  void FormClose(rtl::TComponent* sender, ui::TCloseAction& action);
};

#define STATISTICS_DUPLICATE_FORM(N, I)                                                               \
  class TForm##N : public TDuplicateStatsForm {                                                       \
   public:                                                                                            \
    explicit TForm##N(rtl::TComponent* owner) : TDuplicateStatsForm(owner, DuplicateMembers()[I]) {} \
  };
STATISTICS_DUPLICATE_FORM(168, 0)
STATISTICS_DUPLICATE_FORM(169, 1)
STATISTICS_DUPLICATE_FORM(170, 2)
STATISTICS_DUPLICATE_FORM(171, 3)
STATISTICS_DUPLICATE_FORM(172, 4)
#undef STATISTICS_DUPLICATE_FORM

}  // namespace statistics
