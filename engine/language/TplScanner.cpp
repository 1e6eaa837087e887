// TplScanner: the statement reading mode, reading up to a character, and the scanner's errors.
#include "engine/language/TplScanner.h"

#include <array>
#include <utility>

#include <algorithm>

#include "engine/foundation/dwLocale.h"
#include "engine/foundation/dwUtils.h"
#include "engine/language/TplLiterals.h"

namespace doz {

namespace {

// The statement keywords, in table order (the first row of a type spells its expected text).
const std::array<std::pair<const char16_t*, TTplTokenType>, 37> kKeywords = {{
    {u"and", tptAnd},         {u"boolean", tptBoolean},   {u"date", tptDate},
    {u"datetime", tptDateTime}, {u"else", tptElse},       {u"elseif", tptElseif},
    {u"elsif", tptElseif},    {u"end", tptEnd},           {u"endproc", tptEndProcedure},
    {u"except", tptExcept},   {u"false", tptFalse},       {u"finally", tptFinally},
    {u"for", tptFor},         {u"if", tptIf},             {u"integer", tptInteger},
    {u"next", tptNext},       {u"not", tptNot},           {u"or", tptOr},
    {u"procedure", tptProcedure}, {u"record", tptRecord}, {u"real", tptReal},
    {u"repeat", tptRepeat},   {u"select", tptSelect},     {u"string", tptString},
    {u"time", tptTime},       {u"to", tptTo},             {u"then", tptThen},
    {u"true", tptTrue},       {u"try", tptTry},           {u"until", tptUntil},
    {u"update", tptUpdate},   {u"var", tptVar},           {u"vardef", tptVarDef},
    {u"RJust", tptRForm},     {u"CJust", tptCForm},       {u"LJust", tptLForm},
    {u"while", tptWhile},
}};

// The keywords of band lines in the output mode.
const std::array<std::pair<const char16_t*, TTplTokenType>, 7> kBandKeywords = {{
    {u"data", tptData},         {u"epilogue", tptEpilogue}, {u"font", tptFont},
    {u"footer", tptFooter},     {u"header", tptHeader},     {u"prologue", tptPrologue},
    {u"setfont", tptSetFont},
}};

// The texts of the symbol tokens, for the expected text of an error.
const std::array<std::pair<const char16_t*, TTplTokenType>, 19> kSymbols = {{
    {u"(", tptLeftParenthesis}, {u")", tptRightParenthesis}, {u"[", tptLeftBracket},
    {u"]", tptRightBracket},    {u".", tptDot},              {u",", tptComma},
    {u";", tptSemicolon},       {u":", tptColon},            {u"+", tptPlus},
    {u"-", tptMinus},           {u"*", tptAsterisk},         {u"/", tptSlash},
    {u"=", tptEqual},           {u"<", tptLessThan},         {u"<=", tptLessOrEqual},
    {u">", tptGreaterThan},     {u">=", tptGreaterOrEqual},  {u"<>", tptNotEqual},
    {u":=", tptAssignment},
}};

bool IsLineBreak(char16_t C) { return C == 13 || C == 10; }
// Zero is left out because At returns it for the end of the source, and line breaks are left out
// because their callers have to count them. The other control characters up to 32, such as tabs,
// count as blanks.
bool IsBlank(char16_t C) { return C != 0 && C <= 32 && !IsLineBreak(C); }

}  // namespace

bool TTPlScanner::IsLetter(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'Ä' || C == u'Ö' ||
         C == u'Ü' || C == u'ä' || C == u'ö' || C == u'ü';
}

// The hyphen belongs to identifiers, so "a-b" reads as one name, while "a - b" reads as a name, a
// minus and a name. Code that writes tokens back has to keep a blank around the minus sign.
bool TTPlScanner::IsIdentifierChar(char16_t C) {
  return IsLetter(C) || (C >= u'0' && C <= u'9') || C == u'_' || C == u'-' || C == 223;
}

ETplMemberExpected::ETplMemberExpected(const String& UnitName, const String& Line, int32_t LineNo,
                                       int32_t CharNo, const String& TokenText,
                                       const String& ClassName, bool IsStatic, int16_t ClassId)
    : EDozCompilerError(136, UnitName, Line, LineNo, CharNo, {TokenText, ClassName}),
      FIsStatic(IsStatic),
      FClassId(ClassId) {}

// Dropping the saved states matters because their positions refer to the previous source. The
// breaking symbol is not reset here, so a position set before this call still applies to the new
// source.
void TTPlScanner::Initialize(const String& SourceCode, const String& UnitName) {
  FStateStack.clear();
  FBeforeTokenPos = 1;
  FBeforeTokenLineNo = 1;
  FSourceCode = SourceCode;
  FSourceUnitName = UnitName;
  FSourcePos = 1;
  FSourceLineNo = 1;
  FSourceCharNo = 1;
  FCurrentTokenString.clear();
  FCurrentTokenType = tptNone;
  FCurrentIsNewLine = false;
}

// The 0 beyond either end lets the reading loops look ahead or behind without a length check of
// their own. A zero character inside the source therefore also reads as its end.
char16_t TTPlScanner::At(int32_t Pos) const {
  return Pos >= 1 && static_cast<size_t>(Pos) <= FSourceCode.size() ? FSourceCode[static_cast<size_t>(Pos - 1)]
                                                                     : 0;
}

// Call this only after FSourcePos has moved past the token and FCurrentTokenString is set: the
// token's length in the source is taken as FSourcePos - Start. The column is found by walking back
// from Start to the previous line break, so it does not depend on how the token was reached.
void TTPlScanner::SetToken(TTplTokenType Type, int32_t Start) {
  FCurrentTokenType = Type;
  int32_t LineStart = Start;
  while (LineStart > 1 && !IsLineBreak(At(LineStart - 1))) --LineStart;
  FSourceCharNo = Start - LineStart + 1;
  if (Type != tptNone && FBreakingSymbolLineNo > 0) {
    // CharAfter is the column just behind the token. A three-character token at column 5 gives 5 +
    // 3 = 8, so a breaking column of 7 or less on that line turns it into tptBreakingSymbol, and 8
    // does not. A token on a later line is always turned, but the end of the source stays tptNone
    // so that reading loops still stop.
    const int32_t CharAfter = FSourceCharNo + (FSourcePos - Start);
    if (FSourceLineNo > FBreakingSymbolLineNo ||
        (FSourceLineNo == FBreakingSymbolLineNo && FBreakingSymbolCharNo < CharAfter))
      FCurrentTokenType = tptBreakingSymbol;
  }
}

void TTPlScanner::SetBreakingSymbol(int32_t LineNo, int32_t CharNo) {
  FBreakingSymbolLineNo = LineNo;
  FBreakingSymbolCharNo = CharNo;
}

void TTPlScanner::ReadNextToken(bool LineBreakIsToken) {
  FCurrentIsNewLine = false;
  // StepBack returns to these two values, so they have to be taken before blanks, comments and
  // line breaks are skipped.
  FBeforeTokenPos = FSourcePos;
  FBeforeTokenLineNo = FSourceLineNo;
  // Skips blanks, comments and, unless they are wanted as tokens, line breaks. A comment starts
  // with ".." and runs up to the line break, which it leaves in place, so a commented line still
  // counts and still gives its line break token when LineBreakIsToken is set.
  for (;;) {
    const char16_t C = At(FSourcePos);
    if (IsBlank(C)) {
      ++FSourcePos;
    } else if (C == u'.' && At(FSourcePos + 1) == u'.') {
      while (At(FSourcePos) != 0 && !IsLineBreak(At(FSourcePos))) ++FSourcePos;
    } else if (IsLineBreak(C) && !LineBreakIsToken) {
      // CR LF is one line break; stepping over it in two rounds would count the line twice.
      FSourcePos += (C == 13 && At(FSourcePos + 1) == 10) ? 2 : 1;
      ++FSourceLineNo;
      FCurrentIsNewLine = true;
    } else {
      break;
    }
  }
  const int32_t Start = FSourcePos;
  const char16_t C = At(FSourcePos);
  // The position does not move at the end of the source, so further reads keep returning tptNone.
  if (C == 0) {
    FCurrentTokenString.clear();
    SetToken(tptNone, Start);
    return;
  }
  // Takes the text first, then moves the position, then sets the token, because SetToken measures
  // the token by the new position.
  const auto Symbol = [&](TTplTokenType Type, int32_t Length) {
    FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Length));
    FSourcePos += Length;
    SetToken(Type, Start);
  };
  switch (C) {
    case 13:
    case 10:
      // Reached only with LineBreakIsToken, since otherwise the loop above has consumed the break.
      // CR LF makes a single token and raises the line number once.
      ++FSourceLineNo;
      if (C == 13 && At(FSourcePos + 1) == 10) {
        FSourcePos += 2;
        FCurrentTokenString = u"\r\n";
      } else {
        ++FSourcePos;
        FCurrentTokenString = String(1, C);
      }
      SetToken(tptNewLine, Start);
      return;
    case u'\'':
    case u'"':
      ReadStringLiteral();
      SetToken(tptStringLiteral, Start);
      return;
    case u'#': return Symbol(tptNotEqual, 1);
    case u'$':
      // The "$" is dropped from the token text, and the token's column is that of the character
      // after it. A letter or "{" has to follow directly, otherwise ReadIdentifier raises the
      // unexpected-token error.
      ++FSourcePos;
      ReadIdentifier();
      return;
    case u'(': return Symbol(tptLeftParenthesis, 1);
    case u')': return Symbol(tptRightParenthesis, 1);
    case u'[': return Symbol(tptLeftBracket, 1);
    case u']': return Symbol(tptRightBracket, 1);
    case u',': return Symbol(tptComma, 1);
    case u'.': return Symbol(tptDot, 1);
    case u';': return Symbol(tptSemicolon, 1);
    case u'+': return Symbol(tptPlus, 1);
    case u'-': return Symbol(tptMinus, 1);
    case u'*': return Symbol(tptAsterisk, 1);
    case u'/': return Symbol(tptSlash, 1);
    case u'=': return Symbol(tptEqual, 1);
    case u':': return At(FSourcePos + 1) == u'=' ? Symbol(tptAssignment, 2) : Symbol(tptColon, 1);
    case u'<':
      if (At(FSourcePos + 1) == u'=') return Symbol(tptLessOrEqual, 2);
      if (At(FSourcePos + 1) == u'>') return Symbol(tptNotEqual, 2);
      return Symbol(tptLessThan, 1);
    case u'>': return At(FSourcePos + 1) == u'=' ? Symbol(tptGreaterOrEqual, 2) : Symbol(tptGreaterThan, 1);
    default:
      break;
  }
  // Takes the whole run of digits, dots and colons as one token, so "1.5" and "12:30" each stay
  // together. Whether the run makes a proper value is not checked here; GetCurrentInteger, for
  // one, leaves that to ParseLiteralValue. A comment behind a number needs a blank before its
  // "..", or the dots join the number.
  if (C >= u'0' && C <= u'9') {
    int32_t End = FSourcePos;
    while (String(u"0123456789.:").find(At(End)) != String::npos && At(End) != 0) ++End;
    return Symbol(tptNumericLiteral, End - Start);
  }
  // Whatever is left must start an identifier or keyword; a character that cannot is reported from
  // there.
  ReadIdentifier();
}

