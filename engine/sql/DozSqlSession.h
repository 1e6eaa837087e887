// DozSqlSession: what the SQL layer needs of the session it runs in — the services object, the
// catalog, the name environment and runtime context its adapters are bound to, and the user's
// break request. The session layer implements it and installs the SQL adapter factories into
// its services' hooks; tests of this layer use a small double of it.
#pragma once
#include <memory>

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
};

// The session's factories for SQL text: a new unprepared SQL calculation or condition bound to
// the session's environment and context; null for any other syntax.
std::unique_ptr<TDozCalculation> CreateSqlCalculation(IDozSqlSession& Session,
                                                      TDozExpressionSyntax Kind,
                                                      const String& Source);
std::unique_ptr<TDozCondition> CreateSqlCondition(IDozSqlSession& Session,
                                                  TDozExpressionSyntax Kind, const String& Source);

}  // namespace doz
