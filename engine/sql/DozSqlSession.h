// DozSqlSession: what the SQL layer needs of the session it runs in — the services object, the
// catalog, the name environment and runtime context its adapters are bound to, and the user's
// break request. The session layer implements it and installs the SQL adapter factories into
// its services' hooks; tests of this layer use a small double of it.
#pragma once
#include <memory>
#include <vector>

#include "engine/access/DozCatalog.h"
#include "engine/expression/TplContext.h"
#include "engine/foundation/DozServices.h"

namespace doz {

class IDozSqlSession {
 public:
  virtual ~IDozSqlSession() = default;

  virtual TDozServices& SqlServices() = 0;
  virtual TDozCatalog& SqlCatalog() = 0;
  // The environment and context that new adapters are bound to (borrowed from the session).
  virtual TTplDbEnvironment* SqlEnvironment() = 0;
  virtual TTplContext* SqlContext() = 0;
  // Whether the user asked to break a long operation.
  virtual bool SqlUserBreak() = 0;
  // Appends a copy of every row of relation Source to relation Target of the catalog through
  // the session's cursors: target column i takes source column SourceColumns[i - 1] (0: none;
  // a record-id column never). The number of rows appended, or the first failure (negative).
  virtual int32_t SqlExportRows(TDozRltnIdx Source, TDozRltnIdx Target,
                                const std::vector<int16_t>& SourceColumns) = 0;
};

// The SQL session serving a catalog, as its session registered it; null when none did (a
// catalog the tests open by themselves). Unregistering takes back only Session's own entry.
void RegisterSqlSession(const TDozCatalog& Catalog, IDozSqlSession& Session);
void UnregisterSqlSession(const TDozCatalog& Catalog, const IDozSqlSession& Session);
IDozSqlSession* FindSqlSession(const TDozCatalog& Catalog);

// The session's factories for SQL text: a new unprepared SQL calculation or condition bound to
// the session's environment and context; null for any other syntax.
std::unique_ptr<TDozCalculation> CreateSqlCalculation(IDozSqlSession& Session,
                                                      TDozExpressionSyntax Kind,
                                                      const String& Source);
std::unique_ptr<TDozCondition> CreateSqlCondition(IDozSqlSession& Session,
                                                  TDozExpressionSyntax Kind, const String& Source);

}  // namespace doz
