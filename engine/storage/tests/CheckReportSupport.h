// CheckReportSupport: the report relation a test hands to a table's check (table, kind,
// object, severity, message), kept in memory, with its rows as text.
#pragma once
#include <string>
#include <vector>

#include "engine/storage/tests/MemoryRelation.h"
#include "platform/runtime/RtlString.h"

namespace doz::basetabletest {

// The report relation of a check: table, kind, object, severity, message.
class CheckReport {
 public:
  explicit CheckReport(TDozServices& Services) : FReport(Services, u"report.dat", 6) {
    FReport.AddColumn(u"Table", TDozDataType::GetStringType(kColumnTypeString, true, 60, String(), 6));
    FReport.AddColumn(u"Kind", TDozDataType::GetDataType(kColumnTypeByte, true, 6));
    FReport.AddColumn(u"Object", TDozDataType::GetStringType(kColumnTypeString, true, 60, String(), 6));
    FReport.AddColumn(u"Severity", TDozDataType::GetDataType(kColumnTypeByte, true, 6));
    FReport.AddColumn(u"Message", TDozDataType::GetStringType(kColumnTypeString, true, 80, String(), 6));
    FReport.Open(false);
  }
  TDozRelation* Relation() { return &FReport; }
  // Each row as "table|kind|object|severity|message".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (auto& rec : FReport.Records) {
      std::string row;
      for (int16_t f = 1; f <= 5; ++f) {
        String s;
        FReport.GetAsStringW(rec.data(), f, s);
        row += (f > 1 ? "|" : "") + rtl::ToUtf8(s);
      }
      rows.push_back(row);
    }
    return rows;
  }

 private:
  relationtest::TMemoryRelation FReport;
};

}  // namespace doz::basetabletest
