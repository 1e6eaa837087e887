// InvoiceReports: the invoice print and the invoice lists.
#include "app/reports/InvoiceReports.h"

#include <algorithm>
#include <map>

#include "app/base/DataModule.h"
#include "components/DozTable.h"
#include "platform/runtime/Format.h"

namespace reports {

namespace {

// Lays out the invoice page in code, in one pass of the TInvoiceReport constructor: the page frame
// first, then the detail band with supplier and invoice data, then the sub-detail bands for items,
// film links and totals. The nested TBuilder places what stands in those bands and numbers the
// names, so one builder has to serve the whole report. The `print` flag decides in TBuilder::Value
// whether a value becomes a named label to be filled later or a field bound to tbl_Szamla. The
// four report classes differ in the arguments they pass.
constexpr double kPitch = 20;
constexpr double kSecond = 300;  // where the second caption of a row begins
// Width of one of the four columns in which the invoice data stand.
constexpr double kQuarter = kPrintableWidth / 4;

// The value labels of the single-invoice print, which the previewing window fills (part of the
// interface); "*ADDRESS" is the joined address.
const std::map<String, String> kPrintLabels = {
    {u"SZALL", u"QRLabel3"},     {u"ADOSZ", u"QRLabel7"},     {u"BANKSZLA", u"QRLabel8"},  {u"*ADDRESS", u"QRLabel9"},
    {u"SZLASZ", u"QRLabel15"},   {u"SZLAKELET", u"QRLabel16"}, {u"TKELET", u"QRLabel17"},  {u"FIZHI", u"QRLabel18"},
    {u"FIZMOD", u"QRLabel23"},   {u"RENDSZAM", u"QRLabel24"}, {u"SZLEVSZ", u"QRLabel25"}, {u"KERESKAZ", u"QRLabel26"},
    {u"SUMNETT", u"QRLabel45"},  {u"SUMAFA", u"QRLabel47"},   {u"SUMBR", u"QRLabel49"}};

// Width is the step to the next column; the printed item is 2 narrower, which leaves the gap
// between neighbours.
struct TColumn {
  const char16_t* Heading;
  const char16_t* Field;
  double Width;
};
// The left edges are running sums of the widths: 0, 46, 126, 280, 336, 408, 480, 536 and 608, with
// the last column ending at 708. Widening one column shifts those after it, in the headings and in
// the item lines alike.
const TColumn kItemColumns[] = {{u"T. sz.", u"TETSZ", 46},       {u"Cikkszám", u"CIKKSZ", 80},
                                {u"Megnevezés", u"MEGNEV", 154}, {u"Menny.", u"MENNY", 56},
                                {u"Egys. ár", u"EGYSAR", 72},    {u"Nettó ár", u"NETTAR", 72},
                                {u"ÁFA %", u"AFASZ", 56},        {u"ÁFA", u"AFA", 72},
                                {u"Bruttó ár", u"BRAR", 100}};
const TColumn kLinkColumns[] = {{u"T. sz.", u"TETSZ", 46}, {u"Társított film", u"TFILM", 400}};

}  // namespace

// Makes the items of the bands, naming them as the layouts do.
class TInvoiceReport::TBuilder {
 public:
  TBuilder(TInvoiceReport& report, bool print) : FReport(report), FPrint(print) {}

