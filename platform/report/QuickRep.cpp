/*
 * Lays a report's bands out into pages and passes the result to a viewer. Bands and items enter
 * themselves in their parent's list when constructed, so creation order is printing order. Prepare
 * runs a TLayout, which moves the datasets, breaks pages in PrintBand and turns each item's place
 * into page units in Place; the item's Print then appends to the page. Data items read whatever
 * record their dataset stands on at that moment, so the walk and the printing must stay in step.
 * Dataset pointers are not owned and are cleared through free notifications.
 */
#include "platform/report/QuickRep.h"

#include <algorithm>
#include <string>

#include "platform/data/DatabaseError.h"
#include "platform/data/Fields.h"
#include "platform/ui/BmpCodec.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TestDriver.h"

namespace report {

namespace {

// Not owned: the installer must keep the viewer alive until it is replaced or set to nullptr.
TReportViewer* gViewer = nullptr;

// Drops the pointer without deleting the object and keeps the order of the rest, which is the
// printing order.
template <class T>
void Erase(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// ---- printed items ----

TQRPrintable::TQRPrintable(TQRBand* band) : rtl::TComponent(band), FBand(band) {
  FBand->FItems.push_back(this);
}

TQRPrintable::~TQRPrintable() {
  // A band under destruction may have lost its list already when it frees its items, so they take
  // themselves out only while the band lives on.
  if (!FBand->Destroying()) Erase(FBand->FItems, static_cast<TQRPrintable*>(this));
}

TPageItem TQRPrintable::TextItem(const TPageRect& place, const String& text) const {
  TPageItem item;
  item.Kind = pikText;
  item.Rect = place;
  item.Font = Font;
  item.Alignment = Alignment;
  item.Text = text;
  return item;
}

void TQRLabel::Print(TReportPage& page, const TPageRect& place, const TQuickRep&) const {
  page.Items.push_back(TextItem(place, Caption));
}

// Withdraws the free notification, so that the dataset does not later notify an item that is gone.
TQRDataItem::~TQRDataItem() { SetDataSet(nullptr); }

void TQRDataItem::SetDataSet(data::TDataSet* dataSet) {
  // Setting the same dataset again must not touch the registration. Otherwise the old one is
  // withdrawn before the new one is made, so at most one dataset is watched.
  if (FDataSet == dataSet) return;
  if (FDataSet) RemoveFreeNotification(FDataSet);
  FDataSet = dataSet;
  if (FDataSet) FreeNotification(FDataSet);
}

void TQRDataItem::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  // The dataset is being freed: forgetting it here makes a later Field() raise the missing dataset
  // error instead of following a dangling pointer.
  if (operation == rtl::TOperation::opRemove && component == FDataSet) FDataSet = nullptr;
  rtl::TComponent::Notification(component, operation);
}

data::TField& TQRDataItem::Field() const {
  if (!FDataSet) data::DatabaseError(u"Missing DataSet property", this);
  return *FDataSet->FieldByName(DataField);
}

void TQRDBText::Print(TReportPage& page, const TPageRect& place, const TQuickRep&) const {
  page.Items.push_back(TextItem(place, Field().DisplayText()));
}

void TQRDBImage::Print(TReportPage& page, const TPageRect& place, const TQuickRep&) const {
  TPageItem item;
  // The item starts as an empty frame and becomes a picture only after ReadBmp has returned, so
  // Kind and Picture change together. A null field never opens a stream.
  item.Kind = pikFrame;
  item.Rect = place;
  data::TField& field = Field();
  if (!field.IsNull()) {
    std::unique_ptr<rtl::TStream> stream = DataSet()->CreateBlobStream(&field, data::bmRead);
    auto picture = std::make_shared<ui::TBitmap>();
    try {
      ui::ReadBmp(*stream, *picture);
      item.Kind = pikPicture;
      item.Picture = std::move(picture);
    } catch (const ui::EInvalidGraphic&) {
      // A damaged picture leaves its frame empty; the report goes on.
    }
  }
  page.Items.push_back(std::move(item));
}

void TQRRichText::Print(TReportPage& page, const TPageRect& place, const TQuickRep&) const {
  TPageItem item = TextItem(place, String());
  item.Kind = pikRichText;
  // A set dataset takes precedence over the fixed Lines.
  std::vector<String> lines = ui::WrapText(DataSet() ? Field().AsString() : Lines, CharsPerLine(place.Width, Font));
  // Whole lines only: at font height 13 a box 100 pixels high gives 127000 / 19812, so 6 lines.
  // The height is the one Place has already cut, so a box cut by the page's end shows fewer.
  size_t fit = static_cast<size_t>(place.Height / LinePitch(Font));
  if (lines.size() > fit) lines.resize(fit);
  item.Lines = std::move(lines);
  page.Items.push_back(std::move(item));
}

void TQRSysData::Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const {
  String value;
  switch (Data) {
    case qrsDateTime: value = rtl::FormatDateTime(u"yyyy.mm.dd hh:nn:ss", report.Clock()); break;
    case qrsDate: value = rtl::FormatDateTime(u"yyyy.mm.dd", report.Clock()); break;
    case qrsTime: value = rtl::FormatDateTime(u"hh:nn:ss", report.Clock()); break;
    // Valid here because NewPage sets the number before it places the page header.
    case qrsPageNumber: value = rtl::FromUtf8(std::to_string(report.PageNumber())); break;
  }
  page.Items.push_back(TextItem(place, Text + value + Suffix));
}

void TQRShape::Print(TReportPage& page, const TPageRect& place, const TQuickRep&) const {
  TPageItem item;
  item.Kind = Shape == qrsHorLine ? pikHorLine : Shape == qrsVertLine ? pikVertLine : pikRectangle;
  item.Rect = place;
  item.Font = Font;
  page.Items.push_back(std::move(item));
}

// ---- bands ----

TQRBand::TQRBand(TQuickRep* report, TQRBandType type) : rtl::TComponent(report), FReport(report), FType(type) {
  FReport->FBands.push_back(this);
}

TQRBand::~TQRBand() {
  // Must come first: items freed along with the band check Destroying() and then leave FItems
  // alone.
  BeginDestroy();
  SetDataSet(nullptr);
  if (!FReport->Destroying()) Erase(FReport->FBands, this);
}

void TQRBand::SetDataSet(data::TDataSet* dataSet) {
  if (FDataSet == dataSet) return;
  if (FDataSet) RemoveFreeNotification(FDataSet);
  FDataSet = dataSet;
  if (FDataSet) FreeNotification(FDataSet);
}

void TQRBand::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  if (operation == rtl::TOperation::opRemove && component == FDataSet) FDataSet = nullptr;
  rtl::TComponent::Notification(component, operation);
}

// ---- the report ----

TQuickRep::TQuickRep(rtl::TComponent* owner) : rtl::TComponent(owner) {}

TQuickRep::~TQuickRep() {
  // Marks the report before its bands are freed, so that their destructors do not reach into
  // FBands.
  BeginDestroy();
  SetDataSet(nullptr);
}

void TQuickRep::SetDataSet(data::TDataSet* dataSet) {
  if (FDataSet == dataSet) return;
  if (FDataSet) RemoveFreeNotification(FDataSet);
  FDataSet = dataSet;
  if (FDataSet) FreeNotification(FDataSet);
}

void TQuickRep::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  if (operation == rtl::TOperation::opRemove && component == FDataSet) FDataSet = nullptr;
  rtl::TComponent::Notification(component, operation);
}

