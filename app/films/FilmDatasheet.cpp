// FilmDatasheet: one film's datasheet through the print twin.
#include "app/films/FilmDatasheet.h"

#include "app/base/DataModule.h"
#include "app/base/ClassRegistry.h"
#include "app/reports/FilmReports.h"

namespace films {

namespace {

// Leaves the twin closed, empty and open again.
void EmptyTwin(components::TDozTable& twin) {
  twin.Cancel();
  twin.Close();
  twin.EmptyTable();
  twin.Open();
}

}  // namespace

void PrintDatasheet(const std::function<void(components::TDozTable& twin)>& copy) {
  components::TDozTable& twin = *appbase::DataModule2->tbl_F_data_tmp;
  // A print that failed before must not leave a second record on this datasheet.
  EmptyTwin(twin);
  try {
    twin.Insert();
    copy(twin);
    twin.Post();
    if (auto* sheet = appbase::Find<reports::TFilmReport>(u"TQuickReport40")) {
      sheet->SetDataSet(&twin);
      sheet->QRLabel1->Caption = reports::SDatasheetTitle;
      sheet->QRLabel2->Enabled = false;
      sheet->Preview();
    } else {
      appbase::PreviewReport(u"TQuickReport40");
    }
  } catch (...) {
    try {
      EmptyTwin(twin);
    } catch (...) {
      // the print's own error is the one reported
    }
    throw;
  }
  EmptyTwin(twin);
}

}  // namespace films
