// TplCompilerStatements: statements and their code.
#include <algorithm>

#include "engine/procedural/TplCompiler.h"
#include "engine/procedural/TplInstructions.h"

namespace doz {

namespace {

// Turns the statements of a procedure body into program code in a single pass: each method reads
// tokens from FScanner and appends instructions to FProgram as it goes. CompileStatements loops
// over CompileStatement, which picks a method by the current token, and the block statements call
// CompileStatements again for their bodies. Forward jumps are written with target 0 and patched
// once the target is known; addresses count from 1, so Size() + 1 is the address of the next
// instruction. SQL text and dotted names are compiled once as a check or trial, and that code is
// then discarded.
bool IsOneOf(TTplTokenType Type, std::initializer_list<TTplTokenType> Types) {
  return std::find(Types.begin(), Types.end(), Type) != Types.end();
}

}  // namespace

// Stops on the terminator without consuming it, so the caller can see which one ended the block
// and must skip it itself. An empty block compiles to nothing.
void TTplCompiler::CompileStatements(std::initializer_list<TTplTokenType> Terminators) {
  while (!IsOneOf(Token(), Terminators)) {
    // Without this test, a source that ends inside a block would never meet a terminator. The
    // first terminator in the list is the one passed on as expected.
    if (Token() == tptNone) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), *Terminators.begin());
    CompileStatement();
  }
}

void TTplCompiler::CompileStatement() {
  // Held until the statement is finished, so nested blocks, which come back through this method,
  // each add a level.
  const TTplNestingGuard Nesting(*this);
  FLastDataType = nullptr;
  // Declarations leave before the line marker is written, so they add no tpcLine.
  if (Token() == tptVarDef) return CompileLocalVariables();
  FProgram->AppendPCode(tpcLine);
  FProgram->AppendWord(FUnitNumber);
  FProgram->AppendLongInt(FScanner->SourceLineNo());
  switch (Token()) {
    case tptIf: return CompileIf(false);
    case tptWhile: return CompileWhile();
    case tptRepeat: return CompileRepeat();
    case tptFor: return CompileFor();
    case tptTry: return CompileTry();
    case tptUpdate: return CompileUpdate();
    case tptSelect: return CompileSelect();
    case tptIdentifier: return CompileNameStatement();
    default: FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptIdentifier);
  }
}

// Expects the current token to be the one that introduces the declaration and reads one list up to
// its semicolon. "a, b: T;" gives two variables, in source order, that share one type pointer. The
// names are collected first because the type comes after them.
std::vector<std::unique_ptr<TTplVariable>> TTplCompiler::ParseVariableDeclaration() {
  Next();
  std::vector<std::pair<String, int32_t>> Names;
  for (;;) {
    FScanner->CheckTokenType(tptIdentifier);
    Names.emplace_back(FScanner->CurrentTokenString(), FScanner->CurrentTokenPosition());
    Next();
    if (Token() != tptComma) break;
    Next();
  }
  FScanner->SkipToken(tptColon);
  const TDozDataType* Type = ParseType();
  FScanner->SkipToken(tptSemicolon);
  std::vector<std::unique_ptr<TTplVariable>> Variables;
  for (const auto& [Name, Position] : Names) {
    Variables.push_back(std::make_unique<TTplVariable>(Name, Type));
    // The address holds the source position of the name at this stage.
    Variables.back()->SetAddress(Position);
  }
  return Variables;
}

void TTplCompiler::CompileLocalVariables() {
  if (FActiveProcedure == nullptr)
    throw FScanner->CreateSyntaxError(u"Local variables are declared inside a procedure");
  // Ownership of each variable passes to the active procedure.
  for (auto& Variable : ParseVariableDeclaration()) FActiveProcedure->AddLocalVariable(std::move(Variable));
}

void TTplCompiler::SkipDo() {
  // On the line of the condition "do" must separate it from the body; a body on a new line
  // stands without it.
  if (!FScanner->CurrentIsNewLine()) FScanner->SkipIdentifier(u"do");
}

