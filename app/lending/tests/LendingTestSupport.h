// LendingTestSupport: records added and read back by the invoice and lending tests.
// Test-only, header-only.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "components/DozTable.h"
#include "platform/runtime/RtlString.h"

namespace lending::lendingtest {

// Appends a record with the given field texts and posts it.
inline void Add(components::TDozTable& table,
                std::initializer_list<std::pair<const char16_t*, rtl::String>> values) {
  table.Append();
  for (const auto& [field, value] : values) table.FieldByName(field)->SetAsString(value);
  table.Post();
}

// Every stored row of a table as "field/field/..." texts, sorted, whatever its component shows.
inline std::vector<rtl::String> StoredRows(components::TDozTable& like,
                                           std::initializer_list<const char16_t*> fields) {
  components::TDozTable t;
  t.Assign(like);
  t.SetFiltered(false);
  t.Open();
  std::vector<rtl::String> rows;
  for (t.First(); !t.Eof(); t.Next()) {
    rtl::String row;
    for (const char16_t* f : fields) row += (row.empty() ? u"" : u"/") + t.FieldByName(f)->AsString();
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace lending::lendingtest
