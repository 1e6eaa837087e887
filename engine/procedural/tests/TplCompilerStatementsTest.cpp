// Tests of units and statements: exact code of procedures and statements, loops, try blocks,
// UPDATE and SELECT INTO, jobs, and the errors with their positions.
#include <fstream>

#include "engine/procedural/tests/TplCompilerTestSupport.h"

namespace doz::compilertest {
namespace {

using Statements = CompilerFixture;

TEST_F(Statements, ProcedureCompilesToExactBytes) {
  const std::string Expected = Hex(
      "EF EF 01 00 02 00 00 00 01 00 14 00 01 01 00 00 00 00 00 00 00 0A 00 04 00 00 00 00 00 1B 00 01 00 10 00");
  EXPECT_EQ(CompileUnit(u"procedure P(a: integer);\r\na := 1;\r\nendproc;"), Expected);
  ASSERT_EQ(Program.UnitCount(), 1);
  TTplModule* Module = Program.GetModule(0);
  ASSERT_EQ(Module->ProcedureCount(), 1);
  EXPECT_EQ(Module->GetProcedure(0)->Address(), 1);
  EXPECT_EQ(Module->Name(), u"Main");
  // The line marker holds the unit's number, so the program is emptied for the next unit to be
  // number 1 again. A lone LF must count lines as CR LF does, or the marker would differ.
  Program.Clear();
  EXPECT_EQ(CompileUnit(u"procedure P(a: integer);\na := 1;\nendproc;"), Expected);
  Program.Clear();
  EXPECT_EQ(CompileUnit(u"procedure P; endproc;"), Hex("10 00"));
  EXPECT_EQ(Program.GetModule(0)->GetProcedure(0)->Address(), 1);
  Program.Clear();
  // A unit without source text is read from its file, as code page 1250.
  const String Empty = Path(u"Empty.prg");
  { std::ofstream(rtl::ToUtf8(Empty)); }
  // An empty file yields no code but still makes a unit, named after the file without its
  // extension.
  EXPECT_EQ(CompileUnit(String(), Empty), std::string());
  EXPECT_EQ(Program.UnitCount(), 1);
  EXPECT_EQ(Program.GetModule(0)->Name(), u"Empty");
  // The string below is split after \xDF because a hexadecimal escape takes in each hex digit that
  // follows, and e is one. F6 and DF are ö and ß in code page 1250.
  const String Accented = Path(u"Accented.prg");
  { std::ofstream(rtl::ToUtf8(Accented), std::ios::binary) << "procedure Gr\xF6\xDF" "e; endproc;"; }
  CompileUnit(String(), Accented);
  EXPECT_EQ(Program.GetModule(1)->FindProcedure(u"Größe"), 0);
}

TEST_F(Statements, LocalAssignmentStoresKindTwo) {
  const auto Code = Body(u"procedure P; vardef x: integer; x := 1; endproc;");
  ASSERT_EQ(Codes(Code), (std::vector<uint16_t>{tpcLine, tpcPushLiteral, tpcStore, tpcPop}));
  // Kind 2 is a local variable and the next number its place; the parameter in the test above is
  // kind 4.
  EXPECT_EQ(Code[2].Operands, (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(Program.GetModule(0)->GetProcedure(0)->LocalVariableCount(), 1);
}

TEST_F(Statements, WhileJumpsBackAndPatchesItsExit) {
  const auto Code = Body(u"procedure P; vardef x: integer;\r\nwhile x < 3 do x := x + 1; end;\r\nendproc;");
  // line, x, 3, <, exit jump, [line, x, x, 1, +, store, pop], back jump
  ASSERT_EQ(Codes(Code), (std::vector<uint16_t>{tpcLine, tpcPushLocalRef, tpcPushLiteral, tpcLess,
                                                tpcJumpIfFalsePop, tpcLine, tpcPushLocalRef,
                                                tpcPushLiteral, tpcAdd, tpcStore, tpcPop, tpcJump}));
  // Jump operands are relative, so going back needs a negative one. The target is the start of the
  // condition, behind the loop's line marker, and the exit lands just behind the back jump.
  EXPECT_LT(Code[11].Operands[0], 0);
  EXPECT_EQ(Code[11].JumpTarget, Code[1].Address);
  EXPECT_EQ(Code[4].JumpTarget, Code[11].Next);
}

TEST_F(Statements, DoIsNeededOnlyOnTheConditionsLine) {
  // A line end after the condition can stand in for do; without either, the parser meets x right
  // after 3 and refuses it.
  EXPECT_NO_THROW(Body(u"procedure P; vardef x: integer; while x < 3\r\n x := 1; end; endproc;"));
  Program.Clear();
  const TError E = ErrorOf([&] { Body(u"procedure P; vardef x: integer; while x < 3 x := 1; end; endproc;"); });
  EXPECT_EQ(E.Code, 56);
}

TEST_F(Statements, CountingLoopRepeatAndElseif) {
  const auto Loop = Body(u"procedure P; vardef i, s: integer; for i := 1 to 3 do s := s + i; next; endproc;");
  // The test comes before the body and is the reverse of the loop's bound: leave when i > 3. So i
  // runs through 1, 2 and 3, and a start above the bound gives no pass at all.
  const std::vector<uint16_t> Expected = {tpcLine, tpcPushLiteral, tpcStore, tpcPop,       // i := 1
                                          tpcPushLocal, tpcPushLiteral, tpcGreater, tpcJumpIfTruePop,
                                          tpcLine, tpcPushLocalRef, tpcPushLocalRef,
                                          tpcAdd, tpcStore, tpcPop,                          // body
                                          tpcPushLocal, tpcPushLiteral, tpcAdd, tpcStore, tpcPop, tpcJump};
  ASSERT_EQ(Codes(Loop), Expected);
  // The back jump goes to the test at Loop[4]. The instructions before it set i to 1 and must run
  // just once.
  EXPECT_EQ(Loop.back().JumpTarget, Loop[4].Address);
  EXPECT_EQ(Loop[7].JumpTarget, Loop.back().Next);
  Program.Clear();
  const auto Repeat = Body(u"procedure P; vardef i: integer; repeat i := i + 1; until i > 5; endproc;");
  EXPECT_EQ(Repeat.back().Code, tpcJumpIfFalsePop);
  EXPECT_EQ(Repeat.back().JumpTarget, Repeat[1].Address);
  Program.Clear();
  const auto If = Body(u"procedure P; vardef i: integer; if i = 1 then i := 2; elsif i = 2 then i := 3; else i := 4; end; endproc;");
  // Two conditional jumps, two jumps to the end, three stores.
  int Conditional = 0, Stores = 0;
  for (const TTplInstruction& I : If) {
    Conditional += I.Code == tpcJumpIfFalsePop;
    Stores += I.Code == tpcStore;
  }
  EXPECT_EQ(Conditional, 2);
  EXPECT_EQ(Stores, 3);
  const TError NotLocal = ErrorOf([&] { Body(u"procedure Q; for k := 1 to 2 do next; endproc;"); });
  EXPECT_EQ(NotLocal.Code, 25);
  EXPECT_EQ(NotLocal.Message, u"Syntax error in expression \"For variable must be a local integer variable.\"");
}

TEST_F(Statements, TryBlocksWriteAbsoluteAddresses) {
  const auto Except = Body(u"procedure P; vardef i: integer; try i := 1; except i := 2; end; endproc;");
  ASSERT_EQ(Except[1].Code, tpcTry);
  const auto Handler = std::find_if(Except.begin(), Except.end(), [](const TTplInstruction& I) { return I.Code == tpcJump; });
  ASSERT_NE(Handler, Except.end());
  // tpcTry holds the handler's address itself, unlike the relative jumps. The first tpcJump ends
  // the protected part and skips the handler, so the handler begins right behind it. 0 can mean
  // that a part is absent because addresses start at 1.
  EXPECT_EQ(Except[1].Operands[0], Handler->Next);
  EXPECT_EQ(Except[1].Operands[1], 0);
  EXPECT_EQ(Handler->JumpTarget, Except.back().Next);
  Program.Clear();
  const auto Finally = Body(u"procedure P; vardef i: integer; try i := 1; finally i := 2; end; endproc;");
  // finally uses the second slot, so here the first one is 0.
  EXPECT_EQ(Finally[1].Operands[0], 0);
  EXPECT_EQ(Finally[1].Operands[1], Finally.back().Next);
}

TEST_F(Statements, UpdateKeepsOnlyItsText) {
  const auto Code = Body(u"procedure P; update T set Price = Price + 1 where N = 2; endproc;");
  ASSERT_EQ(Codes(Code), (std::vector<uint16_t>{tpcLine, tpcExecSql}));
  // The statement is kept as text up to and including the semicolon and gets no expression code,
  // but its table and column names are still checked at compile time, as the two refusals below
  // show.
  EXPECT_EQ(Code[1].Text, u"update T set Price = Price + 1 where N = 2;");
  Program.Clear();
  EXPECT_EQ(ErrorOf([&] { Body(u"procedure P; update T set Nope = 1; endproc;"); }).Code, 56);
  EXPECT_EQ(ErrorOf([&] { Body(u"procedure P; update Nope set A = 1; endproc;"); }).Code, 56);
  // The procedure's locals and parameters go to the SQL statement as parameters of their names.
  Program.Clear();
  const auto Named = Body(u"procedure P(K: integer); vardef Np: real; update T set Price = Np * K where N = K; endproc;");
  ASSERT_EQ(Codes(Named), (std::vector<uint16_t>{tpcLine, tpcExecSql}));
  // The colon goes before whole names: Np becomes :Np and both uses of K are marked, while N, a
  // column, stays as it is.
  EXPECT_EQ(Named[1].Text, u"update T set Price = :Np * :K where N = :K;");
}

TEST_F(Statements, PlainIfJumpsOverItsThenPart) {
  const auto If = Body(u"procedure P; vardef i: integer; if i = 1 then i := 2; end; i := 3; endproc;");
  // line, i, 1, =, jump over, [line, 2, store, pop], line, 3, store, pop
  ASSERT_EQ(Codes(If), (std::vector<uint16_t>{tpcLine, tpcPushLocalRef, tpcPushLiteral, tpcEqual, tpcJumpIfFalsePop,
                                              tpcLine, tpcPushLiteral, tpcStore, tpcPop,
                                              tpcLine, tpcPushLiteral, tpcStore, tpcPop}));
  EXPECT_EQ(If[4].JumpTarget, If[9].Address);
}

TEST_F(Statements, SelectIntoAndTableLoops) {
  const auto Select = Body(u"procedure P; vardef x: real; select x := Price from T where N = 2; endproc;");
  ASSERT_EQ(Codes(Select), (std::vector<uint16_t>{tpcLine, tpcSelectInto, tpcPushColumn, tpcStore, tpcPop,
                                                  tpcPushColumn, tpcPushLiteral, tpcEqual}));
  // The table's number is read together with the pop that ends the assignment; the row condition
  // follows directly behind it.
  EXPECT_TRUE(Select[4].HasSelectTable);
  EXPECT_EQ(Select[4].SelectTable, expressiontest::kT);
  Program.Clear();
  const auto Loop = Body(u"procedure P; for each from T, U where Price * 2 > X do Price := 1; next; endproc;");
  ASSERT_EQ(Loop[1].Code, tpcForEach);
  // The count comes first, then the tables themselves: two tables, numbers 1 and 2.
  EXPECT_EQ(Loop[1].Operands, (std::vector<int32_t>{2, 1, 2}));
  const auto Next = std::find_if(Loop.begin(), Loop.end(), [](const TTplInstruction& I) { return I.Code == tpcForEachNext; });
  ASSERT_NE(Next, Loop.end());
  // The back jump goes to tpcForEachNext and not to tpcForEach, or the loop would start anew on
  // each pass. The jump right behind tpcForEachNext is the way out.
  EXPECT_EQ(Loop.back().JumpTarget, Next->Address);
  EXPECT_EQ((Next + 1)->JumpTarget, Loop.back().Next);
  Program.Clear();
  // Row conditions may not call routines, whether built-in or the program's own, and a select
  // takes one assignment. An unknown table gives 25 in a loop but 56 in a select.
  const struct {
    const char16_t* Source;
    int16_t Code;
  } Refused[] = {
      {u"procedure P; for each from T where Twice(N) > 1 do next; endproc;", 25},
      {u"procedure Q; endproc; procedure P; vardef x: real; select x := Price from T where Q = 1; endproc;", 25},
      {u"procedure P; for each from Nope do next; endproc;", 25},
      {u"procedure P; vardef x, y: real; select x := Price, y := N from T; endproc;", 25},
      {u"procedure P; vardef x: real; select x := Price from Nope; endproc;", 56},
  };
  for (const auto& R : Refused) EXPECT_EQ(ErrorOf([&] { Body(R.Source); }).Code, R.Code) << rtl::ToUtf8(R.Source);
  // Variables, and, or and not run row by row; the condition ends where the next statement's
  // line marker (or the loop head) begins.
  for (const char16_t* Source :
       {u"procedure P(K: integer); for each from T where Price > 1 and N = K or not (N = 2) do next; endproc;",
        u"procedure P; vardef x, Lo: real; select x := Price from T where Price > Lo or N = 2; x := 1; endproc;"}) {
    Program.Clear();
    const auto Code = Body(Source);
    const auto Condition = std::find_if(Code.begin(), Code.end(), [](const TTplInstruction& I) {
      return I.Code == tpcForEach || I.HasSelectTable;
    });
    ASSERT_NE(Condition, Code.end()) << rtl::ToUtf8(Source);
    auto End = Condition + 1;
    while (End != Code.end() && IsRowConditionCode(End->Code)) ++End;
    // End is read next, so it must not be the end of the list. The x := 1 after the select serves
    // this: its line marker gives the scan a place to stop.
    ASSERT_NE(End, Code.end());
    EXPECT_TRUE(End->Code == tpcForEachNext || End->Code == tpcLine) << rtl::ToUtf8(Source);
    EXPECT_TRUE(std::any_of(Condition + 1, End, [](const TTplInstruction& I) { return I.Code == tpcOr; }));
  }
}

TEST_F(Statements, CallsPassInParametersByValue) {
  CompileUnit(
      u"vardef g: integer;\r\n"
      u"procedure In(v: integer); endproc;\r\n"
      u"procedure Out(var v: integer); endproc;\r\n"
      u"procedure P; vardef x: integer; In(x); Out(x); In(g); P; endproc;");
  std::vector<TTplInstruction> Code = DecodeProgram(Program, Program.GetModule(0)->GetProcedure(2)->Address());
  // In takes its argument by value: tpcPushLocal for x, tpcPushGlobal for g. Out has a var
  // parameter and gets tpcPushLocalRef. Each call is followed by tpcPop, though none of these
  // procedures declares a result.
  ASSERT_EQ(Codes(Code), (std::vector<uint16_t>{tpcLine, tpcPushLocal, tpcCall, tpcPop, tpcLine, tpcPushLocalRef,
                                                tpcCall, tpcPop, tpcLine, tpcPushGlobal, tpcCall, tpcPop,
                                                tpcLine, tpcCall, tpcPop, tpcReturn}));
  // tpcCall names the unit, counted from 1, and the procedure's place in it, counted from 0. P has
  // place 2, while its Id, checked below, is 3.
  EXPECT_EQ(Code[2].Operands, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(Code[6].Operands, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(Code[13].Operands, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Program.GetModule(0)->GetProcedure(2)->Id(), 3);
  Program.Clear();
  // Missing parentheses, empty ones, an argument too many and an argument of the wrong type are
  // told apart by their code or message.
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u"procedure In(v: integer); endproc; procedure P; In; endproc;"); }).Code, 56);
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u"procedure In(v: integer); endproc; procedure P; In(); endproc;"); }).Message,
            u"Not enough parameters");
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u"procedure In(v: integer); endproc; procedure P; In(1, 2); endproc;"); }).Message,
            u"\")\" expected but \",\" found");
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u"procedure In(v: integer); endproc; procedure P; In('a'); endproc;"); }).Code, 44);
}

