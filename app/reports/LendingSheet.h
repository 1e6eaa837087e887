// LendingSheet: the lending and return sheet (TQuickReport49), one A4 page without a dataset.
// The lending window fills it as a lending sheet, the return window as a return sheet; the
// return date's line prints only on the latter. The print time comes from the report's Clock.
#pragma once
#include "app/reports/ReportFrame.h"

namespace reports {

// What a sheet prints; every value is text as the window formed it.
struct TLendingSheet {
  bool Return = false;  // a return sheet: its title, the return date's line and "Lezárt !!!"
  String Borrower;      // under the title
  String Title, Producer, Director, Publisher, HungarianPublisher, Media, PlayingTime, VideoFormat, SoundFormat,
      Price, Condition;                // the film
  String Name, Address, Phone;        // the person
  String TakenOn, ReturnedOn;         // the dates
};

class TQuickReport49 : public TAppReport {
 public:
  explicit TQuickReport49(rtl::TComponent* owner);
  report::TQRBand* TitleBand1;
  report::TQRBand* DetailBand1;
  // Sets every value label from `sheet` and switches the return date's line.
  void Fill(const TLendingSheet& sheet);

 private:
  report::TQRLabel* Value(const String& name) const;
};

}  // namespace reports
