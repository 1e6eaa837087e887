// The procedural language's compiler over any text, compiled as a module, a job, a statement
// block, an expression and a condition. Each either compiles — and then every byte of code it
// produced decodes, instruction by instruction, with every jump landing on an instruction — or
// stops with a compiler error placed inside the text, or one of the compiler's plain errors. A
// failed unit leaves the program as it was.
// Input: the text (UTF-8).
#include <memory>

#include "engine/foundation/DozCommon.h"
#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplInstructions.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

namespace {

// A library with a default class of static procedures and a class with members, so that calls,
// member calls, properties and optional parameters are reached.
TTplLibrary& FuzzLibrary() {
  static TTplLibrary* Library = [] {
    auto* Lib = new TTplLibrary();
    const TDozDataType* Int = TDozDataType::GetZuvudODDataType(kColumnTypeBigInt);
    const TDozDataType* Str = TDozDataType::GetZuvudODDataType(kColumnTypeWideString);
    const auto Member = [](const String& Name, const TDozDataType* Result, TTplProcedureAttributes Attributes,
                           std::initializer_list<const TDozDataType*> Parameters, int32_t Mandatory) {
      auto P = std::make_unique<TTplBuiltInProcedure>(1, Name, Result, Attributes, String());
      if (Parameters.size() > 0) {
        auto List = std::make_unique<TTplParameterList>(true);
        for (const TDozDataType* Type : Parameters) List->Add(new TTplParameter(u"p", Type, tppIn));
        P->SetParameters(std::move(List));
        P->SetMandatoryParamCount(Mandatory);
      }
      return P;
    };
    Lib->AddClass(std::make_unique<TTplClass>(u"Object", u"Objekt", nullptr, false));
    auto Sys = std::make_unique<TTplClass>(u"Sys", u"Sys", nullptr, true);
    Sys->AddProcedure(Member(u"Twice", Int, TplAttributes({cmaStatic}), {Int}, 1));
    Sys->AddProcedure(Member(u"Pad", Str, TplAttributes({cmaStatic}), {Str, Int}, 1));
    Lib->AddClass(std::move(Sys));
    auto Counter = std::make_unique<TTplClass>(u"Counter", u"Zaehler", nullptr, false);
    Counter->AddProcedure(Member(u"Value", Int, TplAttributes({cmaProperty}), {}, 0));
    Counter->AddProcedure(Member(u"Add", Int, TTplProcedureAttributes(), {Int}, 1));
    const TTplClass* CounterType = Counter.get();
    Counter->AddProcedure(Member(u"Make", CounterType, TplAttributes({cmaStatic}), {}, 0));
    Lib->AddClass(std::move(Counter));
    Lib->AddDotProcedure(Member(u"Indent", nullptr, TplAttributes({cmaStatic}), {Int}, 1));
    return Lib;
  }();
  return *Library;
}

bool IsPlainCompilerError(const String& Message) {
  for (const char16_t* Text : {u"Unterminated string", u"Not enough parameters", u"Assignment expected",
                               u"Identifier expected", u"WrongType", u"Font muss vor dem Prolog kommen."})
    if (Message == Text) return true;
  return false;
}

// Runs one compilation: any code it gives decodes; any error is the compiler's.
void Check(const String& Text, const std::function<std::string()>& Compile) {
  try {
    const std::string Tokens = Compile();
    TTPlProgram Program(Tokens);
    DecodeProgram(Program);
  } catch (const EDozCompilerError& E) {
    dozfuzz::Require(E.ErrorLineNo() >= 1 && E.ErrorCharNo() >= 1, "a compiler error has a position");
    dozfuzz::Require(E.ErrorLine().size() <= Text.size(), "the error's line is a line of the text");
  } catch (const EDozEngine&) {
    dozfuzz::Require(false, "every engine error of the compiler carries its position");
  } catch (const Exception& E) {
    dozfuzz::Require(E.Message() != kTplProgramIsDefect, "the compiler's code decodes");
    dozfuzz::Require(IsPlainCompilerError(E.Message()), "only the compiler's own plain errors");
  }
}

}  // namespace

DOZ_FUZZ_TARGET(tpl_compiler) {
  dozfuzz::TFuzzInput in(Data, Size);
  const String Text = in.RestText();
  TTplDbEnvironment Environment(&FuzzLibrary(), nullptr);
  TTplCompiler Compiler(&Environment);
  TDozRltnIdxSet Used;
  for (const char16_t* Path : {u"/fuzz/Unit.prg", u"/fuzz/Unit.job"}) {
    TTPlProgram Program;
    Program.AppendPCode(tpcReturn);
    const String UnitText = Text.substr(0, Text.find(u'\0'));
    Check(UnitText, [&] {
      DozTypes::TTplUnitList Units(1);
      DozTypes::SetUnitText(Units[0].FilePath, Path);
      DozTypes::SetUnitText(Units[0].ActiveClassName, u"Counter");
      // A unit's source is zero-terminated; an empty one would be read from the file.
      Units[0].Source = UnitText.empty() ? u" " : UnitText.c_str();
      try {
        Compiler.Compile(Units, String(), &Environment, &Program);
      } catch (...) {
        dozfuzz::Require(Program.Size() == 2 && Program.UnitCount() == 0, "a failed unit leaves the program as it was");
        throw;
      }
      return Program.TokenStream();
    });
  }
  Check(Text, [&] {
    std::string Tokens;
    Compiler.CompileBlock(3, Text, &Environment, nullptr, Tokens, Used);
    return Tokens;
  });
  Check(Text, [&] {
    std::string Tokens;
    TTPlProgram Program;
    Program.AppendPCode(tpcPop);
    Program.AppendWord(1);
    try {
      Compiler.CompileScalarExpression(3, Text, &Environment, &Program, Tokens, Used);
    } catch (...) {
      dozfuzz::Require(Program.Size() == 4, "a failed expression leaves the program as it was");
      throw;
    }
    dozfuzz::Require(Program.Size() == 4, "the expression's code is cut off again");
    return Tokens;
  });
  Check(Text, [&] { return Compiler.CompileBooleanExpression(3, Text, &Environment, TDozPrepareOptions(), Used); });
}
