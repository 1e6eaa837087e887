// Tests of conditions, expressions, designators and the expression entry points, and of jobs.
#include "engine/procedural/tests/TplCompilerTestSupport.h"

namespace doz::compilertest {
namespace {

using Expressions = CompilerFixture;
using Jobs = CompilerFixture;

// Decodes the stream as a program of its own and keeps just the operation codes, so a comparison
// checks the order of instructions but not their operands or jump targets.
std::vector<uint16_t> CodesOf(const std::string& Tokens) {
  TTPlProgram P(Tokens);
  std::vector<uint16_t> Result;
  for (const TTplInstruction& I : DecodeProgram(P)) Result.push_back(I.Code);
  return Result;
}

TEST_F(Expressions, ConditionsShortCircuit) {
  const std::string Or = Condition(u"(N = 1) or (N = 2)");
  EXPECT_EQ(CodesOf(Or), (std::vector<uint16_t>{tpcPushColumn, tpcPushLiteral, tpcEqual, tpcJumpIfTrue,
                                                tpcPushColumn, tpcPushLiteral, tpcEqual, tpcOr}));
  TTPlProgram P(Or);
  const auto Code = DecodeProgram(P);
  // Addresses count from 1, so size + 1 is the address just behind the last byte. When N = 1
  // holds, the jump skips the second comparison and the closing tpcOr, and the left value stays as
  // the result.
  EXPECT_EQ(Code[3].JumpTarget, static_cast<int32_t>(Or.size()) + 1);
  // tpcNot comes right after the first comparison and before the jump: not covers the whole of N =
  // 1 and binds tighter than and.
  EXPECT_EQ(CodesOf(Condition(u"not N = 1 and Price < 2")),
            (std::vector<uint16_t>{tpcPushColumn, tpcPushLiteral, tpcEqual, tpcNot, tpcJumpIfFalse,
                                   tpcPushColumn, tpcPushLiteral, tpcLess, tpcAnd}));
  // The trial condition fails at ")": the parenthesis is arithmetic.
  EXPECT_EQ(CodesOf(Condition(u"(N + 1) * 2 > 3")),
            (std::vector<uint16_t>{tpcPushColumn, tpcPushLiteral, tpcAdd, tpcPushLiteral, tpcMul,
                                   tpcPushLiteral, tpcGreater}));
  EXPECT_EQ(CodesOf(Condition(u"Name <> 'x' or Name # 'y'")).back(), tpcOr);
}

TEST_F(Expressions, TextAfterAConditionOrExpressionIsRefused) {
  const TError Condition1 = ErrorOf([&] { Condition(u"Price > 10 xyz"); });
  EXPECT_EQ(Condition1.Code, 56);
  EXPECT_EQ(Condition1.Message, u"\"End of input\" expected but \"xyz\" found");
  EXPECT_EQ(ErrorOf([&] { Scalar(u"Price 2"); }).Code, 56);
  // A column alone is no condition. The text ends where a comparison sign is due, and that end
  // shows as an empty string in the message.
  EXPECT_EQ(ErrorOf([&] { Condition(u"Price"); }).Message, u"\"=\" expected but \"\" found");
}

TEST_F(Expressions, ScalarEntryCutsTheGivenProgramBack) {
  TTPlProgram Given;
  while (Given.Size() < 40) Given.AppendPCode(tpcPop);
  std::string Tokens;
  TDozRltnIdxSet Used;
  const TDozDataType* Type =
      Compiler->CompileScalarExpression(0, u"X + 1", Environment.get(), &Given, Tokens, Used);
  EXPECT_EQ(Given.Size(), 40);
  // The result holds the expression's own code without the 40 bytes given before it: 0E 00 is
  // tpcPushColumn, then table 2 and column 1, two bytes each with the low byte first.
  EXPECT_EQ(Tokens.substr(0, 6), Hex("0E 00 02 00 01 00"));
  EXPECT_EQ(CodesOf(Tokens), (std::vector<uint16_t>{tpcPushColumn, tpcPushLiteral, tpcAdd}));
  ASSERT_NE(Type, nullptr);
  EXPECT_TRUE(Type->IsIntegerType());
  // A failed compilation cuts back too.
  EXPECT_NE(ErrorOf([&] { Compiler->CompileScalarExpression(0, u"X +", Environment.get(), &Given, Tokens, Used); }).Code, 0);
  EXPECT_EQ(Given.Size(), 40);
}

TEST_F(Expressions, LiteralsSignsAndStaticTypes) {
  // The sign goes into the literal: FB followed by seven FF is -5 as a 64-bit two's complement
  // number, low byte first. No negating instruction is involved, and a minus before a name is
  // refused.
  EXPECT_EQ(Scalar(u"-5"), Hex("01 00 14 00 01 FB FF FF FF FF FF FF FF"));
  const TError Sign = ErrorOf([&] { Scalar(u"-X"); });
  EXPECT_EQ(Sign.Message, u"\"Number\" expected but \"X\" found");
  const TDozDataType* A = nullptr;
  const TDozDataType* B = nullptr;
  Scalar(u"2 * 3.5 * 4", &A);
  Scalar(u"(2 * 3.5) * 4", &B);
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A, B);
  EXPECT_TRUE(A->IsFloatType());
  const TDozDataType* S = nullptr;
  Scalar(u"'a' + Name", &S);
  ASSERT_NE(S, nullptr);
  EXPECT_TRUE(S->IsStringType());
  const TDozDataType* Date = nullptr;
  // Two dots make this a date literal, while 3.5 with one dot is a float; a third dot fails with
  // error 41.
  Scalar(u"1.2.2014", &Date);
  EXPECT_EQ(Date->ColumnType(), kColumnTypeDate);
  EXPECT_EQ(CodesOf(Scalar(u"true")), (std::vector<uint16_t>{tpcPushLiteral}));
  EXPECT_EQ(ErrorOf([&] { Scalar(u"1.2.3.4"); }).Code, 41);
  EXPECT_EQ(ErrorOf([&] { Scalar(u"1:99"); }).Code, 158);
}

TEST_F(Expressions, ChoiceTakesTheWiderType) {
  const TDozDataType* Type = nullptr;
  // The first argument selects and the others are the values to choose from. The result type must
  // hold either value, so the integer 1 and the float 2.5 give a float.
  const std::string Tokens = Scalar(u"Choice(N, 1, 2.5)", &Type);
  EXPECT_TRUE(Type->IsFloatType());
  TTPlProgram P(Tokens);
  const auto Code = DecodeProgram(P);
  EXPECT_EQ(Code.back().Code, tpcChoice);
  // The operand counts the selector as well: N, 1 and 2.5 make 3.
  EXPECT_EQ(Code.back().Operands[0], 3);
  EXPECT_EQ(ErrorOf([&] { Scalar(u"Choice(N, 1, 'a')"); }).Message, u"Type mismatch: Choice");
  EXPECT_EQ(ErrorOf([&] { Scalar(u"Choice('a', 1, 2)"); }).Message, u"Type mismatch: Integer");
}

TEST_F(Expressions, StaticCallsAndDefaults) {
  EXPECT_EQ(CodesOf(Scalar(u"Twice(3)")), (std::vector<uint16_t>{tpcPushEmpty, tpcPushLiteral, tpcCallLibrary}));
  // The optional integer parameter gets the integer default as a literal.
  const std::string Pad = Scalar(u"Pad('x')");
  EXPECT_EQ(CodesOf(Pad), (std::vector<uint16_t>{tpcPushEmpty, tpcPushLiteral, tpcPushLiteral, tpcCallLibrary}));
  // The default is written into the caller's code: the last eight bytes are the integer 0, so the
  // call gets both arguments.
  EXPECT_NE(Pad.find(Hex("01 00 14 00 01 00 00 00 00 00 00 00 00")), std::string::npos);
  EXPECT_EQ(ErrorOf([&] { Scalar(u"Twice"); }).Code, 56);
  EXPECT_EQ(ErrorOf([&] { Scalar(u"Twice(1,)"); }).Code, 56);
  // An unknown name and a sign that cannot begin an operand fail differently: Nope is reported as
  // a missing identifier, the parenthesis as a member that the class [Unknown] does not have.
  const TError Unknown = ErrorOf([&] { Scalar(u"Nope + 1"); });
  EXPECT_EQ(Unknown.Message, u"\"Identifier\" expected but \"Nope\" found");
  const TError Operand = ErrorOf([&] { Scalar(u"1 + )"); });
  EXPECT_EQ(Operand.Code, 136);
  EXPECT_EQ(Operand.Message, u"\")\" is not a method or property of class \"[Unknown]\"");
}

TEST_F(Expressions, TableQualifiedColumnsAndEntryPointsReset) {
  EXPECT_EQ(Scalar(u"T.Price"), Hex("0E 00 01 00 02 00"));
  EXPECT_EQ(ErrorOf([&] { Scalar(u"T.Nope"); }).Code, 56);
  // The compilation just before failed, yet the compiler no longer holds an environment, program
  // or source text: a failure must not leave pointers to the caller's objects behind.
  EXPECT_EQ(Compiler->Environment(), nullptr);
  EXPECT_EQ(Compiler->Program(), nullptr);
  EXPECT_TRUE(Compiler->Scanner().SourceCode().empty());
  EXPECT_TRUE(Compiler->IsSameScalarExpression(0, u"Price+1", u"Price + 1"));
  EXPECT_FALSE(Compiler->IsSameScalarExpression(0, u"Price+1", u"Price + 2"));
  EXPECT_EQ(Compiler->ParseDataType(u"Counter"), CounterClass);
  EXPECT_EQ(Compiler->ParseParameterList(u"a, b: integer; var c: string")->Count(), 3);
}

TEST_F(Expressions, BlocksCompileStatementsAlone) {
  std::string Tokens;
  TDozRltnIdxSet Used;
  Compiler->CompileBlock(0, u"Price := Price * 2;\r\nN := 1;", Environment.get(), nullptr, Tokens, Used);
  TTPlProgram P(Tokens);
  const auto Code = DecodeProgram(P);
  ASSERT_EQ(Code.size(), 10u);
  EXPECT_EQ(Code[0].Operands, (std::vector<int32_t>{0, 1}));
  // The store's target is kind 14, the same number as tpcPushColumn, followed by table 1 and
  // column 2 (Price).
  EXPECT_EQ(Code[4].Operands, (std::vector<int32_t>{14, 1, 2}));
  EXPECT_EQ(Code[6].Operands, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(ErrorOf([&] { Compiler->CompileBlock(0, u"vardef a: integer;", Environment.get(), nullptr, Tokens, Used); }).Code, 25);
}

TEST_F(Jobs, OutputItemsAndBands) {
  CompileUnit(
      u".font Big = Arial Narrow, 12, bold, u\r\n"
      u"Title\r\n"
      u".header\r\n"
      u"Name: $Name, $(Price:10 N RJust 4)\r\n"
      u".Indent 5\r\n"
      u".setfont Big\r\n"
      u".data\r\n"
      u"Cost $$ $Price\r\n",
      u"/src/List.JOB");
  // The unit becomes a job through its extension, in capitals here and in small letters in the
  // next test. The title line before .header belongs to the job itself, hence two bands and not
  // three.
  ASSERT_EQ(Program.UnitCount(), 1);
  TTplJob* Job = Program.ActiveJob();
  ASSERT_NE(Job, nullptr);
  EXPECT_EQ(Job->Name(), u"List");
  EXPECT_EQ(Job->Address(), 1);
  ASSERT_EQ(Job->BandCount(), 2);
  EXPECT_EQ(Job->GetBand(0)->AreaKind(), takPageHeader);
  EXPECT_EQ(Job->GetBand(1)->AreaKind(), takData);
  const auto Code = DecodeProgram(Program);
  std::vector<uint16_t> Main, Header;
  for (const TTplInstruction& I : Code) {
    // The bands' start addresses split the code: what lies below the first band is the prologue,
    // what lies from there up to the second is the page header.
    if (I.Address < Job->GetBand(0)->Address()) Main.push_back(I.Code);
    else if (I.Address < Job->GetBand(1)->Address()) Header.push_back(I.Code);
  }
  // Six literals feed tpcDefineFont; the title takes two literals, tpcOutText and a line break.
  // The closing tpcReturn keeps the prologue from running on into the header's code.
  EXPECT_EQ(Main, (std::vector<uint16_t>{tpcPushLiteral, tpcPushLiteral, tpcPushLiteral, tpcPushLiteral,
                                         tpcPushLiteral, tpcPushLiteral, tpcDefineFont,
                                         tpcPushLiteral, tpcPushLiteral, tpcOutText, tpcOutLineBreak, tpcReturn}));
  EXPECT_EQ(Header, (std::vector<uint16_t>{
                        tpcPushLiteral, tpcPushLiteral, tpcOutText,                  // "Name: "
                        tpcPushColumn, tpcPushLiteral, tpcOutText,                   // $Name
                        tpcPushLiteral, tpcPushLiteral, tpcOutText,                  // ", "
                        tpcPushColumn, tpcPushLiteral, tpcOutText,                   // Price:10
                        tpcPushColumn, tpcPushLiteral, tpcOutText, tpcOutLineBreak,  // N RJust 4
                        tpcPushLiteral, tpcCallDot,                                  // .Indent 5
                        tpcSetFont, tpcReturn}));
  // The face keeps its blanks; the formatted widths and justifications are in place.
  const std::string Tokens = Program.TokenStream();
  // 0D 00 is the length 13, counting the blank before Arial and the one inside the name. The
  // search covers the first three characters, two bytes each.
  EXPECT_NE(Tokens.find(Hex("01 00 12 00 01 0D 00 20 00 41 00 72 00")), std::string::npos);  // " Arial Narrow"
  // N is the one item with RJust, so exactly one text output may have 3 as its first operand.
  EXPECT_EQ(std::count_if(Code.begin(), Code.end(), [](const TTplInstruction& I) { return I.Code == tpcOutText && I.Operands[0] == 3; }), 1);
}

TEST_F(Jobs, BandOrderFontPlaceAndWidths) {
  const TError Order = ErrorOf([&] { CompileUnit(u"Title\r\n.data\r\nrow\r\n.header\r\nhead\r\n", u"/src/Bad.job"); });
  EXPECT_EQ(Order.Code, 56);
  EXPECT_EQ(Order.LineNo, 4);
  EXPECT_EQ(Order.Message, u"\"prologue\" expected but \"header\" found");
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u".header\r\n.font Big = Arial, 12\r\n", u"/src/Late.job"); }).Message,
            u"Font muss vor dem Prolog kommen.");
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u"$(Price:x)\r\n", u"/src/Width.job"); }).Message, u"WrongType");
  EXPECT_EQ(ErrorOf([&] { CompileUnit(u".Nope 1\r\n", u"/src/Dot.job"); }).Code, 25);
  EXPECT_EQ(Program.UnitCount(), 0);
  // A line of text then a line break.
  CompileUnit(u"Hello\r\n", u"/src/Hello.job");
  const auto Code = DecodeProgram(Program);
  ASSERT_EQ(Code.size(), 5u);
  EXPECT_EQ(Code[2].Code, tpcOutText);
  EXPECT_EQ(Code[3].Code, tpcOutLineBreak);
}

