// FilmReports: the film datasheet and the three film lists.
#include "app/reports/FilmReports.h"

#include "app/base/DataModule.h"
#include "platform/runtime/Format.h"

namespace reports {
using Row = std::vector<TFilmReportCell>;

namespace {

// The first eight rows of the datasheet, the full list and the medium list.
const std::vector<Row> kHeadRows = {
    {{u"Cím:", u"CIM"}},
    {{u"Eredeti cím:", u"ECIM"}},
    {{u"Producer:", u"PRODUCER"}, {u"Rendező:", u"RENDEZ"}},
    {{u"Főszer.-1:", u"FSZA"}, {u"Főszer.-2:", u"FSZB"}},
    {{u"Főszer.-3:", u"FSZC"}, {u"Főszer.-4:", u"FSZD"}},
    {{u"Zene:", u"ZENE"}, {u"Kiadás éve:", u"KEV"}, {u"Játék idő:", u"JATEKI"}},
    {{u"Kiadó:", u"KIADO"}, {u"M. kiadó:", u"MKIADO"}},
    {{u"Típus:", u"TIP"}, {u"Díj-1:", u"DIJA"}, {u"Díj-2:", u"DIJB"}},
};

// Returns a new list with the tail's rows after the head's; both arguments stay as they are.
std::vector<Row> Joined(const std::vector<Row>& head, const std::vector<Row>& tail) {
  std::vector<Row> rows = head;
  rows.insert(rows.end(), tail.begin(), tail.end());
  return rows;
}

// The datasheet's rows below its description (the full list prints "Állapot" without its colon).
std::vector<Row> SheetTailRows(bool fullList) {
  // Built on each call because one caption depends on the report. These are ten rows, 240 high at
  // the common pitch.
  return {
      {{u"Hang-1:", u"HANGA"}, {u"Hang-2:", u"HANGB"}},
      {{u"Felirat-1:", u"FELIRA"}, {u"Felirat-2:", u"FELIRB"}},
      {{u"Extra-1:", u"EXTRAA"}, {u"Extra-2:", u"EXTRAB"}},
      {{u"Extra-3:", u"EXTRAC"}, {u"Képarány:", u"KEPA"}},
      {{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}},
      {{u"Média típus:", u"MEDIA"}},
      {{u"Szállító:", u"SZALL"}},
      {{u"Besz.-i ár:", u"BAR"}, {u"Ár:", u"AR"}, {u"Érték:", u"ERT"}, {fullList ? u"Állapot" : u"Állapot:", u"ALL"}},
      {{u"Megjegyzés:", u"MEGJ"}, {u"Megtalálható:", u"MEGT"}},
      {{u"Tárolás dátuma:", u"TARDAT"}, {u"Felvevő:", u"FELVEV"}},
  };
}

// Built from kHeadRows when the program starts, so it has to stay below it: objects at namespace
// scope in one source file are initialised in the order of their definitions. The eight shared
// rows and seven more make fifteen.
const std::vector<Row> kMediumRows = Joined(
    kHeadRows,
    {{{u"Hang-1:", u"HANGA"}, {u"Hang-2:", u"HANGB"}},
     {{u"Felirat-1:", u"FELIRA"}, {u"Felirat-2:", u"FELIRB"}},
     {{u"Extra-1:", u"EXTRAA"}, {u"Extra-2:", u"EXTRAB"}, {u"Extra-3:", u"EXTRAC"}},
     {{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}, {u"Média típus:", u"MEDIA"}},
     {{u"Szállító:", u"SZALL"}},
     {{u"Besz.-i ár:", u"BAR"}, {u"Ár:", u"AR"}, {u"Érték:", u"ERT"}, {u"Állapot:", u"ALL"}, {u"Megjegyzés:", u"MEGJ"}},
     {{u"Megtalálható:", u"MEGT"}, {u"Tárolás dátuma:", u"TARDAT"}, {u"Felvevő:", u"FELVEV"}}});

const std::vector<Row> kSimplifiedRows = {
    {{u"Cím:", u"CIM"}},
    {{u"Producer:", u"PRODUCER"}, {u"Rendező:", u"RENDEZ"}},
    {{u"Főszer.-1:", u"FSZA"}, {u"Főszer.-2:", u"FSZB"}},
    {{u"Főszer.-3:", u"FSZC"}, {u"Főszer.-4:", u"FSZD"}},
    {{u"Típus:", u"TIP"}, {u"Játék idő:", u"JATEKI"}, {u"Ár:", u"AR"}},
    {{u"Hang-1:", u"HANGA"}, {u"Hang-2:", u"HANGB"}},
    {{u"Felirat-1:", u"FELIRA"}, {u"Felirat-2:", u"FELIRB"}},
    {{u"Video formátum:", u"VIDEOF"}, {u"Hang formátum:", u"HANGF"}, {u"Média típus:", u"MEDIA"}},
};

// Row distance of the datasheet, the full list and the medium list; the simplified list uses 22
// instead.
constexpr double kRowPitch = 24;
constexpr double kPictureWidth = 166, kPictureHeight = 170;
constexpr double kDescriptionWidth = 689, kDescriptionHeight = 369;

}  // namespace

// Splits the width evenly among the cells, so the four cells of the price row get a quarter each.
// In each cell the caption takes its measured width and the value the rest. The label and text
// counters are members, so the control names stay unique over repeated calls.
void TFilmReport::AddRow(const Row& cells, double top, double width, data::TDataSet* dataSet) {
  const double cellWidth = width / static_cast<double>(cells.size());
  double left = 0;
  for (const TFilmReportCell& cell : cells) {
    report::TQRLabel* caption =
        AddLabel(DetailBand1, u"QRLabel" + rtl::IntToStr(++FLabels), cell.Caption, left, top, 0);
    caption->Font.Bold = true;
    // The font must already be bold here, or the width would be measured too small and the value
    // would start inside the caption.
    const double captionWidth = caption->Width = CaptionWidth(caption->Font, cell.Caption, Units);
    auto* value = new report::TQRDBText(DetailBand1);
    value->SetName(u"QRDBText" + rtl::IntToStr(++FTexts));
    value->SetDataSet(dataSet);
    value->DataField = cell.Field;
    value->Left = left + captionWidth;
    value->Top = top;
    value->Width = cellWidth - captionWidth - 4;
    value->Height = 16;
    // The film's title stands out wherever it is printed. The field is turned into a String first
    // because comparing the bare pointers would not compare the texts.
    if (String(cell.Field) == u"CIM") value->Font.Bold = value->Font.Italic = true;
    left += cellWidth;
  }
}

// The kind settles the header, the dataset, the band height and the rows. The medium and
// simplified lists are plain tables of rows and return early; the datasheet and the full list go
// on to the picture, the description and the tail rows.
TFilmReport::TFilmReport(rtl::TComponent* owner, const String& className, TKind kind) : TAppReport(owner, className) {
  const bool sheet = kind == TKind::Datasheet || kind == TKind::Full;
  switch (kind) {
    case TKind::Datasheet:
      MakeFrame(67, SDatasheetTitle, u"/Teljes lista/", 32);
      // The frame is given a subtitle, but its label is switched off, so the datasheet prints
      // none.
      QRLabel2->Enabled = false;
      break;
    case TKind::Full:
      MakeFrame(51, SFilmListTitle, u" /Teljes lista/", 40);
      break;
    case TKind::Medium:
      MakeFrame(67, SFilmListTitle, u" /Középszerű lista/", 40);
      break;
    case TKind::Simplified:
      MakeFrame(51, SFilmListTitle, u" /Egyszerűsített lista/", 40);
      break;
  }
  data::TDataSet* dataSet = nullptr;
  // The datasheet reads tbl_F_data_tmp and the three lists read tbl_F_Data. Without a data module
  // the dataset stays null and the layout is still built.
  if (appbase::DataModule2)
    dataSet = kind == TKind::Datasheet ? static_cast<data::TDataSet*>(appbase::DataModule2->tbl_F_data_tmp)
                                       : appbase::DataModule2->tbl_F_Data;
  SetDataSet(dataSet);
  DetailBand1 = new report::TQRBand(this, report::rbDetail);
  DetailBand1->SetName(u"DetailBand1");
  // Indexed by the kind's number, so the order must follow the enumerators of TKind. The medium
  // list's fifteen rows end at 4 + 15 * 24 = 364, within 384; the eight rows of the simplified
  // list end at 4 + 8 * 22 = 180, within 187.
  const double heights[] = {964, 955, 384, 187};
  DetailBand1->Height = heights[static_cast<int>(kind)];

  if (!sheet) {
    const std::vector<Row>& rows = kind == TKind::Medium ? kMediumRows : kSimplifiedRows;
    const double pitch = kind == TKind::Medium ? kRowPitch : 22;
    for (size_t i = 0; i < rows.size(); ++i) AddRow(rows[i], 4 + pitch * static_cast<double>(i), kPrintableWidth, dataSet);
    return;
  }
  // Width left for the rows beside the picture, with a gap of 10.
  const double besidePicture = kPrintableWidth - kPictureWidth - 10;
  double top = 4;
  // The first seven rows start at 4 to 148 and are kept narrow for the picture on their right; the
  // eighth has the full width. The loop leaves top at 4 + 8 * 24 = 196, where the description's
  // caption goes.
  for (size_t i = 0; i < kHeadRows.size(); ++i, top += kRowPitch)
    AddRow(kHeadRows[i], top, i < 7 ? besidePicture : kPrintableWidth, dataSet);
  auto* picture = new report::TQRDBImage(DetailBand1);
  picture->SetName(u"QRDBImage1");
  picture->SetDataSet(dataSet);
  picture->DataField = u"FOTO";
  picture->Left = kPrintableWidth - kPictureWidth;
  picture->Top = 4;
  picture->Width = kPictureWidth;
  picture->Height = kPictureHeight;
  // Takes the next number from the counter AddRow uses, so the tail rows carry on after it without
  // a name used twice.
  report::TQRLabel* description = AddLabel(DetailBand1, u"QRLabel" + rtl::IntToStr(++FLabels), u"Leírás:", 0, top, 80);
  description->Font.Bold = true;
  auto* box = new report::TQRRichText(DetailBand1);
  box->SetName(u"QRDBRichText1");
  box->SetDataSet(dataSet);
  box->DataField = u"LEIRAS";
  box->Left = 0;
  box->Top = top + 20;
  box->Width = kDescriptionWidth;
  box->Height = kDescriptionHeight;
  // The box starts at 216, so the tail rows begin at 216 + 369 + 8 = 593. Changing the
  // description's height moves them, and the band height has to allow for it.
  top = box->Top + kDescriptionHeight + 8;
  // Ten rows from 593 end at 833, inside the band of both reports.
  for (const Row& row : SheetTailRows(kind == TKind::Full)) {
    AddRow(row, top, kPrintableWidth, dataSet);
    top += kRowPitch;
  }
}

// The four reports differ in the class name and the kind they pass on; the base constructor does
// all the layout.
TQuickReport40::TQuickReport40(rtl::TComponent* owner) : TFilmReport(owner, u"TQuickReport40", TKind::Datasheet) {}
TQuickReport143::TQuickReport143(rtl::TComponent* owner) : TFilmReport(owner, u"TQuickReport143", TKind::Full) {}
TQuickReport144::TQuickReport144(rtl::TComponent* owner) : TFilmReport(owner, u"TQuickReport144", TKind::Medium) {}
TQuickReport145::TQuickReport145(rtl::TComponent* owner) : TFilmReport(owner, u"TQuickReport145", TKind::Simplified) {}

}  // namespace reports
