#include "components/external/ExternalTableFactory.h"

#include "components/external/DBaseTable.h"
#include "components/external/ExtDozTable.h"
#include "components/external/TextTable.h"
#include "components/external/XmlTable.h"

namespace components::external {

std::unique_ptr<TExternalTable> CreateExternalTable(TExternalTableKind kind, doz::TDozCatalog* catalog) {
  switch (kind) {
    case etkText: return std::make_unique<TPlainTextTable>();
    case etkXml: return std::make_unique<TXmlTable>();
    case etkDBase: return std::make_unique<TDBaseTable>();
    case etkDoz:
      if (catalog == nullptr) throw ETable(u"An engine table needs the session's catalog", 0);
      return std::make_unique<TExtDozTable>(*catalog);
  }
  throw ETable(u"Unknown kind of external table", 0);
}

}  // namespace components::external
