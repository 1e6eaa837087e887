// ExtDozTable: TExtDozTable, another engine table file as an external table. The export creates a
// new table in the session's catalog with the column definitions it is given and fills it through
// the catalog's accessor; the import opens an existing table and reads it record by record.
#pragma once
#include <memory>

#include "components/external/ExternalTable.h"
#include "engine/access/DozCatalog.h"
#include "engine/foundation/DozDefinitions.h"

namespace doz {
class TDozAccessor;
}

namespace components::external {

class TExtDozTable : public TExternalTable {
 public:
  explicit TExtDozTable(doz::TDozCatalog& catalog);
  ~TExtDozTable() override;

  // ---- structure of a table to create ----
  // Appends a definition (owned from now on).
  void AddColumnDef(std::unique_ptr<doz::TDozColumnDef> columnDef);
  void AddColumn(const String&, int16_t, int32_t) override {}
  String Key;
  int16_t TableLevel = 6;

  // ---- columns of the open table (index i is column i + 1) ----
  int ColumnCount() const override;
  String GetColumnName(int index) const override;
  int16_t GetColumnType(int index) const override;
  int32_t GetColumnWidth(int index) const override;

  // ---- records through the catalog's accessor ----
  String GetFieldString(int index) override;
  // A record-id column is left to the engine's numbering.
  void SetFieldString(int index, const String& text) override;
  // Writing creates the table first ("Could not create RuzozAZ table \"%s\"."); then it is opened
  // ("Could not open RuzozAZ table \"%s\".").
  void Open() override;
  void Close() override;
  void First() override;
  // Past the last record the accessor stands before the first.
  void Next() override;
  bool Eof() override;
  void Append() override;
  void Post() override;
  void Flush() override;
  int64_t Size() override;
  int64_t Position() override;

 private:
  doz::TDozRelation* Relation() const;
  doz::TDozCatalog& FCatalog;
  doz::TDozRltnIdx FRltnIdx = 0;
  doz::TDozAccessor* FAccessor = nullptr;  // the catalog's, not owned
  doz::TDozColumnDefs FColumnDefs;
};

}  // namespace components::external
