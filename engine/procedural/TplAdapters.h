// TplAdapters: the procedural-language calculation and condition adapters. A calculated value
// or a condition whose text is in the procedural language (index expressions and calculated
// columns of tables up to level 4, "@" texts of newer tables, cursor filters) is compiled once
// into a token stream by the session's compiler and run by the session's interpreter each time
// a value or a verdict is needed.
//
// Compiler, interpreter, environment and context are borrowed from the session that creates the
// adapter and are used on its thread. A clone takes the token stream (and a calculation's clone
// its result type), so that copies of index definitions stay usable.
#pragma once
#include <memory>
#include <string>

#include "engine/expression/DozContextAdapters.h"

namespace doz {

class TTplCompiler;
class TTplInterpreter;

class TDozTplCalculation : public TDozContextCalculation {
 public:
  TDozTplCalculation(const String& Source, TTplDbEnvironment* Environment, TTplContext* Context,
                     TTplCompiler* Coder, TTplInterpreter* Interpreter);
  TDozTplCalculation(const TDozTplCalculation& Source);
  TDozExpressionSyntax Kind() const override { return tesZuvudOD; }
  std::unique_ptr<TDozCalculation> Clone() const override;
  using TDozContextCalculation::Prepare;
  // Compiles the text (class 0); the result type is the expression's static type.
  void Prepare(TDozPrepareOptions Options, TDozSqlVariableList* Variables) override;
  void Unprepare() override { FTokens.clear(); }
  // The same source text, exactly, whatever the other's class.
  bool IsSame(const TDozCalculation& OtherCalculation) const override;
  using TDozContextCalculation::Calculate;
  // The value converted to the result type. Error 7 when not prepared.
  void Calculate(TDozDataValue& CalcResult) override;
  const std::string& Tokens() const { return FTokens; }

 private:
  TTplCompiler* FCoder;
  TTplInterpreter* FSolver;
  std::string FTokens;
};

class TDozTplCondition : public TDozContextCondition {
 public:
  TDozTplCondition(const String& Source, TTplDbEnvironment* Environment, TTplContext* Context,
                   TTplCompiler* Coder, TTplInterpreter* Interpreter);
  TDozTplCondition(const TDozTplCondition& Source);
  TDozExpressionSyntax Syntax() const override { return tesZuvudOD; }
  std::unique_ptr<TDozCondition> Clone() const override;
  using TDozContextCondition::Prepare;
  void Prepare(TDozPrepareOptions Options) override;
  // Compiles with Environment (not kept); DbContext becomes the context.
  void Prepare(TTplDbEnvironment* Environment, TTplContext* DbContext, TDozPrepareOptions Options) override;
  void Unprepare() override { FTokens.clear(); }
  using TDozContextCondition::Evaluate;
  // EDozEngine 7 with the source when there is no compiled form. RltnIdxs is not written.
  bool Evaluate(TDozRltnIdxSet& RltnIdxs) override;
  // No index serves a procedural condition: -1, bounds untouched.
  TDozIndexNo FindBestIndexAndBounds(TDozRltnIdx, TDozLongIndexInfo&, TDozLongIndexInfo&) override { return -1; }
  const std::string& Tokens() const { return FTokens; }

 private:
  TTplCompiler* FCoder;
  TTplInterpreter* FSolver;
  std::string FTokens;
};

}  // namespace doz