TEST_F(Expressions, SymbolCompletionOffersWhatFitsTheBreak) {
  CompileUnit(u"procedure Q; endproc;", u"/src/Lib.prg");
  // The scanner keeps the text of the unit compiled last.
  CompileUnit(u"procedure P; vardef c: Counter; vardef i: integer;\r\ni := Twice(1);\r\nc.Value;\r\nendproc;");
  const auto Names = [](const std::vector<TTplSymbol>& Symbols) {
    std::vector<String> Result;
    for (const TTplSymbol& S : Symbols)
      if (S.Procedure != nullptr) Result.push_back(S.Procedure->Name());
    return Result;
  };
  std::vector<TTplSymbol> Symbols;
  // An operand: the program's procedures and the default classes' statics.
  Compiler->RetrievePotentialSymbols(2, 7, TplLanguages({tlnEnglish}), Symbols, Environment.get(), &Program);
  EXPECT_EQ(Names(Symbols), (std::vector<String>{u"Q", u"P", u"Twice", u"Pad"}));
  // An argument whose parameter is no enumeration: the same operands, and no enumeration.
  Symbols.clear();
  Compiler->RetrievePotentialSymbols(2, 12, TplLanguages({tlnEnglish}), Symbols, Environment.get(), &Program);
  EXPECT_EQ(Names(Symbols), (std::vector<String>{u"Q", u"P", u"Twice", u"Pad"}));
  for (const TTplSymbol& S : Symbols) EXPECT_EQ(S.Enumeration, nullptr);
  // A member of an object: the class's non-static members.
  Symbols.clear();
  Compiler->RetrievePotentialSymbols(3, 3, TplLanguages({tlnEnglish}), Symbols, Environment.get(), &Program);
  // Counter's Make is not in the list: it is static and is called without an object.
  EXPECT_EQ(Names(Symbols), (std::vector<String>{u"Value", u"Size", u"Add"}));
  // Where no choice is offered.
  Symbols.clear();
  const TError None = ErrorOf([&] {
    Compiler->RetrievePotentialSymbols(1, 1, TplLanguages({tlnEnglish}), Symbols, Environment.get(), &Program);
  });
  EXPECT_EQ(None.Code, 25);
  EXPECT_EQ(None.Message, u"Syntax error in expression \"An dieser Stelle wird keine Elementauswahl angeboten.\"");
  EXPECT_EQ(Compiler->Environment(), nullptr);
}