// Nested is true for an elseif, which is compiled as a complete if inside the else part. For "if a
// then X elseif b then Y else Z end;" the inner call compiles b, Y and Z and returns with "end"
// still current; the outer call patches its own exit and then consumes the one "end;".
void TTplCompiler::CompileIf(bool Nested) {
  Next();
  CompileCondition();
  FScanner->SkipToken(tptThen);
  const int32_t ToElse = FProgram->AppendJump(tpcJumpIfFalsePop, 0);
  CompileStatements({tptElse, tptElseif, tptEnd});
  if (Token() == tptElseif || Token() == tptElse) {
    const int32_t ToEnd = FProgram->AppendJump(tpcJump, 0);
    // Patched after the ToEnd jump has been written, so a false condition lands behind that jump,
    // at the start of the else part.
    FProgram->UpdateJump(ToElse, FProgram->Size() + 1);
    if (Token() == tptElseif) {
      CompileIf(true);  // an if in the else part, sharing this statement's "end"
    } else {
      Next();
      CompileStatements({tptEnd});
    }
    FProgram->UpdateJump(ToEnd, FProgram->Size() + 1);
  } else {
    FProgram->UpdateJump(ToElse, FProgram->Size() + 1);
  }
  if (Nested) return;
  FScanner->SkipToken(tptEnd);
  FScanner->SkipToken(tptSemicolon);
}

void TTplCompiler::CompileWhile() {
  Next();
  // Taken before the condition is compiled, so the jump back evaluates it again on every round.
  const int32_t Head = FProgram->Size() + 1;
  CompileCondition();
  const int32_t ToExit = FProgram->AppendJump(tpcJumpIfFalsePop, 0);
  SkipDo();
  CompileStatements({tptEnd});
  FProgram->AppendJump(tpcJump, Head);
  FProgram->UpdateJump(ToExit, FProgram->Size() + 1);
  FScanner->SkipToken(tptEnd);
  FScanner->SkipToken(tptSemicolon);
}

void TTplCompiler::CompileRepeat() {
  Next();
  const int32_t Head = FProgram->Size() + 1;
  CompileStatements({tptUntil});
  Next();
  CompileCondition();
  // A false condition goes back to the head, so the body runs at least once and the loop ends when
  // the condition is true.
  FProgram->AppendJump(tpcJumpIfFalsePop, Head);
  FScanner->SkipToken(tptSemicolon);
}

void TTplCompiler::CompileFor() {
  Next();
  // Tested before the variable lookup, so "each" right after "for" selects the table loop even if
  // a local has that name.
  if (FScanner->IsIdentifier(u"each")) return CompileForEach();
  // Outside a procedure, or when the token is no identifier, the index is -1 and takes the same
  // error as an unknown name.
  const int32_t Index = FActiveProcedure != nullptr && Token() == tptIdentifier
                            ? FActiveProcedure->FindLocalVariable(FScanner->CurrentTokenString())
                            : -1;
  if (Index < 0) throw FScanner->CreateSyntaxError(u"For variable must be a local integer variable.");
  const auto Local = static_cast<uint16_t>(Index);
  const auto Store = [&] {
    FProgram->AppendPCode(tpcStore);
    FProgram->AppendWord(2);
    FProgram->AppendWord(Local);
    FProgram->AppendWord(0);
    FProgram->AppendPCode(tpcPop);
    FProgram->AppendWord(1);
  };
  const auto PushLocal = [&] {
    FProgram->AppendPCode(tpcPushLocal);
    FProgram->AppendWord(Local);
    FProgram->AppendWord(0);
  };
  Next();
  FScanner->SkipToken(tptAssignment);
  CompileExpression();
  Store();
  FScanner->SkipToken(tptTo);
  // The head lies after the start value but before the limit, so the limit expression is evaluated
  // again on each pass. With "for i := 1 to 3" the body sees 1, 2 and 3, and i is 4 on exit; with
  // "5 to 3" the test 5 > 3 skips the body.
  const int32_t Head = FProgram->Size() + 1;
  PushLocal();
  CompileExpression();
  FProgram->AppendPCode(tpcGreater);
  const int32_t ToExit = FProgram->AppendJump(tpcJumpIfTruePop, 0);
  SkipDo();
  CompileStatements({tptNext});
  PushLocal();
  FProgram->AppendInt64Value(nullptr, 1, true);
  FProgram->AppendPCode(tpcAdd);
  Store();
  FProgram->AppendJump(tpcJump, Head);
  FProgram->UpdateJump(ToExit, FProgram->Size() + 1);
  FScanner->SkipToken(tptNext);
  FScanner->SkipToken(tptSemicolon);
}