// Takes the longest run of identifier characters before looking at the table, so "format" is never
// read as "for" plus a rest. The token text keeps the spelling of the source even when a keyword
// matches. An empty run gives an empty text and Otherwise.
template <size_t N>
TTplTokenType TTPlScanner::ReadWord(const std::array<std::pair<const char16_t*, TTplTokenType>, N>& Keywords,
                                    TTplTokenType Otherwise) {
  int32_t End = FSourcePos;
  while (IsIdentifierChar(At(End))) ++End;
  FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(FSourcePos - 1), static_cast<size_t>(End - FSourcePos));
  FSourcePos = End;
  for (const auto& [Word, KeywordType] : Keywords)
    if (CompareTextFolded(FCurrentTokenString, Word) == 0) return KeywordType;
  return Otherwise;
}

void TTPlScanner::ReadIdentifier() {
  const int32_t Start = FSourcePos;
  if (At(FSourcePos) == u'{') {
    // FSourcePos is 1-based, so used as a 0-based index it already points behind the "{". For "{My
    // Col}" at position 1 the search starts at index 1 and finds "}" at index 7; the text is the 6
    // characters from index 1, and the position becomes 7 + 2 = 9, just behind the brace.
    const size_t Close = FSourceCode.find(u'}', static_cast<size_t>(FSourcePos));
    if (Close == String::npos) throw CreateUnexpectedTokenException(u"EOL", tptIdentifier);
    FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(FSourcePos), Close - static_cast<size_t>(FSourcePos));
    FSourcePos = static_cast<int32_t>(Close) + 2;
    // A name in braces skips the keyword table, so "{end}" is an identifier while "end" is a
    // keyword.
    SetToken(tptIdentifier, Start);
    return;
  }
  if (!IsLetter(At(FSourcePos))) {
    const char16_t Found = At(FSourcePos);
    throw CreateUnexpectedTokenException(Found == 0 ? String() : String(1, Found), tptIdentifier);
  }
  SetToken(ReadWord(kKeywords, tptIdentifier), Start);
}

