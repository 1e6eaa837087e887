// Tests of the scanner's reading modes: statement tokens, the output mode of jobs, saved states,
// stepping back, the breaking symbol, the errors with their positions and the name helpers.
#include <gtest/gtest.h>

#include <vector>

#include "engine/language/TplScanner.h"

namespace doz {
namespace {

// Runs the scanner over short sources and checks the tokens, positions and errors it reports.
// Tokens and Formats drain a whole source, one in statement mode and the other in output mode,
// into lists of type and text that are compared as a whole. The remaining tests drive one scanner
// step by step, since its current token, line number and saved states change with each read.
// Initialize has to load the text before the first read.
struct Token {
  TTplTokenType Type;
  String Text;
  bool operator==(const Token&) const = default;
};

// The end token tptNone stops the loop and is not stored, so a source holding only a comment gives
// an empty list.
std::vector<Token> Tokens(const String& Source, bool LineBreakIsToken = false) {
  TTPlScanner S;
  S.Initialize(Source, u"Unit");
  std::vector<Token> Result;
  for (S.ReadNextToken(LineBreakIsToken); S.CurrentTokenType() != tptNone; S.ReadNextToken(LineBreakIsToken))
    Result.push_back({S.CurrentTokenType(), S.CurrentTokenString()});
  return Result;
}

// Every read here is in output mode, so a name after "$" comes back as plain text. The compiler
// instead switches to statement tokens at that point.
std::vector<Token> Formats(const String& Source) {
  TTPlScanner S;
  S.Initialize(Source, u"Unit");
  std::vector<Token> Result;
  for (S.ReadNextFormat(); S.CurrentTokenType() != tptNone; S.ReadNextFormat())
    Result.push_back({S.CurrentTokenType(), S.CurrentTokenString()});
  return Result;
}

// The cases fix where tokens split. A dot inside digits belongs to the number, but after a blank
// it stands alone. A hyphen without blanks is part of a name. Braces turn the keyword "end" into
// an identifier, while "$end" stays a keyword without its "$". Two dots start a comment.
TEST(TplScannerModes, StatementTokens) {
  struct Case {
    String Source;
    std::vector<Token> Expected;
  } Cases[] = {
      {u"a<>b", {{tptIdentifier, u"a"}, {tptNotEqual, u"<>"}, {tptIdentifier, u"b"}}},
      {u"a#b", {{tptIdentifier, u"a"}, {tptNotEqual, u"#"}, {tptIdentifier, u"b"}}},
      {u"x := 'it''s'", {{tptIdentifier, u"x"}, {tptAssignment, u":="}, {tptStringLiteral, u"it's"}}},
      {u"a := 1 ..note", {{tptIdentifier, u"a"}, {tptAssignment, u":="}, {tptNumericLiteral, u"1"}}},
      {u"..note", {}},
      {u"ELSIF elsif elseif", {{tptElseif, u"ELSIF"}, {tptElseif, u"elsif"}, {tptElseif, u"elseif"}}},
      {u"rjust", {{tptRForm, u"rjust"}}},
      {u"$end", {{tptEnd, u"end"}}},
      {u"{end}", {{tptIdentifier, u"end"}}},
      {u"12.5.2014", {{tptNumericLiteral, u"12.5.2014"}}},
      {u"12 .5", {{tptNumericLiteral, u"12"}, {tptDot, u"."}, {tptNumericLiteral, u"5"}}},
      {u"a-b", {{tptIdentifier, u"a-b"}}},
      {u"a - b", {{tptIdentifier, u"a"}, {tptMinus, u"-"}, {tptIdentifier, u"b"}}},
      {u"x <= 12:30", {{tptIdentifier, u"x"}, {tptLessOrEqual, u"<="}, {tptNumericLiteral, u"12:30"}}},
  };
  for (const Case& C : Cases) EXPECT_EQ(Tokens(C.Source), C.Expected) << rtl::ToUtf8(C.Source);
}

TEST(TplScannerModes, LineBreaksAsTokensCountLines) {
  TTPlScanner S;
  S.Initialize(u"a\r\nb\nc", u"Unit");
  S.ReadNextToken(true);
  S.ReadNextToken(true);
  // The pair "\r\n" is one token and one line, and the line number has already moved on when the
  // token is current.
  EXPECT_EQ(S.CurrentTokenType(), tptNewLine);
  EXPECT_EQ(S.CurrentTokenString(), u"\r\n");
  EXPECT_EQ(S.SourceLineNo(), 2);
  S.ReadNextToken(false);
  S.ReadNextToken(false);
  EXPECT_EQ(S.CurrentTokenString(), u"c");
  // With line breaks not reported as tokens, the break is still counted and noted on the token
  // that follows it.
  EXPECT_TRUE(S.CurrentIsNewLine());
  EXPECT_EQ(S.SourceLineNo(), 3);
}

// A dot opens a command only at the start of a line; the one after "and" stays text. A doubled
// dollar becomes one dollar inside the surrounding text. The text after ".Bold" keeps its leading
// blank.
TEST(TplScannerModes, OutputModeReadsBandLinesTextAndDollars) {
  const std::vector<Token> Expected = {
      {tptText, u"Price: "},      {tptOutputFormat, u"$"}, {tptText, u"x"},
      {tptNewLine, u"\r\n"},      {tptHeader, u"header"},  {tptNewLine, u"\r\n"},
      {tptText, u"costs $ and ."}, {tptNewLine, u"\n"},     {tptDottedIdentifier, u"Bold"},
      {tptText, u" 1"},           {tptNewLine, u"\r\n"},   {tptData, u"DATA"},
  };
  EXPECT_EQ(Formats(u"Price: $x\r\n.header\r\ncosts $$ and .\n.Bold 1\r\n.DATA"), Expected);
  EXPECT_EQ(Formats(u"$"), (std::vector<Token>{{tptOutputFormat, u"$"}}));
  EXPECT_EQ(Formats(u"$$"), (std::vector<Token>{{tptText, u"$"}}));
  for (const auto& [Band, Type] : std::vector<std::pair<String, TTplTokenType>>{
           {u".prologue", tptPrologue}, {u".footer", tptFooter}, {u".epilogue", tptEpilogue},
           {u".font", tptFont}, {u".setfont", tptSetFont}})
    EXPECT_EQ(Formats(Band), (std::vector<Token>{{Type, Band.substr(1)}}));
}

TEST(TplScannerModes, SavedStatesAndStepBack) {
  TTPlScanner S;
  S.Initialize(u"a b\r\nc d", u"Unit");
  S.ReadNextToken(false);
  S.SaveState();
  S.ReadNextToken(false);
  S.ReadNextToken(false);
  EXPECT_EQ(S.SourceLineNo(), 2);
  // Restoring brings back the current token and the line number along with the reading position,
  // so "b" is read a second time.
  S.RestoreState();
  EXPECT_EQ(S.CurrentTokenString(), u"a");
  EXPECT_EQ(S.SourceLineNo(), 1);
  S.ReadNextToken(false);
  EXPECT_EQ(S.CurrentTokenString(), u"b");
  S.ReadNextToken(false);
  S.StepBack();
  EXPECT_EQ(S.SourceLineNo(), 1);
  S.ReadNextToken(false);
  EXPECT_EQ(S.CurrentTokenString(), u"c");
  for (int I = 0; I < kTplScannerStateDepth; ++I) S.SaveState();
  try {
    S.SaveState();
    FAIL() << "an eleventh saved state was accepted";
  } catch (const ETplSyntaxError& E) {
    EXPECT_EQ(E.Code(), 25);
  }
}

TEST(TplScannerModes, ReadToTokenAndNewLine) {
  TTPlScanner S;
  S.Initialize(u"a + 1 ; rest\r\n\r\nnext", u"Unit");
  S.ReadNextToken(false);
  // The returned text begins with the current token "a" and ends before the semicolon, with its
  // blanks kept as written. The semicolon then becomes the current token.
  EXPECT_EQ(S.ReadToToken(tptSemicolon), u"a + 1 ");
  EXPECT_EQ(S.CurrentTokenType(), tptSemicolon);
  S.ReadToNewLine();
  // The line number is 3 and not 2 because the empty line is skipped together with the rest of the
  // first one.
  EXPECT_EQ(S.SourceLineNo(), 3);
  S.ReadNextToken(false);
  EXPECT_EQ(S.CurrentTokenString(), u"next");
}

TEST(TplScannerModes, IdentifiersAndIntegers) {
  TTPlScanner S;
  S.Initialize(u"Each 42 4.5", u"Unit");
  S.ReadNextToken(false);
  EXPECT_TRUE(S.IsIdentifier(u"each"));
  S.SkipIdentifier(u"EACH");
  // GetCurrentInteger leaves the token current, so an explicit read has to follow. SkipIdentifier
  // moves on by itself.
  EXPECT_EQ(S.GetCurrentInteger(), 42);
  S.ReadNextToken(false);
  try {
    S.GetCurrentInteger();
    FAIL();
  } catch (const EDozCompilerError& E) {
    EXPECT_EQ(E.Code(), 56);
    EXPECT_EQ(E.Message(), u"\"Integer\" expected but \"4.5\" found");
  }
  try {
    S.SkipIdentifier(u"each");
    FAIL();
  } catch (const ETplUnexpectedToken& E) {
    EXPECT_EQ(E.Message(), u"\"Identifier\" expected but \"4.5\" found");
  }
}

TEST(TplScannerModes, ErrorsCarryUnitLineTextLineAndColumn) {
  TTPlScanner S;
  S.Initialize(u"first\r\n  x := y", u"Mod.prg");
  // Three reads stop on ":=", which starts at column 5 of the second line, counted from 1 and
  // including the two leading blanks.
  for (int I = 0; I < 3; ++I) S.ReadNextToken(false);
  const ETplSyntaxError E = S.CreateSyntaxError(u"Bad %s", {String(u"thing")});
  EXPECT_EQ(E.Code(), 25);
  EXPECT_EQ(E.Message(), u"Syntax error in expression \"Bad thing\"");
  EXPECT_EQ(E.ErrorUnitName(), u"Mod.prg");
  EXPECT_EQ(E.ErrorLine(), u"  x := y");
  EXPECT_EQ(E.ErrorLineNo(), 2);
  EXPECT_EQ(E.ErrorCharNo(), 5);
  const ETplMemberExpected M = S.MemberExpected(u"Cursor", false, 7);
  EXPECT_EQ(M.Code(), 136);
  EXPECT_EQ(M.Message(), u"\":=\" is not a method or property of class \"Cursor\"");
  EXPECT_FALSE(M.IsStatic());
  EXPECT_EQ(M.ClassId(), 7);
}

TEST(TplScannerModes, BreakingSymbolReplacesTheTokenAtTheBreak) {
  TTPlScanner S;
  S.Initialize(u"a := Price.", u"Unit");
  // Column 6 is where "Price" begins. The token keeps its text and only its type changes, which is
  // how the compiler notices the place where symbols are wanted.
  S.SetBreakingSymbol(1, 6);
  S.ReadNextToken(false);
  S.ReadNextToken(false);
  EXPECT_EQ(S.CurrentTokenType(), tptAssignment);
  S.ReadNextToken(false);
  EXPECT_EQ(S.CurrentTokenType(), tptBreakingSymbol);
  EXPECT_EQ(S.CurrentTokenString(), u"Price");
}

TEST(TplScannerModes, MakeValidIdentifier) {
  EXPECT_EQ(TTPlScanner::MakeValidIdentifier(u"1st Name"), u"I_1st_Name");
  EXPECT_EQ(TTPlScanner::MakeValidIdentifier(u"Größe"), u"Größe");
  EXPECT_EQ(TTPlScanner::MakeValidIdentifier(u"a+b"), u"a_b");
  // A leading underscore is not valid in an identifier, so this input needs more than its blank
  // replaced.
  EXPECT_TRUE(TTPlScanner::IsValidIdentifier(TTPlScanner::MakeValidIdentifier(u"_x y")));
}

// Names match without regard to case, and text inside string literals is left alone. A new name
// containing a blank has to stay in braces to remain one identifier.
TEST(TplScannerModes, ReplaceIdentifierQuotesLiteralsAgain) {
  struct Case {
    String Text, From, To, Expected;
  } Cases[] = {
      {u"Name + '/' + Kind", u"Name", u"Amount", u"Amount + '/' + Kind"},
      {u"Name + \"it's\" + 'say \"hi\"'", u"name", u"Title", u"Title + \"it's\" + 'say \"hi\"'"},
      {u"'it''s' + {Name}", u"Name", u"Full Name", u"'it''s' + {Full Name}"},
  };
  for (const Case& C : Cases) {
    const String Result = TTPlScanner::ReplaceIdentifier(C.Text, C.From, C.To);
    EXPECT_EQ(Result, C.Expected);
    // The result reads as the original tokens, renamed.
    std::vector<Token> Original = Tokens(C.Text);
    // The same renaming is applied to the original tokens, so the comparison ignores changes in
    // spacing but catches a literal that was quoted wrongly.
    for (Token& T : Original)
      if (T.Type == tptIdentifier && rtl::CompareText(T.Text, C.From) == 0) T.Text = C.To;
    EXPECT_EQ(Tokens(Result), Original) << rtl::ToUtf8(C.Text);
  }
}

}  // namespace
}  // namespace doz
