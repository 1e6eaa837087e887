#include "engine/session/DozLocalSqlSession.h"

namespace doz {

TDozLocalSqlSession::TDozLocalSqlSession(TDozLocalSession& Session)
    : FSession(Session),
      FEnvironment(std::make_unique<TTplDbEnvironment>(nullptr, &Session.Catalog())),
      FContext(std::make_unique<TTplContext>(nullptr, &Session.Catalog().AccessorSet())) {}

TDozLocalSqlSession::~TDozLocalSqlSession() { Uninstall(); }

void TDozLocalSqlSession::Install() {
  TDozServices& Services = FSession.Services();
  Services.SetOnCreateCalculation([this](TDozExpressionSyntax Syntax, const String& Source) {
    std::unique_ptr<TDozCalculation> Calculation = CreateSqlCalculation(*this, Syntax, Source);
    return Calculation != nullptr ? std::move(Calculation) : FSession.NewCalculation(Syntax, Source);
  });
  Services.SetOnCreateCondition([this](TDozExpressionSyntax Syntax, const String& Source) {
    std::unique_ptr<TDozCondition> Condition = CreateSqlCondition(*this, Syntax, Source);
    return Condition != nullptr ? std::move(Condition) : FSession.NewCondition(Syntax, Source);
  });
  FInstalled = true;
}

void TDozLocalSqlSession::Uninstall() {
  if (!FInstalled) return;
  TDozLocalSession& Session = FSession;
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

}  // namespace doz