void TTPlScanner::ReadStringLiteral() {
  const char16_t Quote = At(FSourcePos);
  // Kept because the token text loses its quotes; ReplaceIdentifier needs the character to write
  // the literal back.
  FStringQuote = Quote;
  ++FSourcePos;
  FCurrentTokenString.clear();
  for (;;) {
    const char16_t C = At(FSourcePos);
    // A literal has to close on its own line. This is a plain Exception without a source position,
    // unlike the scanner's other errors.
    if (C == 0 || IsLineBreak(C)) throw Exception(u"Unterminated string");
    ++FSourcePos;
    // Two quotes in a row stand for one: the first is passed over, the second skipped, and one is
    // added to the text, so 'it''s' gives it's. A single quote ends the literal. The other kind of
    // quote character is ordinary text.
    if (C == Quote) {
      if (At(FSourcePos) != Quote) return;
      ++FSourcePos;
    }
    FCurrentTokenString += C;
  }
}

// If Ch, a line break or the end is already at the position, the token is an empty tptText and
// nothing moves, so a caller that loops has to step over Ch itself.
void TTPlScanner::ReadToChar(char16_t Ch) {
  const int32_t Start = FSourcePos;
  while (At(FSourcePos) != 0 && At(FSourcePos) != Ch && !IsLineBreak(At(FSourcePos))) ++FSourcePos;
  FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(FSourcePos - Start));
  SetToken(tptText, Start);
}