TEST_F(Statements, ErrorsCarryTheirPositions) {
  const TError Sign = ErrorOf([&] { CompileUnit(u"procedure Q(x: integer); x := -x; endproc;"); });
  EXPECT_EQ(Sign.Code, 56);
  EXPECT_EQ(Sign.Message, u"\"Number\" expected but \"x\" found");
  EXPECT_EQ(Sign.LineNo, 1);
  // Counted from 1, the minus is column 31 and the x behind it column 32: the error points to the
  // text that should have been a number.
  EXPECT_EQ(Sign.CharNo, 32);
  const TError Stray = ErrorOf([&] { CompileUnit(u"x := 1;"); });
  EXPECT_EQ(Stray.Message, u"\"procedure\" expected but \"x\" found");
  const TError Missing = ErrorOf([&] { CompileUnit(u"procedure P;\r\nvardef a: integer;\r\nb := 1;\r\nendproc;"); });
  EXPECT_EQ(Missing.Code, 56);
  EXPECT_EQ(Missing.LineNo, 3);
}

TEST_F(Statements, FailedCompilationLeavesTheProgramAsItWas) {
  CompileUnit(u"procedure P; endproc;");
  const std::string Before = Program.TokenStream();
  // The first assignment is valid and the second fails, so the error comes in the middle of a
  // procedure body; nothing of the unit may remain in the program.
  EXPECT_NE(ErrorOf([&] { CompileUnit(u"procedure Q; vardef i: integer; i := 1; i := ; endproc;", u"/src/Other.prg"); }).Code, 0);
  EXPECT_EQ(Program.TokenStream(), Before);
  EXPECT_EQ(Program.UnitCount(), 1);
}

