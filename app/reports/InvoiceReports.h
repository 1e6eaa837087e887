// InvoiceReports: the invoice print TQuickReport147 and the three invoice lists TQuickReport149
// (simple), TQuickReport150 (with items) and TQuickReport151 (with items and film links), under
// the common page header and footer. The print has no dataset: the previewing window sets its
// value labels from the current invoice and has filtered the item and link tables to it. The
// lists walk tbl_Szamla with First/Next; while the main window's print flag (v_qr150) is set,
// each move filters the items and links to that invoice, which the sub-detail bands then print
// as they stand. The totals printed are the stored ones.
#pragma once
#include "app/reports/ReportFrame.h"

namespace reports {

inline constexpr char16_t SInvoicePrintTitle[] = u"Tárolt számla adatai";
inline constexpr char16_t SInvoiceListTitle[] = u"Számla adatok listája";

class TInvoiceReport : public TAppReport {
 public:
  report::TQRBand* DetailBand1 = nullptr;
  report::TQRBand* ItemBand = nullptr;      // sub-detail on tbl_Szamla_tet (nullptr: none)
  report::TQRBand* LinkHeadBand = nullptr;  // the links' heading, printed once per invoice
  report::TQRBand* LinkBand = nullptr;      // sub-detail on tbl_Szamla_tet_ftars
  report::TQRBand* TotalsBand = nullptr;    // the totals after the items

 protected:
  enum TContent { Simple, Items, ItemsAndLinks };
  // `print`: the single-invoice print (value labels, no dataset); otherwise a list over
  // tbl_Szamla with `subtitle`.
  TInvoiceReport(rtl::TComponent* owner, const String& className, bool print, const String& subtitle,
                 TContent content);

 private:
  class TBuilder;
};

class TQuickReport147 : public TInvoiceReport {
 public:
  explicit TQuickReport147(rtl::TComponent* owner);
};
class TQuickReport149 : public TInvoiceReport {
 public:
  explicit TQuickReport149(rtl::TComponent* owner);
};
class TQuickReport150 : public TInvoiceReport {
 public:
  explicit TQuickReport150(rtl::TComponent* owner);
};
class TQuickReport151 : public TInvoiceReport {
 public:
  explicit TQuickReport151(rtl::TComponent* owner);
};

}  // namespace reports