void TTPlScanner::ReadNextFormat() {
  FCurrentIsNewLine = false;
  FBeforeTokenPos = FSourcePos;
  FBeforeTokenLineNo = FSourceLineNo;
  const int32_t Start = FSourcePos;
  const char16_t C = At(Start);
  FCurrentTokenString.clear();
  if (C == 0) return SetToken(tptNone, Start);
  // A dot opens a band line only as the very first character of a line; after a blank or any other
  // character it is plain text. The token text is the word without the dot, while the column is
  // that of the dot.
  if (C == u'.' && (Start == 1 || IsLineBreak(At(Start - 1)))) {
    ++FSourcePos;
    return SetToken(ReadWord(kBandKeywords, tptDottedIdentifier), Start);
  }
  // A "$" as the last character of the source also counts as single, because At gives 0 behind it.
  if (C == u'$' && At(Start + 1) != u'$') {
    ++FSourcePos;
    FCurrentTokenString = u"$";
    return SetToken(tptOutputFormat, Start);
  }
  if (IsLineBreak(C)) {
    // CR LF, or a lone CR or LF, ends a line.
    const int32_t Length = (C == 13 && At(Start + 1) == 10) ? 2 : 1;
    FCurrentTokenString = FSourceCode.substr(static_cast<size_t>(Start - 1), static_cast<size_t>(Length));
    FSourcePos += Length;
    ++FSourceLineNo;
    FCurrentIsNewLine = true;
    return SetToken(tptNewLine, Start);
  }
  // Collects text up to a line break, the end or a single "$". "Cost $$5 $x" gives the text "Cost
  // $5 ", and the next call returns the "$" as tptOutputFormat with the position on "x". The tests
  // above guarantee that at least one character is taken here, so each call makes progress.
  for (char16_t D = At(FSourcePos); D != 0 && !IsLineBreak(D); D = At(FSourcePos)) {
    if (D == u'$') {
      if (At(FSourcePos + 1) != u'$') break;
      ++FSourcePos;
    }
    FCurrentTokenString += D;
    ++FSourcePos;
  }
  SetToken(tptText, Start);
}

void TTPlScanner::ReadToNewLine() {
  while (At(FSourcePos) != 0 && !IsLineBreak(At(FSourcePos))) ++FSourcePos;
  // Empty lines that follow directly are passed as well, each raising the line number; a line that
  // holds only a blank stops the loop. The current token is not changed, so the caller has to read
  // the next one.
  while (IsLineBreak(At(FSourcePos))) {
    if (At(FSourcePos) == 13 && At(FSourcePos + 1) == 10) ++FSourcePos;
    ++FSourcePos;
    ++FSourceLineNo;
  }
}

