// QuickRep: band report layouts. A report (TQuickRep) owns its bands, a band its printed items;
// Prepare walks the report's dataset through its ordinary calls (First, then Next until Eof, so
// its scroll events fire and may filter the sub-details) and lays the bands out into pages of
// the page model (PageModel.h):
//  - the page header opens every page, the first too; the title band follows it on the first
//    page; the page footer closes every page, the last too, at the bottom of the printable area;
//  - the detail band prints once per record, or once when the report has no dataset; after it
//    each sub-detail in the order created: one with a dataset prints once per record of it,
//    walked from First to Eof, one without prints once; a child band prints right after its
//    parent band each time the parent prints;
//  - bands never stretch; a band that does not fit below what the page holds goes to a new
//    page; one taller than an empty page prints alone on its page, cut at the page's end, and
//    the walk goes on;
//  - an empty dataset gives one page with header and footer (PrintIfEmpty).
// Preview shows the laid-out pages through the installed report viewer (the Qt front end's
// modal preview); under the test driver it records them (RecordedPreviews) and returns.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/report/PageModel.h"
#include "platform/runtime/Component.h"
#include "platform/runtime/DateTime.h"

namespace report {

class TQuickRep;
class TQRBand;

enum TQRBandType { rbTitle, rbPageHeader, rbDetail, rbSubDetail, rbChild, rbPageFooter };

// ---- printed items ----

// What a band prints. Places are in the report's unit, from the band's top left corner.
class TQRPrintable : public rtl::TComponent {
 public:
  // Owned by `band` and printed with it.
  explicit TQRPrintable(TQRBand* band);
  ~TQRPrintable() override;
  TQRBand* Band() const { return FBand; }
  double Left = 0, Top = 0, Width = 0, Height = 0;
  TQRFont Font;
  TAlignment Alignment = taLeftJustify;
  // A disabled item is not printed.
  bool Enabled = true;
  // Adds what this item prints at `place` (page units) to `page`.
  virtual void Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const = 0;

 protected:
  // A text item at `place` with this item's font and alignment.
  TPageItem TextItem(const TPageRect& place, const String& text) const;

 private:
  TQRBand* FBand;
};

// A fixed text.
class TQRLabel : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  String Caption;
  void Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const override;
};

// Base of the items that print a field of the current record of a dataset.
class TQRDataItem : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  ~TQRDataItem() override;
  data::TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(data::TDataSet* dataSet);
  String DataField;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  // The field; raises EDatabaseError when the dataset is missing or has no such field.
  data::TField& Field() const;

 private:
  data::TDataSet* FDataSet = nullptr;
};

// A field's text.
class TQRDBText : public TQRDataItem {
 public:
  using TQRDataItem::TQRDataItem;
  void Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const override;
};

// A picture field holding a BMP, stretched over the item; an empty or unreadable picture prints
// an empty frame.
class TQRDBImage : public TQRDataItem {
 public:
  using TQRDataItem::TQRDataItem;
  void Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const override;
};

// A box of fixed size holding text (Lines, or a memo field when a dataset is set): its
// paragraphs wrapped at the box's width, and only the lines that fit in its height.
class TQRRichText : public TQRDataItem {
 public:
  using TQRDataItem::TQRDataItem;
  String Lines;
  void Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const override;
};

enum TQRSysDataType { qrsDateTime, qrsDate, qrsTime, qrsPageNumber };

// The date and time of printing (from the report's clock), or the page number; printed as
// Text, the value, then Suffix.
class TQRSysData : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  TQRSysDataType Data = qrsDateTime;
  String Text;
  String Suffix;
  void Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const override;
};

enum TQRShapeType { qrsHorLine, qrsVertLine, qrsRectangle };

// A rule or a frame.
class TQRShape : public TQRPrintable {
 public:
  using TQRPrintable::TQRPrintable;
  TQRShapeType Shape = qrsHorLine;
  void Print(TReportPage& page, const TPageRect& place, const TQuickRep& report) const override;
};

// ---- bands ----

class TQRBand : public rtl::TComponent {
 public:
  // Owned by `report`, printed in its place by type and order of creation.
  TQRBand(TQuickRep* report, TQRBandType type);
  ~TQRBand() override;
  TQuickRep* Report() const { return FReport; }
  TQRBandType BandType() const { return FType; }
  double Height = 0;  // in the report's unit
  bool Enabled = true;
  // Sub-detail: the dataset walked for each master record (nullptr: printed once).
  data::TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(data::TDataSet* dataSet);
  // Child band: the band it follows.
  TQRBand* ParentBand = nullptr;
  // The items, in order of creation.
  const std::vector<TQRPrintable*>& Items() const { return FItems; }

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TQRPrintable;
  TQuickRep* FReport;
  TQRBandType FType;
  data::TDataSet* FDataSet = nullptr;
  std::vector<TQRPrintable*> FItems;  // owned by this band as components
};

// ---- the report ----

struct TQRPage {
  double Width = 210, Height = 297;  // millimetres (A4 portrait)
  double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10;
};

class TQuickRep : public rtl::TComponent {
 public:
  explicit TQuickRep(rtl::TComponent* owner);
  ~TQuickRep() override;

  // ---- set-up ----
  // The dataset whose records the detail band prints (nullptr: the detail prints once).
  data::TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(data::TDataSet* dataSet);
  TReportUnits Units = ruPixels;
  TQRPage Page;
  // Prints header and footer when the dataset has no record.
  bool PrintIfEmpty = true;
  // The time printed by date and time items.
  std::function<rtl::TDateTime()> Clock = [] { return rtl::Now(); };
  const std::vector<TQRBand*>& Bands() const { return FBands; }

  // ---- output ----
  // Walks the dataset and lays out the pages.
  TReportDocument Prepare();
  // Prepares and shows the pages in the installed viewer; returns when it is closed.
  void Preview();
  // The page number being laid out (1-based), while Prepare runs.
  int PageNumber() const { return FPageNumber; }

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TQRBand;
  class TLayout;
  data::TDataSet* FDataSet = nullptr;
  std::vector<TQRBand*> FBands;  // owned by this report as components
  int FPageNumber = 0;
};

// ---- the viewer ----

// Shows prepared pages to the user (the Qt front end installs one).
class TReportViewer {
 public:
  virtual ~TReportViewer() = default;
  // Shows the pages modally, with printing; returns when the user closes the preview.
  virtual void Preview(const TReportDocument& document) = 0;
};

// Installs `viewer` (nullptr: none); answers the one installed before. Not owned.
TReportViewer* InstallReportViewer(TReportViewer* viewer);
// Without a viewer, under the test driver, Preview records its pages here and returns; with
// neither, it raises EInvalidOperation naming the report.
std::vector<TReportDocument>& RecordedPreviews();

}  // namespace report
