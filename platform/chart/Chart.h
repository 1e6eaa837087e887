// Chart: the chart control of the statistics windows (Chart1) with its title lines and one pie
// or bar series (Series1). The program clears the title lines and adds one, clears the series,
// adds points as (value, label, colour) and repaints; the design settings (legend, 3D depth,
// data labels with arrows, axes) are plain fields set before the window is first shown. The
// model holds no drawing: the Qt front end's renderer paints it on its peer and to PNG.
#pragma once
#include <vector>

#include "platform/ui/Controls.h"

namespace chart {

using rtl::String;
using ui::TColor;

class TChart;

struct TChartValue {
  double Value = 0;
  String Label;
  TColor Color = ui::clRed;
  bool operator==(const TChartValue&) const = default;
};

// The data labels of a series' points.
struct TSeriesMarks {
  bool Visible = true;
  bool Arrow = false;  // joined to the point by an arrow
};

enum TSeriesKind { skPie, skBar };

// A series of points, shown by its chart. Changes tell the chart's peer ("Series").
class TChartSeries : public rtl::TComponent {
 public:
  TChartSeries(rtl::TComponent* owner, TSeriesKind kind);
  ~TChartSeries() override;
  TSeriesKind Kind() const { return FKind; }
  TChart* ParentChart() const { return FChart; }
  // Shows this series in `chart` (nullptr: in none); a chart shows one series.
  void SetParentChart(TChart* chart);

  // ---- points ----
  void Clear();
  // Appends a point; answers its index.
  int Add(double value, const String& label, TColor color);
  int Count() const { return static_cast<int>(FValues.size()); }
  const std::vector<TChartValue>& Values() const { return FValues; }
  TSeriesMarks Marks;

 private:
  void Changed() const;
  TSeriesKind FKind;
  TChart* FChart = nullptr;
  std::vector<TChartValue> FValues;
};

// The value axis of a bar chart: ticks from 0 to Top, Step apart.
struct TValueAxis {
  double Step = 1;
  double Top = 1;
  bool operator==(const TValueAxis&) const = default;
};

// The value axis for the points of `values`: steps of 1, 2 or 5 times a power of ten, at most
// five of them, and a top that is the first tick at or above the largest value; whole steps when
// every value is whole (counts never read 230.5). Negative values count as 0.
TValueAxis ValueAxisOf(const std::vector<TChartValue>& values);

class TPieSeries : public TChartSeries {
 public:
  explicit TPieSeries(rtl::TComponent* owner) : TChartSeries(owner, skPie) {}
};

class TBarSeries : public TChartSeries {
 public:
  explicit TBarSeries(rtl::TComponent* owner) : TChartSeries(owner, skBar) {}
};

class TChart;

// The chart's title lines; changes tell the chart's peer ("Title").
class TChartTitle {
 public:
  explicit TChartTitle(TChart& chart) : FChart(chart) {}
  const std::vector<String>& Text() const { return FLines; }
  void Clear();
  void Add(const String& line);
  bool Bold = true;
  bool Underline = false;

 private:
  TChart& FChart;
  std::vector<String> FLines;
};

struct TChartLegend {
  bool Visible = true;
};

class TChart : public ui::TWinControl {
 public:
  explicit TChart(rtl::TComponent* owner);
  ~TChart() override;
  TChartTitle& Title() { return FTitle; }
  const TChartTitle& Title() const { return FTitle; }
  // The series shown (nullptr: none).
  TChartSeries* Series() const { return FSeries; }
  TChartLegend Legend;
  bool View3D = true;
  int Chart3DPercent = 15;  // depth, per cent of the width
  bool AxisVisible = true;
  bool AllowZoom = true;
  bool AllowPanning = true;

 private:
  friend class TChartSeries;
  friend class TChartTitle;
  void Tell(std::string_view property) const { Changed(property); }
  TChartTitle FTitle;
  TChartSeries* FSeries = nullptr;  // not owned
};

}  // namespace chart
