// RegistryReports: the report layouts of the registries, the lists and the address book
// (TQuickReport92 ... TQuickReport237: eighteen lists over the registry tables, nine cards over
// their print twins) and of the lending card (TQuickReport138), all built from one table of
// layouts in millimetres on A4 with 10 mm margins. Every layout has the common page header
// (title, subtitle) and page footer (print time, product line, page number).
#pragma once
#include <vector>

#include "app/base/ClassRegistry.h"
#include "platform/report/QuickRep.h"

namespace components {
class TDozTable;
}
namespace appbase {
class TDataModule2;
}

namespace reports {
using rtl::String;

// The product line printed in the middle of every footer.
inline constexpr char16_t SFooterText[] = u"Cinelda - Film nyilvántartó program - Orvandel";

enum class TItemStyle { Label, UnderlinedLabel, Value, BoldValue, BoldItalicValue, RichText };

// One printed item of a detail band: a fixed label or a field's value.
struct TLayoutItem {
  TItemStyle Style;
  const char16_t* Text;  // the caption, or the field
  double Left, Top, Width;
  double Height = 4.5;
  const char16_t* Name = nullptr;  // a value label the previewing window fills (no field)
};

struct TReportLayout {
  const char16_t* ClassName;
  components::TDozTable* appbase::TDataModule2::*DataSet;
  const char16_t* Title;
  const char16_t* Subtitle;  // nullptr: none
  double HeaderHeight, DetailHeight, FooterHeight;
  std::vector<TLayoutItem> Items;
};
// The 27 layouts of the registries, the lists and the address book, then the lending card.
const std::vector<TReportLayout>& ReportLayouts();
const TReportLayout& ReportLayout(const String& className);

class TLayoutReport : public report::TQuickRep {
 public:
  TLayoutReport(rtl::TComponent* owner, const TReportLayout& layout);
  const TReportLayout& Layout() const { return FLayout; }
  report::TQRBand* PageHeader;
  report::TQRBand* Detail;
  report::TQRBand* PageFooter;
  // Binds the layout's data set (the data module's table), as the layout was made before it.
  void Bind();

 private:
  const TReportLayout& FLayout;
  appbase::TClassRegistration FRegistration;
};

template <int Index>
class TLayoutReportOf : public TLayoutReport {
 public:
  explicit TLayoutReportOf(rtl::TComponent* owner) : TLayoutReport(owner, ReportLayouts()[Index]) {}
};

using TQuickReport92 = TLayoutReportOf<0>;
using TQuickReport99 = TLayoutReportOf<1>;
using TQuickReport100 = TLayoutReportOf<2>;
using TQuickReport101 = TLayoutReportOf<3>;
using TQuickReport102 = TLayoutReportOf<4>;
using TQuickReport103 = TLayoutReportOf<5>;
using TQuickReport104 = TLayoutReportOf<6>;
using TQuickReport109 = TLayoutReportOf<7>;
using TQuickReport110 = TLayoutReportOf<8>;
using TQuickReport114 = TLayoutReportOf<9>;
using TQuickReport115 = TLayoutReportOf<10>;
using TQuickReport119 = TLayoutReportOf<11>;
using TQuickReport120 = TLayoutReportOf<12>;
using TQuickReport124 = TLayoutReportOf<13>;
using TQuickReport128 = TLayoutReportOf<14>;
using TQuickReport132 = TLayoutReportOf<15>;
using TQuickReport136 = TLayoutReportOf<16>;
using TQuickReport235 = TLayoutReportOf<17>;
using TQuickReport105 = TLayoutReportOf<18>;
using TQuickReport107 = TLayoutReportOf<19>;
using TQuickReport112 = TLayoutReportOf<20>;
using TQuickReport117 = TLayoutReportOf<21>;
using TQuickReport122 = TLayoutReportOf<22>;
using TQuickReport126 = TLayoutReportOf<23>;
using TQuickReport130 = TLayoutReportOf<24>;
using TQuickReport134 = TLayoutReportOf<25>;
using TQuickReport237 = TLayoutReportOf<26>;
using TQuickReport138 = TLayoutReportOf<27>;

}  // namespace reports