TEST_F(Statements, ActiveClassMembersAndObjectMembers) {
  CompileUnit(u"procedure P; vardef c: Counter; Value := 5; c := Make; c.Value := Size; c.Add(2); endproc;",
              u"/src/Main.prg", u"Counter");
  const auto Code = DecodeProgram(Program);
  ASSERT_EQ(Codes(Code),
            (std::vector<uint16_t>{tpcLine, tpcPushActiveObject, tpcPushLiteral, tpcStore, tpcPop,      // Value := 5
                                   tpcLine, tpcPushEmpty, tpcCallLibrary, tpcStore, tpcPop,             // c := Make
                                   tpcLine, tpcPushLocalRef, tpcPushActiveObject, tpcPrepareMemberCall,  // c.Value := Size
                                   tpcCallLibrary, tpcStore, tpcPop,
                                   tpcLine, tpcPushLocalRef, tpcPrepareMemberCall, tpcPushLiteral,       // c.Add(2)
                                   tpcCallLibrary, tpcPop, tpcReturn}));
  // Both stores into Value have the same operands, for the active object and for c: which object
  // is meant comes from the stack, where it is pushed before the value.
  EXPECT_EQ(Code[3].Operands, (std::vector<int32_t>{8, 0, 0}));
  // The operands are the class and the routine's number in it. Make is static, so an empty result
  // slot is pushed and no object.
  EXPECT_EQ(Code[7].Operands, (std::vector<int32_t>{CounterClass->Id(), 3}));
  EXPECT_EQ(Code[15].Operands, (std::vector<int32_t>{8, 0, 0}));
  EXPECT_EQ(Code[21].Operands, (std::vector<int32_t>{CounterClass->Id(), 2}));
  Program.Clear();
  // A read-only property is no target; a dot after a number is no member call.
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u"procedure P; Size := 1; endproc;", u"/src/M.prg", u"Counter"); }).Message,
            u"Assignment expected");
  const TError Dot = ErrorOf([&] { CompileUnit(u"procedure P; vardef i: integer; i := i.Value; endproc;"); });
  EXPECT_EQ(Dot.Code, 44);
  const TError NoMember = ErrorOf([&] { CompileUnit(u"procedure P; vardef c: Counter; c.Nope; endproc;"); });
  EXPECT_EQ(NoMember.Code, 136);
  EXPECT_EQ(NoMember.Message, u"\"Nope\" is not a method or property of class \"Counter\"");
}

