/*
 * Keeps one process-wide map from a catalog's address to the session serving it, and builds SQL
 * calculations and conditions bound to a given session. The map holds bare pointers and owns
 * nothing, so a session must be unregistered before it or its catalog is destroyed. A mutex guards
 * the map only: the session that a lookup returns is used after the lock is released.
 */
#include "engine/sql/DozSqlSession.h"

#include <map>
#include <mutex>

#include "engine/sql/DozSqlAdapters.h"

namespace doz {

namespace {

// Sessions of several threads register at once; each then reads only its own entry.
std::mutex GSqlSessionsLock;
// Hands out the map itself, so the caller must already hold GSqlSessionsLock.
std::map<const TDozCatalog*, IDozSqlSession*>& SqlSessions() {
  static std::map<const TDozCatalog*, IDozSqlSession*> Sessions;
  return Sessions;
}

}  // namespace

void RegisterSqlSession(const TDozCatalog& Catalog, IDozSqlSession& Session) {
  std::lock_guard<std::mutex> Guard(GSqlSessionsLock);
  // A second registration for the same catalog replaces the first.
  SqlSessions()[&Catalog] = &Session;
}

void UnregisterSqlSession(const TDozCatalog& Catalog, const IDozSqlSession& Session) {
  std::lock_guard<std::mutex> Guard(GSqlSessionsLock);
  auto Found = SqlSessions().find(&Catalog);
  // If session B has replaced A for this catalog, a late call for A leaves B's entry in place.
  if (Found != SqlSessions().end() && Found->second == &Session) SqlSessions().erase(Found);
}

IDozSqlSession* FindSqlSession(const TDozCatalog& Catalog) {
  std::lock_guard<std::mutex> Guard(GSqlSessionsLock);
  auto Found = SqlSessions().find(&Catalog);
  return Found != SqlSessions().end() ? Found->second : nullptr;
}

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
