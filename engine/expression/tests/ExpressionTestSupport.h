// ExpressionTestSupport: builders for expression and condition trees the way the SQL parser
// makes them, a value that releases itself, and the engine error an action raises.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/expression/DozCondition.h"
#include "engine/expression/DozExpression.h"

namespace doz::expressiontest {

// A literal, a column, a parameter, a sub-expression as a single-factor expression.
inline std::unique_ptr<TDozExpression> Lit(const String& Text, int16_t Code) {
  return TDozExpression::CreateLiteral(Text, Code);
}
inline std::unique_ptr<TDozExpression> Int(int64_t N) {
  return Lit(IntToStr(N), kColumnTypeInteger);
}
inline std::unique_ptr<TDozExpression> Str(const String& Text) {
  return Lit(Text, kColumnTypeWideString);
}
inline std::unique_ptr<TDozExpression> Null() {
  return Lit(u"NULL", kColumnTypeNull);
}
inline std::unique_ptr<TDozExpression> Single(std::unique_ptr<TDozFactor> Factor) {
  return TDozExpression::CreateSimple(TDozTerm::CreateSimple(std::move(Factor)));
}
inline std::unique_ptr<TDozExpression> Col(const String& Name) {
  return Single(TDozSimpleFactor::CreateColumnReference(Name));
}
inline std::unique_ptr<TDozExpression> Param(const String& Name, TDozSqlVariableList& Variables) {
  auto Factor = std::make_unique<TDozSimpleFactor>();
  Factor->SetParameterName(Name);
  Factor->SetVariables(&Variables);
  return Single(std::move(Factor));
}
inline std::unique_ptr<TDozExpression> Paren(std::unique_ptr<TDozExpression> E) {
  return Single(TDozSimpleFactor::CreateExpression(std::move(E)));
}
// The call of a registered data function.
inline std::unique_ptr<TDozExpression> Call(const String& Name,
                                            std::vector<std::unique_ptr<TDozExpression>> Args) {
  const TDozDataFunc* Func = nullptr;
  EXPECT_TRUE(TDozDataFunc::FindDataFunc(Name, Func)) << rtl::ToUtf8(Name);
  auto Node = std::make_unique<TZuvudOdFunction>(*Func);
  for (auto& A : Args) Node->AddArgument(std::move(A));
  auto Factor = std::make_unique<TDozSimpleFactor>();
  Factor->SetSqlFunction(std::move(Node));
  return Single(std::move(Factor));
}
template <class... T>
std::vector<std::unique_ptr<TDozExpression>> Args(T... A) {
  std::vector<std::unique_ptr<TDozExpression>> V;
  (V.push_back(std::move(A)), ...);
  return V;
}

// The factor of a single-factor expression, taken out of it.
inline std::unique_ptr<TDozFactor> FactorOf(std::unique_ptr<TDozExpression> E) {
  auto Factor = E->Term()->Factor()->CreateCopy();
  return Factor;
}

// Left Op Rest, as the parser builds additive chains (Rest already right-nested; Left's one
// term becomes the new expression's term).
inline std::unique_ptr<TDozExpression> Additive(std::unique_ptr<TDozExpression> Left,
                                                TDozDataBinaryOperator Op,
                                                std::unique_ptr<TDozExpression> Rest) {
  auto E = std::make_unique<TDozExpression>();
  E->SetTerm(Left->Term()->CreateCopy());
  E->SetBinaryOperator(Op);
  E->SetExpression(std::move(Rest));
  return E;
}

// f1 op1 f2 op2 f3 ... as one term chain of single-factor operands.
inline std::unique_ptr<TDozExpression> Multiplicative(
    std::vector<std::unique_ptr<TDozExpression>> Factors, std::vector<TDozDataBinaryOperator> Ops) {
  std::unique_ptr<TDozTerm> Rest;
  for (size_t I = Factors.size(); I-- > 0;) {
    auto Link = TDozTerm::CreateSimple(FactorOf(std::move(Factors[I])));
    if (Rest) {
      Link->SetOp(Ops[I]);
      Link->SetTerm(std::move(Rest));
    }
    Rest = std::move(Link);
  }
  return TDozExpression::CreateSimple(std::move(Rest));
}

inline std::unique_ptr<TDozSearchCondition> Cond(std::unique_ptr<TDozBooleanFactor> F) {
  return TDozSearchCondition::CreateFactor(std::move(F));
}
inline std::unique_ptr<TDozBooleanFactor> Cmp(std::unique_ptr<TDozExpression> L,
                                              TDozComparisonOperator Op,
                                              std::unique_ptr<TDozExpression> R) {
  return TDozBooleanFactor::CreateComparison(std::move(L), Op, std::move(R));
}

// A calculated value that releases itself.
struct TResult {
  ~TResult() { ReleaseNodeValue(V); }
  TDozDataValue V;
};

inline double CalcDouble(TDozExpression& E) {
  TResult R;
  E.Calculate(R.V);
  return E.DataType()->GetDouble(R.V);
}
inline bool CalcIsNull(TDozExpression& E) {
  TResult R;
  E.Calculate(R.V);
  return E.DataType()->IsNull(R.V);
}
inline String CalcText(TDozExpression& E) {
  TResult R;
  E.Calculate(R.V);
  return E.DataType()->GetWideString(R.V);
}

// The engine error the action raises; a failure (and code 0) when it raises none.
inline EDozEngine CatchEngineError(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EDozEngine& E) {
    return E;
  }
  ADD_FAILURE() << "no EDozEngine raised";
  return EDozEngine::CreateMsg(0, String());
}

// The three-valued result of a condition.
inline TDozTruthValue Truth(TDozSearchCondition& C, TDozRltnIdxSet* Set = nullptr) {
  TDozRltnIdxSet Local;
  TDozTruthValue R = tvFalse;
  C.DoEvaluate(Set != nullptr ? *Set : Local, R);
  return R;
}

}  // namespace doz::expressiontest