// Writes tpcForEach, the number of tables, their indexes in source order, and then the optional
// row condition. The loop itself starts at tpcForEachNext, so the jump back doesn't repeat this
// head.
void TTplCompiler::CompileForEach() {
  Next();
  FScanner->SkipIdentifier(u"from");
  std::vector<uint16_t> Tables;
  for (;;) {
    TDozRltnIdx RltnIdx = 0;
    if (Token() != tptIdentifier || FEnvironment == nullptr ||
        !FEnvironment->FindCursor(FScanner->CurrentTokenString(), RltnIdx))
      throw FScanner->CreateSyntaxError(u"Table name expected");
    Tables.push_back(static_cast<uint16_t>(RltnIdx));
    // Records the table as used by the program, as CompileSelect does for its own table.
    FUsedRltns.set(static_cast<size_t>(RltnIdx));
    Next();
    if (Token() != tptComma) break;
    Next();
  }
  FProgram->AppendPCode(tpcForEach);
  FProgram->AppendWord(static_cast<uint16_t>(Tables.size()));
  for (uint16_t Table : Tables) FProgram->AppendWord(Table);
  if (FScanner->IsIdentifier(u"where")) {
    Next();
    const int32_t Start = FProgram->Size() + 1;
    CompileCondition();
    CheckRowCondition(Start);
  }
  FScanner->SkipIdentifier(u"do");
  const int32_t Head = FProgram->Size() + 1;
  FProgram->AppendPCode(tpcForEachNext);
  // This jump leaves the loop and stands between tpcForEachNext and the body, so the body is
  // reached only when tpcForEachNext steps over it.
  const int32_t ToExit = FProgram->AppendJump(tpcJump, 0);
  CompileStatements({tptNext});
  FProgram->AppendJump(tpcJump, Head);
  FProgram->UpdateJump(ToExit, FProgram->Size() + 1);
  FScanner->SkipToken(tptNext);
  FScanner->SkipToken(tptSemicolon);
}

// Decodes from Start to the end of the program, so it must run directly after the condition is
// compiled, before any other code is appended.
void TTplCompiler::CheckRowCondition(int32_t Start) {
  TTplDecoder Decoder(*FProgram, Start);
  while (!Decoder.AtEnd())
    if (!IsRowConditionCode(Decoder.Next().Code))
      throw FScanner->CreateSyntaxError(
          u"Only columns, literals, variables, arithmetic, comparisons, and, or and not are allowed here");
}

void TTplCompiler::CompileTry() {
  Next();
  FProgram->AppendPCode(tpcTry);
  // Two address slots follow tpcTry. Each stays 0 when its section, except or finally, is absent.
  const int32_t ExceptAddress = FProgram->Size() + 1;
  FProgram->AppendLongInt(0);
  const int32_t ContinueAddress = FProgram->Size() + 1;
  FProgram->AppendLongInt(0);
  CompileStatements({tptExcept, tptFinally, tptEnd});
  FProgram->AppendPCode(tpcTryEnd);
  if (Token() == tptExcept) {
    Next();
    // Normal flow jumps over the handler. The handler's address is set after this jump is written,
    // so it points at the first handler statement, and the handler's end runs on into the finally
    // code.
    const int32_t OverHandler = FProgram->AppendJump(tpcJump, 0);
    FProgram->SetLongInt(ExceptAddress, FProgram->Size() + 1);
    CompileStatements({tptFinally, tptEnd});
    FProgram->UpdateJump(OverHandler, FProgram->Size() + 1);
  }
  if (Token() == tptFinally) {
    Next();
    CompileStatements({tptEnd});
    FProgram->SetLongInt(ContinueAddress, FProgram->Size() + 1);
  }
  FScanner->SkipToken(tptEnd);
  FScanner->SkipToken(tptSemicolon);
}

void TTplCompiler::CompileUpdate() {
  const int32_t TextStart = FScanner->CurrentTokenPosition();
  std::vector<int32_t> ParameterPositions;
  FSqlParameterPositions = &ParameterPositions;
  struct TEndSql {
    std::vector<int32_t>*& Positions;
    // FSqlParameterPositions points at a local vector, so it is cleared on every way out,
    // exceptions included.
    ~TEndSql() { Positions = nullptr; }
  } EndSql{FSqlParameterPositions};
  FProgram->AppendPCode(tpcExecSql);
  // Measured after tpcExecSql, so cutting back to this size keeps the instruction and drops the
  // code of the expressions.
  const int32_t CodeEnd = FProgram->Size();
  Next();
  TDozRltnIdx RltnIdx = 0;
  if (Token() != tptIdentifier || FEnvironment == nullptr ||
      !FEnvironment->FindCursor(FScanner->CurrentTokenString(), RltnIdx))
    FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptIdentifier);
  Next();
  if (!FScanner->IsIdentifier(u"set")) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptIdentifier);
  Next();
  for (;;) {
    int16_t ColumnNo = 0;
    const TDozDataType* Type = nullptr;
    if (Token() != tptIdentifier ||
        !FEnvironment->FindTableColumn(RltnIdx, FScanner->CurrentTokenString(), ColumnNo, Type))
      FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptIdentifier);
    Next();
    FScanner->SkipToken(tptEqual);
    CompileExpression();
    if (Token() != tptComma) break;
    Next();
  }
  if (FScanner->IsIdentifier(u"where")) {
    Next();
    CompileCondition();
  }
  // Checked but not skipped, because the end of the text is read from the scanner while the
  // semicolon is still current.
  FScanner->CheckTokenType(tptSemicolon);
  // The SQL engine runs the statement's text; the code compiled above only checked it.
  const int32_t TextEnd = FScanner->SourcePos();
  FProgram->CutCode(CodeEnd);
  String Text = FScanner->SourceCode().substr(static_cast<size_t>(TextStart - 1),
                                              static_cast<size_t>(TextEnd - TextStart));
  // Each local and parameter named in the statement becomes the SQL parameter of its name
  // (the run time declares them all); a trial may have met a name twice.
  std::sort(ParameterPositions.begin(), ParameterPositions.end());
  ParameterPositions.erase(std::unique(ParameterPositions.begin(), ParameterPositions.end()),
                           ParameterPositions.end());
  // Works from the last position to the first, because each inserted colon shifts the text behind
  // it. With TextStart 100 and names at 120 and 135, the colons go in at offsets 35 and then 20.
  for (auto It = ParameterPositions.rbegin(); It != ParameterPositions.rend(); ++It)
    Text.insert(static_cast<size_t>(*It - TextStart), 1, u':');
  FProgram->AppendString(Text);
  Next();
}

