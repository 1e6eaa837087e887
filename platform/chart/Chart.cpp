/*
 * Keeps a chart and the series it shows pointing at each other, reports edits to the chart's peer
 * by property name, and works out the ticks of a value axis. Both destructors detach through
 * SetParentChart, so whichever object goes first leaves no dangling pointer in the other. Edits to
 * a series without a chart are stored but not reported.
 */
#include "platform/chart/Chart.h"

#include <algorithm>
#include <cmath>

namespace chart {

TChartSeries::TChartSeries(rtl::TComponent* owner, TSeriesKind kind) : rtl::TComponent(owner), FKind(kind) {}

TChartSeries::~TChartSeries() {
  BeginDestroy();
  SetParentChart(nullptr);
}

void TChartSeries::SetParentChart(TChart* chart) {
  if (FChart == chart) return;
  if (FChart) {
    if (FChart->FSeries == this) FChart->FSeries = nullptr;
    if (!FChart->Destroying()) FChart->Tell("Series");
  }
  FChart = chart;
  if (FChart) {
    // The series being replaced detaches itself first, which clears its own FChart too.
    if (FChart->FSeries) FChart->FSeries->SetParentChart(nullptr);
    FChart->FSeries = this;
    FChart->Tell("Series");
  }
}

void TChartSeries::Clear() {
  FValues.clear();
  Changed();
}

int TChartSeries::Add(double value, const String& label, TColor color) {
  FValues.push_back({value, label, color});
  Changed();
  return Count() - 1;
}

void TChartSeries::Changed() const {
  if (FChart) FChart->Tell("Series");
}

// For a largest value of 922 the least step is 184.4 and the power 100, so 2 * 100 is the first
// fit and the top is ceil(4.61) * 200 = 1000.
TValueAxis ValueAxisOf(const std::vector<TChartValue>& values) {
  double largest = 0;
  bool whole = true;
  for (const TChartValue& v : values) {
    largest = std::max(largest, v.Value);
    whole = whole && std::floor(v.Value) == v.Value;
  }
  if (!(largest > 0) || !std::isfinite(largest)) return {};
  constexpr int kMostSteps = 5;
  const double least = largest / kMostSteps;
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  // Stands when even 5 * power is too small: 40 needs at least 8, so the step is 10.
  double step = 10 * power;
  for (double multiple : {1.0, 2.0, 5.0})
    if (multiple * power >= least) {
      step = multiple * power;
      break;
    }
  if (whole) step = std::max(step, 1.0);
  // The tolerance keeps a largest value that is a tick (1000 with steps of 200) from adding a step.
  return {step, std::ceil(largest / step - 1e-9) * step};
}

void TChartTitle::Clear() {
  FLines.clear();
  FChart.Tell("Title");
}

void TChartTitle::Add(const String& line) {
  FLines.push_back(line);
  FChart.Tell("Title");
}

TChart::TChart(rtl::TComponent* owner) : ui::TWinControl(owner), FTitle(*this) { SetColor(ui::clWhite); }

TChart::~TChart() {
  BeginDestroy();
  if (FSeries) FSeries->SetParentChart(nullptr);
}

}  // namespace chart
