/*
 * Routes the session's calculation and condition hooks through the SQL factories while installed,
 * and copies rows between two relations for the SQL layer. Install relies on an initialized
 * session. Uninstall, which the destructor also runs, gives the hooks back to the session's own
 * factories, so they hold no pointer to this object once it is gone.
 */
#include "engine/session/DozLocalSqlSession.h"

#include "engine/session/DozCursor.h"

namespace doz {

TDozLocalSqlSession::TDozLocalSqlSession(TDozLocalSession& Session)
    : FSession(Session),
      FEnvironment(std::make_unique<TTplDbEnvironment>(GetTplLibrary(), &Session.Catalog())),
      FContext(std::make_unique<TTplContext>(GetTplLibrary(), &Session.Catalog().AccessorSet())) {}

TDozLocalSqlSession::~TDozLocalSqlSession() { Uninstall(); }

void TDozLocalSqlSession::Install() {
  TDozServices& Services = FSession.Services();
  Services.SetOnCreateCalculation([this](TDozExpressionSyntax Syntax, const String& Source) {
    std::unique_ptr<TDozCalculation> Calculation = CreateSqlCalculation(*this, Syntax, Source);
    // A null from the SQL factory means that it does not take this syntax; the session's factory
    // then decides, and its answer may be null too.
    return Calculation != nullptr ? std::move(Calculation) : FSession.NewCalculation(Syntax, Source);
  });
  Services.SetOnCreateCondition([this](TDozExpressionSyntax Syntax, const String& Source) {
    std::unique_ptr<TDozCondition> Condition = CreateSqlCondition(*this, Syntax, Source);
    return Condition != nullptr ? std::move(Condition) : FSession.NewCondition(Syntax, Source);
  });
  RegisterSqlSession(FSession.Catalog(), *this);
  FInstalled = true;
}

void TDozLocalSqlSession::Uninstall() {
  if (!FInstalled) return;
  // The replacement hooks capture the session and not this, since they stay in place after this
  // object is destroyed.
  TDozLocalSession& Session = FSession;
  UnregisterSqlSession(Session.Catalog(), *this);
  Session.Services().SetOnCreateCalculation(
      [&Session](TDozExpressionSyntax Syntax, const String& Source) {
        return Session.NewCalculation(Syntax, Source);
      });
  Session.Services().SetOnCreateCondition(
      [&Session](TDozExpressionSyntax Syntax, const String& Source) {
        return Session.NewCondition(Syntax, Source);
      });
  FInstalled = false;
}

int32_t TDozLocalSqlSession::SqlExportRows(TDozRltnIdx Source, TDozRltnIdx Target,
                                           const std::vector<int16_t>& SourceColumns) {
  // Cursors of no table handle: they live for this copy only.
  TDozCursor SourceCursor(0, FSession, Source, u"InsertCommand_Source");
  TDozCursor TargetCursor(0, FSession, Target, u"InsertCommand_Target");
  // The target is opened first because the export writes through its accessor.
  TargetCursor.Open();
  return SourceCursor.ExportInto(TargetCursor.Accessor(), String(), SourceColumns, 1, false,
                                 TDozCursorProgressFunc());
}

}  // namespace doz