TEST_F(Statements, EveryStatementKindTogetherDecodes) {
  CompileUnit(u"vardef Total: real;\nprocedure Sum(a: integer; var b: string): integer;\nvardef i, n: integer; vardef c: Counter;\nfor i := 1 to 10 do\n  n := n + Twice(i) * -2;\nnext;\nwhile n > 3 do n := n - 1; end;\nrepeat n := n + 1; until (n > 5) or not (n = 7);\nif n = 1 then b := Pad('x'); elsif n = 2 then b := 'it''s'; else Sum(1, b); end;\ntry c := Make; c.Value := Choice(n, 1, 2.5); except n := 0; finally n := 1; end;\nValue := 5;\nendproc;\n", u"/src/Main.prg", u"Counter");
  const auto Code = DecodeProgram(Program);
  // The bound is loose because the test is about decoding: if one instruction were read with a
  // wrong length, the rest would be misread and would hardly end in tpcReturn.
  EXPECT_GT(Code.size(), 80u);
  EXPECT_EQ(Code.back().Code, tpcReturn);
}

TEST_F(Statements, ReferencesAreReportedWithTheirPositions) {
  std::vector<std::pair<String, int32_t>> Seen;
  Compiler->OnSymbolReferenced = [&](TTplUnit* Unit, int32_t Position, const String& Symbol,
                                     TTplVariable* Variable, TTplProcedure* Procedure) {
    EXPECT_NE(Unit, nullptr);
    EXPECT_TRUE((Variable != nullptr) != (Procedure != nullptr));
    Seen.emplace_back(Symbol, Position);
  };
  CompileUnit(u"procedure Q(a: integer); endproc; procedure P; vardef x: integer; x := Twice(x); Q(x); endproc;");
  // Positions count the characters of the whole text from 1. Declarations are not reported: x is
  // declared at 55 but first appears here at 67, where it is assigned.
  EXPECT_EQ(Seen, (std::vector<std::pair<String, int32_t>>{{u"x", 67}, {u"Twice", 72}, {u"x", 78}, {u"Q", 82}, {u"x", 84}}));
  // Validation takes the type of the leading expression and accepts the words behind it, whereas
  // the compiling entry points refuse such a rest with error 56.
  EXPECT_EQ(Compiler->ValidateScalarExpression(0, Environment.get(), u"Price * 2 trailing")->ColumnType(), kColumnTypeFloat);
}

}  // namespace
}  // namespace doz::compilertest