void TTplCompiler::CompileSelect() {
  Next();
  FProgram->AppendPCode(tpcSelectInto);
  CompileAssignment(nullptr);
  FProgram->AppendPCode(tpcPop);
  FProgram->AppendWord(1);
  if (Token() == tptComma) throw FScanner->CreateSyntaxError(u"SELECT INTO takes one target");
  FScanner->SkipIdentifier(u"from");
  if (Token() != tptIdentifier) FScanner->UnexpectedToken(FScanner->CurrentTokenString(), tptIdentifier);
  TDozRltnIdx RltnIdx = 0;
  if (FEnvironment == nullptr || !FEnvironment->FindCursor(FScanner->CurrentTokenString(), RltnIdx))
    throw FScanner->CreateUnexpectedTokenException(u"Table");
  // The table index follows the code of the assignment, not the tpcSelectInto instruction itself.
  FProgram->AppendWord(static_cast<uint16_t>(RltnIdx));
  FUsedRltns.set(static_cast<size_t>(RltnIdx));
  Next();
  if (FScanner->IsIdentifier(u"where")) {
    Next();
    const int32_t Start = FProgram->Size() + 1;
    CompileCondition();
    CheckRowCondition(Start);
  }
  FScanner->SkipToken(tptSemicolon);
}

void TTplCompiler::CompileNameStatement() {
  const TTplClass* OnClass = nullptr;
  for (;;) {
    // Look past the designator on trial, then compile for real.
    const int32_t ScannerStates = FScanner->StateCount();
    const int32_t ProgramStates = FProgram->StateCount();
    FScanner->SaveState();
    FProgram->SaveState();
    TTplTokenType After = tptNone;
    const size_t Mark = BeginTrial();
    try {
      FCallStatement = true;
      CompilePrimary(OnClass);
      After = Token();
    } catch (...) {
      // A failed trial may leave further states saved by inner calls, so both stacks are brought
      // back to their counts from before the trial.
      EndTrial(Mark, false);
      while (FScanner->StateCount() > ScannerStates) FScanner->ClearState();
      while (FProgram->StateCount() > ProgramStates) FProgram->ClearState();
      throw;
    }
    EndTrial(Mark, false);
    // Scanner and program go back together; otherwise the real compile would start behind the name
    // or leave the trial's code in place.
    FScanner->RestoreState();
    FProgram->RestoreState();
    if (After == tptAssignment) {
      CompileAssignment(OnClass);
      break;
    }
    if (After != tptDot) {
      FCallStatement = true;
      CompileDesignator(OnClass);
      break;
    }
    const TDozDataType* Type = CompilePrimary(OnClass);
    OnClass = AsClass(Type);
    if (OnClass == nullptr) RaiseAt(44, {(Type != nullptr ? Type->SqlName() : String()) + u"->class"});
    Next();
    // A breaking symbol goes on to the member rule, which offers the class's members.
    if (Token() != tptIdentifier && Token() != tptBreakingSymbol) throw Exception(u"Identifier expected");
  }
  // Both ways out of the loop arrive here, so an assignment and a call are each followed by one
  // pop.
  FProgram->AppendPCode(tpcPop);
  FProgram->AppendWord(1);
  FScanner->SkipToken(tptSemicolon);
}

}  // namespace doz
