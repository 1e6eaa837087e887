// DisposalReports: the list layouts of lending and disposal, each a row of captions and field
// values per record under the common page header and footer: the lending list TQuickReport139
// over the lending table as it stands, the removal list TQuickReport224 over the film table
// (which the main window filters to the disposed films, ordered by storage place), and the
// disposal log TQuickReport228 over S_Naplo under its date filter.
#pragma once
#include <vector>

#include "app/reports/ReportFrame.h"

namespace components {
class TDozTable;
}
namespace appbase {
class TDataModule2;
}

namespace reports {

inline constexpr char16_t SLendingListTitle[] = u"Kölcsönzés adatok listája";
inline constexpr char16_t SRemovalListTitle[] = u"Selejtezett filmek eltávolítási listája";
inline constexpr char16_t SDisposalLogTitle[] = u"Selejtezési napló";

// One printed pair of a list row: a bold caption and the field's value.
struct TListCell {
  const char16_t* Caption;
  const char16_t* Field;
  bool Emphasised = false;  // the value bold italic
  bool Underlined = false;  // the caption underlined
  double Width = 0;         // the cell's width; 0: an even share of what the row's other cells leave
};
using TListRow = std::vector<TListCell>;

class TListReport : public TAppReport {
 public:
  report::TQRBand* DetailBand1 = nullptr;

 protected:
  // `subtitle` nullptr: the layout prints none.
  TListReport(rtl::TComponent* owner, const String& className, const String& title, const char16_t* subtitle,
              components::TDozTable* appbase::TDataModule2::*table, const std::vector<TListRow>& rows);
};

class TQuickReport139 : public TListReport {
 public:
  explicit TQuickReport139(rtl::TComponent* owner);
};
class TQuickReport224 : public TListReport {
 public:
  explicit TQuickReport224(rtl::TComponent* owner);
};
class TQuickReport228 : public TListReport {
 public:
  explicit TQuickReport228(rtl::TComponent* owner);
};

}  // namespace reports
