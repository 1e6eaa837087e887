#include "platform/chart/Chart.h"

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