  // The name comes from NextLabelName, so a caption can't take a name that kPrintLabels keeps for
  // a value.
  report::TQRLabel* Caption(report::TQRBand* band, const String& text, double left, double top, double width) {
    report::TQRLabel* label = FReport.AddLabel(band, NextLabelName(), text, left, top, width);
    label->Font.Bold = true;
    return label;
  }
  // A value of the invoice: a label of the print, a field of tbl_Szamla in the lists.
  void Value(report::TQRBand* band, const String& field, double left, double top, double width) {
    // In the print the label shows its own name until it is filled. `at` throws for a field that
    // has no entry in kPrintLabels, so a new value of the print needs its entry there first.
    if (FPrint) {
      const String& name = kPrintLabels.at(field);
      FReport.AddLabel(band, name, name, left, top, width);
    } else {
      // Without a data module the item is still made, with a null dataset, so the layout can be
      // built before the tables exist.
      Data(band, appbase::DataModule2 ? appbase::DataModule2->tbl_Szamla : nullptr, field, left, top, width);
    }
  }
  void Data(report::TQRBand* band, data::TDataSet* dataSet, const String& field, double left, double top,
            double width) {
    auto* text = new report::TQRDBText(band);
    // The counter runs across the bands, so names continue from the detail band into the items and
    // links instead of starting again.
    text->SetName(u"QRDBText" + rtl::IntToStr(++FTexts));
    text->SetDataSet(dataSet);
    text->DataField = field;
    text->Left = left;
    text->Top = top;
    text->Width = width;
    text->Height = 16;
  }
  // A rule of `c` across the page.
  void Rule(report::TQRBand* band, char16_t c, double top) {
    // The label is made empty first because RuleOf needs its font and width to form the line of
    // characters.
    report::TQRLabel* rule = FReport.AddLabel(band, NextLabelName(), String(), 0, top, kPrintableWidth, 12);
    rule->Caption = RuleOf(c, rule->Font, rule->Width, FReport.Units);
  }
  // A bold heading underlined by a line across the page.
  void Heading(report::TQRBand* band, const String& text, double top) {
    Caption(band, text, 0, top, kPrintableWidth);
    auto* line = new report::TQRShape(band);
    line->SetName(u"QRShape" + rtl::IntToStr(++FShapes));
    line->Shape = report::qrsHorLine;
    line->Left = 0;
    // The line stands 18 below the caption's top, so whatever follows a heading must start lower;
    // the callers leave 24.
    line->Top = top + 18;
    line->Width = kPrintableWidth;
    line->Height = 2;
  }
  // Column headings (bold) at `top`.
  template <size_t N>
  void Headings(report::TQRBand* band, const TColumn (&columns)[N], double top) {
    // Must step exactly as Line does, since that alone keeps the headings above their values. For
    // kLinkColumns the second heading begins at 46 and is 398 wide.
    double left = 0;
    for (const TColumn& c : columns) {
      Caption(band, c.Heading, left, top, c.Width - 2);
      left += c.Width;
    }
  }
  // One line of `columns` of `dataSet`'s current record.
  template <size_t N>
  void Line(report::TQRBand* band, data::TDataSet* dataSet, const TColumn (&columns)[N]) {
    double left = 0;
    for (const TColumn& c : columns) {
      // The values stand 2 below the top of the band, which holds this single line.
      Data(band, dataSet, c.Field, left, 2, c.Width - 2);
      left += c.Width;
    }
  }
  // "Nettó össz.:", "ÁFA össz.:", "Bruttó össz.:" with the stored totals at `top`.
  void Totals(report::TQRBand* band, double top) {
    const std::pair<const char16_t*, const char16_t*> totals[] = {
        {u"Nettó össz.:", u"SUMNETT"}, {u"ÁFA össz.:", u"SUMAFA"}, {u"Bruttó össz.:", u"SUMBR"}};
    // Each total takes a third of the page: a caption of 110, a gap of 2, then the value, which
    // stops 4 short of the next third. Going through Value makes the same code serve the print's
    // labels and the lists' fields.
    double left = 0;
    for (const auto& [caption, field] : totals) {
      Caption(band, caption, left, top, 110);
      Value(band, field, left + 112, top, kPrintableWidth / 3 - 116);
      left += kPrintableWidth / 3;
    }
  }

