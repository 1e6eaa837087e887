// StatTestSupport: the statistics windows' test fixture (engine, modal driver, data module on a
// new database), records stored straight into the tables, and plain walks of a table that the
// windows' grouped figures are compared with. Test-only, header-only.
#pragma once
#include <map>
#include <vector>

#include "app/base/DataModule.h"
#include "app/base/tests/AppTestSupport.h"
#include "components/DozQuery.h"
#include "components/DozTable.h"
#include "platform/runtime/RtlString.h"
#include "platform/ui/DBGrids.h"

namespace statistics::testing {
using rtl::String;
using TValues = std::vector<std::pair<String, String>>;

// Appends a record: each field set from its text; a field whose text is "<null>" stays null.
inline void AddRecord(components::TDozTable& table, const TValues& values) {
  table.Append();
  for (const auto& [field, value] : values)
    if (value != u"<null>") table.FieldByName(field)->SetAsString(value);
  table.Post();
}

// The rows of an open dataset, each as "F1|F2|..." of the fields' texts, in its order; the
// dataset is left on its first row.
inline std::vector<String> RowsOf(data::TDataSet& dataSet, const std::vector<String>& fields) {
  std::vector<String> rows;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    String row;
    for (const String& field : fields) row += (row.empty() ? u"" : u"|") + dataSet.FieldByName(field)->AsString();
    rows.push_back(row);
  }
  dataSet.First();
  return rows;
}

// A plain walk of `table` (every filter off): for each distinct non-null value of `field`, the
// number of records and the sums of `sums`, as "value|count|sum1|..." (sums of no value "0").
inline std::map<String, std::vector<int64_t>> WalkGroups(components::TDozTable& table, const String& field,
                                                        const std::vector<String>& sums) {
  std::map<String, std::vector<int64_t>> groups;
  const bool filtered = table.Filtered();
  table.SetFiltered(false);
  for (table.First(); !table.Eof(); table.Next()) {
    data::TField* key = table.FieldByName(field);
    if (key->IsNull()) continue;
    std::vector<int64_t>& group = groups[key->AsString()];
    group.resize(1 + sums.size());
    ++group[0];
    for (size_t i = 0; i < sums.size(); ++i) group[i + 1] += table.FieldByName(sums[i])->AsInteger();
  }
  table.SetFiltered(filtered);
  return groups;
}

// The row of the dataset whose `field` reads `value` becomes current; false when none does.
inline bool GoToRow(data::TDataSet& dataSet, const String& field, const String& value) {
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
    if (dataSet.FieldByName(field)->AsString() == value) return true;
  return false;
}

// The titles of a grid's columns, in order.
inline std::vector<String> ColumnTitles(ui::TDBGrid& grid) {
  std::vector<String> titles;
  for (const ui::TColumn& column : grid.Columns()) titles.push_back(column.Title);
  return titles;
}

class StatFixture : public appbase::testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    OpenDataModule();
  }
};

}  // namespace statistics::testing