// Places bands on pages: the cursor `FY` runs down the page's body, between the header and the
// footer's place at the bottom of the printable area.
namespace {
// The preview's caption: the report's own heading (the first text of its title band, or of
// its page header when it has none), else the component's name.
String PreviewCaption(const TQuickRep& report) {
  // The outer loop runs over the types, so a title band's label wins even if the page header was
  // created earlier.
  for (TQRBandType type : {rbTitle, rbPageHeader})
    for (const TQRBand* band : report.Bands()) {
      if (band->BandType() != type) continue;
      for (const TQRPrintable* item : band->Items())
        if (auto* label = dynamic_cast<const TQRLabel*>(item); label && label->Enabled) {
          // Trims the caption for use as a heading: "Orders: " becomes "Orders". A label with
          // nothing left, such as ":", is passed over and the search goes on.
          String text = label->Caption;
          while (!text.empty() && (text.back() == u' ' || text.back() == u':')) text.pop_back();
          while (!text.empty() && text.front() == u' ') text.erase(text.begin());
          if (!text.empty()) return text;
        }
    }
  return report.Name();
}
}  // namespace

// The state of one layout run. Run moves the document out at its end, so an object serves for a
// single run.
class TQuickRep::TLayout {
 public:
  explicit TLayout(TQuickRep& report) : FReport(report) {
    FDocument.Title = PreviewCaption(report);
    FDocument.Units = report.Units;
    FDocument.PageWidth = ToPageUnits(report.Page.Width, ruMillimetres);
    FDocument.PageHeight = ToPageUnits(report.Page.Height, ruMillimetres);
    FLeft = ToPageUnits(report.Page.LeftMargin, ruMillimetres);
    FTop = ToPageUnits(report.Page.TopMargin, ruMillimetres);
    // The footer is looked up before FBodyEnd because its height is taken off the body. On A4 with
    // a 10 mm margin the body ends at 287 mm, or 1377600 units; a footer of 40 pixels (50800
    // units) moves that up to 1326800.
    FFooter = First(rbPageFooter);
    FBodyEnd = FDocument.PageHeight - ToPageUnits(report.Page.BottomMargin, ruMillimetres) -
               (FFooter ? Height(*FFooter) : 0);
  }