String TTPlScanner::ReadToToken(TTplTokenType TokenType) {
  String Result;
  // Starts with the current token, not the one after it. The pieces are token texts, so string
  // literals arrive without quotes, braced names without braces, and comments not at all.
  while (FCurrentTokenType != TokenType && FCurrentTokenType != tptNone) {
    Result += FCurrentTokenString;
    Result += u' ';
    ReadNextToken(false);
  }
  return Result;
}

// Only the position and line number go back; the current token's type, text and column stay until
// the next read. One start is remembered, so a second call in a row moves no further.
void TTPlScanner::StepBack() {
  // Back to where the token's reading began, so blanks and line breaks before it are read again
  // (the output mode keeps them) and the line number stays right.
  FSourcePos = FBeforeTokenPos;
  FSourceLineNo = FBeforeTokenLineNo;
}

bool TTPlScanner::IsIdentifier(const String& Identifier) const {
  return FCurrentTokenType == tptIdentifier && CompareTextFolded(FCurrentTokenString, Identifier) == 0;
}

void TTPlScanner::SkipIdentifier(const String& Identifier) {
  if (!IsIdentifier(Identifier)) throw CreateUnexpectedTokenException(FCurrentTokenString, tptIdentifier);
  ReadNextToken(false);
}

// A literal that ParseLiteralValue rejects with an engine error, one of a type that is not an
// integer type, and a token that is no number all end in the same error 56.
int64_t TTPlScanner::GetCurrentInteger() const {
  if (FCurrentTokenType == tptNumericLiteral) {
    TDozDataValue Value;
    const TDozDataType* DataType = nullptr;
    try {
      ParseLiteralValue(FCurrentTokenString, Value, DataType);
    } catch (const EDozEngine&) {
      DataType = nullptr;
    }
    if (DataType != nullptr && DataType->IsIntegerType()) return DataType->GetInteger(Value);
  }
  throw CreateCompilerError(56, {String(u"Integer"), FCurrentTokenString});
}

void TTPlScanner::SaveState() {
  // With ten states held, the eleventh call raises the error. The syntax error is built first only
  // to take over its position data; the separate exception type lets a failing trial tell this
  // case from an ordinary syntax error.
  if (StateCount() >= kTplScannerStateDepth) {
    const ETplSyntaxError E = CreateSyntaxError(u"Expression nested too deeply");
    throw ETplNestingTooDeep(25, E.ErrorUnitName(), E.ErrorLine(), E.ErrorLineNo(), E.ErrorCharNo(),
                             {String(u"Expression nested too deeply")});
  }
  // Line and column are saved along with the position and token. The start used by StepBack, the
  // new-line flag and the quote character are not, and keep their latest values after
  // RestoreState.
  FStateStack.push_back({FSourcePos, FSourceLineNo, FSourceCharNo, FCurrentTokenType, FCurrentTokenString});
}

void TTPlScanner::RestoreState() {
  if (FStateStack.empty()) return;
  const TState& State = FStateStack.back();
  FSourcePos = State.SourcePos;
  FSourceLineNo = State.LineNo;
  FSourceCharNo = State.CharNo;
  FCurrentTokenType = State.TokenType;
  FCurrentTokenString = State.TokenString;
  // Has to come last, because State refers to the element being removed.
  FStateStack.pop_back();
}

// Ends a trial whose reading is accepted: the saved state goes and the position stays. Each
// SaveState needs one matching RestoreState or ClearState, or the ten places run out.
void TTPlScanner::ClearState() {
  if (!FStateStack.empty()) FStateStack.pop_back();
}

void TTPlScanner::SkipFormat(TTplTokenType TokenType) {
  CheckTokenType(TokenType);
  ReadNextFormat();
}

void TTPlScanner::UnexpectedToken(const String& StringFound, TTplTokenType ExpectedTokenType) const {
  throw CreateUnexpectedTokenException(StringFound, ExpectedTokenType);
}

ETplSyntaxError TTPlScanner::CreateSyntaxError(const String& Msg, std::initializer_list<FormatArg> Args) const {
  // Without arguments Msg skips Format, so format characters in it stay as they are.
  const String Text = Args.size() == 0 ? Msg : Format(Msg, Args);
  return ETplSyntaxError(25, FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo, {Text});
}

