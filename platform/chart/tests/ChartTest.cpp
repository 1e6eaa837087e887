/*
 * Checks the chart model without drawing: which reports reach the peer and in what order, that
 * chart and series stay linked both ways when series are swapped or freed, and which step and top
 * ValueAxisOf picks. The first two tests run on the UI fixture, whose PeerLog collects entries
 * such as "Chart1.Title"; the axis test needs no fixture because it calls a free function.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/chart/Chart.h"
#include "platform/ui/tests/UiTest.h"

namespace chart {
namespace {

class ChartTest : public ui::testing::UiTest {};

TEST_F(ChartTest, PointsAndTitleLinesAreKeptAndToldToThePeer) {
  auto* form = new ui::TForm(nullptr);
  form->SetName(u"Form178");
  auto* chart1 = new TChart(form);
  chart1->SetName(u"Chart1");
  chart1->SetParent(form);
  auto* series1 = new TPieSeries(form);
  series1->SetParentChart(chart1);
  form->Show();
  // Drops what the setup logged, such as the "Series" report from SetParentChart, so that the
  // comparison below sees only the edits.
  PeerLog.clear();
  chart1->Title().Clear();
  chart1->Title().Add(u"Producer szerinti megoszlás");
  chart1->Repaint();
  series1->Clear();
  series1->Add(12, u"Producer", ui::clBlue);
  series1->Add(88, u"Egyéb", ui::clRed);
  EXPECT_EQ(chart1->Title().Text(), std::vector<String>{u"Producer szerinti megoszlás"});
  EXPECT_EQ(series1->Values(), (std::vector<TChartValue>{{12, u"Producer", ui::clBlue}, {88, u"Egyéb", ui::clRed}}));
  // One entry per call, in call order and not merged: Clear and Add on the title, the repaint,
  // then Clear and two Adds on the series.
  EXPECT_EQ(PeerLogOf("Chart1"), (std::vector<std::string>{"Chart1.Title", "Chart1.Title", "Chart1.Repaint",
                                                          "Chart1.Series", "Chart1.Series", "Chart1.Series"}));
  delete form;
}

TEST_F(ChartTest, AChartShowsOneSeriesAndForgetsAFreedOne) {
  TChart chart(nullptr);
  auto* pie = new TPieSeries(nullptr);
  TBarSeries bars(nullptr);
  pie->SetParentChart(&chart);
  EXPECT_EQ(chart.Series(), pie);
  bars.SetParentChart(&chart);
  EXPECT_EQ(chart.Series(), &bars);
  EXPECT_EQ(pie->ParentChart(), nullptr);
  // Taking the chart back detaches the bars, so their null parent at the end comes from this swap
  // and not from the delete.
  pie->SetParentChart(&chart);
  delete pie;
  EXPECT_EQ(chart.Series(), nullptr);
  EXPECT_EQ(bars.ParentChart(), nullptr);
}

TEST(ChartAxis, WholeValuesGetWholeTicksInNiceSteps) {
  struct Case {
    std::vector<double> Values;
    TValueAxis Axis;
  };
  // Worked case: 6199 needs steps of at least 1239.8, so 2000 is chosen and ceil(3.0995) = 4 steps
  // reach 8000.
  const Case cases[] = {
      {{922, 461, 230}, {200, 1000}},  // not 230.5, 461, 691.5
      {{1000, 5}, {200, 1000}},        // a largest value on a tick adds no step
      {{6199}, {2000, 8000}},
      {{3, 1}, {1, 3}},  // whole counts never step by a fraction
      {{1}, {1, 1}},
      {{7}, {2, 8}},
      {{0.9, 0.3}, {0.2, 1}},  // fractions may
      {{12.5, 4}, {5, 15}},
      {{0, -4}, {1, 1}},  // nothing above zero: one step of 1
      {{}, {1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<TChartValue> values;
    for (double v : c.Values) values.push_back({v, u"", ui::clRed});
    const TValueAxis axis = ValueAxisOf(values);
    EXPECT_DOUBLE_EQ(axis.Step, c.Axis.Step) << c.Values.size();
    EXPECT_DOUBLE_EQ(axis.Top, c.Axis.Top) << c.Values.size();
    const bool whole = std::all_of(c.Values.begin(), c.Values.end(), [](double v) { return std::floor(v) == v; });
    // Every tick is whole for whole values, and there are at most five steps.
    for (double tick = 0; tick <= axis.Top; tick += axis.Step)
      if (whole) EXPECT_EQ(std::floor(tick), tick);
    // The small allowance absorbs rounding in the division when the step is a fraction such as
    // 0.2.
    EXPECT_LE(axis.Top / axis.Step, 5.0 + 1e-9);
  }
}

}  // namespace
}  // namespace chart
