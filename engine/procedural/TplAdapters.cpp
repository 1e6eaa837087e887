// TplAdapters: compile once, run per value.
#include "engine/procedural/TplAdapters.h"

#include "engine/access/DozAccessorSet.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplInterpreter.h"

namespace doz {

TDozTplCalculation::TDozTplCalculation(const String& Source, TTplDbEnvironment* Environment,
                                       TTplContext* Context, TTplCompiler* Coder, TTplInterpreter* Interpreter)
    : TDozContextCalculation(Source, Environment, Context), FCoder(Coder), FSolver(Interpreter) {}

TDozTplCalculation::TDozTplCalculation(const TDozTplCalculation& Source)
    : TDozContextCalculation(Source), FCoder(Source.FCoder), FSolver(Source.FSolver), FTokens(Source.FTokens) {
  // The storage layer checks an index definition's copy against its result type: a clone
  // keeps the type (as forced) and the compiled form, so it is usable without a new prepare.
  SetPrepared(Source.ResultType(), Source.UsedRelations());
}

std::unique_ptr<TDozCalculation> TDozTplCalculation::Clone() const {
  return std::make_unique<TDozTplCalculation>(*this);
}

void TDozTplCalculation::Prepare(TDozPrepareOptions, TDozSqlVariableList*) {
  TDozRltnIdxSet Used;
  std::string Tokens;
  const TDozDataType* Type = FCoder->CompileScalarExpression(0, Source(), FEnvironment, nullptr, Tokens, Used);
  FTokens = std::move(Tokens);
  SetPrepared(Type, Used);
}

bool TDozTplCalculation::IsSame(const TDozCalculation& OtherCalculation) const {
  return OtherCalculation.Source() == Source();
}

void TDozTplCalculation::Calculate(TDozDataValue& CalcResult) {
  if (FTokens.empty()) throw EDozEngine(7, {Source()});
  FSolver->EvaluateScalarExpression(0, FTokens, FContext, CalcResult, ResultType());
}

TDozTplCondition::TDozTplCondition(const String& Source, TTplDbEnvironment* Environment, TTplContext* Context,
                                   TTplCompiler* Coder, TTplInterpreter* Interpreter)
    : TDozContextCondition(Source, Environment, Context), FCoder(Coder), FSolver(Interpreter) {}

TDozTplCondition::TDozTplCondition(const TDozTplCondition& Source)
    : TDozContextCondition(Source), FCoder(Source.FCoder), FSolver(Source.FSolver), FTokens(Source.FTokens) {}

std::unique_ptr<TDozCondition> TDozTplCondition::Clone() const { return std::make_unique<TDozTplCondition>(*this); }

void TDozTplCondition::Prepare(TDozPrepareOptions Options) { Prepare(FEnvironment, FContext, Options); }

void TDozTplCondition::Prepare(TTplDbEnvironment* Environment, TTplContext* DbContext, TDozPrepareOptions Options) {
  FContext = DbContext;
  TDozRltnIdxSet Used;
  // A bare column names the record's relation first (the primary relation the accessor set
  // holds while the condition is prepared); only a text that does not compile that way reaches
  // the other available relations.
  TDozAccessorSet* Accessors = DbContext != nullptr ? DbContext->AccessorSet() : nullptr;
  const TDozRltnIdx Primary = Accessors != nullptr ? Accessors->PrimaryRltnIdx() : 0;
  if (Environment != nullptr && Primary > 0 && Environment->AvailableRltnIdxs().test(static_cast<size_t>(Primary))) {
    const TDozRltnIdxSet Available = Environment->AvailableRltnIdxs();
    TDozRltnIdxSet Own;
    Own.set(static_cast<size_t>(Primary));
    Environment->SetAvailableRltnIdxs(Own);
    try {
      FTokens = FCoder->CompileBooleanExpression(0, Source(), Environment, Options, Used);
      Environment->SetAvailableRltnIdxs(Available);
      return;
    } catch (const Exception&) {
      Environment->SetAvailableRltnIdxs(Available);
    }
  }
  FTokens = FCoder->CompileBooleanExpression(0, Source(), Environment, Options, Used);
}

bool TDozTplCondition::Evaluate(TDozRltnIdxSet&) {
  if (FTokens.empty()) throw EDozEngine(7, {Source()});
  return FSolver->EvaluateBooleanExpression(0, FTokens, FContext);
}

}  // namespace doz
