// DozSqlScanner: the lexical half of the SQL parser. It cuts the statement text into tokens one
// at a time, keeping exactly one token of look-ahead (the current token), turns the current
// token's position into row, column and line text, and raises the parser's syntax errors with
// that position. The grammar (TSqlParser) derives from it.
//
// Backtracking: a trial parse takes a TSqlScannerState (SaveState) and gives it back
// (RestoreState) when it fails; each trial keeps its own state, so trials may nest.
#pragma once
#include <cstdint>

#include "engine/sql/DozSqlErrors.h"
#include "engine/sql/DozSqlTokens.h"

namespace doz {

class TDozCatalog;

// The scanner's position and current token, as a trial parse saves it.
struct TSqlScannerState {
  int32_t StatementPos = 1;
  TSqlTokenType LastTokenType = sqltEndOfStatement;
  String LastTokenString;
  int32_t LastTokenPos = 1;
};

class TSqlScanner {
 public:
  TSqlScanner() = default;

  // ---- set-up (before parsing) ----
  const String& StatementText() const { return FStatementText; }
  void SetStatementText(const String& Text) { FStatementText = Text; }
  // ODBC mode: "?" is a positional parameter and ":" is refused.
  bool IsOdbcCompatible() const { return FIsOdbcCompatible; }
  void SetIsOdbcCompatible(bool Value) { FIsOdbcCompatible = Value; }
  // Numbers may use the locale's decimal separator.
  bool AllowLocalFormats() const { return FAllowLocalFormats; }
  void SetAllowLocalFormats(bool Value) { FAllowLocalFormats = Value; }
  // Never filled by the parser itself.
  const String& ErrorMessage() const { return FErrorMessage; }

  // Stores the catalog, goes to the first character and reads the first token.
  void InitParsing(TDozCatalog* Catalog);

  // ---- the current token ----
  TSqlTokenType LastTokenType() const { return FLastTokenType; }
  const String& LastTokenString() const { return FLastTokenString; }
  // 1-based index of the current token's first character.
  int32_t LastTokenPos() const { return FLastTokenPos; }
  // "?" parameters met so far; never reset.
  int32_t ParameterCount() const { return FParameterCount; }

  // Reads the next token. Raises ESqlParser 45 for a character that starts no token and
  // EDozSqlUnexpectedToken when the text ends inside a quoted token.
  void NextToken();

  // ---- position of the current token ----
  // 1 plus the line feeds before the token.
  int32_t LastTokenRow() const;
  // 1 plus the characters between the last line feed before the token and the token.
  int32_t LastTokenColumn() const;
  // The token's line, without its line end.
  String CurrentStatementLine() const;

 protected:
  TDozCatalog* FCatalog = nullptr;

  // ---- token checks (do not advance, except Expect) ----
  // The current token must be of that kind, else UnexpectedToken(Token).
  void CheckToken(TSqlTokenType Token);
  // CheckToken, then NextToken.
  void Expect(TSqlTokenType Token);
  // The current token must be an identifier, a quoted name or a string, else
  // UnexpectedToken(sqltReference).
  void ExpectName();
  bool IsName() const {
    return FLastTokenType == sqltIdentifier || FLastTokenType == sqltReference ||
           FLastTokenType == sqltString;
  }

  TSqlScannerState SaveState() const;
  void RestoreState(const TSqlScannerState& State);
  // Goes back to the first character without reading a token.
  void ResetPosition() { FStatementPos = 1; }

  // ---- errors at the current token ----
  [[noreturn]] void SyntaxError() const;  // 25 with the token text
  [[noreturn]] void UnexpectedToken(TSqlTokenType Expected) const;
  [[noreturn]] void UnexpectedText(const String& Expected) const;
  [[noreturn]] void UnknownIdentifier(const String& Text) const;  // 50
  [[noreturn]] void ParserError(int16_t Code, const String& Desc) const;

 private:
  bool AtEnd() const { return FStatementPos > static_cast<int32_t>(FStatementText.size()); }
  // The character at a 1-based position; 0 past the end.
  char16_t CharAt(int32_t Pos) const {
    return Pos >= 1 && Pos <= static_cast<int32_t>(FStatementText.size()) ? FStatementText[Pos - 1]
                                                                          : u'\0';
  }
  [[noreturn]] void InvalidCharacter(char16_t C) const;
  void SkipLineComment();
  void SkipBlockComment();
  void ReadQuotedToken(char16_t Opener);
  void ReadNumber();
  void ReadIdentifierRun();
  // 1-based position of the last line feed before the current token; 0 when none.
  int32_t LineStart() const;

  bool FIsOdbcCompatible = false;
  bool FAllowLocalFormats = false;
  String FStatementText;
  int32_t FParameterCount = 0;
  int32_t FStatementPos = 1;  // next character to read
  String FLastTokenString;
  int32_t FLastTokenPos = 1;
  TSqlTokenType FLastTokenType = sqltEndOfStatement;
  String FErrorMessage;
};

}  // namespace doz