  // Only the first enabled band of a type is used; further ones of that type are not reached
  // through here.
  TQRBand* First(TQRBandType type) const {
    for (TQRBand* band : FReport.Bands())
      if (band->BandType() == type && band->Enabled) return band;
    return nullptr;
  }

  void NewPage() {
    FDocument.Pages.emplace_back();
    // Set before the header is placed, since the header may print the page number.
    FReport.FPageNumber = static_cast<int>(FDocument.Pages.size());
    FY = FTop;
    // The header does not count as body, so a band too tall for the page is placed under it rather
    // than pushed on again.
    FHasBody = false;
    if (TQRBand* header = First(rbPageHeader)) Place(*header, Height(*header));
  }

  void EndPage() {
    if (FFooter) {
      // Jumps to the footer's fixed place, however little the body has filled.
      FY = FBodyEnd;
      Place(*FFooter, Height(*FFooter));
    }
  }

  // Prints a band and its children; a band that does not fit starts a new page first.
  void PrintBand(TQRBand& band) {
    // Returning here also leaves out the band's children.
    if (!band.Enabled) return;
    int64_t height = Height(band);
    // A band that ends exactly at FBodyEnd still fits. Without the FHasBody test, a band taller
    // than the body would leave a page holding only header and footer before it.
    if (FY + height > FBodyEnd && FHasBody) {
      EndPage();
      NewPage();
    }
    // On an empty page a band taller than the body is cut at the body's end.
    Place(band, std::min(height, std::max<int64_t>(0, FBodyEnd - FY)));
    FHasBody = true;
    // Children recurse, so a child can have children of its own, and each is tested for room
    // separately and may land on the page after its parent. ParentBand links must not form a ring,
    // as nothing else would end the recursion.
    for (TQRBand* child : FReport.Bands())
      if (child->BandType() == rbChild && child->ParentBand == &band) PrintBand(*child);
  }