ETplMemberExpected TTPlScanner::MemberExpected(const String& ClassName, bool IsStatic, int16_t ClassId) const {
  return ETplMemberExpected(FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo,
                            FCurrentTokenString, ClassName, IsStatic, ClassId);
}

EDozCompilerError TTPlScanner::CreateCompilerError(int16_t Code, std::initializer_list<FormatArg> Args) const {
  return EDozCompilerError(Code, FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo, Args);
}

void TTPlScanner::CheckTokenType(TTplTokenType TokenType) {
  if (FCurrentTokenType != TokenType) throw CreateUnexpectedTokenException(FCurrentTokenString, TokenType);
}

void TTPlScanner::SkipToken(TTplTokenType TokenType) {
  CheckTokenType(TokenType);
  ReadNextToken(false);
}

String TTPlScanner::CurrentLine() const {
  // Limits the start to one past the last character, so that the substr below stays in range at
  // the end of the source. The line is the one where reading stands now, which is behind the
  // current token; on a line break it is still the line that the break ends.
  int32_t From = std::min<int32_t>(FSourcePos, static_cast<int32_t>(FSourceCode.size()) + 1);
  while (From > 1 && !IsLineBreak(At(From - 1))) --From;
  int32_t To = From;
  while (At(To) != 0 && !IsLineBreak(At(To))) ++To;
  return FSourceCode.substr(static_cast<size_t>(From - 1), static_cast<size_t>(To - From));
}

ETplUnexpectedToken TTPlScanner::CreateUnexpectedTokenException(const String& StringFound,
                                                               TTplTokenType ExpectedTokenType) const {
  String Expected;
  switch (ExpectedTokenType) {
    case tptNone: Expected = u"End of input"; break;
    case tptIdentifier: Expected = u"Identifier"; break;
    case tptNumericLiteral: Expected = u"Number"; break;
    case tptStringLiteral: Expected = u"String"; break;
    default:
      // The first matching row wins, so tptElseif is reported as "elseif" and not "elsif". The two
      // later tables are used only while Expected is empty. A type found in none of them, such as
      // tptText, leaves the expected text empty.
      for (const auto& [Word, Type] : kKeywords)
        if (Type == ExpectedTokenType) {
          Expected = Word;
          break;
        }
      for (const auto& [Word, Type] : kBandKeywords)
        if (Expected.empty() && Type == ExpectedTokenType) Expected = Word;
      for (const auto& [Text, Type] : kSymbols)
        if (Expected.empty() && Type == ExpectedTokenType) Expected = Text;
  }
  return ETplUnexpectedToken(56, FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo,
                             {Expected, StringFound});
}

ETplUnexpectedToken TTPlScanner::CreateUnexpectedTokenException(const String& ExpectedIdentifier) const {
  return ETplUnexpectedToken(56, FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo,
                             {ExpectedIdentifier, FCurrentTokenString});
}

bool TTPlScanner::IsValidIdentifier(const String& Text) {
  if (Text.empty() || Text.size() > 40 || !IsLetter(Text[0])) return false;
  for (size_t I = 1; I < Text.size(); ++I)
    if (!IsIdentifierChar(Text[I])) return false;
  return true;
}

// "2nd price" becomes "I_2nd_price", and an empty text stays empty. Different texts can give the
// same name, as "a b" and "a_b" do, so a caller that needs unique names has to check for that.
String TTPlScanner::MakeValidIdentifier(const String& Text) {
  String Result;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (I == 0)
      Result += IsLetter(C) ? String(1, C) : String(u"I_") + C;
    else
      Result += IsIdentifierChar(C) ? C : u'_';
  }
  return Result;
}

String TTPlScanner::ReplaceIdentifierInDefinition(const String& Text, const String& Ident1,
                                                  const String& Ident2) {
  // Start and End enclose the part to rename; what lies outside is put back unchanged. For "(@a +
  // b)" Start goes from 0 to 2 and End to the index of ")", leaving "a + b". Taking off the outer
  // pair is harmless even for "(a)+(b)", since ReplaceIdentifier works token by token and ignores
  // nesting.
  size_t Start = 0, End = Text.size();
  if (End >= 2 && Text[0] == u'(' && Text[End - 1] == u')') {
    ++Start;
    --End;
  }
  if (Start < End && Text[Start] == u'@') ++Start;
  const String Inner = Text.substr(Start, End - Start);
  const String Renamed = ReplaceIdentifier(Inner, Ident1, Ident2);
  // ReplaceIdentifier also changes the spacing, so its result cannot be compared with Inner
  // itself. Renaming Ident1 to itself gives the same spacing without a new name: for "a+b" without
  // Ident1 both sides are "a + b", and the caller gets "a+b" back untouched.
  if (Renamed == ReplaceIdentifier(Inner, Ident1, Ident1)) return Text;
  return Text.substr(0, Start) + Renamed + Text.substr(End);
}

