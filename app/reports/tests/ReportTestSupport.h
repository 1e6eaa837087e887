// ReportTestSupport: what the report tests read of a printed page. Test-only, header-only.
#pragma once
#include "platform/report/PageModel.h"
#include "platform/runtime/RtlString.h"

namespace reports::reporttest {

// The page's item of the given name, null when the page has none.
inline const report::TPageItem* Item(const report::TReportPage& page, const rtl::String& name) {
  for (const report::TPageItem& item : page.Items)
    if (item.Name == name) return &item;
  return nullptr;
}

}  // namespace reports::reporttest