TEST_F(Expressions, DeepNestingIsRefusedNotOverflowed) {
  // Each parenthesis nests the parser deeper, so without a limit this text could exhaust the
  // machine's stack. The refusal must come as an ordinary error.
  String Deep(100000, u'(');
  Deep += u"1";
  EXPECT_EQ(ErrorOf([&] { Scalar(Deep); }).Code, 25);
  EXPECT_EQ(ErrorOf([&] { Condition(String(100000, u'(') + u"1 = 1"); }).Code, 25);
  String Statements = u"procedure P; vardef i: integer;";
  for (int I = 0; I < 1000; ++I) Statements += u" if i = 1 then";
  EXPECT_EQ(ErrorOf([&] { CompileUnit(Statements); }).Code, 25);
  // Long flat chains stay well inside the limit.
  String Chain = u"N = 0";
  for (int I = 1; I < 150; ++I) Chain += u" or N = " + IntToStr(I);
  EXPECT_FALSE(Condition(Chain).empty());
  String Sum = u"1";
  // These are 5000 additions on one level; a limit that counted terms instead of depth would
  // refuse them.
  for (int I = 0; I < 5000; ++I) Sum += u" + 1";
  EXPECT_FALSE(Scalar(Sum).empty());
}

}  // namespace
}  // namespace doz::compilertest
