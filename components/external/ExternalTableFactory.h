// ExternalTableFactory: makes the external table of a file kind for the engine's import and
// export — delimited text, XML data packet, dBase file or another engine table (which needs the
// session's catalog).
#pragma once
#include <memory>

#include "components/external/ExternalTable.h"

namespace doz {
class TDozCatalog;
}

namespace components::external {

enum TExternalTableKind { etkText, etkXml, etkDBase, etkDoz };

// An engine table without a catalog raises ETable "An engine table needs the session's catalog".
std::unique_ptr<TExternalTable> CreateExternalTable(TExternalTableKind kind, doz::TDozCatalog* catalog);

}  // namespace components::external
