// DozLocalSqlSession: the local session as the SQL layer sees it. It keeps the name environment
// and runtime context that the session's SQL calculations and conditions are bound to (over the
// session's catalog and its accessor set), and installs the SQL factories into the session's
// calculation and condition hooks: SQL text gets the SQL adapters, any other syntax goes on to
// the session's own factories.
//
// REQUIRES: it lives as long as the hooks it installed may be called (its owner keeps it, and
// Uninstall puts the session's own factories back before it goes).
#pragma once
#include <memory>

#include "engine/session/DozLocalSession.h"
#include "engine/sql/DozSqlSession.h"

namespace doz {

class TDozLocalSqlSession : public IDozSqlSession {
 public:
  // REQUIRES: Session is initialized.
  explicit TDozLocalSqlSession(TDozLocalSession& Session);
  ~TDozLocalSqlSession() override;
  TDozLocalSqlSession(const TDozLocalSqlSession&) = delete;
  TDozLocalSqlSession& operator=(const TDozLocalSqlSession&) = delete;

  // Sets the session's calculation and condition hooks to this object's factories and
  // registers this object as the SQL session of the session's catalog.
  void Install();
  // Puts the session's own factories back and takes the registration back.
  void Uninstall();

  // ---- IDozSqlSession
  TDozServices& SqlServices() override { return FSession.Services(); }
  TDozCatalog& SqlCatalog() override { return FSession.Catalog(); }
  TTplDbEnvironment* SqlEnvironment() override { return FEnvironment.get(); }
  TTplContext* SqlContext() override { return FContext.get(); }
  bool SqlUserBreak() override { return FSession.UserBreak(); }
  // A cursor on each relation; the source cursor exports into the target cursor's accessor.
  int32_t SqlExportRows(TDozRltnIdx Source, TDozRltnIdx Target,
                        const std::vector<int16_t>& SourceColumns) override;

 private:
  TDozLocalSession& FSession;
  std::unique_ptr<TTplDbEnvironment> FEnvironment;
  std::unique_ptr<TTplContext> FContext;
  bool FInstalled = false;
};

}  // namespace doz
