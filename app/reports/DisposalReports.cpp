// DisposalReports: the lending list, the removal list and the disposal log.
#include "app/reports/DisposalReports.h"

#include "app/base/DataModule.h"
#include "platform/runtime/Format.h"

namespace reports {

namespace {

// The values are 16 high, so 22 leaves 6 between rows: the first three start at 4, 26 and 48.
constexpr double kDisposalRowPitch = 22;

}  // namespace

// The table comes as a pointer to member, so a report can name its table without a data module
// being there; it is resolved below, when the layout is built.
TListReport::TListReport(rtl::TComponent* owner, const String& className, const String& title,
                         const char16_t* subtitle, components::TDozTable* appbase::TDataModule2::*table,
                         const std::vector<TListRow>& rows)
    : TAppReport(owner, className) {
  MakeFrame(subtitle ? 56 : 40, title, subtitle ? subtitle : u"", 40);
  QRLabel2->Enabled = subtitle != nullptr;
  PrintIfEmpty = true;
  // Without a data module the layout is still built in full, with no dataset behind its values.
  data::TDataSet* dataSet = appbase::DataModule2 ? appbase::DataModule2->*table : nullptr;
  SetDataSet(dataSet);
  DetailBand1 = new report::TQRBand(this, report::rbDetail);
  DetailBand1->SetName(u"DetailBand1");
  // The 8 are 4 above the first row and 4 below the last: three rows give 74, four give 96.
  DetailBand1->Height = kDisposalRowPitch * static_cast<double>(rows.size()) + 8;
  // Starts at 2 because the frame has its own labels up to QRLabel2; the first caption here
  // becomes QRLabel3. Both counters run on across rows, which keeps the names unique.
  int labels = 2, texts = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const double top = 4 + kDisposalRowPitch * static_cast<double>(r);
    double fixed = 0;
    int shared = 0;
    // A first pass over the row, since the share of a cell without a width is known only when all
    // fixed widths are summed.
    for (const TListCell& cell : rows[r]) {
      fixed += cell.Width;
      shared += cell.Width == 0;
    }
    // In the disposal log's second row, 220 and 190 are fixed, so the third cell gets the
    // printable width less 410. The test avoids a division by zero when every cell has its own
    // width.
    const double share = shared ? (kPrintableWidth - fixed) / shared : 0;
    double left = 0;
    for (const TListCell& cell : rows[r]) {
      const double cellWidth = cell.Width ? cell.Width : share;
      report::TQRLabel* caption =
          AddLabel(DetailBand1, u"QRLabel" + rtl::IntToStr(++labels), cell.Caption, left, top, 0);
      caption->Font.Bold = true;
      caption->Font.Underline = cell.Underlined;
      // Measured after the font is set to bold, as bold text is wider; the value starts where the
      // caption ends.
      const double captionWidth = caption->Width = CaptionWidth(caption->Font, cell.Caption, Units);
      auto* value = new report::TQRDBText(DetailBand1);
      value->SetName(u"QRDBText" + rtl::IntToStr(++texts));
      value->SetDataSet(dataSet);
      value->DataField = cell.Field;
      value->Left = left + captionWidth;
      value->Top = top;
      // The 4 keep the value clear of the next cell.
      value->Width = cellWidth - captionWidth - 4;
      value->Height = 16;
      value->Font.Bold = value->Font.Italic = cell.Emphasised;
      left += cellWidth;
    }
  }
}

TQuickReport139::TQuickReport139(rtl::TComponent* owner)
    : TListReport(owner, u"TQuickReport139", SLendingListTitle, nullptr, &appbase::TDataModule2::tbl_KOA_data,
                  {{{u"Cím:", u"CIM", true}},
                   {{u"Kölcsönző személy:", u"KINEK"}},
                   {{u"Elvitel dátuma:", u"EDAT"}, {u"Visszavétel dátuma:", u"VDAT"}}}) {}

TQuickReport224::TQuickReport224(rtl::TComponent* owner)
    : TListReport(owner, u"TQuickReport224", SRemovalListTitle, u" /Egyszerűsített lista/",
                  &appbase::TDataModule2::tbl_F_Data,
                  {{{u"Cím:", u"CIM", true, true}, {u"Megtalálható:", u"MEGT", true, true}},
                   {{u"Producer:", u"PRODUCER"}, {u"Rendező:", u"RENDEZ"}},
                   {{u"Főszer.-1:", u"FSZA"}, {u"Főszer.-2:", u"FSZB"}},
                   {{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}, {u"Média típus:", u"MEDIA"}}}) {}

// The two false flags are there to reach the cell's Width, the last member of the initialiser.
TQuickReport228::TQuickReport228(rtl::TComponent* owner)
    : TListReport(owner, u"TQuickReport228", SDisposalLogTitle, nullptr, &appbase::TDataModule2::tbl_S_Naplo,
                  {{{u"Selejtezés dátuma:", u"SDAT"}},
                   {{u"Feltétel-1:", u"FELTA", false, false, 220}, {u"Feltétel-2:", u"FELTB", false, false, 190},
                    {u"Feltétel-3:", u"FELTC"}},
                   {{u"Sel.-ve [db]:", u"DB"}, {u"Besz.-i ár:", u"BAR"}, {u"Ár:", u"AR"}, {u"Érték:", u"ERT"}},
                   {{u"Export állomány:", u"EXPALL"}}}) {}

}  // namespace reports
