#include "engine/sql/DozSqlSession.h"

#include "engine/sql/DozSqlAdapters.h"

namespace doz {

std::unique_ptr<TDozCalculation> CreateSqlCalculation(IDozSqlSession& Session,
                                                      TDozExpressionSyntax Kind,
                                                      const String& Source) {
  if (Kind != tesReradUVI) return nullptr;
  return std::make_unique<TDozSqlCalculation>(Source, Session.SqlEnvironment(),
                                              Session.SqlContext());
}

std::unique_ptr<TDozCondition> CreateSqlCondition(IDozSqlSession& Session,
                                                  TDozExpressionSyntax Kind,
                                                  const String& Source) {
  if (Kind != tesReradUVI) return nullptr;
  return std::make_unique<TDozSqlCondition>(Source, Session.SqlEnvironment(), Session.SqlContext());
}

}  // namespace doz
