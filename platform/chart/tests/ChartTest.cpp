#include <gtest/gtest.h>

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
  PeerLog.clear();
  chart1->Title().Clear();
  chart1->Title().Add(u"Producer szerinti megoszlás");
  chart1->Repaint();
  series1->Clear();
  series1->Add(12, u"Producer", ui::clBlue);
  series1->Add(88, u"Egyéb", ui::clRed);
  EXPECT_EQ(chart1->Title().Text(), std::vector<String>{u"Producer szerinti megoszlás"});
  EXPECT_EQ(series1->Values(), (std::vector<TChartValue>{{12, u"Producer", ui::clBlue}, {88, u"Egyéb", ui::clRed}}));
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
  pie->SetParentChart(&chart);
  delete pie;
  EXPECT_EQ(chart.Series(), nullptr);
  EXPECT_EQ(bars.ParentChart(), nullptr);
}

}  // namespace
}  // namespace chart
