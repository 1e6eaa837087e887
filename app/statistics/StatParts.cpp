// StatParts: the shared parts of the statistics windows.
#include "app/statistics/StatParts.h"

#include "app/base/WindowParts.h"

namespace statistics {

// Supplies the pieces from which statistics windows are put together: the frame, the query, the
// grouped SQL, the result grid and the share pie. The builders create their controls with the form
// as owner and return them for the caller to wire up. MakePieChart and ShowShare belong together:
// the first attaches the series that the second fills.
void SetUpStatForm(ui::TForm* form, const String& caption, int width, int height) {
  form->SetCaption(caption);
  form->BorderStyle = ui::bsSingle;
  form->Position = ui::poScreenCenter;
  form->SetClientWidth(width);
  form->SetClientHeight(height);
}

// The query is returned closed, so the caller decides when to open it and may still change its
// SQL.
components::TDozQuery* MakeQuery1(ui::TForm* form, std::initializer_list<String> lines, const char16_t* filter) {
  auto* query = new components::TDozQuery(form);
  query->SetName(u"Query1");
  query->SetDatabaseName(u"DozDatabase1");
  query->SQL().BeginUpdate();
  for (const String& line : lines) query->SQL().Add(line);
  query->SQL().EndUpdate();
  query->RequestLive = false;
  // Only a null pointer leaves filtering alone; any other text is set and switched on.
  if (filter) {
    query->SetFilterText(filter);
    query->SetFiltered(true);
  }
  return query;
}

// `sums` is appended directly, so it must bring its own leading comma. Field "AR", sums ",
// SUM(BAR) as SBAR" and table "Film" give "SELECT AR,  COUNT(AR) as CAR, SUM(BAR) as SBAR", "FROM
// Film", "GROUP BY AR".
std::vector<String> GroupedSql(const String& field, const String& sums, const String& table) {
  return {u"SELECT " + field + u",  COUNT(" + field + u") as C" + field + sums, u"FROM " + table,
          u"GROUP BY " + field};
}

ui::TDBGrid* ResultGrid(ui::TForm* form, const String& name, int left, int top, int width, int height,
                        const std::vector<masterdata::TGridColumn>& columns, data::TDataSource* source) {
  ui::TDBGrid* grid = masterdata::parts::Grid(form, form, name, left, top, width, height, columns);
  grid->SetDataSource(source);
  return grid;
}

chart::TChart* MakePieChart(ui::TForm* form, ui::TWinControl* parent, int left, int top, int width, int height) {
  auto* chart = new chart::TChart(form);
  appbase::Place(chart, parent, u"Chart1", left, top, width, height);
  chart->Legend.Visible = false;
  chart->View3D = true;
  chart->Chart3DPercent = 35;
  chart->AxisVisible = false;
  chart->AllowZoom = false;
  chart->AllowPanning = false;
  chart->Title().Bold = true;
  chart->Title().Underline = true;
  auto* series = new chart::TPieSeries(form);
  series->SetName(u"Series1");
  series->Marks.Visible = true;
  series->Marks.Arrow = true;
  // Attaching the series makes it reachable through the chart, so returning the chart alone is
  // enough.
  series->SetParentChart(chart);
  return chart;
}

void ShowShare(chart::TChart& chart, const String& title, int share, const String& label, const String& other) {
  chart.Title().Clear();
  chart.Title().Add(title);
  chart.Repaint();
  // The chart must already have a series, as the pointer is used without a test.
  chart::TChartSeries& series = *chart.Series();
  series.Clear();
  series.Add(share, label, ui::clBlue);
  series.Add(100 - share, other, ui::clRed);
}

}  // namespace statistics
