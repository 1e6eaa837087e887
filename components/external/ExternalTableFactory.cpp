/*
 * Builds the table kinds behind the engine's factory and hands them over unopened, with the
 * options set that the arguments carry. File name and writing mode are left to the caller, who
 * must set them before Open.
 */
#include "components/external/ExternalTableFactory.h"

#include "components/external/DBaseTable.h"
#include "components/external/ExtDozTable.h"
#include "components/external/TextTable.h"
#include "components/external/XmlTable.h"

namespace components::external {

doz::TExternalTableFactory MakeExternalTableFactory() {
  doz::TExternalTableFactory factory;
  factory.DozTable = [](doz::TDozCatalog& catalog, int16_t tableLevel,
                        std::vector<std::unique_ptr<doz::TDozColumnDef>> columnDefs) {
    auto table = std::make_unique<TExtDozTable>(catalog);
    // A level of 0 or less keeps the table's own default, 6.
    if (tableLevel > 0) table->TableLevel = tableLevel;
    // Ownership of the definitions moves into the table; the vector is left holding null pointers.
    for (auto& def : columnDefs) table->AddColumnDef(std::move(def));
    // The explicit base pointer fixes the lambda's return type, which would otherwise be deduced
    // as a pointer to the derived class.
    return std::unique_ptr<TExternalTable>(std::move(table));
  };
  factory.PlainText = [](char quote, char separator, bool columnRow, TDozCharSet charSet) {
    auto table = std::make_unique<TPlainTextTable>();
    table->Quote = quote;
    table->Separator = separator;
    table->ColumnRow = columnRow;
    table->CharSet = charSet;
    return std::unique_ptr<TExternalTable>(std::move(table));
  };
  factory.DBase = [](doz::TdwFileSystem&, TDozCharSet charSet, const doz::TDozRelation* structureFrom,
                     int32_t columnCount) {
    auto table = std::make_unique<TDBaseTable>();
    table->CharSet = charSet;
    // Without a relation no structure is set, as suits reading, where the fields come from the
    // file.
    if (structureFrom != nullptr) table->CopyDozStructure(*structureFrom, columnCount);
    return std::unique_ptr<TExternalTable>(std::move(table));
  };
  factory.Xml = [] { return std::unique_ptr<TExternalTable>(std::make_unique<TXmlTable>()); };
  return factory;
}

void InstallExternalTables() { doz::SetExternalTableFactory(MakeExternalTableFactory()); }

void RemoveExternalTables() { doz::SetExternalTableFactory({}); }

}  // namespace components::external
