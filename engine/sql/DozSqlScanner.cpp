// DozSqlScanner: tokens, positions and the parser's errors.
#include "engine/sql/DozSqlScanner.h"

#include "engine/foundation/dwDateTime.h"

namespace doz {

namespace {
// Serves both as the token text once the text is used up and as the "found" text when a quoted
// token never closes, so both errors read alike.
const String kEndOfStatementText = u"<end of statement>";
}  // namespace

// Positions count from 1. Since the first token is read here, the statement text and the ODBC and
// local-format switches must be set before this call.
void TSqlScanner::InitParsing(TDozCatalog* Catalog) {
  FCatalog = Catalog;
  FStatementPos = 1;
  NextToken();
}

// Each pass of the loop skips blanks and tries one token. A comment yields none, so its branch
// moves the position past it and continues with another pass.
void TSqlScanner::NextToken() {
  for (;;) {
    while (!AtEnd() && IsSqlBlank(CharAt(FStatementPos))) ++FStatementPos;
    // Set again on every pass, so after a comment it marks the real token. Errors raised while a
    // token is being read therefore point to its first character.
    FLastTokenPos = FStatementPos;
    if (AtEnd()) {
      FLastTokenType = sqltEndOfStatement;
      FLastTokenString = kEndOfStatementText;
      return;
    }
    const char16_t c = CharAt(FStatementPos);
    const char16_t next = CharAt(FStatementPos + 1);
    // Takes the character at the current position as the whole token and steps past it.
    auto single = [&](TSqlTokenType Token) {
      FLastTokenType = Token;
      FLastTokenString.assign(1, c);
      ++FStatementPos;
    };
    // A token of the character and, when `Second` follows, of both characters.
    auto maybeDouble = [&](TSqlTokenType Token, char16_t Second, TSqlTokenType DoubleToken) {
      // `next` was read before this call moves the position, so it still names the second
      // character: for ">=" the token first becomes ">" and is then widened.
      single(Token);
      if (next == Second) {
        FLastTokenType = DoubleToken;
        FLastTokenString.push_back(next);
        ++FStatementPos;
      }
    };
    switch (c) {
      case u'(': return single(sqltLeftParenthesis);
      case u')': return single(sqltRightParenthesis);
      case u'*': return single(sqltAsterisk);
      case u'+': return single(sqltPlus);
      case u',': return single(sqltComma);
      case u'.': return single(sqltDot);
      case u';': return single(sqltSemicolon);
      case u'=': return single(sqltEqual);
      case u'%': return single(sqltMod);
      case u'!': return maybeDouble(sqltExclamationMark, u'=', sqltNotEqual);
      case u'>': return maybeDouble(sqltGreater, u'=', sqltEqualOrGreater);
      case u'<':
        // "<" has two possible partners, so "<>" is tested first; "<=" and a lone "<" go through
        // the line below.
        if (next == u'>') return maybeDouble(sqltLess, u'>', sqltNotEqual);
        return maybeDouble(sqltLess, u'=', sqltEqualOrLess);
      case u'-':
        // Two minus signs in a row always start a comment, so "5--3" reads as the number 5 with
        // the rest of the line skipped.
        if (next == u'-') {
          SkipLineComment();
          continue;
        }
        return single(sqltMinus);
      case u'/':
        if (next == u'/') {
          SkipLineComment();
          continue;
        }
        if (next == u'*') {
          SkipBlockComment();
          continue;
        }
        return single(sqltDivisor);
      case u'|':
        // Concatenation is addition. A lone bar would read past its partner; it is refused.
        if (next != u'|') InvalidCharacter(c);
        FLastTokenType = sqltPlus;
        FLastTokenString = u"||";
        FStatementPos += 2;
        return;
      case u'\'':
        FLastTokenType = sqltString;
        return ReadQuotedToken(c);
      case u'"':
      case u'[':
        // A quoted name never goes through FindKeyword, so [select] is a name and not the keyword.
        FLastTokenType = sqltReference;
        return ReadQuotedToken(c);
      case u'$':
        ++FStatementPos;
        FLastTokenString.clear();
        ReadIdentifierRun();
        FLastTokenType = sqltReference;
        return;
      case u':':
        if (FIsOdbcCompatible) InvalidCharacter(c);
        // The character after the colon is reported; at the end of the text, the colon.
        if (!IsSqlStartLetter(next)) InvalidCharacter(next == u'\0' ? c : next);
        ++FStatementPos;
        FLastTokenString.clear();
        ReadIdentifierRun();
        FLastTokenType = sqltParameter;
        return;
      case u'?':
        if (!FIsOdbcCompatible) InvalidCharacter(c);
        // The count supplies the name: the first "?" becomes Param1, the second Param2.
        ++FParameterCount;
        FLastTokenType = sqltParameter;
        FLastTokenString = u"Param" + IntToStr(FParameterCount);
        ++FStatementPos;
        return;
      default:
        break;
    }
    if (IsSqlDigit(c)) return ReadNumber();
    if (IsSqlStartLetter(c)) {
      FLastTokenString.clear();
      ReadIdentifierRun();
      // The whole run is read before the lookup, so a keyword at the start of a longer name is not
      // split off.
      FLastTokenType = FindKeyword(FLastTokenString);
      return;
    }
    InvalidCharacter(c);
  }
}

void TSqlScanner::SkipLineComment() {
  while (!AtEnd() && CharAt(FStatementPos) != u'\n') ++FStatementPos;
}

void TSqlScanner::SkipBlockComment() {
  const size_t end = FStatementText.find(u"*/", static_cast<size_t>(FStatementPos + 1));
  FStatementPos = end == String::npos ? static_cast<int32_t>(FStatementText.size()) + 1
                                      : static_cast<int32_t>(end) + 3;
}

void TSqlScanner::ReadIdentifierRun() {
  while (!AtEnd() && IsSqlIdentifierChar(CharAt(FStatementPos)))
    FLastTokenString.push_back(CharAt(FStatementPos++));
}

void TSqlScanner::ReadQuotedToken(char16_t Opener) {
  // A bracket closes with its counterpart, the other quotes with themselves.
  const char16_t closer = Opener == u'[' ? u']' : Opener;
  FLastTokenString.clear();
  ++FStatementPos;
  for (;;) {
    if (AtEnd()) {
      // Moves the error position from the opening quote to the last character of the text, where
      // the closer was still missing.
      FLastTokenPos = static_cast<int32_t>(FStatementText.size());
      throw EDozSqlUnexpectedToken(String(1, closer), kEndOfStatementText, CurrentStatementLine(),
                                   LastTokenColumn(), LastTokenRow());
    }
    const char16_t c = CharAt(FStatementPos);
    if (c == closer) {
      // A doubled quote stands for one quote character: 'it''s' gives it's. Brackets have no such
      // escape, so the first "]" ends the name.
      if (Opener != u'[' && CharAt(FStatementPos + 1) == closer) {
        FLastTokenString.push_back(c);
        FStatementPos += 2;
        continue;
      }
      ++FStatementPos;
      return;
    }
    FLastTokenString.push_back(c);
    ++FStatementPos;
  }
}

void TSqlScanner::ReadNumber() {
  FLastTokenType = sqltNumber;
  FLastTokenString.clear();
  // A zero separator means that no local separator is accepted.
  const char16_t separator = FAllowLocalFormats ? GetDecimalSeparator() : u'\0';
  while (!AtEnd()) {
    const char16_t c = CharAt(FStatementPos);
    if (!IsSqlNumberChar(c) && (separator == u'\0' || c != separator)) break;
    FLastTokenString.push_back(c);
    ++FStatementPos;
  }
  // «1,» before a list separator leaves the comma for the list.
  if (FLastTokenString.back() == u',') {
    // With a comma as separator, "1,2" is read as one number, while "1, 2" first collects "1," and
    // gives the comma back here.
    FLastTokenString.pop_back();
    --FStatementPos;
  }
  // CharAt returns 0 past the end, so the exponent needs no end checks. "2e-5" adds the "e", then
  // the sign, then the digits.
  char16_t c = CharAt(FStatementPos);
  if (c == u'E' || c == u'e') {
    FLastTokenString.push_back(c);
    c = CharAt(++FStatementPos);
    if (c == u'+' || c == u'-') {
      FLastTokenString.push_back(c);
      ++FStatementPos;
    }
    while (IsSqlDigit(CharAt(FStatementPos))) FLastTokenString.push_back(CharAt(FStatementPos++));
  }
  // A number must not run straight into a name: "12x" is refused for its "x" instead of becoming
  // two tokens.
  if (IsSqlIdentifierChar(CharAt(FStatementPos))) InvalidCharacter(CharAt(FStatementPos));
}

// ---- positions ----

int32_t TSqlScanner::LineStart() const {
  // Starts just before the token. In "a\nbc" the token "bc" is at position 3 and the line feed at
  // 2, so the result is 2. That is also the zero-based index of the line's first character, as
  // CurrentStatementLine uses it, and 3 - 2 gives column 1.
  const int32_t before = std::min<int32_t>(FLastTokenPos - 1,
                                           static_cast<int32_t>(FStatementText.size()));
  for (int32_t pos = before; pos >= 1; --pos)
    if (FStatementText[pos - 1] == u'\n') return pos;
  return 0;
}

int32_t TSqlScanner::LastTokenRow() const {
  const int32_t before = std::min<int32_t>(FLastTokenPos - 1,
                                           static_cast<int32_t>(FStatementText.size()));
  int32_t row = 1;
  // The comparison adds 1 for each line feed and 0 otherwise.
  for (int32_t i = 0; i < before; ++i) row += FStatementText[i] == u'\n';
  return row;
}

int32_t TSqlScanner::LastTokenColumn() const { return FLastTokenPos - LineStart(); }

String TSqlScanner::CurrentStatementLine() const {
  // The line ends before its first carriage return or line feed, so its text never holds one.
  const size_t start = static_cast<size_t>(LineStart());
  // Reached when the statement is empty, or when it ends with a line feed and the current token is
  // the end of the statement.
  if (start >= FStatementText.size()) return String();
  const size_t end = FStatementText.find_first_of(u"\r\n", start);
  return FStatementText.substr(start, end == String::npos ? String::npos : end - start);
}

// ---- token checks ----

void TSqlScanner::CheckToken(TSqlTokenType Token) {
  if (FLastTokenType != Token) UnexpectedToken(Token);
}

// The check comes before the advance, so a mismatch is reported at the offending token.
void TSqlScanner::Expect(TSqlTokenType Token) {
  CheckToken(Token);
  NextToken();
}

void TSqlScanner::ExpectName() {
  if (!IsName()) UnexpectedToken(sqltReference);
}

// The position already lies behind the current token, so that token is saved with it and
// RestoreState need not scan it again.
TSqlScannerState TSqlScanner::SaveState() const {
  return {FStatementPos, FLastTokenType, FLastTokenString, FLastTokenPos};
}

void TSqlScanner::RestoreState(const TSqlScannerState& State) {
  FStatementPos = State.StatementPos;
  FLastTokenType = State.LastTokenType;
  FLastTokenString = State.LastTokenString;
  FLastTokenPos = State.LastTokenPos;
}

// ---- errors ----

void TSqlScanner::ParserError(int16_t Code, const String& Desc) const {
  // Row, column and line text all derive from FLastTokenPos, so the error describes the current
  // token even when the scan position is further on.
  throw ESqlParser(Code, CurrentStatementLine(), Desc, LastTokenColumn(), LastTokenRow());
}

void TSqlScanner::SyntaxError() const { ParserError(25, FLastTokenString); }

void TSqlScanner::UnknownIdentifier(const String& Text) const { ParserError(50, Text); }

void TSqlScanner::InvalidCharacter(char16_t C) const { ParserError(45, String(1, C)); }

void TSqlScanner::UnexpectedText(const String& Expected) const {
  throw EDozSqlUnexpectedToken(Expected, FLastTokenString, CurrentStatementLine(),
                               LastTokenColumn(), LastTokenRow());
}

void TSqlScanner::UnexpectedToken(TSqlTokenType Expected) const {
  UnexpectedText(GetSqlTokenText(Expected));
}

}  // namespace doz
