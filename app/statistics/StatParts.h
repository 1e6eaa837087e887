// StatParts: the building blocks the statistics windows share: a walk with the controls held,
// the window frame (single border, screen centre), the grouped query `Query1` on "DozDatabase1"
// with its design filter, the grid of a grouped result, and the two-slice pie chart of the
// lending and lent-film windows. Result
// columns are read as figures by FigureOf of the pie window (PieWindow.h).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/masterdata/RegistryFields.h"
#include "components/DozQuery.h"
#include "platform/chart/Chart.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Forms.h"

namespace statistics {
using rtl::String;

// Runs `walk` with the data-aware controls of `dataSet` disabled (other windows' grids on the
// same table are not redrawn at every step) and enables them again on every way out, an
// exception included, which then goes on.
template <class Walk>
void WithControlsDisabled(data::TDataSet& dataSet, Walk&& walk) {
  dataSet.DisableControls();
  try {
    walk();
  } catch (...) {
    dataSet.EnableControls();
    throw;
  }
  dataSet.EnableControls();
}

// Caption, single border, minimize and system menu only, the screen's centre, client size.
void SetUpStatForm(ui::TForm* form, const String& caption, int width, int height);

// The window's query component `Query1` on "DozDatabase1" with the design's SQL lines and,
// when `filter` is not null, that filter text switched on.
components::TDozQuery* MakeQuery1(ui::TForm* form, std::initializer_list<String> lines,
                                  const char16_t* filter = nullptr);
// The three lines of a grouped count: "SELECT F,  COUNT(F) as CF" (two blanks after the first
// comma) followed by `sums` (", SUM(X) as SX, ..." or empty), "FROM table", "GROUP BY F".
std::vector<String> GroupedSql(const String& field, const String& sums, const String& table);

// A read-only result grid over `source` with the statistics grids' options.
ui::TDBGrid* ResultGrid(ui::TForm* form, const String& name, int left, int top, int width, int height,
                        const std::vector<masterdata::TGridColumn>& columns, data::TDataSource* source);

// The pie of a share: the chart of a pie window as its design sets it (3D at 35 % depth, no
// legend, no axes, no zoom or panning, bold underlined title, data labels with arrows).
chart::TChart* MakePieChart(ui::TForm* form, ui::TWinControl* parent, int left, int top, int width, int height);
// Fills the pie: one title line, then `share` (label `label`, blue) and 100 - `share` (label
// `other`, red).
void ShowShare(chart::TChart& chart, const String& title, int share, const String& label, const String& other);

}  // namespace statistics