 private:
  String NextLabelName() {
    String name;
    // Skips the names reserved in kPrintLabels, in the lists too. Counting starts after 2 and
    // QRLabel3 is reserved, so the first caption is QRLabel4; 5 and 6 follow, then 7 to 9 are
    // passed over and the next is QRLabel10.
    do name = u"QRLabel" + rtl::IntToStr(++FLabels);
    while (std::any_of(kPrintLabels.begin(), kPrintLabels.end(), [&](const auto& p) { return p.second == name; }));
    return name;
  }
  TInvoiceReport& FReport;
  bool FPrint;
  int FLabels = 2;  // QRLabel1 and QRLabel2 are the title and subtitle
  int FTexts = 0, FShapes = 0;
};

// The vertical position `top` is carried down through the detail band, so a line added or removed
// moves what follows. With Simple content the constructor ends after that band and the other four
// band pointers stay null.
TInvoiceReport::TInvoiceReport(rtl::TComponent* owner, const String& className, bool print, const String& subtitle,
                               TContent content)
    : TAppReport(owner, className) {
  MakeFrame(print ? 40 : 56, print ? SInvoicePrintTitle : SInvoiceListTitle, subtitle, 40);
  // The subtitle label is made with the frame, so it can be switched off only after MakeFrame; the
  // print passes an empty subtitle.
  QRLabel2->Enabled = !print;
  PrintIfEmpty = true;
  appbase::TDataModule2* module = appbase::DataModule2;
  // The print must stay without a dataset, because its values come from labels and not from the
  // records of tbl_Szamla.
  if (!print) SetDataSet(module ? module->tbl_Szamla : nullptr);
  TBuilder b(*this, print);

  DetailBand1 = new report::TQRBand(this, report::rbDetail);
  DetailBand1->SetName(u"DetailBand1");
  report::TQRBand* d = DetailBand1;
  b.Caption(d, u"Szállító:", 0, 4, 100);
  b.Value(d, u"SZALL", 102, 4, kPrintableWidth - 102);
  b.Caption(d, u"Adószám:", 0, 24, 100);
  b.Value(d, u"ADOSZ", 102, 24, kSecond - 106);
  b.Caption(d, u"Bankszámla szám:", kSecond, 24, 150);
  b.Value(d, u"BANKSZLA", kSecond + 152, 24, kPrintableWidth - kSecond - 152);
  double top = 44;
  if (print) {
    // The print has one joined address line and moves `top` from 44 to 64, while the lists show
    // four separate fields in two rows and end at 84.
    b.Caption(d, u"Cím:", 0, top, 100);
    b.Value(d, u"*ADDRESS", 102, top, kPrintableWidth - 102);
    top += kPitch;
  } else {
    const std::pair<const char16_t*, const char16_t*> address[] = {
        {u"Ir. szám:", u"IRSZ"}, {u"Település:", u"TELEP"}, {u"Utca:", u"UTCA"}, {u"Ház szám:", u"HAZSZ"}};
    for (int i = 0; i < 4; ++i) {
      // Even entries go to the left half and odd ones to the right; `top` moves on only after an
      // odd one, so an odd number of entries would leave the last row without its step.
      const double left = i % 2 ? kSecond : 0;
      b.Caption(d, address[i].first, left, top, i % 2 ? 150 : 100);
      b.Value(d, address[i].second, left + (i % 2 ? 152 : 102), top,
              i % 2 ? kPrintableWidth - kSecond - 152 : kSecond - 106);
      if (i % 2) top += kPitch;
    }
  }
  b.Rule(d, u'-', top + 2);
  top += 18;
  const std::pair<const char16_t*, const char16_t*> invoiceRows[2][4] = {
      {{u"Számla száma", u"SZLASZ"}, {u"Számla kelte", u"SZLAKELET"}, {u"Teljesítés kelte", u"TKELET"},
       {u"Fizetési határidő", u"FIZHI"}},
      {{u"Fizetés módja", u"FIZMOD"}, {u"Rendelés szám", u"RENDSZAM"}, {u"Szállítólevél szám", u"SZLEVSZ"},
       {u"Kereskedő azonosító", u"KERESKAZ"}}};
  for (const auto& row : invoiceRows) {
    // Each block puts four captions side by side with their values 18 below, and the next block
    // starts 40 lower. In the print the blocks stand at 82 and 122, in the lists at 102 and 142.
    for (int i = 0; i < 4; ++i) {
      b.Caption(d, row[i].first, i * kQuarter, top, kQuarter - 4);
      b.Value(d, row[i].second, i * kQuarter, top + 18, kQuarter - 4);
    }
    top += 40;
  }
  // A simple list has no totals band, so its totals stand here between two rules. From a `top` of
  // 182 the totals come at 198, the closing rule at 220 and the band height is 240.
  if (content == Simple) {
    b.Rule(d, u'-', top);
    b.Totals(d, top + 16);
    b.Rule(d, u'=', top + 38);
    top += 54;
  } else {
    b.Heading(d, u"Számla tételek", top + 4);
    b.Headings(d, kItemColumns, top + 28);
    top += 48;
  }
  // Set last, since the depth depends on both `print` and `content`: 214 for the print, 234 for a
  // list with items.
  DetailBand1->Height = top + 4;
  if (content == Simple) return;

  ItemBand = new report::TQRBand(this, report::rbSubDetail);
  ItemBand->SetName(u"SubDetailBand1");
  // The dataset has to be set before Line is called, because Line gets it from
  // ItemBand->DataSet().
  ItemBand->SetDataSet(module ? module->tbl_Szamla_tet : nullptr);
  ItemBand->Height = kPitch;
  b.Line(ItemBand, ItemBand->DataSet(), kItemColumns);
  if (print || content == ItemsAndLinks) {
    // This band gets no dataset, unlike LinkBand, so the heading isn't repeated with each linked
    // film.
    LinkHeadBand = new report::TQRBand(this, report::rbSubDetail);
    LinkHeadBand->SetName(u"SubDetailBand2");
    b.Heading(LinkHeadBand, u"Számla tételekhez társított filmek", 8);
    b.Headings(LinkHeadBand, kLinkColumns, 32);
    LinkHeadBand->Height = 52;
    LinkBand = new report::TQRBand(this, report::rbSubDetail);
    LinkBand->SetName(u"SubDetailBand3");
    LinkBand->SetDataSet(module ? module->tbl_Szamla_tet_ftars : nullptr);
    LinkBand->Height = kPitch;
    b.Line(LinkBand, LinkBand->DataSet(), kLinkColumns);
  }
  TotalsBand = new report::TQRBand(this, report::rbSubDetail);
  TotalsBand->SetName(u"SubDetailBand4");
  b.Heading(TotalsBand, u"Számla végösszege", 8);
  b.Totals(TotalsBand, 32);
  // The closing rule separates one invoice of a list from the next. It is 12 high and ends at 66,
  // which is why the lists need a band of 72 where the print manages with 56.
  if (!print) b.Rule(TotalsBand, u'=', 54);
  TotalsBand->Height = print ? 56 : 72;
}

// The subtitle is empty because the print switches that label off.
TQuickReport147::TQuickReport147(rtl::TComponent* owner)
    : TInvoiceReport(owner, u"TQuickReport147", true, u"", ItemsAndLinks) {}

TQuickReport149::TQuickReport149(rtl::TComponent* owner)
    : TInvoiceReport(owner, u"TQuickReport149", false, u" /Egyszerűsített lista/", Simple) {}

TQuickReport150::TQuickReport150(rtl::TComponent* owner)
    : TInvoiceReport(owner, u"TQuickReport150", false, u" /Középszerű lista/", Items) {}

TQuickReport151::TQuickReport151(rtl::TComponent* owner)
    : TInvoiceReport(owner, u"TQuickReport151", false, u" /Teljes lista/", ItemsAndLinks) {}

}  // namespace reports