  // The detail band and the sub-details of the current master record.
  void PrintRecord() {
    if (TQRBand* detail = First(rbDetail)) PrintBand(*detail);
    for (TQRBand* sub : FReport.Bands()) {
      if (sub->BandType() != rbSubDetail || !sub->Enabled) continue;
      data::TDataSet* dataSet = sub->DataSet();
      if (!dataSet) {
        PrintBand(*sub);
        continue;
      }
      if (!dataSet->Active()) dataSet->Open();
      // Rewound for each master record, as the previous walk left it at its end. This dataset must
      // not be the report's own, or the walk would use up the master's records too.
      for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) PrintBand(*sub);
    }
  }

  TReportDocument Run() {
    data::TDataSet* master = FReport.DataSet();
    if (master) {
      if (!master->Active()) master->Open();
      master->First();
      // The result then has a title and page size but no pages.
      if (master->Eof() && !FReport.PrintIfEmpty) return std::move(FDocument);
    }
    // Place writes to the last page, so one must exist before the title prints. The master already
    // stands on its first record, which data items in the header and title therefore show.
    NewPage();
    if (TQRBand* title = First(rbTitle)) PrintBand(*title);
    if (!master) {
      PrintRecord();
    } else {
      // With no records this loop does nothing, but the title above and the footer below still
      // print.
      for (; !master->Eof(); master->Next()) PrintRecord();
    }
    EndPage();
    return std::move(FDocument);
  }

 private:
  int64_t Height(const TQRBand& band) const { return ToPageUnits(band.Height, FReport.Units); }

  // Prints the band's items at the cursor, cut to `height`, and moves the cursor below it.
  void Place(const TQRBand& band, int64_t height) {
    TReportPage& page = FDocument.Pages.back();
    const int64_t bottom = FY + height;
    for (const TQRPrintable* printable : band.Items()) {
      if (!printable->Enabled) continue;
      TPageRect place{FLeft + ToPageUnits(printable->Left, FReport.Units),
                      FY + ToPageUnits(printable->Top, FReport.Units),
                      ToPageUnits(printable->Width, FReport.Units),
                      ToPageUnits(printable->Height, FReport.Units)};
      // An item starting at or below the cut is dropped; one that crosses it is shortened. With
      // the cut 100 units below the band's top, an item at 80 with height 40 keeps 20. This also
      // clips items that reach past an uncut band.
      if (place.Top >= bottom) continue;
      place.Height = std::min(place.Bottom(), bottom) - place.Top;
      // Print may add any number of items, so those from this index on are the ones to label with
      // band and component name.
      size_t first = page.Items.size();
      printable->Print(page, place, FReport);
      for (size_t i = first; i < page.Items.size(); ++i) {
        page.Items[i].Band = band.Name();
        page.Items[i].Name = printable->Name();
      }
    }
    FY = bottom;
  }

  TQuickRep& FReport;
  TReportDocument FDocument;
  TQRBand* FFooter = nullptr;
  // All in page units from the page's top left corner; FY is the cursor, the top of the next band.
  int64_t FLeft = 0, FTop = 0, FBodyEnd = 0, FY = 0;
  bool FHasBody = false;
};

TReportDocument TQuickRep::Prepare() {
  TLayout layout(*this);
  TReportDocument document = layout.Run();
  FPageNumber = 0;
  return document;
}

void TQuickRep::Preview() {
  TReportDocument document = Prepare();
  // An installed viewer comes first, even under the test driver; recording is the fallback.
  if (gViewer) {
    gViewer->Preview(document);
  } else if (dynamic_cast<ui::TTestPlatform*>(&ui::Platform())) {
    RecordedPreviews().push_back(std::move(document));
  } else {
    throw rtl::EInvalidOperation(u"No window system to show the preview of \"" + Name() + u"\"");
  }
}

// The answer lets a caller put the former viewer back afterwards.
TReportViewer* InstallReportViewer(TReportViewer* viewer) { return std::exchange(gViewer, viewer); }

std::vector<TReportDocument>& RecordedPreviews() {
  // Created on the first call and kept between previews, so entries pile up until a caller clears
  // them.
  static std::vector<TReportDocument> previews;
  return previews;
}

}  // namespace report
