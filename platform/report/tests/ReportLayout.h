// ReportLayout: the list layouts the report tests (and the Qt front end's PDF and preview tests)
// print: a page header with a title, a detail band with a field, and a page footer with the
// date and time, a fixed text and the page number followed by ". oldal". Test-only and
// header-only.
#pragma once
#include <memory>

#include "platform/data/tests/MemoryDataSet.h"
#include "platform/report/QuickRep.h"
#include "platform/runtime/Format.h"

namespace report::testing {

// Records named "Film 001" .. in CIM (string of 40), a picture field FOTO and a memo LEIRAS;
// left open on the first record.
inline void FillFilms(data::doubles::TMemoryDataSet& films, int count) {
  films.AddFieldDef(u"CIM", data::ftString, 40);
  films.AddFieldDef(u"FOTO", data::ftGraphic);
  films.AddFieldDef(u"LEIRAS", data::ftMemo);
  films.Open();
  for (int i = 1; i <= count; ++i) films.AppendRecord({rtl::Format(u"Film %.3d", {i})});
  films.First();
}

struct TListLayout {
  TQuickRep* Report;
  TQRBand* Header;
  TQRBand* Detail;
  TQRBand* Footer;
  TQRLabel* Title;
  TQRDBText* Cim;
  TQRSysData* Printed;
  TQRSysData* PageNumber;
};

// A list report owned by `owner` over `films` with the given band heights in `units`; the clock
// stands at 2024.03.05 14:07:09.
inline TListLayout MakeList(rtl::TComponent* owner, data::TDataSet* films, TReportUnits units, double header,
                            double detail, double footer) {
  TListLayout l;
  l.Report = new TQuickRep(owner);
  l.Report->SetName(u"QuickReport145");
  l.Report->Units = units;
  l.Report->SetDataSet(films);
  l.Report->Clock = [] { return rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 7, 9, 0); };
  const double px = units == ruPixels ? 1 : 25.4 / 96;  // layout values given in pixels
  l.Header = new TQRBand(l.Report, rbPageHeader);
  l.Header->SetName(u"PageHeaderBand1");
  l.Header->Height = header;
  l.Title = new TQRLabel(l.Header);
  l.Title->SetName(u"QRLabel1");
  l.Title->Caption = u"Film adatok listája – ő és ű";
  l.Title->Left = 0;
  l.Title->Top = 4 * px;
  l.Title->Width = 718 * px;
  l.Title->Height = 22 * px;
  l.Title->Font.Height = 19;
  l.Title->Font.Bold = l.Title->Font.Underline = true;
  l.Title->Alignment = taCenter;
  l.Detail = new TQRBand(l.Report, rbDetail);
  l.Detail->SetName(u"DetailBand1");
  l.Detail->Height = detail;
  l.Cim = new TQRDBText(l.Detail);
  l.Cim->SetName(u"QRDBText1");
  l.Cim->SetDataSet(films);
  l.Cim->DataField = u"CIM";
  l.Cim->Left = 60 * px;
  l.Cim->Top = 2 * px;
  l.Cim->Width = 300 * px;
  l.Cim->Height = 16 * px;
  l.Footer = new TQRBand(l.Report, rbPageFooter);
  l.Footer->SetName(u"PageFooterBand1");
  l.Footer->Height = footer;
  l.Printed = new TQRSysData(l.Footer);
  l.Printed->SetName(u"QRSysData1");
  l.Printed->Data = qrsDateTime;
  l.Printed->Top = 8 * px;
  l.Printed->Width = 160 * px;
  l.Printed->Height = 16 * px;
  l.PageNumber = new TQRSysData(l.Footer);
  l.PageNumber->SetName(u"QRSysData2");
  l.PageNumber->Data = qrsPageNumber;
  l.PageNumber->Suffix = u". oldal";
  l.PageNumber->Left = 600 * px;
  l.PageNumber->Top = 8 * px;
  l.PageNumber->Width = 110 * px;
  l.PageNumber->Height = 16 * px;
  l.PageNumber->Alignment = taRightJustify;
  l.PageNumber->Font.Bold = l.PageNumber->Font.Italic = true;
  return l;
}

// The texts an item of that name prints on a page, in order.
inline std::vector<String> TextsOf(const TReportPage& page, const String& name) {
  std::vector<String> texts;
  for (const TPageItem& item : page.Items)
    if (item.Name == name) texts.push_back(item.Text);
  return texts;
}

}  // namespace report::testing
