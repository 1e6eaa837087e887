// TplScanner: the procedural language's scanner — turns source text into tokens. Two reading
// modes: the statement mode (identifiers, keywords, symbols, numbers, string literals, comments)
// and the output mode of jobs (band lines, text, "$" switches). It also makes the language's
// syntax errors (25, 56, 136) with unit name, line text, line and column, keeps a small stack of
// saved states for the compiler's trial parses, and offers the name helpers the catalog uses to
// check, make and rename identifiers in stored texts. A scanner belongs to one user at a time.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/foundation/DozCommon.h"
#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// The token types; their ordinals are part of the interface.
enum TTplTokenType : uint8_t {
  tptNone, tptBreakingSymbol, tptLeftParenthesis, tptRightParenthesis, tptLeftBracket,
  tptRightBracket, tptDot, tptComma, tptSemicolon, tptColon, tptPlus, tptMinus, tptAsterisk,
  tptSlash, tptOr, tptAnd, tptNot, tptEqual, tptLessThan, tptLessOrEqual, tptGreaterThan,
  tptGreaterOrEqual, tptNotEqual, tptIdentifier, tptUserIdent, tptString, tptBoolean, tptInteger,
  tptReal, tptTime, tptDate, tptDateTime, tptTrue, tptFalse, tptNumericLiteral, tptStringLiteral,
  tptConstant, tptAssignment, tptDllProcedure, tptProcedure, tptEndProcedure, tptVarDef, tptVar,
  tptRecord, tptEnd, tptIf, tptThen, tptElse, tptElseif, tptWhile, tptRepeat, tptUntil, tptFor,
  tptTo, tptNext, tptTry, tptExcept, tptFinally, tptUpdate, tptSelect, tptDottedIdentifier,
  tptOutputFormat, tptNewLine, tptText, tptRForm, tptLForm, tptCForm, tptPrologue, tptHeader,
  tptGroupHeader, tptData, tptGroupFooter, tptFooter, tptEpilogue, tptFont, tptSetFont,
};

class TDozDataType;

// Engine error 25: Syntax error in expression "<message>", with the source position.
class ETplSyntaxError : public EDozCompilerError {
 public:
  using EDozCompilerError::EDozCompilerError;
};

// Error 25 "Expression nested too deeply": more trials nested than the saved states hold. A
// trial that fails with it passes it on instead of trying another reading.
class ETplNestingTooDeep : public ETplSyntaxError {
 public:
  using ETplSyntaxError::ETplSyntaxError;
};

// Engine error 56: "<expected>" expected but "<found>" found, with the source position.
class ETplUnexpectedToken : public EDozCompilerError {
 public:
  using EDozCompilerError::EDozCompilerError;
};

// Engine error 136: "<token>" is not a method or property of class "<class>". Symbol completion
// reads what was expected from it.
class ETplMemberExpected : public EDozCompilerError {
 public:
  ETplMemberExpected(const String& UnitName, const String& Line, int32_t LineNo, int32_t CharNo,
                     const String& TokenText, const String& ClassName, bool IsStatic,
                     int16_t ClassId);
  // Whether an operand or static call (true) or a member of an object (false) was expected.
  bool IsStatic() const { return FIsStatic; }
  int16_t ClassId() const { return FClassId; }
  // Set by the compiler when the member was wanted as a call argument of that type.
  const TDozDataType* ExpectedDataType() const { return FExpectedDataType; }
  void SetExpectedDataType(const TDozDataType* Value) { FExpectedDataType = Value; }

 private:
  bool FIsStatic;
  int16_t FClassId;
  const TDozDataType* FExpectedDataType = nullptr;
};

// How many states SaveState keeps; a deeper trial raises engine error 25.
constexpr int32_t kTplScannerStateDepth = 10;

class TTPlScanner {
 public:
  TTPlScanner() = default;

  // Sets the source and unit name, position 1, line 1; reads no token.
  void Initialize(const String& SourceCode, const String& UnitName);
  // ---- reading
  // The next token of the statement mode; with LineBreakIsToken a line break is a token.
  void ReadNextToken(bool LineBreakIsToken);
  // The next token of the output mode: a band line (".name" at a line start: a keyword of the
  // band table or tptDottedIdentifier), "$" alone (tptOutputFormat), a line break (tptNewLine)
  // or text up to the line end or a single "$" ("$$" stands for "$"). Line breaks are counted.
  void ReadNextFormat();
  // A tptText token of the characters up to (not including) Ch or the line end; Ch stays.
  void ReadToChar(char16_t Ch);
  // Skips to the end of the line and past the line break characters that follow.
  void ReadToNewLine();
  // The texts of the following tokens, each followed by one blank, up to a token of TokenType or
  // the end; the stop token is current and not consumed.
  String ReadToToken(TTplTokenType TokenType);
  // Moves back by the current token's length, so it is read again.
  void StepBack();

  // ---- checking
  // Raises ETplUnexpectedToken unless the current token has that type.
  void CheckTokenType(TTplTokenType TokenType);
  // CheckTokenType, then the next token.
  void SkipToken(TTplTokenType TokenType);
  // CheckTokenType, then the next token of the output mode.
  void SkipFormat(TTplTokenType TokenType);
  // Whether the current token is an identifier equal (folded) to Identifier.
  bool IsIdentifier(const String& Identifier) const;
  // IsIdentifier, then the next token; else the unexpected-token error ("Identifier").
  void SkipIdentifier(const String& Identifier);
  // The value of a current numeric literal that reads as an integer; else engine error 56
  // ("Integer" expected).
  int64_t GetCurrentInteger() const;

