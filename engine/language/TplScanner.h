// TplScanner: the procedural language's scanner — turns source text into tokens. This unit
// holds the statement reading mode (identifiers, keywords, symbols, numbers, string literals,
// comments), reading up to a character and the unexpected-token error; the catalog reads link
// texts ("Left[index]=Right[index]") with it. The compiler's further modes come with the compiler.
// A scanner belongs to one user at a time.
#pragma once
#include <cstdint>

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

// Engine error 56: "<expected>" expected but "<found>" found, with the source position.
class ETplUnexpectedToken : public EDozCompilerError {
 public:
  using EDozCompilerError::EDozCompilerError;
};

class TTPlScanner {
 public:
  TTPlScanner() = default;

  // Sets the source and unit name, position 1, line 1; reads no token.
  void Initialize(const String& SourceCode, const String& UnitName);
  // The next token of the statement mode; with LineBreakIsToken a line break is a token.
  void ReadNextToken(bool LineBreakIsToken);
  // A tptText token of the characters up to (not including) Ch or the line end; Ch stays.
  void ReadToChar(char16_t Ch);
  // Raises ETplUnexpectedToken unless the current token has that type.
  void CheckTokenType(TTplTokenType TokenType);
  // CheckTokenType, then the next token.
  void SkipToken(TTplTokenType TokenType);

  const String& CurrentTokenString() const { return FCurrentTokenString; }
  TTplTokenType CurrentTokenType() const { return FCurrentTokenType; }
  bool CurrentIsNewLine() const { return FCurrentIsNewLine; }
  int32_t CurrentTokenPosition() const {
    return FSourcePos - static_cast<int32_t>(FCurrentTokenString.size());
  }
  int32_t SourceLineNo() const { return FSourceLineNo; }
  int32_t SourceCharNo() const { return FSourceCharNo; }

  // The error for a token that was not expected: "End of input", "Identifier", "Number",
  // "String" or the token type's keyword as the expected text.
  ETplUnexpectedToken CreateUnexpectedTokenException(const String& StringFound,
                                                     TTplTokenType ExpectedTokenType) const;
  ETplUnexpectedToken CreateUnexpectedTokenException(const String& ExpectedIdentifier) const;

  // Letters: A-Z, a-z and ÄÖÜäöü; identifier characters add digits, "_", "-" and ß.
  static bool IsLetter(char16_t C);
  static bool IsIdentifierChar(char16_t C);
  // True for 1 to 40 characters: a letter, then identifier characters.
  static bool IsValidIdentifier(const String& Text);
  // Text read as statement tokens and written back separated by one blank, each identifier
  // equal (folded) to Ident1 replaced by Ident2 (an identifier that is no valid one in braces).
  // String literals come back without their quotes. Text that cannot be scanned stays as it is.
  static String ReplaceIdentifier(const String& Text, const String& Ident1, const String& Ident2);

 private:
  char16_t At(int32_t Pos) const;  // 1-based; 0 beyond the source
  void ReadIdentifier();
  void ReadStringLiteral();
  void SetToken(TTplTokenType Type, int32_t Start);
  String CurrentLine() const;

  String FSourceCode;
  String FSourceUnitName;
  int32_t FSourcePos = 1;
  int32_t FSourceLineNo = 1;
  int32_t FSourceCharNo = 1;
  String FCurrentTokenString;
  TTplTokenType FCurrentTokenType = tptNone;
  bool FCurrentIsNewLine = false;
};

}  // namespace doz