String TTPlScanner::ReplaceIdentifierInIndexSpec(const String& Text, const String& Ident1,
                                                 const String& Ident2) {
  size_t First = 0;
  while (First < Text.size() && IsTokenWhitespace(Text[First])) ++First;
  if (First < Text.size() && Text[First] == u'(') return ReplaceIdentifierInDefinition(Text, Ident1, Ident2);
  // The items as NextIndexFieldSpec reads them: "-", then the name up to ":", which may start
  // with "$" and then be enclosed in braces.
  String Result;
  bool Renamed = false;
  int32_t Pos = 1;
  String Item;
  for (int Count = 0;; ++Count) {
    const int Read = ExtractNestedToken(Text, u',', u"([{'\"", Item, Pos);
    // A negative result gives up the whole specification, including items already renamed, so no
    // half-changed text is returned.
    if (Read < 0) return Text;
    if (Read == 0) break;
    // Tests Count and not Result, so the comma after an empty first item is kept.
    if (Count > 0) Result += u',';
    // Takes the item apart from the outside in. With Price renamed to Cost, "-${Price}:20" gives
    // the prefix "-", the suffix ":20", then the prefix "-$" and the braced name "Price", and is
    // put together again as "-${Cost}:20".
    String Name = Item;
    String Prefix, Suffix;
    if (!Name.empty() && Name.front() == u'-') {
      Prefix = u"-";
      Name.erase(0, 1);
    }
    // The suffix has to be cut before the brace test, which looks at the last character of the
    // name.
    if (const size_t Colon = Name.find(u':'); Colon != String::npos) {
      Suffix = Name.substr(Colon);
      Name.erase(Colon);
    }
    if (Name.size() >= 2 && Name.front() == u'$') {
      Prefix += u'$';
      Name.erase(0, 1);
    }
    bool Braced = false;
    if (Name.size() >= 2 && Name.front() == u'{' && Name.back() == u'}') {
      Braced = true;
      Name = Name.substr(1, Name.size() - 2);
    }
    if (CompareTextFolded(Name, Ident1) != 0) {
      // Copies the item as it was read, not its parts, so other columns keep their exact spelling.
      Result += Item;
      continue;
    }
    Renamed = true;
    Result += Prefix;
    // Braces stay where they were and are added where the new name needs them: "Unit Price" holds
    // a blank and is written as "{Unit Price}".
    Result += Braced || !IsValidIdentifier(Ident2) ? u"{" + Ident2 + u"}" : Ident2;
    Result += Suffix;
  }
  return Renamed ? Result : Text;
}

String TTPlScanner::ReplaceIdentifier(const String& Text, const String& Ident1,
                                      const String& Ident2) {
  String Result;
  try {
    TTPlScanner Scanner;
    Scanner.Initialize(Text, String());
    // The result is built from tokens alone, so comments, line breaks and the "$" before a name
    // are not carried over.
    for (Scanner.ReadNextToken(false); Scanner.CurrentTokenType() != tptNone;
         Scanner.ReadNextToken(false)) {
      String Token = Scanner.CurrentTokenString();
      if (Scanner.CurrentTokenType() == tptStringLiteral) {
        const char16_t Quote = Scanner.CurrentStringQuote();
        String Quoted(1, Quote);
        for (char16_t C : Token) {
          Quoted += C;
          if (C == Quote) Quoted += C;
        }
        Token = Quoted + Quote;
      } else if (Scanner.CurrentTokenType() == tptIdentifier) {
        if (CompareTextFolded(Token, Ident1) == 0) Token = Ident2;
        // A name that only reads back in braces keeps them.
        if (!IsValidIdentifier(Token)) Token = u"{" + Token + u"}";
      }
      // The blank is needed and not just for looks: without it "a - b" would come back as the
      // single identifier "a-b".
      if (!Result.empty()) Result += u' ';
      Result += Token;
    }
  } catch (const Exception&) {
    // Drops the part built so far, so the caller gets either the whole text renamed or the
    // original.
    return Text;
  }
  return Result;
}

}  // namespace doz
