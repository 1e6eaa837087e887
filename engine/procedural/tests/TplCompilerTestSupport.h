// TplCompilerTestSupport: a compiler over the expression tests' tables T and U (relations 1 and
// 2) with a small library — class 1 "Object" (nothing), class 2 "Sys" (default: static Twice(n)
// and Pad(s; optional n)), class 3 "Counter" (property Value, read-only property Size, method
// Add(n), static Make) and dot procedure "Indent" — plus helpers that compile modules, jobs and
// expressions, decode whatever code comes out and catch the errors.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/expression/tests/ExpressionTableSupport.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplInstructions.h"

namespace doz::compilertest {

// Compiles small sources against a fixed library and two tables, and decodes the code that comes
// out, so malformed code raises in the test that produced it. SetUp builds from the bottom up:
// library classes from Member, then the environment over library and catalog, then the compiler
// over the environment. CompileUnit and Body work through the shared Program, while Condition and
// Scalar return their tokens and decode them in a local program. ErrorOf turns what an action
// raises into plain values to compare.
inline std::string Hex(const char* Text) {
  std::string Bytes;
  // The loop has no step of its own: a blank moves on by one character, a digit pair by two.
  for (const char* P = Text; *P;) {
    if (*P == ' ') {
      ++P;
      continue;
    }
    // Exactly two characters are taken here, so digits must come in pairs with blanks only between
    // them: "1B 00" gives two bytes, and the zero byte stays in the string.
    Bytes.push_back(static_cast<char>(std::stoi(std::string(P, 2), nullptr, 16)));
    P += 2;
  }
  return Bytes;
}

inline const TDozDataType* IntType() { return TDozDataType::GetZuvudODDataType(kColumnTypeBigInt); }
inline const TDozDataType* StrType() { return TDozDataType::GetZuvudODDataType(kColumnTypeWideString); }

// Only the number of mandatory parameters is handed on, not which ones they are, so optional ones
// belong at the end of the list.
inline std::unique_ptr<TTplBuiltInProcedure> Member(
    const String& Name, const TDozDataType* Result, TTplProcedureAttributes Attributes,
    std::initializer_list<std::pair<const TDozDataType*, bool>> Parameters = {}) {
  auto P = std::make_unique<TTplBuiltInProcedure>(1, Name, Result, Attributes, String());
  if (Parameters.size() > 0) {
    auto List = std::make_unique<TTplParameterList>(true);
    int32_t Mandatory = 0;
    for (const auto& [Type, Optional] : Parameters) {
      // Each parameter gets the same name, so these procedures can only be told apart by the
      // position and type of their parameters.
      List->Add(new TTplParameter(u"p", Type, tppIn));
      if (!Optional) ++Mandatory;
    }
    P->SetParameters(std::move(List));
    // Called only when something is optional: Pad has two parameters, one of them optional, and
    // gets 1; Twice has one mandatory parameter and keeps the procedure's own default.
    if (Mandatory < static_cast<int32_t>(Parameters.size())) P->SetMandatoryParamCount(Mandatory);
  }
  return P;
}

class CompilerFixture : public expressiontest::TableFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first because the environment below is built over its Catalog.
    TableFixture::SetUp();
    Library.AddClass(std::make_unique<TTplClass>(u"Object", u"Objekt", nullptr, false));
    auto Sys = std::make_unique<TTplClass>(u"Sys", u"Sys", nullptr, true);
    Sys->AddProcedure(Member(u"Twice", IntType(), TplAttributes({cmaStatic}), {{IntType(), false}}));
    Sys->AddProcedure(Member(u"Pad", StrType(), TplAttributes({cmaStatic}), {{StrType(), false}, {IntType(), true}}));
    Library.AddClass(std::move(Sys));
    auto Counter = std::make_unique<TTplClass>(u"Counter", u"Zaehler", nullptr, false);
    // Taken before the class is moved into the library, after which the local Counter is empty.
    CounterClass = Counter.get();
    Counter->AddProcedure(Member(u"Value", IntType(), TplAttributes({cmaProperty})));
    Counter->AddProcedure(Member(u"Size", IntType(), TplAttributes({cmaProperty, cmaReadOnly})));
    Counter->AddProcedure(Member(u"Add", IntType(), TTplProcedureAttributes(), {{IntType(), false}}));
    // The class itself serves as the result type, so this line also has to come before the move.
    Counter->AddProcedure(Member(u"Make", Counter.get(), TplAttributes({cmaStatic})));
    Library.AddClass(std::move(Counter));
    Library.AddDotProcedure(Member(u"Indent", nullptr, TplAttributes({cmaStatic}), {{IntType(), false}}));
    Environment = std::make_unique<TTplDbEnvironment>(&Library, Catalog.get());
    TDozRltnIdxSet Available;
    Available.set(expressiontest::kT);
    Available.set(expressiontest::kU);
    Environment->SetAvailableRltnIdxs(Available);
    Compiler = std::make_unique<TTplCompiler>(Environment.get());
  }
  // Takes things down in the reverse order of SetUp: the compiler was given a pointer to the
  // environment, and the environment pointers to the library and the catalog.
  void TearDown() override {
    Compiler.reset();
    Environment.reset();
    Program.Clear();
    TableFixture::TearDown();
  }

  // Compiles one unit into Program and checks that all its code decodes.
  std::string CompileUnit(const String& Source, const String& Path = u"/src/Main.prg",
                          const String& ActiveClass = String()) {
    DozTypes::TTplUnitList Units(1);
    DozTypes::SetUnitText(Units[0].FilePath, Path);
    DozTypes::SetUnitText(Units[0].ActiveClassName, ActiveClass);
    Units[0].Source = Source.c_str();
    Compiler->Compile(Units, String(), Environment.get(), &Program);
    // The result is dropped on purpose; the call matters because the decoder raises on defect
    // code.
    DecodeProgram(Program);
    return Program.TokenStream();
  }

  // The code of the first procedure's body, without its final tpcReturn.
  std::vector<TTplInstruction> Body(const String& Source) {
    CompileUnit(Source);
    std::vector<TTplInstruction> Code = DecodeProgram(Program);
    // Only the very last instruction is dropped, and only if it is a return; returns further up
    // stay in the result.
    if (!Code.empty() && Code.back().Code == tpcReturn) Code.pop_back();
    return Code;
  }

  // Strips the operands, so a test can compare the mere sequence of instructions.
  std::vector<uint16_t> Codes(const std::vector<TTplInstruction>& Code) {
    std::vector<uint16_t> Result;
    for (const TTplInstruction& I : Code) Result.push_back(I.Code);
    return Result;
  }

  // Leaves Program untouched, so the code of an earlier CompileUnit stays available. The set of
  // used relations is required by the call but not passed on.
  std::string Condition(const String& Source) {
    TDozRltnIdxSet Used;
    const std::string Tokens = Compiler->CompileBooleanExpression(0, Source, Environment.get(),
                                                                  TDozPrepareOptions(), Used);
    TTPlProgram Check(Tokens);
    DecodeProgram(Check);
    return Tokens;
  }

  std::string Scalar(const String& Source, const TDozDataType** Type = nullptr) {
    TDozRltnIdxSet Used;
    std::string Tokens;
    const TDozDataType* T = Compiler->CompileScalarExpression(0, Source, Environment.get(), nullptr, Tokens, Used);
    // Reached only when compiling succeeded; after an error the caller's variable keeps its old
    // value.
    if (Type != nullptr) *Type = T;
    TTPlProgram Check(Tokens);
    DecodeProgram(Check);
    return Tokens;
  }

  // The compiler error an action raises (code 0 when it raises none or another kind).
  struct TError {
    int16_t Code = 0;
    String Message;
    int32_t LineNo = 0;
    int32_t CharNo = 0;
  };
  static TError ErrorOf(const std::function<void()>& Action) {
    // Handlers are tried from top to bottom, so the kind that knows its position stands first;
    // behind a broader one its line and character would be lost.
    try {
      Action();
    } catch (const EDozCompilerError& E) {
      return {E.Code(), E.Message(), E.ErrorLineNo(), E.ErrorCharNo()};
    } catch (const EDozEngine& E) {
      return {E.Code(), E.Message(), -1, -1};
    } catch (const Exception& E) {
      // Code 0 alone does not mean success: this case has position -1 and a message, while an
      // action that raises nothing gives position 0 and no message.
      return {0, E.Message(), -1, -1};
    }
    return {};
  }

  // Declared before the environment and the compiler, so it is destroyed after them.
  TTplLibrary Library;
  // Borrowed: the class belongs to Library once SetUp has moved it there.
  const TTplClass* CounterClass = nullptr;
  std::unique_ptr<TTplDbEnvironment> Environment;
  std::unique_ptr<TTplCompiler> Compiler;
  TTPlProgram Program;
};

}  // namespace doz::compilertest
