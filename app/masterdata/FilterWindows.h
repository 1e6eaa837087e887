// FilterWindows: the filter dialogs of the registries, the address book, the lending records
// and the invoices (TForm155 ... TForm164, TForm241), members of the application's one filter
// dialog design: each gives its caption, table, field captions and the count labels of its
// record and tabular views.
#pragma once
#include <vector>

#include "app/base/FilterDialog.h"

namespace masterdata {

const std::vector<appbase::TFilterDialogSpec>& FilterMembers();

template <int Index>
class TFilterOf : public appbase::TFilterDialog {
 public:
  explicit TFilterOf(rtl::TComponent* owner) : appbase::TFilterDialog(owner, FilterMembers()[Index]) {}
};
using TForm155 = TFilterOf<0>;
using TForm156 = TFilterOf<1>;
using TForm157 = TFilterOf<2>;
using TForm162 = TFilterOf<3>;
using TForm164 = TFilterOf<4>;
using TForm241 = TFilterOf<5>;
using TForm158 = TFilterOf<6>;
using TForm159 = TFilterOf<7>;
using TForm160 = TFilterOf<8>;
using TForm161 = TFilterOf<9>;
using TForm163 = TFilterOf<10>;

}  // namespace masterdata
