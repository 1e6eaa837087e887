// FilmReports: the four report layouts of the film records: the datasheet of one film
// (TQuickReport40, over the print twin Film_tmp) and the full, medium and simplified film lists
// (TQuickReport143 to 145, over the film table in its current order and filter). Captions and
// fields stand in the detail band in rows; the full list and the datasheet print the picture
// and the description box.
#pragma once
#include "app/reports/ReportFrame.h"

namespace reports {

inline constexpr char16_t SDatasheetTitle[] = u"Tárolt film adatai";
inline constexpr char16_t SFilmListTitle[] = u"Film adatok listája";

// One printed pair: a bold caption and the field's value.
struct TFilmReportCell {
  const char16_t* Caption;
  const char16_t* Field;
};

class TFilmReport : public TAppReport {
 public:
  report::TQRBand* DetailBand1 = nullptr;

 protected:
  enum class TKind { Datasheet, Full, Medium, Simplified };
  TFilmReport(rtl::TComponent* owner, const String& className, TKind kind);

 private:
  void AddRow(const std::vector<TFilmReportCell>& cells, double top, double width, data::TDataSet* dataSet);
  int FLabels = 2, FTexts = 0;
};

class TQuickReport40 : public TFilmReport {
 public:
  explicit TQuickReport40(rtl::TComponent* owner);
};
class TQuickReport143 : public TFilmReport {
 public:
  explicit TQuickReport143(rtl::TComponent* owner);
};
class TQuickReport144 : public TFilmReport {
 public:
  explicit TQuickReport144(rtl::TComponent* owner);
};
class TQuickReport145 : public TFilmReport {
 public:
  explicit TQuickReport145(rtl::TComponent* owner);
};

}  // namespace reports