  // ---- saved states (position, token type and text; not line and column)
  void SaveState();
  void RestoreState();
  void ClearState();
  int32_t StateCount() const { return static_cast<int32_t>(FStateStack.size()); }

  // A token whose end lies beyond (LineNo, CharNo) reads as tptBreakingSymbol; (0, 0) clears.
  void SetBreakingSymbol(int32_t LineNo, int32_t CharNo);

  const String& CurrentTokenString() const { return FCurrentTokenString; }
  TTplTokenType CurrentTokenType() const { return FCurrentTokenType; }
  bool CurrentIsNewLine() const { return FCurrentIsNewLine; }
  int32_t CurrentTokenPosition() const {
    return FSourcePos - static_cast<int32_t>(FCurrentTokenString.size());
  }
  int32_t SourceLineNo() const { return FSourceLineNo; }
  int32_t SourceCharNo() const { return FSourceCharNo; }
  int32_t SourcePos() const { return FSourcePos; }
  const String& SourceCode() const { return FSourceCode; }
  const String& SourceUnitName() const { return FSourceUnitName; }
  // The quote character that opened the current string literal.
  char16_t CurrentStringQuote() const { return FStringQuote; }

  // ---- errors (all carry unit name, current line text, line and column)
  [[noreturn]] void UnexpectedToken(const String& StringFound, TTplTokenType ExpectedTokenType) const;

  // The error for a token that was not expected: "End of input", "Identifier", "Number",
  // "String" or the token type's keyword as the expected text.
  ETplUnexpectedToken CreateUnexpectedTokenException(const String& StringFound,
                                                     TTplTokenType ExpectedTokenType) const;
  ETplUnexpectedToken CreateUnexpectedTokenException(const String& ExpectedIdentifier) const;
  // Engine error 25 with Msg formatted with Args as its argument.
  ETplSyntaxError CreateSyntaxError(const String& Msg, std::initializer_list<FormatArg> Args = {}) const;
  // Engine error 136 for the current token and that class.
  ETplMemberExpected MemberExpected(const String& ClassName, bool IsStatic, int16_t ClassId) const;
  // Any engine error with the current position.
  EDozCompilerError CreateCompilerError(int16_t Code, std::initializer_list<FormatArg> Args) const;

  // Letters: A-Z, a-z and ÄÖÜäöü; identifier characters add digits, "_", "-" and ß.
  static bool IsLetter(char16_t C);
  static bool IsIdentifierChar(char16_t C);
  // True for 1 to 40 characters: a letter, then identifier characters.
  static bool IsValidIdentifier(const String& Text);
  // A valid first character stays, an invalid one becomes "I_" and itself; every following
  // character that is no identifier character becomes "_".
  static String MakeValidIdentifier(const String& Text);
  // Text read as statement tokens and written back separated by one blank, each identifier
  // equal (folded) to Ident1 replaced by Ident2 (an identifier that is no valid one in braces).
  // String literals come back in their own quote character, inner quotes doubled, so the result
  // reads as the same tokens. Text that cannot be scanned stays as it is.
  static String ReplaceIdentifier(const String& Text, const String& Ident1, const String& Ident2);
  // ReplaceIdentifier for an index specification or a stored formula: a calculated index's
  // "(" ... ")" and the "@" that marks procedural text (before or inside the parentheses) stay
  // around the renamed text. Text that names no Ident1 comes back unchanged.
  static String ReplaceIdentifierInDefinition(const String& Text, const String& Ident1, const String& Ident2);
  // An index specification with its column Ident1 renamed Ident2: a calculated one ("(" ...
  // ")") as ReplaceIdentifierInDefinition; a list of columns ("-Name:20,${Price}") item by item,
  // each item's "-", "$", braces and ":n" kept around the new name (braced when it is no valid
  // identifier). A text that names no Ident1 comes back unchanged.
  static String ReplaceIdentifierInIndexSpec(const String& Text, const String& Ident1, const String& Ident2);

 private:
  char16_t At(int32_t Pos) const;  // 1-based; 0 beyond the source
  void ReadIdentifier();
  // The identifier characters from the position: the token text; the type of the keyword of
  // Keywords it equals (folded), else Otherwise.
  template <size_t N>
  TTplTokenType ReadWord(const std::array<std::pair<const char16_t*, TTplTokenType>, N>& Keywords,
                         TTplTokenType Otherwise);
  void ReadStringLiteral();
  void SetToken(TTplTokenType Type, int32_t Start);
  String CurrentLine() const;
  void CheckBreakingSymbol();

  struct TState {
    int32_t SourcePos;
    int32_t LineNo;
    int32_t CharNo;
    TTplTokenType TokenType;
    String TokenString;
  };

  String FSourceCode;
  String FSourceUnitName;
  int32_t FSourcePos = 1;
  int32_t FSourceLineNo = 1;
  int32_t FSourceCharNo = 1;
  String FCurrentTokenString;
  TTplTokenType FCurrentTokenType = tptNone;
  bool FCurrentIsNewLine = false;
  char16_t FStringQuote = u'\'';
  int32_t FBreakingSymbolLineNo = 0;
  int32_t FBreakingSymbolCharNo = 0;
  std::vector<TState> FStateStack;
  // Where the current token's reading began (before skipped blanks and line breaks).
  int32_t FBeforeTokenPos = 1;
  int32_t FBeforeTokenLineNo = 1;
};

}  // namespace doz
